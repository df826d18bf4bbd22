/*
 * Turns a polled photo count and clock into trim decisions, kept apart from the trim itself.
 */
#include "gui/app/heaptrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void heaptrim_init(heaptrim_t& obj) {
  obj.photos = 0;
  obj.changed_ms = 0;
  // Negative marks that nothing was seen yet, so the first heaptrim_due only takes a baseline.
  obj.trimmed_ms = -1;
  obj.pending = false;
}

bool heaptrim_due(heaptrim_t& obj, uint64_t photos, int64_t now_ms) {
  if (obj.trimmed_ms < 0) {
    // The session as the program found it is no burst.
    obj.photos = photos;
    obj.trimmed_ms = now_ms;
    return false;
  }
  if (photos != obj.photos) {
    obj.photos = photos;
    obj.changed_ms = now_ms;
    obj.pending = true;
  }
  if (!obj.pending) return false;
  // Waits only while both limits are unmet: changes every 500 ms never reach the quiet 1000, so
  // 10000 since the last trim decides.
  if (now_ms - obj.changed_ms < HEAPTRIM_QUIET_MS && now_ms - obj.trimmed_ms < HEAPTRIM_MAX_MS) return false;
  obj.pending = false;
  obj.trimmed_ms = now_ms;
  return true;
}

void heaptrim_run() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
