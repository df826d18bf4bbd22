/*
 * Reports a failed array operation through an assertion, then, if execution continues, an error
 * log entry.
 */
#include "tl/core/array.h"

#include "tl/core/log.h"

namespace tl {

void array_report_failure() {
  bool ok = false;
  TL_ASSERT(ok);
  log_write(LOGLEVEL_Error, LOGMODULE_General, "ARRAY OPERATION FAILED");
}

}  // namespace tl
