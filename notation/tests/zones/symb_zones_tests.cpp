// Text zones on models made through the engine: a new model's eleven zones
// set by Yourdon-DeMarco, the formalisms' zones, descriptors, shapes and
// orientations, the compiled zone arrays rebuilt after committed changes
// (also from damaged zone numbers and descriptor numbers), the process,
// store and external-entity formatters and the duplicate mark.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/tab.h"
#include "notation/symb_db.h"
#include "notation/symb_prefs.h"
#include "notation/symb_zones.h"
#include "notation/tests/common/symb_fixture.h"

namespace {

using namespace symb_test;

// Tests here commit a change through the engine and then look at the outcome from two sides: the
// stored zone records, read back over their links and flattened to strings, and the compiled
// arrays reached through the diagram context's settings. The helpers below supply those two views
// plus single preference values. Array contents are read after a commit has returned, since
// committed changes are what brings them up to date. The last test leaves the arrays aside and
// calls the text formatters directly.
class ZonesTest : public SymbTest {
 protected:
  // Gives 0 when the diagram has no context, which the first test checks before using the result.
  // The hold covers just the lookup and is gone on return, so callers receive a handle and not an
  // address.
  mm_handle settings(const symb_model &m) {
    mm_handle h = diag_context_find(&m.diagram);
    if (!h) return 0;
    diag_context_hold hold(h);
    return symb_context_settings(hold.get());
  }
  // The model's zones as "kind/zone: active just line [numbers...]" lines
  // in a map keyed by kind and zone number.
  std::map<std::pair<int, int>, std::string> zones(const symb_model &m) {
    std::map<std::pair<int, int>, std::string> out;
    for (const bd_value &z : symb_db::links(&m.presentation, att("repres_zelmor", "les_zone"))) {
      // The links give zones of different kinds mixed together, so the kind and number read from
      // each record become the key, and the order of the links has no influence on a comparison.
      int kind = number(z, att("zone", "no_concept")), no = number(z, att("zone", "no_zone"));
      std::string s = std::to_string(number(z, att("zone", "active"))) + " " +
                      std::to_string(number(z, att("zone", "justification"))) + " " +
                      std::to_string(number(z, att("zone", "ligne"))) + " [";
      std::vector<std::pair<int, std::string>> d;
      for (const bd_value &x : symb_db::links(&z, att("zone", "les_descript_aff"))) {
        std::string t = std::to_string(number(x, att("descript_aff", "no_descript")));
        int sort = number(x, att("descript_aff", "no_descr_tri"));
        // A sort number is printed only when it is not negative, so a descriptor sorted by another
        // attribute shows as "41622/41810" and one without sorting as plain "41606".
        if (sort >= 0) t += "/" + std::to_string(sort);
        d.push_back({number(x, att("descript_aff", "sequence")), t});
      }
      // Sorting by sequence makes the string independent of link order; descriptors with equal
      // sequence fall back to comparing their text. Sequences 300, 100 and 200 thus print as 100,
      // 200, 300.
      std::sort(d.begin(), d.end());
      for (auto &p : d) s += " " + std::to_string(p.first) + ":" + p.second;
      // Plain assignment: if two zones shared kind and number, the later one would replace the
      // earlier, so the map alone cannot reveal duplicates.
      out[{kind, no}] = s + " ]";
    }
    return out;
  }
  // Reads one numeric attribute of the model's presentation record by name, such as a shape, an
  // orientation or a width.
  int32_t pref(const symb_model &m, const char *name) { return number(m.presentation, att("repres_zelmor", name)); }
};

TEST_F(ZonesTest, ANewModelGetsElevenZonesSetByYourdonDeMarco) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  // Three zones each for 41600, 40600 and 40700 and two for 40800 make the eleven. In this table a
  // zone is active exactly when it has a descriptor, and comparing whole maps also catches a
  // surplus zone.
  std::map<std::pair<int, int>, std::string> want = {
      {{41600, 1}, "1 0 0 [ 100:41606 ]"}, {{41600, 2}, "0 0 0 [ ]"}, {{41600, 3}, "0 0 0 [ ]"},
      {{40600, 1}, "0 0 0 [ ]"},           {{40600, 2}, "1 0 0 [ 100:40602 ]"}, {{40600, 3}, "0 0 0 [ ]"},
      {{40700, 1}, "0 0 0 [ ]"},           {{40700, 2}, "1 0 0 [ 100:40702 ]"}, {{40700, 3}, "0 0 0 [ ]"},
      {{40800, 1}, "1 0 0 [ 100:40803 ]"}, {{40800, 2}, "0 0 0 [ ]"}};
  EXPECT_EQ(zones(m), want);
  EXPECT_EQ(pref(m, "s_forme_proc"), 3);
  EXPECT_EQ(pref(m, "s_forme_depot"), 11);
  EXPECT_EQ(pref(m, "s_forme_ent"), 1);
  // The compiled arrays: three entries for processes, two for flows.
  mm_handle s = settings(m);
  ASSERT_NE(s, 0u);
  int32_t n = 0;
  // n receives the number of entries, which is checked before one is indexed. Entries are in zone
  // order, so zone 1 is at index 0.
  mm_handle a = symb_zone_array(s, SYMB_CONCEPT_PROCESS, &n);
  ASSERT_NE(a, 0u);
  ASSERT_EQ(n, 3);
  // The entry is copied out by value, so the checks that follow do not depend on the array's
  // address.
  symb_zone_entry e = static_cast<symb_zone_entry *>(mm_deref(a, 0))[0];
  EXPECT_EQ(e.active, 1);
  EXPECT_EQ(e.number, 1);
  EXPECT_EQ(e.formatter, &symb_format_process);
  EXPECT_EQ(e.filter, &symb_filter_process);
  // The stored descriptor number 41606 has become an attribute id in the compiled entry, here the
  // process name; 40602 likewise becomes the store name below.
  EXPECT_EQ(symb_zone_first_descriptor(&e), att("processus", "nom"));
  a = symb_zone_array(s, SYMB_CONCEPT_FLOW, &n);
  EXPECT_EQ(n, 2);
  a = symb_zone_array(s, SYMB_CONCEPT_STORE, &n);
  ASSERT_EQ(n, 3);
  // Index 1 is zone 2, the only store zone that is active in a new model.
  e = static_cast<symb_zone_entry *>(mm_deref(a, 0))[1];
  EXPECT_EQ(e.active, 1);
  EXPECT_EQ(e.formatter, &symb_format_store);
  EXPECT_EQ(symb_zone_first_descriptor(&e), att("depot", "nom"));
}

TEST_F(ZonesTest, EachFormalismGivesItsTablesAndTwiceTheSame) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  ASSERT_EQ(commit([&] { symb_apply_formalism(&m.presentation, SYMB_GANE_SARSON); }), 0);
  std::map<std::pair<int, int>, std::string> gane = {
      {{41600, 1}, "1 0 1 [ 100:41603 ]"},
      {{41600, 2}, "1 0 1 [ 100:41606 200:41607 300:41608 ]"},
      {{41600, 3}, "1 0 0 [ 100:41622/41810 ]"},
      {{40600, 1}, "1 1 1 [ 100:40603 ]"},
      {{40600, 2}, "1 1 0 [ 100:40602 ]"},
      {{40600, 3}, "0 0 0 [ ]"},
      {{40700, 1}, "1 1 0 [ 100:40703 ]"},
      {{40700, 2}, "1 0 0 [ 100:40702 200:40704 300:40705 ]"},
      {{40700, 3}, "0 0 0 [ ]"},
      {{40800, 1}, "1 0 0 [ 100:40802 ]"},
      {{40800, 2}, "1 0 0 [ 100:40803 ]"}};
  EXPECT_EQ(zones(m), gane);
  EXPECT_EQ(pref(m, "s_forme_proc"), 2);
  EXPECT_EQ(pref(m, "s_forme_depot"), 12);
  EXPECT_EQ(pref(m, "s_forme_ent"), 10);
  EXPECT_EQ(pref(m, "s_orient_depo"), 1);
  EXPECT_EQ(pref(m, "s_orient_proc"), 0);
  EXPECT_EQ(pref(m, "s_larg_proc"), 3000) << "no formalism changes a size";
  ASSERT_EQ(commit([&] { symb_apply_formalism(&m.presentation, SYMB_GANE_SARSON); }), 0);
  EXPECT_EQ(zones(m), gane) << "applying twice gives the same";
  ASSERT_EQ(commit([&] { symb_apply_formalism(&m.presentation, SYMB_MERISE); }), 0);
  // The map is a copy taken after the commit. Indexing it with a missing key yields an empty
  // string, so an absent zone fails its comparison instead of throwing.
  auto merise = zones(m);
  EXPECT_EQ(merise[std::make_pair(41600, 1)], "1 0 1 [ 100:41642 ]");
  EXPECT_EQ(merise[std::make_pair(41600, 2)], "1 0 1 [ 100:41606 ]");
  EXPECT_EQ(merise[std::make_pair(41600, 3)], "1 0 0 [ 100:41603 ]");
  // A zone may be active and still have no descriptors, so the two must not be derived from each
  // other.
  EXPECT_EQ(merise[std::make_pair(40600, 1)], "1 1 1 [ ]");
  EXPECT_EQ(merise[std::make_pair(40600, 2)], "1 0 0 [ 100:40602 ]");
  EXPECT_EQ(merise[std::make_pair(40800, 2)], "1 0 0 [ 100:40845 ]");
  EXPECT_EQ(pref(m, "s_forme_proc"), 8);
  EXPECT_EQ(pref(m, "s_forme_ent"), 3);
  // Yourdon-DeMarco leaves zone justifications and the store orientation
  // it does not name as they were.
  ASSERT_EQ(commit([&] { symb_apply_formalism(&m.presentation, SYMB_YOURDON_DEMARCO); }), 0);
  auto yd = zones(m);
  // The middle 1 is the justification left from the formalisms applied before; the active flag,
  // the line and the descriptors were reset. The orientation 1 checked below has survived in the
  // same way since Gane-Sarson set it.
  EXPECT_EQ(yd[std::make_pair(40600, 1)], "0 1 0 [ ]");
  EXPECT_EQ(yd[std::make_pair(40800, 2)], "0 0 0 [ ]");
  EXPECT_EQ(pref(m, "s_orient_depo"), 1);
  // An error inside the transaction changes nothing.
  auto before = zones(m);
  // The transaction is opened by hand because the error has to strike after the formalism has
  // written its changes but before any commit. err_protect returns the raised code, and the
  // process shape must still be Yourdon-DeMarco's 3, not Gane-Sarson's 2.
  err_code c = err_protect([&] {
    bd_tx_begin();
    symb_apply_formalism(&m.presentation, SYMB_GANE_SARSON);
    err_raise(0x7702);
  });
  EXPECT_EQ(c, 0x7702);
  EXPECT_EQ(zones(m), before);
  EXPECT_EQ(pref(m, "s_forme_proc"), 3);
}

// The arrays follow committed changes of descriptors and zones.
TEST_F(ZonesTest, RebuildAfterADescriptorDeletionAndAJustificationChange) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  bd_value zone;
  // Picks store zone 2, the one that starts out active with the single descriptor 40602; the
  // assertion after the loop stops the test if it was not found.
  for (const bd_value &z : symb_db::links(&m.presentation, att("repres_zelmor", "les_zone")))
    if (number(z, att("zone", "no_concept")) == 40600 && number(z, att("zone", "no_zone")) == 2) zone = z;
  ASSERT_FALSE(zone.null1);
  // Looks up the settings and the array anew at each call, so that every check after a commit sees
  // the current array instead of a handle from before the rebuild. It uses EXPECT because a fatal
  // assertion cannot stand in a function that returns a value.
  auto entry = [&](int i) {
    int32_t n = 0;
    mm_handle a = symb_zone_array(settings(m), SYMB_CONCEPT_STORE, &n);
    EXPECT_EQ(n, 3);
    return static_cast<symb_zone_entry *>(mm_deref(a, 0))[i];
  };
  symb_zone_entry e = entry(1);
  ASSERT_NE(e.descriptors, 0u);
  EXPECT_EQ(tab_count(e.descriptors), 1);
  // Only the descriptors are deleted, not the zone, so this shows that a change to a linked record
  // is enough to rebuild the array of its kind.
  ASSERT_EQ(commit([&] {
              for (bd_value d : symb_db::links(&zone, att("zone", "les_descript_aff"))) bd_call_detruire(&d);
            }),
            0);
  e = entry(1);
  EXPECT_EQ(tab_count(e.descriptors), 0) << "the deletion rebuilt the store array";
  ASSERT_EQ(commit([&] { set(zone, att("zone", "justification"), bd_value_u16(type_of(att("zone", "justification")), 2)); }), 0);
  EXPECT_EQ(entry(1).justification, 2);
  // A descriptor added without sequence is given the zone's next one.
  ASSERT_EQ(commit([&] {
              // The new descriptor is linked both to the presentation and to its zone. Its
              // sequence is deliberately left unset; as the zone was emptied above, the number it
              // is given is 10.
              bd_value d;
              bd_call_ajouter(&d, rel("descript_aff"));
              set(d, att("descript_aff", "no_descript"), bd_value_u32(type_of(att("descript_aff", "no_descript")), 40604));
              set(d, att("descript_aff", "le_repres_zelmor"), m.presentation);
              set(d, att("descript_aff", "le_zone"), zone);
            }),
            0);
  auto z = zones(m);
  // The 2 is the justification committed in the step before, which adding a descriptor leaves
  // alone.
  EXPECT_EQ(z[std::make_pair(40600, 2)], "1 2 0 [ 10:40604 ]");
  e = entry(1);
  EXPECT_EQ(symb_zone_first_descriptor(&e), att("depot", "alias"));
}

// Zone numbers a file may hold outside 1..count or twice, and descriptor
// numbers that name no attribute, are left out; entries no zone filled are
// inactive, empty, with the kind's formatter.
TEST_F(ZonesTest, DamagedZoneAndDescriptorNumbersAreLeftOut) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  bd_value bad;
  ASSERT_EQ(commit([&] {
              uint32_t no = att("zone", "no_zone");
              for (const bd_value &z : symb_db::links(&m.presentation, att("repres_zelmor", "les_zone"))) {
                if (number(z, att("zone", "no_concept")) != 41600) continue;
                // The old number is read before it is overwritten, since both the new number and
                // the choice of the zone to keep depend on it.
                int32_t k = number(z, no);
                // Zones 1, 2, 3 become 0, 1, 7.
                set(z, no, bd_value_u16(type_of(no), uint16_t(k == 1 ? 0 : k == 2 ? 1 : 7)));
                // Remembers the former zone 2, which has no descriptors of its own and becomes the
                // only process zone with a number in 1..3.
                if (k == 2) bad = z;
              }
              bd_value d;
              // This descriptor has an explicit sequence and complete links, so the number 99999
              // is the only reason for leaving it out.
              bd_call_ajouter(&d, rel("descript_aff"));
              uint32_t nd = att("descript_aff", "no_descript");
              set(d, nd, bd_value_u32(type_of(nd), 99999));
              set(d, att("descript_aff", "sequence"), bd_value_u16(type_of(att("descript_aff", "sequence")), 5));
              set(d, att("descript_aff", "le_repres_zelmor"), m.presentation);
              set(d, att("descript_aff", "le_zone"), bad);
            }),
            0);
  int32_t n = 0;
  mm_handle a = symb_zone_array(settings(m), SYMB_CONCEPT_PROCESS, &n);
  // The count stays 3 although only one zone number is usable: the array's length belongs to the
  // kind and does not follow the numbers found. The indexing below relies on it.
  ASSERT_EQ(n, 3);
  symb_zone_entry *e = static_cast<symb_zone_entry *>(mm_deref(a, 0));
  // Zone 1 is the former zone 2 (no descriptors but the bad one, left out).
  EXPECT_EQ(e[0].zone.h1(), bad.h1());
  EXPECT_EQ(tab_count(e[0].descriptors), 0);
  // Former zones 1 and 3 now carry 0 and 7, so nothing fills the entries for zones 2 and 3. Their
  // descriptor handle is 0, but the formatter is set all the same.
  for (int i : {1, 2}) {
    EXPECT_EQ(e[i].active, 0);
    EXPECT_EQ(e[i].descriptors, 0u);
    EXPECT_EQ(e[i].formatter, &symb_format_process);
  }
}

TEST_F(ZonesTest, FormattersAndTheDuplicateMark) {
  symb_model m;
  bd_value proc, store, rep;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  // The result is kept instead of asserted at once, so that the loop below can report each
  // violation's code and relation before the assertion ends the test.
  err_code made = commit([&] {
              bd_call_ajouter(&proc, rel("processus"));
              // Not in the model: its identifying key would repeat the
              // context process's (both without number).
              bd_value t = bd_value_text(type_of(att("processus", "id_alphanum")), "A1");
              set(proc, att("processus", "id_alphanum"), t);
              set(proc, att("processus", "id_num"), bd_value_u16(type_of(att("processus", "id_num")), 7));
              set(proc, att("processus", "est_eclate"), bd_value_u16(type_of(att("processus", "est_eclate")), 1));
              bd_call_ajouter(&rep, rel("rg_depot"));
            });
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << v.code << " " << (v.relation ? sc_str(v.relation, schema_col::COMP::nom) : "");
  }
  ASSERT_EQ(made, 0);
  mm_handle h = diag_context_find(&m.diagram);
  ASSERT_NE(h, 0u);
  diag_context *c = ctx(h);
  uint32_t alpha = att("processus", "id_alpha_hier"), num = att("processus", "id_num_hier");
  // The formatters rewrite this buffer in place, taking the identifier from it and leaving the
  // result there; it is therefore filled again before each call. The last argument is the zone
  // number.
  char text[256];
  std::strcpy(text, "A1");
  symb_format_process(0, c, text, &proc, alpha, 1);
  EXPECT_STREQ(text, "A1.*");
  std::strcpy(text, "A1");
  symb_format_process(0, c, text, &proc, alpha, 2);
  EXPECT_STREQ(text, "A1") << "the marks are for zone 1 only";
  ASSERT_EQ(commit([&] { set(proc, att("processus", "est_externe"), bd_value_u16(type_of(att("processus", "est_externe")), 1)); }), 0);
  std::strcpy(text, "A1");
  // With both flags set the marks are appended in a fixed order, ".*" for est_eclate and then ".E"
  // for est_externe.
  symb_format_process(0, c, text, &proc, alpha, 1);
  EXPECT_STREQ(text, "A1.*.E");
  // Marks appended to a long text stop at 240 characters.
  std::string long_text(238, 'x');
  std::strcpy(text, long_text.c_str());
  symb_format_process(0, c, text, &proc, alpha, 1);
  // 238 characters plus ".*" reach the limit of 240 exactly, so ".E" no longer fits and is
  // dropped; the last four characters are two of the text and the first mark.
  EXPECT_EQ(std::strlen(text), 240u);
  EXPECT_EQ(std::string(text).substr(236), "xx.*");
  // Identifiers not hierarchical: the alphanumeric one, else the number.
  ASSERT_EQ(commit([&] {
              set(m.presentation, att("repres_zelmor", "s_idhier_aff"), bd_value_u16(type_of(att("repres_zelmor", "s_idhier_aff")), 0));
              set(proc, att("processus", "est_eclate"), bd_value_u16(type_of(att("processus", "est_eclate")), 0));
              set(proc, att("processus", "est_externe"), bd_value_u16(type_of(att("processus", "est_externe")), 0));
            }),
            0);
  std::strcpy(text, "1.2");
  symb_format_process(0, c, text, &proc, alpha, 2);
  // The hierarchical "1.2" passed in is replaced by the process's own identifier: "A1" for the
  // alphanumeric attribute, 7 for the numeric one. Once the alphanumeric identifier is null, the
  // same attribute falls back to 7.
  EXPECT_STREQ(text, "A1");
  std::strcpy(text, "1.2");
  symb_format_process(0, c, text, &proc, num, 2);
  EXPECT_STREQ(text, "7");
  ASSERT_EQ(commit([&] { set(proc, att("processus", "id_alphanum"), bd_value_null(type_of(att("processus", "id_alphanum")))); }), 0);
  std::strcpy(text, "1.2");
  symb_format_process(0, c, text, &proc, alpha, 2);
  EXPECT_STREQ(text, "7");
  // Store and external-entity identifiers get their prefixes.
  std::strcpy(text, "12");
  // The record passed is never filled, so the prefix follows from the attribute alone: the
  // identifier gets "S-", while the name with the same text stays "12".
  symb_format_store(0, c, text, &store, att("depot", "id"), 1);
  EXPECT_STREQ(text, "S-12");
  std::strcpy(text, "12");
  symb_format_store(0, c, text, &store, att("depot", "nom"), 1);
  EXPECT_STREQ(text, "12");
  std::strcpy(text, "3");
  symb_format_ext_entity(0, c, text, &store, att("entite_extern", "id"), 1);
  EXPECT_STREQ(text, "EE-3");
  // The duplicate mark.
  char mark[64];
  // The mark needs more than one duplicate: it is empty with the count not yet set by the test and
  // with a count of 1, and number 2 of 3 gives "(2/3)".
  symb_duplicate_mark(mark, &rep);
  EXPECT_STREQ(mark, "");
  ASSERT_EQ(commit([&] {
              set(rep, att("rg_depot", "nb_duplicata"), bd_value_u16(type_of(att("rg_depot", "nb_duplicata")), 1));
            }),
            0);
  symb_duplicate_mark(mark, &rep);
  EXPECT_STREQ(mark, "");
  ASSERT_EQ(commit([&] {
              set(rep, att("rg_depot", "nb_duplicata"), bd_value_u16(type_of(att("rg_depot", "nb_duplicata")), 3));
              set(rep, att("rg_depot", "no_duplicata"), bd_value_u16(type_of(att("rg_depot", "no_duplicata")), 2));
            }),
            0);
  symb_duplicate_mark(mark, &rep);
  EXPECT_STREQ(mark, "(2/3)");
  // Font slots are chosen by attribute, without a record or context; the link attribute in the
  // last check yields slot 0.
  EXPECT_EQ(symb_descriptor_font_slot(att("processus", "les_ress_proc")), 6);
  EXPECT_EQ(symb_descriptor_font_slot(att("processus", "regle_synchro")), 5);
  EXPECT_EQ(symb_descriptor_font_slot(att("flux", "cond_emission")), 20);
  EXPECT_EQ(symb_descriptor_font_slot(att("flux", "le_repres_zelmor")), 0);
}

}  // namespace
