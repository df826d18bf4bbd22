// heaptrim_t: when the desktop hands the free pages inside its heap back to
// the system.
//
// The GL driver allocates and frees blocks of 64 to 128 KiB on the GUI
// thread hundreds of times a second (Mesa's software renderer), in the heap
// between the session's records, which stay: the holes they leave were 20
// to 50 MB after 8,000 photos, 3 to 5 KiB a photo, and the allocator hands
// back only the heap's top. A lower mmap threshold kept them out of the heap
// but made every such block a fresh mapping (live view of 128 cameras drew
// at a fifth of its rate or less), so the holes' pages go back instead, once a
// burst of photos has settled: HEAPTRIM_QUIET_MS after the photo count last
// changed, or HEAPTRIM_MAX_MS after the last trim while photos keep coming.
// An idle program trims nothing. Main thread only.
#pragma once

#include <cstdint>

constexpr int64_t HEAPTRIM_QUIET_MS = 1000;
constexpr int64_t HEAPTRIM_MAX_MS = 10000;

struct heaptrim_t {
  uint64_t photos;     // the count last seen
  int64_t changed_ms;  // when it last changed
  int64_t trimmed_ms;  // the last trim, or the first look
  bool pending;        // photos came since the last trim
};

void heaptrim_init(heaptrim_t& obj);
// Whether the heap is to be trimmed now, with `photos` in the session at
// `now_ms` (a monotonic clock); a true answer counts as the trim.
bool heaptrim_due(heaptrim_t& obj, uint64_t photos, int64_t now_ms);
// Hands the heap's free pages back (glibc's malloc_trim; nothing elsewhere).
void heaptrim_run();
