// Tracked devices: the shared record, open, close and reopen, the request
// queues and the update cycle.
//
// [SECTION] Record
// [SECTION] Open, close, reopen
// [SECTION] Queues
// [SECTION] Cycle and requests
#include "tl/camera/trdevice.h"

#include <new>

#include "tl/mtp/mtpobject.h"
#include "cameratransport/transport.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/trmanager.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"

namespace tl {

struct trdeviceimpl_t {
  bool is_available;
  bool clean_requested;
  int32_t thread_pool;
  int32_t thread_index;
  uint32_t pending_batch_num;
  uint32_t trigger_index;
  transport_t transport;
  mtpdevice_t mtp;
  array_t<uint32_t> completed_tasks;
  array_t<uint32_t> failed_tasks;
  array_t<mtpdevicedownload_t> pending_downloads;
  array_t<trurgenttask_t> urgent_tasks;
};

namespace {

// ---- [SECTION] Record ---------------------------------------------------------------------

#define TL_TRDEVICE_SERIAL(impl) TL_LOG_TEXT((impl).mtp.camera.serial_number)

void release_record(void* p, void*) {
  trdeviceimpl_t& r = *static_cast<trdeviceimpl_t*>(p);
  TL_ASSERT_MSG(r.is_available, "released device is available");
  TL_ASSERT_MSG(array_is_empty(r.completed_tasks) && array_is_empty(r.failed_tasks) &&
                    array_is_empty(r.pending_downloads) && array_is_empty(r.urgent_tasks),
                "released device has no queued request");
  if (transport_is_open(r.transport)) transport_close(r.transport);
  transport_term(r.transport);
  // What the device still queues is let go with it.
  array_clear(r.mtp.completed_tasks);
  array_clear(r.mtp.pending_downloads);
  mtpdevice_term(r.mtp);
  array_term(r.completed_tasks);
  array_term(r.failed_tasks);
  array_term(r.pending_downloads);
  array_term(r.urgent_tasks);
  r.~trdeviceimpl_t();
}

trdeviceimpl_t* record_new() {
  void* p = memory_alloc(sizeof(trdeviceimpl_t), 8, TRDEVICE_TAG, MEMFLAG_None);
  if (!p) return nullptr;
  trdeviceimpl_t* r = new (p) trdeviceimpl_t();
  r->is_available = true;
  r->clean_requested = false;
  r->thread_pool = -1;
  r->thread_index = -1;
  r->pending_batch_num = 0;
  r->trigger_index = 0;
  transport_init(r->transport);
  mtpdevice_init(r->mtp);
  array_init(r->completed_tasks);
  array_init(r->failed_tasks);
  array_init(r->pending_downloads);
  array_init(r->urgent_tasks);
  memory_atfree(p, release_record, nullptr);
  return r;
}

void manager_add(trdevice_t& d, mtpobject_t* object) {
  trmanager_scope m;
  trmanager_add(m, d, object);
}

void manager_schedule(trdevice_t& d) {
  trmanager_scope m;
  trmanager_schedule_download(m, d);
}

}  // namespace

void trdevice_init(trdevice_t& d) { d.impl = nullptr; }

void trdevice_term(trdevice_t& d) {
  if (d.impl) memory_decref(d.impl);
  d.impl = nullptr;
}

void trdevice_set(trdevice_t& d, const trdevice_t& other) {
  if (d.impl == other.impl) return;
  if (other.impl) memory_incref(other.impl);
  trdevice_term(d);
  d.impl = other.impl;
}

bool trdevice_is_valid(const trdevice_t& d) { return d.impl != nullptr; }

const string_t& trdevice_key(const trdevice_t& d) { return d.impl ? d.impl->mtp.camera.key : get_empty_str(); }

// ---- [SECTION] Open, close, reopen ------------------------------------------------------------

bool trdevice_open(trdevice_t& d, const pnpid_t& id) {
  if (!TL_ASSERT(d.impl == nullptr)) return false;
  d.impl = record_new();
  if (!d.impl || !transport_open(d.impl->transport, id, d.impl->mtp)) {
    TL_LOG_ERROR(Camera, "failed to open transport: %s", TL_LOG_TEXT(id.id));
    return false;
  }
  TL_LOG_INFO(Camera, "%s] transport opened: %s", TL_TRDEVICE_SERIAL(*d.impl), TL_LOG_TEXT(id.id));
  return true;
}

void trdevice_close(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  TL_ASSERT(r.is_available);
  const bool lost = transport_is_lost(r.transport);
  if (lost)
    mtpdevice_lost(r.mtp);
  else
    mtpdevice_disconnect(r.mtp);
  transport_close(r.transport);
  if (string_not_empty(r.mtp.camera.key))
    TL_LOG_INFO(Camera, "%s] transport closed (%s): %s", TL_TRDEVICE_SERIAL(r), lost ? "lost" : "disconnected",
                TL_LOG_TEXT(r.transport.pnpid.id));
}

bool trdevice_reopen(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return false;
  trdeviceimpl_t& r = *d.impl;
  TL_ASSERT(r.is_available);
  pnpid_scope id;
  pnpid_set(id, r.transport.pnpid);
  TL_LOG_INFO(Camera, "%s] attempting to reopen transport: %s", TL_TRDEVICE_SERIAL(r), TL_LOG_TEXT(id->id));
  const bool connected = r.mtp.is_connected;
  string_scope key;
  string_set(key, r.mtp.camera.key);
  // A link hiccup must not cost the photos waiting for download: the queue
  // leaves the PTP device before the session ends (which would fail every
  // entry) and goes back once the same camera answers again.
  array_scope<mtpdevicedownload_t> kept;
  for (const mtpdevicedownload_t& e : r.mtp.pending_downloads) array_append(kept.get(), e);
  for (const mtpdevicedownload_t& e : r.pending_downloads) array_append(kept.get(), e);
  array_clear(r.mtp.pending_downloads);
  array_clear(r.pending_downloads);
  if (transport_is_lost(r.transport))
    mtpdevice_lost(r.mtp);
  else
    mtpdevice_disconnect(r.mtp);
  transport_close(r.transport);
  const bool ok = transport_open(r.transport, id, r.mtp);
  if (ok) {
    TL_LOG_INFO(Camera, "%s] transport reopened: %s", TL_TRDEVICE_SERIAL(r), TL_LOG_TEXT(id->id));
    if (connected) mtpdevice_connect(r.mtp);
  } else {
    TL_LOG_ERROR(Camera, "failed to reopen transport: %s", TL_LOG_TEXT(id->id));
  }
  if (!ok || string_eq(key, r.mtp.camera.key)) {
    for (const mtpdevicedownload_t& e : kept.get()) array_append(r.pending_downloads, e);
  } else {
    TL_LOG_WARNING(Camera, "%s] another camera answers at %s: %llu queued downloads dropped", TL_TRDEVICE_SERIAL(r),
                   TL_LOG_TEXT(id->id), static_cast<unsigned long long>(array_size(kept.get())));
    for (const mtpdevicedownload_t& e : kept.get())
      if (e.task_id != 0) array_append(r.failed_tasks, e.task_id);
  }
  return ok;
}

void trdevice_reset(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  TL_ASSERT(r.is_available && !r.mtp.is_connected);
  mtpdevice_update_begin(r.mtp);
  mtpdevice_update_end(r.mtp);
  array_clear(r.completed_tasks);
  array_clear(r.failed_tasks);
  array_clear(r.pending_downloads);
  array_clear(r.urgent_tasks);
}

// ---- [SECTION] State -------------------------------------------------------------------------

bool trdevice_is_available(const trdevice_t& d) { return d.impl && d.impl->is_available; }

bool trdevice_set_available(trdevice_t& d, bool value) {
  if (!TL_ASSERT(d.impl != nullptr)) return false;
  const bool previous = d.impl->is_available;
  TL_ASSERT(previous != value);
  d.impl->is_available = value;
  return previous;
}

mtpdevice_t& trdevice_mtp(trdevice_t& d) {
  TL_ASSERT(d.impl->is_available);
  return d.impl->mtp;
}

camera_t& trdevice_camera(trdevice_t& d) {
  TL_ASSERT(d.impl->is_available);
  return d.impl->mtp.camera;
}

const pnpid_t& trdevice_pnpid(const trdevice_t& d) { return d.impl->transport.pnpid; }
transport_t& trdevice_transport(trdevice_t& d) { return d.impl->transport; }
uint32_t& trdevice_trigger_index(trdevice_t& d) { return d.impl->trigger_index; }

void trdevice_update_metadata(trdevice_t& d) {
  if (!trdevice_is_available(d)) return;
  camerametadatarecord_t& m = d.impl->mtp.camera.metadata;
  if (camerametadatarecord_is_valid(m))
    d.impl->trigger_index = camerametadata_trigger_index(camerametadatarecord_value(m));
}

array_t<uint32_t>& trdevice_completed_tasks(trdevice_t& d) { return d.impl->completed_tasks; }
array_t<uint32_t>& trdevice_failed_tasks(trdevice_t& d) { return d.impl->failed_tasks; }

bool trdevice_get_thread(const trdevice_t& d, int32_t& pool, int32_t& index) {
  if (!d.impl) return false;
  pool = d.impl->thread_pool;
  index = d.impl->thread_index;
  return pool != -1 && index != -1;
}

void trdevice_set_thread(trdevice_t& d, int32_t pool, int32_t index) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  if (!TL_ASSERT(d.impl->thread_pool == -1 && d.impl->thread_index == -1)) return;
  d.impl->thread_pool = pool;
  d.impl->thread_index = index;
}

void trdevice_set_lost(trdevice_t& d) {
  if (d.impl) transport_set_lost(d.impl->transport);
}

// ---- [SECTION] Queues ----------------------------------------------------------------------

namespace {

void run_urgent_tasks(trdeviceimpl_t& r) {
  for (const trurgenttask_t& u : r.urgent_tasks) {
    if (u.is_disconnect) {
      mtpdevice_disconnect(r.mtp);
      array_append(r.completed_tasks, u.task_id);
    } else {
      array_append(mtpdevice_shutterbutton(r.mtp, u.state) ? r.completed_tasks : r.failed_tasks, u.task_id);
    }
  }
  array_clear(r.urgent_tasks);
}

void run_downloads(trdeviceimpl_t& r) {
  for (const mtpdevicedownload_t& e : r.pending_downloads) {
    if (e.object->is_saved) {
      if (e.task_id != 0) array_append(r.completed_tasks, e.task_id);
      continue;
    }
    if (!mtpdevice_download(r.mtp, *e.object, e.task_id)) {
      if (e.task_id != 0) array_append(r.failed_tasks, e.task_id);
      continue;
    }
    // A download kept over a reopen keeps its delete-after.
    if (e.delete_after)
      for (mtpdevicedownload_t& q : r.mtp.pending_downloads)
        if (q.object == e.object) q.delete_after = true;
  }
  array_clear(r.pending_downloads);
}

}  // namespace

// ---- [SECTION] Cycle and requests -------------------------------------------------------------

uint32_t trdevice_update_begin(trdevice_t& d) {
  if (!d.impl || !d.impl->is_available) return 0;
  trdeviceimpl_t& r = *d.impl;
  if (r.pending_batch_num != 0) {
    mtpdevice_set_batch_num(r.mtp, r.pending_batch_num);
    r.pending_batch_num = 0;
  }
  if (mtpdevice_has_failed(r.mtp)) transport_set_failed(r.transport);
  // A failed link keeps both queues for its reopen; a vanished one has none
  // coming, so they are answered now.
  if (!transport_has_failed(r.transport) || transport_is_lost(r.transport)) {
    run_urgent_tasks(r);
    run_downloads(r);
  }
  const uint32_t flags = mtpdevice_update_begin(r.mtp);
  if (flags & CAMERAUPDATEFLAG_Photo)
    for (mtpobject_t* o : r.mtp.updated_objects) manager_add(d, o);
  return flags;
}

void trdevice_update_end(trdevice_t& d) {
  if (!d.impl) return;
  trdeviceimpl_t& r = *d.impl;
  array_clear(r.completed_tasks);
  array_clear(r.failed_tasks);
  if (!r.is_available) return;
  mtpdevice_update_end(r.mtp);
  if (mtpdevice_has_failed(r.mtp)) transport_set_failed(r.transport);
  if (transport_has_failed(r.transport) || transport_is_lost(r.transport)) return;
  if (mtpdevice_has_pending_downloads(r.mtp)) {
    TL_ASSERT(r.mtp.is_connected);
    manager_schedule(d);
    return;
  }
  TL_ASSERT(array_is_empty(r.pending_downloads));
  if (r.clean_requested && mtpdevice_clean(r.mtp)) r.clean_requested = false;
}

void trdevice_download(trdevice_t& d, mtpobject_t& object, uint32_t task_id) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  if (r.is_available && object.is_saved) {
    array_append(r.completed_tasks, task_id);
    return;
  }
  array_append(r.pending_downloads, mtpdevicedownload_t{task_id, &object, false});
  if (r.is_available && !transport_has_failed(r.transport)) run_downloads(r);
}

void trdevice_disconnect(trdevice_t& d, uint32_t task_id) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  array_append(d.impl->urgent_tasks, trurgenttask_t{true, task_id, CAMERASHUTTERBUTTONSTATE_Unknown});
  if (d.impl->is_available) run_urgent_tasks(*d.impl);
}

void trdevice_shutterbutton(trdevice_t& d, uint32_t task_id, camerashutterbuttonstate_t state) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  array_append(d.impl->urgent_tasks, trurgenttask_t{false, task_id, state});
  if (d.impl->is_available) run_urgent_tasks(*d.impl);
}

void trdevice_set_batch_num(trdevice_t& d, uint32_t batch_num) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  d.impl->pending_batch_num = batch_num;
  if (d.impl->is_available && batch_num != 0) {
    mtpdevice_set_batch_num(d.impl->mtp, batch_num);
    d.impl->pending_batch_num = 0;
  }
}

void trdevice_clean(trdevice_t& d) {
  if (d.impl) d.impl->clean_requested = true;
}

void trdevice_async_download(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  TL_ASSERT(!d.impl->is_available);
  mtpdevice_execute_downloads(d.impl->mtp);
}

}  // namespace tl
