// The transport manager: the process-wide record, detection, the retirement
// of vanished devices, tracked photos, the download pools and workers, and
// shutdown.
//
// [SECTION] Record
// [SECTION] Pinned devices
// [SECTION] Download workers
// [SECTION] Open, cycle, close
// [SECTION] Detection
// [SECTION] Tracked photos
// [SECTION] Handing devices to workers
#include "tl/camera/trmanager.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "cameratransport/transport.h"
#include "cameratransport/trdriver.h"
#include "tl/camera/camerafield.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/scratch.h"
#include "tl/core/thread.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

struct trthread_t {
  msgnode_t node;
  thread_t thread;
};

struct trpool_t {
  int32_t port;  // the device-id port served; -1 after shutdown
  int32_t num_threads;
  int32_t next_thread;  // round-robin position
  trthread_t threads[TRMANAGER_POOL_THREADS];
};

struct trmanagerimpl_t {
  std::mutex pinned_lock;  // guards pinned_devices
  trdriver_t driver;
  bool detect_pending;
  timer_t detect_timer;
  msgnode_t node;
  msgbuilder_t builder;
  array_t<pnpid_t> device_ids;
  hashtable_t<trobject_t> objects;
  hashtable_t<trdevice_t> devices;
  array_t<trdevice_t> lost_devices;
  array_t<trdevice_t> pinned_devices;  // entry 0 always empty; the index is the pin id
  array_t<trdevice_t> pending_disconnect;
  array_t<trdevice_t> opening;   // handed to their workers to be opened or reopened
  array_t<trunsaved_t> unsaved;  // photos of vanished cameras, until they come back
  int32_t num_threadpools;
  trpool_t threadpools[TRMANAGER_MAX_POOLS];
  bool closing;                        // the workers are ended: nothing more is handed to them
  std::atomic<uint64_t> finishing{0};  // downloads left while closing; read by any thread
};

namespace {

constexpr uint32_t TRMANAGER_TAG = make_tag("cam");

// ---- [SECTION] Record ---------------------------------------------------------------------------

void reset_pool(trpool_t& p) {
  p.port = -1;
  p.num_threads = 0;
  p.next_thread = 0;
}

void* create() {
  void* p = memory_alloc(sizeof(trmanagerimpl_t), alignof(trmanagerimpl_t), TRMANAGER_TAG, MEMFLAG_None);
  if (!p) return nullptr;
  trmanagerimpl_t* m = new (p) trmanagerimpl_t();
  trdriver_init(m->driver);
  m->detect_pending = false;
  timer_init(m->detect_timer);
  msgnode_init(m->node);
  msgbuilder_init(m->builder);
  array_init(m->device_ids);
  hashtable_init(m->objects);
  hashtable_init(m->devices);
  array_init(m->lost_devices);
  array_init(m->pinned_devices);
  array_init(m->pending_disconnect);
  array_init(m->opening);
  array_init(m->unsaved);
  m->num_threadpools = 0;
  for (trpool_t& pool : m->threadpools) reset_pool(pool);
  return m;
}

void destroy(void* p) {
  trmanagerimpl_t* m = static_cast<trmanagerimpl_t*>(p);
  TL_ASSERT(array_is_empty(m->device_ids) && hashtable_size(m->objects) == 0 && hashtable_size(m->devices) == 0);
  TL_ASSERT(array_is_empty(m->lost_devices) && array_is_empty(m->pinned_devices) &&
            array_is_empty(m->pending_disconnect) && array_is_empty(m->opening) && array_is_empty(m->unsaved) &&
            m->num_threadpools == 0);
  trdriver_close(m->driver);
  trdriver_term(m->driver);
  if (msgnode_is_attached(m->node)) msgnode_detach(m->node);
  msgnode_term(m->node);
  msgbuilder_term(m->builder);
  timer_term(m->detect_timer);
  array_term(m->device_ids);
  hashtable_term(m->objects);
  hashtable_term(m->devices);
  array_term(m->lost_devices);
  array_term(m->pinned_devices);
  array_term(m->pending_disconnect);
  array_term(m->opening);
  array_term(m->unsaved);
  m->~trmanagerimpl_t();
  memory_decref(p);
}

void release_all(array_t<trdevice_t>& list) {
  for (trdevice_t& d : list) trdevice_term(d);
  array_clear(list);
}

void release_ids(array_t<pnpid_t>& ids) {
  for (pnpid_t& id : ids) pnpid_term(id);
  array_clear(ids);
}

// A record the table drops; whoever else holds it keeps no object pointer.
void let_go(trobject_t& o) {
  trobject_untrack(o);
  trobject_term(o);
}

void release_unsaved(array_t<trunsaved_t>& list) {
  for (trunsaved_t& u : list) trunsaved_term(u);
  array_clear(list);
}

// ---- [SECTION] Pinned devices -------------------------------------------------------------------

uint64_t pin(trmanagerimpl_t& m, const trdevice_t& device) {
  std::lock_guard<std::mutex> lock(m.pinned_lock);
  if (array_is_empty(m.pinned_devices)) {
    const trdevice_t empty{nullptr};
    if (!array_append(m.pinned_devices, empty)) return 0;
  }
  trdevice_t shared{nullptr};
  trdevice_set(shared, device);
  if (!array_append(m.pinned_devices, shared)) {
    trdevice_term(shared);
    return 0;
  }
  return array_size(m.pinned_devices) - 1;
}

bool unpin(trmanagerimpl_t& m, uint64_t pin_id, trdevice_t& device) {
  std::lock_guard<std::mutex> lock(m.pinned_lock);
  if (!TL_ASSERT(pin_id != 0 && pin_id < array_size(m.pinned_devices))) return false;
  trdevice_t& entry = array_get(m.pinned_devices, pin_id);
  if (!TL_ASSERT(trdevice_is_valid(entry))) return false;
  trdevice_set(device, entry);
  trdevice_term(entry);
  while (array_size(m.pinned_devices) > 1 &&
         !trdevice_is_valid(array_get(m.pinned_devices, array_size(m.pinned_devices) - 1)))
    array_remove(m.pinned_devices, array_size(m.pinned_devices) - 1);
  return true;
}

// ---- [SECTION] Download workers -----------------------------------------------------------------

struct trserver_t {
  msgbuilder_t builder;
  trmanager_t manager;
};

bool read_pin_id(const msg_t* msg, uint64_t& pin_id) {
  const msgdata_t* data = msg_data(msg);
  unsigned long long value = 0;
  if (!data || msgdata_type(data) != MSGDATATYPE_Object ||
      !msgdata_get(data, nullptr, CAMERAFIELD_InternalPinID, value))
    return false;
  pin_id = value;
  return true;
}

void trserver_handle(msgnode_t& node, const msg_t* msg, void* userctx) {
  trserver_t& server = *static_cast<trserver_t*>(userctx);
  if (!TL_ASSERT(msg_type(msg) == MSGTYPE_Request) || !TL_ASSERT(msg_id(msg) == TRANSPORTMSG_DownloadInternal)) {
    msgnode_sendnack(node, msg, nullptr);
    return;
  }
  uint64_t pin_id = 0;
  trdevice_scope device;
  if (!read_pin_id(msg, pin_id) || !trmanager_repin(server.manager, pin_id, device)) {
    msgnode_sendnack(node, msg, nullptr);
    return;
  }
  trdevice_async_download(device);
  msgbuilder_t& b = server.builder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  const bool sent = msgbuilder_begin(b, TRANSPORTMSG_DownloadInternal, MSGDATATYPE_Object) &&
                    msgbuilder_add(b, CAMERAFIELD_InternalPinID, static_cast<unsigned long long>(pin_id)) &&
                    msgbuilder_end(b, &reply) && reply && msgnode_sendack(node, msg, reply);
  msgbuilder_unlock(b);
  // The pin id travels back in the reply's user id, so even a bare nack
  // gives the device back.
  if (!sent) msgnode_sendnack(node, msg, nullptr);
}

void trnode_thread(void* arg) {
  msgnode_t* node = static_cast<msgnode_t*>(arg);
  if (!TL_ASSERT(node != nullptr)) return;
  trserver_t server;
  msgbuilder_init(server.builder);
  trmanager_init(server.manager);
  string_scope name;
  string_setref(name, "trthread");
  msgchannel_setname(msgnode_id(*node), name);
  msgnode_attach(*node, trserver_handle, &server);
  while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
  msgbuilder_term(server.builder);
  trmanager_term(server.manager);
  msgnode_detach(*node);
}

// The reply of a worker, on the camera thread: the device comes back.
void trmanager_handle(msgnode_t&, const msg_t* msg, void* userctx) {
  trmanagerimpl_t& m = *static_cast<trmanagerimpl_t*>(userctx);
  TL_ASSERT(msg_type(msg) == MSGTYPE_Reply);
  TL_ASSERT(msg_id(msg) == TRANSPORTMSG_DownloadInternal);
  if (msg_type(msg) != MSGTYPE_Reply) return;
  uint64_t pin_id = msg_user_id(msg);
  uint64_t body_pin = 0;
  if (read_pin_id(msg, body_pin)) TL_ASSERT(body_pin == pin_id);
  trdevice_scope device;
  // A device the camera thread took back as soon as its job was done may
  // have been handed over again since: only its current hand-over's answer
  // gives it back.
  if (!unpin(m, pin_id, device) || trdevice_handed_pin(device) != pin_id) return;
  trdevice_handed_pin(device) = 0;
  if (!trdevice_is_available(device)) trdevice_set_available(device, true);
  if (trdevice_job(device) == TRDEVICEJOB_Refetch) trdevice_settle(device);
}

}  // namespace

// ---- [SECTION] Open, cycle, close ---------------------------------------------------------------

void trmanager_init(trmanager_t& m) {
  m.impl = static_cast<trmanagerimpl_t*>(register_context(CONTEXTSLOT_TransportManager, create, destroy));
}

void trmanager_term(trmanager_t& m) { m.impl = nullptr; }

void trmanager_open(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return;
  trmanagerimpl_t& r = *m.impl;
  r.closing = false;
  trdriver_open(r.driver);
  msgnode_attach(r.node, trmanager_handle, &r);
  string_scope name;
  string_setref(name, "trmanager");
  msgchannel_setname(msgnode_id(r.node), name);
}

namespace {

bool hand_over(trmanagerimpl_t& r, trdevice_t& device);

void discard(trdevice_t& d) {
  trdevice_close(d);
  trdevice_reset(d);
  trdevice_term(d);
}

// Inserts an opened device under its camera key; false when another device
// already has that key.
bool track(trmanagerimpl_t& r, trdevice_t& d) {
  TL_ASSERT(string_not_empty(trdevice_key(d)));
  return hashtable_insert(r.devices, d);
}

bool is_listed(const array_t<pnpid_t>& ids, const pnpid_t& id) {
  for (const pnpid_t& other : ids)
    if (pnpid_eq(other, id)) return true;
  return false;
}

// A device whose worker finished its open or reopen: back with the camera
// thread at once, before the worker's answer (which then only unpins it).
void take_back(trdevice_t& d) {
  if (trdevice_is_available(d) || !trdevice_job_done(d)) return;
  trdevice_handed_pin(d) = 0;
  trdevice_set_available(d, true);
}

// Opened and reopened devices that are back: tracked under their camera
// key, or closed; one whose id vanished meanwhile is retired (a reopened
// camera is reported lost) or let go (a new one was never seen).
void settle_opening(trmanagerimpl_t& r) {
  for (uint64_t i = 0; i < array_size(r.opening);) {
    trdevice_t d = array_get(r.opening, i);
    take_back(d);
    if (!trdevice_is_available(d)) {
      ++i;
      continue;
    }
    array_remove(r.opening, i);
    const trdevicejob_t job = trdevice_job(d);
    pnpid_scope id;
    pnpid_set(id, trdevice_job_id(d));
    const bool ok = trdevice_settle(d);
    if (!is_listed(r.device_ids, id)) {
      if (job == TRDEVICEJOB_Reopen) {
        if (!transport_is_lost(trdevice_transport(d))) trdevice_set_lost(d);
        if (array_append(r.pending_disconnect, d)) continue;
      }
      discard(d);
      continue;
    }
    // A failed reopen keeps its key (and so its place) to be tried again.
    const bool keyed = job == TRDEVICEJOB_Reopen ? string_not_empty(trdevice_key(d)) : ok;
    if (keyed && track(r, d)) continue;
    if (job == TRDEVICEJOB_Reopen || (ok && transport_is_open(trdevice_transport(d))))
      TL_LOG_ERROR(Camera, "failed to track camera: %s", TL_LOG_TEXT(id->id));
    discard(d);
  }
}

// A camera that had unsaved photos when it vanished is back and ready: its
// worker looks them up and queues them again.
void schedule_refetches(trmanagerimpl_t& r) {
  for (uint64_t i = 0; i < array_size(r.unsaved);) {
    trdevice_t* found = nullptr;
    const string_t& key = array_get(r.unsaved, i).camera_key;
    if (!hashtable_find(r.devices, key, found) || !trdevice_is_available(*found) ||
        !mtpdevice_is_ready(trdevice_mtp(*found)) || transport_has_failed(trdevice_transport(*found)) ||
        trdevice_job(*found) != TRDEVICEJOB_Download) {
      ++i;
      continue;
    }
    trdevice_t& d = *found;
    array_scope<trunsaved_t> mine;
    for (uint64_t j = i; j < array_size(r.unsaved);) {
      if (!string_eq(array_get(r.unsaved, j).camera_key, trdevice_key(d))) {
        ++j;
        continue;
      }
      array_append(mine.get(), array_get(r.unsaved, j));
      array_remove(r.unsaved, j);
    }
    TL_LOG_INFO(Camera, "%s] looking up %llu photos not saved before the camera went away",
                TL_LOG_TEXT(trdevice_camera(d).serial_number), static_cast<unsigned long long>(array_size(mine.get())));
    trdevice_prepare_refetch(d, mine.get());
    if (!hand_over(r, d)) {
      trdevice_run_job(d);
      trdevice_settle(d);
    }
  }
}

// A vanished device whose worker has answered: its photos are orphaned and
// it is closed, to be reported lost for the rest of this cycle. Its photos
// still to be downloaded wait for the camera to come back.
bool retire_one(trmanagerimpl_t& r) {
  for (uint64_t i = 0; i < array_size(r.pending_disconnect); ++i) {
    trdevice_t d = array_get(r.pending_disconnect, i);
    if (!trdevice_is_available(d)) continue;
    if (trdevice_job(d) != TRDEVICEJOB_Download) trdevice_settle(d);
    trdevice_collect_unsaved(d, r.unsaved);
    const mtpdevice_t& mtp = trdevice_mtp(d);
    for (uint64_t k = 0; k < mtpdevice_num_objects(mtp); ++k) {
      trobject_t removed{nullptr};
      if (!hashtable_remove(r.objects, mtpdevice_object_key(mtp, k), removed)) continue;
      trobject_set_orphan(removed);
      trobject_term(removed);
    }
    array_remove(r.pending_disconnect, i);
    trdevice_close(d);
    if (!array_append(r.lost_devices, d)) trdevice_term(d);
    return true;
  }
  return false;
}

uint64_t queued_downloads(trdevice_t& d) {
  if (!trdevice_is_available(d)) return 0;
  return array_size(trdevice_mtp(d).pending_downloads);
}

// The downloads a worker holds (a device each) and those still queued.
uint64_t count_pending(trmanagerimpl_t& r) {
  uint64_t pending = 0;
  {
    std::lock_guard<std::mutex> lock(r.pinned_lock);
    if (array_size(r.pinned_devices) > 1)
      for (const trdevice_t& d : r.pinned_devices) pending += trdevice_is_valid(d) ? 1 : 0;
  }
  hashtable_foreach(r.devices, [&pending](trdevice_t& d) { pending += queued_downloads(d); });
  return pending;
}

// A queued download that can still run: the link is up and the device takes it.
bool can_download(trdevice_t& d) {
  if (!trdevice_is_available(d)) return false;
  mtpdevice_t& mtp = trdevice_mtp(d);
  transport_t& t = trdevice_transport(d);
  return transport_is_open(t) && !transport_is_lost(t) && !transport_has_failed(t) && !mtpdevice_has_failed(mtp) &&
         mtpdevice_has_pending_downloads(mtp);
}

// Runs what is still queued on a device, on the camera thread: the workers
// are gone, and a queued photo is downloaded rather than dropped. True when
// one ran.
bool complete_downloads(trmanagerimpl_t& r, trdevice_t& d) {
  if (!trdevice_is_available(d)) return false;
  mtpdevice_t& mtp = trdevice_mtp(d);
  uint64_t limit = array_size(mtp.pending_downloads);
  bool ran = false;
  while (limit-- > 0 && can_download(d)) {
    // Counted before it runs too: one announced after the count had reached
    // nothing shows while it downloads.
    r.finishing.store(count_pending(r), std::memory_order_relaxed);
    mtpdevice_execute_downloads(mtp);
    ran = true;
    r.finishing.store(count_pending(r), std::memory_order_relaxed);
  }
  return ran;
}

}  // namespace

uint32_t trmanager_update_begin(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return 0;
  trmanagerimpl_t& r = *m.impl;
  uint32_t flags = trdriver_update(r.driver);
  hashtable_foreach(r.devices, [&flags](trdevice_t& d) {
    if (trdevice_is_available(d)) flags |= transport_update(trdevice_transport(d));
  });
  constexpr uint32_t CHANGES =
      CAMERAUPDATEFLAG_DeviceAttached | CAMERAUPDATEFLAG_DeviceDetached | CAMERAUPDATEFLAG_DeviceFailed;
  if (flags & CHANGES) r.detect_pending = true;
  if (r.detect_pending && !timer_is_running(r.detect_timer)) {
    trmanager_detect(m);
    timer_start(r.detect_timer, TRMANAGER_DETECT_SPACING_MS, TIMEUNIT_Milliseconds);
  }
  settle_opening(r);
  retire_one(r);
  if (array_not_empty(r.unsaved)) schedule_refetches(r);
  return flags;
}

void trmanager_update_end(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return;
  release_all(m.impl->lost_devices);
}

void trmanager_finish_downloads(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return;
  trmanagerimpl_t& r = *m.impl;
  const bool first = !r.closing;
  r.closing = true;
  // A worker looks for end-of-messages only between requests: every
  // download already handed over finishes first.
  for (int32_t p = 0; p < r.num_threadpools; ++p)
    for (int32_t i = 0; i < r.threadpools[p].num_threads; ++i)
      msgchannel_sendeom(msgnode_id(r.threadpools[p].threads[i].node));
  // Told before it is shown: whoever reads the count finds the line first.
  const uint64_t pending = count_pending(r);
  if (first && pending > 0)
    TL_LOG_INFO(Camera, "waiting for pending downloads to complete: %llu", static_cast<unsigned long long>(pending));
  r.finishing.store(pending, std::memory_order_relaxed);
  for (int32_t p = 0; p < r.num_threadpools; ++p) {
    trpool_t& pool = r.threadpools[p];
    for (int32_t i = 0; i < pool.num_threads; ++i) {
      trthread_t& w = pool.threads[i];
      if (thread_is_running(w.thread)) thread_wait(w.thread, 0, TIMEUNIT_Infinite);
      thread_term(w.thread);
      msgnode_term(w.node);
    }
    reset_pool(pool);
  }
  r.num_threadpools = 0;
  // The workers' last answers give their devices back now: left queued,
  // they would reach the next open and unpin whatever holds their pin ids.
  if (msgnode_is_attached(r.node)) msgchannel_pump(0, TIMEUNIT_Zero);
  {
    std::lock_guard<std::mutex> lock(r.pinned_lock);
    for (trdevice_t& d : r.pinned_devices)
      if (trdevice_is_valid(d) && !trdevice_is_available(d)) trdevice_set_available(d, true);
    release_all(r.pinned_devices);
  }
  r.finishing.store(count_pending(r), std::memory_order_relaxed);
  trmanager_complete_downloads(m);
}

bool trmanager_complete_downloads(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return false;
  trmanagerimpl_t& r = *m.impl;
  if (!TL_ASSERT(r.closing)) return false;
  bool ran = false;
  hashtable_foreach(r.devices, [&](trdevice_t& d) { ran = complete_downloads(r, d) || ran; });
  r.finishing.store(count_pending(r), std::memory_order_relaxed);
  return ran;
}

uint64_t trmanager_num_finishing(trmanager_t& m) {
  return m.impl ? m.impl->finishing.load(std::memory_order_relaxed) : 0;
}

void trmanager_close(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return;
  trmanagerimpl_t& r = *m.impl;
  trmanager_finish_downloads(m);

  hashtable_foreach(r.objects, let_go);
  hashtable_term(r.objects);
  hashtable_init(r.objects);
  release_all(r.lost_devices);
  for (trdevice_t& d : r.opening) {
    trdevice_settle(d);
    trdevice_close(d);
    trdevice_reset(d);
  }
  release_all(r.opening);
  release_unsaved(r.unsaved);
  for (trdevice_t& d : r.pending_disconnect) {
    trdevice_close(d);
    trdevice_reset(d);
  }
  release_all(r.pending_disconnect);
  hashtable_foreach(r.devices, [](trdevice_t& d) {
    trdevice_close(d);
    trdevice_reset(d);
    trdevice_term(d);
  });
  hashtable_term(r.devices);
  hashtable_init(r.devices);
  release_ids(r.device_ids);
  r.detect_pending = false;
  timer_stop(r.detect_timer);
  trdriver_close(r.driver);
  if (msgnode_is_attached(r.node)) msgnode_detach(r.node);
  r.finishing.store(0, std::memory_order_relaxed);
}

hashtable_t<trdevice_t>& trmanager_devices(trmanager_t& m) { return m.impl->devices; }
array_t<trdevice_t>& trmanager_lost_devices(trmanager_t& m) { return m.impl->lost_devices; }
hashtable_t<trobject_t>& trmanager_objects(trmanager_t& m) { return m.impl->objects; }
trdriver_t& trmanager_driver(trmanager_t& m) { return m.impl->driver; }

int32_t trmanager_num_threadpools(trmanager_t& m) { return m.impl->num_threadpools; }

int32_t trmanager_threadpool_port(trmanager_t& m, int32_t pool) {
  return pool >= 0 && pool < TRMANAGER_MAX_POOLS ? m.impl->threadpools[pool].port : -1;
}

int32_t trmanager_threadpool_threads(trmanager_t& m, int32_t pool) {
  return pool >= 0 && pool < TRMANAGER_MAX_POOLS ? m.impl->threadpools[pool].num_threads : 0;
}

uint64_t trmanager_num_pinned(trmanager_t& m) {
  std::lock_guard<std::mutex> lock(m.impl->pinned_lock);
  return array_size(m.impl->pinned_devices);
}

// ---- [SECTION] Detection ------------------------------------------------------------------------

namespace {

void append_ids(string_t& text, const char* prefix, const array_t<pnpid_t>& ids) {
  for (const pnpid_t& id : ids)
    string_appendf(text, "\n%s%s port=%d id=%s", prefix, string_cstr(transporttype_to_str(id.type)), int(id.port),
                   TL_LOG_TEXT(id.id));
}

bool find_id(array_t<pnpid_t>& ids, const pnpid_t& id, uint64_t& index) {
  for (index = 0; index < array_size(ids); ++index)
    if (pnpid_eq(array_get(ids, index), id)) return true;
  return false;
}

// Waits, at most TRMANAGER_OPEN_WAIT_MS, for the workers opening new
// cameras: a healthy camera is tracked by the time detection returns, a
// silent one does not hold the camera thread longer.
void wait_for_opens(const array_t<trdevice_t>& started) {
  timer_t wait;
  timer_init(wait);
  timer_start(wait, TRMANAGER_OPEN_WAIT_MS, TIMEUNIT_Milliseconds);
  for (;;) {
    bool all = true;
    for (const trdevice_t& d : started) all = all && (trdevice_is_available(d) || trdevice_job_done(d));
    if (all || !timer_is_running(wait)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  timer_term(wait);
}

}  // namespace

bool trmanager_detect(trmanager_t& m) {
  if (!TL_ASSERT(m.impl != nullptr)) return false;
  trmanagerimpl_t& r = *m.impl;
  r.detect_pending = false;
  timer_stop(r.detect_timer);

  array_scope<pnpid_t> stale, current, fresh;
  for (const pnpid_t& id : r.device_ids) array_append(stale.get(), id);
  array_clear(r.device_ids);
  const bool result = trdriver_detect(r.driver, current);
  for (const pnpid_t& id : current.get()) {
    uint64_t at = 0;
    if (find_id(stale, id, at)) {
      pnpid_term(array_get(stale.get(), at));
      array_remove(stale.get(), at);
    } else {
      pnpid_t copy;
      pnpid_init(copy);
      pnpid_set(copy, id);
      if (!array_append(fresh.get(), copy)) pnpid_term(copy);
    }
  }
  {
    scratch_t text;
    string_setf(text, "detected devices: %u new, %u stale", unsigned(array_size(fresh.get())),
                unsigned(array_size(stale.get())));
    append_ids(text, "stale: ", stale);
    append_ids(text, "new:   ", fresh);
    TL_LOG_INFO(Camera, "%s", string_cstr(text.str));
    if (log_is_enabled(LOGLEVEL_Verbose, LOGMODULE_Camera)) {
      string_setf(text, "detected devices: %u total", unsigned(array_size(current.get())));
      append_ids(text, "", current);
      log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s", string_cstr(text.str));
    }
  }

  for (const pnpid_t& id : stale.get()) {
    // One being opened or reopened by its worker fails its commands at once
    // and is retired when it is back.
    for (trdevice_t& d : r.opening)
      if (pnpid_eq(trdevice_job_id(d), id) && !transport_is_lost(trdevice_transport(d))) trdevice_set_lost(d);
    trdevice_t found{nullptr};
    hashtable_foreach(r.devices, [&](trdevice_t& d) {
      if (!trdevice_is_valid(found) && pnpid_eq(transport_pnpid(trdevice_transport(d)), id)) found = d;
    });
    if (!trdevice_is_valid(found)) continue;
    // Commands fail at once from now on, also on a download worker.
    trdevice_set_lost(found);
    trdevice_t removed{nullptr};
    hashtable_remove(r.devices, trdevice_key(found), removed);
    if (!array_append(r.pending_disconnect, removed)) trdevice_term(removed);
  }

  // A USB camera is opened by its worker: one that does not answer holds
  // that worker, not the camera thread. A simulated one opens at once here.
  array_scope<trdevice_t> started;
  for (const pnpid_t& id : fresh.get()) {
    trdevice_t d{nullptr};
    if (id.type == TRANSPORTTYPE_USB) {
      if (!trdevice_prepare_open(d, id) || !array_append(r.opening, d)) {
        TL_LOG_ERROR(Camera, "failed to open transport: %s", TL_LOG_TEXT(id.id));
        trdevice_term(d);
        continue;
      }
      // No worker to be had: opened on this thread.
      if (!hand_over(r, d)) trdevice_run_job(d);
      array_append(started.get(), d);
      continue;
    }
    if (trdevice_open(d, id) && track(r, d)) continue;
    if (trdevice_is_valid(d) && transport_is_open(trdevice_transport(d)))
      TL_LOG_ERROR(Camera, "failed to track camera: %s", TL_LOG_TEXT(id.id));
    if (trdevice_is_valid(d)) {
      trdevice_close(d);
      trdevice_reset(d);
    }
    trdevice_term(d);
  }

  for (const pnpid_t& id : current.get()) {
    pnpid_t copy;
    pnpid_init(copy);
    pnpid_set(copy, id);
    if (!array_append(r.device_ids, copy)) pnpid_term(copy);
  }
  release_ids(current);
  release_ids(stale);
  release_ids(fresh);

  // A failed link is opened again by its worker; the device leaves the table
  // meanwhile, as another camera may answer at the same id.
  array_scope<trdevice_t> failed;
  hashtable_foreach(r.devices, [&failed](trdevice_t& d) {
    if (trdevice_is_available(d) && transport_has_failed(trdevice_transport(d))) array_append(failed.get(), d);
  });
  for (trdevice_t& d : failed.get()) {
    trdevice_t removed{nullptr};
    hashtable_remove(r.devices, trdevice_key(d), removed);
    trdevice_prepare_reopen(removed);
    if (!array_append(r.opening, removed)) {
      trdevice_run_job(removed);
      trdevice_settle(removed);
      discard(removed);
      continue;
    }
    if (!hand_over(r, removed)) trdevice_run_job(removed);
  }

  if (array_not_empty(started.get())) wait_for_opens(started.get());
  settle_opening(r);
  return result;
}

// ---- [SECTION] Tracked photos -------------------------------------------------------------------

bool trmanager_find_device(trmanager_t& m, const string_t& key, trdevice_t& device) {
  trdevice_t* found = nullptr;
  if (!hashtable_find(m.impl->devices, key, found)) return false;
  trdevice_set(device, *found);
  return true;
}

bool trmanager_find_object(trmanager_t& m, const string_t& key, trobject_t& object) {
  trobject_t* found = nullptr;
  if (!hashtable_find(m.impl->objects, key, found)) return false;
  trobject_set(object, *found);
  return true;
}

void trmanager_add(trmanager_t& m, const trdevice_t& device, mtpobject_t* object) {
  if (!object || !TL_ASSERT(string_not_empty(object->photo.key))) return;
  trobject_t* found = nullptr;
  if (hashtable_find(m.impl->objects, object->photo.key, found)) return;
  trobject_t o{nullptr};
  if (!trobject_alloc(o, device, object)) return;
  if (!hashtable_insert(m.impl->objects, o)) trobject_term(o);
}

void trmanager_retired(trmanager_t& m, const string_t& key) {
  trobject_t* found = nullptr;
  if (hashtable_find(m.impl->objects, key, found)) trobject_retired(*found);
}

void trmanager_clean(trmanager_t& m) {
  trmanagerimpl_t& r = *m.impl;
  TL_LOG_INFO(Camera, "cleaning %zu photo objects from store", size_t(hashtable_size(r.objects)));
  hashtable_foreach(r.objects, let_go);
  hashtable_term(r.objects);
  hashtable_init(r.objects);
  release_unsaved(r.unsaved);
  hashtable_foreach(r.devices, [](trdevice_t& d) { trdevice_clean(d); });
}

bool trmanager_repin(trmanager_t& m, uint64_t pin_id, trdevice_t& device) {
  if (!TL_ASSERT(m.impl != nullptr)) return false;
  std::lock_guard<std::mutex> lock(m.impl->pinned_lock);
  if (pin_id == 0 || pin_id >= array_size(m.impl->pinned_devices)) return false;
  const trdevice_t& entry = array_get(m.impl->pinned_devices, pin_id);
  if (!trdevice_is_valid(entry)) return false;
  trdevice_set(device, entry);
  return true;
}

// ---- [SECTION] Handing devices to workers -------------------------------------------------------

namespace {

trthread_t* choose_thread(trmanagerimpl_t& r, trdevice_t& device) {
  int32_t pool = -1;
  int32_t index = -1;
  if (trdevice_get_thread(device, pool, index)) return &r.threadpools[pool].threads[index];
  const int32_t port = pnpid_port(trdevice_pnpid(device));
  for (int32_t p = 0; p < r.num_threadpools && pool < 0; ++p)
    if (r.threadpools[p].port == port) pool = p;
  if (pool < 0) {
    if (r.num_threadpools >= TRMANAGER_MAX_POOLS) {
      pool = 0;
    } else {
      pool = r.num_threadpools++;
      TL_LOG_INFO(Camera, "initialising threadpool[%d] for port: %d", pool, port);
      trpool_t& fresh = r.threadpools[pool];
      fresh.port = port;
      fresh.num_threads = 0;
      fresh.next_thread = 0;
    }
  }
  trpool_t& p = r.threadpools[pool];
  index = p.next_thread;
  p.next_thread = (index + 1) % TRMANAGER_POOL_THREADS;
  if (index >= p.num_threads) {
    TL_LOG_INFO(Camera, "starting download thread[%d] for port: %d", index, p.port);
    msgnode_init(p.threads[index].node);
    thread_init(p.threads[index].thread);
    p.num_threads += 1;
  }
  trdevice_set_thread(device, pool, index);
  return &p.threads[index];
}

// The worker's node attached: started now when it is not running. The
// camera thread waits a bounded time; a worker that does not come up leaves
// the device with the camera thread, its downloads queued for later.
bool ensure_running(trthread_t& w) {
  if (thread_is_running(w.thread) && msgnode_is_attached(w.node)) return true;
  if (!thread_is_running(w.thread)) {
    thread_term(w.thread);
    string_scope name;
    string_setref(name, "tl transport");
    if (!thread_run(w.thread, name, trnode_thread, &w.node)) return false;
  }
  msgnode_wait(w.node, TRMANAGER_WORKER_START_MS, TIMEUNIT_Milliseconds);
  if (msgnode_is_attached(w.node)) return true;
  TL_LOG_ERROR(Camera, "download thread did not start within %lld ms",
               static_cast<long long>(TRMANAGER_WORKER_START_MS));
  return false;
}

// The device goes to its worker with the job it was prepared for (its
// queued downloads when none). False leaves it with the camera thread.
bool hand_over(trmanagerimpl_t& r, trdevice_t& device) {
  if (!TL_ASSERT(trdevice_is_available(device))) return false;
  if (r.closing) return false;
  trthread_t* w = choose_thread(r, device);
  if (!w || !ensure_running(*w)) return false;
  trdevice_set_available(device, false);
  const uint64_t pin_id = pin(r, device);
  trdevice_handed_pin(device) = pin_id;
  bool sent = false;
  if (pin_id != 0) {
    msgbuilder_lock(r.builder);
    msg_t* request = nullptr;
    sent = msgbuilder_begin(r.builder, TRANSPORTMSG_DownloadInternal, MSGDATATYPE_Object) &&
           msgbuilder_add(r.builder, CAMERAFIELD_InternalPinID, static_cast<unsigned long long>(pin_id)) &&
           msgbuilder_end(r.builder, &request) && request &&
           msgnode_sendrequest(r.node, msgnode_id(w->node), uint32_t(pin_id), request);
    msgbuilder_unlock(r.builder);
  }
  if (sent) return true;
  trdevice_scope unpinned;
  if (pin_id != 0) unpin(r, pin_id, unpinned);
  trdevice_handed_pin(device) = 0;
  trdevice_set_available(device, true);
  return false;
}

}  // namespace

void trmanager_schedule_download(trmanager_t& m, trdevice_t& device) {
  if (!TL_ASSERT(m.impl != nullptr) || !TL_ASSERT(trdevice_is_available(device))) return;
  // Not handed over: the device stays with the camera thread and its
  // downloads are offered again at its next cycle end.
  hand_over(*m.impl, device);
}

}  // namespace tl
