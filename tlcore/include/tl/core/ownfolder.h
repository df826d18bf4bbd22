// Folders the program made for photos. Each holds a small hidden file, the
// mark, written when the program made the folder, so that a clean may remove
// such a folder once nothing but the mark is in it; one of the user's or a
// shared one stays. The mark names the data folder that made it (by an id
// made once and kept there) and the path the folder was made at: a folder
// another program made (another computer, another user), a copy of a marked
// folder at another place and a mark of an earlier version are not this
// program's own. The id travels with a copied profile, so a mark proves who
// made the folder, never that what is in it is the program's.
#pragma once

#include "tl/core/path.h"
#include "tl/core/string.h"

namespace tl {

// Hidden, so that file browsers and photo tools pass it by; named after the
// program, so that a person who finds it knows whose it is.
#define OWNFOLDER_MARK ".vistrel4-folder"
// The data folder's id, in the data folder.
#define OWNFOLDER_ID_FILE "vistrel4_id.txt"

// The id of this process's data folder, made (a random UUID) the first time
// it is asked for. False (out empty, a Warning) when there is none to be had.
bool ownfolder_data_id(string_t& out);

// Makes the path's missing folders one at a time and leaves the mark in each
// it made itself that is root or lies inside it (root empty: only in the
// path's own folder). A folder that was there already, or that someone else
// made at the same moment, gets no mark. True when the path is a folder
// afterwards.
bool ownfolder_make(const string_t& path, const string_t& root);
bool ownfolder_make(const dirname_t& path);
// True when the folder holds a mark, as a regular file, that names this
// data folder and this very path.
bool ownfolder_is_own(const string_t& dir);
// True when the folder holds nothing but the mark, which goes with it.
bool ownfolder_remove_if_empty(const string_t& dir);

}  // namespace tl
