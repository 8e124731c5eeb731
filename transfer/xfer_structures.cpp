// Import of transfer files: external data structures. Each struct_ext
// occurrence names a parent and one component (a data element or a
// substructure); the rows, in file order, rebuild the project
// dictionary's structures through the data structure composition, with
// the base types and domains the data elements name, and then go.
#include <cstring>
#include <vector>

#include "base/chr.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_struct.h"
#include "model/app_services.h"
#include "transfer/xfer_import_state.h"

using namespace schema_col;
using namespace xfer_imp;

namespace {

// Turns the struct_ext rows into structures in one pass over handles collected beforehand,
// deleting each row once its component is filled in. A stack of open parents stands for the path
// from a structure's root to the substructure last entered. A row whose parent is on the stack
// adds there and closes the deeper levels, and any other parent name starts a new structure. Row
// order therefore decides the nesting: a substructure's own rows must come while it is still open.
// The pass runs under err_protect so that the shared limit texts are released before an error goes
// on.
bool null_text(const bd_value &v) { return v.null1 || xfer_text(v.h1()).empty(); }

// Two nulls are equal, but a null and an empty text are not; null_text is the test that treats
// those two alike.
bool same_text(const bd_value &a, const bd_value &b) {
  if (a.null1 || b.null1) return a.null1 == b.null1;
  return xfer_text(a.h1()) == xfer_text(b.h1());
}

// Names compare without regard to case or accents.
bool nocase_equal(const std::string &a, const std::string &b) {
  // The folding works byte by byte, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (txt_char_fold(uint8_t(a[i]), TXT_FOLD_UPPER | TXT_FOLD_ACCENTS) !=
        txt_char_fold(uint8_t(b[i]), TXT_FOLD_UPPER | TXT_FOLD_ACCENTS))
      return false;
  return true;
}

// A null is false whatever its data bytes hold, and any nonzero 16-bit value is true.
bool is_true(const bd_value &v) {
  uint16_t x = 0;
  std::memcpy(&x, v.data1, 2);
  return !v.null1 && x;
}

// A copy of a value whose text handle the copy owns.
bd_value owned(const bd_value &v) {
  bd_value c = v;
  bd_value_data_addref(&c);
  return c;
}

// An attribute number of 0 is skipped. The write gets a copy with its own reference, so the
// caller's value, such as a limit shared by many rows, still holds its own.
void put(mm_handle occ, uint32_t attr, const bd_value &v) {
  if (attr) write(occ, attr, owned(v));
}

// The occurrence of the relation in the project whose nom equals name
// (exactly), created when there is none.
mm_handle take_or_create(const bd_value &project, const char *comp_name, const bd_value &name, uint32_t type_attr,
                         mm_handle type_occ) {
  const uint32_t comp = schema_relation_by_name(comp_name), nom = attr_of(comp, "nom");
  // Only two relations are served: any name other than "type_base" is looked up in the project's
  // list of domains.
  const uint32_t list = attr_of("projet", comp_name == std::string("type_base") ? "les_type_base" : "les_domaine");
  for (mm_handle o : linked(project.h1(), list))
    if (relation_of(o) == comp && same_text(read(o, nom), name)) return o;
  bd_value o;
  bd_call_ajouter(&o, comp);
  put(o.h1(), nom, name);
  write(o.h1(), attr_of(comp, "le_projet"), project);
  // The base type is linked only on creation; a domain that was found keeps the one it has.
  if (type_attr) write(o.h1(), type_attr, bd_value_occ(type_occ));
  return o.h1();
}

// An open parent: its name as text (the rows that named it are deleted as
// the pass goes) and its structure node.
struct open_parent {
  std::string name;
  bd_value node;
};

}  // namespace

xfer_structures_result xfer_structures_update(const bd_value &project) {
  xfer_structures_result r;
  const uint32_t comp = schema_relation_by_name("struct_ext");
  if (!comp || project.null1) return r;
  // The handles are gathered and the cursor closed first, because the pass deletes rows of the
  // very relation being scanned.
  std::vector<mm_handle> rows;
  {
    bd_value rv = qp_rec_value(comp), o;
    qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
    while (c.next()) rows.push_back(o.h1());
    c.close();
  }
  if (rows.empty()) return r;
  r.todo = 1;
  // The composition's records in the current schema.
  uvo_struct_resolve();
  auto A = [&](const char *a) { return attr_of(comp, a); };
  const uint32_t ss = schema_relation_by_name("sous_struct");
  auto S = [&](const char *a) { return attr_of(ss, a); };
  // The type of prefix_min serves for all four limit attributes.
  const uint32_t t_ident = sc32(S("prefix_min"), ATTR::pmtype);
  // Limits: "1" (a whole level, read where older files wrote "10"), "0"
  // and "N".
  bd_value one = bd_value_text(t_ident, "1"), zero = bd_value_text(t_ident, "0"), many = bd_value_text(t_ident, "N");
  std::vector<open_parent> stack;
  // Index of the innermost open parent, which is the last entry of the stack; -1 until the first
  // row opens one.
  int32_t current = -1;
  err_code code = err_protect([&] {
    for (mm_handle row : rows) {
      if (!alive(row)) continue;
      const bd_value categorie = read(row, A("categorie"));
      // A row without a category stops the whole pass. The return leaves only the lambda, so the
      // limits are still released; earlier rows are already converted and deleted, while this one
      // and those after it stay.
      if (categorie.null1) {
        r.failed = 1;
        return;
      }
      uint16_t category = 0;
      std::memcpy(&category, categorie.data1, 2);
      const bd_value pere = read(row, A("pere_nom"));
      const std::string pere_text = xfer_text(pere.null1 ? 0 : pere.h1());
      // An exact match with the innermost parent skips the search. A name that differs only in
      // case or accents fails here but is still found by the loop.
      if (current < 0 || stack[size_t(current)].name != pere_text) {
        int32_t found = -1;
        for (size_t i = 0; i < stack.size(); ++i)
          if (nocase_equal(stack[i].name, pere_text)) {
            found = int32_t(i);
            break;
          }
        if (found >= 0) {
          // Going back to an outer parent closes the levels below it. With A, B and C open, a row
          // for A leaves only A; a later row for B then starts a new structure named B.
          stack.resize(size_t(found) + 1);
          current = found;
        } else {
          stack.clear();
          bd_value structure, root, name = pere;
          uvo_structure_create(&project, &name, &structure);
          const uint32_t st = relation_of(structure.h1());
          // The parent's alias and code name are taken only from the row that opens the structure;
          // later rows for the same parent are not consulted for them.
          put(structure.h1(), attr_of(st, "alias"), read(row, A("pere_alias")));
          put(structure.h1(), attr_of(st, "nom_code"), read(row, A("pere_nom_code")));
          uvo_structure_ensure_root(&structure, &root);
          stack.push_back({pere_text, root});
          current = 0;
        }
      }
      bd_value parent = stack[size_t(current)].node, name = read(row, A("fils_nom")), component;
      uvo_structure_add_component(&project, &parent, 0, &name, category, &component);
      // When no component results, the row is deleted all the same and the pass goes on without
      // setting failed.
      if (component.null1 || !alive(component.h1())) {
        destroy(row);
        continue;
      }
      const mm_handle c = component.h1();
      // The number comes from the parent's own list of components, so they follow the order of the
      // rows.
      bd_value seq;
      mod_next_sequence(&parent, attr_of("noeud_struct", "les_sous_struct_fils"), &seq);
      write(c, S("sequence"), seq);
      put(c, S("alias"), read(row, A("fils_alias")));
      put(c, S("nom_code"), read(row, A("fils_nom_code")));
      put(c, S("notice"), read(row, A("notice")));
      if (category == UVO_CATEGORY_ELEMENT) {
        put(c, S("longueur"), read(row, A("fils_longueur")));
        put(c, S("nb_decimale"), read(row, A("fils_nb_dec")));
        // One type name serves twice: "DATE" finds or creates a base type DATE and a domain DATE,
        // and the component is linked to the domain.
        const bd_value type = read(row, A("fils_type"));
        if (!type.null1) {
          mm_handle tb = take_or_create(project, "type_base", type, 0, 0);
          mm_handle dom = take_or_create(project, "domaine", type, attr_of("domaine", "le_type_base"), tb);
          write(c, S("le_domaine"), bd_value_occ(dom));
        }
      } else {
        stack.resize(size_t(current) + 1);
        // The substructure becomes the innermost parent under its own name, so following rows that
        // give this name as pere_nom add their components beneath it.
        stack.push_back({xfer_text(name.null1 ? 0 : name.h1()), bd_value_occ(read(c, S("le_noeud_struct")).h1())});
        current = int32_t(stack.size()) - 1;
      }
      // Prefix and suffix limits.
      bd_value pmin = read(row, A("prefix_min")), pmax = read(row, A("prefix_max"));
      bd_value smin = read(row, A("suffix_min")), smax = read(row, A("suffix_max"));
      const bd_value pid = read(row, A("prefix_ident")), sdep = read(row, A("suffix_dep"));
      // An identifying prefix overrides whatever prefix limits the row carries.
      if (is_true(pid)) pmin = pmax = one;
      if (category == UVO_CATEGORY_ELEMENT) {
        if (null_text(pmin)) pmin = one;
        if (null_text(pmax)) pmax = one;
        if (!pid.null1) write(c, S("prefix_ident"), pid);
      } else {
        if (is_true(sdep)) smin = smax = one;
        // With neither maximum given, the link becomes many to one: prefix 0,N and suffix 1,1 when
        // the minima are empty too.
        if (null_text(pmax) && null_text(smax)) {
          smax = one;
          pmax = many;
        }
        // A single missing maximum becomes the opposite of the other one. An identifying prefix
        // with no suffix limits thus gives prefix 1,1 and suffix 0,N.
        if (null_text(pmax)) pmax = same_text(smax, one) ? many : one;
        if (null_text(smax)) smax = same_text(pmax, one) ? many : one;
        // The minima are derived from the maxima, so both maxima must be settled by now: 1 gives
        // 1, anything else gives 0.
        if (null_text(pmin)) pmin = same_text(pmax, one) ? one : zero;
        if (null_text(smin)) smin = same_text(smax, one) ? one : zero;
        if (!pid.null1) write(c, S("prefix_ident"), pid);
        if (!sdep.null1) write(c, S("suffix_dep"), sdep);
        put(c, S("suffix_max"), smax);
        put(c, S("suffix_min"), smin);
      }
      put(c, S("prefix_max"), pmax);
      put(c, S("prefix_min"), pmin);
      // The row goes last, so an error while its component is being filled leaves it in place.
      destroy(row);
    }
  });
  bd_value_data_release(&one);
  bd_value_data_release(&zero);
  bd_value_data_release(&many);
  if (code) err_raise(code);
  return r;
}
