#include "exitwatch.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "tl/core/log.h"
#include "tl/core/string.h"
#include "tl/core/thread.h"

namespace {

// Should the log itself be held up (its lock kept by the stuck thread), the
// alarm's default action ends the process all the same.
constexpr unsigned EXITWATCH_LOG_SECONDS = 5;

// Posted by the signal handler (sem_post is safe inside a signal) and by the
// stand-down; initialised once and never destroyed, since a signal may come
// at any time.
sem_t g_wake;
std::atomic<bool> g_wake_ready{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_standing_down{false};
int64_t g_seconds = EXITWATCH_SECONDS;
tl::thread_t g_thread{nullptr};

enum class wake_t { Woken, TimedOut, Failed };

wake_t wait_wake(const struct timespec* deadline) {
  for (;;) {
    const int r = deadline ? sem_clockwait(&g_wake, CLOCK_MONOTONIC, deadline) : sem_wait(&g_wake);
    if (r == 0) return wake_t::Woken;
    if (errno == EINTR) continue;
    return errno == ETIMEDOUT ? wake_t::TimedOut : wake_t::Failed;
  }
}

void watch(void*) {
  if (wait_wake(nullptr) != wake_t::Woken || g_standing_down.load()) return;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(g_seconds);
  // A second signal wakes it too; only the stand-down or the bound end the wait.
  for (;;) {
    const wake_t w = wait_wake(&deadline);
    if (g_standing_down.load() || w == wake_t::Failed) return;
    if (w == wake_t::TimedOut) break;
  }
  const int signal = g_signal.load();
  std::signal(SIGALRM, SIG_DFL);
  alarm(EXITWATCH_LOG_SECONDS);
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                 "the main loop did not end within %lld s of signal %d: ending the process without saving the "
                 "settings",
                 static_cast<long long>(g_seconds), signal);
  tl::log_flush();
  _exit(128 + signal);
}

}  // namespace

bool exitwatch_start(int64_t seconds) {
  if (g_thread.impl) return true;
  if (!g_wake_ready.load()) {
    if (sem_init(&g_wake, 0, 0) != 0) {
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to set up the exit watch");
      return false;
    }
    g_wake_ready.store(true);
  }
  // A signal of an earlier run, or of no run, is not this one's.
  while (sem_trywait(&g_wake) == 0) {
  }
  g_signal.store(0);
  g_standing_down.store(false);
  g_seconds = seconds > 0 ? seconds : EXITWATCH_SECONDS;
  return tl::thread_run(g_thread, tl::string_make("tl exitwatch"), watch, nullptr);
}

void exitwatch_notify(int signal) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  if (g_wake_ready.load()) sem_post(&g_wake);
}

void exitwatch_stop() {
  if (!g_thread.impl) return;
  g_standing_down.store(true);
  sem_post(&g_wake);
  tl::thread_wait(g_thread, 0, tl::TIMEUNIT_Infinite);
}
