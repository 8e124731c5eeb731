// The runner of the script tests: replays one script of a scripts folder
// with the editor in a fresh run directory and compares the exit status,
// the report "ziz_uva.txt" and, when the folder holds one, the standard
// error with what the folder expects.
//
//   zav-script-runner EDITOR FOLDER NAME RUNDIR
//
// FOLDER/NAME.txt is the script, NAME.expected the expected report,
// NAME.status the expected exit status (0 when absent), NAME.stderr the
// expected standard error (not compared when absent), NAME.pages the PDF
// files the run must leave in its directory ("FILE PAGES" a line, each
// with that many pages), NAME.files/ the files the run must leave in its
// directory, each byte for byte, NAME.args the file
// to replay instead of NAME.txt, NAME.ini (else the folder's win.ini) the
// settings file. The folder is copied into RUNDIR (made afresh); the
// editor runs there with ZAV_TEST_MODE=1, QT_QPA_PLATFORM=offscreen, a
// fresh XDG_CONFIG_HOME and the copy of the settings file, when there is
// one, as its WIN.INI (ZAV_TEST_WIN_INI), under a time-out.
// A difference is printed as a unified diff with non-printable bytes
// escaped. Exit status 0 when everything matches, 1 otherwise.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/gdi_pdf.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIME_OUT_SECONDS = 120;

bool read_file(const fs::path &p, std::string *out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void write_file(const fs::path &p, const std::string &text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Every byte that is not printable ASCII (but the line feed) as \xHH.
std::string escaped(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F && c != '\\')) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Runs argv (no shell), its exit status or -1; the time-out kills it.
int run(const std::vector<std::string> &args, const fs::path &dir, const fs::path &err_path,
        bool test_env, const fs::path &config, const fs::path &ini = {}) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!err_path.empty()) {
      FILE *e = std::freopen(err_path.c_str(), "wb", stderr);
      if (!e) _exit(127);
    }
    if (test_env) {
      setenv("ZAV_TEST_MODE", "1", 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", config.c_str(), 1);
      if (!ini.empty()) setenv("ZAV_TEST_WIN_INI", ini.c_str(), 1);
      else unsetenv("ZAV_TEST_WIN_INI");
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  for (int waited = 0; waited < TIME_OUT_SECONDS * 10; ++waited) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::fprintf(stderr, "time-out after %d seconds\n", TIME_OUT_SECONDS);
  return -1;
}

// Compares and prints a unified diff of the escaped texts on a difference.
bool same_text(const char *what, const std::string &expected, const std::string &actual,
               const fs::path &dir) {
  if (expected == actual) return true;
  fs::path e = dir / (std::string(what) + ".expected.esc");
  fs::path a = dir / (std::string(what) + ".actual.esc");
  write_file(e, escaped(expected));
  write_file(a, escaped(actual));
  std::printf("%s differs:\n", what);
  std::fflush(stdout);
  run({"diff", "-u", e.string(), a.string()}, dir, {}, false, {});
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zav-script-runner EDITOR FOLDER NAME RUNDIR\n");
    return 2;
  }
  fs::path editor = fs::absolute(argv[1]);
  fs::path folder = argv[2];
  std::string name = argv[3];
  fs::path rundir = argv[4];
  std::error_code ec;
  fs::remove_all(rundir, ec);
  fs::create_directories(rundir);
  fs::copy(folder, rundir, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  fs::path config = rundir / ".config";
  fs::create_directories(config);
  fs::permissions(config, fs::perms::owner_all, ec);

  std::string replay = name + ".txt", args;
  if (read_file(folder / (name + ".args"), &args)) {
    while (!args.empty() && (args.back() == '\n' || args.back() == '\r')) args.pop_back();
    replay = args;
  }
  int want = 0;
  std::string status_text;
  if (read_file(folder / (name + ".status"), &status_text)) want = std::atoi(status_text.c_str());

  // The settings file: the script's own, else the folder's.
  fs::path ini;
  for (const std::string &f : {name + ".ini", std::string("win.ini")})
    if (fs::exists(rundir / f)) {
      ini = fs::absolute(rundir / f);
      break;
    }

  fs::path err_path = rundir / (name + ".stderr.out");
  int got = run({editor.string(), "--replay=" + replay}, rundir, err_path, true, config, ini);
  std::string err_text, expected, report;
  read_file(err_path, &err_text);
  read_file(folder / (name + ".expected"), &expected);
  read_file(rundir / "ziz_uva.txt", &report);

  bool ok = true;
  if (got != want) {
    std::printf("exit status %d, expected %d\n", got, want);
    ok = false;
  }
  ok = same_text("ziz_uva.txt", expected, report, rundir) && ok;
  std::string expected_err;
  if (read_file(folder / (name + ".stderr"), &expected_err))
    ok = same_text("stderr", expected_err, err_text, rundir) && ok;
  std::string pages_text;
  if (read_file(folder / (name + ".pages"), &pages_text)) {
    std::istringstream lines(pages_text);
    std::string file;
    size_t pages = 0;
    while (lines >> file >> pages) {
      const fs::path pdf = rundir / file;
      const size_t got_pages = fs::exists(pdf) ? gdi_test::pdf_pages(pdf.string()).size() : 0;
      if (!fs::exists(pdf) || got_pages != pages) {
        std::printf("%s: %s%zu pages, expected %zu\n", file.c_str(), fs::exists(pdf) ? "" : "no file, ", got_pages,
                    pages);
        ok = false;
      }
    }
  }
  const fs::path files = folder / (name + ".files");
  if (fs::is_directory(files))
    for (const auto &e : fs::directory_iterator(files)) {
      if (!e.is_regular_file()) continue;
      const std::string file = e.path().filename().string();
      std::string want_bytes, got_bytes;
      read_file(e.path(), &want_bytes);
      if (!read_file(rundir / file, &got_bytes)) {
        std::printf("%s: no file\n", file.c_str());
        ok = false;
        continue;
      }
      ok = same_text(file.c_str(), want_bytes, got_bytes, rundir) && ok;
    }
  if (!ok) std::printf("standard error of the editor:\n%s", err_text.c_str());
  return ok ? 0 : 1;
}
