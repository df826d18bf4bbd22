// Message id and field id names: two id-to-name arrays and two name-to-id
// dictionaries under one lock.
#include "tl/core/msgname.h"

#include <mutex>

#include "tl/core/array.h"
#include "tl/core/debug.h"
#include "tl/core/hashtable.h"

namespace tl {

namespace {

struct namespace_t {
  array_t<string_t> names;  // indexed by id; empty while an id has no name
  dict_t<unsigned short> ids;
};

enum : int { SPACE_Msg = 0, SPACE_Field = 1 };

struct msgnamectx_t {
  std::mutex lock;  // the name lock
  bool up = false;
  namespace_t spaces[2];
};

msgnamectx_t g_names;

void space_init(namespace_t& s) {
  array_init(s.names);
  dict_init(s.ids);
}

void space_term(namespace_t& s) {
  for (string_t& name : s.names) string_term(name);
  array_term(s.names);
  dict_term(s.ids);
}

// Called with the name lock held.
void bring_up() {
  if (g_names.up) return;
  for (namespace_t& s : g_names.spaces) space_init(s);
  g_names.up = true;
}

void register_name(int space, uint16_t id, const string_t& name) {
  if (space == SPACE_Msg)
    TL_ASSERT_MSG(id != 0, "id != 0");
  else
    TL_ASSERT_MSG(id != 0, "field != 0");

  std::lock_guard<std::mutex> guard(g_names.lock);
  bring_up();
  namespace_t& s = g_names.spaces[space];
  while (id >= array_size(s.names)) {
    string_t empty;
    string_init(empty);
    bool ok = array_append(s.names, empty);
    if (!TL_ASSERT(ok)) return;
  }
  string_t& str = array_get(s.names, id);
  TL_ASSERT_MSG(string_is_empty(str) || string_eq(name, str), "string_is_empty(name) || string_eq(name, str)");
  // A borrowed name is copied into a block of the entry's own; the names handed
  // out by value share that block.
  string_set(str, name);
  if (string_is_empty(name)) return;

  dictentry_t<unsigned short>* entry = nullptr;
  if (!dict_insert(s.ids, name, static_cast<unsigned short>(id), entry)) {
    // Present already: fine with this same id; another id keeps the earlier one.
    bool ok = entry != nullptr && entry->value == id;
    TL_ASSERT(ok);
  }
}

string_t lookup_name(int space, uint16_t id) {
  string_t out;
  string_init(out);
  std::lock_guard<std::mutex> guard(g_names.lock);
  if (!g_names.up) return out;
  const namespace_t& s = g_names.spaces[space];
  if (id < array_size(s.names)) string_set(out, array_get(s.names, id));
  return out;
}

uint16_t lookup_id(int space, const string_t& name) {
  std::lock_guard<std::mutex> guard(g_names.lock);
  if (!g_names.up) return 0;
  const dictentry_t<unsigned short>* entry = nullptr;
  if (!dict_find(g_names.spaces[space].ids, name, entry) || !entry) return 0;
  return entry->value;
}

void register_enum(int space, const enumdesc_t& desc) {
  if (!TL_ASSERT(desc.kind == enumkind_t::Plain)) return;
  // The final entry is the table's Unknown.
  for (size_t i = 0; i + 1 < desc.count; ++i) {
    int64_t value = desc.entries[i].value;
    if (!TL_ASSERT(value >= 0 && value <= 0xFFFF)) continue;
    register_name(space, static_cast<uint16_t>(value), *desc.entries[i].name);
  }
}

}  // namespace

void msgid_register(uint16_t id, const string_t& name) { register_name(SPACE_Msg, id, name); }
string_t msgid_to_str(uint16_t id) { return lookup_name(SPACE_Msg, id); }
uint16_t msgid_from_str(const string_t& name) { return lookup_id(SPACE_Msg, name); }

void msgfield_register(uint16_t field, const string_t& name) { register_name(SPACE_Field, field, name); }
string_t msgfield_to_str(uint16_t field) { return lookup_name(SPACE_Field, field); }
uint16_t msgfield_from_str(const string_t& name) { return lookup_id(SPACE_Field, name); }

void msgid_register_enum(const enumdesc_t& desc) { register_enum(SPACE_Msg, desc); }
void msgfield_register_enum(const enumdesc_t& desc) { register_enum(SPACE_Field, desc); }

void msgname_context_init() {
  std::lock_guard<std::mutex> guard(g_names.lock);
  bring_up();
}

void msgname_context_term() {
  std::lock_guard<std::mutex> guard(g_names.lock);
  if (!g_names.up) return;
  for (namespace_t& s : g_names.spaces) space_term(s);
  g_names.up = false;
}

}  // namespace tl
