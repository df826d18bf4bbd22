// The one body of the fuzz targets that drive a PTP device on the scripted
// camera (fuzz_canon, fuzz_nikon, fuzz_sony, fuzz_umc, fuzz_chaoscamera).
//
// Every input runs the same way: its fields are read and the camera is
// scripted from them (the parsers may run on their own first), a device is
// set up on the camera, driven through connect, cycles and requests, and
// ended; each step is the target's entry in its makerfuzz_t table, so a
// target says only what is its own. The State record carries what one
// input's fields give its run (the maker's camera among them) and is gone
// before the scripted camera is.
#pragma once

#include <cstdint>
#include <vector>

#include "ptpresponder.h"
#include "support.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/camerafield.h"
#include "tl/core/buffer.h"
#include "tl/core/msgbuilder.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdevice.h"

namespace tlfuzz {

using bytes_t = std::vector<uint8_t>;

// One input's run: its bytes, the scripted camera (call log off) and the
// test clock.
struct makerrun_t {
  source_t& in;
  ptptest::responder cam;
  ptptest::test_clock clock;

  explicit makerrun_t(source_t& source) : in(source) { cam.set_keep_calls(false); }
  // One update cycle, `ms` later on the test clock.
  void cycle(tl::mtpdevice_t& dev, int64_t ms) {
    clock.advance_ms(ms);
    tl::mtpdevice_has_failed(dev);
    tl::mtpdevice_update_begin(dev);
    tl::mtpdevice_update_end(dev);
  }
};

namespace detail {
inline ptptest::test_clock*& running_clock() {
  static ptptest::test_clock* clock = nullptr;
  return clock;
}
}  // namespace detail

// A hook set's blocking wait, passed on the running input's test clock.
inline void advance_clock(int64_t ms) {
  if (ptptest::test_clock* clock = detail::running_clock()) clock->advance_ms(ms);
}
// A hook set's blocking wait, skipped.
inline void no_wait(int64_t) {}

// The buffer's payload becomes these bytes.
inline void load(tl::mtpbuffer_t& buf, const bytes_t& bytes) {
  tl::mtpbuffer_clear(buf);
  tl::buffer_t view;
  tl::buffer_init(view);
  if (!bytes.empty()) tl::buffer_setref(view, bytes.data(), bytes.size());
  tl::mtpbuffer_write(buf, view);
  tl::buffer_term(view);
}

using mtpbuffer_scope = tl::scoped<tl::mtpbuffer_t, tl::mtpbuffer_init, tl::mtpbuffer_term>;

// The camera options, scanned as the camera server scans them: auto-connect
// on, the clock left alone (its set waits for a second boundary: not a path
// to fuzz), and the fields that fields(builder) adds.
template <typename Fields>
void set_camera_options(Fields fields) {
  tl::cameracontext_t ctx;
  tl::cameracontext_init(ctx);
  tl::msgbuilder_t b;
  tl::msgbuilder_init(b);
  tl::msgbuilder_lock(b);
  tl::msgbuilder_begin(b, 1, tl::MSGDATATYPE_Object);
  tl::msgbuilder_add(b, tl::CAMERAFIELD_AutoConnect, true);
  tl::msgbuilder_add(b, tl::CAMERAFIELD_AutoSynchroniseTime, false);
  fields(b);
  tl::msg_t* msg = nullptr;
  if (tl::msgbuilder_end(b, &msg)) tl::cameracontext_scan_options(ctx, tl::msg_data(msg));
  tl::msgbuilder_unlock(b);
  tl::msgbuilder_term(b);
  tl::cameracontext_term(ctx);
}

// One maker's target. Only script and drive are required.
template <typename State>
struct makerfuzz_t {
  // Once, after the runtime is up.
  void (*init)();
  // Reads the input's fields, runs the parsers on their own and scripts the
  // camera; false: this input runs no device.
  bool (*script)(makerrun_t& run, State& state);
  // The device before its set-up: its waits, bytes given to it directly.
  void (*prepare)(makerrun_t& run, State& state, tl::mtpdevice_t& dev);
  // After a set-up that worked.
  void (*drive)(makerrun_t& run, State& state, tl::mtpdevice_t& dev);
  // How the session ends; none: a disconnect.
  void (*end)(makerrun_t& run, State& state, tl::mtpdevice_t& dev);
  // After the device, the maker's camera and the scripted camera are gone.
  void (*after)();
};

// LLVMFuzzerInitialize's body.
template <typename State>
int makerfuzz_init(const makerfuzz_t<State>& target) {
  init_runtime();
  if (target.init) target.init();
  return 0;
}

// LLVMFuzzerTestOneInput's body.
template <typename State>
int makerfuzz_run(const makerfuzz_t<State>& target, const uint8_t* data, size_t size) {
  source_t in{data, size};
  {
    makerrun_t run(in);
    State state;
    if (target.script(run, state)) {
      detail::running_clock() = &run.clock;
      {
        tl::mtpdevice_scope dev;
        if (target.prepare) target.prepare(run, state, dev);
        if (ptptest::setup(dev, run.cam)) target.drive(run, state, dev);
        if (target.end) {
          target.end(run, state, dev);
        } else {
          tl::mtpdevice_disconnect(dev);
        }
        tl::mtpdevice_update_end(dev);
      }
      detail::running_clock() = nullptr;
    }
  }
  if (target.after) target.after();
  return 0;
}

}  // namespace tlfuzz

// The target's two libFuzzer entry points, over its table.
#define TL_MAKERFUZZ_TARGET(table) \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { return ::tlfuzz::makerfuzz_init(table); } \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return ::tlfuzz::makerfuzz_run(table, data, size); \
  }
