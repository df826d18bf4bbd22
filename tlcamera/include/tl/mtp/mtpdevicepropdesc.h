// The DevicePropDesc dataset of one device property.
//
// The PTP device keeps one record per property: its type, whether it can be
// set, its default and current values and the form of its allowed values.
// The stale marks say what must be read again from the camera; the versions
// let observers notice a new description or value without a callback.
// `raw` keeps the bytes last parsed, so reading an unchanged description is
// cheap and changes no version.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdataset.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tl/mtp/mtptables.h"

namespace tl {

struct mtpdevicepropdesc_t {
  mtpprotocol_t protocol;  // the dialect that names `property`
  mtpproperty_t property;
  version_t value_version;
  version_t desc_version;
  bool is_valid;
  bool value_stale;
  bool desc_stale;
  uint16_t code;
  uint16_t datatype;
  uint8_t getset;
  mtpdatavalue_t default_value;
  mtpdatavalue_t current_value;
  uint8_t formflag;
  mtpdataset_t dataset;
  buffer_t raw;
};

void mtpdevicepropdesc_init(mtpdevicepropdesc_t& desc);
void mtpdevicepropdesc_term(mtpdevicepropdesc_t& desc);
void mtpdevicepropdesc_alloc(mtpdevicepropdesc_t& desc, mtpprotocol_t protocol, mtpproperty_t property);
// Logs the field that failed. Bytes equal to those of the last successful
// parse return true at once and only clear the stale marks: no field or
// version changes and pos does not move.
// Forgets every field read from the camera (not the raw bytes): no longer valid.
void mtpdevicepropdesc_clear_fields(mtpdevicepropdesc_t& desc);
// The fields from pos in the standard layout, vendor_byte when a vendor's
// layout puts one more byte after getset; the caller marks it valid. False,
// with an Error log, when the bytes end early or name another property.
bool mtpdevicepropdesc_parse_fields(mtpdevicepropdesc_t& desc, const mtpbuffer_t& buf, uint64_t& pos, bool vendor_byte);
bool mtpdevicepropdesc_parse(mtpdevicepropdesc_t& desc, const mtpbuffer_t& buf, uint64_t& pos);
// Reads a new current value (a GetDevicePropValue answer); a value that
// cannot be read leaves the previous one in place.
bool mtpdevicepropdesc_update(mtpdevicepropdesc_t& desc, const mtpbuffer_t& buf, uint64_t& pos);
void mtpdevicepropdesc_invalidate(mtpdevicepropdesc_t& desc);
void mtpdevicepropdesc_to_str(const mtpdevicepropdesc_t& desc, string_t& text, int width);

}  // namespace tl
