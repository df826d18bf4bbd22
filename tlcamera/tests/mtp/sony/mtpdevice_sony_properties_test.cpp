// Sony Alpha property bindings and display texts: which codes feed which
// property type, stepped values on version 200, the composed quality of both
// versions with their writes, colour temperature by white balance, pixel
// shift, the storage choice, and the Sony display texts.
//
// [SECTION] Bindings and steps
// [SECTION] Quality
// [SECTION] Colour temperature, pixel shift and storage
// [SECTION] Display texts
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mtpsony_test_support.h"

using namespace tl;
using sonytest::command_t;
using sonytest::sony_test;

namespace {

class MtpSonyProperties : public sony_test {
 protected:
  const mtpcameraproperty_t& binding(camerapropertytype_t type) { return dev->properties[type]; }
  bool set(camerapropertytype_t type, const char* text) {
    return mtpdevice_set_cameraproperty(dev, type, tltest::text(text));
  }
  // {property, value} of every Ex write from the n-th call on.
  std::vector<std::pair<uint16_t, uint32_t>> writes_from(size_t n) const {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    const std::vector<ptptest::call_t> calls = cam.calls();
    for (size_t i = n; i < calls.size(); ++i) {
      if (calls[i].code != 0x9205 || calls[i].params.empty()) continue;
      uint32_t v = 0;
      for (size_t k = 0; k < calls[i].data_out.size() && k < 4; ++k) v |= uint32_t(calls[i].data_out[k]) << (8 * k);
      out.push_back({uint16_t(calls[i].params[0]), v});
    }
    return out;
  }
  size_t calls() const { return cam.calls().size(); }
};

using write_t = std::pair<uint16_t, uint32_t>;

ptptest::property_t enumeration(uint16_t code, uint16_t type, ptptest::value_t current,
                                std::vector<ptptest::value_t> values) {
  ptptest::property_t p;
  p.code = code;
  p.datatype = type;
  p.current = p.default_value = current;
  p.form = 2;
  p.values = std::move(values);
  return p;
}

}  // namespace

// ---- [SECTION] Bindings and steps ---------------------------------------------------------------

TEST_F(MtpSonyProperties, BindingsFollowTheListedCodes) {
  connect();
  struct row {
    camerapropertytype_t type;
    uint32_t code, code2;
    mtpcameraproperty_get_t get;
  };
  const row rows[] = {
      {CAMERAPROPERTYTYPE_Aperture, 0x5007, 0x5000, mtpdevice_generic_get_cameraproperty},
      {CAMERAPROPERTYTYPE_ShutterSpeed, 0xD20D, 0x5000, mtpdevice_generic_get_cameraproperty},
      {CAMERAPROPERTYTYPE_ISO, 0xD21E, 0x5000, mtpdevice_generic_get_cameraproperty},
      {CAMERAPROPERTYTYPE_Exposure, 0x5010, 0x5000, mtpdevice_generic_get_cameraproperty},
      {CAMERAPROPERTYTYPE_Quality, 0x5004, 0xD203, mtpdevice_sony_get_quality_v300},
      {CAMERAPROPERTYTYPE_FocusMode, 0x500A, 0x5000, mtpdevice_generic_get_cameraproperty},
      {CAMERAPROPERTYTYPE_ColourTemperature, 0xD20F, 0x5000, mtpdevice_sony_get_colourtemperature},
      {CAMERAPROPERTYTYPE_Storage, 0x5000, 0x5000, mtpdevice_sony_get_storagemode},
      {CAMERAPROPERTYTYPE_PixelShiftMode, 0x5000, 0x5000, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(string_cstr(camerapropertytype_to_str(r.type)));
    const mtpcameraproperty_t& b = binding(r.type);
    EXPECT_EQ(uint32_t(b.property), r.code);
    EXPECT_EQ(uint32_t(b.property2), r.code2);
    EXPECT_EQ(b.get, r.get);
    EXPECT_EQ(b.compute_str, mtpdevice_sony_compute_property_str);
  }
  // Version 300 takes listed values: the standard step.
  EXPECT_EQ(binding(CAMERAPROPERTYTYPE_Aperture).increment, mtpdevice_generic_increment_cameraproperty);
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ShutterSpeed), "1/250");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ISO), "200");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Exposure), "0.0");
}

// Version 200 cameras move these values by steps: a step is a device command
// with the property as its control.
TEST_F(MtpSonyProperties, VersionTwoHundredStepsValues) {
  body("ILCE-7M2", 200);
  connect();
  EXPECT_EQ(binding(CAMERAPROPERTYTYPE_Aperture).increment, mtpdevice_sony_increment_cameraproperty);
  EXPECT_EQ(binding(CAMERAPROPERTYTYPE_Quality).get, mtpdevice_sony_get_quality_v200);
  // The current value is the whole range, and writeable.
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Aperture), std::vector<std::string>{"5.6"});
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_Aperture).is_writeable);
  struct row {
    camerapropertytype_t type;
    int32_t steps;
    std::vector<command_t> sent;
  };
  const row rows[] = {
      {CAMERAPROPERTYTYPE_Aperture, -1, {{0x5007, 0xFFFF}}},
      {CAMERAPROPERTYTYPE_Aperture, 2, {{0x5007, 2}}},
      {CAMERAPROPERTYTYPE_ShutterSpeed, 3, {{0xD20D, 3}}},
      {CAMERAPROPERTYTYPE_ISO, -100000, {{0xD21E, 0x8000}}},
      {CAMERAPROPERTYTYPE_Exposure, 0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.steps);
    forget_commands();
    EXPECT_TRUE(mtpdevice_increment_cameraproperty(dev, r.type, r.steps));
    EXPECT_EQ(commands(), r.sent);
  }
}

TEST_F(MtpSonyProperties, VersionThreeHundredStepsThroughItsRange) {
  connect();
  const size_t before = calls();
  EXPECT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_Aperture, 1));
  EXPECT_EQ(writes_from(before), (std::vector<write_t>{{0x5007, 800}}));
  EXPECT_TRUE(commands().empty());
}

// ---- [SECTION] Quality --------------------------------------------------------------------------

// Sizes crossed with compressions; RAW alone only once, at the large size,
// and shown for whatever size the camera reports with it.
TEST_F(MtpSonyProperties, VersionTwoHundredQuality) {
  body("ILCE-7M2", 200);
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"JPEG Fine Large", "RAW", "RAW + JPEG Fine Large", "JPEG Fine Medium",
                                      "RAW + JPEG Fine Medium", "JPEG Fine Small", "RAW + JPEG Fine Small"}));
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "JPEG Fine Large");
  EXPECT_EQ(camera().photos_per_capture, 1u);

  sony->set_value(0x5004, 16);
  sony->set_value(0xD203, 2);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "RAW");
  sony->set_value(0x5004, 20);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "RAW + JPEG Fine Medium");
  EXPECT_EQ(camera().photos_per_capture, 2u);
}

// Only what differs is written; a size and then a compression 5 ms apart.
TEST_F(MtpSonyProperties, VersionTwoHundredQualityWrites) {
  body("ILCE-7M2", 200);
  connect();
  struct row {
    const char* from;
    const char* to;
    std::vector<write_t> writes;
    std::vector<int64_t> pauses;
  };
  const row rows[] = {
      {"JPEG Fine Large", "JPEG Fine Small", {{0xD203, 3}}, {}},
      {"JPEG Fine Large", "RAW + JPEG Fine Small", {{0xD203, 3}, {0x5004, 20}}, {5}},
      {"JPEG Fine Small", "RAW + JPEG Fine Small", {{0x5004, 20}}, {}},
      {"JPEG Fine Large", "JPEG Fine Large", {}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " to " + r.to);
    ASSERT_TRUE(set(CAMERAPROPERTYTYPE_Quality, r.from));
    poll();
    ASSERT_EQ(value(CAMERAPROPERTYTYPE_Quality), r.from);
    sonytest::pauses().clear();
    const size_t before = calls();
    EXPECT_TRUE(set(CAMERAPROPERTYTYPE_Quality, r.to));
    EXPECT_EQ(writes_from(before), r.writes);
    EXPECT_EQ(sonytest::pauses(), r.pauses);
    poll();
    EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), r.to);
  }
}

// Version 300 composes sizes with file formats and always writes both, the
// format first.
TEST_F(MtpSonyProperties, VersionThreeHundredQuality) {
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"RAW", "RAW + JPEG Large", "JPEG Large", "RAW + JPEG Medium", "JPEG Medium",
                                      "RAW + JPEG Small", "JPEG Small"}));
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "JPEG Large");
  const size_t before = calls();
  EXPECT_TRUE(set(CAMERAPROPERTYTYPE_Quality, "RAW + JPEG Medium"));
  EXPECT_EQ(writes_from(before), (std::vector<write_t>{{0xD253, 2}, {0xD203, 2}}));
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "RAW + JPEG Medium");
  EXPECT_EQ(camera().photos_per_capture, 2u);
  // A failed write fails the change, and the other is still made.
  cam.add_fault({0x9205, 0xD253, 0, 1, ptptest::fault_kind_t::Response, ptptest::ACCESS_DENIED, 0});
  const size_t next = calls();
  EXPECT_FALSE(set(CAMERAPROPERTYTYPE_Quality, "JPEG Small"));
  EXPECT_EQ(writes_from(next), (std::vector<write_t>{{0xD253, 3}, {0xD203, 3}}));
}

// ---- [SECTION] Colour temperature, pixel shift and storage --------------------------------------

// Colour temperature applies in its white-balance mode only.
TEST_F(MtpSonyProperties, ColourTemperatureFollowsTheWhiteBalance) {
  connect();
  const std::vector<std::string> r = range(CAMERAPROPERTYTYPE_ColourTemperature);
  ASSERT_EQ(r.size(), 75u);
  EXPECT_EQ(r.front(), "2500K");
  EXPECT_EQ(r.back(), "9900K");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ColourTemperature), "");
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_ColourTemperature).is_writeable);
  EXPECT_FALSE(set(CAMERAPROPERTYTYPE_ColourTemperature, "6000K"));

  sony->set_value(0x5005, 0x8012);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ColourTemperature), "5500K");
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_ColourTemperature).is_writeable);
  const size_t before = calls();
  EXPECT_TRUE(set(CAMERAPROPERTYTYPE_ColourTemperature, "6000K"));
  EXPECT_EQ(writes_from(before), (std::vector<write_t>{{0xD20F, 6000}}));

  sony->set_value(0x5005, 4);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ColourTemperature), "");
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_ColourTemperature).is_writeable);
}

// Off, then one entry per photo count above 1; choosing one switches pixel
// shift on and writes the count.
TEST_F(MtpSonyProperties, PixelShift) {
  sony->add(enumeration(0xD23A, 0x0002, 4, {1, 4, 16}));
  sony->add(enumeration(0xD239, 0x0002, 0, {0, 1}));
  connect();
  EXPECT_EQ(binding(CAMERAPROPERTYTYPE_PixelShiftMode).get, mtpdevice_sony_get_pixelshiftmode);
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_PixelShiftMode), (std::vector<std::string>{"Off", "4 photos", "16 photos"}));
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_PixelShiftMode), "Off");

  forget_commands();
  const size_t before = calls();
  EXPECT_TRUE(set(CAMERAPROPERTYTYPE_PixelShiftMode, "16 photos"));
  EXPECT_EQ(commands(), (std::vector<command_t>{{0xD2D4, 2}}));
  EXPECT_EQ(writes_from(before), (std::vector<write_t>{{0xD23A, 16}}));
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_PixelShiftMode), "16 photos");

  forget_commands();
  EXPECT_TRUE(set(CAMERAPROPERTYTYPE_PixelShiftMode, "Off"));
  EXPECT_EQ(commands(), (std::vector<command_t>{{0xD2D4, 1}}));
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_PixelShiftMode), "Off");

  // Shooting with a photo count that is no pixel-shift choice.
  sony->set_value(0xD239, 1);
  sony->set_value(0xD23A, 1);
  tltest::log_capture log;
  poll();
  EXPECT_TRUE(log.contains("] pixel shift mode out of sync"));
}

// Photos come from the transfer buffer: without a storage property the only
// choice is Disk; with one its own texts, written to the camera.
TEST_F(MtpSonyProperties, StorageChoice) {
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Storage), std::vector<std::string>{"Disk"});
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Storage), "Disk");
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_Storage).is_writeable);
  EXPECT_FALSE(set(CAMERAPROPERTYTYPE_Storage, "Disk"));

  mtpdevice_disconnect(dev);
  sony->add(enumeration(0xD222, 0x0002, 16, {1, 16, 17}));
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Storage), (std::vector<std::string>{"Disk", "Card", "Both"}));
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Storage), "Card");
  const size_t before = calls();
  EXPECT_TRUE(set(CAMERAPROPERTYTYPE_Storage, "Disk"));
  EXPECT_EQ(writes_from(before), (std::vector<write_t>{{0xD222, 1}}));
  // Where the device puts photos is not the camera's setting.
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Unknown);
}

// ---- [SECTION] Display texts --------------------------------------------------------------------

TEST_F(MtpSonyProperties, DisplayTexts) {
  connect();
  struct row {
    uint16_t code;
    mtpdatatype_t type;
    uint64_t value;
    const char* text;
  };
  const row rows[] = {
      {0x5004, MTPDATATYPE_UINT8, 3, "JPEG Normal"},
      {0x5004, MTPDATATYPE_UINT8, 19, "RAW + JPEG Normal"},
      {0x5004, MTPDATATYPE_UINT8, 7, "C7"},
      {0x500A, MTPDATATYPE_UINT16, 0x8006, "AF DMF"},
      {0x500B, MTPDATATYPE_UINT16, 0x8005, "Spot Large"},
      {0x500E, MTPDATATYPE_UINT32, 0x9805C, "Manual"},
      {0x500E, MTPDATATYPE_UINT32, 0x48000, "AUTO"},
      {0x5013, MTPDATATYPE_UINT32, 0x38004, "Self Timer 10s"},
      {0x5013, MTPDATATYPE_UINT32, 0x78019, "DRO Bracket Low Speed"},
      {0x5007, MTPDATATYPE_UINT16, 560, "5.6"},
      {0xD203, MTPDATATYPE_UINT8, 2, "Medium"},
      {0xD20D, MTPDATATYPE_UINT32, 25u << 16 | 10, "2.5"},
      {0xD20D, MTPDATATYPE_UINT32, 300u << 16 | 10, "30"},
      {0xD20D, MTPDATATYPE_UINT32, 1u << 16 | 8000, "1/8000"},
      {0xD20F, MTPDATATYPE_UINT16, 5500, "5500K"},
      {0xD21E, MTPDATATYPE_UINT32, 0xFFFFFF, "AUTO"},
      {0xD21E, MTPDATATYPE_UINT32, 400, "400"},
      {0xD222, MTPDATATYPE_UINT8, 17, "Both"},
      {0xD239, MTPDATATYPE_UINT8, 1, "On"},
      {0xD23A, MTPDATATYPE_UINT8, 4, "4 photos"},
      {0xD23B, MTPDATATYPE_UINT16, 0xFFFF, "Shortest"},
      {0xD23B, MTPDATATYPE_UINT16, 0, "0.5s"},
      {0xD23B, MTPDATATYPE_UINT16, 3, "3s"},
      {0xD252, MTPDATATYPE_UINT8, 1, "Extra Fine"},
      {0xD253, MTPDATATYPE_UINT8, 2, "RAW + JPEG"},
      {0xD25C, MTPDATATYPE_UINT32, 2000, "2.0"},
      {0xD25D, MTPDATATYPE_UINT32, 0x12AB, "000012AB"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.code) + " " + std::to_string(r.value));
    mtpdevicetest::value_scope v;
    mtpdatavalue_alloc(v, r.type);
    switch (r.type) {
      case MTPDATATYPE_UINT8: v->u8 = uint8_t(r.value); break;
      case MTPDATATYPE_UINT16: v->u16 = uint16_t(r.value); break;
      default: v->u32 = uint32_t(r.value); break;
    }
    tl::string_scope text;
    mtpdevice_sony_compute_property_str(dev, text, v, mtpproperty_t(r.code));
    EXPECT_EQ(mtpdevicetest::str(text), r.text);
  }
  // Texts and arrays where a number belongs are shown, never asserted on.
  mtpdevicetest::value_scope s;
  mtpdatavalue_alloc(s, MTPDATATYPE_STR);
  string_set(s->str, "Eco");
  tl::string_scope text;
  mtpdevice_sony_compute_property_str(dev, text, s, mtpproperty_t(0x5007));
  EXPECT_EQ(mtpdevicetest::str(text), "Eco");
  mtpdevicetest::value_scope a;
  mtpdatavalue_alloc(a, MTPDATATYPE_AUINT16);
  mtpdevice_sony_compute_property_str(dev, text, a, mtpproperty_t(0x5007));
  EXPECT_EQ(mtpdevicetest::str(text), "[]");
  // The Sony Alpha codes' texts are that protocol's only.
  dev->protocol = MTPPROTOCOL_SonyUMC;
  mtpdevicetest::value_scope size;
  mtpdatavalue_alloc(size, MTPDATATYPE_UINT8);
  size->u8 = 1;
  mtpdevice_sony_compute_property_str(dev, text, size, mtpproperty_t(0xD203));
  EXPECT_NE(mtpdevicetest::str(text), "Large");
  size->u8 = 4;
  mtpdevice_sony_compute_property_str(dev, text, size, mtpproperty_t(0x5004));
  EXPECT_EQ(mtpdevicetest::str(text), "JPEG Fine");
  dev->protocol = MTPPROTOCOL_SonyAlpha;
}
