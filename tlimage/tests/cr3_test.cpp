// The CR3 box walk and preview codec on box trees the test builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/cr3/cr3codec.h"
#include "image/jpeg/jpegcodec.h"
#include "tl/core/buffer.h"
#include "tl/image/exif.h"
#include "tl/image/pixelbuffer.h"
#include "tltest.h"

namespace {

using namespace tl;
using bytes_t = std::vector<uint8_t>;

const uint8_t PREVIEW_UUID[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                  0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
const uint8_t METADATA_UUID[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                   0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

void put32(bytes_t& b, uint64_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put64(bytes_t& b, uint64_t v) {
  put32(b, v >> 32);
  put32(b, v & 0xFFFFFFFFu);
}
bytes_t cat(std::initializer_list<bytes_t> parts) {
  bytes_t out;
  for (const bytes_t& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
bytes_t box(const char* type, const bytes_t& payload) {
  bytes_t b;
  put32(b, payload.size() + 8);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
bytes_t box64(const char* type, const bytes_t& payload) {
  bytes_t b;
  put32(b, 1);
  b.insert(b.end(), type, type + 4);
  put64(b, payload.size() + 16);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
bytes_t uuid_box(const uint8_t (&uuid)[16], const bytes_t& payload) {
  return box("uuid", cat({bytes_t(uuid, uuid + 16), payload}));
}
bytes_t stsz(uint32_t sample_size) {
  bytes_t p(4, 0);
  put32(p, sample_size);
  put32(p, 1);
  return box("stsz", p);
}
bytes_t co64(uint32_t count, const bytes_t& entries) {
  bytes_t p(4, 0);
  put32(p, count);
  return box("co64", cat({p, entries}));
}
bytes_t prvw(const bytes_t& jpeg) {
  bytes_t p(12, 0);
  put32(p, jpeg.size());
  return box("PRVW", cat({p, jpeg}));
}
bytes_t trak(const bytes_t& stbl_children) {
  return box("trak", cat({box("tkhd", bytes_t(20, 0)),
                          box("mdia", box("minf", cat({box("dinf", box("dref", bytes_t(8, 0))),
                                                       box("stbl", cat({box("stsd", bytes_t(8, 0)), stbl_children}))})))}));
}

// A JPEG of the given size made by the JPEG codec.
bytes_t make_jpeg(uint32_t width, uint32_t height) {
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  EXPECT_TRUE(pixelbuffer_alloc(pixels, width, height, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint64_t i = 0; i < stride * height; ++i) p[i] = uint8_t(i * 7);
  pixelbuffer_unlock(pixels);
  jpegcodec_t codec;
  jpegcodec_init(codec);
  buffer_t out;
  buffer_init(out);
  EXPECT_TRUE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out));
  bytes_t jpeg(buffer_ptr(out), buffer_ptr(out) + buffer_num_bytes(out));
  buffer_term(out);
  jpegcodec_term(codec);
  pixelbuffer_term(pixels);
  return jpeg;
}

const bytes_t& track_jpeg() {
  static const bytes_t jpeg = make_jpeg(64, 48);
  return jpeg;
}
const bytes_t& preview_jpeg() {
  static const bytes_t jpeg = make_jpeg(32, 24);
  return jpeg;
}

// How a test file differs from the usual layout.
struct layout_t {
  bool ftyp = true;
  int co64_width = 8;           // 4 or 8
  uint32_t co64_count = 1;
  size_t co64_trailing = 0;     // extra bytes after the entries
  uint64_t track_offset_shift = 0;  // moves the track's offset by this much
  uint64_t track_offset = 0;        // when set, the offset written in place of the real one
  bool mdat_size0 = false;      // the last box runs to the end of the file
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
      put64(entry, jpeg_offset + l.track_offset_shift);
    } else {
      put32(entry, jpeg_offset + l.track_offset_shift);
    }
    for (uint32_t i = 1; i < l.co64_count; ++i) entry.insert(entry.end(), entry.begin(), entry.begin() + l.co64_width);
    entry.insert(entry.end(), l.co64_trailing, 0);
    bytes_t junk_entry;
    put64(junk_entry, junk_offset);
    bytes_t mdat_payload = cat({track_jpeg(), junk});
    bytes_t mdat = l.mdat_size64 ? box64("mdat", mdat_payload) : box("mdat", mdat_payload);
    if (l.mdat_size0) std::memset(mdat.data(), 0, 4);
    return cat({l.ftyp ? box("ftyp", bytes_t{'c', 'r', 'x', ' ', 0, 0, 0, 1}) : bytes_t{},
                box("moov", cat({uuid_box(METADATA_UUID, box("CMT1", bytes_t(16, 0))),
                                 trak(cat({stsz(uint32_t(track_jpeg().size())), co64(l.co64_count, entry)})),
                                 trak(cat({stsz(uint32_t(junk.size())), co64(1, junk_entry)}))})),
                uuid_box(PREVIEW_UUID, cat({bytes_t(8, 0), prvw(preview_jpeg())})), mdat});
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
    buffer_t b;
    buffer_init(b);
    buffer_setref(b, file.data(), file.size());
    const bool ok = cr3codec_parse(codec, b, offset, size);
    buffer_term(b);
    return ok;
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
  EXPECT_EQ(std::memcmp(array_get(codec.bmff.boxes, 2).uuid, METADATA_UUID, 16), 0);

  buffer_t b;
  buffer_init(b);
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

  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  format = IMAGEFORMAT_Unknown;
  ASSERT_TRUE(cr3codec_decode(codec, b, format, pixels));
  EXPECT_EQ(format, IMAGEFORMAT_Raw);
  EXPECT_TRUE(pixelbuffer_is_valid(pixels));
  EXPECT_EQ(pixels.surface.width, 64u);
  EXPECT_EQ(pixelbuffer_num_bytes(pixels), 64u * 48u * 4u);
  pixelbuffer_term(pixels);
  buffer_term(b);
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
      {"track offset wraps", with([](layout_t& l) { l.track_offset = UINT64_MAX - 50; }), 2,
       "BMFF trak overflow"},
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
  const bytes_t good = uuid_box(PREVIEW_UUID, cat({bytes_t(8, 0), prvw(preview_jpeg())}));
  bytes_t tiny = box("free", {});
  tiny[3] = 4;  // smaller than its own header
  bytes_t small64;
  put32(small64, 1);
  small64.insert(small64.end(), {'f', 'r', 'e', 'e'});
  put64(small64, 0);  // a 64-bit size of 0 would never move on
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
      {"PRVW cut short", cat({ftyp, uuid_box(PREVIEW_UUID, cat({bytes_t(8, 0), box("PRVW", bytes_t(10, 0))}))}), false,
       false},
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
  const bytes_t inner = prvw(preview_jpeg());
  bytes_t file = box("ftyp", bytes_t(8, 0));
  const uint64_t total = 8 * levels + inner.size();
  for (uint64_t i = 0; i < levels; ++i) {
    put32(file, total - 8 * i);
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
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  for (int round = 0; round < 1500; ++round) {
    bytes_t bad = file;
    const int flips = 1 + int(next() % 6);
    for (int i = 0; i < flips; ++i) bad[next() % bad.size()] = uint8_t(next());
    buffer_t b;
    buffer_init(b);
    buffer_setref(b, bad.data(), bad.size());
    imageformat_t format = IMAGEFORMAT_Unknown;
    cr3codec_decode(codec, b, format, pixels);
    buffer_term(b);
  }
  pixelbuffer_term(pixels);
}

}  // namespace
