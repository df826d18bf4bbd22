// The Canon tests' fixture: one device on the scripted EOS body, with the
// helpers that read the camera's call log and the device's descriptors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canoncamera.h"
#include "mtpdevice_test_support.h"
#include "tl/mtp/mtpcanon.h"

namespace canontest {

using ptptest::bytes_t;
using ptptest::canon_records;

class canon_test : public mtpdevicetest::device_test {
 protected:
  ptptest::canoncamera eos{cam};

  // One poll of the camera: far enough on that every poll timer ran out.
  uint32_t poll() { return cycle_after(1000); }

  std::vector<ptptest::call_t> calls_of(uint16_t code) const {
    std::vector<ptptest::call_t> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == code) out.push_back(c);
    return out;
  }
  // The codes of the calls since the log was cleared, in order.
  std::vector<uint16_t> codes() const {
    std::vector<uint16_t> out;
    for (const ptptest::call_t& c : cam.calls()) out.push_back(c.code);
    return out;
  }
  // The (code, first parameter) of the remote-release calls, in order.
  std::vector<std::pair<uint16_t, uint32_t>> releases() const {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == ptptest::CANON_RemoteReleaseOn || c.code == ptptest::CANON_RemoteReleaseOff)
        out.emplace_back(c.code, c.params.empty() ? 0 : c.params[0]);
    return out;
  }
  // The property records of the SetDevicePropValueEx calls, in order.
  std::vector<bytes_t> writes() const {
    std::vector<bytes_t> out;
    for (const ptptest::call_t& c : cam.calls())
      if (c.code == ptptest::CANON_SetDevicePropValueEx) out.push_back(c.data_out);
    return out;
  }
  tl::mtpdevicepropdesc_t* desc(uint32_t code) { return tl::mtpdevice_find_deviceprop(dev, tl::mtpproperty_t(code)); }
  uint32_t current(uint32_t code) {
    tl::mtpdevicepropdesc_t* d = desc(code);
    return d && d->is_valid ? tl::mtpdatavalue_to_uint(d->current_value) : 0xFFFFFFFF;
  }
  std::vector<uint64_t> values(uint32_t code) {
    std::vector<uint64_t> out;
    tl::mtpdevicepropdesc_t* d = desc(code);
    if (!d) return out;
    for (uint64_t i = 0; i < tl::mtpdatavalue_num_elements(d->dataset.values); ++i)
      out.push_back(tl::mtpdatavalue_to_uint64(d->dataset.values, i));
    return out;
  }
  const tl::cameraproperty_t& property(tl::camerapropertytype_t type) { return camera().properties[type]; }
  std::vector<std::string> range(tl::camerapropertytype_t type) {
    std::vector<std::string> out;
    for (size_t i = 0; i < tl::stringarray_size(property(type).range); ++i)
      out.push_back(mtpdevicetest::str(tl::stringarray_get(property(type).range, i)));
    return out;
  }
  // The device's whole objects, oldest first (a retired photo has none).
  std::vector<tl::mtpobject_t*> objects() {
    std::vector<tl::mtpobject_t*> out;
    for (tl::mtpobject_t* o : dev->objects)
      if (o) out.push_back(o);
    return out;
  }
  // The queued downloads run as the download worker would run them.
  void run_downloads() {
    while (tl::array_not_empty(dev->pending_downloads)) tl::mtpdevice_execute_downloads(dev);
  }
  // The next GetEvent answer, byte for byte, walked by one poll.
  uint32_t walk(const canon_records& answer) {
    eos.queue_answer(answer.bytes);
    return poll();
  }
};

// A second body with its own device, for tables whose rows need a camera of
// their own; the fixture's test clock drives it.
struct rig {
  ptptest::responder cam;
  ptptest::canoncamera eos;
  tl::mtpdevice_scope dev;
  explicit rig(const std::string& model = "Canon EOS 5D Mark III") : eos(cam, model) {}
  ~rig() {
    tl::mtpdevice_disconnect(dev);
    tl::mtpdevice_update_end(dev);
  }
  bool setup() { return ptptest::setup(dev, cam); }
  void cycle_after(ptptest::test_clock& clock, int64_t ms) {
    clock.advance_ms(ms);
    tl::mtpdevice_has_failed(dev);
    tl::mtpdevice_update_begin(dev);
    for (const tl::mtpdevicetask_t& t : dev->completed_tasks) tasks.push_back(t);
    tl::mtpdevice_update_end(dev);
  }
  std::vector<tl::mtpdevicetask_t> tasks;
};

// A little-endian u32 of a byte list.
inline uint32_t u32_at(const bytes_t& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace canontest
