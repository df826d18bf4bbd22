#include "gridsteps.h"

void gridstep_load(tl::grid_t&, const tl::filename_t&, bool) {}
void gridstep_save(tl::grid_t&, const tl::filename_t&) {}
void gridstep_attach_thread(tl::grid_t&, uint32_t) {}
void gridstep_detach_local(tl::grid_t&) {}
// The numbers the grid hands out; its setter, which also tells the camera
// thread and the peers, comes with the GRID actions. Without them here the
// tick would copy the grid's zeros over the user's numbering.
void gridstep_set_numbering(tl::grid_t& grid, uint32_t sequence_num, uint32_t batch_num) {
  grid.sequence_num = sequence_num;
  grid.batch_num = batch_num;
}
void gridstep_detect_cameras(tl::grid_t&) {}
void gridstep_add_barcode(tl::grid_t&, const tl::string_t&) {}
void gridstep_update(tl::grid_t&) {}
