// Message builder: one message per lock cycle, written in place into a reused arena.
#include "tl/core/msgbuilder.h"

#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgname.h"

namespace tl {

namespace {

// The largest message the builder writes: a root whose children area has the
// per-node maximum (so every nested area and field is within it too).
constexpr uint64_t BUILD_MAX_BYTES = sizeof(msg_t) + sizeof(msgdata_t) + uint64_t(MSGDATA_MAX_BYTES) < MAX_MESSAGE_BYTES
                                         ? sizeof(msg_t) + sizeof(msgdata_t) + uint64_t(MSGDATA_MAX_BYTES)
                                         : uint64_t(MAX_MESSAGE_BYTES);
// Headroom above the largest message, so a full arena still has capacity > length.
constexpr uint64_t ARENA_SLACK = 1024;
static_assert(MAX_MESSAGE_BYTES + ARENA_SLACK < (uint64_t(1) << 32), "arena sizes are 32-bit");

inline uint64_t round_up(uint64_t v, uint64_t alignment) {
  return alignment > 1 ? (v + alignment - 1) / alignment * alignment : v;
}

inline msgdata_t* node_at(msgbuilder_t& b, uint32_t offset) { return reinterpret_cast<msgdata_t*>(b.arena + offset); }

// Makes room for the bytes [start, start + n) of the message at msg_offset,
// which may not grow beyond `limit`. Growth adds n + 2 x capacity + 1024 bytes
// (at least doubling), computed in 64 bits and capped near the maximum.
bool reserve(msgbuilder_t& b, uint64_t start, uint64_t n, uint64_t limit) {
  const uint64_t end = start + n;
  if (end - b.msg_offset > limit) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgbuilder: message would exceed %llu bytes",
               (unsigned long long)limit);
    return false;
  }
  if (b.arena && end < b.capacity) return true;
  uint64_t size = n + 2 * uint64_t(b.capacity) + 1024;
  const uint64_t cap = MAX_MESSAGE_BYTES + ARENA_SLACK;
  if (size > cap) size = cap;
  if (size <= end) size = end + 1;
  void* block = nullptr;
  if (b.arena && !memory_is_unique(b.arena)) {
    // Someone took the arena during this cycle: grow into a copy of our own.
    block = memory_alloc(size_t(size), 16, MSGBUILDER_TAG, MEMFLAG_None);
    if (!block) return false;
    std::memcpy(block, b.arena, b.length);
    memory_decref(b.arena);
  } else {
    // The arena is the builder's alone: resizing lets the allocator move its
    // pages rather than copy a large message's bytes.
    block = b.arena ? memory_realloc(b.arena, size_t(size), 16, MSGBUILDER_TAG, MEMFLAG_None)
                    : memory_alloc(size_t(size), 16, MSGBUILDER_TAG, MEMFLAG_None);
  }
  uint8_t* arena = static_cast<uint8_t*>(block);
  if (!arena) return false;
  b.arena = arena;
  b.capacity = uint32_t(size);
  return true;
}

// Moves length to `start`, zeroing the padding so no stale bytes leave the process.
inline void pad_to(msgbuilder_t& b, uint64_t start) {
  if (start > b.length) std::memset(b.arena + b.length, 0, size_t(start - b.length));
}

bool field_fits(uint16_t field, uint64_t n) {
  if (n <= MSGDATA_MAX_BYTES) return true;
  log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgbuilder: field %hu of %llu bytes exceeds the maximum of %u bytes",
             field, (unsigned long long)n, MSGDATA_MAX_BYTES);
  return false;
}

bool level_fits(const msgbuilder_t& b) {
  if (b.depth <= MSG_MAX_DEPTH) return true;
  log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgbuilder: nesting deeper than %u levels", MSG_MAX_DEPTH);
  return false;
}

// A field goes into an open block, never beside the root.
bool can_add(const msgbuilder_t& b) {
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  if (!TL_ASSERT_MSG(b.depth > 0, "obj.depth > 0")) return false;
  return level_fits(b);
}

// Appends a node with an n-byte payload and copies `bytes` into it.
bool add_bytes(msgbuilder_t& b, uint16_t field, msgdatatype_t type, const void* bytes, uint64_t n, uint32_t alignment) {
  if (!can_add(b) || !field_fits(field, n)) return false;
  uint32_t node = 0;
  if (!msgbuilder_alloc_data(b, field, type, uint32_t(n), alignment, node)) return false;
  if (n) std::memcpy(b.arena + node + node_at(b, node)->base_offset, bytes, size_t(n));
  return true;
}

}  // namespace

void msgbuilder_init(msgbuilder_t& b) {
  b.arena = nullptr;
  b.capacity = 0;
  b.length = 0;
  b.msg_offset = 0;
  b.open_block = 0;
  b.last_child = 0;
  b.depth = 0;
  b.is_locked = false;
}

void msgbuilder_term(msgbuilder_t& b) {
  if (b.arena) memory_decref(b.arena);
  msgbuilder_init(b);
}

void msgbuilder_lock(msgbuilder_t& b) {
  TL_ASSERT_MSG(!b.is_locked, "!obj.is_locked");
  // An earlier message still out by reference stays as it is: build anew.
  if (b.arena && !memory_is_unique(b.arena)) {
    memory_decref(b.arena);
    b.arena = nullptr;
    b.capacity = 0;
  }
  b.length = 0;
  b.msg_offset = 0;
  b.open_block = 0;
  b.last_child = 0;
  b.depth = 0;
  b.is_locked = true;
}

void msgbuilder_unlock(msgbuilder_t& b) {
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  // A message pointer kept past its cycle then fails every marker check; one
  // that left by reference is its holders' and stays whole.
  if (b.arena && memory_is_unique(b.arena) && uint64_t(b.msg_offset) + sizeof(msg_t) <= b.capacity)
    std::memset(b.arena + b.msg_offset, 0, sizeof(msg_t));
  b.is_locked = false;
}

bool msgbuilder_alloc(msgbuilder_t& b, uint32_t n, uint32_t alignment, uint32_t& offset) {
  if (!TL_ASSERT_MSG(n > 0, "num_bytes > 0")) return false;
  if (!TL_ASSERT_MSG(alignment <= 16, "alignment <= 16")) return false;
  // Alignment counts from the message start, as readers see it.
  const uint64_t start = b.msg_offset + round_up(uint64_t(b.length) - b.msg_offset, alignment);
  if (!reserve(b, start, n, BUILD_MAX_BYTES)) return false;
  pad_to(b, start);
  b.length = uint32_t(start + n);
  offset = uint32_t(start);
  return true;
}

bool msgbuilder_alloc_data(msgbuilder_t& b, uint16_t field, msgdatatype_t type, uint32_t n, uint32_t alignment,
                           uint32_t& offset) {
  const uint32_t before = b.length;
  const uint64_t start = round_up(b.length, 4);
  if (!reserve(b, start, sizeof(msgdata_t), BUILD_MAX_BYTES)) return false;
  pad_to(b, start);
  b.length = uint32_t(start + sizeof(msgdata_t));
  uint32_t payload = 0;
  if (n > 0 && !msgbuilder_alloc(b, n, alignment, payload)) {
    b.length = before;  // the node was never linked: drop it
    return false;
  }

  const uint32_t at = uint32_t(start);
  msgdata_t* node = node_at(b, at);
  node->num_bytes = n;
  node->field = field;
  node->datatype = uint8_t(type);
  node->reserved = 0;
  node->next_offset = 0;
  node->base_offset = n > 0 ? payload - at : 0;

  if (b.last_child) {
    msgdata_t* prev = node_at(b, b.last_child);
    TL_ASSERT_MSG(prev->next_offset == 0, "prev->next_offset == 0");
    prev->next_offset = at - b.last_child;
  } else if (b.depth > 0) {
    msgdata_t* parent = node_at(b, b.open_block);
    TL_ASSERT_MSG(parent->base_offset == 0, "parent->base_offset == 0");
    parent->base_offset = at - b.open_block;
  }
  b.last_child = at;
  offset = at;
  return true;
}

bool msgbuilder_begin(msgbuilder_t& b, uint16_t id, msgdatatype_t type) {
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  if (!TL_ASSERT_MSG(type == MSGDATATYPE_Object || type == MSGDATATYPE_Array,
                     "type == MSGDATATYPE_Object || type == MSGDATATYPE_Array"))
    return false;
  if (!level_fits(b)) return false;
  const bool root = b.depth == 0;
  if (root) {
    // One lock cycle holds one message.
    if (!TL_ASSERT_MSG(b.length == 0, "obj.length == 0")) return false;
    const uint64_t start = round_up(b.length, 4);
    b.msg_offset = uint32_t(start);
    if (!reserve(b, start, sizeof(msg_t), BUILD_MAX_BYTES)) return false;
    pad_to(b, start);
    b.length = uint32_t(start + sizeof(msg_t));
  }
  uint32_t node = 0;
  if (!msgbuilder_alloc_data(b, root ? 0 : id, type, 0, 0, node)) {
    if (root) b.length = b.msg_offset;
    return false;
  }
  if (root) {
    msg_t* h = reinterpret_cast<msg_t*>(b.arena + b.msg_offset);
    std::memset(h, 0, sizeof(msg_t));
    h->marker = MSG_MARKER;
    h->data_offset = node - b.msg_offset;
    h->msg_id = id;
  }
  msgdata_t* n = node_at(b, node);
  n->num_bytes = b.open_block;
  n->next_offset = b.last_child;
  b.depth += 1;
  b.open_block = node;
  b.last_child = 0;
  return true;
}

bool msgbuilder_end(msgbuilder_t& b, msg_t** out) {
  if (out) *out = nullptr;
  if (b.depth == 0 || !b.arena) return false;
  const uint32_t at = b.open_block;
  msgdata_t* n = node_at(b, at);
  const uint32_t saved_block = n->num_bytes;
  const uint32_t saved_last = n->next_offset;
  n->num_bytes = b.length - at - n->base_offset;
  n->next_offset = 0;
  b.open_block = saved_block;
  b.last_child = saved_last;
  b.depth -= 1;
  if (b.depth > 0) return true;
  msg_t* msg = reinterpret_cast<msg_t*>(b.arena + b.msg_offset);
  msg->num_bytes = b.length - b.msg_offset;
  if (!TL_ASSERT_MSG(out != nullptr, "msg != nullptr")) return false;
  *out = msg;
  return true;
}

bool msgbuilder_add(msgbuilder_t& b, uint16_t field, bool value) {
  const uint8_t byte = value ? 1 : 0;
  return add_bytes(b, field, MSGDATATYPE_Bool, &byte, 1, 1);
}
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, int value) {
  const int32_t v = value;
  return add_bytes(b, field, MSGDATATYPE_S32, &v, 4, 4);
}
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, unsigned value) {
  const uint32_t v = value;
  return add_bytes(b, field, MSGDATATYPE_U32, &v, 4, 4);
}
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, long long value) {
  const int64_t v = value;
  return add_bytes(b, field, MSGDATATYPE_S64, &v, 8, 8);
}
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, unsigned long long value) {
  const uint64_t v = value;
  return add_bytes(b, field, MSGDATATYPE_U64, &v, 8, 8);
}
bool msgbuilder_add(msgbuilder_t& b, uint16_t field, float value) {
  return add_bytes(b, field, MSGDATATYPE_F32, &value, 4, 4);
}

bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const string_t& value) {
  const size_t length = string_length(value);
  const char* text = string_cstr(value);
  // A text holding a NUL would fail every reader's Str check.
  if (length && std::memchr(text, 0, length)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgbuilder: text of field %hu holds a NUL byte", field);
    return false;
  }
  if (!can_add(b) || !field_fits(field, uint64_t(length) + 1)) return false;
  uint32_t node = 0;
  if (!msgbuilder_alloc_data(b, field, MSGDATATYPE_Str, uint32_t(length + 1), 1, node)) return false;
  uint8_t* p = b.arena + node + node_at(b, node)->base_offset;
  if (length) std::memcpy(p, text, length);
  p[length] = 0;
  return true;
}

bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const stringarray_t& value) {
  const uint64_t n = stringarray_num_bytes(value);
  const uint8_t* bytes = stringarray_ptr(value);
  if (n && (!bytes || bytes[n - 1] != 0)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgbuilder: string array of field %hu lacks its final NUL", field);
    return false;
  }
  return add_bytes(b, field, MSGDATATYPE_AStr, bytes, n, 1);
}

bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const buffer_t& value) {
  const uint64_t n = buffer_num_bytes(value);
  if (n && !buffer_ptr(value)) return false;
  return add_bytes(b, field, MSGDATATYPE_Raw, buffer_ptr(value), n, 1);
}

bool msgbuilder_share(const msgbuilder_t& b, buffer_t& out) {
  buffer_clear(out);
  if (!b.arena || b.depth != 0 || b.length <= b.msg_offset) return false;
  const msg_t* msg = reinterpret_cast<const msg_t*>(b.arena + b.msg_offset);
  if (msg->marker != MSG_MARKER || msg->num_bytes != b.length - b.msg_offset) return false;
  buffer_term(out);
  memory_incref(b.arena);
  out.ptr = b.arena + b.msg_offset;
  out.mem = b.arena;
  out.num_bytes = msg->num_bytes;
  out.max_bytes = b.length;  // the block's bytes in use, counted from its start
  out.tag = MSGBUILDER_TAG;
  out.flags = BUFFERFLAG_None;
  out.storage = BUFFERSTORAGE_DynamicAllocation;
  return true;
}

bool msgbuilder_copy(msgbuilder_t& b, const msg_t* msg, msg_t** out) {
  if (out) *out = nullptr;
  if (!msg) return false;
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  if (!TL_ASSERT_MSG(b.depth == 0 && b.length == 0, "obj.depth == 0 && obj.length == 0")) return false;
  const uint32_t n = msg_num_bytes(msg);
  if (n < sizeof(msg_t) || n > MAX_MESSAGE_BYTES) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgbuilder: cannot copy a message of %u bytes", n);
    return false;
  }
  const uint64_t start = round_up(b.length, 4);
  b.msg_offset = uint32_t(start);
  if (!reserve(b, start, n, MAX_MESSAGE_BYTES)) return false;
  pad_to(b, start);
  std::memcpy(b.arena + start, msg, n);
  b.length = uint32_t(start + n);
  if (out) *out = reinterpret_cast<msg_t*>(b.arena + start);
  return true;
}

}  // namespace tl
