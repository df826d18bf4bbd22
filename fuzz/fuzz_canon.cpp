// The Canon EOS set's parsers of camera bytes, driven through the scripted
// EOS body: GetEvent answers walked against a descriptor table the input
// names (set-up, connect, polls and a capture), viewfinder answers decoded
// while an autofocus runs, DeviceInfoEx answers, and the image-format,
// custom-function and focus codecs on their own. Nothing may crash, overrun,
// assert or hang: the options file gives each input a time-out.
//
// Input: one mode byte, then by mode
//   0 events:      model byte, code count, codes (u16 each, or a byte
//                  naming a known code), then answers (u16 length, bytes)
//   1 viewfinder:  model byte, then answers (u16 length, bytes)
//   2 DeviceInfoEx: model byte, then the answer
//   3 codecs:      the bytes every decoder reads from each of the first
//                  offsets
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "canoncamera.h"
#include "makerfuzz.h"
#include "tl/mtp/mtpcanon.h"

using namespace tl;
using tlfuzz::bytes_t;
using tlfuzz::makerrun_t;
using tlfuzz::source_t;

namespace {

const char* const k_models[] = {"Canon EOS 5D Mark III", "Canon EOS R", "Canon EOS R5", "Canon EOS 1000D",
                                "Canon PowerShot G7"};
const uint16_t k_codes[] = {0xD101, 0xD102, 0xD103, 0xD104, 0xD105, 0xD106, 0xD107, 0xD108, 0xD109, 0xD111,
                            0xD112, 0xD113, 0xD11C, 0xD120, 0xD121, 0xD122, 0xD123, 0xD13A, 0xD17C, 0xD1A0,
                            0xD1AF, 0xD1B0, 0xD1B1, 0xD1B2, 0xD1B8, 0xD1BA, 0xD1BF, 0xD1D3, 0x5001, 0x5011};
const uint32_t k_events[] = {0xC181, 0xC186, 0xC189, 0xC18A, 0xC18B, 0xC1A7, 0xC1A9};

enum mode_t { EVENTS, VIEWFINDER, DEVICEINFOEX, CODECS };

struct state_t {
  mode_t mode = EVENTS;
  std::unique_ptr<ptptest::canoncamera> eos;
};

const char* model(source_t& s) { return k_models[s.byte() % (sizeof k_models / sizeof k_models[0])]; }

std::vector<bytes_t> answers(source_t& s, size_t most) {
  std::vector<bytes_t> out;
  while (!s.empty() && out.size() < most) out.push_back(s.take(s.u16()));
  return out;
}

void set_options() {
  tlfuzz::set_camera_options([](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_DefaultLiveviewFPS, 20u); });
}

void script_events(makerrun_t& run, ptptest::canoncamera& eos) {
  source_t& s = run.in;
  std::vector<uint32_t> ex = {0, uint32_t(sizeof k_events / sizeof k_events[0])};
  for (uint32_t e : k_events) ex.push_back(e);
  const unsigned n = s.byte() % 48;
  ex.push_back(n);
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t pick = s.byte();
    ex.push_back(pick < 0x80 ? k_codes[pick % (sizeof k_codes / sizeof k_codes[0])] : uint32_t(s.u16()));
  }
  eos.set_deviceinfoex(ptptest::canon_u32s(ex));
  for (const bytes_t& a : answers(s, 8)) eos.queue_answer(a);
}

void drive_events(makerrun_t& run, mtpdevice_t& dev) {
  mtpdevice_connect(dev);
  for (int i = 0; i < 6; ++i) {
    if (i == 2) {
      string_scope origin;
      mtpdevice_capture(dev, origin, 1);
    }
    run.cycle(dev, 1000);
    while (array_not_empty(dev.pending_downloads)) mtpdevice_execute_downloads(dev);
  }
}

void drive_viewfinder(makerrun_t& run, mtpdevice_t& dev) {
  run.cycle(dev, 1000);
  mtpdevice_update_liveviewstatus(dev, true);
  mtpdevice_focus(dev, 1);
  for (int i = 0; i < 9; ++i) {
    run.cycle(dev, 60);
    // The frame position the camera reported, moved by the largest steps.
    if (dev.camera.liveview.is_enabled) {
      mtpdevice_canon_move_liveview(dev, INT32_MAX, INT32_MIN);
      mtpdevice_canon_move_liveview(dev, INT32_MIN, INT32_MAX);
    }
  }
}

void run_codecs(source_t& s) {
  const bytes_t bytes = s.rest();
  tlfuzz::mtpbuffer_scope buf;
  tlfuzz::load(buf, bytes);
  mtpdevice_scope dev;
  const uint64_t n = mtpbuffer_num_bytes(buf);
  for (uint64_t start = 0; start < 16 && start <= n; ++start) {
    mtpdatavalue_t v;
    mtpdatavalue_init(v);
    // Image formats as a list reads them: one after the other until one fails.
    uint64_t pos = start;
    for (int i = 0; i < 64 && mtpdevice_canon_imageformat_decode(buf, pos, v); ++i) {
      string_t text;
      string_init(text);
      mtpdevice_canon_imageformat_compute_str(dev, text, v);
      string_term(text);
      mtpbuffer_t out;
      mtpbuffer_init(out);
      mtpbuffer_clear(out);
      mtpdevice_canon_imageformat_encode(out, v);
      mtpdevice_canon_imageformat_photos_per_capture(v);
      mtpdevice_canon_imageformat_num_bytes(v);
      mtpbuffer_term(out);
    }
    pos = start;
    mtpdatavalue_alloc(v, MTPDATATYPE_UINT32);
    mtpdevice_canon_customfuncex_decode(dev, buf, pos, v);
    pos = start;
    mtpdevice_canon_focusinfoex_decode(buf, pos, v);
    pos = start;
    string_t text;
    string_init(text);
    mtpbuffer_canon_extract(buf, pos, text);
    string_term(text);
    mtpdatavalue_term(v);
  }
}

bool script(makerrun_t& run, state_t& st) {
  source_t& s = run.in;
  st.mode = mode_t(s.byte() % 4);
  if (st.mode == CODECS) {
    run_codecs(s);
    return false;
  }
  st.eos.reset(new ptptest::canoncamera(run.cam, model(s)));
  ptptest::canoncamera& eos = *st.eos;
  switch (st.mode) {
    case EVENTS: script_events(run, eos); break;
    case VIEWFINDER:
      eos.set_property_u32(ptptest::CANON_EVFOutputDevice, 2, false);
      for (const bytes_t& a : answers(s, 8)) eos.queue_viewfinder(a);
      break;
    default: eos.set_deviceinfoex(s.rest()); break;
  }
  return true;
}

void drive(makerrun_t& run, state_t& st, mtpdevice_t& dev) {
  switch (st.mode) {
    case EVENTS: drive_events(run, dev); break;
    case VIEWFINDER: drive_viewfinder(run, dev); break;
    default: run.cycle(dev, 1000); break;
  }
}

const tlfuzz::makerfuzz_t<state_t> k_target = {set_options, script, nullptr, drive, nullptr, nullptr};

}  // namespace

TL_MAKERFUZZ_TARGET(k_target)
