#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "resource_test_support.h"
#include "tl/core/runtime.h"
#include "tl/image/histogram.h"
#include "tl/image/imageresource.h"

using namespace tl;
using namespace restest;

namespace {

// Threads released together, so that they ask the cache at the same moment.
struct start_gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

class ImageResource : public ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    dir_ = tltest::make_temp_dir("imgres");
    ASSERT_FALSE(dir_.empty());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace

TEST_F(ImageResource, ConcurrentDecodesOfOneFileDecodeOnce) {
  const std::string p = path("shared.jpeg");
  write_jpeg(p, 64, 40, 1);
  text tp(p);
  // This thread holds an outdated image: the decoders pass the fast path,
  // find it stale and queue for the lock, which they can only take once it
  // is let go; then they race for it.
  imageresource_scope holder;
  ASSERT_TRUE(imageresource_decode(holder, tp));
  write_jpeg(p, 64, 48, 2);
  set_mtime(p, 1700000000, 0);
  tltest::log_capture log;

  constexpr int N = 4;
  std::vector<const image_t*> seen(N, nullptr);
  std::vector<uint32_t> heights(N, 0);
  std::mutex m;
  std::condition_variable cv;
  int ready = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i)
    threads.emplace_back([&, i] {
      tl::init();
      {
        imageresource_scope h;
        {
          std::lock_guard<std::mutex> lock(m);
          ++ready;
        }
        cv.notify_all();
        if (imageresource_decode(h, tp)) {
          seen[i] = &imageresource_obj(h);
          heights[i] = image_surface(imageresource_obj(h)).height;
        }
      }
      tl::term();
    });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return ready == N; });
  }
  imageresource_release(holder);
  for (auto& t : threads) t.join();

  EXPECT_EQ(count_lines(log, "decoded 64x48 JPEG in "), 1u);
  EXPECT_TRUE(log.contains(p));
  for (int i = 0; i < N; ++i) {
    ASSERT_NE(seen[i], nullptr) << i;
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(heights[i], 48u);
  }
}

TEST_F(ImageResource, SecondHandleTakesTheFastPath) {
  const std::string p = path("fast.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  tltest::log_capture log;
  imageresource_scope a, b;
  ASSERT_TRUE(imageresource_decode(a, tp));
  ASSERT_TRUE(imageresource_decode(b, tp));
  EXPECT_EQ(count_lines(log, "decoded 64x48 JPEG in "), 1u);
  EXPECT_EQ(&imageresource_obj(a), &imageresource_obj(b));
  EXPECT_TRUE(version_eq(imageresource_version(a), imageresource_version(b)));
  EXPECT_EQ(image_format(imageresource_obj(a)), IMAGEFORMAT_JPEG);
  EXPECT_EQ(image_surface(imageresource_obj(a)).orientation, ORIENTATION_Unknown);
  // The bytes are shared in the File slot of the same resource.
  fileresource_t fr;
  fileresource_init(fr);
  EXPECT_TRUE(fileresource_load(fr, tp));
  EXPECT_EQ(fileresource_timestamp(fr), imageresource_timestamp(a));
  fileresource_term(fr);
}

// A rewrite the whole-second time cannot see: the same bytes again later in
// the same second, or other bytes under the very same time.
TEST_F(ImageResource, RewrittenFileIsDecodedAgain) {
  struct rewrite_t {
    const char* name;
    long first_nsec, second_nsec;
    uint32_t second_height;
    unsigned second_seed;
  } cases[] = {
      {"same second, same size", 100, 200, 48, 1},
      {"same time, other size", 100, 100, 40, 2},
  };
  const int64_t sec = 1700000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path(std::string("rewrite-") + std::to_string(c.second_height) + ".jpeg");
    uint64_t n1 = write_jpeg(p, 64, 48, 1);
    set_mtime(p, sec, c.first_nsec);
    text tp(p);
    imageresource_scope h;
    ASSERT_TRUE(imageresource_decode(h, tp));
    version_t first;
    version_init(first);
    version_set(first, imageresource_version(h));
    imageresource_clear(h);

    uint64_t n2 = write_jpeg(p, 64, c.second_height, c.second_seed);
    // Only the nanoseconds, or only the size, tell the files apart.
    if (c.first_nsec == c.second_nsec) {
      ASSERT_NE(n1, n2);
    } else {
      ASSERT_EQ(n1, n2);
    }
    set_mtime(p, sec, c.second_nsec);
    tltest::log_capture log;
    ASSERT_TRUE(imageresource_decode(h, tp));
    EXPECT_EQ(count_lines(log, "decoded 64x" + std::to_string(c.second_height)), 1u);
    EXPECT_EQ(image_surface(imageresource_obj(h)).height, c.second_height);
    EXPECT_TRUE(version_ne(imageresource_version(h), first));
    const uint8_t* px = pixelbuffer_ptr(image_buffer(imageresource_obj(h)));
    ASSERT_NE(px, nullptr);
    EXPECT_NEAR(px[2], 70 * c.second_seed, 8);  // blue of the second content
  }
}

TEST_F(ImageResource, DeletedOrBrokenFileGivesFalse) {
  const std::string p = path("gone.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  imageresource_scope h;
  ASSERT_TRUE(imageresource_decode(h, tp));
  imageresource_clear(h);  // the image stays cached
  text tgone(p);
  ASSERT_TRUE(filesys_delete(tgone));
  EXPECT_FALSE(imageresource_decode(h, tp));
  EXPECT_FALSE(imageresource_is_valid(h));

  const std::string junk = path("junk.jpeg");
  text tj(junk);
  buffer_scope b;
  buffer_set(b, "not an image", 12);
  ASSERT_TRUE(filesys_save(tj, b, FILEFLAG_None));
  histogramresource_scope hist;
  EXPECT_FALSE(imageresource_decode(h, tj));
  EXPECT_FALSE(histogramresource_compute(hist, tj));
  EXPECT_FALSE(histogramresource_is_valid(hist));
  // Nothing was left in the slots.
  EXPECT_FALSE(histogramresource_acquire(hist));
}

TEST_F(ImageResource, EncodeWritesAndPublishes) {
  const std::string p = path("enc/out.jpeg");
  text tp(p);
  pixelbuffer_scope px;
  make_pixels(px, 32, 16, 0, ORIENTATION_Rotate90);
  imageresource_scope h;
  ASSERT_TRUE(imageresource_encode(h, tp, FILEFLAG_CreateDir, IMAGEFORMAT_JPEG, px));
  EXPECT_TRUE(filesys_exists(tp));
  ASSERT_TRUE(imageresource_is_valid(h));
  filestamp_t stamp;
  ASSERT_TRUE(filestamp_query(stamp, tp));
  EXPECT_EQ(imageresource_timestamp(h), stamp.timestamp);
  // Decoding the written file reuses the published image (it keeps its orientation).
  tltest::log_capture log;
  imageresource_scope d;
  ASSERT_TRUE(imageresource_decode(d, tp));
  EXPECT_EQ(count_lines(log, "decoded "), 0u);
  EXPECT_EQ(&imageresource_obj(d), &imageresource_obj(h));
  EXPECT_EQ(image_surface(imageresource_obj(d)).orientation, ORIENTATION_Rotate90);
}

// A failed write must not pass for success (a full disk has to be noticed),
// yet the image is published so that its users go on.
TEST_F(ImageResource, EncodeFailureIsReported) {
  const std::string blocker = path("regular-file");
  text tb(blocker);
  buffer_scope b;
  buffer_set(b, "x", 1);
  ASSERT_TRUE(filesys_save(tb, b, FILEFLAG_None));
  struct case_t {
    const char* name;
    std::string path;
    imageformat_t format;
    const char* line;
  } cases[] = {
      {"unwritable folder", blocker + "/sub/out.jpeg", IMAGEFORMAT_JPEG, "failed to save image: "},
      {"format without encoder", path("out.png"), IMAGEFORMAT_PNG, "failed to encode PNG image: "},
  };
  pixelbuffer_scope px;
  make_pixels(px, 32, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text tp(c.path);
    tltest::log_capture log;
    imageresource_scope h;
    EXPECT_FALSE(imageresource_encode(h, tp, FILEFLAG_CreateDir, c.format, px));
    EXPECT_TRUE(log.contains(std::string(c.line) + c.path));
    EXPECT_FALSE(filesys_exists(tp));
    ASSERT_TRUE(imageresource_is_valid(h));
    EXPECT_EQ(image_format(imageresource_obj(h)), c.format);
    EXPECT_EQ(image_surface(imageresource_obj(h)).width, 32u);
    EXPECT_EQ(imageresource_timestamp(h), 0);
    EXPECT_TRUE(version_is_valid(imageresource_version(h)));
    // Another handle sees the published image, but no decode serves it for a file.
    imageresource_scope other;
    ASSERT_TRUE(resource_resolve(other->resource, tp));
    EXPECT_TRUE(imageresource_acquire(other));
    EXPECT_FALSE(imageresource_decode(other, tp));
  }
}

TEST_F(ImageResource, PinPassesTheImageToAnotherThread) {
  const std::string p = path("pin.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  imageresource_scope h;
  ASSERT_TRUE(imageresource_decode(h, tp));
  const image_t* mine = &imageresource_obj(h);
  uint64_t token = imageresource_pin(h);
  ASSERT_NE(token, 0u);
  imageresource_term(h);
  imageresource_init(h);

  const image_t* theirs = nullptr;
  bool second = true;
  std::thread t([&] {
    tl::init();
    {
      imageresource_scope other;
      if (imageresource_unpin(other, token)) theirs = &imageresource_obj(other);
      tltest::expect_asserts guard;
      imageresource_scope again;
      second = imageresource_unpin(again, token);
    }
    tl::term();
  });
  t.join();
  EXPECT_EQ(theirs, mine);
  EXPECT_FALSE(second);
  EXPECT_EQ(imageresource_pin(h), 0u);  // nothing held
}

TEST_F(ImageResource, HistogramIsSharedBetweenThreads) {
  const std::string p = path("hist.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  tltest::log_capture log;

  constexpr int N = 3;
  start_gate gate;
  std::vector<const histogramdata_t*> blocks(N, nullptr);
  std::vector<uint64_t> tokens(N, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i)
    threads.emplace_back([&, i] {
      tl::init();
      {
        histogramresource_scope h;
        gate.wait();
        if (histogramresource_compute(h, tp)) {
          blocks[i] = histogramresource_obj(h).data;
          tokens[i] = histogramresource_pin(h);
        }
      }
      tl::term();
    });
  gate.release();
  for (auto& t : threads) t.join();

  // One decode and one count, whichever thread came first.
  EXPECT_EQ(count_lines(log, "decoded 64x48 JPEG in "), 1u);
  for (int i = 0; i < N; ++i) {
    ASSERT_NE(blocks[i], nullptr) << i;
    EXPECT_EQ(blocks[i], blocks[0]);
  }
  // The pins hand the same block to this thread.
  for (int i = 0; i < N; ++i) {
    histogramresource_scope h;
    ASSERT_TRUE(histogramresource_unpin(h, tokens[i]));
    const histogram_t& hist = histogramresource_obj(h);
    ASSERT_TRUE(histogram_is_valid(hist));
    EXPECT_EQ(hist.data, blocks[0]);
    float total = 0;
    for (float v : histogram_data(hist).channels[HISTOGRAM_Luminance].bins) total += v;
    EXPECT_EQ(total, 64.0f * 48.0f);
  }
  // A histogram of a file whose image is already decoded decodes nothing.
  imageresource_scope img;
  ASSERT_TRUE(imageresource_decode(img, tp));
  histogramresource_scope again;
  clear_resource_cache();  // drops cached histograms only: the image is held
  ASSERT_TRUE(histogramresource_compute(again, tp));
  EXPECT_EQ(count_lines(log, "decoded 64x48 JPEG in "), 1u);
}

TEST_F(ImageResource, ExifParse) {
  const std::string p = path("exif.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  exifresource_t a, b;
  exifresource_init(a);
  exifresource_init(b);
  // A JPEG without an EXIF block parses to an empty, valid record.
  ASSERT_TRUE(exifresource_parse(a, tp));
  EXPECT_TRUE(exif_is_valid(exifresource_obj(a)));
  ASSERT_TRUE(exifresource_parse(b, tp));
  EXPECT_EQ(&exifresource_obj(a), &exifresource_obj(b));
  text missing(path("missing.jpeg"));
  EXPECT_FALSE(exifresource_parse(b, missing));
  EXPECT_FALSE(exifresource_is_valid(b));
  exifresource_term(b);
  exifresource_term(a);
}
