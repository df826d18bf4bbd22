// The application logic's calls into GRID steps that come with the GRID
// actions (the update tick, the camera database, the local node's transport,
// numbering and camera detection, barcode records). Each does nothing yet but
// the numbering, which only stores the numbers in the grid's record, so the
// logic runs its start-up, tick and shutdown in their final order.
#pragma once

#include <cstdint>

#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/grid/grid.h"

void gridstep_load(tl::grid_t& grid, const tl::filename_t& file, bool migrated);
void gridstep_save(tl::grid_t& grid, const tl::filename_t& file);
void gridstep_attach_thread(tl::grid_t& grid, uint32_t node_id);
void gridstep_detach_local(tl::grid_t& grid);
void gridstep_set_numbering(tl::grid_t& grid, uint32_t sequence_num, uint32_t batch_num);
void gridstep_detect_cameras(tl::grid_t& grid);
void gridstep_add_barcode(tl::grid_t& grid, const tl::string_t& barcode);
void gridstep_update(tl::grid_t& grid);
