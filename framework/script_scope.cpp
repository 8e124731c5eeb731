// Script variables, macros and scopes: the two shared tables, the scope
// stack, `$` substitution, the caret rules of assignment and the dump.
#include <cstring>
#include <string>

#include "base/chr.h"
#include "base/tab.h"
#include "framework/script.h"
#include "framework/script_run.h"

// Keeps the variables and macros of the script's scopes in two shared tables, where a scope holds
// a file slot, a position and a range in each table. Pushing a scope starts an empty range behind
// its parent's, or copies the parent's when it inherits; popping deletes the entries or hands the
// ranges back. Since entries are dropped from the tail, new ones must go to the scope on top.
// script_state_create has to run before scopes are pushed or names are set, and
// script_state_destroy unwinds what is left.
void script_files_create();
void script_files_destroy();
void script_set_base_dir(const char *dir);

namespace {

mm_handle var_table = 0;
mm_handle macro_table = 0;
script_scope scopes[SCRIPT_MAX_SCOPES + 1];
int16_t current = 0;
bool state_exists = false;

bool same_name(const char *a, const char *b) { return val_collate_compare(a, b, TXT_FOLD_UPPER, 0) == 0; }

script_variable var_at(int32_t i) {
  script_variable v;
  tab_read(var_table, i, &v, 1);
  return v;
}

std::string macro_name(const script_macro &m) {
  return std::string(static_cast<const char *>(mm_deref(m.name, 0)));
}

// A new block holding the token's text with its terminator.
mm_handle value_block(const script_token *value) {
  // length counts the terminator: "abc" has 4, so 3 bytes are copied and the fourth is set to 0. A
  // length of 0 or less gives a one-byte block with an empty text.
  int32_t n = value->length > 0 ? value->length : 1;
  mm_handle h = mm_alloc(1, uint32_t(n));
  char *p = static_cast<char *>(mm_deref(h, 1));
  std::memcpy(p, value->text, size_t(n - 1));
  p[n - 1] = 0;
  return h;
}

// Frees the last count entries of a table of variables or macros.
void drop_vars(int16_t count) {
  int32_t n = tab_count(var_table);
  for (int32_t i = n - count; i < n; ++i) mm_free(var_at(i).value, 0);
  if (count) tab_delete(var_table, n - count, count);
}

void drop_macros(int16_t count) {
  int32_t n = tab_count(macro_table);
  for (int32_t i = n - count; i < n; ++i) {
    script_macro m;
    tab_read(macro_table, i, &m, 1);
    mm_free(m.name, 0);
  }
  if (count) tab_delete(macro_table, n - count, count);
}

// The scope whose range holds the entries of scope i: inheriting scopes
// share the range of the scope they inherit from.
int16_t range_owner(int16_t i) {
  while (i > 0 && scopes[i].inherit) --i;
  // With scope 1 on its own and scopes 2 and 3 inheriting, both 2 and 3 lead to 1; the walk ends
  // at the root, 0, at the latest.
  return i;
}

}  // namespace

// ---- State -------------------------------------------------------------------------

void script_state_create(const char *base_dir) {
  script_request_stop(nullptr);
  script_set_base_dir(base_dir);
  script_files_create();
  script_report_open();
  tab_create(&var_table, 0, sizeof(script_variable), 481, 4);
  tab_create(&macro_table, 0, sizeof(script_macro), 1365, 4);
  std::memset(scopes, 0, sizeof scopes);
  current = 0;
  script_skipping = 0;
  state_exists = true;
}

// Without a state this does nothing, so a second call has no effect. The scopes are popped first,
// which releases their files and their own entries; what then remains in the tables belongs to the
// root, which is never popped.
void script_state_destroy() {
  if (!state_exists) return;
  while (current > 0) script_scope_pop();
  script_token_free(script_arg());
  drop_vars(int16_t(tab_count(var_table)));
  drop_macros(int16_t(tab_count(macro_table)));
  script_files_destroy();
  script_report_close();
  tab_destroy(var_table);
  tab_destroy(macro_table);
  var_table = macro_table = 0;
  state_exists = false;
  script_skipping = 0;
}

bool script_state_exists() { return state_exists; }

FILE *script_stream() {
  if (!state_exists || current == 0) return nullptr;
  return script_file_stream(scopes[current].slot);
}

// ---- Scopes -----------------------------------------------------------------------------

int16_t script_scope_current() { return current; }
script_scope *script_scope_at(int16_t index) { return &scopes[index]; }

// A path opens a file, a null path reopens the given slot; position is where reading starts. When
// no slot is obtained the result is 0 and the stack is unchanged.
int16_t script_scope_push(const char *path, int16_t slot, int32_t position, int16_t inherit) {
  if (current >= SCRIPT_MAX_SCOPES)
    script_error(2, "Nombre maximum de scope atteint. Parler a VUN.", nullptr);
  int16_t s = path ? script_file_open(path) : script_file_reopen(slot);
  if (!s) return 0;
  script_scope &parent = scopes[current];
  script_scope rec{};
  rec.inherit = inherit;
  rec.slot = s;
  rec.position = position;
  if (inherit) {
    rec.macros = parent.macros;
    rec.variables = parent.variables;
  } else {
    // An empty range right behind the parent's: a parent with first 4 and count 3 gives first 7
    // and count 0.
    rec.macros = script_range{parent.macros.first + parent.macros.count, 0};
    rec.variables = script_range{parent.variables.first + parent.variables.count, 0};
  }
  scopes[current + 1] = rec;
  script_scope_switch(int16_t(current + 1));
  return 1;
}

// Saves the place in the file being left and seeks to the stored place in the one entered, so a
// scope resumes where it stopped even if its stream was moved meanwhile. The root has no stream
// and is skipped on both sides.
void script_scope_switch(int16_t index) {
  if (current > 0) {
    FILE *f = script_file_stream(scopes[current].slot);
    if (f) scopes[current].position = int32_t(std::ftell(f));
  }
  current = index;
  if (index > 0) {
    FILE *f = script_file_stream(scopes[index].slot);
    if (f) std::fseek(f, scopes[index].position, SEEK_SET);
  }
}

// The current scope must be the top one, because its entries are cut from the tail of the tables.
// An inheriting scope worked on its own copy of the ranges, so they are copied back, or the parent
// would miss the entries added meanwhile.
void script_scope_pop() {
  if (current == 0) return;
  script_scope &s = scopes[current];
  script_scope &parent = scopes[current - 1];
  script_file_release(s.slot);
  if (s.inherit) {
    parent.macros = s.macros;
    parent.variables = s.variables;
  } else {
    drop_macros(s.macros.count);
    drop_vars(s.variables.count);
  }
  s = script_scope{};
  --current;
  if (current > 0) {
    FILE *f = script_file_stream(parent.slot);
    if (f) std::fseek(f, parent.position, SEEK_SET);
  }
}

// ---- Variables ---------------------------------------------------------------------------

int16_t script_var_find(const script_range *range, int16_t all, script_variable *out,
                        const char *name, int32_t *index) {
  // With all set, range is not used and may be null. Going backwards lets the latest entry win:
  // with x in scopes 1 and 3, a search of everything finds the one in 3.
  int32_t first = all ? 0 : range->first;
  int32_t last = all ? tab_count(var_table) : range->first + range->count;
  for (int32_t i = last - 1; i >= first; --i) {
    script_variable v = var_at(i);
    if (same_name(v.name, name)) {
      if (out) *out = v;
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

void script_var_set(script_range *range, int16_t all, const char *name, const script_token *value,
                    int16_t may_create) {
  script_variable v;
  int32_t index;
  if (script_var_find(range, all, &v, name, &index)) {
    // Filled before the old block is freed, since the value's text may lie in that block.
    mm_handle h = value_block(value);
    mm_free(v.value, 0);
    v.value = h;
    tab_write(var_table, index, &v, 1);
    return;
  }
  if (!may_create || std::strlen(name) >= size_t(SCRIPT_NAME))
    script_error(2, "Impossible de cr\x82""er la variable %s dans ce scope", name);
  script_variable nv{};
  std::memcpy(nv.name, name, std::strlen(name) + 1);
  nv.value = value_block(value);
  tab_insert(var_table, range->first + range->count, &nv, 1);
  ++range->count;
}

// Follows a leading ^ to the caller: the variable ^x of this scope holds a name, and that name is
// assigned one level out. If ^x holds "total", total is set in the caller; if it holds "^y", the
// walk goes on from there. Two carets, as in ^^total, set the newest existing total of any scope.
// The result is 0 when a ^ name is not found or no caller is left.
int16_t script_var_assign(const char *name, const script_token *value) {
  int16_t scope = current;
  std::string n = name;
  while (!n.empty() && n[0] == '^') {
    if (n.size() > 1 && n[1] == '^') {
      script_var_set(nullptr, 1, n.c_str() + 2, value, 0);
      return 1;
    }
    script_variable v;
    if (!script_var_find(&scopes[scope].variables, 0, &v, n.c_str(), nullptr)) return 0;
    n = static_cast<const char *>(mm_deref(v.value, 0));
    // The caller: the scope below the one that owns the range (a loop pass
    // inside a macro shares the macro's range).
    int16_t owner = range_owner(scope);
    if (owner == 0) return 0;
    scope = int16_t(owner - 1);
  }
  // Creation only in the current scope: a caller's variable must exist.
  script_var_set(&scopes[scope].variables, 0, n.c_str(), value, scope == current ? 1 : 0);
  return 1;
}

int16_t script_var_assign_text(const char *name, const char *text) {
  script_token tok;
  script_token_from_text(&tok, text);
  int16_t r = 0;
  // The error is held back until the token is freed, then raised again.
  err_code code = err_protect([&] { r = script_var_assign(name, &tok); });
  script_token_free(&tok);
  if (code) err_raise(code);
  return r;
}

void script_var_value_token(const char *name, script_token *tok) {
  script_variable v;
  if (!script_var_find(nullptr, 1, &v, name, nullptr))
    script_error(2, "Variable introuvable '%s'", name);
  script_token_free(tok);
  uint32_t size = mm_size(v.value);
  if (size <= uint32_t(SCRIPT_INLINE)) {  // 29 characters and the terminator fit
    const char *p = static_cast<const char *>(mm_deref(v.value, 0));
    std::memcpy(tok->buf, p, size);
    tok->buf[size ? size - 1 : 0] = 0;
    tok->is_inline = 1;
    tok->length = int16_t(size ? size : 1);
    tok->block = 0;
    tok->text = tok->buf;
  } else {
    // A long value is shared, not copied: the token's own reference keeps the block while the
    // variable is reassigned.
    mm_addref(v.value);
    tok->is_inline = 0;
    // length has 16 bits, so a larger block reports 32767 while text points to the whole value.
    tok->length = int16_t(size > 32767 ? 32767 : size);
    tok->block = v.value;
    tok->text = static_cast<const char *>(*mm_lock(v.value, 1));
  }
}

// ---- Macros ------------------------------------------------------------------------------

void script_macro_add(script_range *range, const script_macro *macro) {
  tab_insert(macro_table, range->first + range->count, macro, 1);
  ++range->count;
}

// A null range searches the macros of all scopes, newest first. The name block in out still
// belongs to the table.
int16_t script_macro_find(const script_range *range, script_macro *out, const char *name) {
  int32_t first = range ? range->first : 0;
  int32_t last = range ? range->first + range->count : tab_count(macro_table);
  for (int32_t i = last - 1; i >= first; --i) {
    script_macro m;
    tab_read(macro_table, i, &m, 1);
    if (same_name(macro_name(m).c_str(), name)) {
      if (out) *out = m;
      return 1;
    }
  }
  return 0;
}

// ---- Dump -----------------------------------------------------------------------------------

void script_dump() {
  if (!state_exists) return;
  script_report_write("-----------\n");
  FILE *f = script_stream();
  int16_t line = f ? script_print_context(f, 1, 1) : 0;
  script_report_write("-----------\n");
  char name[260] = "";
  if (current > 0) script_file_name(scopes[current].slot, name, sizeof name);
  char head[320];
  std::snprintf(head, sizeof head, "Fichier '%s', ligne %hd.\n", name, line);
  script_report_write(head);
  script_report_write("Dump debut\n");
  // Goes from the current scope outwards and leaves out the root.
  for (int16_t s = current; s > 0; --s) {
    script_report_write("Var Debut\n");
    const script_range &r = scopes[s].variables;
    for (int32_t i = r.first; i < r.first + r.count; ++i) {
      script_variable v = var_at(i);
      std::string value = static_cast<const char *>(mm_deref(v.value, 0));
      std::string row(v.name);
      char buf[40];
      std::snprintf(buf, sizeof buf, "%-30.30s ", v.name);
      row = buf + value + "\n";
      script_report_write(row.c_str());
    }
    script_report_write("Var Fin\n");
  }
  script_report_write("Dump fin\n\n");
}
