// The CR3 box walk and preview codec on box trees the test builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/cr3/cr3codec.h"
#include "image/jpeg/jpegcodec.h"
#include "imagetest.h"
#include "tl/core/buffer.h"
#include "tl/image/exif.h"
#include "tl/image/pixelbuffer.h"
#include "tltest.h"

namespace {

using namespace tl;
using namespace imagebytes;
using imagetest::make_jpeg;

const bytes_t& track_jpeg() {
  static const bytes_t jpeg = make_jpeg(64, 48, 7);
  return jpeg;
}
const bytes_t& preview_jpeg() {
  static const bytes_t jpeg = make_jpeg(32, 24, 7);
  return jpeg;
}

// How a test file differs from the usual layout.
struct layout_t {
  bool ftyp = true;
  int co64_width = 8;  // 4 or 8
  uint32_t co64_count = 1;
  size_t co64_trailing = 0;         // extra bytes after the entries
  uint64_t track_offset_shift = 0;  // moves the track's offset by this much
  uint64_t track_offset = 0;        // when set, the offset written in place of the real one
  bool mdat_size0 = false;          // the last box runs to the end of the file
  bool mdat_size64 = false;
};

// ftyp, moov (metadata uuid, a track whose chunk is the 64 x 48 JPEG in mdat,
// a second track whose chunk is not a JPEG), the preview uuid with a 32 x 24
// "PRVW" JPEG, then mdat.
bytes_t make_cr3(const layout_t& l = layout_t()) {
  const bytes_t junk(100, 0x55);
  auto build = [&](uint64_t jpeg_offset, uint64_t junk_offset) {
    if (l.track_offset != 0) jpeg_offset = l.track_offset;
    bytes_t entry;
    if (l.co64_width == 8) {
      be64(entry, jpeg_offset + l.track_offset_shift);
    } else {
      be32(entry, jpeg_offset + l.track_offset_shift);
    }
    for (uint32_t i = 1; i < l.co64_count; ++i) entry.insert(entry.end(), entry.begin(), entry.begin() + l.co64_width);
    entry.insert(entry.end(), l.co64_trailing, 0);
    bytes_t junk_entry;
    be64(junk_entry, junk_offset);
    bytes_t mdat_payload = cat({track_jpeg(), junk});
    bytes_t mdat = l.mdat_size64 ? box64("mdat", mdat_payload) : box("mdat", mdat_payload);
    if (l.mdat_size0) std::memset(mdat.data(), 0, 4);
    return cat(
        {l.ftyp ? cr3_ftyp() : bytes_t{},
         box("moov", cat({uuid_box(CR3_METADATA_UUID, box("CMT1", bytes_t(16, 0))),
                          trak_box(cat({stsz_box(uint32_t(track_jpeg().size())), co64_box(l.co64_count, entry)})),
                          trak_box(cat({stsz_box(uint32_t(junk.size())), co64_box(1, junk_entry)}))})),
         preview_box(preview_jpeg()), mdat});
  };
  // The sizes do not depend on the offsets: build once to find mdat's payload.
  const bytes_t first = build(0, 0);
  const uint64_t mdat_payload = first.size() - track_jpeg().size() - junk.size();
  return build(mdat_payload, mdat_payload + track_jpeg().size());
}

struct Cr3Codec : ::testing::Test {
  cr3codec_t codec;
  exif_t exif;
  void SetUp() override {
    cr3codec_init(codec);
    exif_init(exif);
  }
  void TearDown() override {
    exif_term(exif);
    cr3codec_term(codec);
  }
  bool parse(const bytes_t& file, uint64_t& offset, uint64_t& size) {
    return cr3codec_parse(codec, tltest::bytes_view(file), offset, size);
  }
  // The preview's bytes, or nothing.
  bytes_t preview(const bytes_t& file) {
    uint64_t offset = 0, size = 0;
    if (!parse(file, offset, size)) return {};
    return bytes_t(file.begin() + long(offset), file.begin() + long(offset + size));
  }
  std::string box_types() const {
    std::string out;
    for (uint64_t i = 0; i < array_size(codec.bmff.boxes); ++i) {
      const bmffbox_t& b = array_get(codec.bmff.boxes, i);
      out += std::to_string(b.depth) + b.type + " ";
    }
    return out;
  }
};

TEST_F(Cr3Codec, TrackPreviewWinsAndDecodes) {
  const bytes_t file = make_cr3();
  EXPECT_EQ(preview(file), track_jpeg());
  EXPECT_EQ(box_types(),
            "0ftyp 0moov 1uuid 2CMT1 1trak 2tkhd 2mdia 3minf 4dinf 5dref 4stbl 5stsd 5stsz 5co64 "
            "1trak 2tkhd 2mdia 3minf 4dinf 5dref 4stbl 5stsd 5stsz 5co64 0uuid 1PRVW 0mdat ");
  ASSERT_EQ(array_size(codec.bmff.traks), 3u);
  EXPECT_EQ(array_get(codec.bmff.traks, 2).size, preview_jpeg().size());
  EXPECT_EQ(codec.bmff.trak, -1);
  EXPECT_EQ(std::memcmp(array_get(codec.bmff.boxes, 2).uuid, CR3_METADATA_UUID, 16), 0);

  buffer_scope b;
  buffer_setref(b, file.data(), file.size());
  // The query leaves the EXIF record alone.
  exif_set(exif, 1, 2, ORIENTATION_None, 0, 2.8f, 0.01f, 100.0f, 50.0f);
  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface;
  surface_init(surface);
  ASSERT_TRUE(cr3codec_query(codec, b, format, surface, exif));
  EXPECT_EQ(format, IMAGEFORMAT_Raw);
  EXPECT_EQ(surface.width, 64u);
  EXPECT_EQ(surface.height, 48u);
  EXPECT_EQ(surface.format, PIXELFORMAT_RGBA_8888);
  EXPECT_EQ(surface.orientation, ORIENTATION_Unknown);
  EXPECT_TRUE(exif_is_valid(exif));
  EXPECT_EQ(exif_image_height(exif), 2u);

  imagetest::pixelbuffer_scope pixels;
  format = IMAGEFORMAT_Unknown;
  ASSERT_TRUE(cr3codec_decode(codec, b, format, pixels));
  EXPECT_EQ(format, IMAGEFORMAT_Raw);
  EXPECT_TRUE(pixelbuffer_is_valid(pixels));
  EXPECT_EQ(pixels->surface.width, 64u);
  EXPECT_EQ(pixelbuffer_num_bytes(pixels), 64u * 48u * 4u);
}

TEST_F(Cr3Codec, LayoutVariants) {
  struct variant {
    const char* name;
    layout_t layout;
    int expected;  // 0 no preview, 1 the track's JPEG, 2 the PRVW JPEG
    const char* log;
  };
  auto with = [](auto change) {
    layout_t l;
    change(l);
    return l;
  };
  const variant variants[] = {
      {"usual", layout_t(), 1, nullptr},
      {"no ftyp", with([](layout_t& l) { l.ftyp = false; }), 0, nullptr},
      {"4-byte chunk offsets", with([](layout_t& l) { l.co64_width = 4; }), 1, nullptr},
      {"two entries", with([](layout_t& l) { l.co64_count = 2; }), 1, nullptr},
      {"entry width neither 4 nor 8", with([](layout_t& l) { l.co64_trailing = 3; }), 2, nullptr},
      {"no entries", with([](layout_t& l) { l.co64_count = 0; }), 2, nullptr},
      {"track beyond the file", with([](layout_t& l) { l.track_offset_shift = 200; }), 2, "BMFF trak overflow"},
      {"track offset wraps", with([](layout_t& l) { l.track_offset = UINT64_MAX - 50; }), 2, "BMFF trak overflow"},
      {"last box runs to the end", with([](layout_t& l) { l.mdat_size0 = true; }), 1, nullptr},
      {"64-bit box size", with([](layout_t& l) { l.mdat_size64 = true; }), 1, nullptr},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.name);
    tltest::log_capture log;
    const bytes_t found = preview(make_cr3(v.layout));
    const bytes_t& expected = v.expected == 1 ? track_jpeg() : preview_jpeg();
    if (v.expected == 0) {
      EXPECT_TRUE(found.empty());
    } else {
      EXPECT_EQ(found, expected);
    }
    if (v.log != nullptr) {
      EXPECT_TRUE(log.contains(v.log));
    } else {
      EXPECT_FALSE(log.contains("BMFF"));
    }
  }
}

TEST_F(Cr3Codec, TruncatedLastBoxKeepsEarlierCandidates) {
  bytes_t file = make_cr3();
  // Cut inside mdat, past the track's JPEG: the track's range is intact.
  file.resize(file.size() - 50);
  tltest::log_capture log;
  EXPECT_EQ(preview(file), track_jpeg());
  EXPECT_TRUE(log.contains("BMFF box overflow"));
  // A file that is one broken box records nothing and logs nothing.
  log.clear();
  bytes_t lone = box("ftyp", bytes_t(8, 0));
  lone[3] = 200;
  EXPECT_TRUE(preview(lone).empty());
  EXPECT_FALSE(log.contains("BMFF"));
}

TEST_F(Cr3Codec, MalformedSizesEndTheWalk) {
  const bytes_t ftyp = box("ftyp", bytes_t(8, 0));
  const bytes_t good = preview_box(preview_jpeg());
  bytes_t tiny = box("free", {});
  tiny[3] = 4;                                      // smaller than its own header
  const bytes_t small64 = box64_header("free", 0);  // a 64-bit size of 0 would never move on
  bytes_t child_too_big = box("moov", box("trak", bytes_t(16, 0)));
  child_too_big[11] = 200;  // the trak claims more than its moov holds

  struct size_case {
    const char* name;
    bytes_t file;
    bool found;
    bool logged;
  };
  const size_case cases[] = {
      {"header too small", cat({ftyp, tiny, good}), false, false},
      {"64-bit size too small", cat({ftyp, small64, good}), false, false},
      {"child beyond parent", cat({ftyp, child_too_big, good}), true, true},
      {"uuid cut short", cat({ftyp, box("uuid", bytes_t(10, 0))}), false, false},
      {"PRVW cut short", cat({ftyp, uuid_box(CR3_PREVIEW_UUID, cat({bytes_t(8, 0), box("PRVW", bytes_t(10, 0))}))}),
       false, false},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::log_capture log;
    EXPECT_EQ(!preview(c.file).empty(), c.found);
    EXPECT_EQ(log.contains("BMFF box overflow"), c.logged);
  }
}

TEST_F(Cr3Codec, DeepNestingIsBounded) {
  // Far more levels than a stack could take by recursion.
  const uint64_t levels = 200000;
  const bytes_t inner = prvw_box(preview_jpeg());
  bytes_t file = box("ftyp", bytes_t(8, 0));
  const uint64_t total = 8 * levels + inner.size();
  for (uint64_t i = 0; i < levels; ++i) {
    be32(file, total - 8 * i);
    file.insert(file.end(), {'m', 'o', 'o', 'v'});
  }
  file.insert(file.end(), inner.begin(), inner.end());
  EXPECT_TRUE(preview(file).empty());
  // The walk stops at the depth limit and records no deeper box.
  int32_t deepest = 0;
  for (uint64_t i = 0; i < array_size(codec.bmff.boxes); ++i)
    deepest = std::max(deepest, array_get(codec.bmff.boxes, i).depth);
  EXPECT_EQ(deepest, BMFF_MAX_DEPTH);
}

// Outside bytes: every truncation and many corruptions of a whole file walk and
// decode without a crash, an overrun or a hang (the sanitizers watch).
TEST_F(Cr3Codec, TruncatedAndCorruptedFilesAreSafe) {
  const bytes_t file = make_cr3();
  for (size_t n = 0; n < file.size(); ++n) {
    uint64_t offset = 0, size = 0;
    if (parse(bytes_t(file.begin(), file.begin() + long(n)), offset, size)) {
      EXPECT_LE(offset + size, n);
    }
  }
  uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  imagetest::pixelbuffer_scope pixels;
  for (int round = 0; round < 1500; ++round) {
    bytes_t bad = file;
    const int flips = 1 + int(next() % 6);
    for (int i = 0; i < flips; ++i) bad[next() % bad.size()] = uint8_t(next());
    buffer_scope b;
    buffer_setref(b, bad.data(), bad.size());
    imageformat_t format = IMAGEFORMAT_Unknown;
    cr3codec_decode(codec, b, format, pixels);
  }
}

}  // namespace
