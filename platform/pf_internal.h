// Declarations shared between the platform's own files; not for the system.
#pragma once

#include "platform/win.h"

class QApplication;

// The Qt application object, created on first use from the arguments that
// pf_run_winmain received (the offscreen platform in test mode).
QApplication *pf_qt_app();

int pf_testmode_msgbox(HWND owner, const char *text, const char *caption, UINT style,
                       int default_answer);
void pf_testmode_beep(UINT type);
