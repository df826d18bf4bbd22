// Message framer.
//
// msgframer_t collects received bytes and cuts whole messages out of them in
// place. A caller locks room for the bytes it is about to receive, writes them,
// unlocks with the count written and takes messages with msgframer_next until
// it returns null. Incomplete and invalid bytes are both kept: a stream caller
// resets the framer to get past invalid ones; the discovery listener resets it
// for every datagram. The framer never holds more than one message of the
// maximum size plus one chunk of at most that size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/msg.h"

namespace tl {

struct msgframer_t {
  buffer_t buffer;  // bytes received and not yet dropped (tag "mfr", AutoResize)
  unsigned offset;  // bytes at the front already returned as messages
};

constexpr uint32_t MSGFRAMER_TAG = make_tag("mfr");

void msgframer_init(msgframer_t& f);
void msgframer_term(msgframer_t& f);
void msgframer_reset(msgframer_t& f);
// Drops the bytes already returned, then makes room for n more after those
// held; `dst` is where to write them (null on failure).
bool msgframer_lock(msgframer_t& f, size_t n, void*& dst);
// Commits the n bytes actually written (at most the n locked).
void msgframer_unlock(msgframer_t& f, size_t n);
// The next whole message that passes msg_interpret, in place, or null. Valid
// until the next lock or reset. The caller still validates it.
msg_t* msgframer_next(msgframer_t& f);

}  // namespace tl
