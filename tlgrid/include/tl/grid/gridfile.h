// The grid's files: the camera database (what the user told the program
// about each camera, and the peers worth reconnecting to) and one record file
// per photo, restored in short slices so the main thread never stalls.
#pragma once

#include <cstdint>

#include "tl/core/path.h"
#include "tl/core/string.h"

namespace tl {

struct grid_t;
struct gridphoto_t;

// The camera database. Save goes through a temporary file; load merges into
// the grid, the newer metadata timestamp winning. `migrated` gives entries
// without a timestamp the load time. The file is outside input: a bad entry
// is passed over, and load is false when the file was missing, unreadable
// or blank. A file that is there and does not read (or parse) is kept as
// "<name>.broken"; one that cannot be moved aside is never saved over.
bool grid_save(grid_t& grid, const filename_t& file);
bool grid_load(grid_t& grid, const filename_t& file, bool migrated);

// Writes the photo's record file (grid_record_file); not for a deleted
// photo, nor for a key that is not one plain file name (an Error). The text
// is made here and saved by the record writer (gridrecords.h).
void grid_persist(grid_t& grid, gridphoto_t* photo);
// The photo's record file: the one it was restored from, else "<key>.json"
// in the photo folder, where the recorder writes it too. False, with `out`
// empty, for a key that is not one plain file name and no record restored.
bool grid_record_file(const grid_t& grid, const gridphoto_t& photo, filename_t& out);
// This computer's own photo as its record file "<key>.json" in the photo
// folder keeps it, whether or not the session lists it: its fields and its
// tie to its file. None: no record of the key; Unreadable: a record that
// cannot be read now (an Error); Foreign: a record of another computer's
// photo, or naming a file outside the photo folders (an Error).
enum gridrecordread_t {
  GRIDRECORDREAD_Ours,
  GRIDRECORDREAD_None,
  GRIDRECORDREAD_Unreadable,
  GRIDRECORDREAD_Foreign,
};
struct photo_t;
gridrecordread_t grid_read_own_record(grid_t& grid, const string_t& key, photo_t& out);
// Registers the names of the fields only record files hold (grid_init).
void grid_register_record_fields();
// Returns once every record handed to the writer is on disk.
void grid_flush_records(grid_t& grid);
// Schedules the restore of every record file of the photo folder; the number
// of those whose photo the grid does not have (0: nothing to restore).
uint64_t grid_restore(grid_t& grid);
// Restores for about 20 ms (one file at least); every grid step calls it. A
// record of this computer's photo whose file lies outside the photo folders
// is not restored (an Error).
void grid_restore_update(grid_t& grid);
// While persisting is on and the grid open, the download workers write a
// photo's record (as it stands, on the camera, "<key>.json" in the photo
// folder, by the safe save) before its file takes its name
// (cameracontext_set_recorder), so a photo of this computer is under its
// name only once its record is on the disk (a record that cannot be written
// is an Error; the photo is saved all the same). That record also holds its
// tie to the file (photofiletie_t): "PhotoTempFilename", "PhotoFileDevice",
// "PhotoFileInode" and, once the file is whole, "PhotoFileModified"
// (decimal texts; fields of record files only). Update installs or clears
// that recorder after a change of the options, the photo folder or this
// computer's address; close clears it, term frees it.
void grid_update_recorder(grid_t& grid);
void grid_end_recorder(grid_t& grid);
// For a start after a run that ended before every record said where its
// photo went; call it before any photo can be saved. A record that still
// places a photo on this computer's camera, whose file is in the download
// or fallback folder under its computed name (or that name numbered), at
// the size the camera gave and tied to it (the device, inode and
// modification time the record before the rename took of its temporary:
// photofiletie_t), now says it is on disk (an Info line names it). A file
// of that name that is of another size, not the file the record is tied
// to, or whose record carries no tie (one of an earlier run) is named in a
// Warning and the record left. The temporary such a record names, still its
// own inode and held by no process, goes. No file that no record names is
// ever taken in or touched, and a record already on disk costs a look at
// its text, not a parse. Returns the records reconciled.
uint32_t grid_reconcile_photos(grid_t& grid, const string_t& download_dir, const string_t& fallback_dir);

}  // namespace tl
