// The USB front end of the scripted PTP camera and the umockdev test bench.
//
// [SECTION] Containers and descriptors
// [SECTION] Faults and counters
// [SECTION] The usbfs ioctls
// [SECTION] Bulk pipes
// [SECTION] Interrupt pipe
// [SECTION] Test bench
#include "ptpusbcamera.h"

#include <dlfcn.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ptptest {

// ---- [SECTION] Containers and descriptors -------------------------------------------------------

namespace {

// Appends the low byte first, the byte order that USB descriptors and PTP containers share: 0x1234
// goes out as 34 12. put32 builds on this, and get16 and get32 read the same order back.
void put16(bytes_t& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void put32(bytes_t& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A seven-byte endpoint descriptor. Attributes 2 is bulk and 3 is interrupt; an interrupt endpoint
// also needs a polling interval, so it gets 8 where a bulk one gets 0.
void endpoint(bytes_t& b, uint8_t address, uint8_t attributes, uint16_t packet) {
  b.insert(b.end(), {7, 5, address, attributes});
  put16(b, packet);
  b.push_back(attributes == 3 ? 8 : 0);
}

// One alternate setting: the interface descriptor, then its endpoints. The count in the interface
// descriptor must match the endpoint calls below, so an endpoint added here has to change both. An
// in_packet_override of 0xFFFF means the bulk in endpoint uses the normal packet size.
void still_image_setting(bytes_t& b, const usbshape_t& s, uint8_t alternate) {
  const bool fourth = s.fourth_endpoint;
  b.insert(b.end(), {9, 4, 0, alternate, uint8_t(fourth ? 4 : 3), s.interface_class, 1, 1, 0});
  endpoint(b, 0x81, 2, s.in_packet_override != 0xFFFF ? s.in_packet_override : s.bulk_packet);
  endpoint(b, 0x02, 2, s.bulk_packet);
  // Without an interrupt endpoint, 0x83 is still listed but as bulk. The SUBMITURB branch tests
  // the same flag, so its URBs then go to the bulk list and not to the event list.
  if (s.no_interrupt)
    endpoint(b, 0x83, 2, s.bulk_packet);
  else
    endpoint(b, 0x83, 3, s.event_packet);
  if (fourth) endpoint(b, 0x84, 2, s.bulk_packet);
}

bytes_t camera_descriptors(const usbshape_t& s) {
  bytes_t b = {18, 1, 0, 2, 0, 0, 0, 64};
  put16(b, s.vendor);
  put16(b, s.product);
  b.insert(b.end(), {0, 1, 0, 0, 0, 1});
  bytes_t config;
  still_image_setting(config, s, 0);
  if (s.two_settings) still_image_setting(config, s, 1);
  // The total counts the nine-byte configuration header as well as what follows it. One setting
  // with three endpoints is 9 + 3 * 7 = 30 bytes, so the total is 39; the fourth endpoint makes it
  // 46.
  const uint16_t total = uint16_t(9 + config.size());
  b.insert(b.end(), {9, 2, uint8_t(total), uint8_t(total >> 8), 1, 1, 0, 0xC0, 1});
  b.insert(b.end(), config.begin(), config.end());
  return b;
}

bytes_t hub_descriptors() {
  // A device descriptor of 18 bytes, then a configuration whose stated total of 25 is 9 + 9 + 7:
  // header, one hub interface and one interrupt endpoint. Changing a descriptor's size means
  // changing that total too.
  return {18, 1, 0, 2,    9, 0, 1, 64, 0x6b, 0x1d, 2, 0, 0, 1, 0, 0, 0,    1, 9, 2, 25, 0,
          1,  1, 0, 0xE0, 0, 9, 4, 0,  0,    1,    9, 0, 0, 0, 7, 5, 0x81, 3, 4, 0, 12};
}

std::string hex(const bytes_t& b) {
  std::string s;
  char t[3];
  for (uint8_t x : b) {
    std::snprintf(t, sizeof(t), "%02X", unsigned(x));
    s += t;
  }
  return s;
}

// The kernel's name for a device: bus 1 with ports 2 and 3 gives 1-2.3, and a bus without ports
// gives usb1 for its root hub.
std::string sysname(int bus, const std::vector<int>& ports) {
  if (ports.empty()) return "usb" + std::to_string(bus);
  std::string s = std::to_string(bus) + "-";
  for (size_t i = 0; i < ports.size(); ++i) s += (i ? "." : "") + std::to_string(ports[i]);
  return s;
}

// Nests one directory per port level, each named with the ports up to there: bus 1, ports 2 and 3
// gives /sys/devices/usb1/1-2/1-2.3. The parent is thus found by dropping the last port, which
// add_hub relies on.
std::string syspath_of(int bus, const std::vector<int>& ports) {
  std::string path = "/sys/devices/" + sysname(bus, {});
  for (size_t i = 1; i <= ports.size(); ++i)
    path += "/" + sysname(bus, std::vector<int>(ports.begin(), ports.begin() + long(i)));
  return path;
}

std::string devnode_of(int bus, int address) {
  char b[64];
  std::snprintf(b, sizeof(b), "/dev/bus/usb/%03d/%03d", bus, address);
  return b;
}

}  // namespace

// A length of 0 means the true size, header included: a payload of 4 bytes is written as 16. Any
// other length is written as given, so a container can state a size that differs from what it
// carries.
bytes_t container_bytes(uint16_t type, uint16_t code, uint32_t transaction, const bytes_t& payload, uint32_t length) {
  bytes_t b;
  put32(b, length ? length : uint32_t(12 + payload.size()));
  put16(b, type);
  put16(b, code);
  put32(b, transaction);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// ---- [SECTION] Faults and counters --------------------------------------------------------------

usbcamera::usbcamera(responder& core, const usbshape_t& shape, int bus, int address, const std::string& devnode)
    : core_(core), shape_(shape), bus_(bus), address_(address), devnode_(devnode) {}

// Each URB still listed owns a reference to its usbfs structure and, when it has bytes, to its
// buffer. Copies of urb_t take no reference of their own, so a URB may sit in just one of the
// three lists, or it would be released twice.
usbcamera::~usbcamera() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto* list : {&in_urbs_, &event_urbs_, &done_})
    for (urb_t& u : *list) {
      if (u.buffer) g_object_unref(u.buffer);
      if (u.urb) g_object_unref(u.urb);
    }
}

void usbcamera::unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  go_away();
}

bool usbcamera::is_gone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

// The count starts at this call and covers data containers with their 12-byte headers; response
// containers do not use it up.
void usbcamera::unplug_after_data_bytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  unplug_after_ = int64_t(bytes);
  data_sent_ = 0;
}

// Holds the next n bulk in URBs to be submitted. The choice is made at submission, so URBs already
// waiting are still served.
void usbcamera::hold_in(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_in_ = n;
}

// Arms one hold for when a command with this code arrives; the bulk in URB submitted next after it
// is held. Zero disarms it, so a command with code 0 cannot be chosen.
void usbcamera::hold_in_after(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_after_code_ = code;
}

void usbcamera::set_silent(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = on;
}

// Applies once, to the next out URB submitted: that one takes at most this many bytes and then
// hangs until the host discards it.
void usbcamera::hold_out_after(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_out_after_ = int64_t(bytes);
}

void usbcamera::stall_in(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  stall_in_ = n;
}

// Caps what one bulk in URB receives, so a container arrives in smaller pieces than the host asked
// for; 0 means no cap.
void usbcamera::limit_in(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_in_ = bytes;
}

void usbcamera::vanish_on_reset(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  vanish_on_reset_ = on;
}

size_t usbcamera::num_resets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resets_;
}

// Counts successful claims, with or without a driver detach. A release does not lower the number.
size_t usbcamera::num_claims() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claims_;
}

// The hook runs with mutex_ held, so it must not call the camera's public members, which would
// lock the same mutex again.
void usbcamera::set_in_hook(std::function<void(incontainer_t&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  in_hook_ = std::move(hook);
}

// The bytes go out as given, with no container built around them. While they wait, serve_events
// does not poll the core, so raw events come before the core's next one.
void usbcamera::push_raw_event(const bytes_t& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(segment_t{bytes, 0, false, false});
}

void usbcamera::set_zlp(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  zlp_ = on;
}

usbstats_t usbcamera::stats(uint8_t ep) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stats_.find(ep);
  return it == stats_.end() ? usbstats_t{} : it->second;
}

void usbcamera::clear_stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  stats_.clear();
}

// Under the lock: every URB in flight ends as the kernel ends them when the
// device goes.
void usbcamera::go_away() {
  if (gone_) return;
  gone_ = true;
  for (auto* list : {&in_urbs_, &event_urbs_}) {
    // URBs already in done_ keep their status, so the host still reaps what finished before the
    // camera went, ahead of these.
    for (urb_t& u : *list) complete(u, -ESHUTDOWN);
    list->clear();
  }
}

// Moves the URB to the list that reaping drains, with its references. The caller must take it off
// its old list. The status is a negative errno as the kernel writes it, or 0.
void usbcamera::complete(urb_t& u, int status) {
  auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
  urb->status = status;
  urb->actual_length = u.filled;
  done_.push_back(u);
}

// ---- [SECTION] The usbfs ioctls -----------------------------------------------------------------

bool usbcamera::handle(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const size_t size = _IOC_SIZE(request);
  std::lock_guard<std::mutex> lock(mutex_);
  // Every path must complete the client exactly once, since the host's ioctl waits for it.
  // Returning true from here lets a branch answer and leave in one statement.
  auto answer = [client](long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
  };
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
      if (!d) return answer(-1, EFAULT);
      // Reaping after a disconnect is promised here and kept by the reap branch, which hands out
      // finished URBs before it reports ENODEV.
      const uint32_t caps = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                            USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                            USBDEVFS_CAP_ZERO_PACKET;
      std::memcpy(d->data, &caps, sizeof(caps));
      answer(0, 0);
      g_object_unref(d);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
      if (gone_) return answer(-1, ENODEV);
      claims_ += 1;
      return answer(0, 0);
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESETEP: return gone_ ? answer(-1, ENODEV) : answer(0, 0);
    // ENODATA is how usbfs says that no kernel driver is bound to the interface, so the host has
    // nothing to detach.
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL: return answer(-1, ENODATA);
    case USBDEVFS_RESET:
      if (gone_) return answer(-1, ENODEV);
      resets_ += 1;
      // As on a real device, a reset drops whatever the pipes held: the
      // rest of a container the host gave up on, a command half received.
      in_.clear();
      out_.clear();
      // The waiting operation is dropped before it ran, so the core never sees it. URBs in flight
      // and queued events are left as they are.
      has_op_ = false;
      if (vanish_on_reset_) go_away();
      return answer(0, 0);
    case USBDEVFS_SUBMITURB: {
      if (gone_) return answer(-1, ENODEV);
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
      if (!d) return answer(-1, EFAULT);
      auto* urb = reinterpret_cast<usbdevfs_urb*>(d->data);
      urb_t u;
      u.urb = d;
      u.endpoint = urb->endpoint;
      u.type = urb->type;
      u.length = urb->buffer_length;
      // A zero-length URB gets no buffer, so each later use of u.buffer has to check the pointer
      // or a byte count first.
      if (u.length > 0) {
        u.buffer = umockdev_ioctl_data_resolve(d, offsetof(usbdevfs_urb, buffer), size_t(u.length), nullptr);
        if (!u.buffer) {
          g_object_unref(d);
          return answer(-1, EFAULT);
        }
      }
      usbstats_t& s = stats_[u.endpoint];
      s.submits += 1;
      // Bit 7 of the endpoint address gives the direction. An out URB is consumed at submission,
      // which may run an operation at once; in URBs wait until the host reaps.
      if (!(u.endpoint & 0x80)) {
        size_t take = size_t(u.length);
        if (hold_out_after_ >= 0) {
          // With 100 bytes allowed and a URB of 512, take becomes 100. Those bytes still reach
          // feed_out, and the discarded URB later reports 100 as its actual length.
          take = std::min(take, size_t(hold_out_after_));
          hold_out_after_ = -1;
          u.held = true;
        }
        s.bytes += take;
        u.filled = int(take);
        if (take) feed_out(u.buffer->data, take);
        if (u.held)
          in_urbs_.push_back(u);  // never reaped until discarded
        else
          complete(u, 0);
      } else if (u.endpoint == 0x83 && !shape_.no_interrupt) {
        event_urbs_.push_back(u);
      } else {
        // Silence is tested first, so it does not use up the holds counted in hold_in_.
        if (silent_) {
          u.held = true;
        } else if (hold_in_ > 0) {
          hold_in_ -= 1;
          u.held = true;
        }
        in_urbs_.push_back(u);
      }
      return answer(0, 0);
    }
    case USBDEVFS_DISCARDURB: {
      // The host names a URB by its address in its own memory, which is the client_addr of the
      // resolved structure. A URB that has finished is no longer in these two lists and gets
      // EINVAL, but can still be reaped.
      const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
      for (auto* list : {&in_urbs_, &event_urbs_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
          if (it->urb->client_addr != address) continue;
          // Copied before the erase, which ends the life of the list's element. The discarded URB
          // is not freed here: the host still has to reap it, with ENOENT as its status.
          urb_t u = *it;
          list->erase(it);
          complete(u, -ENOENT);
          return answer(0, 0);
        }
      }
      return answer(-1, EINVAL);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      // In data moves only here, when the host asks for finished URBs. Both reap requests return
      // at once, with EAGAIN when nothing is done, so the blocking form does not wait either.
      if (!gone_) {
        serve_in();
        serve_events();
      }
      if (done_.empty()) return answer(-1, gone_ ? ENODEV : EAGAIN);
      urb_t u = done_.front();
      done_.pop_front();
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
      if (!d || !umockdev_ioctl_data_set_ptr(d, 0, u.urb)) {
        if (d) g_object_unref(d);
        // Put back at the front, so a failed reap neither loses the URB nor changes the order of
        // completion.
        done_.push_front(u);
        return answer(-1, EFAULT);
      }
      answer(0, 0);
      g_object_unref(d);
      if (u.buffer) g_object_unref(u.buffer);
      g_object_unref(u.urb);
      return true;
    }
    default: return answer(-1, ENOTTY);
  }
}

// ---- [SECTION] Bulk pipes -----------------------------------------------------------------------

// The host's bytes on the bulk out pipe, container by container.
void usbcamera::feed_out(const uint8_t* p, size_t n) {
  // Bytes gather here because a container may span several URBs, and one URB may carry several
  // containers. The loop stops when fewer than 12 bytes, a full header, are left.
  out_.insert(out_.end(), p, p + n);
  while (out_.size() >= 12) {
    const uint32_t length = get32(out_.data());
    // A length below the header's own size leaves no way to find the next container, so the whole
    // backlog is dropped.
    if (length < 12) {
      out_.clear();
      return;
    }
    if (out_.size() < length) return;
    const uint16_t type = get16(out_.data() + 4);
    const uint16_t code = get16(out_.data() + 6);
    const uint32_t transaction = get32(out_.data() + 8);
    bytes_t payload(out_.begin() + 12, out_.begin() + long(length));
    out_.erase(out_.begin(), out_.begin() + long(length));
    if (type == 1) {
      // A new command means that no data phase is coming for the one before, so that one runs now
      // and its answer is queued first.
      if (has_op_) run_pending(false);
      if (hold_after_code_ != 0 && code == hold_after_code_) {
        hold_after_code_ = 0;
        hold_in_ = 1;
      }
      op_ = operation_t();
      op_.code = code;
      // One parameter per four bytes: a container of 20 bytes has a payload of 8 and gives two.
      // One to three bytes left over are ignored.
      for (size_t i = 0; i + 4 <= payload.size(); i += 4) op_.params.push_back(get32(payload.data() + i));
      op_transaction_ = transaction;
      // The command does not run yet, because its container does not say whether data follows. It
      // runs when the matching data container arrives, when serve_in has nothing else to send, or
      // when the next command comes. A data container with another transaction number is dropped
      // and the command keeps waiting.
      has_op_ = true;
    } else if (type == 2 && has_op_ && transaction == op_transaction_) {
      op_.has_data = true;
      op_.data = std::move(payload);
      run_pending(true);
    }
  }
}

// Runs the operation waiting for its answer: its data container (when the
// camera has data) and its response go on the bulk in pipe.
void usbcamera::run_pending(bool) {
  has_op_ = false;
  core_.next_transaction();
  answer_t a;
  core_.run(op_, a);
  // A data container goes out only with an OK response; with any other response the host gets the
  // response container alone.
  if (a.has_data && a.response == OK) {
    incontainer_t c;
    c.type = 2;
    c.code = op_.code;
    c.transaction = op_transaction_;
    c.payload = std::move(a.data);
    queue_container(std::move(c));
  }
  incontainer_t r;
  r.type = 3;
  r.code = a.response;
  r.transaction = op_transaction_;
  for (uint32_t p : a.params) put32(r.payload, p);
  queue_container(std::move(r));
}

void usbcamera::queue_container(incontainer_t c) {
  // Set before the hook, so the hook may replace it. A hook that changes the payload must also
  // correct the length if the two should agree.
  c.length = uint32_t(12 + c.payload.size());
  if (in_hook_) in_hook_(c);
  if (!c.keep) return;
  segment_t s;
  s.bytes = container_bytes(c.type, c.code, c.transaction, c.payload, c.length);
  s.data = c.type == 2;
  // Worked out from the bytes really queued, not from the stated length. With 512-byte packets, a
  // payload of 500 makes a 512-byte container that needs a zero-length packet to mark its end.
  // bulk_packet must not be 0.
  s.zlp = zlp_ && s.bytes.size() % shape_.bulk_packet == 0;
  in_.push_back(std::move(s));
}

// Fills the host's pending bulk in URBs from the container stream.
void usbcamera::serve_in() {
  while (!in_urbs_.empty() && !gone_) {
    urb_t& u = in_urbs_.front();
    // A held URB at the front also stops the ones behind it, as URBs on this list are served
    // strictly in order.
    if (u.held) return;  // never reaped: libusb's time-out discards it
    if (!(u.endpoint & 0x80)) return;
    if (stall_in_ > 0) {
      // The stall uses up a URB but none of the stream, so the same bytes go to the next URB that
      // is served.
      stall_in_ -= 1;
      urb_t done = u;
      in_urbs_.pop_front();
      complete(done, -EPIPE);
      continue;
    }
    // The host is reading and nothing is queued, so the waiting command has no data phase: it runs
    // now and its answer fills this URB.
    if (in_.empty() && has_op_) run_pending(false);
    if (in_.empty()) return;
    segment_t& s = in_.front();
    size_t room = size_t(u.length);
    if (limit_in_ && room > limit_in_) room = limit_in_;
    const size_t left = s.bytes.size() - s.at;
    size_t n = std::min(room, left);
    if (s.data && unplug_after_ >= 0) {
      // What may still be sent before the camera goes. With a limit of 1000 and 900 sent, a URB
      // asking for 512 gets 100. A limit already reached gives 0 rather than wrapping below zero.
      const uint64_t budget = uint64_t(unplug_after_) > data_sent_ ? uint64_t(unplug_after_) - data_sent_ : 0;
      if (n > budget) n = size_t(budget);
    }
    if (n) std::memcpy(u.buffer->data, s.bytes.data() + s.at, n);
    s.at += n;
    u.filled = int(n);
    stats_[u.endpoint].bytes += n;
    if (s.data) data_sent_ += n;
    // Kept in a local because s refers to the front segment, which may be popped before the test
    // at the end of the loop.
    const bool was_data = s.data;
    const bool ended = s.at == s.bytes.size();
    if (ended) {
      // The container ended in a short packet, or a zero-length one follows
      // (taken by this URB when it had room left, else by the next one).
      if (s.zlp && n == room && n > 0) {
        s.zlp = true;
        // The emptied segment stays at the front, so the next URB finds 0 bytes left, completes
        // with length 0 and pops it. If this URB had room to spare, its short length already marks
        // the end and the segment goes at once.
        s.bytes.clear();
        s.at = 0;
      } else {
        in_.pop_front();
      }
    }
    urb_t done = u;
    in_urbs_.pop_front();
    complete(done, 0);
    if (was_data && unplug_after_ >= 0 && data_sent_ >= uint64_t(unplug_after_)) {
      // The URB with the last allowed bytes has completed with status 0, so the host sees that
      // part of the data before the remaining URBs fail.
      unplug_after_ = -1;
      go_away();
      return;
    }
  }
}

// ---- [SECTION] Interrupt pipe -------------------------------------------------------------------

void usbcamera::serve_events() {
  // No pending URB means that the host is not reading, so the core is not polled and its capture
  // scripts do not advance.
  if (event_urbs_.empty()) return;
  if (events_.empty()) {
    // The host is reading the interrupt pipe: one poll of the camera.
    core_.poll();
    // At most one event is taken per call, and the next waits until this one has been sent in
    // full. It carries 0xFFFFFFFF as its transaction, since it belongs to no operation.
    event_t e;
    if (core_.next_event(e)) {
      bytes_t payload;
      for (uint32_t p : e.params) put32(payload, p);
      events_.push_back(segment_t{container_bytes(4, e.code, 0xFFFFFFFF, payload), 0, false, false});
    }
  }
  while (!event_urbs_.empty() && !events_.empty()) {
    urb_t u = event_urbs_.front();
    event_urbs_.pop_front();
    segment_t& s = events_.front();
    // One URB takes at most one packet, so a longer event needs several: 16 bytes with 8-byte
    // packets fill two URBs.
    const size_t n = std::min<size_t>({size_t(u.length), size_t(shape_.event_packet), s.bytes.size() - s.at});
    if (n) std::memcpy(u.buffer->data, s.bytes.data() + s.at, n);
    s.at += n;
    u.filled = int(n);
    stats_[u.endpoint].bytes += n;
    if (s.at == s.bytes.size()) events_.pop_front();
    complete(u, 0);
  }
}

// ---- [SECTION] Test bench -----------------------------------------------------------------------

namespace {

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer camera) {
  return static_cast<usbcamera*>(camera)->handle(client) ? TRUE : FALSE;
}

}  // namespace

// The preload library's own symbols are in the process only when it is loaded.
bool usbbench::available() { return dlsym(RTLD_DEFAULT, "ioctl_tree_execute") != nullptr; }

const char* usbbench::skip_reason() {
  return "the umockdev preload library is not loaded (run with LD_PRELOAD=libumockdev-preload.so.0; "
         "CTest sets it for these tests)";
}

usbbench::usbbench() {
  // Without the preload library testbed_ is not created here, so callers must check available()
  // before plugging anything in.
  if (available()) testbed_ = umockdev_testbed_new();
}

usbbench::~usbbench() {
  // The handlers carry plain pointers to the cameras, so they are released before the cameras are
  // destroyed, and the testbed goes last.
  for (UMockdevIoctlBase* h : handlers_) g_object_unref(h);
  cameras_.clear();
  if (testbed_) g_object_unref(testbed_);
}

void usbbench::add_record(const std::string& syspath, int bus, int address, const bytes_t& descriptors) {
  char b[256];
  // The P line wants the path without its leading /sys, which is what the four dropped characters
  // are.
  std::string r = "P: " + syspath.substr(4) + "\n";
  std::snprintf(b, sizeof(b), "N: bus/usb/%03d/%03d\n", bus, address);
  r += b;
  r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
  std::snprintf(b, sizeof(b), "E: DEVNAME=/dev/bus/usb/%03d/%03d\nE: BUSNUM=%03d\nE: DEVNUM=%03d\n", bus, address, bus,
                address);
  r += b;
  // The doubled backslash puts a literal \n into the record, where umockdev turns it into the
  // attribute's newline. The device minor gives each bus 128 numbers: bus 2, address 5 is 128 + 4
  // = 132.
  std::snprintf(b, sizeof(b),
                "A: busnum=%d\\n\nA: devnum=%d\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
                "A: dev=189:%d\\n\n",
                bus, address, (bus - 1) * 128 + address - 1);
  r += b;
  r += "H: descriptors=" + hex(descriptors) + "\n\n";
  umockdev_testbed_add_from_string(testbed_, r.c_str(), nullptr);
}

void usbbench::add_hub(int bus, const std::vector<int>& ports) {
  const std::string path = syspath_of(bus, ports);
  for (const std::string& h : hubs_)
    if (h == path) return;
  // Parents are added first, down from the root hub, so a child's directory has its parent in
  // place. The path check above ends the recursion at a hub that exists already.
  if (!ports.empty()) add_hub(bus, std::vector<int>(ports.begin(), ports.end() - 1));
  int& next = next_hub_address_[bus];
  if (next == 0) next = 1;
  // The root hub has address 1 and the others on a bus count from 101, so cameras on that bus need
  // addresses that stay clear of these.
  add_record(path, bus, ports.empty() ? 1 : 100 + next++, hub_descriptors());
  hubs_.push_back(path);
}

// Bus, last port and address, then the port path, then vendor and product. The address is in hex:
// bus 1, ports 2 and 3, address 10 starts as 1.3.a-2.3. Without ports the second number is 0 and
// the port path is left out.
std::string usbbench::id_of(int bus, const std::vector<int>& ports, int address, const usbshape_t& shape) {
  char b[128];
  std::snprintf(b, sizeof(b), "%d.%d.%x", bus, ports.empty() ? 0 : ports.back(), address);
  std::string path = b;
  if (!ports.empty()) {
    path += "-";
    for (size_t i = 0; i < ports.size(); ++i) path += (i ? "." : "") + std::to_string(ports[i]);
  }
  std::snprintf(b, sizeof(b), "-%04x.%04x", unsigned(shape.vendor), unsigned(shape.product));
  return path + b;
}

usbcamera& usbbench::plug(responder& core, int bus, const std::vector<int>& ports, int address,
                          const usbshape_t& shape) {
  // ports must name at least one port; all but the last belong to hubs, which are added when new.
  add_hub(bus, std::vector<int>(ports.begin(), ports.end() - 1));
  const std::string path = syspath_of(bus, ports);
  const std::string node = devnode_of(bus, address);
  cameras_.push_back(std::make_unique<usbcamera>(core, shape, bus, address, node));
  // The bench owns each camera through its own pointer, so this reference, and the address given
  // to the signal below, stay valid as cameras_ grows.
  usbcamera& camera = *cameras_.back();
  camera.syspath = path;
  add_record(path, bus, address, camera_descriptors(shape));
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(on_ioctl), &camera);
  umockdev_testbed_attach_ioctl(testbed_, node.c_str(), handler, nullptr);
  handlers_.push_back(handler);
  // Announced last, so a host that opens the device on this event finds its record and its ioctl
  // handler in place.
  umockdev_testbed_uevent(testbed_, path.c_str(), "add");
  return camera;
}

void usbbench::unplug(usbcamera& camera) {
  // The URBs in flight end before the remove event is sent. The camera object stays in cameras_
  // until the bench is destroyed, so the caller's reference still works.
  camera.unplug();
  umockdev_testbed_uevent(testbed_, camera.syspath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, camera.syspath.c_str());
}

}  // namespace ptptest
