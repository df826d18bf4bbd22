// The scripted Sony UMC-R10C camera: its properties, payloads, controls and
// the scripts its polls run.
//
// [SECTION] Payloads
// [SECTION] Configuration
// [SECTION] Operations and polls
#include "umccamera.h"

#include <algorithm>
#include <utility>

#include "sonypayload.h"
#include "tl/core/time.h"

namespace ptptest {

namespace {

using namespace sonypayload;

// PTP datatype codes. Entries in entries_ use the scalar ones; TYPE_AUINT8 is only for ZoomInfo,
// which is written by hand.
enum : uint16_t {
  TYPE_INT16 = 0x0003,
  TYPE_UINT8 = 0x0002,
  TYPE_UINT16 = 0x0004,
  TYPE_UINT32 = 0x0006,
  TYPE_AUINT8 = 0x4002,
};

// ---- [SECTION] Payloads -------------------------------------------------------------------------

// A PTP string (u8 count of UTF-16 units with the terminating 0), ASCII only.
bool read_string(const bytes_t& data, value_t& out) {
  // The length must fit the count exactly: a count of 3 needs 7 bytes, and the loop then takes the
  // low bytes at 1 and 3 and leaves out the terminator. A lone 0 byte gives an empty string.
  if (data.empty() || data.size() != 1 + size_t(data[0]) * 2) return false;
  std::string s;
  for (size_t i = 0; i + 1 < data[0]; ++i) s.push_back(char(data[1 + 2 * i]));
  out = value_t(s);
  return true;
}

// The ZoomInfo array: the position, then bytes the host does not use.
void zoom_array(bytes_t& out, int position) {
  // Four elements follow, so the count has to change with them. Only the low 8 bits of the
  // position are sent.
  u32(out, 4);
  u8(out, uint8_t(position));
  u8(out, 0);
  u8(out, 0x10);
  u8(out, 0);
}

// Tells how wide a control's data is: the four step controls carry one signed byte, all others an
// unsigned 16-bit value. These codes must match the ones control() hands to step().
bool is_u16_control(uint16_t code) {
  switch (code) {
    case 0xD6C3:
    case 0xD6C5:
    case 0xD6EA:
    case 0xD6F2: return false;
    default: return true;
  }
}

}  // namespace

// ---- [SECTION] Configuration --------------------------------------------------------------------

umccamera::umccamera(responder& core)
    : sonyfamilycamera(core, "UMC-R10C", "01234500",
                       {UMC_CONNECT, UMC_GET_EXTINFO, UMC_PROP_SHOOTINGFILEINFO, UMC_PROP_FOCUSINDICATOR, 0}) {
  zoom_speed_ = 1000;
  // The order here is the order in both the extended device info and the all-properties answer.
  // Entries without values get no form, and step() leaves them alone.
  entries_ = {
      prop(0xD6C5, TYPE_UINT16, 1, 560, {280, 400, 560, 800}),
      prop(UMC_PROP_SHUTTER, TYPE_UINT32, 1, shutter(1, 250),
           {shutter(1, 4000), shutter(1, 250), shutter(20, 10), 0xFFFFFFFE}),
      prop(0xD6F2, TYPE_UINT32, 1, 200, {0xFFFFFF, 100, 200, 400}),
      prop(0xD6C3, TYPE_INT16, 1, 0, {-1000, 0, 1000}),
      prop(0xD6B9, TYPE_UINT8, 1, 3, {2, 3, 0x13}),
      prop(0xD6B7, TYPE_UINT8, 1, 1, {1, 2, 3}),
      prop(0xD6CC, TYPE_UINT16, 1, 2, {1, 2, 3, 4}),
      prop(UMC_PROP_FOCUSMODE, TYPE_UINT16, 1, 2, {1, 2, 0x8004}),
      prop(0xD6B0, TYPE_UINT16, 1, 1, {1, 0x8013}),
      prop(0xD6B8, TYPE_UINT16, 1, 2, {2, 4, 0x8012}),
      range(0xD6F0, TYPE_UINT16, 5500, 2500, 9900, 100),
      prop(0xD6CF, TYPE_UINT16, 1, 1, {1, 2}),
      prop(UMC_PROP_SHOOTINGFILEINFO, TYPE_UINT16, 0, 0, {}),
      prop(UMC_PROP_FOCUSINDICATOR, TYPE_UINT8, 0, 1, {}),
      prop(UMC_PROP_MOVIESTATE, TYPE_UINT8, 0, 0, {}),
      prop(UMC_PROP_OPERATINGMODE, TYPE_UINT8, 1, 1, {1, 2, 3}),
      prop(0xD6F1, TYPE_UINT8, 0, 1, {}),
      prop(0xD6E7, TYPE_UINT8, 0, 100, {}),
  };
  // Comes last, so that the core's hooks find the entries in place.
  core_.set_maker(this);
}

// Unhooks the camera before its members go, so the core keeps no pointer to a destroyed maker.
umccamera::~umccamera() { core_.set_maker(nullptr); }

void umccamera::fail_extinfo(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  extinfo_failures_ = n;
}

void umccamera::set_extinfo(const bytes_t& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  extinfo_ = payload;
}

void umccamera::set_sdio_operations(const std::vector<uint16_t>& list) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdio_ = list;
}

std::vector<uint32_t> umccamera::connect_phases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return phases_;
}

size_t umccamera::num_extinfo_reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return extinfo_reads_;
}

void umccamera::set_value(uint16_t code, const value_t& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A code that is not listed is ignored, and no event is sent. ZoomInfo is not among the
  // constructor's entries; set_zoom() moves it.
  if (property_t* p = find(code)) p->current = v;
}

void umccamera::set_zoom(int position, int speed, int low, int high) {
  std::lock_guard<std::mutex> lock(mutex_);
  zoom_ = position;
  zoom_speed_ = speed;
  zoom_low_ = low;
  zoom_high_ = high;
}

void umccamera::without_zoominfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  has_zoom_ = false;
}

int umccamera::zoom_position() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The position as of the last poll, control or all-properties answer; reading it does not
  // advance the drive.
  return zoom_;
}

void umccamera::set_answer_filter(std::function<void(bytes_t&)> filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = std::move(filter);
}

bytes_t umccamera::allprops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_t out;
  write_allprops(out);
  return out;
}

// ---- [SECTION] Operations and polls -------------------------------------------------------------

void umccamera::write_allprops(bytes_t& out) const {
  // The count must include ZoomInfo exactly when it is written below, as the entries carry no
  // length to recover by.
  u64(out, entries_.size() + (has_zoom_ ? 1 : 0));
  for (const entry_t& e : entries_) write_entry(out, e.p);
  if (has_zoom_) {
    u16(out, UMC_PROP_ZOOMINFO);
    u16(out, TYPE_AUINT8);
    u8(out, 0);
    u8(out, 0);
    // The default value, then the current one; the 0 after them says that no form follows.
    zoom_array(out, 0);
    zoom_array(out, zoom_);
    u8(out, 0);
  }
}

void umccamera::write_extinfo(bytes_t& out) const {
  if (!extinfo_.empty()) {
    out = extinfo_;
    return;
  }
  std::vector<uint16_t> first = sdio_;
  first.push_back(0xC201);
  std::vector<uint16_t> second;
  // Built from the live entries, so properties added or removed by a test show up at the next
  // read.
  for (const entry_t& e : entries_) second.push_back(e.p.code);
  if (has_zoom_) second.push_back(UMC_PROP_ZOOMINFO);
  u16(out, 200);
  codes(out, first);
  codes(out, second);
}

void umccamera::step(uint16_t code, int32_t delta) {
  property_t* p = find(code);
  if (!p || p->values.empty()) return;
  // A current value missing from the list counts as the first one.
  int64_t at = 0;
  for (size_t i = 0; i < p->values.size(); ++i)
    if (p->values[i] == p->current) at = int64_t(i);
  // Stops at the ends instead of wrapping. With 280, 400, 560, 800 and a current 560 (index 2), a
  // delta of 1 gives 800, -1 gives 400 and 5 still gives 800.
  at = std::max<int64_t>(0, std::min<int64_t>(int64_t(p->values.size()) - 1, at + delta));
  p->current = p->values[size_t(at)];
}

void umccamera::move_zoom() {
  const int64_t now = tl::time_counter();
  if (zoom_drive_ != 0 && zoom_since_ != 0) {
    // Positions per second of the test clock, carried over in thousandths.
    zoom_carry_ += (now - zoom_since_) * 1000 / tl::time_frequency() * zoom_speed_;
    // Whole positions are taken and the rest is kept for the next call: at speed 300, 5 ms add
    // 1500 thousandths, which is one step with 500 carried.
    const int64_t steps = zoom_carry_ / 1000;
    zoom_carry_ -= steps * 1000;
    zoom_ = int(std::min<int64_t>(zoom_high_, std::max<int64_t>(zoom_low_, zoom_ + zoom_drive_ * steps)));
  }
  // Updated while the drive stands still too, so idle time is not counted as travel once it
  // starts.
  zoom_since_ = now;
}

void umccamera::control(uint16_t code, int32_t value, std::vector<event_t>& events) {
  log_command(code, value);
  // Settles the time passed so far under the old drive before the control can change it.
  move_zoom();
  switch (code) {
    case UMC_S2: full_press(value); break;
    case UMC_S1: half_press(value, events); break;
    case UMC_ZOOM_TELE:
      // 2 starts the drive and any other value stops it, whichever direction was running. Dropping
      // the carry keeps a leftover fraction out of the next movement.
      zoom_drive_ = value == 2 ? 1 : 0;
      zoom_carry_ = 0;
      break;
    case UMC_ZOOM_WIDE:
      zoom_drive_ = value == 2 ? -1 : 0;
      zoom_carry_ = 0;
      break;
    case UMC_ZOOM_TELE_ONESHOT:
      if (value == 2) zoom_ = std::min(zoom_high_, zoom_ + 1);
      break;
    case UMC_ZOOM_WIDE_ONESHOT:
      if (value == 2) zoom_ = std::max(zoom_low_, zoom_ - 1);
      break;
    case UMC_MOVIE:
      if (property_t* p = find(UMC_PROP_MOVIESTATE)) p->current = value == 2 ? 1 : 0;
      break;
    case 0xD6C3:
    case 0xD6C5:
    case 0xD6EA:
    case 0xD6F2: step(code, value); break;
    default: break;
  }
}

bool umccamera::handle(responder&, const operation_t& op, bool, answer_t& a, std::vector<event_t>& events) {
  // The core's lock is already held here, so the order is core first, then camera.
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t p0 = op.params.empty() ? 0 : op.params[0];
  // Returns false even when the photo was read, because the core still has to serve its bytes.
  if (read_photo(op, events)) return false;
  // A new operation needs an entry here as well as a case below.
  const bool sdio = op.code == UMC_GET_ALLPROPS || op.code == UMC_CONTROL || op.code == UMC_SET_PROP ||
                    op.code == UMC_GET_EXTINFO || op.code == UMC_CONNECT;
  if (!sdio) return false;
  switch (op.code) {
    case UMC_CONNECT:
      phases_.push_back(p0);
      a.has_data = true;
      a.data = bytes_t(8, 0);
      return true;
    case UMC_GET_EXTINFO:
      // Failed reads count too.
      ++extinfo_reads_;
      if (extinfo_failures_ != 0) {
        // A negative count is never used up, so every read keeps failing.
        if (extinfo_failures_ > 0) --extinfo_failures_;
        a.response = DEVICE_BUSY;
        return true;
      }
      a.has_data = true;
      write_extinfo(a.data);
      return true;
    case UMC_GET_ALLPROPS:
      // Brings the position up to the present before it is written.
      move_zoom();
      a.has_data = true;
      write_allprops(a.data);
      // Runs with mutex_ held, so the filter must not call the camera's public members, which lock
      // it again. allprops() returns the answer unfiltered.
      if (filter_) filter_(a.data);
      return true;
    case UMC_SET_PROP: {
      property_t* p = find(uint16_t(p0));
      value_t v;
      // The value is stored only after it parsed at the property's own width; it is not compared
      // with the enumeration.
      if (!p)
        a.response = PROPERTY_NOT_SUPPORTED;
      else if (p->datatype == 0xFFFF ? !read_string(op.data, v) : !read_integer(op.data, p->datatype, v))
        a.response = INVALID_VALUE;
      else
        p->current = v;
      return true;
    }
    case UMC_CONTROL: {
      int32_t value = 0;
      if (is_u16_control(uint16_t(p0))) {
        if (op.data.size() != 2) {
          a.response = INVALID_VALUE;
          return true;
        }
        value = int32_t(op.data[0] | op.data[1] << 8);
      } else {
        if (op.data.size() != 1) {
          a.response = INVALID_VALUE;
          return true;
        }
        // The cast through int8_t keeps the sign: 0xFF becomes -1, one step down.
        value = int32_t(int8_t(op.data[0]));
      }
      control(uint16_t(p0), value, events);
      return true;
    }
    default: return false;
  }
}

void umccamera::poll(responder&, std::vector<event_t>& events) {
  std::lock_guard<std::mutex> lock(mutex_);
  run_scripts(events);
  move_zoom();
}

}  // namespace ptptest
