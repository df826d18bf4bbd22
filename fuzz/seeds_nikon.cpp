// Writes the seed corpus of fuzz_nikon: live-view frames built by the
// scripted Nikon body's frame writer around a JPEG made by the JPEG codec
// (a D90 frame at 128, a newer body's at 384, a moved JPEG, one past the
// search window, a short frame), with GetEvent lists, RecordingMedia and
// zoom values and vendor storage ids.
//   seeds_nikon <corpus folder>   (the folder holding fuzz_nikon/)
#include <string>
#include <vector>

#include "nikoncamera.h"
#include "seedjpeg.h"
#include "seeds.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = std::vector<uint8_t>;

void u16(bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

bytes ids(const std::vector<uint32_t>& list) {
  bytes out;
  u16(out, uint16_t(list.size()));
  u16(out, 0);
  for (uint32_t id : list) {
    u16(out, uint16_t(id));
    u16(out, uint16_t(id >> 16));
  }
  return out;
}

// One input as fuzz_nikon reads it.
bytes input(uint8_t mode, uint16_t at, int16_t dx, int16_t dy, const std::vector<int16_t>& media,
            const std::vector<int16_t>& zoom, const bytes& storage, const bytes& events, const bytes& frame) {
  bytes out;
  out.push_back(mode);
  u16(out, at);
  u16(out, uint16_t(dx));
  u16(out, uint16_t(dy));
  out.push_back(uint8_t(media.size()));
  for (int16_t v : media) u16(out, uint16_t(v));
  out.push_back(uint8_t(zoom.size()));
  for (int16_t v : zoom) u16(out, uint16_t(v));
  u16(out, uint16_t(storage.size()));
  out.insert(out.end(), storage.begin(), storage.end());
  u16(out, uint16_t(events.size()));
  out.insert(out.end(), events.begin(), events.end());
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

bytes frame(uint32_t header, uint32_t at, const bytes& image) {
  ptptest::nikon_frame_t f;
  f.header_offset = header;
  f.jpeg_offset = at;
  f.jpeg = image;
  return ptptest::nikon_liveview_frame(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_nikon"});
  if (dir.empty()) return 2;
  init();
  const bytes image = tlseeds::jpeg(16, 8);
  const bytes events = ptptest::nikon_event_payload(
      {ptptest::event_t{0x4002, {5}}, ptptest::event_t{0xC101, {0xFFFF0001}}, ptptest::event_t{0x4006, {0xD10B}}});
  bytes torn = events;
  torn[0] = 9;
  torn.push_back(0x02);
  bytes moved = frame(8, 200, image);
  const uint8_t marker[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  std::copy(marker, marker + sizeof marker, moved.begin() + 60);
  const bytes whole = frame(8, 384, image);

  bool ok = !image.empty();
  const std::string d = dir + "/fuzz_nikon/";
  ok &= tlseeds::write(d + "d90_at_128",
                       input(0x00, 128, 100, 0, {0, 1, 2}, {0, 5}, ids({0x00010001}), events, frame(0, 128, image)));
  ok &= tlseeds::write(d + "known_384",
                       input(0x01, 384, -50, 25, {0, 1}, {0, 2, 4, 6, 8}, ids({0x00010001, 0x00020000}), torn, whole));
  ok &= tlseeds::write(d + "moved_jpeg", input(0x05, 384, -5000, 3000, {-1, 0, 5}, {}, ids({}), events, moved));
  ok &= tlseeds::write(d + "past_search", input(0x1B, 0xFFFF, 32767, -32768, {1, 2}, {0, 1, 3}, ids({0x00030001}),
                                                events, frame(8, 600, image)));
  ok &= tlseeds::write(d + "short_frame", input(0x09, 384, 0, 0, {0}, {0}, bytes{0xF0, 0xFF, 0xFF, 0x0F}, bytes{1},
                                                bytes(whole.begin(), whole.begin() + 49)));
  return tlseeds::finish(ok, dir);
}
