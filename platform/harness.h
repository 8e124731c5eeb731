// The headless test harness of the windowing layer (deterministic test
// mode): offscreen Qt, a 1024 x 768 screen at 96 dpi, input injected
// through the same Qt path as real input, a fake clock that drives the
// timers, pumping until idle, and read-back of the window tree and pixels.
#pragma once

#include <functional>
#include <string>

#include "platform/user.h"

// Destroys every window and clears the queue, timers, key state, focus,
// capture and activation; the fake clock goes back to 0 and the pointer to
// (0, 0). Creates the offscreen Qt application when there is none.
void pf_harness_reset();

// The fake clock (milliseconds). Advancing it makes timers due; their
// WM_TIMER comes from the next GetMessage/PeekMessage.
DWORD pf_harness_clock();
void pf_harness_advance(DWORD ms);

// Mouse input at screen coordinates; button 0 left, 1 right, 2 middle.
// Each event goes to the Qt window under the point (or the one holding the
// pressed button, as Qt's implicit grab does), which queues it as real
// input would be; the virtual pointer moves there.
void pf_harness_mouse_move(int x, int y);
void pf_harness_mouse_down(int x, int y, int button = 0);
void pf_harness_mouse_up(int x, int y, int button = 0);
void pf_harness_click(int x, int y, int button = 0);
// The same at client coordinates of a window.
void pf_harness_click_client(HWND hwnd, int x, int y, int button = 0);
// Turns the mouse wheel at a screen point by notches (positive: away from
// the user, scrolling up; horizontal: a sideways wheel), through the Qt
// window under the point.
void pf_harness_wheel(int x, int y, int notches, bool horizontal = false);

// Keyboard input through the Qt window of the active window: a virtual key
// down or up, a press (down and up), and a text typed key by key (letters,
// digits and the US-keyboard symbols, Shift added where needed).
void pf_harness_key_down(int vk);
void pf_harness_key_up(int vk);
void pf_harness_key(int vk);
void pf_harness_type(const char *text);

// Takes and dispatches (TranslateMessage, DispatchMessage) every message
// until the queue is empty, due timers and paints included; the clock does
// not move. Returns the number of messages dispatched; stops after limit
// (a window that never validates its update region).
int pf_harness_pump(int limit = 10000);

// Called when GetMessage would wait in test mode (a modal loop waiting for
// the user): the hook injects the next input and returns true, or returns
// false when it has nothing, and GetMessage then advances the clock to the
// next timer (or stops the program: nothing can ever arrive).
void pf_harness_on_idle(std::function<bool()> hook);

// The pixel at client coordinates of a window, as 0x00RRGGBB (what its
// top-level window's buffer holds there); 0xFF000000 outside.
uint32_t pf_harness_pixel(HWND hwnd, int x, int y);
// What the screen shows at a screen point, as 0x00RRGGBB: the screen DC's
// overlay where drawing changed it, else the topmost visible window's
// buffer, else the desktop colour; 0xFF000000 outside the screen.
uint32_t pf_harness_screen_pixel(int x, int y);
// Saves what the screen shows as a PNG file: in test mode every visible
// window over the desktop (and the screen DC's drawing); in real runs the
// display's own picture. False when it cannot.
bool pf_harness_save_screen_png(const char *path);

// ---- The demo scene ------------------------------------------------------------
// A frame window ("ZELMORANT-ZAV demo") with a menu bar (File: Dialog...,
// About... (a message box), Exit; Window: Tile, Cascade and the window list), an MDI client and one
// document window drawing a small diagram; File > Dialog... runs a modal
// dialog with every kind of standard control (static text, single- and
// multi-line edits, group box, radio buttons, check box, sorted list (a
// double click on it takes the item as the name),
// owner-drawn list of variable heights, icon, default and cancel buttons).
// Returns the frame (0 on failure).
HWND pf_demo_open(HINSTANCE inst);
HWND pf_demo_mdi_client();
// Called from the dialog's WM_INITDIALOG (after it filled its controls).
void pf_demo_on_dialog(std::function<void(HWND)> hook);
// How the dialog ended (IDOK, IDCANCEL; 0 before) and its name field then.
int pf_demo_dialog_result();
const char *pf_demo_dialog_text();
// The demo program: opens the scene and runs the message loop until the
// frame closes. With auto_png, it opens the dialog by itself, types a
// name, draws a rubber band with R2_NOT through the screen DC (the frame
// of the screen rectangle 420, 300 to 660, 470), saves a screenshot
// there, ends the dialog with OK and closes; returns 0 when all that
// happened.
int pf_demo_run(HINSTANCE inst, const char *auto_png);

// Saves the top-level window holding hwnd (its whole window rectangle) as
// a PNG file; false when it cannot.
bool pf_harness_save_png(HWND hwnd, const char *path);
// A text dump of the window tree: one line per window, indented by depth,
// top-level windows topmost first and children in creation order:
// class "text" id style-bits rect.
std::string pf_harness_tree();
