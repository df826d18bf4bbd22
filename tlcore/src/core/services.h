// The core services that init and term bring up and down, in their fixed
// order; each hook calls the sub-context set-up of the services built so far.
#pragma once

namespace tl {

void services_init_early();      // channel context
void services_init_version();    // change-stamp ids
void services_init_late();       // records, settings, messages
void services_init_resources();  // shared resource cache
void services_term_resources();
void services_term_late();
void services_term_version();
void services_term_early();
// configure: data folder, crash-dump path and log files.
void services_configure(unsigned flags);

}  // namespace tl
