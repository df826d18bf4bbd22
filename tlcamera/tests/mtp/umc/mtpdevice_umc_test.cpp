// The Sony UMC-R10C session and properties through the scripted UMC camera:
// the SDIO handshake on the test clock, the sorting of extended codes, which
// set a camera gets, the all-properties walk (unknown codes, failed entries,
// counts beyond the data), writes, stepped values, the display texts, the
// quality and colour temperature bindings, battery, and the disconnect.
//
// [SECTION] Handshake and hook set
// [SECTION] All-properties read
// [SECTION] Writes and stepped values
// [SECTION] Display texts
// [SECTION] Quality and colour temperature
// [SECTION] Disconnect
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mtpumc_test_support.h"
#include "tl/mtp/mtpgeneric.h"

using namespace tl;
using ptptest::bytes_t;
using ptptest::property_t;
using ptptest::value_t;
using umctest::command_t;
using umctest::umc_test;

namespace {

class MtpUmcSession : public umc_test {};

bool lists_code(const array_t<uint16_t>& list, uint16_t code) {
  for (uint16_t c : list)
    if (c == code) return true;
  return false;
}

void u16(bytes_t& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void u32(bytes_t& out, uint32_t v) {
  u16(out, uint16_t(v));
  u16(out, uint16_t(v >> 16));
}
bytes_t extinfo(const std::vector<uint16_t>& first, const std::vector<uint16_t>& second) {
  bytes_t out;
  u16(out, 200);
  u32(out, uint32_t(first.size()));
  for (uint16_t c : first) u16(out, c);
  u32(out, uint32_t(second.size()));
  for (uint16_t c : second) u16(out, c);
  return out;
}

property_t prop(uint16_t code, uint16_t type, value_t current, std::vector<value_t> values) {
  property_t p;
  p.code = code;
  p.datatype = type;
  p.default_value = current;
  p.current = current;
  p.form = values.empty() ? 0 : 2;
  p.values = std::move(values);
  return p;
}

// The byte offset of the n-th entry (0-based) in an all-properties answer
// the camera wrote, found by writing its first n entries again.
size_t entry_offset(const std::vector<property_t>& entries, size_t n) {
  bytes_t out(8, 0);
  for (size_t i = 0; i < n; ++i) ptptest::umccamera::write_entry(out, entries[i]);
  return out.size();
}

}  // namespace

// ---- [SECTION] Handshake and hook set -----------------------------------------------------------

// The extended device info is asked for until it comes, every 0.5 s, for at
// most 5 s: the first read, after failed reads, or never; only then does
// SDIO_Connect 3 follow, and without the codes the camera gets the base set.
TEST_F(MtpUmcSession, HandshakeRetriesOnTheClockForFiveSeconds) {
  struct row {
    const char* name;
    int failures;
    size_t reads;
    std::vector<uint32_t> phases;
    bool full_set;
  };
  const row rows[] = {
      {"first read", 0, 1, {1, 2, 3}, true},
      {"after three failed reads", 3, 4, {1, 2, 3}, true},
      {"5 s out", -1, 10, {1, 2}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    umc.reset();
    umc.reset(new ptptest::umccamera(cam));
    umc->fail_extinfo(r.failures);
    umctest::sleeps().clear();
    const int64_t start = clock.elapsed_ms();
    tltest::log_capture log;
    ASSERT_TRUE(setup());
    EXPECT_EQ(umc->num_extinfo_reads(), r.reads);
    EXPECT_EQ(umc->connect_phases(), r.phases);
    EXPECT_EQ(umctest::sleeps(), std::vector<int64_t>(r.reads - (r.full_set ? 1 : 0), 500));
    EXPECT_LE(clock.elapsed_ms() - start, 5000);
    EXPECT_EQ(dev->hooks.poll == mtpdevice_umc_poll, r.full_set);
    EXPECT_EQ(dev->hooks.capture == mtpdevice_umc_capture, r.full_set);
    EXPECT_EQ(dev->hooks.enable_liveview != nullptr, r.full_set);
    EXPECT_EQ(lists_code(dev->deviceinfo.supported_properties, 0xD6C5), r.full_set);
    EXPECT_EQ(log.contains("no UMC extended device info within 5000 ms"), !r.full_set);
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}

// A failed SDIO_Connect ends the handshake before the extended device info.
TEST_F(MtpUmcSession, FailedConnectPhaseSkipsTheExtendedInfo) {
  cam.add_fault({ptptest::UMC_CONNECT, 2, 0, 1, ptptest::fault_kind_t::Response, ptptest::DEVICE_BUSY});
  ASSERT_TRUE(setup());
  EXPECT_EQ(umc->num_extinfo_reads(), 0u);
  EXPECT_EQ(dev->hooks.poll, mtpdevice_generic_poll);
  EXPECT_EQ(dev->hooks.compute_str, mtpdevice_umc_compute_property_str);
}

// Codes go by bits 12-14 alone, whichever list they came in; others are
// warned about and dropped, and duplicates are merged once.
TEST_F(MtpUmcSession, ExtendedCodesAreSortedByClass) {
  umc->set_extinfo(extinfo({0xD6B9, 0x96F6, 0x96F6, 0x2001}, {0xC001, 0xD6C5, 0x96FA}));
  tltest::log_capture log;
  ASSERT_TRUE(setup());
  const mtpdeviceinfo_t& info = dev->deviceinfo;
  EXPECT_TRUE(lists_code(info.supported_operations, 0x96F6));
  EXPECT_TRUE(lists_code(info.supported_operations, 0x96FA));
  EXPECT_TRUE(lists_code(info.supported_events, 0xC001));
  EXPECT_TRUE(lists_code(info.supported_properties, 0xD6B9));
  EXPECT_TRUE(lists_code(info.supported_properties, 0xD6C5));
  EXPECT_FALSE(lists_code(info.supported_operations, 0x2001));
  EXPECT_FALSE(lists_code(info.supported_properties, 0x2001));
  EXPECT_TRUE(log.contains("unmapped UMC code: 2001"));
  size_t n = 0;
  for (uint16_t c : info.supported_operations) n += c == 0x96F6;
  EXPECT_EQ(n, 1u);
  // ControlDevice is not among them: the base set.
  EXPECT_EQ(dev->hooks.poll, mtpdevice_generic_poll);
}

// A short extended device info is a failed read: retried, never half merged.
TEST_F(MtpUmcSession, ShortExtendedInfoIsRetriedAndNotMerged) {
  bytes_t cut = extinfo({0x96F6, 0x96F8}, {0xD6C5});
  cut.resize(cut.size() - 1);
  umc->set_extinfo(cut);
  tltest::log_capture log;
  ASSERT_TRUE(setup());
  EXPECT_EQ(umc->num_extinfo_reads(), 10u);
  EXPECT_FALSE(lists_code(dev->deviceinfo.supported_operations, 0x96F6));
  EXPECT_TRUE(log.contains("failed to extract UMC extended device info"));
}

// The full set needs all five SDIO operations; without any one of them the
// camera is driven through the base set.
TEST_F(MtpUmcSession, FullSetNeedsAllFiveSdioOperations) {
  const std::vector<uint16_t> all = {0x96F6, 0x96F8, 0x96FA, 0x96FD, 0x96FE};
  for (uint16_t missing : {uint16_t(0), uint16_t(0x96F6), uint16_t(0x96F8), uint16_t(0x96FA)}) {
    SCOPED_TRACE(missing);
    ptptest::responder core;
    ptptest::umccamera body(core);
    std::vector<uint16_t> ops;
    for (uint16_t c : all)
      if (c != missing) ops.push_back(c);
    body.set_sdio_operations(ops);
    mtpdevice_scope d;
    d->umc.sleep = umctest::record_sleep;
    ASSERT_TRUE(ptptest::setup(d, core));
    const mtpdevicehooks_t& h = d->hooks;
    const camera_t& c = d->camera;
    const bool full = missing == 0;
    EXPECT_EQ(h.setup == mtpdevice_umc_setup, full);
    EXPECT_EQ(h.read_devicepropdesc == mtpdevice_umc_read_devicepropdesc, full);
    EXPECT_EQ(h.bulb_start != nullptr && h.bulb_stop != nullptr, full);
    EXPECT_EQ(c.autofocus.is_supported, full);
    EXPECT_EQ(c.liveview.is_supported, full);
    EXPECT_EQ(c.video.is_supported, full);
    EXPECT_EQ(c.powerzoom.is_supported, full);
    EXPECT_FALSE(c.shutterbutton.is_supported);
    EXPECT_EQ(h.handle_event, nullptr);
    EXPECT_EQ(h.check_battery, mtpdevice_umc_check_battery);
    EXPECT_EQ(h.download_file, mtpdevice_generic_download_file);
    EXPECT_EQ(h.compute_str, mtpdevice_umc_compute_property_str);
    // The bindings are the camera's own either way.
    EXPECT_EQ(d->properties[CAMERAPROPERTYTYPE_Aperture].property, MTPPROPERTY_SonyUMC_FNumber);
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// ---- [SECTION] All-properties read --------------------------------------------------------------

// Connect and every poll read every property in one answer; the descriptor
// hooks send nothing, and the bindings follow the answer.
TEST_F(MtpUmcSession, EveryPollReadsAllPropertiesAtOnce) {
  connect();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "5.6");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ShutterSpeed), "1/250");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ISO), "200");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_FocusMode), "AF Single");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Storage), "Disk");
  EXPECT_EQ(camera().power.source, CAMERAPOWERSOURCE_AC);
  EXPECT_EQ(camera().power.level, 100);
  const size_t reads = cam.count(ptptest::UMC_GET_ALLPROPS);
  umc->set_value(0xD6C5, 800);
  poll();
  poll();
  EXPECT_EQ(cam.count(ptptest::UMC_GET_ALLPROPS), reads + 2);
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "8");
  EXPECT_EQ(cam.count(0x1014), 0u);
  EXPECT_EQ(cam.count(0x1015), 0u);
}

// The walk never loses step: an entry the camera does not list is read
// through, an entry that fails stops the walk (the ones before it are
// kept), and a count beyond the bytes present ends with the bytes.
TEST_F(MtpUmcSession, AllPropertiesWalkKeepsItsStep) {
  struct row {
    const char* name;
    std::function<void(bytes_t&, const std::vector<property_t>&)> edit;
    int64_t fnumber, shutter, iso;  // -1: not valid
    const char* error;
  };
  const property_t unknown = prop(0xD7F0, 0x0006, 7, {1, 2, 3, 4, 5, 6, 7});
  const row rows[] = {
      {"unknown code mid-answer",
       [&](bytes_t& b, const std::vector<property_t>& e) {
         bytes_t extra;
         ptptest::umccamera::write_entry(extra, unknown);
         b.insert(b.begin() + long(entry_offset(e, 1)), extra.begin(), extra.end());
         b[0] = uint8_t(b[0] + 1);
       },
       800, 0x0014000A, 400, nullptr},
      {"failed entry",
       [&](bytes_t& b, const std::vector<property_t>& e) {
         // The second entry's data type becomes one that holds no value.
         const size_t at = entry_offset(e, 1) + 2;
         b[at] = 0;
         b[at + 1] = 0;
       },
       800, -1, 200, "failed to extract PTP propertyinfo: default_value"},
      {"count beyond the data",
       [&](bytes_t& b, const std::vector<property_t>&) {
         b[4] = 0xFF;
         b[7] = 0x7F;
       },
       800, 0x0014000A, 400, "UMC property info ends after 19 of"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    umc.reset();
    umc.reset(new ptptest::umccamera(cam));
    connect();
    std::vector<property_t> entries = {
        prop(0xD6C5, 0x0004, 800, {280, 400, 560, 800}),
        prop(0xD6EA, 0x0006, 0x0014000A, {0x00010FA0, 0x000100FA, 0x0014000A, 0xFFFFFFFE}),
        prop(0xD6F2, 0x0006, 400, {0xFFFFFF, 100, 200, 400}),
    };
    for (const property_t& p : entries) umc->set_value(p.code, p.current);
    umc->set_answer_filter([&](bytes_t& b) { r.edit(b, entries); });
    tltest::log_capture log;
    poll();
    umc->set_answer_filter(nullptr);
    EXPECT_EQ(current(0xD6C5), r.fnumber);
    EXPECT_EQ(current(0xD6EA), r.shutter);
    // After a failed entry the rest keep what they had.
    EXPECT_EQ(current(0xD6F2), r.iso);
    EXPECT_EQ(desc(0xD7F0), nullptr);
    if (r.error) {
      EXPECT_TRUE(log.contains(r.error));
    }
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}

// Hostile answers at the start: no count, an empty answer, a huge count of nothing.
TEST_F(MtpUmcSession, AllPropertiesAnswerWithoutEntries) {
  connect();
  const bytes_t answers[] = {{}, {1, 2, 3}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const bytes_t& answer : answers) {
    SCOPED_TRACE(answer.size());
    umc->set_answer_filter([&](bytes_t& b) { b = answer; });
    poll();
    EXPECT_EQ(current(0xD6C5), 560);
  }
}

// ---- [SECTION] Writes and stepped values --------------------------------------------------------

// Choices are written through SetExtDevicePropValue; the exposure values are
// stepped by the camera itself through the control operation (i8 steps).
TEST_F(MtpUmcSession, WritesAndSteps) {
  connect();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_WhiteBalance, tltest::text("Daylight")));
  auto sets = writes(ptptest::UMC_SET_PROP);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].first, 0xD6B8u);
  EXPECT_EQ(sets[0].second, (bytes_t{4, 0}));
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_WhiteBalance), "Daylight");

  ASSERT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_Aperture, 1));
  ASSERT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_Exposure, -300));
  ASSERT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, 0));
  const auto controls = writes(ptptest::UMC_CONTROL);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].first, 0xD6C5u);
  EXPECT_EQ(controls[0].second, bytes_t{1});
  EXPECT_EQ(controls[1].first, 0xD6C3u);
  EXPECT_EQ(controls[1].second, bytes_t{0x80});  // clamped to the i8 range
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "8");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Exposure), "-1.0");
}

// ---- [SECTION] Display texts --------------------------------------------------------------------

TEST_F(MtpUmcSession, DisplayTexts) {
  struct row {
    uint16_t code;
    mtpdatatype_t type;
    int64_t value;
    const char* text;
  };
  const row rows[] = {
      {0xD6C3, MTPDATATYPE_INT16, -1500, "-1500"},  // no text of its own: the standard one
      {0xD6C3, MTPDATATYPE_INT16, -300, "-0.3"},
      {0xD6C3, MTPDATATYPE_INT16, 2700, "2.7"},
      {0xD6EA, MTPDATATYPE_UINT32, 0x00010FA0, "1/4000"},
      {0xD6EA, MTPDATATYPE_UINT32, 0x0014000A, "2"},
      {0xD6EA, MTPDATATYPE_UINT32, 0x000D000A, "1.3"},
      {0xD6EA, MTPDATATYPE_UINT32, 0xFFFFFFFE, "Bulb"},
      {0xD6C5, MTPDATATYPE_UINT16, 560, "5.6"},
      {0xD6C5, MTPDATATYPE_UINT16, 800, "8"},
      {0xD6F2, MTPDATATYPE_UINT32, 0xFFFFFF, "AUTO"},
      {0xD6F2, MTPDATATYPE_UINT32, 1600, "1600"},
      {0xD6F0, MTPDATATYPE_UINT16, 5500, "5500K"},
      {0xD6B8, MTPDATATYPE_UINT16, 0x8003, "Fluorsecent Day White"},
      {0xD6B9, MTPDATATYPE_UINT8, 0x13, "RAW + JPEG Normal"},
      {0xD6CC, MTPDATATYPE_UINT16, 0x8054, "Movie Intelligent AUTO"},
      {0xD6CF, MTPDATATYPE_UINT16, 2, "Card"},
      {0xD6F1, MTPDATATYPE_UINT8, 14, "Battery & USB"},
      {0xD6B3, MTPDATATYPE_UINT8, 2, "16:9"},
      {0xD6B0, MTPDATATYPE_UINT16, 0x8014, "Speed Priority Continuous"},
  };
  ASSERT_TRUE(setup());
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    mtpdevicetest::value_scope v;
    mtpdatavalue_alloc(v, r.type);
    switch (r.type) {
      case MTPDATATYPE_INT16: v->i16 = int16_t(r.value); break;
      case MTPDATATYPE_UINT8: v->u8 = uint8_t(r.value); break;
      case MTPDATATYPE_UINT16: v->u16 = uint16_t(r.value); break;
      default: v->u32 = uint32_t(r.value); break;
    }
    string_scope text;
    mtpdevice_umc_compute_property_str(dev, text, v, mtpproperty_t(r.code));
    EXPECT_EQ(mtpdevicetest::str(text), r.text);
  }
  mtpdevicetest::value_scope zoom;
  mtpdatavalue_alloc(zoom, MTPDATATYPE_AUINT8);
  array_append(zoom->au8, uint8_t(42));
  array_append(zoom->au8, uint8_t(7));
  string_scope text;
  mtpdevice_umc_compute_property_str(dev, text, zoom, MTPPROPERTY_SonyUMC_ZoomInfo);
  EXPECT_EQ(mtpdevicetest::str(text), "42 %");
  // An array where a camera should have sent a number is shown without a
  // number being read from it.
  for (uint16_t code : {uint16_t(0x500D), uint16_t(0xD6C5), uint16_t(0xD6BF)}) {
    SCOPED_TRACE(code);
    mtpdevicetest::value_scope list;
    mtpdatavalue_alloc(list, MTPDATATYPE_AUINT16);
    array_append(list->au16, uint16_t(250));
    string_scope shown;
    mtpdevice_umc_compute_property_str(dev, shown, list, mtpproperty_t(code));
  }
}

// ---- [SECTION] Quality and colour temperature ---------------------------------------------------

// Three sizes with JPEG Normal, JPEG Fine and a compression shown as "RAW":
// 3 x 2 JPEG choices and RAW once, at the large size; writes from a RAW
// quality change the compression first.
TEST_F(MtpUmcSession, QualityCrossesSizesWithCompressions) {
  umc->add(prop(0xD6B9, 0xFFFF, "RAW", {"JPEG Normal", "JPEG Fine", "RAW"}));
  umc->set_value(0xD6B7, 2);
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"JPEG Normal Large", "JPEG Fine Large", "RAW", "JPEG Normal Medium",
                                      "JPEG Fine Medium", "JPEG Normal Small", "JPEG Fine Small"}));
  // RAW alone is one quality whatever size the camera reports.
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "RAW");
  EXPECT_EQ(camera().photos_per_capture, 1u);

  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Quality, tltest::text("JPEG Fine Small")));
  const auto sets = writes(ptptest::UMC_SET_PROP);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].first, 0xD6B9u);
  EXPECT_EQ(sets[1].first, 0xD6B7u);
  EXPECT_EQ(sets[1].second, bytes_t{3});
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "JPEG Fine Small");
}

// RAW with JPEG is two photos a capture.
TEST_F(MtpUmcSession, RawAndJpegIsTwoPhotos) {
  umc->set_value(0xD6B9, 0x13);
  connect();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Quality), "RAW + JPEG Normal Large");
  EXPECT_EQ(camera().photos_per_capture, 2u);
}

// Colour temperature is shown empty and read-only unless the white balance
// is Custom Colour Temp; its range is every step of the camera's range.
TEST_F(MtpUmcSession, ColourTemperatureOnlyInCustomWhiteBalance) {
  connect();
  const std::vector<std::string> steps = range(CAMERAPROPERTYTYPE_ColourTemperature);
  ASSERT_EQ(steps.size(), 75u);
  EXPECT_EQ(steps.front(), "2500K");
  EXPECT_EQ(steps.back(), "9900K");
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ColourTemperature), "");
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_ColourTemperature).is_writeable);
  umc->set_value(0xD6B8, 0x8012);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ColourTemperature), "5500K");
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_ColourTemperature).is_writeable);
  umc->set_value(0xD6B8, 4);
  poll();
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_ColourTemperature), "");
}

// ---- [SECTION] Disconnect -----------------------------------------------------------------------

// Disconnect releases every held control (the buttons of an autofocus
// capture, a live-view focus control, a running zoom) and sets operating mode 2.
TEST_F(MtpUmcSession, DisconnectReleasesControlsAndSetsOperatingMode) {
  umc->set_photo(umctest::photo(), -1);
  umc->set_zoom(50);
  connect();
  ASSERT_TRUE(mtpdevice_focus_liveview(dev, CAMERALIVEVIEWFOCUS_Far3));
  mtpdevice_capture(dev, tltest::text("studio"), 7);
  ASSERT_EQ(dev->umc.af_sequence, 1u);
  forget_commands();
  tltest::log_capture log;
  mtpdevice_disconnect(dev);
  EXPECT_EQ(commands(),
            (std::vector<command_t>{umctest::S2_RELEASE, umctest::S1_RELEASE, {ptptest::UMC_FOCUS_FAR, 1}}));
  EXPECT_EQ(umc->value(ptptest::UMC_PROP_OPERATINGMODE), value_t(2));
  EXPECT_TRUE(log.contains("UMC operatong mode set to: 2"));
  EXPECT_EQ(dev->umc.af_sequence, 0u);
  EXPECT_EQ(dev->umc.held_focus_control, 0u);
}

// A camera without mode 2 among its operating modes logs the failure.
TEST_F(MtpUmcSession, OperatingModeWithoutTwoIsAnError) {
  umc->add(prop(ptptest::UMC_PROP_OPERATINGMODE, 0x0002, 1, {1, 3}));
  connect();
  tltest::log_capture log;
  mtpdevice_disconnect(dev);
  EXPECT_TRUE(log.contains("failed to set UMC operating mode"));
}

// The clock is SonyUMC_DateTime: read as the standard clock is, and set
// through SetExtDevicePropValue.
TEST_F(MtpUmcSession, ClockIsTheUmcDateTime) {
  umc->add(prop(0xD6B1, 0xFFFF, "20240102T030405", {}));
  connect();
  ASSERT_EQ(dev->hooks.get_datetime, mtpdevice_umc_get_datetime);
  ASSERT_TRUE(mtpdevice_umc_get_datetime(dev));
  EXPECT_NE(camera().datetime_offset, 0);
  tltest::log_capture log;
  ASSERT_TRUE(mtpdevice_umc_set_datetime(dev, 0, TIMEUNIT_Seconds));
  const auto sets = writes(ptptest::UMC_SET_PROP);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].first, 0xD6B1u);
  EXPECT_EQ(sets[0].second.size(), 1u + 16u * 2u);  // 15 characters and the terminating 0
  EXPECT_TRUE(log.contains("sent clock command at: "));
  EXPECT_EQ(cam.count(0x1016), 0u);
}
