// The transport manager: the one place that knows which camera devices exist.
//
// One record per process (context slot CONTEXTSLOT_TransportManager); every
// trmanager_t handle on any thread reaches it. It owns the driver set (USB
// and simulated cameras), detects new and vanished devices (at once after a
// change, then at most every 2 s), keeps the tracked devices by camera key
// and the tracked photos by photo key, retires vanished devices (pending
// disconnection, then lost for one cycle) and runs the download workers.
//
// Download workers ("tl transport", channel "trthread"): one pool per device
// port (the USB bus), at most 16 pools (a device whose port finds none once
// 16 exist goes to pool 0), up to 4 threads per pool handed out round-robin
// and started on first use. A device keeps the pool and thread it was first
// given. schedule_download pins the device (its pin id travels in the
// DownloadInternal request and back in the reply) and makes it unavailable
// until the worker's answer reaches the manager's node "trmanager" on the
// camera thread.
//
// A USB camera's blocking recovery runs on its worker too: a new id is
// opened there (detection waits for it a bounded time), a failed link is
// reopened there, and when a camera that vanished with photos not yet saved
// comes back, its worker looks them up and queues them again. Meanwhile the
// device is pinned and unavailable; an opening device is in no table until
// it is back, and is then tracked under its camera key.
//
// Everything runs on the camera thread except trmanager_repin (workers) and
// trmanager_num_finishing (any thread); the pinned list has the manager's
// only lock.
#pragma once

#include <cstdint>

#include "tl/camera/pnpid.h"
#include "tl/camera/trdevice.h"
#include "tl/core/array.h"
#include "tl/core/hashtable.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace tl {

constexpr int32_t TRMANAGER_MAX_POOLS = 16;
constexpr int32_t TRMANAGER_POOL_THREADS = 4;
constexpr int64_t TRMANAGER_DETECT_SPACING_MS = 2000;
// How long the camera thread waits for a new worker to attach its node.
constexpr int64_t TRMANAGER_WORKER_START_MS = 10000;
// How long a detection waits for the workers opening new USB cameras (about
// one USB time-out); a camera still opening is tracked once its worker is done.
constexpr int64_t TRMANAGER_OPEN_WAIT_MS = 3000;

struct trmanagerimpl_t;
struct trdriver_t;

struct trmanager_t {
  trmanagerimpl_t* impl;
};

void trmanager_init(trmanager_t& m);
void trmanager_term(trmanager_t& m);
using trmanager_scope = scoped<trmanager_t, trmanager_init, trmanager_term>;

// True when a USB device with a still-image interface is present. Only
// enumerates descriptors, opens no device; false without USB access.
bool trmanager_usb_camera_present();

void trmanager_open(trmanager_t& m);
// Ends the download workers once every download handed to them is done, and
// runs what is still queued on the calling thread; the devices stay open, so
// their photos can still be reported. Nothing is handed to a worker again
// until the next open. Close does this first. The workers' answers reach the
// manager's node only when the calling thread's end-of-messages marker is
// not in front of them (msgchannel_take_eom).
void trmanager_finish_downloads(trmanager_t& m);
// After finish_downloads: runs the downloads queued since (photos announced
// by the devices' last updates) on the calling thread; true when one ran.
bool trmanager_complete_downloads(trmanager_t& m);
// The downloads still to be done from finish_downloads to close (one per
// device a worker holds, and every queued one), updated before and after
// each, and first stored once the line that counts them is logged; 0
// otherwise. The one value any thread may read, for a person to see.
uint64_t trmanager_num_finishing(trmanager_t& m);
void trmanager_close(trmanager_t& m);
uint32_t trmanager_update_begin(trmanager_t& m);
void trmanager_update_end(trmanager_t& m);
bool trmanager_detect(trmanager_t& m);

hashtable_t<trdevice_t>& trmanager_devices(trmanager_t& m);
array_t<trdevice_t>& trmanager_lost_devices(trmanager_t& m);
hashtable_t<trobject_t>& trmanager_objects(trmanager_t& m);
// Share the handle with that key; false leaves the argument as it was.
bool trmanager_find_device(trmanager_t& m, const string_t& key, trdevice_t& device);
bool trmanager_find_object(trmanager_t& m, const string_t& key, trobject_t& object);
// Tracks a photo unless its key is known.
void trmanager_add(trmanager_t& m, const trdevice_t& device, mtpobject_t* object);
// Its device retired the photo's object (mtpobject.h): the record lets go of it.
void trmanager_retired(trmanager_t& m, const string_t& key);
void trmanager_clean(trmanager_t& m);
void trmanager_schedule_download(trmanager_t& m, trdevice_t& device);
// On a worker: shares the pinned device, leaving it pinned.
bool trmanager_repin(trmanager_t& m, uint64_t pin_id, trdevice_t& device);
trdriver_t& trmanager_driver(trmanager_t& m);

// Download pools in use and the threads started in one of them (for tests
// and the debug view).
int32_t trmanager_num_threadpools(trmanager_t& m);
int32_t trmanager_threadpool_port(trmanager_t& m, int32_t pool);
int32_t trmanager_threadpool_threads(trmanager_t& m, int32_t pool);
// Entries of the pinned list (entry 0 included); the highest pin id in use
// is one less.
uint64_t trmanager_num_pinned(trmanager_t& m);

}  // namespace tl
