// A photo as the grid knows it: the whole photo record, who took and owns
// it, and the state of its transfer to this computer.
//
// Records are made by the grid's find operations (a photo update that names
// an unknown key, a restored photo file) and live until the grid ends.
#pragma once

#include <cstdint>
#include <string>

#include "tl/camera/photo.h"
#include "tl/core/buffer.h"
#include "tl/core/file.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/grid/gridenums.h"

namespace tl {

struct gridbarcode_t;
struct gridcamera_t;
struct gridnode_t;

struct gridphoto_t {
  photo_t photo;          // first: its key is the record's key
  uint64_t index;         // position in the grid's photo list
  string_t created;       // local date-time text of the record's creation
  string_t local_hash;    // of a file of the same name on this computer
  bool is_saved;          // the file is on this computer
  bool has_record;        // its record file was written or restored: a delete removes it
  bool record_elsewhere;  // restored from a record of another name (grid_record_file)
  uint32_t update_count;
  uint32_t pooled_texts;  // bits of the photo texts moved into the grid's pool, each once
  gridcamera_t* camera;   // that took it, or null
  gridnode_t* node;       // that owns it, or null
  gridbarcode_t* barcode_record;
  gridtransferstatus_t transfer_status;
  uint64_t transfer_offset;  // bytes received so far
  uint32_t transfer_seq;     // sequence number of the chunk request outstanding
  uint32_t transfer_serial;  // counts the transfers begun: file jobs of an earlier one are stale
  uint32_t transfer_jobs;    // file jobs (gridio.h) of the photo not answered yet
  uint32_t transfer_chunk;   // bytes asked a chunk now, by what the link carried (0: its first chunk)
  uint32_t transfer_asked;   // bytes the chunk request outstanding brings (the chunk, or the rest)
  buffer_t transfer_data;    // chunks held in memory
  timer_t transfer_timer;
  timer_t transfer_deadline;   // for the chunk asked last
  bool transfer_to_file;       // streamed to a file
  bool transfer_asking;        // a chunk request is out
  bool transfer_held;          // the next chunk is asked once a write has returned
  bool transfer_storing;       // every byte is here: the file worker saves or finishes the file
  bool transfer_partial;       // our streamed temporary, not complete, lies at transfer_temp
  bool transfer_drop;          // that temporary goes once the photo's file jobs have returned
  int transfer_fd;             // the temporary, open while it is written (so it holds its lock), or -1
  string_t transfer_temp;      // the temporary's path, beside the photo's name
  timer_t transfer_retry;      // a transfer that stopped short starts again once this has run out
  uint32_t transfer_tries;     // transfers in a row that stopped short: each waits longer before the next
  uint32_t transfer_refusals;  // of those, the ones the owner refused
  bool transfer_given_up;      // ended for good: pulled again only when asked for by hand
  bool transfer_cancelled;     // the user cancelled it: likewise
  bool removing;               // a Delete's removal of its file is out on the file worker
};

inline const string_t& key_of(const gridphoto_t& p) { return p.photo.key; }

void gridphoto_init(gridphoto_t& photo);
void gridphoto_term(gridphoto_t& photo);

// False for a null photo.
bool gridphoto_is_local(const gridphoto_t* photo);

}  // namespace tl

namespace tl {

struct grid_t;

// Applies a PhotoUpdated or PhotoInfo Object from `sender`. A peer speaks
// only for its own photos: a record that names or belongs to another node,
// or a second camera, is refused with a Warning and changes nothing.
void gridphoto_scan_msg(grid_t& grid, gridphoto_t* photo, gridnode_t& sender, const msgdata_t* data);
// Why the data must not be applied to the photo (null: not yet made), or null.
const char* gridphoto_refusal(grid_t& grid, const gridphoto_t* photo, const gridnode_t& sender, const msgdata_t* data);
// Deletes the photo on this computer: marks it Deleted and removes its file
// and its record file, only where they lie inside this computer's photo
// folders, and the file only while it is still the photo's
// (remove_photo_file: its tie, else its bytes). A photo whose folder is
// not there (its disk absent) is kept whole, record and all, for a Delete
// once the disk is back; a file missing from a folder that is there (the
// user removed it) lets its record go.
enum gridphotodeletion_t {
  GRIDPHOTODELETION_Deleted,   // its file (when one stood at its path) and record removed
  GRIDPHOTODELETION_FileLeft,  // deleted, but the file at its path stays: not the photo's own
  GRIDPHOTODELETION_Kept,      // its folder is not there: nothing of it removed
};
// out_folder (when given) names the folder that is not there when Kept.
gridphotodeletion_t gridphoto_delete_here(grid_t& grid, gridphoto_t* photo, std::string* out_folder = nullptr);
// Whether the photo's file (one this computer saved, in its photo folders)
// is missing because the folder it was saved under is: out_folder (when
// given) names that folder.
bool gridphoto_folder_is_absent(const grid_t& grid, const gridphoto_t& photo, std::string* out_folder);
// What a Delete or a Clean did not remove: files left at photos' paths as
// not the photos' own, photos kept because their folder is not there, and
// photos of another computer kept because it could not be reached.
struct griddeletion_t {
  uint64_t left;
  uint64_t kept;
  uint64_t away;
};
// True when `path` lies inside the download, fallback or photo record folder
// (or a download folder used earlier in this run).
bool gridphoto_path_is_ours(const grid_t& grid, const string_t& path);
// A folder no walk or purge of photos may take: the file-system root, the
// home folder, or one that holds (or is) the data folder.
bool gridphoto_folder_is_protected(const string_t& dir);

// Shooting order. The instant a capture-date text names, as the digits of
// "yyyymmdd hh:mm:ss.mmm" or "yyyy:mm:dd hh:mm:ss" read as one number with
// three digits of milliseconds; 0 when the text names no date.
int64_t gridphoto_taken_instant(const string_t& date_captured);
// Negative when photo a was taken before b, positive after, 0 when neither
// tells: by their capture instants when both have one and they differ, else
// by their sequence numbers.
int gridphoto_compare_taken(int64_t a_taken, uint32_t a_sequence, int64_t b_taken, uint32_t b_sequence);

}  // namespace tl
