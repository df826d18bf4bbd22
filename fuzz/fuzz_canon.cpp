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
#include <vector>

#include "canoncamera.h"
#include "ptpresponder.h"
#include "support.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/msgbuilder.h"
#include "tl/mtp/mtpcanon.h"
#include "tl/mtp/mtpdevice.h"

using namespace tl;

namespace {

struct source_t {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool empty() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
  ptptest::bytes_t take(size_t n) {
    const size_t k = n < size - pos ? n : size - pos;
    ptptest::bytes_t out(data + pos, data + pos + k);
    pos += k;
    return out;
  }
  ptptest::bytes_t rest() { return take(size - pos); }
};

const char* const k_models[] = {"Canon EOS 5D Mark III", "Canon EOS R", "Canon EOS R5", "Canon EOS 1000D",
                                "Canon PowerShot G7"};
const uint16_t k_codes[] = {0xD101, 0xD102, 0xD103, 0xD104, 0xD105, 0xD106, 0xD107, 0xD108, 0xD109, 0xD111,
                            0xD112, 0xD113, 0xD11C, 0xD120, 0xD121, 0xD122, 0xD123, 0xD13A, 0xD17C, 0xD1A0,
                            0xD1AF, 0xD1B0, 0xD1B1, 0xD1B2, 0xD1B8, 0xD1BA, 0xD1BF, 0xD1D3, 0x5001, 0x5011};
const uint32_t k_events[] = {0xC181, 0xC186, 0xC189, 0xC18A, 0xC18B, 0xC1A7, 0xC1A9};

const char* model(source_t& s) { return k_models[s.byte() % (sizeof k_models / sizeof k_models[0])]; }

std::vector<ptptest::bytes_t> answers(source_t& s, size_t most) {
  std::vector<ptptest::bytes_t> out;
  while (!s.empty() && out.size() < most) out.push_back(s.take(s.u16()));
  return out;
}

void set_options() {
  cameracontext_t ctx;
  cameracontext_init(ctx);
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, 1, MSGDATATYPE_Object);
  msgbuilder_add(b, CAMERAFIELD_AutoConnect, true);
  // The clock set waits for a second boundary: not a path to fuzz.
  msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
  msgbuilder_add(b, CAMERAFIELD_DefaultLiveviewFPS, 20u);
  msg_t* msg = nullptr;
  if (msgbuilder_end(b, &msg)) cameracontext_scan_options(ctx, msg_data(msg));
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  cameracontext_term(ctx);
}

void cycle(mtpdevice_t& d, ptptest::test_clock& clock, int64_t ms) {
  clock.advance_ms(ms);
  mtpdevice_has_failed(d);
  mtpdevice_update_begin(d);
  mtpdevice_update_end(d);
}

void end(mtpdevice_t& d) {
  mtpdevice_disconnect(d);
  mtpdevice_update_end(d);
}

void run_events(source_t& s) {
  ptptest::responder cam;
  cam.set_keep_calls(false);
  ptptest::canoncamera eos(cam, model(s));
  std::vector<uint32_t> ex = {0, uint32_t(sizeof k_events / sizeof k_events[0])};
  for (uint32_t e : k_events) ex.push_back(e);
  const unsigned n = s.byte() % 48;
  ex.push_back(n);
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t pick = s.byte();
    ex.push_back(pick < 0x80 ? k_codes[pick % (sizeof k_codes / sizeof k_codes[0])] : uint32_t(s.u16()));
  }
  eos.set_deviceinfoex(ptptest::canon_u32s(ex));
  for (const ptptest::bytes_t& a : answers(s, 8)) eos.queue_answer(a);
  ptptest::test_clock clock;
  mtpdevice_scope dev;
  if (ptptest::setup(dev, cam)) {
    mtpdevice_connect(dev);
    for (int i = 0; i < 6; ++i) {
      if (i == 2) {
        string_scope origin;
        mtpdevice_capture(dev, origin, 1);
      }
      cycle(dev, clock, 1000);
      while (array_not_empty(dev->pending_downloads)) mtpdevice_execute_downloads(dev);
    }
  }
  end(dev);
}

void run_viewfinder(source_t& s) {
  ptptest::responder cam;
  cam.set_keep_calls(false);
  ptptest::canoncamera eos(cam, model(s));
  eos.set_property_u32(ptptest::CANON_EVFOutputDevice, 2, false);
  for (const ptptest::bytes_t& a : answers(s, 8)) eos.queue_viewfinder(a);
  ptptest::test_clock clock;
  mtpdevice_scope dev;
  if (ptptest::setup(dev, cam)) {
    cycle(dev, clock, 1000);
    mtpdevice_update_liveviewstatus(dev, true);
    mtpdevice_focus(dev, 1);
    for (int i = 0; i < 9; ++i) {
      cycle(dev, clock, 60);
      // The frame position the camera reported, moved by the largest steps.
      if (dev->camera.liveview.is_enabled) {
        mtpdevice_canon_move_liveview(dev, INT32_MAX, INT32_MIN);
        mtpdevice_canon_move_liveview(dev, INT32_MIN, INT32_MAX);
      }
    }
  }
  end(dev);
}

void run_deviceinfoex(source_t& s) {
  ptptest::responder cam;
  cam.set_keep_calls(false);
  ptptest::canoncamera eos(cam, model(s));
  eos.set_deviceinfoex(s.rest());
  ptptest::test_clock clock;
  mtpdevice_scope dev;
  if (ptptest::setup(dev, cam)) cycle(dev, clock, 1000);
  end(dev);
}

void run_codecs(source_t& s) {
  const ptptest::bytes_t bytes = s.rest();
  mtpbuffer_t buf;
  mtpbuffer_init(buf);
  mtpbuffer_clear(buf);
  if (!bytes.empty()) {
    buffer_t view;
    buffer_init(view);
    buffer_setref(view, bytes.data(), bytes.size());
    mtpbuffer_write(buf, view);
    buffer_term(view);
  }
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
  mtpbuffer_term(buf);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  set_options();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  source_t s{data, size};
  switch (s.byte() % 4) {
    case 0: run_events(s); break;
    case 1: run_viewfinder(s); break;
    case 2: run_deviceinfoex(s); break;
    default: run_codecs(s); break;
  }
  return 0;
}
