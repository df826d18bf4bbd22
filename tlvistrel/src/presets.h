// Camera presets: named sets of thirteen camera settings that the user stores
// once and applies to the selected cameras with one command.
//
// presets_t keeps the presets in creation order, tells its clients (the
// presets model, menu and panel) when one is added, changed or removed, and
// keeps the presets file. Applying a preset calls the setters of a
// camerasetters_t, which the GUI's command object implements for its camera
// selection. A presets file that does not read is kept as "<name>.broken" and
// never deleted or saved over. Main thread only; callbacks run inside the call
// that caused them.
#pragma once

#include <QString>
#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/memory.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/core/version.h"

constexpr uint32_t CAMERAPRESET_TAG = tl::make_tag("pst");

// The settings in the order they are applied and saved; an empty value leaves
// that setting unchanged.
struct camerapreset_t {
  uint64_t index;
  tl::string_t name;
  tl::string_t aperture;
  tl::string_t shutter_speed;
  tl::string_t iso;
  tl::string_t exposure;
  tl::string_t quality;
  tl::string_t metering_mode;
  tl::string_t white_balance;
  tl::string_t colour_temp;
  tl::string_t focus_mode;
  tl::string_t drive_mode;
  tl::string_t storage;
  tl::string_t mirror_lockup;
  tl::string_t pixel_shift;
};
void camerapreset_delete(camerapreset_t* obj);

// The thirteen setters a preset is applied through; each sets that property
// on the cameras of the implementer's selection.
class camerasetters_t {
 public:
  virtual ~camerasetters_t() = default;
  virtual void cameraSetAperture(const QString& value) = 0;
  virtual void cameraSetShutterSpeed(const QString& value) = 0;
  virtual void cameraSetISO(const QString& value) = 0;
  virtual void cameraSetExposure(const QString& value) = 0;
  virtual void cameraSetQuality(const QString& value) = 0;
  virtual void cameraSetMeteringMode(const QString& value) = 0;
  virtual void cameraSetWhiteBalance(const QString& value) = 0;
  virtual void cameraSetColourTemperature(const QString& value) = 0;
  virtual void cameraSetFocusMode(const QString& value) = 0;
  virtual void cameraSetDriveMode(const QString& value) = 0;
  virtual void cameraSetStorage(const QString& value) = 0;
  virtual void cameraSetMirrorLockup(const QString& value) = 0;
  virtual void cameraSetPixelShiftMode(const QString& value) = 0;
};

using presetscallback_t = void (*)(void* user, camerapreset_t* preset);

struct presetsclient_t {
  void* user;
  presetscallback_t added;
  presetscallback_t updated;
  presetscallback_t removed;
};

struct presets_t {
  tl::string_t scratch;
  tl::version_t version;
  tl::array_t<presetsclient_t*> clients;
  tl::array_t<camerapreset_t*> presets;
  bool file_unread;  // the file did not read and could not be moved aside: it is not saved over
};

void presets_init(presets_t& obj);
void presets_term(presets_t& obj);
void presets_load(presets_t& obj, const tl::filename_t& path);
void presets_save(presets_t& obj, const tl::filename_t& path);
// Find or create; null for an empty name.
camerapreset_t* presets_find(presets_t& obj, const tl::string_t& name);
bool presets_exists(presets_t& obj, const tl::string_t& name);
uint64_t presets_num(presets_t& obj);
camerapreset_t* presets_get(presets_t& obj, uint64_t index);
tl::version_t* presets_version(presets_t& obj);
void presets_updated(presets_t& obj, camerapreset_t* preset);
// Every client's removed callback sees the preset still listed; the record is
// freed once they have all run, so the caller's pointer is gone afterwards.
void presets_remove(presets_t& obj, camerapreset_t* preset);
void presets_activate(presets_t& obj, camerapreset_t* preset, camerasetters_t& actions);

void presetsclient_initialise(presets_t& obj, presetsclient_t& client, void* user, presetscallback_t added,
                              presetscallback_t updated, presetscallback_t removed);
void presetsclient_release(presets_t& obj, presetsclient_t& client);
