// The screen engine's test fixture (ecran_fixture.h).
#include "screens/tests/common/ecran_fixture.h"

#include <cstring>
#include <filesystem>
#include <utility>

#include "base/gfx.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_module.h"
#include "screens/ecran_page.h"
#include "screens/tests/common/screens_scene.h"

// Runs screen engine tests against a small schema and database, with the framework and a desktop
// window up, and gives them helpers to open screens, find their dialogs and read stored values.
// Procedure numbers met by the engine go through a resolver to trampolines, which call whatever
// hooks the test has put in static slots. Steps queued by a test run one at a time when the
// harness is idle, so they can act while a call that opens a window is still waiting. SetUp builds
// the layers in order and TearDown undoes them, clearing the static state so that nothing carries
// over to the next test.
const pf_resource_set *zav_app_resources();
const pf_resource_set *zav_mini_resources();

using namespace schema_col;

// Static because the trampolines are plain functions with no fixture to reach. A null page handler
// means the engine's default handler; a null class procedure or operation slot makes its
// trampoline return 0.
int16_t (*ecran_fixture::page_handler)(HWND, fm_message *) = nullptr;
int16_t (*ecran_fixture::class_procedure)(bd_value *, void *) = nullptr;
int16_t (*ecran_fixture::ops[160])(ecran_instance *, fm_message *, uint32_t, int16_t) = {};

namespace {

// These point into the running fixture, since the box callback has no context argument. They are
// null outside a test.
std::vector<std::string> *g_boxes = nullptr;
int16_t *g_answer = nullptr;

// Stands in for a message box: the text is kept for the test to check and the answer is read at
// the time of the call, so a step may change it between two boxes.
int16_t record_box(const char *, const char *text, int16_t, int16_t) {
  if (g_boxes) g_boxes->push_back(text);
  return g_answer ? *g_answer : 1;
}

int16_t desktop_handler(HWND, fm_message *) { return 0; }

int16_t call_page_handler(HWND dialog, fm_message *msg) {
  return ecran_fixture::page_handler ? ecran_fixture::page_handler(dialog, msg) : ecran_default_handler(dialog, msg);
}
// The procedure is not told its own number, so each number needs its own instance, with N
// selecting the slot.
template <uint16_t N> int16_t call_op(ecran_instance *inst, fm_message *msg, uint32_t operand, int16_t phase) {
  return ecran_fixture::ops[N] ? ecran_fixture::ops[N](inst, msg, operand, phase) : 0;
}
// Turns a run-time number into a compile-time instance: the fold compares it with each N and only
// the match assigns. For 52 the result is call_op<52>; a number outside the sequence gives null.
template <uint16_t... N> schema_proc op_trampoline(uint16_t number, std::integer_sequence<uint16_t, N...>) {
  schema_proc out = nullptr;
  ((number == N ? (out = reinterpret_cast<schema_proc>(&call_op<N>), 0) : 0), ...);
  return out;
}
int16_t call_class_procedure(bd_value *occ, void *message) {
  return ecran_fixture::class_procedure ? ecran_fixture::class_procedure(occ, message) : 0;
}

// The operation numbers tested here and the sequence below must agree, or an accepted number would
// resolve to null. For example 53 reaches slot 53, while 62 falls through to the database
// resolver.
schema_proc test_resolver(uint16_t number) {
  if (number == 83 || number == 128) return reinterpret_cast<schema_proc>(&call_page_handler);
  if (number <= 3 || (number >= 51 && number <= 55) || number == 61 || number == 63)
    return op_trampoline(number, std::integer_sequence<uint16_t, 0, 1, 2, 3, 51, 52, 53, 54, 55, 61, 63>{});
  if (number == 153) return reinterpret_cast<schema_proc>(&call_class_procedure);
  return bd_proc_resolver(number);
}

}  // namespace

void ecran_fixture::start_modules() { ecran_module_init(); }
void ecran_fixture::stop_modules() { ecran_module_term(); }

void ecran_fixture::SetUp() {
  pf_harness_reset();
  // Where the tests save what a person looks at (build/screens-demo/).
  std::filesystem::create_directories("screens-demo");
  schema_id_ = screens_schema_;
  resolver_ = test_resolver;
  bd_fixture::SetUp();
  if (HasFatalFailure()) return;
  pf_resources_add(zav_app_resources());
  gfx_init();
  fw_module_init();
  // Tells TearDown that there are windows and modules to take down. It is set before the assertion
  // below, so a failure there still gets the full cleanup.
  framework_ = true;
  fw_main_loop_reset();
  ASSERT_TRUE(screens_scene::register_classes());
  fw_create_desktop(&desk_, desktop_handler, 0, 0);
  g_boxes = &boxes_;
  g_answer = &answer_;
  fw_journal_box_answer = record_box;
  pf_harness_on_idle([this] {
    if (steps_.empty()) return false;
    // The step leaves the queue before it runs: if it starts a nested message loop, the next idle
    // call takes the following step instead of repeating this one.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
    return true;
  });
  T = rel("t");
  a_code = attr(T, "code");
  a_num = attr(T, "num");
  bd_tx_begin();
  bd_value p;
  bd_call_ajouter(&p, rel("projet"));
  projet_ = p.h1();
  write(projet_, attr(rel("projet"), "nom"), text("P1"));
  t1_ = make_t("alpha", 7);
  t2_ = make_t("beta", 8);
  bd_tx_end();
}

void ecran_fixture::TearDown() {
  // The callback captures this fixture, so it goes before any pumping below can run a leftover
  // step.
  pf_harness_on_idle(nullptr);
  if (framework_) {
    EXPECT_EQ(open_count(), 0) << "a screen instance is still open";
    // What a failed test left open goes with its data base (hook 37).
    fw_journal_box_answer = nullptr;
    if (fw_desktop) fw_close_desktop(fw_desktop);
    pf_harness_pump();
    fw_module_term();
    gfx_term();
  }
  g_boxes = nullptr;
  g_answer = nullptr;
  page_handler = nullptr;
  class_procedure = nullptr;
  for (auto &op : ops) op = nullptr;
  // The programs the test had compiled stay with the set until it is
  // unloaded: free them before the engine's handle count.
  if (started_) err_protect([] {
    fld_cache_flush();
    ecran_watch_drop(0);
  });
  bd_fixture::TearDown();
  pf_harness_reset();
  pf_classes_reset();
}

// Gives a record's place in its table by arithmetic: with first 100 and size 20, index 2 gives
// 140. An index at or past the count gives 0.
uint32_t ecran_fixture::record(unsigned table, unsigned index) {
  const schema_table_desc &d = sc_arena().desc[table];
  return index < d.count ? d.first + index * d.size : 0;
}

// Finds a screen by exact name. A missing name fails the test without stopping it, and the caller
// goes on with 0.
uint32_t ecran_fixture::screen(const char *nom) {
  const schema_table_desc &d = sc_arena().desc[T_ECRAN];
  for (unsigned i = 0; i < d.count; ++i)
    if (std::strcmp(sc_str(record(T_ECRAN, i), ECRAN::nom), nom) == 0) return record(T_ECRAN, i);
  ADD_FAILURE() << "no screen " << nom;
  return 0;
}

uint32_t ecran_fixture::group(const char *nom) {
  const schema_table_desc &d = sc_arena().desc[T_TABLE];
  for (unsigned i = 0; i < d.count; ++i)
    if (std::strcmp(sc_str(record(T_TABLE, i), TABLE::nom), nom) == 0) return record(T_TABLE, i);
  ADD_FAILURE() << "no group " << nom;
  return 0;
}

// Returns the first element of the group bound to the named attribute; type -2 accepts any element
// type, which matters when one attribute is shown by several. Elements without an attribute are
// passed over.
uint32_t ecran_fixture::field(uint32_t grp, const char *attr_name, int16_t type) {
  for (uint32_t f : sc_list(grp, TABLE::ppmelement)) {
    uint32_t a = sc32(f, ELEMENT::pmattr);
    if (a && std::strcmp(sc_str(a, ATTR::nom), attr_name) == 0 &&
        (type == -2 || sc_i16(f, ELEMENT::type) == type))
      return f;
  }
  ADD_FAILURE() << "no field " << attr_name;
  return 0;
}

int32_t ecran_fixture::open_count() {
  mm_handle open = ecran_open_instances();
  return open ? tab_count(open) : 0;
}

// Without an occurrence the entry list stays empty and key_group is not looked at. An error raised
// by the engine becomes a test failure here rather than leaving the helper.
mm_handle ecran_fixture::open(const char *screen_name, const char *key_group, mm_handle occurrence, uint32_t page) {
  mm_handle h = 0;
  std::vector<ecran_group_entry> entries;
  if (occurrence) entries.push_back({group(key_group), 1, occ(occurrence), 0});
  err_code code = err_protect([&] { ecran_open(&h, desk_, screen(screen_name), page, entries); });
  EXPECT_EQ(code, 0) << screen_name;
  pf_harness_pump();
  return h;
}

uint32_t ecran_fixture::page_of(const char *screen_name, unsigned n) {
  return sc_list(screen(screen_name), ECRAN::ppmpage)[n];
}

// The page block is read only while the instance is locked, and a page not flagged open gives a
// null window whatever its block holds.
HWND ecran_fixture::dialog(mm_handle h, uint32_t page) {
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  ecran_page_block *b = ecran_page(inst, page);
  HWND d = (b->flags & ECRAN_PAGE_OPEN) ? HWND(b->dialog) : HWND(0);
  mm_unlock(h, 0);
  return d;
}

// Window handles are collected first and closed after the unlock, because closing runs handlers
// that may change or release the instance being walked.
void ecran_fixture::close_all(mm_handle h) {
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  std::vector<HWND> open;
  for (uint32_t p : sc_list(inst->ecran, ECRAN::ppmpage))
    if (ecran_page(inst, p)->flags & ECRAN_PAGE_OPEN) open.push_back(HWND(ecran_page(inst, p)->dialog));
  mm_unlock(h, 0);
  for (HWND d : open) fw_close_window(d);
  pf_harness_pump();
}

// Needs the project to exist already, as the new row is linked to it. A negative num keeps its bit
// pattern: -1 is passed as 0xFFFFFFFF under VAL_DINT.
mm_handle ecran_fixture::make_t(const char *code, int32_t num) {
  bd_value o;
  bd_call_ajouter(&o, T);
  write(o.h1(), a_code, text(code));
  write(o.h1(), a_num, u32(static_cast<uint32_t>(num), VAL_DINT));
  write(o.h1(), attr(T, "le_projet"), occ(projet_));
  return o.h1();
}

mm_handle ecran_fixture::make_u(mm_handle t, const char *name) {
  uint32_t U = rel("u");
  bd_value o;
  bd_call_ajouter(&o, U);
  write(o.h1(), attr(U, "le_t"), occ(t));
  write(o.h1(), attr(U, "nom"), text(name));
  return o.h1();
}

void ecran_fixture::write(mm_handle h, uint32_t a, bd_value v) {
  bd_value o = occ(h);
  bd_call_modifier(&o, a, &v);
}

// A null value comes back as the word NULL, so it can be told from an empty text but not from a
// stored text spelled the same.
std::string ecran_fixture::read(mm_handle h, uint32_t a) {
  bd_value o = occ(h), out;
  bd_call_consulter(&o, a, &out);
  if (out.null1) return "NULL";
  char buf[VAL_TEXT_SIZE];
  bd_value_to_text(buf, &out, 0);
  return buf;
}
