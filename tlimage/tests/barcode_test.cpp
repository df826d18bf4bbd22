// Barcode scanning: both engines on codes the test draws, and the scanner's
// grey copies, engine preference and pyramid.
//
// [SECTION] Drawn codes and pixels
// [SECTION] Engines
// [SECTION] Scanner
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "barcode/zbarscanner.h"
#include "barcode/zxingscanner.h"
#include "imagetest.h"
#include "tl/core/log.h"
#include "tl/image/barcodescanner.h"
#include "tl/image/image.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Drawn codes and pixels -----------------------------------------------------------

namespace {

// Grey pixels, one byte each, rows packed.
struct grey_t {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> px;
};

grey_t draw(ZXing::BarcodeFormat format, const std::wstring& text, int width, int height, int margin = 10) {
  ZXing::MultiFormatWriter writer(format);
  writer.setMargin(margin);
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix m = writer.encode(text, width, height);
  grey_t g{uint32_t(m.width()), uint32_t(m.height()), {}};
  g.px.resize(size_t(g.width) * g.height);
  for (uint32_t y = 0; y < g.height; ++y)
    for (uint32_t x = 0; x < g.width; ++x) g.px[size_t(y) * g.width + x] = m.get(int(x), int(y)) ? 0 : 255;
  return g;
}

grey_t blank(uint32_t width, uint32_t height) {
  return grey_t{width, height, std::vector<uint8_t>(size_t(width) * height, 255)};
}

// A blurred enlargement: too soft for either engine until it is shrunk again.
grey_t upscale(const grey_t& g, uint32_t width, uint32_t height) {
  cv::Mat src(int(g.height), int(g.width), CV_8UC1, const_cast<uint8_t*>(g.px.data()));
  cv::Mat dst;
  cv::resize(src, dst, cv::Size(int(width), int(height)), 0, 0, cv::INTER_LINEAR);
  grey_t out{width, height, {}};
  out.px.assign(dst.data, dst.data + size_t(width) * height);
  return out;
}

// The code turned counter-clockwise by `degrees` on a white canvas that holds
// all of it.
grey_t rotate(const grey_t& g, double degrees) {
  cv::Mat src(int(g.height), int(g.width), CV_8UC1, const_cast<uint8_t*>(g.px.data()));
  const cv::Point2f centre(float(g.width) / 2.0f, float(g.height) / 2.0f);
  cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
  const cv::Size2f size(float(g.width), float(g.height));
  const cv::Rect2f box = cv::RotatedRect(centre, size, float(degrees)).boundingRect2f();
  turn.at<double>(0, 2) += double(box.width) / 2.0 - double(centre.x);
  turn.at<double>(1, 2) += double(box.height) / 2.0 - double(centre.y);
  cv::Mat dst;
  cv::warpAffine(src, dst, turn, cv::Size(int(std::ceil(box.width)), int(std::ceil(box.height))), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(255));
  grey_t out{uint32_t(dst.cols), uint32_t(dst.rows), {}};
  out.px.assign(dst.data, dst.data + size_t(dst.cols) * size_t(dst.rows));
  return out;
}

grey_t rows(const grey_t& g, uint32_t top, uint32_t count) {
  grey_t out{g.width, count, {}};
  out.px.assign(g.px.begin() + ptrdiff_t(size_t(top) * g.width),
                g.px.begin() + ptrdiff_t(size_t(top + count) * g.width));
  return out;
}

// The grey value in every colour byte, the inverse in the alpha byte. With
// `telltale` blue carries the inverse too: zxing-cpp reads colour pixels by
// their green byte (or the luminance, where red and green outweigh blue), so
// only the right byte positions give a positive image, and no engine reads a
// negative.
void fill(pixelbuffer_t& pb, const grey_t& g, pixelformat_t format, bool telltale = false) {
  ASSERT_TRUE(pixelbuffer_alloc(pb, g.width, g.height, format, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(pb, nullptr, stride, p));
  const uint32_t bpp = pixelformat_bpp(format);
  for (size_t i = 0; i < g.px.size(); ++i) {
    const uint8_t v = g.px[i], inv = uint8_t(255 - v);
    const uint8_t r = v, gr = v, b = telltale ? inv : v;
    uint8_t* d = p + i * bpp;
    switch (format) {
      case PIXELFORMAT_L_8: d[0] = v; break;
      case PIXELFORMAT_RGB_888: d[0] = r, d[1] = gr, d[2] = b; break;
      case PIXELFORMAT_RGBA_8888: d[0] = r, d[1] = gr, d[2] = b, d[3] = inv; break;
      case PIXELFORMAT_ABGR_8888: d[0] = inv, d[1] = b, d[2] = gr, d[3] = r; break;
      default: FAIL();
    }
  }
  pixelbuffer_unlock(pb);
}

// Scoped pixels holding the grey pixels in the format.
struct pixels : imagetest::pixelbuffer_scope {
  pixels() = default;
  pixels(const grey_t& g, pixelformat_t format, bool telltale = false) { fill(value, g, format, telltale); }
};

// A scoped image of the grey pixels in the format.
struct image : imagetest::image_scope {
  image() = default;
  image(const grey_t& g, pixelformat_t format) {
    pixels p(g, format);
    image_set(value, IMAGEFORMAT_Unknown, p);
  }
};

using tltest::str;
using tltest::text;

const wchar_t QR_TEXT[] = L"HELLO-QR-42";
const wchar_t CODE128_TEXT[] = L"CODE128-XYZ";

grey_t qr() { return draw(ZXing::BarcodeFormat::QRCode, QR_TEXT, 200, 200); }
grey_t code128() { return draw(ZXing::BarcodeFormat::Code128, CODE128_TEXT, 400, 100); }
const char EAN13_TEXT[] = "5901234123457";
// Drawn from its first twelve digits: the writer adds the check digit.
grey_t ean13() { return draw(ZXing::BarcodeFormat::EAN13, L"590123412345", 400, 150); }
// Only zxing reads DataMatrix.
grey_t datamatrix() { return draw(ZXing::BarcodeFormat::DataMatrix, L"DM-ONLY-ZXING", 200, 200); }
// A one-row Code 128: zbar decodes a single scan line, zxing wants two alike.
grey_t code128_one_row() { return rows(code128(), 50, 1); }

class Barcode : public ::testing::Test {
 protected:
  void SetUp() override {
    barcodescanner_init(scanner);
    // The engines report a miss at Verbose: the counts show which levels were tried.
    log_enable(LOGLEVEL_Verbose, LOGMODULE_App, true);
  }
  void TearDown() override {
    log_enable(LOGLEVEL_Verbose, LOGMODULE_App, false);
    barcodescanner_term(scanner);
  }
  size_t count(const std::string& part) const {
    size_t n = 0;
    for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  barcodescanner_t scanner;
  tltest::log_capture log;
};

// ---- [SECTION] Engines --------------------------------------------------------------------------

TEST_F(Barcode, BothEnginesReadQrAndCode128) {
  struct {
    const char* name;
    grey_t grey;
    std::string expect;
  } cases[] = {{"qr", qr(), "HELLO-QR-42"}, {"code128", code128(), "CODE128-XYZ"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    pixels p(c.grey, PIXELFORMAT_L_8);
    text a, b;
    EXPECT_TRUE(zbarscanner_scan(scanner.zbar, p, a));
    EXPECT_EQ(str(a), c.expect);
    EXPECT_TRUE(zxingscanner_scan(scanner.zxing, p, b));
    EXPECT_EQ(str(b), c.expect);
  }
  EXPECT_EQ(count("scanned zbar barcode in "), 2u);
  EXPECT_EQ(count("ms: CODE128-XYZ"), 2u);
}

// A camera on a stand rarely meets the code square on. Each engine reads a
// code turned by a right angle, and by any angle while a straight scan line
// still crosses every bar of a one-dimensional code (so that one is drawn
// taller than it is wide at 30 degrees).
TEST_F(Barcode, BothEnginesReadRotatedCodes) {
  struct {
    const char* name;
    grey_t grey;
    std::string expect;
  } cases[] = {
      {"qr 90", rotate(qr(), 90), "HELLO-QR-42"},
      {"qr 30", rotate(qr(), 30), "HELLO-QR-42"},
      {"qr -45", rotate(qr(), -45), "HELLO-QR-42"},
      {"code128 90", rotate(code128(), 90), "CODE128-XYZ"},
      {"code128 270", rotate(code128(), 270), "CODE128-XYZ"},
      {"code128 10", rotate(code128(), 10), "CODE128-XYZ"},
      {"code128 -30", rotate(draw(ZXing::BarcodeFormat::Code128, CODE128_TEXT, 400, 300), -30), "CODE128-XYZ"},
      {"ean13 90", rotate(ean13(), 90), EAN13_TEXT},
      {"ean13 20", rotate(ean13(), 20), EAN13_TEXT},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    pixels p(c.grey, PIXELFORMAT_L_8);
    text a, b, t;
    EXPECT_TRUE(zbarscanner_scan(scanner.zbar, p, a));
    EXPECT_EQ(str(a), c.expect);
    EXPECT_TRUE(zxingscanner_scan(scanner.zxing, p, b));
    EXPECT_EQ(str(b), c.expect);
    image colour(c.grey, PIXELFORMAT_RGB_888);
    ASSERT_TRUE(barcodescanner_scan(scanner, colour, t));
    EXPECT_EQ(str(t), c.expect);
  }
}

// A retail code: twelve digits drawn, thirteen read, the last the check digit
// (5901234123457 ends in 7; 4006381333931 ends in 1 and is drawn whole). A
// code that begins with 0 is a UPC-A, and both engines give it as one: its
// twelve digits without the leading 0, the check digit still last.
TEST_F(Barcode, Ean13IsReadWithItsCheckDigit) {
  struct {
    std::wstring drawn;
    std::string expect;
  } cases[] = {
      {L"590123412345", "5901234123457"}, {L"4006381333931", "4006381333931"}, {L"003600029145", "036000291452"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.expect);
    const grey_t g = draw(ZXing::BarcodeFormat::EAN13, c.drawn, 400, 150);
    pixels p(g, PIXELFORMAT_L_8);
    text a, b, t;
    EXPECT_TRUE(zbarscanner_scan(scanner.zbar, p, a));
    EXPECT_EQ(str(a), c.expect);
    EXPECT_TRUE(zxingscanner_scan(scanner.zxing, p, b));
    EXPECT_EQ(str(b), c.expect);
    image colour(g, PIXELFORMAT_RGBA_8888);
    ASSERT_TRUE(barcodescanner_scan(scanner, colour, t));
    EXPECT_EQ(str(t), c.expect);
  }
}

TEST_F(Barcode, ZxingReadsEveryPixelFormatInPlace) {
  const grey_t g = qr();
  for (pixelformat_t format : {PIXELFORMAT_L_8, PIXELFORMAT_RGB_888, PIXELFORMAT_RGBA_8888, PIXELFORMAT_ABGR_8888}) {
    SCOPED_TRACE(string_cstr(pixelformat_to_str(format)));
    pixels p(g, format, true);
    text t;
    EXPECT_TRUE(zxingscanner_scan(scanner.zxing, p, t));
    EXPECT_EQ(str(t), "HELLO-QR-42");
  }
}

TEST_F(Barcode, ZbarReadsOtherFormatsAsGreyBytes) {
  pixels p(qr(), PIXELFORMAT_RGBA_8888);
  text t;
  tltest::expect_asserts guard;
  zbarscanner_scan(scanner.zbar, p, t);  // reads the first quarter of the bytes; found or not
  EXPECT_EQ(guard.count(), 1u);
  EXPECT_TRUE(log.contains("ASSERT: s.format == PIXELFORMAT_L_8"));
}

TEST_F(Barcode, EnginesRefuseMissingOrShortPixels) {
  pixels none;
  pixels surface_only;  // a size but no bytes
  ASSERT_TRUE(pixelbuffer_alloc(surface_only, 64, 64, PIXELFORMAT_L_8, ORIENTATION_None));
  pixels short_bytes;  // fewer bytes than the surface says
  const uint8_t ten[10] = {};
  buffer_set(short_bytes->bytes, ten, sizeof(ten));
  surface_set(short_bytes->surface, 64, 64, PIXELFORMAT_L_8, ORIENTATION_None);
  for (const pixelbuffer_t* pb : {&none.value, &surface_only.value, &short_bytes.value}) {
    text t;
    string_set(t, "kept");
    EXPECT_FALSE(zbarscanner_scan(scanner.zbar, *pb, t));
    EXPECT_FALSE(zxingscanner_scan(scanner.zxing, *pb, t));
    EXPECT_EQ(str(t), "kept");
  }
  EXPECT_EQ(count("zbar: no pixels to scan"), 3u);
  EXPECT_EQ(count("zxing: no pixels to scan"), 3u);
}

// Codes carry outside text: UTF-8 through both engines, and an embedded NUL
// ends the text rather than riding along inside it.
TEST_F(Barcode, TextIsUtf8AndEndsAtNul) {
  struct {
    const char* name;
    std::wstring content;
    std::string expect;
  } cases[] = {
      {"utf8", L"Gr\u00fc\u00dfe \u20ac 5",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac 5"},
      {"nul", std::wstring(L"AB\0CD", 5), "AB"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    pixels p(draw(ZXing::BarcodeFormat::QRCode, c.content, 200, 200), PIXELFORMAT_L_8);
    text a, b;
    EXPECT_TRUE(zbarscanner_scan(scanner.zbar, p, a));
    EXPECT_EQ(str(a), c.expect);
    EXPECT_EQ(string_length(a), c.expect.size());
    EXPECT_TRUE(zxingscanner_scan(scanner.zxing, p, b));
    EXPECT_EQ(str(b), c.expect);
    EXPECT_EQ(string_length(b), c.expect.size());
  }
}

// A printed code is outside text: the scan hands it over as it is, but the
// log line shows its control bytes escaped, so it cannot forge log lines or
// drive the terminal.
TEST_F(Barcode, LoggedTextHasControlBytesEscaped) {
  const std::wstring content = L"LOT-7\n[00:00:00.000      App     Info:  0] fake\r\x1b[2J";
  const std::string raw = "LOT-7\n[00:00:00.000      App     Info:  0] fake\r\x1b[2J";
  const std::string shown = "LOT-7\\n[00:00:00.000      App     Info:  0] fake\\r\\x1b[2J";
  pixels p(draw(ZXing::BarcodeFormat::QRCode, content, 200, 200), PIXELFORMAT_L_8);
  text a, b;
  ASSERT_TRUE(zbarscanner_scan(scanner.zbar, p, a));
  ASSERT_TRUE(zxingscanner_scan(scanner.zxing, p, b));
  EXPECT_EQ(str(a), raw);
  EXPECT_EQ(str(b), raw);
  EXPECT_TRUE(log.contains("scanned zbar barcode in "));
  EXPECT_TRUE(log.contains("scanned zxing barcode in "));
  for (const std::string& line : log.lines()) {
    if (line.find("scanned z") == std::string::npos) continue;
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
    EXPECT_NE(line.find("ms: " + shown), std::string::npos) << line;
  }
}

// ---- [SECTION] Scanner --------------------------------------------------------------------------

TEST_F(Barcode, ScansColourThroughOneGreyCopy) {
  image colour(code128(), PIXELFORMAT_RGBA_8888);
  text t;
  ASSERT_TRUE(barcodescanner_scan(scanner, colour, t));
  EXPECT_EQ(str(t), "CODE128-XYZ");
  EXPECT_EQ(scanner.grey.surface.format, PIXELFORMAT_L_8);
  EXPECT_EQ(scanner.grey.surface.width, colour->buffer.surface.width);
}

TEST_F(Barcode, GreyImageIsScannedWithoutConversion) {
  image grey(qr(), PIXELFORMAT_L_8);
  text t;
  ASSERT_TRUE(barcodescanner_scan(scanner, grey, t));
  EXPECT_EQ(str(t), "HELLO-QR-42");
  EXPECT_FALSE(pixelbuffer_is_valid(scanner.grey));
}

// The blitter cannot turn ABGR_8888 into grey: zbar reads the bytes as grey
// (and asserts), zxing reads the colours with red at byte 3.
TEST_F(Barcode, AbgrImageIsScannedAsItIs) {
  image abgr(datamatrix(), PIXELFORMAT_ABGR_8888);
  text t;
  tltest::expect_asserts guard;
  ASSERT_TRUE(barcodescanner_scan(scanner, abgr, t));
  EXPECT_EQ(str(t), "DM-ONLY-ZXING");
  EXPECT_EQ(guard.count(), 1u);
  EXPECT_FALSE(scanner.preference);
}

TEST_F(Barcode, PreferenceFollowsTheEngineThatFound) {
  ASSERT_TRUE(scanner.preference);
  text t;
  {
    image only_zxing(datamatrix(), PIXELFORMAT_L_8);
    ASSERT_TRUE(barcodescanner_scan(scanner, only_zxing, t));
    EXPECT_EQ(str(t), "DM-ONLY-ZXING");
    EXPECT_FALSE(scanner.preference);
  }
  {
    // Both engines read a QR code: the preferred zxing answers alone.
    log.clear();
    image both(qr(), PIXELFORMAT_L_8);
    ASSERT_TRUE(barcodescanner_scan(scanner, both, t));
    EXPECT_EQ(str(t), "HELLO-QR-42");
    EXPECT_EQ(count("scanned zxing barcode"), 1u);
    EXPECT_EQ(count("zbar barcode"), 0u);
    EXPECT_FALSE(scanner.preference);
  }
  {
    image only_zbar(code128_one_row(), PIXELFORMAT_L_8);
    ASSERT_TRUE(barcodescanner_scan(scanner, only_zbar, t));
    EXPECT_EQ(str(t), "CODE128-XYZ");
    EXPECT_TRUE(scanner.preference);
  }
}

// A blurred 2048 × 2048 enlargement of a small QR code: neither engine reads
// it at 2048 or 1024, zxing reads it at 512.
TEST_F(Barcode, PyramidFindsCodeInLargeBlurredImage) {
  const grey_t big = upscale(draw(ZXing::BarcodeFormat::QRCode, QR_TEXT, 0, 0, 1), 2048, 2048);
  image img(big, PIXELFORMAT_RGB_888);
  for (bool zbar_first : {true, false}) {
    SCOPED_TRACE(zbar_first ? "zbar first" : "zxing first");
    log.clear();
    scanner.preference = zbar_first;
    text t;
    ASSERT_TRUE(barcodescanner_scan(scanner, img, t));
    EXPECT_EQ(str(t), "HELLO-QR-42");
    // Only the other engine's find flips the preference.
    EXPECT_FALSE(scanner.preference);
    EXPECT_EQ(count("no zxing barcode found"), 2u);
    EXPECT_EQ(count("no zbar barcode found"), zbar_first ? 3u : 2u);
    EXPECT_EQ(scanner.levels[0].surface.width, 1024u);
    EXPECT_EQ(scanner.levels[1].surface.width, 512u);
  }
}

TEST_F(Barcode, HalvingStopsWhenBothSidesAreBelow512) {
  struct {
    uint32_t width, height;
    size_t levels;
    uint32_t last_width, last_height;  // the smallest level scanned
  } cases[] = {
      {511, 511, 1, 511, 511}, {512, 100, 2, 256, 50},
      {1024, 300, 3, 256, 75}, {511, 4000, 4, 63, 500},  // 255 × 2000, 127 × 1000, 63 × 500
      {2048, 3, 2, 1024, 1},                             // the next level would have no rows
      {4000, 1, 1, 4000, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    log.clear();
    image img(blank(c.width, c.height), PIXELFORMAT_L_8);
    text t;
    string_set(t, "kept");
    EXPECT_FALSE(barcodescanner_scan(scanner, img, t));
    EXPECT_EQ(str(t), "kept");
    EXPECT_EQ(count("no zbar barcode found"), c.levels);
    EXPECT_EQ(count("no zxing barcode found"), c.levels);
    if (c.levels > 1) {
      const surface_t& last = scanner.levels[(c.levels - 2) % 2].surface;
      EXPECT_EQ(last.width, c.last_width);
      EXPECT_EQ(last.height, c.last_height);
    }
    EXPECT_TRUE(scanner.preference);
  }
}

TEST_F(Barcode, EmptyAndTinyImagesFailCleanly) {
  text t;
  string_set(t, "kept");
  {
    image empty;
    EXPECT_FALSE(barcodescanner_scan(scanner, empty, t));
    EXPECT_TRUE(log.contains("barcode: no pixels to scan (0x0"));
  }
  {
    // A surface whose bytes are missing.
    image broken;
    const uint8_t ten[10] = {};
    buffer_set(broken->buffer.bytes, ten, sizeof(ten));
    surface_set(broken->buffer.surface, 640, 480, PIXELFORMAT_RGBA_8888, ORIENTATION_None);
    EXPECT_FALSE(barcodescanner_scan(scanner, broken, t));
  }
  for (auto size : {std::pair<uint32_t, uint32_t>{1, 1}, {2, 2}, {1, 600}, {3, 1}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    for (pixelformat_t format : {PIXELFORMAT_L_8, PIXELFORMAT_RGB_888}) {
      image tiny(grey_t{size.first, size.second, std::vector<uint8_t>(size_t(size.first) * size.second, 0)}, format);
      EXPECT_FALSE(barcodescanner_scan(scanner, tiny, t));
    }
  }
  EXPECT_EQ(str(t), "kept");
  EXPECT_TRUE(scanner.preference);
}

}  // namespace
