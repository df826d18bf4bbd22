// The Sony Alpha tests' fixture: one device on the scripted Sony camera, the
// pauses the hook set asked for, and a few readers of what the camera saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mtpsonyfamily_test_support.h"
#include "sonycamera.h"
#include "tl/mtp/mtpsony.h"

namespace sonytest {

using command_t = ptptest::sonycamera::command_t;

// The hook set's blocking pauses, in milliseconds, in order.
inline std::vector<int64_t>& pauses() {
  static std::vector<int64_t> list;
  return list;
}
inline void record_pause(int64_t ms) { pauses().push_back(ms); }

class sony_test : public sonyfamilytest::sonyfamily_test {
 protected:
  std::unique_ptr<ptptest::sonycamera> sony{new ptptest::sonycamera(cam)};

  void SetUp() override {
    sonyfamily_test::SetUp();
    pauses().clear();
    dev->sony.pause = record_pause;
    on_mains();
  }
  // Another body (model text as its DeviceInfo gives it) and protocol version.
  void body(const std::string& model, uint16_t version) {
    sony.reset();
    sony.reset(new ptptest::sonycamera(cam, model, version));
    on_mains();
  }
  // A level above 100: polls every 100 ms, 20 ms while a task runs.
  void on_mains() { sony->set_value(0xD218, 101); }
  std::vector<command_t> commands() const { return sony->commands(); }
  // The commands sent from now on.
  void forget_commands() { sony->clear_commands(); }
  // The codes of the operations the camera was asked, in order.
  std::vector<uint16_t> operations() const {
    std::vector<uint16_t> out;
    for (const ptptest::call_t& c : cam.calls()) out.push_back(c.code);
    return out;
  }
};

}  // namespace sonytest
