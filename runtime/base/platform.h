// The platform every unit of the runtime is written against: the ANSI Win32
// API and the stored record layouts. Subsystem interfaces are not here: each
// unit includes the headers of the subsystems it really uses.
#ifndef SATCHEL_BASE_PLATFORM_H
#define SATCHEL_BASE_PLATFORM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifdef UNICODE
#error "the runtime uses the ANSI entry points only"
#endif
#include <windows.h>

#include "../../format/records.h"

#endif
