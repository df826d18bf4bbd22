#include "settingsfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "tl/core/file.h"
#include "tl/core/log.h"

namespace {

// When this process started: a temporary file from before then belongs to
// no save of this run, so it was left by one that was cut short.
struct timespec process_start() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}
const struct timespec k_process_start = process_start();
constexpr int TEMP_ATTEMPTS = 16;
const unsigned char k_bom[3] = {0xEF, 0xBB, 0xBF};

std::atomic<settingsfile_rename_t> g_rename{nullptr};

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name of the core's temporary pattern, ".tl-xxxx-xxxx-xxxx-xxxx".
std::string temp_name() {
  static const char hex[] = "0123456789abcdef";
  std::random_device rd;
  std::string name = ".tl-";
  for (int group = 0; group < 4; ++group) {
    if (group) name += '-';
    for (int i = 0; i < 4; ++i) name += hex[rd() & 15];
  }
  return name;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

namespace {

bool save(const tl::filename_t& path, const tl::string_t& text, bool bom) {
  const std::string target(tl::filename_cstr(path), tl::string_length(tl::filename_str(path)));
  if (target.empty()) return false;
  const std::string folder = folder_of(target);
  if (!tl::filesys_exists(tl::string_make(folder.c_str()))) tl::filesys_mkdir(tl::string_make(folder.c_str()));
  struct stat old;
  const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < TEMP_ATTEMPTS && fd < 0; ++attempt) {
    temp = folder + "/" + temp_name();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? (old.st_mode & 0777) : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_General,
                   "failed to create temporary file, settings file left unchanged (err %s): %s", std::strerror(errno),
                   target.c_str());
    return false;
  }
  // The mode given to open is masked; a replaced file keeps its own.
  if (replaces) (void)::fchmod(fd, old.st_mode & 07777);
  bool ok = (!bom || write_all(fd, k_bom, sizeof k_bom)) &&
            write_all(fd, tl::string_cstr(text), tl::string_length(text)) && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    settingsfile_rename_t fn = g_rename.load();
    ok = (fn ? fn(temp.c_str(), target.c_str()) : ::rename(temp.c_str(), target.c_str())) == 0;
    if (!ok) err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_General,
                   "failed to save settings file, old file kept (err %s): %s", std::strerror(err), target.c_str());
    return false;
  }
  if (!sync_folder(folder))
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_General, "failed to sync folder after save (err %s): %s",
                   std::strerror(errno), target.c_str());
  return true;
}

}  // namespace

bool settingsfile_save(const tl::filename_t& path, const tl::string_t& text) { return save(path, text, true); }

bool settingsfile_save_plain(const tl::filename_t& path, const tl::string_t& text) { return save(path, text, false); }

bool settingsfile_keep_broken(const tl::filename_t& path) { return tl::filesys_keep_broken(path); }

settingsread_t settingsfile_read(const tl::filename_t& path, tl::string_t& text, bool& kept) {
  tl::string_clear(text);
  kept = true;
  const std::string target(tl::filename_cstr(path), tl::string_length(tl::filename_str(path)));
  struct stat st;
  if (target.empty() || (::lstat(target.c_str(), &st) != 0 && errno == ENOENT)) return SETTINGSREAD_Missing;
  int64_t timestamp = 0;
  if (tl::filesys_load(path, text, timestamp)) return SETTINGSREAD_Read;
  tl::string_clear(text);
  // A path that went away meanwhile is missing after all.
  if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) return SETTINGSREAD_Missing;
  kept = settingsfile_keep_broken(path);
  return SETTINGSREAD_Unreadable;
}

void settingsfile_excerpt(const tl::string_t& text, tl::string_t& out) {
  const char* p = tl::string_cstr(text);
  size_t n = tl::string_length(text);
  const size_t size = n;
  if (n >= 3 && std::memcmp(p, k_bom, 3) == 0) {
    p += 3;
    n -= 3;
  }
  size_t end = 0;
  int lines = 0;
  while (end < n && lines < SETTINGSFILE_EXCERPT_LINES && end < SETTINGSFILE_EXCERPT_BYTES) {
    const char* nl = static_cast<const char*>(std::memchr(p + end, '\n', n - end));
    end = nl ? size_t(nl - p) + 1 : n;
    ++lines;
  }
  if (end > SETTINGSFILE_EXCERPT_BYTES) {
    end = SETTINGSFILE_EXCERPT_BYTES;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (uint8_t(p[end]) & 0xC0) == 0x80) --end;
  }
  std::string excerpt = std::to_string(size) + " bytes";
  if (end > 0) excerpt += ":\n" + std::string(p, end);
  if (end < n) excerpt += (end > 0 && p[end - 1] != '\n') ? "\n...\n" : "...\n";
  tl::string_set(out, excerpt);
}

void settingsfile_clean(const tl::dirname_t& folder, const struct timespec* before) {
  const std::string dir(tl::dirname_cstr(folder), tl::string_length(tl::dirname_str(folder)));
  if (dir.empty()) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const struct timespec cut = before ? *before : k_process_start;
  while (const dirent* entry = ::readdir(d)) {
    if (!tl::filesys_is_temp_name(entry->d_name)) continue;
    const std::string file = dir + "/" + entry->d_name;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool older =
        st.st_mtim.tv_sec < cut.tv_sec || (st.st_mtim.tv_sec == cut.tv_sec && st.st_mtim.tv_nsec < cut.tv_nsec);
    if (!older) continue;
    if (::unlink(file.c_str()) == 0)
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_General, "removed temporary file of an unfinished save: %s",
                     file.c_str());
  }
  ::closedir(d);
}

void settingsfile_set_rename(settingsfile_rename_t fn) { g_rename.store(fn); }
