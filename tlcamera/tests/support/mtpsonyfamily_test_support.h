// What the Sony Alpha and the Sony UMC-R10C fixtures share: the readers of
// the device's cached descriptors and the camera record's properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mtpdevice_test_support.h"

namespace sonyfamilytest {

// A shutter speed as both bodies' property value: numerator over denominator.
inline uint32_t shutter(uint32_t numerator, uint32_t denominator) { return numerator << 16 | denominator; }

class sonyfamily_test : public mtpdevicetest::device_test {
 protected:
  // One cycle in which the poll is due whatever the power.
  uint32_t poll() { return cycle_after(1000); }
  tl::mtpdevicepropdesc_t* desc(uint16_t code) { return tl::mtpdevice_find_deviceprop(dev, tl::mtpproperty_t(code)); }
  const tl::cameraproperty_t& property(tl::camerapropertytype_t type) { return camera().properties[type]; }
  std::vector<std::string> range(tl::camerapropertytype_t type) {
    std::vector<std::string> out;
    const tl::stringarray_t& r = property(type).range;
    for (size_t i = 0; i < tl::stringarray_size(r); ++i) out.push_back(mtpdevicetest::str(tl::stringarray_get(r, i)));
    return out;
  }
  std::string value(tl::camerapropertytype_t type) { return mtpdevicetest::str(property(type).value); }
};

}  // namespace sonyfamilytest
