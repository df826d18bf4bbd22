// The standard hook set: ISO 15740 as cameras of the Standard protocol
// (Ricoh and unknown makers) speak it, and the library of hooks every vendor
// set installs for the slots it does not override.
//
// The set keeps no state of its own. Its hooks return false, without any
// camera traffic, when a description is missing or the camera does not list
// the operation; every failed transaction is counted by the device through
// record_error. The standard property bindings and display texts are here
// too: a binding's get hook turns the cached descriptions into the camera
// record's range and value, its set and increment hooks write a form value.
//
// [SECTION] Hooks
// [SECTION] Property bindings
#pragma once

#include <cstdint>

#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpobject.h"

namespace tl {

// The slots of the standard set that hang on what the camera lists:
// download_file (GetPartialObject), check_battery (BatteryLevel) and the
// clock (DateTime), each filled when listed and left as it is otherwise. The
// standard installer runs it; a maker set whose installation adds codes to
// DeviceInfo's lists runs it again once they are in, before its own
// overrides of these slots.
void mtpdevice_generic_fill_listed(mtpdevice_t& device);

// ---- [SECTION] Hooks ----------------------------------------------------------------------------

bool mtpdevice_generic_read_devicepropdesc(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
bool mtpdevice_generic_read_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc);
// The same reads through a vendor's operation of the standard layout.
bool mtpdevice_generic_read_devicepropdesc_with(mtpdevice_t& device, mtpdevicepropdesc_t& desc, mtpcommand_t command);
bool mtpdevice_generic_read_devicepropvalue_with(mtpdevice_t& device, mtpdevicepropdesc_t& desc, mtpcommand_t command);
bool mtpdevice_generic_write_devicepropvalue(mtpdevice_t& device, mtpdevicepropdesc_t& desc,
                                             const mtpdatavalue_t& value);
// Queues every bound property for a re-read, then takes at most
// MTPDEVICE_MAX_EVENTS_PER_POLL events from the transport.
void mtpdevice_generic_poll(mtpdevice_t& device);
// Only the events part of the poll.
void mtpdevice_generic_take_events(mtpdevice_t& device);
void mtpdevice_generic_handle_event(mtpdevice_t& device, mtpevent_t code, uint32_t param);
bool mtpdevice_generic_capture(mtpdevice_t& device);
bool mtpdevice_generic_download(mtpdevice_t& device, mtpobject_t& object, mtpbuffer_t& buffer);
bool mtpdevice_generic_download_file(mtpdevice_t& device, mtpobject_t& object);
bool mtpdevice_generic_delete_handle(mtpdevice_t& device, uint32_t handle);
bool mtpdevice_generic_delete_object(mtpdevice_t& device, mtpobject_t& object);
void mtpdevice_generic_check_battery(mtpdevice_t& device);
bool mtpdevice_generic_get_datetime(mtpdevice_t& device);
// The same from a vendor's date-time property of the standard text form.
bool mtpdevice_generic_get_datetime_of(mtpdevice_t& device, mtpproperty_t code);
// Waits (at most about a second) for the send moment just before a second begins.
bool mtpdevice_generic_set_datetime(mtpdevice_t& device, int64_t amount, timeunit_t unit);
bool mtpdevice_generic_format(mtpdevice_t& device);
bool mtpdevice_generic_format_storage_id(mtpdevice_t& device, uint32_t id);
bool mtpdevice_generic_get_storage_ids(mtpdevice_t& device, array_t<uint32_t>& ids);
void mtpdevice_generic_compute_property_str(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                                            mtpproperty_t code);
bool mtpdevice_generic_record_error(mtpdevice_t& device, mtpcommand_t command, mtpresponse_t response);
bool mtpdevice_generic_record_zero_read(mtpdevice_t& device, mtpcommand_t command);

// ---- [SECTION] Property bindings ----------------------------------------------------------------

bool mtpdevice_generic_get_cameraproperty(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_generic_set_cameraproperty(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
bool mtpdevice_generic_increment_cameraproperty(mtpdevice_t& device, mtpcameraproperty_t& binding, int32_t steps);
// Quality composed of ImageSize and CompressionSetting: each value packs the
// size's form index in the high 16 bits and the compression's in the low 16.
bool mtpdevice_generic_get_quality(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_generic_set_quality(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
// Where new photos go ("Card", "Disk", "Both"); nothing is sent to the camera.
bool mtpdevice_generic_get_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding);
bool mtpdevice_generic_set_storagemode(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);

}  // namespace tl
