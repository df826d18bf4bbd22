// The Fujifilm hook set: the standard hooks with set-up and connect that
// need no traffic, and no battery check. Photos arrive through the standard
// ObjectAdded and CaptureComplete events.
#pragma once

#include "tl/mtp/mtpdevice.h"

namespace tl {

// Succeed without talking to the camera.
bool mtpdevice_fujifilm_setup(mtpdevice_t& device);
bool mtpdevice_fujifilm_connect(mtpdevice_t& device);

}  // namespace tl
