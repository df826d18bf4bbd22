// Non-stopping assertions and the debug context.
#include "tl/core/debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "tl/core/log.h"
#include "tl/core/string.h"

namespace tl {

namespace {
// A bare tally: relaxed order is enough because no other data is published through it, so a reader
// that sees the new count cannot assume that assertion's log line or hook has finished.
std::atomic<uint64_t> g_assert_count{0};
std::atomic<debug_assert_hook_t> g_assert_hook{nullptr};
std::atomic<void*> g_assert_hook_context{nullptr};

struct debugcontext_t {
  string_t minidump_path;
  // True only between debug_context_init and debug_context_term; outside that span
  // debug_enable_minidump drops the path rather than write to a string that is not live.
  bool up;
};
debugcontext_t g_debug;
}  // namespace

// Returns to the caller after reporting; text goes to stdout and the log before the hook runs, so
// a hook that never returns does not lose it.
void debug_assert(const char* text) {
  g_assert_count.fetch_add(1, std::memory_order_relaxed);
  std::fputs(text, stdout);
  std::fflush(stdout);
  log_write(LOGLEVEL_Error, LOGMODULE_General, text);
  log_flush();
  debug_assert_hook_t hook = g_assert_hook.load();
  if (hook) hook(text, g_assert_hook_context.load());
}

void debug_assert(const string_t& text) { debug_assert(string_cstr(text)); }

void debug_print(const char* text) {
  // Null prints as nothing, since fputs requires a valid string.
  std::fputs(text ? text : "", stdout);
  std::fflush(stdout);
}
void debug_print(const string_t& text) { debug_print(string_cstr(text)); }

void debug_break() { __builtin_trap(); }

void debug_enable_minidump(const string_t& path) {
  if (g_debug.up) string_set(g_debug.minidump_path, path);
}
const string_t& debug_minidump_path() { return g_debug.minidump_path; }
void debug_enable_msvc(bool) {}
bool debug_is_attached() { return false; }

uint64_t debug_assert_count() { return g_assert_count.load(std::memory_order_relaxed); }

void debug_set_assert_hook(debug_assert_hook_t hook, void* context) {
  // The context goes in first, so a thread that loads the new hook finds its context already
  // stored.
  g_assert_hook_context.store(context);
  g_assert_hook.store(hook);
}

void debug_context_init() {
  string_init(g_debug.minidump_path);
  g_debug.up = true;
}
void debug_context_term() {
  g_debug.up = false;
  string_term(g_debug.minidump_path);
}

}  // namespace tl
