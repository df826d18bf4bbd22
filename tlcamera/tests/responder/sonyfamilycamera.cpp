// The body the scripted Sony Alpha and UMC-R10C cameras share: identity,
// property entries, the photo and focus scripts, live view and the command log.
//
// [SECTION] Properties
// [SECTION] Scripts
// [SECTION] Command log
#include "sonyfamilycamera.h"

#include <algorithm>
#include <utility>

#include "sonypayload.h"

namespace ptptest {

namespace {

using namespace sonypayload;

constexpr uint16_t OP_GetObject = 0x1009;
constexpr uint16_t EV_ObjectAdded = 0x4002;

}  // namespace

// The codes that differ between the bodies come in through `codes`, so the scripts below set
// properties through codes_.photo and codes_.focus and never name them. Property entries are left
// to the derived class.
sonyfamilycamera::sonyfamilycamera(responder& core, const std::string& model, const std::string& serial,
                                   const codes_t& codes)
    : core_(core), codes_(codes) {
  core_.set_identity("Sony Corporation", model, serial);
  // Standard operations and the two a host needs before the handshake.
  core_.set_operations(
      {0x1001, 0x1002, 0x1003, 0x1004, 0x1007, 0x1008, 0x1009, 0x100B, 0x101B, codes.connect, codes.deviceinfo});
  core_.set_events({EV_ObjectAdded, 0x4004, 0x4005});
  for (uint16_t code : {0x5001, 0x5007, 0x500D, 0x500F, 0x5010, 0x5005, 0x500E, 0x5004, 0x5003, 0x5011})
    core_.remove_property(code);
  // Filler bytes, so that the photo handle can be read even when a test never calls set_photo().
  object_t photo;
  photo.handle = SONYFAMILY_PHOTO_HANDLE;
  photo.storage_id = 0;
  photo.filename = "DSC00001.JPG";
  photo.bytes = bytes_t(4096, 0x5A);
  core_.add_object(photo, false);
}

// ---- [SECTION] Properties -----------------------------------------------------------------------

sonyfamilycamera::entry_t* sonyfamilycamera::find_entry(uint16_t code) {
  // Takes no lock, as its callers already hold mutex_. The pointer is good only until entries_
  // grows or shrinks, so don't keep it past the lock.
  for (entry_t& e : entries_)
    if (e.p.code == code) return &e;
  return nullptr;
}

const sonyfamilycamera::entry_t* sonyfamilycamera::find_entry(uint16_t code) const {
  for (const entry_t& e : entries_)
    if (e.p.code == code) return &e;
  return nullptr;
}

property_t* sonyfamilycamera::find(uint16_t code) {
  entry_t* e = find_entry(code);
  return e ? &e->p : nullptr;
}

const property_t* sonyfamilycamera::find(uint16_t code) const {
  const entry_t* e = find_entry(code);
  return e ? &e->p : nullptr;
}

void sonyfamilycamera::add(const property_t& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces only the property, so the entry keeps its place in the block and any second list it
  // was given.
  if (property_t* e = find(p.code)) {
    *e = p;
    return;
  }
  entries_.push_back({p});
}

void sonyfamilycamera::remove(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [code](const entry_t& e) { return e.p.code == code; }),
      entries_.end());
}

value_t sonyfamilycamera::value(uint16_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const property_t* p = find(code);
  // A missing code yields a default-constructed value rather than an error.
  return p ? p->current : value_t();
}

// Needs mutex_ held. Events go into the caller's list instead of to the core, and one is added
// even when the new value equals the old.
void sonyfamilycamera::set_current(uint16_t code, const value_t& v, bool notify, std::vector<event_t>& events) {
  property_t* p = find(code);
  if (!p) return;
  p->current = v;
  // A `changed` code of 0 means the body has no change event, which silences notify altogether.
  if (notify && codes_.changed != 0) events.push_back(event_t{codes_.changed, {code}});
}

// Form 1 is a range (min, max, step) and form 2 a counted list; for other forms the form byte
// stands alone.
void sonyfamilycamera::write_form(bytes_t& out, const property_t& p) {
  u8(out, p.form);
  if (p.form == 1) {
    append_value(out, p.datatype, p.min);
    append_value(out, p.datatype, p.max);
    append_value(out, p.datatype, p.step);
  } else if (p.form == 2) {
    u16(out, uint16_t(p.values.size()));
    for (const value_t& v : p.values) append_value(out, p.datatype, v);
  }
}

void sonyfamilycamera::write_entry(bytes_t& out, const property_t& p) {
  u16(out, p.code);
  u16(out, p.datatype);
  u8(out, p.getset);
  u8(out, 0);
  append_value(out, p.datatype, p.default_value);
  append_value(out, p.datatype, p.current);
  write_form(out, p);
}

// ---- [SECTION] Scripts --------------------------------------------------------------------------

void sonyfamilycamera::set_photo(const object_t& photo, int polls) {
  object_t o = photo;
  // Overrides whatever handle the test chose, because read_photo() recognises the photo by this
  // one alone.
  o.handle = SONYFAMILY_PHOTO_HANDLE;
  o.storage_id = 0;
  // The core is called before mutex_ is taken, the same order that keeps the two from being
  // entered while locked elsewhere.
  core_.add_object(o, false);
  std::lock_guard<std::mutex> lock(mutex_);
  photo_polls_ = polls;
}

void sonyfamilycamera::set_focus(uint16_t result, int polls) {
  std::lock_guard<std::mutex> lock(mutex_);
  focus_result_ = result;
  focus_polls_ = polls;
}

void sonyfamilycamera::set_liveview(const bytes_t& frame) {
  object_t o;
  o.handle = SONYFAMILY_LIVEVIEW_HANDLE;
  o.storage_id = 0;
  o.filename = "LIVEVIEW.JPG";
  o.bytes = frame;
  core_.add_object(o, false);
}

// True means the host is fetching the photo, and the pending value has just dropped to 0. The
// caller must still let the core answer the operation.
bool sonyfamilycamera::read_photo(const operation_t& op, std::vector<event_t>& events) {
  if (op.code != OP_GetObject || op.params.empty() || op.params[0] != SONYFAMILY_PHOTO_HANDLE) return false;
  set_current(codes_.photo, 0, false, events);
  return true;
}

void sonyfamilycamera::full_press(int64_t value) {
  // Value 2 is the press. Negative polls mean no photo is scripted, and pressing again restarts
  // the countdown.
  if (value == 2 && photo_polls_ >= 0) photo_due_ = photo_polls_;
}

void sonyfamilycamera::half_press(int64_t value, std::vector<event_t>& events) {
  if (value == 2 && focus_polls_ >= 0) focus_due_ = focus_polls_;
  // Value 1 is the release: it puts the focus value back to 1 at once but does not cancel a
  // countdown already running.
  if (value == 1) set_current(codes_.focus, 1, false, events);
}

bool sonyfamilycamera::run_scripts(std::vector<event_t>& events) {
  bool photo = false;
  // -1 means idle. With 2 polls, the first poll counts down to 1 and the second reaches 0 and
  // fires; 0 and 1 both fire on the first poll.
  if (photo_due_ >= 0 && --photo_due_ <= 0) {
    photo_due_ = -1;
    set_current(codes_.photo, 0x8001, false, events);
    photo = true;
  }
  // Counted separately from the photo, so both can land in the same poll.
  if (focus_due_ >= 0 && --focus_due_ <= 0) {
    focus_due_ = -1;
    set_current(codes_.focus, focus_result_, false, events);
  }
  // True only on the poll where the photo lands, which lets the caller announce it once per press.
  return photo;
}

// ---- [SECTION] Command log ----------------------------------------------------------------------

void sonyfamilycamera::log_command(uint16_t control, int64_t value) { commands_.push_back(command_t{control, value}); }

// Returns a copy, so a test can walk it while the camera goes on logging.
std::vector<sonyfamilycamera::command_t> sonyfamilycamera::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void sonyfamilycamera::clear_commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

int sonyfamilycamera::zoom_drive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return zoom_drive_;
}

}  // namespace ptptest
