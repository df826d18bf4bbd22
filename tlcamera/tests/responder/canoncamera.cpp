// The scripted EOS body: payload writers, the property store, GetEvent
// answers, releases, transfers and viewfinder answers.
//
// [SECTION] Writers
// [SECTION] Records
// [SECTION] The body's state
// [SECTION] Operations
// [SECTION] Configuration
#include "canoncamera.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "tl/core/buffer.h"
#include "tl/core/scoped.h"
#include "tl/mtp/mtpbuffer.h"

namespace ptptest {

// ---- [SECTION] Writers --------------------------------------------------------------------------

namespace {

using mbuf_t = tl::scoped<tl::mtpbuffer_t, tl::mtpbuffer_init, tl::mtpbuffer_term>;

// Little-endian fields through the project's container writers.
struct writer_t {
  mbuf_t buf;
  writer_t() { tl::mtpbuffer_clear(buf); }
  // The cast picks the mtpbuffer_write overload, and with it the number of bytes written: two
  // here, four in u32 and i32. Returning the writer lets fields be chained in wire order.
  writer_t& u16(uint16_t v) {
    tl::mtpbuffer_write(buf.get(), static_cast<unsigned short>(v));
    return *this;
  }
  writer_t& u32(uint32_t v) {
    tl::mtpbuffer_write(buf.get(), static_cast<unsigned int>(v));
    return *this;
  }
  writer_t& i32(int32_t v) {
    tl::mtpbuffer_write(buf.get(), static_cast<int>(v));
    return *this;
  }
  writer_t& raw(const bytes_t& b) {
    // data() of an empty vector may be null, so an empty payload returns before any buffer is
    // pointed at it.
    if (b.empty()) return *this;
    tl::buffer_scope ref;
    tl::buffer_setref(ref, b.data(), b.size());
    tl::mtpbuffer_write(buf.get(), ref.get());
    return *this;
  }
  bytes_t bytes() const {
    const uint8_t* p = tl::mtpbuffer_ptr(buf.get());
    return p ? bytes_t(p, p + tl::mtpbuffer_num_bytes(buf.get())) : bytes_t();
  }
};

// Reads four little-endian bytes, so 30 00 00 00 gives 0x30. With fewer than four bytes left at
// that offset the result is 0, which a caller can't tell from a stored 0.
uint32_t load_u32(const bytes_t& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void append(bytes_t& to, const bytes_t& b) { to.insert(to.end(), b.begin(), b.end()); }

}  // namespace

bytes_t canon_u32(uint32_t v) { return writer_t().u32(v).bytes(); }

// Only the values, back to back: a count or size is the caller's to write.
bytes_t canon_u32s(const std::vector<uint32_t>& values) {
  writer_t w;
  for (uint32_t v : values) w.u32(v);
  return w.bytes();
}

// The terminating 0 is part of the bytes, so an empty text is one byte long.
bytes_t canon_text(const std::string& text) {
  bytes_t b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

bytes_t canon_imageformat(const std::vector<std::array<uint32_t, 3>>& entries) {
  writer_t w;
  w.u32(uint32_t(entries.size()));
  // Each entry opens with its own size, 16, which counts that field and the three values. Two
  // entries make 4 + 2 * 16 = 36 bytes, beginning with the count 2.
  for (const auto& e : entries) w.u32(16).u32(e[0]).u32(e[1]).u32(e[2]);
  return w.bytes();
}

// Sizes stand before the data they measure, so the blocks are built from the inside out: items,
// then groups, then the whole. A group's size adds 12 for its group, size and count fields, and
// the outer size adds 4 for itself. In the constructor's set, group 1 has items of 12 and 16 bytes
// and so size 40, group 2 has size 24, and the total is 4 + 4 + 40 + 24 = 72.
bytes_t canon_customfuncex(const std::vector<canon_cfgroup_t>& groups) {
  writer_t body;
  body.u32(uint32_t(groups.size()));
  for (const canon_cfgroup_t& g : groups) {
    writer_t items;
    for (const canon_cfitem_t& item : g.items) {
      items.u32(item.function).u32(uint32_t(item.values.size()));
      for (uint32_t v : item.values) items.u32(v);
    }
    const bytes_t ib = items.bytes();
    body.u32(g.group).u32(uint32_t(12 + ib.size())).u32(uint32_t(g.items.size())).raw(ib);
  }
  const bytes_t bb = body.bytes();
  return writer_t().u32(uint32_t(4 + bb.size())).raw(bb).bytes();
}

bytes_t canon_focusinfoex(uint16_t points, uint16_t focus) {
  writer_t w;
  // The size counts itself (4), eight u16 fields (16), two u32 per point and the closing u16. Two
  // points give 4 + 16 + 16 + 2 = 38. A change to the fields below must be matched here.
  w.u32(uint32_t(4 + 16 + 8 * size_t(points) + 2));
  // The third u16 carries the number of points; the others just hold their own index.
  for (int i = 0; i < 8; ++i) w.u16(i == 2 ? points : uint16_t(i));
  for (uint16_t p = 0; p < points; ++p) w.u32(p).u32(p);
  w.u16(focus);
  return w.bytes();
}

// ---- [SECTION] Records --------------------------------------------------------------------------

canon_records& canon_records::raw(const bytes_t& b) {
  append(bytes, b);
  return *this;
}

// Writes the size exactly as given, without comparing it to the payload, so a record with a wrong
// size can be built. record() is the one that works it out.
canon_records& canon_records::sized(uint32_t size, uint32_t type, const bytes_t& payload) {
  return raw(writer_t().u32(size).u32(type).raw(payload).bytes());
}

canon_records& canon_records::record(uint32_t type, const bytes_t& payload) {
  // The size includes the 8 bytes of the size and type fields, so a record with one u32 as payload
  // says 12.
  return sized(uint32_t(8 + payload.size()), type, payload);
}

// The byte count lies at payload offset 20 and the name at 32, or at 36 with ex2, which puts one
// more u32 before it. The second field and the format are fixed, whatever object the handle stands
// for.
canon_records& canon_records::object_added(uint32_t handle, uint32_t num_bytes, const std::string& name, bool ex2) {
  writer_t w;
  w.u32(handle).u32(0x00020001).u16(0x3801).u16(0).u32(0).u32(0).u32(num_bytes).u32(0).u32(0);
  if (ex2) w.u32(0);
  w.raw(canon_text(name));
  return record(ex2 ? CANON_EV_ObjectAddedEx2 : CANON_EV_ObjectAddedEx, w.bytes());
}

canon_records& canon_records::transfer(uint32_t handle, uint16_t format, uint32_t num_bytes, bool v2) {
  writer_t w;
  // The fields add up to 16 bytes with the byte count at offset 12, so the whole record is 24
  // bytes.
  w.u32(handle).u16(format).u16(0).u32(0).u32(num_bytes);
  return record(v2 ? CANON_EV_RequestObjectTransfer2 : CANON_EV_RequestObjectTransfer, w.bytes());
}

canon_records& canon_records::prop(uint32_t code, const bytes_t& value) {
  return record(CANON_EV_PropValueChanged, writer_t().u32(code).raw(value).bytes());
}

canon_records& canon_records::prop_u32(uint32_t code, uint32_t value) { return prop(code, canon_u32(value)); }

// The count is passed separately from the value bytes and not checked against them, so a list can
// claim more or fewer entries than it holds. avail_u32 keeps the two in step.
canon_records& canon_records::avail(uint32_t code, uint32_t count, const bytes_t& values, uint32_t flags) {
  return record(CANON_EV_AvailListChanged, writer_t().u32(code).u32(flags).u32(count).raw(values).bytes());
}

canon_records& canon_records::avail_u32(uint32_t code, const std::vector<uint32_t>& values) {
  return avail(code, uint32_t(values.size()), canon_u32s(values));
}

canon_records& canon_records::status(uint32_t status) {
  return record(CANON_EV_CameraStatusChanged, canon_u32(status));
}

canon_records& canon_records::event(uint32_t type, const std::vector<uint32_t>& params) {
  return record(type, canon_u32s(params));
}

// The closing record is a bare header: size 8, type 0. make_answer puts it after everything else.
canon_records& canon_records::end() { return sized(8, 0, {}); }

// As in sized(), the length is written as given. The helpers below pass the full record length,
// header included: two u32 of payload make 16.
canon_viewfinder& canon_viewfinder::record(uint32_t length, uint32_t type, const bytes_t& payload) {
  append(bytes, writer_t().u32(length).u32(type).raw(payload).bytes());
  return *this;
}

canon_viewfinder& canon_viewfinder::frame(const bytes_t& jpeg) { return record(uint32_t(8 + jpeg.size()), 1, jpeg); }
canon_viewfinder& canon_viewfinder::zoom(uint32_t ratio) { return record(12, 4, canon_u32(ratio)); }
canon_viewfinder& canon_viewfinder::position(int32_t x, int32_t y) {
  return record(16, 5, writer_t().i32(x).i32(y).bytes());
}
canon_viewfinder& canon_viewfinder::focus(uint32_t state) { return record(16, 8, canon_u32s({0, state})); }
canon_viewfinder& canon_viewfinder::af_frame(int32_t left, int32_t top, int32_t width, int32_t height) {
  return record(24, 13, writer_t().i32(left).i32(top).i32(width).i32(height).bytes());
}
canon_viewfinder& canon_viewfinder::space(uint32_t width, uint32_t height) {
  return record(16, 14, canon_u32s({width, height}));
}

// ---- [SECTION] The body's state -----------------------------------------------------------------

struct canoncamera::state_t {
  // Values are kept as the bytes that go over the wire, so properties of any width share one
  // store. has_list is separate from the list because a list may exist and be empty: it is then
  // reported with count 0 and restricts no write.
  struct property_t {
    uint32_t code;
    bytes_t value;
    bool has_list;
    std::vector<bytes_t> list;
  };
  std::vector<property_t> properties;
  // These go out before any answer the body makes; pending and describe wait untouched until the
  // queue is empty.
  std::deque<bytes_t> answers;  // handed over byte for byte
  canon_records pending;        // for the next answer the body makes
  bool describe = false;        // the next answer describes every property
  std::vector<object_t> photos;
  bool full_pressed = false;
  std::deque<bytes_t> viewfinder;
  bytes_t steady_viewfinder;
  // A flag of its own, so that an empty answer can be set as the steady one.
  bool has_steady_viewfinder = false;
  bool has_deviceinfoex = false;
  bytes_t deviceinfoex;
  // Handles of the copies offered for transfer to the computer. Each stays until TransferComplete
  // or CancelTransfer names it.
  std::vector<uint32_t> buffered;

  // The pointer goes into the vector, so adding or removing a property makes it invalid.
  property_t* find(uint32_t code) {
    for (property_t& p : properties)
      if (p.code == code) return &p;
    return nullptr;
  }
  // Queues the list, if asked for and present, ahead of the value. Nothing reaches the host until
  // GetEvent builds an answer, and two reports of one property stay two records in the order they
  // were made.
  void report(const property_t& p, bool list) {
    if (list && p.has_list) {
      bytes_t values;
      for (const bytes_t& v : p.list) append(values, v);
      pending.avail(p.code, uint32_t(p.list.size()), values);
    }
    pending.prop(p.code, p.value);
  }
  // Builds one GetEvent answer: all properties if describe is set, then the pending records, then
  // the end record. Both sources are emptied, so each report goes out once; with nothing to say,
  // the answer is just the 8-byte end record.
  bytes_t make_answer() {
    canon_records out;
    if (describe)
      for (const property_t& p : properties) {
        canon_records one;
        if (p.has_list) {
          bytes_t values;
          for (const bytes_t& v : p.list) append(values, v);
          one.avail(p.code, uint32_t(p.list.size()), values);
        }
        one.prop(p.code, p.value);
        out.raw(one.bytes);
      }
    describe = false;
    out.raw(pending.bytes);
    pending.bytes.clear();
    out.end();
    return out.bytes;
  }
  uint32_t destination() {
    property_t* p = find(CANON_CaptureDestination);
    // Without the property, photos go to the card. A value shorter than four bytes reads as 0,
    // which selects neither place.
    return p ? load_u32(p->value, 0) : 2;
  }
  // The photos of one release, reported in the next answer.
  void shoot(responder& core) {
    const uint32_t where = destination();
    // The value selects the copies: 1 and 2 store on the card, 4 on the computer, 5 and 6 on both.
    // With 6 and one photo the next answer carries status 1, an object-added record, a transfer
    // request and status 0. For other values only the two status records appear.
    const bool card = where == 1 || where == 2 || where == 5 || where == 6;
    const bool disk = where == 4 || where == 5 || where == 6;
    pending.status(1);
    for (object_t o : photos) {
      if (card) {
        object_t c = o;
        c.handle = 0;
        c.storage_id = 0x00020001;
        const uint32_t h = core.store_object_locked(c);
        pending.object_added(h, uint32_t(c.bytes.size()), c.filename);
      }
      if (disk) {
        // A second object with its own handle, so erasing it after the transfer leaves the card
        // copy in place.
        object_t b = o;
        b.handle = 0;
        b.storage_id = 0;
        const uint32_t h = core.store_object_locked(b);
        buffered.push_back(h);
        pending.transfer(h, b.format, uint32_t(b.bytes.size()));
      }
    }
    pending.status(0);
  }
};

// ---- [SECTION] Operations -----------------------------------------------------------------------

namespace {

// The true returned here and by answer_code is passed on by handle() to say that the operation has
// been answered.
bool answer_data(answer_t& a, bytes_t data) {
  a.response = OK;
  a.has_data = true;
  a.data = std::move(data);
  return true;
}

bool answer_code(answer_t& a, uint16_t response) {
  a.response = response;
  return true;
}

}  // namespace

canoncamera::canoncamera(responder& core, const std::string& model) : core_(core), state_(new state_t) {
  core.set_identity("Canon Inc.", model, "ab12cd34ef56");
  core.set_operations({0x1001,
                       0x1002,
                       0x1003,
                       0x1004,
                       0x1007,
                       0x1008,
                       0x1009,
                       0x100B,
                       0x100F,
                       0x101B,
                       CANON_GetDeviceInfoEx,
                       CANON_SetDevicePropValueEx,
                       CANON_SetRemoteMode,
                       CANON_SetEventMode,
                       CANON_GetEvent,
                       CANON_TransferComplete,
                       CANON_CancelTransfer,
                       CANON_PCHDDCapacity,
                       CANON_RequestDevicePropValue,
                       CANON_RemoteReleaseOn,
                       CANON_RemoteReleaseOff,
                       CANON_GetViewFinderData,
                       CANON_DoAf,
                       CANON_DriveLens,
                       CANON_Zoom,
                       CANON_ZoomPosition,
                       CANON_AfCancel});
  core.set_events({0x4002, 0x4004, 0x4005, 0x4006, 0x4008});
  core.set_capture_formats({0x3801, 0xB108});
  // These standard PTP codes leave the core; the body's own settings live in state_t::properties
  // and travel through the Canon operations.
  for (uint16_t code : {0x5001, 0x5003, 0x5004, 0x5005, 0x5007, 0x500D, 0x500E, 0x500F, 0x5010, 0x5011})
    core.remove_property(code);
  core.set_storages({0x00020001});

  using P = state_t::property_t;
  // An empty list means no list at all: no available-values record is sent, and a write of any
  // value is accepted.
  auto u32 = [](uint32_t code, uint32_t value, std::vector<uint32_t> list) {
    P p{code, canon_u32(value), !list.empty(), {}};
    for (uint32_t v : list) p.list.push_back(canon_u32(v));
    return p;
  };
  state_t& s = *state_;
  // The order here is the order in which GetDeviceInfoEx lists the properties and a describing
  // GetEvent answer reports them.
  s.properties = {
      u32(CANON_Aperture, 0x30, {0x20, 0x28, 0x30, 0x38, 0x40}),
      u32(CANON_ShutterSpeed, 0x70, {0x0C, 0x60, 0x68, 0x70, 0x78}),
      u32(CANON_ISOSpeed, 0x48, {0x48, 0x50, 0x58, 0x60}),
      u32(CANON_ExpCompensation, 0, {0xF8, 0xFD, 0, 3, 8}),
      u32(CANON_AutoExposureMode, 3, {0, 1, 2, 3, 4}),
      u32(CANON_DriveMode, 0, {0, 1, 0x10, 0x11}),
      u32(CANON_MeteringMode, 3, {1, 3, 4, 5}),
      u32(CANON_FocusMode, 0, {0, 1, 2}),
      u32(CANON_WhiteBalance, 0, {0, 1, 2, 3}),
      u32(CANON_BatteryPower, 2, {}),
      u32(CANON_BatterySelect, 0, {}),
      u32(CANON_CaptureDestination, 2, {2, 4, 6}),
      P{CANON_ImageFormat,
        canon_imageformat({{1, 0, 3}}),
        true,
        {canon_imageformat({{1, 0, 3}}), canon_imageformat({{6, 0, 4}}), canon_imageformat({{6, 0, 4}, {1, 0, 3}})}},
      u32(CANON_UTCTime, 1700000000, {}),
      P{CANON_CustomFuncEx, canon_customfuncex({{1, {{0x101, {0}}, {0x102, {1, 2}}}}, {2, {{0x60F, {0}}}}}), false, {}},
      P{CANON_SerialNumber, canon_text("083024001234"), false, {}},
      u32(CANON_EVFOutputDevice, 0, {0, 1, 2}),
      u32(CANON_EVFMode, 1, {1, 2}),
      u32(CANON_DepthOfFieldPreview, 0, {0, 1}),
      u32(CANON_EVFRecordStatus, 0, {}),
      u32(CANON_LvAfSystem, 1, {0, 1, 2}),
      u32(CANON_MirrorLockupState, 0, {0, 1}),
      P{CANON_FocusInfoEx, canon_focusinfoex(2, 0), false, {}},
  };
  object_t jpeg;
  jpeg.filename = "IMG_0001.JPG";
  jpeg.bytes = bytes_t(4096, 0x5A);
  s.photos = {jpeg};

  // Registering comes last, since from then on the core can call handle(), which needs the filled
  // state.
  core.set_maker(this);
}

// The core must outlive this body, because core_ is a reference. Clearing the maker keeps it from
// calling a destroyed object.
canoncamera::~canoncamera() { core_.set_maker(nullptr); }

// Returns true when the answer is filled in and false to leave the operation to the core. It
// changes state_ without core_.locked(), which the configuration methods use, and calls the core's
// _locked functions.
bool canoncamera::handle(responder& r, const operation_t& op, bool listed, answer_t& a, std::vector<event_t>&) {
  // The camera answers only what it lists; the core refuses the rest.
  if (!listed) return false;
  state_t& st = *state_;
  // A missing first parameter reads as 0, so the cases below can't tell it from a 0 that was sent.
  const uint32_t p0 = op.params.size() > 0 ? op.params[0] : 0;
  switch (op.code) {
    case CANON_GetDeviceInfoEx: {
      if (st.has_deviceinfoex) return answer_data(a, st.deviceinfoex);
      writer_t w;
      const std::vector<uint32_t> events = {CANON_EV_ObjectAddedEx,         CANON_EV_RequestObjectTransfer,
                                            CANON_EV_PropValueChanged,      CANON_EV_AvailListChanged,
                                            CANON_EV_CameraStatusChanged,   CANON_EV_ObjectAddedEx2,
                                            CANON_EV_RequestObjectTransfer2};
      // 12 covers the size field and the two counts. With the 7 events and the constructor's 23
      // properties the size is 12 + 4 * 30 = 132; properties added or removed later change it.
      w.u32(uint32_t(12 + 4 * (events.size() + st.properties.size())));
      w.u32(uint32_t(events.size()));
      for (uint32_t e : events) w.u32(e);
      w.u32(uint32_t(st.properties.size()));
      for (const state_t::property_t& p : st.properties) w.u32(p.code);
      return answer_data(a, w.bytes());
    }
    case CANON_SetEventMode:
      // Only 1 asks for the full description. Other values are accepted too, but don't cancel one
      // already due.
      if (p0 == 1) st.describe = true;
      return answer_code(a, OK);
    case CANON_GetEvent: {
      if (!st.answers.empty()) {
        bytes_t next = std::move(st.answers.front());
        st.answers.pop_front();
        return answer_data(a, std::move(next));
      }
      return answer_data(a, st.make_answer());
    }
    case CANON_RequestDevicePropValue: {
      state_t::property_t* p = st.find(p0);
      if (!p) return answer_code(a, GENERAL_ERROR);
      // The response carries no value: the host finds it in the next answer GetEvent builds.
      st.report(*p, false);
      return answer_code(a, OK);
    }
    case CANON_SetDevicePropValueEx: {
      const uint32_t size = load_u32(op.data, 0);
      const uint32_t code = load_u32(op.data, 4);
      // The size counts its own field, the code and the value, so 12 means a four-byte value. Data
      // too short to hold a size reads as 0 and is refused here. These two limits also keep the
      // copy of the value below inside the data; bytes after the stated size are ignored.
      if (size < 8 || size > op.data.size()) return answer_code(a, INVALID_VALUE);
      // A custom-function write changes one function, not the set the camera reports.
      if (code == CANON_CustomFuncEx) return answer_code(a, OK);
      state_t::property_t* p = st.find(code);
      if (!p) return answer_code(a, PROPERTY_NOT_SUPPORTED);
      const bytes_t value(op.data.begin() + 8, op.data.begin() + size);
      // The whole value is compared byte by byte, so a number sent in two bytes doesn't match the
      // same number listed in four.
      if (p->has_list && !p->list.empty() && std::find(p->list.begin(), p->list.end(), value) == p->list.end())
        return answer_code(a, INVALID_VALUE);
      p->value = value;
      // Reported even when the value was already set, so every accepted write to a stored property
      // shows up in the event stream.
      st.report(*p, false);
      return answer_code(a, OK);
    }
    case CANON_TransferComplete:
    case CANON_CancelTransfer: {
      // Both operations drop the handle and the object, so a second call for the same handle gets
      // INVALID_HANDLE. Card copies are never in this list and can't be erased this way.
      auto it = std::find(st.buffered.begin(), st.buffered.end(), p0);
      if (it == st.buffered.end()) return answer_code(a, INVALID_HANDLE);
      st.buffered.erase(it);
      r.erase_object_locked(p0);
      return answer_code(a, OK);
    }
    case CANON_RemoteReleaseOn:
      if (p0 == 2) st.full_pressed = true;
      return answer_code(a, OK);
    case CANON_RemoteReleaseOff:
      // The photo is taken when the release with parameter 2 ends, not when it begins. An Off
      // without its On does nothing, and repeated Ons before one Off give a single release.
      if (p0 == 2 && st.full_pressed) {
        st.full_pressed = false;
        st.shoot(r);
      }
      return answer_code(a, OK);
    case CANON_RemoteRelease: st.shoot(r); return answer_code(a, OK);
    case CANON_GetViewFinderData:
      // Queued answers are used up first, one per call; then the steady answer repeats without
      // end. With neither, the body says it is not ready.
      if (!st.viewfinder.empty()) {
        bytes_t next = std::move(st.viewfinder.front());
        st.viewfinder.pop_front();
        return answer_data(a, std::move(next));
      }
      if (st.has_steady_viewfinder) return answer_data(a, st.steady_viewfinder);
      return answer_code(a, CANON_OBJECT_NOT_READY);
    default: return false;
  }
}

// ---- [SECTION] Configuration --------------------------------------------------------------------

void canoncamera::set_property(uint32_t code, const bytes_t& value, bool notify) {
  core_.locked([&](responder&) {
    state_t& s = *state_;
    state_t::property_t* p = s.find(code);
    if (!p) {
      s.properties.push_back(state_t::property_t{code, value, false, {}});
      // Taken only after push_back, which may move the vector's elements.
      p = &s.properties.back();
    }
    p->value = value;
    if (notify) s.report(*p, false);
  });
}

void canoncamera::set_property_u32(uint32_t code, uint32_t value, bool notify) {
  set_property(code, canon_u32(value), notify);
}

void canoncamera::set_list(uint32_t code, const std::vector<bytes_t>& values, bool notify) {
  core_.locked([&](responder&) {
    state_t& s = *state_;
    state_t::property_t* p = s.find(code);
    if (!p) {
      // A new property starts with the u32 value 0, whether or not the list contains it; an
      // existing one keeps its value even if the new list leaves it out.
      s.properties.push_back(state_t::property_t{code, canon_u32(0), false, {}});
      p = &s.properties.back();
    }
    p->has_list = true;
    p->list = values;
    if (notify) s.report(*p, true);
  });
}

void canoncamera::set_list_u32(uint32_t code, const std::vector<uint32_t>& values, bool notify) {
  std::vector<bytes_t> list;
  for (uint32_t v : values) list.push_back(canon_u32(v));
  set_list(code, list, notify);
}

void canoncamera::remove_property(uint32_t code) {
  core_.locked([&](responder&) {
    auto& ps = state_->properties;
    // No record tells the host of the removal. Later requests for the code fail, and it is gone
    // from the device info the body builds.
    ps.erase(std::remove_if(ps.begin(), ps.end(), [code](const state_t::property_t& p) { return p.code == code; }),
             ps.end());
  });
}

// Copies the value out under the lock. An unknown code gives empty bytes, just as a property with
// an empty value does, and property_u32 turns both into 0.
bytes_t canoncamera::property(uint32_t code) const {
  bytes_t out;
  core_.locked([&](responder&) {
    const state_t::property_t* p = state_->find(code);
    if (p) out = p->value;
  });
  return out;
}

uint32_t canoncamera::property_u32(uint32_t code) const { return load_u32(property(code), 0); }

void canoncamera::queue_answer(const bytes_t& answer) {
  // Sent without an added end record: an answer that should have one must bring it along.
  core_.locked([&](responder&) { state_->answers.push_back(answer); });
}

void canoncamera::queue_records(const bytes_t& records) {
  // Joined to the next answer the body makes, ahead of its end record, so the records should not
  // contain one themselves.
  core_.locked([&](responder&) { state_->pending.raw(records); });
}

void canoncamera::set_photos(const std::vector<object_t>& photos) {
  // Replaces what later releases produce; objects already stored in the core stay as they are.
  core_.locked([&](responder&) { state_->photos = photos; });
}

void canoncamera::queue_viewfinder(const bytes_t& answer) {
  core_.locked([&](responder&) { state_->viewfinder.push_back(answer); });
}

void canoncamera::set_viewfinder(const bytes_t& answer) {
  core_.locked([&](responder&) {
    state_->steady_viewfinder = answer;
    state_->has_steady_viewfinder = true;
  });
}

void canoncamera::set_deviceinfoex(const bytes_t& answer) {
  // From here on this replaces the built device info, even when it is empty, and later property
  // changes no longer show in it.
  core_.locked([&](responder&) {
    state_->deviceinfoex = answer;
    state_->has_deviceinfoex = true;
  });
}

std::vector<uint32_t> canoncamera::buffered() const {
  std::vector<uint32_t> out;
  core_.locked([&](responder&) { out = state_->buffered; });
  return out;
}

}  // namespace ptptest
