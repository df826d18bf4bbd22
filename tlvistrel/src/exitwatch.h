// The bound on the end of a run that a signal asked for.
//
// SIGINT and SIGTERM only set the exit request, which the main loop reads at
// its next tick. A main thread held up elsewhere (inside Qt's painting, a
// blocking open) would never read it, and the process would outlive the
// signal for ever. The watch is a thread that wakes on the signal and, when
// the main loop has not ended within the bound, logs why, flushes the log
// and ends the process with exit code 128 + the signal's number. The
// settings files are the main thread's to write: a second writer could tear
// them, so they stay as their last save left them (photo numbers are safe:
// the ceiling is on disk before a number is handed out).
#pragma once

#include <cstdint>

constexpr int64_t EXITWATCH_SECONDS = 30;

// Starts the watch for one run; false (with an Error) when its thread does
// not start, and signals then only set the exit request.
bool exitwatch_start(int64_t seconds = EXITWATCH_SECONDS);
// The signal handler's part: safe inside a signal.
void exitwatch_notify(int signal);
// The main loop has ended: the watch stands down (its thread joined). The
// shutdown that follows is not bounded by it: the photos still downloading
// are saved and recorded first, however long that takes.
void exitwatch_stop();
