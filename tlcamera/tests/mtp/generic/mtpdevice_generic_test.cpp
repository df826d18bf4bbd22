// The standard hook set through the scripted camera: capture and its events,
// new objects, deletion, formatting, whole and chunked downloads, battery,
// clock, display texts and the standard property bindings.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "mtpdevice_test_support.h"
#include "tl/core/file.h"
#include "tl/mtp/mtpcontext.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using mtpdevicetest::value_scope;
using ptptest::fault_kind_t;

namespace {

using mtpdevicetest::GET_PARTIAL;
// The standard PTP SetDevicePropValue operation: its one parameter is the property code and the
// value travels in the data phase, so tests look at both params and data_out.
constexpr uint16_t SET_PROPVALUE = 0x1016;

// Fixture for the standard hooks. The tests either call a hook directly or go through the
// mtpdevice functions and a cycle, then compare what the device reports with the traffic the
// scripted camera recorded.
class MtpGeneric : public device_test {
 protected:
  // The camera's one new object, announced and taken in.
  mtpobject_t& new_object(const ptptest::bytes_t& bytes) {
    ptptest::object_t o;
    o.bytes = bytes;
    cam.add_object(o, true);
    cycle_after(100);
    // The count must be exactly one, so this helper fits only while the device holds no objects. A
    // test that needs a second photo adds it by hand and reads the end of the array.
    EXPECT_EQ(array_size(dev->objects), 1u);
    return *array_get(dev->objects, array_size(dev->objects) - 1);
  }
  const cameraproperty_t& property(camerapropertytype_t type) { return camera().properties[type]; }
  // Copies the offered texts into plain strings, so that one comparison covers the count, the
  // texts and their order.
  std::vector<std::string> range(camerapropertytype_t type) {
    std::vector<std::string> out;
    for (size_t i = 0; i < stringarray_size(property(type).range); ++i)
      out.push_back(str(stringarray_get(property(type).range, i)));
    return out;
  }
  // Returns a snapshot in the order the calls were recorded, so an index stands for a position in
  // the traffic. Calls made later need a new snapshot.
  std::vector<ptptest::call_t> calls_of(uint16_t code) {
    std::vector<ptptest::call_t> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == code) out.push_back(c);
    return out;
  }
};

// The bytes run 1, 8, 15 and so on, wrapping after 253 to 4. As 7 is odd, the sequence repeats
// only after 256 bytes, so in the 100-byte photos a part written at the wrong offset shows up in a
// comparison.
ptptest::bytes_t pattern(size_t n) {
  ptptest::bytes_t b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

// Runs the standard text hook on a single number, without a connected camera. The number must go
// into the union member that matches the type. Types outside the three named cases are stored as
// one byte, so a wider type needs a case of its own.
std::string text_of(mtpdevice_t& d, mtpdatatype_t type, int64_t v, mtpproperty_t code) {
  value_scope value;
  mtpdatavalue_alloc(value, type);
  switch (type) {
    case MTPDATATYPE_INT16: value->i16 = int16_t(v); break;
    case MTPDATATYPE_UINT16: value->u16 = uint16_t(v); break;
    case MTPDATATYPE_UINT32: value->u32 = uint32_t(v); break;
    default: value->u8 = uint8_t(v); break;
  }
  string_scope text;
  mtpdevice_generic_compute_property_str(d, text, value, code);
  return str(text);
}

// A maker's compression texts, for the composed quality.
void maker_texts(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value, mtpproperty_t code) {
  // Only the compression setting gets maker texts; other codes fall through to the standard hook.
  // Value 1 is Fine, 2 is Normal and the rest, such as the 3 used below, is RAW, the one text that
  // does not name JPEG.
  if (code != MTPPROPERTY_CompressionSetting) return mtpdevice_generic_compute_property_str(d, text, value, code);
  const int v = mtpdatavalue_to_int(value);
  string_set(text, v == 1 ? "JPEG Fine" : v == 2 ? "JPEG Normal" : "RAW");
}

}  // namespace

// Without a capture-complete event the photo ends the capture; with one, the
// capture waits for it.
TEST_F(MtpGeneric, CaptureEndsWithThePhotoOrWithCaptureComplete) {
  // Both passes run on the same device, so the photo counter carries over from one to the next.
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "CaptureComplete listed" : "no CaptureComplete");
    mtpdevice_disconnect(dev);
    // The event list changes while the device is disconnected, and the connect further down starts
    // the pass with the new list.
    cam.list_event(0x400D, listed);
    ptptest::capture_script_t script;
    script.objects.resize(1);
    script.objects[0].bytes = pattern(64);
    // The script withholds the completion event in both passes. In the listed pass the capture
    // therefore stays open until the test pushes the event itself.
    script.complete_event = false;
    cam.set_capture(script);
    connect();
    // Each pass has its own task number, so a result left from the first pass cannot be taken for
    // the second.
    const uint32_t task = listed ? 12 : 11;
    mtpdevice_capture(dev, cameratest::text("session"), task);
    EXPECT_TRUE(camera().capture.is_pending);
    cycle_after(20);
    cycle_after(20);
    // By now the photo has had two cycles to arrive. That is enough to close the capture if the
    // event is not listed, and must not be enough if it is.
    EXPECT_EQ(camera().capture.is_pending, listed);
    if (listed) {
      EXPECT_FALSE(has_task(task));
      cam.push_event(0x400D);
      cycle_after(20);
    }
    EXPECT_TRUE(task_done(task, true));
    EXPECT_FALSE(camera().capture.is_pending);
  }
  // One photo for each pass; the disconnect in between does not reset the counter.
  EXPECT_EQ(camera().num_photos_taken, 2u);
}

// InitiateCapture names StorageID and ObjectFormatCode 0 (the camera
// chooses), which a strict camera needs and a lenient one takes.
TEST_F(MtpGeneric, CaptureLetsTheCameraChooseStorageAndFormat) {
  ptptest::capture_script_t strict;
  strict.objects = {ptptest::object_t{}};
  strict.needs_params = true;
  cam.set_capture(strict);
  connect();
  mtpdevice_capture(dev, cameratest::text(""), 11);
  // Stops at the first cycle that reports the task, and gives up after four so that a capture that
  // never ends fails the test instead of hanging it.
  for (int i = 0; i < 4 && !has_task(11); ++i) cycle_after(20);
  EXPECT_TRUE(task_done(11, true));
  const std::vector<ptptest::call_t> captures = calls_of(0x100E);
  ASSERT_EQ(captures.size(), 1u);
  // Comparing the whole vector tells two explicit zeros from parameters that were left out, which
  // would give an empty list.
  EXPECT_EQ(captures[0].params, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(captures[0].response, ptptest::OK);
  EXPECT_EQ(camera().num_photos_taken, 1u);
}

// A refused capture fails its task at once and says so with the camera's
// code; the shot was never taken, so no photo counts as failed. A camera that
// cannot take the shot (no focus, card full) answers GeneralError, which
// fails nothing else.
TEST_F(MtpGeneric, RefusedCaptureFailsTheTaskAtOnce) {
  connect();
  // The fourth field is how often the fault strikes, here once, so the refusal hits only the first
  // InitiateCapture.
  cam.add_fault({0x100E, -1, 0, 1, fault_kind_t::Response, ptptest::GENERAL_ERROR, 0});
  tltest::log_capture log;
  mtpdevice_capture(dev, cameratest::text(""), 12);
  // No cycle has run since the capture call, so the failed task must have been recorded inside
  // that call.
  ASSERT_EQ(array_size(dev->completed_tasks), 1u);
  EXPECT_FALSE(array_get(dev->completed_tasks, 0).ok);
  // The code in brackets is hexadecimal: 0x2002 is the PTP response GeneralError.
  EXPECT_TRUE(log.contains("12345] camera refused the capture: General_Error (2002)"));
  EXPECT_FALSE(log.contains("12345] capture failed"));
  EXPECT_EQ(camera().num_photos_failed, 0u);
  EXPECT_EQ(camera().num_photos_taken, 0u);
  // The refusal is counted as a minor error, yet the device as a whole stays usable.
  EXPECT_EQ(dev->num_minor_errors, 1);
  EXPECT_FALSE(mtpdevice_has_failed(dev));
  // A camera in bulb mode refuses a plain capture without a word to it.
  mtpdevice_update_end(dev);
  mtpdevice_update_bulb(dev, true);
  // The refused capture above was already sent and counted, so the check compares against this
  // number and not against zero.
  const size_t sent = cam.count(0x100E);
  mtpdevice_capture(dev, cameratest::text(""), 13);
  EXPECT_EQ(cam.count(0x100E), sent);
  EXPECT_FALSE(array_get(dev->completed_tasks, 0).ok);
}

// An identify request takes a real photo that nobody wants to keep. Its task must succeed, the
// device must drop the object, and a single DeleteObject must leave the camera's own list empty as
// well.
TEST_F(MtpGeneric, IdentifyShotsAreDeletedFromTheCamera) {
  connect();
  mtpdevice_identify(dev, 8);
  cycle_after(20);
  cycle_after(20);
  EXPECT_TRUE(task_done(8, true));
  EXPECT_EQ(array_size(dev->objects), 0u);
  EXPECT_EQ(cam.count(0x100B), 1u);
  EXPECT_EQ(cam.num_objects(), 0u);
}

TEST_F(MtpGeneric, NewObjectsSkipFoldersAndRepeats) {
  // 0x3801 is the EXIF/JPEG object format and 0xDC41 the persistent unique identifier. The
  // identifier is only obtainable with the two MTP operations listed next, which tell which object
  // properties exist and read their values.
  cam.set_object_properties(0x3801, {0xDC41});
  cam.list_operation(0x9801, true);
  cam.list_operation(0x9803, true);
  connect();
  tltest::log_capture log;
  ptptest::object_t photo;
  photo.bytes = pattern(100);
  photo.puoid = ptptest::bytes_t(16, 0);
  // Only the first and last bytes are set, to different values, so the text expected below reveals
  // the byte order.
  photo.puoid[0] = 0xAB;
  photo.puoid[15] = 0x01;
  cam.add_object(photo, true);
  // The repeat has the same name and bytes but no identifier set in the script.
  photo.puoid.clear();
  cam.add_object(photo, true);  // the same file announced again
  ptptest::object_t folder;
  // 0x3001 is the PTP association format, which stands for a folder.
  folder.format = 0x3001;
  folder.filename = "DCIM";
  cam.add_object(folder, true);
  cycle_after(100);
  // Three announcements came in before this cycle, and one object remains.
  ASSERT_EQ(array_size(dev->objects), 1u);
  const mtpobject_t& o = *array_get(dev->objects, 0);
  // The 16 bytes are printed last to first: byte 15, 0x01, leads and byte 0, 0xAB, ends the text.
  EXPECT_EQ(str(o.photo.persistent_id), "010000000000000000000000000000ab");
  EXPECT_EQ(str(o.photo.original_name), "IMG_0001.JPG");
  EXPECT_EQ(str(o.photo.extension), ".JPG");
  // The device did not ask for this photo through a capture, hence the external origin.
  EXPECT_EQ(str(o.photo.origin), "external");
  EXPECT_EQ(str(o.photo.owner), str(camera().key));
  EXPECT_EQ(o.photo.location, PHOTOLOCATION_Camera);
  EXPECT_TRUE(log.contains("12345] ignoring PTP object (folder): DCIM"));
  // The photo is queued but not yet fetched, and the camera shows as busy meanwhile.
  EXPECT_EQ(array_size(dev->pending_downloads), 1u);
  EXPECT_EQ(camera().status, CAMERASTATUS_Busy);
}

TEST_F(MtpGeneric, DeletingEveryObjectAtOnceIsRefused) {
  connect();
  // In PTP the handle 0xFFFFFFFF addresses all objects. The hook must turn it down by itself,
  // before anything reaches the camera, or one call would empty the card.
  EXPECT_FALSE(mtpdevice_generic_delete_handle(dev, 0xFFFFFFFF));
  EXPECT_EQ(cam.count(0x100B), 0u);
  mtpobject_t& o = new_object(pattern(10));
  tltest::log_capture log;
  EXPECT_TRUE(mtpdevice_generic_delete_object(dev, o));
  EXPECT_TRUE(log.contains("12345] photo removed from camera: IMG_0001.JPG"));
  // The camera no longer has this handle, so the second attempt must report failure and log it.
  EXPECT_FALSE(mtpdevice_generic_delete_object(dev, o));
  EXPECT_TRUE(log.contains("12345] failed to remove photo from camera: IMG_0001.JPG"));
}

TEST_F(MtpGeneric, FormatStopsAtASlotWithoutACard) {
  connect();
  // The low 16 bits of a storage ID name the medium in the slot, and zero there means none is
  // present. The second slot is thus empty while the first and third hold cards.
  cam.set_storages({0x00010001, 0x00020000, 0x00030001});
  tltest::log_capture log;
  EXPECT_FALSE(mtpdevice_generic_format(dev));
  const std::vector<ptptest::call_t> formats = calls_of(0x100F);
  // The loop ends at the empty slot: the first card has been formatted, the third is left alone,
  // and the result is false although one format went through.
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].params, std::vector<uint32_t>{0x00010001});
  EXPECT_TRUE(log.contains("12345] formatting memory card: 00010001"));
  EXPECT_TRUE(log.contains("12345] ignoring format request for memory card: 00020000"));
}

TEST_F(MtpGeneric, WholeDownloadNeedsBytes) {
  connect();
  mtpobject_t& o = new_object(pattern(300));
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  ASSERT_TRUE(mtpdevice_generic_download(dev, o, buf));
  EXPECT_EQ(mtpbuffer_num_bytes(buf), 300u);
  // The last byte shows that the buffer was filled to its end: 299 * 7 + 1 = 2094, which is 46 in
  // a byte.
  EXPECT_EQ(mtpbuffer_ptr(buf)[299], pattern(300)[299]);
  // An answer without data counts as a failed download, even though the same object was fetched a
  // moment ago.
  cam.add_fault({0x1009, -1, 0, 1, fault_kind_t::Empty, 0, 0});
  EXPECT_FALSE(mtpdevice_generic_download(dev, o, buf));
}

// A short part is taken as it is and the next request starts after it.
TEST_F(MtpGeneric, ChunkedDownloadTakesShortPartsAndGoesOn) {
  connect();
  const ptptest::bytes_t bytes = pattern(100);
  mtpobject_t& o = new_object(bytes);
  dev->download_chunk_size = 40;
  // The last field is how much is missing: the first request for 40 bytes brings 30.
  cam.add_fault({GET_PARTIAL, -1, 0, 1, fault_kind_t::Short, 0, 10});
  tltest::log_capture log;
  ASSERT_TRUE(mtpdevice_generic_download_file(dev, o));
  const std::vector<ptptest::call_t> parts = calls_of(GET_PARTIAL);
  ASSERT_EQ(parts.size(), 3u);
  const uint32_t h = o.info.handle;
  EXPECT_EQ(parts[0].params, (std::vector<uint32_t>{h, 0, 40}));
  EXPECT_EQ(parts[1].params, (std::vector<uint32_t>{h, 30, 40}));
  // The offsets follow the bytes received, not those requested: 0, then 30, then 30 + 40 = 70. The
  // last request is cut to the 100 - 70 = 30 bytes that remain. Without the short part it would
  // have been 40, 40 and 20.
  EXPECT_EQ(parts[2].params, (std::vector<uint32_t>{h, 70, 30}));
  EXPECT_TRUE(log.contains("12345] PTP buffer fill mismatch: 30 (expected 40)"));
  EXPECT_TRUE(o.is_saved);
  EXPECT_EQ(o.photo.location, PHOTOLOCATION_LocalDisk);
  EXPECT_FALSE(string_is_empty(o.photo.hash));
  buffer_scope saved;
  int64_t stamp = 0;
  ASSERT_TRUE(filesys_load(o.photo.file, saved, stamp));
  // Reading the file back proves that each part landed at its own offset, which the request list
  // alone cannot show.
  EXPECT_EQ(ptptest::bytes_t(buffer_ptr(saved), buffer_ptr(saved) + buffer_num_bytes(saved)), bytes);
}

// Parts that bring nothing, or more than was asked for, end the download as
// a failure and remove the partial file.
TEST_F(MtpGeneric, ChunkedDownloadEndsOnEmptyOrOverlongParts) {
  struct row {
    fault_kind_t kind;
    int times;
    // How many partial requests are expected before the download gives up.
    size_t requests;
  };
  // A count of -1 keeps the fault active, so each request comes back empty and the third ends the
  // download. One overlong part is enough to end it at the first request.
  const row rows[] = {{fault_kind_t::Empty, -1, 3}, {fault_kind_t::Long, 1, 1}};
  connect();
  mtpobject_t& o = new_object(pattern(100));
  dev->download_chunk_size = 40;
  for (const row& r : rows) {
    // The lasting fault of the first row would otherwise spoil the second, and the request count
    // has to start from zero for each row.
    cam.clear_faults();
    cam.clear_calls();
    cam.add_fault({GET_PARTIAL, -1, 0, r.times, r.kind, 0, 0});
    tltest::log_capture log;
    // Both rows use the same object: a failed download leaves it unsaved, so it can be tried
    // again.
    EXPECT_FALSE(mtpdevice_generic_download_file(dev, o));
    EXPECT_EQ(cam.count(GET_PARTIAL), r.requests);
    EXPECT_FALSE(o.is_saved);
    EXPECT_TRUE(log.contains("12345] failed to save file: IMG_0001.JPG"));
    EXPECT_TRUE(log.contains("PTP download failed, removing partial file"));
    stringarray_scope files;
    filesys_find(cameratest::text(options.download_path), true, files);
    EXPECT_EQ(stringarray_size(files), 0u);
  }
}

// An ObjectSize of 0 is a size: nothing is asked. An ObjectInfo size of 0
// alone states none: one part is asked, and its empty answer ends the file.
TEST_F(MtpGeneric, EmptyObjectDownloadsAtOnce) {
  // With GetObjectPropValue listed, the device can ask for the ObjectSize property, which is what
  // sets has_object_size.
  cam.list_operation(0x9803, true);
  connect();
  mtpobject_t& stated = new_object({});
  ASSERT_TRUE(stated.info.has_object_size);
  EXPECT_TRUE(mtpdevice_generic_download_file(dev, stated));
  EXPECT_EQ(cam.count(GET_PARTIAL), 0u);
  // A file of no bytes is still a finished download.
  EXPECT_TRUE(stated.is_saved);

  // The refused property read leaves the second photo with only its ObjectInfo size.
  cam.add_fault({0x9803, -1, 0, 1, fault_kind_t::Response, ptptest::OBJECTPROP_NOT_SUPPORTED, 0});
  ptptest::object_t other;
  other.filename = "IMG_0002.JPG";
  cam.add_object(other, true);
  cycle_after(100);
  ASSERT_EQ(array_size(dev->objects), 2u);
  mtpobject_t& unstated = *array_get(dev->objects, array_size(dev->objects) - 1);
  ASSERT_FALSE(unstated.info.has_object_size);
  EXPECT_TRUE(mtpdevice_generic_download_file(dev, unstated));
  // This is the total for both photos; the first one contributed nothing.
  EXPECT_EQ(cam.count(GET_PARTIAL), 1u);
  EXPECT_TRUE(unstated.is_saved);
  EXPECT_EQ(unstated.photo.file_size, 0u);
}

TEST_F(MtpGeneric, BatteryLevelAboveAHundredMeansMains) {
  struct row {
    int level;
    camerapowersource_t source;
  };
  // 100 and 101 sit on either side of the limit: a full battery is still a battery.
  for (const row& r :
       {row{100, CAMERAPOWERSOURCE_Battery}, row{101, CAMERAPOWERSOURCE_AC}, row{50, CAMERAPOWERSOURCE_Battery}}) {
    // The level is changed before a fresh connect, so every row is judged by a newly read value.
    cam.set_property_value(0x5001, r.level, false);
    mtpdevice_disconnect(dev);
    connect();
    EXPECT_EQ(camera().power.source, r.source) << r.level;
    // The level is kept as the camera sent it, so 101 is not cut down to 100.
    EXPECT_EQ(camera().power.level, r.level);
  }
}

TEST_F(MtpGeneric, DisplayTextsOfStandardValues) {
  struct row {
    mtpproperty_t code;
    mtpdatatype_t type;
    int64_t value;
    const char* text;
  };
  // Exposure times count in units of 0.1 ms: 250 is 0.025 s, shown as 1/40, and 25000 is 2.5 s.
  // Apertures are in hundredths, so 560 is 5.6, and exposure bias in thousandths, so -333 is
  // rounded to -0.3. A compression number has no standard meaning and gets a C in front.
  const row rows[] = {
      {MTPPROPERTY_ExposureTime, MTPDATATYPE_UINT32, 250, "1/40"},
      {MTPPROPERTY_ExposureTime, MTPDATATYPE_UINT32, 3333, "1/3"},
      {MTPPROPERTY_ExposureTime, MTPDATATYPE_UINT32, 5000, "1/2"},
      {MTPPROPERTY_ExposureTime, MTPDATATYPE_UINT32, 20000, "2"},
      {MTPPROPERTY_ExposureTime, MTPDATATYPE_UINT32, 25000, "2.5"},
      {MTPPROPERTY_FNumber, MTPDATATYPE_UINT16, 560, "5.6"},
      {MTPPROPERTY_FNumber, MTPDATATYPE_UINT16, 800, "8"},
      {MTPPROPERTY_ExposureBiasCompensation, MTPDATATYPE_INT16, -333, "-0.3"},
      {MTPPROPERTY_CompressionSetting, MTPDATATYPE_UINT8, 2, "C2"},
      {MTPPROPERTY_ExposureIndex, MTPDATATYPE_UINT16, 1600, "1600"},
      {MTPPROPERTY_BatteryLevel, MTPDATATYPE_UINT8, 75, "75"},
  };
  for (const row& r : rows) EXPECT_EQ(text_of(dev, r.type, r.value, r.code), r.text) << r.value;
  // A value that is already text passes through unchanged, even under a code whose numbers would
  // be scaled.
  value_scope text;
  mtpdatavalue_alloc(text, MTPDATATYPE_STR);
  string_set(text->str, "6000x4000");
  string_scope out;
  mtpdevice_generic_compute_property_str(dev, out, text, MTPPROPERTY_FNumber);
  EXPECT_EQ(str(out), "6000x4000");
}

TEST_F(MtpGeneric, SettingAPropertyByItsText) {
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_ISO), (std::vector<std::string>{"100", "200", "400", "800"}));
  EXPECT_TRUE(property(CAMERAPROPERTYTYPE_ISO).is_writeable);
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, cameratest::text("400")));
  std::vector<ptptest::call_t> writes = calls_of(SET_PROPVALUE);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].params, std::vector<uint32_t>{0x500F});
  // ISO 400 is 0x0190, sent as two bytes with the low one first.
  EXPECT_EQ(writes[0].data_out, (ptptest::bytes_t{0x90, 0x01}));
  cycle();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ISO).value), "400");
  // No local short cut: the same text is written again.
  EXPECT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, cameratest::text("400")));
  EXPECT_EQ(calls_of(SET_PROPVALUE).size(), 2u);
  // Texts outside the range and read-only properties send nothing.
  EXPECT_FALSE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, cameratest::text("300")));
  EXPECT_FALSE(property(CAMERAPROPERTYTYPE_ProgramMode).is_writeable);
  EXPECT_FALSE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ProgramMode, cameratest::text("2")));
  // Still the two writes from before: both refusals were decided without the camera.
  EXPECT_EQ(calls_of(SET_PROPVALUE).size(), 2u);
}

TEST_F(MtpGeneric, SteppingStopsAtTheEndsOfTheRange) {
  connect();
  // The steps below count positions in this list, so the test stops here if it differs.
  ASSERT_EQ(range(CAMERAPROPERTYTYPE_Aperture), (std::vector<std::string>{"2.8", "4", "5.6", "8", "11"}));
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Aperture, cameratest::text("8")));
  cycle();
  // From 8, the fourth of five entries, three steps would overshoot, so the step is held at the
  // last entry, 11, written as 1100.
  ASSERT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_Aperture, 3));
  EXPECT_EQ(cam.property_value(0x5007).i, 1100);
  cycle();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Aperture).value), "11");
  const size_t writes = calls_of(SET_PROPVALUE).size();
  // At the end already, a further step succeeds without a write.
  EXPECT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_Aperture, 1));
  EXPECT_EQ(calls_of(SET_PROPVALUE).size(), writes);
}

// The storage mode is the device's own: no camera traffic.
TEST_F(MtpGeneric, StorageModeDecidesWhatHappensToNewPhotos) {
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Storage), (std::vector<std::string>{"Card", "Disk", "Both"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Storage).value), "Disk");
  // Disk is what is shown while no mode has been chosen; the field itself stays Unknown until the
  // first set.
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Unknown);
  const size_t calls = cam.calls().size();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text("Card")));
  EXPECT_EQ(cam.calls().size(), calls);
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Card);
  new_object(pattern(10));
  // In Card mode the photo stays where it is and nothing is queued.
  EXPECT_EQ(array_size(dev->pending_downloads), 0u);

  // A step moves through the mode texts too.
  ASSERT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, 1));
  EXPECT_EQ(dev->storage_mode, CAMERASTORAGE_Disk);
  ptptest::object_t o;
  // The photo before this one has the default name IMG_0001.JPG, so this one needs another to be a
  // different file.
  o.filename = "IMG_0002.JPG";
  cam.add_object(o, true);
  cycle_after(100);
  // Only the new photo is queued; the mode change does not reach back to the one taken in Card
  // mode.
  ASSERT_EQ(array_size(dev->pending_downloads), 1u);
  // Disk means the photo ends up only on the computer, so the camera's copy goes after the
  // download.
  EXPECT_TRUE(array_get(dev->pending_downloads, 0).delete_after);
}

TEST_F(MtpGeneric, QualityComposesSizesAndCompressions) {
  connect();
  // The standard texts name no JPEG: each compression once, for the largest size.
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality), (std::vector<std::string>{"C1", "C2", "C3"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "C2");

  ptptest::property_t size;
  size.code = 0x5003;
  // 0xFFFF is the PTP string type and form 2 an enumeration. The sizes are listed out of order on
  // purpose of the check below: their names must come from the pixels, not from the position.
  size.datatype = 0xFFFF;
  size.form = 2;
  size.values = {"4000x2667", "2000x1333", "6000x4000"};
  size.current = "6000x4000";
  cam.add_property(size);
  mtpcameraproperty_t& quality = dev->properties[CAMERAPROPERTYTYPE_Quality];
  // The binding holds its own text function, so the maker texts apply to the quality alone. The
  // next cycle rebuilds the list with them.
  quality.compute_str = maker_texts;
  cycle_after(100);
  // Three sizes with three compressions would give nine entries. The JPEG texts appear for every
  // size, in the camera's order of sizes, but RAW only once, for the largest, which leaves seven.
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_Quality),
            (std::vector<std::string>{"JPEG Fine Medium", "JPEG Normal Medium", "JPEG Fine Small", "JPEG Normal Small",
                                      "JPEG Fine Large", "JPEG Normal Large", "RAW"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "JPEG Normal Large");

  // Leaving JPEG for RAW: the size is written first.
  cam.clear_calls();
  // RAW is paired with 6000x4000. That size is already set, and it is written all the same.
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Quality, cameratest::text("RAW")));
  std::vector<ptptest::call_t> writes = calls_of(SET_PROPVALUE);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].params[0], 0x5003u);
  EXPECT_EQ(writes[1].params[0], 0x5004u);
  cycle();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "RAW");
  EXPECT_EQ(camera().photos_per_capture, 1u);

  // Leaving RAW: the compression first.
  cam.clear_calls();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Quality, cameratest::text("JPEG Fine Small")));
  writes = calls_of(SET_PROPVALUE);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].params[0], 0x5004u);
  EXPECT_EQ(writes[1].params[0], 0x5003u);

  // A pair the list does not offer shows no quality.
  tltest::log_capture log;
  // RAW is offered only with 6000x4000, so RAW at 4000x2667 matches no entry.
  cam.set_property_value(0x5003, ptptest::value_t("4000x2667"), true);
  cam.set_property_value(0x5004, 3, true);
  cycle();
  EXPECT_TRUE(log.contains("12345] quality out of sync"));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_Quality).value), "");
}

TEST_F(MtpGeneric, CameraClockOffsetIsReadAndSet) {
  connect();
  // The camera an hour ahead of the computer.
  const std::time_t ahead = std::time(nullptr) + 3600;
  std::tm local{};
  // The PTP text built here carries no time zone, so it is made from local time.
  localtime_r(&ahead, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &local);
  cam.set_property_value(0x5011, text, false);
  ASSERT_TRUE(mtpdevice_generic_get_datetime(dev));
  // One hour is 3600000 ms. The two seconds of leeway cover the text's whole seconds and the time
  // the test itself takes.
  EXPECT_NEAR(double(camera().datetime_offset), 3600000.0, 2000.0);
  EXPECT_TRUE(dev->flags & CAMERAUPDATEFLAG_DateTime);

  tltest::log_capture log;
  ASSERT_TRUE(mtpdevice_generic_set_datetime(dev, 0, TIMEUNIT_Milliseconds));
  const std::vector<ptptest::call_t> writes = calls_of(SET_PROPVALUE);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].params, std::vector<uint32_t>{0x5011});
  // Eight digits for the date, a T and six for the time make 15 characters, with the T at index 8.
  EXPECT_EQ(cam.property_value(0x5011).s.size(), 15u);
  EXPECT_EQ(cam.property_value(0x5011).s[8], 'T');
  EXPECT_TRUE(log.contains("12345] sent clock command at: "));
}

// Two values with one display text (two kinds of daylight) stay apart: the
// later one is numbered, and each text sets and shows its own value.
TEST_F(MtpGeneric, RepeatedDisplayTextsStaySelectable) {
  ptptest::property_t wb;
  wb.code = 0x5005;
  wb.form = 2;
  // 0x8004 lies in the range PTP leaves to makers, yet it yields the same text as the standard 4.
  wb.values = {2, 4, 0x8004};
  // Starting on the later value checks that the numbered text is used for display too, not just in
  // the list.
  wb.current = 0x8004;
  wb.default_value = 2;
  cam.add_property(wb);
  connect();
  EXPECT_EQ(range(CAMERAPROPERTYTYPE_WhiteBalance), (std::vector<std::string>{"AUTO", "Daylight", "Daylight (2)"}));
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_WhiteBalance).value), "Daylight (2)");
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_WhiteBalance, cameratest::text("Daylight")));
  // The plain text belongs to the first of the two values.
  EXPECT_EQ(cam.property_value(0x5005).i, 4);
  cycle();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_WhiteBalance).value), "Daylight");
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_WhiteBalance, cameratest::text("Daylight (2)")));
  EXPECT_EQ(cam.property_value(0x5005).i, 0x8004);
  cycle();
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_WhiteBalance).value), "Daylight (2)");
}

TEST_F(MtpGeneric, SteppingDownStopsAtTheFirstEntry) {
  connect();
  ASSERT_TRUE(mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, cameratest::text("200")));
  cycle();
  // 200 is the second entry, so five steps down are held at the first, 100.
  ASSERT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, -5));
  EXPECT_EQ(cam.property_value(0x500F).i, 100);
  cycle();
  const size_t writes = calls_of(SET_PROPVALUE).size();
  // As at the upper end, a step that cannot move reports success and writes nothing.
  EXPECT_TRUE(mtpdevice_increment_cameraproperty(dev, CAMERAPROPERTYTYPE_ISO, -1));
  EXPECT_EQ(calls_of(SET_PROPVALUE).size(), writes);
  EXPECT_EQ(str(property(CAMERAPROPERTYTYPE_ISO).value), "100");
}
