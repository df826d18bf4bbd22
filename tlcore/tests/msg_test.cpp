// Binary messages: reading, conversions, interpretation, validation and dump.
//
// [SECTION] Built messages
// [SECTION] Conversions
// [SECTION] Reading
// [SECTION] Validation
// [SECTION] Dump
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "msgtest.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgname.h"
#include "tl/core/msgnode.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Built messages -------------------------------------------------------------------

namespace {

// A finished message copied out of a builder, so a test can change its bytes.
struct bytes_t {
  // Backing store for msg() and at(). Pointers from either, and nodes or borrowed text read
  // through them, point into this vector, so they dangle once it is resized or destroyed.
  std::vector<uint8_t> v;
  msg_t* msg() { return reinterpret_cast<msg_t*>(v.data()); }
  msgdata_t* at(size_t offset) { return reinterpret_cast<msgdata_t*>(v.data() + offset); }
  // Inverse of at(). `n` must point into this very vector, since a node from another copy of the
  // same message would give a meaningless offset.
  size_t offset_of(const msgdata_t* n) const { return size_t(reinterpret_cast<const uint8_t*>(n) - v.data()); }
};

// Runs one whole builder cycle: lock, open a root Object, let `fill` add the fields, end the root,
// copy, unlock. `fill` must close the blocks it opens, because the msgbuilder_end here is meant
// for the root. EXPECT_ is used because gtest's ASSERT_ macros need a function that returns void;
// if the end fails, the result is an empty vector.
template <typename F>
bytes_t build(uint16_t id, F&& fill) {
  tltest::msgbuilder_scope b;
  msgbuilder_lock(b);
  EXPECT_TRUE(msgbuilder_begin(b, id, MSGDATATYPE_Object));
  fill(b);
  msg_t* msg = nullptr;
  EXPECT_TRUE(msgbuilder_end(b, &msg));
  bytes_t out;
  if (msg) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
    // Copied while the builder is still locked, because msgbuilder_unlock makes the message in the
    // builder's own memory unrecognisable.
    out.v.assign(p, p + msg_num_bytes(msg));
  }
  msgbuilder_unlock(b);
  return out;
}

}  // namespace

// ---- [SECTION] Conversions ----------------------------------------------------------------------

TEST(MsgConvert, FloatToIntegerSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct row {
    float in;
    int32_t s32;
    uint32_t u32;
    int64_t s64;
    uint64_t u64;
  };
  // In C++ a cast from NaN or from a float outside the target's range is undefined, so the
  // functions must settle these cases themselves. NaN gives 0, values too large or too small stop
  // at the nearest limit, and others drop their fraction towards zero, so -2.7 gives -2 and not
  // -3. For the unsigned targets the lower limit is 0. 3e9 lies between INT32_MAX and UINT32_MAX,
  // which separates the two 32-bit columns.
  const row rows[] = {
      {-2.7f, -2, 0, -2, 0},
      {2.7f, 2, 2, 2, 2},
      {-0.5f, 0, 0, 0, 0},
      {nan, 0, 0, 0, 0},
      {inf, INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
      {-inf, INT32_MIN, 0, INT64_MIN, 0},
      {3e9f, INT32_MAX, 3000000000u, 3000000000, 3000000000u},
      {-3e9f, INT32_MIN, 0, -3000000000, 0},
      {1e20f, INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
      {-2147483648.0f, INT32_MIN, 0, -2147483648LL, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(msg_float_to_s32(r.in), r.s32);
    EXPECT_EQ(msg_float_to_u32(r.in), r.u32);
    EXPECT_EQ(msg_float_to_s64(r.in), r.s64);
    EXPECT_EQ(msg_float_to_u64(r.in), r.u64);
  }
}

// Stores values under one type and reads them as another. Integers keep their low bits or are
// sign-extended as in a C conversion, while floats go through the saturating rules tested above.
TEST(MsgConvert, FieldReadsConvertByCRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bytes_t m = build(1, [&](msgbuilder_t& b) {
    // The casts choose the builder overload and with it the stored type. A plain -1 is stored as
    // an S32, which the sign-extension checks on field 3 depend on.
    msgbuilder_add(b, 1, (unsigned long long)((1ull << 32) + 5));
    msgbuilder_add(b, 2, -2.7f);
    msgbuilder_add(b, 3, -1);
    msgbuilder_add(b, 4, true);
    msgbuilder_add(b, 5, nan);
    msgbuilder_add(b, 6, 4294967295u);
    msgbuilder_add(b, 7, (long long)-5);
    msgbuilder_add(b, 8, 16777217);
  });
  const msgdata_t* root = msg_data(m.msg());
  ASSERT_NE(root, nullptr);

  int i = 0;
  // With a null cursor argument the lookup starts at the first child, so these reads don't depend
  // on one another.
  EXPECT_TRUE(msgdata_get(root, nullptr, 1, i));
  // 2^32 + 5 loses its upper half and leaves 5. It is not clamped to INT32_MAX as a float of that
  // size would be.
  EXPECT_EQ(i, 5);
  EXPECT_TRUE(msgdata_get(root, nullptr, 2, i));
  EXPECT_EQ(i, -2);
  unsigned long long ull = 0;
  EXPECT_TRUE(msgdata_get(root, nullptr, 3, ull));
  // The S32 -1 is widened with its sign before it becomes unsigned, which sets all 64 bits. Zero
  // extension would give 4294967295 instead.
  EXPECT_EQ(ull, ~0ull);
  long long ll = 0;
  EXPECT_TRUE(msgdata_get(root, nullptr, 3, ll));
  EXPECT_EQ(ll, -1);
  EXPECT_TRUE(msgdata_get(root, nullptr, 5, i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(msgdata_get(root, nullptr, 6, i));
  EXPECT_EQ(i, -1);  // low bits kept
  unsigned u = 0;
  EXPECT_TRUE(msgdata_get(root, nullptr, 7, u));
  // -5 modulo 2^32 is 4294967296 - 5 = 4294967291.
  EXPECT_EQ(u, 4294967291u);
  float f = 0;
  // 2^24 + 1 has no float of its own. It lies halfway between 16777216 and 16777218, and the tie
  // goes to the even mantissa.
  EXPECT_TRUE(msgdata_get(root, nullptr, 8, f));
  EXPECT_EQ(f, 16777216.0f);  // nearest float

  // A Bool is no number, but the cursor moves onto it.
  const msgdata_t* cursor = nullptr;
  // A value no field holds, so the check after the failed read proves that the output was left
  // alone.
  i = 42;
  EXPECT_FALSE(msgdata_get(root, &cursor, 4, i));
  EXPECT_EQ(i, 42);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(msgdata_field(cursor), 4);

  // A Str read of an S32 fails and leaves the cursor where it was.
  string_scope s;
  cursor = nullptr;
  EXPECT_FALSE(msgdata_get(root, &cursor, 3, s));
  EXPECT_EQ(cursor, nullptr);
}

// Two results are kept apart here: the return value tells whether the field was read, and
// `changed` whether the stored value differed from what the variable already held. A read may set
// `changed` but doesn't reset it, so one flag can gather several reads, and the test clears it by
// hand between cases.
TEST(MsgConvert, LazyGetReportsChangesOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bytes_t m = build(1, [&](msgbuilder_t& b) {
    msgbuilder_add(b, 1, 7);
    msgbuilder_add(b, 2, nan);
    string_t t = string_make("abc");
    msgbuilder_add(b, 3, t);
  });
  const msgdata_t* root = msg_data(m.msg());
  bool changed = false;
  int i = 7;
  EXPECT_TRUE(msgdata_lazyget(root, nullptr, 1, changed, i));
  EXPECT_FALSE(changed);
  i = 3;
  EXPECT_TRUE(msgdata_lazyget(root, nullptr, 1, changed, i));
  EXPECT_TRUE(changed);
  EXPECT_EQ(i, 7);

  changed = false;
  // Both sides hold the same NaN, yet the comparison reports a difference, so a caller that lazily
  // reads a NaN field sees a change on every read.
  float f = nan;
  EXPECT_TRUE(msgdata_lazyget(root, nullptr, 2, changed, f));
  EXPECT_TRUE(changed);  // NaN never equals itself

  changed = false;
  // Equal text in a different place: the comparison goes by content, not by pointer.
  string_t s = string_make("abc");
  EXPECT_TRUE(msgdata_lazyget(root, nullptr, 3, changed, s));
  EXPECT_FALSE(changed);
  string_set(s, "x");
  EXPECT_TRUE(msgdata_lazyget(root, nullptr, 3, changed, s));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(string_eq(s, "abc"));
  string_term(s);

  // Missing fields read nothing and never clear `changed`.
  EXPECT_FALSE(msgdata_lazyget(root, nullptr, 99, changed, i));
  EXPECT_TRUE(changed);
}

// ---- [SECTION] Reading --------------------------------------------------------------------------

TEST(MsgRead, NoBodyMessageIs64Bytes) {
  // Exactly one header and no room for a node. data_offset stays 0, which marks a message without
  // a body.
  uint8_t raw[64] = {};
  msg_t h{};
  h.marker = MSG_MARKER;
  h.num_bytes = 64;
  h.msg_type = MSGTYPE_Event;
  std::memcpy(raw, &h, sizeof h);
  const msg_t* msg = msg_interpret(static_cast<const void*>(raw), sizeof raw);
  ASSERT_NE(msg, nullptr);
  EXPECT_TRUE(msg_validate(msg));
  EXPECT_EQ(msg_data(msg), nullptr);
  int i = 0;
  // msg_data gave null for the missing body, and the readers take a null root as one without
  // fields, so callers can chain the two calls.
  EXPECT_FALSE(msgdata_get(msg_data(msg), nullptr, 1, i));
  // 80 breaks two rules at once: it claims more than the 64 bytes supplied, and a message whose
  // data_offset is 0 must be exactly one header long.
  h.num_bytes = 80;
  std::memcpy(raw, &h, sizeof h);
  EXPECT_EQ(msg_interpret(static_cast<const void*>(raw), sizeof raw), nullptr);
}

// Field numbers may repeat within a block. A search begins after the cursor, wraps at the end and
// stops when it is back at the cursor, without testing the cursor's own node.
TEST(MsgRead, FindIsCircularAndSkipsTheCursor) {
  bytes_t m = build(1, [](msgbuilder_t& b) {
    msgbuilder_add(b, 1, 10);
    msgbuilder_add(b, 2, 20);
    msgbuilder_add(b, 1, 30);
  });
  const msgdata_t* root = msg_data(m.msg());
  const msgdata_t* first = msgdata_find(root, nullptr, 1);
  const msgdata_t* last = msgdata_find(root, first, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_NE(first, last);
  // From the last child the search wraps to the first.
  EXPECT_EQ(msgdata_find(root, last, 1), first);
  // A field only the cursor holds is not found again.
  const msgdata_t* two = msgdata_find(root, nullptr, 2);
  EXPECT_EQ(msgdata_find(root, two, 2), nullptr);
  EXPECT_EQ(msgdata_find(root, nullptr, 9), nullptr);
  EXPECT_EQ(msgdata_find(nullptr, nullptr, 1), nullptr);

  // Reading in written order steps once per field.
  const msgdata_t* cursor = nullptr;
  int v = 0;
  EXPECT_TRUE(msgdata_get(root, &cursor, 1, v));
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(msgdata_get(root, &cursor, 2, v));
  EXPECT_EQ(v, 20);
  // Starting after field 2, the search meets the second field 1 (30) before it could wrap round to
  // the first (10). Reading from a null cursor here would give 10 again.
  EXPECT_TRUE(msgdata_get(root, &cursor, 1, v));
  EXPECT_EQ(v, 30);
}

// Covers the reads that hand out more than a number. Values taken with msgdata_getref point into
// the message bytes, so `m` has to stay alive and unchanged while they are in use.
TEST(MsgRead, TypedValuesBorrowFromTheMessage) {
  stringarray_scope sa;
  stringarray_append(sa, "one");
  stringarray_append(sa, "two");
  const uint8_t raw[] = {1, 2, 3};
  bytes_t m = build(1, [&](msgbuilder_t& b) {
    string_t t = string_make("hello");
    msgbuilder_add(b, 1, t);
    msgbuilder_add(b, 2, sa);
    buffer_t buf = buffer_make(raw, sizeof raw);
    msgbuilder_add(b, 3, buf);
    msgbuilder_begin(b, 4, MSGDATATYPE_Array);
    msgbuilder_add(b, 0, 5u);
    msgbuilder_end(b, nullptr);
  });
  const msgdata_t* root = msg_data(m.msg());
  string_scope s;
  ASSERT_TRUE(msgdata_getref(root, nullptr, 1, s));
  EXPECT_TRUE(string_eq(s, "hello"));
  // These two bounds place the text inside the message's own bytes, which shows that no copy was
  // made.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(string_cstr(s)), m.v.data());
  EXPECT_LT(reinterpret_cast<const uint8_t*>(string_cstr(s)), m.v.data() + m.v.size());

  stringarray_scope got;
  ASSERT_TRUE(msgdata_get(root, nullptr, 2, got));
  ASSERT_EQ(stringarray_size(got), 2u);
  EXPECT_TRUE(string_eq(stringarray_get(got, 1), "two"));

  buffer_scope bytes;
  ASSERT_TRUE(msgdata_getref(root, nullptr, 3, bytes));
  ASSERT_EQ(buffer_num_bytes(bytes), 3u);
  EXPECT_EQ(std::memcmp(buffer_ptr(bytes), raw, 3), 0);

  const msgdata_t* array = nullptr;
  ASSERT_TRUE(msgdata_get(root, nullptr, 4, array));
  const msgdata_t* elem = nullptr;
  // The value of a block read as a node is its first child, so null here would mean an empty
  // Array.
  msgdata_value(array, elem);
  ASSERT_NE(elem, nullptr);
  unsigned u = 0;
  msgdata_value(elem, u);
  EXPECT_EQ(u, 5u);
  // The only element has no successor: walking with msgdata_next ends in null and doesn't wrap as
  // msgdata_find does.
  EXPECT_EQ(msgdata_next(array, elem), nullptr);

  // A mismatched typed read asserts and stores zero, reading nothing beyond the node.
  {
    tltest::expect_asserts guard;
    long long ll = 9;
    // The element is a U32 with 4 payload bytes while a long long takes 8. Unlike msgdata_get,
    // msgdata_value doesn't convert. The starting value 9 makes the stored zero visible.
    msgdata_value(elem, ll);
    EXPECT_EQ(ll, 0);
    EXPECT_EQ(guard.count(), 1u);
  }
}

TEST(MsgRead, UnalignedMessagesReadThroughCopies) {
  bytes_t m = build(1, [](msgbuilder_t& b) {
    // Eight different bytes, so a load that is shifted or swapped by even one byte changes the
    // result.
    msgbuilder_add(b, 1, 0x1122334455667788ull);
    msgbuilder_add(b, 2, 1.25f);
  });
  // One byte off any boundary: every load must be a byte copy.
  std::vector<uint8_t> shifted(m.v.size() + 1);
  std::memcpy(shifted.data() + 1, m.v.data(), m.v.size());
  const msg_t* msg = msg_interpret(static_cast<const void*>(shifted.data() + 1), m.v.size());
  ASSERT_NE(msg, nullptr);
  EXPECT_TRUE(msg_validate(msg));
  unsigned long long u = 0;
  float f = 0;
  EXPECT_TRUE(msgdata_get(msg_data(msg), nullptr, 1, u));
  EXPECT_TRUE(msgdata_get(msg_data(msg), nullptr, 2, f));
  EXPECT_EQ(u, 0x1122334455667788ull);
  EXPECT_EQ(f, 1.25f);
  string_scope dump;
  msg_to_str(msg, dump);
  // The decimal form of 0x1122334455667788, which shows that the dump copes with the odd address
  // as well.
  EXPECT_NE(std::strstr(string_cstr(dump), "field[1]: 1234605616436508552"), nullptr);
}

// ---- [SECTION] Validation -----------------------------------------------------------------------
// Each failed condition by its text, on a small crafted fixture.

namespace {

// Root Object {1: S32 7, 2: Str "ab", 3: AStr ["x"], 4: Object {5: Raw 1 2 3}}.
bytes_t fixture() {
  // Byte map: header 0-63, root node 64, S32 node 80 with its payload at 96-99, Str node 100 with
  // "ab" and its NUL at 116-118, AStr node 120 with "x" and its NUL at 136-137, Object node 140,
  // Raw node 156 with its payload at 172-174. The validation cases change bytes at these offsets
  // directly, so altering a field, its order or its text here means revising them.
  return build(300, [](msgbuilder_t& b) {
    msgbuilder_add(b, 1, 7);
    string_t t = string_make("ab");
    msgbuilder_add(b, 2, t);
    stringarray_t sa;
    stringarray_init(sa);
    stringarray_append(sa, "x");
    msgbuilder_add(b, 3, sa);
    stringarray_term(sa);
    msgbuilder_begin(b, 4, MSGDATATYPE_Object);
    const uint8_t raw[] = {1, 2, 3};
    buffer_t buf = buffer_make(raw, sizeof raw);
    msgbuilder_add(b, 5, buf);
    msgbuilder_end(b, nullptr);
  });
}

// Finds a field in the root or, failing that, inside Object 4, and returns it as a writable node.
// The field must exist in one of the two. The search walks the node offsets, so call this before
// damaging the bytes it has to walk.
msgdata_t* field_node(bytes_t& m, uint16_t field) {
  const msgdata_t* root = msg_data(m.msg());
  const msgdata_t* n = msgdata_find(root, nullptr, field);
  if (!n) {
    const msgdata_t* inner = msgdata_find(root, nullptr, 4);
    n = msgdata_find(inner, nullptr, field);
  }
  // The readers return const nodes. Going through the offset gives the same node from the writable
  // vector without casting const away.
  return m.at(m.offset_of(n));
}

// One way to damage the fixture, with the log trail expected from it.
struct validation_case {
  const char* name;
  const char* text;  // the first condition logged
  bool header;       // msg_interpret refuses it too
  int links;         // "msgdata_validate(next, depth + 1)" lines, one per enclosing block walk
  std::function<void(bytes_t&)> mutate;
};

}  // namespace

TEST(MsgValidate, FixtureLayoutAndDump) {
  bytes_t m = fixture();
  // Pins the layout that the cases below count on. If this test fails, look here first, since
  // their byte offsets are then off too.
  ASSERT_EQ(m.v.size(), 175u);
  EXPECT_TRUE(msg_validate(m.msg()));
  EXPECT_EQ(m.offset_of(field_node(m, 2)), 100u);
  EXPECT_EQ(m.offset_of(field_node(m, 3)), 120u);
  EXPECT_EQ(m.offset_of(field_node(m, 4)), 140u);
  EXPECT_EQ(m.offset_of(field_node(m, 5)), 156u);

  string_scope dump;
  msg_to_str(m.msg(), dump);
  const std::string want =
      "num_bytes:   175\n"
      "seq_num:     0\n"
      "user_id:     0\n"
      "src_id:      0\n"
      "dst_id:      0\n"
      "src_session: 0\n"
      "dst_session: 0\n"
      "msg_id:      300\n"
      "type:        Request\n"
      "flags:       0x00000000\n"
      "field[1]: 7\n"
      "field[2]: \"ab\"\n"
      "field[3]: [\"x\"]\n"
      "field[4]:\n"
      "  field[5]: 3 bytes (showing max 64)\n";
  // Compared as a prefix, because more output follows the Raw field's heading line.
  EXPECT_EQ(std::string(string_cstr(dump)).substr(0, want.size()), want);
}

TEST(MsgValidate, EachFailedConditionIsNamed) {
  // Each mutation is chosen so that the named condition is the first to fail, which makes the
  // order of the checks part of the test. For example, S32 with 8 bytes would also run past its
  // sibling (16 + 8 > 20), but max size must be reported first. Some numbers: data_offset 170
  // fails since 170 + 16 > 175, Raw with 4 bytes ends at 176, and a sibling 60 bytes after field 2
  // would end at 100 + 60 + 16 = 176.
  const validation_case cases[] = {
      {"marker", "obj->marker == MSG_MARKER", true, 0, [](bytes_t& m) { m.msg()->marker = 0x6C75; }},
      {"type", "msgtype_is_valid(mt)", true, 0, [](bytes_t& m) { m.msg()->msg_type = 3; }},
      {"too big", "obj->num_bytes <= MAX_MESSAGE_BYTES", true, 0,
       [](bytes_t& m) { m.msg()->num_bytes = uint32_t(MAX_MESSAGE_BYTES) + 1; }},
      {"data offset", "obj->data_offset == 0 || obj->data_offset >= sizeof(msg_t)", true, 0,
       [](bytes_t& m) { m.msg()->data_offset = 8; }},
      {"no body size", "obj->num_bytes == sizeof(msg_t)", true, 0, [](bytes_t& m) { m.msg()->data_offset = 0; }},
      {"body minimum", "obj->num_bytes >= sizeof(msg_t) + sizeof(msgdata_t)", true, 0,
       [](bytes_t& m) { m.msg()->num_bytes = 79; }},
      {"root outside", "obj->data_offset + sizeof(msgdata_t) <= obj->num_bytes", true, 0,
       [](bytes_t& m) { m.msg()->data_offset = 170; }},
      {"sizes add up", "obj->num_bytes == obj->data_offset + data->base_offset + data->num_bytes", true, 0,
       [](bytes_t& m) { m.at(64)->num_bytes += 1; }},
      {"sizes cannot wrap", "obj->num_bytes == obj->data_offset + data->base_offset + data->num_bytes", true, 0,
       [](bytes_t& m) {
         // 64 + 0xFFFFFFF0 + 127 is 175 in 32 bits.
         m.at(64)->base_offset = 0xFFFFFFF0u;
         // Summed in 32 bits the wrapped total would match num_bytes exactly, so this case passes
         // only if the sum is taken in a wider type.
         m.at(64)->num_bytes = 127;
       }},
      {"root type", "data->datatype == MSGDATATYPE_Object || data->datatype == MSGDATATYPE_Array", true, 0,
       [](bytes_t& m) { m.at(64)->datatype = MSGDATATYPE_Raw; }},
      {"root sibling", "data->next_offset == 0", true, 0, [](bytes_t& m) { m.at(64)->next_offset = 16; }},
      {"datatype", "msgdatatype_is_valid(dt)", false, 1, [](bytes_t& m) { field_node(m, 1)->datatype = 11; }},
      {"min size", "obj->num_bytes >= min_size", false, 1, [](bytes_t& m) { field_node(m, 1)->num_bytes = 2; }},
      {"max size", "obj->num_bytes <= max_size", false, 1, [](bytes_t& m) { field_node(m, 1)->num_bytes = 8; }},
      {"base offset", "obj->base_offset == 0 || obj->base_offset >= sizeof(msgdata_t)", false, 1,
       [](bytes_t& m) { field_node(m, 1)->base_offset = 8; }},
      {"payload needs bytes", "obj->num_bytes > 0", false, 1, [](bytes_t& m) { field_node(m, 3)->num_bytes = 0; }},
      {"no payload, no bytes", "obj->base_offset != 0 || obj->num_bytes == empty_size", false, 1,
       [](bytes_t& m) { field_node(m, 1)->base_offset = 0; }},
      {"next offset", "obj->next_offset >= sizeof(msgdata_t)", false, 1,
       [](bytes_t& m) { field_node(m, 1)->next_offset = 8; }},
      {"ends before sibling", "obj->next_offset >= obj->base_offset + obj->num_bytes", false, 1,
       [](bytes_t& m) { field_node(m, 2)->num_bytes = 16; }},
      {"payload past parent", "payload + obj->num_bytes <= end", false, 2,
       [](bytes_t& m) { field_node(m, 5)->num_bytes = 4; }},
      {"str inner nul", "cstr[length] == 0 && length == strlen(cstr)", false, 1, [](bytes_t& m) { m.v[117] = 0; }},
      {"str without nul", "cstr[length] == 0 && length == strlen(cstr)", false, 1, [](bytes_t& m) { m.v[118] = 'c'; }},
      {"one-byte str not nul", "cstr[length] == 0 && length == strlen(cstr)", false, 1,
       [](bytes_t& m) {
         // One byte means a text length of 0, so the byte at 116 must itself be the NUL. The NUL
         // test stands before strlen in the condition, and its failure keeps strlen from running
         // past the text.
         field_node(m, 2)->num_bytes = 1;
         m.v[116] = 'a';
       }},
      {"astr without nul", "astr[obj->num_bytes - 1] == 0", false, 1, [](bytes_t& m) { m.v[137] = 'y'; }},
      {"sibling past area", "next->next_offset <= obj->base_offset + obj->num_bytes - sizeof(msgdata_t)", false, 0,
       [](bytes_t& m) { field_node(m, 4)->next_offset = 40; }},
      {"sibling node past area", "ptr + sizeof(msgdata_t) <= end", false, 0,
       [](bytes_t& m) { field_node(m, 2)->next_offset = 60; }},
      {"short children area", "node + sizeof(msgdata_t) <= end", false, 2,
       [](bytes_t& m) {
         // 8 bytes cannot hold a 16-byte child node: the child at 156 would end at 172, beyond the
         // area's end at 164.
         msgdata_t* inner = field_node(m, 4);
         inner->num_bytes = 8;
         inner->next_offset = 0;
       }},
  };
  for (const validation_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so no damage carries over to the next.
    bytes_t m = fixture();
    c.mutate(m);
    tltest::log_capture log;
    EXPECT_FALSE(msg_validate(m.msg()));
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    const std::string want = std::string("failed msgdata validation: ") + c.text;
    // Failures are logged from the inside out: first the broken condition, then one line for each
    // enclosing call that fails because of it.
    EXPECT_NE(lines.front().find(want), std::string::npos) << lines.front();
    if (!c.header) {
      int links = 0;
      for (const std::string& line : lines)
        if (line.find("failed msgdata validation: msgdata_validate(next, depth + 1)") != std::string::npos) ++links;
      // A bad child of the root gives one link and a bad child of Object 4 gives two. A fault
      // found by the root's own walk gives none.
      EXPECT_EQ(links, c.links);
      // The outermost call logs last, so the trail must end with the validation of the root at
      // depth 0.
      EXPECT_NE(lines.back().find("failed msgdata validation: msgdata_validate(data, 0)"), std::string::npos);
    }
    if (c.header) {
      EXPECT_EQ(msg_interpret(static_cast<const void*>(m.v.data()), m.v.size()), nullptr);
    }

    // Nothing that reads before validation runs past the bytes.
    string_scope dump;
    // Faults in the header are refused here, so the dump runs just for messages that msg_interpret
    // accepts although their nodes are damaged.
    if (msg_interpret(static_cast<const void*>(m.v.data()), m.v.size())) msg_to_str(m.msg(), dump);
  }
}

TEST(MsgValidate, DepthBeyondTheLimitIsRefused) {
  for (uint32_t levels : {MSG_MAX_DEPTH, MSG_MAX_DEPTH + 1}) {
    SCOPED_TRACE(levels);
    // Built by hand: the builder itself refuses to nest this deep.
    std::vector<uint8_t> v(64 + 16 * (levels + 1));
    msg_t h{};
    h.marker = MSG_MARKER;
    h.num_bytes = uint32_t(v.size());
    h.data_offset = 64;
    std::memcpy(v.data(), &h, sizeof h);
    // Builds a chain of Arrays, each the single child of the one before, at 64 + 16 * level. A
    // block's num_bytes covers the nodes below it: with 10 levels the root holds 160, and 64 + 16
    // + 160 matches the 240 bytes in all. The innermost is an empty block, which is written as
    // base_offset 0 with num_bytes 16.
    for (uint32_t level = 0; level <= levels; ++level) {
      msgdata_t n{};
      const bool last = level == levels;
      n.datatype = MSGDATATYPE_Array;
      n.num_bytes = last ? 16 : 16 * (levels - level);
      n.base_offset = last ? 0 : 16;
      std::memcpy(v.data() + 64 + 16 * level, &n, sizeof n);
    }
    const msg_t* msg = msg_interpret(static_cast<const void*>(v.data()), v.size());
    // Both depths get through msg_interpret, since the depth is checked while msg_validate walks
    // the nodes.
    ASSERT_NE(msg, nullptr);
    tltest::log_capture log;
    EXPECT_EQ(msg_validate(msg), levels == MSG_MAX_DEPTH);
    EXPECT_EQ(log.contains("failed msgdata validation: depth <= MSG_MAX_DEPTH"), levels > MSG_MAX_DEPTH);
  }
}

TEST(MsgValidate, ReadersStayInsideAnInterpretedMessage) {
  // A child whose payload reaches past its parent is never handed out.
  bytes_t m = fixture();
  // The payload would now end at 172 + 4 = 176, one byte past the end of Object 4 and of the
  // message.
  field_node(m, 5)->num_bytes = 4;
  const msgdata_t* inner = msgdata_find(msg_data(m.msg()), nullptr, 4);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(msgdata_next(inner, nullptr), nullptr);
  buffer_scope b;
  EXPECT_FALSE(msgdata_get(inner, nullptr, 5, b));

  // A Str without its NUL reads as nothing.
  bytes_t s = fixture();
  // Byte 118 holds the NUL of "ab". The read has to check it, or a borrowed string would run on
  // into the bytes that follow.
  s.v[118] = 'c';
  string_scope t;
  EXPECT_FALSE(msgdata_getref(msg_data(s.msg()), nullptr, 2, t));

  // A root whose area runs past num_bytes is no root.
  bytes_t r = fixture();
  // 64 + 16 + 195 is 275, while the message has 175 bytes.
  r.at(64)->num_bytes += 100;
  EXPECT_EQ(msg_data(r.msg()), nullptr);
}

// ---- [SECTION] Dump -----------------------------------------------------------------------------

TEST(MsgDump, NamesIndentsAndArrays) {
  // Names must be registered before the dump, which looks up message id and field numbers at that
  // moment.
  msgid_register(30001, string_make("DumpTest"));
  msgfield_register(30002, string_make("outer"));
  msgfield_register(30003, string_make("flag"));
  bytes_t m = build(30001, [](msgbuilder_t& b) {
    msgbuilder_begin(b, 30002, MSGDATATYPE_Array);
    msgbuilder_add(b, 0, true);
    msgbuilder_add(b, 0, 1.5f);
    msgbuilder_end(b, nullptr);
    msgbuilder_begin(b, 30003, MSGDATATYPE_Object);
    for (int i = 0; i < 8; ++i) msgbuilder_begin(b, 30003, MSGDATATYPE_Object);
    EXPECT_TRUE(msgbuilder_add(b, 30003, false));  // level 10
    // Closes the nine blocks opened under 30003, the first one and the eight from the loop. The
    // root is left for build() to end.
    for (int i = 0; i < 9; ++i) msgbuilder_end(b, nullptr);
  });
  ASSERT_TRUE(msg_validate(m.msg()));
  string_t dump = string_make("before\n");
  msg_to_str(m.msg(), dump);
  const std::string d = string_cstr(dump);
  EXPECT_EQ(d.rfind("before\n", 0), 0u);  // appended, not replaced
  EXPECT_NE(d.find("msg_id:      DumpTest\n"), std::string::npos);
  // Array elements carry field number 0, so they print as field[0] one step further in than the
  // Array's own name.
  EXPECT_NE(d.find("outer:\n  field[0]: true\n  field[0]: 1.500000\n"), std::string::npos);
  // Ten levels deep, indented no further than 16 spaces.
  EXPECT_NE(d.find("\n                flag: false\n"), std::string::npos);
  // At two spaces a level, level 10 would be indented by 18. Finding no such line proves the cap.
  EXPECT_EQ(d.find("                  flag"), std::string::npos);
  string_term(dump);
}

// Ids named on the bus show by name, the others by number.
TEST(MsgDump, SourceAndDestinationByRegisteredName) {
  // Both ids lie above INT32_MAX, so printing them as signed numbers would show up as negative
  // values.
  const uint32_t named = 4000000001u, unnamed = 4000000002u;
  msgchannel_setname(named, string_make("imagethread"));
  bytes_t m = build(30004, [](msgbuilder_t&) {});
  // The ids are set in the copied header. msg_to_str is called without validation here, so the
  // nodes play no part.
  m.msg()->src_id = named;
  m.msg()->dst_id = unnamed;
  string_scope dump;
  msg_to_str(m.msg(), dump);
  std::string d = string_cstr(dump);
  EXPECT_NE(d.find("\nsrc_id:      imagethread\ndst_id:      4000000002\n"), std::string::npos) << d;
  // Swapped to show that both lines look up names, not just the source.
  m.msg()->src_id = unnamed;
  m.msg()->dst_id = named;
  // msg_to_str appends, so the first dump must be cleared or its lines would still be found.
  string_clear(dump);
  msg_to_str(m.msg(), dump);
  d = string_cstr(dump);
  EXPECT_NE(d.find("\nsrc_id:      4000000002\ndst_id:      imagethread\n"), std::string::npos) << d;
}
