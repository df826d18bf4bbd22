// Nikon live view through the scripted Nikon body: switching with the
// frame size and the forced storage, the status check with the forced
// AF-area mode, frames (known offset, re-learnt offset, short frames),
// the zoom choice, moves held on the sensor, focus steps, the exposure
// preview and movies started at an idle DeviceReady or failed at their bound.
//
// [SECTION] Switching and status
// [SECTION] Frames
// [SECTION] Zoom, moves, focus steps and exposure preview
// [SECTION] Movies
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagetest.h"
#include "mtp_test_support.h"
#include "mtpdevice_test_support.h"
#include "nikoncamera.h"
#include "tl/mtp/mtpnikon.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using ptptest::bytes_t;

namespace {

// Puts Nikon live view, and the movies that depend on it, through a scripted body given live view
// before each test. Frames reach the device in two ways: queued in the body and fetched during
// cycles, or fed straight to the frame reader. The tests follow state kept in dev->nikon, such as
// the forced storage, the saved AF mode, the JPEG offset and the mark for live view started by a
// movie, and check that it is put back when live view ends. Operations and properties that select
// a hook are set before connecting.
class MtpNikonLiveview : public device_test {
 protected:
  ptptest::nikoncamera nikon{cam};
  bytes_t jpeg = imagetest::make_jpeg(32, 24, 3);

  void SetUp() override {
    device_test::SetUp();
    nikon.add_liveview();
  }
  void connect_quiet() {
    connect();
    cam.clear_calls();
  }
  std::vector<ptptest::call_t> calls_of(uint16_t code) const {
    std::vector<ptptest::call_t> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == code) out.push_back(c);
    return out;
  }
  // The values written to a property, in order.
  std::vector<int64_t> writes(uint16_t code) const {
    std::vector<int64_t> out;
    for (const ptptest::call_t& c : calls_of(0x1016)) {
      if (c.params.empty() || c.params[0] != code) continue;
      int64_t v = 0;
      // Joins the bytes with the lowest first, so 0x20 0x03 gives 0x0320, or 800. It stops at
      // eight bytes because a longer shift would not fit an int64_t. Signs are not extended: a
      // single byte 0xFF gives 255.
      for (size_t i = 0; i < c.data_out.size() && i < 8; ++i) v |= int64_t(c.data_out[i]) << (8 * i);
      out.push_back(v);
    }
    return out;
  }
  // The first argument places the header and the second the JPEG, so a test can move either one
  // independently.
  bytes_t frame(uint32_t header, uint32_t at) const {
    ptptest::nikon_frame_t f;
    f.header_offset = header;
    f.jpeg_offset = at;
    f.jpeg = jpeg;
    return ptptest::nikon_liveview_frame(f);
  }
  // Passes a frame directly to the reader, so a test needs neither live view switched on nor a
  // cycle.
  bool feed(const bytes_t& bytes) {
    mtptest::mbuf buf;
    mtpbuffer_clear(buf);
    buffer_t view;
    buffer_init(view);
    // An empty vector may return a null data pointer, so an empty frame keeps the view as
    // initialised.
    if (!bytes.empty()) buffer_setref(view, bytes.data(), bytes.size());
    mtpbuffer_write(buf.get(), view);
    buffer_term(view);
    return mtpdevice_nikon_liveview_frame(dev, buf);
  }
  // True only when the camera really holds the card value after the cycle, not merely when the
  // setter accepted the choice.
  bool choose_card() {
    if (!mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text("Card"))) return false;
    cycle_after(1000);
    return cam.property_value(ptptest::NIKON_RecordingMedia) == ptptest::value_t(0);
  }
  bytes_t shown() const { return tltest::bytes_of(dev->camera.liveview.image); }
};

}  // namespace

// ---- [SECTION] Switching and status -------------------------------------------------------------

TEST_F(MtpNikonLiveview, AnOlderBodyRecordsIntoRamWhileLiveViewIsOn) {
  tltest::log_capture log;
  connect_quiet();
  ASSERT_EQ(dev->hooks.enable_liveview, mtpdevice_nikon_enable_liveview);
  // Connecting leaves the body on Disk, which is already value 1. Moving to the card first makes
  // the change forced by live view visible.
  ASSERT_TRUE(choose_card());
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  EXPECT_TRUE(camera().liveview.is_enabled);
  EXPECT_EQ(cam.count(ptptest::NIKON_StartLiveView), 1u);
  EXPECT_TRUE(dev->nikon.storage_forced);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_RecordingMedia), ptptest::value_t(1));
  EXPECT_EQ(cam.property_value(ptptest::NIKON_LiveViewImageSize), ptptest::value_t(2)) << "VGA on a D5300";
  EXPECT_TRUE(log.contains("Nikon live view size set to: 2"));
  // The cycle lets the Storage property take in the forced flag; the same wait follows after live
  // view ends.
  cycle_after(1000);
  EXPECT_FALSE(camera().properties[CAMERAPROPERTYTYPE_Storage].is_writeable);

  ASSERT_TRUE(mtpdevice_enable_liveview(dev, false));
  EXPECT_EQ(cam.count(ptptest::NIKON_EndLiveView), 1u);
  EXPECT_FALSE(camera().liveview.is_enabled);
  EXPECT_FALSE(dev->nikon.storage_forced);
  cycle_after(1000);
  EXPECT_TRUE(camera().properties[CAMERAPROPERTYTYPE_Storage].is_writeable);
}

// Listing InitiateCaptureRecInMedia removes the need to force storage, so RecordingMedia is never
// written. The size list lacks the wanted 2, which is logged and leaves the size alone, yet live
// view still starts.
TEST_F(MtpNikonLiveview, ABodyThatCapturesIntoMediaKeepsItsStorage) {
  tltest::log_capture log;
  cam.list_operation(ptptest::NIKON_InitiateCaptureRecInMedia, true);
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_LiveViewImageSize, 0x0002, 1, {1, 3}));
  connect_quiet();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  EXPECT_FALSE(dev->nikon.storage_forced);
  EXPECT_TRUE(writes(ptptest::NIKON_RecordingMedia).empty());
  EXPECT_TRUE(log.contains("failed to map Nikon live view size"));
  EXPECT_TRUE(writes(ptptest::NIKON_LiveViewImageSize).empty());
}

TEST_F(MtpNikonLiveview, TheCheckForcesNormalAreaAfAndTheEndRestoresIt) {
  tltest::log_capture log;
  // Starts at a value other than the forced 2, so that the restore at the end can be told from no
  // change.
  cam.set_property_value(ptptest::NIKON_AfAtLiveView, 1, false);
  connect_quiet();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  mtpdevice_nikon_check_liveview(dev);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_AfAtLiveView), ptptest::value_t(2));
  EXPECT_EQ(dev->nikon.saved_af_mode, 1);
  // A second check finds 2 on the camera. Saving again would replace the remembered 1 with 2, and
  // the user's mode could not be restored.
  mtpdevice_nikon_check_liveview(dev);
  EXPECT_EQ(writes(ptptest::NIKON_AfAtLiveView).size(), 1u) << "saved once";
  EXPECT_TRUE(log.contains("Nikon live view AF area mode set to: Normal Area AF"));
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, false));
  EXPECT_EQ(cam.property_value(ptptest::NIKON_AfAtLiveView), ptptest::value_t(1));
  // With -1 nothing is saved, so a later check can save the mode afresh.
  EXPECT_EQ(dev->nikon.saved_af_mode, -1);

  // A busy camera is not asked.
  cam.clear_calls();
  nikon.set_ready({ptptest::DEVICE_BUSY});
  mtpdevice_nikon_check_liveview(dev);
  // While DeviceReady answers busy, the check requests neither a property's description (0x1014)
  // nor its value (0x1015).
  EXPECT_EQ(cam.count(0x1014) + cam.count(0x1015), 0u);
}

TEST_F(MtpNikonLiveview, TheCheckReportsZoomAndPreviewAndReleasesTheStorageWhenOff) {
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_LiveViewImageZoomRatio, 0x0002, 0, {0, 1, 2, 3, 4, 5}));
  connect_quiet();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  // Both values change without an announcement, so only the check can find them. A ratio of 3
  // counts as zoomed because it is not zero.
  cam.set_property_value(ptptest::NIKON_LiveViewImageZoomRatio, 3, false);
  cam.set_property_value(ptptest::NIKON_LiveViewExposurePreview, 1, false);
  mtpdevice_nikon_check_liveview(dev);
  EXPECT_TRUE(camera().liveview.is_zoom_enabled);
  EXPECT_TRUE(camera().liveview.is_dof_enabled);
  // Live view ended on the camera's side.
  cam.set_property_value(ptptest::NIKON_LiveViewStatus, 0, false);
  // The device did not end live view itself, so the check has to do the clearing: the enabled
  // flag, the zoom flag, although the ratio is still 3, and the forced storage.
  mtpdevice_nikon_check_liveview(dev);
  EXPECT_FALSE(camera().liveview.is_enabled);
  EXPECT_FALSE(camera().liveview.is_zoom_enabled);
  EXPECT_FALSE(dev->nikon.storage_forced);
}

// ---- [SECTION] Frames ---------------------------------------------------------------------------

TEST_F(MtpNikonLiveview, AD90FrameAtItsKnownOffsetIsShownWithoutASearch) {
  tltest::log_capture log;
  cam.set_identity("Nikon Corporation", "D90", "90");
  // Queued before connecting, with the header at the very start and the JPEG at 128, where the
  // device expects it for this model.
  nikon.push_frame(frame(0, 128));
  connect_quiet();
  ASSERT_EQ(dev->nikon.liveview_offset, 128);
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  for (int i = 0; i < 4 && camera().liveview.num_frames == 0; ++i) cycle_after(100);
  ASSERT_GE(camera().liveview.num_frames, 1u);
  EXPECT_EQ(shown(), jpeg);
  // A known offset that holds a JPEG must be used as it is; a search would leave one of these
  // messages.
  EXPECT_FALSE(log.contains("offset found"));
  EXPECT_FALSE(log.contains("offset is invalid"));
  const auto& lv = camera().liveview;
  EXPECT_EQ(lv.sensor_width, 6000u);
  EXPECT_EQ(lv.sensor_height, 4000u);
  // Regions are kept as edges in sensor coordinates, here within the 6000 by 4000 sensor.
  EXPECT_FLOAT_EQ(lv.sensor_region.left, 2500.0f);
  EXPECT_FLOAT_EQ(lv.sensor_region.top, 1667.0f);
  EXPECT_FLOAT_EQ(lv.af_region.right, 3150.0f);
  EXPECT_FLOAT_EQ(lv.af_region.bottom, 2100.0f);
  EXPECT_EQ(dev->nikon.af_area[2], 3000);
}

TEST_F(MtpNikonLiveview, TheOffsetIsLearntAgainWhenTheJpegMoves) {
  connect_quiet();
  ASSERT_EQ(dev->nikon.liveview_offset, 384);
  ASSERT_EQ(dev->nikon.liveview_header_offset, 8);
  // A false start that sniffs as JPEG but does not decode comes first.
  bytes_t moved = frame(8, 400);
  const uint8_t false_start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  // Position 100 lies behind the header, which starts at 8, and before the real JPEG at 400. A
  // search from the front therefore meets the false start first and would learn 100 if it did not
  // try to decode.
  std::copy(false_start, false_start + 6, moved.begin() + 100);
  {
    tltest::log_capture log;
    EXPECT_TRUE(feed(moved));
    EXPECT_TRUE(log.contains("live view offset is invalid"));
    EXPECT_TRUE(log.contains("skipping Nikon live view offset at: 100 - JPEG"));
    EXPECT_TRUE(log.contains("Nikon live view offset found at: 400 - JPEG"));
    EXPECT_EQ(dev->nikon.liveview_offset, 400);
    EXPECT_EQ(shown(), jpeg);
  }
  tltest::log_capture log;
  // The second frame uses the learnt 400 directly, so the log says nothing about an offset.
  EXPECT_TRUE(feed(frame(8, 400)));
  EXPECT_FALSE(log.contains("offset"));
}

struct bad_frame_case_t {
  const char* name;
  bytes_t bytes;
  const char* error;
  // A frame too short for its header is dropped before the offset is touched, so 384 stays. A
  // failed search leaves -1, meaning no offset is known.
  int32_t offset_after;
};

TEST_F(MtpNikonLiveview, FramesThatCannotBeShownAreDroppedWithinTheirBytes) {
  connect_quiet();
  ASSERT_TRUE(feed(frame(8, 384)));
  // Kept to show that a dropped frame leaves the last good picture in place.
  const bytes_t first = shown();
  std::vector<bad_frame_case_t> cases;
  // Every length that cannot hold the header, from nothing up to H + 41.
  const bytes_t whole = frame(8, 384);
  // The lengths run from 0 to 49, so the header is cut off at each possible byte.
  for (size_t n = 0; n <= 8 + 41; ++n)
    cases.push_back({"short", bytes_t(whole.begin(), whole.begin() + n), "Nikon live view size mismatch", 384});
  cases.push_back({"no JPEG in the first 512 bytes", frame(8, 600), "failed to get Nikon live view offset", -1});
  cases.push_back({"no JPEG at all", bytes_t(5000, 0x55), "failed to get Nikon live view offset", -1});
  for (const bad_frame_case_t& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
    // A row with a failed search leaves -1, so each row sets the known offset again and starts
    // from the same state.
    dev->nikon.liveview_offset = 384;
    tltest::log_capture log;
    const uint32_t frames = camera().liveview.num_frames;
    EXPECT_FALSE(feed(c.bytes));
    EXPECT_TRUE(log.contains(c.error));
    EXPECT_EQ(dev->nikon.liveview_offset, c.offset_after);
    EXPECT_EQ(camera().liveview.num_frames, frames);
    EXPECT_EQ(shown(), first) << "the previous frame stays";
  }
  // After a failed search the next frame searches again.
  EXPECT_TRUE(feed(frame(8, 384)));
  EXPECT_EQ(dev->nikon.liveview_offset, 384);
}

TEST_F(MtpNikonLiveview, AnOffsetPastTheEndIsSearchedNotRead) {
  connect_quiet();
  tltest::log_capture log;
  // A JPEG at 60 stands close behind the header and keeps the frame short.
  const bytes_t small = frame(8, 60);
  // A known offset beyond this frame's end.
  dev->nikon.liveview_offset = int32_t(small.size()) + 10;
  // The offset lies 10 bytes past the end, so it must be compared with the frame's size before
  // anything is read there. The search then finds the JPEG at 60.
  EXPECT_TRUE(feed(small));
  EXPECT_TRUE(log.contains("live view offset is invalid"));
  EXPECT_EQ(dev->nikon.liveview_offset, 60);
  EXPECT_EQ(shown(), jpeg);
}

TEST_F(MtpNikonLiveview, AFailedFetchIsAnErrorAndLiveViewStaysOn) {
  connect_quiet();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  tltest::log_capture log;
  mtpdevice_nikon_download_liveview(dev);  // no frame queued: the camera answers busy
  EXPECT_TRUE(log.contains("failed to get Nikon live view image"));
  // One failed fetch does not switch live view off, so a later cycle can still bring a frame.
  EXPECT_TRUE(camera().liveview.is_enabled);
}

// ---- [SECTION] Zoom, moves, focus steps and exposure preview ------------------------------------

struct zoom_case_t {
  const char* name;
  uint16_t code;
  std::vector<ptptest::value_t> values;
  bool on;
  bool ok;
  // The values written when zooming in; empty when no value can be chosen and nothing is sent.
  std::vector<int64_t> written;
};

// The model's value is used if the camera lists it. Otherwise v1 takes the last entry, 3 in {0, 1,
// 2, 3}, and v2 the middle one, 4 at position 2 of {0, 2, 4, 6, 8}. An empty list is an error.
TEST_F(MtpNikonLiveview, ZoomChoosesTheModelValueElseAFallback) {
  // D5300: liveview_zoom 5.
  const zoom_case_t cases[] = {
      {"v1 has the value", ptptest::NIKON_LiveViewImageZoomRatio, {0, 1, 5, 7}, true, true, {5}},
      {"v1 lacks it: the last", ptptest::NIKON_LiveViewImageZoomRatio, {0, 1, 2, 3}, true, true, {3}},
      {"v2 lacks it: the middle", ptptest::NIKON_LiveViewZoomArea, {0, 2, 4, 6, 8}, true, true, {4}},
      {"v1 empty list", ptptest::NIKON_LiveViewImageZoomRatio, {}, true, false, {}},
      {"v2 empty list", ptptest::NIKON_LiveViewZoomArea, {}, true, false, {}},
  };
  for (const zoom_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::log_capture log;
    mtpdevice_disconnect(dev);
    // Both zoom properties are removed so that the body offers only this row's one, which decides
    // between the v1 and v2 hooks.
    cam.remove_property(ptptest::NIKON_LiveViewImageZoomRatio);
    cam.remove_property(ptptest::NIKON_LiveViewZoomArea);
    cam.add_property(ptptest::nikon_enumeration(c.code, 0x0004, 0, c.values));
    connect_quiet();
    ASSERT_EQ(dev->hooks.zoom_liveview, c.code == ptptest::NIKON_LiveViewZoomArea ? mtpdevice_nikon_zoom_liveview_v2
                                                                                  : mtpdevice_nikon_zoom_liveview_v1);
    ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
    EXPECT_EQ(dev->hooks.zoom_liveview(dev, c.on), c.ok);
    EXPECT_EQ(writes(c.code), c.written);
    // Each row asks for zoom on, so the flag must match success; a failed attempt must not show
    // the view as zoomed.
    EXPECT_EQ(camera().liveview.is_zoom_enabled, c.ok);
    if (!c.ok) {
      EXPECT_TRUE(log.contains("failed to map Nikon live view zoom"));
    }
    if (c.ok) {
      cam.clear_calls();
      // Zooming out writes 0 whichever property is used, with no model value involved.
      EXPECT_TRUE(dev->hooks.zoom_liveview(dev, false));
      EXPECT_EQ(writes(c.code), (std::vector<int64_t>{0}));
    }
    mtpdevice_enable_liveview(dev, false);
  }
}

struct move_case_t {
  const char* name;
  bool zoomed;
  int32_t dx, dy;
  // What is sent is an absolute position on the sensor, while dx and dy are relative to the
  // current centre.
  uint32_t x, y;
};

// A move is added to a centre taken from the last frame: 1000, 800 when zoomed, and the AF centre
// 3000, 2000 otherwise. The result is held within 0 to 6000 and 0 to 4000, so 2000 + 2001 gives
// 4000. In the last row 1000 + INT32_MAX does not fit an int32_t; the sum must be held at 6000 and
// not wrap to a negative number.
TEST_F(MtpNikonLiveview, MovesAreHeldOnTheSensor) {
  cam.list_operation(ptptest::NIKON_ChangeAfArea, true);
  connect_quiet();
  ptptest::nikon_frame_t f;
  f.words[6] = 1000;  // shown centre
  f.words[7] = 800;
  f.words[10] = 3000;  // AF centre
  f.words[11] = 2000;
  f.jpeg = jpeg;
  ASSERT_TRUE(feed(ptptest::nikon_liveview_frame(f)));
  const move_case_t cases[] = {
      {"zoomed", true, 100, 0, 1100, 800},
      {"AF area", false, -50, 25, 2950, 2025},
      {"below zero", true, -5000, -70000, 0, 0},
      {"past the sensor", false, 100000, 2001, 6000, 4000},
      {"largest request", true, INT32_MAX, INT32_MIN, 6000, 0},
  };
  for (const move_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    cam.clear_calls();
    // Set directly to choose which centre the move starts from, without zooming the camera.
    camera().liveview.is_zoom_enabled = c.zoomed;
    EXPECT_TRUE(mtpdevice_nikon_move_liveview(dev, c.dx, c.dy));
    const std::vector<ptptest::call_t> moves = calls_of(ptptest::NIKON_ChangeAfArea);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].params, (std::vector<uint32_t>{c.x, c.y}));
  }
}

// The first parameter is the direction, 1 for near and 2 for far, and the second the amount: 20,
// 80 or 800 for steps 1 to 3.
TEST_F(MtpNikonLiveview, FocusStepsDriveByDirectionAndAmount) {
  connect_quiet();
  const struct {
    cameraliveviewfocus_t step;
    std::vector<uint32_t> params;
  } cases[] = {{CAMERALIVEVIEWFOCUS_Near1, {1, 20}},  {CAMERALIVEVIEWFOCUS_Near2, {1, 80}},
               {CAMERALIVEVIEWFOCUS_Near3, {1, 800}}, {CAMERALIVEVIEWFOCUS_Far1, {2, 20}},
               {CAMERALIVEVIEWFOCUS_Far2, {2, 80}},   {CAMERALIVEVIEWFOCUS_Far3, {2, 800}}};
  for (const auto& c : cases) {
    cam.clear_calls();
    EXPECT_TRUE(mtpdevice_nikon_focus_liveview(dev, c.step));
    const std::vector<ptptest::call_t> drives = calls_of(ptptest::NIKON_MfDrive);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].params, c.params);
  }
  cam.clear_calls();
  // An unknown step has no direction or amount, so it is refused before anything is sent.
  EXPECT_FALSE(mtpdevice_nikon_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Unknown));
  EXPECT_EQ(cam.count(ptptest::NIKON_MfDrive), 0u);
}

TEST_F(MtpNikonLiveview, ExposurePreview) {
  connect_quiet();
  ASSERT_EQ(dev->hooks.enable_dof, mtpdevice_nikon_enable_dof);
  // Asking for the state the camera already has succeeds without a write.
  EXPECT_TRUE(mtpdevice_nikon_enable_dof(dev, false));
  EXPECT_TRUE(writes(ptptest::NIKON_LiveViewExposurePreview).empty()) << "already off";
  EXPECT_TRUE(mtpdevice_nikon_enable_dof(dev, true));
  EXPECT_EQ(writes(ptptest::NIKON_LiveViewExposurePreview), (std::vector<int64_t>{1}));
  EXPECT_TRUE(camera().liveview.is_dof_enabled);
  cam.clear_calls();
  EXPECT_TRUE(mtpdevice_nikon_enable_dof(dev, true));
  EXPECT_TRUE(writes(ptptest::NIKON_LiveViewExposurePreview).empty()) << "already on";
  tltest::log_capture log;
  // The property changes without an announcement, so the hook has to ask the camera again to
  // notice the empty list. The preview is on, so switching it off needs a write, and there is no
  // value to write.
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_LiveViewExposurePreview, 0x0002, 1, {}));
  EXPECT_FALSE(mtpdevice_nikon_enable_dof(dev, false));
  EXPECT_TRUE(log.contains("failed to map Nikon live view exposure preview"));
}

// ---- [SECTION] Movies ---------------------------------------------------------------------------

TEST_F(MtpNikonLiveview, AMovieWithLiveViewOffStartsAtTheNextIdleDeviceReady) {
  connect_quiet();
  ASSERT_EQ(dev->hooks.enable_video, mtpdevice_nikon_enable_video);
  // Set after connecting, so that the camera is busy only from the movie request on.
  nikon.set_ready({ptptest::DEVICE_BUSY});
  // The request switches live view on, notes that this was done for the movie, and leaves the
  // recording to start in a later cycle when DeviceReady answers idle.
  mtpdevice_enable_video(dev, true, 7);
  EXPECT_TRUE(camera().liveview.is_enabled);
  EXPECT_TRUE(dev->nikon.liveview_for_video);
  EXPECT_EQ(cam.count(ptptest::NIKON_StartMovieRecInCard), 0u);
  cycle_after(1000);
  EXPECT_FALSE(has_task(7));
  nikon.set_ready({ptptest::OK});
  cycle_after(1000);
  EXPECT_TRUE(task_done(7, true));
  EXPECT_TRUE(nikon.is_recording());
  EXPECT_TRUE(camera().video.is_enabled);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_RecordingMedia), ptptest::value_t(0)) << "movies go to the card";

  mtpdevice_enable_video(dev, false, 8);
  // The task may finish within the call or in the next cycle. The comma expression runs that cycle
  // only if the first look does not find it done.
  EXPECT_TRUE(task_done(8, true) || (cycle(), task_done(8, true)));
  EXPECT_FALSE(nikon.is_recording());
  EXPECT_EQ(cam.count(ptptest::NIKON_EndLiveView), 1u) << "live view was on only for the movie";
  EXPECT_FALSE(camera().liveview.is_enabled);
  EXPECT_FALSE(dev->nikon.storage_forced);
}

TEST_F(MtpNikonLiveview, AMovieOnACameraThatStaysBusyFailsAtItsBound) {
  tltest::log_capture log;
  connect_quiet();
  nikon.set_ready({ptptest::DEVICE_BUSY});
  mtpdevice_enable_video(dev, true, 9);
  // The steps end before the bound with at most 1000 left, so the next 2000 are certain to pass
  // it.
  for (int64_t t = 0; t + 1000 < MTPDEVICE_NIKON_MOVIE_START_MS; t += 1000) cycle_after(1000);
  EXPECT_FALSE(has_task(9));
  EXPECT_EQ(camera().status, CAMERASTATUS_Busy);
  cycle_after(2000);
  EXPECT_TRUE(task_done(9, false));
  EXPECT_TRUE(log.contains("Nikon movie recording not started within"));
  EXPECT_EQ(cam.count(ptptest::NIKON_StartMovieRecInCard), 0u);
  // The failed movie had switched live view on, so it must also switch it off and clear its mark.
  EXPECT_EQ(cam.count(ptptest::NIKON_EndLiveView), 1u);
  EXPECT_FALSE(camera().liveview.is_enabled);
  EXPECT_FALSE(camera().video.is_enabled);
  EXPECT_FALSE(dev->nikon.liveview_for_video);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
}

TEST_F(MtpNikonLiveview, AMovieWithLiveViewOnStartsAtOnce) {
  connect_quiet();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  mtpdevice_enable_video(dev, true, 10);
  cycle();
  EXPECT_TRUE(task_done(10, true));
  EXPECT_EQ(cam.count(ptptest::NIKON_StartMovieRecInCard), 1u);
  EXPECT_TRUE(dev->nikon.storage_forced);
  // Live view was on before the movie, so it is not marked as belonging to it, and stopping the
  // movie has no reason to end it.
  EXPECT_FALSE(dev->nikon.liveview_for_video);
  mtpdevice_nikon_check_video(dev);
  EXPECT_TRUE(camera().video.is_enabled);
  // Live view went off on the camera: the recording is over.
  cam.set_property_value(ptptest::NIKON_LiveViewStatus, 0, false);
  // The live view check goes first and takes in that the camera ended live view; the video check
  // then drops the recording state, and the forced storage is released as well.
  mtpdevice_nikon_check_liveview(dev);
  mtpdevice_nikon_check_video(dev);
  EXPECT_FALSE(camera().video.is_enabled);
  EXPECT_FALSE(dev->nikon.storage_forced);
}
