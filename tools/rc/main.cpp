// zav-rc: compiles resource sources into a C++ file for the program.
//
//   zav-rc -o OUT.cpp -n ACCESSOR [-d DEPFILE] SOURCE...
//
// Reads every source (see tools/rc/rc.h for the form), and writes OUT.cpp
// defining `const pf_resource_set *ACCESSOR()`. With -d it also writes a
// make-style dependency file naming every file read, for the build. Errors
// go to stderr as "file:line: text"; the exit status is then 1 and no
// output is written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/rc/rc.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zav-rc -o OUT.cpp -n ACCESSOR [-d DEPFILE] SOURCE...\n");
  return 2;
}

bool is_identifier(const std::string &s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Writes the file through a temporary one renamed into place, so that a
// failed run never leaves half an output behind.
bool write_file(const std::string &path, const std::string &text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string make_escape(const std::string &path) {
  std::string s;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') s += '\\';
    if (c == '$') s += '$';
    s += c;
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out, accessor, depfile;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-o" || a == "-n" || a == "-d") && i + 1 < argc) {
      std::string &dst = a == "-o" ? out : a == "-n" ? accessor : depfile;
      dst = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      sources.push_back(a);
    }
  }
  if (out.empty() || accessor.empty()) return usage();
  if (!is_identifier(accessor)) {
    std::fprintf(stderr, "zav-rc: %s is not a C++ identifier\n", accessor.c_str());
    return 2;
  }

  rc_state st;
  for (auto &s : sources) rc_parse_file(&st, s);
  std::vector<rc_resource> res;
  if (!rc_build(&st, &res)) {
    for (auto &e : st.errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  if (!write_file(out, rc_emit_cpp(res, accessor))) {
    std::fprintf(stderr, "zav-rc: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  if (!depfile.empty()) {
    std::string d = make_escape(out) + ":";
    for (auto &f : st.dependencies) d += " \\\n  " + make_escape(f);
    d += "\n";
    if (!write_file(depfile, d)) {
      std::fprintf(stderr, "zav-rc: cannot write %s: %s\n", depfile.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
