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
// Saves the top-level window holding hwnd (its whole window rectangle) as
// a PNG file; false when it cannot.
bool pf_harness_save_png(HWND hwnd, const char *path);
// A text dump of the window tree: one line per window, indented by depth,
// top-level windows topmost first and children in creation order:
// class "text" id style-bits rect.
std::string pf_harness_tree();
