// Helpers of the image resource and pyramid tests: generated JPEG files and
// a count of log lines, with the scoped records and file times they use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "imagetest.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/resource.h"
#include "tl/image/imageresource.h"

namespace restest {

using imagetest::histogramresource_scope;
using imagetest::imageresource_scope;
using imagetest::pixelbuffer_scope;
using tl::buffer_scope;
using tltest::set_mtime;
using tltest::text;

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
  pixelbuffer_scope p;
  make_pixels(p, w, h, seed);
  const imagetest::bytes_t jpeg = imagetest::encode_jpeg(p);
  EXPECT_TRUE(tl::filesys_save(text(path), tltest::bytes_view(jpeg), tl::FILEFLAG_CreateDir));
  return jpeg.size();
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
