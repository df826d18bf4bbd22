// The camera database and the photo record files.
//
// [SECTION] Camera database: save
// [SECTION] Camera database: load
// [SECTION] Photo record files: write
// [SECTION] Photo record files: restore
#include "tl/grid/gridfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "tl/camera/camerafield.h"
#include "tl/camera/camerakey.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photo.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgjson.h"
#include "tl/core/pathsafe.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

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

// A link to a file not made yet counts as missing: the save makes the file
// where it points.
bool is_missing(const filename_t& file) {
  struct stat st;
  if (::lstat(filename_cstr(file), &st) != 0) return errno == ENOENT;
  return S_ISLNK(st.st_mode) && ::stat(filename_cstr(file), &st) != 0 && errno == ENOENT;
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
    if (!is_missing(file)) grid.database_unread = !filesys_keep_broken(file);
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

void grid_persist(grid_t& grid, gridphoto_t* photo) {
  if (!photo || photo->photo.location == PHOTOLOCATION_Deleted) return;
  const string_t& key = photo->photo.key;
  if (!is_plain_name(key)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "photo object not persisted, its key is not a plain file name: %s",
               TL_LOG_TEXT(key));
    return;
  }
  if (!filename_is_valid(photo->record_file))
    filename_setf(photo->record_file, grid.photo_dir, "%s.json", string_cstr(key));
  msgbuilder_t& mb = grid.msgbuilder;
  jsonbuilder_t& jb = grid.jsonbuilder;
  msgbuilder_lock(mb);
  msg_t* msg = nullptr;
  bool ok = msgbuilder_begin(mb, uint16_t(GRIDMSG_PhotoUpdated), MSGDATATYPE_Object) && photo_add(photo->photo, mb);
  if (ok && photo->node) {
    const string_t& node_key = gridnode_get_key(*photo->node);
    if (string_not_empty(node_key)) ok = msgbuilder_add(mb, GRIDFIELD_NodeKey, node_key);
  }
  ok = ok && msgbuilder_end(mb, &msg) && msg;
  if (ok) {
    msg->msg_type = MSGTYPE_Event;
    jsonbuilder_lock(jb);
    const string_t& text = jsonbuilder_convert(jb, msg, true);
    ok = string_not_empty(text);
    // The writer saves it off this thread (gridrecords.h), safely as ever.
    if (ok) gridrecords_write(grid.records, photo->record_file, text);
    jsonbuilder_unlock(jb);
  }
  msgbuilder_unlock(mb);
  if (!ok) log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object");
}

void grid_flush_records(grid_t& grid) { gridrecords_flush(grid.records); }

// ---- [SECTION] Photo record files: restore ------------------------------------------------------

void grid_restore(grid_t& grid) {
  grid.restore_index = 0;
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
      grid.restoring = photo;
      gridphoto_scan_msg(grid, photo, *grid.local_node, data);
      grid.restoring = nullptr;
      if (photo->photo.location == PHOTOLOCATION_Camera && photo->camera && photo->node == grid.local_node)
        gridtask_relink(grid, photo);
    }
  }
  msgbuilder_unlock(b);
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
  // One file at least, then as long as the slice lasts.
  string_scope path;
  do {
    if (grid.restore_index >= stringarray_size(grid.restore_files)) break;
    // Copied out: what a restored update sets off may start a new restore.
    string_set(path, stringarray_get(grid.restore_files, size_t(grid.restore_index)));
    grid.restore_index += 1;
    restore_one(grid, b, path, text, doc);
  } while (grid.restore_index < stringarray_size(grid.restore_files) && timer_is_running(timer));
  timer_term(timer);
  json_term(doc);
  msgbuilder_term(b);
  if (grid.restore_index >= stringarray_size(grid.restore_files)) {
    grid.restore_index = 0;
    stringarray_clear(grid.restore_files);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo restore completed");
  }
}

}  // namespace tl
