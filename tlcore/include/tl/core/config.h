// Named run-time settings.
//
// A config_t is a typed record over slot Config: a reference to the
// process-wide record of the key plus this holder's own copy of the value,
// refreshed when the record's stamp moves. A reader registers its holder once
// with its default and calls config_value whenever it needs the value; any
// thread changes it with config_set, which makes every other holder stale.
// The first registration of a key decides its default, and the settings
// registry keeps every registered key alive until the last term.
#pragma once

#include "tl/core/record.h"
#include "tl/core/string.h"

namespace tl {

struct config_t {
  record_t record;
  string_t value;  // this holder's copy
};

void config_init(config_t& c);
void config_term(config_t& c);
bool config_resolve(config_t& c, const string_t& key);
bool config_is_valid(const config_t& c);
bool config_is_stale(const config_t& c);
// The holder's copy, refreshed first when stale.
const string_t& config_value(config_t& c);
// Locks the slot and hands out the shared string (made empty, not yet stored,
// when there is none). Pass force = true to config_unlock after changing it.
bool config_lock(config_t& c, string_t*& value);
void config_unlock(config_t& c, string_t* value, bool force);
// True when the shared value changed.
bool config_set(config_t& c, const string_t& value);
// Resolves the holder to the key; on the key's first registration the default
// replaces an empty value and the key is kept for the life of the process.
bool config_register(config_t& c, const string_t& key, const string_t& value);
// Release function of the shared strings.
void config_atfree(void* data, void* userctx);

// The settings registry; set up by init, released by the last term.
void config_context_init();
void config_context_term();

}  // namespace tl
