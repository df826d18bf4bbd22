// PTP containers on USB pipes: bulk send and receive, event reassembly.
//
// [SECTION] Results and log lines
// [SECTION] Sending
// [SECTION] Receiving
// [SECTION] Event containers
#include "cameratransport/usb/usbcontainer.h"

#include <libusb.h>

#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtptables.h"

namespace tl {

// Moves PTP containers over USB through the function pointers of a usbpipe_t and rebuilds event
// containers from single interrupt packets. Sending and receiving loop over short or timed-out
// transfers within fixed retry limits and turn the last libusb code into a trresult_t; a vanished
// device also raises DeviceDetached in the caller's flags. A received container is read in two
// phases: the header, which fixes the length, then the body up to that length. Events go through
// usbeventrx_t: reserve hands out room for one packet, and commit or cancel ends that reservation.
TL_ENUM_DEFINE(usbeventphase, USBEVENTPHASE, TL_USBEVENTPHASE_LIST, Plain)
TL_ENUM_DEFINE(usbeventresult, USBEVENTRESULT, TL_USBEVENTRESULT_LIST, Plain)

// ---- [SECTION] Results and log lines ------------------------------------------------------------

bool usb_failed(int code, const char* text) {
  // Positive values pass as success, so a call that returns a count, such as
  // libusb_get_device_list, can be checked here directly.
  if (code >= 0) return false;
  TL_LOG_ERROR(Camera, "%s: %d %s (%s)", text, code, libusb_error_name(code), libusb_strerror(code));
  return true;
}

namespace {

// Codes without a case of their own, LIBUSB_ERROR_IO among them, become Failed.
trresult_t result_of(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return TRRESULT_Ok;
    case LIBUSB_ERROR_TIMEOUT: return TRRESULT_Timeout;
    case LIBUSB_ERROR_NO_DEVICE: return TRRESULT_Disconnected;
    case LIBUSB_ERROR_BUSY: return TRRESULT_Busy;
    default: return TRRESULT_Failed;
  }
}

// Little-endian, put together byte by byte so that neither alignment nor the host's byte order
// matters: 10 02 00 00 gives 0x210. Each byte is widened before its shift, because a top byte of
// 0x80 or more shifted by 24 would overflow an int.
uint32_t container_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header fields from the first 12 bytes, whatever their alignment.
mtpheader_t read_header(const uint8_t* p) {
  mtpheader_t h;
  h.num_bytes = container_u32(p);
  h.container = uint16_t(p[4] | p[5] << 8);
  h.op_code = uint16_t(p[6] | p[7] << 8);
  h.id = container_u32(p + 8);
  return h;
}

void trace_header(const char* direction, const mtpheader_t& h) {
  TL_LOG_TRACE(Camera, "PTP header  [%s]: { num_bytes=%u, container=%u, op_code=%x, id=%u }", direction,
               unsigned(h.num_bytes), unsigned(h.container), unsigned(h.op_code), unsigned(h.id));
}

void trace_transfer(const char* direction, int bytes, int code) {
  TL_LOG_TRACE(Camera, "USB transfer[%s]: %d bytes (%d %s)", direction, bytes, code, libusb_error_name(code));
}

void pause(const usbpipe_t& pipe) {
  if (pipe.pause) pipe.pause(pipe.context);
}

// With 512-byte packets 512 stays 512 and 513 becomes 1024; 0 stays 0. The packet size must not be
// 0, which the receiver checks before it gets here.
uint64_t round_up(uint64_t n, uint64_t packet) { return (n + packet - 1) / packet * packet; }

// The short wait is a ceiling, not a replacement: after a time-out 3000 ms become 250, while a
// caller's 100 ms stay 100.
unsigned wait_after(bool timed_out, unsigned timeout_ms) {
  return timed_out && timeout_ms > USBCONTAINER_SECOND_WAIT_MS ? USBCONTAINER_SECOND_WAIT_MS : timeout_ms;
}

// A transfer never reports more than it was given room for.
int clamp_got(int got, uint64_t room) {
  // A negative count has to go before the cast below, which would turn it into a huge unsigned
  // number.
  if (got < 0) return 0;
  if (!TL_ASSERT(uint64_t(got) <= room)) return int(room);
  return got;
}

}  // namespace

// ---- [SECTION] Sending --------------------------------------------------------------------------

trresult_t usbcontainer_send(const usbpipe_t& pipe, const uint8_t* data, uint64_t num_bytes, unsigned timeout_ms,
                             uint32_t& flags) {
  if (!TL_ASSERT(data != nullptr && num_bytes >= MTPBUFFER_HEADER_BYTES)) return TRRESULT_Failed;
  // The transfer call takes its length as an int, so this bound is what keeps the cast of the
  // remaining bytes exact.
  if (!TL_ASSERT(num_bytes <= uint64_t(INT32_MAX))) return TRRESULT_Failed;
  trace_header("OUT", read_header(data));
  // What a time-out leaves unsent is sent again, never what already went:
  // the camera reads one byte stream.
  uint64_t sent = 0;
  int retries = 0;
  int code = 0;
  for (;;) {
    int moved = 0;
    const uint64_t left = num_bytes - sent;
    // Continues behind the bytes already gone: if 600 of 1000 bytes moved before a time-out, the
    // next call sends 400 from offset 600. The const_cast is there because one function type
    // serves both directions.
    code = pipe.transfer(pipe.context, pipe.endpoint, const_cast<uint8_t*>(data + sent), int(left), &moved,
                         wait_after(retries > 0, timeout_ms));
    moved = clamp_got(moved, left);
    sent += uint64_t(moved);
    trace_transfer("OUT", moved, code);
    // Only a time-out is retried, which makes three transfers at most. A success that moved too
    // few bytes leaves the loop and is caught by the size check below.
    if (code == LIBUSB_ERROR_TIMEOUT && sent < num_bytes && retries < USBCONTAINER_WRITE_RETRIES) {
      retries += 1;
      pause(pipe);
      continue;
    }
    break;
  }
  if (code == LIBUSB_ERROR_NO_DEVICE) flags |= CAMERAUPDATEFLAG_DeviceDetached;
  if (usb_failed(code, "failed to write USB endpoint")) return result_of(code);
  if (sent < num_bytes) {
    TL_LOG_ERROR(Camera, "USB transfer write size mismatch: %d (expected %d) bytes", int(sent), int(num_bytes));
    return TRRESULT_Failed;
  }
  return TRRESULT_Ok;
}

// ---- [SECTION] Receiving ------------------------------------------------------------------------

trresult_t usbcontainer_receive(const usbpipe_t& pipe, mtpbuffer_t& buf, uint32_t expected_id, int32_t transfer_size,
                                uint64_t max_bytes, uint32_t& flags) {
  TL_ASSERT(expected_id != USBCONTAINER_EVENT_ID);
  const uint64_t packet = pipe.packet_size;
  if (!TL_ASSERT(packet != 0)) return TRRESULT_Failed;
  mtpbuffer_clear(buf);
  mtpbuffer_prepareheader(buf, packet);

  timer_t watch;
  timer_init(watch);
  timer_start(watch, USBCONTAINER_FIRST_BYTES_MS, TIMEUNIT_Milliseconds);
  const int64_t started = time_counter();

  // Header phase: one packet at a time. A zero-length packet left over from
  // the previous container is consumed here, and a busy camera gets the
  // first-bytes wait to start answering, and one more read after a time-out.
  uint64_t total = 0;
  int retries = 0;
  int timeouts = 0;
  int code = 0;
  bool timed_out = false;
  for (;;) {
    uint8_t* p = nullptr;
    if (!mtpbuffer_lock(buf, packet, p)) {
      TL_LOG_ERROR(Camera, "failed to reserve USB receive buffer: %llu bytes", static_cast<unsigned long long>(packet));
      return TRRESULT_Failed;
    }
    int got = 0;
    code = pipe.transfer(pipe.context, pipe.endpoint, p, int(packet), &got,
                         wait_after(timed_out, USBCONTAINER_READ_TIMEOUT_MS));
    got = clamp_got(got, packet);
    // Each lock is paired with an unlock that names the bytes that really came, not the packet
    // that was reserved.
    mtpbuffer_unlock(buf, uint64_t(got));
    total += uint64_t(got);
    // Stays set once a read has timed out, so the later reads of this container, those of the body
    // included, use the short wait.
    timed_out = timed_out || code == LIBUSB_ERROR_TIMEOUT;
    const bool nothing = code == LIBUSB_ERROR_TIMEOUT && got == 0;
    if (!nothing) trace_transfer(" IN", got, code);
    // A time-out that still brought bytes is progress and does not count towards the limit of two.
    if (nothing) timeouts += 1;
    const bool retryable = code == LIBUSB_SUCCESS || code == LIBUSB_ERROR_TIMEOUT || code == LIBUSB_ERROR_IO;
    // Reads on while the header is incomplete. With no byte yet, the watch must still be running,
    // or exactly one time-out have passed. For a silent camera the first read uses up the 3000 ms
    // and the watch with it, the one time-out allows a second read of 250 ms, and the second
    // time-out ends the loop after about 3.25 seconds. Once some bytes are in, the watch no longer
    // matters, only the two counters.
    if (total < MTPBUFFER_HEADER_BYTES && retryable && timeouts < 2 && retries < USBCONTAINER_HEADER_RETRIES &&
        (total > 0 || timer_is_running(watch) || timeouts == 1)) {
      pause(pipe);
      retries += 1;
      continue;
    }
    break;
  }
  if (code == LIBUSB_ERROR_NO_DEVICE) flags |= CAMERAUPDATEFLAG_DeviceDetached;
  const double ms = double(time_compute_unitsf(time_counter() - started, TIMEUNIT_Microseconds)) / 1000.0;
  if (total < MTPBUFFER_HEADER_BYTES) {
    usb_failed(code, "failed to read USB endpoint (header)");
    TL_LOG_ERROR(Camera, "USB transfer read size too small: %d (expected %u) bytes", int(total),
                 unsigned(MTPBUFFER_HEADER_BYTES));
    TL_LOG_ERROR(Camera, "USB transfer failed after %.2fms and %d retries", ms, retries);
    // The code can be 0 here, when the reads succeeded but brought too little; result_of would
    // turn that into Ok.
    return code < 0 ? result_of(code) : TRRESULT_Failed;
  }
  if (retries > 0)
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "USB transfer succeeded after %.2fms and %d retries", ms, retries);
  // The buffer's pointer stands behind the header, so the header fields are read from the bytes
  // just before it.
  const mtpheader_t h = read_header(mtpbuffer_ptr(buf) - MTPBUFFER_HEADER_BYTES);
  trace_header(" IN", h);
  if (h.id != expected_id) {
    TL_LOG_ERROR(Camera, "USB transfer transaction id mismatch: %u (expected %u)", unsigned(h.id),
                 unsigned(expected_id));
    return TRRESULT_Failed;
  }
  // The range test relies on the types being numbered in a row: Data 2, Response 3 and Event 4
  // pass, Command 1 does not.
  if (h.container < USBCONTAINER_Data || h.container > USBCONTAINER_Event) {
    TL_LOG_ERROR(Camera, "USB transfer container type invalid: %u", unsigned(h.container));
    return TRRESULT_Failed;
  }
  // A length of 5, say, would make the body loop end at once and report a container smaller than
  // its own header as Ok.
  if (h.num_bytes < MTPBUFFER_HEADER_BYTES) {
    TL_LOG_ERROR(Camera, "USB transfer container length invalid: %u", unsigned(h.num_bytes));
    return TRRESULT_Failed;
  }
  // The camera's length never decides alone how much is reserved.
  if (h.num_bytes > max_bytes) {
    TL_LOG_ERROR(Camera, "USB transfer container too large: %u bytes (at most %llu)", unsigned(h.num_bytes),
                 static_cast<unsigned long long>(max_bytes));
    return TRRESULT_Failed;
  }

  // Body phase: the rest in whole packets of the chunk size, straight into
  // the buffer's storage.
  const uint64_t want = h.num_bytes;
  int empty = 0;
  // The header's packet may already hold everything: a 12-byte response is complete here and the
  // loop never runs.
  while (total < want) {
    const uint64_t missing = want - total;
    // With a transfer size of 1048576 and 1500000 bytes missing, the first chunk is 1048576 bytes
    // and the second the remaining 451424, which 512-byte packets round up to a request of 451584.
    const uint64_t chunk = transfer_size < 0 ? missing : transfer_size == 0 ? packet : uint64_t(transfer_size);
    const uint64_t expected = chunk < missing ? chunk : missing;
    uint64_t chunk_got = 0;
    int chunk_retries = 0;
    for (;;) {
      // Whole packets are needed because libusb reports an overflow when a packet does not fit the
      // room left. A retry asks only for what the chunk still lacks.
      const uint64_t request = round_up(expected - chunk_got, packet);
      uint8_t* p = nullptr;
      if (!mtpbuffer_lock(buf, request, p)) {
        TL_LOG_ERROR(Camera, "failed to reserve USB receive buffer: %llu bytes",
                     static_cast<unsigned long long>(request));
        return TRRESULT_Failed;
      }
      int got = 0;
      code = pipe.transfer(pipe.context, pipe.endpoint, p, int(request), &got,
                           wait_after(timed_out, USBCONTAINER_READ_TIMEOUT_MS));
      timed_out = timed_out || code == LIBUSB_ERROR_TIMEOUT;
      got = clamp_got(got, request);
      trace_transfer(" IN", got, code);
      mtpbuffer_unlock(buf, uint64_t(got));
      total += uint64_t(got);
      chunk_got += uint64_t(got);
      // Counts across chunks, unlike chunk_retries, and any byte sets it back to 0. If reads keep
      // succeeding with no data, each chunk gives up after three and the outer loop starts
      // another, so the eighth empty read falls in the third chunk and ends the transfer.
      empty = got == 0 ? empty + 1 : 0;
      if (chunk_got < expected) {
        const bool retryable = code == LIBUSB_SUCCESS || code == LIBUSB_ERROR_TIMEOUT || code == LIBUSB_ERROR_IO;
        if (retryable && chunk_retries < USBCONTAINER_BODY_RETRIES && empty < USBCONTAINER_MAX_EMPTY_READS) {
          chunk_retries += 1;
          pause(pipe);
          continue;
        }
        // A short chunk after a successful read is no error: the outer loop works out anew what is
        // missing and asks again.
        if (code < 0)
          TL_LOG_ERROR(Camera, "USB data read size mismatch: %d (expected %d) bytes", int(chunk_got), int(expected));
      }
      break;
    }
    if (code == LIBUSB_ERROR_NO_DEVICE) flags |= CAMERAUPDATEFLAG_DeviceDetached;
    // Looks at the last read only; a time-out that a retry made good has been overwritten by then.
    if (usb_failed(code, "failed to read USB endpoint (data)")) return result_of(code);
    if (empty >= USBCONTAINER_MAX_EMPTY_READS) {
      TL_LOG_ERROR(Camera, "USB transfer stopped: %d reads in a row without data (%llu of %llu bytes)", empty,
                   static_cast<unsigned long long>(total), static_cast<unsigned long long>(want));
      return TRRESULT_Failed;
    }
  }
  return TRRESULT_Ok;
}

// ---- [SECTION] Event containers -----------------------------------------------------------------

void usbeventrx_init(usbeventrx_t& rx, uint32_t packet_size) {
  rx.phase = USBEVENTPHASE_Idle;
  rx.offset = 0;
  rx.packet_size = packet_size;
  mtpbuffer_init(rx.buffer);
}

void usbeventrx_term(usbeventrx_t& rx) {
  // Comes first so that an open reservation is unlocked before the storage is released.
  usbeventrx_cancel(rx);
  mtpbuffer_term(rx.buffer);
  rx.phase = USBEVENTPHASE_Idle;
  rx.offset = 0;
}

bool usbeventrx_reserve(usbeventrx_t& rx, uint8_t*& out) {
  out = nullptr;
  if (!TL_ASSERT(rx.packet_size != 0)) {
    rx.phase = USBEVENTPHASE_Failed;
    return false;
  }
  // In any phase but Pending the next packet begins a new container. In Pending the offset and the
  // bytes so far are kept, and the packet goes behind them.
  if (rx.phase != USBEVENTPHASE_Pending) {
    rx.offset = 0;
    rx.phase = USBEVENTPHASE_Pending;
    mtpbuffer_clear(rx.buffer);
    mtpbuffer_prepareheader(rx.buffer, rx.packet_size);
  }
  if (!mtpbuffer_lock(rx.buffer, rx.packet_size, out)) {
    rx.phase = USBEVENTPHASE_Failed;
    return false;
  }
  return true;
}

void usbeventrx_cancel(usbeventrx_t& rx) {
  // Keeps phase and offset, so a container half received goes on with the next reserve. Without an
  // open reservation nothing happens.
  if (rx.buffer.ptr) mtpbuffer_unlock(rx.buffer, 0);
}

namespace {

// The container is let go; the next packet begins a new one.
usbeventresult_t drop(usbeventrx_t& rx) {
  rx.offset = 0;
  rx.phase = USBEVENTPHASE_Complete;
  return USBEVENTRESULT_Dropped;
}

}  // namespace

// Writes to event only when it returns Event; with More or Dropped the caller's value is left as
// it was.
usbeventresult_t usbeventrx_commit(usbeventrx_t& rx, uint32_t n, mtpdeviceevent_t& event) {
  if (!TL_ASSERT(rx.buffer.ptr != nullptr)) return USBEVENTRESULT_More;
  if (!TL_ASSERT(n <= rx.packet_size)) n = rx.packet_size;
  mtpbuffer_unlock(rx.buffer, n);
  rx.offset += n;
  // An interrupt transfer ends with a short packet: a container that is not
  // whole by then never will be, and must not hold up the ones after it.
  const bool short_packet = n < rx.packet_size;
  if (rx.offset == 0) return USBEVENTRESULT_More;  // a zero-length packet between containers
  // Received raw: the container starts at the storage's first byte.
  const uint8_t* base = buffer_ptr(rx.buffer.buffer);
  // With 8-byte packets a 16-byte event arrives in two: the first is full but too small for a
  // header, so More; the second completes it. A short packet at this point would end the container
  // instead.
  if (rx.offset < MTPBUFFER_HEADER_BYTES) {
    if (!short_packet) return USBEVENTRESULT_More;
    TL_LOG_ERROR(Camera, "USB event container too short: %llu bytes", static_cast<unsigned long long>(rx.offset));
    return drop(rx);
  }
  const mtpheader_t h = read_header(base);
  // Checked as soon as the header is there, so a wrong length cannot keep the receiver collecting
  // packets.
  if (h.num_bytes < MTPBUFFER_HEADER_BYTES || h.num_bytes > USBCONTAINER_MAX_EVENT_BYTES) {
    TL_LOG_ERROR(Camera, "USB event container length invalid: %u", unsigned(h.num_bytes));
    return drop(rx);
  }
  if (rx.offset < h.num_bytes) {
    if (!short_packet) return USBEVENTRESULT_More;
    TL_LOG_ERROR(Camera, "USB event container ended short: %llu (expected %u) bytes",
                 static_cast<unsigned long long>(rx.offset), unsigned(h.num_bytes));
    return drop(rx);
  }
  trace_header("EVT", h);
  // Closed before the type is looked at, so that the next reserve starts afresh whether this
  // container is delivered or dropped.
  rx.offset = 0;
  rx.phase = USBEVENTPHASE_Complete;
  // An event of an operation (a capture's ObjectAdded and CaptureComplete)
  // may carry that operation's transaction id in place of 0xFFFFFFFF.
  if (h.id != USBCONTAINER_EVENT_ID)
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "USB event of transaction %u", unsigned(h.id));
  if (h.container != USBCONTAINER_Event) {
    TL_LOG_ERROR(Camera, "failed to read USB event (container %u)", unsigned(h.container));
    return USBEVENTRESULT_Dropped;
  }
  event.code = mtpevent_t(h.op_code);
  // Only the first parameter is taken: a container of 16 bytes or more has one, a bare 12-byte
  // header gives 0.
  event.param = h.num_bytes >= MTPBUFFER_HEADER_BYTES + 4 ? container_u32(base + MTPBUFFER_HEADER_BYTES) : 0;
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "USB camera event %u: %x - %s", unsigned(h.id), unsigned(h.op_code),
             string_cstr(mtpevent_to_str(MTPPROTOCOL_Standard, event.code)));
  return USBEVENTRESULT_Event;
}

}  // namespace tl
