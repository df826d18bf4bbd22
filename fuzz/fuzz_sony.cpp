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

#include "sonycamera.h"
#include "support.h"
#include "tl/mtp/mtpsony.h"

using namespace tl;

namespace {

struct source_t {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(byte()) << (8 * i);
    return v;
  }
  ptptest::bytes_t take(size_t n) {
    const size_t left = size - pos;
    if (n > left) n = left;
    ptptest::bytes_t out(data + pos, data + pos + n);
    pos += n;
    return out;
  }
};

const char* const k_bodies[] = {"ILCE-7M3", "ILCE-7RM4", "DSC-RX100M7", "ILCE-6000"};

using buffer_scope = scoped<mtpbuffer_t, mtpbuffer_init, mtpbuffer_term>;
using desc_scope = scoped<mtpdevicepropdesc_t, mtpdevicepropdesc_init, mtpdevicepropdesc_term>;

// Each entry into a descriptor of the code it names, parsed twice (the
// second time through the unchanged-entry path), until one fails.
void parse_entries(const ptptest::bytes_t& block, uint32_t version) {
  buffer_scope buf;
  mtpbuffer_clear(buf);
  buffer_t view;
  buffer_init(view);
  if (!block.empty()) buffer_setref(view, block.data(), block.size());
  mtpbuffer_write(buf, view);
  buffer_term(view);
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

void no_pause(int64_t) {}

void cycle(mtpdevice_t& dev, ptptest::test_clock& clock) {
  clock.advance_ms(1000);
  mtpdevice_has_failed(dev);
  mtpdevice_update_begin(dev);
  mtpdevice_update_end(dev);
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
  const uint16_t version = (mode & 1) ? 300 : 200;
  const uint64_t zoom = s.u64();
  const int32_t dx = int16_t(s.u16()) * 64, dy = int16_t(s.u16()) * 64;
  const ptptest::bytes_t ex = s.take(s.u16());
  const ptptest::bytes_t block = s.take(s.u16());
  const ptptest::bytes_t frame = s.take(size);

  parse_entries(block, version);

  ptptest::responder cam;
  cam.set_keep_calls(false);
  ptptest::sonycamera sony(cam, k_bodies[(mode >> 2) & 3], version);
  if (mode & 2) {
    sony.set_deviceinfoex(ex);
  } else {
    for (size_t i = 0; i + 1 < ex.size(); i += 2) sony.add_ex_code(uint16_t(ex[i] | ex[i + 1] << 8));
  }
  sony.set_value(0xD254, int64_t(zoom));
  if (!block.empty()) sony.set_block_filter([&block](ptptest::bytes_t& out) { out = block; });
  sony.set_liveview(frame);

  ptptest::test_clock clock;
  {
    mtpdevice_scope dev;
    dev->sony.pause = no_pause;
    if (ptptest::setup(dev, cam) && mtpdevice_connect(dev)) {
      cycle(dev, clock);
      if (dev->hooks.enable_liveview && dev->hooks.enable_liveview(dev, true)) {
        dev->hooks.download_liveview(dev);
        // The JPEG again at the offset the search found, or the search again.
        dev->hooks.download_liveview(dev);
        if (dev->hooks.zoom_liveview) {
          dev->hooks.zoom_liveview(dev, true);
          cycle(dev, clock);
          dev->hooks.move_liveview(dev, dx, dy);
          dev->hooks.check_liveview(dev);
        }
      }
      cycle(dev, clock);
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
  return 0;
}
