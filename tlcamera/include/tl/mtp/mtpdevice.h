// The PTP device: one camera's session over a transport.
//
// mtpdevice_t begins with the camera's record, so a device is also the record
// the camera server publishes. Below it sit five transport callbacks (the USB
// PTP transport or a simulated camera), given once to setup; above it the
// maker's hook set (mtpdevicehooks.h), installed after every DeviceInfo read.
// execute, read and write below are the only way the device and the hook sets
// reach the camera: each is timed, logged, and reports a failure to the
// record_error hook, whose counts decide when the owner gives the camera up.
//
// The owner's order per cycle: has_failed; urgent requests; update_begin,
// which does everything that is due (poll, events, re-reads, battery, live
// view, video, the end of a bulb exposure) and returns the update flags
// raised since the last update_end; publish flags, masks, updated_objects and
// completed_tasks; update_end; has_failed. All timing is by the device's
// timers on the tick clock; nothing here blocks.
//
// The device has no thread and no lock: exactly one thread uses it at a time
// (the camera thread, or a download worker while the transport manager has
// it pinned). Every log line for a camera begins with its serial number and
// "] ". The camera's status moves Disconnected (setup) -> Ready (connect) ->
// Busy (a task runs or downloads are queued) -> Ready; Lost when the
// transport vanished.
//
// The device is "ready" when it has not failed, no task is pending and the
// status is Ready or Busy; most requests do nothing unless it is.
//
// [SECTION] Small records
// [SECTION] Transport callbacks
// [SECTION] Vendor state
// [SECTION] The device
// [SECTION] Life cycle
// [SECTION] Commands
// [SECTION] Update cycle
// [SECTION] Device properties
// [SECTION] Tasks
// [SECTION] Plain operations
#pragma once

#include <cstdint>

#include "tl/camera/camera.h"
#include "tl/camera/cameraenums.h"
#include "tl/core/array.h"
#include "tl/core/hashtable.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/image/geometry.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcameraproperty.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tl/mtp/mtpdevicehooks.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tl/mtp/mtpdevicepropdesc.h"
#include "tl/mtp/mtpobjectinfo.h"
#include "tl/mtp/mtptables.h"

namespace tl {

struct mtpobject_t;
struct mtpretired_t;

// ---- [SECTION] Small records --------------------------------------------------------------------

struct mtpdeviceevent_t {
  mtpevent_t code;
  uint32_t param;  // the event's first parameter, 0 when it had none
};

struct mtpdevicetask_t {
  uint32_t task_id;
  bool ok;
};

struct mtpdevicedownload_t {
  uint32_t task_id;  // 0 = automatic download
  mtpobject_t* object;
  bool delete_after;  // delete from the camera once saved
};

// Descriptions are keyed by their property code.
inline mtpproperty_t key_of(const mtpdevicepropdesc_t& desc) { return desc.property; }

// ---- [SECTION] Transport callbacks --------------------------------------------------------------
//
// execute, read and write return the camera's response code; only OK (0x2001)
// is success and the device never retries. read's buffer receives the whole
// data container (header and payload) and the device reads only its payload;
// for write the device builds only the payload and the transport fills the
// header before sending.
using mtpexecute_t = mtpresponse_t (*)(mtpprotocol_t protocol, mtpcommand_t command, const uint32_t* params, int count,
                                       void* userdata);
using mtpread_t = mtpresponse_t (*)(mtpprotocol_t protocol, mtpcommand_t command, const uint32_t* params, int count,
                                    mtpbuffer_t& buffer, void* userdata);
using mtpwrite_t = mtpresponse_t (*)(mtpprotocol_t protocol, mtpcommand_t command, const uint32_t* params, int count,
                                     mtpbuffer_t& buffer, void* userdata);
using mtphasevent_t = bool (*)(void* userdata);
// Fills the next queued event; false when none is queued.
using mtpgetevent_t = bool (*)(mtpdeviceevent_t& event, void* userdata);

// ---- [SECTION] Vendor state ---------------------------------------------------------------------
//
// Owned by the device and touched only by the vendor sets, which define what
// they keep here and each record's _init and _term; the device calls those
// from its own init and term.

struct mtpdevicecanon_t {
  uint32_t response;         // OK until a Canon call answers otherwise
  int32_t index;             // -1 = none
  mtpbuffer_t event_buffer;  // every GetEvent answer
  bool af_by_doaf;           // the running autofocus came from DoAf, not a half press
  bool is_late_model;        // M6 MarkII and the R bodies
  bool bulb_exposure_mode;   // the exposure mode reads "Bulb"
  bool in_setup;
  bool transfer_seen;           // a transfer request came since the capture started
  bool video_storage_override;  // storage forced to Card for a movie
  int32_t storage_mode;         // from the capture destination: 0 Card, 1 Disk, 2 Both, 3 not yet known
  int32_t pending_storage;      // a mode asked for that the camera does not offer; -1 none
  int32_t first_destination;    // first capture destination seen after connect; -1 none
  int32_t saved_drive_mode;     // replaced by the bulb timer override; -1 none
  uint32_t camera_status;       // 0 idle
  int32_t mlu_function;         // the mirror lock-up custom function; -1 none
  int32_t mlu_group;            // its group; -1 none
  uint32_t sensor_width;        // live-view coordinate space from the model
  uint32_t sensor_height;
  int32_t zoom_x;  // top-left corner of the zoom frame the camera last reported
  int32_t zoom_y;
  array_t<uint32_t> deferred_objects;           // reported during set-up
  array_t<mtpobjectinfo_t> deferred_transfers;  // requested during set-up
};

struct mtpdevicenikon_t {
  int32_t liveview_offset;         // of the JPEG inside a live-view frame; -1 while unknown
  int32_t liveview_header_offset;  // of the big-endian live-view header: 0 or 8
  bool liveview_for_video;         // live view is on only to record a movie
  bool in_appmode;                 // the ApplicationMode property is being written
  bool storage_forced;             // live view or a movie forced recording into SDRAM
  int32_t storage_override;        // -1, or a storage-mode index the camera cannot express
  uint32_t recording_media;        // 0 card, 1 SDRAM, 2 both; 3 until read
  uint32_t device_state;           // the last DeviceReady response
  uint32_t sdram_handle;           // fixed handle of SDRAM photos; 0 = the event's parameter
  int32_t saved_af_mode;           // AF-area mode saved while live view forces another; -1 = none
  uint32_t liveview_size;          // LiveViewImageSize wanted for live view
  uint32_t liveview_zoom;          // zoom value written when live-view zoom goes on
  uint16_t liveview_header[8];     // last live-view header words, host order
  uint16_t af_area[4];             // last AF-area words of that header
  timer_t movie_timer;             // bounds a movie start waiting for an idle DeviceReady
};

struct mtpdevicesony_t {
  uint32_t protocol_version;  // 200 until the camera says otherwise
  int32_t powerzoom_target;   // -1 = none
  // The way the zoom motor is driven: Tele1 tele, Wide1 wide, Unknown stopped.
  camerapowerzoomdirection_t powerzoom_direction;
  bool needs_handshake;  // set at disconnect: the next connect repeats the PC-mode handshake
  // 0 idle, 1 full press held, 2 half and full press held, 3 released.
  uint32_t capture_sequence;
  bool capture_photo_arrived;
  timer_t capture_timer;  // guard of the capture sequence
  uint32_t sensor_width;  // pixels, by model; 0 when the model is not known
  uint32_t sensor_height;
  uint64_t liveview_offset;      // of the JPEG inside a live-view object; 0 until found
  uint64_t liveview_zoom_value;  // last LiveviewZoom value written successfully
  int32_t powerzoom_distance;    // closest the zoom has come to its target
  timer_t powerzoom_timer;       // runs out when the zoom stops coming closer
  // The short blocking pauses between commands (milliseconds); null sleeps.
  void (*pause)(int64_t ms);
};

struct mtpdeviceumc_t {
  uint32_t af_sequence;         // 1 while an autofocus capture holds S1 and S2
  bool capture_object_seen;     // a photo of the pending capture was handed over
  uint16_t held_focus_control;  // the live-view focus control pressed; 0 none
  uint32_t pending_releases;    // buttons whose release failed, retried at the next poll
  timer_t capture_timer;        // bounds a capture, or the wait after a bulb
  timer_t focus_timer;          // releases held_focus_control when it runs out
  uint32_t liveview_width;      // live-view coordinate space
  uint32_t liveview_height;
  int32_t powerzoom_target;    // -1 = none
  uint32_t powerzoom_moving;   // 0 tele, 3 wide, 6 none
  int32_t powerzoom_distance;  // closest the zoom has come to its target
  timer_t powerzoom_timer;     // runs out when the zoom stops coming closer
  // The blocking waits of the handshake and the zoom (milliseconds); null sleeps.
  void (*sleep)(int64_t ms);
};

// Each defined by its set (src/mtp/<maker>/).
void mtpdevicecanon_init(mtpdevicecanon_t& canon);
void mtpdevicecanon_term(mtpdevicecanon_t& canon);
void mtpdevicenikon_init(mtpdevicenikon_t& nikon);
void mtpdevicenikon_term(mtpdevicenikon_t& nikon);
void mtpdevicesony_init(mtpdevicesony_t& sony);
void mtpdevicesony_term(mtpdevicesony_t& sony);
void mtpdeviceumc_init(mtpdeviceumc_t& umc);
void mtpdeviceumc_term(mtpdeviceumc_t& umc);

// ---- [SECTION] The device -----------------------------------------------------------------------

// A re-identification asked for within this time of the last one waits for
// it to pass, so a camera that keeps reporting DeviceInfoChanged is read at
// most once per period and cannot keep the device from its other work.
constexpr int64_t MTPDEVICE_DEVICEINFO_PERIOD_MS = 2000;
// Events the standard poll takes from the transport in one cycle; the rest
// wait for the next cycle, which polls at once while events are waiting.
constexpr unsigned MTPDEVICE_MAX_EVENTS_PER_POLL = 16;
constexpr uint64_t MTPDEVICE_DEFAULT_CHUNK_SIZE = 0x1E00000;
// A capture the camera never reports complete fails after this time, plus
// twice the exposure time (the exposure and a dark frame of the same length),
// so the device does not stay Busy with its request unanswered.
constexpr int64_t MTPDEVICE_CAPTURE_TIMEOUT_MS = 60000;

struct mtpdevice_t {
  camera_t camera;
  mtpexecute_t execute;
  mtpread_t read;
  mtpwrite_t write;
  mtphasevent_t hasevent;
  mtpgetevent_t getevent;
  void* userdata;  // the transport, handed back to every callback
  mtpdevicehooks_t hooks;
  mtpdeviceinfo_t deviceinfo;
  mtpmanufacturer_t manufacturer;
  mtpmodel_t model;
  mtpprotocol_t protocol;
  bool is_connected;
  bool is_failed;
  bool fast_poll;                 // a task runs: poll faster
  bool connect_pending;           // a vendor set asks setup to connect (objects wait on the camera)
  int64_t poll_interval;          // milliseconds, last chosen
  uint64_t video_check_interval;  // milliseconds while recording
  uint64_t download_chunk_size;   // bytes per partial-object read
  timer_t poll_timer;
  timer_t battery_timer;
  timer_t liveview_check_timer;
  timer_t liveview_frame_timer;
  timer_t video_check_timer;
  timer_t bulb_timer;
  timer_t autofocus_timer;
  timer_t video_timer;       // measures recording time
  timer_t deviceinfo_timer;  // the re-identification period
  timer_t capture_timer;     // the capture watchdog
  int32_t num_minor_errors;
  int32_t num_fatal_errors;
  int32_t num_zero_reads;
  uint32_t photos_since_last_capture;
  uint32_t task_id;  // 0 = none
  string_t task_name;
  bool task_pending;
  bool identify_pending;
  bool liveview_wanted;
  bool liveview_zoom_wanted;
  uint32_t flags;  // cameraupdateflag_t bits raised since the last update end
  uint32_t delta;  // work for the next update begin, in the same bits
  uint32_t property_value_mask;
  uint32_t property_range_mask;
  camerastorage_t storage_mode;
  mtpobject_t* reshoot_object;
  array_t<mtpproperty_t> dirty_properties;
  array_t<mtpdeviceevent_t> events;  // queued for the handle_event hook
  hashtable_t<mtpdevicepropdesc_t> deviceprops;
  mtpcameraproperty_t properties[CAMERA_NUM_PROPERTIES];
  array_t<mtpobject_t*> objects;          // owned; null where the photo is retired
  array_t<mtpretired_t*> retired;         // owned, by owner index; null where the object is whole
  array_t<uint64_t> retire_queue;         // owner indexes of photos saved and off the camera
  uint32_t objects_generation;            // counts the cleans: an index of an earlier one is stale
  array_t<mtpobject_t*> updated_objects;  // not owned
  array_t<mtpdevicetask_t> completed_tasks;
  array_t<mtpdevicedownload_t> pending_downloads;
  array_t<mtpobject_t*> pending_deletes;  // downloaded, removed from the camera once it is ready
  array_t<uint32_t> storage_handles;
  array_t<mtpobjectinfo_t> storage_objectinfos;
  mtpbuffer_t vendor_buffer;
  mtpdevicecanon_t canon;
  mtpdevicenikon_t nikon;
  mtpdevicesony_t sony;
  mtpdeviceumc_t umc;
};

// ---- [SECTION] Life cycle -----------------------------------------------------------------------

void mtpdevice_init(mtpdevice_t& device);
// No completed task and no queued download may be left; deletes every object.
void mtpdevice_term(mtpdevice_t& device);
// Reads DeviceInfo, identifies the camera, installs its hook set, runs the
// setup hook, makes the camera key and connects when auto-connect (or the
// vendor set) asks for it. False leaves the status as it was.
bool mtpdevice_setup(mtpdevice_t& device, mtpexecute_t execute, mtpread_t read, mtpwrite_t write,
                     mtphasevent_t hasevent, mtpgetevent_t getevent, void* userdata);
// True at once when connected. A connect hook that fails leaves the device
// disconnected; the next connect tries again.
bool mtpdevice_connect(mtpdevice_t& device);
void mtpdevice_disconnect(mtpdevice_t& device);
// The transport vanished: every pending job fails, nothing is sent.
void mtpdevice_lost(mtpdevice_t& device);
bool mtpdevice_is_ready(const mtpdevice_t& device);
// Fatal errors, or more than five zero reads, fail the device for good (until
// the next DeviceInfo read); logged once.
bool mtpdevice_has_failed(mtpdevice_t& device);

// ---- [SECTION] Commands -------------------------------------------------------------------------
//
// True only when the camera answered OK. read leaves the data container in
// buffer; write sends the buffer's payload. After a fatal error nothing more
// is sent (false at once) until setup starts a new session.
bool mtpdevice_execute(mtpdevice_t& device, mtpcommand_t command, const uint32_t* params, int count);
bool mtpdevice_read(mtpdevice_t& device, mtpbuffer_t& buffer, mtpcommand_t command, const uint32_t* params, int count);
bool mtpdevice_write(mtpdevice_t& device, mtpbuffer_t& buffer, mtpcommand_t command, const uint32_t* params, int count);
// "GetPartialObject(12,0,100000)": the name for the device's protocol and the
// parameters in hexadecimal.
void mtpdevice_command_str(const mtpdevice_t& device, string_t& text, mtpcommand_t command, const uint32_t* params,
                           int count);

// ---- [SECTION] Update cycle ---------------------------------------------------------------------

uint32_t mtpdevice_update_begin(mtpdevice_t& device);
// Clears the flags, both property masks, updated_objects and completed_tasks.
void mtpdevice_update_end(mtpdevice_t& device);
// One event from a vendor set: logged, then turned into work or queued for
// the handle_event hook.
void mtpdevice_handle(mtpdevice_t& device, mtpevent_t code, const uint32_t* params, int count);
inline void mtpdevice_set_flags(mtpdevice_t& device, uint32_t bits) { device.flags |= bits; }
inline void mtpdevice_set_delta(mtpdevice_t& device, uint32_t bits) { device.delta |= bits; }
void mtpdevice_update_property_value(mtpdevice_t& device, camerapropertytype_t type);
void mtpdevice_update_property_range(mtpdevice_t& device, camerapropertytype_t type);
bool mtpdevice_compute_num_cards(mtpdevice_t& device);
// Sets the status, raising Status when it changed.
void mtpdevice_set_status(mtpdevice_t& device, camerastatus_t status);

// State setters for the vendor sets; each raises its flag only when a value
// changed, except where said.
void mtpdevice_update_powerinfo(mtpdevice_t& device, camerapowersource_t source, int32_t level);
void mtpdevice_update_bulb(mtpdevice_t& device, bool enabled);
void mtpdevice_update_liveviewstatus(mtpdevice_t& device, bool enabled);
void mtpdevice_update_liveviewstatus(mtpdevice_t& device, bool enabled, bool zoom_enabled, bool dof_enabled);
void mtpdevice_update_liveviewstatus(mtpdevice_t& device, uint32_t sensor_width, uint32_t sensor_height,
                                     const rect_t& sensor_region, const rect_t& af_region);
// Always raises LiveviewImage and LiveviewStatus.
void mtpdevice_update_liveviewimage(mtpdevice_t& device);
void mtpdevice_update_video(mtpdevice_t& device, bool supported, bool recording);
void mtpdevice_update_mirrorlockup(mtpdevice_t& device, bool supported, bool enabled, bool active);
void mtpdevice_update_shutterbutton(mtpdevice_t& device, bool supported, camerashutterbuttonstate_t state);
void mtpdevice_update_photos_per_capture(mtpdevice_t& device, uint32_t count);
void mtpdevice_update_powerzoom(mtpdevice_t& device, int32_t position);
// Always raise their flag (Status, LiveviewStatus).
void mtpdevice_set_batch_num(mtpdevice_t& device, uint32_t batch_num);
// A negative rate leaves that rate as it is.
void mtpdevice_set_liveview_fps(mtpdevice_t& device, int32_t liveview_fps, int32_t video_fps);

// ---- [SECTION] Device properties ----------------------------------------------------------------

// The cached description, or null; no camera traffic.
mtpdevicepropdesc_t* mtpdevice_find_deviceprop(mtpdevice_t& device, mtpproperty_t code);
// The up-to-date description: read again what is stale (all of it with
// refresh); null when the camera lists no such property or a read failed.
mtpdevicepropdesc_t* mtpdevice_get_deviceprop(mtpdevice_t& device, mtpproperty_t code, bool refresh);
// Writes the form value at index, or a given value; the value is read again
// at the next update begin.
bool mtpdevice_set_deviceprop(mtpdevice_t& device, mtpproperty_t code, uint64_t index);
bool mtpdevice_set_deviceprop(mtpdevice_t& device, mtpproperty_t code, const mtpdatavalue_t& value);
void mtpdevice_invalidate_deviceprop(mtpdevice_t& device, mtpproperty_t code);
// The camera server's entry points; false unless the device is ready.
bool mtpdevice_set_cameraproperty(mtpdevice_t& device, camerapropertytype_t type, const string_t& text);
bool mtpdevice_increment_cameraproperty(mtpdevice_t& device, camerapropertytype_t type, int32_t steps);

// ---- [SECTION] Tasks ----------------------------------------------------------------------------
//
// A task carries the id of the request that started it (never 0), makes the
// camera Busy while it runs and ends as a {task id, ok} record in
// completed_tasks. A task asked of a device that is not ready fails at once.

bool mtpdevice_start_task(mtpdevice_t& device, uint32_t task_id, const string_t& name);
void mtpdevice_finish_task(mtpdevice_t& device, bool ok);
// origin: the request's photo origin, given to the capture's photos.
void mtpdevice_capture(mtpdevice_t& device, const string_t& origin, uint32_t task_id);
// A capture whose photos are deleted from the camera and never become photos.
void mtpdevice_identify(mtpdevice_t& device, uint32_t task_id);
void mtpdevice_bulb_capture(mtpdevice_t& device, const string_t& origin, int64_t amount, timeunit_t unit,
                            uint32_t task_id);
// A capture whose photos replace those of the object's capture (the whole
// capture, from its first photo). Refused while the object's own download is
// still queued.
void mtpdevice_reshoot(mtpdevice_t& device, mtpobject_t& object, uint32_t task_id);
void mtpdevice_focus(mtpdevice_t& device, uint32_t task_id);
// Task id 0 only stops a recording, without a task.
void mtpdevice_enable_video(mtpdevice_t& device, bool enable, uint32_t task_id);
// Ends a power zoom still pending (its task succeeds), then starts this one.
void mtpdevice_powerzoom_position(mtpdevice_t& device, int32_t position, uint32_t task_id);
// Called by the vendor sets when the camera reports the end of a job.
void mtpdevice_finish_capture(mtpdevice_t& device, bool ok);
void mtpdevice_finish_bulb(mtpdevice_t& device, bool ok);
void mtpdevice_finish_autofocus(mtpdevice_t& device, bool ok);
void mtpdevice_finish_video(mtpdevice_t& device, bool recording, bool ok);
void mtpdevice_finish_powerzoom(mtpdevice_t& device, bool ok);

// ---- [SECTION] Plain operations -----------------------------------------------------------------
//
// Quick camera actions: false when the device is not ready or the hook is
// missing, else the hook's result. format is called whatever the device's
// state; set_datetime reads the clock back after a successful set.

bool mtpdevice_enable_liveview(mtpdevice_t& device, bool enable);
bool mtpdevice_zoom_liveview(mtpdevice_t& device, bool enable);
bool mtpdevice_move_liveview(mtpdevice_t& device, int32_t x, int32_t y);
bool mtpdevice_focus_liveview(mtpdevice_t& device, cameraliveviewfocus_t step);
bool mtpdevice_enable_dof(mtpdevice_t& device, bool enable);
bool mtpdevice_shutterbutton(mtpdevice_t& device, camerashutterbuttonstate_t state);
// Ends a power zoom still pending (its task succeeds) first.
bool mtpdevice_powerzoom_direction(mtpdevice_t& device, camerapowerzoomdirection_t direction);
bool mtpdevice_set_datetime(mtpdevice_t& device, int64_t amount, timeunit_t unit);
bool mtpdevice_get_datetime(mtpdevice_t& device);
bool mtpdevice_format(mtpdevice_t& device);

using mtpdevice_scope = scoped<mtpdevice_t, mtpdevice_init, mtpdevice_term>;

}  // namespace tl
