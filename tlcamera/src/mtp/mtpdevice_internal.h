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

// Hooks 3-5 and 34-36 standard, the rest null; counters, task, modes and
// camera state back to their start; bindings cleared.
void mtpdevice_clear_state(mtpdevice_t& device);
// GetDeviceInfo, identification, the maker's hook set and a fresh description
// table; false (device as it was) when DeviceInfo cannot be read.
bool mtpdevice_read_deviceinfo(mtpdevice_t& device);
// Fails every pending job and the running task, as a session end does.
// bulb_stop runs unless the camera is Lost.
void mtpdevice_fail_pending_jobs(mtpdevice_t& device);

}  // namespace tl
