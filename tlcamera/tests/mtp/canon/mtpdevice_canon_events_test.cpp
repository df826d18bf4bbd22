// The walk of the Canon GetEvent answer through the scripted EOS body:
// malformed and flooding answers, fields bounded by their record, photos
// taken by storage mode, transfer photos downloaded and acknowledged,
// descriptors from property records, the end of a capture, the reactions to
// property values and the records passed on to the device.
//
// [SECTION] Malformed answers
// [SECTION] New photos
// [SECTION] Capture end
// [SECTION] Properties
// [SECTION] Other records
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

constexpr uint32_t WB = ptptest::CANON_WhiteBalance;

class CanonEvents : public canon_test {
 protected:
  void SetUp() override {
    canon_test::SetUp();
    connect();
    poll();
  }
  // A capture task that the next answers end.
  void start_capture(uint32_t task) {
    eos.set_photos({});
    mtpdevice_capture(dev, cameratest::text("shoot"), task);
    ASSERT_TRUE(camera().capture.is_pending);
  }
  void choose_storage(const char* text) {
    ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text(text)));
    poll();
  }
};

}  // namespace

// ---- [SECTION] Malformed answers ----------------------------------------------------------------

// Each answer is followed by a White-balance record when the walk can reach
// it: a damaged record is logged and skipped, never read past, and the walk
// always moves on.
TEST_F(CanonEvents, MalformedRecordsAreLoggedAndSkipped) {
  struct row {
    const char* name;
    canon_records answer;
    const char* error;  // expected Error text, or none
    bool reaches_next;  // the following record is walked
  };
  const auto next = [] { return canon_records().prop_u32(WB, 2); };
  const row rows[] = {
      {"size 0 counts as 8", canon_records().sized(0, 0, {}).raw(next().bytes),
       "Canon event size mismatch: 0 (expected >= 8)", true},
      {"size 5 counts as 8", canon_records().sized(5, 0, {}).raw(next().bytes),
       "Canon event size mismatch: 5 (expected >= 8)", true},
      {"an empty record carries nothing", canon_records().end().raw(next().bytes), nullptr, true},
      {"photo without a handle", canon_records().record(ptptest::CANON_EV_ObjectAddedEx, {1, 2}).raw(next().bytes),
       "Canon event invalid: Canon_ObjectAddedEx", true},
      {"transfer without a handle",
       canon_records().record(ptptest::CANON_EV_RequestObjectTransfer2, {}).raw(next().bytes),
       "Canon event invalid: Canon_RequestObjectTransfer2", true},
      {"value without a code", canon_records().record(ptptest::CANON_EV_PropValueChanged, {3}).raw(next().bytes),
       "Canon event invalid: Canon_PropValueChanged", true},
      {"list without a code", canon_records().record(ptptest::CANON_EV_AvailListChanged, {}).raw(next().bytes),
       "Canon event invalid: Canon_AvailListChanged", true},
      {"status without a value", canon_records().record(ptptest::CANON_EV_CameraStatusChanged, {}).raw(next().bytes),
       "Canon event invalid: Canon_CameraStatusChanged", true},
      // The value's four bytes would run into the next record.
      {"value cut short",
       canon_records().record(ptptest::CANON_EV_PropValueChanged, {0x03, 0xD1, 0, 0, 0x50, 0}).raw(next().bytes),
       "failed to extract PTP propertyinfo: current_value (Canon_ISOSpeed)", true},
      {"the last record claims too much",
       canon_records().sized(64, ptptest::CANON_EV_PropValueChanged, ptptest::canon_u32s({WB, 2})),
       "Canon event size mismatch: 64 (expected <= 16)", true},
      {"an answer ending inside a header", canon_records().raw(next().bytes).raw({0x10, 0, 0, 0, 0x89, 0xC1}), nullptr,
       true},
      {"an answer of 7 bytes", canon_records().raw({8, 0, 0, 0, 0, 0, 0}), nullptr, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    eos.set_property_u32(WB, 0, false);
    walk(canon_records().prop_u32(WB, 0));
    ASSERT_EQ(current(WB), 0u);
    const uint32_t iso = current(ptptest::CANON_ISOSpeed);
    tltest::log_capture log;
    walk(r.answer);
    EXPECT_EQ(current(WB), r.reaches_next ? 2u : 0u);
    EXPECT_EQ(current(ptptest::CANON_ISOSpeed), iso);
    if (r.error) {
      EXPECT_TRUE(log.contains(r.error));
    } else {
      EXPECT_FALSE(log.contains("Error:"));
    }
  }
  EXPECT_EQ(dev->num_fatal_errors, 0);
}

// A short record's fields end with the record: a name, a value or a list
// never takes bytes of the records behind it.
TEST_F(CanonEvents, FieldsAreBoundedByTheirRecord) {
  // A list that promises ten values but holds three; the next record's bytes
  // would decode as values.
  canon_records answer;
  answer.avail(WB, 10, ptptest::canon_u32s({0, 2, 3})).prop_u32(WB, 3).prop_u32(ptptest::CANON_MeteringMode, 4);
  walk(answer);
  EXPECT_EQ(values(WB), (std::vector<uint64_t>{0, 2, 3}));
  EXPECT_EQ(current(WB), 3u);
  EXPECT_EQ(current(ptptest::CANON_MeteringMode), 4u);

  // A photo name without its end inside the record is no name; the handle
  // still counts.
  choose_storage("Card");
  ptptest::object_t o;
  o.bytes.assign(100, 1);
  const uint32_t h = cam.add_object(o, false);
  bytes_t added = canon_records().object_added(h, 100, "LONGNAME.JPG").bytes;
  added.pop_back();  // the name's NUL
  for (int i = 0; i < 4; ++i) added[i] = uint8_t(added.size() >> (8 * i));
  tltest::log_capture log;
  walk(canon_records().raw(added).raw(canon_records().record(0, {0}).bytes));
  EXPECT_TRUE(log.contains("(num_bytes: 100, name: '')"));
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_EQ(objects()[0]->info.handle, h);
}

// However many records an answer holds, one walk handles a bounded number
// and says what it dropped.
TEST_F(CanonEvents, FloodsAreBounded) {
  canon_records flood;
  const uint32_t n = uint32_t(MTPDEVICE_CANON_MAX_EVENT_RECORDS) + 500;
  for (uint32_t i = 0; i < n; ++i) flood.status(i + 1);
  tltest::log_capture log;
  walk(flood);
  EXPECT_EQ(dev->canon.camera_status, uint32_t(MTPDEVICE_CANON_MAX_EVENT_RECORDS));
  EXPECT_TRUE(log.contains("Canon event flood: 500 records after the first 16384 ignored"));
  // Unknown records reach the device's queue within the same bound.
  canon_records events;
  for (uint32_t i = 0; i < n; ++i) events.event(0xC1F6, {i});
  walk(events);
  EXPECT_TRUE(array_is_empty(dev->events));
}

// ---- [SECTION] New photos -----------------------------------------------------------------------

// Card photos are taken when photos stay on the card (or a storage mode is
// pending); with Disk and Both the photo arrives as a transfer request, an
// in-memory object downloaded first and acknowledged once.
TEST_F(CanonEvents, PhotosAreTakenByStorageMode) {
  struct row {
    const char* name;
    std::vector<uint32_t> destinations;  // the camera's list
    std::vector<uint32_t> storages;
    const char* storage;  // chosen
    uint32_t written;     // the capture destination written
    bool card_taken;
    bool card_downloaded;
    bool transfer;  // the release makes a transfer request
  };
  const row rows[] = {
      {"card", {1, 2, 4, 5, 6}, {0x00020001}, "Card", 2, true, false, false},
      {"disk", {1, 2, 4, 5, 6}, {0x00020001}, "Disk", 4, false, false, true},
      {"both", {1, 2, 4, 5, 6}, {0x00020001}, "Both", 6, false, false, true},
      // Without 5 and 6 the card is written and its photos are downloaded as they come.
      {"both without 5 and 6", {1, 2, 4}, {0x00020001}, "Both", 2, true, true, false},
      // No card: Disk, whatever was chosen.
      {"card without a card", {1, 2, 4, 5, 6}, {0x00020000}, "Card", 4, false, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptptest::responder c;
    ptptest::canoncamera e(c);
    e.set_list_u32(ptptest::CANON_CaptureDestination, r.destinations, false);
    c.set_storages(r.storages);
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    const auto cycle_d = [&] {
      clock.advance_ms(1000);
      mtpdevice_update_begin(d);
      mtpdevice_update_end(d);
    };
    cycle_d();
    tltest::log_capture log;
    ASSERT_TRUE(mtpdevice_set_cameraproperty(d, CAMERAPROPERTYTYPE_Storage, cameratest::text(r.storage)));
    cycle_d();
    EXPECT_EQ(e.property_u32(ptptest::CANON_CaptureDestination), r.written);
    EXPECT_EQ(str(d->camera.properties[CAMERAPROPERTYTYPE_Storage].value),
              r.storages[0] == 0x00020000 ? "Disk" : r.storage);
    if (r.storages[0] == 0x00020000) {
      EXPECT_TRUE(log.contains("no memory card present so unable to set storage mode: Card"));
    }

    mtpdevice_capture(d, cameratest::text("shoot"), 5);
    cycle_d();
    EXPECT_FALSE(d->camera.capture.is_pending);
    const uint64_t n = array_size(d->objects);
    EXPECT_EQ(n, r.card_taken || r.transfer ? 1u : 0u);
    if (n == 1) {
      const mtpobject_t& o = *array_get(d->objects, 0);
      EXPECT_EQ(o.in_memory, r.transfer);
      EXPECT_EQ(str(o.info.filename), r.transfer ? "IMG_0000.JPG" : "IMG_0001.JPG");
      EXPECT_EQ(array_size(d->pending_downloads), r.transfer || r.card_downloaded ? 1u : 0u);
    }
    c.clear_calls();
    while (array_not_empty(d->pending_downloads)) mtpdevice_execute_downloads(d);
    size_t complete = 0;
    for (const ptptest::call_t& call : c.calls()) complete += call.code == ptptest::CANON_TransferComplete;
    EXPECT_EQ(complete, r.transfer ? 1u : 0u);
    EXPECT_TRUE(e.buffered().empty());
    if (n == 1) {
      EXPECT_EQ(array_get(d->objects, 0)->is_saved, r.transfer || r.card_downloaded);
    }
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

// A transfer photo exists only in the camera's buffer: a failed read is tried
// again, and the camera hears of it once, TransferComplete when it came,
// CancelTransfer only when every attempt failed.
TEST_F(CanonEvents, TransferPhotosAreRetriedAndAcknowledgedOnce) {
  struct row {
    const char* name;
    int failures;
    size_t reads;
    size_t complete;
    size_t cancel;
    bool saved;
  };
  const row rows[] = {
      {"first read fails", 1, 2, 1, 0, true},
      {"two reads fail", 2, 3, 1, 0, true},
      {"every read fails", 5, 3, 0, 1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ptptest::object_t photo;
    photo.filename = "IMG_0042.JPG";
    photo.bytes.assign(5000, 0x42);
    eos.set_photos({photo});
    mtpdevice_capture(dev, cameratest::text("shoot"), 11);
    poll();
    ASSERT_EQ(array_size(dev->pending_downloads), 1u);
    const uint32_t handle = array_get(dev->pending_downloads, 0).object->info.handle;
    cam.clear_calls();
    cam.clear_faults();
    cam.add_fault({0x1009, -1, 0, r.failures, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
    tltest::log_capture log;
    run_downloads();
    EXPECT_EQ(calls_of(0x1009).size(), r.reads);
    EXPECT_EQ(calls_of(ptptest::CANON_TransferComplete).size(), r.complete);
    EXPECT_EQ(calls_of(ptptest::CANON_CancelTransfer).size(), r.cancel);
    for (const ptptest::call_t& c :
         calls_of(r.complete ? ptptest::CANON_TransferComplete : ptptest::CANON_CancelTransfer))
      EXPECT_EQ(c.params, std::vector<uint32_t>{handle});
    // The room on the computer is told again once the queue is empty.
    const std::vector<uint16_t> all = codes();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), ptptest::CANON_PCHDDCapacity);
    const mtpobject_t& o = *objects().back();
    EXPECT_EQ(o.is_saved, r.saved);
    EXPECT_TRUE(o.is_acknowledged);
    EXPECT_TRUE(eos.buffered().empty());
    if (!r.saved) {
      EXPECT_TRUE(log.contains("] failed to download: "));
    }
  }
  cam.clear_faults();
}

// ---- [SECTION] Capture end ----------------------------------------------------------------------

// Back to idle ends a capture: successful only when a transfer request came
// since it started (even one without its handle); a card photo ends it at once.
TEST_F(CanonEvents, CaptureEndsByStatusAndTransferSeen) {
  struct row {
    const char* name;
    const char* storage;
    std::function<canon_records(uint32_t handle)> answer;
    bool ok;
  };
  const row rows[] = {
      {"idle without a photo", "Disk", [](uint32_t) { return canon_records().status(1).status(0); }, false},
      {"idle after a transfer", "Disk",
       [](uint32_t h) { return canon_records().status(1).transfer(h, 0x3801, 10).status(0); }, true},
      {"idle after a transfer without handle", "Disk",
       [](uint32_t) { return canon_records().status(1).record(ptptest::CANON_EV_RequestObjectTransfer, {}).status(0); },
       true},
      {"a card photo", "Card", [](uint32_t h) { return canon_records().status(1).object_added(h, 10, "A.JPG"); }, true},
      {"busy, not idle", "Disk", [](uint32_t) { return canon_records().status(1).status(2); }, false},
  };
  uint32_t task = 100;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    choose_storage(r.storage);
    ptptest::object_t o;
    o.bytes.assign(10, 1);
    o.storage_id = std::string(r.storage) == "Card" ? 0x00020001 : 0;
    const uint32_t h = cam.add_object(o, false);
    start_capture(++task);
    eos.queue_answer(r.answer(h).bytes);
    poll();
    if (std::string(r.name) == "busy, not idle") {
      EXPECT_TRUE(camera().capture.is_pending);
      walk(canon_records().status(0));
    }
    EXPECT_FALSE(camera().capture.is_pending);
    EXPECT_TRUE(task_done(task, r.ok));
    poll();
    run_downloads();
  }
}

// ---- [SECTION] Properties -----------------------------------------------------------------------

TEST_F(CanonEvents, PropertyRecordsBuildDescriptors) {
  // A list, then a value: the camera's choices with the value among them.
  walk(canon_records().avail_u32(WB, {0, 1, 8}).prop_u32(WB, 8));
  mtpdevicepropdesc_t* wb = desc(WB);
  ASSERT_NE(wb, nullptr);
  EXPECT_TRUE(wb->is_valid);
  EXPECT_EQ(wb->datatype, MTPDATATYPE_UINT32);
  EXPECT_EQ(wb->formflag, MTPDATASETFORM_Enumeration);
  EXPECT_EQ(wb->getset, 1u);
  EXPECT_EQ(values(WB), (std::vector<uint64_t>{0, 1, 8}));
  poll();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_WhiteBalance), (std::vector<std::string>{"AUTO", "Daylight", "Shade"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_WhiteBalance).value), "Shade");

  // A value for a property the camera did not list changes and logs nothing.
  tltest::log_capture log;
  walk(canon_records().prop_u32(0xD1D5, 7));
  EXPECT_EQ(desc(0xD1D5), nullptr);
  EXPECT_FALSE(log.contains("Canon_Brightness"));
}

// What a value record changes beyond the descriptor, property by property.
TEST_F(CanonEvents, PropertyValuesReact) {
  // Shutter speed Bulb: the camera is in bulb mode, and a self-timer drive
  // mode is replaced until bulb mode ends.
  walk(canon_records().prop_u32(ptptest::CANON_DriveMode, 0x10));
  cam.clear_calls();
  walk(canon_records().prop_u32(ptptest::CANON_ShutterSpeed, 0x0C));
  EXPECT_TRUE(camera().bulb.is_enabled);
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0], ptptest::canon_u32s({12, ptptest::CANON_DriveMode, 0}));
  EXPECT_EQ(dev->canon.saved_drive_mode, 0x10);
  cam.clear_calls();
  walk(canon_records().prop_u32(ptptest::CANON_ShutterSpeed, 0x70));
  EXPECT_FALSE(camera().bulb.is_enabled);
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0], ptptest::canon_u32s({12, ptptest::CANON_DriveMode, 0x10}));
  EXPECT_EQ(dev->canon.saved_drive_mode, -1);

  // The Bulb exposure mode holds bulb mode whatever the shutter speed.
  walk(canon_records().prop_u32(ptptest::CANON_AutoExposureMode, 4).prop_u32(ptptest::CANON_ShutterSpeed, 0x70));
  EXPECT_TRUE(dev->canon.bulb_exposure_mode);
  EXPECT_TRUE(camera().bulb.is_enabled);
  walk(canon_records().prop_u32(ptptest::CANON_AutoExposureMode, 3));
  EXPECT_FALSE(camera().bulb.is_enabled);

  // RAW + JPEG makes two photos a capture.
  walk(canon_records().prop(ptptest::CANON_ImageFormat, ptptest::canon_imageformat({{6, 0, 4}, {1, 0, 3}})));
  EXPECT_EQ(camera().photos_per_capture, 2u);

  // The mirror lock-up state, and the custom function that writes it.
  walk(canon_records().prop(ptptest::CANON_CustomFuncEx, ptptest::canon_customfuncex({{3, {{0x60F, {1}}}}})));
  EXPECT_TRUE(camera().mirrorlockup.is_supported);
  EXPECT_EQ(dev->canon.mlu_group, 3);
  walk(canon_records().prop_u32(ptptest::CANON_MirrorLockupState, 2));
  EXPECT_TRUE(camera().mirrorlockup.is_enabled);
  EXPECT_TRUE(camera().mirrorlockup.is_active);
  walk(canon_records().prop_u32(ptptest::CANON_MirrorLockupState, 1));
  EXPECT_TRUE(camera().mirrorlockup.is_enabled);
  EXPECT_FALSE(camera().mirrorlockup.is_active);

  // Movie mode and recording.
  walk(canon_records().prop_u32(ptptest::CANON_EVFMode, 2));
  EXPECT_TRUE(camera().video.is_supported);
  walk(canon_records().prop_u32(ptptest::CANON_EVFRecordStatus, 4));
  EXPECT_TRUE(camera().video.is_enabled);
  walk(canon_records().prop_u32(ptptest::CANON_EVFRecordStatus, 0));
  EXPECT_FALSE(camera().video.is_supported);
  EXPECT_FALSE(camera().video.is_enabled);

  // The camera's own card, from before connect chose Disk, is remembered.
  EXPECT_EQ(dev->canon.first_destination, 2);
  walk(canon_records().prop_u32(ptptest::CANON_CaptureDestination, 6));
  EXPECT_EQ(dev->canon.first_destination, 2);

  // The body's serial number replaces DeviceInfo's, trimmed.
  walk(canon_records().prop(ptptest::CANON_SerialNumber, ptptest::canon_text("  0042 ")));
  EXPECT_EQ(str(dev->deviceinfo.serial_number), "42");
}

// ---- [SECTION] Other records --------------------------------------------------------------------

TEST_F(CanonEvents, OtherRecordsGoToTheDevice) {
  cam.set_storages({0x00020001, 0x00010001});
  cam.clear_calls();
  tltest::log_capture log;
  // A store added: the cards are counted again. A long record passes at
  // most the three parameters an event carries.
  walk(canon_records().event(0x4004, {0x00010001}).event(0xC1F6, {7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(calls_of(0x1004).size(), 1u);
  EXPECT_EQ(camera().num_cards, 2u);
  EXPECT_TRUE(log.contains("] PTP event: StoreAdded - 10001"));
  EXPECT_TRUE(log.contains("] PTP event: Canon_unknown2 - 0007"));
}
