// Helpers of the image resource and pyramid tests: generated JPEG files,
// scoped handles, file times and a count of log lines.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/resource.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tl/image/imageresource.h"
#include "tltest.h"

namespace restest {

struct pix {
  tl::pixelbuffer_t pb;
  pix() { tl::pixelbuffer_init(pb); }
  ~pix() { tl::pixelbuffer_term(pb); }
  pix(const pix&) = delete;
  pix& operator=(const pix&) = delete;
};

struct bytes {
  tl::buffer_t b;
  bytes() { tl::buffer_init(b); }
  ~bytes() { tl::buffer_term(b); }
  bytes(const bytes&) = delete;
  bytes& operator=(const bytes&) = delete;
};

struct image_handle {
  tl::imageresource_t h;
  image_handle() { tl::imageresource_init(h); }
  ~image_handle() { tl::imageresource_term(h); }
  image_handle(const image_handle&) = delete;
  image_handle& operator=(const image_handle&) = delete;
};

struct histogram_handle {
  tl::histogramresource_t h;
  histogram_handle() { tl::histogramresource_init(h); }
  ~histogram_handle() { tl::histogramresource_term(h); }
  histogram_handle(const histogram_handle&) = delete;
  histogram_handle& operator=(const histogram_handle&) = delete;
};

inline tl::string_t str(const std::string& s) {
  tl::string_t t;
  tl::string_init(t);
  tl::string_set(t, s);
  return t;
}

// Scoped string_t.
struct text {
  tl::string_t s;
  explicit text(const std::string& v) : s(str(v)) {}
  ~text() { tl::string_term(s); }
  text(const text&) = delete;
  text& operator=(const text&) = delete;
};

// RGBA pixels; `seed` changes the content, so two seeds give different files.
inline void make_pixels(tl::pixelbuffer_t& pb, uint32_t w, uint32_t h, unsigned seed = 0,
                        tl::orientation_t orientation = tl::ORIENTATION_None) {
  ASSERT_TRUE(tl::pixelbuffer_alloc(pb, w, h, tl::PIXELFORMAT_RGBA_8888, orientation));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ASSERT_TRUE(tl::pixelbuffer_lock(pb, nullptr, stride, p));
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = p + y * stride;
    uint8_t g = uint8_t((y * 255) / (h > 1 ? h - 1 : 1));
    for (uint32_t x = 0; x < w; ++x) {
      row[4 * x + 0] = uint8_t(x + seed * 40);
      row[4 * x + 1] = g;
      row[4 * x + 2] = uint8_t(seed * 70);
      row[4 * x + 3] = 255;
    }
  }
  tl::pixelbuffer_unlock(pb);
}

// Writes a JPEG of w × h generated pixels; returns its byte count.
inline uint64_t write_jpeg(const std::string& path, uint32_t w, uint32_t h, unsigned seed = 0) {
  pix p;
  make_pixels(p.pb, w, h, seed);
  tl::imagecodec_t codec;
  tl::imagecodec_init(codec);
  bytes out;
  bool ok = tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, p.pb, out.b);
  tl::imagecodec_term(codec);
  EXPECT_TRUE(ok);
  text t(path);
  EXPECT_TRUE(tl::filesys_save(t.s, out.b, tl::FILEFLAG_CreateDir));
  return tl::buffer_num_bytes(out.b);
}

// Sets the file's modification time exactly.
inline void set_mtime(const std::string& path, int64_t sec, long nsec) {
  struct timespec times[2];
  times[0].tv_sec = time_t(sec);
  times[0].tv_nsec = nsec;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline size_t count_lines(const tltest::log_capture& log, const std::string& part) {
  auto lines = log.lines();
  return size_t(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Verbose Image lines (decodes, pyramid timings) on for one test; a fresh cache.
class ResourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tl::clear_resource_cache();
    was_verbose_ = tl::log_is_enabled(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Image);
    tl::log_enable(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Image, true);
  }
  void TearDown() override {
    tl::log_enable(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Image, was_verbose_);
    tl::clear_resource_cache();
  }
  bool was_verbose_ = false;
};

}  // namespace restest
