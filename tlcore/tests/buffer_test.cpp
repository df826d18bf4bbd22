/*
 * Pins down who owns a buffer's bytes and when they move. A buffer may hold a reference-counted
 * block, lent memory or a borrowed constant range; the tests compare ptr, mem, storage and
 * reference counts before and after set, append, lock, reserve and clear to see whether a block
 * was shared, reused or replaced. Others fix the growth arithmetic, the zero filling of new bytes,
 * and how comparison and hashing treat the valid bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tl/core/buffer.h"
#include "tltest.h"

using namespace tl;

namespace {
// A scoped buffer, with its flags set when given.
struct buf : buffer_scope {
  buf() = default;
  // Flags go in while the buffer is still empty, so they already govern its first allocation.
  explicit buf(uint32_t flags) { buffer_setflags(value, flags); }
};
}  // namespace

TEST(Buffer, CopySharesUntilWritten) {
  buf src, copy;
  buffer_set(src, "hello", 5);
  // A plain set between two unflagged buffers takes a second reference to the block instead of
  // copying it.
  buffer_set(copy, src);
  EXPECT_EQ(copy->mem, src->mem);
  EXPECT_EQ(memory_refcount(src->mem), 2u);

  // Writing to a block with two holders first gives the writer its own, which drops the source's
  // count back to 1 and leaves its bytes alone.
  buffer_append(copy, "!", 1);
  EXPECT_NE(copy->mem, src->mem);
  EXPECT_EQ(memory_refcount(src->mem), 1u);
  EXPECT_EQ(std::memcmp(src->ptr, "hello", 5), 0);
  EXPECT_EQ(src->num_bytes, 5u);
  EXPECT_EQ(std::memcmp(copy->ptr, "hello!", 6), 0);
}

TEST(Buffer, SetCopiesFromUnshareableSources) {
  uint8_t lent[8] = {1, 2, 3};
  buf nosh(BUFFERFLAG_DoNotShare), stat, ref;
  buffer_set(nosh, "abc", 3);
  buffer_setdata(stat, lent, 3, sizeof lent);
  buffer_setref(ref, "xyz", 3);
  // Three reasons not to share: the source's flag, lent memory and a borrowed range. In each case
  // the target must get a block of its own and keep its own flags, not take the source's.
  for (buffer_t* src : {&nosh.value, &stat.value, &ref.value}) {
    buf target(BUFFERFLAG_AutoResize);
    buffer_set(target, *src);
    EXPECT_NE(target->ptr, src->ptr);
    EXPECT_EQ(target->storage, BUFFERSTORAGE_DynamicAllocation);
    EXPECT_EQ(target->flags, uint32_t(BUFFERFLAG_AutoResize));
    EXPECT_TRUE(buffer_eq(target, *src));
  }
}

TEST(Buffer, SetrefBorrowsOrShares) {
  buf borrowed, heap, a, b;
  buffer_setref(borrowed, "text", 4);
  // A reference to a borrowed range borrows the same address, with no block to count; a reference
  // to a heap buffer, below, holds its block and raises the count to 2.
  buffer_setref(a, borrowed);
  EXPECT_EQ(a->ptr, borrowed->ptr);
  EXPECT_EQ(a->storage, BUFFERSTORAGE_ConstReference);

  buffer_set(heap, "text", 4);
  buffer_setref(b, heap);
  EXPECT_EQ(b->mem, heap->mem);
  EXPECT_EQ(memory_refcount(heap->mem), 2u);
}

TEST(Buffer, LockGrowthRules) {
  struct {
    uint32_t flags;
    size_t lock;
    uint64_t capacity;
  } cases[] = {
      {BUFFERFLAG_AutoResize, 1, 16},
      {BUFFERFLAG_AutoResize, 20, 30},
      {BUFFERFLAG_None, 20, 20},
  };
  // With AutoResize the capacity is the request plus half, but at least 16: 1 gives 16, and 20
  // gives 20 + 10 = 30. Without the flag it is exactly the request.
  for (const auto& c : cases) {
    buf b(c.flags);
    uint8_t* p = nullptr;
    ASSERT_TRUE(buffer_lock(b, c.lock, p));
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(buffer_capacity(b), c.capacity) << "lock " << c.lock;
    buffer_unlock(b, c.lock);
  }
}

TEST(Buffer, AutoResizeGrowsByHalf) {
  buf b(BUFFERFLAG_AutoResize);
  std::vector<uint64_t> seen;
  // Each growth starts from the size needed, not the old capacity: byte 17 gives 17 + 8 = 25, byte
  // 26 gives 39, byte 40 gives 60, and byte 61 gives 91, which is why the loop stops at 61.
  for (int i = 0; i < 61; ++i) {
    buffer_append(b, "x", 1);
    if (seen.empty() || seen.back() != buffer_capacity(b)) seen.push_back(buffer_capacity(b));
  }
  EXPECT_EQ(seen, (std::vector<uint64_t>{16, 25, 39, 60, 91}));
}

TEST(Buffer, BorrowedLockedLargerIsZeroFilledCopy) {
  const uint8_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  buf b;
  buffer_setref(b, src, 10);
  uint8_t* p = nullptr;
  // Twelve bytes exceed the ten borrowed, so the lock has to hand out a new block: the ten are
  // copied and the two extra read as zero.
  ASSERT_TRUE(buffer_lock(b, 12, p));
  EXPECT_EQ(buffer_capacity(b), 12u);
  EXPECT_EQ(std::memcmp(p, src, 10), 0);
  EXPECT_EQ(p[10], 0);
  EXPECT_EQ(p[11], 0);
  EXPECT_EQ(src[0], 1);
  buffer_unlock(b, 12);
}

TEST(Buffer, ClearKeepsCapacityUnlessFreeOnClear) {
  buf keep, drop(BUFFERFLAG_FreeOnClear);
  buffer_set(keep, "0123456789", 10);
  buffer_set(drop, "0123456789", 10);
  uint8_t* block = keep->mem;
  buffer_clear(keep);
  buffer_clear(drop);
  // A cleared buffer reports no pointer even though it still holds its block, so capacity is what
  // tells the two buffers apart.
  EXPECT_EQ(buffer_ptr(keep), nullptr);
  EXPECT_EQ(buffer_capacity(keep), 10u);
  EXPECT_EQ(buffer_capacity(drop), 0u);
  EXPECT_EQ(drop->storage, BUFFERSTORAGE_Unknown);

  // An unchanged allocation count and the same block address together prove that the refill reused
  // the kept memory.
  uint32_t allocs = memory_stats().num_allocs;
  buffer_set(keep, "abc", 3);
  EXPECT_EQ(memory_stats().num_allocs, allocs);
  EXPECT_EQ(keep->mem, block);
}

TEST(Buffer, Trimleft) {
  buf b;
  buffer_set(b, "abcdef", 6);
  EXPECT_TRUE(buffer_trimleft(b, 2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->ptr), b->num_bytes), "cdef");
  EXPECT_TRUE(buffer_trimleft(b, 0));
  // Only four bytes remain, so trimming ten empties the buffer and still succeeds.
  EXPECT_TRUE(buffer_trimleft(b, 10));
  EXPECT_TRUE(buffer_is_empty(b));
}

TEST(Buffer, AppendToItself) {
  buf b;
  buffer_set(b, "abc", 3);
  // The source lies in the very block that has to grow from three to six bytes, so its bytes must
  // still be readable when they are copied.
  buffer_append(b, b);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->ptr), b->num_bytes), "abcabc");
}

TEST(Buffer, EqualityAndOrder) {
  buf e1, e2, three, four, shared;
  EXPECT_TRUE(buffer_eq(e1, e2));
  // Empty buffers that still point somewhere (lent memory, a borrowed empty range) are equal too.
  uint8_t lent[4];
  buf empty_lent;
  buffer_setdata(empty_lent, lent, 0, sizeof lent);
  buffer_t empty_ref = buffer_make("x", 0);
  for (const buffer_t* e : {&empty_lent.value, &empty_ref}) {
    EXPECT_TRUE(buffer_eq(e1, *e));
    EXPECT_TRUE(buffer_eq(*e, e1));
    EXPECT_EQ(buffer_cmp(e1, *e), 0);
    EXPECT_FALSE(buffer_lt(*e, e1));
  }
  buffer_set(three, "zzz", 3);
  buffer_set(four, "aaaa", 4);
  // Size decides before content: "zzz" sorts below "aaaa" because three bytes are fewer than four.
  EXPECT_TRUE(buffer_lt(three, four));
  EXPECT_LT(buffer_cmp(three, four), 0);
  EXPECT_GT(buffer_cmp(four, three), 0);

  // Same address, different counts: not equal.
  buffer_t prefix = buffer_make(four->ptr, 2);
  EXPECT_FALSE(buffer_eq(prefix, four));
  buffer_t same = buffer_make(four->ptr, 4);
  EXPECT_TRUE(buffer_eq(same, four));
  EXPECT_EQ(buffer_cmp(same, four), 0);
}

TEST(Buffer, HashIsFingerprintOfValidBytes) {
  buf a, b;
  buffer_set(a, "same bytes", 10);
  // Only the first ten bytes of the longer literal are taken, so both buffers hold the same
  // content.
  buffer_set(b, "same bytes and more", 10);
  EXPECT_EQ(buffer_hash(a), buffer_hash(b));
}

TEST(Buffer, ZeroLockAsserts) {
  buf b;
  // Starts non-null so that the failed lock can be seen to reset it.
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  tltest::expect_asserts guard;
  EXPECT_FALSE(buffer_lock(b, 0, p));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(guard.count(), 1u);
}

// Appends land in place while they fit in storage the buffer holds alone; lent
// memory is never written beyond its size, and a shared block never at all.
TEST(Buffer, AppendsInPlaceOnlyIntoStorageOfItsOwn) {
  uint8_t lent[8] = {};
  // A marker just past the seven bytes lent below; it changes if an append writes beyond them.
  lent[7] = 0xEE;
  buf stat(BUFFERFLAG_AutoResize);
  buffer_setdata(stat, lent, 0, 7);
  buffer_append(stat, "abcd", 4);
  EXPECT_EQ(stat->ptr, lent);
  // Four plus three fills the lent seven bytes exactly, which still counts as fitting.
  buffer_append(stat, "efg", 3);
  EXPECT_EQ(stat->ptr, lent);
  buffer_append(stat, "h", 1);  // past the lent size: a block of its own
  EXPECT_EQ(stat->storage, BUFFERSTORAGE_DynamicAllocation);
  EXPECT_EQ(std::memcmp(stat->ptr, "abcdefgh", 8), 0);
  EXPECT_EQ(std::memcmp(lent, "abcdefg", 7), 0);
  EXPECT_EQ(lent[7], 0xEE);

  buf a(BUFFERFLAG_AutoResize), b;
  buffer_set(a, "xy", 2);  // a text set whole takes only its size
  ASSERT_TRUE(buffer_reserve(a, 8));
  ASSERT_GT(buffer_capacity(a), 2u);
  buffer_set(b, a);  // shares the block, which has room
  // Room alone is not enough: the block has two holders, so the append must move to a new one,
  // leaving the other buffer as sole holder of the old.
  buffer_append(a, "z", 1);
  EXPECT_NE(a->mem, b->mem);
  EXPECT_EQ(memory_refcount(b->mem), 1u);
  EXPECT_EQ(b->num_bytes, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->ptr), a->num_bytes), "xyz");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->ptr), b->num_bytes), "xy");
}

// Growing a block of its own keeps every byte, whatever the size, and bytes
// that buffer_reserve and buffer_lock hand out beyond them read as zeros.
TEST(Buffer, GrowthKeepsBytesAndZeroesWhatItHandsOut) {
  buf b(BUFFERFLAG_AutoResize);
  std::vector<uint8_t> expect;
  // Runs to 9 MiB in 4096-byte appends, 2304 of them, so the block is regrown at many sizes.
  for (uint32_t i = 0; expect.size() < (size_t(9) << 20); ++i) {
    uint8_t chunk[4096];
    // The pattern shifts by 7 with each chunk, so a chunk lost or copied to a neighbour's place
    // shows up in the comparison.
    for (size_t k = 0; k < sizeof chunk; ++k) chunk[k] = uint8_t(i * 7 + k);
    buffer_append(b, chunk, sizeof chunk);
    expect.insert(expect.end(), chunk, chunk + sizeof chunk);
  }
  ASSERT_EQ(b->num_bytes, expect.size());
  EXPECT_EQ(std::memcmp(b->ptr, expect.data(), expect.size()), 0);
  EXPECT_EQ(memory_refcount(b->mem), 1u);

  buf r;
  buffer_set(r, "abc", 3);
  ASSERT_TRUE(buffer_reserve(r, 5000));
  // Reserving adds capacity but no valid bytes, so the zeros are checked through the block itself,
  // past the count.
  EXPECT_EQ(r->num_bytes, 3u);
  EXPECT_EQ(std::memcmp(r->mem, "abc", 3), 0);
  for (size_t i = 3; i < 5000; ++i) ASSERT_EQ(r->mem[i], 0) << i;
  uint8_t* p = nullptr;
  buf l;
  buffer_set(l, "de", 2);
  // Unlike the borrowed case above, this lock enlarges a block the buffer already owns; the old
  // bytes stay in front and the remaining 2998 read as zero.
  ASSERT_TRUE(buffer_lock(l, 3000, p));
  EXPECT_EQ(std::memcmp(p, "de", 2), 0);
  for (size_t i = 2; i < 3000; ++i) ASSERT_EQ(p[i], 0) << i;
  buffer_unlock(l, 3000);
}
