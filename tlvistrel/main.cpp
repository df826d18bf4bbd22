// The program's entry: the product record, the command line, the core
// runtime, the data folder's lock, then the application context and its
// logic, with the desktop and the display's self-check installed as the
// logic's modes.
#include "appcontext.h"
#include "appinfo.h"
#include "arguments.h"
#include "datalock.h"
#include "gui/app/guiapplication.h"
#include "gui/scene/scenecheck.h"
#include "logic.h"
#include "tl/core/runtime.h"

int main(int argc, char** argv) {
  appinfo_set(vistrel4_appinfo);
  // --version, --help and a missing value end here, before the runtime makes
  // the data folder or a log.
  if (!arguments_parse(argc, argv)) return 0;
  logic_set_selfcheck(run_tests);
  logic_set_guihost(&guiapplication_host);
  tl::init();
  // Before the log file opens (a second program would rotate the first one's
  // log away) and before any setting is read; held until the process ends.
  datalock_t lock;
  datalock_init(lock);
  if (!logic_lock_datafolder(lock)) {
    tl::term();
    return 1;
  }
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, tl::CONFIGURE_LogFiles);
  int result = 0;
  {
    appcontext_scope ctx;
    result = appcontext_run(ctx);
  }
  tl::term();
  datalock_term(lock);
  return result;
}
