// The script statement ECRAN_TEST on the screens' test schema: each screen
// with its group's first occurrence, each page opened, its caption written
// and closed again; a screen whose group has no occurrence says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/bd_script.h"
#include "framework/script_run.h"
#include "screens/tests/common/ecran_fixture.h"
#include "testsupport/test_util.h"

namespace {

class ecran_test_statement : public ecran_fixture {
 protected:
  void SetUp() override {
    ecran_fixture::SetUp();
    if (HasFatalFailure()) return;
    char tmpl[] = "/tmp/zav_ecran_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);  // where the report goes
  }
  void TearDown() override {
    script_state_destroy();
    bd_script_reset();
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
    ecran_fixture::TearDown();
  }
  // Runs the script as a replay does; the report without its first line.
  std::string run(const std::string &text, err_code *code) {
    std::string path = dir_ + "/run.txt";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    script_state_create(dir_.c_str());
    *code = err_protect([&] {
      script_scope_push(path.c_str(), 0, 0, 0);
      script_run_statements();
    });
    std::string r = zav_test::read_file(dir_ + "/ziz_uva.txt");
    return r.empty() ? r : r.substr(1);
  }
  std::string dir_;
  char old_cwd_[PATH_MAX] = {};
};

TEST_F(ecran_test_statement, EveryPageOpensAndCloses) {
  err_code code = 0;
  std::string report = run("ECRAN_TEST\nPRINT done\n", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(report,
            "Ecran e_projet                  \n"
            "  Page ep_p1                     ( 7601) Project\n"
            "Ecran e_t                       \n"
            "  Page et_description            ( 7611) Task alpha (1/4)\n"
            "  Page et_units                  ( 7612) Units of the task (2/4)\n"
            "  Page et_lines                  ( 7613) Lines of the task (3/4)\n"
            "  Page et_comment                ( 7614) Comment (4/4)\n"
            "Ecran e_u                       Erreur : Pas d'occurrence de u.\n"
            "Ecran e_w                       Erreur : Pas d'occurrence de w.\n"
            "Ecran e_k                       Erreur : Pas d'occurrence de k.\n"
            "done \n");
  EXPECT_EQ(open_count(), 0);
}

}  // namespace
