// The mark of the folders the program made: left only in folders it made
// itself, and a marked folder removed only when nothing but the mark is in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tl/core/context.h"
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

using tltest::is_dir;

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

// A folder is the program's own only where this data folder made it, at
// that place: the mark names the data folder (by its id, made once and kept
// there) and the path. Another data folder's folder (another computer,
// another user), a copy of a marked folder elsewhere (as `rsync -a` or
// `cp -a` makes one) and a mark of an earlier version are not, and neither
// goes when it is empty.
TEST(OwnFolder, OnlyThisDataFoldersFolderAtItsPlaceIsOwn) {
  const std::string base = tltest::make_temp_dir("own_whose");
  string_scope id, again;
  ASSERT_TRUE(ownfolder_data_id(id));
  ASSERT_TRUE(ownfolder_data_id(again));
  EXPECT_TRUE(string_eq(id, again)) << "made once";
  const std::string data = std::string(dirname_cstr(get_datadir()));
  EXPECT_NE(tltest::read_file(data + "/" OWNFOLDER_ID_FILE).find(string_cstr(id)), std::string::npos);

  const std::string here = base + "/here";
  ASSERT_TRUE(ownfolder_make(text_t(here), text_t("")));
  EXPECT_TRUE(ownfolder_is_own(text_t(here)));
  EXPECT_TRUE(ownfolder_is_own(text_t(here + "/"))) << "the same folder";
  const std::string mark = tltest::read_file(here + "/" OWNFOLDER_MARK);

  // Another data folder's: its id in the mark.
  const std::string theirs = base + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  std::string other = mark;
  const std::string own_id = string_cstr(id);
  other.replace(other.find(own_id), own_id.size(), "00000000-1111-2222-3333-444444444444");
  other.replace(other.find(here), here.size(), theirs);
  tltest::write_file(theirs + "/" OWNFOLDER_MARK, other);
  // A copy of the folder made here, at another place.
  const std::string copy = base + "/archive/here";
  std::error_code ec;
  std::filesystem::create_directories(base + "/archive", ec);
  std::filesystem::copy(here, copy, std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(tltest::read_file(copy + "/" OWNFOLDER_MARK), mark);
  // An earlier version's mark: its text alone.
  const std::string old = base + "/old";
  ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
  tltest::write_file(old + "/" OWNFOLDER_MARK,
                     "This folder was made by Vistrel 4 for its photos: its Clean removes it whole.\n");
  for (const std::string& folder : {theirs, copy, old}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(ownfolder_is_own(text_t(folder)));
    EXPECT_FALSE(ownfolder_remove_if_empty(text_t(folder)));
    EXPECT_TRUE(is_dir(folder));
  }
  EXPECT_TRUE(ownfolder_remove_if_empty(text_t(here)));
}
