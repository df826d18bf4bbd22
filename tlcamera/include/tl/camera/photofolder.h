#pragma once
// The photo folder's state, decided in one place: whether the folder may
// take photos and whether it may be made. The save, the rename, the disk
// figures, the command line and the desktop all ask here.
//
// The folder is absent when it is gone after this session saw it, when the
// nearest folder above it (or itself) that was a mount point when photos
// were saved there is no longer one, or when it cannot be looked at (any
// error but "no such file": a dead share, no rights, an I/O error). While
// absent nothing is made there nor on the disk below; a folder never seen
// this session (the start, a folder the user picked) is made when missing.
// The remembered mount point travels with the options, so a start with the
// disk absent knows it too.
//
// A record of a photo goes only when its file is proven gone
// (photofolder_file_seen): missing from its folder, that folder readable
// and on the device the file was on.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tl/core/string.h"

namespace tl {

enum photofolderstate_t : uint8_t {
  PHOTOFOLDERSTATE_There,    // takes photos
  PHOTOFOLDERSTATE_Missing,  // not there and never seen this session: may be made
  PHOTOFOLDERSTATE_Absent,   // gone, its disk absent, or not to be looked at: nothing is made
};

// What the owner remembers of the session's photo folder, kept in the
// camera context under its lock.
struct photofoldermemory_t {
  std::string folder;
  std::string fallback;  // where photos go while it is absent, until the options reach the context
  std::string mount;     // the nearest mount point at or above it when photos were saved; empty: none
  uint64_t device = 0;   // the folder's device when photos were saved there; 0: none yet
  // The devices photos were saved on this session, each with the id of the
  // file system first seen there (never 0), which stays when the disk comes
  // back under another device number.
  std::vector<std::pair<uint64_t, uint64_t>> disk_ids;
  bool seen = false;         // there at some point of this session
  bool mount_known = false;  // the mount point was looked for at a save this session
  bool absent = false;       // found absent last time it was asked (the Error said)
};

// At the start: the photo folder, the mount point the options remember for
// it (empty when none) and the fallback folder.
void photofolder_remember(const string_t& folder, const string_t& mount, const string_t& fallback);
// The user picked the folder: another than the one known is known afresh,
// made when missing; the one known is looked at again, so that one the user
// removed is made when missing (its mount point, and so an absent disk, is
// still minded).
void photofolder_pick(const string_t& folder);
// The folder's state now. Said in the log when it turns: one Error naming
// the photo folder and the fallback folder when it goes, an Info when it is
// back (out_turned -1 and 1, else 0). Another folder than the one known
// starts afresh.
photofolderstate_t photofolder_check(const string_t& folder, int* out_turned = nullptr);
// Makes the folder when it is missing and may be made (the start, the
// user's pick, a browse); true when it is there afterwards.
bool photofolder_prepare(const string_t& folder);
// A photo was saved into the folder: remembers its device and, once a
// session, the nearest mount point at or above it.
void photofolder_saved(const string_t& folder);
// The mount point remembered for the folder (for the options); false when
// the owner knows another folder or none.
bool photofolder_mount(const string_t& folder, string_t& out_mount);

enum photofileseen_t : uint8_t {
  PHOTOFILESEEN_There,   // something is at the path
  PHOTOFILESEEN_Gone,    // proven gone: its record may go
  PHOTOFILESEEN_Unseen,  // cannot be told: the disk, the share or the rights are not there
};
// Whether a photo's file is there, proven gone, or cannot be seen. `device`
// is the device the file was saved on (0: not known, then the device the
// photo folder had at its saves this session, then the remembered mount
// point decide). Where a save this session saw the id of the file system on
// that device (ext4's, from its UUID), the folder must have that id too: the
// same disk plugged in again under another number does, another disk under
// the file's number does not.
// out_folder: the folder that could not be looked at.
photofileseen_t photofolder_file_seen(const string_t& file, uint64_t device, std::string* out_folder = nullptr);

}  // namespace tl
