/*
 * Keeps script parameter states in a sorted array of separately allocated records and moves them
 * to and from a JSON file. Saving a state builds a key in the shared scratch string, finds or
 * inserts its record and overwrites it; restoring one bisects for the same key and copies the
 * record out. Loading merges the file into whatever the table already holds, with the file's
 * values winning. It also decides file_unread, which the later save obeys, so load comes before
 * save.
 */
#include "scriptparameters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "settingsfile.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// Lower bound of the key in byte order.
bool locate(const scriptparameters_t& obj, const tl::string_t& key, uint64_t& index) {
  // The answer stays within lo..hi, where hi may be the size, meaning past the end. With keys a,
  // c, e and a search for d: mid 1 is below, so lo becomes 2; mid 2 is not, so hi becomes 2, and
  // index 2 is returned with false.
  uint64_t lo = 0, hi = tl::array_size(obj.parameters);
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (tl::string_cmp(tl::array_get(obj.parameters, mid)->key, key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Set on a miss too: it is then the place where an insertion keeps the order.
  index = lo;
  return lo < tl::array_size(obj.parameters) && tl::string_eq(tl::array_get(obj.parameters, lo)->key, key);
}

// For example "border.py|Width". The bar is there even when both names are empty, so a key made
// here is never empty.
void make_key(tl::string_t& out, const tl::filename_t& script, const tl::string_t& parameter) {
  tl::string_setf(out, "%s|%s", tl::string_cstr(tl::filename_name(script)), tl::string_cstr(parameter));
}

// Releases the strings before the block that holds them. The caller must drop the record's pointer
// from the table, or the table itself, as nothing here does.
void parameter_delete(scriptparameter_t* p) {
  tl::string_term(p->key);
  tl::string_term(p->value);
  tl::memory_decref(p);
}

}  // namespace

void scriptparameters_init(scriptparameters_t& obj) {
  tl::string_init(obj.scratch);
  tl::array_init(obj.parameters);
  obj.file_unread = false;
}

void scriptparameters_term(scriptparameters_t& obj) {
  for (scriptparameter_t* p : obj.parameters) parameter_delete(p);
  tl::array_term(obj.parameters);
  tl::string_term(obj.scratch);
}

namespace {

// Returns a disabled record with an empty value and its own copy of the key, not yet in the table;
// null when the allocation fails.
scriptparameter_t* parameter_new(const tl::string_t& key) {
  void* block = tl::memory_alloc(sizeof(scriptparameter_t), alignof(scriptparameter_t), SCRIPTPARAMETER_TAG, 0);
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(scriptparameter_t));
  scriptparameter_t* p = static_cast<scriptparameter_t*>(block);
  tl::string_init(p->key);
  tl::string_init(p->value);
  p->is_enabled = false;
  tl::string_set(p->key, key);
  return p;
}

// One element of the file onto its record.
void apply_element(scriptparameter_t& p, const tl::jsonvalue_t* e) {
  // A member the element lacks leaves the record's present setting alone, so a partial element
  // changes only what it names.
  if (const tl::jsonvalue_t* v = tl::jsonvalue_member(e, "value")) tl::string_set(p.value, tl::jsonvalue_str(v));
  if (const tl::jsonvalue_t* v = tl::jsonvalue_member(e, "is_enabled")) p.is_enabled = tl::jsonvalue_bool(v);
}

}  // namespace

scriptparameter_t* scriptparameters_find(scriptparameters_t& obj, const tl::string_t& key) {
  if (tl::string_is_empty(key)) return nullptr;
  uint64_t index = 0;
  // On a miss, index already holds the insertion place used below, so the table must not change in
  // between.
  if (locate(obj, key, index)) return tl::array_get(obj.parameters, index);
  scriptparameter_t* p = parameter_new(key);
  if (!p) return nullptr;
  // The table did not take the record, so it is still owned here and has to be freed.
  if (!tl::array_insert_internal(obj.parameters, p, index)) {
    parameter_delete(p);
    return nullptr;
  }
  return p;
}

void scriptparameters_savestate(scriptparameters_t& obj, const tl::filename_t& script, const tl::string_t& parameter,
                                bool is_enabled, const tl::string_t& value) {
  // The scratch string is overwritten by each save or restore, so nothing may hold on to it; a new
  // record copies the key.
  make_key(obj.scratch, script, parameter);
  scriptparameter_t* p = scriptparameters_find(obj, obj.scratch);
  // Without memory for a new record the state is simply not remembered.
  if (!p) return;
  tl::string_set(p->value, value);
  p->is_enabled = is_enabled;
}

bool scriptparameters_restorestate(scriptparameters_t& obj, const tl::filename_t& script, const tl::string_t& parameter,
                                   bool& is_enabled, tl::string_t& value) {
  make_key(obj.scratch, script, parameter);
  uint64_t index = 0;
  // Bisects directly instead of calling scriptparameters_find, which would add an empty record for
  // a parameter that is only asked about.
  if (!locate(obj, obj.scratch, index)) return false;
  const scriptparameter_t* p = tl::array_get(obj.parameters, index);
  tl::string_set(value, p->value);
  is_enabled = p->is_enabled;
  return true;
}

void scriptparameters_load(scriptparameters_t& obj, const tl::filename_t& path) {
  tl::string_scope text;
  bool kept = true;
  if (settingsfile_read(path, text, kept) != SETTINGSREAD_Read) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "unable to load script parameters");
    // A missing file reports kept as true, so a first run may still save. Only a file that stays
    // in the way blocks saving.
    obj.file_unread = !kept;
    return;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "script parameters loaded from: %s", tl::filename_cstr(path));
  tl::json_t doc;
  tl::json_init(doc);
  const tl::jsonvalue_t* root = tl::json_load(doc, text) ? tl::json_root(doc) : nullptr;
  if (tl::jsonvalue_type(root) != tl::JSONTYPE_Object) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read script parameters");
    // The bytes were read but are no JSON object, so settingsfile_read has not moved the file
    // aside and it is done here.
    obj.file_unread = !settingsfile_keep_broken(path);
    tl::json_term(doc);
    return;
  }
  obj.file_unread = false;
  // The elements sorted by key (file order kept among equal keys), then
  // merged with the table in one pass: inserting each at its sorted place
  // would move the whole table per element.
  struct element_t {
    const tl::string_t* key;
    const tl::jsonvalue_t* e;
  };
  // The elements point at strings and values inside doc, which therefore has to live until the
  // merge is over.
  std::vector<element_t> elements;
  const tl::jsonvalue_t* list = tl::jsonvalue_member(root, "scriptparameters");
  if (tl::jsonvalue_type(list) != tl::JSONTYPE_Array) list = nullptr;
  for (const tl::jsonvalue_t* e = tl::jsonvalue_next(list, nullptr); e; e = tl::jsonvalue_next(list, e)) {
    // Elements without a key are dropped, as the table holds no empty keys.
    const tl::string_t& key = tl::jsonvalue_str(tl::jsonvalue_member(e, "key"));
    if (tl::string_not_empty(key)) elements.push_back(element_t{&key, e});
  }
  std::stable_sort(elements.begin(), elements.end(),
                   [](const element_t& a, const element_t& b) { return tl::string_cmp(*a.key, *b.key) < 0; });
  tl::array_t<scriptparameter_t*> merged;
  tl::array_init(merged);
  const uint64_t old_size = tl::array_size(obj.parameters);
  uint64_t i = 0;
  size_t j = 0;
  bool ok = true;
  while (ok && (i < old_size || j < elements.size())) {
    scriptparameter_t* older = i < old_size ? tl::array_get(obj.parameters, i) : nullptr;
    // A negative c takes the table's record, zero updates it from the file, and a positive one
    // makes a new record. A side that has run out loses to the other. Table a, c with file b, c, c
    // gives: a kept, b created, c updated twice, so the result is a, b, c.
    const int c = !older ? 1 : j == elements.size() ? -1 : tl::string_cmp(older->key, *elements[j].key);
    scriptparameter_t* p = older;
    if (c < 0) {
      ++i;
    } else {
      if (c == 0) {
        ++i;
      } else {
        p = parameter_new(*elements[j].key);
        if (!p) break;
      }
      // Refers to the string in doc, not to position j, so it stays the same while j moves on.
      const tl::string_t& key = *elements[j].key;
      // Consumes the whole run of equal keys, which keeps keys unique in the table; among
      // duplicates the element latest in the file wins.
      for (; j < elements.size() && tl::string_eq(*elements[j].key, key); ++j) apply_element(*p, elements[j].e);
    }
    ok = tl::array_append(merged, p);
    if (!ok) parameter_delete(p);
  }
  // What did not fit stays as it was.
  for (; i < tl::array_size(obj.parameters); ++i)
    if (!tl::array_append(merged, tl::array_get(obj.parameters, i))) parameter_delete(tl::array_get(obj.parameters, i));
  // Only the old pointer array goes; the records it listed live on in merged, which is handed over
  // and so not terminated here.
  tl::array_term(obj.parameters);
  obj.parameters = merged;
  tl::json_term(doc);
}

namespace {

// Called back once for each record, with the object already open; the member names must match
// those that apply_element and the load read.
void write_parameter(tl::jsonbuilder_t& b, uint64_t index, const void* context) {
  const scriptparameter_t* p = tl::array_get(static_cast<const scriptparameters_t*>(context)->parameters, index);
  tl::jsonbuilder_add(b, tl::string_make("key"), p->key);
  tl::jsonbuilder_add(b, tl::string_make("value"), p->value);
  tl::jsonbuilder_add(b, tl::string_make("is_enabled"), p->is_enabled);
}

const settingslist_t k_parameters_file = {"script parameters", "scriptparameters", write_parameter};

}  // namespace

// An empty table removes the file instead of writing an empty list, unless file_unread is set.
void scriptparameters_save(scriptparameters_t& obj, const tl::filename_t& path) {
  settingsfile_save_list(path, k_parameters_file, obj.file_unread, tl::array_size(obj.parameters), &obj);
}
