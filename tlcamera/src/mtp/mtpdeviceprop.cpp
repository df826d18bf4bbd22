// PTP device properties: the description table, lazy re-reads of what is
// stale, writes, and the camera server's entry points to the bindings.
#include <cstdio>

#include "mtp/mtpdevice_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

namespace {

// Logs a property's current value when mtpdevice_get_deviceprop sees its version change. The early
// return skips the formatting when Info is off. Without a compute_str hook the value prints as
// empty text.
void log_value(mtpdevice_t& d, const mtpdevicepropdesc_t& desc) {
  if (!log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera)) return;
  scratch_t text;
  string_clear(text);
  if (d.hooks.compute_str) d.hooks.compute_str(d, text, desc.current_value, desc.property);
  // A code without a name for the camera's protocol is shown as its number.
  char code[8];
  // Points at the buffer that the else branch fills. The mask keeps the number to four hex digits,
  // so 0x5007 prints as "5007" and fits the eight bytes with its terminator.
  const char* name = code;
  if (mtpproperty_is_valid(d.protocol, desc.property))
    name = string_cstr(mtpproperty_to_str(d.protocol, desc.property));
  else
    std::snprintf(code, sizeof code, "%04x", unsigned(desc.property) & 0xFFFFu);
  TL_LOG_INFO(Camera, "%s] PTP property value: %s - %s", TL_MTP_SERIAL(d), name, TL_LOG_TEXT(text.str));
}

// Both setters end here. A missing hook counts as a refused write, yet the value is still marked
// stale and the work flagged.
bool write(mtpdevice_t& d, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value) {
  const bool ok = d.hooks.write_devicepropvalue && d.hooks.write_devicepropvalue(d, desc, value);
  // Read back at the next update begin, whatever the camera answered.
  desc.value_stale = true;
  mtpdevice_set_delta(d, PROPERTY_WORK);
  return ok;
}

}  // namespace

mtpdevicepropdesc_t* mtpdevice_find_deviceprop(mtpdevice_t& d, mtpproperty_t code) {
  mtpdevicepropdesc_t* desc = nullptr;
  if (!hashtable_find(d.deviceprops, code, desc)) return nullptr;
  return desc;
}

// Re-reads only what is stale, description first. A read that goes through mtpdevicepropdesc_parse
// clears both marks, so the value read after it is skipped. Returns null for an unknown code, a
// missing or failed read hook, or a record that never parsed.
mtpdevicepropdesc_t* mtpdevice_get_deviceprop(mtpdevice_t& d, mtpproperty_t code, bool refresh) {
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, code);
  if (!desc) return nullptr;
  if (refresh) {
    desc->value_stale = true;
    desc->desc_stale = true;
    mtpdevice_set_delta(d, PROPERTY_WORK);
  }
  // The version is noted before the reads, so the comparison at the end logs only values that
  // changed during this call.
  version_t seen;
  version_init(seen);
  version_set(seen, desc->value_version);
  if (desc->desc_stale && !(d.hooks.read_devicepropdesc && d.hooks.read_devicepropdesc(d, *desc))) return nullptr;
  if (desc->value_stale && !(d.hooks.read_devicepropvalue && d.hooks.read_devicepropvalue(d, *desc))) return nullptr;
  if (!desc->is_valid) return nullptr;
  if (version_ne(seen, desc->value_version)) log_value(d, *desc);
  return desc;
}

// Picks the value by its position in the data set last parsed; nothing is re-read here. With three
// values, indexes 0 to 2 are accepted and 3 is refused.
bool mtpdevice_set_deviceprop(mtpdevice_t& d, mtpproperty_t code, uint64_t index) {
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, code);
  if (!desc || index >= mtpdatavalue_num_elements(desc->dataset.values)) return false;
  mtpdatavalue_t value = mtpdatavalue_get_element(desc->dataset.values, index);
  const bool ok = write(d, *desc, value);
  mtpdatavalue_term(value);
  return ok;
}

bool mtpdevice_set_deviceprop(mtpdevice_t& d, mtpproperty_t code, const mtpdatavalue_t& value) {
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, code);
  if (!desc) return false;
  return write(d, *desc, value);
}

// The property work is flagged even when the camera has no such property.
void mtpdevice_invalidate_deviceprop(mtpdevice_t& d, mtpproperty_t code) {
  mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, code);
  if (desc) mtpdevicepropdesc_invalidate(*desc);
  mtpdevice_set_delta(d, PROPERTY_WORK);
}

// The unsigned cast turns a negative type into a huge number, so one comparison guards both ends
// of the properties array.
bool mtpdevice_set_cameraproperty(mtpdevice_t& d, camerapropertytype_t type, const string_t& text) {
  if (!TL_ASSERT(unsigned(type) < CAMERA_NUM_PROPERTIES)) return false;
  if (!mtpdevice_is_ready(d)) return false;
  return mtpcameraproperty_set(d.properties[type], d, text);
}

bool mtpdevice_increment_cameraproperty(mtpdevice_t& d, camerapropertytype_t type, int32_t steps) {
  if (!TL_ASSERT(unsigned(type) < CAMERA_NUM_PROPERTIES)) return false;
  if (!mtpdevice_is_ready(d)) return false;
  return mtpcameraproperty_increment(d.properties[type], d, steps);
}

}  // namespace tl
