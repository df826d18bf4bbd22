// What the Sony Alpha hook set's files share.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "tl/mtp/mtpsony.h"

namespace tl {
namespace sony {

inline bool lists(const mtpdevice_t& d, mtpcommand_t command) {
  return mtpdeviceinfo_is_supported(d.deviceinfo, command);
}
inline bool lists(const mtpdevice_t& d, mtpproperty_t property) {
  return mtpdeviceinfo_is_supported(d.deviceinfo, property);
}
inline bool lists(const mtpdevice_t& d, mtpevent_t event) { return mtpdeviceinfo_is_supported(d.deviceinfo, event); }

// The camera delivers every property in one block per poll.
inline bool has_block(const mtpdevice_t& d) { return lists(d, MTPCOMMAND_SonyAlpha_GetDevicePropValues); }

// An integer scalar as its 64 bits (signed types sign-extended); false for
// anything else a camera may have sent in its place.
bool scalar(const mtpdatavalue_t& value, uint64_t& out);
// The property's current value as an integer, through the cached (or with
// refresh, re-read) description; false when there is none.
bool current(mtpdevice_t& d, mtpproperty_t code, bool refresh, uint64_t& out);
// Element i of an integer form's values.
bool element(const mtpdatavalue_t& values, uint64_t i, uint64_t& out);

// The short blocking pauses between two commands.
void pause(mtpdevice_t& d, int64_t ms);

}  // namespace sony
}  // namespace tl
