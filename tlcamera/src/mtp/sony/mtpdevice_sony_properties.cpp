// Sony Alpha property bindings: which Sony properties feed the camera
// property types, stepped values, colour temperature, pixel shift, the
// storage choice, the composed quality and the Sony display texts.
//
// [SECTION] Display texts
// [SECTION] Bindings
// [SECTION] Stepped values, colour temperature and storage
// [SECTION] Pixel shift
// [SECTION] Quality
#include "mtp/sony/mtpsony_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

namespace {

using sony::valuetext_t;
using values_scope = scoped<array_t<int32_t>, array_init<int32_t>, array_term<int32_t>>;

// ---- [SECTION] Display texts --------------------------------------------------------------------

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
    {0xD203, 1, "Large"}, {0xD203, 2, "Medium"},        {0xD203, 3, "Small"}, {0xD21E, 0xFFFFFF, "AUTO"},
    {0xD222, 1, "Disk"},  {0xD222, 16, "Card"},         {0xD222, 17, "Both"}, {0xD239, 0, "Off"},
    {0xD239, 1, "On"},    {0xD23B, 0xFFFF, "Shortest"}, {0xD23B, 0, "0.5s"},  {0xD252, 1, "Extra Fine"},
    {0xD252, 2, "Fine"},  {0xD252, 3, "Standard"},      {0xD253, 1, "RAW"},   {0xD253, 2, "RAW + JPEG"},
    {0xD253, 3, "JPEG"},
};

// Texts that follow from the value itself.
bool alpha_format(mtpproperty_t code, uint32_t v, string_t& text) {
  // Each code handled here returns true for any value, so the caller must look up named values
  // first. False leaves the text to the generic code.
  switch (code) {
    case MTPPROPERTY_SonyAlpha_ShutterSpeed: sony::shutterspeed_str(v, text); return true;
    case MTPPROPERTY_SonyAlpha_ColourTemperature: string_setf(text, "%dK", int32_t(v)); return true;
    case MTPPROPERTY_SonyAlpha_PXPhotos: string_setf(text, "%u photos", unsigned(v)); return true;
    case MTPPROPERTY_SonyAlpha_PXShootingInterval: string_setf(text, "%us", unsigned(v)); return true;
    // The raw value is in thousandths: 1500 becomes "1.5".
    case MTPPROPERTY_SonyAlpha_ZoomScale: string_setf(text, "%.1f", double(float(v) / 1000.0f)); return true;
    case MTPPROPERTY_SonyAlpha_ZoomInfo: string_setf(text, "%08X", unsigned(v)); return true;
    default: return false;
  }
}

}  // namespace

// Tries the most specific source first: the camera's own string, the names shared by the
// protocols, the Alpha names, the Alpha formats, and last the generic text.
// mtpdevice_sony_map_properties installs it on every binding, so the texts of composed properties
// can come from here too.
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
  // The tables and formats work on 32 bits, so only the low half of a 64-bit value takes part from
  // here on.
  const uint32_t v = uint32_t(raw);
  if (sony::named(k_texts, code, v, text)) return;
  // Names win over formats because alpha_format accepts every value of its codes. Asked first, it
  // would hide special entries such as the "AUTO" and "Shortest" ones wherever both cover the same
  // code.
  if (d.protocol == MTPPROTOCOL_SonyAlpha && (sony::named(k_alpha_texts, code, v, text) || alpha_format(code, v, text)))
    return;
  mtpdevice_generic_compute_property_str(d, text, value, code);
}

// ---- [SECTION] Bindings -------------------------------------------------------------------------

namespace {

mtpcameraproperty_t& binding_of(mtpdevice_t& d, camerapropertytype_t type) { return d.properties[type]; }

}  // namespace

using sony::bind;
using sony::bind_single;

// Gives every property its default binding first and then replaces those that need Sony's
// handling. It decides by the listed properties and by protocol_version, so both must be known
// before it runs.
void mtpdevice_sony_map_properties(mtpdevice_t& d) {
  for (mtpcameraproperty_t& b : d.properties) {
    mtpcameraproperty_map(b, d);
    // Needed on all bindings: the getters for pixel shift and quality assert that compute_str is
    // set.
    b.compute_str = mtpdevice_sony_compute_property_str;
  }
  // Version 300 cameras take any listed value; older ones only steps.
  const mtpcameraproperty_increment_t step = d.sony.protocol_version == 300 ? mtpdevice_generic_increment_cameraproperty
                                                                            : mtpdevice_sony_increment_cameraproperty;
  bind_single(d, CAMERAPROPERTYTYPE_Aperture, MTPPROPERTY_FNumber, step);
  bind_single(d, CAMERAPROPERTYTYPE_ShutterSpeed, MTPPROPERTY_SonyAlpha_ShutterSpeed, step);
  bind_single(d, CAMERAPROPERTYTYPE_ISO, MTPPROPERTY_SonyAlpha_ISO, step);
  bind_single(d, CAMERAPROPERTYTYPE_Exposure, MTPPROPERTY_ExposureBiasCompensation, step);

  mtpcameraproperty_t& quality = binding_of(d, CAMERAPROPERTYTYPE_Quality);
  // The pair with FileFormat is preferred when a camera lists both kinds. The choice rests on the
  // listed properties and not on protocol_version. With neither pair, quality keeps the default
  // binding from the loop above.
  if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_ImageSize) && mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_FileFormat))
    bind(quality, MTPPROPERTY_CompressionSetting, MTPPROPERTY_SonyAlpha_ImageSize, mtpdevice_sony_get_quality_v300,
         mtpdevice_sony_set_quality_v300, mtpdevice_generic_increment_cameraproperty);
  else if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_ImageSize) && mtpdevice_lists(d, MTPPROPERTY_CompressionSetting))
    bind(quality, MTPPROPERTY_CompressionSetting, MTPPROPERTY_SonyAlpha_ImageSize, mtpdevice_sony_get_quality_v200,
         mtpdevice_sony_set_quality_v200, mtpdevice_generic_increment_cameraproperty);

  // Only reading is special here; setting and stepping use the generic functions.
  if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_ColourTemperature))
    bind(binding_of(d, CAMERAPROPERTYTYPE_ColourTemperature), MTPPROPERTY_SonyAlpha_ColourTemperature,
         MTPPROPERTY_Undefined, mtpdevice_sony_get_colourtemperature, mtpdevice_generic_set_cameraproperty,
         mtpdevice_generic_increment_cameraproperty);

  // Storage is bound even when the camera has no StorageMode property. The binding then has an
  // undefined property, and its getter supplies a fixed entry instead.
  const bool storage = mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_StorageMode);
  bind(binding_of(d, CAMERAPROPERTYTYPE_Storage), storage ? MTPPROPERTY_SonyAlpha_StorageMode : MTPPROPERTY_Undefined,
       MTPPROPERTY_Undefined, mtpdevice_sony_get_storagemode, mtpdevice_sony_set_storagemode,
       mtpdevice_generic_increment_cameraproperty);

  // Both are required because the mode is made of two properties: the status says whether pixel
  // shift is on, and the photo count says which kind.
  if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_PXPhotos) && mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_PXShootStatus))
    bind(binding_of(d, CAMERAPROPERTYTYPE_PixelShiftMode), MTPPROPERTY_SonyAlpha_PXPhotos,
         MTPPROPERTY_SonyAlpha_PXShootStatus, mtpdevice_sony_get_pixelshiftmode, mtpdevice_sony_set_pixelshiftmode,
         mtpdevice_generic_increment_cameraproperty);
}

// ---- [SECTION] Stepped values, colour temperature and storage -----------------------------------

using sony::num_values;
using sony::value_text;

// Moves a property by a number of steps instead of writing a value, for cameras that accept only
// steps. The property's code itself serves as the control code of the device command.
bool mtpdevice_sony_increment_cameraproperty(mtpdevice_t& d, mtpcameraproperty_t& b, int32_t steps) {
  if (steps == 0) return true;
  // The step count travels as a signed 16-bit number, so -1 is sent as 0xFFFF. Without the limit,
  // 40000 steps up would wrap to -25536 and move the property down; limited, it becomes 32767.
  const int32_t n = steps < INT16_MIN ? INT16_MIN : steps > INT16_MAX ? INT16_MAX : steps;
  return mtpdevice_sony_send_devicecommand(d, uint16_t(b.property), uint16_t(int16_t(n)));
}

bool mtpdevice_sony_get_colourtemperature(mtpdevice_t& d, mtpcameraproperty_t& b) {
  return sony::get_colourtemperature(d, b, MTPPROPERTY_WhiteBalance);
}

bool mtpdevice_sony_get_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_StorageMode)) return mtpdevice_generic_get_cameraproperty(d, b);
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
  if (!mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_StorageMode)) return false;
  return mtpdevice_generic_set_cameraproperty(d, b, index);
}

// ---- [SECTION] Pixel shift ----------------------------------------------------------------------

bool mtpdevice_sony_get_pixelshiftmode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* photos = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_PXPhotos, false);
  const mtpdevicepropdesc_t* status = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_PXShootStatus, false);
  if (!photos || !status) return false;

  // Both versions are checked into variables before they are combined. Inside one || expression a
  // change in the first would skip the second, whose seen version would stay old and cause another
  // rebuild on the next call.
  const bool new_photos = version_cas(b.seen_desc_version, photos->desc_version);
  const bool new_status = version_cas(b.seen_desc_version2, status->desc_version);
  if (new_photos || new_status) {
    stringarray_scope texts;
    values_scope values;
    stringarray_append(texts, "Off");
    // Texts and values must stay in step, entry by entry. A value is the position in the camera's
    // list of photo counts, and -1 stands for "Off", which has no place in that list.
    array_append(values.get(), int32_t(-1));
    scratch_t text;
    const uint64_t n = num_values(*photos);
    // The upper bound keeps the position within the int32_t it is stored as.
    for (uint64_t i = 0; i < n && i <= uint64_t(INT32_MAX); ++i) {
      uint64_t count = 0;
      // Counts of 0 and 1 are left out, as are elements that cannot be read. An offer of 1, 4 and
      // 16 gives the values -1, 1 and 2, so an entry's index in the range need not equal its
      // position in the offer.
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
    // One settable property of the two is enough for the mode to count as writeable.
    const bool writeable = photos->getset != 0 || status->getset != 0;
    uint64_t on = 0, index = 0;
    bool found = false;
    // A status of 0 selects "Off" whatever the photo count says. A status that cannot be read as a
    // number is treated like one that is on, and the photo count decides.
    if (sony::scalar(status->current_value, on) && on == 0) {
      found = mtpcameraproperty_update_value(b, d, 0, writeable);
    } else if (mtpdevice_find_current(*photos, index)) {
      // Turns the position in the camera's offer into the index in the range. If the offer is 4
      // and 16, the values are -1, 0 and 1, so a current count of 16 at position 1 is found at k =
      // 2.
      for (uint64_t k = 0; k < array_size(b.values) && !found; ++k)
        if (array_get(b.values, k) == int32_t(index)) found = mtpcameraproperty_update_value(b, d, k, writeable);
    }
    // Reached, for example, when the status is on while the current count is 1, which has no
    // entry. The value is cleared so that no stale mode stays selected.
    if (!found) {
      TL_LOG_WARNING(Camera, "%s] pixel shift mode out of sync", TL_MTP_SERIAL(d));
      mtpcameraproperty_clear_value(b, d, writeable);
    }
  }
  return true;
}

// Takes an index into the range built by mtpdevice_sony_get_pixelshiftmode, so that getter must
// have filled b.values before; with an empty list every index is refused.
bool mtpdevice_sony_set_pixelshiftmode(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_PXPhotos) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_PXShootStatus))
    return false;
  if (index >= array_size(b.values)) return false;
  const int32_t entry = array_get(b.values, index);
  // The negative entry is "Off": it needs only the command, and the photo count is left as it is.
  if (entry < 0) return mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_PixelShift, 1);
  const bool on = mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_PixelShift, 2);
  // The entry passed here is the position in the camera's offer, not the number of photos. The
  // write is tried even if switching on was refused, but the result is true only when both
  // succeeded.
  const bool photos = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_PXPhotos, uint64_t(entry));
  return on && photos;
}

// ---- [SECTION] Quality --------------------------------------------------------------------------

namespace {

// Shared by the two getters below, which differ only in the property that tells the kind of file.
// Without a descriptor for both the kind and the image size nothing is composed.
bool get_quality(mtpdevice_t& d, mtpcameraproperty_t& b, mtpproperty_t kind_code) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* kind = mtpdevice_get_deviceprop(d, kind_code, false);
  const mtpdevicepropdesc_t* size = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize, false);
  if (!kind || !size) return false;
  return sony::compose_quality(d, b, *kind, *size);
}

}  // namespace

bool mtpdevice_sony_get_quality_v200(mtpdevice_t& d, mtpcameraproperty_t& b) {
  return get_quality(d, b, MTPPROPERTY_CompressionSetting);
}

bool mtpdevice_sony_get_quality_v300(mtpdevice_t& d, mtpcameraproperty_t& b) {
  return get_quality(d, b, MTPPROPERTY_SonyAlpha_FileFormat);
}

// Each entry of b.values packs two settings: the image size in the upper 16 bits and the
// compression in the lower 16. An entry of 0x00020003 means size 2 with compression 3.
bool mtpdevice_sony_set_quality_v200(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_CompressionSetting))
    return false;
  if (index >= array_size(b.values)) return false;
  const uint32_t next = uint32_t(array_get(b.values, index));
  const int32_t at = b.base ? b.base->index : -1;
  // The recorded index can be -1 or lie beyond the present list. The old setting then counts as
  // unknown and both halves are written.
  const bool known = at >= 0 && uint64_t(at) < array_size(b.values);
  const uint32_t old = known ? uint32_t(array_get(b.values, uint64_t(at))) : 0;
  // These cameras take one change at a time: only what differs is written.
  bool ok = true, wrote_size = false;
  // Going from 0x00010002 to 0x00010003 leaves the upper half equal, so only the compression is
  // written. Going to 0x00020003 writes the size first and then the compression.
  if (!known || (old >> 16) != (next >> 16)) {
    // The write stands before && ok so that it is carried out in any case; an earlier failure only
    // keeps the result false.
    ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize, uint64_t(next >> 16)) && ok;
    wrote_size = true;
  }
  if (!known || (old & 0xFFFF) != (next & 0xFFFF)) {
    // The 5 ms pause separates two writes in a row and is skipped when the size did not change.
    if (wrote_size) sony::pause(d, 5);
    ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_CompressionSetting, uint64_t(next & 0xFFFF)) && ok;
  }
  return ok;
}

// Unpacks the entry like the v200 setter, with the file format in the lower 16 bits. It does not
// compare with the current setting: both properties are written every time, the format first and
// without a pause.
bool mtpdevice_sony_set_quality_v300(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_FileFormat))
    return false;
  if (index >= array_size(b.values)) return false;
  const uint32_t next = uint32_t(array_get(b.values, index));
  const bool format = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_FileFormat, uint64_t(next & 0xFFFF));
  // Kept in its own variable so that the size is still sent after a refused format. A false result
  // can therefore mean that one of the two settings has changed.
  const bool size = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_ImageSize, uint64_t(next >> 16));
  return format && size;
}

}  // namespace tl
