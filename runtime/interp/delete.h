// Deleting files and directory trees, now or at the next reboot.
#ifndef SATCHEL_INTERP_DELETE_H
#define SATCHEL_INTERP_DELETE_H

#include "../base/platform.h"

void DeletePath(char *path, int flags);

#endif
