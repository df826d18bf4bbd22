// The Sony UMC-R10C hook set.
//
// Objects and the session are standard PTP; everything else goes through
// five SDIO vendor operations. A handshake (SDIO_Connect 1 and 2, the
// extended device info, SDIO_Connect 3) brings the camera's real operation,
// event and property lists; one bulk read returns every property with its
// value and range, at connect and at every poll, so the per-property read
// hooks never talk to the camera. Every action is a press and a release of a
// control: captures, focus, bulb, movie, the zoom motor and stepped values.
// Their outcome shows only in the properties the poll reads, so the poll
// ends each of them with its own timer.
//
// Without all five SDIO operations the camera gets the base set: standard
// capture, no live view.
//
// The state lives in the device's `umc` record and only these hooks touch it.
// Camera bytes are outside input: a malformed extended device info,
// all-properties answer or live-view object is refused with an Error line,
// never read past the field that failed.
//
// [SECTION] Session
// [SECTION] Properties
// [SECTION] Capture, live view and power zoom
#pragma once

#include <cstdint>

#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

// Fixed object handles: a captured photo, and live view.
constexpr uint32_t MTPUMC_HANDLE_PHOTO = 0xFFFFC001;
constexpr uint32_t MTPUMC_HANDLE_LIVEVIEW = 0xFFFFC002;

// Control values: 2 presses or starts, 1 releases or stops.
constexpr uint16_t MTPUMC_PRESS = 2;
constexpr uint16_t MTPUMC_RELEASE = 1;

// powerzoom_moving.
constexpr uint32_t MTPUMC_ZOOM_TELE = 0;
constexpr uint32_t MTPUMC_ZOOM_WIDE = 3;
constexpr uint32_t MTPUMC_ZOOM_NONE = 6;

// pending_releases bits.
constexpr uint32_t MTPUMC_RELEASE_S1 = 1;
constexpr uint32_t MTPUMC_RELEASE_S2 = 2;

// The extended device info is asked for this long, this often.
constexpr int64_t MTPUMC_HANDSHAKE_LIMIT_MS = 5000;
constexpr int64_t MTPUMC_HANDSHAKE_RETRY_MS = 500;
// A capture waits this long for its photo, plus the exposure time; after a
// bulb the photo has the longer wait.
constexpr int64_t MTPUMC_CAPTURE_GUARD_MS = 4000;
constexpr int64_t MTPUMC_BULB_GUARD_MS = 10000;
constexpr int64_t MTPUMC_AUTOFOCUS_MS = 4000;
// A power zoom within this many positions of its target has arrived.
constexpr int32_t MTPUMC_POWERZOOM_TOLERANCE = 5;
// A power zoom that has come no closer for this long has stalled.
constexpr int64_t MTPUMC_POWERZOOM_STALL_MS = 1000;
// The live-view coordinate space.
constexpr uint32_t MTPUMC_LIVEVIEW_WIDTH = 5456;
constexpr uint32_t MTPUMC_LIVEVIEW_HEIGHT = 3632;

// ---- [SECTION] Session --------------------------------------------------------------------------

bool mtpdevice_umc_sdio_connect(mtpdevice_t& device, uint32_t phase);
// SDIO_Connect 1 and 2, the extended device info (retried), SDIO_Connect 3.
// False when the camera gave no extended codes.
bool mtpdevice_umc_handshake(mtpdevice_t& device);
// One extended device info answer merged into DeviceInfo's lists; false
// (nothing merged) when it is malformed.
bool mtpdevice_umc_merge_extdeviceinfo(mtpdevice_t& device, const mtpbuffer_t& buffer);
bool mtpdevice_umc_setup(mtpdevice_t& device);
bool mtpdevice_umc_connect(mtpdevice_t& device);
void mtpdevice_umc_disconnect(mtpdevice_t& device);
// The control's value as u16 or i8, by the control.
bool mtpdevice_umc_sdio_controldevice(mtpdevice_t& device, uint16_t control, int32_t value);
void mtpdevice_umc_check_battery(mtpdevice_t& device);
bool mtpdevice_umc_get_datetime(mtpdevice_t& device);
bool mtpdevice_umc_set_datetime(mtpdevice_t& device, int64_t amount, timeunit_t unit);

// ---- [SECTION] Properties -----------------------------------------------------------------------

// Every property from one answer into the cached descriptors, then bulb and
// the zoom position.
void mtpdevice_umc_sdio_getallextdevicepropinfo(mtpdevice_t& device);
// The entries of one all-properties answer; false when the walk stopped
// early (an entry that failed, or a count beyond the bytes).
bool mtpdevice_umc_parse_allextdevicepropinfo(mtpdevice_t& device, const mtpbuffer_t& buffer);
bool mtpdevice_umc_read_devicepropdesc(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_umc_read_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_umc_write_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value);
bool mtpdevice_umc_increment_cameraproperty(mtpdevice_t& device, mtpcameraproperty_t& binding, int32_t steps);
// Quality of ImageSize with CompressionSetting: each value packs the size's
// index in the high 16 bits and the compression's in the low 16.
bool mtpdevice_umc_get_quality(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_umc_set_quality(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
bool mtpdevice_umc_get_colourtemperature(mtpdevice_t& device, mtpcameraproperty_t& binding);
void mtpdevice_umc_map_properties(mtpdevice_t& device);
void mtpdevice_umc_compute_property_str(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                                        mtpproperty_t code);

// ---- [SECTION] Capture, live view and power zoom ------------------------------------------------

bool mtpdevice_umc_capture(mtpdevice_t& device);
bool mtpdevice_umc_focus(mtpdevice_t& device);
bool mtpdevice_umc_bulb_start(mtpdevice_t& device);
bool mtpdevice_umc_bulb_stop(mtpdevice_t& device);
bool mtpdevice_umc_enable_liveview(mtpdevice_t& device, bool enable);
void mtpdevice_umc_check_liveview(mtpdevice_t& device);
void mtpdevice_umc_download_liveview(mtpdevice_t& device);
// The frame inside a live-view answer; false when {offset, size} do not fit.
bool mtpdevice_umc_liveview_frame(const mtpbuffer_t& buffer, uint64_t& offset, uint64_t& size);
bool mtpdevice_umc_focus_liveview(mtpdevice_t& device, cameraliveviewfocus_t step);
bool mtpdevice_umc_enable_video(mtpdevice_t& device, bool enable);
void mtpdevice_umc_check_video(mtpdevice_t& device);
// Refused (nothing sent) when the camera gives no zoom position.
bool mtpdevice_umc_powerzoom_position(mtpdevice_t& device, int32_t position);
bool mtpdevice_umc_powerzoom_direction(mtpdevice_t& device, camerapowerzoomdirection_t direction);
// One step towards the target: drive, or stop within the tolerance.
void mtpdevice_umc_adjust_powerzoom(mtpdevice_t& device);
void mtpdevice_umc_poll(mtpdevice_t& device);

}  // namespace tl
