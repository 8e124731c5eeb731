// Model files: the sections as written, reading back, the checks of a
// read, damaged files, and saving through a scratch file that survives a
// crash at any point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/scramble.h"
#include "db/modfile.h"
#include "db/tests/common/dbfile_fixture.h"
#include "framework/fw_shell.h"
#include "framework/jnl.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();
const pf_resource_set *zav_mini_resources();

using namespace schema_col;

namespace {

std::vector<std::string> g_boxes;   // texts of the boxes shown
int16_t g_answer = 1;               // the answer of every box

int16_t record_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  return g_answer;
}
void record_file_box(const char *text) { g_boxes.push_back(text); }

// The prompt of the tests: accepts the stored bytes of "secret".
int g_prompts = 0;
int16_t test_prompt(HWND, bd_value *, const uint8_t *stored, uint16_t len, int16_t) {
  ++g_prompts;
  char pwd[] = "secret";
  txt_scramble(pwd);
  return len == 6 && std::memcmp(stored, pwd, 6) == 0;
}

struct section {
  std::string name;
  uint32_t start, body, end;
};

// The sections of a file from its start.
std::vector<section> sections_of(const std::vector<uint8_t> &b) {
  std::vector<section> out;
  size_t at = 0;
  while (at < b.size()) {
    section s;
    s.start = uint32_t(at);
    uint8_t n = b[at];
    if (at + 1 + n + 4 > b.size()) break;
    s.name.assign(reinterpret_cast<const char *>(&b[at + 1]), n);
    s.end = uint32_t(b[at + 1 + n]) | uint32_t(b[at + 2 + n]) << 8 | uint32_t(b[at + 3 + n]) << 16 |
            uint32_t(b[at + 4 + n]) << 24;
    s.body = uint32_t(at + 5 + n);
    out.push_back(s);
    if (s.end <= at || s.end > b.size()) break;
    at = s.end;
  }
  return out;
}

std::vector<uint8_t> pstring(const std::string &s) {
  std::vector<uint8_t> v{uint8_t(s.size())};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

void append(std::vector<uint8_t> &b, const std::vector<uint8_t> &x) { b.insert(b.end(), x.begin(), x.end()); }

// A section of the given body.
std::vector<uint8_t> make_section(const std::string &name, const std::vector<uint8_t> &body, size_t at) {
  std::vector<uint8_t> s = pstring(name);
  uint32_t end = uint32_t(at + s.size() + 4 + body.size());
  for (int i = 0; i < 4; ++i) s.push_back(uint8_t(end >> (8 * i)));
  append(s, body);
  return s;
}

std::vector<uint8_t> version_body(const std::string &app, const std::string &rel, const std::string &kind,
                                  const std::string &compat, const std::string &platform) {
  std::vector<uint8_t> b;
  for (const std::string &s : {app, rel, kind, compat, platform}) append(b, pstring(s));
  return b;
}

}  // namespace

class modfile_fixture : public dbfile_fixture {
 protected:
  void SetUp() override {
    dbfile_fixture::SetUp();
    if (HasFatalFailure()) return;
    pf_resources_add(zav_app_resources());
    pf_resources_add(zav_mini_resources());
    g_boxes.clear();
    g_answer = 1;
    g_prompts = 0;
    modfile_box_proc = record_box;
    modfile_password_prompt_proc = test_prompt;
    fic_error_box = record_file_box;
  }
  void TearDown() override {
    modfile_box_proc = fw_message_box;
    modfile_password_prompt_proc = modfile_password_prompt;
    fic_error_box = nullptr;
    modfile_rejected_db_reset();
    dbfile_fixture::TearDown();
  }

  // The stored open password of the sample (scrambled "secret").
  mm_handle password() {
    char pwd[] = "secret";
    txt_scramble(pwd);
    mm_handle h = mm_alloc(1, 7);
    std::memcpy(mm_deref(h, 1), pwd, 7);
    return h;
  }

  int16_t write_model(const std::string &p, mm_handle *pwd = nullptr, uint16_t kind = MODFILE_KIND_MODEL) {
    fic_ref f = fic_new(p.c_str());
    int16_t r = 0;
    err_code c = err_protect([&] { r = modfile_write(&f, kind, modfile_appl_password_write, pwd, nullptr); });
    fic_free(&f);
    EXPECT_EQ(c, 0);
    return r;
  }
  uint32_t read_model(const std::string &p, const uint16_t *kinds = modfile_model_kinds) {
    fic_ref f = fic_new(p.c_str());
    uint32_t inst = 0;
    err_code c = err_protect([&] {
      inst = modfile_read(&f, 0, kinds, MODFILE_NAME_ZAV, modfile_appl_password_read, nullptr, nullptr);
    });
    fic_free(&f);
    EXPECT_EQ(c, 0);
    return inst;
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The sections as written: VERSION "ZAV", "2.1", "MODEL", "2.1", "WIN";
// CVT with 128, the identity table and CR LF; APPL with 0xFF, the length
// and the scrambled password; DB with the image; each end offset the next
// section's start, the last the file size.
TEST_F(modfile_fixture, WrittenModelHasItsFourSections) {
  fill_sample();
  mm_handle pwd = password();
  ASSERT_EQ(write_model(path("m.zav"), &pwd), 1);
  std::vector<uint8_t> b = read_file(path("m.zav"));
  std::vector<section> s = sections_of(b);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].name, "VERSION");
  EXPECT_EQ(s[1].name, "CVT");
  EXPECT_EQ(s[2].name, "APPL");
  EXPECT_EQ(s[3].name, "DB");
  for (size_t i = 0; i + 1 < s.size(); ++i) EXPECT_EQ(s[i].end, s[i + 1].start);
  EXPECT_EQ(s[3].end, b.size());
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + s[0].body, b.begin() + s[0].end),
            version_body("ZAV", "2.1", "MODEL", "2.1", "WIN"));
  std::vector<uint8_t> cvt{128};
  for (int i = 128; i < 256; ++i) cvt.push_back(uint8_t(i));
  append(cvt, {2, '\r', '\n'});
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + s[1].body, b.begin() + s[1].end), cvt);
  std::vector<uint8_t> appl{0xFF, 6};
  const uint8_t *p = static_cast<const uint8_t *>(mm_deref(pwd, 0));
  appl.insert(appl.end(), p, p + 6);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + s[2].body, b.begin() + s[2].end), appl);
  std::string img = img_decode(std::vector<uint8_t>(b.begin() + s[3].body, b.end()));
  EXPECT_EQ(img.find("error"), std::string::npos) << img;
  EXPECT_EQ(img.find("trailing"), std::string::npos) << img;
  // The image's end mark is the position in the model file.
  uint16_t mark = uint16_t(b[s[3].body + 17] | b[s[3].body + 18] << 8);
  EXPECT_NE(img.find("end mark " + std::to_string(mark) + " != "), std::string::npos);
  mm_free(pwd, 0);
  EXPECT_EQ(files(), std::vector<std::string>{"m.zav"});
}

// A protected model reopens with its password into a new instance holding
// the same data; a wrong password refuses it silently.
TEST_F(modfile_fixture, ModelReopensWithItsPassword) {
  fill_sample();
  const std::string before = bd_snapshot(false);
  const uint32_t first = bd_ws.instance;
  mm_handle pwd = password();
  ASSERT_EQ(write_model(path("m.zav"), &pwd), 1);
  mm_free(pwd, 0);
  uint32_t inst = read_model(path("m.zav"));
  ASSERT_NE(inst, 0u);
  EXPECT_EQ(g_prompts, 1);
  EXPECT_EQ(bd_ws.instance, inst);
  EXPECT_EQ(bd_snapshot(false), before);
  EXPECT_EQ(bd_index_oracle_check(), "");
  EXPECT_TRUE(g_boxes.empty());
  bd_db_select(first);

  modfile_password_prompt_proc = [](HWND, bd_value *, const uint8_t *, uint16_t, int16_t) -> int16_t { return 0; };
  EXPECT_EQ(read_model(path("m.zav")), 0u);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(bd_ws.instance, first);
  EXPECT_EQ(bd_instance_list().size(), 2u);
}

// The kinds: release 2.0 is accepted at index 1, another release is
// refused with the message, the platform code is not compared, strings
// longer than 30 characters are cut before the comparison.
TEST_F(modfile_fixture, VersionChecks) {
  struct row {
    std::vector<uint8_t> version;
    int16_t result, index;
    const char *box;
  };
  std::string long_app = "ZAV" + std::string(40, ' ');
  const row rows[] = {
      {version_body("ZAV", "2.1", "MODEL", "2.1", "WIN"), 1, 0, nullptr},
      {version_body("ZAV", "2.0", "MODEL", "2.0", "WIN"), 1, 1, nullptr},
      {version_body("ZAV", "2.1", "MODEL", "2.1", "MAC"), 1, 0, nullptr},
      {version_body("ZAV", "2.2", "MODEL", "2.1", "WIN"), 0, -1, "This file does not belong to ZELMORANT-ZAV"},
      {version_body("ZAV", "2.1", "PARAM RAPPORT", "2.1", "WIN"), 0, -1, "This file does not belong to ZELMORANT-ZAV"},
      {version_body(long_app, "2.1", "MODEL", "2.1", "WIN"), 0, -1, "This file does not belong to ZELMORANT-ZAV"},
      {version_body("ZAV", "2.1", "MODEL", "2.1", std::string(40, 'W')), 1, 0, nullptr},
  };
  for (const row &r : rows) {
    g_boxes.clear();
    std::vector<uint8_t> file = make_section("VERSION", r.version, 0);
    write_file(path("k.zav"), file);
    fic_ref f = fic_new(path("k.zav").c_str());
    int16_t index = -1;
    EXPECT_EQ(modfile_check_kind(&f, modfile_model_kinds, MODFILE_NAME_ZAV, &index), r.result);
    fic_free(&f);
    EXPECT_EQ(index, r.index);
    EXPECT_EQ(g_boxes, r.box ? std::vector<std::string>{r.box} : std::vector<std::string>{});
  }
  // Other kinds: the transfer file's releases, the repository's letter.
  modfile_version_record rec;
  modfile_version_fill(&rec, MODFILE_KIND_TRANSFER);
  EXPECT_STREQ(rec.kind, "PARAM TRANSFERT");
  EXPECT_STREQ(rec.release, "2.1.1");
  EXPECT_STREQ(rec.compat, "2.1");
  modfile_version_fill(&rec, MODFILE_KIND_REPOSITORY);
  EXPECT_STREQ(rec.app, "UVO");
  EXPECT_STREQ(rec.kind, "D");
  EXPECT_STREQ(rec.platform, "WIN");
}

// Files assembled by hand: what reads and what is refused, with exactly
// the message of each case.
TEST_F(modfile_fixture, ReadChecksEachSection) {
  fill_sample();
  const std::string before = bd_snapshot(false);
  std::vector<uint8_t> image = save_bytes();
  const std::vector<uint8_t> version = version_body("ZAV", "2.1", "MODEL", "2.1", "WIN");
  std::vector<uint8_t> cvt{128};
  for (int i = 128; i < 256; ++i) cvt.push_back(uint8_t(i));
  append(cvt, {2, '\r', '\n'});
  auto build = [&](bool with_cvt, bool with_appl, bool with_db, std::vector<uint8_t> db) {
    std::vector<uint8_t> b;
    append(b, make_section("VERSION", version, b.size()));
    if (with_cvt) append(b, make_section("CVT", cvt, b.size()));
    if (with_appl) append(b, make_section("APPL", {0xFF, 0}, b.size()));
    if (with_db) append(b, make_section("DB", db, b.size()));
    return b;
  };
  std::vector<uint8_t> trailing = image;
  trailing.push_back(0);
  const uint32_t first = bd_ws.instance;
  struct row {
    const char *what;
    std::vector<uint8_t> file;
    bool opens;
    std::vector<std::string> boxes;
  };
  const std::vector<row> rows = {
      {"complete", build(true, true, true, image), true, {}},
      {"no CVT", build(false, true, true, image), true, {}},
      {"no APPL", build(true, false, true, image), false, {"This file is corrupted."}},
      {"no DB", build(true, true, false, image), false, {"This file is corrupted."}},
      {"image with trailing bytes", build(true, true, true, trailing), false, {"This file is corrupted."}},
      {"damaged image", build(true, true, true, std::vector<uint8_t>(image.begin(), image.begin() + 40)), false,
       {"This file is corrupted."}},
  };
  for (const row &r : rows) {
    g_boxes.clear();
    write_file(path("r.zav"), r.file);
    uint32_t inst = read_model(path("r.zav"));
    EXPECT_EQ(inst != 0, r.opens) << r.what;
    EXPECT_EQ(g_boxes, r.boxes) << r.what;
    if (inst) {
      EXPECT_EQ(bd_snapshot(false), before) << r.what;
      bd_db_destroy(inst);
      bd_db_select(first);
    }
    EXPECT_EQ(bd_ws.instance, first) << r.what;
    EXPECT_EQ(bd_instance_list().size(), 1u) << r.what;
  }
}

// Files written before sections: the five strings, three ignored ones,
// the password, then the image.
TEST_F(modfile_fixture, FileWithoutSectionsReads) {
  fill_sample();
  const std::string before = bd_snapshot(false);
  std::vector<uint8_t> image = save_bytes();
  char pwd[] = "secret";
  txt_scramble(pwd);
  for (bool with_password : {false, true}) {
    g_prompts = 0;
    std::vector<uint8_t> b = version_body("ZAV", "2.1", "MODEL", "2.1", "WIN");
    for (int i = 0; i < 3; ++i) append(b, pstring("x"));
    append(b, pstring(with_password ? std::string(pwd, 6) : std::string()));
    append(b, image);
    write_file(path("old.zav"), b);
    uint32_t inst = read_model(path("old.zav"));
    ASSERT_NE(inst, 0u);
    EXPECT_EQ(g_prompts, with_password ? 1 : 0);
    EXPECT_EQ(bd_snapshot(false), before);
    EXPECT_TRUE(g_boxes.empty());
    bd_db_destroy(inst);
  }
}

// Section end offsets beyond 8 MB: the caller's APPL reader skips a large
// body and the DB section after it is found.
TEST_F(modfile_fixture, LargeSectionOffsetsAreHonoured) {
  fill_sample();
  std::vector<uint8_t> image = save_bytes();
  std::vector<uint8_t> b;
  append(b, make_section("VERSION", version_body("ZAV", "2.1", "MODEL", "2.1", "WIN"), 0));
  append(b, make_section("APPL", std::vector<uint8_t>(9u << 20, 0x55), b.size()));
  append(b, make_section("DB", image, b.size()));
  write_file(path("big.zav"), b);
  fic_ref f = fic_new(path("big.zav").c_str());
  uint32_t inst = modfile_read(
      &f, 0, modfile_model_kinds, MODFILE_NAME_ZAV,
      [](fic_ref *ff, void *, uint32_t end) -> int16_t {
        fic_seek(ff, int32_t(end), FIC_SEEK_SET);
        return 1;
      },
      nullptr, nullptr);
  fic_free(&f);
  EXPECT_NE(inst, 0u);
  EXPECT_TRUE(g_boxes.empty());
}

// Violations left by the load: the question; No shows nothing more, the
// model is not opened and the marker names the refused instance.
TEST_F(modfile_fixture, ViolationsAskForAReport) {
  img_desc d = img_schema();
  d.occ(d.rel_index(2100)).set(0, img_val::inl({1, 1, 1, 1, 0, 0}));   // a t without code or projet
  std::vector<uint8_t> b;
  append(b, make_section("VERSION", version_body("ZAV", "2.1", "MODEL", "2.1", "WIN"), 0));
  append(b, make_section("APPL", {0xFF, 0}, b.size()));
  append(b, make_section("DB", img_build(d), b.size()));
  write_file(path("v.zav"), b);
  const uint32_t first = bd_ws.instance;
  // Yes asks for the report file in the file dialog; the journal answers
  // for the user here, with a cancelled dialog.
  struct replayed_cancel {
    replayed_cancel() {
      fw_journal_replaying = 1;
      jnl_read_file_choice = [](fic_ref *) -> int16_t { return 0; };
    }
    ~replayed_cancel() {
      fw_journal_replaying = 0;
      jnl_read_file_choice = nullptr;
    }
  } cancel;
  for (int16_t answer : {int16_t(4), int16_t(3)}) {
    g_boxes.clear();
    g_answer = answer;
    modfile_rejected_db_reset();
    EXPECT_EQ(read_model(path("v.zav")), 0u);
    EXPECT_EQ(g_boxes, std::vector<std::string>{
                           "Errors have been detected while opening this model. Do you want an error report?"});
    EXPECT_NE(modfile_rejected_db, 0u);
    EXPECT_NE(modfile_rejected_db, first);
    EXPECT_EQ(bd_ws.instance, first);
    EXPECT_EQ(bd_instance_list().size(), 1u);
  }
  // Yes: the report file's name was asked and the dialog cancelled, so
  // nothing is written.
  EXPECT_EQ(files(), (std::vector<std::string>{"v.zav"}));
}

// A model file truncated at every length and with every byte flipped:
// refused with exactly one message (or the silent refusal of the
// password), or read into a consistent instance; never a file written or
// a changed current instance.
TEST_F(modfile_fixture, DamagedModelFilesAreRefusedWithOneMessage) {
  fill_sample();
  mm_handle pwd = password();
  ASSERT_EQ(write_model(path("m.zav"), &pwd), 1);
  mm_free(pwd, 0);
  const std::vector<uint8_t> good = read_file(path("m.zav"));
  const uint32_t first = bd_ws.instance;
  const uint64_t live = bd_live_handles();
  const std::vector<std::string> allowed = {"This file is corrupted.", "This file does not belong to ZELMORANT-ZAV",
                                            "Errors have been detected while opening this model. Do you want an error report?"};
  auto check = [&](const std::vector<uint8_t> &bad, const std::string &what) {
    g_boxes.clear();
    g_prompts = 0;
    g_answer = 4;
    write_file(path("d.zav"), bad);
    uint32_t inst = read_model(path("d.zav"));
    if (inst) {
      EXPECT_TRUE(g_boxes.empty()) << what;
      EXPECT_EQ(bd_index_oracle_check(), "") << what;
      bd_db_destroy(inst);
      bd_db_select(first);
    } else if (g_boxes.empty()) {
      EXPECT_EQ(g_prompts, 1) << what << ": refused without a word";
    } else {
      EXPECT_EQ(g_boxes.size(), 1u) << what;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), g_boxes[0]), allowed.end()) << what << ": " << g_boxes[0];
    }
    EXPECT_EQ(bd_ws.instance, first) << what;
    EXPECT_EQ(bd_live_handles(), live) << what;
  };
  for (size_t n = 0; n < good.size(); n += mm_stress_flags() ? 13 : 1)
    check(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), "cut at " + std::to_string(n));
  for (uint8_t mask : {uint8_t(0x01), uint8_t(0xFF)})
    for (size_t i = 0; i < good.size(); i += mm_stress_flags() ? 13 : 1) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= mask;
      check(bad, "byte " + std::to_string(i) + " ^ " + std::to_string(mask));
    }
  EXPECT_EQ(files(), (std::vector<std::string>{"d.zav", "m.zav"}));
}

// ---- Saving --------------------------------------------------------------------------------

TEST_F(modfile_fixture, SaveReplacesTheTargetAndLeavesNoScratchFile) {
  fill_sample();
  write_file(path("m.zav"), {1, 2, 3});
  chmod(path("m.zav").c_str(), 0640);
  write_file(path("SCRATCH.0"), {9});   // left by a killed process: passed over
  ASSERT_EQ(write_model(path("m.zav")), 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"SCRATCH.0", "m.zav"}));
  EXPECT_EQ(read_file(path("SCRATCH.0")), std::vector<uint8_t>{9});
  struct stat st;
  ASSERT_EQ(stat(path("m.zav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(read_model(path("m.zav")), 0u);
}

TEST_F(modfile_fixture, FailedSaveLeavesTheOldFile) {
  fill_sample();
  const std::vector<uint8_t> old = {1, 2, 3};
  // Disk full while writing.
  write_file(path("m.zav"), old);
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  EXPECT_EQ(write_model(path("m.zav")), 0);
  fic_set_fault_hook(nullptr);
  EXPECT_EQ(g_boxes, std::vector<std::string>{"Insufficient disk space."});
  EXPECT_EQ(read_file(path("m.zav")), old);
  EXPECT_EQ(files(), std::vector<std::string>{"m.zav"});
  // A target the user may not write.
  g_boxes.clear();
  chmod(path("m.zav").c_str(), 0444);
  EXPECT_EQ(write_model(path("m.zav")), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].find("write-protected"), std::string::npos) << g_boxes[0];
  EXPECT_EQ(read_file(path("m.zav")), old);
  EXPECT_EQ(files(), std::vector<std::string>{"m.zav"});
  // A new target that cannot be made: nothing is left.
  g_boxes.clear();
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::rename ? EIO : 0; });
  write_model(path("new.zav"));
  fic_set_fault_hook(nullptr);
  EXPECT_EQ(files(), std::vector<std::string>{"m.zav"});
}

// A save killed at any point leaves under the target's name either the old
// bytes exactly (nothing, for a new target) or the complete new file.
TEST_F(modfile_fixture, SaveKilledAtAnyPointLeavesOldOrNewFile) {
  fill_sample();
  ASSERT_EQ(write_model(path("ref.zav")), 1);
  const std::vector<uint8_t> fresh = read_file(path("ref.zav"));
  const std::vector<uint8_t> old = {7, 7, 7};
  static int g_kill_at, g_calls;
  static fic_call g_kill_call;
  struct point {
    fic_call call;
    int nth;   // kill before the nth call of that kind (1 first); 0: after the last rename
  };
  // The writes of one save, counted.
  static int g_writes;
  g_writes = 0;
  fic_set_fault_hook([](fic_call call, const char *) {
    if (call == fic_call::write) ++g_writes;
    return 0;
  });
  ASSERT_EQ(write_model(path("count.zav")), 1);
  fic_set_fault_hook(nullptr);
  std::filesystem::remove(path("count.zav"));
  ASSERT_GT(g_writes, 4);
  const point points[] = {{fic_call::open, 1},  {fic_call::write, 2}, {fic_call::write, g_writes / 2},
                          {fic_call::write, g_writes}, {fic_call::sync, 1}, {fic_call::rename, 1},
                          {fic_call::rename, 0}};
  for (bool existing : {true, false}) {
    for (const point &pt : points) {
      std::filesystem::remove(path("t.zav"));
      if (existing) write_file(path("t.zav"), old);
      g_kill_call = pt.call;
      g_kill_at = pt.nth;
      g_calls = 0;
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        fic_set_fault_hook([](fic_call call, const char *) {
          if (call == g_kill_call && g_kill_at && ++g_calls == g_kill_at) kill(getpid(), SIGKILL);
          return 0;
        });
        fic_ref f = fic_new(path("t.zav").c_str());
        modfile_write(&f, MODFILE_KIND_MODEL, modfile_appl_password_write, nullptr, nullptr);
        kill(getpid(), SIGKILL);   // after the rename
      }
      int st = 0;
      waitpid(pid, &st, 0);
      EXPECT_TRUE(WIFSIGNALED(st));
      std::vector<uint8_t> now = read_file(path("t.zav"));
      bool exists = std::filesystem::exists(path("t.zav"));
      if (!exists) {
        EXPECT_FALSE(existing) << "the old file is gone";
      } else if (now != fresh) {
        EXPECT_TRUE(existing) << "a half-written new file";
        EXPECT_EQ(now, old) << "the old file changed";
      }
      for (const std::string &n : files())
        if (n.rfind("SCRATCH.", 0) == 0) std::filesystem::remove(path(n));
    }
  }
  // The complete file reads back.
  EXPECT_NE(read_model(path("ref.zav")), 0u);
}
