// Tracked devices and tracked photos.
//
// A trdevice_t is a counted handle to one attached camera: its transport,
// its PTP device and four small queues the camera thread fills between two
// update cycles (urgent requests, download requests, and the ids of the
// tasks that finished this cycle with and without success). A trobject_t is
// a counted handle naming one camera object of one device by its photo key.
// Handles are copied and released on any thread; the reference counts are
// atomic and the last reference frees the record.
//
// The camera thread owns every available device. While the transport
// manager has handed a device to its download worker the device is
// unavailable: then only that worker touches the PTP device (through
// trdevice_async_download), and the camera thread only reads the key, the
// id, the cached trigger index and the transport flags, and queues requests,
// which wait for the device to come back.
//
// Per cycle, for every available device: trdevice_update_begin, then the
// owner reads the flags and the finished task ids, then trdevice_update_end.
//
// Every blocking step of a USB camera's recovery runs on its download
// worker too, so a camera that stopped answering never holds the camera
// thread: opening a new id, reopening a failed link, and looking up again
// the photos it had not saved. The camera thread prepares the job, hands the
// device over, and settles it when the worker is done; the worker reads
// only what the job was given and sets job_done last.
//
// [SECTION] Handles
// [SECTION] Life cycle (camera thread)
// [SECTION] State
// [SECTION] Cycle and requests (camera thread)
// [SECTION] Recovery on the worker (camera thread)
// [SECTION] Tracked photos
#pragma once

#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/camera/pnpid.h"
#include "tl/camera/transport.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

constexpr uint32_t TRDEVICE_TAG = make_tag("cam");

// A request that must reach the PTP device before its next poll.
struct trurgenttask_t {
  bool is_disconnect;  // else a shutter-button request
  uint32_t task_id;
  camerashutterbuttonstate_t state;  // Unknown for a disconnect
};

// What the device's worker does with it when it is handed over.
// clang-format off
#define TL_TRDEVICEJOB_LIST(X, P) \
  X(P, Download, 0) X(P, Open, 1) X(P, Reopen, 2) X(P, Refetch, 3) X(P, Unknown, 4)
// clang-format on
TL_ENUM_DECLARE(trdevicejob, TRDEVICEJOB, TL_TRDEVICEJOB_LIST)

// A photo the program knew on a camera that went away before the photo was
// saved: kept by camera key until that camera opens again, then looked up
// on it (by persistent id, else by its file's path) and queued again under
// its own photo key and names.
struct trunsaved_t {
  string_t camera_key;
  string_t photo_key;
  string_t original_path;
  string_t persistent_id;
  string_t computed_name;
  string_t session_name;
  string_t date_captured;
  uint64_t file_size;
  uint32_t storage_id;
  uint32_t session_num;
  uint32_t batch_num;
  uint32_t sequence_num;
  bool delete_after;  // Disk mode: taken off the card once saved
};

void trunsaved_init(trunsaved_t& u);
void trunsaved_term(trunsaved_t& u);

struct trdeviceimpl_t;
struct trobjectimpl_t;

struct trdevice_t {
  trdeviceimpl_t* impl;  // null: an empty handle
};

struct trobject_t {
  trobjectimpl_t* impl;
};

// ---- [SECTION] Handles --------------------------------------------------------------------------

void trdevice_init(trdevice_t& d);
void trdevice_term(trdevice_t& d);
using trdevice_scope = scoped<trdevice_t, trdevice_init, trdevice_term>;
// Shares other's record (an empty other leaves d empty).
void trdevice_set(trdevice_t& d, const trdevice_t& other);
bool trdevice_is_valid(const trdevice_t& d);
// The camera key; the key of the tables that hold devices.
const string_t& trdevice_key(const trdevice_t& d);
inline const string_t& key_of(const trdevice_t& d) { return trdevice_key(d); }

// ---- [SECTION] Life cycle (camera thread) -------------------------------------------------------

// d must be empty. False leaves an allocated record in d for the caller to
// close and release.
bool trdevice_open(trdevice_t& d, const pnpid_t& id);
void trdevice_close(trdevice_t& d);
// Closes and opens the transport again with its own id. Downloads queued on
// the PTP device survive it when the same camera comes back.
bool trdevice_reopen(trdevice_t& d);
// Connects the PTP device; a transport left closed (a reopen that failed) is
// opened again first, and when that fails too the device stays disconnected
// and the result is false, with the reason in the log.
bool trdevice_connect(trdevice_t& d);
// Flushes a closed device before its release.
void trdevice_reset(trdevice_t& d);

// ---- [SECTION] State ----------------------------------------------------------------------------

bool trdevice_is_available(const trdevice_t& d);
// The value must differ from the current one; the previous value.
bool trdevice_set_available(trdevice_t& d, bool value);
// Only while available.
mtpdevice_t& trdevice_mtp(trdevice_t& d);
// Counts the PTP device's cleans (records of its objects made before one are
// stale); read on the camera thread whether or not a worker has the device.
uint32_t trdevice_objects_generation(const trdevice_t& d);
camera_t& trdevice_camera(trdevice_t& d);
const pnpid_t& trdevice_pnpid(const trdevice_t& d);
transport_t& trdevice_transport(trdevice_t& d);
// Readable while unavailable (camera lists sort by it).
uint32_t& trdevice_trigger_index(trdevice_t& d);
void trdevice_update_metadata(trdevice_t& d);
array_t<uint32_t>& trdevice_completed_tasks(trdevice_t& d);
array_t<uint32_t>& trdevice_failed_tasks(trdevice_t& d);
// Both set (neither -1).
bool trdevice_get_thread(const trdevice_t& d, int32_t& pool, int32_t& index);
// Once only: a device keeps its first pool and thread.
void trdevice_set_thread(trdevice_t& d, int32_t pool, int32_t index);
void trdevice_set_lost(trdevice_t& d);

// ---- [SECTION] Cycle and requests (camera thread) -----------------------------------------------

// Camera update flags; 0 for an unavailable device.
uint32_t trdevice_update_begin(trdevice_t& d);
void trdevice_update_end(trdevice_t& d);
void trdevice_download(trdevice_t& d, mtpobject_t& object, uint32_t task_id);
void trdevice_disconnect(trdevice_t& d, uint32_t task_id);
void trdevice_shutterbutton(trdevice_t& d, uint32_t task_id, camerashutterbuttonstate_t state);
void trdevice_set_batch_num(trdevice_t& d, uint32_t batch_num);
// The PTP device drops its camera objects at its next cycle end.
void trdevice_clean(trdevice_t& d);

// On the download worker that has the device: runs its job (an open, a
// reopen, a look-up of unsaved photos), else the next queued download.
void trdevice_async_download(trdevice_t& d);

// ---- [SECTION] Recovery on the worker (camera thread) -------------------------------------------

// d must be empty: allocates the record, which its worker opens on id. False
// when the record cannot be had.
bool trdevice_prepare_open(trdevice_t& d, const pnpid_t& id);
// Its worker closes and opens the transport again; the queued downloads wait
// aside, and the photos whose download failed are looked up again once the
// same camera answers.
void trdevice_prepare_reopen(trdevice_t& d);
// Its worker looks these photos of the camera up and queues them again; the
// entries move to the device and photos is left empty.
void trdevice_prepare_refetch(trdevice_t& d, array_t<trunsaved_t>& photos);
trdevicejob_t trdevice_job(const trdevice_t& d);
// The worker has finished the job: the camera thread may take the device
// back before the worker's answer arrives.
bool trdevice_job_done(const trdevice_t& d);
// The id an open or reopen was given; readable while the worker has the device.
const pnpid_t& trdevice_job_id(const trdevice_t& d);
// The pin id of the device's current hand-over, 0 while the camera thread has it.
uint64_t& trdevice_handed_pin(trdevice_t& d);
// Runs the job on the calling thread (a worker, or the camera thread when no
// worker could be had); sets job_done.
void trdevice_run_job(trdevice_t& d);
// Back on the camera thread after an open or reopen: its result. After a
// reopen the held downloads go back to the queue, or fail when another
// camera answers at the id. The job becomes Download again.
bool trdevice_settle(trdevice_t& d);
// The photos of a vanishing device that were to be downloaded and are not
// saved (in-memory ones are gone with the camera), appended to out.
void trdevice_collect_unsaved(trdevice_t& d, array_t<trunsaved_t>& out);

// ---- [SECTION] Tracked photos -------------------------------------------------------------------

void trobject_init(trobject_t& o);
void trobject_term(trobject_t& o);
using trobject_scope = scoped<trobject_t, trobject_init, trobject_term>;
// Drops o's reference, then shares other's record when other is valid.
void trobject_set(trobject_t& o, const trobject_t& other);
// A record that is not orphaned, names an object and holds a valid device.
bool trobject_is_valid(const trobject_t& o);
// o must be empty; false when the device is empty, the object null or the
// record cannot be had. The record is made for the manager's table, which
// tells it when the device retires the object (trobject_retired) and lets
// go of it with trobject_untrack.
bool trobject_alloc(trobject_t& o, const trdevice_t& device, mtpobject_t* object);
// The photo key; empty for an orphan.
const string_t& trobject_key(const trobject_t& o);
inline const string_t& key_of(const trobject_t& o) { return trobject_key(o); }
// The photo's object, rebuilt when its device retired it (only while the
// device is available: null otherwise, as for a record of objects the device
// has since dropped). A record out of the manager's table finds it by its
// place each time, and gets null while the device is not available.
mtpobject_t* trobject_mtp(const trobject_t& o);
// The device retired the photo's object (a photo saved and off the camera)
// and it is not rebuilt: readable while a worker holds the device. False for
// a record out of the manager's table, which cannot tell.
bool trobject_is_retired(const trobject_t& o);
// Only while its device is available.
const photo_t& trobject_photo(const trobject_t& o);
// The device retired the object: the record holds no pointer to it.
void trobject_retired(trobject_t& o);
// The manager's table lets go of the record: it hears of no retirement from
// now on, so it keeps no pointer to the object.
void trobject_untrack(trobject_t& o);
const trdevice_t& trobject_device(const trobject_t& o);
// The device has vanished: the object may be freed by it from now on.
void trobject_set_orphan(trobject_t& o);

}  // namespace tl
