// What the Nikon files share: value readers over camera descriptors, and the
// storage steps that capture, live view and movies take.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "tl/mtp/mtpnikon.h"

namespace tl {
namespace nikon {

// True when the model is one of the listed ones.
template <size_t N>
bool is_one_of(mtpmodel_t model, const mtpmodel_t (&models)[N]) {
  for (mtpmodel_t m : models)
    if (m == model) return true;
  return false;
}

// A scalar as a signed 64-bit number by its own type's signedness: a signed
// -1 stays below every valid index, an unsigned 0xFFFFFFFF stays above.
int64_t scalar_of(const mtpdatavalue_t& value);
// The number of enumerated values; 0 for any other form.
uint64_t num_enumerated(const mtpdevicepropdesc_t& desc);
// Element i of the value list as a signed 64-bit number.
int64_t element_of(const mtpdevicepropdesc_t& desc, uint64_t i);
// The first enumerated element equal to target.
bool find_enumerated(const mtpdevicepropdesc_t& desc, int64_t target, uint64_t& index);

// The listed property, read with a refresh when asked; null when the camera
// does not list it or the read failed.
mtpdevicepropdesc_t* listed_prop(mtpdevice_t& d, mtpproperty_t code, bool refresh);

// Ends a forced storage: the next refresh shows the camera's own setting.
void release_storage(mtpdevice_t& d);
// Selects a storage index ("Card" 0, "Disk" 1, "Both" 2) through the
// storage binding, after bringing the binding up to date.
bool select_storage(mtpdevice_t& d, uint64_t index);

}  // namespace nikon
}  // namespace tl
