// PTP device tasks: starting and finishing them, captures, reshoots, bulb
// exposures, autofocus, video and power zoom, the finish operations the
// vendor sets call, the capture watchdog, the plain operations, and the
// failure of every pending job when a session ends.
//
// [SECTION] Tasks
// [SECTION] Captures
// [SECTION] Other jobs
// [SECTION] Finish operations
// [SECTION] Capture watchdog
// [SECTION] Plain operations
#include <cstdlib>

#include "mtp/mtpdevice_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

namespace {

// At most one job runs within a task.
void assert_no_job(const mtpdevice_t& d) {
  const camera_t& c = d.camera;
  TL_ASSERT_MSG(!d.reshoot_object && !d.identify_pending && !c.bulb.is_pending && !c.capture.is_pending &&
                    !c.autofocus.is_pending && !c.powerzoom.is_pending,
                "no job pending when a task starts");
}

// The watchdog's state lives in its timer: never armed (all zero), running,
// or run out (stopped with its duration as the elapsed time).
void disarm_watchdog(mtpdevice_t& d) { timer_init(d.capture_timer); }

// Milliseconds of an exposure-time text ("30", "2.5", "1/250", "30\""); 0
// for a text that names none ("Bulb") or an empty one.
int64_t exposure_ms(const string_t& text) {
  const char* s = string_cstr(text);
  char* end = nullptr;
  double seconds = std::strtod(s, &end);
  if (end == s || !(seconds > 0)) return 0;
  if (*end == '/') {
    const char* d = end + 1;
    const double denominator = std::strtod(d, &end);
    if (end == d || !(denominator > 0)) return 0;
    seconds /= denominator;
  }
  // A camera's longest timed exposure is minutes; an hour bounds any text.
  if (seconds > 3600) seconds = 3600;
  return int64_t(seconds * 1000);
}

// Twice the exposure: the exposure and a dark frame of the same length.
void arm_watchdog(mtpdevice_t& d, int64_t exposure) {
  disarm_watchdog(d);
  timer_start(d.capture_timer, MTPDEVICE_CAPTURE_TIMEOUT_MS + 2 * exposure, TIMEUNIT_Milliseconds);
}

void capture_failed(mtpdevice_t& d) {
  camera_t& c = d.camera;
  TL_LOG_ERROR(Camera, "%s] capture failed", TL_MTP_SERIAL(d));
  c.num_photos_failed += 1;
}

void end_capture(mtpdevice_t& d) {
  d.reshoot_object = nullptr;
  d.identify_pending = false;
  d.camera.capture.is_pending = false;
  disarm_watchdog(d);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Capture | CAMERAUPDATEFLAG_Status);
}

void finish_if_pending(mtpdevice_t& d, bool ok) {
  if (d.task_pending) mtpdevice_finish_task(d, ok);
}

// A capture the camera refuses, or that the hook could not start, fails the
// task at once.
bool start_capture(mtpdevice_t& d) {
  camera_t& c = d.camera;
  c.capture.is_pending = true;
  arm_watchdog(d, exposure_ms(c.properties[CAMERAPROPERTYTYPE_ShutterSpeed].value));
  // A shot the camera refused to start was never taken: its hook has said
  // why, and no photo counts as failed.
  if (!c.bulb.is_enabled && !c.mirrorlockup.is_enabled && d.hooks.capture && d.hooks.capture(d)) return true;
  c.capture.is_pending = false;
  d.identify_pending = false;
  d.reshoot_object = nullptr;
  disarm_watchdog(d);
  mtpdevice_finish_task(d, false);
  return false;
}

// A power zoom still pending ends, successfully, before the next one.
void end_powerzoom(mtpdevice_t& d) {
  if (d.camera.powerzoom.is_pending) mtpdevice_finish_powerzoom(d, true);
}

}  // namespace

// ---- [SECTION] Tasks ----------------------------------------------------------------------------

bool mtpdevice_start_task(mtpdevice_t& d, uint32_t task_id, const string_t& name) {
  TL_ASSERT_MSG(task_id != 0, "task_id != 0");
  if (!mtpdevice_is_ready(d)) {
    array_append(d.completed_tasks, mtpdevicetask_t{task_id, false});
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_TaskComplete);
    return false;
  }
  d.fast_poll = true;
  d.task_id = task_id;
  d.task_pending = true;
  string_set(d.task_name, name);
  // The next cycle polls at once, and from then on fast.
  timer_stop(d.poll_timer);
  mtpdevice_set_status(d, CAMERASTATUS_Busy);
  return true;
}

void mtpdevice_finish_task(mtpdevice_t& d, bool ok) {
  const camerastatus_t status = d.camera.status;
  TL_ASSERT_MSG(status == CAMERASTATUS_Busy || status == CAMERASTATUS_Lost || status == CAMERASTATUS_Disconnected,
                "status is Busy, Lost or Disconnected when a task finishes");
  if (!TL_ASSERT(d.task_pending)) return;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_TaskComplete);
  array_append(d.completed_tasks, mtpdevicetask_t{d.task_id, ok});
  d.fast_poll = false;
  d.task_id = 0;
  d.task_pending = false;
  string_clear(d.task_name);
  if (status == CAMERASTATUS_Busy && array_is_empty(d.pending_downloads)) mtpdevice_set_status(d, CAMERASTATUS_Ready);
}

// ---- [SECTION] Captures -------------------------------------------------------------------------

void mtpdevice_capture(mtpdevice_t& d, const string_t& origin, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, origin)) return;
  assert_no_job(d);
  start_capture(d);
}

void mtpdevice_identify(mtpdevice_t& d, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  assert_no_job(d);
  d.identify_pending = true;
  start_capture(d);
}

void mtpdevice_reshoot(mtpdevice_t& d, mtpobject_t& object, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  assert_no_job(d);
  if (!TL_ASSERT_MSG(mtpdevice_owns(d, object), "the reshoot object belongs to the camera")) {
    mtpdevice_finish_task(d, false);
    return;
  }
  // The new photos replace the whole capture, from its first photo; a
  // capture whose photos no longer stand together is replaced from here on.
  mtpobject_t* target = &object;
  if (mtpdevice_photos_per_capture(d) > 1 && object.capture_index != 0) {
    mtpobject_t* first = mtpdevice_capture_first(d, object);
    if (first) target = first;
  }
  // A record still waiting for its download (or, in memory, for its
  // acknowledgement) must not be filled with another file.
  if (!mtpdevice_is_settled(d, object) || !mtpdevice_is_settled(d, *target)) {
    TL_LOG_ERROR(Camera, "%s] cannot reshoot a photo whose download is still pending: %s", TL_MTP_SERIAL(d),
                 TL_LOG_TEXT(object.photo.computed_name));
    mtpdevice_finish_task(d, false);
    return;
  }
  d.reshoot_object = target;
  start_capture(d);
}

void mtpdevice_bulb_capture(mtpdevice_t& d, const string_t& origin, int64_t amount, timeunit_t unit, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, origin)) return;
  assert_no_job(d);
  camera_t& c = d.camera;
  c.bulb.is_pending = true;
  timer_start(d.bulb_timer, amount, unit);
  // Armed now: it is watching once the shutter has closed.
  arm_watchdog(d, time_convert_units(amount, unit, TIMEUNIT_Milliseconds));
  if (c.bulb.is_enabled && !c.mirrorlockup.is_enabled && d.hooks.bulb_start && d.hooks.bulb_start(d)) return;
  c.bulb.is_pending = false;
  timer_stop(d.bulb_timer);
  disarm_watchdog(d);
  mtpdevice_finish_task(d, false);
}

// ---- [SECTION] Other jobs -----------------------------------------------------------------------

void mtpdevice_focus(mtpdevice_t& d, uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  assert_no_job(d);
  camera_t& c = d.camera;
  c.autofocus.is_pending = true;
  if (c.autofocus.is_supported && d.hooks.focus && d.hooks.focus(d)) return;
  c.autofocus.is_pending = false;
  mtpdevice_finish_task(d, false);
}

void mtpdevice_enable_video(mtpdevice_t& d, bool enable, uint32_t task_id) {
  camera_t& c = d.camera;
  if (task_id == 0) {
    if (enable || !mtpdevice_is_ready(d) || !c.video.is_supported || !d.hooks.enable_video) return;
    if (!d.hooks.enable_video(d, false)) return;
    timer_stop(d.video_timer);
    c.video.is_enabled = false;
    c.video.is_pending = false;
    c.video.elapsed_time = 0;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Video);
    return;
  }
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  assert_no_job(d);
  c.video.is_pending = true;
  if (c.video.is_supported && d.hooks.enable_video && d.hooks.enable_video(d, enable)) return;
  c.video.is_pending = false;
  mtpdevice_finish_task(d, false);
}

void mtpdevice_powerzoom_position(mtpdevice_t& d, int32_t position, uint32_t task_id) {
  end_powerzoom(d);
  if (!mtpdevice_start_task(d, task_id, get_empty_str())) return;
  assert_no_job(d);
  camera_t& c = d.camera;
  c.powerzoom.is_pending = true;
  if (d.hooks.powerzoom_position && d.hooks.powerzoom_position(d, position)) return;
  c.powerzoom.is_pending = false;
  mtpdevice_finish_task(d, false);
}

// ---- [SECTION] Finish operations ----------------------------------------------------------------

void mtpdevice_finish_capture(mtpdevice_t& d, bool ok) {
  if (!TL_ASSERT(d.camera.capture.is_pending)) return;
  if (ok)
    d.camera.num_photos_taken += 1;
  else
    capture_failed(d);
  end_capture(d);
  finish_if_pending(d, ok);
}

void mtpdevice_finish_bulb(mtpdevice_t& d, bool ok) {
  camera_t& c = d.camera;
  if (!TL_ASSERT(c.bulb.is_pending)) return;
  c.bulb.is_pending = false;
  timer_stop(d.bulb_timer);
  const bool closed = c.status != CAMERASTATUS_Lost && d.hooks.bulb_stop && d.hooks.bulb_stop(d);
  if (closed && ok) {
    c.capture.is_pending = true;
    return;
  }
  disarm_watchdog(d);
  finish_if_pending(d, false);
}

void mtpdevice_finish_autofocus(mtpdevice_t& d, bool ok) {
  camera_t& c = d.camera;
  if (!TL_ASSERT(c.autofocus.is_pending)) return;
  c.autofocus.is_pending = false;
  c.autofocus.is_focused = ok;
  c.num_autofocus += 1;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Autofocus);
  timer_stop(d.autofocus_timer);
  finish_if_pending(d, ok);
}

void mtpdevice_finish_video(mtpdevice_t& d, bool recording, bool ok) {
  camera_t& c = d.camera;
  if (!c.video.is_pending) return;
  if (recording)
    timer_start(d.video_timer, 0, TIMEUNIT_Infinite);
  else
    timer_stop(d.video_timer);
  c.video.is_pending = false;
  c.video.is_enabled = recording;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Video);
  finish_if_pending(d, ok);
}

void mtpdevice_finish_powerzoom(mtpdevice_t& d, bool ok) {
  camera_t& c = d.camera;
  if (!TL_ASSERT(c.powerzoom.is_pending)) return;
  c.powerzoom.is_pending = false;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PowerZoom);
  finish_if_pending(d, ok);
}

void mtpdevice_fail_pending_jobs(mtpdevice_t& d) {
  camera_t& c = d.camera;
  if (c.capture.is_pending) {
    capture_failed(d);
    end_capture(d);
    finish_if_pending(d, false);
  }
  if (c.autofocus.is_pending) {
    c.autofocus.is_pending = false;
    c.autofocus.is_focused = false;
    c.num_autofocus += 1;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Autofocus);
    timer_stop(d.autofocus_timer);
    finish_if_pending(d, false);
  }
  if (c.bulb.is_pending) {
    c.bulb.is_pending = false;
    timer_stop(d.bulb_timer);
    disarm_watchdog(d);
    if (c.status != CAMERASTATUS_Lost && d.hooks.bulb_stop) d.hooks.bulb_stop(d);
    finish_if_pending(d, false);
  }
  if (c.video.is_pending) {
    c.video.is_pending = false;
    timer_stop(d.video_timer);
    c.video.is_enabled = false;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Video);
    finish_if_pending(d, false);
  }
  if (c.powerzoom.is_pending) {
    c.powerzoom.is_pending = false;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PowerZoom);
    finish_if_pending(d, false);
  }
  // A task without a job of its own ends the same way.
  finish_if_pending(d, false);
}

// ---- [SECTION] Capture watchdog -----------------------------------------------------------------

void mtpdevice_check_capture(mtpdevice_t& d) {
  if (!d.camera.capture.is_pending) return;
  timer_t& t = d.capture_timer;
  if (timer_is_running(t)) return;
  // Pending without a watchdog: a capture a vendor set started its own way.
  if (t.elapsed == 0) {
    arm_watchdog(d, 0);
    return;
  }
  TL_LOG_ERROR(Camera, "%s] capture not reported complete within %lld ms", TL_MTP_SERIAL(d),
               static_cast<long long>(time_compute_units(t.elapsed, TIMEUNIT_Milliseconds)));
  mtpdevice_finish_capture(d, false);
}

// ---- [SECTION] Plain operations -----------------------------------------------------------------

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

bool mtpdevice_move_liveview(mtpdevice_t& d, int32_t x, int32_t y) {
  return mtpdevice_is_ready(d) && d.hooks.move_liveview && d.hooks.move_liveview(d, x, y);
}

bool mtpdevice_focus_liveview(mtpdevice_t& d, cameraliveviewfocus_t step) {
  return mtpdevice_is_ready(d) && d.hooks.focus_liveview && d.hooks.focus_liveview(d, step);
}

bool mtpdevice_enable_dof(mtpdevice_t& d, bool enable) {
  return mtpdevice_is_ready(d) && d.hooks.enable_dof && d.hooks.enable_dof(d, enable);
}

bool mtpdevice_shutterbutton(mtpdevice_t& d, camerashutterbuttonstate_t state) {
  return mtpdevice_is_ready(d) && d.hooks.shutterbutton && d.hooks.shutterbutton(d, state);
}

bool mtpdevice_powerzoom_direction(mtpdevice_t& d, camerapowerzoomdirection_t direction) {
  end_powerzoom(d);
  return mtpdevice_is_ready(d) && d.hooks.powerzoom_direction && d.hooks.powerzoom_direction(d, direction);
}

bool mtpdevice_set_datetime(mtpdevice_t& d, int64_t amount, timeunit_t unit) {
  if (!mtpdevice_is_ready(d) || !d.hooks.set_datetime || !d.hooks.set_datetime(d, amount, unit)) return false;
  if (mtpdevice_is_ready(d) && d.hooks.get_datetime) d.hooks.get_datetime(d);
  return true;
}

bool mtpdevice_get_datetime(mtpdevice_t& d) {
  return mtpdevice_is_ready(d) && d.hooks.get_datetime && d.hooks.get_datetime(d);
}

// Also while a task runs: formatting is the user's explicit order.
bool mtpdevice_format(mtpdevice_t& d) { return d.hooks.format && d.hooks.format(d); }

}  // namespace tl
