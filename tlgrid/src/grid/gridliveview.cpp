// The live-view frame store.
#include "tl/grid/gridliveview.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include "tl/core/array.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/thread.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"
#include "tl/image/pixelengine.h"

namespace tl {

constexpr uint32_t LIVEVIEWDECODER_TAG = make_tag("lvd");

namespace {

enum : int32_t { DECODE_Running = 0, DECODE_Done = 1, DECODE_Failed = 2 };

// One frame for a decode thread: it writes `camera->images[target]`, which
// the grid's thread does not read until the result says it is done.
struct liveviewjob_t {
  gridcamera_t* camera;
  int32_t target;
  uint32_t fit_width;
  uint32_t fit_height;
  buffer_t jpeg;  // shares the stored frame's block
};

}  // namespace

struct gridliveviewdecoder_t {
  std::mutex mutex;
  std::condition_variable wake;
  array_t<liveviewjob_t> queue;  // oldest first
  uint32_t idle;                 // threads waiting for a job
  bool stopping;
  uint32_t num_threads;
  thread_t threads[GRIDLIVEVIEW_MAX_THREADS];
};

namespace {

void decode_body(void* context) {
  gridliveviewdecoder_t& d = *static_cast<gridliveviewdecoder_t*>(context);
  std::unique_lock<std::mutex> lock(d.mutex);
  for (;;) {
    while (!d.stopping && array_is_empty(d.queue)) {
      ++d.idle;
      d.wake.wait(lock);
      --d.idle;
    }
    if (d.stopping) return;
    liveviewjob_t job = array_get(d.queue, 0);
    array_remove(d.queue, 0);
    lock.unlock();
    const bool ok = image_decode_to_fit(job.camera->images[job.target], job.jpeg, job.fit_width, job.fit_height);
    buffer_term(job.jpeg);
    lock.lock();
    job.camera->decode_result = ok ? DECODE_Done : DECODE_Failed;
  }
}

bool submit(gridliveviewdecoder_t& d, gridcamera_t& camera, int32_t target) {
  liveviewjob_t job{&camera, target, camera.image_fit_width[target], camera.image_fit_height[target], buffer_t{}};
  buffer_init(job.jpeg);
  buffer_set(job.jpeg, camera.camera.liveview.image);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!array_append(d.queue, job)) {
      buffer_term(job.jpeg);
      return false;
    }
    camera.decode_result = DECODE_Running;
    wake = d.idle > 0;
  }
  if (wake) d.wake.notify_one();
  return true;
}

// The outcome of a decode of buffer `target`: on success it becomes current.
bool finish(gridcamera_t& camera, int32_t target, bool ok) {
  if (!ok) {
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to decode live view frame");
    return false;
  }
  camera.image_valid[target] = true;
  camera.liveview_current = target;
  version_set(camera.decoded_version, camera.requested_version);
  return true;
}

// False when a decode that ended since the last call failed.
bool collect(grid_t& grid, gridcamera_t& camera) {
  if (!camera.decoding) return true;
  int32_t result = DECODE_Running;
  if (grid.liveview_decoder) {
    std::lock_guard<std::mutex> lock(grid.liveview_decoder->mutex);
    result = camera.decode_result;
  } else {
    result = camera.decode_result;  // the threads have ended
  }
  if (result == DECODE_Running) return true;
  camera.decoding = false;
  return finish(camera, (camera.liveview_current + 1) % 2, result == DECODE_Done);
}

}  // namespace

void grid_liveview_update(grid_t& grid) { version_incr(grid.liveview_version); }

void grid_liveview_store(grid_t& grid, gridcamera_t* camera, const buffer_t& jpeg) {
  if (!camera || buffer_num_bytes(jpeg) == 0) return;
  // The frame version takes the grid step's value: a second frame within
  // the same step finds them equal and is dropped before any copy.
  if (!version_cas(camera->camera.liveview.image_version, grid.liveview_version)) return;
  buffer_set(camera->camera.liveview.image, jpeg);
  gridtask_liveview_updated(grid, camera);
}

const image_t* grid_liveview_decode(grid_t& grid, gridcamera_t* camera, version_t& version) {
  return grid_liveview_decode_to_fit(grid, camera, 0, 0, version);
}

const image_t* grid_liveview_decode_to_fit(grid_t& grid, gridcamera_t* camera, uint32_t fit_width, uint32_t fit_height,
                                           version_t& version) {
  // No frame yet is not a bad frame: nothing to decode, nothing to log.
  if (!camera || buffer_num_bytes(camera->camera.liveview.image) == 0) return nullptr;
  if (fit_width == 0 || fit_height == 0) fit_width = fit_height = UINT32_MAX;
  camera->fit_width = fit_width > camera->fit_width ? fit_width : camera->fit_width;
  camera->fit_height = fit_height > camera->fit_height ? fit_height : camera->fit_height;
  bool ok = collect(grid, *camera);
  const version_t& frame = camera->camera.liveview.image_version;
  const int32_t shown = camera->liveview_current;
  // The newest frame decoded smaller than this caller draws it.
  const bool too_small = camera->image_valid[shown] && version_eq(camera->decoded_version, frame) &&
                         (fit_width > camera->image_fit_width[shown] || fit_height > camera->image_fit_height[shown]);
  if (!camera->decoding && (too_small || !version_eq(camera->requested_version, frame))) {
    // A frame is decoded once, good or bad (again only for a larger
    // picture); the other buffer is written so the image handed out last
    // stays untouched. It fits every caller since the last decode.
    version_set(camera->requested_version, frame);
    const int32_t next = (camera->liveview_current + 1) % 2;
    camera->image_valid[next] = false;
    camera->image_fit_width[next] = camera->fit_width;
    camera->image_fit_height[next] = camera->fit_height;
    camera->fit_width = camera->fit_height = 0;
    if (grid.liveview_decoder && submit(*grid.liveview_decoder, *camera, next))
      camera->decoding = true;
    else
      ok = finish(*camera, next,
                  image_decode_to_fit(camera->images[next], camera->camera.liveview.image,
                                      camera->image_fit_width[next], camera->image_fit_height[next])) &&
           ok;
  }
  const int32_t current = camera->liveview_current;
  if (!ok || !camera->image_valid[current]) return nullptr;
  version_set(version, camera->decoded_version);
  return &camera->images[current];
}

const histogram_t* grid_liveview_histogram(grid_t&, gridcamera_t* camera) {
  if (!camera) return nullptr;
  const int32_t current = camera->liveview_current;
  if (!camera->image_valid[current]) return nullptr;
  histogram_t& slot = camera->histograms[current];
  if (version_ne(camera->histogram_version, camera->decoded_version)) {
    version_set(camera->histogram_version, camera->decoded_version);
    pixelengine_scope engine;
    if (!pixelengine_histogram(engine, image_buffer(camera->images[current]), slot)) histogram_clear(slot);
  }
  return histogram_is_valid(slot) ? &slot : nullptr;
}

bool grid_liveview_start_decoding(grid_t& grid, uint32_t num_threads) {
  if (grid.liveview_decoder) return true;
  if (num_threads < 1) num_threads = 1;
  if (num_threads > GRIDLIVEVIEW_MAX_THREADS) num_threads = GRIDLIVEVIEW_MAX_THREADS;
  void* block = memory_alloc(sizeof(gridliveviewdecoder_t), alignof(gridliveviewdecoder_t), LIVEVIEWDECODER_TAG, 0);
  if (!block) return false;
  gridliveviewdecoder_t* d = new (block) gridliveviewdecoder_t();
  array_init(d->queue);
  d->idle = 0;
  d->stopping = false;
  d->num_threads = 0;
  for (thread_t& t : d->threads) thread_init(t);
  for (uint32_t i = 0; i < num_threads; ++i) {
    string_scope name;
    string_setf(name, "tl liveview %u", i + 1);
    if (!thread_run(d->threads[d->num_threads], name, decode_body, d)) break;
    ++d->num_threads;
  }
  grid.liveview_decoder = d;
  if (d->num_threads > 0) return true;
  grid_liveview_stop_decoding(grid);
  return false;
}

void grid_liveview_stop_decoding(grid_t& grid) {
  gridliveviewdecoder_t* d = grid.liveview_decoder;
  if (!d) return;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->stopping = true;
    // Frames no thread took are decoded again by a later call, in the call.
    for (uint64_t i = 0; i < array_size(d->queue); ++i) {
      liveviewjob_t& job = array_get(d->queue, i);
      job.camera->decoding = false;
      version_clear(job.camera->requested_version);
      buffer_term(job.jpeg);
    }
    array_clear(d->queue);
  }
  d->wake.notify_all();
  for (thread_t& t : d->threads) {
    thread_wait(t, 0, TIMEUNIT_Infinite);
    thread_term(t);
  }
  grid.liveview_decoder = nullptr;
  array_term(d->queue);
  d->~gridliveviewdecoder_t();
  memory_decref(d);
}

bool grid_liveview_is_decoding(const grid_t& grid) { return grid.liveview_decoder != nullptr; }

}  // namespace tl
