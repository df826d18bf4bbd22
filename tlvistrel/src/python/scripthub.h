// The internal API hub as the script side reaches it.
//
// Scripts exchange JSON texts with the hub's message node; its id reaches the
// script engine through this one function, which the application connects
// at start-up once the hub is open. Until it is connected the id is 0: a
// script's request cannot be sent and gets the fallback reply at once.
#pragma once

#include <cstdint>

using scripthub_node_t = uint32_t (*)();
void scripthub_connect(scripthub_node_t fn);
// 0 while nothing is connected.
uint32_t scripthub_node_id();
