/*
 * Keeps a list of named presets, applies one through a setter interface, and reads and writes the
 * list as JSON. A single table ties each setting's file key to its record field and its setter, so
 * set-up, release, loading, saving and applying all loop over the same rows. Additions, updates
 * and removals raise the version and call the registered clients before they return. presets_init
 * comes before any other call, and the outcome of a load is remembered for the next save.
 */
#include "presets.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "settingsfile.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// The pointers to members let one loop reach a field of any record and a setter of any
// implementer. A string added to camerapreset_t needs a row here, or it is never initialised,
// released, loaded, saved or applied. The key is what stands in the file and may differ from the
// field's name, as "drives_mode" does; values stored under another key are passed over.
struct setting_t {
  const char* key;
  tl::string_t camerapreset_t::*field;
  void (camerasetters_t::*setter)(const QString&);
};

// File order and application order are the same.
const setting_t k_settings[] = {
    {"aperture", &camerapreset_t::aperture, &camerasetters_t::cameraSetAperture},
    {"shutter_speed", &camerapreset_t::shutter_speed, &camerasetters_t::cameraSetShutterSpeed},
    {"iso", &camerapreset_t::iso, &camerasetters_t::cameraSetISO},
    {"exposure", &camerapreset_t::exposure, &camerasetters_t::cameraSetExposure},
    {"quality", &camerapreset_t::quality, &camerasetters_t::cameraSetQuality},
    {"metering_mode", &camerapreset_t::metering_mode, &camerasetters_t::cameraSetMeteringMode},
    {"white_balance", &camerapreset_t::white_balance, &camerasetters_t::cameraSetWhiteBalance},
    {"colour_temp", &camerapreset_t::colour_temp, &camerasetters_t::cameraSetColourTemperature},
    {"focus_mode", &camerapreset_t::focus_mode, &camerasetters_t::cameraSetFocusMode},
    {"drives_mode", &camerapreset_t::drive_mode, &camerasetters_t::cameraSetDriveMode},
    {"storage", &camerapreset_t::storage, &camerasetters_t::cameraSetStorage},
    {"mirror_lockup", &camerapreset_t::mirror_lockup, &camerasetters_t::cameraSetMirrorLockup},
    {"pixel_shift", &camerapreset_t::pixel_shift, &camerasetters_t::cameraSetPixelShiftMode},
};

// camerapreset_new and camerapreset_delete both go through here, so exactly the strings that were
// set up are released.
void each_string(camerapreset_t& p, void (*fn)(tl::string_t&)) {
  fn(p.name);
  for (const setting_t& s : k_settings) fn(p.*s.field);
}

camerapreset_t* camerapreset_new() {
  void* block = tl::memory_alloc(sizeof(camerapreset_t), alignof(camerapreset_t), CAMERAPRESET_TAG, 0);
  if (!block) return nullptr;
  // The block is raw memory and no constructor runs: it is zeroed, then each string is
  // initialised. The record belongs to the caller until it is listed.
  std::memset(block, 0, sizeof(camerapreset_t));
  camerapreset_t* p = static_cast<camerapreset_t*>(block);
  each_string(*p, [](tl::string_t& s) { tl::string_init(s); });
  return p;
}

// Restores the rule that a preset's index equals its position, which a removal breaks for the
// presets that move.
void renumber(presets_t& obj) {
  for (uint64_t i = 0; i < tl::array_size(obj.presets); ++i) tl::array_get(obj.presets, i)->index = i;
}

// The first match wins; on a miss `index` keeps the caller's value.
bool locate(const presets_t& obj, const tl::string_t& name, uint64_t& index) {
  for (uint64_t i = 0; i < tl::array_size(obj.presets); ++i) {
    if (tl::string_eq(tl::array_get(obj.presets, i)->name, name)) {
      index = i;
      return true;
    }
  }
  return false;
}

void notify(presets_t& obj, presetscallback_t presetsclient_t::*which, camerapreset_t* preset) {
  // A callback may register or release clients: walk a snapshot by index.
  for (uint64_t i = 0; i < tl::array_size(obj.clients); ++i) {
    presetsclient_t* c = tl::array_get(obj.clients, i);
    // `which` selects one of the three callbacks, and a client may leave any of them null.
    if (c->*which) (c->*which)(c->user, preset);
  }
}

}  // namespace

void camerapreset_delete(camerapreset_t* obj) {
  if (!obj) return;
  // The strings go first, because they live inside the block that memory_decref gives up.
  each_string(*obj, [](tl::string_t& s) { tl::string_term(s); });
  tl::memory_decref(obj);
}

void presets_init(presets_t& obj) {
  tl::string_init(obj.scratch);
  tl::version_init(obj.version);
  tl::version_alloc(obj.version);
  tl::array_init(obj.clients);
  tl::array_init(obj.presets);
  obj.file_unread = false;
}

void presets_term(presets_t& obj) {
  // The list owns its presets, which go without a removed callback. The clients are only pointers
  // to records owned elsewhere and are not touched.
  for (camerapreset_t* p : obj.presets) camerapreset_delete(p);
  tl::array_term(obj.presets);
  tl::array_term(obj.clients);
  tl::version_term(obj.version);
  tl::string_term(obj.scratch);
}

namespace {

// A new preset at the end of the list.
camerapreset_t* add_preset(presets_t& obj, const tl::string_t& name) {
  camerapreset_t* p = camerapreset_new();
  if (!p) return nullptr;
  tl::string_set(p->name, name);
  // The size before the append is the new preset's position: with three listed it gets index 3.
  p->index = tl::array_size(obj.presets);
  if (!tl::array_append(obj.presets, p)) {
    camerapreset_delete(p);
    return nullptr;
  }
  // Raised before the callbacks, so a client that compares versions already sees the change. The
  // pointer is returned after them, so an added callback must not remove the preset.
  tl::version_incr(obj.version);
  notify(obj, &presetsclient_t::added, p);
  return p;
}

}  // namespace

camerapreset_t* presets_find(presets_t& obj, const tl::string_t& name) {
  if (tl::string_is_empty(name)) return nullptr;
  uint64_t index = 0;
  if (locate(obj, name, index)) return tl::array_get(obj.presets, index);
  return add_preset(obj, name);
}

bool presets_exists(presets_t& obj, const tl::string_t& name) {
  uint64_t index = 0;
  return locate(obj, name, index);
}

uint64_t presets_num(presets_t& obj) { return tl::array_size(obj.presets); }

camerapreset_t* presets_get(presets_t& obj, uint64_t index) {
  // TL_ASSERT is used for its value, so an index out of range gives null.
  if (!TL_ASSERT(index < tl::array_size(obj.presets))) return nullptr;
  return tl::array_get(obj.presets, index);
}

tl::version_t* presets_version(presets_t& obj) { return &obj.version; }

// Only announces a change: the caller has already written the new values into the preset's fields.
void presets_updated(presets_t& obj, camerapreset_t* preset) {
  if (!preset) return;
  tl::version_incr(obj.version);
  notify(obj, &presetsclient_t::updated, preset);
}

void presets_remove(presets_t& obj, camerapreset_t* preset) {
  if (!preset) return;
  uint64_t index = 0;
  // The lookup is by name, so the listed record is removed even when the caller passes another
  // record with that name.
  if (!locate(obj, preset->name, index)) return;
  camerapreset_t* p = tl::array_get(obj.presets, index);
  notify(obj, &presetsclient_t::removed, p);
  // The callbacks may have changed the list: find it again.
  if (!locate(obj, p->name, index) || tl::array_get(obj.presets, index) != p) return;
  tl::array_remove(obj.presets, index);
  renumber(obj);
  // Raised only after the callbacks, unlike an addition: a removed callback still sees the old
  // version along with the old list.
  tl::version_incr(obj.version);
  camerapreset_delete(p);
}

void presets_activate(presets_t&, camerapreset_t* preset, camerasetters_t& actions) {
  if (!preset) return;
  for (const setting_t& s : k_settings) {
    const tl::string_t& v = preset->*s.field;
    // Setters run in table order: a preset with just iso and quality filled makes two calls,
    // cameraSetISO and then cameraSetQuality.
    if (tl::string_not_empty(v)) (actions.*s.setter)(QString::fromUtf8(tl::string_cstr(v), int(tl::string_length(v))));
  }
}

void presetsclient_initialise(presets_t& obj, presetsclient_t& client, void* user, presetscallback_t added,
                              presetscallback_t updated, presetscallback_t removed) {
  client.user = user;
  client.added = added;
  client.updated = updated;
  client.removed = removed;
  // The address is stored, so the client must stay in place until presetsclient_release. Presets
  // already listed are not announced to it.
  tl::array_append(obj.clients, &client);
}

void presetsclient_release(presets_t& obj, presetsclient_t& client) {
  for (uint64_t i = 0; i < tl::array_size(obj.clients); ++i) {
    if (tl::array_get(obj.clients, i) == &client) {
      tl::array_remove(obj.clients, i);
      return;
    }
  }
}

void presets_load(presets_t& obj, const tl::filename_t& path) {
  tl::string_scope text;
  bool kept = true;
  if (settingsfile_read(path, text, kept) != SETTINGSREAD_Read) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "unable to load camera presets");
    obj.file_unread = !kept;
    return;
  }
  tl::string_scope excerpt;
  settingsfile_excerpt(text, excerpt);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "camera presets loaded from: %s, %s", tl::filename_cstr(path),
                 tl::string_cstr(excerpt));
  tl::json_t doc;
  tl::json_init(doc);
  // A failed parse gives null, so the one type check below handles it together with a top level
  // that is not an object.
  const tl::jsonvalue_t* root = tl::json_load(doc, text) ? tl::json_root(doc) : nullptr;
  if (tl::jsonvalue_type(root) != tl::JSONTYPE_Object) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read camera presets");
    obj.file_unread = !settingsfile_keep_broken(path);
    tl::json_term(doc);
    return;
  }
  // A file that reads lifts the mark an earlier failed load may have left.
  obj.file_unread = false;
  // The presets by name, so a long file reads in one pass.
  std::unordered_map<std::string, camerapreset_t*> by_name;
  // emplace keeps the first preset of a name, the same one locate would find.
  for (camerapreset_t* p : obj.presets) by_name.emplace(std::string(tl::string_cstr(p->name)), p);
  const tl::jsonvalue_t* list = tl::jsonvalue_member(root, "camerapresets");
  if (tl::jsonvalue_type(list) != tl::JSONTYPE_Array) list = nullptr;
  for (const tl::jsonvalue_t* e = tl::jsonvalue_next(list, nullptr); e; e = tl::jsonvalue_next(list, e)) {
    const tl::string_t& name = tl::jsonvalue_str(tl::jsonvalue_member(e, "name"));
    if (tl::string_is_empty(name)) continue;
    // A new name makes a null slot that add_preset fills, so a second entry with that name writes
    // into the same preset and its values win.
    camerapreset_t*& p = by_name[std::string(tl::string_cstr(name), tl::string_length(name))];
    if (!p) p = add_preset(obj, name);
    if (!p) continue;
    // Only keys present in the entry are written, so loading merges into a listed preset. For a
    // new one, add_preset has already called the clients while its settings were empty.
    for (const setting_t& s : k_settings)
      if (const tl::jsonvalue_t* v = tl::jsonvalue_member(e, s.key)) tl::string_set(p->*s.field, tl::jsonvalue_str(v));
  }
  // The names and values read in the loop are references obtained from the document, so it is
  // released only now.
  tl::json_term(doc);
}

namespace {

// `context` is the presets_t that presets_save passes along. Empty settings are handed to the
// builder too.
void write_preset(tl::jsonbuilder_t& b, uint64_t index, const void* context) {
  const camerapreset_t* p = tl::array_get(static_cast<const presets_t*>(context)->presets, index);
  tl::jsonbuilder_add(b, tl::string_make("name"), p->name);
  for (const setting_t& s : k_settings) tl::jsonbuilder_add(b, tl::string_make(s.key), p->*s.field);
}

// "camerapresets" must stay the member name that presets_load looks up.
const settingslist_t k_presets_file = {"camera presets", "camerapresets", write_preset};

}  // namespace

void presets_save(presets_t& obj, const tl::filename_t& path) {
  if (settingsfile_save_list(path, k_presets_file, obj.file_unread, tl::array_size(obj.presets), &obj))
    tl::version_incr(obj.version);
}
