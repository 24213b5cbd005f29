#include "../rt.h"

void DeletePath(char *path, int flags) {}
void ScheduleAtReboot(const char *source, const char *target) {}
