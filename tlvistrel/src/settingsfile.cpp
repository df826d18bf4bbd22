#include "settingsfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/grid/gridphoto.h"

namespace {

// When this process started: a temporary file from before then belongs to
// no save of this run, so it was left by one that was cut short.
struct timespec process_start() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}
const struct timespec k_process_start = process_start();
const unsigned char k_bom[3] = {0xEF, 0xBB, 0xBF};

bool save(const tl::filename_t& path, const tl::string_t& text, uint32_t flags, int* error) {
  return tl::filesys_replace(path, tl::string_buffer(text),
                             flags | tl::FILEFLAG_TextTerminator | tl::FILEFLAG_CreateDir, error);
}

}  // namespace

bool settingsfile_save(const tl::filename_t& path, const tl::string_t& text, int* error) {
  return save(path, text, tl::FILEFLAG_UTF8Bom, error);
}

bool settingsfile_save_plain(const tl::filename_t& path, const tl::string_t& text) {
  return save(path, text, tl::FILEFLAG_None, nullptr);
}

bool settingsfile_save_list(const tl::filename_t& path, const settingslist_t& list, bool file_unread, uint64_t count,
                            const void* context) {
  if (file_unread) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s not saved: %s did not read and could not be moved aside",
                   list.what, tl::filename_cstr(path));
    return false;
  }
  if (count == 0) {
    // A file, never a folder: whatever else stands at the path stays.
    if (settingsfile_remove(path))
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "%s file deleted: %s", list.what, tl::filename_cstr(path));
    return false;
  }
  tl::jsonbuilder_t b;
  tl::jsonbuilder_init(b);
  tl::jsonbuilder_lock(b);
  tl::jsonblock_t root, records;
  bool saved = false;
  if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, root, true) ||
      !tl::jsonbuilder_begin(b, tl::JSONTYPE_Array, records, tl::string_make(list.list), true)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to write %s", list.what);
  } else {
    for (uint64_t i = 0; i < count; ++i) {
      tl::jsonblock_t e;
      if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, e, true)) continue;
      list.write(b, i, context);
      tl::jsonbuilder_end(b);
    }
    tl::jsonbuilder_end(b);
    const tl::string_t& text = tl::jsonbuilder_end(b);
    saved = settingsfile_save(path, text);
    if (saved)
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "%s saved to: %s", list.what, tl::filename_cstr(path));
    else
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to save %s", list.what);
  }
  tl::jsonbuilder_unlock(b);
  tl::jsonbuilder_term(b);
  return saved;
}

bool settingsfile_keep_broken(const tl::filename_t& path) { return tl::filesys_keep_broken(path); }

bool settingsfile_remove(const tl::filename_t& path) {
  const std::string target(tl::filename_cstr(path), tl::string_length(tl::filename_str(path)));
  struct stat st;
  if (target.empty() || ::lstat(target.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    // A link to a file not made yet: nothing to remove.
    if (tl::filesys_is_missing(path)) return false;
    char* real = ::realpath(target.c_str(), nullptr);
    const bool named_file = real && ::stat(real, &st) == 0 && S_ISREG(st.st_mode);
    const std::string file = named_file ? real : target;
    std::free(real);
    // A link to no file (a folder, a device) goes itself, not what it names.
    return tl::filesys_remove_file(tl::string_make(file.c_str()));
  }
  return tl::filesys_remove_file(path);
}

settingsread_t settingsfile_read(const tl::filename_t& path, tl::string_t& text, bool& kept) {
  tl::string_clear(text);
  kept = true;
  // Nothing to keep either; a link to a file not made yet has it made where it points.
  if (tl::string_is_empty(tl::filename_str(path)) || tl::filesys_is_missing(path)) return SETTINGSREAD_Missing;
  int64_t timestamp = 0;
  if (tl::filesys_load(path, text, timestamp)) return SETTINGSREAD_Read;
  tl::string_clear(text);
  // A path that went away meanwhile is missing after all.
  if (tl::filesys_is_missing(path)) return SETTINGSREAD_Missing;
  kept = settingsfile_keep_broken(path);
  return SETTINGSREAD_Unreadable;
}

void settingsfile_excerpt(const tl::string_t& text, tl::string_t& out, size_t bound) {
  const char* p = tl::string_cstr(text);
  size_t n = tl::string_length(text);
  const size_t size = n;
  if (n >= 3 && std::memcmp(p, k_bom, 3) == 0) {
    p += 3;
    n -= 3;
  }
  size_t end = n;
  if (n > bound) {
    // The whole lines within the bound; a first line longer than that is cut
    // where no UTF-8 sequence is split.
    const char* nl = static_cast<const char*>(memrchr(p, '\n', bound));
    end = nl ? size_t(nl - p) + 1 : bound;
    if (!nl)
      while (end > 0 && (uint8_t(p[end]) & 0xC0) == 0x80) --end;
  }
  std::string excerpt = std::to_string(size) + " bytes";
  if (end > 0) excerpt += ":\n" + std::string(p, end);
  if (end < n) excerpt += (end > 0 && p[end - 1] != '\n') ? "\n...\n" : "...\n";
  tl::string_set(out, excerpt);
}

namespace {

int64_t to_ns(const struct timespec& t) { return tl::filesys_time_ns(t); }

// shared_cut: in a folder another program may write to as well, only a
// temporary no process holds and last written before it goes; 0 otherwise.
void clean_folder(const std::string& dir, const struct timespec& cut, bool sub_folders, int64_t shared_cut) {
  std::vector<std::string> below;
  tl::filesys_list(dir.c_str(), [&](const char* name, tl::direntrykind_t kind) {
    const bool temp = tl::filesys_is_temp_name(name);
    const bool maybe_dir = sub_folders && (kind == tl::DIRENTRYKIND_Folder || kind == tl::DIRENTRYKIND_Unknown);
    if (!temp && !maybe_dir) return true;
    const std::string file = dir + "/" + name;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) {
      if (maybe_dir) below.push_back(file);
      return true;
    }
    if (!temp || !S_ISREG(st.st_mode)) return true;
    if (shared_cut != 0) {
      tl::photo_temp_remove_abandoned(tl::string_make(file.c_str()), 0, 0, shared_cut);
      return true;
    }
    const bool older =
        st.st_mtim.tv_sec < cut.tv_sec || (st.st_mtim.tv_sec == cut.tv_sec && st.st_mtim.tv_nsec < cut.tv_nsec);
    if (!older) return true;
    if (::unlink(file.c_str()) == 0)
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_General, "removed temporary file of an unfinished save: %s",
                     file.c_str());
    return true;
  });
  for (const std::string& sub : below) clean_folder(sub, cut, true, shared_cut);
}

}  // namespace

namespace {

void clean_temps_below(const tl::dirname_t& folder, const struct timespec* before, bool sub_folders, bool shared) {
  const std::string dir(tl::dirname_cstr(folder), tl::string_length(tl::dirname_str(folder)));
  if (dir.empty()) return;
  // A folder that broad (the file-system root, the home folder, one holding
  // the data folder) is no tree of ours to walk: only its own level.
  if (sub_folders && tl::gridphoto_folder_is_protected(tl::dirname_str(folder))) sub_folders = false;
  const struct timespec& cut = before ? *before : k_process_start;
  int64_t shared_cut = 0;
  if (shared) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    shared_cut = std::min(to_ns(cut), to_ns(now) - tl::PHOTO_TEMP_ABANDONED_SECONDS * 1000000000);
  }
  clean_folder(dir, cut, sub_folders, shared_cut);
}

}  // namespace

void settingsfile_clean(const tl::dirname_t& folder, const struct timespec* before, bool sub_folders) {
  clean_temps_below(folder, before, sub_folders, false);
}

void photofolder_remove_abandoned_temps(const tl::dirname_t& folder) { clean_temps_below(folder, nullptr, true, true); }
