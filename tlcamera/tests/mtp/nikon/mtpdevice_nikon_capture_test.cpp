// Nikon capture, storage mode and memory cards through the scripted Nikon
// body: capture v1 and v2 by RecordingMedia, an SDRAM photo end to end,
// bulb, autofocus with its bound, the mains-power battery check, vendor
// storage ids, the Storage binding's edge cases and formatting.
//
// [SECTION] Capture
// [SECTION] Autofocus and battery
// [SECTION] Storage mode
// [SECTION] Memory cards and formatting
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtpdevice_test_support.h"
#include "nikoncamera.h"
#include "tl/mtp/mtpnikon.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using ptptest::bytes_t;

namespace {

// Runs the Nikon capture, focus, battery, storage and formatting code against a scripted camera,
// checking both the operations sent and what the device then shows. A test shapes the body's
// operations and properties before connecting, because the hooks and the storage mapping are read
// right after that. It then calls a device function or hook, runs cycles with the clock moved on,
// and compares the recorded calls, the camera's property values and the device's fields. Calls
// made while connecting are dropped, so counts cover only the test's own actions. Rows that need a
// different body disconnect first and connect again.
class MtpNikonCapture : public device_test {
 protected:
  ptptest::nikoncamera nikon{cam};

  void connect_quiet() {
    connect();
    cam.clear_calls();
  }
  // Returns copies in the order the camera recorded them, so a test can check the number of calls
  // and their parameters together.
  std::vector<ptptest::call_t> calls_of(uint16_t code) const {
    std::vector<ptptest::call_t> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == code) out.push_back(c);
    return out;
  }
  // Compares the first parameter only, and skips calls without parameters before reading it.
  size_t sent(uint16_t code, uint32_t param) const {
    size_t n = 0;
    for (const ptptest::call_t& c : calls_of(code))
      if (!c.params.empty() && c.params[0] == param) ++n;
    return n;
  }
  // The camera changes its RecordingMedia and says so.
  void camera_media(int64_t value) {
    // The last argument makes the camera announce the change; tests that pass false change a value
    // silently. The cycle that follows lets the device take in the new value before the test
    // looks.
    cam.set_property_value(ptptest::NIKON_RecordingMedia, value, true);
    cycle_after(1000);
  }
  const cameraproperty_t& storage() { return camera().properties[CAMERAPROPERTYTYPE_Storage]; }
  std::vector<std::string> storage_range() {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < stringarray_size(storage().range); ++i)
      out.push_back(str(stringarray_get(storage().range, i)));
    return out;
  }
  // The datatype decides how a value is read: 0x0001 is a signed byte and can hold -1, while
  // 0x0006 is an unsigned 32-bit value and can hold 0xFFFFFFFF.
  void media_values(uint16_t datatype, int64_t current, std::vector<ptptest::value_t> values) {
    cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_RecordingMedia, datatype, current, std::move(values)));
  }
  bool choose_storage(const char* text) {
    return mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text(text));
  }
};

}  // namespace

// ---- [SECTION] Capture --------------------------------------------------------------------------

struct capture_case_t {
  const char* name;
  bool v2;  // lists InitiateCaptureRecInMedia, else only InitiateCaptureRecInSdram
  int64_t media;
  uint16_t operation;
  std::vector<uint32_t> params;
};

// With v2 one operation serves every medium and the RecordingMedia value goes along as its second
// parameter. With v1 the operation itself changes: value 1 uses the SDRAM operation, while 0 and 2
// use 0x100E without parameters.
TEST_F(MtpNikonCapture, CaptureByRecordingMedia) {
  const capture_case_t cases[] = {
      {"v2 card", true, 0, ptptest::NIKON_InitiateCaptureRecInMedia, {0xFFFFFFFF, 0}},
      {"v2 SDRAM", true, 1, ptptest::NIKON_InitiateCaptureRecInMedia, {0xFFFFFFFF, 1}},
      {"v2 both", true, 2, ptptest::NIKON_InitiateCaptureRecInMedia, {0xFFFFFFFF, 2}},
      {"v1 card", false, 0, 0x100E, {}},
      {"v1 SDRAM", false, 1, ptptest::NIKON_InitiateCaptureRecInSdram, {0xFFFFFFFF}},
      {"v1 both", false, 2, 0x100E, {}},
  };
  uint32_t id = 100;
  for (const capture_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture hook depends on the operations listed at connect, so each row needs a fresh
    // connection. Clearing the tasks keeps earlier results out of this row's checks.
    mtpdevice_disconnect(dev);
    tasks.clear();
    cam.list_operation(ptptest::NIKON_InitiateCaptureRecInMedia, c.v2);
    // Listed for the v2 rows too, which shows that InitiateCaptureRecInMedia wins when a body
    // offers both.
    cam.list_operation(ptptest::NIKON_InitiateCaptureRecInSdram, true);
    media_values(0x0002, 0, {0, 1, 2});
    connect_quiet();
    EXPECT_EQ(dev->hooks.capture, c.v2 ? mtpdevice_nikon_capture_v2 : mtpdevice_nikon_capture_v1);
    // Set only after connecting, because connecting can choose a storage mode itself and would
    // replace a value set earlier.
    camera_media(c.media);
    ASSERT_EQ(dev->nikon.recording_media, uint32_t(c.media));
    const size_t before = array_size(dev->objects);
    mtpdevice_capture(dev, cameratest::text(""), ++id);
    // Read before any cycle runs, so the operation has to be sent within mtpdevice_capture itself.
    const std::vector<ptptest::call_t> sent_ops = calls_of(c.operation);
    ASSERT_EQ(sent_ops.size(), 1u);
    EXPECT_EQ(sent_ops[0].params, c.params);
    // Completion may take several cycles; the loop stops as soon as the task is reported and gives
    // up after four.
    for (int i = 0; i < 4 && !has_task(id); ++i) cycle_after(200);
    EXPECT_TRUE(task_done(id, true));
    ASSERT_EQ(array_size(dev->objects), before + 1);
    // Both 1 and 2 mark the photo as in memory, even for v1 with value 2, where the operation sent
    // was the same as for the card.
    EXPECT_EQ(array_get(dev->objects, before)->in_memory, c.media != 0);
    run_downloads();
  }
}

struct sdram_case_t {
  int failures;  // GetObject answers Busy this many times
  bool saved;
  // One Busy answer gives 2 calls, the failed one and the one that succeeds. When every attempt
  // fails, the device stops after 3.
  size_t getobjects;
  size_t frees;  // DeleteImagesInSdram with the photo's handle
};

// A photo in SDRAM must not be deleted while a retry could still fetch it. The first row recovers
// on the second GetObject and sends no delete; the second uses up its attempts, loses the photo
// and then frees its handle.
TEST_F(MtpNikonCapture, AnSdramPhotoIsRetriedBeforeItIsFreed) {
  const sdram_case_t cases[] = {{1, true, 2, 0}, {MTPOBJECT_DOWNLOAD_ATTEMPTS, false, 3, 1}};
  uint32_t id = 200;
  connect_quiet();
  for (const sdram_case_t& c : cases) {
    SCOPED_TRACE(c.failures);
    cam.clear_calls();
    ptptest::fault_t f;
    f.code = 0x1009;
    f.times = c.failures;
    f.response = ptptest::DEVICE_BUSY;
    cam.add_fault(f);
    // The device stays connected for both rows, so the counter carries over and only its increase
    // is compared.
    const uint32_t downloaded = camera().num_downloads_complete;
    mtpdevice_capture(dev, cameratest::text(""), ++id);
    for (int i = 0; i < 4 && !has_task(id); ++i) cycle_after(200);
    ASSERT_TRUE(task_done(id, true));
    const mtpobject_t* photo = array_get(dev->objects, array_size(dev->objects) - 1);
    ASSERT_TRUE(photo->in_memory);
    // Copied before the downloads run, so the later check does not depend on the photo's object
    // still being there.
    const uint32_t handle = photo->info.handle;
    run_downloads();
    EXPECT_EQ(calls_of(0x1009).size(), c.getobjects);
    EXPECT_EQ(sent(ptptest::NIKON_DeleteImagesInSdram, handle), c.frees);
    EXPECT_EQ(camera().num_downloads_complete, downloaded + (c.saved ? 1 : 0));
    // Freed only after the last attempt.
    const std::vector<ptptest::call_t> all = cam.calls();
    if (c.frees) {
      EXPECT_EQ(all.back().code, ptptest::NIKON_DeleteImagesInSdram);
    }
    cam.clear_faults();
  }
  // Two rows give two captures: a retry fetches the same photo again and never takes a new one.
  EXPECT_EQ(nikon.num_sdram_captures(), 2u);
}

// Starting bulb sends the ordinary media capture once, and stopping it sends TerminateCapture with
// two zero parameters. Both operations are listed before connecting, after which the two hooks and
// the supported flag are checked.
TEST_F(MtpNikonCapture, BulbIsACaptureEndedByTerminateCapture) {
  cam.list_operation(ptptest::NIKON_TerminateCapture, true);
  cam.list_operation(ptptest::NIKON_InitiateCaptureRecInMedia, true);
  connect_quiet();
  ASSERT_EQ(dev->hooks.bulb_start, mtpdevice_nikon_bulb_start);
  ASSERT_EQ(dev->hooks.bulb_stop, mtpdevice_nikon_bulb_stop);
  EXPECT_TRUE(camera().bulb.is_supported);
  EXPECT_TRUE(mtpdevice_nikon_bulb_start(dev));
  EXPECT_EQ(calls_of(ptptest::NIKON_InitiateCaptureRecInMedia).size(), 1u);
  EXPECT_TRUE(mtpdevice_nikon_bulb_stop(dev));
  const std::vector<ptptest::call_t> stops = calls_of(ptptest::NIKON_TerminateCapture);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].params, (std::vector<uint32_t>{0, 0}));
}

// ---- [SECTION] Autofocus and battery ------------------------------------------------------------

TEST_F(MtpNikonCapture, AutofocusEndsAtDeviceReadyOrAtItsBound) {
  cam.list_operation(ptptest::NIKON_AfDrive, true);
  connect_quiet();
  ASSERT_EQ(dev->hooks.focus, mtpdevice_nikon_focus);
  // Idle at once: focused.
  mtpdevice_focus(dev, 1);
  EXPECT_EQ(cam.count(ptptest::NIKON_AfDrive), 1u);
  cycle_after(1000);
  EXPECT_TRUE(task_done(1, true));

  // A camera that stays busy: the task fails once the bound has passed, not before.
  tltest::log_capture log;
  // The one Busy answer keeps being given, so each later DeviceReady finds the camera busy.
  nikon.set_ready({ptptest::DEVICE_BUSY});
  mtpdevice_focus(dev, 2);
  // The steps add up to less than the bound. With a bound of 5000, for example, the loop runs four
  // times and reaches 4000; the 2000 added below then passes the bound.
  for (int64_t t = 0; t + 1000 < MTPDEVICE_NIKON_AUTOFOCUS_MS; t += 1000) cycle_after(1000);
  EXPECT_FALSE(has_task(2));
  EXPECT_EQ(camera().status, CAMERASTATUS_Busy);
  cycle_after(2000);
  EXPECT_TRUE(task_done(2, false));
  // The failure must also end the pending state and return the status to Ready, or the camera
  // would stay shown as busy.
  EXPECT_FALSE(camera().autofocus.is_pending);
  EXPECT_TRUE(log.contains("Nikon autofocus not reported complete within"));
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
}

struct battery_case_t {
  bool has_level;
  bool has_dcin;
  int64_t dcin;
  camerapowersource_t source;
  int32_t level;
};

// ExternalDCIN tells battery from mains only when the battery level property is present. The third
// row has DCIN at 1 but no level, and the source is Unknown rather than AC.
TEST_F(MtpNikonCapture, MainsPowerComesFromExternalDcIn) {
  const battery_case_t cases[] = {
      {true, true, 0, CAMERAPOWERSOURCE_Battery, 80},
      {true, true, 1, CAMERAPOWERSOURCE_AC, 80},
      {false, true, 1, CAMERAPOWERSOURCE_Unknown, 0},
  };
  for (const battery_case_t& c : cases) {
    SCOPED_TRACE(c.dcin);
    mtpdevice_disconnect(dev);
    if (c.has_level)
      cam.set_property_value(0x5001, 80, false);
    else
      cam.remove_property(0x5001);
    if (c.has_dcin)
      cam.add_property(ptptest::nikon_enumeration(ptptest::NIKON_ExternalDCIN, 0x0002, c.dcin, {0, 1}, 0));
    connect_quiet();
    ASSERT_EQ(dev->hooks.check_battery, mtpdevice_nikon_check_battery);
    mtpdevice_nikon_check_battery(dev);
    EXPECT_EQ(camera().power.source, c.source);
    // The third row expects 0 right after a row that showed 80, so an old level must not survive
    // the new connection.
    EXPECT_EQ(camera().power.level, c.level);
  }
}

// ---- [SECTION] Storage mode ---------------------------------------------------------------------

TEST_F(MtpNikonCapture, ConnectChoosesDiskAndBothIsHeldByTheOverride) {
  connect_quiet();
  EXPECT_EQ(storage_range(), (std::vector<std::string>{"Card", "Disk", "Both"}));
  EXPECT_EQ(str(storage().value), "Disk");
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Disk);
  EXPECT_TRUE(storage().is_writeable);
  // {0, 1}: the camera cannot record "Both"; the card records and the
  // choice stays shown.
  const mtpcameraproperty_t& b = dev->properties[CAMERAPROPERTYTYPE_Storage];
  // The entries follow the shown range (Card, Disk, Both) and hold positions in the camera's own
  // value list, with -1 for a choice that list lacks.
  EXPECT_EQ(array_get(b.values, 2), -1);
  ASSERT_TRUE(choose_storage("Both"));
  cycle_after(1000);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_RecordingMedia), ptptest::value_t(0));
  EXPECT_EQ(dev->nikon.storage_override, 2);
  EXPECT_EQ(str(storage().value), "Both");
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Both);
  // The camera already records to the card here, so only the override tells "Both" from "Card".
  // Choosing "Card" has to reset it to -1, or "Both" would stay shown.
  ASSERT_TRUE(choose_storage("Card"));
  cycle_after(1000);
  EXPECT_EQ(dev->nikon.storage_override, -1);
  EXPECT_EQ(str(storage().value), "Card");
}

TEST_F(MtpNikonCapture, WithoutACardOnlyDiskIsChosen) {
  tltest::log_capture log;
  cam.set_storages({});
  connect_quiet();
  ASSERT_EQ(camera().num_cards, 0u);
  EXPECT_EQ(str(storage().value), "Disk") << "Disk needs no card";
  // The call returns true although the mode cannot be set; the refusal appears in the log and in
  // RecordingMedia staying at 1.
  EXPECT_TRUE(choose_storage("Card"));
  cycle_after(1000);
  EXPECT_TRUE(log.contains("no memory card present so unable to set storage mode: Card"));
  EXPECT_EQ(cam.property_value(ptptest::NIKON_RecordingMedia), ptptest::value_t(1));
  EXPECT_EQ(str(storage().value), "Disk");
}

struct invalid_media_case_t {
  const char* name;
  uint16_t datatype;
  std::vector<ptptest::value_t> values;
  int64_t bad_value;
  const char* mode_error;  // for the bad value in the list, or null
  // Positions in the values list for Card, Disk and Both. In {-1, 0, 1, 2} the values 0, 1 and 2
  // stand at 1, 2 and 3; in {0, 0xFFFFFFFF, 1} the value 1 stands at 2 and Both is absent, giving
  // -1.
  std::vector<int32_t> expected_values;
};

// A bad value can arrive in two ways, and each row tries both: as an entry of the list read at
// connect, and later as the current value the camera announces.
TEST_F(MtpNikonCapture, RecordingMediaOutsideZeroToTwoIsInvalid) {
  const invalid_media_case_t cases[] = {
      {"above 2", 0x0002, {0, 1, 5}, 5, "Nikon storage mode invalid: 5", {0, 1, -1}},
      {"negative", 0x0001, {-1, 0, 1, 2}, -1, "Nikon storage mode invalid: -1", {1, 2, 3}},
      {"large unsigned",
       0x0006,
       {0, 0xFFFFFFFFu, 1},
       0xFFFFFFFFu,
       "Nikon storage mode invalid: 2147483647",
       {0, 2, -1}},
  };
  for (const invalid_media_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::log_capture log;
    mtpdevice_disconnect(dev);
    media_values(c.datatype, 1, c.values);
    connect_quiet();
    // 0xFFFFFFFF is 4294967295; the message shows it held at 2147483647, the largest int32_t,
    // instead of wrapping to -1.
    EXPECT_TRUE(log.contains(c.mode_error));
    const mtpcameraproperty_t& b = dev->properties[CAMERAPROPERTYTYPE_Storage];
    ASSERT_EQ(array_size(b.values), 3u);
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(array_get(b.values, i), c.expected_values[i]) << i;
    ASSERT_EQ(dev->nikon.recording_media, 1u);
    camera_media(c.bad_value);
    EXPECT_TRUE(log.contains("Nikon storage value invalid"));
    EXPECT_EQ(dev->nikon.recording_media, 1u) << "the previous value stays";
    EXPECT_EQ(str(storage().value), "Disk");
  }
}

TEST_F(MtpNikonCapture, AForcedStorageIsReadOnlyUntilReleased) {
  connect_quiet();
  // Set by hand here; in use, live view sets it on bodies without InitiateCaptureRecInMedia. The
  // property must then be invalidated, so that the next cycle works out is_writeable again.
  dev->nikon.storage_forced = true;
  mtpdevice_invalidate_deviceprop(dev, MTPPROPERTY_Nikon_RecordingMedia);
  cycle();
  EXPECT_FALSE(storage().is_writeable);
  EXPECT_FALSE(choose_storage("Card"));
  dev->nikon.storage_forced = false;
  mtpdevice_invalidate_deviceprop(dev, MTPPROPERTY_Nikon_RecordingMedia);
  cycle();
  EXPECT_TRUE(storage().is_writeable);
  EXPECT_TRUE(choose_storage("Card"));
}

// ---- [SECTION] Memory cards and formatting ------------------------------------------------------

TEST_F(MtpNikonCapture, VendorStorageIdsCountTheCardsAndABadListIsAnError) {
  cam.list_operation(ptptest::NIKON_GetVendorStorageIDs, true);
  // An id whose low half is zero is a slot without a card, so these two ids count as one card.
  nikon.set_vendor_storage_ids({0x00010001, 0x00020000});
  connect_quiet();
  ASSERT_EQ(dev->hooks.get_storage_ids, mtpdevice_nikon_get_storage_ids);
  EXPECT_EQ(camera().num_cards, 1u);
  tltest::log_capture log;
  nikon.set_vendor_storage_payload(bytes_t{0xF0, 0xFF, 0xFF, 0x0F, 0x01, 0x00, 0x01, 0x00});
  array_t<uint32_t> ids;
  array_init(ids);
  // The read fails as a whole and leaves the list empty, with no partly read ids for a caller to
  // act on.
  EXPECT_FALSE(mtpdevice_nikon_get_storage_ids(dev, ids));
  EXPECT_EQ(array_size(ids), 0u);
  array_term(ids);
  EXPECT_TRUE(log.contains("failed to read Nikon storage ids: 8 bytes"));
  // An unreadable list is an error, unlike a readable list without cards, for which formatting
  // returns true.
  EXPECT_FALSE(mtpdevice_format(dev));
  EXPECT_TRUE(log.contains("failed to query memory cards for camera"));
}

TEST_F(MtpNikonCapture, FormattingStopsAtAnEmptySlotAndRestoresModeAndStorage) {
  cam.list_operation(ptptest::NIKON_GetVendorStorageIDs, true);
  cam.set_storages({0x00010001, 0x00030001});
  // The empty slot stands between two cards, so the test can tell stopping there from skipping
  // over it.
  nikon.set_vendor_storage_ids({0x00010001, 0x00020000, 0x00030001});
  connect_quiet();
  // Puts the override in force, so that losing it during formatting would show up as "Card" at the
  // end.
  ASSERT_TRUE(choose_storage("Both"));
  cycle_after(1000);
  ASSERT_EQ(str(storage().value), "Both");
  cam.clear_calls();
  tltest::log_capture log;
  EXPECT_FALSE(mtpdevice_format(dev));
  EXPECT_EQ(sent(0x100F, 0x00010001), 1u);
  EXPECT_EQ(sent(0x100F, 0x00030001), 0u) << "stops at the empty slot";
  EXPECT_TRUE(log.contains("ignoring format request for memory card: 00020000"));
  // Application mode left for the formatting, then entered again.
  std::vector<int64_t> modes;
  bool format_between = false;
  for (const ptptest::call_t& c : cam.calls()) {
    if (c.code == 0x1016 && !c.params.empty() && c.params[0] == ptptest::NIKON_ApplicationMode)
      modes.push_back(c.data_out.empty() ? -1 : c.data_out[0]);
    // Exactly one mode write before the format means application mode was left and not yet entered
    // again. No write yet, or both already made, would give false.
    if (c.code == 0x100F) format_between = modes.size() == 1;
  }
  EXPECT_EQ(modes, (std::vector<int64_t>{0, 1}));
  EXPECT_TRUE(format_between);
  EXPECT_EQ(cam.property_value(ptptest::NIKON_ApplicationMode), ptptest::value_t(1));
  cycle_after(1000);
  EXPECT_EQ(str(storage().value), "Both") << "the shown choice comes back, not the camera's card value";
  EXPECT_EQ(dev->nikon.storage_override, 2);
}

// The only slot is empty, so formatting succeeds with nothing to do and does not leave application
// mode either.
TEST_F(MtpNikonCapture, FormattingWithoutCardsSendsNothing) {
  cam.list_operation(ptptest::NIKON_GetVendorStorageIDs, true);
  nikon.set_vendor_storage_ids({0x00010000});
  connect_quiet();
  tltest::log_capture log;
  EXPECT_TRUE(mtpdevice_format(dev));
  EXPECT_TRUE(log.contains("skipping formatting, no cards detected"));
  EXPECT_EQ(cam.count(0x100F), 0u);
  EXPECT_EQ(cam.count(0x1016), 0u);
}
