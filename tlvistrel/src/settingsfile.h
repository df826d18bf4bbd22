// Saving of the settings files (options, presets, script parameters, the
// photo sequence ceiling; the Lightroom location file as it comes).
//
// A settings file is never written in place: the core's safe save without
// its fallback (filesys_replace) writes a hidden temporary file beside the
// file, syncs it, renames it over the file and syncs the folder. A symbolic
// link is followed to the file it names, which gets the new text, and stays
// a link. When any step fails the temporary file goes and the old file stays
// exactly as it was, as with every safe save; not even a new file is written
// directly, and the caller learns the cause. A save killed before its
// rename leaves only a temporary file, which settingsfile_clean removes at
// the next start (in the data folder and the photo records' folder);
// photofolder_remove_abandoned_temps does the same in the photo folders,
// shared with others, for the ones nobody holds and nobody touched for long.
#pragma once

#include <time.h>

#include "tl/core/path.h"
#include "tl/core/string.h"

namespace tl {
struct jsonbuilder_t;
}

// The text with a UTF-8 byte-order mark, as the core's text saves write it.
// False, with an Error line, when the old file was kept; `error` then holds
// the errno of the step that failed.
bool settingsfile_save(const tl::filename_t& path, const tl::string_t& text, int* error = nullptr);
// The same without the mark, for a file whose reader takes the bytes as
// they are (the Lightroom location file).
bool settingsfile_save_plain(const tl::filename_t& path, const tl::string_t& text);

// A settings file that holds one list of records: {"<list>": [{...}, ...]}.
struct settingslist_t {
  const char* what;  // what the log lines call the file's contents ("camera presets")
  const char* list;  // the list's member ("camerapresets")
  // Writes record `index` of the caller's `context` into its open object.
  void (*write)(tl::jsonbuilder_t& b, uint64_t index, const void* context);
};
// Saves the `count` records as settingsfile_save does, one object each.
// None removes the file instead; a file that did not read and could not be
// moved aside (`file_unread`) is never saved over. Each outcome has its log
// line. True when the new text was saved.
bool settingsfile_save_list(const tl::filename_t& path, const settingslist_t& list, bool file_unread, uint64_t count,
                            const void* context);

// Moves a file that does not parse to "<name>.broken" beside it (the first
// free numbered name when that one is taken: filesys_keep_broken), so the
// next save does not destroy what the user may still want; false when it
// could not be moved, and then the caller never saves over it.
bool settingsfile_keep_broken(const tl::filename_t& path);

// What reading a settings file came to.
enum settingsread_t {
  SETTINGSREAD_Missing,     // no such file
  SETTINGSREAD_Read,        // the text is in hand
  SETTINGSREAD_Unreadable,  // it exists and did not read (not a regular file, no access, a NUL byte)
};
// Removes a settings file that is no longer wanted (a store left empty): a
// file, never a folder; through a link, the file it names, and the link
// stays for the next save. False when nothing was removed.
bool settingsfile_remove(const tl::filename_t& path);

// Reads a settings file whole, as the core's loader does (without blocking,
// regular files only). A file that exists and does not read is kept as
// "<name>.broken" (its Error or Warning names it), so the next save does not
// replace it; `kept` tells whether it is out of the way now (true also for a
// missing file).
settingsread_t settingsfile_read(const tl::filename_t& path, tl::string_t& text, bool& kept);
// The part of a settings text a log line shows: its size and the whole text
// up to `bound` bytes; a longer text, its lines within that bound and "..."
// after them.
constexpr size_t SETTINGSFILE_EXCERPT_BYTES = 64 * 1024;
void settingsfile_excerpt(const tl::string_t& text, tl::string_t& out, size_t bound = SETTINGSFILE_EXCERPT_BYTES);

// Deletes the temporary files of safe saves (the core's pattern only, plain
// files only) in one of the program's own folders (the data folder, the
// photo records' folder) that are older than `before`, by default this
// process's start: those belong to no save of this run, so a kill or a
// power cut left them. With sub_folders, in every folder below it too,
// unless the folder is the file-system root, the home folder or holds the
// data folder; links to folders are not followed.
void settingsfile_clean(const tl::dirname_t& folder, const struct timespec* before = nullptr, bool sub_folders = false);
// The same in a photo folder and every folder below it (a photo's temporary
// lies beside its name, in the photo's own sub-folder), which another
// program on this computer or another may write to: only the temporaries no
// process holds (a writer keeps its lock on its temporary until the rename)
// that were also left untouched since before this process started and for
// PHOTO_TEMP_ABANDONED_SECONDS. Another program's temporaries being written
// stay; this program's own of a cut-short photo save go at the start's
// reconciliation, which knows them by their records.
void photofolder_remove_abandoned_temps(const tl::dirname_t& folder);
