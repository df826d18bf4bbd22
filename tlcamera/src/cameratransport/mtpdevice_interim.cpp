// Interim bodies of the device's download run, clean and shutter button.
#include "cameratransport/mtpdevice_interim.h"

#include "tl/camera/cameracontext.h"
#include "tl/camera/photofile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/scoped.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

namespace {

using context_scope = scoped<cameracontext_t, cameracontext_init, cameracontext_term>;

// The hook is skipped for a lost camera or when none is set, but the marks below are made either
// way. ok only tells the hook how the transfer went: after a failed one the object also counts as
// gone from the camera.
void acknowledge(mtpdevice_t& d, mtpobject_t& o, bool ok) {
  if (d.camera.status != CAMERASTATUS_Lost && d.hooks.acknowledge_download)
    d.hooks.acknowledge_download(d, o.info.handle, true, ok);
  o.exists = false;
  o.is_acknowledged = true;
}

bool save(mtpobject_t& o, const mtpbuffer_t& buf) {
  context_scope context;
  string_scope dir, fallback, name;
  cameracontext_download_path(context, dir);
  cameracontext_fallback_path(context, fallback);
  buffer_scope bytes;
  const uint8_t* p = mtpbuffer_ptr(buf);
  // With no data pointer, bytes stays empty and save_photo decides what to do with an empty photo.
  if (p) buffer_setref(bytes, p, size_t(mtpbuffer_num_bytes(buf)));
  if (!save_photo(dir, fallback, o.photo.computed_name, o.photo.extension, true, name, o.photo.file, bytes))
    return false;
  string_set(o.photo.name, name);
  o.photo.file_size = mtpbuffer_num_bytes(buf);
  return true;
}

// A photo already saved is fetched again only if its file has since left the disk. The early
// return for a file still there touches neither the counters nor the status flag.
bool download_and_save(mtpdevice_t& d, mtpobject_t& o, bool delete_after) {
  if (o.is_saved) {
    pathinfo_t info;
    pathinfo_init(info);
    const bool there = pathinfo_query(info, o.photo.file) && info.exists;
    pathinfo_term(info);
    if (there) {
      TL_LOG_WARNING(Camera, "%s] photo already downloaded: %s", TL_LOG_TEXT(d.camera.serial_number),
                     TL_LOG_TEXT(filename_str(o.photo.file)));
      return true;
    }
    o.is_saved = false;
  }
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  bool ok = d.hooks.download && d.hooks.download(d, o, buf);
  // Runs before the save, so the camera hears whether the transfer worked, not whether the file
  // reached the disk.
  if (o.in_memory) acknowledge(d, o, ok);
  ok = ok && save(o, buf);
  if (ok) {
    o.is_saved = true;
    o.photo.location = PHOTOLOCATION_LocalDisk;
    d.camera.num_downloads_complete += 1;
    // Reached only once the file is saved, so a failed save never deletes the camera's copy. The
    // object stays marked as existing if the delete hook reports failure.
    if (delete_after && d.hooks.delete_object && d.hooks.delete_object(d, o)) o.exists = false;
  } else {
    d.camera.num_downloads_failed += 1;
    TL_LOG_ERROR(Camera, "%s] failed to download: %s", TL_LOG_TEXT(d.camera.serial_number),
                 TL_LOG_TEXT(o.photo.computed_name));
  }
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
  return ok;
}

}  // namespace

void mtpdevice_execute_downloads(mtpdevice_t& d) {
  TL_ASSERT(d.camera.status == CAMERASTATUS_Busy);
  if (array_is_empty(d.pending_downloads)) return;
  // The entry stays at the front of the queue until the work is done and is removed below.
  const mtpdevicedownload_t entry = array_get(d.pending_downloads, 0);
  mtpobject_t& o = *entry.object;
  if (entry.task_id == 0) {
    download_and_save(d, o, entry.delete_after);
  } else if (mtpdevice_start_task(d, entry.task_id, get_empty_str())) {
    mtpdevice_finish_task(d, download_and_save(d, o, entry.delete_after));
  } else if (o.in_memory && !o.is_acknowledged) {
    // The task did not start, so nothing was transferred. An in-memory object is still
    // acknowledged, as failed, unless that has already happened.
    acknowledge(d, o, false);
  }
  array_append(d.updated_objects, &o);
  array_remove(d.pending_downloads, 0);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Photo);
  if (array_not_empty(d.pending_downloads))
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PendingDownload);
  else if (!d.task_pending && d.camera.status != CAMERASTATUS_Ready)
    mtpdevice_set_status(d, CAMERASTATUS_Ready);
}

bool mtpdevice_clean(mtpdevice_t& d) {
  if (!mtpdevice_is_ready(d)) return false;
  TL_ASSERT(d.reshoot_object == nullptr && array_is_empty(d.pending_downloads));
  // The assert above matters here: the reshoot object and queued downloads point at these records
  // and would be left dangling. updated_objects holds the same pointers, so it is emptied as well.
  for (mtpobject_t* o : d.objects) mtpobject_delete(o);
  array_clear(d.objects);
  array_clear(d.updated_objects);
  return true;
}

bool mtpdevice_shutterbutton(mtpdevice_t& d, camerashutterbuttonstate_t state) {
  if (!mtpdevice_is_ready(d) || !d.hooks.shutterbutton) return false;
  return d.hooks.shutterbutton(d, state);
}

}  // namespace tl
