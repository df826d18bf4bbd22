// The Sony UMC-R10C parsers of camera bytes: the extended device info, the
// all-properties answer against descriptors of the codes the input names,
// and the live-view frame, first alone, then through the scripted UMC camera
// answering a whole device (set-up with the handshake, connect, polls, a
// capture, an autofocus, live view, a power zoom, disconnect).
//
// Input: mode byte (bit 0 raw extended device info, bit 1 manual focus,
// bit 2 the zoom target's side), u16 length and extended device info bytes
// (raw, or a list of property codes the camera adds to its own), u16 length
// and all-properties bytes, and the rest as the live-view object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support.h"
#include "tl/mtp/mtpumc.h"
#include "umccamera.h"

using namespace tl;

namespace {

struct source_t {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
  ptptest::bytes_t take(size_t n) {
    const size_t left = size - pos;
    if (n > left) n = left;
    ptptest::bytes_t out(data + pos, data + pos + n);
    pos += n;
    return out;
  }
};

using mbuffer_scope = scoped<mtpbuffer_t, mtpbuffer_init, mtpbuffer_term>;

void load(mtpbuffer_t& buf, const ptptest::bytes_t& bytes) {
  mtpbuffer_clear(buf);
  buffer_t view;
  buffer_init(view);
  if (!bytes.empty()) buffer_setref(view, bytes.data(), bytes.size());
  mtpbuffer_write(buf, view);
  buffer_term(view);
}

void u16(ptptest::bytes_t& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void codes(ptptest::bytes_t& out, const std::vector<uint16_t>& list) {
  const uint32_t n = uint32_t(list.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  for (uint16_t c : list) u16(out, c);
}

ptptest::test_clock* g_clock = nullptr;
void advance(int64_t ms) {
  if (g_clock) g_clock->advance_ms(ms);
}

void cycle(mtpdevice_t& dev, ptptest::test_clock& clock, int64_t ms) {
  clock.advance_ms(ms);
  mtpdevice_has_failed(dev);
  mtpdevice_update_begin(dev);
  mtpdevice_update_end(dev);
  while (mtpdevice_has_pending_downloads(dev)) {
    mtpdevice_execute_downloads(dev);
    mtpdevice_update_begin(dev);
    mtpdevice_update_end(dev);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tlfuzz::init_runtime();
    return true;
  }();
  (void)ready;

  source_t s{data, size};
  const uint8_t mode = s.byte();
  const ptptest::bytes_t ext = s.take(s.u16());
  const ptptest::bytes_t answer = s.take(s.u16());
  const ptptest::bytes_t frame = s.take(size);

  ptptest::responder cam;
  cam.set_keep_calls(false);
  ptptest::umccamera umc(cam);
  if (mode & 1) {
    umc.set_extinfo(ext);
  } else {
    // The camera's own lists with the input's codes among its properties.
    ptptest::bytes_t whole;
    u16(whole, 200);
    codes(whole, {0x96F6, 0x96F8, 0x96FA, 0x96FD, 0x96FE, 0xC201});
    std::vector<uint16_t> props = {0xD6C5, 0xD6EA, 0xD6F2, 0xD6C3, 0xD6B9, 0xD6B7, 0xD6CC, 0xD6CB, 0xD6B0,
                                   0xD6B8, 0xD6F0, 0xD6CF, 0xD6C6, 0xD6EC, 0xD6CD, 0xD6E2, 0xD6F1, 0xD6E7, 0xD6BF};
    for (size_t i = 0; i + 1 < ext.size() && props.size() < 512; i += 2)
      props.push_back(uint16_t(ext[i] | ext[i + 1] << 8));
    codes(whole, props);
    umc.set_extinfo(whole);
  }
  umc.set_value(ptptest::UMC_PROP_FOCUSMODE, (mode & 2) ? 1 : 2);
  umc.set_photo(ptptest::object_t(), 1);
  umc.set_focus(2, 1);
  if (!answer.empty()) umc.set_answer_filter([&answer](ptptest::bytes_t& out) { out = answer; });
  umc.set_liveview(frame);

  // The parsers alone.
  {
    mbuffer_scope buf;
    load(buf, frame);
    uint64_t offset = 0, length = 0;
    if (mtpdevice_umc_liveview_frame(buf, offset, length) && offset + length > mtpbuffer_num_bytes(buf)) std::abort();
  }

  ptptest::test_clock clock;
  g_clock = &clock;
  {
    mtpdevice_scope dev;
    dev->umc.sleep = advance;
    {
      mbuffer_scope buf;
      load(buf, ext);
      mtpdevice_umc_merge_extdeviceinfo(dev, buf);
    }
    if (ptptest::setup(dev, cam) && mtpdevice_connect(dev)) {
      if (dev->hooks.compute_str == mtpdevice_umc_compute_property_str) {
        // Twice: the second time through the unchanged-entry path.
        mbuffer_scope buf;
        load(buf, answer);
        mtpdevice_umc_parse_allextdevicepropinfo(dev, buf);
        mtpdevice_umc_parse_allextdevicepropinfo(dev, buf);
      }
      cycle(dev, clock, 1000);
      const tlfuzz::text origin("fuzz");
      mtpdevice_capture(dev, origin, 1);
      for (int i = 0; i < 3; ++i) cycle(dev, clock, 2000);
      mtpdevice_focus(dev, 2);
      cycle(dev, clock, 5000);
      if (mtpdevice_enable_liveview(dev, true)) {
        dev->hooks.download_liveview(dev);
        mtpdevice_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Far2);
      }
      mtpdevice_powerzoom_position(dev, (mode & 4) ? 250 : 3, 3);
      for (int i = 0; i < 3; ++i) cycle(dev, clock, 700);
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
  g_clock = nullptr;
  return 0;
}
