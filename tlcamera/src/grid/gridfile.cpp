// The camera database and the photo record files.
#include "tl/grid/gridfile.h"

#include "tl/grid/grid.h"

namespace tl {

bool grid_save(grid_t&, const filename_t&) { return false; }
bool grid_load(grid_t&, const filename_t&, bool) { return false; }
void grid_persist(grid_t&, gridphoto_t*) {}
void grid_restore(grid_t&) {}
void grid_restore_update(grid_t&) {}

}  // namespace tl
