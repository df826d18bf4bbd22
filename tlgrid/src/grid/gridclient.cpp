// Grid observers.
#include "tl/grid/gridclient.h"

#include <cstring>

namespace tl {

// Zeroes a client, so unset callbacks stay null; term releases nothing.
void gridclient_init(gridclient_t& client) { std::memset(static_cast<void*>(&client), 0, sizeof(client)); }

void gridclient_term(gridclient_t&) {}

}  // namespace tl
