// The Nikon hook set. Until its own hooks are written, a Nikon camera
// speaks the standard set, so every standard operation works on it.
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

void mtpdevice_nikon_parse_deviceinfo(mtpdevice_t& device) {
  TL_ASSERT(device.protocol == MTPPROTOCOL_Nikon);
  mtpdevice_generic_install(device);
}

}  // namespace tl
