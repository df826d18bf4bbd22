// Files, paths and safe saving.
//
// Free functions over paths held as string_t, filename_t or dirname_t: whole
// files load into buffers or strings and save from them with flags (safe save
// through a temporary file beside the target, UTF-8 byte-order mark, dropping a
// text's NUL, creating missing folders); delete, rename, copy, append, make and
// list folders, query existence, size, time and free space. Files above FILE_MAPPING_THRESHOLD bytes are read
// through a read-only mapping. Every failure is logged (module General) and
// reported by a false result; nothing throws. Files are opened without
// blocking, and only regular files are read or written.
//
// Folder and file names (dirname_t, filename_t) and the standard folders are
// declared in path.h, included here.
//
// [SECTION] Saving and loading
// [SECTION] File system
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <type_traits>

#include "tl/core/buffer.h"
#include "tl/core/enum.h"
#include "tl/core/path.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace tl {

// clang-format off
#define TL_FILEFLAG_LIST(X, P)                                                                              \
  X(P, None, 0) X(P, Read, 1) X(P, Write, 2) X(P, Append, 4) X(P, SafeSave, 8) X(P, TextTerminator, 16) \
  X(P, UTF8Bom, 32) X(P, CreateDir, 64)
// clang-format on
TL_ENUM_DECLARE(fileflag, FILEFLAG, TL_FILEFLAG_LIST)

// The outcome of a file-system step whose caller must branch on the cause,
// where a bool is not enough: the name is taken (EEXIST), the source is gone
// (ENOENT), the disk is full (ENOSPC, EDQUOT), or anything else. The step
// still logs its failure. Functions whose bool result is fixed stay bool.
//
// Every layer's result codes take this form, one list through the enumeration
// generator with Ok first and Unknown last: the USB transport's trresult_t
// beside the transport device (Ok, Timeout, Disconnected, Busy, Failed) and
// the PTP device's mtpresult_t beside mtpdevice_t (the same causes), which
// carries the camera's response code (mtpresponse_t) beside the result
// rather than in the list.
// clang-format off
#define TL_FSRESULT_LIST(X, P) \
  X(P, Ok, 0) X(P, Exists, 1) X(P, NotFound, 2) X(P, NoSpace, 3) X(P, Failed, 4) X(P, Unknown, 5)
// clang-format on
TL_ENUM_DECLARE(fsresult, FSRESULT, TL_FSRESULT_LIST)
// The result for an errno value of a failed step (0 gives Ok).
fsresult_t fsresult_from_errno(int error);

// Files larger than this (100 MiB) are mapped instead of read.
constexpr uint64_t FILE_MAPPING_THRESHOLD = 104857600;
constexpr uint32_t FILE_TAG = make_tag("fp ");
constexpr uint32_t FILEMAPPING_TAG = make_tag("mfr");

struct pathinfo_t {
  bool exists;
  bool is_dir;
  uint64_t num_bytes;  // 0 for folders and missing paths
  int64_t timestamp;   // seconds since the Unix epoch; 0 when unknown
};

// An open file.
struct fileinfo_t {
  FILE* fp;            // null when closed
  uint64_t num_bytes;  // size found when opening
  int64_t timestamp;   // modification time found when opening
  uint32_t flags;      // fileflag_t bits it was opened with
};

struct textfile_t {
  string_t text;
  int64_t timestamp;
};

// A whole file in memory; buffer borrows from mapping for mapped files.
struct filemapping_t;
struct file_t {
  buffer_t buffer;
  int64_t timestamp;
  filemapping_t* mapping;
};

// ---- [SECTION] Saving and loading ---------------------------------------------------------------

// Write is always added. SafeSave writes a hidden temporary file beside the
// file (a symbolic link is followed to the file it names, so it stays a link)
// with the replaced file's mode and, where allowed, its owner; syncs it,
// renames it over the file and syncs the folder, so the new text survives a
// power cut. An existing file is never written in place: when the temporary
// file cannot be made, written or renamed (a full disk, a folder the process
// may not write), it is removed, the old file stays whole and the save fails
// with an Error naming the file and the cause. Only a file that does not
// exist yet is then written directly (exclusive create), and removed again
// when that write fails.
bool filesys_save(const string_t& path, const buffer_t& data, uint32_t flags);
bool filesys_save(const filename_t& path, const buffer_t& data, uint32_t flags);
// A text: the file holds a byte-order mark and the text without its NUL.
bool filesys_save(const string_t& path, const string_t& text, uint32_t flags);
bool filesys_save(const filename_t& path, const string_t& text, uint32_t flags);
// The safe save's own steps without its fallback, for a file whose caller
// wants the cause (the settings files): a new file is not written directly
// either. False, with an Error, leaves the old file exactly as it was and no
// temporary file beside it; `error` then holds the errno of the step that
// failed. The flags are those of a save (UTF8Bom, TextTerminator,
// CreateDir); never Read or Append.
bool filesys_replace(const string_t& path, const buffer_t& data, uint32_t flags, int* error = nullptr);
bool filesys_replace(const filename_t& path, const buffer_t& data, uint32_t flags, int* error = nullptr);
// The direct write: open with the flags (never Read), mark, data, close.
bool filesys_uncachedsave(const string_t& path, const buffer_t& data, uint32_t flags);
bool filesys_uncachedsave(const filename_t& path, const buffer_t& data, uint32_t flags);
// Whole file; a 0-byte file empties the buffer or text. Only a regular file
// is opened (anything else is refused with a Warning naming it, without
// waiting on it), and a text holding a NUL byte is refused (an Error).
bool filesys_load(const string_t& path, buffer_t& data, int64_t& timestamp);
bool filesys_load(const filename_t& path, buffer_t& data, int64_t& timestamp);
bool filesys_load(const string_t& path, string_t& text, int64_t& timestamp);
bool filesys_load(const filename_t& path, string_t& text, int64_t& timestamp);
// Appends the contents of source to target; an empty source changes nothing.
bool filesys_join(const string_t& target, const string_t& source);
bool filesys_join(const filename_t& target, const filename_t& source);

void fileinfo_init(fileinfo_t& info);
void fileinfo_term(fileinfo_t& info);
bool fileinfo_open(fileinfo_t& info, const string_t& path, uint32_t flags);
bool fileinfo_open(fileinfo_t& info, const filename_t& path, uint32_t flags);
void fileinfo_close(fileinfo_t& info);
inline bool fileinfo_is_open(const fileinfo_t& info) { return info.fp != nullptr; }
FILE* fileinfo_fp(const fileinfo_t& info);
uint64_t fileinfo_num_bytes(const fileinfo_t& info);
int64_t fileinfo_timestamp(const fileinfo_t& info);

void textfile_init(textfile_t& tf);
void textfile_term(textfile_t& tf);
void textfile_clear(textfile_t& tf);
bool textfile_load(textfile_t& tf, const string_t& path);
bool textfile_load(textfile_t& tf, const filename_t& path);
inline const string_t& textfile_str(const textfile_t& tf) { return tf.text; }
inline int64_t textfile_timestamp(const textfile_t& tf) { return tf.timestamp; }

void file_init(file_t& f);
void file_term(file_t& f);
void file_clear(file_t& f);
bool file_load(file_t& f, const string_t& path);
bool file_load(file_t& f, const filename_t& path);
// Keeps the saved bytes by sharing the caller's block.
bool file_save(file_t& f, const string_t& path, const buffer_t& data, uint32_t flags);
bool file_save(file_t& f, const filename_t& path, const buffer_t& data, uint32_t flags);
inline const buffer_t& file_buffer(const file_t& f) { return f.buffer; }
inline int64_t file_timestamp(const file_t& f) { return f.timestamp; }

// ---- [SECTION] File system ----------------------------------------------------------------------

void pathinfo_init(pathinfo_t& info);
void pathinfo_term(pathinfo_t& info);
// True when the path exists; a failed query gives all fields 0.
bool pathinfo_query(pathinfo_t& info, const string_t& path);
bool pathinfo_query(pathinfo_t& info, const filename_t& path);
bool pathinfo_query(pathinfo_t& info, const dirname_t& path);

bool filesys_exists(const string_t& path);
bool filesys_exists(const filename_t& path);
bool filesys_exists(const dirname_t& path);
// Nothing there (or a folder on its way is no folder), or a link to a file
// not made yet: what a save would make where the path leads.
bool filesys_is_missing(const filename_t& path);
// A folder goes with all its contents; a missing path is false without a log line.
bool filesys_delete(const string_t& path);
bool filesys_delete(const filename_t& path);
bool filesys_delete(const dirname_t& path);
// Only a file (or a link, not what it names): a folder is left as it is, with
// an Error. A missing path is false without a log line.
bool filesys_remove_file(const string_t& path);
bool filesys_remove_file(const filename_t& path);
// Moves a settings file that did not read to "<name>.broken" beside it, or
// to the first free of "<name>.broken.1" to "<name>.broken.9" when that name
// is taken: a file kept earlier is never replaced. So the next save does not
// destroy what the user may still want. A link to a file moves that file and
// stays. False (an Error) when it could not be moved, every name being taken
// among the reasons: the caller then leaves the file alone and never saves
// over it.
constexpr int KEEP_BROKEN_NAMES = 9;
bool filesys_keep_broken(const filename_t& path);
// Moves `from` to `to` only while nothing stands at `to`: Exists when the
// name is taken, so a file another writer put there is never replaced (a
// photo under its unique name, a kept file). A file system without the
// kernel's no-replace rename gets a hard link at `to` (as exclusive) and
// `from` removed; one without links either (FAT, exFAT, some network
// mounts) claims `to` by an exclusive create and renames onto the claim
// once it is seen to be still the empty file it made. errno holds the cause of a failure; nothing is logged, as
// a taken name is an answer the caller acts on.
fsresult_t filesys_rename_noreplace(const string_t& from, const string_t& to);
// Where such a claim is named before it is made: the data folder's "claims"
// folder (empty before the data folder is known: no journal). A kill
// between the claim and the rename leaves its entry for the next start.
void filesys_claim_journal(dirname_t& out);
// Settles what killed processes left in the journal, at a start before
// anything cleans temporaries: a source still there is moved onto its claim
// while the claim is still that process's empty file, else the claim is
// removed; a file that is not the claim is left alone. Entries a live
// process holds stay. Returns the entries settled.
uint32_t filesys_settle_claims(const dirname_t& journal);
// Test seam: called once a claim is made, before it is checked to be still
// the empty file made and renamed onto (null: nothing).
using filesys_claimfn_t = void (*)(const char* target);
extern filesys_claimfn_t filesys_claim_made;
// The folder holding `path` synced, so that a rename or a new name in it is
// on the disk: until then a power cut can bring the old entry back. False
// with errno in `error` (when given); nothing is logged.
bool filesys_sync_parent(const char* path, int* error = nullptr);
// A file time (a stat's st_mtim) in nanoseconds since the epoch, saturated
// far outside the range of real file times.
int64_t filesys_time_ns(const struct timespec& t);
// Only files: replaces `to`; a missing source or a folder is false without a log line.
bool filesys_rename(const string_t& from, const string_t& to);
bool filesys_rename(const filename_t& from, const filename_t& to);
// Note the order: destination first. Overwrites `to`.
bool filesys_copy(const string_t& to, const string_t& from);
bool filesys_copy(const filename_t& to, const filename_t& from);
// True only when a folder was created (false when it already existed).
bool filesys_mkdir(const string_t& path);
bool filesys_mkdir(const dirname_t& path);
// Makes the path the process's current folder; failures are ignored.
void filesys_cwd(const string_t& path);
void filesys_cwd(const dirname_t& path);
// Bytes available to the process on the volume of the path; 0 when unknown.
uint64_t filesys_space(const string_t& path);
uint64_t filesys_space(const dirname_t& path);
// Inserts the path of every file under the folder into list in sorted
// position; true when the list grew. Names are taken as the disk holds them
// ('\' and bytes that are not UTF-8 included); hidden files without a stem
// and the temporary files of unfinished safe saves are left out.
bool filesys_find(const string_t& folder, bool recursive, stringarray_t& list);
bool filesys_find(const dirname_t& folder, bool recursive, stringarray_t& list);

// The kind of a folder's entry as the folder's listing gives it, without a
// stat; a file system that does not say gives Unknown.
// clang-format off
#define TL_DIRENTRYKIND_LIST(X, P) X(P, File, 0) X(P, Folder, 1) X(P, Link, 2) X(P, Other, 3) X(P, Unknown, 4)
// clang-format on
TL_ENUM_DECLARE(direntrykind, DIRENTRYKIND, TL_DIRENTRYKIND_LIST)
using filesys_each_t = bool (*)(void* ctx, const char* name, direntrykind_t kind);
// Gives each entry of the one folder (not "." and "..", hidden names and
// temporaries included) in the disk's order to `each` until it returns
// false. False when the folder cannot be opened, with errno set; nothing is
// logged, as the caller knows what it was listing.
bool filesys_list(const char* folder, filesys_each_t each, void* ctx);
// The same with a callable taking (const char* name, direntrykind_t kind) and returning bool.
template <typename F>
bool filesys_list(const char* folder, F&& each) {
  using fn_t = std::remove_reference_t<F>;
  return filesys_list(
      folder,
      [](void* ctx, const char* name, direntrykind_t kind) { return bool((*static_cast<fn_t*>(ctx))(name, kind)); },
      const_cast<void*>(static_cast<const void*>(&each)));
}

// True for a name (no folder) that a safe save gives its temporary file:
// ".tl-" and four groups of four lower-case hexadecimal digits.
bool filesys_is_temp_name(const char* name);
// A new temporary file in the folder under such a name, created exclusively
// with the mode (less the umask), for a file that must appear under its own
// name only whole (a photo): written, synced and renamed by the caller. The
// open descriptor with out_path set, or -1 with errno set. The descriptor
// holds flock(LOCK_EX) until it is closed: a temporary whose LOCK_EX|LOCK_NB
// fails is being written by a live process (the safe save's own too).
int filesys_create_temp(const string_t& folder, unsigned mode, string_t& out_path);

}  // namespace tl
