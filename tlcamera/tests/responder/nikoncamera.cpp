// The scripted Nikon: identity, vendor operations, DeviceReady and GetEvent.
#include "nikoncamera.h"

#include <utility>

namespace ptptest {

namespace {

void put16(bytes_t& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void put32(bytes_t& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

property_t u8_enumeration(uint16_t code, uint8_t getset, int64_t current, std::vector<value_t> values) {
  property_t p;
  p.code = code;
  p.datatype = 0x0002;  // UINT8
  p.getset = getset;
  p.default_value = current;
  p.current = current;
  p.form = 2;
  p.values = std::move(values);
  return p;
}

}  // namespace

bytes_t nikon_event_payload(const std::vector<event_t>& events) {
  bytes_t b;
  put16(b, uint16_t(events.size()));
  for (const event_t& e : events) {
    put16(b, e.code);
    put32(b, e.params.empty() ? 0 : e.params[0]);
  }
  return b;
}

nikon_camera::nikon_camera(responder& core) : core_(core) {
  core_.set_identity("Nikon Corporation", "D5300", "6012345");
  core_.set_operations({0x1001, 0x1002, 0x1003, 0x1004, 0x1007, 0x1008, 0x1009, 0x100B, 0x100E, 0x100F, 0x1014,
                        0x1015, 0x1016, 0x101B, NIKON_ChangeCameraMode, NIKON_DeleteImagesInSdram, NIKON_GetEvent,
                        NIKON_DeviceReady});
  core_.set_events({0x4002, 0x4004, 0x4005, 0x4006, 0x4008, 0x400D, NIKON_ObjectAddedInSdram,
                    NIKON_CaptureCompleteRecInSdram});
  core_.add_property(u8_enumeration(NIKON_ApplicationMode, 1, 0, {0, 1}));
  core_.add_property(u8_enumeration(NIKON_RecordingMedia, 1, 0, {0, 1}));
  core_.add_property(u8_enumeration(NIKON_USBSpeed, 0, 1, {0, 1, 2}));
  core_.set_event_pipe(false);
  core_.set_maker_layer([this](responder& core, const operation_t& op, answer_t& a) { return answer(core, op, a); });
}

nikon_camera::~nikon_camera() {
  core_.set_maker_layer(nullptr);
  core_.set_event_pipe(true);
}

void nikon_camera::set_ready(std::vector<uint16_t> answers) {
  core_.locked([&](responder&) { ready_.assign(answers.begin(), answers.end()); });
}

void nikon_camera::push_getevent_payload(bytes_t payload) {
  core_.locked([&](responder&) { payloads_.push_back(std::move(payload)); });
}

void nikon_camera::set_vendor_prop_codes(const std::vector<uint16_t>& codes) {
  bytes_t b;
  put32(b, uint32_t(codes.size()));
  for (uint16_t c : codes) put16(b, c);
  core_.locked([&](responder&) { vendor_prop_codes_ = std::move(b); });
}

void nikon_camera::set_vendor_codes_payload(bytes_t payload) {
  core_.locked([&](responder&) { vendor_codes_ = std::move(payload); });
}

size_t nikon_camera::num_getevents() const {
  size_t n = 0;
  core_.locked([&](responder&) { n = getevents_; });
  return n;
}

// With the core's lock held: only its *_locked members are used.
bool nikon_camera::answer(responder& core, const operation_t& op, answer_t& a) {
  switch (op.code) {
    case NIKON_DeviceReady:
      if (!ready_.empty()) {
        a.response = ready_.front();
        if (ready_.size() > 1) ready_.pop_front();
      }
      return true;
    case NIKON_GetEvent: {
      getevents_ += 1;
      a.has_data = true;
      if (!payloads_.empty()) {
        a.data = std::move(payloads_.front());
        payloads_.pop_front();
        return true;
      }
      std::vector<event_t> events;
      event_t e;
      while (events.size() < 0xFFFF && core.take_event_locked(e)) events.push_back(std::move(e));
      a.data = nikon_event_payload(events);
      return true;
    }
    case NIKON_GetVendorPropCodes:
      a.has_data = true;
      a.data = vendor_prop_codes_.empty() ? bytes_t(4, 0) : vendor_prop_codes_;
      return true;
    case NIKON_GetVendorCodes:
      a.has_data = true;
      a.data = vendor_codes_.empty() ? bytes_t(4, 0) : vendor_codes_;
      return true;
    default: return false;
  }
}

}  // namespace ptptest
