// The PTP device's operations on camera objects: new objects, the download
// queue and its execution on the download worker, deletion, clean-up and
// relinking.
//
// [SECTION] Shared helpers
// [SECTION] New objects
// [SECTION] Download queue
// [SECTION] Running a download
// [SECTION] Deleting and cleaning
// [SECTION] Relinking
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "mtp/mtpdevice_internal.h"
#include "tl/camera/photofile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

namespace {

using objectinfo_scope = scoped<mtpobjectinfo_t, mtpobjectinfo_init, mtpobjectinfo_term>;

constexpr uint64_t NONE = ~uint64_t(0);

void acknowledge(mtpdevice_t& d, uint32_t handle, bool ok) {
  if (d.hooks.acknowledge_download) d.hooks.acknowledge_download(d, handle, true, ok);
}

// An in-memory object given up: acknowledged unless the camera is gone.
void give_up_in_memory(mtpdevice_t& d, mtpobject_t& o) {
  if (d.camera.status != CAMERASTATUS_Lost) acknowledge(d, o.info.handle, false);
  o.exists = false;
  o.is_acknowledged = true;
}

bool is_queued(const mtpdevice_t& d, const mtpobject_t& o) {
  for (const mtpdevicedownload_t& entry : d.pending_downloads)
    if (entry.object == &o) return true;
  return false;
}

bool is_delete_pending(const mtpdevice_t& d, const mtpobject_t& o) {
  for (const mtpobject_t* pending : d.pending_deletes)
    if (pending == &o) return true;
  return false;
}

}  // namespace

// ---- [SECTION] Retired photos -------------------------------------------------------------------

// What stays of a photo saved and off the camera: one block, its texts packed
// behind the numbers, and the key, whose block the transport's table shares.
struct mtpretired_t {
  string_t key;
  uint64_t capture_index;
  uint64_t file_size;
  uint64_t file_device;  // the tie to its file (photo_t)
  uint64_t file_inode;
  int64_t file_modified_ns;
  uint64_t file_digest;
  uint32_t batch_num;
  uint32_t sequence_num;
  uint32_t session_num;
  uint32_t storage_id;
  uint32_t width;
  uint32_t height;
  photolocation_t location;
  imageformat_t format;
  orientation_t orientation;
  bool in_memory;
  bool is_image;
  bool is_hidden;
  uint32_t computed_tail;  // the computed name is the file's path's last n bytes (0: stored)
  uint32_t lengths[4];     // file, computed name, session, origin
  char text[1];            // each NUL-ended, in that order
};

namespace {

constexpr uint32_t MTPRETIRED_TAG = make_tag("mtr");
enum { TEXT_File, TEXT_Computed, TEXT_Session, TEXT_Origin, TEXT_Count };

bool ends_with(const string_t& path, const string_t& tail) {
  const size_t n = string_length(path), m = string_length(tail);
  return m != 0 && m < n && std::memcmp(string_cstr(path) + (n - m), string_cstr(tail), m) == 0;
}

mtpretired_t* retired_new(const mtpobject_t& o) {
  const photo_t& p = o.photo;
  // The computed name usually ends the file's path: it is not stored twice.
  const bool tail = ends_with(filename_str(p.file), p.computed_name);
  const string_t* texts[TEXT_Count] = {&filename_str(p.file), tail ? &get_empty_str() : &p.computed_name,
                                       &p.session_name, &p.origin};
  size_t bytes = offsetof(mtpretired_t, text);
  for (const string_t* t : texts) bytes += string_length(*t) + 1;
  auto* r = static_cast<mtpretired_t*>(memory_alloc(bytes, alignof(mtpretired_t), MTPRETIRED_TAG, 0));
  if (!r) return nullptr;
  char* at = r->text;
  for (int i = 0; i < TEXT_Count; ++i) {
    const size_t n = string_length(*texts[i]);
    if (n) std::memcpy(at, string_cstr(*texts[i]), n);
    at[n] = 0;
    r->lengths[i] = uint32_t(n);
    at += n + 1;
  }
  string_init(r->key);
  string_set(r->key, p.key);
  r->computed_tail = tail ? uint32_t(string_length(p.computed_name)) : 0;
  r->capture_index = o.capture_index;
  r->file_size = p.file_size;
  r->file_device = p.file_device;
  r->file_inode = p.file_inode;
  r->file_modified_ns = p.file_modified_ns;
  r->file_digest = p.file_digest;
  r->batch_num = p.batch_num;
  r->sequence_num = p.sequence_num;
  r->session_num = p.session_num;
  r->storage_id = p.storage_id;
  r->width = p.width;
  r->height = p.height;
  r->location = p.location;
  r->format = p.format;
  r->orientation = p.orientation;
  r->in_memory = o.in_memory;
  r->is_image = p.is_image;
  r->is_hidden = p.is_hidden;
  return r;
}

const char* retired_text(const mtpretired_t& r, int which, size_t& length) {
  const char* at = r.text;
  for (int i = 0; i < which; ++i) at += r.lengths[i] + 1;
  length = r.lengths[which];
  return at;
}

void set_text(string_t& s, const mtpretired_t& r, int which) {
  size_t n = 0;
  const char* text = retired_text(r, which, n);
  if (n)
    string_set(s, text, n);
  else
    string_clear(s);
}

// The object as it was retired: saved, off the camera and settled.
mtpobject_t* revive(const mtpdevice_t& d, const mtpretired_t& r, uint64_t index) {
  mtpobject_t* o = mtpobject_new();
  if (!o) return nullptr;
  photo_t& p = o->photo;
  string_set(p.key, r.key);
  string_set(p.owner, d.camera.key);
  set_text(p.session_name, r, TEXT_Session);
  set_text(p.origin, r, TEXT_Origin);
  size_t n = 0;
  const char* path = retired_text(r, TEXT_File, n);
  if (n) filename_set(p.file, path);
  const size_t length = string_length(filename_str(p.file));
  if (r.computed_tail != 0 && r.computed_tail < length)
    string_settail(p.computed_name, filename_str(p.file), length - r.computed_tail);
  else
    set_text(p.computed_name, r, TEXT_Computed);
  p.location = r.location;
  p.format = r.format;
  p.orientation = r.orientation;
  p.storage_id = r.storage_id;
  p.width = r.width;
  p.height = r.height;
  p.file_size = r.file_size;
  p.file_device = r.file_device;
  p.file_inode = r.file_inode;
  p.file_modified_ns = r.file_modified_ns;
  p.file_digest = r.file_digest;
  p.is_image = r.is_image;
  p.is_hidden = r.is_hidden;
  p.batch_num = r.batch_num;
  p.sequence_num = r.sequence_num;
  p.session_num = r.session_num;
  o->exists = false;
  o->in_memory = r.in_memory;
  o->is_saved = true;
  o->is_acknowledged = r.in_memory;
  o->owner_index = index;
  o->capture_index = r.capture_index;
  return o;
}

void retired_delete(mtpretired_t* r) {
  if (!r) return;
  string_term(r->key);
  memory_decref(r);
}

mtpretired_t* retired_at(const mtpdevice_t& d, uint64_t i) {
  return i < array_size(d.retired) ? array_get(d.retired, i) : nullptr;
}

// A capture's photos are counted without rebuilding them.
uint64_t capture_index_at(const mtpdevice_t& d, uint64_t i) {
  if (const mtpobject_t* o = mtpdevice_whole_object(d, i)) return o->capture_index;
  if (const mtpretired_t* r = retired_at(d, i)) return r->capture_index;
  return NONE;
}

}  // namespace

mtpobject_t* mtpdevice_object(mtpdevice_t& d, uint64_t i) {
  if (i >= array_size(d.objects)) return nullptr;
  mtpobject_t* o = array_get(d.objects, i);
  if (o) return o;
  mtpretired_t* r = retired_at(d, i);
  if (!r || !(o = revive(d, *r, i))) return nullptr;
  array_get(d.objects, i) = o;
  array_get(d.retired, i) = nullptr;
  retired_delete(r);
  // Retired again once what asked for it is done, unless it changes meanwhile.
  array_append(d.retire_queue, i);
  return o;
}

const string_t& mtpdevice_object_key(const mtpdevice_t& d, uint64_t i) {
  if (const mtpobject_t* o = mtpdevice_whole_object(d, i)) return o->photo.key;
  if (const mtpretired_t* r = retired_at(d, i)) return r->key;
  return get_empty_str();
}

// ---- [SECTION] Shared helpers -------------------------------------------------------------------

uint32_t mtpdevice_photos_per_capture(const mtpdevice_t& d) {
  // A camera that reports 0 still delivers its photos one capture at a time.
  return d.camera.photos_per_capture ? d.camera.photos_per_capture : 1;
}

bool mtpdevice_owns(const mtpdevice_t& d, const mtpobject_t& o) {
  return o.owner_index < array_size(d.objects) && array_get(d.objects, o.owner_index) == &o;
}

mtpobject_t* mtpdevice_capture_first(mtpdevice_t& d, const mtpobject_t& o) {
  if (!mtpdevice_owns(d, o) || o.capture_index > o.owner_index) return nullptr;
  for (uint64_t k = 1; k <= o.capture_index; ++k)
    if (capture_index_at(d, o.owner_index - k) != o.capture_index - k) return nullptr;
  return mtpdevice_object(d, o.owner_index - o.capture_index);
}

bool mtpdevice_is_settled(const mtpdevice_t& d, const mtpobject_t& o) {
  return !is_queued(d, o) && !is_delete_pending(d, o) && (!o.in_memory || o.is_acknowledged);
}

// ---- [SECTION] New objects ----------------------------------------------------------------------

namespace {

// The 64-bit ObjectSize where the camera lists it for the format, and also
// when ObjectInfo gives no size (0, or 0xFFFFFFFF for 4 GiB or more). Asked
// unlisted, a camera may well refuse: that is no error of the camera's.
void query_objectsize(mtpdevice_t& d, mtpbuffer_t& buf, mtpobjectinfo_t& info) {
  const bool listed = mtpdeviceinfo_is_supported(d.deviceinfo, mtpformat_t(info.format), MTPPROPERTY_ObjectSize);
  const bool announced = mtpobjectinfo_is_size_known(info);
  if (announced && !listed) return;
  if (!mtpdeviceinfo_is_supported(d.deviceinfo, MTPCOMMAND_GetObjectPropValue)) return;
  const uint32_t params[2] = {info.handle, MTPPROPERTY_ObjectSize};
  if (listed) {
    if (!mtpdevice_read(d, buf, MTPCOMMAND_GetObjectPropValue, params, 2)) return;
  } else {
    const mtpresponse_t r = d.read ? d.read(d.protocol, MTPCOMMAND_GetObjectPropValue, params, 2, buf, d.userdata)
                                   : MTPRESPONSE_Operation_Not_Supported;
    if (r != MTPRESPONSE_OK) {
      TL_LOG_INFO(Camera, "%s] camera gives no ObjectSize: %s - %s", TL_MTP_SERIAL(d),
                  string_cstr(mtpresponse_to_str(d.protocol, r)), TL_LOG_TEXT(info.filename));
      return;
    }
  }
  const uint64_t compressed = info.num_bytes;
  uint64_t at = 0;
  if (!mtpobjectinfo_parse_objectsize(info, buf, at)) return;
  if (announced && compressed != info.num_bytes)
    TL_LOG_WARNING(Camera, "%s] PTP object size %llu differs from its ObjectInfo (%llu): %s", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(info.num_bytes), static_cast<unsigned long long>(compressed),
                   TL_LOG_TEXT(info.filename));
}

// GetObjectInfo, the 64-bit size and the persistent id when the camera keeps
// them for the format.
bool query_objectinfo(mtpdevice_t& d, uint32_t handle, bool in_memory, mtpobjectinfo_t& info) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetObjectInfo, &handle, 1)) return false;
  uint64_t pos = 0;
  if (!mtpobjectinfo_parse(info, d.protocol, handle, buf, pos)) return false;
  if (!in_memory) query_objectsize(d, buf, info);
  if (!in_memory && mtpdeviceinfo_is_supported(d.deviceinfo, mtpformat_t(info.format),
                                               MTPPROPERTY_PersistentUniqueObjectIdentifier)) {
    const uint32_t params[2] = {handle, MTPPROPERTY_PersistentUniqueObjectIdentifier};
    if (mtpdevice_read(d, buf, MTPCOMMAND_GetObjectPropValue, params, 2)) {
      uint64_t at = 0;
      mtpobjectinfo_parse_puoid(info, buf, at);
    }
  }
  return true;
}

// The same file seen again: some cameras announce an object twice.
bool is_duplicate(const mtpdevice_t& d, const mtpobjectinfo_t& info) {
  const uint64_t window = 2 * uint64_t(mtpdevice_photos_per_capture(d)) - 1;
  const uint64_t n = array_size(d.objects);
  for (uint64_t i = n > window ? n - window : 0; i < n; ++i) {
    const mtpobject_t* o = array_get(d.objects, i);
    if (!o) continue;  // retired: long off the camera
    const mtpobjectinfo_t& other = o->info;
    if (other.format == info.format && other.num_bytes == info.num_bytes && string_eq(other.filename, info.filename) &&
        datetime_eq(other.date_created, info.date_created))
      return true;
  }
  return false;
}

// A reshoot's next photo replaces the old capture's next one: the object
// after it in `objects`, when that one belongs to the same old capture and
// is free to be reused. Otherwise the rest of the capture is new photos.
mtpobject_t* next_to_replace(mtpdevice_t& d, const mtpobject_t& o, uint64_t replaced_capture_index) {
  const uint64_t next = o.owner_index + 1;
  if (capture_index_at(d, next) != replaced_capture_index + 1) return nullptr;
  mtpobject_t* n = mtpdevice_object(d, next);
  if (!n || !mtpdevice_is_settled(d, *n)) return nullptr;
  return n;
}

mtpobject_t* create_object(mtpdevice_t& d, const mtpobjectinfo_t& info, bool in_memory, bool relink) {
  if (log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera)) {
    scratch_t text;
    string_setf(text, "PTP object info (%s):", in_memory ? "memory" : "card");
    mtpobjectinfo_to_str(info, text, 2);
    TL_LOG_INFO(Camera, "%s] %s", TL_MTP_SERIAL(d), string_cstr(text.str));
  }
  mtpobject_t* o = relink ? nullptr : d.reshoot_object;
  if (o && !TL_ASSERT_MSG(mtpdevice_owns(d, *o), "the reshoot object belongs to the camera")) o = nullptr;
  const bool reshoot = o != nullptr;
  const uint64_t replaced_capture_index = reshoot ? o->capture_index : 0;
  if (!o) {
    o = mtpobject_new();
    if (!o) return nullptr;
    o->owner_index = array_size(d.objects);
    if (!array_append(d.objects, o)) {
      mtpobject_delete(o);
      return nullptr;
    }
  }
  array_append(d.updated_objects, o);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  mtpobject_set(*o, d, info, in_memory, reshoot, relink);
  if (relink) return o;
  if (o->photo.is_image && ++d.photos_since_last_capture >= mtpdevice_photos_per_capture(d)) {
    d.photos_since_last_capture = 0;
    if (!reshoot) d.camera.batch_num += 1;
  }
  if (reshoot)
    d.reshoot_object = d.photos_since_last_capture != 0 ? next_to_replace(d, *o, replaced_capture_index) : nullptr;
  return o;
}

bool queue_download(mtpdevice_t& d, mtpobject_t& o, uint32_t task_id, bool delete_after) {
  if (!TL_ASSERT(mtpdevice_owns(d, o))) return false;
  if (!d.is_connected || !o.exists) return false;
  const mtpdevicedownload_t entry{task_id, &o, delete_after};
  uint64_t at = array_size(d.pending_downloads);
  // The camera's buffer empties first.
  if (o.in_memory) {
    for (uint64_t i = 0; i < array_size(d.pending_downloads); ++i) {
      if (!array_get(d.pending_downloads, i).object->in_memory) {
        at = i;
        break;
      }
    }
  }
  // The queue is kept in arrival order, not by any key.
  if (!array_insert(d.pending_downloads, entry, at, [](const mtpdevicedownload_t& e) { return e.task_id; }))
    return false;
  mtpdevice_set_status(d, CAMERASTATUS_Busy);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PendingDownload);
  return true;
}

}  // namespace

bool mtpdevice_add_object(mtpdevice_t& d, uint32_t handle, bool in_memory) {
  objectinfo_scope info;
  if (!query_objectinfo(d, handle, in_memory, info)) {
    if (in_memory) acknowledge(d, handle, false);
    return false;
  }
  if (d.identify_pending)
    mtpdevice_discard_object(d, handle, in_memory);
  else
    mtpdevice_add_object(d, info.get(), in_memory);
  return true;
}

void mtpdevice_add_object(mtpdevice_t& d, const mtpobjectinfo_t& info, bool in_memory) {
  if (d.identify_pending) {
    mtpdevice_discard_object(d, info.handle, in_memory);
    return;
  }
  if (info.format == MTPFORMAT_Association) {
    TL_LOG_INFO(Camera, "%s] ignoring PTP object (folder): %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(info.filename));
    return;
  }
  if (!in_memory && is_duplicate(d, info)) {
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] ignoring duplcate PTP pbject: %s", TL_MTP_SERIAL(d),
               TL_LOG_TEXT(info.filename));
    return;
  }
  mtpobject_t* o = create_object(d, info, in_memory, false);
  bool queued = false;
  if (o) {
    if (in_memory) {
      queued = queue_download(d, *o, 0, false);
    } else {
      switch (d.storage_mode) {
        case CAMERASTORAGE_Card: queued = true; break;
        case CAMERASTORAGE_Disk: queued = queue_download(d, *o, 0, true); break;
        default: queued = queue_download(d, *o, 0, false); break;
      }
    }
  }
  if (in_memory && !queued) {
    acknowledge(d, info.handle, false);
    if (o) {
      o->exists = false;
      o->is_acknowledged = true;
    }
  }
}

void mtpdevice_discard_object(mtpdevice_t& d, uint32_t handle, bool in_memory) {
  if (in_memory)
    acknowledge(d, handle, false);
  else if (d.hooks.delete_handle)
    d.hooks.delete_handle(d, handle);
}

// ---- [SECTION] Download queue -------------------------------------------------------------------

bool mtpdevice_download(mtpdevice_t& d, mtpobject_t& o, uint32_t task_id) {
  return queue_download(d, o, task_id, false);
}

bool mtpdevice_has_pending_downloads(const mtpdevice_t& d) {
  if (array_is_empty(d.pending_downloads)) return false;
  if (mtpdevice_is_ready(d)) return true;
  for (const mtpdevicedownload_t& entry : d.pending_downloads)
    if (entry.task_id != 0) return false;
  return true;
}

void mtpdevice_cancel_downloads(mtpdevice_t& d) {
  // Entries are read by index: a failed task record may be appended meanwhile.
  for (uint64_t i = 0; i < array_size(d.pending_downloads); ++i) {
    const mtpdevicedownload_t entry = array_get(d.pending_downloads, i);
    if (entry.task_id != 0 && mtpdevice_start_task(d, entry.task_id, get_empty_str())) mtpdevice_finish_task(d, false);
    mtpobject_t& o = *entry.object;
    if (o.in_memory && !o.is_acknowledged) give_up_in_memory(d, o);
    array_append(d.updated_objects, &o);
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  }
  array_clear(d.pending_downloads);
  if (d.camera.status == CAMERASTATUS_Busy && !d.task_pending) mtpdevice_set_status(d, CAMERASTATUS_Ready);
}

// ---- [SECTION] Running a download ---------------------------------------------------------------

namespace {

// The whole object into the scratch buffer. Other than the size the camera
// stated, fewer bytes are a photo cut short and more are not its bytes alone:
// neither is saved as complete nor, later, taken off the card.
bool transfer_to_memory(mtpdevice_t& d, mtpobject_t& o, mtpbuffer_t& buf) {
  if (!d.hooks.download || !d.hooks.download(d, o, buf)) return false;
  const uint64_t received = mtpbuffer_num_bytes(buf);
  if (!mtpobjectinfo_is_size_known(o.info) || received == o.info.num_bytes) return true;
  TL_LOG_ERROR(Camera, "%s] PTP download %s: %llu (expected %llu) - %s", TL_MTP_SERIAL(d),
               received < o.info.num_bytes ? "incomplete" : "too long", static_cast<unsigned long long>(received),
               static_cast<unsigned long long>(o.info.num_bytes), TL_LOG_TEXT(o.photo.computed_name));
  return false;
}

// The saved file is the camera's whole file only when its size is one the
// camera stated; anything else stays on the card.
bool is_whole_copy(const mtpobject_t& o) {
  return o.is_saved && mtpobjectinfo_is_size_known(o.info) && o.photo.file_size == o.info.num_bytes;
}

// Disk mode: the card copy of a downloaded photo goes once the device is
// ready (a capture's task may still wait for its CaptureComplete).
void delete_downloaded(mtpdevice_t& d, mtpobject_t& o) {
  if (!is_whole_copy(o)) {
    TL_LOG_WARNING(Camera, "%s] photo kept on camera, its size is not confirmed: %s", TL_MTP_SERIAL(d),
                   TL_LOG_TEXT(o.info.filename));
    return;
  }
  if (mtpdevice_is_ready(d)) {
    mtpdevice_delete(d, o);
    return;
  }
  if (!array_append(d.pending_deletes, &o)) {
    TL_LOG_ERROR(Camera, "%s] failed to queue photo removal from camera: %s", TL_MTP_SERIAL(d),
                 TL_LOG_TEXT(o.info.filename));
    return;
  }
  TL_LOG_INFO(Camera, "%s] photo removal from camera waits until the camera is ready: %s", TL_MTP_SERIAL(d),
              TL_LOG_TEXT(o.info.filename));
}

// A camera that is gone or failing for good is not asked again.
bool may_retry(const mtpdevice_t& d) { return d.camera.status != CAMERASTATUS_Lost && d.num_fatal_errors == 0; }

// The saved file's root: its path without the photo's name.
bool photo_root(const photo_t& p, string_t& root) {
  const string_t& path = filename_str(p.file);
  const size_t n = string_length(path), m = string_length(p.name);
  if (m == 0 || n <= m + 1 || string_cstr(path)[n - m - 1] != '/') return false;
  if (std::memcmp(string_cstr(path) + (n - m), string_cstr(p.name), m) != 0) return false;
  string_set(root, string_cstr(path), n - m - 1);
  return true;
}

// A reshoot's new file is saved: the file it replaces goes now, and the new
// one takes the name the old one had when nothing else has taken it.
void remove_replaced(mtpdevice_t& d, mtpobject_t& o) {
  if (!filename_is_valid(o.replaced_file)) return;
  filename_scope old;
  filename_set(old, o.replaced_file);
  filename_clear(o.replaced_file);
  photo_t& p = o.photo;
  if (filename_eq(old, p.file)) return;
  // Only while it is still the file the photo's last save wrote: one put at
  // its path since (a rename's, the user's own) stays, as does a folder.
  const photofileproof_t proof{o.replaced_size,        o.replaced_device, o.replaced_inode,
                               o.replaced_modified_ns, &o.replaced_hash,  o.replaced_digest};
  const photoremoval_t removal = remove_photo_file(old, proof);
  if (removal == PHOTOREMOVAL_Left || removal == PHOTOREMOVAL_Failed) {
    TL_LOG_WARNING(Camera, "%s] replaced photo not removed: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(filename_str(old)));
    return;
  }
  if (removal == PHOTOREMOVAL_Removed)
    TL_LOG_INFO(Camera, "%s] removed replaced photo: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(filename_str(old)));
  string_scope root, name;
  filename_scope file;
  if (photo_root(p, root) && rename_photo(root, p.computed_name, p.extension, true, p.file, name, file)) {
    string_set(p.name, name);
    filename_set(p.file, file);
  }
}

bool download_and_save(mtpdevice_t& d, mtpobject_t& o, bool delete_after) {
  photo_t& p = o.photo;
  // Queued twice (its automatic download and a request's): the first one
  // saved it, and took it off the camera.
  if (o.is_saved && !o.exists && filesys_exists(p.file)) {
    TL_LOG_INFO(Camera, "%s] photo already downloaded: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(filename_str(p.file)));
    return true;
  }
  // Deleted (or discarded) while it waited: nothing left to fetch.
  if (!o.exists || o.is_acknowledged) {
    TL_LOG_WARNING(Camera, "%s] photo no longer on the camera: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(p.computed_name));
    d.camera.num_downloads_failed += 1;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
    return false;
  }
  bool ok = false;
  if (o.is_saved && filesys_exists(p.file)) {
    TL_LOG_WARNING(Camera, "%s] photo already downloaded: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(filename_str(p.file)));
    ok = true;
  } else {
    o.is_saved = false;
    // A size the camera did not state may be anything: streamed, when it can be.
    const bool memory = !d.hooks.download_file || o.in_memory ||
                        (p.is_image && mtpobjectinfo_is_size_known(o.info) && p.file_size < MTPOBJECT_STREAM_BYTES);
    for (int attempt = 1;; ++attempt) {
      bool transferred = false;
      if (memory) {
        mtpcontext_scope context;
        mtpbuffer_t& buf = mtpcontext_buffer(context);
        transferred = transfer_to_memory(d, o, buf);
        if (transferred) ok = mtpobject_save(o, d, buf);
        mtpcontext_shrink_buffer(context);
      } else {
        ok = d.hooks.download_file(d, o) && o.is_saved;
        transferred = ok;
      }
      // Complete bytes that no folder took are not fetched again.
      if (ok || transferred || attempt >= MTPOBJECT_DOWNLOAD_ATTEMPTS || !may_retry(d)) break;
      TL_LOG_WARNING(Camera, "%s] download failed, trying again (%d of %d): %s", TL_MTP_SERIAL(d), attempt + 1,
                     MTPOBJECT_DOWNLOAD_ATTEMPTS, TL_LOG_TEXT(p.computed_name));
    }
  }
  // The camera hears of the download only once its bytes are safe.
  if (o.in_memory) {
    if (d.camera.status != CAMERASTATUS_Lost) acknowledge(d, o.info.handle, ok);
    o.exists = false;
    o.is_acknowledged = true;
  }
  camera_t& c = d.camera;
  if (ok) {
    c.num_downloads_complete += 1;
    remove_replaced(d, o);
    if (delete_after && o.exists) delete_downloaded(d, o);
  } else {
    c.num_downloads_failed += 1;
    TL_LOG_ERROR(Camera, "%s] failed to download: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(p.computed_name));
  }
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
  return ok;
}

}  // namespace

void mtpdevice_execute_downloads(mtpdevice_t& d) {
  TL_ASSERT_MSG(d.camera.status == CAMERASTATUS_Busy, "status is Busy while downloads are queued");
  if (array_is_empty(d.pending_downloads)) return;
  const mtpdevicedownload_t entry = array_get(d.pending_downloads, 0);
  mtpobject_t& o = *entry.object;
  if (entry.task_id == 0) {
    download_and_save(d, o, entry.delete_after);
  } else if (mtpdevice_start_task(d, entry.task_id, get_empty_str())) {
    mtpdevice_finish_task(d, download_and_save(d, o, entry.delete_after));
  } else if (o.in_memory && !o.is_acknowledged) {
    give_up_in_memory(d, o);
  }
  array_append(d.updated_objects, &o);
  array_remove(d.pending_downloads, 0);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  if (array_not_empty(d.pending_downloads))
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PendingDownload);
  else if (!d.task_pending && d.camera.status == CAMERASTATUS_Busy)
    mtpdevice_set_status(d, CAMERASTATUS_Ready);
}

// ---- [SECTION] Deleting and cleaning ------------------------------------------------------------

bool mtpdevice_delete(mtpdevice_t& d, mtpobject_t& o) {
  if (!TL_ASSERT(mtpdevice_owns(d, o))) return false;
  if (!o.exists) return true;
  if (o.in_memory) {
    give_up_in_memory(d, o);
    return true;
  }
  if (!mtpdevice_is_ready(d) || !d.hooks.delete_object || !d.hooks.delete_object(d, o)) return false;
  o.exists = false;
  if (!o.is_saved) o.photo.location = PHOTOLOCATION_Deleted;
  if (!array_append(d.updated_objects, &o)) return false;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  return true;
}

bool mtpdevice_delete_photo(mtpdevice_t& d, mtpobject_t& o) {
  if (!TL_ASSERT(mtpdevice_owns(d, o))) return false;
  if (!mtpdevice_delete(d, o)) return false;
  if (o.photo.location == PHOTOLOCATION_Deleted) return true;
  o.photo.location = PHOTOLOCATION_Deleted;
  if (!array_append(d.updated_objects, &o)) return false;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  return true;
}

void mtpdevice_run_pending_deletes(mtpdevice_t& d) {
  if (array_is_empty(d.pending_deletes) || !mtpdevice_is_ready(d)) return;
  for (mtpobject_t* o : d.pending_deletes) {
    if (!mtpdevice_owns(d, *o) || !o->exists) continue;
    // A camera failing for good is asked nothing more.
    if (d.num_fatal_errors != 0) {
      TL_LOG_WARNING(Camera, "%s] downloaded photo left on camera: %s", TL_MTP_SERIAL(d),
                     TL_LOG_TEXT(o->info.filename));
      continue;
    }
    TL_LOG_INFO(Camera, "%s] removing downloaded photo from camera: %s", TL_MTP_SERIAL(d),
                TL_LOG_TEXT(o->info.filename));
    mtpdevice_delete(d, *o);
  }
  array_clear(d.pending_deletes);
}

void mtpdevice_drop_pending_deletes(mtpdevice_t& d) {
  for (const mtpobject_t* o : d.pending_deletes)
    if (mtpdevice_owns(d, *o) && o->exists)
      TL_LOG_WARNING(Camera, "%s] downloaded photo left on camera: %s", TL_MTP_SERIAL(d),
                     TL_LOG_TEXT(o->info.filename));
  array_clear(d.pending_deletes);
}

void mtpdevice_compact_updated(mtpdevice_t& d) {
  for (mtpobject_t* o : d.updated_objects) {
    if (!mtpdevice_owns(d, *o) || !o->is_saved || o->exists || !mtpdevice_is_settled(d, *o)) continue;
    // Published whole already; a reshoot refills these from the new file and
    // nothing else reads them of a photo the camera no longer has. Kept: the
    // key, camera, computed name, session and origin a reshoot carries over,
    // and the file it replaces.
    photo_t& p = o->photo;
    for (string_t* s : {&p.original_name, &p.original_path, &p.date_captured, &p.hash, &p.barcode, &p.extension,
                        &p.aperture, &p.shutter_speed, &p.iso, &p.focal_length, &p.persistent_id, &p.name,
                        &o->info.filename, &o->info.persistent_id})
      string_clear(*s);
    // What stays is held once: the computed name as the end of the file's
    // path, the folder as the photo's before it has it.
    const string_t& path = filename_str(p.file);
    if (ends_with(path, p.computed_name))
      string_settail(p.computed_name, path, string_length(path) - string_length(p.computed_name));
    const mtpobject_t* before = o->owner_index > 0 ? mtpdevice_whole_object(d, o->owner_index - 1) : nullptr;
    if (before) string_share(p.file.dir.str, before->photo.file.dir.str);
    array_append(d.retire_queue, o->owner_index);
  }
}

namespace {

// Nothing but the device points at it, and a reshoot will not refill it.
bool may_retire(const mtpdevice_t& d, const mtpobject_t& o) {
  return o.is_saved && !o.exists && &o != d.reshoot_object && mtpdevice_is_settled(d, o) &&
         string_is_empty(o.partial_file) && !filename_is_valid(o.replaced_file);
}

}  // namespace

void mtpdevice_retire_objects(mtpdevice_t& d, void (*retired)(const string_t& key, void* context), void* context) {
  if (array_is_empty(d.retire_queue)) return;
  // The newest objects stay whole: a capture's later photos are named after
  // its first, and duplicates are looked for among them.
  const uint64_t whole = std::max<uint64_t>(MTPDEVICE_WHOLE_OBJECTS, 2 * uint64_t(mtpdevice_photos_per_capture(d)));
  const uint64_t n = array_size(d.objects);
  if (n <= whole) return;
  const uint64_t limit = n - whole;
  for (uint64_t k = 0; k < array_size(d.retire_queue);) {
    const uint64_t i = array_get(d.retire_queue, k);
    if (i >= limit) {
      ++k;
      continue;
    }
    array_remove(d.retire_queue, k);
    mtpobject_t* o = mtpdevice_whole_object(d, i);
    if (!o || !may_retire(d, *o)) continue;
    // Kept whole when no block can be had: nothing is lost but the saving.
    bool room = true;
    while (room && array_size(d.retired) <= i) room = array_append(d.retired, static_cast<mtpretired_t*>(nullptr));
    mtpretired_t* r = room ? retired_new(*o) : nullptr;
    if (!r) continue;
    if (retired) retired(o->photo.key, context);
    array_get(d.retired, i) = r;
    array_get(d.objects, i) = nullptr;
    mtpobject_delete(o);
  }
}

void mtpdevice_drop_retired(mtpdevice_t& d) {
  for (mtpretired_t* r : d.retired) retired_delete(r);
  array_clear(d.retired);
  array_clear(d.retire_queue);
  d.objects_generation += 1;
}

bool mtpdevice_clean(mtpdevice_t& d) {
  if (!mtpdevice_is_ready(d)) return false;
  TL_ASSERT_MSG(d.reshoot_object == nullptr, "no reshoot pending when the objects are dropped");
  // The queue points at the records.
  if (!TL_ASSERT_MSG(array_is_empty(d.pending_downloads), "no download queued when the objects are dropped"))
    return false;
  d.reshoot_object = nullptr;
  // The queue points at the records too.
  mtpdevice_drop_pending_deletes(d);
  for (mtpobject_t* o : d.objects) mtpobject_delete(o);
  array_clear(d.objects);
  mtpdevice_drop_retired(d);
  array_clear(d.updated_objects);
  return true;
}

// ---- [SECTION] Relinking ------------------------------------------------------------------------

namespace {

bool list_storage_handles(mtpdevice_t& d) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t params[3] = {0xFFFFFFFF, 0, 0};
  if (mtpdevice_read(d, buf, MTPCOMMAND_GetObjectHandles, params, 3)) {
    uint64_t pos = 0;
    // A count beyond the payload keeps the handles that are there.
    mtpbuffer_extract(buf, pos, d.storage_handles);
  }
  TL_LOG_INFO(Camera, "%s] existing objects on camera storage: %zu", TL_MTP_SERIAL(d),
              size_t(array_size(d.storage_handles)));
  return array_not_empty(d.storage_handles);
}

// The cached ObjectInfo of handle i, read when the cache does not hold it yet.
const mtpobjectinfo_t* cached_info(mtpdevice_t& d, uint64_t i) {
  while (array_size(d.storage_objectinfos) <= i) {
    mtpobjectinfo_t empty;
    mtpobjectinfo_init(empty);
    if (!array_append(d.storage_objectinfos, empty)) {
      mtpobjectinfo_term(empty);
      return nullptr;
    }
  }
  const uint32_t handle = array_get(d.storage_handles, i);
  mtpobjectinfo_t& entry = array_get(d.storage_objectinfos, i);
  if (handle != 0 && entry.handle != handle) {
    objectinfo_scope info;
    if (!query_objectinfo(d, handle, false, info)) return nullptr;
    mtpobjectinfo_set(entry, info.get());
  }
  if (handle == 0 || entry.handle != handle || entry.format == MTPFORMAT_Association) return nullptr;
  return &entry;
}

// The persistent id decides when some file carries it; the original path only
// otherwise, as camera file names repeat.
uint64_t find_relinked(mtpdevice_t& d, const string_t& original_path, const string_t& persistent_id) {
  uint64_t by_path = NONE;
  for (uint64_t i = 0; i < array_size(d.storage_handles); ++i) {
    const mtpobjectinfo_t* info = cached_info(d, i);
    if (!info) continue;
    if (string_not_empty(persistent_id) && string_eq(persistent_id, info->persistent_id)) return i;
    if (by_path == NONE && string_not_empty(original_path) && string_eq(original_path, info->filename)) {
      by_path = i;
      if (string_is_empty(persistent_id)) break;
    }
  }
  return by_path;
}

}  // namespace

bool mtpdevice_relink(mtpdevice_t& d, const string_t& key, const string_t& original_path, const string_t& persistent_id,
                      uint32_t storage_id, const string_t& computed_name, const string_t& session_name,
                      uint32_t session_num, uint32_t batch_num, uint32_t sequence_num) {
  (void)storage_id;
  if (!mtpdevice_is_ready(d)) return false;
  if (array_is_empty(d.storage_handles) && !list_storage_handles(d)) {
    TL_LOG_INFO(Camera, "%s] failed to relink camera object: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(original_path));
    return false;
  }
  const uint64_t i = find_relinked(d, original_path, persistent_id);
  mtpobject_t* o = i == NONE ? nullptr : create_object(d, array_get(d.storage_objectinfos, i), false, true);
  if (!o) {
    TL_LOG_INFO(Camera, "%s] failed to relink camera object: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(original_path));
    return false;
  }
  photo_t& p = o->photo;
  string_set(p.key, key);
  string_set(p.computed_name, computed_name);
  string_set(p.session_name, session_name);
  p.session_num = session_num;
  p.batch_num = batch_num;
  p.sequence_num = sequence_num;
  TL_LOG_INFO(Camera, "%s] relinked camera object: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(original_path));
  return true;
}

}  // namespace tl
