// The simulated cameras: driver, sample photos, live-view frames and the
// transport's answers.
//
// [SECTION] Driver
// [SECTION] Sample photos
// [SECTION] Live-view frames
// [SECTION] Transport
// [SECTION] Live view
#include "cameratransport/test/testdriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cameratransport/trdriver.h"
#include "tl/camera/trmanager.h"
#include "tl/core/buffer.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tl/mtp/mtptables.h"

namespace tl {

namespace {

// Simulates Nikon cameras without hardware. The driver turns a configured count into device ids
// and supplies JPEG data, either sample files from a configured folder or images it generates once
// and keeps behind a lock. Each transport acts as one camera: it answers execute, read and write
// requests from its own state of settings, live view and a timer. A capture or autofocus marks the
// camera busy, and a DeviceReady request after the timer has run out ends that. GetEvent then
// reports the new object, whose handle selects the photo that GetObject returns.
const char* const NUM_DEVICES_KEY = "tlcamera.num_test_devices";
const char* const PHOTO_PATH_KEY = "tlcamera.test_photo_path";
const char* const COMPUTER_KEY = "tlcamera.test_computer";
constexpr int32_t NUM_PORTS = 6;
// A container's length is 32 bits, header included.
constexpr uint64_t MAX_PHOTO_BYTES = 0xFFFFFFFFull - MTPBUFFER_HEADER_BYTES;

// Text that does not start with a number gives 0, as does a negative one, and large values stop at
// the int32_t maximum. So "3" gives 3, "-2" gives 0 and "abc" gives 0.
int32_t parse_count(const string_t& text) {
  const long n = std::strtol(string_cstr(text), nullptr, 10);
  return n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(n);
}

// The setting's current value, read under its lock: download workers ask
// while the camera thread may refresh the holder.
void read_setting(config_t& c, string_t& out) {
  string_t* value = nullptr;
  // Cleared before the checks, so a caller gets an empty string, not its old text, when the
  // setting cannot be read.
  string_clear(out);
  // A driver that was never opened has no setting: nothing is configured.
  if (!config_is_valid(c) || !config_lock(c, value)) return;
  if (value) string_set(out, *value);
  config_unlock(c, value, false);
}

}  // namespace

// ---- [SECTION] Driver ---------------------------------------------------------------------------

void testdriver_init(testdriver_t& d) {
  config_init(d.num_devices_setting);
  config_init(d.photo_path_setting);
  config_init(d.computer_setting);
  d.num_devices = 0;
  buffer_init(d.generated);
  for (buffer_t& b : d.liveview_frames) buffer_init(b);
}

void testdriver_term(testdriver_t& d) {
  // Releases in the reverse order of testdriver_init.
  for (buffer_t& b : d.liveview_frames) buffer_term(b);
  buffer_term(d.generated);
  config_term(d.computer_setting);
  config_term(d.photo_path_setting);
  config_term(d.num_devices_setting);
  d.num_devices = 0;
}

void testdriver_open(testdriver_t& d) {
  // The defaults describe an idle driver: no cameras, no sample folder and no computer name. Until
  // this has run, the settings are not valid and the readers treat them as unset.
  config_register(d.num_devices_setting, string_make(NUM_DEVICES_KEY), string_make("0"));
  config_register(d.photo_path_setting, string_make(PHOTO_PATH_KEY), string_make(""));
  config_register(d.computer_setting, string_make(COMPUTER_KEY), string_make(""));
}

void testdriver_close(testdriver_t&) {}

uint32_t testdriver_update(testdriver_t& d) {
  if (!config_is_valid(d.num_devices_setting) || !config_is_stale(d.num_devices_setting)) return 0;
  // The old count is kept to tell the direction of the change. Going from 2 to 5 reports an
  // attach, from 5 to 2 a detach, and a rewritten but equal count reports nothing.
  const int32_t before = d.num_devices;
  d.num_devices = parse_count(config_value(d.num_devices_setting));
  if (d.num_devices < before) return CAMERAUPDATEFLAG_DeviceDetached;
  if (d.num_devices > before) return CAMERAUPDATEFLAG_DeviceAttached;
  return 0;
}

bool testdriver_detect(testdriver_t& d, array_t<pnpid_t>& ids) {
  if (config_is_valid(d.num_devices_setting) && config_is_stale(d.num_devices_setting))
    d.num_devices = parse_count(config_value(d.num_devices_setting));
  // Ids depend on the index alone, so a camera keeps its id while the count changes around it.
  // Index 7 gives id "test07", path "TEST_1_7" and port 1, as 7 % 6 is 1. The number after the
  // last underscore is read back by camera_number.
  for (int32_t i = 0; i < d.num_devices; ++i) {
    pnpid_t id;
    pnpid_init(id);
    id.type = TRANSPORTTYPE_Test;
    string_setf(id.id, "test%02d", int(i));
    string_setf(id.path, "TEST_%d_%d", int(i % NUM_PORTS), int(i));
    id.port = i % NUM_PORTS;
    if (!array_append(ids, id)) {
      // The array did not take the id, so its strings are released here. After a successful append
      // they are left alone.
      pnpid_term(id);
      return false;
    }
  }
  return true;
}

// ---- [SECTION] Sample photos --------------------------------------------------------------------

namespace {

bool is_regular_file(const string_t& path) {
  struct stat st;
  // lstat reports a link as a link, so links are left out here, in line with O_NOFOLLOW in
  // load_regular_file.
  return ::lstat(string_cstr(path), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file as the payload, read from a regular file only: no link is
// followed and nothing that could block (a pipe, a device) is opened.
bool load_regular_file(const string_t& path, mtpbuffer_t& buffer) {
  const int fd = ::open(string_cstr(path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Checked on the open descriptor, so the file examined is the one that is read, even if the path
  // is replaced meanwhile. The size limit keeps the payload plus header within a 32-bit container
  // length.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && uint64_t(st.st_size) <= MAX_PHOTO_BYTES;
  const uint64_t size = ok ? uint64_t(st.st_size) : 0;
  uint8_t* p = nullptr;
  // An empty file skips the lock and the read loop and counts as loaded, with no payload.
  if (ok && size != 0) ok = mtpbuffer_lock(buffer, size, p);
  uint64_t done = 0;
  // read may return fewer bytes than asked for, so the loop goes on until size is reached. An
  // interrupted call is repeated. An end of file before that point means the file shrank, and the
  // load fails.
  while (ok && done < size) {
    const ssize_t n = ::read(fd, p + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += uint64_t(n);
  }
  // A failed load gives back a length of 0, so no partly read photo is left as payload.
  if (p) mtpbuffer_unlock(buffer, ok ? size : 0);
  ::close(fd);
  return ok;
}

// The generated photo: 6000 x 4000 RGB pixels as a JPEG.
bool generate_photo(buffer_t& out) {
  pixelbuffer_scope pixels;
  if (!pixelbuffer_alloc(pixels, TESTTRANSPORT_PHOTO_WIDTH, TESTTRANSPORT_PHOTO_HEIGHT, PIXELFORMAT_RGB_888,
                         ORIENTATION_None))
    return false;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (!pixelbuffer_lock(pixels, nullptr, stride, p)) return false;
  // Rows are found through the stride, which may be larger than three bytes times the width. The
  // uint8_t casts wrap the ramps: red at x = 5999 is 374, stored as 118, while green at y = 3999
  // is 249 and does not wrap.
  for (uint32_t y = 0; y < TESTTRANSPORT_PHOTO_HEIGHT; ++y) {
    uint8_t* row = p + y * stride;
    for (uint32_t x = 0; x < TESTTRANSPORT_PHOTO_WIDTH; ++x) {
      row[3 * x] = uint8_t(x >> 4);
      row[3 * x + 1] = uint8_t(y >> 4);
      row[3 * x + 2] = uint8_t((x + y) >> 5);
    }
  }
  // The pixels are released before the encoder gets them.
  pixelbuffer_unlock(pixels);
  imagecodec_scope codec;
  return imagecodec_is_valid(codec) && imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out);
}

}  // namespace

// Picks the photo by handle modulo the number of regular files, so the same handle gives the same
// file while the folder and its listing stay unchanged. With 3 files, handle 4 selects index 1.
// False means no folder is set or it holds no regular file, and callers then use the generated
// photo.
bool testdriver_simulate_photo(testdriver_t& d, uint32_t handle, string_t& filename) {
  string_scope folder;
  read_setting(d.photo_path_setting, folder);
  if (string_is_empty(folder)) return false;
  stringarray_scope found;
  filesys_find(folder, false, found);
  stringarray_scope files;
  // Only regular files are counted, so a subfolder or link in the folder does not take up a place
  // in the modulo.
  for (size_t i = 0; i < stringarray_size(found); ++i)
    if (is_regular_file(stringarray_get(found, i))) stringarray_append(files, stringarray_get(found, i));
  if (stringarray_is_empty(files)) return false;
  string_set(filename, stringarray_get(files, handle % stringarray_size(files)));
  return true;
}

bool testdriver_generated_photo(testdriver_t& d, buffer_t& out) {
  // Held while the photo is encoded, so workers that ask at the same time wait for the first
  // result and do not encode it again.
  std::lock_guard<std::mutex> lock(d.generated_lock);
  if (buffer_is_empty(d.generated)) {
    buffer_scope jpeg;
    // The kept buffer stays empty on failure, so the next call tries again.
    if (!generate_photo(jpeg)) return false;
    buffer_set(d.generated, jpeg);
  }
  buffer_set(out, d.generated);
  return true;
}

// Chooses the photo the same way as read_object, so the size announced in the object info belongs
// to the picture that is sent. 0 means unknown: the file went away after it was listed, or no
// photo could be generated.
uint64_t testdriver_photo_size(testdriver_t& d, uint32_t handle) {
  string_scope file;
  if (testdriver_simulate_photo(d, handle, file)) {
    struct stat st;
    return ::lstat(string_cstr(file), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  }
  buffer_scope jpeg;
  return testdriver_generated_photo(d, jpeg) ? buffer_num_bytes(jpeg) : 0;
}

// ---- [SECTION] Live-view frames -----------------------------------------------------------------

namespace {

// Frame i: a dusk-coloured gradient with a light bar at the i-th of the
// frame count's positions, so every frame differs from the one before.
bool generate_liveview_frame(uint32_t index, buffer_t& out) {
  constexpr uint32_t W = TESTTRANSPORT_LIVEVIEW_WIDTH, H = TESTTRANSPORT_LIVEVIEW_HEIGHT;
  pixelbuffer_scope pixels;
  if (!pixelbuffer_alloc(pixels, W, H, PIXELFORMAT_RGB_888, ORIENTATION_None)) return false;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (!pixelbuffer_lock(pixels, nullptr, stride, p)) return false;
  // The width is cut into one strip per frame and the bar is centred in the strip. If a strip were
  // 80 pixels wide, frame 2 would have its bar at 2 * 80 + 40 = 200.
  const uint32_t step = W / TESTTRANSPORT_LIVEVIEW_FRAMES;
  const uint32_t bar = (index % TESTTRANSPORT_LIVEVIEW_FRAMES) * step + step / 2;
  for (uint32_t y = 0; y < H; ++y) {
    uint8_t* row = p + y * stride;
    for (uint32_t x = 0; x < W; ++x) {
      // The bar is 8 pixels wide, from bar - 4 to bar + 3. Adding 4 to x instead of subtracting it
      // from bar keeps the unsigned arithmetic from going below zero.
      const bool on_bar = x + 4 >= bar && x < bar + 4;
      // Multiplying before dividing keeps the ramp, as y / H alone would be 0 in integers. Halfway
      // down, red is 40 + 60 = 100 and blue is 150 - 40 = 110.
      row[3 * x] = on_bar ? 250 : uint8_t(40 + 120 * y / H);
      row[3 * x + 1] = on_bar ? 220 : uint8_t(60 + 100 * x / W);
      row[3 * x + 2] = on_bar ? 90 : uint8_t(150 - 80 * y / H);
    }
  }
  pixelbuffer_unlock(pixels);
  imagecodec_scope codec;
  return imagecodec_is_valid(codec) && imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out);
}

}  // namespace

bool testdriver_liveview_frame(testdriver_t& d, uint32_t index, buffer_t& out) {
  // One lock covers all frame slots, so a slot is filled once even if several cameras ask for it
  // together.
  std::lock_guard<std::mutex> lock(d.liveview_lock);
  // The index may grow without limit, since it wraps round the slots. A frame is encoded on first
  // use and reused on later rounds by every simulated camera.
  buffer_t& frame = d.liveview_frames[index % TESTTRANSPORT_LIVEVIEW_FRAMES];
  if (buffer_is_empty(frame)) {
    buffer_scope jpeg;
    if (!generate_liveview_frame(index, jpeg)) return false;
    buffer_set(frame, jpeg);
  }
  buffer_set(out, frame);
  return true;
}

// ---- [SECTION] Transport ------------------------------------------------------------------------

namespace {

bool is_nikon(mtpprotocol_t protocol) { return protocol == MTPPROTOCOL_Nikon; }

// A PTP array: a 32-bit count followed by the 16-bit codes. An empty list still writes its count
// of 0, which the reader needs to find the next field.
void write_codes(mtpbuffer_t& b, std::initializer_list<uint16_t> codes) {
  mtpbuffer_write(b, uint32_t(codes.size()));
  for (uint16_t c : codes) mtpbuffer_write(b, c);
}

// ---- Settings ----

// Short lists a photographer meets on any body; the battery's level is set per camera.
const testproperty_t PROPERTIES[TESTTRANSPORT_NUM_PROPERTIES] = {
    // Hundredths of an f-stop: f/2.8 to f/11.
    {uint16_t(MTPPROPERTY_FNumber), uint16_t(MTPDATATYPE_UINT16), true, false, 5, 560, {280, 400, 560, 800, 1100}},
    // Tenths of a millisecond: 1/500 to 1/30 s.
    {uint16_t(MTPPROPERTY_ExposureTime), uint16_t(MTPDATATYPE_UINT32), true, false, 5, 80, {20, 40, 80, 167, 333}},
    {uint16_t(MTPPROPERTY_ExposureIndex),
     uint16_t(MTPDATATYPE_UINT16),
     true,
     false,
     6,
     200,
     {100, 200, 400, 800, 1600, 3200}},
    // Auto, daylight, fluorescent, tungsten, flash.
    {uint16_t(MTPPROPERTY_WhiteBalance), uint16_t(MTPDATATYPE_UINT16), true, false, 5, 2, {2, 4, 5, 6, 7}},
    // Thousandths of a stop: -1 to +1 EV in thirds.
    {uint16_t(MTPPROPERTY_ExposureBiasCompensation),
     uint16_t(MTPDATATYPE_INT16),
     true,
     false,
     7,
     0,
     {-1000, -667, -333, 0, 333, 667, 1000}},
    {uint16_t(MTPPROPERTY_BatteryLevel), uint16_t(MTPDATATYPE_UINT8), false, true, 3, 100, {0, 100, 1}},
};

// Chosen by camera number modulo 4 when the transport opens, so neighbouring cameras show
// different levels.
const int32_t BATTERY_LEVELS[] = {100, 75, 45, 20};

// The camera's number: what follows the last '_' of its path ("TEST_1_4" is 4).
uint32_t camera_number(const string_t& path) {
  const char* s = string_cstr(path);
  const char* last = std::strrchr(s, '_');
  // A path without an underscore gives camera 0.
  return last ? uint32_t(std::strtoul(last + 1, nullptr, 10)) : 0;
}

// The result points into the transport's own table, so a caller can change the setting through it.
// The optional index is the property's bit in changed_properties. An unknown code gives null and
// leaves index alone.
testproperty_t* find_property(testtransport_t& t, uint32_t code, int* index = nullptr) {
  for (int i = 0; i < TESTTRANSPORT_NUM_PROPERTIES; ++i) {
    if (t.properties[i].code != code) continue;
    if (index) *index = i;
    return &t.properties[i];
  }
  return nullptr;
}

// Values are held as int32_t and cut to their size on the wire here, so -667 goes out as a signed
// 16-bit number. A type without a case is written as 32 bits.
void write_value(mtpbuffer_t& b, uint16_t datatype, int32_t v) {
  switch (datatype) {
    case MTPDATATYPE_UINT8: mtpbuffer_write(b, uint8_t(v)); break;
    case MTPDATATYPE_INT16: mtpbuffer_write(b, int16_t(v)); break;
    case MTPDATATYPE_UINT16: mtpbuffer_write(b, uint16_t(v)); break;
    default: mtpbuffer_write(b, uint32_t(v)); break;
  }
}

// A value sent with SetDevicePropValue: exactly one value of the property's type.
bool read_value(const mtpbuffer_t& b, uint16_t datatype, int32_t& v) {
  uint64_t pos = 0;
  bool ok = false;
  switch (datatype) {
    case MTPDATATYPE_UINT8: {
      uint8_t x = 0;
      ok = mtpbuffer_extract(b, pos, x);
      v = x;
      break;
    }
    case MTPDATATYPE_INT16: {
      int16_t x = 0;
      ok = mtpbuffer_extract(b, pos, x);
      v = x;
      break;
    }
    case MTPDATATYPE_UINT16: {
      uint16_t x = 0;
      ok = mtpbuffer_extract(b, pos, x);
      v = x;
      break;
    }
    default: {
      uint32_t x = 0;
      // The value is stored as int32_t, so anything above its maximum is refused instead of
      // turning negative.
      ok = mtpbuffer_extract(b, pos, x) && x <= 0x7FFFFFFFu;
      v = int32_t(x);
      break;
    }
  }
  // The position must have reached the end, so a payload with extra bytes is refused just like one
  // that is too short.
  return ok && pos == mtpbuffer_num_bytes(b);
}

bool is_listed(const testproperty_t& p, int32_t v) {
  // In a range, values[0] is the minimum and values[1] the maximum, both allowed.
  if (p.is_range) return v >= p.values[0] && v <= p.values[1];
  for (uint8_t i = 0; i < p.num_values; ++i)
    if (p.values[i] == v) return true;
  return false;
}

// The field order is fixed by the PTP property description: code, type, access, default, current
// value, then the form. Form 1 is a range with minimum, maximum and step, and form 2 is an
// enumeration with a 16-bit count. The aperture entry thus ends in 2, 5 and its five values.
void write_devicepropdesc(const testproperty_t& p, mtpbuffer_t& b) {
  mtpbuffer_write(b, p.code);
  mtpbuffer_write(b, p.datatype);
  mtpbuffer_write(b, uint8_t(p.is_writeable ? 1 : 0));
  // The table has no separate default, so the current value stands in and changes with it.
  write_value(b, p.datatype, p.current);  // factory default
  write_value(b, p.datatype, p.current);
  if (p.is_range) {
    mtpbuffer_write(b, uint8_t(1));
    for (int i = 0; i < 3; ++i) write_value(b, p.datatype, p.values[i]);
    return;
  }
  mtpbuffer_write(b, uint8_t(2));
  mtpbuffer_write(b, uint16_t(p.num_values));
  for (uint8_t i = 0; i < p.num_values; ++i) write_value(b, p.datatype, p.values[i]);
}

// Fields have no tags, so a reader finds them by order and length alone: empty strings and lists
// must be written too. The serial comes from testtransport_open, which has to run first.
void write_deviceinfo(testtransport_t& t, mtpbuffer_t& b) {
  mtpbuffer_write(b, uint16_t(0));  // standard version
  mtpbuffer_write(b, uint32_t(0));  // vendor extension id
  mtpbuffer_write(b, uint16_t(0));  // vendor extension version
  mtpbuffer_write(b, string_make(""));
  mtpbuffer_write(b, uint16_t(0));  // functional mode
  write_codes(b, {uint16_t(MTPCOMMAND_GetDevicePropDesc), uint16_t(MTPCOMMAND_GetDevicePropValue),
                  uint16_t(MTPCOMMAND_SetDevicePropValue), uint16_t(MTPCOMMAND_Nikon_GetEvent),
                  uint16_t(MTPCOMMAND_Nikon_DeviceReady), uint16_t(MTPCOMMAND_Nikon_AfDrive),
                  uint16_t(MTPCOMMAND_Nikon_StartLiveView), uint16_t(MTPCOMMAND_Nikon_EndLiveView),
                  uint16_t(MTPCOMMAND_Nikon_GetLiveViewImage), uint16_t(MTPCOMMAND_Nikon_MfDrive),
                  uint16_t(MTPCOMMAND_Nikon_ChangeAfArea)});
  write_codes(b, {uint16_t(MTPEVENT_DevicePropChanged)});
  // The settings, then the live-view enumerations.
  const uint16_t liveview[] = {uint16_t(MTPPROPERTY_Nikon_LiveViewStatus),
                               uint16_t(MTPPROPERTY_Nikon_LiveViewImageSize),
                               uint16_t(MTPPROPERTY_Nikon_LiveViewImageZoomRatio)};
  // The count covers both loops below. The 3 is the length of liveview, so a code added there
  // needs a change here.
  mtpbuffer_write(b, uint32_t(TESTTRANSPORT_NUM_PROPERTIES + 3));
  for (const testproperty_t& p : t.properties) mtpbuffer_write(b, p.code);
  for (uint16_t code : liveview) mtpbuffer_write(b, code);
  write_codes(b, {});  // capture formats
  write_codes(b, {});  // image formats
  mtpbuffer_write(b, string_make("Nikon"));
  mtpbuffer_write(b, string_make("D5300"));
  mtpbuffer_write(b, string_make(""));
  mtpbuffer_write(b, t.serial);
}

void write_objectinfo(uint32_t handle, mtpbuffer_t& b) {
  trmanager_scope manager;
  const uint64_t size = testdriver_photo_size(trdriver_test(trmanager_driver(manager)), handle);
  // The fixed fields add up to 52 bytes before the file name: 14 up to the thumb format, 20 for
  // the five zero sizes, 4 for the bit depth and 14 for the parent to the sequence number. A
  // changed width here would shift everything behind it.
  mtpbuffer_write(b, uint32_t(0));       // storage id
  mtpbuffer_write(b, uint16_t(0x3000));  // format
  mtpbuffer_write(b, uint16_t(0));       // protection
  // A size that is unknown or does not fit a container is replaced by a fixed figure, so the field
  // is never cut to 32 bits.
  mtpbuffer_write(b, size != 0 && size <= MAX_PHOTO_BYTES ? uint32_t(size) : TESTTRANSPORT_OBJECT_BYTES);
  mtpbuffer_write(b, uint16_t(0x3000));                         // thumb format
  for (int i = 0; i < 5; ++i) mtpbuffer_write(b, uint32_t(0));  // thumb size, width, height; image width, height
  mtpbuffer_write(b, uint32_t(1));                              // bit depth
  // Parent, association type and description, sequence number: up to byte 52.
  mtpbuffer_write(b, uint32_t(0));
  mtpbuffer_write(b, uint16_t(0));
  mtpbuffer_write(b, uint32_t(0));
  mtpbuffer_write(b, uint32_t(0));
  string_scope name;
  // The name comes from the handle, not from the sample file: handle 3 is "TEST_3.jpg" whichever
  // picture is sent.
  string_setf(name, "TEST_%u.jpg", unsigned(handle));
  mtpbuffer_write(b, name.get());
  datetime_t now;
  datetime_init(now);
  // The time of this request, not of the capture.
  datetime_set_now(now);
  mtpbuffer_write(b, now);
  datetime_term(now);
}

// Sends the sample file for the handle, or the generated photo if there is none or it cannot be
// loaded, and then waits as long as a real transfer would have taken. It expects an empty buffer,
// which testtransport_read provides.
mtpresponse_t read_object(uint32_t handle, mtpbuffer_t& b) {
  timer_t watch;
  timer_init(watch);
  // Serves as a stopwatch: it never runs out and is only asked for the elapsed time.
  timer_start(watch, 0, TIMEUNIT_Infinite);
  bool have = false;
  trmanager_scope manager;
  testdriver_t& driver = trdriver_test(trmanager_driver(manager));
  string_scope file;
  if (testdriver_simulate_photo(driver, handle, file)) {
    have = load_regular_file(file, b);
    if (have)
      TL_LOG_INFO(Camera, "SIMULATE photo from: %s", TL_LOG_TEXT(file));
    else
      mtpbuffer_clear(b);
  }
  if (!have) {
    buffer_scope jpeg;
    if (!testdriver_generated_photo(driver, jpeg) || !mtpbuffer_write(b, jpeg.get())) return MTPRESPONSE_General_Error;
  }
  const double simulated = double(mtpbuffer_num_bytes(b)) / TESTTRANSPORT_BYTES_PER_MS;
  TL_LOG_INFO(Camera, "SIMULATE %.2f ms download", simulated);
  const double elapsed = double(timer_elapsedf(watch, TIMEUNIT_Milliseconds));
  // Time already spent loading or encoding counts towards the transfer. With 80.5 ms simulated and
  // 20 ms elapsed the thread sleeps 60 ms. A remainder of 1 ms or less is not slept.
  if (simulated - elapsed > 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(simulated - elapsed)));
  return MTPRESPONSE_OK;
}

// ---- [SECTION] Live view ------------------------------------------------------------------------

constexpr uint16_t DATATYPE_UINT8 = 0x0002;
constexpr uint8_t FORM_ENUMERATION = 2;

// Keeps an area of the given size wholly inside 0 to limit by moving its centre. With size 1000
// and limit 6000 the centre stays within 500 to 5500, so 100 becomes 500 and 7000 becomes 5500.
// The 64-bit input takes any 32-bit request parameter without wrapping.
uint16_t clamp_centre(int64_t v, uint16_t size, uint16_t limit) {
  const int64_t low = size / 2, high = int64_t(limit) - size / 2;
  return uint16_t(v < low ? low : v > high ? high : v);
}

// The area the frame shows: the whole sensor, or a smaller one while zoomed.
void shown_area(const testtransport_t& t, uint16_t& w, uint16_t& h, uint16_t& x, uint16_t& y) {
  // Ratio 0 gives the full sensor, 1 half of each side and 3 a quarter. The stored zoom centre
  // counts only while zoomed; otherwise the centre is the sensor's middle.
  w = uint16_t(TESTTRANSPORT_SENSOR_WIDTH / (1u + t.zoom_ratio));
  h = uint16_t(TESTTRANSPORT_SENSOR_HEIGHT / (1u + t.zoom_ratio));
  x = t.zoom_ratio ? t.zoom_x : TESTTRANSPORT_SENSOR_WIDTH / 2;
  y = t.zoom_ratio ? t.zoom_y : TESTTRANSPORT_SENSOR_HEIGHT / 2;
}

// The u8 enumerations the camera lists: their values and where they live.
struct u8prop_t {
  mtpproperty_t code;
  // 0 is read-only and 1 is writeable; write_prop refuses the former.
  uint8_t getset;
  std::initializer_list<uint8_t> values;
};
const u8prop_t* find_prop(uint32_t code) {
  // Static because callers keep a pointer to an entry, and an initializer_list only refers to its
  // values, which here live as long as the table.
  static const u8prop_t props[] = {
      {MTPPROPERTY_Nikon_LiveViewStatus, 0, {0, 1}},
      {MTPPROPERTY_Nikon_LiveViewImageSize, 1, {1, 2, 3}},
      {MTPPROPERTY_Nikon_LiveViewImageZoomRatio, 1, {0, 1, 2, 3, 4, 5}},
  };
  for (const u8prop_t& p : props)
    if (uint32_t(p.code) == code) return &p;
  return nullptr;
}
// The default case answers for the zoom ratio, so code must come from find_prop's table. Another
// entry in that table needs its own case here.
uint8_t prop_value(const testtransport_t& t, mtpproperty_t code) {
  switch (code) {
    case MTPPROPERTY_Nikon_LiveViewStatus: return t.liveview_on ? 1 : 0;
    case MTPPROPERTY_Nikon_LiveViewImageSize: return t.liveview_size;
    default: return t.zoom_ratio;
  }
}

// Answers for the live-view enumerations, after testtransport_read has found no setting with that
// code. A value request gets the single byte, and a description request the full PTP description.
mtpresponse_t read_prop(const testtransport_t& t, mtpcommand_t code, const uint32_t* params, int count,
                        mtpbuffer_t& b) {
  const u8prop_t* p = count == 1 && params ? find_prop(params[0]) : nullptr;
  if (!p) return MTPRESPONSE_DeviceProp_Not_Supported;
  const uint8_t current = prop_value(t, p->code);
  if (code == MTPCOMMAND_GetDevicePropValue) {
    mtpbuffer_write(b, current);
    return MTPRESPONSE_OK;
  }
  mtpbuffer_write(b, uint16_t(p->code));
  mtpbuffer_write(b, DATATYPE_UINT8);
  mtpbuffer_write(b, p->getset);
  // The first listed value doubles as the default, so the order of the lists in find_prop matters:
  // image size has default 1 and zoom ratio 0.
  mtpbuffer_write(b, *p->values.begin());  // factory default
  mtpbuffer_write(b, current);
  mtpbuffer_write(b, FORM_ENUMERATION);
  mtpbuffer_write(b, uint16_t(p->values.size()));
  for (uint8_t v : p->values) mtpbuffer_write(b, v);
  return MTPRESPONSE_OK;
}

// All checks come before the first change, so a refused write leaves the camera as it was. Unknown
// code, read-only property, a payload that is not exactly one byte and an unlisted value each get
// their own response.
mtpresponse_t write_prop(testtransport_t& t, const uint32_t* params, int count, const mtpbuffer_t& b) {
  const u8prop_t* p = count == 1 && params ? find_prop(params[0]) : nullptr;
  if (!p) return MTPRESPONSE_DeviceProp_Not_Supported;
  if (p->getset == 0) return MTPRESPONSE_Access_Denied;
  uint64_t pos = 0;
  uint8_t value = 0;
  if (!mtpbuffer_extract(b, pos, value) || pos != mtpbuffer_num_bytes(b)) return MTPRESPONSE_Invalid_DeviceProp_Format;
  bool listed = false;
  for (uint8_t v : p->values) listed = listed || v == value;
  if (!listed) return MTPRESPONSE_Invalid_DeviceProp_Value;
  if (p->code == MTPPROPERTY_Nikon_LiveViewImageSize) {
    t.liveview_size = value;
  } else {
    // Zooming in starts around the AF area.
    if (value != 0 && t.zoom_ratio == 0) {
      // Set before shown_area is called, because that sizes the area from the ratio. Otherwise the
      // centre would be clamped for the full sensor and always land in the middle.
      t.zoom_ratio = value;
      uint16_t w, h, x, y;
      shown_area(t, w, h, x, y);
      t.zoom_x = clamp_centre(t.af_x, w, TESTTRANSPORT_SENSOR_WIDTH);
      t.zoom_y = clamp_centre(t.af_y, h, TESTTRANSPORT_SENSOR_HEIGHT);
    }
    t.zoom_ratio = value;
  }
  return MTPRESPONSE_OK;
}

// High byte first, so 0x1234 becomes 12 34. The live-view header uses this order.
void put16be(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Builds one block: a zeroed header area with twelve 16-bit words in it, then the JPEG from its
// fixed offset to the end.
mtpresponse_t read_liveview(testtransport_t& t, mtpbuffer_t& b) {
  if (!t.liveview_on) return MTPRESPONSE_Nikon_Not_LiveView;
  buffer_scope jpeg;
  {
    trmanager_scope manager;
    // The frame counter selects the picture and moves on only after a complete answer, so a failed
    // request gets the same frame next time.
    if (!testdriver_liveview_frame(trdriver_test(trmanager_driver(manager)), t.liveview_frames, jpeg))
      return MTPRESPONSE_General_Error;
  }
  const uint64_t size = TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET + buffer_num_bytes(jpeg);
  uint8_t* p = nullptr;
  if (!mtpbuffer_lock(b, size, p)) return MTPRESPONSE_General_Error;
  std::memset(p, 0, TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET);
  uint16_t w, h, x, y;
  shown_area(t, w, h, x, y);
  // The order is the header's layout: frame size, sensor size, shown area's size and centre, AF
  // area's size and centre. Each word takes 2 bytes, so the shown width, word 4, lies 8 bytes
  // after the header offset.
  const uint16_t words[12] = {uint16_t(TESTTRANSPORT_LIVEVIEW_WIDTH),
                              uint16_t(TESTTRANSPORT_LIVEVIEW_HEIGHT),
                              TESTTRANSPORT_SENSOR_WIDTH,
                              TESTTRANSPORT_SENSOR_HEIGHT,
                              w,
                              h,
                              x,
                              y,
                              TESTTRANSPORT_AF_WIDTH,
                              TESTTRANSPORT_AF_HEIGHT,
                              t.af_x,
                              t.af_y};
  for (int i = 0; i < 12; ++i) put16be(p + TESTTRANSPORT_LIVEVIEW_HEADER_OFFSET + 2 * i, words[i]);
  std::memcpy(p + TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET, buffer_ptr(jpeg), buffer_num_bytes(jpeg));
  mtpbuffer_unlock(b, size);
  t.liveview_frames += 1;
  return MTPRESPONSE_OK;
}

// ChangeAfArea: the AF area's centre, or the zoomed area's while zoomed.
mtpresponse_t move_area(testtransport_t& t, const uint32_t* params, int count) {
  if (count != 2 || !params) return MTPRESPONSE_Invalid_Parameter;
  // Widened from unsigned 32 bits, so a huge coordinate is clamped to the far edge and does not
  // turn negative.
  const int64_t x = params[0], y = params[1];
  if (t.zoom_ratio != 0) {
    uint16_t w, h, cx, cy;
    // Only the size is needed here; the old centre is replaced by the clamped request.
    shown_area(t, w, h, cx, cy);
    t.zoom_x = clamp_centre(x, w, TESTTRANSPORT_SENSOR_WIDTH);
    t.zoom_y = clamp_centre(y, h, TESTTRANSPORT_SENSOR_HEIGHT);
  } else {
    t.af_x = clamp_centre(x, TESTTRANSPORT_AF_WIDTH, TESTTRANSPORT_SENSOR_WIDTH);
    t.af_y = clamp_centre(y, TESTTRANSPORT_AF_HEIGHT, TESTTRANSPORT_SENSOR_HEIGHT);
  }
  TL_LOG_INFO(Camera, "SIMULATE AF area at %u, %u", unsigned(t.af_x), unsigned(t.af_y));
  return MTPRESPONSE_OK;
}

}  // namespace

void testdriver_computer(testdriver_t& d, string_t& out) { read_setting(d.computer_setting, out); }

void testtransport_init(testtransport_t& t) {
  string_init(t.path);
  string_init(t.serial);
  timer_init(t.timer);
  t.capture_pending = false;
  t.busy = false;
  t.capture_tick = 0;
  t.objects_created = 0;
  for (int i = 0; i < TESTTRANSPORT_NUM_PROPERTIES; ++i) t.properties[i] = PROPERTIES[i];
  t.changed_properties = 0;
  t.liveview_on = false;
  t.liveview_size = 1;
  t.zoom_ratio = 0;
  t.liveview_frames = 0;
  // Both areas start in the middle of the sensor, where clamping would leave them.
  t.af_x = t.zoom_x = TESTTRANSPORT_SENSOR_WIDTH / 2;
  t.af_y = t.zoom_y = TESTTRANSPORT_SENSOR_HEIGHT / 2;
}

void testtransport_term(testtransport_t& t) {
  string_term(t.serial);
  string_term(t.path);
  timer_term(t.timer);
}

// Gives the camera its identity and puts its settings back to the table's values. With computer
// "A", path "TEST_1_4" becomes serial "TEST_1_4@A"; without one the serial is the path. The object
// count is not reset, so handles go on counting after a reopen.
bool testtransport_open(testtransport_t& t, const pnpid_t& id) {
  string_set(t.path, id.path);
  // The path alone is the same on every computer: the computer's part keeps
  // the camera keys of simulated rigs in one GRID apart.
  string_scope computer;
  {
    trmanager_scope manager;
    testdriver_computer(trdriver_test(trmanager_driver(manager)), computer);
  }
  string_set(t.serial, t.path);
  if (string_not_empty(computer)) string_appendf(t.serial, "@%s", string_cstr(computer));
  for (int i = 0; i < TESTTRANSPORT_NUM_PROPERTIES; ++i) t.properties[i] = PROPERTIES[i];
  t.changed_properties = 0;
  // Camera 5 gets index 5 % 4 = 1, which is 75.
  if (testproperty_t* battery = find_property(t, MTPPROPERTY_BatteryLevel))
    battery->current = BATTERY_LEVELS[camera_number(t.path) % (sizeof(BATTERY_LEVELS) / sizeof(BATTERY_LEVELS[0]))];
  return true;
}

void testtransport_close(testtransport_t&, bool) {}

// Delivers no events of its own; they are fetched with the Nikon GetEvent request in
// testtransport_read.
uint32_t testtransport_update(testtransport_t&, array_t<mtpdeviceevent_t>&) { return 0; }

// Requests that start or change something are refused while busy. Nikon commands sent under
// another protocol leave the switch and end in a general error, like unknown ones.
mtpresponse_t testtransport_execute(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code,
                                    const uint32_t* params, int count) {
  switch (code) {
    case MTPCOMMAND_DeleteObject: return t.busy ? MTPRESPONSE_Device_Busy : MTPRESPONSE_OK;
    case MTPCOMMAND_InitiateCapture:
      if (t.busy) return MTPRESPONSE_Device_Busy;
      // The photo does not exist yet. The timer must run out, DeviceReady must clear busy, and the
      // next GetEvent then creates the object.
      t.capture_pending = true;
      t.busy = true;
      t.capture_tick = time_counter();
      timer_start_ms(t.timer, TESTTRANSPORT_CAPTURE_MS);
      return MTPRESPONSE_OK;
    case MTPCOMMAND_Nikon_AfDrive: {
      if (!is_nikon(protocol)) break;
      if (t.busy) return MTPRESPONSE_Device_Busy;
      // Autofocus is slow until the first photo has been reported, 2000 ms, and takes 50 ms
      // afterwards.
      const size_t ms = t.objects_created == 0 ? 2000 : 50;
      t.busy = true;
      timer_start_ms(t.timer, int64_t(ms));
      TL_LOG_INFO(Camera, "SIMULATE %zu ms autofocus", ms);
      return MTPRESPONSE_OK;
    }
    case MTPCOMMAND_Nikon_DeviceReady:
      if (!is_nikon(protocol)) break;
      if (t.busy && timer_is_running(t.timer)) return MTPRESPONSE_Device_Busy;
      // Busy ends here and nowhere else after init, so a caller has to poll DeviceReady even when
      // the timer has long run out.
      t.busy = false;
      return MTPRESPONSE_OK;
    case MTPCOMMAND_Nikon_StartLiveView:
    case MTPCOMMAND_Nikon_EndLiveView:
      if (!is_nikon(protocol)) break;
      if (t.busy) return MTPRESPONSE_Device_Busy;
      t.liveview_on = code == MTPCOMMAND_Nikon_StartLiveView;
      // Ending live view drops the zoom, so the next session starts with the whole sensor.
      if (!t.liveview_on) t.zoom_ratio = 0;
      TL_LOG_INFO(Camera, "SIMULATE live view %s", t.liveview_on ? "on" : "off");
      return MTPRESPONSE_OK;
    case MTPCOMMAND_Nikon_ChangeAfArea:
      if (!is_nikon(protocol)) break;
      if (!t.liveview_on) return MTPRESPONSE_Nikon_Not_LiveView;
      return move_area(t, params, count);
    case MTPCOMMAND_Nikon_MfDrive:
      if (!is_nikon(protocol)) break;
      if (!t.liveview_on) return MTPRESPONSE_Nikon_Not_LiveView;
      // Only the direction, 1 or 2, is checked; the second parameter is accepted as it is.
      return count == 2 && params && (params[0] == 1 || params[0] == 2) ? MTPRESPONSE_OK
                                                                        : MTPRESPONSE_Invalid_Parameter;
    default: break;
  }
  return MTPRESPONSE_General_Error;
}

mtpresponse_t testtransport_read(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                 int count, mtpbuffer_t& buffer) {
  // Answers are built by successive writes, so anything left in the buffer would end up in front
  // of them.
  mtpbuffer_clear(buffer);
  switch (code) {
    case MTPCOMMAND_GetDeviceInfo: write_deviceinfo(t, buffer); return MTPRESPONSE_OK;
    case MTPCOMMAND_GetStorageIDs:
      // A list with one entry: the count 1, then storage id 1.
      mtpbuffer_write(buffer, uint32_t(1));
      mtpbuffer_write(buffer, uint32_t(1));
      return MTPRESPONSE_OK;
    case MTPCOMMAND_GetObjectInfo:
      if (count != 1 || !params) return MTPRESPONSE_General_Error;
      write_objectinfo(params[0], buffer);
      return MTPRESPONSE_OK;
    case MTPCOMMAND_GetObject:
      if (count != 1 || !params) return MTPRESPONSE_General_Error;
      return read_object(params[0], buffer);
    case MTPCOMMAND_GetDevicePropDesc:
    case MTPCOMMAND_GetDevicePropValue: {
      const testproperty_t* p = count == 1 && params ? find_property(t, params[0]) : nullptr;
      // Not one of the settings, so the live-view enumerations are tried. They also produce the
      // response for a missing parameter.
      if (!p) return read_prop(t, code, params, count, buffer);
      if (code == MTPCOMMAND_GetDevicePropDesc)
        write_devicepropdesc(*p, buffer);
      else
        write_value(buffer, p->datatype, p->current);
      return MTPRESPONSE_OK;
    }
    case MTPCOMMAND_Nikon_GetLiveViewImage:
      if (!is_nikon(protocol)) break;
      return read_liveview(t, buffer);
    case MTPCOMMAND_Nikon_GetEvent: {
      if (!is_nikon(protocol)) break;
      // Needs DeviceReady to have cleared busy first, so a photo is never announced during its own
      // exposure or a running autofocus.
      const bool shot = t.capture_pending && !t.busy && !timer_is_running(t.timer);
      // The count is written before the entries and must equal what follows: one per changed
      // setting and two for a shot. One changed setting plus a shot gives 3, and each entry takes
      // 6 bytes, a 16-bit code and a 32-bit parameter.
      uint16_t n = shot ? 2 : 0;
      for (int i = 0; i < TESTTRANSPORT_NUM_PROPERTIES; ++i) n += (t.changed_properties >> i) & 1u;
      mtpbuffer_write(buffer, n);
      for (int i = 0; i < TESTTRANSPORT_NUM_PROPERTIES; ++i) {
        if (!((t.changed_properties >> i) & 1u)) continue;
        mtpbuffer_write(buffer, uint16_t(MTPEVENT_DevicePropChanged));
        mtpbuffer_write(buffer, uint32_t(t.properties[i].code));
      }
      // Each change is reported once. Several changes to one setting between two requests share a
      // bit and give a single event.
      t.changed_properties = 0;
      if (shot) {
        t.capture_pending = false;
        // The new count is also the photo's handle, so the first photo is 1 and handle 0 is not
        // announced.
        t.objects_created += 1;
        mtpbuffer_write(buffer, uint16_t(MTPEVENT_ObjectAdded));
        mtpbuffer_write(buffer, t.objects_created);
        mtpbuffer_write(buffer, uint16_t(MTPEVENT_CaptureComplete));
        mtpbuffer_write(buffer, uint32_t(0));
      }
      return MTPRESPONSE_OK;
    }
    default: break;
  }
  return MTPRESPONSE_General_Error;
}

// The setting's access, then the value, then the busy state are checked before anything changes,
// so a bad value is named as such even while the camera is busy.
mtpresponse_t testtransport_write(testtransport_t& t, mtpprotocol_t, mtpcommand_t code, const uint32_t* params,
                                  int count, mtpbuffer_t& buffer) {
  if (code != MTPCOMMAND_SetDevicePropValue) return MTPRESPONSE_General_Error;
  int index = 0;
  testproperty_t* p = count == 1 && params ? find_property(t, params[0], &index) : nullptr;
  // Not a setting: the live-view enumerations, or nothing the camera has.
  if (!p) return write_prop(t, params, count, buffer);
  if (!p->is_writeable) return MTPRESPONSE_Access_Denied;
  int32_t v = 0;
  if (!read_value(buffer, p->datatype, v) || !is_listed(*p, v)) return MTPRESPONSE_Invalid_DeviceProp_Value;
  if (t.busy) return MTPRESPONSE_Device_Busy;
  // Writing the current value again succeeds without an event.
  if (p->current != v) {
    p->current = v;
    // The bit number is the property's place in the table, as GetEvent reads it. Setting the
    // exposure index from 200 to 400 sets bit 2, and the next GetEvent reports that property's
    // code.
    t.changed_properties |= 1u << index;
  }
  return MTPRESPONSE_OK;
}

}  // namespace tl
