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
// The file is {"sequenceNum": N}, saved safely (settingsfile.h); one that is
// missing or does not read counts as no ceiling.
#pragma once

#include <cstdint>

#include "tl/core/path.h"

// "<name>_sequence.json" in the folder of the options file.
void sequencefile_path(tl::filename_t& out, const tl::filename_t& options_file);
// The ceiling stored there; 0 when none reads.
uint32_t sequencefile_read(const tl::filename_t& file);
bool sequencefile_write(const tl::filename_t& file, uint32_t number);
// Makes the camera context store its ceilings in `file`, which must outlive
// the camera context's use of it; null stops that.
void sequencefile_attach(const tl::filename_t* file);
