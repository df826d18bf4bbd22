// Tracked photos: a counted record naming one camera object of one device.
#include <new>

#include "tl/camera/trdevice.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"

namespace tl {

struct trobjectimpl_t {
  bool is_orphan;
  trdevice_t device;    // counted
  mtpobject_t* object;  // the device's; not owned
};

namespace {

void release_record(void* p, void*) {
  trobjectimpl_t& r = *static_cast<trobjectimpl_t*>(p);
  trdevice_term(r.device);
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
  return o.impl && !o.impl->is_orphan && o.impl->object && trdevice_is_valid(o.impl->device);
}

bool trobject_alloc(trobject_t& o, const trdevice_t& device, mtpobject_t* object) {
  if (!TL_ASSERT(o.impl == nullptr)) return false;
  if (!trdevice_is_valid(device) || !object) return false;
  void* p = memory_alloc(sizeof(trobjectimpl_t), 8, TRDEVICE_TAG, MEMFLAG_None);
  if (!p) return false;
  trobjectimpl_t* r = new (p) trobjectimpl_t();
  r->is_orphan = false;
  trdevice_init(r->device);
  trdevice_set(r->device, device);
  r->object = object;
  memory_atfree(p, release_record, nullptr);
  o.impl = r;
  return true;
}

const string_t& trobject_key(const trobject_t& o) {
  return o.impl && o.impl->object ? o.impl->object->photo.key : get_empty_str();
}

mtpobject_t* trobject_mtp(const trobject_t& o) { return o.impl ? o.impl->object : nullptr; }

const photo_t& trobject_photo(const trobject_t& o) {
  TL_ASSERT(trobject_is_valid(o) && trdevice_is_available(o.impl->device));
  return o.impl->object->photo;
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

}  // namespace tl
