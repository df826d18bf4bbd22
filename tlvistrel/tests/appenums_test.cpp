// Every vocabulary and enumeration of the application through its generated
// functions, and the names the vocabularies register with the message bus.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "appenums.h"
#include "tl/core/msgname.h"
#include "tltest.h"

namespace {

using tltest::str;

// Runs one set of checks over a table of enumerations. Each row carries its listed values and
// names together with three function objects that take and return int, so enumerations of
// different types can share a single parameterised test. Two plain tests follow for what the table
// does not single out: names in other spellings, and the names that appvocabularies_register gives
// to the message bus, which are read back through the bus's own lookup functions.
struct table_t {
  const char* name;
  std::vector<std::pair<int, const char*>> entries;
  // Not always a value outside the table: updateflag gives 0, its listed None, so there an
  // unmatched text cannot be told from the name None.
  int unknown;               // what from_str gives for an unmatched text
  // Holds gaps as well as ends. For appmsg 3001 and 3002 lie between the listed 3000 and 3003, and
  // for updateflag 3 is the union of 1 and 2, so combined flags do not count as valid.
  std::vector<int> invalid;  // values outside the table
  const char* outside_name;  // to_str of a value outside the table
  std::function<std::string(int)> to_str;
  std::function<int(const char*)> from_str;
  std::function<bool(int)> is_valid;
};

// Expands to the last three initialisers of a row, in the order of the fields to_str, from_str and
// is_valid, so it has to stand at the row's end. The casts between int and the real type happen
// here.
#define FUNCS(lower) \
  [](int v) { return str(lower##_to_str(lower##_t(v))); }, [](const char* t) { return int(lower##_from_str(t)); }, \
      [](int v) { return lower##_is_valid(lower##_t(v)); }

// The casts to uint8_t are needed because the cctype functions are undefined for negative char
// values. "SetConfig" becomes "sETcONFIG", while digits and spaces stay as they are.
std::string swap_case(const char* text) {
  std::string s(text);
  for (char& c : s) c = std::isupper(uint8_t(c)) ? char(std::tolower(uint8_t(c))) : char(std::toupper(uint8_t(c)));
  return s;
}

// Test names and listings show the table's name, not its bytes.
void PrintTo(const table_t& t, std::ostream* os) { *os << t.name; }

// The table's cases run as suite Table/Enumerations, so the plain TEST(Enumerations, ...) cases
// below can share the name without using this fixture.
class Enumerations : public testing::TestWithParam<table_t> {};

TEST_P(Enumerations, Functions) {
  const table_t& t = GetParam();
  for (const auto& [value, name] : t.entries) {
    SCOPED_TRACE(name);
    EXPECT_EQ(t.to_str(value), name);
    EXPECT_EQ(t.from_str(name), value);
    // Lookup ignores letter case: "sETcONFIG" must still give 3000.
    EXPECT_EQ(t.from_str(swap_case(name).c_str()), value);
    EXPECT_TRUE(t.is_valid(value));
  }
  EXPECT_EQ(t.from_str("no such name"), t.unknown);
  // An empty text must not match the first entry, as it would if only the text's own length were
  // compared.
  EXPECT_EQ(t.from_str(""), t.unknown);
  for (int v : t.invalid) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(t.is_valid(v));
    EXPECT_EQ(t.to_str(v), t.outside_name);
  }
}

// The values are literals rather than enumerators, so a renumbered enumeration fails here instead
// of changing both sides of the comparison at once.
const table_t k_tables[] = {
    {"appmsg", {{3000, "SetConfig"}, {3003, "Shutdown"}}, 3004, {3001, 3002, 3004, 0, 2999}, "Unknown", FUNCS(appmsg)},
    {"appfield", {{3000, "ConfigKey"}, {3001, "ConfigValue"}}, 3003, {3002, 3003, 0}, "Unknown", FUNCS(appfield)},
    {"barcodemsg", {{3100, "ScanBarcode"}}, 3101, {3101, 3099}, "Unknown", FUNCS(barcodemsg)},
    {"barcodefield", {{3100, "BarcodeFilename"}, {3101, "BarcodeInfo"}}, 3102, {3102}, "Unknown", FUNCS(barcodefield)},
    {"filemsg", {{3200, "LoadFile"}}, 3201, {3201}, "Unknown", FUNCS(filemsg)},
    {"filefield", {{3200, "Filename"}, {3201, "FileResourceID"}}, 3202, {3202}, "Unknown", FUNCS(filefield)},
    {"imagemsg", {{3300, "DecodeImage"}}, 3301, {3301}, "Unknown", FUNCS(imagemsg)},
    {"imagefield",
     {{3300, "ImageFilename"}, {3301, "ImageUUID"},    {3302, "LoadTexture0"},  {3303, "LoadTexture1"},
      {3304, "LoadTexture2"},  {3305, "LoadTexture3"}, {3306, "LoadTexture4"},  {3307, "LoadTexture5"},
      {3308, "LoadTexture6"},  {3309, "LoadTexture7"}, {3310, "LoadTexture8"},  {3311, "GenerateHistogram"},
      {3312, "TextureID0"},    {3313, "TextureID1"},   {3314, "TextureID2"},    {3315, "TextureID3"},
      {3316, "TextureID4"},    {3317, "TextureID5"},   {3318, "TextureID6"},    {3319, "TextureID7"},
      {3320, "TextureID8"},    {3321, "HistogramID"},  {3322, "MaxTextureSize"}},
     3323,
     {3323, 3299},
     "Unknown",
     FUNCS(imagefield)},
    {"pythonmsg",
     {{3400, "RunScript"}, {3401, "APICommand"}, {3402, "APIEvent"}},
     3403,
     {3403},
     "Unknown",
     FUNCS(pythonmsg)},
    {"pythonfield",
     {{3400, "Script"}, {3401, "Argv"}, {3402, "Locals"}, {3403, "JSONContent"}},
     3404,
     {3404},
     "Unknown",
     FUNCS(pythonfield)},
    {"discoverymode", {{0, "Manual"}, {1, "Broadcast"}, {2, "Multicast"}}, 3, {3, -1}, "Unknown", FUNCS(discoverymode)},
    {"gpufonttype",
     {{0, "Regular12"},
      {1, "Regular16"},
      {2, "Regular18"},
      {3, "Regular24"},
      {4, "Regular32"},
      {5, "Regular36"},
      {6, "Regular48"},
      {7, "Mono"},
      {8, "Icon12"},
      {9, "Icon16"},
      {10, "Icon18"},
      {11, "Icon24"},
      {12, "Icon32"},
      {13, "Icon36"},
      {14, "Icon48"}},
     15,
     {15, 16},
     "Unknown",
     FUNCS(gpufonttype)},
    {"networkstatus", {{0, "Down"}, {1, "Up"}, {2, "Error"}}, 3, {3}, "Unknown", FUNCS(networkstatus)},
    {"scenewindowtype",
     {{0, "Preview"}, {1, "Filmstrip"}, {2, "Info"}, {3, "Loupe"}, {4, "Live View"}, {5, "Cameras"}, {6, "Debug"}},
     7,
     {7, 8},
     "Unknown",
     FUNCS(scenewindowtype)},
    {"updateflag",
     {{0, "None"},
      {1, "ExitRequested"},
      {2, "FirstUpdate"},
      {32, "OptionsChanged"},
      {64, "NumberingChanged"},
      {128, "NetworkChanged"},
      {256, "BandwidthChanged"},
      {512, "CamerasChanged"},
      {1024, "NodesChanged"},
      {2048, "TransfersChanged"},
      {4096, "CameraLost"}},
     0,
     {4, 8, 16, 3, 8192},
     "None",
     FUNCS(updateflag)},
};

// GoogleTest needs these names to be unique and free of spaces or punctuation, which a new row
// must respect.
INSTANTIATE_TEST_SUITE_P(Table, Enumerations, testing::ValuesIn(k_tables),
                         [](const testing::TestParamInfo<table_t>& info) { return std::string(info.param.name); });

TEST(Enumerations, SpecialNames) {
  EXPECT_EQ(updateflag_from_str("OPTIONSCHANGED"), UPDATEFLAG_OptionsChanged);
  EXPECT_EQ(updateflag_from_str("None"), UPDATEFLAG_None);
  EXPECT_EQ(scenewindowtype_from_str("live view"), SCENEWINDOWTYPE_LiveView);
  // The listed name has a space, "Live View". The enumerator's spelling without it is not an
  // alternative name, so the lookup falls back to Unknown.
  EXPECT_EQ(scenewindowtype_from_str("LiveView"), SCENEWINDOWTYPE_Unknown);
}

TEST(Enumerations, VocabulariesRegisterTheirNames) {
  // Has to come before the lookups below, which read what it registers.
  appvocabularies_register();
  const std::pair<uint16_t, const char*> messages[] = {
      {3000, "SetConfig"},   {3003, "Shutdown"},  {3100, "ScanBarcode"}, {3200, "LoadFile"},
      {3300, "DecodeImage"}, {3400, "RunScript"}, {3402, "APIEvent"}};
  for (const auto& [id, name] : messages) {
    tltest::text got;
    got.value = tl::msgid_to_str(id);
    EXPECT_EQ(str(got), name);
    // Messages are checked in both directions, fields only from id to name.
    EXPECT_EQ(tl::msgid_from_str(tl::string_make(name)), id);
  }
  const std::pair<uint16_t, const char*> fields[] = {{3001, "ConfigValue"},
                                                     {3101, "BarcodeInfo"},
                                                     {3201, "FileResourceID"},
                                                     {3322, "MaxTextureSize"},
                                                     {3403, "JSONContent"}};
  for (const auto& [id, name] : fields) {
    tltest::text got;
    got.value = tl::msgfield_to_str(id);
    EXPECT_EQ(str(got), name);
  }
  // Unlisted ids stay unnamed.
  tltest::text none;
  // As a field 3001 is named ConfigValue, checked just above, but as a message it is a gap. The
  // empty result therefore also shows that the two kinds of id do not share names.
  none.value = tl::msgid_to_str(3001);
  EXPECT_EQ(str(none), "");
}

}  // namespace
