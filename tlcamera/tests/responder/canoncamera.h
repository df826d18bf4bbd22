// The scripted camera as a Canon EOS, and the writers of Canon payloads.
//
// canoncamera turns one scripted core (ptpresponder.h) into an EOS body: it
// lists the Canon operations, answers DeviceInfoEx, keeps a store of vendor
// properties (each a value in its Canon encoding and, optionally, the list of
// allowed values), and answers Canon_GetEvent with records: after
// SetEventMode(1) a full description of every property, then whatever
// changed (writes through SetDevicePropValueEx, values asked for with
// RequestDevicePropValue, the test's own records) and the photos of a
// release, each answer closed by an empty record. A full press and release
// makes the photos of the capture script: on the card (ObjectAddedEx) when
// the capture destination is a card, in the camera's buffer (a transfer
// request, freed by TransferComplete or CancelTransfer) when it is the
// computer, both for Disk + card. The viewfinder answers come from a queue.
// A test may also hand the next GetEvent answer over byte for byte.
//
// Payloads are written with the project's container writers, so the parsers
// under test read what the writers wrote. All state is guarded by the
// core's lock, so the camera thread and a download worker may share it.
//
// [SECTION] Value encodings
// [SECTION] GetEvent records
// [SECTION] Viewfinder records
// [SECTION] The EOS body
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptpresponder.h"

namespace ptptest {

// Canon codes the scripted EOS speaks.
enum : uint16_t {
  CANON_GetDeviceInfoEx = 0x9108,
  CANON_RemoteRelease = 0x910F,
  CANON_SetDevicePropValueEx = 0x9110,
  CANON_SetRemoteMode = 0x9114,
  CANON_SetEventMode = 0x9115,
  CANON_GetEvent = 0x9116,
  CANON_TransferComplete = 0x9117,
  CANON_CancelTransfer = 0x9118,
  CANON_PCHDDCapacity = 0x911A,
  CANON_RequestDevicePropValue = 0x9127,
  CANON_RemoteReleaseOn = 0x9128,
  CANON_RemoteReleaseOff = 0x9129,
  CANON_GetViewFinderData = 0x9153,
  CANON_DoAf = 0x9154,
  CANON_DriveLens = 0x9155,
  CANON_Zoom = 0x9158,
  CANON_ZoomPosition = 0x9159,
  CANON_AfCancel = 0x9160,
  CANON_OBJECT_NOT_READY = 0xA102,
};

enum : uint32_t {
  CANON_EV_ObjectAddedEx = 0xC181,
  CANON_EV_RequestObjectTransfer = 0xC186,
  CANON_EV_PropValueChanged = 0xC189,
  CANON_EV_AvailListChanged = 0xC18A,
  CANON_EV_CameraStatusChanged = 0xC18B,
  CANON_EV_ObjectAddedEx2 = 0xC1A7,
  CANON_EV_RequestObjectTransfer2 = 0xC1A9,
};

enum : uint32_t {
  CANON_Aperture = 0xD101,
  CANON_ShutterSpeed = 0xD102,
  CANON_ISOSpeed = 0xD103,
  CANON_ExpCompensation = 0xD104,
  CANON_AutoExposureMode = 0xD105,
  CANON_DriveMode = 0xD106,
  CANON_MeteringMode = 0xD107,
  CANON_FocusMode = 0xD108,
  CANON_WhiteBalance = 0xD109,
  CANON_BatteryPower = 0xD111,
  CANON_BatterySelect = 0xD112,
  CANON_CameraTime = 0xD113,
  CANON_CaptureDestination = 0xD11C,
  CANON_ImageFormat = 0xD120,
  CANON_MirrorUpSetting = 0xD13A,
  CANON_UTCTime = 0xD17C,
  CANON_CustomFuncEx = 0xD1A0,
  CANON_SerialNumber = 0xD1AF,
  CANON_EVFOutputDevice = 0xD1B0,
  CANON_EVFMode = 0xD1B1,
  CANON_DepthOfFieldPreview = 0xD1B2,
  CANON_EVFRecordStatus = 0xD1B8,
  CANON_LvAfSystem = 0xD1BA,
  CANON_MirrorLockupState = 0xD1BF,
  CANON_FocusInfoEx = 0xD1D3,
};

// ---- [SECTION] Value encodings ------------------------------------------------------------------

bytes_t canon_u32(uint32_t v);
bytes_t canon_u32s(const std::vector<uint32_t>& values);
// NUL-terminated text.
bytes_t canon_text(const std::string& text);
// Image format: one {kind, image size, compression} per entry (kind 1 JPEG, 6 RAW).
bytes_t canon_imageformat(const std::vector<std::array<uint32_t, 3>>& entries);
// Custom functions: groups of {group id, items of {function id, values}}.
struct canon_cfitem_t {
  uint32_t function;
  std::vector<uint32_t> values;
};
struct canon_cfgroup_t {
  uint32_t group;
  std::vector<canon_cfitem_t> items;
};
bytes_t canon_customfuncex(const std::vector<canon_cfgroup_t>& groups);
// Focus information with `points` 8-byte entries and the final focus word.
bytes_t canon_focusinfoex(uint16_t points, uint16_t focus);

// ---- [SECTION] GetEvent records -----------------------------------------------------------------

struct canon_records {
  bytes_t bytes;
  canon_records& raw(const bytes_t& b);
  // {8 + payload, type, payload}; sized() writes the size as given.
  canon_records& record(uint32_t type, const bytes_t& payload);
  canon_records& sized(uint32_t size, uint32_t type, const bytes_t& payload);
  canon_records& object_added(uint32_t handle, uint32_t num_bytes, const std::string& name, bool ex2 = false);
  canon_records& transfer(uint32_t handle, uint16_t format, uint32_t num_bytes, bool v2 = false);
  canon_records& prop(uint32_t code, const bytes_t& value);
  canon_records& prop_u32(uint32_t code, uint32_t value);
  // count as written, then the values' bytes.
  canon_records& avail(uint32_t code, uint32_t count, const bytes_t& values, uint32_t flags = 3);
  canon_records& avail_u32(uint32_t code, const std::vector<uint32_t>& values);
  canon_records& status(uint32_t status);
  canon_records& event(uint32_t type, const std::vector<uint32_t>& params);
  // The empty record that closes a camera's answer.
  canon_records& end();
};

// ---- [SECTION] Viewfinder records ---------------------------------------------------------------

struct canon_viewfinder {
  bytes_t bytes;
  canon_viewfinder& record(uint32_t length, uint32_t type, const bytes_t& payload);
  canon_viewfinder& frame(const bytes_t& jpeg);
  canon_viewfinder& zoom(uint32_t ratio);
  canon_viewfinder& position(int32_t x, int32_t y);
  canon_viewfinder& focus(uint32_t state);
  canon_viewfinder& af_frame(int32_t left, int32_t top, int32_t width, int32_t height);
  canon_viewfinder& space(uint32_t width, uint32_t height);
};

// ---- [SECTION] The EOS body ---------------------------------------------------------------------

class canoncamera : public maker_t {
 public:
  // Makes the core an EOS of the model ("Canon EOS 5D Mark III" names the
  // 5D MarkIII) with the default property set and one JPEG per release.
  explicit canoncamera(responder& core, const std::string& model = "Canon EOS 5D Mark III");
  ~canoncamera() override;
  canoncamera(const canoncamera&) = delete;
  canoncamera& operator=(const canoncamera&) = delete;

  // Properties; a change is reported in the next answer when notify is set.
  void set_property(uint32_t code, const bytes_t& value, bool notify = true);
  void set_property_u32(uint32_t code, uint32_t value, bool notify = true);
  // The allowed values; a write of another u32 value is refused.
  void set_list(uint32_t code, const std::vector<bytes_t>& values, bool notify = true);
  void set_list_u32(uint32_t code, const std::vector<uint32_t>& values, bool notify = true);
  void remove_property(uint32_t code);
  bytes_t property(uint32_t code) const;
  uint32_t property_u32(uint32_t code) const;

  // The next GetEvent answer, exactly these bytes (queued in order).
  void queue_answer(const bytes_t& answer);
  // Records added to the next answer the camera makes itself.
  void queue_records(const bytes_t& records);
  // What a full release makes; each photo's bytes are served by GetObject.
  void set_photos(const std::vector<object_t>& photos);
  // The next viewfinder answers; once they are used up, the steady answer,
  // or Canon_ObjectNotReady without one.
  void queue_viewfinder(const bytes_t& answer);
  void set_viewfinder(const bytes_t& answer);
  // DeviceInfoEx replaced by these bytes.
  void set_deviceinfoex(const bytes_t& answer);
  // Handles of the photos waiting in the camera's buffer.
  std::vector<uint32_t> buffered() const;

  // ---- maker_t (locked)
  bool handle(responder& core, const operation_t& op, bool listed, answer_t& a, std::vector<event_t>& events) override;

 private:
  struct state_t;
  responder& core_;
  std::unique_ptr<state_t> state_;
};

}  // namespace ptptest
