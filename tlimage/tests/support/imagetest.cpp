/*
 * Moves bytes into and out of pixel buffers and builds complete image files in memory for the
 * tests. The DNG builder can take its preview from the JPEG builder, which fills a pixel buffer
 * and passes it to the codec. Failed steps are reported as gtest failures, so these helpers belong
 * inside a running test.
 */
#include "imagetest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace imagetest {

using namespace tl;
using namespace imagebytes;

void fill_pixels(pixelbuffer_t& pb, uint32_t width, uint32_t height, pixelformat_t format, const bytes_t& bytes) {
  ASSERT_TRUE(pixelbuffer_alloc(pb, width, height, format, ORIENTATION_None));
  // Guards the copy below: a mismatched size returns here, leaving the buffer allocated but
  // unfilled.
  ASSERT_EQ(bytes.size(), pixelbuffer_size(width, height, format));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(pb, nullptr, stride, p));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  pixelbuffer_unlock(pb);
}

bytes_t pixel_bytes(const pixelbuffer_t& pb) {
  const uint8_t* p = pixelbuffer_ptr(pb);
  const uint64_t n = pixelbuffer_size(pb.surface.width, pb.surface.height, pb.surface.format);
  return p ? bytes_t(p, p + n) : bytes_t();
}

bytes_t encode_jpeg(const pixelbuffer_t& pb) {
  imagecodec_scope codec;
  buffer_scope out;
  EXPECT_TRUE(imagecodec_encode(codec, IMAGEFORMAT_JPEG, pb, out));
  return tltest::bytes_of(out);
}

bytes_t make_jpeg(uint32_t width, uint32_t height, unsigned step) {
  pixelbuffer_scope pixels;
  EXPECT_TRUE(pixelbuffer_alloc(pixels, width, height, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  // The EXPECT checks do not stop the function, so a failed lock is caught by the test on p.
  // Values wrap at 256: with step 3, byte 100 is 300, stored as 44.
  for (uint64_t i = 0; p && i < stride * height; ++i) p[i] = uint8_t(i * step);
  pixelbuffer_unlock(pixels);
  return encode_jpeg(pixels);
}

bytes_t make_dng(uint16_t exif_orientation, bool jpeg_preview) {
  const uint32_t width = 64, height = 48;
  const bytes_t preview = jpeg_preview ? make_jpeg(32, 24, 3) : bytes_t(32 * 24 * 3, 0x80);
  bytes_t file = tiff_header();
  const uint32_t preview_at = uint32_t(file.size());
  file.insert(file.end(), preview.begin(), preview.end());
  // Keeps the raw samples at an even offset, since the uncompressed or JPEG preview may end on an
  // odd one.
  if (file.size() & 1) file.push_back(0);
  const uint32_t raw_at = uint32_t(file.size());
  // Samples stay within 12 bits: i = 111 gives 4107, which is masked to 11.
  for (uint32_t i = 0; i < width * height; ++i) le16(file, (i * 37) & 0xFFF);
  // The raw and EXIF directories go in before IFD 0, because IFD 0 stores the offsets that these
  // calls return.
  const uint32_t raw_ifd =
      append_ifd(file, {longs(254, {0}), longs(256, {width}), longs(257, {height}), shorts(258, {16}), shorts(259, {1}),
                        shorts(262, {32803}), longs(273, {raw_at}), shorts(277, {1}), longs(278, {height}),
                        longs(279, {width * height * 2}), shorts(33421, {2, 2}), bytes_entry(33422, {0, 1, 1, 2})});
  const uint32_t exif_ifd = append_ifd(
      file, {rational(33434, 1, 250), rational(33437, 56, 10), shorts(34855, {200}), rational(37386, 50, 1)});
  const uint32_t ifd0 = append_ifd(
      file, {longs(254, {1}), longs(256, {32}), longs(257, {24}), shorts(258, {8, 8, 8}),
             shorts(259, {uint16_t(jpeg_preview ? 7 : 1)}), shorts(262, {uint16_t(jpeg_preview ? 6 : 2)}),
             ascii(271, "Maker"), ascii(272, "Model X"), longs(273, {preview_at}), shorts(274, {exif_orientation}),
             shorts(277, {3}), longs(278, {24}), longs(279, {uint32_t(preview.size())}),
             ascii(306, "2024:01:02 03:04:05"), longs(330, {raw_ifd}), longs(34665, {exif_ifd}),
             bytes_entry(50706, {1, 4, 0, 0}), ascii(50708, "Maker Model X")});
  // The header was written with offset 0, as the place of IFD 0 is known only now.
  set_ifd0(file, ifd0);
  return file;
}

bytes_t cfa36_file() {
  const char hex[] =
      "49492a0102000000004d00014d4d4d4d0001040000204d72204d4d028e8201002400000000005555993bc8820055993bc882e04d55993b"
      "c8820055993bc882e0";
  bytes_t out;
  // The extra 1 taken off sizeof leaves out the literal's NUL.
  for (size_t i = 0; i + 1 < sizeof hex - 1; i += 2)
    out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

}  // namespace imagetest
