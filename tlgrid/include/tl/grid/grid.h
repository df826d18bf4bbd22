// The GRID model: the one in-process picture of every computer, camera,
// photo and barcode of the session, here and on every peer that joined.
//
// Each record kind is held twice: in a 100-bucket hash table keyed by the
// record's key string (its first member) and in a list of pointers in
// creation order. Records are made on demand by the find operations and are
// freed only by grid_term, so a record's `index` (its position in the list)
// never changes and pointers to records stay valid for the grid's life.
// Observers (gridclient_t) hear of every change inside the operation that
// made it.
//
// Records are never freed, so what a network peer can make the grid create is
// capped: network nodes in total, and cameras and photos made while handling
// one node's messages. The caps are the settings tlcamera.grid_max_nodes,
// tlcamera.grid_max_cameras_per_node and tlcamera.grid_max_photos_per_node; a
// refused creation gives null like a failed one, nothing is evicted, and a
// Warning names the node and the cap at most once a minute.
//
// Everything runs on the thread that opened the grid; nothing is locked.
// Other threads reach the grid only by messages to its node "grid".
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/config.h"
#include "tl/core/hashtable.h"
#include "tl/core/json.h"
#include "tl/core/metrics.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/core/task.h"
#include "tl/core/time.h"
#include "tl/core/version.h"
#include "tl/grid/gridbarcode.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridclient.h"
#include "tl/grid/gridio.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridoptions.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridrecords.h"
#include "tl/grid/gridselection.h"

namespace tl {

struct gridhandlers_t;
struct gridrecorder_t;
struct gridtransfernames_t;
struct gridliveviewdecoder_t;

constexpr uint32_t GRIDNODE_TAG = make_tag("nod");
constexpr uint32_t GRIDCAMERA_TAG = make_tag("cam");
constexpr uint32_t GRIDPHOTO_TAG = make_tag("pho");
constexpr uint32_t GRIDBARCODE_TAG = make_tag("bar");

// The caps' defaults: generous for any studio, small enough that a peer
// cannot grow the process without bound.
constexpr uint64_t GRID_DEFAULT_MAX_NODES = 256;
constexpr uint64_t GRID_DEFAULT_MAX_CAMERAS_PER_NODE = 1024;
constexpr uint64_t GRID_DEFAULT_MAX_PHOTOS_PER_NODE = 100000;

struct gridlimits_t {
  config_t max_nodes;             // network node records in total
  config_t max_cameras_per_node;  // camera records made for one network node
  config_t max_photos_per_node;   // photo records made for one network node
  timer_t node_cap_timer;         // a refused node is logged at most once a minute
};

// The last shot this computer's user asked for (a request's shot is the
// requester's to read): the connected cameras its selection covered, the
// replies it still awaits by their requests' sequence numbers, and what the
// replies said. A camera a download worker held did not fire.
struct gridshot_t {
  uint64_t serial;  // 0 before the first shot, then one more per shot
  uint32_t num_selected;
  array_t<uint32_t> awaited;   // sequence numbers of its requests without a reply yet
  stringarray_t not_fired;     // camera keys: those it could not reach, then from every reply
  bool failed;                 // a reply was a nack
  stringarray_t selected;      // the cameras it covered, and the node each was sent to
  array_t<gridnode_t*> nodes;  // (null: not reached, Lost or its node away)
};

// What the shots forwarded for one received request said, kept until its
// reply: the cameras that did not fire, which the reply names, and whether
// any camera fired. A nack naming every selected camera of the computer that
// sent it is no failure (none fired there); the request fails when cameras
// did not fire and none did.
struct gridshotkeys_t {
  uint32_t task_id;
  stringarray_t keys;
  stringarray_t selected;      // the cameras the selection covered when it came
  array_t<gridnode_t*> nodes;  // the node each was sent to (null: not reached)
  bool fired;
  bool silent;  // a peer never answered its part
};

// A photo record file's place in shooting order (gridphoto_compare_taken),
// read before any record is restored.
struct gridrestorekey_t {
  int64_t taken;  // the capture instant, 0 when none
  uint32_t sequence;
  uint32_t file;  // its index in the listing
};

// A camera command of this computer's user on its way to one computer: the
// request's sequence number, its kind and the cameras there it was for, kept
// until the reply, which tells the clients when it is a nack.
struct gridcommand_t {
  uint32_t seq;
  uint16_t msg_id;
  stringarray_t keys;
};

struct grid_t {
  hashtable_t<gridbarcode_t*> barcode_table;
  array_t<gridbarcode_t*> barcodes;
  hashtable_t<gridcamera_t*> camera_table;
  array_t<gridcamera_t*> cameras;
  hashtable_t<gridphoto_t*> photo_table;
  array_t<gridphoto_t*> photos;
  hashtable_t<gridnode_t*> node_table;
  array_t<gridnode_t*> nodes;
  array_t<gridclient_t*> clients;  // in registration order
  string_t scratch_key;
  stringpool_t texts;  // the photos' short texts kept for the grid's life, packed
  uint32_t network_node_count;
  timer_t ping_timer;
  timer_t db_timer;
  timer_t stats_timer;
  timer_t bandwidth_timer;
  msgbuilder_t msgbuilder;  // every GRID message the grid sends
  jsonbuilder_t jsonbuilder;
  bool cameras_dirty;
  bool nodes_dirty;
  bool diskspace_dirty;
  bool db_dirty;
  int64_t bulb_interval;  // milliseconds for the next Shoot; -1 none
  uint64_t restore_index;
  gridphoto_t* restoring;    // the photo a record file is being applied to: its file is not rewritten
  gridnode_t* request_node;  // whose request, reply or event is being handled
  gridnode_t* reply_node;
  gridnode_t* event_node;
  gridnode_t* relay_node;
  gridnode_t* local_node;  // key "local"
  string_t local_address;  // this computer's GRID address
  string_t local_endpoint;
  dirname_t photo_dir;
  dict_t<string_t> record_files;  // photo key -> path of a record restored under another name
  gridoptions_t options;
  gridwarnings_t warnings;
  gridstatus_t status;
  array_t<gridphoto_t*> pending_transfers;
  array_t<gridphoto_t*> unlisted_photos;  // served from their record files, never in the session (gridtransfer.h)
  gridtransfernames_t* transfer_names;    // what naming a pulled photo knows of the files here (gridtransfer.cpp)
  stringarray_t download_dirs;            // every download folder of this run: their photos are still ours
  stringarray_t restore_files;
  array_t<gridrestorekey_t> restore_keys;  // of the files read so far, until they are put in shooting order
  bool restore_ordered;                    // restore_files are in shooting order: their records are restored
  uint32_t sequence_num;
  uint32_t batch_num;
  gridbarcodeselection_t barcode_selection;  // the grid's copy for the action in progress
  gridcameraselection_t camera_selection;
  gridnodeselection_t node_selection;
  gridphotoselection_t photo_selection;
  stringarray_t camera_keys;             // key list being read or written
  array_t<gridbarcode_t*> barcode_list;  // results of grid_computelist
  array_t<gridcamera_t*> camera_list;
  array_t<gridnode_t*> node_list;
  array_t<gridphoto_t*> photo_list;
  metrics_t metrics;
  version_t liveview_version;
  gridliveviewdecoder_t* liveview_decoder;  // null: frames are decoded in the call
  msgnode_t grid_msgnode;
  msgnode_t lvevent_msgnode;
  msgnode_t relayevent_msgnode;
  msgnode_t networkevent_msgnode;
  tasktracker_t<msg_t> tasks;   // one per request received, sorted by id
  task_t<msg_t>* current_task;  // of the request being handled
  task_t<msg_t>* reply_task;    // of the reply being handled, when it answers a received request
  bool reply_ok;                // what the reply being handled counts as for its task; its handler may excuse a nack
  gridshot_t last_shot;
  bool recording_shot;                             // the sends of last_shot's requests are being made
  array_t<gridshotkeys_t> shot_keys;               // per received request with a Shoot forwarded
  const gridcameraselection_t* recording_command;  // the selection of a user's command being sent, or null
  array_t<gridcommand_t> commands;                 // the user's camera commands awaiting their replies
  gridlimits_t limits;
  const gridhandlers_t* handlers;  // the message handler table (gridmsg.h)
  gridio_t io;                     // the file worker of photo transfers
  gridrecords_t records;           // the writer of the photo record files
  gridrecorder_t* recorder;        // the download workers' record writer while persisting (gridfile.h)
  bool database_unread;            // the camera database did not read and could not be moved aside: not saved over
  bool photos_to_fallback;         // this computer's last saved photo went to the fallback folder
};

// Life. init registers the message and field names, builds everything empty
// and makes the local node; open attaches the four message nodes and the file
// worker's "gridio" to the calling thread; close ends the file worker and
// the record writer (every record handed is on disk then), nacks the open
// tasks and detaches the nodes; term frees every record.
void grid_init(grid_t& grid);
void grid_open(grid_t& grid);
void grid_close(grid_t& grid);
void grid_term(grid_t& grid);
// Handler of "grid": hands each message to the node it came from; a message
// from no node of the grid is ignored.
void grid_handle(msgnode_t& msgnode, const msg_t* msg, void* grid);

void grid_register(grid_t& grid, gridclient_t* client);
void grid_unregister(grid_t& grid, gridclient_t* client);
// Both must be non-empty.
void grid_set_local_address(grid_t& grid, const string_t& address, const string_t& endpoint);

// Find or create. An empty key gives null; the grid's own address gives the
// local node; without `create` an unknown key gives null. A new record is
// appended (index = its position) and every client's added callback runs.
// Null also when memory runs out or a cap refuses the record.
gridnode_t* grid_find_node(grid_t& grid, const string_t& key, bool create);
gridcamera_t* grid_find_camera(grid_t& grid, const string_t& key, bool create);
gridphoto_t* grid_find_photo(grid_t& grid, const string_t& key, bool create);
gridbarcode_t* grid_find_barcode(grid_t& grid, const string_t& key, bool create);

// The records a selection stands for now, in the grid's or the selection's
// order; the list is emptied first. None and Unknown are an assertion.
void grid_computelist(grid_t& grid, const gridcameraselection_t& sel, array_t<gridcamera_t*>& list);
void grid_computelist(grid_t& grid, const gridnodeselection_t& sel, array_t<gridnode_t*>& list);
void grid_computelist(grid_t& grid, const gridphotoselection_t& sel, array_t<gridphoto_t*>& list);
void grid_computelist(grid_t& grid, const gridbarcodeselection_t& sel, array_t<gridbarcode_t*>& list);

// Accessors; the lists are in creation order.
const array_t<gridbarcode_t*>& grid_barcodes(const grid_t& grid);
const array_t<gridcamera_t*>& grid_cameras(const grid_t& grid);
const array_t<gridphoto_t*>& grid_photos(const grid_t& grid);
const array_t<gridnode_t*>& grid_nodes(const grid_t& grid);
gridnode_t* grid_local_node(const grid_t& grid);
const gridoptions_t& grid_get_options(const grid_t& grid);
const gridwarnings_t& grid_get_warnings(const grid_t& grid);
const gridstatus_t& grid_get_status(const grid_t& grid);
uint32_t grid_sequence_num(const grid_t& grid);
// Complete once no reply is awaited (serial 0: no shot yet).
const gridshot_t& grid_last_shot(const grid_t& grid);
inline bool gridshot_is_complete(const gridshot_t& shot) { return shot.serial != 0 && array_is_empty(shot.awaited); }
// Whether a shot is on its way: this computer's user's last one, or one a
// received request asked for whose reply has not gone yet.
bool grid_shot_in_flight(grid_t& grid);
uint32_t grid_batch_num(const grid_t& grid);
// Whether this computer's photos now go to the fallback folder (the photo
// folder is not there, or did not take the last photo): its last photo saved
// went there. Cleared by one saved elsewhere and when the photo folder changes.
bool grid_photos_to_fallback(const grid_t& grid);

// Predicates; false for a null record.
bool grid_is_connected(const gridcamera_t* camera);
bool grid_is_lost(const gridcamera_t* camera);
bool grid_is_local(const gridnode_t* node);

}  // namespace tl
