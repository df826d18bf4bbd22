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
  image_handle holder;
  ASSERT_TRUE(imageresource_decode(holder.h, tp.s));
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
        image_handle h;
        {
          std::lock_guard<std::mutex> lock(m);
          ++ready;
        }
        cv.notify_all();
        if (imageresource_decode(h.h, tp.s)) {
          seen[i] = &imageresource_obj(h.h);
          heights[i] = image_surface(imageresource_obj(h.h)).height;
        }
      }
      tl::term();
    });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return ready == N; });
  }
  imageresource_release(holder.h);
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
  image_handle a, b;
  ASSERT_TRUE(imageresource_decode(a.h, tp.s));
  ASSERT_TRUE(imageresource_decode(b.h, tp.s));
  EXPECT_EQ(count_lines(log, "decoded 64x48 JPEG in "), 1u);
  EXPECT_EQ(&imageresource_obj(a.h), &imageresource_obj(b.h));
  EXPECT_TRUE(version_eq(imageresource_version(a.h), imageresource_version(b.h)));
  EXPECT_EQ(image_format(imageresource_obj(a.h)), IMAGEFORMAT_JPEG);
  EXPECT_EQ(image_surface(imageresource_obj(a.h)).orientation, ORIENTATION_Unknown);
  // The bytes are shared in the File slot of the same resource.
  fileresource_t fr;
  fileresource_init(fr);
  EXPECT_TRUE(fileresource_load(fr, tp.s));
  EXPECT_EQ(fileresource_timestamp(fr), imageresource_timestamp(a.h));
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
    image_handle h;
    ASSERT_TRUE(imageresource_decode(h.h, tp.s));
    version_t first;
    version_init(first);
    version_set(first, imageresource_version(h.h));
    imageresource_clear(h.h);

    uint64_t n2 = write_jpeg(p, 64, c.second_height, c.second_seed);
    // Only the nanoseconds, or only the size, tell the files apart.
    if (c.first_nsec == c.second_nsec) {
      ASSERT_NE(n1, n2);
    } else {
      ASSERT_EQ(n1, n2);
    }
    set_mtime(p, sec, c.second_nsec);
    tltest::log_capture log;
    ASSERT_TRUE(imageresource_decode(h.h, tp.s));
    EXPECT_EQ(count_lines(log, "decoded 64x" + std::to_string(c.second_height)), 1u);
    EXPECT_EQ(image_surface(imageresource_obj(h.h)).height, c.second_height);
    EXPECT_TRUE(version_ne(imageresource_version(h.h), first));
    const uint8_t* px = pixelbuffer_ptr(image_buffer(imageresource_obj(h.h)));
    ASSERT_NE(px, nullptr);
    EXPECT_NEAR(px[2], 70 * c.second_seed, 8);  // blue of the second content
  }
}

TEST_F(ImageResource, DeletedOrBrokenFileGivesFalse) {
  const std::string p = path("gone.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  image_handle h;
  ASSERT_TRUE(imageresource_decode(h.h, tp.s));
  imageresource_clear(h.h);  // the image stays cached
  text tgone(p);
  ASSERT_TRUE(filesys_delete(tgone.s));
  EXPECT_FALSE(imageresource_decode(h.h, tp.s));
  EXPECT_FALSE(imageresource_is_valid(h.h));

  const std::string junk = path("junk.jpeg");
  text tj(junk);
  bytes b;
  buffer_set(b.b, "not an image", 12);
  ASSERT_TRUE(filesys_save(tj.s, b.b, FILEFLAG_None));
  histogram_handle hist;
  EXPECT_FALSE(imageresource_decode(h.h, tj.s));
  EXPECT_FALSE(histogramresource_compute(hist.h, tj.s));
  EXPECT_FALSE(histogramresource_is_valid(hist.h));
  // Nothing was left in the slots.
  EXPECT_FALSE(histogramresource_acquire(hist.h));
}

TEST_F(ImageResource, EncodeWritesAndPublishes) {
  const std::string p = path("enc/out.jpeg");
  text tp(p);
  pix px;
  make_pixels(px.pb, 32, 16, 0, ORIENTATION_Rotate90);
  image_handle h;
  ASSERT_TRUE(imageresource_encode(h.h, tp.s, FILEFLAG_CreateDir, IMAGEFORMAT_JPEG, px.pb));
  EXPECT_TRUE(filesys_exists(tp.s));
  ASSERT_TRUE(imageresource_is_valid(h.h));
  filestamp_t stamp;
  ASSERT_TRUE(filestamp_query(stamp, tp.s));
  EXPECT_EQ(imageresource_timestamp(h.h), stamp.timestamp);
  // Decoding the written file reuses the published image (it keeps its orientation).
  tltest::log_capture log;
  image_handle d;
  ASSERT_TRUE(imageresource_decode(d.h, tp.s));
  EXPECT_EQ(count_lines(log, "decoded "), 0u);
  EXPECT_EQ(&imageresource_obj(d.h), &imageresource_obj(h.h));
  EXPECT_EQ(image_surface(imageresource_obj(d.h)).orientation, ORIENTATION_Rotate90);
}

// A failed write must not pass for success (a full disk has to be noticed),
// yet the image is published so that its users go on.
TEST_F(ImageResource, EncodeFailureIsReported) {
  const std::string blocker = path("regular-file");
  text tb(blocker);
  bytes b;
  buffer_set(b.b, "x", 1);
  ASSERT_TRUE(filesys_save(tb.s, b.b, FILEFLAG_None));
  struct case_t {
    const char* name;
    std::string path;
    imageformat_t format;
    const char* line;
  } cases[] = {
      {"unwritable folder", blocker + "/sub/out.jpeg", IMAGEFORMAT_JPEG, "failed to save image: "},
      {"format without encoder", path("out.png"), IMAGEFORMAT_PNG, "failed to encode PNG image: "},
  };
  pix px;
  make_pixels(px.pb, 32, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text tp(c.path);
    tltest::log_capture log;
    image_handle h;
    EXPECT_FALSE(imageresource_encode(h.h, tp.s, FILEFLAG_CreateDir, c.format, px.pb));
    EXPECT_TRUE(log.contains(std::string(c.line) + c.path));
    EXPECT_FALSE(filesys_exists(tp.s));
    ASSERT_TRUE(imageresource_is_valid(h.h));
    EXPECT_EQ(image_format(imageresource_obj(h.h)), c.format);
    EXPECT_EQ(image_surface(imageresource_obj(h.h)).width, 32u);
    EXPECT_EQ(imageresource_timestamp(h.h), 0);
    EXPECT_TRUE(version_is_valid(imageresource_version(h.h)));
    // Another handle sees the published image, but no decode serves it for a file.
    image_handle other;
    ASSERT_TRUE(resource_resolve(other.h.resource, tp.s));
    EXPECT_TRUE(imageresource_acquire(other.h));
    EXPECT_FALSE(imageresource_decode(other.h, tp.s));
  }
}

TEST_F(ImageResource, PinPassesTheImageToAnotherThread) {
  const std::string p = path("pin.jpeg");
  write_jpeg(p, 64, 48);
  text tp(p);
  image_handle h;
  ASSERT_TRUE(imageresource_decode(h.h, tp.s));
  const image_t* mine = &imageresource_obj(h.h);
  uint64_t token = imageresource_pin(h.h);
  ASSERT_NE(token, 0u);
  imageresource_term(h.h);
  imageresource_init(h.h);

  const image_t* theirs = nullptr;
  bool second = true;
  std::thread t([&] {
    tl::init();
    {
      image_handle other;
      if (imageresource_unpin(other.h, token)) theirs = &imageresource_obj(other.h);
      tltest::expect_asserts guard;
      image_handle again;
      second = imageresource_unpin(again.h, token);
    }
    tl::term();
  });
  t.join();
  EXPECT_EQ(theirs, mine);
  EXPECT_FALSE(second);
  EXPECT_EQ(imageresource_pin(h.h), 0u);  // nothing held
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
        histogram_handle h;
        gate.wait();
        if (histogramresource_compute(h.h, tp.s)) {
          blocks[i] = histogramresource_obj(h.h).data;
          tokens[i] = histogramresource_pin(h.h);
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
    histogram_handle h;
    ASSERT_TRUE(histogramresource_unpin(h.h, tokens[i]));
    const histogram_t& hist = histogramresource_obj(h.h);
    ASSERT_TRUE(histogram_is_valid(hist));
    EXPECT_EQ(hist.data, blocks[0]);
    float total = 0;
    for (float v : histogram_data(hist).channels[HISTOGRAM_Luminance].bins) total += v;
    EXPECT_EQ(total, 64.0f * 48.0f);
  }
  // A histogram of a file whose image is already decoded decodes nothing.
  image_handle img;
  ASSERT_TRUE(imageresource_decode(img.h, tp.s));
  histogram_handle again;
  clear_resource_cache();  // drops cached histograms only: the image is held
  ASSERT_TRUE(histogramresource_compute(again.h, tp.s));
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
  ASSERT_TRUE(exifresource_parse(a, tp.s));
  EXPECT_TRUE(exif_is_valid(exifresource_obj(a)));
  ASSERT_TRUE(exifresource_parse(b, tp.s));
  EXPECT_EQ(&exifresource_obj(a), &exifresource_obj(b));
  text missing(path("missing.jpeg"));
  EXPECT_FALSE(exifresource_parse(b, missing.s));
  EXPECT_FALSE(exifresource_is_valid(b));
  exifresource_term(b);
  exifresource_term(a);
}
