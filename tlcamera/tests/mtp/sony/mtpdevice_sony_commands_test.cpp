// Sony Alpha device commands on the test clock: the timed press-and-release
// capture (with and without autofocus, a photo from the transfer buffer or
// announced by an event, no photo, a long exposure, presses that fail),
// autofocus results and its time-out, the shutter button's moves with
// failures, and the power zoom (arrival, stalls, refusals, pulses).
//
// [SECTION] Capture
// [SECTION] Autofocus
// [SECTION] Shutter button
// [SECTION] Power zoom
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mtpsony_test_support.h"

using namespace tl;
using ptptest::fault_kind_t;
using sonytest::command_t;
using sonytest::sony_test;

namespace {

constexpr uint16_t CONTROL_HALF = 0xD2C1, CONTROL_FULL = 0xD2C2, CONTROL_ZOOM = 0xD2DD;
const command_t HALF_PRESS{CONTROL_HALF, 2}, HALF_RELEASE{CONTROL_HALF, 1}, FULL_PRESS{CONTROL_FULL, 2},
    FULL_RELEASE{CONTROL_FULL, 1};
const command_t ZOOM_STOP{CONTROL_ZOOM, 0}, ZOOM_TELE{CONTROL_ZOOM, 1}, ZOOM_WIDE{CONTROL_ZOOM, 255};

using sonyfamilytest::shutter;

class MtpSonyCommands : public sony_test {
 protected:
  // Cycles 100 ms apart until the task is done or `limit_ms` have passed;
  // the milliseconds it took. The camera empties its transfer buffer once
  // the device has queued its photo, as the download would.
  int64_t run_until_done(uint32_t task, int64_t limit_ms, bool empty_buffer = true) {
    int64_t t = 0;
    while (!has_task(task) && t < limit_ms) {
      t += 100;
      cycle_after(100);
      if (empty_buffer && array_not_empty(dev->pending_downloads)) sony->set_value(0xD215, 0);
    }
    return t;
  }
  void capture(uint32_t task) { mtpdevice_capture(dev, tltest::text("studio"), task); }
};

}  // namespace

// ---- [SECTION] Capture --------------------------------------------------------------------------

// A capture presses halfway (unless focus is manual) and fully, releases when
// the photo waits in the transfer buffer, and ends when the buffer is empty
// again; without a photo it ends, failed, once the 4 s guard has run out.
TEST_F(MtpSonyCommands, CaptureIsATimedPressAndRelease) {
  struct row {
    const char* name;
    uint16_t focus_mode;
    int photo_polls;
    std::vector<command_t> commands;
    bool ok;
    // When the task ended, on the test clock (the real clock runs on beside
    // it, so a timer can only end early).
    int64_t min_ms, max_ms;
  };
  const row rows[] = {
      {"autofocus", 2, 1, {HALF_PRESS, FULL_PRESS, FULL_RELEASE, HALF_RELEASE}, true, 0, 1000},
      {"manual focus", 1, 1, {FULL_PRESS, FULL_RELEASE}, true, 0, 1000},
      {"no photo", 2, -1, {HALF_PRESS, FULL_PRESS, FULL_RELEASE, HALF_RELEASE}, false, 2000, 4300},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sony->set_value(0x500A, r.focus_mode);
    sony->set_photo(ptptest::object_t(), r.photo_polls);
    connect();
    forget_commands();
    const uint32_t taken = camera().num_photos_taken;
    const uint64_t objects = array_size(dev->objects);
    tltest::log_capture log;
    capture(7);
    const int64_t took = run_until_done(7, 10000);
    EXPECT_TRUE(task_done(7, r.ok));
    EXPECT_GE(took, r.min_ms);
    EXPECT_LE(took, r.max_ms);
    EXPECT_EQ(commands(), r.commands);
    EXPECT_EQ(dev->sony.capture_sequence, 0u);
    EXPECT_EQ(camera().num_photos_taken - taken, r.ok ? 1u : 0u);
    EXPECT_EQ(log.contains("] capture failed"), !r.ok);
    EXPECT_EQ(array_size(dev->objects) - objects, r.ok ? 1u : 0u);
    mtpdevice_disconnect(dev);
    tasks.clear();
  }
}

// The photo in the transfer buffer releases the shutter at once; the
// capture ends when the buffer is empty again, and the waiting photo is
// taken once however many polls see it.
TEST_F(MtpSonyCommands, APhotoInTheTransferBufferReleasesTheShutterAtOnce) {
  connect();
  forget_commands();
  capture(3);
  cycle_after(100);
  ASSERT_EQ(commands(), (std::vector<command_t>{HALF_PRESS, FULL_PRESS, FULL_RELEASE, HALF_RELEASE}));
  EXPECT_EQ(dev->sony.capture_sequence, 3u);
  EXPECT_FALSE(has_task(3));
  for (int i = 0; i < 5; ++i) cycle_after(100);
  EXPECT_FALSE(has_task(3));
  ASSERT_EQ(array_size(dev->objects), 1u);
  const mtpobject_t& photo = *array_get(dev->objects, 0);
  EXPECT_TRUE(photo.in_memory);
  EXPECT_EQ(mtpdevicetest::str(photo.photo.origin), "studio");
  sony->set_value(0xD215, 0);
  cycle_after(100);
  EXPECT_TRUE(task_done(3, true));
}

// A long exposure delivers its photo after it: the guard waits the exposure
// time on top of its 4 s.
TEST_F(MtpSonyCommands, TheGuardWaitsForALongExposure) {
  sony->set_value(0xD20D, shutter(100, 10));  // 10 s
  sony->set_photo(ptptest::object_t(), -1);
  connect();
  capture(4);
  EXPECT_EQ(run_until_done(4, 9000), 9000);
  EXPECT_FALSE(has_task(4));
  sony->set_value(0xD215, 0x8001);
  EXPECT_LE(run_until_done(4, 2000), 300);
  EXPECT_TRUE(task_done(4, true));

  // Without its photo it fails once exposure and guard have passed.
  tasks.clear();
  capture(5);
  const int64_t took = run_until_done(5, 20000);
  EXPECT_TRUE(task_done(5, false));
  // The real clock runs on beside the test clock: the guard can only end early.
  EXPECT_GE(took, 10000);
  EXPECT_LE(took, 14300);
}

// ObjectAdded for the transfer buffer counts as the photo, whether or not the
// camera lists a capture-complete event; the capture then ends as taken.
TEST_F(MtpSonyCommands, AnnouncedPhotosEndTheCapture) {
  for (bool complete_event : {false, true}) {
    SCOPED_TRACE(complete_event ? "with CaptureComplete" : "without CaptureComplete");
    cam.list_event(0x400D, complete_event);
    sony->set_photo(ptptest::object_t(), -1);
    connect();
    capture(6);
    cycle_after(100);
    cam.push_event(0x4002, {0xFFFFC001});
    cycle_after(100);
    EXPECT_TRUE(dev->sony.capture_photo_arrived);
    EXPECT_LE(run_until_done(6, 500, false), 200);
    EXPECT_TRUE(task_done(6, true));
    mtpdevice_disconnect(dev);
    tasks.clear();
  }
}

// A press that fails fails the capture at once; what was pressed is released
// by the next poll.
TEST_F(MtpSonyCommands, AFailedPressFailsTheCaptureAndReleasesWhatWasPressed) {
  struct row {
    const char* name;
    uint16_t failing;
    std::vector<command_t> commands;
  };
  const row rows[] = {
      {"half press", CONTROL_HALF, {HALF_PRESS, FULL_RELEASE, HALF_RELEASE}},
      {"full press", CONTROL_FULL, {HALF_PRESS, FULL_PRESS, FULL_RELEASE, HALF_RELEASE}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    connect();
    forget_commands();
    cam.add_fault({0x9207, r.failing, 0, 1, fault_kind_t::Response, ptptest::ACCESS_DENIED, 0});
    capture(8);
    cycle();
    EXPECT_TRUE(task_done(8, false));
    cycle_after(100);
    EXPECT_EQ(dev->sony.capture_sequence, 0u);
    // The failed command never reached the camera's log.
    std::vector<command_t> expected;
    for (const command_t& c : r.commands)
      if (!(c.control == r.failing && c.value == 2)) expected.push_back(c);
    EXPECT_EQ(commands(), expected);
    cam.clear_faults();
    mtpdevice_disconnect(dev);
    tasks.clear();
  }
}

// ---- [SECTION] Autofocus ------------------------------------------------------------------------

TEST_F(MtpSonyCommands, AutofocusEndsWithItsResultOrAfterFourSeconds) {
  struct row {
    uint16_t result;
    bool ok;
    int64_t min_ms, max_ms;
  };
  const row rows[] = {
      {2, true, 0, 300}, {6, true, 0, 300}, {3, false, 0, 300}, {5, false, 0, 300}, {4, false, 2000, 4300}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.result);
    sony->set_focus(r.result, 1);
    connect();
    forget_commands();
    const uint32_t focused = camera().num_autofocus;
    mtpdevice_focus(dev, 9);
    const int64_t took = run_until_done(9, 10000);
    EXPECT_TRUE(task_done(9, r.ok));
    EXPECT_GE(took, r.min_ms);
    EXPECT_LE(took, r.max_ms);
    EXPECT_EQ(camera().autofocus.is_focused, r.ok);
    EXPECT_EQ(camera().num_autofocus - focused, 1u);
    // The half press is released whatever the outcome.
    EXPECT_EQ(commands(), (std::vector<command_t>{HALF_PRESS, HALF_RELEASE}));
    mtpdevice_disconnect(dev);
    tasks.clear();
  }
}

TEST_F(MtpSonyCommands, AutofocusIsRefusedWithManualFocus) {
  sony->set_value(0x500A, 1);
  connect();
  forget_commands();
  mtpdevice_focus(dev, 10);
  cycle();
  EXPECT_TRUE(task_done(10, false));
  EXPECT_TRUE(commands().empty());
}

// ---- [SECTION] Shutter button -------------------------------------------------------------------

// Each move sends what lies between the two states; the record follows every
// command that succeeded, so a failed move never hides a press that is held.
TEST_F(MtpSonyCommands, ShutterButtonMoves) {
  using S = camerashutterbuttonstate_t;
  const S OFF = CAMERASHUTTERBUTTONSTATE_Off, HALFWAY = CAMERASHUTTERBUTTONSTATE_Half,
          FULLY = CAMERASHUTTERBUTTONSTATE_Full;
  struct row {
    const char* name;
    S from, to;
    int failing;  // index of the command that fails, -1 none
    std::vector<command_t> sent;
    bool ok;
    S now;
  };
  const row rows[] = {
      {"off to half", OFF, HALFWAY, -1, {HALF_PRESS}, true, HALFWAY},
      {"off to full", OFF, FULLY, -1, {HALF_PRESS, FULL_PRESS}, true, FULLY},
      {"off to full, half press fails", OFF, FULLY, 0, {}, false, OFF},
      {"off to full, full press fails", OFF, FULLY, 1, {HALF_PRESS}, false, HALFWAY},
      {"half to full", HALFWAY, FULLY, -1, {FULL_PRESS}, true, FULLY},
      {"half to off", HALFWAY, OFF, -1, {HALF_RELEASE}, true, OFF},
      {"full to half", FULLY, HALFWAY, -1, {FULL_RELEASE}, true, HALFWAY},
      {"full to off", FULLY, OFF, -1, {FULL_RELEASE, HALF_RELEASE}, true, OFF},
      {"full to off, full release fails", FULLY, OFF, 0, {}, false, FULLY},
      {"full to off, half release fails", FULLY, OFF, 1, {FULL_RELEASE}, false, HALFWAY},
      {"unknown to half", CAMERASHUTTERBUTTONSTATE_Unknown, HALFWAY, -1, {HALF_PRESS}, true, HALFWAY},
      {"off to off", OFF, OFF, -1, {}, true, OFF},
  };
  connect();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mtpdevice_update_shutterbutton(dev, true, r.from);
    forget_commands();
    if (r.failing >= 0) cam.add_fault({0x9207, -1, r.failing, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
    EXPECT_EQ(mtpdevice_sony_shutterbutton(dev, r.to), r.ok);
    EXPECT_EQ(commands(), r.sent);
    EXPECT_EQ(camera().shutterbutton.state, r.now);
    cam.clear_faults();
  }
  // After a full press that failed, Off still releases the half press.
  mtpdevice_update_shutterbutton(dev, true, OFF);
  cam.add_fault({0x9207, -1, 1, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  EXPECT_FALSE(mtpdevice_sony_shutterbutton(dev, FULLY));
  cam.clear_faults();
  forget_commands();
  EXPECT_TRUE(mtpdevice_sony_shutterbutton(dev, OFF));
  EXPECT_EQ(commands(), (std::vector<command_t>{HALF_RELEASE}));
}

// ---- [SECTION] Power zoom -----------------------------------------------------------------------

// A zoom to a position drives the motor once towards it and stops within 5
// positions; a zoom that comes no closer for a second (stuck, or a target out
// of the lens's reach) is stopped and fails.
TEST_F(MtpSonyCommands, PowerZoomToAPosition) {
  struct row {
    const char* name;
    int start, speed, high;
    int32_t target;
    bool ok;
    std::vector<command_t> commands;
    int64_t min_ms, max_ms;
  };
  const row rows[] = {
      {"within 5", 100, 10, 255, 103, true, {ZOOM_STOP}, 0, 100},
      {"reached tele", 50, 10, 255, 120, true, {ZOOM_STOP, ZOOM_TELE, ZOOM_STOP}, 100, 1000},
      {"reached wide", 200, 20, 255, 100, true, {ZOOM_STOP, ZOOM_WIDE, ZOOM_STOP}, 100, 1000},
      {"stuck", 50, 0, 255, 120, false, {ZOOM_STOP, ZOOM_TELE, ZOOM_STOP}, 500, 1300},
      {"out of reach", 50, 20, 150, 250, false, {ZOOM_STOP, ZOOM_TELE, ZOOM_STOP}, 1000, 1800},
      {"beyond any position", 50, 20, 255, 2000000000, false, {ZOOM_STOP, ZOOM_TELE, ZOOM_STOP}, 1000, 2500},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sony->set_zoom(r.start, r.speed, 0, r.high);
    connect();
    forget_commands();
    tltest::log_capture log;
    mtpdevice_powerzoom_position(dev, r.target, 11);
    const int64_t took = run_until_done(11, 10000);
    EXPECT_TRUE(task_done(11, r.ok));
    EXPECT_GE(took, r.min_ms);
    EXPECT_LE(took, r.max_ms);
    EXPECT_EQ(commands(), r.commands);
    EXPECT_EQ(sony->zoom_drive(), 0);
    EXPECT_EQ(dev->sony.powerzoom_target, -1);
    EXPECT_EQ(log.contains("] power zoom stalled at"), !r.ok);
    mtpdevice_disconnect(dev);
    tasks.clear();
  }
}

// Without the values block the camera gives no position: a position request
// would run the motor for ever, so it is refused.
TEST_F(MtpSonyCommands, PowerZoomToAPositionNeedsThePosition) {
  sony->set_block(false);
  connect();
  forget_commands();
  tltest::log_capture log;
  mtpdevice_powerzoom_position(dev, 120, 12);
  cycle();
  EXPECT_TRUE(task_done(12, false));
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(log.contains("] camera reports no zoom position: cannot zoom to 120"));
}

// A drive the camera refuses is asked again at the next poll.
TEST_F(MtpSonyCommands, ARefusedDriveIsAskedAgain) {
  sony->set_zoom(50, 10);
  connect();
  forget_commands();
  cam.add_fault({0x9207, CONTROL_ZOOM, 1, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  mtpdevice_powerzoom_position(dev, 120, 13);
  EXPECT_EQ(commands(), (std::vector<command_t>{ZOOM_STOP}));
  run_until_done(13, 3000);
  EXPECT_TRUE(task_done(13, true));
  const std::vector<command_t> sent = commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), ZOOM_TELE), 1);
}

// All six directions pulse the motor their way for 25 ms at the pulse's zoom
// scale; a pulse ends a zoom to a position that was still running.
TEST_F(MtpSonyCommands, PowerZoomPulses) {
  struct row {
    camerapowerzoomdirection_t direction;
    command_t drive;
  };
  const row rows[] = {{CAMERAPOWERZOOMDIRECTION_Tele1, ZOOM_TELE}, {CAMERAPOWERZOOMDIRECTION_Tele2, ZOOM_TELE},
                      {CAMERAPOWERZOOMDIRECTION_Tele3, ZOOM_TELE}, {CAMERAPOWERZOOMDIRECTION_Wide1, ZOOM_WIDE},
                      {CAMERAPOWERZOOMDIRECTION_Wide2, ZOOM_WIDE}, {CAMERAPOWERZOOMDIRECTION_Wide3, ZOOM_WIDE}};
  connect();
  for (const row& r : rows) {
    SCOPED_TRACE(string_cstr(camerapowerzoomdirection_to_str(r.direction)));
    forget_commands();
    sonytest::pauses().clear();
    sony->set_value(0xD25C, 1000);
    EXPECT_TRUE(mtpdevice_powerzoom_direction(dev, r.direction));
    EXPECT_EQ(commands(), (std::vector<command_t>{r.drive, ZOOM_STOP}));
    EXPECT_EQ(sonytest::pauses(), std::vector<int64_t>{25});
    EXPECT_EQ(sony->value(0xD25C), ptptest::value_t(2000));
  }
  forget_commands();
  EXPECT_FALSE(mtpdevice_sony_powerzoom_direction(dev, CAMERAPOWERZOOMDIRECTION_Unknown));
  EXPECT_TRUE(commands().empty());

  sony->set_zoom(0, 1);
  mtpdevice_powerzoom_position(dev, 250, 14);
  ASSERT_FALSE(has_task(14));
  EXPECT_TRUE(mtpdevice_powerzoom_direction(dev, CAMERAPOWERZOOMDIRECTION_Wide1));
  cycle_after(100);
  EXPECT_TRUE(task_done(14, true));
  EXPECT_EQ(dev->sony.powerzoom_target, -1);
  forget_commands();
  for (int i = 0; i < 5; ++i) cycle_after(100);
  EXPECT_TRUE(commands().empty());
}
