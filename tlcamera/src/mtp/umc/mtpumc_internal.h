// What the Sony UMC-R10C hook set's files share.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "mtp/sony/mtpsony_shared.h"
#include "tl/mtp/mtpumc.h"

namespace tl {

// The shutter speed value of bulb.
constexpr uint32_t MTPUMC_SHUTTER_BULB = 0xFFFFFFFE;

// Controls (SDIO_ControlDevice's parameter).
constexpr uint16_t MTPUMC_CONTROL_MovieRecording = 0xD60F;
constexpr uint16_t MTPUMC_CONTROL_ZoomWideOneShot = 0xD613;
constexpr uint16_t MTPUMC_CONTROL_ZoomTeleOneShot = 0xD614;
constexpr uint16_t MTPUMC_CONTROL_S2 = 0xD617;  // full press
constexpr uint16_t MTPUMC_CONTROL_S1 = 0xD61D;  // half press
constexpr uint16_t MTPUMC_CONTROL_ZoomTele = 0xD63C;
constexpr uint16_t MTPUMC_CONTROL_ZoomWide = 0xD63E;
constexpr uint16_t MTPUMC_CONTROL_FocusNear = 0xD6A3;
constexpr uint16_t MTPUMC_CONTROL_FocusFar = 0xD6A4;

namespace umc {

// All five SDIO operations are listed.
bool has_full_set(const mtpdevice_t& d);

using sony::current;
using sony::element;
using sony::find_integer;
using sony::scalar;

// The handshake's and the zoom's blocking waits.
void sleep(mtpdevice_t& d, int64_t ms);
// A release that fails is kept for the next poll to try again.
bool release_s1(mtpdevice_t& d);
bool release_s2(mtpdevice_t& d);

}  // namespace umc
}  // namespace tl
