// Small helpers shared by test programs: running a program and reading a
// file back.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace zav_test {

// Runs cmd through the shell with its standard error sent to err_path;
// returns its exit status, -1 when it did not exit normally.
inline int run_command(const std::string &cmd, const std::string &err_path) {
  int st = std::system((cmd + " 2>" + err_path).c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The whole content of a file, empty when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zav_test
