// The PTP device benchmarks' shared parts: a device on the scripted camera
// with a maker's camera on it, the cycle the camera thread runs, the JPEG
// frames live view sends, an answer handed over by the transport without the
// camera's work of writing it, and the frames_per_s counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "image/jpeg/jpegcodec.h"
#include "ptpresponder.h"
#include "tl/mtp/mtpdevice.h"

namespace mtpbench {

using bytes = std::vector<uint8_t>;

// One update cycle as the camera thread runs it.
inline void cycle(tl::mtpdevice_t& d) {
  tl::mtpdevice_has_failed(d);
  benchmark::DoNotOptimize(tl::mtpdevice_update_begin(d));
  tl::mtpdevice_update_end(d);
  tl::mtpdevice_has_failed(d);
}

inline void no_wait(int64_t) {}

// The standard camera alone: no maker's camera on the core.
struct standard_t {
  explicit standard_t(ptptest::responder&) {}
};

// A device on a scripted camera with the maker's camera Camera on it
// (constructed on the responder with the given arguments), the call log off
// and the sets' blocking waits skipped. The test scripts the camera, then
// sets the device up.
template <typename Camera>
struct unit_t {
  ptptest::responder responder;
  Camera camera;
  tl::mtpdevice_t device;

  template <typename... Args>
  explicit unit_t(Args&&... args) : camera(responder, std::forward<Args>(args)...) {
    responder.set_keep_calls(false);
    tl::mtpdevice_init(device);
    device.sony.pause = no_wait;
    device.umc.sleep = no_wait;
  }
  ~unit_t() {
    tl::mtpdevice_disconnect(device);
    tl::mtpdevice_update_end(device);
    tl::mtpdevice_term(device);
  }
  unit_t(const unit_t&) = delete;
  unit_t& operator=(const unit_t&) = delete;

  bool setup() { return ptptest::setup(device, responder); }
  bool connect() { return tl::mtpdevice_connect(device); }
  void cycle() { mtpbench::cycle(device); }
};

// A w x h JPEG of smooth colour, as a body's live view sends.
inline bytes jpeg(uint32_t w, uint32_t h) {
  tl::pixelbuffer_t pixels;
  tl::pixelbuffer_init(pixels);
  bytes out;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (tl::pixelbuffer_alloc(pixels, w, h, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None) &&
      tl::pixelbuffer_lock(pixels, nullptr, stride, p)) {
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < stride; ++x) p[y * stride + x] = uint8_t((x / 3 + y) ^ (x % 3) * 40);
    tl::pixelbuffer_unlock(pixels);
    tl::jpegcodec_t codec;
    tl::jpegcodec_init(codec);
    tl::buffer_t b;
    tl::buffer_init(b);
    if (tl::jpegcodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, b))
      out.assign(tl::buffer_ptr(b), tl::buffer_ptr(b) + tl::buffer_num_bytes(b));
    tl::buffer_term(b);
    tl::jpegcodec_term(codec);
  }
  tl::pixelbuffer_term(pixels);
  return out;
}

// The buffer's payload becomes these bytes.
inline void load(tl::mtpbuffer_t& buf, const bytes& b) {
  tl::mtpbuffer_clear(buf);
  tl::buffer_t view;
  tl::buffer_init(view);
  tl::buffer_setref(view, b.data(), b.size());
  tl::mtpbuffer_write(buf, view);
  tl::buffer_term(view);
}

// One operation's answer as the transport hands it over, without the
// camera's work of writing it: `answer` while set, for `command` only.
struct canned_t {
  tl::mtpcommand_t command = tl::mtpcommand_t(0);
  const bytes* answer = nullptr;
};
inline canned_t& canned() {
  static canned_t c;
  return c;
}

// The read callback with the canned answer in front of the scripted camera.
inline tl::mtpresponse_t canned_read(tl::mtpprotocol_t protocol, tl::mtpcommand_t command, const uint32_t* params,
                                     int count, tl::mtpbuffer_t& buffer, void* userdata) {
  const canned_t& c = canned();
  if (command != c.command || !c.answer) return ptptest::read(protocol, command, params, count, buffer, userdata);
  load(buffer, *c.answer);
  return tl::MTPRESPONSE_OK;
}

// An eight-value enumeration (0..7) at code % 8, for filling a body up.
inline ptptest::property_t eight_values(uint16_t code) {
  ptptest::property_t p;
  p.code = code;
  p.default_value = 0;
  p.current = code % 8;
  p.form = 2;
  for (int v = 0; v < 8; ++v) p.values.push_back(v);
  return p;
}

inline void frames(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace mtpbench
