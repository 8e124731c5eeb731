// Presentation defaults and triggers: what a new project, represent,
// presentation root and diagram receive in the commit that creates them, a
// new diagram's fonts, and the watchers that bring font, page-break, grid,
// password and notation-font changes into the contexts and the program.
#include "presentation/diag_defaults.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx_font.h"
#include "base/tab.h"
#include "base/val_date.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_fontdlg.h"
#include "model/app_services.h"
#include "platform/user.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"

using namespace schema_col;

namespace {

// diag_stamp_date compares an attribute's domain with this type to choose between storing the date
// and time exactly as env_now gives them and packing them first.
constexpr uint16_t TYPE_DATE = 14;  // the unpacked date and time
// Fallback number of the current font, used only while diag_doc is null; otherwise
// diag_doc->font_current decides.
constexpr uint16_t FONT_CURRENT = 22000;
constexpr int FONT_TOTAL = 24;      // the current font and the 23 concept fonts

uint32_t rel(const char *name) { return schema_relation_by_name(name); }
// The result is tested against 0 before each default is written, so an attribute the lookup does
// not find is skipped instead of being passed on to a write.
uint32_t attr_of(const char *relation, const char *name) { return diag_access::attr(relation, name); }
using diag_access::read;
using diag_access::type_of;

// Attribute 0 gives false, the same answer as a filled attribute, so callers treat an unknown
// attribute as having nothing to fill.
bool is_null(const bd_value &occ, uint32_t a) { return a && read(occ, a).null1; }

// Writes v when the attribute is NULL.
void default_value(const bd_value &occ, uint32_t a, bd_value v) {
  // Values already set by the creating transaction win over the default, and a second run over the
  // same occurrence changes nothing.
  if (!a || !is_null(occ, a)) return;
  bd_value o = occ;
  bd_call_modifier(&o, a, &v);
}

// The attribute is tested here as well as in default_value because type_of(a) is evaluated before
// that call.
void default_bool(const bd_value &occ, uint32_t a, uint16_t v) {
  if (a) default_value(occ, a, bd_value_u16(type_of(a), v));
}

void default_text(const bd_value &occ, uint32_t a, const std::string &text) {
  // The NULL test comes before bd_value_text so that no text value is built when there is nothing
  // to write.
  if (!a || !is_null(occ, a)) return;
  bd_value v = bd_value_text(type_of(a), text.c_str());
  bd_value o = occ;
  bd_call_modifier(&o, a, &v);
}

std::string list_text(uint16_t list, uint16_t i) {
  // Zeroed first, so the result is an empty string if the table call writes nothing; longer
  // entries are bounded by the 256 bytes.
  char buf[256] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

// prefix + n, n from the number of open instances upward until no open
// model of the schema has that value.
std::string unique_name(uint32_t a, const std::string &prefix) {
  // With three instances open and the prefix P, the tries are P3, P4 and so on until
  // app_value_in_open_models reports a free one. Starting at the instance count only shortens the
  // search; uniqueness comes from the test itself.
  for (uint32_t n = uint32_t(bd_instance_list().size());; ++n) {
    std::string name = prefix + std::to_string(n);
    bd_value v = bd_value_text(type_of(a), name.c_str());
    int16_t used = app_value_in_open_models(a, &v);
    // Each turn builds its own text value, so it is released before the result is looked at, on
    // the return path and on the retry path alike.
    bd_value_data_release(&v);
    if (!used) return name;
  }
}

bool is_metric() { return env_is_metric() != 0; }

void project_defaults(const bd_value &occ) {
  uint32_t nom = attr_of("projet", "nom");
  // The outer NULL test looks redundant beside the one in default_text, but the argument is
  // computed first: without it every named project would still search the open models for a free
  // name.
  if (nom && is_null(occ, nom)) default_text(occ, nom, unique_name(nom, list_text(diag_doc->project_names, 0)));
  diag_stamp_date(&occ, attr_of("projet", "date_creation"), 1);
  diag_stamp_date(&occ, attr_of("projet", "date_modif"), 1);
}

// The represent's texts, only when it is the role of a presentation root
// marked as a diagram presentation (NULL counts as marked: the root's own
// default may come later in the same commit).
void represent_defaults(const bd_value &occ) {
  // le_role is kept from the role's side: its link, not a stored value.
  mm_handle h = 0;
  {
    bd_link_cursor c;
    bd_value role;
    if (bd_link_open(&c, 0, &occ, attr_of("represent", "le_role"), &role)) {
      // Only the first linked role is taken. Its handle is copied out because the role value
      // belongs to this inner block and is filled by the cursor.
      if (bd_link_next(&c)) h = role.h1();
      bd_link_close(&c);
    }
  }
  // h stays 0 when the represent has no role linked yet. Then, as for a role of another relation,
  // every attribute is left as it is.
  if (!h || bd_occ_relation(&h) != rel("repres_zelmor")) return;
  bd_value root = bd_value_occ(h);
  bd_value marked = read(root, attr_of("repres_zelmor", "est_diagramme"));
  if (!marked.null1 && bd_rd16(marked.data1, 0) == 0) return;
  uint16_t names = diag_doc->model_names;
  // Three entries of the same string list are used: 0 is the prefix of the name, 1 the version and
  // 2 the formalism.
  default_text(occ, attr_of("represent", "version"), list_text(names, 1));
  uint32_t nom = attr_of("represent", "nom");
  if (nom && is_null(occ, nom)) default_text(occ, nom, unique_name(nom, list_text(names, 0)));
  default_text(occ, attr_of("represent", "formalisme"), list_text(names, 2));
  diag_stamp_date(&occ, attr_of("represent", "date_creation"), 1);
  diag_stamp_date(&occ, attr_of("represent", "date_modif"), 1);
}

// The writes are independent of each other, so their order does not matter. The unit becomes 1 for
// a metric environment and 2 otherwise.
void root_defaults(const bd_value &occ) {
  uint32_t unit = attr_of("repres_zelmor", "unite_mesure");
  if (unit) default_value(occ, unit, bd_value_u16(type_of(unit), is_metric() ? 1 : 2));
  // This is not a neutral start value: diag_password_watch takes a nonzero mp_prem_sauve as a
  // reason to clear the password flag of the model's contexts.
  default_bool(occ, attr_of("repres_zelmor", "mp_prem_sauve"), 1);
  uint32_t count = attr_of("repres_zelmor", "nb_modif");
  if (count) default_value(occ, count, bd_value_u32(type_of(count), 0));
  // The default agrees with represent_defaults, which already treats a NULL est_diagramme as
  // marked, so either occurrence may be handled first in the commit.
  default_bool(occ, attr_of("repres_zelmor", "est_diagramme"), 1);
  default_bool(occ, attr_of("repres_zelmor", "s_couleur_imp"), 0);
  default_bool(occ, attr_of("repres_zelmor", "s_cadre_imp"), 0);
}

// One more than the largest numero of the diagrams of the same root
// (unsigned, NULL ones skipped); 1 without any.
uint32_t next_diagram_number(const bd_value &diagram) {
  uint32_t numero = attr_of("diagramme", "numero");
  bd_value root = read(diagram, attr_of("diagramme", "le_repres_zelmor"));
  uint32_t highest = 0;
  // A diagram not yet attached to a root has no siblings to look at and gets number 1.
  if (!root.null1 && root.h1()) {
    bd_link_cursor c;
    bd_value d;
    if (bd_link_open(&c, 0, &root, attr_of("repres_zelmor", "les_diagramme"), &d)) {
      while (bd_link_next(&c)) {
        // The new diagram may already be linked to the root, so it is left out of its own maximum.
        if (d.h1() == diagram.h1()) continue;
        bd_value n = read(d, numero);
        // Gaps are not filled: siblings numbered 1, 4 and NULL give 5 for the new diagram.
        if (!n.null1 && bd_rd32(n.data1, 0) > highest) highest = bd_rd32(n.data1, 0);
      }
      bd_link_close(&c);
    }
  }
  return highest + 1;
}

void diagram_defaults(const bd_value &occ) {
  uint32_t numero = attr_of("diagramme", "numero");
  // Testing for NULL first avoids walking all the sibling diagrams for a diagram that already has
  // its number.
  if (numero && is_null(occ, numero)) default_value(occ, numero, bd_value_u32(type_of(numero), next_diagram_number(occ)));
  uint32_t no_rg = attr_of("diagramme", "no_rg");
  if (no_rg) default_value(occ, no_rg, bd_value_u32(type_of(no_rg), 0));
  default_bool(occ, attr_of("diagramme", "est_montre"), 1);
  default_bool(occ, attr_of("diagramme", "page_montre"), 0);
  uint32_t grid = attr_of("diagramme", "grille");
  if (grid && is_null(occ, grid)) {
    // The same step is used on both axes: 1000 in a metric environment, 2540 otherwise.
    int32_t g = is_metric() ? 1000 : 2540;
    int32_t pair[2] = {g, g};
    bd_value v;
    // The pair is stored as two consecutive 32-bit integers in data1. diag_context_values_watch
    // copies them back in the same order, so both places must change together.
    v.domain = type_of(grid);
    v.null1 = 0;
    std::memcpy(v.data1, pair, sizeof pair);
    default_value(occ, grid, v);
  }
  default_bool(occ, attr_of("diagramme", "grille_active"), 0);
  default_bool(occ, attr_of("diagramme", "grille_montre"), 0);
}

// ---- Fonts of a new diagram ------------------------------------------------------------

// The numeros of the diagram's fonts.
std::vector<uint16_t> font_numbers(const bd_value &diagram) {
  std::vector<uint16_t> out;
  bd_link_cursor c;
  bd_value f;
  uint32_t numero = attr_of("fonte", "numero");
  if (bd_link_open(&c, 0, &diagram, attr_of("diagramme", "les_fonte"), &f)) {
    while (bd_link_next(&c)) {
      bd_value n = read(f, numero);
      // A font without a number is kept as 0 and duplicates are kept too, so the size of the
      // result counts fonts and not distinct numbers.
      out.push_back(n.null1 ? 0 : bd_rd16(n.data1, 0));
    }
    bd_link_close(&c);
  }
  return out;
}

void add_font(const bd_value &diagram, uint16_t number, const char *face, uint16_t size, uint16_t style) {
  // The root is read from the diagram up front; the font is linked to both, but to the root only
  // when the diagram has one.
  bd_value root = read(diagram, attr_of("diagramme", "le_repres_zelmor"));
  bd_value font;
  bd_call_ajouter(&font, rel("fonte"));
  uint32_t numero = attr_of("fonte", "numero"), value = attr_of("fonte", "fonte");
  bd_value n = bd_value_u16(type_of(numero), number);
  // The number is written before the font value; font_into_context ignores a font whose numero is
  // NULL.
  bd_call_modifier(&font, numero, &n);
  mm_handle text = 0;
  // The length includes the terminating zero, because font_into_context later reads the block as a
  // C string.
  env_handle_from_bytes(&text, face, uint32_t(std::strlen(face) + 1));
  bd_value v;
  v.domain = type_of(value);
  v.null1 = 0;
  // Layout of a font value: bytes 0 to 3 hold the handle of the face text, 4 and 5 the size, 6 and
  // 7 the style. font_into_context unpacks exactly this layout.
  std::memcpy(v.data1, &text, 4);
  std::memcpy(v.data1 + 4, &size, 2);
  std::memcpy(v.data1 + 6, &style, 2);
  // The write takes the new face text's reference.
  bd_call_modifier(&font, value, &v);
  bd_value d = diagram;
  bd_call_modifier(&font, attr_of("fonte", "le_diagramme"), &d);
  if (!root.null1) bd_call_modifier(&font, attr_of("fonte", "le_repres_zelmor"), &root);
}

void diagram_fonts(const bd_value &diagram) {
  std::vector<uint16_t> have = font_numbers(diagram);
  // Once 24 fonts are linked nothing is checked further. Below that only missing numbers are
  // added: with the fallback numbers and 22001 to 22010 present, 22011 to 22023 and then 22000 are
  // created.
  if (have.size() >= size_t(FONT_TOTAL)) return;
  // The diagram the application names for a new diagram's print settings
  // and fonts comes with the application's requests; without one every
  // font is Helv 8.
  auto has = [&](uint16_t n) {
    for (uint16_t h : have)
      if (h == n) return true;
    return false;
  };
  uint16_t first = diag_doc ? diag_doc->font_first : 22001;
  uint16_t count = diag_doc ? diag_doc->font_count : 23;
  for (uint16_t i = 0; i < count; ++i)
    if (!has(uint16_t(first + i))) add_font(diagram, uint16_t(first + i), "Helv", 8, 0);
  uint16_t current = diag_doc ? diag_doc->font_current : FONT_CURRENT;
  if (!has(current)) add_font(diagram, current, "Helv", 8, 0);
}

// ---- Watchers ------------------------------------------------------------------------------

uint32_t g_notation_font = 0, g_password = 0, g_fonts = 0, g_values_after = 0, g_values_commit = 0;

// The context of the diagram a font or diagram occurrence belongs to.
mm_handle context_of_change(const bd_watch_event *e) {
  // A changed diagram is its own starting point, while a font leads to its diagram through
  // le_diagramme. A font not linked to a diagram gives 0, which the caller takes as no context to
  // update.
  bd_value occ = e->walk->occurrence;
  if (e->relation == rel("fonte")) occ = read(occ, attr_of("fonte", "le_diagramme"));
  if (occ.null1 || !occ.h1()) return 0;
  return diag_context_find(&occ);
}

void font_into_context(mm_handle h, const bd_value &font_occ, const bd_value &v) {
  bd_value n = read(font_occ, attr_of("fonte", "numero"));
  if (n.null1) return;
  uint16_t numero = bd_rd16(n.data1, 0);
  diag_context *c = static_cast<diag_context *>(mm_deref(h, 1));
  gfx_font *target = nullptr;
  // The current font has its own field; the concept fonts are indexed from font_first. With
  // font_first 22001 and 23 fonts, number 22005 is entry 4, and 22024 matches nothing and is
  // ignored.
  if (numero == c->doc->font_current)
    target = &c->current_font;
  else if (numero >= c->doc->font_first && numero < c->doc->font_first + c->doc->font_count)
    target = diag_context_fonts(c) + (numero - c->doc->font_first);
  if (!target) return;
  char face[32] = {};
  uint32_t text = 0;
  uint16_t size = 0, style = 0;
  if (!v.null1) {
    std::memcpy(&text, v.data1, 4);
    std::memcpy(&size, v.data1 + 4, 2);
    std::memcpy(&style, v.data1 + 6, 2);
    // The buffer is zeroed and at most 31 characters are copied, so a longer face name is cut but
    // stays terminated.
    if (text) std::strncpy(face, static_cast<const char *>(mm_deref(text, 0)), sizeof face - 1);
  }
  // Size and style travel in one 32-bit word, size in the low half: size 8 with style 1 gives
  // 65544. A NULL value sets an empty face with size and style 0.
  gfx_font_set(target, face, int32_t(uint32_t(size) | (uint32_t(style) << 16)));
}

}  // namespace

// ---- Defaults of added occurrences ---------------------------------------------------------

void diag_new_presentation_defaults(diag_doc_class *, bd_watch_event *e) {
  if (!e || e->status != 0) return;
  bd_value occ = e->walk->occurrence;
  uint32_t r = e->relation;
  // The writes form an updating step of the commit: inside a transaction
  // level, so that references keep their identity companions.
  bd_tx_begin();
  // Each relation has its own set of defaults; an event for another relation passes through
  // without a write.
  if (r == rel("projet"))
    project_defaults(occ);
  else if (r == rel("represent"))
    represent_defaults(occ);
  else if (r == rel("repres_zelmor"))
    root_defaults(occ);
  else if (r == rel("diagramme"))
    diagram_defaults(occ);
  bd_tx_end();
}

void diag_diagram_fonts_watch(bd_watch_event *e) {
  if (!e || e->status != 0) return;
  // A transaction level is opened here as in diag_new_presentation_defaults, since add_font
  // creates occurrences and links them.
  bd_tx_begin();
  diagram_fonts(e->walk->occurrence);
  bd_tx_end();
}

void diag_context_values_watch(bd_watch_event *e) {
  // Without values there is nothing to copy, and an event of status 1 is ignored, so the context
  // keeps what it had.
  if (!e || !e->values || e->status == 1) return;
  mm_handle h = context_of_change(e);
  if (!h) return;
  const bd_value &v = e->values[0];
  bd_value occ = e->walk->occurrence;
  uint32_t a = e->attribute;
  diag_context *c = static_cast<diag_context *>(mm_deref(h, 1));
  // The context's flags hold just 0 or 1: NULL becomes 0 and any nonzero value becomes 1.
  auto flag = [&](uint16_t *field) { *field = (!v.null1 && bd_rd16(v.data1, 0)) ? 1 : 0; };
  if (a == attr_of("fonte", "fonte")) {
    font_into_context(h, occ, v);
  } else if (a == attr_of("diagramme", "page_montre")) {
    flag(&c->page_breaks_shown);
  } else if (a == attr_of("diagramme", "grille_active")) {
    flag(&c->grid_active);
  } else if (a == attr_of("diagramme", "grille_montre")) {
    flag(&c->grid_shown);
  } else if (a == attr_of("diagramme", "grille")) {
    // A NULL grid falls back to 1000 on both axes here, whatever the environment's units.
    int32_t g[2] = {1000, 1000};
    if (!v.null1) std::memcpy(g, v.data1, sizeof g);
    c->grid[0] = g[0];
    c->grid[1] = g[1];
  } else {
    // Leaving here avoids a repaint for an attribute that changed nothing in the context.
    return;
  }
  c = static_cast<diag_context *>(mm_deref(h, 0));
  // The context fields are updated in both phases, but the window is invalidated only outside the
  // commit phase.
  if (c->window && !(e->code & BD_WATCH_COMMIT_PHASE)) InvalidateRect(c->window, nullptr, TRUE);
}

void diag_notation_font_watch(bd_watch_event *e) {
  if (!e || e->status == 1) return;
  bd_value occ = e->walk->occurrence;
  font_apply_default(&occ, e->attribute);
}

void diag_password_watch(bd_watch_event *e) {
  if (!e || !e->values) return;
  // Any reported change of mot_passe_maj clears the flag, even to NULL, whereas mp_prem_sauve does
  // so only when it is set to a nonzero value.
  bool clear = e->attribute == attr_of("repres_zelmor", "mot_passe_maj");
  if (e->attribute == attr_of("repres_zelmor", "mp_prem_sauve")) {
    const bd_value &v = e->values[0];
    clear = !v.null1 && bd_rd16(v.data1, 0) != 0;
  }
  if (!clear) return;
  // The event is taken to concern the current database, so only contexts of that model lose the
  // flag; other open models keep theirs.
  uint32_t model = bd_db_current();
  for (mm_handle h : diag_context_list()) {
    diag_context *c = static_cast<diag_context *>(mm_deref(h, 1));
    if (c->model == model) c->flags &= uint16_t(~DIAG_CTX_PASSWORD);
  }
}

// ---- The date stamp ---------------------------------------------------------------------------

void diag_stamp_date(const bd_value *occ, uint32_t attr, int16_t null_only) {
  if (!attr || !occ || occ->null1) return;
  bd_value o = *occ;
  // With null_only an existing date is kept, as for a creation date; without it the date is
  // overwritten on every call.
  if (null_only && !read(o, attr).null1) return;
  val_date_time now{};
  env_now(&now);
  bd_value v;
  v.domain = type_of(attr);
  v.null1 = 0;
  if (v.domain == bd_domain(TYPE_DATE)) {
    std::memcpy(v.data1, &now, sizeof now);
  } else {
    val_packed_date packed = 0;
    val_date_pack(&packed, &now);
    std::memcpy(v.data1, &packed, sizeof packed);
  }
  bd_call_modifier(&o, attr, &v);
}

// ---- Installation ----------------------------------------------------------------------------------

void diag_install_triggers() {
  // Watch descriptions refer to these arrays, which are static so that they outlive this call.
  // Their contents are looked up again at every installation.
  static uint32_t rel_represent[1], attr_notation[1], rel_root[1], attr_password[2], rel_diagram[1],
      rel_values[2], attr_values[5], attr_font[1], rel_font[1];
  rel_represent[0] = rel("represent");
  attr_notation[0] = attr_of("represent", "fonte_not");
  bd_watch_parts notation;
  notation.relations = rel_represent;
  notation.attributes = attr_notation;
  g_notation_font = bd_watch_create(0x5808, diag_notation_font_watch, notation);

  rel_root[0] = rel("repres_zelmor");
  attr_password[0] = attr_of("repres_zelmor", "mot_passe_maj");
  attr_password[1] = attr_of("repres_zelmor", "mp_prem_sauve");
  bd_watch_parts password;
  password.relations = rel_root;
  password.attributes = attr_password;
  g_password = bd_watch_create(0x5008, diag_password_watch, password);

  diag_context_watch_install();
  diag_instance_hook_install();
  // The commit check of the window services, then the page watcher, take
  // their places here.

  rel_diagram[0] = rel("diagramme");
  bd_watch_parts fonts;
  fonts.relations = rel_diagram;
  // This watch names a relation but no attributes, unlike the others created here.
  g_fonts = bd_watch_create(0xA881, diag_diagram_fonts_watch, fonts);

  // The place watcher of the drawing windows takes its place here.

  rel_values[0] = rel("fonte");
  rel_values[1] = rel("diagramme");
  attr_values[0] = attr_of("fonte", "fonte");
  attr_values[1] = attr_of("diagramme", "page_montre");
  attr_values[2] = attr_of("diagramme", "grille");
  attr_values[3] = attr_of("diagramme", "grille_active");
  attr_values[4] = attr_of("diagramme", "grille_montre");
  bd_watch_parts values;
  values.relations = rel_values;
  values.attributes = attr_values;
  g_values_after = bd_watch_create(0x5A08, diag_context_values_watch, values);
  rel_font[0] = rel("fonte");
  attr_font[0] = attr_of("fonte", "fonte");
  bd_watch_parts font;
  font.relations = rel_font;
  font.attributes = attr_font;
  // The same handler is installed a second time for the font value alone, under another event
  // mask, and its handle is kept separately so that both can be deleted.
  g_values_commit = bd_watch_create(0x5088, diag_context_values_watch, font);

  // The layout and view watchers of zoom and scrolling take their places
  // here.
}

void diag_uninstall_triggers() {
  // The watches go in the reverse order of their creation. Each handle is zeroed afterwards, so a
  // second call finds no watch to delete.
  for (uint32_t *w : {&g_values_commit, &g_values_after, &g_fonts, &g_password, &g_notation_font}) {
    if (*w) bd_watch_delete(*w);
    *w = 0;
  }
  diag_instance_hook_remove();
  diag_context_watch_remove();
}
