/*
 * Checks the tables that translate PTP codes to names and back, across commands, responses,
 * events, formats, properties, data types and dataset forms. Looking up a name takes protocol and
 * code: a standard row answers under any protocol and wins over a vendor row of the same code,
 * while other vendor rows answer just for their own protocol. Looking up a code by name ignores
 * both case and protocol. The first tests use the typed wrappers with picked cases, and the last
 * one walks the raw tables row by row, so a lost, renamed or duplicated entry shows up in the
 * counts.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tl/core/string.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtptables.h"
#include "tltest.h"

using namespace tl;

namespace {

using tltest::str;

// The cast to uint8_t matters: std::toupper is undefined for negative values other than EOF, and
// char may be signed.
std::string upper(const string_t& s) {
  std::string out = str(s);
  for (char& c : out) c = char(std::toupper(uint8_t(c)));
  return out;
}

// Read during static initialisation: the tables must be constant-initialised.
const std::string g_early_name = str(mtpcommand_to_str(MTPPROTOCOL_Canon, MTPCOMMAND_Canon_GetEvent));

// Ends with values that name no protocol, 42 and -1, to show that standard codes resolve there too
// and that nothing is indexed by the raw protocol number.
constexpr mtpprotocol_t k_protocols[] = {MTPPROTOCOL_Standard, MTPPROTOCOL_Canon,     MTPPROTOCOL_Fujifilm,
                                         MTPPROTOCOL_Nikon,    MTPPROTOCOL_SonyAlpha, MTPPROTOCOL_SonyUMC,
                                         MTPPROTOCOL_Unknown,  mtpprotocol_t(42),     mtpprotocol_t(-1)};

// Selects the wrapper family, so that one case table can cover four sets of functions with
// different code types.
enum class tbl { Command, Response, Event, Format };

// Returns the reference the wrapper gave, without a copy. Format is handled behind the switch so
// that every path returns a value, and the int code is passed on uncut, which lets the cases try
// -1 and 0x11001.
const string_t& name_of(tbl t, mtpprotocol_t p, int code) {
  switch (t) {
    case tbl::Command: return mtpcommand_to_str(p, mtpcommand_t(code));
    case tbl::Response: return mtpresponse_to_str(p, mtpresponse_t(code));
    case tbl::Event: return mtpevent_to_str(p, mtpevent_t(code));
    case tbl::Format: break;
  }
  return mtpformat_to_str(p, mtpformat_t(code));
}

// Mirrors name_of, so that the same case can be asked for its name and for its validity.
bool valid_of(tbl t, mtpprotocol_t p, int code) {
  switch (t) {
    case tbl::Command: return mtpcommand_is_valid(p, mtpcommand_t(code));
    case tbl::Response: return mtpresponse_is_valid(p, mtpresponse_t(code));
    case tbl::Event: return mtpevent_is_valid(p, mtpevent_t(code));
    case tbl::Format: break;
  }
  return mtpformat_is_valid(p, mtpformat_t(code));
}

}  // namespace

TEST(MtpCodes, NamesDependOnTheProtocol) {
  const mtpprotocol_t Standard = MTPPROTOCOL_Standard, Canon = MTPPROTOCOL_Canon, Fuji = MTPPROTOCOL_Fujifilm,
                      Nikon = MTPPROTOCOL_Nikon, Alpha = MTPPROTOCOL_SonyAlpha, UMC = MTPPROTOCOL_SonyUMC;
  // Several codes appear under more than one protocol, because vendors reuse the same numbers:
  // 0x9201 is SetPCMode for SonyAlpha, StartLiveView for Nikon and unknown to Canon. A lookup that
  // dropped the protocol would return the wrong vendor's name.
  struct {
    tbl table;
    mtpprotocol_t protocol;
    int code;
    const char* expected;
  } cases[] = {
      {tbl::Command, Alpha, 0x9201, "SonyAlpha_SetPCMode"},
      {tbl::Command, Nikon, 0x9201, "Nikon_StartLiveView"},
      {tbl::Command, Canon, 0x9201, "Unknown"},
      {tbl::Command, Standard, 0x9201, "Unknown"},
      {tbl::Command, Canon, 0x9116, "Canon_GetEvent"},
      {tbl::Command, Nikon, 0x9116, "Unknown"},
      {tbl::Command, Nikon, 0x90C7, "Nikon_GetEvent"},
      {tbl::Command, UMC, 0x96FE, "SonyUMC_SDIO_Connect"},
      {tbl::Command, Alpha, 0x96FE, "Unknown"},
      {tbl::Command, Fuji, 0x9116, "Unknown"},  // Fujifilm has no operations of its own
      {tbl::Command, Canon, 0x9820, "Skip"},
      {tbl::Response, Nikon, 0x2019, "Device_Busy"},
      {tbl::Response, Canon, 0xA102, "Canon_ObjectNotReady"},
      {tbl::Response, Nikon, 0xA001, "Nikon_Hardware_Error"},
      {tbl::Response, Canon, 0xA001, "Unknown"},
      {tbl::Response, UMC, 0xA80A, "ObjectProp_Not_Supported"},
      {tbl::Event, Canon, 0xC101, "Canon_RequestGetEvent"},
      {tbl::Event, Nikon, 0xC101, "Nikon_ObjectAddedInSdram"},
      {tbl::Event, Alpha, 0xC101, "Unknown"},
      {tbl::Event, UMC, 0xC204, "SonyUMC_CaptureComplete"},
      {tbl::Event, Alpha, 0xC204, "Unknown"},
      {tbl::Event, Alpha, 0xC206, "SonyAlpha_RequestObjectTransfer"},
      {tbl::Format, Canon, 0xB101, "Canon_CRW"},
      {tbl::Format, Alpha, 0xB101, "SonyAlpha_ARW"},
      {tbl::Format, UMC, 0xB101, "SonyUMC_ARW"},
      {tbl::Format, Standard, 0xB101, "Unknown"},
      {tbl::Format, Nikon, 0xB101, "Unknown"},
      {tbl::Format, Alpha, 0xB982, "MP4Container"},  // the standard row shadows SonyAlpha_MP4
      {tbl::Format, UMC, 0xB982, "MP4Container"},
      {tbl::Format, Canon, 0xB108, "Canon_CR3"},
      {tbl::Format, Standard, 0xB984, "3GPContainer"},
      // Codes no table lists, and protocols outside the enumeration.
      {tbl::Command, Canon, 0, "Unknown"},
      {tbl::Command, Canon, 0xFFFF, "Unknown"},
      {tbl::Command, Standard, 0x11001, "Unknown"},  // not cut to 16 bits
      {tbl::Command, Nikon, -1, "Unknown"},
      {tbl::Command, mtpprotocol_t(42), 0x1001, "GetDeviceInfo"},
      {tbl::Command, mtpprotocol_t(42), 0x9116, "Unknown"},
      {tbl::Command, mtpprotocol_t(-1), 0x9116, "Unknown"},
      {tbl::Format, MTPPROTOCOL_Unknown, 0xB101, "Unknown"},
  };
  for (const auto& c : cases) {
    // Adds protocol and hex code to a failure message, which would otherwise show just the two
    // names.
    SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " code 0x" << std::hex << c.code);
    EXPECT_EQ(str(name_of(c.table, c.protocol, c.code)), c.expected);
    // Name and validity must agree: a code is valid exactly when its name is not "Unknown". "Skip"
    // is an ordinary table name and so counts as valid.
    EXPECT_EQ(valid_of(c.table, c.protocol, c.code), std::string(c.expected) != "Unknown");
  }
  // Standard codes keep their names under every protocol.
  for (mtpprotocol_t p : k_protocols) {
    EXPECT_EQ(str(mtpcommand_to_str(p, MTPCOMMAND_GetDeviceInfo)), "GetDeviceInfo");
    EXPECT_EQ(str(mtpresponse_to_str(p, MTPRESPONSE_OK)), "OK");
    EXPECT_EQ(str(mtpevent_to_str(p, MTPEVENT_CaptureComplete)), "CaptureComplete");
    EXPECT_EQ(str(mtpformat_to_str(p, MTPFORMAT_EXIF_JPEG)), "EXIF_JPEG");
    EXPECT_TRUE(mtpformat_is_valid(p, MTPFORMAT_SonyAlpha_MP4));  // through its standard row
  }
  // The text is the table's own constant, not a copy.
  const string_t& a = mtpcommand_to_str(MTPPROTOCOL_Nikon, MTPCOMMAND_Nikon_AfDrive);
  EXPECT_EQ(&a, &mtpcommand_to_str(MTPPROTOCOL_Nikon, MTPCOMMAND_Nikon_AfDrive));
  // The same address three ways: two wrapper calls and the row found directly by its code. Callers
  // may therefore hold the reference without owning or ending the string.
  EXPECT_EQ(&a, mtpcodetable_find(mtpcommand_table, MTPPROTOCOL_Nikon, 0x90C1)->name);
  // The name was fetched before main ran. If the tables were filled by run-time constructors, the
  // order between source files could have left it empty.
  EXPECT_EQ(g_early_name, "Canon_GetEvent");
}

TEST(MtpCodes, FromStrIgnoresCaseAndProtocol) {
  string_scope with_nul;
  // Four bytes: O, K, a NUL and x. A comparison that stopped at the NUL would take this for "OK"
  // and return 0x2001. It must be set before the array below, whose initialisers run the lookups.
  string_set(with_nul, "OK\0x", 4);
  // What a miss returns depends on the kind: 0 for commands, responses, formats and data types,
  // 255 for dataset forms, and MTPPROTOCOL_Unknown for protocols. The whole text has to match, so
  // a trailing space or a missing last letter is a miss. A vendor name is found even where its
  // code shows a standard name, as with sonyalpha_mp4 and 0xB982.
  struct {
    int got;
    int expected;
  } cases[] = {
      {mtpresponse_from_str(MTPPROTOCOL_Standard, "ok"), 0x2001},
      {mtpresponse_from_str(MTPPROTOCOL_Nikon, "ok"), 0x2001},
      {mtpresponse_from_str(MTPPROTOCOL_Canon, "Unknown"), 0},
      {mtpresponse_from_str(MTPPROTOCOL_Canon, with_nul), 0},
      {mtpresponse_from_str(MTPPROTOCOL_Canon, ""), 0},
      {mtpresponse_from_str(MTPPROTOCOL_Canon, static_cast<const char*>(nullptr)), 0},
      {mtpformat_from_str(MTPPROTOCOL_Standard, "sonyalpha_mp4"), 0xB982},
      {mtpformat_from_str(MTPPROTOCOL_Nikon, "SONYUMC_ARW"), 0xB101},
      {mtpcommand_from_str(MTPPROTOCOL_Canon, "Nikon_GetEvent"), 0x90C7},
      {mtpcommand_from_str(MTPPROTOCOL_Unknown, "nikon_getevent"), 0x90C7},
      {mtpcommand_from_str(MTPPROTOCOL_Canon, "GetDeviceInfo "), 0},
      {mtpcommand_from_str(MTPPROTOCOL_Canon, "GetDeviceInf"), 0},
      {mtpevent_from_str(MTPPROTOCOL_Standard, "CANON_UNKNOWN2"), 0xC1F6},
      {mtpdatasetform_from_str("range"), MTPDATASETFORM_Range},
      {mtpdatasetform_from_str("none"), MTPDATASETFORM_None},
      {mtpdatasetform_from_str("Sequence"), 255},
      {mtpdatasetform_from_str("Unknown"), 255},
      {mtpdatatype_from_str("astr"), 0x4FFF},
      {mtpdatatype_from_str("Str"), 0xFFFF},
      {mtpdatatype_from_str("INT256"), 0},
      {mtpprotocol_from_str("sonyumc"), MTPPROTOCOL_SonyUMC},
      {mtpprotocol_from_str("Sony"), MTPPROTOCOL_Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  string_clear(with_nul);  // a string may not be released holding a NUL inside
}

TEST(MtpCodes, ProtocolTypeAndFormNames) {
  EXPECT_EQ(str(mtpprotocol_to_str(MTPPROTOCOL_SonyAlpha)), "SonyAlpha");
  EXPECT_EQ(str(mtpprotocol_to_str(mtpprotocol_t(6))), "Unknown");
  EXPECT_EQ(str(mtpprotocol_to_str(mtpprotocol_t(7))), "Unknown");
  EXPECT_TRUE(mtpprotocol_is_valid(MTPPROTOCOL_SonyUMC));
  EXPECT_FALSE(mtpprotocol_is_valid(MTPPROTOCOL_Unknown));

  EXPECT_EQ(str(mtpdatatype_to_str(MTPDATATYPE_AUINT16)), "AUINT16");
  // 0xFFFF is a real entry, the string type, and not an error mark.
  EXPECT_EQ(str(mtpdatatype_to_str(mtpdatatype_t(0xFFFF))), "STR");
  EXPECT_EQ(str(mtpdatatype_to_str(mtpdatatype_t(0))), "Unknown");
  // 0x000B, and 0x400B with the array bit set, lie just past the 128-bit types, the last numeric
  // ones. An array code is not accepted for its bit alone.
  EXPECT_EQ(str(mtpdatatype_to_str(mtpdatatype_t(0x000B))), "Unknown");
  EXPECT_EQ(str(mtpdatatype_to_str(mtpdatatype_t(0x400B))), "Unknown");
  EXPECT_TRUE(mtpdatatype_is_valid(MTPDATATYPE_UINT128));
  EXPECT_FALSE(mtpdatatype_is_valid(MTPDATATYPE_Unknown));

  EXPECT_EQ(str(mtpdatasetform_to_str(MTPDATASETFORM_LongString)), "LongString");
  EXPECT_EQ(str(mtpdatasetform_to_str(MTPDATASETFORM_None)), "None");
  EXPECT_EQ(str(mtpdatasetform_to_str(mtpdatasetform_t(8))), "Unknown");
  EXPECT_EQ(str(mtpdatasetform_to_str(MTPDATASETFORM_Unknown)), "Unknown");
  // The eight forms take the values 0 to 7, so 7 is the last valid one and 8 the first that is
  // not.
  EXPECT_TRUE(mtpdatasetform_is_valid(mtpdatasetform_t(7)));
  EXPECT_FALSE(mtpdatasetform_is_valid(mtpdatasetform_t(8)));
  EXPECT_FALSE(mtpdatasetform_is_valid(MTPDATASETFORM_Unknown));
}

// Every table holds the rows it lists: row counts per protocol, each name found
// again in upper case, vendor names prefixed, and to-text giving each row's own
// name unless a standard row of the same code shadows it.
TEST(MtpCodes, TablesHoldTheListedRows) {
  // Adding or removing a row in a table means changing the expected count here. The counts are
  // kept per protocol, so a row filed under the wrong vendor fails even when the total still fits.
  struct {
    const mtpcodetable_t* table;
    size_t rows[MTPPROTOCOL_Unknown];  // Standard, Canon, Fujifilm, Nikon, SonyAlpha, SonyUMC
    // Vendor rows that cannot be reached by code, because a standard row has the same one. They
    // are still found by name.
    size_t shadowed;
  } tables[] = {
      {&mtpcommand_table, {37, 95, 0, 42, 7, 6}, 0},      {&mtpresponse_table, {43, 1, 0, 19, 0, 0}, 0},
      {&mtpevent_table, {18, 24, 0, 5, 4, 1}, 0},         {&mtpformat_table, {73, 5, 0, 0, 3, 3}, 2},
      {&mtpproperty_table, {67, 121, 7, 285, 19, 47}, 0}, {&mtpdatatype_table, {22, 0, 0, 0, 0, 0}, 0},
      {&mtpdatasetform_table, {8, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table->type_name);
    size_t rows[MTPPROTOCOL_Unknown] = {};
    size_t shadowed = 0;
    for (size_t i = 0; i < t.table->count; ++i) {
      const mtpcoderow_t& row = t.table->rows[i];
      const std::string name = str(*row.name);
      SCOPED_TRACE(name);
      // These two bounds must hold before the next step, which uses the protocol as an index into
      // rows. ASSERT leaves the test instead of going on with a bad index.
      ASSERT_GE(row.protocol, MTPPROTOCOL_Standard);
      ASSERT_LT(row.protocol, MTPPROTOCOL_Unknown);
      ++rows[row.protocol];
      const std::string loud_name = upper(*row.name);
      string_t loud = string_make(loud_name.c_str());  // borrows loud_name
      // Also catches two rows that share a name but differ in code, since the lookup can return
      // one code at most.
      EXPECT_EQ(mtpcodetable_from_str(*t.table, loud), row.code);
      string_term(loud);
      if (row.protocol != MTPPROTOCOL_Standard) {
        // rfind with start position 0 can match at the very beginning alone, so this tests for a
        // prefix such as "Canon_".
        EXPECT_EQ(name.rfind(str(mtpprotocol_to_str(row.protocol)) + "_", 0), 0u);
      }
      // Goes from the row's code back to a name. A different name is allowed in one case: the row
      // belongs to a vendor and a standard row with that code exists. Anything else would be a
      // code listed twice for one protocol.
      const std::string shown = str(mtpcodetable_to_str(*t.table, row.protocol, row.code));
      if (shown != name) {
        ++shadowed;
        EXPECT_NE(row.protocol, MTPPROTOCOL_Standard);
        EXPECT_NE(mtpcodetable_find(*t.table, MTPPROTOCOL_Standard, row.code), nullptr);
      }
    }
    for (int p = 0; p < MTPPROTOCOL_Unknown; ++p) EXPECT_EQ(rows[p], t.rows[p]) << "protocol " << p;
    // Fixes the number of hidden rows, so a new clash between a vendor and a standard code does
    // not slip in unnoticed.
    EXPECT_EQ(shadowed, t.shadowed);
  }
}
