// Binary messages: accessors, walking, typed reads, interpretation, validation
// and the readable dump.
//
// [SECTION] Loads and bounds helpers
// [SECTION] Header and node accessors
// [SECTION] Walking
// [SECTION] Conversions and typed reads
// [SECTION] Field reads and lazy reads
// [SECTION] Interpretation and validation
// [SECTION] Dump
#include "tl/core/msg.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "msgbus.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/msgname.h"

namespace tl {

// Reads binary messages in place: a header, then a tree of nodes linked by offsets relative to
// each node. msg_interpret accepts raw bytes by checking the header and the root node, and
// msg_data then yields that root. From there msgdata_next steps through children with bounds
// checks, msgdata_find searches them by field, and the get and lazyget families convert what was
// found. msg_validate checks the whole tree recursively and logs failures, while msg_to_str prints
// it. Nothing is cached between calls; search position lives in a cursor owned by the caller.
TL_ENUM_DEFINE(msgtype, MSGTYPE, TL_MSGTYPE_LIST, Plain)
TL_ENUM_DEFINE(msgflag, MSGFLAG, TL_MSGFLAG_LIST, Flag)
TL_ENUM_DEFINE(msgdatatype, MSGDATATYPE, TL_MSGDATATYPE_LIST, Plain)

// ---- [SECTION] Loads and bounds helpers ---------------------------------------------------------
//
// A message inside a stream or a channel need not start on any boundary, so
// every field is loaded with memcpy. Bounds are compared as 64-bit addresses,
// never as pointers formed past the bytes.

namespace {

inline const uint8_t* bytes_of(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint64_t addr_of(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }
inline const msgdata_t* node_at(uint64_t a) { return reinterpret_cast<const msgdata_t*>(uintptr_t(a)); }

inline uint32_t load32(const void* p, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes_of(p) + offset, sizeof v);
  return v;
}
inline uint16_t load16(const void* p, size_t offset) {
  uint16_t v;
  std::memcpy(&v, bytes_of(p) + offset, sizeof v);
  return v;
}

// Copies the whole node to an aligned local. Offsets in the copy still count from the original
// address, so callers keep the node pointer beside it.
inline msgdata_t load_node(const msgdata_t* node) {
  msgdata_t v;
  std::memcpy(&v, node, sizeof v);
  return v;
}

inline msg_t load_header(const msg_t* msg) {
  msg_t h;
  std::memcpy(&h, msg, sizeof h);
  return h;
}

inline bool is_block(uint8_t datatype) { return datatype == MSGDATATYPE_Object || datatype == MSGDATATYPE_Array; }

// Payload size of the fixed-size types, 0 for the others.
inline uint32_t fixed_size(uint8_t datatype) {
  switch (datatype) {
    case MSGDATATYPE_Bool: return 1;
    case MSGDATATYPE_S32:
    case MSGDATATYPE_U32:
    case MSGDATATYPE_F32: return 4;
    case MSGDATATYPE_S64:
    case MSGDATATYPE_U64: return 8;
    default: return 0;
  }
}

// The payload of a node whose type and size were checked: null for none.
inline const uint8_t* payload_of(const msgdata_t* node, const msgdata_t& v) {
  return v.base_offset ? bytes_of(node) + v.base_offset : nullptr;
}

// A fixed-size value of exactly its type's size with a payload.
inline bool holds_fixed(const msgdata_t& v, uint8_t datatype) {
  return v.datatype == datatype && v.num_bytes == fixed_size(datatype) && v.base_offset != 0;
}

// The length of a Str's text, or false when it has no NUL within its payload.
// A text with an inner NUL ends there, so a borrowed string never lies.
inline bool str_length(const msgdata_t* node, const msgdata_t& v, size_t& length) {
  // An empty text still needs one payload byte for its NUL, so a size of zero is refused. Payload
  // "ab" plus NUL has num_bytes 3 and gives length 2.
  if (v.datatype != MSGDATATYPE_Str || v.num_bytes == 0 || v.base_offset == 0) return false;
  const uint8_t* p = payload_of(node, v);
  const void* nul = std::memchr(p, 0, v.num_bytes);
  if (!nul) return false;
  length = size_t(bytes_of(nul) - p);
  return true;
}

// The children area [start, end) of a block, false when it has none.
inline bool children_area(const msgdata_t* parent, const msgdata_t& pv, uint64_t& start, uint64_t& end) {
  // An offset smaller than a node would place the children on top of the parent itself, so a walk
  // could meet the parent again as its own child. An empty block has offset 0 and stops here too.
  if (!is_block(pv.datatype) || pv.base_offset < sizeof(msgdata_t)) return false;
  start = addr_of(parent) + pv.base_offset;
  end = start + pv.num_bytes;
  return true;
}

}  // namespace

// ---- [SECTION] Header and node accessors --------------------------------------------------------

#define TL_MSG_FIELD32_(name, field) \
  uint32_t name(const msg_t* msg) { \
    if (!TL_ASSERT(msg != nullptr)) return 0; \
    return load32(msg, offsetof(msg_t, field)); \
  }

// Each accessor generated here returns 0 for a null message after the assertion reports it.
TL_MSG_FIELD32_(msg_num_bytes, num_bytes)
TL_MSG_FIELD32_(msg_seq_num, seq_num)
TL_MSG_FIELD32_(msg_user_id, user_id)
TL_MSG_FIELD32_(msg_src, src_id)
TL_MSG_FIELD32_(msg_dst, dst_id)
TL_MSG_FIELD32_(msg_src_session, src_session)
TL_MSG_FIELD32_(msg_dst_session, dst_session)
TL_MSG_FIELD32_(msg_flags, flags)
#undef TL_MSG_FIELD32_

msgtype_t msg_type(const msg_t* msg) {
  if (!TL_ASSERT(msg != nullptr)) return MSGTYPE_Unknown;
  uint32_t t = load32(msg, offsetof(msg_t, msg_type));
  // Out-of-range values collapse to Unknown before the cast, so callers can switch on the result
  // without meeting an unnamed value.
  return t < MSGTYPE_Unknown ? msgtype_t(t) : MSGTYPE_Unknown;
}

uint16_t msg_id(const msg_t* msg) {
  if (!TL_ASSERT(msg != nullptr)) return 0;
  return load16(msg, offsetof(msg_t, msg_id));
}

bool msg_nack(const msg_t* msg) { return (msg_flags(msg) & MSGFLAG_Nack) != 0; }

const msgdata_t* msg_data(const msg_t* msg) {
  if (!TL_ASSERT(msg != nullptr)) return nullptr;
  // Held in 64 bits so the sums below cannot wrap: in 32 bits an offset of 0xFFFFFFF0 plus a
  // 16-byte node would come out as 0 and pass. The check trusts num_bytes to fit the buffer, which
  // msg_interpret establishes.
  uint64_t num_bytes = load32(msg, offsetof(msg_t, num_bytes));
  uint64_t offset = load32(msg, offsetof(msg_t, data_offset));
  if (offset == 0 || offset < sizeof(msg_t) || offset + sizeof(msgdata_t) > num_bytes) return nullptr;
  const msgdata_t* root = reinterpret_cast<const msgdata_t*>(bytes_of(msg) + offset);
  msgdata_t v = load_node(root);
  // The root's extent is the outer limit from which msgdata_next derives the bounds of every
  // deeper node, so it has to end inside the message.
  if (uint64_t(offset) + v.base_offset + v.num_bytes > num_bytes) return nullptr;
  return root;
}

msgdatatype_t msgdata_type(const msgdata_t* node) {
  if (!TL_ASSERT(node != nullptr)) return MSGDATATYPE_Unknown;
  // The raw byte is cast without a range check, unlike msg_type, so the result may match no named
  // type.
  return msgdatatype_t(bytes_of(node)[offsetof(msgdata_t, datatype)]);
}

uint16_t msgdata_field(const msgdata_t* node) {
  if (!TL_ASSERT(node != nullptr)) return 0;
  return load16(node, offsetof(msgdata_t, field));
}

uint32_t msgdata_num_bytes(const msgdata_t* node) {
  if (!TL_ASSERT(node != nullptr)) return 0;
  return load32(node, offsetof(msgdata_t, num_bytes));
}

const void* msgdata_ptr(const msgdata_t* node) {
  if (!TL_ASSERT(node != nullptr)) return nullptr;
  uint32_t base = load32(node, offsetof(msgdata_t, base_offset));
  // The offset counts from the node, not from the message start; 0 means there is no payload.
  return base ? bytes_of(node) + base : nullptr;
}

// ---- [SECTION] Walking --------------------------------------------------------------------------
//
// A child is handed out only when its node and its payload (or children area)
// lie inside the parent's children area; a child that does not ends the walk.
// With a root from msg_data, every node reached this way lies inside the message.

const msgdata_t* msgdata_next(const msgdata_t* parent, const msgdata_t* prev) {
  // A null parent is accepted without an assertion, so the result of a failed lookup can be passed
  // straight in and simply yields no children.
  if (!parent) return nullptr;
  msgdata_t pv = load_node(parent);
  if (!TL_ASSERT_MSG(is_block(pv.datatype), "dt == MSGDATATYPE_Object || dt == MSGDATATYPE_Array")) return nullptr;
  uint64_t start = 0, end = 0;
  if (!children_area(parent, pv, start, end)) return nullptr;
  uint64_t at = start;
  if (prev) {
    uint64_t p = addr_of(prev);
    uint32_t next = load32(prev, offsetof(msgdata_t, next_offset));
    // A next offset of 0 marks the last child. Requiring at least a full node also makes each step
    // move forward, which guarantees that the walk ends. A prev that lies before the children area
    // cannot belong to this parent.
    if (next < sizeof(msgdata_t) || p < start) return nullptr;
    at = p + next;
  }
  // The node itself must fit before its fields are loaded below.
  if (at + sizeof(msgdata_t) > end) return nullptr;
  const msgdata_t* node = node_at(at);
  msgdata_t v = load_node(node);
  // In a 48-byte area, a child at 16 with base_offset 16 and num_bytes 4 ends at 36 and is
  // returned; with num_bytes 20 it would end at 52, so the walk stops. A node without a payload
  // needs no such room.
  if (v.base_offset != 0 && at + v.base_offset + v.num_bytes > end) return nullptr;
  return node;
}

// Searches the children after the cursor first, then wraps to the start and stops at the cursor.
// With fields 1, 2, 3 and the cursor on 2 the order is 3, then 1. Reading fields in message order
// therefore costs about one step each. The cursor's own node is not examined, so asking again for
// the field it stands on finds only another child with that field.
const msgdata_t* msgdata_find(const msgdata_t* parent, const msgdata_t* cursor, uint16_t field) {
  if (!parent) return nullptr;
  if (cursor) {
    for (const msgdata_t* n = msgdata_next(parent, cursor); n; n = msgdata_next(parent, n))
      if (load16(n, offsetof(msgdata_t, field)) == field) return n;
  }
  for (const msgdata_t* n = msgdata_next(parent, nullptr); n && n != cursor; n = msgdata_next(parent, n))
    if (load16(n, offsetof(msgdata_t, field)) == field) return n;
  return nullptr;
}

// ---- [SECTION] Conversions and typed reads ------------------------------------------------------

namespace {

// Converts with saturation, because casting an out-of-range float to an integer is undefined in
// C++. The limits are doubles since powers of two such as 2^63 are exact there, while INT64_MAX is
// not. NaN becomes 0.
template <typename I>
I float_to_int(float f, double lo, double hi_exclusive, I min, I max) {
  if (std::isnan(f)) return 0;
  double d = f;
  if (d <= lo) return min;
  if (d >= hi_exclusive) return max;
  return static_cast<I>(d);  // truncates toward zero
}

}  // namespace

int32_t msg_float_to_s32(float v) {
  return float_to_int<int32_t>(v, -2147483648.0, 2147483648.0, INT32_MIN, INT32_MAX);
}
// The low limit is -1 and not 0 because values between them truncate to 0 anyway: -0.5 takes the
// cast and -1 takes the clamp, and both give 0. 5e9 gives UINT32_MAX.
uint32_t msg_float_to_u32(float v) { return float_to_int<uint32_t>(v, -1.0, 4294967296.0, 0, UINT32_MAX); }
int64_t msg_float_to_s64(float v) {
  return float_to_int<int64_t>(v, -9223372036854775808.0, 9223372036854775808.0, INT64_MIN, INT64_MAX);
}
uint64_t msg_float_to_u64(float v) { return float_to_int<uint64_t>(v, -1.0, 18446744073709551616.0, 0, UINT64_MAX); }

namespace {

// One overload per destination type lets convert_number pick the right saturation from T alone.
// They are written for the built-in types, as int64_t may be long rather than long long.
inline void float_to(float f, int& out) { out = msg_float_to_s32(f); }
inline void float_to(float f, unsigned& out) { out = msg_float_to_u32(f); }
inline void float_to(float f, long long& out) { out = msg_float_to_s64(f); }
inline void float_to(float f, unsigned long long& out) { out = msg_float_to_u64(f); }
inline void float_to(float f, float& out) { out = f; }

// One numeric node converted to T by the ordinary C rules (floats saturate).
template <typename T>
bool convert_number(const msgdata_t* node, T& out) {
  msgdata_t v = load_node(node);
  // The comparison relies on the convertible types being numbered no higher than F32. Bool is
  // excluded, so a boolean field cannot be read as a number, and the size must match the type
  // exactly before any payload byte is touched.
  if (v.datatype > MSGDATATYPE_F32 || v.datatype == MSGDATATYPE_Bool || !holds_fixed(v, v.datatype)) return false;
  const uint8_t* p = payload_of(node, v);
  switch (v.datatype) {
    case MSGDATATYPE_S32: {
      int32_t x;
      std::memcpy(&x, p, sizeof x);
      // Integer conversions do not saturate: an S32 of -1 read as unsigned gives 4294967295.
      out = static_cast<T>(x);
      return true;
    }
    case MSGDATATYPE_U32: {
      uint32_t x;
      std::memcpy(&x, p, sizeof x);
      out = static_cast<T>(x);
      return true;
    }
    case MSGDATATYPE_S64: {
      int64_t x;
      std::memcpy(&x, p, sizeof x);
      out = static_cast<T>(x);
      return true;
    }
    case MSGDATATYPE_U64: {
      uint64_t x;
      std::memcpy(&x, p, sizeof x);
      out = static_cast<T>(x);
      return true;
    }
    case MSGDATATYPE_F32: {
      float x;
      std::memcpy(&x, p, sizeof x);
      // A plain cast would be undefined for floats outside T's range, hence the detour through
      // float_to.
      float_to(x, out);
      return true;
    }
    default: return false;
  }
}

// The exact-type read behind msgdata_value: zero unless type and size match.
template <typename T>
bool read_fixed(const msgdata_t* node, uint8_t datatype, T& out) {
  out = T();
  msgdata_t v = load_node(node);
  if (!holds_fixed(v, datatype)) return false;
  // Copies as many bytes as T has, so each caller must pair T with a datatype of the same size.
  std::memcpy(&out, payload_of(node, v), sizeof out);
  return true;
}

}  // namespace

void msgdata_value(const msgdata_t* node, bool& out) {
  out = false;
  if (!TL_ASSERT(node != nullptr)) return;
  // Read as a byte first: copying a stored value such as 2 straight into a bool would give it an
  // invalid representation.
  uint8_t byte = 0;
  // The read is itself the assertion's condition, so that condition must be evaluated for the
  // value to arrive. The numeric overloads below depend on this as well.
  TL_ASSERT_MSG(read_fixed(node, MSGDATATYPE_Bool, byte), "dt == MSGDATATYPE_Bool && obj->num_bytes == 1");
  out = byte != 0;
}
void msgdata_value(const msgdata_t* node, int& out) {
  out = 0;
  if (!TL_ASSERT(node != nullptr)) return;
  TL_ASSERT_MSG(read_fixed(node, MSGDATATYPE_S32, out), "dt == MSGDATATYPE_S32 && obj->num_bytes == 4");
}
void msgdata_value(const msgdata_t* node, unsigned& out) {
  out = 0;
  if (!TL_ASSERT(node != nullptr)) return;
  TL_ASSERT_MSG(read_fixed(node, MSGDATATYPE_U32, out), "dt == MSGDATATYPE_U32 && obj->num_bytes == 4");
}
void msgdata_value(const msgdata_t* node, long long& out) {
  out = 0;
  if (!TL_ASSERT(node != nullptr)) return;
  TL_ASSERT_MSG(read_fixed(node, MSGDATATYPE_S64, out), "dt == MSGDATATYPE_S64 && obj->num_bytes == 8");
}
void msgdata_value(const msgdata_t* node, unsigned long long& out) {
  out = 0;
  if (!TL_ASSERT(node != nullptr)) return;
  TL_ASSERT_MSG(read_fixed(node, MSGDATATYPE_U64, out), "dt == MSGDATATYPE_U64 && obj->num_bytes == 8");
}
void msgdata_value(const msgdata_t* node, float& out) {
  out = 0;
  if (!TL_ASSERT(node != nullptr)) return;
  TL_ASSERT_MSG(read_fixed(node, MSGDATATYPE_F32, out), "dt == MSGDATATYPE_F32 && obj->num_bytes == 4");
}

void msgdata_value(const msgdata_t* node, string_t& out) {
  if (!TL_ASSERT(node != nullptr)) return string_clear(out);
  msgdata_t v = load_node(node);
  size_t length = 0;
  if (!TL_ASSERT_MSG(str_length(node, v, length), "dt == MSGDATATYPE_Str && cstr[length] == 0"))
    return string_clear(out);
  // The view points into the message, so the message bytes must stay alive and unchanged while out
  // is in use.
  string_setref(out, reinterpret_cast<const char*>(payload_of(node, v)), length);
}

void msgdata_value(const msgdata_t* node, stringarray_t& out) {
  if (!TL_ASSERT(node != nullptr)) return stringarray_setref(out, nullptr, 0);
  msgdata_t v = load_node(node);
  if (!TL_ASSERT_MSG(v.datatype == MSGDATATYPE_AStr, "dt == MSGDATATYPE_AStr"))
    return stringarray_setref(out, nullptr, 0);
  const uint8_t* p = payload_of(node, v);
  // A node without a payload becomes an empty array, whatever size it claims.
  stringarray_setref(out, p, p ? v.num_bytes : 0);
}

// There is no type check here: any node's payload can be viewed as raw bytes. The buffer reads by
// field further down accept only Raw.
void msgdata_value(const msgdata_t* node, buffer_t& out) {
  if (!TL_ASSERT(node != nullptr)) return buffer_setref(out, nullptr, 0);
  msgdata_t v = load_node(node);
  const uint8_t* p = payload_of(node, v);
  buffer_setref(out, p, p ? v.num_bytes : 0);
}

// Yields the first child of the block, whereas msgdata_get with the same output type yields the
// block itself. An empty block passes the size test with its 16 bytes and gives null without an
// assertion.
void msgdata_value(const msgdata_t* node, const msgdata_t*& out) {
  out = nullptr;
  if (!TL_ASSERT(node != nullptr)) return;
  msgdata_t v = load_node(node);
  if (!TL_ASSERT_MSG(is_block(v.datatype) && v.num_bytes >= sizeof(msgdata_t),
                     "(dt == MSGDATATYPE_Object || dt == MSGDATATYPE_Array) && obj->num_bytes >= sizeof(msgdata_t)"))
    return;
  out = msgdata_next(node, nullptr);
}

// ---- [SECTION] Field reads and lazy reads -------------------------------------------------------

namespace {

// With no cursor given, each lookup starts from the first child.
inline const msgdata_t* find_field(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field) {
  return msgdata_find(parent, cursor ? *cursor : nullptr, field);
}

template <typename T>
bool get_number(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, T& out) {
  const msgdata_t* n = find_field(parent, cursor, field);
  if (!n) return false;
  // The cursor moves as soon as the field is found, even if the conversion then fails. get_text
  // and get_bytes move it only on success.
  if (cursor) *cursor = n;
  return convert_number(n, out);
}

// A borrowed view of a Str's text, or false.
bool get_text(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, const char*& text, size_t& length) {
  const msgdata_t* n = find_field(parent, cursor, field);
  if (!n) return false;
  msgdata_t v = load_node(n);
  // A Str without a payload or without a NUL fails here, and the caller's output and cursor keep
  // their values.
  if (!str_length(n, v, length)) return false;
  text = reinterpret_cast<const char*>(payload_of(n, v));
  if (cursor) *cursor = n;
  return true;
}

// A borrowed view of a node's payload of the given type, or false.
bool get_bytes(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, uint8_t datatype,
               const uint8_t*& bytes, size_t& n) {
  const msgdata_t* node = find_field(parent, cursor, field);
  if (!node) return false;
  msgdata_t v = load_node(node);
  if (v.datatype != datatype) return false;
  bytes = payload_of(node, v);
  // A node of the right type without a payload still succeeds, as zero bytes, so an empty array or
  // buffer can be told apart from a missing field.
  n = bytes ? v.num_bytes : 0;
  if (cursor) *cursor = node;
  return true;
}

// changed is only ever set, not cleared, so one flag can collect the result of several fields; the
// caller resets it beforehand. A missing or unconvertible field leaves both value and changed
// alone.
template <typename T>
bool lazy_number(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, T& value) {
  T read{};
  if (!msgdata_get(parent, cursor, field, read)) return false;
  if (read != value) {  // a NaN always counts as a change
    value = read;
    changed = true;
  }
  return true;
}

}  // namespace

bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& out) {
  const msgdata_t* n = find_field(parent, cursor, field);
  if (!n) return false;
  // As in get_number, the cursor moves before the type is checked.
  if (cursor) *cursor = n;
  msgdata_t v = load_node(n);
  if (!holds_fixed(v, MSGDATATYPE_Bool)) return false;
  out = payload_of(n, v)[0] != 0;
  return true;
}
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, int& out) {
  return get_number(parent, cursor, field, out);
}
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, unsigned& out) {
  return get_number(parent, cursor, field, out);
}
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, long long& out) {
  return get_number(parent, cursor, field, out);
}
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, unsigned long long& out) {
  return get_number(parent, cursor, field, out);
}
bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, float& out) {
  return get_number(parent, cursor, field, out);
}

bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, string_t& out) {
  const char* text = nullptr;
  size_t length = 0;
  if (!get_text(parent, cursor, field, text, length)) return false;
  string_set(out, text, length);
  return true;
}

bool msgdata_getref(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, string_t& out) {
  const char* text = nullptr;
  size_t length = 0;
  if (!get_text(parent, cursor, field, text, length)) return false;
  string_setref(out, text, length);
  return true;
}

bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, stringarray_t& out) {
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (!get_bytes(parent, cursor, field, MSGDATATYPE_AStr, bytes, n)) return false;
  stringarray_scope view;
  // stringarray_set is given an array rather than bytes, so the payload is first wrapped in a
  // temporary view.
  stringarray_setref(view, bytes, n);
  stringarray_set(out, view);
  return true;
}

bool msgdata_getref(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, stringarray_t& out) {
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (!get_bytes(parent, cursor, field, MSGDATATYPE_AStr, bytes, n)) return false;
  stringarray_setref(out, bytes, n);
  return true;
}

bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, buffer_t& out) {
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (!get_bytes(parent, cursor, field, MSGDATATYPE_Raw, bytes, n)) return false;
  buffer_set(out, bytes, n);
  return true;
}

bool msgdata_getref(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, buffer_t& out) {
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (!get_bytes(parent, cursor, field, MSGDATATYPE_Raw, bytes, n)) return false;
  buffer_setref(out, bytes, n);
  return true;
}

bool msgdata_get(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, const msgdata_t*& out) {
  const msgdata_t* n = find_field(parent, cursor, field);
  // A field that exists but is not an Object or Array counts as not found, and neither out nor the
  // cursor changes.
  if (!n || !is_block(load_node(n).datatype)) return false;
  out = n;
  if (cursor) *cursor = n;
  return true;
}

bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, bool& value) {
  return lazy_number(parent, cursor, field, changed, value);
}
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, int& value) {
  return lazy_number(parent, cursor, field, changed, value);
}
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed,
                     unsigned& value) {
  return lazy_number(parent, cursor, field, changed, value);
}
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed,
                     long long& value) {
  return lazy_number(parent, cursor, field, changed, value);
}
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed,
                     unsigned long long& value) {
  return lazy_number(parent, cursor, field, changed, value);
}
bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed, float& value) {
  return lazy_number(parent, cursor, field, changed, value);
}

bool msgdata_lazyget(const msgdata_t* parent, const msgdata_t** cursor, uint16_t field, bool& changed,
                     string_t& value) {
  const char* text = nullptr;
  size_t length = 0;
  if (!get_text(parent, cursor, field, text, length)) return false;
  // Lengths are compared first, so memcmp runs only when both sides hold that many bytes. An equal
  // text skips string_set and leaves changed as it was.
  if (string_length(value) != length || std::memcmp(string_cstr(value), text, length) != 0) {
    string_set(value, text, length);
    changed = true;
  }
  return true;
}

// ---- [SECTION] Interpretation and validation ----------------------------------------------------

const msg_t* msg_interpret(const void* bytes, size_t length) {
  // The length must cover a full header before any header field is read.
  if (!bytes || length < sizeof(msg_t)) return nullptr;
  const msg_t* msg = static_cast<const msg_t*>(bytes);
  msg_t h = load_header(msg);
  // length may exceed num_bytes, so a message can be followed by other data in the same buffer;
  // from here on only num_bytes counts. Children are not looked at in this function: msgdata_next
  // bounds them during a walk and msg_validate checks them in full.
  if (h.marker != MSG_MARKER || length < h.num_bytes || h.num_bytes > MAX_MESSAGE_BYTES ||
      h.msg_type >= MSGTYPE_Unknown)
    return nullptr;
  if (h.data_offset != 0 && h.data_offset < sizeof(msg_t)) return nullptr;
  // A message without data is exactly its header and nothing more.
  if (h.data_offset == 0) return h.num_bytes == sizeof(msg_t) ? msg : nullptr;
  if (h.num_bytes < sizeof(msg_t) + sizeof(msgdata_t)) return nullptr;
  if (uint64_t(h.data_offset) + sizeof(msgdata_t) > h.num_bytes) return nullptr;
  msgdata_t root = load_node(reinterpret_cast<const msgdata_t*>(bytes_of(msg) + h.data_offset));
  // The root must end exactly where the message ends. With base_offset 16 and 40 payload bytes,
  // num_bytes is data_offset plus 56. An empty root has base_offset 0 and claims its own 16 bytes,
  // which keeps the same equation true.
  if (uint64_t(h.num_bytes) != uint64_t(h.data_offset) + root.base_offset + root.num_bytes) return nullptr;
  // The root has no siblings, and it must be a block because the fields hang below it.
  if (!is_block(root.datatype) || root.next_offset != 0) return nullptr;
  return msg;
}

msg_t* msg_interpret(void* bytes, size_t length) {
  // Casting const away is sound because the caller handed in writable bytes.
  return const_cast<msg_t*>(msg_interpret(static_cast<const void*>(bytes), length));
}

namespace {

// Returns false so a check can log and leave in one statement. A failure deep in the tree logs the
// exact condition first, then one line for each enclosing level as the recursion unwinds.
bool fail(const char* text) {
  log_writef(LOGLEVEL_Error, LOGMODULE_Message, "failed msgdata validation: %s", text);
  return false;
}

#define TL_MSG_CHECK_(cond, text) \
  if (!(cond)) return fail(text)

// Validates the node at `offset` (from the message start `m`) that must lie,
// with its payload or children area, before `end`. All sums are 64-bit.
bool validate_node(const uint8_t* m, uint64_t offset, uint64_t end, uint32_t depth) {
  // Tested before anything else, so nested blocks cannot drive the recursion beyond a fixed depth.
  // The root is depth 0.
  TL_MSG_CHECK_(depth <= MSG_MAX_DEPTH, "depth <= MSG_MAX_DEPTH");
  TL_MSG_CHECK_(offset + sizeof(msgdata_t) <= end, "node + sizeof(msgdata_t) <= end");
  const msgdata_t* node = reinterpret_cast<const msgdata_t*>(m + offset);
  msgdata_t v = load_node(node);
  const uint8_t dt = v.datatype;
  TL_MSG_CHECK_(msgdatatype_is_valid(msgdatatype_t(dt)), "msgdatatype_is_valid(dt)");
  // For fixed-size types the minimum and maximum coincide, which forces an exact size: a U32 must
  // be 4 bytes. A Str needs at least its NUL, and the remaining types may be empty.
  const uint64_t min_size = dt == MSGDATATYPE_Str ? 1 : fixed_size(dt);
  const uint64_t max_size = fixed_size(dt) ? fixed_size(dt) : MSGDATA_MAX_BYTES;
  TL_MSG_CHECK_(v.num_bytes >= min_size, "obj->num_bytes >= min_size");
  TL_MSG_CHECK_(v.num_bytes <= max_size, "obj->num_bytes <= max_size");
  TL_MSG_CHECK_(v.base_offset == 0 || v.base_offset >= sizeof(msgdata_t),
                "obj->base_offset == 0 || obj->base_offset >= sizeof(msgdata_t)");
  TL_MSG_CHECK_(v.base_offset == 0 || v.num_bytes > 0, "obj->num_bytes > 0");
  // Without a payload a node claims no bytes: 0, or its own 16 for an empty block.
  const uint64_t empty_size = is_block(dt) ? sizeof(msgdata_t) : 0;
  // Together with the minimum size this means numbers, Bool and Str must have a payload, since
  // their size cannot be 0. Blocks, AStr and Raw may go without one.
  TL_MSG_CHECK_(v.base_offset != 0 || v.num_bytes == empty_size,
                "obj->base_offset != 0 || obj->num_bytes == empty_size");
  TL_MSG_CHECK_(v.next_offset == 0 || v.next_offset >= sizeof(msgdata_t), "obj->next_offset >= sizeof(msgdata_t)");
  // The next sibling has to start past this node's payload, so siblings cannot overlap. With
  // base_offset 16 and num_bytes 5 the next offset must be at least 21.
  TL_MSG_CHECK_(v.next_offset == 0 || uint64_t(v.next_offset) >= uint64_t(v.base_offset) + v.num_bytes,
                "obj->next_offset >= obj->base_offset + obj->num_bytes");
  if (v.base_offset == 0) return true;

  const uint64_t payload = offset + v.base_offset;
  TL_MSG_CHECK_(payload + v.num_bytes <= end, "payload + obj->num_bytes <= end");
  const uint8_t* p = m + payload;
  if (dt == MSGDATATYPE_Str) {
    const uint64_t length = v.num_bytes - 1;
    const void* nul = std::memchr(p, 0, v.num_bytes);
    // The first NUL must be the last byte. An inner NUL is refused here, although str_length would
    // accept it and cut the text short.
    TL_MSG_CHECK_(nul != nullptr && uint64_t(bytes_of(nul) - p) == length,
                  "cstr[length] == 0 && length == strlen(cstr)");
  } else if (dt == MSGDATATYPE_AStr) {
    // A final NUL guarantees that every string in the array is terminated. The index is in range
    // because a payload of size 0 was rejected above.
    TL_MSG_CHECK_(p[v.num_bytes - 1] == 0, "astr[obj->num_bytes - 1] == 0");
  } else if (is_block(dt)) {
    // Children are held to their parent's area, not to the message end, so each level nests inside
    // the one above.
    const uint64_t area_end = payload + v.num_bytes;
    uint64_t child = payload;
    for (;;) {
      // The child is validated before its next offset is read, which ensures the node is in range
      // and that a nonzero offset moves forward by at least one node. A block with a payload must
      // therefore hold at least one valid child.
      TL_MSG_CHECK_(validate_node(m, child, area_end, depth + 1), "msgdata_validate(next, depth + 1)");
      const uint32_t next = load32(m + child, offsetof(msgdata_t, next_offset));
      if (next == 0) break;
      TL_MSG_CHECK_(child + next < area_end,
                    "next->next_offset <= obj->base_offset + obj->num_bytes - sizeof(msgdata_t)");
      child += next;
      TL_MSG_CHECK_(child + sizeof(msgdata_t) <= area_end, "ptr + sizeof(msgdata_t) <= end");
    }
  }
  return true;
}

}  // namespace

// Takes no buffer length, so the caller must already know that num_bytes bytes are readable, as
// msg_interpret confirms. The header rules are the same as there, but here each failure is logged.
bool msg_validate(const msg_t* obj) {
  TL_MSG_CHECK_(obj != nullptr, "obj != nullptr");
  const msg_t h = load_header(obj);
  TL_MSG_CHECK_(h.marker == MSG_MARKER, "obj->marker == MSG_MARKER");
  const msgtype_t mt = h.msg_type < MSGTYPE_Unknown ? msgtype_t(h.msg_type) : MSGTYPE_Unknown;
  TL_MSG_CHECK_(msgtype_is_valid(mt), "msgtype_is_valid(mt)");
  TL_MSG_CHECK_(h.num_bytes <= MAX_MESSAGE_BYTES, "obj->num_bytes <= MAX_MESSAGE_BYTES");
  TL_MSG_CHECK_(h.data_offset == 0 || h.data_offset >= sizeof(msg_t),
                "obj->data_offset == 0 || obj->data_offset >= sizeof(msg_t)");
  if (h.data_offset == 0) {
    TL_MSG_CHECK_(h.num_bytes == sizeof(msg_t), "obj->num_bytes == sizeof(msg_t)");
    return true;
  }
  TL_MSG_CHECK_(h.num_bytes >= sizeof(msg_t) + sizeof(msgdata_t),
                "obj->num_bytes >= sizeof(msg_t) + sizeof(msgdata_t)");
  TL_MSG_CHECK_(uint64_t(h.data_offset) + sizeof(msgdata_t) <= h.num_bytes,
                "obj->data_offset + sizeof(msgdata_t) <= obj->num_bytes");
  const uint8_t* m = bytes_of(obj);
  const msgdata_t data = load_node(reinterpret_cast<const msgdata_t*>(m + h.data_offset));
  TL_MSG_CHECK_(uint64_t(h.num_bytes) == uint64_t(h.data_offset) + data.base_offset + data.num_bytes,
                "obj->num_bytes == obj->data_offset + data->base_offset + data->num_bytes");
  TL_MSG_CHECK_(is_block(data.datatype), "data->datatype == MSGDATATYPE_Object || data->datatype == MSGDATATYPE_Array");
  TL_MSG_CHECK_(data.next_offset == 0, "data->next_offset == 0");
  TL_MSG_CHECK_(validate_node(m, h.data_offset, h.num_bytes, 0), "msgdata_validate(data, 0)");
  return true;
}

#undef TL_MSG_CHECK_

// ---- [SECTION] Dump -----------------------------------------------------------------------------
//
// Walks with msgdata_next, which keeps every node inside its parent, and reads
// each payload against its own size, so any interpreted message is safe to dump.

namespace {

constexpr uint32_t DUMP_MAX_INDENT = 16;
constexpr uint64_t DUMP_MAX_RAW = 64;
const char k_spaces[] = "                ";  // DUMP_MAX_INDENT spaces

// Declared ahead because dump_node and dump_children call each other.
void dump_children(const msgdata_t* parent, uint32_t indent, uint32_t depth, string_t& out);

void dump_node(const msgdata_t* node, uint32_t indent, uint32_t depth, string_t& out) {
  // Points into the tail of the space string: indent 4 starts at position 12 and leaves 4 spaces.
  // Deeper indents are clamped to 16, so the pointer stays inside the array.
  const char* pad = k_spaces + (DUMP_MAX_INDENT - (indent < DUMP_MAX_INDENT ? indent : DUMP_MAX_INDENT));
  msgdata_t v = load_node(node);
  string_t name = msgfield_to_str(v.field);
  if (string_not_empty(name))
    string_appendf(out, "%s%s:", pad, string_cstr(name));
  else
    string_appendf(out, "%sfield[%hu]:", pad, v.field);
  string_term(name);

  const uint8_t* p = payload_of(node, v);
  const uint8_t dt = v.datatype;
  // Filters out fixed-size nodes with a wrong size or no payload, which lets the numeric cases
  // below read p without checks of their own.
  if (fixed_size(dt) && !holds_fixed(v, dt)) {
    string_append(out, " (invalid)\n");
    return;
  }
  switch (dt) {
    case MSGDATATYPE_Bool: string_appendf(out, " %s\n", p[0] ? "true" : "false"); break;
    case MSGDATATYPE_S32: {
      int32_t x;
      std::memcpy(&x, p, sizeof x);
      string_appendf(out, " %d\n", x);
      break;
    }
    case MSGDATATYPE_U32: {
      uint32_t x;
      std::memcpy(&x, p, sizeof x);
      string_appendf(out, " %u\n", x);
      break;
    }
    case MSGDATATYPE_S64: {
      long long x;
      std::memcpy(&x, p, sizeof x);
      string_appendf(out, " %lld\n", x);
      break;
    }
    case MSGDATATYPE_U64: {
      unsigned long long x;
      std::memcpy(&x, p, sizeof x);
      string_appendf(out, " %llu\n", x);
      break;
    }
    case MSGDATATYPE_F32: {
      float x;
      std::memcpy(&x, p, sizeof x);
      string_appendf(out, " %f\n", double(x));
      break;
    }
    case MSGDATATYPE_Str: {
      size_t n = p ? v.num_bytes : 0;
      const void* nul = n ? std::memchr(p, 0, n) : nullptr;
      // A text without a NUL is shown up to the end of its payload, so the dump also copes with
      // messages that were not validated.
      size_t length = nul ? size_t(bytes_of(nul) - p) : n;
      string_append(out, " \"");
      string_append(out, reinterpret_cast<const char*>(p), length);
      string_append(out, "\"\n");
      break;
    }
    case MSGDATATYPE_AStr: {
      size_t n = p ? v.num_bytes : 0;
      string_append(out, " [");
      // Splits the payload at its NULs: "a", NUL, "bc", NUL is 5 bytes, giving length 1 at 0,
      // length 2 at 2, and an end at 5. An unterminated last string takes the remaining bytes,
      // after which at passes n and the loop stops.
      for (size_t at = 0; at < n;) {
        const void* nul = std::memchr(p + at, 0, n - at);
        size_t length = nul ? size_t(bytes_of(nul) - (p + at)) : n - at;
        if (at) string_append(out, ",");
        string_append(out, "\"");
        string_append(out, reinterpret_cast<const char*>(p + at), length);
        string_append(out, "\"");
        at += length + 1;
      }
      string_append(out, "]\n");
      break;
    }
    case MSGDATATYPE_Raw: {
      unsigned long long n = p ? v.num_bytes : 0;
      string_appendf(out, " %llu bytes (showing max 64)\n", n);
      // The line above prints the full size, while the hex output is cut at 64 bytes to keep large
      // payloads from flooding the dump.
      string_appendh(out, p, size_t(n < DUMP_MAX_RAW ? n : DUMP_MAX_RAW));
      string_append(out, "\n");
      break;
    }
    case MSGDATATYPE_Object:
    case MSGDATATYPE_Array:
      string_append(out, "\n");
      dump_children(node, indent + 2, depth + 1, out);
      break;
    default: string_append(out, " (invalid)\n"); break;
  }
}

// A bus id by the name it was given, or by number.
void dump_id(string_t& out, const char* label, uint32_t id) {
  string_t name = msgbus_name_of(id);
  if (string_not_empty(name))
    string_appendf(out, "%s%s\n", label, string_cstr(name));
  else
    string_appendf(out, "%s%u\n", label, id);
  string_term(name);
}

void dump_children(const msgdata_t* parent, uint32_t indent, uint32_t depth, string_t& out) {
  if (depth > MSG_MAX_DEPTH) return;  // a deeper tree is invalid; the dump stays bounded
  for (const msgdata_t* n = msgdata_next(parent, nullptr); n; n = msgdata_next(parent, n))
    dump_node(n, indent, depth, out);
}

}  // namespace

// Appends to out without clearing it, so text already there is kept.
void msg_to_str(const msg_t* msg, string_t& out) {
  if (!TL_ASSERT(msg != nullptr)) return;
  const msg_t h = load_header(msg);
  string_appendf(out, "num_bytes:   %u\n", h.num_bytes);
  string_appendf(out, "seq_num:     %u\n", h.seq_num);
  string_appendf(out, "user_id:     %u\n", h.user_id);
  dump_id(out, "src_id:      ", h.src_id);
  dump_id(out, "dst_id:      ", h.dst_id);
  string_appendf(out, "src_session: %u\n", h.src_session);
  string_appendf(out, "dst_session: %u\n", h.dst_session);
  string_t name = msgid_to_str(h.msg_id);
  if (string_not_empty(name))
    string_appendf(out, "msg_id:      %s\n", string_cstr(name));
  else
    string_appendf(out, "msg_id:      %hu\n", h.msg_id);
  string_term(name);
  msgtype_t type = h.msg_type < MSGTYPE_Unknown ? msgtype_t(h.msg_type) : MSGTYPE_Unknown;
  string_appendf(out, "type:        %s\n", string_cstr(msgtype_to_str(type)));
  string_appendf(out, "flags:       0x%08x\n", h.flags);
  // Null for a message without data, in which case the dump ends after the header lines.
  const msgdata_t* root = msg_data(msg);
  // The root gets no line of its own; its children start unindented at depth 1, the same numbering
  // validate_node uses.
  if (root && is_block(load_node(root).datatype)) dump_children(root, 0, 1, out);
}

}  // namespace tl
