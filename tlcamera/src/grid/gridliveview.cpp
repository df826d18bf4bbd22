// The live-view frame store.
#include "tl/grid/gridliveview.h"

#include "tl/grid/grid.h"

namespace tl {

// The frame store keeps nothing: update and store have no effect, and callers of both lookups must
// accept null.
void grid_liveview_update(grid_t&) {}
void grid_liveview_store(grid_t&, gridcamera_t*, const buffer_t&) {}
const image_t* grid_liveview_decode(grid_t&, gridcamera_t*, version_t&) { return nullptr; }
const histogram_t* grid_liveview_histogram(grid_t&, gridcamera_t*) { return nullptr; }

}  // namespace tl
