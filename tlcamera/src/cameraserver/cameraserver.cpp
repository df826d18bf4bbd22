// The camera server: the run loop, request handling (one operation per
// request id, looked up in a table), the device update step, events and
// replies.
//
// [SECTION] Tasks and replies
// [SECTION] Events
// [SECTION] Device update step
// [SECTION] Requests
// [SECTION] Run loop
#include "tl/camera/cameraserver.h"

#include "tl/camera/camera.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/cameralist.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photo.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/metrics.h"
#include "tl/core/pathsafe.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

namespace {

// The flags whose change is worth a CameraUpdated; ShutterButton rides along.
constexpr uint32_t CAMERAUPDATED_FLAGS = 0x83EBF8;
constexpr int64_t PUMP_MS = 16;

const char* request_name(uint16_t id) { return string_cstr(gridmsg_to_str(gridmsg_t(id))); }

// ---- [SECTION] Tasks and replies ----------------------------------------------------------------

// Finished-task ids come from devices; one the tracker no longer has is passed over.
task_t<msg_t>* find_task(cameraserver_t& s, uint32_t id) {
  for (task_t<msg_t>* t : s.tasks.tasks)
    if (t->mapping == id) return t;
  return nullptr;
}

// What a Shoot fired and left out, taken from the server; false for another request.
bool take_skipped(cameraserver_t& s, uint32_t task_id, stringarray_t& keys, uint32_t& listed, uint32_t& fired) {
  for (uint64_t i = 0; i < array_size(s.skipped); ++i) {
    cameraserverskipped_t& e = array_get(s.skipped, i);
    if (e.task_id != task_id) continue;
    stringarray_set(keys, e.keys);
    listed = e.num_listed;
    fired = e.num_fired;
    stringarray_term(e.keys);
    array_remove(s.skipped, i);
    return true;
  }
  return false;
}

// A reply body: an Object of the request's id, naming the skipped cameras.
bool build_reply(cameraserver_t& s, uint16_t id, const stringarray_t& skipped, msg_t** out) {
  msgbuilder_t& b = s.builder;
  if (!msgbuilder_begin(b, id, MSGDATATYPE_Object)) return false;
  if (stringarray_not_empty(skipped) && !msgbuilder_add(b, CAMERAFIELD_CameraKeys, skipped)) return false;
  if (!msgbuilder_end(b, out) || !*out) return false;
  (*out)->msg_type = MSGTYPE_Reply;
  return true;
}

void send_reply(cameraserver_t& s, msgnode_t& node, task_t<msg_t>* task) {
  const msg_t& request = task_obj(task);
  const bool ok = task_result(task);
  stringarray_scope skipped;
  uint32_t listed = 0, fired = 0;
  const bool shot = take_skipped(s, task->mapping, skipped, listed, fired) && request.msg_id == GRIDMSG_Shoot;
  if (ok || !shot) {
    TL_LOG_INFO(Camera, "camera response: %s - %s", request_name(request.msg_id), ok ? "ok" : "failed");
  } else if (fired == 0 && stringarray_not_empty(skipped)) {
    TL_LOG_INFO(Camera, "camera response: %s - failed: %u of %u cameras did not fire (busy)",
                request_name(request.msg_id), unsigned(stringarray_size(skipped)), unsigned(listed));
  } else if (fired == 0) {
    TL_LOG_INFO(Camera, "camera response: %s - failed: a selected camera was not found", request_name(request.msg_id));
  } else {
    TL_LOG_INFO(Camera, "camera response: %s - failed: a camera's capture failed", request_name(request.msg_id));
  }
  msgbuilder_lock(s.builder);
  msg_t* reply = nullptr;
  const bool built = (ok || stringarray_not_empty(skipped)) && build_reply(s, request.msg_id, skipped, &reply);
  bool sent = false;
  if (ok) sent = built && msgnode_sendack(node, &request, reply);
  if (!sent) msgnode_sendnack(node, &request, ok ? nullptr : (built ? reply : nullptr));
  msgbuilder_unlock(s.builder);
}

// A camera whose part of a command failed after the request was taken in:
// the reply names it, as it names those that failed at once. A Shoot's
// reply names only the cameras that did not fire.
void note_failed(cameraserver_t& s, task_t<msg_t>& task, const string_t& key) {
  if (task_obj(&task).msg_id == GRIDMSG_Shoot) return;
  cameraserverskipped_t* entry = nullptr;
  for (cameraserverskipped_t& e : s.skipped)
    if (e.task_id == task.mapping) entry = &e;
  if (!entry) {
    cameraserverskipped_t fresh;
    fresh.task_id = task.mapping;
    fresh.num_listed = 0;
    fresh.num_fired = 0;
    stringarray_init(fresh.keys);
    if (!array_append(s.skipped, fresh)) {
      stringarray_term(fresh.keys);
      return;
    }
    entry = &array_get(s.skipped, array_size(s.skipped) - 1);
  }
  if (!stringarray_lcontains(entry->keys, key)) stringarray_append(entry->keys, key);
}

// One unit of a task gone (the device's, when known); the reply when it was the last.
void finish_unit(cameraserver_t& s, msgnode_t& node, uint32_t id, bool ok, const string_t* key = nullptr) {
  task_t<msg_t>* task = find_task(s, id);
  if (!task) return;
  if (!TL_ASSERT(task->num_pending > 0)) return;
  if (!ok && key) note_failed(s, *task, *key);
  if (task_decr(task, ok)) send_reply(s, node, task);
  tasktracker_discard(s.tasks, task);
}

// ---- [SECTION] Events ---------------------------------------------------------------------------

template <typename F>
void send_event(cameraserver_t& s, msgnode_t& node, gridmsg_t id, F&& fill) {
  msgbuilder_t& b = s.builder;
  msgbuilder_lock(b);
  msg_t* msg = nullptr;
  if (msgbuilder_begin(b, uint16_t(id), MSGDATATYPE_Object) && fill(b) && msgbuilder_end(b, &msg) && msg) {
    msg->msg_type = MSGTYPE_Event;
    msgnode_sendevent(node, msg);
  } else {
    TL_LOG_ERROR(Camera, "failed to build camera event: %s", string_cstr(gridmsg_to_str(id)));
  }
  msgbuilder_unlock(b);
}

void event_CameraUpdated(cameraserver_t& s, msgnode_t& node, trdevice_t& device, uint32_t flags, uint32_t value_mask,
                         uint32_t range_mask) {
  if (!TL_ASSERT(trdevice_is_available(device))) return;
  // Metadata is shared through its process-wide record, never published here.
  if (!TL_ASSERT((flags & CAMERAUPDATEFLAG_Metadata) == 0)) flags &= ~uint32_t(CAMERAUPDATEFLAG_Metadata);
  if ((flags & CAMERAUPDATED_FLAGS) == 0) return;
  camera_t& camera = trdevice_camera(device);
  send_event(s, node, GRIDMSG_CameraUpdated,
             [&](msgbuilder_t& b) { return camera_add(camera, b, flags, value_mask, range_mask); });
}

}  // namespace

// ---- [SECTION] Device update step ---------------------------------------------------------------

void cameraserver_update_camera(cameraserver_t& s, msgnode_t& node, trdevice_t& device) {
  const uint32_t flags = trdevice_update_begin(device);
  if (flags != 0 && TL_ASSERT(trdevice_is_available(device))) {
    mtpdevice_t& mtp = trdevice_mtp(device);
    camera_t& camera = mtp.camera;
    event_CameraUpdated(s, node, device, flags, mtp.property_value_mask, mtp.property_range_mask);
    if (flags & CAMERAUPDATEFLAG_LiveviewImage) {
      send_event(s, node, GRIDMSG_LiveviewUpdated, [&](msgbuilder_t& b) {
        return msgbuilder_add(b, CAMERAFIELD_CameraSelection, cameraselection_to_str(CAMERASELECTION_Single)) &&
               msgbuilder_add(b, CAMERAFIELD_CameraKey, camera.key) &&
               msgbuilder_add(b, CAMERAFIELD_CameraLiveviewImage, camera.liveview.image);
      });
    }
    if (flags & CAMERAUPDATEFLAG_Photo) {
      // A photo changed twice in one cycle (saved, then taken off the card)
      // is listed twice: it is published once, as it now is.
      const array_t<mtpobject_t*>& updated = mtp.updated_objects;
      for (uint64_t i = 0; i < array_size(updated); ++i) {
        mtpobject_t* object = array_get(updated, i);
        bool seen = false;
        for (uint64_t j = 0; j < i && !seen; ++j) seen = array_get(updated, j) == object;
        // With the tie to its file, for this computer's grid alone.
        if (!seen)
          send_event(s, node, GRIDMSG_PhotoUpdated,
                     [&](msgbuilder_t& b) { return photo_add(object->photo, b) && photo_add_tie(object->photo, b); });
      }
    }
    if (flags & CAMERAUPDATEFLAG_TaskComplete) {
      for (const mtpdevicetask_t& t : mtp.completed_tasks) finish_unit(s, node, t.task_id, t.ok, &trdevice_key(device));
    }
  }
  for (uint32_t id : trdevice_completed_tasks(device)) finish_unit(s, node, id, true);
  for (uint32_t id : trdevice_failed_tasks(device)) finish_unit(s, node, id, false, &trdevice_key(device));
  trdevice_update_end(device);
}

// ---- [SECTION] Requests -------------------------------------------------------------------------

namespace {

struct request_t {
  cameraserver_t& s;
  msgnode_t& node;
  const msg_t* msg;
  const msgdata_t* body;
  task_t<msg_t>* task;
};

void update(request_t& r, trdevice_t& device) {
  if (trdevice_is_available(device)) cameraserver_update_camera(r.s, r.node, device);
}

// How a request walks its devices.
enum eachflag_t : unsigned {
  EACH_Any = 0,                // every device of the list, available or not
  EACH_Available = 1u << 0,    // available devices only
  EACH_Counted = 1u << 1,      // a task unit per device before its call: the device answers later
  EACH_AllSucceed = 1u << 2,   // one call's false clears the result
  EACH_RetiredDone = 1u << 3,  // a retired photo (saved, off the camera) is done without a call
};

// The camera list's devices, each given to fn, with an update after each call.
template <typename F>
bool each_camera(request_t& r, unsigned flags, F&& fn) {
  cameralist_scope list;
  bool result = cameralist_get(list, r.msg, (flags & EACH_Available) != 0);
  stringarray_scope failed;
  uint32_t listed = 0;
  for (trdevice_t& device : cameralist_devices(list)) {
    if (flags & EACH_Counted) task_incr(r.task);
    const bool ok = fn(device, r.task->mapping);
    listed += 1;
    if ((flags & EACH_AllSucceed) && !ok) {
      result = false;
      stringarray_append(failed, trdevice_key(device));
    }
    update(r, device);
  }
  // The reply names the cameras that failed, as a Shoot's names those that did not fire.
  if (stringarray_not_empty(failed)) {
    cameraserverskipped_t entry;
    entry.task_id = r.task->mapping;
    entry.num_listed = listed;
    entry.num_fired = 0;
    stringarray_init(entry.keys);
    stringarray_set(entry.keys, failed);
    if (!array_append(r.s.skipped, entry)) stringarray_term(entry.keys);
  }
  return result;
}

// The photo list's objects, each given to fn with its device, as each_camera.
template <typename F>
bool each_photo(request_t& r, unsigned flags, F&& fn) {
  photolist_scope list;
  bool result = photolist_get(list, r.msg, (flags & EACH_Available) != 0);
  for (trobject_t& object : photolist_objects(list)) {
    trdevice_t& device = const_cast<trdevice_t&>(trobject_device(object));
    mtpobject_t* mtp = trobject_mtp(object);
    // While a worker holds its device, a retired photo is not rebuilt.
    if (!mtp && (flags & EACH_RetiredDone) && trobject_is_retired(object)) continue;
    if (!mtp) {
      result = false;
      continue;
    }
    if (flags & EACH_Counted) task_incr(r.task);
    const bool ok = fn(device, *mtp, r.task->mapping);
    if ((flags & EACH_AllSucceed) && !ok) result = false;
    update(r, device);
  }
  return result;
}

// Every device of the manager (EACH_Available: available ones only).
template <typename F>
void each_device(request_t& r, unsigned flags, F&& fn) {
  const bool available_only = (flags & EACH_Available) != 0;
  // A snapshot: the calls below may change what the table holds.
  array_t<trdevice_t> devices;
  array_init(devices);
  hashtable_foreach(trmanager_devices(r.s.trmanager), [&](trdevice_t& d) {
    if (available_only && !trdevice_is_available(d)) return;
    trdevice_t held;
    trdevice_init(held);
    trdevice_set(held, d);
    if (!array_append(devices, held)) trdevice_term(held);
  });
  for (trdevice_t& d : devices) fn(d);
  for (trdevice_t& d : devices) trdevice_term(d);
  array_term(devices);
}

bool get_text(request_t& r, uint16_t field, string_t& out) {
  return r.body && msgdata_get(r.body, nullptr, field, out);
}

// A computed name from outside, as a relative path that stays under the
// download folder.
bool safe_computed_name(const string_t& text, string_t& out) {
  if (pathsafe_clean(out, text)) return true;
  TL_LOG_ERROR(Camera, "refused computed photo name: %s", TL_LOG_TEXT(text));
  return false;
}

bool op_SetOptions(request_t& r) {
  if (!r.body) return false;
  cameracontext_scope context;
  const bool connect_before = cameracontext_auto_connect(context);
  const bool sync_before = cameracontext_auto_synchronise_time(context);
  if (!cameracontext_scan_options(context, r.body)) return true;
  const bool connect_now = !connect_before && cameracontext_auto_connect(context);
  const bool sync_now = !sync_before && cameracontext_auto_synchronise_time(context);
  if (connect_now || sync_now)
    each_device(r, EACH_Available, [&](trdevice_t& d) {
      if (connect_now) mtpdevice_connect(trdevice_mtp(d));
      if (sync_now) mtpdevice_set_datetime(trdevice_mtp(d), 0, TIMEUNIT_Milliseconds);
    });
  return true;
}

bool op_SetBatchNum(request_t& r) {
  unsigned n = 0;
  if (!r.body || !msgdata_get(r.body, nullptr, CAMERAFIELD_PhotoBatchNum, n)) return false;
  {
    cameracontext_scope context;
    cameracontext_set_batch_num(context, n);
  }
  each_device(r, EACH_Any, [&](trdevice_t& d) {
    trdevice_set_batch_num(d, n);
    update(r, d);
  });
  return true;
}

// A single photo none of this computer's cameras has (a restored one, a
// peer's): nothing of it to change here, which is no failure.
bool names_unknown_photo(request_t& r) {
  string_scope mode, key;
  if (!get_text(r, CAMERAFIELD_PhotoSelection, mode) || photoselection_from_str(mode) != PHOTOSELECTION_Single ||
      !get_text(r, CAMERAFIELD_PhotoKey, key))
    return false;
  trmanager_scope manager;
  trobject_scope object;
  return !trmanager_find_object(manager, key, object);
}

void rename_term(cameraserverrename_t& e) {
  trobject_term(e.object);
  string_term(e.name);
  string_term(e.photo_name);
  filename_term(e.file);
}

// The computed name, and the file's new place when the grid moved it: the
// photo's path has one owner, so a reshoot replaces the file it has now.
void apply_rename(const trobject_t& object, const cameraserverrename_t& e) {
  mtpobject_t* mtp = trobject_mtp(object);
  if (!mtp) return;
  string_set(mtp->photo.computed_name, e.name);
  if (!filename_is_valid(e.file) || !mtp->is_saved) return;
  string_set(mtp->photo.name, e.photo_name);
  filename_set(mtp->photo.file, filename_str(e.file));
}

// The moved file's place from the request: only inside the download or
// fallback folder, where the grid moves a photo to.
bool moved_file(request_t& r, string_t& name, filename_t& file) {
  string_scope path;
  if (!get_text(r, CAMERAFIELD_PhotoFilename, path) || string_is_empty(path)) return true;
  string_scope download, fallback;
  {
    cameracontext_scope context;
    cameracontext_download_path(context, download);
    cameracontext_fallback_path(context, fallback);
  }
  const bool inside = (string_not_empty(download) && pathsafe_is_inside(download, path)) ||
                      (string_not_empty(fallback) && pathsafe_is_inside(fallback, path));
  if (!inside) {
    TL_LOG_ERROR(Camera, "refused renamed photo path, outside the photo folders: %s", TL_LOG_TEXT(path));
    return false;
  }
  get_text(r, CAMERAFIELD_PhotoName, name);
  filename_set(file, path);
  return true;
}

bool op_RenamePhoto(request_t& r) {
  string_scope text;
  if (!get_text(r, CAMERAFIELD_PhotoComputedName, text)) return false;
  cameraserverrename_t rename;
  trobject_init(rename.object);
  string_init(rename.name);
  string_init(rename.photo_name);
  filename_init(rename.file);
  bool result = safe_computed_name(text, rename.name) && moved_file(r, rename.photo_name, rename.file);
  if (result && !names_unknown_photo(r)) {
    photolist_scope list;
    result = photolist_get(list, r.msg, false);
    for (trobject_t& object : photolist_objects(list)) {
      if (trdevice_is_available(trobject_device(object))) {
        apply_rename(object, rename);
        continue;
      }
      // Its device's worker may be saving the photo by this name right now.
      cameraserverrename_t pending;
      trobject_init(pending.object);
      trobject_set(pending.object, object);
      string_init(pending.name);
      string_set(pending.name, rename.name);
      string_init(pending.photo_name);
      string_set(pending.photo_name, rename.photo_name);
      filename_init(pending.file);
      filename_set(pending.file, filename_str(rename.file));
      if (!array_append(r.s.renames, pending)) rename_term(pending);
    }
  }
  rename_term(rename);
  return result;
}

bool op_DetectCameras(request_t& r) {
  if (!trmanager_detect(r.s.trmanager)) return false;
  each_device(r, EACH_Available, [&](trdevice_t& d) {
    event_CameraUpdated(r.s, r.node, d, CAMERAUPDATEFLAG_All & ~uint32_t(CAMERAUPDATEFLAG_Metadata),
                        CAMERA_ALL_PROPERTY_BITS, CAMERA_ALL_PROPERTY_BITS);
  });
  return true;
}

bool op_Shoot(request_t& r) {
  long long bulb = -1;
  if (r.body) msgdata_get(r.body, nullptr, GRIDFIELD_BulbTimer, bulb);
  string_scope origin;
  get_text(r, CAMERAFIELD_PhotoOrigin, origin);
  // Every listed camera, so those a download worker holds, and those still
  // busy with a task (the last shot), are known: they do not fire, and the
  // reply says so.
  cameralist_scope list;
  bool result = cameralist_get(list, r.msg, false);
  stringarray_scope skipped;
  uint64_t fired = 0;
  for (trdevice_t& device : cameralist_devices(list)) {
    if (!trdevice_is_available(device) || trdevice_mtp(device).task_pending) {
      stringarray_append(skipped, trdevice_key(device));
      continue;
    }
    task_incr(r.task);
    ++fired;
    mtpdevice_t& mtp = trdevice_mtp(device);
    if (mtp.camera.bulb.is_enabled && bulb >= 0)
      mtpdevice_bulb_capture(mtp, origin, bulb, TIMEUNIT_Milliseconds, r.task->mapping);
    else
      mtpdevice_capture(mtp, origin, r.task->mapping);
    cameraserver_update_camera(r.s, r.node, device);
  }
  cameraserverskipped_t entry;
  entry.task_id = r.task->mapping;
  entry.num_listed = uint32_t(fired + stringarray_size(skipped));
  entry.num_fired = uint32_t(fired);
  stringarray_init(entry.keys);
  stringarray_set(entry.keys, skipped);
  if (!array_append(r.s.skipped, entry)) stringarray_term(entry.keys);
  if (stringarray_is_empty(skipped)) return result;
  string_scope names;
  for (size_t i = 0; i < stringarray_size(skipped); ++i) {
    if (i) string_append(names, ", ");
    string_append(names, stringarray_get(skipped, i));
  }
  TL_LOG_WARNING(Camera, "cameras busy (downloading or taking a photo) did not fire: %s", TL_LOG_TEXT(names));
  // The shot went out when any camera fired; a retry would fire those again.
  return fired == 0 ? false : result;
}

bool get_enable(request_t& r, bool& enable) { return r.body && msgdata_get(r.body, nullptr, GRIDFIELD_Enable, enable); }

bool get_property_type(request_t& r, camerapropertytype_t& type) {
  string_scope text;
  if (!get_text(r, CAMERAFIELD_CameraPropertyType, text)) return false;
  type = camerapropertytype_from_str(text);
  return type != CAMERAPROPERTYTYPE_Unknown;
}

bool op_RelinkPhoto(request_t& r) {
  if (!r.body) return false;
  string_scope selection, key, camera_key, original_path, persistent_id, computed, session_name, name;
  unsigned storage_id = 0, session_num = 0, batch_num = 0, sequence_num = 0;
  const msgdata_t* b = r.body;
  if (!msgdata_get(b, nullptr, CAMERAFIELD_PhotoSelection, selection.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoKey, key.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_CameraKey, camera_key.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoOriginalPath, original_path.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoPersistentID, persistent_id.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoStorageID, storage_id) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoComputedName, computed.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoSessionName, session_name.get()) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoSessionNum, session_num) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoBatchNum, batch_num) ||
      !msgdata_get(b, nullptr, CAMERAFIELD_PhotoSequenceNum, sequence_num))
    return false;
  if (photoselection_from_str(selection) != PHOTOSELECTION_Single) return false;
  trobject_scope object;
  if (trmanager_find_object(r.s.trmanager, key, object)) return trobject_is_valid(object);
  if (!safe_computed_name(computed, name)) return false;
  trdevice_scope device;
  if (!trmanager_find_device(r.s.trmanager, camera_key, device) || !trdevice_is_valid(device) ||
      !trdevice_is_available(device))
    return false;
  const bool ok = mtpdevice_relink(trdevice_mtp(device), key, original_path, persistent_id, storage_id, name,
                                   session_name, session_num, batch_num, sequence_num);
  cameraserver_update_camera(r.s, r.node, device);
  return ok;
}

bool op_SetSequenceNum(request_t& r) {
  unsigned n = 0;
  if (!r.body || !msgdata_get(r.body, nullptr, CAMERAFIELD_PhotoSequenceNum, n)) return false;
  cameracontext_scope context;
  cameracontext_set_sequence_num(context, n);
  return true;
}

bool op_Connect(request_t& r) {
  return each_camera(r, EACH_Available | EACH_AllSucceed, [](trdevice_t& d, uint32_t) { return trdevice_connect(d); });
}

bool op_Disconnect(request_t& r) {
  return each_camera(r, EACH_Counted, [](trdevice_t& d, uint32_t task) {
    trdevice_disconnect(d, task);
    return true;
  });
}

bool op_Autofocus(request_t& r) {
  return each_camera(r, EACH_Available | EACH_Counted, [](trdevice_t& d, uint32_t task) {
    mtpdevice_focus(trdevice_mtp(d), task);
    return true;
  });
}

bool op_Identify(request_t& r) {
  return each_camera(r, EACH_Available | EACH_Counted, [](trdevice_t& d, uint32_t task) {
    mtpdevice_identify(trdevice_mtp(d), task);
    return true;
  });
}

bool op_LiveviewFocus(request_t& r) {
  string_scope text;
  if (!get_text(r, CAMERAFIELD_CameraLiveviewFocusStep, text)) return false;
  const cameraliveviewfocus_t step = cameraliveviewfocus_from_str(text);
  if (step == CAMERALIVEVIEWFOCUS_Unknown) return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed,
                     [step](trdevice_t& d, uint32_t) { return mtpdevice_focus_liveview(trdevice_mtp(d), step); });
}

bool op_LiveviewPosition(request_t& r) {
  int x = 0, y = 0;
  if (!r.body || !msgdata_get(r.body, nullptr, CAMERAFIELD_CameraLiveviewPositionX, x) ||
      !msgdata_get(r.body, nullptr, CAMERAFIELD_CameraLiveviewPositionY, y))
    return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed,
                     [x, y](trdevice_t& d, uint32_t) { return mtpdevice_move_liveview(trdevice_mtp(d), x, y); });
}

// The three live-view switches: the request's Enable given to each camera.
bool switch_each(request_t& r, bool (*fn)(mtpdevice_t&, bool)) {
  bool enable = false;
  if (!get_enable(r, enable)) return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed,
                     [fn, enable](trdevice_t& d, uint32_t) { return fn(trdevice_mtp(d), enable); });
}

bool op_EnableLiveview(request_t& r) { return switch_each(r, mtpdevice_enable_liveview); }
bool op_EnableLiveviewZoom(request_t& r) { return switch_each(r, mtpdevice_zoom_liveview); }
bool op_EnableLiveviewDOF(request_t& r) { return switch_each(r, mtpdevice_enable_dof); }

bool op_EnableVideo(request_t& r) {
  bool enable = false;
  if (!get_enable(r, enable)) return false;
  return each_camera(r, EACH_Available | EACH_Counted, [enable](trdevice_t& d, uint32_t task) {
    mtpdevice_enable_video(trdevice_mtp(d), enable, task);
    return true;
  });
}

bool op_SetProperty(request_t& r) {
  camerapropertytype_t type = CAMERAPROPERTYTYPE_Unknown;
  string_scope value;
  if (!get_property_type(r, type) || !get_text(r, CAMERAFIELD_CameraPropertyValue, value)) return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed, [&](trdevice_t& d, uint32_t) {
    return mtpdevice_set_cameraproperty(trdevice_mtp(d), type, value);
  });
}

bool op_IncrementProperty(request_t& r) {
  camerapropertytype_t type = CAMERAPROPERTYTYPE_Unknown;
  int steps = 0;
  if (!get_property_type(r, type) || !msgdata_get(r.body, nullptr, CAMERAFIELD_CameraPropertyStep, steps)) return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed, [type, steps](trdevice_t& d, uint32_t) {
    return mtpdevice_increment_cameraproperty(trdevice_mtp(d), type, steps);
  });
}

bool op_Download(request_t& r) {
  // A long-saved photo is as good as downloaded, whatever its camera is doing.
  return each_photo(r, EACH_Counted | EACH_RetiredDone, [](trdevice_t& d, mtpobject_t& o, uint32_t task) {
    trdevice_download(d, o, task);
    return true;
  });
}

bool op_Reshoot(request_t& r) {
  return each_photo(r, EACH_Available | EACH_Counted, [](trdevice_t& d, mtpobject_t& o, uint32_t task) {
    mtpdevice_reshoot(trdevice_mtp(d), o, task);
    return true;
  });
}

bool op_Delete(request_t& r) {
  if (names_unknown_photo(r)) return true;
  return each_photo(r, EACH_Available | EACH_AllSucceed,
                    [](trdevice_t& d, mtpobject_t& o, uint32_t) { return mtpdevice_delete_photo(trdevice_mtp(d), o); });
}

bool op_Format(request_t& r) {
  return each_camera(r, EACH_Available | EACH_AllSucceed,
                     [](trdevice_t& d, uint32_t) { return mtpdevice_format(trdevice_mtp(d)); });
}

bool op_SyncClocks(request_t& r) {
  long long offset = 0;
  if (!r.body || !msgdata_get(r.body, nullptr, CAMERAFIELD_CameraDateTimeOffset, offset)) return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed, [offset](trdevice_t& d, uint32_t) {
    return mtpdevice_set_datetime(trdevice_mtp(d), offset, TIMEUNIT_Milliseconds);
  });
}

bool op_CheckClocks(request_t& r) {
  return each_camera(r, EACH_Available | EACH_AllSucceed,
                     [](trdevice_t& d, uint32_t) { return mtpdevice_get_datetime(trdevice_mtp(d)); });
}

bool op_LiveviewFPS(request_t& r) {
  int fps = -1, video_fps = -1;
  const bool has_fps = r.body && msgdata_get(r.body, nullptr, CAMERAFIELD_CameraLiveviewFPS, fps);
  const bool has_video = r.body && msgdata_get(r.body, nullptr, CAMERAFIELD_CameraLiveviewVideoFPS, video_fps);
  if (!has_fps && !has_video) return false;
  return each_camera(r, EACH_Available, [fps, video_fps](trdevice_t& d, uint32_t) {
    mtpdevice_set_liveview_fps(trdevice_mtp(d), fps, video_fps);
    return true;
  });
}

bool op_SetShutterButton(request_t& r) {
  string_scope text;
  if (!get_text(r, CAMERAFIELD_CameraShutterButton, text)) return false;
  const camerashutterbuttonstate_t state = camerashutterbuttonstate_from_str(text);
  if (state == CAMERASHUTTERBUTTONSTATE_Unknown) return false;
  return each_camera(r, EACH_Counted, [state](trdevice_t& d, uint32_t task) {
    trdevice_shutterbutton(d, task, state);
    return true;
  });
}

bool op_CleanNode(request_t& r) {
  trmanager_clean(r.s.trmanager);
  each_device(r, EACH_Available, [&](trdevice_t& d) { cameraserver_update_camera(r.s, r.node, d); });
  return true;
}

bool op_PowerZoomPosition(request_t& r) {
  int position = 0;
  if (!r.body || !msgdata_get(r.body, nullptr, CAMERAFIELD_CameraPowerZoomPosition, position)) return false;
  return each_camera(r, EACH_Available | EACH_Counted, [position](trdevice_t& d, uint32_t task) {
    mtpdevice_powerzoom_position(trdevice_mtp(d), position, task);
    return true;
  });
}

bool op_PowerZoomDirection(request_t& r) {
  string_scope text;
  if (!get_text(r, CAMERAFIELD_CameraPowerZoomDirection, text)) return false;
  const camerapowerzoomdirection_t direction = camerapowerzoomdirection_from_str(text);
  if (direction == CAMERAPOWERZOOMDIRECTION_Unknown) return false;
  return each_camera(r, EACH_Available | EACH_AllSucceed, [direction](trdevice_t& d, uint32_t) {
    return mtpdevice_powerzoom_direction(trdevice_mtp(d), direction);
  });
}

// The operation of one request; false clears the task's ok.
using operation_t = bool (*)(request_t& r);

constexpr unsigned NUM_MSG_IDS = unsigned(GRIDMSG_Unknown) - unsigned(GRIDMSG_NetworkDiscovery);
constexpr unsigned at(gridmsg_t id) { return unsigned(id) - unsigned(GRIDMSG_NetworkDiscovery); }

// The requests this thread serves, by id - 2000; the rest have no entry.
struct operations_t {
  operation_t of[NUM_MSG_IDS];
};

constexpr operations_t make_operations() {
  operations_t table{};
  table.of[at(GRIDMSG_SetOptions)] = op_SetOptions;
  table.of[at(GRIDMSG_SetSequenceNum)] = op_SetSequenceNum;
  table.of[at(GRIDMSG_SetBatchNum)] = op_SetBatchNum;
  table.of[at(GRIDMSG_RenamePhoto)] = op_RenamePhoto;
  table.of[at(GRIDMSG_DetectCameras)] = op_DetectCameras;
  table.of[at(GRIDMSG_Connect)] = op_Connect;
  table.of[at(GRIDMSG_Disconnect)] = op_Disconnect;
  table.of[at(GRIDMSG_Shoot)] = op_Shoot;
  table.of[at(GRIDMSG_Autofocus)] = op_Autofocus;
  table.of[at(GRIDMSG_Identify)] = op_Identify;
  table.of[at(GRIDMSG_LiveviewFocus)] = op_LiveviewFocus;
  table.of[at(GRIDMSG_LiveviewPosition)] = op_LiveviewPosition;
  table.of[at(GRIDMSG_EnableLiveview)] = op_EnableLiveview;
  table.of[at(GRIDMSG_EnableLiveviewZoom)] = op_EnableLiveviewZoom;
  table.of[at(GRIDMSG_EnableLiveviewDOF)] = op_EnableLiveviewDOF;
  table.of[at(GRIDMSG_EnableVideo)] = op_EnableVideo;
  table.of[at(GRIDMSG_SetProperty)] = op_SetProperty;
  table.of[at(GRIDMSG_Download)] = op_Download;
  table.of[at(GRIDMSG_Reshoot)] = op_Reshoot;
  table.of[at(GRIDMSG_Delete)] = op_Delete;
  table.of[at(GRIDMSG_Format)] = op_Format;
  table.of[at(GRIDMSG_SyncClocks)] = op_SyncClocks;
  table.of[at(GRIDMSG_CheckClocks)] = op_CheckClocks;
  table.of[at(GRIDMSG_LiveviewFPS)] = op_LiveviewFPS;
  table.of[at(GRIDMSG_SetShutterButton)] = op_SetShutterButton;
  table.of[at(GRIDMSG_IncrementProperty)] = op_IncrementProperty;
  table.of[at(GRIDMSG_CleanNode)] = op_CleanNode;
  table.of[at(GRIDMSG_RelinkPhoto)] = op_RelinkPhoto;
  table.of[at(GRIDMSG_PowerZoomPosition)] = op_PowerZoomPosition;
  table.of[at(GRIDMSG_PowerZoomDirection)] = op_PowerZoomDirection;
  return table;
}

constexpr operations_t k_operations = make_operations();

bool run_operation(request_t& r) {
  const uint16_t id = msg_id(r.msg);
  // An id below the range wraps above it.
  const unsigned i = unsigned(id) - unsigned(GRIDMSG_NetworkDiscovery);
  if (i < NUM_MSG_IDS && k_operations.of[i]) return k_operations.of[i](r);
  // Requests reach this thread from other computers too: an id it does not
  // serve is theirs to fix, not a fault here.
  TL_LOG_ERROR(Camera, "camera request not served: %u", unsigned(id));
  return false;
}

}  // namespace

// Renames held back while a download worker had the photo's device.
void cameraserver_apply_renames(cameraserver_t& s) {
  for (uint64_t i = 0; i < array_size(s.renames);) {
    cameraserverrename_t& e = array_get(s.renames, i);
    const bool valid = trobject_is_valid(e.object);
    if (valid && !trdevice_is_available(trobject_device(e.object))) {
      ++i;
      continue;
    }
    if (valid) apply_rename(e.object, e);
    rename_term(e);
    array_remove(s.renames, i);
  }
}

namespace {

// Updates every available camera from a snapshot of the device table (the
// table may change while a camera is updated); `devices` is left empty for
// the next cycle.
void update_available_cameras(cameraserver_t& s, msgnode_t& node, array_t<trdevice_t>& devices) {
  hashtable_foreach(trmanager_devices(s.trmanager), [&](trdevice_t& d) {
    trdevice_t held;
    trdevice_init(held);
    trdevice_set(held, d);
    if (!array_append(devices, held)) trdevice_term(held);
  });
  for (trdevice_t& d : devices)
    if (trdevice_is_available(d)) cameraserver_update_camera(s, node, d);
  for (trdevice_t& d : devices) trdevice_term(d);
  array_clear(devices);
}

// Connected cameras whose shot has not been announced yet.
uint64_t captures_pending(cameraserver_t& s) {
  uint64_t pending = 0;
  hashtable_foreach(trmanager_devices(s.trmanager), [&pending](trdevice_t& d) {
    if (!trdevice_is_available(d)) return;
    const mtpdevice_t& mtp = trdevice_mtp(d);
    if (mtp.is_connected && !mtp.is_failed && mtp.camera.capture.is_pending) ++pending;
  });
  return pending;
}

void cameraserver_handle(msgnode_t& node, const msg_t* msg, void* userctx) {
  cameraserver_t& s = *static_cast<cameraserver_t*>(userctx);
  if (msg_type(msg) == MSGTYPE_Request && s.closing) {
    // Past end-of-messages only the last downloads' answers are heard: a
    // shot now would outlive the run.
    TL_LOG_INFO(Camera, "camera request refused, the camera thread is ending: %s", request_name(msg_id(msg)));
    msgnode_sendnack(node, msg, nullptr);
    return;
  }
  if (msg_type(msg) == MSGTYPE_Request) {
    cameraserver_request(s, node, msg);
    return;
  }
  TL_ASSERT_MSG(false, "the camera server takes requests only");
  msgnode_sendnack(node, msg, nullptr);
}

}  // namespace

void cameraserver_request(cameraserver_t& s, msgnode_t& node, const msg_t* msg) {
  TL_LOG_INFO(Camera, "camera request: %s", request_name(msg_id(msg)));
  task_t<msg_t>* task = tasktracker_insort(s.tasks);
  if (!task) return;
  task_obj(task) = *msg;
  request_t r{s, node, msg, msg_data(msg), task};
  const bool result = run_operation(r);
  if (task_decr(task, result)) send_reply(s, node, task);
  tasktracker_discard(s.tasks, task);
}

// ---- [SECTION] Run loop -------------------------------------------------------------------------

void cameraserver_init(cameraserver_t& s) {
  s.closing = false;
  msgbuilder_init(s.builder);
  tasktracker_init(s.tasks);
  trmanager_init(s.trmanager);
  array_init(s.skipped);
  array_init(s.renames);
}

void cameraserver_term(cameraserver_t& s) {
  TL_ASSERT_MSG(array_is_empty(s.tasks.tasks), "no camera task remains");
  for (cameraserverskipped_t& e : s.skipped) stringarray_term(e.keys);
  array_term(s.skipped);
  for (cameraserverrename_t& e : s.renames) rename_term(e);
  array_term(s.renames);
  trmanager_term(s.trmanager);
  tasktracker_term(s.tasks);
  msgbuilder_term(s.builder);
}

void cameraserver_run(cameraserver_t& s, msgnode_t& node) {
  msgchannel_setname(msgnode_id(node), string_make("cameraserver"));
  if (!msgnode_attach(node, cameraserver_handle, &s)) {
    TL_LOG_ERROR(Camera, "failed to attach the camera server's node");
    return;
  }
  trmanager_open(s.trmanager);
  ratemonitor_t rate;
  ratemonitor_init(rate);
  ratemonitor_start(rate);
  array_t<trdevice_t> devices;  // this cycle's snapshot of the device table
  array_init(devices);
  for (;;) {
    trmanager_update_begin(s.trmanager);
    cameraserver_apply_renames(s);
    update_available_cameras(s, node, devices);
    for (trdevice_t& d : trmanager_lost_devices(s.trmanager)) cameraserver_update_camera(s, node, d);
    trmanager_update_end(s.trmanager);
    msgchannel_pump(PUMP_MS, TIMEUNIT_Milliseconds);
    if (msgchannel_eom()) break;
    float hz = 0;
    if (ratemonitor_update(rate, hz)) log_writef(LOGLEVEL_Perf, LOGMODULE_Camera, "camera server: %.2f hz", double(hz));
  }
  // The photos whose downloads finish now are reported before the devices
  // close: the grid still listens until this thread has ended. The workers'
  // answers and whatever else comes now lie behind the marker; requests are
  // refused from here on. A photo that the last updates announce is
  // downloaded and reported too, until nothing is left to run.
  s.closing = true;
  msgchannel_take_eom();
  trmanager_finish_downloads(s.trmanager);
  bool told = false;
  for (;;) {
    update_available_cameras(s, node, devices);
    do msgchannel_pump(0, TIMEUNIT_Zero);
    while (msgchannel_take_eom());
    if (trmanager_complete_downloads(s.trmanager)) continue;
    // A shot fired before the end is announced within its capture watchdog.
    const uint64_t shots = captures_pending(s);
    if (shots == 0) break;
    if (!told)
      TL_LOG_INFO(Camera, "waiting for the photos of shots still being taken: %llu",
                  static_cast<unsigned long long>(shots));
    told = true;
    msgchannel_pump(PUMP_MS, TIMEUNIT_Milliseconds);
  }
  array_term(devices);
  ratemonitor_stop(rate);
  ratemonitor_term(rate);
  trmanager_close(s.trmanager);
  const uint64_t left = array_size(s.tasks.tasks);
  if (left != 0) {
    TL_LOG_WARNING(Camera, "discarding %llu camera tasks", static_cast<unsigned long long>(left));
    while (array_not_empty(s.tasks.tasks)) {
      task_t<msg_t>* task = array_get(s.tasks.tasks, 0);
      task_cancel(task);
      tasktracker_discard(s.tasks, task);
    }
  }
  msgnode_detach(node);
}

}  // namespace tl
