// Nikon live view: switching it with the frame size and the forced
// storage, the status check with the forced AF-area mode, frames (a
// big-endian header, then a JPEG whose offset is learnt from the frames),
// the zoom window, moves of the zoom or AF area, manual-focus steps, the
// exposure preview and movie recording.
//
// [SECTION] Switching and status
// [SECTION] Frames
// [SECTION] Zoom, moves, focus steps and exposure preview
// [SECTION] Movies
// [SECTION] Live-view AF-area mode
#include "mtp/nikon/mtpnikon_internal.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tl/mtp/mtpcontext.h"

namespace tl {

using nikon::listed_prop;

namespace {

// The JPEG is looked for only this far into a frame.
constexpr uint64_t SEARCH_BYTES = 512;
// The header fields end 42 bytes after the header's start.
constexpr uint64_t HEADER_BYTES = 42;
// This is the entry "Normal Area AF" in the AfAtLiveView texts, the mode forced while live view
// runs.
constexpr int64_t NORMAL_AREA_AF = 2;

// Zero, a missing descriptor and INT64_MIN all read as "off", so callers can pass the result of a
// property lookup straight in without testing it for null.
bool is_nonzero(const mtpdevicepropdesc_t* desc) {
  if (!desc) return false;
  const int64_t v = nikon::scalar_of(desc->current_value);
  return v != 0 && v != INT64_MIN;
}

// LiveViewStatus, else CameraLiveViewStatus, read now.
mtpdevicepropdesc_t* status_prop(mtpdevice_t& d) {
  // With neither property listed the result is null, which makes a switch request fail and makes
  // the status check report live view as off.
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewStatus))
    return mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_LiveViewStatus, true);
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_CameraLiveViewStatus))
    return mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_CameraLiveViewStatus, true);
  return nullptr;
}

// The property is written by its place in the camera's value list, so the wanted size is first
// turned into an index. A size the camera does not offer, or a refused write, is logged and
// nothing more: live view then starts with the size the camera already has.
void set_liveview_size(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* desc = listed_prop(d, MTPPROPERTY_Nikon_LiveViewImageSize, true);
  if (!desc) return;
  uint64_t index = 0;
  if (!nikon::find_enumerated(*desc, int64_t(d.nikon.liveview_size), index))
    TL_LOG_ERROR(Camera, "%s] failed to map Nikon live view size", TL_MTP_SERIAL(d));
  else if (!mtpdevice_set_deviceprop(d, MTPPROPERTY_Nikon_LiveViewImageSize, index))
    TL_LOG_ERROR(Camera, "%s] failed to set Nikon live view size", TL_MTP_SERIAL(d));
  else
    TL_LOG_INFO(Camera, "%s] Nikon live view size set to: %d", TL_MTP_SERIAL(d), int(d.nikon.liveview_size));
}

// The high byte comes first: 0x17, 0x70 gives 0x1770, which is 6000.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

// ---- [SECTION] Switching and status -------------------------------------------------------------

bool mtpdevice_nikon_enable_liveview(mtpdevice_t& d, bool on) {
  // The camera's own state is read first, so a command goes out only when it differs from the
  // request. The result tells whether the state after the command is the wanted one, and the
  // storage and the shared status follow that state rather than the request.
  mtpdevicenikon_t& n = d.nikon;
  const mtpdevicepropdesc_t* desc = status_prop(d);
  if (!desc) return false;
  bool state = is_nonzero(desc);
  if (state != on) {
    bool ok = false;
    if (on) {
      // Older bodies show live view only while recording into their RAM.
      if (!mtpdevice_lists(d, MTPCOMMAND_Nikon_InitiateCaptureRecInMedia)) {
        // Index 1 is "Disk" in the storage binding. If the start fails further down, the state
        // stays off and the release at the end of this function lifts the forced storage again.
        n.storage_forced = true;
        nikon::select_storage(d, 1);
      }
      set_liveview_size(d);
      ok = mtpdevice_execute(d, MTPCOMMAND_Nikon_StartLiveView, nullptr, 0);
    } else {
      // Writes back the AF-area mode saved when live view was first seen running, while live view
      // is still on. Should EndLiveView then fail, the next status check finds live view on and
      // forces the mode again.
      mtpdevice_nikon_enable_liveview_af(d, false);
      ok = mtpdevice_execute(d, MTPCOMMAND_Nikon_EndLiveView, nullptr, 0);
    }
    // A refused command leaves the state as it was read: a failed start still releases the
    // storage, while a failed stop keeps it, because live view is still showing.
    if (ok) state = on;
  }
  if (!state) nikon::release_storage(d);
  mtpdevice_update_liveviewstatus(d, state);
  return state == on;
}

// Brings the shared status in line with the camera, which can leave live view or change the zoom
// by itself. Nothing is touched while the camera is not ready.
void mtpdevice_nikon_check_liveview(mtpdevice_t& d) {
  if (!mtpdevice_nikon_check_deviceready(d)) return;
  const mtpdevicepropdesc_t* desc = status_prop(d);
  // A null descriptor, from an unlisted property or a failed read, lands here too and counts as
  // live view off.
  if (!is_nonzero(desc)) {
    nikon::release_storage(d);
    mtpdevice_update_liveviewstatus(d, false, false, false);
    return;
  }
  // These are the same two properties that the v2 and v1 zoom functions write. The zoom area wins
  // when both are listed, and a nonzero value in the one that is read means zoomed.
  bool zoomed = false;
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewZoomArea))
    zoomed = is_nonzero(mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_LiveViewZoomArea, true));
  else if (mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewImageZoomRatio))
    zoomed = is_nonzero(mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_LiveViewImageZoomRatio, true));
  const bool preview = is_nonzero(listed_prop(d, MTPPROPERTY_Nikon_LiveViewExposurePreview, true));
  // This can run on each check: once a mode has been saved, the call returns before reading or
  // writing anything, so the forced mode never replaces the saved one.
  mtpdevice_nikon_enable_liveview_af(d, true);
  mtpdevice_update_liveviewstatus(d, true, zoomed, preview);
}

// ---- [SECTION] Frames ---------------------------------------------------------------------------

void mtpdevice_nikon_download_liveview(mtpdevice_t& d) {
  if (!d.camera.liveview.is_enabled || !mtpdevice_nikon_check_deviceready(d)) return;
  mtpbuffer_t& buf = d.vendor_buffer;
  if (!mtpdevice_read(d, buf, MTPCOMMAND_Nikon_GetLiveViewImage, nullptr, 0)) {
    TL_LOG_ERROR(Camera, "%s] failed to get Nikon live view image", TL_MTP_SERIAL(d));
    return;
  }
  mtpdevice_nikon_liveview_frame(d, buf);
}

// Works in three steps: confirm or search for the image offset, take the header fields into the
// device state, then publish status and image. A false return leaves the last stored header, areas
// and image as they were.
bool mtpdevice_nikon_liveview_frame(mtpdevice_t& d, const mtpbuffer_t& payload) {
  mtpdevicenikon_t& n = d.nikon;
  const uint8_t* data = mtpbuffer_ptr(payload);
  const uint64_t size = mtpbuffer_num_bytes(payload);
  // A zero or negative header offset means that the header starts at byte 0.
  const uint64_t header = n.liveview_header_offset > 0 ? uint64_t(n.liveview_header_offset) : 0;
  // A frame too short for its header has nothing to show; it must not move
  // the learnt offset either.
  if (size < header + HEADER_BYTES) {
    TL_LOG_ERROR(Camera, "%s] Nikon live view size mismatch", TL_MTP_SERIAL(d));
    return false;
  }
  buffer_scope view;
  // The offset is tested against the length before its bytes are looked at.
  if (n.liveview_offset >= 0) {
    const uint64_t at = uint64_t(n.liveview_offset);
    bool valid = at < size;
    if (valid) {
      // The view runs from the offset to the end of the frame. A known offset is confirmed by the
      // image format alone; the costlier full decode is left to the search.
      buffer_setref(view, data + at, size_t(size - at));
      valid = imagecodec_compute_format(view) != IMAGEFORMAT_Unknown;
    }
    if (!valid) {
      // Setting -1 sends this same frame into the search below, so an offset that has moved need
      // not cost a frame.
      n.liveview_offset = -1;
      TL_LOG_INFO(Camera, "%s] live view offset is invalid", TL_MTP_SERIAL(d));
    }
  }
  if (n.liveview_offset < 0) {
    const uint64_t end = size < SEARCH_BYTES ? size : SEARCH_BYTES;
    // The bound is the smaller of the frame and the search window, but each view still reaches the
    // end of the frame, since the decoder needs the whole image and not just its first bytes.
    for (uint64_t i = 0; i < end; ++i) {
      buffer_setref(view, data + i, size_t(size - i));
      const imageformat_t format = imagecodec_compute_format(view);
      if (format == IMAGEFORMAT_Unknown) continue;
      image_t image;
      image_init(image);
      // Header bytes can look like the start of an image by chance, so an offset is accepted only
      // when the data there really decodes. The decoded picture is dropped at once; only the
      // position matters.
      const bool decoded = image_decode(image, view);
      image_term(image);
      if (decoded) {
        n.liveview_offset = int32_t(i);
        TL_LOG_INFO(Camera, "%s] Nikon live view offset found at: %d - %s", TL_MTP_SERIAL(d), int(i),
                    string_cstr(imageformat_to_str(format)));
        break;
      }
      TL_LOG_INFO(Camera, "%s] skipping Nikon live view offset at: %zu - %s", TL_MTP_SERIAL(d), size_t(i),
                  string_cstr(imageformat_to_str(format)));
    }
    // The offset stays at -1, so the next frame searches again.
    if (n.liveview_offset < 0) {
      TL_LOG_ERROR(Camera, "%s] failed to get Nikon live view offset", TL_MTP_SERIAL(d));
      return false;
    }
  }
  const uint64_t jpeg = uint64_t(n.liveview_offset);
  // The subtraction for the image length is unsigned and would wrap to a huge size if the offset
  // lay past the end.
  if (jpeg >= size) {
    TL_LOG_ERROR(Camera, "%s] Nikon live view size mismatch", TL_MTP_SERIAL(d));
    return false;
  }

  const uint8_t* h = data + header;
  // The numbers are kept in the device state because a later move starts from them: fields 2 and 3
  // are its limits, fields 6 and 7 the centre of the shown window, and entries 2 and 3 of the AF
  // area that area's centre.
  for (int i = 0; i < 8; ++i) n.liveview_header[i] = be16(h + 2 * i);
  for (int i = 0; i < 4; ++i) n.af_area[i] = be16(h + 16 + 2 * i);
  const uint16_t* lv = n.liveview_header;
  const uint16_t* af = n.af_area;
  rect_t shown, focus;
  rect_init(shown);
  rect_init(focus);
  // Centre and size become two corners: centre 3000, 2000 with size 6000 by 4000 gives 0, 0 to
  // 6000, 4000. Working in floats keeps the half of an odd size and lets an edge go below zero
  // instead of wrapping.
  rect_set(shown, float(lv[6]) - float(lv[4]) / 2, float(lv[7]) - float(lv[5]) / 2, float(lv[6]) + float(lv[4]) / 2,
           float(lv[7]) + float(lv[5]) / 2);
  rect_set(focus, float(af[2]) - float(af[0]) / 2, float(af[3]) - float(af[1]) / 2, float(af[2]) + float(af[0]) / 2,
           float(af[3]) + float(af[1]) / 2);
  // The areas are published before the image they belong to.
  mtpdevice_update_liveviewstatus(d, lv[2], lv[3], shown, focus);

  buffer_set(d.camera.liveview.image, data + jpeg, size_t(size - jpeg));
  mtpdevice_update_liveviewimage(d);
  return true;
}

// ---- [SECTION] Zoom, moves, focus steps and exposure preview ------------------------------------

namespace {

// Shared by both zoom versions, which differ in the property and in the entry picked when the
// wanted zoom is not in the camera's list. The other two status flags are passed through
// unchanged.
bool zoom_liveview(mtpdevice_t& d, bool on, mtpproperty_t code, bool middle) {
  const auto& lv = d.camera.liveview;
  const mtpdevicepropdesc_t* desc = listed_prop(d, code, true);
  if (!desc) {
    mtpdevice_update_liveviewstatus(d, lv.is_enabled, false, lv.is_dof_enabled);
    // A camera without the property cannot be zoomed, so a request to zoom out counts as done and
    // a request to zoom in fails.
    return !on;
  }
  bool zoomed = is_nonzero(desc);
  if (on != zoomed) {
    const uint64_t count = nikon::num_enumerated(*desc);
    uint64_t index = 0;
    if (count == 0) {
      // Nothing to choose from: nothing is written.
      TL_LOG_ERROR(Camera, "%s] failed to map Nikon live view zoom", TL_MTP_SERIAL(d));
    } else {
      // Zooming out looks for the value 0 and falls back to the first entry. Zooming in falls back
      // to the middle or the last entry: with 7 entries that is index 3 or 6. All of these are
      // below the count, which is not zero here.
      if (!nikon::find_enumerated(*desc, on ? int64_t(d.nikon.liveview_zoom) : 0, index))
        index = !on ? 0 : middle ? count / 2 : count - 1;
      // The zoom state changes only when the camera accepts the write, so a refusal is reported as
      // the old state and a false result.
      if (mtpdevice_set_deviceprop(d, code, index)) zoomed = on;
    }
  }
  mtpdevice_update_liveviewstatus(d, lv.is_enabled, zoomed, lv.is_dof_enabled);
  return zoomed == on;
}

// A header coordinate moved, held on the sensor.
uint32_t moved(uint16_t at, int32_t delta, uint16_t limit) {
  // The sum is taken in 64 bits, so no delta can overflow it. With a limit of 6000, 5900 moved by
  // 300 gives 6000, and 100 moved by -300 gives 0. A limit of 0, as before a header with sizes has
  // arrived, leaves just the 16-bit range as the bound.
  const int64_t v = int64_t(at) + delta;
  const int64_t top = limit != 0 ? limit : 0xFFFF;
  return uint32_t(v < 0 ? 0 : v > top ? top : v);
}

}  // namespace

bool mtpdevice_nikon_zoom_liveview_v2(mtpdevice_t& d, bool on) {
  return zoom_liveview(d, on, MTPPROPERTY_Nikon_LiveViewZoomArea, true);
}

bool mtpdevice_nikon_zoom_liveview_v1(mtpdevice_t& d, bool on) {
  return zoom_liveview(d, on, MTPPROPERTY_Nikon_LiveViewImageZoomRatio, false);
}

// The camera is sent an absolute position, made from the centre in the last stored frame plus the
// delta. That centre is not changed here, so two moves made before the next frame both start from
// the same point.
bool mtpdevice_nikon_move_liveview(mtpdevice_t& d, int32_t dx, int32_t dy) {
  const mtpdevicenikon_t& n = d.nikon;
  const bool zoomed = d.camera.liveview.is_zoom_enabled;
  // Zoomed in, the shown window moves; otherwise the AF area does.
  const uint16_t x = zoomed ? n.liveview_header[6] : n.af_area[2];
  const uint16_t y = zoomed ? n.liveview_header[7] : n.af_area[3];
  const uint32_t params[2] = {moved(x, dx, n.liveview_header[2]), moved(y, dy, n.liveview_header[3])};
  return mtpdevice_execute(d, MTPCOMMAND_Nikon_ChangeAfArea, params, 2);
}

bool mtpdevice_nikon_focus_liveview(mtpdevice_t& d, cameraliveviewfocus_t step) {
  // The first parameter is the direction, 1 for near and 2 for far, and the second the size of the
  // step: 20, 80 or 800. Another step value returns false without sending a command.
  uint32_t params[2] = {0, 0};
  switch (step) {
    case CAMERALIVEVIEWFOCUS_Near1: params[0] = 1, params[1] = 20; break;
    case CAMERALIVEVIEWFOCUS_Near2: params[0] = 1, params[1] = 80; break;
    case CAMERALIVEVIEWFOCUS_Near3: params[0] = 1, params[1] = 800; break;
    case CAMERALIVEVIEWFOCUS_Far1: params[0] = 2, params[1] = 20; break;
    case CAMERALIVEVIEWFOCUS_Far2: params[0] = 2, params[1] = 80; break;
    case CAMERALIVEVIEWFOCUS_Far3: params[0] = 2, params[1] = 800; break;
    default: return false;
  }
  return mtpdevice_execute(d, MTPCOMMAND_Nikon_MfDrive, params, 2);
}

bool mtpdevice_nikon_enable_dof(mtpdevice_t& d, bool on) {
  const mtpdevicepropdesc_t* desc = listed_prop(d, MTPPROPERTY_Nikon_LiveViewExposurePreview, true);
  if (!desc) return false;
  const int64_t wanted = on ? 1 : 0;
  // The value is compared first, so a preview that already has the wanted state causes no write.
  if (nikon::scalar_of(desc->current_value) == wanted) return true;
  uint64_t index = 0;
  if (!nikon::find_enumerated(*desc, wanted, index)) {
    TL_LOG_ERROR(Camera, "%s] failed to map Nikon live view exposure preview", TL_MTP_SERIAL(d));
    return false;
  }
  if (!mtpdevice_set_deviceprop(d, MTPPROPERTY_Nikon_LiveViewExposurePreview, index)) {
    TL_LOG_ERROR(Camera, "%s] failed to set Nikon live view exposure preview", TL_MTP_SERIAL(d));
    return false;
  }
  const auto& lv = d.camera.liveview;
  mtpdevice_update_liveviewstatus(d, lv.is_enabled, lv.is_zoom_enabled, on);
  return true;
}

// ---- [SECTION] Movies ---------------------------------------------------------------------------

bool mtpdevice_nikon_enable_video(mtpdevice_t& d, bool on) {
  // True means that the request was taken, not that recording runs: the outcome goes out through
  // mtpdevice_finish_video. Starting without live view takes two passes, the first switching live
  // view on and the second, with live view running, sending the movie command.
  camera_t& c = d.camera;
  mtpdevicenikon_t& n = d.nikon;
  bool ok = true;
  if (on != c.video.is_enabled) {
    if (on && !c.liveview.is_enabled) {
      if (!mtpdevice_nikon_enable_liveview(d, true)) return false;
      // Recording starts at the next idle DeviceReady, or fails at the timer.
      n.liveview_for_video = true;
      timer_start(n.movie_timer, MTPDEVICE_NIKON_MOVIE_START_MS, TIMEUNIT_Milliseconds);
      return true;
    }
    timer_stop(n.movie_timer);
    if (on) {
      n.liveview_for_video = false;
      n.storage_forced = true;
      // Index 0 is "Card", the storage that the command after it records to.
      nikon::select_storage(d, 0);
      ok = mtpdevice_execute(d, MTPCOMMAND_Nikon_StartMovieRecInCard, nullptr, 0);
    } else {
      ok = mtpdevice_execute(d, MTPCOMMAND_Nikon_EndMovieRec, nullptr, 0);
      if (n.liveview_for_video) {
        n.liveview_for_video = false;
        mtpdevice_nikon_enable_liveview(d, false);
      }
    }
  }
  // A failed command keeps the previous state: a refused start gives recording false, releases the
  // storage and reports failure, while a refused stop stays recording and keeps the storage. A
  // request for the state already held sends nothing and is reported as a success.
  const bool recording = ok ? on : c.video.is_enabled;
  if (!recording) nikon::release_storage(d);
  mtpdevice_finish_video(d, recording, recording == on);
  return true;
}

void mtpdevice_nikon_check_video(mtpdevice_t& d) {
  const camera_t& c = d.camera;
  // A recording counts only while live view runs too, so losing live view also ends the movie
  // state and its forced storage.
  const bool recording = c.video.is_enabled && c.liveview.is_enabled;
  if (!recording) nikon::release_storage(d);
  mtpdevice_update_video(d, c.video.is_supported, recording);
}

// ---- [SECTION] Live-view AF-area mode -----------------------------------------------------------

void mtpdevice_nikon_enable_liveview_af(mtpdevice_t& d, bool on) {
  mtpdevicenikon_t& n = d.nikon;
  // A negative saved mode means that nothing is saved. Forcing goes on only in that case and
  // restoring only in the opposite one, so repeating either call does nothing.
  if (on != (n.saved_af_mode < 0)) return;
  const mtpdevicepropdesc_t* desc = listed_prop(d, MTPPROPERTY_Nikon_AfAtLiveView, true);
  if (!desc) return;
  int64_t target = NORMAL_AREA_AF;
  if (on) {
    const int64_t current = nikon::scalar_of(desc->current_value);
    // Only a mode the saved field can hold is saved.
    if (current < 0 || current > INT32_MAX) return;
    n.saved_af_mode = int32_t(current);
  } else {
    target = n.saved_af_mode;
    // The saved mode is given up before the write, so a restore is tried once and a refused write
    // is just logged.
    n.saved_af_mode = -1;
  }
  uint64_t index = 0;
  if (!nikon::find_enumerated(*desc, target, index))
    TL_LOG_ERROR(Camera, "%s] failed to map Nikon live view AF area mode", TL_MTP_SERIAL(d));
  else if (!mtpdevice_set_deviceprop(d, MTPPROPERTY_Nikon_AfAtLiveView, index))
    TL_LOG_ERROR(Camera, "%s] failed to set Nikon live view AF area mode", TL_MTP_SERIAL(d));
  else
    TL_LOG_INFO(Camera, "%s] Nikon live view AF area mode set to: Normal Area AF", TL_MTP_SERIAL(d));
}

}  // namespace tl
