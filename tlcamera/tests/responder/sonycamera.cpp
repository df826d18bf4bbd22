// The scripted Sony Alpha camera: its properties, payloads, device commands
// and the scripts its polls run.
//
// [SECTION] Payloads
// [SECTION] Configuration
// [SECTION] Operations and polls
#include "sonycamera.h"

#include <algorithm>
#include <utility>

#include "sonypayload.h"

namespace ptptest {

namespace {

using namespace sonypayload;

enum : uint16_t {
  TYPE_UINT8 = 0x0002,
  TYPE_INT16 = 0x0003,
  TYPE_UINT16 = 0x0004,
  TYPE_UINT32 = 0x0006,
  TYPE_UINT64 = 0x0008,
  PROP_FocusResult = 0xD213,
  PROP_PendingTransfers = 0xD215,
  PROP_PXShootStatus = 0xD239,
  PROP_ZoomInfo = 0xD25D,
};

// ---- [SECTION] Payloads -------------------------------------------------------------------------

int64_t zoom(uint32_t magnification, uint32_t x, uint32_t y) {
  // Magnification fills the high 32 bits, x bits 16 to 31 and y the low 16, so zoom(0, 320, 240)
  // gives 0x014000F0. Both x and y must stay below 65536, or they spill into the neighbouring
  // field.
  return int64_t(uint64_t(magnification) << 32 | uint64_t(x) << 16 | y);
}

}  // namespace

// ---- [SECTION] Configuration --------------------------------------------------------------------

sonycamera::sonycamera(responder& core, const std::string& model, uint16_t version)
    : sonyfamilycamera(
          core, model, "05432100",
          {SONY_SET_PCMODE, SONY_GET_DEVICEINFOEX, PROP_PendingTransfers, PROP_FocusResult, SONY_PROP_CHANGED}),
      version_(version) {
  // The step per poll until set_zoom() replaces it.
  zoom_speed_ = 10;
  // The order here is the order on the wire: write_block() and write_deviceinfoex() both walk this
  // vector from front to back.
  entries_ = {
      {prop(0x5007, TYPE_UINT16, 1, 560, {280, 400, 560, 800, 1100})},
      {prop(0xD20D, TYPE_UINT32, 1, shutter(1, 250),
            {shutter(1, 8000), shutter(1, 250), shutter(1, 60), shutter(10, 10), shutter(25, 10), shutter(300, 10)})},
      {prop(0xD21E, TYPE_UINT32, 1, 200, {0xFFFFFF, 100, 200, 400, 800})},
      {prop(0x5010, TYPE_INT16, 1, 0, {-3000, -2000, -1000, 0, 1000, 2000, 3000})},
      {prop(0x500A, TYPE_UINT16, 1, 2, {2, 0x8004, 1})},
      {prop(0x5005, TYPE_UINT16, 1, 2, {2, 4, 0x8012})},
      {range(0xD20F, TYPE_UINT16, 5500, 2500, 9900, 100)},
      {prop(0xD203, TYPE_UINT8, 1, 1, {1, 2, 3})},
      {prop(0x500E, TYPE_UINT32, 1, 0x20003, {0x10002, 0x20003, 0x30004, 0x78053})},
      {prop(0x500B, TYPE_UINT16, 1, 0x8001, {0x8001, 0x8004})},
      {prop(0x5013, TYPE_UINT32, 1, 1, {1, 2, 0x8003})},
      {prop(PROP_FocusResult, TYPE_UINT8, 0, 1, {})},
      {prop(PROP_PendingTransfers, TYPE_UINT16, 0, 0, {})},
      {prop(0xD218, TYPE_UINT8, 0, 80, {})},
      {prop(0xD254, TYPE_UINT64, 1, zoom(0, 320, 240),
            {zoom(0, 0, 0), zoom(10, 0, 0), zoom(20, 0, 0), zoom(59, 0, 0), zoom(110, 0, 0)})},
      {prop(0xD25C, TYPE_UINT32, 1, 1000, {})},
      {prop(PROP_ZoomInfo, TYPE_UINT32, 0, 0, {})},
  };
  // Just the exact value 300 takes the first branch. The choice is made once: set_version() later
  // changes the reported version and the block's layout, but neither adds nor drops entries.
  if (version == 300) {
    entries_.push_back({prop(0xD253, TYPE_UINT8, 1, 3, {1, 2, 3})});
  } else {
    entries_.push_back({prop(0x5004, TYPE_UINT8, 1, 4, {4, 16, 20})});
    // Stepped values: these bodies list no choices for them.
    for (entry_t& e : entries_)
      if (e.p.code == 0x5007 || e.p.code == 0xD20D || e.p.code == 0xD21E || e.p.code == 0x5010) {
        // Form 0 makes write_form() end after the form byte, so not even a count of zero is
        // written.
        e.p.form = 0;
        e.p.values.clear();
      }
  }
  // Registered last, so the entries are complete before the core holds a pointer to this object.
  core_.set_maker(this);
}

// Unregisters before the members go away. The core is held by reference, so it must outlive the
// camera.
sonycamera::~sonycamera() { core_.set_maker(nullptr); }

void sonycamera::set_version(uint16_t version) {
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = version;
}

// One flag drives both sides: write_deviceinfoex() leaves the operation out and lists() makes
// handle() refuse it.
void sonycamera::set_block(bool listed) {
  std::lock_guard<std::mutex> lock(mutex_);
  block_ = listed;
}

void sonycamera::add_ex_code(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  extra_codes_.push_back(code);
}

void sonycamera::set_deviceinfoex(const bytes_t& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  deviceinfoex_ = payload;
}

// set_current() only collects events; they are pushed once mutex_ is released. handle() and poll()
// take mutex_ when the core calls in, so calling out with it held could deadlock if the core holds
// a lock of its own. An unknown code changes nothing and raises no event.
void sonycamera::set_value(uint16_t code, const value_t& v, bool notify) {
  std::vector<event_t> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_current(code, v, notify, events);
  }
  for (const event_t& e : events) core_.push_event(e.code, e.params);
}

void sonycamera::set_second_list(uint16_t code, const std::vector<value_t>& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entry_t* e = find_entry(code)) {
    // The flag tells an empty second list, sent as count 0, from no second list, where the first
    // is repeated.
    e->has_second = true;
    e->second = values;
  }
}

void sonycamera::set_block_filter(std::function<void(bytes_t&)> filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  block_filter_ = std::move(filter);
}

// Block filters are not applied here, so the result can differ from what the host receives.
bytes_t sonycamera::block() const {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_t out;
  write_block(out);
  return out;
}

void sonycamera::set_photo(const object_t& photo, int polls, bool announce) {
  // The base takes mutex_ itself and the mutex is not recursive, so this call has to come before
  // the lock below.
  sonyfamilycamera::set_photo(photo, polls);
  std::lock_guard<std::mutex> lock(mutex_);
  photo_announce_ = announce;
}

void sonycamera::set_zoom(int position, int speed, int low, int high) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    zoom_speed_ = speed;
    zoom_low_ = low;
    zoom_high_ = high;
  }
  // Outside the scope above because set_value() locks again. The position is stored as given; the
  // limits apply when the motor next moves.
  set_value(PROP_ZoomInfo, position, false);
}

// ---- [SECTION] Operations and polls -------------------------------------------------------------

void sonycamera::write_block(bytes_t& out) const {
  u32(out, uint32_t(entries_.size()));
  u32(out, 0);
  for (const entry_t& e : entries_) {
    const property_t& p = e.p;
    write_entry(out, p);
    // Version 300 follows an enumeration with another count and list. Without a separate second
    // list, {1, 2, 3} goes out as 3, 1, 2, 3 and then 3, 1, 2, 3 again.
    if (version_ == 300 && p.form == 2) {
      const std::vector<value_t>& second = e.has_second ? e.second : p.values;
      u16(out, uint16_t(second.size()));
      for (const value_t& v : second) append_value(out, p.datatype, v);
    }
  }
}

void sonycamera::write_deviceinfoex(bytes_t& out) const {
  // A replacement goes out verbatim, so the version, block flag and extra codes have no effect on
  // it.
  if (!deviceinfoex_.empty()) {
    out = deviceinfoex_;
    return;
  }
  std::vector<uint16_t> first = {
      SONY_GET_PROPDESCEX, SONY_GET_PROPVALUEEX, SONY_SET_PROPVALUEEX, SONY_SEND_COMMAND, 0xC201, SONY_PROP_CHANGED};
  if (block_) first.push_back(SONY_GET_PROPVALUES);
  for (const entry_t& e : entries_) first.push_back(e.p.code);
  first.insert(first.end(), extra_codes_.begin(), extra_codes_.end());
  u16(out, version_);
  codes(out, first);
  codes(out, {SONY_HALF_PRESS, SONY_FULL_PRESS, SONY_DISCONNECT, SONY_LIVEVIEW_FOCUS, SONY_PIXEL_SHIFT, SONY_ZOOM});
}

// Must agree with the operations write_deviceinfoex() names, or the camera would advertise
// something it refuses. Needs mutex_ held, since it reads block_.
bool sonycamera::lists(uint16_t operation) const {
  switch (operation) {
    case SONY_SET_PCMODE:
    case SONY_GET_DEVICEINFOEX:
    case SONY_GET_PROPDESCEX:
    case SONY_GET_PROPVALUEEX:
    case SONY_SET_PROPVALUEEX:
    case SONY_SEND_COMMAND: return true;
    case SONY_GET_PROPVALUES: return block_;
    default: return false;
  }
}

void sonycamera::command(uint16_t control, uint32_t value, std::vector<event_t>& events) {
  // Logged before the switch, so controls without an effect here, such as SONY_DISCONNECT, still
  // show up in the log.
  log_command(control, value);
  switch (control) {
    case SONY_HALF_PRESS: half_press(value, events); break;
    case SONY_FULL_PRESS: full_press(value); break;
    // Stores only a direction: 1 drives up, 255 down, and other values stop. The movement itself
    // happens in poll().
    case SONY_ZOOM: zoom_drive_ = value == 1 ? 1 : value == 255 ? -1 : 0; break;
    // The constructor creates no entry for this property, so set_current() ignores the change
    // until a test has put one in with add().
    case SONY_PIXEL_SHIFT: set_current(PROP_PXShootStatus, value == 2 ? 1 : 0, false, events); break;
    default: break;
  }
}

bool sonycamera::handle(responder&, const operation_t& op, bool, answer_t& a, std::vector<event_t>& events) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t p0 = op.params.empty() ? 0 : op.params[0];
  // Comes before the range check because GetObject lies outside the vendor range. It only clears
  // the pending-transfer value; returning false leaves the core to serve the object's bytes.
  if (read_photo(op, events)) return false;
  // Codes from 0x9201 to 0x9209 are answered here. Those in the range that lists() rejects, such
  // as 0x9206, get OPERATION_NOT_SUPPORTED instead of falling through to the core.
  if (op.code < SONY_SET_PCMODE || op.code > SONY_GET_PROPVALUES) return false;
  if (!lists(op.code)) {
    a.response = OPERATION_NOT_SUPPORTED;
    return true;
  }
  switch (op.code) {
    case SONY_SET_PCMODE:
      a.has_data = true;
      a.data = bytes_t(8, 0);
      return true;
    case SONY_GET_DEVICEINFOEX:
      a.has_data = true;
      write_deviceinfoex(a.data);
      return true;
    case SONY_GET_PROPVALUES:
      a.has_data = true;
      write_block(a.data);
      // Runs with mutex_ held, so the filter must not call camera members that lock, such as
      // value() or block().
      if (block_filter_) block_filter_(a.data);
      return true;
    case SONY_GET_PROPDESCEX: {
      const property_t* p = find(uint16_t(p0));
      if (!p) {
        a.response = PROPERTY_NOT_SUPPORTED;
        return true;
      }
      a.has_data = true;
      u16(a.data, p->code);
      u16(a.data, p->datatype);
      u8(a.data, p->getset);
      append_value(a.data, p->datatype, p->default_value);
      append_value(a.data, p->datatype, p->current);
      // Unlike an entry of the block, this answer has no zero byte after getset and no second
      // list, whatever the version.
      write_form(a.data, *p);
      return true;
    }
    case SONY_GET_PROPVALUEEX: {
      const property_t* p = find(uint16_t(p0));
      if (!p) {
        a.response = PROPERTY_NOT_SUPPORTED;
        return true;
      }
      a.has_data = true;
      append_value(a.data, p->datatype, p->current);
      return true;
    }
    case SONY_SET_PROPVALUEEX: {
      property_t* p = find(uint16_t(p0));
      value_t v;
      if (!p) {
        a.response = PROPERTY_NOT_SUPPORTED;
      } else if (!read_integer(op.data, p->datatype, v)) {
        a.response = INVALID_VALUE;
      } else {
        // The value is stored as read, without a look at getset or the listed choices. The
        // property's own notify flag decides whether a change event follows.
        set_current(p->code, v, p->notify, events);
      }
      return true;
    }
    case SONY_SEND_COMMAND: {
      uint32_t value = 0;
      // Little-endian, from at most four bytes: 02 00 gives 2, an empty payload gives 0, and
      // further bytes are ignored.
      for (size_t i = 0; i < op.data.size() && i < 4; ++i) value |= uint32_t(op.data[i]) << (8 * i);
      command(uint16_t(p0), value, events);
      return true;
    }
    default: a.response = OPERATION_NOT_SUPPORTED; return true;
  }
}

void sonycamera::poll(responder&, std::vector<event_t>& events) {
  std::lock_guard<std::mutex> lock(mutex_);
  // run_scripts() has to stay the left operand: with the flag tested first, unannounced photos and
  // focus results would never arrive.
  if (run_scripts(events) && photo_announce_) events.push_back(event_t{0x4002, {SONY_TRANSFER_HANDLE}});
  if (zoom_drive_ != 0) {
    if (property_t* p = find(PROP_ZoomInfo)) {
      // Clamped to the limits: at 250 with speed 10 and a high limit of 255, driving up gives 255,
      // not 260. The drive stays on at the limit until another zoom command changes it.
      const int64_t at =
          std::min<int64_t>(zoom_high_, std::max<int64_t>(zoom_low_, p->current.i + zoom_drive_ * zoom_speed_));
      // Written directly, with no change event; the host sees the movement when it reads the
      // property.
      p->current = value_t(at);
    }
  }
}

}  // namespace ptptest
