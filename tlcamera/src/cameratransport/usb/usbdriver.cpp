// The USB driver: libusb context, log bridge, hot-plug flags, detection,
// finding and resetting devices.
//
// [SECTION] Log bridge and hot-plug
// [SECTION] Open, close, update
// [SECTION] Still-image interfaces and device ids
// [SECTION] Detection, finding, reset
#include "cameratransport/usb/usbdriver.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "cameratransport/usb/usbcontainer.h"
#include "tl/camera/trmanager.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/scratch.h"
#include "tl/core/time.h"

namespace tl {

// Holds a libusb context and finds still-image cameras on the bus. Open registers the
// transfer-size setting, installs the log bridge, creates the context and, where libusb supports
// it, registers a hot-plug callback; close must come before term. The callback only sets bits in
// an atomic, which update returns and clears after polling libusb. Detection and finding build
// their ids with the same function, so an id that detection handed out can be matched to a device
// again later.
TL_ENUM_DEFINE(usbhotplug, USBHOTPLUG, TL_USBHOTPLUG_LIST, Flag)

namespace {

constexpr const char* TRANSFER_SIZE_KEY = "tlcamera.usb_transfer_size";
// Kept as text because it takes the same way through parse_transfer_size as a configured value; it
// is 1 MiB.
constexpr const char* TRANSFER_SIZE_DEFAULT = "1048576";

// ---- [SECTION] Log bridge and hot-plug ----------------------------------------------------------

void log_bridge(libusb_context*, enum libusb_log_level level, const char* text) {
  loglevel_t ours = LOGLEVEL_None;
  switch (level) {
    case LIBUSB_LOG_LEVEL_ERROR: ours = LOGLEVEL_Error; break;
    case LIBUSB_LOG_LEVEL_WARNING: ours = LOGLEVEL_Warning; break;
    case LIBUSB_LOG_LEVEL_INFO: ours = LOGLEVEL_Verbose; break;
    case LIBUSB_LOG_LEVEL_DEBUG: ours = LOGLEVEL_Trace; break;
    default: return;
  }
  // Asked before the line is measured and copied, so a message nobody logs costs little.
  if (!text || !log_is_enabled(ours, LOGMODULE_Camera)) return;
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  scratch_t line;
  string_set(line, text, n);
  // Passed as an argument, not as the format, so a percent sign in libusb's text stays plain text.
  log_writef(ours, LOGMODULE_Camera, "%s", TL_LOG_TEXT(line.str));
}

// Does no device work here, only sets a bit: several arrivals between two updates become one flag,
// and the caller has to run detection to learn which devices there are.
int hotplug_callback(libusb_context*, libusb_device*, libusb_hotplug_event event, void* user) {
  usbdriver_t& d = *static_cast<usbdriver_t*>(user);
  if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
    d.hotplug_flags.fetch_or(USBHOTPLUG_Arrived);
  else if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)
    d.hotplug_flags.fetch_or(USBHOTPLUG_Left);
  else
    TL_ASSERT_MSG(false, "known hotplug event");
  return 0;  // stay registered
}

// Text that is not a number gives 0, which the receiver takes as one packet per read. Values are
// clamped to -1 and INT32_MAX: "-5" becomes -1, "5000000000" becomes 2147483647.
int32_t parse_transfer_size(const string_t& text) {
  const long v = std::strtol(string_cstr(text), nullptr, 10);
  if (v < -1) return -1;
  if (v > INT32_MAX) return INT32_MAX;
  return int32_t(v);
}

void set_log_level(usbdriver_t& d) {
  int32_t level = LIBUSB_LOG_LEVEL_WARNING;
  if (log_is_enabled(LOGLEVEL_Trace, LOGMODULE_Camera))
    level = LIBUSB_LOG_LEVEL_DEBUG;
  else if (log_is_enabled(LOGLEVEL_Verbose, LOGMODULE_Camera))
    level = LIBUSB_LOG_LEVEL_INFO;
  // Without a context the level is not recorded either, so it is still applied once there is one.
  if (level == d.log_level || !d.ctx) return;
  d.log_level = level;
  libusb_set_option(d.ctx, LIBUSB_OPTION_LOG_LEVEL, level);
}

void refresh_transfer_size(usbdriver_t& d) {
  if (!config_is_valid(d.transfer_size_setting) || !config_is_stale(d.transfer_size_setting)) return;
  // Relaxed order is enough: the number stands alone and no other data is published with it.
  d.transfer_size.store(parse_transfer_size(config_value(d.transfer_size_setting)), std::memory_order_relaxed);
}

}  // namespace

// ---- [SECTION] Open, close, update --------------------------------------------------------------

void usbdriver_init(usbdriver_t& d) {
  d.ctx = nullptr;
  d.hotplug = -1;
  d.hotplug_flags.store(0);
  config_init(d.transfer_size_setting);
  d.transfer_size.store(USBDRIVER_DEFAULT_TRANSFER_SIZE);
  // Matches none of libusb's levels, so the first set_log_level after an open always reaches
  // libusb.
  d.log_level = -1;
}

void usbdriver_term(usbdriver_t& d) {
  TL_ASSERT(d.ctx == nullptr && d.hotplug == -1);
  config_term(d.transfer_size_setting);
}

void usbdriver_open(usbdriver_t& d) {
  if (d.ctx) return;
  string_scope key, value;
  string_setref(key, TRANSFER_SIZE_KEY);
  string_setref(value, TRANSFER_SIZE_DEFAULT);
  if (config_register(d.transfer_size_setting, key, value))
    d.transfer_size.store(parse_transfer_size(config_value(d.transfer_size_setting)), std::memory_order_relaxed);
  // Set before libusb_init and for all contexts, so that messages from the initialization itself
  // already reach the log.
  libusb_set_log_cb(nullptr, log_bridge, LIBUSB_LOG_CB_GLOBAL);
  libusb_context* ctx = nullptr;
  const int code = libusb_init(&ctx);
  // The context stays null after a failure. The functions that need one then return early, and a
  // later open tries again.
  if (usb_failed(code, "failed to open USB")) return;
  d.ctx = ctx;
  set_log_level(d);
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
    libusb_hotplug_callback_handle handle = -1;
    // No enumerate flag is passed, so devices already plugged in raise no arrival; they are found
    // by detection alone.
    const int r = libusb_hotplug_register_callback(
        ctx, libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        hotplug_callback, &d, &handle);
    if (!usb_failed(r, "failed to register USB hotplug")) {
      d.hotplug = handle;
      log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "registered USB hotplug handler");
    }
  } else {
    TL_LOG_WARNING(Camera, "unable to receive USB hotplug events");
  }
}

void usbdriver_close(usbdriver_t& d) {
  if (d.ctx) {
    // The callback belongs to the context and has to be taken off while the context still exists.
    if (d.hotplug != -1) libusb_hotplug_deregister_callback(d.ctx, d.hotplug);
    libusb_exit(d.ctx);
  }
  d.ctx = nullptr;
  d.hotplug = -1;
  // Events from before the close must not show up in the first update after a new open.
  d.hotplug_flags.store(0);
  d.log_level = -1;
}

uint32_t usbdriver_update(usbdriver_t& d) {
  refresh_transfer_size(d);
  set_log_level(d);
  usbdriver_poll_events(d);
  // Read after the poll, so events handled in this call are returned by it. The exchange reads and
  // clears in one step; a bit set in between would be lost by a separate load and store.
  return uint32_t(d.hotplug_flags.exchange(0));
}

void usbdriver_poll_events(usbdriver_t& d) {
  if (!d.ctx) return;
  // A zero time-out handles what is ready and returns without waiting. The same pass also
  // completes asynchronous transfers of this context.
  timeval zero{0, 0};
  usb_failed(libusb_handle_events_timeout_completed(d.ctx, &zero, nullptr), "USB event handling failed");
}

// ---- [SECTION] Still-image interfaces and device ids --------------------------------------------

uint32_t usbendpoint_packet_size(const libusb_endpoint_descriptor* endpoint) {
  // Bits 11-12 count extra transactions per microframe, not bytes.
  return endpoint ? uint32_t(endpoint->wMaxPacketSize & 0x7FF) : 0;
}

// The pointers put into found lead into config's own memory and are valid only until config is
// freed. When nothing fits, found is left untouched.
bool usbinterface_find(const libusb_config_descriptor* config, usbinterface_t& found) {
  if (!config || !config->interface) return false;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& iface = config->interface[i];
    if (!iface.altsetting) continue;
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      if (alt.bNumEndpoints != 3 || !alt.endpoint) continue;
      // Class 6, subclass 1, protocol 1 is USB's still image capture interface speaking PTP.
      if (alt.bInterfaceClass != 6 || alt.bInterfaceSubClass != 1 || alt.bInterfaceProtocol != 1) continue;
      const libusb_endpoint_descriptor* in = nullptr;
      const libusb_endpoint_descriptor* out = nullptr;
      const libusb_endpoint_descriptor* event = nullptr;
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        const bool is_in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
        if (ep.bmAttributes == LIBUSB_TRANSFER_TYPE_BULK && is_in)
          in = &ep;
        else if (ep.bmAttributes == LIBUSB_TRANSFER_TYPE_BULK && !is_in)
          out = &ep;
        else if (ep.bmAttributes == LIBUSB_TRANSFER_TYPE_INTERRUPT && is_in)
          event = &ep;
      }
      // Three endpoints alone are not enough: two bulk inputs and an interrupt input would leave
      // out null, and the search goes on.
      if (in && out && event) {
        found.interface = &alt;
        found.endpoint_in = in;
        found.endpoint_out = out;
        found.endpoint_event = event;
        return true;
      }
    }
  }
  return false;
}

// Bus 1, port 2, address 10 and the port chain 1, 2 give the path "1.2.a-1.2", the address being
// in hex; vendor 0x1234 and product 0x5678 make the id "1.2.a-1.2-1234.5678". As the address is
// part of it, a camera that comes back under a new address has a new id.
void usbdriver_make_pnpid(libusb_device* device, const libusb_device_descriptor& descriptor, pnpid_t& id) {
  id.type = TRANSPORTTYPE_USB;
  id.port = int32_t(libusb_get_bus_number(device));
  string_setf(id.path, "%u.%u.%x", unsigned(libusb_get_bus_number(device)), unsigned(libusb_get_port_number(device)),
              unsigned(libusb_get_device_address(device)));
  uint8_t ports[USBDRIVER_MAX_PORTS];
  const int n = libusb_get_port_numbers(device, ports, USBDRIVER_MAX_PORTS);
  // With an error or an empty port chain the path simply ends after the address.
  if (!usb_failed(n, "failed to query USB path") && n > 0) {
    string_append(id.path, '-');
    for (int i = 0; i < n; ++i) string_appendf(id.path, i ? ".%u" : "%u", unsigned(ports[i]));
  }
  string_setf(id.id, "%s-%04x.%04x", string_cstr(id.path), unsigned(descriptor.idVendor),
              unsigned(descriptor.idProduct));
}

namespace {

// The still-image interface of a device over all its configurations; the
// matching configuration is kept in found.config.
bool find_interface(libusb_device* device, const libusb_device_descriptor& descriptor, usbinterface_t& found) {
  found = usbinterface_t{};
  for (uint8_t c = 0; c < descriptor.bNumConfigurations; ++c) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, c, &config) != LIBUSB_SUCCESS || !config) continue;
    if (usbinterface_find(config, found)) {
      // Not freed here, because found's pointers lead into it. After a true result the caller has
      // to free found.config.
      found.config = config;
      return true;
    }
    libusb_free_config_descriptor(config);
  }
  found = usbinterface_t{};
  return false;
}

// Returns libusb's negative code when the list cannot be had.
int count_devices(usbdriver_t& d) {
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(d.ctx, &list);
  if (n >= 0) libusb_free_device_list(list, 1);
  return int(n);
}

}  // namespace

// Works on a context of its own, so it needs no open usbdriver_t. It only reads descriptors and
// opens no device.
bool trmanager_usb_camera_present() {
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != LIBUSB_SUCCESS) return false;
  bool present = false;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < n && !present; ++i) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    usbinterface_t found;
    if (!find_interface(list[i], descriptor, found)) continue;
    libusb_free_config_descriptor(found.config);
    present = true;
  }
  if (n >= 0) libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return present;
}

// ---- [SECTION] Detection, finding, reset --------------------------------------------------------

bool usbdriver_detect(usbdriver_t& d, array_t<pnpid_t>& ids) {
  // False means that the bus could not be listed; a bus without cameras gives true and adds
  // nothing.
  if (!d.ctx) return false;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(d.ctx, &list);
  if (usb_failed(int(n), "USB device detection failed")) return false;
  TL_LOG_INFO(Camera, "number of USB devices: %d", int(n));
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor descriptor;
    if (usb_failed(libusb_get_device_descriptor(list[i], &descriptor), "failed to get USB descriptor")) continue;
    usbinterface_t found;
    if (!find_interface(list[i], descriptor, found)) continue;
    // Only the fact that there is an interface matters here, so the configuration is let go at
    // once.
    libusb_free_config_descriptor(found.config);
    pnpid_t id;
    pnpid_init(id);
    usbdriver_make_pnpid(list[i], descriptor, id);
    // Once appended, the id's strings belong to the array; only an id that was not taken is
    // released here.
    if (!array_append(ids, id)) pnpid_term(id);
  }
  libusb_free_device_list(list, 1);
  return true;
}

// On success the caller owns two things: a reference to the device, to be given back with
// libusb_unref_device, and found.config. The descriptor is overwritten for each device looked at,
// so it means something only when a device is returned.
libusb_device* usbdriver_find_device(usbdriver_t& d, const pnpid_t& id, libusb_device_descriptor& descriptor,
                                     usbinterface_t& found) {
  found = usbinterface_t{};
  if (!d.ctx) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(d.ctx, &list);
  if (usb_failed(int(n), "USB device detection failed")) return nullptr;
  libusb_device* result = nullptr;
  pnpid_scope candidate;
  for (ssize_t i = 0; i < n; ++i) {
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    usbdriver_make_pnpid(list[i], descriptor, candidate);
    if (!pnpid_eq(candidate, id)) continue;
    // Freeing the list drops its reference to each device; without one of our own the result could
    // be gone by then.
    if (find_interface(list[i], descriptor, found)) result = libusb_ref_device(list[i]);
    break;
  }
  libusb_free_device_list(list, 1);
  return result;
}

void usbdriver_reset_device(usbdriver_t& d, libusb_device_handle* handle) {
  if (!d.ctx || !handle) return;
  // Remembers how many devices there were, to tell when the bus is complete again: with 5 before
  // the reset, a count of 4 keeps the wait going and 5 ends it. If this count failed and is
  // negative, the first poll that succeeds ends the wait.
  const int before = count_devices(d);
  usb_failed(libusb_reset_device(handle), "failed to reset USB");
  timer_t wait;
  timer_init(wait);
  timer_start(wait, USBDRIVER_RESET_WAIT_MS, TIMEUNIT_Milliseconds);
  // Bounded by the timer, since a device may never come back. The caller is not told which of the
  // two ended the wait.
  while (timer_is_running(wait)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(USBDRIVER_RESET_POLL_MS));
    if (count_devices(d) >= before) break;
  }
}

}  // namespace tl
