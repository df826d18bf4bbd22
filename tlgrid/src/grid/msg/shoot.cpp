// Shoot: fire the selected cameras.
//
// A camera busy (a download worker holds it, or it is still taking the last
// photo) does not fire; the reply names such cameras in CameraKeys and is a
// nack. The grid gathers them from the replies of the shots it forwarded for
// a request and names them in its own reply, and it keeps the outcome of the
// last shot its own user asked for.
#include "tl/camera/camerafield.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

namespace tl {

namespace {

// A reply is outside input: only keys of cameras the grid knows are taken,
// each once, and no more than a rig can have.
constexpr size_t MAX_KEYS = 4096;

void add_keys(grid_t& grid, stringarray_t& to, const stringarray_t& keys) {
  for (size_t i = 0; i < stringarray_size(keys) && stringarray_size(to) < MAX_KEYS; ++i) {
    const string_t& key = stringarray_get(keys, i);
    if (grid_find_camera(grid, key, false) && !stringarray_lcontains(to, key)) stringarray_append(to, key);
  }
}

gridshotkeys_t* keys_of(grid_t& grid, uint32_t task_id, bool create) {
  for (gridshotkeys_t& e : grid.shot_keys)
    if (e.task_id == task_id) return &e;
  if (!create) return nullptr;
  // Tasks that ended without a reply leave their entries; the oldest go.
  constexpr uint64_t MAX_ENTRIES = 256;
  if (array_size(grid.shot_keys) >= MAX_ENTRIES) {
    stringarray_term(array_get(grid.shot_keys, 0).keys);
    array_remove(grid.shot_keys, 0);
  }
  gridshotkeys_t entry;
  entry.task_id = task_id;
  stringarray_init(entry.keys);
  if (!array_append(grid.shot_keys, entry)) {
    stringarray_term(entry.keys);
    return nullptr;
  }
  return &array_get(grid.shot_keys, array_size(grid.shot_keys) - 1);
}

// The log line of a finished shot of this computer's user that left cameras out.
void log_not_fired(grid_t& grid, const gridshot_t& shot) {
  string_scope names;
  for (size_t i = 0; i < stringarray_size(shot.not_fired); ++i) {
    const string_t& key = stringarray_get(shot.not_fired, i);
    gridcamera_t* camera = grid_find_camera(grid, key, false);
    const string_t* name = camera ? &camerametadatarecord_value(camera->camera.metadata).name : nullptr;
    if (i) string_append(names, ", ");
    string_append(names, name && string_not_empty(*name) ? *name : key);
  }
  log_writef(LOGLEVEL_Warning, LOGMODULE_App, "SHOOT: %u of %u cameras did not fire (busy): %s",
             unsigned(stringarray_size(shot.not_fired)), unsigned(shot.num_selected), TL_LOG_TEXT(names));
}

}  // namespace

bool gridmsg_build_request_Shoot(grid_t& grid, msgbuilder_t& b, msg_t** out, const gridcameraselection_t& sel,
                                 int64_t bulb_interval, const string_t& origin) {
  return gridmsg_begin(grid, b, GRIDMSG_Shoot) && gridmsg_add_cameraselection(grid, b, sel) &&
         msgbuilder_add(b, GRIDFIELD_BulbTimer, static_cast<long long>(bulb_interval)) &&
         msgbuilder_add(b, CAMERAFIELD_PhotoOrigin, origin) && gridmsg_end(grid, b, MSGTYPE_Request, out);
}

void gridmsg_handle_request_Shoot(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  if (data && gridmsg_get_cameraselection(grid, data, grid.camera_selection, false)) {
    long long bulb = -1;
    if (!msgdata_get(data, nullptr, GRIDFIELD_BulbTimer, bulb)) bulb = -1;
    string_t origin;
    string_init(origin);
    msgdata_get(data, nullptr, CAMERAFIELD_PhotoOrigin, origin);
    gridtask_shoot(grid, grid.camera_selection, bulb, origin);
    string_term(origin);
  } else {
    task->ok = false;
  }
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

void gridmsg_handle_reply_Shoot(grid_t& grid, gridnode_t&, const msg_t* reply) {
  stringarray_scope keys;
  const msgdata_t* data = msg_data(reply);
  if (data) msgdata_get(data, nullptr, CAMERAFIELD_CameraKeys, keys.get());
  if (grid.reply_task && stringarray_not_empty(keys))
    if (gridshotkeys_t* e = keys_of(grid, grid.reply_task->mapping, true)) add_keys(grid, e->keys, keys);
  gridshot_t& shot = grid.last_shot;
  for (uint64_t i = 0; i < array_size(shot.awaited); ++i) {
    if (array_get(shot.awaited, i) != msg_seq_num(reply)) continue;
    array_remove(shot.awaited, i);
    add_keys(grid, shot.not_fired, keys);
    if (msg_nack(reply)) shot.failed = true;
    if (array_is_empty(shot.awaited) && stringarray_not_empty(shot.not_fired)) log_not_fired(grid, shot);
    break;
  }
}

bool gridmsg_add_shoot_reply(grid_t& grid, msgbuilder_t& b, const task_t<msg_t>* task, bool& not_fired) {
  not_fired = false;
  gridshotkeys_t* e = keys_of(grid, task->mapping, false);
  if (!e) return true;
  not_fired = stringarray_not_empty(e->keys);
  const bool ok = !not_fired || msgbuilder_add(b, CAMERAFIELD_CameraKeys, e->keys);
  stringarray_term(e->keys);
  array_remove(grid.shot_keys, uint64_t(e - &array_get(grid.shot_keys, 0)));
  return ok;
}

}  // namespace tl
