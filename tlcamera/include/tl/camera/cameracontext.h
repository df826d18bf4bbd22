// The camera context: what every camera of this computer shares when photos
// are numbered and named.
//
// One process-wide record (context slot CameraContext) holds the capture
// options last received, the next sequence and batch numbers (both from 1)
// and the compiled barcode camera filter. It is reached from the camera
// thread and every download worker; one mutex is held for the whole of each
// operation, except that the filter is compiled (when the options change its
// text) and matched outside it. The filter goes through the checked compile
// (tl/core/regexp.h): a text it refuses matches no camera name, a text that
// does not compile lets no camera through. cameracontext_t is a handle on it;
// photos are named with the filename expression (photofilename.h).
#pragma once

#include <cstdint>

#include "tl/camera/camera.h"
#include "tl/camera/cameraoptions.h"
#include "tl/camera/photo.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace tl {

// The camera context's own tag; typed records have theirs (record.h).
constexpr uint32_t CAMERACONTEXT_TAG = make_tag("cam");

// The shared record (private to the library).
struct cameracontextimpl_t;
struct photofoldermemory_t;

struct cameracontext_t {
  cameracontextimpl_t* impl;
};

void cameracontext_init(cameracontext_t& ctx);
void cameracontext_term(cameracontext_t& ctx);
using cameracontext_scope = scoped<cameracontext_t, cameracontext_init, cameracontext_term>;

// Photo sequence numbers run from 1 to CAMERACONTEXT_SEQUENCE_MAX, the
// highest the options file and the sequence ceiling hold (signed 32-bit). A
// number set outside is brought within; at the top the number stays there
// (an Error says so once): the photos that follow share it, their files told
// apart by the name's suffix, rather than starting again from the bottom.
constexpr uint32_t CAMERACONTEXT_SEQUENCE_MAX = 2147483647;
void cameracontext_set_sequence_num(cameracontext_t& ctx, uint32_t n);

// A number is never given twice, not even after a kill: with a store set,
// the context stores a ceiling before it hands out a number at or above the
// last one stored, one block of numbers ahead, so the next start (which
// begins at the ceiling when that is higher) is above every number a photo
// of this run may carry. The store runs on the thread that names the photo,
// under the context's mutex; false when the ceiling could not be stored (an
// Error; the photo is named all the same). Null clears it.
constexpr uint32_t CAMERACONTEXT_SEQUENCE_BLOCK = 64;
using cameracontext_reserve_t = bool (*)(void* user, uint32_t ceiling);
void cameracontext_set_reserve(cameracontext_t& ctx, cameracontext_reserve_t fn, void* user);
// For a save of the numbers while photos may still be named: stores the next
// number itself as the ceiling, so that the next start goes on from it
// without a gap, and the next number handed out stores a ceiling one block
// ahead first, as after a start. False without a store or when it failed
// (the ceiling stored before stays).
bool cameracontext_store_next_sequence_num(cameracontext_t& ctx);
// What ties a photo's record to the file its save writes: the temporary's
// path, its device and inode (which the rename keeps), and once its bytes
// are whole and synced, its modification time (nanoseconds since the epoch;
// 0 while it is still being written). A file with that device, inode and
// time is the one written, as no other file has that inode while it exists,
// and a file given that inode later (once the temporary went) was written
// at another time.
struct photofiletie_t {
  const char* temp;
  uint64_t device;
  uint64_t inode;
  int64_t modified_ns;
};
// A photo's record is on disk before its file is under the photo's name: a
// unique save runs the recorder on the download worker's thread twice, with
// the tie: once its temporary file is made (so the next start knows the
// temporary its own, should the save be cut short) and once that file is
// whole, before the rename. False (the recorder's own Error) saves the photo
// all the same. It runs outside the context's mutex, several workers at
// once; set (null clears it) returns once no call of the recorder it
// replaces is still running.
using cameracontext_record_t = bool (*)(void* user, const photo_t& photo, const photofiletie_t* tie);
void cameracontext_set_recorder(cameracontext_t& ctx, cameracontext_record_t fn, void* user);
// Runs the recorder; true when there is none.
bool cameracontext_record(cameracontext_t& ctx, const photo_t& photo, const photofiletie_t* tie = nullptr);
void cameracontext_set_batch_num(cameracontext_t& ctx, uint32_t n);
uint32_t cameracontext_batch_num(cameracontext_t& ctx);
bool cameracontext_scan_options(cameracontext_t& ctx, const msgdata_t* node);
bool cameracontext_auto_connect(cameracontext_t& ctx);
bool cameracontext_auto_synchronise_time(cameracontext_t& ctx);
bool cameracontext_add_barcode_to_metadata(cameracontext_t& ctx);
void cameracontext_barcode(cameracontext_t& ctx, string_t& out);
void cameracontext_download_path(cameracontext_t& ctx, string_t& out);
void cameracontext_fallback_path(cameracontext_t& ctx, string_t& out);
// FocusMode: DefaultFocusMode; Storage: DefaultStorage; other types: empty.
void cameracontext_default_property(cameracontext_t& ctx, camerapropertytype_t type, string_t& out);
uint32_t cameracontext_default_liveview_fps(cameracontext_t& ctx);
uint32_t cameracontext_default_video_fps(cameracontext_t& ctx);
// Numbers and names a new photo; first_photo is the earlier photo of the same
// capture when the camera delivers several files for one shot, else null.
void cameracontext_compute_filename(cameracontext_t& ctx, camera_t& camera, const photo_t* first_photo, photo_t& photo);
// Records a barcode found in the photo and names the photo again.
void cameracontext_set_scanned(cameracontext_t& ctx, camera_t& camera, photo_t& photo);
bool cameracontext_should_scan_barcode(cameracontext_t& ctx, camera_t& camera);
// Unique photo names: the suffix to try first for a key (folder, stem and
// extension of a name that is taken), 1 when none is remembered, and the one
// to remember (1 or 0 forgets it: only names that went on to a suffix are
// kept). Only a hint, so that the n-th photo under one name does not
// try n names: the exclusive create still decides, and a name taken
// elsewhere moves the photo on.
uint32_t cameracontext_next_suffix(cameracontext_t& ctx, const string_t& key);
void cameracontext_set_next_suffix(cameracontext_t& ctx, const string_t& key, uint32_t n);
// The photo folder's memory, read and changed by its owner (photofolder.h)
// under the context's lock; fn runs once and must not call the context.
using cameracontext_folder_fn = void (*)(photofoldermemory_t& memory, void* user);
void cameracontext_photo_folder(cameracontext_t& ctx, cameracontext_folder_fn fn, void* user);

}  // namespace tl
