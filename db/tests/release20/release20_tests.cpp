// Model images of release 2.0 on the shipped schema, built by the test
// image builder: the picture attributes renamed from the list, the root
// process renumbered, the notation font given to the representations, and
// a release 2.1 image left as it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/val.h"
#include "db/modfile_release20.h"
#include "db/qp.h"
#include "db/schema_col.h"
#include "base/fic.h"
#include "base/tab.h"
#include "db/dbfile.h"
#include "db/tests/common/bd_fixture.h"
#include "db/tests/common/dbfile_image.h"

const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

class release20_test : public bd_fixture {
 protected:
  release20_test() { resources_ = zav_app_resources(); }
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    char tmpl[] = "/tmp/zav_release20_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    bd_fixture::TearDown();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Loads the image into a new instance, current on success (on failure
  // destroyed, the previous one current again, the violations reported).
  err_code load_bytes(const std::vector<uint8_t> &bytes, dbfile_hook hook, void *ctx) {
    const std::string p = dir_ + "/image.bin";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    const uint32_t before = bd_ws.instance;
    const uint32_t inst = bd_db_create(0);
    fic_ref f = fic_new(p.c_str());
    err_code code = err_protect([&] {
      fic_open(&f, FIC_READ);
      dbfile_load(&f, hook, ctx);
    });
    err_protect([&] { fic_close(&f); });
    fic_free(&f);
    if (code) {
      for (int32_t i = 0; i < bd_violation_count(); ++i) {
        bd_violation v = bd_violation_at(i);
        ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, COMP::nom);
      }
      bd_db_destroy(inst);
      if (before) bd_db_select(before);
    }
    return code;
  }

  // The shipped schema's index as release 2.0 wrote it: the picture
  // attribute under its old id, a root flag on processes, an attribute of
  // representations this release no longer has, and no notation font.
  img_desc old_schema() {
    img_desc d = img_schema();
    const uint8_t uint = uint8_t(d.dom_index(type_id(VAL_UINT)));
    for (img_rel &r : d.rels) {
      if (r.id == 46400)
        for (img_attr &a : r.attrs)
          if (a.id == 46412) a.id = 46512;
      if (r.id == 41600) r.attrs.push_back({41641, uint, true});
      if (r.id == 2100) {
        std::erase_if(r.attrs, [](const img_attr &a) { return a.id == 2164 || (a.id >= 2112 && a.id <= 2114); });
        r.attrs.push_back({2199, uint, true});
      }
    }
    return d;
  }
  uint16_t type_id(uint16_t define) { return sc16(bd_domain(define), TYPE::type_oracle); }
  static img_val ts(uint8_t n) { return img_val::inl({n, 0, 0, 0, 0, 1}); }

  err_code load(const img_desc &d, const char *release) {
    std::strcpy(file_.release, release);
    ctx_.file = &file_;
    ctx_.callback = modfile_release20_hook;
    return load_bytes(img_build(d), modfile_convert_hook, &ctx_);
  }
  std::vector<mm_handle> all(const char *relation) {
    std::vector<mm_handle> out;
    mm_handle t = *bd_rel_occ_table(rel(relation));
    if (!t) return out;
    out.resize(size_t(tab_count(t)));
    if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
    return out;
  }
  bd_value value(mm_handle o, const char *relation, const char *name) {
    bd_value ov = occ(o), out;
    qp_op(bd_consulter, &ov, qp_rec(attr(rel(relation), name)), &out);
    return out;
  }
  std::string number(mm_handle p) {
    bd_value v = value(p, "processus", "id_num_hier");
    return v.null1 ? "<NULL>" : static_cast<const char *>(mm_deref(v.h1(), 0));
  }
  std::string font(mm_handle r) {
    bd_value name = value(r, "represent", "fonte_not_nom");
    bd_value size = value(r, "represent", "fonte_not_tai");
    bd_value style = value(r, "represent", "fonte_not_sty");
    if (name.null1) return "<NULL>";
    uint16_t s, st;
    std::memcpy(&s, size.data1, 2);
    std::memcpy(&st, style.data1, 2);
    return std::string(static_cast<const char *>(mm_deref(name.h1(), 0))) + "," + std::to_string(s) + "," +
           std::to_string(st);
  }
  // The file number of the k-th occurrence (from 0) of relation index r:
  // the builder writes relation after relation, in the index's order.
  static uint32_t file_number(const img_desc &d, int r, uint32_t k) {
    uint32_t n = 1 + k;
    for (const img_occ &o : d.occs)
      if (o.rel < r) ++n;
    return n;
  }
  static img_val identity(uint8_t n) { return img_val::inl({1, 2, 3, 4, n, 0}); }
  // A project with two representations (the first with a value set
  // aside), two processes with a zero root flag (the first numbered
  // first_number, the second ".1"), and a picture.
  void fill(img_desc &d, bool old, const char *first_number = ".1") {
    const int proj = d.rel_index(1200), rep = d.rel_index(2100), proc = d.rel_index(41600),
              image = d.rel_index(46400);
    d.occ(proj).set(0, identity(1)).set(1201, ts(1)).set(1202, img_val::block_text("P"));
    for (uint8_t i = 0; i < 2; ++i) {
      img_occ &r = d.occ(rep)
                       .set(0, identity(uint8_t(2 + i)))
                       .set(2101, ts(uint8_t(2 + i)))
                       .set(2102, img_val::block_text(i ? "R2" : "R1"))
                       .set(2124, img_val::ref(0));  // numbered below, once every occurrence is in
      if (old && i == 0) r.set(2199, img_val::u16(7));
    }
    for (uint8_t i = 0; i < 2; ++i) {
      img_occ &p = d.occ(proc).set(0, identity(uint8_t(10 + i))).set(41601, ts(uint8_t(10 + i)));
      p.set(41603, img_val::block_text(i ? ".1" : first_number));
      if (old) p.set(41641, img_val::u16(0));
    }
    d.occ(image).set(0, identity(20)).set(46401, ts(20)).set(old ? 46512 : 46412, img_val::block({1, 2, 3, 4}));
    const uint32_t project = file_number(d, proj, 0);
    for (img_occ &o : d.occs)
      for (auto &[id, v] : o.values)
        if (id == 2124) v = img_val::ref(project);
  }

  modfile_version_record file_;
  modfile_context ctx_;
  std::string dir_;
};

TEST_F(release20_test, AReleaseTwoModelIsRenamedRenumberedAndGivenItsFont) {
  img_desc d = old_schema();
  fill(d, true);
  ASSERT_EQ(load(d, "2.0"), 0);
  const auto reps = all("represent"), procs = all("processus"), images = all("rg_image");
  ASSERT_EQ(reps.size(), 2u);
  ASSERT_EQ(procs.size(), 2u);
  ASSERT_EQ(images.size(), 1u);
  for (mm_handle r : reps) EXPECT_EQ(font(r), "Helv,8,0");  // every one has a side record
  EXPECT_EQ(number(procs[0]), ".0");
  EXPECT_EQ(number(procs[1]), ".1");   // only the first zero record is looked at
  bd_value picture = value(images[0], "rg_image", "image");
  ASSERT_FALSE(picture.null1);          // the value came through the renamed id
  EXPECT_EQ(std::memcmp(mm_deref(picture.h1(), 0), "\x01\x02\x03\x04", 4), 0);
}

TEST_F(release20_test, OnlyTheFirstProcessWithAZeroFlagIsLookedAt) {
  img_desc d = old_schema();
  fill(d, true, ".2");
  ASSERT_EQ(load(d, "2.0"), 0);
  const auto procs = all("processus");
  ASSERT_EQ(procs.size(), 2u);
  EXPECT_EQ(number(procs[0]), ".2");
  EXPECT_EQ(number(procs[1]), ".1");
}

TEST_F(release20_test, OtherReleasesAreLeftAsTheyAre) {
  // The same old index under release 2.1: nothing is renamed (the picture
  // under its old id is set aside), the repairs still see the root flag.
  img_desc old = old_schema();
  fill(old, true);
  ASSERT_EQ(load(old, "2.1"), 0);
  EXPECT_TRUE(value(all("rg_image")[0], "rg_image", "image").null1);
  // A current index: no root flag, a font attribute: nothing changes.
  img_desc d = img_schema();
  fill(d, false);
  ASSERT_EQ(load(d, "2.1"), 0);
  for (mm_handle p : all("processus")) EXPECT_EQ(number(p), ".1");
  for (mm_handle r : all("represent")) EXPECT_EQ(font(r), "<NULL>");
  EXPECT_EQ(modfile_release20_hook(3, &ctx_, nullptr), 0);  // saving keeps every occurrence
}

}  // namespace
