// What the device's own files share: the log prefix and the steps that more
// than one of them runs.
#pragma once

#include "tl/camera/cameracontext.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/scoped.h"
#include "tl/mtp/mtpdevice.h"

// The camera's serial number for the "%s] " that begins every device log
// line; a camera text, so escaped.
#define TL_MTP_SERIAL(device) TL_LOG_TEXT((device).camera.serial_number)

namespace tl {

using cameracontext_scope = scoped<cameracontext_t, cameracontext_init, cameracontext_term>;

// The index of the current value in the descriptor's list of values.
inline bool mtpdevice_find_current(const mtpdevicepropdesc_t& desc, uint64_t& index) {
  return mtpdatavalue_find(desc.dataset.values, desc.current_value, index);
}

// What a changed property value or range makes the next update cycle do.
constexpr uint32_t PROPERTY_WORK = CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange;

// Whether the camera lists the operation, property or event in its
// DeviceInfo (as the hook sets have extended it).
inline bool mtpdevice_lists(const mtpdevice_t& device, mtpcommand_t command) {
  return mtpdeviceinfo_is_supported(device.deviceinfo, command);
}
inline bool mtpdevice_lists(const mtpdevice_t& device, mtpproperty_t property) {
  return mtpdeviceinfo_is_supported(device.deviceinfo, property);
}
inline bool mtpdevice_lists(const mtpdevice_t& device, mtpevent_t event) {
  return mtpdeviceinfo_is_supported(device.deviceinfo, event);
}

// Hooks 3-5 and 34-36 standard, the rest null; counters, task, modes and
// camera state back to their start; bindings cleared.
void mtpdevice_clear_state(mtpdevice_t& device);
// GetDeviceInfo, identification, the maker's hook set and a fresh description
// table; false (device as it was) when DeviceInfo cannot be read.
bool mtpdevice_read_deviceinfo(mtpdevice_t& device);
// Fails every pending job and the running task, as a session end does.
// bulb_stop runs unless the camera is Lost.
void mtpdevice_fail_pending_jobs(mtpdevice_t& device);
// Fails a capture the camera has not reported complete within its watchdog
// time (update begin); arms the watchdog of a capture pending without one.
void mtpdevice_check_capture(mtpdevice_t& device);

// ---- [SECTION] Objects, shared by the task and object files -------------------------------------

// CameraPhotosPerCapture, a camera that reports 0 counted as 1.
uint32_t mtpdevice_photos_per_capture(const mtpdevice_t& device);
// The object is the device's own, at its owner_index.
bool mtpdevice_owns(const mtpdevice_t& device, const mtpobject_t& object);
// The first object of the object's capture: the objects before it in
// `objects` must count down to capture index 0 without a gap; null when they
// do not (an object relinked or replaced in between).
mtpobject_t* mtpdevice_capture_first(mtpdevice_t& device, const mtpobject_t& object);
// No download or removal of the object is queued and, in memory, it was
// acknowledged: its record may be reused for a reshoot.
bool mtpdevice_is_settled(const mtpdevice_t& device, const mtpobject_t& object);
// Removes the downloaded photos whose removal waited for the device to be
// ready (update begin); a no-op while it is not.
void mtpdevice_run_pending_deletes(mtpdevice_t& device);
// Forgets the waiting removals, each photo logged as left on the camera.
void mtpdevice_drop_pending_deletes(mtpdevice_t& device);
// Releases every retired photo's record; indexes of earlier objects go stale.
void mtpdevice_drop_retired(mtpdevice_t& device);
// The photos of this cycle's updates that are saved and no longer on the
// camera, once published (update end), keep only what a reshoot, a rename
// or a later update of them reads, and are queued to be retired.
void mtpdevice_compact_updated(mtpdevice_t& device);

}  // namespace tl
