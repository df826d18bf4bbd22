// JSON documents: the writer's exact text, the reader's accepts, refusals and
// limits, and numbers under any locale.
//
// [SECTION] Writer
// [SECTION] Reader
// [SECTION] Locale
#include <gtest/gtest.h>
#include <locale.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgtest.h"
#include "tl/core/context.h"
#include "tl/core/json.h"
#include "tltest.h"

using namespace tl;

namespace {

// A borrowed view of test bytes (embedded NULs included); owns nothing.
string_t view(const std::string& s) {
  // The size counts the terminating NUL, which c_str() guarantees, so "ab" gives 3 bytes. The
  // const_cast only fits the field's type, as the storage is marked as a constant reference. The
  // string must outlive the view.
  return string_t{buffer_t{reinterpret_cast<uint8_t*>(const_cast<char*>(s.c_str())), nullptr, s.size() + 1, 0,
                           STRING_TAG, BUFFERFLAG_AutoResize, BUFFERSTORAGE_ConstReference}};
}

using tltest::str;

// A scoped document that loads test bytes.
struct doc_t : json_scope {
  // Callers pass temporaries that die when the statement ends, yet go on reading the document.
  // What the document keeps must therefore not point into this text.
  bool load(const std::string& text) { return json_load(value, view(text)); }
  const jsonvalue_t* root() const { return json_root(value); }
};

using builder_t = tltest::locked_jsonbuilder;

const string_t k_a = string_make("a");
const string_t k_b = string_make("b");
const string_t k_list = string_make("list");
const string_t k_none = string_make("");

// For example, nest(2) is "[[]]": every array holds one child except the innermost, which is
// empty.
std::string nest(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// ---- [SECTION] Writer ---------------------------------------------------------------------------

TEST(JsonWriter, LayoutIsByteExact) {
  struct layout_t {
    const char* what;
    bool pretty;
    bool nested;
    const char* expect;
  };
  const layout_t cases[] = {
      {"one member", true, false, "{\n  \"a\": 1\n}"},
      {"one member", false, false, "{ \"a\": 1 }"},
      {"nested array", true, true, "{\n  \"a\": 1,\n  \"list\": [\n    1,\n    2\n  ],\n  \"b\": true\n}"},
      {"nested array", false, true, "{ \"a\": 1, \"list\": [ 1, 2 ], \"b\": true }"},
  };
  for (const layout_t& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.pretty ? " pretty" : " compact"));
    // This builder comes already locked, so a block can be opened at once. A plain
    // jsonbuilder_scope has to be locked first.
    builder_t w;
    // Blocks belong to the caller and the builder keeps a pointer to the open one, so each must
    // stay alive until its matching jsonbuilder_end.
    jsonblock_t root, list;
    ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Object, root, c.pretty));
    EXPECT_TRUE(jsonbuilder_add(w, k_a, 1));
    if (c.nested) {
      // The layout is chosen per block, so the flag has to be passed again for the nested one.
      ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Array, list, k_list, c.pretty));
      EXPECT_TRUE(jsonbuilder_add(w, 1));
      EXPECT_TRUE(jsonbuilder_add(w, 2));
      EXPECT_EQ(&jsonbuilder_end(w), &get_empty_str());  // not the outermost block
      EXPECT_TRUE(jsonbuilder_add(w, k_b, true));
    }
    const string_t& out = jsonbuilder_end(w);
    // The outermost end returns a reference to the builder's own string, not a copy. Unlocking the
    // builder empties it.
    EXPECT_EQ(&out, &w->str);
    EXPECT_EQ(str(out), c.expect);
  }
}

TEST(JsonWriter, EmptyBlocks) {
  for (bool pretty : {true, false}) {
    builder_t w;
    jsonblock_t root, inner;
    ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Object, root, pretty));
    ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Array, inner, k_list, pretty));
    jsonbuilder_end(w);
    // An empty pretty block still puts its closing bracket on a new line, at the indentation of
    // the line that opened it. The compact form leaves a single space between the brackets.
    EXPECT_EQ(str(jsonbuilder_end(w)), pretty ? "{\n  \"list\": [\n  ]\n}" : "{ \"list\": [ ] }");
  }
  builder_t w;
  jsonblock_t root;
  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Object, root, true));
  EXPECT_EQ(str(jsonbuilder_end(w)), "{\n}");
}

TEST(JsonWriter, ValueForms) {
  builder_t w;
  jsonblock_t root;
  const uint8_t raw[] = {1, 2, 3};
  const buffer_t bytes = buffer_make(raw, sizeof raw);
  buffer_t none;
  buffer_init(none);
  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Object, root, true));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("s"), string_make("x")));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("c"), "lit"));  // a literal is text, never a bool
  EXPECT_TRUE(jsonbuilder_add(w, string_make("t"), true));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("f"), false));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("min"), INT64_MIN));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("max"), INT64_MAX));
  // Above INT64_MAX, so it comes out right only if unsigned values are formatted as unsigned.
  EXPECT_TRUE(jsonbuilder_add(w, string_make("u"), UINT64_MAX));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("i"), -7));
  // Reals are written with six decimals. 1.5 and -0.25 are exact in binary, so the expected text
  // does not depend on rounding.
  EXPECT_TRUE(jsonbuilder_add(w, string_make("r"), 1.5f));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("q"), -0.25f));
  // JSON has no notation for infinity or NaN, so both are written as null and the document stays
  // readable.
  EXPECT_TRUE(jsonbuilder_add(w, string_make("inf"), INFINITY));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("nan"), NAN));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("bytes"), bytes));
  EXPECT_TRUE(jsonbuilder_add(w, string_make("empty"), none));
  EXPECT_EQ(str(jsonbuilder_end(w)),
            "{\n"
            "  \"s\": \"x\",\n"
            "  \"c\": \"lit\",\n"
            "  \"t\": true,\n"
            "  \"f\": false,\n"
            "  \"min\": -9223372036854775808,\n"
            "  \"max\": 9223372036854775807,\n"
            "  \"u\": 18446744073709551615,\n"
            "  \"i\": -7,\n"
            "  \"r\": 1.500000,\n"
            "  \"q\": -0.250000,\n"
            "  \"inf\": null,\n"
            "  \"nan\": null,\n"
            "  \"bytes\": \"AQID\",\n"
            "  \"empty\": \"\"\n"
            "}");

  builder_t a;
  jsonblock_t arr;
  ASSERT_TRUE(jsonbuilder_begin(a, JSONTYPE_Array, arr, false));
  EXPECT_TRUE(jsonbuilder_add(a, string_make("x")));
  EXPECT_TRUE(jsonbuilder_add(a, "y"));
  EXPECT_TRUE(jsonbuilder_add(a, false));
  // This is 2^63, one more than INT64_MAX; handled as a signed number it would turn negative.
  EXPECT_TRUE(jsonbuilder_add(a, uint64_t(9223372036854775808ull)));
  EXPECT_TRUE(jsonbuilder_add(a, -INFINITY));
  EXPECT_TRUE(jsonbuilder_add(a, bytes));
  EXPECT_EQ(str(jsonbuilder_end(a)), "[ \"x\", \"y\", false, 9223372036854775808, null, \"AQID\" ]");
}

TEST(JsonWriter, StringEscapes) {
  builder_t w;
  const std::string text = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9";
  // Writes just the quoted token, with no block open. jsonbuilder_add would refuse that, so this
  // checks the escaping alone.
  jsonbuilder_write_string(w, view(text));
  // Named escapes, \u00XX for every other control byte; the slash, DEL and UTF-8 as they are.
  EXPECT_EQ(w.text(), "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9\"");

  // Names are JSON strings too.
  jsonblock_t root;
  builder_t m;
  ASSERT_TRUE(jsonbuilder_begin(m, JSONTYPE_Object, root, false));
  EXPECT_TRUE(jsonbuilder_add(m, string_make("a\"\n"), 1));
  EXPECT_EQ(str(jsonbuilder_end(m)), "{ \"a\\\"\\n\": 1 }");
}

TEST(JsonWriter, WrongKindOrNameIsRefusedAndWritesNothing) {
  builder_t w;
  jsonblock_t root, inner, arr;
  const buffer_t bytes = buffer_make("x", 1);
  EXPECT_FALSE(jsonbuilder_add(w, 1));  // no block open
  EXPECT_FALSE(jsonbuilder_add(w, k_a, 1));
  EXPECT_FALSE(jsonbuilder_begin(w, JSONTYPE_String, root, true));
  EXPECT_EQ(w.text(), "");

  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Object, root, true));
  // The text is kept so that the refusals below can be shown to add nothing, not even a comma or
  // an indent.
  const std::string opened = w.text();
  EXPECT_FALSE(jsonbuilder_add(w, string_make("x")));  // elements need an Array
  EXPECT_FALSE(jsonbuilder_add(w, true));
  EXPECT_FALSE(jsonbuilder_add(w, 1.0f));
  EXPECT_FALSE(jsonbuilder_add(w, bytes));
  EXPECT_FALSE(jsonbuilder_add(w, k_none, 1));  // members need a name
  // Without a name, a block can only be opened at the root or inside an Array; here the open block
  // is an Object.
  EXPECT_FALSE(jsonbuilder_begin(w, JSONTYPE_Array, inner, true));
  EXPECT_FALSE(jsonbuilder_begin(w, JSONTYPE_Array, inner, k_none, true));
  EXPECT_EQ(w.text(), opened);

  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Array, arr, k_list, true));
  const std::string in_array = w.text();
  EXPECT_FALSE(jsonbuilder_add(w, k_a, string_make("x")));  // members need an Object
  EXPECT_FALSE(jsonbuilder_add(w, k_a, 3));
  // A refused begin must not become the open block. The two ends below prove it by closing exactly
  // the list and the root.
  EXPECT_FALSE(jsonbuilder_begin(w, JSONTYPE_Object, inner, k_a, true));
  EXPECT_EQ(w.text(), in_array);
  jsonbuilder_end(w);
  EXPECT_EQ(str(jsonbuilder_end(w)), "{\n  \"list\": [\n  ]\n}");
}

TEST(JsonWriter, MisuseAssertsAndStaysSafe) {
  // Not the locked builder used elsewhere, because this test needs one that starts out unlocked.
  jsonbuilder_scope b;
  jsonblock_t root;
  {
    tltest::expect_asserts guard;
    jsonbuilder_unlock(b);                             // "obj.is_locked"
    EXPECT_EQ(&jsonbuilder_end(b), &get_empty_str());  // "obj.is_locked", "obj.block != nullptr"
    // One assertion comes from the unlock and two from the end, which finds neither a lock nor an
    // open block.
    EXPECT_GE(guard.count(), 3u);
  }
  jsonbuilder_lock(b);
  {
    tltest::expect_asserts guard;
    // The second lock is reported but leaves the builder locked, and the test goes on to write
    // with it.
    jsonbuilder_lock(b);  // "obj.is_locked == false"
    EXPECT_EQ(guard.count(), 1u);
  }
  ASSERT_TRUE(jsonbuilder_begin(b, JSONTYPE_Array, root, false));
  {
    tltest::expect_asserts guard;
    // The block passed is the one already open; linking it in again would make it its own parent.
    // The end below shows that the first begin is undisturbed.
    EXPECT_FALSE(jsonbuilder_begin(b, JSONTYPE_Array, root, false));  // "&block != obj.block"
    EXPECT_EQ(guard.count(), 1u);
  }
  EXPECT_EQ(str(jsonbuilder_end(b)), "[ ]");
  jsonbuilder_unlock(b);
}

TEST(JsonWriter, LockCyclesEmptyTheOutputButNotTakenCopies) {
  builder_t w;
  jsonblock_t root;
  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Array, root, false));
  jsonbuilder_add(w, 1);
  string_scope copy;
  // jsonbuilder_end returns a reference into the builder, so the text has to be copied before the
  // unlock empties it.
  string_set(copy, jsonbuilder_end(w));
  jsonbuilder_unlock(w);
  EXPECT_EQ(w.text(), "");
  // The same builder and block are used for a second cycle, whose output must hold nothing of the
  // first.
  jsonbuilder_lock(w);
  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Array, root, false));
  EXPECT_EQ(str(jsonbuilder_end(w)), "[ ]");
  EXPECT_EQ(str(copy), "[ 1 ]");
}

// ---- [SECTION] Reader ---------------------------------------------------------------------------

TEST(JsonReader, DocumentShapeAndAccessors) {
  doc_t doc;
  // One text covers a leading byte-order mark, an unquoted name, a repeated name and an empty
  // string.
  ASSERT_TRUE(doc.load("\xEF\xBB\xBF{\"a\": 1, b_2: [true, false, null, \"s\"], \"a\": {}, \"e\": \"\"}"));
  const jsonvalue_t* root = doc.root();
  ASSERT_NE(root, nullptr);
  // The values sit in one array with the root first, so the root pointer is simply the address of
  // element 0.
  EXPECT_EQ(root, &array_get(doc->values, 0));
  EXPECT_EQ(jsonvalue_type(root), JSONTYPE_Object);
  EXPECT_EQ(jsonvalue_size(root), 0u);  // size counts array elements only

  // Members in document order, duplicates kept; member() finds the first.
  std::string names;
  // Passing null asks for the first child; passing a child asks for the one after it, until null
  // ends the walk.
  for (const jsonvalue_t* m = jsonvalue_next(root, nullptr); m; m = jsonvalue_next(root, m))
    names += str(jsonvalue_name(m)) + ",";
  EXPECT_EQ(names, "a,b_2,a,e,");
  // The first "a" is a number and the second an object, so the type tells which of the two was
  // found.
  EXPECT_EQ(jsonvalue_type(jsonvalue_member(root, "a")), JSONTYPE_Number);
  EXPECT_TRUE(jsonvalue_has_member(root, string_make("b_2")));
  EXPECT_FALSE(jsonvalue_has_member(root, "A"));  // exact bytes
  EXPECT_EQ(jsonvalue_member(root, "missing"), nullptr);

  const jsonvalue_t* list = jsonvalue_member(root, "b_2");
  EXPECT_EQ(jsonvalue_size(list), 4u);
  EXPECT_EQ(jsonvalue_type(jsonvalue_get(list, 0)), JSONTYPE_True);
  EXPECT_EQ(jsonvalue_type(jsonvalue_get(list, 1)), JSONTYPE_False);
  EXPECT_EQ(jsonvalue_type(jsonvalue_get(list, 2)), JSONTYPE_Null);
  EXPECT_EQ(str(jsonvalue_str(jsonvalue_get(list, 3))), "s");
  EXPECT_EQ(jsonvalue_get(list, 4), nullptr);
  EXPECT_EQ(jsonvalue_get(root, 0), nullptr);      // not an Array
  EXPECT_EQ(jsonvalue_member(list, ""), nullptr);  // an Array has no members

  EXPECT_TRUE(jsonvalue_bool(jsonvalue_get(list, 0)));
  EXPECT_FALSE(jsonvalue_bool(jsonvalue_get(list, 2)));       // null
  EXPECT_FALSE(jsonvalue_bool(jsonvalue_member(root, "a")));  // the number 1
  EXPECT_EQ(jsonvalue_int(jsonvalue_get(list, 3)), 0);        // not a Number
  EXPECT_EQ(jsonvalue_float(jsonvalue_get(list, 3)), 0.0f);
  EXPECT_EQ(str(jsonvalue_str(jsonvalue_member(root, "a"))), "");  // not a String
  EXPECT_TRUE(string_is_empty(jsonvalue_str(jsonvalue_member(root, "e"))));

  // Every accessor takes null.
  EXPECT_EQ(jsonvalue_type(nullptr), JSONTYPE_Unknown);
  // The number is checked as well as the name, so that an enumerator added or moved ahead of this
  // one shows up here.
  EXPECT_EQ(int(jsonvalue_type(nullptr)), 7);
  // The addresses are compared because the accessor returns a reference: with no value to refer
  // to, it must name the shared empty string, which outlives the call.
  EXPECT_EQ(&jsonvalue_name(nullptr), &get_empty_str());
  EXPECT_EQ(&jsonvalue_str(nullptr), &get_empty_str());
  EXPECT_EQ(jsonvalue_int(nullptr), 0);
  EXPECT_EQ(jsonvalue_size(nullptr), 0u);
  EXPECT_FALSE(jsonvalue_bool(nullptr));
  EXPECT_EQ(jsonvalue_next(nullptr, nullptr), nullptr);
  EXPECT_EQ(jsonvalue_member(nullptr, "a"), nullptr);
  EXPECT_EQ(jsonvalue_get(nullptr, 0), nullptr);
}

TEST(JsonReader, StringsBorrowTheTextUnlessDecoded) {
  doc_t doc;
  ASSERT_TRUE(doc.load("{\"plain\": \"abc\", unq: \"a\\tb\", \"e\\u00e9\": \"x\"}"));
  const jsonvalue_t* root = doc.root();
  const uint8_t* text = buffer_ptr(doc->text);
  const uint64_t n = buffer_num_bytes(doc->text);
  // Tells a borrowed string from a copied one by whether its first byte lies within the document's
  // own text.
  auto inside = [&](const string_t& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(string_cstr(s));
    return p >= text && p < text + n;
  };
  const jsonvalue_t* plain = jsonvalue_member(root, "plain");
  EXPECT_TRUE(inside(jsonvalue_str(plain)));
  EXPECT_TRUE(inside(jsonvalue_name(plain)));
  const jsonvalue_t* unq = jsonvalue_member(root, "unq");
  ASSERT_NE(unq, nullptr);
  EXPECT_FALSE(inside(jsonvalue_name(unq)));  // unquoted names are copied
  EXPECT_EQ(str(jsonvalue_str(unq)), "a\tb");
  EXPECT_FALSE(inside(jsonvalue_str(unq)));
  EXPECT_NE(jsonvalue_member(root, "e\xC3\xA9"), nullptr);
  EXPECT_EQ(array_size(doc->strings), 3u);  // the unquoted name and the two escaped texts

  // Reloading releases what the document held.
  ASSERT_TRUE(doc.load("[\"x\"]"));
  EXPECT_EQ(array_size(doc->strings), 0u);
  // The array and its one string; nothing is left of the document before.
  EXPECT_EQ(array_size(doc->values), 2u);
}

TEST(JsonReader, Numbers) {
  struct number_case_t {
    const char* text;
    double real;  // jsonvalue_float compared as float
    // Truncated toward zero after the exponent is applied: -1.5 gives -1, 25e-1 gives 2 and
    // 123.456e1 gives 1234. Out of range, it stops at the nearest int64_t limit.
    int64_t integer;
    // Tells whether non-zero digits follow the decimal point as written, not whether the value is
    // whole. So 25e-1 has none although it equals 2.5, while 3.4028234663852886e38 has some.
    bool has_fraction;
  };
  const number_case_t cases[] = {
      {"1.05", 1.05, 1, true},
      {"-1.5", -1.5, -1, true},
      {"2e3", 2000, 2000, false},
      {"-0.5", -0.5, 0, true},
      {"1.0", 1.0, 1, false},
      {"1.5", 1.5, 1, true},
      {"0", 0, 0, false},
      {"-0", 0, 0, false},
      {"1E+2", 100, 100, false},
      {"25e-1", 2.5, 2, false},
      {"0.001", 0.001, 0, true},
      {"123.456e1", 1234.56, 1234, true},
      {"9223372036854775807", 9223372036854775807.0, INT64_MAX, false},
      {"-9223372036854775808", -9223372036854775808.0, INT64_MIN, false},
      {"9007199254740993", 9007199254740993.0, 9007199254740993, false},  // exact, not through a double
      {"9223372036854775808", 9223372036854775808.0, INT64_MAX, false},   // saturates
      {"18446744073709551616", 18446744073709551616.0, INT64_MAX, false},
      {"-99999999999999999999", -99999999999999999999.0, INT64_MIN, false},
      {"1e400", FLT_MAX, INT64_MAX, false},  // beyond double: float and int saturate
      {"-1e400", -FLT_MAX, INT64_MIN, false},
      {"1e39", FLT_MAX, INT64_MAX, false},  // beyond float
      {"1e-400", 0, 0, false},
      {"0.1000000000000000000000000001", 0.1, 0, true},  // more digits than the fast path holds
      {"3.4028234663852886e38", FLT_MAX, INT64_MAX, true},
      {"1e99999999999999999999", FLT_MAX, INT64_MAX, false},  // exponent saturates
      {"0e99999999999999999999", 0, 0, false},
      // Nineteen digits in all are read in one pass; more take the long way.
      {"9999999999999999999", 9999999999999999999.0, INT64_MAX, false},
      {"1234567890123456789", 1234567890123456789.0, 1234567890123456789, false},
      {"12345678901234567890", 12345678901234567890.0, INT64_MAX, false},
      {"0.000000000000000001", 1e-18, 0, true},
      {"-1000.000000", -1000.0, -1000, false},
      {"1.7000e-03", 0.0017, 0, true},
      {"123456789.0123456789", 123456789.0123456789, 123456789, true},
  };
  for (const number_case_t& c : cases) {
    SCOPED_TRACE(c.text);
    doc_t doc;
    ASSERT_TRUE(doc.load(std::string("[") + c.text + "]"));
    const jsonvalue_t* v = jsonvalue_get(doc.root(), 0);
    ASSERT_EQ(jsonvalue_type(v), JSONTYPE_Number);
    // The expected value is narrowed to float too, so both sides are rounded alike and can be
    // compared exactly.
    EXPECT_EQ(jsonvalue_float(v), float(c.real));
    EXPECT_EQ(jsonvalue_int(v), c.integer);
    EXPECT_EQ(v->fraction != 0, c.has_fraction);
  }
  // The parts as read, on both sides of the 19 digits.
  struct parts_case_t {
    const char* text;
    int64_t integer;
    // The digits after the point read as one integer, without sign or leading zeros: ".0340" gives
    // 340. It cannot rebuild the number by itself, so real carries the value. A run too long for
    // int64_t stops at INT64_MAX.
    int64_t fraction;
    // The power of ten as written, not adjusted for the digits after the point. It stops at
    // INT64_MAX, as in the last row, where the value itself becomes infinite.
    int64_t exponent;
    double real;
  };
  const parts_case_t parts[] = {
      {"-12.0340e-5", -12, 340, -5, -12.034e-5},
      {"0.123456789012345678", 0, 123456789012345678, 0, 0.123456789012345678},
      {"0.1234567890123456789", 0, 1234567890123456789, 0, 0.1234567890123456789},
      {"1.99999999999999999999", 1, INT64_MAX, 0, 2.0},
      {"-0.0e-7", 0, 0, -7, -0.0},
      {"5e9223372036854775808", 5, 0, INT64_MAX, HUGE_VAL},
  };
  for (const parts_case_t& c : parts) {
    SCOPED_TRACE(c.text);
    doc_t doc;
    ASSERT_TRUE(doc.load(std::string("[") + c.text + "]"));
    const jsonvalue_t* v = jsonvalue_get(doc.root(), 0);
    EXPECT_EQ(v->integer, c.integer);
    EXPECT_EQ(v->fraction, c.fraction);
    EXPECT_EQ(v->exponent, c.exponent);
    EXPECT_DOUBLE_EQ(v->real, c.real);
    // The comparison above treats 0.0 and -0.0 as equal, so the sign of "-0.0e-7" needs a check of
    // its own.
    EXPECT_EQ(std::signbit(v->real), std::signbit(c.real));
  }
}

TEST(JsonReader, UnicodeEscapes) {
  struct escape_case_t {
    const char* text;
    const char* utf8;  // null: the document fails
  };
  // A pair joins as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00). For d83d and de00 that is
  // 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes in UTF-8. The pair dbff and dfff gives
  // 0x10FFFF, the last code point there is.
  const escape_case_t cases[] = {
      {"\\u0041", "A"},
      {"\\u00e9\\u00E9", "\xC3\xA9\xC3\xA9"},
      {"\\u20ac", "\xE2\x82\xAC"},
      {"\\uffff", "\xEF\xBF\xBF"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},  // a surrogate pair is one code point
      {"\\uDBFF\\uDFFF", "\xF4\x8F\xBF\xBF"},
      {"x\\/\\\"\\\\\\b\\f\\n\\r\\t", "x/\"\\\b\f\n\r\t"},
      {"\\ud800", nullptr},  // lone high surrogate
      {"\\ud800x", nullptr},
      {"\\ud800\\u0041", nullptr},  // high surrogate without its low half
      {"\\ud800\\ud800", nullptr},
      {"\\udc00", nullptr},         // lone low surrogate
      {"\\ude00\\ud83d", nullptr},  // halves the wrong way round
      {"\\u0000", nullptr},         // texts cannot hold a NUL
      {"\\u12", nullptr},
      {"\\u12G4", nullptr},
      {"\\U0041", nullptr},
      {"\\x41", nullptr},
      {"\\'", nullptr},
      {"\\a", nullptr},
  };
  for (const escape_case_t& c : cases) {
    SCOPED_TRACE(c.text);
    doc_t doc;
    tltest::log_capture log;
    // The opening bracket and quote take offsets 0 and 1, so the escape under test starts at 2. A
    // failing pair is reported at its first half, which keeps the offset the same for every
    // failing row.
    const bool ok = doc.load(std::string("[\"") + c.text + "\"]");
    EXPECT_EQ(ok, c.utf8 != nullptr);
    if (ok)
      EXPECT_EQ(str(jsonvalue_str(jsonvalue_get(doc.root(), 0))), c.utf8);
    else
      EXPECT_TRUE(log.contains("JSON parse failed at character 2:"));  // the backslash
  }
}

// Each row is a decision; where the format's grammar and the system's files
// differ, the system's files win (byte-order marks, unquoted names, raw control
// bytes written by earlier versions).
TEST(JsonReader, AcceptsAndRejects) {
  struct validity_case_t {
    const char* what;
    // A std::string and not a char pointer, because some rows hold a NUL. Such rows must give
    // their length, or the text would end at the NUL: "[1]\0x" is 5 bytes.
    std::string text;
    bool ok;
  };
  const validity_case_t cases[] = {
      // Containers.
      {"empty object", "{}", true},
      {"empty array", "[]", true},
      {"whitespace everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] }", true},
      {"nested", "{\"a\":[{\"b\":[[],{}]}]}", true},
      {"trailing comma in array", "[1,]", false},
      {"trailing comma in object", "{\"a\": 1,}", false},
      {"leading comma", "[,1]", false},
      {"double comma", "[1,,2]", false},
      {"missing comma", "[1 2]", false},
      {"missing comma between members", "{\"a\":1 \"b\":2}", false},
      {"missing colon", "{\"a\" 1}", false},
      {"missing value", "{\"a\":}", false},
      {"missing name", "{:1}", false},
      {"mismatched close", "[1}", false},
      {"unterminated array", "[1", false},
      {"unterminated object", "{\"a\":1", false},
      {"unterminated after comma", "[1,\n", false},
      {"comment", "[1 /* c */]", false},
      // Root.
      {"empty text", "", false},
      {"only whitespace", "  \n", false},
      {"scalar root number", "1", false},
      {"scalar root string", "\"a\"", false},
      {"scalar root literal", "true", false},
      {"close without open", "]", false},
      {"garbage after the root", "[1] x", true},  // after the root nothing is looked at
      {"second root", "{}{}", true},
      {"NUL after the root", std::string("[1]\0x", 5), true},
      // Byte-order marks and names.
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", true},
      {"byte-order mark before a token", "[1,\xEF\xBB\xBF 2]", true},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[]", false},
      {"unquoted name", "{a_b: 2}", true},
      {"unquoted name of digits", "{12: 2}", true},
      {"unquoted non-ASCII name", "{\xC3\xA9t\xC3\xA9: 1}", true},
      {"unquoted name with a dash", "{a-b: 1}", false},
      {"single-quoted name", "{'a': 1}", false},
      {"duplicate names", "{\"a\":1,\"a\":2}", true},
      // Strings.
      {"unterminated string", "[\"abc", false},
      {"unterminated after escape", "[\"abc\\\"]", false},
      {"backslash at the end", "[\"abc\\", false},
      {"raw control byte in a string", "[\"a\x01\x1f\tb\"]", true},  // taken as it is
      {"raw NUL in a string", std::string("[\"a\0b\"]", 7), false},
      {"invalid UTF-8 in a string", "[\"\xFF\xC0\"]", true},  // bytes from 0x80 up as they are
      {"single-quoted string", "['a']", false},
      // Literals.
      {"literals", "[true, false, null]", true},
      {"truncated literal", "[tru]", false},
      {"literal with a tail", "[truex]", false},
      {"capitalised literal", "[True]", false},
      {"two literals", "[true false]", false},
      {"literal as the last member", "{\"a\": null}", true},
      // Numbers.
      {"negative zero", "[-0]", true},
      {"exponent forms", "[1e2, 1E2, 1e+2, 1e-2, 0.5e1]", true},
      {"largest double", "[1.7976931348623157e308]", true},
      {"beyond double", "[1e400]", true},  // read as infinity, reported saturated
      {"leading zero", "[01]", false},
      {"negative leading zero", "[-01]", false},
      {"plus sign", "[+1]", false},
      {"no integer part", "[.5]", false},
      {"no fraction digits", "[1.]", false},
      {"no exponent digits", "[1e]", false},
      {"exponent sign only", "[1e+]", false},
      {"minus alone", "[-]", false},
      {"hexadecimal", "[0x10]", false},
      {"infinity", "[Infinity]", false},
      {"negative infinity", "[-Infinity]", false},
      {"not a number", "[NaN]", false},
      {"number with a tail", "[1x]", false},
      // Depth.
      {"256 levels", nest(256), true},
      {"257 levels", nest(257), false},
  };
  for (const validity_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own document, so no row can depend on what an earlier one left behind.
    doc_t doc;
    EXPECT_EQ(doc.load(c.text), c.ok);
  }
}

TEST(JsonReader, FailureIsLoggedWithOffsetAndText) {
  {
    doc_t doc;
    tltest::log_capture log;
    EXPECT_FALSE(doc.load("[1 2]"));
    // Offsets count from 0: the bracket, the 1 and the space come first, so the stray 2 is at 3.
    // The message then quotes the text from that point on.
    EXPECT_TRUE(log.contains("JSON parse failed at character 3:\n2]"));
    EXPECT_NE(doc.root(), nullptr);  // what was read stays, but the document is invalid
  }
  {
    doc_t doc;
    tltest::log_capture log;
    // Longer than the quote in the message, which stops after 80 characters. The pair of checks
    // below pins that limit from both sides.
    const std::string tail(200, 'x');
    EXPECT_FALSE(doc.load("[1, " + tail));
    EXPECT_TRUE(log.contains("JSON parse failed at character 4:\n" + tail.substr(0, 80)));
    EXPECT_FALSE(log.contains(tail.substr(0, 81)));
  }
  {
    // A text from outside cannot write log lines or drive the terminal.
    doc_t doc;
    tltest::log_capture log;
    // The parse stops at the x, so the quoted rest includes a newline and an escape byte. Both
    // must appear in the log as visible escapes, keeping the quote on one line.
    EXPECT_FALSE(doc.load("[1 x\n[12:00:00.000      App    Error:  0] forged\x1b[2J]"));
    EXPECT_TRUE(
        log.contains("JSON parse failed at character 3:\nx\\n[12:00:00.000      App    Error:  0] forged\\x1b[2J]"));
    EXPECT_FALSE(log.contains("\x1b"));
  }
  {
    doc_t doc;
    tltest::log_capture log;
    EXPECT_FALSE(doc.load(""));
    // An empty text is refused quietly: the load fails, but there is no offset to report and
    // nothing is logged.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(doc.root(), nullptr);
  }
}

TEST(JsonReader, DeepNestingFailsWithoutRecursion) {
  doc_t doc;
  tltest::log_capture log;
  // Far beyond any stack a recursive reader could take.
  EXPECT_FALSE(doc.load(std::string(1000000, '[')));
  // Offsets 0 to 255 hold the 256 permitted brackets, so the one at 256 is the first too many.
  EXPECT_TRUE(log.contains("JSON parse failed at character 256:"));
  // An object needs a name after its brace, so a second brace is already an error, whatever the
  // depth.
  EXPECT_FALSE(doc.load(std::string(100000, '{') + "}"));
  // The same document is loaded again after two failures, so a failed load must not spoil the next
  // one.
  ASSERT_TRUE(doc.load(nest(256)));
  const jsonvalue_t* v = doc.root();
  int depth = 1;
  // Each array down to the innermost has exactly one child; the empty innermost one ends the walk,
  // with depth at 256.
  while (jsonvalue_size(v) == 1) {
    v = jsonvalue_get(v, 0);
    ++depth;
  }
  EXPECT_EQ(depth, 256);
}

TEST(JsonReader, LargeDocumentsKeepEveryValue) {
  // Past a few thousand values the table is reserved from a count of the rest;
  // strings holding brackets and commas, and nesting, must not upset it.
  std::string text = "{\"list\": [";
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    if (i) text += ",";
    // Odd elements are plain numbers. Even ones are an array of a string and an object, and the
    // string holds brackets, a comma and an escaped quote that a careless count would take for
    // structure.
    text += (i % 2) ? std::to_string(i) : "[\"a,[{\\\"\", {\"k\": " + std::to_string(i) + "}]";
  }
  // The characters after the closing brace lie outside the root, so they must be neither parsed
  // nor counted.
  text += "], \"tail\": true} ,,,,[[[[";
  doc_t doc;
  ASSERT_TRUE(doc.load(text));
  const jsonvalue_t* list = jsonvalue_member(doc.root(), "list");
  ASSERT_EQ(jsonvalue_size(list), uint64_t(n));
  // The root, the list and the tail make 3. Each element is one value, and each even one adds its
  // string, its object and the number inside: 3 + 20000 + 10000 * 3 = 50003.
  EXPECT_EQ(array_size(doc->values), 1u + 1u + n + (n / 2) * 3 + 1u);
  int64_t sum = 0;
  int count = 0;
  for (const jsonvalue_t* v = jsonvalue_next(list, nullptr); v; v = jsonvalue_next(list, v), ++count) {
    if (jsonvalue_type(v) == JSONTYPE_Number) {
      sum += jsonvalue_int(v);
    } else {
      EXPECT_EQ(str(jsonvalue_str(jsonvalue_get(v, 0))), "a,[{\"");
      sum += jsonvalue_int(jsonvalue_member(jsonvalue_get(v, 1), "k"));
    }
  }
  EXPECT_EQ(count, n);
  // Every index from 0 to n - 1 appears once, in one of the two forms, so the total is 199990000
  // only if none is lost or repeated.
  EXPECT_EQ(sum, int64_t(n) * (n - 1) / 2);
  EXPECT_TRUE(jsonvalue_bool(jsonvalue_member(doc.root(), "tail")));

  // The count stops where the parse must stop: too deep, or the root closed.
  std::string values;
  // Enough values to pass the point where the reader counts ahead and reserves.
  for (int i = 0; i < 5000; ++i) values += "1,";
  // The first tail nests too deep and must fail. The second closes the root at once, so the
  // million commas after it do not matter and the load succeeds.
  for (const std::string& tail : {std::string(1000000, '['), "1]" + std::string(1000000, ',')}) {
    doc_t fresh;
    EXPECT_EQ(fresh.load("[" + values + tail), tail[0] == '1');
    // The first text yields at most 1 + 5000 + 255 values before the depth limit, the second 5002.
    // Counting on through the tail would reserve about a million slots. The bound holds for the
    // failed load as well.
    EXPECT_LT(buffer_capacity(fresh->values.buffer), 6000u * sizeof(jsonvalue_t));
  }
}

// The count ahead skips whole runs of plain bytes; whatever its filter lets
// through (letters that share a bracket's bits, escapes and quotes on any
// byte boundary) must neither be counted nor end a string early.
TEST(JsonReader, CountAheadIsExact) {
  // Sixteen paddings move the escaped quote and the brackets after it across sixteen successive
  // byte positions.
  for (size_t pad = 0; pad < 16; ++pad) {
    SCOPED_TRACE(pad);
    std::string text = "[";
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
      if (i) text += ",";
      // The letters are near misses: Y and _ each differ from [ in a single bit, as y does from {.
      // With pad 0 the first element reads {Yy_0: "\"[,{_y", n: 0}, where the inner quote and
      // brackets belong to the string.
      text +=
          "{Yy_" + std::to_string(i) + ": \"" + std::string(pad, 'Y') + "\\\"[,{_y\", n: " + std::to_string(i) + "}";
    }
    text += "]";
    doc_t doc;
    ASSERT_TRUE(doc.load(text));
    // Each element is an object with a string and a number, three values in all, and the root adds
    // one: 6001.
    const uint64_t values = 1u + uint64_t(n) * 3;
    ASSERT_EQ(array_size(doc->values), values);
    // At most one spare slot for each container open when the count was taken.
    EXPECT_LE(buffer_capacity(doc->values.buffer), (values + 2) * sizeof(jsonvalue_t));
    const jsonvalue_t* last = jsonvalue_get(doc.root(), n - 1);
    // The name of the first member changes with the index, so it is reached as the first child and
    // not by name. Its escaped quote must come back as a plain one.
    EXPECT_EQ(str(jsonvalue_str(jsonvalue_next(last, nullptr))), std::string(pad, 'Y') + "\"[,{_y");
    EXPECT_EQ(jsonvalue_int(jsonvalue_member(last, "n")), n - 1);
  }
}

TEST(JsonReader, Bytes) {
  doc_t doc;
  // Besides the good text there is one with a character outside the base64 alphabet, an empty one
  // and a number.
  ASSERT_TRUE(doc.load("[\"AQID\", \"A@ID\", \"\", 5]"));
  buffer_scope out;
  // The buffer starts with old content, so the three-byte result shows that the call replaces it
  // and does not append.
  buffer_set(out, "junk", 4);
  jsonvalue_bytes(jsonvalue_get(doc.root(), 0), out);
  ASSERT_EQ(buffer_num_bytes(out), 3u);
  EXPECT_EQ(buffer_ptr(out)[0], 1);
  EXPECT_EQ(buffer_ptr(out)[2], 3);
  for (uint64_t i = 1; i < 4; ++i) {
    // Filled again before each call, as otherwise a buffer left empty by the previous one would
    // pass without being touched.
    buffer_set(out, "junk", 4);
    jsonvalue_bytes(jsonvalue_get(doc.root(), i), out);
    EXPECT_TRUE(buffer_is_empty(out));
  }
}

TEST(JsonReader, RoundTripThroughTheWriter) {
  builder_t w;
  jsonblock_t root, list;
  // Control bytes, quotes and non-ASCII text each take a different path in the writer, and all
  // must come back byte for byte.
  const std::string text = "ctl\x01\x02 \"q\" \xC3\xA9";
  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Object, root, true));
  jsonbuilder_add(w, string_make("text"), view(text));
  jsonbuilder_add(w, string_make("big"), INT64_MIN);
  // Written as 0.100000, which reads back as the same float. A value that needs more than six
  // decimals would not survive the trip.
  jsonbuilder_add(w, string_make("real"), 0.1f);
  jsonbuilder_add(w, string_make("inf"), INFINITY);
  // A compact list inside a pretty object: the reader must not care about mixed layouts.
  ASSERT_TRUE(jsonbuilder_begin(w, JSONTYPE_Array, list, k_list, false));
  jsonbuilder_add(w, 3);
  jsonbuilder_add(w, true);
  jsonbuilder_end(w);
  doc_t doc;
  // Only the end of the outermost block returns the finished text, so the list had to be closed
  // first.
  ASSERT_TRUE(json_load(doc, jsonbuilder_end(w)));
  const jsonvalue_t* r = doc.root();
  EXPECT_EQ(str(jsonvalue_str(jsonvalue_member(r, "text"))), text);
  EXPECT_EQ(jsonvalue_int(jsonvalue_member(r, "big")), INT64_MIN);
  EXPECT_EQ(jsonvalue_float(jsonvalue_member(r, "real")), 0.1f);
  // The trip is lossy here: infinity went out as null and comes back as Null, not as a Number.
  EXPECT_EQ(jsonvalue_type(jsonvalue_member(r, "inf")), JSONTYPE_Null);
  EXPECT_EQ(jsonvalue_int(jsonvalue_get(jsonvalue_member(r, "list"), 0)), 3);
  EXPECT_TRUE(jsonvalue_bool(jsonvalue_get(jsonvalue_member(r, "list"), 1)));
}

// ---- [SECTION] Locale ---------------------------------------------------------------------------

// The GUI runs with the user's locale; a decimal comma must change neither
// what is read nor what is written.
TEST(JsonNumbers, IndependentOfTheProcessLocale) {
  const std::string name = tltest::comma_locale();
  if (name.empty()) GTEST_SKIP() << "no locale with a decimal comma could be made (localedef)";
  locale_t comma = locale_t(0);
  // The lookup runs inside the helper, so that newlocale is called while the helper's locale path
  // is in effect.
  tltest::with_locale_path([&] { comma = newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t(0)); });
  ASSERT_NE(comma, locale_t(0));

  // This switches the calling thread only. Until it is switched back no ASSERT may be used, since
  // one that fails would leave the test with the comma locale still active; results are therefore
  // stored and checked afterwards.
  const locale_t previous = uselocale(comma);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Without this check the test would prove nothing if the locale had failed to take effect. It is
  // an EXPECT so that the code restoring the locale still runs.
  EXPECT_STREQ(probe, "1,5");  // the locale is in effect

  doc_t doc;
  // The second number has more digits than the one-pass reader takes, so it goes the long way,
  // where the decimal point of the locale could interfere.
  const bool loaded = doc.load("[1.5, 0.1000000000000000000000001, 2.5e-300]");
  builder_t w;
  jsonblock_t root;
  jsonbuilder_begin(w, JSONTYPE_Array, root, false);
  jsonbuilder_add(w, 1.5f);
  // In the compact layout this supplies the comma and space before the next element, which the
  // direct formatted write after it does not add by itself.
  jsonbuilder_write_indent(w);
  jsonbuilder_write(w, "%.2f", 0.25);
  jsonbuilder_end(w);
  // Copied now, so that the check after the locale is restored sees exactly what was written under
  // it.
  const std::string written = w.text();
  uselocale(previous);
  // A locale must not be freed while a thread still uses it, so the previous one is put back
  // first.
  freelocale(comma);

  ASSERT_TRUE(loaded);
  EXPECT_EQ(jsonvalue_float(jsonvalue_get(doc.root(), 0)), 1.5f);
  EXPECT_EQ(jsonvalue_float(jsonvalue_get(doc.root(), 1)), 0.1f);  // through the C library
  EXPECT_DOUBLE_EQ(jsonvalue_get(doc.root(), 2)->real, 2.5e-300);
  EXPECT_EQ(written, "[ 1.500000, 0.25 ]");
}
