// Copying the installation set into the destination: every ordinary file
// of the set's tree in name order (dot files and the installer itself
// left out), each through a temporary file renamed over its target, each
// listed in the destination's manifest as soon as it is in place; then the
// desktop entry names the installed program, and the MIME type and the
// entry are registered where the desktop looks for them.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/inst.h"
#include "install/inst_internal.h"
#include "platform/kernel.h"
#include "platform/user.h"

extern char **environ;

std::function<int(const char *op, const std::string &path)> inst_fault_hook;

namespace {

constexpr DWORD COPY_BLOCK = 61440;
constexpr const char *MANIFEST = "share/zelmorant-zav/install_manifest.txt";
constexpr const char *DESKTOP_ENTRY = "share/applications/zelmorant-zav.desktop";
constexpr const char *MIME_XML = "share/mime/packages/zelmorant-zav.xml";

int fault(const char *op, const std::string &path) {
  return inst_fault_hook ? inst_fault_hook(op, path) : 0;
}

// The manifest: every installed file, absolute, one a line (CMake's form),
// merged with an earlier installation's.
std::set<std::string> g_listed;

void make_directories(const std::string &dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) inst_fail_errno(part, ENOTDIR);
      continue;
    }
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) inst_fail_errno(part, errno);
  }
}

std::string parent_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

void open_manifest() {
  std::string path = inst_g.dest + MANIFEST;
  make_directories(parent_of(path));
  g_listed.clear();
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) g_listed.insert(line);
  inst_g.manifest = fopen(path.c_str(), "a");
  if (!inst_g.manifest) inst_fail_errno(path, errno);
}

void list_installed(const std::string &path) {
  if (!g_listed.insert(path).second) return;
  if (fprintf(inst_g.manifest, "%s\n", path.c_str()) < 0 || fflush(inst_g.manifest) != 0)
    inst_fail_errno(inst_g.dest + MANIFEST, errno);
}

// Same file as the installer itself (it stays out of the copy).
bool is_self(const struct stat &st) {
  struct stat self;
  return stat(inst_g.self.c_str(), &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino;
}

// Copies the set's directory rel ("" or "sub/") into the destination.
void copy_tree(const std::string &rel) {
  std::string from = inst_g.set_dir + "/" + rel;
  DIR *d = opendir(from.c_str());
  if (!d) inst_fail_errno(from, errno);
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    std::string src = from + name;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0) inst_fail_errno(src, errno);
    if (S_ISDIR(st.st_mode)) {
      make_directories(inst_g.dest + rel + name);
      copy_tree(rel + name + "/");
    } else if (S_ISREG(st.st_mode) && !is_self(st)) {
      std::string dest = inst_g.dest + rel + name;
      inst_copy_file(dest, src);
      list_installed(dest);
    }
  }
}

// Writes text as the file path, through a temporary file renamed over it.
void write_file(const std::string &path, const std::string &text, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) inst_fail_errno(path, errno);
  inst_g.temp = temp;
  int err = fault("write", path);
  if (!err && write(fd, text.data(), text.size()) != ssize_t(text.size())) err = errno ? errno : EIO;
  if (!err && fchmod(fd, mode) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) inst_fail_errno(path, err);
  inst_g.temp.clear();
}

std::string read_whole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The installed desktop entry names the installed program: Exec (with the
// field code of the files it opens) and TryExec.
void point_desktop_entry() {
  std::string path = inst_g.dest + DESKTOP_ENTRY;
  if (access(path.c_str(), F_OK) != 0) return;
  std::string program = inst_g.dest + INST_PROGRAM;
  std::istringstream in(read_whole(path));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 5, "Exec=") == 0)
      line = "Exec=" + inst_desktop_exec_path(program) + " %F";
    else if (line.compare(0, 8, "TryExec=") == 0)
      line = "TryExec=" + inst_desktop_exec_path(program);
    out += line + "\n";
  }
  write_file(path, out, 0644);
}

std::string without_trailing_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The data directory of the user (or of the machine for root) where the
// desktop looks for applications and MIME types.
std::string user_data_home() {
  if (inst_as_root()) return "/usr/local/share";
  const char *xdg = getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return without_trailing_slash(xdg);
  const char *home = getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

bool desktop_reads(const std::string &data) {
  if (data == user_data_home()) return true;
  const char *dirs = getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::istringstream in(list);
  for (std::string d; std::getline(in, d, ':');)
    if (!d.empty() && without_trailing_slash(d) == data) return true;
  return false;
}

// Runs a desktop database tool on dir (argument vector, no shell); a tool
// that is not installed is skipped, a failing one ends the installation.
void run_tool(const char *tool, const std::string &dir) {
  std::vector<char *> argv = {const_cast<char *>(tool), const_cast<char *>(dir.c_str()), nullptr};
  std::string quiet = "-q";
  if (strcmp(tool, "update-desktop-database") == 0) argv.insert(argv.begin() + 1, quiet.data());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int err = posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err == ENOENT) return;
  if (err) inst_fail_errno(tool, err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::string text = std::string(tool) + ": exit status " + std::to_string(code) + "\n";
  inst_fail(text.c_str(), uint16_t(code & 0xFF));
}

// The registration files of the installation, relative to its share/: the
// MIME type, the desktop entry and the icons.
std::vector<std::string> registration_files(const std::string &share) {
  std::vector<std::string> files = {MIME_XML + strlen("share/"), DESKTOP_ENTRY + strlen("share/")};
  std::string icons = share + "/icons/hicolor";
  if (DIR *d = opendir(icons.c_str())) {
    std::vector<std::string> sizes;
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') sizes.push_back(e->d_name);
    closedir(d);
    std::sort(sizes.begin(), sizes.end());
    for (const std::string &s : sizes)
      for (const char *f : {"apps/zelmorant-zav.png", "mimetypes/application-x-zelmorant-zav.png"})
        files.push_back("icons/hicolor/" + s + "/" + f);
  }
  return files;
}

void register_with_desktop() {
  std::string share = inst_g.dest + "share";
  std::string data = share;
  if (!desktop_reads(without_trailing_slash(share))) {
    // The desktop does not look into this prefix: its registration files
    // go where it does.
    data = user_data_home();
    for (const std::string &rel : registration_files(share)) {
      std::string src = share + "/" + rel;
      if (access(src.c_str(), F_OK) != 0) continue;
      std::string dest = data + "/" + rel;
      make_directories(parent_of(dest));
      inst_copy_file(dest, src);
      list_installed(dest);
    }
  }
  run_tool("update-mime-database", data + "/mime");
  run_tool("update-desktop-database", data + "/applications");
}

}  // namespace

void inst_close_manifest() {
  if (inst_g.manifest) fclose(inst_g.manifest);
  inst_g.manifest = nullptr;
}

std::string inst_desktop_exec_path(const std::string &path) {
  static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
  std::string arg;
  if (path.find_first_of(reserved) == std::string::npos) {
    arg = path;
  } else {
    arg = "\"";
    for (char c : path) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
      arg += c;
    }
    arg += "\"";
  }
  std::string out;
  for (char c : arg) {
    if (c == '%') out += "%%";
    else if (c == '\\') out += "\\\\";  // the desktop file's own escape
    else out += c;
  }
  return out;
}

void inst_copy_file(const std::string &dest, const std::string &src) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, COPY_BLOCK);
  char *buf = block ? static_cast<char *>(GlobalLock(block)) : nullptr;
  if (!buf) {
    if (block) GlobalFree(block);
    inst_fail(nullptr, 256);
  }
  struct block_guard {
    HGLOBAL h;
    ~block_guard() {
      GlobalUnlock(h);
      GlobalFree(h);
    }
  } guard{block};
  struct fd_guard {
    int fd = -1;
    ~fd_guard() {
      if (fd >= 0) close(fd);
    }
  } in, out;

  int err = fault("open", src);
  if (!err && (in.fd = open(src.c_str(), O_RDONLY | O_CLOEXEC)) < 0) err = errno;
  if (err) inst_fail_errno(src, err);
  struct stat st;
  if (fstat(in.fd, &st) != 0) inst_fail_errno(src, errno);

  // mkstemp creates the file exclusively: a link planted at that name is
  // never followed.
  std::string temp = dest + ".XXXXXX";
  err = fault("create", dest);
  if (!err && (out.fd = mkstemp(temp.data())) < 0) err = errno;
  if (err) inst_fail_errno(dest, err);
  inst_g.temp = temp;

  for (;;) {
    ssize_t n = read(in.fd, buf, COPY_BLOCK);
    if (n < 0) {
      if (errno == EINTR) continue;
      inst_fail_errno(src, errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      err = fault("write", dest);
      ssize_t w = err ? -1 : write(out.fd, buf + done, size_t(n - done));
      if (w < 0) {
        if (!err && errno == EINTR) continue;
        inst_fail_errno(dest, err ? err : errno);
      }
      done += w;
    }
  }
  // Only the owner-executable bit decides: no set-id, sticky or
  // group/world-write bits come from the set.
  if (fchmod(out.fd, (st.st_mode & S_IXUSR) ? 0755 : 0644) != 0) inst_fail_errno(dest, errno);
  int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) inst_fail_errno(dest, errno);
  err = fault("rename", dest);
  if (!err && rename(temp.c_str(), dest.c_str()) != 0) err = errno;
  if (err) inst_fail_errno(dest, err);
  inst_g.temp.clear();
}

void inst_copy_disks() {
  std::string program = inst_g.set_dir + "/" + INST_PROGRAM;
  struct stat st;
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) inst_fail_errno(program, ENOENT);
  char caption[256], format[128];
  int n = LoadString(inst_g.inst, INST_STR_CAPTION, format, sizeof format);
  format[n > 0 ? n : 0] = 0;
  snprintf(caption, sizeof caption, format, INST_TITLE);
  SetWindowText(inst_g.dlg, caption);

  open_manifest();
  copy_tree("");
  point_desktop_entry();
  register_with_desktop();
  inst_close_manifest();
}
