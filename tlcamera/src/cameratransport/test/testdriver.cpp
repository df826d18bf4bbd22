// The simulated-camera driver and transport, as far as they are built.
#include "cameratransport/test/testdriver.h"

#include "tl/core/log.h"

namespace tl {

void testdriver_init(testdriver_t& d) { d.num_devices = 0; }
void testdriver_term(testdriver_t& d) { d.num_devices = 0; }
void testdriver_open(testdriver_t&) {}
void testdriver_close(testdriver_t&) {}
uint32_t testdriver_update(testdriver_t&) { return 0; }
bool testdriver_detect(testdriver_t&, array_t<pnpid_t>&) { return true; }

void testtransport_init(testtransport_t& t) { t.is_open = false; }
void testtransport_term(testtransport_t& t) { t.is_open = false; }

bool testtransport_open(testtransport_t&, const pnpid_t& id) {
  TL_LOG_ERROR(Camera, "no simulated camera for: %s", TL_LOG_TEXT(id.id));
  return false;
}

void testtransport_close(testtransport_t& t, bool) { t.is_open = false; }
uint32_t testtransport_update(testtransport_t&, array_t<mtpdeviceevent_t>&) { return 0; }

mtpresponse_t testtransport_execute(testtransport_t&, mtpprotocol_t, mtpcommand_t, const uint32_t*, int) {
  return MTPRESPONSE_General_Error;
}

mtpresponse_t testtransport_read(testtransport_t&, mtpprotocol_t, mtpcommand_t, const uint32_t*, int, mtpbuffer_t&) {
  return MTPRESPONSE_General_Error;
}

mtpresponse_t testtransport_write(testtransport_t&, mtpprotocol_t, mtpcommand_t, const uint32_t*, int, mtpbuffer_t&) {
  return MTPRESPONSE_General_Error;
}

}  // namespace tl
