// The options: defaults, the options file, and the exchange with the grid.
//
// [SECTION] Key tables
// [SECTION] Life and defaults
// [SECTION] Load
// [SECTION] Save
// [SECTION] Grid
// [SECTION] Scene layouts
#include "options.h"

#include <QHostInfo>
#include <QStandardPaths>
#include <QString>
#include <cstdint>

#include "appenums.h"
#include "arguments.h"
#include "platformhelpers.h"
#include "settingsfile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"

namespace {

// ---- [SECTION] Key tables -----------------------------------------------------------------------
//
// One entry per key, in the file's order within each kind; load, save and
// reset walk the same tables, so a key cannot be read but not written.

struct stringkey_t {
  // The same text is the JSON name that options_load looks up and options_save writes, so renaming
  // a key drops the value a user's existing file holds for it.
  const char* key;
  // A pointer to member, not an address: the tables are constant and shared, and obj.*k.field
  // picks the field in whichever record the caller passes.
  tl::string_t options_t::*field;
  const char* fallback;         // null: computed by reset (or never reset)
  const tl::enumdesc_t* names;  // the enumeration whose name the text holds, or null
};

// A new string option needs its field in options_t and one row here; init, term, reset, load and
// save then pick it up. One row per field only: a second row would initialise and terminate the
// same string twice.
const stringkey_t k_strings[] = {
    {"applicationName", &options_t::applicationName, nullptr, nullptr},
    {"sessionName", &options_t::sessionName, "", nullptr},
    {"uniqueTag", &options_t::uniqueTag, "CustomTag", nullptr},
    {"barcode", &options_t::barcode, "", nullptr},
    {"barcodeCameraFilter", &options_t::barcodeCameraFilter, "", nullptr},
    {"customEditor", &options_t::customEditor, nullptr, nullptr},
    {"filenameExpression", &options_t::filenameExpression, "VLP_[S]", nullptr},
    {"filenameValidation", &options_t::filenameValidation, "", nullptr},
    {"lastVersion", &options_t::lastVersion, "", nullptr},
    {"photoPathMount", &options_t::photoPathMount, "", nullptr},
    {"defaultStorage", &options_t::defaultStorage, "Disk", nullptr},
    {"defaultFocusMode", &options_t::defaultFocusMode, "Not set", nullptr},
    {"networkAddress", &options_t::networkAddress, "", nullptr},
    {"networkMACAddress", &options_t::networkMACAddress, "", nullptr},
    {"networkDiscoveryMode", &options_t::networkDiscoveryMode, "Broadcast", &discoverymode_desc},
    {"networkMulticastGroup", &options_t::networkMulticastGroup, "239.4.6.8", nullptr},
    {"apiServerEndpoint", &options_t::apiServerEndpoint, "tcp://127.0.0.1:54544", nullptr},
    {"apiPublisherEndpoint", &options_t::apiPublisherEndpoint, "tcp://127.0.0.1:54543", nullptr},
    {"lightroomServerEndpoint", &options_t::lightroomServerEndpoint, "tcp://127.0.0.1:54546", nullptr},
    {"lightroomPublisherEndpoint", &options_t::lightroomPublisherEndpoint, "tcp://127.0.0.1:54545", nullptr},
    {"cameraSelectionMode", &options_t::cameraSelectionMode, "Single", nullptr},
    {"cameraSelectionGroup", &options_t::cameraSelectionGroup, "", nullptr},
};

// State blobs have no fallback column: options_reset just clears them, and options_load hands the
// JSON value to tl::jsonvalue_bytes without looking at the content.
struct bufferkey_t {
  const char* key;
  tl::buffer_t options_t::*field;
};

const bufferkey_t k_buffers[] = {
    {"barcodedbState", &options_t::barcodedbState},
    {"cameradbState", &options_t::cameradbState},
    {"nodedbState", &options_t::nodedbState},
    {"photodbState", &options_t::photodbState},
};

struct boolkey_t {
  const char* key;
  bool options_t::*field;
  bool fallback;
};

// A switch without a row is neither saved nor loaded. addBarcodeToMetadata is such a one, which is
// why init and reset each set it by hand.
const boolkey_t k_bools[] = {
    {"useCustomEditor", &options_t::useCustomEditor, false},
    {"wakeScreenSaver", &options_t::wakeScreenSaver, true},
    {"checkForUpdates", &options_t::checkForUpdates, true},
    {"autoConnect", &options_t::autoConnect, true},
    {"autoLoadScript", &options_t::autoLoadScript, false},
    {"autoSynchroniseTime", &options_t::autoSynchroniseTime, false},
    {"autoScanBarcode", &options_t::autoScanBarcode, false},
    {"filterBarcodeScanning", &options_t::filterBarcodeScanning, false},
    {"resetSequenceNum", &options_t::resetSequenceNum, false},
    {"resetSequenceNumOnEdit", &options_t::resetSequenceNumOnEdit, false},
    {"resetBatchNum", &options_t::resetBatchNum, false},
    {"resetBatchNumOnEdit", &options_t::resetBatchNumOnEdit, false},
    {"autofillSessionName", &options_t::autofillSessionName, false},
    {"autofillUniqueTag", &options_t::autofillUniqueTag, false},
    {"enableAPI", &options_t::enableAPI, false},
    {"enableLightroomPlugin", &options_t::enableLightroomPlugin, false},
    {"enableNetwork", &options_t::enableNetwork, false},
    {"apiLiveviewConsumer", &options_t::apiLiveviewConsumer, false},
    {"networkSendDiscovery", &options_t::networkSendDiscovery, true},
    {"networkDistributeOptions", &options_t::networkDistributeOptions, false},
    {"networkLiveviewConsumer", &options_t::networkLiveviewConsumer, false},
    {"networkPriorityMode", &options_t::networkPriorityMode, false},
    {"showGrid", &options_t::showGrid, false},
    {"showHistogram", &options_t::showHistogram, true},
    {"showHighlights", &options_t::showHighlights, false},
    {"showQuickLoupe", &options_t::showQuickLoupe, true},
    {"showLiveviewQuickLoupe", &options_t::showLiveviewQuickLoupe, false},
    {"showLiveviewIndicator", &options_t::showLiveviewIndicator, true},
    {"showPhotosOnCard", &options_t::showPhotosOnCard, true},
    {"showMismatchWarning", &options_t::showMismatchWarning, true},
    {"showCameraLostPopup", &options_t::showCameraLostPopup, true},
    {"showFilmstripPanel", &options_t::showFilmstripPanel, true},
    {"showToolPanels", &options_t::showToolPanels, true},
    {"applyPhotoRotation", &options_t::applyPhotoRotation, true},
    {"applyCameraRotation", &options_t::applyCameraRotation, false},
    {"mouseWheelFocus", &options_t::mouseWheelFocus, true},
    {"enablePhotoDisplay", &options_t::enablePhotoDisplay, true},
    {"persistPhotos", &options_t::persistPhotos, false},
    {"startMinimised", &options_t::startMinimised, false},
    {"allowShutdownFromLightroom", &options_t::allowShutdownFromLightroom, true},
    {"validateFilenames", &options_t::validateFilenames, false},
};

struct intkey_t {
  const char* key;
  int32_t options_t::*field;
  // Must lie within [min, max]: init and reset assign it directly, and only values from a file or
  // a peer go through clamp_option.
  int32_t fallback;
  int64_t min;  // values outside [min, max] would break the program
  int64_t max;
};

// For options whose value has no limit of its own. Clamping to the int32_t range still matters,
// since JSON integers are read as 64 bits and would otherwise wrap when narrowed.
constexpr int64_t ANY_MIN = INT32_MIN;
constexpr int64_t ANY_MAX = INT32_MAX;
// Port numbers are 16 bits wide; the rows that use this start at 1, so port 0 is refused too.
constexpr int64_t PORT_MAX = 65535;

// Ranges are inclusive. A triggerPort of 70000 in the file becomes 65535 and one of 0 becomes 1,
// each with a Warning. The default networkTransferSize, 52428800, is 50 * 1024 * 1024 bytes.
const intkey_t k_ints[] = {
    {"triggerPort", &options_t::triggerPort, 54443, 1, PORT_MAX},
    {"networkPort", &options_t::networkPort, 54442, 1, PORT_MAX},
    {"networkMaxTransfers", &options_t::networkMaxTransfers, 4, 1, ANY_MAX},
    {"networkTransferSize", &options_t::networkTransferSize, 52428800, 1, OPTIONS_MAX_TRANSFER_SIZE},
    {"nodeTimeout", &options_t::nodeTimeout, 20, 1, ANY_MAX},
    {"sessionNum", &options_t::sessionNum, 1, ANY_MIN, ANY_MAX},
    // Photo numbers run from 1; the ceiling file and the peers hold them in
    // the same range, so none ever wraps.
    {"sequenceNum", &options_t::sequenceNum, 1, 1, ANY_MAX},
    {"batchNum", &options_t::batchNum, 1, ANY_MIN, ANY_MAX},
    // 0: a camera's live view sends no frames until a rate is set.
    {"defaultLiveviewFPS", &options_t::defaultLiveviewFPS, 20, 0, ANY_MAX},
    {"defaultVideoFPS", &options_t::defaultVideoFPS, 20, 0, ANY_MAX},
    {"reviewTime", &options_t::reviewTime, 4, ANY_MIN, ANY_MAX},
    {"lineHistory", &options_t::lineHistory, 4000, ANY_MIN, ANY_MAX},
    {"fontSize", &options_t::fontSize, 16, ANY_MIN, ANY_MAX},
    // The display options panel's ranges: the scene draws whatever these hold.
    {"gridRows", &options_t::gridRows, 10, 2, 1000},
    {"gridColumns", &options_t::gridColumns, 10, 2, 100},
    {"photoSpacing", &options_t::photoSpacing, 8, 0, 50},
    {"quickLoupeSize", &options_t::quickLoupeSize, 20, 10, 40},
};

// These options are int32_t in the record but names in the file: save writes tl::enum_to_str of
// the value and load turns the name back through the same desc, so renumbering an enumeration does
// not disturb saved files.
struct enumkey_t {
  const char* key;
  int32_t options_t::*field;
  int32_t fallback;
  const tl::enumdesc_t* desc;
};

const enumkey_t k_enums[] = {
    {"networkMode", &options_t::networkMode, tl::GRIDNETWORKMODE_P2P, &tl::gridnetworkmode_desc},
    {"networkTransferMode", &options_t::networkTransferMode, tl::GRIDTRANSFERMODE_None, &tl::gridtransfermode_desc},
    {"cardPreviewMode", &options_t::cardPreviewMode, tl::GRIDTRANSFERMODE_None, &tl::gridtransfermode_desc},
};

struct colourkey_t {
  const char* key;
  tl::rgba_t options_t::*field;
  float fallback;  // red, green and blue; alpha is 1
};

// A fallback of 0.1 stands for the colour (0.1, 0.1, 0.1, 1); init, reset and options_default all
// expand it the same way.
const colourkey_t k_colours[] = {
    {"backgroundColour", &options_t::backgroundColour, 0.1f},
    {"gridColour", &options_t::gridColour, 1.0f},
};

// Six levels are accepted on reading but three are written. Switches for Debug, Error and Warning
// in a file take effect at load, and the next save leaves them out, because it writes the whole
// file anew.
const tl::loglevel_t k_levels_read[] = {tl::LOGLEVEL_Info,  tl::LOGLEVEL_Debug,   tl::LOGLEVEL_Error,
                                        tl::LOGLEVEL_Trace, tl::LOGLEVEL_Warning, tl::LOGLEVEL_Verbose};
const tl::loglevel_t k_levels_written[] = {tl::LOGLEVEL_Info, tl::LOGLEVEL_Trace, tl::LOGLEVEL_Verbose};

// Replaces an empty filename expression in load and save. Keep it equal to the fallback in the
// filenameExpression row, or an emptied expression and a reset one would differ.
const tl::string_t k_default_expression = TL_STATIC_STRING("VLP_[S]");

// The value an integer option may hold, with a Warning when it differs
// from the one read (a file, or the grid's settings from a peer).
int32_t clamp_option(const intkey_t& k, int64_t read) {
  // The comparison is done in 64 bits before narrowing. For networkMaxTransfers, 4294967297
  // becomes 2147483647 here; cast first, it would have wrapped to 1 and passed as valid.
  int64_t used = read;
  if (used < k.min) used = k.min;
  if (used > k.max) used = k.max;
  if (used != read)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "option %s out of range: %lld read, %lld used", k.key,
                   (long long)read, (long long)used);
  // Each row's bounds fit in int32_t, so after the clamp this cast keeps the value.
  return int32_t(used);
}

// Finds the range by field, for options_resync, which has no table row at hand. Pass only fields
// that have a row in k_ints: without one the value is just narrowed, with no range check and no
// Warning.
int32_t clamp_option(int32_t options_t::*field, int64_t read) {
  for (const intkey_t& k : k_ints)
    if (k.field == field) return clamp_option(k, read);
  return int32_t(read);
}

// "/srv/photos" passes, "photos/today" and an empty string do not. The length is tested first, so
// the first character is read only when there is one.
bool is_absolute(const tl::string_t& path) { return tl::string_length(path) > 0 && tl::string_cstr(path)[0] == '/'; }

// The strings belong to the array's user, not to the array: each is terminated here before
// tl::array_clear drops the entries that lead to it. Shared by term, reset, load and
// options_reset_scenelayouts; it leaves obj.version alone.
void clear_layouts(options_t& obj) {
  for (uint64_t i = 0; i < tl::array_size(obj.sceneLayouts); ++i) tl::string_term(tl::array_get(obj.sceneLayouts, i));
  tl::array_clear(obj.sceneLayouts);
}

// ---- [SECTION] Life and defaults ----------------------------------------------------------------

// The user's Pictures folder with the product's name.
void default_photo_dir(tl::dirname_t& out) {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // Qt returns an empty string when it cannot determine the location; "Pictures" under the home
  // folder then takes its place.
  if (pictures.isEmpty()) {
    tl::dirname_set(out, tl::STANDARDPATH_Home);
    tl::dirname_append(out, "Pictures");
  } else {
    dirname_set(out, pictures);
  }
  // Both branches end here, so photos go into a folder of the program's own and not straight into
  // Pictures.
  tl::dirname_append(out, tl::get_app_name());
}

}  // namespace

// Makes a raw record usable and must run before any other function here. Numbers, switches and
// colours get their defaults at once, but strings, buffers and the photo paths are only made
// empty; options_reset fills them in.
void options_init(options_t& obj) {
  tl::dirname_init(obj.photoPath);
  tl::dirname_init(obj.fallbackPath);
  tl::filename_init(obj.scriptFile);
  for (const stringkey_t& k : k_strings) tl::string_init(obj.*k.field);
  for (const bufferkey_t& k : k_buffers) tl::buffer_init(obj.*k.field);
  for (const enumkey_t& k : k_enums) obj.*k.field = k.fallback;
  for (const boolkey_t& k : k_bools) obj.*k.field = k.fallback;
  obj.addBarcodeToMetadata = false;
  for (const intkey_t& k : k_ints) obj.*k.field = k.fallback;
  for (const colourkey_t& k : k_colours) tl::rgba_set(obj.*k.field, k.fallback, k.fallback, k.fallback, 1.0f);
  tl::version_init(obj.version);
  tl::version_alloc(obj.version);
  const tl::string_t& prefix = tl::get_app_lname();
  const tl::dirname_t& data = tl::get_datadir();
  tl::filename_init(obj.optionsFile);
  tl::filename_init(obj.databaseFile);
  tl::filename_init(obj.presetsFile);
  tl::filename_init(obj.scriptParametersFile);
  // The settings files' paths are worked out once, here, from the data folder and the program's
  // lower-case name. Neither reset nor load changes them, so load and save work on the same file
  // for the life of the record.
  tl::filename_setf(obj.optionsFile, data, "%s_options.json", tl::string_cstr(prefix));
  tl::filename_setf(obj.databaseFile, data, "%s_db.json", tl::string_cstr(prefix));
  tl::filename_setf(obj.presetsFile, data, "%s_presets.json", tl::string_cstr(prefix));
  tl::filename_setf(obj.scriptParametersFile, data, "%s_scriptparameters.json", tl::string_cstr(prefix));
  tl::array_init(obj.sceneLayouts);
  obj.optionsFileUnread = false;
  obj.resets = 0;
}

// Releases what options_init set up, largely in reverse order. The record must go through
// options_init again before further use.
void options_term(options_t& obj) {
  // The strings inside the array go first; after tl::array_term they could no longer be reached.
  clear_layouts(obj);
  tl::array_term(obj.sceneLayouts);
  tl::filename_term(obj.scriptParametersFile);
  tl::filename_term(obj.presetsFile);
  tl::filename_term(obj.databaseFile);
  tl::filename_term(obj.optionsFile);
  tl::version_term(obj.version);
  for (const bufferkey_t& k : k_buffers) tl::buffer_term(obj.*k.field);
  for (const stringkey_t& k : k_strings) tl::string_term(obj.*k.field);
  tl::filename_term(obj.scriptFile);
  tl::dirname_term(obj.fallbackPath);
  tl::dirname_term(obj.photoPath);
}

// Runs on an initialised record and may be repeated. The settings files' paths and
// optionsFileUnread are not touched, so a reset does not lift a refusal to save.
void options_reset(options_t& obj) {
  default_photo_dir(obj.photoPath);
  // Both paths derive from the photo folder set just above, so the order matters. fallbackPath has
  // no key: loading a different photoPath later leaves it under the default folder.
  tl::dirname_set(obj.fallbackPath, obj.photoPath, "Backup");
  tl::filename_set(obj.scriptFile, obj.photoPath, "script.py");
  for (const stringkey_t& k : k_strings)
    if (k.fallback) tl::string_set(obj.*k.field, k.fallback);
  // The machine's name tells nodes apart by default; it cannot sit in the table because it is
  // known only at run time.
  string_set(obj.applicationName, QHostInfo::localHostName());
  for (const bufferkey_t& k : k_buffers) tl::buffer_clear(obj.*k.field);
  for (const enumkey_t& k : k_enums) obj.*k.field = k.fallback;
  for (const boolkey_t& k : k_bools) obj.*k.field = k.fallback;
  obj.addBarcodeToMetadata = false;
  for (const intkey_t& k : k_ints) obj.*k.field = k.fallback;
  for (const colourkey_t& k : k_colours) tl::rgba_set(obj.*k.field, k.fallback, k.fallback, k.fallback, 1.0f);
  clear_layouts(obj);
  // Counted apart from version, which moves on saves, commits and resyncs as well: only this
  // counter tells an observer that the options were reset.
  ++obj.resets;
  tl::version_incr(obj.version);
}

// Integers and enumerations share the type int32_t, so one overload has to search both tables. For
// nodeTimeout it returns 20, for networkMode tl::GRIDNETWORKMODE_P2P.
int32_t options_default(int32_t options_t::*field) {
  for (const intkey_t& k : k_ints)
    if (k.field == field) return k.fallback;
  for (const enumkey_t& k : k_enums)
    if (k.field == field) return k.fallback;
  TL_ASSERT(false && "an integer option with a key");
  return 0;
}

// Only for switches with a row in k_bools. addBarcodeToMetadata has none, so asking for it ends in
// the assertion.
bool options_default(bool options_t::*field) {
  for (const boolkey_t& k : k_bools)
    if (k.field == field) return k.fallback;
  TL_ASSERT(false && "a switch option with a key");
  return false;
}

// Builds the colour from the row's single number with alpha 1, the same way options_reset does;
// gridColour gives (1, 1, 1, 1).
tl::rgba_t options_default(tl::rgba_t options_t::*field) {
  for (const colourkey_t& k : k_colours)
    if (k.field == field) return tl::rgba_make(k.fallback, k.fallback, k.fallback, 1.0f);
  TL_ASSERT(false && "a colour option with a key");
  return tl::rgba_make(0.0f, 0.0f, 0.0f, 1.0f);
}

// ---- [SECTION] Load -----------------------------------------------------------------------------

namespace {

// Relies on the enumeration tables ending with their "unknown" entry, the value compared against
// here. A real value placed after that entry would be rejected as unknown, and desc.count must be
// at least 1.
bool is_unknown(const tl::enumdesc_t& desc, int64_t value) { return value == desc.entries[desc.count - 1].value; }

void warn_unknown(const char* key, const tl::string_t& read, const tl::string_t& kept) {
  tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "option %s: unknown value \"%s\", keeping \"%s\"", key,
                 TL_LOG_TEXT(read), TL_LOG_TEXT(kept));
}

// An unknown name keeps what the option holds (its default).
void read_enum(const char* key, const tl::enumdesc_t& desc, const tl::jsonvalue_t* v, int32_t& out) {
  const tl::string_t& text = tl::jsonvalue_str(v);
  const int64_t value = tl::enum_from_str(desc, text);
  if (is_unknown(desc, value)) {
    // out still holds the value from before the load and is not written on this path; its name
    // goes into the Warning.
    warn_unknown(key, text, tl::enum_to_str(desc, out));
    return;
  }
  out = int32_t(value);
}

}  // namespace

// Changes only the channels present: {"red": 0.5} applied to (1, 1, 1, 1) gives (0.5, 1, 1, 1).
// Anything but an object leaves c as it was.
void options_read_rgba(const tl::jsonvalue_t* v, tl::rgba_t& c) {
  if (tl::jsonvalue_type(v) != tl::JSONTYPE_Object) return;
  if (const tl::jsonvalue_t* x = tl::jsonvalue_member(v, "red")) c.red = tl::jsonvalue_float(x);
  if (const tl::jsonvalue_t* x = tl::jsonvalue_member(v, "green")) c.green = tl::jsonvalue_float(x);
  if (const tl::jsonvalue_t* x = tl::jsonvalue_member(v, "blue")) c.blue = tl::jsonvalue_float(x);
  if (const tl::jsonvalue_t* x = tl::jsonvalue_member(v, "alpha")) c.alpha = tl::jsonvalue_float(x);
}

// Applies the switches straight to the logger, since options_t has no field for them. A module the
// object does not name keeps its present state.
void options_read_loglevel(const tl::jsonvalue_t* v, tl::loglevel_t level) {
  if (tl::jsonvalue_type(v) != tl::JSONTYPE_Object) return;
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) {
    const tl::logmodule_t module = tl::logmodule_t(m);
    if (const tl::jsonvalue_t* x = tl::jsonvalue_member(v, tl::logmodule_to_str(module)))
      tl::log_enable(level, module, tl::jsonvalue_bool(x));
  }
}

// Overlays the file on what the record already holds. A missing key leaves its option untouched
// and nothing here sets defaults first, which is why a reset has to come before. The two early
// returns leave the options as they were and do not move version.
void options_load(options_t& obj) {
  settingsfile_clean(tl::filename_dir(obj.optionsFile));
  tl::string_scope text;
  // Starts true, so saving is blocked only when settingsfile_read reports that the unreadable file
  // could not be kept aside.
  bool kept = true;
  if (settingsfile_read(obj.optionsFile, text, kept) != SETTINGSREAD_Read) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "unable to load options");
    // The flag is what options_save checks: with it set, saving is refused and the user's file is
    // not overwritten by defaults.
    obj.optionsFileUnread = !kept;
    return;
  }
  tl::string_scope excerpt;
  settingsfile_excerpt(text, excerpt);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "options loaded from: %s, %s",
                 tl::filename_cstr(obj.optionsFile), tl::string_cstr(excerpt));
  tl::json_t doc;
  tl::json_init(doc);
  const bool parsed = tl::json_load(doc, text);
  // A failed parse gives a null root, so broken JSON and valid JSON of another kind, such as a
  // bare array, meet in the one test below.
  const tl::jsonvalue_t* root = parsed ? tl::json_root(doc) : nullptr;
  if (tl::jsonvalue_type(root) != tl::JSONTYPE_Object) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read options");
    // The defaults stand in; the user's file stays for them to mend.
    obj.optionsFileUnread = !settingsfile_keep_broken(obj.optionsFile);
    tl::json_term(doc);
    return;
  }
  // A load that gets this far lifts a refusal left by an earlier one, so options_save works again.
  obj.optionsFileUnread = false;

  if (const tl::jsonvalue_t* v = tl::jsonvalue_member(root, "photoPath"))
    tl::dirname_set(obj.photoPath, tl::jsonvalue_str(v));
  if (const tl::jsonvalue_t* v = tl::jsonvalue_member(root, "scriptFile"))
    tl::filename_set(obj.scriptFile, tl::jsonvalue_str(v));
  // Strings are copied as they stand, except where the row names an enumeration: then the text
  // must be one of its names. networkDiscoveryMode is the one such row, kept as text but checked
  // like an enumeration.
  for (const stringkey_t& k : k_strings) {
    const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k.key);
    if (!v) continue;
    const tl::string_t& text = tl::jsonvalue_str(v);
    if (k.names && is_unknown(*k.names, tl::enum_from_str(*k.names, text))) {
      warn_unknown(k.key, text, obj.*k.field);
      // The field keeps its earlier value, which is the default after a reset.
      continue;
    }
    tl::string_set(obj.*k.field, text);
  }
  for (const bufferkey_t& k : k_buffers)
    if (const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k.key)) tl::jsonvalue_bytes(v, obj.*k.field);
  for (const boolkey_t& k : k_bools)
    if (const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k.key)) obj.*k.field = tl::jsonvalue_bool(v);
  // A port of 70000 is stored as 65535, and clamp_option logs both numbers with the key.
  for (const intkey_t& k : k_ints)
    if (const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k.key))
      obj.*k.field = clamp_option(k, tl::jsonvalue_int(v));
  for (const enumkey_t& k : k_enums)
    if (const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k.key)) read_enum(k.key, *k.desc, v, obj.*k.field);
  // The lookup result is passed on without a test: an absent key relies on the type check at the
  // top of options_read_rgba.
  for (const colourkey_t& k : k_colours) options_read_rgba(tl::jsonvalue_member(root, k.key), obj.*k.field);
  if (const tl::jsonvalue_t* levels = tl::jsonvalue_member(root, "logLevels"))
    for (tl::loglevel_t level : k_levels_read)
      options_read_loglevel(tl::jsonvalue_member(levels, tl::loglevel_to_str(level)), level);
  // Layouts are replaced, not merged: a file without a sceneLayouts array leaves the list empty.
  clear_layouts(obj);
  const tl::jsonvalue_t* layouts = tl::jsonvalue_member(root, "sceneLayouts");
  if (tl::jsonvalue_type(layouts) == tl::JSONTYPE_Array) {
    // One per display view: entries past the last view can never be used.
    for (const tl::jsonvalue_t* v = tl::jsonvalue_next(layouts, nullptr);
         v && tl::array_size(obj.sceneLayouts) < OPTIONS_MAX_SCENE_LAYOUTS; v = tl::jsonvalue_next(layouts, v)) {
      tl::string_t s;
      tl::string_init(s);
      tl::string_set(s, tl::jsonvalue_str(v));
      // On success the array takes over the string and clear_layouts terminates it later; on
      // failure nobody else holds it, so it is released here.
      if (!tl::array_append(obj.sceneLayouts, s)) tl::string_term(s);
    }
    // Compares the size in the file, not the size kept: with 40 entries the loop stops at 32 and
    // this reports 40.
    if (tl::jsonvalue_size(layouts) > OPTIONS_MAX_SCENE_LAYOUTS)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                     "option sceneLayouts: %llu entries, the first %u (one per display view) kept",
                     static_cast<unsigned long long>(tl::jsonvalue_size(layouts)), unsigned(OPTIONS_MAX_SCENE_LAYOUTS));
  }

  // Tests for the key, not the value, because networkMode holds P2P by default as well. A file
  // without the key that has networkDistributeOptions on becomes Master, while an explicitly saved
  // P2P is respected.
  if (!tl::jsonvalue_has_member(root, "networkMode") && obj.networkDistributeOptions)
    obj.networkMode = tl::GRIDNETWORKMODE_Master;
  const tl::string_t& running = tl::get_app_version();
  if (tl::string_ne(obj.lastVersion, running)) {
    // An empty lastVersion means no earlier version was recorded, so there is no upgrade to
    // report; the running version is stored either way and reaches the file with the next save.
    if (tl::string_not_empty(obj.lastVersion))
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "detected upgrade from version: %s",
                     TL_LOG_TEXT(obj.lastVersion));
    tl::string_set(obj.lastVersion, running);
  }
  // Has to come after the k_ints loop, which would put the saved number back: a file with
  // sequenceNum 57 and resetSequenceNum on starts at 1.
  if (obj.resetSequenceNum) obj.sequenceNum = 1;
  if (obj.resetBatchNum) obj.batchNum = 1;
  tl::version_incr(obj.version);
  // Covers a file that holds the key with an empty text, which the string loop copies over the
  // default.
  if (tl::string_is_empty(obj.filenameExpression)) tl::string_set(obj.filenameExpression, k_default_expression);
  tl::json_term(doc);
}

// ---- [SECTION] Save -----------------------------------------------------------------------------

void options_write_rgba(tl::jsonbuilder_t& b, const char* key, const tl::rgba_t& c) {
  tl::jsonblock_t block;
  // When the block cannot be opened the function leaves without tl::jsonbuilder_end, which would
  // otherwise close a block opened by the caller.
  if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, block, tl::string_make(key), false)) return;
  tl::jsonbuilder_add(b, tl::string_make("red"), c.red);
  tl::jsonbuilder_add(b, tl::string_make("green"), c.green);
  tl::jsonbuilder_add(b, tl::string_make("blue"), c.blue);
  tl::jsonbuilder_add(b, tl::string_make("alpha"), c.alpha);
  tl::jsonbuilder_end(b);
}

// Writes a switch for each module, on or off, read from the logger's present state and not from
// options_t. The names come from the same functions options_read_loglevel uses for its lookups.
void options_write_loglevel(tl::jsonbuilder_t& b, tl::loglevel_t level) {
  tl::jsonblock_t block;
  if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, block, tl::loglevel_to_str(level), true)) return;
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) {
    const tl::logmodule_t module = tl::logmodule_t(m);
    tl::jsonbuilder_add(b, tl::logmodule_to_str(module), tl::log_is_enabled(level, module));
  }
  tl::jsonbuilder_end(b);
}

// Builds the whole document in memory before touching the disk. The record is not const because an
// empty filename expression is repaired in it and version moves on success.
bool options_save(options_t& obj) {
  if (obj.optionsFileUnread) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "options not saved: %s did not read and could not be moved aside",
                   tl::filename_cstr(obj.optionsFile));
    return false;
  }
  // Repeated from load, since the expression can become empty in between: options_resync copies
  // the grid's text without a check.
  if (tl::string_is_empty(obj.filenameExpression)) tl::string_set(obj.filenameExpression, k_default_expression);
  tl::jsonbuilder_t b;
  tl::jsonbuilder_init(b);
  tl::jsonbuilder_lock(b);
  tl::jsonblock_t root;
  if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, root, true)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to write options");
    // This early return has to undo the lock and the init itself; the normal path does so at the
    // end.
    tl::jsonbuilder_unlock(b);
    tl::jsonbuilder_term(b);
    return false;
  }
  tl::jsonbuilder_add(b, tl::string_make("photoPath"), tl::dirname_str(obj.photoPath));
  tl::jsonbuilder_add(b, tl::string_make("scriptFile"), tl::filename_str(obj.scriptFile));
  for (const stringkey_t& k : k_strings) tl::jsonbuilder_add(b, tl::string_make(k.key), obj.*k.field);
  for (const bufferkey_t& k : k_buffers) tl::jsonbuilder_add(b, tl::string_make(k.key), obj.*k.field);
  for (const boolkey_t& k : k_bools) tl::jsonbuilder_add(b, tl::string_make(k.key), obj.*k.field);
  for (const intkey_t& k : k_ints) tl::jsonbuilder_add(b, tl::string_make(k.key), int64_t(obj.*k.field));
  // Written by name, the form read_enum expects; a bare number would not be matched as a name on
  // the next load.
  for (const enumkey_t& k : k_enums)
    tl::jsonbuilder_add(b, tl::string_make(k.key), tl::enum_to_str(*k.desc, obj.*k.field));
  for (const colourkey_t& k : k_colours) options_write_rgba(b, k.key, obj.*k.field);
  tl::jsonblock_t levels;
  // tl::jsonbuilder_end stays inside the condition: if the group did not open, ending it would
  // close the root object instead.
  if (tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, levels, tl::string_make("logLevels"), true)) {
    for (tl::loglevel_t level : k_levels_written) options_write_loglevel(b, level);
    tl::jsonbuilder_end(b);
  }
  tl::jsonblock_t layouts;
  if (tl::jsonbuilder_begin(b, tl::JSONTYPE_Array, layouts, tl::string_make("sceneLayouts"), true)) {
    // An entry's position is its view number, so empty layouts are written too; skipping one would
    // shift the later ones to the wrong views.
    for (uint64_t i = 0; i < tl::array_size(obj.sceneLayouts); ++i)
      tl::jsonbuilder_add(b, tl::array_get(obj.sceneLayouts, i));
    tl::jsonbuilder_end(b);
  }
  // Closes the root and yields the finished text by reference. The builder therefore stays locked
  // and alive until settingsfile_save has used it.
  const tl::string_t& text = tl::jsonbuilder_end(b);
  const bool saved = settingsfile_save(obj.optionsFile, text);
  if (saved) {
    // Moved only on success, so observers see no change for a file that was not written.
    tl::version_incr(obj.version);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "options saved to: %s", tl::filename_cstr(obj.optionsFile));
  } else {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to save options");
  }
  tl::jsonbuilder_unlock(b);
  tl::jsonbuilder_term(b);
  return saved;
}

// ---- [SECTION] Grid -----------------------------------------------------------------------------

void options_to_gridoptions(const options_t& obj, tl::gridoptions_t& out) {
  // Fills the caller's initialised record and changes nothing in obj. options_resync reads back
  // the same set of fields, so a setting added here needs its counterpart there.
  tl::cameraoptions_t& c = out.camera;
  // Started for Lightroom, the grid is told not to connect by itself whatever the user chose.
  // options_resync skips this field in that case, or the forced false would replace the user's
  // setting.
  c.auto_connect = obj.autoConnect && !arguments_lightroom();
  c.auto_synchronise_time = obj.autoSynchroniseTime;
  c.auto_scan_barcode = obj.autoScanBarcode;
  c.add_barcode_to_metadata = obj.addBarcodeToMetadata;
  c.filter_barcode_scanning = obj.filterBarcodeScanning;
  c.reset_sequence_num_on_edit = obj.resetSequenceNumOnEdit;
  c.reset_batch_num_on_edit = obj.resetBatchNumOnEdit;
  c.session_num = uint32_t(obj.sessionNum);
  // Loading holds the time-out at 1 or more and the frame rates at 0 or more, so the change to
  // unsigned keeps their values.
  c.node_timeout = uint32_t(obj.nodeTimeout);
  c.default_liveview_fps = uint32_t(obj.defaultLiveviewFPS);
  c.default_video_fps = uint32_t(obj.defaultVideoFPS);
  tl::string_set(c.filename_expression, obj.filenameExpression);
  tl::string_set(c.session_name, obj.sessionName);
  tl::string_set(c.unique_tag, obj.uniqueTag);
  tl::string_set(c.barcode, obj.barcode);
  tl::string_set(c.default_storage, obj.defaultStorage);
  tl::string_set(c.default_focus_mode, obj.defaultFocusMode);
  tl::string_set(c.download_path, tl::dirname_str(obj.photoPath));
  tl::string_set(c.fallback_path, tl::dirname_str(obj.fallbackPath));
  tl::string_set(c.application_name, obj.applicationName);
  tl::string_set(c.barcode_camera_filter, obj.barcodeCameraFilter);
  out.liveview_consumer = obj.networkLiveviewConsumer;
  out.persist_photos = obj.persistPhotos;
  out.transfer_size = uint32_t(obj.networkTransferSize);
  out.max_transfers = uint32_t(obj.networkMaxTransfers);
  out.network_mode = tl::gridnetworkmode_t(obj.networkMode);
  out.transfer_mode = tl::gridtransfermode_t(obj.networkTransferMode);
}

// Sends a complete set built from the record, not just what changed. The temporary is initialised
// and terminated around the call because it holds strings of its own.
void options_commit(options_t& obj, tl::grid_t& grid) {
  tl::gridoptions_t built;
  tl::gridoptions_init(built);
  options_to_gridoptions(obj, built);
  tl::grid_set_options(grid, built);
  tl::gridoptions_term(built);
  tl::version_incr(obj.version);
}

// The way back from options_to_gridoptions. Only settings the grid carries are replaced; ports,
// display options and the rest stay local. Nothing is saved or committed here.
void options_resync(options_t& obj, const tl::gridoptions_t& grid) {
  const tl::cameraoptions_t& c = grid.camera;
  // Paths and the node's name from elsewhere are taken only when they can be
  // used as they are: an empty or relative path would land photos in the
  // working folder.
  if (is_absolute(c.download_path)) {
    tl::dirname_scope dir;
    tl::dirname_set(dir, c.download_path);
    // Compared as folders, after the same conversion the stored path went through, so the Warning
    // appears only for a real change and not at each resync.
    if (tl::dirname_ne(dir, obj.photoPath))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "photo folder changed by the GRID: %s -> %s",
                     tl::dirname_cstr(obj.photoPath), tl::dirname_cstr(dir));
    tl::dirname_set(obj.photoPath, dir.get());
  }
  if (is_absolute(c.fallback_path)) tl::dirname_set(obj.fallbackPath, c.fallback_path);
  // An empty name is ignored and the present one, by default the host name, stays.
  if (tl::string_not_empty(c.application_name)) tl::string_set(obj.applicationName, c.application_name);
  tl::string_set(obj.filenameExpression, c.filename_expression);
  tl::string_set(obj.sessionName, c.session_name);
  tl::string_set(obj.uniqueTag, c.unique_tag);
  tl::string_set(obj.barcode, c.barcode);
  tl::string_set(obj.barcodeCameraFilter, c.barcode_camera_filter);
  tl::string_set(obj.defaultStorage, c.default_storage);
  tl::string_set(obj.defaultFocusMode, c.default_focus_mode);
  // Peers' numbers get the same ranges as the file's: a rate of 3000000000 does not fit int32_t
  // and is stored as 2147483647, with a Warning.
  obj.defaultLiveviewFPS = clamp_option(&options_t::defaultLiveviewFPS, c.default_liveview_fps);
  obj.defaultVideoFPS = clamp_option(&options_t::defaultVideoFPS, c.default_video_fps);
  obj.networkLiveviewConsumer = grid.liveview_consumer;
  obj.persistPhotos = grid.persist_photos;
  // The other half of the Lightroom rule in options_to_gridoptions: the value coming back may be
  // the forced false, not the user's choice.
  if (!arguments_lightroom()) obj.autoConnect = c.auto_connect;
  obj.autoSynchroniseTime = c.auto_synchronise_time;
  obj.autoScanBarcode = c.auto_scan_barcode;
  obj.addBarcodeToMetadata = c.add_barcode_to_metadata;
  obj.filterBarcodeScanning = c.filter_barcode_scanning;
  obj.resetSequenceNumOnEdit = c.reset_sequence_num_on_edit;
  obj.resetBatchNumOnEdit = c.reset_batch_num_on_edit;
  // A 0 from a peer becomes 1 here and in the transfer size, since both rows start at 1.
  obj.networkMaxTransfers = clamp_option(&options_t::networkMaxTransfers, grid.max_transfers);
  obj.networkTransferSize = clamp_option(&options_t::networkTransferSize, grid.transfer_size);
  // Modes are checked, not clamped: the nearest number would be a different mode, so an invalid
  // one leaves the present mode in place.
  if (tl::gridtransfermode_is_valid(grid.transfer_mode)) obj.networkTransferMode = grid.transfer_mode;
  if (tl::gridnetworkmode_is_valid(grid.network_mode)) obj.networkMode = grid.network_mode;
  obj.sessionNum = clamp_option(&options_t::sessionNum, c.session_num);
  obj.nodeTimeout = clamp_option(&options_t::nodeTimeout, c.node_timeout);
  tl::version_incr(obj.version);
}

// ---- [SECTION] Scene layouts --------------------------------------------------------------------

void options_store_scenelayout(options_t& obj, uint32_t index, const tl::string_t& layout) {
  // The bound also limits the growth below: no index can make the list longer than the 32 entries
  // load accepts.
  if (index >= OPTIONS_MAX_SCENE_LAYOUTS) return;
  // Fills the gap with empty layouts so that position and view number agree. Storing at index 3 in
  // a list of one appends three entries and then sets the last.
  while (tl::array_size(obj.sceneLayouts) <= index) {
    tl::string_t s;
    tl::string_init(s);
    if (!tl::array_append(obj.sceneLayouts, s)) return;
  }
  tl::string_set(tl::array_get(obj.sceneLayouts, index), layout);
}

// A view without a stored layout gets an empty string, so text already in out is not mistaken for
// its layout. The list does not grow on reading.
void options_fetch_scenelayout(options_t& obj, uint32_t index, tl::string_t& out) {
  if (index < tl::array_size(obj.sceneLayouts))
    tl::string_set(out, tl::array_get(obj.sceneLayouts, index));
  else
    tl::string_clear(out);
}

// Drops the layouts alone, with no change to version or resets; options_reset does the same as
// part of a full reset.
void options_reset_scenelayouts(options_t& obj) { clear_layouts(obj); }
