// Dialog procedures of the page kinds (SATCHEL_PAGE_KINDS names them); the
// driver picks one by PageRecord kind and passes the record as the creation
// parameter. The size texts use LS_SPACE_AVAILABLE, LS_SPACE_REQUIRED,
// LS_SIZE_SUFFIX and LS_SIZE_UNIT_KB (then MB, GB) of format/numbers.h.
#ifndef SATCHEL_UI_PAGES_H
#define SATCHEL_UI_PAGES_H

#include "../base/platform.h"

INT_PTR CALLBACK LicensePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ComponentsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DirectoryPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK InstFilesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UninstallConfirmPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// "<prefix><whole>.<tenth><unit><suffix>" for a size in KB, the unit chosen
// before rounding to the nearest tenth; output holds TEXT_SIZE bytes.
void FormatSizeText(char *output, uint32_t kb, int32_t prefix);
// The same as the text of control id of the current page window.
void ShowSizeText(uint32_t kb, int id, int32_t prefix);

#endif
