// Nikon property bindings and display texts: which Nikon properties feed
// the camera's settings, the bulb flag from the shutter speed, the focus
// mode a lens switch fixes, and the texts of Nikon values.
//
// [SECTION] Bindings
// [SECTION] Binding hooks
// [SECTION] Display texts
#include <strings.h>

#include "mtp/nikon/mtpnikon_internal.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

// ---- [SECTION] Bindings -------------------------------------------------------------------------

namespace {

// Overwrites all the fields set here, so nothing of the standard binding's codes or functions
// lingers; in particular a second property code is cleared. A null text function, as the storage
// binding passes, leaves that binding without one.
void bind(mtpcameraproperty_t& b, mtpproperty_t code, mtpcameraproperty_get_t get, mtpcameraproperty_set_t set,
          mtpcameraproperty_str_t str) {
  b.property = code;
  b.property2 = MTPPROPERTY_Undefined;
  b.get = get;
  b.set = set;
  b.increment = mtpdevice_generic_increment_cameraproperty;
  b.compute_str = str;
}

// The AFModeSelect value of a lens or body switched to manual.
constexpr int64_t FOCUS_MF_FIXED = 3;

}  // namespace

void mtpdevice_nikon_map_properties(mtpdevice_t& d) {
  // Every standard binding shows Nikon texts; the Nikon table falls back to
  // the standard one for the codes it does not know.
  for (mtpcameraproperty_t& b : d.properties)
    if (b.compute_str) b.compute_str = mtpdevice_nikon_compute_property_str;
  // The replacements come after the loop, and each is made only when the camera lists the Nikon
  // property. Otherwise the standard binding stays in place with the text function it was just
  // given.
  mtpcameraproperty_t* p = d.properties;
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_RecordingMedia))
    bind(p[CAMERAPROPERTYTYPE_Storage], MTPPROPERTY_Nikon_RecordingMedia, mtpdevice_nikon_get_storagemode,
         mtpdevice_nikon_set_storagemode, nullptr);
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_ShutterSpeed))
    bind(p[CAMERAPROPERTYTYPE_ShutterSpeed], MTPPROPERTY_Nikon_ShutterSpeed, mtpdevice_nikon_get_shutterspeed,
         mtpdevice_nikon_set_shutterspeed, mtpdevice_nikon_compute_property_str);
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_AFModeSelect))
    bind(p[CAMERAPROPERTYTYPE_FocusMode], MTPPROPERTY_Nikon_AFModeSelect, mtpdevice_nikon_get_focusmode,
         mtpdevice_generic_set_cameraproperty, mtpdevice_nikon_compute_property_str);
  if (mtpdevice_lists(d, MTPPROPERTY_Nikon_WbColorTemp))
    bind(p[CAMERAPROPERTYTYPE_ColourTemperature], MTPPROPERTY_Nikon_WbColorTemp, mtpdevice_generic_get_cameraproperty,
         mtpdevice_generic_set_cameraproperty, mtpdevice_nikon_compute_property_str);
}

// ---- [SECTION] Binding hooks --------------------------------------------------------------------

bool mtpdevice_nikon_get_shutterspeed(mtpdevice_t& d, mtpcameraproperty_t& b) {
  // The bulb flag is taken from the text of the current value, so it depends on shutter_text
  // writing exactly "Bulb" for 0xFFFFFFFF; changing that word there would break the flag here.
  // With no current value the flag is left alone.
  const bool ok = mtpdevice_generic_get_cameraproperty(d, b);
  if (b.base) mtpdevice_update_bulb(d, strcasecmp(string_cstr(b.base->value), "Bulb") == 0);
  return ok;
}

bool mtpdevice_nikon_set_shutterspeed(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  return mtpdevice_generic_set_cameraproperty(d, b, index);
}

// The generic read runs first, then the value is set a second time with a stricter idea of whether
// it can be changed.
bool mtpdevice_nikon_get_focusmode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!mtpdevice_generic_get_cameraproperty(d, b)) return false;
  const mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, b.property);
  if (!desc) return false;
  // A value of 3, shown as "MF (fixed)", makes the setting read-only even when the descriptor says
  // it can be written.
  const int64_t value = nikon::scalar_of(desc->current_value);
  // A switch at manual fixes the mode: shown, not changeable from here.
  const bool writeable = desc->getset != 0 && value != FOCUS_MF_FIXED;
  uint64_t index = 0;
  if (nikon::find_enumerated(*desc, value, index) && mtpcameraproperty_update_value(b, d, index, writeable))
    return true;
  // The current value is not in the camera's own list, or the binding did not take it. The shown
  // value is cleared, so the previous mode does not stay on screen as if it were current.
  TL_LOG_WARNING(Camera, "%s] focusmode out of sync", TL_MTP_SERIAL(d));
  mtpcameraproperty_clear_value(b, d, writeable);
  return false;
}

// ---- [SECTION] Display texts --------------------------------------------------------------------

namespace {

// The camera's value is the index into these tables, so the order of the entries is part of their
// meaning and none may be inserted or sorted.
const char* const COMPRESSION_FULL[] = {"JPEG Basic", "JPEG Normal",      "JPEG Fine",         "TIFF",
                                        "RAW",        "RAW + JPEG Basic", "RAW + JPEG Normal", "RAW + JPEG Fine"};
// Without a TIFF entry, everything from RAW on sits one place lower than in the full table.
const char* const COMPRESSION_EARLY[] = {"JPEG Basic",       "JPEG Normal",       "JPEG Fine",      "RAW",
                                         "RAW + JPEG Basic", "RAW + JPEG Normal", "RAW + JPEG Fine"};
// The starred variants take the odd places up to 5, so RAW moves to 7 and the last entry is 13.
const char* const COMPRESSION_STARRED[] = {"JPEG Basic",
                                           "JPEG Basic *",
                                           "JPEG Normal",
                                           "JPEG Normal *",
                                           "JPEG Fine",
                                           "JPEG Fine *",
                                           "TIFF",
                                           "RAW",
                                           "RAW + JPEG Basic",
                                           "RAW + JPEG Basic *",
                                           "RAW + JPEG Normal",
                                           "RAW + JPEG Normal *",
                                           "RAW + JPEG Fine",
                                           "RAW + JPEG Fine *"};

// The bound comes from the array's own length, so adding a text to a table extends the accepted
// range by itself. Negative and too large values give "unknown" instead of reading outside the
// array.
template <size_t N>
const char* pick(const char* const (&texts)[N], int64_t v) {
  return v >= 0 && v < int64_t(N) ? texts[v] : "unknown";
}

// The same number means different things on different bodies: 4 is "RAW" in the full table, "RAW +
// JPEG Basic" in the early one and "JPEG Fine" in the starred one. A body's place in the model
// lists therefore decides whether its texts are right.
const char* compression_text(mtpmodel_t m, int64_t v) {
  constexpr mtpmodel_t full[] = {MTPMODEL_Nikon_D3,    MTPMODEL_Nikon_D3s,   MTPMODEL_Nikon_D3x,   MTPMODEL_Nikon_D4,
                                 MTPMODEL_Nikon_D4s,   MTPMODEL_Nikon_D90,   MTPMODEL_Nikon_D300,  MTPMODEL_Nikon_D300s,
                                 MTPMODEL_Nikon_D600,  MTPMODEL_Nikon_D610,  MTPMODEL_Nikon_D700,  MTPMODEL_Nikon_D750,
                                 MTPMODEL_Nikon_D800,  MTPMODEL_Nikon_D800E, MTPMODEL_Nikon_D810,  MTPMODEL_Nikon_D810A,
                                 MTPMODEL_Nikon_D3000, MTPMODEL_Nikon_D3100, MTPMODEL_Nikon_D3200, MTPMODEL_Nikon_D3300,
                                 MTPMODEL_Nikon_D3400, MTPMODEL_Nikon_D3500, MTPMODEL_Nikon_D5000, MTPMODEL_Nikon_D5100,
                                 MTPMODEL_Nikon_D5200, MTPMODEL_Nikon_D5300, MTPMODEL_Nikon_D5500, MTPMODEL_Nikon_D5600,
                                 MTPMODEL_Nikon_D7000, MTPMODEL_Nikon_D7100, MTPMODEL_Nikon_D7200, MTPMODEL_Nikon_Df};
  constexpr mtpmodel_t early[] = {MTPMODEL_Nikon_D40, MTPMODEL_Nikon_D60, MTPMODEL_Nikon_D80, MTPMODEL_Nikon_D200};
  if (nikon::is_one_of(m, full)) return pick(COMPRESSION_FULL, v);
  if (nikon::is_one_of(m, early)) return pick(COMPRESSION_EARLY, v);
  // A model in neither list is read with the starred table, so a newly added body gets these texts
  // unless it is put in one of the lists.
  return pick(COMPRESSION_STARRED, v);
}

// Numerator in the high half, denominator in the low half.
bool shutter_text(string_t& text, uint32_t v) {
  // The three special values are tested before the number is split, because 0xFFFFFFFF would
  // otherwise pass as 65535/65535 and be shown as 1 second.
  if (v == 0xFFFFFFFFu) return string_set(text, "Bulb"), true;
  if (v == 0xFFFFFFFEu) return string_set(text, "Flash"), true;
  if (v == 0xFFFFFFFDu) return string_set(text, "Time"), true;
  // For example, 0x000100FA splits into 1 and 250 and is shown as "1/250", while 0x001E0001 splits
  // into 30 and 1 and is shown as "30".
  const unsigned num = v >> 16, den = v & 0xFFFF;
  // No quotient of a zero: the camera's raw number is shown instead.
  if (den == 0 || num == 0) return false;
  if (den == 1)
    string_setf(text, "%u", num);
  else if (num == 1)
    string_setf(text, "%u/%u", 1u, den);
  else {
    // Fractions with neither part equal to 1 are shown as a decimal: 13/10 gives "1.3", and 10/13
    // is below one second, so it is turned over and gives "1/1.3".
    const float q = float(num) / float(den);
    if (q >= 1.0f)
      string_setf(text, "%g", double(q));
    else
      string_setf(text, "1/%g", double(1.0f / q));
  }
  return true;
}

}  // namespace

void mtpdevice_nikon_compute_property_str(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value,
                                          mtpproperty_t code) {
  const int64_t v = nikon::scalar_of(value);
  // INT64_MIN marks a value that has no scalar reading, such as a text, so the generic function
  // formats it from the raw value.
  if (v == INT64_MIN) {
    mtpdevice_generic_compute_property_str(d, text, value, code);
    return;
  }
  const int iv = int(int32_t(v));
  switch (code) {
    case MTPPROPERTY_CompressionSetting: string_set(text, compression_text(d.model, v)); return;
    case MTPPROPERTY_Nikon_WbColorTemp: string_setf(text, "%dK", iv); return;
    case MTPPROPERTY_Nikon_AfAtLiveView: {
      const char* const texts[] = {"Face Detection AF", "Wide Area AF", "Normal Area AF", "Target Tracking AF"};
      // A mode beyond the known texts is shown as its number, which keeps an unfamiliar setting
      // distinguishable.
      if (v >= 0 && v < 4)
        string_set(text, texts[v]);
      else
        string_setf(text, "%d", iv);
      return;
    }
    case MTPPROPERTY_Nikon_ShutterSpeed:
      // The conversion to 32 bits gives back the camera's bit pattern whether the value arrived
      // signed or unsigned, so the special values match in both cases. A false result has written
      // no text, and the generic function supplies it.
      if (!shutter_text(text, uint32_t(v))) mtpdevice_generic_compute_property_str(d, text, value, code);
      return;
    case MTPPROPERTY_Nikon_ExternalDCIN:
      if (v == 0 || v == 1)
        string_set(text, v == 0 ? "Not Connected" : "Connected");
      else
        string_setf(text, "%d", iv);
      return;
    case MTPPROPERTY_Nikon_USBSpeed: {
      const char* const texts[] = {"Full Speed", "High Speed", "Super Speed"};
      if (v >= 0 && v < 3)
        string_set(text, texts[v]);
      else
        string_setf(text, "%d", iv);
      return;
    }
    case MTPPROPERTY_Nikon_AFModeSelect: {
      // Entry 3 must stay the fixed manual focus, the value that the focus-mode getter treats as
      // read-only. Unlike most cases here, a value past the table becomes "unknown" and not a
      // number.
      const char* const texts[] = {"AF Single", "AF Continuous", "AF Auto", "MF (fixed)", "MF"};
      string_set(text, pick(texts, v));
      return;
    }
    case MTPPROPERTY_Nikon_LiveViewStatus:
    case MTPPROPERTY_Nikon_CameraLiveViewStatus:
    case MTPPROPERTY_Nikon_ApplicationMode:
      if (v == 0 || v == 1)
        string_set(text, v == 0 ? "disabled" : "enabled");
      else
        string_setf(text, "%d", iv);
      return;
    case MTPPROPERTY_Nikon_LiveViewImageZoomRatio:
    case MTPPROPERTY_Nikon_LiveViewZoomArea: string_setf(text, "%d", iv); return;
    case MTPPROPERTY_Nikon_LiveViewImageSize: {
      const char* const texts[] = {"QVGA", "VGA", "XGA"};
      // These values start at 1, hence the shift by one: 2 is texts[1], "VGA". A 0 or a 4 is shown
      // as a number.
      if (v >= 1 && v <= 3)
        string_set(text, texts[v - 1]);
      else
        string_setf(text, "%d", iv);
      return;
    }
    // Codes without Nikon texts end here, which is what lets the standard bindings share this
    // function.
    default: mtpdevice_generic_compute_property_str(d, text, value, code); return;
  }
}

}  // namespace tl
