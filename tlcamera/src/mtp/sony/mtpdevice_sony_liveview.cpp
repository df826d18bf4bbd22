// Sony Alpha live view: the frame object with its JPEG search, the zoom
// window (LiveviewZoom: magnification in tenths, centre in a 640 x 480 frame)
// and the regions it gives on the sensor, zoom moves and focus steps.
//
// [SECTION] Geometry
// [SECTION] Status and frames
// [SECTION] Zoom, moves and focus steps
#include <cmath>

#include "mtp/sony/mtpsony_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"

namespace tl {

namespace {

constexpr float FRAME_WIDTH = 640.0f;
constexpr float FRAME_HEIGHT = 480.0f;
constexpr uint64_t ZOOMED = 0xFFFFFFFF;  // a value above this has a magnification

// ---- [SECTION] Geometry -------------------------------------------------------------------------

// The sensor in pixels; a body the model table does not know is shown in the
// frame's own coordinates.
void sensor_size(const mtpdevice_t& d, float& width, float& height) {
  const bool known = d.sony.sensor_width != 0 && d.sony.sensor_height != 0;
  width = known ? float(d.sony.sensor_width) : FRAME_WIDTH;
  height = known ? float(d.sony.sensor_height) : FRAME_HEIGHT;
}

float clip(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The zoom window on the sensor, clipped to it.
void zoom_region(const mtpdevice_t& d, uint64_t zoom, rect_t& region) {
  float width = 0, height = 0;
  sensor_size(d, width, height);
  // A magnification under 1x would show more than the sensor: the clip keeps it whole.
  const float magnification = float(zoom >> 32) / 10.0f;
  const float cx = float((zoom >> 16) & 0xFFFF) * (width / FRAME_WIDTH);
  const float cy = float(zoom & 0xFFFF) * (height / FRAME_HEIGHT);
  const float half_w = width / magnification / 2.0f;
  const float half_h = height / magnification / 2.0f;
  rect_set(region, clip(cx - half_w, 0, width), clip(cy - half_h, 0, height), clip(cx + half_w, 0, width),
           clip(cy + half_h, 0, height));
}

bool zoom_value(mtpdevice_t& d, uint64_t& zoom) {
  return mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_LiveviewZoom) &&
         sony::current(d, MTPPROPERTY_SonyAlpha_LiveviewZoom, true, zoom);
}

// A frame coordinate moved by a sensor distance, kept inside the frame (and
// so inside its 16-bit field).
uint32_t move_within(uint64_t at, int32_t delta, float scale, float limit) {
  const double moved = double(at) + std::trunc(double(float(delta) / scale));
  return uint32_t(moved < 0 ? 0 : moved > double(limit) ? double(limit) : moved);
}

// The first position whose bytes decode as an image: the vendor header before
// the JPEG changes its length between models and firmware.
bool find_image(mtpdevice_t& d, const uint8_t* data, uint64_t size, uint64_t& offset) {
  const uint64_t end = size < MTPSONY_LIVEVIEW_SEARCH_BYTES ? size : MTPSONY_LIVEVIEW_SEARCH_BYTES;
  buffer_scope view;
  for (uint64_t i = 0; i < end; ++i) {
    buffer_setref(view, data + i, size_t(size - i));
    const imageformat_t format = imagecodec_compute_format(view);
    if (format == IMAGEFORMAT_Unknown) continue;
    image_t image;
    image_init(image);
    const bool decoded = image_decode(image, view);
    image_term(image);
    if (decoded) {
      offset = i;
      TL_LOG_INFO(Camera, "%s] Sony live view offset found at: %zu - %s", TL_MTP_SERIAL(d), size_t(i),
                  string_cstr(imageformat_to_str(format)));
      return true;
    }
    TL_LOG_INFO(Camera, "%s] skipping Sony live view offset at: %zu - %s", TL_MTP_SERIAL(d), size_t(i),
                string_cstr(imageformat_to_str(format)));
  }
  return false;
}

}  // namespace

// ---- [SECTION] Status and frames ----------------------------------------------------------------

bool mtpdevice_sony_enable_liveview(mtpdevice_t& d, bool enable) {
  // Nothing starts or stops on the camera: the frames are there to be read.
  mtpdevice_update_liveviewstatus(d, enable);
  mtpdevice_sony_check_liveview(d);
  return true;
}

void mtpdevice_sony_check_liveview(mtpdevice_t& d) {
  float width = 0, height = 0;
  sensor_size(d, width, height);
  rect_t region;
  rect_init(region);
  rect_set(region, 0, 0, width, height);
  const bool enabled = d.camera.liveview.is_enabled;
  bool zoomed = false;
  uint64_t zoom = 0;
  if (enabled && zoom_value(d, zoom) && zoom > ZOOMED) {
    zoom_region(d, zoom, region);
    zoomed = true;
  }
  mtpdevice_update_liveviewstatus(d, enabled, zoomed, false);
  mtpdevice_update_liveviewstatus(d, uint32_t(width), uint32_t(height), region, region);
}

void mtpdevice_sony_download_liveview(mtpdevice_t& d) {
  if (!d.camera.liveview.is_enabled) return;
  // Read into the device's own buffer: the state check below may read a
  // property into the thread's scratch buffer.
  mtpbuffer_t& buf = d.vendor_buffer;
  const uint32_t handle = MTPSONY_HANDLE_LIVEVIEW;
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetObject, &handle, 1)) return;
  const uint64_t size = mtpbuffer_num_bytes(buf);
  if (size == 0) return;
  mtpdevice_sony_check_liveview(d);

  const uint8_t* data = mtpbuffer_ptr(buf);
  uint64_t& offset = d.sony.liveview_offset;
  if (offset >= size) offset = 0;
  buffer_scope view;
  buffer_setref(view, data + offset, size_t(size - offset));
  if (imagecodec_compute_format(view) == IMAGEFORMAT_Unknown) {
    offset = 0;
    // No image in this frame: the next one searches again.
    if (!find_image(d, data, size, offset)) return;
  }
  buffer_set(d.camera.liveview.image, data + offset, size_t(size - offset));
  mtpdevice_update_liveviewimage(d);
}

// ---- [SECTION] Zoom, moves and focus steps ------------------------------------------------------

bool mtpdevice_sony_set_liveview_zoommag(mtpdevice_t& d, uint32_t magnification, uint32_t x, uint32_t y) {
  mtpdatavalue_scope value;
  mtpdatavalue_alloc(value, MTPDATATYPE_UINT64);
  value->u64 = uint64_t(magnification) << 32 | uint64_t(x & 0xFFFF) << 16 | uint64_t(y & 0xFFFF);
  if (!mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_LiveviewZoom, value.get())) return false;
  d.sony.liveview_zoom_value = value->u64;
  return true;
}

bool mtpdevice_sony_zoom_liveview(mtpdevice_t& d, bool enable) {
  camera_t& c = d.camera;
  if (!c.liveview.is_enabled) return false;
  uint64_t zoom = 0;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_LiveviewZoom, true);
  if (desc) sony::scalar(desc->current_value, zoom);
  bool zoomed = zoom > ZOOMED;
  if (enable != zoomed) {
    uint32_t magnification = 0;
    if (enable) {
      // 5.9x when the camera offers it, else its third step (or its second).
      magnification = 59;
      const uint64_t n =
          desc && mtpdatatype_is_array(desc->dataset.values.type) ? mtpdatavalue_num_elements(desc->dataset.values) : 0;
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t step = 0;
        if (!sony::element(desc->dataset.values, i, step)) break;
        const uint32_t m = uint32_t(step >> 32);
        if (m == 59) {
          magnification = 59;
          break;
        }
        // 0 would switch the zoom off (the current value, appended to the
        // offer when it is not among it, is one such).
        if ((i == 1 || i == 2) && m != 0) magnification = m;
      }
    }
    if (mtpdevice_sony_set_liveview_zoommag(d, magnification, uint32_t((zoom >> 16) & 0xFFFF), uint32_t(zoom & 0xFFFF)))
      zoomed = enable;
  }
  mtpdevice_update_liveviewstatus(d, c.liveview.is_enabled, zoomed, c.liveview.is_dof_enabled);
  return zoomed == enable;
}

bool mtpdevice_sony_move_liveview(mtpdevice_t& d, int32_t dx, int32_t dy) {
  if (!d.camera.liveview.is_enabled) return false;
  uint64_t zoom = 0;
  if (!zoom_value(d, zoom) || zoom <= ZOOMED) return false;
  float width = 0, height = 0;
  sensor_size(d, width, height);
  const uint32_t x = move_within((zoom >> 16) & 0xFFFF, dx, width / FRAME_WIDTH, FRAME_WIDTH);
  const uint32_t y = move_within(zoom & 0xFFFF, dy, height / FRAME_HEIGHT, FRAME_HEIGHT);
  return mtpdevice_sony_set_liveview_zoommag(d, uint32_t(zoom >> 32), x, y);
}

bool mtpdevice_sony_focus_liveview(mtpdevice_t& d, cameraliveviewfocus_t step) {
  int16_t amount = 0;
  switch (step) {
    case CAMERALIVEVIEWFOCUS_Near1: amount = -2; break;
    case CAMERALIVEVIEWFOCUS_Near2: amount = -4; break;
    case CAMERALIVEVIEWFOCUS_Near3: amount = -6; break;
    case CAMERALIVEVIEWFOCUS_Far1: amount = 2; break;
    case CAMERALIVEVIEWFOCUS_Far2: amount = 4; break;
    case CAMERALIVEVIEWFOCUS_Far3: amount = 6; break;
    default: return false;
  }
  return mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_LiveviewFocus, uint16_t(amount));
}

}  // namespace tl
