// Named worker threads.
//
// thread_run starts a thread whose body runs between init and term, so it has
// its own thread state; the owner waits for it with thread_wait. The thread
// record is reference-counted: the owner's handle holds one reference and the
// running thread the other, and whichever side lets go last frees it. So a
// thread that thread_wait gave up on (a time limit ran out and it was left to
// finish alone) never writes into a freed record.
#pragma once

#include <cstdint>

#include "tl/core/string.h"
#include "tl/core/time.h"

namespace tl {

constexpr uint32_t THREAD_TAG = make_tag("thr");

struct threadrecord_t;

struct thread_t {
  threadrecord_t* impl;
};

void thread_init(thread_t& t);
// Starts fn(context) on a new thread. False, with the handle left empty and an
// Error in the log, when no thread could be started; the caller must not wait
// for it then.
bool thread_run(thread_t& t, const string_t& name, void (*fn)(void*), void* context);
// True from thread_run until the body and its term have returned.
bool thread_is_running(const thread_t& t);
// The name given to thread_run; empty for an empty handle.
const string_t& thread_name(const thread_t& t);
// Waits for the thread and empties the handle. (0, Infinite) joins; a positive
// time limit that runs out leaves the thread to finish on its own.
void thread_wait(thread_t& t, int64_t amount, timeunit_t unit);
// Releases a record that thread_wait did not; the owner waits first.
void thread_term(thread_t& t);

}  // namespace tl
