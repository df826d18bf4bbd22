// Files: loading, saving (direct and safe), file system operations, folder
// listing and mapped reads of large files.
//
// Boost.Filesystem is used only through its error_code overloads; what can
// still throw (allocation, Boost.Iostreams) is caught in the function that
// called it, so no exception leaves this file.
//
// [SECTION] Helpers and safe saving
// [SECTION] Path queries
// [SECTION] Open files
// [SECTION] Saving
// [SECTION] Loading
// [SECTION] Text files and whole files
// [SECTION] File system operations
#include "tl/core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/iostreams/device/mapped_file.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"

namespace tl {

TL_ENUM_DEFINE(fileflag, FILEFLAG, TL_FILEFLAG_LIST, Flag)
TL_ENUM_DEFINE(fsresult, FSRESULT, TL_FSRESULT_LIST, Plain)
TL_ENUM_DEFINE(direntrykind, DIRENTRYKIND, TL_DIRENTRYKIND_LIST, Plain)

fsresult_t fsresult_from_errno(int error) {
  switch (error) {
    case 0: return FSRESULT_Ok;
    case EEXIST: return FSRESULT_Exists;
    case ENOENT: return FSRESULT_NotFound;
    case ENOSPC:
    case EDQUOT: return FSRESULT_NoSpace;
    default: return FSRESULT_Failed;
  }
}

namespace fs = boost::filesystem;
using boost::system::error_code;

// ---- [SECTION] Helpers and safe saving ----------------------------------------------------------

struct filemapping_t {
  boost::iostreams::mapped_file_source source;
};

namespace {

const uint8_t k_bom[3] = {0xEF, 0xBB, 0xBF};
// Hidden, so a listing of the folder does not show a save in progress or one
// cut short.
const char* const k_temp_pattern = ".tl-%%%%-%%%%-%%%%-%%%%";
// Links followed when a save goes through a symbolic link (the kernel's own limit).
constexpr int LINK_HOPS = 40;
// Tries at a fresh temporary name when one is taken.
constexpr int TEMP_ATTEMPTS = 16;

fs::path to_path(const string_t& s) { return fs::path(std::string(string_cstr(s), string_length(s))); }

void log_exception(const char* what, const std::exception* e) {
  log_writef(LOGLEVEL_Error, LOGMODULE_General, "file error in %s: %s", what, e ? e->what() : "unknown");
}

// Runs fn and turns a throw into a logged failure.
template <class R, class F>
R guarded(const char* what, R failure, F&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    log_exception(what, &e);
  } catch (...) {
    log_exception(what, nullptr);
  }
  return failure;
}

int64_t stat_time(const struct stat& st) { return int64_t(st.st_mtime); }

// Writes the mark and the data; a short data write is an Error, its errno
// in `err`.
bool write_data(FILE* fp, const buffer_t& data, uint32_t flags, const char* path, int& err) {
  if (flags & FILEFLAG_UTF8Bom) {
    if (std::fwrite(k_bom, 1, 3, fp) != 3)
      log_writef(LOGLEVEL_Warning, LOGMODULE_General, "failed to write utf-8 BOM to file (err %s): %s",
                 std::strerror(errno), path);
  }
  uint64_t size = buffer_num_bytes(data);
  if ((flags & FILEFLAG_TextTerminator) && size > 0 && buffer_ptr(data)[size - 1] == 0) size -= 1;
  if (size == 0) return true;
  size_t written = std::fwrite(buffer_ptr(data), 1, size_t(size), fp);
  if (written != size) {
    err = errno;
    log_writef(LOGLEVEL_Error, LOGMODULE_General,
               "failed to save file (size mismatch: %llu, expected %llu, err %s): %s", (unsigned long long)written,
               (unsigned long long)size, std::strerror(err), path);
    return false;
  }
  return true;
}

// Closes a stream that was written; buffered bytes that cannot reach the
// disk make the write a failure, its errno in `err`.
bool close_written(FILE* fp, const char* path, bool sync, int& err) {
  bool ok = std::fflush(fp) == 0;
  if (ok && sync) ok = ::fsync(fileno(fp)) == 0;
  int failed = ok ? 0 : errno;
  if (std::fclose(fp) != 0 && ok) {
    ok = false;
    failed = errno;
  }
  if (!ok) {
    err = failed;
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to flush file (err %s): %s", std::strerror(failed), path);
  }
  return ok;
}

// True for the names create_temp_beside makes.
bool is_temp_name(const std::string& name) {
  const char* pattern = k_temp_pattern;
  if (name.size() != std::strlen(pattern)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (pattern[i] == '%' ? !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) : c != pattern[i]) return false;
  }
  return true;
}

// The file a save through `target` replaces: symbolic links are followed to
// the file they name (a relative link from its own folder), so the link stays
// a link and the file it points at gets the new contents. A loop of links
// gives the target back unchanged.
fs::path follow_links(const fs::path& target) {
  fs::path p = target;
  for (int hop = 0; hop < LINK_HOPS; ++hop) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    error_code ec;
    fs::path next = fs::read_symlink(p, ec);
    if (ec || next.empty()) return p;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return target;
}

// Gives the new file the owner and mode of the file it replaces. The owner
// goes first, as a change of owner clears the set-user-ID bits; an owner we
// may not give (not root) leaves ours, and then the group alone is tried.
void keep_owner_and_mode(int fd, const struct stat& old) {
  struct stat now;
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid)
      (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  (void)::fchmod(fd, old.st_mode & 07777);
}

// Creates a new temporary file beside the target (filesys_create_temp), so
// the rename over the target stays on one file system. A replaced file's
// mode is set before any byte is written, so a private file's new text is
// never readable by others; a new file gets the mode a direct write would
// give it.
FILE* create_temp_beside(const fs::path& target, const struct stat* old, fs::path& temp, int& err) {
  const fs::path folder = target.parent_path();
  string_scope temp_path;
  const int fd = filesys_create_temp(string_make(folder.c_str()), old ? 0600 : 0666, temp_path);
  err = errno;
  if (fd < 0) return nullptr;
  temp = to_path(temp_path);
  if (old) keep_owner_and_mode(fd, *old);
  FILE* fp = ::fdopen(fd, "wb");
  if (!fp) {
    err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
  }
  return fp;
}

// The steps the safe save takes: what failed, if anything.
enum savestep_t { SAVESTEP_Done, SAVESTEP_Temp, SAVESTEP_Write, SAVESTEP_Rename };

// A temporary file beside the file the path names (links followed), written
// and synced, renamed over that file, then the folder synced. A temporary
// file whose write failed is removed; one that could not be renamed is left
// in `temp` for the caller. `err` is the errno of the failed step.
savestep_t replace_through_temp(const string_t& path, const buffer_t& data, uint32_t flags, fs::path& real,
                                fs::path& temp, int& err) {
  const char* target = string_cstr(path);
  real = follow_links(to_path(path));
  if (flags & FILEFLAG_CreateDir) {
    fs::path parent = real.lexically_normal().parent_path();
    error_code ec;
    if (!parent.empty() && !fs::exists(parent, ec)) filesys_mkdir(string_make(parent.c_str()));
  }
  struct stat old;
  const bool replaces = ::stat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  FILE* fp = create_temp_beside(real, replaces ? &old : nullptr, temp, err);
  if (!fp) return SAVESTEP_Temp;
  bool ok = write_data(fp, data, flags, temp.c_str(), err);
  ok = close_written(fp, temp.c_str(), /*sync=*/ok, err) && ok;
  if (!ok) {
    // A half-written temporary file is of no use to anyone.
    ::unlink(temp.c_str());
    return SAVESTEP_Write;
  }
  error_code ec;
  fs::rename(temp, real, ec);
  if (ec) {
    err = ec.value();
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "file rename error: %s : %d (%s): %s", ec.category().name(),
               ec.value(), ec.message().c_str(), target);
    return SAVESTEP_Rename;
  }
  int sync_err = 0;
  if (!filesys_sync_parent(real.c_str(), &sync_err))
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "failed to sync folder after rename (err %s): %s",
               std::strerror(sync_err), target);
  return SAVESTEP_Done;
}

// A file that does not exist yet, written directly because no temporary file
// could be made beside it: created exclusively, so a file that appeared
// meanwhile is never written over, and removed again when its write fails,
// so a failed save leaves nothing behind.
bool write_new(const fs::path& real, const buffer_t& data, uint32_t flags, int& err) {
  const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
    return false;
  }
  FILE* fp = ::fdopen(fd, "wb");
  if (!fp) {
    err = errno;
    ::close(fd);
    ::unlink(real.c_str());
    return false;
  }
  bool ok = write_data(fp, data, flags, real.c_str(), err);
  ok = close_written(fp, real.c_str(), /*sync=*/ok, err) && ok;
  if (!ok) {
    ::unlink(real.c_str());
    return false;
  }
  int sync_err = 0;
  if (!filesys_sync_parent(real.c_str(), &sync_err))
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "failed to sync folder after save (err %s): %s",
               std::strerror(sync_err), real.c_str());
  return true;
}

// An existing file is never written in place: a direct write or a copy over
// it truncates it first, and a full disk, a kill or a power cut then leaves
// it cut short. So when the temporary file cannot be made, written or
// renamed, the old file stays whole and the save fails. Only a file that
// does not exist yet may be written directly.
bool safe_save(const string_t& path, const buffer_t& data, uint32_t flags) {
  const char* target = string_cstr(path);
  fs::path real, temp;
  int err = 0;
  const savestep_t failed = replace_through_temp(path, data, flags, real, temp, err);
  if (failed == SAVESTEP_Done) return true;
  if (failed == SAVESTEP_Rename) ::unlink(temp.c_str());
  // Anything at the name (a file, a folder, a link that leads nowhere), or a
  // name that cannot be looked at, is left as it is.
  struct stat st;
  const bool exists = ::lstat(real.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
  if (!exists && failed == SAVESTEP_Temp) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "failed to get temp filename, fallback to direct save: %s", target);
    if (write_new(real, data, flags, err)) return true;
  }
  if (exists)
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to save file, old file kept (err %s): %s", std::strerror(err),
               target);
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to save new file, nothing left of it (err %s): %s",
               std::strerror(err), target);
  return false;
}

}  // namespace

bool filesys_is_temp_name(const char* name) { return name != nullptr && is_temp_name(name); }

int filesys_create_temp(const string_t& folder, unsigned mode, string_t& out_path) {
  const fs::path dir = string_is_empty(folder) ? fs::path(".") : to_path(folder);
  for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
    error_code ec;
    const fs::path name = fs::unique_path(k_temp_pattern, ec);
    if (ec) {
      errno = ec.value();
      return -1;
    }
    const fs::path temp = dir / name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd >= 0) {
      // Held while the descriptor is open, so another process's cleaning can
      // tell a temporary being written from one a kill left. A file system
      // without locks still gets its file: the cleaning then goes by age.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      string_set(out_path, temp.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// ---- [SECTION] Path queries ---------------------------------------------------------------------

void pathinfo_init(pathinfo_t& info) { info = pathinfo_t{}; }
void pathinfo_term(pathinfo_t& info) { info = pathinfo_t{}; }

bool pathinfo_query(pathinfo_t& info, const string_t& path) {
  info = pathinfo_t{};
  if (string_is_empty(path)) return false;
  return guarded("pathinfo_query", false, [&] {
    fs::path p = to_path(path);
    error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return false;
    info.exists = true;
    if (fs::is_directory(st)) {
      info.is_dir = true;
    } else {
      uintmax_t size = fs::file_size(p, ec);
      info.num_bytes = ec ? 0 : uint64_t(size);
    }
    std::time_t t = fs::last_write_time(p, ec);
    info.timestamp = ec ? 0 : int64_t(t);
    return true;
  });
}

bool pathinfo_query(pathinfo_t& info, const filename_t& path) { return pathinfo_query(info, path.str); }
bool pathinfo_query(pathinfo_t& info, const dirname_t& path) { return pathinfo_query(info, path.str); }

bool filesys_exists(const string_t& path) {
  pathinfo_t info;
  return pathinfo_query(info, path);
}
bool filesys_exists(const filename_t& path) { return filesys_exists(path.str); }
bool filesys_exists(const dirname_t& path) { return filesys_exists(path.str); }

bool filesys_is_missing(const filename_t& path) {
  struct stat st;
  return ::stat(filename_cstr(path), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// ---- [SECTION] Open files -----------------------------------------------------------------------

void fileinfo_init(fileinfo_t& info) { info = fileinfo_t{}; }
void fileinfo_term(fileinfo_t& info) { fileinfo_close(info); }

bool fileinfo_open(fileinfo_t& info, const string_t& path, uint32_t flags) {
  fileinfo_close(info);
  const char* name = string_cstr(path);
  pathinfo_t pi;
  pathinfo_query(pi, path);
  if (pi.is_dir) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "file is actually a directory: %s", name);
    return false;
  }
  if (!pi.exists) {
    if (flags & FILEFLAG_Read) {
      log_writef(LOGLEVEL_Verbose, LOGMODULE_General, "file does not exist: %s", name);
      return false;
    }
    if (flags & FILEFLAG_CreateDir) {
      // The parent straight from the path, so a hidden file's folder is made too.
      guarded("fileinfo_open", false, [&] {
        fs::path parent = to_path(path).lexically_normal().parent_path();
        error_code ec;
        if (!parent.empty() && !fs::exists(parent, ec)) filesys_mkdir(string_make(parent.c_str()));
        return true;
      });
    }
  }
  const char* mode = (flags & FILEFLAG_Append) ? "ab" : (flags & FILEFLAG_Write) ? "wb" : "rb";
  const int access = (flags & FILEFLAG_Append)  ? O_WRONLY | O_CREAT | O_APPEND
                     : (flags & FILEFLAG_Write) ? O_WRONLY | O_CREAT | O_TRUNC
                                                : O_RDONLY;
  // Opened without blocking and taken only when it is a regular file: a FIFO
  // or a device in place of a file would otherwise hold the open for ever.
  const int fd = ::open(name, access | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to open file: %s", name);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "not a regular file, not opened: %s", name);
    ::close(fd);
    return false;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* fp = ::fdopen(fd, mode);
  if (!fp) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to open file: %s", name);
    ::close(fd);
    return false;
  }
  info.fp = fp;
  info.num_bytes = pi.num_bytes;
  info.timestamp = pi.timestamp;
  info.flags = flags;
  if (mode[0] == 'r') {
    // What is read is the file that was opened, even if another writer
    // replaced the path since the query.
    info.num_bytes = uint64_t(st.st_size);
    info.timestamp = stat_time(st);
  }
  return true;
}

bool fileinfo_open(fileinfo_t& info, const filename_t& path, uint32_t flags) {
  return fileinfo_open(info, path.str, flags);
}

void fileinfo_close(fileinfo_t& info) {
  if (info.fp) {
    std::fflush(info.fp);
    std::fclose(info.fp);
  }
  info = fileinfo_t{};
}

FILE* fileinfo_fp(const fileinfo_t& info) {
  TL_ASSERT_MSG(info.fp != nullptr, "obj.fp != nullptr");
  return info.fp;
}
uint64_t fileinfo_num_bytes(const fileinfo_t& info) {
  TL_ASSERT_MSG(info.fp != nullptr, "obj.fp != nullptr");
  return info.num_bytes;
}
int64_t fileinfo_timestamp(const fileinfo_t& info) {
  TL_ASSERT_MSG(info.fp != nullptr, "obj.fp != nullptr");
  return info.timestamp;
}

// ---- [SECTION] Saving ---------------------------------------------------------------------------

bool filesys_uncachedsave(const string_t& path, const buffer_t& data, uint32_t flags) {
  if (!TL_ASSERT((flags & FILEFLAG_Read) == 0)) return false;
  fileinfo_t info;
  fileinfo_init(info);
  if (!fileinfo_open(info, path, flags)) return false;
  int err = 0;
  bool ok = write_data(info.fp, data, flags, string_cstr(path), err);
  FILE* fp = info.fp;
  info.fp = nullptr;
  ok = close_written(fp, string_cstr(path), false, err) && ok;
  return ok;
}

bool filesys_uncachedsave(const filename_t& path, const buffer_t& data, uint32_t flags) {
  return filesys_uncachedsave(path.str, data, flags);
}

bool filesys_save(const string_t& path, const buffer_t& data, uint32_t flags) {
  flags |= FILEFLAG_Write;
  // Appending through a fresh temporary file would drop the old contents.
  if ((flags & FILEFLAG_SafeSave) && !(flags & FILEFLAG_Append)) {
    return guarded("filesys_save", false, [&] { return safe_save(path, data, flags); });
  }
  return filesys_uncachedsave(path, data, flags);
}

bool filesys_save(const filename_t& path, const buffer_t& data, uint32_t flags) {
  return filesys_save(path.str, data, flags);
}

bool filesys_save(const string_t& path, const string_t& text, uint32_t flags) {
  return filesys_save(path, string_buffer(text), flags | FILEFLAG_TextTerminator | FILEFLAG_UTF8Bom);
}

bool filesys_save(const filename_t& path, const string_t& text, uint32_t flags) {
  return filesys_save(path.str, text, flags);
}

bool filesys_replace(const string_t& path, const buffer_t& data, uint32_t flags, int* error) {
  if (error) *error = 0;
  if (string_is_empty(path) || !TL_ASSERT((flags & (FILEFLAG_Read | FILEFLAG_Append)) == 0)) {
    if (error) *error = EINVAL;
    return false;
  }
  return guarded("filesys_replace", false, [&] {
    fs::path real, temp;
    int err = 0;
    const savestep_t failed = replace_through_temp(path, data, flags | FILEFLAG_Write, real, temp, err);
    if (failed == SAVESTEP_Done) return true;
    if (failed == SAVESTEP_Rename) ::unlink(temp.c_str());
    if (error) *error = err;
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to save file, old file kept (err %s): %s", std::strerror(err),
               string_cstr(path));
    return false;
  });
}

bool filesys_replace(const filename_t& path, const buffer_t& data, uint32_t flags, int* error) {
  return filesys_replace(path.str, data, flags, error);
}

// ---- [SECTION] Loading --------------------------------------------------------------------------

namespace {

// Reads the whole open file into out; `lock` hands out room for n bytes and
// `unlock` sets the count read.
template <class Lock, class Unlock, class Empty>
bool read_whole(const string_t& path, int64_t& timestamp, Lock&& lock, Unlock&& unlock, Empty&& empty) {
  const char* name = string_cstr(path);
  fileinfo_t info;
  fileinfo_init(info);
  if (!fileinfo_open(info, path, FILEFLAG_Read)) return false;
  uint64_t size = info.num_bytes;
  if (size > 0) {
    uint8_t* p = nullptr;
    if (size > uint64_t(SIZE_MAX) - 64 || !lock(size_t(size), p)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to lock buffer for file load (%llu bytes): %s",
                 (unsigned long long)size, name);
      fileinfo_close(info);
      return false;
    }
    size_t n = std::fread(p, 1, size_t(size), info.fp);
    int err = errno;
    unlock(n);
    if (n < size) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General,
                 "failed to load file (size mismatch: %llu, expected %llu, err %s): %s", (unsigned long long)n,
                 (unsigned long long)size, std::strerror(err), name);
      fileinfo_close(info);
      return false;
    }
  } else {
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "file is zero sized: %s", name);
    empty();
  }
  timestamp = info.timestamp;
  fileinfo_close(info);
  return true;
}

}  // namespace

bool filesys_load(const string_t& path, buffer_t& data, int64_t& timestamp) {
  return read_whole(
      path, timestamp, [&](size_t n, uint8_t*& p) { return buffer_lock(data, n, p); },
      [&](size_t n) { buffer_unlock(data, n); }, [&] { buffer_clear(data); });
}

bool filesys_load(const filename_t& path, buffer_t& data, int64_t& timestamp) {
  return filesys_load(path.str, data, timestamp);
}

bool filesys_load(const string_t& path, string_t& text, int64_t& timestamp) {
  const bool ok = read_whole(
      path, timestamp,
      [&](size_t n, uint8_t*& p) {
        char* c = nullptr;
        bool ok = string_lock(text, n, c);
        p = reinterpret_cast<uint8_t*>(c);
        return ok;
      },
      [&](size_t n) { string_unlock(text, n); }, [&] { string_clear(text); });
  // A text ends at its first NUL: a file holding one is no text.
  if (ok && std::memchr(string_cstr(text), 0, string_length(text)) != nullptr) {
    string_clear(text);
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "file is not a text (it holds a NUL byte): %s", string_cstr(path));
    return false;
  }
  if (!ok) string_clear(text);
  return ok;
}

bool filesys_load(const filename_t& path, string_t& text, int64_t& timestamp) {
  return filesys_load(path.str, text, timestamp);
}

bool filesys_join(const string_t& target, const string_t& source) {
  pathinfo_t pi;
  pathinfo_query(pi, source);
  if (pi.exists && !pi.is_dir && pi.num_bytes == 0) return true;
  buffer_scope data;
  buffer_settag(data, FILE_TAG);
  int64_t timestamp = 0;
  bool ok = filesys_load(source, data, timestamp);
  if (ok && buffer_not_empty(data)) ok = filesys_uncachedsave(target, data, FILEFLAG_Append);
  return ok;
}

bool filesys_join(const filename_t& target, const filename_t& source) { return filesys_join(target.str, source.str); }

// ---- [SECTION] Text files and whole files -------------------------------------------------------

void textfile_init(textfile_t& tf) {
  string_init(tf.text);
  string_setflags(tf.text, BUFFERFLAG_FreeOnClear);
  tf.timestamp = 0;
}
void textfile_term(textfile_t& tf) {
  string_term(tf.text);
  tf.timestamp = 0;
}
void textfile_clear(textfile_t& tf) {
  string_clear(tf.text);
  tf.timestamp = 0;
}
bool textfile_load(textfile_t& tf, const string_t& path) {
  textfile_clear(tf);
  return filesys_load(path, tf.text, tf.timestamp);
}
bool textfile_load(textfile_t& tf, const filename_t& path) { return textfile_load(tf, path.str); }

void file_init(file_t& f) {
  buffer_init(f.buffer);
  buffer_settag(f.buffer, FILE_TAG);
  buffer_setflags(f.buffer, BUFFERFLAG_FreeOnClear);
  f.timestamp = 0;
  f.mapping = nullptr;
}

void file_term(file_t& f) {
  file_clear(f);
  buffer_term(f.buffer);
}

namespace {
void mapping_free(filemapping_t* m) {
  if (!m) return;
  m->~filemapping_t();
  memory_decref(m);
}
}  // namespace

void file_clear(file_t& f) {
  buffer_clear(f.buffer);
  f.timestamp = 0;
  mapping_free(f.mapping);
  f.mapping = nullptr;
}

bool file_load(file_t& f, const string_t& path) {
  file_clear(f);
  pathinfo_t pi;
  pathinfo_query(pi, path);
  if (pi.exists && !pi.is_dir && pi.num_bytes > FILE_MAPPING_THRESHOLD) {
    void* mem = memory_alloc(sizeof(filemapping_t), alignof(filemapping_t), FILEMAPPING_TAG, 0);
    filemapping_t* m = nullptr;
    if (mem) {
      try {
        m = new (mem) filemapping_t();
        m->source.open(std::string(string_cstr(path), string_length(path)));
      } catch (const std::exception& e) {
        log_writef(LOGLEVEL_Warning, LOGMODULE_General, "failed to map file (%s): %s", e.what(), string_cstr(path));
      } catch (...) {
      }
      if (m && m->source.is_open() && m->source.size() > 0) {
        buffer_setref(f.buffer, m->source.data(), m->source.size());
        f.mapping = m;
        f.timestamp = pi.timestamp;
        return true;
      }
      if (m)
        mapping_free(m);
      else
        memory_decref(mem);
    }
  }
  return filesys_load(path, f.buffer, f.timestamp);
}

bool file_load(file_t& f, const filename_t& path) { return file_load(f, path.str); }

bool file_save(file_t& f, const string_t& path, const buffer_t& data, uint32_t flags) {
  file_clear(f);
  if (!filesys_save(path, data, flags)) return false;
  pathinfo_t info;
  pathinfo_query(info, path);
  TL_ASSERT(info.exists);
  TL_ASSERT(info.is_dir == false);
  buffer_set(f.buffer, data);
  // Sharing takes the source's flags; the file's buffer stays FreeOnClear.
  buffer_setflags(f.buffer, f.buffer.flags | BUFFERFLAG_FreeOnClear);
  f.timestamp = info.timestamp;
  return true;
}

bool file_save(file_t& f, const filename_t& path, const buffer_t& data, uint32_t flags) {
  return file_save(f, path.str, data, flags);
}

// ---- [SECTION] File system operations -----------------------------------------------------------

bool filesys_delete(const string_t& path) {
  pathinfo_t pi;
  if (!pathinfo_query(pi, path)) return false;
  return guarded("filesys_delete", false, [&] {
    fs::path p = to_path(path);
    error_code ec;
    if (pi.is_dir) {
      uintmax_t n = fs::remove_all(p, ec);
      if (ec) {
        log_writef(LOGLEVEL_Error, LOGMODULE_General, "file remove all error: %s : %d (%s): %s", ec.category().name(),
                   ec.value(), ec.message().c_str(), string_cstr(path));
        return false;
      }
      return n > 0;
    }
    bool removed = fs::remove(p, ec);
    if (ec) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file remove error: %s : %d (%s): %s", ec.category().name(),
                 ec.value(), ec.message().c_str(), string_cstr(path));
      return false;
    }
    return removed;
  });
}
bool filesys_delete(const filename_t& path) { return filesys_delete(path.str); }
bool filesys_delete(const dirname_t& path) { return filesys_delete(path.str); }

bool filesys_remove_file(const string_t& path) {
  const char* name = string_cstr(path);
  struct stat st;
  if (string_is_empty(path) || ::lstat(name, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "not removed, it is a folder: %s", name);
    return false;
  }
  if (::unlink(name) != 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "file remove error (err %s): %s", std::strerror(errno), name);
    return false;
  }
  return true;
}
bool filesys_remove_file(const filename_t& path) { return filesys_remove_file(path.str); }

bool filesys_sync_parent(const char* path, int* error) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  const std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  const int err = ok ? 0 : errno;
  if (fd >= 0) ::close(fd);
  if (error) *error = err;
  return ok;
}

int64_t filesys_time_ns(const struct timespec& t) {
  constexpr int64_t ns_per_second = 1000000000;
  constexpr int64_t max_seconds = INT64_MAX / ns_per_second - 1;
  const int64_t seconds = std::max(-max_seconds, std::min(max_seconds, int64_t(t.tv_sec)));
  return seconds * ns_per_second + int64_t(t.tv_nsec);
}

namespace {

// What a file system without the call (FAT, exFAT, some network and FUSE
// mounts) answers to a no-replace rename or a hard link.
bool noreplace_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// A claim named in the journal before it is made: a kill between the
// claim and the rename leaves the entry, and the next start settles it
// (filesys_settle_claims). The entry stays locked by its writer, so a start
// never settles the claim of a process that is still at it.
struct claimnote_t {
  int fd = -1;
  std::string path;
};

void claimnote_begin(claimnote_t& note, const char* source, const char* target) {
  dirname_scope journal;
  filesys_claim_journal(journal);
  if (string_is_empty(dirname_str(journal))) return;
  const std::string dir = dirname_cstr(journal);
  ::mkdir(dir.c_str(), 0700);
  std::string templ = dir + "/claim-XXXXXX";
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  bool ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  std::string text("claim");
  text.append(1, '\0').append(source).append(1, '\0').append(target).append(1, '\0');
  ok = ok && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fdatasync(fd) == 0;
  if (!ok) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_General,
               "claim of a file name not noted in the claim journal, a kill now may leave it empty (err %s): %s",
               std::strerror(errno), target);
    if (fd >= 0) {
      ::unlink(templ.c_str());
      ::close(fd);
    }
    return;
  }
  note.fd = fd;
  note.path = templ;
}

// The claim's file, once made: what tells it from an empty file another
// writer may put at the name later.
void claimnote_made(claimnote_t& note, const struct stat& claim) {
  if (note.fd < 0) return;
  const std::string id = std::to_string(uint64_t(claim.st_dev)) + " " + std::to_string(uint64_t(claim.st_ino));
  if (::write(note.fd, id.c_str(), id.size() + 1) == ssize_t(id.size() + 1)) (void)::fdatasync(note.fd);
}

void claimnote_end(claimnote_t& note) {
  if (note.fd < 0) return;
  ::unlink(note.path.c_str());
  ::close(note.fd);
  note.fd = -1;
}

struct claimnote_scope {
  claimnote_t note;
  ~claimnote_scope() { claimnote_end(note); }
};

// The name claimed by an exclusive create, then the file moved onto the
// claim by a plain rename once the claim is seen to be still the empty file
// made here: a file another writer put at the name is never replaced. A
// claim that cannot be used goes again while it is still the empty one.
fsresult_t rename_onto_claim(const char* source, const char* target) {
  claimnote_scope journal;
  claimnote_begin(journal.note, source, target);
  const int fd = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fsresult_from_errno(errno);
  struct stat claim;
  const bool known = ::fstat(fd, &claim) == 0;
  const int stat_error = errno;
  ::close(fd);
  if (known) claimnote_made(journal.note, claim);
  auto still_ours = [&] {
    struct stat now;
    return known && ::lstat(target, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == claim.st_dev &&
           now.st_ino == claim.st_ino && now.st_size == 0;
  };
  if (!known) {
    errno = stat_error;
    return FSRESULT_Failed;
  }
  if (filesys_claim_made) filesys_claim_made(target);
  if (!still_ours()) {
    errno = EEXIST;
    return FSRESULT_Exists;
  }
  if (::rename(source, target) == 0) return FSRESULT_Ok;
  const int error = errno;
  if (still_ours()) (void)::unlink(target);
  errno = error;
  return fsresult_from_errno(error);
}

// A claim a killed process left: the whole temporary moved onto it while
// it is still that process's empty file (the one the entry names; without
// its id, an empty file made after the entry was written), else the claim
// removed. A file that is not the claim is left alone.
void settle_claim(const std::string& source, const std::string& target, bool known, uint64_t device, uint64_t inode,
                  const struct timespec& noted) {
  auto is_claim = [&] {
    struct stat t;
    if (::lstat(target.c_str(), &t) != 0 || !S_ISREG(t.st_mode) || t.st_size != 0) return false;
    if (known) return uint64_t(t.st_dev) == device && uint64_t(t.st_ino) == inode;
    // File systems that keep times in 2 s steps (FAT) round them down.
    return filesys_time_ns(t.st_ctim) + 2000000000 >= filesys_time_ns(noted);
  };
  if (!is_claim()) return;
  // Only a temporary of a save is moved: its file is whole before it is
  // renamed, and no other file (a settings file kept aside, one a later
  // save wrote under the same name) is taken onto the claim.
  const size_t slash = source.rfind('/');
  const bool temporary = is_temp_name(slash == std::string::npos ? source : source.substr(slash + 1));
  struct stat s;
  if (temporary && ::lstat(source.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
    if (::rename(source.c_str(), target.c_str()) == 0) {
      filesys_sync_parent(target.c_str());
      log_writef(LOGLEVEL_Info, LOGMODULE_General, "file of a save cut short took the name it had claimed: %s",
                 target.c_str());
      return;
    }
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "file of a save cut short could not take its name (err %s): %s",
               std::strerror(errno), source.c_str());
  }
  if (is_claim() && ::unlink(target.c_str()) == 0) {
    filesys_sync_parent(target.c_str());
    log_writef(LOGLEVEL_Info, LOGMODULE_General, "removed the empty claim of a save cut short: %s", target.c_str());
  }
}

// One journal entry: settled and removed, unless its writer still holds it.
bool settle_entry(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::string text;
  char chunk[4096];
  for (ssize_t n; text.size() < 3 * PATH_MAX && (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(chunk, size_t(n));
  }
  std::vector<std::string> fields;
  for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
    fields.push_back(text.substr(at, end - at));
  unsigned long long device = 0, inode = 0;
  const bool known = fields.size() >= 4 && std::sscanf(fields[3].c_str(), "%llu %llu", &device, &inode) == 2;
  if (fields.size() < 3 || fields[0] != "claim" || fields[1].empty() || fields[2].empty())
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "claim journal entry not understood, removed: %s", path.c_str());
  else
    settle_claim(fields[1], fields[2], known, device, inode, st.st_mtim);
  const bool removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

filesys_claimfn_t filesys_claim_made = nullptr;

void filesys_claim_journal(dirname_t& out) {
  dirname_clear(out);
  const dirname_t& data = get_datadir();
  if (string_not_empty(dirname_str(data))) dirname_set(out, data, "claims");
}

uint32_t filesys_settle_claims(const dirname_t& journal) {
  const char* dir = dirname_cstr(journal);
  if (string_is_empty(dirname_str(journal))) return 0;
  std::vector<std::string> entries;
  if (!filesys_list(dir, [&](const char* name, direntrykind_t) {
        if (std::strncmp(name, "claim-", 6) == 0) entries.push_back(std::string(dir) + "/" + name);
        return true;
      }))
    return 0;
  uint32_t settled = 0;
  for (const std::string& entry : entries) settled += settle_entry(entry) ? 1 : 0;
  return settled;
}

fsresult_t filesys_rename_noreplace(const string_t& from, const string_t& to) {
  const char* source = string_cstr(from);
  const char* target = string_cstr(to);
  if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return FSRESULT_Ok;
  if (!noreplace_unsupported(errno)) return fsresult_from_errno(errno);
  // A file system without the flag: a hard link claims the name exclusively
  // too (a look before a plain rename would leave a writer slipping in
  // between to lose its file). The second name is only ever a stale extra.
  if (::link(source, target) == 0) {
    (void)::unlink(source);
    return FSRESULT_Ok;
  }
  if (!noreplace_unsupported(errno)) return fsresult_from_errno(errno);
  return rename_onto_claim(source, target);
}

bool filesys_keep_broken(const filename_t& path) {
  const std::string target(filename_cstr(path), string_length(filename_str(path)));
  if (target.empty()) return false;
  // A link to a file: that file goes aside beside itself and the link stays,
  // so the next save through the link writes where it points, as every save
  // does. A link to anything else (a folder, a FIFO, nothing) goes aside
  // itself: what it names is not ours to move.
  std::string from = target;
  struct stat lst, st;
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::stat(target.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode))
    from = follow_links(fs::path(target)).lexically_normal().string();
  std::string kept;
  int err = EEXIST;
  for (int n = 0; n <= KEEP_BROKEN_NAMES && err == EEXIST; ++n) {
    kept = from + ".broken" + (n ? "." + std::to_string(n) : std::string());
    err = filesys_rename_noreplace(string_make(from.c_str()), string_make(kept.c_str())) == FSRESULT_Ok ? 0 : errno;
  }
  if (err == EEXIST) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General,
               "unreadable settings file left in place, every name to keep it under is taken (.broken to "
               ".broken.%d): %s",
               KEEP_BROKEN_NAMES, from.c_str());
    return false;
  }
  if (err != 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to keep unreadable settings file (err %s): %s",
               std::strerror(err), from.c_str());
    return false;
  }
  filesys_sync_parent(from.c_str());
  log_writef(LOGLEVEL_Warning, LOGMODULE_General, "unreadable settings file kept as: %s", kept.c_str());
  return true;
}

bool filesys_rename(const string_t& from, const string_t& to) {
  pathinfo_t pi;
  if (!pathinfo_query(pi, from) || pi.is_dir) return false;
  return guarded("filesys_rename", false, [&] {
    error_code ec;
    fs::rename(to_path(from), to_path(to), ec);
    if (ec) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file rename error: %s : %d (%s): %s to %s", ec.category().name(),
                 ec.value(), ec.message().c_str(), string_cstr(from), string_cstr(to));
      return false;
    }
    return true;
  });
}
bool filesys_rename(const filename_t& from, const filename_t& to) { return filesys_rename(from.str, to.str); }

bool filesys_copy(const string_t& to, const string_t& from) {
  return guarded("filesys_copy", false, [&] {
    error_code ec;
    bool copied = fs::copy_file(to_path(from), to_path(to), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file copy error: %s : %d (%s): %s to %s", ec.category().name(),
                 ec.value(), ec.message().c_str(), string_cstr(from), string_cstr(to));
      return false;
    }
    return copied;
  });
}
bool filesys_copy(const filename_t& to, const filename_t& from) { return filesys_copy(to.str, from.str); }

bool filesys_mkdir(const string_t& path) {
  if (string_is_empty(path)) return false;
  return guarded("filesys_mkdir", false, [&] {
    // Without a final "." component, which Boost 1.74 would report as not created.
    std::string p = to_path(path).lexically_normal().string();
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.resize(p.size() - 2);
    if (p.empty()) return false;
    error_code ec;
    bool created = fs::create_directories(fs::path(p), ec);
    if (ec) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file mkdir error: %s : %d (%s): %s", ec.category().name(),
                 ec.value(), ec.message().c_str(), p.c_str());
      return false;
    }
    return created;
  });
}
bool filesys_mkdir(const dirname_t& path) { return filesys_mkdir(path.str); }

void filesys_cwd(const string_t& path) {
  guarded("filesys_cwd", false, [&] {
    error_code ec;
    fs::current_path(to_path(path), ec);
    return !ec;
  });
}
void filesys_cwd(const dirname_t& path) { filesys_cwd(path.str); }

uint64_t filesys_space(const string_t& path) {
  if (string_is_empty(path)) return 0;
  return guarded("filesys_space", uint64_t(0), [&] {
    error_code ec;
    fs::space_info si = fs::space(to_path(path), ec);
    if (ec) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file space error: %s : %d (%s): %s", ec.category().name(),
                 ec.value(), ec.message().c_str(), string_cstr(path));
      return uint64_t(0);
    }
    return uint64_t(si.available);
  });
}
uint64_t filesys_space(const dirname_t& path) { return filesys_space(path.str); }

bool filesys_find(const string_t& folder, bool recursive, stringarray_t& list) {
  pathinfo_t pi;
  if (!pathinfo_query(pi, folder) || !pi.is_dir) return false;
  const size_t before = stringarray_size(list);
  guarded("filesys_find", false, [&] {
    // Unreadable folders count as empty; other errors leave the folder that
    // failed and go on with its parent, so the walk never repeats or stops early.
    const fs::directory_options opts =
        fs::directory_options::skip_permission_denied | fs::directory_options::pop_on_error;
    error_code ec;
    fs::recursive_directory_iterator it(to_path(folder), opts, ec), end;
    if (ec) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "file find error: %s : %d (%s): %s", ec.category().name(),
                 ec.value(), ec.message().c_str(), string_cstr(folder));
      return false;
    }
    // Names read from the disk are taken as they are: a '\\' or a byte that is
    // not UTF-8 is part of the name. Only the folder given is normalised (a
    // name from the disk is never "." or ".." and holds no '/').
    string_scope found;
    while (it != end) {
      error_code sec;
      fs::file_status st = it->status(sec);
      if (fs::is_directory(st)) {
        if (!recursive) it.disable_recursion_pending();
      } else {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // Hidden files without a stem (".profile") and unfinished safe saves are left out.
        if (!fs::path(name).stem().empty() && !is_temp_name(name)) {
          std::string whole = p.lexically_normal().string();
          while (whole.size() > 2 && whole[0] == '.' && whole[1] == '/') whole.erase(0, 2);
          string_set(found, whole.data(), whole.size());
          stringarray_insort(list, found);
        }
      }
      it.increment(ec);
      if (ec) {
        log_writef(LOGLEVEL_Warning, LOGMODULE_General, "file find error: %s : %d (%s): %s", ec.category().name(),
                   ec.value(), ec.message().c_str(), string_cstr(folder));
        ec.clear();
      }
    }
    return true;
  });
  return stringarray_size(list) > before;
}
bool filesys_find(const dirname_t& folder, bool recursive, stringarray_t& list) {
  return filesys_find(folder.str, recursive, list);
}

bool filesys_list(const char* folder, filesys_each_t each, void* ctx) {
  DIR* listing = ::opendir(folder);
  if (!listing) return false;
  while (const dirent* e = ::readdir(listing)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    direntrykind_t kind = DIRENTRYKIND_Other;
    switch (e->d_type) {
      case DT_REG: kind = DIRENTRYKIND_File; break;
      case DT_DIR: kind = DIRENTRYKIND_Folder; break;
      case DT_LNK: kind = DIRENTRYKIND_Link; break;
      case DT_UNKNOWN: kind = DIRENTRYKIND_Unknown; break;
      default: break;
    }
    if (!each(ctx, name, kind)) break;
  }
  ::closedir(listing);
  return true;
}

}  // namespace tl
