// Nikon display texts and property bindings: the text tables by model and
// value (shutter speeds included, a zero denominator among them), the bulb
// flag from the shutter speed, a focus mode fixed by the lens switch, the
// composed quality with Nikon texts and the colour temperature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtpdevice_test_support.h"
#include "nikoncamera.h"
#include "tl/mtp/mtpnikon.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using mtpdevicetest::value_scope;

namespace {

// The value is 64 bits wide so that one column holds both -1 and 0xFFFFFFFF; text_of narrows it to
// the member that the type selects.
struct text_case_t {
  mtpmodel_t model;
  uint16_t code;
  mtpdatatype_t type;
  int64_t value;
  const char* text;
};

// Packs a shutter speed as the camera sends it, numerator in the high 16 bits and denominator in
// the low 16: speed(1, 125) is 0x0001007D. Nothing is masked, so a denominator above 0xFFFF would
// spill into the numerator.
uint32_t speed(uint32_t num, uint32_t den) { return num << 16 | den; }

// Runs the Nikon text hook on one bare value, with no camera involved. Only the three types named
// in the switch get their own member; any other type is stored as u32, so a row with a wider or
// signed 16-bit type would need a new case here.
std::string text_of(mtpdevice_t& d, uint16_t code, mtpdatatype_t type, int64_t v) {
  value_scope value;
  mtpdatavalue_alloc(value, type);
  switch (type) {
    case MTPDATATYPE_INT8: value->i8 = int8_t(v); break;
    case MTPDATATYPE_UINT8: value->u8 = uint8_t(v); break;
    case MTPDATATYPE_UINT16: value->u16 = uint16_t(v); break;
    default: value->u32 = uint32_t(v); break;
  }
  string_scope text;
  mtpdevice_nikon_compute_property_str(d, text, value, mtpproperty_t(code));
  return str(text);
}

class MtpNikonProperties : public device_test {
 protected:
  // Built on the base fixture's cam, which is constructed before this member and destroyed after
  // it.
  ptptest::nikoncamera nikon{cam};
  const cameraproperty_t& property(camerapropertytype_t t) { return camera().properties[t]; }
  // Copies the offered texts in their order, so a comparison with a vector checks order and
  // duplicates as well as content.
  std::vector<std::string> range(camerapropertytype_t t) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < stringarray_size(property(t).range); ++i)
      out.push_back(str(stringarray_get(property(t).range, i)));
    return out;
  }
};

}  // namespace

TEST(MtpNikonTexts, TextTables) {
  constexpr mtpdatatype_t U8 = MTPDATATYPE_UINT8, U16 = MTPDATATYPE_UINT16, U32 = MTPDATATYPE_UINT32;
  const mtpmodel_t D90 = MTPMODEL_Nikon_D90, D80 = MTPMODEL_Nikon_D80, Z9 = MTPMODEL_Nikon_Z_9;
  // The same code and value can read differently by model: 0x5004 with 3 is "TIFF" on the D90 but
  // "RAW" on the D80. Speeds are reduced, so 10/40 becomes "1/4", while 13/10 becomes the decimal
  // "1.3". A value outside its table gives "unknown" for some codes and its plain number for
  // others, and the rows pin down which.
  const text_case_t cases[] = {
      {D90, 0xD100, U32, speed(1, 125), "1/125"},
      {D90, 0xD100, U32, speed(30, 1), "30"},
      {D90, 0xD100, U32, speed(13, 10), "1.3"},
      {D90, 0xD100, U32, speed(10, 40), "1/4"},
      {D90, 0xD100, U32, speed(1, 3), "1/3"},
      {D90, 0xD100, U32, 0xFFFFFFFF, "Bulb"},
      {D90, 0xD100, U32, 0xFFFFFFFE, "Flash"},
      {D90, 0xD100, U32, 0xFFFFFFFD, "Time"},
      {Z9, 0x5004, U8, 5, "JPEG Fine *"},
      {Z9, 0x5004, U8, 13, "RAW + JPEG Fine *"},
      {Z9, 0x5004, U8, 14, "unknown"},
      {D90, 0x5004, U8, 5, "RAW + JPEG Basic"},
      {D90, 0x5004, U8, 3, "TIFF"},
      {D90, 0x5004, U8, 8, "unknown"},
      {D80, 0x5004, U8, 3, "RAW"},
      {D80, 0x5004, U8, 7, "unknown"},
      {D90, 0x5004, MTPDATATYPE_INT8, -1, "unknown"},
      {D90, 0xD01E, U16, 5500, "5500K"},
      {D90, 0xD05D, U8, 0, "Face Detection AF"},
      {D90, 0xD05D, U8, 2, "Normal Area AF"},
      {D90, 0xD05D, U8, 3, "Target Tracking AF"},
      {D90, 0xD05D, U8, 9, "9"},
      {D90, 0xD101, U8, 0, "Not Connected"},
      {D90, 0xD101, U8, 1, "Connected"},
      {D90, 0xD101, U8, 5, "5"},
      {D90, 0xD10C, U8, 2, "Super Speed"},
      {D90, 0xD10C, U8, 3, "3"},
      {D90, 0xD161, U8, 3, "MF (fixed)"},
      {D90, 0xD161, U8, 4, "MF"},
      {D90, 0xD161, U8, 5, "unknown"},
      {D90, 0xD1A2, U8, 1, "enabled"},
      {D90, 0xD1B8, U8, 0, "disabled"},
      {D90, 0xD1F0, U8, 7, "7"},
      {D90, 0xD1A3, U8, 5, "5"},
      {D90, 0xD1BD, U16, 720, "720"},
      {D90, 0xD1AC, U8, 1, "QVGA"},
      {D90, 0xD1AC, U8, 3, "XGA"},
      {D90, 0xD1AC, U8, 0, "0"},
  };
  for (const text_case_t& c : cases) {
    // The code is printed in decimal, so a failure in an 0xD100 row shows up as 53504.
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.value));
    mtpdevice_scope d;
    // Model and protocol are the only inputs set on the fresh device; the texts need no
    // connection.
    d->model = c.model;
    d->protocol = MTPPROTOCOL_Nikon;
    EXPECT_EQ(text_of(d, c.code, c.type, c.value), c.text);
  }
}

TEST(MtpNikonTexts, AShutterSpeedWithoutADenominatorIsNotDivided) {
  mtpdevice_scope d;
  d->protocol = MTPPROTOCOL_Nikon;
  // Covers a zero in either half and in both. The trace shows the packed number: 327680 for 5/0, 0
  // for 0/0 and 7 for 0/7.
  for (uint32_t v : {speed(5, 0), speed(0, 0), speed(0, 7)}) {
    SCOPED_TRACE(v);
    value_scope value;
    mtpdatavalue_alloc(value, MTPDATATYPE_UINT32);
    value->u32 = v;
    string_scope standard;
    // The expected text is taken from the generic function for the same raw value instead of a
    // literal, so the test holds the Nikon hook to the standard fallback whatever its wording is.
    mtpdevice_generic_compute_property_str(d, standard, value, MTPPROPERTY_Nikon_ShutterSpeed);
    EXPECT_EQ(text_of(d, 0xD100, MTPDATATYPE_UINT32, v), str(standard));
  }
}

TEST_F(MtpNikonProperties, ShutterSpeedBulbSetsTheBulbFlag) {
  // The camera starts at 1/125 and lists bulb as the all-ones value, which must show up in the
  // range as "Bulb".
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_ShutterSpeed, 0x0006, speed(1, 125),
                                              {speed(1, 125), speed(30, 1), 0xFFFFFFFFu}));
  connect();
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_ShutterSpeed].property, MTPPROPERTY_Nikon_ShutterSpeed);
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_ShutterSpeed), (std::vector<std::string>{"1/125", "30", "Bulb"}));
  EXPECT_FALSE(camera().bulb.is_enabled);
  // Properties are set by their display text. The flag is checked only after another cycle, once
  // the new value has come back from the camera.
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ShutterSpeed, cameratest::text("Bulb")));
  cycle_after(1000);
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ShutterSpeed).value), "Bulb");
  EXPECT_TRUE(camera().bulb.is_enabled);
  // Leaving bulb must clear the flag again, not just change the text.
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ShutterSpeed, cameratest::text("30")));
  cycle_after(1000);
  EXPECT_FALSE(camera().bulb.is_enabled);
}

TEST_F(MtpNikonProperties, AFocusModeFixedByTheSwitchCannotBeChanged) {
  tltest::log_capture log;
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_AFModeSelect, 0x0002, 0, {0, 1, 3, 4}));
  connect();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_FocusMode).value), "AF Single");
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_FocusMode).is_writeable);
  // Value 3 is the mode imposed by the lens switch. It is in the enumeration like the others, so
  // the lock has to come from the value itself and not from the list.
  cam.set_property_value(ptptest::NIKON_AFModeSelect, 3, true);
  cycle_after(1000);
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_FocusMode).value), "MF (fixed)");
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_FocusMode).is_writeable);
  // "AF Single" is still a listed mode here; the set is refused because the property is locked.
  EXPECT_FALSE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_FocusMode, cameratest::text("AF Single")));
  // An unlisted value leaves the text empty and also lifts the lock, since the lock belongs to
  // value 3 alone.
  cam.set_property_value(ptptest::NIKON_AFModeSelect, 2, true);  // not in the list
  cycle_after(1000);
  EXPECT_TRUE(log.contains("focusmode out of sync"));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_FocusMode).value), "");
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_FocusMode).is_writeable);
}

TEST_F(MtpNikonProperties, QualityAndColourTemperatureShowNikonTexts) {
  ptptest::property_t sizes;
  sizes.code = 0x5003;
  sizes.datatype = 0xFFFF;
  sizes.current = "6000x4000";
  sizes.default_value = "6000x4000";
  sizes.form = 2;
  sizes.values = {"6000x4000", "3000x2000"};
  cam.add_property(sizes);
  // Quality joins this list with the sizes above: the outer order is by size, the inner one by
  // compression. RAW has no size and appears once, so 2 sizes times 4 compressions give 7 entries,
  // not 8.
  cam.add_property(ptptest::nikon_enumeration(0x5004, 0x0002, 2, {0, 2, 4, 7}));
  cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_WbColorTemp, 0x0004, 5500, {5000, 5500}));
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"JPEG Basic Large", "JPEG Fine Large", "RAW", "RAW + JPEG Fine Large",
                                      "JPEG Basic Small", "JPEG Fine Small", "RAW + JPEG Fine Small"}));
  // The current pair is compression 2 with 6000x4000, the larger of the two sizes.
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "JPEG Fine Large");
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_ColourTemperature), (std::vector<std::string>{"5000K", "5500K"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ColourTemperature).value), "5500K");
}
