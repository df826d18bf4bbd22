// The PTP device's update cycle: polling, events, the work bits, battery,
// live-view and video checks, the end of a bulb exposure, the capture
// watchdog, and the state setters through which the hook sets report what
// they learn.
//
// [SECTION] Update cycle
// [SECTION] Events
// [SECTION] Memory cards
// [SECTION] State setters
#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

namespace {

// The longest wait between two battery queries. The Power work bit brings a query forward, and
// check_battery restarts the period after each query, asked for or not.
constexpr int64_t BATTERY_PERIOD_MS = 60000;

// A stopped timer is as due as one that ran out, so stopping a timer is the way to make its step
// run at the next check.
bool is_due(timer_t& t) { return !timer_is_running(t); }

// 10 polls a second on mains power or a full battery, else one; a running
// task raises that to 50 or 10, so capture events are seen quickly.
int64_t choose_poll_interval(const mtpdevice_t& d) {
  const camera_t& c = d.camera;
  // A battery at 91 polls every 100 ms, or every 20 ms with fast_poll; at 90 it polls every 1000
  // ms, or every 100 ms with fast_poll. A power source other than these two gets the slow pair
  // whatever its level.
  const bool fast =
      c.power.source == CAMERAPOWERSOURCE_AC || (c.power.source == CAMERAPOWERSOURCE_Battery && c.power.level >= 91);
  if (d.fast_poll) return fast ? 20 : 100;
  return fast ? 100 : 1000;
}

void run_poll(mtpdevice_t& d) {
  d.hooks.poll(d);
  // Chosen after the poll, so a power state or fast_poll changed by the hook already sets the wait
  // that starts now.
  const int64_t interval = choose_poll_interval(d);
  if (interval != d.poll_interval) {
    d.poll_interval = interval;
    TL_LOG_INFO(Camera, "%s] camera poll timer updated to: %lld", TL_MTP_SERIAL(d), static_cast<long long>(interval));
  }
  // Started once the hook has returned: the interval is the pause between polls, and a slow poll
  // lengthens the whole period.
  timer_start_ms(d.poll_timer, interval);
}

// The events queued when the cycle began, in arrival order; what the hook
// queues meanwhile waits for the next cycle.
void dispatch_events(mtpdevice_t& d) {
  const uint64_t n = array_size(d.events);
  if (d.hooks.handle_event) {
    // The live size is tested as well as n, in case the hook shortens the queue while it runs.
    for (uint64_t i = 0; i < n && i < array_size(d.events); ++i) {
      // Taken by value, because the hook may append to the same queue while it still uses this
      // event.
      const mtpdeviceevent_t e = array_get(d.events, i);
      d.hooks.handle_event(d, e.code, e.param);
    }
  }
  const uint64_t total = array_size(d.events);
  // Nothing came in meanwhile. Without a handle_event hook the queue is emptied here too, so
  // unhandled events do not pile up.
  if (n >= total) {
    array_clear(d.events);
    return;
  }
  // The later ones move to the front in one pass; taking the handled ones
  // off the front one by one would cost the queue's length each.
  for (uint64_t i = n; i < total; ++i) array_get(d.events, i - n) = array_get(d.events, i);
  // With 3 handled events and 5 in the queue, entries 3 and 4 were copied to 0 and 1, and three
  // removals at the end leave just those two.
  for (uint64_t i = 0; i < n; ++i) array_remove(d.events, array_size(d.events) - 1);
}

void refresh_properties(mtpdevice_t& d) {
  // Cleared before the reads below, so a bit raised while they run stays set for the next cycle.
  d.delta &= ~PROPERTY_WORK;
  // A code can be listed several times, since mtpdevice_handle appends without looking; marking a
  // descriptor stale twice does no harm. Codes without a descriptor are skipped.
  for (mtpproperty_t code : d.dirty_properties) {
    mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, code);
    if (!desc) continue;
    desc->value_stale = true;
    desc->desc_stale = true;
  }
  // Emptied before the bindings are read, so a property reported during those reads is not dropped
  // with the old ones.
  array_clear(d.dirty_properties);
  for (mtpcameraproperty_t& binding : d.properties) mtpcameraproperty_get(binding, d);
}

void check_battery(mtpdevice_t& d) {
  // The work bit bypasses the timer. It is taken off before the hook runs, so a request made
  // during the query leads to another one.
  if (d.delta & CAMERAUPDATEFLAG_Power) {
    d.delta &= ~uint32_t(CAMERAUPDATEFLAG_Power);
  } else if (!is_due(d.battery_timer)) {
    return;
  }
  d.hooks.check_battery(d);
  timer_start_ms(d.battery_timer, BATTERY_PERIOD_MS);
}

void check_liveview(mtpdevice_t& d) {
  camera_t& c = d.camera;
  d.hooks.check_liveview(d);
  // Uses the state as the hook has just left it: a running live view is looked at every 2 seconds,
  // a stopped one every 5.
  timer_start_ms(d.liveview_check_timer, c.liveview.is_enabled ? 2000 : 5000);
  // Live view that is wanted but off is switched on from here, not while a photo is awaited. An
  // attempt that fails comes round again with the next check.
  if (d.liveview_wanted && !c.liveview.is_enabled && !c.capture.is_pending && mtpdevice_is_ready(d) &&
      d.hooks.enable_liveview)
    d.hooks.enable_liveview(d, true);
}

void download_liveview(mtpdevice_t& d) {
  camera_t& c = d.camera;
  if (c.video.is_enabled) {
    // A rate of 0 pauses the frames and avoids a division by zero below. The timer is not
    // restarted, so a new rate takes effect in the next cycle.
    if (c.liveview.video_fps == 0) return;
    d.hooks.download_liveview(d);
    // Whole milliseconds, rounded down: 30 frames a second gives 33 ms.
    timer_start_ms(d.liveview_frame_timer, 1000 / int64_t(c.liveview.video_fps));
    return;
  }
  if (c.liveview.fps == 0) return;
  d.hooks.download_liveview(d);
  // Busy without a pending task means queued downloads, by the rule asserted in
  // mtpdevice_update_begin, so zoom can be switched on while photos are still being fetched.
  const bool can_zoom = !d.task_pending && !d.is_failed &&
                        (c.status == CAMERASTATUS_Ready || c.status == CAMERASTATUS_Busy) && d.hooks.zoom_liveview;
  if (!c.liveview.is_zoom_enabled && d.liveview_zoom_wanted && can_zoom) d.hooks.zoom_liveview(d, true);
  timer_start_ms(d.liveview_frame_timer, 1000 / int64_t(c.liveview.fps));
}

// The exposure time ran out: the shutter closes and the photo is awaited
// like a capture's. False when the task ended instead.
bool end_bulb(mtpdevice_t& d) {
  camera_t& c = d.camera;
  // Cleared first, so the next cycle does not end the same exposure again, whichever way this one
  // goes.
  c.bulb.is_pending = false;
  timer_stop(d.bulb_timer);
  // A lost camera is not asked to close its shutter; its task ends below. On success the task
  // stays pending, because the photo is still to come.
  if (c.status != CAMERASTATUS_Lost && d.hooks.bulb_stop && d.hooks.bulb_stop(d)) {
    c.capture.is_pending = true;
    return true;
  }
  timer_init(d.capture_timer);  // the watchdog armed with the exposure
  if (d.task_pending) mtpdevice_finish_task(d, false);
  return false;
}

}  // namespace

// ---- [SECTION] Update cycle ---------------------------------------------------------------------

uint32_t mtpdevice_update_begin(mtpdevice_t& d) {
  camera_t& c = d.camera;
  TL_ASSERT_MSG((c.status == CAMERASTATUS_Busy) == (d.task_pending || array_not_empty(d.pending_downloads)),
                "status is Busy exactly when a task is pending or downloads are queued");
  // No work is done for such a device, but flags raised earlier still reach the caller.
  if (!d.is_connected || d.is_failed) return d.flags;

  // A waiting event makes the poll due at once instead of after up to a second.
  if (d.hasevent && d.hasevent(d.userdata)) timer_stop(d.poll_timer);
  if (d.hooks.poll && is_due(d.poll_timer)) run_poll(d);
  // Follows the poll so that events it queued are handled in the same cycle. The work bits are
  // looked at after both, so work they ask for is also done now.
  if (array_not_empty(d.events)) dispatch_events(d);

  // A camera that keeps announcing a new DeviceInfo is read again at most
  // once per period; the request waits, it is not lost.
  if ((d.delta & CAMERAUPDATEFLAG_DeviceInfo) && is_due(d.deviceinfo_timer)) {
    // Taken off before the read; a failed read is logged here and does not put the request back.
    d.delta &= ~uint32_t(CAMERAUPDATEFLAG_DeviceInfo);
    if (!mtpdevice_read_deviceinfo(d)) TL_LOG_ERROR(Camera, "%s] failed to query PTP device info", TL_MTP_SERIAL(d));
  }
  if (d.delta & CAMERAUPDATEFLAG_MemoryCard) {
    d.delta &= ~uint32_t(CAMERAUPDATEFLAG_MemoryCard);
    mtpdevice_compute_num_cards(d);
  }
  if (array_not_empty(d.dirty_properties) || (d.delta & PROPERTY_WORK)) refresh_properties(d);
  if (d.hooks.check_battery) check_battery(d);
  if (d.hooks.check_liveview && is_due(d.liveview_check_timer)) check_liveview(d);
  // No frames are fetched while a photo is awaited.
  if (d.hooks.download_liveview && c.liveview.is_enabled && !c.capture.is_pending && is_due(d.liveview_frame_timer))
    download_liveview(d);
  if (d.hooks.check_video && is_due(d.video_check_timer)) {
    d.hooks.check_video(d);
    timer_start_ms(d.video_check_timer, c.video.is_enabled ? int64_t(d.video_check_interval) : 5000);
  }
  if (c.bulb.is_pending && is_due(d.bulb_timer)) end_bulb(d);
  mtpdevice_check_capture(d);
  mtpdevice_run_pending_deletes(d);
  return d.flags;
}

// Closes the cycle after the caller has read the flags, masks and lists. The work bits in delta
// are left alone, so requests still waiting carry over.
void mtpdevice_update_end(mtpdevice_t& d) {
  d.flags = 0;
  d.property_value_mask = 0;
  d.property_range_mask = 0;
  mtpdevice_compact_updated(d);
  array_clear(d.updated_objects);
  array_clear(d.completed_tasks);
}

void mtpdevice_update_property_value(mtpdevice_t& d, camerapropertytype_t type) {
  // The cast turns a negative type into a huge number, so one comparison rejects both ends before
  // the shift.
  if (!TL_ASSERT(unsigned(type) < CAMERA_NUM_PROPERTIES)) return;
  d.property_value_mask |= 1u << type;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PropertyValue);
}

void mtpdevice_update_property_range(mtpdevice_t& d, camerapropertytype_t type) {
  if (!TL_ASSERT(unsigned(type) < CAMERA_NUM_PROPERTIES)) return;
  // A new range counts as a changed value too, so a reader that watches values alone does not miss
  // it.
  d.property_value_mask |= 1u << type;
  d.property_range_mask |= 1u << type;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange);
}

// ---- [SECTION] Events ---------------------------------------------------------------------------

void mtpdevice_handle(mtpdevice_t& d, mtpevent_t code, const uint32_t* params, int count) {
  const bool has_param = count > 0 && params;
  const uint32_t param = has_param ? params[0] : 0;
  const char* name = string_cstr(mtpevent_to_str(d.protocol, code));
  const bool sony_changed = d.protocol == MTPPROTOCOL_SonyAlpha && code == 0xC203;
  if (!has_param) {
    TL_LOG_INFO(Camera, "%s] PTP event: %s", TL_MTP_SERIAL(d), name);
  } else if (code == MTPEVENT_DevicePropChanged || sony_changed) {
    const bool quiet = (d.protocol == MTPPROTOCOL_Nikon && param == 0xD1B1) || (sony_changed && param == 0);
    log_writef(quiet ? LOGLEVEL_Verbose : LOGLEVEL_Info, LOGMODULE_Camera, "%s] PTP event: %s - %04x - %s",
               TL_MTP_SERIAL(d), name, unsigned(param),
               string_cstr(mtpproperty_to_str(d.protocol, mtpproperty_t(param))));
  } else {
    TL_LOG_INFO(Camera, "%s] PTP event: %s - %04x", TL_MTP_SERIAL(d), name, unsigned(param));
  }

  if (sony_changed && param == 0) {
    array_append(d.events, mtpdeviceevent_t{code, 0});
    return;
  }
  switch (code) {
    // Only noted here: several card events before the next cycle cost one storage query.
    case MTPEVENT_StoreAdded:
    case MTPEVENT_StoreRemoved: mtpdevice_set_delta(d, CAMERAUPDATEFLAG_MemoryCard); break;
    case MTPEVENT_DeviceInfoChanged: mtpdevice_set_delta(d, CAMERAUPDATEFLAG_DeviceInfo); break;
    case MTPEVENT_DevicePropChanged:
      // Without a parameter there is no property to mark, and the event ends with its log line.
      if (has_param) array_append(d.dirty_properties, mtpproperty_t(param));
      break;
    // Waits for dispatch_events. Only the first parameter is kept, and it reads 0 when the event
    // had none.
    default: array_append(d.events, mtpdeviceevent_t{code, param}); break;
  }
}

// ---- [SECTION] Memory cards ---------------------------------------------------------------------

bool mtpdevice_compute_num_cards(mtpdevice_t& d) {
  // False means the count is unknown, and num_cards keeps its last value.
  if (!d.hooks.get_storage_ids) return false;
  array_t<uint32_t> ids;
  array_init(ids);
  const bool ok = d.hooks.get_storage_ids(d, ids);
  uint32_t count = 0;
  // A storage id with a zero low half names a slot without a medium.
  for (uint32_t id : ids)
    if ((id & 0xFFFF) != 0) ++count;
  // Released before the result is tested, so the failure path frees it as well.
  array_term(ids);
  if (!ok) {
    TL_LOG_ERROR(Camera, "%s] failed to query camera memory cards", TL_MTP_SERIAL(d));
    return false;
  }
  camera_t& c = d.camera;
  // Only the number is compared: one card swapped for another between two queries raises no flag.
  if (count != c.num_cards) {
    if (count > c.num_cards)
      TL_LOG_INFO(Camera, "%s] memory card(s) detected in camera: %u card(s)", TL_MTP_SERIAL(d), unsigned(count));
    else
      TL_LOG_INFO(Camera, "%s] memory card(s) removed in camera: %u card(s)", TL_MTP_SERIAL(d), unsigned(count));
    c.num_cards = count;
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_MemoryCard);
  }
  return true;
}

// ---- [SECTION] State setters --------------------------------------------------------------------

void mtpdevice_set_status(mtpdevice_t& d, camerastatus_t status) {
  // Like most setters below, this one raises its flag only on a real change, so hooks can report
  // the same state at every poll without waking the reader.
  if (d.camera.status == status) return;
  d.camera.status = status;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
}

void mtpdevice_update_powerinfo(mtpdevice_t& d, camerapowersource_t source, int32_t level) {
  camera_t& c = d.camera;
  if (c.power.source == source && c.power.level == level) return;
  c.power.source = source;
  c.power.level = level;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Power);
}

void mtpdevice_update_bulb(mtpdevice_t& d, bool enabled) {
  if (d.camera.bulb.is_enabled == enabled) return;
  d.camera.bulb.is_enabled = enabled;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Bulb);
}

void mtpdevice_update_liveviewstatus(mtpdevice_t& d, bool enabled) {
  auto& lv = d.camera.liveview;
  if (lv.is_enabled == enabled) return;
  lv.is_enabled = enabled;
  // The frame count starts again at each switch, on or off. Zoom and depth-of-field states are not
  // touched by this overload.
  lv.num_frames = 0;
  TL_LOG_INFO(Camera, "%s] liveview status changed: %s", TL_MTP_SERIAL(d), enabled ? "enabled" : "disabled");
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_LiveviewStatus);
}

void mtpdevice_update_liveviewstatus(mtpdevice_t& d, bool enabled, bool zoom_enabled, bool dof_enabled) {
  auto& lv = d.camera.liveview;
  if (lv.is_enabled == enabled && lv.is_zoom_enabled == zoom_enabled && lv.is_dof_enabled == dof_enabled) return;
  // A change of zoom or depth of field alone keeps the frame count running.
  if (lv.is_enabled != enabled) lv.num_frames = 0;
  lv.is_enabled = enabled;
  lv.is_zoom_enabled = zoom_enabled;
  lv.is_dof_enabled = dof_enabled;
  TL_LOG_INFO(Camera, "%s] liveview status changed: %s", TL_MTP_SERIAL(d), enabled ? "enabled" : "disabled");
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_LiveviewStatus);
}

void mtpdevice_update_liveviewstatus(mtpdevice_t& d, uint32_t sensor_width, uint32_t sensor_height,
                                     const rect_t& sensor_region, const rect_t& af_region) {
  auto& lv = d.camera.liveview;
  if (lv.sensor_width == sensor_width && lv.sensor_height == sensor_height &&
      rect_eq(lv.sensor_region, sensor_region) && rect_eq(lv.af_region, af_region))
    return;
  lv.sensor_width = sensor_width;
  lv.sensor_height = sensor_height;
  rect_set(lv.sensor_region, sensor_region);
  rect_set(lv.af_region, af_region);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_LiveviewStatus);
}

// There is no comparison here: each call stands for a new frame. The status flag goes with the
// image flag because num_frames changed too.
void mtpdevice_update_liveviewimage(mtpdevice_t& d) {
  d.camera.liveview.num_frames += 1;
  version_incr(d.camera.liveview.image_version);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_LiveviewImage | CAMERAUPDATEFLAG_LiveviewStatus);
}

void mtpdevice_update_video(mtpdevice_t& d, bool supported, bool recording) {
  auto& v = d.camera.video;
  // While recording, the time moves on between calls, so repeated reports raise the flag even when
  // nothing else changed; otherwise it is 0.
  const int64_t elapsed = recording ? timer_elapsed(d.video_timer, TIMEUNIT_Milliseconds) : 0;
  if (v.is_supported == supported && v.is_enabled == recording && v.elapsed_time == elapsed) return;
  v.is_supported = supported;
  v.is_enabled = recording;
  v.elapsed_time = elapsed;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Video);
}

void mtpdevice_update_mirrorlockup(mtpdevice_t& d, bool supported, bool enabled, bool active) {
  auto& m = d.camera.mirrorlockup;
  if (m.is_supported == supported && m.is_enabled == enabled && m.is_active == active) return;
  m.is_supported = supported;
  m.is_enabled = enabled;
  m.is_active = active;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_MirrorLockup);
}

void mtpdevice_update_shutterbutton(mtpdevice_t& d, bool supported, camerashutterbuttonstate_t state) {
  auto& s = d.camera.shutterbutton;
  if (s.is_supported == supported && s.state == state) return;
  s.is_supported = supported;
  s.state = state;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_ShutterButton);
}

void mtpdevice_update_photos_per_capture(mtpdevice_t& d, uint32_t count) {
  if (d.camera.photos_per_capture == count) return;
  d.camera.photos_per_capture = count;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
}

void mtpdevice_update_powerzoom(mtpdevice_t& d, int32_t position) {
  if (d.camera.powerzoom.position == position) return;
  d.camera.powerzoom.position = position;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_PowerZoom);
}

void mtpdevice_set_batch_num(mtpdevice_t& d, uint32_t batch_num) {
  // Set without a comparison, so the same number again still raises the flag.
  d.camera.batch_num = batch_num;
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Status);
}

void mtpdevice_set_liveview_fps(mtpdevice_t& d, int32_t liveview_fps, int32_t video_fps) {
  // A negative rate leaves that setting as it is, while 0 is stored and pauses the frames: -1 and
  // 0 keep the live-view rate and stop frames during video.
  if (liveview_fps >= 0) d.camera.liveview.fps = uint32_t(liveview_fps);
  if (video_fps >= 0) d.camera.liveview.video_fps = uint32_t(video_fps);
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_LiveviewStatus);
}

}  // namespace tl
