// Tracked photos: a counted record naming one camera object of one device.
#include <new>

#include "tl/camera/trdevice.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/core/string.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

// A whole object is held by pointer; a retired one by its place in the
// device's objects, and rebuilt from there when asked for. Only a record in
// the manager's table keeps the pointer: only it is told when the device
// retires the object. One the table let go of (a clean) but something still
// holds (a rename held back) finds the object by its place every time.
struct trobjectimpl_t {
  bool is_orphan;
  bool is_tracked;      // in the manager's table
  trdevice_t device;    // counted
  mtpobject_t* object;  // the device's, not owned; null while retired, and when not tracked
  string_t key;         // shares the photo's
  uint64_t index;       // owner index in the device's objects
  uint32_t generation;  // of the device's objects when it was made
};

namespace {

void release_object_record(void* p, void*) {
  trobjectimpl_t& r = *static_cast<trobjectimpl_t*>(p);
  trdevice_term(r.device);
  string_term(r.key);
  r.~trobjectimpl_t();
}

}  // namespace

void trobject_init(trobject_t& o) { o.impl = nullptr; }

void trobject_term(trobject_t& o) {
  if (o.impl) memory_decref(o.impl);
  o.impl = nullptr;
}

void trobject_set(trobject_t& o, const trobject_t& other) {
  if (o.impl == other.impl) return;
  trobject_term(o);
  if (!trobject_is_valid(other)) return;
  memory_incref(other.impl);
  o.impl = other.impl;
}

bool trobject_is_valid(const trobject_t& o) {
  return o.impl && !o.impl->is_orphan && trdevice_is_valid(o.impl->device) &&
         trdevice_objects_generation(o.impl->device) == o.impl->generation;
}

bool trobject_alloc(trobject_t& o, const trdevice_t& device, mtpobject_t* object) {
  if (!TL_ASSERT(o.impl == nullptr)) return false;
  if (!trdevice_is_valid(device) || !object) return false;
  void* p = memory_alloc(sizeof(trobjectimpl_t), 8, TRDEVICE_TAG, MEMFLAG_None);
  if (!p) return false;
  trobjectimpl_t* r = new (p) trobjectimpl_t();
  r->is_orphan = false;
  r->is_tracked = true;
  trdevice_init(r->device);
  trdevice_set(r->device, device);
  r->object = object;
  string_init(r->key);
  string_set(r->key, object->photo.key);
  r->index = object->owner_index;
  r->generation = trdevice_objects_generation(device);
  memory_atfree(p, release_object_record, nullptr);
  o.impl = r;
  return true;
}

const string_t& trobject_key(const trobject_t& o) { return o.impl ? o.impl->key : get_empty_str(); }

mtpobject_t* trobject_mtp(const trobject_t& o) {
  if (!trobject_is_valid(o)) return nullptr;
  trobjectimpl_t& r = *o.impl;
  if (r.object || !trdevice_is_available(r.device)) return r.object;
  mtpobject_t* object = mtpdevice_object(trdevice_mtp(r.device), r.index);
  if (!object || !TL_ASSERT_MSG(string_eq(object->photo.key, r.key), "a retired photo comes back under its key"))
    return nullptr;
  if (r.is_tracked) r.object = object;
  return object;
}

bool trobject_is_retired(const trobject_t& o) {
  return trobject_is_valid(o) && o.impl->is_tracked && o.impl->object == nullptr;
}

const photo_t& trobject_photo(const trobject_t& o) {
  static photo_t empty = [] {
    photo_t p;
    photo_init(p);
    return p;
  }();
  TL_ASSERT(trobject_is_valid(o) && trdevice_is_available(o.impl->device));
  const mtpobject_t* object = trobject_mtp(o);
  return object ? object->photo : empty;
}

const trdevice_t& trobject_device(const trobject_t& o) {
  static const trdevice_t empty{nullptr};
  return o.impl ? o.impl->device : empty;
}

void trobject_set_orphan(trobject_t& o) {
  if (!TL_ASSERT(o.impl != nullptr)) return;
  TL_ASSERT(!o.impl->is_orphan);
  o.impl->is_orphan = true;
  o.impl->object = nullptr;
}

void trobject_retired(trobject_t& o) {
  if (o.impl) o.impl->object = nullptr;
}

void trobject_untrack(trobject_t& o) {
  if (!o.impl) return;
  o.impl->is_tracked = false;
  o.impl->object = nullptr;
}

}  // namespace tl
