// Canon EOS properties through the scripted EOS body: descriptors by type
// and form, SetDevicePropValueEx records, the image-format, custom-function
// and focus codecs, enumeration completion, the storage map, the clock and
// the battery.
//
// [SECTION] Descriptors and writes
// [SECTION] Codecs
// [SECTION] Enumeration completion
// [SECTION] Storage mode
// [SECTION] Clock and battery
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "mtp_test_support.h"
#include "mtpcanon_test_support.h"
#include "tl/core/time.h"

using namespace tl;
using canontest::bytes_t;
using canontest::canon_records;
using canontest::canon_test;
using mtpdevicetest::str;
using mtpdevicetest::value_scope;
using ptptest::fault_kind_t;

namespace {

using entries_t = std::vector<std::array<uint32_t, 3>>;
using mbuf_t = scoped<mtpbuffer_t, mtpbuffer_init, mtpbuffer_term>;

// Connects the scripted camera and polls once before each test, so dev already holds descriptors
// and the camera's texts. Tests then feed it event records and read the descriptors back, set a
// property and inspect the recorded writes, or run a codec on a buffer of bytes. A case that needs
// a different body before set-up builds its own canontest::rig.
class CanonProperties : public canon_test {
 protected:
  void SetUp() override {
    canon_test::SetUp();
    connect();
    poll();
  }
};

// A buffer whose payload is the bytes.
void load(mtpbuffer_t& buf, const bytes_t& bytes) {
  mtpbuffer_clear(buf);
  tltest::bytes_view view(bytes);
  mtpbuffer_write(buf, view.get());
}

std::string format_text(mtpdevice_t& d, const mtpdatavalue_t& v) {
  string_scope text;
  mtpdevice_canon_imageformat_compute_str(d, text, v);
  return str(text);
}

}  // namespace

// ---- [SECTION] Descriptors and writes -----------------------------------------------------------

TEST_F(CanonProperties, DescriptorsByTypeAndForm) {
  struct row {
    uint32_t code;
    mtpdatatype_t type;
    mtpdatasetform_t form;
  };
  const row rows[] = {
      {ptptest::CANON_ImageFormat, MTPDATATYPE_UINT64, MTPDATASETFORM_Enumeration},
      {0xD122, MTPDATATYPE_UINT64, MTPDATASETFORM_Enumeration},  // the SD card's format
      {ptptest::CANON_SerialNumber, MTPDATATYPE_STR, MTPDATASETFORM_None},
      {ptptest::CANON_ISOSpeed, MTPDATATYPE_UINT32, MTPDATASETFORM_Enumeration},
      {ptptest::CANON_CustomFuncEx, MTPDATATYPE_UINT32, MTPDATASETFORM_Enumeration},
  };
  // The SD card's format has to be added before set-up, when the descriptors are made, so the test
  // uses its own rig rather than the connected fixture.
  canontest::rig k;
  k.eos.set_property(0xD122, ptptest::canon_imageformat({{6, 0, 4}}), false);
  ASSERT_TRUE(k.setup());
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    const mtpdevicepropdesc_t* d = mtpdevice_find_deviceprop(k.dev, mtpproperty_t(r.code));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_valid);
    EXPECT_EQ(d->datatype, r.type);
    EXPECT_EQ(d->current_value.type, r.type);
    EXPECT_EQ(d->formflag, r.form);
  }
  // A code that is not the descriptor's is refused.
  mtpdevicepropdesc_t* iso = mtpdevice_find_deviceprop(k.dev, MTPPROPERTY_Canon_ISOSpeed);
  tltest::log_capture log;
  uint64_t pos = 0;
  // The ISO descriptor with the aperture code must fail on the mismatch itself; the log line tells
  // this refusal from one caused by the null data.
  EXPECT_FALSE(mtpdevice_canon_devicepropdesc_parse(k.dev, *iso, MTPPROPERTY_Canon_Aperture, nullptr, pos));
  EXPECT_TRUE(log.contains("] PTP propertyinfo code mismatch"));
}

// Every write is one SetDevicePropValueEx record {size, code, value}; the
// mirror lock-up goes through its custom function when one is known.
TEST_F(CanonProperties, WritesAreCanonRecords) {
  // Connecting has already written the capture destination, so the recorded calls are cleared and
  // writes() then holds these three sets in the order they were made.
  cam.clear_calls();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, cameratest::text("200")));
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Quality, cameratest::text("RAW + JPEG Fine Large")));
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_MirrorLockup, cameratest::text("On")));
  ASSERT_EQ(writes().size(), 3u);
  EXPECT_EQ(writes()[0], ptptest::canon_u32s({12, ptptest::CANON_ISOSpeed, 0x50}));
  // The record's size counts its own 8 bytes of size and code plus the packed format: two entries
  // take 36 bytes, so the size field is 44.
  bytes_t quality = ptptest::canon_u32s({8 + 36, ptptest::CANON_ImageFormat});
  const bytes_t format = ptptest::canon_imageformat({{6, 0, 4}, {1, 0, 3}});
  quality.insert(quality.end(), format.begin(), format.end());
  EXPECT_EQ(writes()[1], quality);
  // The words are size 40 and code, then the custom-function block: 32 bytes, 1 group, group 2, 20
  // bytes, 1 function, 0x60F, 1 value, value 1. Each size includes its own word: the group's 5
  // words make 20 and the block's 8 words make 32.
  EXPECT_EQ(writes()[2], ptptest::canon_u32s({40, ptptest::CANON_CustomFuncEx, 32, 1, 2, 20, 1, 0x60F, 1, 1}));
  poll();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ISO).value), "200");
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "RAW + JPEG Fine Large");
  EXPECT_EQ(camera().photos_per_capture, 2u);

  // Without the custom function: the mirror-up setting, when the camera has one.
  struct row {
    const char* name;
    bool mirror_up;
    bool ok;
    bytes_t written;
  };
  const row rows[] = {
      {"mirror-up setting", true, true, ptptest::canon_u32s({12, 0xD13A, 1})},
      {"nothing to write", false, false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    canontest::rig k;
    // This record holds function 0x101 but not 0x60F, so no mirror lock-up function becomes known
    // and the write has to look for the mirror-up setting.
    k.eos.set_property(ptptest::CANON_CustomFuncEx, ptptest::canon_customfuncex({{1, {{0x101, {0}}}}}), false);
    if (r.mirror_up) k.eos.set_list_u32(ptptest::CANON_MirrorUpSetting, {0, 1}, false);
    ASSERT_TRUE(k.setup());
    k.cycle_after(clock, 1000);
    k.cam.clear_calls();
    tltest::log_capture log;
    value_scope one;
    mtpdatavalue_alloc(one, MTPDATATYPE_UINT32);
    one->u32 = 1;
    EXPECT_EQ(mtpdevice_set_deviceprop(k.dev, MTPPROPERTY_Canon_MirrorLockupState, one.get()), r.ok);
    std::vector<bytes_t> sent;
    for (const ptptest::call_t& c : k.cam.calls())
      if (c.code == ptptest::CANON_SetDevicePropValueEx) sent.push_back(c.data_out);
    EXPECT_EQ(sent, r.ok ? std::vector<bytes_t>{r.written} : std::vector<bytes_t>{});
    EXPECT_EQ(log.contains("] failed to fill PTP transfer buffer"), !r.ok);
  }
}

// ---- [SECTION] Codecs ---------------------------------------------------------------------------

TEST_F(CanonProperties, ImageFormatTexts) {
  struct row {
    entries_t entries;
    const char* text;
    uint32_t photos;
  };
  // An entry is {type, size, compression}. Type 1 is JPEG: compression 3, 2, 1 reads Fine, Normal,
  // Basic, and sizes 14 to 16 read Small1 to Small3, while {1, 9, 7} matches neither part and
  // keeps the bare JPEG. Type 6 is raw: compression 3 gives CRAW, and with compression 4 the sizes
  // 0, 1, 2 give RAW, MRAW, SRAW. Type 3 and raw size 5 read unknown, yet count as one photo.
  const row rows[] = {
      {{{1, 0, 3}}, "JPEG Fine Large", 1},
      {{{1, 1, 2}}, "JPEG Normal Medium", 1},
      {{{1, 2, 1}}, "JPEG Basic Small", 1},
      {{{1, 14, 3}}, "JPEG Fine Small1", 1},
      {{{1, 15, 3}}, "JPEG Fine Small2", 1},
      {{{1, 16, 3}}, "JPEG Fine Small3", 1},
      {{{1, 9, 7}}, "JPEG", 1},
      {{{6, 0, 4}}, "RAW", 1},
      {{{6, 1, 4}}, "MRAW", 1},
      {{{6, 2, 4}}, "SRAW", 1},
      {{{6, 5, 4}}, "unknown", 1},
      {{{6, 0, 3}}, "CRAW", 1},
      {{{3, 0, 3}}, "unknown", 1},
      {{{6, 0, 4}, {1, 0, 3}}, "RAW + JPEG Fine Large", 2},
      // More than two entries are packed as two.
      {{{6, 0, 4}, {1, 0, 3}, {1, 2, 1}}, "RAW + JPEG Fine Large", 2},
      {{}, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    mbuf_t buf;
    const bytes_t bytes = ptptest::canon_imageformat(r.entries);
    load(buf, bytes);
    uint64_t pos = 0;
    value_scope v;
    // Decoding must move the position past the third entry too, though the value keeps two,
    // because in a list the next format starts there.
    ASSERT_TRUE(mtpdevice_canon_imageformat_decode(buf, pos, v));
    EXPECT_EQ(pos, bytes.size()) << "every entry is read";
    EXPECT_EQ(format_text(dev, v), r.text);
    EXPECT_EQ(mtpdevice_canon_imageformat_photos_per_capture(v), r.photos);
    // What is packed is written back as the camera wrote it.
    if (r.entries.size() <= 2) {
      // A three-entry record cannot make the round trip, since its third entry was dropped. For
      // the others num_bytes must equal what encode writes, because a write record states its size
      // ahead of the value.
      mbuf_t out;
      mtpbuffer_clear(out);
      ASSERT_TRUE(mtpdevice_canon_imageformat_encode(out, v));
      EXPECT_EQ(mtptest::payload(out), bytes);
      EXPECT_EQ(mtpdevice_canon_imageformat_num_bytes(v), bytes.size());
    }
  }
  // A value of another type is not read as a packed format: the text is unknown, one photo is
  // assumed, and encode refuses it with a size of 0 bytes.
  value_scope other;
  mtpdatavalue_alloc(other, MTPDATATYPE_UINT32);
  EXPECT_EQ(format_text(dev, other), "unknown");
  EXPECT_EQ(mtpdevice_canon_imageformat_photos_per_capture(other), 1u);
  mbuf_t out;
  mtpbuffer_clear(out);
  EXPECT_FALSE(mtpdevice_canon_imageformat_encode(out, other));
  EXPECT_EQ(mtpdevice_canon_imageformat_num_bytes(other), 0u);
}

// A three-entry format inside a list is read to its end, so the formats
// after it are read at their true places; an entry cut short ends the list.
TEST_F(CanonProperties, ImageFormatListsStayInStep) {
  const bytes_t jpeg = ptptest::canon_imageformat({{1, 0, 3}});
  const bytes_t triple = ptptest::canon_imageformat({{6, 0, 4}, {1, 0, 3}, {1, 2, 1}});
  const bytes_t raw = ptptest::canon_imageformat({{6, 0, 4}});
  bytes_t list = jpeg;
  list.insert(list.end(), triple.begin(), triple.end());
  list.insert(list.end(), raw.begin(), raw.end());
  walk(canon_records().avail(ptptest::CANON_ImageFormat, 3, list).prop(ptptest::CANON_ImageFormat, raw));
  poll();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"JPEG Fine Large", "RAW + JPEG Fine Large", "RAW"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "RAW");

  // The last format's compression is missing: the list ends before it.
  bytes_t cut = list;
  cut.resize(cut.size() - 4);
  walk(canon_records().avail(ptptest::CANON_ImageFormat, 3, cut).prop_u32(ptptest::CANON_WhiteBalance, 2));
  // This walk sends no new format, so the current value is still RAW from the walk before; with
  // the two formats read that makes three.
  EXPECT_EQ(values(ptptest::CANON_ImageFormat).size(), 3u) << "two read, the current value appended";
  // The record after the short list is still reached: a broken list ends itself, not the walk.
  EXPECT_EQ(current(ptptest::CANON_WhiteBalance), 2u);
}

TEST_F(CanonProperties, CustomFunctionsFindTheMirrorLockUp) {
  struct row {
    const char* name;
    bytes_t record;
    bool ok;
    int32_t group;
  };
  // Function 0x60F sits in the second of three groups, among functions with no value, one, two and
  // three values, so finding it depends on stepping by each function's own value count.
  const bytes_t found = ptptest::canon_customfuncex({{1, {{0x101, {0, 1, 2}}, {0x102, {}}}},
                                                     {7, {{0x50E, {4}}, {0x60F, {1}}, {0x701, {5, 6}}}},
                                                     {9, {{0x801, {0}}}}});
  bytes_t cut = found;
  // Two bytes go from the last value of group 9, after 0x60F was passed: decoding fails, but group
  // 7 stays noted.
  cut.resize(cut.size() - 2);
  // In the last row the count 0x40000000 times 4 bytes is 0x100000000, which is 0 in 32 bits, so
  // the bound has to hold without that product wrapping. Function and group are noted before the
  // values are read, hence group 3 beside a failed decode.
  const row rows[] = {
      {"found in group 7", found, true, 7},
      {"not there", ptptest::canon_customfuncex({{1, {{0x101, {0}}}}}), true, -1},
      {"cut short", cut, false, 7},
      // A value count far beyond the bytes.
      {"value count too large", ptptest::canon_u32s({20, 1, 3, 20, 1, 0x60F, 0x40000000}), false, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Set-up and the rows before leave a group and a function here; starting at -1 lets the row
    // without 0x60F show that decode finds none.
    dev->canon.mlu_function = -1;
    dev->canon.mlu_group = -1;
    mbuf_t buf;
    load(buf, r.record);
    uint64_t pos = 0;
    value_scope v;
    mtpdatavalue_alloc(v, MTPDATATYPE_UINT32);
    v->u32 = 77;
    EXPECT_EQ(mtpdevice_canon_customfuncex_decode(dev, buf, pos, v), r.ok);
    EXPECT_EQ(v->u32, 77u) << "the value itself stays";
    if (r.ok) {
      EXPECT_EQ(pos, r.record.size());
    }
    EXPECT_EQ(dev->canon.mlu_group, r.group);
    EXPECT_EQ(dev->canon.mlu_function, r.group == -1 ? -1 : 0x60F);
  }
  // The record after a decoded custom-function record is walked as usual.
  walk(canon_records().prop(ptptest::CANON_CustomFuncEx, found).prop_u32(ptptest::CANON_WhiteBalance, 3));
  EXPECT_EQ(dev->canon.mlu_group, 7);
  EXPECT_EQ(current(ptptest::CANON_WhiteBalance), 3u);
}

TEST_F(CanonProperties, FocusInformation) {
  struct row {
    bytes_t record;
    bool ok;
    uint32_t value;
  };
  bytes_t cut = ptptest::canon_focusinfoex(4, 9);
  cut.resize(cut.size() - 3);
  const row rows[] = {{ptptest::canon_focusinfoex(0, 0), true, 0},
                      {ptptest::canon_focusinfoex(5, 1), true, 1},
                      {ptptest::canon_focusinfoex(200, 3), true, 3},
                      {cut, false, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.record.size());
    mbuf_t buf;
    load(buf, r.record);
    uint64_t pos = 0;
    // The value has no type yet: decode allocates it, so u32 is read after a success and not
    // otherwise.
    value_scope v;
    EXPECT_EQ(mtpdevice_canon_focusinfoex_decode(buf, pos, v), r.ok);
    if (r.ok) {
      EXPECT_EQ(v->u32, r.value);
      EXPECT_EQ(pos, r.record.size());
    }
  }
}

// ---- [SECTION] Enumeration completion -----------------------------------------------------------

// Some choices are always there, and the camera's current value always
// among them: a single choice is read-only.
TEST_F(CanonProperties, EnumerationsAreCompleted) {
  struct row {
    const char* name;
    uint32_t code;
    std::vector<uint32_t> list;
    uint32_t value;
    std::vector<uint64_t> completed;
    uint8_t getset;
  };
  // Completion depends on the code. Focus mode gains 3, and the destination list {1} gains 2 and
  // 4. The mirror lock-up list is replaced according to the current state: at 2 just {2} remains,
  // at 0 the list {2} becomes {0, 1}. For ISO the missing current value 0x70 is appended. A getset
  // of 1 means writeable, and 0, read-only, goes with a single choice.
  const row rows[] = {
      {"manual focus is offered", ptptest::CANON_FocusMode, {0, 1}, 0, {0, 1, 3}, 1},
      {"card and disk are offered", ptptest::CANON_CaptureDestination, {1}, 1, {1, 2, 4}, 1},
      {"mirror up only releases", ptptest::CANON_MirrorLockupState, {0, 1, 2}, 2, {2}, 0},
      {"mirror lock-up off or on", ptptest::CANON_MirrorLockupState, {2}, 0, {0, 1}, 1},
      {"one choice is read-only", ptptest::CANON_MeteringMode, {5}, 5, {5}, 0},
      {"no list at all", ptptest::CANON_MeteringMode, {}, 4, {4}, 0},
      {"a value outside the list joins it", ptptest::CANON_ISOSpeed, {0x48, 0x50}, 0x70, {0x48, 0x50, 0x70}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // List and value arrive in one walk. The two mirror rows share a descriptor, so the second
    // also shows that the choices are built anew from the state.
    walk(canon_records().avail_u32(r.code, r.list).prop_u32(r.code, r.value));
    EXPECT_EQ(values(r.code), r.completed);
    EXPECT_EQ(desc(r.code)->getset, r.getset);
  }
  // The camera's texts show the value that joined, and it can be chosen.
  poll();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_ISO), (std::vector<std::string>{"100", "200", "3200"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ISO).value), "3200");
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_MeteringMode).is_writeable);
}

// ---- [SECTION] Storage mode ---------------------------------------------------------------------

// "Card", "Disk" and "Both" map onto the camera's capture destinations; the
// card it was set to wins, and a mode it lacks is kept as pending.
TEST_F(CanonProperties, StorageMapsOntoTheCameraDestinations) {
  struct row {
    const char* name;
    std::vector<uint32_t> list;
    uint32_t before;  // the camera's destination before connect
    const char* chosen;
    uint32_t written;
    int32_t pending;
    const char* error;
  };
  // Destination 1 is the CF card, 2 the SD card and 4 the disk; 5 and 6 are the disk with either
  // card, 4 + 1 and 4 + 2. "Both" after the SD card therefore writes 6, but 5 when 6 is not
  // listed. With neither listed the card's 2 is written and the wanted mode is kept in
  // pending_storage, where -1 means nothing is pending.
  const row rows[] = {
      {"SD card", {1, 2, 4, 5, 6}, 2, "Card", 2, -1, nullptr},
      {"CF card", {1, 2, 4, 5, 6}, 1, "Card", 1, -1, nullptr},
      {"disk and SD card", {1, 2, 4, 5, 6}, 2, "Both", 6, -1, nullptr},
      {"disk and CF card", {1, 2, 4, 5, 6}, 1, "Both", 5, -1, nullptr},
      {"the one Both there is", {2, 4, 5}, 2, "Both", 5, -1, nullptr},
      {"no Both: the card, pending", {1, 2, 4}, 2, "Both", 2, 2, nullptr},
      {"values the camera should not list", {2, 3, 4, 9}, 2, "Disk", 4, -1, "Canon capture destination invalid: 3"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    canontest::rig k;
    k.eos.set_list_u32(ptptest::CANON_CaptureDestination, r.list, false);
    // Connecting switches the camera to disk, so the card in use must be known from the value it
    // had before; that value is set here ahead of set-up.
    k.eos.set_property_u32(ptptest::CANON_CaptureDestination, r.before, false);
    tltest::log_capture log;
    ASSERT_TRUE(k.setup());
    k.cycle_after(clock, 1000);
    ASSERT_TRUE(mtpdevice_set_cameraproperty(k.dev, CAMERAPROPERTYTYPE_Storage, cameratest::text(r.chosen)));
    k.cycle_after(clock, 1000);
    EXPECT_EQ(k.eos.property_u32(ptptest::CANON_CaptureDestination), r.written);
    EXPECT_EQ(k.dev->canon.pending_storage, r.pending);
    // The text and storage_mode show what was chosen even in the pending row, where the camera
    // itself stands at the card.
    EXPECT_EQ(str(k.dev->camera.properties[CAMERAPROPERTYTYPE_Storage].value), r.chosen);
    EXPECT_EQ(k.dev->storage_mode, camerastorage_from_str(r.chosen));
    if (r.error) {
      EXPECT_TRUE(log.contains(r.error));
    }
  }
}

// The map follows the camera's list when the list changes, though the
// three texts stay the same.
TEST_F(CanonProperties, StorageMapFollowsANewList) {
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text("Both")));
  poll();
  EXPECT_EQ(eos.property_u32(ptptest::CANON_CaptureDestination), 6u);
  // The new list starts with the disk and has the SD card last; positions taken from an earlier
  // list could miss it, so "Card" must be resolved to 2 from this one.
  eos.set_list_u32(ptptest::CANON_CaptureDestination, {4, 6, 2});
  poll();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text("Card")));
  poll();
  EXPECT_EQ(eos.property_u32(ptptest::CANON_CaptureDestination), 2u);
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Storage).value), "Card");
}

// ---- [SECTION] Clock and battery ----------------------------------------------------------------

TEST_F(CanonProperties, ClockIsSecondsSinceTheEpoch) {
  // The camera's time travels as whole seconds in 32 bits. One hour ahead is 3600 s, an offset of
  // 3600000 ms; the tolerance of 2000 ms covers the cut to whole seconds and the time the test
  // takes.
  const int64_t now = time_msec() / 1000;
  walk(canon_records().prop_u32(ptptest::CANON_UTCTime, uint32_t(now + 3600)));
  ASSERT_TRUE(mtpdevice_canon_get_utctime(dev));
  EXPECT_NEAR(double(camera().datetime_offset), 3600000.0, 2000.0);

  cam.clear_calls();
  // An offset of 0 asks for the computer's own time: the hour learned above must not be added. In
  // the record the size is at byte 0, the code at 4 and the seconds at 8.
  ASSERT_TRUE(mtpdevice_canon_set_utctime(dev, 0, TIMEUNIT_Milliseconds));
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(canontest::u32_at(writes()[0], 4), ptptest::CANON_UTCTime);
  const int64_t sent = int64_t(canontest::u32_at(writes()[0], 8));
  EXPECT_NEAR(double(sent), double(time_msec() / 1000), 2.0);
}

TEST_F(CanonProperties, BatteryLevelAndSource) {
  struct row {
    uint32_t power;
    uint32_t select;
    int32_t level;
    camerapowersource_t source;
  };
  // Power codes 0, 1 and 2 give the levels 10, 50 and 100, while 3 and an unlisted code such as 9
  // give 0. The select value decides the source separately, so on AC the level is still reported
  // as 100.
  const row rows[] = {{0, 0, 10, CAMERAPOWERSOURCE_Battery},  {1, 0, 50, CAMERAPOWERSOURCE_Battery},
                      {2, 0, 100, CAMERAPOWERSOURCE_Battery}, {3, 0, 0, CAMERAPOWERSOURCE_Battery},
                      {9, 0, 0, CAMERAPOWERSOURCE_Battery},   {2, 1, 100, CAMERAPOWERSOURCE_AC}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.power * 10 + r.select);
    walk(canon_records()
             .prop_u32(ptptest::CANON_BatteryPower, r.power)
             .prop_u32(ptptest::CANON_BatterySelect, r.select));
    mtpdevice_canon_check_battery(dev);
    EXPECT_EQ(camera().power.level, r.level);
    EXPECT_EQ(camera().power.source, r.source);
  }
  // Without the level property the level is 0.
  canontest::rig k;
  k.eos.remove_property(ptptest::CANON_BatteryPower);
  ASSERT_TRUE(k.setup());
  mtpdevice_canon_check_battery(k.dev);
  EXPECT_EQ(k.dev->camera.power.level, 0);
  EXPECT_EQ(k.dev->camera.power.source, CAMERAPOWERSOURCE_Battery);
}
