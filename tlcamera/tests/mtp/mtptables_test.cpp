/*
 * Pins the lookup tables for properties, manufacturers and models, and the text shown for a
 * property value. Most tests run rows of input and expected result through the lookups, including
 * codes outside the tables, null text and names that differ in case. The protocol takes part in
 * each property lookup because vendors reuse the same codes, and the maker plays that part for
 * models. The model ranges are written as plain numbers, so a model inserted in the table moves
 * the bounds used here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "tl/core/string.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tl/mtp/mtptables.h"
#include "tltest.h"

using namespace tl;

namespace {

using tltest::str;

// Short names keep the rows below readable. The two Sony protocols are separate dialects: 0xD6F2
// is an ISO property under UMC and unknown under Alpha.
constexpr mtpprotocol_t Standard = MTPPROTOCOL_Standard, Canon = MTPPROTOCOL_Canon, Fuji = MTPPROTOCOL_Fujifilm,
                        Nikon = MTPPROTOCOL_Nikon, Alpha = MTPPROTOCOL_SonyAlpha, UMC = MTPPROTOCOL_SonyUMC;

// A scalar, string or (empty) array value of the type.
void make_value(mtpdatavalue_t& v, mtpdatatype_t type, int64_t n, const char* text) {
  // The value is initialised here, so it must not already hold anything, and the caller has to end
  // it with mtpdatavalue_term.
  mtpdatavalue_init(v);
  mtpdatavalue_alloc(v, type);
  // The number is cut to the width of the type, so 0xF8 stored as UINT8 keeps its bits and -1
  // stored as INT16 stays -1. Array types take the default branch and keep what the allocation
  // gave them.
  switch (type) {
    case MTPDATATYPE_INT8: v.i8 = int8_t(n); break;
    case MTPDATATYPE_UINT8: v.u8 = uint8_t(n); break;
    case MTPDATATYPE_INT16: v.i16 = int16_t(n); break;
    case MTPDATATYPE_UINT16: v.u16 = uint16_t(n); break;
    case MTPDATATYPE_INT32: v.i32 = int32_t(n); break;
    case MTPDATATYPE_UINT32: v.u32 = uint32_t(n); break;
    case MTPDATATYPE_INT64: v.i64 = n; break;
    case MTPDATATYPE_UINT64: v.u64 = uint64_t(n); break;
    case MTPDATATYPE_STR: string_set(v.str, text); break;
    default: break;
  }
}

}  // namespace

TEST(MtpTables, PropertyNamesAndDialects) {
  struct {
    mtpprotocol_t protocol;
    int code;
    const char* name;
    // The protocol whose table defines the code. Standard is also the answer for a code nobody
    // defines, so this column alone does not tell a known code from an unknown one: 0x5005 under
    // Alpha and 0xD101 under Alpha both give Standard.
    mtpprotocol_t dialect;
  } cases[] = {
      {Canon, 0xD101, "Canon_Aperture", Canon},
      {Nikon, 0xD101, "Nikon_ExternalDCIN", Nikon},
      {Alpha, 0xD101, "Unknown", Standard},
      {Standard, 0xD101, "Unknown", Standard},
      {MTPPROTOCOL_Unknown, 0xD101, "Unknown", Standard},
      {Nikon, 0xD10B, "Nikon_RecordingMedia", Nikon},
      {Canon, 0xD10B, "Canon_WhiteBalanceAdjustA", Canon},
      {Alpha, 0x5005, "WhiteBalance", Standard},
      {Nikon, 0xD017, "Nikon_WbTuneAuto", Nikon},
      {Fuji, 0xD017, "Fujifilm_ColorTemperature", Fuji},
      {Fuji, 0xD219, "Fujifilm_ShutterSpeed", Fuji},
      {Alpha, 0xD20D, "SonyAlpha_ShutterSpeed", Alpha},
      {Nikon, 0xD20D, "Nikon_ElectronicFrontCurtainShutter", Nikon},
      {UMC, 0xD6F2, "SonyUMC_ISO", UMC},
      {Alpha, 0xD6F2, "Unknown", Standard},
      {UMC, 0xDCD3, "ImageBitDepth", Standard},
      {mtpprotocol_t(42), 0xD101, "Unknown", Standard},
      {Canon, 0, "Unknown", Standard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " code 0x" << std::hex << c.code);
    EXPECT_EQ(str(mtpproperty_to_str(c.protocol, mtpproperty_t(c.code))), c.name);
    // Validity is derived from the expected name: a code is valid exactly when it has a name other
    // than "Unknown".
    EXPECT_EQ(mtpproperty_is_valid(c.protocol, mtpproperty_t(c.code)), std::string(c.name) != "Unknown");
    EXPECT_EQ(mtpproperty_to_protocol(c.protocol, mtpproperty_t(c.code)), c.dialect);
  }
  // Standard codes keep their name under each protocol, even the unknown one.
  const mtpprotocol_t all[] = {Standard, Canon, Fuji, Nikon, Alpha, UMC, MTPPROTOCOL_Unknown};
  for (mtpprotocol_t p : all) EXPECT_EQ(str(mtpproperty_to_str(p, MTPPROPERTY_FNumber)), "FNumber");

  // The search by name ignores case and finds a Nikon name even when asked under Standard. The
  // placeholder "Unknown" is not a name to be found and gives 0.
  EXPECT_EQ(mtpproperty_from_str(Standard, "nikon_recordingmedia"), 0xD10B);
  EXPECT_EQ(mtpproperty_from_str(Nikon, "FNUMBER"), 0x5007);
  EXPECT_EQ(mtpproperty_from_str(Nikon, "Unknown"), 0);
}

TEST(MtpTables, Manufacturers) {
  EXPECT_EQ(str(mtpmanufacturer_to_str(MTPMANUFACTURER_Ricoh)), "Ricoh");
  // Values without a manufacturer fall back to the placeholder text.
  EXPECT_EQ(str(mtpmanufacturer_to_str(mtpmanufacturer_t(5))), "Unknown");
  EXPECT_EQ(str(mtpmanufacturer_to_str(mtpmanufacturer_t(9))), "Unknown");
  EXPECT_TRUE(mtpmanufacturer_is_valid(MTPMANUFACTURER_Sony));
  EXPECT_FALSE(mtpmanufacturer_is_valid(MTPMANUFACTURER_Unknown));

  // The maker's name is found anywhere in the text and in any case, since cameras add words such
  // as "Inc." or "CORPORATION".
  struct {
    const char* text;
    mtpmanufacturer_t expected;
  } cases[] = {
      {"Canon Inc.", MTPMANUFACTURER_Canon},
      {"NIKON CORPORATION", MTPMANUFACTURER_Nikon},
      {"Sony Corporation", MTPMANUFACTURER_Sony},
      {"RICOH IMAGING COMPANY, LTD.", MTPMANUFACTURER_Ricoh},
      {"nikon and FujiFilm", MTPMANUFACTURER_Fujifilm},  // the earlier name in table order wins
      {"Olympus", MTPMANUFACTURER_Unknown},
      {"Unknown", MTPMANUFACTURER_Unknown},
      {"", MTPMANUFACTURER_Unknown},
      {nullptr, MTPMANUFACTURER_Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(mtpmanufacturer_from_str(c.text), c.expected) << (c.text ? c.text : "null");
  // The overload for string_t has to agree with the one for C strings.
  string_t text = string_make("FUJIFILM");
  EXPECT_EQ(mtpmanufacturer_from_str(text), MTPMANUFACTURER_Fujifilm);
  string_term(text);
}

TEST(MtpTables, Models) {
  EXPECT_EQ(str(mtpmodel_to_str(MTPMODEL_Canon_5D_MarkIII)), "5D MarkIII");
  EXPECT_EQ(str(mtpmodel_to_str(MTPMODEL_Nikon_Z_6_II)), "Z 6 II");
  // 130 is the last model and 131 the first value past the table; both numbers move when a model
  // is added.
  EXPECT_EQ(str(mtpmodel_to_str(mtpmodel_t(130))), "ZV-E10");
  EXPECT_EQ(str(mtpmodel_to_str(mtpmodel_t(131))), "Unknown");
  EXPECT_EQ(str(mtpmodel_to_str(mtpmodel_t(-1))), "Unknown");
  EXPECT_TRUE(mtpmodel_is_valid(mtpmodel_t(130)));
  EXPECT_FALSE(mtpmodel_is_valid(MTPMODEL_Unknown));

  // Besides case, separators do not matter: "Z_6-II" finds "Z 6 II". Whole tokens keep "5D MarkII"
  // from matching inside "5D MarkIII". A maker outside the enum finds nothing.
  struct {
    mtpmanufacturer_t maker;
    const char* text;
    mtpmodel_t expected;
  } cases[] = {
      {MTPMANUFACTURER_Canon, "Canon EOS 5D MarkIII", MTPMODEL_Canon_5D_MarkIII},
      {MTPMANUFACTURER_Canon, "Canon EOS 5D MarkII", MTPMODEL_Canon_5D_MarkII},
      {MTPMANUFACTURER_Canon, "canon eos 60da", MTPMODEL_Canon_60Da},
      {MTPMANUFACTURER_Nikon, "NIKON D850", MTPMODEL_Nikon_D850},
      {MTPMANUFACTURER_Sony, "ILCE a7R IV", MTPMODEL_Sony_a7R_IV},
      {MTPMANUFACTURER_Ricoh, "RICOH THETA S", MTPMODEL_Ricoh_Theta_S},
      {MTPMANUFACTURER_Fujifilm, "X-T3", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Nikon, "Canon EOS 5D MarkIII", MTPMODEL_Unknown},  // only the maker's own models
      {MTPMANUFACTURER_Unknown, "Canon EOS R", MTPMODEL_Unknown},
      {mtpmanufacturer_t(-1), "Canon EOS R", MTPMODEL_Unknown},
      // Names match as whole tokens, never inside a longer word or number.
      {MTPMANUFACTURER_Canon, "Canon PowerShot SX70 HS", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Canon, "Canon EOS R", MTPMODEL_Canon_R},
      {MTPMANUFACTURER_Nikon, "NIKON D50", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Nikon, "NIKON D3S", MTPMODEL_Nikon_D3s},
      {MTPMANUFACTURER_Nikon, "NIKON Z_6-II", MTPMODEL_Nikon_Z_6_II},
      {MTPMANUFACTURER_Sony, "", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Sony, nullptr, MTPMODEL_Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(mtpmodel_from_str(c.maker, c.text), c.expected) << (c.text ? c.text : "null");

  // Every model is found by its own name in any case, so no shorter name of
  // its maker comes first in the test order.
  struct {
    mtpmanufacturer_t maker;
    // Both ends are inclusive. The ranges follow on from each other and cover 0 to 130 without a
    // gap, so each model is tried under its own maker.
    int first, last;
  } makers[] = {{MTPMANUFACTURER_Canon, 0, 53},
                {MTPMANUFACTURER_Fujifilm, 54, 54},
                {MTPMANUFACTURER_Nikon, 55, 107},
                {MTPMANUFACTURER_Ricoh, 108, 108},
                {MTPMANUFACTURER_Sony, 109, 130}};
  for (const auto& m : makers) {
    for (int model = m.first; model <= m.last; ++model) {
      std::string name = str(mtpmodel_to_str(mtpmodel_t(model)));
      // The word in front shows that a name need not start the text. If a shorter name made of the
      // same leading tokens were tried first, it would win and this check would fail.
      EXPECT_EQ(mtpmodel_from_str(m.maker, ("Maker " + name).c_str()), model) << name;
      // The cast keeps the argument in the range std::tolower accepts; a negative char would be
      // undefined behaviour.
      for (char& c : name) c = char(std::tolower(uint8_t(c)));
      // The second pass has no word in front and goes through the string_t overload, so both entry
      // points see every model.
      string_t text = string_make(name.c_str());
      EXPECT_EQ(mtpmodel_from_str(m.maker, text), model) << name;
      string_term(text);
    }
  }
}

TEST(MtpTables, PropertyDisplayTexts) {
  struct {
    mtpprotocol_t protocol;
    int code;
    mtpdatatype_t type;
    // Passed through make_value, which narrows it to the row's type. A value its list does not
    // know prints as a decimal: 0x21 is no Canon aperture and gives "33". A UINT32 of 0xFFFFFFFF
    // prints as -1 because the number is taken as signed 32-bit, while a UINT16 of 0xFFFF fits and
    // gives 65535.
    int64_t value;
    const char* expected;
  } cases[] = {
      // The standard lists hold under every protocol.
      {Canon, 0x5005, MTPDATATYPE_UINT16, 0x8004, "Daylight"},
      {Nikon, 0x5005, MTPDATATYPE_UINT16, 0x8004, "Daylight"},
      {Standard, 0x5005, MTPDATATYPE_UINT16, 0x5, "Florescent"},
      {Alpha, 0x500A, MTPDATATYPE_UINT16, 0x8011, "AF Continuous"},
      {UMC, 0x500B, MTPDATATYPE_UINT16, 0x8010, "Highlight Weighted"},
      {Standard, 0x500E, MTPDATATYPE_UINT16, 0x8051, "USER 2"},
      {Fuji, 0x5013, MTPDATATYPE_UINT16, 0x8019, "Continuous High Speed Extended"},
      {Standard, 0x500E, MTPDATATYPE_UINT16, 0x9999, "39321"},
      // 64-bit values are cut to their low 32 bits.
      {Standard, 0x5005, MTPDATATYPE_UINT64, 0x100008004LL, "Daylight"},
      // Vendor lists only under their own protocol.
      {Canon, 0xD101, MTPDATATYPE_UINT16, 0x20, "2.8"},
      {Canon, 0xD101, MTPDATATYPE_UINT16, 0x21, "33"},
      {Nikon, 0xD101, MTPDATATYPE_UINT16, 0x20, "32"},
      {Canon, 0xD102, MTPDATATYPE_UINT32, 0xC, "Bulb"},
      {Canon, 0xD102, MTPDATATYPE_UINT32, 0xA0, "1/8000"},
      {Canon, 0xD103, MTPDATATYPE_UINT16, 0x0, "AUTO"},
      {Canon, 0xD104, MTPDATATYPE_UINT8, 0xF8, "-1.0"},
      {Canon, 0xD105, MTPDATATYPE_UINT16, 0x39, "Fireworks"},
      {Canon, 0xD1BF, MTPDATATYPE_UINT16, 0x2, "On + UP"},
      {Nikon, 0xD10B, MTPDATATYPE_UINT8, 0x1, "Disk"},
      {Canon, 0xD10B, MTPDATATYPE_UINT8, 0x1, "1"},
      // Signed decimal for everything else.
      {Standard, 0x500D, MTPDATATYPE_INT16, -1, "-1"},
      {Standard, 0x500D, MTPDATATYPE_INT8, -128, "-128"},
      {Standard, 0x500D, MTPDATATYPE_UINT32, 0xFFFFFFFF, "-1"},
      {Standard, 0x500D, MTPDATATYPE_UINT16, 0xFFFF, "65535"},
      // Strings as they are, arrays as a placeholder.
      {Canon, 0x501E, MTPDATATYPE_STR, 0, "Jane Doe"},
      {Canon, 0xD101, MTPDATATYPE_AUINT16, 0, "[]"},
      {Nikon, 0x5005, MTPDATATYPE_ASTR, 0, "[]"},
  };
  // One string serves all rows and starts filled, so a result that was appended instead of
  // replacing the old text would fail at the first row.
  string_t text = string_make("left over");
  for (const auto& c : cases) {
    mtpdatavalue_t v;
    // The text is used by the string rows only; the other types ignore it.
    make_value(v, c.type, c.value, "Jane Doe");
    mtpproperty_compute_str(c.protocol, mtpproperty_t(c.code), v, text);
    EXPECT_EQ(str(text), c.expected) << "protocol " << c.protocol << " code 0x" << std::hex << c.code << " value 0x"
                                     << c.value;
    // Each row allocates its own value, so it is released before the next one.
    mtpdatavalue_term(v);
  }
  string_term(text);
}
