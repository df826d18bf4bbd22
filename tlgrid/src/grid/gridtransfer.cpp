// Photo transfer to this computer: the queue, its pass, the chunks taken and
// the chunks served. The files' reads and writes are the file worker's
// (gridio.h); its answers come back to gridtransfer_handle_io.
//
// [SECTION] Helpers
// [SECTION] The queue
// [SECTION] Taking chunks
// [SECTION] Serving chunks
#include "tl/grid/gridtransfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "tl/camera/camerafield.h"
#include "tl/camera/photofile.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/pathsafe.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridio.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

namespace tl {

namespace {

// ---- [SECTION] Helpers --------------------------------------------------------------------------

// Chunk writes of one streamed transfer out at once: the network and the
// disk keep each other busy, and what waits for the disk stays bounded.
constexpr uint32_t MAX_WRITES = 2;

// What the records say of the files in the download folder, so that naming
// a pulled photo reads no file they know: the hash of each file a record of
// this computer's saved (its own photos, those pulled here, those found here)
// and of each file read for it, with the file as it was then (size, device,
// inode, modification time): a file changed since is read again.
enum file_state_t { FILE_Known, FILE_Missing, FILE_Unknown };

struct file_seen_t {
  std::string hash;
  uint64_t size, device, inode;
  int64_t modified_ns;
};

bool look_at(const filename_t& file, struct stat& st) {
  return ::stat(filename_cstr(file), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const file_seen_t& seen, const struct stat& st) {
  return seen.size == uint64_t(st.st_size) && seen.device == uint64_t(st.st_dev) && seen.inode == uint64_t(st.st_ino) &&
         seen.modified_ns == filesys_time_ns(st.st_mtim);
}

}  // namespace

struct gridtransfernames_t {
  uint64_t photos_seen = 0;  // of grid.photos: records are only ever added
  std::unordered_map<std::string, file_seen_t> files;

  void remember(const filename_t& file, const string_t& hash, const struct stat& st) {
    file_seen_t& seen = files[std::string(filename_cstr(file))];
    seen.hash = string_bytes(hash);
    seen.size = uint64_t(st.st_size);
    seen.device = uint64_t(st.st_dev);
    seen.inode = uint64_t(st.st_ino);
    seen.modified_ns = filesys_time_ns(st.st_mtim);
  }

  // A photo record's word on its file here, as the file is now.
  void know(const gridphoto_t* photo, const filename_t& file, const string_t& hash) {
    struct stat st;
    if (string_is_empty(hash) || !filename_is_valid(file) || !look_at(file, st)) return;
    if (photo->photo.file_size != 0 && photo->photo.file_size != uint64_t(st.st_size)) return;
    remember(file, hash, st);
  }

  // The records made since the last look that hold a file here.
  void catch_up(grid_t& grid) {
    for (; photos_seen < array_size(grid.photos); ++photos_seen) {
      const gridphoto_t* p = array_get(grid.photos, photos_seen);
      if (!p->is_saved || !filename_is_valid(p->photo.file)) continue;
      // This computer's own photo carries the hash of its file; a pulled one the hash of its copy.
      const string_t& hash =
          p->node == grid.local_node && string_is_empty(p->local_hash) ? p->photo.hash : p->local_hash;
      know(p, p->photo.file, hash);
    }
  }

  // The file's hash: what the records know of it, else read.
  file_state_t hash_of(grid_t& grid, const filename_t& file, string_t& out, bool& read) {
    read = false;
    struct stat st;
    if (!look_at(file, st)) return filesys_exists(file) ? FILE_Unknown : FILE_Missing;
    catch_up(grid);
    const auto found = files.find(std::string(filename_cstr(file)));
    if (found != files.end() && same_file(found->second, st)) {
      string_set(out, found->second.hash.data(), found->second.hash.size());
      return FILE_Known;
    }
    string_set(out, "");
    if (!compute_photo_hash(out, file)) return FILE_Unknown;
    read = true;
    remember(file, out, st);
    return FILE_Known;
  }
};

namespace {

using names_t = gridtransfernames_t;

names_t& names_of(grid_t& grid) {
  if (!grid.transfer_names) grid.transfer_names = new names_t;
  return *grid.transfer_names;
}

// A streamed transfer's temporary is closed once the file worker is done
// with it, and removed unless it went to the worker to be named (which
// names it, or keeps it whole when the name fails): only the temporary,
// never a file under the photo's name.
void drop_stream(gridphoto_t* photo) {
  if (!photo->transfer_partial && photo->transfer_fd < 0) return;
  if (photo->transfer_jobs > 0) {
    photo->transfer_drop = true;
    return;
  }
  if (photo->transfer_fd >= 0) ::close(photo->transfer_fd);
  photo->transfer_fd = -1;
  if (photo->transfer_partial) filesys_remove_file(photo->transfer_temp);
  photo->transfer_partial = false;
  photo->transfer_drop = false;
}

// Leaves the running transfer: the answers of its file jobs are stale now.
void leave(gridphoto_t* photo) {
  photo->transfer_serial += 1;
  photo->transfer_asking = false;
  photo->transfer_held = false;
  photo->transfer_storing = false;
  timer_stop(photo->transfer_deadline);
  buffer_clear(photo->transfer_data);
  drop_stream(photo);
}

// A try that stopped short keeps what arrived whole for the next try to go
// on from: the bytes held, or the temporary once every write of it is back
// (a write still out may yet fail, so then the next try starts from 0).
bool holds_progress(const gridphoto_t* photo) {
  return photo->transfer_offset > 0 && photo->transfer_offset < photo->photo.file_size && !photo->transfer_storing &&
         photo->transfer_jobs == 0 &&
         (photo->transfer_to_file ? photo->transfer_fd >= 0 && photo->transfer_partial
                                  : buffer_num_bytes(photo->transfer_data) == photo->transfer_offset);
}

// Bytes held in memory by the tries waiting in the queue are bounded: a
// photo that would pass the bound starts again from 0 instead.
constexpr uint64_t MAX_KEPT_BYTES = 2 * GRIDTRANSFER_MAX_MEMORY_BYTES;

uint64_t kept_in_memory(const grid_t& grid, const gridphoto_t* besides) {
  uint64_t kept = 0;
  for (const gridphoto_t* p : grid.pending_transfers)
    if (p != besides && p->transfer_status == GRIDTRANSFERSTATUS_IsPending && !p->transfer_to_file)
      kept += buffer_num_bytes(p->transfer_data);
  return kept;
}

void pause(grid_t& grid, gridphoto_t* photo) {
  const bool fits = photo->transfer_to_file || kept_in_memory(grid, photo) + photo->transfer_offset <= MAX_KEPT_BYTES;
  if (!fits || !holds_progress(photo)) {
    photo->transfer_offset = 0;
    return leave(photo);
  }
  photo->transfer_serial += 1;
  photo->transfer_asking = false;
  photo->transfer_held = false;
  timer_stop(photo->transfer_deadline);
}

// Drops what an earlier try kept.
void forget(gridphoto_t* photo) {
  photo->transfer_offset = 0;
  leave(photo);
}

// A chunk is asked of a size the link carries well within the node timeout,
// whatever the transfers running beside it: the rate the owner's link
// carried lately times a quarter of the timeout, never more than the
// options' size nor less than MIN_CHUNK. A photo's first chunk is sized
// alike; from an owner whose link is not known yet it is FIRST_CHUNK, so
// that a slow link is not asked at once more than it carries in the
// timeout, and the next ones follow the rate its chunks show. After a chunk
// that never came, half, and the owner's link is not known any more.
constexpr uint32_t MIN_CHUNK = 256 * 1024;
constexpr uint32_t FIRST_CHUNK = 1024 * 1024;

uint32_t at_least_min(uint32_t size, uint32_t most) {
  if (size >= MIN_CHUNK) return size;
  return MIN_CHUNK < most ? MIN_CHUNK : most;
}

uint32_t fitting(grid_t& grid, double bytes_per_second) {
  const uint32_t most = gridtransfer_chunk_size(grid);
  const double fits = bytes_per_second * double(grid.options.camera.node_timeout) / 4.0;
  return at_least_min(fits >= double(most) ? most : uint32_t(fits), most);
}

uint32_t chunk_for(grid_t& grid, const gridphoto_t* photo) {
  const uint32_t most = gridtransfer_chunk_size(grid);
  if (photo->transfer_chunk > 0) return photo->transfer_chunk < most ? photo->transfer_chunk : most;
  if (photo->node && photo->node->transfer_link_rate > 0.0) return fitting(grid, photo->node->transfer_link_rate);
  return FIRST_CHUNK < most ? FIRST_CHUNK : most;
}

// A chunk came `seconds` after it was asked or after the chunk of the same
// owner before it, whichever was later: what the link carried meanwhile.
void follow_rate(grid_t& grid, gridphoto_t* photo, gridnode_t& node, uint64_t bytes, double seconds) {
  if (seconds <= 0.0) return;
  const double rate = double(bytes) / seconds;
  node.transfer_link_rate = node.transfer_link_rate > 0.0 ? (node.transfer_link_rate + rate) / 2.0 : rate;
  photo->transfer_chunk = fitting(grid, node.transfer_link_rate);
}

void shrink_chunk(grid_t& grid, gridphoto_t* photo) {
  photo->transfer_chunk = at_least_min(chunk_for(grid, photo) / 2, gridtransfer_chunk_size(grid));
  // What the owner's link carries is not known any more: its next photos
  // begin modestly again, and their chunks are due within the node timeout.
  if (photo->node) photo->node->transfer_link_rate = 0.0;
}

// How long the owner's chunk requests may take: twice what the bytes asked
// of it and not here yet take at the rate its link carried, the node timeout
// at least, and at most four times that, should the rate seen be far off.
int64_t chunk_deadline_ms(grid_t& grid, const gridnode_t* node) {
  const int64_t floor = int64_t(grid.options.camera.node_timeout) * 1000;
  if (!node || node->transfer_link_rate <= 0.0) return floor;
  uint64_t asked = 0;
  for (const gridphoto_t* p : grid.pending_transfers)
    if (p->node == node && p->transfer_status == GRIDTRANSFERSTATUS_InProgress && p->transfer_asking)
      asked += p->transfer_asked;
  const double ms = 2000.0 * double(asked) / node->transfer_link_rate;
  if (ms <= double(floor)) return floor;
  return ms >= double(4 * floor) ? 4 * floor : int64_t(ms);
}

// A transfer that stopped short waits before its next try, longer each time
// (1 s, 2 s, 4 s, ... at most a minute), so that a peer that keeps failing is
// not asked in a loop. The owner's refusals end it for good after a few.
constexpr int64_t RETRY_FIRST_MS = 1000;
constexpr int64_t RETRY_MAX_MS = 60000;
constexpr uint32_t MAX_REFUSALS = 5;

// Ends one transfer for good: the photo cannot come (its file is not what its
// record says, it is gone or refused there, it cannot be written here). It is
// pulled again only when asked for by hand.
void give_up(gridphoto_t* photo) {
  photo->transfer_tries = 0;
  photo->transfer_refusals = 0;
  if (photo->transfer_given_up || !photo->node) return;
  photo->transfer_given_up = true;
  photo->node->transfers_failed += 1;
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "%u photo(s) of %s (%s) could not be transferred here",
             unsigned(photo->node->transfers_failed), TL_LOG_TEXT(photo->node->key), TL_LOG_TEXT(photo->node->name));
}

// Ends one transfer for good because its owner deleted the photo: not a
// failure here, and not counted as one.
void end_deleted(grid_t&, gridphoto_t* photo) {
  photo->transfer_status = GRIDTRANSFERSTATUS_None;
  photo->transfer_tries = 0;
  photo->transfer_refusals = 0;
  forget(photo);
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo transfer ended: the photo was deleted on its owner %s (%s): %s",
             photo->node ? TL_LOG_TEXT(photo->node->key) : "no node", photo->node ? TL_LOG_TEXT(photo->node->name) : "",
             TL_LOG_TEXT(photo->photo.computed_name));
}

void fail(grid_t&, gridphoto_t* photo) {
  photo->transfer_status = GRIDTRANSFERSTATUS_None;
  forget(photo);
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo transfer failed for: %s",
             TL_LOG_TEXT(photo->photo.computed_name));
  give_up(photo);
}

// A transfer that stopped for a reason that can pass (no chunk in time, a
// send that did not go, the owner not serving it yet) goes back to the queue
// and goes on from its last whole chunk once its wait is over and its node
// is Ready.
void retry(grid_t& grid, gridphoto_t* photo, bool refused) {
  if (refused && photo->transfer_refusals + 1 >= MAX_REFUSALS) return fail(grid, photo);
  if (refused) photo->transfer_refusals += 1;
  photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
  pause(grid, photo);
  const uint32_t doublings = photo->transfer_tries < 6 ? photo->transfer_tries : 6;
  photo->transfer_tries += 1;
  int64_t wait = RETRY_FIRST_MS << doublings;
  if (wait > RETRY_MAX_MS) wait = RETRY_MAX_MS;
  timer_start(photo->transfer_retry, wait, TIMEUNIT_Milliseconds);
  log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer stopped short, tried again in %lld s: %s",
             static_cast<long long>(wait / 1000), TL_LOG_TEXT(photo->photo.computed_name));
}

bool send_request(grid_t& grid, gridphoto_t* photo, gridnode_t* node, uint64_t offset) {
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* request = nullptr;
  const uint32_t size = chunk_for(grid, photo);
  const bool sent = gridmsg_build_request_TransferPhoto(grid, b, &request, photo, uint32_t(offset), size) &&
                    gridtask_sendrequest(grid, node, request);
  // A nack without a body names no photo: its sequence number does.
  if (sent) {
    photo->transfer_seq = msg_seq_num(request);
    photo->transfer_asking = true;
    // What comes: the chunk, or the rest of the photo when that is less.
    const uint64_t rest = photo->photo.file_size > offset ? photo->photo.file_size - offset : 0;
    photo->transfer_asked = rest < size ? uint32_t(rest) : size;
    // Its answer comes after those of the chunks asked of the owner before it.
    const int64_t ms = chunk_deadline_ms(grid, node);
    timer_start(photo->transfer_deadline, ms, TIMEUNIT_Milliseconds);
    if (ms > int64_t(grid.options.camera.node_timeout) * 1000)
      gridnode_extend_requests(*node, GRIDMSG_TransferPhoto, ms);
  }
  msgbuilder_unlock(b);
  return sent;
}

// The next chunk, unless the writes before it are still out: then the
// answer of one of them asks for it.
bool ask_next(grid_t& grid, gridphoto_t* photo, gridnode_t* node) {
  if (photo->transfer_to_file && !photo->transfer_storing && photo->transfer_jobs >= MAX_WRITES) {
    photo->transfer_held = true;
    return true;
  }
  photo->transfer_held = false;
  return send_request(grid, photo, node, photo->transfer_offset);
}

// A streamed photo's chunks go into a temporary beside its name in the
// download folder, held open (and so locked) until the transfer ends; the
// photo takes its unique name only whole (gridio_finish).
bool open_temp(grid_t& grid, gridphoto_t* photo) {
  string_scope keep;
  int fd = -1;
  if (!photo_temp_open(grid.options.camera.download_path, photo->photo.computed_name, keep, photo->transfer_temp, fd))
    return false;
  photo->transfer_fd = fd;
  photo->transfer_partial = true;
  return true;
}

// Already here? The files under the photo's name ("_1", "_2", ... after it)
// are told by the hashes the records keep of them (names_t); a file is read
// only where no record knows it. True when one of them is the photo's.
bool found_here(grid_t& grid, gridphoto_t* photo) {
  if (photo->is_saved) return true;
  string_scope name, keep;
  filename_scope file;
  const string_t& dir = grid.options.camera.download_path;
  if (!find_photo_filename(dir, photo->photo.computed_name, keep, name, file) || !filesys_exists(file)) return false;
  if (!photo->photo.is_image && string_is_empty(photo->photo.hash)) {
    // Name and size do not tie a file to the photo's bytes, and without the
    // owner's hash nothing does: the photo comes again, under a free name.
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "media of the same name here, no hash to compare, transferring: %s",
               TL_LOG_TEXT(photo->photo.name));
    return false;
  }
  names_t& names = names_of(grid);
  string_scope hash, cname;
  filename_scope cfile;
  bool stranger = false;  // a file no record knows holds other bytes
  // The names a unique save of the photo tries: the name itself, "_1", "_2", ...
  for (uint32_t n = 0; n < 10000; ++n) {
    if (n > 0 && !photo_filename_try(dir, photo->photo.computed_name, keep, n, cname, cfile)) break;
    const filename_t& at = n == 0 ? file.get() : cfile.get();
    bool read = false;
    const file_state_t state = names.hash_of(grid, at, hash, read);
    if (state == FILE_Missing) break;
    if (state == FILE_Unknown) continue;  // a hash that cannot be computed skips the file
    if (n == 0) string_set(photo->local_hash, hash);
    if (!string_eq(hash, photo->photo.hash)) {
      stranger = stranger || read;
      continue;
    }
    photo->is_saved = true;
    string_set(photo->local_hash, hash);
    if (n == 0) {
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "%s already transferred: %s",
                 photo->photo.is_image ? "photo" : "media", TL_LOG_TEXT(photo->photo.name));
    } else {
      string_set(photo->photo.name, cname);
      filename_set(photo->photo.file, cfile);
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo already transferred (with new suffix): %s",
                 TL_LOG_TEXT(cname));
      gridtask_photo_updated(grid, photo, false);
    }
    names.know(photo, at, hash);
    return true;
  }
  // Other photos' files under the name are as they should be; a file none of
  // them accounts for is worth a word.
  if (stranger)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo exists locally but with different hash: %s - %s vs %s",
               TL_LOG_TEXT(photo->photo.name), TL_LOG_TEXT(photo->photo.hash), TL_LOG_TEXT(photo->local_hash));
  return false;
}

// Begins one queued photo's transfer from its computer (into memory, or a
// temporary file for a large one or not an image); true when its first
// request went out.
bool start(grid_t& grid, gridphoto_t* photo) {
  gridnode_t* node = photo->node;
  if (!node || node == grid.local_node) {
    photo->transfer_status = GRIDTRANSFERSTATUS_None;
    forget(photo);
    return false;
  }
  if (photo->photo.file_size > GRIDTRANSFER_MAX_FILE_BYTES) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera,
               "photo not transferred, %llu bytes is more than a transfer carries: %s",
               static_cast<unsigned long long>(photo->photo.file_size), TL_LOG_TEXT(photo->photo.computed_name));
    fail(grid, photo);
    return false;
  }
  // What an earlier try kept: this one goes on from there.
  if (holds_progress(photo)) {
    photo->transfer_status = GRIDTRANSFERSTATUS_InProgress;
    if (!send_request(grid, photo, node, photo->transfer_offset)) {
      retry(grid, photo, false);
      return false;
    }
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "resumed photo network transfer at %llu of %llu bytes for: %s",
               static_cast<unsigned long long>(photo->transfer_offset),
               static_cast<unsigned long long>(photo->photo.file_size), TL_LOG_TEXT(photo->photo.computed_name));
    return true;
  }
  timer_start(photo->transfer_timer, 0, TIMEUNIT_Infinite);
  photo->transfer_status = GRIDTRANSFERSTATUS_InProgress;
  photo->transfer_offset = 0;
  leave(photo);  // whatever an earlier try left
  if (photo->photo.is_image && photo->photo.file_size <= GRIDTRANSFER_MAX_MEMORY_BYTES) {
    photo->transfer_to_file = false;
  } else {
    photo->transfer_to_file = true;
    if (!open_temp(grid, photo)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to begin photo network transfer for: %s",
                 TL_LOG_TEXT(photo->photo.name));
      // The download folder may come back (a disk plugged in, space freed): a few tries.
      retry(grid, photo, true);
      return false;
    }
  }
  if (!send_request(grid, photo, node, 0)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to begin photo network transfer for: %s",
               TL_LOG_TEXT(photo->photo.name));
    retry(grid, photo, false);
    return false;
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "initiated photo network transfer for: %s",
             TL_LOG_TEXT(photo->photo.computed_name));
  return true;
}

// A running transfer whose chunk did not come within its deadline (the node
// timeout at least) ends, whatever became of the request, so that its slot
// is free again.
bool chunk_overdue(grid_t& grid, gridphoto_t* photo) {
  if (!photo->transfer_asking || photo->transfer_storing || timer_is_running(photo->transfer_deadline)) return false;
  log_writef(
      LOGLEVEL_Warning, LOGMODULE_Camera, "no photo transfer chunk at %llu from %s within %.0f s: %s",
      static_cast<unsigned long long>(photo->transfer_offset), photo->node ? TL_LOG_TEXT(photo->node->key) : "no node",
      double(timer_elapsedf(photo->transfer_deadline, TIMEUNIT_Seconds)), TL_LOG_TEXT(photo->photo.computed_name));
  shrink_chunk(grid, photo);
  retry(grid, photo, false);
  return true;
}

// Whether a queued photo can start now; one that cannot yet waits in the
// queue (its node away, its owner not done saving it, its wait not over).
// One whose photo was deleted there ends, for good.
bool may_start(grid_t& grid, gridphoto_t* photo) {
  if (photo->photo.location == PHOTOLOCATION_Deleted) {
    end_deleted(grid, photo);
    return false;
  }
  const gridnode_t* node = photo->node;
  if (!node || node == grid.local_node) return true;  // start() ends it
  return node->status == GRIDNODESTATUS_Ready && photo->photo.location == PHOTOLOCATION_LocalDisk &&
         !timer_is_running(photo->transfer_retry);
}

// The node's count of photos waiting to come, in the node row and, while the
// node is away, in the log.
void tell_waiting(grid_t& grid) {
  for (gridnode_t* node : grid.nodes) {
    const bool away = node->status != GRIDNODESTATUS_Ready;
    if (away && node->transfers_waiting > 0 && node->transfers_waiting != node->transfers_told)
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "%u photo(s) of %s (%s) wait to be transferred until it is back",
                 unsigned(node->transfers_waiting), TL_LOG_TEXT(node->key), TL_LOG_TEXT(node->name));
    node->transfers_told = away ? node->transfers_waiting : 0;
  }
}

// Serving: only a saved photo of this computer inside its photo folders.
bool may_serve(const grid_t& grid, const gridphoto_t* photo) {
  if (!photo->is_saved || photo->removing || photo->node != grid.local_node || !filename_is_valid(photo->photo.file))
    return false;
  const string_t& path = filename_str(photo->photo.file);
  const cameraoptions_t& o = grid.options.camera;
  if (string_not_empty(o.download_path) && pathsafe_is_inside(o.download_path, path)) return true;
  if (string_not_empty(o.fallback_path) && pathsafe_is_inside(o.fallback_path, path)) return true;
  for (size_t i = 0; i < stringarray_size(grid.download_dirs); ++i)
    if (pathsafe_is_inside(stringarray_get(grid.download_dirs, i), path)) return true;
  return false;
}

// The answer a request that cannot be served gets: a TransferPhoto reply
// with offset 0 and no data as a nack (a bare nack when that cannot be
// built); `gone` says the photo will never be served here.
void refuse(grid_t& grid, gridphoto_t* photo, const msg_t& header, bool gone = false) {
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to handle photo transfer request: %s%s",
             TL_LOG_TEXT(photo->photo.key), gone ? " (the photo is gone here)" : "");
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  const bool built = gridmsg_build_refusal_TransferPhoto(grid, b, &reply, photo, gone);
  if (built) gridmsg_sendnack(grid, &header, reply);
  msgbuilder_unlock(b);
  if (!built) gridmsg_sendnack(grid, &header, nullptr);
}

// A chunk served: the file worker read it into the reply it built, which
// leaves by reference to that block, addressed here and not copied again.
void served(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer) {
  gridphoto_t* photo = job.photo;
  if (!answer.ok) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to load photo contents from: %s - %s",
               filename_cstr(photo->photo.file), TL_LOG_TEXT(answer.error));
    return refuse(grid, photo, job.request);
  }
  buffer_t reply;
  buffer_init(reply);
  msg_t* msg = gridio_take(answer.token, reply) && buffer_num_bytes(reply) >= sizeof(msg_t)
                   ? reinterpret_cast<msg_t*>(buffer_ptr(reply))
                   : nullptr;
  if (!msg || msg_num_bytes(msg) != buffer_num_bytes(reply)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to respond to photo transfer request: %s",
               TL_LOG_TEXT(photo->photo.key));
    gridmsg_sendnack(grid, &job.request, nullptr);
  } else if (!may_serve(grid, photo)) {
    refuse(grid, photo, job.request);
  } else {
    msgnode_sendack_shared(grid.grid_msgnode, &job.request, msg, reply.mem);
  }
  buffer_term(reply);
}

// The transfer's file could not be saved here.
void store_failed(grid_t& grid, gridphoto_t* photo, const string_t& why) {
  photo->is_saved = false;
  photo->transfer_status = GRIDTRANSFERSTATUS_None;
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to save locally: %s%s%s",
             TL_LOG_TEXT(photo->photo.computed_name), string_not_empty(why) ? " - " : "", TL_LOG_TEXT(why));
  forget(photo);
  give_up(photo);
  gridtask_photo_updated(grid, photo, false);
}

// Ends a transfer once the file worker has the file on disk under the name
// it got: the record takes that name and the size found, the photo is saved
// here, and its hash is kept.
void complete(grid_t& grid, gridphoto_t* photo, const gridioanswer_t& answer) {
  const string_t& hash = answer.hash;
  photo->transfer_storing = false;
  drop_stream(photo);
  string_set(photo->photo.name, answer.name);
  filename_set(photo->photo.file, answer.file);
  // What proves this computer's copy its own at a Delete here.
  photo->photo.file_digest = answer.digest;
  const float ms = timer_elapsedf(photo->transfer_timer, TIMEUNIT_Milliseconds);
  pathinfo_t info;
  pathinfo_init(info);
  pathinfo_query(info, photo->photo.file);
  TL_ASSERT_MSG(info.exists && !info.is_dir, "the saved file exists");
  const double mbytes = double(info.num_bytes) / 1048576.0;
  const double rate = ms > 0 ? mbytes / (double(ms) / 1000.0) : 0.0;
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "network transfer rate: %.2f mbytes in %.2f ms (%.2f mbytes/sec)", mbytes,
             double(ms), rate);
  if (photo->node) photo->node->transfer_rate = float(rate);
  if (info.num_bytes != photo->photo.file_size) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer size mismatch: %llu (expected %llu)",
               static_cast<unsigned long long>(info.num_bytes),
               static_cast<unsigned long long>(photo->photo.file_size));
    photo->photo.file_size = info.num_bytes;
  }
  pathinfo_term(info);
  photo->is_saved = true;
  photo->transfer_status = GRIDTRANSFERSTATUS_Complete;
  photo->transfer_tries = 0;
  photo->transfer_refusals = 0;
  if (photo->photo.is_image && string_not_empty(hash)) string_set(photo->local_hash, hash);
  names_of(grid).know(photo, photo->photo.file, photo->local_hash);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo saved locally as: %s", filename_cstr(photo->photo.file));
  gridtask_photo_saved(grid, photo);
  buffer_clear(photo->transfer_data);
  gridtask_photo_updated(grid, photo, false);
}

// A chunk is on disk: a next chunk held back for it is asked now.
void written(grid_t& grid, gridphoto_t* photo, const gridiojob_t& job, const gridioanswer_t& answer) {
  if (!answer.ok || answer.size != job.size) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file size write mismatch: %llu (expected %llu) - %s",
               static_cast<unsigned long long>(answer.size), static_cast<unsigned long long>(job.size),
               TL_LOG_TEXT(answer.error));
    return fail(grid, photo);
  }
  if (photo->transfer_held && !photo->transfer_storing && !ask_next(grid, photo, photo->node))
    retry(grid, photo, false);
}

}  // namespace

// ---- [SECTION] The queue ------------------------------------------------------------------------

uint32_t gridtransfer_chunk_size(grid_t& grid) {
  const uint32_t size = grid.options.transfer_size;
  if (size > 0 && size <= GRIDTRANSFER_MAX_CHUNK_BYTES) return size;
  const uint32_t clamped = size == 0 ? 1 : GRIDTRANSFER_MAX_CHUNK_BYTES;
  log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer chunk size %u clamped to %u", unsigned(size),
             unsigned(clamped));
  grid.options.transfer_size = clamped;
  return clamped;
}

void gridtransfer_add_pending(grid_t& grid, gridphoto_t* photo) {
  if (!photo || !photo->node || photo->node == grid.local_node) return;
  if (photo->transfer_status != GRIDTRANSFERSTATUS_None || photo->photo.location == PHOTOLOCATION_Deleted ||
      photo->is_saved)
    return;
  if (photo->transfer_given_up) {
    photo->transfer_given_up = false;
    if (photo->node->transfers_failed > 0) photo->node->transfers_failed -= 1;
  }
  photo->transfer_cancelled = false;
  photo->transfer_tries = 0;
  photo->transfer_refusals = 0;
  timer_stop(photo->transfer_retry);
  if (!array_append(grid.pending_transfers, photo)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo %s not queued for transfer: out of memory",
               TL_LOG_TEXT(photo->photo.computed_name));
    return;
  }
  photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
  gridtask_photo_updated(grid, photo, false);
}

void gridtransfer_reset_pending(grid_t& grid, gridnode_t* node) {
  if (!node) return;
  int count = 0;
  for (gridphoto_t* photo : grid.pending_transfers) {
    // A photo whose bytes are all here needs its node no more.
    if (photo->node != node || photo->transfer_status != GRIDTRANSFERSTATUS_InProgress || photo->transfer_storing)
      continue;
    photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
    pause(grid, photo);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "reset pending transfer for photo: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    count += 1;
  }
  if (count > 0) log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "interrupted %d pending photo transfers", count);
}

void gridtransfer_update_pending(grid_t& grid) {
  gridstatus_t& status = grid.status;
  const uint64_t queued = array_size(grid.pending_transfers);
  status.transfers_pending = uint32_t(queued);
  status.transfers_active = 0;
  status.transfer_progress = 0;
  const uint32_t max = grid.options.max_transfers;
  uint64_t total = 0, done = 0, finished = 0;
  uint32_t considered = 0;
  for (gridnode_t* node : grid.nodes) node->transfers_waiting = 0;
  for (uint64_t i = 0; i < array_size(grid.pending_transfers); ++i) {
    gridphoto_t* photo = array_get(grid.pending_transfers, i);
    total += photo->photo.file_size;
    switch (photo->transfer_status) {
      case GRIDTRANSFERSTATUS_InProgress:
        if (!chunk_overdue(grid, photo)) {
          status.transfers_active += 1;
          done += photo->transfer_offset;
          if (photo->node) photo->node->transfers_waiting += 1;
          continue;
        }
        break;  // back in the queue
      case GRIDTRANSFERSTATUS_IsPending: break;
      default:
        finished += 1;
        done += photo->photo.file_size;
        continue;
    }
    // An earlier try's file jobs come back first; a photo that cannot start
    // yet waits, and takes no start of this pass.
    const bool can = photo->transfer_jobs == 0 && may_start(grid, photo);
    if (photo->transfer_status != GRIDTRANSFERSTATUS_IsPending) {
      finished += 1;
      done += photo->photo.file_size;
      continue;
    }
    if (photo->node) photo->node->transfers_waiting += 1;
    if (!can || considered >= max || status.transfers_active >= max) continue;
    considered += 1;
    if (found_here(grid, photo)) {
      photo->transfer_status = GRIDTRANSFERSTATUS_None;
      forget(photo);
      photo->transfer_tries = 0;
      photo->transfer_refusals = 0;
      if (photo->node && photo->node->transfers_waiting > 0) photo->node->transfers_waiting -= 1;
      finished += 1;
      done += photo->photo.file_size;
      continue;
    }
    if (start(grid, photo)) status.transfers_active += 1;
  }
  // Counted this pass; told when they changed.
  for (gridnode_t* node : grid.nodes) {
    const uint32_t shown = (node->transfers_waiting & 0xffff) | (node->transfers_failed << 16);
    if (shown == node->transfers_shown) continue;
    node->transfers_shown = shown;
    gridtask_node_updated(grid, node, false);
  }
  tell_waiting(grid);
  if (finished == queued) {
    if (queued > 0) log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo transfer complete");
    array_clear(grid.pending_transfers);
    status.transfers_pending = 0;
    status.transfers_active = 0;
    status.transfer_progress = 0;
    return;
  }
  status.transfer_progress = done > 0 && total > 0 ? uint32_t(float(done) / float(total) * 100.0f) : 0;
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo transfer progress: %d%%", int(status.transfer_progress));
}

void gridtransfer_cancel_pending(grid_t& grid) {
  if (array_is_empty(grid.pending_transfers)) return;
  for (gridphoto_t* photo : grid.pending_transfers) {
    // A photo whose bytes are all here completes on its own.
    if (photo->transfer_status == GRIDTRANSFERSTATUS_Complete || photo->transfer_storing) continue;
    photo->transfer_status = GRIDTRANSFERSTATUS_None;
    photo->transfer_cancelled = true;  // its owner naming it again does not bring it back
    forget(photo);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "cancelled pending transfer for photo: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "cancelled %d pending photo transfers",
             int(array_size(grid.pending_transfers)));
  array_clear(grid.pending_transfers);
}

// ---- [SECTION] Taking chunks --------------------------------------------------------------------

void gridtransfer_handle_bare_nack(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  if (!(msg_flags(reply) & MSGFLAG_Nack)) return;
  for (gridphoto_t* photo : grid.pending_transfers) {
    if (photo->node != &node || photo->transfer_status != GRIDTRANSFERSTATUS_InProgress || photo->transfer_storing ||
        photo->transfer_seq != msg_seq_num(reply))
      continue;
    // A nack of the request alone, made here in the node's name (its time
    // ran out, or the node went), refuses nothing.
    if (!msg_data(reply)) return retry(grid, photo, false);
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer refused by %s: %s", TL_LOG_TEXT(node.key),
               TL_LOG_TEXT(photo->photo.computed_name));
    return retry(grid, photo, true);
  }
}

namespace {

// A chunk of a try that stopped short, come while the photo waits for its
// next try: the very chunk that try would ask first, of a photo held in
// memory, is taken, so that it is not asked and waited for again; the link
// shows itself alive, so the next try goes without its wait.
bool take_late(grid_t& grid, gridphoto_t* photo, const msg_t* reply) {
  if (photo->transfer_to_file || photo->transfer_jobs > 0 || photo->transfer_storing ||
      buffer_num_bytes(photo->transfer_data) != photo->transfer_offset || msg_nack(reply))
    return false;
  const msgdata_t* data = msg_data(reply);
  unsigned offset = 0;
  buffer_t chunk;
  buffer_init(chunk);
  const uint64_t size = photo->photo.file_size;
  const bool fits = data && msgdata_get(data, nullptr, GRIDFIELD_TransferOffset, offset) &&
                    msgdata_getref(data, nullptr, GRIDFIELD_TransferData, chunk) && offset == photo->transfer_offset &&
                    buffer_num_bytes(chunk) > 0 && buffer_num_bytes(chunk) <= gridtransfer_chunk_size(grid) &&
                    offset + buffer_num_bytes(chunk) <= size &&
                    kept_in_memory(grid, photo) + offset + buffer_num_bytes(chunk) <= MAX_KEPT_BYTES;
  if (!fits) {
    buffer_term(chunk);
    return false;
  }
  const uint64_t n = buffer_num_bytes(chunk);
  if (offset == 0) buffer_reserve(photo->transfer_data, size_t(size));
  buffer_append(photo->transfer_data, chunk);
  buffer_term(chunk);
  photo->transfer_offset += n;
  photo->transfer_tries = 0;
  timer_stop(photo->transfer_retry);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "took a late photo transfer chunk of %llu bytes at %u: %s",
             static_cast<unsigned long long>(n), offset, TL_LOG_TEXT(photo->photo.computed_name));
  if (photo->transfer_offset == size) {
    photo->transfer_status = GRIDTRANSFERSTATUS_InProgress;
    gridtransfer_end(grid, photo, photo->transfer_data);
  }
  return true;
}

}  // namespace

void gridtransfer_handle_reply(grid_t& grid, gridphoto_t* photo, gridnode_t& node, const msg_t* reply) {
  if (!photo || photo->transfer_status == GRIDTRANSFERSTATUS_Complete) return;
  if (photo->transfer_status != GRIDTRANSFERSTATUS_InProgress) {
    if (photo->transfer_status == GRIDTRANSFERSTATUS_IsPending && &node == photo->node && take_late(grid, photo, reply))
      return;
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "ignoring photo transfer reply for cancelled transfer");
    return;
  }
  // Only the owner's chunks belong to the transfer.
  if (&node != photo->node) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "ignoring photo transfer reply from %s for a photo of %s: %s",
               TL_LOG_TEXT(node.key), photo->node ? TL_LOG_TEXT(photo->node->key) : "no node",
               TL_LOG_TEXT(photo->photo.computed_name));
    return;
  }
  // Every byte is here already: this answers the request after the last chunk.
  if (photo->transfer_storing) return;
  const msgdata_t* data = msg_data(reply);
  unsigned offset = 0;
  buffer_t chunk;
  buffer_init(chunk);
  // The answer to the chunk asked last, or to a request of an earlier try
  // still on its way: such an answer is taken only when it is the very chunk
  // awaited now, and otherwise ignored (it is not waited for again).
  const bool current = msg_seq_num(reply) == photo->transfer_seq;
  const bool fits = data && msgdata_get(data, nullptr, GRIDFIELD_TransferOffset, offset) &&
                    msgdata_getref(data, nullptr, GRIDFIELD_TransferData, chunk) && offset == photo->transfer_offset &&
                    buffer_num_bytes(chunk) > 0;
  if (!current && !fits) {
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "ignoring an earlier photo transfer request's answer at %u: %s",
               offset, TL_LOG_TEXT(photo->photo.computed_name));
    buffer_term(chunk);
    return;
  }
  if (!data || !msgdata_get(data, nullptr, GRIDFIELD_TransferOffset, offset) ||
      !msgdata_getref(data, nullptr, GRIDFIELD_TransferData, chunk)) {
    buffer_term(chunk);
    // The owner's refusal: it may not have its file yet, unless it says
    // the photo is gone there.
    if (msg_nack(reply)) {
      string_scope location;
      if (data && msgdata_getref(data, nullptr, CAMERAFIELD_PhotoLocation, location.get()) &&
          photolocation_from_str(location) == PHOTOLOCATION_Deleted)
        return end_deleted(grid, photo);
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer refused by %s: %s", TL_LOG_TEXT(node.key),
                 TL_LOG_TEXT(photo->photo.computed_name));
      return retry(grid, photo, true);
    }
    return fail(grid, photo);
  }
  if (offset != photo->transfer_offset) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer offset mismatch: %u vs %u",
               unsigned(photo->transfer_offset), offset);
    buffer_term(chunk);
    return fail(grid, photo);
  }
  // Its time, for the size of the next: only the answer to the chunk asked last tells it.
  const double seconds =
      current ? double(timer_elapsedf(photo->transfer_deadline, TIMEUNIT_Milliseconds)) / 1000.0 : 0.0;
  photo->transfer_asking = false;
  const uint64_t n = buffer_num_bytes(chunk);
  const uint64_t size = photo->photo.file_size;
  if (n == 0) {
    // The transfer ends only at the recorded size; the follow-up after it is ignored.
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer ended at %llu of %llu bytes: %s",
               static_cast<unsigned long long>(photo->transfer_offset), static_cast<unsigned long long>(size),
               TL_LOG_TEXT(photo->photo.computed_name));
    buffer_term(chunk);
    return fail(grid, photo);
  }
  if (n > gridtransfer_chunk_size(grid) || photo->transfer_offset + n > size) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer chunk of %llu bytes at %llu exceeds %s: %s",
               static_cast<unsigned long long>(n), static_cast<unsigned long long>(photo->transfer_offset),
               n > gridtransfer_chunk_size(grid) ? "the size asked" : "the recorded size",
               TL_LOG_TEXT(photo->photo.computed_name));
    buffer_term(chunk);
    return fail(grid, photo);
  }
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "received transfer of %zu bytes for photo: %s", size_t(n),
             TL_LOG_TEXT(photo->photo.computed_name));
  follow_rate(grid, photo, node, n, seconds);
  // The owner serves: a later stop is not one in a row with the earlier.
  photo->transfer_tries = 0;
  photo->transfer_refusals = 0;
  // The owner serves its chunks one after another: while they come, the
  // chunks asked of it meanwhile wait their turn, they are not lost.
  const int64_t due = chunk_deadline_ms(grid, &node);
  gridnode_extend_requests(node, GRIDMSG_TransferPhoto, due);
  for (gridphoto_t* other : grid.pending_transfers)
    if (other != photo && other->node == &node && other->transfer_status == GRIDTRANSFERSTATUS_InProgress &&
        other->transfer_asking)
      timer_start(other->transfer_deadline, due, TIMEUNIT_Milliseconds);
  const uint64_t at = photo->transfer_offset;
  photo->transfer_offset += n;
  // The chunk lies in the message, which is gone after this: what outlives
  // it is the one copy taken here.
  if (photo->transfer_to_file) {
    if (!gridio_write(grid, photo, at, chunk)) {
      buffer_term(chunk);
      return fail(grid, photo);
    }
  } else if (at == 0 && n == size) {
    buffer_set(photo->transfer_data, chunk);
  } else {
    if (at == 0) buffer_reserve(photo->transfer_data, size_t(size));
    buffer_append(photo->transfer_data, chunk);
  }
  buffer_term(chunk);
  if (photo->transfer_offset == size) gridtransfer_end(grid, photo, photo->transfer_data);
  if (photo->transfer_status != GRIDTRANSFERSTATUS_InProgress) return;
  // Also after the last chunk, as peers expect; its empty answer is ignored.
  if (!ask_next(grid, photo, &node) && !photo->transfer_storing) retry(grid, photo, false);
}

void gridtransfer_end(grid_t& grid, gridphoto_t* photo, const buffer_t& data) {
  timer_stop(photo->transfer_timer);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo transfer complete for photo: %s",
             TL_LOG_TEXT(photo->photo.computed_name));
  photo->transfer_storing = true;
  // A streamed photo is named once every write has come back whole: a write
  // that failed fails the transfer, and its temporary never takes the name.
  const bool asked = !photo->transfer_to_file    ? gridio_save(grid, photo, data)
                     : photo->transfer_jobs == 0 ? gridio_finish(grid, photo)
                                                 : true;
  if (!asked) store_failed(grid, photo, get_empty_str());
}

void gridtransfer_handle_io(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer) {
  gridphoto_t* photo = job.photo;
  if (!photo) return;
  if (photo->transfer_jobs > 0) photo->transfer_jobs -= 1;
  // The worker named its temporary, removed it (not synced) or kept it (not
  // named): it is the transfer's no more either way.
  if (job.kind == GRIDIOKIND_Finish) photo->transfer_partial = false;
  if (job.kind == GRIDIOKIND_Serve) {
    served(grid, job, answer);
  } else if (job.serial == photo->transfer_serial && photo->transfer_status == GRIDTRANSFERSTATUS_InProgress) {
    if (job.kind == GRIDIOKIND_Write) {
      written(grid, photo, job, answer);
      if (photo->transfer_status == GRIDTRANSFERSTATUS_InProgress && photo->transfer_storing &&
          photo->transfer_jobs == 0 && !gridio_finish(grid, photo))
        store_failed(grid, photo, get_empty_str());
    } else if (!answer.ok) {
      store_failed(grid, photo, answer.error);
    } else {
      complete(grid, photo, answer);
    }
  }
  if (photo->transfer_drop && photo->transfer_jobs == 0) drop_stream(photo);
}

// ---- [SECTION] Serving chunks -------------------------------------------------------------------

void gridtransfer_handle_request(grid_t& grid, gridphoto_t* photo, gridnode_t&, const msg_t* request,
                                 task_t<msg_t>* task) {
  const msg_t header = task_obj(task);
  const bool last = task_decr(task, true);
  TL_ASSERT_MSG(last, "the handler's hold is the last");
  const msgdata_t* data = msg_data(request);
  unsigned offset = 0, size = 0;
  bool ok = data && msgdata_get(data, nullptr, GRIDFIELD_TransferOffset, offset) &&
            msgdata_get(data, nullptr, GRIDFIELD_TransferSize, size);
  if (ok && photo->node == grid.local_node && photo->photo.location == PHOTOLOCATION_Deleted) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo deleted here: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    return refuse(grid, photo, header, true);
  }
  if (ok && !may_serve(grid, photo)) {
    if (photo->removing)
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo being deleted: %s",
                 TL_LOG_TEXT(photo->photo.computed_name));
    else if (!photo->is_saved)
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo that is not downloaded: %s",
                 TL_LOG_TEXT(photo->photo.computed_name));
    else
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo outside the photo folders: %s",
                 TL_LOG_TEXT(photo->photo.computed_name));
    ok = false;
  }
  if (!ok) return refuse(grid, photo, header);
  // The file worker reads the chunk; the answer goes when it has.
  if (!gridio_serve(grid, photo, header, offset, size)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to load photo contents from: %s",
               filename_cstr(photo->photo.file));
    refuse(grid, photo, header);
  }
}

namespace {

// Photos served from their records are kept for their next chunks, a few
// at a time: one whose file jobs are all back makes room for another.
constexpr uint64_t MAX_UNLISTED = 16;

void free_unlisted(gridphoto_t* photo) {
  gridphoto_term(*photo);
  memory_decref(photo);
}

gridphoto_t* find_unlisted(grid_t& grid, const string_t& key) {
  for (gridphoto_t* photo : grid.unlisted_photos)
    if (string_eq(photo->photo.key, key)) return photo;
  return nullptr;
}

// Room for one more, or false when every one kept is being served.
bool make_room(grid_t& grid) {
  if (array_size(grid.unlisted_photos) < MAX_UNLISTED) return true;
  for (uint64_t i = 0; i < array_size(grid.unlisted_photos); ++i) {
    gridphoto_t* photo = array_get(grid.unlisted_photos, i);
    if (photo->transfer_jobs > 0) continue;
    free_unlisted(photo);
    array_remove(grid.unlisted_photos, i);
    return true;
  }
  return false;
}

// Proven once by the removal road's look (its tie, else its bytes); after
// that the file as it was then stands for the proof, so that later chunks
// cost a look at the file, not a read of it.
photoproof_t prove(gridphoto_t* photo) {
  const photoproof_t proof = prove_photo_file(photo->photo.file, photo_file_proof(photo->photo));
  if (proof != PHOTOPROOF_Its) return proof;
  struct stat st;
  if (::stat(filename_cstr(photo->photo.file), &st) == 0) {
    photo->photo.file_device = uint64_t(st.st_dev);
    photo->photo.file_inode = uint64_t(st.st_ino);
    photo->photo.file_modified_ns = filesys_time_ns(st.st_mtim);
    photo->photo.file_size = uint64_t(st.st_size);
  }
  return proof;
}

}  // namespace

void gridtransfer_handle_unlisted_request(grid_t& grid, const string_t& key, gridnode_t& node, const msg_t* request,
                                          task_t<msg_t>* task) {
  gridphoto_t* photo = find_unlisted(grid, key);
  bool gone = false;
  gridphoto_t* made = nullptr;
  if (!photo) {
    void* block = make_room(grid) ? memory_alloc(sizeof(gridphoto_t), 8, GRIDPHOTO_TAG, MEMFLAG_ZeroClear) : nullptr;
    if (block) {
      made = static_cast<gridphoto_t*>(block);
      gridphoto_init(*made);
      string_set(made->photo.key, key);
      switch (grid_read_own_record(grid, key, made->photo)) {
        case GRIDRECORDREAD_Ours:
          if (made->photo.location == PHOTOLOCATION_LocalDisk && filename_is_valid(made->photo.file)) {
            made->node = grid.local_node;
            made->is_saved = true;
            photo = made;
          } else {
            // Still on its camera (a transfer of it waits for its save), or deleted.
            gone = made->photo.location == PHOTOLOCATION_Deleted;
          }
          break;
        case GRIDRECORDREAD_None: gone = true; break;
        case GRIDRECORDREAD_Unreadable:
        case GRIDRECORDREAD_Foreign: break;
      }
    }
  }
  if (photo) {
    switch (prove(photo)) {
      case PHOTOPROOF_Its: break;
      case PHOTOPROOF_Missing:
      case PHOTOPROOF_NotIts: gone = true; [[fallthrough]];
      case PHOTOPROOF_Unknown: photo = nullptr; break;
    }
  }
  if (photo == made && made) {
    if (!array_append(grid.unlisted_photos, made)) photo = nullptr;
    made = photo ? nullptr : made;
  }
  if (photo) {
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo served from its record: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    return gridtransfer_handle_request(grid, photo, node, request, task);
  }
  // Nothing to serve: the refusal names the key asked for.
  const msg_t header = task_obj(task);
  task_decr(task, true);
  gridphoto_t stand_in;
  gridphoto_init(stand_in);
  string_set(stand_in.photo.key, key);
  if (gone)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo of no record or file here: %s",
               TL_LOG_TEXT(key));
  refuse(grid, &stand_in, header, gone);
  gridphoto_term(stand_in);
  if (made) free_unlisted(made);
}

void gridtransfer_free(grid_t& grid) {
  for (gridphoto_t* photo : grid.unlisted_photos) free_unlisted(photo);
  array_clear(grid.unlisted_photos);
  delete grid.transfer_names;
  grid.transfer_names = nullptr;
}

}  // namespace tl
