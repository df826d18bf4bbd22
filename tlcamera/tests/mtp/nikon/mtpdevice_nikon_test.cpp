// The Nikon hook set through the scripted camera's Nikon body: installation,
// model constants and corrections, connect and application mode, the
// GetEvent poll with malformed answers, DeviceReady and the SDRAM events.
//
// [SECTION] Installation
// [SECTION] Connect and application mode
// [SECTION] Polling
// [SECTION] DeviceReady
// [SECTION] Events and acknowledgements
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtp_test_support.h"
#include "mtpdevice_test_support.h"
#include "nikoncamera.h"
#include "tl/mtp/mtpnikon.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using ptptest::bytes_t;
using ptptest::event_t;

namespace {

// The hook is a plain function without a context argument, so its calls are counted in a global
// that SetUp resets.
int g_bulb_stops = 0;
// Answers true so that the caller sees the shutter as closed, without sending anything to the
// camera.
bool counting_nikon_bulb_stop(mtpdevice_t&) {
  ++g_bulb_stops;
  return true;
}

int g_pipe_events = 0;
// An interrupt pipe that always has one more ObjectAdded, up to three.
bool pipe_getevent(mtpdeviceevent_t& e, void*) {
  // Answering false is what ends a drain loop; the three events before that carry the parameters
  // 101, 102 and 103.
  if (g_pipe_events >= 3) return false;
  ++g_pipe_events;
  e.code = MTPEVENT_ObjectAdded;
  e.param = 100 + uint32_t(g_pipe_events);
  return true;
}

// Adds the Nikon body to the scripted camera and offers helpers that look at the commands the
// camera received.
class MtpNikon : public device_test {
 protected:
  ptptest::nikoncamera nikon{cam};

  void SetUp() override {
    device_test::SetUp();
    // The globals outlive a single test, so they start from zero each time.
    g_bulb_stops = 0;
    g_pipe_events = 0;
  }
  // The connected camera with its first cycle done and the call log empty.
  void connect_quiet() {
    connect();
    // Commands sent while connecting would otherwise be included in the results of cam.count() and
    // sent().
    cam.clear_calls();
  }
  // Counts calls by command and first parameter only; later parameters are ignored and calls
  // without parameters never match. For property commands the first parameter is the property
  // code, which lets a test count the reads of one property.
  size_t sent(uint16_t code, uint32_t param) const {
    size_t n = 0;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == code && !c.params.empty() && c.params[0] == param) ++n;
    return n;
  }
};

}  // namespace

// ---- [SECTION] Installation ---------------------------------------------------------------------

TEST_F(MtpNikon, InstallsTheNikonLayerOverTheStandardSet) {
  // Setup alone installs the hooks and picks protocol and model, so no connection is made here.
  ASSERT_TRUE(setup());
  EXPECT_EQ(dev->protocol, MTPPROTOCOL_Nikon);
  EXPECT_EQ(dev->model, MTPMODEL_Nikon_D5300);
  // The set is layered: Nikon functions replace some standard hooks, while capture, download and
  // the storage list keep the generic ones. A hook moved from one layer to the other has to be
  // changed here too.
  const mtpdevicehooks_t& h = dev->hooks;
  EXPECT_EQ(h.setup, mtpdevice_nikon_setup);
  EXPECT_EQ(h.connect, mtpdevice_nikon_connect);
  EXPECT_EQ(h.disconnect, mtpdevice_nikon_disconnect);
  EXPECT_EQ(h.poll, mtpdevice_nikon_poll);
  EXPECT_EQ(h.handle_event, mtpdevice_nikon_handle_event);
  EXPECT_EQ(h.acknowledge_download, mtpdevice_nikon_acknowledge_download);
  EXPECT_EQ(h.record_error, mtpdevice_nikon_record_error);
  EXPECT_EQ(h.capture, mtpdevice_generic_capture);
  EXPECT_EQ(h.download, mtpdevice_generic_download);
  EXPECT_EQ(h.download_file, mtpdevice_generic_download_file);
  EXPECT_EQ(h.format, mtpdevice_nikon_format);
  EXPECT_EQ(h.get_storage_ids, mtpdevice_generic_get_storage_ids);
  EXPECT_EQ(h.compute_str, mtpdevice_nikon_compute_property_str);
  EXPECT_EQ(h.record_zero_read, mtpdevice_generic_record_zero_read);
  EXPECT_EQ(h.bulb_start, nullptr);
  // The D5300's constants.
  EXPECT_EQ(dev->nikon.liveview_offset, 384);
  EXPECT_EQ(dev->nikon.liveview_header_offset, 8);
  EXPECT_EQ(dev->nikon.liveview_size, 2u);
  EXPECT_EQ(dev->nikon.liveview_zoom, 5u);
  EXPECT_EQ(dev->nikon.sdram_handle, 0u);
}

TEST_F(MtpNikon, WithoutGetEventTheStandardPollStays) {
  // The operation list must change before setup, because that is when the poll hook is chosen.
  // Without GetEvent there is nothing for the Nikon poll to ask.
  cam.list_operation(ptptest::NIKON_GetEvent, false);
  ASSERT_TRUE(setup());
  EXPECT_EQ(dev->hooks.poll, mtpdevice_generic_poll);
}

// One row of the constants that setup derives from the model; the columns follow the nikon fields
// checked in the loop below.
struct model_case_t {
  mtpmodel_t model;
  int32_t offset;
  int32_t header;
  uint32_t size;
  uint32_t zoom;
  uint32_t sdram;
};

TEST(MtpNikonModels, PerModelConstants) {
  // The rows take models from different groups, old and new. An unknown model gets the same values
  // as the Z 9, and only the D80 and D200 rows have a fixed SDRAM handle, 0xFFFF0001.
  const model_case_t cases[] = {
      {MTPMODEL_Nikon_D3, 64, 0, 2, 5, 0},
      {MTPMODEL_Nikon_D3s, 128, 0, 2, 5, 0},
      {MTPMODEL_Nikon_D80, 384, 0, 2, 1024, 0xFFFF0001},
      {MTPMODEL_Nikon_D200, 384, 0, 2, 1024, 0xFFFF0001},
      {MTPMODEL_Nikon_D4, 384, 0, 2, 4, 0},
      {MTPMODEL_Nikon_D850, 384, 8, 3, 6, 0},
      {MTPMODEL_Nikon_D3500, 384, 8, 2, 1024, 0},
      {MTPMODEL_Nikon_D7500, 384, 8, 3, 6, 0},
      {MTPMODEL_Nikon_Df, 384, 8, 2, 3, 0},
      {MTPMODEL_Nikon_Z_5, 384, 8, 3, 720, 0},
      {MTPMODEL_Nikon_Z_9, 384, 8, 3, 1024, 0},
      {MTPMODEL_Unknown, 384, 8, 3, 1024, 0},
  };
  for (const model_case_t& c : cases) {
    SCOPED_TRACE(str(mtpmodel_to_str(c.model)));
    mtpdevice_scope d;
    d->model = c.model;
    // Called directly on a bare device, so the model is the only thing that can decide the
    // constants.
    EXPECT_TRUE(mtpdevice_nikon_setup(d));
    EXPECT_EQ(d->nikon.liveview_offset, c.offset);
    EXPECT_EQ(d->nikon.liveview_header_offset, c.header);
    EXPECT_EQ(d->nikon.liveview_size, c.size);
    EXPECT_EQ(d->nikon.liveview_zoom, c.zoom);
    EXPECT_EQ(d->nikon.sdram_handle, c.sdram);
  }
}

// What setup should do to the supported list for one model text; gains_liveview stands for all
// five live view codes checked together.
struct correction_case_t {
  const char* model_text;
  bool gains_liveview;
  bool keeps_capture_in_media;
};

// MtpNikon is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class MtpNikonCorrections : public MtpNikon, public ::testing::WithParamInterface<correction_case_t> {};

TEST_P(MtpNikonCorrections, ModelCorrections) {
  const correction_case_t& c = GetParam();
  cam.set_identity("Nikon Corporation", c.model_text, "1");
  // Listed for every model, so its absence after setup means that a correction removed it.
  cam.list_operation(ptptest::NIKON_InitiateCaptureRecInMedia, true);
  ASSERT_TRUE(setup());
  const mtpdeviceinfo_t& info = dev->deviceinfo;
  EXPECT_EQ(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_GetLiveViewImage), c.gains_liveview);
  EXPECT_EQ(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_StartLiveView), c.gains_liveview);
  EXPECT_EQ(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_EndLiveView), c.gains_liveview);
  EXPECT_EQ(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_MfDrive), c.gains_liveview);
  EXPECT_EQ(mtpdeviceinfo_is_supported(info, MTPPROPERTY_Nikon_LiveViewStatus), c.gains_liveview);
  EXPECT_EQ(mtpdeviceinfo_is_supported(info, MTPCOMMAND_Nikon_InitiateCaptureRecInMedia), c.keeps_capture_in_media);
}

// The live view correction goes by the shape of the text: D3, one more digit, then 00. D300 is one
// character too short and D35000 one too long, so neither gains anything. D3X is the row that
// loses capture in media instead.
INSTANTIATE_TEST_SUITE_P(
    Models, MtpNikonCorrections,
    ::testing::Values(correction_case_t{"D3500", true, true}, correction_case_t{"D3000", true, true},
                      correction_case_t{"D3900", true, true},  // no such model, the text matches
                      correction_case_t{"D3X", false, false}, correction_case_t{"D300", false, true},
                      correction_case_t{"D35000", false, true}, correction_case_t{"D5300", false, true}));

TEST_F(MtpNikon, VendorPropertyCodesGetDescriptions) {
  cam.list_operation(ptptest::NIKON_GetVendorPropCodes, true);
  // The codes have to be known before setup, which asks for them and fetches a description for
  // each. As the newer vendor code command is not listed, it must not be sent.
  nikon.set_vendor_prop_codes({0xD0E0, 0xD1F0, 0xD0E1});
  ASSERT_TRUE(setup());
  EXPECT_NE(mtpdevice_find_deviceprop(dev, mtpproperty_t(0xD0E0)), nullptr);
  EXPECT_NE(mtpdevice_find_deviceprop(dev, mtpproperty_t(0xD0E1)), nullptr);
  EXPECT_NE(mtpdevice_find_deviceprop(dev, MTPPROPERTY_Nikon_ApplicationMode), nullptr);
  EXPECT_EQ(cam.count(ptptest::NIKON_GetVendorCodes), 0u);
}

TEST_F(MtpNikon, NewerCamerasListVendorCodesAsWords) {
  cam.list_operation(ptptest::NIKON_GetVendorCodes, true);
  // Little endian: a 32-bit count of 2, then two 32-bit elements, 0x0000D0E2 and 0x0001D0E3. The
  // set upper half of the second shows that it is cut off.
  bytes_t payload = {2, 0, 0, 0, 0xE2, 0xD0, 0, 0, 0xE3, 0xD0, 0x01, 0x00};
  nikon.set_vendor_codes_payload(payload);
  ASSERT_TRUE(setup());
  // The newer command is sent exactly once, with 0x0D as its first parameter.
  EXPECT_EQ(sent(ptptest::NIKON_GetVendorCodes, 0x0D), 1u);
  EXPECT_NE(mtpdevice_find_deviceprop(dev, mtpproperty_t(0xD0E2)), nullptr);
  // Only the low 16 bits of an element name a property.
  EXPECT_NE(mtpdevice_find_deviceprop(dev, mtpproperty_t(0xD0E3)), nullptr);
}

TEST_F(MtpNikon, AVendorListLongerThanItsAnswerAddsNothing) {
  tltest::log_capture log;
  cam.list_operation(ptptest::NIKON_GetVendorPropCodes, true);
  cam.list_operation(ptptest::NIKON_GetVendorCodes, true);
  // The count reads as 0xFFFFFFF0, but only two bytes follow it, less than one element. The list
  // must be rejected by comparing the count with the bytes received.
  bytes_t huge_count = {0xF0, 0xFF, 0xFF, 0xFF, 0xE0, 0xD0};
  nikon.set_vendor_codes_payload(huge_count);
  ptptest::fault_t f;
  f.code = ptptest::NIKON_GetVendorPropCodes;
  // The older command gets a bad count as well, so neither way of asking yields a usable list.
  // 0xD0E0 occurs in both answers, and finding no description for it shows that nothing was taken
  // from either.
  f.kind = ptptest::fault_kind_t::BadCount;
  cam.add_fault(f);
  nikon.set_vendor_prop_codes({0xD0E0});
  // A bad vendor list costs only the extra properties; setup itself still succeeds.
  ASSERT_TRUE(setup());
  EXPECT_TRUE(log.contains("failed to read Nikon vendor property codes"));
  EXPECT_EQ(mtpdevice_find_deviceprop(dev, mtpproperty_t(0xD0E0)), nullptr);
}

// ---- [SECTION] Connect and application mode -----------------------------------------------------

TEST_F(MtpNikon, ConnectEntersApplicationModeAndDisconnectLeavesIt) {
  tltest::log_capture log;
  // Keeps setup and connect apart so that stale state can be planted between them.
  options.auto_connect = false;
  ASSERT_TRUE(setup());
  // Leftovers as from an earlier session; connect has to replace both, or the new session would
  // act on old choices.
  dev->nikon.recording_media = 1;
  dev->nikon.storage_override = 2;
  ASSERT_TRUE(mtpdevice_connect(dev));
  EXPECT_EQ(dev->nikon.recording_media, 0u) << "read again from the camera";
  EXPECT_EQ(cam.property_value(ptptest::NIKON_RecordingMedia), ptptest::value_t(1)) << "Disk chosen";
  EXPECT_EQ(dev->nikon.storage_override, -1);
  EXPECT_EQ(sent(ptptest::NIKON_ChangeCameraMode, 0), 1u);
  EXPECT_EQ(sent(ptptest::NIKON_DeleteImagesInSdram, 0), 1u);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_ApplicationMode), ptptest::value_t(1));
  EXPECT_TRUE(log.contains("Nikon device ApplicationMode: enabled"));
  EXPECT_TRUE(log.contains("Nikon USB speed: 1 - High Speed"));
  // The flag is down again once connect returns, although the camera's own property stays at 1. It
  // therefore does not tell whether application mode is on.
  EXPECT_FALSE(dev->nikon.in_appmode);

  mtpdevice_disconnect(dev);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_ApplicationMode), ptptest::value_t(0));
  EXPECT_TRUE(log.contains("Nikon device ApplicationMode: disabled"));
}

TEST_F(MtpNikon, UnknownUsbSpeedIsLoggedAsItsNumber) {
  tltest::log_capture log;
  ptptest::property_t speed;
  speed.code = ptptest::NIKON_USBSpeed;
  speed.datatype = 0x0002;
  speed.getset = 0;
  // A speed without a name falls back to its number in the text part, which gives "7 - 7".
  speed.current = 7;
  speed.default_value = 7;
  cam.add_property(speed);
  connect();
  EXPECT_TRUE(log.contains("Nikon USB speed: 7 - 7"));
}

TEST_F(MtpNikon, ApplicationModeWithoutTheWantedValueIsAnError) {
  tltest::log_capture log;
  ptptest::property_t mode;
  mode.code = ptptest::NIKON_ApplicationMode;
  mode.datatype = 0x0002;
  mode.current = 0;
  mode.form = 2;
  // Enabling needs the value 1, which this list leaves out, so the switch fails before the camera
  // could accept it.
  mode.values = {0, 2};
  cam.add_property(mode);
  connect();
  EXPECT_TRUE(log.contains("failed to enable Nikon device ApplicationMode"));
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready) << "the session goes on";
}

TEST_F(MtpNikon, ARefusedApplicationModeIsNotCounted) {
  tltest::log_capture log;
  ptptest::fault_t f;
  f.code = 0x1016;  // SetDevicePropValue
  // The fault is narrowed to this one property, so other property writes during connect still go
  // through and the log line can only come from the mode switch.
  f.param = ptptest::NIKON_ApplicationMode;
  f.response = ptptest::GENERAL_ERROR;
  cam.add_fault(f);
  connect();
  EXPECT_TRUE(log.contains("failed to enable Nikon device ApplicationMode"));
  EXPECT_EQ(dev->num_minor_errors, 0);
  EXPECT_EQ(dev->num_fatal_errors, 0);
  EXPECT_FALSE(mtpdevice_has_failed(dev));
  // Outside application mode the same answer counts.
  EXPECT_TRUE(mtpdevice_nikon_record_error(dev, MTPCOMMAND_SetDevicePropValue, MTPRESPONSE_General_Error));
  EXPECT_EQ(dev->num_minor_errors, 1);
}

// ---- [SECTION] Polling --------------------------------------------------------------------------

TEST_F(MtpNikon, CaptureEndsThroughGetEvent) {
  connect_quiet();
  mtpdevice_capture(dev, cameratest::text(""), 9);
  ASSERT_TRUE(camera().capture.is_pending);
  // The photo and the end of the capture may take several polls, so up to four cycles are allowed,
  // stopping as soon as task 9 has reported.
  for (int i = 0; i < 4 && !has_task(9); ++i) cycle_after(200);
  EXPECT_TRUE(task_done(9, true));
  EXPECT_EQ(array_size(dev->objects), 1u);
  // Only a lower bound, since the number of cycles above is not fixed.
  EXPECT_GE(cam.count(ptptest::NIKON_DeviceReady), 1u);
  EXPECT_GE(nikon.num_getevents(), 1u);
}

TEST_F(MtpNikon, PollDropsInterruptEventsAndReadsNoProperties) {
  connect_quiet();
  // Swapped in after connecting, so the three events are there for the one cycle under test.
  dev->getevent = pipe_getevent;
  cycle_after(1000);
  EXPECT_EQ(g_pipe_events, 3) << "the pipe is drained";
  EXPECT_EQ(array_size(dev->objects), 0u) << "and what it held dropped";
  // A dropped event must not cause any query about its object either.
  EXPECT_EQ(cam.count(0x1008), 0u);
  EXPECT_EQ(cam.count(0x1015), 0u) << "no property is read without DevicePropChanged";
  cam.set_property_value(0x5007, 800, true);
  cycle_after(1000);
  // Either of the two reading commands will do, but together they may be sent only once for the
  // changed property.
  EXPECT_EQ(sent(0x1014, 0x5007) + sent(0x1015, 0x5007), 1u);
  // The aperture is sent in hundredths, so 800 becomes "8".
  EXPECT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_Aperture].value), "8");
}

// A payload, the number of events that should be handled and the expected log text. A null error
// means that no line mentioning a Nikon event may appear.
struct getevent_case_t {
  const char* name;
  bytes_t payload;
  uint64_t handled;
  const char* error;  // the Error line, or null
};

// Builds n valid records, then overwrites the leading 16-bit little-endian count with any number
// and appends extra filler bytes. Count and content can thus disagree: records(5, 3, 0) claims
// five and holds three.
bytes_t records(uint16_t count, size_t n, size_t extra) {
  std::vector<event_t> events;
  for (size_t i = 0; i < n; ++i) events.push_back(event_t{0xC1F0, {uint32_t(i)}});
  bytes_t b = ptptest::nikon_event_payload(events);
  b[0] = uint8_t(count);
  b[1] = uint8_t(count >> 8);
  b.insert(b.end(), extra, uint8_t(0xEE));
  return b;
}

TEST_F(MtpNikon, MalformedEventListsAreReadWithinTheirBytes) {
  // The number handled is the smaller of the count and the whole records present: 5 against 3
  // gives 3, 1 against 3 gives 1, and 65535 against 70000 gives 65535. A mismatch is logged only
  // when those two differ, so three trailing bytes after two announced records pass silently. The
  // five filler bytes of the torn row do not make up a full record.
  const getevent_case_t cases[] = {
      {"count above records", records(5, 3, 0), 3, "Nikon event size mismatch: 5 (expected 3)"},
      {"count below records", records(1, 3, 0), 1, "Nikon event size mismatch: 1 (expected 3)"},
      {"largest count, two records", records(0xFFFF, 2, 0), 2, "Nikon event size mismatch: 65535 (expected 2)"},
      {"count over a torn record", records(2, 1, 5), 1, "Nikon event size mismatch: 2 (expected 1)"},
      {"trailing bytes", records(2, 2, 3), 2, nullptr},
      {"no records", records(0, 0, 0), 0, nullptr},
      {"one byte", bytes_t{1}, 0, "Nikon event list too short: 1 bytes"},
      {"oversized", records(0xFFFF, 70000, 0), 0xFFFF, "Nikon event size mismatch: 65535 (expected 70000)"},
  };
  connect_quiet();
  for (const getevent_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each row, so a message from one case cannot satisfy or spoil the next.
    tltest::log_capture log;
    mtptest::mbuf buf;
    tl::mtpbuffer_clear(buf);
    for (uint8_t byte : c.payload) tl::mtpbuffer_write(buf.get(), byte);
    // Called directly rather than through the poll, so the return value can be checked against the
    // payload alone.
    EXPECT_EQ(mtpdevice_nikon_handle_events(dev, buf), c.handled);
    if (c.error)
      EXPECT_TRUE(log.contains(c.error));
    else
      EXPECT_FALSE(log.contains("Nikon event"));
    // Handled events stay queued on the device; without this the 65535 of one row would pile up on
    // those of another.
    array_clear(dev->events);
  }
}

TEST_F(MtpNikon, AMalformedGetEventAnswerInThePollIsHandledAsFarAsItReads) {
  tltest::log_capture log;
  // Done before connecting, while the recording medium is still to be read. With SDRAM recording
  // the plain ObjectAdded events below would be ignored and no photo would arrive.
  cam.remove_property(ptptest::NIKON_RecordingMedia);  // photos announced as the card's
  connect_quiet();
  ptptest::object_t first, second;
  first.filename = "DSC_0001.JPG";
  second.filename = "DSC_0002.JPG";
  const uint32_t h1 = cam.add_object(first, false);
  const uint32_t h2 = cam.add_object(second, false);
  bytes_t payload = ptptest::nikon_event_payload({event_t{0x4002, {h1}}, event_t{0x4002, {h2}}});
  // Raises the count from 2 to 9 by its low byte alone; the high byte is already 0. Two whole
  // records remain, so both photos must still be found.
  payload[0] = 9;
  payload.push_back(0x02);  // a torn third record
  nikon.push_getevent_payload(payload);
  // Answers are handed out in order: the malformed one in the first cycle, the empty one in the
  // second.
  nikon.push_getevent_payload(bytes_t());
  cycle_after(1000);
  EXPECT_TRUE(log.contains("Nikon event size mismatch: 9 (expected 2)"));
  cycle_after(1000);  // an empty answer
  EXPECT_TRUE(log.contains("Nikon event list too short: 0 bytes"));
  EXPECT_EQ(array_size(dev->objects), 2u);
  EXPECT_FALSE(mtpdevice_has_failed(dev));
}

// ---- [SECTION] DeviceReady ----------------------------------------------------------------------

TEST_F(MtpNikon, DeviceStateChangesAreLoggedOnceAndNeverCounted) {
  connect_quiet();
  // Starts after connecting, so state changes logged on the way up are not counted.
  tltest::log_capture log;
  nikon.set_ready({ptptest::DEVICE_BUSY});
  // Two cycles with the same busy answer must give one line, because only a change of state is
  // logged.
  cycle_after(1000);
  cycle_after(1000);
  nikon.set_ready({ptptest::OK});
  cycle_after(1000);
  size_t busy = 0;
  for (const std::string& line : log.lines())
    if (line.find("Nikon device state: Device_Busy") != std::string::npos) ++busy;
  EXPECT_EQ(busy, 1u);
  EXPECT_TRUE(log.contains("Nikon device state: OK"));
  EXPECT_FALSE(log.contains("Nikon_DeviceReady")) << "no command log";
  EXPECT_EQ(dev->num_minor_errors, 0);
  // The field keeps the last answer, against which the next one is compared.
  EXPECT_EQ(dev->nikon.device_state, uint32_t(MTPRESPONSE_OK));
}

TEST_F(MtpNikon, AnErrorStateFailsThePendingCapture) {
  ptptest::capture_script_t never;
  // With no end of its own and no SDRAM announcement, the capture can be finished only by what
  // DeviceReady answers.
  never.polls = -1;
  cam.set_capture(never);
  nikon.set_sdram_announce(false);
  connect_quiet();
  mtpdevice_capture(dev, cameratest::text(""), 4);
  nikon.set_ready({ptptest::DEVICE_BUSY});
  cycle_after(1000);
  EXPECT_FALSE(has_task(4)) << "busy keeps it waiting";
  // Unlike busy, a hardware error is final: the task is reported as failed and the pending flag is
  // cleared, so a new capture can start.
  nikon.set_ready({ptptest::NIKON_HARDWARE_ERROR});
  cycle_after(1000);
  EXPECT_TRUE(task_done(4, false));
  EXPECT_FALSE(camera().capture.is_pending);
}

TEST_F(MtpNikon, DeviceReadyEndsAutofocus) {
  const uint16_t answers[] = {ptptest::OK, ptptest::NIKON_HARDWARE_ERROR};
  connect_quiet();
  uint32_t id = 20;
  for (uint16_t answer : answers) {
    SCOPED_TRACE(answer);
    // The task and its pending flag are set by hand, so no autofocus command is involved and the
    // polled answer alone decides the result. The ids are 21 and 22, which keeps the two reports
    // apart.
    ASSERT_TRUE(mtpdevice_start_task(dev, ++id, cameratest::text("autofocus")));
    camera().autofocus.is_pending = true;
    nikon.set_ready({answer});
    cycle_after(1000);
    EXPECT_TRUE(task_done(id, answer == ptptest::OK));
    EXPECT_FALSE(camera().autofocus.is_pending);
    // The first round leaves this flag true, so the second also shows that an error clears it.
    EXPECT_EQ(camera().autofocus.is_focused, answer == ptptest::OK);
  }
}

TEST_F(MtpNikon, BulbBusyWithNothingPendingClosesTheShutter) {
  tltest::log_capture log;
  connect_quiet();
  // Replaced after connecting, because setup fills in the hook set and would overwrite it.
  dev->hooks.bulb_stop = counting_nikon_bulb_stop;
  nikon.set_ready({ptptest::NIKON_BULB_RELEASE_BUSY});
  cycle_after(1000);
  EXPECT_TRUE(log.contains("inconsitent bulb mode detected"));
  // Nothing is being captured, so an open bulb exposure is a leftover, and one cycle closes it
  // exactly once.
  EXPECT_EQ(g_bulb_stops, 1);
  // Even after the stop was requested, a bulb busy answer still means not ready.
  EXPECT_FALSE(mtpdevice_nikon_check_deviceready(dev));
}

TEST_F(MtpNikon, WithoutAnExecuteCallbackTheCameraIsIdle) {
  connect_quiet();
  nikon.set_ready({ptptest::DEVICE_BUSY});
  EXPECT_FALSE(mtpdevice_nikon_check_deviceready(dev));
  // Kept and put back at the end, so that whatever runs on dev after the test body finds its
  // callback again.
  const mtpexecute_t execute = dev->execute;
  dev->execute = nullptr;
  // The camera would still answer busy, so true can only mean that it was not asked.
  EXPECT_TRUE(mtpdevice_nikon_check_deviceready(dev));
  dev->execute = execute;
}

// ---- [SECTION] Events and acknowledgements ------------------------------------------------------

TEST_F(MtpNikon, RecordingIntoSdramTakesOnlySdramEvents) {
  connect_quiet();
  // Set after connecting, as connect reads the medium again and would replace it.
  dev->nikon.recording_media = 1;
  const uint32_t card = cam.add_object(ptptest::object_t(), false);
  const uint32_t ram = cam.add_object(ptptest::object_t(), false);
  // Both objects exist on the camera, so the choice between them rests on the event code alone.
  // The one kept is also marked as held in memory, not on the card.
  cam.push_event(0x4002, {card});
  cam.push_event(ptptest::NIKON_ObjectAddedInSdram, {ram});
  cycle_after(1000);
  ASSERT_EQ(array_size(dev->objects), 1u);
  EXPECT_EQ(array_get(dev->objects, 0)->info.handle, ram);
  EXPECT_TRUE(array_get(dev->objects, 0)->in_memory);
}

TEST_F(MtpNikon, AFixedSdramHandleWinsOverTheEventParameter) {
  cam.set_identity("Nikon Corporation", "D80", "8");
  ptptest::object_t photo;
  // The object has the handle fixed for the D80 in the model constants. The event names 77
  // instead, which must be ignored.
  photo.handle = 0xFFFF0001;
  cam.add_object(photo, false);
  connect_quiet();
  // Without this model there is no fixed handle, and the check below would say nothing about it.
  ASSERT_EQ(dev->model, MTPMODEL_Nikon_D80);
  cam.push_event(ptptest::NIKON_ObjectAddedInSdram, {77});
  cycle_after(1000);
  ASSERT_EQ(array_size(dev->objects), 1u);
  EXPECT_EQ(array_get(dev->objects, 0)->info.handle, 0xFFFF0001u);
}

TEST_F(MtpNikon, SdramCaptureCompleteEndsTheCapture) {
  ptptest::capture_script_t never;
  never.polls = -1;
  cam.set_capture(never);
  nikon.set_sdram_announce(false);
  connect_quiet();
  // The value 2 also counts as recording into SDRAM here, as 1 does for added objects.
  dev->nikon.recording_media = 2;
  mtpdevice_capture(dev, cameratest::text(""), 3);
  cam.push_event(0x400D);
  cycle_after(1000);
  EXPECT_FALSE(has_task(3)) << "the card's CaptureComplete is not this capture's";
  // The same pending capture ends with success once the SDRAM variant of the event arrives.
  cam.push_event(ptptest::NIKON_CaptureCompleteRecInSdram);
  cycle_after(1000);
  EXPECT_TRUE(task_done(3, true));
}

TEST_F(MtpNikon, OnlyAnSdramPhotoNotDownloadedIsFreed) {
  connect_quiet();
  // The arguments after the handle are in memory and downloaded. Photo 5 is in memory but already
  // fetched, photo 6 was never in memory, so neither leads to a delete; only photo 7, in memory
  // and not fetched, does.
  mtpdevice_nikon_acknowledge_download(dev, 5, true, true);
  mtpdevice_nikon_acknowledge_download(dev, 6, false, false);
  EXPECT_EQ(cam.count(ptptest::NIKON_DeleteImagesInSdram), 0u);
  mtpdevice_nikon_acknowledge_download(dev, 7, true, false);
  EXPECT_EQ(sent(ptptest::NIKON_DeleteImagesInSdram, 7), 1u);
}
