/*
 * Keeps an enabled flag for the crash reporter and writes one debug line when it is switched on;
 * init and term both reset it.
 */
#include "tl/core/log.h"
#include "tl/services/bugsplat.h"

namespace tl {

void bugsplat_init(bugsplat_t& obj) { obj = bugsplat_t{}; }
void bugsplat_term(bugsplat_t& obj) { obj = bugsplat_t{}; }

void bugsplat_enable(bugsplat_t& obj, const string_t& name, const string_t&, const string_t&, const string_t&) {
  obj.enabled = true;
  log_writef(LOGLEVEL_Debug, LOGMODULE_App, "crash reporting not available on this platform: %s", string_cstr(name));
}

}  // namespace tl
