// Sony UMC-R10C captures, focus, bulb, live view, movies and the power zoom
// on the test clock: manual and automatic focus captures (a photo after 2 s,
// no photo, a long exposure, failed presses and releases), autofocus,
// the bulb's 10 s wait, held live-view focus controls, live-view frames
// inside, wrapping and outside their data, movies, and power-zoom runs.
//
// [SECTION] Capture
// [SECTION] Autofocus and bulb
// [SECTION] Live view
// [SECTION] Movies
// [SECTION] Power zoom
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mtpumc_test_support.h"

using namespace tl;
using ptptest::bytes_t;
using ptptest::fault_kind_t;
using umctest::command_t;
using umctest::S1_PRESS;
using umctest::S1_RELEASE;
using umctest::S2_PRESS;
using umctest::S2_RELEASE;
using umctest::umc_test;

namespace {

using sonyfamilytest::shutter;

class MtpUmcCapture : public umc_test {
 protected:
  // Cycles `step_ms` apart until the task is done or `limit_ms` have passed;
  // the milliseconds it took. Queued photos are downloaded between cycles
  // when `download`, as the worker would.
  int64_t run_until_done(uint32_t task, int64_t limit_ms, bool download = true, int64_t step_ms = 100) {
    int64_t t = 0;
    while (!has_task(task) && t < limit_ms) {
      t += step_ms;
      cycle_after(step_ms);
      if (download) run_downloads();
    }
    return t;
  }
  void capture(uint32_t task) { mtpdevice_capture(dev, tltest::text("studio"), task); }
};

}  // namespace

// ---- [SECTION] Capture --------------------------------------------------------------------------

// Manual focus is one S2 click and ends when the photo has come and gone;
// automatic focus holds S1 and S2 until then, or until the guard (4 s plus
// the exposure) runs out, and succeeds exactly when a photo was seen.
TEST_F(MtpUmcCapture, CapturesEndWithTheirPhotoOrTheGuard) {
  struct row {
    const char* name;
    uint16_t focus_mode;
    uint32_t shutter;
    int photo_polls;  // -1: no photo
    bool download;    // the photo is read (ShootingFileInfo back to 0)
    std::vector<command_t> commands;
    bool ok;
    // The test clock runs on top of real time, so a guard may end up to a
    // loaded machine's second early in steps: the lower bounds keep clear.
    int64_t min_ms, max_ms;
  };
  const row rows[] = {
      {"MF photo after 2 s", 1, shutter(1, 250), 20, true, {S2_PRESS, S2_RELEASE}, true, 2000, 2500},
      {"MF photo never read", 1, shutter(1, 250), 5, false, {S2_PRESS, S2_RELEASE}, true, 3000, 4300},
      {"MF no photo", 1, shutter(1, 250), -1, true, {S2_PRESS, S2_RELEASE}, false, 3000, 4300},
      {"AF photo", 2, shutter(1, 250), 3, true, {S1_PRESS, S2_PRESS, S2_RELEASE, S1_RELEASE}, true, 200, 600},
      {"AF without photo",
       2,
       shutter(1, 250),
       -1,
       true,
       {S1_PRESS, S2_PRESS, S2_RELEASE, S1_RELEASE},
       false,
       3000,
       4300},
      {"10 s exposure without photo", 1, shutter(100, 10), -1, true, {S2_PRESS, S2_RELEASE}, false, 13000, 14300},
      {"10 s exposure, photo at 12 s",
       2,
       shutter(100, 10),
       120,
       true,
       {S1_PRESS, S2_PRESS, S2_RELEASE, S1_RELEASE},
       true,
       11900,
       12500},
  };
  uint32_t task = 10;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    umc.reset();
    umc.reset(new ptptest::umccamera(cam));
    umc->set_value(ptptest::UMC_PROP_FOCUSMODE, r.focus_mode);
    umc->set_value(ptptest::UMC_PROP_SHUTTER, r.shutter);
    umc->set_photo(umctest::photo(), r.photo_polls);
    connect();
    forget_commands();
    const uint32_t taken = camera().num_photos_taken;
    ++task;
    capture(task);
    const int64_t took = run_until_done(task, 20000, r.download);
    EXPECT_TRUE(task_done(task, r.ok));
    EXPECT_GE(took, r.min_ms);
    EXPECT_LE(took, r.max_ms);
    EXPECT_EQ(commands(), r.commands);
    EXPECT_EQ(camera().num_photos_taken, taken + (r.ok ? 1u : 0u));
    EXPECT_EQ(dev->umc.af_sequence, 0u);
    if (r.photo_polls >= 0) {
      run_downloads();
      EXPECT_GE(camera().num_downloads_complete, 1u);
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}

// A press that fails leaves nothing pressed: S1 is released after a failed
// S2 in automatic focus; a failed S2 release in manual focus is retried at
// the next poll. The camera logs only the controls that reached it.
TEST_F(MtpUmcCapture, FailedPressesLeaveNothingHeld) {
  struct row {
    const char* name;
    uint16_t focus_mode;
    int skip;  // S2 controls let through first
    std::vector<command_t> at_capture, after_poll;
  };
  const row rows[] = {
      {"failed S2 press", 2, 0, {S1_PRESS, S1_RELEASE}, {}},
      {"failed MF release", 1, 1, {S2_PRESS}, {S2_RELEASE}},
  };
  uint32_t task = 20;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    umc->set_value(ptptest::UMC_PROP_FOCUSMODE, r.focus_mode);
    connect();
    forget_commands();
    cam.add_fault({ptptest::UMC_CONTROL, umctest::S2, r.skip, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY});
    ++task;
    capture(task);
    EXPECT_TRUE(finished(task, false));
    EXPECT_EQ(commands(), r.at_capture);
    forget_commands();
    poll();
    EXPECT_EQ(commands(), r.after_poll);
    EXPECT_EQ(dev->umc.pending_releases, 0u);
    cam.clear_faults();
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}

// ---- [SECTION] Autofocus and bulb ---------------------------------------------------------------

// FocusIndicator 2 and 6 end an autofocus as focused, 3 and 5 as failed, and
// without a result it fails after 4 s; S1 is released in every case. Manual
// focus refuses it.
TEST_F(MtpUmcCapture, AutofocusFollowsTheFocusIndicator) {
  struct row {
    uint16_t focus_mode;
    uint16_t result;
    int polls;
    bool ok;
    // The test clock runs on top of real time, so a guard may end up to a
    // loaded machine's second early in steps: the lower bounds keep clear.
    int64_t min_ms, max_ms;
  };
  const row rows[] = {
      {2, 2, 1, true, 0, 300},  {2, 6, 1, true, 0, 300},       {2, 3, 1, false, 0, 300},
      {2, 5, 2, false, 0, 400}, {2, 2, -1, false, 3000, 4300}, {1, 2, 1, false, 0, 0},
  };
  uint32_t task = 30;
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.focus_mode << " " << r.result << " " << r.polls);
    umc->set_value(ptptest::UMC_PROP_FOCUSMODE, r.focus_mode);
    umc->set_focus(r.result, r.polls);
    connect();
    forget_commands();
    ++task;
    mtpdevice_focus(dev, task);
    const int64_t took = finished(task) ? 0 : run_until_done(task, 6000);
    EXPECT_TRUE(finished(task, r.ok));
    EXPECT_GE(took, r.min_ms);
    EXPECT_LE(took, r.max_ms);
    if (r.focus_mode != 1) {
      EXPECT_EQ(commands(), (std::vector<command_t>{S1_PRESS, S1_RELEASE}));
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}

// A bulb holds S1 and S2 for the exposure; after the release the photo has
// 10 s to come. A failed S2 press at the start releases S1 again.
TEST_F(MtpUmcCapture, BulbHoldsBothButtonsAndWaitsTenSeconds) {
  umc->set_value(ptptest::UMC_PROP_SHUTTER, 0xFFFFFFFE);
  umc->set_photo(umctest::photo(), -1);
  connect();
  poll();  // bulb follows the shutter speed's text, one read behind
  ASSERT_TRUE(camera().bulb.is_enabled);
  forget_commands();
  mtpdevice_bulb_capture(dev, tltest::text("studio"), 2, TIMEUNIT_Seconds, 40);
  EXPECT_EQ(commands(), (std::vector<command_t>{S1_PRESS, S2_PRESS}));
  const int64_t took = run_until_done(40, 20000);
  EXPECT_TRUE(task_done(40, false));
  EXPECT_GE(took, 11000);  // clear of the real time the test clock rides on
  EXPECT_LE(took, 12400);
  EXPECT_EQ(commands(), (std::vector<command_t>{S1_PRESS, S2_PRESS, S2_RELEASE, S1_RELEASE}));

  forget_commands();
  cam.add_fault({ptptest::UMC_CONTROL, umctest::S2, 0, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY});
  mtpdevice_bulb_capture(dev, tltest::text("studio"), 2, TIMEUNIT_Seconds, 41);
  EXPECT_TRUE(finished(41, false));
  EXPECT_EQ(commands(), (std::vector<command_t>{S1_PRESS, S1_RELEASE}));
}

// ---- [SECTION] Live view ------------------------------------------------------------------------

// Near1 then Near3 keeps FocusNearContinuous pressed and holds it 1000 ms;
// Far1 first releases the near control; the poll releases when the hold ends.
TEST_F(MtpUmcCapture, FocusControlsAreHeld) {
  connect();
  forget_commands();
  const command_t NEAR_PRESS{ptptest::UMC_FOCUS_NEAR, 2}, NEAR_RELEASE{ptptest::UMC_FOCUS_NEAR, 1};
  const command_t FAR_PRESS{ptptest::UMC_FOCUS_FAR, 2}, FAR_RELEASE{ptptest::UMC_FOCUS_FAR, 1};
  ASSERT_TRUE(mtpdevice_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Near1));
  ASSERT_TRUE(mtpdevice_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Near3));
  EXPECT_EQ(commands(), std::vector<command_t>{NEAR_PRESS});
  cycle_after(500);
  EXPECT_EQ(commands(), std::vector<command_t>{NEAR_PRESS});
  ASSERT_TRUE(mtpdevice_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Far1));
  EXPECT_EQ(commands(), (std::vector<command_t>{NEAR_PRESS, NEAR_RELEASE, FAR_PRESS}));
  cycle_after(100);
  EXPECT_EQ(commands(), (std::vector<command_t>{NEAR_PRESS, NEAR_RELEASE, FAR_PRESS, FAR_RELEASE}));
  EXPECT_EQ(dev->umc.held_focus_control, 0u);

  tltest::expect_asserts asserts;
  EXPECT_FALSE(mtpdevice_umc_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Unknown));
  EXPECT_EQ(asserts.count(), 1u);
}

// A frame is the size bytes at offset; one that does not fit its data
// (beyond it, or with offset + size wrapping 32 bits) is not shown, and the
// status is updated all the same.
TEST_F(MtpUmcCapture, LiveviewFramesInsideWrappingAndOutside) {
  struct row {
    const char* name;
    uint32_t offset, size;
    bool shown;
  };
  const row rows[] = {
      {"inside", 12, 20, true},   {"to the last byte", 8, 24, true},
      {"outside", 12, 21, false}, {"wrapping", 0xFFFFFFF0, 0x20, false},
      {"empty", 12, 0, false},
  };
  connect();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  cycle();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes_t frame;
    for (uint32_t v : {r.offset, r.size})
      for (int i = 0; i < 4; ++i) frame.push_back(uint8_t(v >> (8 * i)));
    for (int i = 0; i < 24; ++i) frame.push_back(uint8_t(0xA0 + i));
    umc->set_liveview(frame);
    buffer_clear(camera().liveview.image);
    const uint32_t frames = camera().liveview.num_frames;
    tltest::log_capture log;
    mtpdevice_umc_download_liveview(dev);
    EXPECT_EQ(camera().liveview.sensor_width, 5456u);
    EXPECT_EQ(camera().liveview.sensor_height, 3632u);
    EXPECT_EQ(camera().liveview.af_region.right, 5456.0f);
    EXPECT_EQ(camera().liveview.num_frames, frames + (r.shown ? 1u : 0u));
    if (r.shown) {
      const bytes_t want(frame.begin() + long(r.offset), frame.begin() + long(r.offset + r.size));
      const uint8_t* p = buffer_ptr(camera().liveview.image);
      EXPECT_EQ(bytes_t(p, p + buffer_num_bytes(camera().liveview.image)), want);
    } else {
      EXPECT_EQ(buffer_num_bytes(camera().liveview.image), 0u);
      EXPECT_TRUE(log.contains("UMC live-view frame does not fit"));
    }
  }
  // Switched off, nothing is read.
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, false));
  const size_t reads = cam.count(0x1009);
  mtpdevice_umc_download_liveview(dev);
  EXPECT_EQ(cam.count(0x1009), reads);
}

// ---- [SECTION] Movies ---------------------------------------------------------------------------

TEST_F(MtpUmcCapture, MoviesStartAndStop) {
  connect();
  forget_commands();
  mtpdevice_enable_video(dev, true, 50);
  EXPECT_TRUE(finished(50, true));
  cycle();
  poll();
  EXPECT_TRUE(camera().video.is_enabled);
  mtpdevice_enable_video(dev, false, 51);
  EXPECT_TRUE(finished(51, true));
  cycle();
  EXPECT_EQ(commands(), (std::vector<command_t>{{ptptest::UMC_MOVIE, 2}, {ptptest::UMC_MOVIE, 1}}));
}

// ---- [SECTION] Power zoom -----------------------------------------------------------------------

// Within 5 of the target nothing moves and the next poll succeeds; a target
// further away is driven to, stopped within 5; one out of reach stops and
// fails once the zoom has come no closer for a second; a run shorter than a
// poll sleeps its length; without ZoomInfo a position is refused.
TEST_F(MtpUmcCapture, PowerZoomRuns) {
  struct row {
    const char* name;
    int start, target, high;
    bool zoominfo;
    bool ok;
    int64_t max_ms;
    std::vector<int64_t> sleeps;
  };
  const row rows[] = {
      {"within 4", 100, 104, 255, true, true, 200, {}}, {"reached", 20, 220, 255, true, true, 1000, {}},
      {"wide", 220, 20, 255, true, true, 1000, {}},     {"short run", 100, 140, 255, true, true, 400, {40}},
      {"stuck", 100, 200, 120, true, false, 2000, {}},  {"no ZoomInfo", 100, 150, 255, false, false, 0, {}},
  };
  uint32_t task = 60;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    umc.reset();
    umc.reset(new ptptest::umccamera(cam));
    if (!r.zoominfo) umc->without_zoominfo();
    umc->set_zoom(r.start, 1000, 0, r.high);
    connect();
    cycle_after(200);  // the poll interval is known from here on
    forget_commands();
    umctest::sleeps().clear();
    ++task;
    tltest::log_capture log;
    mtpdevice_powerzoom_position(dev, r.target, task);
    const int64_t took = finished(task) ? 0 : run_until_done(task, 5000, true, 100);
    EXPECT_TRUE(finished(task, r.ok));
    EXPECT_LE(took, r.max_ms);
    EXPECT_EQ(umc->zoom_drive(), 0);
    EXPECT_EQ(dev->umc.powerzoom_moving, MTPUMC_ZOOM_NONE);
    // Stopped within 5; the scripted zoom goes on at 1 a millisecond of the
    // test clock, which runs with real time, until the stop reaches it, and a
    // loaded machine delays that.
    if (r.ok) {
      EXPECT_LE(std::abs(umc->zoom_position() - r.target), 30);
    }
    if (r.start + 4 == r.target) {
      EXPECT_TRUE(commands().empty());
    }
    if (!r.zoominfo) {
      EXPECT_TRUE(log.contains("camera reports no zoom position"));
    }
    if (r.high < r.target) {
      EXPECT_TRUE(log.contains("power zoom stalled"));
    }
    // Runs shorter than a poll sleep their length; the real clock running
    // beside the test clock may add short runs of its own at the end.
    if (!r.sleeps.empty()) {
      ASSERT_FALSE(umctest::sleeps().empty());
      EXPECT_EQ(umctest::sleeps().front(), r.sleeps.front());
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}

// Every direction is one press and release: Tele1-3 of the tele control,
// Wide1-3 of the wide one.
TEST_F(MtpUmcCapture, PowerZoomDirections) {
  connect();
  const command_t tele[] = {{ptptest::UMC_ZOOM_TELE_ONESHOT, 2}, {ptptest::UMC_ZOOM_TELE_ONESHOT, 1}};
  const command_t wide[] = {{ptptest::UMC_ZOOM_WIDE_ONESHOT, 2}, {ptptest::UMC_ZOOM_WIDE_ONESHOT, 1}};
  const camerapowerzoomdirection_t directions[] = {
      CAMERAPOWERZOOMDIRECTION_Tele1, CAMERAPOWERZOOMDIRECTION_Tele2, CAMERAPOWERZOOMDIRECTION_Tele3,
      CAMERAPOWERZOOMDIRECTION_Wide1, CAMERAPOWERZOOMDIRECTION_Wide2, CAMERAPOWERZOOMDIRECTION_Wide3,
  };
  for (camerapowerzoomdirection_t d : directions) {
    SCOPED_TRACE(int(d));
    forget_commands();
    ASSERT_TRUE(mtpdevice_powerzoom_direction(dev, d));
    const command_t* want = d <= CAMERAPOWERZOOMDIRECTION_Tele3 ? tele : wide;
    EXPECT_EQ(commands(), (std::vector<command_t>{want[0], want[1]}));
  }
}
