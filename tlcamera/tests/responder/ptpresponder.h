// A scripted PTP camera for the tests, the fuzz targets and the benchmarks.
//
// One core with front ends on top. The core (ptptest::responder) is a camera
// at the level of PTP operations: an operation comes in (code, parameters,
// the data-out payload), an answer goes out (response code, parameters, the
// data-in payload), and events wait in a queue until the host polls. It keeps
// a DeviceInfo, a property store that SetDevicePropValue changes, an object
// store served whole and in parts (objects of any size generated on read),
// storages, capture scripts, per-call faults, a lost switch, and a log of
// every call with the thread that made it. Payloads are built with the
// project's own container writers, so the parsers under test read what the
// writers wrote. A maker's camera (maker_t below) sits on the core and
// answers its vendor's operations before it.
//
// The core knows nothing of the PTP device or of USB. The callback front end
// below plugs it into a device's five transport callbacks; a USB front end
// drives the same core from bulk containers and the interrupt pipe (it calls
// poll() where the host reads the interrupt pipe, and next_event() for each
// event it delivers).
//
// Every member function is safe from any thread: one mutex guards the core,
// so the camera thread and a download worker may share one camera.
//
// [SECTION] Callback front end
// [SECTION] The core's test clock
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tl/mtp/mtpdevice.h"

namespace ptptest {

using bytes_t = std::vector<uint8_t>;

// Standard codes the default camera speaks.
enum : uint16_t {
  OK = 0x2001,
  GENERAL_ERROR = 0x2002,
  SESSION_NOT_OPEN = 0x2003,
  OPERATION_NOT_SUPPORTED = 0x2005,
  INVALID_STORAGE = 0x2008,
  INVALID_HANDLE = 0x2009,
  PROPERTY_NOT_SUPPORTED = 0x200A,
  ACCESS_DENIED = 0x200F,
  DEVICE_BUSY = 0x2019,
  INVALID_VALUE = 0x201C,
  OBJECTPROP_NOT_SUPPORTED = 0xA80A,
};

// One operation as it reaches the camera.
struct operation_t {
  uint16_t code = 0;
  std::vector<uint32_t> params;
  bool has_data = false;  // a data-out phase came with it
  bytes_t data;
};

// The camera's answer: response code and parameters, and the data-in phase.
struct answer_t {
  uint16_t response = OK;
  std::vector<uint32_t> params;
  bool has_data = false;
  bytes_t data;
  // Bytes of a generated object (object_t::generated_size) that come before
  // `data` in the data phase; the front end writes them straight into the
  // host's buffer, so a 200 MiB object is never held twice.
  uint64_t generated_offset = 0;
  uint64_t generated_bytes = 0;
};

struct event_t {
  uint16_t code = 0;
  std::vector<uint32_t> params;
};

// One answered operation, as the call log keeps it.
struct call_t {
  std::thread::id thread;
  uint16_t code = 0;
  std::vector<uint32_t> params;
  uint16_t response = 0;
  bytes_t data_out;
  size_t data_in_bytes = 0;
};

// A property value: integer types in i, STR in s.
struct value_t {
  int64_t i = 0;
  std::string s;
  value_t() = default;
  template <typename T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
  value_t(T v) : i(static_cast<int64_t>(v)) {}  // NOLINT: numbers read as values
  value_t(const char* v) : s(v) {}
  value_t(std::string v) : s(std::move(v)) {}
  bool operator==(const value_t& o) const { return i == o.i && s == o.s; }
};

struct property_t {
  uint16_t code = 0;
  uint16_t datatype = 0x0004;  // UINT16
  uint8_t getset = 1;
  value_t default_value;
  value_t current;
  uint8_t form = 0;  // 0 none, 1 range, 2 enumeration
  value_t min, max, step;
  std::vector<value_t> values;
  // A write queues DevicePropChanged for the code.
  bool notify = true;
};

struct object_t {
  uint32_t handle = 0;  // 0: the next free handle
  uint32_t storage_id = 0x00010001;
  uint16_t format = 0x3801;  // EXIF/JPEG
  std::string filename = "IMG_0001.JPG";
  std::string date = "20240102T030405";
  bytes_t bytes;
  uint32_t width = 6000;
  uint32_t height = 4000;
  uint32_t parent = 0;
  uint16_t association_type = 0;
  bytes_t puoid;  // 16 bytes, or none
  // ObjectCompressedSize when not the byte count (0xFFFFFFFF for 4 GiB or
  // more, as cameras send it).
  int64_t reported_size = -1;
  // Not 0: the object holds this many bytes, made on every read (byte i is
  // generated_byte(i)) rather than kept; `bytes` is then not used. Its
  // ObjectSize (0xDC04) is the true size either way.
  uint64_t generated_size = 0;
};

// Byte i of a generated object; each 4 GiB gives other bytes, so a part
// read at an offset cut to 32 bits shows.
inline uint8_t generated_byte(uint64_t i) { return uint8_t(i * 31 + 7 + (i >> 32)); }
// Bytes from..from+n of a generated object, a run at a time.
void generate_bytes(uint8_t* out, uint64_t from, uint64_t n);

// What InitiateCapture does: after `polls` polls of the host the objects
// appear, each announced by ObjectAdded, then CaptureComplete when the
// camera lists it, `complete_polls` polls later. polls < 0: the camera never
// reports the capture. With needs_params the camera refuses (GeneralError)
// an InitiateCapture without its two parameters, as strict cameras do.
struct capture_script_t {
  int polls = 1;
  std::vector<object_t> objects;
  bool complete_event = true;
  int complete_polls = 0;
  bool needs_params = false;
};

enum class fault_kind_t {
  Response,  // answer `response`, no data; the operation does nothing
  Empty,     // OK with an empty data phase
  Short,     // `amount` bytes fewer (half when 0)
  Long,      // `amount` bytes more (16 when 0)
  BadCount,  // the u32 at byte offset `amount` becomes 0xFFFFFFF0
  Lose,      // the camera vanishes at this call
};

struct fault_t {
  uint16_t code = 0;   // the operation it hits; 0 = every operation
  int64_t param = -1;  // the first parameter it hits; -1 = any
  int skip = 0;        // matching calls let through first
  int times = 1;       // matching calls it hits; -1 = all from then on
  fault_kind_t kind = fault_kind_t::Response;
  uint16_t response = GENERAL_ERROR;
  size_t amount = 0;
};

class responder;

// A maker's camera on the standard core (canoncamera.h, nikoncamera.h,
// sonycamera.h, umccamera.h): it sees every operation before the standard
// core answers it, and every poll of the host. Faults and the lost switch
// apply around it. The events it adds are queued after it returns, in its
// order. How the core calls it is the maker's own choice:
//   Locked    with the core's lock held: it never calls the responder's
//             public members, only the *_locked ones of the core it is given;
//   Unlocked  without the lock, so it may call any member of the responder
//             (a camera whose answers add objects or events through them).
class maker_t {
 public:
  enum class lock_t { Locked, Unlocked };

  virtual ~maker_t() = default;
  virtual lock_t lock() const { return lock_t::Locked; }
  // True when it answered the operation; the standard core then does nothing.
  // `listed`: the camera's DeviceInfo lists the operation (the core answers
  // OperationNotSupported to an unlisted one the maker leaves to it).
  virtual bool handle(responder& core, const operation_t& op, bool listed, answer_t& answer,
                      std::vector<event_t>& events) = 0;
  virtual void poll(responder& core, std::vector<event_t>& events) {
    (void)core;
    (void)events;
  }
};

// A value of the PTP type in its wire form, appended (for vendors' payloads).
void append_value(bytes_t& out, uint16_t type, const value_t& v);
// An enumerated property: the values listed, the current one also the default.
property_t enumeration(uint16_t code, uint16_t type, uint8_t getset, value_t current, std::vector<value_t> values);

class responder {
 public:
  // A standard camera: a Ricoh that lists the standard operations, events and
  // nine properties (battery, aperture, shutter, ISO, exposure, white
  // balance, program, quality as size and compression, clock), one card and
  // a capture script that delivers one JPEG a poll after InitiateCapture.
  responder();
  responder(const responder&) = delete;
  responder& operator=(const responder&) = delete;

  // ---- DeviceInfo (seen at the next GetDeviceInfo)
  void set_identity(const std::string& manufacturer, const std::string& model, const std::string& serial);
  void set_operations(const std::vector<uint16_t>& codes);
  void set_events(const std::vector<uint16_t>& codes);
  void set_capture_formats(const std::vector<uint16_t>& codes);
  void list_operation(uint16_t code, bool listed);
  void list_event(uint16_t code, bool listed);
  // Lists a property code without a store entry (or again, a duplicate).
  void list_property(uint16_t code);
  // GetObjectPropsSupported for a format.
  void set_object_properties(uint16_t format, const std::vector<uint16_t>& codes);

  // ---- Properties
  void add_property(const property_t& p);
  void remove_property(uint16_t code);
  // A change on the camera's side; DevicePropChanged queued when notify.
  void set_property_value(uint16_t code, const value_t& v, bool notify);
  value_t property_value(uint16_t code) const;

  // ---- Objects and storages
  // The object's handle; announce queues ObjectAdded.
  uint32_t add_object(object_t o, bool announce);
  bool has_object(uint32_t handle) const;
  size_t num_objects() const;
  void set_storages(const std::vector<uint32_t>& ids);
  void set_capture(const capture_script_t& script);
  // The object's bytes as the camera holds them (generated ones made).
  bytes_t object_bytes(uint32_t handle) const;

  // ---- Events
  void push_event(uint16_t code, std::vector<uint32_t> params = {});
  void flood(uint16_t code, uint32_t param, size_t count);
  size_t num_events() const;
  // Off: the interrupt pipe stays silent (has_event, next_event) and the
  // queued events wait for a body that fetches them by an operation.
  void set_event_pipe(bool on);
  // The next queued event whatever the pipe; for a body.
  bool take_event(event_t& e);

  // ---- Faults
  void add_fault(const fault_t& f);
  void clear_faults();
  // Lost: every operation answers GeneralError, no event is delivered.
  void set_lost(bool lost);
  bool is_lost() const;
  // Sees (and may change) every answer last; for the fuzz target.
  void set_answer_filter(std::function<void(const operation_t&, answer_t&)> filter);
  bool lists_operation(uint16_t code) const;

  // ---- The maker's camera
  // One at a time (not owned; null for none). Replacing or removing it waits
  // for an unlocked maker's calls in flight to return, so a maker that
  // removes itself in its destructor is never called afterwards.
  void set_maker(maker_t* maker);
  // Runs fn with the core's lock held; inside it, and inside a locked
  // maker, only the *_locked members of the core may be used.
  void locked(const std::function<void(responder& core)>& fn);
  uint32_t store_object_locked(object_t o);
  const object_t* find_object_locked(uint32_t handle) const;
  bool erase_object_locked(uint32_t handle);

  // ---- Call log
  // Off: nothing is logged (for runs of millions of calls).
  void set_keep_calls(bool keep);
  std::vector<call_t> calls() const;
  size_t count(uint16_t code) const;
  void clear_calls();

  // ---- The core, for the front ends
  void run(const operation_t& op, answer_t& answer);
  // One poll of the host: scripted events whose time has come are queued.
  void poll();
  bool has_event() const;
  bool next_event(event_t& e);
  size_t num_polls() const;
  uint32_t next_transaction();

 private:
  struct scheduled_t {
    size_t due;
    std::vector<object_t> objects;
    bool complete_event;
    size_t complete_polls;
  };

  void handle(const operation_t& op, answer_t& a);
  bool lists_operation_locked(uint16_t code) const;
  // The maker's answer to op (its poll when op is null), called as its lock
  // choice says; `lock` holds the core's lock on entry and on return.
  bool call_maker(std::unique_lock<std::mutex>& lock, const operation_t* op, answer_t* a);
  bool take_fault(const operation_t& op, fault_t& out);
  void apply_fault(const fault_t& f, answer_t& a);
  uint32_t store_object(object_t o);
  void write_deviceinfo(bytes_t& out) const;
  void write_propdesc(const property_t& p, bytes_t& out) const;
  void write_objectinfo(const object_t& o, bytes_t& out) const;
  bool lists_event(uint16_t code) const;

  mutable std::mutex mutex_;
  std::string manufacturer_, model_, serial_;
  std::vector<uint16_t> operations_, events_, extra_properties_, capture_formats_;
  std::map<uint16_t, std::vector<uint16_t>> object_properties_;
  std::vector<property_t> properties_;
  std::map<uint32_t, object_t> objects_;
  std::vector<uint32_t> storages_;
  capture_script_t capture_;
  std::vector<scheduled_t> scheduled_;
  std::deque<event_t> queue_;
  struct active_fault_t {
    fault_t f;
    int seen;
    int hits;
  };
  std::vector<active_fault_t> faults_;
  std::function<void(const operation_t&, answer_t&)> filter_;
  bool event_pipe_ = true;
  maker_t* maker_ = nullptr;
  // Calls of an unlocked maker running without the lock; set_maker waits
  // for them.
  int maker_calls_ = 0;
  std::condition_variable maker_idle_;
  std::vector<call_t> calls_;
  bool lost_ = false;
  bool keep_calls_ = true;
  uint32_t next_handle_ = 1;
  uint32_t transaction_ = 0;
  size_t polls_ = 0;
};

// ---- [SECTION] Callback front end ---------------------------------------------------------------

// mtpdevice_setup with the five callbacks bound to the responder.
bool setup(tl::mtpdevice_t& device, responder& r);

// The callbacks, for an owner that calls setup itself (userdata: the responder).
tl::mtpresponse_t execute(tl::mtpprotocol_t protocol, tl::mtpcommand_t command, const uint32_t* params, int count,
                          void* userdata);
tl::mtpresponse_t read(tl::mtpprotocol_t protocol, tl::mtpcommand_t command, const uint32_t* params, int count,
                       tl::mtpbuffer_t& buffer, void* userdata);
tl::mtpresponse_t write(tl::mtpprotocol_t protocol, tl::mtpcommand_t command, const uint32_t* params, int count,
                        tl::mtpbuffer_t& buffer, void* userdata);
bool hasevent(void* userdata);
bool getevent(tl::mtpdeviceevent_t& event, void* userdata);

// ---- [SECTION] The core's test clock ------------------------------------------------------------

// Moves the tick and wall clocks forward without sleeping, so timers run out
// at once; the clocks go back to real time when it ends. While it lives no
// real time passes on them, so a time-out falls where the test moved the clock
// however slowly a loaded machine runs the test.
class test_clock {
 public:
  test_clock();
  ~test_clock();
  test_clock(const test_clock&) = delete;
  test_clock& operator=(const test_clock&) = delete;
  void advance_ms(int64_t ms);
  int64_t elapsed_ms() const { return ms_; }

 private:
  int64_t ms_ = 0;
};

}  // namespace ptptest
