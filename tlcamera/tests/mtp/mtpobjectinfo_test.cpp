/*
 * Checks how an ObjectInfo dataset and a persistent id are read from raw bytes, how the result
 * prints, and how format codes map to video, image format and extension under each protocol. The
 * parsing tests share one dataset that ends at the filename, and append date strings to it or cut
 * it short. Its fields and the name table behind the truncation messages follow one order, so a
 * field added to one needs the same place in the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mtp_test_support.h"
#include "tl/mtp/mtpobjectinfo.h"
#include "tltest.h"

using namespace tl;
using mtptest::builder;
using mtptest::bytes_t;

namespace {

using object = mtptest::mtpobjectinfo_scope;
using mtptest::mbuf;

// Entry n names the field that ends at the nth offset recorded by objectinfo(), 16 names for 16
// marks. The texts have to match the parser's log message exactly.
const char* const k_fields[] = {
    "storage_id",       "format",           "protection", "num_bytes", "thumb_format", "thumb_num_bytes",
    "thumb_width",      "thumb_height",     "width",      "height",    "depth",        "parent_object",
    "association_type", "association_desc", "seq_num",    "filename"};

// An ObjectInfo up to the filename, and where each field ends.
builder objectinfo(std::vector<size_t>* ends = nullptr) {
  builder b;
  // Records the offset just past the field written before it: 4 after the first u32, 6 after the
  // u16 that follows, 8 after the next one.
  auto mark = [&] {
    if (ends) ends->push_back(b.bytes.size());
  };
  b.u32(0x00010001);
  mark();
  b.u16(0xB108);
  mark();
  b.u16(0);
  mark();
  b.u32(31457280);
  mark();
  b.u16(0x3801);
  mark();
  b.u32(12000);
  mark();
  b.u32(160);
  mark();
  b.u32(120);
  mark();
  b.u32(8192);
  mark();
  b.u32(5464);
  mark();
  b.u32(24);
  mark();
  b.u32(0x90000000);
  mark();
  b.u16(0);
  mark();
  b.u32(0);
  mark();
  b.u32(7);
  mark();
  b.str("IMG_0001.CR3");
  mark();
  return b;
}

}  // namespace

TEST(MtpObjectInfo, ParsesFieldsAndTheCaptureDate) {
  builder b = objectinfo();
  // The second date is one second later than the first, so the printed 09:45:00 below proves that
  // the first one became date_created.
  b.str("20240131T094500").str("20240131T094501").str("");
  mbuf m;
  mtptest::load(m, b.bytes);
  object i;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpobjectinfo_parse(i, MTPPROTOCOL_Canon, 42, m, pos));
  EXPECT_TRUE(mtpobjectinfo_is_valid(i));
  EXPECT_EQ(i->handle, 42u);
  EXPECT_EQ(i->storage_id, 0x00010001u);
  EXPECT_EQ(i->format, 0xB108);
  EXPECT_EQ(i->num_bytes, 31457280u);
  EXPECT_EQ(i->thumb_format, 0x3801);
  EXPECT_EQ(i->width, 8192u);
  EXPECT_EQ(i->height, 5464u);
  EXPECT_EQ(i->parent_object, 0x90000000u);
  EXPECT_EQ(i->seq_num, 7u);
  EXPECT_STREQ(string_cstr(i->filename), "IMG_0001.CR3");
  ASSERT_TRUE(datetime_is_valid(i->date_created));
  EXPECT_EQ(i->date_created.hour, 9);
  EXPECT_FALSE(mtpobjectinfo_is_video(i));

  object copy;
  // The copy is compared through its printed form, so a field the print leaves out would not be
  // noticed here.
  mtpobjectinfo_set(copy, i);
  string_t a, c;
  string_init(a);
  string_init(c);
  mtpobjectinfo_to_str(i, a, 0);
  mtpobjectinfo_to_str(copy, c, 0);
  EXPECT_TRUE(string_eq(a, c));
  const std::string printed = string_cstr(a);
  EXPECT_NE(printed.find("\nFormat:        Canon_CR3"), std::string::npos);
  EXPECT_NE(printed.find("\nFilename:      IMG_0001.CR3"), std::string::npos);
  EXPECT_NE(printed.find("\nDate created:  20240131 09:45:00.000"), std::string::npos);
  string_term(a);
  string_term(c);
}

// The printed form goes to the log: a file name from the camera shows its
// control bytes escaped.
TEST(MtpObjectInfo, PrintedFilenameHasControlBytesEscaped) {
  builder b = objectinfo();
  b.str("20240131T094500").str("").str("");
  mbuf m;
  mtptest::load(m, b.bytes);
  object i;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpobjectinfo_parse(i, MTPPROTOCOL_Canon, 42, m, pos));
  // Set after parsing, so the test covers the printing alone and does not depend on how the parser
  // treats such a name.
  string_set(i->filename, "IMG\n\x1b[31m\x7f.CR3");
  string_t text;
  string_init(text);
  mtpobjectinfo_to_str(i, text, 0);
  const std::string printed = string_cstr(text);
  string_term(text);
  EXPECT_NE(printed.find("\nFilename:      IMG\\n\\x1b[31m\\x7f.CR3\n"), std::string::npos) << printed;
  // The newline is not searched for, because real ones separate the printed lines.
  EXPECT_EQ(printed.find_first_of("\x1b\x7f"), std::string::npos);
}

TEST(MtpObjectInfo, AMissingOrBadCaptureDateLeavesTheDateInvalid) {
  // With nullptr nothing is appended and the data ends right after the filename. The next two have
  // the form of a date but the months 13 and 99. Parsing succeeds in every case; only the date
  // stays invalid.
  const char* const dates[] = {nullptr, "20241301T094500", "99999999T999999", "garbage"};
  for (const char* date : dates) {
    builder b = objectinfo();
    if (date) b.str(date);
    mbuf m;
    mtptest::load(m, b.bytes);
    object i;
    uint64_t pos = 0;
    EXPECT_TRUE(mtpobjectinfo_parse(i, MTPPROTOCOL_Standard, 1, m, pos)) << (date ? date : "none");
    EXPECT_FALSE(datetime_is_valid(i->date_created)) << (date ? date : "none");
  }
}

TEST(MtpObjectInfo, TruncationAtEveryByteFailsAtTheFieldThatIsCut) {
  std::vector<size_t> ends;
  const bytes_t full = objectinfo(&ends).bytes;
  mbuf m;
  object i;
  for (size_t n = 0; n < full.size(); ++n) {
    // The cut field is the first one whose end lies beyond n. For n = 5 the end 4 is passed and 6
    // is not, which gives field 1, "format". The last end equals full.size(), which n stays below,
    // so the index cannot run off the vector.
    size_t field = 0;
    while (ends[field] <= n) ++field;
    mtptest::load(m, bytes_t(full.begin(), full.begin() + n));
    tltest::log_capture log;
    uint64_t pos = 0;
    EXPECT_FALSE(mtpobjectinfo_parse(i, MTPPROTOCOL_Standard, 1, m, pos)) << n;
    EXPECT_TRUE(log.contains(std::string("failed to extract PTP objectinfo: ") + k_fields[field])) << n;
  }
}

TEST(MtpObjectInfo, PersistentIdPrintsMostSignificantByteFirst) {
  builder b;
  for (int i = 0; i < 16; ++i) b.u8(uint8_t(i));
  mbuf m;
  mtptest::load(m, b.bytes);
  object i;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpobjectinfo_parse_puoid(i, m, pos));
  EXPECT_STREQ(string_cstr(i->persistent_id), "0f0e0d0c0b0a09080706050403020100");
  // From offset 1 only 15 of the 16 bytes are left. The failed read has to keep the id from the
  // call before.
  pos = 1;
  tltest::log_capture log;
  EXPECT_FALSE(mtpobjectinfo_parse_puoid(i, m, pos));
  EXPECT_TRUE(log.contains("failed to extract PUOID for objectinfo"));
  EXPECT_STREQ(string_cstr(i->persistent_id), "0f0e0d0c0b0a09080706050403020100");
}

TEST(MtpFormat, VideoImageFormatAndExtensionByProtocol) {
  struct row {
    mtpprotocol_t protocol;
    int format;
    bool video;
    imageformat_t image;
    const char* ext;
  };
  // The same code differs by protocol: 0xB101 is a raw image for Canon and SonyAlpha but has no
  // image format for SonyUMC, and 0xB104 is a video for Canon and unknown for Nikon.
  const row rows[] = {
      {MTPPROTOCOL_Standard, 0x3801, false, IMAGEFORMAT_JPEG, "JPG"},
      {MTPPROTOCOL_Standard, 0x3802, false, IMAGEFORMAT_TIFF, "TIFF"},
      {MTPPROTOCOL_Standard, 0x380B, false, IMAGEFORMAT_PNG, "PNG"},
      {MTPPROTOCOL_Standard, 0x380F, false, IMAGEFORMAT_JPEG, "JP2"},
      {MTPPROTOCOL_Standard, 0x3810, false, IMAGEFORMAT_Unknown, "JPX"},
      {MTPPROTOCOL_Standard, 0x300D, true, IMAGEFORMAT_Unknown, "MOV"},
      {MTPPROTOCOL_Nikon, 0xB982, true, IMAGEFORMAT_Unknown, "MP4Container"},
      {MTPPROTOCOL_Canon, 0xB101, false, IMAGEFORMAT_Raw, "CRW"},
      {MTPPROTOCOL_Canon, 0xB104, true, IMAGEFORMAT_Unknown, "MOV"},
      {MTPPROTOCOL_Canon, 0xB108, false, IMAGEFORMAT_Raw, "CR3"},
      {MTPPROTOCOL_SonyAlpha, 0xB101, false, IMAGEFORMAT_Raw, "SonyAlpha_ARW"},
      {MTPPROTOCOL_SonyUMC, 0xB101, false, IMAGEFORMAT_Unknown, "SonyUMC_ARW"},
      {MTPPROTOCOL_Nikon, 0xB104, false, IMAGEFORMAT_Unknown, "Unknown"},
  };
  for (const row& r : rows) {
    const mtpformat_t f = mtpformat_t(r.format);
    EXPECT_EQ(mtpformat_is_video(r.protocol, f), r.video) << std::hex << r.format;
    EXPECT_EQ(mtpformat_to_imageformat(r.protocol, f), r.image) << std::hex << r.format;
    EXPECT_STREQ(string_cstr(mtpformat_to_ext(r.protocol, f)), r.ext) << std::hex << r.format;
  }
}
