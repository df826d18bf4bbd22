/*
 * Settles how many simulated cameras a run gets, stores that in the tl::config settings, and words
 * the log lines for the start, the camera changes and the saved photos. The environment variable
 * is looked at first, then a count already set, then whether a USB camera is present. The
 * resulting count goes on to host_log_start, which picks its wording by the sign. Nothing is held
 * here between calls: the choice lives in the settings, where setting_is_set finds it again.
 */
#include "hostsetup.h"

#include <cstdlib>
#include <cstring>

#include "appcontext.h"
#include "appenums.h"
#include "appinfo.h"
#include "options.h"
#include "tl/camera/trmanager.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"

namespace {

constexpr int DEFAULT_SIMULATED_CAMERAS = 3;
constexpr long MAX_SIMULATED_CAMERAS = 256;
const char* const NUM_DEVICES_KEY = "tlcamera.num_test_devices";
const char* const PHOTO_PATH_KEY = "tlcamera.test_photo_path";
const char* const SIMULATED_ENV = "VISTREL4_SIMULATED_CAMERAS";

// The config_t is only a handle for this call; the value stays with the key after config_term, so
// a later lookup through a fresh handle sees it.
void set_setting(const char* key, const tl::string_t& value) {
  tl::config_t c;
  tl::config_init(c);
  tl::config_register(c, tl::string_make(key), tl::get_empty_str());
  tl::config_set(c, value);
  tl::config_term(c);
}

// A key that resolves to an empty value counts as not set, so registering it without giving it a
// value chooses nothing.
bool setting_is_set(const char* key) {
  tl::config_t c;
  tl::config_init(c);
  const bool set = tl::config_resolve(c, tl::string_make(key)) && tl::string_not_empty(tl::config_value(c));
  tl::config_term(c);
  return set;
}

void samples_dir(tl::dirname_t& out) {
  tl::dirname_set(out, tl::STANDARDPATH_AppResource);
  tl::dirname_append(out, "samples");
}

}  // namespace

int host_setup_simulated_cameras(bool usb_camera_present) {
  // -1 means the environment gave no usable count; 0 cannot serve for that, as it is a valid
  // choice (none).
  int count = -1;
  if (const char* env = std::getenv(SIMULATED_ENV)) {
    uint64_t n = 0;
    // The bound is checked before narrowing to int: 256 is taken, while 257 or text that is no
    // number gets the Warning and falls through as if the variable were absent.
    if (tl::decimal_to_uint64(env, std::strlen(env), n) && n <= MAX_SIMULATED_CAMERAS) {
      count = int(n);
    } else {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "ignoring %s=%s: not a count from 0 to %ld",
                     SIMULATED_ENV, env, MAX_SIMULATED_CAMERAS);
    }
  }
  if (count < 0) {
    if (setting_is_set(NUM_DEVICES_KEY)) return -1;
    count = usb_camera_present ? 0 : DEFAULT_SIMULATED_CAMERAS;
  }
  tl::string_scope text;
  tl::string_setf(text, "%d", count);
  // Written for 0 too, and over a count set earlier when the variable gave this one.
  set_setting(NUM_DEVICES_KEY, text);
  // A photo path already set is kept, and with no simulated cameras none is needed.
  if (count > 0 && !setting_is_set(PHOTO_PATH_KEY)) {
    tl::dirname_scope samples;
    samples_dir(samples);
    set_setting(PHOTO_PATH_KEY, tl::dirname_str(samples));
  }
  return count;
}

int host_choose_simulated_cameras() {
  const bool chosen = std::getenv(SIMULATED_ENV) != nullptr || setting_is_set(NUM_DEVICES_KEY);
  return host_setup_simulated_cameras(chosen ? false : tl::trmanager_usb_camera_present());
}

void host_log_start(const char* mode, int simulated) {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  const appinfo_t* info = appinfo_get();
  if (info)
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "%s %s, %s", tl::string_cstr(info->name),
                   tl::string_cstr(info->version), mode);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "data folder: %s", tl::dirname_cstr(tl::get_datadir()));
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "log file: %s", tl::filename_cstr(tl::get_logfile()));
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "photo folder: %s", tl::dirname_cstr(options.photoPath));
  if (simulated > 0) {
    tl::dirname_scope samples;
    samples_dir(samples);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App,
                   "simulated cameras: %d, sample photos from %s (%s=0 turns them off)", simulated,
                   tl::dirname_cstr(samples), SIMULATED_ENV);
  } else if (simulated == 0) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "simulated cameras: off (%s=N turns N on)", SIMULATED_ENV);
  } else {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "simulated cameras: as %s says", NUM_DEVICES_KEY);
  }
  // Tells what the options ask for at this moment, not whether the sockets are open.
  if (options.enableAPI)
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "External API: requests on %s, events on %s",
                   tl::string_cstr(options.apiServerEndpoint), tl::string_cstr(options.apiPublisherEndpoint));
  else
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "External API: off");
}

void host_log_changes(uint16_t flags) {
  if (flags & UPDATEFLAG_CamerasChanged) {
    appcontext_scope ctx;
    const tl::gridstatus_t& s = tl::grid_get_status(*appcontext_grid(ctx));
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "cameras: %u connected, %u available, %u lost",
                   s.cameras_connected, s.cameras_available, s.cameras_lost);
  }
  // update_changes raises this bit only when the grid's warning turns on, so a camera that stays
  // lost is logged once.
  if (flags & UPDATEFLAG_CameraLost) tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "a camera was lost");
}

// The name and the camera key (its serial number) are the camera's or a peer's.
void host_log_photo_saved(const tl::gridphoto_t& photo) {
  const tl::photo_t& p = photo.photo;
  // The casts make the arguments match %u and %llu whatever the fields' own widths.
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "photo %u saved: %s, camera %s, %llu bytes",
                 unsigned(p.sequence_num), TL_LOG_TEXT(p.name), TL_LOG_TEXT(p.owner),
                 static_cast<unsigned long long>(p.file_size));
}
