// Barcode scan jobs: reading a barcode on demand from a camera's live-view
// frame or from downloaded photos, and making the text found the current
// barcode (the option `barcode`, which the photos taken after it carry).
//
// A live-view frame is scanned at once on the calling thread with the
// record's own scanner; a photo is scanned by the barcode worker through a
// ScanBarcode request, and the answer is applied to that photo when it comes
// back, in whatever order the answers arrive. A photo whose file is not on
// this computer is not scanned: the worker could only fail it, and a failed
// scan clears the photo's barcode. Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/task.h"
#include "tl/image/barcodescanner.h"
#include "tl/image/image.h"

namespace tl {
struct grid_t;
struct gridcamera_t;
struct gridphoto_t;
}  // namespace tl

struct barcode_t {
  tl::msgnode_t node;
  tl::msgbuilder_t builder;
  tl::tasktracker_t<tl::gridphoto_t*> tracker;
  tl::barcodescanner_t scanner;
  uint32_t worker_id;  // test seam: the worker's node id in place of the logic's barcode thread; 0 = none
};

void barcode_init(barcode_t& obj);
// Expects no scan pending (barcode_close discards them).
void barcode_term(barcode_t& obj);
void barcode_open(barcode_t& obj);
void barcode_close(barcode_t& obj);
// True when the frame held a barcode.
bool barcode_scan(barcode_t& obj, const tl::image_t& frame, tl::gridcamera_t* camera);
// Queues the scan of a downloaded photo; null does nothing.
void barcode_scan(barcode_t& obj, tl::gridphoto_t* photo);
void barcode_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user);
uint64_t barcode_num_pending(const barcode_t& obj);

// The GRID actions that take the results: the grid's own user actions, which
// a test may replace to watch them.
struct barcodegrid_t {
  void (*add_barcode)(tl::grid_t& grid, tl::gridcamera_t* camera, const tl::string_t& text);
  void (*set_scanned)(tl::grid_t& grid, tl::gridphoto_t* photo, bool found, const tl::string_t& text,
                      bool reset_sequence_num, bool reset_batch_num);
  void (*set_sequence_num)(tl::grid_t& grid, uint32_t number);
  void (*set_batch_num)(tl::grid_t& grid, uint32_t number);
};
// Null members keep their defaults.
void barcode_set_grid(const barcodegrid_t& hooks);
