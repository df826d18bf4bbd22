// The data folder's lock: one holder at a time (flock locks are per open
// file, so a second lock in this process stands for a second program), what
// the refused one is told, a lock file left by a killed run that holds
// nothing, whatever else stands at the lock file's name, and a lock that
// cannot be had for another reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "datalock.h"
#include "tltest.h"

namespace {

struct lock_scope {
  datalock_t value;
  lock_scope() { datalock_init(value); }
  ~lock_scope() { datalock_term(value); }
};

bool take(datalock_t& lock, const std::string& folder, std::string& why) {
  tl::dirname_scope dir;
  tl::dirname_set(dir, folder.c_str());
  tl::string_scope text;
  const bool taken = datalock_take(lock, dir, text);
  why = tl::string_cstr(text);
  return taken;
}

}  // namespace

TEST(DataLock, OneHolderAtATimeAndTheOtherToldWho) {
  const std::string folder = tltest::make_temp_dir("datalock") + "/Vistrel 4";
  lock_scope first, second;
  std::string why;
  ASSERT_TRUE(take(first.value, folder, why)) << why;
  EXPECT_TRUE(datalock_is_held(first.value));
  EXPECT_EQ(tltest::read_file(folder + "/vistrel4.lock"), std::to_string(getpid()) + "\n");
  // Not handed to the programs this one starts.
  EXPECT_TRUE(fcntl(first.value.fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(take(second.value, folder, why));
  EXPECT_FALSE(datalock_is_held(second.value));
  EXPECT_EQ(why, "another Vistrel 4 (process " + std::to_string(getpid()) + ") uses the data folder: " + folder);
  datalock_term(first.value);
  EXPECT_TRUE(take(second.value, folder, why)) << why;
  EXPECT_TRUE(datalock_is_held(second.value));
}

// Neither the file's being there nor what it says counts: only a holder does.
TEST(DataLock, AFileLeftBehindHoldsNothing) {
  const std::string folder = tltest::make_temp_dir("datalock_left");
  for (const char* text : {"1\n", "", "not a number at all, and longer than any process id could be\n"}) {
    SCOPED_TRACE(text);
    tltest::write_file(folder + "/vistrel4.lock", text);
    lock_scope lock;
    std::string why;
    EXPECT_TRUE(take(lock.value, folder, why)) << why;
    EXPECT_TRUE(datalock_is_held(lock.value));
    EXPECT_EQ(tltest::read_file(folder + "/vistrel4.lock"), std::to_string(getpid()) + "\n");
  }
}

// A holder whose file says nothing useful is still named as a holder.
TEST(DataLock, AHolderWithoutItsProcessIdIsStillAHolder) {
  const std::string folder = tltest::make_temp_dir("datalock_unknown");
  lock_scope first, second;
  std::string why;
  ASSERT_TRUE(take(first.value, folder, why));
  tltest::write_file(folder + "/vistrel4.lock", "x");
  EXPECT_FALSE(take(second.value, folder, why));
  EXPECT_EQ(why, "another Vistrel 4 uses the data folder: " + folder);
}

// Whatever stands at the lock file's name, the folder is locked: the start
// goes on with an Error naming the cause, and a second holder is refused.
struct stray_t {
  const char* what;
  void (*make)(const std::string& at, const std::string& root);
  const char* cause;
};

void PrintTo(const stray_t& s, std::ostream* os) { *os << s.what; }

class DataLockStray : public testing::TestWithParam<stray_t> {};

TEST_P(DataLockStray, HoldsTheFolderAllTheSame) {
  const stray_t& stray = GetParam();
  const std::string root = tltest::make_temp_dir("datalock_stray");
  const std::string folder = root + "/Vistrel 4";
  std::filesystem::create_directories(folder);
  tltest::write_file(root + "/other.txt", "someone else's\n");
  stray.make(folder + "/vistrel4.lock", root);
  tltest::log_capture log;
  lock_scope first, second;
  std::string why;
  EXPECT_TRUE(take(first.value, folder, why)) << why;
  EXPECT_TRUE(datalock_is_held(first.value));
  EXPECT_TRUE(log.contains("the data folder's lock file " + folder + "/vistrel4.lock could not be written (" +
                           stray.cause + "): the folder is locked all the same"));
  EXPECT_FALSE(take(second.value, folder, why));
  EXPECT_EQ(why, "another Vistrel 4 uses the data folder: " + folder);
  datalock_term(first.value);
  EXPECT_TRUE(take(second.value, folder, why)) << why;
  // What a link points to is never written.
  EXPECT_EQ(tltest::read_file(root + "/other.txt"), "someone else's\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataLockStray,
    testing::Values(stray_t{"folder",
                            [](const std::string& at, const std::string&) { std::filesystem::create_directory(at); },
                            "Is a directory"},
                    stray_t{"pipe",
                            [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
                            "not a regular file"},
                    stray_t{"link",
                            [](const std::string& at, const std::string& root) {
                              std::filesystem::create_symlink(root + "/other.txt", at);
                            },
                            "Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<stray_t>& info) { return std::string(info.param.what); });

// A folder where no lock file can be made: the Error, and the program runs on.
TEST(DataLock, ALockThatCannotBeHadLetsTheProgramRunOn) {
  const std::string root = tltest::make_temp_dir("datalock_blocked");
  tltest::write_file(root + "/file", "a file where the folder would be");
  tltest::log_capture log;
  lock_scope lock;
  std::string why;
  EXPECT_TRUE(take(lock.value, root + "/file/Vistrel 4", why));
  EXPECT_TRUE(why.empty());
  EXPECT_FALSE(datalock_is_held(lock.value));
  EXPECT_TRUE(
      log.contains("the data folder " + root + "/file/Vistrel 4 could not be opened for its lock (Not a directory)"));
}
