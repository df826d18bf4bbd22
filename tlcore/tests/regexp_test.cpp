// Checked regular expressions: hostile patterns are refused before the C
// library's compiler sees them; ordinary ones compile and match whole texts.
//
// The hostile patterns are only checked here, never compiled: some of them
// crash the compiler or run it for minutes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tl/core/regexp.h"
#include "tltest.h"

namespace {

using namespace tl;

struct regexp_text {
  string_t v;
  explicit regexp_text(const std::string& t = std::string()) {
    string_init(v);
    string_set(v, t.data(), t.size());
  }
  ~regexp_text() { string_term(v); }
};

std::string times(const std::string& unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

struct rejected_case {
  std::string pattern;
  const char* reason;  // a part of the reason given
  bool refused;        // declined for its cost, not malformed
};

const rejected_case k_rejected[] = {
    // Crashes the compiler in the stack, or takes 48 s and 5.9 GB.
    {"(.*){1,32000}[bc]", "bound above 255", true},
    {"(.*){1,10000}", "bound above 255", true},
    {"a{256}", "bound above 255", true},
    {"a{1,256}", "bound above 255", true},
    {"a{256,}", "bound above 255", true},
    {"a{99999999999999999999}", "bound above 255", true},
    {std::string(257, 'a'), "longer than 256 bytes", true},
    {"(a{1,9}){1,9}", "bounded repetition inside another", true},
    {"a{2}{3}", "bounded repetition inside another", true},
    {"((x(a{2})*)+y){3}", "bounded repetition inside another", true},
    // Exponential closures: each runs the compiler for seconds to minutes.
    {times("(a**|b**)", 28), "part that can match the empty text", true},
    {times("((.*)*|(.*)*)", 19), "part that can match the empty text", true},
    {times("(()*|()*)", 28), "part that can match the empty text", true},
    {"(.*){1,255}[bc]", "part that can match the empty text", true},
    {"(a|)*", "part that can match the empty text", true},
    {"(|a)+", "part that can match the empty text", true},
    {"(a?b*)+", "part that can match the empty text", true},
    {"(^)*", "part that can match the empty text", true},
    {"(\\<)+", "part that can match the empty text", true},
    {"a{0,3}*", "part that can match the empty text", true},
    // Exponential matching.
    {"((a|b)+)\\1", "back-reference", true},
    {times("(a|b|ab)+\\1", 20), "back-reference", true},
    // Expansion: hundreds of milliseconds and megabytes per compile and match.
    {"(a|b|c){1,255}", "expand too far", true},
    {times(".{1,255}", 5), "expand too far", true},
    {times("[ab]{1,200}", 6), "expand too far", true},
    // "x+" is written out as "xx*": nested ones double, 2^28 copies here.
    {"\xff\xff" + std::string(28, '+') + "\xff?", "expand too far", true},
    {times("(", 10) + "a" + times(")+", 10), "expand too far", true},
    // Malformed texts the compiler would refuse as well.
    {"a{1", "opens no repetition bound", false},
    {"a{x}", "opens no repetition bound", false},
    {"a{,}", "opens no repetition bound", false},
    {"{3}a", "nothing to repeat", false},
    {"*a", "nothing to repeat", false},
    {"a|+", "nothing to repeat", false},
    {"[abc", "unterminated bracket", false},
    {"[[:alpha:]", "unterminated bracket", false},
    {"[[:alpha]", "unterminated bracket", false},
    {"a\\", "trailing backslash", false},
    {"(ab", "unclosed group", false},
    {std::string("a\0b", 3), "NUL byte", false},
};

struct match_case {
  std::string pattern;
  std::string subject;
  bool whole;
};

const match_case k_matches[] = {
    {"Cam[0-9]+", "Cam12", true},
    {"Cam[0-9]+", "Cam12b", false},
    {"Cam[0-9]+", "xCam12", false},
    {"Cam|Cam12", "Cam12", true},  // the longest match at the start decides
    {"", "", true},
    {"", "a", false},
    // Nested groups without bounds.
    {"((Cam|Rig)(-[0-9]+)+)_(left|right)", "Rig-1-22_left", true},
    {"(((a)))((b(c)))", "abc", true},
    {"(a|b)*c(d+e)?", "ababcdde", true},
    // Escaped braces, and braces in bracket expressions, are characters.
    {"a\\{2\\}", "a{2}", true},
    {"a\\{2\\}", "aa", false},
    {"[{}]+x", "{}{x", true},
    {"[^{]{2}", "}a", true},
    {"[]{]+", "]{]", true},
    {"[[:digit:]{]{3}", "1{2", true},
    {"a}", "a}", true},
    {"a)", "a)", true},  // an unmatched ')' is a character
    // Bounds within the limits.
    {"[A-Z]{2,4}-[0-9]{3}", "ABC-123", true},
    {"[A-Z]{2,4}-[0-9]{3}", "A-123", false},
    {"(ab){2}c", "ababc", true},
    {"a{0}b", "b", true},
    {"a{,2}b", "aab", true},
    {"x{3,}", "xxxxx", true},
    {"x{3,}", "xx", false},
    {"[a-z]{1,255}", "abc", true},
    {"(a|b){1,255}", "abba", true},  // 1021 parts written out: just inside
    {"(a+)*", "aaa", true},
    {"((a+)+b)+", "aabab", true},
    {"(x*y)*", "xyyxy", true},
    {std::string(256, 'a'), std::string(256, 'a'), true},
};

}  // namespace

TEST(Regex, HostilePatternsAreRefusedBeforeCompiling) {
  for (const rejected_case& c : k_rejected) {
    SCOPED_TRACE(c.pattern.size() > 40 ? c.pattern.substr(0, 40) + "..." : c.pattern);
    // A string holding a NUL breaks the string invariant and asserts when released.
    std::unique_ptr<tltest::expect_asserts> nul;
    if (c.pattern.find('\0') != std::string::npos) nul.reset(new tltest::expect_asserts);
    regexp_text pattern(c.pattern);
    const char* reason = nullptr;
    bool refused = !c.refused;
    EXPECT_FALSE(regexp_check(pattern.v, reason, refused));
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(Regex, RefusedOrBrokenPatternsLeaveNothingCompiled) {
  tltest::log_capture log;
  regexp_t re;
  regexp_init(re);
  ASSERT_TRUE(regexp_compile(re, regexp_text("Cam[0-9]+").v));
  ASSERT_TRUE(regexp_is_valid(re));

  // Refused by the check: the earlier expression is gone too.
  bool refused = false;
  EXPECT_FALSE(regexp_compile(re, regexp_text("(.*){1,32000}[bc]").v, refused));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(regexp_is_valid(re));
  EXPECT_FALSE(regexp_match_whole(re, regexp_text("Cam12").v));
  EXPECT_TRUE(log.contains("regular expression refused, a repetition bound above 255: (.*){1,32000}[bc]"));

  // Passes the check, refused by the compiler.
  const char* broken[] = {"a{3,2}", "[z-a]", "[[:nosuch:]]"};
  for (const char* b : broken) {
    EXPECT_FALSE(regexp_compile(re, regexp_text(b).v, refused)) << b;
    EXPECT_FALSE(refused);
    EXPECT_FALSE(regexp_is_valid(re));
    EXPECT_TRUE(log.contains(std::string("regular expression does not compile, ")));
    EXPECT_TRUE(log.contains(std::string(": ") + b)) << b;
  }

  // Malformed before the compiler sees it.
  EXPECT_FALSE(regexp_compile(re, regexp_text("Cam[0-9").v, refused));
  EXPECT_FALSE(refused);
  EXPECT_TRUE(log.contains("regular expression does not compile, an unterminated bracket expression: Cam[0-9"));

  // A long text is shown cut, not whole.
  const std::string long_text(100000, 'a');
  EXPECT_FALSE(regexp_compile(re, regexp_text(long_text).v));
  EXPECT_TRUE(log.contains("longer than 256 bytes: " + std::string(256, 'a') + "..."));
  EXPECT_FALSE(log.contains(std::string(257, 'a')));
  regexp_term(re);
}

TEST(Regex, OrdinaryPatternsMatchWholeTexts) {
  tltest::log_capture log;
  for (const match_case& c : k_matches) {
    SCOPED_TRACE(c.pattern.size() > 40 ? c.pattern.substr(0, 40) + "..." : c.pattern);
    regexp_text pattern(c.pattern);
    const char* reason = "unset";
    bool refused = true;
    EXPECT_TRUE(regexp_check(pattern.v, reason, refused)) << reason;
    EXPECT_FALSE(refused);
    regexp_t re;
    regexp_init(re);
    ASSERT_TRUE(regexp_compile(re, pattern.v));
    EXPECT_EQ(regexp_match_whole(re, regexp_text(c.subject).v), c.whole) << c.subject;
    regexp_term(re);
  }
  EXPECT_FALSE(log.contains("regular expression"));
}

// A shared expression outlives the record it was compiled in.
TEST(Regex, SharedSwappedAndEmptyRecords) {
  regexp_t a, b, c;
  regexp_init(a);
  regexp_init(b);
  regexp_init(c);
  EXPECT_FALSE(regexp_match_whole(a, regexp_text("").v));
  ASSERT_TRUE(regexp_compile(a, regexp_text("x+").v));
  regexp_swap(a, b);
  EXPECT_FALSE(regexp_is_valid(a));
  regexp_set(c, b);
  regexp_set(c, c);
  regexp_term(b);
  EXPECT_TRUE(regexp_match_whole(c, regexp_text("xxx").v));
  EXPECT_FALSE(regexp_match_whole(c, regexp_text("xxy").v));
  regexp_set(c, a);
  EXPECT_FALSE(regexp_is_valid(c));
  regexp_term(a);
  regexp_term(c);
  regexp_term(c);  // terminating twice is harmless
}
