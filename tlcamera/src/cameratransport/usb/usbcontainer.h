// PTP containers on USB pipes: sending and receiving whole containers over a
// bulk pipe, and putting event containers together from interrupt packets.
//
// The steps here know nothing of libusb's handles: a usbpipe_t carries the
// one bulk call (libusb_bulk_transfer on a device, a scripted function in
// the tests and the fuzz target), so the receive loops, which read bytes a
// camera sent, run the same in production and under test.
//
// Every loop is bounded: a camera that keeps answering with nothing, or with
// a header that never completes, ends the transfer with an Error line. The
// container's own length field never reserves more than a cap: data
// containers USBCONTAINER_MAX_DATA_BYTES (larger objects are streamed in
// parts), event containers USBCONTAINER_MAX_EVENT_BYTES.
#pragma once

#include <cstdint>

#include "tl/camera/transport.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

constexpr uint64_t USBCONTAINER_MAX_DATA_BYTES = uint64_t(256) << 20;
constexpr uint64_t USBCONTAINER_MAX_EVENT_BYTES = 4096;
constexpr uint32_t USBCONTAINER_EVENT_ID = 0xFFFFFFFF;
constexpr unsigned USBCONTAINER_READ_TIMEOUT_MS = 3000;
constexpr int64_t USBCONTAINER_FIRST_BYTES_MS = 3000;
// Every transfer of a container after one that timed out waits this long at
// most: a camera answering late gets its chance, a silent one costs one
// time-out, not one per retry.
constexpr unsigned USBCONTAINER_SECOND_WAIT_MS = 250;
constexpr int USBCONTAINER_WRITE_RETRIES = 2;
constexpr int USBCONTAINER_BODY_RETRIES = 2;
// Retries of the header phase: the first-bytes wait in retry pauses.
constexpr int USBCONTAINER_HEADER_RETRIES = 300;
// Reads in a row that bring no byte before a body read gives up.
constexpr int USBCONTAINER_MAX_EMPTY_READS = 8;

// Container types on the pipes.
enum : uint16_t {
  USBCONTAINER_Command = 1,
  USBCONTAINER_Data = 2,
  USBCONTAINER_Response = 3,
  USBCONTAINER_Event = 4,
};

// One bulk transfer: libusb's result code (0 or a negative LIBUSB_ERROR_*),
// the bytes moved in *transferred.
using usbbulk_t = int (*)(void* context, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                          unsigned timeout_ms);

struct usbpipe_t {
  usbbulk_t transfer;
  void* context;
  uint8_t endpoint;      // address, direction bit included
  uint32_t packet_size;  // the endpoint's maximum packet size, never 0
  // The pause before a retry (10 ms on a device); null: no pause.
  void (*pause)(void* context);
};

// Sends the whole container held in buf (header included). A time-out is
// retried for the bytes not yet sent, twice at most and with the short
// second wait; a device that is gone raises DeviceDetached in flags.
trresult_t usbcontainer_send(const usbpipe_t& pipe, const uint8_t* data, uint64_t num_bytes, unsigned timeout_ms,
                             uint32_t& flags);

// Receives one container into buf (cleared first, header included): one
// packet first, then the body in chunks of transfer_size bytes (-1: the rest
// in one read, 0: one packet per read), each a whole number of packets. A
// header that does not arrive within the first-bytes wait is waited for once
// more; the transaction id must be the expected one and the container type a
// data, response or event container; containers above max_bytes are refused.
// After a time-out every further read of the container waits only the short
// second wait.
trresult_t usbcontainer_receive(const usbpipe_t& pipe, mtpbuffer_t& buf, uint32_t expected_id, int32_t transfer_size,
                                uint64_t max_bytes, uint32_t& flags);

// True when code is a libusb error (negative): then logs "text: code name (description)".
bool usb_failed(int code, const char* text);

// ---- [SECTION] Event containers -----------------------------------------------------------------

#define TL_USBEVENTPHASE_LIST(X, P) X(P, Idle, 0) X(P, Pending, 1) X(P, Complete, 2) X(P, Failed, 3) X(P, Unknown, 4)
TL_ENUM_DECLARE(usbeventphase, USBEVENTPHASE, TL_USBEVENTPHASE_LIST)

// One event container being put together, one interrupt packet at a time.
struct usbeventrx_t {
  usbeventphase_t phase;
  uint64_t offset;       // bytes of the current container so far
  uint32_t packet_size;  // of the interrupt endpoint
  mtpbuffer_t buffer;
};

// What one packet did to the container being received.
#define TL_USBEVENTRESULT_LIST(X, P) X(P, More, 0) X(P, Event, 1) X(P, Dropped, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(usbeventresult, USBEVENTRESULT, TL_USBEVENTRESULT_LIST)

void usbeventrx_init(usbeventrx_t& rx, uint32_t packet_size);
void usbeventrx_term(usbeventrx_t& rx);
// Where the next packet goes (packet_size bytes); a new container starts
// unless one is being received. False (phase Failed) when the room cannot
// be had.
bool usbeventrx_reserve(usbeventrx_t& rx, uint8_t*& out);
// Takes the n bytes the packet brought (after reserve). Event: a whole event
// container arrived and is in event; Dropped: a container that was not an
// event, or was malformed, was logged and let go; More: more packets follow.
usbeventresult_t usbeventrx_commit(usbeventrx_t& rx, uint32_t n, mtpdeviceevent_t& event);
// Gives up a reservation that no packet filled.
void usbeventrx_cancel(usbeventrx_t& rx);

}  // namespace tl
