// The standard hook set: installation, property reads and writes, polling
// and events, capture, downloads, deletion, battery, clock, memory cards and
// the error counters.
//
// [SECTION] Installation
// [SECTION] Device properties
// [SECTION] Polling and events
// [SECTION] Capture and objects
// [SECTION] Downloads
// [SECTION] Battery and clock
// [SECTION] Memory cards
// [SECTION] Error counters
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mtp/mtpdevice_internal.h"
#include "tl/camera/photofile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtputil.h"

namespace tl {

namespace {

// Consecutive empty answers a chunked download accepts before it gives up.
constexpr int MAX_EMPTY_CHUNKS = 3;

}  // namespace

// ---- [SECTION] Installation ---------------------------------------------------------------------

void mtpdevice_generic_parse_deviceinfo(mtpdevice_t& d) {
  mtpdevicehooks_t& h = d.hooks;
  // The whole table is replaced before anything is assigned, so no hook survives from an earlier
  // call. mtpdevice_generic_fill_listed depends on this, as it sets optional hooks but never
  // clears them.
  h = mtpdevicehooks_t{};
  h.read_devicepropdesc = mtpdevice_generic_read_devicepropdesc;
  h.read_devicepropvalue = mtpdevice_generic_read_devicepropvalue;
  h.write_devicepropvalue = mtpdevice_generic_write_devicepropvalue;
  h.poll = mtpdevice_generic_poll;
  h.handle_event = mtpdevice_generic_handle_event;
  h.capture = mtpdevice_generic_capture;
  h.download = mtpdevice_generic_download;
  h.delete_handle = mtpdevice_generic_delete_handle;
  h.delete_object = mtpdevice_generic_delete_object;
  h.format = mtpdevice_generic_format;
  h.get_storage_ids = mtpdevice_generic_get_storage_ids;
  h.compute_str = mtpdevice_generic_compute_property_str;
  h.record_error = mtpdevice_generic_record_error;
  h.record_zero_read = mtpdevice_generic_record_zero_read;
  mtpdevice_generic_fill_listed(d);
  for (mtpcameraproperty_t& binding : d.properties) mtpcameraproperty_map(binding, d);
}

// Adds the hooks that depend on what the camera lists and leaves the others as they are. A device
// set that wants one of these off has to clear it after this call, as the Fujifilm set does with
// check_battery.
void mtpdevice_generic_fill_listed(mtpdevice_t& d) {
  mtpdevicehooks_t& h = d.hooks;
  // The 32-bit partial read alone decides whether files can be fetched in parts. The 64-bit one is
  // looked up inside the download, where it matters only for offsets past 4 GiB.
  if (mtpdevice_lists(d, MTPCOMMAND_GetPartialObject)) h.download_file = mtpdevice_generic_download_file;
  if (mtpdevice_lists(d, MTPPROPERTY_BatteryLevel)) h.check_battery = mtpdevice_generic_check_battery;
  if (mtpdevice_lists(d, MTPPROPERTY_DateTime)) {
    h.get_datetime = mtpdevice_generic_get_datetime;
    h.set_datetime = mtpdevice_generic_set_datetime;
  }
}

// ---- [SECTION] Device properties ----------------------------------------------------------------

bool mtpdevice_generic_read_devicepropdesc(mtpdevice_t& d, mtpdevicepropdesc_t& desc) {
  return mtpdevice_generic_read_devicepropdesc_with(d, desc, MTPCOMMAND_GetDevicePropDesc);
}

// Works for any listed command that takes the property code as its single parameter and answers
// with a data set mtpdevicepropdesc_parse can read. The caller must have set desc.property, since
// that is the code sent to the camera.
bool mtpdevice_generic_read_devicepropdesc_with(mtpdevice_t& d, mtpdevicepropdesc_t& desc, mtpcommand_t command) {
  if (!mtpdevice_lists(d, command)) return false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t param = uint32_t(desc.property);
  if (!mtpdevice_read(d, buf, command, &param, 1)) return false;
  uint64_t pos = 0;
  if (!mtpdevicepropdesc_parse(desc, buf, pos)) return false;
  // The level is tested first so that the text is built only when it will be logged.
  if (log_is_enabled(LOGLEVEL_Trace, LOGMODULE_Camera)) {
    scratch_t text;
    string_set(text, "PTP property info:");
    mtpdevicepropdesc_to_str(desc, text, 2);
    TL_LOG_TRACE(Camera, "%s] %s", TL_MTP_SERIAL(d), string_cstr(text.str));
  }
  return true;
}

bool mtpdevice_generic_read_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc) {
  return mtpdevice_generic_read_devicepropvalue_with(d, desc, MTPCOMMAND_GetDevicePropValue);
}

// GetDevicePropValue answers with the bare value and not its data type. The description must
// therefore have been read successfully before, which is what the is_valid test demands; without
// it the bytes could not be interpreted.
bool mtpdevice_generic_read_devicepropvalue_with(mtpdevice_t& d, mtpdevicepropdesc_t& desc, mtpcommand_t command) {
  if (!mtpdevice_lists(d, command) || !desc.is_valid) return false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t param = uint32_t(desc.property);
  if (!mtpdevice_read(d, buf, command, &param, 1)) return false;
  uint64_t pos = 0;
  return mtpdevicepropdesc_update(desc, buf, pos);
}

// Only the property code is taken from desc. The value is encoded as it was passed in, without a
// check against the description, and desc is not updated here, so a caller that needs the new
// value has to read the property again.
bool mtpdevice_generic_write_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value) {
  if (!mtpdevice_lists(d, MTPCOMMAND_SetDevicePropValue)) return false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  // The buffer is emptied first so that the encoded value is the entire payload.
  mtpbuffer_clear(buf);
  if (!mtpbuffer_write(buf, value)) {
    TL_LOG_ERROR(Camera, "%s] failed to fill PTP transfer buffer", TL_MTP_SERIAL(d));
    return false;
  }
  const uint32_t param = uint32_t(desc.property);
  return mtpdevice_write(d, buf, MTPCOMMAND_SetDevicePropValue, &param, 1);
}

// ---- [SECTION] Polling and events ---------------------------------------------------------------

void mtpdevice_generic_poll(mtpdevice_t& d) {
  // Every bound property is read again on every poll: a standard camera
  // announces few of its changes.
  for (const mtpcameraproperty_t& binding : d.properties) {
    // A binding can name up to two device properties, and an unused slot holds Undefined. Only the
    // codes are queued at this point; nothing is read from the camera here.
    if (binding.property != MTPPROPERTY_Undefined) array_append(d.dirty_properties, binding.property);
    if (binding.property2 != MTPPROPERTY_Undefined) array_append(d.dirty_properties, binding.property2);
  }
  mtpdevice_generic_take_events(d);
}

void mtpdevice_generic_take_events(mtpdevice_t& d) {
  // A device without an event source is valid: the poll has already queued its properties by now.
  if (!d.getevent) return;
  // The limit keeps a camera that reports events without pause from holding the poll here. The
  // loop ends earlier as soon as getevent has nothing to deliver.
  for (unsigned n = 0; n < MTPDEVICE_MAX_EVENTS_PER_POLL; ++n) {
    mtpdeviceevent_t event{MTPEVENT_Undefined, 0};
    if (!d.getevent(event, d.userdata)) break;
    const uint32_t param = event.param;
    mtpdevice_handle(d, event.code, &param, 1);
  }
}

// A capture ends in one of two ways. If the camera lists CaptureComplete, ObjectAdded only
// registers the photo and the later event finishes the capture; if it does not, the first
// ObjectAdded does both. Either way a capture must be pending, so a photo taken on the camera
// itself is registered but finishes nothing.
void mtpdevice_generic_handle_event(mtpdevice_t& d, mtpevent_t code, uint32_t param) {
  switch (code) {
    case MTPEVENT_ObjectAdded:
      // The parameter is the new object's handle. The object is registered before the capture is
      // finished, so that it is already known when the capture ends.
      mtpdevice_add_object(d, param, false);
      // Without a capture-complete event the photo itself ends the capture.
      if (d.camera.capture.is_pending && !mtpdeviceinfo_is_supported(d.deviceinfo, MTPEVENT_CaptureComplete))
        mtpdevice_finish_capture(d, true);
      break;
    case MTPEVENT_CaptureComplete:
      if (d.camera.capture.is_pending) mtpdevice_finish_capture(d, true);
      break;
    default: break;
  }
}

// ---- [SECTION] Capture and objects --------------------------------------------------------------

bool mtpdevice_generic_capture(mtpdevice_t& d) {
  // The standard installation sets no enable_liveview, hence the test of the hook. Its result is
  // not used: the capture is attempted even if live view could not be switched off, and live view
  // is not switched on again here.
  if (d.camera.liveview.is_enabled && d.hooks.enable_liveview) d.hooks.enable_liveview(d, false);
  // StorageID and ObjectFormatCode 0: the camera chooses. Strict cameras
  // refuse the operation without them; lenient ones take them as well.
  const uint32_t params[2] = {0, 0};
  // Success means only that the camera accepted the command. The photo and the end of the capture
  // arrive later as events, through mtpdevice_generic_handle_event.
  return mtpdevice_execute(d, MTPCOMMAND_InitiateCapture, params, 2);
}

bool mtpdevice_generic_delete_handle(mtpdevice_t& d, uint32_t handle) {
  // 0xFFFFFFFF would delete every object on the camera.
  if (handle == 0xFFFFFFFF) return false;
  return mtpdevice_execute(d, MTPCOMMAND_DeleteObject, &handle, 1);
}

// Applies the same guard as mtpdevice_generic_delete_handle. A refused handle sends nothing to the
// camera but is logged and returned as a failed removal.
bool mtpdevice_generic_delete_object(mtpdevice_t& d, mtpobject_t& object) {
  const uint32_t handle = object.info.handle;
  const bool ok = handle != 0xFFFFFFFF && mtpdevice_execute(d, MTPCOMMAND_DeleteObject, &handle, 1);
  if (ok)
    TL_LOG_INFO(Camera, "%s] photo removed from camera: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(object.info.filename));
  else
    TL_LOG_ERROR(Camera, "%s] failed to remove photo from camera: %s", TL_MTP_SERIAL(d),
                 TL_LOG_TEXT(object.info.filename));
  return ok;
}

// ---- [SECTION] Downloads ------------------------------------------------------------------------

bool mtpdevice_generic_download(mtpdevice_t& d, mtpobject_t& object, mtpbuffer_t& buffer) {
  timer_t watch;
  timer_init(watch);
  timer_start(watch, 0, TIMEUNIT_Infinite);
  const uint32_t handle = object.info.handle;
  // The object arrives in one transfer and is held entirely in the caller's buffer, unlike
  // mtpdevice_generic_download_file, which needs room for one part at a time.
  if (!mtpdevice_read(d, buffer, MTPCOMMAND_GetObject, &handle, 1)) return false;
  const uint64_t bytes = mtpbuffer_num_bytes(buffer);
  // A transfer that succeeds without delivering a byte is still a failed download, and it does not
  // touch the download rate.
  if (bytes == 0) return false;
  timer_stop(watch);
  compute_download_rate(d.camera, watch, bytes);
  return true;
}

namespace {

// One part of the object at a 64-bit offset: GetPartialObject while the
// offset fits its 32 bits, GetPartialObject64 beyond.
bool read_part(mtpdevice_t& d, mtpbuffer_t& buf, uint32_t handle, uint64_t offset, uint32_t length) {
  // Only the start of the part decides, not its end: a part that begins at 0xFFFFFFFF still uses
  // the 32-bit command.
  if (offset <= 0xFFFFFFFF) {
    const uint32_t params[3] = {handle, uint32_t(offset), length};
    return mtpdevice_read(d, buf, MTPCOMMAND_GetPartialObject, params, 3);
  }
  // The offset travels as two words, low word first. For 6 GiB, 0x180000000, they are 0x80000000
  // and 1.
  const uint32_t params[4] = {handle, uint32_t(offset), uint32_t(offset >> 32), length};
  return mtpdevice_read(d, buf, MTPCOMMAND_GetPartialObject64, params, 4);
}

}  // namespace

bool mtpdevice_generic_download_file(mtpdevice_t& d, mtpobject_t& object) {
  // Parts beyond 4 GiB need the 64-bit read; without it such a file cannot
  // be had whole, and a part of it is never saved as the photo.
  const bool wide = mtpdevice_lists(d, MTPCOMMAND_GetPartialObject64);
  const bool sized = mtpobjectinfo_is_size_known(object.info);
  const uint64_t total = object.info.num_bytes;
  // Tested before the file is opened, so a refusal leaves no file behind. An object of unknown
  // size passes here and is checked again inside the loop.
  if (sized && total > 0xFFFFFFFF && !wide) {
    TL_LOG_ERROR(Camera, "%s] camera cannot read past 4 GiB in parts: %llu bytes - %s", TL_MTP_SERIAL(d),
                 static_cast<unsigned long long>(total), TL_LOG_TEXT(object.info.filename));
    return false;
  }
  fileinfo_t file;
  fileinfo_init(file);
  // Once the file is open, each failure below sets ok and breaks instead of returning, so that
  // mtpobject_fclose is reached on every path.
  if (!mtpobject_fopen(object, file)) return false;
  timer_t watch;
  timer_init(watch);
  timer_start(watch, 0, TIMEUNIT_Infinite);
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  uint64_t chunk = d.download_chunk_size ? d.download_chunk_size : MTPDEVICE_DEFAULT_CHUNK_SIZE;
  // The length parameter has 32 bits. Without the cap, a chunk size of 0x100000000 would be cast
  // to 0 and ask for nothing.
  if (chunk > 0xFFFFFFFF) chunk = 0xFFFFFFFF;
  // Both the number of bytes written so far and the offset of the next part, so it may advance
  // only after a complete write.
  uint64_t received = 0;
  int empty = 0;
  bool ok = true;
  // Of a size the camera did not state, parts are read until one comes back
  // shorter than asked.
  while (!sized || received < total) {
    // The last part is trimmed to what remains: 10,000,000 bytes in chunks of 4,000,000 are asked
    // for as 4,000,000, 4,000,000 and 2,000,000. With an unknown size a full chunk is requested
    // each time.
    const uint64_t expected = sized && total - received < chunk ? total - received : chunk;
    // Can be true only for an object of unknown size, because a known size past the limit was
    // refused before the loop.
    if (received > 0xFFFFFFFF && !wide) {
      TL_LOG_ERROR(Camera, "%s] camera cannot read past 4 GiB in parts: %s", TL_MTP_SERIAL(d),
                   TL_LOG_TEXT(object.info.filename));
      ok = false;
      break;
    }
    if (!read_part(d, buf, object.info.handle, received, uint32_t(expected))) {
      ok = false;
      break;
    }
    const uint64_t n = mtpbuffer_num_bytes(buf);
    // With a known size a short part is logged but kept, and the next round asks for the rest from
    // the new offset. With an unknown size a short part is the normal end and is not logged.
    if (n != expected && (sized || n > expected))
      TL_LOG_ERROR(Camera, "%s] PTP buffer fill mismatch: %llu (expected %llu)", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(n), static_cast<unsigned long long>(expected));
    // More than was asked for is not this part of the file; an answer
    // without bytes never advances, so only a few in a row are accepted.
    if (n > expected) {
      ok = false;
      break;
    }
    // Reached when a file of unknown size is an exact multiple of the chunk. With 8,000,000 bytes
    // and chunks of 4,000,000, two full parts are followed by an empty one, which ends the file
    // without an error.
    if (n == 0 && !sized) break;
    if (n == 0) {
      // The offset has not moved, so the next round repeats the same request. The third empty
      // answer in a row fails the download.
      if (++empty >= MAX_EMPTY_CHUNKS) {
        ok = false;
        break;
      }
      continue;
    }
    empty = 0;
    const size_t written = mtpobject_fwrite(object, file, mtpbuffer_ptr(buf), size_t(n));
    // After a partial write the next part would land at the wrong place in the file, so the
    // download is abandoned.
    if (written != n) {
      TL_LOG_ERROR(Camera, "%s] file size write mismatch: %llu (expected %llu) - %s", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(written), static_cast<unsigned long long>(n), std::strerror(errno));
      ok = false;
      break;
    }
    received += n;
    if (!sized && n < expected) break;
  }
  // Stopped before the file is closed, so the rate covers the reads and the writes between them
  // but not the closing.
  timer_stop(watch);
  mtpobject_fclose(object, file, ok);
  // is_saved has to be read after the close. Even if every part arrived, the download counts as
  // failed when the object is not marked as saved.
  ok = ok && object.is_saved;
  if (ok)
    compute_download_rate(d.camera, watch, received);
  else
    TL_LOG_ERROR(Camera, "%s] failed to save file: %s", TL_MTP_SERIAL(d), TL_LOG_TEXT(object.info.filename));
  return ok;
}

// ---- [SECTION] Battery and clock ----------------------------------------------------------------

void mtpdevice_generic_check_battery(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_BatteryLevel, false);
  // Here level 0 goes with an unknown source and does not mean an empty battery.
  if (!desc) {
    mtpdevice_update_powerinfo(d, CAMERAPOWERSOURCE_Unknown, 0);
    return;
  }
  // A level above 100 is how these cameras report mains power.
  const int32_t level = int32_t(mtpdatavalue_to_uint(desc->current_value) & 0xFF);
  mtpdevice_update_powerinfo(d, level <= 100 ? CAMERAPOWERSOURCE_Battery : CAMERAPOWERSOURCE_AC, level);
}

bool mtpdevice_generic_get_datetime(mtpdevice_t& d) {
  return mtpdevice_generic_get_datetime_of(d, MTPPROPERTY_DateTime);
}

// Does not hand out the camera's time but stores its difference from the local clock, in
// milliseconds, and flags the change. If the property is missing or cannot be converted, the
// earlier offset stays and no flag is set.
bool mtpdevice_generic_get_datetime_of(mtpdevice_t& d, mtpproperty_t code) {
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, code, true);
  if (!desc) return false;
  datetime_t camera_time;
  datetime_init(camera_time);
  if (!mtpdatavalue_to_datetime(desc->current_value, camera_time)) return false;
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  d.camera.datetime_offset = datetime_diff(now, camera_time, TIMEUNIT_Milliseconds);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_DateTime);
  return true;
}

bool mtpdevice_generic_set_datetime(mtpdevice_t& d, int64_t amount, timeunit_t unit) {
  datetime_t when;
  datetime_init(when);
  // The time to be sent is fixed here. Work added between this call and the write below would make
  // the camera's clock late by as much.
  mtputil_compute_time_and_wait(when, amount, unit);
  mtpdatavalue_t value;
  mtpdatavalue_init(value);
  mtpdatavalue_alloc(value, MTPDATATYPE_STR);
  // MTP's date and time form in whole seconds: 7 March 2024, 09:05:02 becomes 20240307T090502.
  string_setf(value.str, "%4u%02u%02uT%02u%02u%02u", unsigned(when.year), unsigned(when.month), unsigned(when.day),
              unsigned(when.hour), unsigned(when.minute), unsigned(when.second));
  datetime_t sent;
  datetime_init(sent);
  // Taken directly before the write and used only for the log line, where the microseconds are cut
  // to milliseconds: 123456 prints as 123.
  datetime_set_now(sent);
  const bool ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_DateTime, value);
  mtpdatavalue_term(value);
  if (ok)
    TL_LOG_INFO(Camera, "%s] sent clock command at: %02d:%02d:%02d.%03d", TL_MTP_SERIAL(d), sent.hour, sent.minute,
                sent.second, sent.microsecond / 1000);
  return ok;
}

// ---- [SECTION] Memory cards ---------------------------------------------------------------------

bool mtpdevice_generic_get_storage_ids(mtpdevice_t& d, array_t<uint32_t>& ids) {
  // Cleared first, so that a failed read leaves an empty list and not the ids of an earlier call.
  array_clear(ids);
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetStorageIDs, nullptr, 0)) return false;
  uint64_t pos = 0;
  return mtpbuffer_extract(buf, pos, ids);
}

bool mtpdevice_generic_format_storage_id(mtpdevice_t& d, uint32_t id) {
  // The low 16 bits of a storage id name the logical store, and zero there means the slot holds no
  // usable card. So 0x00010001 is formatted and 0x00010000 is refused without sending a command.
  if ((id & 0xFFFF) == 0) {
    TL_LOG_INFO(Camera, "%s] ignoring format request for memory card: %08x", TL_MTP_SERIAL(d), unsigned(id));
    return false;
  }
  TL_LOG_INFO(Camera, "%s] formatting memory card: %08x", TL_MTP_SERIAL(d), unsigned(id));
  const bool ok = mtpdevice_execute(d, MTPCOMMAND_FormatStore, &id, 1);
  if (!ok) TL_LOG_ERROR(Camera, "%s] failed to format memory card: %08x", TL_MTP_SERIAL(d), unsigned(id));
  return ok;
}

// Erases the cards the camera lists, one after another, and stops at the first one that returns
// false; cards before it stay formatted. An empty list counts as success.
bool mtpdevice_generic_format(mtpdevice_t& d) {
  if (!d.hooks.get_storage_ids) return false;
  array_t<uint32_t> ids;
  array_init(ids);
  // The ids come through the hook, so a device set with its own way of listing cards is respected
  // here.
  bool ok = d.hooks.get_storage_ids(d, ids);
  if (!ok) {
    TL_LOG_ERROR(Camera, "%s] failed to query memory cards", TL_MTP_SERIAL(d));
  } else {
    for (uint64_t i = 0; ok && i < array_size(ids); ++i) ok = mtpdevice_generic_format_storage_id(d, array_get(ids, i));
  }
  array_term(ids);
  return ok;
}

// ---- [SECTION] Error counters -------------------------------------------------------------------

bool mtpdevice_generic_record_error(mtpdevice_t& d, mtpcommand_t command, mtpresponse_t response) {
  // Each error counts as minor, and some count as fatal as well. GeneralError in answer to
  // GetObject raises both counters; in answer to InitiateCapture it raises only this one.
  d.num_minor_errors += 1;
  if (command == MTPCOMMAND_InitiateCapture) {
    // A standard camera answers a capture it cannot take (no focus, card
    // full) with GeneralError in normal operation: not a failing camera.
    TL_LOG_ERROR(Camera, "%s] camera refused the capture: %s (%04x)", TL_MTP_SERIAL(d),
                 string_cstr(mtpresponse_to_str(d.protocol, response)), unsigned(response));
    // A closed session is no refusal by the camera, so it stays fatal even for a capture.
    if (response == MTPRESPONSE_Session_Not_Open) d.num_fatal_errors += 1;
    return false;
  }
  if (response == MTPRESPONSE_General_Error || response == MTPRESPONSE_Session_Not_Open) d.num_fatal_errors += 1;
  return true;
}

bool mtpdevice_generic_record_zero_read(mtpdevice_t& d, mtpcommand_t) {
  // Empty reads have their own counter, apart from the error counts, and are counted alike
  // whatever the command.
  d.num_zero_reads += 1;
  return true;
}

}  // namespace tl
