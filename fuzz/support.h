// Shared set-up of the fuzz targets: the runtime up once, the log silent (every
// refused input would otherwise print a line), and a bounded typed walk.
#pragma once

#include "tl/core/msg.h"

namespace tlfuzz {

void init_runtime();
// Reads every node below `parent`, down to the depth limit, through the
// readers that are bounds-safe on interpreted bytes, and with `typed` (a
// validated message) also through the exact-type readers within their contract.
void walk(const tl::msgdata_t* parent, unsigned depth, bool typed);
// Validates, dumps and walks the bytes of one interpreted message (the typed
// walk only when it is valid); any assertion on the way aborts.
void check_message(const tl::msg_t* msg);

}  // namespace tlfuzz
