// The scripted Nikon camera: identity, vendor operations, DeviceReady and GetEvent.
#include "nikoncamera.h"

#include <utility>

namespace ptptest {

namespace {

// Low byte first, as PTP datasets are laid out: 0x400D is written as 0D 40.
void put16(bytes_t& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void put32(bytes_t& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Fixes the datatype to 0x0002, PTP's UINT8. The getset argument comes second here but last in
// nikon_enumeration: 0 makes the property read-only, 1 writable.
property_t u8_enumeration(uint16_t code, uint8_t getset, int64_t current, std::vector<value_t> values) {
  return nikon_enumeration(code, 0x0002, current, std::move(values), getset);
}

// High byte first, used for the live view header words only; events and code lists go through the
// little-endian writers above.
void put16be(bytes_t& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// A fixed pattern starting 5, 18, 31. Because 13 is odd, it runs through all 256 byte values
// before repeating, so shifted or lost bytes show up in a comparison unless the shift is a
// multiple of 256.
bytes_t default_photo_bytes() {
  bytes_t b(2048);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 5);
  return b;
}

}  // namespace

property_t nikon_enumeration(uint16_t code, uint16_t datatype, int64_t current, std::vector<value_t> values,
                             uint8_t getset) {
  return enumeration(code, datatype, getset, current, std::move(values));
}

// Builds filler up to header_offset, the big-endian words, padding to header_offset + 42, then the
// JPEG. With header_offset 8 and jpeg_offset 64, bytes 8 to 49 are the header, 50 to 63 are 0x22
// and the JPEG starts at 64.
bytes_t nikon_liveview_frame(const nikon_frame_t& f) {
  bytes_t b(f.header_offset, uint8_t(0xA5));
  for (uint16_t w : f.words) put16be(b, w);
  // The 18 bytes kept as received, then filler up to the JPEG.
  b.resize(f.header_offset + 42, uint8_t(0x11));
  if (b.size() < f.jpeg_offset) b.resize(f.jpeg_offset, uint8_t(0x22));
  // Cuts the header short when jpeg_offset lies inside it, so the JPEG starts exactly at
  // jpeg_offset in either case.
  b.resize(f.jpeg_offset);
  b.insert(b.end(), f.jpeg.begin(), f.jpeg.end());
  return b;
}

// A 16-bit count, then six bytes per event: the code and its first parameter, or 0 without one.
// Further parameters are dropped. Two events take 2 + 2 * 6 = 14 bytes.
bytes_t nikon_event_payload(const std::vector<event_t>& events) {
  bytes_t b;
  put16(b, uint16_t(events.size()));
  for (const event_t& e : events) {
    put16(b, e.code);
    put32(b, e.params.empty() ? 0 : e.params[0]);
  }
  return b;
}

// Live view operations are left out here; add_liveview lists them. The core is held by reference
// and used again in the destructor, so it must outlive this object.
nikoncamera::nikoncamera(responder& core) : core_(core) {
  core_.set_identity("Nikon Corporation", "D5300", "6012345");
  core_.set_operations({0x1001, 0x1002, 0x1003, 0x1004, 0x1007, 0x1008, 0x1009, 0x100B, 0x100E, 0x100F, 0x1014, 0x1015,
                        0x1016, 0x101B, NIKON_ChangeCameraMode, NIKON_DeleteImagesInSdram, NIKON_GetEvent,
                        NIKON_DeviceReady});
  core_.set_events(
      {0x4002, 0x4004, 0x4005, 0x4006, 0x4008, 0x400D, NIKON_ObjectAddedInSdram, NIKON_CaptureCompleteRecInSdram});
  core_.add_property(u8_enumeration(NIKON_ApplicationMode, 1, 0, {0, 1}));
  core_.add_property(u8_enumeration(NIKON_RecordingMedia, 1, 0, {0, 1}));
  core_.add_property(u8_enumeration(NIKON_USBSpeed, 0, 1, {0, 1, 2}));
  // With the pipe off, events pushed to the core are collected by the GetEvent poll through
  // take_event.
  core_.set_event_pipe(false);
  sdram_photo_.filename = "DSC_0001.JPG";
  sdram_photo_.bytes = default_photo_bytes();
  core_.set_maker(this);
}

nikoncamera::~nikoncamera() {
  core_.set_maker(nullptr);
  core_.set_event_pipe(true);
}

// Answers are consumed in order, but the last one stays: {busy, OK} gives busy once, then OK on
// every later poll.
void nikoncamera::set_ready(std::vector<uint16_t> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  ready_.assign(answers.begin(), answers.end());
}

void nikoncamera::push_getevent_payload(bytes_t payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  payloads_.push_back(std::move(payload));
}

// Stored ready to send as a 32-bit count and 16-bit codes, so two codes take 8 bytes.
void nikoncamera::set_vendor_prop_codes(const std::vector<uint16_t>& codes) {
  std::lock_guard<std::mutex> lock(mutex_);
  vendor_prop_codes_.clear();
  put32(vendor_prop_codes_, uint32_t(codes.size()));
  for (uint16_t c : codes) put16(vendor_prop_codes_, c);
}

void nikoncamera::set_vendor_codes_payload(bytes_t payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  vendor_codes_ = std::move(payload);
}

// Needed before any live view or movie operation is answered, since handle() declines operations
// the camera does not list.
void nikoncamera::add_liveview() {
  for (uint16_t op : {NIKON_StartLiveView, NIKON_EndLiveView, NIKON_GetLiveViewImage, NIKON_MfDrive, NIKON_ChangeAfArea,
                      NIKON_StartMovieRecInCard, NIKON_EndMovieRec})
    core_.list_operation(op, true);
  core_.add_property(u8_enumeration(NIKON_LiveViewStatus, 0, 0, {0, 1}));
  core_.add_property(u8_enumeration(NIKON_LiveViewImageSize, 1, 1, {1, 2, 3}));
  core_.add_property(u8_enumeration(NIKON_AfAtLiveView, 1, 0, {0, 1, 2, 3}));
  core_.add_property(u8_enumeration(NIKON_LiveViewExposurePreview, 1, 0, {0, 1}));
}

void nikoncamera::push_frame(bytes_t payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.push_back(std::move(payload));
}

void nikoncamera::set_vendor_storage_ids(const std::vector<uint32_t>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  storage_ids_.clear();
  put32(storage_ids_, uint32_t(ids.size()));
  for (uint32_t id : ids) put32(storage_ids_, id);
}

void nikoncamera::set_vendor_storage_payload(bytes_t payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  storage_ids_ = std::move(payload);
}

void nikoncamera::set_sdram_photo(const object_t& photo) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdram_photo_ = photo;
}

void nikoncamera::set_sdram_announce(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdram_announce_ = on;
}

size_t nikoncamera::num_sdram_captures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdram_captures_;
}

bool nikoncamera::is_recording() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recording_;
}

void nikoncamera::set_liveview_status(int64_t on) {
  // Whichever of the two status properties the camera has.
  core_.set_property_value(NIKON_LiveViewStatus, on, false);
  core_.set_property_value(NIKON_CameraLiveViewStatus, on, false);
}

// The recording medium property picks the destination unless the operation code overrides it:
// RecInSdram forces 1, RecInMedia takes its second parameter, or 0 (the card) if that is missing.
// Media 1 and 2 both take the SDRAM path.
bool nikoncamera::capture(const operation_t& op, answer_t& a) {
  int64_t media = core_.property_value(NIKON_RecordingMedia).i;
  if (op.code == NIKON_InitiateCaptureRecInSdram) media = 1;
  if (op.code == NIKON_InitiateCaptureRecInMedia) media = op.params.size() > 1 ? op.params[1] : 0;
  a.response = OK;
  if (media == 1 || media == 2) {
    object_t photo;
    {
      // The photo is copied under the lock and the lock dropped before the core is called; this
      // file never calls the core while holding mutex_, which avoids a lock order between the two.
      std::lock_guard<std::mutex> lock(mutex_);
      photo = sdram_photo_;
      sdram_captures_ += 1;
      // The capture is already counted, but without announcing, no object is added and no event is
      // pushed.
      if (!sdram_announce_) return true;
    }
    const uint32_t handle = core_.add_object(photo, false);
    core_.push_event(NIKON_ObjectAddedInSdram, {handle});
    core_.push_event(NIKON_CaptureCompleteRecInSdram);
    return true;
  }
  // The card: the standard capture script answers InitiateCapture.
  if (op.code == 0x100E) return false;
  object_t photo;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    photo = sdram_photo_;
  }
  core_.add_object(photo, true);
  core_.push_event(0x400D);
  return true;
}

size_t nikoncamera::num_getevents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return getevents_;
}

bool nikoncamera::handle(responder&, const operation_t& op, bool listed, answer_t& a, std::vector<event_t>&) {
  // Only what the camera lists; the core refuses the rest.
  return listed && answer(op, a);
}

bool nikoncamera::answer(const operation_t& op, answer_t& a) {
  switch (op.code) {
    case NIKON_DeviceReady: {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ready_.empty()) {
        a.response = ready_.front();
        if (ready_.size() > 1) ready_.pop_front();
      }
      return true;
    }
    case NIKON_GetEvent: {
      {
        // A queued payload is sent as is and takes precedence; events pending in the core wait for
        // a later poll. Both kinds of answer count in getevents_.
        std::lock_guard<std::mutex> lock(mutex_);
        getevents_ += 1;
        if (!payloads_.empty()) {
          a.has_data = true;
          a.data = std::move(payloads_.front());
          payloads_.pop_front();
          return true;
        }
      }
      // Draining stops at 0xFFFF events because the payload's count has 16 bits; the rest stay in
      // the core for the next poll.
      std::vector<event_t> events;
      event_t e;
      while (events.size() < 0xFFFF && core_.take_event(e)) events.push_back(std::move(e));
      a.has_data = true;
      a.data = nikon_event_payload(events);
      return true;
    }
    case NIKON_GetVendorPropCodes: {
      std::lock_guard<std::mutex> lock(mutex_);
      a.has_data = true;
      // Nothing stored is answered as four zero bytes, which read as a count of 0.
      a.data = vendor_prop_codes_.empty() ? bytes_t(4, 0) : vendor_prop_codes_;
      return true;
    }
    case NIKON_GetVendorCodes: {
      std::lock_guard<std::mutex> lock(mutex_);
      a.has_data = true;
      a.data = vendor_codes_.empty() ? bytes_t(4, 0) : vendor_codes_;
      return true;
    }
    case 0x100E:
    case NIKON_InitiateCaptureRecInSdram:
    case NIKON_InitiateCaptureRecInMedia: return capture(op, a);
    // Accepted with no effect: the answer keeps the response it came in with.
    case NIKON_AfDrive:
    case NIKON_TerminateCapture:
    case NIKON_MfDrive:
    case NIKON_ChangeAfArea: return true;
    case NIKON_StartLiveView: set_liveview_status(1); return true;
    case NIKON_EndLiveView: set_liveview_status(0); return true;
    case NIKON_StartMovieRecInCard:
    case NIKON_EndMovieRec: {
      std::lock_guard<std::mutex> lock(mutex_);
      recording_ = op.code == NIKON_StartMovieRecInCard;
      return true;
    }
    // A missing or zero handle erases nothing, yet the operation still counts as handled.
    case NIKON_DeleteImagesInSdram:
      if (!op.params.empty() && op.params[0] != 0)
        core_.locked([&](responder& r) { r.erase_object_locked(op.params[0]); });
      return true;
    case NIKON_GetLiveViewImage: {
      std::lock_guard<std::mutex> lock(mutex_);
      // No frame queued means busy without data. Otherwise the front frame is copied, not moved,
      // because the last one stays queued and is repeated on each later request.
      if (frames_.empty()) {
        a.response = DEVICE_BUSY;
        return true;
      }
      a.has_data = true;
      a.data = frames_.front();
      if (frames_.size() > 1) frames_.pop_front();
      return true;
    }
    case NIKON_GetVendorStorageIDs: {
      std::lock_guard<std::mutex> lock(mutex_);
      a.has_data = true;
      a.data = storage_ids_.empty() ? bytes_t(4, 0) : storage_ids_;
      return true;
    }
    // Returning false leaves the operation to the core's standard handling.
    default: return false;
  }
}

}  // namespace ptptest
