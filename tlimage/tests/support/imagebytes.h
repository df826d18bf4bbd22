// Byte writers for the image tests and the image seed corpora: fields in
// either byte order, TIFF directories, ISO base media boxes in the CR3
// layout, and an EXIF block in a JPEG's APP1 segment. Plain bytes only (no
// test framework), so that the fuzz seed writer uses them too.
//
// [SECTION] Fields
// [SECTION] TIFF directories
// [SECTION] Boxes
// [SECTION] JPEG segments
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace imagebytes {

using bytes_t = std::vector<uint8_t>;

// ---- [SECTION] Fields ---------------------------------------------------------------------------

inline bytes_t cat(std::initializer_list<bytes_t> parts) {
  bytes_t out;
  for (const bytes_t& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline void be16(bytes_t& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
// The low 32 bits, big-endian.
inline void be32(bytes_t& b, uint64_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void be64(bytes_t& b, uint64_t v) {
  be32(b, v >> 32);
  be32(b, v & 0xFFFFFFFFu);
}
inline void le16(bytes_t& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void le32(bytes_t& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}
// A 16- or 32-bit field in the order of a TIFF structure ("MM" is big-endian).
inline void put16(bytes_t& b, uint32_t v, bool motorola) { motorola ? be16(b, v) : le16(b, v); }
inline void put32(bytes_t& b, uint32_t v, bool motorola) { motorola ? be32(b, v) : le32(b, v); }

// ---- [SECTION] TIFF directories -----------------------------------------------------------------
//
// An entry holds its value already in the structure's byte order; values of
// more than four bytes go to a data area right after the directory.

struct tiff_entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  bytes_t data;
};

inline tiff_entry shorts(uint16_t tag, std::initializer_list<uint16_t> values, bool motorola = false) {
  tiff_entry e{tag, 3, uint32_t(values.size()), {}};
  for (uint16_t v : values) put16(e.data, v, motorola);
  return e;
}
inline tiff_entry longs(uint16_t tag, std::initializer_list<uint32_t> values, bool motorola = false) {
  tiff_entry e{tag, 4, uint32_t(values.size()), {}};
  for (uint32_t v : values) put32(e.data, v, motorola);
  return e;
}
inline tiff_entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator, bool motorola = false) {
  tiff_entry e{tag, 5, 1, {}};
  put32(e.data, numerator, motorola);
  put32(e.data, denominator, motorola);
  return e;
}
inline tiff_entry bytes_entry(uint16_t tag, const bytes_t& values) {
  return tiff_entry{tag, 1, uint32_t(values.size()), values};
}
// ASCII with its terminating NUL counted.
inline tiff_entry ascii(uint16_t tag, const char* text) {
  const size_t n = std::strlen(text) + 1;
  return tiff_entry{tag, 2, uint32_t(n), bytes_t(text, text + n)};
}

// "II" or "MM", 42, and the offset of IFD 0 (0: set it later with set_ifd0).
inline bytes_t tiff_header(bool motorola = false, uint32_t ifd0 = 0) {
  bytes_t b = motorola ? bytes_t{'M', 'M'} : bytes_t{'I', 'I'};
  put16(b, 42, motorola);
  put32(b, ifd0, motorola);
  return b;
}
inline void set_ifd0(bytes_t& file, uint32_t ifd0, bool motorola = false) {
  bytes_t offset;
  put32(offset, ifd0, motorola);
  std::memcpy(&file[4], offset.data(), 4);
}

// The bytes append_ifd adds for these entries.
inline uint32_t ifd_bytes(const std::vector<tiff_entry>& entries) {
  uint32_t n = 2 + uint32_t(entries.size()) * 12 + 4;
  for (const tiff_entry& e : entries)
    if (e.data.size() > 4) n += uint32_t(e.data.size() + (e.data.size() & 1));
  return n;
}

// Appends a directory (with no next one) and its data area at the end of the
// structure; offsets count from its first byte. Returns where it starts.
inline uint32_t append_ifd(bytes_t& file, const std::vector<tiff_entry>& entries, bool motorola = false) {
  const uint32_t at = uint32_t(file.size());
  const uint32_t extra = at + 2 + uint32_t(entries.size()) * 12 + 4;
  bytes_t tail;
  put16(file, uint32_t(entries.size()), motorola);
  for (const tiff_entry& e : entries) {
    put16(file, e.tag, motorola);
    put16(file, e.type, motorola);
    put32(file, e.count, motorola);
    if (e.data.size() <= 4) {
      bytes_t d = e.data;
      d.resize(4, 0);
      file.insert(file.end(), d.begin(), d.end());
    } else {
      put32(file, extra + uint32_t(tail.size()), motorola);
      tail.insert(tail.end(), e.data.begin(), e.data.end());
      if (tail.size() & 1) tail.push_back(0);
    }
  }
  put32(file, 0, motorola);
  file.insert(file.end(), tail.begin(), tail.end());
  return at;
}

// ---- [SECTION] Boxes ----------------------------------------------------------------------------

// The two uuid boxes of a CR3 file: the maker's metadata and the preview.
constexpr uint8_t CR3_METADATA_UUID[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                           0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
constexpr uint8_t CR3_PREVIEW_UUID[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                          0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

// A box with a 32-bit size.
inline bytes_t box(const char* type, const bytes_t& payload) {
  bytes_t b;
  be32(b, payload.size() + 8);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// A box with a 64-bit size.
inline bytes_t box64(const char* type, const bytes_t& payload) {
  bytes_t b;
  be32(b, 1);
  b.insert(b.end(), type, type + 4);
  be64(b, payload.size() + 16);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// A box header with a chosen 64-bit size and no payload of its own.
inline bytes_t box64_header(const char* type, uint64_t size) {
  bytes_t b;
  be32(b, 1);
  b.insert(b.end(), type, type + 4);
  be64(b, size);
  return b;
}
inline bytes_t uuid_box(const uint8_t (&uuid)[16], const bytes_t& payload) {
  return box("uuid", cat({bytes_t(uuid, uuid + 16), payload}));
}
inline bytes_t cr3_ftyp() { return box("ftyp", {'c', 'r', 'x', ' ', 0, 0, 0, 1}); }
// The "PRVW" box around a JPEG.
inline bytes_t prvw_box(const bytes_t& jpeg) {
  bytes_t p(12, 0);
  be32(p, jpeg.size());
  return box("PRVW", cat({p, jpeg}));
}
// The preview uuid box holding the JPEG in its "PRVW" box.
inline bytes_t preview_box(const bytes_t& jpeg) {
  return uuid_box(CR3_PREVIEW_UUID, cat({bytes_t(8, 0), prvw_box(jpeg)}));
}
// Sample sizes of a track with one sample.
inline bytes_t stsz_box(uint32_t sample_size) {
  bytes_t p(4, 0);
  be32(p, sample_size);
  be32(p, 1);
  return box("stsz", p);
}
// Chunk offsets: the count, then the entries as given (8 or 4 bytes each).
inline bytes_t co64_box(uint32_t count, const bytes_t& entries) {
  bytes_t p(4, 0);
  be32(p, count);
  return box("co64", cat({p, entries}));
}
// A track whose sample table holds a description and the given boxes.
inline bytes_t trak_box(const bytes_t& stbl_children) {
  return box("trak",
             cat({box("tkhd", bytes_t(20, 0)),
                  box("mdia", box("minf", cat({box("dinf", box("dref", bytes_t(8, 0))),
                                               box("stbl", cat({box("stsd", bytes_t(8, 0)), stbl_children}))})))}));
}

// ---- [SECTION] JPEG segments --------------------------------------------------------------------

// The block in an APP1 segment right after the JPEG's start-of-image marker.
inline bytes_t with_app1(const bytes_t& jpeg, const bytes_t& block) {
  bytes_t app1 = {0xFF, 0xE1};
  be16(app1, uint32_t(block.size() + 2));
  return cat({bytes_t(jpeg.begin(), jpeg.begin() + 2), app1, block, bytes_t(jpeg.begin() + 2, jpeg.end())});
}

}  // namespace imagebytes
