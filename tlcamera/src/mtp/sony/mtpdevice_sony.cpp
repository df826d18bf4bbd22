// The Sony Alpha hook set. Until its own hooks are written, a Sony Alpha camera
// speaks the standard set, so every standard operation works on it.
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

void mtpdevice_sony_parse_deviceinfo(mtpdevice_t& device) {
  TL_ASSERT(device.protocol == MTPPROTOCOL_SonyAlpha);
  mtpdevice_generic_install(device);
}

}  // namespace tl
