// The texture tracker: every GPU-side photo, asset and camera record of the
// application, and the one place that asks the image thread for textures.
//
// Records are made on first use and kept until the device shuts down (file
// assets until their owner retires them and nothing of them is in use). During
// a frame photos queue the resources they lack; at the end of the frame one
// DecodeImage request per queued photo goes to the image thread from the node
// "gpu", bounded by `tlvistrel.texture_loadlimit`, and what was not used for
// `tlvistrel.texture_agelimit` seconds is unloaded; so are, least recently
// used first, photo levels that no view drew in its last frame beyond
// GPUTRACKER_IDLE_BYTES or what the views draw, whichever is more (photos
// arriving ten a second would otherwise keep a hundred photos' levels: in
// process memory on a software renderer, in video memory on a GPU). Replies
// turn their pins into textures when the GUI thread pumps its channel.
#pragma once

#include <cstdint>

#include "gui/gpu/gpuphoto.h"
#include "tl/core/array.h"
#include "tl/core/config.h"
#include "tl/core/metrics.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/task.h"

namespace tl {
struct grid_t;
}

// Most bytes of photo levels no view drew in its last frame that stay loaded.
constexpr int64_t GPUTRACKER_IDLE_BYTES = 16 * 1024 * 1024;

// The image thread's node id for the requests; 0 when there is none.
using gpuimagenode_t = uint32_t (*)(void* user);

struct gputracker_t {
  tl::array_t<gpucamera_t*> cameras;
  tl::array_t<gpuphoto_t*> photos;
  tl::array_t<gpuphoto_t*> assets;
  tl::array_t<gpuphoto_t*> photos_loaded;
  tl::array_t<gpuphoto_t*> photos_pending;
  tl::array_t<gpuphoto_t*> deleted_assets;
  tl::tasktracker_t<gpuphoto_t*> tasks;
  tl::msgnode_t node;
  tl::msgbuilder_t builder;
  tl::config_t agelimit_config;
  tl::config_t loadlimit_config;
  int64_t agelimit;
  uint32_t loadlimit;
  int64_t num_textures;
  int64_t texture_bytes;
  int64_t num_uploads;
  int64_t upload_bytes;
  bool open;
  // What the device says, copied when it opens.
  uint32_t max_texture_size;
  // The clock read once per frame that stamps the textures the frame draws;
  // 0 outside a frame.
  int64_t frame_usec;
  // Where the next frame's look for grid photos' records that hold nothing
  // begins (a slice a frame).
  uint64_t sweep_at;
  // Seams, by default the application logic's image node and grid.
  gpuimagenode_t imagenode;
  void* imagenode_user;
  tl::grid_t* grid;
};

struct gpumetrics_t {
  int64_t timestamp;
  int64_t num_textures;
  int64_t texture_bytes;
  tl::metricsvar_t uploads;
};

void gputracker_init(gputracker_t& obj);
void gputracker_term(gputracker_t& obj);
void gputracker_open(gputracker_t& obj);
void gputracker_close(gputracker_t& obj);
gpucamera_t* gputracker_get_camera(gputracker_t& obj, tl::gridcamera_t* camera);
gpuphoto_t* gputracker_get_photo(gputracker_t& obj, tl::gridphoto_t* photo);
gpuphoto_t* gputracker_create_photo(gputracker_t& obj);
void gputracker_destroy_photo(gputracker_t& obj, gpuphoto_t* photo);
bool gputracker_schedule_load(gputracker_t& obj, gpuphoto_t& photo);
void gputracker_load_pending(gputracker_t& obj);
void gputracker_unload_unused(gputracker_t& obj);
void gputracker_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* tracker);
tl::grid_t* gputracker_grid(gputracker_t& obj);

void gpumetrics_init(gpumetrics_t& obj);
void gpumetrics_term(gpumetrics_t& obj);
void gpumetrics_update(gpumetrics_t& obj, const gputracker_t& tracker);
