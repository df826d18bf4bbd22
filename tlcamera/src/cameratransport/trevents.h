// The events a camera sent and its PTP device has not taken yet: a bounded
// ring per transport.
//
// A camera that floods its interrupt pipe must not grow the queue without end
// or make each removal cost the queue's length: the ring holds at most
// TREVENTS_CAPACITY events, takes and gives one in constant time, folds an
// event equal to one still queued (a state change already announced), and
// when full lets the oldest event go to make room. Its owner reports the
// first drop of a session; the counts say how much was folded and dropped.
//
// The storage is allocated on the first push and kept until term, so a busy
// camera costs no allocation per event.
#pragma once

#include <cstdint>

#include "tl/core/enum.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

constexpr uint32_t TREVENTS_CAPACITY = 256;

// What a push did with its event.
#define TL_TREVENTSPUSH_LIST(X, P) X(P, Queued, 0) X(P, Folded, 1) X(P, DroppedOldest, 2) X(P, Failed, 3)
TL_ENUM_DECLARE(treventspush, TREVENTSPUSH, TL_TREVENTSPUSH_LIST)

struct trevents_t {
  mtpdeviceevent_t* slots;  // TREVENTS_CAPACITY of them; null until the first push
  uint32_t head;            // the oldest event's slot
  uint32_t count;
  uint64_t num_folded;   // since the last clear
  uint64_t num_dropped;  // since the last clear
};

void trevents_init(trevents_t& q);
void trevents_term(trevents_t& q);
// Empties the ring and its counts; the storage stays.
void trevents_clear(trevents_t& q);
treventspush_t trevents_push(trevents_t& q, const mtpdeviceevent_t& event);
// The oldest event; false when none is queued.
bool trevents_pop(trevents_t& q, mtpdeviceevent_t& event);
inline uint32_t trevents_size(const trevents_t& q) { return q.count; }
inline bool trevents_is_empty(const trevents_t& q) { return q.count == 0; }

}  // namespace tl
