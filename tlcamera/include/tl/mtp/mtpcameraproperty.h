// A camera property binding: one of the 14 camera settings fed by PTP
// device properties.
//
// The camera record shows its settings as texts (a range to choose from, a
// value out of it, a writeable flag). A binding ties the record's property of
// one type to a primary and an optional secondary device property and to four
// hooks that turn descriptions into texts and a chosen text back into a write.
// The four seen versions are the description stamps last turned into the
// record, so a get hook rebuilds the range only when a description changed and
// the value only when a value changed. The standard mapping binds ten types to
// standard codes; the vendor sets rebind them after it.
#pragma once

#include <cstdint>

#include "tl/camera/camera.h"
#include "tl/core/array.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tl/mtp/mtptables.h"

namespace tl {

struct mtpdevice_t;
struct mtpcameraproperty_t;

using mtpcameraproperty_get_t = bool (*)(mtpdevice_t& device, mtpcameraproperty_t& binding);
using mtpcameraproperty_set_t = bool (*)(mtpdevice_t& device, mtpcameraproperty_t& binding, uint64_t index);
using mtpcameraproperty_increment_t = bool (*)(mtpdevice_t& device, mtpcameraproperty_t& binding, int32_t steps);
using mtpcameraproperty_str_t = void (*)(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                                         mtpproperty_t code);

struct mtpcameraproperty_t {
  cameraproperty_t* base;  // the camera record's property of this type
  mtpproperty_t property;  // Undefined (0x5000) when unbound
  mtpproperty_t property2;
  array_t<int32_t> values;  // one per range text, read back by the binding's own set hook
  version_t seen_value_version;
  version_t seen_value_version2;
  version_t seen_desc_version;
  version_t seen_desc_version2;
  mtpcameraproperty_get_t get;
  mtpcameraproperty_set_t set;
  mtpcameraproperty_increment_t increment;
  mtpcameraproperty_str_t compute_str;
};

void mtpcameraproperty_init(mtpcameraproperty_t& binding);
void mtpcameraproperty_term(mtpcameraproperty_t& binding);
void mtpcameraproperty_alloc(mtpcameraproperty_t& binding, cameraproperty_t& base);
// Unbound, no hooks, the record's property empty and not writeable.
void mtpcameraproperty_clear(mtpcameraproperty_t& binding);
// Forgets every stamp, so the next get rebuilds range and value.
void mtpcameraproperty_invalidate(mtpcameraproperty_t& binding);
// The standard binding of the binding's type.
void mtpcameraproperty_map(mtpcameraproperty_t& binding, mtpdevice_t& device);

// For get hooks. A new range clears the value and raises the range change;
// false when the texts are the range already.
bool mtpcameraproperty_update_range(mtpcameraproperty_t& binding, mtpdevice_t& device, const stringarray_t& texts,
                                    const array_t<int32_t>& values);
// False when index is outside the range.
bool mtpcameraproperty_update_value(mtpcameraproperty_t& binding, mtpdevice_t& device, uint64_t index, bool writeable);
void mtpcameraproperty_clear_value(mtpcameraproperty_t& binding, mtpdevice_t& device, bool writeable);

bool mtpcameraproperty_get(mtpcameraproperty_t& binding, mtpdevice_t& device);
// Sets the range entry equal to the text; false when not writeable or not in the range.
bool mtpcameraproperty_set(mtpcameraproperty_t& binding, mtpdevice_t& device, const string_t& text);
bool mtpcameraproperty_increment(mtpcameraproperty_t& binding, mtpdevice_t& device, int32_t steps);

}  // namespace tl
