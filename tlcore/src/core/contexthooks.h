// The few calls the core's own modules make into the process context.
//
// Memory, the log, channels, the message bus and a handful of readers need
// only this of the runtime: whether it is up, the calling thread's number,
// its log and message states, and the shared empty string. They declare it
// here instead of including context.h, which sits above them (its thread
// state holds their per-thread records). context.cpp defines every hook.
#pragma once

#include <cstdint>

namespace tl {

struct logtls_t;
struct msgtls_t;
struct string_t;

// The process count of inits: above 0 while the runtime is up. Atomic, no lock.
uint32_t get_context_ref_count();
// True while the calling thread has a thread state (it never adopts one).
bool has_tls();
// The calling thread's number, its state adopted when it never called init;
// 0 when no state can be had.
uint32_t tls_thread_number();
// The calling thread's log and message states, adopting as above; null when
// no state can be had.
logtls_t* tls_log();
msgtls_t* tls_msg();
const string_t& get_empty_str();

}  // namespace tl
