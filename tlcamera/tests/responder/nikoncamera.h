// The scripted camera as a Nikon body.
//
// nikon_camera makes one scripted core (ptpresponder.h) a Nikon D5300 that
// hands out its events by the vendor GetEvent operation (the interrupt pipe
// stays silent), answers DeviceReady from a script, lists ApplicationMode,
// RecordingMedia and USBSpeed, and answers the vendor property lists. Every
// queued event of the core (pushed, or made by a capture script) goes out in
// the next GetEvent answer; a test can also have GetEvent answer raw
// payloads, malformed ones included. The operations it does not answer are
// the core's. Its state is guarded by the core's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ptpresponder.h"

namespace ptptest {

enum : uint16_t {
  NIKON_ChangeCameraMode = 0x90C2,
  NIKON_DeleteImagesInSdram = 0x90C3,
  NIKON_GetEvent = 0x90C7,
  NIKON_DeviceReady = 0x90C8,
  NIKON_GetVendorPropCodes = 0x90CA,
  NIKON_GetVendorCodes = 0x9439,
  NIKON_InitiateCaptureRecInMedia = 0x9207,
  NIKON_StartLiveView = 0x9201,
  NIKON_GetLiveViewImage = 0x9203,
  NIKON_ObjectAddedInSdram = 0xC101,
  NIKON_CaptureCompleteRecInSdram = 0xC102,
  NIKON_RecordingMedia = 0xD10B,
  NIKON_USBSpeed = 0xD10C,
  NIKON_LiveViewStatus = 0xD1A2,
  NIKON_ApplicationMode = 0xD1F0,
  NIKON_HARDWARE_ERROR = 0xA001,
  NIKON_BULB_RELEASE_BUSY = 0xA200,
};

// A GetEvent payload: u16 count, then per event u16 code and u32 parameter.
bytes_t nikon_event_payload(const std::vector<event_t>& events);

class nikon_camera {
 public:
  // Installs itself as the core's maker layer; the core must outlive it.
  explicit nikon_camera(responder& core);
  ~nikon_camera();
  nikon_camera(const nikon_camera&) = delete;
  nikon_camera& operator=(const nikon_camera&) = delete;

  // DeviceReady answers, one a call; the last one repeats.
  void set_ready(std::vector<uint16_t> answers);
  // Answered by the next GetEvent calls as they are, before queued events.
  void push_getevent_payload(bytes_t payload);
  // GetVendorPropCodes answers this list (listed by the caller).
  void set_vendor_prop_codes(const std::vector<uint16_t>& codes);
  // GetVendorCodes answers this payload as it is (listed by the caller).
  void set_vendor_codes_payload(bytes_t payload);
  size_t num_getevents() const;

 private:
  bool answer(responder& core, const operation_t& op, answer_t& a);

  responder& core_;
  std::deque<uint16_t> ready_;
  std::deque<bytes_t> payloads_;
  bytes_t vendor_prop_codes_;
  bytes_t vendor_codes_;
  size_t getevents_ = 0;
};

}  // namespace ptptest
