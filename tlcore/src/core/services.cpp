// Core services brought up by init and down by term, in order.
#include "services.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/platform.h"
#include "tl/core/string.h"

namespace tl {

void services_init_early() {}
void services_init_version() {}
void services_init_late() {}
void services_init_resources() {}
void services_term_resources() {}
void services_term_late() {}
void services_term_version() {}
void services_term_early() {}

namespace {
void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}
}  // namespace

void services_configure(unsigned flags) {
  context_t& ctx = process_ctx;
  std::string datadir = platform_appdata_dir() + "/" + string_cstr(ctx.app_name);
  string_set(ctx.datadir.str, datadir.c_str());
  make_dirs(datadir);  // the outcome is ignored: logging then goes to standard output only
  std::string lname = string_cstr(ctx.app_lname);
  if (flags & 2) {
    scratch_t path;
    string_setf(path, "%s/%s_crash.dmp", datadir.c_str(), lname.c_str());
    debug_enable_minidump(path);
  }
  if (flags & 1) {
    std::string log = datadir + "/" + lname + "_log.txt";
    std::string history = datadir + "/" + lname + "_history.txt";
    string_set(ctx.logfile.str, log.c_str());
    string_set(ctx.logfile.dir.str, datadir.c_str());
    string_set(ctx.logfile.name, (lname + "_log.txt").c_str());
    string_set(ctx.logfile.stem, (lname + "_log").c_str());
    string_set(ctx.logfile.ext, ".txt");
    log_enable_file(string_make(log.c_str()), string_make(history.c_str()));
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
