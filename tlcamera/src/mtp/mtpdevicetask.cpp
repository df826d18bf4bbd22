// PTP device tasks: starting and finishing them, captures and bulb
// exposures, the finish operations the vendor sets call, and the failure of
// every pending job when a session ends.
#include "mtp/mtpdevice_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

namespace {

// At most one job runs within a task.
void assert_no_job(const mtpdevice_t& d) {
  const camera_t& c = d.camera;
  TL_ASSERT_MSG(!d.reshoot_object && !d.identify_pending && !c.bulb.is_pending && !c.capture.is_pending &&
                    !c.autofocus.is_pending && !c.powerzoom.is_pending,
                "no job pending when a task starts");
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
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Capture | CAMERAUPDATEFLAG_Status);
}

void finish_if_pending(mtpdevice_t& d, bool ok) {
  if (d.task_pending) mtpdevice_finish_task(d, ok);
}

// A capture the camera refuses, or that the hook could not start.
bool start_capture(mtpdevice_t& d) {
  camera_t& c = d.camera;
  c.capture.is_pending = true;
  if (!c.bulb.is_enabled && !c.mirrorlockup.is_enabled && d.hooks.capture && d.hooks.capture(d)) return true;
  c.capture.is_pending = false;
  d.identify_pending = false;
  mtpdevice_finish_task(d, false);
  return false;
}

}  // namespace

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
  if (status == CAMERASTATUS_Busy && array_is_empty(d.pending_downloads))
    mtpdevice_set_status(d, CAMERASTATUS_Ready);
}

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

void mtpdevice_bulb_capture(mtpdevice_t& d, const string_t& origin, int64_t amount, timeunit_t unit,
                            uint32_t task_id) {
  if (!mtpdevice_start_task(d, task_id, origin)) return;
  assert_no_job(d);
  camera_t& c = d.camera;
  c.bulb.is_pending = true;
  timer_start(d.bulb_timer, amount, unit);
  if (c.bulb.is_enabled && !c.mirrorlockup.is_enabled && d.hooks.bulb_start && d.hooks.bulb_start(d)) return;
  c.bulb.is_pending = false;
  timer_stop(d.bulb_timer);
  mtpdevice_finish_task(d, false);
}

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

}  // namespace tl
