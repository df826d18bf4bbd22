// The options file: defaults, every key through load and save, the load
// rules, clamps, a broken file kept, saving that never loses the old file
// (a failing rename, and a saver killed at varied moments).
//
// [SECTION] Fixture and helpers
// [SECTION] Defaults and round trip
// [SECTION] Load rules
// [SECTION] Clamps and unknown names
// [SECTION] Keeping the old file
// [SECTION] Grid
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "appcontext.h"
#include "arguments.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/context.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tltest.h"

namespace {

using tltest::str;

// ---- [SECTION] Fixture and helpers --------------------------------------------------------------

const std::string k_bom = "\xEF\xBB\xBF";

// The JSON value as one canonical line: members in their order, numbers as
// doubles, so texts compare whatever their whitespace.
std::string canon(const tl::jsonvalue_t* v) {
  // Recurses through arrays and objects and leaves a comma after each item, so { "a": [1, true] }
  // becomes {"a":[1,true,],}. Names and strings go in without escaping: the result is for
  // comparing, not for parsing again.
  switch (tl::jsonvalue_type(v)) {
    case tl::JSONTYPE_String: return "\"" + str(tl::jsonvalue_str(v)) + "\"";
    case tl::JSONTYPE_Number: {
      char buf[64];
      // Six significant digits hide the noise of a float widened to a double: 0.1f prints as 0.1.
      // Large numbers are rounded the same way on both sides of a comparison, 1048576 giving
      // 1.04858e+06.
      std::snprintf(buf, sizeof buf, "%.6g", v->real);
      return buf;
    }
    case tl::JSONTYPE_True: return "true";
    case tl::JSONTYPE_False: return "false";
    case tl::JSONTYPE_Null: return "null";
    case tl::JSONTYPE_Object: {
      std::string out = "{";
      // A null second argument asks for the first member; passing the last one returned steps on
      // until null ends the loop.
      for (const tl::jsonvalue_t* m = tl::jsonvalue_next(v, nullptr); m; m = tl::jsonvalue_next(v, m))
        out += "\"" + str(tl::jsonvalue_name(m)) + "\":" + canon(m) + ",";
      return out + "}";
    }
    case tl::JSONTYPE_Array: {
      std::string out = "[";
      for (const tl::jsonvalue_t* m = tl::jsonvalue_next(v, nullptr); m; m = tl::jsonvalue_next(v, m))
        out += canon(m) + ",";
      return out + "]";
    }
    default: return "?";
  }
}

// The marker for text that does not parse starts with "<", which no result of canon does, so it
// cannot be mistaken for a real value.
std::string canon_text(const std::string& text) {
  tl::json_scope doc;
  tltest::text t(text);
  if (!tl::json_load(doc, t)) return "<unparsable>";
  return canon(tl::json_root(doc));
}

using options_scope = tl::scoped<options_t, options_init, options_term>;

// The log switches, saved and put back: the files set them process-wide.
struct logswitches_t {
  // One row per level bit, 1u << 0 to 1u << 6, and one column per module.
  bool on[7][tl::LOG_NUM_MODULES];
  logswitches_t() {
    for (unsigned l = 0; l < 7; ++l)
      for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) on[l][m] = tl::log_is_enabled(1u << l, tl::logmodule_t(m));
  }
  ~logswitches_t() {
    for (unsigned l = 0; l < 7; ++l)
      for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(1u << l, tl::logmodule_t(m), on[l][m]);
  }
};

// Options whose file lies in a fresh folder of the test's own.
class Options : public testing::Test {
 protected:
  // Points the options at the temporary folder before a test body runs. options_init names a file
  // in the data folder, so without this step loads and saves would reach the user's own settings.
  void SetUp() override {
    dir = tltest::make_temp_dir("options");
    path = dir + "/vistrel4_options.json";
    tl::filename_set(opts->optionsFile, path.c_str());
  }

  // Writes the file (with the byte-order mark the saves write), then resets and loads.
  void load_text(const std::string& text) {
    // The reset comes between writing and loading so that a key missing from the text shows its
    // default and not a value left by an earlier load.
    tltest::write_file(path, k_bom + text);
    options_reset(opts);
    options_load(opts);
  }
  // Checks the byte-order mark and cuts it off, so callers see plain JSON. The size test keeps
  // substr from throwing on a file shorter than three bytes; the failed expectation has then
  // already been recorded.
  std::string saved() {
    std::string bytes = tltest::read_file(path);
    EXPECT_EQ(bytes.compare(0, 3, k_bom), 0);
    return bytes.size() >= 3 ? bytes.substr(3) : bytes;
  }
  // Sorted because a directory iterator gives names in no fixed order, and the callers compare
  // whole lists.
  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before opts: members are built in order and destroyed in reverse, so the
  // switches are recorded before the options exist and put back after they are gone.
  logswitches_t switches;
  options_scope opts;
  std::string dir;
  std::string path;
};

// Every key with a value other than its default, in the writer's order.
const char k_every_key[] = R"({
  "photoPath": "/srv/photos/shoot one",
  "scriptFile": "/srv/scripts/run.py",
  "applicationName": "Studio-3",
  "sessionName": "Session \"A\"",
  "uniqueTag": "Tag7",
  "barcode": "BC-1",
  "barcodeCameraFilter": "cam*",
  "customEditor": "/usr/bin/gimp",
  "filenameExpression": "[B]_[S]",
  "filenameValidation": "IMG_[0-9]+",
  "lastVersion": "v4.26",
  "photoPathMount": "/srv/photos",
  "defaultStorage": "Card",
  "defaultFocusMode": "AF-S",
  "networkAddress": "10.0.0.2",
  "networkMACAddress": "00:11:22:33:44:55",
  "networkDiscoveryMode": "Multicast",
  "networkMulticastGroup": "239.1.2.3",
  "apiServerEndpoint": "tcp://127.0.0.1:1001",
  "apiPublisherEndpoint": "tcp://127.0.0.1:1002",
  "lightroomServerEndpoint": "tcp://127.0.0.1:1003",
  "lightroomPublisherEndpoint": "tcp://127.0.0.1:1004",
  "cameraSelectionMode": "Group",
  "cameraSelectionGroup": "left",
  "barcodedbState": "AQID",
  "cameradbState": "BAUG",
  "nodedbState": "BwgJ",
  "photodbState": "CgsM",
  "useCustomEditor": true,
  "wakeScreenSaver": false,
  "checkForUpdates": false,
  "autoConnect": false,
  "autoLoadScript": true,
  "autoSynchroniseTime": true,
  "autoScanBarcode": true,
  "filterBarcodeScanning": true,
  "resetSequenceNum": false,
  "resetSequenceNumOnEdit": true,
  "resetBatchNum": false,
  "resetBatchNumOnEdit": true,
  "autofillSessionName": true,
  "autofillUniqueTag": true,
  "enableAPI": true,
  "enableLightroomPlugin": true,
  "enableNetwork": true,
  "apiLiveviewConsumer": true,
  "networkSendDiscovery": false,
  "networkDistributeOptions": true,
  "networkLiveviewConsumer": true,
  "networkPriorityMode": true,
  "showGrid": true,
  "showHistogram": false,
  "showHighlights": true,
  "showQuickLoupe": false,
  "showLiveviewQuickLoupe": true,
  "showLiveviewIndicator": false,
  "showPhotosOnCard": false,
  "showMismatchWarning": false,
  "showCameraLostPopup": false,
  "showFilmstripPanel": false,
  "showToolPanels": false,
  "applyPhotoRotation": false,
  "applyCameraRotation": true,
  "mouseWheelFocus": false,
  "enablePhotoDisplay": false,
  "persistPhotos": true,
  "startMinimised": true,
  "allowShutdownFromLightroom": false,
  "validateFilenames": true,
  "triggerPort": 1000,
  "networkPort": 2000,
  "networkMaxTransfers": 7,
  "networkTransferSize": 1048576,
  "nodeTimeout": 33,
  "sessionNum": 5,
  "sequenceNum": 57,
  "batchNum": 12,
  "defaultLiveviewFPS": 25,
  "defaultVideoFPS": 30,
  "reviewTime": 9,
  "lineHistory": 500,
  "fontSize": 20,
  "gridRows": 3,
  "gridColumns": 4,
  "photoSpacing": 2,
  "quickLoupeSize": 30,
  "networkMode": "Slave",
  "networkTransferMode": "JPEG",
  "cardPreviewMode": "All",
  "backgroundColour": { "red": 0.25, "green": 0.5, "blue": 0.75, "alpha": 0.5 },
  "gridColour": { "red": 0.125, "green": 0, "blue": 1, "alpha": 0.25 },
  "logLevels": {
    "Info": {
      "App": true, "Camera": true, "Database": false, "Example": true, "Font": true, "General": true,
      "Graphics": true, "Image": true, "Message": true, "Network": true, "Script": true, "Test": true
    },
    "Trace": {
      "App": false, "Camera": true, "Database": false, "Example": false, "Font": false, "General": false,
      "Graphics": false, "Image": false, "Message": false, "Network": false, "Script": false, "Test": false
    },
    "Verbose": {
      "App": false, "Camera": false, "Database": false, "Example": false, "Font": false, "General": false,
      "Graphics": false, "Image": false, "Message": false, "Network": true, "Script": false, "Test": false
    }
  },
  "sceneLayouts": [ "", "layout one", "layout \\ two" ]
})";

// ---- [SECTION] Defaults and round trip ----------------------------------------------------------

TEST_F(Options, Defaults) {
  options_reset(opts);
  const std::string pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
  // An empty folder would leave the path checks below with nothing meaningful to compare, so the
  // test stops here.
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(str(tl::dirname_str(opts->photoPath)), pictures + "/Vistrel 4");
  EXPECT_EQ(str(tl::dirname_str(opts->fallbackPath)), pictures + "/Vistrel 4/Backup");
  EXPECT_EQ(str(tl::filename_str(opts->scriptFile)), pictures + "/Vistrel 4/script.py");
  EXPECT_FALSE(tl::string_is_empty(opts->applicationName));
  EXPECT_EQ(str(opts->filenameExpression), "VLP_[S]");
  EXPECT_EQ(str(opts->networkDiscoveryMode), "Broadcast");
  EXPECT_EQ(opts->networkPort, 54442);
  EXPECT_EQ(opts->networkTransferSize, 52428800);
  EXPECT_TRUE(opts->autoConnect);
  EXPECT_FALSE(opts->enableNetwork);
  // Compared with the float literal on purpose: 0.1 as a double is a different value and would not
  // be equal.
  EXPECT_EQ(opts->backgroundColour.red, 0.1f);
  EXPECT_EQ(opts->gridColour.alpha, 1.0f);
  // The four files lie in the data folder, named by the file prefix.
  options_scope fresh;
  const std::string data = str(tl::dirname_str(tl::get_datadir()));
  // Uses the second options object because SetUp has already replaced optionsFile in opts.
  EXPECT_EQ(str(tl::filename_str(fresh->optionsFile)), data + "/vistrel4_options.json");
  EXPECT_EQ(str(tl::filename_str(fresh->databaseFile)), data + "/vistrel4_db.json");
  EXPECT_EQ(str(tl::filename_str(fresh->presetsFile)), data + "/vistrel4_presets.json");
  EXPECT_EQ(str(tl::filename_str(fresh->scriptParametersFile)), data + "/vistrel4_scriptparameters.json");
}

TEST_F(Options, EveryKeyRoundTrips) {
  // The text keeps resetSequenceNum and resetBatchNum false, otherwise the load would turn 57 and
  // 12 into 1 and the round trip could not match. It also gives networkMode beside
  // networkDistributeOptions, so the mode is not forced to Master.
  load_text(k_every_key);
  EXPECT_EQ(str(opts->sessionName), "Session \"A\"");
  EXPECT_EQ(opts->networkMode, tl::GRIDNETWORKMODE_Slave);
  // The four characters in the file arrive as three bytes, so the state is decoded on load and
  // encoded again on save.
  EXPECT_EQ(tl::buffer_num_bytes(opts->photodbState), 3u);
  EXPECT_FALSE(tl::log_is_enabled(tl::LOGLEVEL_Info, tl::LOGMODULE_Database));
  EXPECT_TRUE(tl::log_is_enabled(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Network));
  // A copy, because a successful save changes the count in opts.
  const tl::version_t before = opts->version;
  options_save(opts);
  EXPECT_NE(opts->version.count, before.count);
  // Compared in canonical form since the writer's whitespace differs from the literal's. Member
  // order still counts, so a key that is missing, added or moved makes this fail.
  EXPECT_EQ(canon_text(saved()), canon_text(k_every_key));
  // Loading what was saved gives the same text again.
  options_reset(opts);
  options_load(opts);
  // This second pass compares raw bytes, which is stricter than the canonical check: a value that
  // drifted a little with each load and save would show here.
  const std::string first = saved();
  options_save(opts);
  EXPECT_EQ(saved(), first);
}

TEST_F(Options, SceneLayouts) {
  options_reset(opts);
  tl::string_scope out;
  // Storing at index 3 of an empty list grows it to four entries, with 0 to 2 filled by empty
  // strings.
  options_store_scenelayout(opts, 3, tl::string_make("L3"));
  ASSERT_EQ(tl::array_size(opts->sceneLayouts), 4u);
  for (uint32_t i = 0; i < 3; ++i) {
    options_fetch_scenelayout(opts, i, out);
    EXPECT_EQ(str(out), "");
  }
  options_fetch_scenelayout(opts, 3, out);
  EXPECT_EQ(str(out), "L3");
  // Index 7 lies past the end. The fetch must still overwrite out, which holds "L3" from the call
  // before.
  options_fetch_scenelayout(opts, 7, out);
  EXPECT_EQ(str(out), "");
  options_reset_scenelayouts(opts);
  EXPECT_EQ(tl::array_size(opts->sceneLayouts), 0u);
}

// ---- [SECTION] Load rules -----------------------------------------------------------------------

struct loadcase_t {
  const char* name;
  const char* text;
  // Runs after the load, on the options it produced.
  std::function<void(const options_t&)> check;
  const char* logged;      // a line that must be written, or null
  const char* not_logged;  // a line that must not be, or null
};

// GoogleTest finds this overload by the argument's type and uses it to describe the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const loadcase_t& c, std::ostream* os) { *os << c.name; }

class OptionsLoad : public Options, public testing::WithParamInterface<loadcase_t> {};

TEST_P(OptionsLoad, Rule) {
  const loadcase_t& c = GetParam();
  // Has to exist before load_text, since the lines under test are written during the load.
  tltest::log_capture log;
  load_text(c.text);
  // An ASSERT that fails inside the check returns from that function only, so the log expectations
  // below still run.
  c.check(opts);
  if (c.logged) {
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  }
  if (c.not_logged) {
    EXPECT_FALSE(log.contains(c.not_logged)) << c.not_logged;
  }
}

// Each row's text holds just the keys its rule needs; load_text resets first, so everything else
// is at its default.
const loadcase_t k_load_cases[] = {
    {"DistributeMakesMaster", R"({ "networkDistributeOptions": true })",
     [](const options_t& o) { EXPECT_EQ(o.networkMode, tl::GRIDNETWORKMODE_Master); }, nullptr, nullptr},
    {"DistributeKeepsAGivenMode", R"({ "networkDistributeOptions": true, "networkMode": "P2P" })",
     [](const options_t& o) { EXPECT_EQ(o.networkMode, tl::GRIDNETWORKMODE_P2P); }, nullptr, nullptr},
    {"EmptyExpressionIsTheDefault", R"({ "filenameExpression": "" })",
     [](const options_t& o) { EXPECT_EQ(str(o.filenameExpression), "VLP_[S]"); }, nullptr, nullptr},
    {"UpgradeIsLoggedAndRewritten", R"({ "lastVersion": "v4.10" })",
     [](const options_t& o) { EXPECT_EQ(str(o.lastVersion), "v4.26"); }, "detected upgrade from version: v4.10",
     nullptr},
    {"NoLastVersionLogsNoUpgrade", R"({ "sessionName": "x" })",
     [](const options_t& o) { EXPECT_EQ(str(o.lastVersion), "v4.26"); }, "options loaded from: ", "detected upgrade"},
    {"ResetSequenceNum", R"({ "resetSequenceNum": true, "sequenceNum": 57, "batchNum": 9 })",
     [](const options_t& o) {
       // The stored 57 is dropped for 1 at load, while the batch number of 9 passes through: each
       // switch acts on its own counter.
       EXPECT_EQ(o.sequenceNum, 1);
       EXPECT_EQ(o.batchNum, 9);
     },
     nullptr, nullptr},
    {"ResetBatchNum", R"({ "resetBatchNum": true, "sequenceNum": 57, "batchNum": 9 })",
     [](const options_t& o) {
       EXPECT_EQ(o.sequenceNum, 57);
       EXPECT_EQ(o.batchNum, 1);
     },
     nullptr, nullptr},
    {"ColourChannelAlone", R"({ "backgroundColour": { "red": 0.5 } })",
     [](const options_t& o) {
       // Only the channel named in the file changes; the other three keep their defaults instead
       // of falling to 0.
       EXPECT_EQ(o.backgroundColour.red, 0.5f);
       EXPECT_EQ(o.backgroundColour.green, 0.1f);
       EXPECT_EQ(o.backgroundColour.blue, 0.1f);
       EXPECT_EQ(o.backgroundColour.alpha, 1.0f);
     },
     nullptr, nullptr},
    {"WrongTypesReadAsEmpty", R"({ "sessionName": 5, "autoConnect": "yes", "networkPort": "80", "uniqueTag": null })",
     [](const options_t& o) {
       // A value of the wrong type counts as given but empty, which is not the same as a missing
       // key: autoConnect falls to false although its default is true, and the port ends at 1
       // instead of 54442.
       EXPECT_EQ(str(o.sessionName), "");
       EXPECT_EQ(str(o.uniqueTag), "");
       EXPECT_FALSE(o.autoConnect);
       EXPECT_EQ(o.networkPort, 1);  // 0 as read, then clamped
     },
     "option networkPort out of range: 0 read, 1 used", nullptr},
    {"KeysAreCaseSensitive", R"({ "networkport": 80, "SessionName": "x" })",
     [](const options_t& o) {
       // Names in another case are treated as unknown keys, so both options stay at their
       // defaults.
       EXPECT_EQ(o.networkPort, 54442);
       EXPECT_EQ(str(o.sessionName), "");
     },
     nullptr, nullptr},
    {"LayoutsReplaceTheList", R"({ "sceneLayouts": [ "a", 7, "c" ] })",
     [](const options_t& o) {
       // The size is asserted first because the reads below need those entries. The number 7 reads
       // as an empty string but keeps its place, so "c" stays at index 2.
       ASSERT_EQ(tl::array_size(o.sceneLayouts), 3u);
       EXPECT_EQ(str(tl::array_get(o.sceneLayouts, 1)), "");
       EXPECT_EQ(str(tl::array_get(o.sceneLayouts, 2)), "c");
     },
     nullptr, nullptr},
    {"LayoutsPastTheLastViewAreLeft",
     R"({ "sceneLayouts": [ "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P",)"
     R"( "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "AA", "AB", "AC", "AD", "AE", "AF", "AG", "AH" ] })",
     [](const options_t& o) {
       // A to Z fill indexes 0 to 25 and AA to AF fill 26 to 31, so AF is the last one kept and AG
       // and AH are dropped.
       ASSERT_EQ(tl::array_size(o.sceneLayouts), 32u);
       EXPECT_EQ(str(tl::array_get(o.sceneLayouts, 31)), "AF");
     },
     "option sceneLayouts: 34 entries, the first 32 (one per display view) kept", nullptr},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OptionsLoad, testing::ValuesIn(k_load_cases),
                         [](const testing::TestParamInfo<loadcase_t>& info) { return std::string(info.param.name); });

// No file is written here, so the load finds nothing, logs it and leaves the values from the reset
// untouched.
TEST_F(Options, MissingFileKeepsTheDefaults) {
  tltest::log_capture log;
  options_reset(opts);
  options_load(opts);
  EXPECT_TRUE(log.contains("unable to load options"));
  EXPECT_EQ(opts->networkPort, 54442);
}

TEST_F(Options, DebugLevelIsReadButNotWritten) {
  load_text(R"({ "logLevels": { "Debug": { "Image": true }, "Info": { "Font": false } } })");
  EXPECT_TRUE(tl::log_is_enabled(tl::LOGLEVEL_Debug, tl::LOGMODULE_Image));
  EXPECT_FALSE(tl::log_is_enabled(tl::LOGLEVEL_Info, tl::LOGMODULE_Font));
  options_save(opts);
  tl::json_scope doc;
  tltest::text t(saved());
  ASSERT_TRUE(tl::json_load(doc, t));
  const tl::jsonvalue_t* levels = tl::jsonvalue_member(tl::json_root(doc), "logLevels");
  std::vector<std::string> names;
  for (const tl::jsonvalue_t* m = tl::jsonvalue_next(levels, nullptr); m; m = tl::jsonvalue_next(levels, m))
    names.push_back(str(tl::jsonvalue_name(m)));
  // The Debug switch is still on while the options are saved, yet its level is absent from the
  // file. The list is compared in file order, so the writer's order is fixed too.
  EXPECT_EQ(names, (std::vector<std::string>{"Info", "Trace", "Verbose"}));
  EXPECT_FALSE(tl::jsonvalue_bool(tl::jsonvalue_member(tl::jsonvalue_member(levels, "Info"), "Font")));
}

// ---- [SECTION] Clamps and unknown names ---------------------------------------------------------

struct clampcase_t {
  const char* key;
  // Wider than the fields, so that rows can hold numbers an int32_t cannot, such as 4294967296.
  long long read;
  long long used;
  // A pointer to member lets one test body check whichever int32_t option the row names.
  int32_t options_t::*field;
};

void PrintTo(const clampcase_t& c, std::ostream* os) { *os << c.key << "=" << c.read; }

class OptionsClamp : public Options, public testing::WithParamInterface<clampcase_t> {};

TEST_P(OptionsClamp, WarnsWithKeyReadAndUsed) {
  const clampcase_t& c = GetParam();
  tltest::log_capture log;
  load_text(std::string("{ \"") + c.key + "\": " + std::to_string(c.read) + " }");
  EXPECT_EQ(opts.get().*c.field, c.used);
  const std::string line = std::string("option ") + c.key + " out of range: " + std::to_string(c.read) + " read, " +
                           std::to_string(c.used) + " used";
  // The warning must appear exactly when the value was changed: 65535 loads silently, while 65536
  // logs "65536 read, 65535 used". The number read is logged as it stands in the file, not cut to
  // 32 bits.
  EXPECT_EQ(log.contains(line), c.read != c.used) << line;
}

// Rows sit on a bound or just past it, and some go beyond 32 bits to show that clamping comes
// before narrowing. Cut to 32 bits first, 4294967296 would be 0 and 4294967293 would be -3; both
// would then clamp to 1 instead of the upper bound.
const clampcase_t k_clamp_cases[] = {
    {"networkPort", 0, 1, &options_t::networkPort},
    {"networkPort", 65535, 65535, &options_t::networkPort},
    {"networkPort", 65536, 65535, &options_t::networkPort},
    {"triggerPort", -5, 1, &options_t::triggerPort},
    {"networkTransferSize", 0, 1, &options_t::networkTransferSize},
    {"networkTransferSize", 99999999, 99999999, &options_t::networkTransferSize},
    {"networkTransferSize", 4294967296LL, 99999999, &options_t::networkTransferSize},
    {"networkMaxTransfers", 0, 1, &options_t::networkMaxTransfers},
    {"nodeTimeout", -1, 1, &options_t::nodeTimeout},
    {"defaultLiveviewFPS", 0, 0, &options_t::defaultLiveviewFPS},
    {"defaultLiveviewFPS", -1, 0, &options_t::defaultLiveviewFPS},
    {"defaultVideoFPS", -5, 0, &options_t::defaultVideoFPS},
    {"defaultVideoFPS", 1, 1, &options_t::defaultVideoFPS},
    {"lineHistory", 9999999999LL, 2147483647, &options_t::lineHistory},
    {"gridRows", 1000000000, 1000, &options_t::gridRows},
    {"gridRows", 1, 2, &options_t::gridRows},
    {"gridRows", 1000, 1000, &options_t::gridRows},
    {"gridColumns", 101, 100, &options_t::gridColumns},
    {"gridColumns", -4, 2, &options_t::gridColumns},
    {"photoSpacing", -1, 0, &options_t::photoSpacing},
    {"photoSpacing", 51, 50, &options_t::photoSpacing},
    {"quickLoupeSize", 9, 10, &options_t::quickLoupeSize},
    {"quickLoupeSize", 41, 40, &options_t::quickLoupeSize},
    {"quickLoupeSize", 40, 40, &options_t::quickLoupeSize},
    {"sequenceNum", -3, 1, &options_t::sequenceNum},
    {"sequenceNum", 0, 1, &options_t::sequenceNum},
    {"sequenceNum", 2147483647, 2147483647, &options_t::sequenceNum},
    {"sequenceNum", 2147483650LL, 2147483647, &options_t::sequenceNum},
    {"sequenceNum", 4294967293LL, 2147483647, &options_t::sequenceNum},
};

// No name function here: keys repeat, so they could not serve as unique names. GoogleTest numbers
// the rows and PrintTo shows the key and value.
INSTANTIATE_TEST_SUITE_P(Table, OptionsClamp, testing::ValuesIn(k_clamp_cases));

TEST_F(Options, UnknownNameKeepsTheDefault) {
  tltest::log_capture log;
  load_text(R"({ "networkMode": "Star", "networkTransferMode": "jpeg", "networkDiscoveryMode": "Carrier pigeon" })");
  EXPECT_EQ(opts->networkMode, tl::GRIDNETWORKMODE_P2P);
  EXPECT_EQ(opts->networkTransferMode, tl::GRIDTRANSFERMODE_JPEG);  // names match in any case
  EXPECT_EQ(str(opts->networkDiscoveryMode), "Broadcast");
  EXPECT_TRUE(log.contains("option networkMode: unknown value \"Star\", keeping \"P2P\""));
  EXPECT_TRUE(log.contains("option networkDiscoveryMode: unknown value \"Carrier pigeon\", keeping \"Broadcast\""));
  // An unknown name must not reach the file either: the save writes the value that was kept.
  options_save(opts);
  EXPECT_EQ(saved().find("Unknown"), std::string::npos);
}

// ---- [SECTION] Keeping the old file -------------------------------------------------------------

TEST_F(Options, BrokenFileIsKept) {
  const std::string broken = "{ \"sessionName\": \"mine\", oops";
  tltest::log_capture log;
  load_text(broken);
  EXPECT_TRUE(log.contains("unable to read options"));
  EXPECT_TRUE(log.contains("unreadable settings file kept as: " + path + ".broken"));
  // sessionName stands before the point where the text breaks, yet it is not taken: a file that
  // fails to parse changes no option.
  EXPECT_EQ(str(opts->sessionName), "");
  EXPECT_EQ(tltest::read_file(path + ".broken"), k_bom + broken);
  // The options can be saved again straight away. The save makes a new readable file under the old
  // name and must leave the .broken copy byte for byte as it was.
  options_save(opts);
  EXPECT_NE(canon_text(saved()), "<unparsable>");
  EXPECT_EQ(tltest::read_file(path + ".broken"), k_bom + broken);
}

// The disk is full: the old file stays whole and nothing is left beside it.
TEST_F(Options, FailedSaveKeepsTheOldFile) {
  load_text(R"({ "sessionName": "old" })");
  // A first save under normal conditions, so that the bytes kept in old are a complete file from
  // the writer.
  EXPECT_TRUE(options_save(opts));
  const std::string old = tltest::read_file(path);
  tl::string_set(opts->sessionName, "new");
  const tl::version_t before = opts->version;
  tltest::log_capture log;
  {
    // The inner block ends the limit before the checks, so only this one save runs under it.
    tltest::file_size_limit full(1);
    EXPECT_FALSE(options_save(opts)) << "the caller learns the file was not written";
  }
  EXPECT_TRUE(log.contains("failed to save options"));
  EXPECT_FALSE(log.contains("fallback"));
  EXPECT_EQ(tltest::read_file(path), old);
  // The version moves only with a save that succeeded, so the count has to be the same as before.
  EXPECT_EQ(opts->version.count, before.count);
  // A single name in the folder shows that the failed save removed its partial temporary file.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"vistrel4_options.json"}));
}

TEST_F(Options, SavingKeepsTheFileMode) {
  load_text("{}");
  // A file put in place by a rename brings its own mode with it, so the save has to carry the old
  // one over. The mask below strips the file type bits from st_mode.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  options_save(opts);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Options, StaleTemporaryFilesGoAtLoad) {
  // A file goes only if its name has the full pattern and it is old. The young one fits the
  // pattern but could belong to a save in progress; the last is old but its name does not fit.
  const std::string stale = dir + "/.tl-0123-4567-89ab-cdef";
  const std::string young = dir + "/.tl-aaaa-bbbb-cccc-dddd";
  const std::string other = dir + "/.tl-notmine";
  for (const std::string& f : {stale, young, other}) tltest::write_file(f, "partial");
  // Long before this test program started, however long it has run.
  const int64_t long_ago = 978307200;  // 2001-01-01
  tltest::set_mtime(stale, long_ago, 0);
  tltest::set_mtime(other, long_ago, 0);
  options_reset(opts);
  options_load(opts);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(young));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// A child saves large options files in a loop; killed at varied moments, it
// always leaves the old text or one of the new ones, complete.
std::vector<std::string> split(const std::string& s, char sep) {
  // Gives one part more than there are separators and keeps empty parts: "x||y" gives "x", "" and
  // "y", and an empty string gives one empty part.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
    parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

void fill_large(options_t& o, const char* session) {
  // Sets fixed names and paths after the reset so that the same session always gives the same
  // bytes, which lets the parent compare whole files.
  options_reset(o);
  tl::string_set(o.sessionName, session);
  tl::string_set(o.applicationName, "saver");
  tl::dirname_set(o.photoPath, "/srv/photos");
  tl::dirname_set(o.fallbackPath, "/srv/photos/Backup");
  tl::filename_set(o.scriptFile, "/srv/photos/script.py");
  // Repeats the first letter of the session, which must not be empty. The 32 layouts of 65536
  // characters add up to 2097152 bytes, so the file is just over the 2 MiB the parent asks for.
  const std::string chunk(65536, session[0]);
  for (uint32_t i = 0; i < OPTIONS_MAX_SCENE_LAYOUTS; ++i)
    options_store_scenelayout(o, i, tl::string_make(chunk.c_str()));
}

// The payload: "<target>|<text A>|<text B>".
TEST(OptionsSaverChild, SavesUntilKilled) {
  // Without a payload this is an ordinary run of the test program, and the endless loop below must
  // not start.
  const char* payload = tltest::child_begin();
  if (!payload) GTEST_SKIP() << "runs as the child of KilledSaverLeavesACompleteFile";
  const std::vector<std::string> parts = split(payload, '|');
  ASSERT_EQ(parts.size(), 3u);
  options_scope o;
  // The two texts first, where the parent reads them.
  for (int v = 0; v < 2; ++v) {
    fill_large(o, v ? "B" : "A");
    tl::filename_set(o->optionsFile, parts[1 + v].c_str());
    options_save(o);
  }
  // Set once, ahead of the loop: options_reset inside fill_large leaves optionsFile as it is, so
  // every pass saves to the same target.
  tl::filename_set(o->optionsFile, parts[0].c_str());
  // Alternates the two texts, A first, so that each save replaces the file with different content.
  // The loop ends when child_step_done returns false; otherwise the parent's kill ends it.
  for (unsigned i = 0;; ++i) {
    fill_large(o, i % 2 ? "B" : "A");
    options_save(o);
    if (!tltest::child_step_done()) break;
  }
}

TEST_F(Options, KilledSaverLeavesACompleteFile) {
  const std::string text_a = dir + "/a.json", text_b = dir + "/b.json";
  load_text(R"({ "sessionName": "old" })");
  options_save(opts);
  const std::string old = tltest::read_file(path);
  std::string a, b;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Killed after 1 to 5 complete saves, at 20 moments of the next one.
    const int saves = 1 + round % 5;
    // The payload is joined with "|", so the folder's path must not contain one. Round 7, for
    // example, waits for 3 saves and kills at 0.35 of the next. The count returned must match, or
    // the child ended before the moment under test.
    ASSERT_EQ(tltest::kill_child_after("OptionsSaverChild.SavesUntilKilled", path + "|" + text_a + "|" + text_b, saves,
                                       round / 20.0),
              saves);
    // Read in the first round only: every child writes the same two texts again. They must differ,
    // or a match could not tell one save from the next, and be large, so that a kill can land in
    // the middle of writing.
    if (a.empty()) {
      a = tltest::read_file(text_a);
      b = tltest::read_file(text_b);
      ASSERT_NE(a, b);
      ASSERT_GT(a.size(), size_t(2) << 20);
    }
    const std::string now = tltest::read_file(path);
    EXPECT_TRUE(now == old || now == a || now == b) << now.size() << " bytes";
    // Beyond comparing bytes, a separate options object loads the file, so that the real reader
    // has to accept it as well.
    options_scope check;
    tl::filename_set(check->optionsFile, path.c_str());
    tltest::log_capture log;
    options_reset(check);
    options_load(check);
    EXPECT_FALSE(log.contains("unable to read options"));
  }
  // Checked after all rounds: no load had to set the file aside as unreadable.
  EXPECT_FALSE(std::filesystem::exists(path + ".broken"));
}

// ---- [SECTION] Grid -----------------------------------------------------------------------------

TEST_F(Options, CommitUnderLightroomKeepsAutoConnectInTheFile) {
  load_text(R"({ "autoConnect": true, "networkTransferSize": 4096, "networkMode": "Master" })");
  // Arrays and not string literals, because argv holds pointers to writable char. The closing null
  // follows the convention for main and is not counted in the 2.
  char program[] = "vistrel4", flag[] = "-l";
  char* argv[] = {program, flag, nullptr};
  // Parsed before the context is made and the options are committed, so the flag is already in
  // force when the grid gets its options.
  ASSERT_TRUE(arguments_parse(2, argv));
  appcontext_scope ctx;
  options_commit(opts, *appcontext_grid(ctx));
  const tl::gridoptions_t& g = tl::grid_get_options(*appcontext_grid(ctx));
  // Under the flag the commit turns auto connect off in the grid's copy only. The option itself
  // stays true, and so does the text saved below; otherwise one start from Lightroom would change
  // the user's setting for good.
  EXPECT_FALSE(g.camera.auto_connect);
  EXPECT_EQ(g.transfer_size, 4096u);
  EXPECT_EQ(g.network_mode, tl::GRIDNETWORKMODE_Master);
  EXPECT_EQ(str(g.camera.download_path), str(tl::dirname_str(opts->photoPath)));
  EXPECT_TRUE(opts->autoConnect);
  options_save(opts);
  EXPECT_NE(saved().find("\"autoConnect\": true"), std::string::npos);
  // The parsed arguments outlive this test, so an empty parse clears the flag for the tests that
  // follow.
  arguments_parse(0, nullptr);
}

TEST_F(Options, ResyncTakesOnlyUsablePaths) {
  options_reset(opts);
  // Copies taken before any resync, because the last case changes both options.
  const std::string photos = str(tl::dirname_str(opts->photoPath));
  const std::string host = str(opts->applicationName);
  tl::gridoptions_t g;
  tl::gridoptions_init(g);
  // Fills g from the options themselves, so that only the fields each case sets differ from what
  // opts already holds.
  options_to_gridoptions(opts, g);
  struct pathcase_t {
    const char* download;
    const char* name;
    bool taken;
  };
  // The accepted case has to come last: the refused ones expect the original folder and name, and
  // the log line expected at the end names the original folder as the old one.
  const pathcase_t cases[] = {{"", "", false}, {"relative/photos", "", false}, {"/mnt/shoot", "peer", true}};
  for (const pathcase_t& c : cases) {
    SCOPED_TRACE(c.download);
    tl::string_set(g.camera.download_path, c.download);
    tl::string_set(g.camera.fallback_path, c.download);
    tl::string_set(g.camera.application_name, c.name);
    g.max_transfers = 0;  // a peer's value is held to the same range as the file's
    tltest::log_capture log;
    options_resync(opts, g);
    EXPECT_EQ(str(tl::dirname_str(opts->photoPath)), c.taken ? c.download : photos);
    EXPECT_EQ(str(opts->applicationName), c.taken ? c.name : host);
    EXPECT_EQ(log.contains("photo folder changed by the GRID: " + photos + " -> /mnt/shoot"), c.taken);
    // Holds in the refused cases too: an unusable path is skipped alone, and the rest of the
    // peer's options are still taken.
    EXPECT_EQ(opts->networkMaxTransfers, 1);
  }
  // g is no scope object and must be ended by hand. The loop uses EXPECT and no ASSERT, so a
  // failed check cannot return past this line.
  tl::gridoptions_term(g);
}

}  // namespace
