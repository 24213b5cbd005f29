// Deleting files and directory trees, now or at the next reboot.
#ifndef SATCHEL_DELETE_H
#define SATCHEL_DELETE_H

void DeletePath(char *path, int flags);
void ScheduleAtReboot(const char *source, const char *target);

#endif
