// Tests of the data base statements of the script language on the mini
// schema: counts and values by program loops, nested loops with their own
// cursors and slots, immediate operations, BD_LOOP_BREAK leaving no
// program in use, and the argument errors.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/bd_script.h"
#include "db/tests/common/bd_fixture.h"
#include "framework/script_run.h"
#include "testsupport/test_util.h"

namespace {

class bd_script_test : public bd_fixture {
 protected:
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    char tmpl[] = "/tmp/zav_bd_script_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    t_ = rel("t");
    u_ = rel("u");
    uint32_t projet = rel("projet");
    err_code e = err_protect([&] {
      bd_tx_begin();
      mm_handle p = make(projet);
      put(p, attr(projet, "nom"), text("P"));
      const char *codes[] = {"a", "b", "c"};
      for (int i = 0; i < 3; ++i) {
        mm_handle h = make(t_);
        put(h, attr(t_, "le_projet"), occ(p));
        put(h, attr(t_, "code"), text(codes[i]));
        put(h, attr(t_, "prio"), u16(uint16_t(i + 1)));
        put(h, attr(t_, "num"), u32(uint32_t(100 + i), VAL_DINT));
        ts_.push_back(h);
      }
      struct {
        int t;
        const char *nom;
      } us[] = {{0, "y"}, {0, "x"}, {2, "z"}};
      for (auto &x : us) {
        mm_handle h = make(u_);
        put(h, attr(u_, "le_t"), occ(ts_[size_t(x.t)]));
        put(h, attr(u_, "nom"), text(x.nom));
        us_.push_back(h);
      }
      bd_tx_end();
    });
    ASSERT_EQ(e, 0);
  }
  void TearDown() override {
    script_state_destroy();
    bd_script_reset();
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
    bd_fixture::TearDown();
  }
  // Runs the script as a replay does (its program loops closed after the
  // run) and returns the report without its first empty line.
  std::string run(const std::string &text, err_code *code = nullptr) {
    std::string path = dir_ + "/run.txt";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    script_state_destroy();
    script_state_create(dir_.c_str());
    err_code c = err_protect([&] {
      script_scope_push(path.c_str(), 0, 0, 0);
      script_run_statements();
      bd_script_reset();
    });
    bd_script_reset();
    if (code) *code = c;
    std::string r = zav_test::read_file(dir_ + "/ziz_uva.txt");
    return r.empty() ? r : r.substr(1);
  }
  static std::string hex(mm_handle h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(h));
    return buf;
  }
  std::string dir_;
  char old_cwd_[PATH_MAX] = {};
  uint32_t t_ = 0, u_ = 0;
  std::vector<mm_handle> ts_, us_;
};

TEST_F(bd_script_test, NestedProgramLoopsKeepTheirOwnCursorsAndSlots) {
  std::string report = run(
      "SET n 0\n"
      "BD_LOOP_BEGIN\n"
      "BD_TABLE c.t p.t\n"
      "BD_CONSULTER p.t a.code p.code\n"
      "BD_CONSULTER p.t a.prio p.prio\n"
      "BD_LOOP\n"
      "  ADD $n 1 n\n"
      "  SET m 0\n"
      "  BD_LOOP_BEGIN\n"
      "  BD_JOIN @.II.$t a.les_u p.u\n"
      "  BD_CONSULTER p.u a.nom p.nom\n"
      "  BD_LOOP\n"
      "    ADD $m 1 m\n"
      "    PRINT u $nom\n"
      "  BD_LOOP_END\n"
      "  PRINT t $code prio $prio us $m\n"
      "BD_LOOP_END\n"
      "PRINT count $n\n");
  EXPECT_EQ(report,
            "u y \nu x \nt a prio 1 us 2 \n"
            "t b prio 2 us 0 \n"
            "u z \nt c prio 3 us 1 \n"
            "count 3 \n");
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

TEST_F(bd_script_test, ImmediateOperationsAndBreak) {
  std::string t0 = hex(ts_[0]);
  err_code code = 0;
  std::string report = run(
      "BD_MODIFIER @.II." + t0 + " a.code @.changed\n"
      "BD_LOOP_BEGIN\n"
      "BD_TABLE c.t p.t\n"
      "BD_CONSULTER p.t a.code p.code\n"
      "BD_LOOP\n"
      "  PRINT first $code $t\n"
      "  BD_LOOP_BREAK\n"
      "  PRINT never\n"
      "BD_LOOP_END\n"
      "BD_LOOP_BEGIN\n"
      "BD_TABLE c.u p.u\n"
      "BD_LOOP_END\n"
      "PRINT after\n", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(report, "first changed " + t0 + " \nafter \n");
  EXPECT_EQ(qp_programs_in_use(), 0u);
  EXPECT_EQ(bd_ws.depth, 0);
}

TEST_F(bd_script_test, BadArgumentsStopTheScript) {
  struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"BD_LOOP_BEGIN\nBD_TABLE x.t p.t\n", "Invalide dans un prog BD. (x.t)"},
      {"BD_LOOP_BEGIN\nBD_TABLE c.nothing p.t\n", "Invalide dans un prog BD. (c.nothing)"},
      {"BD_CONSULTER @.II.0 a.code p.a p.b p.c\n", "Invalide dans un prog BD. (p.c)"},
      {"BD_LOOP_BEGIN\nBD_TABLE c.t p.a_name_of_twenty_chr\n",
       "Invalide dans un prog BD. (p.a_name_of_twenty_chr)"},
      {"BD_LOOP_BEGIN\nBD_TABLE c.t p.s1\nBD_CONSULTER p.s1 a.code p.s2\n"
       "BD_CONSULTER p.s1 a.prio p.s3\nBD_CONSULTER p.s1 a.etat p.s4\n"
       "BD_CONSULTER p.s1 a.num p.s5\nBD_CONSULTER p.s1 a.texte p.s6\n"
       "BD_CONSULTER p.s1 a.dt p.s7\nBD_CONSULTER p.s1 a.r p.s8\n"
       "BD_CONSULTER p.s1 a.x p.s9\nBD_CONSULTER p.s1 a.pwd p.s10\n"
       "BD_CONSULTER p.s1 a.cle p.s11\n",
       "RP_BD_MAX trop petit."},
  };
  for (auto &c : cases) {
    err_code code = 0;
    std::string report = run(c.script, &code);
    EXPECT_EQ(code, SCRIPT_ERR_ABORT) << c.script;
    EXPECT_NE(report.find(std::string("********************\n") + c.message + "\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(qp_programs_in_use(), 0u) << c.script;
  }
}

// A text constant that a program loop writes into several rows (here the
// u not named x: y under the first t, z under the third): each occurrence
// keeps the text after the loop's program and constants are gone, and
// replacing one occurrence's text leaves the other its own.
TEST_F(bd_script_test, ATextConstantWrittenByAProgramLoopStaysWithEveryRow) {
  const std::string read_names =
      "BD_LOOP_BEGIN\nBD_TABLE c.u p.u\nBD_CONSULTER p.u a.nom p.nom\nBD_LOOP\n"
      "  PRINT $nom\nBD_LOOP_END\n";
  err_code code = 0;
  EXPECT_EQ(run("BD_LOOP_BEGIN\nBD_TABLE c.u p.u\nBD_CONSULTER p.u a.nom p.nom\nBD_NE p.nom @.x\n"
                "BD_MODIFIER p.u a.nom @.same\nBD_LOOP\nBD_LOOP_END\n" +
                    read_names + "BD_MODIFIER @.II." + hex(us_[2]) + " a.nom @.other\n" + read_names,
                &code),
            "same \nx \nsame \nsame \nx \nother \n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

// BD_FIND: the occurrence of the identifying key's values (under the
// first projet, the key's direction), its handle into the variable;
// unknown relations and values stop the script.
TEST_F(bd_script_test, FindByIdentifyingKey) {
  err_code code = 0;
  EXPECT_EQ(run("BD_FIND t b found\nPRINT $found\nBD_FIND t c found\nPRINT $found\n", &code),
            hex(ts_[1]) + " \n" + hex(ts_[2]) + " \n");
  EXPECT_EQ(code, 0);
  struct {
    const char *script, *message;
  } cases[] = {
      {"BD_FIND nothing b found\n", "Composante introuvable (nothing)."},
      {"BD_FIND t zz found\n", "Record introuvable."},
      {"BD_FIND t \"\" found\n", "Record introuvable."},
  };
  for (auto &c : cases) {
    std::string report = run(c.script, &code);
    EXPECT_EQ(code, SCRIPT_ERR_ABORT) << c.script;
    EXPECT_NE(report.find(std::string("********************\n") + c.message + "\n"), std::string::npos)
        << report;
  }
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

// BD_SWITCH: the instance whose project has that name (any letter case)
// becomes current; an absent name keeps the current one and stops.
TEST_F(bd_script_test, SwitchBetweenInstancesByProjectName) {
  const uint32_t first = bd_ws.instance;
  uint32_t second = 0;
  ASSERT_EQ(err_protect([&] {
              second = bd_db_create(0);
              bd_db_select(second);
              bd_tx_begin();
              uint32_t projet = rel("projet");
              mm_handle p = make(projet);
              put(p, attr(projet, "nom"), text("Other"));
              bd_tx_end();
            }),
            0);
  bd_db_select(first);
  const std::string count =
      "SET n 0\nBD_LOOP_BEGIN\nBD_TABLE c.t p.t\nBD_LOOP\n  ADD $n 1 n\nBD_LOOP_END\nPRINT $n\n";
  err_code code = 0;
  EXPECT_EQ(run("BD_SWITCH other\n" + count + "BD_SWITCH p\n" + count, &code), "0 \n3 \n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(bd_ws.instance, first);
  bd_db_select(second);
  std::string report = run("BD_SWITCH absent\n", &code);
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  EXPECT_NE(report.find("Base de donn\x82" "es introuvable (absent).\n"), std::string::npos) << report;
  EXPECT_EQ(bd_ws.instance, second);
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

}  // namespace
