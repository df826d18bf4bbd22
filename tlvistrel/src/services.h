// Services of the application context whose own work comes with later
// changes: each is a record with its init and term so that the context
// creates and releases every service in its fixed order from the start, and
// the calls the application logic makes, which do nothing yet.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

// The state of a record between its init and its term (0 outside).
constexpr uint32_t SERVICE_LIVE = 1;


// The icon set.
struct resources_t {
  uint32_t state;
};
void resources_init(resources_t& obj);
void resources_term(resources_t& obj);
