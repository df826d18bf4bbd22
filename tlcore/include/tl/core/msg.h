// Binary messages.
//
// A msg_t is a 64-byte header followed by a tree of 16-byte field nodes
// (msgdata_t) and their payloads in one contiguous block. Every offset is
// relative to the structure holding it, so the bytes can be copied into a
// channel, a datagram or a network frame and read where they land. Readers
// walk the tree in place; nothing is unpacked.
//
// Bytes from outside the process must pass msg_interpret (or the framer) and
// msg_validate before any field is read. Validation checks absolute byte
// intervals in 64-bit arithmetic: every node and payload lies inside its
// parent's children area and the root inside the message, every Str ends in
// its only NUL, and the tree is at most MSG_MAX_DEPTH levels below the root.
// The accessors, readers and the dump read all fields with memcpy (a message
// in a stream need not be aligned) and stay inside the sizes they are given,
// so they never overrun even on bytes that were only interpreted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/channel.h"
#include "tl/core/enum.h"
#include "tl/core/string.h"

namespace tl {

#define TL_MSGTYPE_LIST(X, P) X(P, Request, 0) X(P, Reply, 1) X(P, Event, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(msgtype, MSGTYPE, TL_MSGTYPE_LIST)

#define TL_MSGFLAG_LIST(X, P) X(P, None, 0) X(P, Nack, 1) X(P, TransportLayer, 2)
TL_ENUM_DECLARE(msgflag, MSGFLAG, TL_MSGFLAG_LIST)

// clang-format off
#define TL_MSGDATATYPE_LIST(X, P)                                                                     \
  X(P, Bool, 0) X(P, S32, 1) X(P, U32, 2) X(P, S64, 3) X(P, U64, 4) X(P, F32, 5) X(P, Str, 6)         \
  X(P, AStr, 7) X(P, Raw, 8) X(P, Object, 9) X(P, Array, 10) X(P, Unknown, 11)
// clang-format on
TL_ENUM_DECLARE(msgdatatype, MSGDATATYPE, TL_MSGDATATYPE_LIST)

constexpr uint32_t MSG_MARKER = 0x6C74;  // "tl\0\0"
// Largest payload (or children area) of one node.
constexpr uint32_t MSGDATA_MAX_BYTES = 99999999;
// Deepest node level below the root (level 0) that a message may hold.
constexpr uint32_t MSG_MAX_DEPTH = 10;

// The one hard maximum of a message's size, header included, is the channel's
// MAX_MESSAGE_BYTES: the builder, the framer, msg_interpret and msg_validate
// hold to it as channel growth does.

struct msg_t {
  uint32_t marker;
  uint32_t num_bytes;
  uint32_t data_offset;
  uint32_t seq_num;
  uint32_t user_id;
  uint16_t msg_id;
  uint16_t reserved0;
  uint32_t msg_type;
  uint32_t flags;
  uint32_t reserved1;
  uint32_t src_id;
  uint32_t src_session;
  uint32_t reserved2;
  uint32_t dst_id;
  uint32_t dst_session;
  uint32_t reserved3[2];  // one u64 on the wire; two words keep the header 4-byte aligned
};
static_assert(sizeof(msg_t) == 64, "the message header is 64 bytes on the wire");

struct msgdata_t {
  uint32_t num_bytes;
  uint16_t field;
  uint8_t datatype;
  uint8_t reserved;
  uint32_t next_offset;
  uint32_t base_offset;
};
static_assert(sizeof(msgdata_t) == 16, "a field node is 16 bytes on the wire");
static_assert(MAX_MESSAGE_BYTES >= sizeof(msg_t) + sizeof(msgdata_t) + uint64_t(MSGDATA_MAX_BYTES),
              "a message must hold a root of the per-node maximum");
static_assert(MAX_MESSAGE_BYTES < (uint64_t(1) << 31), "message sizes and offsets are 32-bit");

// Header accessors (a null message asserts and gives 0).
uint32_t msg_num_bytes(const msg_t* msg);
msgtype_t msg_type(const msg_t* msg);
uint16_t msg_id(const msg_t* msg);
uint32_t msg_seq_num(const msg_t* msg);
uint32_t msg_user_id(const msg_t* msg);
uint32_t msg_src(const msg_t* msg);
uint32_t msg_dst(const msg_t* msg);
uint32_t msg_src_session(const msg_t* msg);
uint32_t msg_dst_session(const msg_t* msg);
uint32_t msg_flags(const msg_t* msg);
bool msg_nack(const msg_t* msg);
// The root node, or null when the message has no body (or its root lies outside it).
const msgdata_t* msg_data(const msg_t* msg);

// Node accessors (a null node asserts).
msgdatatype_t msgdata_type(const msgdata_t* node);
uint16_t msgdata_field(const msgdata_t* node);
uint32_t msgdata_num_bytes(const msgdata_t* node);
const void* msgdata_ptr(const msgdata_t* node);

// Walking. Children are only followed while their 16-byte node lies inside the
// parent's children area.
const msgdata_t* msgdata_next(const msgdata_t* parent, const msgdata_t* prev);
const msgdata_t* msgdata_find(const msgdata_t* parent, const msgdata_t* cursor, uint16_t field);

// Typed reads of a found node: type and size must match and the node must
// have its payload (else an assertion and a zero / empty result); a validated
// message holds only such nodes, so walk bytes from outside with these only
// after msg_validate. Strings, string arrays and buffers borrow the bytes.
void msgdata_value(const msgdata_t* node, bool& out);
void msgdata_value(const msgdata_t* node, int& out);
void msgdata_value(const msgdata_t* node, unsigned& out);
void msgdata_value(const msgdata_t* node, long long& out);
void msgdata_value(const msgdata_t* node, unsigned long long& out);
void msgdata_value(const msgdata_t* node, float& out);
void msgdata_value(const msgdata_t* node, string_t& out);
void msgdata_value(const msgdata_t* node, stringarray_t& out);
void msgdata_value(const msgdata_t* node, buffer_t& out);
void msgdata_value(const msgdata_t* node, const msgdata_t*& out);

// Field reads from an Object; `cursor` may be null. True when a value was stored.
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, int& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, unsigned& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, long long& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, unsigned long long& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, float& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, string_t& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, stringarray_t& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, buffer_t& out);
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, const msgdata_t*& out);
bool msgdata_getref(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, string_t& out);
bool msgdata_getref(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, stringarray_t& out);
bool msgdata_getref(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, buffer_t& out);

// Reads like msgdata_get; stores the value and sets `changed` only when it differs.
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, bool& value);
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, int& value);
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, unsigned& value);
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed,
                     long long& value);
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed,
                     unsigned long long& value);
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, float& value);
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, string_t& value);

// Checks. interpret looks at the header and the root node only; validate checks
// the whole tree and logs the first failed condition.
msg_t* msg_interpret(void* bytes, size_t length);
const msg_t* msg_interpret(const void* bytes, size_t length);
bool msg_validate(const msg_t* msg);
// Appends a readable dump; safe on any message that passed msg_interpret.
void msg_to_str(const msg_t* msg, string_t& out);

// Saturating float to integer conversions (NaN gives 0), as the readers use them.
int32_t msg_float_to_s32(float v);
uint32_t msg_float_to_u32(float v);
int64_t msg_float_to_s64(float v);
uint64_t msg_float_to_u64(float v);

}  // namespace tl
