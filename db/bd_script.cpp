// The data base statements of the script language.
#include "db/bd_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/bd_index.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/script_run.h"

using namespace schema_col;

namespace {

constexpr int MAX_SLOTS = 10;
constexpr size_t SLOT_NAME = 20;  // 19 characters and the terminator

struct result_slot {
  char name[SLOT_NAME];
  bd_value value;
};

// One program loop: its result slots (whose value areas the program
// fills), the text handles of its constants, its cursor once opened.
struct program_loop {
  result_slot slots[MAX_SLOTS];
  int count = 0;
  std::vector<uint32_t> texts;
  qp_cursor cursor = nullptr;
  bool open = false;
};

std::unique_ptr<program_loop> g_compiling;          // the program being built
std::vector<std::unique_ptr<program_loop>> g_loops;  // open loops, innermost last

void release_texts(program_loop &l) {
  for (uint32_t h : l.texts) mm_free(h, 0);
  l.texts.clear();
}

void close_loop(program_loop &l) {
  if (l.cursor) qp_close(l.cursor);
  l.cursor = nullptr;
  release_texts(l);
}

// An updating program runs to its end when it is opened (qp_end), and
// every write of a text constant consumes a reference of its handle: one
// constant written into several rows would be held by each of them with
// the one reference the loop frees when it closes. While the program
// runs, each write of one of its constants takes a reference of its own.
const std::vector<uint32_t> *g_running_texts = nullptr;
bd_write_fn g_previous_write = nullptr;

void write_with_own_reference(bd_value *occ, uint32_t attr, bd_value *v) {
  if (g_running_texts && !v->null1 && v->domain && sc16(v->domain, TYPE::is_handle) &&
      std::find(g_running_texts->begin(), g_running_texts->end(), v->h1()) != g_running_texts->end())
    mm_addref(v->h1());
  g_previous_write(occ, attr, v);
}

qp_cursor end_program(const program_loop &l) {
  if (l.texts.empty()) return qp_end();
  g_running_texts = &l.texts;
  bd_hook_install_as<bd_write_fn>(BD_HOOK_MODIFIER, write_with_own_reference, &g_previous_write);
  qp_cursor c = nullptr;
  err_code e = err_protect([&] { c = qp_end(); });
  bd_hook_remove_as<bd_write_fn>(BD_HOOK_MODIFIER, write_with_own_reference);
  g_running_texts = nullptr;
  if (e) err_raise(e);
  return c;
}

void pop_loop() {
  if (g_loops.empty()) return;
  close_loop(*g_loops.back());
  g_loops.pop_back();
}

[[noreturn]] void invalid(const std::string &arg) {
  script_error(2, "Invalide dans un prog BD. (%s)", arg.c_str());
  std::abort();  // script_error at level 2 does not return
}

bool same(const char *a, const char *b) { return val_collate_compare(a, b, TXT_FOLD_UPPER, 0) == 0; }

// A constant's value: empty NULL, DOMAIN.VALUE, II.handle, else a text.
// Text handles made here go to texts.
bd_value constant(std::string text, std::vector<uint32_t> *texts) {
  if (text.empty()) return bd_value_null(bd_domain(VAL_TEXTE));
  uint32_t domain = 0;
  std::string value = text;
  size_t dot = text.find('.');
  bool occurrence = false;
  if (dot != std::string::npos) {
    std::string name = text.substr(0, dot);
    if (same(name.c_str(), "II")) {
      occurrence = true;
      value = text.substr(dot + 1);
    } else if ((domain = schema_domain_by_name(name.c_str())) != 0) {
      value = text.substr(dot + 1);
    }
  }
  if (!value.empty() && value[0] == '$') {
    script_token tok;
    script_token_empty(&tok);
    script_var_value_token(value.c_str() + 1, &tok);
    value.assign(tok.text, size_t(tok.length - 1));
    script_token_free(&tok);
  }
  if (occurrence) {
    char *end = nullptr;
    unsigned long h = std::strtoul(value.c_str(), &end, 16);
    if (value.empty() || *end) invalid(text);
    return bd_value_occ(mm_handle(h));
  }
  if (!domain) domain = bd_domain(VAL_TEXTE);
  if (sc16(domain, TYPE::is_handle)) {
    bd_value v = bd_value_text(domain, value.c_str());
    texts->push_back(v.h1());
    return v;
  }
  bd_value v = bd_value_null(domain);
  auto from_str = reinterpret_cast<val_from_str_proc>(bd_type_proc(domain, TYPE::pmfrom_str));
  if (!from_str) invalid(text);
  from_str(v.data1, value.c_str());
  v.null1 = 0;
  return v;
}

// A result slot of the program being built (added when new).
bd_value *slot(program_loop &l, const std::string &name, const std::string &arg) {
  for (int i = 0; i < l.count; ++i)
    if (same(l.slots[i].name, name.c_str())) return &l.slots[i].value;
  if (name.size() >= SLOT_NAME) invalid(arg);
  if (l.count == MAX_SLOTS) script_error(2, "RP_BD_MAX trop petit.", nullptr);
  result_slot &s = l.slots[l.count++];
  std::memcpy(s.name, name.c_str(), name.size() + 1);
  s.value = bd_value();
  return &s.value;
}

// The operation statement: its arguments to the line end, then the
// engine's operations, compiled or run at once.
int16_t operation(script_token *tok, int16_t code) {
  std::vector<std::string> words;
  if (!tok->eol) {
    script_token t;
    script_token_empty(&t);
    while (script_read_token(script_stream(), &t)) {
      words.emplace_back(t.text, size_t(t.length - 1));
      bool eol = t.eol;
      script_token_free(&t);
      if (eol) break;
    }
    script_token_free(&t);
  }
  if (words.size() > 4) invalid(words[4]);
  bool compiling = g_compiling != nullptr;
  program_loop scratch;  // outside a compilation: slots and texts of this statement
  program_loop &target = compiling ? *g_compiling : scratch;
  std::vector<qp_arg> args;
  std::vector<bd_value> values(words.size());
  err_code error = err_protect([&] {
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string &w = words[i];
      if (w.size() < 2 || w[1] != '.') invalid(w);
      std::string rest = w.substr(2);
      char letter = char(txt_char_fold(uint8_t(w[0]), TXT_FOLD_LOWER));
      switch (letter) {
        case 't': {
          char *end = nullptr;
          unsigned long n = std::strtoul(rest.c_str(), &end, 10);
          if (rest.empty() || *end) invalid(w);
          args.push_back(bd_tmp(uint32_t(n)));
          break;
        }
        case 'a': {
          uint32_t a = schema_attr_name_find(rest.c_str());
          if (!a) invalid(w);
          args.push_back(qp_rec(a));
          break;
        }
        case 'c': {
          uint32_t c = schema_relation_by_name(rest.c_str());
          if (!c) invalid(w);
          args.push_back(qp_rec(c));
          break;
        }
        case 'p': args.push_back(qp_arg(slot(target, rest, w))); break;
        case '@': {
          values[i] = constant(rest, &target.texts);
          args.push_back(compiling ? qp_add_constant(&values[i]) : qp_arg(&values[i]));
          break;
        }
        default: invalid(w);
      }
    }
    static const unsigned passed[28] = {2, 1, 3, 3, 3, 3, 0, 0, 3, 2, 2, 3, 2, 2, 2,
                                        2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 3, 2, 0};
    unsigned n = passed[code] < args.size() ? passed[code] : unsigned(args.size());
    if (code == 5) {
      qp_op_list(bd_join, args.data(), n);
      qp_op_list(bd_outer, nullptr, 0);
    } else {
      qp_opcode op = qp_opcode(code <= 4 ? code : code - 1);
      qp_op_list(op, args.data(), n);
    }
  });
  // A write run at once consumes the reference of the value it writes.
  if (!compiling && code == 3 && !error) scratch.texts.clear();
  if (!compiling) release_texts(scratch);
  if (error) err_raise(error);
  return 1;
}

// The next row of the innermost loop: a pass scope with its result slots as
// variables, or, with no row left, the loop closed and its body skipped.
int16_t next_row() {
  if (g_loops.empty()) invalid("BD_LOOP");
  program_loop &l = *g_loops.back();
  if (!l.cursor || !qp_next(l.cursor)) {
    pop_loop();
    static const char *const openers[] = {"BD_LOOP", nullptr};
    script_skip_block(openers, "BD_LOOP_END", nullptr);
    return 1;
  }
  int16_t scope = script_scope_current();
  script_scope_push(nullptr, script_scope_at(scope)->slot, int32_t(std::ftell(script_stream())), 1);
  for (int i = 0; i < l.count; ++i) {
    const bd_value &v = l.slots[i].value;
    char text[260];
    if (v.null1) {
      text[0] = 0;
    } else if (v.domain == bd_domain(VAL_CONN_1) || (v.domain && sc16(v.domain, TYPE::is_connecteur))) {
      std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(v.h1()));
    } else {
      bd_value_to_text(text, &v, 0);
    }
    script_var_assign_text(l.slots[i].name, text);
  }
  return 1;
}

// The argument just read, as a text (it may hold a NUL).
std::string word() {
  const char *t = script_read_word();
  return std::string(t, size_t(script_arg()->length - 1));
}

// A value of a key component from its text: the empty text NULL, an
// occurrence as its "%08lx" handle, else its domain's from-text.
bd_value component_value(uint32_t type, const std::string &text, std::vector<uint32_t> *texts) {
  if (text.empty()) return bd_value_null(type);
  if (type == bd_domain(VAL_CONN_1) || sc16(type, TYPE::is_connecteur)) {
    char *end = nullptr;
    unsigned long h = std::strtoul(text.c_str(), &end, 16);
    if (*end) invalid(text);
    bd_value v = bd_value_occ(mm_handle(h));
    v.domain = type;
    return v;
  }
  if (sc16(type, TYPE::is_handle)) {
    bd_value v = bd_value_text(type, text.c_str());
    texts->push_back(v.h1());
    return v;
  }
  auto from_str = reinterpret_cast<val_from_str_proc>(bd_type_proc(type, TYPE::pmfrom_str));
  if (!from_str) invalid(text);
  bd_value v = bd_value_null(type);
  from_str(v.data1, text.c_str());
  v.null1 = 0;
  return v;
}

// BD_FIND relation value ... name: the occurrence whose identifying key has
// those values (one per component with a sort order, in the key's order),
// found under the first occurrence of the relation the key's sort
// direction leads to, when it has one; its handle into the variable name.
int16_t find_statement() {
  const std::string rel_name = word();
  const uint32_t comp = schema_relation_by_name(rel_name.c_str());
  if (!comp) script_error(2, "Composante introuvable (%s).", rel_name.c_str());
  const uint32_t key = schema_relation_ident_key(comp);
  std::vector<uint32_t> components;
  if (key)
    for (uint32_t ac : sc_list(key, COLL::ppmattr_coll))
      if (sc16(ac, ATTR_COLL::ordre_tri)) components.push_back(ac);
  std::vector<uint32_t> texts;
  std::vector<bd_value> values;
  values.reserve(components.size());
  err_code error = err_protect([&] {
    for (uint32_t ac : components) {
      std::string t = word();
      values.push_back(component_value(sc32(ac, ATTR_COLL::pmtype), t, &texts));
    }
  });
  if (error) {
    for (uint32_t h : texts) mm_free(h, 0);
    err_raise(error);
  }
  const std::string name = word();
  int found = 0;
  bd_value out;
  error = err_protect([&] {
    if (!key) return;
    bd_value owner = bd_value_occ(0);
    // The sort direction's relation (the owner of the key's index, which
    // the engine finds whichever way the schema names the direction).
    if (sc32(key, COLL::pmdir_tri)) {
      uint32_t owner_relation = bd_index_where(key).owner_relation;
      mm_handle scope = owner_relation ? bd_script_first_occurrence(owner_relation) : 0;
      if (!scope) return;
      owner = bd_value_occ(scope);
    }
    std::vector<const bd_value *> list;
    for (const bd_value &v : values) list.push_back(&v);
    found = bd_find_by_key_list(&owner, key, &out, list.data(), unsigned(list.size()));
  });
  for (uint32_t h : texts) mm_free(h, 0);
  if (error) err_raise(error);
  if (!found || out.null1) script_error(2, "Record introuvable.", nullptr);
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(out.h1()));
  script_var_assign_text(name.c_str(), text);
  return 1;
}

// The kept program of BD_SWITCH: the first projet's name into argument 0.
qp_handle g_switch_program = 0;

// BD_SWITCH name: the first open instance whose project is named so
// (case-insensitive) becomes current; none: the current one stays, and
// the script stops.
int16_t switch_statement() {
  const std::string name = word();
  const uint32_t before = bd_ws.instance;
  const std::vector<uint32_t> all = bd_instance_list();
  for (uint32_t inst : all) {
    bd_db_select(inst);
    if (qp_stale(g_switch_program)) {
      uint32_t projet = schema_relation_by_name("projet");
      uint32_t nom = projet ? schema_relation_attr_by_name(projet, "nom") : 0;
      if (!nom) continue;
      qp_begin(&g_switch_program);
      qp_op(bd_table, qp_rec(projet), bd_tmp(1));
      qp_op(bd_consulter, bd_tmp(1), qp_rec(nom), bd_arg(0));
      qp_end();
    }
    bd_value nom;
    qp_cursor c = qp_open(g_switch_program, &nom);
    int got = qp_next(c);
    char text[242] = "";
    if (got && !nom.null1) bd_value_to_text(text, &nom, 0);
    qp_close(c);
    if (got && same(text, name.c_str())) return 1;
  }
  if (before) bd_db_select(before);
  script_error(2, "Base de donn\x82""es introuvable (%s).", name.c_str());
  return 0;
}

}  // namespace

int16_t bd_script_statement(script_token *tok, int16_t code) {
  switch (code) {
    case 28:  // BD_LOOP_BEGIN
      if (g_compiling) invalid("BD_LOOP_BEGIN");
      g_compiling = std::make_unique<program_loop>();
      qp_begin(nullptr);
      return 1;
    case 29:  // BD_LOOP
      if (g_compiling) {
        std::unique_ptr<program_loop> l = std::move(g_compiling);
        l->cursor = end_program(*l);
        g_loops.push_back(std::move(l));
      }
      return next_row();
    case 30:  // BD_LOOP_CONTINUE
      if (script_scope_current() > 1) script_scope_pop();
      return next_row();
    case 31:  // BD_LOOP_END
      if (g_compiling) {
        std::unique_ptr<program_loop> l = std::move(g_compiling);
        l->cursor = end_program(*l);
        close_loop(*l);
        return 1;
      }
      if (script_scope_current() > 1) script_scope_pop();
      return next_row();
    case 32: {  // BD_LOOP_BREAK
      if (script_scope_current() > 1) script_scope_pop();
      pop_loop();
      static const char *const openers[] = {"BD_LOOP", nullptr};
      script_skip_block(openers, "BD_LOOP_END", nullptr);
      return 1;
    }
    case SCRIPT_BD_FIND:
      return find_statement();
    case SCRIPT_BD_SWITCH:
      return switch_statement();
    default:
      if (code < 0 || code > 27) invalid(tok->text);
      return operation(tok, code);
  }
}

void bd_script_reset() {
  if (g_compiling) {
    if (qp_compiling()) {
      qp_cursor c = qp_end();
      if (c) qp_close(c);
    }
    release_texts(*g_compiling);
    g_compiling.reset();
  }
  while (!g_loops.empty()) pop_loop();
  qp_free(g_switch_program);
  g_switch_program = 0;
}

mm_handle bd_script_first_occurrence(uint32_t comp) {
  bd_value rel = qp_rec_value(comp), occ;
  qp_cursor c = qp_open(qp_std_scan, &rel, &occ);
  mm_handle found = qp_next(c) ? occ.h1() : 0;
  qp_close(c);
  return found;
}
