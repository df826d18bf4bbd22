// [SECTION] Interpreter record
// [SECTION] Output and queues
// [SECTION] Module apphooks
// [SECTION] Interruptible sleep
// [SECTION] Set-up and finalisation
// [SECTION] Running a script
// [SECTION] Interface
#define PY_SSIZE_T_CLEAN
#include "python/pythoninterp.h"

#include <Python.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "appenums.h"
#include "logic.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/path.h"

// The sanitizer build reports what the interpreter never frees (its interned
// objects, the allocations of a finalisation that is skipped); those belong
// to libpython alone.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }
#endif

// ---- [SECTION] Interpreter record ---------------------------------------------------------------

struct pythoninterpimpl_t {
  // Lock order: the interpreter lock first, then this mutex. The hooks take it while holding the
  // interpreter lock, so a thread that owns it must never wait for the interpreter lock, or the
  // two would block each other.
  std::mutex mutex;  // guards the flags and ids below
  // Set before the run asks for the interpreter lock and cleared after the run has given it back,
  // so it covers more than `active`.
  bool running = false;
  // Stays set after the run until pythoninterp_resume or the start of the next run clears it.
  bool stop = false;
  bool active = false;             // the script's own code may be executing
  // Goes up by one per run, so an interrupt asked for in run 4 is not raised in run 5.
  uint64_t generation = 0;         // of the run in progress
  // The same thread under two names: this one is what PyThreadState_SetAsyncExc takes, the next
  // one can be compared without calling Python.
  unsigned long script_ident = 0;  // Python's id of the script thread during a run
  std::thread::id script_thread;   // during a run
  bool interrupt_pending = false;  // the helper is to raise KeyboardInterrupt
  uint64_t interrupt_generation = 0;
  bool helper_quit = false;
  std::condition_variable helper_cv;
  std::condition_variable wake_cv;  // sleeps and waits of the script

  // Zero means no node: a run then subscribes to nothing and send_request answers itself.
  std::atomic<unsigned int> api_node{0};
  bool ready = false;
  std::thread::id setup_thread;
  // The thread state given up at the end of setup; impl_free restores it, on the same thread, to
  // finalise.
  PyThreadState* saved = nullptr;
  std::thread helper;

  // Script thread only.
  std::string out;
  std::string err;
  bool collecting_err = false;  // a traceback is being printed: no line logging
  tl::msgnode_t node;
  tl::msgbuilder_t builder;
  std::deque<std::string> replies;
  std::deque<std::string> events;
  // Requests sent whose reply has not come yet; recv_reply waits only while this is above zero.
  uint32_t outstanding = 0;
  bool events_dropped = false;
  std::chrono::steady_clock::time_point last_pump{};
};

namespace {

// Stands in for a reply that cannot come, because the request did not leave, or that came without
// its JSON content.
const char* const k_fallback_reply =
    "{ \"msg_type\": \"Reply\", \"msg_id\": 0, \"msg_seq_num\": 0, \"msg_result\": false }";

std::mutex g_create_mutex;
const char* g_test_search_path = nullptr;
// The module's functions get no user pointer, so they find the record here. It is cleared only
// when the record is freed.
pythoninterpimpl_t* g_impl = nullptr;  // the process record, for the module's functions

// The hooks' pumping slice: a stop is seen within this.
constexpr int64_t PUMP_SLICE_MS = 20;
// A sleep wakes at least this often to look at the channel.
constexpr auto SLEEP_SLICE = std::chrono::milliseconds(100);
constexpr auto STATUS_PUMP_INTERVAL = std::chrono::milliseconds(10);

// False for threads the script starts itself, and for every thread between runs: the queues and
// the pending output have no lock and belong to the script thread alone.
bool on_script_thread(pythoninterpimpl_t& impl) {
  std::lock_guard<std::mutex> lock(impl.mutex);
  return impl.running && impl.script_thread == std::this_thread::get_id();
}

bool stop_requested(pythoninterpimpl_t& impl) {
  std::lock_guard<std::mutex> lock(impl.mutex);
  return impl.stop;
}

// ---- [SECTION] Output and queues ----------------------------------------------------------------

void log_text(bool is_err, const char* p, size_t n) {
  tl::string_scope text;
  tl::string_set(text, p, n);
  tl::log_write(is_err ? tl::LOGLEVEL_Error : tl::LOGLEVEL_Info, tl::LOGMODULE_Script, text.value);
}

void flush_pending(std::string& pending, bool is_err) {
  if (pending.empty()) return;
  log_text(is_err, pending.data(), pending.size());
  pending.clear();
}

// Each completed line group becomes one entry; a partial line waits for the
// rest, unless it has grown past the bound.
void write_output(pythoninterpimpl_t& impl, bool is_err, const char* p, size_t n) {
  std::string& pending = is_err ? impl.err : impl.out;
  pending.append(p, n);
  // While a traceback is printed the text only gathers, even past the bound, so that run_locked
  // can log it as one entry.
  if (is_err && impl.collecting_err) return;
  // The new bytes are enough to search: text kept from earlier calls was already cut after its
  // last line end.
  if (std::memchr(p, '\n', n)) {
    // With "ab" pending, writing "c\nd\ne" makes "abc\nd\ne": the last line end is at 5, so
    // "abc\nd" is logged as one entry and "e" stays pending.
    const size_t last = pending.rfind('\n');
    log_text(is_err, pending.data(), last);
    pending.erase(0, last + 1);
  }
  if (pending.size() >= PYTHONINTERP_MAX_PENDING_OUTPUT) flush_pending(pending, is_err);
}

// A script's own thread: its text goes to the log at once, without its line end.
void write_direct(bool is_err, const char* p, size_t n) {
  while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r')) --n;
  // A text of nothing but line ends, such as the one print writes last, makes no entry.
  if (n > 0) log_text(is_err, p, n);
}

// The pumps in the hooks and in the sleep run with the interpreter lock released, so this handler
// must not touch a Python object; it queues plain std::string copies for the hooks to convert.
void engine_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
  pythoninterpimpl_t& impl = *static_cast<pythoninterpimpl_t*>(user);
  const tl::msgtype_t type = tl::msg_type(msg);
  tl::string_scope text;
  if (type == tl::MSGTYPE_Event && tl::msg_id(msg) == PYTHONMSG_APIEvent) {
    if (!tl::msgdata_getref(tl::msg_data(msg), nullptr, PYTHONFIELD_JSONContent, text.value)) return;
    if (impl.events.size() >= PYTHONINTERP_MAX_EVENTS) {
      // The oldest goes before the new one enters, so the queue never exceeds the bound. The
      // warning comes once per run, as run_locked clears the flag.
      impl.events.pop_front();
      if (!impl.events_dropped)
        tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script,
                       "script takes its events too slowly: dropping the oldest (%llu kept)",
                       static_cast<unsigned long long>(PYTHONINTERP_MAX_EVENTS));
      impl.events_dropped = true;
    }
    impl.events.emplace_back(tl::string_cstr(text), tl::string_length(text));
  } else if (type == tl::MSGTYPE_Reply && tl::msg_id(msg) == PYTHONMSG_APICommand) {
    // Counting an unmatched reply would lower `outstanding` for a request still under way and end
    // the wait in recv_reply too early.
    if (!tl::msgnode_reply_matched(node)) return;
    if (impl.outstanding > 0) impl.outstanding -= 1;
    // Every matched reply adds exactly one entry, the fallback if need be, so a script that reads
    // one reply per request stays in step.
    if (tl::msgdata_getref(tl::msg_data(msg), nullptr, PYTHONFIELD_JSONContent, text.value))
      impl.replies.emplace_back(tl::string_cstr(text), tl::string_length(text));
    else
      impl.replies.emplace_back(k_fallback_reply);
  }
}

// Pumps the calling thread's channel in short slices with the interpreter
// lock released, until `done`, a stop, the end of messages or the bound.
template <typename F>
void pump_released(pythoninterpimpl_t& impl, int64_t bound_ms, F done) {
  // The macro pair opens and closes a block and takes the interpreter lock back at its end, so the
  // loop may be left by break but never by return.
  Py_BEGIN_ALLOW_THREADS;
  // With a bound of -1 this lies in the past, but it is never looked at: both tests of the time
  // ask for bound_ms >= 0 first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (!done() && !stop_requested(impl) && !tl::msgchannel_eom()) {
    const auto now = std::chrono::steady_clock::now();
    if (bound_ms >= 0 && now >= until) break;
    int64_t slice = PUMP_SLICE_MS;
    if (bound_ms >= 0) {
      // Microseconds keep a short bound exact: the 1 ms of recv_event gives a slice of at most
      // 1000, where a full one is 20000.
      const int64_t left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
      slice = left < PUMP_SLICE_MS * 1000 ? left : PUMP_SLICE_MS * 1000;
      tl::msgchannel_pump(slice, tl::TIMEUNIT_Microseconds);
    } else {
      tl::msgchannel_pump(slice, tl::TIMEUNIT_Milliseconds);
    }
  }
  Py_END_ALLOW_THREADS;
}

// The queue must not be empty. Invalid UTF-8 becomes replacement characters instead of an
// exception in the script.
PyObject* pop_text(std::deque<std::string>& queue) {
  std::string text = std::move(queue.front());
  queue.pop_front();
  return PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "replace");
}

// ---- [SECTION] Module apphooks ------------------------------------------------------------------

PyObject* not_here(const char* name) {
  // Sets the error and returns null, so a hook can leave with `return not_here(...)`.
  PyErr_Format(PyExc_RuntimeError, "apphooks.%s is only available on the script's own thread", name);
  return nullptr;
}

PyObject* write_common(PyObject* args, bool is_err) {
  PyObject* s = nullptr;
  if (!PyArg_ParseTuple(args, is_err ? "U:write_stderr" : "U:write_stdout", &s)) return nullptr;
  // A lone surrogate, which strict UTF-8 encoding refuses, becomes "?", so printing odd text does
  // not fail the script.
  PyObject* bytes = PyUnicode_AsEncodedString(s, "utf-8", "replace");
  if (!bytes) return nullptr;
  const char* p = PyBytes_AS_STRING(bytes);
  const size_t n = size_t(PyBytes_GET_SIZE(bytes));
  if (g_impl && on_script_thread(*g_impl))
    write_output(*g_impl, is_err, p, n);
  else
    write_direct(is_err, p, n);
  Py_DECREF(bytes);
  // The count is in UTF-8 bytes, not characters: "é" and a line end give 3.
  return PyLong_FromSize_t(n);
}

PyObject* hook_write_stdout(PyObject*, PyObject* args) { return write_common(args, false); }
PyObject* hook_write_stderr(PyObject*, PyObject* args) { return write_common(args, true); }

PyObject* hook_check_status(PyObject*, PyObject*) {
  if (!g_impl || !on_script_thread(*g_impl)) return not_here("check_status");
  // The end of messages is seen only by a pump: look at the channel now and
  // then, without making a tight polling loop pay for it every time.
  pythoninterpimpl_t& impl = *g_impl;
  const auto now = std::chrono::steady_clock::now();
  if (now - impl.last_pump >= STATUS_PUMP_INTERVAL) {
    impl.last_pump = now;
    Py_BEGIN_ALLOW_THREADS;
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    Py_END_ALLOW_THREADS;
  }
  // Read after the pump, which is what brings the end of messages to light. Any one of the three
  // signals makes the answer False.
  const bool go_on = !stop_requested(*g_impl) && !tl::msgchannel_eom() && !exit_requested.load();
  return PyBool_FromLong(go_on ? 1 : 0);
}

PyObject* hook_send_request(PyObject*, PyObject* args) {
  PyObject* s = nullptr;
  if (!PyArg_ParseTuple(args, "U:send_request", &s)) return nullptr;
  if (!g_impl || !on_script_thread(*g_impl)) return not_here("send_request");
  pythoninterpimpl_t& impl = *g_impl;
  Py_ssize_t n = 0;
  // The buffer belongs to the str, which the arguments keep alive during the call. Text with no
  // UTF-8 form leaves its exception set and nothing is counted as sent.
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) return nullptr;
  // Read once, so the test and the send use the same node even if it is changed meanwhile.
  const unsigned int hub = impl.api_node.load();
  bool sent = false;
  if (hub != 0) {
    tl::msgbuilder_t& b = impl.builder;
    tl::msgbuilder_lock(b);
    tl::msg_t* msg = nullptr;
    // The chain stops at the first step that fails, and `sent` stays false; the builder is
    // unlocked either way.
    sent = tl::msgbuilder_begin(b, PYTHONMSG_APICommand, tl::MSGDATATYPE_Object) &&
           tl::msgbuilder_add(b, PYTHONFIELD_JSONContent, tl::string_make(p, size_t(n))) &&
           tl::msgbuilder_end(b, &msg) && tl::msgnode_sendrequest(impl.node, hub, 0, msg);
    tl::msgbuilder_unlock(b);
  }
  // No reply will come for a request that did not leave: answer it here, so
  // the script's recv_reply does not wait for nothing.
  if (sent)
    impl.outstanding += 1;
  else
    impl.replies.emplace_back(k_fallback_reply);
  Py_RETURN_NONE;
}

PyObject* hook_recv_reply(PyObject*, PyObject*) {
  if (!g_impl || !on_script_thread(*g_impl)) return not_here("recv_reply");
  pythoninterpimpl_t& impl = *g_impl;
  // Waits without a time bound, but only when a reply is due. A stop or the end of messages also
  // ends the wait, and the script then gets None.
  if (impl.replies.empty() && impl.outstanding > 0)
    pump_released(impl, -1, [&] { return !impl.replies.empty() || impl.outstanding == 0; });
  if (impl.replies.empty()) Py_RETURN_NONE;
  return pop_text(impl.replies);
}

PyObject* hook_recv_event(PyObject*, PyObject*) {
  if (!g_impl || !on_script_thread(*g_impl)) return not_here("recv_event");
  pythoninterpimpl_t& impl = *g_impl;
  // Waits 1 ms at most, so a script can call this in a loop without spinning and without being
  // held up when there are no events.
  if (impl.events.empty()) pump_released(impl, 1, [&] { return !impl.events.empty(); });
  if (impl.events.empty()) Py_RETURN_NONE;
  return pop_text(impl.events);
}

PyMethodDef k_hooks[] = {
    {"check_status", hook_check_status, METH_NOARGS, "Check if app is still running"},
    {"write_stdout", hook_write_stdout, METH_VARARGS, "Write output to application info log"},
    {"write_stderr", hook_write_stderr, METH_VARARGS, "Write output to application error log"},
    {"send_request", hook_send_request, METH_VARARGS, "Send request message to application API"},
    {"recv_reply", hook_recv_reply, METH_NOARGS, "Receive response message from application API"},
    {"recv_event", hook_recv_event, METH_NOARGS, "Receive event message from application API"},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals and does not support
// sub-interpreters.
PyModuleDef k_module = {
    PyModuleDef_HEAD_INIT,
    "apphooks",
    "Module that provides output to application log",
    -1,
    k_hooks,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* init_apphooks() { return PyModule_Create(&k_module); }

// ---- [SECTION] Interruptible sleep --------------------------------------------------------------

// In place of time.sleep: the same arguments and errors, but the script
// thread's sleep ends at a stop (the KeyboardInterrupt follows) and looks at
// its channel's end of messages at least every 100 ms.
PyObject* interruptible_sleep(PyObject*, PyObject* args) {
  double secs = 0.0;
  if (!PyArg_ParseTuple(args, "d:sleep", &secs)) return nullptr;
  // Must come before the sign test: every comparison with NaN is false, so it would pass as a
  // valid length and reach the conversion below.
  if (std::isnan(secs)) {
    PyErr_SetString(PyExc_ValueError, "Invalid value NaN (not a number)");
    return nullptr;
  }
  if (secs < 0) {
    PyErr_SetString(PyExc_ValueError, "sleep length must be non-negative");
    return nullptr;
  }
  // Keeps the deadline representable: 1e9 seconds are 1e18 nanoseconds, while a signed 64-bit
  // count ends near 9.2e18.
  if (secs > 1e9) secs = 1e9;
  pythoninterpimpl_t* impl = g_impl;
  // Other Python threads sleep in the same slices but to their full length: a stop is meant for
  // the script thread, and only that thread pumps.
  const bool script = impl && on_script_thread(*impl);
  Py_BEGIN_ALLOW_THREADS;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(secs));
  if (!impl) {
    std::this_thread::sleep_until(deadline);
  } else {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // A sleep of 250 ms is waited for in slices of 100, 100 and 50 ms.
      const auto until = deadline - now > SLEEP_SLICE ? now + SLEEP_SLICE : deadline;
      {
        std::unique_lock<std::mutex> lock(impl->mutex);
        if (script && impl->stop) break;
        // The predicate lets the wait go on after a spurious wake-up, and after a stop on any
        // thread but the script's.
        impl->wake_cv.wait_until(lock, until, [&] { return script && impl->stop; });
        if (script && impl->stop) break;
      }
      if (script) {
        tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
        // The sleep then returns early and without an error; the script learns the reason from
        // check_status.
        if (tl::msgchannel_eom()) break;
      }
    }
  }
  Py_END_ALLOW_THREADS;
  Py_RETURN_NONE;
}

PyMethodDef k_sleep_def = {"sleep", interruptible_sleep, METH_VARARGS,
                           "sleep(seconds)\n\nDelay execution for a given number of seconds."};

// ---- [SECTION] Set-up and finalisation ----------------------------------------------------------

// Raises KeyboardInterrupt in the script thread on request. It takes the
// interpreter lock here, so the thread that asks for a stop never waits for
// the script.
void helper_main(pythoninterpimpl_t* impl) {
  std::unique_lock<std::mutex> lock(impl->mutex);
  for (;;) {
    impl->helper_cv.wait(lock, [&] { return impl->helper_quit || impl->interrupt_pending; });
    // Quitting comes before a pending interrupt, which is dropped: impl_free is waiting to join
    // this thread.
    if (impl->helper_quit) return;
    impl->interrupt_pending = false;
    const uint64_t generation = impl->interrupt_generation;
    // The mutex must be free before the interpreter lock is asked for: the script may hold that
    // lock while a hook waits for this mutex. It is taken again only once the interpreter lock is
    // held.
    lock.unlock();
    PyGILState_STATE g = PyGILState_Ensure();
    lock.lock();
    // Only into the run it was asked for: the run clears its own pending
    // exception, holding the lock, before it ends.
    if (impl->active && impl->generation == generation)
      PyThreadState_SetAsyncExc(impl->script_ident, PyExc_KeyboardInterrupt);
    lock.unlock();
    PyGILState_Release(g);
    lock.lock();
  }
}

bool status_ok(PyStatus status, const char* what) {
  // Both an error and a request to exit count as an exception here; the function name and the
  // message may be null, hence the tests below.
  if (!PyStatus_Exception(status)) return true;
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "python: %s failed: %s%s%s", what,
                 status.func ? status.func : "", status.func ? ": " : "", status.err_msg ? status.err_msg : "");
  return false;
}

void append_path(PyObject* sys_path, const tl::dirname_t& dir) {
  // Decodes with the file system's encoding, so path bytes that are not valid text survive. The
  // list takes its own reference, so this one is released in either case.
  PyObject* s = PyUnicode_DecodeFSDefault(tl::dirname_cstr(dir));
  if (!s || PyList_Append(sys_path, s) != 0) {
    PyErr_Clear();
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "python: cannot add to the module path: %s",
                   tl::dirname_cstr(dir));
  }
  Py_XDECREF(s);
}

void resource_dir(tl::dirname_t& out, const char* name) {
  tl::dirname_set(out, tl::STANDARDPATH_AppResource);
  tl::dirname_append(out, name);
}

// The library stays the system's: a bundled "libs" folder alone lacks the
// standard modules (encodings among them) and the start would fail.
bool setup(pythoninterpimpl_t& impl) {
  PyConfig config;
  // The isolated configuration ignores the PYTHON* environment variables and the user's site
  // folder, so the user's own Python settings do not reach the scripts.
  PyConfig_InitIsolatedConfig(&config);
  // Leaves SIGINT to the application; a stop reaches the script through the helper thread instead.
  config.install_signal_handlers = 0;
  tl::filename_scope exe;
  tl::filename_setexe(exe);
  if (tl::filename_is_valid(exe) &&
      !status_ok(PyConfig_SetBytesString(&config, &config.program_name, tl::filename_cstr(exe)), "program name")) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "python: program name left out: %s",
                   tl::filename_cstr(exe));
  }
  if (g_test_search_path) {
    // Tells Python to take the list as given and not to work out its own search path.
    config.module_search_paths_set = 1;
    wchar_t* folder = Py_DecodeLocale(g_test_search_path, nullptr);
    if (folder) status_ok(PyWideStringList_Append(&config.module_search_paths, folder), "module path");
    // The list holds a copy of the folder's name, so the decoded one is freed here; a null pointer
    // is accepted.
    PyMem_RawFree(folder);
  }
  // Built-in modules have to be registered before the interpreter starts.
  if (PyImport_AppendInittab("apphooks", init_apphooks) != 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "python: cannot register module apphooks");
    PyConfig_Clear(&config);
    return false;
  }
  const bool started = status_ok(Py_InitializeFromConfig(&config), "start");
  PyConfig_Clear(&config);
  if (!started) return false;

  // threading takes the thread that first imports it for its main thread. Importing it here makes
  // that the set-up thread, not whichever thread runs the first script, and live_script_threads
  // relies on this to leave out the right one.
  if (PyObject* threading = PyImport_ImportModule("threading"))
    Py_DECREF(threading);
  else
    PyErr_Clear();
  PyObject* time = PyImport_ImportModule("time");
  // Python keeps a pointer to the definition, which is why k_sleep_def is static. The attribute is
  // replaced before any script runs, so `from time import sleep` gets this function too.
  PyObject* sleep = PyCFunction_New(&k_sleep_def, nullptr);
  if (!time || !sleep || PyObject_SetAttrString(time, "sleep", sleep) != 0) {
    PyErr_Clear();
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "python: time.sleep stays uninterruptible");
  }
  Py_XDECREF(sleep);
  Py_XDECREF(time);
  if (PyObject* sys_path = PySys_GetObject("path")) {  // borrowed
    tl::dirname_scope dir;
    resource_dir(dir, "libs");
    // Both folders go to the end of the path, so a standard module wins over one of the same name
    // in them.
    if (tl::filesys_exists(dir.value)) append_path(sys_path, dir);
    resource_dir(dir, "scripts");
    append_path(sys_path, dir);
  }
  impl.setup_thread = std::this_thread::get_id();
  // Gives up the interpreter lock that the start left with this thread; without this,
  // PyGILState_Ensure on the helper or on a script thread would wait for ever.
  impl.saved = PyEval_SaveThread();
  impl.helper = std::thread(helper_main, &impl);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script, "python initialised");
  return true;
}

void* impl_alloc() {
  pythoninterpimpl_t* impl = new (std::nothrow) pythoninterpimpl_t;
  if (!impl) return nullptr;
  tl::msgnode_init(impl->node);
  tl::msgbuilder_init(impl->builder);
  // Set before setup, so the record can be found as soon as the interpreter can call a hook.
  g_impl = impl;
  impl->ready = setup(*impl);
  if (!impl->ready) tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "failed to initialise python");
  // A failed set-up still returns the record, with `ready` false, and pythoninterp_run then
  // refuses with a log entry.
  return impl;
}

// Counts the threads a script started that are neither daemons nor done.
long live_script_threads() {
  PyObject* globals = PyDict_New();
  if (!globals) return 0;
  // Code run as file input returns None, so the count is left under the name "n" and fetched from
  // the dictionary.
  PyObject* r = PyRun_String(
      "import threading\n"
      "n = sum(1 for t in threading.enumerate()\n"
      "        if t is not threading.main_thread() and not t.daemon and t.is_alive())\n",
      Py_file_input, globals, globals);
  // If the snippet fails the answer stays 0, and finalisation goes ahead.
  long n = 0;
  if (r) {
    if (PyObject* v = PyDict_GetItemString(globals, "n")) n = PyLong_AsLong(v);
  }
  PyErr_Clear();
  Py_XDECREF(r);
  Py_DECREF(globals);
  return n;
}

void impl_free(void* p) {
  pythoninterpimpl_t* impl = static_cast<pythoninterpimpl_t*>(p);
  {
    // Set under the mutex, so the change cannot fall between the helper's test and its wait, where
    // the notification would be lost.
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->helper_quit = true;
  }
  impl->helper_cv.notify_all();
  // The helper has to be gone before finalisation, since it may ask for the interpreter lock. This
  // thread must not hold that lock here, or the join could wait for ever.
  if (impl->helper.joinable()) impl->helper.join();
  bool keep = false;
  if (impl->ready) {
    bool running = false;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      running = impl->running;
    }
    if (running) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script,
                     "a script is still running: the python interpreter is not finalised");
      // The script still uses both the interpreter and the record, so both are left in place.
      keep = true;
    } else if (impl->setup_thread != std::this_thread::get_id()) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script,
                     "python was set up on another thread: the interpreter is not finalised");
      keep = true;
    } else {
      // The saved state belongs to the thread that did the set-up, hence the test above.
      PyEval_RestoreThread(impl->saved);
      const long alive = live_script_threads();
      if (alive > 0) {
        // Finalising would wait for them, for ever if they never end.
        tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script,
                       "%ld script threads still running: the python interpreter is not finalised", alive);
        // Gives the interpreter lock back, so the remaining threads can go on running.
        PyEval_SaveThread();
        keep = true;
      } else if (Py_FinalizeEx() != 0) {
        tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "python finalisation reported an error");
      }
    }
  }
  // Threads that may still call into the module keep the record (reachable
  // through g_impl).
  if (keep) return;
  // Reached after finalisation or after a failed set-up, when no Python code is left to look for
  // the record.
  g_impl = nullptr;
  tl::msgbuilder_term(impl->builder);
  tl::msgnode_term(impl->node);
  delete impl;
}

}  // namespace

// ---- [SECTION] Running a script -----------------------------------------------------------------

namespace {

PyObject* make_str(const tl::string_t& s) {
  return PyUnicode_DecodeUTF8(tl::string_cstr(s), Py_ssize_t(tl::string_length(s)), "replace");
}

// The catchers' methods look up apphooks in the snippet's namespace, which they keep alive after
// run_snippet has released it. flush does nothing, because complete lines are logged as they are
// written and run_locked logs the rest at the end.
const char* const k_prologue =
    "import sys\n"
    "import apphooks\n"
    "class STDOUTCatcher:\n"
    "    def write(self, content):\n"
    "        return apphooks.write_stdout(content)\n"
    "    def flush(self):\n"
    "        pass\n"
    "class STDERRCatcher:\n"
    "    def write(self, content):\n"
    "        return apphooks.write_stderr(content)\n"
    "    def flush(self):\n"
    "        pass\n"
    "sys.stdout = STDOUTCatcher()\n"
    "sys.stderr = STDERRCatcher()\n"
    "sys.stdout.encoding = 'utf-8'\n"
    "sys.stderr.encoding = 'utf-8'\n";

// Python keeps its original streams under the double-underscore names; putting them back takes the
// catchers out of use between runs.
const char* const k_epilogue = "import sys\nsys.stdout = sys.__stdout__\nsys.stderr = sys.__stderr__\n";

// Runs a piece of the engine's own Python in a namespace of its own.
int run_snippet(const char* code) {
  PyObject* d = PyDict_New();
  if (!d) return -1;
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  if (builtins) PyDict_SetItemString(d, "__builtins__", builtins);
  PyObject* r = PyRun_String(code, Py_file_input, d, d);
  const int result = r ? 0 : -1;
  Py_XDECREF(r);
  // A failure is reported by the result alone: an exception left set would disturb the next Python
  // call.
  PyErr_Clear();
  Py_DECREF(d);
  return result;
}

// Fresh globals for one run: the parameters as str names, then the module
// names, which a parameter cannot replace.
PyObject* make_globals(const tl::string_t& path, const tl::stringarray_t& parameters) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  const size_t n = tl::stringarray_size(parameters);
  // The array alternates names and values. A last name without a value is ignored: of five
  // entries, 0 to 3 make two pairs and 4 is left out.
  for (size_t i = 0; i + 1 < n; i += 2) {
    const tl::string_t& name = tl::stringarray_get(parameters, i);
    const tl::string_t& value = tl::stringarray_get(parameters, i + 1);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script, "script parameter [%s]: \"%s\"", TL_LOG_TEXT(name),
                   TL_LOG_TEXT(value));
    PyObject* k = make_str(name);
    PyObject* v = make_str(value);
    // A parameter that cannot be set is logged and left out, and the run goes on without it. The
    // dictionary takes its own references.
    if (!k || !v || PyDict_SetItem(d, k, v) != 0) {
      PyErr_Clear();
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "failed to set script parameters");
    }
    Py_XDECREF(k);
    Py_XDECREF(v);
  }
  PyObject* main_name = PyUnicode_FromString("__main__");
  PyObject* file = make_str(path);
  PyObject* builtins = PyImport_ImportModule("builtins");
  // The name "__main__" makes a script's `if __name__ == "__main__":` part run. If one of the
  // three cannot be set, null is returned and the script is not started.
  const bool ok = main_name && file && builtins && PyDict_SetItemString(d, "__name__", main_name) == 0 &&
                  PyDict_SetItemString(d, "__file__", file) == 0 &&
                  PyDict_SetItemString(d, "__builtins__", builtins) == 0;
  Py_XDECREF(main_name);
  Py_XDECREF(file);
  Py_XDECREF(builtins);
  if (!ok) {
    PyErr_Clear();
    Py_DECREF(d);
    return nullptr;
  }
  return d;
}

bool set_argv(const tl::string_t& path, const tl::stringarray_t& argv) {
  const size_t n = tl::stringarray_size(argv);
  PyObject* list = PyList_New(0);
  if (!list) return false;
  bool ok = true;
  auto add = [&](const tl::string_t& s) {
    PyObject* v = make_str(s);
    // `ok` stays false after the first failure, so a list with a gap in it is never installed as
    // sys.argv.
    ok = ok && v && PyList_Append(list, v) == 0;
    Py_XDECREF(v);
  };
  // As usual in Python the path comes first: arguments "a" and "b" give [path, "a", "b"], though
  // the log numbers them 0 and 1.
  add(path);
  for (size_t i = 0; i < n; ++i) {
    const tl::string_t& a = tl::stringarray_get(argv, i);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script, "script argv[%llu]: %s", static_cast<unsigned long long>(i),
                   TL_LOG_TEXT(a));
    add(a);
  }
  ok = ok && PySys_SetObject("argv", list) == 0;
  Py_DECREF(list);
  if (!ok) PyErr_Clear();
  return ok;
}

void begin_active(pythoninterpimpl_t& impl) {
  // One lock covers setting `active` and reading `stop`: a stop either comes earlier and is seen
  // here, or comes later, finds `active` set and posts the interrupt itself.
  std::lock_guard<std::mutex> lock(impl.mutex);
  impl.active = true;
  // A stop that came while the run was being prepared.
  if (impl.stop) {
    impl.interrupt_pending = true;
    impl.interrupt_generation = impl.generation;
    impl.helper_cv.notify_all();
  }
}

// Holding the interpreter lock: no KeyboardInterrupt may reach what follows.
void end_active(pythoninterpimpl_t& impl) {
  unsigned long ident = 0;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.active = false;
    impl.interrupt_pending = false;
    ident = impl.script_ident;
  }
  // Null takes back an exception that was posted but not yet delivered. No new one can follow: the
  // helper needs the interpreter lock, which this thread holds, and then finds `active` false.
  PyThreadState_SetAsyncExc(ident, nullptr);
}

bool run_locked(pythoninterpimpl_t& impl, const tl::string_t& path, const tl::string_t& source,
                const tl::stringarray_t& argv, const tl::stringarray_t& parameters) {
  const int prologue = run_snippet(k_prologue);
  if (prologue != 0)
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "failed to redirect python output to log: %d", prologue);
  // The outcome is not checked: if the list cannot be set, the script runs with the sys.argv
  // already there.
  set_argv(path, argv);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script, "starting script: %s", TL_LOG_TEXT(path));
  PyObject* globals = make_globals(path, parameters);
  if (!globals) tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "failed to set script parameters");

  // Leftovers of an earlier run go before the node is attached, so nothing that arrives for this
  // run is thrown away.
  impl.out.clear();
  impl.err.clear();
  impl.replies.clear();
  impl.events.clear();
  impl.outstanding = 0;
  impl.events_dropped = false;
  PyErr_Clear();
  tl::msgchannel_setname(tl::msgnode_id(impl.node), tl::string_make("interp"));
  tl::msgnode_attach(impl.node, engine_handle, &impl);
  // Read once, so the run unsubscribes from the node it subscribed to even if
  // pythoninterp_set_apinode is called meanwhile.
  const unsigned int hub = impl.api_node.load();
  if (hub != 0) tl::msgnode_subscribe(impl.node, hub);

  PyObject* result = nullptr;
  if (globals) {
    // Compiled before begin_active, as only the script's own code may be interrupted. A syntax
    // error leaves `result` null and is reported below like any other exception.
    PyObject* code = Py_CompileString(tl::string_cstr(source), tl::string_cstr(path), Py_file_input);
    if (code) {
      begin_active(impl);
      // The same dictionary serves as globals and locals, as at the top level of a module.
      result = PyEval_EvalCode(code, globals, globals);
      Py_DECREF(code);
    }
  }
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Must come before the reporting and clean-up below: a late KeyboardInterrupt would strike the
  // traceback printing or the epilogue.
  end_active(impl);

  if (hub != 0) tl::msgnode_unsubscribe(impl.node, hub);
  tl::msgnode_detach(impl.node);
  // A last line without its line end is still pending and is logged now, ahead of the script's
  // outcome.
  flush_pending(impl.out, false);
  flush_pending(impl.err, true);

  const bool stopped = stop_requested(impl);
  bool ok = false;
  // A stop outranks the other outcomes: a script that ended in KeyboardInterrupt is logged without
  // a traceback, and one that finished in spite of the stop does not count as completed.
  if (stopped) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "script stopped");
  } else if (result) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script, "script completed");
    ok = true;
  } else if (type && PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "script exited");
  } else if (type) {
    // Printed by the interpreter into the catcher, then logged as one entry.
    PyErr_NormalizeException(&type, &value, &traceback);
    // PyErr_Fetch hands the traceback over apart from the exception; it is put back on the object
    // before printing.
    if (traceback && value) PyException_SetTraceback(value, traceback);
    // Nothing is pending after the flush above, so the entry begins with this heading and the
    // traceback is added to it through the catcher.
    impl.err = "script failed, reported error:\n";
    impl.collecting_err = true;
    PyErr_Display(type, value, traceback);
    impl.collecting_err = false;
    PyErr_Clear();
    while (!impl.err.empty() && impl.err.back() == '\n') impl.err.pop_back();
    flush_pending(impl.err, true);
  } else {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "script failed without an error");
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  Py_XDECREF(result);
  if (globals) {
    // Functions of the script refer back to their globals: break the cycle.
    PyDict_Clear(globals);
    Py_DECREF(globals);
  }
  // Clearing the globals can run the script's destructors, which may raise or print: the error is
  // dropped here, and a partial line is dropped after the epilogue.
  PyErr_Clear();
  run_snippet(k_epilogue);
  impl.out.clear();
  impl.err.clear();
  return ok;
}

}  // namespace

// ---- [SECTION] Interface ------------------------------------------------------------------------

void pythoninterp_init(pythoninterp_t& obj) {
  // Keeps two threads from registering the interpreter at the same time.
  std::lock_guard<std::mutex> lock(g_create_mutex);
  obj.impl =
      static_cast<pythoninterpimpl_t*>(tl::register_context(tl::CONTEXTSLOT_ScriptInterpreter, impl_alloc, impl_free));
}

// Only lets go of the handle; the record stays registered with the context, which was given
// impl_free to end it.
void pythoninterp_term(pythoninterp_t& obj) { obj.impl = nullptr; }

// Only setup reads this, so it has to be set before the interpreter starts. The pointer is kept,
// not the text.
void pythoninterp_set_search_path_for_test(const char* folder) { g_test_search_path = folder; }

bool pythoninterp_is_ready(const pythoninterp_t& obj) { return obj.impl && obj.impl->ready; }

void pythoninterp_set_apinode(pythoninterp_t& obj, unsigned int node_id) {
  if (obj.impl) obj.impl->api_node.store(node_id);
}

bool pythoninterp_run(pythoninterp_t& obj, const tl::string_t& path, const tl::stringarray_t& argv,
                      const tl::stringarray_t& parameters, tl::string_t& result) {
  tl::string_clear(result);
  pythoninterpimpl_t* impl = obj.impl;
  if (!impl || !impl->ready) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "python is not available, not running: %s",
                   TL_LOG_TEXT(path));
    return false;
  }
  tl::textfile_t file;
  tl::textfile_init(file);
  // Loaded before the run's state is touched, so a file that cannot be read leaves the flags as
  // they were.
  if (!tl::textfile_load(file, path)) {
    tl::textfile_term(file);
    return false;
  }
  {
    // Set before the interpreter lock is asked for, which may take a while:
    // pythoninterp_is_running is already true then, and a stop from here on is kept for
    // begin_active. The record has room for one script, so callers must not start two runs at
    // once.
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->running = true;
    impl->stop = false;
    impl->script_thread = std::this_thread::get_id();
  }
  PyGILState_STATE g = PyGILState_Ensure();
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    // Changed while holding the interpreter lock, as the helper does when it compares the
    // generation and uses the id.
    impl->generation += 1;
    impl->script_ident = PyThread_get_thread_ident();
  }
  const bool ok = run_locked(*impl, path, tl::textfile_str(file), argv, parameters);
  PyGILState_Release(g);
  impl->replies.clear();
  impl->events.clear();
  impl->outstanding = 0;
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    // Cleared only after the interpreter lock has been released, because impl_free takes a false
    // value as leave to finalise.
    impl->running = false;
    impl->script_thread = std::thread::id();
  }
  tl::textfile_term(file);
  return ok;
}

void pythoninterp_stop(pythoninterp_t& obj) {
  pythoninterpimpl_t* impl = obj.impl;
  if (!impl) return;
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->stop = true;
    // Outside the script's own code only the flag is set. If the run is still being prepared,
    // begin_active turns it into an interrupt.
    if (impl->active) {
      impl->interrupt_pending = true;
      impl->interrupt_generation = impl->generation;
      impl->helper_cv.notify_all();
    }
  }
  // Ends a sleep at once instead of after its slice; a wait in recv_reply sees the flag after its
  // current 20 ms slice.
  impl->wake_cv.notify_all();
}

void pythoninterp_resume(pythoninterp_t& obj) {
  if (!obj.impl) return;
  std::lock_guard<std::mutex> lock(obj.impl->mutex);
  // Lowers the flag only: an interrupt already posted to the helper is not taken back.
  obj.impl->stop = false;
}

bool pythoninterp_is_stopped(const pythoninterp_t& obj) { return obj.impl && stop_requested(*obj.impl); }

bool pythoninterp_is_running(const pythoninterp_t& obj) {
  if (!obj.impl) return false;
  std::lock_guard<std::mutex> lock(obj.impl->mutex);
  return obj.impl->running;
}

// Reads the file as plain text and never asks Python, so it also works when the interpreter could
// not be started.
bool pythoninterp_docstring(pythoninterp_t&, const tl::string_t& path, tl::string_t& text) {
  tl::string_clear(text);
  tl::textfile_t file;
  tl::textfile_init(file);
  if (!tl::textfile_load(file, path)) {
    tl::textfile_term(file);
    return false;
  }
  // From the first triple quote to the last, with at least one character
  // between them; a linear search where a regular expression would recurse
  // once per character.
  const tl::string_t& s = tl::textfile_str(file);
  const std::string_view v(tl::string_cstr(s), tl::string_length(s));
  const size_t first = v.find("\"\"\"");
  const size_t last = v.rfind("\"\"\"");
  // For """Hi""" the quotes start at 0 and 5, so the two characters from 3 are taken. Six quotes
  // in a row give 0 and 3, which is below 4, and the text stays empty.
  if (first != std::string_view::npos && last != std::string_view::npos && last >= first + 4)
    tl::string_set(text, v.data() + first + 3, last - first - 3);
  tl::textfile_term(file);
  // True means that the file was read; a script without such a text gives true and an empty
  // string.
  return true;
}
