// Writes the seed corpus of fuzz_umc: the scripted UMC camera's
// all-properties answers (its own, one with a code it does not list, one
// cut short), its extended device info whole or as added codes, and
// live-view objects whose frame lies inside, at the end of and outside
// their data.
//   seeds_umc <corpus folder>   (the folder holding fuzz_umc/)
#include <string>
#include <vector>

#include "seeds.h"
#include "tl/core/runtime.h"
#include "umccamera.h"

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
void codes(bytes& out, const std::vector<uint16_t>& list) {
  u32(out, uint32_t(list.size()));
  for (uint16_t c : list) u16(out, c);
}

// {offset, size} and the frame bytes after them (and `tail` more).
bytes liveview(uint32_t offset, uint32_t size, size_t frame, size_t tail) {
  bytes out;
  u32(out, offset);
  u32(out, size);
  for (size_t i = 0; i < frame + tail; ++i) out.push_back(uint8_t(0xD8 + i));
  return out;
}

// One input as fuzz_umc reads it.
bytes input(uint8_t mode, const bytes& ext, const bytes& answer, const bytes& frame) {
  bytes out;
  out.push_back(mode);
  u16(out, uint16_t(ext.size()));
  out.insert(out.end(), ext.begin(), ext.end());
  u16(out, uint16_t(answer.size()));
  out.insert(out.end(), answer.begin(), answer.end());
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_umc"});
  if (dir.empty()) return 2;
  init();
  ptptest::responder core;
  ptptest::umccamera umc(core);
  const bytes own = umc.allprops();

  bytes unknown = own;
  ptptest::property_t extra;
  extra.code = 0xD7F0;
  extra.datatype = 0x0006;
  extra.current = 7;
  extra.default_value = 7;
  extra.form = 2;
  extra.values = {1, 7};
  bytes entry;
  ptptest::umccamera::write_entry(entry, extra);
  unknown.insert(unknown.begin() + 8, entry.begin(), entry.end());
  unknown[0] = uint8_t(unknown[0] + 1);
  const bytes cut(own.begin(), own.begin() + long(own.size() / 2));

  bytes added;
  u16(added, 0xD7F0);
  u16(added, 0xD6AA);
  bytes whole;
  u16(whole, 200);
  codes(whole, {0x96F6, 0x96F8, 0x96FA, 0x96FD, 0x96FE, 0xC001, 0x2001});
  codes(whole, {0xD6C5, 0xD6EA, 0xD6BF, 0xD6C6, 0xD6CB});

  bool ok = !own.empty();
  const std::string d = dir + "/fuzz_umc/";
  ok &= tlseeds::write(d + "own_af", input(0x00, bytes(), own, liveview(8, 64, 64, 0)));
  ok &= tlseeds::write(d + "own_mf_tele", input(0x06, added, own, liveview(8, 64, 64, 16)));
  ok &= tlseeds::write(d + "unknown_code", input(0x00, added, unknown, liveview(12, 60, 64, 0)));
  ok &= tlseeds::write(d + "cut_answer", input(0x02, bytes(), cut, liveview(8, 100, 64, 0)));
  ok &= tlseeds::write(d + "whole_ext", input(0x01, whole, own, liveview(0xFFFFFFF0, 0x20, 32, 0)));
  return tlseeds::finish(ok, dir);
}
