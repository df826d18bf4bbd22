// The Canon EOS hook set: installation, the Canon state, set-up, connect and
// disconnect, the remote and event modes, the poll hook and the walk of the
// GetEvent answer, transfer acknowledgement and the error exemptions.
//
// [SECTION] State
// [SECTION] Installation
// [SECTION] Modes and capacity
// [SECTION] Set-up, connect, disconnect
// [SECTION] Polling
// [SECTION] The GetEvent walk
// [SECTION] Property reactions
// [SECTION] Downloads and acknowledgement
// [SECTION] Errors and texts
#include "mtp/canon/mtpdevice_canon_internal.h"
#include "tl/camera/camerakey.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcanon.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

using canon::field;

namespace {

// Drives Canon EOS bodies through their vendor commands: parsing the device info fills the hook
// table, and set-up, connect, poll and disconnect run through those hooks. The camera's news comes
// as one GetEvent answer, which is cut into size-checked records and passed by type to handlers
// that add photos, refresh property descriptors or finish a capture. The handlers share the Canon
// state kept in the device. While in_setup is set, new photos are parked in two lists, and the
// first GetEvent call after set-up hands them on before it reads anything new.
constexpr uint32_t EVENT_HEADER = 8;
// Parameters an event carries; a longer record passes no more.
constexpr int MAX_EVENT_PARAMS = 3;

// Runs from init and again at each connect, so it holds just the state that must not carry over
// from one connection to the next. The deferred lists are left out on purpose of that split:
// entries parked during set-up survive a connect.
void connect_reset(mtpdevicecanon_t& c) {
  c.bulb_exposure_mode = false;
  c.transfer_seen = false;
  c.video_storage_override = false;
  // Modes 0 and 3 are the ones in which object_added takes a new object itself, so after a reset
  // objects are accepted until another storage mode is set.
  c.storage_mode = 3;
  c.pending_storage = -1;
  c.first_destination = -1;
  c.saved_drive_mode = -1;
  c.camera_status = 0;
  c.mlu_function = -1;
  c.mlu_group = -1;
  c.zoom_x = 0;
  c.zoom_y = 0;
}

// Each parked transfer info owns its contents and is released before the list is cleared; the
// parked objects are plain handles and need no such step. Both lists stay usable afterwards.
void release_deferred(mtpdevicecanon_t& c) {
  for (mtpobjectinfo_t& info : c.deferred_transfers) mtpobjectinfo_term(info);
  array_clear(c.deferred_transfers);
  array_clear(c.deferred_objects);
}

}  // namespace

// ---- [SECTION] State ----------------------------------------------------------------------------

void mtpdevicecanon_init(mtpdevicecanon_t& c) {
  c.response = MTPRESPONSE_OK;
  c.index = -1;
  mtpbuffer_init(c.event_buffer);
  c.af_by_doaf = true;
  c.is_late_model = false;
  c.in_setup = false;
  c.sensor_width = 0;
  c.sensor_height = 0;
  connect_reset(c);
  array_init(c.deferred_objects);
  array_init(c.deferred_transfers);
}

void mtpdevicecanon_term(mtpdevicecanon_t& c) {
  release_deferred(c);
  array_term(c.deferred_objects);
  array_term(c.deferred_transfers);
  mtpbuffer_term(c.event_buffer);
}

// ---- [SECTION] Installation ---------------------------------------------------------------------

void mtpdevice_canon_read_deviceinfoex(mtpdevice_t& d) {
  // A camera without the command, or one whose answer cannot be read, simply keeps the lists it
  // already has.
  if (!mtpdevice_lists(d, MTPCOMMAND_Canon_GetDeviceInfoEx)) return;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_Canon_GetDeviceInfoEx, nullptr, 0)) return;
  uint64_t pos = 4;  // a size word nothing uses
  array_scope<uint32_t> codes;
  // The answer holds the events first and the properties second, and pos runs on from one list to
  // the next. If the first cannot be extracted the second is not tried; codes appended before a
  // failure stay.
  for (array_t<uint16_t>* list : {&d.deviceinfo.supported_events, &d.deviceinfo.supported_properties}) {
    if (!mtpbuffer_extract(buf, pos, codes.get())) return;
    uint64_t n = array_size(codes.get());
    // Every listed property becomes a descriptor and every lookup walks the
    // lists: a camera's count is not allowed to make them unbounded.
    if (n > MTPDEVICE_CANON_MAX_DEVICEINFOEX_CODES) {
      TL_LOG_ERROR(Camera, "%s] Canon extended device info too long: %llu codes (the first %llu taken)",
                   TL_MTP_SERIAL(d), static_cast<unsigned long long>(n),
                   static_cast<unsigned long long>(MTPDEVICE_CANON_MAX_DEVICEINFOEX_CODES));
      // Only the number of codes taken is cut. The extract has already moved pos past the whole
      // list, so the property list is still read from its proper start.
      n = MTPDEVICE_CANON_MAX_DEVICEINFOEX_CODES;
    }
    // The answer gives each code as a 32-bit word while the device lists hold 16 bits, so the low
    // half is kept: 0x0001D101 would be stored as 0xD101.
    for (uint64_t i = 0; i < n; ++i) array_append(*list, uint16_t(array_get(codes.get(), i) & 0xFFFF));
  }
}

// The order of the steps matters. The generic parse goes first so that the Canon hooks replace
// whatever it set, and the slots that depend on vendor properties wait until DeviceInfoEx has been
// read. A slot whose condition fails keeps its earlier value.
void mtpdevice_canon_parse_deviceinfo(mtpdevice_t& d) {
  TL_ASSERT(d.protocol == MTPPROTOCOL_Canon);
  mtpdevice_generic_parse_deviceinfo(d);
  mtpdevicehooks_t& h = d.hooks;
  const bool remote_release = canon::has_remote_release(d);
  h.setup = mtpdevice_canon_setup;
  h.connect = mtpdevice_canon_connect;
  h.disconnect = mtpdevice_canon_disconnect;
  h.read_devicepropdesc = mtpdevice_canon_read_devicepropdesc;
  h.read_devicepropvalue = mtpdevice_canon_read_devicepropvalue;
  h.write_devicepropvalue = mtpdevice_canon_write_devicepropvalue;
  if (mtpdevice_lists(d, MTPCOMMAND_Canon_GetEvent)) h.poll = mtpdevice_canon_poll;
  // What the camera reports arrives in GetEvent records, walked by the poll.
  h.handle_event = nullptr;
  // A body that has just the older RemoteRelease command gets the legacy capture and none of the
  // bulb or shutter button hooks, which need the newer release. With neither, the capture slot is
  // left as it was.
  if (remote_release)
    h.capture = mtpdevice_canon_capture;
  else if (mtpdevice_lists(d, MTPCOMMAND_Canon_RemoteRelease))
    h.capture = mtpdevice_canon_legacy_capture;
  if (remote_release) {
    h.bulb_start = mtpdevice_canon_bulb_start;
    h.bulb_stop = mtpdevice_canon_bulb_stop;
  }
  h.acknowledge_download = mtpdevice_canon_acknowledge_download;
  h.compute_str = mtpdevice_canon_compute_property_str;
  h.record_error = mtpdevice_canon_record_error;

  mtpdevice_canon_read_deviceinfoex(d);
  if (d.model == MTPMODEL_Canon_R) d.download_chunk_size = MTPDEVICE_CANON_R_CHUNK_SIZE;

  // The conditional slots, after DeviceInfoEx has added the vendor codes.
  mtpdevice_generic_fill_listed(d);
  // DoAf takes precedence on a body that offers both ways to focus.
  if (mtpdevice_lists(d, MTPCOMMAND_Canon_DoAf))
    h.focus = mtpdevice_canon_focus_v1;
  else if (remote_release)
    h.focus = mtpdevice_canon_focus_v2;
  if (mtpdevice_lists(d, MTPPROPERTY_Canon_BatterySelect)) h.check_battery = mtpdevice_canon_check_battery;
  // A camera that lists DateTime keeps the standard clock.
  if (!mtpdevice_lists(d, MTPPROPERTY_DateTime)) {
    // UTCTime is preferred when both clocks are listed. The getter and the setter are chosen
    // together, so that reading and writing go to the same property.
    if (mtpdevice_lists(d, MTPPROPERTY_Canon_UTCTime)) {
      h.get_datetime = mtpdevice_canon_get_utctime;
      h.set_datetime = mtpdevice_canon_set_utctime;
    } else if (mtpdevice_lists(d, MTPPROPERTY_Canon_CameraTime)) {
      h.get_datetime = mtpdevice_canon_get_cameratime;
      h.set_datetime = mtpdevice_canon_set_cameratime;
    }
  }
  if (mtpdevice_lists(d, MTPPROPERTY_Canon_EVFOutputDevice)) {
    h.enable_liveview = mtpdevice_canon_enable_liveview;
    h.check_liveview = mtpdevice_canon_check_liveview;
    h.download_liveview = mtpdevice_canon_download_liveview;
  }
  if (mtpdevice_lists(d, MTPCOMMAND_Canon_Zoom)) h.zoom_liveview = mtpdevice_canon_zoom_liveview;
  if (mtpdevice_lists(d, MTPCOMMAND_Canon_ZoomPosition)) h.move_liveview = mtpdevice_canon_move_liveview;
  if (mtpdevice_lists(d, MTPCOMMAND_Canon_DriveLens)) h.focus_liveview = mtpdevice_canon_focus_liveview;
  if (mtpdevice_lists(d, MTPPROPERTY_Canon_DepthOfFieldPreview)) h.enable_dof = mtpdevice_canon_enable_dof;
  if (mtpdevice_lists(d, MTPPROPERTY_Canon_EVFRecordStatus)) {
    h.enable_video = mtpdevice_canon_enable_video;
    h.check_video = mtpdevice_canon_check_video;
  }
  if (remote_release) h.shutterbutton = mtpdevice_canon_shutterbutton;

  // Mapping comes last, when the vendor codes have joined the property list.
  mtpdevice_canon_map_properties(d);
}

// ---- [SECTION] Modes and capacity ---------------------------------------------------------------

void mtpdevice_canon_set_remotemode(mtpdevice_t& d, bool on) {
  if (!mtpdevice_lists(d, MTPCOMMAND_Canon_SetRemoteMode)) return;
  const uint32_t param = on ? 1 : 0;
  mtpdevice_execute(d, MTPCOMMAND_Canon_SetRemoteMode, &param, 1);
  TL_LOG_INFO(Camera, "%s] Canon remote mode: %s", TL_MTP_SERIAL(d), on ? "enabled" : "disabled");
}

void mtpdevice_canon_set_eventmode(mtpdevice_t& d, bool on) {
  if (!mtpdevice_lists(d, MTPCOMMAND_Canon_SetEventMode)) return;
  const uint32_t param = on ? 1 : 0;
  mtpdevice_execute(d, MTPCOMMAND_Canon_SetEventMode, &param, 1);
  TL_LOG_INFO(Camera, "%s] Canon event mode: %s", TL_MTP_SERIAL(d), on ? "enabled" : "disabled");
}

void mtpdevice_canon_requestdeviceprop(mtpdevice_t& d, mtpproperty_t code) {
  if (mtpdevice_lists(d, code)) mtpdevice_get_deviceprop(d, code, true);
}

void mtpdevice_canon_set_capacity(mtpdevice_t& d, bool) {
  if (!mtpdevice_lists(d, MTPCOMMAND_Canon_PCHDDCapacity)) return;
  // The figures are constants and not a measurement of the disk, so the command can be repeated
  // freely: connect sends it, and so does the acknowledgement of the last waiting download.
  const uint32_t params[3] = {0x4FFFFFFF, 0x1000, 1};
  mtpdevice_execute(d, MTPCOMMAND_Canon_PCHDDCapacity, params, 3);
}

// ---- [SECTION] Set-up, connect, disconnect ------------------------------------------------------

bool mtpdevice_canon_setup(mtpdevice_t& d) {
  mtpdevicecanon_t& c = d.canon;
  // This is a range test on the enumerators, so it relies on their order: a model inserted between
  // these two becomes a late model without any change here.
  c.is_late_model = d.model >= MTPMODEL_Canon_M6_MarkII && d.model <= MTPMODEL_Canon_RP;
  mtpdevice_canon_sensor_size(d.model, c.sensor_width, c.sensor_height);
  // Must be set before the first GetEvent call, since object_added and transfer_requested look at
  // it to decide between adding a photo at once and parking it.
  c.in_setup = true;
  mtpdevice_canon_set_remotemode(d, true);
  mtpdevice_canon_set_eventmode(d, true);
  // The first answer describes every property the camera has.
  mtpdevice_canon_getevent(d);
  mtpdevice_canon_requestdeviceprop(d, MTPPROPERTY_Canon_SerialNumber);
  mtpdevice_canon_requestdeviceprop(d, MTPPROPERTY_Canon_CustomFuncEx);
  // Reads once more so that records caused by the two requests above are handled while set-up is
  // still running.
  mtpdevice_canon_getevent(d);
  c.in_setup = false;
  return true;
}

bool mtpdevice_canon_connect(mtpdevice_t& d) {
  // Has to come before the steps below, which fill some of these fields again. It also wipes a
  // capture destination that react noted during set-up, which is why the destination is read from
  // the descriptor further down.
  connect_reset(d.canon);
  mtpdevice_canon_set_remotemode(d, true);
  mtpdevice_canon_set_eventmode(d, true);
  mtpdevice_canon_set_capacity(d, true);
  mtpdevice_canon_override_timer(d, d.camera.bulb.is_enabled);
  if (mtpdevice_lists(d, MTPPROPERTY_Canon_CaptureDestination)) {
    // The card the camera was set to, before Disk replaces it: "Card" means
    // that card on a body with two slots.
    if (const mtpdevicepropdesc_t* destination = canon::filled(d, MTPPROPERTY_Canon_CaptureDestination))
      d.canon.first_destination = int32_t(canon::value_of(*destination));
    mtpcameraproperty_t& storage = d.properties[CAMERAPROPERTYTYPE_Storage];
    if (storage.get) storage.get(d, storage);
    mtpdevice_canon_set_storagemode(d, storage, 1);
  }
  if (d.camera.shutterbutton.is_supported) mtpdevice_update_shutterbutton(d, true, CAMERASHUTTERBUTTONSTATE_Off);
  return true;
}

// Winds the session down in reverse: a pending autofocus is cancelled and finished as failed, the
// shutter button is let go while the camera is still in remote mode, and only then are the two
// modes switched off.
void mtpdevice_canon_disconnect(mtpdevice_t& d) {
  if (d.camera.autofocus.is_pending) {
    mtpdevice_execute(d, MTPCOMMAND_Canon_AfCancel, nullptr, 0);
    mtpdevice_finish_autofocus(d, false);
  }
  if (canon::has_remote_release(d)) mtpdevice_canon_shutterbutton(d, CAMERASHUTTERBUTTONSTATE_Off);
  mtpdevice_canon_set_remotemode(d, false);
  mtpdevice_canon_set_eventmode(d, false);
}

// ---- [SECTION] Polling --------------------------------------------------------------------------

void mtpdevice_canon_poll(mtpdevice_t& d) {
  // The camera reports through GetEvent; what the pipe carries is dropped.
  if (d.getevent) {
    mtpdeviceevent_t event{MTPEVENT_Undefined, 0};
    // The loop has no body because the call itself takes an event out of the pipe. The limit keeps
    // a camera that never stops sending from holding the poll here.
    for (unsigned n = 0; n < MTPDEVICE_CANON_MAX_PIPE_EVENTS && d.getevent(event, d.userdata); ++n) {
    }
  }
  mtpdevice_canon_getevent(d);
  // Checked after the GetEvent call, so a focus record in this very answer can still end the
  // autofocus before the timeout decides. With af_by_doaf set the timeout counts as a failure,
  // otherwise as a success.
  if (d.camera.autofocus.is_pending && !timer_is_running(d.autofocus_timer)) {
    // A half press that timed out has still focused as far as it could; a
    // DoAf that timed out has not.
    mtpdevice_canon_end_autofocus(d, !d.canon.af_by_doaf);
  }
}

void mtpdevice_canon_getevent(mtpdevice_t& d) {
  mtpdevicecanon_t& c = d.canon;
  // Parked photos are handed on before the new answer is read, so they are added ahead of anything
  // that answer reports. During set-up they stay parked.
  if (!c.in_setup) {
    if (array_not_empty(c.deferred_transfers)) {
      TL_LOG_INFO(Camera, "%s] Processing %llu deferred transfers", TL_MTP_SERIAL(d),
                  static_cast<unsigned long long>(array_size(c.deferred_transfers)));
      // Taken out of the list first: adding may run more hooks.
      array_t<mtpobjectinfo_t> transfers = c.deferred_transfers;
      // The local array has taken over the storage, so the member is initialised afresh and not
      // cleared. Anything parked while the loop runs goes into the new list and does not disturb
      // the iteration.
      array_init(c.deferred_transfers);
      for (mtpobjectinfo_t& info : transfers) {
        mtpdevice_add_object(d, info, true);
        // Adding leaves the info with its caller, here as in transfer_requested, so each one is
        // released after use and array_term then frees just the list.
        mtpobjectinfo_term(info);
      }
      array_term(transfers);
    }
    if (array_not_empty(c.deferred_objects)) {
      TL_LOG_INFO(Camera, "%s] Processing %llu deferred objects", TL_MTP_SERIAL(d),
                  static_cast<unsigned long long>(array_size(c.deferred_objects)));
      array_t<uint32_t> handles = c.deferred_objects;
      array_init(c.deferred_objects);
      for (uint32_t handle : handles) mtpdevice_add_object(d, handle, false);
      array_term(handles);
    }
  }
  // When the read fails the walk is skipped, but the parked photos above have already been handed
  // on.
  if (!mtpdevice_read(d, c.event_buffer, MTPCOMMAND_Canon_GetEvent, nullptr, 0)) return;
  mtpdevice_canon_parse_events(d, c.event_buffer);
}

// ---- [SECTION] The GetEvent walk ----------------------------------------------------------------

namespace {

// Declared ahead because prop_value_changed calls it, while its body stands with the property
// reactions. The unnamed namespaces of one source file are the same namespace, so both
// declarations mean one function.
void react(mtpdevice_t& d, const mtpdevicepropdesc_t& desc, const string_t& text);

// Offsets count from the start of the record, so 8 is the first word after size and type. With
// storage_mode 1 and nothing pending the object is merely logged; with mode 3, or while a storage
// change is pending, it is added or parked.
void object_added(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type) {
  mtpdevicecanon_t& c = d.canon;
  uint32_t handle = 0;
  if (!field(record, 8, handle)) {
    TL_LOG_ERROR(Camera, "%s] Canon event invalid: %s", TL_MTP_SERIAL(d), canon::event_name(d, type));
    return;
  }
  // Fields past a short record read as nothing; only the handle matters.
  uint32_t num_bytes = 0;
  field(record, 28, num_bytes);
  string_scope name;
  // The name starts four bytes later in an Ex2 record. It serves the log line alone, so a name
  // that cannot be read does not stop the object from being added.
  uint64_t at = type == MTPEVENT_Canon_ObjectAddedEx2 ? 44 : 40;
  mtpbuffer_canon_extract(record, at, name);
  TL_LOG_INFO(Camera, "%s] Canon event: %s (num_bytes: %u, name: '%s')", TL_MTP_SERIAL(d), canon::event_name(d, type),
              unsigned(num_bytes), TL_LOG_TEXT(name.get()));
  // With Disk or Both the photo comes in through its transfer request.
  if (c.pending_storage == -1 && c.storage_mode != 0 && c.storage_mode != 3) return;
  if (!c.in_setup) {
    mtpdevice_add_object(d, handle, false);
    // No transfer request sets transfer_seen on this path, so the capture is finished as a success
    // here and not left to status_changed, which would judge it by that flag.
    if (d.camera.capture.is_pending) mtpdevice_finish_capture(d, true);
    return;
  }
  // The append can fail, and then the object is only logged. connect_pending is raised just for an
  // object that was really parked.
  if (array_append(c.deferred_objects, handle)) {
    TL_LOG_INFO(Camera, "Canon object deferred: %u", unsigned(handle));
    d.connect_pending = true;
  } else {
    TL_LOG_ERROR(Camera, "Canon object ignored: %u", unsigned(handle));
  }
}

void transfer_requested(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type) {
  mtpdevicecanon_t& c = d.canon;
  // Set before the record is checked, so even a request too short to carry a handle counts as a
  // photo sent when status_changed judges the capture.
  c.transfer_seen = true;
  uint32_t handle = 0;
  if (!field(record, 8, handle)) {
    TL_LOG_ERROR(Camera, "%s] Canon event invalid: %s", TL_MTP_SERIAL(d), canon::event_name(d, type));
    return;
  }
  uint16_t format = 0;
  uint32_t num_bytes = 0;
  field(record, 12, format);
  field(record, 20, num_bytes);
  TL_LOG_INFO(Camera, "%s] Canon event: %s (num_bytes: %u)", TL_MTP_SERIAL(d), canon::event_name(d, type),
              unsigned(num_bytes));
  // The info is built from the event alone. It has one owner on each way out: released here after
  // an immediate add, passed to the deferred list, or released after a failed append.
  mtpobjectinfo_t info;
  mtpobjectinfo_init(info);
  info.protocol = d.protocol;
  info.handle = handle;
  info.format = format;
  info.num_bytes = num_bytes;
  // No name is read from the request, so every transfer gets the same stem and only the extension
  // follows the format.
  string_setf(info.filename, "IMG_0000.%s", string_cstr(mtpformat_to_ext(d.protocol, mtpformat_t(format))));
  if (!c.in_setup) {
    mtpdevice_add_object(d, info, true);
    mtpobjectinfo_term(info);
    return;
  }
  if (array_append(c.deferred_transfers, info)) {
    TL_LOG_INFO(Camera, "Canon transfer deferred: %u - %s", unsigned(handle), TL_LOG_TEXT(info.filename));
    d.connect_pending = true;
    return;  // the list owns it now
  }
  TL_LOG_ERROR(Camera, "Canon transfer discarded: %u - %s", unsigned(handle), TL_LOG_TEXT(info.filename));
  // A transfer that could not be parked is discarded by its handle, whereas object_added just logs
  // an object it could not keep.
  mtpdevice_discard_object(d, handle, true);
  mtpobjectinfo_term(info);
}

void prop_value_changed(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type) {
  uint32_t code = 0;
  if (!field(record, 8, code)) {
    TL_LOG_ERROR(Camera, "%s] Canon event invalid: %s", TL_MTP_SERIAL(d), canon::event_name(d, type));
    return;
  }
  const mtpproperty_t property = mtpproperty_t(code);
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, property);
  if (!desc) return;  // a property the camera did not list
  uint64_t pos = 0;
  // A descriptor not filled yet is first built from the property code alone, without a record. The
  // update then reads the new value from byte 12, behind the size, type and code words of four
  // bytes each.
  if (!desc->is_valid) mtpdevice_canon_devicepropdesc_parse(d, *desc, property, nullptr, pos);
  pos = 12;
  mtpdevice_canon_devicepropdesc_update(d, *desc, record, pos);
  mtpdevice_set_delta(d, PROPERTY_WORK);
  // The update may leave the descriptor invalid; then there is no value to put into words, and
  // react is skipped so that it sees valid descriptors only.
  if (!desc->is_valid) {
    TL_LOG_INFO(Camera, "%s] Canon event: %s - %s", TL_MTP_SERIAL(d), canon::event_name(d, type),
                canon::property_name(d, property));
    return;
  }
  // The text is needed before react runs, because react recognises bulb by comparing it with
  // "Bulb".
  string_scope text;
  if (TL_ASSERT(d.hooks.compute_str != nullptr)) d.hooks.compute_str(d, text, desc->current_value, property);
  react(d, *desc, text);
  TL_LOG_INFO(Camera, "%s] Canon event: %s - %s - %s", TL_MTP_SERIAL(d), canon::event_name(d, type),
              canon::property_name(d, property), TL_LOG_TEXT(text.get()));
}

void avail_list_changed(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type) {
  uint32_t code = 0;
  if (!field(record, 8, code)) {
    TL_LOG_ERROR(Camera, "%s] Canon event invalid: %s", TL_MTP_SERIAL(d), canon::event_name(d, type));
    return;
  }
  const mtpproperty_t property = mtpproperty_t(code);
  uint32_t flags = 0;
  field(record, 12, flags);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] Canon event: %s - %s (flags: %x)", TL_MTP_SERIAL(d),
             canon::event_name(d, type), canon::property_name(d, property), unsigned(flags));
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, property);
  if (!desc) return;
  // The property code stands at 8 and the flags at 12, so the list data starts at 16. Unlike a
  // changed value, a changed list does not go through react.
  uint64_t pos = 16;
  mtpdevice_canon_devicepropdesc_parse(d, *desc, property, &record, pos);
  mtpdevice_set_delta(d, PROPERTY_WORK);
  // The level is tested first so that the long description is not put together when nobody would
  // see it.
  if (log_is_enabled(LOGLEVEL_Trace, LOGMODULE_Camera)) {
    scratch_t text;
    string_set(text, "PTP property info:");
    mtpdevicepropdesc_to_str(*desc, text, 2);
    TL_LOG_TRACE(Camera, "%s] %s", TL_MTP_SERIAL(d), string_cstr(text.str));
  }
}

void status_changed(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type) {
  mtpdevicecanon_t& c = d.canon;
  uint32_t status = 0;
  if (!field(record, 8, status)) {
    TL_LOG_ERROR(Camera, "%s] Canon event invalid: %s", TL_MTP_SERIAL(d), canon::event_name(d, type));
    return;
  }
  TL_LOG_INFO(Camera, "%s] Canon event: %s - %u", TL_MTP_SERIAL(d), canon::event_name(d, type), unsigned(status));
  c.camera_status = status;
  // Record order decides the result: a transfer request followed by status 0 finishes the capture
  // as a success, while status 0 with no request before it finishes it as a failure. Without a
  // pending capture the flag is left as it is.
  if (status == 0 && d.camera.capture.is_pending) {
    // Back to idle: the capture worked when a photo was sent for it.
    mtpdevice_finish_capture(d, c.transfer_seen);
    c.transfer_seen = false;
  }
}

void other_event(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type, uint32_t size) {
  uint32_t params[MAX_EVENT_PARAMS] = {};
  int count = 0;
  // The walk never passes a size below 8, so the subtraction cannot wrap. A size of 16 gives two
  // parameters, 8 gives none, and 24 gives four words of which three are passed on; a partial word
  // at the end is dropped.
  const uint32_t words = (size - EVENT_HEADER) / 4;
  for (; count < MAX_EVENT_PARAMS && uint32_t(count) < words; ++count)
    field(record, EVENT_HEADER + 4 * uint64_t(count), params[count]);
  mtpdevice_handle(d, mtpevent_t(type), params, count);
}

// The photo types leave the switch by break and so reach the live-view update at the end; every
// other type returns before it.
void handle_record(mtpdevice_t& d, const mtpbuffer_t& record, uint32_t type, uint32_t size) {
  switch (type) {
    case 0: return;  // carries nothing
    case MTPEVENT_Canon_ObjectAddedEx:
    case MTPEVENT_Canon_ObjectAddedEx2: object_added(d, record, type); break;
    case MTPEVENT_Canon_RequestObjectTransfer:
    case MTPEVENT_Canon_RequestObjectTransfer2: transfer_requested(d, record, type); break;
    case MTPEVENT_Canon_PropValueChanged: prop_value_changed(d, record, type); return;
    case MTPEVENT_Canon_AvailListChanged: avail_list_changed(d, record, type); return;
    case MTPEVENT_Canon_CameraStatusChanged: status_changed(d, record, type); return;
    default: other_event(d, record, type, size); return;
  }
  // A new photo ends live-view zoom.
  const auto& lv = d.camera.liveview;
  mtpdevice_update_liveviewstatus(d, lv.is_enabled, false, lv.is_dof_enabled);
}

}  // namespace

// Each step moves pos by at least 8 and never past total, so the walk ends and the subtraction in
// its condition cannot wrap. With 32 bytes and sizes 20 and 8, pos goes 0, 20, 28, and the last 4
// bytes are ignored. Records are views into buffer, which must stay unchanged until the walk is
// over.
void mtpdevice_canon_parse_events(mtpdevice_t& d, const mtpbuffer_t& buffer) {
  const uint64_t total = mtpbuffer_num_bytes(buffer);
  mtpbuffer_t record;
  mtpbuffer_init(record);
  uint64_t pos = 0;
  uint64_t records = 0;
  // A record needs its size and its type; a shorter tail ends the walk.
  while (total - pos >= EVENT_HEADER) {
    // Past the limit the remaining records are counted for the log but not handled. The count
    // steps by the same rules as the walk: a size of 3 moves 8 bytes, and a size of 100 with 40
    // left moves 40.
    if (records == MTPDEVICE_CANON_MAX_EVENT_RECORDS) {
      uint64_t rest = 0;
      for (uint64_t at = pos; total - at >= EVENT_HEADER; ++rest) {
        uint32_t size = 0;
        uint64_t p = at;
        mtpbuffer_extract(buffer, p, size);
        at += size < EVENT_HEADER ? EVENT_HEADER : (size > total - at ? total - at : size);
      }
      TL_LOG_ERROR(Camera, "%s] Canon event flood: %llu records after the first %llu ignored", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(rest), static_cast<unsigned long long>(records));
      break;
    }
    uint32_t size = 0;
    uint32_t type = 0;
    uint64_t at = pos;
    mtpbuffer_extract(buffer, at, size);
    mtpbuffer_extract(buffer, at, type);
    const uint64_t left = total - pos;
    if (size < EVENT_HEADER) {
      TL_LOG_ERROR(Camera, "%s] Canon event size mismatch: %u (expected >= 8)", TL_MTP_SERIAL(d), unsigned(size));
      // Raised to the header size so that the walk moves on; a size of 0 would otherwise keep it
      // at the same record for ever. The type is still handled, with no data behind it.
      size = EVENT_HEADER;
    } else if (size > left) {
      TL_LOG_ERROR(Camera, "%s] Canon event size mismatch: %u (expected <= %u)", TL_MTP_SERIAL(d), unsigned(size),
                   unsigned(left));
      // The record is cut to what the buffer holds and becomes the last one. The cast loses
      // nothing, as left is smaller than a 32-bit size here.
      size = uint32_t(left);
    }
    // Every field of the record is read inside its checked size.
    mtpbuffer_canon_view(record, buffer, pos, size);
    handle_record(d, record, type, size);
    pos += size;
    records += 1;
  }
  mtpbuffer_term(record);
}

// ---- [SECTION] Property reactions ---------------------------------------------------------------

namespace {

void set_bulb(mtpdevice_t& d, bool bulb) {
  // Cameras may report the same setting again and again; the timer override is touched only when
  // bulb really changes.
  if (bulb == d.camera.bulb.is_enabled) return;
  mtpdevice_update_bulb(d, bulb);
  mtpdevice_canon_override_timer(d, d.camera.bulb.is_enabled);
}

void react(mtpdevice_t& d, const mtpdevicepropdesc_t& desc, const string_t& text) {
  mtpdevicecanon_t& c = d.canon;
  camera_t& cam = d.camera;
  const uint32_t value = canon::value_of(desc);
  switch (desc.property) {
    case MTPPROPERTY_Canon_ShutterSpeed:
      // In bulb exposure mode the shutter speed text has no say; in other modes bulb is on exactly
      // when the speed reads "Bulb".
      set_bulb(d, c.bulb_exposure_mode || string_insensitive_eq(text, "Bulb"));
      break;
    case MTPPROPERTY_Canon_AutoExposureMode:
      // Remembered for the shutter speed case, since the two properties arrive in separate records
      // and the later one must not undo this.
      c.bulb_exposure_mode = string_insensitive_eq(text, "Bulb");
      set_bulb(d, c.bulb_exposure_mode);
      break;
    case MTPPROPERTY_Canon_CaptureDestination:
      // Only the first value is kept, so later changes, including the switch made at connect, do
      // not replace the card the camera started with.
      if (c.first_destination == -1) c.first_destination = int32_t(value);
      break;
    case MTPPROPERTY_Canon_ImageFormat:
      mtpdevice_update_photos_per_capture(d, mtpdevice_canon_imageformat_photos_per_capture(desc.current_value));
      mtpdevice_set_delta(d, PROPERTY_WORK);
      break;
    case MTPPROPERTY_Canon_CustomFuncEx:
      // Support follows mlu_function having left its reset value of -1; the other two flags are
      // passed back unchanged.
      mtpdevice_update_mirrorlockup(d, c.mlu_function != -1, cam.mirrorlockup.is_enabled, cam.mirrorlockup.is_active);
      break;
    case MTPPROPERTY_Canon_SerialNumber:
      // An empty or non-text value leaves the serial number from the device info in place.
      if (desc.current_value.type == MTPDATATYPE_STR && string_not_empty(desc.current_value.str)) {
        string_set(d.deviceinfo.serial_number, desc.current_value.str);
        trim_serial_number(d.deviceinfo.serial_number);
      }
      break;
    case MTPPROPERTY_Canon_EVFMode:
      // This property can switch video support on but never off; other values change nothing.
      if (value == 2) mtpdevice_update_video(d, true, cam.video.is_enabled);
      break;
    // 0 means no video support, 4 means supported and enabled, and any other value supported but
    // not enabled.
    case MTPPROPERTY_Canon_EVFRecordStatus: mtpdevice_update_video(d, value != 0, value == 4); break;
    case MTPPROPERTY_Canon_MirrorLockupState:
      // 0 is off, 1 is enabled but not active, and 2 is both.
      mtpdevice_update_mirrorlockup(d, cam.mirrorlockup.is_supported, value > 0, value == 2);
      break;
    case MTPPROPERTY_Canon_FocusInfoEx:
      // A value of 0 leaves the autofocus pending, to be ended by a later record or by the timeout
      // in the poll.
      if (cam.autofocus.is_pending && value > 0) mtpdevice_canon_end_autofocus(d, true);
      break;
    default: break;
  }
}

}  // namespace

// ---- [SECTION] Downloads and acknowledgement ----------------------------------------------------

void mtpdevice_canon_acknowledge_download(mtpdevice_t& d, uint32_t handle, bool acknowledge, bool downloaded) {
  if (acknowledge) {
    // A photo that was not downloaded is answered with a cancel, so the camera is told the outcome
    // either way. Without acknowledge, only the capacity step below can run.
    const mtpcommand_t command = downloaded ? MTPCOMMAND_Canon_TransferComplete : MTPCOMMAND_Canon_CancelTransfer;
    if (mtpdevice_lists(d, command)) mtpdevice_execute(d, command, &handle, 1);
  }
  // The download being acknowledged may still stand in the queue.
  for (const mtpdevicedownload_t& entry : d.pending_downloads)
    if (entry.object && entry.object->info.handle != handle) return;
  // Reached when no other object waits: with handle 7 alone in the queue, acknowledging 7 sends
  // the capacity again, while a queue of 7 and 9 returns above. Entries without an object do not
  // count as waiting.
  mtpdevice_canon_set_capacity(d, true);
}

// ---- [SECTION] Errors and texts -----------------------------------------------------------------

bool mtpdevice_canon_record_error(mtpdevice_t& d, mtpcommand_t command, mtpresponse_t response) {
  // What these cameras answer in normal operation: a value asked for that is
  // not ready, an autofocus that found nothing, a frame not ready yet.
  if (response == MTPRESPONSE_General_Error &&
      (command == MTPCOMMAND_Canon_RequestDevicePropValue || command == MTPCOMMAND_Canon_DoAf))
    return false;
  // Both the response and the command have to match; the same response to another command goes on
  // to the generic rule.
  if (response == MTPRESPONSE_Canon_ObjectNotReady && command == MTPCOMMAND_Canon_GetViewFinderData) return false;
  return mtpdevice_generic_record_error(d, command, response);
}

// Reads a zero-terminated text at pos. Without a terminator before the end of the buffer it
// returns false and leaves both pos and out untouched. Bytes outside the printable range are
// dropped, not replaced, and an empty text is a success that moves pos by one.
bool mtpbuffer_canon_extract(const mtpbuffer_t& buffer, uint64_t& pos, string_t& out) {
  const uint64_t total = mtpbuffer_num_bytes(buffer);
  const uint8_t* p = mtpbuffer_ptr(buffer);
  if (!p || pos >= total) return false;
  uint64_t end = pos;
  while (end < total && p[end] != 0) ++end;
  if (end == total) return false;
  string_clear(out);
  // A camera text becomes a key and a log prefix: printable ASCII only, as
  // the PTP string reader keeps it.
  for (uint64_t i = pos; i < end; ++i)
    if (p[i] >= 0x20 && p[i] < 0x7F) string_append(out, char(p[i]));
  pos = end + 1;
  return true;
}

// Makes a buffer whose payload is the n bytes at pos, without copying, so the view is good only as
// long as the buffer's storage. At pos 0 it starts exactly at the container header, still inside
// the buffer.
void mtpbuffer_canon_view(mtpbuffer_t& view, const mtpbuffer_t& buffer, uint64_t pos, uint64_t n) {
  // The payload follows the container header, so the view's "header" is
  // the 12 bytes before the record, which the buffer holds.
  const uint8_t* payload = mtpbuffer_ptr(buffer);
  // The test of pos comes before the subtraction, which would wrap otherwise. If a check fails the
  // view is cleared, so it no longer shows the record before.
  if (!TL_ASSERT(payload != nullptr && pos <= mtpbuffer_num_bytes(buffer) && n <= mtpbuffer_num_bytes(buffer) - pos)) {
    buffer_clear(view.buffer);
    return;
  }
  buffer_setref(view.buffer, payload + pos - MTPBUFFER_HEADER_BYTES, size_t(n + MTPBUFFER_HEADER_BYTES));
}

}  // namespace tl
