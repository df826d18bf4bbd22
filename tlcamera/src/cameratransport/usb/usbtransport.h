// The PTP-over-USB transport of one tracked device.
//
// It opens and claims the device's still-image interface, opens and closes
// the PTP session (with one reset when the session is in a bad state),
// frames every transaction on the bulk pipes (command, optional data,
// response, one transaction id each) and keeps an interrupt transfer
// submitted that receives the camera's events. A device that libusb reports
// gone raises DeviceDetached, which stays until the next session open.
//
// Commands run on the thread that drives the PTP device (the camera thread,
// or the device's download worker); never on two at once. The interrupt
// transfer's callback runs inside libusb event handling, on any thread that
// handles events (the camera thread's update, or a bulk transfer of any
// device on a download worker): the event list and the transfer's state are
// kept in a record of their own under its lock, and the flags are atomic.
#pragma once

#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cameratransport/usb/usbcontainer.h"
#include "cameratransport/usb/usbdriver.h"
#include "tl/camera/pnpid.h"
#include "tl/core/array.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

constexpr unsigned USBTRANSPORT_COMMAND_TIMEOUT_MS = 1000;
constexpr unsigned USBTRANSPORT_DATA_TIMEOUT_MS = 3000;
constexpr int64_t USBTRANSPORT_CANCEL_WAIT_MS = 3000;
constexpr int64_t USBTRANSPORT_RETRY_PAUSE_MS = 10;
constexpr uint32_t USBTRANSPORT_SESSION_ID = 1;
// Events the interrupt transfer collects between two updates; a full list
// leaves the transfer idle until the next update takes them, so a flooding
// camera keeps its events (the pipe holds them) instead of the host's event
// handling.
constexpr uint64_t USBTRANSPORT_MAX_EVENTS = 16;

struct usbtransport_t;

// The interrupt transfer and what it received. It lives in a block of its
// own: a transfer that does not come back after its cancellation outlives
// the transport, and its late callback then finds no transport and frees
// the block itself.
struct usbeventtransfer_t {
  std::mutex lock;            // guards every field below
  usbtransport_t* transport;  // null once the transport let go of it
  libusb_transfer* handle;    // null until allocated
  bool is_pending;            // submitted, not yet called back
  bool is_cancelling;         // cancelled, not yet called back
  usbeventrx_t rx;
  array_t<mtpdeviceevent_t> events;  // received, not yet passed on
};

struct usbtransport_t {
  libusb_device_handle* handle;  // null while closed
  libusb_device* device;         // referenced while open
  libusb_device_descriptor descriptor;
  usbinterface_t found;  // the held configuration, the interface and its three endpoints
  uint32_t next_id;
  std::atomic<uint32_t> flags;  // DeviceDetached once libusb reported the device gone
  bool timed_out;               // a transfer of this session timed out; false after every session open
  mtpbuffer_t buffer;           // commands and responses
  usbeventtransfer_t* event;    // null until the first open
};

void usbtransport_init(usbtransport_t& t);
// Closed and empty again.
void usbtransport_term(usbtransport_t& t);
bool usbtransport_open(usbtransport_t& t, const pnpid_t& id);
void usbtransport_close(usbtransport_t& t, bool skip_session_close);
bool usbtransport_is_open(const usbtransport_t& t);
// A bulk transfer of this session ended in a time-out (by the thread that
// drives the device).
inline bool usbtransport_has_timed_out(const usbtransport_t& t) { return t.timed_out; }
// Moves received events (the oldest, at most limit) to the caller's queue
// and keeps the interrupt transfer submitted; the link's flags. What is left
// waits, and while the list is full the camera keeps the rest.
uint32_t usbtransport_update(usbtransport_t& t, array_t<mtpdeviceevent_t>& events, uint64_t limit = UINT64_MAX);
mtpresponse_t usbtransport_execute(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                   int count);
mtpresponse_t usbtransport_read(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                int count, mtpbuffer_t& buffer);
mtpresponse_t usbtransport_write(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                 int count, mtpbuffer_t& buffer);

}  // namespace tl
