// Files: saving (direct and safe), loading, mapped reads, file system operations.
//
// [SECTION] Sync record and helpers
// [SECTION] Saving
// [SECTION] Safe saving
// [SECTION] Loading and mapped reads
// [SECTION] File system operations
// [SECTION] Listing folders
// [SECTION] Open files
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "tl/core/file.h"
#include "tltest.h"

// ---- [SECTION] Sync record and helpers ----------------------------------------------------------

// Every fsync of this test program passes through here, so a test can see
// what was synced: the path of each descriptor, read from /proc.
namespace {
std::mutex g_sync_mutex;
std::vector<std::string>* g_synced = nullptr;
}  // namespace

extern "C" int fsync(int fd) {
  {
    std::lock_guard<std::mutex> lock(g_sync_mutex);
    if (g_synced) {
      char buf[PATH_MAX];
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
      g_synced->push_back(n > 0 ? std::string(buf, size_t(n)) : "<unknown>");
    }
  }
  return int(::syscall(SYS_fsync, fd));
}

namespace {

using namespace tl;

// Records the paths synced while it lives.
struct sync_record {
  std::vector<std::string> paths;
  sync_record() {
    std::lock_guard<std::mutex> lock(g_sync_mutex);
    g_synced = &paths;
  }
  ~sync_record() {
    std::lock_guard<std::mutex> lock(g_sync_mutex);
    g_synced = nullptr;
  }
};

// Sets the umask for the life of the guard.
struct umask_guard {
  mode_t old;
  explicit umask_guard(mode_t mask) : old(::umask(mask)) {}
  ~umask_guard() { ::umask(old); }
};

struct stat lstat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

using tltest::read_file;
using tltest::write_file;

using tltest::str;
// Borrows the text: use only within one full expression.
string_t tstr(const std::string& text) { return string_make(text.c_str()); }

// A sparse file of the given size.
void make_sparse(const std::string& path, off_t size) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(ftruncate(fileno(fp), size), 0);
  std::fclose(fp);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

using tltest::is_dir;

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tltest::make_temp_dir("file");
    ASSERT_FALSE(dir.empty());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// ---- [SECTION] Saving ---------------------------------------------------------------------------

TEST_F(FileTest, SavedTextHasMarkAndNoNul) {
  const std::string p = path("abc.txt");
  ASSERT_TRUE(filesys_save(tstr(p), string_make("abc"), FILEFLAG_None));
  EXPECT_EQ(read_file(p),
            "\xEF\xBB\xBF"
            "abc");

  string_scope text;
  int64_t timestamp = 0;
  ASSERT_TRUE(filesys_load(tstr(p), text, timestamp));
  EXPECT_EQ(str(text),
            "\xEF\xBB\xBF"
            "abc");
  EXPECT_GT(timestamp, 0);

  // A buffer whose last byte is 0 loses it only with TextTerminator.
  buffer_t raw = buffer_make("xy", 3);
  ASSERT_TRUE(filesys_save(tstr(p), raw, FILEFLAG_TextTerminator));
  EXPECT_EQ(read_file(p), "xy");
  ASSERT_TRUE(filesys_save(tstr(p), raw, FILEFLAG_None));
  EXPECT_EQ(read_file(p), std::string("xy\0", 3));
  ASSERT_TRUE(filesys_save(tstr(p), raw, FILEFLAG_Append | FILEFLAG_TextTerminator));
  EXPECT_EQ(read_file(p), std::string("xy\0xy", 5));
}

TEST_F(FileTest, CreateDirMakesMissingFolders) {
  const std::string p = path("a/b/c/photo.jpg");
  buffer_t data = buffer_make("jpeg", 4);
  {
    tltest::log_capture log;
    EXPECT_FALSE(filesys_save(tstr(p), data, FILEFLAG_None));
    EXPECT_TRUE(log.contains("failed to open file: " + p));
  }
  for (uint32_t safe : {0u, uint32_t(FILEFLAG_SafeSave)}) {
    ASSERT_TRUE(filesys_save(tstr(p), data, FILEFLAG_CreateDir | safe));
    EXPECT_EQ(read_file(p), "jpeg");
    ASSERT_TRUE(filesys_delete(tstr(path("a"))));
  }
  // A hidden file's folder is made too.
  ASSERT_TRUE(filesys_save(tstr(path("h/.hidden")), data, FILEFLAG_CreateDir));
  EXPECT_EQ(read_file(path("h/.hidden")), "jpeg");
}

// ---- [SECTION] Safe saving ----------------------------------------------------------------------

TEST_F(FileTest, SafeSaveReplacesAtomicallyAndLeavesNoTemp) {
  const std::string p = path("settings.json");
  write_file(p, "old contents");
  const ino_t before = inode_of(p);
  // A reader that has the old file open keeps reading the old bytes.
  FILE* reader = std::fopen(p.c_str(), "rb");
  ASSERT_NE(reader, nullptr);

  tltest::log_capture log;
  // The temporary file goes beside the target, not to the system's temp folder.
  const std::string tmpdir = std::getenv("TMPDIR");
  setenv("TMPDIR", "/nonexistent", 1);
  const bool saved = filesys_save(tstr(p), string_make("{\"new\": 1}"), FILEFLAG_SafeSave);
  setenv("TMPDIR", tmpdir.c_str(), 1);
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(p), "\xEF\xBB\xBF{\"new\": 1}");
  EXPECT_NE(inode_of(p), before) << "the target was written in place";
  char buf[32] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, reader), 12u);
  EXPECT_STREQ(buf, "old contents");
  std::fclose(reader);

  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"settings.json"});
  EXPECT_FALSE(log.contains("fallback"));
}

// The new file takes the place of the old one with its mode (a private file
// stays private) and, where the process may give it, its owner and group.
TEST_F(FileTest, SafeSaveKeepsModeAndOwner) {
  umask_guard mask(022);
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0755)}) {
    SCOPED_TRACE(std::to_string(mode));
    const std::string p = path("mode-" + std::to_string(mode) + ".json");
    write_file(p, "old");
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    ASSERT_TRUE(filesys_save(tstr(p), string_make("new"), FILEFLAG_SafeSave));
    EXPECT_EQ(read_file(p), "\xEF\xBB\xBFnew");
    EXPECT_EQ(lstat_of(p).st_mode & 07777, mode);
  }
  // A new file gets what a direct write gives it.
  const std::string fresh = path("fresh.json");
  ASSERT_TRUE(filesys_save(tstr(fresh), string_make("new"), FILEFLAG_SafeSave));
  EXPECT_EQ(lstat_of(fresh).st_mode & 07777, mode_t(0644));

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const std::string owned = path("owned.json");
  write_file(owned, "old");
  ASSERT_EQ(::chown(owned.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(owned.c_str(), 0640), 0);
  ASSERT_TRUE(filesys_save(tstr(owned), string_make("new"), FILEFLAG_SafeSave));
  const struct stat st = lstat_of(owned);
  EXPECT_EQ(st.st_uid, uid_t(4321));
  EXPECT_EQ(st.st_gid, gid_t(8765));
  EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
  EXPECT_EQ(read_file(owned), "\xEF\xBB\xBFnew");
}

// A save through a symbolic link (relative or absolute, a chain, a link to a
// file not made yet) writes the file it points at; the links stay links.
TEST_F(FileTest, SafeSaveThroughLinksWritesTheFileTheyName) {
  ASSERT_TRUE(filesys_mkdir(tstr(path("real"))));
  const std::string real = path("real/settings.json");
  write_file(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("real/settings.json", path("settings.json").c_str()), 0);
  ASSERT_EQ(::symlink(path("settings.json").c_str(), path("chain.json").c_str()), 0);
  ASSERT_EQ(::symlink("real/later.json", path("later.json").c_str()), 0);

  for (const char* via : {"settings.json", "chain.json"}) {
    SCOPED_TRACE(via);
    const std::string text = std::string("through ") + via;
    tltest::log_capture log;
    ASSERT_TRUE(filesys_save(tstr(path(via)), string_make(text.c_str()), FILEFLAG_SafeSave));
    EXPECT_FALSE(log.contains("fallback"));
    EXPECT_EQ(read_file(real), "\xEF\xBB\xBF" + text);
    EXPECT_EQ(lstat_of(real).st_mode & 07777, mode_t(0600));
    EXPECT_TRUE(S_ISLNK(lstat_of(path("settings.json")).st_mode));
    EXPECT_TRUE(S_ISLNK(lstat_of(path("chain.json")).st_mode));
  }
  ASSERT_TRUE(filesys_save(tstr(path("later.json")), string_make("made"), FILEFLAG_SafeSave));
  EXPECT_TRUE(S_ISLNK(lstat_of(path("later.json")).st_mode));
  EXPECT_EQ(read_file(path("real/later.json")), "\xEF\xBB\xBFmade");

  std::vector<std::string> top = list_dir(dir), inner = list_dir(path("real"));
  std::sort(top.begin(), top.end());
  std::sort(inner.begin(), inner.end());
  EXPECT_EQ(top, (std::vector<std::string>{"chain.json", "later.json", "real", "settings.json"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"later.json", "settings.json"}));
}

// The new text reaches the disk before the rename, the rename itself after
// it (the folder is synced), and the temporary file is hidden.
TEST_F(FileTest, SafeSaveSyncsTheFileThenItsFolder) {
  const std::string p = path("settings.json");
  write_file(p, "old");
  sync_record synced;
  ASSERT_TRUE(filesys_save(tstr(p), string_make("new"), FILEFLAG_SafeSave));
  ASSERT_EQ(synced.paths.size(), 2u);
  const std::regex hidden_temp(dir + R"(/\.tl-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4})");
  EXPECT_TRUE(std::regex_match(synced.paths[0], hidden_temp)) << synced.paths[0];
  EXPECT_EQ(synced.paths[1], dir);
}

TEST_F(FileTest, SafeSaveWithoutFolderFallsBackToDirectSave) {
  const std::string p = path("missing/target.txt");
  tltest::log_capture log;
  EXPECT_FALSE(filesys_save(tstr(p), string_make("x"), FILEFLAG_SafeSave));
  EXPECT_TRUE(log.contains("failed to get temp filename, fallback to direct save: " + p));
  EXPECT_TRUE(log.contains("failed to save new file, nothing left of it (err No such file or directory): " + p));
}

TEST_F(FileTest, SafeSaveDeletesTempFileWhoseWriteFailed) {
  const std::string p = path("big.bin");
  write_file(p, "previous");
  std::string big(64 * 1024, 'z');
  buffer_t data = buffer_make(big.data(), big.size());

  // A file size limit makes every write past 4 KiB fail (EFBIG).
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  tltest::log_capture log;
  bool saved = filesys_save(tstr(p), data, FILEFLAG_SafeSave);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(log.contains("failed to save file, old file kept (err File too large): " + p));
  EXPECT_FALSE(log.contains("fallback"));
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"big.bin"});
  // The old contents survive a save that ran out of room.
  std::string kept;
  FILE* f = fopen(p.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char chunk[64];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) kept.append(chunk, n);
  fclose(f);
  EXPECT_EQ(kept, "previous");
}

// A temporary holds an exclusive lock for as long as its writer keeps it
// open, so another process's cleaning can tell it from an abandoned one.
TEST_F(FileTest, TemporaryIsLockedWhileItsWriterHasItOpen) {
  string_scope temp;
  const int fd = filesys_create_temp(tstr(dir), 0644, temp);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string name = str(temp).substr(dir.size() + 1);
  EXPECT_TRUE(filesys_is_temp_name(name.c_str())) << name;
  // Another open file description stands for another process.
  const int other = ::open(str(temp).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "released with its descriptor";
  ::close(other);
}

// The safe save without fallbacks: whatever step fails, the old file (or
// folder, or file in the way) stays as it was, no temporary file is left,
// and the caller learns the cause.
TEST_F(FileTest, ReplaceThatFailsKeepsTheOldFileAndSaysWhy) {
  struct case_t {
    const char* name;
    std::function<void()> setup;
    const char* target;
    int error;
    uint64_t size_limit;  // 0: none
  } cases[] = {
      {"UnderARegularFile", [&] { write_file(path("plain"), "not a folder"); }, "plain/settings.json", ENOTDIR, 0},
      {"AFolderInTheWay",
       [&] {
         ASSERT_TRUE(filesys_mkdir(tstr(path("taken"))));
         write_file(path("taken/inside"), "x");
       },
       "taken", EISDIR, 0},
      {"DiskFull", [&] { write_file(path("full.json"), "old"); }, "full.json", EFBIG, 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    std::vector<std::string> listed = list_dir(dir);
    std::sort(listed.begin(), listed.end());
    const std::string old = read_file(path(c.target));
    tltest::log_capture log;
    int error = 0;
    bool saved = true;
    {
      std::unique_ptr<tltest::file_size_limit> full;
      if (c.size_limit) full = std::make_unique<tltest::file_size_limit>(c.size_limit);
      saved =
          filesys_replace(tstr(path(c.target)), string_buffer(string_make("{\"new\": 1}")), FILEFLAG_UTF8Bom, &error);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_TRUE(log.contains("failed to save file, old file kept (err " + std::string(std::strerror(c.error))));
    EXPECT_FALSE(log.contains("fallback"));
    EXPECT_EQ(read_file(path(c.target)), old);
    std::vector<std::string> after = list_dir(dir);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, listed) << "nothing left beside it";
  }
  EXPECT_EQ(read_file(path("taken/inside")), "x");
}

// A save that cannot go through its temporary file, on a full disk or in a
// folder it may not write or replace in, keeps the old file byte for byte:
// no direct write and no copy over it. An Error names the file and the
// cause, and nothing is left beside it; a new file that cannot be saved
// leaves nothing either. Each row runs in a child on a small disk of its own.
struct closedrow_t {
  const char* name;
  int error;            // the cause the Error names
  bool new_file_saves;  // a new file beside it still saves
};
const closedrow_t k_closed_rows[] = {
    {"NoFreeBlock", ENOSPC, false},
    {"NoFreeInode", ENOSPC, false},
    {"FolderNotWritable", EACCES, false},
    // The rename over another user's file is refused; the file itself may be written.
    {"OthersFileInStickyFolder", EPERM, true},
    // A file mounted at its name cannot be replaced (a container's bind mount).
    {"BindMountedFile", EBUSY, true},
};

void PrintTo(const closedrow_t& row, std::ostream* os) { *os << row.name; }

// The payload: the row's name.
TEST(FileSmallDiskChild, SavesOnIt) {
  const char* payload = tltest::child_begin();
  const char* disk = tltest::small_disk();
  if (!payload || !disk) GTEST_SKIP() << "runs as the child of SafeSaveOnAFullOrClosedDisk";
  const std::string name = payload;
  const closedrow_t* row = nullptr;
  for (const closedrow_t& r : k_closed_rows) row = name == r.name ? &r : row;
  ASSERT_NE(row, nullptr) << name;
  const std::string data = std::string(disk) + "/data", target = data + "/settings.json";
  const std::string fresh = data + "/fresh.json";
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  // Larger than a page, so a write in place would be cut short on a full disk.
  std::string old = "{\"old\": \"";
  for (int i = 0; i < 1000; ++i) old += "0123456789";
  old += "\"}";
  write_file(target, old);
  if (name == "BindMountedFile") {
    const std::string bound = std::string(disk) + "/bound.json";
    write_file(bound, old);
    ASSERT_EQ(::mount(bound.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  }
  std::vector<std::string> listed = list_dir(data);
  {
    std::unique_ptr<tltest::disktrouble> trouble;
    std::unique_ptr<tltest::as_nobody> nobody;
    if (name == "NoFreeBlock")
      trouble = std::make_unique<tltest::disktrouble>(tltest::disktrouble_t::NoFreeBlock, disk, data);
    if (name == "NoFreeInode")
      trouble = std::make_unique<tltest::disktrouble>(tltest::disktrouble_t::NoFreeInode, disk, data);
    if (name == "FolderNotWritable")
      trouble = std::make_unique<tltest::disktrouble>(tltest::disktrouble_t::FolderNotWritable, disk, data);
    if (name == "OthersFileInStickyFolder") {
      ASSERT_EQ(::chmod(data.c_str(), 01777), 0);
      ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
      nobody = std::make_unique<tltest::as_nobody>();
      if (!nobody->active) GTEST_SKIP() << "another user's file needs root to be made";
    }
    const std::string cause = std::strerror(row->error);
    tltest::log_capture log;
    EXPECT_FALSE(filesys_save(tstr(target), string_make("{\"new\": 1}"), FILEFLAG_SafeSave));
    EXPECT_TRUE(log.contains("failed to save file, old file kept (err " + cause + "): " + target));
    EXPECT_FALSE(log.contains("fallback"));
    log.clear();
    EXPECT_EQ(filesys_save(tstr(fresh), string_make("{\"new\": 1}"), FILEFLAG_SafeSave), row->new_file_saves);
    if (!row->new_file_saves) {
      EXPECT_TRUE(log.contains("failed to save new file, nothing left of it (err " + cause + "): " + fresh));
    }
  }
  const std::string now = read_file(target);
  EXPECT_TRUE(now == old) << "the old file changed: " << now.size() << " bytes, was " << old.size();
  if (row->new_file_saves) {
    EXPECT_EQ(read_file(fresh), "\xEF\xBB\xBF{\"new\": 1}");
    listed.push_back("fresh.json");
  }
  std::vector<std::string> after = list_dir(data);
  std::sort(listed.begin(), listed.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, listed) << "nothing left beside it";
  // With room again the same save goes through: the trouble was the cause.
  if (name != "BindMountedFile" && name != "OthersFileInStickyFolder") {
    EXPECT_TRUE(filesys_save(tstr(target), string_make("{\"new\": 2}"), FILEFLAG_SafeSave));
    EXPECT_EQ(read_file(target), "\xEF\xBB\xBF{\"new\": 2}");
  }
}

class SafeSaveOnAFullOrClosedDisk : public ::testing::TestWithParam<closedrow_t> {};

TEST_P(SafeSaveOnAFullOrClosedDisk, KeepsTheOldFileWhole) {
  const tltest::smalldisk_run run =
      tltest::run_on_small_disk("FileSmallDiskChild.SavesOnIt", GetParam().name, 1 << 20, 64);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

INSTANTIATE_TEST_SUITE_P(Rows, SafeSaveOnAFullOrClosedDisk, ::testing::ValuesIn(k_closed_rows),
                         [](const ::testing::TestParamInfo<closedrow_t>& info) { return info.param.name; });

// ---- [SECTION] Loading and mapped reads ---------------------------------------------------------

TEST_F(FileTest, LoadingEmptyMissingAndFolder) {
  const std::string empty = path("empty.bin");
  write_file(empty, "");
  buffer_scope b;
  buffer_set(b, "stale", 5);
  int64_t timestamp = 0;
  {
    tltest::log_capture log;
    EXPECT_TRUE(filesys_load(tstr(empty), b, timestamp));
    EXPECT_TRUE(log.contains("file is zero sized: " + empty));
  }
  EXPECT_EQ(buffer_num_bytes(b), 0u);
  EXPECT_GT(timestamp, 0);

  string_scope text;
  string_set(text, "stale");
  EXPECT_TRUE(filesys_load(tstr(empty), text, timestamp));
  EXPECT_EQ(str(text), "");

  tltest::log_capture log;
  EXPECT_FALSE(filesys_load(tstr(path("nope")), b, timestamp));
  EXPECT_TRUE(log.lines().empty());  // only at Verbose, which is off
  EXPECT_FALSE(filesys_load(tstr(dir), b, timestamp));
  EXPECT_TRUE(log.contains("file is actually a directory: " + dir));
}

// A FIFO (or any file that is not a regular one) is refused without waiting
// on it, for reading and writing; a text with a NUL byte is no text.
TEST_F(FileTest, OnlyRegularFilesOpenAndATextHoldsNoNul) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  buffer_scope b;
  string_scope text;
  int64_t timestamp = 0;
  {
    tltest::log_capture log;
    EXPECT_FALSE(filesys_load(tstr(fifo), b, timestamp));
    EXPECT_FALSE(filesys_load(tstr(fifo), text, timestamp));
    EXPECT_FALSE(filesys_uncachedsave(tstr(fifo), b.get(), FILEFLAG_Write));
    EXPECT_TRUE(log.contains("not a regular file, not opened: " + fifo));
  }
  const std::string nul = path("nul.txt");
  write_file(nul, std::string("ab\0cd", 5));
  tltest::log_capture log;
  string_set(text, "stale");
  EXPECT_FALSE(filesys_load(tstr(nul), text, timestamp));
  EXPECT_EQ(str(text), "");
  EXPECT_TRUE(log.contains("file is not a text (it holds a NUL byte): " + nul));
  EXPECT_TRUE(filesys_load(tstr(nul), b, timestamp));
  EXPECT_EQ(buffer_num_bytes(b), 5u);
}

TEST_F(FileTest, LargeFilesAreMappedAboveTheLimit) {
  const std::string at = path("at_limit.bin");
  const std::string above = path("above_limit.bin");
  make_sparse(at, off_t(FILE_MAPPING_THRESHOLD));
  make_sparse(above, off_t(FILE_MAPPING_THRESHOLD + 1));
  file_t f;
  file_init(f);

  ASSERT_TRUE(file_load(f, tstr(at)));
  EXPECT_EQ(f.mapping, nullptr);
  EXPECT_EQ(buffer_num_bytes(file_buffer(f)), FILE_MAPPING_THRESHOLD);
  EXPECT_EQ(file_buffer(f).storage, BUFFERSTORAGE_DynamicAllocation);

  ASSERT_TRUE(file_load(f, tstr(above)));
  EXPECT_NE(f.mapping, nullptr);
  EXPECT_EQ(buffer_num_bytes(file_buffer(f)), FILE_MAPPING_THRESHOLD + 1);
  EXPECT_EQ(file_buffer(f).storage, BUFFERSTORAGE_ConstReference);
  EXPECT_GT(file_timestamp(f), 0);
  {
    // A copy of mapped bytes is a real copy: it outlives the mapping.
    buffer_scope copy;
    buffer_set(copy, file_buffer(f));
    EXPECT_NE(buffer_ptr(copy), buffer_ptr(file_buffer(f)));
    file_clear(f);
    EXPECT_EQ(f.mapping, nullptr);
    ASSERT_EQ(buffer_num_bytes(copy), FILE_MAPPING_THRESHOLD + 1);
    EXPECT_EQ(buffer_ptr(copy)[FILE_MAPPING_THRESHOLD], 0);
  }
  file_term(f);
}

TEST_F(FileTest, FileSaveSharesTheCallersBlock) {
  buffer_scope data;
  buffer_set(data, "payload", 7);
  file_t f;
  file_init(f);
  ASSERT_TRUE(file_save(f, tstr(path("p.bin")), data, FILEFLAG_SafeSave));
  EXPECT_EQ(buffer_ptr(file_buffer(f)), buffer_ptr(data));
  EXPECT_GT(file_timestamp(f), 0);
  EXPECT_EQ(read_file(path("p.bin")), "payload");
  ASSERT_TRUE(file_load(f, tstr(path("p.bin"))));
  EXPECT_EQ(std::string((const char*)buffer_ptr(file_buffer(f)), 7), "payload");
  file_term(f);

  textfile_t tf;
  textfile_init(tf);
  ASSERT_TRUE(textfile_load(tf, tstr(path("p.bin"))));
  EXPECT_EQ(str(textfile_str(tf)), "payload");
  EXPECT_GT(textfile_timestamp(tf), 0);
  textfile_term(tf);
}

// ---- [SECTION] File system operations -----------------------------------------------------------

TEST_F(FileTest, PathInfo) {
  write_file(path("f.txt"), "12345");
  pathinfo_t info;
  ASSERT_TRUE(pathinfo_query(info, tstr(path("f.txt"))));
  EXPECT_TRUE(info.exists);
  EXPECT_FALSE(info.is_dir);
  EXPECT_EQ(info.num_bytes, 5u);
  EXPECT_GT(info.timestamp, 0);

  ASSERT_TRUE(pathinfo_query(info, tstr(dir)));
  EXPECT_TRUE(info.is_dir);
  EXPECT_EQ(info.num_bytes, 0u);
  EXPECT_GT(info.timestamp, 0);

  EXPECT_FALSE(pathinfo_query(info, tstr(path("none"))));
  EXPECT_FALSE(info.exists || info.is_dir || info.num_bytes || info.timestamp);
  EXPECT_FALSE(filesys_exists(tstr(path("none"))));
  EXPECT_TRUE(filesys_exists(tstr(path("f.txt"))));
  EXPECT_GT(filesys_space(tstr(dir)), 0u);
  EXPECT_EQ(filesys_space(string_make("")), 0u);
}

TEST_F(FileTest, DeleteRenameCopyMkdir) {
  tltest::log_capture log;
  // Missing paths: false and silent.
  EXPECT_FALSE(filesys_delete(tstr(path("none"))));
  EXPECT_FALSE(filesys_rename(tstr(path("none")), tstr(path("other"))));
  EXPECT_TRUE(log.lines().empty());

  write_file(path("a.txt"), "A");
  write_file(path("b.txt"), "B");
  EXPECT_TRUE(filesys_copy(tstr(path("b.txt")), tstr(path("a.txt"))));  // destination first
  EXPECT_EQ(read_file(path("b.txt")), "A");
  write_file(path("b.txt"), "B");
  EXPECT_TRUE(filesys_rename(tstr(path("b.txt")), tstr(path("a.txt"))));
  EXPECT_EQ(read_file(path("a.txt")), "B");
  EXPECT_EQ(read_file(path("b.txt")), "<missing>");
  EXPECT_FALSE(filesys_copy(tstr(path("c.txt")), tstr(path("none"))));
  // The category, the number and the system's words for it.
  EXPECT_TRUE(log.contains("file copy error: system : " + std::to_string(ENOENT) + " (No such file or directory)"));

  EXPECT_FALSE(filesys_mkdir(string_make("")));
  EXPECT_TRUE(filesys_mkdir(tstr(path("x/y/z/"))));
  EXPECT_TRUE(is_dir(path("x/y/z")));
  EXPECT_FALSE(filesys_mkdir(tstr(path("x/y"))));
  EXPECT_FALSE(filesys_mkdir(tstr(path("a.txt/sub"))));
  EXPECT_TRUE(log.contains("file mkdir error: system : " + std::to_string(ENOTDIR) + " (Not a directory)"));

  // A folder is not renamed; deleting it takes the whole tree.
  write_file(path("x/y/z/deep.txt"), "d");
  EXPECT_FALSE(filesys_rename(tstr(path("x")), tstr(path("w"))));
  EXPECT_TRUE(filesys_delete(tstr(path("x"))));
  EXPECT_FALSE(is_dir(path("x")));
  EXPECT_TRUE(filesys_delete(tstr(path("a.txt"))));
  EXPECT_TRUE(list_dir(dir).empty());
}

// The no-replace rename moves a file only onto a free name: a taken name is
// Exists with both files as they were, a missing source NotFound, and
// nothing is left beside them.
void expect_rename_noreplace(const std::string& dir) {
  auto path = [&](const std::string& name) { return dir + "/" + name; };
  write_file(path("taken"), "theirs");
  write_file(path("mine"), "mine");
  tltest::log_capture log;
  EXPECT_EQ(filesys_rename_noreplace(tstr(path("mine")), tstr(path("taken"))), FSRESULT_Exists);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(path("taken")), "theirs");
  EXPECT_EQ(read_file(path("mine")), "mine");
  EXPECT_EQ(filesys_rename_noreplace(tstr(path("none")), tstr(path("free"))), FSRESULT_NotFound);
  EXPECT_EQ(filesys_rename_noreplace(tstr(path("mine")), tstr(path("free"))), FSRESULT_Ok);
  EXPECT_EQ(read_file(path("free")), "mine");
  std::vector<std::string> names = list_dir(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"free", "taken"}));
  EXPECT_TRUE(log.lines().empty()) << "the caller logs what it makes of the answer";
}

TEST_F(FileTest, RenameNoReplaceNeverReplaces) { expect_rename_noreplace(dir); }

// Where neither the no-replace rename nor a hard link is to be had (FAT,
// exFAT, some network mounts), the name is claimed by an exclusive create:
// the same answers, and a claim another file took the place of is left.
// What a test puts at a claim's name once the claim is made.
std::function<void(const char* target)> g_at_claim;
void at_claim(const char* target) {
  if (g_at_claim) g_at_claim(target);
}

struct claim_seam {
  explicit claim_seam(std::function<void(const char*)> fn) {
    g_at_claim = std::move(fn);
    filesys_claim_made = at_claim;
  }
  ~claim_seam() {
    filesys_claim_made = nullptr;
    g_at_claim = nullptr;
  }
};

std::string claim_journal() {
  dirname_scope journal;
  filesys_claim_journal(journal);
  return dirname_cstr(journal);
}

TEST(FileNoLinksChild, RenamesOnIt) {
  const char* payload = tltest::child_begin();
  if (!payload || !tltest::without_links()) GTEST_SKIP() << "runs as the child of FileWithoutLinks";
  const std::string dir = tltest::make_temp_dir("nolinks");
  expect_rename_noreplace(dir);
  write_file(dir + "/again", "again");
  EXPECT_EQ(filesys_rename_noreplace(tstr(dir + "/again"), tstr(dir + "/free")), FSRESULT_Exists);
  EXPECT_EQ(read_file(dir + "/free"), "mine");

  // Another writer takes the name between the claim and the rename: its
  // file is never replaced, even one as empty as the claim.
  for (const char* theirs : {"theirs", ""}) {
    SCOPED_TRACE(std::string("their file: \"") + theirs + "\"");
    const std::string source = dir + "/mine", target = dir + "/contested";
    write_file(source, "mine");
    uint32_t settled_meanwhile = 99;
    {
      claim_seam seam([&](const char* at) {
        // The claim's writer is alive and holds its entry.
        dirname_scope journal;
        filesys_claim_journal(journal);
        settled_meanwhile = filesys_settle_claims(journal);
        // Moved over the claim, as a writer with a plain rename does.
        write_file(dir + "/theirs", theirs);
        ::rename((dir + "/theirs").c_str(), at);
      });
      EXPECT_EQ(filesys_rename_noreplace(tstr(source), tstr(target)), FSRESULT_Exists);
    }
    EXPECT_EQ(read_file(target), theirs);
    EXPECT_EQ(read_file(source), "mine");
    EXPECT_EQ(settled_meanwhile, 0u);
    ::unlink(target.c_str());
    ::unlink(source.c_str());
  }
  EXPECT_TRUE(list_dir(claim_journal()).empty()) << "a finished claim leaves no entry";
}

TEST(FileWithoutLinks, RenameNoReplaceClaimsTheName) {
  const tltest::smalldisk_run run = tltest::run_without_links("FileNoLinksChild.RenamesOnIt", "rename");
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

// A kill between the claim and the rename: the child claims `photo` for
// `temp` and is killed there, its journal named in `journal`.
TEST(FileNoLinksChild, KilledAtClaim) {
  const char* payload = tltest::child_begin();
  if (!payload || !(tltest::without_links() || tltest::lacks_links(payload)))
    GTEST_SKIP() << "runs as the child of FileWithoutLinks or FileOnFatCard";
  const std::string dir = payload;
  write_file(dir + "/journal", claim_journal());
  // A temporary of a save, or (with the marker) a file of its own name, as
  // a settings file kept aside is moved.
  string_scope temp;
  const bool plain = filesys_exists(tstr(dir + "/plain-source"));
  if (plain) string_set(temp, (dir + "/settings.json").c_str());
  const int fd = plain ? ::open(tltest::str(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)
                       : filesys_create_temp(tstr(dir), 0644, temp);
  ASSERT_GE(fd, 0);
  const std::string bytes = "the whole photo";
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
  write_file(dir + "/temp-name", tltest::str(temp));
  claim_seam seam([](const char*) {
    tltest::child_step_done();
    ::sleep(120);
  });
  filesys_rename_noreplace(temp, tstr(dir + "/photo"));
  ADD_FAILURE() << "not killed at the claim";
}

// The next start settles what the kill left: the whole temporary takes its
// claimed name, a claim with no temporary goes (as does one for a file that
// is no temporary: a settings file being kept aside stays where it is), and
// a file someone put at the name since stays as it is. Nothing is left in
// the journal.
struct settle_case_t {
  const char* name;
  bool plain_source;   // the file moved is no save's temporary
  bool remove_temp;    // the temporary went before the start
  bool replace_claim;  // someone put an empty file of their own at the name
  const char* photo;   // what is at the name after the start; null: nothing
  const char* temp;    // what is at the temporary's name; null: nothing
};

const settle_case_t k_settle_cases[] = {
    {"whole temporary", false, false, false, "the whole photo", nullptr},
    {"temporary gone", false, true, false, nullptr, nullptr},
    {"name taken since", false, false, true, "theirs", "the whole photo"},
    {"no temporary", true, false, false, nullptr, "the whole photo"},
};

// Each case in a fresh folder below `root`, the child killed at the claim
// by `kill` (the child test, its folder, the check once it was killed).
using claimkill_fn = std::function<tltest::child_run(const std::string&, const std::string&,
                                                     const std::function<void(const std::string&)>&)>;
void expect_claims_settled(const std::string& root, const claimkill_fn& kill) {
  int n = 0;
  for (const settle_case_t& c : k_settle_cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root + "/claimkill" + std::to_string(n++);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    if (c.plain_source) write_file(dir + "/plain-source", "");
    std::string journal;
    const tltest::child_run run = kill("FileNoLinksChild.KilledAtClaim", dir, [&](const std::string&) {
      journal = read_file(dir + "/journal");
      const std::string temp = read_file(dir + "/temp-name");
      EXPECT_EQ(read_file(dir + "/photo"), "") << "the kill left the empty claim";
      EXPECT_EQ(list_dir(journal).size(), 1u) << "named before it was made";
      if (c.remove_temp) ::unlink(temp.c_str());
      if (c.replace_claim) {
        ::unlink((dir + "/photo").c_str());
        write_file(dir + "/photo", "theirs");
      }
      tltest::log_capture log;
      dirname_scope j;
      dirname_set(j, journal.c_str());
      EXPECT_EQ(filesys_settle_claims(j), 1u);
      EXPECT_TRUE(list_dir(journal).empty());
      if (c.photo) {
        EXPECT_EQ(read_file(dir + "/photo"), c.photo);
      } else {
        EXPECT_FALSE(filesys_exists(tstr(dir + "/photo")));
        EXPECT_TRUE(log.contains("removed the empty claim of a save cut short: " + dir + "/photo"));
      }
      if (c.temp)
        EXPECT_EQ(read_file(temp), c.temp);
      else
        EXPECT_FALSE(filesys_exists(tstr(temp)));
    });
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_TRUE(run.passed) << "the child was killed at the claim";
  }
}

TEST(FileWithoutLinks, StartSettlesAClaimAKillLeft) {
  expect_claims_settled(tltest::make_temp_dir("claimkills"), [](const std::string& child, const std::string& dir,
                                                                const std::function<void(const std::string&)>& after) {
    return tltest::kill_child_without_links(child, dir, 1, after);
  });
}

// The same on a real FAT card: no hard links, no no-replace rename, times
// in steps of two seconds, names without case. A save's rename, the claim
// another writer took, and a kill at the claim.
TEST(FileOnFatCardChild, Run) {
  if (!tltest::child_begin() || !tltest::in_private_mounts()) GTEST_SKIP() << "runs as the child of FileOnFatCard";
  const std::string card = tltest::make_temp_dir("card_at");
  tltest::fatcard fat;
  const std::string why = fat.mount(card);
  if (!why.empty()) GTEST_SKIP() << why;
  if (!tltest::lacks_links(card)) GTEST_SKIP() << "this FAT card has a no-replace rename: no claim is made on it";
  ASSERT_EQ(::mkdir((card + "/renames").c_str(), 0755), 0);
  expect_rename_noreplace(card + "/renames");
  expect_claims_settled(
      card, [](const std::string& child, const std::string& dir, const std::function<void(const std::string&)>& after) {
        return tltest::kill_child_at_step(child, dir, 1, after);
      });
}

TEST(FileOnFatCard, RenamesClaimTheNameAndAKillAtTheClaimIsSettled) {
  const tltest::child_run run = tltest::run_in_private_mounts("FileOnFatCardChild.Run", "fat");
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

// A failed file operation names the path it failed on, so a caller's bare
// count (a Clean's) can be traced to the files.
TEST_F(FileTest, ErrorsNameTheirPath) {
  write_file(path("file"), "x");
  const std::string below_file = path("file/below");
  const struct {
    const char* name;
    std::function<bool()> op;
    std::string named;
  } cases[] = {
      {"rename", [&] { return filesys_rename(tstr(path("file")), tstr(below_file)); }, below_file},
      {"copy", [&] { return filesys_copy(tstr(below_file), tstr(path("file"))); }, below_file},
      {"mkdir", [&] { return filesys_mkdir(tstr(below_file)); }, below_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::log_capture log;
    EXPECT_FALSE(c.op());
    EXPECT_TRUE(log.contains(c.named)) << "the log names " << c.named;
  }
}

// Removing a file never removes a folder.
TEST_F(FileTest, RemoveFileLeavesFolders) {
  const std::string folder = path("folder");
  ASSERT_TRUE(filesys_mkdir(tstr(folder)));
  write_file(folder + "/inside", "x");
  {
    tltest::log_capture log;
    EXPECT_FALSE(filesys_remove_file(tstr(folder)));
    EXPECT_TRUE(log.contains("not removed, it is a folder: " + folder));
  }
  EXPECT_TRUE(filesys_exists(tstr(folder + "/inside")));
  EXPECT_FALSE(filesys_remove_file(tstr(path("missing"))));
  write_file(path("gone"), "x");
  EXPECT_TRUE(filesys_remove_file(tstr(path("gone"))));
  EXPECT_FALSE(filesys_exists(tstr(path("gone"))));
}

// A settings file that did not read goes aside under the first free kept
// name; what was kept before, under any name, stays as it was.
struct keep_case_t {
  const char* name;
  std::vector<const char*> taken;  // suffixes standing beside the file: "f" a file, "d" a folder, "l" a dangling link
  bool through_link;               // the settings path is a link to real/settings.json
  const char* kept;                // the suffix it is kept under; null: not moved
};

void PrintTo(const keep_case_t& c, std::ostream* os) { *os << c.name; }

class KeepBroken : public FileTest, public ::testing::WithParamInterface<keep_case_t> {};

TEST_P(KeepBroken, NeverReplacesWhatWasKeptBefore) {
  const keep_case_t& c = GetParam();
  ASSERT_TRUE(filesys_mkdir(tstr(path("real"))));
  const std::string link = path("settings.json");
  const std::string file = c.through_link ? path("real/settings.json") : link;
  write_file(file, "broken now");
  if (c.through_link) {
    ASSERT_EQ(::symlink("real/settings.json", link.c_str()), 0);
  }
  std::vector<std::pair<std::string, char>> before;
  for (const char* t : c.taken) {
    const std::string name = file + std::string(t + 1);
    switch (t[0]) {
      case 'f': write_file(name, "kept earlier"); break;
      case 'd':
        ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
        write_file(name + "/inside", "kept earlier");
        break;
      case 'l': ASSERT_EQ(::symlink("nowhere", name.c_str()), 0); break;
    }
    before.emplace_back(name, t[0]);
  }
  filename_scope f;
  filename_set(f, tstr(link));
  tltest::log_capture log;
  EXPECT_EQ(filesys_keep_broken(f), c.kept != nullptr);
  if (c.kept) {
    EXPECT_EQ(read_file(file + c.kept), "broken now");
    EXPECT_TRUE(log.contains("unreadable settings file kept as: " + file + c.kept));
    EXPECT_FALSE(filesys_exists(tstr(file)));
  } else {
    EXPECT_EQ(read_file(file), "broken now") << "it stays where it is";
    EXPECT_TRUE(log.contains("every name to keep it under is taken"));
  }
  EXPECT_EQ(S_ISLNK(lstat_of(link).st_mode), c.through_link) << "a link stays";
  for (const auto& [name, kind] : before) {
    SCOPED_TRACE(name);
    switch (kind) {
      case 'f': EXPECT_EQ(read_file(name), "kept earlier"); break;
      case 'd': EXPECT_EQ(read_file(name + "/inside"), "kept earlier"); break;
      case 'l': EXPECT_TRUE(S_ISLNK(lstat_of(name).st_mode)); break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeepBroken,
    ::testing::Values(keep_case_t{"NothingKeptYet", {}, false, ".broken"},
                      keep_case_t{"AnOlderKeptFile", {"f.broken"}, false, ".broken.1"},
                      keep_case_t{"AnOlderKeptFolder", {"d.broken"}, false, ".broken.1"},
                      keep_case_t{"ALinkToNothing", {"l.broken"}, false, ".broken.1"},
                      keep_case_t{
                          "TheFirstGap", {"f.broken", "f.broken.1", "d.broken.2", "f.broken.4"}, false, ".broken.3"},
                      keep_case_t{"EveryNameTaken",
                                  {"f.broken", "f.broken.1", "f.broken.2", "f.broken.3", "d.broken.4", "f.broken.5",
                                   "f.broken.6", "f.broken.7", "f.broken.8", "f.broken.9"},
                                  false,
                                  nullptr},
                      keep_case_t{"ThroughALink", {"f.broken"}, true, ".broken.1"}),
    [](const ::testing::TestParamInfo<keep_case_t>& i) { return std::string(i.param.name); });

// A link to something that is no file (a folder of the user's) goes aside
// itself; what it names stays.
TEST_F(FileTest, KeepBrokenMovesALinkToAFolderItself) {
  ASSERT_TRUE(filesys_mkdir(tstr(path("theirs"))));
  write_file(path("theirs/inside"), "x");
  ASSERT_EQ(::symlink("theirs", path("settings.json").c_str()), 0);
  filename_scope f;
  filename_set(f, tstr(path("settings.json")));
  EXPECT_TRUE(filesys_keep_broken(f));
  EXPECT_TRUE(S_ISLNK(lstat_of(path("settings.json.broken")).st_mode));
  EXPECT_EQ(read_file(path("theirs/inside")), "x");
  EXPECT_FALSE(filesys_exists(tstr(path("theirs.broken"))));
}

// Missing is what a save would make: nothing there, a folder on the way that
// is a file, or a link to a file not made yet; a link to a folder is there.
TEST_F(FileTest, MissingIsWhatASaveWouldMake) {
  write_file(path("file"), "x");
  ASSERT_TRUE(filesys_mkdir(tstr(path("folder"))));
  ASSERT_EQ(::symlink("not-yet", path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("file", path("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("folder", path("to-folder").c_str()), 0);
  const struct {
    const char* name;
    bool missing;
  } cases[] = {{"nothing", true},  {"file/under", true}, {"dangling", true},  {"file", false},
               {"to-file", false}, {"folder", false},    {"to-folder", false}};
  for (const auto& c : cases) {
    filename_scope f;
    filename_set(f, tstr(path(c.name)));
    EXPECT_EQ(filesys_is_missing(f), c.missing) << c.name;
  }
}

TEST_F(FileTest, JoinAppendsSource) {
  write_file(path("target"), "T1");
  write_file(path("source"), "S1S2");
  write_file(path("empty"), "");
  tltest::log_capture log;
  EXPECT_TRUE(filesys_join(tstr(path("target")), tstr(path("source"))));
  EXPECT_EQ(read_file(path("target")), "T1S1S2");
  EXPECT_TRUE(filesys_join(tstr(path("target")), tstr(path("empty"))));
  EXPECT_EQ(read_file(path("target")), "T1S1S2");
  EXPECT_FALSE(log.contains("zero sized"));
  EXPECT_FALSE(filesys_join(tstr(path("target")), tstr(path("missing"))));
  EXPECT_EQ(read_file(path("target")), "T1S1S2");
}

// ---- [SECTION] Listing folders ------------------------------------------------------------------

TEST_F(FileTest, FindIsSortedAndOptionallyRecursive) {
  stringarray_scope list;
  stringarray_append(list, "/keep/this");
  EXPECT_FALSE(filesys_find(tstr(path("missing")), true, list));
  EXPECT_EQ(stringarray_size(list), 1u);

  write_file(path("b.txt"), "");
  write_file(path("a.txt"), "");
  write_file(path(".hidden"), "");
  ASSERT_TRUE(filesys_mkdir(tstr(path("sub/deeper"))));
  write_file(path("sub/c.txt"), "");
  write_file(path("sub/deeper/0.txt"), "");

  stringarray_clear(list);
  ASSERT_TRUE(filesys_find(tstr(dir), false, list));
  ASSERT_EQ(stringarray_size(list), 2u);
  EXPECT_EQ(str(stringarray_get(list, 0)), path("a.txt"));
  EXPECT_EQ(str(stringarray_get(list, 1)), path("b.txt"));

  stringarray_clear(list);
  ASSERT_TRUE(filesys_find(tstr(dir + "/"), true, list));
  std::vector<std::string> got;
  for (size_t i = 0; i < stringarray_size(list); ++i) got.push_back(str(stringarray_get(list, i)));
  EXPECT_EQ(got, (std::vector<std::string>{path("a.txt"), path("b.txt"), path("sub/c.txt"), path("sub/deeper/0.txt")}));
}

// One folder's entries with their kinds, hidden and temporary names
// included; the walk stops when asked, and a folder that cannot be opened
// says so.
TEST_F(FileTest, ListGivesEveryEntryOfOneFolderWithItsKind) {
  write_file(path("a.txt"), "");
  write_file(path(".tl-0a1b-2c3d-4e5f-6789"), "unfinished save");
  ASSERT_TRUE(filesys_mkdir(tstr(path("sub"))));
  write_file(path("sub/below.txt"), "");
  ASSERT_EQ(::symlink("a.txt", path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::vector<std::string> got;
  ASSERT_TRUE(filesys_list(dir.c_str(), [&](const char* name, direntrykind_t kind) {
    got.push_back(std::string(name) + ":" + string_cstr(direntrykind_to_str(kind)));
    return true;
  }));
  std::sort(got.begin(), got.end());
  // tmpfs and ext4 say each entry's kind in the listing.
  EXPECT_EQ(got, (std::vector<std::string>{".tl-0a1b-2c3d-4e5f-6789:File", "a.txt:File", "fifo:Other", "link:Link",
                                           "sub:Folder"}));

  int seen = 0;
  EXPECT_TRUE(filesys_list(dir.c_str(), [&](const char*, direntrykind_t) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);

  errno = 0;
  EXPECT_FALSE(filesys_list(path("missing").c_str(), [&](const char*, direntrykind_t) { return true; }));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(filesys_list(path("a.txt").c_str(), [&](const char*, direntrykind_t) { return true; }));
  EXPECT_EQ(errno, ENOTDIR);
}

// Names are listed as the disk holds them, so every listed path opens; the
// hidden temporary files of safe saves are not listed.
TEST_F(FileTest, FindListsNamesFromTheDiskAsTheyAre) {
  const std::vector<std::string> names = {"a\\b.txt", "caf\xe9.jpg", "x\\\\y", "new\nline.txt", "\xe2\x82\xac.txt"};
  for (const std::string& name : names) write_file(path(name), "x");
  write_file(path(".tl-0a1b-2c3d-4e5f-6789"), "unfinished save");
  stringarray_scope list;
  ASSERT_TRUE(filesys_find(tstr(dir + "/./"), false, list));
  std::vector<std::string> got, expected;
  for (size_t i = 0; i < stringarray_size(list); ++i) got.push_back(str(stringarray_get(list, i)));
  for (const std::string& name : names) expected.push_back(path(name));
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  for (const std::string& p : got) {
    string_t ps = string_make(p.data(), p.size());
    EXPECT_TRUE(filesys_exists(ps)) << p;
  }
}

// ---- [SECTION] Open files -----------------------------------------------------------------------

TEST_F(FileTest, OpenFileAccessorsAndCwd) {
  fileinfo_t info;
  fileinfo_init(info);
  write_file(path("r.txt"), "abc");
  ASSERT_TRUE(fileinfo_open(info, tstr(path("r.txt")), FILEFLAG_Read));
  EXPECT_TRUE(fileinfo_is_open(info));
  EXPECT_EQ(fileinfo_num_bytes(info), 3u);
  EXPECT_NE(fileinfo_fp(info), nullptr);
  fileinfo_close(info);
  EXPECT_FALSE(fileinfo_is_open(info));
  {
    tltest::expect_asserts guard;
    EXPECT_EQ(fileinfo_fp(info), nullptr);
    EXPECT_EQ(guard.count(), 1u);
  }
  fileinfo_term(info);

  dirname_t old_cwd, now;
  dirname_init(old_cwd);
  dirname_init(now);
  dirname_set(old_cwd, STANDARDPATH_Current);
  filesys_cwd(tstr(dir));
  dirname_set(now, STANDARDPATH_Current);
  EXPECT_EQ(str(now.str), dir);
  filesys_cwd(old_cwd);
  dirname_term(old_cwd);
  dirname_term(now);
}

}  // namespace

// Callers branch on the cause: the name taken, the source gone, the disk full.
TEST(FsResult, FromErrno) {
  const struct {
    int error;
    tl::fsresult_t result;
  } rows[] = {{0, tl::FSRESULT_Ok},           {EEXIST, tl::FSRESULT_Exists},  {ENOENT, tl::FSRESULT_NotFound},
              {ENOSPC, tl::FSRESULT_NoSpace}, {EDQUOT, tl::FSRESULT_NoSpace}, {EACCES, tl::FSRESULT_Failed}};
  for (const auto& r : rows) EXPECT_EQ(tl::fsresult_from_errno(r.error), r.result) << r.error;
  EXPECT_STREQ(tl::string_cstr(tl::fsresult_to_str(tl::FSRESULT_NoSpace)), "NoSpace");
}
