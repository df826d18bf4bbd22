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
#include <memory>
#include <vector>

#include "makerfuzz.h"
#include "nikoncamera.h"
#include "tl/mtp/mtpnikon.h"

using namespace tl;
using tlfuzz::bytes_t;
using tlfuzz::makerrun_t;

namespace {

const uint16_t k_media_types[] = {0x0002, 0x0001, 0x0006, 0x0003};

struct state_t {
  int32_t dx = 0, dy = 0;
  std::unique_ptr<ptptest::nikoncamera> nikon;
};

bool script(makerrun_t& run, state_t& st) {
  tlfuzz::source_t& s = run.in;
  const uint8_t mode = s.byte();
  const uint16_t jpeg_offset = s.u16();
  st.dx = int16_t(s.u16()) * 4;
  st.dy = int16_t(s.u16()) * 4;
  std::vector<ptptest::value_t> media;
  for (unsigned n = s.byte() % 8; n > 0; --n) media.push_back(int16_t(s.u16()));
  std::vector<ptptest::value_t> zoom;
  for (unsigned n = s.byte() % 8; n > 0; --n) zoom.push_back(int16_t(s.u16()));
  const bytes_t ids = s.take(s.u16());
  const bytes_t events = s.take(s.u16());
  const bytes_t frame = s.rest();

  // The parsers alone, on a device of their own.
  {
    mtpdevice_scope dev;
    dev->protocol = MTPPROTOCOL_Nikon;
    dev->nikon.liveview_header_offset = (mode & 1) ? 8 : 0;
    dev->nikon.liveview_offset = (mode & 2) ? -1 : int32_t(jpeg_offset);
    tlfuzz::mtpbuffer_scope buf;
    tlfuzz::load(buf, frame);
    mtpdevice_nikon_liveview_frame(dev, buf);
    // Again: at the offset found, or searched once more.
    mtpdevice_nikon_liveview_frame(dev, buf);
    tlfuzz::load(buf, events);
    mtpdevice_nikon_handle_events(dev, buf);
    array_clear(dev->events);
  }

  // A whole device on the Nikon body.
  ptptest::responder& cam = run.cam;
  st.nikon.reset(new ptptest::nikoncamera(cam));
  ptptest::nikoncamera& nikon = *st.nikon;
  nikon.add_liveview();
  for (uint16_t op : {ptptest::NIKON_GetVendorStorageIDs, ptptest::NIKON_AfDrive, ptptest::NIKON_TerminateCapture,
                      ptptest::NIKON_InitiateCaptureRecInMedia})
    cam.list_operation(op, true);
  const uint16_t media_type = k_media_types[(mode >> 2) & 3];
  cam.add_property(
      ptptest::nikon_enumeration(ptptest::NIKON_RecordingMedia, media_type, media.empty() ? 0 : media[0].i, media));
  const uint16_t zoom_code = (mode & 0x10) ? ptptest::NIKON_LiveViewZoomArea : ptptest::NIKON_LiveViewImageZoomRatio;
  cam.add_property(ptptest::nikon_enumeration(zoom_code, 0x0003, zoom.empty() ? 0 : zoom[0].i, zoom));
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_LiveViewExposurePreview, media_type, 0, media));
  cam.set_storages({0x00010001});
  nikon.set_vendor_storage_payload(ids);
  nikon.push_getevent_payload(events);
  nikon.push_frame(frame);
  return true;
}

void drive(makerrun_t& run, state_t& st, mtpdevice_t& dev) {
  if (!mtpdevice_connect(dev)) return;
  run.cycle(dev, 1000);
  mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, tlfuzz::text("Both"));
  run.cycle(dev, 1000);
  if (dev.hooks.enable_liveview && dev.hooks.enable_liveview(dev, true)) {
    dev.hooks.download_liveview(dev);
    dev.hooks.download_liveview(dev);
    if (dev.hooks.zoom_liveview) dev.hooks.zoom_liveview(dev, true);
    if (dev.hooks.move_liveview) dev.hooks.move_liveview(dev, st.dx, st.dy);
    if (dev.hooks.enable_dof) dev.hooks.enable_dof(dev, true);
    dev.hooks.check_liveview(dev);
    dev.hooks.enable_liveview(dev, false);
  }
  mtpdevice_format(dev);
  run.cycle(dev, 1000);
}

const tlfuzz::makerfuzz_t<state_t> k_target = {nullptr, script, nullptr, drive, nullptr, nullptr};

}  // namespace

TL_MAKERFUZZ_TARGET(k_target)
