// The simulated-camera driver of the driver set, and the simulated transport
// of every tracked device (transport kind Test).
//
// The simulated cameras themselves (their count and sample photos from two
// settings, the answers of a camera of the Nikon protocol) are not built
// yet: until then the driver lists none and a Test id never opens, so the
// transport dispatch, the manager's detection and its pools already serve
// the kind.
#pragma once

#include <cstdint>

#include "tl/camera/pnpid.h"
#include "tl/core/array.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

struct testdriver_t {
  int32_t num_devices;
};

void testdriver_init(testdriver_t& d);
void testdriver_term(testdriver_t& d);
void testdriver_open(testdriver_t& d);
void testdriver_close(testdriver_t& d);
uint32_t testdriver_update(testdriver_t& d);
bool testdriver_detect(testdriver_t& d, array_t<pnpid_t>& ids);

struct testtransport_t {
  bool is_open;
};

void testtransport_init(testtransport_t& t);
void testtransport_term(testtransport_t& t);
bool testtransport_open(testtransport_t& t, const pnpid_t& id);
void testtransport_close(testtransport_t& t, bool skip_session_close);
uint32_t testtransport_update(testtransport_t& t, array_t<mtpdeviceevent_t>& events);
mtpresponse_t testtransport_execute(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code,
                                    const uint32_t* params, int count);
mtpresponse_t testtransport_read(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code,
                                 const uint32_t* params, int count, mtpbuffer_t& buffer);
mtpresponse_t testtransport_write(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code,
                                  const uint32_t* params, int count, mtpbuffer_t& buffer);

}  // namespace tl
