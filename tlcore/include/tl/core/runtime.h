// Runtime start-up and shutdown.
//
// Every thread brackets its use of the core runtime with init and term; the
// first init of the process builds every core service in a fixed order, the
// last term tears them down after releasing the singletons in the slots, and
// writes the memory report. configure names the application, makes its data
// folder and opens the log files.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

namespace tl {

constexpr unsigned CONFIGURE_LogFiles = 1;
constexpr unsigned CONFIGURE_CrashDump = 2;

void init();
void term();
void configure(const string_t& name, const string_t& version, unsigned flags);

}  // namespace tl
