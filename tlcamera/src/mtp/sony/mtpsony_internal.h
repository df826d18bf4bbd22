// What the Sony Alpha hook set's files share.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "mtp/sony/mtpsony_shared.h"
#include "tl/mtp/mtpsony.h"

namespace tl {
namespace sony {

// The camera delivers every property in one block per poll.
inline bool has_block(const mtpdevice_t& d) { return mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_GetDevicePropValues); }

// The short blocking pauses between two commands.
void pause(mtpdevice_t& d, int64_t ms);

}  // namespace sony
}  // namespace tl
