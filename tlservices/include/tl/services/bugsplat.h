// The crash reporter's layer. The application context starts it first of all
// services. This platform has no crash-reporting framework: the calls are
// kept so that the start-up order stays the same everywhere, and they only
// log what they would do.
#pragma once

#include "tl/core/string.h"

namespace tl {

struct bugsplat_t {
  bool enabled;
};

void bugsplat_init(bugsplat_t& obj);
void bugsplat_term(bugsplat_t& obj);
// Sends nothing anywhere and keeps none of the four texts.
void bugsplat_enable(bugsplat_t& obj, const string_t& name, const string_t& version, const string_t& bundle_id,
                     const string_t& database);

}  // namespace tl
