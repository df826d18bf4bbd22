// Tracked devices: the shared record, open, close and reopen, the request
// queues, the update cycle, and the recovery jobs its worker runs.
//
// [SECTION] Record
// [SECTION] Open, close, reopen
// [SECTION] State
// [SECTION] Queues
// [SECTION] Cycle and requests
// [SECTION] Recovery jobs
#include "tl/camera/trdevice.h"

#include <atomic>
#include <new>

#include "cameratransport/transport.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/trmanager.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

TL_ENUM_DEFINE(trdevicejob, TRDEVICEJOB, TL_TRDEVICEJOB_LIST, Plain)

// A photo whose download was queued: it is fetched again after the link
// comes back, unless it was saved meanwhile.
struct trwanted_t {
  mtpobject_t* object;
  bool delete_after;
};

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
  array_t<trwanted_t> wanted;  // queued for download, not saved yet (camera thread)
  // The worker's job: written by the camera thread before the hand-over and
  // read by the worker, which writes only the results below it.
  trdevicejob_t job;
  pnpid_t job_id;
  string_t job_key;                             // the camera key before a reopen
  array_t<mtpdevicedownload_t> held_downloads;  // aside over a reopen (camera thread)
  array_t<trwanted_t> refetch_objects;          // a reopen's photos to look up again
  array_t<trunsaved_t> refetch_photos;          // a returning camera's photos to look up again
  bool job_ok;
  bool job_same_camera;
  std::atomic<bool> job_done;  // set last by the worker
  uint64_t handed_pin;         // camera thread
};

namespace {

// ---- [SECTION] Record ---------------------------------------------------------------------------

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
  array_term(r.wanted);
  pnpid_term(r.job_id);
  string_term(r.job_key);
  array_term(r.held_downloads);
  array_term(r.refetch_objects);
  for (trunsaved_t& u : r.refetch_photos) trunsaved_term(u);
  array_term(r.refetch_photos);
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
  array_init(r->wanted);
  r->job = TRDEVICEJOB_Download;
  pnpid_init(r->job_id);
  string_init(r->job_key);
  array_init(r->held_downloads);
  array_init(r->refetch_objects);
  array_init(r->refetch_photos);
  r->job_ok = false;
  r->job_same_camera = false;
  r->job_done.store(false);
  r->handed_pin = 0;
  memory_atfree(p, release_record, nullptr);
  return r;
}

void manager_add(trdevice_t& d, mtpobject_t* object) {
  trmanager_scope m;
  trmanager_add(m, d, object);
}

void manager_retired(const string_t& key, void*) {
  trmanager_scope m;
  trmanager_retired(m, key);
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

// ---- [SECTION] Open, close, reopen --------------------------------------------------------------

namespace {

// The open itself, with its log lines; on the worker, or on the camera
// thread for a simulated camera.
bool open_link(trdeviceimpl_t& r) {
  if (!transport_open(r.transport, r.job_id, r.mtp)) {
    TL_LOG_ERROR(Camera, "failed to open transport: %s", TL_LOG_TEXT(r.job_id.id));
    return false;
  }
  TL_LOG_INFO(Camera, "%s] transport opened: %s", TL_TRDEVICE_SERIAL(r), TL_LOG_TEXT(r.job_id.id));
  return true;
}

void refetch_objects(trdeviceimpl_t& r);

// Close and open again with the same id; the queues were set aside by the
// camera thread, so the session's end fails none of them.
bool reopen_link(trdeviceimpl_t& r) {
  TL_LOG_INFO(Camera, "%s] attempting to reopen transport: %s", TL_TRDEVICE_SERIAL(r), TL_LOG_TEXT(r.job_id.id));
  const bool connected = r.mtp.is_connected;
  if (transport_is_lost(r.transport))
    mtpdevice_lost(r.mtp);
  else
    mtpdevice_disconnect(r.mtp);
  transport_close(r.transport);
  const bool ok = transport_open(r.transport, r.job_id, r.mtp);
  if (ok) {
    TL_LOG_INFO(Camera, "%s] transport reopened: %s", TL_TRDEVICE_SERIAL(r), TL_LOG_TEXT(r.job_id.id));
    if (connected) mtpdevice_connect(r.mtp);
  } else {
    TL_LOG_ERROR(Camera, "failed to reopen transport: %s", TL_LOG_TEXT(r.job_id.id));
  }
  r.job_same_camera = ok && string_eq(r.job_key, r.mtp.camera.key);
  if (r.job_same_camera) refetch_objects(r);
  array_clear(r.refetch_objects);
  return ok;
}

}  // namespace

bool trdevice_open(trdevice_t& d, const pnpid_t& id) {
  if (!trdevice_prepare_open(d, id)) {
    TL_LOG_ERROR(Camera, "failed to open transport: %s", TL_LOG_TEXT(id.id));
    return false;
  }
  trdevice_run_job(d);
  return trdevice_settle(d);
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
  TL_ASSERT(d.impl->is_available);
  trdevice_prepare_reopen(d);
  trdevice_run_job(d);
  return trdevice_settle(d);
}

bool trdevice_connect(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return false;
  trdeviceimpl_t& r = *d.impl;
  if (!transport_is_open(r.transport)) {
    TL_LOG_INFO(Camera, "%s] connect: the transport is closed, opening it again: %s", TL_TRDEVICE_SERIAL(r),
                TL_LOG_TEXT(r.transport.pnpid.id));
    if (!trdevice_reopen(d) || !transport_is_open(r.transport)) {
      TL_LOG_ERROR(Camera, "%s] failed to connect camera: its transport did not open again: %s", TL_TRDEVICE_SERIAL(r),
                   TL_LOG_TEXT(r.transport.pnpid.id));
      if (r.mtp.is_connected) mtpdevice_disconnect(r.mtp);
      return false;
    }
  }
  return mtpdevice_connect(r.mtp);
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

// ---- [SECTION] State ----------------------------------------------------------------------------

bool trdevice_is_available(const trdevice_t& d) { return d.impl && d.impl->is_available; }

bool trdevice_set_available(trdevice_t& d, bool value) {
  if (!TL_ASSERT(d.impl != nullptr)) return false;
  const bool previous = d.impl->is_available;
  TL_ASSERT(previous != value);
  d.impl->is_available = value;
  return previous;
}

uint32_t trdevice_objects_generation(const trdevice_t& d) { return d.impl ? d.impl->mtp.objects_generation : 0; }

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

// ---- [SECTION] Queues ---------------------------------------------------------------------------

namespace {

bool is_wanted(const trdeviceimpl_t& r, const mtpobject_t* o) {
  for (const trwanted_t& w : r.wanted)
    if (w.object == o) return true;
  return false;
}

void want(trdeviceimpl_t& r, const mtpdevicedownload_t& e) {
  if (e.object && !is_wanted(r, e.object)) array_append(r.wanted, trwanted_t{e.object, e.delete_after});
}

// Every photo now queued joins the wanted list, and the saved or deleted
// ones leave it: what stays is what a lost link must not cost.
void note_wanted(trdeviceimpl_t& r) {
  for (uint64_t i = array_size(r.wanted); i-- > 0;) {
    const mtpobject_t* o = array_get(r.wanted, i).object;
    if (o->is_saved || !o->exists) array_remove(r.wanted, i);
  }
  for (const mtpdevicedownload_t& e : r.mtp.pending_downloads) want(r, e);
  for (const mtpdevicedownload_t& e : r.pending_downloads) want(r, e);
  for (const mtpdevicedownload_t& e : r.held_downloads) want(r, e);
}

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

// ---- [SECTION] Cycle and requests ---------------------------------------------------------------

uint32_t trdevice_update_begin(trdevice_t& d) {
  if (!d.impl || !d.impl->is_available) return 0;
  trdeviceimpl_t& r = *d.impl;
  if (r.pending_batch_num != 0) {
    mtpdevice_set_batch_num(r.mtp, r.pending_batch_num);
    r.pending_batch_num = 0;
  }
  if (mtpdevice_has_failed(r.mtp) || transport_is_stalled(r.transport)) transport_set_failed(r.transport);
  // A failed link keeps both queues for its reopen; a vanished one has none
  // coming, so they are answered now.
  if (!transport_has_failed(r.transport) || transport_is_lost(r.transport)) {
    run_urgent_tasks(r);
    run_downloads(r);
  }
  const uint32_t flags = mtpdevice_update_begin(r.mtp);
  // A vanished device's photos were let go when it was retired; its last
  // cycle reports them, it does not track them again.
  if ((flags & CAMERAUPDATEFLAG_Photo) && !transport_is_lost(r.transport))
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
  note_wanted(r);
  // Only once no list here points at a photo that may be retired.
  if (array_is_empty(r.pending_downloads) && array_is_empty(r.held_downloads) && array_is_empty(r.refetch_objects))
    mtpdevice_retire_objects(r.mtp, manager_retired, nullptr);
  if (mtpdevice_has_failed(r.mtp) || transport_is_stalled(r.transport)) transport_set_failed(r.transport);
  if (transport_has_failed(r.transport) || transport_is_lost(r.transport)) return;
  if (mtpdevice_has_pending_downloads(r.mtp)) {
    TL_ASSERT(r.mtp.is_connected);
    manager_schedule(d);
    return;
  }
  TL_ASSERT(array_is_empty(r.pending_downloads));
  if (r.clean_requested && mtpdevice_clean(r.mtp)) {
    r.clean_requested = false;
    array_clear(r.wanted);  // the records are gone
  }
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
  trdevice_run_job(d);
}

// ---- [SECTION] Recovery jobs --------------------------------------------------------------------

void trunsaved_init(trunsaved_t& u) {
  string_init(u.camera_key);
  string_init(u.photo_key);
  string_init(u.original_path);
  string_init(u.persistent_id);
  string_init(u.computed_name);
  string_init(u.session_name);
  string_init(u.date_captured);
  u.file_size = 0;
  u.storage_id = 0;
  u.session_num = 0;
  u.batch_num = 0;
  u.sequence_num = 0;
  u.delete_after = false;
}

void trunsaved_term(trunsaved_t& u) {
  string_term(u.camera_key);
  string_term(u.photo_key);
  string_term(u.original_path);
  string_term(u.persistent_id);
  string_term(u.computed_name);
  string_term(u.session_name);
  string_term(u.date_captured);
}

namespace {

bool owns(const mtpdevice_t& d, const mtpobject_t& o) {
  return o.owner_index < array_size(d.objects) && array_get(d.objects, o.owner_index) == &o;
}

// Queued again as an automatic download; Disk mode's delete-after stays.
void queue_again(trdeviceimpl_t& r, mtpobject_t& o, bool delete_after) {
  if (!mtpdevice_download(r.mtp, o, 0)) return;
  if (delete_after)
    for (mtpdevicedownload_t& q : r.mtp.pending_downloads)
      if (q.object == &o) q.delete_after = true;
  TL_LOG_INFO(Camera, "%s] photo queued again for download: %s", TL_TRDEVICE_SERIAL(r),
              TL_LOG_TEXT(o.photo.computed_name));
}

// The camera still has the file at the object's handle: its ObjectInfo
// names the same file of the same size (handles need not outlive a session).
// A camera that cannot be asked is taken at its word.
bool still_at_handle(trdeviceimpl_t& r, const mtpobject_t& o) {
  mtpdevice_t& d = r.mtp;
  if (!mtpdeviceinfo_is_supported(d.deviceinfo, MTPCOMMAND_GetObjectInfo)) return true;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  uint32_t handle = o.info.handle;
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetObjectInfo, &handle, 1)) return false;
  mtpobjectinfo_t info;
  mtpobjectinfo_init(info);
  uint64_t pos = 0;
  const bool same = mtpobjectinfo_parse(info, d.protocol, handle, buf, pos) &&
                    string_eq(info.filename, o.info.filename) && info.num_bytes == o.info.num_bytes;
  mtpobjectinfo_term(info);
  return same;
}

// After a reopen that the same camera answered: the photos whose download
// was queued or failed before it are looked up and queued again.
void refetch_objects(trdeviceimpl_t& r) {
  for (const trwanted_t& w : r.refetch_objects) {
    mtpobject_t& o = *w.object;
    if (o.is_saved || !o.exists || o.in_memory || !owns(r.mtp, o)) continue;
    if (!mtpdevice_is_ready(r.mtp)) return;
    if (!still_at_handle(r, o)) {
      TL_LOG_WARNING(Camera, "%s] photo not found again on the camera: %s", TL_TRDEVICE_SERIAL(r),
                     TL_LOG_TEXT(o.photo.computed_name));
      continue;
    }
    queue_again(r, o, w.delete_after);
  }
}

// The camera announced the photo again itself (a new object for the same
// file): it is downloaded as that one.
bool announced_again(const trdeviceimpl_t& r, const trunsaved_t& u) {
  // Retired photos were saved: none of them is an unsaved one again.
  for (const mtpobject_t* o : r.mtp.objects) {
    if (!o) continue;
    const photo_t& p = o->photo;
    if (string_not_empty(u.persistent_id) && string_eq(u.persistent_id, p.persistent_id)) return true;
    if (string_eq(u.original_path, p.original_path) && u.file_size == p.file_size &&
        string_eq(u.date_captured, p.date_captured))
      return true;
  }
  return false;
}

mtpobject_t* find_photo(trdeviceimpl_t& r, const string_t& key) {
  for (uint64_t i = array_size(r.mtp.objects); i-- > 0;)
    if (string_eq(mtpdevice_object_key(r.mtp, i), key)) return mtpdevice_object(r.mtp, i);
  return nullptr;
}

// A camera that vanished and came back: its unsaved photos are found again
// on it and given back their keys and names, then queued.
void refetch_photos(trdeviceimpl_t& r) {
  mtpdevice_t& d = r.mtp;
  const bool can_list = mtpdeviceinfo_is_supported(d.deviceinfo, MTPCOMMAND_GetObjectHandles) &&
                        mtpdeviceinfo_is_supported(d.deviceinfo, MTPCOMMAND_GetObjectInfo);
  for (const trunsaved_t& u : r.refetch_photos) {
    if (!can_list || !mtpdevice_is_ready(d)) {
      TL_LOG_WARNING(Camera, "%s] photo left on the camera, which cannot be searched now: %s", TL_TRDEVICE_SERIAL(r),
                     TL_LOG_TEXT(u.computed_name));
      continue;
    }
    if (announced_again(r, u)) continue;
    mtpobject_t* o = nullptr;
    if (mtpdevice_relink(d, u.photo_key, u.original_path, u.persistent_id, u.storage_id, u.computed_name,
                         u.session_name, u.session_num, u.batch_num, u.sequence_num))
      o = find_photo(r, u.photo_key);
    // A file of the same name but another size is another photo (cameras
    // repeat names across folders and cards): it keeps a key of its own.
    const bool other = o && u.file_size != 0 && o->photo.file_size != u.file_size;
    if (other) string_setuuid(o->photo.key);
    if (!o || other) {
      TL_LOG_WARNING(Camera, "%s] photo not found again on the camera: %s", TL_TRDEVICE_SERIAL(r),
                     TL_LOG_TEXT(u.computed_name));
      continue;
    }
    queue_again(r, *o, u.delete_after);
  }
  for (trunsaved_t& u : r.refetch_photos) trunsaved_term(u);
  array_clear(r.refetch_photos);
}

}  // namespace

bool trdevice_prepare_open(trdevice_t& d, const pnpid_t& id) {
  if (!TL_ASSERT(d.impl == nullptr)) return false;
  d.impl = record_new();
  if (!d.impl) return false;
  trdeviceimpl_t& r = *d.impl;
  r.job = TRDEVICEJOB_Open;
  pnpid_set(r.job_id, id);
  // The pool is chosen by the id's port before the worker opens it.
  pnpid_set(r.transport.pnpid, id);
  return true;
}

void trdevice_prepare_reopen(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  TL_ASSERT(r.is_available);
  note_wanted(r);
  r.job = TRDEVICEJOB_Reopen;
  r.job_done.store(false);
  pnpid_set(r.job_id, r.transport.pnpid);
  string_set(r.job_key, r.mtp.camera.key);
  // A link hiccup must not cost the photos waiting for download: the queue
  // leaves the PTP device before the session ends (which would fail every
  // entry) and goes back once the same camera answers again.
  for (const mtpdevicedownload_t& e : r.mtp.pending_downloads) array_append(r.held_downloads, e);
  for (const mtpdevicedownload_t& e : r.pending_downloads) array_append(r.held_downloads, e);
  array_clear(r.mtp.pending_downloads);
  array_clear(r.pending_downloads);
  // The rest of what was wanted (a download that failed on the broken link)
  // is looked up again on the worker.
  array_clear(r.refetch_objects);
  for (const trwanted_t& w : r.wanted) {
    bool held = false;
    for (const mtpdevicedownload_t& e : r.held_downloads) held = held || e.object == w.object;
    if (!held && !w.object->is_saved && w.object->exists) array_append(r.refetch_objects, w);
  }
}

void trdevice_prepare_refetch(trdevice_t& d, array_t<trunsaved_t>& photos) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  TL_ASSERT(r.is_available);
  r.job = TRDEVICEJOB_Refetch;
  r.job_done.store(false);
  for (const trunsaved_t& u : photos) array_append(r.refetch_photos, u);
  array_clear(photos);  // the entries' strings now belong to the device
}

trdevicejob_t trdevice_job(const trdevice_t& d) { return d.impl ? d.impl->job : TRDEVICEJOB_Unknown; }

bool trdevice_job_done(const trdevice_t& d) { return d.impl && d.impl->job_done.load(std::memory_order_acquire); }

const pnpid_t& trdevice_job_id(const trdevice_t& d) { return d.impl->job_id; }

uint64_t& trdevice_handed_pin(trdevice_t& d) { return d.impl->handed_pin; }

void trdevice_run_job(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  switch (r.job) {
    case TRDEVICEJOB_Open: r.job_ok = open_link(r); break;
    case TRDEVICEJOB_Reopen: r.job_ok = reopen_link(r); break;
    case TRDEVICEJOB_Refetch:
      refetch_photos(r);
      r.job_ok = true;
      break;
    default:
      mtpdevice_execute_downloads(r.mtp);
      r.job_ok = true;
      break;
  }
  r.job_done.store(true, std::memory_order_release);
}

bool trdevice_settle(trdevice_t& d) {
  if (!TL_ASSERT(d.impl != nullptr)) return false;
  trdeviceimpl_t& r = *d.impl;
  const trdevicejob_t job = r.job;
  const bool ok = r.job_ok;
  r.job = TRDEVICEJOB_Download;
  r.job_done.store(false);
  if (job != TRDEVICEJOB_Reopen) return ok;
  if (!ok || r.job_same_camera) {
    // Before what was asked for meanwhile.
    for (const mtpdevicedownload_t& e : r.pending_downloads) array_append(r.held_downloads, e);
    array_clear(r.pending_downloads);
    for (const mtpdevicedownload_t& e : r.held_downloads) array_append(r.pending_downloads, e);
  } else {
    TL_LOG_WARNING(Camera, "%s] another camera answers at %s: %llu queued downloads dropped", TL_TRDEVICE_SERIAL(r),
                   TL_LOG_TEXT(r.job_id.id), static_cast<unsigned long long>(array_size(r.held_downloads)));
    for (const mtpdevicedownload_t& e : r.held_downloads)
      if (e.task_id != 0) array_append(r.failed_tasks, e.task_id);
    array_clear(r.wanted);
  }
  array_clear(r.held_downloads);
  return ok;
}

void trdevice_collect_unsaved(trdevice_t& d, array_t<trunsaved_t>& out) {
  if (!TL_ASSERT(d.impl != nullptr)) return;
  trdeviceimpl_t& r = *d.impl;
  note_wanted(r);
  if (string_is_empty(r.mtp.camera.key)) return;
  for (const trwanted_t& w : r.wanted) {
    const mtpobject_t& o = *w.object;
    if (o.is_saved || !o.exists || o.in_memory || !owns(r.mtp, o)) continue;
    const photo_t& p = o.photo;
    trunsaved_t u;
    trunsaved_init(u);
    string_set(u.camera_key, r.mtp.camera.key);
    string_set(u.photo_key, p.key);
    string_set(u.original_path, p.original_path);
    string_set(u.persistent_id, p.persistent_id);
    string_set(u.computed_name, p.computed_name);
    string_set(u.session_name, p.session_name);
    string_set(u.date_captured, p.date_captured);
    u.file_size = p.file_size;
    u.storage_id = p.storage_id;
    u.session_num = p.session_num;
    u.batch_num = p.batch_num;
    u.sequence_num = p.sequence_num;
    u.delete_after = w.delete_after;
    if (!array_append(out, u)) trunsaved_term(u);
  }
}

}  // namespace tl
