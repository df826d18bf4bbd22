// What the Sony Alpha hook set's files share.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "mtp/sony/mtpsony_shared.h"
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

// The short blocking pauses between two commands.
void pause(mtpdevice_t& d, int64_t ms);

}  // namespace sony
}  // namespace tl
