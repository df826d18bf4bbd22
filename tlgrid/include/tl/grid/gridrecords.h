// The writer of the photo record files.
//
// A record is saved as it always was (a temporary file beside it, synced,
// renamed over it), but by a thread of its own ("tl records"), so that a
// burst of photos never holds the grid's thread on the disk. The grid hands
// over each record's text, or its removal; they are carried out one after
// another in the order handed, so the last state handed for a file is the
// one on disk. A text handed while an earlier one for the same file still
// waits replaces it (the file would be written twice in a row). Closing
// waits for everything handed before it; from then on, and when no thread
// can be started, each record is written where it is handed. Handing over
// is for the grid's thread only.
//
// A record the data folder does not take (full, read-only) is kept and
// written again once it takes another record, within a second of the folder
// having room and rights again (the writer looks twice a second, without
// writing, while it keeps records), and at the close; the close names the
// photos whose records it still did not take, in one Error.
#pragma once

#include "tl/core/path.h"
#include "tl/core/string.h"

namespace tl {

struct gridrecordsimpl_t;

struct gridrecords_t {
  gridrecordsimpl_t* impl;  // null until the first record
  bool closed;
  // Test seam: runs on the writing thread before each file is written or
  // removed.
  void (*before)(void* user, const char* path);
  void* before_user;
};

void gridrecords_init(gridrecords_t& obj);
// Closes first.
void gridrecords_term(gridrecords_t& obj);
// label: the photo's name, which the close's word on records never written gives.
void gridrecords_write(gridrecords_t& obj, const filename_t& path, const string_t& text, const string_t& label);
void gridrecords_write(gridrecords_t& obj, const filename_t& path, const string_t& text);
// Once everything handed is done, the records kept for want of room are
// dropped (their folder is being emptied).
void gridrecords_forget_unwritten(gridrecords_t& obj);
// Removes the file (never a folder); a missing one is no error.
void gridrecords_remove(gridrecords_t& obj, const filename_t& path);
// Returns once everything handed so far is done.
void gridrecords_flush(gridrecords_t& obj);
// Flushes and ends the thread.
void gridrecords_close(gridrecords_t& obj);

}  // namespace tl
