// Photo transfer to this computer: the queue of photos whose files lie on
// another computer.
#pragma once

namespace tl {

struct grid_t;
struct gridnode_t;
struct gridphoto_t;

// Queues a peer's photo that is not here yet; any other photo is passed over.
void gridtransfer_add_pending(grid_t& grid, gridphoto_t* photo);
// The node's running transfers go back to the queue, to start again from 0.
void gridtransfer_reset_pending(grid_t& grid, gridnode_t* node);
// One pass over the queue: starts, continues and ends transfers; every grid
// step calls it.
void gridtransfer_update_pending(grid_t& grid);
// Cancels every pending and running transfer.
void gridtransfer_cancel_pending(grid_t& grid);

}  // namespace tl
