// The DeviceInfo dataset: what a camera is and which codes it supports.
//
// Parsed once per session from the camera's GetDeviceInfo answer; the lists
// decide which hooks and properties the device uses. `raw` keeps the whole
// payload so that the log prints the full DeviceInfo only once per distinct
// camera type: a process-wide cache remembers the payloads seen, and two
// payloads that differ only in the serial number are the same type.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/string.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtptables.h"

namespace tl {

struct mtpdeviceinfo_t {
  uint16_t standard_version;
  uint32_t extension_id;  // vendor extension id
  uint16_t mtp_version;   // vendor extension version
  string_t extensions;
  uint16_t functional_mode;
  array_t<uint16_t> supported_operations;
  array_t<uint16_t> supported_events;
  array_t<uint16_t> supported_properties;
  array_t<uint16_t> capture_formats;
  array_t<uint16_t> playback_formats;
  string_t manufacturer;
  string_t model;
  string_t device_version;
  string_t serial_number;
  // Per entry of capture_formats, the object properties supported for it;
  // filled by the device after parsing.
  array_t<array_t<uint16_t>> object_properties;
  buffer_t raw;           // the whole payload as received
  uint64_t serial_begin;  // payload positions of the serial number string
  uint64_t serial_end;
};

void mtpdeviceinfo_init(mtpdeviceinfo_t& info);
void mtpdeviceinfo_term(mtpdeviceinfo_t& info);
// Logs the field that failed; on failure the record holds the reset state
// plus the fields read so far, and `raw` is unchanged.
bool mtpdeviceinfo_parse(mtpdeviceinfo_t& info, const mtpbuffer_t& buf, uint64_t& pos);

bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpcommand_t command);
bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpevent_t event);
bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpproperty_t property);
bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpformat_t format, mtpproperty_t property);

// Forces a code into (appended) or out of (first occurrence removed) the list.
void mtpdeviceinfo_override(mtpdeviceinfo_t& info, mtpprotocol_t protocol, mtpcommand_t command, bool supported);
void mtpdeviceinfo_override(mtpdeviceinfo_t& info, mtpprotocol_t protocol, mtpproperty_t property, bool supported);

void mtpdeviceinfo_to_str(const mtpdeviceinfo_t& info, mtpprotocol_t protocol, string_t& text, int width);
void mtpdeviceinfo_log(const mtpdeviceinfo_t& info, mtpprotocol_t protocol);

}  // namespace tl
