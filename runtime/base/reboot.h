// Renaming or deleting a file at the next reboot.
#ifndef SATCHEL_BASE_REBOOT_H
#define SATCHEL_BASE_REBOOT_H

#include "platform.h"

// Moves source to target at the next reboot, or deletes source when target
// is none; RF_REBOOT_NEEDED rises when the request was recorded.
void ScheduleAtReboot(const char *source, const char *target);

#endif
