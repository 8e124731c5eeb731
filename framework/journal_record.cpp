// The journal's recording: FM records written inside fw_send before the
// handler, window ids with their FF records, the collapse of typing and of
// mouse moves, modal marks, message box answers, mouse-tracking records
// with their thinning, and the trace line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/fic.h"
#include "base/prn.h"
#include "base/tab.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_item.h"
#include "framework/jnl.h"
#include "framework/fw_list.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "framework/fw_shell.h"
#include "framework/hotkey.h"
#include "framework/journal.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

namespace {

FILE *g_file = nullptr;
bool g_session = false;  // a recording is running (fw_journal_recording: not suspended)
mm_handle g_ids = 0;     // journal id -> window, 0 once destroyed
int16_t g_rec_timed = 0;
DWORD g_rec_base = 0;
std::string g_rec_path;

long g_fm_start = -1, g_fm_end = -1;  // the last FM record
HWND g_fm_window = 0;
int16_t g_fm_code = -1, g_fm_action = 0;

int16_t g_kind_last = 0, g_kind_before = 0;  // actions of the last two erase records
long g_erase_start = -1;
bool g_have_point = false;
geo_point g_point_written{};

int16_t g_trace = 0;
void (*g_trace_sink)(const char *line) = nullptr;

void stop_after_failure();
void set_call_points();

// Writes text and flushes; a failed write stops the recording once.
void put(const std::string &text) {
  if (!g_file) return;
  std::fwrite(text.data(), 1, text.size(), g_file);
  if (std::fflush(g_file) != 0 || std::ferror(g_file)) stop_after_failure();
}

void put_token(const char *text) {
  if (!g_file) return;
  script_write_token(g_file, text, 0);
  if (std::fflush(g_file) != 0 || std::ferror(g_file)) stop_after_failure();
}

long position() { return g_file ? std::ftell(g_file) : -1; }

// Back to pos, the bytes after it removed.
void rewind_to(long pos) {
  if (!g_file || pos < 0) return;
  std::fflush(g_file);
  if (ftruncate(fileno(g_file), pos) != 0) {
    stop_after_failure();
    return;
  }
  std::fseek(g_file, pos, SEEK_SET);
}

// The file's failure shown as the file module shows it.
void show_file_failure(int error) {
  fic_ref f = fic_new(g_rec_path.c_str());
  err_protect([&] {
    errno = error;
    fic_raise_errno(&f);
  });
  fic_free(&f);
  fic_show_error();
}

void close_session() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  if (g_ids) tab_destroy(g_ids);
  g_ids = 0;
  g_session = false;
  fw_journal_recording = 0;
}

void stop_after_failure() {
  int error = errno ? errno : ENOSPC;
  close_session();
  jnl_modal_level = 0;
  set_call_points();
  show_file_failure(error);
}

std::string fmt(const char *format, long long a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

// The window's journal id, made (with its FF record) when it has none.
int16_t id_of(HWND w) {
  if (!w || !g_ids) return -1;
  int32_t n = tab_count(g_ids);
  for (int32_t i = 0; i < n; ++i) {
    HWND h;
    tab_read(g_ids, i, &h, 1);
    if (h == w) return int16_t(i);
  }
  int32_t id = tab_insert(g_ids, -1, &w, 1) - 1;
  int16_t kind = 0;
  fw_get_kind(w, &kind);
  put("FF " + std::to_string(kind) + " " + std::to_string(int16_t(id)) + "\n");
  return int16_t(id);
}

std::string time_field() {
  if (!g_rec_timed) return "";
  return fmt(" %lld", (long long)((GetCurrentTime() - g_rec_base) / 1000));
}

bool excluded(const fm_message *m, HWND hwnd) {
  switch (m->code) {
    case FM_CREER:
    case FM_DETRUIRE:
    case FM_VALIDCAR:
    case FM_LISTE_DESSINE:
    case FM_DESSINE:
    case FM_LISTE_DEPL_VALIDE:
    case FM_CASIER_DESSINE:
    case FM_ITEM_DESSINE:  // a paint message like the others
      return true;
    case FM_CAR:
    case FM_CTRL: {
      int16_t kind = 0;
      fw_get_kind(hwnd, &kind);
      return kind == FW_KIND_DIALOG;
    }
    default:
      return false;
  }
}

// The fields of the code in descriptor order.
std::string fields(const fm_message *m) {
  const fm_code_desc *d = fm_code_descriptor(m->code);
  std::string out;
  for (int16_t i = 0; i < d->field_count; ++i) {
    const fm_param_desc &p = d->first[i];
    const char *at = reinterpret_cast<const char *>(m) + p.offset;
    switch (p.type) {
      case FM_T_SHORT:
      case FM_T_BOOL: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        out += fmt(" %lld", v);
        break;
      }
      case FM_T_ULONG: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        out += fmt(" %lld", v);
        break;
      }
      case FM_T_CHAR: out += fmt(" %lld", int8_t(*at)); break;
      case FM_T_RECT: {
        geo_rect r;
        std::memcpy(&r, at, sizeof r);
        out += fmt(" %lld", r.x_min) + fmt(" %lld", r.y_min) + fmt(" %lld", r.x_max) +
               fmt(" %lld", r.y_max);
        break;
      }
      case FM_T_POINT: {
        geo_point pt;
        std::memcpy(&pt, at, sizeof pt);
        out += fmt(" %lld", pt.x) + fmt(" %lld", pt.y);
        break;
      }
      case FM_T_WINDOW: {
        HWND w;
        std::memcpy(&w, at, sizeof w);
        // No window (a list drop within its own window) is written 0, which
        // the replay reads back as no window.
        out += w ? " $" + std::to_string(id_of(w)) : std::string(" 0");
        break;
      }
      case FM_T_LONG: {
        int32_t v;
        std::memcpy(&v, at, 4);
        out += fmt(" %lld", v);
        break;
      }
      default: out += " ?"; break;
    }
  }
  return out;
}

// The selection of a list as runs: " a ," or " a b ,", the last comma a
// blank followed by "."; an empty selection " .".
std::string selection(HWND hwnd, int16_t item) {
  std::string out;
  int32_t at = -1, first = -1, last = -1;
  bool any = false;
  auto run = [&](bool final_run) {
    out += fmt(" %lld", first);
    if (last != first) out += fmt(" %lld", last);
    out += final_run ? "  ." : " ,";
  };
  while (lst_next_selected(hwnd, item, at, &at)) {
    if (any && at == last + 1) {
      last = at;
      continue;
    }
    if (any) run(false);
    first = last = at;
    any = true;
  }
  if (any) run(true);
  else out = " .";
  return out;
}

}  // namespace

// ---- Recording ------------------------------------------------------------------------

void journal_record_message(HWND hwnd, const fm_message *msg, int16_t depth) {
  if (!g_session || !fw_journal_recording || !g_file) return;
  if (!fm_code_descriptor(msg->code) || depth > jnl_modal_level || excluded(msg, hwnd)) return;
  int16_t target = id_of(hwnd);
  std::string body = fields(msg);  // FF records of windows in fields come first
  if (!g_file) return;
  // Typing into one edit and runs of moves over one window keep one record.
  if (position() == g_fm_end && g_fm_window == hwnd && g_fm_code == msg->code) {
    bool collapse = msg->code == FM_MOUSE_MOVE;
    if (msg->code == FM_ACTION && msg->action.action == g_fm_action) {
      int16_t kind = 0;
      dlg_get_item_kind(hwnd, msg->action.action, &kind);
      collapse = kind == DLG_KIND_EDIT || kind == DLG_KIND_MULTILINE;
    }
    if (collapse) rewind_to(g_fm_start);
  }
  long start = position();
  put("FM " + std::to_string(msg->code) + " $" + std::to_string(target) + time_field() + body);
  switch (msg->code) {
    case FM_ACTION: {
      int16_t id = msg->action.action;
      int16_t kind = 0;
      dlg_get_item_kind(hwnd, id, &kind);
      if (kind == DLG_KIND_EDIT || kind == DLG_KIND_MULTILINE) {
        mm_handle text = 0;
        dlg_get_text_handle(hwnd, id, 0, &text);
        std::string t = static_cast<const char *>(mm_deref(text, 0));
        mm_free(text, 0);
        // A password is never written: its record keeps its place.
        HWND control = GetDlgItem(hwnd, id);
        if (control && (GetWindowLong(control, GWL_STYLE) & ES_PASSWORD)) t.clear();
        if (kind == DLG_KIND_EDIT && t.size() > 255) t.resize(255);
        put(kind == DLG_KIND_EDIT ? " " : "\n");
        put_token(t.c_str());
      } else if (kind == DLG_KIND_CHECKBOX) {
        int16_t state = 0;
        dlg_get_check(hwnd, id, &state);
        put(fmt(" %lld", uint16_t(state)));
      } else if (kind == DLG_KIND_POPUP || kind == DLG_KIND_PALETTE || kind == DLG_KIND_DESSIN ||
                 kind == 9) {
        MessageBeep(0);
      }
      g_fm_action = id;
      break;
    }
    case FM_LISTE_SELECT: put(selection(hwnd, msg->liste_select.item)); break;
    case FM_LISTE_DEPL_FIN: put(selection(hwnd, msg->liste_depl_fin.item)); break;
    case FM_TAILLE:
    case FM_DEPLACER: {
      geo_rect r{};
      int16_t state = 0;
      fw_get_rect(hwnd, 0, &r, &state);
      put(fmt(" %lld", r.x_min) + fmt(" %lld", r.y_min) + fmt(" %lld", r.x_max) +
          fmt(" %lld", r.y_max) + fmt(" %lld", state));
      break;
    }
    case FM_SURFACE:
      put(fmt(" %lld", msg->surface.nb_page.x) + fmt(" %lld", msg->surface.nb_page.y));
      break;
    default: break;
  }
  put("\n");
  g_fm_start = start;
  g_fm_end = position();
  g_fm_window = hwnd;
  g_fm_code = msg->code;
}

void jnl_forget_window(HWND hwnd) {
  if (!g_ids) return;
  int32_t n = tab_count(g_ids);
  for (int32_t i = 0; i < n; ++i) {
    HWND h;
    tab_read(g_ids, i, &h, 1);
    if (h == hwnd) {
      HWND none = 0;
      tab_write(g_ids, i, &none, 1);
    }
  }
}

void jnl_modal_enter() {
  if (!g_session || !fw_journal_recording) return;
  if (jnl_modal_level >= 1) put("DD\n");
  ++jnl_modal_level;
}

void jnl_modal_leave() {
  if (!g_session || !fw_journal_recording) return;
  --jnl_modal_level;
  if (jnl_modal_level > 0) put("DF\n");
}

void jnl_write_answer(int16_t answer) {
  if (g_session && fw_journal_recording) put(fmt("DA %lld\n", answer));
}

void jnl_write_mouse(int16_t flags, const geo_point *point) {
  if (!g_session || !fw_journal_recording) return;
  if (flags == -1 || !point) {
    g_erase_start = position();
    return;
  }
  int16_t action = int16_t(flags & 0x0F);
  if (action == 1) {
    if (g_kind_last == 1 && g_kind_before == 1 && g_erase_start >= 0) {
      rewind_to(g_erase_start);
      g_have_point = false;  // the point before it is not known here
    }
    g_erase_start = position();
    g_kind_before = g_kind_last;
    g_kind_last = 1;
  } else if (action != 2) {
    g_kind_last = 0;
  }
  std::string line = "MM " + std::to_string(flags);
  if (g_have_point && point->x == g_point_written.x && point->y == g_point_written.y) {
    line += ".";
  } else {
    line += fmt(" %lld", point->x) + fmt(" %lld", point->y);
    g_point_written = *point;
    g_have_point = true;
  }
  put(line + time_field() + "\n");
}

// ---- Outcome records ------------------------------------------------------------------

namespace {

void write_file_choice(int16_t chosen, const char *name, const char *ext) {
  if (!g_session) return;
  put(fmt("FI %lld", chosen));
  if (chosen && name) {
    put(" ");
    put_token(name);
    put(" ");
    std::string e = ext ? ext : "";
    if (g_file) script_write_token(g_file, e.c_str(), int16_t(e.size() + 1));  // with its NUL
  }
  put("\n");
}

void write_font_choice(int16_t confirmed, const gfx_font *font) {
  if (!g_session) return;
  put(fmt("FN %lld ", confirmed));
  if (confirmed && font) {
    put_token(font->face);
    put(fmt(" %lld", font->size) + fmt(" %lld", font->style));
  }
  put("\n");
}

void write_text_edit(const geo_rect *r, const gfx_font *font, const char *text) {
  if (!g_session) return;
  put(fmt("TX %lld", r->x_min) + fmt(" %lld", r->y_min) + fmt(" %lld", r->x_max) +
      fmt(" %lld ", r->y_max));
  put_token(font->face);
  put(fmt(" %lld", font->size) + fmt(" %lld", font->style) + "\n");
  put_token(text);
  put("\n");
}

// PR: "PR 1" when cancelled; confirmed, "PR 0" with first page, last page
// and copies, then the printer's name with its NUL on a line of its own.
void write_print_setup(int16_t confirmed, const prn_job *job) {
  if (!g_session) return;
  if (!confirmed || !job) {
    put("PR 1\n");
    return;
  }
  put(fmt("PR 0 %lld", job->first_page) + fmt(" %lld", job->last_page) + fmt(" %lld\n", job->copies));
  char name[33] = {};
  if (job->printer && mm_size(mm_handle(job->printer)) >= PRN_DEVICE_AT + 32)
    std::memcpy(name, static_cast<const char *>(mm_deref(mm_handle(job->printer), 0)) + PRN_DEVICE_AT, 32);
  if (g_file) script_write_token(g_file, name, int16_t(std::strlen(name) + 1));  // with its NUL
  put("\n");
}

}  // namespace

namespace {

void observer(HWND hwnd, const fm_message *msg, int16_t depth) {
  if (g_session) journal_record_message(hwnd, msg, depth);
  if (g_trace) journal_trace_message(hwnd, msg, depth);
}

void note(const char *record, int16_t value) {
  if (!std::strcmp(record, "DD")) jnl_modal_enter();
  else if (!std::strcmp(record, "DF")) jnl_modal_leave();
  else if (!std::strcmp(record, "DA")) jnl_write_answer(value);
}

void track_record(const char *record, int16_t flags, const geo_point *point) {
  if (!std::strcmp(record, "DD")) jnl_modal_enter();
  else if (!std::strcmp(record, "DF")) jnl_modal_leave();
  else jnl_write_mouse(flags, flags == -1 ? nullptr : point);
}

// The framework's call points while a recording or the trace runs.
void set_call_points() {
  bool on = g_session || g_trace;
  fw_send_observer = on ? observer : nullptr;
  fw_send_forget = g_session ? jnl_forget_window : nullptr;
  fw_journal_note = g_session ? note : nullptr;
  fw_track_record = g_session ? track_record : nullptr;
  jnl_write_file_choice = g_session ? write_file_choice : nullptr;
  jnl_write_font_choice = g_session ? write_font_choice : nullptr;
  jnl_write_text_edit = g_session ? write_text_edit : nullptr;
  jnl_write_print_setup = g_session ? write_print_setup : nullptr;
}

}  // namespace

int16_t journal_start_recording(const char *path, int16_t timed) {
  if (g_session || fw_journal_replaying) return 0;
  g_rec_path = path;
  g_file = std::fopen(path, "wb");
  if (!g_file) {
    show_file_failure(errno);
    return 0;
  }
  g_session = true;
  fw_journal_recording = 1;
  g_rec_timed = timed;
  g_rec_base = GetCurrentTime();
  tab_create(&g_ids, 0, sizeof(HWND), 8192, 4);
  jnl_modal_level = 1;
  put(std::string("GH ") + JNL_PLATFORM_LETTER + " " + std::to_string(timed) + "\n");
  if (!g_session) return 0;  // the write failed: stopped, its message shown
  g_fm_start = g_fm_end = -1;
  g_fm_window = 0;
  g_fm_code = -1;
  g_kind_last = g_kind_before = 0;
  g_erase_start = -1;
  g_have_point = false;
  set_call_points();
  return g_session ? 1 : 0;
}

void journal_stop_recording() {
  if (!g_session) return;
  fw_journal_recording = 1;
  --jnl_modal_level;
  if (jnl_modal_level > 0) put("DF\n");
  jnl_modal_level = 0;
  close_session();
  set_call_points();
}

int16_t journal_recording() { return g_session ? 1 : 0; }

// ---- Trace ------------------------------------------------------------------------------

void journal_trace_set(int16_t on, void (*sink)(const char *line)) {
  g_trace = on;
  g_trace_sink = sink;
  set_call_points();
}

void journal_trace_message(HWND hwnd, const fm_message *msg, int16_t depth) {
  const fm_code_desc *d = fm_code_descriptor(msg->code);
  char head[120];
  std::snprintf(head, sizeof head, "%2d %-20.20s  hf=%08lx  code=%hd", depth, d ? d->name : "FM_?",
                static_cast<unsigned long>(uintptr_t(hwnd)), d ? msg->code : int16_t(99));
  std::string line = head;
  for (int16_t i = 0; d && i < d->field_count; ++i) {
    const fm_param_desc &p = d->first[i];
    const char *at = reinterpret_cast<const char *>(msg) + p.offset;
    line += i == 0 ? "\n    " : ", ";
    line += p.name;
    line += "=";
    char v[80];
    switch (p.type) {
      case FM_T_SHORT: {
        uint16_t x;
        std::memcpy(&x, at, 2);
        std::snprintf(v, sizeof v, "%u", unsigned(x));
        break;
      }
      case FM_T_ULONG: {
        uint32_t x;
        std::memcpy(&x, at, 4);
        std::snprintf(v, sizeof v, "%u", unsigned(x));
        break;
      }
      case FM_T_BOOL: {
        int16_t x;
        std::memcpy(&x, at, 2);
        std::snprintf(v, sizeof v, "%s", x ? "Vrai" : "Faux");
        break;
      }
      case FM_T_CHAR: {
        int8_t c = int8_t(*at);
        std::snprintf(v, sizeof v, "%hd (%c)", int16_t(c), (c >= 0x20 && c < 0x7F) ? c : '.');
        break;
      }
      case FM_T_RECT: {
        geo_rect r;
        std::memcpy(&r, at, sizeof r);
        std::snprintf(v, sizeof v, "gb(%d, %d) dh(%d, %d)", r.x_min, r.y_min, r.x_max, r.y_max);
        break;
      }
      case FM_T_POINT: {
        geo_point pt;
        std::memcpy(&pt, at, sizeof pt);
        std::snprintf(v, sizeof v, "xy(%d, %d)", pt.x, pt.y);
        break;
      }
      case FM_T_WINDOW:
      case FM_T_POINTER: {
        uintptr_t x;
        std::memcpy(&x, at, sizeof x);
        std::snprintf(v, sizeof v, "%08lx", static_cast<unsigned long>(x));
        break;
      }
      case FM_T_LONG: {
        int32_t x;
        std::memcpy(&x, at, 4);
        std::snprintf(v, sizeof v, "%d", x);
        break;
      }
      default: std::snprintf(v, sizeof v, "?"); break;
    }
    line += v;
  }
  env_trace_printf("%s\n", line.c_str());
  if (g_trace_sink) g_trace_sink(line.c_str());
}

int16_t jnl_track_callback(int16_t flags, void *) {
  return (flags & FW_TRACK_BUTTON) || flags == FW_TRACK_ESCAPE ? 1 : 0;
}

jnl_suspend_guard::jnl_suspend_guard() : saved(fw_journal_recording) { fw_journal_recording = 0; }
jnl_suspend_guard::~jnl_suspend_guard() { fw_journal_recording = saved; }

// ---- Hot keys -----------------------------------------------------------------------------

namespace {

// The journal file in the file dialog: Save As proposing "record" for a
// recording, Open File for a replay, both with the text files' extension
// (list 3025).
int16_t choose_journal_file(int16_t save, std::string *path) {
  mm_handle ext = fic_default_ext(JNL_FILE_KIND);
  fic_ref f = nullptr;
  int16_t chosen = 0;
  err_code code = err_protect([&] {
    chosen = save ? filedlg_save_as(&f, "", "record", ext) : filedlg_open_prefix(&f, "", 1, &ext);
  });
  fic_ext_free(ext);
  if (code) err_raise(code);
  if (!chosen) return 0;
  char buf[PATH_MAX + 1] = {};
  fic_path_copy(&f, buf, sizeof buf, 1);
  fic_free(&f);
  if (!pf_os_path(buf, path)) *path = buf;
  return 1;
}

}  // namespace

int16_t (*jnl_choose_file)(int16_t save, std::string *path) = choose_journal_file;

namespace {
bool g_paused = false;
}  // namespace

int16_t jnl_paused() { return g_paused ? 1 : 0; }

void jnl_pause_key() {
  if (g_paused) {
    g_paused = false;  // the pausing loop below ends
    return;
  }
  g_paused = true;
  const DWORD start = GetCurrentTime();
  // Every window's messages are processed (a filter on one window would
  // hold the others' paints and never see the quit message).
  MSG m{};
  while (g_paused) {
    if (!GetMessage(&m, 0, 0, 0)) {
      g_paused = false;
      PostQuitMessage(int(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  const DWORD paused = GetCurrentTime() - start;
  g_rec_base += paused;
  jnl_replay_base_shift(paused);
}

namespace {

void hotkey(int16_t sequence) {
  switch (sequence) {
    case 1:
    case 2: {
      if (g_session || fw_journal_replaying || !jnl_choose_file) return;
      std::string path;
      if (!jnl_choose_file(0, &path)) return;
      err_code code = journal_replay(path.c_str(), sequence == 2 ? 1 : 0);
      if (code) err_raise(code);
      return;
    }
    case 3:
    case 4: {
      if (fw_journal_replaying) return;
      if (g_session) {
        journal_stop_recording();
        return;
      }
      std::string path;
      if (jnl_choose_file && jnl_choose_file(1, &path))
        journal_start_recording(path.c_str(), sequence == 4 ? 1 : 0);
      return;
    }
    case 5:
      if (g_session) {
        g_rec_timed = g_rec_timed ? 0 : 1;
        if (g_rec_timed) g_rec_base = GetCurrentTime();
        put(std::string("GH ") + JNL_PLATFORM_LETTER + " " + std::to_string(g_rec_timed) + "\n");
      } else if (fw_journal_replaying) {
        jnl_replay_timing = jnl_replay_timing ? 0 : 1;
      }
      return;
    case 6:
      jnl_pause_key();
      return;
    default:
      return;
  }
}

}  // namespace

void jnl_register_hotkeys() {
  hotkey_register("journal", hotkey, "2K2W2J", {"2P", "3P", "2R", "3R", "2Y", "0 "});
}
