// CR3 files whose box or record sizes would keep LibRaw's walk from ending
// (each of these cases hangs libraw_open_buffer of LibRaw 0.20 for good):
// the dispatch must refuse them to LibRaw, and still read the preview
// through the CR3 walk. A sound file of the same layout must reach LibRaw.
// TIFF-based files whose directory entries claim more bytes than the file
// holds (LibRaw 0.20 then reads outside its tables and crashes) never reach
// LibRaw, nor does a file with a 36-value CFA pattern entry anywhere (LibRaw
// writes past its own object for it). The files that would crash LibRaw are
// only ever given to the guard, or to the dispatch once the guard refuses
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/jpeg/jpegcodec.h"
#include "image/raw/rawguard.h"
#include "imagetest.h"
#include "tl/core/buffer.h"
#include "tl/image/exif.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tltest.h"

namespace {

using namespace tl;
using namespace imagebytes;
using imagetest::make_jpeg;

const char k_warning[] = "are not sound; LibRaw is not used";

bytes_t text(const char* s) { return bytes_t(s, s + 4); }

// A metadata record (little-endian): length, type, six bytes, then the body.
bytes_t record(uint32_t length, uint16_t type, const bytes_t& body) {
  bytes_t r;
  le32(r, length);
  r.push_back(uint8_t(type));
  r.push_back(uint8_t(type >> 8));
  r.insert(r.end(), 6, 0);
  return cat({r, body});
}
bytes_t tag(uint32_t length, uint32_t id, uint32_t value) {
  bytes_t t;
  le32(t, length);
  le32(t, id);
  le32(t, value);
  return t;
}
// Two records: a type-7 one holding one tag, and a plain one.
bytes_t sound_records() { return cat({record(24, 7, tag(12, 0x1234, 0)), record(12, 1, {})}); }

// What a test file differs in; the defaults make a sound file.
struct guard_layout_t {
  bytes_t records = sound_records();
  bytes_t in_minf;  // extra boxes in the metadata track's "minf"
  bytes_t at_end;   // extra bytes after the last box
};

// ftyp, the records in "mdat", then "moov" with Canon's metadata box and a
// metadata track pointing at the records, then the preview box.
bytes_t make_guard_cr3(const guard_layout_t& l) {
  const bytes_t ftyp = cr3_ftyp();
  const bytes_t mdat = box("mdat", l.records);
  const uint64_t records_at = ftyp.size() + 8;

  bytes_t stsd_body(8, 0), records_offset;
  be32(stsd_body, 16);
  stsd_body.insert(stsd_body.end(), {'C', 'T', 'M', 'D'});
  stsd_body.insert(stsd_body.end(), 8, 0);
  be64(records_offset, records_at);
  auto hdlr = [](const char* kind) { return box("hdlr", cat({bytes_t(8, 0), text(kind), bytes_t(12, 0)})); };
  const bytes_t stbl =
      box("stbl", cat({box("stsd", stsd_body), stsz_box(uint32_t(l.records.size())), co64_box(1, records_offset)}));
  const bytes_t meta_trak = box("trak", box("mdia", cat({hdlr("meta"), box("minf", cat({l.in_minf, stbl}))})));
  const bytes_t cctp = box("CCTP", cat({bytes_t(12, 0), box("CCDT", bytes_t(16, 0))}));
  const bytes_t moov = box("moov", cat({uuid_box(CR3_METADATA_UUID, cctp), meta_trak}));
  return cat({ftyp, mdat, moov, preview_box(make_jpeg(24, 16, 11)), l.at_end});
}

struct RawGuard : ::testing::Test {
  imagetest::imagecodec_scope codec;
  imagetest::exif_scope exif;
  imagetest::pixelbuffer_scope pixels;
  // Query and decode of the file; true when both read the 24 x 16 preview.
  bool read_preview(const bytes_t& file) {
    tltest::bytes_view b(file);
    imageformat_t format = IMAGEFORMAT_Unknown;
    surface_t surface;
    surface_init(surface);
    const bool queried = imagecodec_query(codec, b, format, surface, exif);
    const bool decoded = imagecodec_decode(codec, b, format, pixels);
    return queried && surface.width == 24 && surface.height == 16 && decoded && format == IMAGEFORMAT_Raw &&
           pixels->surface.width == 24 && pixels->surface.height == 16;
  }
};

TEST_F(RawGuard, SoundFileReachesLibRaw) {
  tltest::log_capture log;
  // LibRaw finds no RAW track in it, so the CR3 walk reads the preview.
  EXPECT_TRUE(read_preview(make_guard_cr3(guard_layout_t{})));
  EXPECT_FALSE(log.contains(k_warning));
}

TEST_F(RawGuard, SizesThatWouldNeverEndSkipLibRaw) {
  auto with = [](void (*change)(guard_layout_t&)) {
    guard_layout_t l;
    change(l);
    return make_guard_cr3(l);
  };
  const struct {
    const char* name;
    bytes_t file;
  } cases[] = {
      // A 64-bit size of 0 inside a container: the walk stands still.
      {"64-bit size 0", with([](guard_layout_t& l) { l.in_minf = box("dinf", box64_header("dref", 0)); })},
      // A 64-bit size that wraps the offset back to the box before it.
      {"64-bit size wraps", with([](guard_layout_t& l) {
         l.at_end = cat({box("free", {}), box64_header("free", uint64_t(0) - 8)});
       })},
      // Metadata records that jump back.
      {"record jumps back", with([](guard_layout_t& l) {
         l.records = cat({record(24, 7, tag(12, 1, 0)), record(uint32_t(-24), 1, {})});
       })},
      // Tags at 12, 8 and 16 of a record chain back to 12.
      {"tags loop", with([](guard_layout_t& l) {
         bytes_t body;
         le32(body, uint32_t(-4));
         le32(body, uint32_t(-4));
         body.insert(body.end(), 8, 0);
         l.records = cat({record(28, 7, body), record(12, 1, {})});
         l.records[8] = 8;  // the last four of the six header bytes: the tag at 8
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::log_capture log;
    EXPECT_TRUE(read_preview(c.file));
    EXPECT_TRUE(log.contains(k_warning));
  }
}

// The position of the entry for the tag in the little-endian TIFF directory at `ifd`.
size_t entry_of(const bytes_t& file, size_t ifd, uint16_t tag) {
  auto le = [&file](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | file.at(at + size_t(i));
    return v;
  };
  for (size_t i = 0, n = le(ifd, 2); i < n; ++i) {
    const size_t at = ifd + 2 + 12 * i;
    if (le(at, 2) == tag) return at;
  }
  ADD_FAILURE() << "no entry " << tag;
  return 0;
}

size_t le32_at(const bytes_t& file, size_t at) {
  return size_t(file.at(at)) | size_t(file.at(at + 1)) << 8 | size_t(file.at(at + 2)) << 16 |
         size_t(file.at(at + 3)) << 24;
}

TEST_F(RawGuard, TiffEntriesLargerThanTheFileSkipLibRaw) {
  const char warning[] = "claims more bytes than the file has; LibRaw is not used";
  const bytes_t dng = imagetest::make_dng(6);
  auto queried = [&](const bytes_t& file) {
    imageformat_t format = IMAGEFORMAT_Unknown;
    surface_t surface;
    surface_init(surface);
    return imagecodec_query(codec, tltest::bytes_view(file), format, surface, exif) && format == IMAGEFORMAT_Raw;
  };
  {
    tltest::log_capture log;
    EXPECT_TRUE(queried(dng));
    EXPECT_FALSE(log.contains(warning));
  }
  const struct {
    const char* name;
    void (*damage)(bytes_t&);
  } cases[] = {
      // The fuzzer's file: the Compression count of IFD 0 made 0xDA000001.
      {"IFD 0 count", [](bytes_t& f) { f.at(entry_of(f, le32_at(f, 4), 259) + 7) = 0xDA; }},
      // The same in the raw image's SubIFD.
      {"SubIFD count",
       [](bytes_t& f) {
         const size_t sub = le32_at(f, entry_of(f, le32_at(f, 4), 0x014a) + 8);
         f.at(entry_of(f, sub, 259) + 6) = 0x7F;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes_t bad = dng;
    c.damage(bad);
    tltest::log_capture log;
    EXPECT_FALSE(queried(bad));
    EXPECT_TRUE(log.contains(warning));
  }
}

// LibRaw 0.20 reads a CFAPattern (0x828E) or Kodak pattern (0xFD09) entry
// of 36 values into a row of 6 without end, wherever it finds the entry.
TEST_F(RawGuard, CfaPatternsOf36ValuesSkipLibRaw) {
  const char warning[] = "36-value CFA pattern entry at ";
  {
    // The fuzzer's file gets neither size nor pixels, and the reason is logged.
    tltest::log_capture log;
    const bytes_t file = imagetest::cfa36_file();
    tltest::bytes_view b(file);
    imageformat_t format = IMAGEFORMAT_Unknown;
    surface_t surface;
    surface_init(surface);
    EXPECT_FALSE(imagecodec_query(codec, b, format, surface, exif));
    EXPECT_FALSE(imagecodec_decode(codec, b, format, pixels));
    EXPECT_TRUE(log.contains(std::string(warning) + "28,"));
  }
  const bytes_t dng = imagetest::make_dng(6);
  auto raw_ifd = [](const bytes_t& f) { return le32_at(f, entry_of(f, le32_at(f, 4), 0x014a) + 8); };
  auto pattern_count = [&](uint8_t count) {
    bytes_t f = dng;
    f.at(entry_of(f, raw_ifd(f), 33422) + 4) = count;
    return f;
  };
  // Kodak's pattern entry in a big-endian directory.
  bytes_t kodak = tiff_header(true, 8);
  append_ifd(kodak, {shorts(256, {64}, true), bytes_entry(0xFD09, bytes_t(36, 1))}, true);
  // The first magic bytes are LibRaw's only test for TIFF.
  auto other_magic = [](bytes_t f) {
    f.at(2) = '+';
    return f;
  };
  bytes_t damaged = dng;
  damaged.at(entry_of(damaged, le32_at(damaged, 4), 259) + 7) = 0xDA;
  const struct {
    const char* name;
    bytes_t file;
    bool accepted;
  } cases[] = {
      {"the fuzzer's file", imagetest::cfa36_file(), false},
      {"a Bayer DNG's pattern of 4", dng, true},
      {"a pattern of 35", pattern_count(35), true},
      {"a pattern of 36", pattern_count(36), false},
      {"a pattern of 37", pattern_count(37), true},
      {"Kodak's pattern of 36", kodak, false},
      // LibRaw walks the segments of a JPEG it is given for TIFF directories.
      {"in a JPEG segment", with_app1(imagetest::make_jpeg(8, 8, 1), cat({bytes_t(5, 0), imagetest::cfa36_file()})),
       false},
      {"a sound DNG behind another magic", other_magic(dng), true},
      {"an entry larger than the file behind another magic", other_magic(damaged), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rawguard_accepts(tltest::bytes_view(c.file)), c.accepted);
  }
}

}  // namespace
