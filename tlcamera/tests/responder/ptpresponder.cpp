// The scripted PTP camera: payload writers, the operations it answers,
// faults, events and the callback front end.
//
// [SECTION] Payloads
// [SECTION] Configuration
// [SECTION] The core
// [SECTION] Callback front end
// [SECTION] Test clock
#include "ptpresponder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tl/core/buffer.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpbuffer.h"

namespace ptptest {

// ---- [SECTION] Payloads -------------------------------------------------------------------------

namespace {

using mbuf_t = tl::scoped<tl::mtpbuffer_t, tl::mtpbuffer_init, tl::mtpbuffer_term>;

enum : uint16_t {
  OP_GetDeviceInfo = 0x1001,
  OP_OpenSession = 0x1002,
  OP_CloseSession = 0x1003,
  OP_GetStorageIDs = 0x1004,
  OP_GetObjectHandles = 0x1007,
  OP_GetObjectInfo = 0x1008,
  OP_GetObject = 0x1009,
  OP_DeleteObject = 0x100B,
  OP_InitiateCapture = 0x100E,
  OP_FormatStore = 0x100F,
  OP_GetDevicePropDesc = 0x1014,
  OP_GetDevicePropValue = 0x1015,
  OP_SetDevicePropValue = 0x1016,
  OP_GetPartialObject = 0x101B,
  // This code and the two object property operations below are missing from the default operation
  // list, so handle() refuses them until a test lists them.
  OP_GetPartialObject64 = 0x95C1,
  OP_GetObjectPropsSupported = 0x9801,
  OP_GetObjectPropValue = 0x9803,
  EV_ObjectAdded = 0x4002,
  EV_DevicePropChanged = 0x4006,
  EV_CaptureComplete = 0x400D,
  TYPE_STR = 0xFFFF,
  PROP_ObjectSize = 0xDC04,
  PROP_PersistentId = 0xDC41,
};

// Payloads through the project's container writers, each call naming its width.
struct writer_t {
  // The payload grows here field by field in call order; PTP data sets carry no field names, so
  // the order of the calls is the format.
  mbuf_t buf;
  writer_t() { tl::mtpbuffer_clear(buf); }
  void u8(uint8_t v) { tl::mtpbuffer_write(buf.get(), static_cast<unsigned char>(v)); }
  void u16(uint16_t v) { tl::mtpbuffer_write(buf.get(), static_cast<unsigned short>(v)); }
  void u32(uint32_t v) { tl::mtpbuffer_write(buf.get(), static_cast<unsigned int>(v)); }
  void str(const std::string& s) {
    tl::string_scope t;
    tl::string_set(t, s);
    tl::mtpbuffer_write(buf.get(), t.get());
  }
  // A PTP array: a 32-bit count, then the 16-bit codes. Two codes take 4 + 2 * 2 = 8 bytes, and an
  // empty list still writes its count of 0.
  void codes(const std::vector<uint16_t>& list) {
    u32(uint32_t(list.size()));
    for (uint16_t c : list) u16(c);
  }
  void raw(const bytes_t& b) {
    if (b.empty()) return;
    tl::buffer_scope ref;
    tl::buffer_setref(ref, b.data(), b.size());
    tl::mtpbuffer_write(buf.get(), ref.get());
  }
  // Narrows the 64-bit integer to the width of the PTP datatype: -3000 as 0x0003 becomes the two
  // bytes of 0xF448. A type without a case writes nothing, so the fields after it move up.
  void value(uint16_t type, const value_t& v) {
    switch (type) {
      case 0x0001: tl::mtpbuffer_write(buf.get(), static_cast<signed char>(v.i)); break;
      case 0x0002: tl::mtpbuffer_write(buf.get(), static_cast<unsigned char>(v.i)); break;
      case 0x0003: tl::mtpbuffer_write(buf.get(), static_cast<short>(v.i)); break;
      case 0x0004: tl::mtpbuffer_write(buf.get(), static_cast<unsigned short>(v.i)); break;
      case 0x0005: tl::mtpbuffer_write(buf.get(), static_cast<int>(v.i)); break;
      case 0x0006: tl::mtpbuffer_write(buf.get(), static_cast<unsigned int>(v.i)); break;
      case 0x0007: tl::mtpbuffer_write(buf.get(), static_cast<int64_t>(v.i)); break;
      case 0x0008: tl::mtpbuffer_write(buf.get(), static_cast<uint64_t>(v.i)); break;
      case TYPE_STR: str(v.s); break;
      default: break;
    }
  }
  // Copies the content out, so the result stays valid after the writer and its buffer are gone.
  bytes_t bytes() const {
    const uint8_t* p = tl::mtpbuffer_ptr(buf.get());
    return p ? bytes_t(p, p + tl::mtpbuffer_num_bytes(buf.get())) : bytes_t();
  }
};

// T sets both the width read and the sign: the two bytes of 0xF448 give -3000 as short and 62536
// as unsigned short. If the extraction fails, out keeps its old value.
template <typename T>
bool read_int(const tl::mtpbuffer_t& buf, value_t& out) {
  uint64_t pos = 0;
  T v{};
  if (!tl::mtpbuffer_extract(buf, pos, v)) return false;
  out = value_t(static_cast<int64_t>(v));
  return true;
}

// A value of the type read from a data-out payload.
bool read_value(uint16_t type, const bytes_t& data, value_t& out) {
  mbuf_t buf;
  tl::mtpbuffer_clear(buf);
  tl::buffer_scope ref;
  if (!data.empty()) tl::buffer_setref(ref, data.data(), data.size());
  tl::mtpbuffer_write(buf.get(), ref.get());
  // The counterpart of writer_t::value(): the cases have to stay in step, or a property could be
  // read by the host but not set.
  switch (type) {
    case 0x0001: return read_int<signed char>(buf, out);
    case 0x0002: return read_int<unsigned char>(buf, out);
    case 0x0003: return read_int<short>(buf, out);
    case 0x0004: return read_int<unsigned short>(buf, out);
    case 0x0005: return read_int<int>(buf, out);
    case 0x0006: return read_int<unsigned int>(buf, out);
    case 0x0007: return read_int<int64_t>(buf, out);
    case 0x0008: return read_int<uint64_t>(buf, out);
    case TYPE_STR: {
      uint64_t pos = 0;
      tl::string_scope s;
      if (!tl::mtpbuffer_extract(buf, pos, s.get())) return false;
      out = value_t(std::string(tl::string_cstr(s), tl::string_length(s)));
      return true;
    }
    // An unknown type fails here, which SetDevicePropValue turns into INVALID_VALUE.
    default: return false;
  }
}

// Borrows enumeration() for the common fields with an empty value list, then changes the form from
// 2 to 1, so that in_form() and write_propdesc() look at min, max and step instead.
property_t range(uint16_t code, uint16_t type, uint8_t getset, value_t current, value_t min, value_t max,
                 value_t step) {
  property_t p = enumeration(code, type, getset, std::move(current), {});
  p.form = 1;
  p.min = min;
  p.max = max;
  p.step = step;
  return p;
}

// Form 2 accepts exactly the listed values. Form 1 compares the integer with the two bounds and
// leaves the step out of it: with -3000 to 3000 by 500, a value of 700 passes. Any other form
// accepts every value.
bool in_form(const property_t& p, const value_t& v) {
  if (p.form == 2) return std::find(p.values.begin(), p.values.end(), v) != p.values.end();
  if (p.form == 1) return v.i >= p.min.i && v.i <= p.max.i;
  return true;
}

}  // namespace

// Each byte depends on its absolute offset in the object, not on where a read starts, so partial
// reads put together equal one read of the whole.
void generate_bytes(uint8_t* out, uint64_t from, uint64_t n) {
  // Within one 4 GiB the bytes repeat every 256: one period, copied.
  while (n > 0) {
    // Ends the run at the next 4 GiB boundary, where the pattern changes. From 0xFFFFFF80 with n =
    // 256, the first pass makes 128 bytes and the second starts at 0x100000000 for the other 128.
    const uint64_t next_4g = ((from >> 32) + 1) << 32;
    const uint64_t run = std::min(n, next_4g - from);
    uint8_t period[256];
    // The period begins at the offset asked for, so it needs no alignment to 256; a run under 256
    // bytes fills just the part that is copied.
    for (uint64_t k = 0; k < 256 && k < run; ++k) period[k] = generated_byte(from + k);
    // The last piece is cut to what is left: a run of 600 copies 256, 256 and 88 bytes, so nothing
    // is written past out + n.
    for (uint64_t j = 0; j < run; j += 256) std::memcpy(out + j, period, size_t(std::min<uint64_t>(256, run - j)));
    out += run;
    from += run;
    n -= run;
  }
}

// Gives code outside this file the same value encoding that the core uses, since writer_t is local
// to it. A type the writer does not know appends nothing.
void append_value(bytes_t& out, uint16_t type, const value_t& v) {
  writer_t w;
  w.value(type, v);
  const bytes_t b = w.bytes();
  out.insert(out.end(), b.begin(), b.end());
}

// The given value becomes both the default and the current one, and it is not checked against the
// list. A getset of 0 makes SetDevicePropValue answer ACCESS_DENIED.
property_t enumeration(uint16_t code, uint16_t type, uint8_t getset, value_t current, std::vector<value_t> values) {
  property_t p;
  p.code = code;
  p.datatype = type;
  p.getset = getset;
  p.default_value = current;
  p.current = current;
  p.form = 2;
  p.values = std::move(values);
  return p;
}

// ---- [SECTION] Configuration --------------------------------------------------------------------

responder::responder() {
  manufacturer_ = "RICOH IMAGING COMPANY, LTD.";
  model_ = "RICOH GR III";
  serial_ = "00012345";
  // This list has two uses: GetDeviceInfo reports it, and handle() refuses operations that are not
  // in it.
  operations_ = {OP_GetDeviceInfo,      OP_OpenSession,     OP_CloseSession,      OP_GetStorageIDs,
                 OP_GetObjectHandles,   OP_GetObjectInfo,   OP_GetObject,         OP_DeleteObject,
                 OP_InitiateCapture,    OP_FormatStore,     OP_GetDevicePropDesc, OP_GetDevicePropValue,
                 OP_SetDevicePropValue, OP_GetPartialObject};
  // poll() queues a CaptureComplete only while it is listed here; ObjectAdded and
  // DevicePropChanged are queued without looking at this list.
  events_ = {EV_ObjectAdded, 0x4004, 0x4005, EV_DevicePropChanged, 0x4008, EV_CaptureComplete};
  capture_formats_ = {0x3801};
  properties_ = {
      range(0x5001, 0x0002, 0, 100, 0, 100, 1),                              // BatteryLevel
      enumeration(0x5007, 0x0004, 1, 560, {280, 400, 560, 800, 1100}),       // FNumber
      enumeration(0x500D, 0x0006, 1, 80, {40, 80, 167, 333, 10000, 20000}),  // ExposureTime
      enumeration(0x500F, 0x0004, 1, 200, {100, 200, 400, 800}),             // ExposureIndex
      range(0x5010, 0x0003, 1, 0, -3000, 3000, 500),                         // ExposureBiasCompensation
      enumeration(0x5005, 0x0004, 1, 2, {2, 4, 6}),                          // WhiteBalance
      enumeration(0x500E, 0x0004, 0, 2, {1, 2, 3, 4}),                       // ExposureProgramMode
      enumeration(0x5004, 0x0002, 1, 2, {1, 2, 3}),                          // CompressionSetting
      enumeration(0x5003, TYPE_STR, 1, "6000x4000", {"6000x4000", "3008x2000", "1504x1000"}),  // ImageSize
  };
  // Filled by hand rather than by enumeration() or range(), so the form and getset keep the
  // defaults of property_t.
  property_t clock;
  clock.code = 0x5011;  // DateTime
  clock.datatype = TYPE_STR;
  // A fixed text: it stays the same until a host or a test sets it, whatever the test clock does.
  clock.current = "20240102T030405";
  clock.default_value = clock.current;
  properties_.push_back(clock);
  storages_ = {0x00010001};
  object_t jpeg;
  jpeg.filename = "IMG_0001.JPG";
  jpeg.bytes = bytes_t(4096, 0x5A);
  // Without a set_capture() call, a capture script therefore stores one 4096-byte JPEG object.
  capture_.objects = {jpeg};
}

// Like the other public setters, this takes the mutex itself, so a test may call it while another
// thread runs operations. It must not be called with the mutex already held, as from locked(), the
// answer filter or a maker that runs locked: std::mutex is not recursive.
void responder::set_identity(const std::string& manufacturer, const std::string& model, const std::string& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  manufacturer_ = manufacturer;
  model_ = model;
  serial_ = serial;
}

void responder::set_operations(const std::vector<uint16_t>& codes) {
  std::lock_guard<std::mutex> lock(mutex_);
  operations_ = codes;
}

void responder::set_events(const std::vector<uint16_t>& codes) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_ = codes;
}

void responder::set_capture_formats(const std::vector<uint16_t>& codes) {
  std::lock_guard<std::mutex> lock(mutex_);
  capture_formats_ = codes;
}

// Removing the code before adding it keeps it from being listed twice. Listing a code again moves
// it to the end of the list.
static void set_listed(std::vector<uint16_t>& list, uint16_t code, bool listed) {
  list.erase(std::remove(list.begin(), list.end(), code), list.end());
  if (listed) list.push_back(code);
}

void responder::list_operation(uint16_t code, bool listed) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_listed(operations_, code, listed);
}

void responder::list_event(uint16_t code, bool listed) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_listed(events_, code, listed);
}

// Advertises the code in GetDeviceInfo without giving it a property. Unless add_property()
// supplies one, its description and value are answered with PROPERTY_NOT_SUPPORTED.
void responder::list_property(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  extra_properties_.push_back(code);
}

// Replaces the whole list for that format. It feeds GetObjectPropsSupported alone;
// GetObjectPropValue decides by itself what it answers.
void responder::set_object_properties(uint16_t format, const std::vector<uint16_t>& codes) {
  std::lock_guard<std::mutex> lock(mutex_);
  object_properties_[format] = codes;
}

// Replaces a property with the same code in place, so codes stay unique among the properties and
// the order reported by GetDeviceInfo does not change.
void responder::add_property(const property_t& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (property_t& q : properties_) {
    if (q.code == p.code) {
      q = p;
      return;
    }
  }
  properties_.push_back(p);
}

void responder::remove_property(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  properties_.erase(
      std::remove_if(properties_.begin(), properties_.end(), [code](const property_t& p) { return p.code == code; }),
      properties_.end());
}

// A change made by the body rather than the host: neither getset nor the form is checked, and the
// argument decides about the event, not the property's own notify flag. An unknown code changes
// nothing and queues nothing.
void responder::set_property_value(uint16_t code, const value_t& v, bool notify) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (property_t& p : properties_) {
    if (p.code != code) continue;
    p.current = v;
    if (notify) queue_.push_back(event_t{EV_DevicePropChanged, {code}});
  }
}

value_t responder::property_value(uint16_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const property_t& p : properties_)
    if (p.code == code) return p.current;
  // An unknown code gives a default value, which the caller cannot tell from a property that holds
  // one.
  return value_t();
}

// The caller holds the mutex. A handle of 0 asks for the next free one; a given handle is kept and
// replaces an object already stored under it.
uint32_t responder::store_object(object_t o) {
  if (o.handle == 0) o.handle = next_handle_;
  // Keeps the next handle above each one stored: with 5 next, storing an object as 500 makes 501
  // the next, so a later automatic handle does not land on it.
  next_handle_ = std::max(next_handle_, o.handle + 1);
  const uint32_t handle = o.handle;
  objects_[handle] = std::move(o);
  return handle;
}

// Storing and announcing happen under one lock, so whoever receives the event can already ask for
// the object.
uint32_t responder::add_object(object_t o, bool announce) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t handle = store_object(std::move(o));
  if (announce) queue_.push_back(event_t{EV_ObjectAdded, {handle}});
  return handle;
}

bool responder::has_object(uint32_t handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return objects_.count(handle) != 0;
}

size_t responder::num_objects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return objects_.size();
}

void responder::set_storages(const std::vector<uint32_t>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  storages_ = ids;
}

void responder::set_capture(const capture_script_t& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  capture_ = script;
}

// For a generated object this builds the full content in memory, so the cost is its whole size. An
// unknown handle gives the same empty result as an empty object.
bytes_t responder::object_bytes(uint32_t handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return bytes_t();
  const object_t& o = it->second;
  if (o.generated_size == 0) return o.bytes;
  bytes_t out(o.generated_size);
  generate_bytes(out.data(), 0, o.generated_size);
  return out;
}

void responder::push_event(uint16_t code, std::vector<uint32_t> params) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(event_t{code, std::move(params)});
}

// The lock is held for the whole loop, so the events stand together in the queue with none from
// another thread between them.
void responder::flood(uint16_t code, uint32_t param, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count; ++i) queue_.push_back(event_t{code, {param}});
}

size_t responder::num_events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

// Faults are tried in the order they were added, each with its own counters of matches seen and
// hits made, both starting at 0.
void responder::add_fault(const fault_t& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(active_fault_t{f, 0, 0});
}

void responder::clear_faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

void responder::set_lost(bool lost) {
  std::lock_guard<std::mutex> lock(mutex_);
  lost_ = lost;
}

bool responder::is_lost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

// The filter runs at the end of run() with the mutex held, also for lost and faulted answers. It
// may change the answer, but must not call the methods that lock.
void responder::set_answer_filter(std::function<void(const operation_t&, answer_t&)> filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = std::move(filter);
}

bool responder::lists_operation(uint16_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lists_operation_locked(code);
}

bool responder::lists_operation_locked(uint16_t code) const {
  return std::find(operations_.begin(), operations_.end(), code) != operations_.end();
}

void responder::set_maker(maker_t* maker) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits until no unlocked maker call is under way, so the old maker can be destroyed once this
  // returns. A maker that calls this from its own unlocked handle() or poll() would wait for
  // itself forever.
  maker_idle_.wait(lock, [this] { return maker_calls_ == 0; });
  maker_ = maker;
}

// Lets a caller make several changes as one step that no operation can interrupt. Inside fn only
// the methods ending in _locked are usable, since the others would lock the mutex again.
void responder::locked(const std::function<void(responder& core)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn(*this);
}

uint32_t responder::store_object_locked(object_t o) { return store_object(std::move(o)); }

// The pointer is good only while the mutex is held: after that another thread may delete or
// replace the object.
const object_t* responder::find_object_locked(uint32_t handle) const {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

bool responder::erase_object_locked(uint32_t handle) { return objects_.erase(handle) != 0; }

// Turning this off stops the logging in run() but keeps the calls logged so far. It spares the
// memory of a long test, as each entry holds a copy of the data sent; count() then misses the
// unlogged calls.
void responder::set_keep_calls(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_calls_ = keep;
}

std::vector<call_t> responder::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

size_t responder::count(uint16_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_t(std::count_if(calls_.begin(), calls_.end(), [code](const call_t& c) { return c.code == code; }));
}

void responder::clear_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// ---- [SECTION] The core -------------------------------------------------------------------------

void responder::run(const operation_t& op, answer_t& a) {
  // Held to the end of the operation, except while an unlocked maker is being called, so
  // operations on the core's state run one after another.
  std::unique_lock<std::mutex> lock(mutex_);
  a = answer_t();
  fault_t f;
  // A lost camera does not consult the faults, so their skip and times counters stand still until
  // it is back.
  const bool faulted = !lost_ && take_fault(op, f);
  // Takes effect at once: the next test sees lost_ and fails this same operation. The camera stays
  // lost until set_lost(false).
  if (faulted && f.kind == fault_kind_t::Lose) lost_ = true;
  if (lost_) {
    a.response = GENERAL_ERROR;
  } else if (faulted && f.kind == fault_kind_t::Response) {
    // The operation is not carried out, so a DeleteObject refused this way leaves the object in
    // place. The kinds passed to apply_fault() below spoil the answer of an operation that did
    // run.
    a.response = f.response;
  } else {
    // The maker goes first and can take over any operation, listed or not; handle() is reached
    // only when it returns false.
    const bool answered = maker_ && call_maker(lock, &op, &a);
    if (!answered) handle(op, a);
    if (faulted) apply_fault(f, a);
  }
  if (filter_) filter_(op, a);
  if (!keep_calls_) return;
  call_t c;
  c.thread = std::this_thread::get_id();
  c.code = op.code;
  c.params = op.params;
  c.response = a.response;
  c.data_out = op.data;
  // Taken after the faults and the filter, so the log shows the size as it goes to the host.
  // Generated bytes are counted without being made.
  c.data_in_bytes = a.data.size() + size_t(a.generated_bytes);
  calls_.push_back(std::move(c));
}

// Shared by run() and poll(): with an operation it calls the maker's handle(), with a null op its
// poll(). For an unlocked maker the mutex is released and taken again, so callers must expect the
// core's state to have changed on return.
bool responder::call_maker(std::unique_lock<std::mutex>& lock, const operation_t* op, answer_t* a) {
  maker_t* maker = maker_;
  const bool unlocked = maker->lock() == maker_t::lock_t::Unlocked;
  // Looked up before the mutex is released, because the list may change afterwards.
  const bool listed = op && lists_operation_locked(op->code);
  std::vector<event_t> events;
  bool answered = false;
  if (unlocked) {
    // Counted before unlocking, so set_maker() cannot find the count at 0 and let the maker go
    // while the call is about to start.
    maker_calls_ += 1;
    lock.unlock();
  }
  if (op)
    answered = maker->handle(*this, *op, listed, *a, events);
  else
    maker->poll(*this, events);
  if (unlocked) {
    lock.lock();
    if (--maker_calls_ == 0) maker_idle_.notify_all();
  }
  // Queued once the mutex is held again, so these events come after those the maker pushed through
  // the core during the call.
  for (event_t& e : events) queue_.push_back(std::move(e));
  return answered;
}

// The first fault that applies wins, and the ones after it do not count this operation. The fault
// is copied out, since faults_ may change while a maker runs unlocked.
bool responder::take_fault(const operation_t& op, fault_t& out) {
  for (active_fault_t& af : faults_) {
    const fault_t& f = af.f;
    // A code of 0 matches every operation, and a negative param every first parameter; otherwise
    // an operation without parameters does not match.
    if (f.code != 0 && f.code != op.code) continue;
    if (f.param >= 0 && (op.params.empty() || op.params[0] != uint32_t(f.param))) continue;
    // Counts matches even while skipping. With skip = 2 and times = 1, the first two matching
    // operations pass, the third is hit and the fourth passes again.
    if (af.seen++ < f.skip) continue;
    // A negative times never runs out. A used-up fault is passed over, so a later one for the same
    // code gets its turn.
    if (f.times >= 0 && af.hits >= f.times) continue;
    af.hits += 1;
    out = f;
    return true;
  }
  return false;
}

void responder::apply_fault(const fault_t& f, answer_t& a) {
  switch (f.kind) {
    // Claims success with a data phase of no bytes, even when the operation itself had failed.
    case fault_kind_t::Empty:
      a.response = OK;
      a.has_data = true;
      a.data.clear();
      a.generated_bytes = 0;
      break;
    // An amount of 0 cuts half, rounded down: 11 bytes lose 5 and keep 6. A larger amount than
    // there is data leaves an empty payload. For a generated object lowering the count is enough,
    // as its bytes are made later.
    case fault_kind_t::Short: {
      if (a.generated_bytes != 0) {
        const uint64_t cut = f.amount ? std::min<uint64_t>(f.amount, a.generated_bytes) : a.generated_bytes / 2;
        a.generated_bytes -= cut;
        break;
      }
      const size_t cut = f.amount ? std::min(f.amount, a.data.size()) : a.data.size() / 2;
      a.data.resize(a.data.size() - cut);
      break;
    }
    // Extra bytes go after the real ones, 16 when no amount is given. With a generated object they
    // still end up last, because fill_container() writes the generated part first.
    case fault_kind_t::Long: a.data.insert(a.data.end(), f.amount ? f.amount : 16, uint8_t(0xEE)); break;
    case fault_kind_t::BadCount:
      // Here the amount is the offset of a 32-bit count within the payload, which becomes F0 FF FF
      // FF in little-endian order. The answer's length stays as it was, and one too short to hold
      // four bytes there is left unchanged.
      if (f.amount + 4 <= a.data.size()) {
        const uint32_t huge = 0xFFFFFFF0;
        for (int i = 0; i < 4; ++i) a.data[f.amount + i] = uint8_t(huge >> (8 * i));
      }
      break;
    default: break;
  }
}

bool responder::lists_event(uint16_t code) const {
  return std::find(events_.begin(), events_.end(), code) != events_.end();
}

void responder::handle(const operation_t& op, answer_t& a) {
  // A missing parameter reads as 0, so the cases below treat it like a 0 that was sent.
  const uint32_t p0 = op.params.size() > 0 ? op.params[0] : 0;
  const uint32_t p1 = op.params.size() > 1 ? op.params[1] : 0;
  const uint32_t p2 = op.params.size() > 2 ? op.params[2] : 0;
  // GetDeviceInfo is answered even when unlisted, since it is how a host learns the list in the
  // first place.
  if (op.code != OP_GetDeviceInfo && !lists_operation_locked(op.code)) {
    a.response = OPERATION_NOT_SUPPORTED;
    return;
  }
  auto find_property = [this](uint32_t code) -> property_t* {
    for (property_t& p : properties_)
      if (p.code == code) return &p;
    return nullptr;
  };
  switch (op.code) {
    case OP_GetDeviceInfo:
      a.has_data = true;
      write_deviceinfo(a.data);
      return;
    case OP_OpenSession:
    // No session state is kept, so the other operations work before an open and after a close.
    case OP_CloseSession: return;
    case OP_GetStorageIDs: {
      writer_t w;
      w.u32(uint32_t(storages_.size()));
      for (uint32_t id : storages_) w.u32(id);
      a.has_data = true;
      a.data = w.bytes();
      return;
    }
    case OP_GetObjectHandles: {
      writer_t w;
      std::vector<uint32_t> handles;
      // Both 0 and 0xFFFFFFFF stand for all storages; any other id selects the objects that name
      // it.
      for (const auto& kv : objects_)
        if (p0 == 0xFFFFFFFF || p0 == 0 || kv.second.storage_id == p0) handles.push_back(kv.first);
      w.u32(uint32_t(handles.size()));
      for (uint32_t h : handles) w.u32(h);
      a.has_data = true;
      a.data = w.bytes();
      return;
    }
    case OP_GetObjectInfo: {
      auto it = objects_.find(p0);
      if (it == objects_.end()) {
        a.response = INVALID_HANDLE;
        return;
      }
      a.has_data = true;
      write_objectinfo(it->second, a.data);
      return;
    }
    case OP_GetObject: {
      auto it = objects_.find(p0);
      if (it == objects_.end()) {
        a.response = INVALID_HANDLE;
        return;
      }
      a.has_data = true;
      // Passes on just the size; fill_container() makes the bytes directly in the transfer buffer,
      // so a huge object is not built here first.
      if (it->second.generated_size != 0)
        a.generated_bytes = it->second.generated_size;
      else
        a.data = it->second.bytes;
      return;
    }
    case OP_GetPartialObject:
    case OP_GetPartialObject64: {
      auto it = objects_.find(p0);
      if (it == objects_.end()) {
        a.response = INVALID_HANDLE;
        return;
      }
      // GetPartialObject64: handle, offset low and high, length.
      const bool wide = op.code == OP_GetPartialObject64;
      // The wide form joins two halves: low 0x10 and high 1 give 0x100000010. The narrow form has
      // the offset in the second parameter and the length in the third.
      const uint64_t offset = wide ? uint64_t(p1) | uint64_t(p2) << 32 : p1;
      const uint32_t length = wide ? (op.params.size() > 3 ? op.params[3] : 0) : p2;
      a.has_data = true;
      if (it->second.generated_size != 0) {
        const uint64_t size = it->second.generated_size;
        // Clamping the offset first keeps size - from at 0 or above. For size 100, offset 90 and
        // length 20, from is 90 and 10 bytes go out; an offset past the end gives 0 bytes and
        // still OK.
        const uint64_t from = std::min<uint64_t>(offset, size);
        a.generated_offset = from;
        a.generated_bytes = std::min<uint64_t>(length, size - from);
        a.params = {uint32_t(a.generated_bytes)};
        return;
      }
      const bytes_t& b = it->second.bytes;
      const size_t from = size_t(std::min<uint64_t>(offset, b.size()));
      const size_t n = std::min<size_t>(length, b.size() - from);
      a.data.assign(b.begin() + long(from), b.begin() + long(from + n));
      // The first response parameter tells how many bytes were really sent, which may be fewer
      // than asked for.
      a.params = {uint32_t(n)};
      return;
    }
    case OP_DeleteObject:
      // The handle for all objects succeeds even when nothing is stored, while a single unknown
      // handle is an error.
      if (p0 == 0xFFFFFFFF) {
        objects_.clear();
      } else if (!objects_.erase(p0)) {
        a.response = INVALID_HANDLE;
      }
      return;
    case OP_FormatStore: {
      if (std::find(storages_.begin(), storages_.end(), p0) == storages_.end()) {
        a.response = INVALID_STORAGE;
        return;
      }
      // erase() hands back the following element, so the loop moves on correctly whether or not it
      // removes the current one.
      for (auto it = objects_.begin(); it != objects_.end();)
        it = it->second.storage_id == p0 ? objects_.erase(it) : std::next(it);
      return;
    }
    case OP_InitiateCapture:
      if (capture_.needs_params && op.params.size() < 2) {
        a.response = GENERAL_ERROR;
        return;
      }
      // A negative polls value accepts the capture and then delivers nothing. Otherwise a copy of
      // the script is scheduled: at poll 7 with polls = 2 it falls due at poll 9. The objects are
      // stored then, not now, and a later set_capture() does not affect them.
      if (capture_.polls >= 0)
        scheduled_.push_back(scheduled_t{polls_ + size_t(capture_.polls), capture_.objects, capture_.complete_event,
                                         size_t(std::max(capture_.complete_polls, 0))});
      return;
    case OP_GetDevicePropDesc: {
      property_t* p = find_property(p0);
      if (!p) {
        a.response = PROPERTY_NOT_SUPPORTED;
        return;
      }
      a.has_data = true;
      write_propdesc(*p, a.data);
      return;
    }
    case OP_GetDevicePropValue: {
      property_t* p = find_property(p0);
      if (!p) {
        a.response = PROPERTY_NOT_SUPPORTED;
        return;
      }
      writer_t w;
      w.value(p->datatype, p->current);
      a.has_data = true;
      a.data = w.bytes();
      return;
    }
    case OP_SetDevicePropValue: {
      property_t* p = find_property(p0);
      if (!p) {
        a.response = PROPERTY_NOT_SUPPORTED;
        return;
      }
      // Checked before the payload is parsed, so a read-only property answers ACCESS_DENIED even
      // for malformed data.
      if (p->getset == 0) {
        a.response = ACCESS_DENIED;
        return;
      }
      value_t v;
      // The property's own datatype decides how the payload is read. On failure the current value
      // stays, because v is a separate variable.
      if (!read_value(p->datatype, op.data, v) || !in_form(*p, v)) {
        a.response = INVALID_VALUE;
        return;
      }
      p->current = v;
      if (p->notify) queue_.push_back(event_t{EV_DevicePropChanged, {p->code}});
      return;
    }
    case OP_GetObjectPropsSupported: {
      writer_t w;
      auto it = object_properties_.find(uint16_t(p0));
      // A format without a list is answered OK with a count of 0, not with an error.
      w.codes(it == object_properties_.end() ? std::vector<uint16_t>() : it->second);
      a.has_data = true;
      a.data = w.bytes();
      return;
    }
    case OP_GetObjectPropValue: {
      auto it = objects_.find(p0);
      if (it == objects_.end()) {
        a.response = INVALID_HANDLE;
        return;
      }
      const object_t& o = it->second;
      if (p1 == PROP_ObjectSize) {
        writer_t w;
        // Gives the real size in 64 bits and ignores reported_size, so a test can make it differ
        // from the size in ObjectInfo.
        w.value(0x0008, value_t(o.generated_size != 0 ? o.generated_size : uint64_t(o.bytes.size())));
        a.has_data = true;
        a.data = w.bytes();
        return;
      }
      // The persistent id is sent as the raw 16 bytes; an object whose id has any other length
      // answers as if it had no such property.
      if (p1 != PROP_PersistentId || o.puoid.size() != 16) {
        a.response = OBJECTPROP_NOT_SUPPORTED;
        return;
      }
      a.has_data = true;
      a.data = o.puoid;
      return;
    }
    default: return;  // listed, and answered OK without doing anything
  }
}

void responder::write_deviceinfo(bytes_t& out) const {
  writer_t w;
  w.u16(100);
  w.u32(6);
  w.u16(100);
  w.str("");
  w.u16(0);
  w.codes(operations_);
  w.codes(events_);
  std::vector<uint16_t> properties;
  for (const property_t& p : properties_) properties.push_back(p.code);
  properties.insert(properties.end(), extra_properties_.begin(), extra_properties_.end());
  w.codes(properties);
  // The data set has separate lists for capture and image formats; the same codes fill both.
  w.codes(capture_formats_);
  w.codes(capture_formats_);
  w.str(manufacturer_);
  w.str(model_);
  w.str("1.00");
  w.str(serial_);
  out = w.bytes();
}

// The default comes before the current value, and the form byte tells the host what follows: three
// values for a range, a counted list for an enumeration, nothing for form 0.
void responder::write_propdesc(const property_t& p, bytes_t& out) const {
  writer_t w;
  w.u16(p.code);
  w.u16(p.datatype);
  w.u8(p.getset);
  w.value(p.datatype, p.default_value);
  w.value(p.datatype, p.current);
  w.u8(p.form);
  if (p.form == 1) {
    w.value(p.datatype, p.min);
    w.value(p.datatype, p.max);
    w.value(p.datatype, p.step);
  } else if (p.form == 2) {
    // The count is 16 bits wide here, unlike the 32-bit count of the arrays that codes() writes.
    w.u16(uint16_t(p.values.size()));
    for (const value_t& v : p.values) w.value(p.datatype, v);
  }
  out = w.bytes();
}

void responder::write_objectinfo(const object_t& o, bytes_t& out) const {
  writer_t w;
  w.u32(o.storage_id);
  w.u16(o.format);
  w.u16(0);  // protection
  const uint64_t size = o.generated_size != 0 ? o.generated_size : o.bytes.size();
  // A reported_size of 0 or more replaces the real size, which lets a test misstate it. Otherwise
  // the size is capped to the 32-bit field: a 5 GiB object reports 0xFFFFFFFF, and ObjectSize
  // gives the full number.
  w.u32(o.reported_size >= 0 ? uint32_t(o.reported_size) : uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
  w.u16(0);  // thumb format
  w.u32(0);
  w.u32(0);
  w.u32(0);
  w.u32(o.width);
  w.u32(o.height);
  w.u32(24);  // bit depth
  w.u32(o.parent);
  w.u16(o.association_type);
  w.u32(0);  // association desc
  w.u32(0);  // sequence number
  w.str(o.filename);
  w.str(o.date);
  w.str(o.date);  // modified
  w.str("");      // keywords
  out = w.bytes();
}

// One tick of the camera's time: captures fall due by the number of polls, not by a clock, so
// tests do not depend on timing.
void responder::poll() {
  std::unique_lock<std::mutex> lock(mutex_);
  polls_ += 1;
  // Comes before any iterator into scheduled_ is taken, since an unlocked maker releases the mutex
  // and another thread may then schedule a capture.
  if (maker_) call_maker(lock, nullptr, nullptr);
  // Follow-up entries are collected here and added after the loop, as adding to scheduled_ while
  // walking it could invalidate the iterator.
  std::vector<scheduled_t> later;
  for (auto it = scheduled_.begin(); it != scheduled_.end();) {
    if (it->due > polls_) {
      ++it;
      continue;
    }
    // The object gets its handle and becomes visible at this tick, just before the event that
    // names it is queued.
    for (const object_t& o : it->objects) queue_.push_back(event_t{EV_ObjectAdded, {store_object(o)}});
    // With complete_polls = 3 and objects delivered at poll 9, an entry without objects is due at
    // poll 12. Its own complete_polls is 0, so that time the branch below queues the
    // CaptureComplete.
    if (it->complete_event && it->complete_polls > 0)
      later.push_back(scheduled_t{polls_ + it->complete_polls, {}, true, 0});
    else if (it->complete_event && lists_event(EV_CaptureComplete))
      queue_.push_back(event_t{EV_CaptureComplete, {}});
    it = scheduled_.erase(it);
  }
  for (scheduled_t& s : later) scheduled_.push_back(std::move(s));
}

// With the event pipe off this stays false however full the queue is; the events wait for
// take_event().
bool responder::has_event() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return event_pipe_ && !lost_ && !queue_.empty();
}

bool responder::next_event(event_t& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!event_pipe_ || lost_ || queue_.empty()) return false;
  e = queue_.front();
  queue_.pop_front();
  return true;
}

void responder::set_event_pipe(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  event_pipe_ = on;
}

// Ignores event_pipe_, unlike next_event(), so a maker can hand out queued events through an
// operation of its own while the pipe is silent. Both take from the same queue, so an event goes
// out once.
bool responder::take_event(event_t& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_ || queue_.empty()) return false;
  e = queue_.front();
  queue_.pop_front();
  return true;
}

size_t responder::num_polls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return polls_;
}

// Increments before returning, so each execute, read or write gets a new number, failed ones
// included.
uint32_t responder::next_transaction() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++transaction_;
}

// ---- [SECTION] Callback front end ---------------------------------------------------------------

namespace {

operation_t make_operation(tl::mtpcommand_t command, const uint32_t* params, int count) {
  operation_t op;
  op.code = uint16_t(command);
  // A null params pointer yields an operation without parameters, whatever the count says.
  for (int i = 0; i < count && params; ++i) op.params.push_back(params[i]);
  return op;
}

// Shifts out the bytes lowest first, so the result does not depend on the host's byte order:
// 0x12345678 is stored as 78 56 34 12.
void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The data-in container as a transport receives it: header and payload
// (generated bytes first, then the answer's data) straight into the
// buffer's storage.
void fill_container(tl::mtpbuffer_t& buffer, uint16_t code, uint32_t transaction, const answer_t& a) {
  const bytes_t& payload = a.data;
  // The length field of a PTP container includes its header, so the header bytes count towards the
  // total.
  const uint64_t total = tl::MTPBUFFER_HEADER_BYTES + a.generated_bytes + payload.size();
  tl::mtpbuffer_prepareheader(buffer, tl::MTPBUFFER_DEFAULT_ALIGNMENT);
  uint8_t* p = nullptr;
  if (!tl::mtpbuffer_lock(buffer, total, p)) return;
  store_le32(p, uint32_t(total));
  p[4] = 2;  // data container
  p[5] = 0;
  p[6] = uint8_t(code);
  p[7] = uint8_t(code >> 8);
  store_le32(p + 8, transaction);
  uint8_t* out = p + tl::MTPBUFFER_HEADER_BYTES;
  // Starting at generated_offset makes a partial read return the bytes found at that place in the
  // whole object.
  generate_bytes(out, a.generated_offset, a.generated_bytes);
  if (!payload.empty()) std::memcpy(out + a.generated_bytes, payload.data(), payload.size());
  tl::mtpbuffer_unlock(buffer, total);
}

}  // namespace

// The device is given a bare pointer to the responder, which each callback dereferences, so the
// responder must outlive the device's use of it.
bool setup(tl::mtpdevice_t& device, responder& r) {
  return tl::mtpdevice_setup(device, execute, read, write, hasevent, getevent, &r);
}

tl::mtpresponse_t execute(tl::mtpprotocol_t, tl::mtpcommand_t command, const uint32_t* params, int count,
                          void* userdata) {
  responder& r = *static_cast<responder*>(userdata);
  // The number is not needed without a container, but advancing it keeps the count in step with
  // the operations sent.
  r.next_transaction();
  answer_t a;
  r.run(make_operation(command, params, count), a);
  return tl::mtpresponse_t(a.response);
}

tl::mtpresponse_t read(tl::mtpprotocol_t, tl::mtpcommand_t command, const uint32_t* params, int count,
                       tl::mtpbuffer_t& buffer, void* userdata) {
  responder& r = *static_cast<responder*>(userdata);
  const uint32_t transaction = r.next_transaction();
  answer_t a;
  r.run(make_operation(command, params, count), a);
  if (a.response != OK) {
    // Drops what the caller's buffer held before, so a failed read does not leave old data that
    // looks like an answer.
    tl::mtpbuffer_clear(buffer);
    return tl::mtpresponse_t(a.response);
  }
  // A camera that skips the data phase leaves an empty container.
  fill_container(buffer, uint16_t(command), transaction, a);
  return tl::mtpresponse_t(a.response);
}

tl::mtpresponse_t write(tl::mtpprotocol_t, tl::mtpcommand_t command, const uint32_t* params, int count,
                        tl::mtpbuffer_t& buffer, void* userdata) {
  responder& r = *static_cast<responder*>(userdata);
  const uint32_t transaction = r.next_transaction();
  operation_t op = make_operation(command, params, count);
  op.has_data = true;
  const uint8_t* p = tl::mtpbuffer_ptr(buffer);
  // Copied before the header is set below, so the core and the call log work on the payload as the
  // caller prepared it.
  if (p) op.data.assign(p, p + tl::mtpbuffer_num_bytes(buffer));
  // What a transport does before sending.
  tl::mtpbuffer_setheader(buffer, 2, uint16_t(command), transaction);
  answer_t a;
  r.run(op, a);
  return tl::mtpresponse_t(a.response);
}

bool hasevent(void* userdata) {
  responder& r = *static_cast<responder*>(userdata);
  // Asking for events is what drives the camera: each call is one poll, which may deliver a due
  // capture just before the queue is checked.
  r.poll();
  return r.has_event();
}

bool getevent(tl::mtpdeviceevent_t& event, void* userdata) {
  responder& r = *static_cast<responder*>(userdata);
  event_t e;
  // Takes from the queue without polling, so draining several events does not advance the capture
  // schedule.
  if (!r.next_event(e)) return false;
  event.code = tl::mtpevent_t(e.code);
  // The device event has room for one parameter, so any further ones of the queued event are
  // dropped here.
  event.param = e.params.empty() ? 0 : e.params[0];
  return true;
}

// ---- [SECTION] Test clock -----------------------------------------------------------------------

test_clock::test_clock() { tl::time_set_test_frozen(true); }

// Frozen state and offset are global to the process; both are undone so that the next test starts
// from the running clock. Two of these objects alive at once would disturb each other.
test_clock::~test_clock() {
  tl::time_set_test_frozen(false);
  tl::time_set_test_offset(0, 0);
}

// The offset is set as a total, not added to the last one, so ms_ keeps the sum: two calls with
// 500 give 1000 ms, passed on as ticks and as 1000000.
void test_clock::advance_ms(int64_t ms) {
  ms_ += ms;
  tl::time_set_test_offset(tl::time_compute_ticks(ms_, tl::TIMEUNIT_Milliseconds), ms_ * 1000);
}

}  // namespace ptptest
