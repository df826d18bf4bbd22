// A camera's user metadata, shared by camera key.
#include "tl/camera/camerametadata.h"

#include "fieldread.h"
#include "tl/camera/camerafield.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/core/time.h"

namespace tl {

namespace {

// Keeps a camera's name, group, orientation and trigger index in a record shared by key, with a
// timestamp that settles which version stands. A handle holds the record and a cached copy, which
// is refreshed when the record goes stale. Writers lock the shared value, change it, copy it to
// the cache and unlock. Local edits pass through edit and camerametadatarecord_set, which replaces
// without comparing stamps, while values from messages pass through camerametadatarecord_update,
// where the later stamp wins.
void metadata_atfree(void* data, void*) {
  camerametadata_t* m = static_cast<camerametadata_t*>(data);
  camerametadata_term(*m);
  memory_decref(m);
}

camerametadata_t* metadata_make() {
  void* p = memory_alloc(sizeof(camerametadata_t), alignof(camerametadata_t), TYPEDRECORD_TAG, MEMFLAG_ZeroClear);
  if (!p) return nullptr;
  camerametadata_t* m = static_cast<camerametadata_t*>(p);
  camerametadata_init(*m);
  return m;
}

// Locks the slot and hands out the shared value, made when missing; on
// failure nothing is locked.
bool shared_lock(camerametadatarecord_t& h, camerametadata_t*& out) {
  out = nullptr;
  if (!record_is_valid(h.record)) return false;
  void* data = nullptr;
  if (!record_lock(h.record, data)) return false;
  camerametadata_t* m = static_cast<camerametadata_t*>(data);
  // A value made here is not in the slot yet: callers hand it over through record_unlock with
  // metadata_atfree, so a successful lock has to end in that call.
  if (!m && (m = metadata_make()) == nullptr) {
    record_unlock_unchanged(h.record);
    return false;
  }
  out = m;
  return true;
}

// A timestamp from another computer counts as at most a bounded time ahead of
// our clock, so one far in the future loses its lead as our clock moves on.
int64_t bounded(int64_t timestamp) {
  // If the clock reads 1000 and the allowed lead is 50, a stamp of 5000 counts as 1050 and one of
  // 900 stays 900.
  const int64_t limit = time_usec() + CAMERAMETADATA_MAX_AHEAD_USEC;
  return timestamp > limit ? limit : timestamp;
}

// Leaves out the timestamp, which camerametadatarecord_update weighs separately after bounding it.
bool same_content(const camerametadata_t& a, const camerametadata_t& b) {
  return string_eq(a.name, b.name) && string_eq(a.group, b.group) && a.orientation == b.orientation &&
         a.trigger_index == b.trigger_index;
}

}  // namespace

void camerametadata_init(camerametadata_t& m) {
  m.timestamp = 0;
  string_init(m.name);
  string_init(m.group);
  m.orientation = ORIENTATION_None;
  m.trigger_index = 0;
}

void camerametadata_term(camerametadata_t& m) {
  string_term(m.name);
  string_term(m.group);
}

void camerametadata_set(camerametadata_t& m, const camerametadata_t& other) {
  if (&m == &other) return;
  m.timestamp = other.timestamp;
  string_set(m.name, other.name);
  string_set(m.group, other.group);
  m.orientation = other.orientation;
  m.trigger_index = other.trigger_index;
}

bool camerametadata_eq(const camerametadata_t& a, const camerametadata_t& b) {
  return a.timestamp == b.timestamp && same_content(a, b);
}

void camerametadatarecord_init(camerametadatarecord_t& h) {
  record_init(h.record);
  camerametadata_init(h.cached);
}

void camerametadatarecord_term(camerametadatarecord_t& h) {
  record_term(h.record);
  camerametadata_term(h.cached);
}

bool camerametadatarecord_resolve(camerametadatarecord_t& h, const string_t& key) {
  return record_resolve(h.record, RECORDSLOT_CameraMetadata, key);
}

// Offers a name for a camera that has none set by a user. The result tells only whether the key
// resolved, not whether the default was taken.
bool camerametadatarecord_resolve(camerametadatarecord_t& h, const string_t& key, const string_t& default_name) {
  if (!camerametadatarecord_resolve(h, key)) return false;
  camerametadata_scope offer;
  camerametadata_set(offer, camerametadatarecord_value(h));
  // At stamp 0 the offer loses to a value with a positive stamp, so a name the user has edited
  // stays. The other fields were copied from the current value and do not change.
  offer->timestamp = 0;
  string_set(offer->name, default_name);
  camerametadatarecord_update(h, offer);
  return true;
}

bool camerametadatarecord_is_valid(const camerametadatarecord_t& h) { return record_is_valid(h.record); }

bool camerametadatarecord_is_stale(const camerametadatarecord_t& h) {
  return record_is_valid(h.record) && record_is_stale(h.record);
}

// The reference points into the handle, so a later refresh or write through the same handle
// changes what it shows. An invalid handle or a failed lock gives the last cached value.
const camerametadata_t& camerametadatarecord_value(camerametadatarecord_t& h) {
  if (!camerametadatarecord_is_stale(h)) return h.cached;
  camerametadata_t* m = nullptr;
  if (!shared_lock(h, m)) return h.cached;
  camerametadata_set(h.cached, *m);
  // Nothing was edited, but shared_lock may have just made the value, so it is still passed to the
  // slot.
  record_unlock(h.record, m, metadata_atfree, nullptr, false);
  return h.cached;
}

bool camerametadatarecord_lock(camerametadatarecord_t& h, camerametadata_t*& m) { return shared_lock(h, m); }

void camerametadatarecord_unlock(camerametadatarecord_t& h, camerametadata_t* m, bool changed) {
  if (!TL_ASSERT_MSG(m != nullptr, "metadata != nullptr")) {
    if (record_is_valid(h.record)) record_unlock_unchanged(h.record);
    return;
  }
  // Copied while the lock is held, since another holder may change the shared value once it is
  // released.
  if (changed) camerametadata_set(h.cached, *m);
  record_unlock(h.record, m, metadata_atfree, nullptr, changed);
}

// Replaces the shared value whatever the two stamps say. False means either that nothing differed
// or that the lock failed.
bool camerametadatarecord_set(camerametadatarecord_t& h, const camerametadata_t& value) {
  camerametadata_t* m = nullptr;
  if (!shared_lock(h, m)) return false;
  const bool changed = camerametadata_ne(*m, value);
  if (changed) camerametadata_set(*m, value);
  // Done even when nothing changed, because the cache may be older than the shared value.
  camerametadata_set(h.cached, *m);
  record_unlock(h.record, m, metadata_atfree, nullptr, changed);
  return changed;
}

bool camerametadatarecord_update(camerametadatarecord_t& h, const camerametadata_t& value) {
  camerametadata_t* m = nullptr;
  if (!shared_lock(h, m)) return false;
  const int64_t offered = bounded(value.timestamp);
  const int64_t shared = bounded(m->timestamp);
  // Equal stamps go to the offer if its content differs. The raw shared stamp is tested as well,
  // so with a limit of 1050 a stored 5000 is brought down to 1050 by an identical offer, while an
  // offer at 1040 loses.
  const bool wins = offered >= shared && (offered != m->timestamp || !same_content(*m, value));
  if (wins) {
    camerametadata_set(*m, value);
    // Overwrites the raw stamp just copied from the offer, so a lead beyond the limit is not
    // stored.
    m->timestamp = offered;
  }
  camerametadata_set(h.cached, *m);
  record_unlock(h.record, m, metadata_atfree, nullptr, wins);
  return wins;
}

namespace {

// The user's edit of one field, stamped now.
template <typename F>
bool edit(camerametadatarecord_t& h, F&& change) {
  camerametadata_scope next;
  // Starts from the current value so that the fields not being edited carry over.
  camerametadata_set(next, camerametadatarecord_value(h));
  change(next.get());
  // The fresh stamp normally makes camerametadatarecord_set see a change even if the field keeps
  // its value.
  next->timestamp = time_usec();
  return camerametadatarecord_set(h, next);
}

}  // namespace

bool camerametadatarecord_set_name(camerametadatarecord_t& h, const string_t& name) {
  return edit(h, [&](camerametadata_t& m) { string_set(m.name, name); });
}

bool camerametadatarecord_set_group(camerametadatarecord_t& h, const string_t& group) {
  return edit(h, [&](camerametadata_t& m) { string_set(m.group, group); });
}

bool camerametadatarecord_set_orientation(camerametadatarecord_t& h, orientation_t orientation) {
  return edit(h, [&](camerametadata_t& m) { m.orientation = orientation; });
}

bool camerametadatarecord_set_trigger_index(camerametadatarecord_t& h, uint32_t trigger_index) {
  return edit(h, [&](camerametadata_t& m) { m.trigger_index = trigger_index; });
}

bool camerametadatarecord_add(camerametadatarecord_t& h, msgbuilder_t& b) {
  const camerametadata_t& m = camerametadatarecord_value(h);
  return msgbuilder_add(b, CAMERAFIELD_CameraMetadataTimestamp, static_cast<long long>(m.timestamp)) &&
         msgbuilder_add(b, CAMERAFIELD_CameraName, m.name) && msgbuilder_add(b, CAMERAFIELD_CameraGroup, m.group) &&
         msgbuilder_add(b, CAMERAFIELD_CameraOrientation, orientation_to_str(m.orientation)) &&
         msgbuilder_add(b, CAMERAFIELD_CameraTriggerIndex, m.trigger_index);
}

bool camerametadatarecord_scan(camerametadatarecord_t& h, const msgdata_t* node) {
  if (!node || !record_is_valid(h.record)) return false;
  camerametadata_scope offer;
  string_scope orientation;
  bool result = false;
  // All five fields must be readable. They land in a scratch value first, so an incomplete message
  // leaves the shared one untouched.
  if (fieldread::get_clamped(node, CAMERAFIELD_CameraMetadataTimestamp, offer->timestamp) &&
      msgdata_get(node, nullptr, CAMERAFIELD_CameraName, offer->name) &&
      msgdata_get(node, nullptr, CAMERAFIELD_CameraGroup, offer->group) &&
      msgdata_getref(node, nullptr, CAMERAFIELD_CameraOrientation, orientation) &&
      fieldread::get_clamped(node, CAMERAFIELD_CameraTriggerIndex, offer->trigger_index)) {
    offer->orientation = orientation_from_str(orientation);
    result = camerametadatarecord_update(h, offer);
  }
  return result;
}

}  // namespace tl
