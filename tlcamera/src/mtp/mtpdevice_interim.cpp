// Interim forms of the autofocus, power-zoom and live-view requests, with the
// contracts of the device core's task and plain operations; the core's own
// forms replace this file when they land.
#include "mtp/mtpdevice_internal.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

namespace {

// A power zoom left pending by an earlier request ends as successful.
void end_pending_powerzoom(mtpdevice_t& d) {
  if (d.camera.powerzoom.is_pending) mtpdevice_finish_powerzoom(d, true);
}

}  // namespace

void mtpdevice_focus(mtpdevice_t& d, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  camera_t& c = d.camera;
  c.autofocus.is_pending = true;
  if (c.autofocus.is_supported && d.hooks.focus && d.hooks.focus(d)) return;
  c.autofocus.is_pending = false;
  mtpdevice_finish_task(d, false);
}

void mtpdevice_powerzoom_position(mtpdevice_t& d, int32_t position, uint32_t task_id) {
  end_pending_powerzoom(d);
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  camera_t& c = d.camera;
  c.powerzoom.is_pending = true;
  if (d.hooks.powerzoom_position && d.hooks.powerzoom_position(d, position)) return;
  c.powerzoom.is_pending = false;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PowerZoom);
  mtpdevice_finish_task(d, false);
}

bool mtpdevice_powerzoom_direction(mtpdevice_t& d, camerapowerzoomdirection_t direction) {
  end_pending_powerzoom(d);
  if (!mtpdevice_is_ready(d) || !d.hooks.powerzoom_direction) return false;
  return d.hooks.powerzoom_direction(d, direction);
}

bool mtpdevice_enable_liveview(mtpdevice_t& d, bool enable) {
  if (!mtpdevice_is_ready(d) || !d.hooks.enable_liveview || !d.hooks.enable_liveview(d, enable)) return false;
  d.liveview_wanted = enable;
  return true;
}

bool mtpdevice_zoom_liveview(mtpdevice_t& d, bool enable) {
  if (!mtpdevice_is_ready(d) || !d.hooks.zoom_liveview || !d.hooks.zoom_liveview(d, enable)) return false;
  d.liveview_zoom_wanted = enable;
  return true;
}

}  // namespace tl
