// The mark of the folders the program made: left only in folders it made
// itself, and a marked folder removed only when nothing but the mark is in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tl/core/ownfolder.h"
#include "tltest.h"

using namespace tl;

namespace {

struct text_t {
  string_t s;
  explicit text_t(const std::string& v) {
    string_init(s);
    string_set(s, v.data(), v.size());
  }
  ~text_t() { string_term(s); }
  operator const string_t&() const { return s; }
};

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(OwnFolder, MarksOnlyTheFoldersItMadeFromTheRootDown) {
  const std::string base = tltest::make_temp_dir("own");
  struct row_t {
    const char* path;  // below base
    const char* root;  // below base, or null for none
    const char* marked[3];
    const char* unmarked[3];
  };
  const row_t rows[] = {
      // Only the folder asked for, not the parents made on the way.
      {"/a/b/photos", nullptr, {"/a/b/photos"}, {"", "/a", "/a/b"}},
      // From the root down; a root that was there stays unmarked.
      {"/r/s/t", "/r", {"/r", "/r/s", "/r/s/t"}, {""}},
      {"/r/u", "/r", {"/r/u"}, {""}},
      // There already: nothing new, no mark.
      {"", nullptr, {}, {""}},
      {"/x/", nullptr, {"/x"}, {""}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string path = base + row.path;
    EXPECT_TRUE(ownfolder_make(text_t(path), text_t(row.root ? base + row.root : std::string())));
    EXPECT_TRUE(is_dir(path));
    for (const char* m : row.marked) {
      if (!m) continue;
      EXPECT_TRUE(ownfolder_is_own(text_t(base + m))) << m;
    }
    for (const char* u : row.unmarked) {
      if (!u) continue;
      EXPECT_FALSE(ownfolder_is_own(text_t(base + u))) << u;
    }
  }
  // A regular file at the path is no folder.
  tltest::write_file(base + "/file", "x");
  EXPECT_FALSE(ownfolder_make(text_t(base + "/file"), text_t("")));
  EXPECT_FALSE(ownfolder_make(text_t(base + "/file/below"), text_t("")));
  // A mark that is a folder is no mark.
  ASSERT_EQ(::mkdir((base + "/fake").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base + "/fake/" OWNFOLDER_MARK).c_str(), 0755), 0);
  EXPECT_FALSE(ownfolder_is_own(text_t(base + "/fake")));
}

TEST(OwnFolder, RemovedOnlyWhenNothingButTheMarkIsLeft) {
  const std::string base = tltest::make_temp_dir("own_remove");
  ASSERT_TRUE(ownfolder_make(text_t(base + "/empty"), text_t("")));
  ASSERT_TRUE(ownfolder_make(text_t(base + "/holds"), text_t("")));
  tltest::write_file(base + "/holds/keep.txt", "the user's");
  ASSERT_TRUE(ownfolder_make(text_t(base + "/parent/child"), text_t(base + "/parent")));
  ASSERT_EQ(::mkdir((base + "/user").c_str(), 0755), 0);

  EXPECT_TRUE(ownfolder_remove_if_empty(text_t(base + "/empty")));
  EXPECT_FALSE(is_dir(base + "/empty"));
  EXPECT_FALSE(ownfolder_remove_if_empty(text_t(base + "/holds")));
  EXPECT_EQ(tltest::read_file(base + "/holds/keep.txt"), "the user's");
  EXPECT_TRUE(ownfolder_is_own(text_t(base + "/holds")));
  EXPECT_FALSE(ownfolder_remove_if_empty(text_t(base + "/parent")));
  EXPECT_TRUE(ownfolder_remove_if_empty(text_t(base + "/parent/child")));
  EXPECT_TRUE(ownfolder_remove_if_empty(text_t(base + "/parent")));
  // An empty folder of the user's is not the program's.
  EXPECT_FALSE(ownfolder_remove_if_empty(text_t(base + "/user")));
  EXPECT_TRUE(is_dir(base + "/user"));
}
