// EXIF parsing of blocks written by libexif itself, and the RAW number texts.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagetest.h"
#include "tl/core/buffer.h"
#include "tl/image/exif.h"
#include "tltest.h"

namespace {

using namespace tl;

using tltest::str;

// One entry of a fixture: the values are written in the entry's own format.
struct fixture_entry {
  ExifIfd ifd;
  ExifTag tag;
  ExifFormat format;
  std::vector<int64_t> values;  // integers; rationals take pairs
  std::string text;             // ASCII entries
};

// An EXIF block ("Exif\0\0" and the TIFF structure) written by libexif.
std::vector<uint8_t> make_exif_block(const std::vector<fixture_entry>& entries,
                                     ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA) {
  ExifData* data = exif_data_new();
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_byte_order(data, order);
  for (const fixture_entry& e_in : entries) {
    ExifEntry* e = exif_entry_new();
    e->tag = e_in.tag;
    e->format = e_in.format;
    const unsigned width = exif_format_get_size(e_in.format);
    if (e_in.format == EXIF_FORMAT_ASCII) {
      e->components = unsigned(e_in.text.size() + 1);
    } else if (e_in.format == EXIF_FORMAT_RATIONAL || e_in.format == EXIF_FORMAT_SRATIONAL) {
      e->components = unsigned(e_in.values.size() / 2);
    } else {
      e->components = unsigned(e_in.values.size());
    }
    e->size = width * e->components;
    e->data = static_cast<unsigned char*>(calloc(1, e->size));
    if (e_in.format == EXIF_FORMAT_ASCII) std::memcpy(e->data, e_in.text.c_str(), e_in.text.size() + 1);
    for (unsigned i = 0; e_in.format != EXIF_FORMAT_ASCII && i < e->components; ++i) {
      unsigned char* p = e->data + i * width;
      switch (e_in.format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_SBYTE: *p = uint8_t(e_in.values[i]); break;
        case EXIF_FORMAT_SHORT: exif_set_short(p, order, ExifShort(e_in.values[i])); break;
        case EXIF_FORMAT_SSHORT: exif_set_sshort(p, order, ExifSShort(e_in.values[i])); break;
        case EXIF_FORMAT_LONG: exif_set_long(p, order, ExifLong(e_in.values[i])); break;
        case EXIF_FORMAT_SLONG: exif_set_slong(p, order, ExifSLong(e_in.values[i])); break;
        case EXIF_FORMAT_RATIONAL:
          exif_set_rational(p, order, ExifRational{ExifLong(e_in.values[2 * i]), ExifLong(e_in.values[2 * i + 1])});
          break;
        default: break;
      }
    }
    exif_content_add_entry(data->ifd[e_in.ifd], e);
    exif_entry_unref(e);
  }
  unsigned char* bytes = nullptr;
  unsigned int n = 0;
  exif_data_save_data(data, &bytes, &n);
  std::vector<uint8_t> block(bytes, bytes + n);
  free(bytes);
  exif_data_unref(data);
  return block;
}

// A JPEG-looking file that carries the block in its APP1 segment.
std::vector<uint8_t> wrap_in_jpeg(const std::vector<uint8_t>& block) {
  return imagebytes::with_app1({0xFF, 0xD8, 0xFF, 0xD9}, block);
}

bool parse(exif_t& exif, const std::vector<uint8_t>& bytes) { return exif_parse(exif, tltest::bytes_view(bytes)); }

using imagetest::exif_scope;

std::vector<fixture_entry> shooting_entries() {
  return {
      {EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, EXIF_FORMAT_LONG, {4000}, ""},
      {EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, EXIF_FORMAT_SHORT, {3000}, ""},
      {EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, {6}, ""},
      {EXIF_IFD_0, EXIF_TAG_DATE_TIME, EXIF_FORMAT_ASCII, {}, "2024:03:05 14:15:16"},
      {EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, {}, "not kept"},
      {EXIF_IFD_1, EXIF_TAG_IMAGE_WIDTH, EXIF_FORMAT_SHORT, {160}, ""},
      {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, {1, 250}, ""},
      {EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, EXIF_FORMAT_RATIONAL, {110, 10}, ""},
      {EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, EXIF_FORMAT_SHORT, {100, 200}, ""},
      {EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, EXIF_FORMAT_RATIONAL, {500, 10}, ""},
  };
}

TEST(ExifParse, KeepsAndCleansTheShootingEntries) {
  exif_scope r;
  ASSERT_TRUE(parse(r, wrap_in_jpeg(make_exif_block(shooting_entries()))));
  const exif_t& e = r;
  EXPECT_TRUE(exif_is_valid(e));
  // IFD 1's width comes later and wins; both entries are kept.
  EXPECT_EQ(exif_image_width(e), 160u);
  EXPECT_EQ(exif_image_height(e), 3000u);
  EXPECT_EQ(exif_image_orientation(e), ORIENTATION_Rotate90);
  EXPECT_EQ(str(exif_date_captured(e)), "2024:03:05 14:15:16");
  EXPECT_EQ(str(exif_aperture(e)), "11.0");
  EXPECT_EQ(str(exif_shutter_speed(e)), "1/250");
  EXPECT_EQ(str(exif_iso(e)), "100200");
  EXPECT_EQ(str(exif_focal_length(e)), "50.0");

  struct expected_entry {
    exiftag_t tag;
    const char* name;
    const char* value;
  };
  const expected_entry expected[] = {
      {EXIFTAG_Width, "ImageWidth", "4000"},
      {EXIFTAG_Height, "ImageLength", "3000"},
      {EXIFTAG_Orientation, "Orientation", "Right-top"},
      {EXIFTAG_DateCaptured, "DateTime", "2024:03:05 14:15:16"},
      {EXIFTAG_Width, "ImageWidth", "160"},
      {EXIFTAG_ShutterSpeed, "ExposureTime", "1/250"},
      {EXIFTAG_Aperture, "FNumber", "11.0"},
      {EXIFTAG_ISO, "ISOSpeedRatings", "100200"},
      {EXIFTAG_FocalLength, "FocalLength", "50.0"},
  };
  const array_t<exifdata_t>& tags = exif_tags(e);
  ASSERT_EQ(array_size(tags), sizeof(expected) / sizeof(expected[0]));
  for (uint64_t i = 0; i < array_size(tags); ++i) {
    SCOPED_TRACE(i);
    const exifdata_t& d = array_get(tags, i);
    EXPECT_EQ(exifdata_tag(d), expected[i].tag);
    EXPECT_EQ(str(exifdata_name(d)), expected[i].name);
    EXPECT_EQ(str(exifdata_value(d)), expected[i].value);
  }

  // A parse starts from a cleared record.
  ASSERT_TRUE(
      parse(r, wrap_in_jpeg(make_exif_block({{EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, {3}, ""}}))));
  EXPECT_EQ(array_size(exif_tags(e)), 1u);
  EXPECT_EQ(exif_image_width(e), 0u);
  EXPECT_TRUE(string_is_empty(exif_aperture(e)));
  EXPECT_EQ(exif_image_orientation(e), ORIENTATION_Rotate180);
}

TEST(ExifParse, ReadsEveryIntegerTypeInEitherByteOrder) {
  struct integer_case {
    ExifFormat format;
    int64_t value;
    uint32_t expected;
  };
  const integer_case cases[] = {
      {EXIF_FORMAT_BYTE, 200, 200},     {EXIF_FORMAT_SBYTE, 100, 100},    {EXIF_FORMAT_SHORT, 60000, 60000},
      {EXIF_FORMAT_SSHORT, 3000, 3000}, {EXIF_FORMAT_LONG, 70000, 70000}, {EXIF_FORMAT_SLONG, 123456, 123456},
  };
  for (ExifByteOrder order : {EXIF_BYTE_ORDER_MOTOROLA, EXIF_BYTE_ORDER_INTEL}) {
    for (const integer_case& c : cases) {
      SCOPED_TRACE(std::to_string(int(order)) + " " + exif_format_get_name(c.format));
      exif_scope r;
      ASSERT_TRUE(parse(r, make_exif_block({{EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, c.format, {c.value}, ""}}, order)));
      EXPECT_EQ(exif_image_height(r), c.expected);
    }
  }
}

// Outside bytes may give the size and orientation tags any type: one that is
// not an integer is no value at all, neither read nor listed, and no fault of
// the program (no assertion). An integer entry beside it is still read.
TEST(ExifParse, WronglyTypedSizeOrOrientationIsAbsent) {
  // A bare block: "Exif", a little-endian TIFF header, and IFD 0 with the one
  // entry ImageLength (0x0101) of format UNDEFINED (7), count 1.
  const std::vector<uint8_t> undefined_height = {'E', 'x', 'i',  'f',  0, 0, 'I', 'I', 0x2A, 0, 8,    0, 0, 0,
                                                 1,   0,   0x01, 0x01, 7, 0, 1,   0,   0,    0, 0x2A, 0, 0, 0};
  ASSERT_EQ(undefined_height.size(), 28u);
  struct typed_case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
    orientation_t orientation;
    uint64_t listed;
  };
  const typed_case cases[] = {
      {"28-byte block, UNDEFINED height", undefined_height, 0, 0, ORIENTATION_Unknown, 0},
      {"RATIONAL width", make_exif_block({{EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, EXIF_FORMAT_RATIONAL, {640, 1}, ""}}), 0,
       0, ORIENTATION_Unknown, 0},
      {"UNDEFINED orientation",
       make_exif_block({{EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_UNDEFINED, {6}, ""}}, EXIF_BYTE_ORDER_INTEL), 0,
       0, ORIENTATION_Unknown, 0},
      {"ASCII orientation and a SHORT width",
       wrap_in_jpeg(make_exif_block({{EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_ASCII, {}, "6"},
                                     {EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, EXIF_FORMAT_SHORT, {640}, ""}})),
       640, 0, ORIENTATION_Unknown, 1},
      {"UNDEFINED height after a LONG one",
       make_exif_block({{EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, EXIF_FORMAT_LONG, {480}, ""},
                        {EXIF_IFD_1, EXIF_TAG_IMAGE_LENGTH, EXIF_FORMAT_UNDEFINED, {0, 0, 0, 0}, ""}}),
       0, 480, ORIENTATION_Unknown, 1},
  };
  for (const typed_case& c : cases) {
    SCOPED_TRACE(c.what);
    exif_scope r;
    ASSERT_TRUE(parse(r, c.bytes));
    EXPECT_EQ(exif_image_width(r), c.width);
    EXPECT_EQ(exif_image_height(r), c.height);
    EXPECT_EQ(exif_image_orientation(r), c.orientation);
    EXPECT_EQ(array_size(exif_tags(r)), c.listed);
  }
}

TEST(ExifParse, OrientationNumbers) {
  const orientation_t expected[] = {
      ORIENTATION_Unknown,   ORIENTATION_None,      ORIENTATION_FlipX,    ORIENTATION_Rotate180,
      ORIENTATION_FlipY,     ORIENTATION_Transpose, ORIENTATION_Rotate90, ORIENTATION_InverseTranspose,
      ORIENTATION_Rotate270, ORIENTATION_Unknown};
  for (uint32_t n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(orientation_from_exif(n), expected[n]);
    exif_scope r;
    ASSERT_TRUE(
        parse(r, wrap_in_jpeg(make_exif_block({{EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, {n}, ""}}))));
    EXPECT_EQ(exif_image_orientation(r), expected[n]);
  }
  EXPECT_EQ(orientation_from_exif(0xFFFFFFFFu), ORIENTATION_Unknown);
}

TEST(ExifParse, EmptyAndBlockFreeBytes) {
  exif_scope r;
  EXPECT_FALSE(parse(r, {}));
  EXPECT_FALSE(exif_is_valid(r));

  // A JPEG without APP1 and plain text: valid, nothing in it.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}}) {
    ASSERT_TRUE(parse(r, bytes));
    EXPECT_TRUE(exif_is_valid(r));
    EXPECT_EQ(array_size(exif_tags(r)), 0u);
    EXPECT_EQ(exif_image_width(r), 0u);
    EXPECT_EQ(exif_image_orientation(r), ORIENTATION_Unknown);
  }
}

// Outside bytes: every truncation and many corruptions of a real block parse
// without a crash or an overrun (the sanitizers watch), and the texts stay
// within the characters their clean-up keeps.
TEST(ExifParse, TruncatedAndCorruptedBlocksAreSafe) {
  const std::vector<uint8_t> file = wrap_in_jpeg(make_exif_block(shooting_entries()));
  exif_scope r;
  for (size_t n = 1; n < file.size(); ++n) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
    EXPECT_TRUE(parse(r, cut));
  }
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bad = file;
    const int flips = 1 + int(next() % 8);
    for (int i = 0; i < flips; ++i) bad[6 + next() % (bad.size() - 6)] = uint8_t(next());
    ASSERT_TRUE(parse(r, bad));
    for (const string_t* s : {&r->aperture, &r->focal_length, &r->iso}) {
      EXPECT_EQ(str(*s).find_first_not_of("0123456789."), std::string::npos) << str(*s);
    }
  }
}

TEST(ExifSet, FormatsTheRawNumbers) {
  struct number_case {
    float aperture;
    float shutter;
    float iso;
    float focal;
    const char* aperture_text;
    const char* shutter_text;
    const char* iso_text;
    const char* focal_text;
  };
  const number_case cases[] = {
      {5.6f, 1.0f / 250.0f, 100.0f, 50.0f, "5.6", "1/250", "100", "50.0"},
      {8.0f, 0.000125f, 199.9f, 24.5f, "8", "1/8000", "199", "24.5"},
      {7.95f, 1.0f / 3.0f, 6400.0f, 105.0f, "8", "1/3", "6400", "105.0"},
      {7.9f, 0.3f, 0.0f, 0.0f, "7.9", "1/3.3", "0", "0.0"},
      {11.0f, 0.625f, 3200.0f, 200.0f, "11", "1/1.6", "3200", "200.0"},
      {2.8f, 0.8f, 400.0f, 35.0f, "2.8", "1/1.2", "400", "35.0"},
      {1.4f, 2.5f, 800.0f, 85.0f, "1.4", "2.5", "800", "85.0"},
      {16.0f, 30.0f, 50.0f, 14.0f, "16", "30", "50", "14.0"},
      {0.0f, 1.0f, 100.0f, 50.0f, "0", "1", "100", "50.0"},
      // No shutter time at all shows as no text.
      {4.0f, 0.0f, 100.0f, 50.0f, "4", "", "100", "50.0"},
  };
  exif_scope r;
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.shutter_text);
    exif_set(r, 6000, 4000, ORIENTATION_Rotate90, 1700000000, c.aperture, c.shutter, c.iso, c.focal);
    EXPECT_TRUE(exif_is_valid(r));
    EXPECT_EQ(exif_image_width(r), 6000u);
    EXPECT_EQ(exif_image_height(r), 4000u);
    EXPECT_EQ(exif_image_orientation(r), ORIENTATION_Rotate90);
    EXPECT_EQ(array_size(exif_tags(r)), 0u);
    EXPECT_EQ(str(exif_aperture(r)), c.aperture_text);
    EXPECT_EQ(str(exif_shutter_speed(r)), c.shutter_text);
    EXPECT_EQ(str(exif_iso(r)), c.iso_text);
    EXPECT_EQ(str(exif_focal_length(r)), c.focal_text);
  }
  // The test main runs in UTC.
  EXPECT_EQ(str(exif_date_captured(r)), "20231114 22:13:20.000");
}

TEST(ExifSet, OutOfRangeNumbersAssertOrClampWithoutOverflow) {
  exif_scope r;
  {
    tltest::expect_asserts guard;
    exif_set(r, 1, 1, ORIENTATION_None, 0, -2.0f, -0.5f, 100.0f, 50.0f);
    EXPECT_EQ(guard.count(), 2u);
    EXPECT_EQ(str(exif_aperture(r)), "0");
    EXPECT_EQ(str(exif_shutter_speed(r)), "");
  }
  exif_set(r, 1, 1, ORIENTATION_None, 0, 1e30f, 1e30f, -5.0f, 50.0f);
  EXPECT_EQ(str(exif_aperture(r)), "4294967040");
  EXPECT_EQ(str(exif_iso(r)), "0");
  exif_set(r, 1, 1, ORIENTATION_None, 0, 5.6f, __builtin_nanf(""), __builtin_nanf(""), 50.0f);
  EXPECT_EQ(str(exif_shutter_speed(r)), "");
  EXPECT_EQ(str(exif_iso(r)), "0");
}

}  // namespace
