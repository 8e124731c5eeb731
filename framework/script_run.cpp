// The script interpreter: the keyword table, the statement loop, control
// statements, macros, arithmetic and comparisons, output, and the lookups
// of dialog items and menu commands by their text.
#include "framework/script_run.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/tab.h"
#include "db/bd_script.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/journal.h"
#include "platform/user.h"
#include "platform/user_menu.h"
#include "screens/ecran_script.h"

// Becomes 1 when the outermost script is read to its end, just before its scope is popped.
int16_t script_outermost_done = 0;

namespace {

bool same(const char *a, const char *b) { return val_collate_compare(a, b, TXT_FOLD_UPPER, 0) == 0; }

// A token read from the current script, released at scope end.
struct held_token {
  // A token separate from the shared argument, for values that must outlive further argument reads
  // or where the end of the file must be told apart from an empty text.
  script_token t;
  held_token() { script_token_empty(&t); }
  ~held_token() { script_token_free(&t); }
  const char *read() {
    // script_read_token overwrites the token without releasing it, so the old block has to go
    // first.
    script_token_free(&t);
    return script_read_token(script_stream(), &t);
  }
  // Takes the length rather than the first zero as the end, so zero bytes written as `\0` are
  // kept.
  std::string text() const { return std::string(t.text, size_t(t.length > 0 ? t.length - 1 : 0)); }
};

// Reads a name or value argument; the empty text at the end of the file.
std::string read_text_arg() {
  // The copy is needed because the next argument read replaces the shared token.
  const char *t = script_read_word();
  return std::string(t, size_t(script_arg()->length - 1));
}

// An error raised by the assignment is caught so that the token's block is freed, and then raised
// again. The other handlers that hold a token of their own do the same.
void store(const std::string &name, const std::string &value) {
  script_token v;
  script_token_from_bytes(&v, value.data(), int32_t(value.size()));
  err_code code = err_protect([&] { script_var_assign(name.c_str(), &v); });
  script_token_free(&v);
  if (code) err_raise(code);
}

// ---- Control --------------------------------------------------------------------------

const char *const if_openers[] = {"IF", "IF_DEF", nullptr};
// Like the other opener lists, null-terminated and given to script_skip_block, where each of these
// words opens one more level that needs its own end word.
const char *const loop_openers[] = {"LOOP", nullptr};
const char *const def_openers[] = {"DEF", nullptr};
const char *const bd_loop_openers[] = {"BD_LOOP", nullptr};

// With a name alone the variable gets an empty value. Tokens after the value are skipped. The
// result of script_var_assign is passed on, and a 0 from it would end the running statement loop.
int16_t stmt_set(script_token *tok, int16_t) {
  if (tok->eol) return 1;
  std::string name = read_text_arg();
  script_token value;
  script_token_empty(&value);
  if (!script_arg_eol()) {
    held_token v;
    if (v.read()) {
      script_token_from_bytes(&value, v.t.text, v.t.length - 1);
      value.eol = v.t.eol;
      script_skip_line(&v.t);
    }
  }
  int16_t r = 0;
  err_code code = err_protect([&] { r = script_var_assign(name.c_str(), &value); });
  script_token_free(&value);
  if (code) err_raise(code);
  return r;
}

// Reads two numbers and the name that receives the result. The work is done in 64 bits, where no
// sum, product or quotient of two 32-bit numbers overflows. Division drops the fraction: -7 by 2
// gives -3.
int16_t stmt_arith(script_token *, int16_t op) {
  int32_t a = script_read_long();
  int32_t b = script_read_long();
  std::string name = read_text_arg();
  int64_t r = 0;
  switch (op) {
    case 0: r = int64_t(a) + b; break;
    case 1: r = int64_t(a) - b; break;
    case 2: r = int64_t(a) * b; break;
    default:
      // Level 2 raises, so the division below is not reached with a zero divisor.
      if (b == 0) script_error(2, "Division par z\x82ro.", nullptr);
      r = int64_t(a) / b;
      break;
  }
  char buf[24];
  // Keeps the low 32 bits: 2147483647 plus 1 is stored as -2147483648.
  std::snprintf(buf, sizeof buf, "%d", int32_t(uint32_t(uint64_t(r))));
  store(name, buf);
  return 1;
}

// Text order for the comparisons, also of numbers ("10" before "9"): the
// collation's base letter and digit value position by position, letter
// case ignored; texts equal that way are ordered by the whole collation.
uint32_t order_key(uint8_t c) {
  uint16_t w = txt_collate_weight[txt_char_fold(c, TXT_FOLD_UPPER)];
  // Weighted characters give at most 0x3FF, so those without a weight sort after them all, by
  // their byte value.
  return w == TXT_NO_WEIGHT ? 0x10000u + c : uint32_t(w & 0x3FF);
}

int text_order(const std::string &a, const std::string &b) {
  size_t n = std::max(a.size(), b.size());
  // Positions past the end of the shorter text count as key 0. The first position with different
  // keys decides, whatever follows it.
  for (size_t i = 0; i < n; ++i) {
    uint32_t ka = i < a.size() ? order_key(uint8_t(a[i])) : 0;
    uint32_t kb = i < b.size() ? order_key(uint8_t(b[i])) : 0;
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  return val_collate_compare(a.c_str(), b.c_str(), TXT_FOLD_UPPER, 0);
}

int16_t stmt_compare(script_token *, int16_t op) {
  std::string a = read_text_arg();
  std::string b = read_text_arg();
  std::string name = read_text_arg();
  int c = text_order(a, b);
  bool holds = false;
  switch (op) {
    case 0: holds = c == 0; break;
    case 1: holds = c != 0; break;
    case 2: holds = c >= 0; break;
    case 3: holds = c > 0; break;
    case 4: holds = c <= 0; break;
    default: holds = c < 0; break;
  }
  // True is stored as "1" and false as an empty text, which fits the size test that stmt_if makes.
  store(name, holds ? "1" : "");
  return 1;
}

// The last token of the line is the target and the ones before it are joined: `STR_CAT ab cd x`
// stores "abcd" in x. With a single token, that variable is set to the empty text.
int16_t stmt_str_cat(script_token *tok, int16_t) {
  if (tok->eol) return 1;
  std::vector<std::string> parts;
  held_token t;
  while (t.read()) {
    parts.push_back(t.text());
    if (t.t.eol) break;
  }
  if (parts.empty()) return 1;
  std::string name = parts.back();
  parts.pop_back();
  std::string joined;
  for (auto &p : parts) joined += p;
  store(name, joined);
  return 1;
}

// The argument is a variable's name, not its value. If the test fails, reading resumes just after
// the matching ELSE or IF_END; if it holds, the statements simply follow.
int16_t stmt_if(script_token *, int16_t need_value) {
  std::string name = read_text_arg();
  script_variable v;
  bool holds = script_var_find(nullptr, 1, &v, name.c_str(), nullptr) != 0;
  // A size of 1 is the terminating zero alone, so IF needs a value that is not empty, while IF_DEF
  // is content with a variable that exists.
  if (holds && need_value) holds = mm_size(v.value) > 1;
  if (!holds) script_skip_block(if_openers, "IF_END", "ELSE");
  return 1;
}

// A failed IF skips past its ELSE, so running into one means that the first branch was taken and
// the second has to be passed over.
int16_t stmt_else(script_token *, int16_t) {
  script_skip_block(if_openers, "IF_END", nullptr);
  return 1;
}

int16_t stmt_nothing(script_token *, int16_t) { return 1; }

int16_t current_slot() { return script_scope_at(script_scope_current())->slot; }
// The place just after the last token read, or the start of the next line if that token ended its
// own.
int32_t current_position() { return int32_t(std::ftell(script_stream())); }

// The body runs in a scope of its own over the same file, starting right behind LOOP. The outer
// scope keeps that place for later passes.
int16_t stmt_loop(script_token *, int16_t) {
  script_scope_push(nullptr, current_slot(), current_position(), 1);
  return 1;
}

int16_t stmt_loop_end(script_token *, int16_t) {
  if (script_scope_current() <= 1) return 1;
  // Each pass gets a fresh scope. This relies on the pop bringing back the outer scope's reading
  // place, right behind LOOP, which becomes the start of the new pass. CONTINUE shares this
  // handler.
  script_scope_pop();
  script_scope_push(nullptr, current_slot(), current_position(), 1);
  return 1;
}

int16_t stmt_break(script_token *, int16_t) {
  if (script_scope_current() <= 1) return 1;
  // After the pop, reading is back at the top of the body, so the whole body is skipped up to its
  // own LOOP_END, with inner loops counted.
  script_scope_pop();
  script_skip_block(loop_openers, "LOOP_END", nullptr);
  return 1;
}

// ---- Macros ---------------------------------------------------------------------------

int16_t stmt_def(script_token *tok, int16_t) {
  held_token name;
  int16_t saved = script_skipping;
  // The macro's name and its parameter names must be taken literally, even if one begins with `$`.
  script_skipping = 1;
  const char *n = tok->eol ? nullptr : name.read();
  script_skipping = saved;
  if (!n) return 1;
  script_scope *scope = script_scope_at(script_scope_current());
  if (script_macro_find(&scope->macros, nullptr, name.t.text))
    script_error(2, "Une macro du m\x88me nom existe d\x82j\x85 '%s'", name.t.text);
  script_macro m{};
  m.slot = scope->slot;
  // Taken after the name and before the parameters, because call_macro reads the parameter names
  // from here. For `DEF add a b` it points behind `add` and params becomes 2; without parameters
  // it is already the start of the body.
  m.position = current_position();
  m.params = 0;
  if (!name.t.eol) {
    held_token p;
    script_skipping = 1;
    while (p.read()) {
      ++m.params;
      if (p.t.eol) break;
    }
    script_skipping = saved;
  }
  size_t len = std::strlen(name.t.text) + 1;
  m.name = mm_alloc(1, uint32_t(len));
  std::memcpy(mm_deref(m.name, 1), name.t.text, len);
  script_macro_add(&scope->macros, &m);
  // The body is skipped now.
  script_skip_block(def_openers, "DEF_END", nullptr);
  return 1;
}

int16_t stmt_return(script_token *, int16_t) {
  // Loop passes and USE files inside the call end with it.
  while (script_scope_current() > 1 && script_scope_at(script_scope_current())->inherit)
    script_scope_pop();
  // Pops the scope of the call itself, the one pushed with inherit 0. DEF_END shares this handler,
  // so running into the end of a body returns as well.
  if (script_scope_current() > 0) script_scope_pop();
  return 1;
}

// Gets every statement word that is not a keyword. An unknown name is reported at level 0 and its
// line skipped, so the script goes on.
int16_t call_macro(script_token *tok) {
  script_macro m;
  if (!script_macro_find(nullptr, &m, tok->text)) {
    script_error(0, "N'attendais pas '%s', saute par-dessus", tok->text);
    script_skip_line(tok);
    return 1;
  }
  // Two places are read in turn: parameter names from the DEF line in the callee's scope and
  // argument values from the calling line in the caller's scope.
  int16_t caller = script_scope_current();
  // Becomes true once the calling line is used up; the remaining parameters get empty values.
  // Calling a macro with parameters a and b as `add 1` sets a to "1" and b to "".
  int16_t call_ended = tok->eol;
  script_scope_push(nullptr, m.slot, m.position, 0);
  int16_t callee = script_scope_current();
  for (int16_t i = 0; i < m.params; ++i) {
    held_token param;
    int16_t saved = script_skipping;
    script_skipping = 1;
    param.read();
    // Restored before the argument is read, so a `$name` there is replaced, and in the caller's
    // scope, where the variable is known.
    script_skipping = saved;
    script_token value;
    script_token_empty(&value);
    if (!call_ended) {
      script_scope_switch(caller);
      held_token arg;
      // An error is held back until the callee's scope is current again and value is freed, and is
      // raised after that.
      err_code code = err_protect([&] {
        if (arg.read()) script_token_from_bytes(&value, arg.t.text, arg.t.length - 1);
      });
      call_ended = arg.t.eol;
      script_scope_switch(callee);
      if (code) {
        script_token_free(&value);
        err_raise(code);
      }
    }
    err_code code = err_protect([&] {
      script_var_set(&script_scope_at(callee)->variables, 0, param.t.text, &value, 1);
    });
    script_token_free(&value);
    if (code) err_raise(code);
  }
  // The rest of the DEF line is not read again: the body follows it.
  return 1;
}

// ---- Files and output ------------------------------------------------------------------

int16_t stmt_use(script_token *, int16_t) {
  std::string name = read_text_arg();
  // Runs the file in a nested statement loop, so the statement after USE follows once that loop
  // has ended.
  script_run_file(name.c_str());
  return 1;
}

int16_t stmt_print(script_token *tok, int16_t) {
  std::string line;
  if (!tok->eol) {
    held_token t;
    while (t.read()) {
      // A blank follows each token, the last one too: `PRINT a b` writes "a b " and a line end.
      line += t.text();
      line += ' ';
      if (t.t.eol) break;
    }
  }
  line += '\n';
  script_report_write_bytes(line.data(), line.size());
  return 1;
}

int16_t stmt_dump(script_token *, int16_t) {
  script_dump();
  return 1;
}

// ---- Journal records -----------------------------------------------------------------

int16_t stmt_gh(script_token *, int16_t) {
  const char *letter = script_read_word();
  // The letter must be taken before the next read, which replaces the token that letter points
  // into.
  jnl_letter = letter[0];
  jnl_timed = int16_t(script_read_short());
  return 1;
}

int16_t stmt_dd(script_token *tok, int16_t) {
  script_skip_line(tok);
  return 1;
}

// Returning 0 ends the innermost script_run_statements. A record that comes when the modal level
// is not above the base level of the replay is noted as unbalanced before the level goes down.
int16_t stmt_df(script_token *, int16_t) {
  if (jnl_modal_level <= jnl_replay_base_level) jnl_unbalanced_df = 1;
  --jnl_modal_level;
  return 0;
}

// Stores the handle of the window found in the current scope's variable id, as hexadecimal text
// that parse_window can read back: 0x12A4 becomes "12A4".
int16_t stmt_ff(script_token *, int16_t) {
  int16_t kind = int16_t(script_read_short());
  std::string id = read_text_arg();
  HWND found = jnl_find_window(kind);
  if (!found) script_error(2, "Fenetre introuvable.", nullptr);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(uintptr_t(found)));
  script_token v;
  script_token_from_text(&v, buf);
  err_code code = err_protect([&] {
    script_var_set(&script_scope_at(script_scope_current())->variables, 0, id.c_str(), &v, 1);
  });
  script_token_free(&v);
  if (code) err_raise(code);
  return 1;
}

int16_t stmt_fm(script_token *tok, int16_t) { return jnl_replay_fm(tok); }

// ---- Lookups ----------------------------------------------------------------------------

int16_t stmt_find_item(script_token *, int16_t) {
  HWND dialog = script_read_window();
  std::string text = read_text_arg();
  std::string name = read_text_arg();
  // Item ids are tried upwards from 1 and may have gaps. Five absent ids in a row end the search
  // with a level 2 error, and each item found starts the count again.
  int misses = 0;
  for (int id = 1;; ++id) {
    HWND item = GetDlgItem(dialog, id);
    char buf[50] = "";
    if (item) GetWindowText(item, buf, sizeof buf);
    if (item && same(buf, text.c_str())) {
      store(name, std::to_string(int16_t(id)));
      return 1;
    }
    if (item) {
      misses = 0;
    } else if (++misses == 5) {
      script_error(2, "Item introuvable '%s'", text.c_str());
    }
  }
}

// An item's text reduced as the menus show it: a leading number and its
// blank dropped, the first & and ~ removed, cut at the first tab.
std::string reduced(const char *text) {
  std::string s = text;
  // "12 &Open\tCtrl+O" comes out as "Open". A text that begins with a digit but has no blank, such
  // as "3D", is reduced to nothing.
  if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
    size_t blank = s.find(' ');
    s = blank == std::string::npos ? std::string() : s.substr(blank + 1);
  }
  size_t amp = s.find('&');
  if (amp != std::string::npos) s.erase(amp, 1);
  size_t tilde = s.find('~');
  if (tilde != std::string::npos) s.erase(tilde, 1);
  size_t tab = s.find('\t');
  if (tab != std::string::npos) s.erase(tab);
  return s;
}

// Follows the path texts of the line through menu and its submenus; the
// last token of the line is the name that gets the item's id.
void find_in_menu(HMENU menu) {
  // For `File Open id`, File is found in menu, Open in its submenu, and id, being the last token,
  // receives the number of the Open item.
  std::string path = read_text_arg();
  // If the first text already ends the line, no name is left for the result, and the error is
  // raised even when the item exists.
  bool last = script_arg_eol();
  for (;;) {
    // A null menu counts as empty. That covers an item without a submenu, for which GetSubMenu
    // gives null, so the next round ends in the error.
    int count = menu ? GetMenuItemCount(menu) : 0;
    int found = -1;
    for (int pos = 0; pos < count && found < 0; ++pos) {
      char buf[50] = "";
      GetMenuString(menu, UINT(pos), buf, sizeof buf, MF_BYPOSITION);
      if (same(reduced(buf).c_str(), path.c_str())) found = pos;
    }
    if (found < 0 || last) script_error(2, "Menu introuvable '%s'", path.c_str());
    std::string next = read_text_arg();
    if (script_arg_eol()) {
      store(next, std::to_string(int16_t(GetMenuItemID(menu, found))));
      return;
    }
    menu = GetSubMenu(menu, found);
    path = next;
  }
}

int16_t stmt_find_menu(script_token *, int16_t) {
  find_in_menu(fw_desktop ? GetMenu(fw_desktop) : HMENU(0));
  return 1;
}

int16_t stmt_find_popup(script_token *, int16_t) {
  HWND dialog = script_read_window();
  int16_t item = int16_t(script_read_short());
  HMENU menu = 0;
  menu_popup_get_menu(dialog, item, &menu);
  find_in_menu(menu);
  return 1;
}

// ---- Statements of other modules -------------------------------------------------------

// The data base statements live in db/ (an upward call).
int16_t stmt_bd(script_token *tok, int16_t code) { return bd_script_statement(tok, code); }

int16_t stmt_ecran_test(script_token *tok, int16_t) {
  // The pointer can be replaced from outside; set to null, it makes the statement raise
  // SCRIPT_ERR_UNAVAILABLE.
  if (!script_ecran_test) err_raise(SCRIPT_ERR_UNAVAILABLE);
  return script_ecran_test(tok);
}

// ---- The table -----------------------------------------------------------------------------

script_keyword table[] = {
    {"ADD", stmt_arith, 0},
    {"BD_AJOUTER", stmt_bd, 0},
    {"BD_AND", stmt_bd, 19},
    {"BD_ASC", stmt_bd, 22},
    {"BD_CAST", stmt_bd, 25},
    {"BD_CMP", stmt_bd, 11},
    {"BD_CONSULTER", stmt_bd, 2},
    {"BD_CONTINUE", stmt_bd, 27},
    {"BD_DESC", stmt_bd, 23},
    {"BD_DETRUIRE", stmt_bd, 1},
    {"BD_DUPL", stmt_bd, 26},
    {"BD_EQ", stmt_bd, 12},
    {"BD_FIND", stmt_bd, SCRIPT_BD_FIND},
    {"BD_GE", stmt_bd, 14},
    {"BD_GT", stmt_bd, 15},
    {"BD_JOIN", stmt_bd, 4},
    {"BD_LE", stmt_bd, 16},
    {"BD_LIKE", stmt_bd, 18},
    {"BD_LOOP", stmt_bd, 29},
    {"BD_LOOP_BEGIN", stmt_bd, 28},
    {"BD_LOOP_BREAK", stmt_bd, 32},
    {"BD_LOOP_CONTINUE", stmt_bd, 30},
    {"BD_LOOP_END", stmt_bd, 31},
    {"BD_LT", stmt_bd, 17},
    {"BD_MODIFIER", stmt_bd, 3},
    {"BD_NE", stmt_bd, 13},
    {"BD_NOT", stmt_bd, 21},
    {"BD_OJOIN", stmt_bd, 5},
    {"BD_OR", stmt_bd, 20},
    {"BD_OUTER", stmt_bd, 6},
    {"BD_REVERSE", stmt_bd, 7},
    {"BD_SERA_MAJ", stmt_bd, 24},
    {"BD_SJOIN", stmt_bd, 8},
    {"BD_STABLE", stmt_bd, 9},
    {"BD_SWITCH", stmt_bd, SCRIPT_BD_SWITCH},
    {"BD_TABLE", stmt_bd, 10},
    {"BREAK", stmt_break, 0},
    {"CONTINUE", stmt_loop_end, 0},
    {"DD", stmt_dd, 0},
    {"DEF", stmt_def, 0},
    {"DEF_END", stmt_return, 0},
    {"DF", stmt_df, 0},
    {"DIV", stmt_arith, 3},
    {"DUMP", stmt_dump, 0},
    {"ECRAN_TEST", stmt_ecran_test, 0},
    {"ELSE", stmt_else, 0},
    {"EQ", stmt_compare, 0},
    {"FF", stmt_ff, 0},
    {"FIND_ITEM", stmt_find_item, 0},
    {"FIND_MENU", stmt_find_menu, 0},
    {"FIND_POPUP", stmt_find_popup, 0},
    {"FM", stmt_fm, 0},
    {"GE", stmt_compare, 2},
    {"GH", stmt_gh, 0},
    {"GT", stmt_compare, 3},
    {"IF", stmt_if, 1},
    {"IF_DEF", stmt_if, 0},
    {"IF_END", stmt_nothing, 0},
    {"LE", stmt_compare, 4},
    {"LOCAL", stmt_set, 0},
    {"LOOP", stmt_loop, 0},
    {"LOOP_END", stmt_loop_end, 0},
    {"LT", stmt_compare, 5},
    {"MUL", stmt_arith, 2},
    {"NE", stmt_compare, 1},
    {"PRINT", stmt_print, 0},
    {"RETURN", stmt_return, 0},
    {"SET", stmt_set, 0},
    {"STR_CAT", stmt_str_cat, 0},
    {"SUB", stmt_arith, 1},
    {"USE", stmt_use, 0},
};
constexpr int16_t TABLE_SIZE = int16_t(sizeof table / sizeof table[0]);
// Adding or removing a keyword means changing this number as well.
static_assert(TABLE_SIZE == 71, "71 keywords");

// The table in the collation's order, sorted once.
void sort_table() {
  // The binary search needs the order of the very comparison it uses, so sorting here lets the
  // rows above stand in any order.
  static bool sorted = false;
  if (sorted) return;
  std::sort(table, table + TABLE_SIZE, [](const script_keyword &a, const script_keyword &b) {
    return val_collate_compare(a.name, b.name, TXT_FOLD_UPPER, 0) < 0;
  });
  sorted = true;
}

}  // namespace

int16_t (*script_ecran_test)(script_token *tok) = ecran_test_statement;

const script_keyword *script_keywords(int16_t *count) {
  sort_table();
  if (count) *count = TABLE_SIZE;
  return table;
}

// Letter case is ignored. Null means that the word is no keyword, and script_run_statement then
// tries it as a macro.
const script_keyword *script_keyword_find(const char *name) {
  sort_table();
  int lo = 0, hi = TABLE_SIZE - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = val_collate_compare(name, table[mid].name, TXT_FOLD_UPPER, 0);
    if (c == 0) return &table[mid];
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

// ---- Skips and the statement loop ---------------------------------------------------------

void script_skip_block(const char *const *openers, const char *end, const char *alt) {
  // Works on tokens, not lines, and stops right behind the matching word or at the end of the
  // file. After a failed IF, the tokens IF, ELSE, IF_END, ELSE take depth to 1, ignore the inner
  // ELSE, go back to 0 and stop at the last one.
  int16_t saved = script_skipping;
  // Without this a `$name` in skipped text would be looked up, and its value could be mistaken for
  // an opener or an end word.
  script_skipping = 1;
  int depth = 0;
  script_token t;
  FILE *f = script_stream();
  while (script_read_token(f, &t)) {
    bool stop = false;
    bool opener = false;
    for (const char *const *o = openers; o && *o; ++o)
      if (same(t.text, *o)) opener = true;
    if (opener) {
      ++depth;
    } else if (same(t.text, end)) {
      if (depth == 0) stop = true;
      else --depth;
    } else if (alt && depth == 0 && same(t.text, alt)) {
      stop = true;
    }
    script_token_free(&t);
    if (stop) break;
  }
  script_token_free(&t);
  script_skipping = saved;
}

void script_skip_line(const script_token *tok) {
  // When tok already ended its line, reading on would swallow the next one. A null tok skips from
  // the current place.
  if (tok && tok->eol) return;
  int16_t saved = script_skipping;
  script_skipping = 1;
  script_token t;
  FILE *f = script_stream();
  while (script_read_token(f, &t)) {
    bool eol = t.eol;
    script_token_free(&t);
    if (eol) break;
  }
  script_token_free(&t);
  script_skipping = saved;
}

namespace {
std::string g_stop_message;  // a stop asked for the next statement
}  // namespace

// A null or empty message withdraws a stop that has not been carried out yet.
void script_request_stop(const char *message) { g_stop_message = message ? message : ""; }

// Runs one statement and returns nonzero to go on, or 0 to end the loop that called it.
int16_t script_run_statement() {
  if (!g_stop_message.empty()) {
    std::string message;
    // The request is emptied before the error is raised, so it stops one run and not the following
    // one as well.
    message.swap(g_stop_message);
    script_error(2, "%s", message.c_str());
  }
  script_token tok;
  const char *text = script_read_token(script_stream(), &tok);
  if (!text) {
    // The end of the file ends its scope; at the root it ends every loop.
    int16_t cur = script_scope_current();
    if (cur > 0) {
      if (cur == 1) script_outermost_done = 1;
      script_scope_pop();
    }
    return 0;
  }
  // The token is released also when the statement raises. No error frame
  // here: a statement may leave a flagged frame open (a program being
  // compiled by BD_LOOP_BEGIN until BD_LOOP).
  struct token_guard {
    script_token *t;
    ~token_guard() { script_token_free(t); }
  } guard{&tok};
  // Keywords come first, so a macro that bears a keyword's name is never reached by a call.
  const script_keyword *k = script_keyword_find(tok.text);
  return k ? k->handler(&tok, k->arg) : call_macro(&tok);
}

void script_run_statements() {
  while (script_run_statement()) {
  }
}

int16_t script_run_file(const char *name) {
  std::string path;
  if (name) {
    path = name;
    // A name that does not begin with `/` is taken from the base directory: "a/b" under "/s"
    // becomes "/s/a/b".
    if (path.empty() || path[0] != '/') path = std::string(script_base_dir()) + "/" + path;
  } else {
    path = jnl_replay_path();
  }
  // A file started from a running script inherits, so stmt_return treats it as part of the call
  // around it; the outermost one does not.
  int16_t inherit = script_scope_current() > 0 ? 1 : 0;
  if (!script_scope_push(path.c_str(), 0, 0, inherit)) return 0;
  // Every file starts with the platform's own letter, which a GH record in it may then change.
  jnl_letter = JNL_PLATFORM_LETTER;
  script_run_statements();
  return 1;
}
