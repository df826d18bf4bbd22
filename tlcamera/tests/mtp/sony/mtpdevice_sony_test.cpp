// The Sony Alpha set-up: the PC-mode handshake and its repeat after a
// disconnect, DeviceInfoEx merged by class (and refused when malformed), the
// hooks installed by what the camera lists, sensor sizes by model, connect
// and disconnect, events, battery and the failures the set does not count.
//
// [SECTION] Handshake and DeviceInfoEx
// [SECTION] Hooks and sensor sizes
// [SECTION] Events, battery and error counting
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mtp_test_support.h"
#include "mtpsony_test_support.h"

using namespace tl;
using ptptest::fault_kind_t;
using sonytest::command_t;
using sonytest::sony_test;

namespace {

class MtpSonySetup : public sony_test {
 protected:
  // {operation, first parameter} of every call from the n-th on.
  std::vector<std::pair<uint16_t, uint32_t>> calls_from(size_t n) const {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    const std::vector<ptptest::call_t> all = cam.calls();
    for (size_t i = n; i < all.size(); ++i) out.push_back({all[i].code, all[i].params.empty() ? 0 : all[i].params[0]});
    return out;
  }
  bool lists_property(uint16_t code) const { return contains(dev->deviceinfo.supported_properties, code); }
  bool lists_operation(uint16_t code) const { return contains(dev->deviceinfo.supported_operations, code); }
  bool lists_event(uint16_t code) const { return contains(dev->deviceinfo.supported_events, code); }
  static size_t count(const array_t<uint16_t>& list, uint16_t code) {
    return size_t(std::count(begin(list), end(list), code));
  }
  static bool contains(const array_t<uint16_t>& list, uint16_t code) { return count(list, code) != 0; }
};

using call = std::pair<uint16_t, uint32_t>;
const call SETPCMODE_1{0x9201, 1}, SETPCMODE_2{0x9201, 2}, DEVICEINFOEX{0x9202, 300}, SETPCMODE_3{0x9201, 3};

}  // namespace

// ---- [SECTION] Handshake and DeviceInfoEx -------------------------------------------------------

// SetPCMode 1, 2, DeviceInfoEx, 3 right after DeviceInfo; after a disconnect
// the next connect repeats them before it reads the values.
TEST_F(MtpSonySetup, HandshakeComesFirstAndAgainAfterADisconnect) {
  options.auto_connect = false;
  ASSERT_TRUE(setup());
  const std::vector<call> handshake = {{0x1001, 0}, SETPCMODE_1, SETPCMODE_2, DEVICEINFOEX, SETPCMODE_3};
  const std::vector<call> first = calls_from(0);
  ASSERT_GE(first.size(), handshake.size());
  EXPECT_EQ(std::vector<call>(first.begin(), first.begin() + long(handshake.size())), handshake);

  ASSERT_TRUE(mtpdevice_connect(dev));
  const size_t before = cam.calls().size();
  mtpdevice_disconnect(dev);
  // The camera is left with nothing pressed and the zoom motor stopped.
  EXPECT_EQ(commands(), (std::vector<command_t>{{0xD2DD, 0}, {0xD2C2, 1}, {0xD2C1, 1}, {0xD2C5, 2}}));
  EXPECT_TRUE(dev->sony.needs_handshake);

  const size_t after = cam.calls().size();
  ASSERT_TRUE(mtpdevice_connect(dev));
  const std::vector<call> again = calls_from(after);
  const std::vector<call> expected = {SETPCMODE_1, SETPCMODE_2, DEVICEINFOEX, SETPCMODE_3, {0x9209, 0}};
  ASSERT_GE(again.size(), expected.size());
  EXPECT_EQ(std::vector<call>(again.begin(), again.begin() + long(expected.size())), expected);
  EXPECT_FALSE(dev->sony.needs_handshake);
  EXPECT_GT(after, before);

  // A connect without a disconnect before it does not repeat it.
  const size_t settled = cam.calls().size();
  mtpdevice_disconnect(dev);
  dev->sony.needs_handshake = false;
  ASSERT_TRUE(mtpdevice_connect(dev));
  for (const call& c : calls_from(settled)) EXPECT_NE(c.first, 0x9201);
}

// Codes go to the list their class names, once each; a code of another class
// is dropped with a warning, and the version is kept.
TEST_F(MtpSonySetup, DeviceInfoExIsMergedByClass) {
  mtptest::builder ex;
  ex.u16(300).u16s({0x5007, 0xD20D, 0x9207, 0x7123, 0xC203, 0x5007, 0x9209, 0xD20D}).u16s({0xD2C1, 0x7123});
  sony->set_deviceinfoex(ex.bytes);
  tltest::log_capture log;
  ASSERT_TRUE(setup());
  EXPECT_EQ(dev->sony.protocol_version, 300u);
  EXPECT_TRUE(log.contains("] Sony protocol version: 300"));
  EXPECT_EQ(count(dev->deviceinfo.supported_properties, 0x5007), 1u);
  EXPECT_EQ(count(dev->deviceinfo.supported_properties, 0xD20D), 1u);
  EXPECT_TRUE(lists_property(0xD2C1));
  EXPECT_TRUE(lists_operation(0x9207));
  EXPECT_TRUE(lists_operation(0x9209));
  EXPECT_TRUE(lists_event(0xC203));
  EXPECT_FALSE(lists_property(0x7123));
  EXPECT_FALSE(lists_operation(0x7123));
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("unmapped Sony code: 7123") != std::string::npos; }),
            1);
  // The merged codes have descriptors and hooks.
  EXPECT_NE(desc(0xD20D), nullptr);
  EXPECT_EQ(dev->hooks.capture, mtpdevice_sony_capture);
}

// A malformed DeviceInfoEx: an Error line, nothing from the list that was cut
// short or after it, and a camera that still works with what it has.
TEST_F(MtpSonySetup, MalformedDeviceInfoExIsRefused) {
  struct row {
    const char* name;
    mtptest::bytes_t payload;  // empty: an empty data phase
    uint32_t version;          // the version kept
    const char* error;
    bool codes;     // the first list arrived
    bool controls;  // the second list arrived
  };
  const std::vector<row> rows = {
      {"empty", {}, 200, "failed to extract Sony device info: version", false, false},
      {"version only", mtptest::builder().u16(300).bytes, 300, "failed to extract Sony device info: codes", false,
       false},
      {"codes beyond the data", mtptest::builder().u16(300).u32(4000).u16(0x9207).u16(0xD20D).bytes, 300,
       "failed to extract Sony device info: codes", false, false},
      {"controls cut short", mtptest::builder().u16(300).u16s({0x9207, 0xD20D}).u32(3).u16(0xD2C1).bytes, 300,
       "failed to extract Sony device info: controls", true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptptest::responder c;
    ptptest::sonycamera s(c);
    if (r.payload.empty())
      c.add_fault({0x9202, -1, 0, 1, fault_kind_t::Empty, 0, 0});
    else
      s.set_deviceinfoex(r.payload);
    mtpdevice_scope d;
    tltest::log_capture log;
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_TRUE(log.contains(r.error));
    EXPECT_EQ(d->sony.protocol_version, r.version);
    EXPECT_EQ(contains(d->deviceinfo.supported_operations, 0x9207), r.codes);
    EXPECT_EQ(contains(d->deviceinfo.supported_properties, 0xD20D), r.codes);
    EXPECT_FALSE(contains(d->deviceinfo.supported_properties, 0xD2C1));
    EXPECT_EQ(d->protocol, MTPPROTOCOL_SonyAlpha);
    EXPECT_FALSE(mtpdevice_has_failed(d));
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// ---- [SECTION] Hooks and sensor sizes -----------------------------------------------------------

// The slots follow what the camera lists: the block or the Ex reads, the Ex
// write, device commands, live view except on the a6000.
TEST_F(MtpSonySetup, HooksFollowWhatTheCameraLists) {
  connect();
  const mtpdevicehooks_t& h = dev->hooks;
  EXPECT_EQ(h.setup, mtpdevice_sony_setup);
  EXPECT_EQ(h.poll, mtpdevice_sony_poll);
  EXPECT_EQ(h.read_devicepropdesc, mtpdevice_sony_read_devicepropdesc);
  EXPECT_EQ(h.read_devicepropvalue, mtpdevice_sony_read_devicepropvalue);
  EXPECT_EQ(h.write_devicepropvalue, mtpdevice_sony_write_devicepropvalue);
  EXPECT_EQ(h.capture, mtpdevice_sony_capture);
  EXPECT_EQ(h.focus, mtpdevice_sony_focus);
  EXPECT_EQ(h.shutterbutton, mtpdevice_sony_shutterbutton);
  EXPECT_EQ(h.check_battery, mtpdevice_sony_check_battery);
  EXPECT_EQ(h.zoom_liveview, mtpdevice_sony_zoom_liveview);
  EXPECT_EQ(h.compute_str, mtpdevice_sony_compute_property_str);
  EXPECT_EQ(h.acknowledge_download, nullptr);
  EXPECT_EQ(h.bulb_start, nullptr);
  const camera_t& c = camera();
  EXPECT_TRUE(c.liveview.is_supported);
  EXPECT_TRUE(c.autofocus.is_supported);
  EXPECT_TRUE(c.powerzoom.is_supported);
  EXPECT_TRUE(c.shutterbutton.is_supported);
  EXPECT_EQ(c.shutterbutton.state, CAMERASHUTTERBUTTONSTATE_Off);

  // Without DeviceInfoEx nothing vendor-specific is there to use.
  ptptest::responder plain;
  ptptest::sonycamera s(plain);
  s.set_deviceinfoex(mtptest::builder().u16(300).u16s({}).u16s({}).bytes);
  mtpdevice_scope d;
  ASSERT_TRUE(ptptest::setup(d, plain));
  EXPECT_EQ(d->hooks.capture, mtpdevice_generic_capture);
  EXPECT_EQ(d->hooks.focus, nullptr);
  EXPECT_EQ(d->hooks.zoom_liveview, nullptr);
  EXPECT_EQ(d->hooks.read_devicepropdesc, mtpdevice_generic_read_devicepropdesc);
  EXPECT_EQ(d->hooks.write_devicepropvalue, mtpdevice_generic_write_devicepropvalue);
  EXPECT_EQ(d->hooks.check_battery, nullptr);
  mtpdevice_disconnect(d);
  mtpdevice_update_end(d);
}

// The a6000 lists the live-view property but streams no live view.
TEST_F(MtpSonySetup, TheA6000HasNoLiveView) {
  body("ILCE-6000", 200);
  connect();
  EXPECT_EQ(dev->model, MTPMODEL_Sony_a6000);
  EXPECT_NE(desc(0xD254), nullptr);
  for (const void* slot : {(const void*)dev->hooks.enable_liveview, (const void*)dev->hooks.check_liveview,
                           (const void*)dev->hooks.download_liveview, (const void*)dev->hooks.zoom_liveview,
                           (const void*)dev->hooks.move_liveview})
    EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(camera().liveview.is_supported);
  EXPECT_EQ(dev->sony.sensor_width, 6000u);
}

TEST_F(MtpSonySetup, SensorSizeByModel) {
  struct row {
    const char* model;
    uint32_t width, height;
  };
  const row rows[] = {{"ILCE-7M3", 6000, 4000},  {"ILCE-6400", 6000, 4000}, {"ZV-E10", 6000, 4000},
                      {"ILCE-1", 8640, 5760},    {"ILCE-7M4", 7008, 4672},  {"ILCE-7R", 7360, 4912},
                      {"ILCE-7RM3", 7952, 5304}, {"ILCE-7RM4", 9504, 6336}, {"ILCE-7SM2", 4240, 2832},
                      {"DSC-RX100M7", 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.model);
    ptptest::responder c;
    ptptest::sonycamera s(c, r.model, 300);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_EQ(d->protocol, MTPPROTOCOL_SonyAlpha);
    EXPECT_EQ(d->sony.sensor_width, r.width);
    EXPECT_EQ(d->sony.sensor_height, r.height);
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// ---- [SECTION] Events, battery and error counting -----------------------------------------------

TEST_F(MtpSonySetup, EventsBecomeRefreshesAndObjects) {
  connect();
  // The transfer buffer's photo is an in-memory object, downloaded first.
  cam.push_event(0x4002, {0xFFFFC001});
  // A changed property is re-read (here: from the next block).
  sony->set_value(0x5007, 800, true);
  cycle_after(100);
  ASSERT_EQ(array_size(dev->objects), 1u);
  const mtpobject_t& o = *array_get(dev->objects, 0);
  EXPECT_TRUE(o.in_memory);
  EXPECT_EQ(o.info.handle, 0xFFFFC001u);
  ASSERT_EQ(array_size(dev->pending_downloads), 1u);
  EXPECT_EQ(value(CAMERAPROPERTYTYPE_Aperture), "8");
  // A card object is not in memory.
  ptptest::object_t card;
  card.handle = 0x100;
  card.filename = "DSC00002.ARW";
  cam.add_object(card, true);
  cycle_after(100);
  ASSERT_EQ(array_size(dev->objects), 2u);
  EXPECT_FALSE(array_get(dev->objects, 1)->in_memory);
}

TEST_F(MtpSonySetup, BatteryFromTheSonyLevel) {
  struct row {
    int level;  // -1: the camera lists none
    camerapowersource_t source;
    int32_t shown;
  };
  const row rows[] = {
      {80, CAMERAPOWERSOURCE_Battery, 80}, {100, CAMERAPOWERSOURCE_Battery, 100}, {101, CAMERAPOWERSOURCE_AC, 101}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.level);
    ptptest::responder c;
    ptptest::sonycamera s(c);
    s.set_value(0xD218, r.level);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_EQ(d->camera.power.source, r.source);
    EXPECT_EQ(d->camera.power.level, r.shown);
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// SetPCMode answered GeneralError and an empty GetObjectInfo are normal for
// these cameras; any other GeneralError still fails the device.
TEST_F(MtpSonySetup, ErrorsTheCamerasGiveInNormalOperationAreNotCounted) {
  cam.add_fault({0x9201, -1, 0, -1, fault_kind_t::Response, ptptest::GENERAL_ERROR, 0});
  tltest::log_capture log;
  connect();
  EXPECT_EQ(dev->num_fatal_errors, 0);
  EXPECT_EQ(dev->num_minor_errors, 0);
  EXPECT_FALSE(log.contains("failed to execute PTP read: SonyAlpha_SetPCMode"));
  EXPECT_EQ(dev->sony.protocol_version, 300u);

  cam.add_fault({0x1008, -1, 0, 1, fault_kind_t::Empty, 0, 0});
  cam.push_event(0x4002, {0xFFFFC001});
  cycle_after(100);
  EXPECT_EQ(dev->num_zero_reads, 0);
  EXPECT_FALSE(mtpdevice_has_failed(dev));

  cam.add_fault({0x9209, -1, 0, 1, fault_kind_t::Response, ptptest::GENERAL_ERROR, 0});
  poll();
  EXPECT_EQ(dev->num_fatal_errors, 1);
  EXPECT_TRUE(mtpdevice_has_failed(dev));
}
