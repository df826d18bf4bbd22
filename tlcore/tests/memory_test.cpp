/*
 * Exercises the reference-counted allocator through its public calls, from guard words and
 * alignment to the leak report, the dump, resizing and a full runtime restart. A block starts with
 * one reference and is freed, after its at-free function has run, when memory_decref drops the
 * last one. Counters and block list are shared by the whole process, so the tests take a snapshot
 * first and compare differences. Each test releases its own blocks, since a leftover would appear
 * in later leak reports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tl/core/context.h"
#include "tl/core/memory.h"
#include "tl/core/runtime.h"
#include "tltest.h"

using namespace tl;

namespace {
// The reports print this tag as "tst", which is how the tests find their own blocks among the
// others.
constexpr uint32_t TAG = make_tag("tst");

// Counts how often a block's at-free function runs. The function is static because the allocator
// takes a plain function pointer, and the probe itself comes in through ctx.
struct atfree_probe {
  int calls = 0;
  static void fn(void*, void* ctx) { static_cast<atfree_probe*>(ctx)->calls++; }
};
}  // namespace

TEST(Memory, SmallBlockIsAlignedAndGuarded) {
  // An alignment of 0 asks for the default, which still has to give at least 8.
  uint8_t* p = static_cast<uint8_t*>(memory_alloc(1, 0, TAG, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(memory_size(p), 1u);
  EXPECT_EQ(memory_refcount(p), 1u);
  uint32_t rear;
  // The rear guard starts at the next multiple of 4 behind the data, so a block of 1 byte has it
  // at offset 4. The front guard is the word directly before the block.
  std::memcpy(&rear, p + 4, 4);
  EXPECT_EQ(rear, MAGIC_MARKER);
  uint32_t front;
  std::memcpy(&front, p - 4, 4);
  EXPECT_EQ(front, MAGIC_MARKER);
  memory_decref(p);
}

TEST(Memory, AlignmentUpTo64AndAboveRefused) {
  void* p = memory_alloc(10, 64, TAG, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  memory_decref(p);

  tltest::expect_asserts guard;
  // 64 is the largest alignment accepted. Beyond it the call raises one assertion and returns
  // null, so there is nothing to release.
  EXPECT_EQ(memory_alloc(10, 128, TAG, 0), nullptr);
  EXPECT_EQ(guard.count(), 1u);
}

TEST(Memory, ZeroClear) {
  uint8_t* p = static_cast<uint8_t*>(memory_alloc(100, 8, TAG, MEMFLAG_ZeroClear));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  memory_decref(p);
}

TEST(Memory, ReferenceCountingRunsAtFreeOnce) {
  atfree_probe probe;
  void* p = memory_alloc(8, 8, TAG, 0);
  memory_atfree(p, atfree_probe::fn, &probe);
  memory_incref(p);
  EXPECT_EQ(memory_refcount(p), 2u);
  memory_decref(p);
  EXPECT_EQ(memory_refcount(p), 1u);
  // Going from 2 to 1 must leave the function alone; it runs when the last reference goes.
  EXPECT_EQ(probe.calls, 0);
  memory_decref(p);
  EXPECT_EQ(probe.calls, 1);
}

TEST(Memory, SecondAtFreeAssertsClearingIsAllowed) {
  atfree_probe a, b;
  void* p = memory_alloc(8, 8, TAG, 0);
  memory_atfree(p, atfree_probe::fn, &a);
  {
    tltest::expect_asserts guard;
    // The slot is taken, so this asserts and b is not registered. Passing null afterwards is the
    // permitted way to empty the slot.
    memory_atfree(p, atfree_probe::fn, &b);
    EXPECT_EQ(guard.count(), 1u);
  }
  memory_atfree(p, nullptr, nullptr);
  memory_decref(p);
  // Neither runs: a was cleared before the free, and b was refused.
  EXPECT_EQ(a.calls + b.calls, 0);
}

TEST(Memory, TryIncrefOnlyOnLiveCount) {
  void* p = memory_alloc(8, 8, TAG, 0);
  EXPECT_TRUE(memory_try_incref(p));
  EXPECT_EQ(memory_refcount(p), 2u);
  memory_decref(p);
  memory_decref(p);
  // The block is gone after the second decref and may not be touched, so the failing case is tried
  // with null.
  EXPECT_FALSE(memory_try_incref(nullptr));
}

TEST(Memory, TramplingPastTheEndIsReportedAndFreed) {
  // Four bytes need no padding, so the rear guard follows at once and p[4] already belongs to it.
  uint8_t* p = static_cast<uint8_t*>(memory_alloc(4, 0, TAG, 0));
  memstats_t before = memory_stats();
  tltest::log_capture log;
  p[4] = 0x55;  // the first byte of the rear guard
  memory_decref(p);
  EXPECT_TRUE(log.contains("memory trampling detected post: tag=tst"));
  // The damage is reported, but the block is still released and leaves the count.
  EXPECT_EQ(memory_stats().num_blocks, before.num_blocks - 1);
}

TEST(Memory, LeakReportSkipsDoNotTrackAndCountsFreedBlocksInUsage) {
  void* untracked = memory_alloc(16, 8, TAG, MEMFLAG_DoNotTrack);
  // Taken after the untracked block was made; the next allocation must raise it by exactly one.
  uint32_t leaks = memory_num_leaks();
  void* tracked = memory_alloc(16, 8, TAG, 0);
  EXPECT_EQ(memory_num_leaks(), leaks + 1);
  memory_decref(tracked);
  EXPECT_EQ(memory_num_leaks(), leaks);

  tltest::log_capture log;
  memory_leakcheck();
  EXPECT_TRUE(log.contains("memory usage: "));
  // The untracked block is still alive at this point, so its absence from the report is due to the
  // flag.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("memory leak: tag=tst"), std::string::npos) << line;
  memory_decref(untracked);
}

TEST(Memory, StatsTrackLiveBytesAndPeaks) {
  memstats_t a = memory_stats();
  void* p = memory_alloc(1000, 8, TAG, 0);
  memstats_t b = memory_stats();
  // The requested 1000 bytes are counted, without header, padding or guards.
  EXPECT_EQ(b.num_bytes, a.num_bytes + 1000);
  EXPECT_EQ(b.num_allocs, a.num_allocs + 1);
  EXPECT_GE(b.peak_bytes, b.num_bytes);
  memory_decref(p);
  EXPECT_EQ(memory_stats().num_bytes, a.num_bytes);
}

TEST(Memory, LeakReportListsNewestFirstThenTheCount) {
  // The odd sizes identify the two blocks in the report, where both carry the same tag.
  void* older = memory_alloc(11, 8, TAG, 0);
  void* newer = memory_alloc(22, 8, TAG, 0);
  uint32_t leaks = memory_num_leaks();
  tltest::log_capture log;
  memory_leakcheck();
  std::vector<std::string> lines = log.lines();
  long older_at = -1, newer_at = -1, count_at = -1, usage_at = -1;
  char count_text[64];
  // The bracket that closes the line header is part of the search text, so a count of 2 is not
  // found inside 12.
  std::snprintf(count_text, sizeof count_text, "] %u unfreed memory allocations", leaks);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.find("memory leak: tag=tst") != std::string::npos && l.find(" size=11, ptr=") != std::string::npos)
      older_at = long(i);
    if (l.find("memory leak: tag=tst") != std::string::npos && l.find(" size=22, ptr=") != std::string::npos)
      newer_at = long(i);
    if (l.find(count_text) != std::string::npos) count_at = long(i);
    if (l.find("memory usage: ") != std::string::npos) usage_at = long(i);
  }
  // -1 means not found. With this check and the three after it, the order must be newer block,
  // older block, count, usage.
  EXPECT_GE(newer_at, 0);
  EXPECT_GT(older_at, newer_at);
  EXPECT_GT(count_at, older_at);
  EXPECT_GT(usage_at, count_at);
  EXPECT_NE(lines[size_t(usage_at)].find(", " + std::to_string(leaks) + " leaks"), std::string::npos);
  memory_decref(newer);
  memory_decref(older);
}

TEST(Memory, DumpWritesEveryLiveBlockNewestFirst) {
  // Unlike the leak report, the dump also lists blocks made with DoNotTrack.
  void* untracked = memory_alloc(33, 8, TAG, MEMFLAG_DoNotTrack);
  void* tracked = memory_alloc(44, 8, TAG, 0);
  const std::string path = tltest::make_temp_dir("memdump") + "/vistrel4_memdump.csv";
  memory_dump(string_make(path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // rfind with position 0 matches at the very start, so this checks that the column titles come
  // first.
  EXPECT_EQ(text.rfind("seq, tag, size, ptr\n", 0), 0u) << text;
  char line[128];
  std::snprintf(line, sizeof line, ", tst, 44, %p\n", tracked);
  size_t tracked_at = text.find(line);
  std::snprintf(line, sizeof line, ", tst, 33, %p\n", untracked);
  size_t untracked_at = text.find(line);
  EXPECT_NE(tracked_at, std::string::npos) << text;
  EXPECT_NE(untracked_at, std::string::npos) << text;
  EXPECT_LT(tracked_at, untracked_at);
  memory_decref(tracked);
  memory_decref(untracked);
}

TEST(Memory, BlockOutlivingARestartIsFreedWithoutTouchingTheNewList) {
  uint32_t outer = get_context_ref_count();
  void* survivor = memory_alloc(8, 8, TAG, MEMFLAG_DoNotTrack);
  // One term for each outstanding init, so that the runtime really shuts down while survivor is
  // still allocated.
  for (uint32_t i = 0; i < outer; ++i) term();
  init();
  tltest::configure_runtime();  // the tests after this one use the data folder
  void* fresh = memory_alloc(8, 8, TAG, 0);
  // Already includes fresh, so releasing survivor must leave these numbers exactly as they are.
  memstats_t before = memory_stats();
  memory_decref(survivor);  // made in the earlier run: no list, no counters
  memstats_t after = memory_stats();
  EXPECT_EQ(after.num_blocks, before.num_blocks);
  EXPECT_EQ(after.num_bytes, before.num_bytes);
  EXPECT_EQ(memory_refcount(fresh), 1u);
  memory_decref(fresh);
  EXPECT_EQ(memory_stats().num_blocks, before.num_blocks - 1);
  // Starts at 1 because one init was already done above. With outer at 3 that is three terms, then
  // one init and two more, which restores the count the test began with.
  for (uint32_t i = 1; i < outer; ++i) init();
}

// A resized block keeps its bytes and guards and counts as the newest
// allocation; small and huge sizes (the system moves pages for these).
TEST(Memory, ReallocKeepsBytesAndCountsAsTheNewestBlock) {
  for (size_t grown : {size_t(100), size_t(8) << 20}) {
    SCOPED_TRACE(grown);
    uint8_t* p = static_cast<uint8_t*>(memory_alloc(10, 4, TAG, 0));
    ASSERT_NE(p, nullptr);
    for (uint8_t i = 0; i < 10; ++i) p[i] = uint8_t(i + 1);
    // A younger neighbour in the list, so p is not the newest block when it is resized.
    void* other = memory_alloc(8, 8, TAG, 0);
    const memstats_t before = memory_stats();
    // From here on q replaces p, which must not be used again because the block may have moved.
    uint8_t* q = static_cast<uint8_t*>(memory_realloc(p, grown, 4, TAG, 0));
    ASSERT_NE(q, nullptr);
    const memstats_t after = memory_stats();
    for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(q[i], i + 1);
    EXPECT_EQ(memory_size(q), grown);
    EXPECT_EQ(memory_refcount(q), 1u);
    EXPECT_EQ(memory_tag(q), TAG);
    EXPECT_EQ(after.num_blocks, before.num_blocks);
    // The old 10 bytes go out and the new size comes in: growing to 100 adds 90. The number of
    // live blocks stays the same, while the allocation count goes up by one.
    EXPECT_EQ(after.num_bytes, before.num_bytes - 10 + grown);
    EXPECT_EQ(after.num_allocs, before.num_allocs + 1);
    std::memset(q, 0x77, grown);  // every byte is usable; the guards sit behind them
    {
      tltest::log_capture log;
      memory_decref(other);
      memory_decref(q);
      EXPECT_FALSE(log.contains("trampling"));
      EXPECT_FALSE(log.contains("double free"));
    }
    EXPECT_EQ(memory_stats().num_blocks, before.num_blocks - 2);
  }
}

TEST(Memory, ReallocNewestInTheLeakReportZeroClearAndAlignment) {
  void* older = memory_alloc(11, 8, TAG, 0);
  void* newer = memory_alloc(22, 8, TAG, 0);
  // Resizing moves the older block to the front, so the report must now list size 33 before size
  // 22.
  older = memory_realloc(older, 33, 8, TAG, 0);
  ASSERT_NE(older, nullptr);
  {
    tltest::log_capture log;
    memory_leakcheck();
    long resized_at = -1, newer_at = -1;
    const std::vector<std::string> lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("tag=tst") == std::string::npos) continue;
      if (lines[i].find(" size=33, ptr=") != std::string::npos) resized_at = long(i);
      if (lines[i].find(" size=22, ptr=") != std::string::npos) newer_at = long(i);
    }
    EXPECT_GE(resized_at, 0);
    EXPECT_GT(newer_at, resized_at);
  }
  memory_decref(newer);
  memory_decref(older);

  // ZeroClear holds for the grown bytes too.
  uint8_t* z = static_cast<uint8_t*>(memory_alloc(8, 8, TAG, MEMFLAG_ZeroClear));
  // Non-zero contents tell old bytes from new ones: the first 8 must survive the resize, and bytes
  // 8 to 3999 must read as zero.
  std::memset(z, 0xFF, 8);
  z = static_cast<uint8_t*>(memory_realloc(z, 4000, 8, TAG, MEMFLAG_ZeroClear));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[7], 0xFF);
  for (int i = 8; i < 4000; ++i) ASSERT_EQ(z[i], 0) << i;
  memory_decref(z);

  // A block aligned beyond the system's own keeps its alignment and its at-free function.
  atfree_probe probe;
  uint8_t* a = static_cast<uint8_t*>(memory_alloc(10, 64, TAG, 0));
  std::memcpy(a, "0123456789", 10);
  memory_atfree(a, atfree_probe::fn, &probe);
  a = static_cast<uint8_t*>(memory_realloc(a, 5000, 64, TAG, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  EXPECT_EQ(std::memcmp(a, "0123456789", 10), 0);
  // Resizing is not a free, so the at-free function waits for the final decref even if the block
  // has moved.
  EXPECT_EQ(probe.calls, 0);
  memory_decref(a);
  EXPECT_EQ(probe.calls, 1);
}

TEST(Memory, ReallocOfASharedBlockIsRefused) {
  void* p = memory_alloc(16, 8, TAG, 0);
  memory_incref(p);
  {
    tltest::expect_asserts guard;
    // Moving a block with a second reference would leave the other holder with a dead pointer. The
    // call asserts and returns null, and p stays valid at its old size.
    EXPECT_EQ(memory_realloc(p, 64, 8, TAG, 0), nullptr);  // "ref_count == 1"
    EXPECT_EQ(guard.count(), 1u);
  }
  EXPECT_EQ(memory_size(p), 16u);
  // The refused call took no reference away, so both still have to be dropped.
  memory_decref(p);
  memory_decref(p);
}
