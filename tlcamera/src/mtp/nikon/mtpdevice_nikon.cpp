// The Nikon hook set: the Nikon state, installation, per-model constants,
// connect and disconnect, application mode, the GetEvent poll, DeviceReady,
// events, in-memory acknowledgements and error counting.
//
// [SECTION] State
// [SECTION] Installation
// [SECTION] Per-model constants
// [SECTION] Connect and application mode
// [SECTION] Polling and DeviceReady
// [SECTION] Events, acknowledgements and errors
#include "mtp/mtpdevice_internal.h"
#include "mtp/nikon/mtpnikon_internal.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtpnikon.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

namespace {

// "D3" followed by exactly three digits: the entry bodies that list no
// live-view operations although they have live view.
bool is_entry_model_text(const string_t& text) {
  const char* s = string_cstr(text);
  // The length test comes first, so the fixed indexes below stay inside the text. "D3400" passes.
  // "D300s" also has five characters and is turned down by the digit loop, because its last one is
  // a letter.
  if (string_length(text) != 5 || s[0] != 'D' || s[1] != '3') return false;
  for (int i = 2; i < 5; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The vendor property codes the camera has beyond its DeviceInfo list, so
// that the device makes descriptions for them.
void append_vendor_properties(mtpdevice_t& d) {
  // The codes are parsed into a local array and appended to the device's own list before this
  // scope ends, so nothing kept refers to the context's buffer.
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  array_t<uint16_t>& list = d.deviceinfo.supported_properties;
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_GetVendorPropCodes)) {
    // A failed read leaves the DeviceInfo list as it was. The other vendor operation is not tried,
    // since it serves only devices that do not list this one.
    if (!mtpdevice_read(d, buf, MTPCOMMAND_Nikon_GetVendorPropCodes, nullptr, 0)) return;
    uint64_t pos = 0;
    array_t<uint16_t> codes;
    array_init(codes);
    if (mtpbuffer_extract(buf, pos, codes))
      for (uint16_t code : codes) array_append(list, code);
    else
      TL_LOG_ERROR(Camera, "%s] failed to read Nikon vendor property codes", TL_MTP_SERIAL(d));
    // Reached after a good and a failed extraction alike, so the array is released on both paths.
    array_term(codes);
  } else if (mtpdevice_lists(d, MTPCOMMAND_Nikon_GetVendorCodes)) {
    const uint32_t param = 0x0D;
    if (!mtpdevice_read(d, buf, MTPCOMMAND_Nikon_GetVendorCodes, &param, 1)) return;
    uint64_t pos = 0;
    // This operation answers with 32-bit codes, while the property list holds 16-bit ones. The
    // append keeps the low half, so 0x0000D1A4 is entered as 0xD1A4.
    array_t<uint32_t> codes;
    array_init(codes);
    if (mtpbuffer_extract(buf, pos, codes))
      for (uint32_t code : codes) array_append(list, uint16_t(code));
    else
      TL_LOG_ERROR(Camera, "%s] failed to read Nikon vendor codes", TL_MTP_SERIAL(d));
    array_term(codes);
  }
}

// Corrects what the camera says about itself, and so has to run before hooks are chosen from the
// listed operations. With capture into media overridden to false, the D3x gets the SDRAM capture
// hook if it lists that operation, and otherwise keeps the standard one.
void correct_model(mtpdevice_t& d) {
  mtpdeviceinfo_t& info = d.deviceinfo;
  // The D3x lists capture into media but does not carry it out.
  if (d.model == MTPMODEL_Nikon_D3x)
    mtpdeviceinfo_override(info, d.protocol, MTPCOMMAND_Nikon_InitiateCaptureRecInMedia, false);
  constexpr mtpmodel_t entry[] = {MTPMODEL_Nikon_D3000, MTPMODEL_Nikon_D3100, MTPMODEL_Nikon_D3200,
                                  MTPMODEL_Nikon_D3300, MTPMODEL_Nikon_D3400, MTPMODEL_Nikon_D3500};
  // Either test is enough: the model constant, or the model text for a body whose constant is not
  // in the table.
  if (nikon::is_one_of(d.model, entry) || is_entry_model_text(info.model)) {
    const mtpcommand_t ops[] = {MTPCOMMAND_Nikon_GetLiveViewImage, MTPCOMMAND_Nikon_StartLiveView,
                                MTPCOMMAND_Nikon_EndLiveView, MTPCOMMAND_Nikon_MfDrive};
    // Operations the body already lists are left alone; only missing ones are added.
    // GetLiveViewImage and MfDrive then cause the live-view and manual-focus hooks to be
    // installed.
    for (mtpcommand_t op : ops)
      if (!mtpdevice_lists(d, op)) mtpdeviceinfo_override(info, d.protocol, op, true);
    if (!mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewStatus))
      mtpdeviceinfo_override(info, d.protocol, MTPPROPERTY_Nikon_LiveViewStatus, true);
  }
}

}  // namespace

// ---- [SECTION] State ----------------------------------------------------------------------------

void mtpdevicenikon_init(mtpdevicenikon_t& n) {
  // The assignment overwrites the whole struct, timer included, so the timer is initialised last.
  // Fields for which zero would be a meaningful value get their own start value below.
  n = mtpdevicenikon_t{};
  n.liveview_offset = -1;
  // Negative means no override: the Storage property then shows recording_media. Zero would
  // already mean the first storage choice.
  n.storage_override = -1;
  // Lies outside the valid 0..2. Until the camera's value is read, the Storage property shows no
  // selection and photo events are not treated as SDRAM recording.
  n.recording_media = 3;
  // DeviceReady answers are logged when they differ from this value, so a camera that is ready
  // from the start logs nothing.
  n.device_state = MTPRESPONSE_OK;
  n.saved_af_mode = -1;
  timer_init(n.movie_timer);
}

void mtpdevicenikon_term(mtpdevicenikon_t& n) { timer_term(n.movie_timer); }

// ---- [SECTION] Installation ---------------------------------------------------------------------

void mtpdevice_nikon_parse_deviceinfo(mtpdevice_t& d) {
  TL_ASSERT(d.protocol == MTPPROTOCOL_Nikon);
  // The standard set fills the slots the Nikon layer leaves to it: property
  // reads and writes, capture, downloads, deletion, battery, clock, format,
  // memory cards and display texts.
  mtpdevice_generic_parse_deviceinfo(d);
  // These slots are replaced whether or not the camera lists anything special. The slots further
  // down change only if the matching operation or property is listed, and otherwise keep what the
  // standard set left there.
  mtpdevicehooks_t& h = d.hooks;
  h.setup = mtpdevice_nikon_setup;
  h.connect = mtpdevice_nikon_connect;
  h.disconnect = mtpdevice_nikon_disconnect;
  h.handle_event = mtpdevice_nikon_handle_event;
  h.acknowledge_download = mtpdevice_nikon_acknowledge_download;
  h.format = mtpdevice_nikon_format;
  h.compute_str = mtpdevice_nikon_compute_property_str;
  h.record_error = mtpdevice_nikon_record_error;

  // Both calls must come before the checks below, which decide by the listed codes. Appending goes
  // first, so that the correction sees a live-view status property that only the vendor list
  // names.
  append_vendor_properties(d);
  correct_model(d);

  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_GetEvent)) h.poll = mtpdevice_nikon_poll;
  // Capture into media wins when both are listed, because it takes the recording target as a
  // parameter. With neither, the standard capture stays.
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_InitiateCaptureRecInMedia))
    h.capture = mtpdevice_nikon_capture_v2;
  else if (mtpdevice_lists(d, MTPCOMMAND_Nikon_InitiateCaptureRecInSdram))
    h.capture = mtpdevice_nikon_capture_v1;
  // Start and stop are installed as a pair: the start hook simply runs the capture hook chosen
  // above, and the exposure is ended by TerminateCapture.
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_TerminateCapture)) {
    h.bulb_start = mtpdevice_nikon_bulb_start;
    h.bulb_stop = mtpdevice_nikon_bulb_stop;
  }
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_AfDrive)) h.focus = mtpdevice_nikon_focus;
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_ExternalDCIN)) h.check_battery = mtpdevice_nikon_check_battery;
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_GetLiveViewImage)) {
    h.enable_liveview = mtpdevice_nikon_enable_liveview;
    h.check_liveview = mtpdevice_nikon_check_liveview;
    h.download_liveview = mtpdevice_nikon_download_liveview;
  }
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewZoomArea))
    h.zoom_liveview = mtpdevice_nikon_zoom_liveview_v2;
  else if (mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewImageZoomRatio))
    h.zoom_liveview = mtpdevice_nikon_zoom_liveview_v1;
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_ChangeAfArea)) h.move_liveview = mtpdevice_nikon_move_liveview;
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_MfDrive)) h.focus_liveview = mtpdevice_nikon_focus_liveview;
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_LiveViewExposurePreview)) h.enable_dof = mtpdevice_nikon_enable_dof;
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_StartMovieRecInCard)) {
    h.enable_video = mtpdevice_nikon_enable_video;
    h.check_video = mtpdevice_nikon_check_video;
  }
  // Formatting depends on this slot: the Nikon format hook returns false at once when it is empty.
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_GetVendorStorageIDs)) h.get_storage_ids = mtpdevice_nikon_get_storage_ids;
  // Comes last, when the property list already has the vendor codes and the model corrections.
  mtpdevice_nikon_map_properties(d);
}

// ---- [SECTION] Per-model constants --------------------------------------------------------------

bool mtpdevice_nikon_setup(mtpdevice_t& d) {
  // Everything here follows from the model alone; no command is sent. A model missing from a table
  // takes that table's fallback, so a new body needs an entry only where it differs.
  mtpdevicenikon_t& n = d.nikon;
  const mtpmodel_t m = d.model;

  constexpr mtpmodel_t offset64[] = {MTPMODEL_Nikon_D3, MTPMODEL_Nikon_D3x, MTPMODEL_Nikon_D300, MTPMODEL_Nikon_D300s,
                                     MTPMODEL_Nikon_D700};
  constexpr mtpmodel_t offset128[] = {MTPMODEL_Nikon_D3s, MTPMODEL_Nikon_D90, MTPMODEL_Nikon_D5000};
  // For example, the D300s gets 64, the D90 gets 128 and the D850, in neither table, gets 384.
  n.liveview_offset = nikon::is_one_of(m, offset64) ? 64 : nikon::is_one_of(m, offset128) ? 128 : 384;

  constexpr mtpmodel_t header0[] = {
      MTPMODEL_Nikon_D3,    MTPMODEL_Nikon_D3s,   MTPMODEL_Nikon_D3x,   MTPMODEL_Nikon_D4,    MTPMODEL_Nikon_D40,
      MTPMODEL_Nikon_D60,   MTPMODEL_Nikon_D80,   MTPMODEL_Nikon_D90,   MTPMODEL_Nikon_D200,  MTPMODEL_Nikon_D300,
      MTPMODEL_Nikon_D300s, MTPMODEL_Nikon_D700,  MTPMODEL_Nikon_D800,  MTPMODEL_Nikon_D800E, MTPMODEL_Nikon_D3000,
      MTPMODEL_Nikon_D3100, MTPMODEL_Nikon_D5000, MTPMODEL_Nikon_D5100, MTPMODEL_Nikon_D7000};
  // For example, the D7000 is in the table and gets 0, while the D7100 is not and gets 8.
  n.liveview_header_offset = nikon::is_one_of(m, header0) ? 0 : 8;

  constexpr mtpmodel_t xga[] = {MTPMODEL_Nikon_D5,   MTPMODEL_Nikon_D6,   MTPMODEL_Nikon_D500,
                                MTPMODEL_Nikon_D780, MTPMODEL_Nikon_D850, MTPMODEL_Nikon_D7500};
  // A range test over the enumeration, so it relies on the order of the model constants. A
  // constant inserted between the D3 and the Df counts as a DSLR here.
  const bool dslr = m >= MTPMODEL_Nikon_D3 && m <= MTPMODEL_Nikon_Df;
  // The table is checked before the range, so the D850 gets 3 even if its constant lies within the
  // range. Models outside the range also get 3.
  n.liveview_size = nikon::is_one_of(m, xga) ? 3 : dslr ? 2 : 3;

  constexpr mtpmodel_t zoom5[] = {
      MTPMODEL_Nikon_D3,    MTPMODEL_Nikon_D3s,   MTPMODEL_Nikon_D3x,   MTPMODEL_Nikon_D90,   MTPMODEL_Nikon_D300,
      MTPMODEL_Nikon_D300s, MTPMODEL_Nikon_D700,  MTPMODEL_Nikon_D5000, MTPMODEL_Nikon_D5100, MTPMODEL_Nikon_D5200,
      MTPMODEL_Nikon_D5300, MTPMODEL_Nikon_D5500, MTPMODEL_Nikon_D5600, MTPMODEL_Nikon_D7000};
  constexpr mtpmodel_t zoom4[] = {MTPMODEL_Nikon_D4, MTPMODEL_Nikon_D800, MTPMODEL_Nikon_D800E};
  constexpr mtpmodel_t zoom6[] = {MTPMODEL_Nikon_D4s,   MTPMODEL_Nikon_D5,    MTPMODEL_Nikon_D500,
                                  MTPMODEL_Nikon_D600,  MTPMODEL_Nikon_D610,  MTPMODEL_Nikon_D750,
                                  MTPMODEL_Nikon_D810,  MTPMODEL_Nikon_D810A, MTPMODEL_Nikon_D850,
                                  MTPMODEL_Nikon_D7100, MTPMODEL_Nikon_D7200, MTPMODEL_Nikon_D7500};
  // The value's scale differs by model: 3 to 6 for the listed DSLRs, but 720 for the Z 5 and 1024
  // for the rest.
  n.liveview_zoom = nikon::is_one_of(m, zoom5)   ? 5
                    : nikon::is_one_of(m, zoom4) ? 4
                    : nikon::is_one_of(m, zoom6) ? 6
                    : m == MTPMODEL_Nikon_Df     ? 3
                    : m == MTPMODEL_Nikon_Z_5    ? 720
                                                 : 1024;

  constexpr mtpmodel_t fixed_handle[] = {MTPMODEL_Nikon_D40, MTPMODEL_Nikon_D60, MTPMODEL_Nikon_D80,
                                         MTPMODEL_Nikon_D200};
  // Nonzero replaces the handle carried by the SDRAM object event. Zero means that the event's own
  // parameter is used.
  n.sdram_handle = nikon::is_one_of(m, fixed_handle) ? 0xFFFF0001u : 0;
  return true;
}

// ---- [SECTION] Connect and application mode -----------------------------------------------------

bool mtpdevice_nikon_connect(mtpdevice_t& d) {
  mtpdevicenikon_t& n = d.nikon;
  // The device may be connected again after a disconnect, so an override or forced storage from
  // the last session must not carry over.
  n.liveview_for_video = false;
  n.storage_forced = false;
  n.storage_override = -1;
  n.recording_media = 3;
  n.device_state = MTPRESPONSE_OK;

  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_ChangeCameraMode)) {
    // The result is not looked at: a camera that refuses the change still connects.
    const uint32_t mode = 0;
    mtpdevice_execute(d, MTPCOMMAND_Nikon_ChangeCameraMode, &mode, 1);
  }
  mtpdevice_nikon_enable_applicationmode(d, true);
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_USBSpeed)) {
    const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_USBSpeed, true);
    if (desc) {
      const uint32_t speed = mtpdatavalue_to_uint(desc->current_value);
      const char* names[] = {"Full Speed", "High Speed", "Super Speed"};
      scratch_t name;
      // Guards the three-entry table: 2 gives "Super Speed", while 3 is printed as the number
      // itself.
      if (speed < 3)
        string_set(name, names[speed]);
      else
        string_setf(name, "%u", unsigned(speed));
      TL_LOG_INFO(Camera, "%s] Nikon USB speed: %u - %s", TL_MTP_SERIAL(d), unsigned(speed), string_cstr(name.str));
    }
  }
  // Photos go only to the computer unless the user chooses otherwise.
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_RecordingMedia)) nikon::select_storage(d, 1);
  if (mtpdevice_lists(d, MTPCOMMAND_Nikon_DeleteImagesInSdram)) {
    const uint32_t handle = 0;
    mtpdevice_execute(d, MTPCOMMAND_Nikon_DeleteImagesInSdram, &handle, 1);
  }
  return true;
}

void mtpdevice_nikon_disconnect(mtpdevice_t& d) { mtpdevice_nikon_enable_applicationmode(d, false); }

// Looks up the position of the wanted value, because the property is set by index into the
// camera's enumeration and not by value. With values {1, 0}, switching on writes index 0 and
// switching off writes index 1.
void mtpdevice_nikon_enable_applicationmode(mtpdevice_t& d, bool on) {
  mtpdevicenikon_t& n = d.nikon;
  // Refuses a nested call while a switch is still being written.
  if (!TL_ASSERT(!n.in_appmode)) return;
  if (!mtpdevice_lists(d, MTPPROPERTY_Nikon_ApplicationMode)) return;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_ApplicationMode, true);
  if (!desc) return;
  const mtpdatavalue_t& values = desc->dataset.values;
  // A property that is not an enumeration counts as having no values, so nothing is written and
  // the failure is logged.
  const uint64_t count = desc->dataset.form == MTPDATASETFORM_Enumeration ? mtpdatavalue_num_elements(values) : 0;
  // The count stands for "not found", as no valid index can equal it. It also ends the search at
  // the first match.
  uint64_t index = count;
  for (uint64_t i = 0; i < count && index == count; ++i)
    if (mtpdatavalue_to_uint64(values, i) == (on ? 1u : 0u)) index = i;
  bool ok = false;
  if (index < count) {
    // Set just for the duration of the write, so that the error hook can recognise a refusal of
    // this very command. It does not tell whether application mode is on.
    n.in_appmode = true;
    ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_Nikon_ApplicationMode, index);
    n.in_appmode = false;
  }
  if (ok)
    TL_LOG_INFO(Camera, "%s] Nikon device ApplicationMode: %s", TL_MTP_SERIAL(d), on ? "enabled" : "disabled");
  else
    TL_LOG_ERROR(Camera, "%s] failed to enable Nikon device ApplicationMode", TL_MTP_SERIAL(d));
}

// ---- [SECTION] Polling and DeviceReady ----------------------------------------------------------

uint64_t mtpdevice_nikon_handle_events(mtpdevice_t& d, const mtpbuffer_t& payload) {
  // Each record is a 16-bit event code followed by a 32-bit parameter; a 16-bit record count
  // precedes them.
  constexpr uint64_t RECORD_BYTES = 6;
  const uint64_t size = mtpbuffer_num_bytes(payload);
  uint64_t pos = 0;
  uint16_t count = 0;
  if (!mtpbuffer_extract(payload, pos, count)) {
    TL_LOG_ERROR(Camera, "%s] Nikon event list too short: %llu bytes", TL_MTP_SERIAL(d),
                 static_cast<unsigned long long>(size));
    return 0;
  }
  // The count field has been consumed, so pos is 2 here: a 14-byte payload has room for (14 - 2) /
  // 6 = 2 records.
  const uint64_t fits = (size - pos) / RECORD_BYTES;
  uint64_t n = count;
  // A mismatch is logged in both directions, but the smaller number is used. In 14 bytes, a count
  // of 3 is cut to 2, while a count of 1 stays 1 and the rest is ignored.
  if (n != fits) {
    TL_LOG_ERROR(Camera, "%s] Nikon event size mismatch: %u (expected %u)", TL_MTP_SERIAL(d), unsigned(count),
                 unsigned(fits));
    if (fits < n) n = fits;
  }
  uint64_t handled = 0;
  for (; handled < n; ++handled) {
    uint16_t code = 0;
    uint32_t param = 0;
    if (!mtpbuffer_extract(payload, pos, code) || !mtpbuffer_extract(payload, pos, param)) break;
    mtpdevice_handle(d, mtpevent_t(code), &param, 1);
  }
  return handled;
}

void mtpdevice_nikon_poll(mtpdevice_t& d) {
  // Nikon events are taken only from GetEvent; what the interrupt pipe holds
  // would arrive twice.
  if (d.getevent) {
    mtpdeviceevent_t dropped{MTPEVENT_Undefined, 0};
    while (d.getevent(dropped, d.userdata)) {
    }
  }
  // Runs before the timeout check, so an autofocus or movie the camera now reports ready is
  // finished by its answer and not failed by a timer that ran out since the last poll.
  mtpdevice_nikon_check_deviceready(d);
  mtpdevice_nikon_check_timeouts(d);
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_Nikon_GetEvent, nullptr, 0)) return;
  mtpdevice_nikon_handle_events(d, buf);
}

// Returns true when the camera is ready, or when there is no transport to ask. It also moves
// pending work on: ready completes an autofocus and starts a waiting movie, busy leaves them
// pending, and other answers fail them.
bool mtpdevice_nikon_check_deviceready(mtpdevice_t& d) {
  if (!d.execute) return true;
  camera_t& c = d.camera;
  mtpdevicenikon_t& n = d.nikon;
  // Straight through the transport: a busy answer here is expected, not an
  // error to count or log.
  const mtpresponse_t response = d.execute(d.protocol, MTPCOMMAND_Nikon_DeviceReady, nullptr, 0, d.userdata);
  // Polling asks again and again, so a line is logged only when the answer changes.
  if (uint32_t(response) != n.device_state) {
    n.device_state = uint32_t(response);
    TL_LOG_INFO(Camera, "%s] Nikon device state: %s", TL_MTP_SERIAL(d),
                string_cstr(mtpresponse_to_str(d.protocol, response)));
  }
  switch (response) {
    case MTPRESPONSE_Nikon_Bulb_Release_Busy:
      // The shutter is held open although neither a bulb exposure nor a capture is pending here,
      // so the exposure is ended to free the camera.
      if (!c.bulb.is_pending && !c.capture.is_pending) {
        TL_LOG_WARNING(Camera, "%s] inconsitent bulb mode detected", TL_MTP_SERIAL(d));
        if (d.hooks.bulb_stop) d.hooks.bulb_stop(d);
      }
      return false;
    // Pending work is kept; if the camera stays busy, the timeout check gives up on autofocus, and
    // on a movie that switched live view on for itself.
    case MTPRESPONSE_Device_Busy: return false;
    case MTPRESPONSE_OK:
      if (c.autofocus.is_pending) mtpdevice_finish_autofocus(d, true);
      if (c.video.is_pending) {
        // Set before the storage is selected, so that the Storage property is already shown as
        // read-only. Index 0 is the card, which the movie command records to.
        n.storage_forced = true;
        nikon::select_storage(d, 0);
        const bool started = mtpdevice_lists(d, MTPCOMMAND_Nikon_StartMovieRecInCard) &&
                             mtpdevice_execute(d, MTPCOMMAND_Nikon_StartMovieRecInCard, nullptr, 0);
        mtpdevice_finish_video(d, started, started);
        // The flag is tested again because finishing the video may already have released the
        // storage. Invalidating the property drops the value cached during the attempt.
        if (!started && n.storage_forced) {
          n.storage_forced = false;
          mtpdevice_invalidate_deviceprop(d, MTPPROPERTY_Nikon_RecordingMedia);
        }
      }
      return true;
    default:
      if (c.capture.is_pending) mtpdevice_finish_capture(d, false);
      if (c.autofocus.is_pending) mtpdevice_finish_autofocus(d, false);
      if (c.video.is_pending) mtpdevice_finish_video(d, false, false);
      return false;
  }
}

// ---- [SECTION] Events, acknowledgements and errors ----------------------------------------------

void mtpdevice_nikon_handle_event(mtpdevice_t& d, mtpevent_t code, uint32_t param) {
  const mtpdevicenikon_t& n = d.nikon;
  // Recording into SDRAM, the camera announces its photos by SDRAM events.
  const bool into_sdram = n.storage_override < 0 && (n.recording_media == 1 || n.recording_media == 2);
  // With an override in place the card records, even if "Both" is shown, so the standard events
  // count. Without one, a target of 1 or 2 leaves the photos to the SDRAM events.
  switch (code) {
    case MTPEVENT_ObjectAdded:
      if (!into_sdram) mtpdevice_add_object(d, param, false);
      break;
    case MTPEVENT_CaptureComplete:
      // The pending test keeps a release made on the camera body from finishing a capture that was
      // never started here.
      if (!into_sdram && d.camera.capture.is_pending) mtpdevice_finish_capture(d, true);
      break;
    case MTPEVENT_Nikon_CaptureCompleteRecInSdram:
      if (d.camera.capture.is_pending) mtpdevice_finish_capture(d, true);
      break;
    case MTPEVENT_Nikon_ObjectAddedInSdram:
      mtpdevice_add_object(d, n.sdram_handle != 0 ? n.sdram_handle : param, true);
      break;
    default: break;
  }
}

// Nothing is sent after a successful download; only a photo that failed or was skipped is deleted,
// by its own handle.
void mtpdevice_nikon_acknowledge_download(mtpdevice_t& d, uint32_t handle, bool in_memory, bool ok) {
  // A photo in the camera's RAM that is not downloaded would hold that RAM.
  if (in_memory && !ok && mtpdevice_lists(d, MTPCOMMAND_Nikon_DeleteImagesInSdram))
    mtpdevice_execute(d, MTPCOMMAND_Nikon_DeleteImagesInSdram, &handle, 1);
}

// The exception covers just the write made while application mode is being switched. A
// GeneralError from setting another property at other times goes to the standard error handling.
bool mtpdevice_nikon_record_error(mtpdevice_t& d, mtpcommand_t command, mtpresponse_t response) {
  // Bodies that refuse application mode answer GeneralError; the session
  // goes on without it.
  if (d.nikon.in_appmode && command == MTPCOMMAND_SetDevicePropValue && response == MTPRESPONSE_General_Error)
    return false;
  return mtpdevice_generic_record_error(d, command, response);
}

}  // namespace tl
