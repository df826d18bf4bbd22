// Process context, thread states, slots, scratch strings, and the runtime's
// start-up and shutdown: one table of the core services, walked forward by
// the first init and backward by the last term.
//
// [SECTION] Thread states
// [SECTION] Context, hooks and getters
// [SECTION] Slots
// [SECTION] Scratch strings
// [SECTION] Service table
// [SECTION] Start-up and shutdown
// [SECTION] Configure
#include "tl/core/context.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "contexthooks.h"
#include "tl/core/channel.h"
#include "tl/core/config.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/metrics.h"
#include "tl/core/msgname.h"
#include "tl/core/msgnode.h"
#include "tl/core/platform.h"
#include "tl/core/record.h"
#include "tl/core/resource.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tl/core/version.h"

namespace tl {

TL_ENUM_DEFINE(contextslot, CONTEXTSLOT, TL_CONTEXTSLOT_LIST, Plain)
TL_ENUM_DEFINE(tlsslot, TLSSLOT, TL_TLSSLOT_LIST, Plain)

context_t process_ctx;

// ---- [SECTION] Thread states --------------------------------------------------------------------

namespace {

// ref_count counts this thread's inits; an adopted thread carries one more,
// so its count moves between 2 and 1 and its state stays to the last term.
struct threadctx_t {
  uint32_t ref_count;
  bool adopted;
  tls_t* obj;
  uint32_t generation;
};
thread_local threadctx_t thread_ctx = {0, false, nullptr, 0};

// Bumped by every first init: a thread whose state was torn down by the last
// term of an earlier run of the runtime starts afresh.
std::atomic<uint32_t> g_generation{1};

inline void sync_thread_ctx() {
  uint32_t g = g_generation.load(std::memory_order_acquire);
  if (thread_ctx.generation != g) thread_ctx = threadctx_t{0, false, nullptr, g};
}

inline uint32_t thread_inits() { return thread_ctx.ref_count - (thread_ctx.adopted ? 1 : 0); }

constexpr uint32_t TLS_TAG = make_tag("tls");

// Allocates a thread state and gives it the next thread number; called with
// the process mutex held. Its parts are set up by thread_start.
tls_t* tls_create() {
  tls_t* t = static_cast<tls_t*>(memory_alloc(sizeof(tls_t), 8, TLS_TAG, MEMFLAG_DoNotTrack | MEMFLAG_ZeroClear));
  if (!t) return nullptr;
  t->thread_number = process_ctx.thread_counter++;
  return t;
}

void thread_start(tls_t& t);
void thread_stop(tls_t& t);

// A thread's last term (or an adopted state at the last term of the process).
void tls_teardown(tls_t* t) {
  TL_ASSERT_MSG(t->stack_index == 0, "obj.stack_index == 0");
  thread_stop(*t);
  memory_decref(t);
}

}  // namespace

// ---- [SECTION] Context, hooks and getters -------------------------------------------------------

context_t& get_context() {
  TL_ASSERT_MSG(process_ctx.ref_count.load() > 0, "ctx.ref_count > 0");
  return process_ctx;
}

uint32_t get_context_ref_count() { return process_ctx.ref_count.load(std::memory_order_acquire); }

bool has_tls() { return thread_ctx.obj != nullptr; }

namespace {

// Adopts a thread that never called init; the last term of the process releases it.
tls_t* adopt_thread() {
  TL_ASSERT_MSG(thread_ctx.obj == nullptr, "tlsctx.obj == nullptr");
  if (!TL_ASSERT_MSG(process_ctx.ref_count.load() > 0, "ctx.ref_count > 0")) return nullptr;
  tls_t* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(process_ctx.mutex);
    t = tls_create();
    if (t) {
      array_append(process_ctx.adopted, t);
    }
  }
  if (!t) return nullptr;  // the allocator has logged it; the runtime cannot serve this thread
  thread_ctx.ref_count = 1;
  thread_ctx.adopted = true;
  thread_ctx.obj = t;
  thread_start(*t);
  return t;
}

// The fast path of every hook below: one call from the caller's side.
inline tls_t* current_tls() {
  sync_thread_ctx();
  if (thread_ctx.ref_count > 0) return thread_ctx.obj;
  return adopt_thread();
}

}  // namespace

tls_t* get_tls_ptr() { return current_tls(); }

uint32_t tls_thread_number() {
  tls_t* t = current_tls();
  return t ? t->thread_number : 0;
}

logtls_t* tls_log() {
  tls_t* t = current_tls();
  return t ? &t->log : nullptr;
}

msgtls_t* tls_msg() {
  tls_t* t = current_tls();
  return t ? &t->msg : nullptr;
}

tls_t& get_tls() {
  tls_t* t = get_tls_ptr();
  if (t) return *t;
  // No state could be made: hand out an inert per-thread record so callers
  // that cannot test for null do not dereference one.
  static thread_local tls_t inert{};
  TL_ASSERT_MSG(t != nullptr, "tlsctx.obj != nullptr");
  return inert;
}

const dirname_t& get_datadir() { return get_context().datadir; }
const filename_t& get_logfile() { return get_context().logfile; }
const string_t& get_app_name() { return get_context().app_name; }
const string_t& get_app_cname() { return get_context().app_cname; }
const string_t& get_app_lname() { return get_context().app_lname; }
const string_t& get_app_version() { return get_context().app_version; }
const string_t& get_empty_str() { return get_context().empty_str; }
const stringarray_t& get_empty_strarray() { return get_context().empty_strarray; }

// ---- [SECTION] Slots ----------------------------------------------------------------------------

void* register_context(contextslot_t slot, slotalloc_t alloc, slotfree_t free) {
  if (!TL_ASSERT(contextslot_is_valid(slot))) return nullptr;
  if (!TL_ASSERT_MSG(process_ctx.ref_count.load() > 0, "ctx.ref_count > 0")) return nullptr;
  slot_t& s = process_ctx.slots[slot];
  {
    std::lock_guard<std::mutex> lock(process_ctx.mutex);
    if (s.obj) {
      TL_ASSERT_MSG(s.alloc == alloc, "userctx.alloc == alloc");
      TL_ASSERT_MSG(s.free == free, "userctx.free == free");
      return s.obj;
    }
  }
  if (!TL_ASSERT(alloc != nullptr)) return nullptr;
  // Made outside the process mutex: an allocator may start threads or register
  // other slots. When two threads race, the first to publish wins.
  void* obj = alloc();
  if (!obj) return nullptr;
  void* winner = nullptr;
  {
    std::lock_guard<std::mutex> lock(process_ctx.mutex);
    if (s.obj) {
      winner = s.obj;
    } else {
      s = slot_t{obj, alloc, free};
      return obj;
    }
  }
  if (free) free(obj);
  return winner;
}

void* register_tls(tlsslot_t slot, slotalloc_t alloc, slotfree_t free) {
  if (!TL_ASSERT(tlsslot_is_valid(slot))) return nullptr;
  tls_t* t = get_tls_ptr();
  if (!t) return nullptr;
  slot_t& s = t->slots[slot];
  if (s.obj) {
    TL_ASSERT_MSG(s.alloc == alloc, "usertls.alloc == alloc");
    TL_ASSERT_MSG(s.free == free, "usertls.free == free");
    return s.obj;
  }
  if (!TL_ASSERT(alloc != nullptr)) return nullptr;
  s = slot_t{alloc(), alloc, free};
  return s.obj;
}

// ---- [SECTION] Scratch strings ------------------------------------------------------------------

string_t& pop_str() {
  static thread_local string_t fallback;  // used only when no string can be had
  tls_t* t = get_tls_ptr();
  if (!t) {
    string_init(fallback);
    return fallback;
  }
  if (t->stack_index == array_size(t->scratch)) {
    string_t* s = static_cast<string_t*>(memory_alloc(sizeof(string_t), 8, STRING_TAG, 0));
    if (!TL_ASSERT_MSG(s != nullptr, "ptr != nullptr")) {
      string_init(fallback);
      return fallback;
    }
    string_init(*s);
    if (!array_append(t->scratch, s)) {
      memory_decref(s);
      string_init(fallback);
      return fallback;
    }
  }
  return *array_get(t->scratch, t->stack_index++);
}

void push_str() {
  tls_t* t = get_tls_ptr();
  if (!t) return;
  if (TL_ASSERT(t->stack_index > 0)) t->stack_index -= 1;
}

// ---- [SECTION] Service table --------------------------------------------------------------------

namespace {

// One core service: its process-wide part, made by the first init and
// released by the last term, and its part of every thread state, made when
// the state is (the first thread's inside the process walk, right after the
// row's init) and released when it ends (right before the row's term). Any
// hook may be null.
struct service_t {
  const char* name;
  void (*init)();
  void (*term)();
  void (*thread_init)(tls_t& t);
  void (*thread_term)(tls_t& t);
  // The last term runs this row's hooks without the process mutex: they call
  // singletons' free functions, which may join threads whose own init and
  // term need it. Each takes the mutex itself for what it touches.
  bool term_unlocked;
};

void first_state_init() {
  process_ctx.thread_counter = 0;
  thread_ctx.obj = tls_create();
  TL_ASSERT_MSG(thread_ctx.obj != nullptr, "tlsctx.obj != nullptr");
}

void first_state_term() {
  if (thread_ctx.obj) memory_decref(thread_ctx.obj);
  thread_ctx.obj = nullptr;
}

void scratch_init(tls_t& t) {
  t.stack_index = 0;
  array_init(t.scratch);
}

void scratch_term(tls_t& t) {
  for (string_t* s : t.scratch) {
    string_term(*s);
    memory_decref(s);
  }
  array_term(t.scratch);
}

void log_thread_init(tls_t& t) { logtls_init(t.log, t.thread_number); }
void log_thread_term(tls_t& t) { logtls_term(t.log); }

void names_init() {
  stringarray_init(process_ctx.empty_strarray);
  string_init(process_ctx.empty_str);
  string_init(process_ctx.app_name);
  string_init(process_ctx.app_cname);
  string_init(process_ctx.app_lname);
  string_init(process_ctx.app_version);
  dirname_init(process_ctx.datadir);
  filename_init(process_ctx.logfile);
}

void names_term() {
  stringarray_term(process_ctx.empty_strarray);
  string_term(process_ctx.empty_str);
  string_term(process_ctx.app_name);
  string_term(process_ctx.app_cname);
  string_term(process_ctx.app_lname);
  string_term(process_ctx.app_version);
  dirname_term(process_ctx.datadir);
  filename_term(process_ctx.logfile);
}

void msg_thread_init(tls_t& t) { msgtls_init(t.msg); }
void msg_thread_term(tls_t& t) { msgtls_term(t.msg); }

void first_scratch_term() {
  if (thread_ctx.obj) scratch_term(*thread_ctx.obj);
}

// Adopted states carry thread slots too: taken out of the list under the
// mutex and torn down outside it like the slots (until none is left, should a
// free have made a thread log without init).
void adopted_init() { array_init(process_ctx.adopted); }

void adopted_term() {
  std::unique_lock<std::mutex> lock(process_ctx.mutex);
  tls_t* self = thread_ctx.obj;
  while (array_not_empty(process_ctx.adopted)) {
    array_t<tls_t*> adopted = process_ctx.adopted;
    array_init(process_ctx.adopted);
    lock.unlock();
    for (tls_t* t : adopted)
      if (t != self) tls_teardown(t);
    array_term(adopted);
    lock.lock();
  }
  array_term(process_ctx.adopted);
}

void context_slots_init() {
  for (auto& s : process_ctx.slots) s = slot_t{nullptr, nullptr, nullptr};
}

// In index order, each slot emptied just before its own free, so a
// singleton's free still finds the later ones in place.
void context_slots_term() {
  for (unsigned i = 0; i < NUM_SLOTS; ++i) {
    slot_t s;
    {
      std::lock_guard<std::mutex> lock(process_ctx.mutex);
      s = process_ctx.slots[i];
      process_ctx.slots[i] = slot_t{nullptr, nullptr, nullptr};
    }
    if (s.obj && s.free) s.free(s.obj);
  }
}

void thread_slots_init(tls_t& t) {
  for (auto& s : t.slots) s = slot_t{nullptr, nullptr, nullptr};
}

void thread_slots_term(tls_t& t) {
  for (auto& s : t.slots) {
    if (s.obj && s.free) s.free(s.obj);
    s = slot_t{nullptr, nullptr, nullptr};
  }
}

// The core services in start-up order; shutdown walks it backward, so every
// service goes after all that may use it. A row with a term alone is a step
// of the shutdown, placed where it must run. The slots come last: they
// are emptied once everything is up and released first, while every service
// still works, so a singleton's free may still log, send messages and use
// settings, resources and memory; the adopted states go after them, since a
// singleton's free may stop a thread that runs on one.
const service_t k_services[] = {
    // name            init                   term                   thread init        thread term        unlocked
    {"platform", platform_process_init, nullptr, nullptr, nullptr, false},
    {"metrics", metrics_context_init, metrics_context_term, nullptr, nullptr, false},
    {"memory", memory_context_init, memory_context_term, nullptr, nullptr, false},
    // The first thread's state: thread number 0; a later thread's is made by
    // init or by adoption before its walk.
    {"thread state", first_state_init, first_state_term, nullptr, nullptr, false},
    {"scratch pool", nullptr, nullptr, scratch_init, scratch_term, false},
    {"channels", channelcontext_init, channelcontext_term, nullptr, nullptr, false},
    // Thread 0's log state begins standard output with a byte-order mark.
    {"log", log_context_init, log_context_term, log_thread_init, log_thread_term, false},
    // Leaks and usage, once every other tracked block is gone, while the log still writes.
    {"memory report", nullptr, memory_leakcheck, nullptr, nullptr, false},
    {"debug", debug_context_init, debug_context_term, nullptr, nullptr, false},
    {"change stamps", version_context_init, version_context_term, nullptr, nullptr, false},
    {"names", names_init, names_term, nullptr, nullptr, false},
    {"records", record_context_init, record_context_term, nullptr, nullptr, false},
    {"settings", config_context_init, config_context_term, nullptr, nullptr, false},
    {"message names", msgname_context_init, msgname_context_term, nullptr, nullptr, false},
    {"messages", msgcontext_init, msgcontext_term, msg_thread_init, msg_thread_term, false},
    {"resources", resource_context_init, resource_context_term, nullptr, nullptr, false},
    // Out of mirror order: the first thread's scratch strings are tracked
    // blocks, released ahead of the services so that the memory report does
    // not list them; the pool's own row then finds it empty.
    {"early scratch", nullptr, first_scratch_term, nullptr, nullptr, false},
    {"adopted states", adopted_init, adopted_term, nullptr, nullptr, true},
    {"context slots", context_slots_init, context_slots_term, nullptr, nullptr, true},
    {"thread slots", nullptr, nullptr, thread_slots_init, thread_slots_term, true},
};

// A thread state's parts, in table order, and their release in reverse.
void thread_start(tls_t& t) {
  for (const service_t& s : k_services)
    if (s.thread_init) s.thread_init(t);
}

void thread_stop(tls_t& t) {
  for (size_t i = std::size(k_services); i-- > 0;)
    if (k_services[i].thread_term) k_services[i].thread_term(t);
}

// The first init of the process; the process mutex is held.
void start_process() {
  for (const service_t& s : k_services) {
    if (s.init) s.init();
    if (s.thread_init && thread_ctx.obj) s.thread_init(*thread_ctx.obj);
  }
}

// The last term of the process; entered and left with the process mutex held.
void stop_process(std::unique_lock<std::mutex>& lock) {
  for (size_t i = std::size(k_services); i-- > 0;) {
    const service_t& s = k_services[i];
    if (s.term_unlocked) lock.unlock();
    if (s.thread_term && thread_ctx.obj) s.thread_term(*thread_ctx.obj);
    if (s.term) s.term();
    if (s.term_unlocked) lock.lock();
  }
}

}  // namespace

// ---- [SECTION] Start-up and shutdown ------------------------------------------------------------

void init() {
  std::unique_lock<std::mutex> lock(process_ctx.mutex);
  if (process_ctx.ref_count.load() == 0) g_generation.fetch_add(1);
  sync_thread_ctx();
  uint32_t count = process_ctx.ref_count.fetch_add(1) + 1;
  thread_ctx.ref_count += 1;
  if (thread_ctx.obj) return;  // a later init of this thread (or of an adopted one) only counts

  if (count == 1) {
    start_process();
  } else {
    thread_ctx.obj = tls_create();
    // The allocator does not log for untracked blocks; the runtime cannot serve this thread.
    if (!TL_ASSERT_MSG(thread_ctx.obj != nullptr, "tlsctx.obj != nullptr")) return;
    thread_start(*thread_ctx.obj);
  }
}

void term() {
  std::unique_lock<std::mutex> lock(process_ctx.mutex);
  if (process_ctx.ref_count.load() == 0) return;
  sync_thread_ctx();
  if (!TL_ASSERT_MSG(thread_inits() > 0, "tlsctx.ref_count > 0")) return;
  if (thread_inits() == 1) {
    TL_ASSERT_MSG(thread_ctx.obj != nullptr, "tlsctx.obj != nullptr");
    if (process_ctx.ref_count.load() == 1) {
      stop_process(lock);
      thread_ctx.adopted = false;
      thread_ctx.ref_count = 1;  // dropped to 0 below
    } else if (thread_ctx.obj && !thread_ctx.adopted) {
      tls_t* t = thread_ctx.obj;
      lock.unlock();
      tls_teardown(t);
      lock.lock();
      thread_ctx.obj = nullptr;
    }
  }
  process_ctx.ref_count.fetch_sub(1);
  thread_ctx.ref_count -= 1;
}

// ---- [SECTION] Configure ------------------------------------------------------------------------

namespace {

void set_app_names(const string_t& name, const string_t& version) {
  string_set(process_ctx.app_name, name);
  std::string cname;
  for (const char* p = string_cstr(name); *p; ++p) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') cname += c;
  }
  string_set(process_ctx.app_cname, cname.c_str());
  string_set(process_ctx.app_lname, process_ctx.app_cname);
  string_transform(process_ctx.app_lname, to_lowercase);
  string_set(process_ctx.app_version, version);
}

}  // namespace

void configure(const string_t& name, const string_t& version, unsigned flags) {
  if (!TL_ASSERT_MSG(process_ctx.ref_count.load() > 0, "ctx.ref_count > 0")) return;
  set_app_names(name, version);
  context_t& ctx = process_ctx;
  dirname_set(ctx.datadir, STANDARDPATH_AppData);
  dirname_append(ctx.datadir, ctx.app_name);
  // false when it already exists; a folder that cannot be made leaves logging
  // to standard output only.
  filesys_mkdir(ctx.datadir);
  const char* lname = string_cstr(ctx.app_lname);
  if (flags & CONFIGURE_CrashDump) {
    filename_scope dump;
    filename_setf(dump, ctx.datadir, "%s_crash.dmp", lname);
    debug_enable_minidump(dump->str);
  }
  if (flags & CONFIGURE_LogFiles) {
    filename_setf(ctx.logfile, ctx.datadir, "%s_log.txt", lname);
    filename_scope history;
    filename_setf(history, ctx.datadir, "%s_history.txt", lname);
    log_enable_file(ctx.logfile.str, history->str);
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm lt;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &lt);
  log_writef(LOGLEVEL_Info, LOGMODULE_General, "date: %02d/%02d/%04d %02d:%02d:%02d.%03d", lt.tm_mday, lt.tm_mon + 1,
             lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec, int(tv.tv_usec / 1000));
  log_writef(LOGLEVEL_Info, LOGMODULE_General, "%s %s %s", string_cstr(ctx.app_name), platform_name(),
             string_cstr(ctx.app_version));
}

}  // namespace tl
