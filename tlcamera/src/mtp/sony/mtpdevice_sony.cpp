// The Sony Alpha hook set: the Sony state, installation, the PC-mode
// handshake and DeviceInfoEx, the sensor size by model, connect and
// disconnect, events, battery and the error counters.
//
// [SECTION] Shared helpers
// [SECTION] State
// [SECTION] Installation
// [SECTION] Handshake and DeviceInfoEx
// [SECTION] Set-up, connect, disconnect
// [SECTION] Events and battery
// [SECTION] Error counters
#include <chrono>
#include <thread>

#include "mtp/sony/mtpsony_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

// ---- [SECTION] Shared helpers -------------------------------------------------------------------

namespace sony {

// A pause function set in the device state takes the place of the real sleep; without one the
// calling thread is blocked for the whole time.
void pause(mtpdevice_t& d, int64_t ms) {
  if (d.sony.pause)
    d.sony.pause(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace sony

// ---- [SECTION] State ----------------------------------------------------------------------------

void mtpdevicesony_init(mtpdevicesony_t& s) {
  // The whole state is reset first, since the assignment would wipe the defaults and the timers if
  // it came after them.
  s = mtpdevicesony_t{};
  // This version holds until DeviceInfoEx has been read and gives the camera's own.
  s.protocol_version = 200;
  // -1 means that no zoom target is set; 0 cannot serve for that, as it may be a real position.
  s.powerzoom_target = -1;
  s.powerzoom_direction = CAMERAPOWERZOOMDIRECTION_Unknown;
  timer_init(s.capture_timer);
  timer_init(s.powerzoom_timer);
}

void mtpdevicesony_term(mtpdevicesony_t& s) {
  timer_term(s.capture_timer);
  timer_term(s.powerzoom_timer);
}

// ---- [SECTION] Installation ---------------------------------------------------------------------

void mtpdevice_sony_parse_deviceinfo(mtpdevice_t& d) {
  TL_ASSERT(d.protocol == MTPPROTOCOL_SonyAlpha);
  // Runs before the hooks are assigned, so the Sony functions below are the ones that stand. The
  // order of the rest matters too: the handshake extends the code lists, and the optional hooks
  // are then chosen by asking those lists.
  mtpdevice_generic_parse_deviceinfo(d);
  mtpdevicehooks_t& h = d.hooks;
  h.setup = mtpdevice_sony_setup;
  h.connect = mtpdevice_sony_connect;
  h.disconnect = mtpdevice_sony_disconnect;
  h.poll = mtpdevice_sony_poll;
  h.handle_event = mtpdevice_sony_handle_event;
  h.shutterbutton = mtpdevice_sony_shutterbutton;
  h.compute_str = mtpdevice_sony_compute_property_str;
  h.record_error = mtpdevice_sony_record_error;
  h.record_zero_read = mtpdevice_sony_record_zero_read;

  // The camera's real lists come with DeviceInfoEx: everything below asks them.
  mtpdevice_sony_handshake(d);
  // Comes after the handshake so that it works with the codes DeviceInfoEx has added.
  mtpdevice_generic_fill_listed(d);

  if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_BatteryLevel)) h.check_battery = mtpdevice_sony_check_battery;

  // Either the block of all properties or the single-property command is enough to install the
  // Sony readers. Writing has no such alternative and needs its own command.
  const bool block = sony::has_block(d);
  if (block || mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_GetDevicePropDescEx))
    h.read_devicepropdesc = mtpdevice_sony_read_devicepropdesc;
  if (block || mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_GetDevicePropValueEx))
    h.read_devicepropvalue = mtpdevice_sony_read_devicepropvalue;
  if (mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_SetDevicePropValueEx))
    h.write_devicepropvalue = mtpdevice_sony_write_devicepropvalue;

  // Capture, focus and power zoom are installed together, as one device command decides about all
  // five hooks. Without it they stay as they were before this point.
  if (mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_SendDeviceCommand)) {
    h.capture = mtpdevice_sony_capture;
    h.focus = mtpdevice_sony_focus;
    h.focus_liveview = mtpdevice_sony_focus_liveview;
    h.powerzoom_position = mtpdevice_sony_powerzoom_position;
    h.powerzoom_direction = mtpdevice_sony_powerzoom_direction;
  }

  // The a6000 streams no live view over USB.
  if (d.model != MTPMODEL_Sony_a6000) {
    h.enable_liveview = mtpdevice_sony_enable_liveview;
    h.check_liveview = mtpdevice_sony_check_liveview;
    h.download_liveview = mtpdevice_sony_download_liveview;
    // Zoom and moves are nested in the live-view test because they make no sense on a body without
    // a stream.
    if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_LiveviewZoom)) {
      h.zoom_liveview = mtpdevice_sony_zoom_liveview;
      h.move_liveview = mtpdevice_sony_move_liveview;
    }
  }

  // The bindings are mapped last, when the code lists are complete and the read and write hooks
  // are in place.
  mtpdevice_sony_map_properties(d);
}

// ---- [SECTION] Handshake and DeviceInfoEx -------------------------------------------------------

void mtpdevice_sony_set_pcmode(mtpdevice_t& d, uint32_t phase) {
  // A camera without the command skips the step silently. The reply goes into a scratch buffer and
  // the result is ignored, since a camera already in the mode answers with an error that
  // mtpdevice_sony_record_error leaves out of the count.
  if (!mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_SetPCMode)) return;
  mtpcontext_scope context;
  const uint32_t params[3] = {phase, 0, 0};
  mtpdevice_read(d, mtpcontext_buffer(context), MTPCOMMAND_SonyAlpha_SetPCMode, params, 3);
}

// The order is fixed: phases 1 and 2 come before the DeviceInfoEx read and phase 3 after it. A
// failed read does not stop phase 3 from being sent.
void mtpdevice_sony_handshake(mtpdevice_t& d) {
  mtpdevice_sony_set_pcmode(d, 1);
  mtpdevice_sony_set_pcmode(d, 2);
  mtpdevice_sony_read_deviceinfoex(d);
  mtpdevice_sony_set_pcmode(d, 3);
}

// True means that the version and both code lists were read. On a failure part-way, what was read
// before it stays in use: the version, and the first list if only the second is cut short.
bool mtpdevice_sony_read_deviceinfoex(mtpdevice_t& d) {
  if (!mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_GetDeviceInfoEx)) return false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t param = 300;
  if (!mtpdevice_read(d, buf, MTPCOMMAND_SonyAlpha_GetDeviceInfoEx, &param, 1)) return false;
  // The position is carried through all the reads: the version takes the first 2 bytes, the first
  // list starts at byte 2, and the second starts wherever the first one ended.
  uint64_t pos = 0;
  uint16_t version = 0;
  if (!mtpbuffer_extract(buf, pos, version)) {
    TL_LOG_ERROR(Camera, "%s] failed to extract Sony device info: version", TL_MTP_SERIAL(d));
    return false;
  }
  d.sony.protocol_version = version;
  TL_LOG_INFO(Camera, "%s] Sony protocol version: %u", TL_MTP_SERIAL(d), unsigned(version));

  // This set starts from the codes in the plain DeviceInfo and is shared by both merges, so that a
  // code in more than one list can be recognised. It is owned here and must reach the decref
  // below, which is why the loop leaves with a break and not a return.
  sony::codeset_t* seen = sony::codeset_of_deviceinfo(d);
  if (!seen) return false;

  // A list cut short is not trusted, and what follows it cannot be found.
  bool ok = true;
  const char* const names[2] = {"codes", "controls"};
  for (const char* name : names) {
    array_t<uint16_t> codes;
    array_init(codes);
    ok = mtpbuffer_extract(buf, pos, codes);
    if (ok)
      sony::merge_codes(d, codes, *seen, "Sony");
    else
      TL_LOG_ERROR(Camera, "%s] failed to extract Sony device info: %s", TL_MTP_SERIAL(d), name);
    // The array is released before the failure test, so a list that was cut short is freed as
    // well.
    array_term(codes);
    if (!ok) break;
  }
  memory_decref(seen);
  return ok;
}

void mtpdevice_sony_append_code(mtpdevice_t& d, uint16_t code) {
  // The code itself decides which list it belongs to. A code of no known class is logged and
  // dropped.
  array_t<uint16_t>* list = sony::list_of_class(d, code);
  if (!list) {
    TL_LOG_WARNING(Camera, "unmapped Sony code: %x", unsigned(code));
    return;
  }
  // A code already present is not added again, so calling this twice with the same code changes
  // nothing.
  for (uint16_t c : *list)
    if (c == code) return;
  array_append(*list, code);
}

// ---- [SECTION] Set-up, connect, disconnect ------------------------------------------------------

namespace {

// Width and height are in pixels.
struct sony_sensor_t {
  mtpmodel_t model;
  uint32_t width;
  uint32_t height;
};

// Bodies are matched by exact model, so a new one needs its own row: the a7R_IV, for instance,
// gives 9504 by 6336, while the a7_IV gives 7008 by 4672.
constexpr sony_sensor_t k_sony_sensors[] = {
    {MTPMODEL_Sony_a6000, 6000, 4000},  {MTPMODEL_Sony_a6100, 6000, 4000},   {MTPMODEL_Sony_a6300, 6000, 4000},
    {MTPMODEL_Sony_a6400, 6000, 4000},  {MTPMODEL_Sony_a6500, 6000, 4000},   {MTPMODEL_Sony_a6600, 6000, 4000},
    {MTPMODEL_Sony_a7, 6000, 4000},     {MTPMODEL_Sony_a7_II, 6000, 4000},   {MTPMODEL_Sony_a7_III, 6000, 4000},
    {MTPMODEL_Sony_a7C, 6000, 4000},    {MTPMODEL_Sony_a9, 6000, 4000},      {MTPMODEL_Sony_ZV_E10, 6000, 4000},
    {MTPMODEL_Sony_a1, 8640, 5760},     {MTPMODEL_Sony_a7_IV, 7008, 4672},   {MTPMODEL_Sony_a7R, 7360, 4912},
    {MTPMODEL_Sony_a7R_II, 7952, 5304}, {MTPMODEL_Sony_a7R_III, 7952, 5304}, {MTPMODEL_Sony_a7R_IV, 9504, 6336},
    {MTPMODEL_Sony_a7S, 4240, 2832},    {MTPMODEL_Sony_a7S_II, 4240, 2832},  {MTPMODEL_Sony_a7S_III, 4240, 2832},
};

// Returns capture and power zoom to their idle values, so a job cut off by a lost connection
// cannot carry on in the next one.
void reset_jobs(mtpdevice_t& d) {
  d.sony.capture_sequence = 0;
  d.sony.capture_photo_arrived = false;
  timer_stop(d.sony.capture_timer);
  d.sony.powerzoom_target = -1;
  d.sony.powerzoom_direction = CAMERAPOWERZOOMDIRECTION_Unknown;
}

}  // namespace

bool mtpdevice_sony_setup(mtpdevice_t& d) {
  // Both sizes are cleared before the search, so a model missing from the table ends with 0 by 0,
  // meaning unknown, and not with an earlier value. Set-up still succeeds.
  d.sony.sensor_width = 0;
  d.sony.sensor_height = 0;
  for (const sony_sensor_t& s : k_sony_sensors) {
    if (s.model != d.model) continue;
    d.sony.sensor_width = s.width;
    d.sony.sensor_height = s.height;
    break;
  }
  return true;
}

bool mtpdevice_sony_connect(mtpdevice_t& d) {
  reset_jobs(d);
  // Installation has already done the handshake once. The flag is raised on disconnect, so it is
  // repeated on a reconnect, and it is cleared first so that one disconnect leads to one repeat.
  if (d.sony.needs_handshake) {
    d.sony.needs_handshake = false;
    mtpdevice_sony_handshake(d);
  }
  // Cameras with the block get all their property values in one read here, before anything asks
  // for a single one.
  if (sony::has_block(d)) mtpdevice_sony_read_devicepropvalues(d);
  if (d.hooks.shutterbutton) mtpdevice_update_shutterbutton(d, true, CAMERASHUTTERBUTTONSTATE_Off);
  return true;
}

void mtpdevice_sony_disconnect(mtpdevice_t& d) {
  // The zoom and capture jobs are cancelled first, then the buttons are released, and the
  // Disconnect control goes last, so that the camera gets the releases while it is still
  // connected.
  d.sony.powerzoom_target = -1;
  mtpdevice_sony_send_devicecommand8(d, MTPSONY_CONTROL_Zoom, 0);
  d.sony.powerzoom_direction = CAMERAPOWERZOOMDIRECTION_Unknown;
  timer_stop(d.sony.capture_timer);
  d.sony.capture_sequence = 0;
  // The camera is never left half-pressed.
  mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_FullPress, MTPSONY_RELEASE);
  // The half press is released after the full press, the reverse of the order in which a shutter
  // button goes down.
  mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_HalfPress, MTPSONY_RELEASE);
  if (d.hooks.shutterbutton) mtpdevice_update_shutterbutton(d, true, CAMERASHUTTERBUTTONSTATE_Off);
  // The next connect must go through the PC-mode phases again.
  d.sony.needs_handshake = true;
  mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_Disconnect, 2);
}

// ---- [SECTION] Events and battery ---------------------------------------------------------------

void mtpdevice_sony_handle_event(mtpdevice_t& d, mtpevent_t code, uint32_t param) {
  camera_t& c = d.camera;
  switch (code) {
    case MTPEVENT_SonyAlpha_DevicePropChanged:
      // 0 names no property: the refresh it asks for still runs.
      array_append(d.dirty_properties, mtpproperty_t(param));
      break;
    case MTPEVENT_CaptureComplete:
      // The next poll ends the capture sequence.
      if (c.capture.is_pending) timer_stop(d.sony.capture_timer);
      break;
    case MTPEVENT_ObjectAdded: {
      // The last argument marks the handle of the transfer buffer, as opposed to an ordinary
      // object on the camera.
      const bool added = mtpdevice_add_object(d, param, param == MTPSONY_HANDLE_TRANSFER);
      // Once every photo of the capture is in, it has succeeded; without a
      // capture-complete event this also ends it.
      if (added && c.capture.is_pending && d.photos_since_last_capture == 0) {
        d.sony.capture_photo_arrived = true;
        // A camera that lists the capture-complete event keeps the timer running until that event
        // stops it; here just the arrival is noted.
        if (!mtpdevice_lists(d, MTPEVENT_CaptureComplete)) timer_stop(d.sony.capture_timer);
      }
      break;
    }
    default: break;
  }
}

void mtpdevice_sony_check_battery(mtpdevice_t& d) {
  uint64_t value = 0;
  // With no current level the power source is reported as unknown, so an old level does not stay
  // on display.
  if (!sony::current(d, MTPPROPERTY_SonyAlpha_BatteryLevel, false, value)) {
    mtpdevice_update_powerinfo(d, CAMERAPOWERSOURCE_Unknown, 0);
    return;
  }
  // A level above 100 is mains power.
  const int32_t level = int32_t(value & 0xFF);
  // Just the low byte of the value counts: 0x55 is a battery at 85, whereas 0xFF is 255 and
  // therefore mains power, with the 255 passed on as the level.
  mtpdevice_update_powerinfo(d, level <= 100 ? CAMERAPOWERSOURCE_Battery : CAMERAPOWERSOURCE_AC, level);
}

// ---- [SECTION] Error counters -------------------------------------------------------------------

bool mtpdevice_sony_record_error(mtpdevice_t& d, mtpcommand_t command, mtpresponse_t response) {
  // Cameras answer a mode they are already in with GeneralError.
  if (command == MTPCOMMAND_SonyAlpha_SetPCMode && response == MTPRESPONSE_General_Error) return false;
  // Other errors, including a different response to SetPCMode, go through the generic count.
  return mtpdevice_generic_record_error(d, command, response);
}

bool mtpdevice_sony_record_zero_read(mtpdevice_t& d, mtpcommand_t command) {
  // The transfer buffer's ObjectInfo is empty while it holds no photo.
  if (command == MTPCOMMAND_GetObjectInfo) return false;
  // The result tells whether the read was counted, so an empty ObjectInfo returns false and leaves
  // the counter as it is.
  d.num_zero_reads += 1;
  return true;
}

}  // namespace tl
