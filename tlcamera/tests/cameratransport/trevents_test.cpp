// The bounded ring of received camera events: order, folding of repeats,
// and the oldest events letting go when a camera floods it; and a flooding
// transport, which says so once and hands its events out a few at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cameratransport/transport.h"
#include "cameratransport/trevents.h"
#include "tltest.h"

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

// What a camera sends faster than its PTP device takes: past the bound the
// oldest go, said once a session; the camera then counts as flooding, so
// its device is not polled at once and is given a few events per update.
TEST(CameraEvents, AFloodingTransportSaysSoOnceAndHandsOutAFew) {
  transport_t t;
  transport_init(t);
  t.is_open = true;
  t.pnpid.type = TRANSPORTTYPE_Test;
  string_set(t.pnpid.id, "sim-1");
  tltest::log_capture log;
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < 200; ++i) array_append(t.incoming, ev(0x4002, round * 1000 + i));
    transport_update(t);
  }
  EXPECT_EQ(trevents_size(t.events), TREVENTS_CAPACITY);
  size_t lines = 0;
  for (const std::string& line : log.lines())
    lines += line.find("camera event queue full (256 events): the oldest are dropped: sim-1") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(transport_hasevent(&t));
  mtpdeviceevent_t e{};
  uint32_t given = 0;
  while (given < 100 && transport_getevent(e, &t)) ++given;
  EXPECT_EQ(given, TRANSPORT_FLOOD_EVENTS);
  // The next update gives a few more.
  transport_update(t);
  EXPECT_TRUE(transport_getevent(e, &t));
  t.is_open = false;
  transport_term(t);
}
