// The USB front end of the scripted PTP camera, and the USB test bench.
//
// usbbench owns a umockdev testbed: fake sysfs devices and usbfs nodes that
// the real libusb (and so the production USB transport, unchanged) finds,
// opens and talks to. The process must run under the umockdev preload
// library (LD_PRELOAD=libumockdev-preload.so.0, set per test in CTest);
// usbbench::available() tells whether it does.
//
// usbcamera answers the usbfs ioctls of one device node with the responder
// core (ptpresponder.h): PTP containers on the bulk pipes, events on the
// interrupt pipe. Bulk IN data is a stream of containers, each ending with a
// short packet (or a zero-length packet after whole packets), delivered into
// whatever URBs the host submits; a command without a data phase runs when
// the host starts reading. Faults are ioctl answers: an unplug (every
// pending URB ends with ESHUTDOWN, every later ioctl with ENODEV), a stall
// (EPIPE), a time-out (a URB that is never reaped until libusb discards
// it), short transfers, and a reset that makes the device vanish so the
// test can plug it in again at a new address.
//
// The ioctl handler runs on umockdev's own thread; every member is safe
// from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ptpresponder.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace ptptest {

// The device's descriptors.
struct usbshape_t {
  uint16_t vendor = 0x1234;
  uint16_t product = 0xabcd;
  uint16_t bulk_packet = 512;
  uint16_t event_packet = 64;
  uint8_t interface_class = 6;           // still image
  bool fourth_endpoint = false;          // the still-image setting has a fourth endpoint
  bool no_interrupt = false;             // ... or no interrupt endpoint (a second bulk in)
  bool two_settings = false;             // two still-image alternate settings
  uint16_t in_packet_override = 0xFFFF;  // the bulk in endpoint's wMaxPacketSize, when set
};

// One container the camera is about to send on the bulk in pipe; a hook
// may change it (or clear keep to leave it out).
struct incontainer_t {
  uint16_t type = 0;
  uint16_t code = 0;
  uint32_t transaction = 0;
  uint32_t length = 0;  // the header's num_bytes; the real size unless changed
  bytes_t payload;
  bool keep = true;
};

// Counters of what the host did, by endpoint address.
struct usbstats_t {
  size_t submits = 0;
  size_t bytes = 0;
};

class usbcamera {
 public:
  usbcamera(responder& core, const usbshape_t& shape, int bus, int address, const std::string& devnode);
  ~usbcamera();
  usbcamera(const usbcamera&) = delete;
  usbcamera& operator=(const usbcamera&) = delete;

  responder& core() { return core_; }
  const usbshape_t& shape() const { return shape_; }
  int bus() const { return bus_; }
  int address() const { return address_; }
  const std::string& devnode() const { return devnode_; }
  // sysfs path, set by the bench.
  std::string syspath;

  // ---- Faults
  // The device is gone: pending URBs end with ESHUTDOWN, later ioctls with ENODEV.
  void unplug();
  bool is_gone() const;
  // Once this many payload bytes of data containers have gone out.
  void unplug_after_data_bytes(uint64_t bytes);
  // The next n bulk in URBs are never reaped (libusb's time-out discards them).
  void hold_in(int n);
  // Silent: no bulk in URB is reaped until this is switched off again (a
  // camera that stopped answering; commands still go in).
  void set_silent(bool on);
  // The first bulk in URB after the next command of this code is never reaped.
  void hold_in_after(uint16_t code);
  // The next bulk out URB takes this many bytes, then is never reaped.
  void hold_out_after(size_t bytes);
  // The next n bulk in URBs end with EPIPE.
  void stall_in(int n);
  // Every bulk in URB gets at most this many bytes (0: no limit).
  void limit_in(size_t bytes);
  // A reset drops what the pipes held; with this on it also makes the
  // device vanish (to come back at a new address).
  void vanish_on_reset(bool on);
  size_t num_resets() const;
  // Sees every container before it goes out; it runs under the camera's
  // lock, so it must not call the camera's members.
  void set_in_hook(std::function<void(incontainer_t&)> hook);
  // Raw bytes on the interrupt pipe, packet by packet.
  void push_raw_event(const bytes_t& bytes);
  // Zero-length packet after containers of whole packets (default on).
  void set_zlp(bool on);

  // ---- Counters
  usbstats_t stats(uint8_t endpoint) const;
  void clear_stats();
  size_t num_claims() const;

  // The ioctl handler (umockdev's thread).
  bool handle(UMockdevIoctlClient* client);

 private:
  struct urb_t {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    uint8_t endpoint = 0;
    uint8_t type = 0;
    int length = 0;
    int filled = 0;
    bool held = false;
  };
  struct segment_t {
    bytes_t bytes;
    size_t at = 0;
    bool zlp = false;   // a zero-length packet follows the bytes
    bool data = false;  // payload bytes of a data container
  };

  void complete(urb_t& u, int status);
  void feed_out(const uint8_t* p, size_t n);
  void run_pending(bool with_data);
  void queue_container(incontainer_t c);
  void serve_in();
  void serve_events();
  void go_away();

  responder& core_;
  usbshape_t shape_;
  int bus_;
  int address_;
  std::string devnode_;
  mutable std::mutex mutex_;
  std::deque<urb_t> in_urbs_, event_urbs_, done_;
  std::deque<segment_t> in_, events_;
  bytes_t out_;
  bool has_op_ = false;
  operation_t op_;
  uint32_t op_transaction_ = 0;
  bool gone_ = false;
  int64_t unplug_after_ = -1;
  uint64_t data_sent_ = 0;
  int hold_in_ = 0;
  bool silent_ = false;
  uint16_t hold_after_code_ = 0;
  int64_t hold_out_after_ = -1;
  int stall_in_ = 0;
  size_t limit_in_ = 0;
  bool vanish_on_reset_ = false;
  size_t resets_ = 0;
  size_t claims_ = 0;
  bool zlp_ = true;
  std::function<void(incontainer_t&)> in_hook_;
  std::map<uint8_t, usbstats_t> stats_;
};

class usbbench {
 public:
  usbbench();
  ~usbbench();
  usbbench(const usbbench&) = delete;
  usbbench& operator=(const usbbench&) = delete;

  // True when the umockdev preload library is loaded.
  static bool available();
  // The reason a test skips without it.
  static const char* skip_reason();

  // A camera at bus, port path and address, announced by a hot-plug event.
  usbcamera& plug(responder& core, int bus, const std::vector<int>& ports, int address, const usbshape_t& shape = {});
  // Removed from sysfs and announced gone (the device stops answering first).
  void unplug(usbcamera& camera);
  // The sysfs id text the transport makes for a camera.
  static std::string id_of(int bus, const std::vector<int>& ports, int address, const usbshape_t& shape = {});

 private:
  void add_hub(int bus, const std::vector<int>& ports);
  void add_record(const std::string& syspath, int bus, int address, const bytes_t& descriptors);

  UMockdevTestbed* testbed_ = nullptr;
  std::vector<std::string> hubs_;
  std::vector<std::unique_ptr<usbcamera>> cameras_;
  std::vector<UMockdevIoctlBase*> handlers_;
  std::map<int, int> next_hub_address_;
};

// The bytes of a PTP container (header and payload).
bytes_t container_bytes(uint16_t type, uint16_t code, uint32_t transaction, const bytes_t& payload,
                        uint32_t length = 0);

}  // namespace ptptest
