// The application logic: validation and migration in-process; start-up, the
// tick and shutdown by running the program in command-line mode as a child
// with its own HOME and XDG folders (the context exists once per process),
// or, where the test must move the clock, the logic itself in a fresh child
// of this test program.
//
// [SECTION] Filename validation
// [SECTION] Migration
// [SECTION] The program in command-line mode
// [SECTION] Simulated cameras
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "appcontext.h"
#include "appinfo.h"
#include "logic.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/path.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridselection.h"
#include "tltest.h"

extern char** environ;

namespace {

// ---- [SECTION] Filename validation --------------------------------------------------------------

struct validation_case_t {
  const char* name;
  bool enabled;
  const char* expression;
  const char* photo;
  bool active;
  bool passes;
};

void PrintTo(const validation_case_t& c, std::ostream* os) { *os << c.name; }

class LogicValidation : public testing::TestWithParam<validation_case_t> {};

TEST_P(LogicValidation, MatchesTheWholeName) {
  const validation_case_t& c = GetParam();
  logic_t logic;
  logic_init(logic);
  logic_compile_validation(logic, c.enabled, tl::string_make(c.expression));
  EXPECT_EQ(logic.validation_active, c.active);
  EXPECT_EQ(logic_validate_name(logic, tl::string_make(c.photo)), c.passes);
  logic_term(logic);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogicValidation,
    testing::Values(validation_case_t{"Match", true, "IMG_[0-9]+\\.JPG", "IMG_0001.JPG", true, true},
                    validation_case_t{"TrailingPart", true, "IMG_[0-9]+\\.JPG", "IMG_0001.JPG.tmp", true, false},
                    validation_case_t{"LeadingPart", true, "IMG_[0-9]+\\.JPG", "xIMG_0001.JPG", true, false},
                    validation_case_t{"CaseSensitive", true, "IMG_[0-9]+\\.JPG", "img_0001.jpg", true, false},
                    validation_case_t{"Alternation", true, "(IMG|DSC)_[0-9]{4}\\.(JPG|CR3)", "DSC_0042.CR3", true,
                                      true},
                    validation_case_t{"AlternationWhole", true, "IMG|DSC", "IMGDSC", true, false},
                    validation_case_t{"DoesNotCompile", true, "IMG_(", "anything", false, true},
                    validation_case_t{"RefusedForCost", true, "(.*){1,200}x", "anything", false, true},
                    validation_case_t{"Disabled", false, "IMG_[0-9]+\\.JPG", "anything", false, true},
                    validation_case_t{"EmptyExpression", true, "", "anything", false, true}),
    [](const testing::TestParamInfo<validation_case_t>& info) { return std::string(info.param.name); });

// ---- [SECTION] Migration ------------------------------------------------------------------------

struct migration_case_t {
  const char* name;
  bool old_presets;
  bool old_db;
  bool new_presets;  // already there: kept as it is
  bool new_db;
  bool result;
  const char* presets_after;  // "<missing>" when none
  const char* db_after;
};

void PrintTo(const migration_case_t& c, std::ostream* os) { *os << c.name; }

class LogicMigration : public testing::TestWithParam<migration_case_t> {};

TEST_P(LogicMigration, CopiesOnlyWhatIsMissing) {
  const migration_case_t& c = GetParam();
  const std::string root = tltest::make_temp_dir(std::string("migrate_") + c.name);
  const std::string old_dir = root + "/Vistrel 3";
  const std::string new_dir = root + "/Vistrel 4";
  std::filesystem::create_directories(old_dir);
  std::filesystem::create_directories(new_dir);
  if (c.old_presets) tltest::write_file(old_dir + "/vistrel3_presets.json", "old presets");
  if (c.old_db) tltest::write_file(old_dir + "/vistrel3_db.json", "old db");
  if (c.new_presets) tltest::write_file(new_dir + "/vistrel4_presets.json", "new presets");
  if (c.new_db) tltest::write_file(new_dir + "/vistrel4_db.json", "new db");

  tl::dirname_scope dir;
  tl::dirname_set(dir, old_dir.c_str());
  tl::filename_scope presets, db;
  tl::filename_setf(presets, "%s/vistrel4_presets.json", new_dir.c_str());
  tl::filename_setf(db, "%s/vistrel4_db.json", new_dir.c_str());
  EXPECT_EQ(logic_migrate_files(dir, "vistrel3", presets, db), c.result);
  EXPECT_EQ(tltest::read_file(new_dir + "/vistrel4_presets.json"), c.presets_after);
  EXPECT_EQ(tltest::read_file(new_dir + "/vistrel4_db.json"), c.db_after);
  // The options and script-parameters files are never migrated.
  EXPECT_FALSE(std::filesystem::exists(new_dir + "/vistrel4_options.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogicMigration,
    testing::Values(migration_case_t{"Both", true, true, false, false, true, "old presets", "old db"},
                    migration_case_t{"PresetsOnly", true, false, false, false, false, "old presets", "<missing>"},
                    migration_case_t{"DatabaseOnly", false, true, false, false, true, "<missing>", "old db"},
                    migration_case_t{"NewFilesKept", true, true, true, true, false, "new presets", "new db"},
                    migration_case_t{"NewDatabaseKept", true, true, false, true, false, "old presets", "new db"},
                    migration_case_t{"NothingOld", false, false, false, false, false, "<missing>", "<missing>"}),
    [](const testing::TestParamInfo<migration_case_t>& info) { return std::string(info.param.name); });

// ---- [SECTION] The program in command-line mode -------------------------------------------------

// Trace of module App on: every tick's flags become a line.
const char k_trace_options[] = R"({"logLevels": {"Trace": {"App": true}}})";

class LogicProcess : public testing::Test {
 protected:
  std::string root;
  std::string data_dir;  // the program's data folder
  std::string out_path;
  pid_t pid = -1;

  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    root = tltest::make_temp_dir(name);
    data_dir = root + "/share/Vistrel 4";
    std::filesystem::create_directories(data_dir);
    out_path = root + "/out.txt";
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void write_options(const std::string& json) { tltest::write_file(data_dir + "/vistrel4_options.json", json); }

  // Starts the program with the arguments; `env` adds NAME=value entries.
  // block_signals: SIGINT and SIGTERM blocked across exec, as some parents do.
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             bool block_signals = false) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_", 0) == 0 || s.rfind("VISTREL4_", 0) == 0) continue;
      // No display: a desktop mode here must not open a window.
      if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 || s.rfind("QT_QPA_PLATFORM=", 0) == 0)
        continue;
      envs.push_back(s);
    }
    envs.push_back("HOME=" + root);
    envs.push_back("XDG_DATA_HOME=" + root + "/share");
    envs.push_back("XDG_CONFIG_HOME=" + root + "/config");
    envs.push_back("XDG_CACHE_HOME=" + root + "/cache");
    for (const std::string& e : env) envs.push_back(e);
    std::vector<std::string> argv_s = {TL_VISTREL4_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
      if (block_signals) {
        // Pending from the start: it arrives when the program unblocks it.
        raise(SIGINT);
      } else {
        sigprocmask(SIG_SETMASK, &old, nullptr);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  std::string output() const { return tltest::read_file(out_path); }

  std::vector<std::string> lines_with(const std::string& text) const {
    std::vector<std::string> found;
    const std::string all = output();
    size_t begin = 0;
    while (begin < all.size()) {
      size_t end = all.find('\n', begin);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(begin, end - begin);
      if (line.find(text) != std::string::npos) found.push_back(line);
      begin = end + 1;
    }
    return found;
  }

  bool wait_lines(const std::string& text, size_t count) {
    return tltest::eventually([&] { return lines_with(text).size() >= count; });
  }

  // Exit code, or -1 when it did not exit normally within the bound.
  int wait_exit() {
    int status = 0;
    bool done = tltest::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!done) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int interrupt_and_wait(int signal = SIGINT) {
    kill(pid, signal);
    return wait_exit();
  }
};

TEST_F(LogicProcess, FirstTickStartsTheCameraThreadAndSignalEndsWithSavedOptions) {
  write_options(k_trace_options);
  start({"--cli"}, {"VISTREL4_SIMULATED_CAMERAS=0"});
  ASSERT_TRUE(wait_lines("tick: ", 2)) << output();
  const std::vector<std::string> ticks = lines_with("tick: ");
  // The first tick's commit raises the options version: the second tick sees it.
  EXPECT_NE(ticks[0].find("tick: FirstUpdate OptionsChanged"), std::string::npos) << ticks[0];
  EXPECT_NE(ticks[1].find("OptionsChanged"), std::string::npos) << ticks[1];
  EXPECT_EQ(ticks[1].find("FirstUpdate"), std::string::npos) << ticks[1];
  EXPECT_EQ(lines_with("starting camera thread").size(), 1u) << output();

  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  const std::vector<std::string> after = lines_with("tick: ");
  ASSERT_FALSE(after.empty());
  const std::string& last = after.back();
  EXPECT_EQ(last.substr(last.size() - std::strlen("tick: ExitRequested")), "tick: ExitRequested") << last;
  EXPECT_EQ(lines_with("exit due to signal interrupt").size(), 1u);
  EXPECT_EQ(lines_with("options saved to: ").size(), 1u) << output();
  // The log levels read at start are written back.
  EXPECT_NE(tltest::read_file(data_dir + "/vistrel4_options.json").find("\"photoPath\""), std::string::npos);
}

TEST_F(LogicProcess, SigtermEndsLikeSigint) {
  start({"--cli"}, {"VISTREL4_SIMULATED_CAMERAS=0"});
  ASSERT_TRUE(wait_lines("starting camera thread", 1)) << output();
  EXPECT_EQ(interrupt_and_wait(SIGTERM), 0) << output();
  EXPECT_EQ(lines_with("options saved to: ").size(), 1u) << output();
}

TEST_F(LogicProcess, SignalBeforeTheFirstTickRunsNoScript) {
  write_options(k_trace_options);
  const std::string script = root + "/script.py";
  tltest::write_file(script, "print('never')\n");
  start({"--cli", "-r", script}, {"VISTREL4_SIMULATED_CAMERAS=0"}, true);
  EXPECT_EQ(wait_exit(), 0) << output();
  EXPECT_EQ(lines_with("exit due to signal interrupt").size(), 1u) << output();
  EXPECT_TRUE(lines_with("FirstUpdate").empty()) << output();
  EXPECT_TRUE(lines_with("running script from command line").empty()) << output();
  EXPECT_TRUE(lines_with("starting camera thread").empty()) << output();
}

TEST_F(LogicProcess, ScriptIsHandedOverOnceOnTheFirstTick) {
  const std::string script = root + "/script.py";
  tltest::write_file(script, "print('hello')\n");
  write_options(k_trace_options);
  start({"--cli", "-r", script}, {"VISTREL4_SIMULATED_CAMERAS=0"});
  ASSERT_TRUE(wait_lines("tick: ", 2)) << output();
  EXPECT_EQ(lines_with("running script from command line: " + script).size(), 1u) << output();
  // The camera thread was started by that same first tick, before the hand-over.
  const std::string all = output();
  EXPECT_LT(all.find("starting camera thread"), all.find("running script from command line"));
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
}

TEST_F(LogicProcess, GridFlagWritesEnableNetworkAndKeepsTheNumbering) {
  write_options(R"({"enableNetwork": false, "sequenceNum": 42, "batchNum": 7})");
  start({"--cli", "-g"}, {"VISTREL4_SIMULATED_CAMERAS=0"});
  ASSERT_TRUE(wait_lines("starting camera thread", 1)) << output();
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  EXPECT_EQ(lines_with("enabling option: GRID networking").size(), 1u);
  EXPECT_NE(tltest::read_file(data_dir + "/vistrel4_options.json").find("\"enableNetwork\": true"), std::string::npos)
      << tltest::read_file(data_dir + "/vistrel4_options.json");
  // The ticks compare the grid's numbers with the options': the user's stay.
  const std::string saved = tltest::read_file(data_dir + "/vistrel4_options.json");
  EXPECT_NE(saved.find("\"sequenceNum\": 42"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"batchNum\": 7"), std::string::npos) << saved;
}

TEST_F(LogicProcess, AutofillWithoutClipboardIsSkippedOnce) {
  write_options(R"({"autofillSessionName": true, "autofillUniqueTag": true, "logLevels": {"Trace": {"App": true}}})");
  start({"--cli"}, {"VISTREL4_SIMULATED_CAMERAS=0"});
  ASSERT_TRUE(wait_lines("tick: ", 2)) << output();
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  EXPECT_EQ(lines_with("clipboard autofill skipped").size(), 1u) << output();
}

TEST_F(LogicProcess, DesktopModeWithoutADisplayNamesTheCommandLineAndExits1) {
  start({});
  EXPECT_EQ(wait_exit(), 1) << output();
  EXPECT_EQ(lines_with("run with --cli for the command-line mode").size(), 1u) << output();
  // The shutdown still saves the settings.
  EXPECT_EQ(lines_with("options saved to: ").size(), 1u) << output();
}

TEST_F(LogicProcess, SelfCheckPrintsFiveResultsInOrderAndPasses) {
  start({"-t"});
  EXPECT_EQ(wait_exit(), 0) << output();
  const char* const names[] = {"SceneSurfaceRect", "SceneComputeImageGeometry", "SceneClampLoupeScale",
                               "SceneProjectLoupeUVRect", "SceneComputeLoupeUVRect"};
  const std::string all = output();
  size_t at = 0;
  for (const char* name : names) {
    const size_t found = all.find(std::string("passed: ") + name + "\n", at);
    ASSERT_NE(found, std::string::npos) << name << "\n" << all;
    at = found;
  }
  EXPECT_EQ(all.find("ERROR: "), std::string::npos) << all;
  EXPECT_EQ(lines_with("options saved to: ").size(), 1u) << all;
}

// ---- [SECTION] Simulated cameras ----------------------------------------------------------------

struct simulated_case_t {
  const char* name;
  const char* env;  // null: not set
  int cameras;
};

void PrintTo(const simulated_case_t& c, std::ostream* os) { *os << c.name; }

class LogicSimulated : public LogicProcess, public testing::WithParamInterface<simulated_case_t> {};

TEST_P(LogicSimulated, CountFromTheEnvironmentOrThree) {
  const simulated_case_t& c = GetParam();
  std::vector<std::string> env;
  if (c.env) env.push_back(std::string("VISTREL4_SIMULATED_CAMERAS=") + c.env);
  start({"--cli"}, env);
  ASSERT_TRUE(wait_lines("starting camera thread", 1)) << output();
  if (!c.env && !lines_with("simulated cameras: off").empty()) {
    EXPECT_EQ(interrupt_and_wait(), 0);
    GTEST_SKIP() << "a USB camera is attached to this computer";
  }
  if (c.cameras > 0) {
    ASSERT_TRUE(wait_lines("transport opened: test", size_t(c.cameras))) << output();
    EXPECT_EQ(lines_with("simulated cameras: " + std::to_string(c.cameras) + ",").size(), 1u) << output();
    // AutoConnect connects every one, and the host counts them.
    const std::string counted = "cameras: " + std::to_string(c.cameras) + " connected, ";
    EXPECT_TRUE(wait_lines(counted, 1)) << output();
  } else {
    EXPECT_EQ(lines_with("simulated cameras: off").size(), 1u) << output();
  }
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  EXPECT_EQ(lines_with("transport opened: test").size(), size_t(c.cameras)) << output();
  // The camera database written at exit holds every camera that was seen.
  EXPECT_EQ(lines_with("camera database saved to: ").size(), 1u) << output();
  const std::string db = tltest::read_file(data_dir + "/vistrel4_db.json");
  size_t entries = 0;
  for (size_t at = db.find("\"serial_number\""); at != std::string::npos; at = db.find("\"serial_number\"", at + 1))
    entries += 1;
  EXPECT_EQ(entries, size_t(c.cameras)) << db;
}

INSTANTIATE_TEST_SUITE_P(Table, LogicSimulated,
                         testing::Values(simulated_case_t{"Default", nullptr, 3}, simulated_case_t{"Off", "0", 0},
                                         simulated_case_t{"Two", "2", 2}),
                         [](const testing::TestParamInfo<simulated_case_t>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// ---- Runs that end abruptly ---------------------------------------------------------------------

namespace {

// A script that shoots every camera again and again, printing each shot
// that fired them all; with a sample folder it first makes the simulated
// cameras deliver its (slow) file.
std::string shooting_script(const std::string& samples) {
  std::string s = "import json\nimport apphooks\n\n";
  s += "def ask(r):\n    apphooks.send_request(json.dumps(r))\n    return apphooks.recv_reply()\n\n";
  if (!samples.empty())
    s += "ask({'msg_type': 'Request', 'msg_id': 'SetConfig', 'ConfigKey': 'tlcamera.test_photo_path', "
         "'ConfigValue': '" +
         samples + "'})\n";
  s += "n = 0\nwhile True:\n"
       "    r = ask({'msg_type': 'Request', 'msg_id': 'Shoot', 'msg_seq_num': n + 1, 'CameraSelection': 'All'})\n"
       "    if r is None:\n        break\n"
       "    if json.loads(r).get('msg_result'):\n        n += 1\n        print('shot %d' % n, flush=True)\n";
  return s;
}

std::vector<std::string> photo_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().extension() == ".jpg") names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

// Killed while it shoots, three times over: no photo number is handed out
// twice (a name taken again would get a _1 suffix), and each run goes on
// above the numbers of the last.
TEST_F(LogicProcess, KilledRunsNeverGiveANumberTwice) {
  const std::string photos = root + "/photos";
  write_options(R"({"photoPath": ")" + photos + R"(", "autoConnect": true})");
  const std::string script = root + "/shoot.py";
  tltest::write_file(script, shooting_script(""));
  size_t before = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    start({"--cli", "-r", script}, {"VISTREL4_SIMULATED_CAMERAS=2"});
    ASSERT_TRUE(wait_lines("shot 2", 1)) << output();
    // A reply comes when the cameras fired; their files land a little later.
    EXPECT_TRUE(tltest::eventually([&] { return photo_names(photos).size() >= before + 4; })) << output();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    const std::vector<std::string> names = photo_names(photos);
    before = names.size();
    for (const std::string& name : names)
      EXPECT_EQ(name.find('_', 4), std::string::npos) << name << " repeats a number";
  }
}

// Ended by a signal while photos are downloaded: each one saved reaches
// the session before the end (its record says it is on disk), and the
// number saved is above all of them.
TEST_F(LogicProcess, PhotosOfAShutdownReachTheSessionBeforeTheCounterIsSaved) {
  const std::string photos = root + "/photos";
  const std::string samples = data_dir + "/samples";
  std::filesystem::create_directories(samples);
  // About 800 ms each over the simulated link: still downloading at the signal.
  tltest::write_file(samples + "/large.jpg", "\xff\xd8" + std::string(24u << 20, 'x'));
  write_options(R"({"photoPath": ")" + photos + R"(", "persistPhotos": true, "autoConnect": true})");
  const std::string script = root + "/shoot.py";
  tltest::write_file(script, shooting_script(samples));
  start({"--cli", "-r", script}, {"VISTREL4_SIMULATED_CAMERAS=3"});
  ASSERT_TRUE(wait_lines("shot 1", 1)) << output();
  EXPECT_EQ(interrupt_and_wait(SIGTERM), 0) << output();
  const std::vector<std::string> names = photo_names(photos);
  ASSERT_GE(names.size(), 3u) << output();
  std::string records;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data_dir + "/photos", ec))
    records += tltest::read_file(e.path().string());
  int highest = 0;
  for (const std::string& name : names) {
    EXPECT_NE(records.find("\"PhotoName\": \"" + name + "\""), std::string::npos) << name << " has no record";
    highest = std::max(highest, std::atoi(name.c_str() + 4));
  }
  size_t on_disk = 0;
  for (size_t at = 0; (at = records.find("\"PhotoLocation\": \"Local Disk\"", at)) != std::string::npos; ++at)
    ++on_disk;
  EXPECT_EQ(on_disk, names.size()) << "every record knows its photo is saved";
  const std::string options = tltest::read_file(data_dir + "/vistrel4_options.json");
  EXPECT_NE(options.find("\"sequenceNum\": " + std::to_string(highest + 1)), std::string::npos) << options;
}

// What saves cut short by an earlier kill left (the safe save's temporary
// names, however young) goes at start from the program's own folders (the
// data folder and the records' folder). The photo folders (their
// sub-folders too, where a photo's temporary lies beside its name) may be
// another program's as well: there only a temporary nobody holds and left
// for minutes goes; one another program holds open and locked while this
// one starts stays however old, as does a young one. Other files stay.
TEST_F(LogicProcess, TemporariesOfCutShortSavesGoAtStart) {
  namespace fs = std::filesystem;
  const std::string photos = root + "/photos";
  const std::string records = data_dir + "/photos";
  const std::string elsewhere = root + "/elsewhere";
  for (const std::string& d : {photos + "/Holiday/day 2", records, elsewhere}) fs::create_directories(d);
  write_options(R"({"photoPath": ")" + photos + R"("})");
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::string> temps = {data_dir + "/.tl-0a1b-2c3d-4e5f-6789", records + "/.tl-0000-1111-2222-3333"};
  const std::vector<std::string> abandoned = {photos + "/.tl-abcd-ef01-2345-6789",
                                              photos + "/Holiday/day 2/.tl-1234-5678-9abc-def0"};
  const std::vector<std::string> kept = {photos + "/.tl-notours", photos + "/VLP_1.jpg",
                                         photos + "/Holiday/.tl-notours", photos + "/Holiday/day 2/VLP_2.jpg",
                                         elsewhere + "/.tl-abcd-ef01-2345-6789"};
  // Another program's, being written while this one starts.
  const std::vector<std::string> held = {photos + "/.tl-1111-2222-3333-4444",
                                         photos + "/Holiday/day 2/.tl-5555-6666-7777-8888"};
  const std::vector<std::string> young = {photos + "/.tl-9999-aaaa-bbbb-cccc"};
  for (const std::string& f : temps) tltest::write_file(f, "cut short");
  for (const std::string& f : kept) tltest::write_file(f, "the user's");
  for (const std::string& f : young) tltest::write_file(f, "another's");
  std::vector<int> locks;
  for (const std::string& f : held) {
    tltest::write_file(f, "another's");
    const int fd = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << f;
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << f;
    locks.push_back(fd);
  }
  for (const std::string& f : abandoned) tltest::write_file(f, "cut short");
  for (const std::vector<std::string>* list : {&abandoned, &held}) {
    for (const std::string& f : *list) fs::last_write_time(f, long_ago);
  }
  start({"--cli"}, {"VISTREL4_SIMULATED_CAMERAS=0"});
  ASSERT_TRUE(wait_lines("starting camera thread", 1)) << output();
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  for (int fd : locks) ::close(fd);
  for (const std::vector<std::string>* list : {&temps, &abandoned}) {
    for (const std::string& f : *list) EXPECT_FALSE(fs::exists(f)) << f;
  }
  for (const std::vector<std::string>* list : {&kept, &held, &young}) {
    for (const std::string& f : *list) EXPECT_TRUE(fs::exists(f)) << f;
  }
}

// A ceiling that cannot be stored (the sequence file a folder with every
// name to keep it under taken) is an Error line that says the numbers may
// repeat after a restart, and why.
TEST_F(LogicProcess, ACeilingThatCannotBeStoredIsAnError) {
  const std::string photos = root + "/photos";
  write_options(R"({"photoPath": ")" + photos + R"(", "autoConnect": true})");
  const std::string sequence = data_dir + "/vistrel4_sequence.json";
  std::filesystem::create_directories(sequence + "/mine");
  for (int n = 0; n <= tl::KEEP_BROKEN_NAMES; ++n)
    std::filesystem::create_directories(sequence + ".broken" + (n ? "." + std::to_string(n) : ""));
  const std::string script = root + "/shoot.py";
  tltest::write_file(script, shooting_script(""));
  start({"--cli", "-r", script}, {"VISTREL4_SIMULATED_CAMERAS=1"});
  ASSERT_TRUE(wait_lines("photo numbers may repeat after a restart", 1)) << output();
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  const std::vector<std::string> told = lines_with("photo numbers may repeat after a restart");
  ASSERT_EQ(told.size(), 1u) << output();
  EXPECT_NE(told[0].find("   Error:"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find(sequence + " (the file there did not read and could not be moved aside)"), std::string::npos)
      << told[0];
  EXPECT_TRUE(std::filesystem::is_directory(sequence + "/mine")) << "the user's folder stays";
}

// Started just below the top, the numbers stop there and say so; neither
// file ever holds a number past it.
TEST_F(LogicProcess, NumbersStopAtTheTop) {
  const std::string photos = root + "/photos";
  write_options(R"({"photoPath": ")" + photos + R"(", "autoConnect": true, "sequenceNum": 2147483646})");
  const std::string script = root + "/shoot.py";
  tltest::write_file(script, shooting_script(""));
  start({"--cli", "-r", script}, {"VISTREL4_SIMULATED_CAMERAS=2"});
  ASSERT_TRUE(wait_lines("shot 2", 1)) << output();
  EXPECT_TRUE(tltest::eventually([&] { return photo_names(photos).size() >= 4; })) << output();
  EXPECT_EQ(interrupt_and_wait(), 0) << output();
  const std::vector<std::string> told = lines_with("photo sequence number is at its highest, 2147483647");
  ASSERT_FALSE(told.empty()) << output();
  EXPECT_NE(told[0].find("   Error:"), std::string::npos) << told[0];
  for (const std::string& name : photo_names(photos)) {
    const unsigned long long number = std::strtoull(name.c_str() + 4, nullptr, 10);
    EXPECT_TRUE(number == 2147483646ull || number == 2147483647ull) << name;
  }
  const std::string options = tltest::read_file(data_dir + "/vistrel4_options.json");
  EXPECT_NE(options.find("\"sequenceNum\": 2147483647"), std::string::npos) << options;
  EXPECT_EQ(tltest::read_file(data_dir + "/vistrel4_sequence.json"),
            "\xEF\xBB\xBF{\n  \"sequenceNum\": 2147483647\n}\n");
}

// ---- A shutdown that outlasts the settings' save ------------------------------------------------

namespace {

using tltest::set_setting;

size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
  return size_t(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The logic in this process, as the program runs it: two simulated cameras
// that deliver a large file are shot once, and the run ends while they
// download. The clock jumps past the settings' save mark as soon as the
// camera thread waits for those downloads. Prints what went wrong, or
// "every photo recorded on disk"; the exit code says which.
[[noreturn]] void shutdown_past_the_save_mark() {
  // The log's standard output goes where the death test reads.
  dup2(2, 1);
  const std::string data_dir = tltest::str(tl::dirname_str(tl::get_datadir()));
  const std::string photos = tltest::temp_home() + "/photos";
  const std::string samples = tltest::temp_home() + "/samples";
  std::filesystem::create_directories(data_dir);
  std::filesystem::create_directories(samples);
  // About 1 s each over the simulated link.
  tltest::write_file(samples + "/large.jpg", "\xff\xd8" + std::string(32u << 20, 'x'));
  tltest::write_file(data_dir + "/vistrel4_options.json",
                     R"({"photoPath": ")" + photos + R"(", "persistPhotos": true, "autoConnect": true})");
  set_setting("tlcamera.num_test_devices", "2");
  set_setting("tlcamera.test_photo_path", samples);
  tltest::log_capture log;
  std::vector<std::string> faults;
  std::string options_at_mark, ceiling_at_mark;
  {
    appinfo_set(vistrel4_appinfo);
    appcontext_scope ctx;
    logic_t& logic = *appcontext_logic(ctx);
    logic_start(logic);
    tl::grid_t& grid = *appcontext_grid(ctx);
    auto tick_until = [&](auto condition) {
      return tltest::eventually([&] {
        logic_update(logic, 10, tl::TIMEUNIT_Milliseconds);
        return condition();
      });
    };
    if (!tick_until([&] { return tl::grid_get_status(grid).cameras_connected == 2; })) faults.push_back("no cameras");
    tl::gridcameraselection_t all;
    tl::gridcameraselection_init(all);
    all.mode = tl::CAMERASELECTION_All;
    tl::grid_shoot(grid, all);
    tl::gridcameraselection_term(all);
    // Both are in the middle of their download.
    if (!tick_until([&] { return count_of(log.lines(), "ms download") == 2; })) faults.push_back("no downloads");
    std::atomic<bool> stopped{false};
    std::thread clock([&] {
      tltest::eventually([&] { return stopped || log.contains("waiting for pending downloads to complete"); });
      if (stopped) return;
      tl::time_set_test_offset(tl::time_compute_ticks(31, tl::TIMEUNIT_Seconds), 0);
      // The options as the save at the mark left them.
      if (tltest::eventually([&] { return log.contains("options saved to: "); }))
        options_at_mark = tltest::read_file(data_dir + "/vistrel4_options.json");
      // The ceiling is stored before the camera database.
      if (tltest::eventually([&] { return log.contains("camera database saved to: "); }))
        ceiling_at_mark = tltest::read_file(data_dir + "/vistrel4_sequence.json");
    });
    logic_stop(logic);
    stopped = true;
    clock.join();
    tl::time_set_test_offset(0, 0);
  }
  // What the end of the run wrote, from the camera thread's wait on.
  std::vector<std::string> lines = log.lines();
  lines.erase(lines.begin(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("waiting for pending downloads to complete") != std::string::npos;
              }));
  if (count_of(lines, "camera thread still saving photos after 30 s") != 1) faults.push_back("no line at the mark");
  // Once at the mark, once at the end.
  for (const char* saved : {"options saved to: ", "camera database saved to: "})
    if (count_of(lines, saved) != 2) faults.push_back(std::string("not saved twice: ") + saved);
  std::string records;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data_dir + "/photos", ec))
    records += tltest::read_file(e.path().string());
  const std::vector<std::string> names = photo_names(photos);
  if (names.size() != 2) faults.push_back("photos on disk: " + std::to_string(names.size()));
  int highest = 0;
  for (const std::string& name : names) {
    if (records.find("\"PhotoName\": \"" + name + "\"") == std::string::npos) faults.push_back(name + ": no record");
    highest = std::max(highest, std::atoi(name.c_str() + 4));
  }
  size_t on_disk = 0;
  for (size_t at = 0; (at = records.find("\"PhotoLocation\": \"Local Disk\"", at)) != std::string::npos; ++at)
    ++on_disk;
  if (on_disk != names.size()) faults.push_back("records Local Disk: " + std::to_string(on_disk));
  // The numbers the cameras had been given are in the options saved at the mark.
  if (options_at_mark.find("\"sequenceNum\": " + std::to_string(highest + 1)) == std::string::npos)
    faults.push_back("options at the mark: " + options_at_mark);
  // And the ceiling there is that next number, not a block ahead.
  if (ceiling_at_mark.find("\"sequenceNum\": " + std::to_string(highest + 1)) == std::string::npos)
    faults.push_back("ceiling at the mark: " + ceiling_at_mark);
  for (const std::string& f : faults) std::fprintf(stderr, "FAULT: %s\n", f.c_str());
  if (faults.empty()) std::fprintf(stderr, "every photo recorded on disk\n");
  std::fflush(stderr);
  // The child's home, with its large photos, goes with it.
  std::filesystem::remove_all(tltest::temp_home(), ec);
  std::_Exit(faults.empty() ? 0 : 1);
}

}  // namespace

// A camera thread still saving photos when the settings' save mark passes
// (a slow computer, many cameras, large photos): the settings are saved
// there, the grid goes on recording every photo until the thread has ended,
// and the end saves again. In a fresh child: the context is once per process.
TEST(LogicShutdownDeathTest, PhotosSavedPastTheSaveMarkAreRecordedAndTheSettingsSavedThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shutdown_past_the_save_mark(), testing::ExitedWithCode(0), "every photo recorded on disk");
}
