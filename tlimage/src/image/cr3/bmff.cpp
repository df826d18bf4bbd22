// The box walk of ISO base media files.
#include "image/cr3/bmff.h"

#include <cstring>

#include "tl/core/log.h"

namespace tl {

namespace {

const uint8_t PREVIEW_UUID[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                  0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
const uint8_t METADATA_UUID[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                   0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

uint32_t read_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint64_t read_be64(const uint8_t* p) { return uint64_t(read_be32(p)) << 32 | read_be32(p + 4); }

bool type_is(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool is_container(const char* type) {
  static const char* const containers[] = {"moov", "trak", "mdia", "minf", "dinf", "stbl"};
  for (const char* c : containers) {
    if (type_is(type, c)) return true;
  }
  return false;
}

// The candidate a field of the current track writes to, or null outside a track.
bmfftrak_t* current_trak(bmff_t& bmff) {
  if (bmff.trak < 0 || uint64_t(bmff.trak) >= array_size(bmff.traks)) return nullptr;
  return &array_get(bmff.traks, uint64_t(bmff.trak));
}

bool range_in_file(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

}  // namespace

void bmff_init(bmff_t& bmff) {
  array_init(bmff.boxes);
  array_init(bmff.traks);
  bmff.trak = -1;
}

void bmff_term(bmff_t& bmff) {
  array_term(bmff.boxes);
  array_term(bmff.traks);
  bmff.trak = -1;
}

void bmff_clear(bmff_t& bmff) {
  array_clear(bmff.boxes);
  array_clear(bmff.traks);
  bmff.trak = -1;
}

bool bmff_parse_box(bmff_t& bmff, const buffer_t& bytes, uint64_t& position, int32_t depth, uint64_t limit) {
  const uint8_t* p = buffer_ptr(bytes);
  const uint64_t file_size = buffer_num_bytes(bytes);
  if (limit > file_size) limit = file_size;
  if (depth < 0 || depth > BMFF_MAX_DEPTH || p == nullptr) return false;

  // Header: 32-bit size and type, then a 64-bit size when the 32-bit one is 1.
  const uint64_t start = position;
  if (start > limit || limit - start < 8) return false;
  const uint32_t size32 = read_be32(p + start);
  bmffbox_t box;
  std::memset(&box, 0, sizeof(box));
  std::memcpy(box.type, p + start + 4, 4);
  box.depth = depth;
  uint64_t cursor = start + 8;
  uint64_t size = size32;
  if (size32 == 1) {
    if (limit - cursor < 8) return false;
    size = read_be64(p + cursor);
    cursor += 8;
  } else if (size32 == 0) {
    // Runs to the end of the file, or of the enclosing box for a child.
    size = limit - start;
  }
  // A box smaller than its own header would not move the walk forward.
  if (size < cursor - start) return false;
  if (size > limit - start) {
    if (array_not_empty(bmff.boxes)) TL_LOG_WARNING(Image, "BMFF box overflow");
    return false;
  }
  const uint64_t end = start + size;
  box.size = size;

  bool is_trak = false;
  bool has_children = is_container(box.type);
  if (type_is(box.type, "uuid")) {
    if (end - cursor < 16) return false;
    std::memcpy(box.uuid, p + cursor, 16);
    cursor += 16;
    if (std::memcmp(box.uuid, PREVIEW_UUID, 16) == 0) {
      if (end - cursor < 8) return false;
      cursor += 8;
      has_children = true;
    } else if (std::memcmp(box.uuid, METADATA_UUID, 16) == 0) {
      has_children = true;
    }
  } else if (type_is(box.type, "trak")) {
    if (!array_append(bmff.traks, bmfftrak_t{0, 0})) return false;
    is_trak = true;
  } else if (type_is(box.type, "stsz")) {
    if (bmfftrak_t* trak = current_trak(bmff)) {
      if (end - cursor < 8) return false;
      trak->size = read_be32(p + cursor + 4);
    }
  } else if (type_is(box.type, "co64")) {
    if (bmfftrak_t* trak = current_trak(bmff)) {
      if (end - cursor < 8) return false;
      const uint32_t count = read_be32(p + cursor + 4);
      cursor += 8;
      // No entries: no offset (and nothing to divide by).
      const uint64_t width = count != 0 ? (end - cursor) / count : 0;
      if (width == 8) {
        trak->offset = read_be64(p + cursor);
      } else if (width == 4 && end - cursor >= 4) {
        trak->offset = read_be32(p + cursor);
      }
    }
  } else if (type_is(box.type, "PRVW")) {
    if (end - cursor < 16) return false;
    const uint32_t length = read_be32(p + cursor + 12);
    cursor += 16;
    if (!array_append(bmff.traks, bmfftrak_t{cursor, length})) return false;
  }

  if (!array_append(bmff.boxes, box)) return false;

  // The track's own candidate: a nested track must not move it.
  const int32_t own = is_trak ? int32_t(array_size(bmff.traks) - 1) : -1;
  if (is_trak) bmff.trak = own;

  if (has_children) {
    // A failing child ends its siblings, not the parent.
    while (cursor < end) {
      if (!bmff_parse_box(bmff, bytes, cursor, depth + 1, end)) break;
    }
  }

  if (is_trak) {
    const bmfftrak_t& trak = array_get(bmff.traks, uint64_t(own));
    if (!range_in_file(trak.offset, trak.size, file_size)) TL_LOG_WARNING(Image, "BMFF trak overflow");
    bmff.trak = -1;
  }

  position = end;
  return true;
}

}  // namespace tl
