// Sony Alpha live view: the zoom window's region on the sensor (fractional
// magnifications, clipped, bodies without a sensor size), the magnification a
// zoom chooses, moves kept inside the frame, focus steps, frames whose JPEG is
// found behind a vendor header and followed when it moves, and the zoom's
// keep-alive.
//
// [SECTION] Status and regions
// [SECTION] Zoom, moves and focus steps
// [SECTION] Frames
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imagetest.h"
#include "mtpsony_test_support.h"

using namespace tl;
using ptptest::bytes_t;
using ptptest::fault_kind_t;
using sonytest::command_t;
using sonytest::sony_test;

namespace {

int64_t zoom(uint64_t magnification, uint64_t x, uint64_t y) { return int64_t(magnification << 32 | x << 16 | y); }

class MtpSonyLiveview : public sony_test {
 protected:
  void start() {
    connect();
    ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  }
  // The value of the last LiveviewZoom write, or -1.
  int64_t written_zoom() const {
    int64_t v = -1;
    for (const ptptest::call_t& c : cam.calls()) {
      if (c.code != 0x9205 || c.params != std::vector<uint32_t>{0xD254} || c.data_out.size() != 8) continue;
      uint64_t x = 0;
      for (int i = 0; i < 8; ++i) x |= uint64_t(c.data_out[size_t(i)]) << (8 * i);
      v = int64_t(x);
    }
    return v;
  }
  size_t writes() const {
    size_t n = 0;
    for (const ptptest::call_t& c : cam.calls()) n += c.code == 0x9205;
    return n;
  }
  // The zoom's magnifications, each at position 0, as the camera offers them.
  void offer(const std::vector<uint64_t>& magnifications, int64_t current) {
    ptptest::property_t p;
    p.code = 0xD254;
    p.datatype = 0x0008;
    p.current = p.default_value = current;
    p.form = 2;
    for (uint64_t m : magnifications) p.values.push_back(zoom(m, 0, 0));
    sony->add(p);
  }
  const rect_t& region() { return camera().liveview.sensor_region; }
};

}  // namespace

// ---- [SECTION] Status and regions ---------------------------------------------------------------

// Nothing starts on the camera; live view is on, over the whole sensor.
TEST_F(MtpSonyLiveview, EnablingShowsTheWholeSensor) {
  connect();
  const size_t before = cam.calls().size();
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, true));
  EXPECT_EQ(cam.calls().size(), before);
  const auto& lv = camera().liveview;
  EXPECT_TRUE(lv.is_enabled);
  EXPECT_FALSE(lv.is_zoom_enabled);
  EXPECT_EQ(lv.sensor_width, 6000u);
  EXPECT_EQ(lv.sensor_height, 4000u);
  EXPECT_FLOAT_EQ(region().left, 0);
  EXPECT_FLOAT_EQ(region().right, 6000);
  EXPECT_FLOAT_EQ(lv.af_region.bottom, 4000);
  ASSERT_TRUE(mtpdevice_enable_liveview(dev, false));
  EXPECT_FALSE(camera().liveview.is_enabled);
}

// The window is the sensor divided by the magnification (in tenths, so 5.9x
// and 1.5x are what they say), centred on the frame point scaled to the
// sensor and clipped to it; a body without a sensor size shows the frame.
TEST_F(MtpSonyLiveview, TheZoomWindowOnTheSensor) {
  struct row {
    const char* name;
    const char* model;
    int64_t value;
    bool zoomed;
    float left, top, right, bottom;
    uint32_t width, height;
  };
  const row rows[] = {
      {"5.9x in the middle", "ILCE-7M3", zoom(59, 320, 240), true, 2491.525f, 1661.017f, 3508.475f, 2338.983f, 6000,
       4000},
      {"1.5x", "ILCE-7M3", zoom(15, 320, 240), true, 1000, 666.667f, 5000, 3333.333f, 6000, 4000},
      {"in the corner", "ILCE-7M3", zoom(20, 0, 0), true, 0, 0, 1500, 1000, 6000, 4000},
      {"under 1x", "ILCE-7M3", zoom(5, 320, 240), true, 0, 0, 6000, 4000, 6000, 4000},
      {"other sensor, far corner", "ILCE-7RM4", zoom(40, 640, 480), true, 8316, 5544, 9504, 6336, 9504, 6336},
      {"not zoomed", "ILCE-7M3", zoom(0, 100, 100), false, 0, 0, 6000, 4000, 6000, 4000},
      {"body without a sensor size", "DSC-RX100M7", zoom(20, 320, 240), true, 160, 120, 480, 360, 640, 480},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    body(r.model, 300);
    sony->set_value(0xD254, r.value);
    start();
    const auto& lv = camera().liveview;
    EXPECT_EQ(lv.is_zoom_enabled, r.zoomed);
    EXPECT_EQ(lv.sensor_width, r.width);
    EXPECT_EQ(lv.sensor_height, r.height);
    EXPECT_NEAR(region().left, r.left, 0.01);
    EXPECT_NEAR(region().top, r.top, 0.01);
    EXPECT_NEAR(region().right, r.right, 0.01);
    EXPECT_NEAR(region().bottom, r.bottom, 0.01);
    EXPECT_NEAR(lv.af_region.right, r.right, 0.01);
    mtpdevice_disconnect(dev);
  }
}

// ---- [SECTION] Zoom, moves and focus steps ------------------------------------------------------

// 5.9x when offered; else the magnification of the offer's third entry, or
// its second; the window's centre is kept. Off writes magnification 0.
TEST_F(MtpSonyLiveview, ZoomChoosesItsMagnification) {
  struct row {
    std::vector<uint64_t> offered;
    uint64_t chosen;
  };
  const row rows[] = {{{10, 20, 59, 110}, 59}, {{10, 20, 40}, 40}, {{10, 20}, 20}, {{10}, 59}, {{}, 59},
                      {{59, 10, 20}, 59}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.chosen);
    offer(r.offered, zoom(0, 300, 200));
    start();
    ASSERT_TRUE(mtpdevice_zoom_liveview(dev, true));
    EXPECT_EQ(written_zoom(), zoom(r.chosen, 300, 200));
    EXPECT_EQ(uint64_t(dev->sony.liveview_zoom_value), uint64_t(zoom(r.chosen, 300, 200)));
    EXPECT_TRUE(camera().liveview.is_zoom_enabled);
    // The camera's own value comes with the next block.
    poll();
    ASSERT_TRUE(mtpdevice_zoom_liveview(dev, false));
    EXPECT_EQ(written_zoom(), zoom(0, 300, 200));
    EXPECT_FALSE(camera().liveview.is_zoom_enabled);
    mtpdevice_disconnect(dev);
  }
  // Not while live view is off.
  connect();
  const size_t before = writes();
  EXPECT_FALSE(mtpdevice_sony_zoom_liveview(dev, true));
  EXPECT_EQ(writes(), before);
}

// A move goes by sensor pixels scaled to the 640 x 480 frame and stops at the
// frame's edge, so the centre always fits its 16-bit field.
TEST_F(MtpSonyLiveview, MovesStayInsideTheFrame) {
  struct row {
    const char* model;
    int32_t dx, dy;
    uint64_t x, y;
  };
  const row rows[] = {
      {"ILCE-7M3", 600, 0, 384, 240},       {"ILCE-7M3", -600, -375, 256, 195},
      {"ILCE-7M3", 5, 5, 320, 240},         {"ILCE-7M3", 100000, 100000, 640, 480},
      {"ILCE-7M3", -100000, -100000, 0, 0}, {"ILCE-7M3", INT32_MIN, INT32_MAX, 0, 480},
      {"DSC-RX100M7", 10, -10, 330, 230},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.model) + " " + std::to_string(r.dx) + "," + std::to_string(r.dy));
    body(r.model, 300);
    sony->set_value(0xD254, zoom(59, 320, 240));
    start();
    ASSERT_TRUE(mtpdevice_sony_move_liveview(dev, r.dx, r.dy));
    EXPECT_EQ(written_zoom(), zoom(59, r.x, r.y));
    mtpdevice_disconnect(dev);
  }
  // Not zoomed: nothing to move.
  body("ILCE-7M3", 300);
  start();
  const size_t before = writes();
  EXPECT_FALSE(mtpdevice_sony_move_liveview(dev, 10, 10));
  EXPECT_EQ(writes(), before);
}

TEST_F(MtpSonyLiveview, FocusSteps) {
  struct row {
    cameraliveviewfocus_t step;
    uint32_t value;
  };
  const row rows[] = {{CAMERALIVEVIEWFOCUS_Near1, 0xFFFE}, {CAMERALIVEVIEWFOCUS_Near2, 0xFFFC},
                      {CAMERALIVEVIEWFOCUS_Near3, 0xFFFA}, {CAMERALIVEVIEWFOCUS_Far1, 2},
                      {CAMERALIVEVIEWFOCUS_Far2, 4},       {CAMERALIVEVIEWFOCUS_Far3, 6}};
  start();
  for (const row& r : rows) {
    forget_commands();
    EXPECT_TRUE(dev->hooks.focus_liveview(dev, r.step));
    EXPECT_EQ(commands(), (std::vector<command_t>{{0xD2D1, r.value}}));
  }
  forget_commands();
  EXPECT_FALSE(dev->hooks.focus_liveview(dev, CAMERALIVEVIEWFOCUS_Unknown));
  EXPECT_TRUE(commands().empty());
}

// While zoom is wanted the poll writes the last zoom again, except during a capture.
TEST_F(MtpSonyLiveview, TheZoomIsKeptAlive) {
  start();
  ASSERT_TRUE(mtpdevice_zoom_liveview(dev, true));
  const size_t before = writes();
  poll();
  poll();
  EXPECT_EQ(writes(), before + 2);
  EXPECT_EQ(written_zoom(), int64_t(dev->sony.liveview_zoom_value));
  sony->set_photo(ptptest::object_t(), -1);
  mtpdevice_capture(dev, tltest::text(""), 1);
  const size_t during = writes();
  cycle_after(100);
  cycle_after(100);
  EXPECT_EQ(writes(), during);
}

// ---- [SECTION] Frames ---------------------------------------------------------------------------

namespace {

bytes_t frame(size_t header, const bytes_t& jpeg) {
  bytes_t f(header, 0);
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  return f;
}

}  // namespace

// The JPEG is searched for behind the vendor header once and then taken at
// the known offset; a header that changes length is searched again, a false
// start skipped, and a frame without a JPEG in its first 5000 bytes dropped.
TEST_F(MtpSonyLiveview, FramesFindTheirJpeg) {
  const bytes_t jpeg = imagetest::make_jpeg(32, 24, 3);
  bytes_t false_start = frame(300, jpeg);
  const uint8_t marker[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46};
  std::copy(marker, marker + sizeof marker, false_start.begin() + 10);
  struct row {
    const char* name;
    bytes_t bytes;
    bool shown;
    uint64_t offset;
    const char* line;  // null: nothing logged
  };
  const row rows[] = {
      {"behind a header", frame(136, jpeg), true, 136, "] Sony live view offset found at: 136 - JPEG"},
      {"at the known offset", frame(136, jpeg), true, 136, nullptr},
      {"the header grew", frame(140, jpeg), true, 140, "] Sony live view offset found at: 140 - JPEG"},
      {"a false start", false_start, true, 300, "] skipping Sony live view offset at: 10 - JPEG"},
      {"shorter than the offset", bytes_t(200, 0), false, 0, nullptr},
      {"no JPEG in the first 5000 bytes", frame(6000, jpeg), false, 0, nullptr},
      {"at the start, the known offset", jpeg, true, 0, nullptr},
  };
  start();
  uint32_t frames = camera().liveview.num_frames;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sony->set_liveview(r.bytes);
    tltest::log_capture log;
    mtpdevice_sony_download_liveview(dev);
    EXPECT_EQ(dev->sony.liveview_offset, r.offset);
    if (r.shown) {
      ++frames;
      EXPECT_EQ(tltest::bytes_of(camera().liveview.image), jpeg);
    }
    EXPECT_EQ(camera().liveview.num_frames, frames);
    if (r.line) {
      EXPECT_TRUE(log.contains(r.line));
    } else {
      EXPECT_FALSE(log.contains("live view offset"));
    }
  }
}

// Frames come at the frame rate while live view is on; each one runs the
// state check, so a zoom set on the camera shows at once. An empty frame is
// dropped.
TEST_F(MtpSonyLiveview, FramesComeAtTheFrameRate) {
  const bytes_t jpeg = imagetest::make_jpeg(32, 24, 5);
  sony->set_liveview(frame(64, jpeg));
  start();
  const uint32_t before = camera().liveview.num_frames;
  for (int i = 0; i < 4; ++i) cycle_after(50);  // 20 frames a second
  EXPECT_EQ(camera().liveview.num_frames - before, 4u);
  EXPECT_EQ(tltest::bytes_of(camera().liveview.image), jpeg);

  sony->set_value(0xD254, zoom(59, 320, 240));
  cycle_after(100);
  EXPECT_TRUE(camera().liveview.is_zoom_enabled);

  cam.add_fault({0x1009, 0xFFFFC002, 0, 1, fault_kind_t::Empty, 0, 0});
  const uint32_t shown = camera().liveview.num_frames;
  cycle_after(50);
  EXPECT_EQ(camera().liveview.num_frames, shown);
  cycle_after(50);
  EXPECT_EQ(camera().liveview.num_frames, shown + 1);
}
