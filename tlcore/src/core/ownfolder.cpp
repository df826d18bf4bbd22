#include "tl/core/ownfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tl/core/log.h"

namespace tl {

namespace {

std::string plain_path(const char* text, size_t length) {
  std::string p(text, length);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
std::string plain_path(const string_t& s) { return plain_path(string_cstr(s), string_length(s)); }

void write_mark(const std::string& dir) {
  static const char k_text[] = "This folder was made by Vistrel 4 for its photos: its Clean removes it whole.\n";
  const std::string mark = dir + "/" OWNFOLDER_MARK;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  bool ok = fd >= 0;
  if (ok) {
    ok = ::write(fd, k_text, sizeof(k_text) - 1) == ssize_t(sizeof(k_text) - 1);
    if (::close(fd) != 0) ok = false;
  }
  if (!ok)
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "folder made without its mark (%s): %s", std::strerror(errno),
               dir.c_str());
}

bool is_inside_or_is(const std::string& p, const std::string& top) {
  if (p == top) return true;
  if (p.size() <= top.size() || p.compare(0, top.size(), top) != 0) return false;
  return top == "/" || p[top.size()] == '/';
}

}  // namespace

bool ownfolder_make(const string_t& path, const string_t& root) {
  const std::string target = plain_path(path);
  if (target.empty()) return false;
  const std::string top = string_is_empty(root) ? target : plain_path(root);
  // The folders on the way that are not there yet, the outermost last.
  std::vector<std::string> missing;
  struct stat st;
  for (std::string p = target; !p.empty() && ::stat(p.c_str(), &st) != 0;) {
    missing.push_back(p);
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    p.resize(slash);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
  }
  for (size_t i = missing.size(); i-- > 0;) {
    const std::string& p = missing[i];
    // "." and ".." name folders that are there.
    if (::mkdir(p.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file mkdir error: %s (%s)", p.c_str(), std::strerror(errno));
      return false;
    }
    if (is_inside_or_is(p, top)) write_mark(p);
  }
  return ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ownfolder_make(const dirname_t& path) {
  string_t none;
  string_init(none);
  const bool made = ownfolder_make(dirname_str(path), none);
  string_term(none);
  return made;
}

bool ownfolder_is_own(const string_t& dir) {
  if (string_is_empty(dir)) return false;
  const std::string mark = plain_path(dir) + "/" OWNFOLDER_MARK;
  struct stat st;
  return ::lstat(mark.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ownfolder_remove_if_empty(const string_t& dir) {
  if (!ownfolder_is_own(dir)) return false;
  const std::string d = plain_path(dir);
  DIR* listing = ::opendir(d.c_str());
  if (!listing) return false;
  bool only_mark = true;
  while (const dirent* e = ::readdir(listing)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 || std::strcmp(n, OWNFOLDER_MARK) == 0) continue;
    only_mark = false;
    break;
  }
  ::closedir(listing);
  if (!only_mark) return false;
  const std::string mark = d + "/" OWNFOLDER_MARK;
  if (::unlink(mark.c_str()) != 0) return false;
  if (::rmdir(d.c_str()) == 0) return true;
  // Something came in meanwhile: the folder stays, marked again.
  write_mark(d);
  return false;
}

}  // namespace tl
