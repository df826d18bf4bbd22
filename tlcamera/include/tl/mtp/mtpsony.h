// The Sony Alpha hook set.
//
// A Sony Alpha camera is switched to PC-remote mode by a three-step SetPCMode
// handshake before anything else; its real lists of properties, events and
// operations come from the vendor DeviceInfoEx dataset, merged by class into
// the standard DeviceInfo. Cameras that list GetDevicePropValues deliver every
// property in one values block per poll, so their per-property read hooks do
// no I/O; the others read one property at a time. Buttons, focus steps, the
// zoom motor and value steps are device commands: a capture is a timed press
// and release, and its photo comes from the camera's transfer buffer
// (0xFFFFC001). Live view is the object 0xFFFFC002, a vendor header and a
// JPEG whose offset is searched for once and then kept.
//
// The state lives in the device's `sony` record and only these hooks touch it.
// Camera bytes are outside input: a malformed DeviceInfoEx, block entry or
// live-view object is refused with an Error line, never trusted past the
// field that failed.
//
// [SECTION] Set-up, handshake and events
// [SECTION] Property values block and descriptors
// [SECTION] Device commands, capture, autofocus and power zoom
// [SECTION] Live view
// [SECTION] Property bindings, quality and display texts
#pragma once

#include <cstdint>

#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

// Fixed object handles: the transfer buffer holding a new photo, and live view.
constexpr uint32_t MTPSONY_HANDLE_TRANSFER = 0xFFFFC001;
constexpr uint32_t MTPSONY_HANDLE_LIVEVIEW = 0xFFFFC002;

// Device-command controls (SendDeviceCommand's parameter).
constexpr uint16_t MTPSONY_CONTROL_HalfPress = 0xD2C1;  // 2 press, 1 release
constexpr uint16_t MTPSONY_CONTROL_FullPress = 0xD2C2;  // 2 press, 1 release
constexpr uint16_t MTPSONY_CONTROL_Disconnect = 0xD2C5;
constexpr uint16_t MTPSONY_CONTROL_LiveviewFocus = 0xD2D1;  // signed step
constexpr uint16_t MTPSONY_CONTROL_PixelShift = 0xD2D4;     // 1 off, 2 on
constexpr uint16_t MTPSONY_CONTROL_Zoom = 0xD2DD;           // u8: 1 tele, 255 wide, 0 stop

constexpr uint16_t MTPSONY_PRESS = 2;
constexpr uint16_t MTPSONY_RELEASE = 1;

// A capture waits this long for its photo, plus the exposure time.
constexpr int64_t MTPSONY_CAPTURE_GUARD_MS = 4000;
// A power zoom within this many positions of its target has arrived.
constexpr int32_t MTPSONY_POWERZOOM_TOLERANCE = 5;
// A power zoom that has come no closer for this long has stalled.
constexpr int64_t MTPSONY_POWERZOOM_STALL_MS = 1000;
// The live-view JPEG is searched for in the first bytes of a frame only.
constexpr uint64_t MTPSONY_LIVEVIEW_SEARCH_BYTES = 5000;

// ---- [SECTION] Set-up, handshake and events -----------------------------------------------------

bool mtpdevice_sony_setup(mtpdevice_t& device);
bool mtpdevice_sony_connect(mtpdevice_t& device);
void mtpdevice_sony_disconnect(mtpdevice_t& device);
// SetPCMode {phase, 0, 0}; data and result ignored.
void mtpdevice_sony_set_pcmode(mtpdevice_t& device, uint32_t phase);
// SetPCMode 1, 2, DeviceInfoEx, 3.
void mtpdevice_sony_handshake(mtpdevice_t& device);
// Merges the camera's extended codes into DeviceInfo and stores its protocol
// version; false when it is not listed or its payload is malformed.
bool mtpdevice_sony_read_deviceinfoex(mtpdevice_t& device);
// A code goes to the list its class (bits 0x7000) names, once.
void mtpdevice_sony_append_code(mtpdevice_t& device, uint16_t code);
void mtpdevice_sony_handle_event(mtpdevice_t& device, mtpevent_t code, uint32_t param);
void mtpdevice_sony_check_battery(mtpdevice_t& device);
bool mtpdevice_sony_record_error(mtpdevice_t& device, mtpcommand_t command, mtpresponse_t response);
bool mtpdevice_sony_record_zero_read(mtpdevice_t& device, mtpcommand_t command);

// ---- [SECTION] Property values block and descriptors --------------------------------------------

// Reads the values block into the cached descriptors, then the zoom position.
bool mtpdevice_sony_read_devicepropvalues(mtpdevice_t& device);
// One entry of a values block (code, type, GetSet, an unused byte, default,
// current, form flag, form data, and for version 300 enumerations a second
// list that replaces the first) into the descriptor, read exactly: no range
// expanded, nothing adjusted. Entries carry no length, so on success pos is
// always the entry's end, also when the entry is byte for byte the one last
// read (then nothing is parsed, `changed` is false and no version moves).
// Logs the field that failed; the descriptor is then not valid.
bool mtpdevice_sony_devicepropdesc_extract(mtpdevicepropdesc_t& desc, uint32_t version, const mtpbuffer_t& buf,
                                           uint64_t& pos, bool& changed);
// An entry of a Sony Alpha camera: extracted, then filtered and adjusted for
// the camera's protocol version so that the generic bindings can use it.
bool mtpdevice_sony_devicepropdesc_parse(mtpdevicepropdesc_t& desc, uint32_t version, const mtpbuffer_t& buf,
                                         uint64_t& pos);
// The value list becomes the current value alone (values changed by steps).
void mtpdevice_sony_devicepropdesc_fill(mtpdevicepropdesc_t& desc);
bool mtpdevice_sony_read_devicepropdesc(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_sony_read_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_sony_write_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value);
// True when the enumeration element is to be dropped.
bool mtpdevice_sony_filter_property(mtpprotocol_t protocol, mtpproperty_t code, uint64_t value);
// Properties a version-200 camera accepts writes for whatever GetSet says.
bool mtpdevice_sony_property_is_writeable(mtpprotocol_t protocol, mtpproperty_t code);

// ---- [SECTION] Device commands, capture, autofocus and power zoom -------------------------------

bool mtpdevice_sony_send_devicecommand(mtpdevice_t& device, uint16_t control, uint16_t value);
bool mtpdevice_sony_send_devicecommand8(mtpdevice_t& device, uint16_t control, uint8_t value);
bool mtpdevice_sony_capture(mtpdevice_t& device);
bool mtpdevice_sony_focus(mtpdevice_t& device);
bool mtpdevice_sony_shutterbutton(mtpdevice_t& device, camerashutterbuttonstate_t state);
// Refused (nothing sent) when the camera gives no zoom position.
bool mtpdevice_sony_powerzoom_position(mtpdevice_t& device, int32_t position);
bool mtpdevice_sony_powerzoom_direction(mtpdevice_t& device, camerapowerzoomdirection_t direction);
void mtpdevice_sony_release_capture(mtpdevice_t& device);
// One step towards the target: drive, or stop within the tolerance.
void mtpdevice_sony_adjust_powerzoom(mtpdevice_t& device);
void mtpdevice_sony_poll(mtpdevice_t& device);

// ---- [SECTION] Live view ------------------------------------------------------------------------

bool mtpdevice_sony_enable_liveview(mtpdevice_t& device, bool enable);
void mtpdevice_sony_check_liveview(mtpdevice_t& device);
void mtpdevice_sony_download_liveview(mtpdevice_t& device);
bool mtpdevice_sony_zoom_liveview(mtpdevice_t& device, bool enable);
bool mtpdevice_sony_move_liveview(mtpdevice_t& device, int32_t dx, int32_t dy);
bool mtpdevice_sony_focus_liveview(mtpdevice_t& device, cameraliveviewfocus_t step);
// magnification in tenths; x, y in the 640 x 480 frame.
bool mtpdevice_sony_set_liveview_zoommag(mtpdevice_t& device, uint32_t magnification, uint32_t x, uint32_t y);

// ---- [SECTION] Property bindings, quality and display texts -------------------------------------

// Binds the 14 property types: the standard mapping, then the Sony codes.
void mtpdevice_sony_map_properties(mtpdevice_t& device);
bool mtpdevice_sony_increment_cameraproperty(mtpdevice_t& device, mtpcameraproperty_t& binding, int32_t steps);
bool mtpdevice_sony_get_colourtemperature(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_sony_get_pixelshiftmode(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_sony_set_pixelshiftmode(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
bool mtpdevice_sony_get_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_sony_set_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
// Quality of ImageSize with CompressionSetting (version 200) or with
// FileFormat (version 300); each value packs the size's index in the high 16
// bits and the other's in the low 16.
bool mtpdevice_sony_get_quality_v200(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_sony_set_quality_v200(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
bool mtpdevice_sony_get_quality_v300(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_sony_set_quality_v300(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
void mtpdevice_sony_compute_property_str(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                                         mtpproperty_t code);

}  // namespace tl
