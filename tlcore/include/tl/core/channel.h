// Channels: in-process queues of variable-size records.
//
// Any number of threads write records into a channel; exactly one thread, the
// attached reader, takes them out in order, reads each in place in the ring
// and discards it when done. An empty end-of-messages record tells the reader
// to stop, and a channel without a reader refuses every write.
//
// Records live in a ring of whole MiB (1 MiB at first). When a record does not
// fit, the writer grows the channel: it allocates a larger ring, leaves a link
// marker at its write position in the old one and goes on writing in the new
// one. Nothing is moved, so the reader can keep reading without a lock: it
// finishes the old ring, follows the link and frees the old ring itself.
// A writer on the reader's own thread cannot wait for itself and a writer on
// another thread must not wait for a reader that may be waiting for it in
// turn, so both grow the channel up to CHANNEL_MAX_BYTES; only there does a
// writer on another thread wait for the reader to make room (DoNotWait makes
// it fail instead, and then also before growing).
//
// Rings the reader has not passed yet stay allocated, so a reader that falls
// behind keeps every ring the writers filled. A channel given a limit
// (channel_setlimit) holds at most that many ring bytes, all its rings
// together: a record that would need more is refused, whichever thread writes
// it, and a writer that may wait waits for the reader as at the maximum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/memory.h"
#include "tl/core/time.h"

namespace tl {

// Bits above the allocator's (MEMFLAG_*), so a channel can carry DoNotTrack too.
// clang-format off
#define TL_CHANNELFLAG_LIST(X, P) \
  X(P, None, 0) X(P, DoNotWait, 4) X(P, DoNotCompete, 8) X(P, DisableWriteLock, 16) X(P, DisableLogging, 32)
// clang-format on
TL_ENUM_DECLARE(channelflag, CHANNELFLAG, TL_CHANNELFLAG_LIST)

// Link: the writers moved on to the next ring; the reader follows.
// clang-format off
#define TL_CHANNELSTATE_LIST(X, P) \
  X(P, Empty, 0) X(P, Pending, 1) X(P, Ready, 2) X(P, EOM, 3) X(P, Link, 4) X(P, Unknown, 5)
// clang-format on
TL_ENUM_DECLARE(channelstate, CHANNELSTATE, TL_CHANNELSTATE_LIST)

constexpr uint32_t CHANNEL_TAG = make_tag("chn");
constexpr size_t CHANNEL_MIB = size_t(1) << 20;
constexpr size_t CHANNEL_INITIAL_BYTES = CHANNEL_MIB;
// The largest record a channel takes, and so the largest message of the
// message layer: one hard maximum for both.
constexpr size_t MAX_MESSAGE_BYTES = size_t(256) << 20;
// The largest ring: a record of MAX_MESSAGE_BYTES always fits in an empty one.
constexpr size_t CHANNEL_MAX_BYTES = MAX_MESSAGE_BYTES + CHANNEL_MIB;

struct channelmarker_t {
  uint64_t size;         // payload bytes asked for
  uint64_t data_offset;  // marker to payload, modulo the ring size
  uint64_t next;         // marker to the next marker
  uint32_t state;        // channelstate_t
  uint32_t reserved;
};
static_assert(sizeof(channelmarker_t) == 32, "a channel marker is 32 bytes");

struct channelimpl_t;

struct channel_t {
  channelimpl_t* impl;  // null while closed
  uint32_t flags;       // channelflag_t bits (and memflag_t bits), set before opening
  uint64_t limit;       // the most ring bytes held at once; 0: no limit; set before opening
};

void channel_init(channel_t& c);
void channel_term(channel_t& c);
void channel_setflags(channel_t& c, uint32_t flags);
// Before opening: the most bytes its rings may hold together, rounded down to
// whole MiB and at least the first ring's; 0 for no limit.
void channel_setlimit(channel_t& c, size_t max_bytes);
bool channel_open(channel_t& c);
void channel_close(channel_t& c);

void channel_attach(channel_t& c);
void channel_detach(channel_t& c);
bool channel_is_attached(const channel_t& c);
// The size of the ring writers fill; 0 when closed.
size_t channel_capacity(const channel_t& c);
// The bytes of every ring it holds (those the reader has yet to pass
// included); 0 when closed.
size_t channel_footprint(const channel_t& c);
bool channel_is_empty(const channel_t& c);
bool channel_eom(const channel_t& c);

// Reserves n bytes (n >= 1) and returns where to write them. On success the
// write lock and the state lock stay held until channel_unlock publishes.
bool channel_lock(channel_t& c, uint32_t flags, void*& dst, size_t n);
void channel_unlock(channel_t& c);
bool channel_write(channel_t& c, uint32_t flags, const void* src, size_t n);
bool channel_writeeom(channel_t& c);

// Reader only: the oldest record in place. False when there is none or the
// end-of-messages marker is next (for good).
bool channel_read(channel_t& c, const void*& ptr, size_t& n);
bool channel_read(channel_t& c, const void*& ptr, size_t& n, int64_t timeout, timeunit_t unit);
// Reader only: releases the record last read.
void channel_discard(channel_t& c);
// Reader only: takes the end-of-messages marker off when it is next, so that
// the records written after it can be read; false when it is not next.
bool channel_take_eom(channel_t& c);

// The process-wide channel counter; set up by init, torn down by term.
void channelcontext_init();
void channelcontext_term();

}  // namespace tl
