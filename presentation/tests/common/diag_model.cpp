/*
 * Builds small diagram models through the engine and reads or writes their attributes by slot
 * number, which diag_schema.attr turns into an attribute. SetUp creates and selects an instance.
 * make_model must come next, because it fills root_, which make_diagram and the figure and text
 * makers pass on. Changes made in an open transaction are ended by commit, and TearDown drops the
 * contexts before the base fixture closes down.
 */
#include "presentation/tests/common/diag_model.h"

#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "model/app_doc.h"
#include "base/tab.h"
#include "presentation/diag.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"

namespace diag_test {

using namespace schema_col;

namespace {
uint32_t type_of_slot(int slot) { return sc32(diag_schema.attr[slot], ATTR::pmtype); }
}  // namespace

bd_value slot_get(const bd_value &occ, int slot) {
  // The engine call takes a non-const pointer, so the caller's occurrence is copied first.
  bd_value o = occ, out;
  bd_call_consulter(&o, diag_schema.attr[slot], &out);
  return out;
}

void slot_set(const bd_value &occ, int slot, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, diag_schema.attr[slot], &v);
}

bd_value slot_rect(int slot, const geo_rect &r) {
  bd_value v;
  // The domain comes from the slot itself, so the value carries the type of the attribute it will
  // be written to.
  v.domain = type_of_slot(slot);
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}

geo_rect rect_of(const bd_value &v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}

// NULL counts as 0 and any nonzero 16-bit value as 1, so a stored 2 also gives 1.
int16_t flag_of(const bd_value &v) { return v.null1 ? 0 : int16_t(bd_rd16(v.data1, 0) != 0); }

bd_value bool_value(bool b) { return b ? bd_std_values.bool_true : bd_std_values.bool_false; }

void ModelTest::SetUp() {
  DiagTest::SetUp();
  doc_.window_handler = app_model_window_handler;
  ASSERT_EQ(err_protect([&] {
              diag_install_methods(&doc_);
              desk_ = desktop();
              doc_.desktop = desk_;
              instance_ = bd_call_db_create(schema_current_handle());
              bd_db_select(instance_);
            }),
            0);
}

void ModelTest::TearDown() {
  // The contexts go before their model, as when a model closes.
  err_protect([&] {
    // Dropping a context takes its entry out of the table, so entry 0 is read again each time:
    // three contexts take three passes.
    while (diag_contexts && tab_count(diag_contexts)) {
      mm_handle h = 0;
      tab_read(diag_contexts, 0, &h, 1);
      bd_value d = static_cast<diag_context *>(mm_deref(h, 0))->diagram;
      diag_context_drop(&d);
    }
  });
  // Protected separately, so an error raised while dropping contexts does not skip the uninstall.
  err_protect([&] { diag_uninstall_methods(&doc_); });
  DiagTest::TearDown();
}

bd_value ModelTest::make_model(bool shown) {
  auto rel = [](const char *n) { return schema_relation_by_name(n); };
  bd_tx_begin();
  bd_call_ajouter(&project_, rel("projet"));
  bd_call_ajouter(&represent_, rel("represent"));
  bd_call_ajouter(&root_, rel("repres_zelmor"));
  slot_set(represent_, DIAG_A_REPRESENT_NOM, bd_value_text(type_of_slot(DIAG_A_REPRESENT_NOM), "Model_1"));
  slot_set(represent_, DIAG_A_REPRESENT_LE_PROJET, project_);
  slot_set(root_, DIAG_A_ROOT_LE_PROJET, project_);
  slot_set(root_, DIAG_A_ROOT_LE_REPRESENT, represent_);
  slot_set(root_, DIAG_A_ROOT_EST_DIAGRAMME, bool_value(true));
  // root_ has to exist by now, as the diagram is linked to it.
  bd_value d = make_diagram(shown);
  bd_tx_end();
  return d;
}

bd_value ModelTest::make_diagram(bool shown) {
  bd_value diagram;
  bd_tx_begin();
  bd_call_ajouter(&diagram, schema_relation_by_name("diagramme"));
  slot_set(diagram, DIAG_A_LE_REPRES_ZELMOR, root_);
  slot_set(diagram, DIAG_A_EST_MONTRE, bool_value(shown));
  // The counter belongs to the fixture, so the first diagram gets 1 and later ones 2, 3 and so on,
  // across calls.
  slot_set(diagram, DIAG_A_NUMERO, bd_value_u32(type_of_slot(DIAG_A_NUMERO), ++diagrams_));
  bd_tx_end();
  return diagram;
}

bd_value ModelTest::make_figure(const bd_value &diagram, const geo_rect &r, uint16_t category, bd_value *role) {
  bd_value fig, rep, rg, root = root_, d = diagram;
  bd_value cat = bd_value_u16(type_of_slot(DIAG_A_FIGURE_CATEGORIE), category);
  bd_value surf = slot_rect(DIAG_A_REP_SURF, r);
  qp_open(creation_query(5), &fig, &root, &cat);
  qp_open(creation_query(0), &rep, &root, &d, &surf);
  // Runs last because it takes both the representation and the figure made above; its result is
  // what role receives.
  qp_open(creation_query(4), &rg, &root, &rep, &fig);
  if (role) *role = rg;
  return rep;
}

bd_value ModelTest::make_text(const bd_value &diagram, const geo_rect &r, const char *text, bd_value *role) {
  bd_value obj, rep, rg, root = root_, d = diagram;
  bd_value t = bd_value_text(type_of_slot(DIAG_A_TEXTE_TEXTE), text);
  bd_value surf = slot_rect(DIAG_A_REP_SURF, r);
  qp_open(creation_query(12), &obj, &root, &t);
  qp_open(creation_query(0), &rep, &root, &d, &surf);
  // As for a figure, the text object and its representation must both exist before this joins
  // them.
  qp_open(creation_query(13), &rg, &root, &rep, &obj);
  if (role) *role = rg;
  return rep;
}

void ModelTest::commit() {
  err_code code = err_protect([] { bd_tx_end(); });
  // Violations are reported before the assertion, which would leave the function at once and hide
  // which attribute failed.
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << "violation " << v.code << " " << (v.relation ? sc_str(v.relation, COMP::nom) : "") << "."
                  << (v.attr ? sc_str(v.attr, ATTR::nom) : "");
  }
  ASSERT_EQ(code, 0) << "the transaction commits";
}

}  // namespace diag_test
