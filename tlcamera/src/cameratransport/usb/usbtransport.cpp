// The PTP-over-USB transport: device open and claim, session, transactions,
// the interrupt transfer for events, close.
//
// [SECTION] The driver and the pipes
// [SECTION] Event transfer
// [SECTION] Device open and close
// [SECTION] Transactions
// [SECTION] Session and transport open
// [SECTION] Update and close
#include "cameratransport/usb/usbtransport.h"

#include <chrono>
#include <new>
#include <thread>

#include "cameratransport/trdriver.h"
#include "tl/camera/cameraenums.h"
#include "tl/camera/trmanager.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/time.h"

namespace tl {

namespace {

// Runs command transactions with a USB still-image camera and gathers its events in the
// background. Opening finds and claims the device, starts the interrupt transfer, then opens a
// session; after that execute, read and write each send a command container and wait for its
// response, with a data container in between for read and write. The command and its response
// share the transport's own buffer, so transactions on one transport must not overlap. Events take
// another path: the libusb callback queues them in a separately allocated record under that
// record's lock, and update moves them to the caller. That record can outlive the transport,
// because libusb may still hold its transfer.
constexpr uint32_t EVENTTRANSFER_TAG = make_tag("cam");

// ---- [SECTION] The driver and the pipes ---------------------------------------------------------

usbdriver_t& driver() {
  trmanager_scope m;
  return trdriver_usb(trmanager_driver(m));
}

// The pipe's transfer function. The context is the transport set by pipe_of, and the handle is
// read from it at each call, so a pipe is usable only while the transport is open.
int bulk(void* context, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeout_ms) {
  usbtransport_t& t = *static_cast<usbtransport_t*>(context);
  return libusb_bulk_transfer(t.handle, endpoint, data, length, transferred, timeout_ms);
}

void retry_pause(void*) { std::this_thread::sleep_for(std::chrono::milliseconds(USBTRANSPORT_RETRY_PAUSE_MS)); }

// The pipe holds a pointer to the transport and is built afresh for each send or receive, so it
// never carries an endpoint over from an earlier open. The endpoint must belong to the
// configuration still held in t.found.
usbpipe_t pipe_of(usbtransport_t& t, const libusb_endpoint_descriptor* endpoint) {
  return usbpipe_t{bulk, &t, endpoint->bEndpointAddress, usbendpoint_packet_size(endpoint), retry_pause};
}

const char* command_name(mtpprotocol_t protocol, mtpcommand_t code) {
  return string_cstr(mtpcommand_to_str(protocol, code));
}

// Names are looked up in the standard protocol whichever protocol the command belonged to.
const char* response_name(mtpresponse_t code) { return string_cstr(mtpresponse_to_str(MTPPROTOCOL_Standard, code)); }

// ---- [SECTION] Event transfer -------------------------------------------------------------------

usbeventtransfer_t* eventtransfer_new() {
  // The record has its own allocation, not a place inside the transport, so that it can stay alive
  // for a transfer that comes back late.
  void* p = memory_alloc(sizeof(usbeventtransfer_t), alignof(usbeventtransfer_t), EVENTTRANSFER_TAG, MEMFLAG_None);
  if (!p) return nullptr;
  // Placement new constructs the mutex and the other members in the raw memory;
  // eventtransfer_delete calls the destructor by hand to match.
  usbeventtransfer_t* et = new (p) usbeventtransfer_t();
  et->transport = nullptr;
  et->handle = nullptr;
  et->is_pending = false;
  et->is_cancelling = false;
  // The packet size is not known yet; open_device initialises the receiver again with the
  // endpoint's real size before the first submit.
  usbeventrx_init(et->rx, 0);
  array_init(et->events);
  return et;
}

// The transfer must be back and the lock released before this is called: the mutex and the receive
// buffer go away with the record.
void eventtransfer_delete(usbeventtransfer_t* et) {
  if (!et) return;
  usbeventrx_term(et->rx);
  array_term(et->events);
  et->~usbeventtransfer_t();
  memory_decref(et);
}

void LIBUSB_CALL event_callback(libusb_transfer* transfer);

// Under the record's lock; the transport is there and open.
void eventtransfer_submit(usbeventtransfer_t& et) {
  usbtransport_t& t = *et.transport;
  if (!TL_ASSERT(et.handle != nullptr && !et.is_pending)) return;
  uint8_t* p = nullptr;
  // The receiver chooses where the next packet lands. When it can give no room, nothing is
  // submitted and is_pending stays false, so a later update may try again.
  if (!usbeventrx_reserve(et.rx, p)) return;
  const libusb_endpoint_descriptor* ep = t.found.endpoint_event;
  // One packet is asked for at a time. The record, not the transport, is the user data, since only
  // the record is sure to exist when the callback runs. Timeout 0 means the transfer waits without
  // limit for the camera to report something.
  libusb_fill_interrupt_transfer(et.handle, t.handle, ep->bEndpointAddress, p, int(et.rx.packet_size), event_callback,
                                 &et, 0);
  const int code = libusb_submit_transfer(et.handle);
  if (usb_failed(code, "failed to submit USB event transfer")) {
    et.rx.phase = USBEVENTPHASE_Failed;
    usbeventrx_cancel(et.rx);
    return;
  }
  TL_LOG_TRACE(Camera, "scheduled USB event transfer from offset: %zu", size_t(et.rx.offset));
  // Set only after a successful submit. From here until the callback runs, libusb owns the
  // transfer, and neither it nor the record may be freed.
  et.is_pending = true;
  et.is_cancelling = false;
}

// Under the record's lock.
void eventtransfer_start(usbeventtransfer_t& et) {
  // Makes repeated calls harmless: update calls this each time it has room for events, and a
  // transfer already under way is left alone.
  if (et.is_pending) return;
  if (!et.handle) {
    // The argument is the number of isochronous packets, none for an interrupt transfer. The
    // transfer is kept and refilled for later submits until eventtransfer_stop or
    // usbtransport_term frees it.
    et.handle = libusb_alloc_transfer(0);
    if (!et.handle) {
      TL_LOG_ERROR(Camera, "failed to allocate USB event transfer");
      return;
    }
  }
  eventtransfer_submit(et);
}

// Runs inside libusb event handling and takes the record's lock, so no code may handle libusb
// events while holding that lock. Any outcome first clears is_pending, which is what
// eventtransfer_stop waits for.
void LIBUSB_CALL event_callback(libusb_transfer* transfer) {
  usbeventtransfer_t* et = static_cast<usbeventtransfer_t*>(transfer->user_data);
  std::unique_lock<std::mutex> lock(et->lock);
  et->is_pending = false;
  et->is_cancelling = false;
  if (!et->transport) {
    // Came back after its transport let go: nobody else will free it.
    usbeventrx_cancel(et->rx);
    et->handle = nullptr;
    // The mutex lives in the record, so it is unlocked before the record is deleted.
    lock.unlock();
    libusb_free_transfer(transfer);
    eventtransfer_delete(et);
    return;
  }
  usbtransport_t& t = *et->transport;
  TL_ASSERT(transfer->endpoint == t.found.endpoint_event->bEndpointAddress);
  TL_ASSERT(et->rx.phase == USBEVENTPHASE_Pending);
  const int status = int(transfer->status);
  TL_LOG_TRACE(Camera, "USB transfer[EVT]: %d bytes (%d %s)", transfer->actual_length, status,
               libusb_error_name(status));
  // The flag is atomic because this may run on another thread than update, which reports it to the
  // caller and from then on stops restarting the transfer.
  if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) t.flags.fetch_or(CAMERAUPDATEFLAG_DeviceDetached);
  if (transfer->status == LIBUSB_TRANSFER_COMPLETED) {
    mtpdeviceevent_t event{};
    const int got = transfer->actual_length < 0 ? 0 : transfer->actual_length;
    if (usbeventrx_commit(et->rx, uint32_t(got), event) == USBEVENTRESULT_Event) array_append(et->events, event);
    // A container that is not whole yet goes on in the next packet; a full
    // list waits for the next update to take it and start the transfer again.
    if (array_size(et->events) < USBTRANSPORT_MAX_EVENTS) eventtransfer_submit(*et);
    return;
  }
  // A failed or cancelled transfer is not submitted again here. With is_pending now false, the
  // next update starts it again, unless the device was flagged as detached.
  usbeventrx_cancel(et->rx);
  et->rx.phase = USBEVENTPHASE_Failed;
  if (transfer->status != LIBUSB_TRANSFER_CANCELLED)
    TL_LOG_ERROR(Camera, "USB transfer event failed: %d %s (%s)", status, libusb_error_name(status),
                 libusb_strerror(status));
}

// Under the record's lock.
void eventtransfer_cancel(usbeventtransfer_t& et) {
  // Closing asks for cancellation twice, once before the session is closed and once in
  // eventtransfer_stop; is_cancelling turns the second request into nothing.
  if (!et.is_pending || et.is_cancelling) return;
  et.is_cancelling = true;
  // Cancelling is only a request: is_pending stays true until the callback reports the transfer
  // back.
  usb_failed(libusb_cancel_transfer(et.handle), "failed to cancel USB event transfer");
}

// Cancels the interrupt transfer and waits for it to come back; one that
// does not within the wait is left to free itself.
void eventtransfer_stop(usbtransport_t& t) {
  usbeventtransfer_t* et = t.event;
  if (!et) return;
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(et->lock);
    eventtransfer_cancel(*et);
    pending = et->is_pending;
  }
  if (pending) {
    timer_t wait;
    timer_init(wait);
    timer_start(wait, USBTRANSPORT_CANCEL_WAIT_MS, TIMEUNIT_Milliseconds);
    while (timer_is_running(wait)) {
      // Polled without the record's lock, because the callback takes that same lock and std::mutex
      // is not recursive. Without polling here, the callback might have no thread to run on.
      usbdriver_poll_events(driver());
      {
        std::lock_guard<std::mutex> lock(et->lock);
        pending = et->is_pending;
      }
      if (!pending) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(USBTRANSPORT_RETRY_PAUSE_MS));
    }
  }
  // Taken again for the final decision, so the callback cannot run between the test of is_pending
  // and the handover or the free below.
  std::unique_lock<std::mutex> lock(et->lock);
  array_clear(et->events);
  if (et->is_pending) {
    TL_LOG_WARNING(Camera, "USB event transfer did not come back after its cancellation");
    // Hands ownership to the callback: a null transport tells it to free both transfer and record.
    // The transport forgets the record too, and the next open allocates a new one.
    et->transport = nullptr;
    t.event = nullptr;
    return;
  }
  // The transfer is back, so it can be freed here. The record itself stays with the transport for
  // the next open.
  if (et->handle) libusb_free_transfer(et->handle);
  et->handle = nullptr;
}

// ---- [SECTION] Device open and close ------------------------------------------------------------

void clear_device(usbtransport_t& t) {
  if (t.found.config) libusb_free_config_descriptor(t.found.config);
  if (t.device) libusb_unref_device(t.device);
  t.found = usbinterface_t{};
  t.device = nullptr;
  t.handle = nullptr;
}

// Releases the interface and closes the handle, resetting the device first
// when asked.
void release_device(usbtransport_t& t, bool reset) {
  if (t.handle) {
    // The interface number is read from the configuration, so this comes before clear_device frees
    // it. The reset needs an open handle and therefore comes before the close.
    usb_failed(libusb_release_interface(t.handle, t.found.interface->bInterfaceNumber),
               "failed to release USB interface");
    if (reset) usbdriver_reset_device(driver(), t.handle);
    libusb_close(t.handle);
  }
  clear_device(t);
}

// On success the device, configuration, handle and claimed interface are all held by the
// transport; on failure each is given back and the transport is as empty as before. Any earlier
// device must have been released.
bool open_device(usbtransport_t& t, const pnpid_t& id) {
  TL_ASSERT(t.handle == nullptr && t.found.config == nullptr && t.device == nullptr);
  usbdriver_t& d = driver();
  t.device = usbdriver_find_device(d, id, t.descriptor, t.found);
  if (!t.device) {
    TL_LOG_WARNING(Camera, "failed to find USB camera device");
    clear_device(t);
    return false;
  }
  libusb_device_handle* handle = nullptr;
  if (usb_failed(libusb_open(t.device, &handle), "failed to open USB device")) {
    clear_device(t);
    return false;
  }
  t.handle = handle;
  // Has to be enabled before the claim, since libusb detaches the kernel driver when the interface
  // is claimed and attaches it again on release.
  if (libusb_has_capability(LIBUSB_CAP_SUPPORTS_DETACH_KERNEL_DRIVER))
    usb_failed(libusb_set_auto_detach_kernel_driver(handle, 1), "failed to enable USB auto driver detach");
  int value = 0;
  // The configuration is set only when it differs, because setting the active one again makes
  // libusb do a light reset of the device. It must happen before the claim, as it fails while
  // interfaces are claimed. Failures here do not end the open; the claim below decides.
  if (!usb_failed(libusb_get_configuration(handle, &value), "failed to get USB configuration") &&
      value != t.found.config->bConfigurationValue)
    usb_failed(libusb_set_configuration(handle, t.found.config->bConfigurationValue),
               "failed to set USB configuration");
  const int iface = t.found.interface->bInterfaceNumber;
  if (usb_failed(libusb_claim_interface(handle, iface), "failed to claim USB interface")) {
    // The handle is closed directly, not through release_device, because there is no claimed
    // interface to release.
    libusb_close(handle);
    clear_device(t);
    return false;
  }
  const libusb_endpoint_descriptor* in = t.found.endpoint_in;
  const libusb_endpoint_descriptor* out = t.found.endpoint_out;
  const libusb_endpoint_descriptor* ev = t.found.endpoint_event;
  // Every read is counted in whole packets: an endpoint without a packet
  // size cannot be read at all.
  for (const libusb_endpoint_descriptor* ep : {in, out, ev}) {
    if (usbendpoint_packet_size(ep) == 0) {
      TL_LOG_ERROR(Camera, "USB endpoint %02x reports no packet size", unsigned(ep->bEndpointAddress));
      release_device(t, false);
      return false;
    }
  }
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera,
             "opened USB transport for device:\nconfig: %d\niface:  %d\nendpoint[ IN]: addr=%d maxpacket=%d\n"
             "endpoint[OUT]: addr=%d maxpacket=%d\nendpoint[EVT]: addr=%d maxpacket=%d",
             int(t.found.config->bConfigurationValue), iface, int(in->bEndpointAddress),
             int(usbendpoint_packet_size(in)), int(out->bEndpointAddress), int(usbendpoint_packet_size(out)),
             int(ev->bEndpointAddress), int(usbendpoint_packet_size(ev)));
  // A record left from an earlier open is used again. If none can be allocated the open still
  // succeeds: commands work, and update returns flags without events.
  if (!t.event) {
    t.event = eventtransfer_new();
    if (!t.event) {
      TL_LOG_ERROR(Camera, "failed to allocate USB event transfer");
      return true;
    }
  }
  std::lock_guard<std::mutex> lock(t.event->lock);
  t.event->transport = &t;
  // Rebuilt at each open, as the endpoint may have another packet size and the receiver may hold
  // part of an old container. The transfer cannot be pending here, since eventtransfer_stop either
  // got it back or gave the record away.
  usbeventrx_term(t.event->rx);
  usbeventrx_init(t.event->rx, usbendpoint_packet_size(ev));
  eventtransfer_start(*t.event);
  return true;
}

// ---- [SECTION] Transactions ---------------------------------------------------------------------

uint32_t next_id(usbtransport_t& t) {
  uint32_t id = t.next_id;
  if (id == 0 || id == 0xFFFFFFFF) id = 1;
  t.next_id = id + 1;
  return id;
}

uint32_t link_flags(usbtransport_t& t) { return t.flags.load(); }

// Link flags are added to the transport's own, so they last until the next open_session. A timeout
// is also remembered in timed_out, as the caller sees only false for any failure.
bool send(usbtransport_t& t, const uint8_t* data, uint64_t num_bytes, unsigned timeout_ms) {
  uint32_t flags = 0;
  const trresult_t r = usbcontainer_send(pipe_of(t, t.found.endpoint_out), data, num_bytes, timeout_ms, flags);
  if (flags) t.flags.fetch_or(flags);
  if (r == TRRESULT_Timeout) t.timed_out = true;
  return r == TRRESULT_Ok;
}

bool receive(usbtransport_t& t, mtpbuffer_t& buffer, uint32_t id) {
  uint32_t flags = 0;
  // The transfer size is loaded for each container, so a changed setting takes effect from the
  // next receive.
  const trresult_t r = usbcontainer_receive(pipe_of(t, t.found.endpoint_in), buffer, id,
                                            usbdriver_transfer_size(driver()), USBCONTAINER_MAX_DATA_BYTES, flags);
  if (flags) t.flags.fetch_or(flags);
  if (r == TRRESULT_Timeout) t.timed_out = true;
  return r == TRRESULT_Ok;
}

bool write_command(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                   uint32_t id, unsigned timeout_ms) {
  mtpbuffer_clear(t.buffer);
  bool built = true;
  // Null params are allowed and write nothing, whatever the count. After one failed write the
  // remaining ones are skipped and nothing is sent.
  for (int i = 0; i < count && params; ++i) built = built && mtpbuffer_write(t.buffer, params[i]);
  built = built && mtpbuffer_setheader(t.buffer, USBCONTAINER_Command, uint16_t(code), id);
  // The buffer's pointer is to the payload, with the header in the bytes just before it, so the
  // send starts MTPBUFFER_HEADER_BYTES earlier and is longer by the same amount.
  if (!built || !send(t, mtpbuffer_ptr(t.buffer) - MTPBUFFER_HEADER_BYTES,
                      mtpbuffer_num_bytes(t.buffer) + MTPBUFFER_HEADER_BYTES, timeout_ms)) {
    TL_LOG_ERROR(Camera, "failed to write USB command %u: %s", unsigned(id), command_name(protocol, code));
    return false;
  }
  return true;
}

const mtpheader_t& header_of(const mtpbuffer_t& buffer) { return *mtpbuffer_header(buffer); }

// Overwrites t.buffer, and with it the command sent before. General_Error means nothing usable was
// received, Incomplete_Transfer that another kind of container came; otherwise the result is the
// camera's own code.
mtpresponse_t read_response(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, uint32_t id) {
  if (!receive(t, t.buffer, id)) {
    TL_LOG_ERROR(Camera, "failed to read USB response %u: %s", unsigned(id), command_name(protocol, code));
    return MTPRESPONSE_General_Error;
  }
  const mtpheader_t& h = header_of(t.buffer);
  if (h.container != USBCONTAINER_Response) {
    TL_LOG_ERROR(Camera, "failed to read USB response %u (container %u): %s", unsigned(id), unsigned(h.container),
                 command_name(protocol, code));
    return MTPRESPONSE_Incomplete_Transfer;
  }
  return mtpresponse_t(h.op_code);
}

mtpresponse_t transact(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                       uint32_t id, unsigned timeout_ms) {
  if (!write_command(t, protocol, code, params, count, id, timeout_ms)) return MTPRESPONSE_General_Error;
  return read_response(t, protocol, code, id);
}

// ---- [SECTION] Session and transport open -------------------------------------------------------

void close_session(usbtransport_t& t) {
  const uint32_t id = next_id(t);
  const mtpresponse_t r =
      transact(t, MTPPROTOCOL_Standard, MTPCOMMAND_CloseSession, nullptr, 0, id, USBTRANSPORT_COMMAND_TIMEOUT_MS);
  if (r != MTPRESPONSE_OK) TL_LOG_WARNING(Camera, "failed to close USB session: %s", response_name(r));
}

mtpresponse_t open_session(usbtransport_t& t) {
  // Each session starts its ids at 1 and drops the link flags and timeout mark of the previous
  // one.
  t.next_id = 1;
  t.flags.store(0);
  t.timed_out = false;
  const uint32_t param = USBTRANSPORT_SESSION_ID;
  mtpresponse_t r =
      transact(t, MTPPROTOCOL_Standard, MTPCOMMAND_OpenSession, &param, 1, 0, USBTRANSPORT_COMMAND_TIMEOUT_MS);
  if (r == MTPRESPONSE_Session_Already_Open) {
    TL_LOG_ERROR(Camera, "USB session already open, forcing close/reopen");
    // The session left open on the camera is closed with the next ordinary id, here 1, and
    // OpenSession is then tried once more with id 0. The counter is not set back, so the first
    // command afterwards gets 2.
    const uint32_t id = next_id(t);
    const mtpresponse_t c =
        transact(t, MTPPROTOCOL_Standard, MTPCOMMAND_CloseSession, nullptr, 0, id, USBTRANSPORT_COMMAND_TIMEOUT_MS);
    if (c != MTPRESPONSE_OK) {
      TL_LOG_WARNING(Camera, "failed to close USB session: %s", response_name(c));
    } else {
      r = transact(t, MTPPROTOCOL_Standard, MTPCOMMAND_OpenSession, &param, 1, 0, USBTRANSPORT_COMMAND_TIMEOUT_MS);
    }
  }
  if (r != MTPRESPONSE_OK) TL_LOG_ERROR(Camera, "failed to open USB session: %s", response_name(r));
  return r;
}

// The session could not be opened: the device is let go, reset first when asked.
void abandon(usbtransport_t& t, bool reset) {
  // The event transfer is stopped first because it runs on the handle that release_device closes.
  eventtransfer_stop(t);
  release_device(t, reset);
}

}  // namespace

void usbtransport_init(usbtransport_t& t) {
  t.handle = nullptr;
  t.device = nullptr;
  t.descriptor = libusb_device_descriptor{};
  t.found = usbinterface_t{};
  t.next_id = 1;
  t.flags.store(0);
  t.timed_out = false;
  mtpbuffer_init(t.buffer);
  t.event = nullptr;
}

// The transport must be closed already. What can remain is the event record, kept between opens,
// which is freed here or left to its callback.
void usbtransport_term(usbtransport_t& t) {
  TL_ASSERT(t.handle == nullptr && t.found.config == nullptr && t.device == nullptr);
  mtpbuffer_term(t.buffer);
  if (t.event) {
    std::unique_lock<std::mutex> lock(t.event->lock);
    if (t.event->is_pending) {
      // Its callback frees it.
      t.event->transport = nullptr;
    } else {
      if (t.event->handle) libusb_free_transfer(t.event->handle);
      t.event->handle = nullptr;
      // Unlocked by hand because the mutex is part of the record being deleted.
      lock.unlock();
      eventtransfer_delete(t.event);
    }
  }
  t.event = nullptr;
}

bool usbtransport_is_open(const usbtransport_t& t) { return t.handle != nullptr; }

// Makes at most two attempts. A device that cannot be opened fails at once; one whose session
// cannot be opened is reset, looked up again by its id and tried a second time. After a second
// failure it is released without another reset.
bool usbtransport_open(usbtransport_t& t, const pnpid_t& id) {
  if (!open_device(t, id)) return false;
  if (open_session(t) == MTPRESPONSE_OK) return true;
  TL_LOG_ERROR(Camera, "USB session in bad state, forcing reset");
  abandon(t, true);
  if (!open_device(t, id)) return false;
  if (open_session(t) == MTPRESPONSE_OK) return true;
  abandon(t, false);
  return false;
}

mtpresponse_t usbtransport_execute(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                   int count) {
  if (!TL_ASSERT(t.handle != nullptr)) return MTPRESPONSE_General_Error;
  // OpenSession takes id 0 as in open_session and leaves the counter untouched.
  const uint32_t id = code == MTPCOMMAND_OpenSession ? 0 : next_id(t);
  return transact(t, protocol, code, params, count, id, USBTRANSPORT_COMMAND_TIMEOUT_MS);
}

// The data goes to the caller's buffer and the closing response to t.buffer, so the two must be
// different buffers. Only when the data container is accepted is the response read, and its code
// is the result.
mtpresponse_t usbtransport_read(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                int count, mtpbuffer_t& buffer) {
  if (!TL_ASSERT(t.handle != nullptr)) return MTPRESPONSE_General_Error;
  const uint32_t id = next_id(t);
  if (!write_command(t, protocol, code, params, count, id, USBTRANSPORT_COMMAND_TIMEOUT_MS))
    return MTPRESPONSE_General_Error;
  if (!receive(t, buffer, id)) {
    TL_LOG_ERROR(Camera, "failed to read USB data %u: %s", unsigned(id), command_name(protocol, code));
    return MTPRESPONSE_General_Error;
  }
  const mtpheader_t& h = header_of(buffer);
  // A camera that refuses the operation answers at once, without data: its
  // own code is the result (the transaction is over).
  if (h.container == USBCONTAINER_Response && h.op_code != uint16_t(MTPRESPONSE_OK)) {
    // The code is copied out before the buffer is cleared, because h refers to the header inside
    // that buffer.
    const mtpresponse_t r = mtpresponse_t(h.op_code);
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "USB response %u in place of data: %s - %s", unsigned(id),
               response_name(r), command_name(protocol, code));
    mtpbuffer_clear(buffer);
    return r;
  }
  if (h.container != USBCONTAINER_Data) {
    TL_LOG_ERROR(Camera, "failed to read USB data %u (container %u): %s", unsigned(id), unsigned(h.container),
                 command_name(protocol, code));
    return MTPRESPONSE_Incomplete_Transfer;
  }
  // A data container must carry the op code of the command it answers.
  if (h.op_code != uint16_t(code)) {
    TL_LOG_ERROR(Camera, "failed to read USB data %u (op code %u): %s", unsigned(id), unsigned(h.op_code),
                 command_name(protocol, code));
    return MTPRESPONSE_General_Error;
  }
  return read_response(t, protocol, code, id);
}

// The caller fills in only the payload; the header in front of it is written here, which is why
// the buffer is not const. Command and data share one transaction id, and the data has a timeout
// of its own.
mtpresponse_t usbtransport_write(usbtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                 int count, mtpbuffer_t& buffer) {
  if (!TL_ASSERT(t.handle != nullptr)) return MTPRESPONSE_General_Error;
  const uint32_t id = next_id(t);
  if (!write_command(t, protocol, code, params, count, id, USBTRANSPORT_COMMAND_TIMEOUT_MS))
    return MTPRESPONSE_General_Error;
  if (!mtpbuffer_setheader(buffer, USBCONTAINER_Data, uint16_t(code), id) ||
      !send(t, mtpbuffer_ptr(buffer) - MTPBUFFER_HEADER_BYTES, mtpbuffer_num_bytes(buffer) + MTPBUFFER_HEADER_BYTES,
            USBTRANSPORT_DATA_TIMEOUT_MS)) {
    TL_LOG_ERROR(Camera, "failed to write USB data %u: %s", unsigned(id), command_name(protocol, code));
    return MTPRESPONSE_General_Error;
  }
  return read_response(t, protocol, code, id);
}

// ---- [SECTION] Update and close -----------------------------------------------------------------

uint32_t usbtransport_update(usbtransport_t& t, array_t<mtpdeviceevent_t>& events, uint64_t limit) {
  if (!TL_ASSERT(t.handle != nullptr)) return 0;
  // The flags are read without being cleared, so a detached device is reported by every update
  // until a session is opened again. In that case queued events are not handed out.
  const uint32_t flags = link_flags(t);
  if (flags & CAMERAUPDATEFLAG_DeviceDetached) return flags;
  if (!t.event) return flags;
  std::lock_guard<std::mutex> lock(t.event->lock);
  array_t<mtpdeviceevent_t>& received = t.event->events;
  const uint64_t n = array_size(received) < limit ? array_size(received) : limit;
  for (uint64_t i = 0; i < n; ++i) array_append(events, array_get(received, i));
  if (n == array_size(received)) {
    array_clear(received);
  } else {
    // Moves the remaining events to the front, then drops the last n. With 5 received and a limit
    // of 2, events 0 and 1 go to the caller, 2 to 4 move to places 0 to 2, and the two last places
    // are removed, so order is kept.
    for (uint64_t i = n; i < array_size(received); ++i) array_get(received, i - n) = array_get(received, i);
    for (uint64_t i = 0; i < n; ++i) array_remove(received, array_size(received) - 1);
  }
  // Restarts a transfer that ended because the list was full or the transfer failed; room has just
  // been made above unless the limit was too small.
  if (array_size(received) < USBTRANSPORT_MAX_EVENTS) eventtransfer_start(*t.event);
  return flags;
}

void usbtransport_close(usbtransport_t& t, bool skip_session_close) {
  if (t.handle) {
    if (t.event) {
      std::lock_guard<std::mutex> lock(t.event->lock);
      // Only requests the cancellation, so that it can complete while the session is being closed;
      // eventtransfer_stop below does the waiting.
      eventtransfer_cancel(*t.event);
    }
    // Closing the session sends a command and waits for its response, which on a hung handle could
    // last until the timeout.
    if (skip_session_close)
      TL_LOG_WARNING(Camera, "skipping USB close session due to lost/hung handle");
    else
      close_session(t);
    eventtransfer_stop(t);
    release_device(t, false);
  }
  // Covers a transport without a handle; after release_device it finds everything cleared, so
  // closing twice is harmless.
  clear_device(t);
}

}  // namespace tl
