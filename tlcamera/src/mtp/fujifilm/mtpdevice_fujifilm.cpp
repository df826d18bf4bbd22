// The Fujifilm hook set. Until its own hooks are written, a Fujifilm camera
// speaks the standard set, so every standard operation works on it.
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

void mtpdevice_fujifilm_parse_deviceinfo(mtpdevice_t& device) {
  TL_ASSERT(device.protocol == MTPPROTOCOL_Fujifilm);
  mtpdevice_generic_install(device);
}

}  // namespace tl
