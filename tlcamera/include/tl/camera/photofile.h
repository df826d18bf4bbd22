// Photo files: unique names, saving with a fallback folder, renaming, photo
// hashes, the power description and the download rate.
//
// A photo's name is its computed name, a relative path that may hold
// sub-folders; it is placed under the folder through the path-safety helper
// (tl/core/pathsafe.h), so no name can leave that folder and no component
// is longer than the file system allows. A unique photo file takes its name
// by a rename that never replaces: a name that is taken (found on disk or
// lost to another writer at the moment of the rename) moves on to "stem_1", "stem_2",
// ... so two photos never share a file. The search starts with the name
// itself, then goes on from the suffix after the last one given for that
// folder, stem and extension, so a long series under one name stays cheap.
#pragma once

#include <cstdint>

#include "tl/camera/camera.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/photo.h"
#include "tl/core/buffer.h"
#include "tl/core/file.h"
#include "tl/core/string.h"
#include "tl/core/time.h"

namespace tl {

struct camerapowerinfo_t {
  camerapowersource_t source;
  int32_t level;  // battery percent
};

// Chooses the file for a photo: `name` under `dir`, its extension replaced by
// `ext` when that is not empty, made unique when asked. out_name is the name
// relative to dir. False (outputs cleared) when the name is refused.
bool find_photo_filename(const string_t& dir, const string_t& name, const string_t& ext, bool unique,
                         string_t& out_name, filename_t& out_file);
// The file a unique save of the name under dir tries at try n: the name
// itself at 0, then "stem_n". False (output cleared) when the name is refused.
bool photo_filename_try(const string_t& dir, const string_t& name, const string_t& ext, uint32_t n,
                        filename_t& out_file);
// The same, with out_name the name relative to dir (as a save gives it).
bool photo_filename_try(const string_t& dir, const string_t& name, const string_t& ext, uint32_t n, string_t& out_name,
                        filename_t& out_file);
// Writes the photo under dir, else under fallback_dir, making missing folders;
// the photo is synced to the disk before it counts as saved. A unique photo
// is written whole into a temporary file beside its name (named as the safe
// save names its own, and locked by its writer until its rename), handed
// with `record` (when given) to the camera context's recorder
// (cameracontext.h) once made and again once whole and synced, then renamed
// under its unique name and the folder synced: no file under a photo's name
// is ever cut short. Bytes that are not complete (is_complete_photo) are
// saved and reported with a Warning and is_complete = false.
// A unique save gives the tie of the file it named in out_tie (when given;
// its temp is null).
bool save_photo(const string_t& dir, const string_t& fallback_dir, const string_t& name, const string_t& ext,
                bool unique, string_t& out_name, filename_t& out_file, const buffer_t& bytes, bool& is_complete,
                const photo_t* record = nullptr, photofiletie_t* out_tie = nullptr);
bool save_photo(const string_t& dir, const string_t& fallback_dir, const string_t& name, const string_t& ext,
                bool unique, string_t& out_name, filename_t& out_file, const buffer_t& bytes);
// A unique photo held whole in memory written under dir alone (no fallback
// folder, no record), as save_photo writes one: the road of a photo that
// comes from another computer. why (when given) names the step that failed
// ("not made: ...", "not written: ...", "not named"), the log the rest.
bool save_photo_file(const string_t& dir, const string_t& name, const string_t& ext, const buffer_t& bytes,
                     string_t& out_name, filename_t& out_file, string_t* why = nullptr);
// Writes all n bytes at fd's position, again after a signal and after a
// short write; a write of nothing is a failure (errno ENOSPC), never a loop.
bool photo_write_all(int fd, const uint8_t* p, uint64_t n);
// The is_complete of save_photo: never for no bytes at all; for a JPEG (or
// bytes that begin like one) when its marker walk reaches an end-of-image
// marker after the first scan, padding after it allowed; always for other
// formats, which are not judged.
bool is_complete_photo(const buffer_t& bytes);
// A unique photo written in steps (a streamed download): open makes the
// folders and the temporary file beside the name under dir (its open
// descriptor in out_fd, for the caller to write, sync and close; its path
// is a hidden name, which a filename_t does not hold) and hands `record`
// (when given) to the recorder with the temporary's tie; commit then
// records again, renames and syncs as save_photo does, fd (when not -1) an
// open descriptor of the whole temporary, which keeps its writer's lock and
// gives its tie. A failed commit keeps the temporary, for the caller to move
// (photo_temp_move) or remove; so must the caller of one it gives up.
bool photo_temp_open(const string_t& dir, const string_t& name, const string_t& ext, string_t& out_temp, int& out_fd,
                     const photo_t* record = nullptr);
// out_tie (when given) is the named file's tie, known from fd (none without it).
bool photo_temp_commit(const string_t& dir, const string_t& name, const string_t& ext, const string_t& temp,
                       const photo_t* record, string_t& out_name, filename_t& out_file, int fd = -1,
                       photofiletie_t* out_tie = nullptr);
// A whole temporary that could not take its name copied into a unique photo
// under dir (another folder: the fallback folder), as a streamed download
// would have written it there; the temporary goes once the copy has its
// name, and stays when it does not.
bool photo_temp_move(const string_t& dir, const string_t& name, const string_t& ext, const string_t& temp,
                     const photo_t* record, string_t& out_name, filename_t& out_file,
                     photofiletie_t* out_tie = nullptr);
// How long a temporary nobody holds is left untouched before a start that
// cannot tell whose it is takes it for abandoned.
constexpr int64_t PHOTO_TEMP_ABANDONED_SECONDS = 600;
// Removes the temporary file at path when no process holds it (its
// writer's lock is free), when it is the file given (device and inode, 0
// for any) and when it was last written before untouched_before_ns (0 for
// any time); an Info line names it. False when it stays.
bool photo_temp_remove_abandoned(const string_t& path, uint64_t device, uint64_t inode, int64_t untouched_before_ns);

// The digest of a photo's bytes, which stays with them across a replug, a
// remount or a copy: the 64-bit FarmHash fingerprints of its 64 KiB blocks
// in order, chained through the 128-bit fingerprint, then its length. It is
// made as the bytes are written, so a streamed download (a video of many
// GiB) has one without being read back, and a removal reads the file in
// blocks to compare. Never 0 (0 is "not known"). The photo hash that peers
// compare stays as it is.
constexpr uint64_t PHOTODIGEST_BLOCK_BYTES = 65536;
struct photodigest_t {
  uint64_t state;
  uint64_t length;
  uint8_t* block;  // the bytes of the block not yet whole
  uint32_t filled;
  bool failed;  // no room for the block: the digest is not known
};
void photodigest_init(photodigest_t& d);
void photodigest_term(photodigest_t& d);
// Starts again with no bytes.
void photodigest_reset(photodigest_t& d);
void photodigest_update(photodigest_t& d, const void* bytes, uint64_t n);
// The digest of every byte given since the start; 0 when it is not known.
uint64_t photodigest_value(const photodigest_t& d);
uint64_t compute_photo_digest(const buffer_t& bytes);
// The digest of what the open file holds from its start, read in blocks;
// false when it cannot be read whole.
bool compute_photo_digest(int fd, uint64_t& out);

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
// The finest step in which the file system holding the open file keeps
// modification times, in nanoseconds: 2 s on FAT, 1 s where it keeps
// seconds, 1 ns where it is not known to keep less.
int64_t photo_file_time_step_ns(int fd);

// Moves a saved photo to its new name under dir; no folder is made.
bool rename_photo(const string_t& dir, const string_t& name, const string_t& ext, bool unique,
                  const filename_t& old_file, string_t& out_name, filename_t& out_file);

// "%08X" of the 32-bit fingerprint of the bytes.
bool compute_photo_hash(string_t& out, const string_t& label, const buffer_t& bytes);
// The same of a file's whole content, through the shared file cache.
bool compute_photo_hash(string_t& out, const filename_t& file);

// "A/C", "80 %" or "?"; other sources leave out unchanged.
void compute_powerinfo_description(string_t& out, const camerapowerinfo_t& info);
// MiB per second over the timer's elapsed time, stored as the camera's
// download rate; 0 when no time has elapsed.
float compute_download_rate(camera_t& camera, timer_t& timer, uint64_t bytes);

}  // namespace tl
