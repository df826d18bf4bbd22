// Photo files: unique names, saving with a fallback folder, renaming, photo
// hashes, the power description and the download rate. The digest is in
// photodigest.cpp, the removal road in photoremoval.cpp.
//
// The name test that an exists check and a later write would leave open is
// one step here: a unique photo is written whole into a temporary file and
// takes its name with RENAME_NOREPLACE, as a unique rename does, so a name
// taken between the test and the rename (another worker, another computer
// on a shared folder) moves the photo on to the next suffix instead of
// overwriting the other one, and no name ever holds a photo cut short.
//
// [SECTION] Names
// [SECTION] Writing
// [SECTION] Completeness and renaming
// [SECTION] Photo files
// [SECTION] Hashes, power and download rate
#include "tl/camera/photofile.h"

#include <farmhash.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tl/camera/cameracontext.h"
#include "tl/camera/photofolder.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/ownfolder.h"
#include "tl/core/pathsafe.h"
#include "tl/core/resource.h"

namespace tl {

// ---- [SECTION] Names ----------------------------------------------------------------------------

namespace {

void set_str(string_t& s, const std::string& v) { string_set(s, v.data(), v.size()); }

// Where a photo goes under its root, every part already clean.
struct target_t {
  std::string root;    // the folder as given
  std::string prefix;  // the root and the sub-folders, ending in "/"
  std::string folder;  // the sub-folders relative to the root, "" or ending in "/"
  std::string stem;
  std::string ext;
};

// Where a photo of this name goes, before any free name is looked for: the
// name's extension replaced by ext when one is given, the result confined
// under the root.
bool make_target(target_t& t, const string_t& root, const string_t& name, const string_t& ext) {
  t.root = string_bytes(root);
  std::string rel = string_bytes(name);
  std::string e = string_bytes(ext);
  if (!e.empty()) {
    if (e[0] != '.') e.insert(0, 1, '.');
    size_t start = rel.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    size_t dot = rel.rfind('.');
    const std::string last = rel.substr(start);
    // A leading dot starts the extension too: ".JPG" has no stem to keep.
    if (dot != std::string::npos && dot >= start && last != "..") rel.resize(dot);
    rel += e;
  }
  string_scope relative, cleaned, full;
  set_str(relative, rel);
  if (!pathsafe_clean(cleaned, relative) || !pathsafe_join(full, root, cleaned)) return false;
  const std::string c = string_bytes(cleaned);
  const std::string path = string_bytes(full);

  const size_t cs = c.rfind('/');
  const std::string file = cs == std::string::npos ? c : c.substr(cs + 1);
  t.folder = cs == std::string::npos ? std::string() : c.substr(0, cs + 1);
  t.prefix = path.substr(0, path.size() - file.size());
  const size_t dot = name_ext_offset(file.data(), file.size());
  t.stem = file.substr(0, dot);
  t.ext = file.substr(dot);
  if (t.stem.empty()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo name has no stem: %s", path.c_str());
    return false;
  }
  return true;
}

// The file name of try n: the stem, or "stem_n" with the stem shortened so the
// name still fits the name limit (and the extension too when it alone leaves
// no room).
std::string candidate(const target_t& t, unsigned n) {
  if (n == 0) return t.stem + t.ext;
  const std::string suffix = "_" + std::to_string(n);
  const bool ext_fits = suffix.size() + t.ext.size() < PATHSAFE_MAX_NAME_BYTES;
  std::string base = ext_fits ? t.stem : t.stem + t.ext;
  const size_t room = PATHSAFE_MAX_NAME_BYTES - suffix.size() - (ext_fits ? t.ext.size() : 0);
  if (base.size() > room) {
    string_scope s;
    set_str(s, base);
    pathsafe_shorten(s, room, false);
    base = string_bytes(s);
  }
  return ext_fits ? base + suffix + t.ext : base + suffix;
}

// The remembered next suffix of a name that is taken (folder, stem and
// extension), so the n-th photo under one name does not try n names. Every
// search still starts with the name itself: a folder that was emptied
// starts the series again.
struct suffix_hint {
  cameracontext_scope ctx;
  string_scope key;
  explicit suffix_hint(const target_t& t) { set_str(key, t.prefix + t.stem + "/" + t.ext); }
  // The suffix to try after try n failed because the name was taken.
  unsigned after(unsigned n) {
    if (n != 0) return n + 1;
    const unsigned next = cameracontext_next_suffix(ctx, key);
    return next != 0 ? next : 1;
  }
  // Try n got the name.
  void taken(unsigned n) { cameracontext_set_next_suffix(ctx, key, n + 1 != 0 ? n + 1 : 1); }
  suffix_hint(const suffix_hint&) = delete;
  suffix_hint& operator=(const suffix_hint&) = delete;
};

void set_outputs(const target_t& t, const std::string& file, string_t& out_name, filename_t& out_file) {
  set_str(out_name, t.folder + file);
  const std::string path = t.prefix + file;
  string_scope p;
  set_str(p, path);
  filename_set(out_file, p);
}

// ---- [SECTION] Writing --------------------------------------------------------------------------

// The bytes become the cached content of the file just written, as a save
// through the file cache would leave them, when the cache can share their
// block. Borrowed bytes are not copied for it (a copy of a whole photo costs
// about what writing it does): the entry is dropped and the file is read
// again when it is first needed.
void cache_saved(const filename_t& file, const buffer_t& bytes) {
  fileresource_t fr;
  fileresource_init(fr);
  file_t* f = nullptr;
  int64_t timestamp = 0;
  version_t version;
  version_init(version);
  if (resource_resolve(fr.resource, filename_str(file)) && fileresource_lock(fr, f, timestamp, version)) {
    filestamp_t stamp;
    pathinfo_t info;
    const bool shared = bytes.storage == BUFFERSTORAGE_DynamicAllocation && !(bytes.flags & BUFFERFLAG_DoNotShare);
    if (shared && filestamp_query(stamp, filename_str(file)) && pathinfo_query(info, file)) {
      buffer_set(f->buffer, bytes);
      f->timestamp = info.timestamp;
      if (version_is_valid(version))
        version_incr(version);
      else
        version_alloc(version);
      fileresource_unlock(fr, f, stamp.timestamp, version);
    } else {
      fileresource_unlock(fr, nullptr, 0, version);
    }
  }
  fileresource_term(fr);
}

std::string without_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Whether the target's root is the photo folder (the download path), which
// its owner (photofolder.h) lets take photos or not; another folder (the
// fallback folder) is made when missing.
bool is_photo_folder(const target_t& t, string_t& download) {
  cameracontext_scope ctx;
  cameracontext_download_path(ctx, download);
  const std::string root = without_trailing_slash(t.root);
  return !root.empty() && root == without_trailing_slash(string_bytes(download));
}

bool make_folders(const target_t& t) {
  const std::string folder = t.prefix.size() > 1 ? t.prefix.substr(0, t.prefix.size() - 1) : t.prefix;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // The photo folder and the sub-folders a name makes carry the mark of a
  // folder made for photos, so a clean removes only what is the program's.
  string_scope p, root;
  set_str(p, folder);
  set_str(root, t.prefix.substr(0, t.prefix.size() - t.folder.size()));
  return ownfolder_make(p, root);
}

// The new name in its folder is on the disk too.
void sync_folder(const target_t& t) {
  int error = 0;
  if (!filesys_sync_parent(t.prefix.c_str(), &error))  // the prefix ends in '/': its own folder
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo folder not synced: %s (%s)", t.prefix.c_str(),
               std::strerror(error));
}

// Moves `from` to the target's first free name (the name itself, then the
// suffixes from the hint on), never replacing a file: a name taken between
// tries moves it on to the next. file and tried hold the name it got, or
// the last one tried; error the errno of a failure.
bool rename_unique(const target_t& t, const std::string& from, std::string& file, std::string& tried, int& error) {
  file = candidate(t, 0);
  tried = t.prefix + file;
  error = 0;
  suffix_hint hint(t);
  for (unsigned n = 0;;) {
    // Already under the name it should have: nothing to move.
    if (tried == from) return true;
    const fsresult_t result = filesys_rename_noreplace(string_make(from.c_str()), string_make(tried.c_str()));
    error = errno;
    if (result == FSRESULT_Ok) {
      hint.taken(n);
      return true;
    }
    if (result == FSRESULT_Exists) n = hint.after(n);
    if (result != FSRESULT_Exists || n == 0) return false;
    file = candidate(t, n);
    tried = t.prefix + file;
  }
}

// A photo's temporary file beside its target (in the target's folder, made
// when missing), under the safe save's temporary names so the start's
// cleaning removes one a kill left. errno holds the cause of a failure,
// and temp is left as it was.
int open_temp(const target_t& t, std::string& temp) {
  string_scope folder, path;
  set_str(folder, t.prefix.size() > 1 ? t.prefix.substr(0, t.prefix.size() - 1) : t.prefix);
  const int fd = filesys_create_temp(folder, 0644, path);
  if (fd >= 0) temp = string_bytes(path);
  return fd;
}

// Hands the photo's record to the recorder with the tie to its temporary
// (whole: its bytes are all written and synced). A photo is never lost for
// its record: the recorder logged its Error.
void record_temp(const photo_t* record, int fd, const std::string& temp, bool whole) {
  if (!record) return;
  photofiletie_t tie{temp.c_str(), 0, 0, 0};
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    tie.device = uint64_t(st.st_dev);
    tie.inode = uint64_t(st.st_ino);
    if (whole) tie.modified_ns = filesys_time_ns(st.st_mtim);
  }
  cameracontext_scope ctx;
  cameracontext_record(ctx, *record, tie.inode != 0 ? &tie : nullptr);
}

// The tie of the file open at fd (none for -1); its temp is null.
photofiletie_t file_tie(int fd) {
  photofiletie_t tie{nullptr, 0, 0, 0};
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    tie.device = uint64_t(st.st_dev);
    tie.inode = uint64_t(st.st_ino);
    tie.modified_ns = filesys_time_ns(st.st_mtim);
  }
  return tie;
}

// The last steps of a unique photo file whose temporary is whole and on the
// disk (fd still open on it, -1 when it is not): its record (when given)
// before its name, the rename under its unique name, the folder synced. A
// failure removes the temporary unless `keep` (the caller has no other copy
// of its bytes).
bool commit_temp(const target_t& t, const std::string& temp, const photo_t* record, int fd, bool keep,
                 std::string& file, std::string& tried, photofiletie_t* out_tie) {
  record_temp(record, fd, temp, true);
  int error = 0;
  if (!rename_unique(t, temp, file, tried, error)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to name photo file: %s (%s)", tried.c_str(),
               std::strerror(error));
    if (!keep) ::unlink(temp.c_str());
    return false;
  }
  sync_folder(t);
  if (out_tie) *out_tie = file_tie(fd);
  return true;
}

// Writes the photo in one folder. With unique set it is written whole into a
// temporary file beside its name and synced, then renamed under its unique
// name; without it the named file is replaced whole (the safe save).
// A unique photo's bytes in a temporary file beside its name, written whole
// and synced, then named (commit_temp); the folders are there. file and
// tried as commit_temp gives them; why names the step that failed, for a
// caller that tells it on.
// The fingerprints of the bytes a save writes, the digest and (for an
// image) the photo hash, in one pass on a thread of their own while they go
// to the disk (the write and its sync are most of a save); a small photo's,
// or one no thread could take, in the caller's. The threads stay for the
// next saves: starting one for each save (its stack mapped, touched and
// given back) cost a camera's save more than the digest itself. As many
// stay as saves ran at once. Nothing a thread runs logs or allocates.
constexpr uint64_t DIGEST_THREAD_BYTES = uint64_t(1) << 20;

struct digest_job_t {
  const buffer_t* bytes = nullptr;
  bool with_hash = false;
  uint64_t value = 0;
  uint32_t hash = 0;
  void make() {
    value = compute_photo_digest(*bytes);
    if (with_hash) hash = buffer_hash(*bytes);
  }
};

struct digest_thread_t {
  std::mutex mutex;
  std::condition_variable changed;
  digest_job_t* job = nullptr;  // set: to make; cleared by the thread once made
};

// The threads waiting for a job. Never freed: a thread may outlive the
// program's static objects at exit.
struct digest_threads_t {
  std::mutex mutex;
  std::vector<digest_thread_t*> idle;
};
digest_threads_t& digest_threads() {
  static digest_threads_t* threads = new digest_threads_t;
  return *threads;
}

void digest_thread_body(digest_thread_t* t) {
  std::unique_lock<std::mutex> lock(t->mutex);
  for (;;) {
    t->changed.wait(lock, [t] { return t->job != nullptr; });
    t->job->make();
    t->job = nullptr;
    t->changed.notify_all();
  }
}

// An idle thread, or a new one; null when none can start.
digest_thread_t* take_digest_thread() {
  digest_threads_t& threads = digest_threads();
  {
    std::lock_guard<std::mutex> lock(threads.mutex);
    if (!threads.idle.empty()) {
      digest_thread_t* t = threads.idle.back();
      threads.idle.pop_back();
      return t;
    }
  }
  std::unique_ptr<digest_thread_t> t(new (std::nothrow) digest_thread_t);
  if (!t) return nullptr;
  try {
    std::thread(digest_thread_body, t.get()).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return t.release();
}

struct digest_beside_t {
  digest_job_t job;
  digest_thread_t* thread = nullptr;
  digest_beside_t(const digest_beside_t&) = delete;
  digest_beside_t& operator=(const digest_beside_t&) = delete;
  digest_beside_t(const buffer_t& bytes, bool with_hash) {
    job.bytes = &bytes;
    job.with_hash = with_hash;
    if (buffer_num_bytes(bytes) >= DIGEST_THREAD_BYTES) thread = take_digest_thread();
    if (!thread) {
      job.make();
      return;
    }
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->job = &job;
    thread->changed.notify_all();
  }
  void wait() {
    if (!thread) return;
    {
      std::unique_lock<std::mutex> lock(thread->mutex);
      thread->changed.wait(lock, [this] { return thread->job == nullptr; });
    }
    digest_threads_t& threads = digest_threads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    try {
      threads.idle.push_back(thread);
    } catch (const std::bad_alloc&) {
      // Out of memory: that thread waits for good, the next save starts another.
    }
    thread = nullptr;
  }
  ~digest_beside_t() { wait(); }
  uint64_t value() const { return job.value; }
  uint32_t hash() const { return job.hash; }
};

bool save_unique(const target_t& t, const buffer_t& bytes, photo_t* record, std::string& file, std::string& tried,
                 photofiletie_t* out_tie, std::string& why) {
  // Only a recorded photo keeps a digest (a peer's photo brings its own).
  std::unique_ptr<digest_beside_t> digest;
  if (record) digest = std::make_unique<digest_beside_t>(bytes, record->is_image);
  std::string temp;
  const int fd = open_temp(t, temp);
  const int open_errno = errno;
  if (fd < 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to create photo file beside: %s (%s)", tried.c_str(),
               std::strerror(open_errno));
    why = std::string("not made: ") + std::strerror(open_errno);
    return false;
  }
  record_temp(record, fd, temp, false);
  // On the disk before the photo counts as saved: a power cut must not lose it.
  const bool written = photo_write_all(fd, buffer_ptr(bytes), buffer_num_bytes(bytes)) && ::fsync(fd) == 0;
  const int write_errno = errno;
  if (!written) {
    ::close(fd);
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to write photo file: %s (%s)", temp.c_str(),
               std::strerror(write_errno));
    ::unlink(temp.c_str());
    why = std::string("not written: ") + std::strerror(write_errno);
    return false;
  }
  // In its record before its name, as its tie is.
  if (digest) {
    digest->wait();
    record->file_digest = digest->value();
    if (record->is_image) string_setf(record->hash, "%08X", digest->hash());
  }
  // Closed after the rename: the lock is held as long as the name is the temporary's.
  const bool committed = commit_temp(t, temp, record, fd, false, file, tried, out_tie);
  ::close(fd);
  if (!committed) why = "not named";
  return committed;
}

// The folder takes photos and its folders are there (made when missing).
bool ready_folders(const target_t& t, const std::string& tried, std::string& why) {
  string_scope download;
  const bool photo_folder = is_photo_folder(t, download);
  // Said once, when it stopped taking them.
  if (photo_folder && photofolder_check(download) == PHOTOFOLDERSTATE_Absent) {
    why = "the photo folder is not there";
    return false;
  }
  if (!make_folders(t)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to make photo folder for: %s", tried.c_str());
    why = "not made: no folder";
    return false;
  }
  if (photo_folder) photofolder_saved(download);
  return true;
}

// Writes the photo in one folder. With unique set it is written whole into a
// temporary file beside its name and synced, then renamed under its unique
// name; without it the named file is replaced whole (the safe save).
bool save_in(const string_t& dir, const string_t& name, const string_t& ext, bool unique, string_t& out_name,
             filename_t& out_file, const buffer_t& bytes, photo_t* record, std::string& tried, photofiletie_t* out_tie,
             std::string& why) {
  target_t t;
  if (!make_target(t, dir, name, ext)) {
    tried = string_bytes(dir);
    why = "not made: refused name";
    return false;
  }
  std::string file = candidate(t, 0);
  tried = t.prefix + file;
  if (!ready_folders(t, tried, why)) return false;
  if (!unique) {
    set_outputs(t, file, out_name, out_file);
    fileresource_t fr;
    fileresource_init(fr);
    bool ok = fileresource_save(fr, out_file, FILEFLAG_SafeSave | FILEFLAG_CreateDir, bytes);
    fileresource_term(fr);
    if (!ok) why = "not written";
    return ok;
  }
  if (!save_unique(t, bytes, record, file, tried, out_tie, why)) return false;
  set_outputs(t, file, out_name, out_file);
  cache_saved(out_file, bytes);
  return true;
}

// ---- [SECTION] Completeness and renaming --------------------------------------------------------

// Whether a JPEG's marker walk reaches an end-of-image marker: through the
// segments up to the first scan, then any FF D9 after it. The marker is
// looked for from the end, past trailing padding, so a whole photo costs a
// few segment headers and the padding, not a pass over its scan data.
bool jpeg_has_end(const uint8_t* p, uint64_t n) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  uint64_t pos = 2;
  while (n - pos >= 2) {
    if (p[pos] != 0xFF) return false;
    ++pos;
    uint8_t marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes
      if (pos >= n) return false;
      marker = p[pos++];
    }
    if (marker == 0xD9) return true;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0xDA) {
      for (uint64_t end = n; end - pos >= 2;) {
        const void* d9 = ::memrchr(p + pos + 1, 0xD9, end - pos - 1);
        if (!d9) return false;
        const uint64_t at = uint64_t(static_cast<const uint8_t*>(d9) - p);
        if (p[at - 1] == 0xFF) return true;
        end = at;
      }
      return false;
    }
    if (n - pos < 2) return false;
    pos += uint64_t(p[pos]) << 8 | p[pos + 1];
    if (pos > n) return false;
  }
  return false;
}

}  // namespace

// ---- [SECTION] Photo files ----------------------------------------------------------------------

bool photo_write_all(int fd, const uint8_t* p, uint64_t n) {
  while (n > 0) {
    const size_t chunk = n > (uint64_t(1) << 30) ? size_t(1) << 30 : static_cast<size_t>(n);
    const ssize_t w = ::write(fd, p, chunk);
    if (w < 0 && errno == EINTR) continue;
    // A write of nothing would go on for ever: a full disk says so this way.
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<uint64_t>(w);
  }
  return true;
}

bool save_photo_file(const string_t& dir, const string_t& name, const string_t& ext, const buffer_t& bytes,
                     string_t& out_name, filename_t& out_file, string_t* why) {
  std::string tried, failed;
  const bool ok = save_in(dir, name, ext, true, out_name, out_file, bytes, nullptr, tried, nullptr, failed);
  if (!ok) {
    string_clear(out_name);
    filename_clear(out_file);
  }
  if (why) set_str(*why, ok ? std::string() : failed);
  return ok;
}

// A lone FF byte is a JPEG cut short in its signature.
bool is_complete_photo(const buffer_t& bytes) {
  const uint8_t* p = buffer_ptr(bytes);
  const uint64_t n = buffer_num_bytes(bytes);
  if (n == 0 || !p) return false;
  if (p[0] != 0xFF || (n >= 2 && p[1] != 0xD8)) return true;
  return jpeg_has_end(p, n);
}

bool find_photo_filename(const string_t& dir, const string_t& name, const string_t& ext, string_t& out_name,
                         filename_t& out_file) {
  target_t t;
  if (!make_target(t, dir, name, ext)) {
    string_clear(out_name);
    filename_clear(out_file);
    return false;
  }
  set_outputs(t, candidate(t, 0), out_name, out_file);
  return true;
}

bool photo_filename_try(const string_t& dir, const string_t& name, const string_t& ext, uint32_t n,
                        filename_t& out_file) {
  target_t t;
  if (!make_target(t, dir, name, ext)) {
    filename_clear(out_file);
    return false;
  }
  string_scope path;
  set_str(path, t.prefix + candidate(t, n));
  filename_set(out_file, path);
  return true;
}

bool photo_filename_try(const string_t& dir, const string_t& name, const string_t& ext, uint32_t n, string_t& out_name,
                        filename_t& out_file) {
  target_t t;
  if (!make_target(t, dir, name, ext)) {
    string_clear(out_name);
    filename_clear(out_file);
    return false;
  }
  set_outputs(t, candidate(t, n), out_name, out_file);
  return true;
}

bool save_photo(const string_t& dir, const string_t& fallback_dir, const string_t& name, const string_t& ext,
                bool unique, string_t& out_name, filename_t& out_file, const buffer_t& bytes, bool& is_complete,
                photo_t* record, photofiletie_t* out_tie) {
  is_complete = false;
  if (out_tie) *out_tie = photofiletie_t{nullptr, 0, 0, 0};
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 0, TIMEUNIT_Infinite);
  std::string tried, why;
  bool ok = save_in(dir, name, ext, unique, out_name, out_file, bytes, record, tried, out_tie, why);
  if (!ok) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "saving photo to fallback location");
    ok = save_in(fallback_dir, name, ext, unique, out_name, out_file, bytes, record, tried, out_tie, why);
  }
  if (!ok) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to save photo: %s", tried.c_str());
    string_clear(out_name);
    filename_clear(out_file);
    timer_term(timer);
    return false;
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo saved in %.2f ms to: %s",
             static_cast<double>(timer_elapsedf(timer, TIMEUNIT_Milliseconds)), filename_cstr(out_file));
  timer_term(timer);
  is_complete = is_complete_photo(bytes);
  if (buffer_is_empty(bytes))
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo may be corrupted, it is empty: %s", filename_cstr(out_file));
  else if (!is_complete)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo may be corrupted, no end-of-image marker in %llu bytes: %s",
               static_cast<unsigned long long>(buffer_num_bytes(bytes)), filename_cstr(out_file));
  return true;
}

bool save_photo(const string_t& dir, const string_t& fallback_dir, const string_t& name, const string_t& ext,
                bool unique, string_t& out_name, filename_t& out_file, const buffer_t& bytes) {
  bool is_complete = false;
  return save_photo(dir, fallback_dir, name, ext, unique, out_name, out_file, bytes, is_complete);
}

bool rename_photo(const string_t& dir, const string_t& name, const string_t& ext, bool unique,
                  const filename_t& old_file, string_t& out_name, filename_t& out_file) {
  target_t t;
  std::string tried = string_bytes(dir);
  bool ok = make_target(t, dir, name, ext);
  std::string file;
  if (ok) {
    const std::string from = string_bytes(filename_str(old_file));
    int error = 0;
    if (unique) {
      ok = rename_unique(t, from, file, tried, error);
    } else {
      file = candidate(t, 0);
      tried = t.prefix + file;
      ok = tried == from || ::rename(from.c_str(), tried.c_str()) == 0;
      error = errno;
    }
    if (!ok)
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo rename error: %s (%s)", tried.c_str(), std::strerror(error));
  }
  if (!ok) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to rename photo: %s", tried.c_str());
    string_clear(out_name);
    filename_clear(out_file);
    return false;
  }
  set_outputs(t, file, out_name, out_file);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo renamed to: %s", filename_cstr(out_file));
  return true;
}

bool photo_temp_open(const string_t& dir, const string_t& name, const string_t& ext, string_t& out_temp, int& out_fd,
                     const photo_t* record) {
  out_fd = -1;
  string_clear(out_temp);
  target_t t;
  if (!make_target(t, dir, name, ext)) return false;
  std::string why;
  if (!ready_folders(t, t.prefix + candidate(t, 0), why)) return false;
  std::string temp;
  out_fd = open_temp(t, temp);
  if (out_fd < 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to create photo file beside: %s%s (%s)", t.prefix.c_str(),
               candidate(t, 0).c_str(), std::strerror(errno));
    return false;
  }
  record_temp(record, out_fd, temp, false);
  set_str(out_temp, temp);
  return true;
}

bool photo_temp_commit(const string_t& dir, const string_t& name, const string_t& ext, const string_t& temp,
                       const photo_t* record, string_t& out_name, filename_t& out_file, int fd,
                       photofiletie_t* out_tie) {
  if (out_tie) *out_tie = photofiletie_t{nullptr, 0, 0, 0};
  target_t t;
  std::string file, tried;
  const std::string from = string_bytes(temp);
  if (!make_target(t, dir, name, ext)) return false;
  if (!commit_temp(t, from, record, fd, true, file, tried, out_tie)) return false;
  set_outputs(t, file, out_name, out_file);
  return true;
}

bool photo_temp_move(const string_t& dir, const string_t& name, const string_t& ext, const string_t& temp,
                     const photo_t* record, string_t& out_name, filename_t& out_file, photofiletie_t* out_tie) {
  if (out_tie) *out_tie = photofiletie_t{nullptr, 0, 0, 0};
  const std::string from = string_bytes(temp);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to read photo file: %s (%s)", from.c_str(),
               std::strerror(errno));
    return false;
  }
  string_scope copy;
  int out = -1;
  bool ok = photo_temp_open(dir, name, ext, copy, out, record);
  const std::string to = string_bytes(copy);
  if (ok) {
    std::string chunk(size_t(1) << 20, '\0');
    for (;;) {
      const ssize_t n = ::read(in, &chunk[0], chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      if (!photo_write_all(out, reinterpret_cast<const uint8_t*>(chunk.data()), uint64_t(n))) {
        ok = false;
        break;
      }
    }
    ok = ok && ::fsync(out) == 0;
    if (!ok)
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to write photo file: %s (%s)", to.c_str(),
                 std::strerror(errno));
  }
  ::close(in);
  target_t t;
  std::string file, tried;
  ok = ok && make_target(t, dir, name, ext) && commit_temp(t, to, record, out, false, file, tried, out_tie);
  if (out >= 0) ::close(out);
  if (!ok) {
    if (!to.empty()) ::unlink(to.c_str());
    return false;
  }
  ::unlink(from.c_str());
  set_outputs(t, file, out_name, out_file);
  return true;
}

bool photo_temp_remove_abandoned(const string_t& path, uint64_t device, uint64_t inode, int64_t untouched_before_ns) {
  const char* p = string_cstr(path);
  int fd = ::open(p, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // Another user's file is read for its lock alone.
  if (fd < 0 && errno == EACCES) fd = ::open(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st, now;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ok = ok && (device == 0 || uint64_t(st.st_dev) == device) && (inode == 0 || uint64_t(st.st_ino) == inode);
  const int64_t modified = filesys_time_ns(st.st_mtim);
  ok = ok && (untouched_before_ns == 0 || modified < untouched_before_ns);
  // A writer holds its lock from the create to the rename; one held is no
  // abandoned file, and one that cannot be tested is not known to be.
  ok = ok && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok && photofile_proven) photofile_proven(p);
  // Still the file tested at that name.
  ok = ok && ::lstat(p, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
  ok = ok && ::unlink(p) == 0;
  ::close(fd);
  if (ok) log_writef(LOGLEVEL_Info, LOGMODULE_General, "removed temporary file of an unfinished save: %s", p);
  return ok;
}

// ---- [SECTION] Hashes, power and download rate --------------------------------------------------

void compute_photo_hash(string_t& out, const string_t& label, const buffer_t& bytes) {
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 0, TIMEUNIT_Infinite);
  string_setf(out, "%08X", buffer_hash(bytes));
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "computed hash in %.2f ms for photo: %s - %s",
             static_cast<double>(timer_elapsedf(timer, TIMEUNIT_Milliseconds)), TL_LOG_TEXT(label), string_cstr(out));
  timer_term(timer);
}

bool compute_photo_hash(string_t& out, const filename_t& file) {
  fileresource_t fr;
  fileresource_init(fr);
  bool ok = fileresource_load(fr, file);
  if (ok)
    compute_photo_hash(out, filename_name(file), file_buffer(fileresource_obj(fr)));
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to compute hash for photo: %s", filename_cstr(file));
  fileresource_term(fr);
  return ok;
}

void compute_powerinfo_description(string_t& out, const camerapowerinfo_t& info) {
  switch (info.source) {
    case CAMERAPOWERSOURCE_AC: string_set(out, "A/C"); break;
    case CAMERAPOWERSOURCE_Battery: string_setf(out, "%d %%", static_cast<int>(info.level)); break;
    case CAMERAPOWERSOURCE_Unknown: string_set(out, "?"); break;
    default: break;
  }
}

float compute_download_rate(camera_t& camera, timer_t& timer, uint64_t bytes) {
  const double ms = static_cast<double>(timer_elapsedf(timer, TIMEUNIT_Milliseconds));
  const double mbytes = static_cast<double>(bytes) / 1048576.0;
  // No measurable time gives no rate rather than an infinite one.
  const double rate = ms > 0 ? mbytes / (ms / 1000.0) : 0.0;
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "%s] USB download rate: %.2f mbytes in %.2f ms (%.2f mbytes/sec)",
             TL_LOG_TEXT(camera.serial_number), mbytes, ms, rate);
  camera.download_rate = static_cast<float>(rate);
  return camera.download_rate;
}

}  // namespace tl
