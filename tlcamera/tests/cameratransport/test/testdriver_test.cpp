// The simulated cameras: the driver's device ids from its setting, the
// sample folder (regular files directly inside it only), and the answers of
// the simulated transport, timed by the test clock.
//
// [SECTION] Driver
// [SECTION] Transport
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "camera_test_support.h"
#include "cameratransport/test/testdriver.h"
#include "mtp_test_support.h"
#include "ptpresponder.h"
#include "tl/core/config.h"
#include "tl/image/exif.h"
#include "tl/image/imagecodec.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tl/mtp/mtpdevicepropdesc.h"
#include "tl/mtp/mtpobjectinfo.h"
#include "tl/mtp/mtptables.h"
#include "tltest.h"

using namespace tl;

namespace {

using tltest::set_setting;

// Opens the driver for one test and, on the way out, sets the camera count and the sample folder
// back to none. Settings are not tied to a driver, so values left behind would reach the tests
// that run later in the same process.
struct driver_scope {
  testdriver_t d;
  driver_scope() {
    testdriver_init(d);
    testdriver_open(d);
  }
  ~driver_scope() {
    testdriver_close(d);
    testdriver_term(d);
    set_setting("tlcamera.num_test_devices", "0");
    set_setting("tlcamera.test_photo_path", "");
  }
};

// What a test compares of a pnpid_t: the id strings as std::string and the port, so that whole
// lists can be checked with one EXPECT_EQ.
struct simid_t {
  std::string id, path;
  int32_t port;
  bool operator==(const simid_t& o) const { return id == o.id && path == o.path && port == o.port; }
};

// Asks the driver for its current ids and returns them as plain values. The checks are EXPECT and
// not ASSERT because gtest's ASSERT macros only work in functions that return void.
std::vector<simid_t> detect(testdriver_t& d) {
  tltest::array_scope<pnpid_t> ids;
  EXPECT_TRUE(testdriver_detect(d, ids));
  std::vector<simid_t> out;
  for (pnpid_t& id : ids.get()) {
    EXPECT_EQ(id.type, TRANSPORTTYPE_Test);
    out.push_back(simid_t{cameratest::s(id.id), cameratest::s(id.path), id.port});
    // Each id is ended here by hand, after its strings have been taken over into the simid_t; the
    // order of these two steps matters.
    pnpid_term(id);
  }
  return out;
}

// Base of the transport tests: one open simulated camera, a clock that tests push forward, and a
// buffer. read() and events() both fill the same buf, so an answer must be parsed before the next
// of these calls replaces it.
class SimulatedCamera : public ::testing::Test {
 protected:
  testtransport_t t;
  ptptest::test_clock clock;
  mtptest::mbuf buf;

  void SetUp() override {
    testtransport_init(t);
    pnpid_scope id;
    // The path decides what the camera says of itself: it comes back as the serial number, and the
    // battery level tested below (75) belongs to this path.
    string_set(id->path, tltest::text("TEST_1_1"));
    ASSERT_TRUE(testtransport_open(t, id));
  }
  // gtest calls this even when the ASSERT in SetUp failed, so the transport ended here may be one
  // that was initialised but never opened.
  void TearDown() override { testtransport_term(t); }

  // Sends a command that carries no data either way; only the response code comes back. The
  // protocol is fixed to Nikon, so tests of the standard protocol call the transport directly.
  mtpresponse_t exec(mtpcommand_t code, std::vector<uint32_t> params = {}) {
    return testtransport_execute(t, MTPPROTOCOL_Nikon, code, params.data(), int(params.size()));
  }
  mtpresponse_t read(mtpcommand_t code, std::vector<uint32_t> params = {}) {
    return testtransport_read(t, MTPPROTOCOL_Nikon, code, params.data(), int(params.size()), buf);
  }
  // The events of one GetEvent answer, as {code, parameter}.
  std::vector<std::pair<uint16_t, uint32_t>> events() {
    EXPECT_EQ(read(MTPCOMMAND_Nikon_GetEvent), MTPRESPONSE_OK);
    // The answer is a 16-bit count followed by a 16-bit code and a 32-bit parameter per event, so
    // two events take 2 + 2 * 6 = 14 bytes. If the count can't be read, n stays 0 and the loop is
    // skipped.
    uint64_t pos = 0;
    uint16_t n = 0;
    EXPECT_TRUE(mtpbuffer_extract(buf, pos, n));
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t code = 0;
      uint32_t param = 0;
      EXPECT_TRUE(mtpbuffer_extract(buf, pos, code) && mtpbuffer_extract(buf, pos, param));
      out.emplace_back(code, param);
    }
    // Nothing may follow the last event; a count that is too small for the data would show up
    // here.
    EXPECT_EQ(pos, mtpbuffer_num_bytes(buf));
    return out;
  }
};

}  // namespace

// ---- [SECTION] Driver ---------------------------------------------------------------------------

TEST(SimulatedCameraDriver, TheCountSettingMakesTheDeviceIds) {
  driver_scope driver;
  testdriver_t& d = driver.d;
  EXPECT_TRUE(detect(d).empty());
  set_setting("tlcamera.num_test_devices", "3");
  // update compares the setting with the count it saw last and reports the difference as a flag: 0
  // to 3 is an attach, 3 to 1 further down a detach, and a second call without a change gives 0.
  EXPECT_EQ(testdriver_update(d), uint32_t(CAMERAUPDATEFLAG_DeviceAttached));
  EXPECT_EQ(detect(d),
            (std::vector<simid_t>{{"test00", "TEST_0_0", 0}, {"test01", "TEST_1_1", 1}, {"test02", "TEST_2_2", 2}}));
  EXPECT_EQ(testdriver_update(d), 0u) << "unchanged";
  set_setting("tlcamera.num_test_devices", "1");
  EXPECT_EQ(testdriver_update(d), uint32_t(CAMERAUPDATEFLAG_DeviceDetached));
  EXPECT_EQ(detect(d), (std::vector<simid_t>{{"test00", "TEST_0_0", 0}}));
  set_setting("tlcamera.num_test_devices", "7");
  // No update is called between the new setting and this detect: detection reads the count itself
  // and does not depend on update having noticed it.
  const std::vector<simid_t> seven = detect(d);
  // An ASSERT, since seven[6] below would read past the end of a shorter list.
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven[6], (simid_t{"test06", "TEST_0_6", 0})) << "the seventh shares port 0 with the first";
  // Zero, a negative number, text that is no number and an empty setting all mean no cameras,
  // rather than an error or the previous count.
  for (const char* none : {"0", "-2", "many", ""}) {
    SCOPED_TRACE(none);
    set_setting("tlcamera.num_test_devices", none);
    EXPECT_TRUE(detect(d).empty());
  }
}

TEST(SimulatedCameraDriver, SamplesAreTheRegularFilesOfTheFolderInNameOrder) {
  driver_scope driver;
  testdriver_t& d = driver.d;
  string_scope file;
  EXPECT_FALSE(testdriver_simulate_photo(d, 1, file)) << "no folder";
  const std::string dir = tltest::make_temp_dir("samples");
  set_setting("tlcamera.test_photo_path", dir);
  EXPECT_FALSE(testdriver_simulate_photo(d, 1, file)) << "an empty folder";
  // Written out of name order, so that a driver listing files in the order of their creation would
  // fail below. The folder was found empty just before, so this also shows that it is looked at
  // again.
  for (const char* name : {"b.jpg", "a.jpg", "c.jpg"}) tltest::write_file(dir + "/" + name, name);
  // None of these is read: a folder, a link (even to a sample), a pipe.
  ASSERT_EQ(::mkdir((dir + "/d_folder").c_str(), 0700), 0);
  // A sample one level down, which would turn up if the folder were searched recursively.
  tltest::write_file(dir + "/d_folder/inside.jpg", "x");
  ASSERT_EQ(::symlink((dir + "/a.jpg").c_str(), (dir + "/e_link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (dir + "/f_outside").c_str()), 0);
  // Opening a pipe for reading normally blocks until someone writes to it, so a driver that tried
  // to read this one could hang the test.
  ASSERT_EQ(::mkfifo((dir + "/g_pipe").c_str(), 0600), 0);
  // The names sort to a, b, c and the handle modulo 3 picks one: 1 gives b, 2 gives c, 3 gives a,
  // 4 gives b again. The entries to be ignored sort after c.jpg, so if one were counted, handle 3
  // would no longer come round to a.jpg.
  const char* expected[] = {"b.jpg", "c.jpg", "a.jpg", "b.jpg"};  // handles 1, 2, 3, 4
  for (uint32_t handle = 1; handle <= 4; ++handle) {
    ASSERT_TRUE(testdriver_simulate_photo(d, handle, file));
    EXPECT_EQ(cameratest::s(file), dir + "/" + expected[handle - 1]);
  }
}

// ---- [SECTION] Transport ------------------------------------------------------------------------

TEST_F(SimulatedCamera, IdentifiesAsANikonWithItsPathAsSerial) {
  ASSERT_EQ(read(MTPCOMMAND_GetDeviceInfo), MTPRESPONSE_OK);
  mtptest::mtpdeviceinfo_scope info;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpdeviceinfo_parse(info, buf, pos));
  EXPECT_EQ(cameratest::s(info->manufacturer), "Nikon");
  EXPECT_EQ(cameratest::s(info->model), "D5300");
  EXPECT_EQ(cameratest::s(info->serial_number), "TEST_1_1");
  EXPECT_TRUE(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_GetEvent));
  EXPECT_TRUE(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_DeviceReady));
  EXPECT_TRUE(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_AfDrive));
  // The settings, and live view as a Nikon body lists it, with the three properties it reads.
  EXPECT_EQ(array_size(info->supported_properties), uint64_t(TESTTRANSPORT_NUM_PROPERTIES + 3));
  for (mtpproperty_t p :
       {MTPPROPERTY_FNumber, MTPPROPERTY_ExposureTime, MTPPROPERTY_ExposureIndex, MTPPROPERTY_WhiteBalance,
        MTPPROPERTY_ExposureBiasCompensation, MTPPROPERTY_BatteryLevel, MTPPROPERTY_Nikon_LiveViewStatus,
        MTPPROPERTY_Nikon_LiveViewImageSize, MTPPROPERTY_Nikon_LiveViewImageZoomRatio})
    EXPECT_TRUE(mtpdeviceinfo_is_supported(info, p)) << unsigned(p);
  for (mtpcommand_t op : {MTPCOMMAND_Nikon_StartLiveView, MTPCOMMAND_Nikon_EndLiveView,
                          MTPCOMMAND_Nikon_GetLiveViewImage, MTPCOMMAND_Nikon_ChangeAfArea, MTPCOMMAND_Nikon_MfDrive,
                          MTPCOMMAND_GetDevicePropDesc, MTPCOMMAND_SetDevicePropValue})
    EXPECT_TRUE(mtpdeviceinfo_is_supported(info, op)) << op;
  ASSERT_EQ(read(MTPCOMMAND_GetStorageIDs), MTPRESPONSE_OK);
  // buf now holds a new answer, so reading starts again from its first byte.
  pos = 0;
  tltest::array_scope<uint32_t> ids;
  ASSERT_TRUE(mtpbuffer_extract(buf, pos, ids.get()));
  ASSERT_EQ(array_size(ids.get()), 1u);
  EXPECT_EQ(array_get(ids.get(), 0), 1u);
}

TEST_F(SimulatedCamera, OneShotFromCaptureToItsEvents) {
  EXPECT_EQ(t.capture_tick, 0);
  EXPECT_EQ(exec(MTPCOMMAND_InitiateCapture), MTPRESPONSE_OK);
  // Kept to show that the refused second capture leaves the tick alone; otherwise repeated
  // requests would keep pushing back the end of the first one.
  const int64_t taken = t.capture_tick;
  EXPECT_NE(taken, 0);
  EXPECT_EQ(exec(MTPCOMMAND_InitiateCapture), MTPRESPONSE_Device_Busy);
  EXPECT_EQ(t.capture_tick, taken) << "a refused capture is not one taken";
  EXPECT_EQ(exec(MTPCOMMAND_DeleteObject, {1}), MTPRESPONSE_Device_Busy);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_DeviceReady), MTPRESPONSE_Device_Busy);
  clock.advance_ms(TESTTRANSPORT_CAPTURE_MS);
  // Passing time alone does not finish a shot. GetEvent answers OK but has nothing to give until
  // DeviceReady, called after the capture time, ends the capture; only then do its events appear.
  EXPECT_TRUE(events().empty()) << "busy until DeviceReady has seen the time pass";
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_DeviceReady), MTPRESPONSE_OK);
  const std::vector<std::pair<uint16_t, uint32_t>> shot = events();
  ASSERT_EQ(shot.size(), 2u);
  // In PTP, 0x4002 is ObjectAdded, here with the new photo's handle 1, and 0x400D is
  // CaptureComplete. The object comes first.
  EXPECT_EQ(shot[0], (std::pair<uint16_t, uint32_t>{0x4002, 1}));
  EXPECT_EQ(shot[1], (std::pair<uint16_t, uint32_t>{0x400D, 0}));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(exec(MTPCOMMAND_DeleteObject, {1}), MTPRESPONSE_OK);

  // Handle 1 was deleted a moment ago and is still described: the simulated camera's answer does
  // not depend on an object having been kept.
  ASSERT_EQ(read(MTPCOMMAND_GetObjectInfo, {1}), MTPRESPONSE_OK);
  ASSERT_GT(mtpbuffer_num_bytes(buf), 52u);
  // The fixed fields of a PTP ObjectInfo take 52 bytes, and the filename follows as a length byte
  // and its characters. The length counts the closing null: "TEST_1.jpg" has 10 characters, hence
  // 11.
  EXPECT_EQ(mtpbuffer_ptr(buf)[52], 11u) << "the filename's length, at byte 52";
  mtptest::mtpobjectinfo_scope info;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpobjectinfo_parse(info, MTPPROTOCOL_Nikon, 1, buf, pos));
  EXPECT_EQ(cameratest::s(info->filename), "TEST_1.jpg");
  // The size GetObject will deliver: the generated photo's, without samples.
  driver_scope driver;
  // Declared after the driver, so it is released before the driver closes.
  buffer_scope generated;
  ASSERT_TRUE(testdriver_generated_photo(driver.d, generated));
  EXPECT_EQ(info->num_bytes, buffer_num_bytes(generated));
}

TEST_F(SimulatedCamera, AutofocusIsSlowUntilTheFirstPhoto) {
  tltest::log_capture log;
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_AfDrive), MTPRESPONSE_OK);
  EXPECT_TRUE(log.contains("SIMULATE 2000 ms autofocus"));
  // Sent with no time advanced, so the first drive still runs; a busy camera refuses a new drive
  // instead of restarting it.
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_AfDrive), MTPRESPONSE_Device_Busy);
  // The test clock runs on top of real time: checks keep well clear of the end.
  clock.advance_ms(1000);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_DeviceReady), MTPRESPONSE_Device_Busy);
  clock.advance_ms(1000);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_DeviceReady), MTPRESPONSE_OK);
  EXPECT_EQ(exec(MTPCOMMAND_InitiateCapture), MTPRESPONSE_OK);
  clock.advance_ms(TESTTRANSPORT_CAPTURE_MS);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_DeviceReady), MTPRESPONSE_OK);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_AfDrive), MTPRESPONSE_OK);
  // The log still holds the first drive's line, so it is the different duration that proves the
  // second drive was the short one.
  EXPECT_TRUE(log.contains("SIMULATE 50 ms autofocus"));
}

TEST_F(SimulatedCamera, WhatItDoesNotKnowIsRefused) {
  // GetObjectInfo takes exactly one parameter, the handle: none and two are both refused.
  EXPECT_EQ(read(MTPCOMMAND_GetObjectInfo), MTPRESPONSE_General_Error);
  EXPECT_EQ(read(MTPCOMMAND_GetObjectInfo, {1, 2}), MTPRESPONSE_General_Error);
  EXPECT_EQ(read(MTPCOMMAND_GetObject), MTPRESPONSE_General_Error);
  EXPECT_EQ(read(MTPCOMMAND_GetDevicePropDesc, {0x5003}), MTPRESPONSE_DeviceProp_Not_Supported);
  EXPECT_EQ(read(MTPCOMMAND_GetDevicePropDesc), MTPRESPONSE_DeviceProp_Not_Supported);
  EXPECT_EQ(exec(MTPCOMMAND_OpenSession, {1}), MTPRESPONSE_General_Error);
  // Without a parameter there is no property code, which is answered like a property the camera
  // does not have, not as a general error.
  EXPECT_EQ(testtransport_write(t, MTPPROTOCOL_Nikon, MTPCOMMAND_SetDevicePropValue, nullptr, 0, buf),
            MTPRESPONSE_DeviceProp_Not_Supported);
  // A command the camera knows, but sent in the wrong direction: GetObject is only answered as a
  // read.
  EXPECT_EQ(testtransport_write(t, MTPPROTOCOL_Nikon, MTPCOMMAND_GetObject, nullptr, 0, buf),
            MTPRESPONSE_General_Error);
  EXPECT_EQ(testtransport_write(t, MTPPROTOCOL_Nikon, MTPCOMMAND_SendObject, nullptr, 0, buf),
            MTPRESPONSE_General_Error);
  // The Nikon commands belong to the Nikon protocol; the same codes sent under the standard
  // protocol are refused.
  EXPECT_EQ(testtransport_read(t, MTPPROTOCOL_Standard, MTPCOMMAND_Nikon_GetEvent, nullptr, 0, buf),
            MTPRESPONSE_General_Error);
  EXPECT_EQ(testtransport_execute(t, MTPPROTOCOL_Standard, MTPCOMMAND_Nikon_DeviceReady, nullptr, 0),
            MTPRESPONSE_General_Error);
  tltest::array_scope<mtpdeviceevent_t> queued;
  // The transport's own update reports nothing and queues no events: this camera's events are only
  // fetched with GetEvent.
  EXPECT_EQ(testtransport_update(t, queued.get()), 0u);
  EXPECT_TRUE(array_is_empty(queued.get()));
}

// Each camera's own settings: described and read as the PTP device reads
// them, set only to a listed value, each change announced by the next
// GetEvent; a refused set keeps the value.
TEST_F(SimulatedCamera, SettingsAreDescribedReadAndSetToListedValues) {
  struct want_t {
    mtpproperty_t code;
    mtpdatasetform_t form;
    bool writeable;
    uint64_t num_values;
    // In the property's raw PTP units: an f-number times 100 (560 is f/5.6), an exposure time in
    // tenths of a millisecond (80 is 8 ms, or 1/125 s), an exposure bias in thousandths.
    int64_t current;
  };
  // In the order in which the transport keeps its properties; the checks of other.properties at
  // the end use the same positions, 2 for the ISO and 5 for the battery.
  const want_t wants[] = {
      {MTPPROPERTY_FNumber, MTPDATASETFORM_Enumeration, true, 5, 560},
      {MTPPROPERTY_ExposureTime, MTPDATASETFORM_Enumeration, true, 5, 80},
      {MTPPROPERTY_ExposureIndex, MTPDATASETFORM_Enumeration, true, 6, 200},
      {MTPPROPERTY_WhiteBalance, MTPDATASETFORM_Enumeration, true, 5, 2},
      {MTPPROPERTY_ExposureBiasCompensation, MTPDATASETFORM_Enumeration, true, 7, 0},
      {MTPPROPERTY_BatteryLevel, MTPDATASETFORM_Range, false, 101, 75},  // "TEST_1_1": camera 1
  };
  for (const want_t& w : wants) {
    SCOPED_TRACE(unsigned(w.code));
    ASSERT_EQ(read(MTPCOMMAND_GetDevicePropDesc, {uint32_t(w.code)}), MTPRESPONSE_OK);
    mtptest::mtpdevicepropdesc_scope desc;
    mtpdevicepropdesc_alloc(desc, MTPPROTOCOL_Nikon, w.code);
    uint64_t pos = 0;
    ASSERT_TRUE(mtpdevicepropdesc_parse(desc, buf, pos));
    // The parser must use up the whole answer; bytes left over would mean that it and the camera
    // disagree about the layout.
    EXPECT_EQ(pos, mtpbuffer_num_bytes(buf));
    EXPECT_EQ(desc->dataset.form, w.form);
    EXPECT_EQ(desc->getset != 0, w.writeable);
    EXPECT_EQ(mtpdatavalue_num_elements(desc->dataset.values), w.num_values);
    EXPECT_EQ(mtpdatavalue_to_int(desc->current_value), w.current);
    // The value read alone replaces the descriptor in buf, so pos goes back to 0. Feeding it to
    // the descriptor already parsed must leave the current value as it was.
    ASSERT_EQ(read(MTPCOMMAND_GetDevicePropValue, {uint32_t(w.code)}), MTPRESPONSE_OK);
    pos = 0;
    ASSERT_TRUE(mtpdevicepropdesc_update(desc, buf, pos));
    EXPECT_EQ(mtpdatavalue_to_int(desc->current_value), w.current);
  }
  // The type of the argument decides how many bytes are sent: uint16_t(800) sends two,
  // uint32_t(400) four. That is how the wrong-size case below is made, so the casts at the calls
  // matter.
  auto set = [&](uint32_t code, auto value) {
    mtpbuffer_clear(buf);
    mtpbuffer_write(buf, value);
    return testtransport_write(t, MTPPROTOCOL_Nikon, MTPCOMMAND_SetDevicePropValue, &code, 1, buf);
  };
  EXPECT_EQ(set(MTPPROPERTY_ExposureIndex, uint16_t(800)), MTPRESPONSE_OK);
  EXPECT_EQ(set(MTPPROPERTY_ExposureBiasCompensation, int16_t(-333)), MTPRESPONSE_OK);
  EXPECT_EQ(set(MTPPROPERTY_ExposureIndex, uint16_t(800)), MTPRESPONSE_OK) << "the same value again";
  EXPECT_EQ(set(MTPPROPERTY_ExposureIndex, uint16_t(250)), MTPRESPONSE_Invalid_DeviceProp_Value) << "not listed";
  EXPECT_EQ(set(MTPPROPERTY_ExposureIndex, uint32_t(400)), MTPRESPONSE_Invalid_DeviceProp_Value) << "wrong size";
  EXPECT_EQ(set(MTPPROPERTY_BatteryLevel, uint8_t(50)), MTPRESPONSE_Access_Denied);
  EXPECT_EQ(set(0x5003, uint16_t(1)), MTPRESPONSE_DeviceProp_Not_Supported);
  // Three sets were accepted but only two events come: setting ISO 800 a second time adds none,
  // and neither do the refused sets. 0x4006 is DevicePropChanged, with the property's code as its
  // parameter.
  const std::vector<std::pair<uint16_t, uint32_t>> changed = events();
  EXPECT_EQ(changed, (std::vector<std::pair<uint16_t, uint32_t>>{{0x4006, 0x500F}, {0x4006, 0x5010}}));
  EXPECT_TRUE(events().empty()) << "announced once";
  ASSERT_EQ(read(MTPCOMMAND_GetDevicePropValue, {uint32_t(MTPPROPERTY_ExposureIndex)}), MTPRESPONSE_OK);
  uint64_t pos = 0;
  uint16_t iso = 0;
  ASSERT_TRUE(mtpbuffer_extract(buf, pos, iso));
  // Still 800 after the refused 250 and 400.
  EXPECT_EQ(iso, 800u);
  // Cameras differ in their battery only.
  testtransport_t other;
  // A second camera beside the first, whose ISO is now 800: its own 200 shows that the values are
  // kept per transport and not shared.
  testtransport_init(other);
  pnpid_scope id;
  string_set(id->path, tltest::text("TEST_2_2"));
  ASSERT_TRUE(testtransport_open(other, id));
  EXPECT_EQ(other.properties[5].current, 45);
  EXPECT_EQ(other.properties[2].current, 200) << "its own ISO";
  testtransport_term(other);
}

TEST_F(SimulatedCamera, WithoutSamplesThePhotoIsAGeneratedJpeg) {
  // A sample folder left set would supply the photo instead of the generator.
  set_setting("tlcamera.test_photo_path", "");
  tltest::log_capture log;
  ASSERT_EQ(read(MTPCOMMAND_GetObject, {1}), MTPRESPONSE_OK);
  EXPECT_TRUE(log.contains("SIMULATE "));
  EXPECT_TRUE(log.contains(" ms download"));
  buffer_scope bytes;
  buffer_setref(bytes, mtpbuffer_ptr(buf), size_t(mtpbuffer_num_bytes(buf)));
  imagecodec_scope codec;
  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface{};
  tl::exif_scope exif;
  EXPECT_TRUE(imagecodec_query(codec, bytes, format, surface, exif));
  EXPECT_EQ(format, IMAGEFORMAT_JPEG);
  EXPECT_EQ(surface.width, TESTTRANSPORT_PHOTO_WIDTH);
  EXPECT_EQ(surface.height, TESTTRANSPORT_PHOTO_HEIGHT);
  // A driver opened separately must arrive at the same size as the bytes the transport just
  // delivered; a difference would make the announced size wrong.
  driver_scope driver;
  EXPECT_EQ(testdriver_photo_size(driver.d, 1), mtpbuffer_num_bytes(buf)) << "the size its ObjectInfo reports";
}

// ---- Live view ----------------------------------------------------------------------------

namespace {

struct frame_t {
  // As the tests below read them, in pairs of x and y: 2-3 the whole sensor, 4-5 the size of the
  // area shown, 6-7 its centre, 8-9 the size of the AF area, 10-11 its centre. Words 0 and 1 are
  // not checked.
  uint16_t words[12];
  buffer_scope jpeg;
};

class SimulatedLiveview : public SimulatedCamera {
 protected:
  // One GetLiveViewImage answer: the header words and the JPEG after them.
  bool frame(frame_t& f) {
    if (read(MTPCOMMAND_Nikon_GetLiveViewImage) != MTPRESPONSE_OK) return false;
    const uint8_t* p = mtpbuffer_ptr(buf);
    const uint64_t n = mtpbuffer_num_bytes(buf);
    EXPECT_GT(n, uint64_t(TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET));
    // The EXPECT above does not stop the function. Without this return, the unsigned n -
    // TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET below would wrap to a huge size for a short answer.
    if (n <= TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET) return false;
    for (int i = 0; i < 12; ++i) {
      const uint8_t* w = p + TESTTRANSPORT_LIVEVIEW_HEADER_OFFSET + 2 * i;
      // The header words are big-endian, high byte first: 0x17 0x70 is 0x1770, or 6000.
      f.words[i] = uint16_t(w[0] << 8 | w[1]);
    }
    buffer_set(f.jpeg, p + TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET, size_t(n - TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET));
    return true;
  }
  // A u8 property's current value from its descriptor, after checking the
  // descriptor is an enumeration listing `values`.
  int current(mtpproperty_t code, const std::vector<uint8_t>& values) {
    EXPECT_EQ(read(MTPCOMMAND_GetDevicePropDesc, {uint32_t(code)}), MTPRESPONSE_OK);
    uint64_t pos = 0;
    uint16_t c = 0, type = 0, count = 0;
    uint8_t getset = 0, def = 0, cur = 0, form = 0;
    // The fields have to be extracted in this order, as each call moves pos on. With the 2-byte
    // count they take 10 bytes, so an enumeration of three values makes a descriptor of 13.
    EXPECT_TRUE(mtpbuffer_extract(buf, pos, c) && mtpbuffer_extract(buf, pos, type) &&
                mtpbuffer_extract(buf, pos, getset) && mtpbuffer_extract(buf, pos, def) &&
                mtpbuffer_extract(buf, pos, cur) && mtpbuffer_extract(buf, pos, form) &&
                mtpbuffer_extract(buf, pos, count));
    EXPECT_EQ(c, uint16_t(code));
    EXPECT_EQ(type, 0x0002) << "UINT8";
    EXPECT_EQ(form, 2) << "an enumeration";
    std::vector<uint8_t> listed(count);
    for (uint8_t& v : listed) EXPECT_TRUE(mtpbuffer_extract(buf, pos, v));
    EXPECT_EQ(listed, values);
    EXPECT_EQ(pos, mtpbuffer_num_bytes(buf));
    // This replaces the descriptor in buf; everything needed from it has been copied out by now.
    EXPECT_EQ(read(MTPCOMMAND_GetDevicePropValue, {uint32_t(code)}), MTPRESPONSE_OK);
    EXPECT_EQ(mtpbuffer_num_bytes(buf), 1u);
    EXPECT_EQ(mtpbuffer_ptr(buf)[0], cur) << "the value read alone is the descriptor's";
    return cur;
  }
  mtpresponse_t set(mtpproperty_t code, uint8_t value) {
    // A buffer of its own, so a set leaves the last answer in buf untouched.
    mtptest::mbuf b;
    mtpbuffer_clear(b);
    mtpbuffer_write(b, value);
    const uint32_t param = uint32_t(code);
    return testtransport_write(t, MTPPROTOCOL_Nikon, MTPCOMMAND_SetDevicePropValue, &param, 1, b);
  }
};

// Copies by length and not up to a null, since JPEG data contains zero bytes. The copies keep
// earlier frames comparable after frame() has refilled the same frame_t.
std::string bytes_of(const buffer_t& b) {
  return std::string(reinterpret_cast<const char*>(buffer_ptr(b)), size_t(buffer_num_bytes(b)));
}

}  // namespace

TEST_F(SimulatedLiveview, StartFramesMovesZoomAndEnd) {
  frame_t f;
  EXPECT_EQ(read(MTPCOMMAND_Nikon_GetLiveViewImage), MTPRESPONSE_Nikon_Not_LiveView);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_ChangeAfArea, {100, 100}), MTPRESPONSE_Nikon_Not_LiveView);
  EXPECT_EQ(current(MTPPROPERTY_Nikon_LiveViewStatus, {0, 1}), 0);
  EXPECT_EQ(set(MTPPROPERTY_Nikon_LiveViewStatus, 1), MTPRESPONSE_Access_Denied) << "the status is read-only";
  // Unlike frames and AF moves, the image size can be set before live view starts. The refused 9
  // that follows leaves it at 3.
  EXPECT_EQ(set(MTPPROPERTY_Nikon_LiveViewImageSize, 3), MTPRESPONSE_OK);
  EXPECT_EQ(set(MTPPROPERTY_Nikon_LiveViewImageSize, 9), MTPRESPONSE_Invalid_DeviceProp_Value);
  EXPECT_EQ(current(MTPPROPERTY_Nikon_LiveViewImageSize, {1, 2, 3}), 3);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_StartLiveView), MTPRESPONSE_OK);
  EXPECT_EQ(current(MTPPROPERTY_Nikon_LiveViewStatus, {0, 1}), 1);

  // The whole sensor, the AF area in its middle, a JPEG of the frame size.
  ASSERT_TRUE(frame(f));
  const std::vector<uint16_t> whole = {6000, 4000, 6000, 4000, 3000, 2000, 600, 400, 3000, 2000};
  EXPECT_EQ(std::vector<uint16_t>(f.words + 2, f.words + 12), whole);
  imagecodec_scope codec;
  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface{};
  tl::exif_scope exif;
  ASSERT_TRUE(imagecodec_query(codec, f.jpeg, format, surface, exif));
  EXPECT_EQ(format, IMAGEFORMAT_JPEG);
  EXPECT_EQ(surface.width, TESTTRANSPORT_LIVEVIEW_WIDTH);
  EXPECT_EQ(surface.height, TESTTRANSPORT_LIVEVIEW_HEIGHT);
  // Every frame differs from the one before, and they come round again.
  std::vector<std::string> jpegs = {bytes_of(f.jpeg)};
  // With the first frame already stored, this reads one full round more, so the last entry is the
  // first frame's successor by exactly TESTTRANSPORT_LIVEVIEW_FRAMES and must equal it.
  for (int i = 1; i <= TESTTRANSPORT_LIVEVIEW_FRAMES; ++i) {
    ASSERT_TRUE(frame(f));
    jpegs.push_back(bytes_of(f.jpeg));
    EXPECT_NE(jpegs[size_t(i)], jpegs[size_t(i) - 1]) << i;
  }
  EXPECT_EQ(jpegs.front(), jpegs.back());

  // AF moves are held on the sensor; focus steps are taken.
  struct move_t {
    // The position asked for, and the AF centre expected in the next frame. The 600 x 400 area
    // must stay whole on the 6000 x 4000 sensor, so its centre is held to 300..5700 and 200..3800:
    // (0, 0) becomes (300, 200) and (9000, 9000) becomes (5700, 3800).
    uint32_t x, y;
    uint16_t af_x, af_y;
  } moves[] = {{1000, 3000, 1000, 3000}, {0, 0, 300, 200}, {9000, 9000, 5700, 3800}};
  for (const move_t& m : moves) {
    EXPECT_EQ(exec(MTPCOMMAND_Nikon_ChangeAfArea, {m.x, m.y}), MTPRESPONSE_OK);
    ASSERT_TRUE(frame(f));
    EXPECT_EQ(f.words[10], m.af_x) << m.x;
    EXPECT_EQ(f.words[11], m.af_y) << m.y;
  }
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_ChangeAfArea, {1}), MTPRESPONSE_Invalid_Parameter);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_MfDrive, {1, 20}), MTPRESPONSE_OK);
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_MfDrive, {2, 800}), MTPRESPONSE_OK);
  // The first parameter is checked: 1 and 2 are taken, 3 is refused although its second parameter
  // was fine with 1.
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_MfDrive, {3, 20}), MTPRESPONSE_Invalid_Parameter);

  // Zoomed in: a fifth of the sensor around the AF area, kept on the
  // sensor; a move then moves the zoomed area, not the AF area.
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_ChangeAfArea, {1000, 3000}), MTPRESPONSE_OK);
  EXPECT_EQ(set(MTPPROPERTY_Nikon_LiveViewImageZoomRatio, 4), MTPRESPONSE_OK);
  EXPECT_EQ(current(MTPPROPERTY_Nikon_LiveViewImageZoomRatio, {0, 1, 2, 3, 4, 5}), 4);
  ASSERT_TRUE(frame(f));
  // 6000 / 5 by 4000 / 5 is 1200 x 800. Around (1000, 3000) that covers 400..1600 and 2600..3400,
  // which lies on the sensor, so the centre needs no shift.
  EXPECT_EQ(std::vector<uint16_t>(f.words + 4, f.words + 8), (std::vector<uint16_t>{1200, 800, 1000, 3000}));
  // Asks for a corner: half the zoomed area is 600 x 400, so its centre is held at (600, 3600),
  // while the AF centre stays at (1000, 3000). This is why the AF area was placed before zooming
  // in.
  EXPECT_EQ(exec(MTPCOMMAND_Nikon_ChangeAfArea, {0, 4000}), MTPRESPONSE_OK);
  ASSERT_TRUE(frame(f));
  EXPECT_EQ(std::vector<uint16_t>(f.words + 4, f.words + 12),
            (std::vector<uint16_t>{1200, 800, 600, 3600, 600, 400, 1000, 3000}));

  EXPECT_EQ(exec(MTPCOMMAND_Nikon_EndLiveView), MTPRESPONSE_OK);
  EXPECT_EQ(current(MTPPROPERTY_Nikon_LiveViewStatus, {0, 1}), 0);
  EXPECT_EQ(current(MTPPROPERTY_Nikon_LiveViewImageZoomRatio, {0, 1, 2, 3, 4, 5}), 0) << "ending live view zooms out";
  EXPECT_EQ(read(MTPCOMMAND_Nikon_GetLiveViewImage), MTPRESPONSE_Nikon_Not_LiveView);
}
