// The bounded ring of received camera events: order, folding of repeats,
// and the oldest events letting go when a camera floods it.
#include <gtest/gtest.h>

#include <vector>

#include "cameratransport/trevents.h"

using namespace tl;

namespace {

struct ring_scope {
  trevents_t q;
  ring_scope() { trevents_init(q); }
  ~ring_scope() { trevents_term(q); }
};

mtpdeviceevent_t ev(uint16_t code, uint32_t param) { return mtpdeviceevent_t{mtpevent_t(code), param}; }

std::vector<uint32_t> drain(trevents_t& q) {
  std::vector<uint32_t> out;
  mtpdeviceevent_t e{};
  while (trevents_pop(q, e)) out.push_back(uint32_t(e.code) << 16 | (e.param & 0xFFFF));
  return out;
}

}  // namespace

TEST(CameraEvents, KeepTheirOrderAndFoldWhatIsStillQueued) {
  struct row {
    const char* name;
    std::vector<mtpdeviceevent_t> pushed;
    std::vector<treventspush_t> results;
    std::vector<uint32_t> taken;
  };
  const row rows[] = {
      {"distinct events in order",
       {ev(0x4002, 1), ev(0x400D, 0), ev(0x4006, 0x5007)},
       {TREVENTSPUSH_Queued, TREVENTSPUSH_Queued, TREVENTSPUSH_Queued},
       {0x40020001, 0x400D0000, 0x40065007}},
      {"a repeat folds into the queued one",
       {ev(0x4006, 0x5007), ev(0x4002, 9), ev(0x4006, 0x5007)},
       {TREVENTSPUSH_Queued, TREVENTSPUSH_Queued, TREVENTSPUSH_Folded},
       {0x40065007, 0x40020009}},
      // Added, removed, added again: folding the second add would leave the
      // object removed.
      {"no fold across another event of the same object",
       {ev(0x4002, 7), ev(0x4003, 7), ev(0x4002, 7)},
       {TREVENTSPUSH_Queued, TREVENTSPUSH_Queued, TREVENTSPUSH_Queued},
       {0x40020007, 0x40030007, 0x40020007}},
  };
  for (const row& r : rows) {
    ring_scope s;
    std::vector<treventspush_t> results;
    for (const mtpdeviceevent_t& e : r.pushed) results.push_back(trevents_push(s.q, e));
    EXPECT_EQ(results, r.results) << r.name;
    EXPECT_EQ(drain(s.q), r.taken) << r.name;
  }
}

// A camera past the bound loses its oldest events, one per new event; what
// stays is the newest TREVENTS_CAPACITY, in order.
TEST(CameraEvents, AFloodKeepsTheNewestWithinTheBound) {
  ring_scope s;
  const uint32_t n = 3 * TREVENTS_CAPACITY + 5;
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < n; ++i) dropped += trevents_push(s.q, ev(0x4002, 1000 + i)) == TREVENTSPUSH_DroppedOldest;
  EXPECT_EQ(trevents_size(s.q), TREVENTS_CAPACITY);
  EXPECT_EQ(dropped, n - TREVENTS_CAPACITY);
  EXPECT_EQ(s.q.num_dropped, uint64_t(n - TREVENTS_CAPACITY));
  mtpdeviceevent_t e{};
  for (uint32_t i = n - TREVENTS_CAPACITY; i < n; ++i) {
    ASSERT_TRUE(trevents_pop(s.q, e));
    EXPECT_EQ(e.param, 1000 + i);
  }
  EXPECT_FALSE(trevents_pop(s.q, e));
  // A clear empties it and its counts; it fills again from the start.
  trevents_push(s.q, ev(0x4002, 1));
  trevents_clear(s.q);
  EXPECT_TRUE(trevents_is_empty(s.q));
  EXPECT_EQ(s.q.num_dropped, 0u);
  EXPECT_EQ(trevents_push(s.q, ev(0x4002, 2)), TREVENTSPUSH_Queued);
  EXPECT_EQ(drain(s.q), (std::vector<uint32_t>{0x40020002}));
}
