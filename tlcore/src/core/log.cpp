// The process-wide log: masks, line header, sinks.
#include "tl/core/log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/metrics.h"

namespace tl {

TL_ENUM_DEFINE(loglevel, LOGLEVEL, TL_LOGLEVEL_LIST, Flag)
TL_ENUM_DEFINE(logmodule, LOGMODULE, TL_LOGMODULE_LIST, Plain)

namespace {

struct logcontext_t {
  std::atomic<uint8_t> masks[LOG_NUM_MODULES];
  std::mutex mutex;
  FILE* file = nullptr;
  std::atomic<logsink_t> test_sink{nullptr};
  std::atomic<void*> test_sink_context{nullptr};
};
logcontext_t g_log;

constexpr size_t LINE_RESERVE = 2000;

void append_header(string_t& line, loglevel_t level, logmodule_t module, unsigned thread_number) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm lt;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &lt);
  string_setf(line, "[%02d:%02d:%02d.%03d %8.8s %8.8s:%3u] ", lt.tm_hour, lt.tm_min, lt.tm_sec,
              int(tv.tv_usec / 1000), string_cstr(logmodule_to_str(module)), string_cstr(loglevel_to_str(level)),
              thread_number);
}

void print_line(loglevel_t level, const string_t& line) {
  std::fwrite(string_cstr(line), 1, string_length(line), stdout);
  std::fflush(stdout);
  logsink_t sink = g_log.test_sink.load();
  if (sink) sink(line, g_log.test_sink_context.load());
  std::lock_guard<std::mutex> lock(g_log.mutex);
  if (g_log.file) std::fwrite(string_cstr(line), 1, string_length(line), g_log.file);
  metrics_add_log(string_length(line) + 1);
  (void)level;
}

bool passes(loglevel_t level, logmodule_t module) {
  if (unsigned(module) >= LOG_NUM_MODULES) return false;
  if (get_context_ref_count() == 0) return false;
  return (g_log.masks[module].load(std::memory_order_relaxed) & unsigned(level)) != 0;
}

// Enters the thread's log state; null when the thread is already inside a log call.
logtls_t* enter() {
  tls_t* tls = get_tls_ptr();
  if (!tls || tls->log.busy) return nullptr;
  tls->log.busy = true;
  return &tls->log;
}

}  // namespace

void log_writev(loglevel_t level, logmodule_t module, const char* format, va_list args) {
  if (!passes(level, module)) return;
  logtls_t* t = enter();
  if (!t) return;
  append_header(t->line, level, module, get_tls().thread_number);
  string_appendv(t->line, format, args);
  string_append(t->line, '\n');
  print_line(level, t->line);
  t->busy = false;
}

void log_writef(loglevel_t level, logmodule_t module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_writev(level, module, format, args);
  va_end(args);
}

void log_write(loglevel_t level, logmodule_t module, const char* text) {
  if (!passes(level, module)) return;
  logtls_t* t = enter();
  if (!t) return;
  append_header(t->line, level, module, get_tls().thread_number);
  string_append(t->line, text ? text : "");
  string_append(t->line, '\n');
  print_line(level, t->line);
  t->busy = false;
}

void log_write(loglevel_t level, logmodule_t module, const string_t& text) {
  log_write(level, module, string_cstr(text));
}

void log_writeh(loglevel_t level, logmodule_t module, const void* bytes, size_t n) {
  if (!passes(level, module)) return;
  logtls_t* t = enter();
  if (!t) return;
  append_header(t->line, level, module, get_tls().thread_number);
  string_appendf(t->line, "%llu bytes\n", (unsigned long long)n);
  string_appendh(t->line, bytes, n);
  print_line(level, t->line);
  t->busy = false;
}

void log_enable(loglevel_t bits, logmodule_t module, bool on) { log_enable_bits(unsigned(bits), module, on); }

void log_enable_bits(unsigned bits, logmodule_t module, bool on) {
  if (unsigned(module) >= LOG_NUM_MODULES) return;
  if (on) g_log.masks[module].fetch_or(uint8_t(bits));
  else g_log.masks[module].fetch_and(uint8_t(~bits));
}

bool log_is_enabled(unsigned bits, logmodule_t module) {
  if (unsigned(module) >= LOG_NUM_MODULES) return false;
  return (g_log.masks[module].load() & bits) != 0;
}

bool log_enable_file(const string_t&, const string_t&) { return false; }

void log_flush() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  if (g_log.file) std::fflush(g_log.file);
}

void log_set_test_sink(logsink_t sink, void* context) {
  g_log.test_sink_context.store(context);
  g_log.test_sink.store(sink);
}

void log_context_init() {
  for (auto& m : g_log.masks) m.store(uint8_t(LOG_DEFAULT_MASK));
  std::lock_guard<std::mutex> lock(g_log.mutex);
  g_log.file = nullptr;
}

void log_context_term() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  if (g_log.file) std::fclose(g_log.file);
  g_log.file = nullptr;
}

void logtls_init(logtls_t& t, unsigned thread_number) {
  t.busy = false;
  string_init(t.line);
  string_setflags(t.line, MEMFLAG_DoNotTrack);
  string_reserve(t.line, LINE_RESERVE);
  if (thread_number == 0) {
    // Standard output of the process begins with a byte-order mark.
    std::fputs("\xEF\xBB\xBF", stdout);
    std::fflush(stdout);
  }
}

void logtls_term(logtls_t& t) {
  string_term(t.line);
  t.busy = false;
}

}  // namespace tl
