// Report headers and footers: the function names, the conversions between
// the edited and the coded form, and the editor (dialog 3000).
#include "transfer/rpt_header.h"

#include <algorithm>
#include <cstring>

#include "base/env.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"

using namespace schema_col;

namespace {

// Converts header and footer text between the form the user edits and the coded form, and runs the
// modal dialog that edits it. Both directions rest on one table of names whose positions match
// RPT_FUNCTION_LETTERS, so a name's index is also its letter's index. The dialog works on the
// edited form only; on OK it trial-codes the text to shorten it to the coded limit. The request
// record on the opener's stack carries text in and the result out.
constexpr int16_t ITEM_OK = 1, ITEM_CANCEL = 2, ITEM_APPEND = 3, ITEM_EDIT = 5, ITEM_LIST = 6, ITEM_WHICH = 8;

std::string list_text(uint16_t list, uint16_t i) {
  char buf[VAL_TEXT_SIZE] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

std::vector<std::string> model_names() {
  return rpt_function_names(RPT_LIST_FUNCTIONS, schema_relation_by_name("repres_zelmor"));
}

std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

std::vector<std::string> rpt_function_names(uint16_t list, uint32_t comp) {
  // With comp 0 the concept name is empty and an entry with "|" gives its second alternative.
  const bool model = comp && std::strcmp(sc_str(comp, COMP::nom), "repres_zelmor") == 0;
  const std::string concept_name = comp ? list_text(sc16(comp, COMP::no_ressource), 0) : "";
  std::vector<std::string> names;
  // The "- 1" leaves out the string's terminating null, so there is exactly one name per letter,
  // even where an entry is empty.
  for (uint16_t i = 0; i < sizeof RPT_FUNCTION_LETTERS - 1; ++i) {
    std::string entry = list_text(list, i);
    size_t bar = entry.find('|');
    if (bar != std::string::npos) entry = model ? entry.substr(0, bar) : entry.substr(bar + 1);
    char out[TXT_INSERT_SIZE] = {};
    txt_format(out, sizeof out, entry.c_str(), concept_name.c_str());
    names.emplace_back(out);
  }
  return names;
}

// Scans left to right, replacing the nearest name each time. If entry 0 is "<Center>", the text
// <Center>Page "1" becomes c"Page ""1""".
std::string rpt_header_to_code_text(const std::string &edited) {
  const std::vector<std::string> names = model_names();
  std::string out;
  size_t at = 0;
  while (at < edited.size()) {
    size_t best = std::string::npos;
    int found = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      // An empty name would match at the current place with length 0, so the scan would never move
      // on.
      if (names[i].empty()) continue;
      size_t pos = edited.find(names[i], at);
      // npos is the largest size_t, so a name that is not found never wins; the strict comparison
      // keeps the earlier entry on a tie.
      if (pos < best) {
        best = pos;
        found = int(i);
      }
    }
    if (found < 0) {
      out += quoted(edited.substr(at));
      break;
    }
    if (best > at) out += quoted(edited.substr(at, best - at));
    out += RPT_FUNCTION_LETTERS[found];
    at = best + names[size_t(found)].size();
  }
  return out;
}

std::string rpt_code_to_header_text(const std::string &coded) {
  const std::vector<std::string> names = model_names();
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '"') {
      for (++i; i < coded.size(); ++i) {
        if (coded[i] == '"') {
          if (i + 1 < coded.size() && coded[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
          }
          break;
        }
        out += coded[i];
      }
      continue;
    }
    // strchr also finds the terminating null when the coded character is null; the *letter test
    // keeps that from indexing past the names.
    const char *letter = std::strchr(RPT_FUNCTION_LETTERS, coded[i]);
    if (letter && *letter) out += names[size_t(letter - RPT_FUNCTION_LETTERS)];
  }
  return out;
}

// Tries ever shorter starts from the full length down. The coded size does not shrink steadily: a
// whole 8-character name costs 1, but cut to 7 characters it costs 9 as quoted text, so a binary
// search could miss the longest fit. 300 plain characters without names or quotes end at 239,
// since the two quotes bring that to 241.
std::string rpt_header_fit(const std::string &edited) {
  for (size_t n = edited.size();; --n) {
    std::string start = edited.substr(0, n);
    if (rpt_header_to_code_text(start).size() <= RPT_HEADER_MAX || n == 0) return start;
  }
}

mm_handle rpt_text_new(const std::string &s) {
  mm_handle h = 0;
  str_to_chaine(&h, s.c_str());
  return h;
}

// Reading stops at the block's size even if no null ends the text; handle 0 reads as empty.
std::string rpt_text_get(mm_handle h) {
  if (!h) return "";
  const char *p = static_cast<const char *>(mm_deref(h, 0));
  return std::string(p, strnlen(p, mm_size(h)));
}

mm_handle rpt_header_to_code(mm_handle edited) { return rpt_text_new(rpt_header_to_code_text(rpt_text_get(edited))); }
mm_handle rpt_code_to_header(mm_handle coded) { return rpt_text_new(rpt_code_to_header_text(rpt_text_get(coded))); }

// ---- The editor ---------------------------------------------------------------------------------

namespace {

// Shared between rpt_header_editor and its handler; confirmed stays false unless OK is chosen.
struct editor_request {
  std::string text;
  uint16_t names_list;
  int16_t which;
  bool confirmed;
};

// The dialog's user data holds a pointer to the request, not a copy, so changes made through it
// reach the opener.
editor_request *request_of(HWND dialog) {
  editor_request *r = nullptr;
  fw_get_user_data(dialog, 0, sizeof r, &r);
  return r;
}

std::string edit_text(HWND dialog) {
  HWND edit = GetDlgItem(dialog, ITEM_EDIT);
  int n = GetWindowTextLength(edit);
  std::string s(size_t(n) + 1, '\0');
  GetWindowText(edit, s.data(), n + 1);
  // Drops the terminating null and anything past the text actually copied.
  s.resize(strnlen(s.c_str(), size_t(n)));
  return s;
}

// Serves both the append button and the list's exec message. The list position is used directly as
// an index into the names, so the list must keep their order.
void append_selected(HWND dialog) {
  HWND list = GetDlgItem(dialog, ITEM_LIST);
  LRESULT i = SendMessage(list, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL gives a negative value when nothing is selected.
  if (i < 0) return;
  const std::vector<std::string> names = model_names();
  if (size_t(i) >= names.size()) return;
  std::string text = edit_text(dialog) + names[size_t(i)];
  if (text.size() > RPT_HEADER_MAX) text.resize(RPT_HEADER_MAX);
  dlg_set_text(dialog, ITEM_EDIT, text.c_str());
  dlg_focus_item(dialog, ITEM_EDIT);
  // Equal start and end put the caret after the appended name, with nothing selected.
  dlg_select_text(dialog, ITEM_EDIT, MAKELONG(int16_t(text.size()), int16_t(text.size())));
}

}  // namespace

int16_t rpt_header_editor_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *r = static_cast<editor_request *>(msg->creer.params);
      fw_set_user_data(dialog, 0, sizeof r, &r);
      HWND list = GetDlgItem(dialog, ITEM_LIST);
      for (const std::string &name : model_names()) SendMessage(list, LB_ADDSTRING, 0, LPARAM(name.c_str()));
      dlg_set_text(dialog, ITEM_WHICH, list_text(r->names_list, uint16_t(r->which)).c_str());
      dlg_set_text(dialog, ITEM_EDIT, r->text.c_str());
      dlg_focus_item(dialog, ITEM_EDIT);
      dlg_select_text(dialog, ITEM_EDIT, MAKELONG(0, 0x7FFF));
      // Nothing is selected in the list yet; FM_LISTE_SELECT enables the button once an entry is.
      dlg_enable_item(dialog, ITEM_APPEND, 0);
      return 1;
    }
    case FM_LISTE_SELECT:
      if (msg->liste_select.item != ITEM_LIST) return 0;
      dlg_enable_item(dialog, ITEM_APPEND, SendMessage(GetDlgItem(dialog, ITEM_LIST), LB_GETCURSEL, 0, 0) >= 0);
      return 1;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item != ITEM_LIST) return 0;
      append_selected(dialog);
      return 1;
    case FM_ACTION:
      switch (msg->action.action) {
        case ITEM_APPEND:
          append_selected(dialog);
          return 1;
        case ITEM_OK: {
          editor_request *r = request_of(dialog);
          std::string text = edit_text(dialog);
          // This first cut counts edited characters; rpt_header_fit then applies the limit to the
          // coded form, so 241 plain characters are shortened again to 239.
          if (text.size() > RPT_HEADER_MAX) text.resize(RPT_HEADER_MAX);
          r->text = rpt_header_fit(text);
          r->confirmed = true;
          fw_close_window(dialog);
          return 1;
        }
        case ITEM_CANCEL:
          // Closes without touching the request, so the opener sees it as unconfirmed and returns
          // 0.
          fw_close_window(dialog);
          return 1;
        default:
          return 0;
      }
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    default:
      return 0;
  }
}

mm_handle rpt_header_editor(HWND parent, mm_handle edited, uint16_t names_list, int16_t which) {
  editor_request r{rpt_text_get(edited), names_list, which, false};
  HWND dlg = 0;
  // The size passed reserves room for the request pointer that FM_CREER stores. The dialog must be
  // modal: r is a local that the handler uses until the window closes, and the result is read
  // right after.
  fw_open_dialog(&dlg, parent, RPT_HEADER_DIALOG, FW_MODE_MODAL, rpt_header_editor_handler, int16_t(sizeof(void *)),
                 intptr_t(&r));
  return r.confirmed ? rpt_text_new(r.text) : 0;
}
