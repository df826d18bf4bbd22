// Photo and capture-option records and their message form.
#include <gtest/gtest.h>

#include <string>

#include "camera_test_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/cameraoptions.h"
#include "tl/camera/photo.h"
#include "tl/core/file.h"
#include "tltest.h"

using namespace tl;
using cameratest::message;
using cameratest::s;
using cameratest::text;

namespace {

// Pairs photo_init with photo_term, so a test that leaves early at a failed ASSERT still releases
// its record.
struct pic {
  photo_t p;
  pic() { photo_init(p); }
  ~pic() { photo_term(p); }
};

struct opts {
  cameraoptions_t o;
  opts() { cameraoptions_init(o); }
  ~opts() { cameraoptions_term(o); }
};

// Gives "<absent>" when msgdata_get fails, which tells a field missing from the message apart from
// one sent as an empty text. The text is copied out before string_term ends v.
std::string str_field(const msgdata_t* root, camerafield_t field) {
  string_t v;
  string_init(v);
  std::string out = msgdata_get(root, nullptr, field, v) ? s(v) : "<absent>";
  string_term(v);
  return out;
}

}  // namespace

// An untouched record still sends its enum fields as texts, and is_image as true. The scanned flag
// and the empty names, hash and barcode are left out of the message altogether.
TEST(Photo, FreshRecordMessage) {
  pic a;
  message m;
  ASSERT_TRUE(photo_add(a.p, m.b));
  const msgdata_t* root = m.root();
  ASSERT_TRUE(msg_validate(m.msg));
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoSelection), "Single");
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoLocation), "Unknown");
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoFormat), "Unknown");
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoOrientation), "Unknown");
  bool is_image = false;
  EXPECT_TRUE(msgdata_get(root, nullptr, CAMERAFIELD_PhotoIsImage, is_image));
  EXPECT_TRUE(is_image);
  for (camerafield_t f : {CAMERAFIELD_PhotoIsScanned, CAMERAFIELD_PhotoName, CAMERAFIELD_PhotoFilename,
                          CAMERAFIELD_PhotoHash, CAMERAFIELD_PhotoBarcode})
    EXPECT_EQ(msgdata_find(root, nullptr, f), nullptr) << string_cstr(camerafield_to_str(f));
}

// One record is written and scanned into a second one. The scan's result says whether anything
// changed, and its last argument whether the name and file are taken over.
TEST(Photo, RoundTripAndScanRules) {
  pic a, b;
  string_set(a.p.key, "uuid");
  string_set(a.p.owner, "M|N|1");
  a.p.location = PHOTOLOCATION_LocalDisk;
  string_set(a.p.name, "day/IMG_1.JPG");
  filename_set(a.p.file, "/photos/day/IMG_1.JPG");
  string_set(a.p.original_name, "IMG_0001.JPG");
  string_set(a.p.computed_name, "day/IMG_1");
  string_set(a.p.hash, "0000BEEF");
  string_set(a.p.barcode, "code");
  a.p.is_scanned = true;
  a.p.format = IMAGEFORMAT_JPEG;
  a.p.orientation = ORIENTATION_Rotate90;
  // Above the 32-bit limit of 4294967295: a size cut to 32 bits on the way would come back as
  // 705032704.
  a.p.file_size = 5000000000ULL;
  a.p.width = 6000;
  a.p.sequence_num = 12;
  message m;
  ASSERT_TRUE(photo_add(a.p, m.b));
  ASSERT_TRUE(photo_scan(b.p, m.root(), false));
  EXPECT_EQ(s(b.p.owner), "M|N|1");
  EXPECT_EQ(s(b.p.key), "");  // the caller found the record by key
  EXPECT_EQ(b.p.location, PHOTOLOCATION_LocalDisk);
  EXPECT_EQ(b.p.format, IMAGEFORMAT_JPEG);
  EXPECT_EQ(b.p.orientation, ORIENTATION_Rotate90);
  EXPECT_EQ(b.p.file_size, 5000000000ULL);
  EXPECT_TRUE(b.p.is_scanned);
  EXPECT_EQ(s(b.p.hash), "0000BEEF");
  EXPECT_EQ(s(b.p.name), "");  // names only when asked for
  EXPECT_FALSE(filename_is_valid(b.p.file));
  // The same message reports a change again because the name and file, skipped by the first scan,
  // are new to b.
  ASSERT_TRUE(photo_scan(b.p, m.root(), true));
  EXPECT_EQ(s(b.p.name), "day/IMG_1.JPG");
  EXPECT_EQ(s(filename_str(b.p.file)), "/photos/day/IMG_1.JPG");
  // Now b holds everything the message carries, so nothing changes. A null root gives false too.
  EXPECT_FALSE(photo_scan(b.p, m.root(), true));
  EXPECT_FALSE(photo_scan(b.p, nullptr, true));

  // An Unknown format keeps the stored one; an Unknown location is stored.
  message u;
  msgbuilder_add(u.b, CAMERAFIELD_PhotoFormat, text("Unknown"));
  msgbuilder_add(u.b, CAMERAFIELD_PhotoLocation, text("Unknown"));
  // The change from LocalDisk to Unknown alone makes this true, as the format stays JPEG.
  EXPECT_TRUE(photo_scan(b.p, u.root(), false));
  EXPECT_EQ(b.p.format, IMAGEFORMAT_JPEG);
  EXPECT_EQ(b.p.location, PHOTOLOCATION_Unknown);
}

TEST(CameraOptions, ScanConvertsClampsAndParsesTheBarcodeOnce) {
  opts a, b;
  a.o.auto_connect = true;
  a.o.node_timeout = 45;
  string_set(a.o.filename_expression, "[S4]");
  string_set(a.o.barcode, "BEGIN:VCARD\nN:Doe\nEND:VCARD\n");
  string_set(a.o.download_path, "/photos");
  message with, without;
  ASSERT_TRUE(cameraoptions_add(a.o, with.b, true));
  ASSERT_TRUE(cameraoptions_add(a.o, without.b, false));
  // The last argument of cameraoptions_add decides whether the download path goes into the
  // message.
  EXPECT_EQ(msgdata_find(without.root(), nullptr, CAMERAFIELD_DownloadPath), nullptr);

  ASSERT_TRUE(cameraoptions_scan(b.o, with.root()));
  EXPECT_TRUE(b.o.auto_connect);
  EXPECT_EQ(b.o.node_timeout, 45u);
  EXPECT_EQ(s(b.o.download_path), "/photos");
  EXPECT_EQ(s(vcard_value(b.o.vcard, text("N"))), "Doe");

  // The same values again: no change, and the vCard is not read again.
  vcard_load(b.o.vcard, text("not a card"));
  // The card was replaced by hand with text that does not parse. Its still being invalid
  // afterwards proves that an unchanged barcode leaves it alone; a fresh parse would have brought
  // "Doe" back.
  EXPECT_FALSE(cameraoptions_scan(b.o, with.root()));
  EXPECT_FALSE(vcard_is_valid(b.o.vcard));

  // Numbers from any numeric type; negatives clamp to 0 instead of wrapping.
  message n;
  msgbuilder_add(n.b, CAMERAFIELD_NodeTimeout, -5);
  msgbuilder_add(n.b, CAMERAFIELD_PhotoSessionNum, 7LL);
  msgbuilder_add(n.b, CAMERAFIELD_DefaultLiveviewFPS, 12.7f);
  // The four fields arrive as int, long long, float and unsigned 64-bit. -5 becomes 0, 12.7 loses
  // its fraction and becomes 12, and 99999999999 is held at UINT32_MAX.
  msgbuilder_add(n.b, CAMERAFIELD_DefaultVideoFPS, 99999999999ULL);
  ASSERT_TRUE(cameraoptions_scan(b.o, n.root()));
  EXPECT_EQ(b.o.node_timeout, 0u);
  EXPECT_EQ(b.o.session_num, 7u);
  EXPECT_EQ(b.o.default_liveview_fps, 12u);
  EXPECT_EQ(b.o.default_video_fps, UINT32_MAX);
  // Message n has no barcode field, so the card comes back from the barcode already stored in b.o,
  // as part of a scan that changed other values.
  EXPECT_EQ(s(vcard_value(b.o.vcard, text("N"))), "Doe");  // parsed again after the change

  opts c;
  cameraoptions_set(c.o, b.o);
  EXPECT_EQ(s(c.o.filename_expression), "[S4]");
  // The copy answers for the card as well as the plain fields, and the lookup ignores case: "n"
  // finds the "N" line.
  EXPECT_EQ(s(vcard_value(c.o.vcard, text("n"))), "Doe");
}
