// The photo sequence number's ceiling, kept beside the options file.
//
// The options file holds the next sequence number only from its last save,
// at exit or when the user applies options; a killed run would hand the same
// numbers out again. The camera context stores a ceiling here (one block of
// numbers ahead, before any number at or above the last ceiling reaches a
// photo), and the next start begins at the ceiling when it is higher than the
// options' number. A clean exit writes the number the options saved, so the
// numbers then go on without a gap; after a kill up to a block is skipped.
//
// The file is {"sequenceNum": N} with N from 1 to CAMERACONTEXT_SEQUENCE_MAX,
// saved safely (settingsfile.h). One that is missing counts as no ceiling;
// one that does not read is kept as "<name>.broken" like every settings file
// (and, when it cannot be moved aside, never written over).
//
// A ceiling that cannot be stored (the data folder read-only or full) means
// the numbers of this run may be handed out again after a restart; the
// person is told so, once for each run of failures, through
// sequencefile_notice, which the main thread asks at every tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "tl/core/path.h"
#include "tl/core/string.h"

struct sequencefile_t {
  tl::filename_t file;
  bool unread;  // did not read and could not be moved aside: never written
  // The errno of the last store that failed (SEQUENCEFILE_Unread when the
  // file was not written for that reason), 0 after one that worked. Written
  // by whichever thread names photos.
  std::atomic<int> store_error;
  int told_error;  // the failure the person was last told of
  bool top_told;   // the person was told that the numbers reached the top
};

constexpr int SEQUENCEFILE_Unread = -1;

void sequencefile_init(sequencefile_t& obj);
void sequencefile_term(sequencefile_t& obj);
// "<name>_sequence.json" in the folder of the options file.
void sequencefile_set_path(sequencefile_t& obj, const tl::filename_t& options_file);
// The ceiling stored there; 0 when none reads.
uint32_t sequencefile_read(sequencefile_t& obj);
bool sequencefile_write(sequencefile_t& obj, uint32_t number);
// Makes the camera context store its ceilings in `obj`, which must outlive
// the camera context's use of it; null stops that.
void sequencefile_attach(sequencefile_t* obj);
// What the person must hear about the numbering, one thing a call: a
// ceiling that cannot be stored (once, until a store works again), or the
// next number `next` at the top (once, until it is below again). False when
// there is nothing new to tell.
bool sequencefile_notice(sequencefile_t& obj, uint32_t next, tl::string_t& text);
