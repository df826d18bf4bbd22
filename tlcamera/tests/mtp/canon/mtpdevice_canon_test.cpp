// The Canon EOS set through the scripted EOS body: its slots and their
// fallbacks, DeviceInfoEx, the EOS R's chunks, set-up with its two GetEvent
// polls and the objects it defers, connect, disconnect and the error
// exemptions.
//
// [SECTION] Installation
// [SECTION] Set-up
// [SECTION] Connect and disconnect
// [SECTION] Error exemptions
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mtpcanon_test_support.h"

using namespace tl;
using canontest::bytes_t;
using canontest::canon_records;
using canontest::canon_test;
using mtpdevicetest::str;
using ptptest::fault_kind_t;

namespace {

// Leaves set-up and connect to each test, so that options, photos on the card, queued event
// records or the camera's lists can be arranged first. The tables that vary the camera build a
// fresh responder, canoncamera and device per row, since slots and descriptors are settled during
// set-up; the other tests drive the fixture's own camera. Results are read from the hooks, the
// device's state, the log and the recorded operation codes.
class CanonSetup : public canon_test {};

// The content is a constant fill, as name and size are what the set-up tests look at; the movie
// test replaces format and bytes.
ptptest::object_t jpeg(const std::string& name, size_t size) {
  ptptest::object_t o;
  o.filename = name;
  o.bytes.assign(size, 0x33);
  return o;
}

}  // namespace

// ---- [SECTION] Installation ---------------------------------------------------------------------

TEST_F(CanonSetup, InstallsTheCanonSlotsAndBindings) {
  connect();
  const mtpdevicehooks_t& h = dev->hooks;
  EXPECT_EQ(dev->protocol, MTPPROTOCOL_Canon);
  EXPECT_EQ(h.setup, mtpdevice_canon_setup);
  EXPECT_EQ(h.connect, mtpdevice_canon_connect);
  EXPECT_EQ(h.disconnect, mtpdevice_canon_disconnect);
  EXPECT_EQ(h.read_devicepropdesc, mtpdevice_canon_read_devicepropdesc);
  EXPECT_EQ(h.write_devicepropvalue, mtpdevice_canon_write_devicepropvalue);
  EXPECT_EQ(h.poll, mtpdevice_canon_poll);
  // No event handler is installed: the body's events arrive in the GetEvent answer, which the poll
  // slot walks.
  EXPECT_EQ(h.handle_event, nullptr);
  EXPECT_EQ(h.capture, mtpdevice_canon_capture);
  EXPECT_EQ(h.bulb_stop, mtpdevice_canon_bulb_stop);
  // Files come through the generic downloads; what differs for Canon is the acknowledgement.
  EXPECT_EQ(h.download, mtpdevice_generic_download);
  EXPECT_EQ(h.download_file, mtpdevice_generic_download_file);
  EXPECT_EQ(h.acknowledge_download, mtpdevice_canon_acknowledge_download);
  EXPECT_EQ(h.focus, mtpdevice_canon_focus_v1);
  EXPECT_EQ(h.check_battery, mtpdevice_canon_check_battery);
  EXPECT_EQ(h.get_datetime, mtpdevice_canon_get_utctime);
  EXPECT_EQ(h.enable_liveview, mtpdevice_canon_enable_liveview);
  EXPECT_EQ(h.zoom_liveview, mtpdevice_canon_zoom_liveview);
  EXPECT_EQ(h.focus_liveview, mtpdevice_canon_focus_liveview);
  EXPECT_EQ(h.enable_dof, mtpdevice_canon_enable_dof);
  EXPECT_EQ(h.enable_video, mtpdevice_canon_enable_video);
  EXPECT_EQ(h.shutterbutton, mtpdevice_canon_shutterbutton);
  EXPECT_EQ(h.powerzoom_position, nullptr);
  EXPECT_EQ(h.compute_str, mtpdevice_canon_compute_property_str);
  EXPECT_EQ(h.record_error, mtpdevice_canon_record_error);

  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_Aperture].property, MTPPROPERTY_Canon_Aperture);
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_Quality].property, MTPPROPERTY_Canon_ImageFormat);
  // One image-format value can hold a RAW and a JPEG entry, so Quality needs no second property.
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_Quality].property2, MTPPROPERTY_Undefined);
  // Storage has a getter of its own, since its text is mapped from the capture destination.
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_Storage].get, mtpdevice_canon_get_storagemode);
  EXPECT_EQ(dev->properties[CAMERAPROPERTYTYPE_ColourTemperature].property, MTPPROPERTY_Undefined);
  EXPECT_TRUE(camera().bulb.is_supported);
  EXPECT_TRUE(camera().liveview.is_dof_supported);
  EXPECT_TRUE(camera().shutterbutton.is_supported);

  // The first cycles turn the described properties into the camera's texts.
  poll();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Aperture).value), "5.6");
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ShutterSpeed).value), "1/125");
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "JPEG Fine Large");
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"JPEG Fine Large", "RAW", "RAW + JPEG Fine Large"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Storage).value), "Disk");
  EXPECT_EQ(camera().power.source, CAMERAPOWERSOURCE_Battery);
  EXPECT_EQ(camera().power.level, 100);
  EXPECT_EQ(dev->poll_interval, 100);
}

// Each slot the camera cannot serve falls back as the camera's lists say.
TEST_F(CanonSetup, SlotsFallBackByWhatTheCameraLists) {
  struct row {
    const char* name;
    std::function<void(ptptest::responder&, ptptest::canoncamera&)> configure;
    std::function<void(const mtpdevicehooks_t&)> check;
  };
  // Each row changes what one slot depends on. Focus shows the chain: with DoAf listed it is
  // focus_v1, without it the release pair gives focus_v2 by half press, and without both the slot
  // is null. Capture goes the same way, from the release pair to the single release and on to the
  // standard capture. A null slot marks a feature the camera does not offer, so callers have to
  // expect it.
  const row rows[] = {
      {"no GetEvent: the standard poll",
       [](ptptest::responder& c, ptptest::canoncamera&) { c.list_operation(ptptest::CANON_GetEvent, false); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.poll, mtpdevice_generic_poll); }},
      {"one release operation: the old release, DoAf kept, no bulb or shutter button",
       [](ptptest::responder& c, ptptest::canoncamera&) {
         // The pair needs both halves: with RemoteReleaseOff gone, RemoteReleaseOn by itself is
         // not used and the single RemoteRelease takes over, while bulb and shutter button stay
         // empty.
         c.list_operation(ptptest::CANON_RemoteReleaseOff, false);
         c.list_operation(ptptest::CANON_RemoteRelease, true);
       },
       [](const mtpdevicehooks_t& h) {
         EXPECT_EQ(h.capture, mtpdevice_canon_legacy_capture);
         EXPECT_EQ(h.bulb_start, nullptr);
         EXPECT_EQ(h.shutterbutton, nullptr);
         EXPECT_EQ(h.focus, mtpdevice_canon_focus_v1);
       }},
      {"no release at all: InitiateCapture",
       [](ptptest::responder& c, ptptest::canoncamera&) { c.list_operation(ptptest::CANON_RemoteReleaseOn, false); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.capture, mtpdevice_generic_capture); }},
      {"no DoAf: focus by half press",
       [](ptptest::responder& c, ptptest::canoncamera&) { c.list_operation(ptptest::CANON_DoAf, false); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.focus, mtpdevice_canon_focus_v2); }},
      {"neither DoAf nor a release pair: no focus",
       [](ptptest::responder& c, ptptest::canoncamera&) {
         c.list_operation(ptptest::CANON_DoAf, false);
         c.list_operation(ptptest::CANON_RemoteReleaseOn, false);
       },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.focus, nullptr); }},
      {"no battery select: the standard battery level",
       [](ptptest::responder& c, ptptest::canoncamera& e) {
         // 0x5001 is the standard battery level, listed here as the fallback once the
         // battery-select property is gone; the next row has neither and ends with a null slot.
         e.remove_property(ptptest::CANON_BatterySelect);
         c.list_property(0x5001);
       },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.check_battery, mtpdevice_generic_check_battery); }},
      {"no battery property at all",
       [](ptptest::responder&, ptptest::canoncamera& e) { e.remove_property(ptptest::CANON_BatterySelect); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.check_battery, nullptr); }},
      {"DateTime comes first", [](ptptest::responder& c, ptptest::canoncamera&) { c.list_property(0x5011); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.set_datetime, mtpdevice_generic_set_datetime); }},
      {"the camera's own time without UTC",
       [](ptptest::responder&, ptptest::canoncamera& e) {
         e.remove_property(ptptest::CANON_UTCTime);
         e.set_property_u32(ptptest::CANON_CameraTime, 1700000000);
       },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.get_datetime, mtpdevice_canon_get_cameratime); }},
      {"no clock", [](ptptest::responder&, ptptest::canoncamera& e) { e.remove_property(ptptest::CANON_UTCTime); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.set_datetime, nullptr); }},
      {"no output device: no live view",
       [](ptptest::responder&, ptptest::canoncamera& e) { e.remove_property(ptptest::CANON_EVFOutputDevice); },
       [](const mtpdevicehooks_t& h) {
         EXPECT_EQ(h.enable_liveview, nullptr);
         EXPECT_EQ(h.download_liveview, nullptr);
       }},
      {"no zoom, position or lens drive",
       [](ptptest::responder& c, ptptest::canoncamera&) {
         c.list_operation(ptptest::CANON_Zoom, false);
         c.list_operation(ptptest::CANON_ZoomPosition, false);
         c.list_operation(ptptest::CANON_DriveLens, false);
       },
       [](const mtpdevicehooks_t& h) {
         EXPECT_EQ(h.zoom_liveview, nullptr);
         EXPECT_EQ(h.move_liveview, nullptr);
         EXPECT_EQ(h.focus_liveview, nullptr);
       }},
      {"no record status: no movies",
       [](ptptest::responder&, ptptest::canoncamera& e) { e.remove_property(ptptest::CANON_EVFRecordStatus); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.check_video, nullptr); }},
      {"no partial reads: whole objects only",
       [](ptptest::responder& c, ptptest::canoncamera&) { c.list_operation(0x101B, false); },
       [](const mtpdevicehooks_t& h) { EXPECT_EQ(h.download_file, nullptr); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Declaration order matters: the camera script works on the responder, and the device is
    // declared last so that it is destroyed before both.
    ptptest::responder c;
    ptptest::canoncamera e(c);
    r.configure(c, e);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    r.check(d->hooks);
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

TEST_F(CanonSetup, DeviceInfoExAddsCodesWithinBounds) {
  struct row {
    const char* name;
    bytes_t answer;
    bool has_serial;     // 0xD1AF listed
    bool has_event;      // 0xC189 listed
    uint64_t num_props;  // descriptors made
    const char* error;
  };
  // The answer is a size word, an event count with its codes, then a property count with its
  // codes. The size stays 0 in these rows, so the counts have to steer the reading.
  std::vector<uint32_t> many = {0, 0};  // no size, no events
  many.push_back(5000);
  // Codes run from 0xD000 to 0xE387. Reading stops after 4096 of them, at 0xDFFF, so the serial
  // number's 0xD1AF is still inside and 4096 descriptors are made.
  for (uint32_t i = 0; i < 5000; ++i) many.push_back(0xD000 + i);
  // In the first row 0x1C189 becomes 0xC189, and 0xD101 with 0x1D101 is one property, so three
  // listed codes make two descriptors. The short property list promises 9 codes and holds 1: none
  // of it is taken, while the event read before it stays. The short event list ends the step
  // before a property is reached.
  const row rows[] = {
      // Codes are taken by their low 16 bits; a code listed twice gets one descriptor.
      {"low halves", ptptest::canon_u32s({0, 2, 0x1C189, 0xC18A, 3, 0xD101, 0x1D101, 0xD1AF}), true, true, 2, nullptr},
      // A list that promises more than the answer holds ends the step.
      {"short property list", ptptest::canon_u32s({0, 1, 0xC189, 9, 0xD1AF}), false, true, 0, nullptr},
      {"short event list", ptptest::canon_u32s({0, 7, 0xC189}), false, false, 0, nullptr},
      {"too many codes", ptptest::canon_u32s(many), true, false, 4096, "Canon extended device info too long: 5000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptptest::responder c;
    ptptest::canoncamera e(c);
    e.set_deviceinfoex(r.answer);
    tltest::log_capture log;
    mtpdevice_scope d;
    // A cut or oversized DeviceInfoEx does not fail set-up; the device goes on with the codes it
    // has.
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_EQ(mtpdeviceinfo_is_supported(d->deviceinfo, MTPPROPERTY_Canon_SerialNumber), r.has_serial);
    EXPECT_EQ(mtpdeviceinfo_is_supported(d->deviceinfo, MTPEVENT_Canon_PropValueChanged), r.has_event);
    EXPECT_EQ(hashtable_size(d->deviceprops), r.num_props);
    if (r.error) {
      EXPECT_TRUE(log.contains(r.error));
    }
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// The EOS R reads files in parts of 1 MiB; other bodies in the standard parts.
TEST_F(CanonSetup, TheRReadsFilesInOneMiBParts) {
  struct row {
    const char* model;
    std::vector<uint32_t> lengths;
  };
  // The file is 0x280000 bytes, 2.5 MiB: parts of 0x100000 make two full reads and a rest of
  // 0x80000, while the standard part of 0x1E00000 takes it in one read. The R5 row shows that a
  // model name which merely begins like the R's keeps the standard part.
  const row rows[] = {
      {"Canon EOS R", {0x100000, 0x100000, 0x80000}},
      {"Canon EOS R5", {0x280000}},
      {"Canon EOS 5D Mark III", {0x280000}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.model);
    ptptest::responder c;
    ptptest::canoncamera e(c, r.model);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_EQ(d->download_chunk_size, r.lengths.size() > 1 ? 0x100000u : 0x1E00000u);
    // The first poll learns that photos go to the computer.
    clock.advance_ms(1000);
    // One update cycle runs the poll; the clock was moved on first so that the poll is due.
    mtpdevice_update_begin(d);
    mtpdevice_update_end(d);
    ASSERT_EQ(d->storage_mode, CAMERASTORAGE_Disk);
    // A movie on the card is streamed to its file.
    ptptest::object_t movie = jpeg("MVI_0001.MOV", 0x280000);
    movie.format = 0xB104;
    // The bytes change with their position and repeat after 256, so a part written a few bytes off
    // shows up in the comparison at the end.
    for (size_t i = 0; i < movie.bytes.size(); ++i) movie.bytes[i] = uint8_t(i * 13);
    const uint32_t handle = c.add_object(movie, false);
    ASSERT_TRUE(mtpdevice_add_object(d, handle, false));
    ASSERT_EQ(array_size(d->pending_downloads), 1u);
    c.clear_calls();
    while (array_not_empty(d->pending_downloads)) mtpdevice_execute_downloads(d);
    // Operation 0x101B is the standard partial read with handle, offset and length as parameters,
    // so params[2] is the length asked for.
    std::vector<uint32_t> lengths;
    for (const ptptest::call_t& call : c.calls())
      if (call.code == 0x101B && call.params.size() == 3) lengths.push_back(call.params[2]);
    EXPECT_EQ(lengths, r.lengths);
    ASSERT_EQ(array_size(d->objects), 1u);
    const mtpobject_t& o = *array_get(d->objects, 0);
    ASSERT_TRUE(o.is_saved);
    EXPECT_EQ(tltest::read_file(filename_cstr(o.photo.file)), std::string(movie.bytes.begin(), movie.bytes.end()));
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// ---- [SECTION] Set-up ---------------------------------------------------------------------------

// Two polls fill the descriptors and fetch the body's own serial number; the
// photos they report wait for the first poll after set-up, and their
// presence connects the camera although auto-connect is off.
TEST_F(CanonSetup, SetUpPollsTwiceAndDefersWhatItFinds) {
  options.auto_connect = false;
  const uint32_t card = cam.add_object(jpeg("IMG_0007.JPG", 3000), false);
  ptptest::object_t buffered = jpeg("IMG_0008.JPG", 2000);
  // Storage id 0 places the object in the camera's memory rather than on a card.
  buffered.storage_id = 0;
  const uint32_t memory = cam.add_object(buffered, false);
  canon_records found;
  // The card photo is reported with its name; the transfer record carries handle, format and size
  // but no name, which is why the object below is called IMG_0000.JPG and not IMG_0008.JPG.
  found.object_added(card, 3000, "IMG_0007.JPG").transfer(memory, 0x3801, 2000);
  // The records are queued before set-up, so its own polls receive them.
  eos.queue_records(found.bytes);

  tltest::log_capture log;
  ASSERT_TRUE(setup());
  // The request between the two GetEvent calls asks for the serial number and the second GetEvent
  // brings the answer; without that second poll the key below would lack the body's number.
  const std::vector<uint16_t> expected = {0x1001,
                                          0x9108,
                                          ptptest::CANON_SetRemoteMode,
                                          ptptest::CANON_SetEventMode,
                                          ptptest::CANON_GetEvent,
                                          ptptest::CANON_RequestDevicePropValue,
                                          ptptest::CANON_GetEvent};
  std::vector<uint16_t> setup_codes = codes();
  ASSERT_GE(setup_codes.size(), expected.size());
  // Just the head is compared, because connecting adds further operations after it.
  setup_codes.resize(expected.size());
  EXPECT_EQ(setup_codes, expected);
  EXPECT_TRUE(log.contains("] Canon remote mode: enabled"));
  EXPECT_TRUE(log.contains("] Canon event mode: enabled"));
  EXPECT_TRUE(log.contains("Canon object deferred: " + std::to_string(card)));
  EXPECT_TRUE(log.contains("Canon transfer deferred: " + std::to_string(memory) + " - IMG_0000.JPG"));
  // The body's serial number, not DeviceInfo's, names the camera.
  EXPECT_EQ(str(camera().serial_number), "83024001234");
  EXPECT_EQ(str(camera().key), "Canon Inc.|Canon EOS 5D Mark III|83024001234");
  // The status is Ready although the two photos are still waiting: being deferred is enough to
  // connect, and no object exists until the next poll.
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  EXPECT_FALSE(dev->connect_pending);
  EXPECT_TRUE(objects().empty());

  log.clear();
  poll();
  EXPECT_TRUE(log.contains("83024001234] Processing 1 deferred transfers"));
  EXPECT_TRUE(log.contains("83024001234] Processing 1 deferred objects"));
  ASSERT_EQ(objects().size(), 2u);
  // Transfers first: the camera's buffer empties first.
  EXPECT_TRUE(objects()[0]->in_memory);
  EXPECT_EQ(str(objects()[0]->info.filename), "IMG_0000.JPG");
  EXPECT_EQ(objects()[0]->info.handle, memory);
  EXPECT_FALSE(objects()[1]->in_memory);
  EXPECT_EQ(objects()[1]->info.handle, card);
  EXPECT_TRUE(array_is_empty(dev->canon.deferred_objects));
  EXPECT_TRUE(array_is_empty(dev->canon.deferred_transfers));

  // Nothing deferred is handled twice.
  log.clear();
  poll();
  EXPECT_FALSE(log.contains("deferred"));
  EXPECT_EQ(objects().size(), 2u);
  run_downloads();
}

TEST_F(CanonSetup, WithoutPhotosAndAutoConnectTheCameraWaits) {
  options.auto_connect = false;
  ASSERT_TRUE(setup());
  EXPECT_EQ(camera().status, CAMERASTATUS_Disconnected);
  // The set-up flag ends with set-up even when no connection follows.
  EXPECT_FALSE(dev->canon.in_setup);
}

// The body's serial number becomes a key and the prefix of every log line:
// only printable ASCII of it is kept, and a text that does not end inside
// its record is not taken.
TEST_F(CanonSetup, SerialNumberKeepsPrintableAscii) {
  struct row {
    const char* name;
    bytes_t value;
    const char* serial;
  };
  // Besides the unprintable bytes a leading zero goes too: the first row leaves 08309, which
  // becomes 8309, and the second leaves 012, which becomes 12. The text 444 has no terminating
  // zero inside its record, so it is not taken, and like the empty text it gives way to the serial
  // number from DeviceInfo.
  const row rows[] = {
      {"control bytes", {0x01, '0', '8', 0x7F, '3', '\n', '0', 0x1B, '9', 0x00}, "8309"},
      {"high bytes", {'0', 0xC3, 0xA9, '1', '2', 0x00}, "12"},
      {"no end inside the record", {'4', '4', '4'}, "ab12cd34ef56"},
      {"empty", {0x00}, "ab12cd34ef56"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptptest::responder c;
    ptptest::canoncamera e(c);
    e.set_property(ptptest::CANON_SerialNumber, r.value, false);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    EXPECT_EQ(str(d->camera.serial_number), r.serial);
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// ---- [SECTION] Connect and disconnect -----------------------------------------------------------

TEST_F(CanonSetup, ConnectSelectsDiskAndTellsTheCapacity) {
  options.auto_connect = false;
  ASSERT_TRUE(setup());
  // What a previous session left is reset at connect.
  dev->canon.transfer_seen = true;
  // These are values a fresh connection would not have, so the resets checked below can be seen.
  dev->canon.pending_storage = 2;
  dev->canon.camera_status = 1;
  cam.clear_calls();
  ASSERT_TRUE(mtpdevice_connect(dev));
  std::vector<uint16_t> connect_codes = codes();
  // The modes are switched on first, and the capacity is told twice, before the destination is set
  // to disk and again after it.
  const std::vector<uint16_t> expected = {ptptest::CANON_SetRemoteMode, ptptest::CANON_SetEventMode,
                                          ptptest::CANON_PCHDDCapacity, ptptest::CANON_SetDevicePropValueEx,
                                          ptptest::CANON_PCHDDCapacity};
  ASSERT_GE(connect_codes.size(), expected.size());
  connect_codes.resize(expected.size());
  EXPECT_EQ(connect_codes, expected);
  const std::vector<ptptest::call_t> capacity = calls_of(ptptest::CANON_PCHDDCapacity);
  ASSERT_FALSE(capacity.empty());
  EXPECT_EQ(capacity[0].params, (std::vector<uint32_t>{0x4FFFFFFF, 0x1000, 1}));
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0], ptptest::canon_u32s({12, 0xD11C, 4}));
  EXPECT_FALSE(dev->canon.transfer_seen);
  EXPECT_EQ(dev->canon.pending_storage, -1);
  EXPECT_EQ(dev->canon.camera_status, 0u);
  EXPECT_EQ(camera().shutterbutton.state, CAMERASHUTTERBUTTONSTATE_Off);
  poll();
  // The mode is taken from the destination the camera reports, so it is checked after a poll:
  // destination 4 maps to mode 1, the disk.
  EXPECT_EQ(dev->canon.storage_mode, 1);
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Disk);
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Storage).value), "Disk");
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_Storage).is_writeable);
}

// A disconnect cancels a running autofocus, lets go of the shutter button and
// leaves the remote and event modes.
TEST_F(CanonSetup, DisconnectCancelsAndReleases) {
  connect();
  // A half press is held, so the disconnect has a button to release.
  ASSERT_TRUE(mtpdevice_canon_shutterbutton(dev, CAMERASHUTTERBUTTONSTATE_Half));
  // The autofocus is made pending by hand, with flag and timer; disconnect must act on that state
  // alone.
  dev->camera.autofocus.is_pending = true;
  timer_start(dev->autofocus_timer, 4, TIMEUNIT_Seconds);
  cam.clear_calls();
  mtpdevice_disconnect(dev);
  // The order counts: autofocus and shutter button are dealt with while the remote mode is still
  // on, and the modes are left last.
  const std::vector<uint16_t> expected = {ptptest::CANON_AfCancel, ptptest::CANON_RemoteReleaseOff,
                                          ptptest::CANON_SetRemoteMode, ptptest::CANON_SetEventMode};
  std::vector<uint16_t> got = codes();
  ASSERT_GE(got.size(), expected.size());
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(calls_of(ptptest::CANON_SetRemoteMode)[0].params, std::vector<uint32_t>{0});
  EXPECT_EQ(calls_of(ptptest::CANON_SetEventMode)[0].params, std::vector<uint32_t>{0});
  // A cancelled autofocus ends without a result: neither pending nor focused.
  EXPECT_FALSE(camera().autofocus.is_pending);
  EXPECT_FALSE(camera().autofocus.is_focused);
  EXPECT_EQ(camera().status, CAMERASTATUS_Disconnected);
}

// ---- [SECTION] Error exemptions -----------------------------------------------------------------

// The answers these bodies give in normal operation neither count nor log.
TEST_F(CanonSetup, NormalRefusalsAreNotCounted) {
  struct row {
    const char* name;
    uint16_t op;
    uint16_t response;
    std::function<void(mtpdevice_t&)> trigger;
    int minor;
    int fatal;
  };
  const auto serial = [](mtpdevice_t& d) { mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_SerialNumber, true); };
  const auto focus = [](mtpdevice_t& d) { mtpdevice_canon_focus_v1(d); };
  // The live-view status is set first, so that the frame request is really sent and can meet its
  // fault.
  const auto frame = [](mtpdevice_t& d) {
    mtpdevice_update_liveviewstatus(d, true);
    mtpdevice_canon_download_liveview(d);
  };
  // An exemption belongs to an operation together with its answer. A general error is normal for
  // DoAf, yet for a frame it counts as one minor and one fatal error; a busy answer to DoAf counts
  // as minor. Exempting a response code for all operations would break the last two rows.
  const row rows[] = {
      {"serial number not ready", ptptest::CANON_RequestDevicePropValue, ptptest::GENERAL_ERROR, serial, 0, 0},
      {"no focus found", ptptest::CANON_DoAf, ptptest::GENERAL_ERROR, focus, 0, 0},
      {"frame not ready", ptptest::CANON_GetViewFinderData, ptptest::CANON_OBJECT_NOT_READY, frame, 0, 0},
      {"a busy DoAf still counts", ptptest::CANON_DoAf, ptptest::DEVICE_BUSY, focus, 1, 0},
      {"a failed frame still counts", ptptest::CANON_GetViewFinderData, ptptest::GENERAL_ERROR, frame, 1, 1},
  };
  connect();
  eos.set_property_u32(ptptest::CANON_EVFOutputDevice, 2);
  poll();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Counters, faults and log start anew in each row, so a count from the row before cannot leak
    // in.
    dev->num_minor_errors = 0;
    dev->num_fatal_errors = 0;
    cam.clear_faults();
    cam.add_fault({r.op, -1, 0, -1, fault_kind_t::Response, r.response, 0});
    tltest::log_capture log;
    r.trigger(dev);
    EXPECT_EQ(dev->num_minor_errors, r.minor);
    EXPECT_EQ(dev->num_fatal_errors, r.fatal);
    // The log line and the minor count go together: an exempt answer leaves neither.
    EXPECT_EQ(log.contains("failed to execute"), r.minor != 0);
  }
  // The last row's fatal error is undone here, so tear-down meets a device that is not marked as
  // failed.
  cam.clear_faults();
  dev->num_fatal_errors = 0;
  dev->is_failed = false;
}
