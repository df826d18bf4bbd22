// The Fujifilm hook set: the standard set with set-up and connect that need
// no traffic, and no battery check.
#include "tl/core/debug.h"
#include "tl/mtp/mtpfujifilm.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

bool mtpdevice_fujifilm_setup(mtpdevice_t&) { return true; }

bool mtpdevice_fujifilm_connect(mtpdevice_t&) { return true; }

void mtpdevice_fujifilm_parse_deviceinfo(mtpdevice_t& d) {
  TL_ASSERT(d.protocol == MTPPROTOCOL_Fujifilm);
  // The standard events stay: without them ObjectAdded and CaptureComplete
  // would be dropped, no capture would complete and no photo would be
  // downloaded.
  mtpdevice_generic_parse_deviceinfo(d);
  mtpdevicehooks_t& h = d.hooks;
  h.setup = mtpdevice_fujifilm_setup;
  h.connect = mtpdevice_fujifilm_connect;
  h.check_battery = nullptr;
}

}  // namespace tl
