// Checks on the command lines a description gives to OP_EXEC.
#ifndef SATCHEL_TOOLS_COMMAND_CHECK_H
#define SATCHEL_TOOLS_COMMAND_CHECK_H

#include <string>

namespace satchel {

// Whether the command line starts with an unquoted program path that goes on
// past a space ("C:\Program Files\App\run.exe", "${INSTDIR}\My App.exe"):
// the first word is a path and the next one continues it (it holds a
// backslash or ends in a program's extension, and is no option, quoted
// text, absolute path or variable of its own). Such a line runs the program
// only when no shorter part of it names a file; quoting it says what is meant.
bool HasUnquotedProgramPathWithSpaces(const std::string &command);

}  // namespace satchel

#endif
