// The GRID model: life, stores, find-or-create with its caps, selections'
// expansion, accessors.
//
// [SECTION] Caps on what network nodes create
// [SECTION] Stores
// [SECTION] Life
// [SECTION] Find or create
// [SECTION] Expanding selections
// [SECTION] Accessors and predicates
#include "tl/grid/grid.h"

#include <cstring>

#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgname.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

// ---- [SECTION] Caps on what network nodes create ------------------------------------------------

namespace {

// These names are what a user sets, and the cap warnings below spell them out again in their text,
// so a renamed key must be changed there too. The caps are read through their config_t each time a
// record is about to be made, not copied at init.
const string_t k_max_nodes = TL_STATIC_STRING("tlcamera.grid_max_nodes");
const string_t k_max_cameras = TL_STATIC_STRING("tlcamera.grid_max_cameras_per_node");
const string_t k_max_photos = TL_STATIC_STRING("tlcamera.grid_max_photos_per_node");

// The default goes in as decimal text, the same form limit_value parses back. The cast makes the
// argument match %llu on platforms where uint64_t is another type.
void register_limit(config_t& c, const string_t& key, uint64_t fallback) {
  config_init(c);
  string_t text;
  string_init(text);
  string_setf(text, "%llu", static_cast<unsigned long long>(fallback));
  config_register(c, key, text);
  string_term(text);
}

// A setting that is not a plain decimal count keeps the default, so a typing
// error can neither lift a cap nor shut every peer out.
uint64_t limit_value(config_t& c, uint64_t fallback) {
  // A setting of 0 is a plain count and is used as it stands: no count is below 0, so nothing new
  // is then created under that cap.
  uint64_t n = 0;
  return string_to_uint64(config_value(c), n) ? n : fallback;
}

// The network node whose message is being handled: a record made now is made
// on its word. Records made by this computer itself are not capped.
gridnode_t* creating_peer(const grid_t& grid) {
  // The first of the three that is set decides alone. If it is not a network node the result is
  // null, even when a later one is.
  gridnode_t* node = grid.event_node ? grid.event_node : grid.reply_node ? grid.reply_node : grid.request_node;
  return node && node->is_network ? node : nullptr;
}

// True at most once a minute per timer.
bool warning_due(timer_t& timer) {
  // The timer starts only when a warning goes out, so refusals in between do not lengthen the
  // silence: a peer that keeps trying still gives one line a minute.
  if (timer_is_running(timer)) return false;
  timer_start(timer, 1, TIMEUNIT_Minutes);
  return true;
}

// Unlike the camera and photo caps, this one holds whoever asks for the node; the peer only adds
// its name to the warning. The nodes are counted afresh on each call, and the local node is not a
// network node, so it takes no place.
bool node_cap_allows(grid_t& grid, const string_t& key) {
  const uint64_t cap = limit_value(grid.limits.max_nodes, GRID_DEFAULT_MAX_NODES);
  uint64_t count = 0;
  for (const gridnode_t* n : grid.nodes)
    if (n->is_network) count += 1;
  // With a cap of 3, a node is allowed while 2 network nodes exist and refused once there are 3.
  if (count < cap) return true;
  if (warning_due(grid.limits.node_cap_timer)) {
    const gridnode_t* peer = creating_peer(grid);
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
               "GRID node %s not created: %llu network nodes is the cap (tlcamera.grid_max_nodes)%s%s",
               TL_LOG_TEXT(key), static_cast<unsigned long long>(cap), peer ? ", named by " : "",
               peer ? TL_LOG_TEXT(peer->key) : "");
  }
  return false;
}

// Cameras (camera = true) or photos a network peer may still have made.
bool peer_cap_allows(grid_t& grid, gridnode_t* peer, bool camera) {
  // A null peer means the record is made by this computer itself, which has no cap.
  if (!peer) return true;
  const uint64_t cap = camera ? limit_value(grid.limits.max_cameras_per_node, GRID_DEFAULT_MAX_CAMERAS_PER_NODE)
                              : limit_value(grid.limits.max_photos_per_node, GRID_DEFAULT_MAX_PHOTOS_PER_NODE);
  // The two counters go up in grid_find_camera and grid_find_photo only after a record was really
  // made, so a failed allocation uses up none of the peer's allowance.
  if ((camera ? peer->created_cameras : peer->created_photos) < cap) return true;
  if (warning_due(camera ? peer->camera_cap_timer : peer->photo_cap_timer))
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
               "GRID node %s reached its cap of %llu %s (%s): no more are created for it", TL_LOG_TEXT(peer->key),
               static_cast<unsigned long long>(cap), camera ? "cameras" : "photos",
               camera ? "tlcamera.grid_max_cameras_per_node" : "tlcamera.grid_max_photos_per_node");
  return false;
}

}  // namespace

// ---- [SECTION] Stores ---------------------------------------------------------------------------

namespace {

template <typename R>
R* store_find(hashtable_t<R*>& table, const string_t& key) {
  // The table hands back the address of its slot, and the slot holds the record's pointer, hence
  // the second step through it.
  R** found = nullptr;
  return hashtable_find(table, key, found) ? *found : nullptr;
}

// A new record in both stores, or null with nothing left behind.
template <typename R, typename KeyOf>
R* store_create(hashtable_t<R*>& table, array_t<R*>& list, const string_t& key, uint32_t tag, void (*init)(R&),
                void (*term)(R&), KeyOf key_field) {
  // The block below is asked for with 8-byte alignment, so a record type that needs more would be
  // placed wrongly; this stops the build instead.
  static_assert(alignof(R) <= 8, "records come in 8-byte aligned blocks");
  void* block = memory_alloc(sizeof(R), 8, tag, MEMFLAG_ZeroClear);
  if (!block) return nullptr;
  R* record = static_cast<R*>(block);
  init(*record);
  string_set(key_field(*record), key);
  // The place the record will have once appended: with 3 records in the list it gets 3. This holds
  // only because nothing else is appended before it below.
  record->index = array_size(list);
  bool ok = string_eq(key_field(*record), key);  // the copy may have failed
  // The table is given no key of its own, so the record must carry its key by now. When the list
  // cannot take the record, it is taken out of the table again, so that the two stores never
  // disagree.
  if (ok && !hashtable_insert(table, record))
    ok = false;
  else if (ok && !array_append(list, record)) {
    hashtable_remove(table, key);
    ok = false;
  }
  if (ok) return record;
  // Reached only on failure, when neither store points at the record any more, so it can be
  // released here.
  term(*record);
  memory_decref(record);
  return nullptr;
}

template <typename R>
void store_free(hashtable_t<R*>& table, array_t<R*>& list, void (*term)(R&)) {
  // The table holds the same pointers as the list, so the records are released through the list
  // alone; doing it through both would free them twice.
  for (R* record : list) {
    term(*record);
    memory_decref(record);
  }
  array_term(list);
  hashtable_term(table);
}

template <typename R>
void store_init(hashtable_t<R*>& table, array_t<R*>& list) {
  hashtable_init(table);
  array_init(list);
}

}  // namespace

// ---- [SECTION] Life -----------------------------------------------------------------------------

void grid_init(grid_t& grid) {
  // Init only builds the members. Nothing is received until grid_open attaches the message nodes,
  // so the order below matters mainly for the local node, which is made near the end through the
  // same path as any other node.
  camerafield_register_msgmap();
  gridmsg_register_msgmap();
  gridfield_register_msgmap();
  grid_register_record_fields();

  store_init(grid.barcode_table, grid.barcodes);
  store_init(grid.camera_table, grid.cameras);
  store_init(grid.photo_table, grid.photos);
  store_init(grid.node_table, grid.nodes);
  array_init(grid.clients);
  string_init(grid.scratch_key);
  stringpool_init(grid.texts);
  grid.network_node_count = 0;
  timer_init(grid.ping_timer);
  timer_init(grid.db_timer);
  timer_init(grid.stats_timer);
  timer_init(grid.bandwidth_timer);
  msgbuilder_init(grid.msgbuilder);
  gridio_init(grid.io);
  grid.removals = nullptr;
  gridrecords_init(grid.records);
  grid.recorder = nullptr;
  grid.database_unread = false;
  grid.photos_to_fallback = false;
  jsonbuilder_init(grid.jsonbuilder);
  // These three start set, so that the first periodic step works although no handler has marked a
  // change yet.
  grid.cameras_dirty = true;
  grid.nodes_dirty = true;
  grid.diskspace_dirty = true;
  grid.db_dirty = false;
  grid.bulb_interval = -1;
  grid.restore_index = 0;
  grid.restoring = nullptr;
  grid.request_node = nullptr;
  grid.reply_node = nullptr;
  grid.event_node = nullptr;
  grid.relay_node = nullptr;
  grid.local_node = nullptr;
  string_init(grid.local_address);
  string_init(grid.local_endpoint);
  dirname_init(grid.photo_dir);
  dict_init(grid.record_files);
  gridoptions_init(grid.options);
  // Cleared as raw bytes, so a member added to either struct must be valid when all zero. The cast
  // to void pointer keeps compilers from warning about a bytewise clear of a struct type.
  std::memset(static_cast<void*>(&grid.warnings), 0, sizeof(grid.warnings));
  std::memset(static_cast<void*>(&grid.status), 0, sizeof(grid.status));
  array_init(grid.pending_transfers);
  array_init(grid.unlisted_photos);
  grid.transfer_names = nullptr;
  stringarray_init(grid.download_dirs);
  stringarray_init(grid.restore_files);
  array_init(grid.restore_keys);
  grid.restore_ordered = false;
  grid.sequence_num = 0;
  grid.batch_num = 0;
  gridbarcodeselection_init(grid.barcode_selection);
  gridcameraselection_init(grid.camera_selection);
  gridnodeselection_init(grid.node_selection);
  gridphotoselection_init(grid.photo_selection);
  stringarray_init(grid.camera_keys);
  array_init(grid.barcode_list);
  array_init(grid.camera_list);
  array_init(grid.node_list);
  array_init(grid.photo_list);
  metrics_init(grid.metrics);
  version_init(grid.liveview_version);
  version_alloc(grid.liveview_version);
  grid.liveview_decoder = nullptr;
  tasktracker_init(grid.tasks);
  grid.current_task = nullptr;
  grid.reply_task = nullptr;
  grid.reply_ok = false;
  grid.last_shot.serial = 0;
  grid.last_shot.num_selected = 0;
  array_init(grid.last_shot.awaited);
  stringarray_init(grid.last_shot.not_fired);
  grid.last_shot.failed = false;
  stringarray_init(grid.last_shot.selected);
  array_init(grid.last_shot.nodes);
  grid.recording_shot = false;
  array_init(grid.shot_keys);
  grid.recording_command = nullptr;
  array_init(grid.commands);
  register_limit(grid.limits.max_nodes, k_max_nodes, GRID_DEFAULT_MAX_NODES);
  register_limit(grid.limits.max_cameras_per_node, k_max_cameras, GRID_DEFAULT_MAX_CAMERAS_PER_NODE);
  register_limit(grid.limits.max_photos_per_node, k_max_photos, GRID_DEFAULT_MAX_PHOTOS_PER_NODE);
  // Only the node cap has its timer here. The camera and photo cap timers belong to each peer, so
  // one peer at its cap does not silence the warning about another.
  timer_init(grid.limits.node_cap_timer);
  grid.handlers = &gridmsg_handlers();

  string_t local = string_make("local");
  // The node table, the empty client list and the null event, reply and request nodes must all be
  // set up before this call. As local_node is still null, neither the address check nor the cap
  // applies. No client is registered yet, so none hears node_added for it.
  grid.local_node = grid_find_node(grid, local, true);
  string_term(local);
  if (TL_ASSERT_MSG(grid.local_node != nullptr, "grid.local_node != nullptr")) gridnode_set_local(*grid.local_node);

  struct named_t {
    msgnode_t* node;
    const char* name;
  };
  for (const named_t& n :
       {named_t{&grid.grid_msgnode, "grid"}, named_t{&grid.lvevent_msgnode, "lvevent"},
        named_t{&grid.relayevent_msgnode, "relayevent"}, named_t{&grid.networkevent_msgnode, "networkevent"}}) {
    // The channel is named through the node's id, so the node has to be initialised first.
    msgnode_init(*n.node);
    string_t name = string_make(n.name);
    msgchannel_setname(msgnode_id(*n.node), name);
    string_term(name);
  }
  dirname_set(grid.photo_dir, get_datadir(), "photos");
}

void grid_open(grid_t& grid) {
  // Only this node has a handler; the other three are attached without one. The grid's address is
  // handed over as the handler's context, so the grid must not move until grid_close detaches the
  // node.
  msgnode_attach(grid.grid_msgnode, grid_handle, &grid);
  msgnode_attach(grid.lvevent_msgnode, nullptr, nullptr);
  msgnode_attach(grid.relayevent_msgnode, nullptr, nullptr);
  msgnode_attach(grid.networkevent_msgnode, nullptr, nullptr);
  gridio_open(grid);
  // After a grid_close the record writer would write each record where it is handed; clearing this
  // lets a reopened grid use the writing thread again.
  grid.records.closed = false;
}

void grid_close(grid_t& grid) {
  grid_liveview_stop_decoding(grid);
  // The file jobs end first: their answers still find the grid open.
  gridio_close(grid);
  // Answers the Deletes and Cleans whose file work did not all come back, which is settled only
  // once the file worker has ended. The record writer closes after it, so that a record handed
  // over by these answers is still waited for.
  gridfilework_close(grid);
  gridrecords_close(grid.records);
  grid_update_recorder(grid);
  array_t<task_t<msg_t>*>& tasks = grid.tasks.tasks;
  if (array_not_empty(tasks)) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "discarding %llu GRID tasks",
               static_cast<unsigned long long>(array_size(tasks)));
    // All tasks are cancelled and answered first, so that a waiting sender gets its reply. This
    // must come before the message nodes are detached below.
    for (uint64_t i = 0; i < array_size(tasks); ++i) {
      task_t<msg_t>* task = array_get(tasks, i);
      task_cancel(task);
      gridmsg_send_reply(grid, task);
    }
    // Runs from the back so that a removal does not shift entries still to come: with 3 tasks it
    // takes 2, 1, 0. The test compares before it decrements, so the unsigned index never enters
    // the body wrapped around.
    for (uint64_t i = array_size(tasks); i-- > 0;) tasktracker_discard(grid.tasks, array_get(tasks, i));
  }
  msgnode_detach(grid.grid_msgnode);
  msgnode_detach(grid.lvevent_msgnode);
  msgnode_detach(grid.relayevent_msgnode);
  msgnode_detach(grid.networkevent_msgnode);
}

void grid_term(grid_t& grid) {
  // Stopped here as well as in grid_close, so that no decoding is running when the cameras are
  // freed, even if the grid was not closed first.
  grid_liveview_stop_decoding(grid);
  store_free(grid.barcode_table, grid.barcodes, gridbarcode_term);
  store_free(grid.camera_table, grid.cameras, gridcamera_term);
  // Photos served from their record files are not in the photo store, so store_free would miss
  // them.
  gridtransfer_free(grid);
  store_free(grid.photo_table, grid.photos, gridphoto_term);
  store_free(grid.node_table, grid.nodes, gridnode_term);
  // The nodes are gone, and some of the steps below are still given the whole grid; null keeps
  // them from following a dead pointer.
  grid.local_node = nullptr;
  grid.relay_node = nullptr;
  array_term(grid.clients);
  string_term(grid.scratch_key);
  // The photos' keys and creation times lie in this pool, so it has to outlive the photo store
  // freed above.
  stringpool_term(grid.texts);
  timer_term(grid.ping_timer);
  timer_term(grid.db_timer);
  timer_term(grid.stats_timer);
  timer_term(grid.bandwidth_timer);
  msgbuilder_term(grid.msgbuilder);
  gridfilework_term(grid);
  gridio_term(grid.io);
  grid_end_recorder(grid);
  gridrecords_term(grid.records);
  jsonbuilder_term(grid.jsonbuilder);
  string_term(grid.local_address);
  string_term(grid.local_endpoint);
  dirname_term(grid.photo_dir);
  // The values are strings with storage of their own, so each is released before the dictionary
  // that holds them.
  hashtable_foreach(grid.record_files, [](dictentry_t<string_t>& e) { string_term(e.value); });
  dict_term(grid.record_files);
  gridoptions_term(grid.options);
  array_term(grid.pending_transfers);
  array_term(grid.unlisted_photos);
  stringarray_term(grid.download_dirs);
  stringarray_term(grid.restore_files);
  array_term(grid.restore_keys);
  gridbarcodeselection_term(grid.barcode_selection);
  gridcameraselection_term(grid.camera_selection);
  gridnodeselection_term(grid.node_selection);
  gridphotoselection_term(grid.photo_selection);
  stringarray_term(grid.camera_keys);
  array_term(grid.last_shot.awaited);
  stringarray_term(grid.last_shot.not_fired);
  stringarray_term(grid.last_shot.selected);
  array_term(grid.last_shot.nodes);
  // Releasing the array does not release what its entries own, so their lists go first. A member
  // with storage added to gridshotkeys_t must be released here too; the commands below follow the
  // same rule.
  for (gridshotkeys_t& e : grid.shot_keys) {
    stringarray_term(e.keys);
    stringarray_term(e.selected);
    array_term(e.nodes);
  }
  array_term(grid.shot_keys);
  for (gridcommand_t& e : grid.commands) stringarray_term(e.keys);
  array_term(grid.commands);
  array_term(grid.barcode_list);
  array_term(grid.camera_list);
  array_term(grid.node_list);
  array_term(grid.photo_list);
  metrics_term(grid.metrics);
  version_term(grid.liveview_version);
  msgnode_term(grid.grid_msgnode);
  msgnode_term(grid.lvevent_msgnode);
  msgnode_term(grid.relayevent_msgnode);
  msgnode_term(grid.networkevent_msgnode);
  tasktracker_term(grid.tasks);
  grid.current_task = nullptr;
  config_term(grid.limits.max_nodes);
  config_term(grid.limits.max_cameras_per_node);
  config_term(grid.limits.max_photos_per_node);
  timer_term(grid.limits.node_cap_timer);
  grid.handlers = nullptr;
}

void grid_handle(msgnode_t& msgnode, const msg_t* msg, void* userctx) {
  grid_t* grid = static_cast<grid_t*>(userctx);
  if (!TL_ASSERT_MSG(grid != nullptr, "grid != nullptr") || !TL_ASSERT_MSG(msg != nullptr, "msg != nullptr")) return;
  const uint32_t source = msg_src(msg);
  for (gridnode_t* node : grid->nodes) {
    // Target 0 marks a node that has let go of its target. Without the first test, a message whose
    // source is 0 would be taken for such a node's own.
    if (node->target != 0 && node->target == source) {
      gridnode_handle(*node, msg);
      return;
    }
  }
  // The nacks a detach injects for a node's unanswered requests arrive after
  // the node let go of its target; they still finish the tasks that wait.
  if (gridmsg_handle_detached_reply(*grid, msg)) return;
  // A request is still answered once, so its sender does not wait for ever
  // and the bus lets go of it.
  const msgtype_t type = msg_type(msg);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "GRID %s %s (%u) from %u ignored: no node of the grid",
             string_cstr(msgtype_to_str(type)), string_cstr(gridmsg_to_str(gridmsg_t(msg_id(msg)))),
             unsigned(msg_id(msg)), unsigned(source));
  // Only a request has a sender waiting for an answer; replies and events from unknown sources are
  // just logged.
  if (type == MSGTYPE_Request) msgnode_sendnack(msgnode, msg, nullptr);
}

void grid_register(grid_t& grid, gridclient_t* client) {
  if (!TL_ASSERT_MSG(client != nullptr, "client != nullptr")) return;
  // The grid keeps the pointer and does not own the client, which must stay alive until
  // grid_unregister. Records that exist already are not announced to it. A client registered twice
  // is called twice.
  array_append(grid.clients, client);
}

void grid_unregister(grid_t& grid, gridclient_t* client) {
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    // Only the first entry for the client is removed, and the loop ends there because the removal
    // changes the array it walks. A client that is not registered is passed over in silence.
    if (array_data(grid.clients)[i] != client) continue;
    array_remove(grid.clients, i);
    return;
  }
}

void grid_set_local_address(grid_t& grid, const string_t& address, const string_t& endpoint) {
  // These checks only report: an empty text is still stored. An empty address then matches no
  // node, since grid_find_node turns empty keys away before comparing.
  TL_ASSERT_MSG(string_not_empty(address), "string_not_empty(address)");
  TL_ASSERT_MSG(string_not_empty(endpoint), "string_not_empty(endpoint)");
  string_set(grid.local_address, address);
  string_set(grid.local_endpoint, endpoint);
  grid_update_recorder(grid);
}

// ---- [SECTION] Find or create -------------------------------------------------------------------

gridnode_t* grid_find_node(grid_t& grid, const string_t& key, bool create) {
  if (string_is_empty(key)) return nullptr;
  // This computer's node is stored under "local", but others name it by its address. The
  // comparison must come before the lookup and the creation, or a second node would be made for
  // this same computer.
  if (grid.local_node && string_eq(key, grid.local_address)) return grid.local_node;
  if (gridnode_t* found = store_find(grid.node_table, key)) return found;
  if (!create) return nullptr;
  // The local node is made by init before any cap can apply.
  if (grid.local_node && !node_cap_allows(grid, key)) return nullptr;
  gridnode_t* node = store_create(grid.node_table, grid.nodes, key, GRIDNODE_TAG, gridnode_init, gridnode_term,
                                  [](gridnode_t& n) -> string_t& { return n.key; });
  if (!node) return nullptr;
  // Set before the clients are told, so that a node_added callback already finds the node tied to
  // its grid.
  node->grid = &grid;
  // Each callback is optional. Callbacks run inside this walk of the client list, so they must not
  // register or unregister a client.
  for (gridclient_t* c : grid.clients)
    if (c->node_added) c->node_added(c->user, node);
  return node;
}

gridcamera_t* grid_find_camera(grid_t& grid, const string_t& key, bool create) {
  if (string_is_empty(key)) return nullptr;
  if (gridcamera_t* found = store_find(grid.camera_table, key)) return found;
  if (!create) return nullptr;
  gridnode_t* peer = creating_peer(grid);
  // A record that exists is returned above whatever the cap says; only a new one is refused.
  // Callers must therefore expect null even when they ask for creation.
  if (!peer_cap_allows(grid, peer, true)) return nullptr;
  gridcamera_t* camera = store_create(grid.camera_table, grid.cameras, key, GRIDCAMERA_TAG, gridcamera_init,
                                      gridcamera_term, [](gridcamera_t& c) -> string_t& { return c.camera.key; });
  if (!camera) return nullptr;
  if (peer) peer->created_cameras += 1;
  // Done before the clients are told, so that camera_added sees the camera with the metadata that
  // belongs to its key.
  camerametadatarecord_resolve(camera->camera.metadata, key);
  for (gridclient_t* c : grid.clients)
    if (c->camera_added) c->camera_added(c->user, camera);
  return camera;
}

gridphoto_t* grid_find_photo(grid_t& grid, const string_t& key, bool create) {
  if (string_is_empty(key)) return nullptr;
  if (gridphoto_t* found = store_find(grid.photo_table, key)) return found;
  if (!create) return nullptr;
  gridnode_t* peer = creating_peer(grid);
  // Works as for cameras, against the peer's separate photo count, so a peer that has used up its
  // cameras can still have photos made.
  if (!peer_cap_allows(grid, peer, false)) return nullptr;
  gridphoto_t* photo = store_create(grid.photo_table, grid.photos, key, GRIDPHOTO_TAG, gridphoto_init, gridphoto_term,
                                    [](gridphoto_t& p) -> string_t& { return p.photo.key; });
  if (!photo) return nullptr;
  // Its key and creation time stay as they are for the grid's life; the key
  // is packed even where the caller's block holds it too.
  stringpool_set(grid.texts, photo->photo.key, string_cstr(key), string_length(key));
  stringpool_take(grid.texts, photo->created);
  if (peer) peer->created_photos += 1;
  for (gridclient_t* c : grid.clients)
    if (c->photo_added) c->photo_added(c->user, photo);
  return photo;
}

gridbarcode_t* grid_find_barcode(grid_t& grid, const string_t& key, bool create) {
  if (string_is_empty(key)) return nullptr;
  if (gridbarcode_t* found = store_find(grid.barcode_table, key)) return found;
  if (!create) return nullptr;
  gridbarcode_t* barcode = store_create(grid.barcode_table, grid.barcodes, key, GRIDBARCODE_TAG, gridbarcode_init,
                                        gridbarcode_term, [](gridbarcode_t& b) -> string_t& { return b.key; });
  if (!barcode) return nullptr;
  for (gridclient_t* c : grid.clients)
    if (c->barcode_added) c->barcode_added(c->user, barcode);
  return barcode;
}

// ---- [SECTION] Expanding selections -------------------------------------------------------------

namespace {

// Single, Multiple and All, shared by the four kinds; false for a mode they
// do not share.
template <typename R>
bool expand_common(uint32_t mode, uint32_t single, uint32_t multiple, uint32_t all, R* record,
                   const array_t<R*>& listed, const array_t<R*>& every, array_t<R*>& list) {
  // Single appends, so the caller must have emptied the list first. A Single selection with no
  // record gives an empty list and still counts as handled.
  if (mode == single) {
    if (record) array_append(list, record);
  } else if (mode == multiple) {
    array_set(list, listed);
  } else if (mode == all) {
    // The result is a copy, so records created while the caller walks it neither appear in it nor
    // disturb the walk.
    array_set(list, every);
  } else {
    return false;
  }
  return true;
}

// The list was cleared by the caller and stays empty. A mode that is none of the known values
// gives that same empty list without the assertion.
void expand_other(uint32_t mode, uint32_t unknown) {
  // None and Unknown name nothing; a caller that expands them skipped the validity check.
  if (mode == 0 || mode == unknown) TL_ASSERT_MSG(false, "selection mode names records");
}

}  // namespace

// The list is cleared before the selection is read, so it must not be the selection's own array or
// one of the grid's stores; their content would be lost.
void grid_computelist(grid_t& grid, const gridcameraselection_t& sel, array_t<gridcamera_t*>& list) {
  array_clear(list);
  if (expand_common<gridcamera_t>(sel.mode, CAMERASELECTION_Single, CAMERASELECTION_Multiple, CAMERASELECTION_All,
                                  sel.camera, sel.cameras, grid.cameras, list))
    return;
  if (sel.mode != CAMERASELECTION_Group) return expand_other(sel.mode, CAMERASELECTION_Unknown);
  // An empty group name selects the cameras that have no group, since two empty texts are equal.
  // The result follows the order of the grid's list.
  for (gridcamera_t* camera : grid.cameras) {
    const string_t& group = camerametadata_group(camerametadatarecord_value(camera->camera.metadata));
    // If the list cannot grow, the walk stops and the caller gets the cameras found so far.
    if (string_eq(group, sel.group) && !array_append(list, camera)) return;
  }
}

void grid_computelist(grid_t& grid, const gridnodeselection_t& sel, array_t<gridnode_t*>& list) {
  array_clear(list);
  if (!expand_common<gridnode_t>(sel.mode, GRIDNODESELECTIONMODE_Single, GRIDNODESELECTIONMODE_Multiple,
                                 GRIDNODESELECTIONMODE_All, sel.node, sel.nodes, grid.nodes, list))
    expand_other(sel.mode, GRIDNODESELECTIONMODE_Unknown);
}

void grid_computelist(grid_t& grid, const gridphotoselection_t& sel, array_t<gridphoto_t*>& list) {
  array_clear(list);
  if (!expand_common<gridphoto_t>(sel.mode, PHOTOSELECTION_Single, PHOTOSELECTION_Multiple, PHOTOSELECTION_All,
                                  sel.photo, sel.photos, grid.photos, list))
    expand_other(sel.mode, PHOTOSELECTION_Unknown);
}

void grid_computelist(grid_t& grid, const gridbarcodeselection_t& sel, array_t<gridbarcode_t*>& list) {
  array_clear(list);
  // A barcode selection's mode is a plain number that uses the photo selection's values, hence the
  // photo constants here.
  if (!expand_common<gridbarcode_t>(sel.mode, PHOTOSELECTION_Single, PHOTOSELECTION_Multiple, PHOTOSELECTION_All,
                                    sel.barcode_record, sel.barcodes, grid.barcodes, list))
    expand_other(sel.mode, PHOTOSELECTION_Unknown);
}

// ---- [SECTION] Accessors and predicates ---------------------------------------------------------

const array_t<gridbarcode_t*>& grid_barcodes(const grid_t& grid) { return grid.barcodes; }
// Like its neighbours, this returns the live list, not a copy: creating a record may move the
// array's storage, so do not create one while looping over it. The records themselves stay where
// they are, as the list holds pointers.
const array_t<gridcamera_t*>& grid_cameras(const grid_t& grid) { return grid.cameras; }
const array_t<gridphoto_t*>& grid_photos(const grid_t& grid) { return grid.photos; }
const array_t<gridnode_t*>& grid_nodes(const grid_t& grid) { return grid.nodes; }
// Null after grid_term, and also when the local node could not be allocated in grid_init.
gridnode_t* grid_local_node(const grid_t& grid) { return grid.local_node; }
const gridoptions_t& grid_get_options(const grid_t& grid) { return grid.options; }
const gridwarnings_t& grid_get_warnings(const grid_t& grid) { return grid.warnings; }
const gridstatus_t& grid_get_status(const grid_t& grid) { return grid.status; }
uint32_t grid_sequence_num(const grid_t& grid) { return grid.sequence_num; }
const gridshot_t& grid_last_shot(const grid_t& grid) { return grid.last_shot; }
uint32_t grid_batch_num(const grid_t& grid) { return grid.batch_num; }

bool grid_photos_to_fallback(const grid_t& grid) { return grid.photos_to_fallback; }

bool grid_is_connected(const gridcamera_t* camera) { return gridcamera_is_connected(camera); }
bool grid_is_lost(const gridcamera_t* camera) { return gridcamera_is_lost(camera); }
// A null node counts as not local, so callers need not test for it first.
bool grid_is_local(const gridnode_t* node) { return node && node->is_local; }

}  // namespace tl
