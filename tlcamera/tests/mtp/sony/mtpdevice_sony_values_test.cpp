// The Sony Alpha values block: the entry parser on its own (layouts of both
// versions, filters, writeability, single values, the appended current value,
// unchanged entries, every way an entry can be cut short), the block walk
// through the camera (unknown codes, failed entries, counts beyond the data,
// what is logged, the zoom position), and the per-property Ex reads and
// writes of cameras without the block.
//
// [SECTION] Entry parser
// [SECTION] Values block
// [SECTION] Ex reads and writes
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mtp_test_support.h"
#include "mtpsony_test_support.h"

using namespace tl;
using mtptest::builder;
using mtptest::bytes_t;
using sonytest::sony_test;

namespace {

enum : uint16_t { U8 = 0x0002, I16 = 0x0003, U16 = 0x0004, U32 = 0x0006, U64 = 0x0008 };

void put(builder& b, uint16_t type, int64_t v) {
  switch (type) {
    case U8: b.u8(uint8_t(v)); break;
    case I16:
    case U16: b.u16(uint16_t(v)); break;
    case U32: b.u32(uint32_t(v)); break;
    default: b.u64(uint64_t(v)); break;
  }
}

// One block entry. form: 0 none, 1 range (values = min, max, step), 2
// enumeration; `second`, when given, is written after an enumeration.
struct entry_t {
  entry_t(uint16_t c, uint16_t t, uint8_t g, int64_t now, uint8_t f, std::vector<int64_t> v,
          std::vector<int64_t> s = {}, bool with_second = false)
      : code(c),
        type(t),
        getset(g),
        current(now),
        form(f),
        values(std::move(v)),
        second(std::move(s)),
        has_second(with_second) {}
  uint16_t code;
  uint16_t type;
  uint8_t getset;
  int64_t current;
  uint8_t form;
  std::vector<int64_t> values;
  std::vector<int64_t> second;
  bool has_second;
};

bytes_t entry_bytes(const entry_t& e) {
  builder b;
  b.u16(e.code).u16(e.type).u8(e.getset).u8(0xAB);  // the unused byte, any value
  put(b, e.type, e.current);
  put(b, e.type, e.current);
  b.u8(e.form);
  if (e.form == 1) {
    for (int64_t v : e.values) put(b, e.type, v);
  } else if (e.form == 2) {
    b.u16(uint16_t(e.values.size()));
    for (int64_t v : e.values) put(b, e.type, v);
    if (e.has_second) {
      b.u16(uint16_t(e.second.size()));
      for (int64_t v : e.second) put(b, e.type, v);
    }
  }
  return b.bytes;
}

bytes_t block_bytes(uint32_t count, const std::vector<bytes_t>& entries) {
  builder b;
  b.u32(count).u32(0);
  for (const bytes_t& e : entries) b.bytes.insert(b.bytes.end(), e.begin(), e.end());
  return b.bytes;
}

std::vector<int64_t> values_of(const mtpdevicepropdesc_t& desc) {
  std::vector<int64_t> out;
  const mtpdatavalue_t& v = desc.dataset.values;
  if (v.type < MTPDATATYPE_AINT8 || v.type > MTPDATATYPE_AUINT64) return out;
  for (uint64_t i = 0; i < mtpdatavalue_num_elements(v); ++i) {
    mtpdatavalue_t e = mtpdatavalue_get_element(v, i);
    uint64_t raw = 0;
    switch (e.type) {
      case MTPDATATYPE_INT16: raw = uint64_t(int64_t(e.i16)); break;
      case MTPDATATYPE_UINT8: raw = e.u8; break;
      case MTPDATATYPE_UINT16: raw = e.u16; break;
      case MTPDATATYPE_UINT32: raw = e.u32; break;
      default: raw = e.u64; break;
    }
    mtpdatavalue_term(e);
    out.push_back(int64_t(raw));
  }
  return out;
}

struct parsed_t : mtptest::mtpdevicepropdesc_scope {
  explicit parsed_t(uint16_t code) { mtpdevicepropdesc_alloc(get(), MTPPROTOCOL_SonyAlpha, mtpproperty_t(code)); }
};

}  // namespace

// ---- [SECTION] Entry parser ---------------------------------------------------------------------

// Each entry parsed alone and with the next entry behind it: the position is
// the entry's end either way, and the descriptor is what the bindings need.
TEST(MtpSonyEntry, EntriesParseIntoWhatTheBindingsUse) {
  struct row {
    const char* name;
    uint32_t version;
    entry_t entry;
    std::vector<int64_t> values;
    uint8_t getset;
    mtpdatasetform_t form;
  };
  const row rows[] = {
      {"v200 aperture: the current value alone, writeable",
       200,
       {0x5007, U16, 0, 560, 2, {280, 400, 560}},
       {560},
       1,
       MTPDATASETFORM_Enumeration},
      {"v200 aperture without a form", 200, {0x5007, U16, 0, 560, 0, {}}, {560}, 1, MTPDATASETFORM_Enumeration},
      {"v200 shutter speed", 200, {0xD20D, U32, 0, 0x100FA, 0, {}}, {0x100FA}, 1, MTPDATASETFORM_Enumeration},
      {"v200 exposure bias", 200, {0x5010, I16, 1, -1000, 2, {-1000, 0}}, {-1000}, 1, MTPDATASETFORM_Enumeration},
      {"v200 program mode enumeration",
       200,
       {0x500E, U32, 1, 0x20003, 2, {0x10002, 0x20003}},
       {0x20003},
       1,
       MTPDATASETFORM_Enumeration},
      {"v200 white balance made writeable", 200, {0x5005, U16, 0, 2, 2, {2, 4}}, {2, 4}, 1, MTPDATASETFORM_Enumeration},
      {"v200 colour temperature range expanded",
       200,
       {0xD20F, U16, 1, 2600, 1, {2500, 2800, 100}},
       {2500, 2600, 2700, 2800},
       1,
       MTPDATASETFORM_Range},
      {"v300 keeps the second list",
       300,
       {0x5007, U16, 1, 560, 2, {280, 400, 560, 800}, {400, 560}, true},
       {400, 560},
       1,
       MTPDATASETFORM_Enumeration},
      {"v300 drive modes without a text are dropped",
       300,
       {0x5013, U32, 1, 1, 2, {1, 2, 0x8003, 0x8031}, {1, 2, 0x8003, 0x8031}, true},
       {1, 2, 0x8003},
       1,
       MTPDATASETFORM_Enumeration},
      {"v300 ISO above 0xFFFFFF dropped",
       300,
       {0xD21E, U32, 1, 100, 2, {0xFFFFFF, 100, 0x1000064}, {0xFFFFFF, 100, 0x1000064}, true},
       {0xFFFFFF, 100},
       1,
       MTPDATASETFORM_Enumeration},
      {"v300 current value appended",
       300,
       {0x500B, U16, 1, 0x8005, 2, {0x8001, 0x8004}, {0x8001, 0x8004}, true},
       {0x8001, 0x8004, 0x8005},
       1,
       MTPDATASETFORM_Enumeration},
      {"v300 program mode read-only",
       300,
       {0x500E, U32, 1, 0x10002, 2, {0x10002}, {0x10002}, true},
       {0x10002},
       0,
       MTPDATASETFORM_Enumeration},
      {"v300 colour temperature range expanded",
       300,
       {0xD20F, U16, 1, 2500, 1, {2500, 2700, 100}},
       {2500, 2600, 2700},
       1,
       MTPDATASETFORM_Range},
      {"v300 value without a form", 300, {0xD215, U16, 0, 0x8001, 0, {}}, {}, 0, MTPDATASETFORM_None},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const bytes_t one = entry_bytes(r.entry);
    for (bool followed : {false, true}) {
      bytes_t bytes = one;
      if (followed) {
        const bytes_t next = entry_bytes({0x5007, U16, 1, 400, 0, {}});
        bytes.insert(bytes.end(), next.begin(), next.end());
      }
      mtptest::mbuf buf;
      mtptest::load(buf, bytes);
      parsed_t desc(r.entry.code);
      uint64_t pos = 0;
      ASSERT_TRUE(mtpdevice_sony_devicepropdesc_parse(desc, r.version, buf, pos));
      EXPECT_EQ(pos, one.size());
      EXPECT_TRUE(desc->is_valid);
      EXPECT_FALSE(desc->value_stale || desc->desc_stale);
      EXPECT_EQ(values_of(desc), r.values);
      EXPECT_EQ(desc->getset, r.getset);
      EXPECT_EQ(desc->dataset.form, r.form);
    }
  }
}

// Bytes equal to the last entry read are not parsed again, and the position
// still moves to the entry's end, wherever in a block the entry stands.
TEST(MtpSonyEntry, AnUnchangedEntryStillEndsWhereItEnds) {
  const bytes_t one = entry_bytes({0x5007, U16, 1, 560, 2, {400, 560}, {400, 560}, true});
  parsed_t desc(0x5007);
  mtptest::mbuf buf;
  mtptest::load(buf, one);
  uint64_t pos = 0;
  bool changed = false;
  ASSERT_TRUE(mtpdevice_sony_devicepropdesc_extract(desc, 300, buf, pos, changed));
  EXPECT_TRUE(changed);
  version_t value_version, desc_version;
  version_init(value_version);
  version_init(desc_version);
  version_set(value_version, desc->value_version);
  version_set(desc_version, desc->desc_version);

  // The same entry behind another one, in a new block.
  bytes_t block = entry_bytes({0xD20D, U32, 1, 0x100FA, 0, {}});
  const uint64_t at = block.size();
  block.insert(block.end(), one.begin(), one.end());
  block.push_back(0x77);
  mtptest::load(buf, block);
  desc->value_stale = desc->desc_stale = true;
  pos = at;
  ASSERT_TRUE(mtpdevice_sony_devicepropdesc_extract(desc, 300, buf, pos, changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(pos, at + one.size());
  EXPECT_FALSE(desc->value_stale || desc->desc_stale);
  EXPECT_TRUE(version_eq(value_version, desc->value_version));
  EXPECT_TRUE(version_eq(desc_version, desc->desc_version));

  // Read for another version, the same bytes mean something else.
  pos = at;
  ASSERT_TRUE(mtpdevice_sony_devicepropdesc_extract(desc, 200, buf, pos, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(pos, at + one.size() - 6);  // no second list in version 200
  // A changed value is parsed.
  const bytes_t other = entry_bytes({0x5007, U16, 1, 400, 2, {400, 560}, {400, 560}, true});
  mtptest::load(buf, other);
  pos = 0;
  ASSERT_TRUE(mtpdevice_sony_devicepropdesc_extract(desc, 300, buf, pos, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(pos, other.size());
  EXPECT_TRUE(version_ne(value_version, desc->value_version));
  version_term(value_version);
  version_term(desc_version);
}

// An entry cut short anywhere, or with a field the parser cannot take, fails
// with the field logged and leaves the descriptor not valid.
TEST(MtpSonyEntry, MalformedEntriesFailWithTheField) {
  const bytes_t whole = entry_bytes({0x5007, U16, 1, 560, 2, {400, 560}, {400, 560}, true});
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    mtptest::mbuf buf;
    mtptest::load(buf, bytes_t(whole.begin(), whole.begin() + long(n)));
    parsed_t desc(0x5007);
    uint64_t pos = 0;
    tltest::log_capture log;
    EXPECT_FALSE(mtpdevice_sony_devicepropdesc_parse(desc, 300, buf, pos));
    EXPECT_FALSE(desc->is_valid);
    EXPECT_TRUE(log.contains("failed to extract PTP propertyinfo: "));
  }
  struct row {
    const char* name;
    bytes_t bytes;
    const char* error;
  };
  const row rows[] = {
      {"another code", entry_bytes({0x5008, U16, 1, 560, 0, {}}), "PTP propertyinfo code mismatch"},
      {"undefined type", builder().u16(0x5007).u16(0).u8(1).u8(0).u8(0).bytes,
       "failed to extract PTP propertyinfo: default_value (FNumber)"},
      {"128-bit type", builder().u16(0x5007).u16(0x0009).u8(1).u8(0).u64(0).u64(0).u8(0).bytes,
       "failed to extract PTP propertyinfo: default_value (FNumber)"},
      {"unknown form", builder().u16(0x5007).u16(U16).u8(1).u8(0).u16(560).u16(560).u8(7).bytes,
       "failed to extract PTP propertyinfo: dataset (FNumber)"},
      {"range of text",
       builder().u16(0x5007).u16(0xFFFF).u8(1).u8(0).str("a").str("a").u8(1).str("a").str("b").str("c").bytes,
       "invalid type for dataset range"},
      {"count beyond the data",
       builder().u16(0x5007).u16(U16).u8(1).u8(0).u16(560).u16(560).u8(2).u16(0xFFFF).u16(1).bytes,
       "failed to extract PTP propertyinfo: dataset (FNumber)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mtptest::mbuf buf;
    mtptest::load(buf, r.bytes);
    parsed_t desc(0x5007);
    uint64_t pos = 0;
    tltest::log_capture log;
    EXPECT_FALSE(mtpdevice_sony_devicepropdesc_parse(desc, 300, buf, pos));
    EXPECT_FALSE(desc->is_valid);
    EXPECT_TRUE(log.contains(r.error));
  }
}

// ---- [SECTION] Values block ---------------------------------------------------------------------

namespace {

class MtpSonyValues : public sony_test {
 protected:
  void replace_block(const bytes_t& block) {
    sony->set_block_filter([block](ptptest::bytes_t& out) { out = block; });
  }
  int64_t current(uint16_t code) {
    const mtpdevicepropdesc_t* d = desc(code);
    uint64_t v = 0;
    if (!d || !d->is_valid) return -1;
    switch (d->current_value.type) {
      case MTPDATATYPE_UINT8: v = d->current_value.u8; break;
      case MTPDATATYPE_UINT16: v = d->current_value.u16; break;
      case MTPDATATYPE_UINT32: v = d->current_value.u32; break;
      default: v = d->current_value.u64; break;
    }
    return int64_t(v);
  }
};

const entry_t APERTURE_8{0x5007, U16, 1, 800, 2, {560, 800}, {560, 800}, true};
const entry_t ISO_400{0xD21E, U32, 1, 400, 2, {200, 400}, {200, 400}, true};

}  // namespace

// The block holds no lengths: the walk stops at the first code it has no
// descriptor for, at the first entry that fails, and where the bytes end.
TEST_F(MtpSonyValues, TheWalkStopsWhereTheBlockCannotBeTrusted) {
  struct row {
    const char* name;
    bytes_t block;
    const char* error;  // null: none
  };
  const bytes_t unknown = entry_bytes({0xD2FF, U16, 1, 1, 0, {}});
  const bytes_t broken = builder().u16(0xD20D).u16(U32).u8(1).u8(0).u32(1).u32(1).u8(9).bytes;
  const row rows[] = {
      {"unknown code", block_bytes(3, {entry_bytes(APERTURE_8), unknown, entry_bytes(ISO_400)}), nullptr},
      {"failed entry", block_bytes(3, {entry_bytes(APERTURE_8), broken, entry_bytes(ISO_400)}),
       "Sony property values unreadable from entry 2 of 3"},
      {"count beyond the entries", block_bytes(5, {entry_bytes(APERTURE_8)}),
       "Sony property values end after 1 of 5 entries"},
      {"endless count", block_bytes(0xFFFFFFFF, {entry_bytes(APERTURE_8)}),
       "Sony property values end after 1 of 4294967295 entries"},
      {"entry cut short",
       [] {
         bytes_t b = block_bytes(2, {entry_bytes(APERTURE_8), entry_bytes({0xD20D, U32, 1, 0x100FA, 0, {}})});
         b.resize(b.size() - 3);
         return b;
       }(),
       "Sony property values unreadable from entry 2 of 2"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    connect();
    ASSERT_EQ(current(0x5007), 560);
    ASSERT_EQ(current(0xD21E), 200);
    replace_block(r.block);
    tltest::log_capture log;
    poll();
    EXPECT_EQ(current(0x5007), 800);
    EXPECT_EQ(current(0xD21E), 200);
    EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "8");
    EXPECT_EQ(value(CAMERAPROPERTYTYPE_ISO), "200");
    if (r.error) {
      EXPECT_TRUE(log.contains(r.error));
    }
    EXPECT_FALSE(mtpdevice_has_failed(dev));
    // A camera that sends the whole block again is read whole again.
    sony->set_block_filter(nullptr);
    poll();
    EXPECT_EQ(current(0x5007), 560);
    mtpdevice_disconnect(dev);
  }
}

// A failed entry leaves its descriptor not valid: its binding shows no value
// until a block parses it again.
TEST_F(MtpSonyValues, AFailedEntryLeavesItsPropertyWithoutAValue) {
  connect();
  ASSERT_EQ(value(CAMERAPROPERTYTYPE_ShutterSpeed), "1/250");
  replace_block(block_bytes(1, {builder().u16(0xD20D).u16(U32).u8(1).u8(0).u32(1).bytes}));
  tltest::log_capture log;
  poll();
  EXPECT_TRUE(log.contains("failed to extract PTP propertyinfo: current_value (SonyAlpha_ShutterSpeed)"));
  EXPECT_FALSE(desc(0xD20D)->is_valid);
  sony->set_block_filter(nullptr);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ShutterSpeed), "1/250");
}

// Changes are logged once, with the range for a range; an unchanged block
// logs nothing but still asks for the bindings' refresh.
TEST_F(MtpSonyValues, ChangesAreLoggedAndEveryBlockRefreshesTheBindings) {
  sony->add([] {
    ptptest::property_t p;
    p.code = 0xD2FE;  // a code the tables do not name
    p.current = 3;
    return p;
  }());
  tltest::log_capture first;
  connect();
  EXPECT_TRUE(
      first.contains("] PTP property value: SonyAlpha_ColourTemperature - 5500K (min 2500, max 9900, step 100)"));
  EXPECT_TRUE(first.contains("] PTP property value: d2fe - 3"));

  tltest::log_capture log;
  dev->delta = 0;
  ASSERT_TRUE(mtpdevice_sony_read_devicepropvalues(dev));
  EXPECT_FALSE(log.contains("PTP property value"));
  EXPECT_EQ(dev->delta & 0xC0u, 0xC0u);

  sony->set_value(0x5007, 800);
  ASSERT_TRUE(mtpdevice_sony_read_devicepropvalues(dev));
  EXPECT_TRUE(log.contains("] PTP property value: FNumber - 8"));

  // An empty block asks for nothing.
  replace_block(block_bytes(0, {}));
  dev->delta = 0;
  ASSERT_TRUE(mtpdevice_sony_read_devicepropvalues(dev));
  EXPECT_EQ(dev->delta & 0xC0u, 0u);
  // A header cut short is refused.
  replace_block(bytes_t{1, 0, 0, 0, 0});
  EXPECT_FALSE(mtpdevice_sony_read_devicepropvalues(dev));
  EXPECT_TRUE(log.contains("failed to extract Sony property values: header"));
}

// The zoom position is the low byte of ZoomInfo, read with every block.
TEST_F(MtpSonyValues, TheBlockFeedsTheZoomPosition) {
  sony->set_value(0xD25D, 0x1234);
  connect();
  EXPECT_EQ(camera().powerzoom.position, 0x34);
  sony->set_value(0xD25D, 0x0180);
  const uint32_t flags = poll();
  EXPECT_EQ(camera().powerzoom.position, 0x80);
  EXPECT_TRUE(flags & CAMERAUPDATEFLAG_PowerZoom);
}

// Version 300's second list is what the camera offers.
TEST_F(MtpSonyValues, VersionThreeHundredOffersItsSecondList) {
  sony->set_second_list(0x5007, {400, 560});
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Aperture), (std::vector<std::string>{"4", "5.6"}));
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "5.6");
}

// ---- [SECTION] Ex reads and writes --------------------------------------------------------------

// Without the block every property is read on its own, with the Ex
// operations; writes always go through SetDevicePropValueEx.
TEST_F(MtpSonyValues, CamerasWithoutTheBlockReadAndWriteOnePropertyAtATime) {
  sony->set_block(false);
  // A write the camera does not announce: the value alone is read back.
  ptptest::property_t aperture;
  aperture.code = 0x5007;
  aperture.current = aperture.default_value = 560;
  aperture.form = 2;
  aperture.values = {280, 400, 560, 800, 1100};
  aperture.notify = false;
  sony->add(aperture);
  connect();
  EXPECT_EQ(cam.count(0x9209), 0u);
  EXPECT_GT(cam.count(0x9203), 0u);
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "5.6");
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Aperture), (std::vector<std::string>{"2.8", "4", "5.6", "8", "11"}));

  cam.clear_calls();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Aperture, tltest::text("8")));
  const std::vector<ptptest::call_t> calls = cam.calls();
  bool written = false;
  for (const ptptest::call_t& c : calls) {
    if (c.code != 0x9205) continue;
    written = true;
    EXPECT_EQ(c.params, std::vector<uint32_t>{0x5007});
    EXPECT_EQ(c.data_out, (ptptest::bytes_t{0x20, 0x03}));
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(cam.count(0x1016), 0u);
  // The next refresh reads the value back on its own.
  cam.clear_calls();
  cycle_after(100);
  size_t descs = 0, values = 0;
  for (const ptptest::call_t& c : cam.calls()) {
    if (c.params.empty() || c.params[0] != 0x5007) continue;
    descs += c.code == 0x9203;
    values += c.code == 0x9204;
  }
  EXPECT_EQ(descs, 0u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "8");
}

// A block read that fails leaves every descriptor as it was.
TEST_F(MtpSonyValues, AFailedBlockReadChangesNothing) {
  connect();
  sony->set_value(0x5007, 800);
  cam.add_fault({0x9209, -1, 0, 1, ptptest::fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  poll();
  EXPECT_EQ(current(0x5007), 560);
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "5.6");
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "8");
}
