// The driver set: USB, then simulated cameras.
#include "cameratransport/trdriver.h"

namespace tl {

void trdriver_init(trdriver_t& d) {
  usbdriver_init(d.usb);
  testdriver_init(d.test);
}

void trdriver_term(trdriver_t& d) {
  usbdriver_term(d.usb);
  testdriver_term(d.test);
}

void trdriver_open(trdriver_t& d) {
  usbdriver_open(d.usb);
  testdriver_open(d.test);
}

void trdriver_close(trdriver_t& d) {
  usbdriver_close(d.usb);
  testdriver_close(d.test);
}

// Bitwise | evaluates both calls, so a flag from USB never keeps the simulated driver from being
// updated, as || would.
uint32_t trdriver_update(trdriver_t& d) { return usbdriver_update(d.usb) | testdriver_update(d.test); }

// Both results are taken before the &&, so a failed USB listing does not skip the simulated one;
// trmanager_detect uses whatever ids were added even on false.
bool trdriver_detect(trdriver_t& d, array_t<pnpid_t>& ids) {
  const bool usb = usbdriver_detect(d.usb, ids);
  const bool test = testdriver_detect(d.test, ids);
  return usb && test;
}

}  // namespace tl
