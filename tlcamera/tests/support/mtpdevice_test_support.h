// The PTP device tests' fixture: one device driven by the scripted camera,
// the capture options it connects with, the test clock and the update cycle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "ptpresponder.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/msgbuilder.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtpobject.h"
#include "tltest.h"

namespace mtpdevicetest {

// The capture options a device connects with; each test states its own.
struct options_t {
  bool auto_connect = true;
  bool auto_synchronise_time = false;
  uint32_t liveview_fps = 20;
  uint32_t video_fps = 20;
  std::string default_storage;
  std::string default_focus_mode;
  std::string download_path;
  std::string fallback_path;  // empty: the download path
  std::string filename_expression = "VLP_[S4]";
  bool auto_scan_barcode = false;
};

inline void set_options(const options_t& o) {
  tl::cameracontext_t ctx;
  tl::cameracontext_init(ctx);
  cameratest::message m;
  tl::msgbuilder_add(m, tl::CAMERAFIELD_AutoConnect, o.auto_connect);
  tl::msgbuilder_add(m, tl::CAMERAFIELD_AutoSynchroniseTime, o.auto_synchronise_time);
  tl::msgbuilder_add(m, tl::CAMERAFIELD_AutoScanBarcode, o.auto_scan_barcode);
  // The context is the process's: a filter another test left would hold the scan back.
  tl::msgbuilder_add(m, tl::CAMERAFIELD_FilterBarcodeScanning, false);
  tl::msgbuilder_add(m, tl::CAMERAFIELD_DefaultLiveviewFPS, o.liveview_fps);
  tl::msgbuilder_add(m, tl::CAMERAFIELD_DefaultVideoFPS, o.video_fps);
  tl::msgbuilder_add(m, tl::CAMERAFIELD_DefaultStorage, cameratest::text(o.default_storage));
  tl::msgbuilder_add(m, tl::CAMERAFIELD_DefaultFocusMode, cameratest::text(o.default_focus_mode));
  tl::msgbuilder_add(m, tl::CAMERAFIELD_FilenameExpression, cameratest::text(o.filename_expression));
  tl::msgbuilder_add(m, tl::CAMERAFIELD_DownloadPath, cameratest::text(o.download_path));
  tl::msgbuilder_add(m, tl::CAMERAFIELD_FallbackPath,
                     cameratest::text(o.fallback_path.empty() ? o.download_path : o.fallback_path));
  tl::cameracontext_scan_options(ctx, m.root());
  tl::cameracontext_term(ctx);
}

// One device on one scripted camera. The device is disconnected and its
// cycle closed before it is released, so nothing is left queued.
class device_test : public ::testing::Test {
 protected:
  ptptest::responder cam;
  ptptest::test_clock clock;
  tl::mtpdevice_scope dev;
  options_t options;

  void SetUp() override {
    options.download_path = tltest::make_temp_dir("mtpdevice");
    set_options(options);
  }
  void TearDown() override {
    tl::mtpdevice_disconnect(dev);
    tl::mtpdevice_update_end(dev);
  }

  // Setup with the options as the test left them.
  bool setup() {
    set_options(options);
    return ptptest::setup(dev, cam);
  }
  // Setup and connect, then the first cycle (which reads every property).
  void connect() {
    ASSERT_TRUE(setup());
    ASSERT_TRUE(tl::mtpdevice_connect(dev));
    cycle();
  }
  // One owner cycle; the flags of its update begin.
  uint32_t cycle() {
    tl::mtpdevice_has_failed(dev);
    const uint32_t flags = tl::mtpdevice_update_begin(dev);
    for (const tl::mtpdevicetask_t& t : dev->completed_tasks) tasks.push_back(t);
    tl::mtpdevice_update_end(dev);
    tl::mtpdevice_has_failed(dev);
    return flags;
  }
  // Advances the test clock, then one cycle.
  uint32_t cycle_after(int64_t ms) {
    clock.advance_ms(ms);
    return cycle();
  }
  // The owner's hand-offs to the download worker, here on this thread: one
  // download, then a cycle, while the device asks for it; how many ran.
  int run_downloads(int limit = 64) {
    int n = 0;
    while (n < limit && tl::mtpdevice_has_pending_downloads(dev)) {
      tl::mtpdevice_execute_downloads(dev);
      cycle();
      ++n;
    }
    return n;
  }

  tl::camera_t& camera() { return dev->camera; }
  // Whether a cycle reported the task finished, and how.
  bool has_task(uint32_t id) const {
    for (const tl::mtpdevicetask_t& t : tasks)
      if (t.task_id == id) return true;
    return false;
  }
  bool task_done(uint32_t id, bool ok) const {
    for (const tl::mtpdevicetask_t& t : tasks)
      if (t.task_id == id) return t.ok == ok;
    return false;
  }
  // Every task the cycles reported finished, in order.
  std::vector<tl::mtpdevicetask_t> tasks;
};

using tltest::str;

// GetPartialObject, the request a chunked download reads with.
constexpr uint16_t GET_PARTIAL = 0x101B;

// A data value of a PTP type, scoped.
using value_scope = tl::scoped<tl::mtpdatavalue_t, tl::mtpdatavalue_init, tl::mtpdatavalue_term>;

}  // namespace mtpdevicetest
