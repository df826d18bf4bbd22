// The simulated cameras: the driver of the driver set that lists them, and
// the simulated transport of every tracked device of transport kind Test.
//
// The setting tlcamera.num_test_devices says how many there are; each one
// answers PTP commands as a Nikon D5300 whose serial number is its device
// path followed by this computer's part when the setting
// tlcamera.test_computer gives one ("TEST_0_0@<computer>"), so that the
// simulated cameras of several computers in one GRID have keys of their own.
// The PTP device identifies it, captures, polls it by GetEvent and
// DeviceReady and downloads from it as from a USB camera. A shot: capture
// (busy 200 ms), DeviceReady busy until then, then one GetEvent reports
// ObjectAdded and CaptureComplete, and GetObject delivers the photo at the
// simulated link speed (30 MiB/s). The photo is a file of the sample folder
// tlcamera.test_photo_path (the handle picks one of its regular files, in
// name order) or, without one, a generated JPEG, made once per driver and
// shared. Each ObjectInfo reports the size of the photo GetObject will
// deliver, since the PTP device takes fewer bytes than announced for a
// download cut short.
//
// Each camera has settings of its own (TESTTRANSPORT_NUM_PROPERTIES standard
// properties with short lists: aperture, shutter speed, ISO, white balance,
// exposure compensation, and a battery level that differs from camera to
// camera): listed in DeviceInfo, described by GetDevicePropDesc, read by
// GetDevicePropValue and changed by SetDevicePropValue to one of the listed
// values, each change announced as DevicePropChanged by the next GetEvent. A
// value that is not listed, a read-only property or an unknown code is
// refused, and the camera keeps its value.
//
// Live view as the Nikon body gives it: StartLiveView and EndLiveView switch
// LiveViewStatus; GetLiveViewImage answers the vendor header (sensor
// 6000 x 4000, the area shown, the AF area) followed by a small JPEG, one of
// a few frames made once per driver with a bar that moves from frame to frame;
// LiveViewImageSize and LiveViewImageZoomRatio are enumerations the device
// sets (a zoom ratio above 0 shows a smaller area around the zoom centre);
// ChangeAfArea moves the AF area, or the zoomed area while zoomed, kept on the
// sensor; MfDrive is taken. What the device makes of live view (zoom support,
// AF moves, focus steps) follows from what the camera lists.
//
// The first two settings can be set from outside the program, so the sample
// folder is outside input: only regular files directly inside it are read,
// never through a symbolic link, a device, a pipe or a sub-folder.
#pragma once

#include <cstdint>
#include <mutex>

#include "tl/camera/pnpid.h"
#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/config.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

// 30 MiB/s.
constexpr double TESTTRANSPORT_BYTES_PER_MS = 31457.28;
// What an ObjectInfo reports when the photo's size cannot be known.
constexpr uint32_t TESTTRANSPORT_OBJECT_BYTES = 6000000;
constexpr uint32_t TESTTRANSPORT_PHOTO_WIDTH = 6000;
constexpr uint32_t TESTTRANSPORT_PHOTO_HEIGHT = 4000;
constexpr int64_t TESTTRANSPORT_CAPTURE_MS = 200;
// The live-view sensor and the frames' size; a few frames, one after another.
constexpr uint16_t TESTTRANSPORT_SENSOR_WIDTH = 6000;
constexpr uint16_t TESTTRANSPORT_SENSOR_HEIGHT = 4000;
constexpr uint16_t TESTTRANSPORT_AF_WIDTH = 600;
constexpr uint16_t TESTTRANSPORT_AF_HEIGHT = 400;
constexpr uint32_t TESTTRANSPORT_LIVEVIEW_WIDTH = 240;
constexpr uint32_t TESTTRANSPORT_LIVEVIEW_HEIGHT = 160;
constexpr int TESTTRANSPORT_LIVEVIEW_FRAMES = 8;
// Where the JPEG begins in a frame: the Nikon D5300's offset.
constexpr uint32_t TESTTRANSPORT_LIVEVIEW_JPEG_OFFSET = 384;
constexpr uint32_t TESTTRANSPORT_LIVEVIEW_HEADER_OFFSET = 8;

constexpr int TESTTRANSPORT_NUM_PROPERTIES = 6;
constexpr int TESTTRANSPORT_MAX_VALUES = 8;

// One simulated setting: an enumerated PTP property, or a range (the values
// are its minimum, maximum and step).
struct testproperty_t {
  uint16_t code;      // mtpproperty_t
  uint16_t datatype;  // mtpdatatype_t of its values
  bool is_writeable;
  bool is_range;
  uint8_t num_values;
  int32_t current;
  int32_t values[TESTTRANSPORT_MAX_VALUES];
};

struct testdriver_t {
  config_t num_devices_setting;
  config_t photo_path_setting;
  config_t computer_setting;
  int32_t num_devices;
  std::mutex generated_lock;                                // guards generated: download workers share it
  buffer_t generated;                                       // the generated photo, once made
  std::mutex liveview_lock;                                 // guards the frames: every camera's device reads them
  buffer_t liveview_frames[TESTTRANSPORT_LIVEVIEW_FRAMES];  // JPEG bytes, made once
};

void testdriver_init(testdriver_t& d);
void testdriver_term(testdriver_t& d);
// Registers the three settings.
void testdriver_open(testdriver_t& d);
void testdriver_close(testdriver_t& d);
// DeviceAttached or DeviceDetached when the count went up or down.
uint32_t testdriver_update(testdriver_t& d);
bool testdriver_detect(testdriver_t& d, array_t<pnpid_t>& ids);
// The sample file for a handle; false without a folder or a file in it.
// Safe on any thread.
bool testdriver_simulate_photo(testdriver_t& d, uint32_t handle, string_t& filename);
// The generated photo (shared bytes); false when it cannot be made.
bool testdriver_generated_photo(testdriver_t& d, buffer_t& out);
// The byte count GetObject delivers for the handle; 0 when unknown.
uint64_t testdriver_photo_size(testdriver_t& d, uint32_t handle);
// This computer's part of the serial numbers; empty for none.
void testdriver_computer(testdriver_t& d, string_t& out);
// Live-view frame i (modulo the count) as JPEG bytes (shared); false when it
// cannot be made.
bool testdriver_liveview_frame(testdriver_t& d, uint32_t index, buffer_t& out);

struct testtransport_t {
  string_t path;    // the device id's path
  string_t serial;  // the path and this computer's part: the camera's serial number
  timer_t timer;    // the simulated operation in progress
  bool capture_pending;
  bool busy;
  int64_t capture_tick;      // time_counter() at the last capture taken; 0 = none
  uint32_t objects_created;  // also the newest photo's handle
  testproperty_t properties[TESTTRANSPORT_NUM_PROPERTIES];
  uint32_t changed_properties;  // bit by property index: announced at the next GetEvent
  bool liveview_on;
  uint8_t liveview_size;     // LiveViewImageSize
  uint8_t zoom_ratio;        // LiveViewImageZoomRatio; 0 shows the whole sensor
  uint32_t liveview_frames;  // frames answered
  uint16_t af_x, af_y;       // AF area centre on the sensor
  uint16_t zoom_x, zoom_y;   // zoomed area centre on the sensor
};

void testtransport_init(testtransport_t& t);
void testtransport_term(testtransport_t& t);
// The settings start at the same values on every camera but the battery
// level, which the camera's number in its path chooses.
bool testtransport_open(testtransport_t& t, const pnpid_t& id);
void testtransport_close(testtransport_t& t, bool skip_session_close);
// Events arrive only by GetEvent.
uint32_t testtransport_update(testtransport_t& t, array_t<mtpdeviceevent_t>& events);
mtpresponse_t testtransport_execute(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code,
                                    const uint32_t* params, int count);
mtpresponse_t testtransport_read(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                 int count, mtpbuffer_t& buffer);
mtpresponse_t testtransport_write(testtransport_t& t, mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params,
                                  int count, mtpbuffer_t& buffer);

}  // namespace tl
