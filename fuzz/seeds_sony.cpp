// Writes the seed corpus of fuzz_sony: the scripted Sony camera's values
// blocks (version 200 and 300, a body of each kind), its DeviceInfoEx codes or
// a whole DeviceInfoEx, zoom values and live-view frames holding a JPEG made
// by the JPEG codec behind a vendor header.
//   seeds_sony <corpus folder>   (the folder holding fuzz_sony/)
#include <string>
#include <vector>

#include "seedjpeg.h"
#include "seeds.h"
#include "sonycamera.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = std::vector<uint8_t>;

void u16(bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void u32(bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void u64(bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void codes(bytes& out, const std::vector<uint16_t>& list) {
  u32(out, uint32_t(list.size()));
  for (uint16_t c : list) u16(out, c);
}

// Magnification in tenths, centre on the 640 x 480 frame.
uint64_t zoom(uint64_t tenths, uint64_t x, uint64_t y) { return tenths << 32 | x << 16 | y; }

// One input as fuzz_sony reads it. Mode: bit 0 version 300, bit 1 `ex` is a
// whole DeviceInfoEx, bits 2-3 the body (7M3, 7RM4, RX100M7, a6000).
bytes input(uint8_t mode, uint64_t zoom_value, int16_t dx, int16_t dy, const bytes& ex, const bytes& frame) {
  ptptest::responder core;
  ptptest::sonycamera sony(core, "ILCE-7M3", (mode & 1) ? 300 : 200);
  sony.set_value(0xD254, int64_t(zoom_value));
  const bytes block = sony.block();
  bytes out;
  out.push_back(mode);
  u64(out, zoom_value);
  u16(out, uint16_t(dx));
  u16(out, uint16_t(dy));
  u16(out, uint16_t(ex.size()));
  out.insert(out.end(), ex.begin(), ex.end());
  u16(out, uint16_t(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

bytes behind(size_t header, const bytes& image) {
  bytes out(header, 0);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_sony"});
  if (dir.empty()) return 2;
  init();
  const bytes image = tlseeds::jpeg(16, 8, PIXELFORMAT_RGB_888, 7);
  bytes extra;
  u16(extra, 0xD2DD);
  u16(extra, 0xD20D);
  bytes whole;
  u16(whole, 300);
  codes(whole, {0x9203, 0x9204, 0x9205, 0x9207, 0x9209, 0xC201, 0xC203, 0x5007, 0xD20D, 0xD218, 0xD254, 0xD221});
  codes(whole, {0xD2C1, 0xD2C2, 0xD2C5, 0xD2D1, 0xD2DD});
  bytes false_start = behind(300, image);
  const uint8_t marker[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  std::copy(marker, marker + sizeof marker, false_start.begin() + 10);

  bool ok = !image.empty();
  const std::string d = dir + "/fuzz_sony/";
  ok &= tlseeds::write(d + "v300_7m3", input(0x01, zoom(59, 320, 240), 40, -20, extra, behind(136, image)));
  ok &= tlseeds::write(d + "v200_7m3", input(0x00, zoom(20, 100, 400), -300, 300, extra, behind(140, image)));
  ok &= tlseeds::write(d + "v300_7rm4_whole_ex", input(0x07, zoom(11, 639, 0), 5000, 0, whole, false_start));
  ok &= tlseeds::write(d + "v300_rx100", input(0x09, zoom(40, 0, 479), 0, -5000, extra, image));
  ok &= tlseeds::write(d + "v200_a6000", input(0x0C, zoom(0, 0, 0), 1, 1, extra, behind(6000, image)));
  return tlseeds::finish(ok, dir);
}
