// Sony Alpha property bindings: which Sony properties feed the camera
// property types, stepped values, colour temperature, pixel shift, the
// storage choice, the composed quality and the Sony display texts.
//
// [SECTION] Display texts
// [SECTION] Bindings
// [SECTION] Stepped values, colour temperature and storage
// [SECTION] Pixel shift
// [SECTION] Quality
#include <cstring>

#include "mtp/sony/mtpsony_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

using sony::lists;

namespace {

using values_scope = scoped<array_t<int32_t>, array_init<int32_t>, array_term<int32_t>>;

// A camera may list thousands of sizes and formats; their product is never
// what a user chooses from.
constexpr uint64_t MAX_QUALITY_ENTRIES = 4096;
constexpr uint64_t WHITEBALANCE_COLOURTEMPERATURE = 0x8012;

// ---- [SECTION] Display texts -------------------------------------------------------

struct valuetext_t {
  uint16_t code;
  uint32_t value;
  const char* text;
};

// Named on every protocol.
const valuetext_t k_texts[] = {
    {0x5004, 2, "JPEG Basic"},
    {0x5004, 3, "JPEG Normal"},
    {0x5004, 4, "JPEG Fine"},
    {0x5004, 16, "RAW"},
    {0x5004, 18, "RAW + JPEG Basic"},
    {0x5004, 19, "RAW + JPEG Normal"},
    {0x5004, 20, "RAW + JPEG Fine"},
    {0x500A, 0x8004, "AF Continuous"},
    {0x500A, 0x8005, "AF Auto"},
    {0x500A, 0x8006, "AF DMF"},
    {0x500B, 0x8001, "Matrix"},
    {0x500B, 0x8002, "Center Weighted"},
    {0x500B, 0x8003, "Average"},
    {0x500B, 0x8004, "Spot"},
    {0x500B, 0x8005, "Spot Large"},
    {0x500B, 0x8006, "Highlight Weighted"},
    {0x500E, 0x10002, "Program"},
    {0x500E, 0x78050, "Program"},
    {0x500E, 0x98059, "Program"},
    {0x500E, 0x20003, "Aperture Priority"},
    {0x500E, 0x78501, "Aperture Priority"},
    {0x500E, 0x9850A, "Aperture Priority"},
    {0x500E, 0x30004, "Shutter Priority"},
    {0x500E, 0x78052, "Shutter Priority"},
    {0x500E, 0x9805B, "Shutter Priority"},
    {0x500E, 0x78053, "Manual"},
    {0x500E, 0x9805C, "Manual"},
    {0x500E, 0x48000, "AUTO"},
    {0x500E, 0x68041, "Panorama"},
    {0x5013, 1, "Single Frame"},
    {0x5013, 2, "Continuous High Speed"},
    {0x5013, 0x10002, "Continuous High Speed"},
    {0x5013, 0x8010, "Continuous High Speed +"},
    {0x5013, 0x18010, "Continuous High Speed +"},
    {0x5013, 0x8015, "Continuous Medium Speed"},
    {0x5013, 0x18015, "Continuous Medium Speed"},
    {0x5013, 0x8012, "Continuous Low Speed"},
    {0x5013, 0x18012, "Continuous Low Speed"},
    {0x5013, 0x8003, "Self Timer 5s"},
    {0x5013, 0x38003, "Self Timer 5s"},
    {0x5013, 0x8004, "Self Timer 10s"},
    {0x5013, 0x38004, "Self Timer 10s"},
    {0x5013, 0x8005, "Self Timer 2s"},
    {0x5013, 0x38005, "Self Timer 2s"},
    {0x5013, 0x8018, "WB Bracket Low Speed"},
    {0x5013, 0x68018, "WB Bracket Low Speed"},
    {0x5013, 0x8028, "WB Bracket High Speed"},
    {0x5013, 0x68028, "WB Bracket High Speed"},
    {0x5013, 0x8019, "DRO Bracket Low Speed"},
    {0x5013, 0x78019, "DRO Bracket Low Speed"},
    {0x5013, 0x8029, "DRO Bracket High Speed"},
    {0x5013, 0x68029, "DRO Bracket High Speed"},
};

// Sony Alpha codes only.
const valuetext_t k_alpha_texts[] = {
    {0xD203, 1, "Large"},  {0xD203, 2, "Medium"},  {0xD203, 3, "Small"},     {0xD21E, 0xFFFFFF, "AUTO"},
    {0xD222, 1, "Disk"},   {0xD222, 16, "Card"},   {0xD222, 17, "Both"},     {0xD239, 0, "Off"},
    {0xD239, 1, "On"},     {0xD23B, 0xFFFF, "Shortest"}, {0xD23B, 0, "0.5s"}, {0xD252, 1, "Extra Fine"},
    {0xD252, 2, "Fine"},   {0xD252, 3, "Standard"}, {0xD253, 1, "RAW"},       {0xD253, 2, "RAW + JPEG"},
    {0xD253, 3, "JPEG"},
};

template <size_t N>
bool named(const valuetext_t (&table)[N], mtpproperty_t code, uint32_t value, string_t& text) {
  for (const valuetext_t& t : table) {
    if (t.code != code || t.value != value) continue;
    string_set(text, t.text);
    return true;
  }
  return false;
}

// Texts that follow from the value itself.
bool alpha_format(mtpproperty_t code, uint32_t v, string_t& text) {
  switch (code) {
    case MTPPROPERTY_SonyAlpha_ShutterSpeed: {
      // Numerator over denominator; a numerator above 1 counts tenths of a second.
      const uint32_t numerator = v >> 16, denominator = v & 0xFFFF;
      if (numerator == 1)
        string_setf(text, "%u/%u", 1u, unsigned(denominator));
      else if (numerator % 10 == 0)
        string_setf(text, "%u", unsigned(numerator / 10));
      else
        string_setf(text, "%.1f", double(float(numerator) / 10.0f));
      return true;
    }
    case MTPPROPERTY_SonyAlpha_ColourTemperature: string_setf(text, "%dK", int32_t(v)); return true;
    case MTPPROPERTY_SonyAlpha_PXPhotos: string_setf(text, "%u photos", unsigned(v)); return true;
    case MTPPROPERTY_SonyAlpha_PXShootingInterval: string_setf(text, "%us", unsigned(v)); return true;
    case MTPPROPERTY_SonyAlpha_ZoomScale: string_setf(text, "%.1f", double(float(v) / 1000.0f)); return true;
    case MTPPROPERTY_SonyAlpha_ZoomInfo: string_setf(text, "%08X", unsigned(v)); return true;
    default: return false;
  }
}

}  // namespace

void mtpdevice_sony_compute_property_str(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value,
                                         mtpproperty_t code) {
  if (value.type == MTPDATATYPE_STR) {
    string_set(text, value.str);
    return;
  }
  uint64_t raw = 0;
  if (!sony::scalar(value, raw)) {
    // An array where a number belongs: only the tables' own form can show it.
    mtpproperty_compute_str(d.protocol, code, value, text);
    return;
  }
  const uint32_t v = uint32_t(raw);
  if (named(k_texts, code, v, text)) return;
  if (d.protocol == MTPPROTOCOL_SonyAlpha && (named(k_alpha_texts, code, v, text) || alpha_format(code, v, text)))
    return;
  mtpdevice_generic_compute_property_str(d, text, value, code);
}

// ---- [SECTION] Bindings -------------------------------------------------------------------

namespace {

mtpcameraproperty_t& binding_of(mtpdevice_t& d, camerapropertytype_t type) { return d.properties[type]; }

void bind(mtpcameraproperty_t& b, mtpproperty_t code, mtpproperty_t code2, mtpcameraproperty_get_t get,
          mtpcameraproperty_set_t set, mtpcameraproperty_increment_t increment) {
  b.property = code;
  b.property2 = code2;
  b.get = get;
  b.set = set;
  b.increment = increment;
}

void bind_single(mtpdevice_t& d, camerapropertytype_t type, mtpproperty_t code, mtpcameraproperty_increment_t step) {
  if (!lists(d, code)) return;
  bind(binding_of(d, type), code, MTPPROPERTY_Undefined, mtpdevice_generic_get_cameraproperty,
       mtpdevice_generic_set_cameraproperty, step);
}

}  // namespace

void mtpdevice_sony_map_properties(mtpdevice_t& d) {
  for (mtpcameraproperty_t& b : d.properties) {
    mtpcameraproperty_map(b, d);
    b.compute_str = mtpdevice_sony_compute_property_str;
  }
  // Version 300 cameras take any listed value; older ones only steps.
  const mtpcameraproperty_increment_t step = d.sony.protocol_version == 300
                                                 ? mtpdevice_generic_increment_cameraproperty
                                                 : mtpdevice_sony_increment_cameraproperty;
  bind_single(d, CAMERAPROPERTYTYPE_Aperture, MTPPROPERTY_FNumber, step);
  bind_single(d, CAMERAPROPERTYTYPE_ShutterSpeed, MTPPROPERTY_SonyAlpha_ShutterSpeed, step);
  bind_single(d, CAMERAPROPERTYTYPE_ISO, MTPPROPERTY_SonyAlpha_ISO, step);
  bind_single(d, CAMERAPROPERTYTYPE_Exposure, MTPPROPERTY_ExposureBiasCompensation, step);

  mtpcameraproperty_t& quality = binding_of(d, CAMERAPROPERTYTYPE_Quality);
  if (lists(d, MTPPROPERTY_SonyAlpha_ImageSize) && lists(d, MTPPROPERTY_SonyAlpha_FileFormat))
    bind(quality, MTPPROPERTY_CompressionSetting, MTPPROPERTY_SonyAlpha_ImageSize, mtpdevice_sony_get_quality_v300,
         mtpdevice_sony_set_quality_v300, mtpdevice_generic_increment_cameraproperty);
  else if (lists(d, MTPPROPERTY_SonyAlpha_ImageSize) && lists(d, MTPPROPERTY_CompressionSetting))
    bind(quality, MTPPROPERTY_CompressionSetting, MTPPROPERTY_SonyAlpha_ImageSize, mtpdevice_sony_get_quality_v200,
         mtpdevice_sony_set_quality_v200, mtpdevice_generic_increment_cameraproperty);

  if (lists(d, MTPPROPERTY_SonyAlpha_ColourTemperature))
    bind(binding_of(d, CAMERAPROPERTYTYPE_ColourTemperature), MTPPROPERTY_SonyAlpha_ColourTemperature,
         MTPPROPERTY_Undefined, mtpdevice_sony_get_colourtemperature, mtpdevice_generic_set_cameraproperty,
         mtpdevice_generic_increment_cameraproperty);

  const bool storage = lists(d, MTPPROPERTY_SonyAlpha_StorageMode);
  bind(binding_of(d, CAMERAPROPERTYTYPE_Storage), storage ? MTPPROPERTY_SonyAlpha_StorageMode : MTPPROPERTY_Undefined,
       MTPPROPERTY_Undefined, mtpdevice_sony_get_storagemode, mtpdevice_sony_set_storagemode,
       mtpdevice_generic_increment_cameraproperty);

  if (lists(d, MTPPROPERTY_SonyAlpha_PXPhotos) && lists(d, MTPPROPERTY_SonyAlpha_PXShootStatus))
    bind(binding_of(d, CAMERAPROPERTYTYPE_PixelShiftMode), MTPPROPERTY_SonyAlpha_PXPhotos,
         MTPPROPERTY_SonyAlpha_PXShootStatus, mtpdevice_sony_get_pixelshiftmode, mtpdevice_sony_set_pixelshiftmode,
         mtpdevice_generic_increment_cameraproperty);
}

// ---- [SECTION] Stepped values, colour temperature and storage ------------------------------

namespace {

uint64_t num_values(const mtpdevicepropdesc_t& desc) {
  const mtpdatavalue_t& values = desc.dataset.values;
  return mtpdatatype_is_array(values.type) ? mtpdatavalue_num_elements(values) : 0;
}

void value_text(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, uint64_t i,
                string_t& text) {
  mtpdatavalue_t element = mtpdatavalue_get_element(desc.dataset.values, i);
  string_clear(text);
  b.compute_str(d, text, element, desc.property);
  mtpdatavalue_term(element);
}

// Every form value's display text, in form order.
void form_texts(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, stringarray_t& texts) {
  stringarray_clear(texts);
  scratch_t text;
  const uint64_t n = num_values(desc);
  for (uint64_t i = 0; i < n; ++i) {
    value_text(d, b, desc, i, text);
    stringarray_append(texts, text.str);
  }
}

bool find_current(const mtpdevicepropdesc_t& desc, uint64_t& index) {
  return mtpdatavalue_find(desc.dataset.values, desc.current_value, index);
}

const char* property_name(const mtpdevice_t& d, mtpproperty_t code) {
  return string_cstr(mtpproperty_to_str(d.protocol, code));
}

}  // namespace

bool mtpdevice_sony_increment_cameraproperty(mtpdevice_t& d, mtpcameraproperty_t& b, int32_t steps) {
  if (steps == 0) return true;
  const int32_t n = steps < INT16_MIN ? INT16_MIN : steps > INT16_MAX ? INT16_MAX : steps;
  return mtpdevice_sony_send_devicecommand(d, uint16_t(b.property), uint16_t(int16_t(n)));
}

bool mtpdevice_sony_get_colourtemperature(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  uint64_t balance = 0;
  const bool temperature_mode = sony::current(d, MTPPROPERTY_WhiteBalance, true, balance) &&
                                balance == WHITEBALANCE_COLOURTEMPERATURE;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, b.property, false);
  if (!desc) return false;
  if (version_cas(b.seen_desc_version, desc->desc_version)) {
    stringarray_scope texts;
    values_scope none;
    form_texts(d, b, *desc, texts);
    mtpcameraproperty_update_range(b, d, texts, none);
  }
  // The white balance's changes count too: they switch the mode.
  const mtpdevicepropdesc_t* wb = mtpdevice_find_deviceprop(d, MTPPROPERTY_WhiteBalance);
  const bool new_value = version_cas(b.seen_value_version, desc->value_version);
  const bool new_mode = wb && version_cas(b.seen_value_version2, wb->value_version);
  if (new_value || new_mode) {
    uint64_t index = 0;
    if (!temperature_mode) {
      mtpcameraproperty_clear_value(b, d, false);
    } else if (find_current(*desc, index)) {
      mtpcameraproperty_update_value(b, d, index, desc->getset != 0);
    } else {
      TL_LOG_WARNING(Camera, "%s] property value out of sync: %s", TL_MTP_SERIAL(d), property_name(d, b.property));
      mtpcameraproperty_clear_value(b, d, desc->getset != 0);
    }
  }
  return true;
}

bool mtpdevice_sony_get_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (lists(d, MTPPROPERTY_SonyAlpha_StorageMode)) return mtpdevice_generic_get_cameraproperty(d, b);
  if (!TL_ASSERT(b.base != nullptr)) return false;
  // Photos come from the transfer buffer only.
  if (stringarray_is_empty(b.base->range)) {
    stringarray_scope texts;
    values_scope none;
    stringarray_append(texts, "Disk");
    mtpcameraproperty_update_range(b, d, texts, none);
    mtpcameraproperty_update_value(b, d, 0, false);
  }
  return true;
}

bool mtpdevice_sony_set_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!lists(d, MTPPROPERTY_SonyAlpha_StorageMode)) return false;
  return mtpdevice_generic_set_cameraproperty(d, b, index);
}

// ---- [SECTION] Pixel shift ---------------------------------------------------------------

bool mtpdevice_sony_get_pixelshiftmode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* photos = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_PXPhotos, false);
  const mtpdevicepropdesc_t* status = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_PXShootStatus, false);
  if (!photos || !status) return false;

  const bool new_photos = version_cas(b.seen_desc_version, photos->desc_version);
  const bool new_status = version_cas(b.seen_desc_version2, status->desc_version);
  if (new_photos || new_status) {
    stringarray_scope texts;
    values_scope values;
    stringarray_append(texts, "Off");
    array_append(values.get(), int32_t(-1));
    scratch_t text;
    const uint64_t n = num_values(*photos);
    for (uint64_t i = 0; i < n && i <= uint64_t(INT32_MAX); ++i) {
      uint64_t count = 0;
      if (!sony::element(photos->dataset.values, i, count) || count <= 1) continue;
      value_text(d, b, *photos, i, text);
      stringarray_append(texts, text.str);
      array_append(values.get(), int32_t(i));
    }
    mtpcameraproperty_update_range(b, d, texts, values);
  }

  const bool photos_value = version_cas(b.seen_value_version, photos->value_version);
  const bool status_value = version_cas(b.seen_value_version2, status->value_version);
  if (photos_value || status_value) {
    const bool writeable = photos->getset != 0 || status->getset != 0;
    uint64_t on = 0, index = 0;
    bool found = false;
    if (sony::scalar(status->current_value, on) && on == 0) {
      found = mtpcameraproperty_update_value(b, d, 0, writeable);
    } else if (find_current(*photos, index)) {
      for (uint64_t k = 0; k < array_size(b.values) && !found; ++k)
        if (array_get(b.values, k) == int32_t(index)) found = mtpcameraproperty_update_value(b, d, k, writeable);
    }
    if (!found) {
      TL_LOG_WARNING(Camera, "%s] pixel shift mode out of sync", TL_MTP_SERIAL(d));
      mtpcameraproperty_clear_value(b, d, writeable);
    }
  }
  return true;
}

bool mtpdevice_sony_set_pixelshiftmode(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_PXPhotos) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_PXShootStatus))
    return false;
  if (index >= array_size(b.values)) return false;
  const int32_t entry = array_get(b.values, index);
  if (entry < 0) return mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_PixelShift, 1);
  const bool on = mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_PixelShift, 2);
  const bool photos = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_PXPhotos, uint64_t(entry));
  return on && photos;
}

// ---- [SECTION] Quality -------------------------------------------------------------------

namespace {

bool is_text(const string_t& text, const char* exact) { return string_eq(text, exact); }
bool contains(const string_t& text, const char* part) { return std::strstr(string_cstr(text), part) != nullptr; }

int32_t pack(uint64_t size, uint64_t kind) { return int32_t(uint32_t(size) << 16 | uint32_t(kind & 0xFFFF)); }

// The last size named "Large": the one a RAW-only quality is shot at.
uint64_t large_index(const stringarray_t& sizes) {
  uint64_t large = 0;
  for (uint64_t i = 0; i < stringarray_size(sizes); ++i)
    if (is_text(stringarray_get(sizes, i), "Large")) large = i;
  return large;
}

// Sizes crossed with the kinds (compressions or file formats); a RAW-only
// kind once, at the large size.
bool get_quality(mtpdevice_t& d, mtpcameraproperty_t& b, mtpproperty_t kind_code) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* kind = mtpdevice_get_deviceprop(d, kind_code, false);
  const mtpdevicepropdesc_t* size = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize, false);
  if (!kind || !size) return false;

  stringarray_scope size_texts, kind_texts;
  const bool new_kind = version_cas(b.seen_desc_version, kind->desc_version);
  const bool new_size = version_cas(b.seen_desc_version2, size->desc_version);
  const bool kind_value = version_cas(b.seen_value_version, kind->value_version);
  const bool size_value = version_cas(b.seen_value_version2, size->value_version);
  if (new_kind || new_size || kind_value || size_value) {
    form_texts(d, b, *size, size_texts);
    form_texts(d, b, *kind, kind_texts);
  }
  const uint64_t large = large_index(size_texts);

  if (new_kind || new_size) {
    stringarray_scope texts;
    values_scope values;
    scratch_t text;
    bool truncated = false;
    for (uint64_t i = 0; i < stringarray_size(size_texts) && !truncated; ++i) {
      for (uint64_t j = 0; j < stringarray_size(kind_texts); ++j) {
        const string_t& k = stringarray_get(kind_texts, j);
        const bool raw = is_text(k, "RAW");
        if (raw && i != large) continue;
        if (stringarray_size(texts) >= MAX_QUALITY_ENTRIES) {
          truncated = true;
          break;
        }
        if (raw)
          string_set(text, k);
        else
          string_setf(text, "%s %s", string_cstr(k), string_cstr(stringarray_get(size_texts, i)));
        stringarray_append(texts, text.str);
        array_append(values.get(), pack(i, j));
      }
    }
    if (truncated)
      TL_LOG_ERROR(Camera, "%s] camera lists more than %llu qualities: the rest are left out", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(MAX_QUALITY_ENTRIES));
    mtpcameraproperty_update_range(b, d, texts, values);
  }

  if (kind_value || size_value) {
    const bool writeable = kind->getset != 0 || size->getset != 0;
    uint64_t si = 0, ki = 0;
    bool found = false;
    if (find_current(*size, si) && find_current(*kind, ki)) {
      // RAW alone is one quality whatever size the camera reports.
      if (ki < stringarray_size(kind_texts) && is_text(stringarray_get(kind_texts, ki), "RAW")) si = large;
      const int32_t packed = pack(si, ki);
      for (uint64_t k = 0; k < array_size(b.values) && !found; ++k)
        if (array_get(b.values, k) == packed) found = mtpcameraproperty_update_value(b, d, k, writeable);
    }
    if (!found) {
      TL_LOG_WARNING(Camera, "%s] quality out of sync", TL_MTP_SERIAL(d));
      mtpcameraproperty_clear_value(b, d, writeable);
    }
  }

  const string_t& selected = b.base->value;
  mtpdevice_update_photos_per_capture(d, contains(selected, "RAW") && contains(selected, "JPEG") ? 2 : 1);
  return true;
}

}  // namespace

bool mtpdevice_sony_get_quality_v200(mtpdevice_t& d, mtpcameraproperty_t& b) {
  return get_quality(d, b, MTPPROPERTY_CompressionSetting);
}

bool mtpdevice_sony_get_quality_v300(mtpdevice_t& d, mtpcameraproperty_t& b) {
  return get_quality(d, b, MTPPROPERTY_SonyAlpha_FileFormat);
}

bool mtpdevice_sony_set_quality_v200(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_CompressionSetting))
    return false;
  if (index >= array_size(b.values)) return false;
  const uint32_t next = uint32_t(array_get(b.values, index));
  const int32_t at = b.base ? b.base->index : -1;
  const bool known = at >= 0 && uint64_t(at) < array_size(b.values);
  const uint32_t old = known ? uint32_t(array_get(b.values, uint64_t(at))) : 0;
  // These cameras take one change at a time: only what differs is written.
  bool ok = true, wrote_size = false;
  if (!known || (old >> 16) != (next >> 16)) {
    ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize, uint64_t(next >> 16)) && ok;
    wrote_size = true;
  }
  if (!known || (old & 0xFFFF) != (next & 0xFFFF)) {
    if (wrote_size) sony::pause(d, 5);
    ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_CompressionSetting, uint64_t(next & 0xFFFF)) && ok;
  }
  return ok;
}

bool mtpdevice_sony_set_quality_v300(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_FileFormat))
    return false;
  if (index >= array_size(b.values)) return false;
  const uint32_t next = uint32_t(array_get(b.values, index));
  const bool format = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_FileFormat, uint64_t(next & 0xFFFF));
  const bool size = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize, uint64_t(next >> 16));
  return format && size;
}

}  // namespace tl
