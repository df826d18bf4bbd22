// Writes the seed corpora of fuzz_jpeg, fuzz_cr3 and fuzz_exif: small JPEGs
// made by the JPEG codec, EXIF blocks and box trees built here.
//   seeds_image <corpus folder>   (the folder holding fuzz_jpeg/, fuzz_cr3/, fuzz_exif/)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/jpeg/jpegcodec.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = std::vector<uint8_t>;

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
void be16(bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void be32(bytes& b, uint64_t v) {
  be16(b, uint32_t(v >> 16) & 0xFFFF);
  be16(b, uint32_t(v) & 0xFFFF);
}
void le16(bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void le32(bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

bytes encode(uint32_t w, uint32_t h, pixelformat_t format) {
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  bytes out;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (pixelbuffer_alloc(pixels, w, h, format, ORIENTATION_None) && pixelbuffer_lock(pixels, nullptr, stride, p)) {
    for (uint64_t i = 0; i < stride * h; ++i) p[i] = uint8_t(i * 5);
    pixelbuffer_unlock(pixels);
    jpegcodec_t codec;
    jpegcodec_init(codec);
    buffer_t b;
    buffer_init(b);
    if (jpegcodec_encode(codec, IMAGEFORMAT_JPEG, pixels, b)) out.assign(buffer_ptr(b), buffer_ptr(b) + buffer_num_bytes(b));
    buffer_term(b);
    jpegcodec_term(codec);
  }
  pixelbuffer_term(pixels);
  return out;
}

// One IFD entry of a TIFF structure in either byte order; values longer than
// four bytes go to the data area after the directory.
struct entry_t {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  bytes value;  // already in the block's byte order
};

// "Exif\0\0", the TIFF header, IFD 0 (with a pointer to the EXIF IFD) and the EXIF IFD.
bytes exif_block(bool motorola, const std::vector<entry_t>& ifd0, const std::vector<entry_t>& exif_ifd) {
  auto u16 = [motorola](bytes& b, uint32_t v) { motorola ? be16(b, v) : le16(b, v); };
  auto u32 = [motorola](bytes& b, uint32_t v) { motorola ? be32(b, v) : le32(b, v); };
  bytes tiff = motorola ? bytes{'M', 'M', 0, 0x2A} : bytes{'I', 'I', 0x2A, 0};
  u32(tiff, 8);
  auto write_ifd = [&](std::vector<entry_t> entries, bool link_exif) {
    const uint32_t at = uint32_t(tiff.size());
    const uint32_t count = uint32_t(entries.size() + (link_exif ? 1 : 0));
    uint32_t data_at = at + 2 + count * 12 + 4;
    bytes data;
    u16(tiff, count);
    size_t link_pos = 0;
    for (const entry_t& e : entries) {
      u16(tiff, e.tag);
      u16(tiff, e.type);
      u32(tiff, e.count);
      if (e.value.size() <= 4) {
        bytes v = e.value;
        v.resize(4, 0);
        tiff.insert(tiff.end(), v.begin(), v.end());
      } else {
        u32(tiff, data_at + uint32_t(data.size()));
        data.insert(data.end(), e.value.begin(), e.value.end());
      }
    }
    if (link_exif) {
      u16(tiff, 0x8769);
      u16(tiff, 4);
      u32(tiff, 1);
      link_pos = tiff.size();
      u32(tiff, 0);
    }
    u32(tiff, 0);
    tiff.insert(tiff.end(), data.begin(), data.end());
    return link_pos;
  };
  const size_t link = write_ifd(ifd0, true);
  bytes offset;
  u32(offset, uint32_t(tiff.size()));
  std::memcpy(&tiff[link], offset.data(), 4);
  write_ifd(exif_ifd, false);
  return cat({bytes{'E', 'x', 'i', 'f', 0, 0}, tiff});
}

std::vector<entry_t> ifd0_entries(bool m, uint16_t orientation) {
  auto u16 = [m](uint32_t v) { bytes b; m ? be16(b, v) : le16(b, v); return b; };
  auto u32 = [m](uint32_t v) { bytes b; m ? be32(b, v) : le32(b, v); return b; };
  const char date[] = "2024:03:05 14:15:16";
  return {{256, 4, 1, u32(4000)},
          {257, 3, 1, u16(3000)},
          {274, 3, 1, u16(orientation)},
          {306, 2, sizeof date, bytes(date, date + sizeof date)}};
}

std::vector<entry_t> exif_entries(bool m) {
  auto u16 = [m](uint32_t v) { bytes b; m ? be16(b, v) : le16(b, v); return b; };
  auto rational = [m](uint32_t n, uint32_t d) {
    bytes b;
    m ? be32(b, n) : le32(b, n);
    m ? be32(b, d) : le32(b, d);
    return b;
  };
  return {{33434, 5, 1, rational(1, 250)},
          {33437, 5, 1, rational(56, 10)},
          {34855, 3, 2, cat({u16(100), u16(200)})},
          {37386, 5, 1, rational(500, 10)}};
}

// The block in an APP1 segment right after the start-of-image marker.
bytes in_jpeg(const bytes& jpeg, const bytes& block) {
  bytes app1 = {0xFF, 0xE1};
  be16(app1, uint32_t(block.size() + 2));
  return cat({bytes(jpeg.begin(), jpeg.begin() + 2), app1, block, bytes(jpeg.begin() + 2, jpeg.end())});
}

bytes box(const char* type, const bytes& payload) {
  bytes b;
  be32(b, payload.size() + 8);
  b.insert(b.end(), type, type + 4);
  return cat({b, payload});
}
bytes box64(const char* type, const bytes& payload) {
  bytes b;
  be32(b, 1);
  b.insert(b.end(), type, type + 4);
  be32(b, 0);
  be32(b, payload.size() + 16);
  return cat({b, payload});
}

const uint8_t PREVIEW_UUID[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                  0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
const uint8_t METADATA_UUID[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                   0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// ftyp, moov (metadata uuid, one track whose chunk is `track` in mdat), the
// preview uuid with `preview` in a "PRVW" box, then mdat. co64 entries are
// 8 or 4 bytes wide; mdat may carry a 64-bit size.
bytes cr3_tree(const bytes& track, const bytes& preview, int width, bool mdat64) {
  auto build = [&](uint64_t chunk) {
    bytes stsz(4, 0);
    be32(stsz, track.size());
    be32(stsz, 1);
    bytes co64(4, 0);
    be32(co64, 1);
    if (width == 8) be32(co64, chunk >> 32);
    be32(co64, chunk & 0xFFFFFFFFu);
    bytes prvw(12, 0);
    be32(prvw, preview.size());
    const bytes stbl = box("stbl", cat({box("stsd", bytes(8, 0)), box("stsz", stsz), box("co64", co64)}));
    const bytes trak = box("trak", cat({box("tkhd", bytes(20, 0)),
                                        box("mdia", box("minf", cat({box("dinf", box("dref", bytes(8, 0))), stbl})))}));
    return cat({box("ftyp", {'c', 'r', 'x', ' ', 0, 0, 0, 1}),
                box("moov", cat({box("uuid", cat({bytes(METADATA_UUID, METADATA_UUID + 16), box("CMT1", bytes(8, 0))})),
                                 trak})),
                box("uuid", cat({bytes(PREVIEW_UUID, PREVIEW_UUID + 16), bytes(8, 0), box("PRVW", cat({prvw, preview}))})),
                mdat64 ? box64("mdat", track) : box("mdat", track)});
  };
  const bytes first = build(0);
  return build(first.size() - track.size());
}

bool write(const std::string& path, const bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok && !data.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  init();
  const std::string dir = argv[1];
  for (const char* sub : {"fuzz_jpeg", "fuzz_cr3", "fuzz_exif"}) mkdir((dir + "/" + sub).c_str(), 0755);

  const bytes rgb = encode(16, 8, PIXELFORMAT_RGB_888);
  const bytes grey = encode(9, 7, PIXELFORMAT_L_8);
  const bytes small = encode(8, 8, PIXELFORMAT_RGBA_8888);
  const bytes block_mm = exif_block(true, ifd0_entries(true, 6), exif_entries(true));
  const bytes block_ii = exif_block(false, ifd0_entries(false, 3), exif_entries(false));

  bool ok = true;
  ok &= write(dir + "/fuzz_jpeg/rgb_16x8", rgb);
  ok &= write(dir + "/fuzz_jpeg/grey_9x7", grey);
  ok &= write(dir + "/fuzz_jpeg/exif_8x8", in_jpeg(small, block_mm));
  ok &= write(dir + "/fuzz_jpeg/trailing", cat({small, bytes(16, 0xAB)}));

  ok &= write(dir + "/fuzz_exif/block_motorola", block_mm);
  ok &= write(dir + "/fuzz_exif/block_intel", block_ii);
  ok &= write(dir + "/fuzz_exif/in_jpeg", in_jpeg(small, block_ii));

  ok &= write(dir + "/fuzz_cr3/track_and_preview", cr3_tree(rgb, small, 8, false));
  ok &= write(dir + "/fuzz_cr3/co64_4_mdat64", cr3_tree(small, grey, 4, true));
  ok &= write(dir + "/fuzz_cr3/junk_track", cr3_tree(bytes(40, 0x55), small, 8, false));

  term();
  if (!ok) {
    std::fprintf(stderr, "could not write the seeds under %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
