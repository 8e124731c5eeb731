// The printer dialogs: DIALOG 100 (choose the printer), 101 (the printer,
// pages and copies) and 102 (pages and copies on the job's printer), run
// as modal framework dialogs with prn_dialog_proc. The printer list (item
// 5) is an owner-drawn virtual list: it holds only a count, and each item
// is drawn as "device on port" from the left edge of the label above it.
// These are upward calls into the framework's public headers (dialogs,
// items, lists, the message box, the journal's call points).
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/prn.h"
#include "base/prn_internal.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/jnl.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"

namespace {

constexpr int16_t ITEM_LABEL = 4, ITEM_LIST = 5, ITEM_SELECTED = 6, ITEM_FROM = 7, ITEM_TO = 8,
                  ITEM_COPIES = 9;
constexpr int16_t PRN_LIST_MAX = 10;

prn_dialog_block *block_of(HWND hwnd) {
  prn_dialog_block *b = nullptr;
  fw_get_user_data(hwnd, 0, sizeof b, &b);
  return b;
}

std::string record_device(int32_t record) {
  if (!record || mm_size(mm_handle(record)) < PRN_RECORD_SIZE) return "";
  const char *r = static_cast<const char *>(mm_deref(mm_handle(record), 0));
  return std::string(r, strnlen(r, 33));
}

// The device name and the port of list entry i.
const char *entry_device(const prn_dialog_block *b, int32_t i) {
  return static_cast<const char *>(mm_deref(b->list_text, 0)) + b->offsets[i];
}
const char *entry_port(const prn_dialog_block *b, int32_t i) {
  const char *d = entry_device(b, i);
  const char *on = d + std::strlen(d) + 1;
  return on;  // " on " and the port
}

// Fills the block's list from [devices]: at most 10 printers in WIN.INI's
// order, each key of at most 32 characters whose value is longer than one
// character; the working record's printer becomes the selected index.
void build_list(prn_dialog_block *b) {
  char on[16] = {};
  LoadString(PF_PROGRAM_INSTANCE, 106, on, sizeof on);
  std::string text, work = record_device(b->work);
  b->count = 0;
  b->selected = -1;
  for (const std::string &key : prn_profile_keys("DEVICES")) {
    if (b->count == PRN_LIST_MAX) break;
    if (key.empty() || key.size() > 32) continue;
    std::string value = prn_profile_value("DEVICES", key.c_str(), 32);
    if (value.size() <= 1) continue;
    if (key == work) b->selected = b->count;
    b->offsets[b->count++] = int16_t(text.size());
    text += key;
    text += '\0';
    text += on;
    text += prn_comma_field(value, 1);
    text += '\0';
  }
  b->list_text = mm_alloc(1, uint32_t(text.size() + 1));
  std::memcpy(mm_deref(b->list_text, 1), text.c_str(), text.size() + 1);
}

// An edit's unsigned decimal (at most 5 characters), def when empty; values
// beyond the job's 16-bit fields are held at 32767.
int16_t edit_number(HWND hwnd, int16_t id, int16_t def) {
  char buf[8] = {};
  dlg_get_text(hwnd, id, buf, 7);
  if (!buf[0]) return def;
  int32_t v = 0;
  for (const char *p = buf; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  return int16_t(v > 32767 ? 32767 : v);
}

void close_cancelled(HWND hwnd, prn_dialog_block *b) {
  prn_free(b->work);
  b->work = 0;
  fw_close_window(hwnd);
}

// OK or a double-click in the list.
void confirm(HWND hwnd, prn_dialog_block *b) {
  if (b->kind == 0 || b->kind == 1) {
    int32_t sel = -1;
    if (!lst_next_selected(hwnd, ITEM_LIST, -1, &sel) || sel < 0 || sel >= b->count) return;
    std::string device = entry_device(b, sel);
    if (sel != b->selected) {
      prn_free(b->work);
      b->work = 0;
      b->selected = -1;
      b->work = prn_from_name(device.c_str(), 0, 1);
      b->selected = int16_t(sel);
    }
    // The probe: an output context for kind 1 (no document is started, so
    // nothing is printed), an information context for kind 0.
    HDC dc = prn_create_dc(b->work, b->kind == 1 ? 1 : 0);
    if (!dc) {
      prn_message(100, device.c_str(), 1);
      return;
    }
    DeleteDC(dc);
  }
  if (b->kind == 1 || b->kind == 2) {
    b->job->first_page = edit_number(hwnd, ITEM_FROM, 0);
    b->job->last_page = edit_number(hwnd, ITEM_TO, -1);
    b->job->copies = edit_number(hwnd, ITEM_COPIES, 1);
    b->job->document[0] = 0;
  }
  fw_close_window(hwnd);
}

// "Setup...": the driver's set-up for the selected printer, from the
// working record's settings when it belongs to that printer.
void setup(HWND hwnd, prn_dialog_block *b) {
  int32_t sel = -1;
  if (!lst_next_selected(hwnd, ITEM_LIST, -1, &sel) || sel < 0 || sel >= b->count) return;
  std::string device = entry_device(b, sel);
  int32_t r = prn_from_name(device.c_str(), sel == b->selected ? b->work : 0, 0);
  if (!r) return;
  prn_free(b->work);
  b->work = r;
  b->selected = int16_t(sel);
}

void draw_item(HWND hwnd, prn_dialog_block *b, const fm_message *msg) {
  int32_t i = int32_t(msg->liste_dessine.elem);
  if (i < 0 || i >= b->count) return;
  int32_t dc = 0;
  fw_get_context(hwnd, &dc);
  if (!dc) return;
  geo_rect label{};
  dlg_get_item_rect(hwnd, ITEM_LABEL, &label);
  const char *device = entry_device(b, i);
  std::string device_text = device, port_text = entry_port(b, i);
  gfx_move_to(dc, label.x_min, msg->liste_dessine.point.y);
  gfx_text_out(dc, device_text.c_str(), int16_t(device_text.size()));
  gfx_text_out(dc, port_text.c_str(), int16_t(port_text.size()));
}

}  // namespace

int16_t prn_dialog_proc(HWND hwnd, fm_message *msg) {
  if (msg->code == FM_CREER) {
    auto *b = static_cast<prn_dialog_block *>(msg->creer.params);
    fw_set_user_data(hwnd, 0, sizeof b, &b);
    if (b->kind == 0 || b->kind == 1) {
      lst_set_count(hwnd, ITEM_LIST, b->count);
      if (b->selected >= 0) lst_select(hwnd, ITEM_LIST, b->selected, 1);
    }
    if (b->kind == 2 && b->job->printer) {
      char label[64] = {};
      LoadString(PF_PROGRAM_INSTANCE, 105, label, sizeof label);
      dlg_set_text(hwnd, ITEM_SELECTED, (label + record_device(b->job->printer)).c_str());
    }
    if (b->kind == 1 || b->kind == 2) dlg_set_text(hwnd, ITEM_COPIES, "1");
    return 0;
  }
  prn_dialog_block *b = block_of(hwnd);
  if (!b) return 0;
  switch (msg->code) {
    case FM_LISTE_DESSINE:
      if (msg->liste_dessine.item == ITEM_LIST) draw_item(hwnd, b, msg);
      return 1;
    case FM_VALIDCAR:
      if (msg->validcar.item == ITEM_FROM || msg->validcar.item == ITEM_TO ||
          msg->validcar.item == ITEM_COPIES)
        return msg->validcar.car >= '0' && msg->validcar.car <= '9' ? 0 : 1;
      return 0;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item == ITEM_LIST) confirm(hwnd, b);
      return 1;
    case FM_ACTION:
      switch (msg->action.action) {
        case 1: confirm(hwnd, b); return 1;
        case 2: close_cancelled(hwnd, b); return 1;
        case 3:
          if (b->kind == 0 || b->kind == 1) setup(hwnd, b);
          return 1;
        default: return 0;
      }
    case FM_FERMER:
      // Closing from the frame or the system menu is Cancel.
      close_cancelled(hwnd, b);
      return 1;
    default:
      return 0;
  }
}

int16_t prn_dialog(prn_job *job, int16_t kind) {
  if (fw_journal_replaying && jnl_read_print_setup) {
    int16_t confirmed = 0;
    jnl_read_print_setup(&confirmed, job);
    return confirmed ? 0 : 1;
  }
  prn_dialog_block b{};
  b.job = job;
  b.job_printer = job->printer;
  b.kind = kind;
  b.selected = -1;
  if (kind == 2) {
    if (job->printer && !prn_record_listed(job->printer)) {
      prn_message(101, record_device(job->printer).c_str(), 1);
      if (fw_journal_recording && jnl_write_print_setup) jnl_write_print_setup(0, job);
      return 1;
    }
    b.work = job->printer ? int32_t(mm_dup(mm_handle(job->printer))) : prn_new();
  } else {
    prn_devices_sync();
    b.work = job->printer && prn_record_listed(job->printer) ? int32_t(mm_dup(mm_handle(job->printer)))
                                                             : prn_new();
    try {
      build_list(&b);
    } catch (...) {
      prn_free(b.work);
      throw;
    }
  }
  // The dialog's own events are not journaled: its outcome is.
  int16_t recording = fw_journal_recording;
  fw_journal_recording = 0;
  try {
    HWND out = 0;
    fw_open_dialog(&out, 0, int16_t(100 + kind), 1, prn_dialog_proc, int16_t(sizeof(prn_dialog_block *)),
                   intptr_t(&b));
  } catch (...) {
    fw_journal_recording = recording;
    if (b.list_text) mm_free(b.list_text, 0);
    prn_free(b.work);
    throw;
  }
  fw_journal_recording = recording;
  if (b.list_text) mm_free(b.list_text, 0);
  int16_t result = 1;
  if (b.work) {
    job->printer = b.work;
    result = 0;
  }
  if (fw_journal_recording && jnl_write_print_setup) jnl_write_print_setup(result == 0, job);
  return result;
}
