// Interim bodies of three PTP device operations that the tracked device and
// the download workers call and the device does not have yet: running the
// oldest queued download (on a download worker), dropping the camera
// objects, and the shutter-button state. Their declarations are the
// device's own; these bodies go when the device brings its own.
#pragma once

#include "tl/camera/cameraenums.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

// Runs the oldest queued download: read through the download hook, saved
// under the photo's computed name, counted, the object listed as updated.
void mtpdevice_execute_downloads(mtpdevice_t& device);
// False unless ready; deletes every object record (the camera is not touched).
bool mtpdevice_clean(mtpdevice_t& device);
// False unless ready or without the hook; else the hook's result.
bool mtpdevice_shutterbutton(mtpdevice_t& device, camerashutterbuttonstate_t state);

}  // namespace tl
