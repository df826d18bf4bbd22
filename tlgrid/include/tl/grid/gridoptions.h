// The settings the grid runs with, the warning flags it raises and the
// figures it keeps for the status display.
//
// The application builds the options from its option keys and hands them to
// the grid; the camera options inside travel to every computer and the
// camera thread. Warnings and status are recomputed by the grid's update and
// read by the application.
#pragma once

#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/camera/cameraoptions.h"
#include "tl/grid/gridenums.h"

namespace tl {

struct gridoptions_t {
  cameraoptions_t camera;
  bool liveview_consumer;  // this computer wants the peers' live-view frames
  bool persist_photos;     // every photo record is written to its file
  uint32_t transfer_size;  // bytes per photo transfer chunk
  uint32_t max_transfers;  // photo transfers at once
  gridnetworkmode_t network_mode;
  gridtransfermode_t transfer_mode;  // which photos of peers are pulled
};

// Camera options as cameraoptions_init leaves them, 8 MiB chunks, four
// transfers, P2P, no automatic transfers.
void gridoptions_init(gridoptions_t& o);
void gridoptions_term(gridoptions_t& o);
void gridoptions_set(gridoptions_t& o, const gridoptions_t& other);

struct gridwarnings_t {
  bool battery_low;  // a connected camera on battery below 10
  bool camera_lost;
  bool version_mismatch;                          // a ready peer runs another product version
  bool liveview_mismatch;                         // connected cameras differ in live view
  bool batch_mismatch;                            // connected cameras differ in batch number
  bool property_mismatch[CAMERA_NUM_PROPERTIES];  // by camerapropertytype_t
};

// Private nodes are not counted.
struct gridstatus_t {
  uint32_t cameras_connected;  // Ready, Busy or Error
  uint32_t cameras_available;  // Disconnected or connected
  uint32_t cameras_lost;
  uint32_t nodes_connected;  // Ready, Busy or Error
  uint32_t nodes_pending;
  uint32_t nodes_unresponsive;
  uint32_t transfers_pending;
  uint32_t transfers_active;
  uint32_t transfer_progress;
  float bandwidth_in;   // MB per second
  float bandwidth_out;  // MB per second
};

}  // namespace tl
