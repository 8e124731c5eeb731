// Tests of the framework messages: the descriptor tables read back by name,
// type and offset, and fw_send's nesting count, also when a handler raises.
#include <cstring>
#include <set>

#include "framework/tests/fw_fixture.h"

using namespace fw_test;

namespace {

TEST(FmDescriptors, NamesTypesAndOffsetsAsTheJournalReadsThem) {
  EXPECT_EQ(fm_code_descriptor(-1), nullptr);
  EXPECT_EQ(fm_code_descriptor(FM_CODE_COUNT), nullptr);
  EXPECT_STREQ(fm_code_descriptor(0)->name, "FM_NULL");
  EXPECT_STREQ(fm_code_descriptor(43)->name, "FM_CTRL");
  EXPECT_EQ(fm_code_by_name("FM_LISTE_DEPL_DEBUT"), 10);
  EXPECT_EQ(fm_code_by_name("FM_liste_depl_debut"), -1);

  // Field name and type by position, for the codes with the most fields.
  struct {
    int16_t code;
    std::vector<std::pair<const char *, int16_t>> fields;
  } cases[] = {
      {FM_LISTE_DEPL_DEBUT,
       {{"item", 1}, {"elem", 3}, {"nb_elem", 3}, {"desktop", 5}, {"etat", 1}, {"min", 3}, {"max", 3}}},
      {FM_LISTE_DEPL_VALIDE, {{"item", 1}, {"elem", 3}, {"a", 3}, {"hf", 116}, {"pt", 22}}},
      {FM_PALETTE,
       {{"item", 1}, {"action", 1}, {"etat", 1}, {"no_curs", 1}, {"curseur", 120}, {"info", 118}}},
      {FM_CASIER_ACTION, {{"item", 1}, {"action", 1}, {"casier", 1}, {"etat", 1}, {"rect", 21}}},
      {FM_OUVRIR_DOCUMENT, {{"fic", 121}}},
      {FM_LISTE_MATCH, {{"item", 1}, {"string", 119}}},
      {FM_VALIDCAR, {{"item", 1}, {"car", 9}, {"compte", 1}, {"etat", 1}}},
      {FM_SETMENU, {}},
  };
  for (auto &c : cases) {
    const fm_code_desc *d = fm_code_descriptor(c.code);
    ASSERT_EQ(d->field_count, int16_t(c.fields.size())) << d->name;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_STREQ(d->first[i].name, c.fields[i].first) << d->name;
      EXPECT_EQ(d->first[i].type, c.fields[i].second) << d->name << " " << c.fields[i].first;
    }
  }

  // Every field's offset reaches its own bytes: writing each field of a
  // code through its offset leaves distinct, in-record, ordered places.
  for (int16_t code = 0; code < FM_CODE_COUNT; ++code) {
    const fm_code_desc *d = fm_code_descriptor(code);
    EXPECT_EQ(d->code, code);
    int16_t last = int16_t(sizeof(int16_t)) - 1;
    for (int16_t i = 0; i < d->field_count; ++i) {
      EXPECT_GT(d->first[i].offset, last) << d->name << " " << d->first[i].name;
      EXPECT_LT(size_t(d->first[i].offset), sizeof(fm_message));
      last = d->first[i].offset;
    }
  }
  // The pointer of a message field is where the descriptor says.
  fm_message m = fm_make(FM_LISTE_DEPL_FIN);
  const fm_code_desc *d = fm_code_descriptor(FM_LISTE_DEPL_FIN);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(&m.liste_depl_fin.pt) - reinterpret_cast<uint8_t *>(&m),
            d->first[4].offset);
}

int16_t depth_seen = 0;
int16_t raising_handler(HWND, fm_message *msg) {
  depth_seen = fw_send_depth;
  if (msg->code == FM_ACTION) err_raise(0x0999);
  return 3;
}

std::vector<std::pair<int16_t, int16_t>> observed;  // (code, depth)
std::vector<HWND> forgotten;
void observe(HWND, const fm_message *m, int16_t depth) { observed.push_back({m->code, depth}); }
void forget(HWND h) { forgotten.push_back(h); }

TEST_F(FwTest, SendDepthIsGivenBackWhenAHandlerRaises) {
  HWND w = window("w", FW_KIND_DIALOG);
  HWND r = window("r", FW_KIND_DIALOG);
  {
    fw_record_lock l(fw_get_record(r));
    l->handler = raising_handler;
  }
  // w's handler sends to r from inside its own call.
  rec().hook = [&](HWND h, fm_message *msg) {
    if (h == w && msg->code == FM_MENU) {
      fm_message inner = fm_make(FM_MENU);
      EXPECT_EQ(fw_send(r, &inner), 3);
      EXPECT_EQ(depth_seen, 2);
    }
  };
  fw_send_observer = observe;
  fw_send_forget = forget;
  observed.clear();
  forgotten.clear();
  fm_message m = fm_make(FM_MENU);
  fw_send(w, &m);
  EXPECT_EQ(observed, (std::vector<std::pair<int16_t, int16_t>>{{FM_MENU, 1}, {FM_MENU, 2}}));
  EXPECT_EQ(fw_send_depth, 0);

  fm_message a = fm_make(FM_ACTION);
  EXPECT_EQ(err_protect([&] { fw_send(r, &a); }), 0x0999);
  EXPECT_EQ(fw_send_depth, 0);
  EXPECT_EQ(err_protect([&] { fw_send(GetDesktopWindow(), &a); }), FW_ERR_NOT_FRAMEWORK);
  EXPECT_EQ(fw_send_depth, 0);

  fm_message det = fm_make(FM_DETRUIRE);
  fw_send(w, &det);
  EXPECT_EQ(forgotten, std::vector<HWND>{w});
  fw_send_observer = nullptr;
  fw_send_forget = nullptr;
}

}  // namespace
