// Message builder.
//
// msgbuilder_t writes one message per lock cycle, in place, into an arena it
// reuses: lock, begin the root, add fields and nested Objects and Arrays in
// order, end the root, send the message, unlock. While a block is open its own
// node keeps the state to restore when it closes (num_bytes: the enclosing
// block, next_offset: the enclosing block's last child), so no stack is needed.
//
// A message can outlive its cycle by reference (msgbuilder_share): whoever
// holds the arena then keeps it as it is, and a cycle that finds the arena
// still held builds in a new one.
//
// A message built here is never refused by a peer's validation: a field, a
// children area and the whole message are held to MSGDATA_MAX_BYTES and
// MAX_MESSAGE_BYTES, nesting to MSG_MAX_DEPTH, and a text may not hold a NUL.
// The arena grows in 64-bit arithmetic and never beyond the message maximum.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/msg.h"
#include "tl/core/string.h"

namespace tl {

struct jsonvalue_t;

struct msgbuilder_t {
  uint8_t* arena;       // tag "msg", 16-byte aligned; null until the first message
  uint32_t capacity;    // bytes in the arena
  uint32_t length;      // bytes in use
  uint32_t msg_offset;  // header of the message being built
  uint32_t open_block;  // innermost open Object or Array node, 0 before the root
  uint32_t last_child;  // last node added to the open block, 0 when none yet
  uint32_t depth;       // open Objects and Arrays, the root included
  bool is_locked;
};

constexpr uint32_t MSGBUILDER_TAG = make_tag("msg");

void msgbuilder_init(msgbuilder_t& b);
void msgbuilder_term(msgbuilder_t& b);
void msgbuilder_lock(msgbuilder_t& b);
void msgbuilder_unlock(msgbuilder_t& b);

// At depth 0 starts the message `id` with a root of `type`; deeper, opens a
// child Object or Array with field id `id`.
bool msgbuilder_begin(msgbuilder_t& b, uint16_t id, msgdatatype_t type);
// Closes the innermost block; closing the root stores the message in *out.
bool msgbuilder_end(msgbuilder_t& b, msg_t** out);

bool msgbuilder_add(msgbuilder_t& b, uint16_t field, bool value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, int value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, unsigned value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, long long value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, unsigned long long value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, float value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const string_t& value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const stringarray_t& value);
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const buffer_t& value);
// A parsed JSON value by the rules of the message JSON form (msgjson.h), the
// same ones msgbuilder_convert applies to each member of a request; defined
// beside them in msgjson.cpp.
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const jsonvalue_t* value);
// A literal would otherwise be taken for a bool.
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const char* value) = delete;

// The cycle's finished message as a buffer that shares the arena's block
// (out.mem), to be handed on or sent by reference (msgnode_sendack_shared)
// instead of copied. False, out emptied, before the message is finished.
bool msgbuilder_share(const msgbuilder_t& b, buffer_t& out);

// Appends a byte copy of a whole message as this cycle's message.
bool msgbuilder_copy(msgbuilder_t& b, const msg_t* msg, msg_t** out);

// The steps the above are made of. `offset` receives the arena offset of the
// reserved payload, or of the appended node.
bool msgbuilder_alloc(msgbuilder_t& b, uint32_t n, uint32_t alignment, uint32_t& offset);
bool msgbuilder_alloc_data(msgbuilder_t& b, uint16_t field, msgdatatype_t type, uint32_t n, uint32_t alignment,
                           uint32_t& offset);

}  // namespace tl
