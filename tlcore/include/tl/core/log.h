// The process-wide log.
//
// A line has one level bit and a module; each module has an atomic mask of the
// enabled levels. A line that passes gets the header
// "[hh:mm:ss.mmm   module    level:thr] " and goes to standard output, the log
// file and the log channel (read by the log viewer). The file is flushed after
// an Info, Error or Warning line at most once a minute. log_enable_file
// rotates the previous log into the history file at start-up.
//
// The line writer prints what it is given as it is, so the log's own
// multi-line dumps keep their line breaks. Texts from outside the process
// therefore never reach a line raw: see "Texts from outside" below.
//
// Modules by layer. A layer writes under its own module, except for the few
// lines that belong to another's (a PTP device's decode timing is Image, the
// capture context's barcode filter is App). Slots by layer are in context.h.
//   General   the core runtime: memory, files and safe saving, settings,
//             channel resize and deadlock lines, start-up ("date: ...")
//   Message   the message bus: traffic at Trace, detach warnings at Warning
//   Image     imaging: codecs and decode timings, the image thread's cache
//   Camera    the camera side: capture context, camera server ("camera
//             request: %s"), transport manager and download workers, the USB
//             transport (libusb's own lines through its log bridge), the PTP
//             device and its vendor hook sets, every line of a device
//             beginning with the camera's serial number ("%s] ..."); the
//             application's tick rate line (Perf)
//   Network   the GRID's network transport and discovery: sockets,
//             interfaces, datagrams
//   App       the application: entry and command line, settings files, the
//             camera database file, GRID messages that cannot be built, the
//             Lightroom link, barcode scan jobs, the GUI and the display's
//             texture tracker
//   Script    the script engine and the External API's requests
//   Graphics  the GPU display: device, views and textures
//   Database, Example, Font, Test: no user yet
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/string.h"

namespace tl {

// clang-format off
#define TL_LOGLEVEL_LIST(X, P) \
  X(P, None, 0) X(P, Info, 1) X(P, Perf, 2) X(P, Debug, 4) X(P, Error, 8) X(P, Trace, 16) X(P, Warning, 32) X(P, Verbose, 64)
// clang-format on
TL_ENUM_DECLARE(loglevel, LOGLEVEL, TL_LOGLEVEL_LIST)

// clang-format off
#define TL_LOGMODULE_LIST(X, P)                                                                        \
  X(P, App, 0) X(P, Camera, 1) X(P, Database, 2) X(P, Example, 3) X(P, Font, 4) X(P, General, 5)       \
  X(P, Graphics, 6) X(P, Image, 7) X(P, Message, 8) X(P, Network, 9) X(P, Script, 10) X(P, Test, 11) \
  X(P, Unknown, 12)
// clang-format on
TL_ENUM_DECLARE(logmodule, LOGMODULE, TL_LOGMODULE_LIST)

constexpr unsigned LOG_NUM_MODULES = 12;
constexpr unsigned LOG_DEFAULT_MASK = LOGLEVEL_Info | LOGLEVEL_Error | LOGLEVEL_Warning;

void log_writef(loglevel_t level, logmodule_t module, const char* format, ...) TL_PRINTF(3, 4);
void log_writev(loglevel_t level, logmodule_t module, const char* format, va_list args) TL_PRINTF(3, 0);
void log_write(loglevel_t level, logmodule_t module, const string_t& text);
void log_write(loglevel_t level, logmodule_t module, const char* text);
void log_writeh(loglevel_t level, logmodule_t module, const void* bytes, size_t n);
void log_enable(loglevel_t bits, logmodule_t module, bool on);
// Takes a combination of level bits.
void log_enable_bits(unsigned bits, logmodule_t module, bool on);
bool log_is_enabled(unsigned bits, logmodule_t module);
bool log_enable_file(const string_t& log, const string_t& history);
void log_flush();
// The log channel carries every line to one reader, the log viewer: attach
// it only where something drains it. Without a reader it keeps nothing; with
// one it holds at most 8 MiB, and a line that does not fit is left out of it
// (standard output and the file still have it) and counted.
void log_attach();
void log_detach();
struct channel_t;
channel_t& log_channel();
// Lines left out of the channel while a reader was attached, since start.
uint64_t log_channel_refused();

// Test sink: receives every printed line (header and line feed included),
// outside the log mutex.
using logsink_t = void (*)(const string_t& line, void* context);
void log_set_test_sink(logsink_t sink, void* context);
logsink_t log_test_sink(void** context);

// ---- [SECTION] Texts from outside ---------------------------------------------------------------
//
// Every text that comes from outside the process goes into a log line through
// TL_LOG_TEXT (a %s argument) or log_append_text (a dump being built), never
// raw: barcodes, camera strings (DeviceInfo manufacturer, model, version,
// serial number and extensions, ObjectInfo file names, string property
// values), GRID peer and computer names, External API names and arguments.
// A newline in such a text would forge log and history lines; an ESC would
// drive the terminal that shows standard output.
//
// Escaping: '\' becomes "\\"; LF, CR and TAB become "\n", "\r", "\t";
// other C0 bytes, DEL and bytes that are not valid UTF-8 become "\xHH"; C1
// controls (U+0080..U+009F) become "\u00HH". Valid UTF-8 stays as it is.
void log_append_text(string_t& out, const char* text, size_t n);
void log_append_text(string_t& out, const string_t& text);
// The same for a text that begins a physical line of its own, after a line
// feed of the format ("received invalid API request:\n%s"): a leading '['
// becomes "\x5b" as well, so the text cannot pass for a line's header.
void log_append_line_text(string_t& out, const char* text, size_t n);

// The escaped copy of one text for one log call, in a scratch string of the
// calling thread that lives to the end of the full expression:
//   TL_LOG_INFO(App, "scanned zbar barcode in %.2fms: %s", double(ms), TL_LOG_TEXT(text));
struct logtext_t {
  string_t& str;
  explicit logtext_t(const string_t& text, bool starts_line = false);
  explicit logtext_t(const char* text);
  ~logtext_t();
  logtext_t(const logtext_t&) = delete;
  logtext_t& operator=(const logtext_t&) = delete;
  const char* cstr() const { return string_cstr(str); }
};
#define TL_LOG_TEXT(text) (::tl::logtext_t(text).cstr())
// For a text printed right after a line feed of the format.
#define TL_LOG_LINE_TEXT(text) (::tl::logtext_t(text, true).cstr())

// Process and thread set-up, called by init and term.
void log_context_init();
void log_context_term();
struct logtls_t {
  bool busy;
  string_t line;
};
void logtls_init(logtls_t& t, unsigned thread_number);
void logtls_term(logtls_t& t);

}  // namespace tl

// Short forms used throughout the code base.
#define TL_LOG_INFO(module, ...) ::tl::log_writef(::tl::LOGLEVEL_Info, ::tl::LOGMODULE_##module, __VA_ARGS__)
#define TL_LOG_ERROR(module, ...) ::tl::log_writef(::tl::LOGLEVEL_Error, ::tl::LOGMODULE_##module, __VA_ARGS__)
#define TL_LOG_WARNING(module, ...) ::tl::log_writef(::tl::LOGLEVEL_Warning, ::tl::LOGMODULE_##module, __VA_ARGS__)
#define TL_LOG_DEBUG(module, ...) ::tl::log_writef(::tl::LOGLEVEL_Debug, ::tl::LOGMODULE_##module, __VA_ARGS__)
#define TL_LOG_TRACE(module, ...) ::tl::log_writef(::tl::LOGLEVEL_Trace, ::tl::LOGMODULE_##module, __VA_ARGS__)
