// DevicePropDesc: parsing, value updates, stale marks and printing.
#include "tl/mtp/mtpdevicepropdesc.h"

#include <cstring>

#include "tl/core/context.h"
#include "tl/core/log.h"

namespace tl {

namespace {

// The payload from pos to its end (empty when pos is past it).
void rest_of_payload(const mtpbuffer_t& buf, uint64_t pos, const uint8_t*& data, uint64_t& size) {
  // For 20 bytes, pos 12 gives the last 8. At pos 20 or beyond, size is 0 and data still points at
  // the start, so callers must go by size.
  const uint64_t n = mtpbuffer_num_bytes(buf);
  data = mtpbuffer_ptr(buf);
  size = 0;
  if (data && pos < n) {
    data += pos;
    size = n - pos;
  }
}

const char* property_name(const mtpdevicepropdesc_t& desc) {
  return string_cstr(mtpproperty_to_str(desc.protocol, desc.property));
}

// A value for the log: string values are camera text, escaped like every outside text.
void append_value(string_t& text, const mtpdatavalue_t& value) {
  scratch_t v;
  string_clear(v.str);
  mtpdatavalue_to_str(value, v.str);
  log_append_text(text, v.str);
}

}  // namespace

// Both stale marks start set and is_valid starts false, so the first mtpdevice_get_deviceprop has
// to read the description and the value.
void mtpdevicepropdesc_init(mtpdevicepropdesc_t& desc) {
  desc.protocol = MTPPROTOCOL_Standard;
  desc.property = mtpproperty_t(0);
  version_init(desc.value_version);
  version_init(desc.desc_version);
  version_alloc(desc.value_version);
  version_alloc(desc.desc_version);
  desc.is_valid = false;
  desc.value_stale = true;
  desc.desc_stale = true;
  desc.code = 0x5000;
  desc.datatype = 0;
  desc.getset = 0;
  mtpdatavalue_init(desc.default_value);
  mtpdatavalue_init(desc.current_value);
  desc.formflag = 0;
  mtpdataset_init(desc.dataset, MTPDATASETFORM_None, MTPDATATYPE_Unknown);
  buffer_init(desc.raw);
}

void mtpdevicepropdesc_term(mtpdevicepropdesc_t& desc) {
  version_term(desc.value_version);
  version_term(desc.desc_version);
  mtpdatavalue_term(desc.default_value);
  mtpdatavalue_term(desc.current_value);
  mtpdataset_term(desc.dataset);
  buffer_term(desc.raw);
  desc.is_valid = false;
}

// Must run before the first parse, which rejects a payload whose code differs from property. The
// protocol kept is the one derived for this property, and it may differ from the one passed in.
void mtpdevicepropdesc_alloc(mtpdevicepropdesc_t& desc, mtpprotocol_t protocol, mtpproperty_t property) {
  desc.property = property;
  desc.protocol = mtpproperty_to_protocol(protocol, property);
}

// Resets only what a payload fills in. The property, protocol, versions, stale marks and raw bytes
// stay, and mtpdevicepropdesc_parse relies on that: it stores raw before calling this.
void mtpdevicepropdesc_clear_fields(mtpdevicepropdesc_t& desc) {
  desc.is_valid = false;
  desc.code = 0x5000;
  desc.datatype = 0;
  desc.getset = 0;
  mtpdatavalue_term(desc.default_value);
  mtpdatavalue_term(desc.current_value);
  desc.formflag = 0;
  mtpdataset_term(desc.dataset);
  mtpdataset_init(desc.dataset, MTPDATASETFORM_None, MTPDATATYPE_Unknown);
}

// Reads the fields in payload order, advancing pos as it goes. A failure returns at once with the
// record half filled, and is_valid is never set here: the caller clears the fields first and marks
// the record valid after success.
bool mtpdevicepropdesc_parse_fields(mtpdevicepropdesc_t& desc, const mtpbuffer_t& buf, uint64_t& pos,
                                    bool vendor_byte) {
#define TL_READ_FIELD(ok, field) \
  if (!(ok)) { \
    TL_LOG_ERROR(Camera, "failed to extract PTP propertyinfo: %s (%s)", field, property_name(desc)); \
    return false; \
  }
  TL_READ_FIELD(mtpbuffer_extract(buf, pos, desc.code), "code")
  TL_READ_FIELD(mtpbuffer_extract(buf, pos, desc.datatype), "datatype")
  TL_READ_FIELD(mtpbuffer_extract(buf, pos, desc.getset), "getset")
  if (vendor_byte) {
    // Read only to move pos past it; the value is dropped.
    uint8_t unused = 0;
    mtpbuffer_extract(buf, pos, unused);
  }
  // Checked before any value is parsed, so an answer for another property cannot fill this record.
  if (desc.code != desc.property) {
    TL_LOG_ERROR(Camera, "PTP propertyinfo code mismatch");
    return false;
  }
  const mtpdatatype_t type = mtpdatatype_t(desc.datatype);
  // The values take their type from the datatype field just read, so it must be set before they
  // are parsed.
  mtpdatavalue_alloc(desc.default_value, type);
  mtpdatavalue_alloc(desc.current_value, type);
  TL_READ_FIELD(mtpdatavalue_parse(desc.default_value, buf, pos), "default_value")
  TL_READ_FIELD(mtpdatavalue_parse(desc.current_value, buf, pos), "current_value")
  TL_READ_FIELD(mtpbuffer_extract(buf, pos, desc.formflag), "formflag")
  mtpdataset_term(desc.dataset);
  // The form and type read above decide how the rest is parsed, so the data set is rebuilt with
  // both first.
  mtpdataset_init(desc.dataset, mtpdatasetform_t(desc.formflag), type);
  TL_READ_FIELD(mtpdataset_parse(desc.dataset, buf, pos), "dataset")
#undef TL_READ_FIELD
  return true;
}

bool mtpdevicepropdesc_parse(mtpdevicepropdesc_t& desc, const mtpbuffer_t& buf, uint64_t& pos) {
  const uint8_t* rest = nullptr;
  uint64_t rest_size = 0;
  // Taken before parsing moves pos. A null payload gives size 0, which cannot equal the size of a
  // non-empty raw, so memcmp is not reached with a null pointer.
  rest_of_payload(buf, pos, rest, rest_size);
  // Unchanged bytes give the last parse's result without reading them again.
  // After a success the record is as fresh as a new read would make it (an
  // owner that invalidated it re-reads until the stale marks clear); bytes
  // that failed are read again, so they fail again with the field logged.
  if (desc.is_valid && desc.code == desc.property && buffer_not_empty(desc.raw) &&
      buffer_num_bytes(desc.raw) == rest_size && std::memcmp(buffer_ptr(desc.raw), rest, rest_size) == 0) {
    desc.value_stale = false;
    desc.desc_stale = false;
    return true;
  }
  // Raw keeps everything up to the payload's end, so a difference after the last parsed field also
  // forces a full parse.
  if (rest_size != 0)
    buffer_set(desc.raw, rest, rest_size);
  else
    buffer_clear(desc.raw);

  // Drops is_valid too, so a parse that fails below leaves a record mtpdevice_get_deviceprop will
  // not hand out.
  mtpdevicepropdesc_clear_fields(desc);
  if (!mtpdevicepropdesc_parse_fields(desc, buf, pos, false)) return false;
  mtpdataset_fill(desc.dataset);

  desc.is_valid = true;
  desc.value_stale = false;
  desc.desc_stale = false;
  // Both versions rise after a full parse even if the current value came out the same, unlike in
  // mtpdevicepropdesc_update.
  version_incr(desc.desc_version);
  version_incr(desc.value_version);
  return true;
}

// Reads a bare value into current_value, whose type was set by an earlier description parse. It
// leaves is_valid and desc_stale alone.
bool mtpdevicepropdesc_update(mtpdevicepropdesc_t& desc, const mtpbuffer_t& buf, uint64_t& pos) {
  mtpdatavalue_scope previous;
  // Serves both to restore the value after a failed read and to tell whether a good one changed
  // it.
  mtpdatavalue_set(previous, desc.current_value);
  if (!mtpdatavalue_parse(desc.current_value, buf, pos)) {
    // A half-read array would pass for the camera's value.
    mtpdatavalue_set(desc.current_value, previous);
    TL_LOG_ERROR(Camera, "failed to extract PTP propertyinfo: current_value (%s)", property_name(desc));
    return false;
  }
  // Reached only on success; after a failure the mark stays as it was, so a stale value is asked
  // for again.
  desc.value_stale = false;
  // Reading the same value again keeps the version, so mtpdevice_get_deviceprop does not log it.
  if (mtpdatavalue_ne(desc.current_value, previous)) version_incr(desc.value_version);
  return true;
}

// The old fields, raw bytes and is_valid are kept, so an identical payload can clear the marks
// through the shortcut in mtpdevicepropdesc_parse. The versions rise at once, before any re-read.
void mtpdevicepropdesc_invalidate(mtpdevicepropdesc_t& desc) {
  desc.value_stale = true;
  desc.desc_stale = true;
  version_incr(desc.desc_version);
  version_incr(desc.value_version);
}

// Appends to text without clearing it. The "%*s" with an empty string pads each line by width
// spaces, so a width of 4 indents by four.
void mtpdevicepropdesc_to_str(const mtpdevicepropdesc_t& desc, string_t& text, int width) {
  string_appendf(text, "\n%*sProperty:  %s", width, "", property_name(desc));
  string_appendf(text, "\n%*sData type: %s", width, "", string_cstr(mtpdatatype_to_str(mtpdatatype_t(desc.datatype))));
  string_appendf(text, "\n%*sGet/Set:   %u", width, "", unsigned(desc.getset));
  string_appendf(text, "\n%*sDefault:   ", width, "");
  append_value(text, desc.default_value);
  string_appendf(text, "\n%*sCurrent:   ", width, "");
  append_value(text, desc.current_value);
  string_appendf(text, "\n%*sForm flag: %s", width, "",
                 string_cstr(mtpdatasetform_to_str(mtpdatasetform_t(desc.formflag))));
  if (desc.formflag != 0) string_appendf(text, "\n%*sData set:  ", width, "");
  append_value(text, desc.dataset.values);
}

}  // namespace tl
