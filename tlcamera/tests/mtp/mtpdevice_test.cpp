// The PTP device's set-up, identification, connect, disconnect and loss,
// driven through the scripted camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtpdevice_test_support.h"
#include "tl/mtp/mtpcanon.h"
#include "tl/mtp/mtpfujifilm.h"
#include "tl/mtp/mtpnikon.h"
#include "tl/mtp/mtpsony.h"
#include "tl/mtp/mtpumc.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;

namespace {

// The hooks below are plain functions that receive only the device, so what they count and what
// they answer sits in globals. SetUp resets them, because they outlive a single test.
int g_connect_calls = 0;
bool g_connect_result = true;
int g_disconnect_calls = 0;
int g_bulb_stop_calls = 0;

bool counting_connect(mtpdevice_t&) {
  ++g_connect_calls;
  return g_connect_result;
}
void counting_disconnect(mtpdevice_t&) { ++g_disconnect_calls; }
bool bulb_start_ok(mtpdevice_t&) { return true; }
bool counting_bulb_stop(mtpdevice_t&) {
  ++g_bulb_stop_calls;
  return true;
}

class MtpDeviceSetup : public device_test {
 protected:
  void SetUp() override {
    device_test::SetUp();
    g_connect_calls = 0;
    g_connect_result = true;
    g_disconnect_calls = 0;
    g_bulb_stop_calls = 0;
  }
};

}  // namespace

TEST_F(MtpDeviceSetup, IdentifiesTheCameraAndInstallsTheStandardSet) {
  tltest::log_capture log;
  ASSERT_TRUE(setup());
  EXPECT_EQ(str(camera().make), "RICOH IMAGING COMPANY, LTD.");
  EXPECT_EQ(str(camera().model), "RICOH GR III");
  EXPECT_EQ(str(camera().serial_number), "12345");
  EXPECT_EQ(str(camera().key), "RICOH IMAGING COMPANY, LTD.|RICOH GR III|12345");
  EXPECT_EQ(dev->manufacturer, MTPMANUFACTURER_Ricoh);
  EXPECT_EQ(dev->protocol, MTPPROTOCOL_Standard);
  EXPECT_TRUE(log.contains("identified camera as: Ricoh "));

  const mtpdevicehooks_t& h = dev->hooks;
  EXPECT_EQ(h.poll, mtpdevice_generic_poll);
  EXPECT_EQ(h.handle_event, mtpdevice_generic_handle_event);
  EXPECT_EQ(h.capture, mtpdevice_generic_capture);
  EXPECT_EQ(h.download_file, mtpdevice_generic_download_file);
  EXPECT_EQ(h.check_battery, mtpdevice_generic_check_battery);
  EXPECT_EQ(h.get_datetime, mtpdevice_generic_get_datetime);
  EXPECT_EQ(h.format, mtpdevice_generic_format);
  // Null marks a feature this camera does without: the standard set leaves vendor set-up, bulb and
  // the download acknowledgement empty, and the bulb and live view flags stay false.
  EXPECT_EQ(h.setup, nullptr);
  EXPECT_EQ(h.bulb_start, nullptr);
  EXPECT_EQ(h.acknowledge_download, nullptr);
  EXPECT_FALSE(camera().bulb.is_supported);
  EXPECT_FALSE(camera().liveview.is_supported);
  // One description per listed property, none read yet.
  EXPECT_EQ(hashtable_size(dev->deviceprops), 10u);
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_Aperture].property, MTPPROPERTY_FNumber);
  // Quality is bound to two PTP properties, the second being the image size. A camera property
  // left without a PTP property holds MTPPROPERTY_Undefined, as FocusMode does below.
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_Quality].property2, MTPPROPERTY_ImageSize);
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_FocusMode].property, MTPPROPERTY_Undefined);

  // Auto-connect: the camera is Ready, and the first cycle reports every
  // group of the camera record and reads every bound property.
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  const uint32_t flags = cycle();
  // Masking first makes this a test for a subset: bits 3, 5 to 17, 22 and 23 must be set, while a
  // further flag does no harm.
  EXPECT_EQ(flags & 0xC3FFE8u, 0xC3FFE8u);
  EXPECT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_Aperture].value), "5.6");
  EXPECT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_ISO].value), "200");
  EXPECT_EQ(camera().power.source, CAMERAPOWERSOURCE_Battery);
  EXPECT_EQ(camera().power.level, 100);
  EXPECT_EQ(camera().num_cards, 1u);
}

// Support is decided from the DeviceInfo lists, so the entries must go before connect() reads
// them. The one DateTime property carries two hooks, reading and setting the clock, and both stay
// null without it. With no battery property the power source remains Unknown.
TEST_F(MtpDeviceSetup, FeaturesTheCameraDoesNotListGetNoHook) {
  cam.list_operation(0x101B, false);  // GetPartialObject
  cam.remove_property(0x5001);        // BatteryLevel
  cam.remove_property(0x5011);        // DateTime
  connect();
  EXPECT_EQ(dev->hooks.download_file, nullptr);
  EXPECT_EQ(dev->hooks.check_battery, nullptr);
  EXPECT_EQ(dev->hooks.get_datetime, nullptr);
  EXPECT_EQ(dev->hooks.set_datetime, nullptr);
  EXPECT_EQ(camera().power.source, CAMERAPOWERSOURCE_Unknown);
}

TEST_F(MtpDeviceSetup, WithoutAutoConnectTheCameraWaitsDisconnected) {
  options.auto_connect = false;
  ASSERT_TRUE(setup());
  EXPECT_EQ(camera().status, CAMERASTATUS_Disconnected);
  EXPECT_FALSE(dev->is_connected);
  // Set-up has already talked to the camera to identify it, so the idle cycle is judged against
  // this count and not against zero.
  const size_t calls = cam.calls().size();
  cycle_after(5000);
  EXPECT_EQ(cam.calls().size(), calls) << "an unconnected device does no cycle work";

  ASSERT_TRUE(mtpdevice_connect(dev));
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  const size_t connected = cam.calls().size();
  EXPECT_GT(connected, calls);
  // Connecting again changes nothing.
  EXPECT_TRUE(mtpdevice_connect(dev));
  EXPECT_EQ(cam.calls().size(), connected);
}

TEST_F(MtpDeviceSetup, FailuresLeaveTheStatusAsItWas) {
  {
    tltest::log_capture log;
    // The fourth field limits the fault to one use, so it is spent by this setup() and the next
    // block meets a camera that answers again.
    cam.add_fault({0x1001, -1, 0, 1, ptptest::fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
    EXPECT_FALSE(setup());
    EXPECT_TRUE(log.contains("] failed to query PTP device info"));
    EXPECT_EQ(camera().status, CAMERASTATUS_Absent);
  }
  {
    // A DeviceInfo cut short: no field after the cut is believed.
    cam.add_fault({0x1001, -1, 0, 1, ptptest::fault_kind_t::Short, 0, 0});
    EXPECT_FALSE(setup());
    EXPECT_EQ(camera().status, CAMERASTATUS_Absent);
  }
  {
    // No maker, so no key: false without a line of its own.
    tltest::log_capture log;
    cam.set_identity("", "Model", "1");
    EXPECT_FALSE(setup());
    EXPECT_FALSE(log.contains("failed to"));
    EXPECT_EQ(camera().status, CAMERASTATUS_Absent);
  }
}

// A connect hook that fails leaves the camera disconnected, and the next
// connect runs the hook again.
TEST_F(MtpDeviceSetup, FailedConnectLeavesTheCameraDisconnected) {
  // With auto-connect the camera would be connected inside setup(), before the test could put its
  // own hook in place.
  options.auto_connect = false;
  ASSERT_TRUE(setup());
  dev->hooks.connect = counting_connect;
  g_connect_result = false;
  tltest::log_capture log;
  EXPECT_FALSE(mtpdevice_connect(dev));
  EXPECT_TRUE(log.contains("12345] failed to connect PTP device"));
  EXPECT_FALSE(dev->is_connected);
  EXPECT_EQ(camera().status, CAMERASTATUS_Disconnected);
  EXPECT_FALSE(mtpdevice_is_ready(dev));

  g_connect_result = true;
  EXPECT_TRUE(mtpdevice_connect(dev));
  // One refused and one accepted attempt: the failure was not remembered as a connection, or the
  // second call would have returned without running the hook.
  EXPECT_EQ(g_connect_calls, 2);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
}

// Bodies without a serial number share one key (the key rule stays as it
// is); the log says so.
TEST_F(MtpDeviceSetup, MissingSerialNumberIsNotedAndKeyedAsZero) {
  // Blanks go first, then leading zeros down to the last digit, so "  000 " becomes "0" and is
  // reported as no serial number.
  cam.set_identity("RICOH IMAGING COMPANY, LTD.", "RICOH GR III", "  000 ");
  tltest::log_capture log;
  ASSERT_TRUE(setup());
  EXPECT_EQ(str(camera().key), "RICOH IMAGING COMPANY, LTD.|RICOH GR III|0");
  EXPECT_TRUE(log.contains("0] camera reports no serial number"));

  ptptest::responder twin;
  // An empty serial number ends up as "0" too, so two separate cameras of this model arrive at the
  // same key.
  twin.set_identity("RICOH IMAGING COMPANY, LTD.", "RICOH GR III", "");
  mtpdevice_scope other;
  ASSERT_TRUE(ptptest::setup(other, twin));
  EXPECT_EQ(str(other->camera.key), str(camera().key));
  mtpdevice_disconnect(other);
  mtpdevice_update_end(other);
}

TEST_F(MtpDeviceSetup, DuplicatePropertyCodesGetOneDescription) {
  cam.list_property(0x5007);  // FNumber again
  cam.list_property(0x5007);
  cam.list_property(0xD001);  // a code the camera lists but never describes
  connect();
  const array_t<uint16_t>& listed = dev->deviceinfo.supported_properties;
  uint64_t fnumber = 0;
  for (uint16_t code : listed) fnumber += code == 0x5007;
  // The two extra entries collapse into the one already listed. The camera's usual 10 codes plus
  // 0xD001 give 11, and 0xD001 takes a slot in deviceprops even though the camera never describes
  // it.
  EXPECT_EQ(fnumber, 1u);
  EXPECT_EQ(array_size(listed), 11u);
  EXPECT_EQ(hashtable_size(dev->deviceprops), 11u);
  EXPECT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_Aperture].value), "5.6");
}

TEST_F(MtpDeviceSetup, ObjectPropertiesAreAskedPerCaptureFormat) {
  {
    // No capture formats: nothing is asked.
    cam.list_operation(0x9801, true);
    cam.set_capture_formats({});
    ASSERT_TRUE(setup());
    EXPECT_EQ(array_size(dev->deviceinfo.object_properties), 0u);
    EXPECT_EQ(cam.count(0x9801), 0u);
  }
  mtpdevice_disconnect(dev);
  cam.set_capture_formats({0x3801, 0x3000});
  cam.set_object_properties(0x3801, {0xDC41, 0xDC07});
  cam.clear_calls();
  // The second format's list arrives with a count far beyond its bytes.
  cam.add_fault({0x9801, 0x3000, 0, 1, ptptest::fault_kind_t::BadCount, 0, 0});
  tltest::log_capture log;
  ASSERT_TRUE(setup());
  EXPECT_EQ(cam.count(0x9801), 2u);
  ASSERT_EQ(array_size(dev->deviceinfo.object_properties), 2u);
  // A format whose query failed still gets an empty list. Object properties are looked up by the
  // format's index in capture_formats, so leaving out an entry would shift the lists of the
  // formats after it.
  EXPECT_EQ(array_size(array_get(dev->deviceinfo.object_properties, 0)), 2u);
  EXPECT_EQ(array_size(array_get(dev->deviceinfo.object_properties, 1)), 0u);
  EXPECT_TRUE(log.contains("failed to query object properties for format: Undefined"));
  EXPECT_TRUE(
      mtpdeviceinfo_is_supported(dev->deviceinfo, mtpformat_t(0x3801), MTPPROPERTY_PersistentUniqueObjectIdentifier));
}

TEST_F(MtpDeviceSetup, OrderlyDisconnectFailsTheRunningCapture) {
  ptptest::capture_script_t never;
  // With -1 the scripted capture does not finish by itself, which keeps it pending until the
  // disconnect.
  never.polls = -1;
  cam.set_capture(never);
  connect();
  dev->hooks.disconnect = counting_disconnect;
  mtpdevice_capture(dev, cameratest::text("shoot"), 7);
  ASSERT_TRUE(camera().capture.is_pending);
  EXPECT_EQ(camera().status, CAMERASTATUS_Busy);

  tltest::log_capture log;
  mtpdevice_disconnect(dev);
  EXPECT_EQ(g_disconnect_calls, 1);
  EXPECT_TRUE(log.contains("12345] capture failed"));
  // A caller waiting for task 7 must get an answer, so the disconnect itself files the task as
  // completed with ok false and counts the photo as failed.
  ASSERT_EQ(array_size(dev->completed_tasks), 1u);
  EXPECT_EQ(array_get(dev->completed_tasks, 0).task_id, 7u);
  EXPECT_FALSE(array_get(dev->completed_tasks, 0).ok);
  EXPECT_EQ(camera().num_photos_failed, 1u);
  EXPECT_EQ(camera().status, CAMERASTATUS_Disconnected);
  EXPECT_EQ(camera().power.source, CAMERAPOWERSOURCE_Unknown);
  EXPECT_FALSE(dev->is_connected);
}

TEST_F(MtpDeviceSetup, QueuedDownloadsAreCancelledAtDisconnect) {
  connect();
  ptptest::object_t o;
  o.bytes.assign(100, 1);
  // Passing true announces the object to the device, which then queues a download for it in the
  // next cycle without a task of its own.
  cam.add_object(o, true);
  cycle_after(100);
  ASSERT_EQ(array_size(dev->pending_downloads), 1u);
  EXPECT_EQ(camera().status, CAMERASTATUS_Busy);
  // The same photo is now queued twice, once automatically and once for task 9, hence the 2 in the
  // log line.
  ASSERT_TRUE(mtpdevice_download(dev, *array_get(dev->objects, 0), 9));

  tltest::log_capture log;
  mtpdevice_disconnect(dev);
  EXPECT_TRUE(log.contains("12345] PTP device has pending downloads: 2"));
  EXPECT_EQ(array_size(dev->pending_downloads), 0u);
  // Both entries are dropped, but only the requested one has a caller to tell, so a single task is
  // completed.
  ASSERT_EQ(array_size(dev->completed_tasks), 1u);
  EXPECT_EQ(array_get(dev->completed_tasks, 0).task_id, 9u);
  EXPECT_FALSE(array_get(dev->completed_tasks, 0).ok);
  EXPECT_EQ(camera().status, CAMERASTATUS_Disconnected);
}

TEST_F(MtpDeviceSetup, LostDuringABulbExposureSendsNothing) {
  connect();
  // The standard set has no bulb hooks, so the test supplies a working pair and switches bulb on
  // by hand before it starts the 30 second exposure as task 3.
  dev->hooks.bulb_start = bulb_start_ok;
  dev->hooks.bulb_stop = counting_bulb_stop;
  dev->hooks.disconnect = counting_disconnect;
  mtpdevice_update_bulb(dev, true);
  mtpdevice_bulb_capture(dev, cameratest::text("long"), 30, TIMEUNIT_Seconds, 3);
  ASSERT_TRUE(camera().bulb.is_pending);

  cam.set_lost(true);
  // Counted before the loss is reported. A lost camera can no longer answer, so mtpdevice_lost
  // must neither stop the bulb nor run the disconnect hook, and no command may be added to this
  // count.
  const size_t calls = cam.calls().size();
  mtpdevice_lost(dev);
  EXPECT_EQ(g_bulb_stop_calls, 0);
  EXPECT_EQ(g_disconnect_calls, 0);
  EXPECT_EQ(cam.calls().size(), calls);
  ASSERT_EQ(array_size(dev->completed_tasks), 1u);
  EXPECT_EQ(array_get(dev->completed_tasks, 0).task_id, 3u);
  EXPECT_FALSE(array_get(dev->completed_tasks, 0).ok);
  EXPECT_EQ(camera().status, CAMERASTATUS_Lost);
  // 31 seconds pass the end of the 30 second exposure. Had the loss left the exposure pending,
  // this cycle would be the one to call bulb_stop. The Lost status also has to survive the cycle.
  cycle_after(31000);
  EXPECT_EQ(camera().status, CAMERASTATUS_Lost);
  EXPECT_EQ(g_bulb_stop_calls, 0);
}

// Every maker's camera is usable with the standard operations, through its
// own hook set where one exists; a camera that speaks none of its maker's
// vendor operations gets that set's standard base.
TEST_F(MtpDeviceSetup, EveryMakerGetsAWorkingHookSet) {
  // What one camera is expected to end up with. The defaults describe the standard set, so a row
  // may stop after the protocol, as the Acme one does. A null in a hook column means that the hook
  // must stay empty.
  struct row {
    const char* manufacturer;
    const char* model;
    mtpprotocol_t protocol;
    void (*poll)(mtpdevice_t&) = mtpdevice_generic_poll;
    bool (*record_error)(mtpdevice_t&, mtpcommand_t, mtpresponse_t) = mtpdevice_generic_record_error;
    void (*handle_event)(mtpdevice_t&, mtpevent_t, uint32_t) = mtpdevice_generic_handle_event;
    bool (*setup)(mtpdevice_t&) = nullptr;
    void (*compute_str)(mtpdevice_t&, string_t&, const mtpdatavalue_t&,
                        mtpproperty_t) = mtpdevice_generic_compute_property_str;
    bool battery = true;
  };
  // Sony appears twice because the model decides between two protocols for the same manufacturer
  // text: ILCE-7M3 gets SonyAlpha, UMC-R10C gets SonyUMC.
  const row rows[] = {
      {"Canon Inc.", "Canon EOS R5", MTPPROTOCOL_Canon, mtpdevice_generic_poll, mtpdevice_canon_record_error, nullptr,
       mtpdevice_canon_setup, mtpdevice_canon_compute_property_str},
      {"FUJIFILM", "X-T4", MTPPROTOCOL_Fujifilm, mtpdevice_generic_poll, mtpdevice_generic_record_error,
       mtpdevice_generic_handle_event, mtpdevice_fujifilm_setup, mtpdevice_generic_compute_property_str, false},
      {"Nikon Corporation", "Z 6_2", MTPPROTOCOL_Nikon, mtpdevice_generic_poll, mtpdevice_nikon_record_error,
       mtpdevice_nikon_handle_event, mtpdevice_nikon_setup, mtpdevice_nikon_compute_property_str},
      {"Sony Corporation", "ILCE-7M3", MTPPROTOCOL_SonyAlpha, mtpdevice_sony_poll, mtpdevice_sony_record_error,
       mtpdevice_sony_handle_event, mtpdevice_sony_setup, mtpdevice_sony_compute_property_str},
      {"Sony Corporation", "UMC-R10C", MTPPROTOCOL_SonyUMC, mtpdevice_generic_poll, mtpdevice_generic_record_error,
       nullptr, nullptr, mtpdevice_umc_compute_property_str, false},
      {"Acme Optical", "Box 1", MTPPROTOCOL_Standard},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.manufacturer);
    ptptest::responder c;
    c.set_identity(r.manufacturer, r.model, "77");
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_EQ(d->protocol, r.protocol);
    EXPECT_EQ(d->hooks.poll, r.poll);
    EXPECT_EQ(d->hooks.record_error, r.record_error);
    EXPECT_EQ(d->hooks.handle_event, r.handle_event);
    EXPECT_EQ(d->hooks.setup, r.setup);
    EXPECT_EQ(d->hooks.compute_str, r.compute_str);
    EXPECT_EQ(d->hooks.check_battery != nullptr, r.battery);
    EXPECT_EQ(d->camera.status, CAMERASTATUS_Ready);
    mtpdevice_update_begin(d);
    // The expected text is the same for each row, so whichever compute_str is installed must print
    // this shutter speed alike.
    EXPECT_EQ(str(d->camera.properties[CAMERAPROPERTYTYPE_ShutterSpeed].value), "1/125");
    mtpdevice_update_end(d);
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}
