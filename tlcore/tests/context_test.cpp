/*
 * Checks how the runtime comes up and goes down: init and term counts, scratch strings, the
 * objects kept in context and per-thread slots, and what configure sets up. Tests that need a full
 * teardown begin with a restart, which gives up the reference the test program holds, so their own
 * init is the first and their own term the last. Slot callbacks record their calls in globals
 * shared between tests, so a test resets the counters it reads before registering anything. Worker
 * threads store what they see in locals that the main thread reads after join.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/memory.h"
#include "tl/core/runtime.h"
#include "tltest.h"

using namespace tl;

namespace {
int g_allocs = 0;
int g_frees = 0;
int g_object = 42;
void* slot_alloc() {
  ++g_allocs;
  return &g_object;
}
void slot_free(void* p) {
  EXPECT_EQ(p, &g_object);
  ++g_frees;
}

// Registers another slot from inside an allocator: must not deadlock.
int g_outer = 1;
void* nested_inner_alloc() { return &g_object; }
// The thread's init and term run while this allocator is still in progress, and join waits for
// them. If register_context held a lock across the allocator call that init also needs, the test
// would hang here.
void* nested_outer_alloc() {
  register_context(CONTEXTSLOT_Reserved2, nested_inner_alloc, nullptr);
  std::thread t([] {
    init();
    term();
  });
  t.join();
  return &g_outer;
}

// Slot0's free uses the Slot1 singleton: it must find it, not make a new one.
int g_first = 1, g_second = 2;
int g_second_allocs = 0, g_second_frees = 0;
void* g_seen_by_first_free = nullptr;
void* second_alloc() {
  ++g_second_allocs;
  return &g_second;
}
void second_free(void*) { ++g_second_frees; }
void* first_alloc() { return &g_first; }
void first_free(void*) {
  // Passes the allocator again on purpose: if Slot1 had already been emptied, a new object would
  // be made and g_second_allocs would read 2 instead of 1.
  g_seen_by_first_free = register_context(CONTEXTSLOT_Slot1, second_alloc, second_free);
  EXPECT_EQ(g_second_frees, 0);
}

int g_tls_object = 7;
int g_tls_frees = 0;
void* tls_alloc() { return &g_tls_object; }
void tls_free(void* p) {
  EXPECT_EQ(p, &g_tls_object);
  ++g_tls_frees;
}

// Takes the runtime down fully and brings it up again for the rest of the run.
struct restart {
  restart() { term(); }
  ~restart() {
    // A failed ASSERT returns before the test's own term, so the count is still 1. That reference
    // then replaces the one the constructor dropped; another init would leave the count one too
    // high for later tests.
    if (get_context_ref_count() != 0) return;
    init();
    tltest::configure_runtime();
  }
};
}  // namespace

TEST(Context, NestedInitOnlyCounts) {
  uint32_t before = get_context_ref_count();
  // The address is compared after init and again after term: a nested pair must neither rebuild
  // nor release the thread's state.
  tls_t* t = &get_tls();
  init();
  EXPECT_EQ(get_context_ref_count(), before + 1);
  EXPECT_EQ(&get_tls(), t);
  term();
  EXPECT_EQ(get_context_ref_count(), before);
  EXPECT_EQ(&get_tls(), t);
}

// pop_str hands a string out and push_str gives the latest one back, so each pop needs its push.
// Strings come back with their old text: after three pops and three pushes the next pop is the
// first string again, still "first". A user must set the text before reading it.
TEST(Context, ScratchPoolIsAStack) {
  string_t& a = pop_str();
  string_set(a, "first");
  string_t& b = pop_str();
  string_t& c = pop_str();
  EXPECT_NE(&a, &b);
  EXPECT_NE(&b, &c);
  push_str();
  push_str();
  push_str();
  string_t& again = pop_str();
  EXPECT_EQ(&again, &a);
  EXPECT_STREQ(string_cstr(again), "first");
  push_str();
}

TEST(Context, RegisterContextAllocatesOnceAndLastTermFrees) {
  restart r;
  init();
  g_allocs = g_frees = 0;
  EXPECT_EQ(register_context(CONTEXTSLOT_Database, slot_alloc, slot_free), &g_object);
  // The second call finds the slot filled and returns the stored object, so g_allocs stays at 1.
  EXPECT_EQ(register_context(CONTEXTSLOT_Database, slot_alloc, slot_free), &g_object);
  EXPECT_EQ(g_allocs, 1);
  term();
  EXPECT_EQ(g_frees, 1);
}

TEST(Context, SlotFreeStillFindsLaterSlots) {
  restart r;
  init();
  g_second_allocs = g_second_frees = 0;
  g_seen_by_first_free = nullptr;
  register_context(CONTEXTSLOT_Slot0, first_alloc, first_free);
  register_context(CONTEXTSLOT_Slot1, second_alloc, second_free);
  // Slot0 is freed before Slot1, and first_free looks Slot1 up during that teardown. Slot1 must
  // therefore stay registered until its own turn comes.
  term();
  EXPECT_EQ(g_seen_by_first_free, &g_second);
  EXPECT_EQ(g_second_allocs, 1);
  EXPECT_EQ(g_second_frees, 1);
}

TEST(Context, AllocatorMayRegisterSlotsAndStartThreads) {
  restart r;
  init();
  EXPECT_EQ(register_context(CONTEXTSLOT_Reserved1, nested_outer_alloc, nullptr), &g_outer);
  // The slot was filled from inside nested_outer_alloc; this call must get that same object. Both
  // slots hold globals and pass no free function.
  EXPECT_EQ(register_context(CONTEXTSLOT_Reserved2, nested_inner_alloc, nullptr), &g_object);
  term();
}

TEST(Context, ThreadsAreNumberedAndRenumberedAfterTeardown) {
  restart r;
  // The second round shows that numbering starts over once the count reaches 0: the worker is 1
  // again, not 2.
  for (int round = 0; round < 2; ++round) {
    init();
    EXPECT_EQ(get_tls().thread_number, 0u);
    // 99 is a number the test never expects, so a worker that did not store its own is noticed.
    unsigned worker = 99;
    std::thread t([&] {
      init();
      worker = get_tls().thread_number;
      term();
    });
    t.join();
    EXPECT_EQ(worker, 1u);
    term();
    EXPECT_EQ(get_context_ref_count(), 0u);
  }
}

TEST(Context, AdoptedThreadIsReleasedByLastTerm) {
  restart r;
  init();
  unsigned number = 99;
  uint32_t refs_seen = 0;
  g_tls_frees = 0;
  // The thread uses get_tls before any init, which gives it state and number 1 without adding a
  // reference. Its later init and term only count up and down, so refs_seen is 1, the main
  // thread's own.
  std::thread t([&] {
    number = get_tls().thread_number;  // adopted: no init on this thread
    register_tls(TLSSLOT_Slot1, tls_alloc, tls_free);
    init();
    term();
    refs_seen = get_context_ref_count();
  });
  t.join();
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(refs_seen, 1u);
  EXPECT_EQ(g_tls_frees, 0);  // its state outlives the thread's own term
  // Capturing starts before the last term, because the leak report is written during it.
  tltest::log_capture log;
  term();
  EXPECT_EQ(get_context_ref_count(), 0u);
  EXPECT_EQ(g_tls_frees, 1);
  EXPECT_FALSE(log.contains("memory leak: tag=tls"));
}

TEST(Context, WorkerTermLeavesNoLeakInReport) {
  restart r;
  init();
  std::thread t([] {
    init();
    string_t& s = pop_str();
    string_set(s, "scratch text that needs its own block");
    push_str();
    term();
  });
  t.join();
  tltest::log_capture log;
  term();
  // Counting the usage line proves that a report was written; without one, the absence of leak
  // lines would mean nothing.
  int reports = 0;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("memory leak:"), std::string::npos) << line;
    if (line.find("memory usage: ") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 1);
}

TEST(Runtime, ConfigureNamesTheAppAndOpensItsFolder) {
  // The folder keeps the name as given, while the cname drops the space and the lname is also in
  // lower case.
  configure(string_make("Vistrel 4"), string_make("v4.26"), 0);
  EXPECT_STREQ(string_cstr(get_app_name()), "Vistrel 4");
  EXPECT_STREQ(string_cstr(get_app_cname()), "Vistrel4");
  EXPECT_STREQ(string_cstr(get_app_lname()), "vistrel4");
  EXPECT_STREQ(string_cstr(get_app_version()), "v4.26");
  std::string expected = tltest::temp_home() + "/.local/share/Vistrel 4";
  EXPECT_EQ(std::string(string_cstr(get_datadir().str)), expected);
  struct stat st;
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Runtime, ConfigureOpensTheLogFilesAndLogsDateAndVersion) {
  struct {
    unsigned flags;
    bool log_files;
    bool crash_dump;
  } cases[] = {{CONFIGURE_LogFiles, true, false}, {CONFIGURE_CrashDump, false, true}};
  const std::string folder = tltest::temp_home() + "/.local/share/Vistrel 4";
  // Each row sets one flag and expects the other's path to be empty, so neither flag may switch on
  // the other's file.
  for (const auto& c : cases) {
    restart r;
    init();
    // The folder must exist before configure runs, since the old log is planted in it first. The
    // history is removed so that it can hold nothing but that old log afterwards.
    std::filesystem::create_directories(folder);
    std::remove((folder + "/vistrel4_history.txt").c_str());
    std::ofstream(folder + "/vistrel4_log.txt", std::ios::binary) << "previous run\n";
    tltest::log_capture log;
    configure(string_make("Vistrel 4"), string_make("v4.26"), c.flags);
    std::vector<std::string> lines = log.lines();
    // Guards the index below: the date is the line before last and the version the last.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(
        lines[lines.size() - 2], std::regex(R"( General     Info:  0\] date: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}$)")))
        << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("Info:  0] Vistrel 4 linux-x64 v4.26"), std::string::npos) << lines.back();

    const std::string dump = string_cstr(debug_minidump_path());
    EXPECT_EQ(dump, c.crash_dump ? folder + "/vistrel4_crash.dmp" : std::string()) << c.flags;
    const std::string logfile = string_cstr(get_logfile().str);
    EXPECT_EQ(logfile, c.log_files ? folder + "/vistrel4_log.txt" : std::string()) << c.flags;
    if (c.log_files) {
      // The file is read back while the log is still open, so buffered lines must be written out
      // first.
      log_flush();
      std::ifstream in(logfile, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // rfind from position 0 can match only at the start, so this asks whether the file begins
      // with the UTF-8 mark.
      EXPECT_EQ(ss.str().rfind("\xEF\xBB\xBF", 0), 0u);
      EXPECT_NE(ss.str().find("log file opened: " + logfile), std::string::npos);
      std::ifstream history(folder + "/vistrel4_history.txt", std::ios::binary);
      std::stringstream hs;
      hs << history.rdbuf();
      // The previous log was moved into the history before the new one was opened, and the new
      // lines are not in it.
      EXPECT_EQ(hs.str(), "previous run\n");
    }
    term();
  }
}
