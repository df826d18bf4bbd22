// Grid photo records.
#include "tl/grid/gridphoto.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofolder.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/pathsafe.h"
#include "tl/core/platform.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

void gridphoto_init(gridphoto_t& p) {
  photo_init(p.photo);
  p.index = 0;
  string_init(p.created);
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  datetime_to_str(now, p.created);
  datetime_term(now);
  string_init(p.local_hash);
  p.is_saved = false;
  p.has_record = false;
  p.record_elsewhere = false;
  p.pooled_texts = 0;
  p.update_count = 0;
  p.camera = nullptr;
  p.node = nullptr;
  p.barcode_record = nullptr;
  p.transfer_status = GRIDTRANSFERSTATUS_None;
  p.transfer_offset = 0;
  p.transfer_seq = 0;
  p.transfer_serial = 0;
  p.transfer_jobs = 0;
  p.transfer_chunk = 0;
  p.transfer_asked = 0;
  p.removing = false;
  buffer_init(p.transfer_data);
  buffer_setflags(p.transfer_data, BUFFERFLAG_FreeOnClear);
  timer_init(p.transfer_timer);
  timer_init(p.transfer_deadline);
  p.transfer_to_file = false;
  p.transfer_asking = false;
  p.transfer_held = false;
  p.transfer_storing = false;
  p.transfer_partial = false;
  p.transfer_drop = false;
  p.transfer_fd = -1;
  string_init(p.transfer_temp);
  timer_init(p.transfer_retry);
  p.transfer_tries = 0;
  p.transfer_refusals = 0;
  p.transfer_given_up = false;
  p.transfer_cancelled = false;
}

void gridphoto_term(gridphoto_t& p) {
  photo_term(p.photo);
  string_term(p.created);
  string_term(p.local_hash);
  buffer_term(p.transfer_data);
  timer_term(p.transfer_timer);
  timer_term(p.transfer_deadline);
  timer_term(p.transfer_retry);
  // A streamed transfer the grid ended with: its temporary goes, nothing else.
  if (p.transfer_fd >= 0) ::close(p.transfer_fd);
  if (p.transfer_partial) ::unlink(string_cstr(p.transfer_temp));
  string_term(p.transfer_temp);
}

bool gridphoto_is_local(const gridphoto_t* photo) { return photo && photo->node && photo->node->is_local; }

// ---- [SECTION] Updates from messages ------------------------------------------------------------

namespace {

void refuse(const gridphoto_t& photo, const gridnode_t& sender, const char* why) {
  log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID photo %s from %s refused: %s", TL_LOG_TEXT(photo.photo.key),
             TL_LOG_TEXT(sender.key), why);
}

// A name that ends a path the record holds is a view into it.
void share_tail(string_t& part, const string_t& path) {
  const size_t n = string_length(path), m = string_length(part);
  if (m != 0 && m <= n && (part.buffer.mem != path.buffer.mem || m == n) &&
      std::memcmp(string_cstr(path) + (n - m), string_cstr(part), m) == 0) {
    if (m == n)
      string_share(part, path);
    else
      string_settail(part, path, n - m);
  }
}

// What the photo has in common with the camera's photo before it.
void share_with_before(gridphoto_t& photo) {
  photo_t& p = photo.photo;
  const gridcamera_t* camera = photo.camera;
  if (!camera) return;
  string_share(p.owner, camera->camera.key);
  const uint64_t n = array_size(camera->photos);
  const gridphoto_t* before = nullptr;
  for (uint64_t i = n; i-- > 0 && i + 2 >= n;) {
    const gridphoto_t* other = array_get(camera->photos, i);
    if (other != &photo) {
      before = other;
      break;
    }
  }
  if (!before) return;
  const photo_t& b = before->photo;
  string_share(p.origin, b.origin);
  string_share(p.session_name, b.session_name);
  string_share(p.date_captured, b.date_captured);
  string_share(p.aperture, b.aperture);
  string_share(p.shutter_speed, b.shutter_speed);
  string_share(p.iso, b.iso);
  string_share(p.focal_length, b.focal_length);
  string_share(p.extension, b.extension);
  string_share(p.file.dir.str, b.file.dir.str);
}

// Bits of gridphoto_t::pooled_texts past those of share_repeated's list.
constexpr uint32_t POOLED_ORIGINAL_PATH = 1u << 30;
constexpr uint32_t POOLED_FILE = 1u << 31;

// A text still in a block of its own goes into the grid's pool, once for
// each of the photo's texts: one a peer keeps changing never grows the pool.
void pool_text(grid_t& grid, gridphoto_t& photo, uint32_t bit, string_t& text) {
  if (!(photo.pooled_texts & bit) && stringpool_take(grid.texts, text)) photo.pooled_texts |= bit;
}

// The file's path goes into the pool with the parts that end it (views of
// it), once; the old block goes with its last view.
void pool_file(grid_t& grid, gridphoto_t& photo) {
  filename_t& f = photo.photo.file;
  const size_t n = string_length(f.str);
  if ((photo.pooled_texts & POOLED_FILE) || n == 0 || n > STRINGPOOL_MAX_LENGTH) return;
  stringpool_set(grid.texts, f.str, string_cstr(f.str), n);
  share_tail(f.name, f.str);
  share_tail(f.ext, f.str);
  photo.pooled_texts |= POOLED_FILE;
}

// Texts held once: the names that repeat the photo's own paths, the camera's
// key, and what the photo has in common with the camera's photo before it;
// the rest of its short texts are packed.
void share_repeated(grid_t& grid, gridphoto_t& photo) {
  photo_t& p = photo.photo;
  // Before the names that end them take views of them.
  pool_file(grid, photo);
  pool_text(grid, photo, POOLED_ORIGINAL_PATH, p.original_path);
  share_tail(p.name, filename_str(p.file));
  share_tail(p.computed_name, p.name);
  share_tail(p.original_name, p.original_path);
  share_with_before(photo);
  string_t* const texts[] = {&p.owner,        &p.name,          &p.original_name, &p.computed_name,
                             &p.session_name, &p.date_captured, &p.origin,        &p.hash,
                             &p.barcode,      &p.extension,     &p.aperture,      &p.shutter_speed,
                             &p.iso,          &p.focal_length,  &p.persistent_id, &p.file.stem};
  static_assert(sizeof(texts) / sizeof(texts[0]) < 30, "a bit each below the path's");
  for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) pool_text(grid, photo, 1u << i, *texts[i]);
}

}  // namespace

const char* gridphoto_refusal(grid_t& grid, const gridphoto_t* photo, const gridnode_t& sender, const msgdata_t* data) {
  if (!data) return nullptr;
  const bool peer = sender.is_network;
  string_t text;
  string_init(text);
  const gridcamera_t* camera = nullptr;
  if (msgdata_getref(data, nullptr, CAMERAFIELD_CameraKey, text)) camera = grid_find_camera(grid, text, false);
  const bool has_key = msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, text);
  const gridcamera_t* current = photo ? photo->camera : nullptr;
  const char* why = nullptr;
  if (camera && current && current != camera)
    why = "it names a second camera";
  else if (peer && has_key && !string_eq(text, sender.key))
    why = "it names another node";
  else if (peer && photo && photo->node && photo->node != &sender)
    why = "the photo belongs to another node";
  else if (peer && camera && camera->node && camera->node != &sender)
    why = "its camera belongs to another node";
  else if (peer && !camera && current && current->node && current->node != &sender)
    why = "its camera belongs to another node";
  string_term(text);
  return why;
}

void gridphoto_scan_msg(grid_t& grid, gridphoto_t* photo, gridnode_t& sender, const msgdata_t* data) {
  if (!photo || !data) return;
  const bool peer = sender.is_network;
  // A peer speaks for its own photos only, and a photo has one camera.
  if (const char* why = gridphoto_refusal(grid, photo, sender, data)) {
    refuse(*photo, sender, why);
    return;
  }
  string_t text;
  string_init(text);
  gridcamera_t* camera = nullptr;
  if (msgdata_getref(data, nullptr, CAMERAFIELD_CameraKey, text)) camera = grid_find_camera(grid, text, false);
  gridnode_t* owner = nullptr;
  const bool has_key = msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, text);
  if (has_key) owner = grid_find_node(grid, text, false);
  string_term(text);

  const bool camera_changed = gridcamera_link_photo(grid, camera, photo);
  bool owner_changed = false;
  if (has_key) {
    if (owner) owner_changed = gridnode_link_photo(*owner, photo);
  } else if (&sender == grid.local_node) {
    owner_changed = gridnode_link_photo(sender, photo);
  } else if (photo->camera && photo->camera->node) {
    owner_changed = gridnode_link_photo(*photo->camera->node, photo);
  }
  const bool ours = photo->node && photo->node == grid.local_node;
  const bool deleted = photo->photo.location == PHOTOLOCATION_Deleted;
  bool changed = photo_scan(photo->photo, data, ours && !peer);
  // Its tie to its file: from this computer's camera thread or its record.
  if (ours && !peer) photo_scan_tie(photo->photo, data);
  // A Delete here is final: an update sent before the camera heard of it, or
  // of a photo the camera still keeps, does not bring it (or its record) back.
  if (deleted) photo->photo.location = PHOTOLOCATION_Deleted;
  if (changed) {
    share_repeated(grid, *photo);
    if (photo->photo.location == PHOTOLOCATION_LocalDisk) {
      if (ours && !photo->is_saved) {
        photo->is_saved = true;
        gridtask_photo_saved(grid, photo);
      }
    }
  }
  // Also when nothing changed: a photo a transfer did not bring (or a restart
  // of either computer left behind) is pulled when its owner names it again.
  if (photo->photo.location == PHOTOLOCATION_LocalDisk && !ours && !photo->transfer_given_up &&
      !photo->transfer_cancelled) {
    const gridtransfermode_t mode = grid.options.transfer_mode;
    if (mode == GRIDTRANSFERMODE_All || (mode == GRIDTRANSFERMODE_JPEG && photo->photo.format == IMAGEFORMAT_JPEG))
      gridtransfer_add_pending(grid, photo);
  }
  if (camera_changed)
    for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
      gridclient_t* c = array_get(grid.clients, i);
      if (c->photo_taken) c->photo_taken(c->user, photo);
    }
  if (camera_changed || owner_changed || changed) gridtask_photo_updated(grid, photo, true);
  if (camera_changed && &sender != grid.local_node && photo->camera->node &&
      photo->camera->camera.status == CAMERASTATUS_Ready && photo->photo.location == PHOTOLOCATION_Camera && ours)
    gridtask_relink(grid, photo);
}

bool gridphoto_path_is_ours(const grid_t& grid, const string_t& path) {
  if (string_is_empty(path)) return false;
  const cameraoptions_t& o = grid.options.camera;
  if (string_not_empty(o.download_path) && pathsafe_is_inside(o.download_path, path)) return true;
  if (string_not_empty(o.fallback_path) && pathsafe_is_inside(o.fallback_path, path)) return true;
  if (dirname_is_valid(grid.photo_dir) && pathsafe_is_inside(dirname_str(grid.photo_dir), path)) return true;
  for (size_t i = 0; i < stringarray_size(grid.download_dirs); ++i)
    if (pathsafe_is_inside(stringarray_get(grid.download_dirs, i), path)) return true;
  return false;
}

bool gridphoto_folder_is_protected(const string_t& dir) {
  std::string d = string_cstr(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.empty() || d == "/") return true;
  std::string home = platform_home_dir();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (!home.empty() && d == home) return true;
  const string_t& data = dirname_str(get_datadir());
  std::string data_dir = string_cstr(data);
  while (data_dir.size() > 1 && data_dir.back() == '/') data_dir.pop_back();
  if (data_dir == d) return true;
  string_t normal;
  string_init(normal);
  string_set(normal, d.c_str());
  const bool holds = pathsafe_is_inside(normal, data);
  string_term(normal);
  return holds;
}

namespace {

// The folder the photo was saved under (its file's path without its name),
// else the folder its file lies in.
std::string photo_folder_of(const photo_t& p) {
  const std::string file(string_cstr(filename_str(p.file)), string_length(filename_str(p.file)));
  const std::string name(string_cstr(p.name), string_length(p.name));
  if (!name.empty() && file.size() > name.size() + 1 &&
      file.compare(file.size() - name.size(), name.size(), name) == 0 && file[file.size() - name.size() - 1] == '/')
    return file.substr(0, file.size() - name.size() - 1);
  const size_t slash = file.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : file.substr(0, slash);
}

}  // namespace

bool gridphoto_folder_is_absent(const grid_t& grid, const gridphoto_t& photo, std::string* out_folder) {
  if (out_folder) out_folder->clear();
  const string_t& file = filename_str(photo.photo.file);
  if (!filename_is_valid(photo.photo.file) || !(photo.is_saved || gridphoto_is_local(&photo)) ||
      !gridphoto_path_is_ours(grid, file))
    return false;
  // Kept unless its file is there or proven gone (photofolder.h).
  if (photofolder_file_seen(file, photo.photo.file_device) != PHOTOFILESEEN_Unseen) return false;
  if (out_folder) *out_folder = photo_folder_of(photo.photo);
  return true;
}

// ---- [SECTION] Shooting order -------------------------------------------------------------------

int64_t gridphoto_taken_instant(const string_t& date_captured) {
  const char* p = string_cstr(date_captured);
  const size_t n = string_length(date_captured);
  // Date and time, then up to three digits of a fraction; a blank field
  // ("    :  :  ") leaves too few digits and names no date.
  int64_t value = 0;
  int digits = 0;
  for (size_t i = 0; i < n && digits < 17; ++i)
    if (p[i] >= '0' && p[i] <= '9') {
      value = value * 10 + (p[i] - '0');
      ++digits;
    }
  if (digits < 14) return 0;
  for (; digits < 17; ++digits) value *= 10;
  return value;
}

int gridphoto_compare_taken(int64_t a_taken, uint32_t a_sequence, int64_t b_taken, uint32_t b_sequence) {
  if (a_taken != 0 && b_taken != 0 && a_taken != b_taken) return a_taken < b_taken ? -1 : 1;
  if (a_sequence != b_sequence) return a_sequence < b_sequence ? -1 : 1;
  return 0;
}

}  // namespace tl
