// The CR3 walk of LibRaw 0.20, replayed with every size checked, and a check
// of the TIFF directories LibRaw trusts.
//
// The walk follows LibRaw's own: the same container boxes, the same header
// skips on the same box paths ("moovuuid", "moovtrakmdiaminfstblstsd", ...),
// the same sample size and chunk offset fields, and the same metadata record
// loop at the end of a sample table. Where LibRaw would stop with an error of
// its own this walk refuses too (LibRaw refuses such a file anyway), and it
// ignores the track types LibRaw checks, so it looks at more boxes, never at
// fewer. It refuses what would keep LibRaw's loops from ending.
//
// [SECTION] TIFF directories
// [SECTION] 36-value CFA patterns
#include "image/raw/rawguard.h"

#include <libraw/libraw_const.h>

#include <cstdint>
#include <cstring>

#include "tl/core/log.h"

namespace tl {

namespace {

// LibRaw gives up below this depth (and accepts what it read so far).
constexpr int k_max_nesting = 31;

const uint8_t CANON_UUID[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// The boxes LibRaw walks into (its container list).
bool is_guarded_container(const char* name) {
  static const char* const names[] = {"dinf", "edts", "fiin", "ipro", "iprp", "mdia", "meco", "mere", "mfra",
                                      "minf", "moof", "moov", "mvex", "paen", "schi", "sinf", "skip", "stbl",
                                      "stsd", "strk", "tapt", "traf", "trak", "CCTP", "CRAW"};
  for (const char* n : names)
    if (std::memcmp(name, n, 4) == 0) return true;
  return false;
}

struct guard_walk_t {
  const uint8_t* p;
  uint64_t n;
  // Four bytes per level, as LibRaw names paths: "moovtrakmdia...".
  char stack[(k_max_nesting + 2) * 4 + 1];
  int track;  // the current track, -1 before the first
  uint32_t media_size[LIBRAW_CRXTRACKS_MAXCOUNT];
  uint64_t media_offset[LIBRAW_CRXTRACKS_MAXCOUNT];
};

// LibRaw reads 0xFF past the end of the data.
uint8_t byte_at(const guard_walk_t& w, uint64_t at) { return at < w.n ? w.p[at] : 0xFF; }
uint32_t be32(const guard_walk_t& w, uint64_t at) {
  return uint32_t(byte_at(w, at)) << 24 | uint32_t(byte_at(w, at + 1)) << 16 | uint32_t(byte_at(w, at + 2)) << 8 |
         byte_at(w, at + 3);
}
uint64_t be64(const guard_walk_t& w, uint64_t at) { return uint64_t(be32(w, at)) << 32 | be32(w, at + 4); }
uint32_t le32(const guard_walk_t& w, uint64_t at) {
  return uint32_t(byte_at(w, at)) | uint32_t(byte_at(w, at + 1)) << 8 | uint32_t(byte_at(w, at + 2)) << 16 |
         uint32_t(byte_at(w, at + 3)) << 24;
}
uint32_t le16(const guard_walk_t& w, uint64_t at) {
  return uint32_t(byte_at(w, at)) | uint32_t(byte_at(w, at + 1)) << 8;
}

bool path_is(const guard_walk_t& w, const char* path) { return std::strcmp(w.stack, path) == 0; }

// Where LibRaw's stream lands for an absolute seek: a negative offset at
// the start (a position past the end reads 0xFF, as byte_at does).
uint64_t seek_to(uint64_t position) { return int64_t(position) < 0 ? 0 : position; }

// The metadata records of a track: each record's length must move the walk
// forward, and so must each tag's inside records of types 7 to 9. LibRaw
// does this arithmetic in 32 bits, so wrapping is checked in 32 bits.
bool records_end(const guard_walk_t& w, uint64_t offset, uint32_t size) {
  uint32_t rel = 0;
  while (uint32_t(rel + 6) < size) {
    const uint64_t record = seek_to(offset + rel);
    const uint32_t length = le32(w, record);
    const uint32_t next = rel + length;
    if (next > size) return true;  // LibRaw stops here
    if (next <= rel) return false;
    const uint32_t type = le16(w, record + 4);
    if (type == 7 || type == 8 || type == 9) {
      uint32_t at = rel + 12;
      while (uint32_t(at + 8) < next) {
        const uint32_t tag_length = le32(w, seek_to(offset + at));
        if (tag_length < 8 || uint32_t(at + tag_length) > next) return true;  // LibRaw stops here
        if (uint32_t(at + tag_length) <= at) return false;
        at += tag_length;
      }
    }
    rel = next;
  }
  return true;
}

// The boxes of [begin, begin + size), which lies inside the data.
bool walk_list(guard_walk_t& w, uint64_t begin, uint64_t size, int nesting) {
  if (nesting > k_max_nesting) return true;
  const uint64_t end = begin + size;
  char format[5] = {0, 0, 0, 0, 0};  // the sample format of this table's "stsd"
  uint64_t at = begin;
  while (end - at >= 8) {
    uint64_t box = be32(w, at);
    uint64_t header = 8;
    char* name = w.stack + nesting * 4;
    std::memcpy(name, w.p + at + 4, 4);
    name[4] = 0;
    if (box == 0) {
      if (nesting != 0) return false;
      box = end - at;
    } else if (box == 1) {
      if (end - at < 16) return false;
      box = be64(w, at + 8);
      header = 16;
    }
    // A size that wraps the offset (or its next header) walks back. One below
    // the header is refused too: no real file has it, and it keeps the
    // ranges below inside the data.
    if (box < header || box > UINT64_MAX - 16 - at) return false;
    const uint64_t content = at + header, content_size = box - header;
    // A box past the list's end ends the list; a container must fit it.
    const bool last = box >= end - at;

    if (std::memcmp(name, "trak", 4) == 0) {
      ++w.track;
      if (w.track >= LIBRAW_CRXTRACKS_MAXCOUNT) return true;  // LibRaw stops reading tracks
    }
    const bool in_track = w.track >= 0 && w.track < LIBRAW_CRXTRACKS_MAXCOUNT;
    bool container = is_guarded_container(name);
    uint64_t skip = 0;
    if (path_is(w, "moovuuid")) {
      bool canon = true;
      for (int i = 0; i < 16; ++i) canon = canon && byte_at(w, content + uint64_t(i)) == CANON_UUID[i];
      container = canon;
      skip = 16;
    } else if (path_is(w, "moovuuidCCTP")) {
      skip = 12;
    } else if (path_is(w, "moovtrakmdiaminfstblstsd")) {
      if (content_size < 16) return false;
      for (int i = 0; i < 4; ++i) format[i] = char(byte_at(w, content + 12 + uint64_t(i)));
      container = std::memcmp(format, "CRAW", 4) == 0;
      if (container && content_size < 44) return false;
      skip = 8;
    } else if (path_is(w, "moovtrakmdiaminfstblstsdCRAW")) {
      skip = 82;
    } else if (path_is(w, "moovtrakmdiaminfstblstsz")) {
      if (content_size != 12 && content_size != 16) return false;
      if (in_track) w.media_size[w.track] = be32(w, content + (content_size == 12 ? 4 : 12));
    } else if (path_is(w, "moovtrakmdiaminfstblco64")) {
      if (content_size != 16) return false;
      if (in_track) w.media_offset[w.track] = be64(w, content + 8);
    }

    // The last box of a sample table whose format is metadata: its records.
    if (in_track && last && w.media_size[w.track] != 0 && w.media_offset[w.track] != 0 &&
        std::strncmp(w.stack, "moovtrakmdiaminfstbl", 20) == 0 && std::memcmp(format, "CTMD", 4) == 0 &&
        !records_end(w, w.media_offset[w.track], w.media_size[w.track]))
      return false;

    if (container) {
      // Refused for the same reason: a container must fit its list and its header skip.
      if (box > end - at || skip > content_size) return false;
      if (!walk_list(w, content + skip, content_size - skip, nesting + 1)) return false;
      w.stack[(nesting + 1) * 4] = 0;
    }
    if (last) break;
    at += box;
  }
  return true;
}

}  // namespace

namespace {

// ---- [SECTION] TIFF directories -----------------------------------------------------------------
//
// LibRaw 0.20's TIFF parser trusts an entry's count: a damaged count (a
// Compression entry claiming billions of values) makes it read far outside
// its tables and crash. An entry of the main directories whose values could
// not fit in the file is damage no camera writes, so such a file is refused.

constexpr int k_max_tiff_depth = 4;
constexpr int k_max_tiff_dirs = 256;

struct tiffwalk_t {
  const uint8_t* p;
  uint64_t n;
  bool big_endian;
  int dirs;
};

uint32_t read16(const tiffwalk_t& w, uint64_t at) {
  return w.big_endian ? uint32_t(w.p[at]) << 8 | w.p[at + 1] : uint32_t(w.p[at + 1]) << 8 | w.p[at];
}

uint32_t read32(const tiffwalk_t& w, uint64_t at) {
  return w.big_endian
             ? uint32_t(w.p[at]) << 24 | uint32_t(w.p[at + 1]) << 16 | uint32_t(w.p[at + 2]) << 8 | w.p[at + 3]
             : uint32_t(w.p[at + 3]) << 24 | uint32_t(w.p[at + 2]) << 16 | uint32_t(w.p[at + 1]) << 8 | w.p[at];
}

uint64_t tiff_type_size(uint32_t type) {
  switch (type) {
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 1;
  }
}

// False when an entry of this directory, its chain or the directories it
// points to (SubIFDs, EXIF) claims more bytes than the file has. Offsets
// outside the file are LibRaw's to skip, and are skipped here.
bool tiff_dir_sound(tiffwalk_t& w, uint64_t at, int depth) {
  for (int chain = 0; at != 0 && chain < k_max_tiff_dirs; ++chain) {
    if (++w.dirs > k_max_tiff_dirs || at + 2 > w.n) return true;
    const uint32_t entries = read16(w, at);
    if (at + 2 + uint64_t(entries) * 12 > w.n) return true;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint64_t e = at + 2 + uint64_t(i) * 12;
      const uint32_t tag = read16(w, e);
      const uint32_t type = read16(w, e + 2);
      const uint64_t count = read32(w, e + 4);
      if (count * tiff_type_size(type) > w.n) return false;
      const bool points = tag == 0x014a || tag == 0x8769;
      if (points && depth < k_max_tiff_depth && count >= 1 && (type == 4 || type == 13)) {
        if (count == 1) {
          if (!tiff_dir_sound(w, read32(w, e + 8), depth + 1)) return false;
        } else {
          const uint64_t list = read32(w, e + 8);
          for (uint64_t k = 0; k < count && list + 4 * k + 4 <= w.n; ++k)
            if (!tiff_dir_sound(w, read32(w, list + 4 * k), depth + 1)) return false;
        }
      }
    }
    const uint64_t next = at + 2 + uint64_t(entries) * 12;
    if (next + 4 > w.n) return true;
    at = read32(w, next);
  }
  return true;
}

// ---- [SECTION] 36-value CFA patterns ------------------------------------------------------------
//
// LibRaw 0.20 reads a CFAPattern entry (0x828E) of exactly 36 values, when
// no 6 x 6 repeat came before it, and a Kodak pattern entry (0xFD09) of 36
// values as a 6 x 6 layout through a row of 6; Debian's build made that
// loop endless, so it writes over its own object until it calls through a
// pointer it overwrote. (Its other pattern and matrix tags take at most the
// room they have: other pattern counts are cut to 16, the colour matrices
// take 3 or 4 rows by their count, plane colours and balances at most 4.)
// LibRaw reads such entries wherever it finds a TIFF directory: the file's
// own, SubIFDs, makernotes, JPEG segments, a RAF's embedded TIFF, a CR3's
// CMT boxes. Each entry is 8 bytes of tag, type and count in one of the two
// byte orders, so every place of the file where one could stand is checked.

bool cfa36_at(const uint8_t* p, uint64_t n, uint64_t& at) {
  static const uint8_t le[2][2] = {{0x8E, 0x82}, {0x09, 0xFD}};
  static const uint8_t be[2][2] = {{0x82, 0x8E}, {0xFD, 0x09}};
  if (n < 8) return false;
  // The count's 36 is byte 4 of a little-endian entry and byte 7 of a big-endian one.
  for (const uint8_t* q = p + 4; q < p + n;) {
    q = static_cast<const uint8_t*>(std::memchr(q, 36, size_t(p + n - q)));
    if (!q) return false;
    const uint64_t i = uint64_t(q - p);
    if (i + 3 < n && q[1] == 0 && q[2] == 0 && q[3] == 0)
      for (const auto& tag : le)
        if (p[i - 4] == tag[0] && p[i - 3] == tag[1]) {
          at = i - 4;
          return true;
        }
    if (i >= 7 && q[-1] == 0 && q[-2] == 0 && q[-3] == 0)
      for (const auto& tag : be)
        if (p[i - 7] == tag[0] && p[i - 6] == tag[1]) {
          at = i - 7;
          return true;
        }
    ++q;
  }
  return false;
}

}  // namespace

bool rawguard_accepts(const buffer_t& bytes) {
  const uint8_t* p = buffer_ptr(bytes);
  const uint64_t n = buffer_num_bytes(bytes);
  uint64_t at = 0;
  if (p && cfa36_at(p, n, at)) {
    TL_LOG_WARNING(Image,
                   "RAW: the %llu-byte file holds a 36-value CFA pattern entry at %llu, which LibRaw overruns; "
                   "LibRaw is not used",
                   static_cast<unsigned long long>(n), static_cast<unsigned long long>(at));
    return false;
  }
  // LibRaw takes any file that starts with "II" or "MM" for TIFF, whatever
  // follows.
  if (p && n >= 8 && ((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M'))) {
    tiffwalk_t t{p, n, p[0] == 'M', 0};
    if (tiff_dir_sound(t, read32(t, 4), 0)) return true;
    TL_LOG_WARNING(Image,
                   "RAW: an entry of the %llu-byte TIFF file claims more bytes than the file has; LibRaw is not used",
                   static_cast<unsigned long long>(n));
    return false;
  }
  // LibRaw takes a file for CR3 by these bytes alone.
  if (!p || n < 12 || std::memcmp(p + 4, "ftypcrx ", 8) != 0) return true;
  guard_walk_t w;
  std::memset(&w, 0, sizeof w);
  w.p = p;
  w.n = n;
  w.track = -1;
  if (walk_list(w, 0, n, 0)) return true;
  TL_LOG_WARNING(Image, "RAW: the box sizes of the %llu-byte CR3 file are not sound; LibRaw is not used",
                 static_cast<unsigned long long>(n));
  return false;
}

}  // namespace tl
