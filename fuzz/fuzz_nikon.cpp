// The Nikon parsers of camera bytes: the live-view frame (header offset H
// and JPEG offset J from the input) through the offset check, the search and
// the header, the GetEvent list, and then a whole device on the scripted
// Nikon body whose RecordingMedia, zoom and exposure-preview descriptors,
// vendor storage ids, GetEvent answer and frame come from the input.
//
// Input: mode byte (bit 0 H = 8, else 0; bit 1 J unknown; bits 2-3 the
// RecordingMedia type: UINT8, INT8, UINT32, INT16; bit 4 zoom v2), u16 J,
// u32 move distances, u8 count and that many i16 RecordingMedia values, u8
// count and i16 zoom values, u16 length and storage-id payload, u16 length
// and GetEvent payload, and the rest as the live-view frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nikoncamera.h"
#include "support.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpnikon.h"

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

using mtpbuffer_scope = scoped<mtpbuffer_t, mtpbuffer_init, mtpbuffer_term>;

void fill(mtpbuffer_t& buf, const ptptest::bytes_t& bytes) {
  mtpbuffer_clear(buf);
  buffer_t view;
  buffer_init(view);
  if (!bytes.empty()) buffer_setref(view, bytes.data(), bytes.size());
  mtpbuffer_write(buf, view);
  buffer_term(view);
}

void cycle(mtpdevice_t& dev, ptptest::test_clock& clock) {
  clock.advance_ms(1000);
  mtpdevice_has_failed(dev);
  mtpdevice_update_begin(dev);
  mtpdevice_update_end(dev);
}

const uint16_t k_media_types[] = {0x0002, 0x0001, 0x0006, 0x0003};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tlfuzz::init_runtime();
    return true;
  }();
  (void)ready;

  source_t s{data, size};
  const uint8_t mode = s.byte();
  const uint16_t jpeg_offset = s.u16();
  const int32_t dx = int16_t(s.u16()) * 4, dy = int16_t(s.u16()) * 4;
  std::vector<ptptest::value_t> media;
  for (unsigned n = s.byte() % 8; n > 0; --n) media.push_back(int16_t(s.u16()));
  std::vector<ptptest::value_t> zoom;
  for (unsigned n = s.byte() % 8; n > 0; --n) zoom.push_back(int16_t(s.u16()));
  const ptptest::bytes_t ids = s.take(s.u16());
  const ptptest::bytes_t events = s.take(s.u16());
  const ptptest::bytes_t frame = s.take(size);

  // The parsers alone, on a device of their own.
  {
    mtpdevice_scope dev;
    dev->protocol = MTPPROTOCOL_Nikon;
    dev->nikon.liveview_header_offset = (mode & 1) ? 8 : 0;
    dev->nikon.liveview_offset = (mode & 2) ? -1 : int32_t(jpeg_offset);
    mtpbuffer_scope buf;
    fill(buf, frame);
    mtpdevice_nikon_liveview_frame(dev, buf);
    // Again: at the offset found, or searched once more.
    mtpdevice_nikon_liveview_frame(dev, buf);
    fill(buf, events);
    mtpdevice_nikon_handle_events(dev, buf);
    array_clear(dev->events);
  }

  // A whole device on the Nikon body.
  ptptest::responder cam;
  cam.set_keep_calls(false);
  ptptest::nikoncamera nikon(cam);
  nikon.add_liveview();
  for (uint16_t op : {ptptest::NIKON_GetVendorStorageIDs, ptptest::NIKON_AfDrive, ptptest::NIKON_TerminateCapture,
                      ptptest::NIKON_InitiateCaptureRecInMedia})
    cam.list_operation(op, true);
  const uint16_t media_type = k_media_types[(mode >> 2) & 3];
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_RecordingMedia, media_type,
                                              media.empty() ? 0 : media[0].i, media));
  const uint16_t zoom_code = (mode & 0x10) ? ptptest::NIKON_LiveViewZoomArea : ptptest::NIKON_LiveViewImageZoomRatio;
  cam.add_property(ptptest::nikon_enumeration(zoom_code, 0x0003, zoom.empty() ? 0 : zoom[0].i, zoom));
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_LiveViewExposurePreview, media_type, 0, media));
  cam.set_storages({0x00010001});
  nikon.set_vendor_storage_payload(ids);
  nikon.push_getevent_payload(events);
  nikon.push_frame(frame);

  ptptest::test_clock clock;
  {
    mtpdevice_scope dev;
    if (ptptest::setup(dev, cam) && mtpdevice_connect(dev)) {
      cycle(dev, clock);
      mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, tlfuzz::text("Both"));
      cycle(dev, clock);
      if (dev->hooks.enable_liveview && dev->hooks.enable_liveview(dev, true)) {
        dev->hooks.download_liveview(dev);
        dev->hooks.download_liveview(dev);
        if (dev->hooks.zoom_liveview) dev->hooks.zoom_liveview(dev, true);
        if (dev->hooks.move_liveview) dev->hooks.move_liveview(dev, dx, dy);
        if (dev->hooks.enable_dof) dev->hooks.enable_dof(dev, true);
        dev->hooks.check_liveview(dev);
        dev->hooks.enable_liveview(dev, false);
      }
      mtpdevice_format(dev);
      cycle(dev, clock);
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
  return 0;
}
