// Camera and photo selection lists.
//
// [SECTION] Camera lists
// [SECTION] Photo lists
#include "tl/camera/cameralist.h"

#include "tl/camera/cameraenums.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/trmanager.h"
#include "tl/core/log.h"

namespace tl {

namespace {

// Turns the selection named in a request into a list of held cameras or photos. A mode text in the
// body chooses none, one, several, a camera group or all; keys are looked up through the manager,
// while group and all walk its tables. Cameras pass through take and add_device, which keep their
// list ordered by trigger index, and photos are appended in the order they are met. The lists must
// be initialised before they are filled and terminated afterwards, because each entry is a handle
// of the list's own.
uint32_t trigger_index_of(const trdevice_t& d) { return trdevice_trigger_index(const_cast<trdevice_t&>(d)); }

// The halving search by trigger index: an equal index goes before the equal
// element the search meets first.
bool add_device(cameralist_t& list, trdevice_t& device) {
  // Done before the trigger index is read, so that the place is chosen from the device's state
  // after the update.
  trdevice_update_metadata(device);
  const uint32_t key = trdevice_trigger_index(device);
  array_t<trdevice_t>& a = list.devices;
  uint64_t low = 0;
  uint64_t high = array_size(a);
  // What lies before low has a smaller index, and what lies from high on has a larger one. With 1,
  // 3, 3, 5 and key 4, mid 2 gives low 3, then mid 3 gives high 3, so the device goes in at 3. Key
  // 3 stops at mid 2. An empty list skips the loop and inserts at 0.
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    const uint32_t at = trigger_index_of(array_get(a, mid));
    if (key == at) {
      low = mid;
      break;
    }
    if (key < at)
      high = mid;
    else
      low = mid + 1;
  }
  trdevice_t held;
  trdevice_init(held);
  trdevice_set(held, device);
  // Once inserted, the handle belongs to the list and cameralist_term releases it; after a failure
  // it must be released here.
  if (array_insert(a, held, low, trigger_index_of)) return true;
  trdevice_term(held);
  return false;
}

// The device's group from its shared metadata record, so a device that a
// download worker holds is compared without touching its camera record.
bool has_group(const trdevice_t& device, const string_t& group) {
  camerametadatarecord_t record;
  camerametadatarecord_init(record);
  bool same = false;
  // A device whose record cannot be resolved matches no group.
  if (camerametadatarecord_resolve(record, trdevice_key(device)))
    same = string_eq(camerametadata_group(camerametadatarecord_value(record)), group);
  camerametadatarecord_term(record);
  return same;
}

// Valid, then available unless any will do: added; unavailable: skipped.
// False for an invalid device or a failed insertion.
bool take(cameralist_t& list, trdevice_t& device, bool available_only) {
  if (!trdevice_is_valid(device)) return false;
  // True without adding anything, so a busy camera does not fail the selection; a Single request
  // can therefore succeed with an empty list.
  if (available_only && !trdevice_is_available(device)) return true;
  return add_device(list, device);
}

bool on_available(const trobject_t& o) { return trdevice_is_available(trobject_device(o)); }

bool append_object(photolist_t& list, const trobject_t& object) {
  trobject_t held;
  trobject_init(held);
  trobject_set(held, object);
  if (array_append(list.objects, held)) return true;
  trobject_term(held);
  return false;
}

}  // namespace

// ---- [SECTION] Camera lists ---------------------------------------------------------------------

void cameralist_init(cameralist_t& list) {
  array_init(list.devices);
  list.devices.is_sorted = true;
}

void cameralist_term(cameralist_t& list) {
  for (trdevice_t& d : list.devices) trdevice_term(d);
  array_term(list.devices);
}

// Adds to the list without clearing it first. False can come with a partly filled list, and
// callers such as each_camera still work through those entries.
bool cameralist_get(cameralist_t& list, const msg_t* request, bool available_only) {
  const msgdata_t* body = request ? msg_data(request) : nullptr;
  if (!body) return false;
  string_scope mode_text;
  if (!msgdata_get(body, nullptr, CAMERAFIELD_CameraSelection, mode_text.get())) return false;
  trmanager_scope manager;
  bool ok = true;
  switch (cameraselection_from_str(mode_text)) {
    case CAMERASELECTION_None: return true;
    case CAMERASELECTION_Single: {
      string_scope key;
      if (!msgdata_get(body, nullptr, CAMERAFIELD_CameraKey, key.get())) return false;
      trdevice_scope device;
      if (!trmanager_find_device(manager, key, device)) return false;
      return take(list, device, available_only);
    }
    case CAMERASELECTION_Group: {
      string_scope group;
      if (!msgdata_get(body, nullptr, CAMERAFIELD_CameraGroup, group.get())) return false;
      hashtable_foreach(trmanager_devices(manager), [&](trdevice_t& device) {
        // The group is tested first, so an invalid device outside it cannot clear ok.
        if (has_group(device, group) && !take(list, device, available_only)) ok = false;
      });
      return ok;
    }
    case CAMERASELECTION_Multiple: {
      stringarray_scope keys;
      if (!msgdata_get(body, nullptr, CAMERAFIELD_CameraKeys, keys.get())) return false;
      for (size_t i = 0; i < stringarray_size(keys); ++i) {
        trdevice_scope device;
        // An unknown key is passed over without failing, unlike in Single: if only the second of
        // three keys is unknown, the other two are still tried.
        if (!trmanager_find_device(manager, stringarray_get(keys, i), device)) continue;
        if (!take(list, device, available_only)) ok = false;
      }
      return ok;
    }
    case CAMERASELECTION_All:
      hashtable_foreach(trmanager_devices(manager), [&](trdevice_t& device) {
        if (!take(list, device, available_only)) ok = false;
      });
      return ok;
    default: return false;
  }
}

// ---- [SECTION] Photo lists ----------------------------------------------------------------------

void photolist_init(photolist_t& list) { array_init(list.objects); }

void photolist_term(photolist_t& list) {
  for (trobject_t& o : list.objects) trobject_term(o);
  array_term(list.objects);
}

bool photolist_get(photolist_t& list, const msg_t* request, bool available_only) {
  const msgdata_t* body = request ? msg_data(request) : nullptr;
  if (!body) return false;
  string_scope mode_text;
  if (!msgdata_get(body, nullptr, CAMERAFIELD_PhotoSelection, mode_text.get())) return false;
  trmanager_scope manager;
  // Validity comes before the device is asked for its availability. An unavailable photo counts as
  // a failure in the cases below, whereas take quietly skips an unavailable camera.
  auto usable = [available_only](const trobject_t& o) {
    return trobject_is_valid(o) && (!available_only || on_available(o));
  };
  bool ok = true;
  switch (photoselection_from_str(mode_text)) {
    case PHOTOSELECTION_None: return true;
    case PHOTOSELECTION_Single: {
      string_scope key;
      if (!msgdata_get(body, nullptr, CAMERAFIELD_PhotoKey, key.get())) return false;
      trobject_scope object;
      if (!trmanager_find_object(manager, key, object) || !usable(object)) return false;
      return append_object(list, object);
    }
    case PHOTOSELECTION_Multiple: {
      stringarray_scope keys;
      if (!msgdata_get(body, nullptr, CAMERAFIELD_PhotoKeys, keys.get())) return false;
      for (size_t i = 0; i < stringarray_size(keys); ++i) {
        trobject_scope object;
        if (!trmanager_find_object(manager, stringarray_get(keys, i), object)) continue;
        if (!usable(object) || !append_object(list, object)) ok = false;
      }
      return ok;
    }
    case PHOTOSELECTION_All:
      hashtable_foreach(trmanager_objects(manager), [&](trobject_t& object) {
        // One unusable photo clears ok but does not stop the walk, so the remaining photos are
        // still collected.
        if (!usable(object) || !append_object(list, object)) ok = false;
      });
      return ok;
    default: return false;
  }
}

}  // namespace tl
