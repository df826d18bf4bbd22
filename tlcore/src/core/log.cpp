// The process-wide log: masks, line header, sinks.
#include "tl/core/log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "contexthooks.h"
#include "tl/core/channel.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/metrics.h"
#include "tl/core/scratch.h"
#include "tl/core/time.h"

namespace tl {

TL_ENUM_DEFINE(loglevel, LOGLEVEL, TL_LOGLEVEL_LIST, Flag)
TL_ENUM_DEFINE(logmodule, LOGMODULE, TL_LOGMODULE_LIST, Plain)

namespace {

// The log part of the process: masks, the file, its flush timer and the
// channel the log viewer reads.
struct logcontext_t {
  std::atomic<uint8_t> masks[LOG_NUM_MODULES];
  std::mutex mutex;
  fileinfo_t file{};
  channel_t channel{};
  std::atomic<uint64_t> refused{0};  // lines the attached reader missed: the channel was full
  timer_t flush_timer{};
  std::atomic<logsink_t> test_sink{nullptr};
  std::atomic<void*> test_sink_context{nullptr};
};
logcontext_t g_log;

// Set while this thread holds the log mutex: an assertion raised in there
// (by the channel, or an allocation) must not flush and lock it again.
thread_local bool t_holds_log_mutex = false;

struct loglock_t {
  std::lock_guard<std::mutex> lock;
  loglock_t() : lock(g_log.mutex) { t_holds_log_mutex = true; }
  ~loglock_t() { t_holds_log_mutex = false; }
};

constexpr size_t LINE_RESERVE = 2000;
// The log channel holds at most this much for a reader that falls behind.
constexpr size_t CHANNEL_LIMIT = size_t(8) << 20;
// History files above this are dropped; logs of this size or more are not kept.
constexpr uint64_t LOG_ROTATE_LIMIT = 8388608;
constexpr unsigned FLUSH_LEVELS = LOGLEVEL_Info | LOGLEVEL_Error | LOGLEVEL_Warning;

void append_header(string_t& line, loglevel_t level, logmodule_t module, unsigned thread_number) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm lt;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &lt);
  string_setf(line, "[%02d:%02d:%02d.%03d %8.8s %8.8s:%3u] ", lt.tm_hour, lt.tm_min, lt.tm_sec, int(tv.tv_usec / 1000),
              string_cstr(logmodule_to_str(module)), string_cstr(loglevel_to_str(level)), thread_number);
}

void print_line(loglevel_t level, const string_t& line) {
  const size_t length = string_length(line);
  std::fwrite(string_cstr(line), 1, length, stdout);
  std::fflush(stdout);
  logsink_t sink = g_log.test_sink.load();
  if (sink) sink(line, g_log.test_sink_context.load());
  // An assertion raised while this thread holds the log mutex (attach,
  // detach, term) cannot take it again: standard output has the line.
  if (t_holds_log_mutex) return;
  loglock_t lock;
  if (fileinfo_is_open(g_log.file)) std::fwrite(string_cstr(line), 1, length, g_log.file.fp);
  // Without a reader nothing is kept for anyone. A full channel only leaves
  // the line out of it, counted, so the viewer can say what it missed.
  if (channel_is_attached(g_log.channel) && !channel_write(g_log.channel, 0, string_cstr(line), length + 1))
    g_log.refused.fetch_add(1, std::memory_order_relaxed);
  metrics_add_log(length + 1);
  if ((unsigned(level) & FLUSH_LEVELS) && !timer_is_running(g_log.flush_timer)) {
    if (fileinfo_is_open(g_log.file)) std::fflush(g_log.file.fp);
    timer_start(g_log.flush_timer, 1, TIMEUNIT_Minutes);
  }
}

bool passes(loglevel_t level, logmodule_t module) {
  if (unsigned(module) >= LOG_NUM_MODULES) return false;
  if (get_context_ref_count() == 0) return false;
  return (g_log.masks[module].load(std::memory_order_relaxed) & unsigned(level)) != 0;
}

// Enters the thread's log state; null when the thread is already inside a log call.
logtls_t* enter() {
  logtls_t* t = tls_log();
  if (!t || t->busy) return nullptr;
  t->busy = true;
  return t;
}

}  // namespace

// ---- [SECTION] Texts from outside ---------------------------------------------------------------

void log_append_text(string_t& out, const char* text, size_t n) {
  static const char hex[] = "0123456789abcdef";
  if (!text) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t plain = 0;  // start of the run of bytes that pass unchanged
  size_t i = 0;
  while (i < n) {
    uint32_t code = 0;
    size_t len = utf8_sequence_length(p + i, n - i, code);
    char esc[8];
    size_t esc_len = 0;
    if (len == 0) {
      len = 1;
      esc_len = 4;
      esc[0] = '\\', esc[1] = 'x', esc[2] = hex[p[i] >> 4], esc[3] = hex[p[i] & 15];
    } else if (code == '\n' || code == '\r' || code == '\t' || code == '\\') {
      esc_len = 2;
      esc[0] = '\\', esc[1] = code == '\n' ? 'n' : code == '\r' ? 'r' : code == '\t' ? 't' : '\\';
    } else if (code < 0x20 || code == 0x7F) {
      esc_len = 4;
      esc[0] = '\\', esc[1] = 'x', esc[2] = hex[code >> 4], esc[3] = hex[code & 15];
    } else if (code >= 0x80 && code <= 0x9F) {
      esc_len = 6;
      esc[0] = '\\', esc[1] = 'u', esc[2] = '0', esc[3] = '0', esc[4] = hex[code >> 4], esc[5] = hex[code & 15];
    }
    if (esc_len != 0) {
      if (i > plain) string_append(out, text + plain, i - plain);
      string_append(out, esc, esc_len);
      plain = i + len;
    }
    i += len;
  }
  if (n > plain) string_append(out, text + plain, n - plain);
}

void log_append_text(string_t& out, const string_t& text) {
  log_append_text(out, string_cstr(text), string_length(text));
}

void log_append_line_text(string_t& out, const char* text, size_t n) {
  if (!text) return;
  if (n > 0 && text[0] == '[') {
    string_append(out, "\\x5b");
    ++text;
    --n;
  }
  log_append_text(out, text, n);
}

// Without a thread state nothing can be logged from this thread, and the
// scratch pool hands out a shared fallback: the text is left out.
logtext_t::logtext_t(const string_t& text, bool starts_line) : str(pop_str()) {
  string_clear(str);
  if (!has_tls()) return;
  if (starts_line)
    log_append_line_text(str, string_cstr(text), string_length(text));
  else
    log_append_text(str, text);
}

logtext_t::logtext_t(const char* text) : str(pop_str()) {
  string_clear(str);
  if (has_tls() && text) log_append_text(str, text, std::strlen(text));
}

logtext_t::~logtext_t() { push_str(); }

void log_writev(loglevel_t level, logmodule_t module, const char* format, va_list args) {
  if (!passes(level, module)) return;
  logtls_t* t = enter();
  if (!t) return;
  append_header(t->line, level, module, tls_thread_number());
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
  append_header(t->line, level, module, tls_thread_number());
  string_append(t->line, text ? text : "");
  string_append(t->line, '\n');
  print_line(level, t->line);
  t->busy = false;
}

void log_write(loglevel_t level, logmodule_t module, const string_t& text) {
  if (!passes(level, module)) return;
  logtls_t* t = enter();
  if (!t) return;
  append_header(t->line, level, module, tls_thread_number());
  string_append(t->line, text);
  string_append(t->line, '\n');
  print_line(level, t->line);
  t->busy = false;
}

void log_writeh(loglevel_t level, logmodule_t module, const void* bytes, size_t n) {
  if (!passes(level, module)) return;
  logtls_t* t = enter();
  if (!t) return;
  append_header(t->line, level, module, tls_thread_number());
  string_appendf(t->line, "%llu bytes\n", (unsigned long long)n);
  string_appendh(t->line, bytes, n);
  print_line(level, t->line);
  t->busy = false;
}

void log_enable(loglevel_t bits, logmodule_t module, bool on) { log_enable_bits(unsigned(bits), module, on); }

void log_enable_bits(unsigned bits, logmodule_t module, bool on) {
  if (unsigned(module) >= LOG_NUM_MODULES) return;
  if (on)
    g_log.masks[module].fetch_or(uint8_t(bits));
  else
    g_log.masks[module].fetch_and(uint8_t(~bits));
}

bool log_is_enabled(unsigned bits, logmodule_t module) {
  if (unsigned(module) >= LOG_NUM_MODULES) return false;
  return (g_log.masks[module].load() & bits) != 0;
}

bool log_enable_file(const string_t& log, const string_t& history) {
  {
    // A log already open (perhaps this very file) is finished before rotating.
    loglock_t lock;
    fileinfo_close(g_log.file);
  }
  pathinfo_t info;
  if (pathinfo_query(info, history) && !info.is_dir && info.num_bytes > LOG_ROTATE_LIMIT) filesys_delete(history);
  if (pathinfo_query(info, log) && !info.is_dir && info.num_bytes < LOG_ROTATE_LIMIT) filesys_join(history, log);
  fileinfo_t file;
  fileinfo_init(file);
  if (!fileinfo_open(file, log, FILEFLAG_Write)) return false;
  {
    loglock_t lock;
    fileinfo_close(g_log.file);  // another thread may have enabled one meanwhile
    g_log.file = file;
    std::fwrite("\xEF\xBB\xBF", 1, 3, g_log.file.fp);
  }
  log_writef(LOGLEVEL_Info, LOGMODULE_General, "log file opened: %s", string_cstr(log));
  return true;
}

void log_flush() {
  if (t_holds_log_mutex) return;
  loglock_t lock;
  if (fileinfo_is_open(g_log.file)) std::fflush(g_log.file.fp);
}

void log_set_test_sink(logsink_t sink, void* context) {
  g_log.test_sink_context.store(context);
  g_log.test_sink.store(sink);
}

logsink_t log_test_sink(void** context) {
  if (context) *context = g_log.test_sink_context.load();
  return g_log.test_sink.load();
}

void log_context_init() {
  for (auto& m : g_log.masks) m.store(uint8_t(LOG_DEFAULT_MASK));
  loglock_t lock;
  fileinfo_init(g_log.file);
  timer_init(g_log.flush_timer);
  // Every writer holds the log mutex, so the channel needs no write lock of its own and never waits.
  channel_init(g_log.channel);
  channel_setflags(g_log.channel, CHANNELFLAG_DoNotWait | CHANNELFLAG_DisableWriteLock | CHANNELFLAG_DisableLogging |
                                      MEMFLAG_DoNotTrack);
  // The reader's own thread grows a channel without waiting: the limit keeps
  // a viewer that falls behind from holding the whole log.
  channel_setlimit(g_log.channel, CHANNEL_LIMIT);
  channel_open(g_log.channel);
  g_log.refused.store(0);
}

void log_attach() {
  loglock_t lock;
  channel_attach(g_log.channel);
}

void log_detach() {
  loglock_t lock;
  channel_detach(g_log.channel);
}

channel_t& log_channel() { return g_log.channel; }

uint64_t log_channel_refused() { return g_log.refused.load(std::memory_order_relaxed); }

void log_context_term() {
  loglock_t lock;
  // A reader still attached at the last term has gone with its thread.
  if (channel_is_attached(g_log.channel)) channel_detach(g_log.channel);
  channel_close(g_log.channel);
  channel_term(g_log.channel);
  fileinfo_close(g_log.file);
  timer_stop(g_log.flush_timer);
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
