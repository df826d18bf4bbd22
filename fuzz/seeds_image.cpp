// Writes the seed corpora of fuzz_jpeg, fuzz_cr3 and fuzz_exif: small JPEGs
// made by the JPEG codec, EXIF blocks and box trees built here.
//   seeds_image <corpus folder>   (the folder holding fuzz_jpeg/, fuzz_cr3/, fuzz_exif/)
#include <string>
#include <vector>

#include "imagebytes.h"
#include "seedjpeg.h"
#include "seeds.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = imagebytes::bytes_t;
using namespace imagebytes;

// "Exif\0\0", the TIFF header, IFD 0 (ending with a pointer to the EXIF IFD)
// and the EXIF IFD right after it.
bytes exif_block(bool motorola, std::vector<tiff_entry> ifd0, const std::vector<tiff_entry>& exif_ifd) {
  bytes tiff = tiff_header(motorola, 8);
  ifd0.push_back(longs(0x8769, {0}, motorola));
  ifd0.back() = longs(0x8769, {8 + ifd_bytes(ifd0)}, motorola);
  append_ifd(tiff, ifd0, motorola);
  append_ifd(tiff, exif_ifd, motorola);
  return cat({bytes{'E', 'x', 'i', 'f', 0, 0}, tiff});
}

std::vector<tiff_entry> ifd0_entries(bool m, uint16_t orientation) {
  return {longs(256, {4000}, m), shorts(257, {3000}, m), shorts(274, {orientation}, m),
          ascii(306, "2024:03:05 14:15:16")};
}

std::vector<tiff_entry> exif_entries(bool m) {
  return {rational(33434, 1, 250, m), rational(33437, 56, 10, m), shorts(34855, {100, 200}, m),
          rational(37386, 500, 10, m)};
}

// ftyp, moov (metadata uuid, one track whose chunk is `track` in mdat), the
// preview uuid with `preview` in a "PRVW" box, then mdat. co64 entries are
// 8 or 4 bytes wide; mdat may carry a 64-bit size.
bytes cr3_tree(const bytes& track, const bytes& preview, int width, bool mdat64) {
  auto build = [&](uint64_t chunk) {
    bytes entry;
    if (width == 8)
      be64(entry, chunk);
    else
      be32(entry, chunk);
    const bytes trak = trak_box(cat({stsz_box(uint32_t(track.size())), co64_box(1, entry)}));
    return cat({cr3_ftyp(), box("moov", cat({uuid_box(CR3_METADATA_UUID, box("CMT1", bytes(8, 0))), trak})),
                preview_box(preview), mdat64 ? box64("mdat", track) : box("mdat", track)});
  };
  const bytes first = build(0);
  return build(first.size() - track.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_jpeg", "fuzz_cr3", "fuzz_exif"});
  if (dir.empty()) return 2;
  init();

  const bytes rgb = tlseeds::jpeg(16, 8, PIXELFORMAT_RGB_888);
  const bytes grey = tlseeds::jpeg(9, 7, PIXELFORMAT_L_8);
  const bytes small = tlseeds::jpeg(8, 8, PIXELFORMAT_RGBA_8888);
  const bytes block_mm = exif_block(true, ifd0_entries(true, 6), exif_entries(true));
  const bytes block_ii = exif_block(false, ifd0_entries(false, 3), exif_entries(false));

  bool ok = true;
  ok &= tlseeds::write(dir + "/fuzz_jpeg/rgb_16x8", rgb);
  ok &= tlseeds::write(dir + "/fuzz_jpeg/grey_9x7", grey);
  ok &= tlseeds::write(dir + "/fuzz_jpeg/exif_8x8", with_app1(small, block_mm));
  ok &= tlseeds::write(dir + "/fuzz_jpeg/trailing", cat({small, bytes(16, 0xAB)}));

  ok &= tlseeds::write(dir + "/fuzz_exif/block_motorola", block_mm);
  ok &= tlseeds::write(dir + "/fuzz_exif/block_intel", block_ii);
  ok &= tlseeds::write(dir + "/fuzz_exif/in_jpeg", with_app1(small, block_ii));

  ok &= tlseeds::write(dir + "/fuzz_cr3/track_and_preview", cr3_tree(rgb, small, 8, false));
  ok &= tlseeds::write(dir + "/fuzz_cr3/co64_4_mdat64", cr3_tree(small, grey, 4, true));
  ok &= tlseeds::write(dir + "/fuzz_cr3/junk_track", cr3_tree(bytes(40, 0x55), small, 8, false));

  term();
  return tlseeds::finish(ok, dir);
}
