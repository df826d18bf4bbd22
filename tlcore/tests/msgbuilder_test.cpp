// Message builder and framer: exact layouts, limits, JSON values, framing.
//
// [SECTION] Layouts
// [SECTION] Limits
// [SECTION] JSON values
// [SECTION] Framer
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msgtest.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgframer.h"
#include "tl/core/msgname.h"
#include "tltest.h"

using namespace tl;

namespace {

using builder = tltest::locked_msgbuilder;

// Distance in bytes from the start of the message, the origin that the expected layouts below are
// counted from. `p` must point into the same message.
size_t offset_in(const msg_t* msg, const void* p) {
  return size_t(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(msg));
}

}  // namespace

// ---- [SECTION] Layouts --------------------------------------------------------------------------

TEST(MsgBuilder, EmptyRootIs80Bytes) {
  // Both block types can be a root, and an empty one is written the same way apart from its
  // datatype.
  for (msgdatatype_t type : {MSGDATATYPE_Object, MSGDATATYPE_Array}) {
    builder t;
    ASSERT_TRUE(msgbuilder_begin(t, 7, type));
    msg_t* msg = nullptr;
    ASSERT_TRUE(msgbuilder_end(t, &msg));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg_num_bytes(msg), 80u);
    EXPECT_EQ(msg->data_offset, 64u);
    EXPECT_EQ(msg_id(msg), 7);
    const msgdata_t* root = msg_data(msg);
    EXPECT_EQ(root->base_offset, 0u);
    // An empty block has no payload but still counts 16 bytes, so the rule total = data_offset +
    // base_offset + num_bytes holds: 64 + 0 + 16 = 80.
    EXPECT_EQ(root->num_bytes, 16u);
    EXPECT_EQ(root->datatype, type);
    EXPECT_TRUE(msg_validate(msg));
    // The first header reservation makes a 2 x 0 + 1088 byte arena.
    EXPECT_EQ(t->capacity, 1088u);
  }
}

TEST(MsgBuilder, PayloadAlignmentCountsFromTheMessage) {
  builder t;
  // The one-byte Bool comes first on purpose, because it leaves the write position at 97 and
  // forces padding before the next node.
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  msgbuilder_add(t, 1, true);
  msgbuilder_add(t, 2, 0x0102030405060708ull);
  msgbuilder_add(t, 3, 9);
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(t, &msg));
  ASSERT_TRUE(msg_validate(msg));
  // Bool node 80, payload 96; U64 node 100 (next 4-byte boundary), payload 120
  // (next 8-byte boundary); S32 node 128, payload 144; 148 bytes in all.
  const msgdata_t* root = msg_data(msg);
  const msgdata_t* a = msgdata_next(root, nullptr);
  const msgdata_t* b = msgdata_next(root, a);
  const msgdata_t* c = msgdata_next(root, b);
  EXPECT_EQ(offset_in(msg, a), 80u);
  EXPECT_EQ(offset_in(msg, msgdata_ptr(a)), 96u);
  EXPECT_EQ(offset_in(msg, b), 100u);
  EXPECT_EQ(offset_in(msg, msgdata_ptr(b)), 120u);
  EXPECT_EQ(offset_in(msg, c), 128u);
  EXPECT_EQ(offset_in(msg, msgdata_ptr(c)), 144u);
  EXPECT_EQ(msg_num_bytes(msg), 148u);
  EXPECT_EQ(root->base_offset, 16u);
  // The root's children area starts right after its node at 80 and includes the padding between
  // the children.
  EXPECT_EQ(root->num_bytes, 148u - 80u);
  // Counted from node to node: 16 bytes of node, 1 of payload and 3 of padding.
  EXPECT_EQ(a->next_offset, 20u);
  // 16 bytes of node, 4 of padding to bring the payload to 120, and 8 of payload. The padding
  // belongs to this node's base_offset, which is 20 and not 16.
  EXPECT_EQ(b->next_offset, 28u);
  // Zero marks the last child of a block.
  EXPECT_EQ(c->next_offset, 0u);
}

TEST(MsgBuilder, EmptyValuesAndNestedBlocks) {
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  string_t empty;
  string_init(empty);
  stringarray_t sa;
  stringarray_init(sa);
  buffer_t buf;
  buffer_init(buf);
  ASSERT_TRUE(msgbuilder_add(t, 1, empty));
  ASSERT_TRUE(msgbuilder_add(t, 2, sa));
  ASSERT_TRUE(msgbuilder_add(t, 3, buf));
  ASSERT_TRUE(msgbuilder_begin(t, 4, MSGDATATYPE_Array));
  ASSERT_TRUE(msgbuilder_end(t, nullptr));
  ASSERT_TRUE(msgbuilder_begin(t, 5, MSGDATATYPE_Object));
  ASSERT_TRUE(msgbuilder_add(t, 6, 1u));
  ASSERT_TRUE(msgbuilder_end(t, nullptr));
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(t, &msg));
  ASSERT_TRUE(msg_validate(msg));
  const msgdata_t* root = msg_data(msg);
  struct row {
    uint16_t field;
    uint32_t num_bytes;
    bool has_payload;
  };
  // An empty Str still stores its NUL and so has a payload of one byte, while an empty AStr or Raw
  // stores nothing. An empty Array counts 16 bytes without a payload. Object 5 holds one U32: 16
  // bytes of node and 4 of value make 20.
  const row rows[] = {{1, 1, true}, {2, 0, false}, {3, 0, false}, {4, 16, false}, {5, 20, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.field);
    const msgdata_t* n = msgdata_find(root, nullptr, r.field);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(msgdata_num_bytes(n), r.num_bytes);
    EXPECT_EQ(msgdata_ptr(n) != nullptr, r.has_payload);
  }
  string_scope s;
  EXPECT_TRUE(msgdata_get(root, nullptr, 1, s));
  EXPECT_TRUE(string_is_empty(s));
  const msgdata_t* inner = nullptr;
  ASSERT_TRUE(msgdata_get(root, nullptr, 5, inner));
  EXPECT_EQ(inner->base_offset, 16u);
  unsigned u = 0;
  EXPECT_TRUE(msgdata_get(inner, nullptr, 6, u));
  EXPECT_EQ(u, 1u);
}

TEST(MsgBuilder, UnlockMakesTheMessageUnrecognisable) {
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(t, &msg));
  // Unlocking ends the life of the message, though `msg` still holds its old address. The spoilt
  // marker makes use of such a leftover pointer show up in validation.
  msgbuilder_unlock(t);
  tltest::log_capture log;
  EXPECT_FALSE(msg_validate(msg));
  EXPECT_TRUE(log.contains("failed msgdata validation: obj->marker == MSG_MARKER"));
}

TEST(MsgBuilder, MisuseAssertsAndFails) {
  builder t;
  tltest::expect_asserts guard;
  // A non-null start value, so the null seen after the failed end must have been written by
  // msgbuilder_end.
  msg_t* msg = reinterpret_cast<msg_t*>(1);
  EXPECT_FALSE(msgbuilder_end(t, &msg));  // nothing open
  EXPECT_EQ(msg, nullptr);
  EXPECT_FALSE(msgbuilder_add(t, 1, 5));  // no block open
  // S32 is not a block type, and blocks are all that msgbuilder_begin can open.
  EXPECT_FALSE(msgbuilder_begin(t, 1, MSGDATATYPE_S32));
  ASSERT_TRUE(msgbuilder_begin(t, 1, MSGDATATYPE_Object));
  EXPECT_FALSE(msgbuilder_end(t, nullptr));  // the root needs `out`
  // One message per lock cycle.
  EXPECT_FALSE(msgbuilder_begin(t, 2, MSGDATATYPE_Object));
  // Five calls above are refused. The bound asks for four asserts, so it leaves room for one
  // refusal without an assert.
  EXPECT_GE(guard.count(), 4u);
}

TEST(MsgBuilder, CopyIsByteExact) {
  builder src;
  msgbuilder_begin(src, 9, MSGDATATYPE_Object);
  string_t s = string_make("odd");
  msgbuilder_add(src, 1, s);
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(src, &msg));

  // A second builder, because `msg` lives in the memory of `src`, which must stay locked until the
  // comparison is done.
  builder dst;
  msg_t* copy = nullptr;
  ASSERT_TRUE(msgbuilder_copy(dst, msg, &copy));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, msg);
  ASSERT_EQ(msg_num_bytes(copy), msg_num_bytes(msg));
  // Header and nodes match byte for byte. Positions inside a message are stored as offsets, so the
  // bytes keep their meaning at another address.
  EXPECT_EQ(std::memcmp(copy, msg, msg_num_bytes(msg)), 0);
  EXPECT_TRUE(msg_validate(copy));
  EXPECT_FALSE(msgbuilder_copy(dst, nullptr, &copy));
}

// ---- [SECTION] Limits ---------------------------------------------------------------------------
// Whatever the builder writes, validation accepts.

TEST(MsgBuilder, DepthLimitMatchesValidation) {
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Array);
  // The root is level 0, so the loop brings the number of open blocks to MSG_MAX_DEPTH + 1, the
  // deepest nesting that validation accepts.
  for (uint32_t level = 1; level <= MSG_MAX_DEPTH; ++level) ASSERT_TRUE(msgbuilder_begin(t, 0, MSGDATATYPE_Array));
  {
    tltest::log_capture log;
    EXPECT_FALSE(msgbuilder_begin(t, 0, MSGDATATYPE_Array));
    // Values obey the limit too, because a value inside the deepest block would itself sit one
    // level too deep.
    EXPECT_FALSE(msgbuilder_add(t, 0, 1));
    EXPECT_TRUE(log.contains("msgbuilder: nesting deeper than 10 levels"));
  }
  msg_t* msg = nullptr;
  // Starts at 0 to end the root as well: one more call than the loop above opened. The refused
  // begin left nothing open, or the last call here would not reach the root.
  for (uint32_t level = 0; level <= MSG_MAX_DEPTH; ++level) ASSERT_TRUE(msgbuilder_end(t, &msg));
  ASSERT_NE(msg, nullptr);
  EXPECT_TRUE(msg_validate(msg));
}

TEST(MsgBuilder, TextWithNulIsRefused) {
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  // A string over bytes with an inner NUL, as a careless caller might make one.
  static const char bytes[] = "a\0b";
  string_t s;
  string_init(s);
  // sizeof counts the closing NUL, giving 4 bytes: 'a', NUL, 'b', NUL. The text is properly
  // terminated, so the refusal can come just from the NUL at index 1. string_make would have
  // stopped at that NUL and hidden it.
  buffer_setref(s.buffer, bytes, sizeof bytes);
  tltest::log_capture log;
  EXPECT_FALSE(msgbuilder_add(t, 1, s));
  EXPECT_TRUE(log.contains("msgbuilder: text of field 1 holds a NUL byte"));
}

TEST(MsgBuilder, FieldAndMessageMaximumsHold) {
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  // Refused before a byte is read, so a borrowed claim is enough here.
  static const uint8_t tiny[1] = {0};
  buffer_t huge = buffer_make(tiny, uint64_t(MSGDATA_MAX_BYTES) + 1);
  {
    tltest::log_capture log;
    EXPECT_FALSE(msgbuilder_add(t, 1, huge));
    EXPECT_TRUE(log.contains("exceeds the maximum of 99999999 bytes"));
  }
  // One field that leaves the root's children area just under the maximum:
  // the message is valid, and nothing more fits.
  std::vector<uint8_t> big(MSGDATA_MAX_BYTES - 32);
  // With its 16-byte node the field takes up MSGDATA_MAX_BYTES - 16 bytes of the root's area.
  buffer_t b = buffer_make(big.data(), big.size());
  ASSERT_TRUE(msgbuilder_add(t, 2, b));
  {
    tltest::log_capture log;
    // The area stands at 99999983 bytes. After padding, a node and an 8-byte value it would reach
    // 100000008, above the maximum of 99999999.
    EXPECT_FALSE(msgbuilder_add(t, 3, 1ull));
    EXPECT_TRUE(log.contains("msgbuilder: message would exceed"));
  }
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(t, &msg));
  EXPECT_TRUE(msg_validate(msg));
  // Growth must be held back near the maximum: enlarging the arena by a fixed factor could
  // overshoot this bound by far.
  EXPECT_LE(uint64_t(t->capacity), uint64_t(MAX_MESSAGE_BYTES) + 1024);
}

// ---- [SECTION] JSON values ----------------------------------------------------------------------

namespace {

// A scoped document loaded from the text.
struct json_doc : json_scope {
  // A constructor cannot use ASSERT_, so a text that fails to load is reported with its content
  // and the test goes on.
  explicit json_doc(const char* text) { EXPECT_TRUE(json_load(value, string_make(text))) << text; }
  const jsonvalue_t* root() const { return json_root(value); }
};

}  // namespace

TEST(MsgBuilderJson, NumbersBecomeIntegersOnlyWhenExact) {
  struct row {
    const char* text;
    msgdatatype_t type;
    double value;
  };
  // The choice goes by value and notation. Whole numbers from 0 to 4294967295 become U32, and
  // other whole numbers that fit become S64, so -1 is an S64 and not an S32. 2.0 and 1e3 count as
  // whole. A negative exponent leads to F32 even when the value is whole, as 100e-2 shows, and
  // 5e30 is too large for 64 bits.
  const row rows[] = {
      {"4294967295", MSGDATATYPE_U32, 4294967295.0},
      {"4294967296", MSGDATATYPE_S64, 4294967296.0},
      {"-1", MSGDATATYPE_S64, -1},
      {"1.5", MSGDATATYPE_F32, 1.5},
      {"2.0", MSGDATATYPE_U32, 2},
      {"1e3", MSGDATATYPE_U32, 1000},
      {"0", MSGDATATYPE_U32, 0},
      {"1e-05", MSGDATATYPE_F32, 1e-05},
      {"-2.5e-3", MSGDATATYPE_F32, -2.5e-3},
      {"100e-2", MSGDATATYPE_F32, 1},
      {"9223372036854775806", MSGDATATYPE_S64, 9223372036854775806.0},
      {"5e30", MSGDATATYPE_F32, 5e30},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Wrapped in an array so that the number is an element reached through jsonvalue_next. The
    // string is a named variable to keep c_str() valid while the document exists.
    const std::string text = std::string("[") + r.text + "]";
    json_doc j(text.c_str());
    const jsonvalue_t* v = jsonvalue_next(j.root(), nullptr);
    ASSERT_NE(v, nullptr);
    builder t;
    msgbuilder_begin(t, 1, MSGDATATYPE_Object);
    ASSERT_TRUE(msgbuilder_add(t, 5, v));
    msg_t* msg = nullptr;
    ASSERT_TRUE(msgbuilder_end(t, &msg));
    ASSERT_TRUE(msg_validate(msg));
    const msgdata_t* n = msgdata_find(msg_data(msg), nullptr, 5);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(msgdata_type(n), r.type);
    // msgdata_value needs the exact type, so F32 is read directly. The integer types go through
    // msgdata_get, which widens a U32 to long long.
    if (r.type == MSGDATATYPE_F32) {
      float f = 0;
      msgdata_value(n, f);
      EXPECT_FLOAT_EQ(f, float(r.value));
    } else {
      long long ll = 0;
      EXPECT_TRUE(msgdata_get(msg_data(msg), nullptr, 5, ll));
      // Compared as doubles, so 9223372036854775806 rounds to 2^63 on both sides. For that row the
      // datatype check above is the sharper one.
      EXPECT_EQ(double(ll), r.value);
    }
  }
}

TEST(MsgBuilderJson, ArraysObjectsAndFailures) {
  // JSON keys are turned into field numbers through these names, so they must be registered before
  // the document is added.
  msgfield_register(31001, string_make("jname"));
  msgfield_register(31002, string_make("jlist"));
  msgfield_register(31003, string_make("jmixed"));
  msgfield_register(31004, string_make("jinner"));
  json_doc j("{\"jname\": \"x\", \"jlist\": [\"a\", \"b\"], \"jmixed\": [\"a\", 1], \"jinner\": {\"jlist\": []}}");
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  // The JSON root becomes a block under field 31004. Its own key "jinner" has the same number one
  // level down, which is fine because a search covers the children of a single block.
  ASSERT_TRUE(msgbuilder_add(t, 31004, j.root()));
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(t, &msg));
  ASSERT_TRUE(msg_validate(msg));
  const msgdata_t* obj = nullptr;
  ASSERT_TRUE(msgdata_get(msg_data(msg), nullptr, 31004, obj));

  string_scope s;
  EXPECT_TRUE(msgdata_get(obj, nullptr, 31001, s));
  EXPECT_TRUE(string_eq(s, "x"));
  const msgdata_t* list = msgdata_find(obj, nullptr, 31002);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(msgdata_type(list), MSGDATATYPE_AStr);
  // An array of strings alone is packed into one AStr node: "a" and "b" with their NULs make 4
  // bytes.
  EXPECT_EQ(msgdata_num_bytes(list), 4u);
  const msgdata_t* mixed = msgdata_find(obj, nullptr, 31003);
  ASSERT_NE(mixed, nullptr);
  // One element that is not a string rules out the packed form, so each element gets its own node
  // with field number 0.
  EXPECT_EQ(msgdata_type(mixed), MSGDATATYPE_Array);
  const msgdata_t* e0 = msgdata_next(mixed, nullptr);
  const msgdata_t* e1 = msgdata_next(mixed, e0);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(msgdata_type(e0), MSGDATATYPE_Str);
  EXPECT_EQ(msgdata_type(e1), MSGDATATYPE_U32);
  EXPECT_EQ(msgdata_field(e1), 0);
  const msgdata_t* inner = nullptr;
  ASSERT_TRUE(msgdata_get(obj, nullptr, 31004, inner));
  const msgdata_t* empty = msgdata_find(inner, nullptr, 31002);
  ASSERT_NE(empty, nullptr);
  // An empty JSON array has no element to tell its type, and it is stored as an AStr of 0 bytes.
  EXPECT_EQ(msgdata_type(empty), MSGDATATYPE_AStr);
  EXPECT_EQ(msgdata_num_bytes(empty), 0u);
}

TEST(MsgBuilderJson, UnknownNamesAndNullFailButCloseTheirBlocks) {
  msgfield_register(31011, string_make("jknown"));
  json_doc j("[{\"jknown\": 1, \"jnot_registered\": 2}, null, [1, null]]");
  // The three elements are fetched in order, each from the one before. They belong to `j`, which
  // has to outlive the adds.
  const jsonvalue_t* obj = jsonvalue_next(j.root(), nullptr);
  const jsonvalue_t* null_value = jsonvalue_next(j.root(), obj);
  const jsonvalue_t* array = jsonvalue_next(j.root(), null_value);
  builder t;
  msgbuilder_begin(t, 1, MSGDATATYPE_Object);
  {
    tltest::log_capture log;
    EXPECT_FALSE(msgbuilder_add(t, 31011, obj));
    // The path starts with the name of the field being added, here jknown for 31011, followed by
    // the key that failed.
    EXPECT_TRUE(log.contains("msgjson: \"jknown.jnot_registered\" is not a registered field name"));
  }
  // The failure came after the block for `obj` had been opened. Back at depth 1, just the root is
  // open, so later adds land in the root and not in a half-written block.
  EXPECT_EQ(t->depth, 1u);
  EXPECT_FALSE(msgbuilder_add(t, 31011, null_value));
  EXPECT_FALSE(msgbuilder_add(t, 31011, static_cast<const jsonvalue_t*>(nullptr)));
  // The first element could be stored, but the null after it makes the whole add fail. Again the
  // block must be closed on the way out.
  EXPECT_FALSE(msgbuilder_add(t, 31011, array));
  EXPECT_EQ(t->depth, 1u);
  msg_t* msg = nullptr;
  ASSERT_TRUE(msgbuilder_end(t, &msg));
  // Failed adds don't spoil the message: it can still be ended, and what was written passes
  // validation.
  EXPECT_TRUE(msg_validate(msg));
}

// ---- [SECTION] Framer ---------------------------------------------------------------------------

namespace {

// Three messages of different sizes (one of odd length) back to back.
std::vector<uint8_t> stream_bytes(std::vector<std::vector<uint8_t>>& each) {
  // Fills `each` with the separate messages and returns the same bytes joined, so the tests can
  // compare framed output with what went in.
  std::vector<uint8_t> all;
  for (int i = 0; i < 3; ++i) {
    builder t;
    msgbuilder_begin(t, uint16_t(100 + i), MSGDATATYPE_Object);
    // Texts of 2, 9 and 16 characters, stored with a NUL as 3, 10 and 17 bytes, vary the padding
    // before the field that follows.
    std::string text(size_t(i * 7 + 2), char('a' + i));
    string_t s = string_make(text.c_str());
    msgbuilder_add(t, 1, s);
    msgbuilder_add(t, 2, (long long)i);
    msg_t* msg = nullptr;
    EXPECT_TRUE(msgbuilder_end(t, &msg));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
    // Both copies are taken inside the loop, because the builder and its message are gone at the
    // end of each round.
    each.emplace_back(p, p + msg_num_bytes(msg));
    all.insert(all.end(), p, p + msg_num_bytes(msg));
  }
  return all;
}

// Feeds `all` in chunks of the given sizes and returns the messages framed.
std::vector<std::vector<uint8_t>> frame(const std::vector<uint8_t>& all, const std::vector<size_t>& chunks) {
  // `chunks` is used in a cycle and must hold at least one size. A size of 0 would add no bytes,
  // so a list of zeros would never end the loop.
  std::vector<std::vector<uint8_t>> out;
  msgframer_t f;
  msgframer_init(f);
  size_t at = 0;
  for (size_t i = 0; at < all.size(); ++i) {
    // The last chunk is cut to what remains, which lets callers pass sizes without matching the
    // stream length.
    size_t n = std::min(chunks[i % chunks.size()], all.size() - at);
    void* dst = nullptr;
    EXPECT_TRUE(msgframer_lock(f, n, dst));
    std::memcpy(dst, all.data() + at, n);
    // Reports the number of bytes actually written. They count as received from this call on, so
    // the memcpy has to come first.
    msgframer_unlock(f, n);
    at += n;
    // Drained until null, because one large chunk may complete several messages while a small one
    // may complete none.
    while (msg_t* msg = msgframer_next(f)) {
      EXPECT_TRUE(msg_validate(msg));
      const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
      // Copied out at once, since the message lies in the framer's memory, which the next lock may
      // reuse.
      out.emplace_back(p, p + msg_num_bytes(msg));
    }
  }
  msgframer_term(f);
  return out;
}

}  // namespace

TEST(MsgFramer, AnyChunkSplitYieldsTheSameMessages) {
  std::vector<std::vector<uint8_t>> each;
  const std::vector<uint8_t> all = stream_bytes(each);
  // Runs from single bytes up to the whole stream at once, so splits fall inside headers, nodes
  // and payloads as well as on message boundaries.
  for (size_t chunk = 1; chunk <= all.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(frame(all, {chunk}), each);
  }
  // A fixed seed gives the same chunk sizes on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    std::vector<size_t> chunks;
    // Sizes from 1 to 97, never 0. Mixing them reaches split patterns that a constant size does
    // not.
    for (int i = 0; i < 20; ++i) chunks.push_back(1 + rng() % 97);
    EXPECT_EQ(frame(all, chunks), each);
  }
}

TEST(MsgFramer, DatagramsYieldAtMostTheirFirstMessage) {
  std::vector<std::vector<uint8_t>> each;
  const std::vector<uint8_t> all = stream_bytes(each);
  std::vector<uint8_t> bad_marker = each[0];
  // Flips one bit in the first byte, which belongs to the marker. The rest stays a complete
  // message, so the marker alone decides the outcome.
  bad_marker[0] ^= 1;
  struct row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool yields;
  };
  // 63 bytes are one short of a header, so the framer cannot judge them yet. The row with the
  // whole stream holds complete messages beyond the first, of which a single msgframer_next call
  // takes one.
  const row rows[] = {
      {"63 bytes", std::vector<uint8_t>(each[0].begin(), each[0].begin() + 63), false},
      {"bad marker", bad_marker, false},
      {"two messages", all, true},
      {"empty", {}, false},
  };
  msgframer_t f;
  msgframer_init(f);
  // Tracing is a global setting, so it is switched back off after the loop. The framing line
  // checked below is logged at this level.
  log_enable(LOGLEVEL_Trace, LOGMODULE_Message, true);  // the framed-message dump runs too
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Drops what the previous row left behind. Without it the 63 bytes would stand in front of the
    // next datagram and be framed together with it.
    msgframer_reset(f);
    void* dst = nullptr;
    ASSERT_TRUE(msgframer_lock(f, r.bytes.size(), dst));
    // Holds for the empty row too: locking 0 bytes succeeds and still gives a usable pointer.
    ASSERT_NE(dst, nullptr);
    // An empty vector may return a null data(), and memcpy must not be given a null pointer even
    // for 0 bytes.
    if (!r.bytes.empty()) std::memcpy(dst, r.bytes.data(), r.bytes.size());
    msgframer_unlock(f, r.bytes.size());
    tltest::log_capture log;
    msg_t* msg = msgframer_next(f);
    EXPECT_EQ(msg != nullptr, r.yields);
    if (msg) {
      // The size shows that it is the first of the joined messages and that the others were not
      // swallowed with it.
      EXPECT_EQ(msg_num_bytes(msg), each[0].size());
      EXPECT_TRUE(log.contains("new message framed:"));
    }
  }
  log_enable(LOGLEVEL_Trace, LOGMODULE_Message, false);
  msgframer_term(f);
}

TEST(MsgFramer, RefusesChunksBeyondTheMaximum) {
  msgframer_t f;
  msgframer_init(f);
  // Starts out non-null, so the null found after the refusal must have been set by msgframer_lock.
  void* dst = reinterpret_cast<void*>(1);
  tltest::log_capture log;
  // One byte above the maximum. The refusal has to come before any memory for the chunk is handed
  // out.
  EXPECT_FALSE(msgframer_lock(f, size_t(MAX_MESSAGE_BYTES) + 1, dst));
  EXPECT_EQ(dst, nullptr);
  EXPECT_TRUE(log.contains("msgframer: cannot take"));
  msgframer_term(f);
}
