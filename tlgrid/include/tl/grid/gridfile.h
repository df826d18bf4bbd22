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

// Writes the photo's record file, "<key>.json" in the photo folder; not for
// a deleted photo, nor for a key that is not one plain file name (an Error).
// The text is made here and saved by the record writer (gridrecords.h).
void grid_persist(grid_t& grid, gridphoto_t* photo);
// Returns once every record handed to the writer is on disk.
void grid_flush_records(grid_t& grid);
// Schedules the restore of every record file of the photo folder; the number
// of those whose photo the grid does not have (0: nothing to restore).
uint64_t grid_restore(grid_t& grid);
// Restores for about 20 ms (one file at least); every grid step calls it. A
// record of this computer's photo whose file lies outside the photo folders
// is not restored (an Error).
void grid_restore_update(grid_t& grid);
// Gives every photo file in the download and fallback folders a record, for
// a start after a run that was killed before its records were on disk; call
// it before any photo can be saved. A record that still places a photo on
// this computer's camera whose file (its computed name, or that name
// numbered) lies there at the camera's size now says it is on disk; any other
// file no record names gets a record of its own when it is of the program's
// naming (the filename expression's shape, a photo's extension) and no older
// than the oldest record. Returns the records made or completed.
uint32_t grid_adopt_photos(grid_t& grid, const string_t& download_dir, const string_t& fallback_dir,
                           const string_t& expression);

}  // namespace tl
