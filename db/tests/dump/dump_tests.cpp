// The value printer and the dump on the mini schema: the typed forms, the
// caller's buffer and the growing result, occurrences with their parents
// (a cyclic parent chain ends), and the dump file of an occurrence and of
// the base, a cancelled dump and an attribute without text form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/scope.h"
#include "db/bd_dump.h"
#include "db/tests/common/bd_fixture.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();
const pf_resource_set *zav_mini_resources();

using namespace schema_col;

namespace {

std::string g_dump_path;   // where the dump's file goes ("" cancels the open)
fic_ref g_dump_file{};

int16_t open_test_stream(bd_print_ctx *ctx, const char *name) {
  EXPECT_STREQ(name, "bd_dump.txt");
  if (g_dump_path.empty()) return STREAM_NOT_OPENED;
  g_dump_file = fic_new(g_dump_path.c_str());
  return stream_open(&ctx->stream, STREAM_FILE, STREAM_IF_WRITTEN | 1, stream_file(&g_dump_file), "");
}

class dump_test : public bd_fixture {
 protected:
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    pf_resources_add(zav_app_resources());
    pf_resources_add(zav_mini_resources());
    scope_module_init();
    char tmpl[] = "/tmp/zav_dump_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_dump_path = dir_ + "/dump.txt";
    bd_dump_stream_open_proc = open_test_stream;
  }
  void TearDown() override {
    g_dump_file = fic_ref{};   // the stream's close frees it
    bd_dump_stream_open_proc = saved_open_;
    EXPECT_EQ(scope_depth(), 0);
    scope_module_term();
    bd_fixture::TearDown();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  static bd_value raw(uint16_t define, std::initializer_list<uint8_t> bytes) {
    bd_value v;
    v.domain = bd_domain(define);
    v.null1 = 0;
    size_t i = 0;
    for (uint8_t b : bytes) v.data1[i++] = b;
    return v;
  }
  template <class T> static bd_value of(uint16_t define, std::initializer_list<T> parts) {
    bd_value v;
    v.domain = bd_domain(define);
    v.null1 = 0;
    size_t at = 0;
    for (T p : parts) {
      std::memcpy(v.data1 + at, &p, sizeof p);
      at += sizeof p;
    }
    return v;
  }
  // The text of v through a growing context ("" when no handle came).
  std::string printed(const bd_value &v, uint32_t a = 0, const char *null_text = nullptr,
                      const char *not_stored = nullptr) {
    bd_print_ctx *ctx = nullptr;
    bd_print_ctx_new(&ctx, 0, 1, int32_t(listed_.size()), listed_.data());
    if (null_text) ctx->null_text = null_text;
    ctx->not_stored_text = not_stored;
    mm_handle h = 0;
    err_code e = err_protect([&] { h = bd_print_value(ctx, &v, a); });
    bd_print_ctx_free(ctx);
    if (e) return "error " + std::to_string(e);
    if (!h) return "<none>";
    std::string s(static_cast<const char *>(mm_deref(h, 0)));
    EXPECT_EQ(mm_size(h), s.size() + 1);   // cut to its text
    mm_free(h, 0);
    return s;
  }
  std::string file_text() {
    std::ifstream in(g_dump_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A projet "P" and a t "b" under it (etat 1, a password), in a transaction.
  void small_base() {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                p_ = make(rel("projet"));
                put(p_, attr(rel("projet"), "nom"), text("P"));
                t_ = make(rel("t"));
                put(t_, attr(rel("t"), "le_projet"), occ(p_));
                put(t_, attr(rel("t"), "code"), text("b"));
                put(t_, attr(rel("t"), "num"), u32(7, VAL_DINT));
                put(t_, attr(rel("t"), "etat"), u16(1));
                put(t_, attr(rel("t"), "pwd"), bd_value_text(bd_domain(VAL_CODE), "clair"));
                bd_tx_end();
              }),
              0);
  }

  std::vector<uint32_t> listed_;
  std::string dir_;
  mm_handle p_ = 0, t_ = 0;
  int16_t (*saved_open_)(bd_print_ctx *, const char *) = bd_dump_stream_open_proc;
};

// The typed forms, NULL with and without a NULL text, the not-stored text
// and coded values through their attribute.
TEST_F(dump_test, TypedForms) {
  bd_value null_text = bd_value();
  null_text.domain = bd_domain(VAL_UINT);
  struct row {
    const char *name;
    bd_value v;
    uint32_t attr;
    const char *null_text;
    const char *expect;
  } rows[] = {
      {"rect", of<int32_t>(VAL_RECT, {1, 2, 3, 4}), 0, nullptr, "{g:1,b:2,d:3,h:4}"},
      {"point", of<int32_t>(VAL_POINT, {-5, 6}), 0, nullptr, "{x:-5,y:6}"},
      {"colour", of<uint16_t>(VAL_COULEUR, {255, 0, 128}), 0, nullptr, "{r:255,v:0,b:128}"},
      {"pair", of<uint16_t>(VAL_UINT2, {40000, 7}), 0, nullptr, "{-25536,7}"},
      {"code", bd_value_text(bd_domain(VAL_CODE), "clair"), 0, nullptr, "********"},
      {"print", raw(VAL_PRINT, {1, 0, 0, 0}), 0, nullptr, "format d'impression"},
      {"uint", of<uint16_t>(VAL_UINT, {42}), 0, nullptr, "42"},
      {"null", null_text, 0, nullptr, "<none>"},
      {"null text", null_text, 0, "NULL", "NULL"},
      {"coded", of<uint16_t>(VAL_UINT, {1}), attr(rel("t"), "etat"), nullptr, "Ouvert"},
      {"coded unknown", of<uint16_t>(VAL_UINT, {9}), attr(rel("t"), "etat"), nullptr, "<none>"},
      {"no text form", raw(VAL_HM, {0, 0, 0, 0}), 0, nullptr, "error 361"},
  };
  for (const row &r : rows) EXPECT_EQ(printed(r.v, r.attr, r.null_text), r.expect) << r.name;
  bd_value_data_release(&rows[4].v);
  // An attribute without stored value prints the not-stored text.
  uint32_t unstored = 0;
  for (uint32_t a : sc_list(rel("t"), COMP::ppmattr))
    if (!(sc16(a, ATTR::sequence) & BD_SEQ_STORED)) unstored = a;
  ASSERT_NE(unstored, 0u);
  EXPECT_EQ(printed(rows[0].v, unstored, nullptr, "----"), "----");
  EXPECT_EQ(printed(rows[0].v, unstored), "<none>");
}

// A caller's buffer of 10 bytes keeps 9 characters and a NUL; the format
// call lists projet.
TEST_F(dump_test, CallerBufferCutsSilently) {
  char buf[10];
  std::memset(buf, 'z', sizeof buf);
  bd_value v = of<int32_t>(VAL_RECT, {1, 2, 3, 4});
  EXPECT_EQ(bd_format_value(buf, sizeof buf, &v, 0, 0), buf);
  EXPECT_STREQ(buf, "{g:1,b:2,");
  small_base();
  ASSERT_FALSE(HasFatalFailure());
  char key[64];
  bd_value tv = occ(t_);
  bd_format_value(key, sizeof key, &tv, 0, 1);
  EXPECT_STREQ(key, "b");   // projet listed: its key is left out
}

// An occurrence prints its parent's key, "; " and its own; with the
// parent's relation listed, its own alone; a NULL link prints nothing; a
// w chain that comes back to itself prints each w once and ends.
TEST_F(dump_test, OccurrencesWithParents) {
  small_base();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(printed(occ(t_)), "P; b");
  listed_ = {rel("projet")};
  EXPECT_EQ(printed(occ(t_)), "b");
  listed_.clear();
  EXPECT_EQ(printed(bd_value_occ(0)), "<none>");

  uint32_t w = rel("w"), nom = attr(w, "nom"), pere = attr(w, "le_pere");
  mm_handle w1 = 0, w2 = 0, w3 = 0;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              w1 = make(w);
              w2 = make(w);
              w3 = make(w);
              put(w1, nom, text("w1"));
              put(w2, nom, text("w2"));
              put(w3, nom, text("w3"));
              put(w2, pere, occ(w1));
              put(w3, pere, occ(w2));
              bd_tx_end();
            }),
            0);
  EXPECT_EQ(printed(occ(w3)), "w1; w2; w3");
  // The chain made cyclic (as a damaged or merged file may hold it).
  bd_tx_begin();
  put(w1, pere, occ(w3));
  EXPECT_EQ(printed(occ(w3)), "w1; w2; w3");
  EXPECT_EQ(printed(occ(w1)), "w2; w3; w1");
  err_protect([] { bd_call_event(BD_HOOK_ROLLBACK); });
}

// The dump of one occurrence: the occ line, one line per attribute with
// its value between brackets, "[----]" for the links that are not stored,
// no brackets for NULL values, the mask for the password, lines
// ending with CR LF.
TEST_F(dump_test, OccurrenceDumpFile) {
  small_base();
  ASSERT_FALSE(HasFatalFailure());
  bd_value tv = occ(t_);
  bd_dump_file(nullptr, 0, BD_DUMP_OCCURRENCE | BD_DUMP_FILE, &tv);
  EXPECT_EQ(scope_depth(), 0);
  std::string expect =
      "\tocc:\tP; b\t\r\n"
      "\tT\xe2" "che\t\t[";   // the identity (its attribute has no name)
  std::string got = file_text();
  ASSERT_GE(got.size(), expect.size());
  EXPECT_EQ(got.substr(0, expect.size()), expect);
  for (const char *line : {"\tT\xe2" "che\tCode\t[b]\r\n", "\tT\xe2" "che\tTexte\t\r\n", "\tT\xe2" "che\tRect\t\r\n",
                           "\tT\xe2" "che\tEtat\t[Ouvert]\r\n", "\tT\xe2" "che\tNum\t[7]\r\n", "\tT\xe2" "che\tPwd\t[********]\r\n",
                           "\tT\xe2" "che\tLe projet\t[P]\r\n", "\tT\xe2" "che\tLes u\t[----]\r\n"})
    EXPECT_NE(got.find(line), std::string::npos) << line;
  EXPECT_EQ(got.find("clair"), std::string::npos);
  // No line without its CR.
  for (size_t i = got.find('\n'); i != std::string::npos; i = got.find('\n', i + 1)) EXPECT_EQ(got[i - 1], '\r');
}

// The dump of the base: an empty line, "Base : ", an empty line, then per
// relation each occurrence's lines and an empty line; without bit 2 no file
// is opened; a cancelled open ends silently with the instance current that
// was before, no scope left and no file.
TEST_F(dump_test, BaseDumpAndCancel) {
  small_base();
  ASSERT_FALSE(HasFatalFailure());
  uint32_t other = bd_db_create(0);
  bd_db_select(other);
  bd_dump_file(nullptr, inst_, BD_DUMP_BASE | BD_DUMP_FILE, nullptr);
  EXPECT_EQ(bd_db_current(), other);
  std::string got = file_text();
  ASSERT_EQ(got.substr(0, 13), "\r\nBase : \r\n\r\n");
  EXPECT_EQ(got.substr(13, 8), "\tocc:\tP\t");   // projet first, in table order
  size_t occs = 0;
  for (size_t i = got.find("\tocc:\t"); i != std::string::npos; i = got.find("\tocc:\t", i + 1)) ++occs;
  EXPECT_EQ(occs, 2u);
  EXPECT_NE(got.find("\t\r\n\tT\xe2" "che"), std::string::npos);
  std::filesystem::remove(g_dump_path);

  bd_dump_file(nullptr, inst_, BD_DUMP_BASE, nullptr);
  EXPECT_FALSE(std::filesystem::exists(g_dump_path));
  g_dump_path.clear();
  bd_dump_file(nullptr, inst_, BD_DUMP_BASE | BD_DUMP_FILE, nullptr);
  EXPECT_EQ(bd_db_current(), other);
  EXPECT_EQ(scope_depth(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  bd_db_select(inst_);
}

}  // namespace
