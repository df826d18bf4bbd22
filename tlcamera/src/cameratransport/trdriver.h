// The driver set of the transport manager: the USB driver, then the
// simulated-camera driver. Every operation calls both, in that order.
#pragma once

#include <cstdint>

#include "cameratransport/test/testdriver.h"
#include "cameratransport/usb/usbdriver.h"
#include "tl/camera/pnpid.h"
#include "tl/core/array.h"

namespace tl {

struct trdriver_t {
  usbdriver_t usb;
  testdriver_t test;
};

void trdriver_init(trdriver_t& d);
void trdriver_term(trdriver_t& d);
void trdriver_open(trdriver_t& d);
void trdriver_close(trdriver_t& d);
// Both drivers' change flags (camera update flags DeviceAttached, DeviceDetached).
uint32_t trdriver_update(trdriver_t& d);
// USB ids first, then simulated ones; true only when both listed theirs.
bool trdriver_detect(trdriver_t& d, array_t<pnpid_t>& ids);
inline usbdriver_t& trdriver_usb(trdriver_t& d) { return d.usb; }
inline testdriver_t& trdriver_test(trdriver_t& d) { return d.test; }

}  // namespace tl
