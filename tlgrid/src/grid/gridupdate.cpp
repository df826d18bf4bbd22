// The grid's periodic step.
#include "tl/grid/gridupdate.h"

#include "tl/camera/photofolder.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/metrics.h"
#include "tl/core/productversion.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

namespace {

// Memory figures closer than this to the published one are not worth a
// NodeUpdated to every peer.
constexpr uint64_t MEMORY_NOTICE_BYTES = 65536;

bool node_is_connected(const gridnode_t& node) {
  return node.status == GRIDNODESTATUS_Ready || node.status == GRIDNODESTATUS_Busy ||
         node.status == GRIDNODESTATUS_Error;
}

// A node this computer's mode does not admit is let go.
bool must_detach(const grid_t& grid, const gridnode_t& node) {
  if (!node.is_network || node.status == GRIDNODESTATUS_Disconnected || node.status == GRIDNODESTATUS_Removed)
    return false;
  switch (grid.options.network_mode) {
    case GRIDNETWORKMODE_P2P: return node.network_mode == GRIDNETWORKMODE_Slave;
    case GRIDNETWORKMODE_Slave: return node.network_mode != GRIDNETWORKMODE_Master;
    default: return false;
  }
}

void node_pass(grid_t& grid) {
  grid.nodes_dirty = false;
  grid.network_node_count = 0;
  grid.status.nodes_connected = 0;
  grid.status.nodes_pending = 0;
  grid.status.nodes_unresponsive = 0;
  // Publishing and detaching may add records: walk by index.
  for (uint64_t i = 0; i < array_size(grid.nodes); ++i) {
    gridnode_t* node = array_get(grid.nodes, i);
    if (node->is_private) continue;
    if (node->is_network) grid.network_node_count += 1;
    if (node_is_connected(*node))
      grid.status.nodes_connected += 1;
    else if (node->status == GRIDNODESTATUS_Pending)
      grid.status.nodes_pending += 1;
    if (gridnode_is_unresponsive(*node)) grid.status.nodes_unresponsive += 1;
    uint32_t cameras = 0;
    if (node->status != GRIDNODESTATUS_Disconnected)
      for (const gridcamera_t* c : node->cameras) cameras += camera_is_connected(c->camera) ? 1 : 0;
    if (cameras != node->connected_cameras) {
      node->connected_cameras = cameras;
      gridtask_node_updated(grid, node, false);
    }
    if (must_detach(grid, *node)) gridnode_detach(*node);
  }
}

void camera_pass(grid_t& grid) {
  grid.cameras_dirty = false;
  grid.status.cameras_connected = 0;
  grid.status.cameras_available = 0;
  grid.status.cameras_lost = 0;
  grid.status.cameras_error = 0;
  for (uint64_t i = 0; i < array_size(grid.cameras); ++i) {
    gridcamera_t* camera = array_get(grid.cameras, i);
    camerastatus_t status = camera->camera.status;
    const gridnode_t* owner = camera->node;
    if (status != CAMERASTATUS_Absent && owner && owner != grid.local_node &&
        owner->status == GRIDNODESTATUS_Disconnected)
      status = CAMERASTATUS_Lost;
    if (status != camera->camera.status) {
      camera->camera.status = status;
      gridtask_camera_updated(grid, camera, CAMERAUPDATEFLAG_Status, 0, 0, false);
    }
    switch (status) {
      case CAMERASTATUS_Ready:
      case CAMERASTATUS_Busy:
      case CAMERASTATUS_Error:
        if (status == CAMERASTATUS_Error) grid.status.cameras_error += 1;
        grid.status.cameras_connected += 1;
        grid.status.cameras_available += 1;
        break;
      case CAMERASTATUS_Disconnected: grid.status.cameras_available += 1; break;
      case CAMERASTATUS_Lost: grid.status.cameras_lost += 1; break;
      default: break;
    }
  }
}

// Empty and "unknown" say nothing about the camera's setting.
bool is_known_value(const string_t& value) { return string_not_empty(value) && !string_eq(value, "unknown"); }

bool version_mismatch(grid_t& grid) {
  const gridnode_t* local = grid.local_node;
  if (!local || array_size(grid.nodes) <= 1) return false;
  productversion_t ours, theirs;
  productversion_init(ours);
  productversion_init(theirs);
  productversion_parse(ours, local->version);
  bool mismatch = false;
  for (const gridnode_t* node : grid.nodes) {
    if (node == local || node->is_private || node->status != GRIDNODESTATUS_Ready) continue;
    if (string_eq(node->version, local->version)) continue;
    productversion_parse(theirs, node->version);
    if (productversion_ne(ours, theirs)) {
      mismatch = true;
      break;
    }
  }
  productversion_term(theirs);
  productversion_term(ours);
  return mismatch;
}

bool warnings_differ(const gridwarnings_t& a, const gridwarnings_t& b) {
  if (a.battery_low != b.battery_low || a.camera_lost != b.camera_lost || a.version_mismatch != b.version_mismatch ||
      a.liveview_mismatch != b.liveview_mismatch || a.batch_mismatch != b.batch_mismatch)
    return true;
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i)
    if (a.property_mismatch[i] != b.property_mismatch[i]) return true;
  return false;
}

void warnings_pass(grid_t& grid) {
  gridwarnings_t w{};
  w.version_mismatch = version_mismatch(grid);
  const camera_t* reference = nullptr;
  for (const gridcamera_t* gc : grid.cameras) {
    const camera_t& c = gc->camera;
    if (camera_is_lost(c)) w.camera_lost = true;
    if (!camera_is_connected(c)) continue;
    if (c.power.source == CAMERAPOWERSOURCE_Battery && c.power.level < 10) w.battery_low = true;
    if (!reference) {
      reference = &c;
      continue;
    }
    if (c.liveview.is_enabled != reference->liveview.is_enabled) w.liveview_mismatch = true;
    if (c.batch_num != reference->batch_num) w.batch_mismatch = true;
    // Either side unknown: nothing to compare, whichever camera came first.
    for (unsigned p = 0; p < CAMERA_NUM_PROPERTIES; ++p) {
      const string_t& value = c.properties[p].value;
      const string_t& ref = reference->properties[p].value;
      if (w.property_mismatch[p] || string_eq(value, ref)) continue;
      if (is_known_value(value) && is_known_value(ref)) w.property_mismatch[p] = true;
    }
  }
  if (!warnings_differ(w, grid.warnings)) return;
  grid.warnings = w;
  gridtask_warnings_updated(grid, grid.warnings);
}

void local_figures(grid_t& grid) {
  gridnode_t* local = grid.local_node;
  if (!local) return;
  metrics_update(grid.metrics);
  bool changed = false;
  const string_t& folder = grid.options.camera.download_path;
  // While photos go to the fallback folder the photo folder is looked for
  // once a second: the corner turns back once it is there again.
  const bool look = grid.photos_to_fallback && !timer_is_running(grid.stats_timer);
  if ((grid.diskspace_dirty || look) && string_not_empty(folder)) {
    // Never made here: an absent folder has no space of its own to tell of,
    // and one made now would be on the disk below.
    int turned = 0;
    const photofolderstate_t state = photofolder_check(folder, &turned);
    // Absent, photos go to the fallback folder from the next one on.
    if (state == PHOTOFOLDERSTATE_Absent)
      grid.photos_to_fallback = true;
    else if (turned > 0)
      grid.photos_to_fallback = false;
    if (grid.diskspace_dirty) {
      grid.diskspace_dirty = false;
      const uint64_t space = state == PHOTOFOLDERSTATE_There ? filesys_space(folder) : 0;
      if (space != local->disk_space) {
        local->disk_space = space;
        changed = true;
      }
    }
  }
  grid.diskspace_dirty = false;
  if (!timer_is_running(grid.stats_timer)) {
    timer_start(grid.stats_timer, 1, TIMEUNIT_Seconds);
    const uint64_t bytes = grid.metrics.num_bytes;
    const uint64_t held = local->memory_usage;
    const uint64_t delta = bytes > held ? bytes - held : held - bytes;
    if (delta > MEMORY_NOTICE_BYTES) {
      local->memory_usage = bytes;
      changed = true;
    }
  }
  if (changed) gridtask_node_updated(grid, local, true);
}

void db_notice(grid_t& grid) {
  if (!grid.db_dirty || timer_is_running(grid.db_timer)) return;
  grid.db_dirty = false;
  gridtask_db_updated(grid);
  timer_start(grid.db_timer, 1, TIMEUNIT_Minutes);
}

// Requests a peer never answers are nacked at their deadlines, so the tasks
// waiting for them complete while the peer answers its pings.
void request_deadlines(grid_t& grid) {
  for (uint64_t i = 0; i < array_size(grid.nodes); ++i) {
    gridnode_t* node = array_get(grid.nodes, i);
    if (node->is_network && array_not_empty(node->outstanding)) gridnode_expire_requests(*node);
  }
}

void ping(grid_t& grid) {
  if (timer_is_running(grid.ping_timer)) return;
  gridtask_ping(grid);
  timer_start(grid.ping_timer, 2, TIMEUNIT_Seconds);
  // A node turns unresponsive by the clock alone, with no change to flag it:
  // recount at the ping rate so the status figure follows.
  grid.nodes_dirty = true;
}

void node_stats_updated(grid_t& grid, gridnode_t* node) {
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->node_stats_updated) c->node_stats_updated(c->user, node);
  }
}

void bandwidth(grid_t& grid) {
  if (timer_is_running(grid.bandwidth_timer)) return;
  grid.status.bandwidth_in = 0;
  grid.status.bandwidth_out = 0;
  // Never started (the first step) the interval is 0: it measures nothing,
  // and the next interval counts from now.
  const int64_t interval = timer_elapsed(grid.bandwidth_timer, TIMEUNIT_Microseconds);
  double sum_in = 0, sum_out = 0;
  for (uint64_t i = 0; i < array_size(grid.nodes); ++i) {
    gridnode_t* node = array_get(grid.nodes, i);
    const double received = node->bytes_received;
    const double sent = node->bytes_sent;
    node->bytes_received = 0;
    node->bytes_sent = 0;
    if (interval <= 0) continue;
    sum_in += received;
    sum_out += sent;
    const float in = float(received / double(interval));
    const float out = float(sent / double(interval));
    if (in == node->bandwidth_in && out == node->bandwidth_out) continue;
    node->bandwidth_in = in;
    node->bandwidth_out = out;
    node_stats_updated(grid, node);
  }
  if (interval > 0) {
    grid.status.bandwidth_in = float(sum_in / double(interval));
    grid.status.bandwidth_out = float(sum_out / double(interval));
  }
  timer_start(grid.bandwidth_timer, 1, TIMEUNIT_Seconds);
}

}  // namespace

void grid_update(grid_t& grid) {
  grid_liveview_update(grid);
  if (grid.nodes_dirty) node_pass(grid);
  if (grid.cameras_dirty) camera_pass(grid);
  request_deadlines(grid);
  gridtransfer_update_pending(grid);
  grid_restore_update(grid);
  warnings_pass(grid);
  local_figures(grid);
  db_notice(grid);
  ping(grid);
  bandwidth(grid);
}

void grid_cancel_transfers(grid_t& grid) { gridtransfer_cancel_pending(grid); }

}  // namespace tl
