/*
 * Stores the automatic-check flag at start and otherwise only logs; stop and term leave the record
 * as it is, so the flag outlives them.
 */
#include "tl/core/log.h"
#include "tl/services/sparkle.h"

namespace tl {

void sparkle_init(sparkle_t& obj) { obj = sparkle_t{}; }
void sparkle_term(sparkle_t&) {}
void sparkle_stop(sparkle_t&) {}

void sparkle_start(sparkle_t& obj, bool check, const string_t&, const string_t&) {
  obj.check = check;
  log_writef(LOGLEVEL_Debug, LOGMODULE_App, "update checks not available on this platform");
}

void sparkle_check(sparkle_t&) { log_writef(LOGLEVEL_Info, LOGMODULE_App, "update check pending"); }

}  // namespace tl
