/*
 * Drives the application logic from a zero-interval timer: run starts it, each timeout goes
 * through handleUpdate to cli_tick, and the returned flags decide whether the event loop ends.
 * Quitting reaches release through aboutToQuit, and the destructor calls it again, so release has
 * to bear being run twice.
 */
#include "cli/cliapplication.h"

#include "api.h"
#include "appcontext.h"
#include "appenums.h"
#include "arguments.h"
#include "hostsetup.h"
#include "logic.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/camera/photofolder.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/ownfolder.h"
#include "tl/core/resource.h"

uint16_t cli_tick(logic_t& logic, int64_t budget, tl::timeunit_t unit) {
  const uint16_t flags = logic_update(logic, budget, unit);
  if (flags && tl::log_is_enabled(tl::LOGLEVEL_Trace, tl::LOGMODULE_App)) {
    tl::string_scope text;
    logic_flags_text(text, flags);
    tl::log_writef(tl::LOGLEVEL_Trace, tl::LOGMODULE_App, "tick: %s", tl::string_cstr(text));
  }
  // Exit is tested before the first-update branch, so a first tick that already asks to quit
  // neither starts the script nor logs changes.
  if (flags & UPDATEFLAG_ExitRequested) return flags;
  if (flags & UPDATEFLAG_FirstUpdate) {
    const char* script = arguments_auto_script();
    if (script && *script) {
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "running script from command line: %s", script);
      appcontext_scope ctx;
      api_runscript(*appcontext_api(ctx), tl::string_make(script));
    }
  }
  host_log_changes(flags);
  return flags;
}

CLIApplication::CLIApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {
  connect(this, &QCoreApplication::aboutToQuit, this, &CLIApplication::handleQuit);
  connect(&timer_, &QTimer::timeout, this, &CLIApplication::handleUpdate);
  host_log_start("command-line mode", host_choose_simulated_cameras());
}

CLIApplication::~CLIApplication() { release(); }

int CLIApplication::run() {
  timer_.start(0);
  return exec();
}

void CLIApplication::release() {
  tl::disable_resource_cache();
  timer_.stop();
}

void CLIApplication::handleQuit() { release(); }

void CLIApplication::handleUpdate() {
  appcontext_scope ctx;
  logic_t& logic = *appcontext_logic(ctx);
  // exit only makes exec return, and run passes that code on to its caller. The code is read after
  // the tick, which may have set it.
  if (cli_tick(logic, 16, tl::TIMEUNIT_Milliseconds) & UPDATEFLAG_ExitRequested)
    QCoreApplication::exit(logic.exit_code);
}

void CLIApplication::browsePhotos() {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  tl::photofolder_prepare(tl::dirname_str(options.photoPath));
  launch_browser(options.photoPath);
}

void CLIApplication::locateLog() {
  // Flushing first lets the user find the latest lines in the log on opening the folder.
  tl::log_flush();
  launch_browser(tl::get_datadir());
}
