// Dialog procedures of the page kinds; the driver picks one by PageRecord
// kind and passes the record as the creation parameter.
#ifndef SATCHEL_UI_PAGES_H
#define SATCHEL_UI_PAGES_H

#include "../base/platform.h"

INT_PTR CALLBACK InstFilesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UninstallConfirmPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

#endif
