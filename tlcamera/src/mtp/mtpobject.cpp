// Camera objects: records, naming, the streamed photo file, and the device's
// operations on new objects and the download queue.
//
// [SECTION] Object records
// [SECTION] Streamed photo file
// [SECTION] New objects
// [SECTION] Download queue
#include "tl/mtp/mtpobject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mtp/mtpdevice_internal.h"
#include "tl/camera/photofile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/image/imagecodec.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

namespace {

using objectinfo_scope = scoped<mtpobjectinfo_t, mtpobjectinfo_init, mtpobjectinfo_term>;

uint32_t photos_per_capture(const mtpdevice_t& d) {
  // A camera that reports 0 still delivers its photos one capture at a time.
  return d.camera.photos_per_capture ? d.camera.photos_per_capture : 1;
}

bool belongs(const mtpdevice_t& d, const mtpobject_t& o) {
  return o.owner_index < array_size(d.objects) && array_get(d.objects, o.owner_index) == &o;
}

void acknowledge(mtpdevice_t& d, uint32_t handle, bool ok) {
  if (d.hooks.acknowledge_download) d.hooks.acknowledge_download(d, handle, true, ok);
}

// An in-memory object given up: acknowledged unless the camera is gone.
void give_up_in_memory(mtpdevice_t& d, mtpobject_t& o) {
  if (d.camera.status != CAMERASTATUS_Lost) acknowledge(d, o.info.handle, false);
  o.exists = false;
  o.is_acknowledged = true;
}

// GetObjectInfo, and the persistent id when the camera keeps one for the format.
bool query_objectinfo(mtpdevice_t& d, uint32_t handle, bool in_memory, mtpobjectinfo_t& info) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetObjectInfo, &handle, 1)) return false;
  uint64_t pos = 0;
  if (!mtpobjectinfo_parse(info, d.protocol, handle, buf, pos)) return false;
  if (!in_memory &&
      mtpdeviceinfo_is_supported(d.deviceinfo, mtpformat_t(info.format), MTPPROPERTY_PersistentUniqueObjectIdentifier)) {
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
  const uint64_t window = 2 * uint64_t(photos_per_capture(d)) - 1;
  const uint64_t n = array_size(d.objects);
  for (uint64_t i = n > window ? n - window : 0; i < n; ++i) {
    const mtpobjectinfo_t& other = array_get(d.objects, i)->info;
    if (other.format == info.format && other.num_bytes == info.num_bytes && string_eq(other.filename, info.filename) &&
        datetime_eq(other.date_created, info.date_created))
      return true;
  }
  return false;
}

mtpobject_t* create_object(mtpdevice_t& d, const mtpobjectinfo_t& info, bool in_memory, bool relink) {
  if (log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera)) {
    scratch_t text;
    string_setf(text, "PTP object info (%s):", in_memory ? "memory" : "card");
    mtpobjectinfo_to_str(info, text, 2);
    TL_LOG_INFO(Camera, "%s] %s", TL_MTP_SERIAL(d), string_cstr(text.str));
  }
  mtpobject_t* o = mtpobject_new();
  if (!o) return nullptr;
  o->owner_index = array_size(d.objects);
  if (!array_append(d.objects, o)) {
    mtpobject_delete(o);
    return nullptr;
  }
  array_append(d.updated_objects, o);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  mtpobject_set(*o, d, info, in_memory, false, relink);
  if (relink) return o;
  if (o->photo.is_image && ++d.photos_since_last_capture >= photos_per_capture(d)) {
    d.photos_since_last_capture = 0;
    d.camera.batch_num += 1;
  }
  return o;
}

bool queue_download(mtpdevice_t& d, mtpobject_t& o, uint32_t task_id, bool delete_after) {
  if (!TL_ASSERT(belongs(d, o))) return false;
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

// ---- [SECTION] Object records ------------------------------------------------------

mtpobject_t* mtpobject_new() {
  auto* o = static_cast<mtpobject_t*>(memory_alloc(sizeof(mtpobject_t), alignof(mtpobject_t), MTPOBJECT_TAG, 0));
  if (!o) return nullptr;
  photo_init(o->photo);
  o->exists = false;
  o->in_memory = false;
  o->is_saved = false;
  o->is_acknowledged = false;
  o->owner_index = 0;
  o->capture_index = 0;
  mtpobjectinfo_init(o->info);
  return o;
}

void mtpobject_delete(mtpobject_t* o) {
  if (!o) return;
  photo_term(o->photo);
  mtpobjectinfo_term(o->info);
  memory_decref(o);
}

void mtpobject_set(mtpobject_t& o, mtpdevice_t& d, const mtpobjectinfo_t& info, bool in_memory, bool reshoot,
                   bool relink) {
  o.exists = true;
  o.in_memory = in_memory;
  o.is_saved = false;
  o.is_acknowledged = false;
  o.capture_index = d.photos_since_last_capture;
  mtpobjectinfo_set(o.info, info);

  photo_t& p = o.photo;
  filename_scope original;
  filename_set(original, info.filename);
  p.location = PHOTOLOCATION_Camera;
  string_set(p.original_name, filename_name(original));
  string_set(p.original_path, info.filename);
  string_clear(p.date_captured);
  if (datetime_is_valid(info.date_created)) datetime_to_str(info.date_created, p.date_captured);
  if (string_is_empty(p.origin)) string_set(p.origin, d.task_name);
  if (string_is_empty(p.origin)) string_set(p.origin, "external");
  string_set(p.persistent_id, info.persistent_id);
  string_clear(p.hash);
  string_clear(p.barcode);
  string_set(p.extension, filename_ext(original));
  p.storage_id = in_memory ? 0 : info.storage_id;
  p.width = info.width;
  p.height = info.height;
  p.file_size = info.num_bytes;
  p.is_image = !mtpobjectinfo_is_video(info);
  p.is_scanned = false;
  p.format = mtpformat_to_imageformat(d.protocol, mtpformat_t(info.format));
  if (p.format == IMAGEFORMAT_Unknown) p.format = imageformat_from_ext(p.extension);

  if (reshoot) {
    // The replaced photo's name, with the new file's extension.
    filename_scope computed;
    filename_set(computed, p.computed_name);
    filename_replace_ext(computed, p.extension);
    string_set(p.computed_name, filename_str(computed));
  } else if (relink) {
    string_set(p.owner, d.camera.key);
    string_clear(p.computed_name);
    string_clear(p.session_name);
    p.session_num = 0;
    p.batch_num = 0;
    p.sequence_num = 0;
  } else {
    string_setuuid(p.key);
    string_set(p.owner, d.camera.key);
    string_clear(p.computed_name);
    p.batch_num = 0;
    p.sequence_num = 0;
    // A later photo of a capture is named after the capture's first one.
    const photo_t* first = nullptr;
    if (o.capture_index != 0 && o.capture_index <= o.owner_index && o.owner_index - o.capture_index < array_size(d.objects))
      first = &array_get(d.objects, o.owner_index - o.capture_index)->photo;
    cameracontext_scope context;
    cameracontext_compute_filename(context, d.camera, first, p);
  }
  string_clear(p.name);
  filename_clear(p.file);
}

// ---- [SECTION] Streamed photo file ---------------------------------------------------

namespace {

// A name of the photo's own under dir, taken by creating the file
// exclusively: a name another writer takes first moves on to the next.
bool open_unique(const string_t& dir, mtpobject_t& o, fileinfo_t& file) {
  photo_t& p = o.photo;
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!find_photo_filename(dir, p.computed_name, p.extension, true, p.name, p.file)) return false;
    filesys_mkdir(filename_dir(p.file));
    const int fd = ::open(filename_cstr(p.file), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    FILE* fp = ::fdopen(fd, "wb");
    if (!fp) {
      ::close(fd);
      filesys_delete(p.file);
      return false;
    }
    fileinfo_close(file);
    file.fp = fp;
    file.num_bytes = 0;
    file.timestamp = 0;
    file.flags = FILEFLAG_Write | FILEFLAG_CreateDir;
    return true;
  }
  return false;
}

}  // namespace

bool mtpobject_fopen(mtpobject_t& o, fileinfo_t& file) {
  TL_ASSERT_MSG(!o.is_saved, "object is not saved yet");
  cameracontext_scope context;
  string_scope dir;
  cameracontext_download_path(context, dir);
  if (open_unique(dir, o, file)) return true;
  TL_LOG_WARNING(Camera, "saving file to fallback location");
  cameracontext_fallback_path(context, dir);
  if (open_unique(dir, o, file)) return true;
  TL_LOG_ERROR(Camera, "failed to save file: %s", TL_LOG_TEXT(filename_str(o.photo.file)));
  string_clear(o.photo.name);
  filename_clear(o.photo.file);
  return false;
}

void mtpobject_fclose(mtpobject_t& o, fileinfo_t& file, bool ok) {
  if (!TL_ASSERT(file.fp != nullptr)) return;
  uint64_t size = 0;
  bool synced = std::fflush(file.fp) == 0;
  struct stat st;
  if (::fstat(fileno(file.fp), &st) == 0) size = uint64_t(st.st_size);
  // A photo counts as saved once it is on the disk.
  if (ok) synced = synced && ::fsync(fileno(file.fp)) == 0;
  fileinfo_close(file);
  photo_t& p = o.photo;
  if (ok && synced) {
    o.is_saved = true;
    p.location = PHOTOLOCATION_LocalDisk;
    if (p.is_image) compute_photo_hash(p.hash, p.file);
    if (size != p.file_size) {
      TL_LOG_WARNING(Camera, "PTP download size mismatch: %llu (expected %llu)", static_cast<unsigned long long>(size),
                     static_cast<unsigned long long>(p.file_size));
      p.file_size = size;
    }
    return;
  }
  TL_LOG_WARNING(Camera, "PTP download failed, removing partial file (%llu bytes): %s",
                 static_cast<unsigned long long>(size), TL_LOG_TEXT(filename_str(p.file)));
  filesys_delete(p.file);
  string_clear(p.name);
  filename_clear(p.file);
}

// ---- [SECTION] New objects -------------------------------------------------------------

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

// ---- [SECTION] Download queue -----------------------------------------------------------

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

}  // namespace tl
