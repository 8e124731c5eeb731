// The file dialog: the run (journal replay, the state, the modal dialog,
// the new file object, the journal's outcome), the handler of DIALOG 80
// and 81, and the dialog's work on the File field's text: splitting it,
// moving between drives and directories, checking names, probing files.
#include "framework/fw_filedlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "framework/fw_item.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/jnl.h"
#include "framework/wndproc.h"
#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

// ============================================================================
// Ids and small helpers
// ============================================================================

constexpr int16_t ID_OK = 1;
constexpr int16_t ID_CANCEL = 2;
constexpr int16_t ID_FILE = 3;        // the File field
constexpr int16_t ID_DIRECTORY = 4;   // the current directory shown
constexpr int16_t ID_DIRECTORIES = 5; // directories and drives
constexpr int16_t ID_FILES = 6;       // files matching the filter
constexpr uint16_t STRING_BAD_NAME = 80;  // "%s is not a valid filename."
constexpr uint16_t STRING_REPLACE = 82;   // "Replace existing %s?"

// The field's length: the framework's limit of single-line edits.
constexpr int16_t FIELD_SIZE = 242;

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool has_wildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// Copies text into a field of size bytes, cut.
void copy_cut(char *dst, size_t size, const std::string &text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
}

using state_lock = fw_block_lock<filedlg_state>;

mm_handle state_of(HWND dlg) {
  mm_handle h = 0;
  fw_get_user_data(dlg, 0, sizeof h, &h);
  return h;
}

// The run time's current directory, "" when it has no code page 1252 name.
std::string current_directory() {
  std::vector<char> buf(PATH_MAX + 1);
  return _getcwd(buf.data(), int(buf.size())) ? std::string(buf.data()) : std::string();
}

// A STRING resource with "%s" replaced by arg.
std::string message_text(uint16_t id, const std::string &arg) {
  char tmpl[256] = {};
  env_load_string(tmpl, sizeof tmpl, id);
  std::string text = tmpl;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

// ============================================================================
// Lists
// ============================================================================

void list_add(HWND list, const char *text) { SendMessage(list, LB_ADDSTRING, 0, LPARAM(text)); }

std::string list_selected_text(HWND list) {
  LRESULT i = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (i == LB_ERR) return std::string();
  LRESULT n = SendMessage(list, LB_GETTEXTLEN, WPARAM(i), 0);
  if (n == LB_ERR) return std::string();
  std::string text(size_t(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, WPARAM(i), LPARAM(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

void list_redraw(HWND list, bool on) {
  SendMessage(list, WM_SETREDRAW, on ? 1 : 0, 0);
  if (on) InvalidateRect(list, nullptr, TRUE);
}

// Adds the entries a search finds whose directory bit is want_dir; "."
// is left out.
void list_entries(HWND list, const char *pattern, unsigned attrib, bool want_dir,
                  unsigned *result) {
  find_t f{};
  *result = _dos_findfirst(pattern, attrib, &f);
  if (*result) return;
  do {
    bool dir = f.attrib & _A_SUBDIR;
    if (dir == want_dir && std::strcmp(f.name, ".") != 0) list_add(list, f.name);
  } while (_dos_findnext(&f) == 0);
}

// A drive entry of the directory list: "[-C-]".
bool is_drive_entry(const std::string &e) {
  return e.size() == 5 && e[0] == '[' && e[1] == '-' && e[3] == '-' && e[4] == ']';
}

// Fills the directory list with the drives that can be made current and
// the sub-directories of the current directory, and the file list with
// the regular files matching the filter.
void filedlg_fill_lists(HWND dlg, const char *filter) {
  HWND dirs = dlg_item(dlg, ID_DIRECTORIES), files = dlg_item(dlg, ID_FILES);
  list_redraw(dirs, false);
  SendMessage(dirs, LB_RESETCONTENT, 0, 0);
  int saved = _getdrive();
  for (int d = 1; d <= 26; ++d) {
    if (_chdrive(d) != 0 || _getdrive() != d) continue;
    char entry[6] = {'[', '-', char('A' + d - 1), '-', ']', 0};
    list_add(dirs, entry);
  }
  _chdrive(saved);
  unsigned r = 0;
  list_entries(dirs, "*.*", _A_SUBDIR, true, &r);
  if (r == 3 && (_getdrive() == 1 || _getdrive() == 2) && _chdrive(3) == 0)
    list_entries(dirs, "*.*", _A_SUBDIR, true, &r);
  list_redraw(dirs, true);
  list_redraw(files, false);
  SendMessage(files, LB_RESETCONTENT, 0, 0);
  list_entries(files, filter, _A_NORMAL, false, &r);
  list_redraw(files, true);
}

// Shows the current directory in item 4; one too wide for it shows its
// end, its start replaced by "...".
void show_directory(HWND dlg) {
  std::string dir = current_directory();
  HWND st = dlg_item(dlg, ID_DIRECTORY);
  RECT rc{0, 0, 0, 0};
  GetClientRect(st, &rc);
  HDC dc = GetDC(st);
  HFONT font = HFONT(SendMessage(st, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  auto width = [&](const std::string &s) {
    SIZE ext{0, 0};
    GetTextExtentPoint(dc, s.c_str(), int(s.size()), &ext);
    return int(ext.cx);
  };
  std::string shown = dir;
  for (size_t cut = 1; width(shown) > rc.right && cut < dir.size(); ++cut)
    shown = "..." + dir.substr(cut);
  if (old) SelectObject(dc, old);
  ReleaseDC(st, dc);
  dlg_set_text(dlg, ID_DIRECTORY, shown.c_str());
}

// The lists, the directory shown and the File field (the filter) again.
void refresh(HWND dlg) {
  std::string filter;
  {
    state_lock s(state_of(dlg));
    filter = s->filter;
  }
  filedlg_fill_lists(dlg, filter.c_str());
  show_directory(dlg);
  dlg_set_text(dlg, ID_FILE, filter.c_str());
}

// ============================================================================
// The File field's text
// ============================================================================

struct split_path {
  int drive = 0;          // 1 = A: ... 26 = Z:, 0 none
  std::string directory;  // up to the last separator ("/" for a single leading one)
  std::string name;       // what follows
};

// Leading blanks are skipped; a letter and ':' is the drive; of the rest,
// the part up to the last separator is the directory and what follows the
// name.
split_path filedlg_split_path(const char *text) {
  split_path p;
  const char *t = text;
  while (*t == ' ') ++t;
  if (((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) && t[1] == ':') {
    p.drive = (t[0] & ~0x20) - 'A' + 1;
    t += 2;
  }
  std::string rest = t;
  size_t last = rest.size();
  while (last > 0 && !is_sep(rest[last - 1])) --last;
  if (last > 0) {
    p.directory = rest.substr(0, last - 1);
    if (p.directory.empty()) p.directory = "/";  // a single leading separator: the root
  }
  p.name = rest.substr(last);
  return p;
}

// True when the drive cannot be made current or its directory read.
bool filedlg_drive_unusable(int drive) {
  if (_chdrive(drive) != 0 || _getdrive() != drive) return true;
  find_t f{};
  unsigned r = _dos_findfirst("*.*", _A_SUBDIR | _A_HIDDEN, &f);
  _dos_findclose(&f);
  return r == 3 || current_directory().empty();
}

// Applies the text: the drive and the directory become current; a name
// that names a directory is entered and comes back empty. Returns 'V' for
// a drive that cannot be used, 'P' for a directory or name that is not
// usable, else 0 with the name (empty, a pattern or a file name) in *name.
char filedlg_apply_text(const char *text, std::string *name) {
  split_path p = filedlg_split_path(text);
  if (p.drive && filedlg_drive_unusable(p.drive)) return 'V';
  if (!p.directory.empty() && _chdir(p.directory.c_str()) != 0) return 'P';
  *name = p.name;
  if (p.name.empty() || has_wildcard(p.name)) return 0;
  if (_chdir(p.name.c_str()) == 0) {
    name->clear();
    return 0;
  }
  return filedlg_valid_name(p.name.c_str()) ? 0 : 'P';
}

// The entry the path names, when there is one: whether it is a regular
// file (what the dialog may open) and whether it exists at all.
void probe_kind(const std::string &path, bool *regular, bool *exists) {
  find_t f{};
  *regular = _dos_findfirst(path.c_str(), _A_HIDDEN, &f) == 0;
  _dos_findclose(&f);
  bool dir = _dos_findfirst(path.c_str(), _A_SUBDIR | _A_HIDDEN, &f) == 0;
  _dos_findclose(&f);
  OFSTRUCT of{};
  *exists = *regular || dir || OpenFile(path.c_str(), &of, OF_EXIST) == 1;
}

// Open File: 1 when the file opens for reading. Save As: 2 when it opens
// for reading and writing (it exists), 1 when it is not found. 0 after
// any other failure, whose file message (if any) has been shown.
int16_t filedlg_probe_file(const std::string &path, int16_t mode) {
  fic_ref f = fic_new(path.c_str());
  err_code code = err_protect([&] {
    fic_open(&f, mode == 0 ? FIC_READ : FIC_UPDATE);
    fic_close(&f);
  });
  if (fic_obj(&f)->stream) err_protect([&] { fic_close(&f); });
  fic_free(&f);
  if (code == 0) return mode == 0 ? 1 : 2;
  if (mode == 1 && code == FIC_ERR_NOT_FOUND) return 1;
  if (code >= FIC_ERR_FAILED && code <= FIC_ERR_DISK_FULL) fic_show_error();
  return 0;
}

// "%s is not a valid filename." with the text as typed: no heading, the
// stop icon, OK.
void filedlg_message(const char *typed) {
  fw_message_box(nullptr, message_text(STRING_BAD_NAME, typed).c_str(), 1, 1, 0);
}

// OK: the File field's text is applied; a file that can be taken closes
// the dialog with it.
void ok(HWND dlg) {
  char typed[FIELD_SIZE] = {};
  dlg_get_text(dlg, ID_FILE, typed, sizeof typed);
  std::string name;
  char code = filedlg_apply_text(typed, &name);
  if (code == 'V') return;
  if (code == 'P') {
    filedlg_message(typed);
    return;
  }
  mm_handle h = state_of(dlg);
  if (name.empty()) {
    refresh(dlg);
    return;
  }
  if (has_wildcard(name)) {
    {
      state_lock s(h);
      copy_cut(s->filter, sizeof s->filter, name);
    }
    refresh(dlg);
    return;
  }
  int16_t mode = 0;
  {
    state_lock s(h);
    mode = s->mode;
    // The default extension goes only to a name without '.'; a final '.'
    // means no extension and is dropped.
    if (name.find('.') == std::string::npos && !has_wildcard(s->default_ext))
      name += s->default_ext;
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  std::string dir = current_directory();
  if (name.empty() || !filedlg_valid_name(name.c_str()) || dir.empty()) {
    filedlg_message(typed);
    return;
  }
  std::string path = dir + (is_sep(dir.back()) ? "" : "/") + name;
  // Only regular files are opened: a FIFO would block the program, a
  // device or a directory is no file to read or replace.
  bool regular = false, exists = false;
  probe_kind(path, &regular, &exists);
  if (exists && !regular) {
    filedlg_message(typed);
    return;
  }
  int16_t probe = filedlg_probe_file(path, mode);
  bool take = probe == 1;
  if (probe == 2)
    take = fw_message_box(nullptr, message_text(STRING_REPLACE, name).c_str(), 2, 3, 3) == 3;
  if (!take) {
    refresh(dlg);
    return;
  }
  {
    state_lock s(h);
    s->result = 1;
    copy_cut(s->chosen, sizeof s->chosen, name);
    copy_cut(s->directory, sizeof s->directory, dir);
  }
  fw_close_window(dlg);
}

void cancel(HWND dlg) {
  {
    state_lock s(state_of(dlg));
    s->result = 2;
  }
  fw_close_window(dlg);
}

// A selection in a list goes into the File field: a drive as "C:" and the
// filter, a directory as its name, "/" and the filter, a file as its name
// ('.' appended to a name without one, so that no extension is added).
void select(HWND dlg, int16_t item) {
  if (item != ID_DIRECTORIES && item != ID_FILES) return;
  std::string entry = list_selected_text(dlg_item(dlg, item));
  if (entry.empty()) return;
  std::string filter;
  {
    state_lock s(state_of(dlg));
    filter = s->filter;
  }
  std::string text;
  if (item == ID_DIRECTORIES)
    text = is_drive_entry(entry) ? std::string(1, entry[2]) + ":" + filter : entry + "/" + filter;
  else
    text = entry.find('.') == std::string::npos ? entry + "." : entry;
  dlg_set_text(dlg, ID_FILE, text.c_str());
}

// FM_CREER: the title, the File field, the lists and the directory. A
// current directory that code page 1252 cannot name is left for the home
// directory, else the root.
void create(HWND dlg, mm_handle h) {
  fw_set_user_data(dlg, 0, sizeof h, &h);
  if (current_directory().empty()) {
    std::string home;
    const char *env = std::getenv("HOME");
    if (!env || !pf_path_from_os(env, &home) || _chdir(home.c_str()) != 0 ||
        current_directory().empty())
      _chdir("/");
  }
  std::string field, filter;
  {
    state_lock s(h);
    if (s->title[0]) fw_set_window_text(dlg, s->title);
    filter = s->filter;
    field = s->filter;
    if (s->mode == 1 && s->default_name[0]) {
      std::string name = s->default_name;
      std::string dot = filter.substr(std::min(filter.find('.'), filter.size()));
      if (name.find('.') == std::string::npos && !has_wildcard(dot)) name += dot;
      copy_cut(s->default_name, sizeof s->default_name, name);
      field = s->default_name;
    }
  }
  filedlg_fill_lists(dlg, filter.c_str());
  show_directory(dlg);
  // The dialog manager gives the File field the focus with its text
  // selected.
  dlg_set_text(dlg, ID_FILE, field.c_str());
}

// The common run of both dialogs.
int16_t filedlg_run(fic_ref *out, int16_t mode, const char *title, const char *default_name,
                    const char *pattern) {
  if (fw_journal_replaying) {
    fic_ref f = nullptr;
    int16_t chosen = jnl_read_file_choice ? jnl_read_file_choice(&f) : 0;
    if (chosen && f) *out = f;
    return chosen && f ? 1 : 0;
  }
  mm_handle h = mm_alloc(1, sizeof(filedlg_state));
  {
    state_lock s(h);
    std::memset(s.get(), 0, sizeof(filedlg_state));
    copy_cut(s->title, sizeof s->title, title ? title : "");
    copy_cut(s->default_name, sizeof s->default_name, default_name ? default_name : "");
    copy_cut(s->filter, sizeof s->filter, std::string("*.") + pattern);
    copy_cut(s->default_ext, sizeof s->default_ext, std::string(".") + pattern);
    s->mode = mode;
  }
  // The dialog's own messages are not recorded: its outcome is.
  int16_t recording = fw_journal_recording;
  fw_journal_recording = 0;
  err_code code = err_protect([&] {
    HWND dlg = 0;
    fw_open_dialog(&dlg, 0, mode ? FILEDLG_SAVE_DIALOG : FILEDLG_OPEN_DIALOG, FW_MODE_MODAL,
                   filedlg_proc, int16_t(sizeof(mm_handle)), intptr_t(h));
  });
  fw_journal_recording = recording;
  if (code) {
    mm_free(h, 1);
    err_raise(code);
  }
  std::string name, path;
  {
    state_lock s(h);
    if (s->result == 1) {
      name = s->chosen;
      std::string dir = s->directory;
      path = dir + (!dir.empty() && is_sep(dir.back()) ? "" : "/") + name;
    }
  }
  mm_free(h, 0);
  int16_t chosen = name.empty() ? 0 : 1;
  if (chosen) *out = fic_new(path.c_str());
  if (fw_journal_recording && jnl_write_file_choice)
    jnl_write_file_choice(chosen, chosen ? name.c_str() : nullptr, chosen ? pattern : nullptr);
  return chosen;
}

// The text of an extension handle, up to three characters.
std::string ext_text(mm_handle ext) {
  if (!ext) return std::string();
  const char *p = static_cast<const char *>(*mm_lock(ext, 0));
  std::string t(p, strnlen(p, std::min<uint32_t>(3, mm_size(ext))));
  mm_unlock(ext, 0);
  return t;
}

}  // namespace

// ============================================================================
// Interface
// ============================================================================

void filedlg_pattern(char *out, int16_t n, const char *const *exts) {
  std::string pattern = n > 0 ? std::string(exts[0]).substr(0, 3) : "*";
  for (int16_t k = 1; k < n && pattern.back() != '*'; ++k) {
    std::string e = std::string(exts[k]).substr(0, 3);
    size_t i = 0;
    while (i < pattern.size() && i < e.size() && pattern[i] == e[i]) ++i;
    if (i < pattern.size() || i < e.size()) pattern = pattern.substr(0, i) + "*";
  }
  copy_cut(out, 5, pattern);
}

int16_t filedlg_open_prefix(fic_ref *out, const char *title, int16_t n, const mm_handle *exts) {
  std::vector<std::string> texts;
  for (int16_t k = 0; k < n; ++k) texts.push_back(ext_text(exts[k]));
  std::vector<const char *> ptrs;
  for (const std::string &t : texts) ptrs.push_back(t.c_str());
  char pattern[5] = {};
  filedlg_pattern(pattern, n, ptrs.data());
  return filedlg_run(out, 0, title, nullptr, pattern);
}

int16_t filedlg_save_as(fic_ref *out, const char *title, const char *default_name,
                        mm_handle ext) {
  std::string text = ext_text(ext);
  const char *one = text.c_str();
  char pattern[5] = {};
  filedlg_pattern(pattern, ext ? 1 : 0, &one);
  return filedlg_run(out, 1, title, default_name, pattern);
}

int16_t filedlg_valid_name(const char *text) {
  if (!text || !*text) return 0;
  if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) return 0;
  for (const char *p = text; *p; ++p) {
    uint8_t c = uint8_t(*p);
    if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
      return 0;
    if (is_sep(char(c))) return 0;
  }
  return pf::cp_to_utf8(pf::codepage::cp1252, text).size() <= 255 ? 1 : 0;
}

int16_t filedlg_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      create(dlg, mm_handle(reinterpret_cast<uintptr_t>(msg->creer.params)));
      return 1;
    case FM_ACTION:
      if (msg->action.action == ID_OK) {
        ok(dlg);
        return 1;
      }
      if (msg->action.action == ID_CANCEL) {
        cancel(dlg);
        return 1;
      }
      return 0;
    case FM_FERMER:
      cancel(dlg);
      return 1;
    case FM_LISTE_SELECT:
      select(dlg, msg->liste_select.item);
      return 1;
    case FM_LISTE_EXEC: {
      fm_message m = fm_make(FM_ACTION);
      m.action.action = ID_OK;
      fw_send(dlg, &m);
      return 1;
    }
    default:
      return 0;
  }
}
