// The USB bench tests' fixture: a umockdev test bench in front of the real
// libusb, the scripted cameras plugged into it, the process's transport
// manager (whose driver set holds the USB driver), capture options with a
// private download folder, and helpers that wait with a generous bound.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cameratransport/transport.h"
#include "cameratransport/trdriver.h"
#include "cameratransport/usb/usbdriver.h"
#include "cameratransport/usb/usbtransport.h"
#include "mtp_test_support.h"
#include "mtpdevice_test_support.h"
#include "ptpresponder.h"
#include "ptpusbcamera.h"
#include "tl/camera/trdevice.h"
#include "tl/camera/trmanager.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/msgnode.h"
#include "tltest.h"

namespace usbtest {

using ptptest::usbbench;
using ptptest::usbcamera;
using ptptest::usbshape_t;

inline std::string str(const tl::string_t& s) { return tltest::str(s); }

class bench_test : public ::testing::Test {
 protected:
  std::unique_ptr<usbbench> bench;
  std::deque<ptptest::responder> cams;  // stable addresses
  tl::trmanager_scope manager;
  mtpdevicetest::options_t options;
  tltest::config_scope transfer_size;

  void SetUp() override {
    if (!usbbench::available()) GTEST_SKIP() << usbbench::skip_reason();
    bench = std::make_unique<usbbench>();
    options.download_path = tltest::make_temp_dir("usb");
    mtpdevicetest::set_options(options);
    tl::config_register(transfer_size, tl::string_make("tlcamera.usb_transfer_size"), tl::string_make("1048576"));
    tl::config_set(transfer_size, tl::string_make("1048576"));
  }

  void TearDown() override {
    if (!bench) return;
    tl::usbdriver_close(driver());
  }

  tl::usbdriver_t& driver() { return tl::trdriver_usb(tl::trmanager_driver(manager)); }
  void open_driver() { tl::usbdriver_open(driver()); }

  // A scripted camera with its own serial number.
  ptptest::responder& camera(const std::string& serial) {
    cams.emplace_back();
    cams.back().set_identity("RICOH IMAGING COMPANY, LTD.", "RICOH GR III", serial);
    return cams.back();
  }

  void set_transfer_size(const char* value) {
    tl::config_set(transfer_size, tl::string_make(value));
    tl::usbdriver_update(driver());
  }

  // The ids detection lists now.
  std::vector<std::string> detect() {
    tltest::array_scope<tl::pnpid_t> ids;
    EXPECT_TRUE(tl::usbdriver_detect(driver(), ids));
    std::vector<std::string> out;
    for (tl::pnpid_t& id : ids.get()) {
      out.push_back(str(id.id));
      tl::pnpid_term(id);
    }
    return out;
  }

  // Opens the transport on the camera with this id text.
  bool open_transport(tl::usbtransport_t& t, const std::string& id) {
    tl::pnpid_scope p;
    p->type = tl::TRANSPORTTYPE_USB;
    tl::string_set(p->id, id.c_str());
    return tl::usbtransport_open(t, p);
  }
};

// One USB transport on one camera, opened and closed by the test.
struct transport_scope {
  tl::usbtransport_t t;
  transport_scope() { tl::usbtransport_init(t); }
  ~transport_scope() {
    tl::usbtransport_close(t, false);
    tl::usbtransport_term(t);
  }
};

// Waits for the libusb events the camera thread would handle, until the
// condition holds.
template <typename F>
bool pump_until(tl::usbdriver_t& d, F condition) {
  return tltest::eventually([&] {
    tl::usbdriver_poll_events(d);
    return condition();
  });
}

}  // namespace usbtest
