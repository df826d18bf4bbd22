// Canon EOS properties: descriptors built from GetEvent records, writes as
// SetDevicePropValueEx records, the image-format, custom-function and focus
// codecs, display texts, the camera property bindings, the storage mode, the
// camera clock and the battery.
//
// [SECTION] Descriptor hooks
// [SECTION] Descriptors from GetEvent records
// [SECTION] Enumeration completion
// [SECTION] Image format
// [SECTION] Custom functions and focus information
// [SECTION] Bindings and display texts
// [SECTION] Storage mode
// [SECTION] Clock and battery
#include "mtp/canon/mtpdevice_canon_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtputil.h"

namespace tl {

namespace {

// The function number mtpdevice_canon_customfuncex_decode looks for. Finding it records the group
// that mirror lockup writes need.
constexpr uint32_t MLU_FUNCTION = 0x60F;

// Descriptors of the standard protocol are handed to the generic hooks; the rest follow the Canon
// rules below.
bool is_standard(const mtpdevicepropdesc_t& desc) { return desc.protocol == MTPPROTOCOL_Standard; }

// Appends a scalar (or a text, to a text list) to an array value of its type.
bool append_element(mtpdatavalue_t& list, const mtpdatavalue_t& e) {
  // Refuses an element that does not belong in the list, such as a UINT32 for a list of UINT64, so
  // that the switch never fills an array member of another type.
  if (mtpdatatype_to_array(e.type) != list.type) return false;
  switch (e.type) {
    case MTPDATATYPE_INT8: return array_append(list.ai8, e.i8);
    case MTPDATATYPE_UINT8: return array_append(list.au8, e.u8);
    case MTPDATATYPE_INT16: return array_append(list.ai16, e.i16);
    case MTPDATATYPE_UINT16: return array_append(list.au16, e.u16);
    case MTPDATATYPE_INT32: return array_append(list.ai32, e.i32);
    case MTPDATATYPE_UINT32: return array_append(list.au32, e.u32);
    case MTPDATATYPE_INT64: return array_append(list.ai64, e.i64);
    case MTPDATATYPE_UINT64: return array_append(list.au64, e.u64);
    case MTPDATATYPE_STR: return stringarray_append(list.astr, e.str);
    default: return false;
  }
}

// A scalar of the list's element type with the value.
void make_element(mtpdatavalue_t& e, const mtpdatavalue_t& list, uint64_t value) {
  // The type comes from the list, not from the value, so the element can be compared with the list
  // and appended to it. The casts keep only the bits that fit.
  mtpdatavalue_alloc(e, mtpdatatype_from_array(list.type));
  switch (e.type) {
    case MTPDATATYPE_INT8: e.i8 = int8_t(value); break;
    case MTPDATATYPE_UINT8: e.u8 = uint8_t(value); break;
    case MTPDATATYPE_INT16: e.i16 = int16_t(value); break;
    case MTPDATATYPE_UINT16: e.u16 = uint16_t(value); break;
    case MTPDATATYPE_INT32: e.i32 = int32_t(value); break;
    case MTPDATATYPE_UINT32: e.u32 = uint32_t(value); break;
    case MTPDATATYPE_INT64: e.i64 = int64_t(value); break;
    case MTPDATATYPE_UINT64: e.u64 = value; break;
    default: break;
  }
}

// Appends the value when the list lacks it; true when it did.
bool ensure_value(mtpdatavalue_t& list, uint64_t value) {
  mtpdatavalue_scope e;
  make_element(e, list, value);
  // False both for a value that is already there and for a list that does not hold integers, so
  // callers read false as nothing changed.
  if (!mtpdatatype_is_integer(e->type) || mtpdatavalue_contains(list, e)) return false;
  return append_element(list, e);
}

// Puts four bytes into a transfer buffer. The function of the same name in canon:: sets a camera
// property instead.
bool write_u32(mtpbuffer_t& buf, uint32_t v) { return mtpbuffer_write(buf, v); }

}  // namespace

bool mtpdevice_canon_is_imageformat(mtpproperty_t code) {
  return code == MTPPROPERTY_Canon_ImageFormat || code == MTPPROPERTY_Canon_ImageFormatCF ||
         code == MTPPROPERTY_Canon_ImageFormatSD || code == MTPPROPERTY_Canon_ImageFormatExtHD;
}

// ---- [SECTION] Descriptor hooks -----------------------------------------------------------------

bool mtpdevice_canon_read_devicepropdesc(mtpdevice_t& d, mtpdevicepropdesc_t& desc) {
  // Only standard properties are asked for over USB.
  if (is_standard(desc)) return mtpdevice_generic_read_devicepropdesc(d, desc);
  // Kept up to date by the GetEvent records; nothing to ask.
  desc.desc_stale = false;
  return true;
}

bool mtpdevice_canon_read_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc) {
  if (is_standard(desc)) return mtpdevice_generic_read_devicepropvalue(d, desc);
  // Without a GetEvent record there is no value to offer, and this hook cannot fetch one.
  if (!desc.is_valid) return false;
  // The value held is taken as current, and for everything but the serial number that completes
  // the read.
  desc.value_stale = false;
  if (desc.property != MTPPROPERTY_Canon_SerialNumber) return true;
  // The value arrives in a later GetEvent record.
  const uint32_t param = uint32_t(desc.property);
  // True means only that the camera took the request; until the record arrives, the descriptor
  // keeps its old value.
  return mtpdevice_execute(d, MTPCOMMAND_Canon_RequestDevicePropValue, &param, 1);
}

// Builds one record: its total size, the property code, then the value. The size counts its own 4
// bytes and the 4 of the code, which is where the 8 added to each payload comes from.
bool mtpdevice_canon_write_devicepropvalue(mtpdevice_t& d, mtpdevicepropdesc_t& desc, const mtpdatavalue_t& value) {
  if (is_standard(desc)) return mtpdevice_generic_write_devicepropvalue(d, desc, value);
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  // The buffer is borrowed from the context, so anything left in it must go before the record is
  // built.
  mtpbuffer_clear(buf);
  const mtpdevicecanon_t& c = d.canon;
  bool ok = false;
  if (mtpdevice_canon_is_imageformat(desc.property)) {
    // One image entry takes 20 bytes, which makes a record of 28. A value that is not the packed
    // UINT64 gives 0 and fails the write.
    const uint64_t n = mtpdevice_canon_imageformat_num_bytes(value);
    ok = n != 0 && write_u32(buf, uint32_t(n + 8)) && write_u32(buf, uint32_t(desc.property)) &&
         mtpdevice_canon_imageformat_encode(buf, value);
  } else if (desc.property == MTPPROPERTY_Canon_MirrorLockupState) {
    // Both stay -1 until a CustomFuncEx record has shown where the function sits. Before that only
    // MirrorUpSetting can be used, and if the camera does not list it, the write fails.
    if (c.mlu_function != -1 && c.mlu_group != -1) {
      // 40 is the 32-byte body from mtpdevice_canon_customfuncex_encode plus the 8-byte header.
      // The record goes out under the CustomFuncEx code, not the code of the descriptor being
      // written.
      ok = write_u32(buf, 40) && write_u32(buf, MTPPROPERTY_Canon_CustomFuncEx) &&
           mtpdevice_canon_customfuncex_encode(d, buf, uint32_t(c.mlu_group), uint32_t(c.mlu_function), value);
    } else if (mtpdevice_lists(d, MTPPROPERTY_Canon_MirrorUpSetting)) {
      const uint64_t n = mtpdatavalue_num_bytes(value);
      ok = n != 0 && write_u32(buf, uint32_t(n + 8)) && write_u32(buf, MTPPROPERTY_Canon_MirrorUpSetting) &&
           mtpbuffer_write(buf, value);
    }
  } else {
    const uint64_t n = mtpdatavalue_num_bytes(value);
    // A plain UINT32 makes a record of 12 bytes: 12, the code, the value.
    ok = n != 0 && write_u32(buf, uint32_t(n + 8)) && write_u32(buf, uint32_t(desc.property)) &&
         mtpbuffer_write(buf, value);
  }
  // Leaves before anything is sent, so a half-filled record never reaches the camera.
  if (!ok) {
    TL_LOG_ERROR(Camera, "%s] failed to fill PTP transfer buffer", TL_MTP_SERIAL(d));
    return false;
  }
  return mtpdevice_write(d, buf, MTPCOMMAND_Canon_SetDevicePropValueEx, nullptr, 0);
}

// ---- [SECTION] Descriptors from GetEvent records ------------------------------------------------

bool mtpdevice_canon_devicepropdesc_parse(mtpdevice_t& d, mtpdevicepropdesc_t& desc, mtpproperty_t code,
                                          const mtpbuffer_t* buffer, uint64_t& pos) {
  // Image formats are held packed in a UINT64, the serial number as text and everything else as
  // UINT32, whatever width the camera uses elsewhere.
  const bool image = mtpdevice_canon_is_imageformat(code);
  const mtpdatatype_t type = image                                    ? MTPDATATYPE_UINT64
                             : code == MTPPROPERTY_Canon_SerialNumber ? MTPDATATYPE_STR
                                                                      : MTPDATATYPE_UINT32;
  const mtpdatasetform_t form =
      code == MTPPROPERTY_Canon_SerialNumber ? MTPDATASETFORM_None : MTPDATASETFORM_Enumeration;
  // Values and choices are rebuilt only for a new descriptor or a changed type. Otherwise the
  // current value outlives a new list of choices.
  const bool fresh = !desc.is_valid || desc.datatype != type;
  if (fresh) {
    mtpdatavalue_term(desc.default_value);
    mtpdatavalue_term(desc.current_value);
    mtpdatavalue_alloc(desc.default_value, type);
    mtpdatavalue_alloc(desc.current_value, type);
    mtpdataset_term(desc.dataset);
    mtpdataset_init(desc.dataset, form, type);
  }
  if (code != desc.property) {
    TL_LOG_ERROR(Camera, "%s] PTP propertyinfo code mismatch", TL_MTP_SERIAL(d));
    return false;
  }
  desc.is_valid = true;
  // Both flags are cleared again by the read hooks above.
  desc.value_stale = true;
  desc.desc_stale = true;
  desc.code = uint16_t(code);
  desc.datatype = uint16_t(type);
  // Not writeable until mtpdevice_canon_devicepropdesc_fill_enum has counted the choices.
  desc.getset = 0;
  desc.formflag = uint8_t(form);
  // Bindings compare these versions with the ones they saw last, as
  // mtpdevice_canon_get_storagemode does, so a change without an increment would go unnoticed.
  version_incr(desc.value_version);
  version_incr(desc.desc_version);
  // A null buffer brings no list, and the choices already held are kept.
  if (buffer) {
    mtpdatavalue_t& values = desc.dataset.values;
    // A list from the camera replaces the old one as a whole; nothing is merged.
    mtpdatavalue_clear(values);
    uint32_t count = 0;
    mtpbuffer_extract(*buffer, pos, count);
    // The list ends at the first value that does not decode, whatever the
    // count says: the record's bytes bound it.
    mtpdatavalue_scope element;
    for (uint32_t i = 0; i < count; ++i) {
      if (image) {
        if (!mtpdevice_canon_imageformat_decode(*buffer, pos, element)) break;
      } else {
        mtpdatavalue_alloc(element, type);
        if (!mtpdatavalue_parse(element, *buffer, pos)) break;
      }
      if (!append_element(values, element)) break;
    }
    // A new descriptor has no value yet, so the first choice stands in until a value record
    // arrives. A descriptor that already had a value keeps it.
    if (fresh && mtpdatavalue_num_elements(values) != 0) {
      mtpdatavalue_t first = mtpdatavalue_get_element(values, 0);
      mtpdatavalue_set(desc.current_value, first);
      mtpdatavalue_term(first);
    }
  }
  mtpdevice_canon_devicepropdesc_fill_enum(desc);
  return true;
}

bool mtpdevice_canon_devicepropdesc_update(mtpdevice_t& d, mtpdevicepropdesc_t& desc, const mtpbuffer_t& buffer,
                                           uint64_t& pos) {
  // Each layout has its own decoder. The generic update handles the plain values and is the only
  // branch that writes its own error message.
  const mtpproperty_t code = desc.property;
  bool ok = false;
  bool logged = false;
  if (mtpdevice_canon_is_imageformat(code)) {
    mtpdatavalue_scope v;
    // Decoded into a temporary first, so a broken record leaves the current value alone.
    ok = mtpdevice_canon_imageformat_decode(buffer, pos, v);
    if (ok) mtpdatavalue_set(desc.current_value, v);
  } else if (code == MTPPROPERTY_Canon_CustomFuncEx) {
    // This decoder only notes where mirror lockup sits in d.canon; it does not store anything in
    // the current value passed to it.
    ok = mtpdevice_canon_customfuncex_decode(d, buffer, pos, desc.current_value);
  } else if (code == MTPPROPERTY_Canon_SerialNumber) {
    string_scope text;
    ok = mtpbuffer_canon_extract(buffer, pos, text);
    if (ok) {
      mtpdatavalue_alloc(desc.current_value, MTPDATATYPE_STR);
      string_set(desc.current_value.str, text);
    }
  } else if (code == MTPPROPERTY_Canon_FocusInfoEx) {
    mtpdatavalue_scope v;
    ok = mtpdevice_canon_focusinfoex_decode(buffer, pos, v);
    if (ok) mtpdatavalue_set(desc.current_value, v);
  } else {
    // Logs what failed itself.
    ok = mtpdevicepropdesc_update(desc, buffer, pos);
    if (!ok) logged = true;
  }
  if (!ok && !logged)
    TL_LOG_ERROR(Camera, "failed to extract PTP propertyinfo: current_value (%s)", canon::property_name(d, code));
  if (ok) {
    // The version moves only on success, so a failed record does not make the bindings evaluate
    // the value again.
    desc.value_stale = true;
    version_incr(desc.value_version);
  }
  // The choices depend on the current value: it has to be among them, and for mirror lockup it
  // decides the whole list.
  mtpdevice_canon_devicepropdesc_fill_enum(desc);
  return ok;
}

// ---- [SECTION] Enumeration completion -----------------------------------------------------------

void mtpdevice_canon_devicepropdesc_fill_enum(mtpdevicepropdesc_t& desc) {
  // Properties without a list, such as the serial number, have nothing to complete.
  if (desc.formflag != MTPDATASETFORM_Enumeration) return;
  mtpdatavalue_t& values = desc.dataset.values;
  bool changed = false;
  switch (desc.property) {
    case MTPPROPERTY_Canon_FocusMode:
      // Manual focus is always offered.
      changed = ensure_value(values, 3) || changed;
      break;
    case MTPPROPERTY_Canon_CaptureDestination:
      // Card and Disk are always offered. Disk + card (6) is not made up: a
      // camera without it gets Both through the pending storage mode.
      changed = ensure_value(values, 2) || changed;
      // The call stands to the left of ||, so it runs even when the value before it was already
      // added.
      changed = ensure_value(values, 4) || changed;
      break;
    case MTPPROPERTY_Canon_MirrorLockupState:
      // Mirror up can only be released, not chosen.
      desc.desc_stale = true;
      // The list is rebuilt on each pass, so the version moves here without comparing old and new.
      version_incr(desc.desc_version);
      mtpdatavalue_clear(values);
      // With a current value of 2 the list is {2}. The rule for short lists below empties it, the
      // current value is put back, and one choice makes the property read-only. With 0 or 1 the
      // list is {0, 1} and it can be written.
      if (mtpdatatype_is_integer(desc.current_value.type) && mtpdatavalue_to_uint(desc.current_value) == 2) {
        ensure_value(values, 2);
      } else {
        ensure_value(values, 0);
        ensure_value(values, 1);
      }
      break;
    default: break;
  }
  // Fewer than two entries are no real choice. The list is emptied so that only the current value
  // remains: {3} with a current value of 5 becomes {5}, not {3, 5}, and cannot be written.
  if (mtpdatavalue_num_elements(values) < 2) {
    desc.desc_stale = true;
    version_incr(desc.desc_version);
    mtpdatavalue_clear(values);
  }
  // The current value is always among the choices.
  if (mtpdatatype_is_integer(desc.current_value.type) && !mtpdatavalue_contains(values, desc.current_value))
    changed = append_element(values, desc.current_value) || changed;
  // Decided after the current value was added, since that can bring the count to two: only a list
  // with more than one entry is writeable.
  desc.getset = mtpdatavalue_num_elements(values) > 1 ? 1 : 0;
  // A list that grew here is a new range for the bindings.
  if (changed) version_incr(desc.desc_version);
}

// ---- [SECTION] Image format ---------------------------------------------------------------------

bool mtpdevice_canon_imageformat_decode(const mtpbuffer_t& buffer, uint64_t& pos, mtpdatavalue_t& value) {
  // Reads through a copy of the position, so a failed decode leaves the caller's pos where it was.
  uint64_t at = pos;
  uint32_t count = 0;
  if (!mtpbuffer_extract(buffer, at, count)) return false;
  // Byte 0 holds the count, at most 2. Bytes 1 and 2 hold the kinds, 3 and 4 the sizes, 5 and 6
  // the compressions of the first and second entry. One entry with kind 1, size 0 and compression
  // 3 packs to 0x30000000101.
  uint64_t packed = count < 2 ? count : 2;
  // Every entry is read, packed or not, so what follows stays in step.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0, kind = 0, image_size = 0, compression = 0;
    // The entry's own size is read to move past it but is not used. A count larger than the data
    // ends here, at the first field that is missing.
    if (!mtpbuffer_extract(buffer, at, size) || !mtpbuffer_extract(buffer, at, kind) ||
        !mtpbuffer_extract(buffer, at, image_size) || !mtpbuffer_extract(buffer, at, compression))
      return false;
    // There is room for two entries; further ones are read and dropped, and only the low byte of
    // each field is kept.
    if (i < 2) {
      packed |= uint64_t(kind & 0xFF) << (8 * (1 + i));
      packed |= uint64_t(image_size & 0xFF) << (8 * (3 + i));
      packed |= uint64_t(compression & 0xFF) << (8 * (5 + i));
    }
  }
  pos = at;
  mtpdatavalue_alloc(value, MTPDATATYPE_UINT64);
  value.u64 = packed;
  return true;
}

namespace {

uint32_t entry_count(uint64_t packed) {
  // Held to 2 even if byte 0 says more, because a third entry would read bytes that belong to the
  // next field.
  const uint32_t n = uint32_t(packed & 0xFF);
  return n < 2 ? n : 2;
}
// The byte argument is where the field starts: 1 for kind, 3 for size, 5 for compression. Size of
// the second entry is entry_byte(packed, 3, 1), which is byte 4.
uint32_t entry_byte(uint64_t packed, unsigned byte, uint32_t entry) {
  return uint32_t((packed >> (8 * (byte + entry))) & 0xFF);
}

}  // namespace

// The reverse of mtpdevice_canon_imageformat_decode for up to two entries: the count, then four
// 32-bit numbers for each.
bool mtpdevice_canon_imageformat_encode(mtpbuffer_t& buffer, const mtpdatavalue_t& value) {
  if (value.type != MTPDATATYPE_UINT64) return false;
  const uint64_t packed = value.u64;
  const uint32_t n = entry_count(packed);
  if (!write_u32(buffer, n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // 16 is the entry's size in bytes: four 32-bit fields, counting the size itself.
    if (!write_u32(buffer, 16) || !write_u32(buffer, entry_byte(packed, 1, i)) ||
        !write_u32(buffer, entry_byte(packed, 3, i)) || !write_u32(buffer, entry_byte(packed, 5, i)))
      return false;
  }
  return true;
}

// Must agree with what the encoder writes, since the write hook puts this into the record header:
// 20 bytes for one entry, 36 for two. 0 marks a value that cannot be encoded.
uint64_t mtpdevice_canon_imageformat_num_bytes(const mtpdatavalue_t& value) {
  if (value.type != MTPDATATYPE_UINT64) return 0;
  return 4 + 16 * uint64_t(entry_count(value.u64));
}

// Each entry is a file of its own, so RAW with JPEG counts as 2. A value that is not packed counts
// as 1, but a packed value without entries gives 0.
uint32_t mtpdevice_canon_imageformat_photos_per_capture(const mtpdatavalue_t& value) {
  if (value.type != MTPDATATYPE_UINT64) return 1;
  return entry_count(value.u64);
}

void mtpdevice_canon_imageformat_compute_str(mtpdevice_t&, string_t& text, const mtpdatavalue_t& value) {
  if (value.type != MTPDATATYPE_UINT64) {
    string_set(text, "unknown");
    return;
  }
  // A packed value without entries leaves the text empty.
  string_clear(text);
  const uint64_t packed = value.u64;
  const uint32_t n = entry_count(packed);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t kind = entry_byte(packed, 1, i);
    const uint32_t size = entry_byte(packed, 3, i);
    const uint32_t compression = entry_byte(packed, 5, i);
    const char* kind_name = "unknown";
    const char* compression_name = "";
    const char* size_name = "";
    // For kind 6, compression 3 means CRAW whatever the size; only otherwise does the size tell
    // RAW, MRAW and SRAW apart.
    if (kind == 6) {
      if (compression == 3)
        kind_name = "CRAW";
      else
        kind_name = size == 0 ? "RAW" : size == 1 ? "MRAW" : size == 2 ? "SRAW" : "unknown";
    } else if (kind == 1) {
      kind_name = "JPEG";
      compression_name = compression == 3 ? " Fine" : compression == 2 ? " Normal" : compression == 1 ? " Basic" : "";
      switch (size) {
        case 0: size_name = " Large"; break;
        case 1: size_name = " Medium"; break;
        case 2: size_name = " Small"; break;
        case 14: size_name = " Small1"; break;
        case 15: size_name = " Small2"; break;
        case 16: size_name = " Small3"; break;
        default: break;
      }
    }
    if (i) string_append(text, " + ");
    // The packed value 0x30000000101 reads "JPEG Fine Large". A second entry follows after " + ".
    string_appendf(text, "%s%s%s", kind_name, compression_name, size_name);
  }
}

// ---- [SECTION] Custom functions and focus information -------------------------------------------

bool mtpdevice_canon_customfuncex_decode(mtpdevice_t& d, const mtpbuffer_t& buffer, uint64_t& pos, mtpdatavalue_t&) {
  // The body is a size and a group count. Each group has its number, a size and an item count;
  // each item has a function number, a value count and that many 32-bit values.
  const uint64_t total = mtpbuffer_num_bytes(buffer);
  uint64_t at = pos;
  uint32_t size = 0, groups = 0;
  // The stated sizes, here and in each group, are read only to step over them. The walk is steered
  // by the counts and bounded by the buffer.
  if (!mtpbuffer_extract(buffer, at, size) || !mtpbuffer_extract(buffer, at, groups)) return false;
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t group = 0, group_size = 0, items = 0;
    if (!mtpbuffer_extract(buffer, at, group) || !mtpbuffer_extract(buffer, at, group_size) ||
        !mtpbuffer_extract(buffer, at, items))
      return false;
    for (uint32_t i = 0; i < items; ++i) {
      uint32_t function = 0, count = 0;
      if (!mtpbuffer_extract(buffer, at, function) || !mtpbuffer_extract(buffer, at, count)) return false;
      // Noted as soon as it is found, so the position stays known even if a later part of the
      // record fails to decode.
      if (function == MLU_FUNCTION) {
        d.canon.mlu_function = int32_t(MLU_FUNCTION);
        d.canon.mlu_group = int32_t(group);
      }
      // The item's values are stepped over, inside the bytes that are there.
      const uint64_t skip = uint64_t(count) * 4;
      // Comparing against the bytes left avoids adding a large skip to the position. The skip was
      // worked out in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in 32.
      if (at > total || skip > total - at) return false;
      at += skip;
    }
  }
  // The caller's position moves only when the whole record was read.
  pos = at;
  return true;
}

bool mtpdevice_canon_customfuncex_encode(mtpdevice_t&, mtpbuffer_t& buffer, uint32_t group, uint32_t function,
                                         const mtpdatavalue_t& value) {
  if (!mtpdatatype_is_integer(value.type)) return false;
  const uint32_t v = mtpdatavalue_to_uint(value);
  // One group with one item holding one value. 32 is all eight numbers at 4 bytes each; 20 is the
  // group from its size field on, which is five numbers: 20, 1, the function, 1 and the value.
  return write_u32(buffer, 32) && write_u32(buffer, 1) && write_u32(buffer, group) && write_u32(buffer, 20) &&
         write_u32(buffer, 1) && write_u32(buffer, function) && write_u32(buffer, 1) && write_u32(buffer, v);
}

// The same for any group and value. The write hook uses the literal 40 for this plus its header,
// so the two must change together.
uint64_t mtpdevice_canon_customfuncex_num_bytes(uint32_t, const mtpdatavalue_t&) { return 32; }

bool mtpdevice_canon_focusinfoex_decode(const mtpbuffer_t& buffer, uint64_t& pos, mtpdatavalue_t& value) {
  // The focus value comes after a list of points whose length varies, so its place has to be
  // worked out from the point count.
  const uint64_t total = mtpbuffer_num_bytes(buffer);
  uint64_t at = pos;
  uint32_t size = 0;
  if (!mtpbuffer_extract(buffer, at, size)) return false;
  uint16_t points = 0;
  for (int i = 0; i < 8; ++i) {
    uint16_t word = 0;
    if (!mtpbuffer_extract(buffer, at, word)) return false;
    // The third of the eight words is the point count; the others are only read past.
    if (i == 2) points = word;
  }
  // Each point takes 8 bytes. With 9 points 72 bytes are skipped, and the focus value sits at 4 +
  // 16 + 72 = 92 from the start of the body.
  const uint64_t skip = uint64_t(points) * 8;
  if (at > total || skip > total - at) return false;
  at += skip;
  uint16_t focus = 0;
  if (!mtpbuffer_extract(buffer, at, focus)) return false;
  pos = at;
  mtpdatavalue_alloc(value, MTPDATATYPE_UINT32);
  // Widened from 16 to 32 bits, the type this property's descriptor has.
  value.u32 = focus;
  return true;
}

// ---- [SECTION] Bindings and display texts -------------------------------------------------------

void mtpdevice_canon_compute_property_str(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value,
                                          mtpproperty_t code) {
  // Image formats need their own text because the value is packed from several fields, not a code
  // to look up.
  if (mtpdevice_canon_is_imageformat(code)) {
    mtpdevice_canon_imageformat_compute_str(d, text, value);
  } else if (code == MTPPROPERTY_Canon_Aperture || code == MTPPROPERTY_Canon_ShutterSpeed) {
    mtpproperty_compute_str(d.protocol, code, value, text);
  } else {
    mtpdevice_generic_compute_property_str(d, text, value, code);
  }
}

void mtpdevice_canon_map_properties(mtpdevice_t& d) {
  struct row {
    camerapropertytype_t type;
    mtpproperty_t code;
  };
  static const row rows[] = {
      {CAMERAPROPERTYTYPE_Aperture, MTPPROPERTY_Canon_Aperture},
      {CAMERAPROPERTYTYPE_ShutterSpeed, MTPPROPERTY_Canon_ShutterSpeed},
      {CAMERAPROPERTYTYPE_ISO, MTPPROPERTY_Canon_ISOSpeed},
      {CAMERAPROPERTYTYPE_Exposure, MTPPROPERTY_Canon_ExpCompensation},
      {CAMERAPROPERTYTYPE_Quality, MTPPROPERTY_Canon_ImageFormat},
      {CAMERAPROPERTYTYPE_ProgramMode, MTPPROPERTY_Canon_AutoExposureMode},
      {CAMERAPROPERTYTYPE_MeteringMode, MTPPROPERTY_Canon_MeteringMode},
      {CAMERAPROPERTYTYPE_FocusMode, MTPPROPERTY_Canon_FocusMode},
      {CAMERAPROPERTYTYPE_DriveMode, MTPPROPERTY_Canon_DriveMode},
      {CAMERAPROPERTYTYPE_WhiteBalance, MTPPROPERTY_Canon_WhiteBalance},
      {CAMERAPROPERTYTYPE_MirrorLockup, MTPPROPERTY_Canon_MirrorLockupState},
      {CAMERAPROPERTYTYPE_Storage, MTPPROPERTY_Canon_CaptureDestination},
  };
  for (const row& r : rows) {
    // A property the camera does not list keeps whatever binding it already has.
    if (!mtpdevice_lists(d, r.code)) continue;
    mtpcameraproperty_t& b = d.properties[r.type];
    // Cleared before filling, so nothing from an earlier mapping stays behind.
    mtpcameraproperty_clear(b);
    b.property = r.code;
    b.property2 = MTPPROPERTY_Undefined;
    b.get = mtpdevice_generic_get_cameraproperty;
    b.set = mtpdevice_generic_set_cameraproperty;
    b.increment = mtpdevice_generic_increment_cameraproperty;
    b.compute_str = mtpdevice_canon_compute_property_str;
    // Storage replaces the generic get and set, because its three choices do not match the
    // camera's list one to one and a missing mode has to be imitated.
    if (r.type == CAMERAPROPERTYTYPE_Storage) {
      b.get = mtpdevice_canon_get_storagemode;
      b.set = mtpdevice_canon_set_storagemode;
    }
  }
}

// ---- [SECTION] Storage mode ---------------------------------------------------------------------

namespace {

const char* const k_storage_texts[3] = {"Card", "Disk", "Both"};

// Card 0, Disk 1, Both 2 from a capture destination; -1 for another value.
int32_t storage_of(uint32_t destination) {
  switch (destination) {
    case 1:
    case 2: return 0;
    case 4: return 1;
    case 5:
    case 6: return 2;
    default: return -1;
  }
}

}  // namespace

bool mtpdevice_canon_get_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  mtpdevicecanon_t& c = d.canon;
  const mtpdevicepropdesc_t* desc = canon::filled(d, MTPPROPERTY_Canon_CaptureDestination);
  if (!desc) return false;
  // The choices are worked out again only when the descriptor's version has moved since the last
  // call.
  if (version_cas(b.seen_desc_version, desc->desc_version)) {
    stringarray_scope texts;
    for (const char* t : k_storage_texts) stringarray_append(texts, t);
    array_scope<int32_t> map;
    // The map turns a storage mode into a position in the camera's list. -1 stays where the camera
    // has no entry for the mode.
    for (int i = 0; i < 3; ++i) array_append(map.get(), int32_t(-1));
    const mtpdatavalue_t& values = desc->dataset.values;
    const uint64_t n = mtpdatatype_is_array(values.type) ? mtpdatavalue_num_elements(values) : 0;
    for (uint64_t i = 0; i < n && i <= uint64_t(INT32_MAX); ++i) {
      const uint32_t v = mtpdatavalue_to_uint(values, i);
      const int32_t storage = storage_of(v);
      if (storage < 0) {
        // An unknown destination is logged and left out; the positions of the others do not shift,
        // because the map stores i itself.
        TL_LOG_ERROR(Camera, "%s] Canon capture destination invalid: %d", TL_MTP_SERIAL(d), int(v));
        continue;
      }
      int32_t& entry = array_get(map.get(), uint64_t(storage));
      // The card the camera started with wins among equals.
      const bool preferred = storage == 0 ? int32_t(v) == c.first_destination
                             : storage == 2
                                 ? (v == 5 && c.first_destination == 1) || (v == 6 && c.first_destination == 2)
                                 : false;
      // The first match stays unless a preferred one follows. With the list {1, 2, 4} and
      // first_destination 2, Card takes position 0, then 1; Disk takes 2 and Both stays -1.
      if (entry == -1 || preferred) entry = int32_t(i);
    }
    mtpcameraproperty_update_range(b, d, texts, map);
    // The texts never change, so the range update may keep the old map: the
    // camera's list may have.
    array_set(b.values, map.get());
  }
  if (version_cas(b.seen_value_version, desc->value_version)) {
    // An unknown destination leaves storage_mode at its last good value.
    const uint32_t v = canon::value_of(*desc);
    const int32_t storage = storage_of(v);
    if (storage < 0)
      TL_LOG_ERROR(Camera, "%s] Canon capture destination invalid: %d", TL_MTP_SERIAL(d), int(v));
    else
      c.storage_mode = storage;
    // A pending mode is shown in place of the camera's own, so the user sees Both although the
    // camera is set to its card.
    const int32_t shown = c.pending_storage != -1 ? c.pending_storage : c.storage_mode;
    // 3 lies past the three texts and so matches no choice when no mode is known. While a movie
    // overrides storage, the property is shown as not writeable.
    if (mtpcameraproperty_update_value(b, d, uint64_t(shown < 0 ? 3 : shown), !c.video_storage_override))
      d.storage_mode = camerastorage_from_str(k_storage_texts[shown]);
    else
      mtpcameraproperty_clear_value(b, d, !c.video_storage_override);
  }
  return true;
}

bool mtpdevice_canon_set_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  mtpdevicecanon_t& c = d.canon;
  // The binding needs its camera property, because the range checked next belongs to it.
  if (!canon::filled(d, MTPPROPERTY_Canon_CaptureDestination) || !b.base) return false;
  // The limit of 2 protects k_storage_texts, which is indexed in the warning below.
  if (index >= array_size(b.values) || index >= stringarray_size(b.base->range) || index > 2) return false;
  // Card and Both need a card. Without one the request is turned into Disk, not refused.
  if (index != 1 && d.camera.num_cards == 0) {
    TL_LOG_WARNING(Camera, "no memory card present so unable to set storage mode: %s", k_storage_texts[index]);
    index = 1;
  }
  // Each new request drops the earlier pending mode, which is set again below only if the camera
  // lacks the new one.
  c.pending_storage = -1;
  int32_t entry = array_get(b.values, index);
  // With the camera list {2, 4} the map is {0, 1, -1}. Asking for Both keeps 2 as pending and
  // writes position 0, the card.
  if (entry == -1) {
    // The camera lacks the mode: its card is written and the mode is kept
    // here, so card photos are taken in as they arrive.
    c.pending_storage = int32_t(index);
    entry = array_get(b.values, 0);
    if (entry == -1) return false;
  }
  // What is passed on is the position in the camera's list, not the destination value found there.
  const bool ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_Canon_CaptureDestination, uint64_t(entry));
  // Called whatever the write returned, because the pending mode may have changed even if the
  // camera's setting did not.
  mtpdevice_canon_set_capacity(d, true);
  return ok;
}

// ---- [SECTION] Clock and battery ----------------------------------------------------------------

namespace {

bool get_clock(mtpdevice_t& d, mtpproperty_t code) {
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, code, true);
  if (!desc) return false;
  // The camera counts in seconds. The product is formed in 64 bits, since present-day times in
  // milliseconds do not fit 32.
  const int64_t camera_ms = int64_t(canon::value_of(*desc)) * 1000;
  // Positive when the camera's clock is ahead of the host's.
  d.camera.datetime_offset = camera_ms - time_msec();
  mtpdevice_set_flags(d, CAMERAUPDATEFLAG_DateTime);
  return true;
}

bool set_clock(mtpdevice_t& d, mtpproperty_t code, int64_t amount, timeunit_t unit) {
  datetime_t when;
  datetime_init(when);
  mtputil_compute_time_and_wait(when, amount, unit);
  // The camera takes whole seconds, so the fraction is cut off here.
  const int64_t seconds = when.microseconds / 1000000;
  datetime_t sent;
  datetime_init(sent);
  // Taken right before the write, so the log shows when the command went out and not the time that
  // was sent.
  datetime_set_now(sent);
  // The property is an unsigned 32-bit number: times before the epoch become 0, and times beyond
  // the range become the largest value instead of wrapping.
  const bool ok = canon::write_u32(d, code,
                                   uint32_t(seconds < 0                     ? 0
                                            : seconds > int64_t(UINT32_MAX) ? UINT32_MAX
                                                                            : seconds));
  if (ok)
    TL_LOG_INFO(Camera, "%s] sent clock command at: %02d:%02d:%02d.%03d", TL_MTP_SERIAL(d), sent.hour, sent.minute,
                sent.second, sent.microsecond / 1000);
  return ok;
}

}  // namespace

// UTC and camera time share get_clock and so the same datetime_offset: the one read last decides
// it.
bool mtpdevice_canon_get_utctime(mtpdevice_t& d) { return get_clock(d, MTPPROPERTY_Canon_UTCTime); }
bool mtpdevice_canon_set_utctime(mtpdevice_t& d, int64_t amount, timeunit_t unit) {
  return set_clock(d, MTPPROPERTY_Canon_UTCTime, amount, unit);
}
bool mtpdevice_canon_get_cameratime(mtpdevice_t& d) { return get_clock(d, MTPPROPERTY_Canon_CameraTime); }
bool mtpdevice_canon_set_cameratime(mtpdevice_t& d, int64_t amount, timeunit_t unit) {
  return set_clock(d, MTPPROPERTY_Canon_CameraTime, amount, unit);
}

void mtpdevice_canon_check_battery(mtpdevice_t& d) {
  int32_t level = 0;
  // The standard level is used when the camera has it, and only its low byte counts.
  if (const mtpdevicepropdesc_t* standard = mtpdevice_get_deviceprop(d, MTPPROPERTY_BatteryLevel, false)) {
    level = int32_t(canon::value_of(*standard) & 0xFF);
  } else if (const mtpdevicepropdesc_t* power = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_BatteryPower, false)) {
    // The Canon property is a code, not a percentage, so it is mapped to rough levels: 0 to 10, 1
    // to 50, 2 to 100. An unknown code gives 0, the same as having neither property.
    switch (canon::value_of(*power)) {
      case 0: level = 10; break;
      case 1: level = 50; break;
      case 2: level = 100; break;
      default: level = 0; break;
    }
  }
  // Stays Unknown without BatterySelect. With it, 0 means battery and any other value counts as
  // mains power.
  camerapowersource_t source = CAMERAPOWERSOURCE_Unknown;
  if (const mtpdevicepropdesc_t* select = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_BatterySelect, false))
    source = canon::value_of(*select) == 0 ? CAMERAPOWERSOURCE_Battery : CAMERAPOWERSOURCE_AC;
  mtpdevice_update_powerinfo(d, source, level);
}

}  // namespace tl
