// The PTP device's update cycle: poll timing, events and their bound per
// cycle, the work bits (cards, properties, DeviceInfo, battery), live view
// and bulb timers, and the state setters. The test clock moves the timers;
// nothing sleeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtpdevice_test_support.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;

namespace {

constexpr uint16_t GET_PROPDESC = 0x1014;
constexpr uint16_t GET_DEVICEINFO = 0x1001;
constexpr uint16_t STORAGE_INFO_CHANGED = 0x400C;  // an event nothing acts on

// A camera's live view and bulb as the test hooks see them.
bool g_liveview_on = false;
int g_frames = 0;
int g_handled = 0;
bool g_bulb_stop_result = true;

void check_liveview(mtpdevice_t& d) { mtpdevice_update_liveviewstatus(d, g_liveview_on); }
bool enable_liveview(mtpdevice_t& d, bool on) {
  g_liveview_on = on;
  mtpdevice_update_liveviewstatus(d, on);
  return true;
}
void download_liveview(mtpdevice_t& d) {
  ++g_frames;
  mtpdevice_update_liveviewimage(d);
}
void counting_handle_event(mtpdevice_t&, mtpevent_t, uint32_t) { ++g_handled; }
bool bulb_start(mtpdevice_t&) { return true; }
bool bulb_stop(mtpdevice_t&) { return g_bulb_stop_result; }

class MtpDeviceUpdate : public device_test {
 protected:
  void SetUp() override {
    device_test::SetUp();
    g_liveview_on = false;
    g_frames = 0;
    g_handled = 0;
    g_bulb_stop_result = true;
  }
  void use_liveview_hooks() {
    dev->hooks.check_liveview = check_liveview;
    dev->hooks.enable_liveview = enable_liveview;
    dev->hooks.download_liveview = download_liveview;
  }
  void use_bulb_hooks() {
    dev->hooks.bulb_start = bulb_start;
    dev->hooks.bulb_stop = bulb_stop;
    mtpdevice_update_bulb(dev, true);
  }
  size_t polls() { return cam.count(GET_PROPDESC); }
};

ptptest::capture_script_t never_completes() {
  ptptest::capture_script_t s;
  s.polls = -1;
  return s;
}

}  // namespace

// 10 polls a second on mains power or at least 91 % battery, else one; 50 or
// 10 while a task runs.
TEST_F(MtpDeviceUpdate, PollIntervalFollowsPowerAndTasks) {
  struct row {
    int battery;  // -1: the camera reports none
    bool task;
    int64_t interval;
  };
  const row rows[] = {{90, false, 1000}, {91, false, 100}, {101, false, 100},
                      {-1, false, 1000}, {90, true, 100},  {91, true, 20}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.battery) + (r.task ? " during a task" : ""));
    ptptest::responder c;
    c.set_capture(never_completes());
    if (r.battery < 0)
      c.remove_property(0x5001);
    else
      c.set_property_value(0x5001, r.battery, false);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    tltest::log_capture log;
    mtpdevice_update_begin(d);
    mtpdevice_update_end(d);
    if (r.task) {
      mtpdevice_capture(d, cameratest::text(""), 1);
      mtpdevice_update_begin(d);
      mtpdevice_update_end(d);
    }
    EXPECT_EQ(d->poll_interval, r.interval);
    EXPECT_TRUE(log.contains("] camera poll timer updated to: " + std::to_string(r.interval)));
    const size_t before = c.count(GET_PROPDESC);
    // The real clock runs on beside the test clock: half the interval is
    // safely early, the rest of it safely due.
    clock.advance_ms(r.interval / 2);
    mtpdevice_update_begin(d);
    mtpdevice_update_end(d);
    EXPECT_EQ(c.count(GET_PROPDESC), before) << "polled early";
    clock.advance_ms(r.interval - r.interval / 2);
    mtpdevice_update_begin(d);
    mtpdevice_update_end(d);
    EXPECT_GT(c.count(GET_PROPDESC), before) << "not polled when due";
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

TEST_F(MtpDeviceUpdate, EveryPollReadsEachBoundProperty) {
  connect();
  const size_t before = polls();
  cycle_after(100);
  // Aperture, shutter, ISO, exposure, program, white balance and the two
  // codes of Quality.
  EXPECT_EQ(polls() - before, 8u);
}

// A fatal error (a link that stopped answering ends every command with one)
// ends the cycle's commands: the rest of the poll is not sent, and nothing
// is until a new session.
TEST_F(MtpDeviceUpdate, AFatalErrorEndsTheCommandsOfTheCycle) {
  connect();
  cam.add_fault({GET_PROPDESC, -1, 0, 1, ptptest::fault_kind_t::Response, ptptest::GENERAL_ERROR, 0});
  cam.clear_calls();
  cycle_after(100);
  ASSERT_EQ(cam.calls().size(), 1u);
  EXPECT_EQ(cam.calls()[0].response, ptptest::GENERAL_ERROR);
  EXPECT_TRUE(mtpdevice_has_failed(dev));
  cycle_after(100);
  EXPECT_EQ(cam.calls().size(), 1u);
  EXPECT_FALSE(mtpdevice_execute(dev, MTPCOMMAND_GetStorageIDs, nullptr, 0));
  EXPECT_EQ(cam.calls().size(), 1u);
}

TEST_F(MtpDeviceUpdate, AWaitingEventPollsAtOnce) {
  connect();
  const size_t before = polls();
  cycle_after(10);
  EXPECT_EQ(polls(), before);
  cam.push_event(STORAGE_INFO_CHANGED);
  cycle_after(10);
  EXPECT_GT(polls(), before);
}

// A flooding camera gives up at most 16 events per cycle; the rest wait, none
// is lost, and the cycles that follow take them without waiting for the timer.
TEST_F(MtpDeviceUpdate, EventsAreTakenAtMostSixteenPerCycle) {
  connect();
  dev->hooks.handle_event = counting_handle_event;
  cam.flood(STORAGE_INFO_CHANGED, 1, 100);
  cycle();
  EXPECT_EQ(g_handled, 16);
  EXPECT_EQ(cam.num_events(), 84u);
  int cycles = 1;
  while (cam.num_events() != 0 && cycles < 20) {
    cycle();
    ++cycles;
  }
  EXPECT_EQ(cycles, 7);
  EXPECT_EQ(g_handled, 100);
}

TEST_F(MtpDeviceUpdate, StoreEventsInOnePollCountTheCardsOnce) {
  connect();
  cam.set_storages({0x00010001, 0x00020001, 0x00030000});
  const size_t before = cam.count(0x1004);
  tltest::log_capture log;
  cam.push_event(0x4004);
  cam.push_event(0x4004);
  const uint32_t flags = cycle_after(10);
  EXPECT_EQ(cam.count(0x1004), before + 1);
  EXPECT_EQ(camera().num_cards, 2u) << "a slot without a medium is no card";
  EXPECT_TRUE(flags & CAMERAUPDATEFLAG_MemoryCard);
  EXPECT_TRUE(log.contains("12345] memory card(s) detected in camera: 2 card(s)"));

  cam.set_storages({0x00010001});
  cam.push_event(0x4005);
  cycle_after(10);
  EXPECT_EQ(camera().num_cards, 1u);
  EXPECT_TRUE(log.contains("12345] memory card(s) removed in camera: 1 card(s)"));
}

TEST_F(MtpDeviceUpdate, ACameraSideChangeShowsAtTheNextCycle) {
  connect();
  tltest::log_capture log;
  cam.set_property_value(0x500F, 400, true);
  const uint32_t flags = tl::mtpdevice_update_begin(dev);
  EXPECT_TRUE(flags & CAMERAUPDATEFLAG_PropertyValue);
  EXPECT_TRUE(dev->property_value_mask & (1u << CAMERAPROPERTYTYPE_ISO));
  EXPECT_FALSE(dev->property_range_mask & (1u << CAMERAPROPERTYTYPE_ISO));
  EXPECT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_ISO].value), "400");
  EXPECT_TRUE(log.contains("12345] PTP event: DevicePropChanged - 500f - ExposureIndex"));
  EXPECT_TRUE(log.contains("12345] PTP property value: ExposureIndex - 400"));
  tl::mtpdevice_update_end(dev);
  EXPECT_EQ(dev->flags, 0u);
  EXPECT_EQ(dev->property_value_mask, 0u);
}

TEST_F(MtpDeviceUpdate, DeviceInfoChangedIdentifiesTheCameraAgain) {
  connect();
  clock.advance_ms(MTPDEVICE_DEVICEINFO_PERIOD_MS);
  cycle();
  dev->num_zero_reads = 4;
  cam.set_identity("RICOH IMAGING COMPANY, LTD.", "RICOH GR IIIx", "00012345");
  cam.push_event(0x4008);
  const size_t before = cam.count(GET_DEVICEINFO);
  const uint32_t flags = cycle_after(10);
  EXPECT_EQ(cam.count(GET_DEVICEINFO), before + 1);
  EXPECT_EQ(flags & 0xC3FFE8u, 0xC3FFE8u);
  EXPECT_EQ(str(dev->deviceinfo.model), "RICOH GR IIIx");
  EXPECT_EQ(dev->num_zero_reads, 0);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  EXPECT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_Aperture].value), "5.6");
}

// A camera that keeps announcing DeviceInfoChanged is read again at most once
// per period, and the last announcement is still honoured.
TEST_F(MtpDeviceUpdate, ReidentificationIsRateLimited) {
  connect();
  clock.advance_ms(MTPDEVICE_DEVICEINFO_PERIOD_MS);
  const size_t before = cam.count(GET_DEVICEINFO);
  for (int i = 0; i < 100; ++i) {  // ten seconds of announcements
    cam.push_event(0x4008);
    cycle_after(100);
  }
  const size_t reads = cam.count(GET_DEVICEINFO) - before;
  EXPECT_GE(reads, 4u);
  EXPECT_LE(reads, 6u);
  cycle_after(MTPDEVICE_DEVICEINFO_PERIOD_MS);
  EXPECT_EQ(cam.count(GET_DEVICEINFO) - before, reads + 1);
  cycle_after(MTPDEVICE_DEVICEINFO_PERIOD_MS);
  EXPECT_EQ(cam.count(GET_DEVICEINFO) - before, reads + 1);
}

// The running task ends answered when a new DeviceInfo replaces the hook set,
// and the camera does not stay Busy.
TEST_F(MtpDeviceUpdate, ReidentificationFailsTheRunningTask) {
  cam.set_capture(never_completes());
  connect();
  clock.advance_ms(MTPDEVICE_DEVICEINFO_PERIOD_MS);
  mtpdevice_capture(dev, cameratest::text("studio"), 5);
  ASSERT_EQ(camera().status, CAMERASTATUS_Busy);
  cam.push_event(0x4008);
  cycle_after(10);
  EXPECT_TRUE(task_done(5, false));
  EXPECT_FALSE(camera().capture.is_pending);
  EXPECT_FALSE(dev->task_pending);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  cycle_after(100);  // the Busy invariant holds at the next begin
  EXPECT_TRUE(mtpdevice_is_ready(dev));
}

TEST_F(MtpDeviceUpdate, BatteryIsCheckedEveryMinuteOrWhenAsked) {
  connect();
  cam.set_property_value(0x5001, 80, true);
  cycle_after(59000);
  EXPECT_EQ(camera().power.level, 100);
  cycle_after(1000);
  EXPECT_EQ(camera().power.level, 80);
  cam.set_property_value(0x5001, 60, true);
  cycle_after(10);
  EXPECT_EQ(camera().power.level, 80);
  mtpdevice_set_delta(dev, CAMERAUPDATEFLAG_Power);
  const uint32_t flags = cycle_after(10);
  EXPECT_EQ(camera().power.level, 60);
  EXPECT_TRUE(flags & CAMERAUPDATEFLAG_Power);
}

TEST_F(MtpDeviceUpdate, BulbStopThatFailsEndsTheTaskWhenTheTimeRunsOut) {
  connect();
  use_bulb_hooks();
  g_bulb_stop_result = false;
  mtpdevice_bulb_capture(dev, cameratest::text(""), 30, TIMEUNIT_Seconds, 4);
  ASSERT_TRUE(camera().bulb.is_pending);
  cycle_after(29000);
  EXPECT_TRUE(tasks.empty());
  EXPECT_TRUE(camera().bulb.is_pending);
  cycle_after(1000);
  EXPECT_TRUE(task_done(4, false));
  EXPECT_FALSE(camera().bulb.is_pending);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
}

TEST_F(MtpDeviceUpdate, BulbExposureEndsWithItsPhoto) {
  connect();
  use_bulb_hooks();
  mtpdevice_bulb_capture(dev, cameratest::text("night"), 30, TIMEUNIT_Seconds, 4);
  cycle_after(30000);
  EXPECT_FALSE(camera().bulb.is_pending);
  EXPECT_TRUE(camera().capture.is_pending);
  EXPECT_TRUE(tasks.empty());
  ptptest::object_t photo;
  photo.bytes.assign(64, 7);
  cam.add_object(photo, true);
  cam.push_event(0x400D);
  cycle_after(20);
  EXPECT_TRUE(task_done(4, true));
  EXPECT_EQ(camera().num_photos_taken, 1u);
  ASSERT_EQ(array_size(dev->objects), 1u);
  EXPECT_EQ(str(array_get(dev->objects, 0)->photo.origin), "night");
}

TEST_F(MtpDeviceUpdate, LiveviewFramesFollowTheFrameRate) {
  struct row {
    int32_t fps;
    int64_t period;  // 0: no frames at all
  };
  const row rows[] = {{25, 40}, {3, 333}, {0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.fps);
    mtpdevice_disconnect(dev);
    connect();
    clock.advance_ms(1000);  // the last row's frame timer has run out
    use_liveview_hooks();
    enable_liveview(dev, true);
    mtpdevice_set_liveview_fps(dev, r.fps, -1);
    g_frames = 0;
    cycle();
    if (r.period == 0) {
      for (int i = 0; i < 10; ++i) cycle_after(100);
      EXPECT_EQ(g_frames, 0);
      continue;
    }
    EXPECT_EQ(g_frames, 1);
    cycle_after(r.period / 2);
    EXPECT_EQ(g_frames, 1);
    cycle_after(r.period - r.period / 2);
    EXPECT_EQ(g_frames, 2);
    EXPECT_EQ(camera().liveview.num_frames, 2u);
  }
}

// Live view the camera drops for a capture comes back at the first check
// after the task, not during it.
TEST_F(MtpDeviceUpdate, WantedLiveviewComesBackAfterTheCapture) {
  cam.set_capture(never_completes());
  connect();
  use_liveview_hooks();
  enable_liveview(dev, true);
  dev->liveview_wanted = true;
  cycle();  // the first check: on, next in 2 s
  mtpdevice_capture(dev, cameratest::text(""), 6);
  EXPECT_FALSE(g_liveview_on) << "the standard capture switches live view off first";
  cycle_after(2000);
  EXPECT_FALSE(camera().liveview.is_enabled);
  EXPECT_FALSE(g_liveview_on) << "not switched on while the task runs";
  ptptest::object_t photo;
  photo.bytes.assign(64, 7);
  cam.add_object(photo, true);
  cam.push_event(0x400D);
  cycle_after(20);
  EXPECT_TRUE(task_done(6, true));
  cycle_after(3980);
  EXPECT_FALSE(g_liveview_on) << "the check period is 5 s while live view is off";
  cycle_after(1000);
  EXPECT_TRUE(g_liveview_on);
  EXPECT_TRUE(camera().liveview.is_enabled);
}

TEST_F(MtpDeviceUpdate, StateSettersRaiseTheirFlagOnlyOnAChange) {
  tltest::log_capture log;
  mtpdevice_update_liveviewstatus(dev, true);
  EXPECT_TRUE(dev->flags & CAMERAUPDATEFLAG_LiveviewStatus);
  EXPECT_TRUE(log.contains("] liveview status changed: enabled"));
  mtpdevice_update_end(dev);
  log.clear();
  mtpdevice_update_liveviewstatus(dev, true);
  EXPECT_EQ(dev->flags, 0u);
  mtpdevice_update_liveviewstatus(dev, true, true, false);  // zoom only
  EXPECT_TRUE(dev->flags & CAMERAUPDATEFLAG_LiveviewStatus);
  EXPECT_TRUE(log.contains("] liveview status changed: enabled"));
  mtpdevice_update_end(dev);
  log.clear();
  rect_t region = rect_make(0, 0, 10, 10);
  mtpdevice_update_liveviewstatus(dev, 6000, 4000, region, region);
  EXPECT_TRUE(dev->flags & CAMERAUPDATEFLAG_LiveviewStatus);
  EXPECT_TRUE(log.lines().empty()) << "the geometry setter does not log";
  mtpdevice_update_end(dev);

  mtpdevice_update_powerinfo(dev, CAMERAPOWERSOURCE_AC, 100);
  EXPECT_TRUE(dev->flags & CAMERAUPDATEFLAG_Power);
  mtpdevice_update_end(dev);
  mtpdevice_update_powerinfo(dev, CAMERAPOWERSOURCE_AC, 100);
  EXPECT_EQ(dev->flags, 0u);

  mtpdevice_set_batch_num(dev, camera().batch_num);
  EXPECT_TRUE(dev->flags & CAMERAUPDATEFLAG_Status) << "always raised";
  mtpdevice_update_end(dev);
  mtpdevice_set_liveview_fps(dev, -1, 12);
  EXPECT_EQ(camera().liveview.fps, 20u);
  EXPECT_EQ(camera().liveview.video_fps, 12u);
  mtpdevice_update_end(dev);

  dev->camera.video.is_pending = true;
  mtpdevice_finish_video(dev, true, true);
  clock.advance_ms(1500);
  mtpdevice_update_video(dev, true, true);
  EXPECT_GE(camera().video.elapsed_time, 1500);
  mtpdevice_update_video(dev, true, false);
  EXPECT_EQ(camera().video.elapsed_time, 0);
  mtpdevice_update_end(dev);
}
