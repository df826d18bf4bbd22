// The script engine: the one embedded Python interpreter of the process and
// the built-in module `apphooks` through which user scripts log their output
// and exchange the internal API's JSON texts.
//
// The interpreter is set up once, by the first handle, with the system's
// standard library (the resource folder's "libs" and "scripts" are appended
// to the module search path), isolated from the environment and without
// Python's signal handlers: the program keeps SIGINT and SIGTERM, and nothing
// of Python may end the process. It lives until the process ends.
//
// Scripts run one at a time on the script thread, each with fresh globals
// (`__name__` "__main__", `__file__`, the builtins and the parameters as
// `str` names) and its own `sys.argv`. A stop from another thread raises
// KeyboardInterrupt in the running script and wakes its sleeps and the hooks'
// waits, so a script that never polls still ends. Scripts are the user's own
// code and are not sandboxed: `os._exit` or ctypes remain possible.
//
// The reply and event queues and the pending output belong to the script
// thread. Threads a script starts may write output through the hooks (it is
// logged at once); the other hooks raise RuntimeError there.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

struct pythoninterpimpl_t;

struct pythoninterp_t {
  pythoninterpimpl_t* impl;
};

// Binds the handle, creating and setting up the interpreter on first use. A
// failed set-up is logged at Error; every run then fails.
void pythoninterp_init(pythoninterp_t& obj);
void pythoninterp_term(pythoninterp_t& obj);
// True when the interpreter started.
bool pythoninterp_is_ready(const pythoninterp_t& obj);
// The internal API hub's node: the destination of script requests and the
// publisher of the events scripts receive.
void pythoninterp_set_apinode(pythoninterp_t& obj, unsigned int node_id);
// Runs one script file on the calling (script) thread; `parameters` holds
// name and value alternately. True when the script ended normally; false when
// it could not be read, raised (SystemExit included) or was stopped. The
// result text is only cleared.
bool pythoninterp_run(pythoninterp_t& obj, const tl::string_t& path, const tl::stringarray_t& argv,
                      const tl::stringarray_t& parameters, tl::string_t& result);
// Any thread; never blocks on the script.
void pythoninterp_stop(pythoninterp_t& obj);
void pythoninterp_resume(pythoninterp_t& obj);
bool pythoninterp_is_stopped(const pythoninterp_t& obj);
bool pythoninterp_is_running(const pythoninterp_t& obj);
// The declaration block: what lies between the first and the last `"""` of
// the file (empty when there are not two). False when the file cannot be read.
bool pythoninterp_docstring(pythoninterp_t& obj, const tl::string_t& path, tl::string_t& text);

// Test seam: before the first handle, makes the interpreter's complete module
// search path this one folder (a start that must fail).
void pythoninterp_set_search_path_for_test(const char* folder);

// Events a script has not taken yet are kept up to this many; the oldest go
// first (live-view frames arrive as events).
constexpr size_t PYTHONINTERP_MAX_EVENTS = 1024;
// Output without a line end is logged once it grows this long.
constexpr size_t PYTHONINTERP_MAX_PENDING_OUTPUT = 64 * 1024;
