// The command line: a table of argument vectors in-process, and the program
// itself in a child process for the options that end it before the runtime.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "appinfo.h"
#include "arguments.h"
#include "tltest.h"

namespace {

// Checks the command line at two levels. A table of vectors goes through arguments_parse
// in-process, comparing its result, its printed text and the state left in the getters; then the
// built program runs in a child process, where exit code, output and files on disk are compared.
// The parsed state outlives a call, so each table case closes by parsing an empty vector. The help
// and version texts serve both levels.
const char k_help[] =
    "Usage: Vistrel4 [options]\nOptions:\n  -c, --cli        Run in CLI mode\n  -g, --grid       Enable GRID "
    "networking\n"
    "  -a, --api        Enable External API\n  -l, --lightroom  Enable Lightroom plugin support\n"
    "  -m, --minimised  Start minimised to System Tray\n  -r, --run        Specifies a script file to run immediately\n"
    "  -v, --version    Print version number and exit\n  -h, --help       Show this help message and exit\n";
// Compared whole, newline included. The start-up text looked for in RunMakesTheDataFolderAndLog
// lacks the part in brackets, so it is written out separately there.
const char k_version[] = "Vistrel 4 (example.tarvello.vistrel4) linux-x64 v4.26\n";

// Bits of this test alone, one for each getter, so that a case can state its flags as one number:
// "-g -a" gives 2 | 4 = 6.
enum flag_t { CLI = 1, GRID = 2, API = 4, LIGHTROOM = 8, MINIMISED = 16, TEST = 32 };

struct case_t {
  const char* name;
  std::vector<const char*> args;  // after the program path
  // False for help, version and a missing script value alike; the child-process test shows that
  // the program then exits with code 0.
  bool result;
  // Also compared when the result is false: "-g -r" fails on the missing value, yet the GRID flag
  // set before it remains.
  unsigned flags;
  const char* script;  // null: none
  std::string output;
};

// Reads all six getters, so a flag set by mistake fails a case just as a missing one does.
unsigned flags_now() {
  return (arguments_cli() ? CLI : 0) | (arguments_grid() ? GRID : 0) | (arguments_api() ? API : 0) |
         (arguments_lightroom() ? LIGHTROOM : 0) | (arguments_minimised() ? MINIMISED : 0) |
         (arguments_test() ? TEST : 0);
}

void PrintTo(const case_t& c, std::ostream* os) { *os << c.name; }

class Arguments : public testing::TestWithParam<case_t> {
 protected:
  void SetUp() override { appinfo_set(vistrel4_appinfo); }
};

TEST_P(Arguments, Parse) {
  const case_t& c = GetParam();
  std::vector<std::string> storage = {"/opt/vistrel4"};
  for (const char* a : c.args) storage.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken only once storage is complete. A push_back that reallocates would move the
  // strings, and the characters of short ones live inside the string object, leaving earlier
  // pointers dangling.
  for (std::string& s : storage) argv.push_back(s.data());
  // Mirrors main, where argv[argc] is null; argc does not count this entry.
  argv.push_back(nullptr);
  const int argc = int(storage.size());

  testing::internal::CaptureStdout();
  const bool result = arguments_parse(argc, argv.data());
  // Pushes out text still held in the C stream's buffer before the capture is read.
  std::fflush(stdout);
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(flags_now(), c.flags);
  if (c.script) {
    ASSERT_NE(arguments_auto_script(), nullptr);
    EXPECT_STREQ(arguments_auto_script(), c.script);
    // It points into the vector, it is not a copy.
    bool inside = false;
    for (char* a : argv) inside = inside || a == arguments_auto_script();
    EXPECT_TRUE(inside);
  } else {
    EXPECT_EQ(arguments_auto_script(), nullptr);
  }
  // Holds for the cases that return false too: the vector is recorded even when parsing stops
  // early.
  EXPECT_EQ(arguments_argc(), argc);
  EXPECT_EQ(arguments_argv(), argv.data());
  EXPECT_STREQ(arguments_program(), "/opt/vistrel4");
  // Nothing may keep pointers into this test's vector.
  arguments_parse(0, nullptr);
}

// Parsing goes left to right and stops at the first option that ends it: in "-r x.py -v -c -q" the
// script is kept, -c is not set and -q is not reported. The word after --run is taken as its value
// whatever it looks like, so "--run -g" leaves GRID off.
const case_t k_cases[] = {
    {"NoArguments", {}, true, 0, nullptr, ""},
    {"EveryFlagShort",
     {"-c", "-g", "-a", "-l", "-m", "-t"},
     true,
     CLI | GRID | API | LIGHTROOM | MINIMISED | TEST,
     nullptr,
     ""},
    {"EveryFlagLong",
     {"--cli", "--grid", "--api", "--lightroom", "--minimised", "--test"},
     true,
     CLI | GRID | API | LIGHTROOM | MINIMISED | TEST,
     nullptr,
     ""},
    {"UnknownBetweenFlags", {"-g", "-x", "-a"}, true, GRID | API, nullptr, "Ignoring unknown parameter: -x\n"},
    {"OtherCaseIsUnknown",
     {"--CLI", "-C"},
     true,
     0,
     nullptr,
     "Ignoring unknown parameter: --CLI\nIgnoring unknown parameter: -C\n"},
    {"PrefixIsUnknown",
     {"--gridx", "-gg", "--"},
     true,
     0,
     nullptr,
     "Ignoring unknown parameter: --gridx\nIgnoring unknown parameter: -gg\nIgnoring unknown parameter: --\n"},
    {"ScriptPath", {"-r", "/tmp/my script.py", "-c"}, true, CLI, "/tmp/my script.py", ""},
    {"ScriptValueLooksLikeAFlag", {"--run", "-g"}, true, 0, "-g", ""},
    {"RepeatedScriptKeepsTheLast", {"-r", "a.py", "--run", "b.py"}, true, 0, "b.py", ""},
    {"ScriptMissingShort", {"-g", "-r"}, false, GRID, nullptr, "No value specified for parameter: -r\n"},
    {"ScriptMissingLong", {"--run"}, false, 0, nullptr, "No value specified for parameter: --run\n"},
    {"VersionShort", {"-v"}, false, 0, nullptr, k_version},
    {"VersionLong", {"--version"}, false, 0, nullptr, k_version},
    {"VersionAfterScriptEndsFirst", {"-r", "x.py", "-v", "-c", "-q"}, false, 0, "x.py", k_version},
    {"HelpShort", {"-h"}, false, 0, nullptr, k_help},
    {"HelpLongIgnoresTheRest", {"--help", "-x", "-r"}, false, 0, nullptr, k_help},
};

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<case_t>& info) { return std::string(info.param.name); });

TEST(IdentifyOs, LogsKernelAndRelease) {
  tltest::log_capture log;
  identify_os();
  // Only the fixed start is compared, since the rest depends on the machine.
  EXPECT_TRUE(log.contains("identified OS: Linux "));
}

// ---------------------------------------------------------------------------
// The program in a child process with a home of its own.

struct run_t {
  // The exit code, or -1 if popen failed or the shell did not exit normally.
  int status;
  std::string output;
};

// The arguments go to the shell unquoted, so "-g -r" arrives as two; home is in single quotes and
// must not contain one. Error output is merged into the result.
run_t run_program(const std::string& home, const std::string& args) {
  // No display: the desktop mode must not open a window here.
  const std::string command = "env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME='" + home +
                              "' '" TL_VISTREL4_EXE "' " + args + " 2>&1";
  run_t r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  // Comes after reading to the end of the pipe, so a long output cannot block the child. The value
  // is a wait status, not yet an exit code.
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The error_code overload does not throw; a folder that is missing or unreadable counts as not
// empty.
bool is_empty_dir(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::is_empty(dir, ec) && !ec;
}

TEST(ProgramExit, EndsBeforeTheRuntime) {
  struct child_case_t {
    const char* args;
    const char* output;
  };
  const child_case_t cases[] = {
      {"--version", k_version},
      {"-h", k_help},
      {"-g -r", "No value specified for parameter: -r\n"},
  };
  for (const child_case_t& c : cases) {
    SCOPED_TRACE(c.args);
    // A new home for each case, so files left by one cannot affect the emptiness check of the
    // next.
    const std::string home = tltest::make_temp_dir("child-home");
    const run_t r = run_program(home, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.output);
    // No data folder, no log.
    EXPECT_TRUE(is_empty_dir(home));
  }
}

TEST(ProgramExit, RunMakesTheDataFolderAndLog) {
  const std::string home = tltest::make_temp_dir("child-run");
  const run_t r = run_program(home, "-x");
  // The desktop mode without a display ends at once with exit code 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("run with --cli for the command-line mode"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Ignoring unknown parameter: -x\n"), std::string::npos);
  EXPECT_NE(r.output.find("Vistrel 4 linux-x64 v4.26"), std::string::npos);
  // With XDG_DATA_HOME unset, the data folder is expected at its default place under the child's
  // HOME.
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Vistrel 4/vistrel4_log.txt"));
}

}  // namespace
