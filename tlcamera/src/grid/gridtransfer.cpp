// Photo transfer to this computer: the queue, its pass, the chunks taken and
// the chunks served.
#include "tl/grid/gridtransfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tl/camera/camerafield.h"
#include "tl/camera/photofile.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/pathsafe.h"
#include "tl/core/resource.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

namespace tl {

namespace {

// ---- Helpers ------------------------------------------------------------------------

void release_served(gridphoto_t* photo) { fileresource_clear(photo->transfer_resource); }

// The open check makes this harmless for a transfer held in memory and for a stream that is
// already closed.
void close_stream(gridphoto_t* photo) {
  if (fileinfo_is_open(photo->transfer_file)) fileinfo_close(photo->transfer_file);
}

// A streamed file that did not complete is ours and partial: it goes, so
// that a later try does not take it for another photo.
void drop_stream(gridphoto_t* photo) {
  // The open stream is the mark of an unfinished file. gridtransfer_end closes it once the last
  // byte is in, so a completed photo no longer passes this test and stays on disk.
  if (photo->transfer_to_file && fileinfo_is_open(photo->transfer_file)) {
    close_stream(photo);
    filesys_delete(photo->photo.file);
  }
}

// Ends one transfer without success.
void fail(grid_t&, gridphoto_t* photo) {
  // The photo stays in pending_transfers with status None; the next gridtransfer_update_pending
  // counts it as finished instead of starting it again.
  photo->transfer_status = GRIDTRANSFERSTATUS_None;
  buffer_clear(photo->transfer_data);
  drop_stream(photo);
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo transfer failed for: %s", TL_LOG_TEXT(photo->photo.computed_name));
}

bool send_request(grid_t& grid, gridphoto_t* photo, gridnode_t* node, uint64_t offset) {
  msgbuilder_t& b = grid.msgbuilder;
  // The request is built in the grid's shared message builder, so the lock is held until it has
  // been sent and its sequence number read.
  msgbuilder_lock(b);
  msg_t* request = nullptr;
  const bool sent = gridmsg_build_request_TransferPhoto(grid, b, &request, photo, uint32_t(offset),
                                                        gridtransfer_chunk_size(grid)) &&
                    gridtask_sendrequest(grid, node, request);
  // A nack without a body names no photo: its sequence number does.
  if (sent) photo->transfer_seq = msg_seq_num(request);
  msgbuilder_unlock(b);
  return sent;
}

// The computed name's stem and extension ("a/b.jpg" -> "a/b", ".jpg").
void split_name(const string_t& name, string_t& stem, string_t& ext) {
  const char* s = string_cstr(name);
  const char* slash = std::strrchr(s, '/');
  const char* dot = std::strrchr(slash ? slash + 1 : s, '.');
  // The search starts after the last slash, so a dot in a folder name is no extension: "a.b/c"
  // gives the stem "a.b/c" and an empty extension. A dot that opens the base name does not count
  // either, so "a/.jpg" stays whole.
  if (dot && dot != (slash ? slash + 1 : s)) {
    string_set(stem, s, size_t(dot - s));
    string_set(ext, dot);
  } else {
    string_set(stem, name);
    string_set(ext, "");
  }
}

// Already here? True when the photo's file was found in the download folder.
bool found_here(grid_t& grid, gridphoto_t* photo) {
  // A photo marked saved is taken as present without a look at the disk.
  if (photo->is_saved) return true;
  string_t name;
  string_init(name);
  filename_t file;
  filename_init(file);
  string_t keep;
  string_init(keep);
  bool here = false;
  const string_t& dir = grid.options.camera.download_path;
  if (find_photo_filename(dir, photo->photo.computed_name, keep, false, name, file) && filesys_exists(file)) {
    // Media other than images are recognised by size alone. For images the content hash decides,
    // since another photo may hold the same name.
    if (!photo->photo.is_image) {
      pathinfo_t info;
      pathinfo_init(info);
      if (pathinfo_query(info, file) && !info.is_dir && info.num_bytes == photo->photo.file_size) {
        photo->is_saved = true;
        log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "media already transferred: %s",
                   TL_LOG_TEXT(photo->photo.name));
        here = true;
      }
      pathinfo_term(info);
    } else {
      string_t hash;
      string_init(hash);
      if (compute_photo_hash(hash, file)) {
        // Kept even when it does not match: the warning about a different hash prints it.
        string_set(photo->local_hash, hash);
        if (string_eq(hash, photo->photo.hash)) {
          photo->is_saved = true;
          log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo already transferred: %s", TL_LOG_TEXT(photo->photo.name));
          here = true;
        }
      }
      if (!here) {
        string_t stem, ext, candidate, cname;
        string_init(stem);
        string_init(ext);
        string_init(candidate);
        string_init(cname);
        split_name(photo->photo.computed_name, stem, ext);
        filename_t cfile;
        filename_init(cfile);
        // Walks the suffixed names in order: for "a/b.jpg" it tries "a/b_1.jpg", then "a/b_2.jpg"
        // and so on. The first name without a file ends the search, so with _1 and _3 on disk but
        // no _2, _3 is not examined.
        for (int n = 1; n < 10000; ++n) {
          string_set(candidate, "");
          string_appendf(candidate, "%s_%d%s", string_cstr(stem), n, string_cstr(ext));
          if (!find_photo_filename(dir, candidate, keep, false, cname, cfile)) break;
          if (!filesys_exists(cfile)) {
            log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo exists locally but with different hash: %s - %s vs %s",
                       TL_LOG_TEXT(photo->photo.name), TL_LOG_TEXT(photo->photo.hash), TL_LOG_TEXT(photo->local_hash));
            break;
          }
          string_set(hash, "");
          if (compute_photo_hash(hash, cfile) && string_eq(hash, photo->photo.hash)) {
            photo->is_saved = true;
            string_set(photo->local_hash, hash);
            // The record takes over the name and path of the suffixed copy, so that it points at
            // the file that matched and not at the different photo under the plain name.
            string_set(photo->photo.name, cname);
            filename_set(photo->photo.file, cfile);
            log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo already transferred (with new suffix): %s",
                       TL_LOG_TEXT(cname));
            gridtask_photo_updated(grid, photo, false);
            here = true;
            break;
          }
        }
        filename_term(cfile);
        string_term(stem);
        string_term(ext);
        string_term(candidate);
        string_term(cname);
      }
      string_term(hash);
    }
  }
  string_term(keep);
  filename_term(file);
  string_term(name);
  return here;
}

// Steps 4 to 6 of the pass for one photo; true when its first request went out.
bool start(grid_t& grid, gridphoto_t* photo) {
  gridnode_t* node = photo->node;
  // The owner must be another node that is Ready, and the photo must be on that node's disk.
  // Otherwise the status goes back to None, which makes the entry count as finished in the next
  // pass.
  if (!node || node == grid.local_node || photo->photo.location != PHOTOLOCATION_LocalDisk ||
      node->status != GRIDNODESTATUS_Ready) {
    photo->transfer_status = GRIDTRANSFERSTATUS_None;
    return false;
  }
  // Checked before a file is opened or a request sent, so a refusal here leaves nothing to undo
  // but the status.
  if (photo->photo.file_size > GRIDTRANSFER_MAX_FILE_BYTES) {
    photo->transfer_status = GRIDTRANSFERSTATUS_None;
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera,
               "photo not transferred, %llu bytes is more than a transfer carries: %s",
               static_cast<unsigned long long>(photo->photo.file_size), TL_LOG_TEXT(photo->photo.computed_name));
    return false;
  }
  // No expiry is wanted: the timer measures the transfer, and gridtransfer_end reads its elapsed
  // time for the rate.
  timer_start(photo->transfer_timer, 0, TIMEUNIT_Infinite);
  photo->transfer_status = GRIDTRANSFERSTATUS_InProgress;
  photo->transfer_offset = 0;
  // A stream left open from an earlier try must be closed before transfer_file is opened again
  // below.
  close_stream(photo);
  // Images up to the memory limit are collected in transfer_data and written in one go at the end.
  // Larger images and other media go to disk chunk by chunk, so their size does not have to fit in
  // memory.
  if (photo->photo.is_image && photo->photo.file_size <= GRIDTRANSFER_MAX_MEMORY_BYTES) {
    photo->transfer_to_file = false;
    buffer_clear(photo->transfer_data);
    buffer_reserve(photo->transfer_data, size_t(photo->photo.file_size));
  } else {
    photo->transfer_to_file = true;
    // The order matters: gridphoto_compute_filename settles photo.file, which the open then uses.
    if (!gridphoto_compute_filename(grid, photo, true) ||
        !fileinfo_open(photo->transfer_file, photo->photo.file, FILEFLAG_Write | FILEFLAG_CreateDir)) {
      photo->transfer_status = GRIDTRANSFERSTATUS_None;
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to begin photo network transfer for: %s",
                 TL_LOG_TEXT(photo->photo.name));
      return false;
    }
  }
  if (!send_request(grid, photo, node, 0)) {
    // The request did not go out, so no reply will move this photo on. The reserved buffer and the
    // file just created are given up, and the status leaves InProgress.
    photo->transfer_status = GRIDTRANSFERSTATUS_None;
    buffer_clear(photo->transfer_data);
    drop_stream(photo);
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to begin photo network transfer for: %s",
               TL_LOG_TEXT(photo->photo.name));
    return false;
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "initiated photo network transfer for: %s",
             TL_LOG_TEXT(photo->photo.computed_name));
  return true;
}

// Serving: only a saved photo of this computer inside its photo folders.
bool may_serve(const grid_t& grid, const gridphoto_t* photo) {
  if (!photo->is_saved || photo->node != grid.local_node || !filename_is_valid(photo->photo.file)) return false;
  const string_t& path = filename_str(photo->photo.file);
  const cameraoptions_t& o = grid.options.camera;
  // An unset folder is skipped and so admits no file; the path has to lie inside at least one
  // folder that is set.
  if (string_not_empty(o.download_path) && pathsafe_is_inside(o.download_path, path)) return true;
  if (string_not_empty(o.fallback_path) && pathsafe_is_inside(o.fallback_path, path)) return true;
  for (size_t i = 0; i < stringarray_size(grid.download_dirs); ++i)
    if (pathsafe_is_inside(stringarray_get(grid.download_dirs, i), path)) return true;
  return false;
}

}  // namespace

// ---- The queue --------------------------------------------------------------------------

uint32_t gridtransfer_chunk_size(grid_t& grid) {
  // Sizes from 1 to the maximum pass unchanged; 0 becomes 1 and anything larger becomes the
  // maximum. The result is written back to the options, so the warning is not repeated on later
  // calls, and the size asked for in send_request is the one gridtransfer_handle_reply checks
  // against.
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
  // Requiring status None keeps a photo that is waiting, running or complete from being queued a
  // second time.
  if (photo->transfer_status != GRIDTRANSFERSTATUS_None || photo->photo.location == PHOTOLOCATION_Deleted ||
      photo->is_saved)
    return;
  // The status changes only after the append succeeded. Out of memory, the photo keeps None and
  // can be offered again later.
  if (!array_append(grid.pending_transfers, photo)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo %s not queued for transfer: out of memory",
               TL_LOG_TEXT(photo->photo.computed_name));
    return;
  }
  photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
  gridtask_photo_updated(grid, photo, false);
}

// Puts the node's running transfers back to waiting, for example when its connection was
// interrupted. The entries stay queued, and since the received bytes are dropped, the next pass
// that starts them asks from offset 0 again. Photos still waiting need no change.
void gridtransfer_reset_pending(grid_t& grid, gridnode_t* node) {
  if (!node) return;
  int count = 0;
  for (gridphoto_t* photo : grid.pending_transfers) {
    if (photo->node != node || photo->transfer_status != GRIDTRANSFERSTATUS_InProgress) continue;
    photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
    photo->transfer_offset = 0;
    buffer_clear(photo->transfer_data);
    drop_stream(photo);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "reset pending transfer for photo: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    count += 1;
  }
  if (count > 0) log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "interrupted %d pending photo transfers", count);
}

// One pass over the queue: it recounts the status figures from zero, starts waiting photos within
// the limits and empties the queue once nothing is left to do. Settled entries stay until then, so
// that the progress covers the whole batch.
void gridtransfer_update_pending(grid_t& grid) {
  gridstatus_t& status = grid.status;
  const uint64_t queued = array_size(grid.pending_transfers);
  status.transfers_pending = uint32_t(queued);
  status.transfers_active = 0;
  status.transfer_progress = 0;
  const uint32_t max = grid.options.max_transfers;
  uint64_t total = 0, done = 0, finished = 0;
  uint32_t considered = 0;
  for (uint64_t i = 0; i < array_size(grid.pending_transfers); ++i) {
    gridphoto_t* photo = array_get(grid.pending_transfers, i);
    total += photo->photo.file_size;
    switch (photo->transfer_status) {
      case GRIDTRANSFERSTATUS_InProgress:
        status.transfers_active += 1;
        done += photo->transfer_offset;
        continue;
      case GRIDTRANSFERSTATUS_IsPending: break;
      // None and Complete both end up here. A failed or refused photo therefore adds its full size
      // to the progress, which would otherwise stall below the end.
      default:
        finished += 1;
        done += photo->photo.file_size;
        continue;
    }
    // Two limits apply: how many waiting photos one pass examines, as found_here may hash whole
    // files, and how many transfers run. With a maximum of 2 and five photos waiting, if the first
    // two are found on disk, the third waits for the next pass although none is running. A maximum
    // of 0 starts nothing.
    if (considered >= max || status.transfers_active >= max) continue;
    considered += 1;
    if (found_here(grid, photo)) {
      // Not added to finished in this pass; the next one counts it through the default case, so
      // the queue is emptied one pass later at the earliest.
      photo->transfer_status = GRIDTRANSFERSTATUS_None;
      continue;
    }
    if (start(grid, photo)) status.transfers_active += 1;
  }
  // An empty queue also ends here, as 0 equals 0, but without the log line.
  if (finished == queued) {
    if (queued > 0) log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo transfer complete");
    array_clear(grid.pending_transfers);
    status.transfers_pending = 0;
    status.transfers_active = 0;
    status.transfer_progress = 0;
    return;
  }
  // Progress is by bytes, not by photos: with two photos of 200 bytes, one of them at offset 100,
  // it is 100 / 400, or 25 percent. The checks for zero avoid a division by zero when no size is
  // known.
  status.transfer_progress = done > 0 && total > 0 ? uint32_t(float(done) / float(total) * 100.0f) : 0;
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo transfer progress: %d%%", int(status.transfer_progress));
}

void gridtransfer_cancel_pending(grid_t& grid) {
  if (array_is_empty(grid.pending_transfers)) return;
  for (gridphoto_t* photo : grid.pending_transfers) {
    // A completed photo keeps its status and its file. For the others None is enough to stop the
    // exchange: gridtransfer_handle_reply ignores a reply that arrives afterwards.
    if (photo->transfer_status == GRIDTRANSFERSTATUS_Complete) continue;
    photo->transfer_status = GRIDTRANSFERSTATUS_None;
    buffer_clear(photo->transfer_data);
    drop_stream(photo);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "cancelled pending transfer for photo: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "cancelled %d pending photo transfers",
             int(array_size(grid.pending_transfers)));
  array_clear(grid.pending_transfers);
}

// ---- Taking chunks ----------------------------------------------------------------------

void gridtransfer_handle_bare_nack(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  if (!(msg_flags(reply) & MSGFLAG_Nack)) return;
  for (gridphoto_t* photo : grid.pending_transfers) {
    // The node and the sequence number must both match. send_request overwrites transfer_seq with
    // each request sent, so a late refusal of an earlier request does not end the transfer.
    if (photo->node != &node || photo->transfer_status != GRIDTRANSFERSTATUS_InProgress ||
        photo->transfer_seq != msg_seq_num(reply))
      continue;
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer refused by %s: %s", TL_LOG_TEXT(node.key),
               TL_LOG_TEXT(photo->photo.computed_name));
    return fail(grid, photo);
  }
}

void gridtransfer_handle_reply(grid_t& grid, gridphoto_t* photo, gridnode_t& node, const msg_t* reply) {
  // Silent, because this is the normal end: a request also follows the last chunk, and its answer
  // finds the photo Complete.
  if (!photo || photo->transfer_status == GRIDTRANSFERSTATUS_Complete) return;
  if (photo->transfer_status != GRIDTRANSFERSTATUS_InProgress) {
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
  const msgdata_t* data = msg_data(reply);
  unsigned offset = 0;
  buffer_t chunk;
  buffer_init(chunk);
  if (!data || !msgdata_get(data, nullptr, GRIDFIELD_TransferOffset, offset) ||
      !msgdata_getref(data, nullptr, GRIDFIELD_TransferData, chunk)) {
    buffer_term(chunk);
    return fail(grid, photo);
  }
  // Chunks must arrive without gaps or repeats. After a first chunk of 1000 bytes only offset 1000
  // is accepted; a second copy of the chunk at 0 fails the transfer instead of being appended
  // twice.
  if (offset != photo->transfer_offset) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer offset mismatch: %u vs %u",
               unsigned(photo->transfer_offset), offset);
    buffer_term(chunk);
    return fail(grid, photo);
  }
  const uint64_t n = buffer_num_bytes(chunk);
  const uint64_t size = photo->photo.file_size;
  if (n == 0) {
    // The transfer ends only at the recorded size; the follow-up after it finds the photo Complete.
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer ended at %llu of %llu bytes: %s",
               static_cast<unsigned long long>(photo->transfer_offset), static_cast<unsigned long long>(size),
               TL_LOG_TEXT(photo->photo.computed_name));
    buffer_term(chunk);
    return fail(grid, photo);
  }
  // With a recorded size of 2500 and chunks of 1000, the offsets run 0, 1000, 2000 and the last
  // chunk has 500 bytes. One of 600 bytes at 2000 would reach 2600 and is refused before anything
  // is stored.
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
  // The offset before the advance is kept to recognise a photo that arrives whole in one chunk.
  const uint64_t at = photo->transfer_offset;
  photo->transfer_offset += n;
  bool ended = false;
  if (photo->transfer_to_file) {
    // A closed stream counts as zero bytes written and so takes the same failure path as a short
    // write, where fail deletes the partial file if it is still open.
    const size_t written = fileinfo_is_open(photo->transfer_file)
                               ? std::fwrite(buffer_ptr(chunk), 1, size_t(n), photo->transfer_file.fp)
                               : 0;
    if (written != n) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file size write mismatch: %llu (expected %llu) - %s",
                 static_cast<unsigned long long>(written), static_cast<unsigned long long>(n), std::strerror(errno));
      buffer_term(chunk);
      return fail(grid, photo);
    }
    if (photo->transfer_offset == size) {
      // The buffer is only a filler argument here: for a streamed photo gridtransfer_end does not
      // read it.
      gridtransfer_end(grid, photo, photo->transfer_data);
      ended = true;
    }
  } else if (at == 0 && n == size) {
    // A photo that fits in one chunk is saved straight from the message, without a copy into
    // transfer_data.
    gridtransfer_end(grid, photo, chunk);
    ended = true;
  } else {
    buffer_append(photo->transfer_data, chunk);
    if (photo->transfer_offset == size) {
      gridtransfer_end(grid, photo, photo->transfer_data);
      ended = true;
    }
  }
  buffer_term(chunk);
  (void)ended;
  // gridtransfer_end sets None when the photo could not be saved; nothing more is asked for then.
  if (photo->transfer_status != GRIDTRANSFERSTATUS_InProgress && photo->transfer_status != GRIDTRANSFERSTATUS_Complete)
    return;
  // Sent after the last chunk as well: at 2500 of 2500 bytes the serving side answers with no data
  // and lets go of its file. If that last request cannot be sent, the photo is still Complete; in
  // the middle of a transfer, a failed send ends it.
  if (!send_request(grid, photo, &node, photo->transfer_offset) &&
      photo->transfer_status == GRIDTRANSFERSTATUS_InProgress)
    fail(grid, photo);
}

// Completes a transfer whose bytes have all arrived. The data may be the photo's own
// transfer_data, so that buffer must not be cleared before the save has used it.
void gridtransfer_end(grid_t& grid, gridphoto_t* photo, const buffer_t& data) {
  const float ms = timer_elapsedf(photo->transfer_timer, TIMEUNIT_Milliseconds);
  timer_stop(photo->transfer_timer);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo transfer complete for photo: %s",
             TL_LOG_TEXT(photo->photo.computed_name));
  if (photo->transfer_to_file) {
    // Closed before the size is queried below, as bytes that fwrite still holds in its buffer
    // would be missing from it. From here on drop_stream also leaves the file alone.
    close_stream(photo);
  } else {
    fileresource_t fr;
    fileresource_init(fr);
    const bool saved = gridphoto_compute_filename(grid, photo, true) &&
                       fileresource_save(fr, photo->photo.file, FILEFLAG_Write | FILEFLAG_CreateDir, data);
    fileresource_term(fr);
    if (!saved) {
      // Leaving InProgress tells gridtransfer_handle_reply, which called this, to send no further
      // request.
      photo->is_saved = false;
      photo->transfer_status = GRIDTRANSFERSTATUS_None;
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to save locally: %s", filename_cstr(photo->photo.file));
      buffer_clear(photo->transfer_data);
      gridtask_photo_updated(grid, photo, false);
      return;
    }
  }
  pathinfo_t info;
  pathinfo_init(info);
  pathinfo_query(info, photo->photo.file);
  TL_ASSERT_MSG(info.exists && !info.is_dir, "the saved file exists");
  const double mbytes = double(info.num_bytes) / 1048576.0;
  // For 10485760 bytes in 2000 ms this is 10 / 2, or 5 mbytes per second. A time of zero gives a
  // rate of 0 instead of a division by zero.
  const double rate = ms > 0 ? mbytes / (double(ms) / 1000.0) : 0.0;
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "network transfer rate: %.2f mbytes in %.2f ms (%.2f mbytes/sec)", mbytes,
             double(ms), rate);
  if (photo->node) photo->node->transfer_rate = float(rate);
  if (info.num_bytes != photo->photo.file_size) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer size mismatch: %llu (expected %llu)",
               static_cast<unsigned long long>(info.num_bytes),
               static_cast<unsigned long long>(photo->photo.file_size));
    // The record follows the file on disk, the size found_here compares for media that are not
    // images.
    photo->photo.file_size = info.num_bytes;
  }
  pathinfo_term(info);
  photo->is_saved = true;
  // Set before the two notifications below, so that whoever they reach finds the record saved and
  // complete.
  photo->transfer_status = GRIDTRANSFERSTATUS_Complete;
  // Computed from the file as written, not from the received buffer, which is empty for a streamed
  // image.
  if (photo->photo.is_image) compute_photo_hash(photo->local_hash, photo->photo.file);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo saved locally as: %s", filename_cstr(photo->photo.file));
  gridtask_photo_saved(grid, photo);
  buffer_clear(photo->transfer_data);
  gridtask_photo_updated(grid, photo, false);
}

// ---- Serving chunks ---------------------------------------------------------------------

void gridtransfer_handle_request(grid_t& grid, gridphoto_t* photo, gridnode_t&, const msg_t* request,
                                 task_t<msg_t>* task) {
  // The answers below are addressed from this copy, so they do not depend on the task once its
  // hold is released in the next step.
  const msg_t header = task_obj(task);
  const bool last = task_decr(task, true);
  TL_ASSERT_MSG(last, "the handler's hold is the last");
  const msgdata_t* data = msg_data(request);
  unsigned offset = 0, size = 0;
  bool ok = data && msgdata_get(data, nullptr, GRIDFIELD_TransferOffset, offset) &&
            msgdata_get(data, nullptr, GRIDFIELD_TransferSize, size);
  // Asked before the file is touched; a refused photo is neither loaded nor sent, and ends in the
  // nack at the bottom.
  if (ok && !may_serve(grid, photo)) {
    if (!photo->is_saved)
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo that is not downloaded: %s",
                 TL_LOG_TEXT(photo->photo.computed_name));
    else
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "transfer request for photo outside the photo folders: %s",
                 TL_LOG_TEXT(photo->photo.computed_name));
    ok = false;
  }
  const file_t* file = nullptr;
  if (ok) {
    // The file is loaded for the first chunk and kept in transfer_resource, so the following
    // requests are served from memory until one reaches the end or fails.
    if (!photo->transfer_resource.ptr && !fileresource_load(photo->transfer_resource, photo->photo.file)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to load photo contents from: %s",
                 filename_cstr(photo->photo.file));
      ok = false;
    } else {
      file = &fileresource_obj(photo->transfer_resource);
    }
  }
  if (ok && buffer_num_bytes(file->buffer) > GRIDTRANSFER_MAX_FILE_BYTES) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo of %llu bytes is more than a transfer carries: %s",
               static_cast<unsigned long long>(buffer_num_bytes(file->buffer)), filename_cstr(photo->photo.file));
    ok = false;
  }
  msgbuilder_t& b = grid.msgbuilder;
  if (ok) {
    const uint64_t total = buffer_num_bytes(file->buffer);
    uint64_t at = offset;
    // An offset past the end becomes the end itself, which leaves no bytes to send; without this,
    // total - at below would wrap around to a huge count.
    if (at > total) {
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer offset clamped to file size");
      at = total;
    }
    uint64_t n = size;
    if (n > GRIDTRANSFER_MAX_CHUNK_BYTES) n = GRIDTRANSFER_MAX_CHUNK_BYTES;
    // For a file of 2500 bytes, a request for 1000 at 2000 is cut to 500, and end becomes true
    // because 2000 + 500 is the total.
    if (n > total - at) n = total - at;
    const bool end = at == total || at + n == total;
    // The reply lives in the shared builder, so the lock covers both building and sending it.
    msgbuilder_lock(b);
    msg_t* reply = nullptr;
    const bool built = gridmsg_build_reply_TransferPhoto(grid, b, &reply, photo, uint32_t(at),
                                                         buffer_ptr(file->buffer) ? buffer_ptr(file->buffer) + at : reinterpret_cast<const uint8_t*>(""),
                                                         uint32_t(n));
    if (built) gridmsg_sendack(grid, &header, reply);
    msgbuilder_unlock(b);
    if (!built) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to respond to photo transfer request: %s",
                 TL_LOG_TEXT(photo->photo.key));
      release_served(photo);
      // Without a body this nack names no photo; the asking side finds the transfer by sequence
      // number in gridtransfer_handle_bare_nack.
      gridmsg_sendnack(grid, &header, nullptr);
      return;
    }
    if (end) release_served(photo);
    return;
  }
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to handle photo transfer request: %s",
             TL_LOG_TEXT(photo->photo.key));
  release_served(photo);
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  // The nack carries the photo with no data, so that the asking side can tell which one was
  // refused. Should even that not build, the bare nack below still answers the request.
  const bool built = gridmsg_build_reply_TransferPhoto(grid, b, &reply, photo, 0, nullptr, 0);
  if (built) gridmsg_sendnack(grid, &header, reply);
  msgbuilder_unlock(b);
  if (!built) gridmsg_sendnack(grid, &header, nullptr);
}

}  // namespace tl
