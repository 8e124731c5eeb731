// The journal's replay: the FM, FF statements' windows and messages, the
// replay of a journal file and the `--replay` driver.
#include "framework/journal.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/prn.h"
#include "base/tab.h"
#include "db/bd_script.h"
#include "framework/fw_item.h"
#include "framework/jnl.h"
#include "framework/fw_list.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "framework/fw_shell.h"
#include "framework/script_run.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

char jnl_letter = JNL_PLATFORM_LETTER;
int16_t jnl_timed = 0;
int16_t jnl_replay_timing = 0;
int16_t jnl_modal_level = 0;
int16_t jnl_replay_base_level = 0;
int16_t jnl_unbalanced_df = 0;
int16_t jnl_stray_box = 0;

namespace {

std::string g_path;          // the journal being replayed
DWORD g_time_base = 0;       // the platform's clock at the replay's start (ms)
std::string g_error_file;    // where a system error ended the last replay
int16_t g_error_line = 0;

// Waits until seconds have passed since the time base: in the test mode
// the test clock is moved there at once; a real run sleeps.
void wait_until(int32_t seconds) {
  if (seconds <= 0) return;
  DWORD due = g_time_base + DWORD(seconds) * 1000;
  DWORD now = GetCurrentTime();
  if (int32_t(due - now) <= 0) return;
  if (pf_test_mode()) pf_harness_advance(due - now);
  else usleep(useconds_t(due - now) * 1000);
}

// An optional sign and decimal digits; "Nombre invalide '%s'" otherwise.
int32_t parse_number(const std::string &text) {
  const char *p = text.c_str();
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  if (!*p) script_error(2, "Nombre invalide '%s'", text.c_str());
  long long v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') script_error(2, "Nombre invalide '%s'", text.c_str());
    if (v < INT32_MAX) v = v * 10 + (*p - '0');
  }
  if (v > INT32_MAX) v = INT32_MAX;
  return int32_t(neg ? -v : v);
}

// Reads one field of type into the message at offset.
void read_field(fm_message *m, const fm_param_desc &d) {
  char *at = reinterpret_cast<char *>(m) + d.offset;
  switch (d.type) {
    case FM_T_SHORT:
    case FM_T_BOOL: {
      uint16_t v = script_read_short();
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case FM_T_ULONG: {
      uint32_t v = script_read_ulong();
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case FM_T_CHAR: {
      uint8_t v = script_read_char_arg();
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case FM_T_RECT: {
      geo_rect r;
      script_read_rect(&r);
      std::memcpy(at, &r, sizeof r);
      break;
    }
    case FM_T_POINT: {
      geo_point p;
      script_read_point(&p);
      std::memcpy(at, &p, sizeof p);
      break;
    }
    case FM_T_WINDOW: {
      HWND w = script_read_window_or_none();
      std::memcpy(at, &w, sizeof w);
      break;
    }
    case FM_T_LONG: {
      int32_t v = script_read_long();
      std::memcpy(at, &v, sizeof v);
      break;
    }
    default:
      // Written "?": the field stays null (an empty text for a string).
      script_read_word();
      if (d.type == FM_T_STRING) {
        static const char empty[] = "";
        const char *p = empty;
        std::memcpy(at, &p, sizeof p);
      }
      break;
  }
}

// The selection runs of a list: "first last ," or "index ,", ended by ".".
void replay_selection(HWND hwnd, int16_t item) {
  lst_select(hwnd, item, -1, 0);
  std::vector<int32_t> run;
  for (;;) {
    const char *t = script_read_word();
    if (!*t && script_arg()->eol) break;
    if (!std::strcmp(t, ",") || !std::strcmp(t, ".")) {
      bool end = t[0] == '.';
      if (!run.empty()) {
        int32_t last = run.size() > 1 ? run[1] : run[0];
        for (int32_t i = run[0]; i <= last; ++i) lst_select(hwnd, item, i, 1);
      }
      run.clear();
      if (end) break;
      continue;
    }
    run.push_back(parse_number(t));
  }
}

// The extras of an FM record, set before the message is sent.
void replay_extras(HWND hwnd, fm_message *m) {
  switch (m->code) {
    case FM_ACTION: {
      int16_t id = m->action.action;
      int16_t kind = 0;
      dlg_get_item_kind(hwnd, id, &kind);
      switch (kind) {
        case DLG_KIND_PUSHBUTTON: dlg_enable_item(hwnd, id, 1); break;
        case DLG_KIND_EDIT:
        case DLG_KIND_MULTILINE: {
          const char *t = script_read_word();
          std::string text(t, size_t(script_arg()->length - 1));
          dlg_set_text(hwnd, id, text.c_str());
          break;
        }
        case DLG_KIND_CHECKBOX: dlg_set_check(hwnd, id, int16_t(script_read_short())); break;
        case DLG_KIND_RADIO: {
          int16_t first = id, last = id;
          dlg_radio_group(hwnd, id, &first, &last);
          dlg_check_one(hwnd, id, first, last);
          break;
        }
        case DLG_KIND_POPUP:
        case DLG_KIND_PALETTE:
        case DLG_KIND_DESSIN:
        case 9: MessageBeep(0); break;
        default: break;
      }
      break;
    }
    case FM_LISTE_SELECT: replay_selection(hwnd, m->liste_select.item); break;
    case FM_LISTE_DEPL_FIN: replay_selection(hwnd, m->liste_depl_fin.item); break;
    case FM_TAILLE:
    case FM_DEPLACER: {
      geo_rect r;
      script_read_rect(&r);
      int16_t state = int16_t(script_read_short());
      if (state == 128) ShowWindow(hwnd, SW_MAXIMIZE);
      else if (state == 256) ShowWindow(hwnd, SW_MINIMIZE);
      else fw_set_rect(hwnd, 0, 0, &r);
      break;
    }
    case FM_SURFACE: {
      geo_point p;
      script_read_point(&p);
      break;
    }
    case FM_ACTIVER: fw_activate(0, hwnd); break;
    case FM_MOUSE_MOVE: script_move_cursor(hwnd, &m->mouse_move.point); break;
    default: break;
  }
}

}  // namespace

void jnl_replay_base_shift(DWORD ms) { g_time_base += ms; }

HWND jnl_find_window(int16_t kind) {
  if (!fw_registry) return 0;
  int32_t n = 0;
  HWND *data = static_cast<HWND *>(tab_lock_data(fw_registry, &n));
  std::vector<HWND> order(data, data + n);
  mm_unlock(fw_registry, 0);
  for (HWND w : order) {
    int16_t k = 0;
    if (fw_get_kind(w, &k) == kind && fw_is_shown(w) && IsWindowVisible(w)) return w;
  }
  return 0;
}

int16_t jnl_replay_fm(script_token *) {
  int16_t code = int16_t(script_read_short());
  HWND hwnd = script_read_window();
  if (jnl_timed) {
    int32_t t = script_read_long();
    if (jnl_replay_timing) wait_until(t);
  }
  const fm_code_desc *desc = fm_code_descriptor(code);
  if (!desc) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%hd", code);
    script_error(2, "Nombre invalide '%s'", buf);
  }
  fm_message m = fm_make(code);
  for (int16_t i = 0; i < desc->field_count; ++i) read_field(&m, desc->first[i]);
  replay_extras(hwnd, &m);
  fw_send(hwnd, &m);
  // The window's pending messages.
  MSG msg;
  while (IsWindow(hwnd) && PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 1;
}

const char *jnl_replay_path() { return g_path.c_str(); }

// ---- Outcome records read back ------------------------------------------------------------

namespace {

std::string read_text() {
  const char *t = script_read_word();
  return std::string(t, size_t(script_arg()->length - 1));
}

int16_t read_file_choice(fic_ref *out) {
  if (script_expect("FI")) return 0;
  int16_t chosen = int16_t(script_read_short());
  if (chosen) {
    std::string name = read_text();
    read_text();  // the extension: not used
    std::string dir = script_base_dir();
    *out = fic_new((dir + "/" + name).c_str());
  }
  MessageBeep(0);
  return chosen ? 1 : 0;
}

void read_font_choice(int16_t *confirmed, gfx_font *font) {
  *confirmed = 0;
  if (script_expect("FN")) return;
  *confirmed = int16_t(script_read_short());
  if (*confirmed == 1) {
    std::string face = read_text();
    std::snprintf(font->face, sizeof font->face, "%s", face.c_str());
    font->size = int16_t(script_read_short());
    font->style = script_read_short();
  }
}

void read_text_edit(geo_rect *r, gfx_font *font, mm_handle *text) {
  script_peek("TX");
  script_read_rect(r);
  std::string face = read_text();
  std::snprintf(font->face, sizeof font->face, "%s", face.c_str());
  font->size = int16_t(script_read_short());
  font->style = script_read_short();
  std::string t = read_text();
  *text = mm_alloc(1, uint32_t(t.size() + 1));
  std::memcpy(mm_deref(*text, 1), t.c_str(), t.size() + 1);
}

// PR: when confirmed (flag 0), pages, copies and a new record of the named
// printer, sized by an information context as the dialog's probe sizes
// its records; the caller's record is left to the caller, as the dialog
// leaves it.
void read_print_setup(int16_t *confirmed, prn_job *job) {
  *confirmed = 0;
  if (script_expect("PR")) return;
  if (script_read_short() == 0) {
    job->first_page = int16_t(script_read_short());
    job->last_page = int16_t(script_read_short());
    job->copies = int16_t(script_read_short());
    std::string name = read_text();
    int32_t record = prn_from_name(name.c_str(), 0, 1);
    if (record) {
      if (HDC ic = prn_create_dc(record, 0)) DeleteDC(ic);
      job->printer = record;
      *confirmed = 1;
    }
  }
  MessageBeep(0);
}

}  // namespace

void jnl_replay_modal_dialog(HWND) {
  if (!script_state_exists()) return;
  ++jnl_modal_level;
  script_peek("DD");
  script_run_statements();
}

int16_t jnl_replay_mouse(HWND hwnd, geo_point *point, int16_t (*callback)(int16_t, void *),
                         void *context) {
  ++jnl_modal_level;
  script_peek("DD");
  geo_point last = *point;
  for (;;) {
    if (script_peek("DF")) {
      --jnl_modal_level;
      break;
    }
    if (script_peek("FM")) {
      script_token none;
      script_token_empty(&none);
      jnl_replay_fm(&none);
      continue;
    }
    if (!script_peek("MM")) {
      // Anything else ends the tracking's records.
      break;
    }
    std::string flags = script_read_word();
    bool same_point = !flags.empty() && flags.back() == '.';
    if (same_point) flags.pop_back();
    int16_t f = int16_t(parse_number(flags));
    if (!same_point) script_read_point(&last);
    if (jnl_timed) {
      int32_t t = script_read_long();
      if (jnl_replay_timing) wait_until(t);
    }
    script_move_cursor(hwnd, &last);
    *point = last;
    if (callback) callback(f, context);
  }
  return 1;
}

namespace {
bool g_driver = false;        // the run is the replay driver's
std::string g_driver_path;
int16_t g_driver_status = 0;

// A message box while replaying reads its answer from the journal; in the
// driver's run outside a replay it is not shown and answers its default
// button. The driver tells every box on stderr.
int16_t box_answer(const char *heading, const char *text, int16_t buttons, int16_t def) {
  int16_t answer = -1;
  if (fw_journal_replaying && script_state_exists()) {
    MessageBeep(0);
    answer = script_expect("DA") ? 2 : int16_t(script_read_short());
  } else if (g_driver) {
    jnl_stray_box = 1;
    answer = def ? def : (buttons <= 2 ? 1 : 3);
  }
  if (g_driver && answer >= 0)
    std::fprintf(stderr, "message box \"%s\" \"%s\": %hd\n", heading ? heading : "",
                 text ? text : "", answer);
  return answer;
}

void driver_idle() {
  g_driver_status = journal_replay_driver(g_driver_path.c_str());
  fw_quit(0);
}
}  // namespace

void journal_driver_install(const char *path) {
  g_driver = true;
  g_driver_path = path;
  g_driver_status = 0;
  fw_journal_box_answer = box_answer;
  fw_main_loop_idle = driver_idle;
}

int16_t journal_driver_status() {
  // A box after the replay's end counts too.
  if (g_driver_status == JNL_EXIT_OK && jnl_stray_box) return JNL_EXIT_SYSTEM;
  return g_driver_status;
}

err_code journal_replay(const char *path, int16_t timed) {
  g_path = path;
  std::string dir = ".";
  if (const char *slash = std::strrchr(path, '/')) dir.assign(path, size_t(slash - path));
  script_state_create(dir.c_str());
  fw_journal_replaying = 1;
  g_time_base = GetCurrentTime();
  jnl_replay_timing = timed;
  jnl_timed = 0;
  jnl_letter = JNL_PLATFORM_LETTER;
  jnl_replay_base_level = jnl_modal_level;
  jnl_unbalanced_df = 0;
  script_outermost_done = 0;
  int16_t (*saved_box)(const char *, const char *, int16_t, int16_t) = fw_journal_box_answer;
  fw_journal_box_answer = box_answer;
  fw_dialog_replay = jnl_replay_modal_dialog;
  fw_track_replay = jnl_replay_mouse;
  jnl_read_file_choice = read_file_choice;
  jnl_read_font_choice = read_font_choice;
  jnl_read_text_edit = read_text_edit;
  jnl_read_print_setup = read_print_setup;
  err_code code = err_protect([] {
    script_run_file(nullptr);
    bd_script_reset();  // a program left compiling, before this frame ends
  });
  fw_journal_box_answer = saved_box;
  fw_dialog_replay = nullptr;
  fw_track_replay = nullptr;
  jnl_read_file_choice = nullptr;
  jnl_read_font_choice = nullptr;
  jnl_read_text_edit = nullptr;
  jnl_read_print_setup = nullptr;
  if (code && code != SCRIPT_ERR_ABORT) {
    // Where the script was when the error ended it.
    char name[260] = "";
    int16_t cur = script_scope_current();
    if (cur > 0) script_file_name(script_scope_at(cur)->slot, name, sizeof name);
    g_error_file = name;
    g_error_line = script_current_line();
  }
  // Program loops left open by an error or by the end of the run.
  bd_script_reset();
  script_state_destroy();
  fw_journal_replaying = 0;
  return code == SCRIPT_ERR_ABORT ? 0 : code;
}

// ---- The driver -------------------------------------------------------------------------

namespace {
int16_t g_script_errors = 0;
bool g_stuck = false;  // the replay waited for input that cannot come

// In the test mode nobody can type or click: a wait for input during the
// driver's replay (a dialog the script left open, a pause) would never
// end. The quit message ends every modal loop, and the script stops at
// level 2 at its next statement (an error raised here, inside a message
// the replay sent, would meet the handler's error policy instead), so the
// run ends with status 1 and the script's line on stderr.
bool input_cannot_come() {
  if (!g_stuck) script_request_stop("Attente d'une entr\x82""e qui ne peut pas venir.");
  g_stuck = true;
  PostQuitMessage(0);
  return true;
}

void driver_error(int16_t, const char *message, const char *file, int16_t line) {
  ++g_script_errors;
  std::fprintf(stderr, "%s:%hd: %s\n", file, line, message);
}
}  // namespace

const char *journal_replay_option() {
  int argc = pf_argc();
  char **argv = pf_argv();
  for (int i = 1; argv && i < argc; ++i)
    if (!std::strncmp(argv[i], "--replay=", 9)) return argv[i] + 9;
  return nullptr;
}

int16_t journal_replay_driver(const char *path) {
  if (FILE *f = std::fopen(path, "rb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "%s: cannot be opened\n", path);
    return JNL_EXIT_NO_FILE;
  }
  if (FILE *r = std::fopen("ziz_uva.txt", "wb")) {
    std::fclose(r);
  } else {
    std::fprintf(stderr, "ziz_uva.txt: cannot be opened\n");
    return JNL_EXIT_NO_FILE;
  }
  g_script_errors = 0;
  g_stuck = false;
  jnl_stray_box = 0;
  script_error_hook = driver_error;
  if (pf_test_mode()) pf_harness_on_idle(input_cannot_come);
  int16_t start_level = jnl_modal_level;
  err_code code = journal_replay(path, 0);
  if (pf_test_mode()) pf_harness_on_idle(nullptr);
  script_error_hook = nullptr;
  if (code) {
    std::fprintf(stderr, "%s:%hd: error 0x%04X\n", g_error_file.c_str(), g_error_line,
                 unsigned(uint16_t(code)));
    return JNL_EXIT_SYSTEM;
  }
  if (jnl_stray_box) return JNL_EXIT_SYSTEM;
  if (g_stuck || g_script_errors || jnl_unbalanced_df || jnl_modal_level != start_level ||
      !script_outermost_done)
    return JNL_EXIT_SCRIPT;
  return JNL_EXIT_OK;
}
