// The Sony Alpha parsers of camera bytes: the values block (read as version
// 200 or 300) against the descriptors the input names, DeviceInfoEx, the
// live-view object through the JPEG search, and LiveviewZoom through the
// state check and a move. The entries are first parsed one by one into
// descriptors of their own codes, then the scripted Sony camera answers a
// whole device with the input's DeviceInfoEx, block, zoom value and frame.
//
// Input: mode byte (bit 0 version 300, bit 1 raw DeviceInfoEx, bits 2-3 the
// body), u64 zoom value, two u16 move distances, u16 length and DeviceInfoEx
// bytes, u16 length and block bytes, and the rest as the live-view frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "makerfuzz.h"
#include "sonycamera.h"
#include "tl/mtp/mtpsony.h"

using namespace tl;
using tlfuzz::bytes_t;
using tlfuzz::makerrun_t;

namespace {

const char* const k_bodies[] = {"ILCE-7M3", "ILCE-7RM4", "DSC-RX100M7", "ILCE-6000"};

using desc_scope = scoped<mtpdevicepropdesc_t, mtpdevicepropdesc_init, mtpdevicepropdesc_term>;

// Each entry into a descriptor of the code it names, parsed twice (the
// second time through the unchanged-entry path), until one fails.
void parse_entries(const bytes_t& block, uint32_t version) {
  tlfuzz::mtpbuffer_scope buf;
  tlfuzz::load(buf, block);
  uint64_t pos = 8;
  for (int n = 0; n < 64 && pos < mtpbuffer_num_bytes(buf); ++n) {
    uint64_t at = pos;
    uint16_t code = 0;
    if (!mtpbuffer_extract(buf, at, code)) return;
    desc_scope desc;
    mtpdevicepropdesc_alloc(desc, MTPPROTOCOL_SonyAlpha, mtpproperty_t(code));
    uint64_t end = pos;
    if (!mtpdevice_sony_devicepropdesc_parse(desc, version, buf, end)) return;
    uint64_t again = pos;
    if (!mtpdevice_sony_devicepropdesc_parse(desc, version, buf, again) || again != end) std::abort();
    string_scope text;
    mtpdevicepropdesc_to_str(desc, text, 2);
    pos = end;
  }
}

struct state_t {
  int32_t dx = 0, dy = 0;
  bytes_t block;  // the camera's filter answers it
  std::unique_ptr<ptptest::sonycamera> sony;
};

bool script(makerrun_t& run, state_t& st) {
  tlfuzz::source_t& s = run.in;
  const uint8_t mode = s.byte();
  const uint16_t version = (mode & 1) ? 300 : 200;
  const uint64_t zoom = s.u64();
  st.dx = int16_t(s.u16()) * 64;
  st.dy = int16_t(s.u16()) * 64;
  const bytes_t ex = s.take(s.u16());
  st.block = s.take(s.u16());
  const bytes_t frame = s.rest();

  parse_entries(st.block, version);

  st.sony.reset(new ptptest::sonycamera(run.cam, k_bodies[(mode >> 2) & 3], version));
  ptptest::sonycamera& sony = *st.sony;
  if (mode & 2) {
    sony.set_deviceinfoex(ex);
  } else {
    for (size_t i = 0; i + 1 < ex.size(); i += 2) sony.add_ex_code(uint16_t(ex[i] | ex[i + 1] << 8));
  }
  sony.set_value(0xD254, int64_t(zoom));
  const bytes_t& block = st.block;
  if (!block.empty()) sony.set_block_filter([&block](bytes_t& out) { out = block; });
  sony.set_liveview(frame);
  return true;
}

void prepare(makerrun_t&, state_t&, mtpdevice_t& dev) { dev.sony.pause = tlfuzz::no_wait; }

void drive(makerrun_t& run, state_t& st, mtpdevice_t& dev) {
  if (!mtpdevice_connect(dev)) return;
  run.cycle(dev, 1000);
  if (dev.hooks.enable_liveview && dev.hooks.enable_liveview(dev, true)) {
    dev.hooks.download_liveview(dev);
    // The JPEG again at the offset the search found, or the search again.
    dev.hooks.download_liveview(dev);
    if (dev.hooks.zoom_liveview) {
      dev.hooks.zoom_liveview(dev, true);
      run.cycle(dev, 1000);
      dev.hooks.move_liveview(dev, st.dx, st.dy);
      dev.hooks.check_liveview(dev);
    }
  }
  run.cycle(dev, 1000);
}

const tlfuzz::makerfuzz_t<state_t> k_target = {nullptr, script, prepare, drive, nullptr, nullptr};

}  // namespace

TL_MAKERFUZZ_TARGET(k_target)
