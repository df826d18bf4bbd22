// What the three files of the Canon set share: record fields read at fixed
// offsets, descriptor values and the live-view test.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "tl/mtp/mtpcanon.h"

namespace tl {
namespace canon {

inline bool has_remote_release(const mtpdevice_t& d) {
  return mtpdevice_lists(d, MTPCOMMAND_Canon_RemoteReleaseOn) && mtpdevice_lists(d, MTPCOMMAND_Canon_RemoteReleaseOff);
}

// The u32 (or u16, i32) at offset of a record view; false when the record
// is too short for it.
inline bool field(const mtpbuffer_t& record, uint64_t offset, uint32_t& out) {
  uint64_t at = offset;
  return mtpbuffer_extract(record, at, out);
}
inline bool field(const mtpbuffer_t& record, uint64_t offset, int32_t& out) {
  uint64_t at = offset;
  return mtpbuffer_extract(record, at, out);
}
inline bool field(const mtpbuffer_t& record, uint64_t offset, uint16_t& out) {
  uint64_t at = offset;
  return mtpbuffer_extract(record, at, out);
}

// A filled descriptor, or null; no refresh and no camera traffic.
inline mtpdevicepropdesc_t* filled(mtpdevice_t& d, mtpproperty_t code) {
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, code);
  return desc && desc->is_valid ? desc : nullptr;
}

// A scalar current value; 0 for anything else.
inline uint32_t value_of(const mtpdevicepropdesc_t& desc) {
  const mtpdatatype_t t = desc.current_value.type;
  return t >= MTPDATATYPE_INT8 && t <= MTPDATATYPE_UINT64 ? mtpdatavalue_to_uint(desc.current_value) : 0;
}

// Writes a UINT32 through the device's setter (and so the write hook).
bool write_u32(mtpdevice_t& d, mtpproperty_t code, uint32_t value);

// Live view counts as on by the output device: above 1 on the late models,
// not 0 on the others.
inline bool liveview_is_on(const mtpdevice_t& d, uint32_t output_device) {
  return d.canon.is_late_model ? output_device > 1 : output_device != 0;
}

// The event name for the log.
inline const char* event_name(const mtpdevice_t& d, uint32_t type) {
  return string_cstr(mtpevent_to_str(d.protocol, mtpevent_t(type)));
}
inline const char* property_name(const mtpdevice_t& d, mtpproperty_t code) {
  return string_cstr(mtpproperty_to_str(d.protocol, code));
}

}  // namespace canon
}  // namespace tl
