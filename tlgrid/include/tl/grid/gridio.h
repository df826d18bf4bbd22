// The grid's file worker: the reads and writes of photo transfers, on a
// thread of their own ("tl transfer"), so that the grid's tick never waits
// for the disk.
//
// The grid asks from its node "gridio" and is answered there, one job per
// request: serve a chunk (read it from the photo's file straight into the
// TransferPhoto reply that carries it), save a received photo whole (and hash
// it), write one chunk of a streamed photo, finish a streamed photo (hash it),
// remove a deleted photo's file (remove_photo_file, which may read it back
// whole for its digest), run a piece of the grid's file work (a Clean's walk
// of its folders, its purge of the records).
// A received photo is written as a camera's is (photofile.h): into a
// temporary beside its name, synced, then renamed under its unique name
// without replacing a file, so its name never holds a photo cut short.
// Bytes travel as pinned shared resources (resource.h) both ways, never copied
// into a channel, and a served chunk leaves for the peer in the very block it
// was read into. Jobs run one after
// another in the order they were asked, so a finish follows the writes before
// it. The worker starts with the first job and ends when the grid closes,
// after the jobs asked before; their answers are taken in then.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/enum.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/string.h"
#include "tl/core/thread.h"

namespace tl {

struct grid_t;
struct gridphoto_t;
struct photofileproof_t;

#define TL_GRIDIOKIND_LIST(X, P) \
  X(P, Serve, 0) X(P, Save, 1) X(P, Write, 2) X(P, Finish, 3) X(P, Remove, 4) X(P, Run, 5) X(P, Unknown, 6)
TL_ENUM_DECLARE(gridiokind, GRIDIOKIND, TL_GRIDIOKIND_LIST)

// A job asked and not answered yet.
struct gridiojob_t {
  uint32_t id;  // the user id of its request
  gridiokind_t kind;
  gridphoto_t* photo;  // null for Run
  uint32_t serial;     // the photo's transfer it was asked for; Remove, Run: the file work's batch
  msg_t request;       // Serve: the header of the TransferPhoto request it answers
  uint64_t offset;     // Serve, Write: where in the file
  uint64_t size;       // Serve: bytes asked; Write: bytes to write
};

// A job's answer as the transfer takes it; the texts borrow the answer's bytes.
struct gridioanswer_t {
  bool ok;
  uint64_t token;    // Serve: the pinned reply
  uint64_t size;     // Write: the bytes written
  uint64_t digest;   // Save, Finish: the saved file's digest (photodigest_t), 0 when not known
  uint32_t removal;  // Remove: the photoremoval_t
  string_t hash;     // Save, Finish: an image's photo hash
  string_t error;    // why it failed
  string_t name;     // Save, Finish: the name the photo got under the download folder
  string_t file;     // and its file
};

void gridioanswer_init(gridioanswer_t& a);
void gridioanswer_term(gridioanswer_t& a);

// The worker thread's own state; its node comes first (the thread gets its address).
struct gridioworker_t {
  msgnode_t node;
  msgbuilder_t builder;        // its answers
  msgbuilder_t chunk_builder;  // the replies it serves chunks in
};

struct gridio_t {
  msgnode_t node;  // "gridio", on the grid's thread
  gridioworker_t worker;
  thread_t thread;
  bool running;
  bool closed;           // no job is asked any more
  msgbuilder_t builder;  // the jobs' requests
  array_t<gridiojob_t> jobs;
  uint32_t next_id;
};

void gridio_init(gridio_t& io);
void gridio_term(gridio_t& io);
// On the grid's thread: attaches "gridio".
void gridio_open(grid_t& grid);
// Ends the worker after the jobs asked, takes in their answers and detaches.
void gridio_close(grid_t& grid);
uint32_t gridio_num_jobs(const grid_t& grid);

// Each false when the job could not be asked (an Error says why); the answer
// comes to the transfer (gridtransfer.h) at a later pump.
// The TransferPhoto reply for `size` bytes at `offset` of the photo's file
// (both clamped to the file), built whole by the worker.
bool gridio_serve(grid_t& grid, gridphoto_t* photo, const msg_t& request, uint64_t offset, uint64_t size);
// The photo's whole file from `data` (shared, not copied) under a unique
// name for its computed name in the download folder; an image is hashed.
bool gridio_save(grid_t& grid, gridphoto_t* photo, const buffer_t& data);
// One chunk at `offset` of the photo's open temporary (transfer_fd), which
// the transfer closes only once every job of the photo has come back.
bool gridio_write(grid_t& grid, gridphoto_t* photo, uint64_t offset, const buffer_t& chunk);
// After the photo's writes have all come back: its temporary is synced and
// named as a save's file is, and an image is hashed. A temporary that cannot
// be synced is removed; one that cannot be named is kept, whole, under its
// hidden name.
bool gridio_finish(grid_t& grid, gridphoto_t* photo);
// Removes the photo's file if it is still the photo's (remove_photo_file);
// the answer goes to the grid's file work (gridfilework_handle_removal). Not
// counted among the photo's transfer jobs.
bool gridio_remove(grid_t& grid, gridphoto_t* photo, const photofileproof_t& proof, uint32_t batch);
// Runs `work(context)` on the worker, after the jobs asked before it; the
// answer goes to the grid's file work (gridfilework_handle_run) with `batch`.
// The context stays the worker's until then: the grid's thread leaves it
// alone while the job is out.
bool gridio_run(grid_t& grid, void (*work)(void* context), void* context, uint32_t batch);
// Tests only: run on the worker before each removal, with the file's path.
void gridio_set_removal_gate(void (*gate)(const char* path));
// Takes the bytes of a pin over into `out` (sharing their block) and lets the
// pinned resource go, so that it never stays in the shared cache.
bool gridio_take(uint64_t token, buffer_t& out);

}  // namespace tl
