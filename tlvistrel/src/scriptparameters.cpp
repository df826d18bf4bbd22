#include "scriptparameters.h"

#include <cstring>

#include "settingsfile.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// Lower bound of the key in byte order.
bool locate(const scriptparameters_t& obj, const tl::string_t& key, uint64_t& index) {
  uint64_t lo = 0, hi = tl::array_size(obj.parameters);
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (tl::string_cmp(tl::array_get(obj.parameters, mid)->key, key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < tl::array_size(obj.parameters) && tl::string_eq(tl::array_get(obj.parameters, lo)->key, key);
}

void make_key(tl::string_t& out, const tl::filename_t& script, const tl::string_t& parameter) {
  tl::string_setf(out, "%s|%s", tl::string_cstr(tl::filename_name(script)), tl::string_cstr(parameter));
}

void parameter_delete(scriptparameter_t* p) {
  tl::string_term(p->key);
  tl::string_term(p->value);
  tl::memory_decref(p);
}

}  // namespace

void scriptparameters_init(scriptparameters_t& obj) {
  tl::string_init(obj.scratch);
  tl::array_init(obj.parameters);
}

void scriptparameters_term(scriptparameters_t& obj) {
  for (scriptparameter_t* p : obj.parameters) parameter_delete(p);
  tl::array_term(obj.parameters);
  tl::string_term(obj.scratch);
}

scriptparameter_t* scriptparameters_find(scriptparameters_t& obj, const tl::string_t& key) {
  if (tl::string_is_empty(key)) return nullptr;
  uint64_t index = 0;
  if (locate(obj, key, index)) return tl::array_get(obj.parameters, index);
  void* block = tl::memory_alloc(sizeof(scriptparameter_t), alignof(scriptparameter_t), SCRIPTPARAMETER_TAG, 0);
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(scriptparameter_t));
  scriptparameter_t* p = static_cast<scriptparameter_t*>(block);
  tl::string_init(p->key);
  tl::string_init(p->value);
  p->is_enabled = false;
  tl::string_set(p->key, key);
  if (!tl::array_insert_internal(obj.parameters, p, index)) {
    parameter_delete(p);
    return nullptr;
  }
  return p;
}

void scriptparameters_savestate(scriptparameters_t& obj, const tl::filename_t& script, const tl::string_t& parameter,
                                bool is_enabled, const tl::string_t& value) {
  make_key(obj.scratch, script, parameter);
  scriptparameter_t* p = scriptparameters_find(obj, obj.scratch);
  if (!p) return;
  tl::string_set(p->value, value);
  p->is_enabled = is_enabled;
}

bool scriptparameters_restorestate(scriptparameters_t& obj, const tl::filename_t& script, const tl::string_t& parameter,
                                   bool& is_enabled, tl::string_t& value) {
  make_key(obj.scratch, script, parameter);
  uint64_t index = 0;
  if (!locate(obj, obj.scratch, index)) return false;
  const scriptparameter_t* p = tl::array_get(obj.parameters, index);
  tl::string_set(value, p->value);
  is_enabled = p->is_enabled;
  return true;
}

void scriptparameters_load(scriptparameters_t& obj, const tl::filename_t& path) {
  tl::textfile_t file;
  tl::textfile_init(file);
  if (!tl::textfile_load(file, path)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "unable to load script parameters");
    tl::textfile_term(file);
    return;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "script parameters loaded from: %s", tl::filename_cstr(path));
  tl::json_t doc;
  tl::json_init(doc);
  const tl::jsonvalue_t* root = tl::json_load(doc, tl::textfile_str(file)) ? tl::json_root(doc) : nullptr;
  if (tl::jsonvalue_type(root) != tl::JSONTYPE_Object) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read script parameters");
    tl::json_term(doc);
    tl::textfile_term(file);
    return;
  }
  const tl::jsonvalue_t* list = tl::jsonvalue_member(root, "scriptparameters");
  for (uint64_t i = 0; i < tl::jsonvalue_size(list); ++i) {
    const tl::jsonvalue_t* e = tl::jsonvalue_get(list, i);
    const tl::jsonvalue_t* key = tl::jsonvalue_member(e, "key");
    if (!key) continue;
    scriptparameter_t* p = scriptparameters_find(obj, tl::jsonvalue_str(key));
    if (!p) continue;
    if (const tl::jsonvalue_t* v = tl::jsonvalue_member(e, "value")) tl::string_set(p->value, tl::jsonvalue_str(v));
    if (const tl::jsonvalue_t* v = tl::jsonvalue_member(e, "is_enabled")) p->is_enabled = tl::jsonvalue_bool(v);
  }
  tl::json_term(doc);
  tl::textfile_term(file);
}

void scriptparameters_save(scriptparameters_t& obj, const tl::filename_t& path) {
  if (tl::array_is_empty(obj.parameters)) {
    if (tl::filesys_exists(path) && tl::filesys_delete(path))
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "script parameters file deleted: %s",
                     tl::filename_cstr(path));
    return;
  }
  tl::jsonbuilder_t b;
  tl::jsonbuilder_init(b);
  tl::jsonbuilder_lock(b);
  tl::jsonblock_t root, list;
  if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, root, true) ||
      !tl::jsonbuilder_begin(b, tl::JSONTYPE_Array, list, tl::string_make("scriptparameters"), true)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to write script parameters");
    tl::jsonbuilder_unlock(b);
    tl::jsonbuilder_term(b);
    return;
  }
  for (const scriptparameter_t* p : obj.parameters) {
    tl::jsonblock_t e;
    if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, e, true)) continue;
    tl::jsonbuilder_add(b, tl::string_make("key"), p->key);
    tl::jsonbuilder_add(b, tl::string_make("value"), p->value);
    tl::jsonbuilder_add(b, tl::string_make("is_enabled"), p->is_enabled);
    tl::jsonbuilder_end(b);
  }
  tl::jsonbuilder_end(b);
  const tl::string_t& text = tl::jsonbuilder_end(b);
  if (settingsfile_save(path, text))
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "script parameters saved to: %s", tl::filename_cstr(path));
  else
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to save script parameters");
  tl::jsonbuilder_unlock(b);
  tl::jsonbuilder_term(b);
}
