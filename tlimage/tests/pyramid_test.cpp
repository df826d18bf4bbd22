/*
 * Checks how a photo becomes a chain of halved JPEG levels in a cache folder, and how those levels
 * are found again later. The tests write a photo, load or save it under a key, then compare the
 * level files, the log lines and the images held in memory. Images are seen through pin tokens: a
 * pin call returns a token, 0 meaning nothing was pinned, and another thread trades the token for
 * the resource. Tests that reopen a pyramid first close the earlier one and call
 * clear_resource_cache, so that the second load has to work from the files.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "resource_test_support.h"
#include "tl/core/context.h"
#include "tl/core/runtime.h"
#include "tl/image/cachedimage.h"
#include "tl/image/exif.h"

using namespace tl;
using namespace restest;

namespace {

struct size_t2 {
  uint32_t w, h;
};

using pyramid = imagetest::cachedimage_scope;

// Gives each test an emptied cache folder below the data folder and a separate temporary folder
// for photos. Photos stay outside the cache, so cache_files lists only what the pyramid code
// wrote.
class Pyramid : public ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    dirname_init(cache_);
    dirname_set(cache_, get_datadir(), "cache");
    filesys_delete(cache_);  // as the image thread does at start
    src_dir_ = tltest::make_temp_dir("pyramid");
    // A fatal failure here keeps the test body from running, so no test builds photo paths on an
    // empty folder name.
    ASSERT_FALSE(src_dir_.empty());
  }
  void TearDown() override {
    dirname_term(cache_);
    ResourceFixture::TearDown();
  }

  std::string cache_path() const { return dirname_cstr(cache_); }
  // The level appears twice, as subfolder and as suffix: level 2 of key "mem" is
  // <cache>/2/mem_2.jpeg.
  std::string level_file(int level, const std::string& key) const {
    return cache_path() + "/" + std::to_string(level) + "/" + key + "_" + std::to_string(level) + ".jpeg";
  }
  // Every file under the cache folder.
  std::set<std::string> cache_files() const {
    stringarray_scope list;
    filesys_find(cache_, true, list);
    // A set makes comparisons independent of the order in which the folder is listed.
    std::set<std::string> out;
    for (size_t i = 0; i < stringarray_size(list); ++i) out.insert(string_cstr(stringarray_get(list, i)));
    return out;
  }
  std::string source(const std::string& name, uint32_t w, uint32_t h) const {
    std::string p = src_dir_ + "/" + name;
    write_jpeg(p, w, h);
    return p;
  }
  // The size a JPEG file declares.
  static size_t2 file_size(const std::string& path) {
    text tp(path);
    buffer_scope b;
    int64_t ts = 0;
    // A function that returns a value cannot use ASSERT macros, so a failed load or query is
    // recorded and the function goes on. The caller's size checks then run on whatever the surface
    // holds.
    EXPECT_TRUE(filesys_load(tp, b, ts)) << path;
    imagetest::imagecodec_scope codec;
    imageformat_t format = IMAGEFORMAT_Unknown;
    surface_t s;
    surface_init(s);
    imagetest::exif_scope exif;
    EXPECT_TRUE(imagecodec_query(codec, b, format, s, exif)) << path;
    return {s.width, s.height};
  }
  // Takes a pin over on another thread and reports what it held.
  static surface_t unpin_elsewhere(uint64_t token) {
    // The result stays as surface_init leaves it when the token cannot be redeemed, token 0
    // included, so the callers' size checks also prove that the pin was good. The thread writes it
    // and the caller reads it only after join, so no lock is needed.
    surface_t s;
    surface_init(s);
    std::thread t([&] {
      tl::init();
      {
        // The inner block releases this handle before tl::term ends the library's use on this
        // thread.
        imageresource_scope h;
        if (imageresource_unpin(h, token)) s = image_surface(imageresource_obj(h));
      }
      tl::term();
    });
    t.join();
    return s;
  }

  dirname_t cache_;
  std::string src_dir_;
};

// One photo size and maximum with the level sizes expected from them.
struct levels_case_t {
  uint32_t w, h, max;
  bool has_level0;
  std::vector<size_t2> levels;  // from level 0 when has_level0, else from level 1
};

}  // namespace

TEST_F(Pyramid, LevelSizesAndFileNames) {
  // Sides are halved and rounded down while the larger one is above 65: 93x62 still gives 46x31,
  // where the chain ends. A photo within the maximum has no level 0 file, so its files start at
  // level 1. Otherwise level 0 is scaled to the maximum first: 6000x4000 at 4096 gives 4096x2730,
  // as 4000 * 4096 / 6000 is 2730.67.
  const levels_case_t cases[] = {
      {6000, 4000, 8192, false, {{3000, 2000}, {1500, 1000}, {750, 500}, {375, 250}, {187, 125}, {93, 62}, {46, 31}}},
      {6000, 4000, 4096, true, {{4096, 2730}, {2048, 1365}, {1024, 682}, {512, 341}, {256, 170}, {128, 85}, {64, 42}}},
      {4000, 6000, 4096, true, {{2730, 4096}, {1365, 2048}, {682, 1024}, {341, 512}, {170, 256}, {85, 128}, {42, 64}}},
      {130, 40, 8192, false, {{65, 20}}},
      {65, 65, 8192, false, {}},
      // Halving would reach a side of 0 while the other is above 65.
      {132, 3, 8192, false, {{66, 1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // All cases share one cache folder, so each needs its own key to keep its files apart.
    const std::string key = "key" + std::to_string(n++);
    SCOPED_TRACE(key + ": " + std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.max));
    std::string src = source(key + ".jpeg", c.w, c.h);
    filename_t fn;
    filename_init(fn);
    filename_set(fn, src.c_str());
    text tkey(key);
    tltest::log_capture log;
    {
      pyramid p;
      ASSERT_TRUE(cachedimage_load(p, cache_, fn, tkey, c.max));
      EXPECT_TRUE(
          log.contains("computed " + std::to_string(c.w) + "x" + std::to_string(c.h) + " image thumbnails in: "));
      std::set<std::string> expected;
      // Maps the index in the table to a level number: without a level 0, levels[0] is level 1.
      int first = c.has_level0 ? 0 : 1;
      for (size_t i = 0; i < c.levels.size(); ++i) {
        int level = first + int(i);
        std::string f = level_file(level, key);
        expected.insert(f);
        size_t2 got = file_size(f);
        EXPECT_EQ(got.w, c.levels[i].w) << f;
        EXPECT_EQ(got.h, c.levels[i].h) << f;
        // The level's image stays in memory with the photo's orientation.
        surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, level));
        EXPECT_EQ(s.width, c.levels[i].w) << level;
        EXPECT_EQ(s.height, c.levels[i].h) << level;
      }
      // The folder also holds the files of earlier cases. The slash and underscore around the key
      // keep one key from matching a longer one, and comparing whole sets also catches files that
      // should not exist.
      std::set<std::string> got = cache_files();
      std::set<std::string> mine;
      for (const auto& f : got)
        if (f.find("/" + key + "_") != std::string::npos) mine.insert(f);
      EXPECT_EQ(mine, expected);
      // Levels that were not made pin nothing.
      EXPECT_EQ(cachedimage_pin_texture(p, first + int(c.levels.size())), 0u);
    }
    filename_term(fn);
    clear_resource_cache();
  }
}

// A camera's photo keeps its own pixels under the device's largest side; only
// a photo beyond the pixel bound gets a smaller level 0.
TEST(PyramidBounds, LevelZeroKeepsThePhotoWithinBothBounds) {
  // Both the side and the pixel count can shrink a photo. 9000x7500 at 8192 is limited by its side
  // and gives 8192x6826. 12000x9000 fits 16384 but has 108 million pixels, so both sides are
  // scaled by about 0.788 to 9459x7094. A maximum of 0 sets no side limit here, leaving the pixel
  // bound alone, and 100000x10 shows a short side of 1.6 rounding down to 1.
  struct bound_case_t {
    uint32_t w, h, max, w0, h0;
  } cases[] = {
      {6000, 4000, 16384, 6000, 4000},  {8256, 5504, 16384, 8256, 5504}, {8192, 8192, 16384, 8192, 8192},
      {6000, 4000, 4096, 4096, 2730},   {9000, 7500, 8192, 8192, 6826},  {16000, 16000, 16384, 8192, 8192},
      {12000, 9000, 16384, 9459, 7094}, {20000, 20000, 0, 8192, 8192},   {100000, 10, 16384, 16384, 1},
  };
  for (const bound_case_t& c : cases) {
    uint32_t w0 = 0, h0 = 0;
    cachedimage_level0_size(c.w, c.h, c.max, w0, h0);
    EXPECT_EQ(w0, c.w0) << c.w << "x" << c.h << " max " << c.max;
    EXPECT_EQ(h0, c.h0) << c.w << "x" << c.h << " max " << c.max;
    // The product is taken in 64 bits, so an oversized result cannot wrap around and pass the
    // check.
    EXPECT_LE(uint64_t(w0) * h0, CACHEDIMAGE_MAX_PIXELS);
  }
}

// The maximum is a setting from outside; however small, level 1 is made, so
// the next load finds the pyramid complete instead of building it again.
TEST_F(Pyramid, TinyMaximumStillMakesLevelOne) {
  // Level 1 needs a level 0 with a side above 65, so smaller maximums act as 66: 200x100 becomes
  // 66x33, then 33x16. From 66 on the maximum counts as given, so 100 yields 100x50 and 50x25.
  struct tiny_case_t {
    uint32_t max;
    size_t2 level0, level1;
  };
  const tiny_case_t cases[] = {
      {0, {66, 33}, {33, 16}},  {1, {66, 33}, {33, 16}},  {64, {66, 33}, {33, 16}},
      {65, {66, 33}, {33, 16}}, {66, {66, 33}, {33, 16}}, {100, {100, 50}, {50, 25}},
  };
  for (const tiny_case_t& c : cases) {
    const std::string key = "tiny" + std::to_string(c.max);
    SCOPED_TRACE(key);
    const std::string src = source(key + ".jpeg", 200, 100);
    filename_scope fn;
    filename_set(fn, src.c_str());
    text tkey(key);
    {
      pyramid p;
      ASSERT_TRUE(cachedimage_load(p, cache_, fn, tkey, c.max));
    }
    size_t2 got = file_size(level_file(0, key));
    EXPECT_EQ(got.w, c.level0.w);
    EXPECT_EQ(got.h, c.level0.h);
    got = file_size(level_file(1, key));
    EXPECT_EQ(got.w, c.level1.w);
    EXPECT_EQ(got.h, c.level1.h);
    clear_resource_cache();
    // Capturing starts after the first load, whose own "computed" line would otherwise be counted.
    // No such line now means the files were accepted as a complete pyramid.
    tltest::log_capture log;
    pyramid p;
    EXPECT_TRUE(cachedimage_load(p, cache_, fn, tkey, c.max));
    EXPECT_EQ(count_lines(log, "computed "), 0u);
  }
}

TEST_F(Pyramid, CompletePyramidOpensWithoutDecoding) {
  std::string src = source("photo.jpeg", 200, 100);
  filename_scope fn;
  filename_set(fn, src.c_str());
  text key("done");
  {
    pyramid p;
    ASSERT_TRUE(cachedimage_load(p, cache_, fn, key, 8192));
  }
  text tsrc(src);
  // With the photo gone, the second load can succeed only from the level files, although fn still
  // names the photo.
  ASSERT_TRUE(filesys_delete(tsrc));
  clear_resource_cache();

  tltest::log_capture log;
  pyramid p;
  EXPECT_TRUE(cachedimage_load(p, cache_, fn, key, 8192));
  EXPECT_EQ(count_lines(log, "decoded "), 0u);
  EXPECT_EQ(count_lines(log, "computed "), 0u);
  // A level read back from its file has no orientation.
  surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, 1));
  EXPECT_EQ(s.width, 100u);
  EXPECT_EQ(s.height, 50u);
  EXPECT_EQ(s.orientation, ORIENTATION_Unknown);
  // The count was 0 right after the load, so the level's file is decoded only once the level is
  // asked for.
  EXPECT_EQ(count_lines(log, "decoded 100x50 JPEG in "), 1u);
  // No level 0 and no photo to fall back to.
  EXPECT_EQ(cachedimage_pin_texture(p, 0), 0u);
}

TEST_F(Pyramid, SaveFromMemoryKeepsOrientation) {
  pixelbuffer_scope px;
  make_pixels(px, 200, 100, 0, ORIENTATION_Rotate90);
  imagetest::image_scope image;
  image_set(image, IMAGEFORMAT_JPEG, px);
  text key("mem");
  {
    pyramid p;
    cachedimage_save(p, cache_, image, key, 8192);
    surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, 1));
    EXPECT_EQ(s.width, 100u);
    EXPECT_EQ(s.orientation, ORIENTATION_Rotate90);
    // Level 1 is 100x50, still above 65 on its larger side, so a 50x25 level 2 follows.
    EXPECT_TRUE(filesys_exists(text(level_file(2, "mem"))));
    // Built from memory: level 0 has neither a file nor a photo behind it.
    EXPECT_EQ(cachedimage_pin_texture(p, 0), 0u);
  }
  {
    // Saving again over a complete pyramid is a caller's fault, and rewrites it.
    tltest::expect_asserts guard;
    pyramid p;
    cachedimage_save(p, cache_, image, key, 8192);
    EXPECT_EQ(guard.count(), 1u);
    EXPECT_TRUE(filesys_exists(text(level_file(1, "mem"))));
  }
  clear_resource_cache();
  pyramid p;
  // A load without a photo name succeeds because the saved levels are complete.
  filename_t none;
  filename_init(none);
  ASSERT_TRUE(cachedimage_load(p, cache_, none, key, 8192));
  filename_term(none);
  surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, 1));
  EXPECT_EQ(s.width, 100u);
  // The saved image was Rotate90, so an unknown orientation shows that this level came from its
  // file and not from memory.
  EXPECT_EQ(s.orientation, ORIENTATION_Unknown);
}

// At 65x65 no level is made, so the photo itself serves as level 0. The histogram is taken from
// level 1, which does not exist here, hence token 0 and the logged failure.
TEST_F(Pyramid, SmallPhotoHasNoFiles) {
  std::string src = source("small.jpeg", 65, 65);
  filename_scope fn;
  filename_set(fn, src.c_str());
  text key("small");
  tltest::log_capture log;
  pyramid p;
  ASSERT_TRUE(cachedimage_load(p, cache_, fn, key, 8192));
  EXPECT_TRUE(cache_files().empty());
  surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, 0));
  EXPECT_EQ(s.width, 65u);
  EXPECT_EQ(s.height, 65u);
  EXPECT_EQ(cachedimage_pin_histogram(p), 0u);
  EXPECT_TRUE(log.contains("failed to compute image histogram: " + src));
}

TEST_F(Pyramid, HistogramOfLevelOne) {
  std::string src = source("hist.jpeg", 200, 100);
  filename_scope fn;
  filename_set(fn, src.c_str());
  text key("hist");
  tltest::log_capture log;
  // Declared outside the block because the token is redeemed after the pyramid has closed: the pin
  // alone must keep the histogram alive.
  uint64_t token = 0;
  {
    pyramid p;
    ASSERT_TRUE(cachedimage_load(p, cache_, fn, key, 8192));
    token = cachedimage_pin_histogram(p);
    ASSERT_NE(token, 0u);
    // The level's own handle still holds its image.
    surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, 1));
    EXPECT_EQ(s.width, 100u);
  }
  EXPECT_TRUE(log.contains("computed image histogram in: "));
  // Starts at -1 so that a failed unpin can be told from a histogram whose bins are all zero.
  float total = -1;
  std::thread t([&] {
    tl::init();
    {
      histogramresource_scope h;
      if (histogramresource_unpin(h, token)) {
        total = 0;
        for (float v : histogram_data(histogramresource_obj(h)).channels[HISTOGRAM_Luminance].bins) total += v;
      }
    }
    tl::term();
  });
  t.join();
  // Each pixel of the 100x50 level 1 adds one to a luminance bin, so the bins sum to 5000.
  EXPECT_EQ(total, 100.0f * 50.0f);
}

// A level that cannot be written stays in memory and the pyramid goes on.
TEST_F(Pyramid, UnwritableCacheFolder) {
  // An ordinary file stands where the cache folder should be, so no level subfolder can be created
  // below it.
  std::string blocker = src_dir_ + "/not-a-folder";
  text tb(blocker);
  buffer_scope b;
  buffer_set(b, "x", 1);
  ASSERT_TRUE(filesys_save(tb, b, FILEFLAG_None));
  dirname_scope bad;
  dirname_set(bad, tb);
  std::string src = source("photo.jpeg", 200, 100);
  filename_scope fn;
  filename_set(fn, src.c_str());
  text key("nowrite");
  tltest::log_capture log;
  {
    pyramid p;
    EXPECT_TRUE(cachedimage_load(p, bad, fn, key, 8192));
    EXPECT_EQ(count_lines(log, "failed to save image: " + blocker + "/"), 2u);  // levels 1 and 2
    surface_t s = unpin_elsewhere(cachedimage_pin_texture(p, 2));
    EXPECT_EQ(s.width, 50u);
    EXPECT_EQ(s.height, 25u);
    // No histogram is handed out here, even though the levels themselves can still be pinned from
    // memory.
    EXPECT_EQ(cachedimage_pin_histogram(p), 0u);
  }
}

TEST_F(Pyramid, OnlyPlainKeysNameFiles) {
  // These keys hold path separators, dot names or a control character, which could lead a file
  // name out of its level folder or make it invalid.
  const char* refused[] = {"../../escape", "a/b", "a\\b", "..", ".", "", "ctl\x01"};
  std::string src = source("photo.jpeg", 200, 100);
  filename_scope fn;
  filename_set(fn, src.c_str());
  for (const char* k : refused) {
    SCOPED_TRACE(k);
    text key(k);
    pyramid p;
    tltest::log_capture log;
    EXPECT_FALSE(cachedimage_load(p, cache_, fn, key, 8192));
    EXPECT_TRUE(log.contains("thumbnail key refused"));
    EXPECT_EQ(cachedimage_pin_texture(p, 1), 0u);
  }
  std::string long_key(201, 'k');
  text too_long(long_key);
  pyramid p;
  EXPECT_FALSE(cachedimage_load(p, cache_, fn, too_long, 8192));
  EXPECT_TRUE(cache_files().empty());
  // This is where "../../escape" would land: <data>/cache/1/../../escape_1.jpeg resolves to the
  // data folder itself.
  text escaped(std::string(dirname_cstr(get_datadir())) + "/escape_1.jpeg");
  EXPECT_FALSE(filesys_exists(escaped));

  text uuid("6f1c2b7e-0d4a-4c3e-9b8a-2f5d7e9c1a34");
  pyramid ok;
  ASSERT_TRUE(cachedimage_load(ok, cache_, fn, uuid, 8192));
  EXPECT_TRUE(cache_files().count(level_file(1, "6f1c2b7e-0d4a-4c3e-9b8a-2f5d7e9c1a34")));
}

TEST_F(Pyramid, PhotoThatDoesNotDecode) {
  std::string src = src_dir_ + "/broken.jpeg";
  text tsrc(src);
  buffer_scope b;
  // The two bytes that start a JPEG followed by plain text, 13 bytes in all, so the file looks
  // like a JPEG but holds no image.
  buffer_set(b, "\xFF\xD8 not really", 13);
  ASSERT_TRUE(filesys_save(tsrc, b, FILEFLAG_None));
  filename_scope fn;
  filename_set(fn, src.c_str());
  text key("broken");
  tltest::log_capture log;
  pyramid p;
  EXPECT_FALSE(cachedimage_load(p, cache_, fn, key, 8192));
  EXPECT_TRUE(log.contains("failed to decode image: " + src));
  EXPECT_TRUE(cache_files().empty());
}
