// The PTP device: life cycle, DeviceInfo and identification, connect and
// disconnect, the failure test and the three command wrappers.
//
// [SECTION] Life cycle
// [SECTION] State clear and DeviceInfo
// [SECTION] Setup, connect, disconnect
// [SECTION] Failure test
// [SECTION] Command wrappers
#include "tl/mtp/mtpdevice.h"

#include <utility>

#include "mtp/mtpdevice_internal.h"
#include "tl/camera/camerakey.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtpobject.h"
#include "tl/mtp/mtputil.h"

namespace tl {

namespace {

// Everything a new identification may have changed.
constexpr uint32_t DEVICEINFO_FLAGS =
    CAMERAUPDATEFLAG_Status | CAMERAUPDATEFLAG_DeviceInfo | CAMERAUPDATEFLAG_PropertyValue |
    CAMERAUPDATEFLAG_PropertyRange | CAMERAUPDATEFLAG_Power | CAMERAUPDATEFLAG_DateTime | CAMERAUPDATEFLAG_Capture |
    CAMERAUPDATEFLAG_Autofocus | CAMERAUPDATEFLAG_LiveviewImage | CAMERAUPDATEFLAG_LiveviewStatus |
    CAMERAUPDATEFLAG_Video | CAMERAUPDATEFLAG_Bulb | CAMERAUPDATEFLAG_MirrorLockup | CAMERAUPDATEFLAG_MemoryCard |
    CAMERAUPDATEFLAG_ShutterButton | CAMERAUPDATEFLAG_PowerZoom;
// Pins the combined value, so adding a flag to the list or renumbering one stops the build until
// this number is changed too.
static_assert(DEVICEINFO_FLAGS == 0xC3FFE8, "the flags of a DeviceInfo read");
// The part of the flags that also stands for work still to do; it goes to mtpdevice_set_delta,
// while the full set only marks what changed.
constexpr uint32_t DEVICEINFO_WORK = CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange |
                                     CAMERAUPDATEFLAG_Power | CAMERAUPDATEFLAG_MemoryCard;

using deviceinfo_scope = scoped<mtpdeviceinfo_t, mtpdeviceinfo_init, mtpdeviceinfo_term>;

// Each description is ended before the table that holds it. The table is initialised again
// afterwards, so it can be refilled at once or ended once more by mtpdevice_term.
void release_deviceprops(mtpdevice_t& d) {
  hashtable_foreach(d.deviceprops, [](mtpdevicepropdesc_t& desc) { mtpdevicepropdesc_term(desc); });
  hashtable_term(d.deviceprops);
  hashtable_init(d.deviceprops);
}

// The infos are ended one by one before their array is emptied. Handles and infos are emptied
// together so that neither outlives the other.
void release_storage_cache(mtpdevice_t& d) {
  for (mtpobjectinfo_t& info : d.storage_objectinfos) mtpobjectinfo_term(info);
  array_clear(d.storage_objectinfos);
  array_clear(d.storage_handles);
}

// Power, bulb, live view, video and mirror lockup as a camera without a
// session shows them; the shutter button too when the hook set is renewed.
void reset_camera_state(mtpdevice_t& d, bool shutterbutton) {
  mtpdevice_update_powerinfo(d, CAMERAPOWERSOURCE_Unknown, 0);
  mtpdevice_update_bulb(d, false);
  mtpdevice_update_liveviewstatus(d, false, false, false);
  mtpdevice_update_video(d, false, false);
  mtpdevice_update_mirrorlockup(d, false, false, false);
  if (shutterbutton) mtpdevice_update_shutterbutton(d, false, CAMERASHUTTERBUTTONSTATE_Unknown);
}

// A vendor set may list a code twice (or append one the camera already
// lists); one description per code, in first-seen order.
void dedupe_codes(array_t<uint16_t>& list) {
  // Compacts in place: the list 5001, 5003, 5001, 5007 becomes 5001, 5003, 5007 with kept at 3,
  // and the tail is then cut off. kept never passes i, so no code is overwritten before it has
  // been read.
  uint64_t kept = 0;
  for (uint64_t i = 0; i < array_size(list); ++i) {
    const uint16_t code = array_get(list, i);
    bool seen = false;
    for (uint64_t j = 0; j < kept && !seen; ++j) seen = array_get(list, j) == code;
    if (!seen) array_get(list, kept++) = code;
  }
  while (array_size(list) > kept) array_remove(list, array_size(list) - 1);
}

void install_hook_set(mtpdevice_t& d) {
  // Relies on d.protocol being computed and on the cleared hook set, whose mandatory slots already
  // hold the generic functions. A protocol without a case of its own gets the generic set.
  switch (d.protocol) {
    case MTPPROTOCOL_Canon: mtpdevice_canon_parse_deviceinfo(d); break;
    case MTPPROTOCOL_Fujifilm: mtpdevice_fujifilm_parse_deviceinfo(d); break;
    case MTPPROTOCOL_Nikon: mtpdevice_nikon_parse_deviceinfo(d); break;
    case MTPPROTOCOL_SonyAlpha: mtpdevice_sony_parse_deviceinfo(d); break;
    case MTPPROTOCOL_SonyUMC: mtpdevice_umc_parse_deviceinfo(d); break;
    default: mtpdevice_generic_parse_deviceinfo(d); break;
  }
  // A set that leaves a mandatory slot empty is a programming error; the
  // standard hook keeps the device usable.
  mtpdevicehooks_t& h = d.hooks;
  if (!TL_ASSERT(h.read_devicepropdesc != nullptr)) h.read_devicepropdesc = mtpdevice_generic_read_devicepropdesc;
  if (!TL_ASSERT(h.read_devicepropvalue != nullptr)) h.read_devicepropvalue = mtpdevice_generic_read_devicepropvalue;
  if (!TL_ASSERT(h.write_devicepropvalue != nullptr)) h.write_devicepropvalue = mtpdevice_generic_write_devicepropvalue;
  if (!TL_ASSERT(h.compute_str != nullptr)) h.compute_str = mtpdevice_generic_compute_property_str;
  if (!TL_ASSERT(h.record_error != nullptr)) h.record_error = mtpdevice_generic_record_error;
  if (!TL_ASSERT(h.record_zero_read != nullptr)) h.record_zero_read = mtpdevice_generic_record_zero_read;
}

// Capabilities follow from the filled slots; only ever switched on here.
void set_capabilities(mtpdevice_t& d) {
  const mtpdevicehooks_t& h = d.hooks;
  camera_t& c = d.camera;
  // Bulb needs both hooks, since an exposure that can be started must also be stoppable.
  if (h.bulb_start && h.bulb_stop) c.bulb.is_supported = true;
  if (h.focus) c.autofocus.is_supported = true;
  if (h.enable_liveview) c.liveview.is_supported = true;
  if (h.zoom_liveview) c.liveview.is_zoom_supported = true;
  if (h.enable_dof) c.liveview.is_dof_supported = true;
  if (h.focus_liveview) c.liveview.is_focus_supported = true;
  if (h.enable_video) c.video.is_supported = true;
  // Mirror lockup has no hook to go by; it counts as supported when its camera property is bound
  // to a PTP property.
  if (d.properties[CAMERAPROPERTYTYPE_MirrorLockup].property != MTPPROPERTY_Undefined)
    c.mirrorlockup.is_supported = true;
  if (h.shutterbutton) c.shutterbutton.is_supported = true;
  // Either way of driving the zoom is enough.
  if (h.powerzoom_position || h.powerzoom_direction) c.powerzoom.is_supported = true;
}

void build_deviceprops(mtpdevice_t& d) {
  release_deviceprops(d);
  dedupe_codes(d.deviceinfo.supported_properties);
  for (uint16_t code : d.deviceinfo.supported_properties) {
    mtpdevicepropdesc_t desc;
    mtpdevicepropdesc_init(desc);
    // The description is made for the current protocol, so the table has to be rebuilt whenever
    // the protocol may have changed.
    mtpdevicepropdesc_alloc(desc, d.protocol, mtpproperty_t(code));
    // An inserted description belongs to the table and is ended by release_deviceprops. One that
    // was refused is still ours and is ended here.
    if (!hashtable_insert(d.deviceprops, desc)) mtpdevicepropdesc_term(desc);
  }
}

// Ends a session: jobs fail, downloads are cancelled, the camera state that
// only a session has is reset.
void end_session(mtpdevice_t& d, bool lost) {
  // Set before anything else, so that mtpdevice_is_ready is false for the whole teardown of a lost
  // camera. A normal disconnect sets its status last instead, because the hooks below need a ready
  // camera.
  if (lost) mtpdevice_set_status(d, CAMERASTATUS_Lost);
  if (d.is_connected) {
    if (array_not_empty(d.pending_downloads)) {
      TL_LOG_WARNING(Camera, "%s] PTP device has pending downloads: %llu", TL_MTP_SERIAL(d),
                     static_cast<unsigned long long>(array_size(d.pending_downloads)));
      mtpdevice_cancel_downloads(d);
    }
    // Handles hold only within a session: a removal not done now never is.
    if (!lost) mtpdevice_run_pending_deletes(d);
    // Runs after the attempt above too, so removals that are left over are not carried into the
    // next session with stale handles.
    mtpdevice_drop_pending_deletes(d);
    if (!lost && d.hooks.disconnect) d.hooks.disconnect(d);
    // A pending task makes mtpdevice_is_ready false, so running jobs are ended before the
    // readiness tests below.
    mtpdevice_fail_pending_jobs(d);
    if (!lost) {
      // Readiness is tested again before each hook, since the command sent by the one before may
      // have marked the device failed.
      if (mtpdevice_is_ready(d) && d.hooks.enable_dof) d.hooks.enable_dof(d, false);
      if (mtpdevice_is_ready(d) && d.hooks.enable_liveview && d.hooks.enable_liveview(d, false))
        d.liveview_wanted = false;
      // The video state is reset and announced only when the camera has accepted the stop.
      if (d.camera.video.is_supported && d.camera.video.is_enabled && mtpdevice_is_ready(d) && d.hooks.enable_video &&
          d.hooks.enable_video(d, false)) {
        d.camera.video.is_enabled = false;
        d.camera.video.elapsed_time = 0;
        mtpdevice_set_flags(d, CAMERAUPDATEFLAG_Video);
      }
    }
    d.is_connected = false;
  }
  // Runs even when no session was open, so the camera state is reset on each path through here.
  reset_camera_state(d, false);
  if (!lost) mtpdevice_set_status(d, CAMERASTATUS_Disconnected);
}

}  // namespace

// ---- [SECTION] Life cycle -----------------------------------------------------------------------

void mtpdevice_init(mtpdevice_t& d) {
  // The camera comes first because the property bindings below are set up from its properties.
  camera_init(d.camera);
  // Until mtpdevice_setup supplies these callbacks, the command wrappers return false without
  // sending.
  d.execute = nullptr;
  d.read = nullptr;
  d.write = nullptr;
  d.hasevent = nullptr;
  d.getevent = nullptr;
  d.userdata = nullptr;
  d.hooks = mtpdevicehooks_t{};
  mtpdeviceinfo_init(d.deviceinfo);
  d.protocol = MTPPROTOCOL_Standard;
  d.is_connected = false;
  for (timer_t* t :
       {&d.poll_timer, &d.battery_timer, &d.liveview_check_timer, &d.liveview_frame_timer, &d.video_check_timer,
        &d.bulb_timer, &d.autofocus_timer, &d.video_timer, &d.deviceinfo_timer, &d.capture_timer})
    timer_init(*t);
  string_init(d.task_name);
  d.flags = 0;
  array_init(d.dirty_properties);
  array_init(d.events);
  // Must be a valid empty table before the first build_deviceprops, which begins by releasing the
  // old contents.
  hashtable_init(d.deviceprops);
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i) {
    mtpcameraproperty_init(d.properties[i]);
    mtpcameraproperty_alloc(d.properties[i], d.camera.properties[i]);
  }
  array_init(d.objects);
  array_init(d.retired);
  array_init(d.retire_queue);
  d.objects_generation = 0;
  array_init(d.updated_objects);
  array_init(d.completed_tasks);
  array_init(d.pending_downloads);
  array_init(d.pending_deletes);
  array_init(d.storage_handles);
  array_init(d.storage_objectinfos);
  mtpbuffer_init(d.vendor_buffer);
  mtpdevicecanon_init(d.canon);
  mtpdevicenikon_init(d.nikon);
  mtpdevicesony_init(d.sony);
  mtpdeviceumc_init(d.umc);
  // Comes last because it updates the camera and clears the bindings, which must all be
  // initialised by then. It also fills the mandatory hooks, so the device never stays with an
  // empty set.
  mtpdevice_clear_state(d);
}

// The caller must have taken the completed tasks and ended the queued downloads beforehand; here
// they are only asserted, and their arrays are released without a look at the entries.
void mtpdevice_term(mtpdevice_t& d) {
  TL_ASSERT_MSG(array_is_empty(d.completed_tasks), "no completed task left");
  TL_ASSERT_MSG(array_is_empty(d.pending_downloads), "no queued download left");
  // Leaves an empty but initialised table behind, which is why hashtable_term still follows.
  release_deviceprops(d);
  hashtable_term(d.deviceprops);
  // The device owns its objects, so they are deleted before the array of pointers goes.
  for (mtpobject_t* object : d.objects) mtpobject_delete(object);
  array_term(d.objects);
  mtpdevice_drop_retired(d);
  array_term(d.retired);
  array_term(d.retire_queue);
  array_term(d.updated_objects);
  array_term(d.completed_tasks);
  array_term(d.pending_downloads);
  array_term(d.pending_deletes);
  release_storage_cache(d);
  array_term(d.storage_handles);
  array_term(d.storage_objectinfos);
  array_term(d.dirty_properties);
  array_term(d.events);
  // The bindings were made from the camera's properties and are ended while the camera still
  // exists.
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i) mtpcameraproperty_term(d.properties[i]);
  mtpbuffer_term(d.vendor_buffer);
  mtpdevicecanon_term(d.canon);
  mtpdevicenikon_term(d.nikon);
  mtpdevicesony_term(d.sony);
  mtpdeviceumc_term(d.umc);
  string_term(d.task_name);
  mtpdeviceinfo_term(d.deviceinfo);
  camera_term(d.camera);
}

bool mtpdevice_is_ready(const mtpdevice_t& d) {
  // Hooks that send commands are guarded by this. A running task, a recorded failure or any status
  // other than Ready and Busy holds them back.
  return !d.is_failed && !d.task_pending &&
         (d.camera.status == CAMERASTATUS_Ready || d.camera.status == CAMERASTATUS_Busy);
}

// ---- [SECTION] State clear and DeviceInfo -------------------------------------------------------

void mtpdevice_clear_state(mtpdevice_t& d) {
  // Optional slots become empty, which means not supported, and the mandatory ones get the generic
  // functions. The transport callbacks, the DeviceInfo, the protocol, is_connected and the object
  // lists are left alone, so this can run in the middle of a session.
  d.hooks = mtpdevicehooks_t{};
  d.hooks.read_devicepropdesc = mtpdevice_generic_read_devicepropdesc;
  d.hooks.read_devicepropvalue = mtpdevice_generic_read_devicepropvalue;
  d.hooks.write_devicepropvalue = mtpdevice_generic_write_devicepropvalue;
  d.hooks.compute_str = mtpdevice_generic_compute_property_str;
  d.hooks.record_error = mtpdevice_generic_record_error;
  d.hooks.record_zero_read = mtpdevice_generic_record_zero_read;

  d.manufacturer = MTPMANUFACTURER_Unknown;
  d.model = MTPMODEL_Unknown;
  d.is_failed = false;
  d.fast_poll = false;
  d.connect_pending = false;
  d.poll_interval = 0;
  d.video_check_interval = 1000;
  d.download_chunk_size = MTPDEVICE_DEFAULT_CHUNK_SIZE;
  d.task_id = 0;
  d.num_minor_errors = 0;
  // Besides resetting the count, this lets the command wrappers send again, as refused() goes by
  // it.
  d.num_fatal_errors = 0;
  d.num_zero_reads = 0;
  d.photos_since_last_capture = 0;
  string_clear(d.task_name);
  d.task_pending = false;
  d.identify_pending = false;
  d.liveview_wanted = false;
  d.liveview_zoom_wanted = false;
  d.delta = 0;
  d.property_value_mask = 0;
  d.property_range_mask = 0;
  d.storage_mode = CAMERASTORAGE_Unknown;
  // The pointer is only forgotten; the object is not deleted here.
  d.reshoot_object = nullptr;

  // The hook set has just been renewed, so the shutter button state is reset as well.
  reset_camera_state(d, true);
  for (mtpcameraproperty_t& binding : d.properties) mtpcameraproperty_clear(binding);
}

bool mtpdevice_read_deviceinfo(mtpdevice_t& d) {
  // Started before the read, so the period also begins anew when the read fails.
  timer_start(d.deviceinfo_timer, MTPDEVICE_DEVICEINFO_PERIOD_MS, TIMEUNIT_Milliseconds);
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetDeviceInfo, nullptr, 0)) return false;
  // Parsed aside, so a DeviceInfo that fails leaves the device as it was.
  deviceinfo_scope info;
  // Must be parsed before the loop below, which reads further replies into the same buffer.
  uint64_t pos = 0;
  if (!mtpdeviceinfo_parse(info, buf, pos)) return false;

  const bool has_object_props = mtpdeviceinfo_is_supported(info, MTPCOMMAND_GetObjectPropsSupported);
  // One list is appended per capture format, empty when the query is unsupported or fails, so that
  // object_properties lines up with capture_formats by index.
  for (uint16_t format : info->capture_formats) {
    array_t<uint16_t> list;
    array_init(list);
    const uint32_t param = format;
    if (has_object_props && mtpdevice_read(d, buf, MTPCOMMAND_GetObjectPropsSupported, &param, 1)) {
      uint64_t at = 0;
      if (!mtpbuffer_extract(buf, at, list)) {
        TL_LOG_ERROR(Camera, "%s] failed to query object properties for format: %s", TL_MTP_SERIAL(d),
                     string_cstr(mtpformat_to_str(d.protocol, mtpformat_t(format))));
        // A reply that failed halfway may have left some codes behind; they are dropped and the
        // format keeps an empty list.
        array_clear(list);
      }
    }
    // Once appended, the storage belongs to object_properties. If that fails, it is still ours to
    // release.
    if (!array_append(info->object_properties, list)) array_term(list);
  }
  // The previous DeviceInfo moves into the scope object and is released with it on return.
  std::swap(d.deviceinfo, info.get());

  // The running task belongs to the hook set that is about to go: it fails
  // now, answered, rather than being dropped by the clear.
  mtpdevice_fail_pending_jobs(d);
  mtpdevice_clear_state(d);

  d.manufacturer = mtputil_compute_manufacturer(d.deviceinfo);
  // The order matters: the model depends on the manufacturer, and the protocol on both.
  d.model = mtputil_compute_model(d.deviceinfo, d.manufacturer);
  d.protocol = mtputil_compute_protocol(d.deviceinfo, d.manufacturer, d.model);
  TL_LOG_INFO(Camera, "identified camera as: %s %s (%s)", string_cstr(mtpmanufacturer_to_str(d.manufacturer)),
              string_cstr(mtpmodel_to_str(d.model)), string_cstr(mtpprotocol_to_str(d.protocol)));

  // Needs the protocol from above, and set_capabilities in turn reads the hooks filled here.
  install_hook_set(d);
  set_capabilities(d);
  mtpdeviceinfo_log(d.deviceinfo, d.protocol);

  mtpdevice_set_flags(d, DEVICEINFO_FLAGS);
  mtpdevice_set_delta(d, DEVICEINFO_WORK);
  // Asks for the value and the range of each property again. This has to come after the state
  // clear, which sets both masks to 0.
  d.property_value_mask |= CAMERA_ALL_PROPERTY_BITS;
  d.property_range_mask |= CAMERA_ALL_PROPERTY_BITS;
  // Comes after the hook set is installed, since a vendor set may still add codes to the supported
  // list.
  build_deviceprops(d);
  return true;
}

// ---- [SECTION] Setup, connect, disconnect -------------------------------------------------------

bool mtpdevice_setup(mtpdevice_t& d, mtpexecute_t execute, mtpread_t read, mtpwrite_t write, mtphasevent_t hasevent,
                     mtpgetevent_t getevent, void* userdata) {
  // The callbacks are stored first because the DeviceInfo read below already uses them.
  d.execute = execute;
  d.read = read;
  d.write = write;
  d.hasevent = hasevent;
  d.getevent = getevent;
  d.userdata = userdata;
  // A new session: what failed the last one no longer holds its commands back.
  d.is_failed = false;
  // Must be 0 before the read below, or refused() would hold back that command too.
  d.num_fatal_errors = 0;
  d.num_minor_errors = 0;
  d.num_zero_reads = 0;

  if (!mtpdevice_read_deviceinfo(d)) {
    TL_LOG_ERROR(Camera, "%s] failed to query PTP device info", TL_MTP_SERIAL(d));
    return false;
  }
  // The setup hook is optional, and a set without one passes.
  if (d.hooks.setup && !d.hooks.setup(d)) {
    TL_LOG_ERROR(Camera, "%s] failed to setup PTP device", TL_MTP_SERIAL(d));
    return false;
  }

  camera_t& c = d.camera;
  string_set(c.make, d.deviceinfo.manufacturer);
  string_set(c.model, d.deviceinfo.model);
  string_set(c.serial_number, d.deviceinfo.serial_number);
  string_scope key;
  // Without a key there is nothing to identify the camera by, so setup fails before the status is
  // changed.
  if (!compute_camera_key(key, c.serial_number, c.make, c.model)) return false;
  // Kept as the rule stands: stored databases know cameras by these keys.
  if (string_eq(c.serial_number, "0"))
    TL_LOG_WARNING(Camera, "%s] camera reports no serial number: every such camera of this model shares the key %s",
                   TL_MTP_SERIAL(d), TL_LOG_TEXT(key));
  string_set(c.key, key);
  // The metadata is looked up by the key, so the key has to be stored first.
  camerametadatarecord_resolve(c.metadata, c.key, c.model);

  mtpdevice_set_status(d, CAMERASTATUS_Disconnected);
  cameracontext_scope context;
  // The result of the connect is not looked at: a camera that was set up but could not be
  // connected still counts as set up and stays disconnected.
  if (cameracontext_auto_connect(context) || d.connect_pending) mtpdevice_connect(d);
  d.connect_pending = false;
  return true;
}

bool mtpdevice_connect(mtpdevice_t& d) {
  if (d.is_connected) return true;
  // Set together with the Ready status before the connect hook runs, so the hook sees a device for
  // which mtpdevice_is_ready can be true.
  d.is_connected = true;
  mtpdevice_set_status(d, CAMERASTATUS_Ready);

  // Object handles hold only within a session, so what was cached from the last one is useless
  // now.
  release_storage_cache(d);
  array_clear(d.dirty_properties);
  array_clear(d.events);
  hashtable_foreach(d.deviceprops, [&d](mtpdevicepropdesc_t& desc) {
    // Both the value and the description are marked for reading again, and each property is queued
    // once. The queue was emptied just above, so older entries do not double them.
    desc.value_stale = true;
    desc.desc_stale = true;
    array_append(d.dirty_properties, desc.property);
  });
  for (mtpcameraproperty_t& binding : d.properties) mtpcameraproperty_invalidate(binding);

  if (d.hooks.connect && !d.hooks.connect(d)) {
    TL_LOG_ERROR(Camera, "%s] failed to connect PTP device", TL_MTP_SERIAL(d));
    // Not left half-connected: the next connect starts over.
    d.is_connected = false;
    mtpdevice_set_status(d, CAMERASTATUS_Disconnected);
    return false;
  }

  // The cards are counted right below, so the pending request for that work is taken back.
  d.delta &= ~uint32_t(CAMERAUPDATEFLAG_MemoryCard);
  mtpdevice_compute_num_cards(d);

  cameracontext_scope context;
  mtpdevice_set_batch_num(d, cameracontext_batch_num(context));
  mtpdevice_set_liveview_fps(d, int32_t(cameracontext_default_liveview_fps(context)),
                             int32_t(cameracontext_default_video_fps(context)));
  string_scope text;
  for (unsigned type = 0; type < CAMERA_NUM_PROPERTIES; ++type) {
    cameracontext_default_property(context, camerapropertytype_t(type), text);
    // A property without a configured default keeps the camera's own value. Readiness is tested
    // for each property, because setting an earlier one may have ended it.
    if (string_not_empty(text) && mtpdevice_is_ready(d)) mtpcameraproperty_set(d.properties[type], d, text);
  }

  if (cameracontext_auto_synchronise_time(context)) {
    // Sets the clock with offset 0 and reads it back only if the camera accepted it and is still
    // ready. Without synchronising, the time is only read.
    if (mtpdevice_is_ready(d) && d.hooks.set_datetime && d.hooks.set_datetime(d, 0, TIMEUNIT_Milliseconds) &&
        mtpdevice_is_ready(d) && d.hooks.get_datetime)
      d.hooks.get_datetime(d);
  } else if (mtpdevice_is_ready(d) && d.hooks.get_datetime) {
    d.hooks.get_datetime(d);
  }
  if (d.hooks.check_battery) d.hooks.check_battery(d);
  return true;
}

void mtpdevice_disconnect(mtpdevice_t& d) { end_session(d, false); }

// Unlike a normal disconnect, this runs no pending removals and calls none of the disconnect, live
// view or video hooks, since the camera can no longer answer them.
void mtpdevice_lost(mtpdevice_t& d) { end_session(d, true); }

// ---- [SECTION] Failure test ---------------------------------------------------------------------

bool mtpdevice_has_failed(mtpdevice_t& d) {
  // A failure sticks: once found it is returned without counting or logging again, until the state
  // clear or a new setup resets it.
  if (d.is_failed) return true;
  // One fatal error is enough, while five zero reads are tolerated and the sixth fails the device.
  // Minor errors are only reported. mtpdevice_is_ready sees the failure only after this has run.
  d.is_failed = d.num_fatal_errors > 0 || d.num_zero_reads > 5;
  if (d.is_failed)
    TL_LOG_ERROR(Camera, "%s] communication issues detected for camera: %d fatal, %d minor, %d zero reads",
                 TL_MTP_SERIAL(d), d.num_fatal_errors, d.num_minor_errors, d.num_zero_reads);
  return d.is_failed;
}

// ---- [SECTION] Command wrappers -----------------------------------------------------------------

namespace {

struct stopwatch_t {
  timer_t timer;
  stopwatch_t() {
    timer_init(timer);
    // A timer without an end, used for the time elapsed since construction.
    timer_start(timer, 0, TIMEUNIT_Infinite);
  }
  double ms() { return double(timer_elapsedf(timer, TIMEUNIT_Milliseconds)); }
};

// A camera that had a fatal error is given up until its transport is opened
// again: a link that stopped answering costs its owner one time-out, not one
// per command still to come in the same cycle.
bool refused(const mtpdevice_t& d, mtpcommand_t command) {
  // Goes by the count itself and not by is_failed, so it takes effect with the next command,
  // before mtpdevice_has_failed is called.
  if (d.num_fatal_errors == 0) return false;
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] PTP command not sent after a fatal error: %s", TL_MTP_SERIAL(d),
             string_cstr(mtpcommand_to_str(d.protocol, command)));
  return true;
}

bool report_error(mtpdevice_t& d, mtpcommand_t command, mtpresponse_t response) {
  // The hook's answer says whether the caller should log the error; without a hook the error is
  // logged.
  return d.hooks.record_error ? d.hooks.record_error(d, command, response) : true;
}

const char* response_name(const mtpdevice_t& d, mtpresponse_t response) {
  return string_cstr(mtpresponse_to_str(d.protocol, response));
}

bool names_property(mtpcommand_t command, int count) {
  // The count is tested first because callers read params[0] when this is true.
  return count > 0 && (command == MTPCOMMAND_GetDevicePropDesc || command == MTPCOMMAND_GetDevicePropValue ||
                       command == MTPCOMMAND_SetDevicePropValue);
}

const char* property_name(const mtpdevice_t& d, uint32_t code) {
  return string_cstr(mtpproperty_to_str(d.protocol, mtpproperty_t(code)));
}

}  // namespace

void mtpdevice_command_str(const mtpdevice_t& d, string_t& text, mtpcommand_t command, const uint32_t* params,
                           int count) {
  string_set(text, mtpcommand_to_str(d.protocol, command));
  string_append(text, '(');
  for (int i = 0; i < count; ++i) {
    if (i) string_append(text, ',');
    // Parameters are printed in hex without a prefix, so one parameter 0x5007 gives the command
    // name followed by "(5007)". With a count of 0, params is not touched and may be null.
    string_appendf(text, "%x", unsigned(params[i]));
  }
  string_append(text, ')');
}

bool mtpdevice_execute(mtpdevice_t& d, mtpcommand_t command, const uint32_t* params, int count) {
  // A missing callback or a refused command gives false without being recorded as another error.
  if (!d.execute || refused(d, command)) return false;
  stopwatch_t watch;
  const mtpresponse_t response = d.execute(d.protocol, command, params, count, d.userdata);
  if (response == MTPRESPONSE_OK) {
    // The text is built only when it will be logged.
    if (log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera)) {
      scratch_t text;
      mtpdevice_command_str(d, text, command, params, count);
      TL_LOG_INFO(Camera, "%s] sent PTP command to device: %s", TL_MTP_SERIAL(d), string_cstr(text));
    }
    return true;
  }
  // The hook hears of each failed response, also when it asks for no log line.
  if (report_error(d, command, response)) {
    scratch_t text;
    mtpdevice_command_str(d, text, command, params, count);
    TL_LOG_ERROR(Camera, "%s] failed to execute PTP command: %s - %s (%.2f ms)", TL_MTP_SERIAL(d),
                 string_cstr(text.str), response_name(d, response), watch.ms());
  }
  return false;
}

bool mtpdevice_read(mtpdevice_t& d, mtpbuffer_t& buffer, mtpcommand_t command, const uint32_t* params, int count) {
  if (!d.read || refused(d, command)) return false;
  stopwatch_t watch;
  const mtpresponse_t response = d.read(d.protocol, command, params, count, buffer, d.userdata);
  if (response == MTPRESPONSE_OK) {
    const bool trace = log_is_enabled(LOGLEVEL_Trace, LOGMODULE_Camera);
    const uint64_t size = mtpbuffer_num_bytes(buffer);
    // A successful read needs the command text only for tracing or for the zero-read warning, so
    // ordinary reads do not build it.
    if (trace || size == 0) {
      scratch_t text;
      mtpdevice_command_str(d, text, command, params, count);
      if (trace) TL_LOG_TRACE(Camera, "%s] read PTP data from device: %s", TL_MTP_SERIAL(d), string_cstr(text.str));
      // A reply without data is still a success and returns true, so callers must cope with an
      // empty buffer. The hook records it and says whether to warn.
      if (size == 0 && d.hooks.record_zero_read && d.hooks.record_zero_read(d, command))
        TL_LOG_WARNING(Camera, "%s] zero sized PTP read from device: %s", TL_MTP_SERIAL(d), string_cstr(text.str));
      if (trace) {
        scratch_t dump;
        string_setf(dump, "PTP output transfer data: %s\n%llu bytes (showing max 64)\n", string_cstr(text.str),
                    static_cast<unsigned long long>(size));
        // Dumps 64 bytes at most: 200 bytes show the first 64, and 10 bytes show all 10.
        if (size != 0) string_appendh(dump, mtpbuffer_ptr(buffer), size_t(size < 64 ? size : 64));
        TL_LOG_TRACE(Camera, "%s] %s", TL_MTP_SERIAL(d), string_cstr(dump.str));
      }
    }
    return true;
  }
  if (report_error(d, command, response)) {
    scratch_t text;
    mtpdevice_command_str(d, text, command, params, count);
    // For the two property reads the first parameter is a property code, so its name is added to
    // the log line.
    if (names_property(command, count) && command != MTPCOMMAND_SetDevicePropValue)
      TL_LOG_ERROR(Camera, "%s] failed to execute PTP read: %s - %s - %s (%.2f ms)", TL_MTP_SERIAL(d),
                   string_cstr(text.str), property_name(d, params[0]), response_name(d, response), watch.ms());
    else
      TL_LOG_ERROR(Camera, "%s] failed to execute PTP read: %s - %s (%.2f ms)", TL_MTP_SERIAL(d), string_cstr(text.str),
                   response_name(d, response), watch.ms());
  }
  return false;
}

bool mtpdevice_write(mtpdevice_t& d, mtpbuffer_t& buffer, mtpcommand_t command, const uint32_t* params, int count) {
  if (!d.write || refused(d, command)) return false;
  stopwatch_t watch;
  const mtpresponse_t response = d.write(d.protocol, command, params, count, buffer, d.userdata);
  // Only then is params[0] a property code, which both log branches below turn into a name.
  const bool property = count > 0 && command == MTPCOMMAND_SetDevicePropValue;
  if (response == MTPRESPONSE_OK) {
    if (property) {
      TL_LOG_INFO(Camera, "%s] sent PTP property to device: %s", TL_MTP_SERIAL(d), property_name(d, params[0]));
    } else if (log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera)) {
      scratch_t text;
      mtpdevice_command_str(d, text, command, params, count);
      TL_LOG_INFO(Camera, "%s] sent PTP write device: %s", TL_MTP_SERIAL(d), string_cstr(text.str));
    }
    return true;
  }
  if (report_error(d, command, response)) {
    scratch_t text;
    mtpdevice_command_str(d, text, command, params, count);
    if (property)
      TL_LOG_ERROR(Camera, "%s] failed to execute PTP write: %s - %s - %s (%.2f ms)", TL_MTP_SERIAL(d),
                   string_cstr(text.str), property_name(d, params[0]), response_name(d, response), watch.ms());
    else
      TL_LOG_ERROR(Camera, "%s] failed to execute PTP write: %s - %s (%.2f ms)", TL_MTP_SERIAL(d),
                   string_cstr(text.str), response_name(d, response), watch.ms());
  }
  return false;
}

}  // namespace tl
