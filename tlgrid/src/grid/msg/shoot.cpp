// Shoot: fire the selected cameras.
//
// A camera busy (a download worker holds it, or it is still taking the last
// photo) does not fire; the reply names such cameras in CameraKeys and is a
// nack only when no camera fired (a requester that repeats a failed shot
// would fire the others twice). So are the cameras the shot could not reach:
// Lost ones, those of a computer away when it went out, and those of a peer
// that did not answer it (cut off, gone, started over). The grid gathers them from the replies
// of the shots it forwarded for a request and names them in its own reply,
// a nack when a forwarded shot failed otherwise or when no camera fired
// anywhere, and tells its clients; and it keeps the outcome of the last shot
// its own user asked for. Either outcome that left cameras out is logged,
// each camera by its label.
#include "tl/camera/camerafield.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridlabel.h"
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

void remove_entry(grid_t& grid, uint64_t index) {
  gridshotkeys_t& e = array_get(grid.shot_keys, index);
  stringarray_term(e.keys);
  stringarray_term(e.selected);
  array_term(e.nodes);
  array_remove(grid.shot_keys, index);
}

// Whether a Shoot sent now reaches the camera: its node is this computer,
// an in-process peer, or a Ready peer.
bool shot_reaches(const gridcamera_t* c) {
  const gridnode_t* n = c->node;
  if (!n || n->target == 0) return false;
  return !n->is_network || n->status == GRIDNODESTATUS_Ready;
}

// A nack made here in the name of a peer that did not answer (its time ran
// out, it went, it started over): the peer's own replies carry its header.
bool is_no_answer(const gridnode_t& node, const msg_t* reply) {
  return node.is_network && msg_nack(reply) && !msg_data(reply);
}

// The cameras of `node` the shot was sent to, into `to`; false when none.
bool add_cameras_of(const gridnode_t& node, const stringarray_t& selected, const array_t<gridnode_t*>& nodes,
                    stringarray_t& to) {
  bool any = false;
  for (size_t i = 0; i < stringarray_size(selected) && i < array_size(nodes); ++i) {
    if (array_get(nodes, i) != &node) continue;
    any = true;
    if (!stringarray_lcontains(to, stringarray_get(selected, i))) stringarray_append(to, stringarray_get(selected, i));
  }
  return any;
}

gridshotkeys_t* keys_of(grid_t& grid, uint32_t task_id) {
  for (gridshotkeys_t& e : grid.shot_keys)
    if (e.task_id == task_id) return &e;
  return nullptr;
}

// A fresh record for a received Shoot, with the connected cameras its selection covers.
void begin_entry(grid_t& grid, uint32_t task_id, const gridcameraselection_t& sel) {
  if (gridshotkeys_t* old = keys_of(grid, task_id)) remove_entry(grid, uint64_t(old - &array_get(grid.shot_keys, 0)));
  // Tasks that ended without a reply leave their entries; the oldest go.
  constexpr uint64_t MAX_ENTRIES = 256;
  if (array_size(grid.shot_keys) >= MAX_ENTRIES) remove_entry(grid, 0);
  gridshotkeys_t entry;
  entry.task_id = task_id;
  entry.fired = false;
  entry.silent = false;
  stringarray_init(entry.keys);
  stringarray_init(entry.selected);
  array_init(entry.nodes);
  gridshot_cover(grid, sel, entry.selected, entry.nodes, entry.keys);
  if (!array_append(grid.shot_keys, entry)) {
    stringarray_term(entry.keys);
    stringarray_term(entry.selected);
    array_term(entry.nodes);
  }
}

// Whether the reply of `node` names every selected camera of that node:
// then none of its cameras fired.
bool names_all_of(const gridnode_t& node, const stringarray_t& selected, const array_t<gridnode_t*>& nodes,
                  const stringarray_t& named) {
  for (size_t i = 0; i < stringarray_size(selected) && i < array_size(nodes); ++i)
    if (array_get(nodes, i) == &node && !stringarray_lcontains(named, stringarray_get(selected, i))) return false;
  return true;
}

// The log line of a finished shot that left cameras out, each camera named
// as people read it.
void log_not_fired(grid_t& grid, const stringarray_t& not_fired, uint32_t num_selected) {
  stringarray_scope labels;
  gridlabel_cameras(grid, not_fired, labels);
  string_scope names;
  for (size_t i = 0; i < stringarray_size(labels); ++i) {
    if (i) string_append(names, ", ");
    string_append(names, stringarray_get(labels, i));
  }
  const size_t missed = stringarray_size(not_fired);
  const uint32_t away = gridshot_count_unreached(grid, not_fired);
  const char* why = away == 0 ? "busy" : away == missed ? "not reached" : "busy or not reached";
  log_writef(LOGLEVEL_Warning, LOGMODULE_App, "SHOOT: %u of %u cameras did not fire (%s): %s", unsigned(missed),
             unsigned(num_selected > missed ? num_selected : missed), why, TL_LOG_TEXT(names));
}

// A peer's list of cameras none of which this computer knows names none of
// its own (a computer knows the cameras it drives): none of them fires
// here, which the reply says by naming them, as a busy camera is named; no
// failure of the shot. So it is when the peer heard of them before this
// computer did, as in the first moments after a start. False for anything
// else that does not read; `keys` gets the list.
bool names_none_of_mine(grid_t& grid, const msgdata_t* data, stringarray_t& keys) {
  if (!grid.request_node || !grid.request_node->is_network) return false;
  if (!data || msgdata_type(data) != MSGDATATYPE_Object) return false;
  string_t mode;
  string_init(mode);
  const bool multiple = msgdata_getref(data, nullptr, CAMERAFIELD_CameraSelection, mode) &&
                        cameraselection_from_str(mode) == CAMERASELECTION_Multiple;
  string_term(mode);
  return multiple && msgdata_get(data, nullptr, CAMERAFIELD_CameraKeys, keys) && stringarray_not_empty(keys) &&
         stringarray_size(keys) <= MAX_KEYS && grid.camera_selection.mode == CAMERASELECTION_Multiple;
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
  const bool read = data && gridmsg_get_cameraselection(grid, data, grid.camera_selection, false);
  if (read) {
    long long bulb = -1;
    if (!msgdata_get(data, nullptr, GRIDFIELD_BulbTimer, bulb)) bulb = -1;
    string_t origin;
    string_init(origin);
    msgdata_get(data, nullptr, CAMERAFIELD_PhotoOrigin, origin);
    begin_entry(grid, task->mapping, grid.camera_selection);
    gridtask_shoot(grid, grid.camera_selection, bulb, origin);
    string_term(origin);
  } else {
    stringarray_scope unknown;
    if (names_none_of_mine(grid, data, unknown.get())) {
      // Nothing was sent on: the answer goes now, with no shot of this
      // computer's own to tell its user about.
      if (!task_decr(task, true)) return;
      const msg_t header = task_obj(task);
      msgbuilder_t& b = grid.msgbuilder;
      msgbuilder_lock(b);
      msg_t* reply = nullptr;
      const bool sent = gridmsg_begin(grid, b, GRIDMSG_Shoot) &&
                        msgbuilder_add(b, CAMERAFIELD_CameraKeys, unknown.get()) &&
                        gridmsg_end(grid, b, MSGTYPE_Reply, &reply) && gridmsg_sendnack(grid, &header, reply);
      msgbuilder_unlock(b);
      if (!sent) gridmsg_sendnack(grid, &header, nullptr);
      return;
    }
    task->ok = false;
  }
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

void gridmsg_handle_reply_Shoot(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  stringarray_scope keys;
  const msgdata_t* data = msg_data(reply);
  if (data) msgdata_get(data, nullptr, CAMERAFIELD_CameraKeys, keys.get());
  const bool no_answer = is_no_answer(node, reply);
  if (gridshotkeys_t* e = grid.reply_task ? keys_of(grid, grid.reply_task->mapping) : nullptr) {
    // Only the cameras the shot was for there: a peer that names what it
    // does not know names others' cameras too.
    stringarray_scope named, theirs;
    add_cameras_of(node, e->selected, e->nodes, theirs);
    for (size_t i = 0; i < stringarray_size(keys) && stringarray_size(named) < MAX_KEYS; ++i)
      if (stringarray_lcontains(theirs, stringarray_get(keys, i)) &&
          !stringarray_lcontains(named, stringarray_get(keys, i)))
        stringarray_append(named, stringarray_get(keys, i));
    // A peer that did not answer: none of its cameras the shot was for
    // fired, as far as anybody here can tell.
    if (no_answer) add_cameras_of(node, e->selected, e->nodes, named);
    add_keys(grid, e->keys, named);
    const bool none_there = names_all_of(node, e->selected, e->nodes, named);
    // A nack that names cameras, all the sender's, says only that none fired
    // there, and a peer's silence only that its cameras did not (a shot of
    // nothing that fired fails below); any other nack (a capture failed)
    // fails the request.
    if (msg_nack(reply) && stringarray_not_empty(named) && none_there) grid.reply_ok = true;
    if (no_answer) {
      grid.reply_ok = true;
      e->silent = true;
    }
    if (!msg_nack(reply) && !none_there) e->fired = true;
  }
  gridshot_t& shot = grid.last_shot;
  for (uint64_t i = 0; i < array_size(shot.awaited); ++i) {
    if (array_get(shot.awaited, i) != msg_seq_num(reply)) continue;
    array_remove(shot.awaited, i);
    add_keys(grid, shot.not_fired, keys);
    const bool excused = no_answer && add_cameras_of(node, shot.selected, shot.nodes, shot.not_fired);
    if (msg_nack(reply) && !excused) shot.failed = true;
    if (array_is_empty(shot.awaited) && stringarray_not_empty(shot.not_fired))
      log_not_fired(grid, shot.not_fired, shot.num_selected);
    break;
  }
}

void gridshot_not_sent(grid_t& grid, gridnode_t& node) {
  log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "GRID Shoot could not be sent to %s: its cameras did not fire",
             TL_LOG_TEXT(node.key));
  if (gridshotkeys_t* e = grid.current_task ? keys_of(grid, grid.current_task->mapping) : nullptr) {
    stringarray_scope named;
    if (add_cameras_of(node, e->selected, e->nodes, named)) add_keys(grid, e->keys, named);
  }
  if (grid.recording_shot) {
    gridshot_t& shot = grid.last_shot;
    add_cameras_of(node, shot.selected, shot.nodes, shot.not_fired);
  }
}

uint32_t gridshot_count_unreached(grid_t& grid, const stringarray_t& keys) {
  uint32_t n = 0;
  for (size_t i = 0; i < stringarray_size(keys); ++i) {
    const gridcamera_t* c = grid_find_camera(grid, stringarray_get(keys, i), false);
    if (c && (!grid_is_connected(c) || (c->node && !shot_reaches(c)))) n += 1;
  }
  return n;
}

void gridshot_cover(grid_t& grid, const gridcameraselection_t& sel, stringarray_t& selected,
                    array_t<gridnode_t*>& nodes, stringarray_t& missed) {
  stringarray_clear(selected);
  array_clear(nodes);
  const bool from_peer = grid.request_node && grid.request_node->is_network;
  array_scope<gridcamera_t*> list;
  grid_computelist(grid, sel, list.get());
  for (gridcamera_t* c : list.get()) {
    if (from_peer && c->node != grid.local_node) continue;
    const bool reached = grid_is_connected(c) && shot_reaches(c);
    if (!reached && !grid_is_connected(c) && !grid_is_lost(c)) continue;  // not connected by the user
    stringarray_append(selected, c->camera.key);
    array_append(nodes, reached ? c->node : nullptr);
    if (!reached && !stringarray_lcontains(missed, c->camera.key)) stringarray_append(missed, c->camera.key);
  }
}

bool grid_shot_in_flight(grid_t& grid) {
  if (grid.last_shot.serial != 0 && !gridshot_is_complete(grid.last_shot)) return true;
  // A received Shoot's record outlives a task that ended without a reply:
  // only one whose task still waits counts.
  for (const gridshotkeys_t& e : grid.shot_keys)
    for (const task_t<msg_t>* t : grid.tasks.tasks)
      if (t->mapping == e.task_id) return true;
  return false;
}

bool gridmsg_add_shoot_reply(grid_t& grid, msgbuilder_t& b, const task_t<msg_t>* task, bool& none_fired) {
  none_fired = false;
  gridshotkeys_t* e = keys_of(grid, task->mapping);
  if (!e) return true;
  const bool not_fired = stringarray_not_empty(e->keys);
  none_fired = (not_fired || e->silent) && !e->fired;
  return !not_fired || msgbuilder_add(b, CAMERAFIELD_CameraKeys, e->keys);
}

void gridmsg_end_shoot_reply(grid_t& grid, const task_t<msg_t>* task) {
  gridshotkeys_t* e = keys_of(grid, task->mapping);
  if (!e) return;
  // Taken out first: a client may shoot again, which makes entries.
  stringarray_scope not_fired;
  stringarray_set(not_fired, e->keys);
  const uint32_t num_selected = uint32_t(stringarray_size(e->selected));
  remove_entry(grid, uint64_t(e - &array_get(grid.shot_keys, 0)));
  if (stringarray_not_empty(not_fired)) log_not_fired(grid, not_fired, num_selected);
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->request_shot_done) c->request_shot_done(c->user, not_fired, num_selected);
  }
}

}  // namespace tl
