// The icon set: the 48 icons the desktop's menus, models and panels use most,
// each loaded once as a pixmap and as an icon from the same path under the
// "icons:" search prefix (the data folder first, then the built-in
// resources), so a user's file at the same path replaces the built-in one.
//
// The record lives in the application context from the start; only the
// desktop fills it (resources_load, gui/app/iconset.h) and empties it again.
// Users take the member they need by entry and never delete it. Entries that
// share a file are separate entries with members of their own.
#pragma once

#include <cstdint>

class QIcon;
class QPixmap;

enum resourceentry_t : uint32_t {
  RESOURCE_CameraLens,
  RESOURCE_Barcode,
  RESOURCE_BatteryEmpty,
  RESOURCE_BatteryFull,
  RESOURCE_Battery,
  RESOURCE_BatteryLow,
  RESOURCE_BatteryPlug,
  RESOURCE_BatteryUnknown,
  RESOURCE_FolderOpenImage,
  RESOURCE_Camera,
  RESOURCE_CrossSmall,
  RESOURCE_ClockCheck,
  RESOURCE_ClockSync,
  RESOURCE_Plus,
  RESOURCE_Cross,
  RESOURCE_DriveDownload,
  RESOURCE_Minus,
  RESOURCE_Monitor,
  RESOURCE_ImageEdit,
  RESOURCE_Exclamation,
  RESOURCE_Location2,
  RESOURCE_Location3,
  RESOURCE_Location4,
  RESOURCE_Location1,
  RESOURCE_DriveNetwork,
  RESOURCE_Question,
  RESOURCE_Images,
  RESOURCE_Information,
  RESOURCE_ComputerNetwork,
  RESOURCE_Network,
  RESOURCE_NetworkIPLocal,
  RESOURCE_NodeStatus,
  RESOURCE_NodeStatusOffline,
  RESOURCE_NodeStatusBusy,
  RESOURCE_NetworkWireless,
  RESOURCE_NodeStatusAway,
  RESOURCE_CameraStatus,
  RESOURCE_CameraStatusAway,
  RESOURCE_CameraStatusBusy,
  RESOURCE_CameraStatusNetworkOffline,
  RESOURCE_CameraStatusOffline,
  RESOURCE_ApplyPreset,
  RESOURCE_DocumentTask,
  RESOURCE_EditImageCenter,
  RESOURCE_ArrowCircle,
  RESOURCE_EditSignature,
  RESOURCE_TriggerIndex,
  RESOURCE_ImageArrow,
  RESOURCE_COUNT
};

struct resourceicon_t {
  QPixmap* pixmap;
  QIcon* icon;
};

struct resources_t {
  resourceicon_t entries[RESOURCE_COUNT];
};

// The entry's path under the "icons:" prefix ("icons:/icons/svg/camera.svg").
const char* resources_path(resourceentry_t entry);

// init sets every pointer to null; term expects resources_unload to have run.
void resources_init(resources_t& obj);
void resources_term(resources_t& obj);
