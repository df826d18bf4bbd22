// When the desktop trims its heap: never for the session it started with or
// while idle, once a burst of photos has settled, and every HEAPTRIM_MAX_MS
// while photos keep coming.
#include <gtest/gtest.h>

#include <vector>

#include "gui/app/heaptrim.h"

TEST(HeapTrim, OnceABurstHasSettled) {
  struct step_t {
    uint64_t photos;
    int64_t now_ms;
    bool due;
  };
  const int64_t quiet = HEAPTRIM_QUIET_MS;
  const std::vector<step_t> steps = {
      {500, 0, false},              // the session it started with
      {500, 5 * quiet, false},      // idle
      {532, 6 * quiet, false},      // a shot's photos come
      {532, 7 * quiet - 1, false},  // not yet settled
      {532, 7 * quiet, true},       // settled
      {532, 9 * quiet, false},      // nothing new since
      {564, 10 * quiet, false},     // the next shot
      {564, 11 * quiet, true},
  };
  heaptrim_t trim;
  heaptrim_init(trim);
  for (const step_t& s : steps) EXPECT_EQ(heaptrim_due(trim, s.photos, s.now_ms), s.due) << s.now_ms;
  heaptrim_run();
}

// Photos that never settle (one every half second, ticks of 30 ms) are
// trimmed after every HEAPTRIM_MAX_MS.
TEST(HeapTrim, EveryLongestWaitWhilePhotosKeepComing) {
  heaptrim_t trim;
  heaptrim_init(trim);
  ASSERT_FALSE(heaptrim_due(trim, 0, 0));
  std::vector<int64_t> trims;
  for (int64_t now = 30; now <= 3 * HEAPTRIM_MAX_MS + 100; now += 30)
    if (heaptrim_due(trim, uint64_t(now / (HEAPTRIM_QUIET_MS / 2)), now)) trims.push_back(now);
  ASSERT_EQ(trims.size(), 3u);
  for (size_t i = 0; i < trims.size(); ++i) EXPECT_LE(trims[i] - (i ? trims[i - 1] : 0), HEAPTRIM_MAX_MS + 30) << i;
}
