// Records: named process-wide values shared between threads.
//
// The first thread to name a record creates it; every holder keeps a counted
// reference and the record goes with its last holder. A record has eight
// independent slots, each one object under its own mutex with a change stamp,
// so a holder can tell cheaply whether the object changed since it last looked
// (record_is_stale) without taking the lock.
//
// A holder (record_t) belongs to one thread; threads share the record, never a
// holder. Typed records (config.h) wrap one slot and keep a private copy of the
// value in each holder.
#pragma once

#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/memory.h"
#include "tl/core/version.h"

namespace tl {

struct string_t;

// clang-format off
#define TL_RECORDSLOT_LIST(X, P)                                                                                \
  X(P, Config, 0) X(P, Reserved0, 1) X(P, Reserved1, 2) X(P, Reserved2, 3) X(P, Slot0, 4) X(P, Slot1, 5) X(P, Slot2, 6) \
  X(P, Slot3, 7) X(P, Unknown, 8)
// clang-format on
TL_ENUM_DECLARE(recordslot, RECORDSLOT, TL_RECORDSLOT_LIST)

// Who uses which slot.
constexpr recordslot_t RECORDSLOT_CameraMetadata = RECORDSLOT_Slot0;

constexpr unsigned RECORD_NUM_SLOTS = 8;
constexpr uint32_t RECORD_TAG = make_tag("rec");
// Tag of the shared object of every typed record ("trc", typed record);
// "cam" is the camera context's.
constexpr uint32_t TYPEDRECORD_TAG = make_tag("trc");

using recordfree_t = void (*)(void* data, void* userctx);

struct recordimpl_t;

struct record_t {
  recordimpl_t* impl;  // counted reference; null while unresolved
  recordslot_t slot;   // Unknown until resolved
  version_t version;   // the slot's stamp when this holder last read or wrote it
};

void record_init(record_t& r);
void record_term(record_t& r);
// Binds the holder to the record of that name, creating it when missing. A
// freshly resolved holder is always stale.
bool record_resolve(record_t& r, recordslot_t slot, const string_t& name);
bool record_is_valid(const record_t& r);
const string_t& record_key(const record_t& r);
bool record_is_stale(const record_t& r);
// Locks the slot and hands out its object (null until first stored).
bool record_lock(record_t& r, void*& data);
// Stores the object (a different object, force, or a new release function
// bumps the slot's stamp), updates the holder's seen stamp and unlocks. The
// record never releases an object that is replaced: whoever stores a different
// one is responsible for the old one.
void record_unlock(record_t& r, void* data, recordfree_t function, void* userctx, bool force);
// Unlocks without storing anything and leaves the holder's seen stamp as it
// was: the way out of a locked slot when an operation gives up.
void record_unlock_unchanged(record_t& r);

// The registry of names; set up by init, emptied by the last term.
void record_context_init();
void record_context_term();

}  // namespace tl
