/*
 * Marks the icon set's record live on init, zero on term.
 */
#include "services.h"

#include "tl/core/context.h"
#include "tl/core/log.h"

void resources_init(resources_t& obj) { obj.state = SERVICE_LIVE; }
void resources_term(resources_t& obj) { obj.state = 0; }

