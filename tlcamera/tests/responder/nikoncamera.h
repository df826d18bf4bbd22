// A scripted Nikon camera on the PTP responder's core.
//
// It makes the core a Nikon D5300 that fetches its events by the vendor
// GetEvent operation (the interrupt pipe stays silent), answers DeviceReady
// from a script, lists ApplicationMode, RecordingMedia and USBSpeed, and
// answers the vendor property list. Every queued event of the core (pushed,
// or made by a capture script) goes out in the next GetEvent answer; a
// test can also have GetEvent answer raw payloads, malformed ones included.
// The operations it does not answer itself are the core's.
//
// A capture while RecordingMedia (or the capture's own media parameter)
// says SDRAM stores the body's SDRAM photo and announces it by the SDRAM
// events; on the card it is the core's capture script. With the live-view
// set added it also switches live view and movie recording, answers the
// queued live-view frames, and takes focus drives and AF-area moves.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "ptpresponder.h"

namespace ptptest {

enum : uint16_t {
  NIKON_InitiateCaptureRecInSdram = 0x90C0,
  NIKON_AfDrive = 0x90C1,
  NIKON_ChangeCameraMode = 0x90C2,
  NIKON_DeleteImagesInSdram = 0x90C3,
  NIKON_GetEvent = 0x90C7,
  NIKON_DeviceReady = 0x90C8,
  NIKON_GetVendorPropCodes = 0x90CA,
  NIKON_GetVendorCodes = 0x9439,
  NIKON_InitiateCaptureRecInMedia = 0x9207,
  NIKON_StartLiveView = 0x9201,
  NIKON_EndLiveView = 0x9202,
  NIKON_GetLiveViewImage = 0x9203,
  NIKON_MfDrive = 0x9204,
  NIKON_ChangeAfArea = 0x9205,
  NIKON_GetVendorStorageIDs = 0x9209,
  NIKON_StartMovieRecInCard = 0x920A,
  NIKON_EndMovieRec = 0x920B,
  NIKON_TerminateCapture = 0x920C,
  NIKON_WbColorTemp = 0xD01E,
  NIKON_AfAtLiveView = 0xD05D,
  NIKON_ShutterSpeed = 0xD100,
  NIKON_ExternalDCIN = 0xD101,
  NIKON_AFModeSelect = 0xD161,
  NIKON_LiveViewImageZoomRatio = 0xD1A3,
  NIKON_LiveViewExposurePreview = 0xD1A5,
  NIKON_LiveViewImageSize = 0xD1AC,
  NIKON_CameraLiveViewStatus = 0xD1B8,
  NIKON_LiveViewZoomArea = 0xD1BD,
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

// An enumerated property of the given type.
property_t nikon_enumeration(uint16_t code, uint16_t datatype, int64_t current, std::vector<value_t> values,
                             uint8_t getset = 1);

// A GetLiveViewImage payload: `header_offset` preamble bytes, the twelve
// header words big-endian (sensor size at 2, 3; shown area size and centre
// at 4-7; AF area size and centre at 8-11), the rest of the 42 header
// bytes, filler up to `jpeg_offset`, then the JPEG bytes.
struct nikon_frame_t {
  uint32_t header_offset = 8;
  uint32_t jpeg_offset = 384;
  uint16_t words[12] = {0, 0, 6000, 4000, 1000, 666, 3000, 2000, 300, 200, 3000, 2000};
  bytes_t jpeg;
};
bytes_t nikon_liveview_frame(const nikon_frame_t& frame);

class nikoncamera : public maker_t {
 public:
  // Installs itself as the core's maker; the core must outlive it.
  explicit nikoncamera(responder& core);
  ~nikoncamera() override;
  nikoncamera(const nikoncamera&) = delete;
  nikoncamera& operator=(const nikoncamera&) = delete;

  // DeviceReady answers, one a call; the last one repeats.
  void set_ready(std::vector<uint16_t> answers);
  // Answered by the next GetEvent calls as they are, before queued events.
  void push_getevent_payload(bytes_t payload);
  // GetVendorPropCodes answers this list (listed by the caller).
  void set_vendor_prop_codes(const std::vector<uint16_t>& codes);
  // GetVendorCodes answers this payload as it is (listed by the caller).
  void set_vendor_codes_payload(bytes_t payload);
  size_t num_getevents() const;

  // Lists live view with its properties (LiveViewStatus off, ImageSize
  // {1, 2, 3}, AfAtLiveView {0..3} at 0, ExposurePreview {0, 1} off),
  // MfDrive, ChangeAfArea and the movie operations.
  void add_liveview();
  // GetLiveViewImage answers, one a call; the last one repeats. None: Busy.
  void push_frame(bytes_t payload);
  // GetVendorStorageIDs answers these ids as a u32 array (listed by the caller).
  void set_vendor_storage_ids(const std::vector<uint32_t>& ids);
  // GetVendorStorageIDs answers this payload as it is.
  void set_vendor_storage_payload(bytes_t payload);
  // What a capture into SDRAM stores (filename and bytes).
  void set_sdram_photo(const object_t& photo);
  // Off: a capture into SDRAM stores nothing and is never reported.
  void set_sdram_announce(bool on);
  size_t num_sdram_captures() const;
  bool is_recording() const;

  // ---- maker_t (unlocked: its answers add objects and events through the core)
  lock_t lock() const override { return lock_t::Unlocked; }
  bool handle(responder& core, const operation_t& op, bool listed, answer_t& a, std::vector<event_t>& events) override;

 private:
  bool capture(const operation_t& op, answer_t& a);
  void set_liveview_status(int64_t on);
  bool answer(const operation_t& op, answer_t& a);

  responder& core_;
  mutable std::mutex mutex_;
  std::deque<uint16_t> ready_;
  std::deque<bytes_t> payloads_;
  bytes_t vendor_prop_codes_;
  bytes_t vendor_codes_;
  size_t getevents_ = 0;
  std::deque<bytes_t> frames_;
  bytes_t storage_ids_;
  object_t sdram_photo_;
  size_t sdram_captures_ = 0;
  bool sdram_announce_ = true;
  bool recording_ = false;
};

}  // namespace ptptest
