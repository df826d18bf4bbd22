// The Sony Alpha values block and the per-property descriptor hooks: the
// block walk, the entry parser (reused by other Sony dialects), the filters
// and adjustments that fit Sony properties to the generic bindings, and the
// vendor reads and writes of one property.
//
// [SECTION] Values
// [SECTION] Entry parser
// [SECTION] Adjustments
// [SECTION] Values block
// [SECTION] Descriptor hooks
#include <cstring>

#include "mtp/sony/mtpsony_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

// ---- [SECTION] Values ---------------------------------------------------------------------------

namespace {

// An integer array's elements for which drop() is true are removed, in place.
template <typename T, typename F>
void drop_elements(array_t<T>& a, F drop) {
  uint64_t kept = 0;
  const uint64_t n = array_size(a);
  for (uint64_t i = 0; i < n; ++i) {
    const T v = array_get(a, i);
    if (!drop(uint64_t(v))) array_get(a, kept++) = v;
  }
  while (array_size(a) > kept) array_remove(a, array_size(a) - 1);
}

template <typename F>
void drop_values(mtpdatavalue_t& values, F drop) {
  switch (values.type) {
    case MTPDATATYPE_AINT8: drop_elements(values.ai8, drop); break;
    case MTPDATATYPE_AUINT8: drop_elements(values.au8, drop); break;
    case MTPDATATYPE_AINT16: drop_elements(values.ai16, drop); break;
    case MTPDATATYPE_AUINT16: drop_elements(values.au16, drop); break;
    case MTPDATATYPE_AINT32: drop_elements(values.ai32, drop); break;
    case MTPDATATYPE_AUINT32: drop_elements(values.au32, drop); break;
    case MTPDATATYPE_AINT64: drop_elements(values.ai64, drop); break;
    case MTPDATATYPE_AUINT64: drop_elements(values.au64, drop); break;
    default: break;
  }
}

// A scalar appended to the array of its type; false for any other pair.
bool append_value(mtpdatavalue_t& values, const mtpdatavalue_t& e) {
  if (values.type != mtpdatatype_to_array(e.type)) return false;
  switch (e.type) {
    case MTPDATATYPE_INT8: return array_append(values.ai8, e.i8);
    case MTPDATATYPE_UINT8: return array_append(values.au8, e.u8);
    case MTPDATATYPE_INT16: return array_append(values.ai16, e.i16);
    case MTPDATATYPE_UINT16: return array_append(values.au16, e.u16);
    case MTPDATATYPE_INT32: return array_append(values.ai32, e.i32);
    case MTPDATATYPE_UINT32: return array_append(values.au32, e.u32);
    case MTPDATATYPE_INT64: return array_append(values.ai64, e.i64);
    case MTPDATATYPE_UINT64: return array_append(values.au64, e.u64);
    case MTPDATATYPE_STR: return stringarray_append(values.astr, e.str);
    default: return false;
  }
}

bool is_enumeration(const mtpdevicepropdesc_t& desc) { return desc.dataset.form == MTPDATASETFORM_Enumeration; }

bool is_alpha(const mtpdevicepropdesc_t& desc, mtpproperty_t code) {
  return desc.property == code && desc.protocol == MTPPROTOCOL_SonyAlpha;
}

}  // namespace

// ---- [SECTION] Entry parser ---------------------------------------------------------------------

namespace {

// The key of the last entry read: the version it was read for, then its bytes.
constexpr uint64_t KEY_BYTES = 4;

// The bytes at pos are the entry last read for this version: parsing them
// again would end at the same place with the same result.
bool is_unchanged(const mtpdevicepropdesc_t& desc, uint32_t version, const mtpbuffer_t& buf, uint64_t pos,
                  uint64_t& end) {
  const uint64_t n = buffer_num_bytes(desc.raw);
  if (!desc.is_valid || n <= KEY_BYTES) return false;
  const uint8_t* key = buffer_ptr(desc.raw);
  uint32_t seen = 0;
  std::memcpy(&seen, key, KEY_BYTES);
  if (seen != version) return false;
  const uint64_t len = n - KEY_BYTES;
  const uint64_t size = mtpbuffer_num_bytes(buf);
  if (pos > size || size - pos < len) return false;
  if (std::memcmp(key + KEY_BYTES, mtpbuffer_ptr(buf) + pos, size_t(len)) != 0) return false;
  end = pos + len;
  return true;
}

void reset(mtpdevicepropdesc_t& desc) {
  mtpdevicepropdesc_clear_fields(desc);
  buffer_clear(desc.raw);
}

// The standard fields with a byte after getset.
bool read_fields(mtpdevicepropdesc_t& desc, uint32_t version, const mtpbuffer_t& buf, uint64_t& pos) {
  if (!mtpdevicepropdesc_parse_fields(desc, buf, pos, true)) return false;
  // Version 300 follows an enumeration with the list that is really offered.
  if (version == 300 && is_enumeration(desc)) {
    uint16_t count = 0;
    if (!mtpbuffer_extract(buf, pos, count) || !mtpdatavalue_parse(desc.dataset.values, buf, pos, count)) {
      TL_LOG_ERROR(Camera, "failed to extract PTP propertyinfo: dataset (%s)",
                   string_cstr(mtpproperty_to_str(desc.protocol, desc.property)));
      return false;
    }
  }
  return true;
}

}  // namespace

bool mtpdevice_sony_devicepropdesc_extract(mtpdevicepropdesc_t& desc, uint32_t version, const mtpbuffer_t& buf,
                                           uint64_t& pos, bool& changed) {
  changed = false;
  uint64_t end = 0;
  if (is_unchanged(desc, version, buf, pos, end)) {
    desc.value_stale = false;
    desc.desc_stale = false;
    pos = end;
    return true;
  }
  changed = true;
  reset(desc);
  const uint64_t start = pos;
  if (!read_fields(desc, version, buf, pos)) {
    pos = start;
    return false;
  }
  uint8_t* key = nullptr;
  const uint64_t len = pos - start;
  if (buffer_lock(desc.raw, size_t(KEY_BYTES + len), key)) {
    std::memcpy(key, &version, KEY_BYTES);
    std::memcpy(key + KEY_BYTES, mtpbuffer_ptr(buf) + start, size_t(len));
    buffer_unlock(desc.raw, size_t(KEY_BYTES + len));
  }
  desc.is_valid = true;
  desc.value_stale = false;
  desc.desc_stale = false;
  version_incr(desc.desc_version);
  version_incr(desc.value_version);
  return true;
}

// ---- [SECTION] Adjustments ----------------------------------------------------------------------

bool mtpdevice_sony_filter_property(mtpprotocol_t protocol, mtpproperty_t code, uint64_t value) {
  if (code == MTPPROPERTY_StillCaptureMode) {
    // Exactly the drive modes that have display texts.
    static const uint32_t kept[] = {1,       2,       0x10002, 0x8003,  0x8004,  0x8005,  0x8010,  0x8012,
                                    0x8015,  0x8018,  0x8019,  0x8028,  0x8029,  0x18010, 0x18012, 0x18015,
                                    0x38003, 0x38004, 0x38005, 0x68018, 0x68028, 0x68029, 0x78019};
    for (uint32_t k : kept)
      if (value == k) return false;
    return true;
  }
  if (code == MTPPROPERTY_SonyAlpha_ISO && protocol == MTPPROTOCOL_SonyAlpha) return value > 0xFFFFFF;
  return false;
}

bool mtpdevice_sony_property_is_writeable(mtpprotocol_t protocol, mtpproperty_t code) {
  switch (code) {
    case MTPPROPERTY_WhiteBalance:
    case MTPPROPERTY_FNumber:
    case MTPPROPERTY_FocusMode:
    case MTPPROPERTY_ExposureMeteringMode:
    case MTPPROPERTY_ExposureBiasCompensation:
    case MTPPROPERTY_StillCaptureMode: return true;
    case MTPPROPERTY_SonyAlpha_ShutterSpeed:
    case MTPPROPERTY_SonyAlpha_ISO: return protocol == MTPPROTOCOL_SonyAlpha;
    default: return false;
  }
}

void mtpdevice_sony_devicepropdesc_fill(mtpdevicepropdesc_t& desc) {
  const mtpdatavalue_t& v = desc.current_value;
  const bool fits = (v.type >= MTPDATATYPE_INT8 && v.type <= MTPDATATYPE_UINT64) || v.type == MTPDATATYPE_STR;
  if (!fits) return;
  mtpdataset_term(desc.dataset);
  mtpdataset_init(desc.dataset, MTPDATASETFORM_Enumeration, v.type);
  desc.formflag = MTPDATASETFORM_Enumeration;
  append_value(desc.dataset.values, v);
}

namespace {

void adjust(mtpdevicepropdesc_t& desc, uint32_t version) {
  const mtpproperty_t code = desc.property;
  if (is_enumeration(desc))
    drop_values(desc.dataset.values,
                [&desc, code](uint64_t value) { return mtpdevice_sony_filter_property(desc.protocol, code, value); });
  if (version == 300) {
    if (is_alpha(desc, MTPPROPERTY_SonyAlpha_ColourTemperature)) mtpdataset_fill(desc.dataset);
    // Set on the mode dial, not over USB.
    if (code == MTPPROPERTY_ExposureProgramMode) desc.getset = 0;
  } else {
    if (mtpdevice_sony_property_is_writeable(desc.protocol, code)) desc.getset = 1;
    // These cameras change such values by steps only, so the current one is
    // all there is to choose.
    const bool stepped = code == MTPPROPERTY_FNumber || code == MTPPROPERTY_ExposureBiasCompensation ||
                         is_alpha(desc, MTPPROPERTY_SonyAlpha_ShutterSpeed) ||
                         is_alpha(desc, MTPPROPERTY_SonyAlpha_ISO) ||
                         (code == MTPPROPERTY_ExposureProgramMode && is_enumeration(desc));
    if (stepped) mtpdevice_sony_devicepropdesc_fill(desc);
    if (is_alpha(desc, MTPPROPERTY_SonyAlpha_ColourTemperature)) mtpdataset_fill(desc.dataset);
  }
  // The current value always has an index.
  if (is_enumeration(desc) && !mtpdatavalue_contains(desc.dataset.values, desc.current_value))
    append_value(desc.dataset.values, desc.current_value);
}

}  // namespace

bool mtpdevice_sony_devicepropdesc_parse(mtpdevicepropdesc_t& desc, uint32_t version, const mtpbuffer_t& buf,
                                         uint64_t& pos) {
  bool changed = false;
  if (!mtpdevice_sony_devicepropdesc_extract(desc, version, buf, pos, changed)) return false;
  if (changed) adjust(desc, version);
  return true;
}

// ---- [SECTION] Values block ---------------------------------------------------------------------

namespace {

void value_text(mtpdevice_t& d, const mtpdevicepropdesc_t& desc, string_t& text) {
  string_clear(text);
  d.hooks.compute_str(d, text, desc.current_value, desc.property);
}

void log_value(mtpdevice_t& d, const mtpdevicepropdesc_t& desc, const string_t& text) {
  char hex[8];
  const char* name = sony::property_name(d, desc.property, hex);
  uint64_t min = 0, max = 0, step = 0;
  const mtpdataset_t& set = desc.dataset;
  if (set.form == MTPDATASETFORM_Range && sony::scalar(set.min_value, min) && sony::scalar(set.max_value, max) &&
      sony::scalar(set.step, step))
    TL_LOG_INFO(Camera, "%s] PTP property value: %s - %s (min %d, max %d, step %d)", TL_MTP_SERIAL(d), name,
                TL_LOG_TEXT(text), int32_t(min), int32_t(max), int32_t(step));
  else
    TL_LOG_INFO(Camera, "%s] PTP property value: %s - %s", TL_MTP_SERIAL(d), name, TL_LOG_TEXT(text));
}

}  // namespace

bool mtpdevice_sony_read_devicepropvalues(mtpdevice_t& d) {
  if (!TL_ASSERT(d.hooks.compute_str != nullptr)) return false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_SonyAlpha_GetDevicePropValues, nullptr, 0)) return false;
  uint64_t pos = 0;
  uint32_t count = 0, unused = 0;
  if (!mtpbuffer_extract(buf, pos, count) || !mtpbuffer_extract(buf, pos, unused)) {
    TL_LOG_ERROR(Camera, "%s] failed to extract Sony property values: header", TL_MTP_SERIAL(d));
    return false;
  }
  const uint32_t version = d.sony.protocol_version;
  const uint64_t size = mtpbuffer_num_bytes(buf);
  scratch_t before, after;
  for (uint32_t i = 0; i < count; ++i) {
    // The count promises more entries than the bytes hold.
    if (pos >= size) {
      TL_LOG_ERROR(Camera, "%s] Sony property values end after %u of %u entries", TL_MTP_SERIAL(d), unsigned(i),
                   unsigned(count));
      break;
    }
    uint64_t at = pos;
    uint16_t code = 0;
    if (!mtpbuffer_extract(buf, at, code)) {
      TL_LOG_ERROR(Camera, "%s] Sony property values end after %u of %u entries", TL_MTP_SERIAL(d), unsigned(i),
                   unsigned(count));
      break;
    }
    // Entries carry no length: past one that cannot be read nothing can be found.
    mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, mtpproperty_t(code));
    if (!desc) break;
    uint64_t end = 0;
    if (is_unchanged(*desc, version, buf, pos, end)) {
      desc->value_stale = false;
      desc->desc_stale = false;
      pos = end;
      continue;
    }
    value_text(d, *desc, before);
    if (!mtpdevice_sony_devicepropdesc_parse(*desc, version, buf, pos)) {
      TL_LOG_ERROR(Camera, "%s] Sony property values unreadable from entry %u of %u", TL_MTP_SERIAL(d), unsigned(i + 1),
                   unsigned(count));
      break;
    }
    value_text(d, *desc, after);
    if (!string_eq(before.str, after.str)) log_value(d, *desc, after.str);
  }
  if (count != 0) mtpdevice_set_delta(d, CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange);

  // The zoom position comes with the block and from nowhere else; the block
  // has just made its descriptor current.
  uint64_t zoom = 0;
  if (sony::current(d, MTPPROPERTY_SonyAlpha_ZoomInfo, false, zoom))
    mtpdevice_update_powerzoom(d, int32_t(zoom & 0xFF));
  return true;
}

// ---- [SECTION] Descriptor hooks -----------------------------------------------------------------

bool mtpdevice_sony_read_devicepropdesc(mtpdevice_t& d, mtpdevicepropdesc_t& desc) {
  // The block keeps every descriptor current.
  if (sony::has_block(d)) {
    desc.desc_stale = false;
    return true;
  }
  return mtpdevice_generic_read_devicepropdesc_with(d, desc, MTPCOMMAND_SonyAlpha_GetDevicePropDescEx);
}

bool mtpdevice_sony_read_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc) {
  if (sony::has_block(d)) {
    desc.value_stale = false;
    return true;
  }
  return mtpdevice_generic_read_devicepropvalue_with(d, desc, MTPCOMMAND_SonyAlpha_GetDevicePropValueEx);
}

bool mtpdevice_sony_write_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  mtpbuffer_clear(buf);
  if (mtpdatatype_is_array(value.type) || !mtpbuffer_write(buf, value)) {
    TL_LOG_ERROR(Camera, "%s] failed to fill PTP transfer buffer", TL_MTP_SERIAL(d));
    return false;
  }
  const uint32_t param = uint32_t(desc.property);
  return mtpdevice_write(d, buf, MTPCOMMAND_SonyAlpha_SetDevicePropValueEx, &param, 1);
}

}  // namespace tl
