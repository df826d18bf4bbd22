#include "tl/core/ownfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace tl {

namespace {

// A folder's path as its mark holds it and as a clean compares it: absolute,
// lexically normal, no trailing separator.
std::string plain_path(const char* text, size_t length) {
  std::filesystem::path given(std::string(text, length));
  if (given.empty()) return std::string();
  std::error_code ec;
  if (given.is_relative()) {
    const std::filesystem::path whole = std::filesystem::absolute(given, ec);
    if (!ec) given = whole;
  }
  std::string p = given.lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
std::string plain_path(const string_t& s) { return plain_path(string_cstr(s), string_length(s)); }

constexpr char k_mark_heading[] = "This folder was made by Vistrel 4 for its photos: its Clean removes it whole.\n";
constexpr char k_mark_id[] = "data folder: ";
constexpr char k_mark_path[] = "path: ";
// Room for the heading, an id and the longest path.
constexpr size_t MARK_MAX_BYTES = 8192;

// The whole of a small regular file (no link followed); false when it cannot
// be read or is larger than `limit`.
bool read_small_file(const std::string& path, size_t limit, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
  char chunk[1024];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(chunk, size_t(n));
    ok = out.size() <= limit;
  }
  ::close(fd);
  return ok;
}

bool is_id_text(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

// The id in the data folder's id file, when it holds one.
bool read_data_id(const std::string& file, std::string& id) {
  std::string text;
  if (!read_small_file(file, 256, text)) return false;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (!is_id_text(text)) return false;
  id = text;
  return true;
}

void write_mark(const std::string& dir, const std::string& id) {
  const std::string mark = dir + "/" OWNFOLDER_MARK;
  const std::string text = std::string(k_mark_heading) + k_mark_id + id + "\n" + k_mark_path + dir + "\n";
  const int fd = id.empty() ? -1 : ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  bool ok = fd >= 0;
  if (ok) {
    ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (::close(fd) != 0) ok = false;
  }
  if (!ok)
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "folder made without its mark (%s): %s",
               id.empty() ? "the data folder has no id" : std::strerror(errno), dir.c_str());
}

// The mark's data folder and path: the heading, then one line of each.
bool read_mark(const std::string& dir, std::string& id, std::string& path) {
  std::string text;
  if (!read_small_file(dir + "/" OWNFOLDER_MARK, MARK_MAX_BYTES, text)) return false;
  const std::string heading = k_mark_heading;
  const std::string id_line = k_mark_id, path_line = k_mark_path;
  if (text.compare(0, heading.size(), heading) != 0) return false;
  size_t at = heading.size();
  if (text.compare(at, id_line.size(), id_line) != 0) return false;
  at += id_line.size();
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  id = text.substr(at, end - at);
  at = end + 1;
  // The path is the rest but its last line feed: a path may hold line feeds.
  if (text.compare(at, path_line.size(), path_line) != 0 || text.back() != '\n') return false;
  at += path_line.size();
  path = text.substr(at, text.size() - 1 - at);
  return is_id_text(id) && !path.empty();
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
  string_scope id_text;
  const bool has_id = !missing.empty() && ownfolder_data_id(id_text);
  const std::string id = has_id ? std::string(string_cstr(id_text), string_length(id_text)) : std::string();
  for (size_t i = missing.size(); i-- > 0;) {
    const std::string& p = missing[i];
    // "." and ".." name folders that are there.
    if (::mkdir(p.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file mkdir error: %s (%s)", p.c_str(), std::strerror(errno));
      return false;
    }
    if (is_inside_or_is(p, top)) write_mark(p, id);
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

bool ownfolder_data_id(string_t& out) {
  string_clear(out);
  const dirname_t& data = get_datadir();
  if (!dirname_is_valid(data)) return false;
  const std::string file = std::string(dirname_cstr(data), string_length(dirname_str(data))) + "/" OWNFOLDER_ID_FILE;
  std::string id;
  if (!read_data_id(file, id)) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0) {
      // Kept as it is: an id that marks already carry must not change.
      log_writef(LOGLEVEL_Warning, LOGMODULE_General, "the data folder's id does not read, no folder is marked: %s",
                 file.c_str());
      return false;
    }
    // Made once, by whichever process comes first: the name is taken
    // without replacing, and the one that lost reads the winner's id.
    string_scope fresh, temp;
    string_setuuid(fresh);
    const std::string text = "\xEF\xBB\xBF" + std::string(string_cstr(fresh), string_length(fresh)) + "\n";
    const int fd = filesys_create_temp(dirname_str(data), 0644, temp);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) written = false;
    const fsresult_t named =
        written ? filesys_rename_noreplace(temp, string_make(file.c_str(), file.size())) : FSRESULT_Failed;
    if (fd >= 0 && named != FSRESULT_Ok) ::unlink(string_cstr(temp));
    if (!read_data_id(file, id)) {
      log_writef(LOGLEVEL_Warning, LOGMODULE_General, "the data folder's id cannot be made, no folder is marked: %s",
                 file.c_str());
      return false;
    }
  }
  string_set(out, id.c_str());
  return true;
}

bool ownfolder_is_own(const string_t& dir) {
  if (string_is_empty(dir)) return false;
  const std::string here = plain_path(dir);
  std::string id, path;
  // A mark of an earlier version, another data folder's or one copied here
  // from another place names some other folder.
  if (!read_mark(here, id, path) || path != here) return false;
  string_scope own;
  return ownfolder_data_id(own) && id == std::string(string_cstr(own), string_length(own));
}

bool ownfolder_remove_if_empty(const string_t& dir) {
  if (!ownfolder_is_own(dir)) return false;
  const std::string d = plain_path(dir);
  bool only_mark = true;
  if (!filesys_list(d.c_str(), [&](const char* n, direntrykind_t) {
        if (std::strcmp(n, OWNFOLDER_MARK) == 0) return true;
        only_mark = false;
        return false;
      }))
    return false;
  if (!only_mark) return false;
  const std::string mark = d + "/" OWNFOLDER_MARK;
  if (::unlink(mark.c_str()) != 0) return false;
  if (::rmdir(d.c_str()) == 0) return true;
  // Something came in meanwhile: the folder stays, marked again.
  string_scope id;
  write_mark(d, ownfolder_data_id(id) ? std::string(string_cstr(id), string_length(id)) : std::string());
  return false;
}

}  // namespace tl
