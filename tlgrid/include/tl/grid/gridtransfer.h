// Photo transfer to this computer: the queue of photos whose files lie on
// another computer, pulled in chunks of TransferPhoto requests, and the
// serving of such chunks from this computer's own saved photos.
//
// Chunks are outside input: a transfer ends only when exactly the recorded
// size has arrived; a chunk that is longer than asked or runs past that size
// fails it, and one from any node but the photo's owner is ignored. A chunk
// is due within what the bytes asked of its owner take at the rate the
// owner's link carried, twice over, and the node timeout at least; one that
// has not come by then sends the transfer back to the queue, keeping the
// chunks that arrived whole: its next try goes on from there with a smaller
// chunk, and an earlier try's answer that comes late is taken when it is the
// very chunk awaited (or, in memory, the one the next try would ask first)
// and otherwise ignored. Chunks are asked at the size the owner's link
// carries within a quarter of the node timeout (at most the options' size);
// the first chunk from an owner whose link is not known yet is modest.
// Files of 4 GiB or more cannot be carried by the 32-bit offsets and are
// refused up front.
// Serving sends only a saved photo of this computer that lies inside the
// download or fallback folder: one of its session, or one its record files
// keep whose file is still its own (after a restart, with no Restore).
//
// The files are read and written by the grid's file worker (gridio.h), off
// the grid's tick: a served chunk is read into the reply that carries it, and
// a received one is copied once out of its message and written from there.
// A streamed transfer asks for its next chunk while at most two writes are
// out, so the network and the disk work side by side.
//
// A received photo is written as a camera's is: into a temporary beside its
// name (in memory: at the end; streamed: chunk by chunk), synced, then
// renamed under its unique name without replacing a file, so a file made at
// that name meanwhile stays and the photo goes to "_1", .... A transfer that
// fails removes only its temporary. A file of the photo's name counts as the
// photo already here only when its hash is the owner's; the hashes of the
// files under the name come from the records, a file being read only where
// no record knows it.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/task.h"

namespace tl {

struct grid_t;
struct gridioanswer_t;
struct gridiojob_t;
struct gridnode_t;
struct gridphoto_t;

// The largest file a transfer carries, and the largest chunk one reply holds.
constexpr uint64_t GRIDTRANSFER_MAX_FILE_BYTES = uint64_t(UINT32_MAX);
constexpr uint32_t GRIDTRANSFER_MAX_CHUNK_BYTES = MSGDATA_MAX_BYTES - 65536;
// Images up to this size are assembled in memory; anything else is streamed.
constexpr uint64_t GRIDTRANSFER_MAX_MEMORY_BYTES = 104857600;

// Queues a peer's photo that is not here yet; any other photo is passed over.
void gridtransfer_add_pending(grid_t& grid, gridphoto_t* photo);
// The node's running transfers go back to the queue, keeping what arrived whole.
void gridtransfer_reset_pending(grid_t& grid, gridnode_t* node);
// One pass over the queue: starts, continues and ends transfers; every grid
// step calls it.
void gridtransfer_update_pending(grid_t& grid);
// Cancels every pending and running transfer.
void gridtransfer_cancel_pending(grid_t& grid);
// The chunk size of the options, clamped (with a Warning) to what one reply carries.
uint32_t gridtransfer_chunk_size(grid_t& grid);

// Serving one chunk to `node`; the handler's hold on the task is released
// here, and the answer goes once the file worker has read the chunk.
void gridtransfer_handle_request(grid_t& grid, gridphoto_t* photo, gridnode_t& node, const msg_t* request,
                                 task_t<msg_t>* task);
// A request for a photo of this computer's that the session does not list
// (its run began after the photo was saved): served from the photo's record
// file while the file there is proven the photo's own (prove_photo_file);
// refused as gone where there is no record or the file is not the photo's.
void gridtransfer_handle_unlisted_request(grid_t& grid, const string_t& key, gridnode_t& node, const msg_t* request,
                                          task_t<msg_t>* task);
// Frees the photos served from their records and what naming knows of the
// download folder's files (grid_term).
void gridtransfer_free(grid_t& grid);
// One chunk (or the serving computer's nack) for a running transfer.
void gridtransfer_handle_reply(grid_t& grid, gridphoto_t* photo, gridnode_t& node, const msg_t* reply);
// A nack that names no photo (the owner does not know it): the running
// transfer whose chunk request it answers fails, so its slot is free again.
void gridtransfer_handle_bare_nack(grid_t& grid, gridnode_t& node, const msg_t* reply);
// A transfer that has all its bytes: the file worker saves them (in memory)
// or finishes the file it wrote (streamed); its answer completes the photo.
void gridtransfer_end(grid_t& grid, gridphoto_t* photo, const buffer_t& data);
// The file worker's answer to a job of a transfer: a served file loaded, a
// chunk written, a file saved or finished. Answers of a transfer that has
// ended since are dropped; a temporary it left is removed once its jobs are
// back.
void gridtransfer_handle_io(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer);

bool gridmsg_build_request_TransferPhoto(grid_t& grid, msgbuilder_t& b, msg_t** out, gridphoto_t* photo,
                                         uint32_t offset, uint32_t size);
// `bytes` null: no TransferData at all (the body of a refusal).
bool gridmsg_build_reply_TransferPhoto(grid_t& grid, msgbuilder_t& b, msg_t** out, gridphoto_t* photo, uint32_t offset,
                                       const void* bytes, uint32_t size);
// The body of a refusal: offset 0, no data; `gone` adds the photo's
// location Deleted, which says it will never be served (earlier peers read
// no more than a refusal).
bool gridmsg_build_refusal_TransferPhoto(grid_t& grid, msgbuilder_t& b, msg_t** out, gridphoto_t* photo, bool gone);
void gridmsg_handle_request_TransferPhoto(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task);
void gridmsg_handle_reply_TransferPhoto(grid_t& grid, gridnode_t& node, const msg_t* reply);

}  // namespace tl
