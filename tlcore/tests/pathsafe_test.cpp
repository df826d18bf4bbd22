// Path safety: outside names confined under a root, long components shortened.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tl/core/pathsafe.h"
#include "tltest.h"

namespace {

using namespace tl;

using tltest::text;

struct clean_case {
  std::string input;
  const char* expected;  // null: refused
};

const clean_case k_clean_cases[] = {
    {"IMG_1.JPG", "IMG_1.JPG"},
    {"shoot/day_one/IMG.JPG", "shoot/day_one/IMG.JPG"},
    {"/abs/x.jpg", "abs/x.jpg"},
    {"a//b/./c", "a/b/c"},
    {"a\\b\\c.jpg", "a/b/c.jpg"},
    {std::string("nul\0byte", 8), "nul_byte"},
    {"tab\there\x7f", "tab_here_"},
    {"...", "..."},
    {".\x92./x", "._./x"},  // dropping the stray byte later would make ".."
    {"\xC3\xA9t\xC3\xA9/\xF0\x9F\x93\xB7.jpg", "\xC3\xA9t\xC3\xA9/\xF0\x9F\x93\xB7.jpg"},
    {"\xED\xA0\x80\xC0\xAF", "_____"},
    {"..x/y..", "..x/y.."},
    {"../../x", nullptr},
    {"..\\..\\x", nullptr},
    {"a/../b", nullptr},
    {"a/..", nullptr},
    {"", nullptr},
    {"/./", nullptr},
};

}  // namespace

TEST(PathSafe, CleansOrRefusesOutsideNames) {
  tltest::log_capture log;
  for (const clean_case& c : k_clean_cases) {
    // A string holding a NUL breaks the string invariant and asserts when it
    // is released; the path made from it must still be clean.
    std::unique_ptr<tltest::expect_asserts> nul;
    if (c.input.find('\0') != std::string::npos) nul.reset(new tltest::expect_asserts);
    text in(c.input), out("stale");
    bool ok = pathsafe_clean(out, in);
    if (c.expected) {
      EXPECT_TRUE(ok) << c.input;
      EXPECT_EQ(tltest::str(out), c.expected) << c.input;
    } else {
      EXPECT_FALSE(ok) << c.input;
      EXPECT_EQ(tltest::str(out), "") << c.input;
    }
  }
  EXPECT_TRUE(log.contains("path refused"));
}

TEST(PathSafe, JoinStaysInsideTheRoot) {
  text root("/data/photos/"), name("x/../../etc/passwd"), out;
  EXPECT_FALSE(pathsafe_join(out, root, name));
  text good("day/IMG.JPG");
  ASSERT_TRUE(pathsafe_join(out, root, good));
  EXPECT_EQ(tltest::str(out), "/data/photos/day/IMG.JPG");
  EXPECT_TRUE(pathsafe_is_inside(root, out));
  text slash("/");
  ASSERT_TRUE(pathsafe_join(out, slash, good));
  EXPECT_EQ(tltest::str(out), "/day/IMG.JPG");
  text empty;
  EXPECT_FALSE(pathsafe_join(out, empty, good));
}

TEST(PathSafe, InsideCheck) {
  text root("/r");
  const struct {
    const char* path;
    bool inside;
  } cases[] = {{"/r/a", true},     {"/r/a/b.jpg", true}, {"/r", false},    {"/r/", false},     {"/rx/a", false},
               {"/r/../a", false}, {"/r/./a", false},    {"/r//a", false}, {"/other/a", false}};
  for (const auto& c : cases) {
    text p(c.path);
    EXPECT_EQ(pathsafe_is_inside(root, p), c.inside) << c.path;
  }
  text long_name("/r/" + std::string(256, 'a'));
  EXPECT_FALSE(pathsafe_is_inside(root, long_name));
}

TEST(PathSafe, LongComponentsAreShortenedOnUtf8BoundariesKeepingTheExtension) {
  // 300 bytes of two-byte characters: the cut may not split one.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  text in(accents + "/" + accents + ".JPG"), out;
  ASSERT_TRUE(pathsafe_clean(out, in));
  std::string r = tltest::str(out);
  size_t slash = r.find('/');
  ASSERT_NE(slash, std::string::npos);
  std::string folder = r.substr(0, slash), file = r.substr(slash + 1);
  EXPECT_EQ(folder.size(), 254u);  // 255 would split a character
  EXPECT_LE(file.size(), PATHSAFE_MAX_NAME_BYTES);
  EXPECT_EQ(file.substr(file.size() - 4), ".JPG");
  EXPECT_EQ((file.size() - 4) % 2, 0u);

  // An extension too long to keep is cut like the rest.
  text huge_ext("a." + std::string(300, 'x')), out2;
  pathsafe_shorten(huge_ext, PATHSAFE_MAX_NAME_BYTES, true);
  EXPECT_EQ(string_length(huge_ext), PATHSAFE_MAX_NAME_BYTES);
  text dotted("." + std::string(20, 'y') + "." + std::string(20, 'z'));
  pathsafe_shorten(dotted, 10, true);
  EXPECT_EQ(tltest::str(dotted), "_yyyyyyyyy");  // never a name without a stem
  text short_name("short.jpg");
  pathsafe_shorten(short_name, PATHSAFE_MAX_NAME_BYTES, true);
  EXPECT_EQ(tltest::str(short_name), "short.jpg");
}
