// A camera's user metadata: name, group, orientation and trigger index.
//
// The metadata is kept once per process for each camera key, in the shared
// record named by the key (slot CameraMetadata), so the camera thread, the
// download workers and the grid all see the same values. Edits from every
// computer carry the wall-clock time of the edit and the newest one wins.
// Timestamps come from other computers' clocks: one further ahead of ours than
// CAMERAMETADATA_MAX_AHEAD_USEC counts as that far ahead, so a peer's clock
// (or a bad message) cannot win every later merge.
//
// A camerametadatarecord_t belongs to one thread: it holds the record and a
// cached copy refreshed when the shared value moved.
#pragma once

#include <cstdint>

#include "tl/core/msgbuilder.h"
#include "tl/core/record.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/image/enums.h"

namespace tl {

constexpr int64_t CAMERAMETADATA_MAX_AHEAD_USEC = 60 * int64_t(1000000);

struct camerametadata_t {
  int64_t timestamp;  // wall-clock microseconds of the last edit; 0 = never edited
  string_t name;
  string_t group;
  orientation_t orientation;
  uint32_t trigger_index;
};

void camerametadata_init(camerametadata_t& m);
void camerametadata_term(camerametadata_t& m);
using camerametadata_scope = scoped<camerametadata_t, camerametadata_init, camerametadata_term>;
void camerametadata_set(camerametadata_t& m, const camerametadata_t& other);
bool camerametadata_eq(const camerametadata_t& a, const camerametadata_t& b);
inline bool camerametadata_ne(const camerametadata_t& a, const camerametadata_t& b) { return !camerametadata_eq(a, b); }
inline int64_t camerametadata_timestamp(const camerametadata_t& m) { return m.timestamp; }
inline const string_t& camerametadata_name(const camerametadata_t& m) { return m.name; }
inline const string_t& camerametadata_group(const camerametadata_t& m) { return m.group; }
inline orientation_t camerametadata_orientation(const camerametadata_t& m) { return m.orientation; }
inline uint32_t camerametadata_trigger_index(const camerametadata_t& m) { return m.trigger_index; }

struct camerametadatarecord_t {
  record_t record;
  camerametadata_t cached;
};

void camerametadatarecord_init(camerametadatarecord_t& h);
void camerametadatarecord_term(camerametadatarecord_t& h);
bool camerametadatarecord_resolve(camerametadatarecord_t& h, const string_t& key);
// Binds, then offers the current metadata with timestamp 0 and the default
// name: taken only while the shared record was never edited.
bool camerametadatarecord_resolve(camerametadatarecord_t& h, const string_t& key, const string_t& default_name);
bool camerametadatarecord_is_valid(const camerametadatarecord_t& h);
bool camerametadatarecord_is_stale(const camerametadatarecord_t& h);
// The cached copy, refreshed first when the shared value moved.
const camerametadata_t& camerametadatarecord_value(camerametadatarecord_t& h);
// Direct access to the shared value (made empty when missing); unlock with
// changed = true publishes the change.
bool camerametadatarecord_lock(camerametadatarecord_t& h, camerametadata_t*& m);
void camerametadatarecord_unlock(camerametadatarecord_t& h, camerametadata_t* m, bool changed);
// Stores the value when it differs from the shared one; true when it did.
bool camerametadatarecord_set(camerametadatarecord_t& h, const camerametadata_t& m);
// The merge: the offer wins with a timestamp at least the shared one's and a
// different timestamp or content.
bool camerametadatarecord_update(camerametadatarecord_t& h, const camerametadata_t& m);
// User edits, stamped with the wall clock now.
bool camerametadatarecord_set_name(camerametadatarecord_t& h, const string_t& name);
bool camerametadatarecord_set_group(camerametadatarecord_t& h, const string_t& group);
bool camerametadatarecord_set_orientation(camerametadatarecord_t& h, orientation_t orientation);
bool camerametadatarecord_set_trigger_index(camerametadatarecord_t& h, uint32_t trigger_index);
// CameraMetadataTimestamp, CameraName, CameraGroup, CameraOrientation, CameraTriggerIndex.
bool camerametadatarecord_add(camerametadatarecord_t& h, msgbuilder_t& b);
// Needs all five fields; the result is the merge's.
bool camerametadatarecord_scan(camerametadatarecord_t& h, const msgdata_t* node);

}  // namespace tl
