// The Sony UMC-R10C tests' fixture: one device on the scripted UMC camera,
// its blocking waits on the test clock, and a few readers of what the
// camera saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mtpsonyfamily_test_support.h"
#include "tl/mtp/mtpumc.h"
#include "umccamera.h"

namespace umctest {

using command_t = ptptest::umccamera::command_t;

constexpr uint16_t S1 = 0xD61D, S2 = 0xD617;
const command_t S1_PRESS{S1, 2}, S1_RELEASE{S1, 1}, S2_PRESS{S2, 2}, S2_RELEASE{S2, 1};

// The hook set's blocking waits, in milliseconds, in order; each moves the
// test clock on by its length, as a real wait would.
inline std::vector<int64_t>& sleeps() {
  static std::vector<int64_t> list;
  return list;
}
inline ptptest::test_clock*& sleep_clock() {
  static ptptest::test_clock* clock = nullptr;
  return clock;
}
inline void record_sleep(int64_t ms) {
  sleeps().push_back(ms);
  if (sleep_clock()) sleep_clock()->advance_ms(ms);
}

// A photo of the camera's, 4 KiB.
inline ptptest::object_t photo() {
  ptptest::object_t o;
  o.filename = "DSC00001.JPG";
  o.bytes = ptptest::bytes_t(4096, 0x5A);
  return o;
}

class umc_test : public sonyfamilytest::sonyfamily_test {
 protected:
  std::unique_ptr<ptptest::umccamera> umc{new ptptest::umccamera(cam)};

  void SetUp() override {
    sonyfamily_test::SetUp();
    sleeps().clear();
    sleep_clock() = &clock;
    dev->umc.sleep = record_sleep;
  }
  void TearDown() override {
    sonyfamily_test::TearDown();
    sleep_clock() = nullptr;
  }
  // The task finished, in a cycle already reported or in the one now open.
  bool finished(uint32_t id, bool ok) {
    for (const tl::mtpdevicetask_t& t : dev->completed_tasks)
      if (t.task_id == id) return t.ok == ok;
    return task_done(id, ok);
  }
  bool finished(uint32_t id) { return finished(id, true) || finished(id, false); }
  std::vector<command_t> commands() const { return umc->commands(); }
  void forget_commands() { umc->clear_commands(); }
  // The current value of a cached descriptor as an integer.
  int64_t current(uint16_t code) {
    const tl::mtpdevicepropdesc_t* d = desc(code);
    return d && d->is_valid ? int64_t(tl::mtpdatavalue_to_int(d->current_value)) : -1;
  }
  // The writes of one SDIO operation, {parameter, data}, in order.
  std::vector<std::pair<uint32_t, ptptest::bytes_t>> writes(uint16_t op) const {
    std::vector<std::pair<uint32_t, ptptest::bytes_t>> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == op) out.push_back({c.params.empty() ? 0 : c.params[0], c.data_out});
    return out;
  }
};

}  // namespace umctest
