// The bounded ring of received camera events.
#include "cameratransport/trevents.h"

#include "tl/core/debug.h"
#include "tl/core/memory.h"

namespace tl {

TL_ENUM_DEFINE(treventspush, TREVENTSPUSH, TL_TREVENTSPUSH_LIST, Plain)

namespace {

constexpr uint32_t TREVENTS_TAG = make_tag("cam");

mtpdeviceevent_t& slot(trevents_t& q, uint32_t i) { return q.slots[(q.head + i) % TREVENTS_CAPACITY]; }

// An event equal to a queued one adds nothing. The search stops at a queued
// event of another code about the same object or property: folding across
// it would change the order the two arrive in (an object added, removed and
// added again).
bool fold(trevents_t& q, const mtpdeviceevent_t& e) {
  for (uint32_t i = q.count; i-- > 0;) {
    const mtpdeviceevent_t& queued = slot(q, i);
    if (queued.param != e.param) continue;
    return queued.code == e.code;
  }
  return false;
}

}  // namespace

void trevents_init(trevents_t& q) {
  q.slots = nullptr;
  q.head = 0;
  q.count = 0;
  q.num_folded = 0;
  q.num_dropped = 0;
}

void trevents_term(trevents_t& q) {
  if (q.slots) memory_decref(q.slots);
  trevents_init(q);
}

void trevents_clear(trevents_t& q) {
  q.head = 0;
  q.count = 0;
  q.num_folded = 0;
  q.num_dropped = 0;
}

treventspush_t trevents_push(trevents_t& q, const mtpdeviceevent_t& event) {
  if (!q.slots) {
    q.slots = static_cast<mtpdeviceevent_t*>(memory_alloc(sizeof(mtpdeviceevent_t) * TREVENTS_CAPACITY,
                                                          alignof(mtpdeviceevent_t), TREVENTS_TAG, MEMFLAG_None));
    if (!q.slots) return TREVENTSPUSH_Failed;
  }
  if (fold(q, event)) {
    q.num_folded += 1;
    return TREVENTSPUSH_Folded;
  }
  treventspush_t result = TREVENTSPUSH_Queued;
  if (q.count == TREVENTS_CAPACITY) {
    q.head = (q.head + 1) % TREVENTS_CAPACITY;
    q.count -= 1;
    q.num_dropped += 1;
    result = TREVENTSPUSH_DroppedOldest;
  }
  slot(q, q.count) = event;
  q.count += 1;
  return result;
}

bool trevents_pop(trevents_t& q, mtpdeviceevent_t& event) {
  if (q.count == 0) return false;
  event = q.slots[q.head];
  q.head = (q.head + 1) % TREVENTS_CAPACITY;
  q.count -= 1;
  return true;
}

}  // namespace tl
