// The camera record: vocabulary tables, field ids, and the message round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera_test_support.h"
#include "tl/camera/camera.h"
#include "tl/core/msgname.h"
#include "tltest.h"

using namespace tl;
using cameratest::message;
using cameratest::s;
using cameratest::text;

namespace {

using cam = cameratest::camera_scope;

// One bit for each slot, all set: three slots would give (1 << 3) - 1 = 7. The shift needs fewer
// than 32 properties to stay within the unsigned type.
constexpr uint32_t ALL_PROPERTIES = (1u << CAMERA_NUM_PROPERTIES) - 1;

// Every group that carries fields in a camera message.
constexpr uint32_t FIELD_GROUPS =
    CAMERAUPDATEFLAG_Status | CAMERAUPDATEFLAG_Metadata | CAMERAUPDATEFLAG_DeviceInfo | CAMERAUPDATEFLAG_PropertyValue |
    CAMERAUPDATEFLAG_PropertyRange | CAMERAUPDATEFLAG_Power | CAMERAUPDATEFLAG_DateTime | CAMERAUPDATEFLAG_Autofocus |
    CAMERAUPDATEFLAG_LiveviewStatus | CAMERAUPDATEFLAG_Video | CAMERAUPDATEFLAG_Bulb | CAMERAUPDATEFLAG_MirrorLockup |
    CAMERAUPDATEFLAG_MemoryCard | CAMERAUPDATEFLAG_ShutterButton | CAMERAUPDATEFLAG_PowerZoom;

// A camera with every carried member away from its initial value.
void fill(camera_t& c) {
  string_set(c.key, "Canon|EOS R|123");
  c.status = CAMERASTATUS_Busy;
  string_set(c.serial_number, "123");
  string_set(c.make, "Canon");
  string_set(c.model, "EOS R");
  text name("left"), group("row 1");
  // A fresh record is not valid, as InitialValues checks, so it is resolved before its setters
  // run. A failed ASSERT_TRUE only leaves this helper; the calling test carries on.
  ASSERT_TRUE(camerametadatarecord_resolve(c.metadata, text("Canon|EOS R|123")));
  camerametadatarecord_set_name(c.metadata, name);
  camerametadatarecord_set_group(c.metadata, group);
  camerametadatarecord_set_orientation(c.metadata, ORIENTATION_Rotate90);
  camerametadatarecord_set_trigger_index(c.metadata, 4);
  c.num_cards = 2;
  c.batch_num = 3;
  // Negative and too wide for 32 bits, so the round trip covers a full signed 64-bit value.
  c.datetime_offset = -1234567890123LL;
  // 21.5 has an exact binary form, so no rounding can disturb the comparison of the copies.
  c.download_rate = 21.5f;
  c.num_photos_taken = 10;
  c.num_photos_failed = 1;
  c.num_downloads_complete = 9;
  c.num_downloads_failed = 2;
  c.num_autofocus = 5;
  c.photos_per_capture = 2;
  c.autofocus.is_supported = true;
  c.autofocus.is_focused = true;
  c.power.source = CAMERAPOWERSOURCE_Battery;
  c.power.level = 80;
  // Seven switches, five numbers and two rectangles of four members make the 20 changes counted in
  // RoundTripOfEveryFieldGroup. A carried member added here, or one left at its initial value,
  // moves that count.
  auto& lv = c.liveview;
  lv.is_supported = lv.is_zoom_supported = lv.is_dof_supported = lv.is_focus_supported = true;
  lv.is_enabled = lv.is_zoom_enabled = lv.is_dof_enabled = true;
  lv.num_frames = 77;
  // Both rates start at 20, so 30 and 25 register as changes, and they differ from each other so
  // that a swap would show.
  lv.fps = 30;
  lv.video_fps = 25;
  lv.sensor_width = 6000;
  lv.sensor_height = 4000;
  lv.sensor_region = rect_make(1, 2, 3, 4);
  lv.af_region = rect_make(5, 6, 7, 8);
  c.video.is_supported = c.video.is_enabled = true;
  c.video.elapsed_time = 99;
  c.bulb.is_supported = c.bulb.is_enabled = true;
  c.mirrorlockup.is_supported = c.mirrorlockup.is_enabled = true;
  c.shutterbutton.is_supported = true;
  c.shutterbutton.state = CAMERASHUTTERBUTTONSTATE_Half;
  c.powerzoom.is_supported = true;
  c.powerzoom.position = -3;
  // Each slot gets texts of its own, such as "a3" and "b3" for slot 3, so an entry that lands in
  // the wrong slot is noticed.
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i) {
    cameraproperty_t& p = c.properties[i];
    std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
    stringarray_append(p.range, a.c_str());
    stringarray_append(p.range, b.c_str());
    string_set(p.value, b.c_str());
    // The index must agree with the place of the value in the range: "b" is second, hence 1. That
    // also differs from the initial -1.
    p.index = 1;
    p.is_writeable = i % 2 == 0;
  }
}

}  // namespace

// Names are matched without regard to case, and a value or name outside a table falls back to that
// table's default instead of failing.
TEST(CameraEnums, NameTables) {
  EXPECT_STREQ(string_cstr(camerastatus_to_str(CAMERASTATUS_Ready)), "Ready");
  EXPECT_STREQ(string_cstr(camerastatus_to_str(camerastatus_t(42))), "Unknown");
  EXPECT_EQ(camerastatus_from_str("bUsY"), CAMERASTATUS_Busy);
  EXPECT_EQ(camerastatus_from_str("nope"), CAMERASTATUS_Unknown);
  EXPECT_STREQ(string_cstr(photolocation_to_str(PHOTOLOCATION_LocalDisk)), "Local Disk");
  EXPECT_EQ(photolocation_from_str("local disk"), PHOTOLOCATION_LocalDisk);
  EXPECT_FALSE(photolocation_is_valid(PHOTOLOCATION_Unknown));
  EXPECT_EQ(camerapropertytype_from_str("pixelshiftmode"), CAMERAPROPERTYTYPE_PixelShiftMode);
  EXPECT_STREQ(string_cstr(camerapowerzoomdirection_to_str(CAMERAPOWERZOOMDIRECTION_Wide3)), "Wide3");

  // Flags are single bits, so 3, which is two bits at once, has no name of its own and is not
  // valid. Zero is valid, although it is no bit at all.
  EXPECT_STREQ(string_cstr(cameraupdateflag_to_str(cameraupdateflag_t(3))), "None");
  EXPECT_FALSE(cameraupdateflag_is_valid(cameraupdateflag_t(3)));
  EXPECT_TRUE(cameraupdateflag_is_valid(cameraupdateflag_t(0)));
  EXPECT_TRUE(cameraupdateflag_is_valid(CAMERAUPDATEFLAG_PowerZoom));
  EXPECT_FALSE(cameraupdateflag_is_valid(cameraupdateflag_t(0x1000000)));
  EXPECT_STREQ(string_cstr(cameraupdateflag_to_str(CAMERAUPDATEFLAG_LiveviewStatus)), "LiveviewStatus");
  // An unmatched name gives 0, which is itself a valid flag value, so the result alone does not
  // reveal a bad name.
  EXPECT_EQ(cameraupdateflag_from_str("nothing"), 0);
  // A new row in the flag table moves this count, and may also make bit 24, refused above as
  // 0x1000000, a valid flag.
  EXPECT_EQ(cameraupdateflag_desc.count, 25u);
}

// Valid ids run from 1000 to 1122 without a gap. 1123 is the fallback for names that match
// nothing; it reads as "Unknown" but does not count as valid. Adding a field shifts these bounds,
// so the numbers here have to follow.
TEST(CameraField, IdsNamesAndRegistry) {
  EXPECT_EQ(camerafield_from_str("cameraname"), 1020);
  EXPECT_EQ(camerafield_from_str("CAMERANAME"), 1020);
  EXPECT_EQ(camerafield_from_str("Unknown"), 1123);
  EXPECT_EQ(camerafield_from_str("no such field"), 1123);
  EXPECT_STREQ(string_cstr(camerafield_to_str(CAMERAFIELD_AddBarcodeToMetadata)), "AddBarcodeToMetadata");
  EXPECT_STREQ(string_cstr(camerafield_to_str(camerafield_t(5))), "Unknown");
  EXPECT_STREQ(string_cstr(camerafield_to_str(camerafield_t(1123))), "Unknown");
  EXPECT_TRUE(camerafield_is_valid(camerafield_t(1000)));
  EXPECT_TRUE(camerafield_is_valid(camerafield_t(1122)));
  EXPECT_FALSE(camerafield_is_valid(camerafield_t(1123)));
  EXPECT_FALSE(camerafield_is_valid(camerafield_t(5)));
  EXPECT_FALSE(camerafield_is_valid(camerafield_t(999)));
  // Rows follow ids: every id's name reads back as that id.
  for (int id = 1000; id <= 1122; ++id)
    EXPECT_EQ(camerafield_from_str(camerafield_to_str(camerafield_t(id))), id) << id;

  // Registration comes before the two lookups below, which go through the general message field
  // functions and not through the camera's own table.
  camerafield_register_msgmap();
  string_t name = msgfield_to_str(CAMERAFIELD_CameraMetadataTimestamp);
  EXPECT_EQ(s(name), "CameraMetadataTimestamp");
  // This lookup hands back a string the test has to release itself, unlike the camerafield_to_str
  // results used directly above.
  string_term(name);
  EXPECT_EQ(msgfield_from_str(text("PhotoBarcode")), CAMERAFIELD_PhotoBarcode);
}

TEST(Camera, InitialValues) {
  cam a;
  EXPECT_EQ(a->status, CAMERASTATUS_Absent);
  EXPECT_EQ(a->photos_per_capture, 1u);
  EXPECT_EQ(a->liveview.fps, 20u);
  EXPECT_EQ(a->liveview.video_fps, 20u);
  EXPECT_EQ(a->power.source, CAMERAPOWERSOURCE_Unknown);
  EXPECT_EQ(a->shutterbutton.state, CAMERASHUTTERBUTTONSTATE_Unknown);
  EXPECT_FALSE(camerametadatarecord_is_valid(a->metadata));
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i) {
    EXPECT_EQ(a->properties[i].type, camerapropertytype_t(i));
    // -1 stands for no place in the range, since 0 would already name the first entry.
    EXPECT_EQ(a->properties[i].index, -1);
    EXPECT_TRUE(version_is_valid(a->properties[i].value_version));
  }
  EXPECT_FALSE(camera_is_connected(a));
  // An error does not end the connection, so camera_is_connected says nothing about whether the
  // camera works.
  a->status = CAMERASTATUS_Error;
  EXPECT_TRUE(camera_is_connected(a));
  a->status = CAMERASTATUS_Lost;
  EXPECT_TRUE(camera_is_lost(a));
}

// With no flags and empty masks the message still identifies its camera: the selection and the key
// are written regardless.
TEST(Camera, AddWithoutFlagsWritesSelectionAndKey) {
  cam a;
  string_set(a->key, "M|N|1");
  message m;
  ASSERT_TRUE(camera_add(a, m, 0, 0, 0));
  const msgdata_t* root = m.root();
  ASSERT_TRUE(msg_validate(m.msg));
  int count = 0;
  // Passing nullptr asks for the first child and passing a child asks for the one after it, so
  // this counts the direct members of the root.
  for (const msgdata_t* n = msgdata_next(root, nullptr); n; n = msgdata_next(root, n)) ++count;
  EXPECT_EQ(count, 2);
  string_scope v;
  ASSERT_TRUE(msgdata_get(root, nullptr, CAMERAFIELD_CameraSelection, v));
  EXPECT_EQ(s(v), "Single");
  ASSERT_TRUE(msgdata_get(root, nullptr, CAMERAFIELD_CameraKey, v));
  EXPECT_EQ(s(v), "M|N|1");
}

// Every field group out and back into a fresh record: the report names each
// group, the masks every slot, and the copy writes the same message.
TEST(Camera, RoundTripOfEveryFieldGroup) {
  cam a, b;
  fill(a);
  message out;
  ASSERT_TRUE(camera_add(a, out, CAMERAUPDATEFLAG_All, ALL_PROPERTIES, ALL_PROPERTIES));
  ASSERT_NE(out.root(), nullptr);
  ASSERT_TRUE(msg_validate(out.msg));

  // A different key from the one in fill, so b does not start out on a's metadata record.
  ASSERT_TRUE(camerametadatarecord_resolve(b->metadata, text("Canon|EOS R|other")));
  uint32_t flags = 0, values = 0, ranges = 0;
  // Copied before the scan, because the check below is on the number of steps taken and not on an
  // absolute version.
  const version_t before = b->liveview.status_version;
  ASSERT_TRUE(camera_scan(b, out.root(), flags, values, ranges));
  EXPECT_EQ(flags, FIELD_GROUPS);
  EXPECT_EQ(values, ALL_PROPERTIES);
  EXPECT_EQ(ranges, ALL_PROPERTIES);
  // 20 live-view members changed, one step each.
  EXPECT_EQ(b->liveview.status_version.count, before.count + 20);
  EXPECT_EQ(b->properties[3].index, 1);
  EXPECT_EQ(s(b->properties[3].value), "b3");

  // The second message writes b's own key, so without this copy the byte comparison would fail on
  // the key alone.
  string_set(b->key, a->key);
  message again;
  ASSERT_TRUE(camera_add(b, again, CAMERAUPDATEFLAG_All, ALL_PROPERTIES, ALL_PROPERTIES));
  // Equal bytes also cover the carried members that no expectation names, as well as the order in
  // which fields are written.
  EXPECT_EQ(again.bytes(), out.bytes());

  // The same message again: only the property entries report, because a range
  // that is present always replaces the list.
  const uint32_t range_count = b->properties[0].range_version.count;
  ASSERT_TRUE(camera_scan(b, out.root(), flags, values, ranges));
  EXPECT_EQ(flags, uint32_t(CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange));
  EXPECT_EQ(values, ALL_PROPERTIES);
  EXPECT_EQ(ranges, ALL_PROPERTIES);
  EXPECT_EQ(b->properties[0].range_version.count, range_count + 1);
}

TEST(Camera, ScanMergesOnlyWhatIsPresent) {
  cam a;
  // The masks start at 7 so that the zeros below prove the scan clears its outputs, even when
  // there is no message to read.
  uint32_t flags = 7, values = 7, ranges = 7;
  EXPECT_FALSE(camera_scan(a, nullptr, flags, values, ranges));
  EXPECT_EQ(flags | values | ranges, 0u);

  // A level without a source leaves power alone; a negative count from a peer
  // is clamped, not wrapped.
  message m;
  msgbuilder_add(m, CAMERAFIELD_CameraBatterylevel, 50);
  msgbuilder_add(m, CAMERAFIELD_CameraNumCards, -1);
  // NaN compares unequal to everything, itself included, so a test of old against new finds a
  // change whatever rate was held before.
  msgbuilder_add(m, CAMERAFIELD_CameraDownloadRate, std::nanf(""));
  ASSERT_TRUE(camera_scan(a, m.root(), flags, values, ranges));
  EXPECT_EQ(flags, uint32_t(CAMERAUPDATEFLAG_Status));  // a NaN rate always reads as a change
  // The 50 sent without a source was dropped; the level keeps its initial 0.
  EXPECT_EQ(a->power.level, 0);
  EXPECT_EQ(a->num_cards, 0u);

  // One property entry with a value from outside its (absent) range, and one
  // of an unknown type that is skipped.
  message p;
  // The array and the objects in it share one field id and differ only in data type. Three begins
  // need three ends, the last of which closes the array.
  msgbuilder_begin(p, CAMERAFIELD_CameraPropertyInfo, MSGDATATYPE_Array);
  msgbuilder_begin(p, CAMERAFIELD_CameraPropertyInfo, MSGDATATYPE_Object);
  msgbuilder_add(p, CAMERAFIELD_CameraPropertyType, text("ISO"));
  // This entry holds just a type and the writeable flag, which is enough for the slot to be
  // reported under PropertyValue.
  msgbuilder_add(p, CAMERAFIELD_CameraPropertyIsWriteable, true);
  msgbuilder_end(p, nullptr);
  msgbuilder_begin(p, CAMERAFIELD_CameraPropertyInfo, MSGDATATYPE_Object);
  // No property type has this name, so neither the entry nor its value "5" may reach a slot or set
  // a bit in the masks.
  msgbuilder_add(p, CAMERAFIELD_CameraPropertyType, text("Zoomlevel"));
  msgbuilder_add(p, CAMERAFIELD_CameraPropertyValue, text("5"));
  msgbuilder_end(p, nullptr);
  msgbuilder_end(p, nullptr);
  ASSERT_TRUE(camera_scan(a, p.root(), flags, values, ranges));
  EXPECT_EQ(flags, uint32_t(CAMERAUPDATEFLAG_PropertyValue));
  EXPECT_EQ(values, 1u << CAMERAPROPERTYTYPE_ISO);
  // No range was sent, so neither the range mask nor the PropertyRange flag is raised.
  EXPECT_EQ(ranges, 0u);
  EXPECT_TRUE(a->properties[CAMERAPROPERTYTYPE_ISO].is_writeable);
}

// The value "f/99" is missing from a range that holds only "f/2.8". Writing it raises one
// assertion, yet the call succeeds and the message is complete.
TEST(Camera, ValueOutsideItsRangeIsReportedButWritten) {
  cam a;
  cameraproperty_t& p = a->properties[CAMERAPROPERTYTYPE_Aperture];
  stringarray_append(p.range, "f/2.8");
  string_set(p.value, "f/99");
  message m;
  {
    tltest::expect_asserts guard;
    // Both masks are the literal 1, which is bit 0, so the test depends on Aperture being the
    // first slot.
    EXPECT_TRUE(camera_add(a, m, CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange, 1, 1));
    EXPECT_EQ(guard.count(), 1u);
  }
  ASSERT_NE(m.root(), nullptr);
  EXPECT_TRUE(msg_validate(m.msg));
}

// Ranges keep the camera's display order, which is rarely sorted: a value in
// such a range is found in it when written and when read back.
TEST(Camera, ValuesAreFoundInUnsortedRanges) {
  cam a, b;
  cameraproperty_t& p = a->properties[CAMERAPROPERTYTYPE_Storage];
  // The order is chosen to defeat a binary search: looking for "Both" it would meet "Disk", go
  // left to "Card", go left again and find nothing. Sorted, "Both" would come first and not last.
  for (const char* t : {"Card", "Disk", "Both"}) stringarray_append(p.range, t);
  string_set(p.value, "Both");
  // The index is set by hand here and has to match the place of "Both", the third entry.
  p.index = 2;
  const uint32_t bit = 1u << CAMERAPROPERTYTYPE_Storage;
  message m;
  ASSERT_TRUE(camera_add(a, m, CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange, bit, bit));
  uint32_t flags = 0, values = 0, ranges = 0;
  ASSERT_TRUE(camera_scan(b, m.root(), flags, values, ranges));
  EXPECT_EQ(s(b->properties[CAMERAPROPERTYTYPE_Storage].value), "Both");
  // b started at -1, so 2 shows that the index was set by the scan and counts in the camera's
  // order, not in a sorted one.
  EXPECT_EQ(b->properties[CAMERAPROPERTYTYPE_Storage].index, 2);
}
