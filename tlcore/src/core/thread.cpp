// Named worker threads over std::thread.
//
// The record is shared by the owner's handle and the running thread. Which of
// them frees it is settled once, by one compare-and-swap on `end`:
//   - the thread, when its body returns, moves Running to Ending: the owner
//     still holds the handle and will join before it lets go, so the thread's
//     own release is never the last one;
//   - an owner that gives up waiting moves Running to Abandoned and detaches:
//     the thread then frees the record itself, before its term, while the
//     runtime (and the allocator's block list) is certainly still up.
// An owner that loses that race (the body has just returned) joins instead,
// which waits only for the thread's term.
//
// Every thread reads and writes numbers the C way whatever the process
// locale says: the desktop's toolkit sets the user's locale while it comes
// up, and the camera side is running by then.
#include "tl/core/thread.h"

#include <locale.h>

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "contexthooks.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/runtime.h"

namespace tl {

namespace {

enum threadend_t : uint32_t { THREADEND_Running = 0, THREADEND_Ending = 1, THREADEND_Abandoned = 2 };

}  // namespace

struct threadrecord_t {
  std::thread handle;
  std::atomic<uint8_t> running;
  string_t name;
  void (*fn)(void*);
  void* context;
  std::atomic<uint32_t> end;
};

namespace {

constexpr int POLL_MS = 16;

void record_free(void* p, void*) {
  threadrecord_t* r = static_cast<threadrecord_t*>(p);
  string_term(r->name);
  r->~threadrecord_t();
}

void record_release(threadrecord_t* r) { memory_decref(r); }

void thread_entry(threadrecord_t* r) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (c_locale != locale_t(0)) uselocale(c_locale);
  init();
  r->fn(r->context);
  uint32_t expected = THREADEND_Running;
  if (r->end.compare_exchange_strong(expected, THREADEND_Ending, std::memory_order_acq_rel)) {
    term();
    r->running.store(0, std::memory_order_release);
    record_release(r);
  } else {
    // Abandoned: nobody reads the record any more; free it while the runtime is up.
    r->running.store(0, std::memory_order_release);
    record_release(r);
    term();
  }
}

// Joins the thread; when joining is impossible (a thread waiting for itself)
// it is left to finish alone, so the record never holds a joinable handle.
void record_join(threadrecord_t* r) {
  if (!r->handle.joinable()) return;
  try {
    r->handle.join();
    return;
  } catch (const std::system_error& e) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to join thread %s: %s", string_cstr(r->name), e.what());
  }
  uint32_t expected = THREADEND_Running;
  r->end.compare_exchange_strong(expected, THREADEND_Abandoned, std::memory_order_acq_rel);
  try {
    r->handle.detach();
  } catch (const std::system_error&) {
  }
}

// Lets a thread that still runs go on alone; false when its body has already
// returned (the caller joins then, which waits only for its term).
bool record_abandon(threadrecord_t* r) {
  uint32_t expected = THREADEND_Running;
  if (!r->end.compare_exchange_strong(expected, THREADEND_Abandoned, std::memory_order_acq_rel)) return false;
  try {
    r->handle.detach();
  } catch (const std::system_error&) {
  }
  return true;
}

void handle_release(thread_t& t) {
  threadrecord_t* r = t.impl;
  t.impl = nullptr;
  record_release(r);
}

}  // namespace

void thread_init(thread_t& t) { t.impl = nullptr; }

bool thread_is_running(const thread_t& t) {
  return t.impl != nullptr && t.impl->running.load(std::memory_order_acquire) != 0;
}

const string_t& thread_name(const thread_t& t) { return t.impl ? t.impl->name : get_empty_str(); }

bool thread_run(thread_t& t, const string_t& name, void (*fn)(void*), void* context) {
  if (t.impl) {
    // A handle still in use is left alone: overwriting it would lose a thread.
    TL_ASSERT_MSG(!thread_is_running(t), "thread_is_running(obj) == false");
    TL_ASSERT_MSG(t.impl == nullptr, "obj.impl == nullptr");
    return false;
  }
  if (!TL_ASSERT(fn != nullptr)) return false;
  void* block = memory_alloc(sizeof(threadrecord_t), 8, THREAD_TAG, 0);
  if (!block) return false;
  threadrecord_t* r = new (block) threadrecord_t();
  r->running.store(1, std::memory_order_relaxed);
  string_init(r->name);
  string_set(r->name, name);
  r->fn = fn;
  r->context = context;
  r->end.store(THREADEND_Running, std::memory_order_relaxed);
  memory_atfree(r, record_free, nullptr);
  memory_incref(r);  // the thread's own reference
  const char* why = nullptr;
  std::string what;
  try {
    r->handle = std::thread(thread_entry, r);
  } catch (const std::system_error& e) {
    what = e.what();
    why = what.c_str();
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (why) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to start thread %s: %s", string_cstr(r->name), why);
    r->running.store(0, std::memory_order_relaxed);
    record_release(r);
    record_release(r);
    return false;
  }
  t.impl = r;
  return true;
}

void thread_wait(thread_t& t, int64_t amount, timeunit_t unit) {
  threadrecord_t* r = t.impl;
  if (!r) return;
  bool limited = amount > 0 && unit != TIMEUNIT_Infinite;
  int64_t ticks = limited ? time_compute_ticks(amount, unit) : 0;
  if (limited) {
    int64_t start = time_counter();
    while (ticks > 0 && thread_is_running(t) && time_counter() - start < ticks)
      std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    if (thread_is_running(t) && record_abandon(r)) {
      handle_release(t);
      return;
    }
  }
  record_join(r);
  handle_release(t);
}

void thread_term(thread_t& t) {
  threadrecord_t* r = t.impl;
  if (!r) return;
  if (!TL_ASSERT_MSG(!thread_is_running(t), "thread_is_running(obj) == false")) {
    if (record_abandon(r)) {
      handle_release(t);
      return;
    }
  }
  record_join(r);
  handle_release(t);
}

}  // namespace tl
