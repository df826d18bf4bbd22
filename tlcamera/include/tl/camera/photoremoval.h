// The removal road of a photo's file.
#pragma once

#include <cstdint>

#include "tl/camera/photo.h"
#include "tl/core/file.h"
#include "tl/core/string.h"

namespace tl {

// The one road by which a photo's file is removed. A file is removed only
// while it is still the photo's: a regular file (never a folder or a link)
// of the photo's size (when known) that is the very file its save wrote
// (the tie: device and inode, and the modification time at the file
// system's own precision), or, where the tie does not hold (another disk
// number after a replug, new inodes after a remount or a copy back, no tie
// at all), whose bytes give the photo's digest, else its hash. A file whose
// bytes are not the photo's is left with a Warning naming it, as is one that
// nothing shows to be the photo's, and one that changes while it is looked
// at.
struct photofileproof_t {
  uint64_t size;  // 0: not known
  uint64_t device;
  uint64_t inode;  // with device, 0: no tie
  int64_t modified_ns;
  const string_t* hash;  // null or empty: not known
  uint64_t digest;       // 0: not known
};
enum photoremoval_t {
  PHOTOREMOVAL_Removed,
  PHOTOREMOVAL_Missing,  // nothing at the path
  PHOTOREMOVAL_Left,     // not the photo's, or not shown to be
  PHOTOREMOVAL_Failed,   // the photo's, but the removal failed (a Warning)
};
// What the photo's own fields say of its file: size, tie, digest and hash.
photofileproof_t photo_file_proof(const photo_t& photo);
photoremoval_t remove_photo_file(const filename_t& file, const photofileproof_t& proof);
// The same look as the removal's, without removing: whether the file is
// still the photo's (a Warning names one that is not, or cannot be looked at).
enum photoproof_t {
  PHOTOPROOF_Its,
  PHOTOPROOF_Missing,  // nothing at the path
  PHOTOPROOF_NotIts,   // not the photo's, or not shown to be
  PHOTOPROOF_Unknown,  // it could not be looked at or read
};
photoproof_t prove_photo_file(const filename_t& file, const photofileproof_t& proof);
// Test seam: called once a file is shown to be the photo's (or, in
// photo_temp_remove_abandoned, an abandoned temporary), before it is seen to
// be still the file looked at and removed (null: nothing).
using photofile_provenfn_t = void (*)(const char* path);
extern photofile_provenfn_t photofile_proven;
// The finest step in which the file system holding the open file keeps
// modification times, in nanoseconds: 2 s on FAT, 1 s where it keeps
// seconds, 1 ns where it is not known to keep less.
int64_t photo_file_time_step_ns(int fd);

}  // namespace tl
