// Process context, thread states, slots, scratch strings, and the runtime's
// start-up and shutdown sequences.
#include "tl/core/context.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/metrics.h"
#include "tl/core/platform.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "contexthooks.h"
#include "services.h"

namespace tl {

TL_ENUM_DEFINE(contextslot, CONTEXTSLOT, TL_CONTEXTSLOT_LIST, Plain)
TL_ENUM_DEFINE(tlsslot, TLSSLOT, TL_TLSSLOT_LIST, Plain)

context_t process_ctx;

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

// Makes a thread state; called with the process mutex held.
tls_t* tls_create() {
  tls_t* t = static_cast<tls_t*>(memory_alloc(sizeof(tls_t), 8, TLS_TAG, MEMFLAG_DoNotTrack | MEMFLAG_ZeroClear));
  if (!t) return nullptr;
  t->thread_number = process_ctx.thread_counter++;
  t->stack_index = 0;
  array_init(t->scratch);
  for (auto& s : t->slots) s = slot_t{nullptr, nullptr, nullptr};
  return t;
}

void tls_release_scratch(tls_t* t) {
  for (string_t* s : t->scratch) {
    string_term(*s);
    memory_decref(s);
  }
  array_term(t->scratch);
}

void tls_free_slots(tls_t* t) {
  for (auto& s : t->slots) {
    if (s.obj && s.free) s.free(s.obj);
    s = slot_t{nullptr, nullptr, nullptr};
  }
}

// A thread's last term (or an adopted state at the last term of the process).
void tls_teardown(tls_t* t) {
  TL_ASSERT_MSG(t->stack_index == 0, "obj.stack_index == 0");
  tls_free_slots(t);
  msgtls_term(t->msg);
  logtls_term(t->log);
  tls_release_scratch(t);
  memory_decref(t);
}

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

context_t& get_context() {
  TL_ASSERT_MSG(process_ctx.ref_count.load() > 0, "ctx.ref_count > 0");
  return process_ctx;
}

uint32_t get_context_ref_count() { return process_ctx.ref_count.load(std::memory_order_acquire); }

bool has_tls() { return thread_ctx.obj != nullptr; }

tls_t* get_tls_ptr() {
  sync_thread_ctx();
  if (thread_ctx.ref_count > 0) return thread_ctx.obj;
  // Adopt a thread that never called init; the last term of the process releases it.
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
  logtls_init(t->log, t->thread_number);
  msgtls_init(t->msg);
  return t;
}

uint32_t tls_thread_number() {
  tls_t* t = get_tls_ptr();
  return t ? t->thread_number : 0;
}

logtls_t* tls_log() {
  tls_t* t = get_tls_ptr();
  return t ? &t->log : nullptr;
}

msgtls_t* tls_msg() {
  tls_t* t = get_tls_ptr();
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

const dirname_t& get_datadir() { return get_context().datadir; }
const filename_t& get_logfile() { return get_context().logfile; }
const string_t& get_app_name() { return get_context().app_name; }
const string_t& get_app_cname() { return get_context().app_cname; }
const string_t& get_app_lname() { return get_context().app_lname; }
const string_t& get_app_version() { return get_context().app_version; }
const string_t& get_empty_str() { return get_context().empty_str; }
const stringarray_t& get_empty_strarray() { return get_context().empty_strarray; }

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

// ---------------------------------------------------------------------------
// Start-up and shutdown

void init() {
  std::unique_lock<std::mutex> lock(process_ctx.mutex);
  if (process_ctx.ref_count.load() == 0) g_generation.fetch_add(1);
  sync_thread_ctx();
  uint32_t count = process_ctx.ref_count.fetch_add(1) + 1;
  thread_ctx.ref_count += 1;
  if (thread_ctx.obj) return;  // a later init of this thread (or of an adopted one) only counts

  if (count == 1) {
    process_ctx.thread_counter = 0;
    for (auto& s : process_ctx.slots) s = slot_t{nullptr, nullptr, nullptr};
    platform_process_init();
    metrics_context_init();
    memory_context_init();
    thread_ctx.obj = tls_create();
    TL_ASSERT_MSG(thread_ctx.obj != nullptr, "tlsctx.obj != nullptr");
    services_init_early();
    log_context_init();
    if (thread_ctx.obj) logtls_init(thread_ctx.obj->log, thread_ctx.obj->thread_number);
    debug_context_init();
    services_init_version();
    stringarray_init(process_ctx.empty_strarray);
    string_init(process_ctx.empty_str);
    string_init(process_ctx.app_name);
    string_init(process_ctx.app_cname);
    string_init(process_ctx.app_lname);
    string_init(process_ctx.app_version);
    string_init(process_ctx.datadir.str);
    string_init(process_ctx.logfile.str);
    string_init(process_ctx.logfile.dir.str);
    string_init(process_ctx.logfile.name);
    string_init(process_ctx.logfile.stem);
    string_init(process_ctx.logfile.ext);
    array_init(process_ctx.adopted);
    services_init_late();
    if (thread_ctx.obj) msgtls_init(thread_ctx.obj->msg);
    services_init_resources();
  } else {
    thread_ctx.obj = tls_create();
    // The allocator does not log for untracked blocks; the runtime cannot serve this thread.
    if (!TL_ASSERT_MSG(thread_ctx.obj != nullptr, "tlsctx.obj != nullptr")) return;
    logtls_init(thread_ctx.obj->log, thread_ctx.obj->thread_number);
    msgtls_init(thread_ctx.obj->msg);
  }
}

namespace {

// The last term of the process; entered with the process mutex held.
void term_process(std::unique_lock<std::mutex>& lock) {
  tls_t* self = thread_ctx.obj;
  // Singletons go first, while every core service still works. Their free
  // functions run outside the process mutex: they may join threads, and those
  // threads' own init and term need the mutex. Each slot is emptied just before
  // its own free, so a singleton's free still finds the later ones in place.
  lock.unlock();
  if (self) tls_free_slots(self);
  for (unsigned i = 0; i < NUM_SLOTS; ++i) {
    lock.lock();
    slot_t s = process_ctx.slots[i];
    process_ctx.slots[i] = slot_t{nullptr, nullptr, nullptr};
    lock.unlock();
    if (s.obj && s.free) s.free(s.obj);
  }
  // Adopted states carry thread slots too: taken out of the list under the
  // mutex, released outside it like the slots above (until none is left, should
  // a free have made a thread log without init).
  lock.lock();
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
  if (self) tls_release_scratch(self);
  services_term_resources();
  if (self) msgtls_term(self->msg);
  services_term_late();
  stringarray_term(process_ctx.empty_strarray);
  string_term(process_ctx.empty_str);
  string_term(process_ctx.app_name);
  string_term(process_ctx.app_cname);
  string_term(process_ctx.app_lname);
  string_term(process_ctx.app_version);
  string_term(process_ctx.datadir.str);
  filename_term(process_ctx.logfile);
  services_term_version();
  debug_context_term();
  memory_leakcheck();
  if (self) logtls_term(self->log);
  log_context_term();
  services_term_early();
  if (self) memory_decref(self);
  thread_ctx.obj = nullptr;
  memory_context_term();
  metrics_context_term();
}

}  // namespace

void term() {
  std::unique_lock<std::mutex> lock(process_ctx.mutex);
  if (process_ctx.ref_count.load() == 0) return;
  sync_thread_ctx();
  if (!TL_ASSERT_MSG(thread_inits() > 0, "tlsctx.ref_count > 0")) return;
  if (thread_inits() == 1) {
    TL_ASSERT_MSG(thread_ctx.obj != nullptr, "tlsctx.obj != nullptr");
    if (process_ctx.ref_count.load() == 1) {
      term_process(lock);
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

void configure(const string_t& name, const string_t& version, unsigned flags) {
  if (!TL_ASSERT_MSG(process_ctx.ref_count.load() > 0, "ctx.ref_count > 0")) return;
  set_app_names(name, version);
  services_configure(flags);
}

}  // namespace tl
