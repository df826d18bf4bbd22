#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "tl/core/context.h"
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
void* nested_outer_alloc() {
  register_context(CONTEXTSLOT_Reserved2, nested_inner_alloc, nullptr);
  std::thread t([] {
    init();
    term();
  });
  t.join();
  return &g_outer;
}

// Takes the runtime down fully and brings it up again for the rest of the run.
struct restart {
  restart() { term(); }
  ~restart() {
    if (get_context_ref_count() == 0) init();
  }
};
}  // namespace

TEST(Context, NestedInitOnlyCounts) {
  uint32_t before = get_context_ref_count();
  tls_t* t = &get_tls();
  init();
  EXPECT_EQ(get_context_ref_count(), before + 1);
  EXPECT_EQ(&get_tls(), t);
  term();
  EXPECT_EQ(get_context_ref_count(), before);
  EXPECT_EQ(&get_tls(), t);
}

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
  EXPECT_EQ(register_context(CONTEXTSLOT_Database, slot_alloc, slot_free), &g_object);
  EXPECT_EQ(g_allocs, 1);
  term();
  EXPECT_EQ(g_frees, 1);
}

TEST(Context, AllocatorMayRegisterSlotsAndStartThreads) {
  restart r;
  init();
  EXPECT_EQ(register_context(CONTEXTSLOT_Reserved1, nested_outer_alloc, nullptr), &g_outer);
  EXPECT_EQ(register_context(CONTEXTSLOT_Reserved2, nested_inner_alloc, nullptr), &g_object);
  term();
}

TEST(Context, ThreadsAreNumberedAndRenumberedAfterTeardown) {
  restart r;
  for (int round = 0; round < 2; ++round) {
    init();
    EXPECT_EQ(get_tls().thread_number, 0u);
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
  std::thread t([&] {
    number = get_tls().thread_number;  // adopted: no init on this thread
    init();
    term();
    refs_seen = get_context_ref_count();
  });
  t.join();
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(refs_seen, 1u);
  tltest::log_capture log;
  term();
  EXPECT_EQ(get_context_ref_count(), 0u);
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
  int reports = 0;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("memory leak:"), std::string::npos) << line;
    if (line.find("memory usage: ") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 1);
}

TEST(Runtime, ConfigureNamesTheAppAndOpensItsFolder) {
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
