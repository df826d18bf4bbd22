// Core services brought up by init and down by term, in order.
#include "services.h"

#include <sys/time.h>

#include <ctime>

#include "tl/core/config.h"
#include "tl/core/channel.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/msgname.h"
#include "tl/core/msgnode.h"
#include "tl/core/platform.h"
#include "tl/core/record.h"
#include "tl/core/resource.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tl/core/version.h"

namespace tl {

void services_init_early() { channelcontext_init(); }
void services_init_version() { version_context_init(); }
// Order matters here: services_term_late undoes these four steps in exactly the reverse order, so
// a service added here needs its term call at the mirrored place there.
void services_init_late() {
  record_context_init();
  config_context_init();
  msgname_context_init();
  msgcontext_init();
}
// resource_context_init registers the tl.resource_cache setting, so this runs after
// services_init_late has set up the config context; services_term_resources likewise comes before
// services_term_late.
void services_init_resources() { resource_context_init(); }
void services_term_resources() { resource_context_term(); }
void services_term_late() {
  msgcontext_term();
  msgname_context_term();
  config_context_term();
  record_context_term();
}
void services_term_version() { version_context_term(); }
void services_term_early() { channelcontext_term(); }

// Reads app_name, app_lname and app_version from process_ctx, so those must be filled in before
// the call.
void services_configure(unsigned flags) {
  context_t& ctx = process_ctx;
  dirname_set(ctx.datadir, STANDARDPATH_AppData);
  dirname_append(ctx.datadir, ctx.app_name);
  // false when it already exists; a folder that cannot be made leaves logging
  // to standard output only.
  filesys_mkdir(ctx.datadir);
  // Borrowed from ctx.app_lname, which must stay unchanged while the file names below are built.
  const char* lname = string_cstr(ctx.app_lname);
  if (flags & CONFIGURE_CrashDump) {
    filename_t dump;
    filename_init(dump);
    filename_setf(dump, ctx.datadir, "%s_crash.dmp", lname);
    debug_enable_minidump(dump.str);
    filename_term(dump);
  }
  if (flags & CONFIGURE_LogFiles) {
    // The log path stays in the context, while the history path is a local released after the
    // call.
    filename_setf(ctx.logfile, ctx.datadir, "%s_log.txt", lname);
    filename_t history;
    filename_init(history);
    filename_setf(history, ctx.datadir, "%s_history.txt", lname);
    log_enable_file(ctx.logfile.str, history.str);
    filename_term(history);
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm lt;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &lt);
  // tm_mon counts from 0 and tm_year from 1900, so tm_mday 5, tm_mon 2, tm_year 124 prints
  // 05/03/2024; tv_usec 45678 becomes 045 milliseconds.
  log_writef(LOGLEVEL_Info, LOGMODULE_General, "date: %02d/%02d/%04d %02d:%02d:%02d.%03d", lt.tm_mday, lt.tm_mon + 1,
             lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec, int(tv.tv_usec / 1000));
  log_writef(LOGLEVEL_Info, LOGMODULE_General, "%s %s %s", string_cstr(ctx.app_name), platform_name(),
             string_cstr(ctx.app_version));
}

}  // namespace tl
