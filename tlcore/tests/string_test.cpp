// Strings: empty forms, borrowing and copy-on-write, formatting, comparison,
// transforms, conversions and writing in place.
//
// [SECTION] Empty forms, borrowing and copy-on-write
// [SECTION] Formatting and the hexadecimal dump
// [SECTION] Comparison
// [SECTION] Transform, trim and remove
// [SECTION] Conversions
// [SECTION] Writing in place
// [SECTION] Tolerant comparison of reals
// [SECTION] Decimal integers
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tl/core/memory.h"
#include "tl/core/string.h"
#include "tltest.h"

using namespace tl;

using tltest::str;

// ---- [SECTION] Empty forms, borrowing and copy-on-write -----------------------------------------

TEST(String, CountTextTakesThePluralForEveryCountButOne) {
  struct row_t {
    uint64_t n;
    const char* noun;
    // Null means the noun only takes an s; entry brings its own plural because entrys would be
    // wrong.
    const char* plural;
    const char* text;
  };
  const row_t rows[] = {
      {0, "photo", nullptr, "0 photos"},
      {1, "photo", nullptr, "1 photo"},
      {2, "photo", nullptr, "2 photos"},
      {128, "camera", nullptr, "128 cameras"},
      {1, "entry", "entries", "1 entry"},
      {3, "entry", "entries", "3 entries"},
      {UINT64_MAX, "file", nullptr, "18446744073709551615 files"},
  };
  for (const row_t& r : rows) EXPECT_EQ(count_text(r.n, r.noun, r.plural), r.text);
}

TEST(String, EveryEmptyFormBorrowsTheOneStaticText) {
  // A null source gives one byte, the terminator, in borrowed storage. The setters below must end
  // up at this very address, not merely with equal contents.
  const string_t reference = string_make(nullptr);
  ASSERT_EQ(reference.buffer.num_bytes, 1u);
  ASSERT_EQ(reference.buffer.storage, BUFFERSTORAGE_ConstReference);
  ASSERT_EQ(reference.buffer.ptr[0], 0);

  // Both string_setdata calls below pass a zero for one of their two numbers, so neither may keep
  // this array or write to it. It is compared again after the loop.
  char lent[8] = "xyz";
  using setter_t = void (*)(string_t&, char*);
  // Lambdas without captures convert to plain function pointers, which lets one table hold them
  // all. The casts on nullptr pick the char or the wchar_t overload, which a bare nullptr would
  // leave open.
  const setter_t setters[] = {
      [](string_t& s, char*) { string_set(s, ""); },
      [](string_t& s, char*) { string_set(s, static_cast<const char*>(nullptr)); },
      [](string_t& s, char*) { string_set(s, "abc", 0); },
      [](string_t& s, char*) { string_set(s, '\0'); },
      [](string_t& s, char*) { string_set(s, std::string()); },
      [](string_t& s, char*) { string_set(s, static_cast<const wchar_t*>(nullptr)); },
      [](string_t& s, char*) { string_setref(s, static_cast<const char*>(nullptr)); },
      [](string_t& s, char*) { string_setref(s, "", 0); },
      [](string_t& s, char* lent) { string_setdata(s, lent, 0, 8); },
      [](string_t& s, char* lent) { string_setdata(s, lent, 4, 0); },
      [](string_t& s, char*) { string_clear(s); },
      [](string_t& s, char*) { string_set(s, string_make("")); },
  };
  for (size_t i = 0; i < sizeof(setters) / sizeof(setters[0]); ++i) {
    SCOPED_TRACE(i);
    string_scope s;
    // Starting from text in a block of its own means a setter that leaves the old state in place
    // fails the checks below.
    string_set(s, "some text that lives in its own block");
    setters[i](s, lent);
    EXPECT_EQ(s->buffer.num_bytes, 1u);
    EXPECT_TRUE(string_is_empty(s));
    EXPECT_EQ(s->buffer.ptr, reference.buffer.ptr);
    EXPECT_EQ(s->buffer.storage, BUFFERSTORAGE_ConstReference);
    // Borrowing the static empty text must not cost the string its auto-resize flag or its tag.
    EXPECT_NE(s->buffer.flags & BUFFERFLAG_AutoResize, 0u);
    EXPECT_EQ(s->buffer.tag, STRING_TAG);
  }
  EXPECT_STREQ(lent, "xyz");
}

TEST(String, EmptyInItsOwnBlockEqualsTheBorrowedEmpty) {
  string_scope s;
  string_set(s, "   ");
  // Trimming works inside the block the text already has. All three spaces go, yet the block
  // stays, so this is an empty string with dynamic storage and one byte.
  string_trim(s, is_whitespace);
  EXPECT_EQ(s->buffer.storage, BUFFERSTORAGE_DynamicAllocation);
  EXPECT_EQ(s->buffer.num_bytes, 1u);
  // Equality and hash must go by content alone, or the two kinds of empty would count as different
  // keys.
  EXPECT_TRUE(string_eq(s, string_make("")));
  EXPECT_EQ(string_hash(s), string_hash(string_make("")));
}

TEST(String, LiteralIsBorrowedUntilTheFirstWrite) {
  static const char literal[] = "abc";
  string_scope s;
  // string_make only points at the literal. The length of 3 leaves out the terminator, which
  // num_bytes does count.
  s.value = string_make(literal);
  EXPECT_EQ(s->buffer.ptr, reinterpret_cast<const uint8_t*>(literal));
  EXPECT_EQ(s->buffer.storage, BUFFERSTORAGE_ConstReference);
  EXPECT_EQ(string_length(s), 3u);

  // Borrowed bytes may not be written, so the append first moves the text to a new block. It needs
  // 5 bytes with the terminator and gets a capacity of 16.
  string_append(s, 'd');
  EXPECT_EQ(str(s), "abcd");
  EXPECT_EQ(s->buffer.storage, BUFFERSTORAGE_DynamicAllocation);
  EXPECT_EQ(buffer_capacity(s->buffer), 16u);
  EXPECT_STREQ(literal, "abc");

  // A copy shares the block; writing through it leaves the original alone.
  string_scope copy;
  string_set(copy, s);
  EXPECT_EQ(copy->buffer.ptr, s->buffer.ptr);
  EXPECT_EQ(memory_refcount(s->buffer.mem), 2u);
  // The block has two holders here, so the append must copy it out for this one. That leaves s as
  // the only holder and brings the count back to 1.
  string_append(copy, "e");
  EXPECT_EQ(str(s), "abcd");
  EXPECT_EQ(str(copy), "abcde");
  EXPECT_EQ(memory_refcount(s->buffer.mem), 1u);
}

TEST(String, CountedLiteralMustBeTerminated) {
  // The byte at the given length must be the terminator. At 6 it is, while at 3 it is the letter
  // d, so the second call asserts and yields an empty string instead of a text without an end.
  const string_t good = string_make("abcdef", 6);
  EXPECT_EQ(string_length(good), 6u);
  // While the guard lives, failed asserts are counted and the test can go on to check what the
  // call returned.
  tltest::expect_asserts guard;
  const string_t bad = string_make("abcdef", 3);
  EXPECT_EQ(guard.count(), 1u);
  EXPECT_TRUE(string_is_empty(bad));
}

TEST(String, AppendingTextOfItselfSurvivesGrowth) {
  string_scope s;
  string_set(s, "0123456789");
  // The source lies in the buffer that has to grow, so it must stay readable until it is copied.
  // Each pass doubles the text: 10 characters become 640 after six passes.
  for (int i = 0; i < 6; ++i) string_append(s, string_cstr(s), string_length(s));
  EXPECT_EQ(string_length(s), 640u);
  EXPECT_EQ(str(s).substr(630), "0123456789");
  string_append(s, s);
  EXPECT_EQ(string_length(s), 1280u);
  // Here the source is the tail of the text being replaced: 1280 - 1270 leaves the last 10
  // characters.
  string_set(s, string_cstr(s) + 1270);
  EXPECT_EQ(str(s), "0123456789");
}

// ---- [SECTION] Formatting and the hexadecimal dump ----------------------------------------------

TEST(String, FormatLongerThanTheFirstGuessIsRetried) {
  const std::string big(500, 'x');
  string_scope s;
  string_setf(s, "<%s>", big.c_str());
  EXPECT_EQ(str(s), "<" + big + ">");

  // Appending: old text kept in front of a result far beyond the first guess.
  const std::string huge(3000, 'y');
  // The 502 characters already present must survive the retry. The whole comes to 502 + 3000 + 3 =
  // 3505 characters.
  string_appendf(s, "%s|%d", huge.c_str(), 42);
  EXPECT_EQ(str(s), "<" + big + ">" + huge + "|42");

  // A set after a long text must replace it whole, with nothing of the old tail left behind.
  string_setf(s, "%d-%s", 7, "ok");
  EXPECT_EQ(str(s), "7-ok");
}

// A text formatted once and kept (a photo's dates and hash, a session long)
// holds a block of about its own size; its own text may be an argument.
TEST(String, AFormattedTextTakesAboutWhatItNeeds) {
  string_scope s;
  string_setf(s, "%08X", 0xDEADBEEFu);
  EXPECT_EQ(str(s), "DEADBEEF");
  // Eight digits and the terminator need 9 bytes; the bound leaves some slack but rules out
  // keeping a large scratch size.
  EXPECT_LE(s->buffer.max_bytes, 32u);
  string_appendf(s, " %s", "2026-12-17T01:14:29.658");
  EXPECT_EQ(str(s), "DEADBEEF 2026-12-17T01:14:29.658");
  // The text is now 8 + 1 + 23 = 32 characters, or 33 bytes with the terminator.
  EXPECT_LE(s->buffer.max_bytes, 64u);

  // The argument points into the string being written, so the old text must not be overwritten or
  // released before the formatting has read it.
  string_setf(s, "%s|%s", string_cstr(s), "x");
  EXPECT_EQ(str(s), "DEADBEEF 2026-12-17T01:14:29.658|x");
  const std::string big(400, 'z');
  string_set(s, big.c_str());
  string_appendf(s, "%s", string_cstr(s));
  EXPECT_EQ(str(s), big + big);
  // The same overlap with a long text: 800 characters of its own between two brackets, so the
  // result no longer fits where the source lies.
  string_setf(s, "<%s>", string_cstr(s));
  EXPECT_EQ(str(s), "<" + big + big + ">");
}

// A tail view and a shared text hold their source's block; the first write
// through either gives it a block of its own. A text set whole holds no room
// to grow; its appends grow as ever.
TEST(String, TailsAndSharedTextsHoldOneBlock) {
  string_scope path, tail, same, other;
  string_set(path, "/shots/IMG_0001.jpg");
  // The path has 19 characters, and a plain set allocates just those and the terminator.
  EXPECT_EQ(path->buffer.max_bytes, 20u);
  const uint32_t before = memory_stats().num_blocks;
  // Skipping the 7 characters of the folder gives a view that ends at the same terminator as its
  // source, which is why a tail can share the block without a copy.
  string_settail(tail, path, 7);
  EXPECT_EQ(str(tail), "IMG_0001.jpg");
  EXPECT_EQ(tail->buffer.mem, path->buffer.mem);
  // An offset equal to the length is allowed and gives an empty text.
  string_settail(same, path, 19);
  EXPECT_EQ(str(same), "");
  string_set(same, "/shots/IMG_0001.jpg");
  string_set(other, "/shots/IMG_0002.jpg");
  // The count was taken after path had its block, and tail lives in that one, so only same and
  // other add to it.
  EXPECT_EQ(memory_stats().num_blocks - before, 2u);
  // Sharing needs equal texts in different blocks. It then points same at the block of path and
  // gives up its own, which the count below shows by falling from 2 to 1.
  EXPECT_TRUE(string_share(same, path));
  EXPECT_FALSE(string_share(same, path)) << "already one block";
  EXPECT_FALSE(string_share(other, path)) << "another text";
  EXPECT_EQ(memory_stats().num_blocks - before, 1u);

  // Writing in place would put the extra character into the path as well, so the tail has to move
  // out first.
  string_append(tail, "~");
  EXPECT_EQ(str(tail), "IMG_0001.jpg~");
  EXPECT_EQ(str(path), "/shots/IMG_0001.jpg");
  // The old block still serves same, so setting path must leave those bytes alone.
  string_set(path, "/moved");
  EXPECT_EQ(str(same), "/shots/IMG_0001.jpg");
  string_append(same, "!");
  EXPECT_EQ(str(same), "/shots/IMG_0001.jpg!");
  // The text now needs 19 + 1 + 1 = 21 bytes. More than that shows that an append, unlike a set,
  // leaves room for the next one.
  EXPECT_GT(same->buffer.max_bytes, 21u);

  // A borrowed source has no block to share: the tail is a copy.
  string_setref(path, "/lit/x.cr3");
  string_settail(tail, path, 5);
  EXPECT_EQ(str(tail), "x.cr3");
  // The text starts where its block starts, so this is a copy of its own and not a view into
  // another block.
  EXPECT_EQ(tail->buffer.ptr, tail->buffer.mem);
  EXPECT_FALSE(string_share(other, path));
}

// Pooled texts share a block and read as any text; a write copies one out,
// a long text is set as ever, and a block goes with its last text.
TEST(String, PooledTextsShareABlockUntilTheLastGoes) {
  // Taken before the pool exists and compared after the inner scope has ended, so that the strings
  // declared inside have been released by then.
  const uint32_t start = memory_stats().num_blocks;
  {
    stringpool_t pool;
    stringpool_init(pool);
    string_scope a, b, c, own, shared, copy;
    stringpool_set(pool, a, "20261217 09:01:02.003", 21);
    stringpool_set(pool, b, "9e3b1f0c-5d2a-4c8e-b7a1-0f6d2c9e4b11", 36);
    EXPECT_EQ(str(a), "20261217 09:01:02.003");
    EXPECT_EQ(str(b), "9e3b1f0c-5d2a-4c8e-b7a1-0f6d2c9e4b11");
    EXPECT_EQ(a->buffer.mem, b->buffer.mem);
    // One block for both texts also shows that the pool and the empty strings hold none besides
    // it.
    EXPECT_EQ(memory_stats().num_blocks - start, 1u);
    EXPECT_TRUE(string_eq(a, "20261217 09:01:02.003"));
    EXPECT_EQ(string_hash(b), string_hash(string_make("9e3b1f0c-5d2a-4c8e-b7a1-0f6d2c9e4b11")));

    // A text of its own moves in and its block goes; a shared one stays.
    string_set(own, "ABCDEF01");
    string_set(shared, "/DCIM/100CANON/IMG_0001.JPG");
    string_set(copy, shared);
    // The three are the block of the pool, the one of own, and the one that shared and copy hold
    // together.
    EXPECT_EQ(memory_stats().num_blocks - start, 3u);
    EXPECT_TRUE(stringpool_take(pool, own));
    EXPECT_FALSE(stringpool_take(pool, own)) << "in the pool already";
    // The copy holds this block too, so moving one of the two texts into the pool would free
    // nothing.
    EXPECT_FALSE(stringpool_take(pool, shared));
    EXPECT_EQ(str(own), "ABCDEF01");
    EXPECT_EQ(memory_stats().num_blocks - start, 2u);

    // A write copies the text out; the others keep theirs.
    string_append(a, "!");
    EXPECT_EQ(str(a), "20261217 09:01:02.003!");
    EXPECT_NE(a->buffer.mem, b->buffer.mem);
    EXPECT_EQ(str(b), "9e3b1f0c-5d2a-4c8e-b7a1-0f6d2c9e4b11");
    EXPECT_EQ(str(own), "ABCDEF01");
    // One character above the limit, the shortest text that the pool must leave in a block of its
    // own.
    const std::string long_text(STRINGPOOL_MAX_LENGTH + 1, 'x');
    stringpool_set(pool, c, long_text.c_str(), long_text.size());
    EXPECT_EQ(str(c), long_text);
    EXPECT_NE(c->buffer.mem, b->buffer.mem);

    // A full block stays with its texts while the next one fills.
    std::vector<string_t> many(STRINGPOOL_BLOCK_BYTES / 16 + 1);
    // From index 10 on a text takes at least 16 bytes with its terminator. One more text than a
    // block has 16-byte pieces therefore makes the pool open another block.
    for (size_t i = 0; i < many.size(); ++i) {
      string_init(many[i]);
      const std::string t = "text " + std::to_string(i) + " of many";
      stringpool_set(pool, many[i], t.c_str(), t.size());
    }
    EXPECT_NE(many.front().buffer.mem, many.back().buffer.mem);
    // The pool goes before its texts on purpose: each text keeps its block alive, so they must all
    // still read correctly below.
    stringpool_term(pool);
    for (size_t i = 0; i < many.size(); ++i) {
      EXPECT_EQ(str(many[i]), "text " + std::to_string(i) + " of many");
      // These are plain strings in a vector with no scope to release them. Without this call their
      // blocks would stay and the final count would be too high.
      string_term(many[i]);
    }
    EXPECT_EQ(str(b), "9e3b1f0c-5d2a-4c8e-b7a1-0f6d2c9e4b11");
  }
  EXPECT_EQ(memory_stats().num_blocks, start);
}

TEST(String, FormatWithNoOutput) {
  string_scope s;
  string_set(s, "keep");
  // Zero characters is a valid result and not a failed format: an append leaves the text as it
  // was, and a set leaves only the terminator.
  string_appendf(s, "%s", "");
  EXPECT_EQ(str(s), "keep");
  string_setf(s, "%s", "");
  EXPECT_TRUE(string_is_empty(s));
  EXPECT_EQ(s->buffer.num_bytes, 1u);
}

TEST(String, HexDumpLines) {
  const char* letters = "ABCDEFGHIJKLMNOPQ";
  string_scope s;
  // Seventeen bytes make one full row of 16 and a second row with a single byte.
  string_seth(s, letters, 17);
  const std::string line1 = "00000000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|\n";
  // The hex part is 50 wide up to the bar. Two digits and 48 spaces fill it, so the bar stands
  // under the one of the full row.
  const std::string line2 = "00000010  51" + std::string(48, ' ') + "|Q|\n";
  ASSERT_EQ(line1.size(), 79u);
  EXPECT_EQ(str(s), line1 + line2);

  // Offsets restart with each call; unprintable bytes show as dots.
  const uint8_t odd[] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0xFF};
  string_appendh(s, odd, sizeof(odd));
  // Ten missing bytes pad 3 columns each, and one more stands for the gap between the two halves.
  // Space and tilde are the outermost printable codes, so both show as themselves.
  const std::string line3 = "00000000  00 1F 20 7E 7F FF" + std::string(10 * 3 + 1, ' ') + "  |.. ~..|\n";
  EXPECT_EQ(str(s), line1 + line2 + line3);

  // No bytes give no row at all, not even an offset.
  string_seth(s, letters, 0);
  EXPECT_TRUE(string_is_empty(s));
}

// ---- [SECTION] Comparison -----------------------------------------------------------------------

TEST(String, Comparisons) {
  const string_t abc = string_make("abc");
  string_scope own;
  string_set(own, "abc");
  EXPECT_TRUE(string_eq(abc, own));
  EXPECT_TRUE(string_eq(own, "abc"));
  EXPECT_FALSE(string_eq(own, "abd"));
  EXPECT_FALSE(string_eq(abc, string_make("ab")));
  // One is borrowed and one owns its block; strings that compare equal must hash alike whatever
  // their storage.
  EXPECT_EQ(string_hash(abc), string_hash(own));
  EXPECT_EQ(string_cmp(abc, own), 0);

  struct order_t {
    const char* a;
    const char* b;
  } smaller[] = {{"", "a"}, {"ab", "abc"}, {"abc", "abd"}, {"Z", "a"}, {"z", "\xC3\xA9"}};
  // Order goes by unsigned bytes, and a prefix comes before the longer text. As signed values the
  // byte C3 would be negative and sort before z. The swapped call makes sure the order is strict.
  for (const auto& c : smaller) {
    SCOPED_TRACE(c.a);
    EXPECT_TRUE(string_lt(string_make(c.a), string_make(c.b)));
    EXPECT_FALSE(string_lt(string_make(c.b), string_make(c.a)));
    EXPECT_LT(string_cmp(string_make(c.a), string_make(c.b)), 0);
  }

  EXPECT_TRUE(string_insensitive_eq(string_make("Hello"), string_make("hELLO")));
  EXPECT_TRUE(string_insensitive_eq(string_make("Hello"), "HELLO"));
  EXPECT_FALSE(string_insensitive_eq(string_make("Hello"), "Hell"));
  // Only ASCII letters fold, so the small and the capital e with an acute accent stay different.
  EXPECT_FALSE(string_insensitive_eq(string_make("\xC3\xA9"), string_make("\xC3\x89")));

  EXPECT_TRUE(string_contains(string_make("camera key"), string_make("a k")));
  EXPECT_FALSE(string_contains(string_make("camera key"), string_make("A K")));
  EXPECT_TRUE(string_insensitive_contains(string_make("camera key"), string_make("A K")));
  EXPECT_FALSE(string_insensitive_contains(string_make("key"), string_make("keys")));
  // An empty needle is found even in an empty text.
  EXPECT_TRUE(string_contains(string_make(""), string_make("")));
  EXPECT_TRUE(string_insensitive_contains(string_make("x"), string_make("")));
}

// ---- [SECTION] Transform, trim and remove -------------------------------------------------------

TEST(String, TransformChangesAsciiOnly) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the
  // letter e is one.
  static const char literal[] =
      "stra\xC3\x9F"
      "e";
  string_scope s;
  s.value = string_make(literal);
  // The string still borrows the literal, so the transform has to copy before it writes; the
  // literal is compared afterwards.
  string_transform(s, to_uppercase);
  EXPECT_EQ(str(s),
            "STRA\xC3\x9F"
            "E");
  EXPECT_STREQ(literal,
               "stra\xC3\x9F"
               "e");
  // The result E9 would need two bytes in UTF-8 where S has one. Such a mapping is not applied and
  // the S stays.
  string_transform(s, [](uint32_t c) -> uint32_t { return c == 'S' ? 0xE9 : c; });
  EXPECT_EQ(str(s),
            "STRA\xC3\x9F"
            "E");
  string_transform(s, to_lowercase);
  EXPECT_EQ(str(s),
            "stra\xC3\x9F"
            "e");
}

TEST(String, TrimAndRemove) {
  enum op_t { Trim, Left, Right, Remove };
  // Only tab, line feed, carriage return and space count as whitespace, so a trim stops at a
  // vertical tab or form feed. Spaces between other characters are kept by a trim but not by a
  // remove.
  struct case_t {
    op_t op;
    const char* text;
    // The test is given whole code points, not bytes: a match on E9 takes out both C3 and A9.
    codetest_t test;
    const char* expected;
  } cases[] = {
      {Trim, " \t\r\n", is_whitespace, ""},
      {Trim, "\vA", is_whitespace, "\vA"},
      {Trim, "\fA ", is_whitespace, "\fA"},
      {Trim, "  a b \n", is_whitespace, "a b"},
      {Trim, " \xC3\xA9\xE2\x82\xAC ", is_whitespace, "\xC3\xA9\xE2\x82\xAC"},
      {Trim, "abc", is_whitespace, "abc"},
      {Left, "  x ", is_whitespace, "x "},
      {Right, "  x ", is_whitespace, "  x"},
      {Left,
       "\xC3\xA9"
       "1",
       [](uint32_t c) { return !is_ascii(c); }, "1"},
      {Right, "1\xF0\x9F\x98\x80\xC3\xA9", [](uint32_t c) { return !is_ascii(c); }, "1"},
      {Remove, "a1b22c333", is_digit, "abc"},
      {Remove, "123", is_digit, ""},
      {Remove, "\xC3\xA9 x \xE2\x82\xAC", is_whitespace, "\xC3\xA9x\xE2\x82\xAC"},
      {Remove,
       "a\xC3\xA9"
       "b",
       [](uint32_t c) { return c == 0xE9; }, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    string_scope s;
    string_set(s, c.text);
    switch (c.op) {
      case Trim: string_trim(s, c.test); break;
      case Left: string_trimleft(s, c.test); break;
      case Right: string_trimright(s, c.test); break;
      case Remove: string_remove(s, c.test); break;
    }
    EXPECT_EQ(str(s), c.expected);
    // The terminator has to move with the new end; otherwise old bytes would still be readable
    // behind the shortened text.
    EXPECT_EQ(std::strlen(string_cstr(s)), string_length(s));
  }
}

TEST(String, MalformedTextStopsTheWalkAndKeepsTheRest) {
  tltest::expect_asserts guard;
  string_scope s;
  string_set(s,
             "1a2\xF8"
             "3");
  // The digits 1 and 2 go, then F8 cannot start a UTF-8 sequence and the walk ends. The 3 behind
  // it stays although it is a digit.
  string_remove(s, is_digit);
  EXPECT_EQ(str(s),
            "a\xF8"
            "3");
  EXPECT_EQ(guard.count(), 1u);

  // A lead byte with nothing after it: both spaces are trimmed before the walk reaches it, and the
  // byte itself is kept.
  string_set(s, "  \xC3");
  string_trimleft(s, is_whitespace);
  EXPECT_EQ(str(s), "\xC3");
  EXPECT_GE(guard.count(), 2u);
}

// ---- [SECTION] Conversions ----------------------------------------------------------------------

TEST(String, StdStringDropsInvalidSequences) {
  struct case_t {
    // A std::string and not a char pointer, so that a row can carry a NUL in the middle.
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xE9z", "az"},                  // lead byte without its continuation
      {"a\xC0\x80z", "az"},              // overlong NUL
      {"a\xED\xA0\x80z", "az"},          // surrogate
      {"a\xF4\x90\x80\x80z", "az"},      // above U+10FFFF
      {"\xC3\xA9\xA9z", "\xC3\xA9z"},    // stray continuation
      {std::string("ab\0cd", 5), "ab"},  // stops at an embedded NUL
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    string_scope s;
    string_set(s, c.in);
    EXPECT_EQ(str(s), c.out);
    // Appending must drop the same sequences as setting does, without touching the text in front.
    string_set(s, "<");
    string_append(s, c.in);
    EXPECT_EQ(str(s), std::string("<") + c.out);
  }

  string_scope s;
  // Borrowing takes the bytes as they are, so the invalid FF is still there for string_to_std to
  // drop. The old content of the target is replaced.
  string_setref(s, "x\xFFy\xC3\xA9");
  std::string out = "old";
  string_to_std(s, out);
  EXPECT_EQ(out, "xy\xC3\xA9");
}

TEST(String, WideTextIsUtf32) {
  // Each element holds a full code point, which needs a wchar_t of 32 bits. The surrogate D800 and
  // 110000, one past the last code point, are dropped; the others become sequences of one to four
  // bytes.
  const wchar_t text[] = {
      L'a', wchar_t(0xD800), wchar_t(0x110000), wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600), L'b', 0};
  string_scope s;
  string_set(s, text);
  EXPECT_EQ(str(s),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
            "b");
  string_append(s, std::wstring(L"!"));
  EXPECT_EQ(str(s),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
            "b!");
  string_set(s, text, 1);
  EXPECT_EQ(str(s), "a");

  // The way back drops invalid bytes too: sequences of 3, 1 and 4 bytes become three wide
  // characters, and FF leaves none.
  string_setref(s, "\xE2\x82\xAC\xFFx\xF0\x9F\x98\x80");
  std::wstring wide;
  string_to_std(s, wide);
  EXPECT_EQ(wide, std::wstring({wchar_t(0x20AC), L'x', wchar_t(0x1F600)}));
}

TEST(String, UuidForm) {
  string_scope a, b;
  string_setuuid(a);
  string_setuuid(b);
  const std::string t = str(a);
  // 32 hex digits and 4 hyphens.
  ASSERT_EQ(t.size(), 36u);
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(t[i], '-') << i;
    else
      EXPECT_TRUE(std::strchr("0123456789abcdef", t[i]) != nullptr) << i;
  }
  // Position 14 holds the version, 4 for a random UUID. Position 19 starts with the variant bits
  // 10, which leaves 8, 9, a or b.
  EXPECT_EQ(t[14], '4');
  EXPECT_TRUE(std::strchr("89ab", t[19]) != nullptr);
  EXPECT_NE(t, str(b));
}

// ---- [SECTION] Writing in place -----------------------------------------------------------------

TEST(String, LockAndUnlock) {
  string_scope s;
  s.value = string_make("ab");
  char* p = nullptr;
  // The literal cannot be written, so the lock must hand out a writable copy that still holds the
  // old text and has room for 5 characters.
  ASSERT_TRUE(string_lock(s, 5, p));
  EXPECT_STREQ(p, "ab");
  std::memcpy(p + 2, "cde", 3);
  // The count passed here becomes the new length; the three bytes were copied in without a
  // terminator.
  string_unlock(s, 5);
  EXPECT_EQ(str(s), "abcde");

  ASSERT_TRUE(string_lock(s, 8, p));
  std::memcpy(p, "xy\0zzz", 6);
  // With no count the length is found by looking for the first NUL, so the zzz behind it is not
  // part of the text.
  string_unlock(s);
  EXPECT_EQ(str(s), "xy");

  ASSERT_TRUE(string_reserve(s, 100));
  // A reserve counts characters, so the capacity must cover one byte more for the terminator.
  EXPECT_GE(buffer_capacity(s->buffer), 101u);
  EXPECT_EQ(str(s), "xy");
}

TEST(String, CaseAndClassesOfCodePoints) {
  // Going past 255 catches a code point cut down to a byte: 130 in hex would then pass for the
  // digit 0.
  for (uint32_t c = 0; c < 0x200; ++c) {
    EXPECT_EQ(is_whitespace(c), c == 9 || c == 10 || c == 13 || c == 32) << c;
    EXPECT_EQ(is_digit(c), c >= '0' && c <= '9') << c;
    EXPECT_EQ(is_ascii(c), c < 128) << c;
    const uint32_t upper = (c >= 'a' && c <= 'z') ? c - 32 : c;
    const uint32_t lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    EXPECT_EQ(to_uppercase(c), upper) << c;
    EXPECT_EQ(to_lowercase(c), lower) << c;
  }
}

// ---- [SECTION] Tolerant comparison of reals -----------------------------------------------------

TEST(FloatEq, ToleranceScalesWithTheSmallerValue) {
  // Above 1 the tolerance grows with the value: at 1000 a gap of 0.0005 passes and one of 0.01
  // fails. Near 0 a gap of 1e-6 passes and 1e-5 fails.
  struct case_t {
    float a, b;
    bool eq;
  } floats[] = {
      {1.0f, 1.0000005f, true},
      {-1.0f, -1.0000005f, true},
      {1000.0f, 1000.01f, false},
      {1000.0f, 1000.0005f, true},     // relative tolerance above 1
      {-1000.0f, -1000.0005f, false},  // negative values get only the absolute tolerance
      {0.0f, 1e-6f, true},
      {0.0f, 1e-5f, false},
      {1.0f, 1.0f, true},
  };
  for (const auto& c : floats) {
    EXPECT_EQ(float_eq(c.a, c.b), c.eq) << c.a << " " << c.b;
    // The smaller value sets the scale, whichever side it is on, so swapping the arguments must
    // not change the answer.
    EXPECT_EQ(float_eq(c.b, c.a), c.eq) << c.a << " " << c.b;
    EXPECT_EQ(float_ne(c.a, c.b), !c.eq);
  }
  EXPECT_TRUE(double_eq(1.0, 1.0 + 1e-15));
  EXPECT_FALSE(double_eq(1.0, 1.0 + 1e-14));
  // Doubles near 1e6 lie about 1.2e-10 apart, so the added 1e-9 is not lost in rounding and the
  // two values really differ.
  EXPECT_TRUE(double_eq(1e6, 1e6 + 1e-9));
  EXPECT_FALSE(double_eq(-1e6, -1e6 - 1e-9));
  EXPECT_TRUE(double_ne(2.0, 2.1));
}

// ---- [SECTION] Decimal integers -----------------------------------------------------------------

TEST(Decimal, SignedTakesTheWholeTextOrNothing) {
  // The lowest value has a magnitude one above INT64_MAX, so its digits do not fit a positive
  // int64_t that is negated at the end. The rows on both sides of each limit check this.
  struct case_t {
    std::string text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"007", true, 7},
      {"-42", true, -42},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1a", false, 0},
      {"--1", false, 0},
      {"0x10", false, 0},
      {std::string("1\0", 2), false, 0},  // a NUL inside ends no number early
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // No row expects this number, so finding it afterwards proves that a failed call wrote
    // nothing.
    int64_t out = 12345;
    EXPECT_EQ(decimal_to_int64(c.text.data(), c.text.size(), out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 12345);  // kept on failure
    string_scope s;
    // Setting with a count keeps a NUL inside the text, so both functions judge the same bytes.
    string_set(s, c.text.data(), c.text.size());
    int64_t from_string = 12345;
    EXPECT_EQ(string_to_int64(s, from_string), c.ok);
    EXPECT_EQ(from_string, out);
    string_clear(s);  // a text with a NUL inside is no C string to term
  }
}

TEST(Decimal, UnsignedHasNoSign) {
  struct case_t {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"65535", true, 65535},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"-0", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"", false, 0},
      {"\t5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t out = 777;
    EXPECT_EQ(decimal_to_uint64(c.text, std::strlen(c.text), out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 777u);
    uint64_t from_string = 777;
    EXPECT_EQ(string_to_uint64(string_make(c.text), from_string), c.ok);
    EXPECT_EQ(from_string, out);
  }
  uint64_t out = 1;
  // A null pointer with length 0 is an ordinary empty text: refused, with the output left alone.
  EXPECT_FALSE(decimal_to_uint64(nullptr, 0, out));
  EXPECT_EQ(out, 1u);
}
