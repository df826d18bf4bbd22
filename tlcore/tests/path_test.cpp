// Folder and file names: normalisation, split rules, replacing parts, standard folders.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "tl/core/file.h"
#include "tltest.h"

namespace {

using namespace tl;

std::string s(const string_t& v) { return std::string(string_cstr(v), string_length(v)); }

struct filename_guard {
  filename_t f;
  filename_guard() { filename_init(f); }
  ~filename_guard() { filename_term(f); }
};
struct dirname_guard {
  dirname_t d;
  dirname_guard() { dirname_init(d); }
  ~dirname_guard() { dirname_term(d); }
};

struct split_case {
  const char* input;
  const char* str;
  const char* dir;
  const char* name;
  const char* stem;
  const char* ext;
};

// An empty str means the name is rejected: all five parts empty.
const split_case k_split_cases[] = {
    {"/photos/2024/IMG_0001.CR3", "/photos/2024/IMG_0001.CR3", "/photos/2024", "IMG_0001.CR3", "IMG_0001", ".CR3"},
    {"archive.tar.gz", "archive.tar.gz", "", "archive.tar.gz", "archive.tar", ".gz"},
    {"README", "README", "", "README", "README", ""},
    {"dir/name.", "dir/name.", "dir", "name.", "name", "."},
    {".profile", "", "", "", "", ""},
    {"/shoots/me/.profile", "", "", "", "", ""},
    {"a/b/", "a/b/.", "a/b", ".", ".", ""},
    {"..", "..", "", "..", "..", ""},
    {"a/b/../c.tar.gz", "a/c.tar.gz", "a", "c.tar.gz", "c.tar", ".gz"},
    {"a\\b.txt", "a/b.txt", "a", "b.txt", "b", ".txt"},
    {"a\\x\\..\\b.txt", "a/b.txt", "a", "b.txt", "b", ".txt"},
    {"./a//b/./c.jpg", "a/b/c.jpg", "a/b", "c.jpg", "c", ".jpg"},
    {"/top.txt", "/top.txt", "/", "top.txt", "top", ".txt"},
    {"", "", "", "", "", ""},
};

TEST(PathTest, FilenameSplitRules) {
  filename_guard g;
  for (const split_case& c : k_split_cases) {
    SCOPED_TRACE(c.input);
    filename_set(g.f, "stale/value.bin");
    filename_set(g.f, c.input);
    EXPECT_EQ(s(filename_str(g.f)), c.str);
    EXPECT_EQ(s(filename_dir(g.f).str), c.dir);
    EXPECT_EQ(s(filename_name(g.f)), c.name);
    EXPECT_EQ(s(filename_stem(g.f)), c.stem);
    EXPECT_EQ(s(filename_ext(g.f)), c.ext);
    EXPECT_EQ(filename_is_valid(g.f), c.str[0] != 0);
  }
}

TEST(PathTest, FilenameFromFolderAndName) {
  filename_guard g, h;
  dirname_guard d;
  dirname_set(d.d, "/data/shots/");
  // Joining skips the stem test, so a hidden file in a known folder is kept.
  filename_set(g.f, d.d, ".settings");
  EXPECT_EQ(s(g.f.str), "/data/shots/.settings");
  EXPECT_EQ(s(g.f.dir.str), "/data/shots");
  EXPECT_EQ(s(g.f.stem), "");
  EXPECT_EQ(s(g.f.ext), ".settings");

  filename_setf(g.f, d.d, "IMG_%04d.%s", 7, "jpg");
  EXPECT_EQ(s(g.f.str), "/data/shots/IMG_0007.jpg");
  filename_setf(h.f, "%s/../x/%s", "/data/shots", "y.txt");
  EXPECT_EQ(s(h.f.str), "/data/x/y.txt");
  // Outside text stays an argument, so '%' in a name is kept as it is.
  filename_setf(h.f, string_make("/data"), "%s", "100%.txt");
  EXPECT_EQ(s(h.f.name), "100%.txt");

  filename_set(h.f, g.f);
  EXPECT_TRUE(filename_eq(h.f, g.f));
  EXPECT_EQ(s(h.f.dir.str), "/data/shots");
  filename_set(h.f, "/data/shots/other.jpg");
  EXPECT_TRUE(filename_ne(h.f, g.f));
}

TEST(PathTest, DirnameNormalisation) {
  dirname_guard d, e;
  dirname_set(d.d, "/Users/me/");
  EXPECT_EQ(s(d.d.str), "/Users/me");
  dirname_append(d.d, "..");
  EXPECT_EQ(s(d.d.str), "/Users");
  dirname_append(d.d, "a\\b/");
  EXPECT_EQ(s(d.d.str), "/Users/a/b");
  dirname_set(d.d, "/");
  EXPECT_EQ(s(d.d.str), "/");
  dirname_set(d.d, "");
  EXPECT_FALSE(dirname_is_valid(d.d));
  dirname_set(d.d, "rel/./x//y/");
  EXPECT_EQ(s(d.d.str), "rel/x/y");
  dirname_set(e.d, d.d, "../z");
  EXPECT_EQ(s(e.d.str), "rel/x/z");
  EXPECT_TRUE(dirname_ne(d.d, e.d));
  dirname_set(e.d, d.d);
  EXPECT_TRUE(dirname_eq(d.d, e.d));
}

TEST(PathTest, ReplaceParts) {
  filename_guard g;
  filename_set(g.f, "x/y.cr3");
  filename_replace_ext(g.f, "jpg");
  EXPECT_EQ(s(g.f.str), "x/y.jpg");
  EXPECT_EQ(s(g.f.ext), ".jpg");
  filename_replace_ext(g.f, "");
  EXPECT_EQ(s(g.f.str), "x/y");
  EXPECT_EQ(s(g.f.ext), "");
  EXPECT_EQ(s(g.f.name), "y");

  filename_set(g.f, "/a/b/photo.tar.gz");
  filename_replace_stem(g.f, "copy");
  EXPECT_EQ(s(g.f.str), "/a/b/copy.gz");
  EXPECT_EQ(s(g.f.stem), "copy");
  filename_replace_name(g.f, "new.txt");
  EXPECT_EQ(s(g.f.str), "/a/b/new.txt");
  EXPECT_EQ(s(g.f.dir.str), "/a/b");
  EXPECT_EQ(s(g.f.ext), ".txt");
  filename_replace_dir(g.f, string_make("/c\\d/"));
  EXPECT_EQ(s(g.f.str), "/c/d/new.txt");
  EXPECT_EQ(s(g.f.dir.str), "/c/d");
  EXPECT_EQ(s(g.f.name), "new.txt");
}

TEST(PathTest, StandardFolders) {
  dirname_guard d;
  dirname_set(d.d, STANDARDPATH_Home);
  EXPECT_EQ(s(d.d.str), tltest::temp_home());

  dirname_set(d.d, STANDARDPATH_AppData);
  EXPECT_EQ(s(d.d.str), tltest::temp_home() + "/.local/share");
  setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  dirname_set(d.d, STANDARDPATH_AppData);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(s(d.d.str), "/xdg/data");

  filename_guard exe;
  filename_setexe(exe.f);
  EXPECT_EQ(s(exe.f.name), "tlcore_tests");
  dirname_set(d.d, STANDARDPATH_Exe);
  EXPECT_TRUE(dirname_eq(d.d, exe.f.dir));
  dirname_set(d.d, STANDARDPATH_AppBundle);
  EXPECT_TRUE(dirname_eq(d.d, exe.f.dir));
  // The build has no resources folder and is not installed: the one beside the executable.
  dirname_set(d.d, STANDARDPATH_AppResource);
  EXPECT_EQ(s(d.d.str), s(exe.f.dir.str) + "/resources");

  dirname_set(d.d, STANDARDPATH_ProgramFiles);
  EXPECT_EQ(s(d.d.str), "/usr/bin");

  dirname_set(d.d, STANDARDPATH_Current);
  EXPECT_TRUE(dirname_is_valid(d.d));
  EXPECT_EQ(s(d.d.str)[0], '/');

  dirname_set(d.d, "/kept");
  {
    tltest::expect_asserts guard;
    dirname_set(d.d, STANDARDPATH_Temp);
    EXPECT_EQ(guard.count(), 1u);
  }
  dirname_set(d.d, STANDARDPATH_Unknown);
  EXPECT_EQ(s(d.d.str), "/kept");
}

TEST(PathTest, TempNamesAreUniqueInTheTempFolder) {
  filename_guard a, b;
  filename_settemp(a.f);
  filename_settemp(b.f);
  ASSERT_TRUE(filename_is_valid(a.f));
  EXPECT_TRUE(filename_ne(a.f, b.f));
  // The test main points TMPDIR at the temporary home.
  EXPECT_EQ(s(a.f.dir.str), tltest::temp_home());
  const std::string name = s(a.f.name);
  ASSERT_EQ(name.size(), 22u);
  for (size_t i = 0; i < name.size(); ++i) {
    if (i < 3) EXPECT_EQ(name[i], "tl-"[i]);
    else if ((i - 3) % 5 == 4) EXPECT_EQ(name[i], '-');
    else EXPECT_TRUE(std::isxdigit((unsigned char)name[i]) && !std::isupper((unsigned char)name[i])) << name;
  }
}

}  // namespace
