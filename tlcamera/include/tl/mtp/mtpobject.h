// Camera objects: every file a camera reports, and its photo.
//
// An mtpobject_t begins with the photo record the rest of the system sees.
// The device owns its objects (one heap block each, tag "mtp"); an object's
// owner_index is its place in the device's objects, its capture_index its
// place within the capture that made it (0 = the capture's first photo). An
// in-memory object lives in the camera's buffer, not on a card: it is always
// downloaded and then acknowledged, so the camera can free the buffer.
//
// New objects arrive from the vendor sets' event handling through
// mtpdevice_add_object; the device names their photos through the capture
// context and queues their downloads by its storage mode.
#pragma once

#include <cstdint>

#include "tl/camera/photo.h"
#include "tl/core/file.h"
#include "tl/mtp/mtpobjectinfo.h"

namespace tl {

struct mtpdevice_t;
struct mtpbuffer_t;

constexpr uint32_t MTPOBJECT_TAG = make_tag("mtp");

struct mtpobject_t {
  photo_t photo;
  bool exists;           // still on the camera
  bool in_memory;        // in the camera's buffer: download, then acknowledge
  bool is_saved;         // the photo's file has been written
  bool is_acknowledged;  // an in-memory object was acknowledged (downloaded or discarded)
  uint64_t owner_index;
  uint64_t capture_index;
  mtpobjectinfo_t info;
};

// Null when the block cannot be had.
mtpobject_t* mtpobject_new();
void mtpobject_delete(mtpobject_t* object);
inline const photo_t& mtpobject_photo(const mtpobject_t& object) { return object.photo; }
inline const mtpobjectinfo_t& mtpobject_info(const mtpobject_t& object) { return object.info; }
// Fills a new object for a file the camera announced, naming its photo.
void mtpobject_set(mtpobject_t& object, mtpdevice_t& device, const mtpobjectinfo_t& info, bool in_memory,
                   bool reshoot, bool relink);

// The photo's file for a streamed download: a name of its own under the
// download folder (else the fallback folder), created exclusively. Close with
// ok = false removes what was written.
bool mtpobject_fopen(mtpobject_t& object, fileinfo_t& file);
void mtpobject_fclose(mtpobject_t& object, fileinfo_t& file, bool ok);

// ---- Device operations on objects ---------------------------------------------

// A new handle announced by the camera: reads its ObjectInfo (false when that
// fails; an in-memory object is then acknowledged as not downloaded).
bool mtpdevice_add_object(mtpdevice_t& device, uint32_t handle, bool in_memory);
// An object whose ObjectInfo the vendor set already has.
void mtpdevice_add_object(mtpdevice_t& device, const mtpobjectinfo_t& info, bool in_memory);
// Gives up an object nobody wants: acknowledged (in memory) or deleted.
void mtpdevice_discard_object(mtpdevice_t& device, uint32_t handle, bool in_memory);
// Queues a download (task id 0: automatic); false when not connected or the
// object is gone from the camera.
bool mtpdevice_download(mtpdevice_t& device, mtpobject_t& object, uint32_t task_id);
bool mtpdevice_has_pending_downloads(const mtpdevice_t& device);
// Fails every queued download; requested ones get their failed task record.
void mtpdevice_cancel_downloads(mtpdevice_t& device);
// Runs the oldest queued download (on the download worker).
void mtpdevice_execute_downloads(mtpdevice_t& device);
// Saves downloaded bytes as the photo's file; false when none could be written.
bool mtpobject_save(mtpobject_t& object, mtpdevice_t& device, const mtpbuffer_t& buffer);

}  // namespace tl
