// Every user option of the program, the settings files' paths in the data
// folder and a version that observers compare to notice changes.
//
// The options file is one pretty-printed JSON object whose keys are the
// field names below (the writer's order is the fields' order; the reader
// takes any order and any subset). Loading clamps what would break the
// program (ports, transfer sizes, time-outs, frame rates, a photo sequence
// number outside 1 to 2147483647) with a Warning, and
// keeps the default for an unknown enumeration name. A file that does not
// read or parse is kept beside as "<name>.broken" before the defaults are
// used, so the next save never destroys it; one that cannot be moved aside is
// never saved over. Saving goes through settingsfile_save: the old
// file stays whole until the new one is complete on disk.
//
// Main thread only; other threads get what they need through the grid.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/msg.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tl/grid/gridoptions.h"
#include "tl/image/rgba.h"

namespace tl {
struct grid_t;
}

struct options_t {
  tl::dirname_t photoPath;
  tl::dirname_t fallbackPath;
  // The nearest mount point at or above photoPath when photos were saved
  // there (empty: none): at a start it tells a disk that is absent.
  tl::string_t photoPathMount;  // no key: the default photo folder plus "Backup", or the grid's FallbackPath
  tl::filename_t scriptFile;

  tl::string_t applicationName;
  tl::string_t sessionName;
  tl::string_t uniqueTag;
  tl::string_t barcode;
  tl::string_t barcodeCameraFilter;
  tl::string_t customEditor;
  tl::string_t filenameExpression;
  tl::string_t filenameValidation;
  tl::string_t lastVersion;
  tl::string_t defaultStorage;
  tl::string_t defaultFocusMode;
  tl::string_t networkAddress;
  tl::string_t networkMACAddress;
  tl::string_t networkDiscoveryMode;
  tl::string_t networkMulticastGroup;
  tl::string_t apiServerEndpoint;
  tl::string_t apiPublisherEndpoint;
  tl::string_t lightroomServerEndpoint;
  tl::string_t lightroomPublisherEndpoint;
  tl::string_t cameraSelectionMode;
  tl::string_t cameraSelectionGroup;

  tl::buffer_t barcodedbState;
  tl::buffer_t cameradbState;
  tl::buffer_t nodedbState;
  tl::buffer_t photodbState;

  int32_t networkMode;          // tl::gridnetworkmode_t
  int32_t networkTransferMode;  // tl::gridtransfermode_t
  int32_t cardPreviewMode;      // tl::gridtransfermode_t

  bool useCustomEditor;
  bool wakeScreenSaver;
  bool checkForUpdates;
  bool autoConnect;
  bool autoLoadScript;
  bool autoSynchroniseTime;
  bool autoScanBarcode;
  bool addBarcodeToMetadata;  // no key: never saved or loaded
  bool filterBarcodeScanning;
  bool resetSequenceNum;
  bool resetSequenceNumOnEdit;
  bool resetBatchNum;
  bool resetBatchNumOnEdit;
  bool autofillSessionName;
  bool autofillUniqueTag;
  bool enableAPI;
  bool enableLightroomPlugin;
  bool enableNetwork;
  bool apiLiveviewConsumer;
  bool networkSendDiscovery;
  bool networkDistributeOptions;
  bool networkLiveviewConsumer;
  bool networkPriorityMode;
  bool showGrid;
  bool showHistogram;
  bool showHighlights;
  bool showQuickLoupe;
  bool showLiveviewQuickLoupe;
  bool showLiveviewIndicator;
  bool showPhotosOnCard;
  bool showMismatchWarning;
  bool showCameraLostPopup;
  bool showFilmstripPanel;
  bool showToolPanels;
  bool applyPhotoRotation;
  bool applyCameraRotation;
  bool mouseWheelFocus;
  bool enablePhotoDisplay;
  bool persistPhotos;
  bool startMinimised;
  bool allowShutdownFromLightroom;
  bool validateFilenames;

  int32_t triggerPort;
  int32_t networkPort;
  int32_t networkMaxTransfers;
  int32_t networkTransferSize;
  int32_t nodeTimeout;
  int32_t sessionNum;
  int32_t sequenceNum;
  int32_t batchNum;
  int32_t defaultLiveviewFPS;
  int32_t defaultVideoFPS;
  int32_t reviewTime;
  int32_t lineHistory;
  int32_t fontSize;
  int32_t gridRows;
  int32_t gridColumns;
  int32_t photoSpacing;
  int32_t quickLoupeSize;

  tl::rgba_t backgroundColour;
  tl::rgba_t gridColour;

  tl::version_t version;

  tl::filename_t optionsFile;           // "%s_options.json"
  tl::filename_t databaseFile;          // "%s_db.json"
  tl::filename_t presetsFile;           // "%s_presets.json"
  tl::filename_t scriptParametersFile;  // "%s_scriptparameters.json"

  tl::array_t<tl::string_t> sceneLayouts;  // by display view number

  bool optionsFileUnread;  // no key: the file did not read and could not be moved aside, so it is not saved over
  // No key: how often options_reset ran on this record. An open display,
  // whose edits reach the record only when it goes, takes the options again
  // when this moves, and keeps its edits through every other change.
  uint32_t resets;
};

void options_init(options_t& obj);
void options_term(options_t& obj);
// Every option of the file to its default (customEditor excepted).
void options_reset(options_t& obj);
// The default the key tables give one option (an integer or an enumeration,
// a switch, a colour): what options_reset sets.
int32_t options_default(int32_t options_t::*field);
bool options_default(bool options_t::*field);
tl::rgba_t options_default(tl::rgba_t options_t::*field);
// Always right after options_reset; removes the temporary files that a killed
// save left in the data folder.
void options_load(options_t& obj);
// False (logged) when the file was not written; the old file then stays whole.
bool options_save(options_t& obj);
// Pushes the camera and GRID settings to the grid.
void options_commit(options_t& obj, tl::grid_t& grid);
// Takes the settings the grid distributed.
void options_resync(options_t& obj, const tl::gridoptions_t& grid);
// The grid options the options stand for.
void options_to_gridoptions(const options_t& obj, tl::gridoptions_t& out);

// The parts of load and save: a colour object (each channel optional on
// reading) and one log level's object of module switches.
void options_read_rgba(const tl::jsonvalue_t* v, tl::rgba_t& c);
void options_write_rgba(tl::jsonbuilder_t& b, const char* key, const tl::rgba_t& c);
void options_read_loglevel(const tl::jsonvalue_t* v, tl::loglevel_t level);
void options_write_loglevel(tl::jsonbuilder_t& b, tl::loglevel_t level);

void options_store_scenelayout(options_t& obj, uint32_t index, const tl::string_t& layout);
void options_fetch_scenelayout(options_t& obj, uint32_t index, tl::string_t& out);
void options_reset_scenelayouts(options_t& obj);

// Scene layouts kept: one per display view, and the GPU layer has 32.
constexpr uint32_t OPTIONS_MAX_SCENE_LAYOUTS = 32;

// The largest transfer chunk: one chunk travels as one field of one GRID message.
constexpr int32_t OPTIONS_MAX_TRANSFER_SIZE = int32_t(tl::MSGDATA_MAX_BYTES);
