// The Canon EOS hook set.
//
// An EOS camera speaks standard PTP only for the session, object transfer
// and a few properties. Remote control, properties, new photos and the
// camera's status go through Canon's vendor operations, and the camera does
// not use the interrupt pipe: it reports every change in the answer to
// Canon_GetEvent, which the poll hook asks for. That answer is a run of
// records {u32 size, u32 type, payload}; the walker turns each into an update
// of the device, its descriptors and its camera record.
//
// Vendor properties are never read with GetDevicePropDesc or
// GetDevicePropValue: their allowed values arrive in AvailListChanged
// records, their values in PropValueChanged records, and writes go out as
// SetDevicePropValueEx records. The descriptors stay unfilled (and are not
// offered) until the first record about them arrives.
//
// Everything the camera sends is outside input: every record is read inside
// its own checked size, lists end at the first value that does not decode,
// texts keep only printable ASCII, and the records of one answer are bounded.
//
// The state lives in the device's `canon` sub-record (mtpdevice.h); only
// these hooks touch it. Files: mtpdevice_canon.cpp (installation, set-up,
// connect and the event walker), mtpdevice_canon_capture.cpp (capture, bulb,
// shutter button, focus, live view, movies) and
// mtpdevice_canon_properties.cpp (descriptors, codecs, bindings, storage
// mode, clock, battery).
//
// [SECTION] Set-up, connect and events (mtpdevice_canon.cpp)
// [SECTION] Capture, focus, live view and movies (mtpdevice_canon_capture.cpp)
// [SECTION] Properties (mtpdevice_canon_properties.cpp)
#pragma once

#include <cstdint>

#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

// Records of one GetEvent answer that are handled; a camera's real answers
// hold a few hundred, so more are a flood and the rest is dropped (logged).
constexpr uint64_t MTPDEVICE_CANON_MAX_EVENT_RECORDS = 16384;
// Codes taken from each DeviceInfoEx list; real cameras list a few hundred.
constexpr uint64_t MTPDEVICE_CANON_MAX_DEVICEINFOEX_CODES = 4096;
// Events taken from the interrupt pipe (and dropped) in one poll.
constexpr unsigned MTPDEVICE_CANON_MAX_PIPE_EVENTS = 1024;
// The EOS R's partial reads.
constexpr uint64_t MTPDEVICE_CANON_R_CHUNK_SIZE = 0x100000;
constexpr int64_t MTPDEVICE_CANON_AUTOFOCUS_MS = 4000;

// ---- [SECTION] Set-up, connect and events (mtpdevice_canon.cpp) ---------------------------------

bool mtpdevice_canon_setup(mtpdevice_t& device);
bool mtpdevice_canon_connect(mtpdevice_t& device);
void mtpdevice_canon_disconnect(mtpdevice_t& device);
// Appends the DeviceInfoEx event and property codes to DeviceInfo's lists.
void mtpdevice_canon_read_deviceinfoex(mtpdevice_t& device);
void mtpdevice_canon_set_remotemode(mtpdevice_t& device, bool on);
void mtpdevice_canon_set_eventmode(mtpdevice_t& device, bool on);
void mtpdevice_canon_requestdeviceprop(mtpdevice_t& device, mtpproperty_t code);
// Tells the camera how much room the computer has (fire and forget).
void mtpdevice_canon_set_capacity(mtpdevice_t& device, bool on);
void mtpdevice_canon_poll(mtpdevice_t& device);
// Deferred objects first (outside set-up), then one GetEvent and its walk.
void mtpdevice_canon_getevent(mtpdevice_t& device);
// The walk of one GetEvent answer held in buffer's payload.
void mtpdevice_canon_parse_events(mtpdevice_t& device, const mtpbuffer_t& buffer);
void mtpdevice_canon_acknowledge_download(mtpdevice_t& device, uint32_t handle, bool acknowledge, bool downloaded);
bool mtpdevice_canon_record_error(mtpdevice_t& device, mtpcommand_t command, mtpresponse_t response);
// A NUL-terminated text at pos: the NUL must lie in the payload; only
// printable ASCII is kept. False (pos unchanged) without a NUL.
bool mtpbuffer_canon_extract(const mtpbuffer_t& buffer, uint64_t& pos, string_t& out);
// A read-only view whose payload is the n payload bytes of buffer at pos
// (the caller has checked that they are there).
void mtpbuffer_canon_view(mtpbuffer_t& view, const mtpbuffer_t& buffer, uint64_t pos, uint64_t n);

// ---- [SECTION] Capture, focus, live view and movies (mtpdevice_canon_capture.cpp) ---------------

bool mtpdevice_canon_capture(mtpdevice_t& device);
bool mtpdevice_canon_legacy_capture(mtpdevice_t& device);
bool mtpdevice_canon_bulb_start(mtpdevice_t& device);
bool mtpdevice_canon_bulb_stop(mtpdevice_t& device);
// Keeps a self-timer drive mode from delaying a bulb exposure; false when a
// write was needed and failed.
bool mtpdevice_canon_override_timer(mtpdevice_t& device, bool on);
bool mtpdevice_canon_remoterelease_on(mtpdevice_t& device, camerashutterbuttonstate_t state, uint32_t flag);
bool mtpdevice_canon_remoterelease_off(mtpdevice_t& device, camerashutterbuttonstate_t state);
bool mtpdevice_canon_shutterbutton(mtpdevice_t& device, camerashutterbuttonstate_t state);
bool mtpdevice_canon_focus_v1(mtpdevice_t& device);
bool mtpdevice_canon_focus_v2(mtpdevice_t& device);
// Releases what started the autofocus, then finishes it with ok.
void mtpdevice_canon_end_autofocus(mtpdevice_t& device, bool ok);
bool mtpdevice_canon_enable_liveview(mtpdevice_t& device, bool on);
void mtpdevice_canon_check_liveview(mtpdevice_t& device);
void mtpdevice_canon_download_liveview(mtpdevice_t& device);
void mtpdevice_canon_liveview_decode(mtpdevice_t& device, const mtpbuffer_t& buffer, uint64_t pos);
bool mtpdevice_canon_zoom_liveview(mtpdevice_t& device, bool on);
bool mtpdevice_canon_move_liveview(mtpdevice_t& device, int32_t dx, int32_t dy);
bool mtpdevice_canon_focus_liveview(mtpdevice_t& device, cameraliveviewfocus_t step);
bool mtpdevice_canon_enable_dof(mtpdevice_t& device, bool on);
bool mtpdevice_canon_enable_video(mtpdevice_t& device, bool on);
void mtpdevice_canon_check_video(mtpdevice_t& device);
// The live-view coordinate space of a model without a type-14 record; 0 x 0
// for models past the table.
void mtpdevice_canon_sensor_size(mtpmodel_t model, uint32_t& width, uint32_t& height);

// ---- [SECTION] Properties (mtpdevice_canon_properties.cpp) --------------------------------------

bool mtpdevice_canon_read_devicepropdesc(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_canon_read_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_canon_write_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value);
void mtpdevice_canon_compute_property_str(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                                          mtpproperty_t code);
// (Re)builds a descriptor from an AvailListChanged record's count and values
// at pos, or empty without a buffer.
bool mtpdevice_canon_devicepropdesc_parse(mtpdevice_t& device, mtpdevicepropdesc_t& desc, mtpproperty_t code,
                                          const mtpbuffer_t* buffer, uint64_t& pos);
// A new current value from a PropValueChanged record.
bool mtpdevice_canon_devicepropdesc_update(mtpdevice_t& device, mtpdevicepropdesc_t& desc, const mtpbuffer_t& buffer,
                                           uint64_t& pos);
void mtpdevice_canon_devicepropdesc_fill_enum(mtpdevicepropdesc_t& desc);
bool mtpdevice_canon_is_imageformat(mtpproperty_t code);

// Image format: {u32 count, count x {u32 16, u32 kind, u32 size, u32
// compression}} packed into a UINT64: byte 0 the count (at most 2), bytes 1-2
// the kinds, 3-4 the sizes, 5-6 the compressions.
bool mtpdevice_canon_imageformat_decode(const mtpbuffer_t& buffer, uint64_t& pos, mtpdatavalue_t& value);
bool mtpdevice_canon_imageformat_encode(mtpbuffer_t& buffer, const mtpdatavalue_t& value);
uint64_t mtpdevice_canon_imageformat_num_bytes(const mtpdatavalue_t& value);
uint32_t mtpdevice_canon_imageformat_photos_per_capture(const mtpdatavalue_t& value);
void mtpdevice_canon_imageformat_compute_str(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value);
// Custom functions: finds the mirror lock-up function; the value is not changed.
bool mtpdevice_canon_customfuncex_decode(mtpdevice_t& device, const mtpbuffer_t& buffer, uint64_t& pos,
                                         mtpdatavalue_t& value);
bool mtpdevice_canon_customfuncex_encode(mtpdevice_t& device, mtpbuffer_t& buffer, uint32_t group, uint32_t function,
                                         const mtpdatavalue_t& value);
uint64_t mtpdevice_canon_customfuncex_num_bytes(uint32_t function, const mtpdatavalue_t& value);
// Focus information: the final u16 (above 0 = in focus) as the value.
bool mtpdevice_canon_focusinfoex_decode(const mtpbuffer_t& buffer, uint64_t& pos, mtpdatavalue_t& value);

bool mtpdevice_canon_get_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_canon_set_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
bool mtpdevice_canon_get_utctime(mtpdevice_t& device);
bool mtpdevice_canon_set_utctime(mtpdevice_t& device, int64_t amount, timeunit_t unit);
bool mtpdevice_canon_get_cameratime(mtpdevice_t& device);
bool mtpdevice_canon_set_cameratime(mtpdevice_t& device, int64_t amount, timeunit_t unit);
void mtpdevice_canon_check_battery(mtpdevice_t& device);
// Rebinds the camera properties the camera lists to Canon codes.
void mtpdevice_canon_map_properties(mtpdevice_t& device);

}  // namespace tl
