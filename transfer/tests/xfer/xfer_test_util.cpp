/*
 * Builds the parameter records and model data that the transfer tests run on, and collects the
 * messages they cause. A record from make() belongs to the fixture, which frees it in TearDown.
 * Tests trim it with keep_only, or take a copy of an entry, edit it and write it back with the
 * matching put function. Message boxes from three hooks land in one shared list, emptied by SetUp,
 * so each test sees only its own.
 */
#include "transfer/tests/xfer/xfer_test_util.h"

#include <cstdio>
#include <cstring>

#include "db/schema_access.h"
#include "transfer/xfer_export.h"

using namespace schema_col;

namespace xfer_test {

std::vector<std::string> boxes;

namespace {

// Answers 1 at once, so no test waits for a user; a test that needs another answer installs its
// own hook after SetUp.
int16_t record_box(const char *, const char *text, int16_t, int16_t) {
  boxes.push_back(text);
  return 1;
}
int16_t record_modfile_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  boxes.push_back(text);
  return 1;
}
void record_file_box(const char *text) { boxes.push_back(text); }

}  // namespace

// Outside quotes two characters make one byte and spaces only separate; inside quotes every
// character, spaces included, is taken as it stands. 0D "a b" 1C gives the bytes 0D 61 20 62 1C.
std::vector<uint8_t> bytes_of(const std::string &spec) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < spec.size();) {
    char c = spec[i];
    if (c == ' ') {
      ++i;
    } else if (c == '"') {
      size_t e = spec.find('"', i + 1);
      for (size_t k = i + 1; k < e; ++k) b.push_back(uint8_t(spec[k]));
      i = e + 1;
    } else {
      b.push_back(uint8_t(std::stoul(spec.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return b;
}

std::string hex(const std::vector<uint8_t> &b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    // Two digits, a space and the terminating null fill the four bytes of buf exactly. The last
    // byte keeps its trailing space too.
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

bd_value add_occurrence(const bd_value &root, const char *relation, const values &vs) {
  using namespace rpt_test;
  bd_value occ;
  EXPECT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_call_ajouter(&occ, rel(relation));
              set(occ, att(relation, "le_repres_zelmor"), root);
              for (const auto &v : vs) {
                uint32_t a = att(relation, v.first);
                uint32_t t = type_of(a);
                // The attribute's type decides how the text is converted. The 32-bit kinds go
                // through stol, so a negative coordinate such as "-5" is accepted and stored as
                // its two's complement pattern.
                uint16_t define = sc16(t, TYPE::define);
                bd_value x;
                if (define == VAL_UINT) x = bd_value_u16(t, uint16_t(std::stoul(v.second)));
                else if (define == VAL_UDINT || define == VAL_DOMAINE || define == VAL_COORD_X || define == VAL_COORD_Y)
                  x = bd_value_u32(t, uint32_t(std::stol(v.second)));
                else x = text_for(a, v.second.c_str());
                set(occ, a, x);
              }
              bd_tx_end();
            }),
            0);
  // Violations are read after the transaction has ended. Each adds a failure without stopping the
  // test, and the occurrence is returned all the same.
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << "violation " << v.code << " " << (v.attr ? sc_str(v.attr, ATTR::nom) : "") << " key "
                  << (v.key ? sc16(v.key, COLL::numero) : 0);
  }
  return occ;
}

void set_text(mm_handle *slot, const std::string &s) {
  xfer_text_free(slot);
  *slot = xfer_text_new(s);
}

// When nothing matches, *at is left untouched. Callers that need to know set it to -1 first and
// test it afterwards.
xfer_concept concept_of(mm_handle h, const char *comp, int32_t *at) {
  xfer_params p = xfer_get(h);
  for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
    xfer_concept c;
    tab_read(p.contents, i, &c, 1);
    if (std::strcmp(sc_str(c.comp, COMP::nom), comp) == 0) {
      if (at) *at = i;
      return c;
    }
  }
  ADD_FAILURE() << "no concept " << comp;
  return {};
}

xfer_descriptor descriptor_of(mm_handle h, const char *comp, const char *attr, int32_t *at) {
  xfer_concept c = concept_of(h, comp);
  // A concept that was not found comes back empty, with no descriptor table to count.
  for (int32_t i = 0, n = c.descriptors ? tab_count(c.descriptors) : 0; i < n; ++i) {
    xfer_descriptor d;
    tab_read(c.descriptors, i, &d, 1);
    if (std::strcmp(sc_str(d.attr, ATTR::nom), attr) == 0) {
      if (at) *at = i;
      return d;
    }
  }
  ADD_FAILURE() << "no descriptor " << comp << "." << attr;
  return {};
}

void put_descriptor(mm_handle h, const char *comp, const xfer_descriptor &d) {
  int32_t at = -1;
  descriptor_of(h, comp, sc_str(d.attr, ATTR::nom), &at);
  // The concept is a copy, but its descriptors handle is the record's own table, so no put_concept
  // is needed.
  tab_write(concept_of(h, comp).descriptors, at, &d, 1);
}

void put_concept(mm_handle h, const xfer_concept &c) {
  int32_t at = -1;
  concept_of(h, sc_str(c.comp, COMP::nom), &at);
  tab_write(xfer_get(h).contents, at, &c, 1);
}

void keep_only(mm_handle h, const std::vector<concept_spec> &spec) {
  xfer_params p = xfer_get(h);
  mm_handle all = p.contents, kept = 0;
  tab_create(&kept, 0, sizeof(xfer_concept));
  for (const concept_spec &s : spec) {
    // A concept named twice is not found the second time, since its entry has left the table; at
    // stays -1 and the name is skipped after the reported failure.
    int32_t at = -1;
    xfer_concept c = concept_of(h, s.first.c_str(), &at);
    if (at < 0) continue;
    if (!s.second.empty()) {
      mm_handle ds = 0;
      tab_create(&ds, 0, sizeof(xfer_descriptor));
      for (const std::string &a : s.second) {
        int32_t j = -1;
        xfer_descriptor d = descriptor_of(h, s.first.c_str(), a.c_str(), &j);
        if (j < 0) continue;
        tab_insert(ds, -1, &d, 1);
        // The descriptor moves from one table to the other, so its handles keep a single owner.
        // Positions shift with each deletion, which is why every name is looked up afresh.
        tab_delete(c.descriptors, j, 1);
      }
      // What is not kept is freed with a contents table of its own.
      xfer_concept rest = c;
      // These three texts stay with the kept entry c, so the copy about to be freed must not name
      // them.
      rest.header = rest.footer = rest.name = 0;
      mm_handle t = 0;
      tab_create(&t, 0, sizeof(xfer_concept));
      tab_insert(t, -1, &rest, 1);
      xfer_contents_free(t);
      c.descriptors = ds;
    }
    tab_insert(kept, -1, &c, 1);
    tab_delete(all, at, 1);
  }
  p.contents = kept;
  // The record gets its new table before the old one is freed. By then the old table holds only
  // the concepts that were not named.
  xfer_put(h, p);
  xfer_contents_free(all);
}

void XferTest::SetUp() {
  ReportTest::SetUp();
  boxes.clear();
  fw_journal_box_answer = record_box;
  modfile_box_proc = record_modfile_box;
  fic_error_box = record_file_box;
  xfer_abort = 0;
  xfer_user_cancel = 0;
  xfer_export_pump = nullptr;
}

void XferTest::TearDown() {
  // The records are freed before the base fixture is torn down.
  for (mm_handle h : records_) xfer_params_free(h);
  fw_journal_box_answer = nullptr;
  modfile_box_proc = fw_message_box;
  fic_error_box = nullptr;
  xfer_export_pump = nullptr;
  ReportTest::TearDown();
}

mm_handle XferTest::make() {
  mm_handle h = 0;
  EXPECT_EQ(err_protect([&] { h = xfer_params_new(0); }), 0);
  records_.push_back(h);
  return h;
}

}  // namespace xfer_test
