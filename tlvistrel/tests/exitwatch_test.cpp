// The exit watch over the real signal path (the logic's handler, a real
// SIGTERM): a main loop that never ends after the signal does not keep the
// process; one that ends in time keeps it, and the watch stands down. Each
// in a child process of its own, since the watch ends the process it runs in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "exitwatch.h"
#include "logic.h"

namespace {

// A main loop held up, long past the bound; then an exit no case expects.
[[noreturn]] void held_up() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::_Exit(0);
}

}  // namespace

TEST(ExitWatchDeathTest, TheMainLoopHasABoundedTimeAfterASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The log's standard output goes where the death test reads.
        dup2(2, 1);
        std::signal(SIGTERM, logic_signal_handler);
        exitwatch_start(1);
        std::raise(SIGTERM);
        held_up();
      },
      testing::ExitedWithCode(128 + SIGTERM),
      "the main loop did not end within 1 s of signal 15: ending the process without saving the settings");
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, logic_signal_handler);
        exitwatch_start(1);
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        // The loop ended: once stood down, nothing is left to end the process.
        exitwatch_stop();
        std::fprintf(stderr, "stood down\n");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "stood down");
}
