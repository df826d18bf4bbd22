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

struct trdeviceimpl_t;
struct trobjectimpl_t;

struct trdevice_t {
  trdeviceimpl_t* impl;  // null: an empty handle
};

struct trobject_t {
  trobjectimpl_t* impl;
};

// ---- Handles ------------------------------------------------------------------

void trdevice_init(trdevice_t& d);
void trdevice_term(trdevice_t& d);
using trdevice_scope = scoped<trdevice_t, trdevice_init, trdevice_term>;
// Shares other's record (an empty other leaves d empty).
void trdevice_set(trdevice_t& d, const trdevice_t& other);
bool trdevice_is_valid(const trdevice_t& d);
// The camera key; the key of the tables that hold devices.
const string_t& trdevice_key(const trdevice_t& d);
inline const string_t& key_of(const trdevice_t& d) { return trdevice_key(d); }

// ---- Life cycle (camera thread) -------------------------------------------------

// d must be empty. False leaves an allocated record in d for the caller to
// close and release.
bool trdevice_open(trdevice_t& d, const pnpid_t& id);
void trdevice_close(trdevice_t& d);
// Closes and opens the transport again with its own id. Downloads queued on
// the PTP device survive it when the same camera comes back.
bool trdevice_reopen(trdevice_t& d);
// Flushes a closed device before its release.
void trdevice_reset(trdevice_t& d);

// ---- State ------------------------------------------------------------------------

bool trdevice_is_available(const trdevice_t& d);
// The value must differ from the current one; the previous value.
bool trdevice_set_available(trdevice_t& d, bool value);
// Only while available.
mtpdevice_t& trdevice_mtp(trdevice_t& d);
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

// ---- Cycle and requests (camera thread) ---------------------------------------------

// Camera update flags; 0 for an unavailable device.
uint32_t trdevice_update_begin(trdevice_t& d);
void trdevice_update_end(trdevice_t& d);
void trdevice_download(trdevice_t& d, mtpobject_t& object, uint32_t task_id);
void trdevice_disconnect(trdevice_t& d, uint32_t task_id);
void trdevice_shutterbutton(trdevice_t& d, uint32_t task_id, camerashutterbuttonstate_t state);
void trdevice_set_batch_num(trdevice_t& d, uint32_t batch_num);
// The PTP device drops its camera objects at its next cycle end.
void trdevice_clean(trdevice_t& d);

// On the download worker that has the device: runs its queued downloads.
void trdevice_async_download(trdevice_t& d);

// ---- Tracked photos -----------------------------------------------------------------

void trobject_init(trobject_t& o);
void trobject_term(trobject_t& o);
using trobject_scope = scoped<trobject_t, trobject_init, trobject_term>;
// Drops o's reference, then shares other's record when other is valid.
void trobject_set(trobject_t& o, const trobject_t& other);
// A record that is not orphaned, names an object and holds a valid device.
bool trobject_is_valid(const trobject_t& o);
// o must be empty; false when the device is empty, the object null or the
// record cannot be had.
bool trobject_alloc(trobject_t& o, const trdevice_t& device, mtpobject_t* object);
// The photo key; empty for an orphan.
const string_t& trobject_key(const trobject_t& o);
inline const string_t& key_of(const trobject_t& o) { return trobject_key(o); }
mtpobject_t* trobject_mtp(const trobject_t& o);
// Only while its device is available.
const photo_t& trobject_photo(const trobject_t& o);
const trdevice_t& trobject_device(const trobject_t& o);
// The device has vanished: the object may be freed by it from now on.
void trobject_set_orphan(trobject_t& o);

}  // namespace tl
