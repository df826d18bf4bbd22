// The Canon EOS capture, bulb, shutter-button, autofocus, live-view and
// movie hooks through the scripted EOS body.
//
// [SECTION] Releases
// [SECTION] Bulb
// [SECTION] Autofocus
// [SECTION] Live view
// [SECTION] Viewfinder answers
// [SECTION] Movies
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mtpcanon_test_support.h"

using namespace tl;
using canontest::bytes_t;
using canontest::canon_records;
using canontest::canon_test;
using mtpdevicetest::str;
using ptptest::fault_kind_t;

namespace {

using release_t = std::pair<uint16_t, uint32_t>;
// The second value is the button step, 1 for half and 2 for full. A complete press sends ON_H and
// then ON_F, and is undone in the opposite order, OFF_F and then OFF_H.
const release_t ON_H{ptptest::CANON_RemoteReleaseOn, 1};
const release_t ON_F{ptptest::CANON_RemoteReleaseOn, 2};
const release_t OFF_H{ptptest::CANON_RemoteReleaseOff, 1};
const release_t OFF_F{ptptest::CANON_RemoteReleaseOff, 2};

constexpr camerashutterbuttonstate_t OFF = CAMERASHUTTERBUTTONSTATE_Off;
constexpr camerashutterbuttonstate_t HALF = CAMERASHUTTERBUTTONSTATE_Half;
constexpr camerashutterbuttonstate_t FULL = CAMERASHUTTERBUTTONSTATE_Full;
constexpr camerashutterbuttonstate_t UNKNOWN = CAMERASHUTTERBUTTONSTATE_Unknown;

// A refusal of one remote-release step: {operation, state}.
ptptest::fault_t refuse(const release_t& step) {
  // The state is matched as well as the operation, so ON_F can be refused while ON_H, the same
  // operation, goes through.
  return ptptest::fault_t{step.first, int64_t(step.second), 0, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0};
}

class CanonCapture : public canon_test {
 protected:
  // The first poll comes after connecting, so each test starts with a device that has already read
  // what the body reports.
  void SetUp() override {
    canon_test::SetUp();
    connect();
    poll();
  }
  // Live view on, as the camera reports it.
  void liveview_on() {
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
    poll();
    ASSERT_TRUE(camera().liveview.is_enabled);
  }
  // One viewfinder answer, fetched by the next frame.
  void frame(const ptptest::canon_viewfinder& answer) {
    // The answer has to be queued before the cycle that asks for it; with nothing queued the body
    // has no frame ready.
    eos.queue_viewfinder(answer.bytes);
    cycle_after(100);
  }
  // Collects the second parameter of each press. A press sent without one is recorded as 99, which
  // fails the checks for both 0 and 1 instead of reading past the parameters.
  std::vector<uint32_t> flags_of_presses() {
    std::vector<uint32_t> out;
    for (const ptptest::call_t& c : calls_of(ptptest::CANON_RemoteReleaseOn))
      out.push_back(c.params.size() > 1 ? c.params[1] : 99);
    return out;
  }
};

}  // namespace

// ---- [SECTION] Releases -------------------------------------------------------------------------

// Every sequence stops at its first refused step and lets go of what it had
// pressed; bulb stop always tries both releases.
TEST_F(CanonCapture, ReleaseSequencesLetGoOfWhatTheyPressed) {
  struct row {
    // A row calls its hook with the button in the state "before". The sequence lists every step
    // sent, the refused ones too, and "after" is the state the device believes in when the hook
    // returns.
    const char* name;
    bool (*hook)(mtpdevice_t&);
    camerashutterbuttonstate_t before;
    std::vector<release_t> refused;
    std::vector<release_t> sequence;
    bool ok;
    camerashutterbuttonstate_t after;
  };
  // When the full press is refused, the half press made before it is let go: ON_H, ON_F, OFF_H,
  // and the state is Off. When just the full release is refused, the half release is still sent
  // and the state ends as Off. A refused half release leaves it at Half.
  const row rows[] = {
      {"capture", mtpdevice_canon_capture, OFF, {}, {ON_H, ON_F, OFF_F, OFF_H}, true, OFF},
      {"capture, half press refused", mtpdevice_canon_capture, OFF, {ON_H}, {ON_H}, false, OFF},
      {"capture, full press refused", mtpdevice_canon_capture, OFF, {ON_F}, {ON_H, ON_F, OFF_H}, false, OFF},
      {"capture, full release refused", mtpdevice_canon_capture, OFF, {OFF_F}, {ON_H, ON_F, OFF_F, OFF_H}, false, OFF},
      {"capture, half release refused", mtpdevice_canon_capture, OFF, {OFF_H}, {ON_H, ON_F, OFF_F, OFF_H}, false, HALF},
      {"bulb start", mtpdevice_canon_bulb_start, OFF, {}, {ON_H, ON_F}, true, FULL},
      {"bulb start, full press refused", mtpdevice_canon_bulb_start, OFF, {ON_F}, {ON_H, ON_F, OFF_H}, false, OFF},
      {"bulb stop", mtpdevice_canon_bulb_stop, FULL, {}, {OFF_F, OFF_H}, true, OFF},
      {"bulb stop, full release refused", mtpdevice_canon_bulb_stop, FULL, {OFF_F}, {OFF_F, OFF_H}, false, OFF},
      {"bulb stop, half release refused", mtpdevice_canon_bulb_stop, FULL, {OFF_H}, {OFF_F, OFF_H}, false, HALF},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The state is set directly, without sending anything to the camera, so each row starts where
    // it says whatever the row before left behind.
    mtpdevice_update_shutterbutton(dev, true, r.before);
    // The old refusals go first: one that was never hit would otherwise strike in this row.
    cam.clear_faults();
    for (const release_t& step : r.refused) cam.add_fault(refuse(step));
    // Cleared last, so that the recorded steps are those of the hook alone.
    cam.clear_calls();
    EXPECT_EQ(r.hook(dev), r.ok);
    EXPECT_EQ(releases(), r.sequence);
    EXPECT_EQ(camera().shutterbutton.state, r.after);
    // A capture's presses say so.
    for (uint32_t flag : flags_of_presses()) EXPECT_EQ(flag, 1u);
  }
  cam.clear_faults();
  // The last row ends with the button at Half, so it is put back by hand.
  mtpdevice_update_shutterbutton(dev, true, OFF);
}

TEST_F(CanonCapture, ShutterButtonMovesOneStepAtATime) {
  struct row {
    // Here the states are the arguments, and a failed move must leave the state at the step that
    // was really reached.
    camerashutterbuttonstate_t from;
    camerashutterbuttonstate_t to;
    std::vector<release_t> refused;
    std::vector<release_t> sequence;
    bool ok;
    camerashutterbuttonstate_t after;
  };
  // From Half, a refused full press keeps Half, because that half press was not made by this call.
  // From Full to Off, a refused full release ends the move at Full with no half release, unlike
  // bulb stop. Unknown counts as released when pressing, but asking for Off from there sends
  // nothing and stays Unknown.
  const row rows[] = {
      {OFF, HALF, {}, {ON_H}, true, HALF},
      {OFF, FULL, {}, {ON_H, ON_F}, true, FULL},
      {UNKNOWN, FULL, {}, {ON_H, ON_F}, true, FULL},
      // A full press that fails lets go of the half press before it.
      {OFF, FULL, {ON_F}, {ON_H, ON_F, OFF_H}, false, OFF},
      {OFF, FULL, {ON_H}, {ON_H}, false, OFF},
      {HALF, OFF, {}, {OFF_H}, true, OFF},
      {HALF, FULL, {}, {ON_F}, true, FULL},
      {HALF, FULL, {ON_F}, {ON_F}, false, HALF},
      {FULL, HALF, {}, {OFF_F}, true, HALF},
      {FULL, OFF, {}, {OFF_F, OFF_H}, true, OFF},
      {FULL, OFF, {OFF_F}, {OFF_F}, false, FULL},
      {HALF, HALF, {}, {}, true, HALF},
      {UNKNOWN, OFF, {}, {}, true, UNKNOWN},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(str(camerashutterbuttonstate_to_str(r.from))) + " to " +
                 str(camerashutterbuttonstate_to_str(r.to)));
    mtpdevice_update_shutterbutton(dev, true, r.from);
    cam.clear_faults();
    for (const release_t& step : r.refused) cam.add_fault(refuse(step));
    cam.clear_calls();
    EXPECT_EQ(mtpdevice_canon_shutterbutton(dev, r.to), r.ok);
    EXPECT_EQ(releases(), r.sequence);
    EXPECT_EQ(camera().shutterbutton.state, r.after);
    // Presses made through the button carry 0, where those of a capture or bulb start carry 1.
    for (uint32_t flag : flags_of_presses()) EXPECT_EQ(flag, 0u);
  }
  cam.clear_faults();
  mtpdevice_update_shutterbutton(dev, true, OFF);
}

// A capture task ends when the camera sends its photo for it.
TEST_F(CanonCapture, CaptureTaskEndsWithItsPhoto) {
  mtpdevice_capture(dev, cameratest::text("shoot"), 3);
  // Sending the release does not complete the task; it stays pending until the poll below brings
  // in the camera's photo.
  EXPECT_TRUE(camera().capture.is_pending);
  EXPECT_FALSE(dev->canon.transfer_seen);
  poll();
  EXPECT_TRUE(task_done(3, true));
  EXPECT_EQ(camera().num_photos_taken, 1u);
  ASSERT_EQ(objects().size(), 1u);
  // The name given to the capture travels with the photo, which is how the two are tied together.
  EXPECT_EQ(str(objects()[0]->photo.origin), "shoot");
  // The object is known after the poll, but its file is saved when the downloads run.
  run_downloads();
  EXPECT_TRUE(objects()[0]->is_saved);
}

// ---- [SECTION] Bulb -----------------------------------------------------------------------------

// A self-timer drive mode would delay the exposure: bulb mode replaces it
// and gives it back when bulb mode ends.
TEST_F(CanonCapture, BulbReplacesTheSelfTimer) {
  // Both values arrive in one batch of records: mode 4 turns bulb on, and the drive mode 0x11 that
  // comes with it is the one to be put aside.
  walk(canon_records().prop_u32(ptptest::CANON_DriveMode, 0x11).prop_u32(ptptest::CANON_AutoExposureMode, 4));
  ASSERT_TRUE(camera().bulb.is_enabled);
  poll();  // the camera reports the drive mode it was given
  // The first check looks at the body and the second at what the device has read back, which is
  // why a poll has to come between the write and the checks.
  EXPECT_EQ(eos.property_u32(ptptest::CANON_DriveMode), 0u);
  EXPECT_EQ(current(ptptest::CANON_DriveMode), 0u);
  // The old mode is kept for the end of bulb mode; -1 means that none is being kept.
  EXPECT_EQ(dev->canon.saved_drive_mode, 0x11);

  cam.clear_calls();
  tltest::log_capture log;
  mtpdevice_bulb_capture(dev, cameratest::text("long"), 2, TIMEUNIT_Seconds, 8);
  EXPECT_TRUE(camera().bulb.is_pending);
  // Just the presses so far: the button stays down for the length of the exposure.
  EXPECT_EQ(releases(), (std::vector<release_t>{ON_H, ON_F}));
  // 2100 milliseconds is slightly more than the 2 seconds asked for, so this cycle is the one that
  // lets the button go.
  cycle_after(2100);
  EXPECT_EQ(releases(), (std::vector<release_t>{ON_H, ON_F, OFF_F, OFF_H}));
  poll();
  EXPECT_TRUE(task_done(8, true));

  // Leaving mode 4 ends bulb, which writes 0x11 back to the body and clears the saved value.
  walk(canon_records().prop_u32(ptptest::CANON_AutoExposureMode, 3));
  EXPECT_FALSE(camera().bulb.is_enabled);
  EXPECT_EQ(eos.property_u32(ptptest::CANON_DriveMode), 0x11u);
  EXPECT_EQ(dev->canon.saved_drive_mode, -1);
  EXPECT_TRUE(log.contains("] Canon drive mode timer override: disabled"));
  run_downloads();
}

TEST_F(CanonCapture, RefusedOverrideIsAnError) {
  walk(canon_records().prop_u32(ptptest::CANON_DriveMode, 0x10));
  // Refuses the next property write, which is the one that would replace the drive mode.
  cam.add_fault({ptptest::CANON_SetDevicePropValueEx, -1, 0, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  tltest::log_capture log;
  EXPECT_FALSE(mtpdevice_canon_override_timer(dev, true));
  EXPECT_TRUE(log.contains("] failed to override drive mode timer"));
  // Nothing was replaced, so nothing may be kept; a saved value here would later be written back
  // as if the override had worked.
  EXPECT_EQ(dev->canon.saved_drive_mode, -1);
  // Modes without a timer are left as they are.
  walk(canon_records().prop_u32(ptptest::CANON_DriveMode, 1));
  cam.clear_calls();
  EXPECT_TRUE(mtpdevice_canon_override_timer(dev, true));
  // The call reports success because there was nothing to replace, and no write was sent.
  EXPECT_TRUE(writes().empty());
}

// ---- [SECTION] Autofocus ------------------------------------------------------------------------

TEST_F(CanonCapture, AutofocusFallbacksAndEnds) {
  // These are the events that finish a focus run. None stands for a run that is already over when
  // the call to focus returns.
  enum end_t { Timeout, FocusInfo, Viewfinder, LiveviewOff, None };
  struct row {
    const char* name;
    bool lists_doaf;
    bool lists_release;
    std::vector<uint16_t> refused;  // operations answered busy
    uint32_t focus_mode;
    end_t end;
    bool ok;
    std::vector<uint16_t> sent;  // focus-related operations, in order
  };
  // The list of sent operations is compared in order, so it shows which way of focusing was tried
  // and how it was let go: DoAf is ended by a cancel, a half press by a release.
  const uint16_t DOAF = ptptest::CANON_DoAf, CANCEL = ptptest::CANON_AfCancel;
  const uint16_t ON = ptptest::CANON_RemoteReleaseOn, OFF_ = ptptest::CANON_RemoteReleaseOff;
  // DoAf is tried first, and a half press follows if it is refused or not listed. If both fail the
  // run ends at once. The two differ on a timeout: after DoAf it is a failure, after a half press
  // it counts as focused. Focus mode 3 sends nothing at all.
  const row rows[] = {
      {"DoAf, focused", true, true, {}, 0, FocusInfo, true, {DOAF, CANCEL}},
      {"DoAf, focused in the viewfinder", true, true, {}, 0, Viewfinder, true, {DOAF, CANCEL}},
      {"DoAf, timed out", true, true, {}, 0, Timeout, false, {DOAF, CANCEL}},
      {"DoAf, live view switched off", true, true, {}, 0, LiveviewOff, false, {DOAF, CANCEL}},
      {"DoAf refused: a half press, timed out counts as focused",
       true,
       true,
       {DOAF},
       0,
       Timeout,
       true,
       {DOAF, ON, OFF_}},
      {"DoAf and half press refused", true, true, {DOAF, ON}, 0, None, false, {DOAF, ON}},
      {"DoAf refused without releases", true, false, {DOAF}, 0, None, false, {DOAF}},
      {"half press only", false, true, {}, 0, FocusInfo, true, {ON, OFF_}},
      {"manual focus refuses", true, true, {}, 3, None, false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row builds its own body, because the listed operations and the focus mode have to be
    // in place before setup reads them.
    canontest::rig k;
    k.cam.list_operation(ptptest::CANON_DoAf, r.lists_doaf);
    // Taking away the release alone is enough to rule out the half press: it could not be let go
    // again, so it is not sent.
    if (!r.lists_release) k.cam.list_operation(ptptest::CANON_RemoteReleaseOff, false);
    k.eos.set_property_u32(ptptest::CANON_FocusMode, r.focus_mode, false);
    ASSERT_TRUE(k.setup());
    k.cycle_after(clock, 1000);
    // These two endings need live view running, either to deliver a viewfinder answer or to have
    // something to switch off.
    if (r.end == Viewfinder || r.end == LiveviewOff) {
      ASSERT_TRUE(mtpdevice_enable_liveview(k.dev, true));
      k.cycle_after(clock, 1000);
    }
    // The faults are added after setup, so they meet the focus run and not the connection.
    for (uint16_t op : r.refused) k.cam.add_fault({op, -1, 0, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
    k.cam.clear_calls();
    mtpdevice_focus(k.dev, 4);
    switch (r.end) {
      case Timeout:
        k.cycle_after(clock, 1000);
        EXPECT_TRUE(k.dev->camera.autofocus.is_pending);
        // Still pending after 1000 and over after 4500 in total, so the time limit lies between
        // the two.
        k.cycle_after(clock, 3500);
        break;
      case FocusInfo:
        k.eos.set_property(ptptest::CANON_FocusInfoEx, ptptest::canon_focusinfoex(3, 1));
        k.cycle_after(clock, 1000);
        break;
      case Viewfinder:
        k.eos.queue_viewfinder(ptptest::canon_viewfinder().focus(1).bytes);
        k.cycle_after(clock, 100);
        break;
      case LiveviewOff: mtpdevice_canon_enable_liveview(k.dev, false); break;
      case None: break;
    }
    EXPECT_FALSE(k.dev->camera.autofocus.is_pending);
    // The finished task is in one of two places: handed over by a cycle, or still with the device
    // when no cycle followed. The sum of 1 also shows that the run was reported once.
    ASSERT_EQ(k.tasks.size() + array_size(k.dev->completed_tasks), 1u);
    const mtpdevicetask_t t = k.tasks.empty() ? array_get(k.dev->completed_tasks, 0) : k.tasks[0];
    EXPECT_EQ(t.ok, r.ok);
    EXPECT_EQ(k.dev->camera.autofocus.is_focused, r.ok);
    std::vector<uint16_t> sent;
    // Other traffic, such as polling and viewfinder requests, is left out of the comparison.
    for (const ptptest::call_t& c : k.cam.calls())
      if (c.code == DOAF || c.code == CANCEL || c.code == ON || c.code == OFF_) sent.push_back(c.code);
    EXPECT_EQ(sent, r.sent);
    mtpdevice_update_end(k.dev);
  }
}

// ---- [SECTION] Live view ------------------------------------------------------------------------

// The late bodies switch live view off with 1, and only a value above 1 is
// on for them; the others use 0, and any other value is on.
TEST_F(CanonCapture, LiveViewFollowsTheOutputDevice) {
  // The last field tells whether an output device value of 1, set on the camera itself, must read
  // as live view being on.
  struct row {
    const char* model;
    uint32_t off_value;
    bool one_is_on;
  };
  const row rows[] = {{"Canon EOS 5D Mark III", 0, true}, {"Canon EOS R", 1, false}, {"Canon EOS RP", 1, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.model);
    canontest::rig k(r.model);
    ASSERT_TRUE(k.setup());
    k.cycle_after(clock, 1000);
    k.cam.clear_calls();
    ASSERT_TRUE(mtpdevice_enable_liveview(k.dev, true));
    // Each write is three 32-bit words: the length in bytes, 3 times 4 making 12, then the
    // property and its value.
    std::vector<bytes_t> written;
    for (const ptptest::call_t& c : k.cam.calls())
      if (c.code == ptptest::CANON_SetDevicePropValueEx) written.push_back(c.data_out);
    // Live-view autofocus first, then the output device.
    EXPECT_EQ(written, (std::vector<bytes_t>{ptptest::canon_u32s({12, ptptest::CANON_LvAfSystem, 1}),
                                             ptptest::canon_u32s({12, ptptest::CANON_EVFOutputDevice, 2})}));
    // Enabling is believed at once, before the camera has reported anything back.
    EXPECT_TRUE(k.dev->camera.liveview.is_enabled);
    k.cycle_after(clock, 1000);
    k.cam.clear_calls();
    ASSERT_TRUE(mtpdevice_enable_liveview(k.dev, false));
    EXPECT_EQ(k.eos.property_u32(ptptest::CANON_EVFOutputDevice), r.off_value);
    EXPECT_FALSE(k.dev->camera.liveview.is_enabled);

    // The change is made on the body, not through the device, so the state can only follow by
    // being read. The same value 1 means on for the 5D Mark III and off for the R and RP.
    k.eos.set_property_u32(ptptest::CANON_EVFOutputDevice, 1);
    k.cycle_after(clock, 6000);
    EXPECT_EQ(k.dev->camera.liveview.is_enabled, r.one_is_on);
  }
}

TEST_F(CanonCapture, ZoomMoveAndFocusSteps) {
  // Nothing while live view is off.
  EXPECT_FALSE(mtpdevice_canon_zoom_liveview(dev, true));
  EXPECT_FALSE(mtpdevice_canon_move_liveview(dev, 1, 1));
  EXPECT_FALSE(mtpdevice_canon_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Near1));
  liveview_on();
  // Nor while the camera is busy.
  walk(canon_records().status(1));
  EXPECT_FALSE(mtpdevice_canon_zoom_liveview(dev, true));
  walk(canon_records().status(0));
  cam.clear_calls();
  EXPECT_TRUE(mtpdevice_canon_zoom_liveview(dev, true));
  EXPECT_TRUE(mtpdevice_canon_zoom_liveview(dev, false));
  std::vector<uint32_t> zooms;
  for (const ptptest::call_t& c : calls_of(ptptest::CANON_Zoom)) zooms.push_back(c.params.at(0));
  // Zooming in sends 5 and zooming out sends 1.
  EXPECT_EQ(zooms, (std::vector<uint32_t>{5, 1}));

  // The frame moves from where the camera last put it; below 0 is 0, and a
  // sum past 32 bits does not wrap.
  frame(ptptest::canon_viewfinder().position(50, 60));
  cam.clear_calls();
  // From 50, 60 the sum is -50, 70, and the camera is sent 0, 70.
  EXPECT_TRUE(mtpdevice_canon_move_liveview(dev, -100, 10));
  frame(ptptest::canon_viewfinder().position(INT32_MAX - 5, 7));
  // INT32_MAX - 5 plus INT32_MAX is held at INT32_MAX, and 7 plus INT32_MIN is below zero and
  // becomes 0.
  EXPECT_TRUE(mtpdevice_canon_move_liveview(dev, INT32_MAX, INT32_MIN));
  const std::vector<ptptest::call_t> moves = calls_of(ptptest::CANON_ZoomPosition);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].params, (std::vector<uint32_t>{0, 70}));
  EXPECT_EQ(moves[1].params, (std::vector<uint32_t>{uint32_t(INT32_MAX), 0}));

  // The far steps are the near ones with 0x8000 added: 2 is a middle step nearer and 0x8002 the
  // same step farther.
  const std::pair<cameraliveviewfocus_t, uint32_t> steps[] = {
      {CAMERALIVEVIEWFOCUS_Near1, 1},     {CAMERALIVEVIEWFOCUS_Near2, 2},     {CAMERALIVEVIEWFOCUS_Near3, 3},
      {CAMERALIVEVIEWFOCUS_Far1, 0x8001}, {CAMERALIVEVIEWFOCUS_Far2, 0x8002}, {CAMERALIVEVIEWFOCUS_Far3, 0x8003}};
  for (const auto& s : steps) {
    cam.clear_calls();
    EXPECT_TRUE(mtpdevice_canon_focus_liveview(dev, s.first));
    ASSERT_EQ(calls_of(ptptest::CANON_DriveLens).size(), 1u);
    EXPECT_EQ(calls_of(ptptest::CANON_DriveLens)[0].params, std::vector<uint32_t>{s.second});
  }
  tltest::expect_asserts asserts;
  EXPECT_FALSE(mtpdevice_canon_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Unknown));
  // An unknown step is a mistake of the caller: it asserts once and returns false.
  EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(CanonCapture, DepthOfFieldPreview) {
  liveview_on();
  cam.clear_calls();
  EXPECT_TRUE(mtpdevice_canon_enable_dof(dev, true));
  EXPECT_EQ(writes(), std::vector<bytes_t>{ptptest::canon_u32s({12, ptptest::CANON_DepthOfFieldPreview, 1})});
  // The flag is set as soon as the write succeeds, without waiting for the poll.
  EXPECT_TRUE(camera().liveview.is_dof_enabled);
  poll();
  cam.clear_calls();
  EXPECT_TRUE(mtpdevice_canon_enable_dof(dev, true));
  // Asking for a state that is already reached succeeds without a write.
  EXPECT_TRUE(writes().empty());
  cam.add_fault({ptptest::CANON_SetDevicePropValueEx, -1, 0, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  EXPECT_FALSE(mtpdevice_canon_enable_dof(dev, false));
  // The refused write must leave the flag as it was, since the preview is still on in the camera.
  EXPECT_TRUE(camera().liveview.is_dof_enabled);
}

// ---- [SECTION] Viewfinder answers ---------------------------------------------------------------

// The coordinate space, the autofocus frame and the sensor region, from the
// records an answer holds; a damaged answer is read inside its bytes.
TEST_F(CanonCapture, ViewfinderGeometry) {
  // The rectangles hold left, top, right and bottom, whereas a frame record gives a position and a
  // size. A record 10, 20, 30, 40 therefore reads as 10, 20, 40, 60.
  struct row {
    const char* name;
    ptptest::canon_viewfinder answer;
    uint32_t width, height;
    rect_t af;
    rect_t region;
    bool zoomed;
    size_t frame_bytes;  // 0: no frame
  };
  // Eight bytes with the start and end marks of a JPEG; the damaged row must still deliver exactly
  // these.
  const bytes_t jpeg = {0xFF, 0xD8, 1, 2, 3, 4, 0xFF, 0xD9};
  // A float cannot hold INT32_MAX and rounds it to 2147483648. Taking 1 from the negative of that
  // rounds back to -2147483648, so "-big - 1" is INT32_MIN in a rectangle.
  const float big = float(INT32_MAX);
  // Without a frame size the sides are a fifth of the space: 5760 / 5 is 1152 and 3840 / 5 is 768.
  // A position of 100, 200 then ends at 1252, 968. In the row with length 4 the position 100, 100
  // comes after the broken record, so it is not read and the frame stays at 0, 0. In the row with
  // the short position the earlier 3, 4 is kept.
  const row rows[] = {
      // The 5D MarkIII's space without a type-14 record; a fifth of it at 0, 0.
      {"frame only",
       ptptest::canon_viewfinder().frame(jpeg),
       5760,
       3840,
       {0, 0, 1152, 768},
       {0, 0, 5760, 3840},
       false,
       8},
      {"frame position",
       ptptest::canon_viewfinder().position(100, 200).frame(jpeg),
       5760,
       3840,
       {100, 200, 1252, 968},
       {0, 0, 5760, 3840},
       false,
       8},
      {"space and frame",
       ptptest::canon_viewfinder().space(1000, 800).af_frame(10, 20, 30, 40),
       1000,
       800,
       {10, 20, 40, 60},
       {0, 0, 1000, 800},
       false,
       0},
      {"zoomed: the region is the frame",
       ptptest::canon_viewfinder().zoom(5).position(8, 9),
       5760,
       3840,
       {8, 9, 1160, 777},
       {8, 9, 1160, 777},
       true,
       0},
      // A record that claims more than the answer holds is cut to it.
      {"frame claims too much",
       ptptest::canon_viewfinder().record(0xFFFFFFF0, 1, jpeg),
       5760,
       3840,
       {0, 0, 1152, 768},
       {0, 0, 5760, 3840},
       false,
       8},
      // A length below the header ends the walk there.
      {"length 4 ends the walk",
       ptptest::canon_viewfinder().record(4, 5, {}).position(100, 100),
       5760,
       3840,
       {0, 0, 1152, 768},
       {0, 0, 5760, 3840},
       false,
       0},
      // Records too short for their fields are skipped.
      {"short records",
       ptptest::canon_viewfinder().record(12, 13, {1, 0, 0, 0}).record(12, 14, {9, 0, 0, 0}),
       5760,
       3840,
       {0, 0, 1152, 768},
       {0, 0, 5760, 3840},
       false,
       0},
      {"short position at the end",
       ptptest::canon_viewfinder().position(3, 4).record(14, 5, {7, 0, 0, 0, 7, 0}),
       5760,
       3840,
       {3, 4, 1155, 772},
       {0, 0, 5760, 3840},
       false,
       0},
      // Sums are taken in 64 bits and held to 32.
      {"positions at the end of 32 bits",
       ptptest::canon_viewfinder().af_frame(INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MIN),
       5760,
       3840,
       {big, -big - 1, big, -big - 1},
       {0, 0, 5760, 3840},
       false,
       0},
  };
  liveview_on();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each answer starts unzoomed.
    frame(ptptest::canon_viewfinder().zoom(1));
    // Read after the unzoomed answer, so the difference below belongs to the row's own answer.
    const uint32_t frames = camera().liveview.num_frames;
    frame(r.answer);
    const auto& lv = camera().liveview;
    EXPECT_EQ(lv.sensor_width, r.width);
    EXPECT_EQ(lv.sensor_height, r.height);
    EXPECT_TRUE(rect_eq(lv.af_region, r.af))
        << lv.af_region.left << "," << lv.af_region.top << "," << lv.af_region.right << "," << lv.af_region.bottom;
    EXPECT_TRUE(rect_eq(lv.sensor_region, r.region));
    EXPECT_EQ(lv.is_zoom_enabled, r.zoomed);
    // An answer without image bytes still updates the geometry but does not count as a frame.
    EXPECT_EQ(lv.num_frames, frames + (r.frame_bytes ? 1 : 0));
    if (r.frame_bytes) {
      // The size is asserted first because the comparison below reads all eight bytes.
      ASSERT_EQ(buffer_num_bytes(lv.image), r.frame_bytes);
      EXPECT_EQ(std::memcmp(buffer_ptr(lv.image), jpeg.data(), jpeg.size()), 0);
    }
  }
}

// A frame the camera has not ready yet is neither counted nor logged.
TEST_F(CanonCapture, FrameNotReadyIsQuiet) {
  liveview_on();
  tltest::log_capture log;
  const uint32_t frames = camera().liveview.num_frames;
  // No answer was queued, so this cycle asks for a frame that the body does not have.
  cycle_after(100);
  EXPECT_EQ(camera().liveview.num_frames, frames);
  EXPECT_EQ(dev->num_minor_errors, 0);
  EXPECT_FALSE(log.contains("failed to execute"));
}

// ---- [SECTION] Movies ---------------------------------------------------------------------------

// A movie forces photos to the card: the Storage property is not writeable
// until the recording ends, then the camera's setting is read again.
TEST_F(CanonCapture, MoviesGoToTheCard) {
  // The camera in movie mode, ready to record.
  eos.set_property_u32(ptptest::CANON_EVFMode, 2);
  eos.set_property_u32(ptptest::CANON_EVFRecordStatus, 3);
  poll();
  ASSERT_TRUE(camera().video.is_supported);
  cam.clear_calls();
  // One call makes three settings on the body: photos go to the card, live view is switched on,
  // and recording starts with status 4.
  mtpdevice_enable_video(dev, true, 6);
  EXPECT_TRUE(camera().video.is_enabled);
  EXPECT_EQ(eos.property_u32(ptptest::CANON_CaptureDestination), 2u);
  EXPECT_EQ(eos.property_u32(ptptest::CANON_EVFOutputDevice), 2u);
  EXPECT_EQ(eos.property_u32(ptptest::CANON_EVFRecordStatus), 4u);
  poll();
  EXPECT_TRUE(task_done(6, true));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Storage).value), "Card");
  // The value shows the card while the movie runs, and locking the property keeps a user's change
  // from undoing that.
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_Storage).is_writeable);
  EXPECT_TRUE(camera().video.is_enabled);

  mtpdevice_enable_video(dev, false, 0);
  EXPECT_EQ(eos.property_u32(ptptest::CANON_EVFRecordStatus), 0u);
  // The override ends with the stop itself, but the property is writeable again only after the
  // poll has read the camera's setting.
  EXPECT_FALSE(dev->canon.video_storage_override);
  poll();
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_Storage).is_writeable);
  EXPECT_FALSE(camera().video.is_enabled);

  // A start the camera refuses ends the override at once.
  ASSERT_TRUE(camera().liveview.is_enabled);
  cam.add_fault({ptptest::CANON_SetDevicePropValueEx, -1, 1, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  mtpdevice_enable_video(dev, true, 7);
  // The task is reported as failed by the poll below, but the override must be gone before that,
  // or the storage setting would stay locked with no movie running.
  EXPECT_FALSE(dev->canon.video_storage_override);
  EXPECT_FALSE(camera().video.is_enabled);
  poll();
  EXPECT_TRUE(task_done(7, false));
}

// The recording state as the periodic check reads it.
TEST_F(CanonCapture, VideoCheckReadsTheRecordStatus) {
  struct row {
    uint32_t record;
    uint32_t mode;
    bool available;
    bool recording;
  };
  // In mode 1 a record status of 0 means that movies are not available, 3 that they are, and 4
  // that one is being recorded. In mode 2 they are available even with status 0.
  const row rows[] = {{0, 1, false, false}, {3, 1, true, false}, {4, 1, true, true}, {0, 2, true, false}};
  for (const row& r : rows) {
    // Puts both values into one number for the failure message: status 3 in mode 1 shows as 31.
    SCOPED_TRACE(r.record * 10 + r.mode);
    eos.set_property_u32(ptptest::CANON_EVFRecordStatus, r.record);
    eos.set_property_u32(ptptest::CANON_EVFMode, r.mode);
    // The poll has to come first, because the check works from the values the device has already
    // read.
    poll();
    mtpdevice_canon_check_video(dev);
    EXPECT_EQ(camera().video.is_supported, r.available);
    EXPECT_EQ(camera().video.is_enabled, r.recording);
  }
}
