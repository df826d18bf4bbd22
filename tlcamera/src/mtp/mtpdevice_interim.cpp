// INTERIM: device operations in their least form, so the Canon set runs
// end to end through the scripted camera until the full device core lands
// and replaces this file:
//   - the download worker's step: reads and saves the bytes, acknowledges
//     in-memory objects and counts the result (examining the bytes, the
//     barcode scan and the thumbnails belong to the full form);
//   - the autofocus and video tasks and the live-view switch.
#include <cstdio>

#include "mtp/mtpdevice_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

namespace {

// Images of this size or less are read into memory whole.
constexpr uint64_t MAX_MEMORY_DOWNLOAD = 0xC800000;

bool download_and_save(mtpdevice_t& d, mtpobject_t& o, bool delete_after) {
  TL_ASSERT_MSG(o.exists && !o.is_acknowledged, "the object exists and is not acknowledged");
  if (o.is_saved) {
    if (filesys_exists(o.photo.file)) {
      TL_LOG_WARNING(Camera, "%s] photo already downloaded: %s", TL_MTP_SERIAL(d),
                     TL_LOG_TEXT(filename_str(o.photo.file)));
      return true;
    }
    o.is_saved = false;
  }
  const bool memory = !d.hooks.download_file || o.in_memory ||
                      (o.photo.is_image && o.photo.file_size <= MAX_MEMORY_DOWNLOAD);
  bool downloaded = false;
  bool ok = false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (memory) {
    downloaded = d.hooks.download && d.hooks.download(d, o, buf);
  } else {
    downloaded = d.hooks.download_file(d, o);
  }
  if (o.in_memory) {
    if (d.camera.status != CAMERASTATUS_Lost && d.hooks.acknowledge_download)
      d.hooks.acknowledge_download(d, o.info.handle, true, downloaded);
    o.exists = false;
    o.is_acknowledged = true;
  }
  ok = downloaded && (o.is_saved || mtpobject_save(o, d, buf));
  camera_t& c = d.camera;
  if (ok) {
    c.num_downloads_complete += 1;
    if (delete_after && o.exists && d.hooks.delete_object && d.hooks.delete_object(d, o)) o.exists = false;
  } else {
    c.num_downloads_failed += 1;
    TL_LOG_ERROR(Camera, "%s] failed to download: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(o.photo.computed_name));
  }
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
  return ok;
}

}  // namespace

bool mtpobject_save(mtpobject_t& o, mtpdevice_t&, const mtpbuffer_t& buffer) {
  TL_ASSERT_MSG(!o.is_saved, "the object is not saved yet");
  const uint64_t size = mtpbuffer_num_bytes(buffer);
  if (size != o.photo.file_size) {
    TL_LOG_WARNING(Camera, "PTP download size mismatch: %llu (expected %llu)", static_cast<unsigned long long>(size),
                   static_cast<unsigned long long>(o.photo.file_size));
    o.photo.file_size = size;
  }
  fileinfo_t file;
  fileinfo_init(file);
  if (!mtpobject_fopen(o, file)) return false;
  const bool written = size == 0 || std::fwrite(mtpbuffer_ptr(buffer), 1, size_t(size), file.fp) == size;
  mtpobject_fclose(o, file, written);
  return written && o.is_saved;
}

void mtpdevice_execute_downloads(mtpdevice_t& d) {
  if (array_is_empty(d.pending_downloads)) return;
  TL_ASSERT_MSG(d.camera.status == CAMERASTATUS_Busy, "the camera is Busy while downloads are queued");
  const mtpdevicedownload_t entry = array_get(d.pending_downloads, 0);
  mtpobject_t& o = *entry.object;
  if (entry.task_id == 0) {
    download_and_save(d, o, entry.delete_after);
  } else if (mtpdevice_start_task(d, entry.task_id, get_empty_str())) {
    mtpdevice_finish_task(d, download_and_save(d, o, entry.delete_after));
  } else if (o.in_memory && !o.is_acknowledged) {
    if (d.camera.status != CAMERASTATUS_Lost && d.hooks.acknowledge_download)
      d.hooks.acknowledge_download(d, o.info.handle, true, false);
    o.exists = false;
    o.is_acknowledged = true;
  }
  array_append(d.updated_objects, &o);
  array_remove(d.pending_downloads, 0);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  if (array_not_empty(d.pending_downloads))
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PendingDownload);
  else if (!d.task_pending && d.camera.status == CAMERASTATUS_Busy)
    mtpdevice_set_status(d, CAMERASTATUS_Ready);
}

// ---- Tasks and live view ----------------------------------------------------------

void mtpdevice_focus(mtpdevice_t& d, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  camera_t& c = d.camera;
  c.autofocus.is_pending = true;
  if (c.autofocus.is_supported && d.hooks.focus && d.hooks.focus(d)) return;
  c.autofocus.is_pending = false;
  mtpdevice_finish_task(d, false);
}

void mtpdevice_enable_video(mtpdevice_t& d, bool enable, uint32_t task_id) {
  camera_t& c = d.camera;
  if (task_id == 0) {
    if (enable || !mtpdevice_is_ready(d) || !c.video.is_supported || !d.hooks.enable_video) return;
    if (!d.hooks.enable_video(d, false)) return;
    c.video.is_enabled = false;
    c.video.is_pending = false;
    c.video.elapsed_time = 0;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Video);
    return;
  }
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  c.video.is_pending = true;
  if (c.video.is_supported && d.hooks.enable_video && d.hooks.enable_video(d, enable)) return;
  c.video.is_pending = false;
  if (d.task_pending) mtpdevice_finish_task(d, false);
}

bool mtpdevice_enable_liveview(mtpdevice_t& d, bool enable) {
  if (!mtpdevice_is_ready(d) || !d.hooks.enable_liveview || !d.hooks.enable_liveview(d, enable)) return false;
  d.liveview_wanted = enable;
  return true;
}

}  // namespace tl
