// Named run-time settings over records.
//
// Lock order: the settings mutex, then the registry mutex (inside resolve) or
// a slot mutex; registration holds the settings mutex throughout.
#include "tl/core/config.h"

#include <mutex>

#include "tl/core/array.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"

namespace tl {

namespace {

struct configcontext_t {
  std::mutex mutex;
  bool active = false;
  array_t<config_t> registry;  // one resolved holder per registered key
};
configcontext_t g_cfg;

string_t* shared_make() {
  void* p = memory_alloc(sizeof(string_t), alignof(string_t), TYPEDRECORD_TAG, MEMFLAG_ZeroClear);
  if (!p) return nullptr;
  string_t* s = static_cast<string_t*>(p);
  string_init(*s);
  return s;
}

// Locks the slot and hands out its shared string, making one when missing;
// on failure nothing is locked.
bool shared_lock(config_t& c, string_t*& out) {
  out = nullptr;
  void* data = nullptr;
  if (!record_lock(c.record, data)) return false;
  string_t* s = static_cast<string_t*>(data);
  if (!s && (s = shared_make()) == nullptr) {
    record_unlock_unchanged(c.record);
    return false;
  }
  out = s;
  return true;
}

}  // namespace

void config_atfree(void* data, void*) {
  string_t* s = static_cast<string_t*>(data);
  string_term(*s);
  memory_decref(s);
}

void config_init(config_t& c) {
  record_init(c.record);
  string_init(c.value);
}

void config_term(config_t& c) {
  record_term(c.record);
  string_term(c.value);
}

bool config_resolve(config_t& c, const string_t& key) { return record_resolve(c.record, RECORDSLOT_Config, key); }

bool config_is_valid(const config_t& c) { return record_is_valid(c.record); }

bool config_is_stale(const config_t& c) { return record_is_stale(c.record); }

const string_t& config_value(config_t& c) {
  if (!config_is_stale(c)) return c.value;
  string_t* s = nullptr;
  if (!shared_lock(c, s)) return c.value;
  string_set(c.value, *s);
  // Publishes a string made just now; otherwise only the seen stamp moves.
  record_unlock(c.record, s, config_atfree, nullptr, false);
  return c.value;
}

bool config_lock(config_t& c, string_t*& value) { return shared_lock(c, value); }

void config_unlock(config_t& c, string_t* value, bool force) {
  if (!TL_ASSERT_MSG(value != nullptr, "ptr != nullptr")) {
    if (config_is_valid(c)) record_unlock_unchanged(c.record);
    return;
  }
  record_unlock(c.record, value, config_atfree, nullptr, force);
}

bool config_set(config_t& c, const string_t& value) {
  string_t* s = nullptr;
  if (!shared_lock(c, s)) return false;
  bool changed = string_ne(*s, value);
  if (changed) {
    string_set(*s, value);
    changed = string_eq(*s, value);  // false when the copy could not be allocated
  }
  string_set(c.value, *s);
  record_unlock(c.record, s, config_atfree, nullptr, changed);
  return changed;
}

bool config_register(config_t& c, const string_t& key, const string_t& value) {
  std::lock_guard<std::mutex> lock(g_cfg.mutex);
  if (!config_resolve(c, key)) return false;
  if (!g_cfg.active) return false;
  // A registered key's record lives as long as the registry, so the name
  // always resolves to the record the registry holds.
  for (uint64_t i = 0; i < array_size(g_cfg.registry); ++i)
    if (array_get(g_cfg.registry, i).record.impl == c.record.impl) return true;

  // First registration. Another holder may have looked the key up already and
  // left an empty placeholder: the default replaces an empty value, while a
  // value someone set before the key was registered stays.
  string_t* s = nullptr;
  if (!shared_lock(c, s)) return false;
  bool take = string_is_empty(*s) && string_not_empty(value);
  if (take) {
    string_set(*s, value);
    take = string_eq(*s, value);
  }
  record_unlock(c.record, s, config_atfree, nullptr, take);
  version_clear(c.record.version);  // the holder's copy is refreshed on its next read

  config_t kept;
  config_init(kept);
  if (!config_resolve(kept, key) || !array_append(g_cfg.registry, kept)) {
    config_term(kept);
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "setting %s could not be registered", string_cstr(key));
    return false;
  }
  return true;
}

void config_context_init() {
  std::lock_guard<std::mutex> lock(g_cfg.mutex);
  if (g_cfg.active) return;
  array_init(g_cfg.registry);
  g_cfg.active = true;
}

void config_context_term() {
  std::lock_guard<std::mutex> lock(g_cfg.mutex);
  if (!g_cfg.active) return;
  for (uint64_t i = 0; i < array_size(g_cfg.registry); ++i) config_term(array_get(g_cfg.registry, i));
  array_term(g_cfg.registry);
  g_cfg.active = false;
}

}  // namespace tl
