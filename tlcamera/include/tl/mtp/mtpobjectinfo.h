// The ObjectInfo dataset of one file on a camera, and what an object format
// means to the rest of the program (video or not, image codec, file extension).
#pragma once

#include <cstdint>

#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/image/enums.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"

namespace tl {

struct mtpobjectinfo_t {
  mtpprotocol_t protocol;
  uint32_t handle;
  uint32_t storage_id;
  uint16_t format;
  uint16_t protection;
  // ObjectCompressedSize, or the 64-bit ObjectSize property where it was read.
  uint64_t num_bytes;
  uint16_t thumb_format;
  uint32_t thumb_num_bytes;
  uint32_t thumb_width;
  uint32_t thumb_height;
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t parent_object;
  uint16_t association_type;
  uint32_t association_desc;
  uint32_t seq_num;
  string_t filename;
  datetime_t date_created;
  string_t persistent_id;  // 32 lower-case hex digits, or empty
  bool has_object_size;    // num_bytes is the ObjectSize property's value
};

bool mtpformat_is_video(mtpprotocol_t protocol, mtpformat_t format);
imageformat_t mtpformat_to_imageformat(mtpprotocol_t protocol, mtpformat_t format);
// The file extension for a format; formats without one give their name.
const string_t& mtpformat_to_ext(mtpprotocol_t protocol, mtpformat_t format);

void mtpobjectinfo_init(mtpobjectinfo_t& info);
void mtpobjectinfo_term(mtpobjectinfo_t& info);
void mtpobjectinfo_set(mtpobjectinfo_t& info, const mtpobjectinfo_t& other);
// Logs the field that failed. A capture date that is missing or no valid
// date leaves date_created invalid; the parse still succeeds.
bool mtpobjectinfo_parse(mtpobjectinfo_t& info, mtpprotocol_t protocol, uint32_t handle, const mtpbuffer_t& buf,
                         uint64_t& pos);
// The 128-bit persistent unique object id, printed most significant byte first.
bool mtpobjectinfo_parse_puoid(mtpobjectinfo_t& info, const mtpbuffer_t& buf, uint64_t& pos);
// The 64-bit ObjectSize property (GetObjectPropValue 0xDC04) into num_bytes.
bool mtpobjectinfo_parse_objectsize(mtpobjectinfo_t& info, const mtpbuffer_t& buf, uint64_t& pos);
// ObjectCompressedSize is 32 bits: cameras send 0xFFFFFFFF for files of
// 4 GiB or more, and some send 0 for a size they do not give. Only an
// ObjectSize property read or another ObjectCompressedSize states the size.
constexpr uint64_t MTPOBJECTINFO_SIZE_TOO_LARGE = 0xFFFFFFFF;
bool mtpobjectinfo_is_size_known(const mtpobjectinfo_t& info);
void mtpobjectinfo_to_str(const mtpobjectinfo_t& info, string_t& text, int width);
bool mtpobjectinfo_is_valid(const mtpobjectinfo_t& info);
bool mtpobjectinfo_is_video(const mtpobjectinfo_t& info);

}  // namespace tl
