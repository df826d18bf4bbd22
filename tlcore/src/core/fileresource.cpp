// File resources: the File slot's handle, an instance of the typed-resource
// pattern whose object holds the file's bytes, and the loading and saving of
// a file through the shared cache.
#include "tl/core/file.h"
#include "tl/core/resource.h"
#include "tl/core/typedresource.h"
#include "tl/core/version.h"

namespace tl {

namespace {

// A file object holds the file's bytes: their count is the size it was made from.
struct filekind_t {
  using obj_t = file_t;
  static constexpr resourceslot_t slot = RESOURCESLOT_File;
  static void init(file_t& o) { file_init(o); }
  static void term(file_t& o) { file_term(o); }
  static bool usable(const file_t&) { return true; }
  static uint64_t source_bytes(const file_t& o) { return buffer_num_bytes(file_buffer(o)); }
  static void set_source_bytes(file_t&, uint64_t) {}
};
using filetyped = typedresource<filekind_t>;

}  // namespace

TL_TYPEDRESOURCE_DEFINE(file, filetyped)

bool fileresource_load(fileresource_t& fr, const string_t& path) {
  return filetyped::fill(fr, path, [&](file_t& file, filetyped::source_t& src) {
    // The stamp is taken before the read: a file that changes during the read
    // then reads as changed next time instead of being served stale.
    filestamp_t stamp;
    if (!filestamp_query(stamp, path) || !file_load(file, path)) return false;
    src.timestamp = stamp.timestamp;
    src.num_bytes = buffer_num_bytes(file_buffer(file));
    if (version_is_valid(src.version))
      version_incr(src.version);
    else
      version_alloc(src.version);
    return true;
  });
}

bool fileresource_load(fileresource_t& fr, const filename_t& path) { return fileresource_load(fr, path.str); }

bool fileresource_save(fileresource_t& fr, const string_t& path, unsigned fileflags, const buffer_t& bytes) {
  fileresource_clear(fr);
  if (string_is_empty(path) || !resource_resolve(fr.resource, path)) return false;
  file_t* file = nullptr;
  int64_t timestamp = 0;
  version_t version;
  version_init(version);
  if (!fileresource_lock(fr, file, timestamp, version)) return false;
  bool keep = file_save(*file, path, bytes, fileflags);
  if (keep) {
    filestamp_t stamp;
    filestamp_query(stamp, path);
    timestamp = stamp.timestamp;
    if (version_is_valid(version))
      version_incr(version);
    else
      version_alloc(version);
  }
  return fileresource_unlock(fr, keep ? file : nullptr, timestamp, version);
}

bool fileresource_save(fileresource_t& fr, const filename_t& path, unsigned fileflags, const buffer_t& bytes) {
  return fileresource_save(fr, path.str, fileflags, bytes);
}

}  // namespace tl
