// Saving of the settings files (options; presets, script parameters and the
// Lightroom location file as they come).
//
// A settings file is never written in place: the new text goes to a hidden
// temporary file beside the target (the core's temporary names), is synced,
// renamed over the target, and the folder is synced. When any step fails the
// temporary file goes and the old file stays exactly as it was; there is no
// copy or direct-write fallback, since those would leave a half-written file
// after a crash. A save killed before its rename leaves only a temporary
// file, which settingsfile_clean removes at the next start (in the data
// folder, the photo records' folder and the photo folders).
#pragma once

#include <time.h>

#include "tl/core/path.h"
#include "tl/core/string.h"

// The text with a UTF-8 byte-order mark, as the core's text saves write it.
// False, with an Error line, when the old file was kept.
bool settingsfile_save(const tl::filename_t& path, const tl::string_t& text);
// The same without the mark, for a file whose reader takes the bytes as
// they are (the Lightroom location file).
bool settingsfile_save_plain(const tl::filename_t& path, const tl::string_t& text);

// Moves a file that does not parse to "<name>.broken" beside it (replacing an
// older one), so the next save does not destroy what the user may still
// want; false when it could not be moved.
bool settingsfile_keep_broken(const tl::filename_t& path);

// What reading a settings file came to.
enum settingsread_t {
  SETTINGSREAD_Missing,     // no such file
  SETTINGSREAD_Read,        // the text is in hand
  SETTINGSREAD_Unreadable,  // it exists and did not read (not a regular file, no access, a NUL byte)
};
// Reads a settings file whole, as the core's loader does (without blocking,
// regular files only). A file that exists and does not read is kept as
// "<name>.broken" (its Error or Warning names it), so the next save does not
// replace it; `kept` tells whether it is out of the way now (true also for a
// missing file).
settingsread_t settingsfile_read(const tl::filename_t& path, tl::string_t& text, bool& kept);
// The part of a settings text a log line shows: its size and its first lines
// (at most SETTINGSFILE_EXCERPT_LINES lines and SETTINGSFILE_EXCERPT_BYTES
// bytes, "..." after them when the text goes on).
constexpr int SETTINGSFILE_EXCERPT_LINES = 8;
constexpr size_t SETTINGSFILE_EXCERPT_BYTES = 1024;
void settingsfile_excerpt(const tl::string_t& text, tl::string_t& out);

// Deletes the temporary files of safe saves (the core's pattern only, plain
// files only) in the folder that are older than `before`, by default this
// process's start: those belong to no save of this run, so a kill or a power
// cut left them. Not recursive.
void settingsfile_clean(const tl::dirname_t& folder, const struct timespec* before = nullptr);

// Test seam: the rename step calls this in place of rename(2) while set
// (null restores rename).
using settingsfile_rename_t = int (*)(const char* from, const char* to);
void settingsfile_set_rename(settingsfile_rename_t fn);
