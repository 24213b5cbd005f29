// mksetup --sign: runs the publisher's signing command on a file the
// builder wrote and reads back what it made.
#ifndef SATCHEL_TOOLS_SIGN_COMMAND_H
#define SATCHEL_TOOLS_SIGN_COMMAND_H

#include <string>

#include "../format/bytes.h"

namespace satchel {

// The command with every {in} and {out} replaced by the quoted names of a
// new file holding `input` and of the file the command is to write, in a
// private temporary folder; run by /bin/sh, its standard output sent to the
// standard error. Without {out} the command signs {in} in place. False with
// `error` set when the command names no {in}, cannot start, fails, or leaves
// no file or an empty one. The folder is removed in every case.
bool RunSignCommand(const std::string &command, const Bytes &input, Bytes &output, std::string &error);

// `path` as one word of /bin/sh, whatever bytes it holds.
std::string ShellQuote(const std::string &path);

}  // namespace satchel

#endif
