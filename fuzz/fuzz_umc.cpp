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
#include <memory>
#include <vector>

#include "makerfuzz.h"
#include "tl/mtp/mtpumc.h"
#include "umccamera.h"

using namespace tl;
using tlfuzz::bytes_t;
using tlfuzz::makerrun_t;

namespace {

void u16(bytes_t& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void codes(bytes_t& out, const std::vector<uint16_t>& list) {
  const uint32_t n = uint32_t(list.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  for (uint16_t c : list) u16(out, c);
}

struct state_t {
  uint8_t mode = 0;
  bytes_t ext;
  bytes_t answer;  // the camera's filter answers it
  std::unique_ptr<ptptest::umccamera> umc;
};

// Downloads run as the worker runs them, each followed by a cycle.
void cycle(makerrun_t& run, mtpdevice_t& dev, int64_t ms) {
  run.cycle(dev, ms);
  while (mtpdevice_has_pending_downloads(dev)) {
    mtpdevice_execute_downloads(dev);
    mtpdevice_update_begin(dev);
    mtpdevice_update_end(dev);
  }
}

bool script(makerrun_t& run, state_t& st) {
  tlfuzz::source_t& s = run.in;
  st.mode = s.byte();
  st.ext = s.take(s.u16());
  st.answer = s.take(s.u16());
  const bytes_t frame = s.rest();
  const bytes_t& ext = st.ext;
  const bytes_t& answer = st.answer;

  st.umc.reset(new ptptest::umccamera(run.cam));
  ptptest::umccamera& umc = *st.umc;
  if (st.mode & 1) {
    umc.set_extinfo(ext);
  } else {
    // The camera's own lists with the input's codes among its properties.
    bytes_t whole;
    u16(whole, 200);
    codes(whole, {0x96F6, 0x96F8, 0x96FA, 0x96FD, 0x96FE, 0xC201});
    std::vector<uint16_t> props = {0xD6C5, 0xD6EA, 0xD6F2, 0xD6C3, 0xD6B9, 0xD6B7, 0xD6CC, 0xD6CB, 0xD6B0, 0xD6B8,
                                   0xD6F0, 0xD6CF, 0xD6C6, 0xD6EC, 0xD6CD, 0xD6E2, 0xD6F1, 0xD6E7, 0xD6BF};
    for (size_t i = 0; i + 1 < ext.size() && props.size() < 512; i += 2)
      props.push_back(uint16_t(ext[i] | ext[i + 1] << 8));
    codes(whole, props);
    umc.set_extinfo(whole);
  }
  umc.set_value(ptptest::UMC_PROP_FOCUSMODE, (st.mode & 2) ? 1 : 2);
  umc.set_photo(ptptest::object_t(), 1);
  umc.set_focus(2, 1);
  if (!answer.empty()) umc.set_answer_filter([&answer](bytes_t& out) { out = answer; });
  umc.set_liveview(frame);

  // The parsers alone.
  tlfuzz::mtpbuffer_scope buf;
  tlfuzz::load(buf, frame);
  uint64_t offset = 0, length = 0;
  if (mtpdevice_umc_liveview_frame(buf, offset, length) && offset + length > mtpbuffer_num_bytes(buf)) std::abort();
  return true;
}

void prepare(makerrun_t&, state_t& st, mtpdevice_t& dev) {
  dev.umc.sleep = tlfuzz::advance_clock;
  tlfuzz::mtpbuffer_scope buf;
  tlfuzz::load(buf, st.ext);
  mtpdevice_umc_merge_extdeviceinfo(dev, buf);
}

void drive(makerrun_t& run, state_t& st, mtpdevice_t& dev) {
  if (!mtpdevice_connect(dev)) return;
  if (dev.hooks.compute_str == mtpdevice_umc_compute_property_str) {
    // Twice: the second time through the unchanged-entry path.
    tlfuzz::mtpbuffer_scope buf;
    tlfuzz::load(buf, st.answer);
    mtpdevice_umc_parse_allextdevicepropinfo(dev, buf);
    mtpdevice_umc_parse_allextdevicepropinfo(dev, buf);
  }
  cycle(run, dev, 1000);
  const tlfuzz::text origin("fuzz");
  mtpdevice_capture(dev, origin, 1);
  for (int i = 0; i < 3; ++i) cycle(run, dev, 2000);
  mtpdevice_focus(dev, 2);
  cycle(run, dev, 5000);
  if (mtpdevice_enable_liveview(dev, true)) {
    dev.hooks.download_liveview(dev);
    mtpdevice_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Far2);
  }
  mtpdevice_powerzoom_position(dev, (st.mode & 4) ? 250 : 3, 3);
  for (int i = 0; i < 3; ++i) cycle(run, dev, 700);
}

const tlfuzz::makerfuzz_t<state_t> k_target = {nullptr, script, prepare, drive, nullptr, nullptr};

}  // namespace

TL_MAKERFUZZ_TARGET(k_target)
