// Nikon capture, storage mode and memory cards: capture into the card or
// the camera's RAM by RecordingMedia, bulb through TerminateCapture,
// autofocus, the mains-power battery check, the vendor storage ids, the
// Storage binding over RecordingMedia and formatting outside application
// mode.
//
// [SECTION] Shared helpers
// [SECTION] Capture and autofocus
// [SECTION] Battery and memory cards
// [SECTION] Storage mode
// [SECTION] Formatting
#include <climits>

#include "mtp/nikon/mtpnikon_internal.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

// ---- [SECTION] Shared helpers -------------------------------------------------------------------

namespace nikon {

int64_t scalar_of(const mtpdatavalue_t& v) {
  switch (v.type) {
    case MTPDATATYPE_INT8: return v.i8;
    case MTPDATATYPE_UINT8: return v.u8;
    case MTPDATATYPE_INT16: return v.i16;
    case MTPDATATYPE_UINT16: return v.u16;
    case MTPDATATYPE_INT32: return v.i32;
    case MTPDATATYPE_UINT32: return v.u32;
    case MTPDATATYPE_INT64: return v.i64;
    case MTPDATATYPE_UINT64: return v.u64 > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v.u64);
    // A text or an array where a number belongs reads as no value.
    default: return INT64_MIN;
  }
}

uint64_t num_enumerated(const mtpdevicepropdesc_t& desc) {
  if (desc.dataset.form != MTPDATASETFORM_Enumeration || !mtpdatatype_is_array(desc.dataset.values.type)) return 0;
  return mtpdatavalue_num_elements(desc.dataset.values);
}

int64_t element_of(const mtpdevicepropdesc_t& desc, uint64_t i) {
  mtpdatavalue_t element = mtpdatavalue_get_element(desc.dataset.values, i);
  const int64_t v = scalar_of(element);
  mtpdatavalue_term(element);
  return v;
}

bool find_enumerated(const mtpdevicepropdesc_t& desc, int64_t target, uint64_t& index) {
  const uint64_t n = num_enumerated(desc);
  for (uint64_t i = 0; i < n; ++i) {
    if (element_of(desc, i) != target) continue;
    index = i;
    return true;
  }
  return false;
}

mtpdevicepropdesc_t* listed_prop(mtpdevice_t& d, mtpproperty_t code, bool refresh) {
  if (!mtpdevice_lists(d, code)) return nullptr;
  return mtpdevice_get_deviceprop(d, code, refresh);
}

void release_storage(mtpdevice_t& d) {
  if (!d.nikon.storage_forced) return;
  d.nikon.storage_forced = false;
  mtpdevice_invalidate_deviceprop(d, MTPPROPERTY_Nikon_RecordingMedia);
}

bool select_storage(mtpdevice_t& d, uint64_t index) {
  mtpcameraproperty_t& b = d.properties[CAMERAPROPERTYTYPE_Storage];
  if (b.property != MTPPROPERTY_Nikon_RecordingMedia || b.get != mtpdevice_nikon_get_storagemode) return false;
  mtpdevice_nikon_get_storagemode(d, b);
  return mtpdevice_nikon_set_storagemode(d, b, index);
}

}  // namespace nikon

// ---- [SECTION] Capture and autofocus ------------------------------------------------------------

bool mtpdevice_nikon_focus(mtpdevice_t& d) {
  if (!mtpdevice_execute(d, MTPCOMMAND_Nikon_AfDrive, nullptr, 0)) return false;
  // The end comes from DeviceReady; the timer ends a camera that stays busy.
  timer_start(d.autofocus_timer, MTPDEVICE_NIKON_AUTOFOCUS_MS, TIMEUNIT_Milliseconds);
  return true;
}

bool mtpdevice_nikon_capture_v2(mtpdevice_t& d) {
  const uint32_t params[2] = {0xFFFFFFFFu, d.nikon.recording_media};
  return mtpdevice_execute(d, MTPCOMMAND_Nikon_InitiateCaptureRecInMedia, params, 2);
}

bool mtpdevice_nikon_capture_v1(mtpdevice_t& d) {
  if (d.nikon.recording_media == 1) {
    const uint32_t param = 0xFFFFFFFFu;
    return mtpdevice_execute(d, MTPCOMMAND_Nikon_InitiateCaptureRecInSdram, &param, 1);
  }
  return mtpdevice_execute(d, MTPCOMMAND_InitiateCapture, nullptr, 0);
}

bool mtpdevice_nikon_bulb_start(mtpdevice_t& d) {
  // At shutter speed Bulb the camera holds the shutter open until told.
  return d.hooks.capture && d.hooks.capture(d);
}

bool mtpdevice_nikon_bulb_stop(mtpdevice_t& d) {
  const uint32_t params[2] = {0, 0};
  return mtpdevice_execute(d, MTPCOMMAND_Nikon_TerminateCapture, params, 2);
}

void mtpdevice_nikon_check_timeouts(mtpdevice_t& d) {
  camera_t& c = d.camera;
  mtpdevicenikon_t& n = d.nikon;
  timer_t& af = d.autofocus_timer;
  if (c.autofocus.is_pending && !timer_is_running(af) && af.elapsed != 0) {
    TL_LOG_ERROR(Camera, "%s] Nikon autofocus not reported complete within %lld ms", TL_MTP_SERIAL(d),
                 static_cast<long long>(MTPDEVICE_NIKON_AUTOFOCUS_MS));
    mtpdevice_finish_autofocus(d, false);
  }
  timer_t& movie = n.movie_timer;
  if (c.video.is_pending && n.liveview_for_video && !timer_is_running(movie) && movie.elapsed != 0) {
    TL_LOG_ERROR(Camera, "%s] Nikon movie recording not started within %lld ms", TL_MTP_SERIAL(d),
                 static_cast<long long>(MTPDEVICE_NIKON_MOVIE_START_MS));
    mtpdevice_finish_video(d, false, false);
    // Live view was switched on only for this movie.
    n.liveview_for_video = false;
    if (d.hooks.enable_liveview) d.hooks.enable_liveview(d, false);
    nikon::release_storage(d);
  }
}

// ---- [SECTION] Battery and memory cards ---------------------------------------------------------

void mtpdevice_nikon_check_battery(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* level = mtpdevice_get_deviceprop(d, MTPPROPERTY_BatteryLevel, false);
  const mtpdevicepropdesc_t* dcin = mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_ExternalDCIN, false);
  if (!level || !dcin) {
    mtpdevice_update_powerinfo(d, CAMERAPOWERSOURCE_Unknown, 0);
    return;
  }
  const int64_t v = nikon::scalar_of(level->current_value);
  const int32_t percent = v < 0 || v > 255 ? 0 : int32_t(v);
  const bool mains = nikon::scalar_of(dcin->current_value) != 0;
  mtpdevice_update_powerinfo(d, mains ? CAMERAPOWERSOURCE_AC : CAMERAPOWERSOURCE_Battery, percent);
}

bool mtpdevice_nikon_get_storage_ids(mtpdevice_t& d, array_t<uint32_t>& ids) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_Nikon_GetVendorStorageIDs, nullptr, 0)) return false;
  uint64_t pos = 0;
  if (!mtpbuffer_extract(buf, pos, ids)) {
    TL_LOG_ERROR(Camera, "%s] failed to read Nikon storage ids: %llu bytes", TL_MTP_SERIAL(d),
                 static_cast<unsigned long long>(mtpbuffer_num_bytes(buf)));
    array_clear(ids);
    return false;
  }
  return true;
}

// ---- [SECTION] Storage mode ---------------------------------------------------------------------

namespace {

using values_scope = scoped<array_t<int32_t>, array_init<int32_t>, array_term<int32_t>>;

const char* const STORAGE_TEXTS[3] = {"Card", "Disk", "Both"};

int print_int(int64_t v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v); }

}  // namespace

bool mtpdevice_nikon_get_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  mtpdevicenikon_t& n = d.nikon;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Nikon_RecordingMedia, false);
  if (!desc) return false;
  if (version_cas(b.seen_desc_version, desc->desc_version)) {
    stringarray_scope texts;
    values_scope values;
    for (const char* text : STORAGE_TEXTS) {
      stringarray_append(texts, text);
      array_append(values.get(), -1);
    }
    const uint64_t count = nikon::num_enumerated(*desc);
    for (uint64_t i = 0; i < count && i <= uint64_t(INT32_MAX); ++i) {
      const int64_t v = nikon::element_of(*desc, i);
      // Only 0..2 name a storage: a signed -1 must not index before the texts.
      if (v < 0 || v > 2) {
        TL_LOG_ERROR(Camera, "%s] Nikon storage mode invalid: %d", TL_MTP_SERIAL(d), print_int(v));
        continue;
      }
      array_get(values.get(), uint64_t(v)) = int32_t(i);
    }
    mtpcameraproperty_update_range(b, d, texts, values);
  }
  if (version_cas(b.seen_value_version, desc->value_version)) {
    const int64_t v = nikon::scalar_of(desc->current_value);
    if (v < 0 || v > 2)
      TL_LOG_ERROR(Camera, "%s] Nikon storage value invalid: %d", TL_MTP_SERIAL(d), print_int(v));
    else
      n.recording_media = uint32_t(v);
  }
  // Evaluated every time: an override or a forced storage changes what is
  // shown without the camera's value changing.
  const int64_t selected = n.storage_override >= 0 ? n.storage_override : int64_t(n.recording_media);
  const bool writeable = !n.storage_forced && desc->getset != 0;
  if (selected >= 0 && selected <= 2) {
    mtpcameraproperty_update_value(b, d, uint64_t(selected), writeable);
    d.storage_mode = camerastorage_t(selected);
  } else {
    mtpcameraproperty_clear_value(b, d, writeable);
  }
  return true;
}

bool mtpdevice_nikon_set_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  mtpdevicenikon_t& n = d.nikon;
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_Nikon_RecordingMedia)) return false;
  if (index >= array_size(b.values) || index >= stringarray_size(b.base->range)) return false;
  if (index != 1 && d.camera.num_cards == 0) {
    TL_LOG_WARNING(Camera, "%s] no memory card present so unable to set storage mode: %s", TL_MTP_SERIAL(d),
                   string_cstr(stringarray_get(b.base->range, index)));
    index = 1;
  }
  n.storage_override = -1;
  int32_t element = array_get(b.values, index);
  if (element < 0) {
    // The camera cannot record this way (typically "Both"): the card
    // records, the download keeps a copy, and the choice stays shown.
    n.storage_override = int32_t(index);
    element = array_get(b.values, 0);
    if (element < 0) return false;
  }
  return mtpdevice_set_deviceprop(d, MTPPROPERTY_Nikon_RecordingMedia, uint64_t(element));
}

// ---- [SECTION] Formatting -----------------------------------------------------------------------

bool mtpdevice_nikon_format(mtpdevice_t& d) {
  if (!d.hooks.get_storage_ids) return false;
  array_t<uint32_t> ids;
  array_init(ids);
  if (!d.hooks.get_storage_ids(d, ids)) {
    array_term(ids);
    TL_LOG_ERROR(Camera, "%s] failed to query memory cards for camera", TL_MTP_SERIAL(d));
    return false;
  }
  bool any = false;
  for (uint32_t id : ids) any = any || (id & 0xFFFF) != 0;
  if (!any) {
    array_term(ids);
    TL_LOG_INFO(Camera, "%s] skipping formatting, no cards detected", TL_MTP_SERIAL(d));
    return true;
  }
  // The index shown, not the camera's value: a "Both" the camera cannot
  // express is held by the override and must come back as "Both".
  const cameraproperty_t& storage = d.camera.properties[CAMERAPROPERTYTYPE_Storage];
  const int32_t shown = storage.index >= 0 ? storage.index : int32_t(d.nikon.recording_media);
  nikon::select_storage(d, 0);
  mtpdevice_nikon_enable_applicationmode(d, false);
  bool ok = true;
  for (uint32_t id : ids) {
    if (!mtpdevice_generic_format_storage_id(d, id)) {
      ok = false;
      break;
    }
  }
  array_term(ids);
  mtpdevice_nikon_enable_applicationmode(d, true);
  if (shown >= 0 && shown <= 2) nikon::select_storage(d, uint64_t(shown));
  return ok;
}

}  // namespace tl
