// The Fujifilm hook set through the scripted camera: its slots and the
// capability flags that follow, and a capture that ends with its photo
// downloaded, with and without CaptureComplete.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mtpdevice_test_support.h"
#include "tl/mtp/mtpfujifilm.h"

using namespace tl;

namespace {

class MtpFujifilm : public mtpdevicetest::device_test {
 protected:
  void SetUp() override {
    device_test::SetUp();
    cam.set_identity("FUJIFILM", "X-T4", "93C0123");
  }
};

}  // namespace

// Set-up and connect succeed without traffic; events reach the standard
// event hook; there is no battery check even with BatteryLevel listed, and
// the clock and partial-object hooks follow what the camera lists.
TEST_F(MtpFujifilm, SlotsAndCapabilities) {
  struct row {
    const char* name;
    bool partial, datetime;
  };
  const row rows[] = {{"everything listed", true, true}, {"no partial object, no clock", false, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    cam.list_operation(0x101B, r.partial);
    if (!r.datetime) cam.remove_property(0x5011);
    ASSERT_TRUE(setup());
    const mtpdevicehooks_t& h = dev->hooks;
    EXPECT_EQ(dev->protocol, MTPPROTOCOL_Fujifilm);
    EXPECT_EQ(h.setup, mtpdevice_fujifilm_setup);
    EXPECT_EQ(h.connect, mtpdevice_fujifilm_connect);
    EXPECT_EQ(h.disconnect, nullptr);
    EXPECT_EQ(h.read_devicepropdesc, mtpdevice_generic_read_devicepropdesc);
    EXPECT_EQ(h.read_devicepropvalue, mtpdevice_generic_read_devicepropvalue);
    EXPECT_EQ(h.write_devicepropvalue, mtpdevice_generic_write_devicepropvalue);
    EXPECT_EQ(h.poll, mtpdevice_generic_poll);
    EXPECT_EQ(h.handle_event, mtpdevice_generic_handle_event);
    EXPECT_EQ(h.capture, mtpdevice_generic_capture);
    EXPECT_EQ(h.bulb_start, nullptr);
    EXPECT_EQ(h.download, mtpdevice_generic_download);
    EXPECT_EQ(h.download_file == mtpdevice_generic_download_file, r.partial);
    EXPECT_EQ(h.download_file == nullptr, !r.partial);
    EXPECT_EQ(h.acknowledge_download, nullptr);
    EXPECT_EQ(h.delete_handle, mtpdevice_generic_delete_handle);
    EXPECT_EQ(h.delete_object, mtpdevice_generic_delete_object);
    EXPECT_EQ(h.focus, nullptr);
    EXPECT_EQ(h.check_battery, nullptr);
    EXPECT_EQ(h.get_datetime == mtpdevice_generic_get_datetime, r.datetime);
    EXPECT_EQ(h.set_datetime == mtpdevice_generic_set_datetime, r.datetime);
    EXPECT_EQ(h.enable_liveview, nullptr);
    EXPECT_EQ(h.enable_video, nullptr);
    EXPECT_EQ(h.format, mtpdevice_generic_format);
    EXPECT_EQ(h.shutterbutton, nullptr);
    EXPECT_EQ(h.powerzoom_position, nullptr);
    EXPECT_EQ(h.get_storage_ids, mtpdevice_generic_get_storage_ids);
    EXPECT_EQ(h.compute_str, mtpdevice_generic_compute_property_str);
    EXPECT_EQ(h.record_error, mtpdevice_generic_record_error);
    EXPECT_EQ(h.record_zero_read, mtpdevice_generic_record_zero_read);
    const camera_t& c = camera();
    EXPECT_FALSE(c.autofocus.is_supported);
    EXPECT_FALSE(c.liveview.is_supported);
    EXPECT_FALSE(c.bulb.is_supported);
    EXPECT_FALSE(c.video.is_supported);
    EXPECT_FALSE(c.shutterbutton.is_supported);
    EXPECT_FALSE(c.powerzoom.is_supported);
    EXPECT_EQ(c.status, CAMERASTATUS_Ready);
    // Set-up and connect talked to the camera only through the standard session.
    for (const ptptest::call_t& call : cam.calls()) EXPECT_LT(call.code, 0x9000);
    cycle_after(1000);
    EXPECT_EQ(c.power.source, CAMERAPOWERSOURCE_Unknown);
    EXPECT_EQ(mtpdevicetest::str(c.properties[CAMERAPROPERTYTYPE_Aperture].value), "5.6");
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
    cam.clear_calls();
  }
}

// ObjectAdded adds the photo and CaptureComplete (or, on a camera without
// it, the photo itself) ends the capture; the photo is then downloaded.
TEST_F(MtpFujifilm, CaptureEndsWithItsPhotoDownloaded) {
  for (bool complete_event : {true, false}) {
    SCOPED_TRACE(complete_event);
    cam.list_event(0x400D, complete_event);
    ptptest::capture_script_t script;
    script.polls = 1;
    ptptest::object_t photo;
    photo.filename = complete_event ? "DSCF0001.JPG" : "DSCF0002.JPG";
    photo.bytes = ptptest::bytes_t(2048, 0x3C);
    script.objects = {photo};
    script.complete_event = complete_event;
    cam.set_capture(script);
    connect();
    const uint32_t taken = camera().num_photos_taken;
    const uint32_t saved = camera().num_downloads_complete;
    const uint32_t task = complete_event ? 1 : 2;
    mtpdevice_capture(dev, tltest::text("studio"), task);
    for (int i = 0; i < 20 && !has_task(task); ++i) cycle_after(1000);
    EXPECT_TRUE(task_done(task, true));
    EXPECT_EQ(camera().num_photos_taken, taken + 1);
    EXPECT_GE(run_downloads(), 1);
    EXPECT_EQ(camera().num_downloads_complete, saved + 1);
    mtpdevice_disconnect(dev);
    mtpdevice_update_end(dev);
  }
}
