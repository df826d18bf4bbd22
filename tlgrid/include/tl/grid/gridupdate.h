// The grid's periodic step, run once per logic update on the grid's thread.
//
// It turns the change flags the handlers leave behind into recounted status
// figures, derived camera states and warnings; nacks the requests peers left
// unanswered past their deadlines; drives photo transfers and the restore of
// photo records; keeps this computer's disk and memory figures;
// tells of database changes at most once a minute; pings every 2 s and
// measures bandwidth every second. Node admission is grid_allow_node
// (gridnode.h).
#pragma once

namespace tl {

struct grid_t;

void grid_update(grid_t& grid);
// Cancels every pending and running photo transfer.
void grid_cancel_transfers(grid_t& grid);

}  // namespace tl
