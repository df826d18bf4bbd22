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
// context and queues their downloads by its storage mode. The queue runs on a
// download worker, one download per call of mtpdevice_execute_downloads: the
// bytes are read whole into the thread's scratch buffer (images of up to
// 200 MiB, in-memory objects, and everything on a camera that cannot read in
// parts) or streamed to the file in parts, then examined, scanned for a
// barcode, saved under the photo's name, given thumbnails and hashed.
//
// No photo is lost on the way: a download with fewer or more bytes than the
// camera stated fails and is tried again; a file whose size the camera does
// not state (ObjectInfo's 0 or 0xFFFFFFFF without the 64-bit ObjectSize) is
// streamed until a part comes back short and stays on the card; a camera's
// copy is deleted, and an in-memory object acknowledged as downloaded, only
// once a complete copy is saved, a deletion the device is not ready for
// waiting until it is; a reshoot's old file is removed only once the new one
// is saved.
#pragma once

#include <cstdint>

#include "tl/camera/photo.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobjectinfo.h"

namespace tl {

struct mtpdevice_t;

constexpr uint32_t MTPOBJECT_TAG = make_tag("mtp");
// An image of fewer bytes is read into memory whole; larger images and all
// other card objects are streamed to the file when the camera reads in parts.
constexpr uint64_t MTPOBJECT_STREAM_BYTES = 0xC800001;
// Transfers of one download before it counts as failed.
constexpr int MTPOBJECT_DOWNLOAD_ATTEMPTS = 3;

struct mtpobject_t {
  photo_t photo;
  bool exists;           // still on the camera
  bool in_memory;        // in the camera's buffer: download, then acknowledge
  bool is_saved;         // the photo's file has been written
  bool is_acknowledged;  // an in-memory object was acknowledged (downloaded or discarded)
  uint64_t owner_index;
  uint64_t capture_index;
  mtpobjectinfo_t info;
  filename_t replaced_file;  // a reshoot's old file, removed once the new one is saved
  uint64_t replaced_size;    // and what shows it is still that file: its size and tie (photo_t)
  uint64_t replaced_device;
  uint64_t replaced_inode;
  int64_t replaced_modified_ns;
  uint64_t replaced_digest;  // and its bytes' digest and hash
  string_t replaced_hash;
  string_t partial_file;         // a streamed download's temporary file while it is written
  string_t partial_root;         // the folder the streamed photo is named under
  photodigest_t partial_digest;  // of the bytes written to it so far
};

// Null when the block cannot be had.
mtpobject_t* mtpobject_new();
void mtpobject_delete(mtpobject_t* object);
inline const photo_t& mtpobject_photo(const mtpobject_t& object) { return object.photo; }
inline const mtpobjectinfo_t& mtpobject_info(const mtpobject_t& object) { return object.info; }
// Fills a new object for a file the camera announced, naming its photo.
void mtpobject_set(mtpobject_t& object, mtpdevice_t& device, const mtpobjectinfo_t& info, bool in_memory, bool reshoot,
                   bool relink);
// Saves downloaded bytes (the buffer's payload): reads size, orientation and
// EXIF from them, scans them for a barcode when the capture context says so,
// writes them under the download folder (else the fallback folder) with a
// name of their own, builds the thumbnails and hashes them. False when no
// folder took the file.
bool mtpobject_save(mtpobject_t& object, mtpdevice_t& device, const mtpbuffer_t& buffer);

// The photo's file for a streamed download: a temporary file beside its name
// under the download folder (else the fallback folder). Close renames it,
// whole and synced and after the photo's record (photo_temp_commit), under a
// name of its own; close with ok = false removes what was written, as does a
// close of a file of another size than the camera stated.
bool mtpobject_fopen(mtpobject_t& object, fileinfo_t& file);
// Writes the next bytes of the streamed file; gives how many were written.
// The photo's digest is made from them as they go past.
size_t mtpobject_fwrite(mtpobject_t& object, fileinfo_t& file, const void* bytes, size_t n);
void mtpobject_fclose(mtpobject_t& object, fileinfo_t& file, bool ok);

// ---- [SECTION] Device operations on objects -----------------------------------------------------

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
// Runs the oldest queued download; a requested one as its task. For the
// download worker that has the device (the camera thread leaves it alone
// meanwhile); the device's status is Busy while downloads are queued.
void mtpdevice_execute_downloads(mtpdevice_t& device);
// Whether the owner should hand the device to its download worker.
bool mtpdevice_has_pending_downloads(const mtpdevice_t& device);
// Fails every queued download; requested ones get their failed task record.
void mtpdevice_cancel_downloads(mtpdevice_t& device);
// Deletes the object from the camera (an in-memory one is acknowledged as
// not downloaded); true at once for an object no longer there.
bool mtpdevice_delete(mtpdevice_t& device, mtpobject_t& object);
// A user's Delete: the camera's copy goes as above, and the photo is Deleted
// even when its file was saved, so no later update of the object brings it
// back. False, the object unchanged, when the camera's copy could not go.
bool mtpdevice_delete_photo(mtpdevice_t& device, mtpobject_t& object);
// Drops every object record; the camera is not touched. False unless the
// device is ready with no download queued.
bool mtpdevice_clean(mtpdevice_t& device);

// A photo saved and no longer on the camera, behind the device's newest
// objects, gives up its object for a small record of what is read of it
// later (key, file, computed name, session, origin, numbers): a device keeps
// every photo of its life. mtpdevice_object rebuilds the object when it is
// asked for (a reshoot, a rename, a request naming the photo).
constexpr uint64_t MTPDEVICE_WHOLE_OBJECTS = 16;
// Retires the photos queued at update end that are old enough and still
// saved, off the camera and settled, telling `retired` each one's key before
// its object goes. For the owner, once none of its lists points at such an
// object.
void mtpdevice_retire_objects(mtpdevice_t& device, void (*retired)(const string_t& key, void* context), void* context);
inline uint64_t mtpdevice_num_objects(const mtpdevice_t& device) { return array_size(device.objects); }
// The object at owner index i, rebuilt from its record when retired; null
// past the end or when no block can be had.
mtpobject_t* mtpdevice_object(mtpdevice_t& device, uint64_t i);
// The object at i when it is whole, else null; nothing is rebuilt.
inline mtpobject_t* mtpdevice_whole_object(const mtpdevice_t& device, uint64_t i) {
  return i < array_size(device.objects) ? array_get(device.objects, i) : nullptr;
}
// The photo key at owner index i, whole or retired; empty past the end.
const string_t& mtpdevice_object_key(const mtpdevice_t& device, uint64_t i);
// Re-attaches a photo stored earlier to the camera file that still holds it,
// found by its persistent id, else by its original path; the storage id is
// not used.
bool mtpdevice_relink(mtpdevice_t& device, const string_t& key, const string_t& original_path,
                      const string_t& persistent_id, uint32_t storage_id, const string_t& computed_name,
                      const string_t& session_name, uint32_t session_num, uint32_t batch_num, uint32_t sequence_num);

}  // namespace tl
