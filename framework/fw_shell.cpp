// The framework shell: start-up data, the main loop, the desktop frame,
// document windows, dialogs in their four modes and the closers.
#include "framework/fw_shell.h"

#include <cstring>
#include <map>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/fic.h"
#include "base/tab.h"
#include "framework/fw_cursor.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/wndproc.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "platform/user_mdi.h"
#include "platform/user_menu.h"

// Runs the framework's message loop and opens and closes its windows. An opening creates the
// window's record first, hands the record's handle to the system as the creation parameter, and
// frees the record when no window results. The limit on open windows and the ban on opening during
// a modal run rest on fw_document_count, fw_modeless_count and fw_modal_depth, so each path that
// raises a dialog counter must lower it once. fw_destroy_window closes windows, except that a
// modal dialog is only told to end there and its opener, fw_open_dialog, does the rest. g_dialogs
// links a record to its window so that an interrupted opening can be undone.
void (*fw_journal_note)(const char *record, int16_t value) = nullptr;
int16_t (*fw_journal_box_answer)(const char *, const char *, int16_t, int16_t) = nullptr;
void (*fw_main_loop_idle)() = nullptr;

namespace {

bool g_first_turn_done = false;
// Record -> dialog window of the dialogs being opened or open.
std::map<mm_handle, HWND> g_dialogs;

HINSTANCE instance() { return PF_PROGRAM_INSTANCE; }

int16_t send_code(HWND hwnd, int16_t code) {
  fm_message m = fm_make(code);
  return fw_send(hwnd, &m);
}

// The low word of the answer is the child's handle; the high word can carry the maximized flag and
// must not reach the HWND.
HWND mdi_active_child() {
  if (!fw_mdi_client) return 0;
  return HWND(LOWORD(SendMessage(fw_mdi_client, WM_MDIGETACTIVE, 0, 0)));
}

// The window at position i of fw_registry, 0 when none.
HWND registry_at(int32_t i) {
  if (!fw_registry) return 0;
  int32_t n = 0;
  // The table stays locked only for this one read. A position past the end gives 0, which is what
  // stops the walk over all windows in fw_destroy_window.
  HWND *data = static_cast<HWND *>(tab_lock_data(fw_registry, &n));
  HWND w = i < n ? data[i] : 0;
  mm_unlock(fw_registry, 0);
  return w;
}

// Answers 0 for a null or unregistered handle, so callers can compare the result of registry_at
// directly.
int16_t kind_of(HWND hwnd) {
  if (!hwnd || !fw_find_record(hwnd)) return 0;
  int16_t k = 0;
  return fw_get_kind(hwnd, &k);
}

void first_turn() {
  int argc = pf_argc();
  char **argv = pf_argv();
  // The result is used as the index of the first argument to hand on. With argc 4 and a result of
  // 2, the message carries count 2 and names starting at argv[2]. Index 0 is raised to 1 to skip
  // the program name, and without argv the application message is sent.
  int first = argv ? fic_parse_options() : argc;
  if (first < 1) first = 1;
  if (argv && first < argc) {
    fm_message m = fm_make(FM_OUVRIR_DOCUMENT);
    m.ouvrir_document.fic.count = int16_t(argc - first);
    m.ouvrir_document.fic.names = argv + first;
    fw_send(fw_desktop, &m);
  } else {
    send_code(fw_desktop, FM_OUVRIR_APPLICATION);
  }
  // The counts are read only after the message has been handled, because the desktop's handler may
  // have opened windows.
  if (!fw_document_count && !fw_modeless_count) {
    if (fw_desktop) send_code(fw_desktop, FM_SETMENU);
  } else if (fw_document_count) {
    if (HWND child = mdi_active_child()) fw_note_activation(child);
  }
}

// Gives back what an interrupted dialog opening took. Runs under its own
// frame: a message it causes may raise too, and the first error wins.
void undo_dialog_opening(mm_handle rec, int16_t kind, int16_t mode, HWND owner) {
  err_protect([&] {
    auto it = g_dialogs.find(rec);
    HWND dlg = it == g_dialogs.end() ? 0 : it->second;
    // The entry goes before the window does, so nothing run by DestroyWindow can find it. The
    // handle serves afterwards only as a key of the window map.
    if (it != g_dialogs.end()) g_dialogs.erase(it);
    if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
    if (dlg) fw_map_remove(fw_window_map, int16_t(dlg));
  });
  fw_record_free(rec);
  if (mode == FW_MODE_MODELESS && kind == FW_KIND_DIALOG) --fw_modeless_count;
  if (mode == FW_MODE_MODAL || mode == FW_MODE_EXCLUSIVE) {
    // Windows are enabled again only when the outermost level ends. If a second modal dialog fails
    // over a first, the depth goes from 2 to 1: the first dialog, as owner, is enabled below,
    // while a desktop owner stays disabled.
    if (fw_modal_depth > 0 && --fw_modal_depth == 0)
      fw_enable_all(mode == FW_MODE_MODAL ? owner : 0, 1);
    if (owner && IsWindow(owner) && (fw_modal_depth == 0 || owner != fw_desktop))
      EnableWindow(owner, TRUE);
  }
}

}  // namespace

// ---- Main loop ------------------------------------------------------------------------

void fw_main_loop_reset() { g_first_turn_done = false; }

void fw_main_loop() {
  if (!g_first_turn_done) {
    // Set before the call, so that a loop started from a handler, or started again after an error,
    // does not repeat the first turn.
    g_first_turn_done = true;
    first_turn();
  }
  MSG msg;
  for (;;) {
    HWND active = GetActiveWindow();
    if (active && fw_desktop && fw_is_palette(active) && !GetCapture()) fw_activate(0, fw_desktop);
    if (fw_main_loop_idle && !PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE)) {
      // The pointer is cleared before the call, so the function may set a new one or enter the
      // loop again without being called twice.
      void (*idle)() = fw_main_loop_idle;
      fw_main_loop_idle = nullptr;
      idle();
    }
    if (!GetMessage(&msg, 0, 0, 0)) break;
    // Read again because the idle call, or messages sent while GetMessage waits, may have changed
    // the activation.
    active = GetActiveWindow();
    if (active && active == fw_desktop) {
      if (fw_mdi_client && TranslateMDISysAccel(fw_mdi_client, &msg)) continue;
    } else if (active) {
      // The dialog manager takes every key of its dialog; the function keys
      // mean nothing to a dialog, so their shortcuts (Exit on F3, the
      // browsers) go to the desktop first, from a modeless dialog too.
      bool function_key = (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam >= VK_F1 &&
                          msg.wParam <= VK_F12;
      if (function_key && fw_desktop && fw_accelerators && TranslateAccelerator(fw_desktop, fw_accelerators, &msg))
        continue;
      if (IsDialogMessage(active, &msg)) continue;
    }
    if (fw_desktop && fw_accelerators && TranslateAccelerator(fw_desktop, fw_accelerators, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void fw_pump_dialog(HWND dialog) {
  MSG msg;
  // The window is tested before each message, since the one just dispatched may have destroyed the
  // dialog.
  while (IsWindow(dialog) && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Taking the quit message here would hide it from the outer loop, so it is posted again with
      // its exit code.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

void fw_quit(int16_t) { PostQuitMessage(0); }

// ---- Desktop and documents ----------------------------------------------------------------

void fw_create_desktop(HWND *out, fw_handler handler, int16_t user_size, intptr_t param) {
  mm_handle rec =
      fw_record_create(FW_KIND_DESKTOP, 0, 0, handler, uint16_t(user_size), param, 0);
  char title[32] = {};
  // A program without the list shows an empty title.
  err_protect([&] { env_table_string(title, sizeof title, 9800, 0); });
  // With CW_USEDEFAULT as the width the system chooses both dimensions and ignores the height. The
  // frame is created hidden and shown once it is known to exist.
  HWND h = CreateWindow("DESKTOP", title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                        CW_USEDEFAULT, 0, 0, 0, instance(),
                        reinterpret_cast<void *>(uintptr_t(rec)));
  if (!h) {
    fw_record_free(rec);
    err_raise(FW_ERR_TOO_MANY_WINDOWS);
  }
  ShowWindow(h, SW_SHOW);
  *out = h;
}

void fw_create_document(HWND *out, HWND parent, fw_handler handler, int16_t user_size,
                        intptr_t param) {
  // Checked before the record is created, so a refusal has nothing to give back: 7 documents and 3
  // modeless dialogs make 10, and the next opening raises.
  if (fw_document_count + fw_modeless_count >= FW_WINDOW_LIMIT)
    err_raise(FW_ERR_TOO_MANY_WINDOWS);
  mm_handle rec =
      fw_record_create(FW_KIND_DOCUMENT, 0, parent, handler, uint16_t(user_size), param, 2);
  RECT rc{0, 0, 0, 0};
  if (fw_desktop) GetClientRect(fw_desktop, &rc);
  MDICREATESTRUCT mc{"FENETRE", "",    instance(), 0, 0, int(rc.right), int(rc.bottom),
                     WS_VISIBLE | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL, LPARAM(rec)};
  // Without an MDI client the handle stays 0 and the opening takes the same failure path as a
  // refused creation.
  HWND h = fw_mdi_client
               ? HWND(LOWORD(SendMessage(fw_mdi_client, WM_MDICREATE, 0, LPARAM(&mc))))
               : 0;
  if (!h) {
    fw_record_free(rec);
    err_raise(FW_ERR_TOO_MANY_WINDOWS);
  }
  *out = h;
  // The frame, not the child, has to be the active window: fw_main_loop offers keys to
  // TranslateMDISysAccel only while the desktop is active.
  if (fw_desktop) SetActiveWindow(fw_desktop);
  fw_show_palettes(1);
}

int16_t fw_free_window_count() {
  return int16_t(FW_WINDOW_LIMIT - fw_modeless_count - fw_document_count);
}

// ---- Dialogs -----------------------------------------------------------------------------------

void fw_shell_note_dialog(mm_handle record, HWND dialog) { g_dialogs[record] = dialog; }

namespace {

// A palette opens beside the window the user works in and leaves it the
// activation and the keyboard, also when it is clicked: its template is
// shown without activating (a visible dialog would be shown as the active
// window) and the window never takes the activation.
HWND create_palette(LPCSTR name, HWND owner, mm_handle rec) {
  HRSRC res = FindResource(instance(), name, RT_DIALOG);
  HGLOBAL h = res ? LoadResource(instance(), res) : HGLOBAL(0);
  const auto *bytes = h ? static_cast<const uint8_t *>(LockResource(h)) : nullptr;
  DWORD size = res ? SizeofResource(instance(), res) : 0;
  // A template that cannot be read, or is too short to hold the style, is left to the system's
  // ordinary creation.
  if (!bytes || size < 4) return CreateDialogParam(instance(), name, owner, DLGWNDPROC, LPARAM(rec));
  // The style is changed in a private copy, as the locked resource is not memory to write to.
  std::vector<uint8_t> copy(bytes, bytes + size);
  // The style is the template's first double word (little-endian).
  DWORD style = DWORD(copy[0]) | DWORD(copy[1]) << 8 | DWORD(copy[2]) << 16 | DWORD(copy[3]) << 24;
  const bool visible = (style & WS_VISIBLE) != 0;
  style &= ~DWORD(WS_VISIBLE);
  // Written back in the same byte order as it was read. WS_VISIBLE is 0x10000000, so a fourth byte
  // of 0x90 becomes 0x80 and the other three keep their values.
  for (int i = 0; i < 4; ++i) copy[size_t(i)] = uint8_t(style >> (8 * i));
  HWND dlg = CreateDialogIndirectParam(instance(), copy.data(), owner, DLGWNDPROC, LPARAM(rec));
  // The dialog's handler may already have destroyed the window during creation, so the handle is
  // tested before its style is touched.
  if (!dlg || !IsWindow(dlg)) return dlg;
  SetWindowLong(dlg, GWL_EXSTYLE, GetWindowLong(dlg, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
  if (visible) ShowWindow(dlg, SW_SHOWNA);
  return dlg;
}

}  // namespace

void fw_open_dialog(HWND *out, HWND parent, int16_t id, int16_t mode, fw_handler handler,
                    int16_t user_size, intptr_t param) {
  int16_t kind = FW_KIND_DIALOG;
  // From here on a palette is a modeless dialog with its own kind; the kind is what keeps it out
  // of the limit and out of fw_modeless_count.
  if (mode == FW_MODE_PALETTE) {
    kind = FW_KIND_PALETTE;
    mode = FW_MODE_MODELESS;
  }
  if (mode == FW_MODE_MODELESS && kind == FW_KIND_DIALOG &&
      fw_document_count + fw_modeless_count >= FW_WINDOW_LIMIT)
    err_raise(FW_ERR_TOO_MANY_WINDOWS);
  if (fw_modal_depth && mode != FW_MODE_MODAL) err_raise(FW_ERR_MODAL);
  mm_handle rec = fw_record_create(kind, mode, parent, handler, uint16_t(user_size), param, 0);
  {
    // Stored before the window is created, because the dialog procedure already runs during
    // creation.
    fw_record_lock r(rec);
    r->template_id = id;
  }
  HWND owner = 0;
  if (mode == FW_MODE_MODELESS) {
    owner = fw_desktop;
    if (kind == FW_KIND_DIALOG) ++fw_modeless_count;
  } else {
    if (fw_desktop) {
      HWND first = registry_at(0);
      // A dialog at the head of the registry becomes the owner, so a modal dialog opened from it
      // lies over it. A palette there has another kind and leaves the ownership to the desktop.
      owner = kind_of(first) == FW_KIND_DIALOG ? first : fw_desktop;
    }
    // Only the step from 0 to 1 disables the other windows; nested dialogs just raise the depth.
    if (fw_modal_depth++ == 0) fw_enable_all(mode == FW_MODE_MODAL ? owner : 0, 0);
  }
  LPCSTR name = MAKEINTRESOURCE(uint16_t(id));
  if (mode == FW_MODE_MODAL) {
    if (fw_journal_note) fw_journal_note("DD", id);
    int result = -1;
    // An error raised inside the modal loop is held here so that the depth, the record and the
    // enabling are restored before it is raised again.
    err_code code = err_protect([&] {
      result = DialogBoxParam(instance(), name, owner, DLGWNDPROC, LPARAM(rec));
    });
    if (code) {
      undo_dialog_opening(rec, kind, mode, owner);
      err_raise(code);
    }
    if (fw_journal_note) fw_journal_note("DF", id);
    // The window is gone by now, so its handle comes from the entry made while the dialog was
    // opening; the window map needs it as a key.
    auto it = g_dialogs.find(rec);
    HWND dlg = it == g_dialogs.end() ? 0 : it->second;
    if (it != g_dialogs.end()) g_dialogs.erase(it);
    fw_record_free(rec);
    if (--fw_modal_depth == 0) fw_enable_all(owner, 1);
    if (dlg) fw_map_remove(fw_window_map, int16_t(dlg));
    // Tested after the clean-up, so a dialog the system could not create gives back its record and
    // depth like one that ran.
    if (result == -1) err_raise(FW_ERR_TOO_MANY_WINDOWS);
    *out = HWND(result);
    return;
  }
  HWND dlg = 0;
  err_code code = err_protect([&] {
    dlg = kind == FW_KIND_PALETTE ? create_palette(name, owner, rec)
                                  : CreateDialogParam(instance(), name, owner, DLGWNDPROC, LPARAM(rec));
  });
  if (code || !dlg) {
    undo_dialog_opening(rec, kind, mode, owner);
    err_raise(code ? code : FW_ERR_TOO_MANY_WINDOWS);
  }
  *out = dlg;
}

// ---- Closing ----------------------------------------------------------------------------------

void fw_close_window(HWND hwnd) { fw_destroy_window(hwnd); }

void fw_close_desktop(HWND hwnd) { fw_destroy_window(hwnd); }

void fw_destroy_window(HWND hwnd) {
  mm_handle rec = fw_get_record(hwnd);
  int16_t kind = 0, mode = 0;
  HGLOBAL copy = 0;
  {
    // The fields needed later are copied out, and the lock ends before any window is destroyed or
    // message sent.
    fw_record_lock r(rec);
    r->flags |= FW_FLAG_CLOSING;
    kind = r->kind;
    mode = r->mode;
    copy = r->template_copy;
  }
  if (kind == FW_KIND_DIALOG && mode == FW_MODE_MODAL) {
    // The opener frees the record and the map entry when the loop returns.
    EndDialog(hwnd, int(hwnd));
    return;
  }
  if (kind == FW_KIND_DIALOG) {
    if (mode == FW_MODE_EXCLUSIVE) {
      // Only this dialog's share of the depth goes: a modal dialog opened
      // from it may still run.
      if (fw_modal_depth > 0 && --fw_modal_depth == 0) fw_enable_all(0, 1);
    } else {
      --fw_modeless_count;
    }
    HWND second = registry_at(1);
    // The activation is handed to the next dialog while this window still exists; otherwise the
    // system would choose a successor itself.
    if (GetActiveWindow() == hwnd && kind_of(second) == FW_KIND_DIALOG) fw_activate(0, second);
  }
  if (kind == FW_KIND_DOCUMENT) {
    // An MDI child must be destroyed through its client window, which keeps its own list of
    // children, and not by DestroyWindow.
    SendMessage(fw_mdi_client, WM_MDIDESTROY, WPARAM(hwnd), 0);
    if (fw_desktop && GetActiveWindow() == fw_desktop && fw_document_count == 0)
      send_code(fw_desktop, FM_SETMENU);
  } else {
    if (kind == FW_KIND_DESKTOP) {
      // Framework windows still open close first, so that none is left
      // without its record being freed.
      std::vector<HWND> open;
      // The handles are collected first, so closes that change the registry cannot disturb the
      // walk.
      for (int32_t i = 0; HWND w = registry_at(i); ++i) open.push_back(w);
      for (HWND w : open) {
        // Closing one window may have closed others of the list; those no longer have a record and
        // are skipped.
        if (w == hwnd || !fw_find_record(w)) continue;
        int16_t k = kind_of(w), m = 0;
        {
          fw_record_lock r(fw_get_record(w));
          m = r->mode;
        }
        // Modal dialogs are left out because their opener, still waiting in DialogBoxParam, frees
        // their record.
        if (k == FW_KIND_DOCUMENT || (k != FW_KIND_DESKTOP && m != FW_MODE_MODAL))
          fw_destroy_window(w);
      }
    }
    g_dialogs.erase(rec);
    DestroyWindow(hwnd);
    if (copy) GlobalFree(copy);
  }
  // The map entry and the record go last, since messages sent during the destruction may still
  // look them up.
  fw_map_remove(fw_window_map, int16_t(hwnd));
  fw_record_free(rec);
}
