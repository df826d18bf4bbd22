// Settings files that do not read: every store (options, camera presets,
// script parameters, camera database, the photo sequence ceiling) keeps such
// a file as "<name>.broken", never deletes, empties or recursively removes
// what stands at its path, and never waits on a path that is no regular file.
// A symbolic link in the data folder is followed to the file it names, which
// every store reads, writes and keeps aside through it, and stays a link.
// Loading logs a file whole up to a bound, an excerpt beyond.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "presets.h"
#include "scriptparameters.h"
#include "sequencefile.h"
#include "settingsfile.h"
#include "tl/core/file.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"
#include "tltest.h"

namespace {

// One settings store: loads its file, then saves it as the program does at exit.
struct store_t {
  const char* name;
  const char* file;
  std::function<void(const std::string& path)> load_and_save;
  bool writes_when_empty;  // an empty store still writes its file
  const char* valid;       // a text the store reads and writes back
  const char* marker;      // a part of it the saved file holds again
};

void with_file(const std::string& path, const std::function<void(const tl::filename_t&)>& fn) {
  tl::filename_scope f;
  tl::filename_set(f, path.c_str());
  fn(f);
}

const store_t k_stores[] = {
    {"Options", "vistrel4_options.json",
     [](const std::string& path) {
       tl::scoped<options_t, options_init, options_term> o;
       tl::filename_set(o->optionsFile, path.c_str());
       options_reset(o);
       options_load(o);
       options_save(o);
     },
     true, "{ \"sessionName\": \"linked\" }", "\"linked\""},
    {"Presets", "vistrel4_presets.json",
     [](const std::string& path) {
       with_file(path, [](const tl::filename_t& f) {
         tl::scoped<presets_t, presets_init, presets_term> p;
         presets_load(p, f);
         presets_save(p, f);
       });
     },
     false, "{ \"camerapresets\": [ { \"name\": \"p\", \"iso\": \"100\" } ] }", "\"100\""},
    {"ScriptParameters", "vistrel4_scriptparameters.json",
     [](const std::string& path) {
       with_file(path, [](const tl::filename_t& f) {
         tl::scoped<scriptparameters_t, scriptparameters_init, scriptparameters_term> t;
         scriptparameters_load(t, f);
         scriptparameters_save(t, f);
       });
     },
     false, "{ \"scriptparameters\": [ { \"key\": \"run.py|threshold\", \"value\": \"3\" } ] }", "run.py|threshold"},
    {"CameraDatabase", "vistrel4_db.json",
     [](const std::string& path) {
       with_file(path, [](const tl::filename_t& f) {
         tl::scoped<tl::grid_t, tl::grid_init, tl::grid_term> grid;
         tl::grid_load(grid, f, false);
         tl::grid_save(grid, f);
       });
     },
     true, "{ \"cameras\": [ { \"serial_number\": \"SN1\", \"make\": \"Maker\", \"model\": \"M1\" } ] }", "\"SN1\""},
    {"Sequence", "vistrel4_sequence.json",
     [](const std::string& path) {
       sequencefile_t seq;
       sequencefile_init(seq);
       tl::filename_set(seq.file, path.c_str());
       const uint32_t ceiling = sequencefile_read(seq);
       sequencefile_write(seq, ceiling > 0 ? ceiling : 1);
       sequencefile_term(seq);
     },
     true, "{ \"sequenceNum\": 42 }", "\"sequenceNum\": 42"},
};

void PrintTo(const store_t& s, std::ostream* os) { *os << s.name; }

enum kind_t { KIND_Text, KIND_Folder, KIND_Fifo };

struct bad_t {
  const char* name;
  kind_t kind;
  std::string bytes;   // KIND_Text: the file's bytes
  bool nowhere_to_go;  // "<name>.broken" and its numbered names are all taken by folders
};

void PrintTo(const bad_t& b, std::ostream* os) { *os << b.name; }

const bad_t k_bad[] = {
    {"CutShort", KIND_Text, "{ \"camerapresets\": [ { \"name\": \"a\", \"iso\": \"1", false},
    {"NulByte", KIND_Text, std::string("{ \"x\": 1 }\0tail", 15), false},
    {"RootNotAnObject", KIND_Text, "[ 1, 2 ]", false},
    {"FolderOfTheUsersFiles", KIND_Folder, "", false},
    {"Fifo", KIND_Fifo, "", false},
    {"CutShortNowhereToGo", KIND_Text, "{ \"cut\": ", true},
};

bool is_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_fifo(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs fn; a reader that waits on the FIFO at `fifo` is let go after a
// generous bound (by opening the other end), and that counts as blocked.
bool ran_without_blocking(const std::string& fifo, const std::function<void()>& fn) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> released{false};
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
    released = true;
    // Whoever still waits on the FIFO (under whatever name) gets its writer.
    for (const std::string& p : {fifo, fifo + ".broken"}) {
      const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  });
  fn();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  guard.join();
  return !released;
}

class SettingsFile : public testing::TestWithParam<std::tuple<store_t, bad_t>> {};

TEST_P(SettingsFile, AFileThatDoesNotReadIsKeptAndNeverReplaced) {
  const store_t& store = std::get<0>(GetParam());
  const bad_t& bad = std::get<1>(GetParam());
  const std::string dir = tltest::make_temp_dir(std::string("settings_") + store.name + "_" + bad.name);
  const std::string path = dir + "/" + store.file;
  switch (bad.kind) {
    case KIND_Text: tltest::write_file(path, bad.bytes); break;
    case KIND_Folder:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      tltest::write_file(path + "/mine.txt", "the user's own");
      break;
    case KIND_Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
  }
  if (bad.nowhere_to_go) {
    std::vector<std::string> taken = {path + ".broken"};
    for (int n = 1; n <= 9; ++n) taken.push_back(path + ".broken." + std::to_string(n));
    for (const std::string& t : taken) {
      ASSERT_EQ(::mkdir(t.c_str(), 0755), 0);
      tltest::write_file(t + "/inside", "x");
    }
  }

  tltest::log_capture log;
  EXPECT_TRUE(ran_without_blocking(path, [&] { store.load_and_save(path); })) << "the load waited on the FIFO";

  if (bad.nowhere_to_go) {
    // It stays where it is, untouched, and the save says why it did not write.
    EXPECT_EQ(tltest::read_file(path), bad.bytes);
    EXPECT_TRUE(log.contains("did not read and could not be moved aside")) << "no Error for the refused save";
    return;
  }
  const std::string kept = path + ".broken";
  switch (bad.kind) {
    case KIND_Text: EXPECT_EQ(tltest::read_file(kept), bad.bytes); break;
    case KIND_Folder: EXPECT_EQ(tltest::read_file(kept + "/mine.txt"), "the user's own"); break;
    case KIND_Fifo: EXPECT_TRUE(is_fifo(kept)); break;
  }
  EXPECT_TRUE(log.contains("unreadable settings file kept as: " + kept));
  // What the save wrote is a fresh file of the store's own, or nothing.
  if (store.writes_when_empty) {
    EXPECT_FALSE(is_dir(path));
    EXPECT_NE(tltest::read_file(path), "<missing>");
  } else {
    EXPECT_FALSE(exists(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFile, testing::Combine(testing::ValuesIn(k_stores), testing::ValuesIn(k_bad)),
                         [](const testing::TestParamInfo<std::tuple<store_t, bad_t>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// A settings file kept elsewhere by a link in the data folder: each store
// reads and writes the file the link names, and the link stays.
enum linkcase_t { LINK_ToAFile, LINK_ToAFileNotMadeYet, LINK_ToABrokenFile, LINK_ToAFileEmptied };

struct link_t {
  const char* name;
  linkcase_t kind;
};

void PrintTo(const link_t& l, std::ostream* os) { *os << l.name; }

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SettingsLink : public testing::TestWithParam<std::tuple<store_t, link_t>> {};

TEST_P(SettingsLink, TheLinkIsFollowedAndStays) {
  const store_t& store = std::get<0>(GetParam());
  const link_t& link = std::get<1>(GetParam());
  const std::string root = tltest::make_temp_dir(std::string("settings_link_") + store.name + "_" + link.name);
  ASSERT_EQ(::mkdir((root + "/data").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/elsewhere").c_str(), 0755), 0);
  const std::string path = root + "/data/" + store.file;
  const std::string real = root + "/elsewhere/" + store.file;
  const std::string broken = "{ \"cut\": ";
  const std::string target = std::string("../elsewhere/") + store.file;
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  switch (link.kind) {
    case LINK_ToAFile: tltest::write_file(real, store.valid); break;
    case LINK_ToAFileNotMadeYet: break;
    case LINK_ToABrokenFile: tltest::write_file(real, broken); break;
    case LINK_ToAFileEmptied:
      // A store that keeps nothing removes its file: the one the link names.
      tltest::write_file(real, "{}");
      break;
  }
  const ino_t before = inode_of(real);

  tltest::log_capture log;
  store.load_and_save(path);

  char named[4096] = {};
  ASSERT_GT(::readlink(path.c_str(), named, sizeof named - 1), 0) << "the link was replaced";
  EXPECT_EQ(std::string(named), target);
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(root + "/data")) beside.push_back(e.path().string());
  EXPECT_EQ(beside, std::vector<std::string>{path}) << "nothing of the store's lands in the data folder";
  switch (link.kind) {
    case LINK_ToAFile:
      EXPECT_NE(inode_of(real), before) << "not saved through the link";
      EXPECT_NE(tltest::read_file(real).find(store.marker), std::string::npos) << tltest::read_file(real);
      break;
    case LINK_ToAFileNotMadeYet:
      EXPECT_FALSE(log.contains(".broken"));
      EXPECT_EQ(exists(real), store.writes_when_empty);
      break;
    case LINK_ToABrokenFile:
      EXPECT_EQ(tltest::read_file(real + ".broken"), broken);
      EXPECT_TRUE(log.contains("unreadable settings file kept as: " + real + ".broken"));
      EXPECT_EQ(exists(real), store.writes_when_empty);
      break;
    case LINK_ToAFileEmptied: EXPECT_FALSE(exists(real)); break;
  }
}

// Every store with every link, but an emptied file for the stores that
// always write theirs: they never empty it.
std::vector<std::tuple<store_t, link_t>> link_cases() {
  const link_t links[] = {{"ToAFile", LINK_ToAFile},
                          {"ToAFileNotMadeYet", LINK_ToAFileNotMadeYet},
                          {"ToABrokenFile", LINK_ToABrokenFile},
                          {"ToAFileEmptied", LINK_ToAFileEmptied}};
  std::vector<std::tuple<store_t, link_t>> out;
  for (const store_t& store : k_stores)
    for (const link_t& link : links)
      if (link.kind != LINK_ToAFileEmptied || !store.writes_when_empty) out.emplace_back(store, link);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLink, testing::ValuesIn(link_cases()),
                         [](const testing::TestParamInfo<std::tuple<store_t, link_t>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// An empty store deletes its file, never a folder that stands in its place.
TEST(SettingsFileEmpty, AnEmptyStoreRemovesNoFolder) {
  for (const store_t& store : k_stores) {
    if (store.writes_when_empty) continue;
    SCOPED_TRACE(store.name);
    const std::string dir = tltest::make_temp_dir(std::string("settings_empty_") + store.name);
    const std::string path = dir + "/" + store.file;
    // Not there at load, a folder by the time of the save.
    with_file(path, [&](const tl::filename_t& f) {
      if (std::string(store.name) == "Presets") {
        tl::scoped<presets_t, presets_init, presets_term> p;
        presets_load(p, f);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        tltest::write_file(path + "/mine.txt", "the user's own");
        presets_save(p, f);
      } else {
        tl::scoped<scriptparameters_t, scriptparameters_init, scriptparameters_term> t;
        scriptparameters_load(t, f);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        tltest::write_file(path + "/mine.txt", "the user's own");
        scriptparameters_save(t, f);
      }
    });
    EXPECT_EQ(tltest::read_file(path + "/mine.txt"), "the user's own");
  }
}

// An ordinary settings file is logged whole, as a support report needs it.
TEST(SettingsFileLog, AnOrdinaryFileIsLoggedWhole) {
  std::string options = "{\n";
  for (int i = 0; i < 140; ++i) options += "  \"key" + std::to_string(i) + "\": \"a value of some length\",\n";
  options += "  \"sessionName\": \"last\"\n}\n";
  ASSERT_GT(options.size(), 5000u);
  const std::string path = tltest::make_temp_dir("settings_log_whole") + "/vistrel4_options.json";
  tltest::write_file(path, options);
  tltest::log_capture log;
  {
    tl::scoped<options_t, options_init, options_term> o;
    tl::filename_set(o->optionsFile, path.c_str());
    options_reset(o);
    options_load(o);
  }
  // The capture drops the line's last line feeds, the text's own among them.
  EXPECT_TRUE(log.contains("options loaded from: " + path + ", " + std::to_string(options.size()) + " bytes:\n" +
                           options.substr(0, options.size() - 1)));
}

// A long file is logged by its size and first lines.
TEST(SettingsFileLog, ALongFileIsLoggedAsAnExcerpt) {
  std::string layouts;
  for (int i = 0; i < 20000; ++i) layouts += std::string(i ? ",\n" : "") + "    \"ABCDE\"";
  const std::string options = "{\n  \"sessionName\": \"s\",\n  \"sceneLayouts\": [\n" + layouts + "\n  ]\n}\n";
  std::string presets = "{\n  \"camerapresets\": [\n";
  for (int i = 0; i < 5000; ++i)
    presets += std::string(i ? ",\n" : "") + "    { \"name\": \"p" + std::to_string(i) + "\", \"iso\": \"100\" }";
  presets += "\n  ]\n}\n";
  struct case_t {
    const char* name;
    const std::string* text;
    const char* line;  // the start of the log line
    std::function<void(const std::string&)> load;
  } cases[] = {
      {"options", &options, "options loaded from: ",
       [](const std::string& path) {
         tl::scoped<options_t, options_init, options_term> o;
         tl::filename_set(o->optionsFile, path.c_str());
         options_reset(o);
         options_load(o);
       }},
      {"presets", &presets, "camera presets loaded from: ",
       [](const std::string& path) {
         with_file(path, [](const tl::filename_t& f) {
           tl::scoped<presets_t, presets_init, presets_term> p;
           presets_load(p, f);
           EXPECT_EQ(presets_num(p), 5000u);
         });
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tltest::make_temp_dir(std::string("settings_log_") + c.name) + "/f.json";
    tltest::write_file(path, *c.text);
    tltest::log_capture log;
    c.load(path);
    std::string line;
    for (const std::string& l : log.lines())
      if (l.find(c.line) != std::string::npos) line = l;
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find(std::to_string(c.text->size()) + " bytes"), std::string::npos) << line.substr(0, 200);
    // The first lines, and not the rest.
    EXPECT_NE(line.find(c.text->substr(0, c.text->find('\n'))), std::string::npos);
    EXPECT_LT(line.size(), SETTINGSFILE_EXCERPT_BYTES + 512);
    EXPECT_NE(line.find("..."), std::string::npos);
  }
}

}  // namespace

// A photo folder may be another program's too (another computer, another
// user): its cleaning at start removes only the temporaries nobody holds
// (a writer holds its lock until the rename) that were left untouched for
// minutes, below it too. One held goes nowhere however old, one nobody holds
// stays while it is young; names not of the pattern stay.
TEST(SettingsFileClean, ASharedFolderLosesOnlyTemporariesNobodyHoldsLeftForMinutes) {
  namespace fs = std::filesystem;
  const std::string dir = tltest::make_temp_dir("shared_clean");
  fs::create_directories(dir + "/day 2");
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct temp_t {
    const char* what;
    const char* folder;
    bool held;
    bool old;
    bool removed;
    std::string path;
    int fd;
  };
  std::vector<temp_t> temps = {{"held, old", "", true, true, false, "", -1},
                               {"held, young", "", true, false, false, "", -1},
                               {"nobody's, young", "", false, false, false, "", -1},
                               {"nobody's, old", "", false, true, true, "", -1},
                               {"nobody's, old, below", "/day 2", false, true, true, "", -1},
                               {"held, old, below", "/day 2", true, true, false, "", -1}};
  for (temp_t& t : temps) {
    tl::string_scope path;
    t.fd = tl::filesys_create_temp(tl::string_make((dir + t.folder).c_str()), 0644, path);
    ASSERT_GE(t.fd, 0) << t.what;
    t.path = tl::string_cstr(path);
    ASSERT_EQ(::write(t.fd, "part", 4), 4);
    if (t.held) {
      ASSERT_EQ(::flock(t.fd, LOCK_EX | LOCK_NB), 0);
    } else {
      ::close(t.fd);
      t.fd = -1;
    }
    if (t.old) fs::last_write_time(t.path, long_ago);
  }
  tltest::write_file(dir + "/.tl-notours", "the user's");
  fs::last_write_time(dir + "/.tl-notours", long_ago);
  tl::dirname_scope folder;
  tl::dirname_set(folder, dir.c_str());
  photofolder_remove_abandoned_temps(folder);
  for (const temp_t& t : temps) EXPECT_EQ(fs::exists(t.path), !t.removed) << t.what;
  EXPECT_TRUE(fs::exists(dir + "/.tl-notours"));
  for (const temp_t& t : temps)
    if (t.fd >= 0) ::close(t.fd);
}
