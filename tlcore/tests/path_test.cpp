// Folder and file names: normalisation, split rules, replacing parts, standard folders.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tl/core/file.h"
#include "tltest.h"

namespace {

using namespace tl;

std::string s(const string_t& v) { return tltest::str(v); }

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
  filename_scope g;
  for (const split_case& c : k_split_cases) {
    SCOPED_TRACE(c.input);
    filename_set(g, "stale/value.bin");
    filename_set(g, c.input);
    EXPECT_EQ(s(filename_str(g)), c.str);
    EXPECT_EQ(s(filename_dir(g).str), c.dir);
    EXPECT_EQ(s(filename_name(g)), c.name);
    EXPECT_EQ(s(filename_stem(g)), c.stem);
    EXPECT_EQ(s(filename_ext(g)), c.ext);
    EXPECT_EQ(filename_is_valid(g), c.str[0] != 0);
  }
}

// Every name split elsewhere (photo names, extensions, shortened names)
// starts its extension where filename_t does; a name whose only dot leads
// it (one filename_t refuses) is all extension.
TEST(PathTest, NameExtensionOffsetSplitsAsFilenames) {
  filename_scope g;
  for (const split_case& c : k_split_cases) {
    if (c.str[0] == 0) continue;
    SCOPED_TRACE(c.input);
    const std::string name = c.name;
    EXPECT_EQ(name.substr(0, name_ext_offset(name.data(), name.size())), c.stem);
    EXPECT_EQ(name.substr(name_ext_offset(name.data(), name.size())), c.ext);
  }
  const struct {
    const char* name;
    size_t offset;
  } others[] = {{".profile", 0}, {".", 1}, {"..", 2}, {"", 0}, {"...", 2}};
  for (const auto& r : others) EXPECT_EQ(name_ext_offset(r.name, std::strlen(r.name)), r.offset) << r.name;
}

TEST(PathTest, FilenameFromFolderAndName) {
  filename_scope g, h;
  dirname_scope d;
  dirname_set(d, "/data/shots/");
  // Joining skips the stem test, so a hidden file in a known folder is kept.
  filename_set(g, d, ".settings");
  EXPECT_EQ(s(g->str), "/data/shots/.settings");
  EXPECT_EQ(s(g->dir.str), "/data/shots");
  EXPECT_EQ(s(g->stem), "");
  EXPECT_EQ(s(g->ext), ".settings");

  filename_setf(g, d, "IMG_%04d.%s", 7, "jpg");
  EXPECT_EQ(s(g->str), "/data/shots/IMG_0007.jpg");
  filename_setf(h, "%s/../x/%s", "/data/shots", "y.txt");
  EXPECT_EQ(s(h->str), "/data/x/y.txt");
  // Outside text stays an argument, so '%' in a name is kept as it is.
  filename_setf(h, string_make("/data"), "%s", "100%.txt");
  EXPECT_EQ(s(h->name), "100%.txt");

  filename_set(h, g);
  EXPECT_TRUE(filename_eq(h, g));
  EXPECT_EQ(s(h->dir.str), "/data/shots");
  filename_set(h, "/data/shots/other.jpg");
  EXPECT_TRUE(filename_ne(h, g));
}

// A photo record keeps a few names for its life: the parts that end a path
// are views into its block, and a file joined into a folder holds the
// folder's name once. A write to a part or the path leaves the others as
// they were.
TEST(PathTest, FilenamePartsHoldThePathOnce) {
  dirname_scope d;
  dirname_set(d, "/data/shots");
  const uint32_t before = memory_stats().num_blocks;
  {
    filename_scope g;
    filename_set(g, "/photos/2024/IMG_0001.CR3");
    EXPECT_EQ(memory_stats().num_blocks - before, 3u) << "path, folder and stem";
    filename_set(g, d, "IMG_0002.jpg");
    EXPECT_EQ(memory_stats().num_blocks - before, 2u) << "path and stem";
    EXPECT_EQ(s(g->dir.str), "/data/shots");
    EXPECT_EQ(s(g->name), "IMG_0002.jpg");
    EXPECT_EQ(s(g->ext), ".jpg");

    string_append(g->name, ".bak");
    EXPECT_EQ(s(g->name), "IMG_0002.jpg.bak");
    EXPECT_EQ(s(g->str), "/data/shots/IMG_0002.jpg");
    EXPECT_EQ(s(g->ext), ".jpg");
    filename_replace_ext(g, "tif");
    EXPECT_EQ(s(g->name), "IMG_0002.tif");
    EXPECT_EQ(s(g->stem), "IMG_0002");
    EXPECT_EQ(s(g->ext), ".tif");
    filename_replace_dir(g, string_make("/elsewhere"));
    EXPECT_EQ(s(g->str), "/elsewhere/IMG_0002.tif");
    EXPECT_EQ(s(g->name), "IMG_0002.tif");
    filename_set(g, "README");
    EXPECT_EQ(s(g->stem), "README");
    EXPECT_EQ(memory_stats().num_blocks - before, 1u) << "a name without extension or folder";
  }
  EXPECT_EQ(memory_stats().num_blocks, before);
}

TEST(PathTest, DirnameNormalisation) {
  dirname_scope d, e;
  dirname_set(d, "/Users/me/");
  EXPECT_EQ(s(d->str), "/Users/me");
  dirname_append(d, "..");
  EXPECT_EQ(s(d->str), "/Users");
  dirname_append(d, "a\\b/");
  EXPECT_EQ(s(d->str), "/Users/a/b");
  dirname_set(d, "/");
  EXPECT_EQ(s(d->str), "/");
  dirname_set(d, "");
  EXPECT_FALSE(dirname_is_valid(d));
  dirname_set(d, "rel/./x//y/");
  EXPECT_EQ(s(d->str), "rel/x/y");
  dirname_set(e, d, "../z");
  EXPECT_EQ(s(e->str), "rel/x/z");
  EXPECT_TRUE(dirname_ne(d, e));
  dirname_set(e, d);
  EXPECT_TRUE(dirname_eq(d, e));
}

TEST(PathTest, ReplaceParts) {
  filename_scope g;
  filename_set(g, "x/y.cr3");
  filename_replace_ext(g, "jpg");
  EXPECT_EQ(s(g->str), "x/y.jpg");
  EXPECT_EQ(s(g->ext), ".jpg");
  filename_replace_ext(g, "");
  EXPECT_EQ(s(g->str), "x/y");
  EXPECT_EQ(s(g->ext), "");
  EXPECT_EQ(s(g->name), "y");

  filename_set(g, "/a/b/photo.tar.gz");
  filename_replace_stem(g, "copy");
  EXPECT_EQ(s(g->str), "/a/b/copy.gz");
  EXPECT_EQ(s(g->stem), "copy");
  filename_replace_name(g, "new.txt");
  EXPECT_EQ(s(g->str), "/a/b/new.txt");
  EXPECT_EQ(s(g->dir.str), "/a/b");
  EXPECT_EQ(s(g->ext), ".txt");
  filename_replace_dir(g, string_make("/c\\d/"));
  EXPECT_EQ(s(g->str), "/c/d/new.txt");
  EXPECT_EQ(s(g->dir.str), "/c/d");
  EXPECT_EQ(s(g->name), "new.txt");
}

TEST(PathTest, StandardFolders) {
  dirname_scope d;
  dirname_set(d, STANDARDPATH_Home);
  EXPECT_EQ(s(d->str), tltest::temp_home());

  dirname_set(d, STANDARDPATH_AppData);
  EXPECT_EQ(s(d->str), tltest::temp_home() + "/.local/share");
  setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  dirname_set(d, STANDARDPATH_AppData);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(s(d->str), "/xdg/data");

  filename_scope exe;
  filename_setexe(exe);
  EXPECT_EQ(s(exe->name), "tlcore_tests");
  dirname_set(d, STANDARDPATH_Exe);
  EXPECT_TRUE(dirname_eq(d, exe->dir));
  dirname_set(d, STANDARDPATH_AppBundle);
  EXPECT_TRUE(dirname_eq(d, exe->dir));
  // The build has no resources folder and is not installed: the one beside the executable.
  dirname_set(d, STANDARDPATH_AppResource);
  EXPECT_EQ(s(d->str), s(exe->dir.str) + "/resources");

  dirname_set(d, STANDARDPATH_ProgramFiles);
  EXPECT_EQ(s(d->str), "/usr/bin");

  dirname_set(d, STANDARDPATH_Current);
  EXPECT_TRUE(dirname_is_valid(d));
  EXPECT_EQ(s(d->str)[0], '/');

  dirname_set(d, "/kept");
  {
    tltest::expect_asserts guard;
    dirname_set(d, STANDARDPATH_Temp);
    EXPECT_EQ(guard.count(), 1u);
  }
  dirname_set(d, STANDARDPATH_Unknown);
  EXPECT_EQ(s(d->str), "/kept");
}

TEST(PathTest, TempNamesAreUniqueInTheTempFolder) {
  filename_scope a, b;
  filename_settemp(a);
  filename_settemp(b);
  ASSERT_TRUE(filename_is_valid(a));
  EXPECT_TRUE(filename_ne(a, b));
  // The test main points TMPDIR at the temporary home.
  EXPECT_EQ(s(a->dir.str), tltest::temp_home());
  const std::string name = s(a->name);
  ASSERT_EQ(name.size(), 22u);
  for (size_t i = 0; i < name.size(); ++i) {
    if (i < 3)
      EXPECT_EQ(name[i], "tl-"[i]);
    else if ((i - 3) % 5 == 4)
      EXPECT_EQ(name[i], '-');
    else
      EXPECT_TRUE(std::isxdigit((unsigned char)name[i]) && !std::isupper((unsigned char)name[i])) << name;
  }
}

}  // namespace
