// The grid's file work on this computer's photo files: Delete (of a
// selection or of all photos), Delete and Rollback, and Clean.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gridrequest.h"
#include "tl/camera/photofile.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/ownfolder.h"
#include "tl/core/pathsafe.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridio.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridrecords.h"
#include "tl/grid/gridtask.h"

namespace tl {

// ---- [SECTION] Delete ---------------------------------------------------------------------------

// What a Clean left in a photo folder as not proven the program's own,
// relative to the folder, in the order the walk met them.
struct cleanleft_t {
  std::vector<std::string> files;
};

// A Clean's work on the file worker: the grid's thread leaves it alone while
// a job of it is out.
struct cleanwork_t {
  bool purge = false;                // the records; else the folders
  std::string download;              // walked for what else is the program's; empty: not walked
  std::vector<std::string> folders;  // made for the session's photos: removed once empty, the deepest first
  int64_t abandoned_before = 0;      // a temporary last written before this is abandoned
  std::string records;               // the record folder, emptied but for `keep`
  std::set<std::string> keep;        // empty: the folder goes whole
  bool whole = false;                // the download folder went
  cleanleft_t left;
  bool purged = true;
};

// A Clean of this computer whose file work is out.
struct gridcleanbatch_t {
  uint32_t id = 0;
  uint32_t pending = 0;  // jobs not back yet
  bool purging = false;  // the removals and the walk are back; the records' purge is out
  gridclean_t result = {};
  gridclean_done_t done;
  bool walked = false;    // the download folder is cleaned
  bool fallback = false;  // so is the fallback folder
  std::string fallback_path;
  uint64_t removed_download = 0;
  uint64_t removed_fallback = 0;
  std::set<const gridphoto_t*> from_fallback;
  std::set<const gridphoto_t*> before;  // the photos listed when it was asked
  std::set<const gridphoto_t*> absent;  // whose folder is not there: they keep their records
  std::map<std::string, uint64_t> kept_in;
  std::set<std::string> kept_records;
  cleanwork_t work;
};

// The Deletes and Cleans whose file work is out on the file worker.
struct gridremovals_t {
  struct batch_t {
    uint32_t id;
    uint32_t pending;  // removals and owners' answers not back yet
    griddeletion_t result;
    griddeletion_done_t done;
  };
  std::vector<batch_t> batches;
  std::vector<std::unique_ptr<gridcleanbatch_t>> cleans;
  uint32_t next_id = 0;
  // Peers' photos a Delete went to their owner for: they go from the list
  // here only once the owner says it deleted them.
  struct owned_t {
    uint32_t seq;             // the Delete sent to the owner
    uint32_t batch;           // the Delete asked here
    const gridnode_t* owner;  // compared only, never read
    std::vector<std::string> keys;
  };
  std::vector<owned_t> owned;
};

namespace {

// What is left of a photo once its file is gone or left: Deleted, and its
// record removed after whatever the writer still holds for it.
void finish_photo_deletion(grid_t& grid, gridphoto_t* photo) {
  photo->removing = false;
  photo->is_saved = false;
  photo->photo.location = PHOTOLOCATION_Deleted;
  filename_scope record;
  if (photo->has_record && grid_record_file(grid, *photo, record)) {
    if (!gridphoto_path_is_ours(grid, filename_str(record))) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file not deleted, outside the photo folders: %s",
                 TL_LOG_TEXT(filename_str(record)));
    } else {
      gridrecords_remove(grid.records, record);
    }
  }
}

void tell_removal(const filename_t& file, photoremoval_t removal) {
  if (removal == PHOTOREMOVAL_Removed)
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "file deleted: %s", TL_LOG_TEXT(filename_str(file)));
}

bool is_left(photoremoval_t removal) { return removal == PHOTOREMOVAL_Left || removal == PHOTOREMOVAL_Failed; }

// Where a photo's deletion stands once it is asked.
enum deletionstart_t { DELETIONSTART_Kept, DELETIONSTART_Done, DELETIONSTART_Left, DELETIONSTART_Out };

// Kept when its folder is not there; otherwise its file is removed, on the
// file worker when `batch` is given and the worker takes it, else here.
deletionstart_t start_photo_deletion(grid_t& grid, gridphoto_t* photo, std::string* out_folder, uint32_t batch) {
  // Its disk absent: nothing shows the file is gone, so nothing of the photo is.
  if (gridphoto_folder_is_absent(grid, *photo, out_folder)) return DELETIONSTART_Kept;
  const string_t& file = filename_str(photo->photo.file);
  bool left = false;
  if (filename_is_valid(photo->photo.file) && filesys_exists(photo->photo.file)) {
    if (!gridphoto_path_is_ours(grid, file)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file not deleted, outside the photo folders: %s",
                 TL_LOG_TEXT(file));
      left = true;
    } else {
      // Only while it is still the photo's file (remove_photo_file): a
      // user's file put at its name, or a folder, stays.
      const photofileproof_t proof = photo_file_proof(photo->photo);
      if (batch != 0 && gridio_remove(grid, photo, proof, batch)) {
        photo->removing = true;
        return DELETIONSTART_Out;
      }
      const photoremoval_t removal = remove_photo_file(photo->photo.file, proof);
      tell_removal(photo->photo.file, removal);
      left = is_left(removal);
    }
  }
  finish_photo_deletion(grid, photo);
  return left ? DELETIONSTART_Left : DELETIONSTART_Done;
}

gridremovals_t& removals_of(grid_t& grid) {
  if (!grid.removals) grid.removals = new gridremovals_t;
  return *grid.removals;
}

void tell_left(const griddeletion_t& result) {
  if (result.left > 0)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
               "photos deleted, files left at their paths (not the photos' own): %llu",
               static_cast<unsigned long long>(result.left));
}

// The Delete's answer, taken out of the list first: `done` may ask another.
void end_batch(grid_t& grid, size_t at) {
  gridremovals_t& r = *grid.removals;
  gridremovals_t::batch_t batch = std::move(r.batches[at]);
  r.batches.erase(r.batches.begin() + std::ptrdiff_t(at));
  // The space the files held is free only now.
  grid.diskspace_dirty = true;
  tell_left(batch.result);
  if (batch.done) batch.done(batch.result);
}

gridremovals_t::batch_t* batch_of(grid_t& grid, uint32_t id) {
  if (!grid.removals) return nullptr;
  for (gridremovals_t::batch_t& b : grid.removals->batches)
    if (b.id == id) return &b;
  return nullptr;
}

// One of the batch's counts is back; the last ends it.
void release(grid_t& grid, uint32_t id) {
  if (!grid.removals) return;
  std::vector<gridremovals_t::batch_t>& batches = grid.removals->batches;
  for (size_t i = 0; i < batches.size(); ++i) {
    if (batches[i].id != id) continue;
    if (--batches[i].pending == 0) end_batch(grid, i);
    return;
  }
}

}  // namespace

gridphotodeletion_t gridphoto_delete_here(grid_t& grid, gridphoto_t* photo, std::string* out_folder) {
  if (out_folder) out_folder->clear();
  if (!photo) return GRIDPHOTODELETION_Deleted;
  switch (start_photo_deletion(grid, photo, out_folder, 0)) {
    case DELETIONSTART_Kept: return GRIDPHOTODELETION_Kept;
    case DELETIONSTART_Left: return GRIDPHOTODELETION_FileLeft;
    default: return GRIDPHOTODELETION_Deleted;
  }
}

namespace {

// One Warning for each folder that is not there, with how many photos it kept.
void tell_kept(const std::map<std::string, uint64_t>& kept) {
  for (const auto& [folder, n] : kept)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
               "photos kept, their folder is not there (its disk absent?): %llu in %s",
               static_cast<unsigned long long>(n), folder.c_str());
}

}  // namespace

void gridtask_delete(grid_t& grid, const gridphotoselection_t& sel, griddeletion_done_t done) {
  grid.diskspace_dirty = true;
  griddeletion_t result{0, 0, 0};
  if (!gridphotoselection_is_valid(sel)) {
    gridtask_build_request(
        grid, GRIDMSG_Delete, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, sel); },
        [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
    if (done) done(result);
    return;
  }
  grid_computelist(grid, sel, grid.photo_list);
  // A send may run handlers that reuse the grid's list.
  std::vector<gridphoto_t*> photos;
  for (uint64_t i = 0; i < array_size(grid.photo_list); ++i) photos.push_back(array_get(grid.photo_list, i));
  gridremovals_t& r = removals_of(grid);
  r.next_id = r.next_id == UINT32_MAX ? 1 : r.next_id + 1;
  const uint32_t id = r.next_id;
  uint32_t pending = 0;
  // The files first: what a photo's deletion keeps decides what this
  // computer's cameras are asked to delete.
  std::vector<bool> keep(photos.size(), false);
  std::map<std::string, uint64_t> kept;
  std::map<std::string, uint64_t> unreached;
  std::string folder;
  // A Delete a peer sent on has reached the owners it could reach; this
  // computer only follows it.
  const bool from_peer = grid.request_node && grid.request_node->is_network;
  std::vector<bool> away(photos.size(), false);
  std::vector<gridphoto_t*> owned;
  for (size_t i = 0; i < photos.size(); ++i) {
    // Deleted before (a rollback's): its name may be a newer photo's by now,
    // and nothing of it is left to remove. One whose file is on its way out
    // for an earlier Delete is that Delete's.
    if (photos[i]->photo.location == PHOTOLOCATION_Deleted || photos[i]->removing) continue;
    // A photo of a computer the Delete cannot reach now stays listed as it
    // is there: dropped here alone, it would stay on its owner for good.
    const gridnode_t* owner = photos[i]->node;
    if (!from_peer && owner && owner->is_network && (owner->status != GRIDNODESTATUS_Ready || owner->target == 0)) {
      away[i] = true;
      unreached[string_cstr(owner->key)] += 1;
      result.away += 1;
      continue;
    }
    // A peer's photo stays until its owner says it is gone: an owner that
    // never hears of the Delete still has it.
    if (!from_peer && owner && owner->is_network) {
      owned.push_back(photos[i]);
      continue;
    }
    switch (start_photo_deletion(grid, photos[i], &folder, id)) {
      case DELETIONSTART_Kept:
        keep[i] = true;
        result.kept += 1;
        kept[folder] += 1;
        continue;
      case DELETIONSTART_Out: pending += 1; continue;
      case DELETIONSTART_Left: result.left += 1; break;
      case DELETIONSTART_Done: break;
    }
    gridtask_photo_updated(grid, photos[i], false);
  }
  // Listed before any request goes: a send may run the worker's answers.
  // The count held here keeps it open until every owner asked is counted.
  r.batches.push_back(gridremovals_t::batch_t{id, pending + 1, result, std::move(done)});
  // Named photos whose owner is away are not asked of the others either:
  // they stay listed on every computer alike.
  gridphotoselection_t reachable;
  gridphotoselection_init(reachable);
  const gridphotoselection_t* asked = &sel;
  if (!unreached.empty() && sel.mode != PHOTOSELECTION_All) {
    reachable.mode = PHOTOSELECTION_Multiple;
    for (size_t i = 0; i < photos.size(); ++i)
      if (!away[i]) array_append(reachable.photos, photos[i]);
    asked = &reachable;
  }
  // A Delete to a peer owning some of the photos is followed to its answer;
  // one that cannot be sent leaves them listed, as for an owner away.
  auto send_to = [&](gridnode_t* node, msg_t* m) {
    const bool sent = gridtask_sendrequest(grid, node, m);
    std::vector<std::string> keys;
    for (const gridphoto_t* p : owned)
      if (p->node == node) keys.push_back(string_cstr(key_of(*p)));
    if (keys.empty()) return;
    // Every request sent is answered, by the owner or by the nack of its
    // deadline or detach: the batch waits for that answer.
    gridremovals_t::batch_t* batch = batch_of(grid, id);
    if (!batch) return;
    if (sent) {
      r.owned.push_back(gridremovals_t::owned_t{msg_seq_num(m), id, node, std::move(keys)});
      batch->pending += 1;
    } else {
      unreached[string_cstr(node->key)] += keys.size();
      batch->result.away += keys.size();
    }
  };
  if (asked->mode == PHOTOSELECTION_Multiple && array_is_empty(asked->photos)) {
    // nothing any computer can be asked
  } else if (kept.empty()) {
    gridtask_build_request(
        grid, GRIDMSG_Delete, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, *asked); },
        [&](msg_t* m) {
          // By index: a send may make the grid create records.
          for (uint64_t i = 0; i < array_size(grid.nodes); ++i) send_to(array_get(grid.nodes, i), m);
        });
  } else {
    // The peers as asked; this computer's cameras keep the photos kept here
    // (one still on its camera stays there too).
    gridtask_build_request(
        grid, GRIDMSG_Delete, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, *asked); },
        [&](msg_t* m) {
          for (uint64_t i = 0; i < array_size(grid.nodes); ++i)
            if (array_get(grid.nodes, i) != grid.local_node) send_to(array_get(grid.nodes, i), m);
        });
    gridphotoselection_t here;
    gridphotoselection_init(here);
    here.mode = PHOTOSELECTION_Multiple;
    for (size_t i = 0; i < photos.size(); ++i)
      if (!keep[i] && photos[i]->node == grid.local_node) array_append(here.photos, photos[i]);
    if (!array_is_empty(here.photos))
      gridtask_build_request(
          grid, GRIDMSG_Delete, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, here); },
          [&](msg_t* m) { gridtask_sendrequest(grid, grid.local_node, m); });
    gridphotoselection_term(here);
  }
  gridphotoselection_term(reachable);
  tell_kept(kept);
  for (const auto& [node, n] : unreached)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photos not deleted, their computer cannot be reached: %llu of %s",
               static_cast<unsigned long long>(n), node.c_str());
  release(grid, id);
}

void gridfilework_delete_answered(grid_t& grid, const gridnode_t* node, const msg_t* reply) {
  if (!grid.removals) return;
  std::vector<gridremovals_t::owned_t>& list = grid.removals->owned;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].seq != msg_seq_num(reply) || (node && list[i].owner != node)) continue;
    const std::vector<std::string> keys = std::move(list[i].keys);
    const uint32_t id = list[i].batch;
    list.erase(list.begin() + std::ptrdiff_t(i));
    gridremovals_t::batch_t* batch = batch_of(grid, id);
    // Any answer of the owner's carries its header; a bare nack was made
    // here (the node timeout, a detach, a new session of the owner's) and
    // says the owner never heard. Its own nack says it holds none of them.
    if (!node || (msg_nack(reply) && !msg_data(reply))) {
      log_writef(LOGLEVEL_Warning, LOGMODULE_Camera,
                 "photos not deleted, their computer did not answer the Delete: %zu of %s", keys.size(),
                 node ? string_cstr(node->key) : "a computer gone");
      if (batch) batch->result.away += keys.size();
      release(grid, id);
      return;
    }
    std::string folder;
    std::map<std::string, uint64_t> kept;
    for (const std::string& key : keys) {
      string_scope k;
      string_set(k, key.c_str());
      gridphoto_t* photo = grid_find_photo(grid, k, false);
      if (!photo || photo->node != node || photo->photo.location == PHOTOLOCATION_Deleted || photo->removing) continue;
      // Gone on its owner: a copy of it here (a pulled photo) goes too, on
      // the worker as this computer's own do, within the same Delete.
      switch (start_photo_deletion(grid, photo, &folder, batch ? id : 0)) {
        case DELETIONSTART_Kept:
          if (batch) batch->result.kept += 1;
          kept[folder] += 1;
          continue;
        case DELETIONSTART_Out: batch->pending += 1; continue;
        case DELETIONSTART_Left:
          if (batch) batch->result.left += 1;
          break;
        case DELETIONSTART_Done: break;
      }
      gridtask_photo_updated(grid, photo, false);
    }
    tell_kept(kept);
    release(grid, id);
    return;
  }
}

namespace {
void clean_removal_answered(grid_t& grid, const gridiojob_t& job, photoremoval_t removal);
void clean_end(grid_t& grid, size_t at);
}  // namespace

void gridmsg_handle_reply_Delete(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  gridfilework_delete_answered(grid, &node, reply);
}

void gridfilework_handle_removal(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer) {
  gridphoto_t* photo = job.photo;
  photoremoval_t removal = PHOTOREMOVAL_Failed;
  if (answer.ok && answer.removal <= PHOTOREMOVAL_Failed)
    removal = photoremoval_t(answer.removal);
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file not deleted: %s (%s)",
               TL_LOG_TEXT(filename_str(photo->photo.file)), TL_LOG_TEXT(answer.error));
  if (grid.removals && !grid.removals->cleans.empty()) {
    for (const auto& c : grid.removals->cleans)
      if (c->id == job.serial) return clean_removal_answered(grid, job, removal);
  }
  tell_removal(photo->photo.file, removal);
  finish_photo_deletion(grid, photo);
  gridtask_photo_updated(grid, photo, false);
  if (!grid.removals) return;
  std::vector<gridremovals_t::batch_t>& batches = grid.removals->batches;
  for (size_t i = 0; i < batches.size(); ++i) {
    if (batches[i].id != job.serial) continue;
    if (is_left(removal)) batches[i].result.left += 1;
    if (--batches[i].pending == 0) end_batch(grid, i);
    return;
  }
}

uint32_t gridfilework_num_pending(const grid_t& grid) {
  return grid.removals ? uint32_t(grid.removals->batches.size() + grid.removals->cleans.size()) : 0;
}

void gridfilework_close(grid_t& grid) {
  if (!grid.removals) return;
  // The worker has ended: what did not come back was not done.
  uint64_t stayed = 0;
  for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
    gridphoto_t* photo = array_get(grid.photos, i);
    if (!photo->removing) continue;
    photo->removing = false;
    stayed += 1;
  }
  if (stayed > 0)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photos not deleted, their removal did not finish: %llu",
               static_cast<unsigned long long>(stayed));
  // Nor does an owner's answer come any more: its photos stay listed.
  uint64_t unanswered = 0;
  for (const gridremovals_t::owned_t& o : grid.removals->owned) {
    if (gridremovals_t::batch_t* batch = batch_of(grid, o.batch)) batch->result.away += o.keys.size();
    unanswered += o.keys.size();
  }
  grid.removals->owned.clear();
  if (unanswered > 0)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photos not deleted, their computer did not answer the Delete: %llu",
               static_cast<unsigned long long>(unanswered));
  while (!grid.removals->batches.empty()) end_batch(grid, 0);
  // A Clean whose work did not all come back did not finish.
  while (!grid.removals->cleans.empty()) {
    grid.removals->cleans.front()->result.failed = true;
    clean_end(grid, 0);
  }
}

void gridfilework_term(grid_t& grid) {
  delete grid.removals;
  grid.removals = nullptr;
}

griddeletion_t gridtask_delete(grid_t& grid, const gridphotoselection_t& sel) {
  griddeletion_t out{0, 0, 0};
  bool finished = false;
  gridtask_delete(grid, sel, [&](const griddeletion_t& r) {
    out = r;
    finished = true;
  });
  while (!finished) msgchannel_pump(10, TIMEUNIT_Milliseconds);
  return out;
}

// The photo and the photos taken after it, wherever they stand in the list
// (a restore appends earlier ones behind the session's), and of those the
// list cannot tell apart from it only the ones after it there.
void gridtask_rollback_selection(grid_t& grid, gridphoto_t* first, gridphotoselection_t& rollback) {
  rollback.mode = PHOTOSELECTION_Multiple;
  array_append(rollback.photos, first);
  const uint32_t sequence = first->photo.sequence_num;
  const int64_t taken = gridphoto_taken_instant(first->photo.date_captured);
  for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
    gridphoto_t* p = array_get(grid.photos, i);
    if (p == first || p->photo.location == PHOTOLOCATION_Deleted) continue;
    const int order = gridphoto_compare_taken(gridphoto_taken_instant(p->photo.date_captured), p->photo.sequence_num,
                                              taken, sequence);
    if (order > 0 || (order == 0 && i > first->index)) array_append(rollback.photos, p);
  }
}

void gridtask_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel, griddeletion_done_t done) {
  if (!TL_ASSERT_MSG(sel.mode == PHOTOSELECTION_Single, "sel.mode == PHOTOSELECTION_Single") ||
      !TL_ASSERT_MSG(sel.photo != nullptr, "sel.photo != nullptr")) {
    if (done) done(griddeletion_t{0, 0, 0});
    return;
  }
  gridphoto_t* first = sel.photo;
  const uint32_t sequence = first->photo.sequence_num;
  const uint32_t batch = first->photo.batch_num;
  gridphotoselection_t rollback;
  gridphotoselection_init(rollback);
  gridtask_rollback_selection(grid, first, rollback);
  // The numbering goes back at once: the next shot takes the first's number
  // whether or not the files have gone yet.
  gridtask_delete(grid, rollback, std::move(done));
  gridphotoselection_term(rollback);
  gridtask_set_sequence_num(grid, sequence);
  gridtask_set_batch_num(grid, batch);
}

griddeletion_t gridtask_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel) {
  griddeletion_t out{0, 0, 0};
  bool finished = false;
  gridtask_delete_and_rollback(grid, sel, [&](const griddeletion_t& r) {
    out = r;
    finished = true;
  });
  while (!finished) msgchannel_pump(10, TIMEUNIT_Milliseconds);
  return out;
}

// ---- [SECTION] Clean ----------------------------------------------------------------------------

namespace {

// A photo of this computer whose file a Clean removed: Deleted, as a Delete
// leaves it, so the tables and the display stop offering it. A peer's photo
// whose copy here went is that peer's still: only the copy is gone.
void clean_mark_removed(grid_t& grid, gridphoto_t& photo, gridclean_t& done) {
  photo.is_saved = false;
  if (!photo.node || photo.node == grid.local_node) {
    photo.photo.location = PHOTOLOCATION_Deleted;
    done.removed += 1;
  }
  gridtask_photo_updated(grid, &photo, false);
}

bool clean_is_below(const gridphoto_t& photo, const string_t& download) {
  return photo.is_saved && filename_is_valid(photo.photo.file) &&
         pathsafe_is_inside(download, filename_str(photo.photo.file));
}

// Enough to recognise in the corner; the log has each one.
constexpr size_t CLEAN_NAMES_TOLD = 3;

void clean_note_left(cleanleft_t& left, const std::string& path, const std::string& relative) {
  left.files.push_back(relative);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "file left, not the program's own: %s", path.c_str());
}

// Below dir once the session's photos went: a temporary of an unfinished
// save that no process holds and nobody wrote for a while goes (as a start
// takes it in a shared folder), and each folder this data folder made goes
// once nothing but its mark is in it, the deepest first. Everything else
// stays, noted in `left`; the mark of a folder that stays stays with it.
// True when dir itself went.
bool clean_walk(const std::string& dir, const std::string& relative, int depth, int64_t abandoned_before,
                cleanleft_t& left) {
  std::vector<std::string> names;
  if (!filesys_list(dir.c_str(), [&](const char* name, direntrykind_t) {
        names.push_back(name);
        return true;
      })) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "Clean cannot look inside, it stays: %s (%s)", dir.c_str(),
               std::strerror(errno));
    clean_note_left(left, dir, relative.empty() ? std::string(".") : relative + "/");
    return false;
  }
  std::sort(names.begin(), names.end());
  string_scope text;
  for (const std::string& name : names) {
    if (name == OWNFOLDER_MARK) continue;
    const std::string path = dir + "/" + name;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // Deeper than any path a photo's name makes: not the program's.
      if (depth < 64)
        clean_walk(path, rel, depth + 1, abandoned_before, left);
      else
        clean_note_left(left, path, rel + "/");
      continue;
    }
    string_set(text, path.data(), path.size());
    if (filesys_is_temp_name(name.c_str()) && photo_temp_remove_abandoned(text, 0, 0, abandoned_before)) continue;
    clean_note_left(left, path, rel);
  }
  string_set(text, dir.data(), dir.size());
  if (!ownfolder_remove_if_empty(text)) return false;
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "folder deleted: %s", dir.c_str());
  return true;
}

// The record folder emptied of every record but the ones given (by name);
// false when a record stayed, each named.
bool purge_records_but(const std::string& dir, const std::set<std::string>& keep) {
  std::vector<std::string> names;
  if (!filesys_list(dir.c_str(), [&](const char* name, direntrykind_t) {
        if (!keep.count(name)) names.push_back(name);
        return true;
      }))
    return errno == ENOENT;
  uint64_t failed = 0;
  string_scope path;
  for (const std::string& name : names) {
    const std::string file = dir + "/" + name;
    string_set(path, file.data(), file.size());
    if (filesys_delete(path)) continue;
    failed += 1;
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo record not deleted: %s", file.c_str());
  }
  if (failed == 0) {
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo db directory purged but for %llu records: %s",
               static_cast<unsigned long long>(keep.size()), dir.c_str());
    return true;
  }
  log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to purge files from photo db directory: %s", dir.c_str());
  return false;
}

// On the file worker, once the removals before it are done: the folders the
// program made for the session's photos go once empty, the photo folder is
// walked for what else is the program's; or, once every removal is in, the
// records go.
void run_clean_work(void* context) {
  cleanwork_t& w = *static_cast<cleanwork_t*>(context);
  if (w.purge) {
    string_scope dir;
    string_set(dir, w.records.data(), w.records.size());
    if (!w.keep.empty()) {
      w.purged = purge_records_but(w.records, w.keep);
    } else if (filesys_exists(dir)) {
      w.purged = filesys_delete(dir);
      if (w.purged)
        log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "all files purged from photo db directory: %s",
                   w.records.c_str());
      else
        log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to purge files from photo db directory: %s",
                   w.records.c_str());
    }
    return;
  }
  string_scope d;
  for (const std::string& dir : w.folders) {
    string_set(d, dir.data(), dir.size());
    if (ownfolder_remove_if_empty(d)) log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "folder deleted: %s", dir.c_str());
  }
  if (!w.download.empty()) w.whole = clean_walk(w.download, "", 0, w.abandoned_before, w.left);
}

gridcleanbatch_t* clean_of(grid_t& grid, uint32_t id, size_t* at = nullptr) {
  if (!grid.removals) return nullptr;
  std::vector<std::unique_ptr<gridcleanbatch_t>>& cleans = grid.removals->cleans;
  for (size_t i = 0; i < cleans.size(); ++i)
    if (cleans[i]->id == id) {
      if (at) *at = i;
      return cleans[i].get();
    }
  return nullptr;
}

// A removal's answer: the photo reads Deleted once its file went; one whose
// file stayed (not its own any more, or missing) stays as it is.
void clean_apply_removal(grid_t& grid, gridcleanbatch_t& c, gridphoto_t* photo, photoremoval_t removal) {
  photo->removing = false;
  if (removal != PHOTOREMOVAL_Removed) return;
  (c.from_fallback.count(photo) ? c.removed_fallback : c.removed_download) += 1;
  clean_mark_removed(grid, *photo, c.result);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "file deleted: %s", filename_cstr(photo->photo.file));
}

void clean_step(grid_t& grid, uint32_t id);

// The work on the file worker, or here once it has ended (at the exit).
void clean_run(grid_t& grid, gridcleanbatch_t& c) {
  c.pending += 1;
  if (!grid.io.closed && gridio_run(grid, run_clean_work, &c.work, c.id)) return;
  run_clean_work(&c.work);
  c.pending -= 1;
}

// The walk is back: what the photo folders lost and kept is told, then the
// records go on the file worker, but for those of photos whose folder is
// not there and of the photos that came after the Clean was asked.
void clean_purge(grid_t& grid, gridcleanbatch_t& c) {
  gridclean_t& done = c.result;
  if (c.walked) {
    done.whole = c.work.whole;
    // The files of photos shot meanwhile are theirs, not left by the Clean.
    std::set<std::string> since;
    std::string top = c.work.download;
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
      const gridphoto_t* photo = array_get(grid.photos, i);
      if (c.before.count(photo) || !filename_is_valid(photo->photo.file)) continue;
      const std::string file(filename_cstr(photo->photo.file), string_length(filename_str(photo->photo.file)));
      if (file.size() > top.size() + 1 && file.compare(0, top.size(), top) == 0 && file[top.size()] == '/')
        since.insert(file.substr(top.size() + 1));
    }
    done.left = 0;
    done.left_names.clear();
    for (const std::string& name : c.work.left.files) {
      if (since.count(name)) continue;
      if (done.left++ < CLEAN_NAMES_TOLD) done.left_names += (done.left_names.empty() ? "" : ", ") + name;
    }
    if (done.left > CLEAN_NAMES_TOLD) done.left_names += ", \u2026";
    if (done.whole) {
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "all files purged from download directory: %s",
                 c.work.download.c_str());
    } else {
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera,
                 "download directory cleaned: %llu photo files removed, %llu other files left: %s",
                 static_cast<unsigned long long>(c.removed_download), static_cast<unsigned long long>(done.left),
                 c.work.download.c_str());
      if (done.left > 0)
        log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "files left in the download directory, not the program's own: %s",
                   done.left_names.c_str());
    }
  }
  if (c.fallback)
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo files purged from fallback directory: %llu: %s",
               static_cast<unsigned long long>(c.removed_fallback), c.fallback_path.c_str());
  // The writer first: a record it still holds would come back after the purge.
  grid_flush_records(grid);
  tell_kept(c.kept_in);
  gridrecords_forget_unwritten(grid.records);
  c.work = cleanwork_t{};
  c.work.purge = true;
  c.work.records.assign(dirname_cstr(grid.photo_dir), string_length(dirname_str(grid.photo_dir)));
  c.work.keep = c.kept_records;
  filename_scope record;
  for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
    const gridphoto_t* photo = array_get(grid.photos, i);
    if (c.before.count(photo) || !photo->has_record || !grid_record_file(grid, *photo, record)) continue;
    c.work.keep.insert(string_bytes(filename_name(record)));
  }
  c.purging = true;
  clean_run(grid, c);
}

// The Clean's answer, taken out of the list first: `done` may ask another.
void clean_end(grid_t& grid, size_t at) {
  std::unique_ptr<gridcleanbatch_t> c = std::move(grid.removals->cleans[at]);
  grid.removals->cleans.erase(grid.removals->cleans.begin() + std::ptrdiff_t(at));
  gridclean_t& done = c->result;
  if (c->purging && !c->work.purged) done.failed = true;
  // A photo that came meanwhile may have had its record written before the
  // purge looked: written again.
  if (c->purging && grid.options.persist_photos)
    for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
      gridphoto_t* photo = array_get(grid.photos, i);
      if (!c->before.count(photo) && photo->has_record && photo != grid.restoring) grid_persist(grid, photo);
    }
  // What stays of this computer's photos elsewhere (earlier photo folders);
  // those whose folder is not there are told apart.
  const string_t& download = grid.options.camera.download_path;
  for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
    const gridphoto_t* photo = array_get(grid.photos, i);
    if (c->before.count(photo) && photo->is_saved && photo->photo.location == PHOTOLOCATION_LocalDisk &&
        (!photo->node || photo->node == grid.local_node) &&
        (string_is_empty(download) || !clean_is_below(*photo, download)) && !c->absent.count(photo))
      done.kept += 1;
  }
  done.absent = c->absent.size();
  // The space the files held is free only now.
  grid.diskspace_dirty = true;
  if (c->done) c->done(done);
}

void clean_step(grid_t& grid, uint32_t id) {
  size_t at = 0;
  gridcleanbatch_t* c = clean_of(grid, id, &at);
  if (!c || c->pending > 0) return;
  if (!c->purging) {
    clean_purge(grid, *c);
    if (c->pending > 0) return;
    c = clean_of(grid, id, &at);
    if (!c) return;
  }
  clean_end(grid, at);
}

// A session's photo of the folder, asked of the file worker (or removed
// here once it has ended).
void clean_ask_removal(grid_t& grid, gridcleanbatch_t& c, gridphoto_t* photo) {
  const photofileproof_t proof = photo_file_proof(photo->photo);
  if (!grid.io.closed && gridio_remove(grid, photo, proof, c.id)) {
    photo->removing = true;
    c.pending += 1;
    return;
  }
  clean_apply_removal(grid, c, photo, remove_photo_file(photo->photo.file, proof));
}

// The folders from a photo's own up to `top` (left out), for their removal
// once empty.
void clean_note_folders(const gridphoto_t& photo, const string_t& top, std::vector<std::string>& folders) {
  std::string dir(filename_cstr(photo.photo.file), string_length(filename_str(photo.photo.file)));
  string_scope d;
  for (size_t slash = dir.rfind('/'); slash != std::string::npos && slash > 0; slash = dir.rfind('/')) {
    dir.resize(slash);
    string_set(d, dir.data(), dir.size());
    if (!pathsafe_is_inside(top, d)) break;
    folders.push_back(dir);
  }
}

}  // namespace

void gridtask_clean_node(grid_t& grid, const gridnodeselection_t& sel, gridclean_done_t done) {
  gridclean_t result = {};
  grid.diskspace_dirty = true;
  gridtask_build_request(
      grid, GRIDMSG_CleanNode, [&](msgbuilder_t& b) { return gridmsg_add_nodeselection(grid, b, sel); },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
  bool local = false;
  if (gridnodeselection_is_valid(sel)) {
    grid_computelist(grid, sel, grid.node_list);
    for (uint64_t i = 0; i < array_size(grid.node_list); ++i)
      local = local || array_get(grid.node_list, i) == grid.local_node;
  }
  if (!local) {
    if (done) done(result);
    return;
  }
  gridremovals_t& r = removals_of(grid);
  r.next_id = r.next_id == UINT32_MAX ? 1 : r.next_id + 1;
  r.cleans.push_back(std::make_unique<gridcleanbatch_t>());
  gridcleanbatch_t& c = *r.cleans.back();
  c.id = r.next_id;
  c.done = std::move(done);
  c.result.local = true;
  // Held until everything is asked: an answer taken meanwhile does not end it.
  c.pending = 1;
  // This computer's photos on a disk that is not there keep their records,
  // for a Delete once it is back.
  std::string folder;
  for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
    gridphoto_t* photo = array_get(grid.photos, i);
    c.before.insert(photo);
    if (photo->photo.location == PHOTOLOCATION_Deleted || !gridphoto_folder_is_absent(grid, *photo, &folder)) continue;
    c.absent.insert(photo);
    c.kept_in[folder] += 1;
    filename_scope record;
    if (photo->has_record && grid_record_file(grid, *photo, record))
      c.kept_records.insert(string_bytes(filename_name(record)));
  }
  const string_t& download = grid.options.camera.download_path;
  if (string_is_empty(download) || !filesys_exists(download)) {
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "download directory is clean: %s", TL_LOG_TEXT(download));
  } else if (gridphoto_folder_is_protected(download)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera,
               "download directory is the file-system root, the home folder or holds the data folder: %s",
               TL_LOG_TEXT(download));
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to purge files from download directory: %s",
               TL_LOG_TEXT(download));
    c.result.failed = true;
  } else {
    // The photo folder (this data folder's or not: an id that travels with a
    // cloned profile proves nothing of what is in it) loses only what is
    // proven the program's: the session's photos, each through the removal
    // road, its abandoned temporaries and marks, and the folders it made
    // once empty.
    c.walked = true;
    c.work.download = string_bytes(download);
  }
  // Photos that went to the fallback folder are the session's too; the
  // folder itself, on the home disk, stays.
  const string_t& fallback = grid.options.camera.fallback_path;
  c.fallback = string_not_empty(fallback) && string_ne(fallback, download) && filesys_exists(fallback);
  if (c.fallback) c.fallback_path = string_bytes(fallback);
  // The session's photos, each only while it is still the photo's file
  // (remove_photo_file), never a folder; one a Delete is removing is that
  // Delete's.
  std::vector<gridphoto_t*> asked;
  for (uint64_t i = 0; i < array_size(grid.photos); ++i) {
    gridphoto_t* photo = array_get(grid.photos, i);
    if (!photo->is_saved || photo->removing || !filename_is_valid(photo->photo.file)) continue;
    const string_t& file = filename_str(photo->photo.file);
    if (c.walked && pathsafe_is_inside(download, file)) {
      clean_note_folders(*photo, download, c.work.folders);
    } else if (c.fallback && pathsafe_is_inside(fallback, file)) {
      c.from_fallback.insert(photo);
      clean_note_folders(*photo, fallback, c.work.folders);
    } else {
      continue;
    }
    asked.push_back(photo);
  }
  // The deepest first, so a folder emptied of its sub-folders goes too.
  std::vector<std::string>& folders = c.work.folders;
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  c.work.abandoned_before = filesys_time_ns(now) - PHOTO_TEMP_ABANDONED_SECONDS * int64_t(1000000000);
  const uint32_t id = c.id;
  for (gridphoto_t* photo : asked) clean_ask_removal(grid, c, photo);
  // After the removals: the worker runs its jobs in the order asked.
  clean_run(grid, c);
  c.pending -= 1;
  clean_step(grid, id);
}

gridclean_t gridtask_clean_node(grid_t& grid, const gridnodeselection_t& sel) {
  gridclean_t out = {};
  bool finished = false;
  gridtask_clean_node(grid, sel, [&](const gridclean_t& r) {
    out = r;
    finished = true;
  });
  while (!finished) msgchannel_pump(10, TIMEUNIT_Milliseconds);
  return out;
}

namespace {
void clean_removal_answered(grid_t& grid, const gridiojob_t& job, photoremoval_t removal) {
  gridcleanbatch_t* c = clean_of(grid, job.serial);
  if (!c) return;
  clean_apply_removal(grid, *c, job.photo, removal);
  c->pending -= 1;
  clean_step(grid, job.serial);
}
}  // namespace

void gridfilework_handle_run(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer) {
  gridcleanbatch_t* c = clean_of(grid, job.serial);
  if (!c) return;
  if (!answer.ok) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "Clean's file work not done: %s", TL_LOG_TEXT(answer.error));
    c->result.failed = true;
  }
  c->pending -= 1;
  clean_step(grid, job.serial);
}

}  // namespace tl
