// The common tail of every dialog procedure of the wizard: answers the
// control-colour messages for controls bound to a ControlColors record.
#ifndef SATCHEL_UI_CONTROL_COLORS_H
#define SATCHEL_UI_CONTROL_COLORS_H

#include "../base/platform.h"

// For WM_CTLCOLOR* (device context in wParam, control in lParam): the brush
// of the control's record, or 0; 0 for every other message.
INT_PTR ControlColorsHandler(UINT message, WPARAM wParam, LPARAM lParam);

#endif
