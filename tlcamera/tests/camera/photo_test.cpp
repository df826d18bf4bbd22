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

using pic = cameratest::photo_scope;
using opts = cameratest::cameraoptions_scope;

// Gives a marker text for a field that is not in the message, so a missing field and one holding
// an empty string look different in a failure.
std::string str_field(const msgdata_t* root, camerafield_t field) {
  string_scope v;
  std::string out = msgdata_get(root, nullptr, field, v) ? s(v) : "<absent>";
  return out;
}

}  // namespace

// A record nobody has filled still makes a valid message. Its enum fields are written out by name,
// while a false scanned flag and empty strings are left out altogether.
TEST(Photo, FreshRecordMessage) {
  pic a;
  message m;
  ASSERT_TRUE(photo_add(a, m));
  const msgdata_t* root = m.root();
  ASSERT_TRUE(msg_validate(m.msg));
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoSelection), "Single");
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoLocation), "Unknown");
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoFormat), "Unknown");
  EXPECT_EQ(str_field(root, CAMERAFIELD_PhotoOrientation), "Unknown");
  // Starts as false, so the true checked below can only have come from the message.
  bool is_image = false;
  EXPECT_TRUE(msgdata_get(root, nullptr, CAMERAFIELD_PhotoIsImage, is_image));
  EXPECT_TRUE(is_image);
  for (camerafield_t f : {CAMERAFIELD_PhotoIsScanned, CAMERAFIELD_PhotoName, CAMERAFIELD_PhotoFilename,
                          CAMERAFIELD_PhotoHash, CAMERAFIELD_PhotoBarcode})
    EXPECT_EQ(msgdata_find(root, nullptr, f), nullptr) << string_cstr(camerafield_to_str(f));
}

TEST(Photo, RoundTripAndScanRules) {
  pic a, b;
  string_set(a->key, "uuid");
  string_set(a->owner, "M|N|1");
  a->location = PHOTOLOCATION_LocalDisk;
  string_set(a->name, "day/IMG_1.JPG");
  filename_set(a->file, "/photos/day/IMG_1.JPG");
  string_set(a->original_name, "IMG_0001.JPG");
  string_set(a->computed_name, "day/IMG_1");
  string_set(a->hash, "0000BEEF");
  string_set(a->barcode, "code");
  a->is_scanned = true;
  a->format = IMAGEFORMAT_JPEG;
  a->orientation = ORIENTATION_Rotate90;
  // Larger than 32 bits can hold: cut to 32 bits it would come back as 705032704.
  a->file_size = 5000000000ULL;
  a->width = 6000;
  a->sequence_num = 12;
  message m;
  ASSERT_TRUE(photo_add(a, m));
  // The last argument says whether the photo's name and file are taken as well. With false the
  // other fields arrive and those two stay empty.
  ASSERT_TRUE(photo_scan(b, m.root(), false));
  EXPECT_EQ(s(b->owner), "M|N|1");
  EXPECT_EQ(s(b->key), "");  // the caller found the record by key
  EXPECT_EQ(b->location, PHOTOLOCATION_LocalDisk);
  EXPECT_EQ(b->format, IMAGEFORMAT_JPEG);
  EXPECT_EQ(b->orientation, ORIENTATION_Rotate90);
  EXPECT_EQ(b->file_size, 5000000000ULL);
  EXPECT_TRUE(b->is_scanned);
  EXPECT_EQ(s(b->hash), "0000BEEF");
  EXPECT_EQ(s(b->name), "");  // names only when asked for
  EXPECT_FALSE(filename_is_valid(b->file));
  // Only the name and file are new to b this time, and they alone make the scan report a change.
  // The third scan below finds everything equal and returns false, as does one without any data.
  ASSERT_TRUE(photo_scan(b, m.root(), true));
  EXPECT_EQ(s(b->name), "day/IMG_1.JPG");
  EXPECT_EQ(s(filename_str(b->file)), "/photos/day/IMG_1.JPG");
  EXPECT_FALSE(photo_scan(b, m.root(), true));
  EXPECT_FALSE(photo_scan(b, nullptr, true));

  // An Unknown format keeps the stored one; an Unknown location is stored.
  message u;
  msgbuilder_add(u, CAMERAFIELD_PhotoFormat, text("Unknown"));
  msgbuilder_add(u, CAMERAFIELD_PhotoLocation, text("Unknown"));
  // The result is true because the location goes from LocalDisk to Unknown; the format adds no
  // change.
  EXPECT_TRUE(photo_scan(b, u.root(), false));
  EXPECT_EQ(b->format, IMAGEFORMAT_JPEG);
  EXPECT_EQ(b->location, PHOTOLOCATION_Unknown);
}

TEST(CameraOptions, ScanConvertsClampsAndParsesTheBarcodeOnce) {
  opts a, b;
  a->auto_connect = true;
  a->node_timeout = 45;
  string_set(a->filename_expression, "[S4]");
  string_set(a->barcode, "BEGIN:VCARD\nN:Doe\nEND:VCARD\n");
  string_set(a->download_path, "/photos");
  // The last argument of cameraoptions_add decides whether the folder paths go into the message,
  // so the two messages differ in that.
  message with, without;
  ASSERT_TRUE(cameraoptions_add(a, with, true));
  ASSERT_TRUE(cameraoptions_add(a, without, false));
  EXPECT_EQ(msgdata_find(without.root(), nullptr, CAMERAFIELD_DownloadPath), nullptr);

  ASSERT_TRUE(cameraoptions_scan(b, with.root(), true));
  EXPECT_TRUE(b->auto_connect);
  EXPECT_EQ(b->node_timeout, 45u);
  EXPECT_EQ(s(b->download_path), "/photos");
  // The scan parsed the barcode text into the vCard on its own; nothing here loaded it into b.
  EXPECT_EQ(s(vcard_value(b->vcard, text("N"))), "Doe");

  // The same values again: no change, and the vCard is not read again.
  vcard_load(b->vcard, text("not a card"));
  EXPECT_FALSE(cameraoptions_scan(b, with.root(), true));
  // The card was spoiled on purpose just before. Had the scan parsed the unchanged barcode again,
  // the vCard would be valid here.
  EXPECT_FALSE(vcard_is_valid(b->vcard));
  // Without the paths another computer's folders are not taken.
  string_set(b->download_path, "/mine");
  // The message does carry "/photos", but with false that difference is neither stored nor counted
  // as a change.
  EXPECT_FALSE(cameraoptions_scan(b, with.root(), false));
  EXPECT_EQ(s(b->download_path), "/mine");
  string_set(b->download_path, "/photos");

  // Numbers from any numeric type; negatives clamp to 0 instead of wrapping.
  message n;
  // One value for each numeric type. Wrapped to 32 bits, -5 would become 4294967291, but it is
  // stored as 0. 12.7 loses its fraction and gives 12, not 13. 99999999999 is over the 32-bit
  // limit and stops at UINT32_MAX instead of wrapping to 1215752191.
  msgbuilder_add(n, CAMERAFIELD_NodeTimeout, -5);
  msgbuilder_add(n, CAMERAFIELD_PhotoSessionNum, 7LL);
  msgbuilder_add(n, CAMERAFIELD_DefaultLiveviewFPS, 12.7f);
  msgbuilder_add(n, CAMERAFIELD_DefaultVideoFPS, 99999999999ULL);
  ASSERT_TRUE(cameraoptions_scan(b, n.root(), true));
  EXPECT_EQ(b->node_timeout, 0u);
  EXPECT_EQ(b->session_num, 7u);
  EXPECT_EQ(b->default_liveview_fps, 12u);
  EXPECT_EQ(b->default_video_fps, UINT32_MAX);
  // This message has no barcode field. The changed numbers were enough to have the stored barcode
  // parsed again, which mends the card spoiled above.
  EXPECT_EQ(s(vcard_value(b->vcard, text("N"))), "Doe");  // parsed again after the change

  opts c;
  // Copying options brings a usable vCard along without a scan. The lookup by "n" also shows that
  // property names are matched without regard to case.
  cameraoptions_set(c, b);
  EXPECT_EQ(s(c->filename_expression), "[S4]");
  EXPECT_EQ(s(vcard_value(c->vcard, text("n"))), "Doe");
}
