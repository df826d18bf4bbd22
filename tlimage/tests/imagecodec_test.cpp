// The codec set: sniffing and dispatch over JPEG, DNG and CR3 files the test
// writes, EXIF orientation, the JPEG round trip, payload length, extensions.
//
// [SECTION] Files
// [SECTION] Sniffing
// [SECTION] Dispatch
// [SECTION] Orientation
// [SECTION] Round trip and payload
// [SECTION] Codec sets and extensions
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imagetest.h"
#include "tl/core/buffer.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/image/exif.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tltest.h"

// ---- [SECTION] Files ----------------------------------------------------------------------------

namespace {

using namespace tl;
using namespace imagebytes;
using imagetest::make_dng;
using tltest::bytes_view;

// A smooth gradient, which JPEG keeps well.
void fill_gradient(pixelbuffer_t& pb, uint32_t w, uint32_t h, pixelformat_t format) {
  // ASSERT_TRUE returns only from this helper, so the caller carries on with whatever the buffer
  // then holds, although the test is already marked as failed. The helper returns void because the
  // ASSERT macros need that.
  ASSERT_TRUE(pixelbuffer_alloc(pb, w, h, format, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(pb, nullptr, stride, p));
  const uint32_t bpp = pixelformat_bpp(format);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Both sides must be at least 2, since a width or height of 1 would divide by zero. Red runs
      // from 0 in the first column to 255 in the last: at width 40, column 20 gives 255 * 20 / 39
      // = 130.
      const uint8_t red = uint8_t(255 * x / (w - 1)), green = uint8_t(255 * y / (h - 1));
      // Blue falls from 255 to 128 as red rises. The bytes per pixel decide how much of v is
      // copied: one byte keeps red alone for grey, three give RGB, and four add the alpha of 17,
      // which differs from the 255 a decode must produce.
      const uint8_t v[4] = {red, green, uint8_t(255 - red / 2), 17};  // the alpha byte is dropped
      std::memcpy(p + y * stride + x * bpp, v, bpp);
    }
  pixelbuffer_unlock(pb);
}

// The source is RGB without alpha. Both sides must be at least 2 because of the divisions in
// fill_gradient.
bytes_t make_jpeg(uint32_t w, uint32_t h) {
  imagetest::pixelbuffer_scope pb;
  fill_gradient(pb, w, h, PIXELFORMAT_RGB_888);
  return imagetest::encode_jpeg(pb);
}

// The JPEG with an APP1 EXIF block right after its start-of-image marker:
// IFD 0 holds only the Orientation entry.
bytes_t with_exif_orientation(const bytes_t& jpeg, uint16_t orientation) {
  // The two M bytes select big-endian order, so every number here has its high byte first. The IFD
  // offset of 8 counts from the first M, not from the E. A SHORT fills only the first two bytes of
  // its four-byte value field, so orientation 6 is stored as 00 06 00 00, and the last four zeros
  // are the offset of the next IFD.
  const bytes_t block = {'E',
                         'x',
                         'i',
                         'f',
                         0,
                         0,  // EXIF header
                         'M',
                         'M',
                         0,
                         0x2A,
                         0,
                         0,
                         0,
                         8,  // TIFF header, IFD 0 at 8
                         0,
                         1,  // one entry
                         0x01,
                         0x12,
                         0,
                         3,
                         0,
                         0,
                         0,
                         1,  // Orientation, SHORT, 1 value
                         uint8_t(orientation >> 8),
                         uint8_t(orientation),
                         0,
                         0,
                         0,
                         0,
                         0,
                         0};  // no IFD 1
  return with_app1(jpeg, block);
}

// ftyp, then the preview uuid box holding a "PRVW" box with a 24 x 16 JPEG.
bytes_t small_cr3() { return cat({cr3_ftyp(), preview_box(make_jpeg(24, 16))}); }

// The length is clamped to the input, so asking for more bytes than there are returns the whole
// input instead of reading past its end.
bytes_t head(const bytes_t& b, size_t n) { return bytes_t(b.begin(), b.begin() + long(std::min(n, b.size()))); }

// True when a captured line holds the text and was written at the level.
bool logged_at(const tltest::log_capture& log, const std::string& text, const char* level) {
  // For the level Verbose the mark is " Verbose:". Text and mark have to be on the same line, so a
  // message logged at another level does not count just because some other line has the wanted
  // level.
  const std::string mark = std::string(" ") + level + ":";
  for (const std::string& line : log.lines())
    if (line.find(text) != std::string::npos && line.find(mark) != std::string::npos) return true;
  return false;
}

// The codec set, the EXIF record and the pixels live for the whole test, not for one case. Each
// query or decode therefore starts with what the previous case left behind, which lets the tests
// see whether a failure really clears old results.
struct ImageCodec : ::testing::Test {
  imagetest::imagecodec_scope codec;
  imagetest::exif_scope exif;
  imagetest::pixelbuffer_scope pixels;
  bool query(const bytes_t& file, imageformat_t& format, surface_t& surface) {
    bytes_view v(file);
    return imagecodec_query(codec, v, format, surface, exif);
  }
  bool decode(const bytes_t& file, imageformat_t& format) {
    bytes_view v(file);
    return imagecodec_decode(codec, v, format, pixels);
  }
};

// ---- [SECTION] Sniffing -------------------------------------------------------------------------

TEST(ImageCodecSniff, FirstBytesOnly) {
  // Several rows stand on either side of a length limit: the four TIFF magic bytes alone stay
  // Unknown and become TIFF with eight bytes, and a PNG signature of seven bytes instead of eight
  // is refused. The byte order mark must also agree with the number after it, so MM followed by 2A
  // 00 is no TIFF.
  const struct {
    bytes_t bytes;
    imageformat_t format;
  } cases[] = {
      {{}, IMAGEFORMAT_Unknown},
      {{0xFF}, IMAGEFORMAT_Unknown},
      {{0xFF, 0xD8}, IMAGEFORMAT_JPEG},
      {{0xFF, 0xD9}, IMAGEFORMAT_Unknown},
      {{0x00, 0x01, 0x01}, IMAGEFORMAT_Unknown},  // TGA needs 4 bytes
      {{'I', 'I', 0x2A, 0x00}, IMAGEFORMAT_Unknown},
      {{'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, IMAGEFORMAT_TIFF},
      {{'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}, IMAGEFORMAT_TIFF},
      {{'M', 'M', 0x2A, 0x00, 0, 0, 0, 8}, IMAGEFORMAT_Unknown},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, IMAGEFORMAT_PNG},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, IMAGEFORMAT_Unknown},
      {{0x00, 0x01, 0x01, 0x00}, IMAGEFORMAT_TGA},
      {{0x00, 0x01, 0x0B, 0x00, 0, 0, 0, 0, 0}, IMAGEFORMAT_TGA},  // the 8-byte tests fail, TGA still applies
      {{0x00, 0x01, 0x04, 0x00}, IMAGEFORMAT_Unknown},
      {{0x00, 0x00, 0x02, 0x00}, IMAGEFORMAT_Unknown},
      {{0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, IMAGEFORMAT_Unknown},
  };
  imagecodec_t none{nullptr};  // sniffing needs no codec set
  for (const auto& c : cases) {
    // On the heap at their exact size, so a read past the end is caught by the sanitizer.
    uint8_t* exact = c.bytes.empty() ? nullptr : static_cast<uint8_t*>(std::malloc(c.bytes.size()));
    if (exact) std::memcpy(exact, c.bytes.data(), c.bytes.size());
    buffer_t b;
    buffer_init(b);
    // An empty case skips this call, so the sniffer also gets a buffer that was only initialised
    // and refers to no memory. In the other cases the buffer is terminated before the memory it
    // was given is freed.
    if (exact) buffer_setref(b, exact, c.bytes.size());
    EXPECT_EQ(imagecodec_compute_format(none, b), c.format) << c.bytes.size() << " bytes";
    buffer_term(b);
    std::free(exact);
  }
}

// ---- [SECTION] Dispatch -------------------------------------------------------------------------

TEST_F(ImageCodec, DispatchTable) {
  const bytes_t jpeg = make_jpeg(40, 30);
  const bytes_t dng = make_dng(1);
  const bytes_t cr3 = small_cr3();
  // The sniffed format and the final one are separate columns because they may differ. A DNG
  // sniffs as TIFF and a CR3 as Unknown, yet both are read as Raw, so an Unknown from sniffing
  // must not end the dispatch. The reverse holds too: two bytes of JPEG magic sniff as JPEG but
  // nothing can read them.
  const struct {
    const char* name;
    bytes_t bytes;
    imageformat_t sniffed;
    bool ok;
    imageformat_t format;
    uint32_t query_w, query_h;    // the query reports a RAW file's sensor size...
    uint32_t decode_w, decode_h;  // ...the decode its preview's
  } cases[] = {
      {"jpeg", jpeg, IMAGEFORMAT_JPEG, true, IMAGEFORMAT_JPEG, 40, 30, 40, 30},
      {"dng", dng, IMAGEFORMAT_TIFF, true, IMAGEFORMAT_Raw, 64, 48, 32, 24},
      {"cr3", cr3, IMAGEFORMAT_Unknown, true, IMAGEFORMAT_Raw, 24, 16, 24, 16},
      {"unknown", bytes_t(64, 0x55), IMAGEFORMAT_Unknown, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"empty", {}, IMAGEFORMAT_Unknown, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"one byte", {0xFF}, IMAGEFORMAT_Unknown, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"jpeg magic only", {0xFF, 0xD8}, IMAGEFORMAT_JPEG, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"jpeg cut in its header", head(jpeg, 30), IMAGEFORMAT_JPEG, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"tiff magic cut", head(dng, 4), IMAGEFORMAT_Unknown, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"tiff header only", head(dng, 8), IMAGEFORMAT_TIFF, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"cr3 cut in ftyp", head(cr3, 6), IMAGEFORMAT_Unknown, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
      {"cr3 cut in preview", head(cr3, cr3.size() - 40), IMAGEFORMAT_Unknown, false, IMAGEFORMAT_Unknown, 0, 0, 0, 0},
  };
  // Bytes no codec takes (videos, other files) are told at Verbose, not as errors.
  const bool was_verbose = log_is_enabled(LOGLEVEL_Verbose, LOGMODULE_Image);
  // The refusal checks below look for lines at this level. The earlier setting is put back after
  // the loop, and the loop uses EXPECT checks only, so a failing case cannot leave the test early
  // and skip that.
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Image, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes_view v(c.bytes);
    EXPECT_EQ(imagecodec_compute_format(codec, v), c.sniffed);

    // A fresh capture for each case keeps the refusal lines of earlier cases out of its checks.
    tltest::log_capture log;
    // The outputs start with values no case expects: PNG, 7 x 7, L_8 and FlipX. A refused query
    // then has to write Unknown and zeros itself, and would be caught if it merely left its
    // arguments alone.
    imageformat_t format = IMAGEFORMAT_PNG;
    surface_t surface;
    surface_set(surface, 7, 7, PIXELFORMAT_L_8, ORIENTATION_FlipX);
    EXPECT_EQ(query(c.bytes, format, surface), c.ok);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(surface.width, c.query_w);
    EXPECT_EQ(surface.height, c.query_h);
    EXPECT_EQ(surface.format, c.ok ? PIXELFORMAT_RGBA_8888 : PIXELFORMAT_Unknown);
    EXPECT_EQ(logged_at(log, "Image: no codec reads the", "Verbose"), !c.ok);
    EXPECT_FALSE(logged_at(log, "Image: no codec reads the", "Error"));

    // The query has just written the right answer here, so a wrong value is put back before the
    // decode has to set it.
    format = IMAGEFORMAT_PNG;
    EXPECT_EQ(decode(c.bytes, format), c.ok);
    EXPECT_EQ(format, c.format);
    // The pixels still hold the previous case's image. When "unknown" follows the CR3, the failed
    // decode must have cleared the 24 x 16 picture for this check to pass.
    EXPECT_EQ(pixelbuffer_is_valid(pixels), c.ok);
    EXPECT_EQ(pixels->surface.width, c.decode_w);
    EXPECT_EQ(pixels->surface.height, c.decode_h);
    // Decoded pixels are RGBA with no row padding: 40 x 30 gives 4800 bytes, the 32 x 24 DNG
    // preview 3072, and a failed decode 0.
    EXPECT_EQ(pixelbuffer_num_bytes(pixels), uint64_t(c.decode_w) * c.decode_h * 4);
    EXPECT_EQ(logged_at(log, "Image: no codec decodes the", "Verbose"), !c.ok);
    EXPECT_FALSE(logged_at(log, "Image: no codec decodes the", "Error"));
  }
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Image, was_verbose);
}

// ---- [SECTION] Orientation ----------------------------------------------------------------------

TEST_F(ImageCodec, EveryExifOrientationIsApplied) {
  // The sides differ on purpose, so a decoder that swapped width and height for a quarter turn
  // would fail the size checks below.
  const bytes_t jpeg = make_jpeg(20, 10);
  // EXIF defines the values 1 to 8. The rows for 0 and 9 lie just outside and must give Unknown,
  // not None, which is kept for an explicit 1.
  const struct {
    uint16_t exif;
    orientation_t orientation;
  } cases[] = {
      {0, ORIENTATION_Unknown},   {1, ORIENTATION_None},
      {2, ORIENTATION_FlipX},     {3, ORIENTATION_Rotate180},
      {4, ORIENTATION_FlipY},     {5, ORIENTATION_Transpose},
      {6, ORIENTATION_Rotate90},  {7, ORIENTATION_InverseTranspose},
      {8, ORIENTATION_Rotate270}, {9, ORIENTATION_Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exif);
    const bytes_t file = with_exif_orientation(jpeg, c.exif);
    imageformat_t format = IMAGEFORMAT_Unknown;
    surface_t surface;
    surface_init(surface);
    ASSERT_TRUE(query(file, format, surface));
    EXPECT_EQ(surface.orientation, c.orientation);
    // The record counts as valid even for the orientations 0 and 9, because the block itself
    // parses and only the value is out of range.
    EXPECT_TRUE(exif_is_valid(exif));
    ASSERT_TRUE(decode(file, format));
    EXPECT_EQ(format, IMAGEFORMAT_JPEG);
    EXPECT_EQ(pixels->surface.orientation, c.orientation);
    // The orientation is reported, not applied to the pixels.
    EXPECT_EQ(pixels->surface.width, 20u);
    EXPECT_EQ(pixels->surface.height, 10u);
  }

  // Without EXIF data the orientation stays unknown and the decode succeeds.
  imageformat_t format = IMAGEFORMAT_Unknown;
  ASSERT_TRUE(decode(jpeg, format));
  EXPECT_EQ(pixels->surface.orientation, ORIENTATION_Unknown);

  // A RAW file's own rotation is final: orientation 1 gives None, never Unknown.
  const struct {
    uint16_t tiff;
    orientation_t orientation;
  } raws[] = {{1, ORIENTATION_None}, {6, ORIENTATION_Rotate90}, {3, ORIENTATION_Rotate180}};
  for (const auto& r : raws) {
    SCOPED_TRACE(r.tiff);
    surface_t surface;
    surface_init(surface);
    ASSERT_TRUE(query(make_dng(r.tiff), format, surface));
    EXPECT_EQ(surface.orientation, r.orientation);
    ASSERT_TRUE(decode(make_dng(r.tiff), format));
    EXPECT_EQ(format, IMAGEFORMAT_Raw);
    EXPECT_EQ(pixels->surface.orientation, r.orientation);
  }
}

// ---- [SECTION] Round trip and payload -----------------------------------------------------------

TEST(ImageRoundTrip, EncodeThenDecode) {
  // The tolerances are in levels of 0 to 255. Grey gets the tighter one, since it is stored
  // without a conversion between RGB and the JPEG colour components that would add error.
  const struct {
    pixelformat_t format;
    int tolerance;
  } cases[] = {{PIXELFORMAT_RGB_888, 12}, {PIXELFORMAT_RGBA_8888, 12}, {PIXELFORMAT_L_8, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(string_cstr(pixelformat_to_str(c.format)));
    imagetest::pixelbuffer_scope src;
    fill_gradient(src, 48, 20, c.format);
    image_t image, back;
    image_init(image);
    image_init(back);
    image_set(image, IMAGEFORMAT_JPEG, src);
    EXPECT_TRUE(image_is_valid(image));
    buffer_scope bytes;
    ASSERT_TRUE(image_encode(image, bytes));
    ASSERT_TRUE(image_decode(back, bytes));
    EXPECT_EQ(image_format(back), IMAGEFORMAT_JPEG);
    const surface_t& s = image_surface(back);
    EXPECT_EQ(s.width, 48u);
    EXPECT_EQ(s.height, 20u);
    EXPECT_EQ(s.format, PIXELFORMAT_RGBA_8888);
    // The source buffer was allocated with ORIENTATION_None, but the encoded bytes do not carry
    // that, so the decoded image knows no orientation.
    EXPECT_EQ(s.orientation, ORIENTATION_Unknown);
    const uint8_t* a = pixelbuffer_ptr(src);
    const uint8_t* b = pixelbuffer_ptr(image_buffer(back));
    const uint32_t bpp = pixelformat_bpp(c.format);
    int worst = 0;
    // Both buffers are indexed by a running pixel number instead of by row and stride, which is
    // right only while neither has padding at the end of its rows.
    for (uint32_t i = 0; i < 48 * 20; ++i) {
      for (uint32_t ch = 0; ch < 3; ++ch) {
        // A grey source has one byte per pixel, and all three decoded colour channels are compared
        // with it.
        const int want = a[i * bpp + (bpp == 1 ? 0 : ch)];
        worst = std::max(worst, std::abs(want - int(b[i * 4 + ch])));
      }
      // The RGBA source has an alpha of 17, so this also shows that alpha is set to opaque and not
      // carried through the JPEG.
      EXPECT_EQ(b[i * 4 + 3], 255);
    }
    EXPECT_LE(worst, c.tolerance);

    // Only a JPEG image encodes: the decoded RAW preview of a camera file does not.
    image_set(image, IMAGEFORMAT_Raw, src);
    // A copy of the earlier JPEG bytes, taken so that the refused encode can be shown to leave its
    // output buffer untouched. The truncated decode below also needs those bytes intact.
    const bytes_t before(buffer_ptr(bytes), buffer_ptr(bytes) + buffer_num_bytes(bytes));
    EXPECT_FALSE(image_encode(image, bytes));
    EXPECT_EQ(bytes_t(buffer_ptr(bytes), buffer_ptr(bytes) + buffer_num_bytes(bytes)), before);

    // A failed decode leaves the image cleared.
    buffer_t cut = buffer_make(buffer_ptr(bytes), size_t(buffer_num_bytes(bytes) / 2));
    // The image still holds the successful decode from above, so the next two checks show that the
    // failure removed it.
    EXPECT_FALSE(image_decode(back, cut));
    EXPECT_FALSE(image_is_valid(back));
    EXPECT_EQ(image_format(back), IMAGEFORMAT_Unknown);
    buffer_term(cut);
    image_term(back);
    image_term(image);
  }
}

TEST_F(ImageCodec, PayloadEnd) {
  const bytes_t jpeg = make_jpeg(33, 17);
  const bytes_t tagged = with_exif_orientation(jpeg, 6);
  // A JPEG holding a JPEG: the APP1 thumbnail's end-of-image marker is skipped with its segment.
  const bytes_t nested = with_app1(jpeg, jpeg);
  // The expected value is the length up to and including the first JPEG's end-of-image marker, or
  // 0 if that marker is not reached. Whatever follows is left out: with 100 bytes appended, or a
  // whole second JPEG, the answer is still jpeg.size().
  const struct {
    const char* name;
    bytes_t bytes;
    uint64_t expect;
  } cases[] = {
      {"minimal", {0xFF, 0xD8, 0xFF, 0xD9}, 4},
      {"jpeg", jpeg, jpeg.size()},
      {"trailing bytes", cat({jpeg, bytes_t(100, 0xAB)}), jpeg.size()},
      {"trailing JPEG", cat({jpeg, jpeg}), jpeg.size()},
      {"exif segment", cat({tagged, bytes_t(7, 0)}), tagged.size()},
      {"nested", cat({nested, bytes_t(3, 0xFF)}), nested.size()},
      {"cut in scan data", head(jpeg, jpeg.size() - 20), 0},
      {"cut before end marker", head(jpeg, jpeg.size() - 1), 0},
      {"cut in a segment length", head(jpeg, 5), 0},
      {"jpeg magic only", {0xFF, 0xD8}, 0},
      {"no jpeg", make_dng(1), 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At the exact size, so the walk cannot read beyond the bytes unnoticed.
    uint8_t* exact = c.bytes.empty() ? nullptr : static_cast<uint8_t*>(std::malloc(c.bytes.size()));
    if (exact) std::memcpy(exact, c.bytes.data(), c.bytes.size());
    buffer_t b;
    buffer_init(b);
    if (exact) buffer_setref(b, exact, c.bytes.size());
    EXPECT_EQ(imagecodec_compute_payload(codec, b), c.expect);
    buffer_term(b);
    std::free(exact);
  }
}

// ---- [SECTION] Codec sets and extensions --------------------------------------------------------

TEST(ImageCodecSet, OnePerThreadAndNoneWithoutIt) {
  imagecodec_t a, b;
  imagecodec_init(a);
  imagecodec_init(b);
  ASSERT_TRUE(imagecodec_is_valid(a));
  // Two handles on one thread share a single set, so initialising another handle does not build a
  // second one.
  EXPECT_EQ(a.impl, b.impl);
  const bytes_t jpeg = make_jpeg(16, 16);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so no lock is needed. The elements are read only after the joins.
  std::vector<imagecodecimpl_t*> sets(3, nullptr);
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      // Each thread brackets its work with its own tl::init and tl::term, and releases the codec
      // handle before tl::term runs.
      tl::init();
      imagecodec_t c;
      imagecodec_init(c);
      sets[size_t(t)] = c.impl;
      for (int i = 0; i < 10; ++i) {
        imagetest::image_scope image;
        bytes_view v(jpeg);
        // Problems are counted in an atomic and checked on the main thread after the joins, which
        // keeps test assertions out of the workers.
        if (!image_decode(image, v) || image_surface(image).width != 16) failures.fetch_add(1);
      }
      imagecodec_term(c);
      tl::term();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // The sets are compared with this thread's set but not with each other. That one is still held,
  // so its address cannot have been reused, while a worker that starts late could get the address
  // of a set already freed by another.
  for (imagecodecimpl_t* s : sets) {
    EXPECT_NE(s, nullptr);
    EXPECT_NE(s, a.impl);
  }
  // The set was shared by both handles, so both are released before the checks on a handle without
  // a set.
  imagecodec_term(a);
  imagecodec_term(b);
  EXPECT_EQ(a.impl, nullptr);

  // A handle without a set refuses every operation.
  tltest::log_capture log;
  bytes_view v(jpeg);
  imageformat_t format = IMAGEFORMAT_Unknown;
  imagetest::pixelbuffer_scope pixels;
  buffer_scope out;
  EXPECT_FALSE(imagecodec_decode(a, v, format, pixels));
  EXPECT_FALSE(imagecodec_encode(a, IMAGEFORMAT_JPEG, pixels, out));
  EXPECT_EQ(imagecodec_compute_payload(a, v), 0u);
  // Sniffing is the exception among these calls: it looks only at the bytes and gives its answer
  // without a set.
  EXPECT_EQ(imagecodec_compute_format(a, v), IMAGEFORMAT_JPEG);
  EXPECT_TRUE(log.contains("Image: no codec set on this thread"));
}

// The match needs the leading dot and the whole extension but ignores case, so "NEF" and ".jpg "
// with a trailing space are Unknown. ".CR3" is Unknown as well, although the codec set reads such
// a file by its content, so the extension alone does not tell whether a file can be decoded.
TEST(ImageFormatFromExt, Table) {
  const struct {
    const char* ext;
    imageformat_t format;
  } cases[] = {
      {".NEF", IMAGEFORMAT_Raw},
      {".cr2", IMAGEFORMAT_Raw},
      {".Cr1", IMAGEFORMAT_Raw},
      {".CRW", IMAGEFORMAT_Raw},
      {".raw", IMAGEFORMAT_Raw},
      {".dng", IMAGEFORMAT_Raw},
      {".jpeg", IMAGEFORMAT_JPEG},
      {".JPG", IMAGEFORMAT_JPEG},
      {".png", IMAGEFORMAT_PNG},
      {".tif", IMAGEFORMAT_TIFF},
      {".TIFF", IMAGEFORMAT_TIFF},
      {".tga", IMAGEFORMAT_TGA},
      {".TaRgA", IMAGEFORMAT_TGA},
      {"NEF", IMAGEFORMAT_Unknown},
      {".CR3", IMAGEFORMAT_Unknown},
      {".ARW", IMAGEFORMAT_Unknown},
      {"", IMAGEFORMAT_Unknown},
      {".jpg ", IMAGEFORMAT_Unknown},
      {".JPEGJPEGJPEG", IMAGEFORMAT_Unknown},
      {".jpe", IMAGEFORMAT_Unknown},
  };
  for (const auto& c : cases) {
    string_scope s;
    string_set(s, c.ext);
    EXPECT_EQ(imageformat_from_ext(s), c.format) << '"' << c.ext << '"';
  }
}

}  // namespace
