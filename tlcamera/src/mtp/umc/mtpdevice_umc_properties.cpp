// Sony UMC-R10C properties: the all-properties read that keeps every
// descriptor current, the descriptor hooks, the bindings, stepped values,
// the composed quality, colour temperature and the display texts.
//
// [SECTION] All-properties read
// [SECTION] Descriptor hooks
// [SECTION] Display texts
// [SECTION] Bindings
// [SECTION] Stepped values and colour temperature
// [SECTION] Quality
#include <strings.h>

#include "mtp/umc/mtpumc_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtpsony.h"

namespace tl {

namespace {

using desc_scope = scoped<mtpdevicepropdesc_t, mtpdevicepropdesc_init, mtpdevicepropdesc_term>;

// The entry layout is Sony's block entry without the second value list.
constexpr uint32_t ENTRY_VERSION = 200;

// Leaves the text empty for a descriptor without a valid value, so the caller can compare it with
// an earlier text. It calls the compute_str hook unchecked and relies on the parse having tested
// the hook first.
void umc_value_text(mtpdevice_t& d, const mtpdevicepropdesc_t& desc, string_t& text) {
  string_clear(text);
  if (desc.is_valid) d.hooks.compute_str(d, text, desc.current_value, desc.property);
}

}  // namespace

// ---- [SECTION] All-properties read --------------------------------------------------------------

bool mtpdevice_umc_parse_allextdevicepropinfo(mtpdevice_t& d, const mtpbuffer_t& buf) {
  // The hook is called from inside the walk without another test, so a device lacking it is turned
  // away before any descriptor is touched.
  if (!TL_ASSERT(d.hooks.compute_str != nullptr)) return false;
  uint64_t pos = 0, count = 0;
  if (!mtpbuffer_extract(buf, pos, count)) {
    TL_LOG_ERROR(Camera, "%s] failed to extract UMC property info: count", TL_MTP_SERIAL(d));
    return false;
  }
  const uint64_t size = mtpbuffer_num_bytes(buf);
  scratch_t before, after;
  mtpdatavalue_scope old;
  // The count is the camera's: only the bytes present bound the walk.
  for (uint64_t i = 0; i < count; ++i) {
    // The property code is read through a copy of the position. pos itself must still point at the
    // code afterwards, because the descriptor extract below starts from there.
    uint64_t at = pos;
    uint16_t code = 0;
    // A count larger than the data stops here instead of looping on. With a count of 3 and bytes
    // for two entries, i is 2 and the log says the data ends after 2 of 3. The entries already
    // read keep their new values; nothing is rolled back.
    if (pos >= size || !mtpbuffer_extract(buf, at, code)) {
      TL_LOG_ERROR(Camera, "%s] UMC property info ends after %llu of %llu entries", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(i), static_cast<unsigned long long>(count));
      return false;
    }
    bool changed = false;
    mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, mtpproperty_t(code));
    if (!desc) {
      // Entries carry no length: one the camera does not list is read
      // through anyway, so the next entry is found.
      desc_scope scratch;
      // The throwaway descriptor gets the same protocol and code as a real one, and the extract
      // moves pos past the entry. What it read is dropped when the scope ends.
      mtpdevicepropdesc_alloc(scratch, d.protocol, mtpproperty_t(code));
      if (!mtpdevice_sony_devicepropdesc_extract(scratch, ENTRY_VERSION, buf, pos, changed)) {
        TL_LOG_ERROR(Camera, "%s] UMC property info unreadable from entry %llu of %llu", TL_MTP_SERIAL(d),
                     static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(count));
        return false;
      }
      continue;
    }
    // The old value is kept, not shown: most entries are unchanged, and a
    // display text costs more than the whole entry.
    const bool had = desc->is_valid;
    // This has to happen before the extract, which overwrites current_value. Without a valid old
    // value the before text stays empty, so a first value with a text is logged as a change.
    if (had) mtpdatavalue_set(old.get(), desc->current_value);
    // Past an entry that cannot be read nothing can be found.
    if (!mtpdevice_sony_devicepropdesc_extract(*desc, ENTRY_VERSION, buf, pos, changed)) {
      TL_LOG_ERROR(Camera, "%s] UMC property info unreadable from entry %llu of %llu", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(count));
      return false;
    }
    if (!changed) continue;
    if (desc->property == MTPPROPERTY_SonyUMC_ColourTemperature) mtpdataset_fill(desc->dataset);
    string_clear(before);
    if (had) d.hooks.compute_str(d, before, old.get(), desc->property);
    umc_value_text(d, *desc, after);
    // The texts are compared, not the raw values, so a change that leaves the display text the
    // same updates the descriptor without a log line.
    if (!string_eq(before.str, after.str)) {
      char hex[8];
      TL_LOG_INFO(Camera, "%s] PTP property value: %s - %s", TL_MTP_SERIAL(d),
                  sony::property_name(d, desc->property, hex), TL_LOG_TEXT(after.str));
    }
  }
  return true;
}

// The poll's entry point: it reads the whole property block, lets the parse update the
// descriptors, then derives the bulb and power zoom states. Those two steps follow even when the
// read fails, and then work from what is already held.
void mtpdevice_umc_sdio_getallextdevicepropinfo(mtpdevice_t& d) {
  {
    mtpcontext_scope context;
    mtpbuffer_t& buf = mtpcontext_buffer(context);
    if (mtpdevice_read(d, buf, MTPCOMMAND_SonyUMC_SDIO_GetAllExtDevicePropInfo, nullptr, 0)) {
      // The result is not needed here. A parse that stops part way has still updated the entries
      // before the stop, so the bindings are marked for recomputing either way.
      mtpdevice_umc_parse_allextdevicepropinfo(d, buf);
      // Every binding is recomputed from what was just read.
      mtpdevice_set_delta(d, CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange);
    }
  }
  const string_t& shutter = d.camera.properties[CAMERAPROPERTYTYPE_ShutterSpeed].value;
  // Bulb is recognised by its display text. formatted() writes this word for MTPUMC_SHUTTER_BULB,
  // so the two spellings must stay alike apart from case.
  mtpdevice_update_bulb(d, strcasecmp(string_cstr(shutter), "Bulb") == 0);
  const mtpdevicepropdesc_t* zoom = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyUMC_ZoomInfo, true);
  // The type and the emptiness are tested before the first byte is taken as the position.
  // mtpdevice_umc_compute_property_str shows the same byte as a percentage.
  if (zoom && zoom->current_value.type == MTPDATATYPE_AUINT8 && !array_is_empty(zoom->current_value.au8))
    mtpdevice_update_powerzoom(d, int32_t(array_get(zoom->current_value.au8, 0)));
}

// ---- [SECTION] Descriptor hooks -----------------------------------------------------------------

bool mtpdevice_umc_read_devicepropdesc(mtpdevice_t&, mtpdevicepropdesc_t& desc) {
  // The poll reads every property.
  desc.desc_stale = false;
  return true;
}

// Clears the stale mark and reports success without any transfer. The value stays as the last
// all-properties read left it.
bool mtpdevice_umc_read_devicepropvalue(mtpdevice_t&, mtpdevicepropdesc_t& desc) {
  desc.value_stale = false;
  return true;
}

// Sends the value as the data of the command and the property code as its single parameter. The
// descriptor's own value is not altered here; the next all-properties read brings in what the
// camera made of the request.
bool mtpdevice_umc_write_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  // The payload must hold the value and nothing else, so the buffer is emptied before it is
  // written.
  mtpbuffer_clear(buf);
  if (!mtpbuffer_write(buf, value)) {
    TL_LOG_ERROR(Camera, "%s] failed to fill PTP transfer buffer", TL_MTP_SERIAL(d));
    return false;
  }
  const uint32_t param = uint32_t(desc.property);
  return mtpdevice_write(d, buf, MTPCOMMAND_SonyUMC_SDIO_SetExtDevicePropValue, &param, 1);
}

// ---- [SECTION] Display texts --------------------------------------------------------------------

namespace {

using sony::valuetext_t;

// Rows are keyed by property code and raw value together, since values repeat between properties:
// 0x8004 is a timer under 0xD6B0 and a focus mode under 0xD6CB. A value without a row goes on to
// formatted() and then to the generic text. The word RAW matters beyond display, because
// mtpdevice_umc_set_quality looks for it in the quality text.
const valuetext_t k_umc_texts[] = {
    {0xD6B0, 1, "Single Frame"},
    {0xD6B0, 0x8004, "10s Timer"},
    {0xD6B0, 0x8005, "2s Timer"},
    {0xD6B0, 0x8013, "Continuous"},
    {0xD6B0, 0x8014, "Speed Priority Continuous"},
    {0xD6B3, 1, "3:2"},
    {0xD6B3, 2, "16:9"},
    {0xD6B7, 1, "Large"},
    {0xD6B7, 2, "Medium"},
    {0xD6B7, 3, "Small"},
    {0xD6B8, 2, "AUTO"},
    {0xD6B8, 4, "Daylight"},
    {0xD6B8, 6, "Tungsten"},
    {0xD6B8, 0x8002, "Fluorescent Cool White"},
    {0xD6B8, 0x8003, "Fluorsecent Day White"},
    {0xD6B8, 0x8004, "Fluorsecent Daylight"},
    {0xD6B8, 0x8010, "Cloudy"},
    {0xD6B8, 0x8012, "Custom Colour Temp"},
    {0xD6B9, 2, "JPEG Normal"},
    {0xD6B9, 3, "JPEG Fine"},
    {0xD6B9, 0x13, "RAW + JPEG Normal"},
    {0xD6CB, 1, "MF"},
    {0xD6CB, 2, "AF Single"},
    {0xD6CB, 0x8004, "AF Continuous"},
    {0xD6CC, 1, "Manual"},
    {0xD6CC, 2, "Program"},
    {0xD6CC, 3, "Aperture Priority"},
    {0xD6CC, 4, "Shutter Priority"},
    {0xD6CC, 0x8000, "Intelligent AUTO"},
    {0xD6CC, 0x8001, "Superior AUTO"},
    {0xD6CC, 0x8050, "Movie Program"},
    {0xD6CC, 0x8051, "Movie Aperture Priority"},
    {0xD6CC, 0x8052, "Movie Shutter Priority"},
    {0xD6CC, 0x8053, "Movie Manual"},
    {0xD6CC, 0x8054, "Movie Intelligent AUTO"},
    {0xD6CF, 1, "Disk"},
    {0xD6CF, 2, "Card"},
    {0xD6F1, 1, "USB"},
    {0xD6F1, 14, "Battery & USB"},
};

// Pairs a compensation in thousandths with its text, rounded to one decimal as in 300 for "0.3"
// and 700 for "0.7". Only exact values match.
struct exposuretext_t {
  int32_t value;
  const char* text;
};

const exposuretext_t k_exposures[] = {
    {-3000, "-3.0"}, {-2700, "-2.7"}, {-2300, "-2.3"}, {-2000, "-2.0"}, {-1700, "-1.7"},
    {-1300, "-1.3"}, {-1000, "-1.0"}, {-700, "-0.7"},  {-300, "-0.3"},  {0, "0.0"},
    {300, "0.3"},    {700, "0.7"},    {1000, "1.0"},   {1300, "1.3"},   {1700, "1.7"},
    {2000, "2.0"},   {2300, "2.3"},   {2700, "2.7"},   {3000, "3.0"},
};

// Tested before the ISO is printed as a number; otherwise automatic would show as 16777215.
constexpr uint32_t ISO_AUTO = 0xFFFFFF;

// Texts that follow from the value itself.
bool formatted(mtpproperty_t code, uint64_t raw, string_t& text) {
  // Each path that returns false leaves the text untouched, so the caller can pass the same string
  // on to the generic formatting.
  switch (code) {
    case MTPPROPERTY_SonyUMC_ExposureCompensation: {
      // raw carries signed values in an unsigned type, and the casts bring the sign back: low 32
      // bits of 0xFFFFFED4 become -300, which the table shows as "-0.3".
      const int32_t v = int32_t(int64_t(raw));
      for (const exposuretext_t& e : k_exposures) {
        if (e.value != v) continue;
        string_set(text, e.text);
        return true;
      }
      return false;
    }
    case MTPPROPERTY_SonyUMC_FNumber: {
      const uint32_t v = uint32_t(raw);
      // The f-number comes in hundredths. 280 gives "2.8", while 800 divides evenly and gives "8"
      // without a decimal.
      if (v % 100 != 0)
        string_setf(text, "%.1f", double(float(v) / 100.0f));
      else
        string_setf(text, "%d", int(v / 100));
      return true;
    }
    case MTPPROPERTY_SonyUMC_ShutterSpeed: {
      const uint32_t v = uint32_t(raw);
      // Bulb is a marker and not a speed, so it is caught before the shared Sony formatting sees
      // it.
      if (v == MTPUMC_SHUTTER_BULB) {
        string_set(text, "Bulb");
        return true;
      }
      sony::shutterspeed_str(v, text);
      return true;
    }
    case MTPPROPERTY_SonyUMC_ColourTemperature: string_setf(text, "%dK", int32_t(raw)); return true;
    case MTPPROPERTY_SonyUMC_ISO:
      if (uint32_t(raw) == ISO_AUTO)
        string_set(text, "AUTO");
      else
        string_setf(text, "%d", int32_t(raw));
      return true;
    default: return false;
  }
}

}  // namespace

// Tries the most specific form first: the zoom array, then the table of names, then formatted(),
// and last the generic text. Arrays other than a filled zoom array leave early, because the later
// lookups need a single number.
void mtpdevice_umc_compute_property_str(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value,
                                        mtpproperty_t code) {
  if (code == MTPPROPERTY_SonyUMC_ZoomInfo && value.type == MTPDATATYPE_AUINT8 && !array_is_empty(value.au8)) {
    string_setf(text, "%u %%", unsigned(array_get(value.au8, 0)));
    return;
  }
  uint64_t raw = 0;
  if (value.type != MTPDATATYPE_STR && !umc::scalar(value, raw)) {
    // An array where a number belongs: only the tables' own form can show it.
    mtpproperty_compute_str(d.protocol, code, value, text);
    return;
  }
  // For a string raw is still 0, so the type is tested again to keep that 0 out of the lookups.
  // Strings go straight to the generic text.
  if (value.type != MTPDATATYPE_STR && (sony::named(k_umc_texts, code, raw, text) || formatted(code, raw, text)))
    return;
  mtpdevice_generic_compute_property_str(d, text, value, code);
}

// ---- [SECTION] Bindings -------------------------------------------------------------------------

using sony::bind;
using sony::bind_single;

// Prepares every slot first and then binds the ones this camera serves. The step bindings send a
// control command to the camera, while the pick bindings use the generic increment.
void mtpdevice_umc_map_properties(mtpdevice_t& d) {
  for (mtpcameraproperty_t& b : d.properties) {
    mtpcameraproperty_map(b, d);
    // Given to every slot, bound or not; mtpdevice_umc_get_quality asserts that it is there.
    b.compute_str = d.hooks.compute_str;
  }
  // The camera steps these itself.
  const mtpcameraproperty_increment_t step = mtpdevice_umc_increment_cameraproperty;
  const mtpcameraproperty_increment_t pick = mtpdevice_generic_increment_cameraproperty;
  bind_single(d, CAMERAPROPERTYTYPE_Aperture, MTPPROPERTY_SonyUMC_FNumber, step);
  bind_single(d, CAMERAPROPERTYTYPE_ShutterSpeed, MTPPROPERTY_SonyUMC_ShutterSpeed, step);
  bind_single(d, CAMERAPROPERTYTYPE_ISO, MTPPROPERTY_SonyUMC_ISO, step);
  bind_single(d, CAMERAPROPERTYTYPE_Exposure, MTPPROPERTY_SonyUMC_ExposureCompensation, step);
  // Quality is composed from two properties and writes both, so it is bound only when the camera
  // lists both.
  if (mtpdevice_lists(d, MTPPROPERTY_SonyUMC_CompressionSetting) && mtpdevice_lists(d, MTPPROPERTY_SonyUMC_ImageSize))
    bind(d.properties[CAMERAPROPERTYTYPE_Quality], MTPPROPERTY_SonyUMC_CompressionSetting,
         MTPPROPERTY_SonyUMC_ImageSize, mtpdevice_umc_get_quality, mtpdevice_umc_set_quality, pick);
  bind_single(d, CAMERAPROPERTYTYPE_ProgramMode, MTPPROPERTY_SonyUMC_ExposureMode, pick);
  bind_single(d, CAMERAPROPERTYTYPE_FocusMode, MTPPROPERTY_SonyUMC_FocusMode, pick);
  bind_single(d, CAMERAPROPERTYTYPE_DriveMode, MTPPROPERTY_SonyUMC_DriveMode, pick);
  bind_single(d, CAMERAPROPERTYTYPE_WhiteBalance, MTPPROPERTY_SonyUMC_WhiteBalance, pick);
  // The extra getter brings in the white balance, which a plain single binding would not consult.
  bind_single(d, CAMERAPROPERTYTYPE_ColourTemperature, MTPPROPERTY_SonyUMC_ColourTemperature, pick,
              mtpdevice_umc_get_colourtemperature);
  bind_single(d, CAMERAPROPERTYTYPE_Storage, MTPPROPERTY_SonyUMC_SaveMedia, pick);
}

// ---- [SECTION] Stepped values and colour temperature --------------------------------------------

bool mtpdevice_umc_increment_cameraproperty(mtpdevice_t& d, mtpcameraproperty_t& b, int32_t steps) {
  if (steps == 0) return true;
  // The property's code serves as the control code, and the sign of steps gives the direction. No
  // new value is computed here; it arrives with a later poll.
  return mtpdevice_umc_sdio_controldevice(d, uint16_t(b.property), steps);
}

bool mtpdevice_umc_get_colourtemperature(mtpdevice_t& d, mtpcameraproperty_t& b) {
  return sony::get_colourtemperature(d, b, MTPPROPERTY_SonyUMC_WhiteBalance);
}

// ---- [SECTION] Quality --------------------------------------------------------------------------

bool mtpdevice_umc_get_quality(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* size = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyUMC_ImageSize, false);
  if (!size) return false;
  const mtpdevicepropdesc_t* kind = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyUMC_CompressionSetting, false);
  if (!kind) return true;
  return sony::compose_quality(d, b, *kind, *size);
}

// Splits one composed choice into two property writes. Each entry of b.values holds the size in
// the upper 16 bits and the compression in the lower: 0x00020003 is size 2, "Medium", with
// compression 3, "JPEG Fine". Both descriptors must exist before either write, so a missing one
// cannot leave the choice half applied.
bool mtpdevice_umc_set_quality(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyUMC_ImageSize) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyUMC_CompressionSetting))
    return false;
  if (index >= array_size(b.values)) return false;
  const uint32_t v = uint32_t(array_get(b.values, index));
  // From a RAW quality the compression changes first, so the camera never
  // holds RAW at a size other than the large one.
  const bool from_raw = b.base && sony::contains(b.base->value, "RAW");
  bool first = false, second = false;
  if (from_raw) {
    first = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyUMC_CompressionSetting, uint64_t(v & 0xFFFF));
    second = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyUMC_ImageSize, uint64_t(v >> 16));
  } else {
    // On the way to RAW the size goes first. From a medium JPEG to large RAW + JPEG, size 1 is set
    // before compression 0x13, so RAW never meets the medium size.
    first = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyUMC_ImageSize, uint64_t(v >> 16));
    second = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyUMC_CompressionSetting, uint64_t(v & 0xFFFF));
  }
  // The second write is attempted even when the first fails, and success needs both. A first write
  // that went through is not undone.
  return first && second;
}

}  // namespace tl
