// The installation log that "/LOG=file" asks for: every line the detail
// list shows, written as the run goes, then how the run ended.
#ifndef SATCHEL_BASE_LOG_FILE_H
#define SATCHEL_BASE_LOG_FILE_H

#include "platform.h"

// The file the command line named; empty: no log. A process that hands the
// run to another (the uninstaller's relaunch) passes it on and empties it.
extern char gLogPath[TEXT_SIZE];

// Writes a line and CR LF at once, with nothing held back, so that a run
// killed later keeps it. The first call creates or empties the file; a file
// that cannot be opened leaves the run without a log. replaceLast: the line
// takes the place of the previous one (the list's append mode), padded with
// spaces to the length of that one when it is shorter. A null line only
// opens the file.
void WriteLogLine(const char *line, int replaceLast);

#endif
