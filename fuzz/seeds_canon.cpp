// Writes the seed corpus of fuzz_canon with the scripted EOS body's writers:
//   seeds_canon <corpus folder>   (the folder holding fuzz_canon/)
// Each seed is in the target's input form: a mode byte, then its fields.
#include <cstdint>
#include <string>
#include <vector>

#include "canoncamera.h"
#include "seeds.h"
#include "tl/core/runtime.h"

namespace {

using ptptest::bytes_t;
using ptptest::canon_records;
using ptptest::canon_viewfinder;

void u16(bytes_t& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void answer(bytes_t& b, const bytes_t& a) {
  u16(b, uint16_t(a.size()));
  b.insert(b.end(), a.begin(), a.end());
}

// Mode 0: model, then known codes by index, then the answers.
bytes_t events(uint8_t model, const std::vector<uint8_t>& codes, const std::vector<bytes_t>& answers) {
  bytes_t b = {0, model, uint8_t(codes.size())};
  b.insert(b.end(), codes.begin(), codes.end());
  for (const bytes_t& a : answers) answer(b, a);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_canon"});
  if (dir.empty()) return 2;
  tl::init();
  const std::string out = dir + "/fuzz_canon/";
  bool ok = true;

  // Set-up: lists and values, a card photo, a transfer and a status change.
  bytes_t formats = ptptest::canon_imageformat({{1, 0, 3}});
  const bytes_t triple = ptptest::canon_imageformat({{6, 0, 4}, {1, 0, 3}, {1, 2, 1}});
  formats.insert(formats.end(), triple.begin(), triple.end());
  canon_records setup;
  setup.avail_u32(0xD103, {0x48, 0x50, 0x58})
      .prop_u32(0xD103, 0x50)
      .avail(0xD120, 2, formats)
      .prop(0xD120, ptptest::canon_imageformat({{6, 0, 4}, {1, 0, 3}}))
      .prop(0xD1A0, ptptest::canon_customfuncex({{1, {{0x101, {0}}}}, {2, {{0x60F, {1}}}}}))
      .prop(0xD1AF, ptptest::canon_text("083024001234"))
      .prop(0xD1D3, ptptest::canon_focusinfoex(3, 1))
      .prop_u32(0xD11C, 4)
      .object_added(1, 100, "IMG_0001.JPG")
      .transfer(2, 0x3801, 100)
      .status(1)
      .status(0)
      .end();
  ok = tlseeds::write(out + "events_setup", events(0, {2, 13, 19, 20, 27, 12, 5, 1}, {setup.bytes})) && ok;

  // Damaged records: size 0, a short value, a record claiming too much.
  canon_records damaged;
  damaged.sized(0, 0, {}).record(0xC189, {0x03, 0xD1, 0, 0, 0x50}).record(0xC181, {1}).sized(900, 0xC18A, {1, 2, 3});
  ok = tlseeds::write(out + "events_damaged", events(1, {2, 26}, {damaged.bytes, canon_records().status(0).bytes})) &&
       ok;

  // Viewfinder answers: a frame with every record kind, then damaged ones.
  canon_viewfinder vf;
  vf.zoom(5).position(100, 200).focus(1).af_frame(10, 20, 300, 200).space(6000, 4000).frame({0xFF, 0xD8, 0xFF, 0xD9});
  canon_viewfinder bad;
  bad.record(0xFFFFFFF0, 1, {1, 2, 3}).record(12, 13, {1, 2, 3, 4});
  bytes_t viewfinder = {1, 0};
  answer(viewfinder, vf.bytes);
  answer(viewfinder, bad.bytes);
  answer(viewfinder, canon_viewfinder().record(4, 5, {}).bytes);
  ok = tlseeds::write(out + "viewfinder", viewfinder) && ok;

  // DeviceInfoEx: events and properties, and one whose list runs short.
  bytes_t ex = {2, 2};
  const bytes_t ex_answer = ptptest::canon_u32s({0, 2, 0xC189, 0xC18A, 3, 0xD103, 0xD1AF, 0x1D120});
  ex.insert(ex.end(), ex_answer.begin(), ex_answer.end());
  ok = tlseeds::write(out + "deviceinfoex", ex) && ok;
  bytes_t ex_short = {2, 0};
  const bytes_t short_answer = ptptest::canon_u32s({0, 1, 0xC189, 0x7FFFFFFF, 0xD103});
  ex_short.insert(ex_short.end(), short_answer.begin(), short_answer.end());
  ok = tlseeds::write(out + "deviceinfoex_short", ex_short) && ok;

  // Codecs: image formats one after the other, a custom-function set, focus.
  bytes_t codecs = {3};
  for (const bytes_t& b :
       {ptptest::canon_imageformat({{6, 0, 4}, {1, 0, 3}, {1, 2, 1}}),
        ptptest::canon_customfuncex({{7, {{0x50E, {4, 5}}, {0x60F, {1}}}}}), ptptest::canon_focusinfoex(2, 1)})
    codecs.insert(codecs.end(), b.begin(), b.end());
  ok = tlseeds::write(out + "codecs", codecs) && ok;

  tl::term();
  return tlseeds::finish(ok, dir);
}
