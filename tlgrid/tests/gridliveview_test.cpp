// The live-view frame store with real JPEG frames from the project's encoder:
// one frame per camera per grid step, decode on demand into two alternating
// buffers, a bad frame logged once, and the histogram of what was decoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "grid_net_support.h"
#include "grid_test_support.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridmsg.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tltest.h"

using namespace tl;
using gridtest::text;

namespace {

// A frame of one flat grey level, so each frame is told apart by its pixels.
std::string make_level_jpeg(uint8_t level, uint32_t width = 32, uint32_t height = 24) {
  pixelbuffer_scope pixels;
  EXPECT_TRUE(pixelbuffer_alloc(pixels, width, height, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width * 3; ++x) p[y * stride + x] = level;
  pixelbuffer_unlock(pixels);
  imagecodec_scope codec;
  buffer_scope out;
  EXPECT_TRUE(imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out));
  return std::string(reinterpret_cast<const char*>(buffer_ptr(out)), size_t(buffer_num_bytes(out)));
}

struct events_t {
  msgnode_t node;
  int liveview = 0;
  static void handler(msgnode_t&, const msg_t* msg, void* u) {
    if (msg_type(msg) == MSGTYPE_Event && msg_id(msg) == GRIDMSG_LiveviewUpdated)
      static_cast<events_t*>(u)->liveview += 1;
  }
};

// A grid with one camera record, whose live-view events a subscriber counts.
class GridLiveview : public ::testing::Test {
 protected:
  grid_t grid;
  events_t events;
  gridcamera_t* camera = nullptr;

  void SetUp() override {
    grid_init(grid);
    grid_set_local_address(grid, text("127.0.0.1"), text("tcp://127.0.0.1:5555"));
    grid_open(grid);
    msgnode_init(events.node);
    ASSERT_TRUE(msgnode_attach(events.node, events_t::handler, &events));
    ASSERT_TRUE(msgnode_subscribe(events.node, msgnode_id(grid.lvevent_msgnode)));
    grid.network_node_count = 1;  // a peer wants the frames
    camera = grid_find_camera(grid, text("Nikon|D5300|1"), true);
    ASSERT_NE(camera, nullptr);
  }
  void TearDown() override {
    msgnode_unsubscribe(events.node, msgnode_id(grid.lvevent_msgnode));
    msgnode_detach(events.node);
    msgnode_term(events.node);
    grid_close(grid);
    grid_term(grid);
  }

  void store(const std::string& bytes) {
    buffer_scope b;
    buffer_set(b, bytes.data(), bytes.size());
    grid_liveview_store(grid, camera, b);
  }
  int published() {
    msgchannel_pump(0, TIMEUNIT_Zero);
    return events.liveview;
  }
  // The red level of the decoded image's first pixel.
  static int level_of(const image_t* image) {
    if (!image) return -1;
    const uint8_t* p = pixelbuffer_ptr(image_buffer(*image), nullptr);
    return p ? int(p[0]) : -1;
  }
  // Error lines, of one module when named.
  static int errors(const tltest::log_capture& log, const std::string& module = "") {
    int n = 0;
    for (const std::string& line : log.lines())
      n += line.find("Error") != std::string::npos && line.find(module) != std::string::npos ? 1 : 0;
    return n;
  }
};

// A simulated camera run by the real camera server behind a grid: live view
// switched on by the grid's request, its frames in the grid's store, and what
// the device makes of what the camera lists (zoom support, AF moves, focus
// steps) carried to the camera record.
TEST(SimulatedLiveviewOnTheGrid, FramesZoomAndMovesReachTheRecord) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.1", 1);
  g.grid.options.camera.auto_connect = true;
  gridtask_set_options(g.grid, false);
  gridtask_detect_cameras(g.grid);
  auto camera = [&]() -> gridcamera_t* {
    return array_size(g.grid.cameras) == 1 ? array_get(g.grid.cameras, 0) : nullptr;
  };
  ASSERT_TRUE(net.pump_until([&] { return camera() && camera()->camera.status == CAMERASTATUS_Ready; }));
  gridcamera_t* c = camera();
  gridcameraselection_t one;
  gridcameraselection_init(one);
  one.mode = CAMERASELECTION_Single;
  one.camera = c;
  const auto& lv = c->camera.liveview;
  auto frames_after = [&](uint32_t n) {
    return net.pump_until([&] {
      grid_liveview_update(g.grid);
      return lv.num_frames > n;
    });
  };
  grid_enable_liveview(g.grid, one, true);
  ASSERT_TRUE(frames_after(2));
  EXPECT_TRUE(lv.is_enabled);
  EXPECT_TRUE(lv.is_zoom_supported) << "the zoom ratio is listed";
  EXPECT_FALSE(lv.is_zoom_enabled);
  EXPECT_EQ(lv.sensor_width, 6000u);
  EXPECT_EQ(lv.sensor_height, 4000u);
  EXPECT_FLOAT_EQ(lv.af_region.left, 2700);
  EXPECT_FLOAT_EQ(lv.af_region.bottom, 2200);
  version_t version;
  version_init(version);
  const image_t* image = grid_liveview_decode(g.grid, c, version);
  version_term(version);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(surface_width(image->buffer.surface), 240u) << "the simulated frame's width";

  // The AF area follows a move in sensor pixels; a focus step is taken.
  grid_liveview_position(g.grid, one, 600, -300);
  ASSERT_TRUE(net.pump_until([&] {
    grid_liveview_update(g.grid);
    return lv.af_region.left == 3300;
  }));
  EXPECT_FLOAT_EQ(lv.af_region.top, 1500);
  tltest::log_capture log;
  grid_liveview_focus(g.grid, one, CAMERALIVEVIEWFOCUS_Far1);
  grid_enable_liveview_zoom(g.grid, one, true);
  ASSERT_TRUE(net.pump_until([&] {
    grid_liveview_update(g.grid);
    return lv.is_zoom_enabled && tl::rect_width(lv.sensor_region) == 1000;
  }));
  EXPECT_FALSE(log.contains("failed")) << "no step of the way failed";
  grid_enable_liveview(g.grid, one, false);
  ASSERT_TRUE(net.pump_until([&] { return !lv.is_enabled; }));
  gridcameraselection_term(one);
}

}  // namespace

TEST_F(GridLiveview, OneFramePerCameraPerGridStep) {
  const std::string dark = make_level_jpeg(40), light = make_level_jpeg(200);
  grid_liveview_update(grid);
  store(dark);
  store(light);
  EXPECT_EQ(published(), 1) << "the second frame of the step is dropped";
  version_t seen;
  version_init(seen);
  EXPECT_NEAR(level_of(grid_liveview_decode(grid, camera, seen)), 40, 4);

  grid_liveview_update(grid);
  store(light);
  EXPECT_EQ(published(), 2);
  EXPECT_NEAR(level_of(grid_liveview_decode(grid, camera, seen)), 200, 4);

  // Empty frames and a null camera are not frames.
  grid_liveview_update(grid);
  buffer_scope empty;
  grid_liveview_store(grid, camera, empty);
  grid_liveview_store(grid, nullptr, empty);
  EXPECT_EQ(published(), 2);
  EXPECT_EQ(grid_liveview_decode(grid, nullptr, seen), nullptr);
  EXPECT_EQ(grid_liveview_histogram(grid, nullptr), nullptr);
}

TEST_F(GridLiveview, AskingTwiceDecodesOnceAndGivesTheSameImage) {
  version_t first, second;
  version_init(first);
  version_init(second);
  tltest::log_capture log;
  EXPECT_EQ(grid_liveview_decode(grid, camera, first), nullptr) << "no frame yet";
  EXPECT_EQ(errors(log), 0) << "no frame is not a bad frame";
  grid_liveview_update(grid);
  store(make_level_jpeg(120));
  const image_t* a = grid_liveview_decode(grid, camera, first);
  ASSERT_NE(a, nullptr);
  const uint8_t* pixels = pixelbuffer_ptr(image_buffer(*a), nullptr);
  const image_t* b = grid_liveview_decode(grid, camera, second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(pixelbuffer_ptr(image_buffer(*b), nullptr), pixels) << "the same pixels, not a second decode";
  EXPECT_TRUE(version_eq(first, second));
  EXPECT_TRUE(version_eq(first, camera->camera.liveview.image_version));

  // The image handed out stays untouched while the next frame decodes into the other buffer.
  grid_liveview_update(grid);
  store(make_level_jpeg(220));
  const image_t* c = grid_liveview_decode(grid, camera, second);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_NEAR(level_of(a), 120, 4);
  EXPECT_NEAR(level_of(c), 220, 4);
  EXPECT_FALSE(version_eq(first, second));

  // The histogram is of the current image and is counted once per frame.
  const histogram_t* h = grid_liveview_histogram(grid, camera);
  ASSERT_NE(h, nullptr);
  const histogramdata_t* counted = h->data;
  const histogramchannel_t& red = histogram_data(*h).channels[HISTOGRAM_Red];
  float total = 0, bright = 0;
  for (unsigned i = 0; i < HISTOGRAM_NUM_BINS; ++i) {
    total += red.bins[i];
    if (i > 200) bright += red.bins[i];
  }
  EXPECT_EQ(total, 32.0f * 24.0f);
  EXPECT_EQ(bright, total);
  EXPECT_EQ(grid_liveview_histogram(grid, camera)->data, counted);
  EXPECT_EQ(errors(log), 0);
}

TEST_F(GridLiveview, ACorruptFrameLogsOnceYieldsNullOnceThenThePreviousImage) {
  version_t seen;
  version_init(seen);
  grid_liveview_update(grid);
  store(make_level_jpeg(60));
  const image_t* good = grid_liveview_decode(grid, camera, seen);
  ASSERT_NE(good, nullptr);
  const version_t good_version = seen;

  std::string corrupt = make_level_jpeg(180);
  for (size_t i = 20; i < corrupt.size(); ++i) corrupt[i] = char(0xA5 ^ i);  // header kept, data garbled
  grid_liveview_update(grid);
  store(corrupt);
  tltest::log_capture log;
  EXPECT_EQ(grid_liveview_decode(grid, camera, seen), nullptr);
  EXPECT_TRUE(version_eq(seen, good_version)) << "the caller's version is left alone";
  const int codec_and_grid = errors(log);  // the codec tells its own reason too
  EXPECT_EQ(grid_liveview_decode(grid, camera, seen), good);
  EXPECT_EQ(grid_liveview_decode(grid, camera, seen), good);
  EXPECT_NEAR(level_of(good), 60, 4);
  EXPECT_EQ(errors(log, "App"), 1);
  EXPECT_EQ(errors(log), codec_and_grid) << "the bad frame is not decoded again";
  EXPECT_TRUE(log.contains("failed to decode live view frame"));
  ASSERT_NE(grid_liveview_histogram(grid, camera), nullptr) << "still the previous image's";

  // A later good frame decodes normally, into the buffer the bad one left invalid.
  grid_liveview_update(grid);
  store(make_level_jpeg(240));
  const image_t* next = grid_liveview_decode(grid, camera, seen);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, good);
  EXPECT_NEAR(level_of(next), 240, 4);
  EXPECT_EQ(errors(log), codec_and_grid);
}

// A frame drawn small decodes reduced, to the largest of the sizes its
// callers drew since its last decode; a caller that draws it larger than it
// was decoded for gets it decoded again, once; a caller without a size gets
// it whole. In the call and on the decode threads alike.
TEST_F(GridLiveview, AFrameDecodesAtTheSizeItsCallersDraw) {
  for (const bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "decode threads" : "in the call");
    if (threads) {
      ASSERT_TRUE(grid_liveview_start_decoding(grid, 1));
    }
    camera = grid_find_camera(grid, text(threads ? "Nikon|D5300|t" : "Nikon|D5300|c"), true);
    version_t seen;
    version_init(seen);
    // The size of what the call gives once the decodes it started are done.
    auto size = [&](uint32_t fit_width, uint32_t fit_height) {
      const image_t* image = grid_liveview_decode_to_fit(grid, camera, fit_width, fit_height, seen);
      if (threads) {
        EXPECT_TRUE(tltest::eventually([&] {
          image = grid_liveview_decode_to_fit(grid, camera, fit_width, fit_height, seen);
          return !camera->decoding;
        }));
      }
      return image ? std::to_string(image_surface(*image).width) + "x" + std::to_string(image_surface(*image).height)
                   : std::string("none");
    };
    auto frame = [&](uint8_t level) {
      grid_liveview_update(grid);
      store(make_level_jpeg(level, 256, 192));
    };
    frame(50);
    EXPECT_EQ(size(60, 45), "64x48") << "a Cameras window tile of 128 cameras";
    EXPECT_NEAR(level_of(grid_liveview_decode_to_fit(grid, camera, 60, 45, seen)), 50, 4);
    EXPECT_EQ(size(120, 90), "128x96") << "a larger caller: the same frame again";
    EXPECT_EQ(size(60, 45), "128x96") << "what was decoded is kept for the frame";
    EXPECT_EQ(size(120, 90), "128x96");
    frame(90);
    EXPECT_EQ(size(60, 45), "128x96") << "the larger caller since the last decode counts for this frame";
    frame(130);
    EXPECT_EQ(size(60, 45), "64x48") << "gone, it counts no more";
    EXPECT_EQ(size(0, 0), "256x192") << "no size: whole";
    frame(170);
    EXPECT_EQ(size(0, 0), "256x192");
    EXPECT_NEAR(level_of(grid_liveview_decode(grid, camera, seen)), 170, 4);
    if (threads) grid_liveview_stop_decoding(grid);
  }
}

// With decode threads, a call hands a new frame to them and gives the image it
// had; the frame shows at a later call, a bad one there as one Error.
TEST_F(GridLiveview, DecodeThreadsShowAFrameAtALaterCallAndNeverMakeTheCallWait) {
  ASSERT_TRUE(grid_liveview_start_decoding(grid, 2));
  EXPECT_TRUE(grid_liveview_is_decoding(grid));
  version_t seen;
  version_init(seen);
  auto shows = [&](int level) {
    return tltest::eventually([&] { return std::abs(level_of(grid_liveview_decode(grid, camera, seen)) - level) < 5; });
  };
  grid_liveview_update(grid);
  store(make_level_jpeg(40));
  EXPECT_EQ(grid_liveview_decode(grid, camera, seen), nullptr) << "nothing decoded yet, and the call did not wait";
  ASSERT_TRUE(shows(40));
  const image_t* dark = grid_liveview_decode(grid, camera, seen);
  EXPECT_TRUE(version_eq(seen, camera->camera.liveview.image_version));

  grid_liveview_update(grid);
  store(make_level_jpeg(200));
  EXPECT_EQ(grid_liveview_decode(grid, camera, seen), dark) << "the image it had while the new frame decodes";
  EXPECT_NEAR(level_of(dark), 40, 4);
  ASSERT_TRUE(shows(200));
  const image_t* light = grid_liveview_decode(grid, camera, seen);
  EXPECT_NE(light, dark);
  EXPECT_TRUE(version_eq(seen, camera->camera.liveview.image_version));

  std::string corrupt = make_level_jpeg(180);
  for (size_t i = 20; i < corrupt.size(); ++i) corrupt[i] = char(0xA5 ^ i);
  tltest::log_capture log;
  grid_liveview_update(grid);
  store(corrupt);
  int nulls = 0;
  ASSERT_TRUE(tltest::eventually([&] {
    nulls += grid_liveview_decode(grid, camera, seen) == nullptr;
    return log.contains("failed to decode live view frame");
  }));
  EXPECT_EQ(nulls, 1) << "the call that took the bad frame over";
  EXPECT_EQ(grid_liveview_decode(grid, camera, seen), light);
  EXPECT_EQ(errors(log, "App"), 1);
}

// Stopping with frames queued and under way: the decodes end, nothing leaks
// or outlives the cameras, and the frames still show, decoded in the call.
TEST_F(GridLiveview, StoppingTheDecodeThreadsLeavesNoFrameBehind) {
  std::vector<gridcamera_t*> cameras = {camera};
  for (int i = 0; i < 15; ++i)
    cameras.push_back(grid_find_camera(grid, text(("Nikon|D5300|x" + std::to_string(i)).c_str()), true));
  const std::string bytes = make_level_jpeg(90, 320, 240);
  buffer_scope frame;
  buffer_set(frame, bytes.data(), bytes.size());
  ASSERT_TRUE(grid_liveview_start_decoding(grid, 1));
  version_t seen;
  version_init(seen);
  grid_liveview_update(grid);
  for (gridcamera_t* c : cameras) {
    grid_liveview_store(grid, c, frame);
    EXPECT_EQ(grid_liveview_decode(grid, c, seen), nullptr);
  }
  grid_liveview_stop_decoding(grid);
  EXPECT_FALSE(grid_liveview_is_decoding(grid));
  for (gridcamera_t* c : cameras) EXPECT_NEAR(level_of(grid_liveview_decode(grid, c, seen)), 90, 4);

  // Started again, then closed with decodes in flight: the close ends them.
  ASSERT_TRUE(grid_liveview_start_decoding(grid, 2));
  const std::string next = make_level_jpeg(30, 320, 240);
  buffer_set(frame, next.data(), next.size());
  grid_liveview_update(grid);
  for (gridcamera_t* c : cameras) {
    grid_liveview_store(grid, c, frame);
    grid_liveview_decode(grid, c, seen);
  }
}
