// Shared set-up of the fuzz targets: the runtime up once, the log silent (every
// refused input would otherwise print a line), and a bounded typed walk.
#pragma once

#include "tl/core/msg.h"

namespace tlfuzz {

void init_runtime();
// Reads every node below `parent` through every typed reader that accepts it,
// down to the depth limit.
void walk(const tl::msgdata_t* parent, unsigned depth);
// Interprets, validates, dumps and walks the bytes of one message.
void check_message(const tl::msg_t* msg);

}  // namespace tlfuzz
