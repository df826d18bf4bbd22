// ObjectInfo parsing and printing, and the meaning of object formats.
#include "tl/mtp/mtpobjectinfo.h"

#include "tl/core/log.h"

namespace tl {

namespace {

// The format that init stores and that parse restores before it reads, so a parse that fails early
// does not leave the previous object's format behind.
constexpr uint16_t FORMAT_UNDEFINED = 0x3000;

// mtpformat_to_ext returns these by reference, so they need static storage; a string local to that
// function would dangle.
const string_t k_ext_jpg = TL_STATIC_STRING("JPG");
const string_t k_ext_tiff = TL_STATIC_STRING("TIFF");
const string_t k_ext_jp2 = TL_STATIC_STRING("JP2");
const string_t k_ext_jpx = TL_STATIC_STRING("JPX");
const string_t k_ext_crw = TL_STATIC_STRING("CRW");
const string_t k_ext_cr2 = TL_STATIC_STRING("CR2");
const string_t k_ext_mov = TL_STATIC_STRING("MOV");
const string_t k_ext_mov2 = TL_STATIC_STRING("MOV2");
const string_t k_ext_cr3 = TL_STATIC_STRING("CR3");

}  // namespace

// Both ranges are inclusive and hold under every protocol. The two Canon codes are vendor codes,
// whose meaning depends on the protocol: 0xB104 is video under Canon but not under Nikon.
bool mtpformat_is_video(mtpprotocol_t protocol, mtpformat_t format) {
  const int f = format;
  if ((f >= 0xB980 && f <= 0xB984) || (f >= 0x300A && f <= 0x300D)) return true;
  return protocol == MTPPROTOCOL_Canon && (f == 0xB104 || f == 0xB105);
}

// The switch settles the codes that mean the same under every protocol; vendor codes then need the
// protocol as well. 0xB101 is raw under SonyAlpha and Canon but Unknown under Nikon. Video formats
// also come out as Unknown.
imageformat_t mtpformat_to_imageformat(mtpprotocol_t protocol, mtpformat_t format) {
  switch (int(format)) {
    case 0x3801:
    case 0x3808:
    case 0x380F: return IMAGEFORMAT_JPEG;
    case 0x3802:
    case 0x380D:
    case 0x380E: return IMAGEFORMAT_TIFF;
    case 0x380B: return IMAGEFORMAT_PNG;
    default: break;
  }
  if (protocol == MTPPROTOCOL_SonyAlpha && (format == 0xB101 || format == 0xB301)) return IMAGEFORMAT_Raw;
  if (protocol == MTPPROTOCOL_Canon && (format == 0xB101 || format == 0xB103 || format == 0xB108))
    return IMAGEFORMAT_Raw;
  return IMAGEFORMAT_Unknown;
}

const string_t& mtpformat_to_ext(mtpprotocol_t protocol, mtpformat_t format) {
  switch (int(format)) {
    case 0x3801: return k_ext_jpg;
    case 0x3802:
    case 0x380E: return k_ext_tiff;
    case 0x380F: return k_ext_jp2;
    case 0x3810: return k_ext_jpx;
    default: break;
  }
  if (protocol == MTPPROTOCOL_Canon) {
    switch (int(format)) {
      case 0xB101: return k_ext_crw;
      case 0xB103: return k_ext_cr2;
      case 0xB104: return k_ext_mov;
      case 0xB105: return k_ext_mov2;
      case 0xB108: return k_ext_cr3;
      default: break;
    }
  }
  // A code without a case above yields the format's name rather than an extension; PNG, 0x380B, is
  // one of these.
  return mtpformat_to_str(protocol, format);
}

// Must run before the other functions touch the object, since they clear or assign its strings and
// date in place. Handle 0 makes the new object invalid, and a byte count of 0 without
// has_object_size makes its size unknown.
void mtpobjectinfo_init(mtpobjectinfo_t& info) {
  info.protocol = MTPPROTOCOL_Standard;
  info.handle = 0;
  info.storage_id = 0;
  info.format = FORMAT_UNDEFINED;
  info.protection = 0;
  info.num_bytes = 0;
  info.thumb_format = FORMAT_UNDEFINED;
  info.thumb_num_bytes = 0;
  info.thumb_width = 0;
  info.thumb_height = 0;
  info.width = 0;
  info.height = 0;
  info.depth = 0;
  info.parent_object = 0;
  info.association_type = 0;
  info.association_desc = 0;
  info.seq_num = 0;
  string_init(info.filename);
  datetime_init(info.date_created);
  string_init(info.persistent_id);
  info.has_object_size = false;
}

// Releases the three members that init set up through their own init functions; the rest are plain
// numbers and flags.
void mtpobjectinfo_term(mtpobjectinfo_t& info) {
  string_term(info.filename);
  datetime_term(info.date_created);
  string_term(info.persistent_id);
}

// Both objects must have been initialised, because the strings of info are assigned over and not
// created here.
void mtpobjectinfo_set(mtpobjectinfo_t& info, const mtpobjectinfo_t& other) {
  if (&info == &other) return;
  info.protocol = other.protocol;
  info.handle = other.handle;
  info.storage_id = other.storage_id;
  info.format = other.format;
  info.protection = other.protection;
  info.num_bytes = other.num_bytes;
  info.thumb_format = other.thumb_format;
  info.thumb_num_bytes = other.thumb_num_bytes;
  info.thumb_width = other.thumb_width;
  info.thumb_height = other.thumb_height;
  info.width = other.width;
  info.height = other.height;
  info.depth = other.depth;
  info.parent_object = other.parent_object;
  info.association_type = other.association_type;
  info.association_desc = other.association_desc;
  info.seq_num = other.seq_num;
  string_set(info.filename, other.filename);
  info.date_created = other.date_created;
  string_set(info.persistent_id, other.persistent_id);
  info.has_object_size = other.has_object_size;
}

// Reads the fields in the order of the PTP ObjectInfo dataset, so the reads must not be reordered.
// On failure the fields read so far stay changed and the handle is already set: rely on the return
// value, not on mtpobjectinfo_is_valid. The persistent ID is left as it was; it comes from
// mtpobjectinfo_parse_puoid.
bool mtpobjectinfo_parse(mtpobjectinfo_t& info, mtpprotocol_t protocol, uint32_t handle, const mtpbuffer_t& buf,
                         uint64_t& pos) {
  info.protocol = protocol;
  info.handle = handle;
  info.storage_id = 0;
  info.format = FORMAT_UNDEFINED;
  info.has_object_size = false;
  // The dataset carries the size in 32 bits, while num_bytes also takes the 64-bit ObjectSize.
  // Reading through a 32-bit local consumes the right number of bytes and keeps the fields after
  // it aligned.
  uint32_t compressed_size = 0;
// The member's type selects the extraction, so changing a member's type changes what is read from
// the buffer. The macro returns from the enclosing function on failure.
#define TL_READ_FIELD(field) \
  if (!mtpbuffer_extract(buf, pos, info.field)) { \
    TL_LOG_ERROR(Camera, "failed to extract PTP objectinfo: %s", #field); \
    return false; \
  }
  TL_READ_FIELD(storage_id)
  TL_READ_FIELD(format)
  TL_READ_FIELD(protection)
  if (!mtpbuffer_extract(buf, pos, compressed_size)) {
    TL_LOG_ERROR(Camera, "failed to extract PTP objectinfo: num_bytes");
    return false;
  }
  info.num_bytes = compressed_size;
  TL_READ_FIELD(thumb_format)
  TL_READ_FIELD(thumb_num_bytes)
  TL_READ_FIELD(thumb_width)
  TL_READ_FIELD(thumb_height)
  TL_READ_FIELD(width)
  TL_READ_FIELD(height)
  TL_READ_FIELD(depth)
  TL_READ_FIELD(parent_object)
  TL_READ_FIELD(association_type)
  TL_READ_FIELD(association_desc)
  TL_READ_FIELD(seq_num)
  TL_READ_FIELD(filename)
#undef TL_READ_FIELD
  datetime_clear(info.date_created);
  mtpbuffer_extract(buf, pos, info.date_created);  // optional: stays invalid when missing or bad
  return true;
}

// Writes the 16 bytes as 32 hex digits from byte 15 down to byte 0. With bytes[0] = 0x2a and the
// others 0, the text is thirty zeros followed by 2a. The old ID survives a failed read, since it
// is cleared only afterwards.
bool mtpobjectinfo_parse_puoid(mtpobjectinfo_t& info, const mtpbuffer_t& buf, uint64_t& pos) {
  uint128_t id;
  if (!mtpbuffer_extract(buf, pos, id)) {
    TL_LOG_ERROR(Camera, "failed to extract PUOID for objectinfo");
    return false;
  }
  string_clear(info.persistent_id);
  for (int i = 15; i >= 0; --i) string_appendf(info.persistent_id, "%02x", unsigned(id.bytes[i]));
  return true;
}

// Call this after mtpobjectinfo_parse, which resets the flag and overwrites num_bytes with the
// 32-bit size.
bool mtpobjectinfo_parse_objectsize(mtpobjectinfo_t& info, const mtpbuffer_t& buf, uint64_t& pos) {
  uint64_t size = 0;
  if (!mtpbuffer_extract(buf, pos, size)) {
    TL_LOG_ERROR(Camera, "failed to extract ObjectSize for objectinfo");
    return false;
  }
  info.num_bytes = size;
  info.has_object_size = true;
  return true;
}

// A size from ObjectSize counts as known even when it is 0. A size from the dataset does not count
// when it is 0 or the too-large marker.
bool mtpobjectinfo_is_size_known(const mtpobjectinfo_t& info) {
  return info.has_object_size || (info.num_bytes != 0 && info.num_bytes != MTPOBJECTINFO_SIZE_TOO_LARGE);
}

// Appends to text without clearing it. Every line starts with a line break, and "%*s" with an
// empty string pads it by width spaces.
void mtpobjectinfo_to_str(const mtpobjectinfo_t& info, string_t& text, int width) {
  string_appendf(text, "\n%*sHandle:        %u", width, "", unsigned(info.handle));
  string_appendf(text, "\n%*sStorage ID:    %u", width, "", unsigned(info.storage_id));
  string_appendf(text, "\n%*sFormat:        %s", width, "",
                 string_cstr(mtpformat_to_str(info.protocol, mtpformat_t(info.format))));
  string_appendf(text, "\n%*sProtection:    %x", width, "", unsigned(info.protection));
  string_appendf(text, "\n%*sNum bytes:     %llu", width, "", static_cast<unsigned long long>(info.num_bytes));
  string_appendf(text, "\n%*sWidth:         %u", width, "", unsigned(info.width));
  string_appendf(text, "\n%*sHeight:        %u", width, "", unsigned(info.height));
  string_appendf(text, "\n%*sFilename:      ", width, "");
  log_append_text(text, info.filename);
  string_appendf(text, "\n%*sDate created:  ", width, "");
  datetime_to_str(info.date_created, text);
  string_appendf(text, "\n%*sPersistent ID: %s", width, "", string_cstr(info.persistent_id));
}

bool mtpobjectinfo_is_valid(const mtpobjectinfo_t& info) { return info.handle != 0; }

// Uses the protocol stored by the parse; an object still set to Standard does not have its Canon
// video codes recognised.
bool mtpobjectinfo_is_video(const mtpobjectinfo_t& info) {
  return mtpformat_is_video(info.protocol, mtpformat_t(info.format));
}

}  // namespace tl
