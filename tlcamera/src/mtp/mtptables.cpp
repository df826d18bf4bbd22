// PTP property, maker and model tables, and property display texts.
//
// [SECTION] Token matching
// [SECTION] Properties
// [SECTION] Makers
// [SECTION] Models
#include "tl/mtp/mtptables.h"

#include <cstring>
#include <iterator>

#include "tl/mtp/mtpdatavalue.h"

namespace tl {

TL_MTPCODES_DEFINE(mtpproperty, MTPPROPERTY, TL_MTPPROPERTY_LIST)

// ---- [SECTION] Token matching -------------------------------------------------------------------

namespace {

// Plain substring search that ignores ASCII case. The text is bounded by n and needs no
// terminator. Bytes are compared as unsigned, so those above 0x7F do not turn negative.
bool contains_insensitive(const char* text, size_t n, const string_t& part) {
  const size_t m = string_length(part);
  // An empty part would match at the first position of whatever text is given, so it is refused
  // here, as is a null text.
  if (!text || m == 0 || m > n) return false;
  const uint8_t* x = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(string_cstr(part));
  // Written as a sum because n - m would wrap around for a part longer than the text. For a text
  // of 9 bytes and a part of 4, i runs from 0 to 5.
  for (size_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m && ascii_to_lower(x[i + j]) == ascii_to_lower(y[j])) ++j;
    if (j == m) return true;
  }
  return false;
}

// The token delimiters of camera model texts.
bool is_delimiter(uint8_t c) { return c == ' ' || c == '-' || c == '_' || c == ',' || c == '.' || c == '\t'; }

// The next token at or after p, or false at the end.
bool next_token(const uint8_t*& p, const uint8_t* end, const uint8_t*& token, size_t& length) {
  while (p < end && is_delimiter(*p)) ++p;
  // Reached after skipping delimiters, so trailing ones do not produce an empty token.
  if (p == end) return false;
  token = p;
  while (p < end && !is_delimiter(*p)) ++p;
  // p now stands just behind the token, where the next call resumes. "Z 6_2" gives Z, 6 and 2 in
  // three calls, and the fourth returns false.
  length = size_t(p - token);
  return true;
}

// The length check makes this a whole-token comparison: 5D and 5DS differ although one begins with
// the other.
bool same_token(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (ascii_to_lower(a[i]) != ascii_to_lower(b[i])) return false;
  return true;
}

// True when the name's tokens appear in the text as a run of whole tokens,
// ignoring ASCII case: a model name "R" must be a token of its own, never the
// r inside "PowerShot".
bool contains_tokens(const char* text, size_t n, const string_t& name) {
  // With an empty name the inner loop below would not run and matched would stay true, so the name
  // would be found in any text that has a token. For the same reason a name must hold more than
  // delimiters.
  if (!text || string_length(name) == 0) return false;
  const uint8_t* text_end = reinterpret_cast<const uint8_t*>(text) + n;
  const uint8_t* name_begin = reinterpret_cast<const uint8_t*>(string_cstr(name));
  const uint8_t* name_end = name_begin + string_length(name);
  const uint8_t* start = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* token = nullptr;
  size_t length = 0;
  // start moves on by one token per round while the run is tested through a cursor of its own, so
  // a failed run does not swallow tokens. In "A A B" the name "A B" fails from the first A and is
  // found from the second.
  while (next_token(start, text_end, token, length)) {
    // Try the run that begins with this token.
    const uint8_t* t = token;
    // The name is read again from its beginning for each candidate position.
    const uint8_t* m = name_begin;
    const uint8_t* name_token = nullptr;
    size_t name_length = 0;
    bool matched = true;
    while (next_token(m, name_end, name_token, name_length)) {
      const uint8_t* text_token = nullptr;
      size_t text_length = 0;
      // The text running out before the name does is a mismatch too: "5D" does not contain "5D
      // MarkII".
      if (!next_token(t, text_end, text_token, text_length) ||
          !same_token(text_token, text_length, name_token, name_length)) {
        matched = false;
        break;
      }
    }
    // The name's tokens have run out without a mismatch. Text tokens may still follow, so "5D" is
    // also found in "5D MarkII"; the model orders below exist for this.
    if (matched) return true;
  }
  return false;
}

// Name entries of a plain enumeration whose values are 0, 1, 2, ... in order.
template <size_t N>
struct plainentries_t {
  // Entry i pairs the value i with the address of names[i]. The string is not copied, so the names
  // array must outlive the entries; the arrays used here have static storage.
  enumentry_t e[N];
  constexpr explicit plainentries_t(const string_t (&names)[N]) : e{} {
    for (size_t i = 0; i < N; ++i) e[i] = {int64_t(i), &names[i]};
  }
};

// Evaluated at compile time to guard tables that are indexed by an enum value. Values 0, 1, 3 fail
// at i = 2.
template <size_t N>
constexpr bool values_are_indices(const int (&values)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (values[i] != int(i)) return false;
  return true;
}

}  // namespace

// ---- [SECTION] Properties -----------------------------------------------------------------------

mtpprotocol_t mtpproperty_to_protocol(mtpprotocol_t protocol, mtpproperty_t code) {
  // The result is the protocol of the row that was found, which need not be the one passed in. A
  // code without a row counts as Standard.
  const mtpcoderow_t* row = mtpcodetable_find(mtpproperty_table, protocol, code);
  return row ? row->protocol : MTPPROTOCOL_Standard;
}

namespace {

// A raw property value and its display text. Lists of these are scanned from the front, so they
// may have gaps and need no sorting; if a value were listed twice, the first text would win.
struct mtpvaluetext_t {
  int value;
  const char* text;
};

// The texts of one property's values; a Standard list holds under every protocol.
struct mtpvaluelist_t {
  // Property codes can repeat between vendors, so a list is identified by protocol and property
  // together.
  mtpprotocol_t protocol;
  mtpproperty_t property;
  // Points at one of the constant arrays below; the list does not own it.
  const mtpvaluetext_t* texts;
  size_t count;
};

// Takes the count from the array's type, so adding an entry to a text array needs no second edit.
template <size_t N>
constexpr mtpvaluelist_t value_list(mtpprotocol_t protocol, mtpproperty_t property, const mtpvaluetext_t (&texts)[N]) {
  return {protocol, property, texts, N};
}

// clang-format off
constexpr mtpvaluetext_t k_whitebalance[] = {
    {0x1, "Manual"}, {0x2, "AUTO"}, {0x3, "One Push Auto"}, {0x4, "Daylight"}, {0x5, "Florescent"},
    {0x6, "Tungsten"}, {0x7, "Flash"}, {0x8001, "Warm White"}, {0x8002, "Cool White"}, {0x8003, "Day White"},
    {0x8004, "Daylight"}, {0x8010, "Cloudy"}, {0x8011, "Shade"}, {0x8012, "Custom Colour Temp"},
    {0x8013, "Preset"}, {0x8016, "Natural Light"}, {0x8020, "Custom 1"}, {0x8021, "Custom 2"},
    {0x8022, "Custom 3"}, {0x8030, "Underwater Auto"}};
// Values from 0x8000 up lie in PTP's vendor range, yet the list is registered as Standard, so they
// get these texts whatever the protocol.
constexpr mtpvaluetext_t k_focusmode[] = {
    {0x1, "MF"}, {0x2, "AF"}, {0x3, "AF Macro"}, {0x8010, "AF Single"}, {0x8011, "AF Continuous"},
    {0x8012, "AF Auto"}, {0x8013, "AF Constant"}};
constexpr mtpvaluetext_t k_exposuremeteringmode[] = {
    {0x1, "Average"}, {0x2, "Center Weighted"}, {0x3, "Matrix"}, {0x4, "Spot"},
    {0x8010, "Highlight Weighted"}};
// Texts are not unique: 0x7 and 0x8011 both read "Portrait". A value cannot be recovered from its
// text.
constexpr mtpvaluetext_t k_exposureprogrammode[] = {
    {0x1, "Manual"}, {0x2, "Program"}, {0x3, "Aperture Priority"}, {0x4, "Shutter Priority"},
    {0x5, "Creative"}, {0x6, "Action"}, {0x7, "Portrait"}, {0x8010, "AUTO"}, {0x8011, "Portrait"},
    {0x8012, "Landscape"}, {0x8013, "Macro"}, {0x8014, "Sports"}, {0x8015, "Night Portrait"},
    {0x8016, "Flash Off"}, {0x8017, "Child"}, {0x8018, "SCENE"}, {0x8019, "EFFECTS"}, {0x8050, "USER 1"},
    {0x8051, "USER 2"}};
// Gaps are allowed. 0x8013 has no entry and is therefore displayed as its decimal value, 32787.
constexpr mtpvaluetext_t k_stillcapturemode[] = {
    {0x1, "Single Frame"}, {0x2, "Continuous High Speed"}, {0x8010, "Continuous Low Speed"},
    {0x8011, "Self Timer"}, {0x8012, "Mirror Up"}, {0x8014, "Remote"}, {0x8015, "2s Delayed Remote"},
    {0x8016, "Quiet"}, {0x8018, "Quiet Continuous"}, {0x8019, "Continuous High Speed Extended"}};
constexpr mtpvaluetext_t k_nikon_recordingmedia[] = {
    {0x0, "Card"}, {0x1, "Disk"}, {0x2, "Both"}};
// Eight codes make one stop: 0x20 is 2.8, 0x28 is 4 and 0x30 is 5.6. Offsets 3, 4 and 5 within a
// stop are the third, half and two-thirds steps, as in 0x33, 0x34 and 0x35 for 6.3, 6.7 and 7.1.
// Rounding lets neighbours share a text, such as 0x24 and 0x25.
constexpr mtpvaluetext_t k_canon_aperture[] = {
    {0x8, "1"}, {0xB, "1.1"}, {0xC, "1.2"}, {0xD, "1.2"}, {0x10, "1.4"}, {0x13, "1.6"}, {0x14, "1.8"},
    {0x15, "1.8"}, {0x18, "2"}, {0x1B, "2.2"}, {0x1C, "2.5"}, {0x1D, "2.5"}, {0x20, "2.8"}, {0x23, "3.2"},
    {0x24, "3.5"}, {0x25, "3.5"}, {0x28, "4"}, {0x2B, "4.5"}, {0x2C, "4.5"}, {0x2D, "5.0"}, {0x30, "5.6"},
    {0x33, "6.3"}, {0x34, "6.7"}, {0x35, "7.1"}, {0x38, "8"}, {0x3B, "9"}, {0x3C, "9.5"}, {0x3D, "10"},
    {0x40, "11"}, {0x43, "13"}, {0x44, "13"}, {0x45, "14"}, {0x48, "16"}, {0x4B, "18"}, {0x4C, "19"},
    {0x4D, "20"}, {0x50, "22"}, {0x53, "25"}, {0x54, "27"}, {0x55, "29"}, {0x58, "32"}, {0x5B, "36"},
    {0x5C, "38"}, {0x5D, "40"}, {0x60, "45"}, {0x63, "51"}, {0x64, "54"}, {0x65, "57"}, {0x68, "64"},
    {0x6B, "72"}, {0x6C, "76"}, {0x6D, "80"}, {0x70, "91"}};
// Adding 8 to the code halves the time: 0x38 is 1 second, 0x40 is 0.5 and 0x48 is 1/4. Offsets 3,
// 4 and 5 are again the steps between full stops. Bulb, 0xC, stands outside this scale.
constexpr mtpvaluetext_t k_canon_shutterspeed[] = {
    {0xC, "Bulb"}, {0x10, "30"}, {0x13, "25"}, {0x14, "20"}, {0x15, "20"}, {0x18, "15"}, {0x1B, "13"},
    {0x1C, "10"}, {0x1D, "10"}, {0x20, "8"}, {0x23, "6"}, {0x24, "6"}, {0x25, "5"}, {0x28, "4"},
    {0x2B, "3.2"}, {0x2C, "3"}, {0x2D, "2.5"}, {0x30, "2"}, {0x33, "1.6"}, {0x34, "1.5"}, {0x35, "1.3"},
    {0x38, "1"}, {0x3B, "0.8"}, {0x3C, "0.7"}, {0x3D, "0.6"}, {0x40, "0.5"}, {0x43, "0.4"}, {0x44, "0.3"},
    {0x45, "0.3"}, {0x48, "1/4"}, {0x4B, "1/5"}, {0x4C, "1/6"}, {0x4D, "1/6"}, {0x50, "1/8"}, {0x53, "1/10"},
    {0x54, "1/10"}, {0x55, "1/13"}, {0x58, "1/15"}, {0x5B, "1/20"}, {0x5C, "1/20"}, {0x5D, "1/25"},
    {0x60, "1/30"}, {0x63, "1/40"}, {0x64, "1/45"}, {0x65, "1/50"}, {0x68, "1/60"}, {0x6B, "1/80"},
    {0x6C, "1/90"}, {0x6D, "1/100"}, {0x70, "1/125"}, {0x73, "1/160"}, {0x74, "1/180"}, {0x75, "1/200"},
    {0x78, "1/250"}, {0x7B, "1/320"}, {0x7C, "1/350"}, {0x7D, "1/400"}, {0x80, "1/500"}, {0x83, "1/640"},
    {0x84, "1/750"}, {0x85, "1/800"}, {0x88, "1/1000"}, {0x8B, "1/1250"}, {0x8C, "1/1500"}, {0x8D, "1/1600"},
    {0x90, "1/2000"}, {0x93, "1/2500"}, {0x94, "1/3000"}, {0x95, "1/3200"}, {0x98, "1/4000"},
    {0x9B, "1/5000"}, {0x9C, "1/6000"}, {0x9D, "1/6400"}, {0xA0, "1/8000"}};
// Adding 8 doubles the speed: 0x48 is 100, 0x50 is 200 and 0x78, six stops above 0x48, is 6400.
// Offsets 3 and 5 are the third-stop steps. 0x0 means automatic and is not on the scale.
constexpr mtpvaluetext_t k_canon_isospeed[] = {
    {0x0, "AUTO"}, {0x28, "6"}, {0x30, "12"}, {0x38, "25"}, {0x40, "50"}, {0x48, "100"}, {0x4B, "125"},
    {0x4D, "160"}, {0x50, "200"}, {0x53, "250"}, {0x55, "320"}, {0x58, "400"}, {0x5B, "500"}, {0x5D, "640"},
    {0x60, "800"}, {0x63, "1000"}, {0x65, "1250"}, {0x68, "1600"}, {0x6B, "2000"}, {0x6D, "2500"},
    {0x70, "3200"}, {0x73, "4000"}, {0x75, "5000"}, {0x78, "6400"}, {0x7B, "8000"}, {0x7D, "10000"},
    {0x80, "12800"}, {0x83, "16000"}, {0x85, "20000"}, {0x88, "25600"}, {0x8B, "32000"}, {0x8D, "40000"},
    {0x90, "51200"}, {0x98, "102400"}};
// The codes are eighths of a stop in a two's complement byte: 0x8 is 1.0, and 0xF8 is 248 - 256 =
// -8, which is -1.0. The list holds the unsigned form, so a value that arrives as -8 finds no
// entry and is displayed as "-8".
constexpr mtpvaluetext_t k_canon_expcompensation[] = {
    {0x0, "0.0"}, {0x3, "0.3"}, {0x4, "0.5"}, {0x5, "0.7"}, {0x8, "1.0"}, {0xB, "1.3"}, {0xC, "1.5"},
    {0xD, "1.7"}, {0x10, "2.0"}, {0x13, "2.3"}, {0x14, "2.5"}, {0x15, "2.7"}, {0x18, "3.0"}, {0x1B, "3.3"},
    {0x1C, "3.5"}, {0x1D, "3.7"}, {0x20, "4.0"}, {0x23, "4.3"}, {0x24, "4.5"}, {0x25, "4.7"}, {0x28, "5.0"},
    {0xD8, "-5.0"}, {0xDB, "-4.7"}, {0xDC, "-4.5"}, {0xDD, "-4.3"}, {0xE0, "-4.0"}, {0xE3, "-3.7"},
    {0xE4, "-3.5"}, {0xE5, "-3.3"}, {0xE8, "-3.0"}, {0xEB, "-2.7"}, {0xEC, "-2.5"}, {0xED, "-2.3"},
    {0xF0, "-2.0"}, {0xF3, "-1.7"}, {0xF4, "-1.5"}, {0xF5, "-1.3"}, {0xF8, "-1.0"}, {0xFB, "-0.7"},
    {0xFC, "-0.5"}, {0xFD, "-0.3"}};
// The numbering has holes, for instance 0x10 to 0x12; a mode in a hole is displayed as a number,
// 0x10 as "16".
constexpr mtpvaluetext_t k_canon_autoexposuremode[] = {
    {0x0, "Program"}, {0x1, "Tv"}, {0x2, "Av"}, {0x3, "Manual"}, {0x4, "Bulb"}, {0x5, "A_DEP"}, {0x6, "DEP"},
    {0x7, "Custom"}, {0x8, "Lock"}, {0x9, "Green"}, {0xA, "Night Portrait"}, {0xB, "Sports"},
    {0xC, "Portrait"}, {0xD, "Landscape"}, {0xE, "Closeup"}, {0xF, "Flash Off"}, {0x13, "Creative Auto"},
    {0x14, "Movie"}, {0x15, "Photo In Movie"}, {0x16, "Scene Intelligent Auto"}, {0x17, "Night Scenes"},
    {0x18, "Backlit Scenes"}, {0x19, "SCN"}, {0x1A, "Children"}, {0x1B, "Food"},
    {0x1C, "Candlelight Portraits"}, {0x1D, "Creative Filter"}, {0x1E, "Rough MonoChrome"},
    {0x1F, "Soft Focus"}, {0x20, "Toy Camera"}, {0x21, "Fisheye"}, {0x22, "Water Color"},
    {0x23, "Miniature"}, {0x24, "Hdr Standard"}, {0x25, "Hdr Vivid"}, {0x26, "Hdr Bold"},
    {0x27, "Hdr Embossed"}, {0x28, "Movie Fantasy"}, {0x29, "Movie Old"}, {0x2A, "Movie Memory"},
    {0x2B, "Movie DirectMono"}, {0x2C, "Movie Mini"}, {0x2D, "Panning Assist"}, {0x2E, "Group Photo"},
    {0x32, "Myself"}, {0x33, "Plus Movie Auto"}, {0x34, "Smooth Skin"}, {0x35, "Panorama"}, {0x36, "Silent"},
    {0x37, "Flexible"}, {0x38, "Oil Painting"}, {0x39, "Fireworks"}};
constexpr mtpvaluetext_t k_canon_drivemode[] = {
    {0x0, "Single Frame"}, {0x1, "Continuous"}, {0x2, "Video"}, {0x4, "Continuous High Speed"},
    {0x5, "Continuous Low Speed"}, {0x6, "Quiet"}, {0x7, "10s Timer Continuous"}, {0x10, "10s Timer"},
    {0x11, "2s Timer"}, {0x12, "Continuous High Speed +"}, {0x13, "Silent Single Frame"},
    {0x14, "Silent Continuous"}};
// Canon numbers its modes differently from the Standard lists: 0x1 is Spot here but Average in
// k_exposuremeteringmode, and MF is 0x3 in the next list but 0x1 in k_focusmode. The lists
// therefore cannot be shared.
constexpr mtpvaluetext_t k_canon_meteringmode[] = {
    {0x1, "Spot"}, {0x3, "Evaluative"}, {0x4, "Partial"}, {0x5, "Center Weighted"}};
constexpr mtpvaluetext_t k_canon_focusmode[] = {
    {0x0, "AF Single"}, {0x1, "AF Continuous"}, {0x2, "AF Auto"}, {0x3, "MF"}};
constexpr mtpvaluetext_t k_canon_whitebalance[] = {
    {0x0, "AUTO"}, {0x1, "Daylight"}, {0x2, "Cloudy"}, {0x3, "Tungsten"}, {0x4, "Fluorescent"},
    {0x5, "Flash"}, {0x6, "Manual"}, {0x8, "Shade"}, {0x9, "Color Temperature"}, {0xA, "Custom PC1"},
    {0xB, "Custom PC2"}, {0xC, "Custom PC3"}, {0xF, "Manual 2"}, {0x10, "Manual 3"}, {0x12, "Manual 4"},
    {0x13, "Manual 5"}, {0x14, "Custom PC4"}, {0x15, "Custom PC5"}, {0x17, "AUTO White Priority"}};
// The values combine like flags, 0x5 being Disk (0x4) with CFCard (0x1), but the lookup compares
// whole values. A combination needs an entry of its own; 0x3 has none and is displayed as "3".
constexpr mtpvaluetext_t k_canon_capturedestination[] = {
    {0x0, "None"}, {0x1, "CFCard"}, {0x2, "SDCard"}, {0x4, "Disk"}, {0x5, "Disk + CFCard"},
    {0x6, "Disk + SDCard"}};
constexpr mtpvaluetext_t k_canon_mirrorupsetting[] = {
    {0x0, "Off"}, {0x1, "On"}};
constexpr mtpvaluetext_t k_canon_evfmode[] = {
    {0x1, "Live View"}, {0x2, "Movie"}};
constexpr mtpvaluetext_t k_canon_evfrecordstatus[] = {
    {0x0, "Prohibited"}, {0x3, "Ready"}, {0x4, "Recording"}};
constexpr mtpvaluetext_t k_canon_mirrorlockupstate[] = {
    {0x0, "Off"}, {0x1, "On"}, {0x2, "On + UP"}};
// clang-format on
constexpr mtpvaluelist_t k_value_lists[] = {
    value_list(MTPPROTOCOL_Standard, MTPPROPERTY_WhiteBalance, k_whitebalance),
    value_list(MTPPROTOCOL_Standard, MTPPROPERTY_FocusMode, k_focusmode),
    value_list(MTPPROTOCOL_Standard, MTPPROPERTY_ExposureMeteringMode, k_exposuremeteringmode),
    value_list(MTPPROTOCOL_Standard, MTPPROPERTY_ExposureProgramMode, k_exposureprogrammode),
    value_list(MTPPROTOCOL_Standard, MTPPROPERTY_StillCaptureMode, k_stillcapturemode),
    value_list(MTPPROTOCOL_Nikon, MTPPROPERTY_Nikon_RecordingMedia, k_nikon_recordingmedia),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_Aperture, k_canon_aperture),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_ShutterSpeed, k_canon_shutterspeed),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_ISOSpeed, k_canon_isospeed),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_ExpCompensation, k_canon_expcompensation),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_AutoExposureMode, k_canon_autoexposuremode),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_DriveMode, k_canon_drivemode),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_MeteringMode, k_canon_meteringmode),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_FocusMode, k_canon_focusmode),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_WhiteBalance, k_canon_whitebalance),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_CaptureDestination, k_canon_capturedestination),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_MirrorUpSetting, k_canon_mirrorupsetting),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_EVFMode, k_canon_evfmode),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_EVFRecordStatus, k_canon_evfrecordstatus),
    value_list(MTPPROTOCOL_Canon, MTPPROPERTY_Canon_MirrorLockupState, k_canon_mirrorlockupstate),
};

// Scans the lists in table order and returns the first text for the value, or null when there is
// none. The Standard lists come first, so they would win over a vendor list for the same property
// and value.
const char* value_text(mtpprotocol_t protocol, mtpproperty_t code, int32_t d) {
  for (const mtpvaluelist_t& list : k_value_lists) {
    // A Standard list passes for every protocol. A vendor list must match the protocol too, or
    // another vendor's property with the same code would get its texts.
    if (list.property != code || (list.protocol != MTPPROTOCOL_Standard && list.protocol != protocol)) continue;
    // If the value is not in this list, the outer loop goes on, so a later list for the same
    // property could still supply a text.
    for (size_t i = 0; i < list.count; ++i)
      if (list.texts[i].value == d) return list.texts[i].text;
  }
  return nullptr;
}

}  // namespace

// Strings are displayed as they are, arrays as "[]" without their contents, and other values
// through the text lists with the decimal number as fallback. Canon_Aperture 0x20 under Canon
// gives "2.8", while 0x21 is not listed and gives "33".
void mtpproperty_compute_str(mtpprotocol_t protocol, mtpproperty_t code, const mtpdatavalue_t& value, string_t& text) {
  // text must not be the string inside value, since it is emptied before value is read.
  string_clear(text);
  if (value.type == MTPDATATYPE_STR) {
    string_set(text, value.str);
    return;
  }
  if (mtpdatatype_is_array(value.type)) {
    string_set(text, "[]");
    return;
  }
  const int32_t d = mtpdatavalue_to_int(value);
  // Null means that no list names the value; the number is displayed so that unlisted values
  // remain distinguishable.
  if (const char* t = value_text(protocol, code, d))
    string_set(text, t);
  else
    string_setf(text, "%d", d);
}

// ---- [SECTION] Makers ---------------------------------------------------------------------------

const string_t mtpmanufacturer_map[MTPMANUFACTURER_Unknown + 1] = {
    TL_MTPMANUFACTURER_LIST(TL_ENUM_NAME_, MTPMANUFACTURER)};

namespace {
// The raw values of the same list that fills the name map, kept for the compile-time check below.
constexpr int k_manufacturer_values[] = {TL_MTPMANUFACTURER_LIST(TL_ENUM_RAWVALUE_, MTPMANUFACTURER)};
// The name map is indexed by the enum value and the entries use the index as the value. A gap or a
// changed order would pair makers with the wrong names.
static_assert(values_are_indices(k_manufacturer_values), "mtpmanufacturer_t: values must be 0, 1, 2, ...");
constexpr plainentries_t<MTPMANUFACTURER_Unknown + 1> k_manufacturer_entries{mtpmanufacturer_map};

// Returns the first maker, in enum order, whose name occurs anywhere in the text, so a text like
// "Nikon Corporation" is matched by the name "Nikon".
mtpmanufacturer_t manufacturer_from_bytes(const char* text, size_t n) {
  // Stops before Unknown, whose name is a display text and not something to search for.
  for (int m = 0; m < MTPMANUFACTURER_Unknown; ++m)
    if (contains_insensitive(text, n, mtpmanufacturer_map[m])) return mtpmanufacturer_t(m);
  return MTPMANUFACTURER_Unknown;
}
}  // namespace

// The count includes Unknown, so that value has a name entry as well.
const enumdesc_t mtpmanufacturer_desc = {"mtpmanufacturer_t", enumkind_t::Plain, k_manufacturer_entries.e,
                                         MTPMANUFACTURER_Unknown + 1};

const string_t& mtpmanufacturer_to_str(mtpmanufacturer_t maker) { return enum_to_str(mtpmanufacturer_desc, maker); }

mtpmanufacturer_t mtpmanufacturer_from_str(const string_t& text) {
  return manufacturer_from_bytes(string_cstr(text), string_length(text));
}

// Null is allowed: strlen is skipped and the search refuses the text, which gives Unknown.
mtpmanufacturer_t mtpmanufacturer_from_str(const char* text) {
  return manufacturer_from_bytes(text, text ? std::strlen(text) : 0);
}

bool mtpmanufacturer_is_valid(mtpmanufacturer_t maker) { return enum_is_valid(mtpmanufacturer_desc, maker); }

// ---- [SECTION] Models ---------------------------------------------------------------------------

#define TL_MTPMODEL_NAME_(P, maker, ident, value, text) TL_STATIC_STRING(text),
// These macros each pick one column of the same model list, so the names, values and makers built
// from it have the same order and can share the model value as index.
#define TL_MTPMODEL_RAWVALUE_(P, maker, ident, value, text) value,
#define TL_MTPMODEL_MAKER_(P, maker, ident, value, text) MTPMANUFACTURER_##maker,

// Indexed by mtpmodel_t. These texts are both the display names and the patterns that
// model_from_bytes looks for, so changing one for display also changes what is recognised.
const string_t mtpmodel_map[MTPMODEL_Unknown + 1] = {TL_MTPMODEL_LIST(TL_MTPMODEL_NAME_, MTPMODEL)};

namespace {
constexpr int k_model_values[] = {TL_MTPMODEL_LIST(TL_MTPMODEL_RAWVALUE_, MTPMODEL)};
// The size and the index check together prove that Unknown is the last model. The loops over
// models stop at Unknown and rely on this.
static_assert(std::size(k_model_values) == MTPMODEL_Unknown + 1 && values_are_indices(k_model_values),
              "mtpmodel_t: values must be 0, 1, 2, ... with Unknown last");
constexpr plainentries_t<MTPMODEL_Unknown + 1> k_model_entries{mtpmodel_map};
// The maker of each model by model value; model_orders_ok compares the test orders against it.
constexpr mtpmanufacturer_t k_model_makers[] = {TL_MTPMODEL_LIST(TL_MTPMODEL_MAKER_, MTPMODEL)};

// Test orders: a name that contains another comes before it, so "5D MarkIII"
// is found before "5D MarkII" and "5D" (names are matched as whole tokens, so
// this order matters only where one name's tokens contain another's).
// clang-format off
constexpr mtpmodel_t k_canon_order[] = {
    MTPMODEL_Canon_1D_X_MarkII, MTPMODEL_Canon_1Ds_MarkIII, MTPMODEL_Canon_1D_MarkIII,
    MTPMODEL_Canon_5D_MarkIII, MTPMODEL_Canon_1D_MarkIV, MTPMODEL_Canon_5D_MarkII, MTPMODEL_Canon_5D_MarkIV,
    MTPMODEL_Canon_6D_MarkII, MTPMODEL_Canon_7D_MarkII, MTPMODEL_Canon_M6_MarkII, MTPMODEL_Canon_1000D,
    MTPMODEL_Canon_1100D, MTPMODEL_Canon_1200D, MTPMODEL_Canon_1300D, MTPMODEL_Canon_2000D,
    MTPMODEL_Canon_4000D, MTPMODEL_Canon_5DS_R, MTPMODEL_Canon_100D, MTPMODEL_Canon_1D_C, MTPMODEL_Canon_1D_X,
    MTPMODEL_Canon_200D, MTPMODEL_Canon_250D, MTPMODEL_Canon_350D, MTPMODEL_Canon_400D, MTPMODEL_Canon_450D,
    MTPMODEL_Canon_500D, MTPMODEL_Canon_550D, MTPMODEL_Canon_600D, MTPMODEL_Canon_60Da, MTPMODEL_Canon_650D,
    MTPMODEL_Canon_700D, MTPMODEL_Canon_750D, MTPMODEL_Canon_760D, MTPMODEL_Canon_800D, MTPMODEL_Canon_850D,
    MTPMODEL_Canon_40D, MTPMODEL_Canon_50D, MTPMODEL_Canon_5DS, MTPMODEL_Canon_60D, MTPMODEL_Canon_70D,
    MTPMODEL_Canon_77D, MTPMODEL_Canon_80D, MTPMODEL_Canon_90D, MTPMODEL_Canon_R10, MTPMODEL_Canon_5D,
    MTPMODEL_Canon_6D, MTPMODEL_Canon_7D, MTPMODEL_Canon_R3, MTPMODEL_Canon_R5, MTPMODEL_Canon_R6,
    MTPMODEL_Canon_R7, MTPMODEL_Canon_RP, MTPMODEL_Canon_Ra, MTPMODEL_Canon_R};
constexpr mtpmodel_t k_fujifilm_order[] = {
    MTPMODEL_Fujifilm_X_T2};
// The Z_6_II and Z_7_II entries precede Z_6 and Z_7, whose tokens they may contain. D3 and D300
// need no such care, because a whole-token match cannot find D3 inside D300.
constexpr mtpmodel_t k_nikon_order[] = {
    MTPMODEL_Nikon_Z_6_II, MTPMODEL_Nikon_Z_7_II, MTPMODEL_Nikon_D3000, MTPMODEL_Nikon_D300s,
    MTPMODEL_Nikon_D3100, MTPMODEL_Nikon_D3200, MTPMODEL_Nikon_D3300, MTPMODEL_Nikon_D3400,
    MTPMODEL_Nikon_D3500, MTPMODEL_Nikon_D5000, MTPMODEL_Nikon_D5100, MTPMODEL_Nikon_D5200,
    MTPMODEL_Nikon_D5300, MTPMODEL_Nikon_D5500, MTPMODEL_Nikon_D5600, MTPMODEL_Nikon_D7000,
    MTPMODEL_Nikon_D7100, MTPMODEL_Nikon_D7200, MTPMODEL_Nikon_D7500, MTPMODEL_Nikon_D800E,
    MTPMODEL_Nikon_D810A, MTPMODEL_Nikon_S2800, MTPMODEL_Nikon_S3600, MTPMODEL_Nikon_S6700,
    MTPMODEL_Nikon_S9100, MTPMODEL_Nikon_D200, MTPMODEL_Nikon_D300, MTPMODEL_Nikon_D500, MTPMODEL_Nikon_D600,
    MTPMODEL_Nikon_D610, MTPMODEL_Nikon_D700, MTPMODEL_Nikon_D750, MTPMODEL_Nikon_D780, MTPMODEL_Nikon_D800,
    MTPMODEL_Nikon_D810, MTPMODEL_Nikon_D850, MTPMODEL_Nikon_Z_50, MTPMODEL_Nikon_D3s, MTPMODEL_Nikon_D3x,
    MTPMODEL_Nikon_D40, MTPMODEL_Nikon_D4s, MTPMODEL_Nikon_D60, MTPMODEL_Nikon_D80, MTPMODEL_Nikon_D90,
    MTPMODEL_Nikon_Z_5, MTPMODEL_Nikon_Z_6, MTPMODEL_Nikon_Z_7, MTPMODEL_Nikon_Z_9, MTPMODEL_Nikon_D3,
    MTPMODEL_Nikon_D4, MTPMODEL_Nikon_D5, MTPMODEL_Nikon_D6, MTPMODEL_Nikon_Df};
constexpr mtpmodel_t k_ricoh_order[] = {
    MTPMODEL_Ricoh_Theta_S};
// A bare a7 would also be found in a text that goes on with a generation token such as III, so a7
// stands after a7_II, a7_III and a7_IV.
constexpr mtpmodel_t k_sony_order[] = {
    MTPMODEL_Sony_UMC_R10C, MTPMODEL_Sony_a7R_III, MTPMODEL_Sony_a7S_III, MTPMODEL_Sony_ZV_E10,
    MTPMODEL_Sony_a7_III, MTPMODEL_Sony_a7R_II, MTPMODEL_Sony_a7R_IV, MTPMODEL_Sony_a7S_II,
    MTPMODEL_Sony_a6000, MTPMODEL_Sony_a6100, MTPMODEL_Sony_a6300, MTPMODEL_Sony_a6400, MTPMODEL_Sony_a6500,
    MTPMODEL_Sony_a6600, MTPMODEL_Sony_a7_II, MTPMODEL_Sony_a7_IV, MTPMODEL_Sony_a7C, MTPMODEL_Sony_a7R,
    MTPMODEL_Sony_a7S, MTPMODEL_Sony_a1, MTPMODEL_Sony_a7, MTPMODEL_Sony_a9};

// A view of one maker's order, needed because the arrays differ in length. k_model_orders is
// indexed by the maker's enum value, so its rows must follow the enum; swapped rows make
// model_orders_ok fail.
struct modelorder_t {
  const mtpmodel_t* models;
  size_t count;
};
// clang-format on
constexpr modelorder_t k_model_orders[MTPMANUFACTURER_Unknown] = {{k_canon_order, std::size(k_canon_order)},
                                                                  {k_fujifilm_order, std::size(k_fujifilm_order)},
                                                                  {k_nikon_order, std::size(k_nikon_order)},
                                                                  {k_ricoh_order, std::size(k_ricoh_order)},
                                                                  {k_sony_order, std::size(k_sony_order)}};

// Every model is in its maker's order exactly once and in no other.
constexpr bool model_orders_ok() {
  // Compares each maker's order with each model, Unknown excluded on both sides.
  for (int m = 0; m < MTPMANUFACTURER_Unknown; ++m) {
    for (int model = 0; model < MTPMODEL_Unknown; ++model) {
      size_t seen = 0;
      for (size_t i = 0; i < k_model_orders[m].count; ++i)
        if (k_model_orders[m].models[i] == model) ++seen;
      // One occurrence is expected in the model's own maker's order and none elsewhere. A new
      // model missing from its order gives 0 where 1 is expected, and one listed twice gives 2;
      // both stop the build.
      if (seen != (k_model_makers[model] == m ? 1u : 0u)) return false;
    }
  }
  return true;
}
// This proves membership, not sequence. Placing a longer name before one it contains remains a
// matter for whoever edits the orders.
static_assert(model_orders_ok(), "mtpmodel_t: each maker's test order must list each of its models once");

// The first name in the maker's order that appears in the text decides, so the sequence of the
// order array is part of the result.
mtpmodel_t model_from_bytes(mtpmanufacturer_t maker, const char* text, size_t n) {
  // Unknown equals the number of orders, so using it as an index would read one past the end of
  // the table.
  if (maker < 0 || maker >= MTPMANUFACTURER_Unknown) return MTPMODEL_Unknown;
  const modelorder_t& order = k_model_orders[maker];
  for (size_t i = 0; i < order.count; ++i)
    if (contains_tokens(text, n, mtpmodel_map[order.models[i]])) return order.models[i];
  return MTPMODEL_Unknown;
}
}  // namespace

const enumdesc_t mtpmodel_desc = {"mtpmodel_t", enumkind_t::Plain, k_model_entries.e, MTPMODEL_Unknown + 1};

const string_t& mtpmodel_to_str(mtpmodel_t model) { return enum_to_str(mtpmodel_desc, model); }

mtpmodel_t mtpmodel_from_str(mtpmanufacturer_t maker, const string_t& text) {
  return model_from_bytes(maker, string_cstr(text), string_length(text));
}

// Null gives Unknown: contains_tokens refuses the text before reading it.
mtpmodel_t mtpmodel_from_str(mtpmanufacturer_t maker, const char* text) {
  return model_from_bytes(maker, text, text ? std::strlen(text) : 0);
}

bool mtpmodel_is_valid(mtpmodel_t model) { return enum_is_valid(mtpmodel_desc, model); }

}  // namespace tl
