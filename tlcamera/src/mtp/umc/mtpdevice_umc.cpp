// The Sony UMC-R10C hook set. Until its own hooks are written, a Sony UMC-R10C camera
// speaks the standard set, so every standard operation works on it.
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

void mtpdevice_umc_parse_deviceinfo(mtpdevice_t& device) {
  TL_ASSERT(device.protocol == MTPPROTOCOL_SonyUMC);
  mtpdevice_generic_install(device);
}

}  // namespace tl
