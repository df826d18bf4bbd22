// The Nikon hook set: the standard set with a Nikon layer on top.
//
// While connected the camera is kept in application mode. Events come only
// from the vendor GetEvent operation (the interrupt pipe is drained and its
// events dropped), and every poll first asks DeviceReady whether the camera
// is idle: that answer ends autofocus, capture and movie tasks, and an
// answer that is neither idle nor busy fails whatever is pending, so a
// camera that reports an error never leaves a task hanging. Photos taken
// into the camera's RAM (SDRAM) are announced by vendor events and freed on
// the camera when they are not downloaded. Per-model constants fill what the
// cameras do not report. The state lives in the device's `nikon` record.
//
// [SECTION] Capture, storage mode and memory cards
// [SECTION] Live view, zoom, manual focus and movies
// [SECTION] Property bindings and display texts
#pragma once

#include <cstdint>

#include "tl/mtp/mtpdevice.h"

namespace tl {

bool mtpdevice_nikon_setup(mtpdevice_t& device);
bool mtpdevice_nikon_connect(mtpdevice_t& device);
void mtpdevice_nikon_disconnect(mtpdevice_t& device);
void mtpdevice_nikon_poll(mtpdevice_t& device);
void mtpdevice_nikon_handle_event(mtpdevice_t& device, mtpevent_t code, uint32_t param);
void mtpdevice_nikon_acknowledge_download(mtpdevice_t& device, uint32_t handle, bool in_memory, bool ok);
bool mtpdevice_nikon_record_error(mtpdevice_t& device, mtpcommand_t command, mtpresponse_t response);

// Must not be called while `in_appmode` is set; does nothing unless the
// camera lists ApplicationMode.
void mtpdevice_nikon_enable_applicationmode(mtpdevice_t& device, bool on);
// Whether the camera is idle; ends or fails the pending autofocus, capture
// and movie start by its answer.
bool mtpdevice_nikon_check_deviceready(mtpdevice_t& device);

// Reads the events of one GetEvent payload (u16 count, then count records
// of u16 code and u32 parameter) and hands each to mtpdevice_handle; a
// count that disagrees with the payload size is logged and the smaller used.
// The number of records handled.
uint64_t mtpdevice_nikon_handle_events(mtpdevice_t& device, const mtpbuffer_t& payload);

// ---- [SECTION] Capture, storage mode and memory cards -------------------------------------------

// Autofocus and a movie start deferred to an idle DeviceReady end at the
// latest after these times, so a camera that stays busy cannot keep the
// device Busy for ever.
constexpr int64_t MTPDEVICE_NIKON_AUTOFOCUS_MS = 20000;
constexpr int64_t MTPDEVICE_NIKON_MOVIE_START_MS = 20000;

bool mtpdevice_nikon_focus(mtpdevice_t& device);
bool mtpdevice_nikon_capture_v2(mtpdevice_t& device);
bool mtpdevice_nikon_capture_v1(mtpdevice_t& device);
bool mtpdevice_nikon_bulb_start(mtpdevice_t& device);
bool mtpdevice_nikon_bulb_stop(mtpdevice_t& device);
void mtpdevice_nikon_check_battery(mtpdevice_t& device);
bool mtpdevice_nikon_get_storage_ids(mtpdevice_t& device, array_t<uint32_t>& ids);
bool mtpdevice_nikon_format(mtpdevice_t& device);
// The Storage binding over RecordingMedia: "Card", "Disk", "Both".
bool mtpdevice_nikon_get_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_nikon_set_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
// Fails an autofocus or a deferred movie start whose time ran out.
void mtpdevice_nikon_check_timeouts(mtpdevice_t& device);

// ---- [SECTION] Live view, zoom, manual focus and movies -----------------------------------------

bool mtpdevice_nikon_enable_liveview(mtpdevice_t& device, bool on);
void mtpdevice_nikon_check_liveview(mtpdevice_t& device);
void mtpdevice_nikon_download_liveview(mtpdevice_t& device);
// One GetLiveViewImage payload: the JPEG located (the known offset checked,
// else searched), the header read into the camera record and the JPEG
// copied; false when the frame is dropped.
bool mtpdevice_nikon_liveview_frame(mtpdevice_t& device, const mtpbuffer_t& payload);
bool mtpdevice_nikon_zoom_liveview_v1(mtpdevice_t& device, bool on);
bool mtpdevice_nikon_zoom_liveview_v2(mtpdevice_t& device, bool on);
bool mtpdevice_nikon_move_liveview(mtpdevice_t& device, int32_t dx, int32_t dy);
bool mtpdevice_nikon_focus_liveview(mtpdevice_t& device, cameraliveviewfocus_t step);
bool mtpdevice_nikon_enable_dof(mtpdevice_t& device, bool on);
bool mtpdevice_nikon_enable_video(mtpdevice_t& device, bool on);
void mtpdevice_nikon_check_video(mtpdevice_t& device);
// Live view forces Normal Area AF; off restores the mode saved by on.
void mtpdevice_nikon_enable_liveview_af(mtpdevice_t& device, bool on);

// ---- [SECTION] Property bindings and display texts ----------------------------------------------

// The Nikon overrides of the standard bindings, for the codes the camera lists.
void mtpdevice_nikon_map_properties(mtpdevice_t& device);
void mtpdevice_nikon_compute_property_str(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                                          mtpproperty_t code);
bool mtpdevice_nikon_get_shutterspeed(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_nikon_set_shutterspeed(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
bool mtpdevice_nikon_get_focusmode(mtpdevice_t& device, mtpcameraproperty_t& binding);

}  // namespace tl
