// The USB driver: the process's libusb context inside the transport
// manager's driver set.
//
// It bridges libusb's log into the program's (module Camera), collects
// hot-plug notifications into an atomic flag word (1 arrived, 2 left; ORed
// by the callback inside libusb event handling, on whichever thread handles
// events, and taken by update on the camera thread), lists the attached
// still-image devices with their device ids, finds one again by its id and
// resets one. The transfer size (`tlcamera.usb_transfer_size`) is written by
// the camera thread and read by transports on download workers.
//
// A still-image interface is an alternate setting with exactly three
// endpoints and class 6, subclass 1, protocol 1: bulk in, bulk out and an
// interrupt in endpoint; the first one in configuration, interface, setting
// order is the device's.
#pragma once

#include <libusb.h>

#include <atomic>
#include <cstdint>

#include "tl/camera/pnpid.h"
#include "tl/core/array.h"
#include "tl/core/config.h"

namespace tl {

constexpr int32_t USBDRIVER_DEFAULT_TRANSFER_SIZE = 1048576;
constexpr int USBDRIVER_MAX_PORTS = 8;
constexpr int64_t USBDRIVER_RESET_WAIT_MS = 3000;
constexpr int64_t USBDRIVER_RESET_POLL_MS = 200;

#define TL_USBHOTPLUG_LIST(X, P) X(P, None, 0) X(P, Arrived, 1) X(P, Left, 2)
TL_ENUM_DECLARE(usbhotplug, USBHOTPLUG, TL_USBHOTPLUG_LIST)

struct usbdriver_t {
  libusb_context* ctx;
  int hotplug;  // callback handle; -1 none
  std::atomic<int32_t> hotplug_flags;
  config_t transfer_size_setting;
  std::atomic<int32_t> transfer_size;  // -1 whole container, 0 one packet per read
  int32_t log_level;                   // last set; -1 none yet
};

// What a still-image interface search finds in one configuration.
struct usbinterface_t {
  libusb_config_descriptor* config;  // held by the caller once found
  const libusb_interface_descriptor* interface;
  const libusb_endpoint_descriptor* endpoint_in;
  const libusb_endpoint_descriptor* endpoint_out;
  const libusb_endpoint_descriptor* endpoint_event;
};

void usbdriver_init(usbdriver_t& d);
// The driver must be closed.
void usbdriver_term(usbdriver_t& d);
void usbdriver_open(usbdriver_t& d);
void usbdriver_close(usbdriver_t& d);
// Hot-plug flags since the last update (usbhotplug_t bits).
uint32_t usbdriver_update(usbdriver_t& d);
// Runs pending libusb events without waiting.
void usbdriver_poll_events(usbdriver_t& d);
bool usbdriver_detect(usbdriver_t& d, array_t<pnpid_t>& ids);
// The device with that id and its still-image interface, referenced (the
// caller unreferences it and frees the configuration); null when none.
libusb_device* usbdriver_find_device(usbdriver_t& d, const pnpid_t& id, libusb_device_descriptor& descriptor,
                                     usbinterface_t& found);
void usbdriver_reset_device(usbdriver_t& d, libusb_device_handle* handle);
inline int32_t usbdriver_transfer_size(const usbdriver_t& d) { return d.transfer_size.load(std::memory_order_relaxed); }

// The still-image interface of a configuration; false when it has none.
bool usbinterface_find(const libusb_config_descriptor* config, usbinterface_t& found);
// The device id of a device: "%u.%u.%x" of bus, port and address, "-" and
// the port path when it can be read, then "-%04x.%04x" of vendor and product.
void usbdriver_make_pnpid(libusb_device* device, const libusb_device_descriptor& descriptor, pnpid_t& id);
// A maximum packet size that a transfer can be counted in (the size bits of
// the descriptor's field); 0 when the endpoint reports none.
uint32_t usbendpoint_packet_size(const libusb_endpoint_descriptor* endpoint);

}  // namespace tl
