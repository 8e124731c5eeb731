// The text-window stream (kind 4): a memory stream whose text is shown at
// close in DIALOG 3020 (a multi-line edit filling the dialog, OK and
// Cancel), placed over the owner window and titled with the open's name; in
// read mode the dialog is shown modal at open and the text typed there is
// read back.
#include <cstring>
#include <string>

#include "base/stream.h"
#include "base/stream_internal.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"

int16_t stream_win_show_proc(HWND dlg, fm_message *msg);
int16_t stream_win_edit_proc(HWND dlg, fm_message *msg);

namespace {

constexpr int16_t BUTTON_OK = 1;
constexpr int16_t BUTTON_CANCEL = 2;

// A new string handle holding name; 0 without a name or when memory is
// short.
mm_handle title_new(const char *name) {
  if (!name) return 0;
  mm_handle h = 0;
  const uint32_t len = uint32_t(std::strlen(name));
  err_code code = err_protect([&] {
    h = mm_alloc(1, len + 1);
    std::memcpy(mm_deref(h, 1), name, size_t(len) + 1);
  });
  if (code == MM_ERR_NO_MEMORY || code == MM_ERR_TOO_LARGE) return 0;
  if (code) err_raise(code);
  return h;
}

void title_free(stream_record *s) {
  if (s->state.mem.title) mm_free(s->state.mem.title, 0);
  s->state.mem.title = 0;
}

HWND owner_of(const stream_record *s) {
  return s->object.kind == STREAM_OBJ_OWNER ? s->object.owner : HWND(0);
}

// Centres the dialog over the owner window, when there is one, and sets the
// title, when there is one.
void place_and_title(HWND dlg, const stream_record *s) {
  if (HWND owner = owner_of(s)) fw_set_rect(dlg, FW_PLACE_REFERENCE | FW_PLACE_CENTRE, owner, nullptr);
  if (mm_handle t = s->state.mem.title) {
    std::string text(static_cast<const char *>(mm_deref(t, 0)));
    fw_set_window_text(dlg, text.c_str());
  }
}

// OK and Cancel close the dialog (OK first runs on_ok); so does closing
// from the frame. 0 for other messages.
template <class F>
int16_t close_on_buttons(HWND dlg, fm_message *msg, F &&on_ok) {
  if (msg->code == FM_ACTION) {
    if (msg->action.action == BUTTON_OK)
      on_ok();
    else if (msg->action.action != BUTTON_CANCEL)
      return 0;
  } else if (msg->code != FM_FERMER) {
    return 0;
  }
  fw_close_window(dlg);
  return 1;
}

stream_record *record_of(HWND dlg) {
  stream_record *s = nullptr;
  fw_get_user_data(dlg, 0, sizeof s, &s);
  return s;
}

}  // namespace

// ============================================================================
// Dialog handlers
// ============================================================================

// Shows a written stream's text: placed and titled at creation, the edit
// filled from the buffer; OK, Cancel and closing from the frame all just
// close it.
int16_t stream_win_show_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      const stream_record *s = static_cast<const stream_record *>(msg->creer.params);
      place_and_title(dlg, s);
      dlg_set_text_handle(dlg, STREAM_WIN_EDIT, s->state.mem.buffer);
      return 1;
    }
    default:
      return close_on_buttons(dlg, msg, [] {});
  }
}

// Takes a text from the user: the stream record is the dialog's user data;
// OK stores the typed text as a new handle in the stream's buffer, Cancel
// (and closing from the frame) leaves it 0.
int16_t stream_win_edit_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      stream_record *s = static_cast<stream_record *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      place_and_title(dlg, s);
      s->state.mem.buffer = 0;
      return 1;
    }
    default:
      return close_on_buttons(dlg, msg, [&] {
        dlg_get_text_handle(dlg, STREAM_WIN_EDIT, 0, &record_of(dlg)->state.mem.buffer);
      });
  }
}

// ============================================================================
// Class operations
// ============================================================================

int16_t stream_win_open(stream_record *s, const char *name) {
  s->state.mem.title = title_new(name);
  if (!(s->mode & STREAM_READ)) {
    int16_t result = 0;
    err_code code = err_protect([&] { result = stream_mem_open(s, name); });
    if (code || result != STREAM_DONE) title_free(s);
    if (code) err_raise(code);
    return result;
  }
  s->state.mem.buffer = 0;
  err_code code = err_protect([&] {
    HWND dlg = 0;
    fw_open_dialog(&dlg, owner_of(s), STREAM_WIN_DIALOG, FW_MODE_MODAL, stream_win_edit_proc,
                   int16_t(sizeof(stream_record *)), intptr_t(s));
  });
  title_free(s);
  if (code) {
    if (s->state.mem.buffer) mm_free(s->state.mem.buffer, 0);
    s->state.mem.buffer = 0;
    err_raise(code);
  }
  if (!s->state.mem.buffer) return STREAM_NOT_OPENED;
  stream_mem_begin_read(s, s->state.mem.buffer);
  return STREAM_DONE;
}

int16_t stream_win_close(stream_record *s, stream_out out) {
  if (s->mode & STREAM_READ) return stream_mem_end(s, out, true);
  int16_t result = STREAM_DONE;
  const bool nothing = s->state.mem.next == 0;
  if (!(nothing && (s->mode & STREAM_IF_WRITTEN))) {
    err_code code = err_protect([&] {
      HWND dlg = 0;
      fw_open_dialog(&dlg, 0, STREAM_WIN_DIALOG, int16_t(s->mode & STREAM_MODE_INDEX),
                     stream_win_show_proc, 0, intptr_t(s));
    });
    if (code == FW_ERR_TOO_MANY_WINDOWS) {
      result = STREAM_ERROR;
    } else if (code) {
      title_free(s);
      stream_mem_end(s, stream_out_none(), false);
      err_raise(code);
    }
  }
  title_free(s);
  int16_t mem = stream_mem_end(s, out, false);
  return result ? result : mem;
}
