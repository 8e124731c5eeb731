// Tests of the window records, the maps and the registry: growth and reuse
// of maps, user data and slot bounds, parent/child notices, activation and
// its FM_SETMENU walk, the relays, showing palettes, class codes and the
// module start.
#include <cstring>

#include "base/tab.h"
#include "framework/fw_cursor.h"
#include "framework/tests/fw_fixture.h"

using namespace fw_test;

namespace {

// The map tests need the memory module and no windows, so this fixture derives straight from
// ::testing::Test instead of FwTest.
class FwMapTest : public ::testing::Test {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override { mm_module_term(); }
};

TEST_F(FwMapTest, GrowsByItsInitialCountAndReusesFreedEntries) {
  // A map asked for 10 entries holds 11, and a full one grows by the count it was created with, so
  // the capacities run 11, then 11 + 10 = 21.
  fw_map m = fw_map_create(10);
  EXPECT_EQ(fw_map_capacity(m), 11u);
  // The keys start at 1 because lookups of 0 and -1 are queries about the map itself: 0 asks
  // whether an entry is free, -1 for the most recently used key.
  for (int16_t k = 1; k <= 11; ++k) fw_map_insert(m, k, uint32_t(k) * 100);
  EXPECT_EQ(fw_map_capacity(m), 11u);
  fw_map_insert(m, 12, 1200);  // no free entry left: grows by 10
  EXPECT_EQ(fw_map_capacity(m), 21u);
  for (int16_t k = 1; k <= 12; ++k) EXPECT_EQ(fw_map_lookup(m, k), uint32_t(k) * 100) << k;
  EXPECT_EQ(fw_map_lookup(m, 99), 0u);

  // Fill the grown map, free one key: the next insertion reuses its entry.
  for (int16_t k = 13; k <= 21; ++k) fw_map_insert(m, k, 1);
  EXPECT_EQ(fw_map_lookup(m, 0), 0u);  // no free entry
  EXPECT_EQ(fw_map_remove(m, 5), 500u);
  EXPECT_EQ(fw_map_lookup(m, 5), 0u);
  EXPECT_EQ(fw_map_remove(m, 5), 0u);
  fw_map_insert(m, 30, 3000);
  // All 21 entries were taken before key 5 went, so an unchanged capacity shows that key 30 took
  // the freed entry.
  EXPECT_EQ(fw_map_capacity(m), 21u);
  EXPECT_EQ(fw_map_lookup(m, 30), 3000u);
  fw_map_free(&m);
  EXPECT_EQ(m, nullptr);
}

TEST_F(FwMapTest, LookupMovesTheEntryToTheFront) {
  fw_map m = fw_map_create(3);
  fw_map_insert(m, 7, 70);
  fw_map_insert(m, 8, 80);
  fw_map_insert(m, 9, 90);
  // Insertion puts an entry in front as well, hence 9 after 7, 8, 9. The query -1 returns a key
  // and not its value, which would be 90.
  EXPECT_EQ(fw_map_lookup(m, -1), 9u);  // the most recently used key
  fw_map_lookup(m, 7);
  EXPECT_EQ(fw_map_lookup(m, -1), 7u);
  fw_map_lookup(m, 8);
  EXPECT_EQ(fw_map_lookup(m, -1), 8u);
  fw_map_remove(m, 8);
  // The freed entry is the head; -1 finds the next used one.
  EXPECT_EQ(fw_map_lookup(m, -1), 7u);
  EXPECT_EQ(fw_map_lookup(m, 0), 1u);
  fw_map_free(&m);
}

TEST_F(FwTest, UserDataAndSlotBounds) {
  // The last two arguments give the window 6 bytes of user data and 3 as its highest slot, so
  // offsets 0 to 5 and slots 0 to 3 are valid.
  HWND w = window("w", FW_KIND_DIALOG, 0, 0, 6, 3);
  const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
  uint8_t out[6] = {0};
  fw_set_user_data(w, 0, 6, in);
  fw_get_user_data(w, 2, 4, out);
  EXPECT_EQ(std::memcmp(out, in + 2, 4), 0);
  int32_t v = 0x12345678, r = 0;
  fw_set_slot(w, 3, &v);
  EXPECT_EQ(fw_get_slot(w, 3, &r), 0x12345678);
  fw_get_slot(w, 0, &r);
  EXPECT_EQ(r, 0);  // zero-filled at creation

  // Each call runs under err_protect, which returns the code raised or 0 when the call completes.
  // A range passes while offset + count is at most 6. The wrap rows test that sum: offset -1 is
  // 65535 as an unsigned 16-bit number, and adding 2 gives 65537, which cut to 16 bits is 1 and
  // would look valid. Offset -1 with count 0 must fail too, although the signed sum -1 is below 6.
  struct {
    const char *what;
    std::function<void()> call;
    err_code code;
  } cases[] = {
      {"write one byte past", [&] { fw_set_user_data(w, 1, 6, in); }, FW_ERR_USER_DATA_WRITE},
      {"read one byte past", [&] { fw_get_user_data(w, 6, 1, out); }, FW_ERR_USER_DATA_READ},
      {"read with a sum that wraps at 16 bits", [&] { fw_get_user_data(w, -1, 2, out); }, FW_ERR_USER_DATA_READ},
      {"write with a sum that wraps at 16 bits", [&] { fw_set_user_data(w, -2, 3, in); }, FW_ERR_USER_DATA_WRITE},
      {"exactly to the end", [&] { fw_get_user_data(w, 6, 0, out); }, 0},
      {"read with a negative offset", [&] { fw_get_user_data(w, -1, 0, out); }, FW_ERR_USER_DATA_READ},
      {"write past the highest slot", [&] { fw_set_slot(w, 4, &v); }, FW_ERR_SLOT_WRITE},
      {"read past the highest slot", [&] { fw_get_slot(w, 4, &r); }, FW_ERR_SLOT_READ},
      {"read a negative slot", [&] { fw_get_slot(w, -1, &r); }, FW_ERR_SLOT_READ},
      {"not a framework window", [&] { fw_get_slot(GetDesktopWindow(), 0, &r); }, FW_ERR_NOT_FRAMEWORK},
  };
  for (auto &c : cases) EXPECT_EQ(err_protect(c.call), c.code) << c.what;
  // A slot count raised later keeps the slots and the user data.
  fw_record_set_slots(fw_get_record(w), 10);
  fw_get_slot(w, 3, &r);
  EXPECT_EQ(r, 0x12345678);
  EXPECT_EQ(fw_get_slot(w, 10, &r), 0);
  fw_get_user_data(w, 0, 6, out);
  EXPECT_EQ(std::memcmp(out, in, 6), 0);
}

TEST_F(FwTest, ParentHearsOfAChildBeforeItIsInTheChildrenTable) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  // Starts at -1 so that a notice that never came cannot pass for a count of 0.
  int32_t count_at_notice = -1;
  rec().hook = [&](HWND h, fm_message *m) {
    if (h == desk && m->code == FM_FAMILLE && m->famille.msg == FM_FAMILLE_ATTACHED)
      count_at_notice = tab_count(fw_get_children(desk));
  };
  take_log();
  HWND a = window("a", FW_KIND_DIALOG, desk);
  // The parent's notice comes before the child's own FM_CREER. The number after FM_FAMILLE tells
  // the notices apart: 0 for attached, 1 for detached, 2 for a child's activation.
  EXPECT_EQ(take_log(), (log_t{"desk:FM_FAMILLE 0", "a:FM_CREER"}));
  EXPECT_EQ(count_at_notice, 0);
  HWND b = window("b", FW_KIND_DIALOG, desk);
  EXPECT_EQ(count_at_notice, 1);
  mm_handle kids = fw_get_children(desk);
  ASSERT_EQ(tab_count(kids), 2);
  HWND first = 0;
  tab_read(kids, 0, &first, 1);
  EXPECT_EQ(first, b);  // the most recent child first
  EXPECT_EQ(fw_get_parent(a), desk);
}

TEST_F(FwTest, DetachingTheDesktopsLastChildRunsItsActivationAgain) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  HWND a = window("a", FW_KIND_DOCUMENT, desk);
  HWND b = window("b", FW_KIND_DOCUMENT, desk);
  take_log();
  // b is still a child here, so the notice stands alone; the menu and activation messages follow
  // only when b, the last one, goes.
  fw_set_parent(a, 0);
  EXPECT_EQ(take_log(), (log_t{"desk:FM_FAMILLE 1"}));
  fw_set_parent(b, 0);
  EXPECT_EQ(take_log(), (log_t{"desk:FM_FAMILLE 1", "desk:FM_SETMENU", "desk:FM_ACTIVER"}));
  // A dialog parent that loses its last child is not activated.
  HWND d = window("d", FW_KIND_DIALOG);
  fw_set_parent(a, d);
  take_log();
  fw_set_parent(a, 0);
  EXPECT_EQ(take_log(), (log_t{"d:FM_FAMILLE 1"}));
}

TEST_F(FwTest, ActivationWalksFmSetmenuUpTheParentsExceptForModalDialogs) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  HWND doc = window("doc", FW_KIND_DOCUMENT, desk);
  HWND modeless = window("modeless", FW_KIND_DIALOG, doc, FW_MODE_MODELESS);
  HWND modal = window("modal", FW_KIND_DIALOG, doc, FW_MODE_MODAL);
  HWND pal = window("pal", FW_KIND_PALETTE, desk);
  rec().answers[{desk, FM_SETMENU}] = 1;
  take_log();

  // Three stages in a fixed order: the FM_SETMENU walk from the window up through its parents
  // until one answers nonzero, FM_ACTIVER to the window itself, and FM_FAMILLE 2 to its direct
  // parent alone.
  fw_note_activation(modeless);
  EXPECT_EQ(take_log(), (log_t{"modeless:FM_SETMENU", "doc:FM_SETMENU", "desk:FM_SETMENU",
                               "modeless:FM_ACTIVER", "doc:FM_FAMILLE 2"}));
  rec().answers[{doc, FM_SETMENU}] = 1;  // the nearest menu owner stops the walk
  fw_note_activation(modeless);
  EXPECT_EQ(take_log(), (log_t{"modeless:FM_SETMENU", "doc:FM_SETMENU", "modeless:FM_ACTIVER",
                               "doc:FM_FAMILLE 2"}));
  fw_note_activation(modal);
  EXPECT_EQ(take_log(), (log_t{"modal:FM_ACTIVER", "doc:FM_FAMILLE 2"}));
  fw_note_activation(pal);
  EXPECT_EQ(take_log(), (log_t{"pal:FM_SETMENU", "desk:FM_SETMENU", "pal:FM_ACTIVER", "desk:FM_FAMILLE 2"}));

  // Activation order: the registry and the parent's children, most recent first.
  HWND first = 0;
  // pal was noted last, so it leads the registry. The children of doc keep their own order, in
  // which modal, noted after modeless, comes first.
  tab_read(fw_registry, 0, &first, 1);
  EXPECT_EQ(first, pal);
  tab_read(fw_get_children(doc), 0, &first, 1);
  EXPECT_EQ(first, modal);
}

TEST_F(FwTest, FindKindFollowsActivationsByTheUser) {
  HWND a = window("a", FW_KIND_DIALOG, 0, 0, 0, 0, 0, RECT{10, 10, 210, 160});
  HWND b = window("b", FW_KIND_DIALOG, 0, 0, 0, 0, 0, RECT{400, 10, 600, 160});
  window("p", FW_KIND_PALETTE, 0, 0, 0, 0, 0, RECT{10, 400, 110, 500});
  pf_harness_pump();
  // The user clicks a, then b, then a again (in the client areas).
  pf_harness_click_client(a, 50, 50);
  pf_harness_pump();
  EXPECT_EQ(GetActiveWindow(), a);
  // The test makes no call to fw_note_activation: the click has to reach the registry's order by
  // way of the window messages, which is why the queue is pumped first.
  EXPECT_EQ(fw_find_kind(FW_KIND_DIALOG), a);
  pf_harness_click_client(b, 50, 50);
  pf_harness_pump();
  EXPECT_EQ(fw_find_kind(FW_KIND_DIALOG), b);
  pf_harness_click_client(a, 50, 50);
  pf_harness_pump();
  EXPECT_EQ(fw_find_kind(FW_KIND_DIALOG), a);
  EXPECT_EQ(fw_find_kind(FW_KIND_DOCUMENT), 0);
  HWND active = 99;
  EXPECT_EQ(fw_get_active(0, &active), a);
  EXPECT_EQ(active, a);
}

TEST_F(FwTest, ActivePaletteCountsAsTheDesktopAndAMenuDialogComesFirst) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  HWND pal = window("pal", FW_KIND_PALETTE, desk, 0, 0, 0, 0, RECT{500, 400, 600, 500});
  HWND dlg = window("dlg", FW_KIND_DIALOG, desk);
  fw_desktop = desk;
  HWND out = 0;
  fw_activate(0, pal);
  EXPECT_EQ(GetActiveWindow(), pal);
  EXPECT_EQ(fw_get_active(0, &out), desk);
  // The menu dialog wins even though pal is still the active window. It has to be cleared again
  // below, or it would hide the result for the plain window.
  fw_menu_dialog = dlg;
  EXPECT_EQ(fw_get_active(0, &out), dlg);
  fw_menu_dialog = 0;
  // A window that is not a framework window gives 0.
  HWND plain = CreateWindow("FWTEST", "plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 1, nullptr);
  SetActiveWindow(plain);
  EXPECT_EQ(fw_get_active(0, &out), 0);
}

TEST_F(FwTest, SendToChildrenStopsAtTheStopValue) {
  HWND p = window("p", FW_KIND_DIALOG);
  fm_message m = fm_make(FM_ACTION);
  // The stop value also sets the default result: with 0 the call gives 1 unless some child answers
  // 0, with 1 it gives 0 unless some child answers nonzero. It is an AND or an OR over the
  // children, and without children the default is left.
  EXPECT_EQ(fw_send_to_children(p, &m, 0), 1);  // no child
  EXPECT_EQ(fw_send_to_children(p, &m, 1), 0);
  HWND c1 = window("c1", FW_KIND_DIALOG, p);
  HWND c2 = window("c2", FW_KIND_DIALOG, p);
  HWND c3 = window("c3", FW_KIND_DIALOG, p);  // the walk order: c3, c2, c1
  // The answers are listed in walk order, c3 first. Only their truth counts: in the last row 7
  // matches stop value 1, so the walk ends at c2 with result 1 and c1 is not asked. In the third
  // row 5, 1, 1 do not match 0, so all three are asked.
  struct {
    int16_t a3, a2, a1, stop, result;
    log_t log;
  } cases[] = {
      {0, 0, 0, 0, 0, {"c3:FM_ACTION"}},
      {5, 0, 0, 0, 0, {"c3:FM_ACTION", "c2:FM_ACTION"}},
      {5, 1, 1, 0, 1, {"c3:FM_ACTION", "c2:FM_ACTION", "c1:FM_ACTION"}},
      {0, 0, 0, 1, 0, {"c3:FM_ACTION", "c2:FM_ACTION", "c1:FM_ACTION"}},
      {0, 7, 0, 1, 1, {"c3:FM_ACTION", "c2:FM_ACTION"}},
  };
  for (auto &c : cases) {
    rec().answers[{c3, FM_ACTION}] = c.a3;
    rec().answers[{c2, FM_ACTION}] = c.a2;
    rec().answers[{c1, FM_ACTION}] = c.a1;
    take_log();
    EXPECT_EQ(fw_send_to_children(p, &m, c.stop), c.result);
    EXPECT_EQ(take_log(), c.log);
  }
  // A child that detaches a sibling does not disturb the walk.
  rec().answers.clear();
  // c1 is detached while c3 handles the message, yet c1 still gets it: the walk goes by the
  // children as they were at its start. A handler can therefore be called for a window that has
  // just left the parent.
  rec().hook = [&](HWND h, fm_message *msg) {
    if (h == c3 && msg->code == FM_ACTION) fw_set_parent(c1, 0);
  };
  take_log();
  EXPECT_EQ(fw_send_to_children(p, &m, 1), 0);
  EXPECT_EQ(take_log(), (log_t{"c3:FM_ACTION", "p:FM_FAMILLE 1", "c2:FM_ACTION", "c1:FM_ACTION"}));
  EXPECT_EQ(tab_count(fw_get_children(p)), 2);
}

TEST_F(FwTest, RelaysToParentAndAlongAncestors) {
  HWND a = window("a", FW_KIND_DESKTOP);
  HWND b = window("b", FW_KIND_DOCUMENT, a);
  HWND c = window("c", FW_KIND_DIALOG, b);
  fm_message m = fm_make(FM_INITMENU);
  rec().answers[{b, FM_INITMENU}] = 42;
  take_log();
  EXPECT_EQ(fw_send_to_parent(c, &m), 42);
  EXPECT_EQ(err_protect([&] { fw_send_to_parent(a, &m); }), FW_ERR_NO_PARENT);
  take_log();
  // The last argument picks the direction: 1 runs from the outermost ancestor down to c, 0 from c
  // upward. Both include c itself.
  fw_send_along_ancestors(c, &m, 1);
  EXPECT_EQ(take_log(), (log_t{"a:FM_INITMENU", "b:FM_INITMENU", "c:FM_INITMENU"}));
  fw_send_along_ancestors(c, &m, 0);
  EXPECT_EQ(take_log(), (log_t{"c:FM_INITMENU", "b:FM_INITMENU", "a:FM_INITMENU"}));
}

TEST_F(FwTest, UnregisteringDetachesAndOrphans) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  HWND doc = window("doc", FW_KIND_DOCUMENT, desk);
  HWND dlg = window("dlg", FW_KIND_DIALOG, doc);
  take_log();
  // doc hears FM_DETRUIRE before desk is told of the loss. Since doc was its only child, desk also
  // goes through its menu and activation messages, as in the detaching test above.
  DestroyWindow(doc);
  EXPECT_EQ(take_log(), (log_t{"doc:FM_DETRUIRE", "desk:FM_FAMILLE 1", "desk:FM_SETMENU", "desk:FM_ACTIVER"}));
  EXPECT_EQ(fw_is_registered(doc), 0);
  // The child does not go with its parent: it stays registered, with parent 0, and gets no message
  // about the change.
  EXPECT_EQ(fw_is_registered(dlg), 1);
  EXPECT_EQ(fw_get_parent(dlg), 0);
}

TEST_F(FwTest, PaletteShownWithoutDocumentsStaysInvisibleUntilPalettesShow) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  fw_desktop = desk;
  HWND pal = window("pal", FW_KIND_PALETTE, desk, 0, 0, 0, 0, RECT{500, 400, 600, 500});
  fw_palette_add(pal);
  SetActiveWindow(desk);
  // Two states are tested side by side: fw_is_shown tells what was asked for, IsWindowVisible what
  // is on the screen. For a palette they may differ, and fw_show_palettes brings up only those
  // that were asked to be shown.
  fw_show(pal, 0);
  EXPECT_FALSE(IsWindowVisible(pal));
  EXPECT_EQ(fw_is_shown(pal), 0);
  fw_show_palettes(1);  // kept hidden: not shown
  EXPECT_FALSE(IsWindowVisible(pal));
  take_log();
  // With no document the request is only recorded: FM_MONTRER is sent and fw_is_shown changes, but
  // the window waits for fw_show_palettes(1).
  fw_show(pal, 1);  // no document open
  EXPECT_EQ(take_log(), (log_t{"pal:FM_MONTRER"}));
  EXPECT_FALSE(IsWindowVisible(pal));
  EXPECT_EQ(fw_is_shown(pal), 1);
  fw_show_palettes(1);
  EXPECT_TRUE(IsWindowVisible(pal));
  EXPECT_EQ(GetActiveWindow(), desk);
  fw_show_palettes(0);
  EXPECT_FALSE(IsWindowVisible(pal));
  // With a document open and the desktop active, fw_show shows at once.
  fw_document_count = 1;
  fw_show(pal, 1);
  EXPECT_TRUE(IsWindowVisible(pal));
  EXPECT_EQ(GetActiveWindow(), desk);
  // A dialog shows and hides at once, whatever the documents.
  HWND dlg = window("dlg", FW_KIND_DIALOG, desk);
  fw_show(dlg, 0);
  EXPECT_FALSE(IsWindowVisible(dlg));
  fw_show(dlg, 1);
  EXPECT_TRUE(IsWindowVisible(dlg));
  fw_palette_remove(pal);
  EXPECT_EQ(fw_is_palette(pal), 0);
}

TEST_F(FwTest, EnableAllLeavesPalettesAndTheExceptedWindow) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  fw_desktop = desk;
  HWND a = window("a", FW_KIND_DIALOG, desk);
  HWND b = window("b", FW_KIND_DIALOG, desk);
  HWND pal = window("pal", FW_KIND_PALETTE, desk);
  HWND doc = window("doc", FW_KIND_DOCUMENT, desk);
  // The first argument is the window to leave alone, the second the state to set. Documents are
  // left out as well as palettes, so only desk and a change here.
  fw_enable_all(b, 0);
  EXPECT_FALSE(IsWindowEnabled(desk));
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(IsWindowEnabled(b));
  EXPECT_TRUE(IsWindowEnabled(pal));
  EXPECT_TRUE(IsWindowEnabled(doc));
  fw_enable_all(0, 1);
  EXPECT_TRUE(IsWindowEnabled(desk));
  EXPECT_TRUE(IsWindowEnabled(a));
}

LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(h, m, wp, lp); }

// The built-in controls have positive codes, the framework's own classes negative ones, and an
// unknown class 0. Butterfly gets the code of Button, so the names are not compared in full;
// PALETTE and POPUP get different codes, so the first letter alone does not decide either.
TEST_F(FwTest, ControlClassCodesFromTheClassName) {
  for (const char *cls : {"PALETTE", "SURFACE", "DESSIN", "POPUP", "CASIER", "Butterfly"}) {
    WNDCLASS wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = cls;
    ASSERT_TRUE(RegisterClass(&wc)) << cls;
  }
  HWND dlg = window("dlg", FW_KIND_DIALOG);
  struct {
    const char *cls;
    int16_t code;
  } cases[] = {{"Button", 1},   {"Edit", 2},     {"ListBox", 3}, {"Static", 4},
               {"PALETTE", -1}, {"SURFACE", -2}, {"DESSIN", -3}, {"POPUP", -4},
               {"CASIER", -5},  {"FWTEST", 0},   {"Butterfly", 1}};
  for (auto &c : cases) {
    HWND ctl = CreateWindow(c.cls, "", WS_CHILD, 0, 0, 10, 10, dlg, HMENU(1), 1, nullptr);
    ASSERT_TRUE(ctl) << c.cls;
    EXPECT_EQ(fw_control_class(ctl), c.code) << c.cls;
  }
}

TEST_F(FwTest, ModuleStartsUnderTheWaitCursor) {
  HCURSOR cur = 0;
  EXPECT_EQ(cursor_get(&cur), LoadCursor(0, IDC_WAIT));
  EXPECT_EQ(fw_cursor_arrow, LoadCursor(0, IDC_ARROW));
  EXPECT_EQ(fw_cursor_default, fw_cursor_arrow);
  HCURSOR ibeam = 0;
  cursor_load(&ibeam, CURSOR_SYSTEM_IBEAM);
  EXPECT_EQ(ibeam, LoadCursor(0, IDC_IBEAM));
  cursor_set(&ibeam);
  EXPECT_EQ(cursor_get(&cur), ibeam);
  // Preset to a nonzero value so that the 0 below shows that a failed load clears the handle
  // instead of leaving it as it was.
  HCURSOR none = 1;
  cursor_load(&none, 4711);  // no such resource
  EXPECT_EQ(none, 0);
}

}  // namespace

namespace {

LRESULT CALLBACK frame_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY && fw_is_registered(h)) fw_unregister(h);
  return DefFrameProc(h, fw_mdi_client, m, wp, lp);
}

// A document window notes its activation when its MDI client activates it.
LRESULT CALLBACK doc_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // WM_MDIACTIVATE goes to the child that loses the activation as well as to the one that gains
  // it; the low word of lp holds the gaining window, so the comparison lets only that one through.
  // document() enters a child after WM_MDICREATE returns, so an activation during creation finds
  // it unregistered and is not noted.
  if (m == WM_MDIACTIVATE && HWND(LOWORD(lp)) == h && fw_is_registered(h)) fw_note_activation(h);
  if (m == WM_DESTROY && fw_is_registered(h)) fw_unregister(h);
  return DefMDIChildProc(h, m, wp, lp);
}

// Adds a real MDI frame, client and document windows to FwTest, so that an activation travels from
// fw_activate through the client to doc_proc and on to fw_note_activation, rather than being noted
// by hand.
class FwMdiTest : public FwTest {
 protected:
  void SetUp() override {
    FwTest::SetUp();
    for (auto [name, proc] : {std::pair<const char *, WNDPROC>{"FWFRAME", frame_proc}, std::pair<const char *, WNDPROC>{"FWDOC", doc_proc}}) {
      WNDCLASS wc{};
      wc.lpfnWndProc = proc;
      wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
      wc.lpszClassName = name;
      ASSERT_TRUE(RegisterClass(&wc));
    }
    desk_ = CreateWindow("FWFRAME", "desk", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 800,
                         600, 0, 0, 1, nullptr);
    enter(desk_, "desk", FW_KIND_DESKTOP, 0);
    fw_desktop = desk_;
    CLIENTCREATESTRUCT ccs{0, 32512};
    RECT c{};
    GetClientRect(desk_, &c);
    fw_mdi_client = CreateWindow("mdiclient", "", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, c.right,
                                 c.bottom, desk_, HMENU(1), 1, &ccs);
    ASSERT_TRUE(fw_mdi_client);
  }
  // Prepares a window made by a test for the framework: creates its record, enters that in the map
  // under the window's 16-bit value, and registers the window last, when the map already leads to
  // the record.
  void enter(HWND w, const std::string &name, int16_t kind, HWND parent) {
    rec().names[w] = name;
    mm_handle h = fw_record_create(kind, 0, parent, record_handler, 0, 0, 2);
    fw_map_insert(fw_window_map, int16_t(w), h);
    records_.push_back({w, h});
    fw_register(w);
  }
  // A document window: the record is entered before the MDI client
  // activates the new child, as the document window procedure does on
  // WM_CREATE.
  HWND document(const std::string &name) {
    MDICREATESTRUCT mcs{"FWDOC", name.c_str(), 1, 0, 0, 300, 200, WS_VISIBLE, 0};
    HWND w = HWND(SendMessage(fw_mdi_client, WM_MDICREATE, 0, LPARAM(&mcs)));
    EXPECT_TRUE(w);
    if (!fw_is_registered(w)) enter(w, name, FW_KIND_DOCUMENT, desk_);
    return w;
  }
  HWND desk_ = 0;
};

TEST_F(FwMdiTest, DocumentsActivateThroughTheMdiClientAndStandForTheDesktop) {
  rec().answers[{desk_, FM_SETMENU}] = 1;
  HWND a = document("a");
  HWND b = document("b");
  take_log();
  fw_activate(0, a);
  EXPECT_EQ(LOWORD(SendMessage(fw_mdi_client, WM_MDIGETACTIVE, 0, 0)), a);
  // An MDI child is never the active top-level window, so Windows reports the frame, and
  // fw_get_active has to go one step further to find the document.
  EXPECT_EQ(GetActiveWindow(), desk_);
  EXPECT_EQ(take_log(), (log_t{"a:FM_SETMENU", "desk:FM_SETMENU", "a:FM_ACTIVER", "desk:FM_FAMILLE 2"}));
  EXPECT_EQ(fw_find_kind(FW_KIND_DOCUMENT), a);
  HWND out = 0;
  EXPECT_EQ(fw_get_active(0, &out), a);  // the desktop stands for its active document
  fw_activate(0, b);
  EXPECT_EQ(fw_find_kind(FW_KIND_DOCUMENT), b);
  EXPECT_EQ(fw_get_active(0, &out), b);
  // An active palette counts as the desktop, hence as its active document.
  HWND pal = CreateWindow("FWTEST", "pal", WS_OVERLAPPED | WS_VISIBLE, 600, 400, 100, 100, desk_, 0, 1, nullptr);
  enter(pal, "pal", FW_KIND_PALETTE, desk_);
  fw_activate(0, pal);
  EXPECT_EQ(GetActiveWindow(), pal);
  // Two steps: pal is replaced by the desktop, and the desktop by b, its active document.
  EXPECT_EQ(fw_get_active(0, &out), b);
}

}  // namespace
