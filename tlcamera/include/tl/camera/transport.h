// The transport vocabulary: result codes of the link layer, the internal
// message of the download workers, and the per-device transport's flags.
//
// A transport_t (one per tracked device, defined with its sub-transports in
// the library's cameratransport/transport.h) carries every PTP command of its
// device over the link its device id names: USB, or a simulated camera. Its
// three flags are readable from any thread: lost (detection no longer lists
// the device; set on the camera thread while a download worker may be
// reading it before each command), failed (the PTP device gave up on the
// link), open.
#pragma once

#include <cstdint>

#include "tl/camera/pnpid.h"
#include "tl/core/enum.h"
#include "tl/core/msgname.h"

namespace tl {

// What a link-layer step came to, where a bool is not enough: the camera did
// not answer in time, the device is gone, the pipe is stalled or the camera
// is busy, or anything else.
// clang-format off
#define TL_TRRESULT_LIST(X, P) \
  X(P, Ok, 0) X(P, Timeout, 1) X(P, Disconnected, 2) X(P, Busy, 3) X(P, Failed, 4) X(P, Unknown, 5)
// clang-format on
TL_ENUM_DECLARE(trresult, TRRESULT, TL_TRRESULT_LIST)

// Message ids of the transport vocabulary. DownloadInternal is the request
// the manager sends a download worker (one field, InternalPinID).
#define TL_TRANSPORTMSG_LIST(X, P) X(P, DownloadInternal, 1000) X(P, Unknown, 1001)
TL_ENUM_DECLARE(transportmsg, TRANSPORTMSG, TL_TRANSPORTMSG_LIST)
TL_MSGMAP_DECLARE(transportmsg)

struct transport_t;

bool transport_is_open(const transport_t& t);
bool transport_is_lost(const transport_t& t);
bool transport_has_failed(const transport_t& t);
const pnpid_t& transport_pnpid(const transport_t& t);

}  // namespace tl
