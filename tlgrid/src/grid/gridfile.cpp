// The camera database and the photo record files.
//
// [SECTION] Camera database: save
// [SECTION] Camera database: load
// [SECTION] Photo record files: write
// [SECTION] Photo record files: restore
// [SECTION] Photo record files: adopt
#include "tl/grid/gridfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// Builds a photo's record (a PhotoUpdated event in its JSON form) and hands
// it to the writer for `file`.
bool write_record(grid_t& grid, const photo_t& p, const string_t& node_key, const filename_t& file) {
  msgbuilder_t& mb = grid.msgbuilder;
  jsonbuilder_t& jb = grid.jsonbuilder;
  msgbuilder_lock(mb);
  msg_t* msg = nullptr;
  bool ok = msgbuilder_begin(mb, uint16_t(GRIDMSG_PhotoUpdated), MSGDATATYPE_Object) && photo_add(p, mb);
  if (ok && string_not_empty(node_key)) ok = msgbuilder_add(mb, GRIDFIELD_NodeKey, node_key);
  ok = ok && msgbuilder_end(mb, &msg) && msg;
  if (ok) {
    msg->msg_type = MSGTYPE_Event;
    jsonbuilder_lock(jb);
    const string_t& text = jsonbuilder_convert(jb, msg, true);
    ok = string_not_empty(text);
    // The writer saves it off this thread (gridrecords.h), safely as ever.
    if (ok) gridrecords_write(grid.records, file, text);
    jsonbuilder_unlock(jb);
  }
  msgbuilder_unlock(mb);
  return ok;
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
  if (!filename_is_valid(photo->record_file)) {
    filename_setf(photo->record_file, grid.photo_dir, "%s.json", string_cstr(key));
    // Its stem is the key: held once.
    string_share(photo->record_file.stem, key);
  }
  const string_t& node_key = photo->node ? gridnode_get_key(*photo->node) : get_empty_str();
  if (!write_record(grid, photo->photo, node_key, photo->record_file))
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object");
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

// ---- [SECTION] Photo record files: adopt --------------------------------------------------------

namespace {

std::string to_std(const string_t& s) { return std::string(string_cstr(s), string_length(s)); }

// The extension of a path's last component, lower-case, with its dot; "" when none.
std::string lower_ext(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2)) return std::string();
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// A record of this computer's photo that still says it is on the camera.
struct camerarecord_t {
  std::string record;    // its file
  std::string node_key;  // as the record has it
  photo_t photo;
  bool taken;
};

struct photofound_t {
  std::string path;
  std::string root;  // the folder its name is relative to
  uint64_t size;
  int64_t timestamp;
  bool known;  // a camera record gives its name
};

struct adoption_t {
  std::vector<camerarecord_t> camera;
  std::unordered_map<std::string, std::vector<size_t>> by_first_try;
  std::unordered_set<std::string> named;             // files a record names
  std::unordered_map<std::string, bool> extensions;  // of the records' photos -> an image
  int64_t oldest = 0;                                // the oldest record's time; 0 when there is none
};

void note_extension(adoption_t& a, const string_t& name, bool is_image) {
  const std::string ext = lower_ext(to_std(name));
  if (ext.empty()) return;
  bool& image = a.extensions[ext];
  image = image || is_image;
}

// What the records say: the files they name and the photos they still
// place on a camera.
void read_records(grid_t& grid, const string_t* roots, size_t num_roots, adoption_t& a) {
  stringarray_scope files;
  filesys_find(grid.photo_dir, false, files);
  msgbuilder_t b;
  msgbuilder_init(b);
  json_t doc;
  json_init(doc);
  string_scope text, ref, node_key;
  for (size_t i = 0; i < stringarray_size(files); ++i) {
    const string_t& path = stringarray_get(files, i);
    const std::string p_path = to_std(path);
    if (p_path.size() < k_record_ext_bytes ||
        p_path.compare(p_path.size() - k_record_ext_bytes, std::string::npos, ".json") != 0)
      continue;
    pathinfo_t info;
    pathinfo_init(info);
    if (pathinfo_query(info, path) && info.timestamp > 0 && (a.oldest == 0 || info.timestamp < a.oldest))
      a.oldest = info.timestamp;
    pathinfo_term(info);
    if (load_text(path, text) != TEXTLOAD_Ok || !json_load(doc, text)) continue;
    msgbuilder_lock(b);
    const msg_t* msg = msgbuilder_convert(b, doc);
    const msgdata_t* data = msg ? msg_data(msg) : nullptr;
    photo_t p;
    photo_init(p);
    string_clear(node_key);
    bool ours = true;
    if (data) {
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
    if (!data) {
      photo_term(p);
      continue;
    }
    if (filename_is_valid(p.file)) a.named.insert(to_std(filename_str(p.file)));
    note_extension(a, p.name, p.is_image);
    note_extension(a, p.original_name, p.is_image);
    if (p.location != PHOTOLOCATION_Camera || !ours || string_is_empty(p.computed_name)) {
      photo_term(p);
      continue;
    }
    // Saved as the camera thread saves it: the computed name with the
    // extension of the camera's own file.
    filename_scope original, first;
    filename_set(original, p.original_name);
    // The record's photo moves into the list, which terms it.
    camerarecord_t r{p_path, to_std(node_key), p, false};
    const size_t index = a.camera.size();
    a.camera.push_back(r);
    for (size_t k = 0; k < num_roots; ++k)
      if (photo_filename_try(roots[k], p.computed_name, filename_ext(original), 0, first))
        a.by_first_try[to_std(filename_str(first))].push_back(index);
  }
  json_term(doc);
  msgbuilder_term(b);
}

// The camera record a found file completes: the first not yet taken whose
// computed name gives the file, itself or numbered. `known` when one gives
// its name at all.
camerarecord_t* claim(adoption_t& a, photofound_t& f) {
  string_scope path, plain;
  string_set(path, f.path.data(), f.path.size());
  const std::string first_try = photo_filename_unnumbered(path, plain) ? to_std(plain) : std::string();
  for (const std::string& key : {f.path, first_try}) {
    const auto it = a.by_first_try.find(key);
    if (key.empty() || it == a.by_first_try.end()) continue;
    for (size_t index : it->second) {
      camerarecord_t& r = a.camera[index];
      if (r.taken) continue;
      f.known = true;
      // A camera that gave no size leaves nothing to compare.
      if (r.photo.file_size == f.size || r.photo.file_size == 0) return &r;
    }
  }
  return nullptr;
}

// The photo as it lies on the disk.
void set_found(photo_t& p, const photofound_t& f) {
  string_scope name;
  string_set(name, f.path.c_str() + f.root.size() + 1);
  string_set(p.name, name);
  string_scope path;
  string_set(path, f.path.data(), f.path.size());
  filename_set(p.file, path);
  p.location = PHOTOLOCATION_LocalDisk;
  p.file_size = f.size;
  string_clear(p.hash);
  if (!p.is_image) return;
  buffer_scope bytes;
  int64_t timestamp = 0;
  if (filesys_load(path, bytes, timestamp)) compute_photo_hash(p.hash, filename_name(p.file), bytes);
}

// A photo of this program's naming, of a kind the session's photos are, and
// no older than the session's records: a photo whose records a kill kept.
bool looks_ours(const adoption_t& a, const photofound_t& f, const string_t& expression) {
  if (a.oldest == 0 || f.timestamp < a.oldest) return false;
  const std::string ext = lower_ext(f.path);
  if (ext.empty()) return false;
  if (imageformat_from_ext(ext.c_str()) == IMAGEFORMAT_Unknown && a.extensions.count(ext) == 0) return false;
  string_scope name;
  const size_t slash = f.path.rfind('/');
  string_set(name, f.path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  return photo_filename_fits(expression, name);
}

// Every regular file under the roots that no record names.
void find_photos(const string_t* roots, size_t num_roots, const dirname_t& records, adoption_t& a,
                 std::vector<photofound_t>& found) {
  for (size_t k = 0; k < num_roots; ++k) {
    const string_t& root = roots[k];
    // A root inside an earlier one was walked with it.
    bool inside = false;
    for (size_t j = 0; j < k && !inside; ++j) inside = pathsafe_is_inside(roots[j], root);
    if (inside) continue;
    stringarray_scope files;
    filesys_find(root, true, files);
    for (size_t i = 0; i < stringarray_size(files); ++i) {
      const string_t& path = stringarray_get(files, i);
      const std::string p = to_std(path);
      if (a.named.count(p) || pathsafe_is_inside(dirname_str(records), path)) continue;
      // A name that leaves the root, a hidden one or one under a hidden folder is none of ours.
      const size_t skip = string_length(root) + 1;
      if (p.size() <= skip || p.find("/.", skip - 1) != std::string::npos) continue;
      struct stat st;
      if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // The deepest root holding it names it.
      std::string holder = to_std(root);
      for (size_t j = 0; j < num_roots; ++j)
        if (string_length(roots[j]) > holder.size() && pathsafe_is_inside(roots[j], path)) holder = to_std(roots[j]);
      found.push_back(photofound_t{p, holder, uint64_t(st.st_size), int64_t(st.st_mtime), false});
    }
  }
}

}  // namespace

uint32_t grid_adopt_photos(grid_t& grid, const string_t& download_dir, const string_t& fallback_dir,
                           const string_t& expression) {
  string_t roots[2];
  size_t num_roots = 0;
  for (const string_t* dir : {&download_dir, &fallback_dir}) {
    if (string_is_empty(*dir) || !filesys_exists(*dir)) continue;
    if (gridphoto_folder_is_protected(*dir)) {
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
                 "photo folder not searched for photos without a record: it is the file-system root, the home "
                 "folder or holds the data folder: %s",
                 TL_LOG_TEXT(*dir));
      continue;
    }
    string_init(roots[num_roots]);
    string_set(roots[num_roots++], *dir);
  }
  uint32_t adopted = 0;
  if (num_roots > 0) {
    adoption_t a;
    read_records(grid, roots, num_roots, a);
    std::vector<photofound_t> found;
    find_photos(roots, num_roots, grid.photo_dir, a, found);
    for (photofound_t& f : found) {
      if (camerarecord_t* r = claim(a, f)) {
        set_found(r->photo, f);
        string_scope node_key, record;
        string_set(node_key, r->node_key.data(), r->node_key.size());
        string_set(record, r->record.data(), r->record.size());
        filename_scope file;
        filename_set(file, record);
        r->taken = true;
        if (write_record(grid, r->photo, node_key, file)) {
          ++adopted;
          log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo record now says the photo is on disk: %s", f.path.c_str());
        } else {
          log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object: %s", f.path.c_str());
        }
        continue;
      }
      if (!f.known && !looks_ours(a, f, expression)) continue;
      if (f.known)
        log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
                   "photo file is not the size its camera gave, recorded as it is (%llu bytes): %s",
                   static_cast<unsigned long long>(f.size), f.path.c_str());
      photo_t p;
      photo_init(p);
      string_setuuid(p.key);
      string_scope name;
      string_set(name, f.path.c_str() + f.root.size() + 1);
      string_set(p.computed_name, name);
      filename_scope whole;
      string_scope path;
      string_set(path, f.path.data(), f.path.size());
      filename_set(whole, path);
      string_set(p.original_name, filename_name(whole));
      datetime_t when;
      datetime_init(when);
      datetime_set(when, f.timestamp, TIMEUNIT_Seconds);
      datetime_to_str(when, p.date_captured);
      datetime_term(when);
      p.format = imageformat_from_ext(lower_ext(f.path).c_str());
      const auto kind = a.extensions.find(lower_ext(f.path));
      p.is_image = p.format != IMAGEFORMAT_Unknown || (kind != a.extensions.end() && kind->second);
      set_found(p, f);
      filename_scope record;
      filename_setf(record, grid.photo_dir, "%s.json", string_cstr(p.key));
      if (write_record(grid, p, get_empty_str(), record)) {
        ++adopted;
        log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo record made for a photo file that had none: %s",
                   f.path.c_str());
      } else {
        log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object: %s", f.path.c_str());
      }
      photo_term(p);
    }
    for (camerarecord_t& r : a.camera) photo_term(r.photo);
    grid_flush_records(grid);
  }
  for (size_t k = 0; k < num_roots; ++k) string_term(roots[k]);
  if (adopted > 0)
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photos without a record at start, now recorded: %u",
               unsigned(adopted));
  return adopted;
}

}  // namespace tl
