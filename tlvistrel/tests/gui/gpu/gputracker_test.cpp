// Textures, photo records and the texture tracker against a stand-in image
// node on the test thread (recording backend).
#include <gtest/gtest.h>

#include <vector>

#include "gui/gpu/gpu.h"
#include "guitest.h"
#include "tl/core/config.h"
#include "tl/core/resource.h"
#include "tl/core/time.h"
#include "tl/grid/gridphoto.h"
#include "tltest.h"

namespace {

TEST(GpuPhotoLevels, LevelForTheOnScreenWidth) {
  struct case_t {
    uint32_t w, h, max;
    bool swaps;
    float onscreen;
    int level;
  } cases[] = {
      {6000, 4000, 8192, false, 3001, 0},
      {6000, 4000, 8192, false, 3000, 1},
      {6000, 4000, 8192, false, 1501, 1},
      {6000, 4000, 8192, false, 1500, 2},
      {6000, 4000, 8192, false, 187, 5},
      {6000, 4000, 8192, false, 94, 5},
      {6000, 4000, 8192, false, 93, 6},
      {6000, 4000, 8192, false, 47, 6},
      {6000, 4000, 8192, false, 46, 7},
      {6000, 4000, 8192, false, 100, 5},
      // Clamped to 4096 x 2730 first: the coarsest level is 6.
      {6000, 4000, 4096, false, 10, 6},
      // Turned by 90 degrees the on-screen width is compared with the height.
      {6000, 4000, 8192, true, 2001, 0},
      {6000, 4000, 8192, true, 2000, 1},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(gpuphoto_choose_level(c.w, c.h, c.swaps, c.onscreen, c.max), c.level)
        << c.w << "x" << c.h << " max " << c.max << " at " << c.onscreen << (c.swaps ? " turned" : "");
}

// What the Loupe measures its scale against: the photo's own size whenever
// level 0 is that photo bounded, else level 0 (a RAW's preview, an asset).
TEST(GpuPhotoLevels, OwnSizeBehindLevelZero) {
  struct case_t {
    const char* name;
    uint32_t rw, rh, lw, lh, max, w, h;
  } cases[] = {
      {"a 24 MP photo at its own size", 6000, 4000, 6000, 4000, 16384, 6000, 4000},
      {"a photo beyond the pixel bound", 16000, 16000, 8192, 8192, 16384, 16000, 16000},
      {"a photo beyond a small device", 6000, 4000, 4096, 2730, 4096, 6000, 4000},
      {"a RAW whose preview is smaller", 6000, 4000, 1620, 1080, 16384, 1620, 1080},
      {"no size in the record", 0, 0, 3000, 2000, 16384, 3000, 2000},
  };
  for (const case_t& c : cases) {
    uint32_t w = 0, h = 0;
    gpuphoto_own_size(c.rw, c.rh, c.lw, c.lh, c.max, w, h);
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
  }
}

struct TrackerFixture : testing::Test {
  void SetUp() override {
    gputracker_t& t = gpu_tracker(dev.gpu);
    view.reset(new guitest::view(dev.gpu));
    t.imagenode = guitest::imagenode_id;
    t.imagenode_user = &node;
    pins_before = tl::resource_num_pins();
  }
  void TearDown() override {
    // Owners retire their assets before the last view goes.
    gputracker_t& t = gpu_tracker(dev.gpu);
    while (tl::array_not_empty(t.assets)) gputracker_destroy_photo(t, tl::array_get(t.assets, 0));
    view.reset();
    EXPECT_EQ(tl::resource_num_pins(), pins_before);
  }
  gpuphoto_t* asset() {
    gpuphoto_t* p = gputracker_create_photo(gpu_tracker(dev.gpu));
    tl::filename_t f;
    tl::filename_init(f);
    tl::filename_set(f, tl::string_make("/nowhere/asset.jpg"));
    gpuphoto_set_asset(*p, f);
    tl::filename_term(f);
    return p;
  }
  // End of a frame: the queue is sent, then the purge runs.
  void end_frame() {
    gputracker_load_pending(gpu_tracker(dev.gpu));
    gputracker_unload_unused(gpu_tracker(dev.gpu));
    guitest::pump();
  }
  guitest::device dev;
  guitest::imagenode node;
  std::unique_ptr<guitest::view> view;
  uint32_t pins_before = 0;
};

TEST_F(TrackerFixture, RepliesTakeOverOrReleaseEveryPin) {
  gputracker_t& t = gpu_tracker(dev.gpu);
  gpuphoto_t* p = asset();
  gpuphoto_check(*p, 1u | 2u | 4u);
  end_frame();
  ASSERT_EQ(node.num_requests(), 1u);
  EXPECT_EQ(node.asked(0), 7u);
  EXPECT_EQ(p->requested, 7u);
  // Partial: levels 0 and 2 come, level 1 is left out.
  ASSERT_TRUE(node.reply(0, {guitest::pin_image(8, 8), 0, guitest::pin_image(2, 2)}));
  guitest::pump();
  EXPECT_EQ(p->loaded, 5u);
  EXPECT_EQ(p->failed, 2u);
  EXPECT_EQ(p->requested, 0u);
  EXPECT_EQ(tl::array_size(t.photos_loaded), 1u);
  // Uploading until the layer releases the memory; the next draw lets the image go.
  EXPECT_EQ(p->textures[0].resource_refcount, 1);
  tl::gfx_frame();
  EXPECT_EQ(p->textures[0].resource_refcount, 0);
  EXPECT_TRUE(tl::imageresource_is_valid(p->textures[0].resource));
  gputexture_handle(p->textures[0]);
  EXPECT_FALSE(tl::imageresource_is_valid(p->textures[0].resource));
  EXPECT_EQ(t.num_textures, 2);
  EXPECT_EQ(t.texture_bytes, 8 * 8 * 4 + 2 * 2 * 4);

  // A nack with pins, and a stale reply nobody asked for, release theirs.
  gpuphoto_t* q = asset();
  gpuphoto_check(*q, 8u);
  end_frame();
  ASSERT_EQ(node.num_requests(), 2u);
  ASSERT_TRUE(node.reply(1, {0, 0, 0, guitest::pin_image(4, 4)}, true));
  ASSERT_TRUE(node.reply(1, {guitest::pin_image(4, 4)}));  // answered twice: the second is stale
  guitest::pump();
  EXPECT_EQ(q->failed, 8u);
  EXPECT_EQ(q->loaded, 0u);

  // A level refused because its earlier upload is pending releases its pin.
  gputexture_t busy;
  gputexture_init(busy, &t);
  EXPECT_TRUE(gputexture_load(busy, guitest::pin_image(2, 2)));
  EXPECT_FALSE(gputexture_load(busy, guitest::pin_image(2, 2)));
  tl::gfx_frame();
  // An unsupported format is refused, the level fails, no pin stays.
  EXPECT_FALSE(gputexture_load(busy, guitest::pin_image(4, 4, tl::PIXELFORMAT_L_8)));
  EXPECT_FALSE(gputexture_is_loaded(busy));
  gputexture_term(busy);
  gputracker_destroy_photo(t, p);
  gputracker_destroy_photo(t, q);
  tl::config_t age;
  tl::config_init(age);
  tl::config_register(age, tl::string_make("tlvistrel.texture_agelimit"), tl::string_make("10"));
  tl::config_set(age, tl::string_make("0"));
  tl::time_set_test_offset(0, 1000);
  end_frame();
  tl::time_set_test_offset(0, 0);
  EXPECT_TRUE(tl::array_is_empty(t.deleted_assets));
  tl::config_set(age, tl::string_make("10"));
  tl::config_term(age);
}

TEST_F(TrackerFixture, FailedLevelsAreAskedAgainAfterABackOffThatDoubles) {
  // The clock moves only as the test moves it: a loaded machine's own
  // milliseconds would pass a back-off's last one.
  struct frozen_clock {
    frozen_clock() { tl::time_set_test_frozen(true); }
    ~frozen_clock() {
      tl::time_set_test_offset(0, 0);
      tl::time_set_test_frozen(false);
    }
  } frozen;
  gpuphoto_t* p = asset();
  int64_t offset = 0;
  const int64_t ticks_per_ms = tl::time_convert_units(1, tl::TIMEUNIT_Milliseconds, tl::TIMEUNIT_Ticks);
  for (int64_t delay : {2000, 4000, 8000}) {
    gpuphoto_check(*p, 1u);
    end_frame();
    const size_t n = node.num_requests();
    ASSERT_GE(n, 1u);
    ASSERT_TRUE(node.reply(n - 1, {}, true));
    guitest::pump();
    EXPECT_EQ(p->retry_delay_ms, delay);
    // Before the delay: no request.
    offset += (delay - 1) * ticks_per_ms;
    tl::time_set_test_offset(offset, 0);
    gpuphoto_check(*p, 1u);
    end_frame();
    EXPECT_EQ(node.num_requests(), n);
    offset += ticks_per_ms;
    tl::time_set_test_offset(offset, 0);
  }
  gpuphoto_check(*p, 1u);
  end_frame();
  tl::time_set_test_offset(0, 0);
  ASSERT_TRUE(node.reply(node.num_requests() - 1, {guitest::pin_image(4, 4)}));
  guitest::pump();
  EXPECT_EQ(p->loaded, 1u);
  EXPECT_EQ(p->retry_delay_ms, 0);
  gputracker_destroy_photo(gpu_tracker(dev.gpu), p);
}

TEST_F(TrackerFixture, ASendFailureAsksAgainNextFrame) {
  gputracker_t& t = gpu_tracker(dev.gpu);
  gpuphoto_t* p = asset();
  t.imagenode = [](void*) -> uint32_t { return 0; };
  gpuphoto_check(*p, 1u);
  {
    tltest::log_capture log;
    end_frame();
    EXPECT_TRUE(log.contains("failed to send GPU photo request"));
  }
  EXPECT_EQ(p->pending, 0u);
  EXPECT_EQ(p->requested, 0u);
  EXPECT_EQ(p->failed, 0u);
  t.imagenode = guitest::imagenode_id;
  gpuphoto_check(*p, 1u);
  end_frame();
  EXPECT_EQ(node.num_requests(), 1u);
  ASSERT_TRUE(node.reply(0, {}, true));
  guitest::pump();
  gputracker_destroy_photo(t, p);
}

TEST_F(TrackerFixture, LoadLimitsBoundTheQueueAndTheRequestsInFlight) {
  gputracker_t& t = gpu_tracker(dev.gpu);
  tl::config_t limit;
  tl::config_init(limit);
  tl::config_register(limit, tl::string_make("tlvistrel.texture_loadlimit"), tl::string_make("4"));
  struct case_t {
    const char* value;
    size_t first_frame;   // requests sent by a frame asking for 12 photos
    size_t second_frame;  // while those are in flight
  } cases[] = {{"0", 1, 0}, {"4", 5, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.value);
    tl::config_set(limit, tl::string_make(c.value));
    gputracker_load_pending(t);  // picks the setting up
    std::vector<gpuphoto_t*> photos;
    for (int i = 0; i < 12; ++i) photos.push_back(asset());
    const size_t before = node.num_requests();
    for (gpuphoto_t* p : photos) gpuphoto_check(*p, 1u);
    end_frame();
    EXPECT_EQ(node.num_requests() - before, c.first_frame);
    for (gpuphoto_t* p : photos) gpuphoto_check(*p, 1u);
    end_frame();
    EXPECT_EQ(node.num_requests() - before - c.first_frame, c.second_frame);
    for (size_t i = before; i < node.num_requests(); ++i) node.reply(i, {}, true);
    guitest::pump();
    for (gpuphoto_t* p : photos) gputracker_destroy_photo(t, p);
    end_frame();
  }
  tl::config_set(limit, tl::string_make("4"));
  tl::config_term(limit);
}

TEST_F(TrackerFixture, ClosingWithRequestsInFlightWarnsOnceAndLaterRepliesAreIgnored) {
  gputracker_t& t = gpu_tracker(dev.gpu);
  gpuphoto_t* a = asset();
  gpuphoto_t* b = asset();
  gpuphoto_check(*a, 1u);
  gpuphoto_check(*b, 3u);
  end_frame();
  ASSERT_EQ(node.num_requests(), 2u);
  gputracker_destroy_photo(t, a);
  gputracker_destroy_photo(t, b);
  tltest::log_capture log;
  view.reset();
  int warnings = 0;
  for (const std::string& line : log.lines())
    if (line.find("discarding 2 GPU photo requests") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
  EXPECT_FALSE(t.open);
}

// Photo levels no view drew in its last frame stay within the idle budget,
// the least recently used going first; what a view draws stays, and when the
// views draw more than the budget, as much idle stays as they draw.
TEST_F(TrackerFixture, IdleLevelsBeyondTheBudgetGoLeastRecentlyUsedFirst) {
  gputracker_t& t = gpu_tracker(dev.gpu);
  const uint32_t side = 1024;  // 4 MiB a level
  const int64_t level_bytes = int64_t(side) * side * 4;
  ASSERT_EQ(GPUTRACKER_IDLE_BYTES, 4 * level_bytes);
  const int64_t now = tl::time_usec();
  // One level of a new asset, loaded and last used `ago_ms` before now.
  auto load = [&](uint32_t w, uint32_t h, int64_t ago_ms) {
    gpuphoto_t* p = asset();
    gpuphoto_check(*p, 1u);
    gputracker_load_pending(t);
    guitest::pump();
    if (node.num_requests() == 0) return p;
    EXPECT_TRUE(node.reply(node.num_requests() - 1, {guitest::pin_image(w, h)}));
    guitest::pump();
    tl::gfx_frame();
    gputexture_handle(p->textures[0]);
    p->textures[0].timestamp = now - ago_ms * 1000;
    return p;
  };
  // As the scene draws a level: stamped, then drawn.
  auto draw = [&](gpuphoto_t* p) {
    guitest::frame(*view, 100, 100, [p] {
      gputexture_surface(p->textures[0]);
      ImGui::Image(gputexture_to_ImTextureID(&p->textures[0]), ImVec2(4, 4));
    });
  };
  auto loaded = [](const std::vector<gpuphoto_t*>& photos) {
    std::vector<bool> got;
    for (const gpuphoto_t* p : photos) got.push_back(gputexture_is_loaded(p->textures[0]));
    return got;
  };
  // The oldest drawn, five idle (20 MiB): the oldest idle one goes.
  std::vector<gpuphoto_t*> photos;
  for (int i = 0; i < 6; ++i) photos.push_back(load(side, side, 100 - i));
  draw(photos[0]);
  EXPECT_EQ(photos[0]->textures[0].view_refcount, 1);
  EXPECT_EQ(loaded(photos), (std::vector<bool>{true, false, true, true, true, true}));
  EXPECT_EQ(tl::array_size(t.photos_loaded), 5u);
  // A level of 20 MiB drawn instead: six idle levels (24 MiB) come down to
  // 20, the least recently used (photo 2) going.
  photos.push_back(load(side, side, 1));
  photos.push_back(load(2560, 2048, 0));
  draw(photos[7]);
  EXPECT_EQ(loaded(photos), (std::vector<bool>{true, false, false, true, true, true, true, true}));
}

// A grid photo's record goes with its last texture, or at once when it never
// loaded; the next frame that draws the photo makes a new one, which loads.
TEST_F(TrackerFixture, AGridPhotosRecordGoesWithItsLastTexture) {
  gputracker_t& t = gpu_tracker(dev.gpu);
  tl::gridphoto_t photo;
  tl::gridphoto_init(photo);
  photo.is_saved = true;
  photo.photo.is_image = true;
  photo.index = 2;
  gpuphoto_t* p = gputracker_get_photo(t, &photo);
  ASSERT_NE(p, nullptr);
  gpuphoto_check(*p, 1u);
  gputracker_load_pending(t);
  guitest::pump();
  ASSERT_EQ(node.num_requests(), 1u);
  EXPECT_TRUE(node.reply(0, {guitest::pin_image(64, 64)}));
  guitest::pump();
  tl::gfx_frame();
  gputexture_handle(p->textures[0]);
  ASSERT_TRUE(gputexture_is_loaded(p->textures[0]));
  p->textures[0].timestamp = tl::time_usec();
  end_frame();
  EXPECT_EQ(tl::array_get(t.photos, 2), p) << "a level used now stays";

  p->textures[0].timestamp = tl::time_usec() - (t.agelimit + 60) * 1000000;
  end_frame();
  EXPECT_EQ(tl::array_get(t.photos, 2), nullptr);
  gpuphoto_t* again = gputracker_get_photo(t, &photo);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->loaded, 0u);
  gpuphoto_check(*again, 1u);
  gputracker_load_pending(t);
  guitest::pump();
  EXPECT_EQ(node.num_requests(), 2u);
  EXPECT_TRUE(node.reply(1, {guitest::pin_image(64, 64)}));
  guitest::pump();

  // One drawn while the load queue was full never loaded: it goes too.
  tl::gridphoto_t passed;
  tl::gridphoto_init(passed);
  passed.is_saved = true;
  passed.index = 5;
  ASSERT_NE(gputracker_get_photo(t, &passed), nullptr);
  end_frame();
  EXPECT_EQ(tl::array_get(t.photos, 5), nullptr);
  EXPECT_NE(tl::array_get(t.photos, 2), nullptr);
  view.reset();
  tl::gridphoto_term(passed);
  tl::gridphoto_term(photo);
}

TEST(GpuTexture, ShutdownWithAnUploadPendingReleasesItFirst) {
  guitest::device dev;
  gputracker_t& t = gpu_tracker(dev.gpu);
  const uint32_t pins = tl::resource_num_pins();
  {
    guitest::view v(dev.gpu);
    gpuphoto_t* p = gputracker_create_photo(t);
    ASSERT_TRUE(gputexture_load(p->textures[0], guitest::pin_image(16, 16)));
    EXPECT_EQ(p->textures[0].resource_refcount, 1);
    gputracker_destroy_photo(t, p);
    // The last view goes with the upload pending: its release must come before the record goes.
  }
  EXPECT_EQ(tl::resource_num_pins(), pins);
}

TEST(GpuTexture, PurgeIsStrictlyEarlierAndSparesWhatAViewDrew) {
  guitest::device dev;
  guitest::view v(dev.gpu);
  gputexture_t tex;
  gputexture_init(tex, &gpu_tracker(dev.gpu));
  ASSERT_TRUE(gputexture_load(tex, guitest::pin_image(4, 4)));
  tl::gfx_frame();
  const int64_t used = gputexture_surface(tex).width ? tex.timestamp : 0;
  EXPECT_FALSE(gputexture_purge(tex, used));
  // Drawn by a frame: pinned until that view's next frame.
  guitest::frame(v, 100, 100, [&tex] { ImGui::Image(gputexture_to_ImTextureID(&tex), ImVec2(4, 4)); });
  EXPECT_EQ(tex.view_refcount, 1);
  EXPECT_FALSE(gputexture_purge(tex, INT64_MAX));
  guitest::frame(v, 100, 100, [] {});
  EXPECT_EQ(tex.view_refcount, 0);
  EXPECT_TRUE(gputexture_purge(tex, used + 1));
  EXPECT_FALSE(gputexture_is_loaded(tex));
  gputexture_term(tex);
}

}  // namespace
