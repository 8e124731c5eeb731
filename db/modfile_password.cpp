// Model passwords: the prompt (dialog 9003), which checks a typed password
// against a stored one or sets a new one, and the passwords dialog (9008),
// through which the user changes both passwords and the first-save flag.
//
// Passwords are kept scrambled (base/scramble.h), which keeps a casual
// reader out and encrypts nothing: the file format and the comparison need
// the reversible form. A scrambled text may hold NUL bytes, so it is
// always handled with its length. What is typed goes to an edit field
// with ES_PASSWORD (copy and cut refused) placed outside the dialog; the
// dialog shows a star per character.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/scramble.h"
#include "db/modfile.h"
#include "framework/fw_item.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"

int16_t (*modfile_password_prompt_proc)(HWND, bd_value *, const uint8_t *, uint16_t, int16_t) =
    modfile_password_prompt;

namespace {

constexpr int16_t ITEM_PROMPT = 5, ITEM_EDIT = 6, ITEM_STARS = 7;
constexpr uint16_t TYPED_MAX = 240;

struct prompt_state {
  int16_t step = 0;          // 0 old, 1 new, 2 confirm, 3 error shown, 4 verify
  std::string first;         // the new password as typed in step 1
  bd_value *value = nullptr; // set mode: the caller's value
  std::string stored;        // verify mode: the stored scrambled bytes
  int16_t accepted = 0;
  int16_t prompt = 0;        // index of list 9003
};

std::string prompt_text(int16_t i) {
  char buf[256] = {};
  env_table_string(buf, sizeof buf, MODFILE_LIST_PROMPTS, uint16_t(i));
  return buf;
}

prompt_state *state_of(HWND dlg) {
  prompt_state *s = nullptr;
  fw_get_user_data(dlg, 0, sizeof s, &s);
  return s;
}

std::string scrambled(const std::string &typed) {
  std::string s = typed;
  s.push_back(0);
  txt_scramble(s.data());
  s.pop_back();
  return s;
}

// The stored bytes of a CODE value (its handle holds the text and a NUL).
std::string value_bytes(const bd_value *v) {
  if (!v || v->null1 || !v->h1()) return std::string();
  mm_handle h = v->h1();
  uint32_t n = mm_size(h);
  const char *p = static_cast<const char *>(mm_deref(h, 0));
  return std::string(p, n ? n - 1 : 0);
}

void show_prompt(HWND dlg, prompt_state *s, int16_t i) {
  s->prompt = i;
  dlg_set_text(dlg, ITEM_PROMPT, prompt_text(i).c_str());
}

void error_path(HWND dlg, prompt_state *s, int16_t text) {
  show_prompt(dlg, s, text);
  s->step = 3;
  dlg_show_item(dlg, 1, 0);
  env_beep();
}

void ok_pressed(HWND dlg, prompt_state *s) {
  char buf[TYPED_MAX + 1] = {};
  dlg_get_text(dlg, ITEM_EDIT, buf, sizeof buf);
  const std::string typed = buf;
  std::memset(buf, 0, sizeof buf);
  dlg_set_text(dlg, ITEM_EDIT, "");
  switch (s->step) {
    case 0: {
      std::string old = value_bytes(s->value);
      std::string t = scrambled(typed);
      if (!s->value || s->value->null1 || mm_size(s->value->h1()) != t.size() + 1 || old != t) {
        error_path(dlg, s, 4);
        return;
      }
      show_prompt(dlg, s, 0);
      dlg_set_text(dlg, ITEM_STARS, "");
      s->step = 1;
      return;
    }
    case 1:
      s->first = typed;
      dlg_set_text(dlg, ITEM_STARS, std::string(typed.size(), ' ').c_str());
      show_prompt(dlg, s, 1);
      s->step = 2;
      return;
    case 2: {
      if (typed != s->first) {
        error_path(dlg, s, 2);
        return;
      }
      std::string t = scrambled(typed);
      if (t.empty()) {
        s->value->null1 = 1;
        s->value->set_h1(0);
      } else {
        mm_handle h = mm_alloc(1, uint32_t(t.size() + 1));
        uint8_t *p = static_cast<uint8_t *>(mm_deref(h, 1));
        std::memcpy(p, t.data(), t.size());
        p[t.size()] = 0;
        s->value->null1 = 0;
        s->value->set_h1(h);
      }
      s->accepted = 1;
      fw_close_window(dlg);
      return;
    }
    case 3:
      fw_close_window(dlg);
      return;
    case 4: {
      std::string t = scrambled(typed);
      if (t.size() == s->stored.size() && t == s->stored) {
        s->accepted = 1;
        fw_close_window(dlg);
        return;
      }
      error_path(dlg, s, 4);
      return;
    }
    default:
      return;
  }
}

int16_t prompt_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      prompt_state *s = static_cast<prompt_state *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      show_prompt(dlg, s, s->prompt);
      dlg_focus_item(dlg, ITEM_EDIT);
      return 1;
    }
    case FM_ACTION: {
      prompt_state *s = state_of(dlg);
      switch (msg->action.action) {
        case ITEM_EDIT:
          if (s->step == 3) {
            env_beep();
          } else {
            char buf[TYPED_MAX + 1] = {};
            dlg_get_text(dlg, ITEM_EDIT, buf, sizeof buf);
            dlg_set_text(dlg, ITEM_STARS, std::string(std::strlen(buf), '*').c_str());
            std::memset(buf, 0, sizeof buf);
          }
          return 1;
        case 1:
          ok_pressed(dlg, s);
          // The edit is out of sight: the keystrokes must keep going to it
          // after a click on OK.
          if (s->step != 3 && !s->accepted) dlg_focus_item(dlg, ITEM_EDIT);
          return 1;
        case 2:
          fw_close_window(dlg);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

// ---- The passwords dialog ---------------------------------------------------------------

constexpr int16_t ITEM_MODIFY_OPEN = 4, ITEM_MODIFY_SAVE = 5, ITEM_FIRST_SAVE = 6;

struct passwords_state {
  bd_value occ;
  uint32_t attr_open = 0, attr_save = 0, attr_first = 0;
  bd_value open, save, first;
  bool open_changed = false, save_changed = false;
};

passwords_state *pw_state_of(HWND dlg) {
  passwords_state *s = nullptr;
  fw_get_user_data(dlg, 0, sizeof s, &s);
  return s;
}

// Runs the prompt in set mode on a copy of a password value; when it sets
// a new one, the old data's reference goes and the copy takes its place.
void modify(HWND dlg, bd_value *current, bool *changed) {
  bd_value copy = *current;
  if (!modfile_password_prompt_proc(dlg, &copy, nullptr, 0, MODFILE_PROMPT_SAVE)) return;
  if (copy.null1 != current->null1 || copy.h1() != current->h1()) bd_value_data_release(current);
  *current = copy;
  *changed = true;
}

void write_value(passwords_state *s, uint32_t attr, bd_value *v) {
  bd_tx_begin();
  bd_call_modifier(&s->occ, attr, v);
  bd_tx_end();
}

int16_t passwords_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      passwords_state *s = static_cast<passwords_state *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      bool ticked = s->first.null1 || bd_rd16(s->first.data1, 0) != 0;
      dlg_set_check(dlg, ITEM_FIRST_SAVE, ticked ? 1 : 0);
      return 1;
    }
    case FM_ACTION: {
      passwords_state *s = pw_state_of(dlg);
      switch (msg->action.action) {
        case ITEM_MODIFY_OPEN:
          modify(dlg, &s->open, &s->open_changed);
          return 1;
        case ITEM_MODIFY_SAVE:
          modify(dlg, &s->save, &s->save_changed);
          return 1;
        case 1: {
          int16_t checked = 0;
          dlg_get_check(dlg, ITEM_FIRST_SAVE, &checked);
          // Each write consumes the value's reference; one not written is
          // released.
          if (s->open_changed) write_value(s, s->attr_open, &s->open);
          else bd_value_data_release(&s->open);
          s->open = bd_value();
          if (s->save_changed) write_value(s, s->attr_save, &s->save);
          else bd_value_data_release(&s->save);
          s->save = bd_value();
          bd_value flag = bd_value_u16(sc32(s->attr_first, schema_col::ATTR::pmtype), checked ? 1 : 0);
          write_value(s, s->attr_first, &flag);
          fw_close_window(dlg);
          return 1;
        }
        case 2:
          bd_value_data_release(&s->open);
          bd_value_data_release(&s->save);
          s->open = s->save = bd_value();
          fw_close_window(dlg);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER: {
      passwords_state *s = pw_state_of(dlg);
      bd_value_data_release(&s->open);
      bd_value_data_release(&s->save);
      s->open = s->save = bd_value();
      fw_close_window(dlg);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

int16_t modfile_password_prompt(HWND parent, bd_value *value, const uint8_t *stored, uint16_t len, int16_t mode) {
  if (stored && len == 0) return 1;
  prompt_state s;
  s.value = value;
  if (stored) {
    // A stored text of any length is kept with its length; one longer
    // than a typed password can be never matches.
    s.stored.assign(reinterpret_cast<const char *>(stored), len);
    s.step = 4;
    s.prompt = mode == MODFILE_PROMPT_OPEN ? 5 : 6;
  } else {
    const bool has = value && !value->null1 && value->h1();
    s.step = has ? 0 : 1;
    s.prompt = has ? 3 : 0;
  }
  HCURSOR cursor = SetCursor(LoadCursor(0, IDC_ARROW));
  HWND dlg = 0;
  err_code c = err_protect([&] {
    fw_open_dialog(&dlg, parent, MODFILE_DIALOG_PROMPT, FW_MODE_MODAL, prompt_proc, int16_t(sizeof(prompt_state *)),
                   intptr_t(&s));
  });
  SetCursor(cursor);
  std::fill(s.first.begin(), s.first.end(), '\0');
  if (c) err_raise(c);
  return s.accepted;
}

void modfile_passwords_dialog(HWND parent, const bd_value *occ, uint32_t attr_open, uint32_t attr_save,
                              uint32_t attr_first) {
  passwords_state s;
  s.occ = *occ;
  s.attr_open = attr_open;
  s.attr_save = attr_save;
  s.attr_first = attr_first;
  bd_value o = *occ;
  bd_call_consulter(&o, attr_open, &s.open);
  bd_value_data_addref(&s.open);
  bd_call_consulter(&o, attr_save, &s.save);
  bd_value_data_addref(&s.save);
  bd_call_consulter(&o, attr_first, &s.first);
  HWND dlg = 0;
  err_code c = err_protect([&] {
    fw_open_dialog(&dlg, parent, MODFILE_DIALOG_PASSWORDS, FW_MODE_MODAL, passwords_proc,
                   int16_t(sizeof(passwords_state *)), intptr_t(&s));
  });
  bd_value_data_release(&s.open);
  bd_value_data_release(&s.save);
  if (c) err_raise(c);
}
