// PTP device tasks through the scripted camera: the capture watchdog, video,
// power zoom and autofocus as tasks that complete, the plain operations and
// their readiness rule, and the clock. Test hooks stand in for a maker's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mtpdevice_test_support.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;

namespace {

constexpr uint16_t EXPOSURE_TIME = 0x500D;

// What the test hooks were asked, and what they answer.
struct hooks_state_t {
  int calls = 0;
  bool result = true;
  bool last_enable = false;
  int datetime_reads = 0;
} g;

bool flag_hook(mtpdevice_t&, bool enable) {
  ++g.calls;
  g.last_enable = enable;
  return g.result;
}
bool plain_hook(mtpdevice_t&) {
  ++g.calls;
  return g.result;
}
bool position_hook(mtpdevice_t&, int32_t) {
  ++g.calls;
  return g.result;
}
bool move_hook(mtpdevice_t&, int32_t, int32_t) {
  ++g.calls;
  return g.result;
}
bool focus_step_hook(mtpdevice_t&, cameraliveviewfocus_t) {
  ++g.calls;
  return g.result;
}
bool shutter_hook(mtpdevice_t&, camerashutterbuttonstate_t) {
  ++g.calls;
  return g.result;
}
bool direction_hook(mtpdevice_t&, camerapowerzoomdirection_t) {
  ++g.calls;
  return g.result;
}
bool set_datetime_hook(mtpdevice_t&, int64_t, timeunit_t) {
  ++g.calls;
  return g.result;
}
bool get_datetime_hook(mtpdevice_t&) {
  ++g.datetime_reads;
  return true;
}

class MtpTasks : public device_test {
 protected:
  void SetUp() override {
    device_test::SetUp();
    g = hooks_state_t();
  }
  // A capture the camera never reports complete.
  void silent_camera() {
    ptptest::capture_script_t script;
    script.polls = -1;
    cam.set_capture(script);
  }
  // Busy with a task the camera never finishes.
  void occupy(uint32_t task) {
    silent_camera();
    mtpdevice_capture(dev, cameratest::text(""), task);
    ASSERT_TRUE(dev->task_pending);
  }
};

}  // namespace

// A capture the camera never reports complete fails after the watchdog time,
// which grows with the exposure: the request is answered, the camera Ready.
TEST_F(MtpTasks, CaptureThatNeverCompletesFailsAfterItsWatchdogTime) {
  struct row {
    int64_t exposure;  // ExposureTime, units of 0.1 ms
    const char* text;
    int64_t timeout_ms;
  };
  const row rows[] = {{80, "1/125", 60000}, {20000, "2", 64000}};
  uint32_t task = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    mtpdevice_disconnect(dev);
    cam.set_property_value(EXPOSURE_TIME, r.exposure, false);
    silent_camera();
    connect();
    ASSERT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_ShutterSpeed].value), r.text);
    tltest::log_capture log;
    mtpdevice_capture(dev, cameratest::text(""), ++task);
    cycle_after(r.timeout_ms - 1000);
    EXPECT_TRUE(camera().capture.is_pending);
    EXPECT_FALSE(has_task(task));
    cycle_after(2000);
    EXPECT_TRUE(task_done(task, false));
    EXPECT_FALSE(camera().capture.is_pending);
    EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
    EXPECT_TRUE(log.contains("12345] capture not reported complete within"));
  }
  EXPECT_EQ(camera().num_photos_failed, 2u);
}

bool bulb_start(mtpdevice_t&) { return true; }
bool bulb_stop(mtpdevice_t&) { return true; }

// A bulb exposure's watchdog counts the exposure and a dark frame as long.
TEST_F(MtpTasks, BulbCaptureWatchdogAllowsForTheExposure) {
  silent_camera();
  connect();
  dev->hooks.bulb_start = bulb_start;
  dev->hooks.bulb_stop = bulb_stop;
  mtpdevice_update_bulb(dev, true);
  mtpdevice_bulb_capture(dev, cameratest::text(""), 30, TIMEUNIT_Seconds, 4);
  cycle_after(30100);
  EXPECT_FALSE(camera().bulb.is_pending);
  EXPECT_TRUE(camera().capture.is_pending);
  cycle_after(120000 - 30100 - 1000);
  EXPECT_FALSE(has_task(4));
  cycle_after(2000);
  EXPECT_TRUE(task_done(4, false));
}

// A capture that ends leaves no watchdog behind; one a maker's set started
// its own way gets one at the next cycle.
TEST_F(MtpTasks, WatchdogWatchesOnlyCapturesStillPending) {
  connect();
  mtpdevice_capture(dev, cameratest::text(""), 1);
  for (int i = 0; i < 4 && !has_task(1); ++i) cycle_after(20);
  ASSERT_TRUE(task_done(1, true));
  cycle_after(70000);
  EXPECT_EQ(camera().num_photos_failed, 0u);

  camera().capture.is_pending = true;
  cycle();
  cycle_after(59000);
  EXPECT_TRUE(camera().capture.is_pending);
  cycle_after(2000);
  EXPECT_FALSE(camera().capture.is_pending);
  EXPECT_EQ(camera().num_photos_failed, 1u);
}

TEST_F(MtpTasks, VideoStartsAsATaskAndStopsWithoutOne) {
  connect();
  dev->hooks.enable_video = flag_hook;
  // Not supported: refused at once, nothing asked.
  mtpdevice_enable_video(dev, true, 2);
  EXPECT_EQ(g.calls, 0);
  cycle();
  EXPECT_TRUE(task_done(2, false));

  camera().video.is_supported = true;
  mtpdevice_enable_video(dev, true, 3);
  EXPECT_TRUE(camera().video.is_pending);
  EXPECT_TRUE(g.last_enable);
  mtpdevice_finish_video(dev, true, true);
  cycle();
  EXPECT_TRUE(task_done(3, true));
  EXPECT_TRUE(camera().video.is_enabled);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);

  // Stopping with task id 0 needs a ready device.
  occupy(9);
  const int asked = g.calls;
  mtpdevice_enable_video(dev, false, 0);
  EXPECT_EQ(g.calls, asked);
  EXPECT_TRUE(camera().video.is_enabled);
  mtpdevice_finish_capture(dev, false);
  ASSERT_TRUE(mtpdevice_is_ready(dev));
  g.last_enable = true;
  mtpdevice_enable_video(dev, false, 0);
  EXPECT_EQ(g.calls, asked + 1);
  EXPECT_FALSE(g.last_enable);
  EXPECT_FALSE(camera().video.is_enabled);
  EXPECT_EQ(camera().video.elapsed_time, 0);
}

TEST_F(MtpTasks, APowerZoomStillPendingEndsWellWhenTheNextStarts) {
  connect();
  dev->hooks.powerzoom_position = position_hook;
  mtpdevice_powerzoom_position(dev, 10, 5);
  EXPECT_TRUE(camera().powerzoom.is_pending);
  mtpdevice_powerzoom_position(dev, 20, 6);
  ASSERT_EQ(array_size(dev->completed_tasks), 1u);
  EXPECT_EQ(array_get(dev->completed_tasks, 0).task_id, 5u);
  EXPECT_TRUE(array_get(dev->completed_tasks, 0).ok);
  mtpdevice_finish_powerzoom(dev, true);
  ASSERT_EQ(array_size(dev->completed_tasks), 2u);
  EXPECT_EQ(array_get(dev->completed_tasks, 1).task_id, 6u);
  // A direction step ends a pending zoom too; a failing hook fails the task.
  mtpdevice_powerzoom_position(dev, 30, 7);
  dev->hooks.powerzoom_direction = direction_hook;
  EXPECT_TRUE(mtpdevice_powerzoom_direction(dev, CAMERAPOWERZOOMDIRECTION_Unknown));
  EXPECT_FALSE(camera().powerzoom.is_pending);
  g.result = false;
  mtpdevice_powerzoom_position(dev, 40, 8);
  cycle();
  EXPECT_TRUE(task_done(7, true));
  EXPECT_TRUE(task_done(8, false));
  EXPECT_FALSE(camera().powerzoom.is_pending);
}

TEST_F(MtpTasks, AutofocusCountsAndReportsFocus) {
  connect();
  mtpdevice_focus(dev, 1);
  cycle();
  EXPECT_TRUE(task_done(1, false)) << "no autofocus on this camera";
  dev->hooks.focus = plain_hook;
  camera().autofocus.is_supported = true;
  for (bool focused : {true, false}) {
    const uint32_t task = focused ? 2 : 3;
    mtpdevice_focus(dev, task);
    EXPECT_TRUE(camera().autofocus.is_pending);
    mtpdevice_finish_autofocus(dev, focused);
    cycle();
    EXPECT_TRUE(task_done(task, focused));
    EXPECT_EQ(camera().autofocus.is_focused, focused);
  }
  EXPECT_EQ(camera().num_autofocus, 2u);
}

// Quick operations ask their hook only of a ready device; a format is the
// user's order and goes through even while a task runs.
TEST_F(MtpTasks, PlainOperationsNeedAReadyDevice) {
  struct row {
    const char* name;
    std::function<void(mtpdevicehooks_t&)> install;
    std::function<bool(mtpdevice_t&)> call;
    bool while_busy;
  };
  const row rows[] = {
      {"liveview", [](mtpdevicehooks_t& h) { h.enable_liveview = flag_hook; },
       [](mtpdevice_t& d) { return mtpdevice_enable_liveview(d, true); }, false},
      {"zoom", [](mtpdevicehooks_t& h) { h.zoom_liveview = flag_hook; },
       [](mtpdevice_t& d) { return mtpdevice_zoom_liveview(d, true); }, false},
      {"move", [](mtpdevicehooks_t& h) { h.move_liveview = move_hook; },
       [](mtpdevice_t& d) { return mtpdevice_move_liveview(d, 5, -5); }, false},
      {"focus step", [](mtpdevicehooks_t& h) { h.focus_liveview = focus_step_hook; },
       [](mtpdevice_t& d) { return mtpdevice_focus_liveview(d, CAMERALIVEVIEWFOCUS_Unknown); }, false},
      {"dof", [](mtpdevicehooks_t& h) { h.enable_dof = flag_hook; },
       [](mtpdevice_t& d) { return mtpdevice_enable_dof(d, true); }, false},
      {"shutter button", [](mtpdevicehooks_t& h) { h.shutterbutton = shutter_hook; },
       [](mtpdevice_t& d) { return mtpdevice_shutterbutton(d, CAMERASHUTTERBUTTONSTATE_Unknown); }, false},
      {"direction", [](mtpdevicehooks_t& h) { h.powerzoom_direction = direction_hook; },
       [](mtpdevice_t& d) { return mtpdevice_powerzoom_direction(d, CAMERAPOWERZOOMDIRECTION_Unknown); }, false},
      {"clock", [](mtpdevicehooks_t& h) { h.set_datetime = set_datetime_hook; },
       [](mtpdevice_t& d) { return mtpdevice_set_datetime(d, 0, TIMEUNIT_Milliseconds); }, false},
      {"format", [](mtpdevicehooks_t& h) { h.format = plain_hook; }, [](mtpdevice_t& d) { return mtpdevice_format(d); },
       true},
  };
  connect();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mtpdevicehooks_t saved = dev->hooks;
    r.install(dev->hooks);
    g = hooks_state_t();
    EXPECT_TRUE(r.call(dev));
    EXPECT_EQ(g.calls, 1);
    g.result = false;
    EXPECT_FALSE(r.call(dev));
    g.result = true;
    occupy(99);
    const int asked = g.calls;
    EXPECT_EQ(r.call(dev), r.while_busy);
    EXPECT_EQ(g.calls, asked + (r.while_busy ? 1 : 0));
    mtpdevice_disconnect(dev);
    dev->hooks = saved;
    connect();
  }
}

TEST_F(MtpTasks, LiveviewAndZoomRememberWhatWasAskedFor) {
  connect();
  dev->hooks.enable_liveview = flag_hook;
  dev->hooks.zoom_liveview = flag_hook;
  EXPECT_TRUE(mtpdevice_enable_liveview(dev, true));
  EXPECT_TRUE(mtpdevice_zoom_liveview(dev, true));
  EXPECT_TRUE(dev->liveview_wanted);
  EXPECT_TRUE(dev->liveview_zoom_wanted);
  g.result = false;
  EXPECT_FALSE(mtpdevice_enable_liveview(dev, false));
  EXPECT_TRUE(dev->liveview_wanted) << "a refused switch changes nothing";
  g.result = true;
  EXPECT_TRUE(mtpdevice_enable_liveview(dev, false));
  EXPECT_FALSE(dev->liveview_wanted);
}

// A clock that was set is read back, so the offset shows what the camera took.
TEST_F(MtpTasks, SettingTheClockReadsItBack) {
  connect();
  dev->hooks.set_datetime = set_datetime_hook;
  dev->hooks.get_datetime = get_datetime_hook;
  EXPECT_TRUE(mtpdevice_set_datetime(dev, 500, TIMEUNIT_Milliseconds));
  EXPECT_EQ(g.datetime_reads, 1);
  g.result = false;
  EXPECT_FALSE(mtpdevice_set_datetime(dev, 500, TIMEUNIT_Milliseconds));
  EXPECT_EQ(g.datetime_reads, 1);
  EXPECT_TRUE(mtpdevice_get_datetime(dev));
  EXPECT_EQ(g.datetime_reads, 2);
}

// Every task asked of a device that is busy with another fails at once, and
// the running one goes on.
TEST_F(MtpTasks, TasksRefusedWhileAnotherRuns) {
  connect();
  dev->hooks.focus = plain_hook;
  camera().autofocus.is_supported = true;
  camera().video.is_supported = true;
  dev->hooks.enable_video = flag_hook;
  dev->hooks.powerzoom_position = position_hook;
  occupy(1);
  mtpdevice_capture(dev, cameratest::text(""), 2);
  mtpdevice_identify(dev, 3);
  mtpdevice_focus(dev, 4);
  mtpdevice_enable_video(dev, true, 5);
  mtpdevice_bulb_capture(dev, cameratest::text(""), 1, TIMEUNIT_Seconds, 6);
  mtpdevice_powerzoom_position(dev, 3, 7);
  ASSERT_EQ(array_size(dev->completed_tasks), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(array_get(dev->completed_tasks, i).task_id, i + 2);
    EXPECT_FALSE(array_get(dev->completed_tasks, i).ok);
  }
  EXPECT_EQ(g.calls, 0);
  EXPECT_TRUE(dev->task_pending);
  EXPECT_EQ(dev->task_id, 1u);
}
