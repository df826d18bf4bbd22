// The application's message vocabularies and enumerations.
//
// Each vocabulary lies in its own block of one hundred ids, above the camera
// (1000) and GRID (2000) blocks; message ids and field ids are separate
// spaces. Its Unknown value is the id one past its last listed one, and
// validity is exactly the listed ids. Every name table comes from the core's
// enumeration generator; the vocabularies also register their names with the
// message bus (<prefix>_register_msgmap) so dumps and the JSON form show them.
#pragma once

#include "tl/core/enum.h"
#include "tl/core/msgname.h"

// ---------------------------------------------------------------------------
// Vocabularies

#define APPMSG_LIST(X, P) X(P, SetConfig, 3000) X(P, Shutdown, 3003) X(P, Unknown, 3004)
TL_ENUM_DECLARE(appmsg, APPMSG, APPMSG_LIST)
TL_MSGMAP_DECLARE(appmsg)

#define APPFIELD_LIST(X, P) X(P, ConfigKey, 3000) X(P, ConfigValue, 3001) X(P, Unknown, 3003)
TL_ENUM_DECLARE(appfield, APPFIELD, APPFIELD_LIST)
TL_MSGMAP_DECLARE(appfield)

#define BARCODEMSG_LIST(X, P) X(P, ScanBarcode, 3100) X(P, Unknown, 3101)
TL_ENUM_DECLARE(barcodemsg, BARCODEMSG, BARCODEMSG_LIST)
TL_MSGMAP_DECLARE(barcodemsg)

#define BARCODEFIELD_LIST(X, P) X(P, BarcodeFilename, 3100) X(P, BarcodeInfo, 3101) X(P, Unknown, 3102)
TL_ENUM_DECLARE(barcodefield, BARCODEFIELD, BARCODEFIELD_LIST)
TL_MSGMAP_DECLARE(barcodefield)

// LoadFile is named for the log and the JSON form; no thread answers it.
#define FILEMSG_LIST(X, P) X(P, LoadFile, 3200) X(P, Unknown, 3201)
TL_ENUM_DECLARE(filemsg, FILEMSG, FILEMSG_LIST)
TL_MSGMAP_DECLARE(filemsg)

#define FILEFIELD_LIST(X, P) X(P, Filename, 3200) X(P, FileResourceID, 3201) X(P, Unknown, 3202)
TL_ENUM_DECLARE(filefield, FILEFIELD, FILEFIELD_LIST)
TL_MSGMAP_DECLARE(filefield)

#define IMAGEMSG_LIST(X, P) X(P, DecodeImage, 3300) X(P, Unknown, 3301)
TL_ENUM_DECLARE(imagemsg, IMAGEMSG, IMAGEMSG_LIST)
TL_MSGMAP_DECLARE(imagemsg)

// clang-format off
#define IMAGEFIELD_LIST(X, P)                                                                                \
  X(P, ImageFilename, 3300) X(P, ImageUUID, 3301) X(P, LoadTexture0, 3302) X(P, LoadTexture1, 3303)          \
  X(P, LoadTexture2, 3304) X(P, LoadTexture3, 3305) X(P, LoadTexture4, 3306) X(P, LoadTexture5, 3307)        \
  X(P, LoadTexture6, 3308) X(P, LoadTexture7, 3309) X(P, LoadTexture8, 3310) X(P, GenerateHistogram, 3311)   \
  X(P, TextureID0, 3312) X(P, TextureID1, 3313) X(P, TextureID2, 3314) X(P, TextureID3, 3315)                \
  X(P, TextureID4, 3316) X(P, TextureID5, 3317) X(P, TextureID6, 3318) X(P, TextureID7, 3319)                \
  X(P, TextureID8, 3320) X(P, HistogramID, 3321) X(P, MaxTextureSize, 3322) X(P, Unknown, 3323)
// clang-format on
TL_ENUM_DECLARE(imagefield, IMAGEFIELD, IMAGEFIELD_LIST)
TL_MSGMAP_DECLARE(imagefield)

// The pyramid levels a DecodeImage request can ask for.
constexpr int IMAGE_NUM_LEVELS = 9;

#define PYTHONMSG_LIST(X, P) X(P, RunScript, 3400) X(P, APICommand, 3401) X(P, APIEvent, 3402) X(P, Unknown, 3403)
TL_ENUM_DECLARE(pythonmsg, PYTHONMSG, PYTHONMSG_LIST)
TL_MSGMAP_DECLARE(pythonmsg)

// clang-format off
#define PYTHONFIELD_LIST(X, P) \
  X(P, Script, 3400) X(P, Argv, 3401) X(P, Locals, 3402) X(P, JSONContent, 3403) X(P, Unknown, 3404)
// clang-format on
TL_ENUM_DECLARE(pythonfield, PYTHONFIELD, PYTHONFIELD_LIST)
TL_MSGMAP_DECLARE(pythonfield)

// Registers every vocabulary's names, fields before messages.
void appvocabularies_register();

// ---------------------------------------------------------------------------
// Enumerations

#define DISCOVERYMODE_LIST(X, P) X(P, Manual, 0) X(P, Broadcast, 1) X(P, Multicast, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(discoverymode, DISCOVERYMODE, DISCOVERYMODE_LIST)

// clang-format off
#define GPUFONTTYPE_LIST(X, P)                                                                              \
  X(P, Regular12, 0) X(P, Regular16, 1) X(P, Regular18, 2) X(P, Regular24, 3) X(P, Regular32, 4)            \
  X(P, Regular36, 5) X(P, Regular48, 6) X(P, Mono, 7) X(P, Icon12, 8) X(P, Icon16, 9) X(P, Icon18, 10)      \
  X(P, Icon24, 11) X(P, Icon32, 12) X(P, Icon36, 13) X(P, Icon48, 14) X(P, Unknown, 15)
// clang-format on
TL_ENUM_DECLARE(gpufonttype, GPUFONTTYPE, GPUFONTTYPE_LIST)

#define NETWORKSTATUS_LIST(X, P) X(P, Down, 0) X(P, Up, 1) X(P, Error, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(networkstatus, NETWORKSTATUS, NETWORKSTATUS_LIST)

// "Live View" is not an identifier: its name table is written out.
// clang-format off
#define SCENEWINDOWTYPE_LIST(X, P)                                                                   \
  X(P, Preview, 0) X(P, Filmstrip, 1) X(P, Info, 2) X(P, Loupe, 3) X(P, LiveView, 4) X(P, Cameras, 5) \
  X(P, Debug, 6) X(P, Unknown, 7)
// clang-format on
TL_ENUM_DECLARE(scenewindowtype, SCENEWINDOWTYPE, SCENEWINDOWTYPE_LIST)

// Bits 4, 8 and 16 carry no flag.
// clang-format off
#define UPDATEFLAG_LIST(X, P)                                                                                 \
  X(P, None, 0) X(P, ExitRequested, 1) X(P, FirstUpdate, 2) X(P, OptionsChanged, 32) X(P, NumberingChanged, 64) \
  X(P, NetworkChanged, 128) X(P, BandwidthChanged, 256) X(P, CamerasChanged, 512) X(P, NodesChanged, 1024)      \
  X(P, TransfersChanged, 2048) X(P, CameraLost, 4096)
// clang-format on
TL_ENUM_DECLARE(updateflag, UPDATEFLAG, UPDATEFLAG_LIST)
