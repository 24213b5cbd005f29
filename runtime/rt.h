// Umbrella header of the runtime: platform, stored formats and the interfaces
// of every subsystem. Each subsystem keeps its own header; this one only
// gathers them so that a unit includes one name.
#ifndef SATCHEL_RT_H
#define SATCHEL_RT_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifdef UNICODE
#error "the runtime uses the ANSI entry points only"
#endif
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "../format/opcodes.h"
#include "../format/records.h"

#include "script/context.h"
#include "startup/startup.h"
#include "payload/payload.h"
#include "script/paths.h"
#include "script/header.h"
#include "script/text.h"
#include "script/language.h"
#include "script/sections.h"
#include "interp/engine.h"
#include "interp/delete.h"
#include "ui/ui.h"

#endif
