// The camera database and the photo record files.
//
// [SECTION] Camera database: save
// [SECTION] Camera database: load
// [SECTION] Photo record files: write
// [SECTION] Photo record files: before the photo
// [SECTION] Photo record files: restore
// [SECTION] Photo record files: reconcile
#include "tl/grid/gridfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tl/camera/cameracontext.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerakey.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photo.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofilename.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgjson.h"
#include "tl/core/pathsafe.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridtask.h"
#include "tl/image/imagecodec.h"

namespace tl {

namespace {

const string_t k_cameras = TL_STATIC_STRING("cameras");
const string_t k_nodes = TL_STATIC_STRING("nodes");
const string_t k_serial_number = TL_STATIC_STRING("serial_number");
const string_t k_make = TL_STATIC_STRING("make");
const string_t k_model = TL_STATIC_STRING("model");
const string_t k_name = TL_STATIC_STRING("name");
const string_t k_group = TL_STATIC_STRING("group");
const string_t k_timestamp = TL_STATIC_STRING("timestamp");
const string_t k_orientation = TL_STATIC_STRING("orientation");
const string_t k_trigger_index = TL_STATIC_STRING("trigger_index");
const string_t k_address = TL_STATIC_STRING("address");
const string_t k_endpoint = TL_STATIC_STRING("endpoint");
const string_t k_is_manual = TL_STATIC_STRING("is_manual");
const string_t k_canon = TL_STATIC_STRING("Canon");
const string_t k_canon_inc = TL_STATIC_STRING("Canon Inc.");

// Peers worth reconnecting to at the next start.
bool node_is_kept(const grid_t& grid, const gridnode_t& node) {
  return node.is_network && !node.is_local && node.status != GRIDNODESTATUS_Removed &&
         (node.is_manual || node.ready_count > 0) && grid_allow_node(grid, node.network_mode);
}

enum textload_t { TEXTLOAD_Ok, TEXTLOAD_Unreadable, TEXTLOAD_NotText };

// A whole file as text. Files are outside input and strings hold UTF-8
// without NUL bytes: a file with a NUL is no text (emptied at once and
// reported like one that does not parse), and bytes that are not UTF-8 are
// dropped, so no later string operation meets them.
textload_t load_text(const string_t& path, string_t& text) {
  int64_t timestamp = 0;
  buffer_scope bytes;
  string_clear(text);
  if (!filesys_load(path, bytes, timestamp)) return TEXTLOAD_Unreadable;
  const char* p = reinterpret_cast<const char*>(buffer_ptr(bytes));
  const size_t n = size_t(buffer_num_bytes(bytes));
  if (n > 0 && std::memchr(p, 0, n) != nullptr) return TEXTLOAD_NotText;
  string_set(text, std::string(p, n));
  return TEXTLOAD_Ok;
}

}  // namespace

// ---- [SECTION] Camera database: save ------------------------------------------------------------

bool grid_save(grid_t& grid, const filename_t& file) {
  if (grid.database_unread) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "camera database not saved: %s did not read and could not be moved aside",
               filename_cstr(file));
    return false;
  }
  jsonbuilder_t& b = grid.jsonbuilder;
  jsonbuilder_lock(b);
  jsonblock_t root;
  if (!jsonbuilder_begin(b, JSONTYPE_Object, root, true)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to write camera database");
    jsonbuilder_unlock(b);
    return false;
  }
  jsonblock_t cameras;
  if (jsonbuilder_begin(b, JSONTYPE_Array, cameras, k_cameras, true)) {
    for (gridcamera_t* camera : grid.cameras) {
      const camera_t& c = camera->camera;
      const camerametadata_t& m = camerametadatarecord_value(camera->camera.metadata);
      jsonblock_t entry;
      if (!jsonbuilder_begin(b, JSONTYPE_Object, entry, true)) continue;
      jsonbuilder_add(b, k_serial_number, c.serial_number);
      jsonbuilder_add(b, k_make, c.make);
      jsonbuilder_add(b, k_model, c.model);
      jsonbuilder_add(b, k_name, m.name);
      jsonbuilder_add(b, k_group, m.group);
      jsonbuilder_add(b, k_timestamp, int64_t(m.timestamp));
      jsonbuilder_add(b, k_orientation, orientation_to_str(m.orientation));
      jsonbuilder_add(b, k_trigger_index, uint64_t(m.trigger_index));
      jsonbuilder_end(b);
    }
    jsonbuilder_end(b);
  }
  jsonblock_t nodes;
  if (jsonbuilder_begin(b, JSONTYPE_Array, nodes, k_nodes, true)) {
    for (const gridnode_t* node : grid.nodes) {
      if (!node_is_kept(grid, *node)) continue;
      jsonblock_t entry;
      if (!jsonbuilder_begin(b, JSONTYPE_Object, entry, true)) continue;
      jsonbuilder_add(b, k_address, node->key);
      jsonbuilder_add(b, k_endpoint, node->endpoint);
      jsonbuilder_add(b, k_is_manual, node->is_manual);
      jsonbuilder_end(b);
    }
    jsonbuilder_end(b);
  }
  const string_t& text = jsonbuilder_end(b);
  // The text is plain JSON: no byte-order mark, no terminating NUL.
  const bool ok =
      string_not_empty(text) && filesys_save(file, string_buffer(text), FILEFLAG_SafeSave | FILEFLAG_TextTerminator);
  jsonbuilder_unlock(b);
  if (ok)
    log_writef(LOGLEVEL_Info, LOGMODULE_App, "camera database saved to: %s", filename_cstr(file));
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to save camera database");
  return ok;
}

// ---- [SECTION] Camera database: load ------------------------------------------------------------

namespace {

bool is_blank(const string_t& text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(string_cstr(text));
  const size_t n = string_length(text);
  size_t i = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  for (; i < n; ++i)
    if (!is_whitespace(p[i])) return false;
  return true;
}

void read_str(const jsonvalue_t* entry, const string_t& key, string_t& out) {
  string_set(out, jsonvalue_str(jsonvalue_member(entry, key)));
}

// One entry of "cameras"; a bad one is passed over.
void load_camera(grid_t& grid, const jsonvalue_t* entry, bool migrated, int64_t now) {
  if (jsonvalue_type(entry) != JSONTYPE_Object) return;
  string_scope serial, make, model;
  camerametadata_scope m;
  read_str(entry, k_serial_number, serial);
  read_str(entry, k_name, m->name);
  read_str(entry, k_group, m->group);
  read_str(entry, k_make, make);
  read_str(entry, k_model, model);
  const int64_t index = jsonvalue_int(jsonvalue_member(entry, k_trigger_index));
  // A count that is no trigger index counts as none given.
  m->trigger_index = (index >= 0 && index <= int64_t(UINT32_MAX)) ? uint32_t(index) : 0;
  m->timestamp = jsonvalue_int(jsonvalue_member(entry, k_timestamp));
  if (m->timestamp == 0 && migrated) m->timestamp = now;
  orientation_t orientation = orientation_from_str(jsonvalue_str(jsonvalue_member(entry, k_orientation)));
  if (!orientation_is_valid(orientation) || orientation == ORIENTATION_Unknown) orientation = ORIENTATION_None;
  m->orientation = orientation;

  if (string_is_empty(m->name)) string_set(m->name, model);
  if (string_is_empty(serial) || string_is_empty(make) || string_is_empty(model)) return;
  trim_serial_number(serial);
  string_trim(m->name, is_whitespace);
  string_trim(m->group, is_whitespace);
  string_trim(make, is_whitespace);
  string_trim(model, is_whitespace);
  if (string_eq(make, k_canon)) string_set(make, k_canon_inc);
  if (!compute_camera_key(grid.scratch_key, serial, make, model)) return;
  gridcamera_t* camera = grid_find_camera(grid, grid.scratch_key, true);
  if (!camera) return;
  string_set(camera->camera.serial_number, serial);
  string_set(camera->camera.make, make);
  string_set(camera->camera.model, model);
  camerametadatarecord_update(camera->camera.metadata, m.get());
}

// One entry of "nodes". This computer's own node is never taken from the file.
void load_node(grid_t& grid, const jsonvalue_t* entry) {
  if (jsonvalue_type(entry) != JSONTYPE_Object) return;
  const string_t& address = jsonvalue_str(jsonvalue_member(entry, k_address));
  if (string_is_empty(address)) return;
  gridnode_t* node = grid_find_node(grid, address, true);
  if (!node || node->is_local) return;
  string_set(node->endpoint, jsonvalue_str(jsonvalue_member(entry, k_endpoint)));
  node->is_manual = jsonvalue_bool(jsonvalue_member(entry, k_is_manual));
}

}  // namespace

bool grid_load(grid_t& grid, const filename_t& file, bool migrated) {
  string_scope text;
  grid.database_unread = false;
  const textload_t loaded = load_text(filename_str(file), text);
  if (loaded == TEXTLOAD_Unreadable) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_App, "unable to load camera database");
    // One that is there and does not read goes aside, so no save replaces it.
    if (!filesys_is_missing(file)) grid.database_unread = !filesys_keep_broken(file);
    return false;
  }
  if (loaded == TEXTLOAD_Ok && is_blank(text)) return false;
  json_t doc;
  json_init(doc);
  const bool parsed = loaded == TEXTLOAD_Ok && json_load(doc, text);
  string_clear(text);
  const jsonvalue_t* root = parsed ? json_root(doc) : nullptr;
  if (jsonvalue_type(root) != JSONTYPE_Object) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "unable to read camera database");
    json_term(doc);
    grid.database_unread = !filesys_keep_broken(file);
    return false;
  }
  const int64_t now = time_usec();
  const jsonvalue_t* cameras = jsonvalue_member(root, k_cameras);
  if (jsonvalue_type(cameras) == JSONTYPE_Array)
    for (const jsonvalue_t* e = jsonvalue_next(cameras, nullptr); e; e = jsonvalue_next(cameras, e))
      load_camera(grid, e, migrated, now);
  const jsonvalue_t* nodes = jsonvalue_member(root, k_nodes);
  if (jsonvalue_type(nodes) == JSONTYPE_Array)
    for (const jsonvalue_t* e = jsonvalue_next(nodes, nullptr); e; e = jsonvalue_next(nodes, e)) load_node(grid, e);
  json_term(doc);
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->camera_groups_updated) c->camera_groups_updated(c->user);
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_App, "camera database loaded from: %s", filename_cstr(file));
  return true;
}

// ---- [SECTION] Photo record files: write --------------------------------------------------------

namespace {

constexpr size_t k_record_ext_bytes = 5;  // ".json"

// The key names its file inside the photo folder, so it must be one plain
// name: no separator, no "." or "..", nothing a path layer would rewrite.
bool is_plain_name(const string_t& key) {
  const size_t n = string_length(key);
  if (n == 0 || n + k_record_ext_bytes > PATHSAFE_MAX_NAME_BYTES) return false;
  const char* p = string_cstr(key);
  if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(p[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  string_scope cleaned;
  string_set(cleaned, key);
  pathsafe_clean_text(cleaned);
  return string_eq(cleaned, key);
}

}  // namespace

namespace {

// The fields only a record file holds: its tie to the file its photo's save
// wrote (photofiletie_t), in a record written before that file took its
// name. Numbers are decimal texts, so that a 64-bit inode reads back whole.
// Never on the wire.
// clang-format off
#define TL_RECORDFIELD_LIST(X, P) \
  X(P, PhotoTempFilename, 2200) X(P, PhotoFileDevice, 2201) X(P, PhotoFileInode, 2202) \
  X(P, PhotoFileModified, 2203) X(P, PhotoFileDigest, 2204) X(P, Unknown, 2205)
// clang-format on
TL_ENUM_DECLARE(recordfield, RECORDFIELD, TL_RECORDFIELD_LIST)
const string_t recordfield_map[0 TL_RECORDFIELD_LIST(TL_ENUM_COUNT_, RECORDFIELD)] = {
    TL_RECORDFIELD_LIST(TL_ENUM_NAME_, RECORDFIELD)};
TL_ENUM_DEFINE_FUNCS(recordfield, RECORDFIELD, TL_RECORDFIELD_LIST, Plain)
[[maybe_unused]] bool recordfield_is_valid(recordfield_t value) {
  return value >= RECORDFIELD_PhotoTempFilename && value < RECORDFIELD_Unknown;
}
TL_MSGMAP_DEFINE(recordfield, msgfield)
static_assert(RECORDFIELD_PhotoFileDevice == PHOTOFIELD_FileDevice &&
                  RECORDFIELD_PhotoFileInode == PHOTOFIELD_FileInode &&
                  RECORDFIELD_PhotoFileModified == PHOTOFIELD_FileModified &&
                  RECORDFIELD_PhotoFileDigest == PHOTOFIELD_FileDigest,
              "a photo's tie reads as its record holds it");

bool add_number(msgbuilder_t& b, uint16_t field, unsigned long long value) {
  string_scope text;
  string_setf(text, "%llu", value);
  return msgbuilder_add(b, field, text.get());
}

// A photo's record: a PhotoUpdated event in its JSON form, with its tie to
// its file when given, handed to `use` while the builders hold it.
template <class F>
bool build_record(msgbuilder_t& mb, jsonbuilder_t& jb, const photo_t& p, const string_t& node_key,
                  const photofiletie_t* tie, F&& use) {
  msgbuilder_lock(mb);
  msg_t* msg = nullptr;
  bool ok = msgbuilder_begin(mb, uint16_t(GRIDMSG_PhotoUpdated), MSGDATATYPE_Object) && photo_add(p, mb);
  if (ok && string_not_empty(node_key)) ok = msgbuilder_add(mb, GRIDFIELD_NodeKey, node_key);
  // A photo on the disk keeps the tie its save gave it.
  if (ok && !tie) ok = photo_add_tie(p, mb);
  if (ok && tie) {
    ok = (!tie->temp || !*tie->temp || msgbuilder_add(mb, RECORDFIELD_PhotoTempFilename, string_make(tie->temp))) &&
         add_number(mb, RECORDFIELD_PhotoFileDevice, tie->device) &&
         add_number(mb, RECORDFIELD_PhotoFileInode, tie->inode) &&
         (tie->modified_ns <= 0 ||
          add_number(mb, RECORDFIELD_PhotoFileModified, static_cast<unsigned long long>(tie->modified_ns))) &&
         (p.file_digest == 0 || add_number(mb, RECORDFIELD_PhotoFileDigest, p.file_digest));
  }
  ok = ok && msgbuilder_end(mb, &msg) && msg;
  if (ok) {
    msg->msg_type = MSGTYPE_Event;
    jsonbuilder_lock(jb);
    const string_t& text = jsonbuilder_convert(jb, msg, true);
    ok = string_not_empty(text) && use(text);
    jsonbuilder_unlock(jb);
  }
  msgbuilder_unlock(mb);
  return ok;
}

// Builds a photo's record and hands it to the writer for `file`.
bool write_record(grid_t& grid, const photo_t& p, const string_t& node_key, const filename_t& file) {
  return build_record(grid.msgbuilder, grid.jsonbuilder, p, node_key, nullptr, [&](const string_t& text) {
    // The writer saves it off this thread (gridrecords.h), safely as ever.
    const string_t& label = string_not_empty(p.name)            ? p.name
                            : string_not_empty(p.computed_name) ? p.computed_name
                                                                : p.key;
    gridrecords_write(grid.records, file, text, label);
    return true;
  });
}

}  // namespace

namespace {
bool names_foreign_file(grid_t& grid, const msgdata_t* data);
}  // namespace

void grid_persist(grid_t& grid, gridphoto_t* photo) {
  if (!photo || photo->photo.location == PHOTOLOCATION_Deleted) return;
  const string_t& key = photo->photo.key;
  if (!is_plain_name(key)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "photo object not persisted, its key is not a plain file name: %s",
               TL_LOG_TEXT(key));
    return;
  }
  filename_scope file;
  if (!grid_record_file(grid, *photo, file)) return;
  photo->has_record = true;
  const string_t& node_key = photo->node ? gridnode_get_key(*photo->node) : get_empty_str();
  if (!write_record(grid, photo->photo, node_key, file))
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object");
}

bool grid_record_file(const grid_t& grid, const gridphoto_t& photo, filename_t& out) {
  filename_clear(out);
  const dictentry_t<string_t>* restored = nullptr;
  if (photo.record_elsewhere && dict_find(grid.record_files, photo.photo.key, restored)) {
    filename_set(out, restored->value);
    return true;
  }
  if (!is_plain_name(photo.photo.key)) return false;
  filename_setf(out, grid.photo_dir, "%s.json", string_cstr(photo.photo.key));
  return true;
}

gridrecordread_t grid_read_own_record(grid_t& grid, const string_t& key, photo_t& out) {
  if (!is_plain_name(key) || !dirname_is_valid(grid.photo_dir)) return GRIDRECORDREAD_None;
  filename_scope file;
  filename_setf(file, grid.photo_dir, "%s.json", string_cstr(key));
  if (!filesys_exists(file)) return GRIDRECORDREAD_None;
  string_scope text;
  json_t doc;
  json_init(doc);
  gridrecordread_t result = GRIDRECORDREAD_Unreadable;
  const textload_t loaded = load_text(filename_str(file), text);
  if (loaded != TEXTLOAD_Ok || !json_load(doc, text)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "unable to read photo object: %s", filename_cstr(file));
    json_term(doc);
    return result;
  }
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  const msg_t* msg = msgbuilder_convert(b, doc);
  const msgdata_t* data = msg ? msg_data(msg) : nullptr;
  {
    string_scope found, node_key;  // may refer into the builder
    if (!data || !msgdata_get(data, nullptr, CAMERAFIELD_PhotoKey, found.get()) || !string_eq(found, key)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "unable to read photo object: %s", filename_cstr(file));
    } else if (!msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, node_key) ||
               grid_find_node(grid, node_key, false) != grid.local_node || names_foreign_file(grid, data)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo object not served, it is not a photo of this computer's: %s",
                 filename_cstr(file));
      result = GRIDRECORDREAD_Foreign;
    } else {
      photo_scan(out, data, true);
      photo_scan_tie(out, data);
      result = GRIDRECORDREAD_Ours;
    }
  }
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  json_term(doc);
  return result;
}

void grid_flush_records(grid_t& grid) { gridrecords_flush(grid.records); }

void grid_register_record_fields() { recordfield_register_msgmap(); }

// ---- [SECTION] Photo record files: before the photo ---------------------------------------------

// What the download workers need of the grid to write a record: copies, as
// the grid's own belong to its thread.
struct gridrecorder_t {
  std::mutex mutex;
  std::string photo_dir;
  std::string node_key;
};

namespace {

// The recorder the camera context runs, when one of this process's grids
// installed it.
std::mutex g_installed_mutex;
gridrecorder_t* g_installed = nullptr;

bool record_photo(void* user, const photo_t& p, const photofiletie_t* tie) {
  gridrecorder_t& r = *static_cast<gridrecorder_t*>(user);
  std::string dir, node;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    dir = r.photo_dir;
    node = r.node_key;
  }
  if (!is_plain_name(p.key)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "photo object not persisted, its key is not a plain file name: %s",
               TL_LOG_TEXT(p.key));
    return false;
  }
  const std::string path = dir + "/" + std::string(string_cstr(p.key), string_length(p.key)) + ".json";
  msgbuilder_t mb;
  msgbuilder_init(mb);
  jsonbuilder_t jb;
  jsonbuilder_init(jb);
  string_scope node_key;
  string_set(node_key, node.data(), node.size());
  // Saved here and now, as the writer saves it (temporary file, sync, rename).
  const bool ok = build_record(mb, jb, p, node_key, tie, [&](const string_t& text) {
    buffer_t data;
    buffer_init(data);
    buffer_setref(data, string_cstr(text), string_length(text));
    const bool saved =
        filesys_save(string_make(path.c_str(), path.size()), data, FILEFLAG_SafeSave | FILEFLAG_CreateDir);
    buffer_term(data);
    return saved;
  });
  jsonbuilder_term(jb);
  msgbuilder_term(mb);
  if (ok)
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo persisted before its file: %s", path.c_str());
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object before its file: %s", path.c_str());
  return ok;
}

void install(gridrecorder_t* r) {
  std::lock_guard<std::mutex> lock(g_installed_mutex);
  if (g_installed == r) return;
  g_installed = r;
  cameracontext_scope ctx;
  cameracontext_set_recorder(ctx, r ? record_photo : nullptr, r);
}

// Cleared only when it is this grid's.
void uninstall(gridrecorder_t* r) {
  std::lock_guard<std::mutex> lock(g_installed_mutex);
  if (g_installed != r) return;
  g_installed = nullptr;
  cameracontext_scope ctx;
  cameracontext_set_recorder(ctx, nullptr, nullptr);
}

}  // namespace

void grid_update_recorder(grid_t& grid) {
  if (!grid.options.persist_photos || grid.records.closed || !dirname_is_valid(grid.photo_dir)) {
    if (grid.recorder) uninstall(grid.recorder);
    return;
  }
  if (!grid.recorder) {
    grid.recorder = new (std::nothrow) gridrecorder_t;
    if (!grid.recorder) {
      log_writef(LOGLEVEL_Error, LOGMODULE_App, "photo records are not written before the photos: out of memory");
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(grid.recorder->mutex);
    grid.recorder->photo_dir.assign(dirname_cstr(grid.photo_dir), string_length(dirname_str(grid.photo_dir)));
    grid.recorder->node_key.assign(string_cstr(grid.local_address), string_length(grid.local_address));
  }
  install(grid.recorder);
}

void grid_end_recorder(grid_t& grid) {
  if (!grid.recorder) return;
  uninstall(grid.recorder);
  delete grid.recorder;
  grid.recorder = nullptr;
}

// ---- [SECTION] Photo record files: restore ------------------------------------------------------

uint64_t grid_restore(grid_t& grid) {
  grid.restore_index = 0;
  grid.restore_ordered = false;
  array_clear(grid.restore_keys);
  stringarray_clear(grid.restore_files);
  filesys_find(grid.photo_dir, false, grid.restore_files);
  if (stringarray_size(grid.restore_files) > 0) {
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "scheduling restore of %zu photos",
               size_t(stringarray_size(grid.restore_files)));
  } else {
    // Only an empty folder goes: whatever else was put there stays.
    ::rmdir(dirname_cstr(grid.photo_dir));
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "no photo objects to restore");
  }
  // A record file is named after its photo's key: one whose photo the grid
  // has is restored already.
  uint64_t fresh = 0;
  string_scope key;
  for (size_t i = 0; i < stringarray_size(grid.restore_files); ++i) {
    const string_t& path = stringarray_get(grid.restore_files, i);
    const char* text = string_cstr(path);
    const char* slash = std::strrchr(text, '/');
    const char* name = slash ? slash + 1 : text;
    size_t length = std::strlen(name);
    if (length > 5 && std::strcmp(name + length - 5, ".json") == 0) length -= 5;
    string_set(key, name, length);
    if (!grid_find_photo(grid, key, false)) fresh += 1;
  }
  return fresh;
}

namespace {

// A restored record of this computer's own photo brings its file path with
// it; one that points outside the photo folders is not taken, so nothing
// later reads, serves, renames or deletes that file on the record's word.
bool names_foreign_file(grid_t& grid, const msgdata_t* data) {
  string_scope text;
  bool ours = true;
  if (msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, text))
    ours = grid_find_node(grid, text, false) == grid.local_node;
  if (!ours || !msgdata_getref(data, nullptr, CAMERAFIELD_PhotoFilename, text) || string_is_empty(text)) return false;
  return !gridphoto_path_is_ours(grid, text);
}

// Only a record not named after its key in the photo folder is kept by
// its path: the rest is derived from the key.
void take_record_file(grid_t& grid, gridphoto_t& photo, const string_t& path) {
  filename_scope restored, usual;
  filename_set(restored, path);
  if (!filename_is_valid(restored)) return;
  photo.has_record = true;
  if (grid_record_file(grid, photo, usual) && filename_eq(usual, restored)) return;
  dictentry_t<string_t>* entry = nullptr;
  string_scope value;
  if (!dict_insert(grid.record_files, photo.photo.key, value.get(), entry) && !entry) {
    photo.has_record = false;
    return;
  }
  string_set(entry->value, filename_str(restored));
  photo.record_elsewhere = true;
}

void restore_one(grid_t& grid, msgbuilder_t& b, const string_t& path, string_t& text, json_t& doc) {
  const textload_t loaded = load_text(path, text);
  if (loaded == TEXTLOAD_Unreadable) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "unable to load photo object: %s", TL_LOG_TEXT(path));
    return;
  }
  if (loaded == TEXTLOAD_NotText || !json_load(doc, text)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "unable to read photo object: %s", TL_LOG_TEXT(path));
    return;
  }
  msgbuilder_lock(b);
  const msg_t* msg = msgbuilder_convert(b, doc);
  const msgdata_t* data = msg ? msg_data(msg) : nullptr;
  string_scope key;
  if (data && msgdata_get(data, nullptr, CAMERAFIELD_PhotoKey, key.get()) && string_not_empty(key)) {
    if (grid_find_photo(grid, key, false)) {
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo already restored: %s", TL_LOG_TEXT(path));
    } else if (names_foreign_file(grid, data)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera,
                 "photo object not restored, its file is outside the photo folders: %s", TL_LOG_TEXT(path));
    } else if (gridphoto_t* photo = grid_find_photo(grid, key, true)) {
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "restoring photo: %s", TL_LOG_TEXT(path));
      // A later write or delete of the photo reaches the record it came from.
      take_record_file(grid, *photo, path);
      grid.restoring = photo;
      gridphoto_scan_msg(grid, photo, *grid.local_node, data);
      grid.restoring = nullptr;
      if (photo->photo.location == PHOTOLOCATION_Camera && photo->camera && photo->node == grid.local_node)
        gridtask_relink(grid, photo);
    }
  }
  msgbuilder_unlock(b);
}

// Where a record file stands in shooting order; one that cannot be read
// (restore_one says why) has neither instant nor number.
void read_restore_key(grid_t& grid, msgbuilder_t& b, uint64_t index, string_t& text, json_t& doc) {
  gridrestorekey_t key;
  key.taken = 0;
  key.sequence = 0;
  key.file = uint32_t(index);
  if (load_text(stringarray_get(grid.restore_files, size_t(index)), text) == TEXTLOAD_Ok && json_load(doc, text)) {
    msgbuilder_lock(b);
    const msg_t* msg = msgbuilder_convert(b, doc);
    const msgdata_t* data = msg ? msg_data(msg) : nullptr;
    string_scope date;
    unsigned sequence = 0;
    if (data && msgdata_get(data, nullptr, CAMERAFIELD_PhotoDateCaptured, date.get()))
      key.taken = gridphoto_taken_instant(date);
    if (data && msgdata_get(data, nullptr, CAMERAFIELD_PhotoSequenceNum, sequence)) key.sequence = sequence;
    msgbuilder_unlock(b);
  }
  array_append(grid.restore_keys, key);
}

// The listing in shooting order, the listing's own order among equals, so
// the photos join the list as they were taken.
void order_restore_files(grid_t& grid) {
  std::sort(begin(grid.restore_keys), end(grid.restore_keys), [](const gridrestorekey_t& a, const gridrestorekey_t& b) {
    if (a.taken != b.taken) return a.taken < b.taken;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return a.file < b.file;
  });
  stringarray_scope ordered;
  bool ok = array_size(grid.restore_keys) == stringarray_size(grid.restore_files);
  for (uint64_t i = 0; ok && i < array_size(grid.restore_keys); ++i)
    ok = stringarray_append(ordered, stringarray_get(grid.restore_files, array_get(grid.restore_keys, i).file));
  if (ok)
    stringarray_set(grid.restore_files, ordered);
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photos restored in the order of their files: out of memory");
  array_clear(grid.restore_keys);
  grid.restore_ordered = true;
  grid.restore_index = 0;
}

}  // namespace

void grid_restore_update(grid_t& grid) {
  if (stringarray_size(grid.restore_files) == 0) return;
  msgbuilder_t b;
  msgbuilder_init(b);
  string_scope text;
  json_t doc;
  json_init(doc);
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 20, TIMEUNIT_Milliseconds);
  // Every file's place first, then the records in that order; one file at
  // least, then as long as the slice lasts.
  string_scope path;
  do {
    if (!grid.restore_ordered) {
      if (grid.restore_index < stringarray_size(grid.restore_files))
        read_restore_key(grid, b, grid.restore_index++, text, doc);
      if (grid.restore_index >= stringarray_size(grid.restore_files)) order_restore_files(grid);
      continue;
    }
    if (grid.restore_index >= stringarray_size(grid.restore_files)) break;
    // Copied out: what a restored update sets off may start a new restore.
    string_set(path, stringarray_get(grid.restore_files, size_t(grid.restore_index)));
    grid.restore_index += 1;
    restore_one(grid, b, path, text, doc);
  } while (grid.restore_index < stringarray_size(grid.restore_files) && timer_is_running(timer));
  timer_term(timer);
  json_term(doc);
  msgbuilder_term(b);
  if (grid.restore_ordered && grid.restore_index >= stringarray_size(grid.restore_files)) {
    grid.restore_index = 0;
    grid.restore_ordered = false;
    stringarray_clear(grid.restore_files);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo restore completed");
  }
}

// ---- [SECTION] Photo record files: reconcile ----------------------------------------------------

namespace {

// The regular files (and entries of unknown kind) of one folder, by name;
// hidden names and temporaries included, folders and links left out.
void list_files(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
}

bool iequal(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A cheap reader of the one shape the records have: an object of members at
// the top level. It only tells what it is sure of.
struct scan_t {
  const char* p;
  size_t n;
  size_t i;
  void ws() {
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r')) ++i;
  }
  // A string from its opening quote: its raw bytes, and whether it holds an escape.
  bool str(const char*& at, size_t& len, bool& escaped) {
    if (i >= n || p[i] != '"') return false;
    at = p + ++i;
    escaped = false;
    for (; i < n; ++i) {
      if (p[i] == '\\') {
        escaped = true;
        ++i;
      } else if (p[i] == '"') {
        len = size_t(p + i - at);
        ++i;
        return true;
      }
    }
    return false;
  }
  // Any other value, nested ones whole.
  bool skip() {
    int depth = 0;
    while (i < n) {
      const char c = p[i];
      if (c == '"') {
        const char* at;
        size_t len;
        bool escaped;
        if (!str(at, len, escaped)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (depth == 0) return true;
        --depth;
      }
      if (c == ',' && depth == 0) return true;
      ++i;
    }
    return false;
  }
};

// A record the program wrote for a photo on this disk or another: the text
// has one "PhotoLocation" member at its top level, "Local Disk", and at most
// one "PhotoFilename" (its file, when there is one, without escapes). Such a
// record is never reconciled, so it needs no parse; anything else (another
// location, a member given twice or escaped, another shape) is parsed.
bool says_on_disk(const std::string& text, std::string& file) {
  scan_t sc{text.data(), text.size(), 0};
  if (sc.n >= 3 && uint8_t(sc.p[0]) == 0xEF && uint8_t(sc.p[1]) == 0xBB && uint8_t(sc.p[2]) == 0xBF) sc.i = 3;
  sc.ws();
  if (sc.i >= sc.n || sc.p[sc.i] != '{') return false;
  ++sc.i;
  int locations = 0, files = 0;
  bool on_disk = false;
  file.clear();
  for (;;) {
    sc.ws();
    const char* key;
    size_t key_len;
    bool escaped;
    if (!sc.str(key, key_len, escaped) || escaped) return false;
    sc.ws();
    if (sc.i >= sc.n || sc.p[sc.i] != ':') return false;
    ++sc.i;
    sc.ws();
    const bool location = iequal(key, key_len, "PhotoLocation");
    const bool filename = iequal(key, key_len, "PhotoFilename");
    if (location || filename) {
      const char* value;
      size_t len;
      if (!sc.str(value, len, escaped) || escaped) return false;
      if (location) {
        ++locations;
        on_disk = len == 10 && std::memcmp(value, "Local Disk", 10) == 0;
      } else {
        ++files;
        file.assign(value, len);
      }
    } else if (!sc.skip()) {
      return false;
    }
    sc.ws();
    if (sc.i < sc.n && sc.p[sc.i] == ',') {
      ++sc.i;
      continue;
    }
    if (sc.i < sc.n && sc.p[sc.i] == '}') break;
    return false;
  }
  ++sc.i;
  sc.ws();
  return sc.i == sc.n && locations == 1 && files <= 1 && on_disk;
}

// A file's bytes as they are, with one open and one read: most records need
// no more than a look.
bool read_bytes(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, &out[got], out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    out.resize(got);
  }
  ::close(fd);
  return ok;
}

// A record of this computer's photo that still says it is on the camera.
struct camerarecord_t {
  std::string record;    // its file
  std::string node_key;  // as the record has it
  photo_t photo;
  // Its tie to its file (photofiletie_t); no device and inode: none.
  std::string temp;
  uint64_t device;
  uint64_t inode;
  int64_t modified_ns;
};

// A decimal text the recorder wrote; anything else reads as 0, no tie.
uint64_t read_number(const msgdata_t* data, uint16_t field) {
  string_scope text;
  if (!msgdata_getref(data, nullptr, field, text)) return 0;
  const std::string digits = string_bytes(text);
  if (digits.empty() || digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
  return errno == 0 ? uint64_t(value) : 0;
}

void read_tie(const msgdata_t* data, camerarecord_t& r) {
  string_scope text;
  if (msgdata_getref(data, nullptr, RECORDFIELD_PhotoTempFilename, text)) r.temp = string_bytes(text);
  r.device = read_number(data, RECORDFIELD_PhotoFileDevice);
  r.inode = read_number(data, RECORDFIELD_PhotoFileInode);
  const uint64_t modified = read_number(data, RECORDFIELD_PhotoFileModified);
  r.modified_ns = modified <= uint64_t(INT64_MAX) ? int64_t(modified) : 0;
}

struct reconcile_t {
  std::vector<camerarecord_t> camera;
  std::unordered_set<std::string> named;  // files a record names, or one reconciled now
  // Of a folder listed for numbered names: each name as unnumbered -> the numbered files.
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> numbered;
};

// What the records say: the files they name and the photos they still
// place on this computer's camera. Only those are parsed whole.
void read_records(grid_t& grid, reconcile_t& a) {
  const std::string dir = string_bytes(dirname_str(grid.photo_dir));
  std::vector<std::string> names;
  list_files(dir, names);
  std::sort(names.begin(), names.end());
  msgbuilder_t b;
  msgbuilder_init(b);
  json_t doc;
  json_init(doc);
  string_scope path, text, ref, node_key;
  std::string bytes, file;
  for (const std::string& name : names) {
    if (name.size() <= k_record_ext_bytes || name[0] == '.' ||
        name.compare(name.size() - k_record_ext_bytes, std::string::npos, ".json") != 0)
      continue;
    const std::string p_path = dir + "/" + name;
    if (read_bytes(p_path, bytes) && std::memchr(bytes.data(), 0, bytes.size()) == nullptr &&
        says_on_disk(bytes, file)) {
      if (!file.empty()) a.named.insert(file);
      continue;
    }
    // Anything else is read and parsed as the restore reads it.
    string_set(path, p_path.data(), p_path.size());
    if (load_text(path, text) != TEXTLOAD_Ok || !json_load(doc, text)) continue;
    msgbuilder_lock(b);
    const msg_t* msg = msgbuilder_convert(b, doc);
    const msgdata_t* data = msg ? msg_data(msg) : nullptr;
    photo_t p;
    photo_init(p);
    string_clear(node_key);
    bool ours = true;
    camerarecord_t r;
    r.record = p_path;
    r.device = r.inode = 0;
    r.modified_ns = 0;
    if (data) {
      read_tie(data, r);
      photo_scan(p, data, true);
      msgdata_get(data, nullptr, CAMERAFIELD_PhotoKey, p.key);
      // Copied out: a reference into the message ends with the builder's lock.
      if (msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, ref) && string_not_empty(ref)) {
        string_set(node_key, string_cstr(ref), string_length(ref));
        ours = grid_find_node(grid, node_key, false) == grid.local_node;
      }
      string_clear(ref);
    }
    msgbuilder_unlock(b);
    if (data && filename_is_valid(p.file)) a.named.insert(string_bytes(filename_str(p.file)));
    if (!data || p.location != PHOTOLOCATION_Camera || !ours || string_is_empty(p.computed_name)) {
      photo_term(p);
      continue;
    }
    // The record's photo moves into the list, which terms it.
    r.node_key = string_bytes(node_key);
    r.photo = p;
    a.camera.push_back(std::move(r));
  }
  json_term(doc);
  msgbuilder_term(b);
}

// The numbered files ("name_n") beside a first try, listing its folder the
// first time one is looked for there; by their number.
const std::vector<std::string>& numbered_files(reconcile_t& a, const std::string& first_try) {
  static const std::vector<std::string> none;
  const size_t slash = first_try.rfind('/');
  if (slash == std::string::npos) return none;
  const std::string folder = first_try.substr(0, slash);
  auto it = a.numbered.find(folder);
  if (it == a.numbered.end()) {
    it = a.numbered.emplace(folder, std::unordered_map<std::string, std::vector<std::string>>()).first;
    std::vector<std::string> names;
    list_files(folder, names);
    string_scope path, plain;
    for (const std::string& name : names) {
      const std::string whole = folder + "/" + name;
      string_set(path, whole.data(), whole.size());
      if (photo_filename_unnumbered(path, plain)) it->second[string_bytes(plain)].push_back(whole);
    }
    for (auto& entry : it->second)
      std::sort(entry.second.begin(), entry.second.end(), [](const std::string& x, const std::string& y) {
        return x.size() != y.size() ? x.size() < y.size() : x < y;
      });
  }
  const auto found = it->second.find(first_try);
  return found == it->second.end() ? none : found->second;
}

// The photo as it lies on the disk.
void set_found(photo_t& p, const std::string& file, const std::string& root, uint64_t size) {
  string_scope name, path;
  string_set(name, file.c_str() + root.size() + 1);
  string_set(p.name, name);
  string_set(path, file.data(), file.size());
  filename_set(p.file, path);
  p.location = PHOTOLOCATION_LocalDisk;
  p.file_size = size;
  string_clear(p.hash);
  if (!p.is_image) return;
  buffer_scope bytes;
  int64_t timestamp = 0;
  if (filesys_load(path, bytes, timestamp)) compute_photo_hash(p.hash, filename_name(p.file), bytes);
}

// Why a file of the record's name is not taken as its photo.
enum notits_t { NOTITS_Size, NOTITS_Tie, NOTITS_NoTie };

struct notfile_t {
  std::string file;
  uint64_t size;
  notits_t why;
};

// Whether a file is the record's photo: a regular file no other record
// names, at the size its camera gave (a camera that gave none leaves nothing
// to compare), and the very file the record's save wrote (its device, inode
// and modification time as the record before the rename has them). One
// that is not goes into `other` with the reason.
bool is_its_file(const reconcile_t& a, const grid_t& grid, const camerarecord_t& r, const std::string& file,
                 uint64_t& size, std::vector<notfile_t>& other) {
  if (a.named.count(file)) return false;
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  string_scope path;
  string_set(path, file.data(), file.size());
  if (pathsafe_is_inside(dirname_str(grid.photo_dir), path)) return false;
  size = uint64_t(st.st_size);
  if (r.photo.file_size != size && r.photo.file_size != 0) {
    other.push_back(notfile_t{file, size, NOTITS_Size});
    return false;
  }
  if (r.device == 0 || r.inode == 0 || r.modified_ns == 0) {
    other.push_back(notfile_t{file, size, NOTITS_NoTie});
    return false;
  }
  const int64_t modified = filesys_time_ns(st.st_mtim);
  if (uint64_t(st.st_dev) != r.device || uint64_t(st.st_ino) != r.inode || modified != r.modified_ns) {
    other.push_back(notfile_t{file, size, NOTITS_Tie});
    return false;
  }
  return true;
}

void tell_not_taken(const camerarecord_t& r, const notfile_t& f) {
  const char* tail = "not taken as the photo, whose record still places it on the camera";
  switch (f.why) {
    case NOTITS_Size:
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file is %llu bytes, not the %llu its camera gave: %s: %s",
                 static_cast<unsigned long long>(f.size), static_cast<unsigned long long>(r.photo.file_size), tail,
                 f.file.c_str());
      break;
    case NOTITS_Tie:
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file is not the file its record was written for: %s: %s",
                 tail, f.file.c_str());
      break;
    case NOTITS_NoTie:
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo record does not say which file it was written for: %s: %s",
                 tail, f.file.c_str());
      break;
  }
}

// The temporary the record's save named, when the save was cut short before
// its rename: removed when it lies in one of the photo folders and no
// process holds it, and, on the disk the record names, while it is still
// the file the record names (its inode). Under another disk number (a
// replug, a remount, which may give new inodes too) its random name is the
// record's own proof.
void remove_own_temp(const camerarecord_t& r, const std::vector<std::string>& roots) {
  if (r.temp.empty()) return;
  const size_t slash = r.temp.rfind('/');
  if (slash == std::string::npos || !filesys_is_temp_name(r.temp.c_str() + slash + 1)) return;
  string_scope path, root;
  string_set(path, r.temp.data(), r.temp.size());
  bool inside = false;
  for (const std::string& dir : roots) {
    string_set(root, dir.data(), dir.size());
    inside = inside || pathsafe_is_inside(root, path);
  }
  if (!inside) return;
  struct stat st;
  const bool same_disk = ::lstat(r.temp.c_str(), &st) == 0 && uint64_t(st.st_dev) == r.device;
  photo_temp_remove_abandoned(path, same_disk ? r.device : 0, same_disk ? r.inode : 0, 0);
}

}  // namespace

uint32_t grid_reconcile_photos(grid_t& grid, const string_t& download_dir, const string_t& fallback_dir) {
  std::vector<std::string> roots;
  for (const string_t* dir : {&download_dir, &fallback_dir})
    if (string_not_empty(*dir)) roots.push_back(string_bytes(*dir));
  reconcile_t a;
  read_records(grid, a);
  uint32_t reconciled = 0;
  filename_scope original, computed, first;
  for (camerarecord_t& r : a.camera) {
    // Saved as the download workers save it: the computed name with its own
    // extension (the camera file's when it has none), itself or numbered.
    filename_set(original, r.photo.original_name);
    filename_set(computed, r.photo.computed_name);
    const string_t& ext = string_not_empty(filename_ext(computed)) ? filename_ext(computed) : filename_ext(original);
    remove_own_temp(r, roots);
    std::string found, root;
    uint64_t size = 0;
    std::vector<notfile_t> other;
    for (size_t k = 0; k < roots.size() && found.empty(); ++k) {
      string_scope dir;
      string_set(dir, roots[k].data(), roots[k].size());
      if (!photo_filename_try(dir, r.photo.computed_name, ext, 0, first)) continue;
      const std::string first_try = string_bytes(filename_str(first));
      if (is_its_file(a, grid, r, first_try, size, other)) {
        found = first_try;
      } else {
        for (const std::string& file : numbered_files(a, first_try))
          if (is_its_file(a, grid, r, file, size, other)) {
            found = file;
            break;
          }
      }
      if (!found.empty()) root = roots[k];
    }
    if (found.empty()) {
      for (const notfile_t& file : other) tell_not_taken(r, file);
      continue;
    }
    a.named.insert(found);
    set_found(r.photo, found, root, size);
    string_scope node_key, record;
    string_set(node_key, r.node_key.data(), r.node_key.size());
    string_set(record, r.record.data(), r.record.size());
    filename_scope file;
    filename_set(file, record);
    if (write_record(grid, r.photo, node_key, file)) {
      ++reconciled;
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo record now says the photo is on disk: %s", found.c_str());
    } else {
      log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object: %s", found.c_str());
    }
  }
  for (camerarecord_t& r : a.camera) photo_term(r.photo);
  if (reconciled > 0) {
    grid_flush_records(grid);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photos downloaded before the last run ended, now on disk: %u",
               unsigned(reconciled));
  }
  return reconciled;
}

}  // namespace tl
