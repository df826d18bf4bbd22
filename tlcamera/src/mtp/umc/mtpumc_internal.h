// What the Sony UMC-R10C hook set's files share.
#pragma once

#include <cstdint>

#include "mtp/mtpdevice_internal.h"
#include "tl/mtp/mtpumc.h"

namespace tl {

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

inline bool lists(const mtpdevice_t& d, mtpcommand_t command) {
  return mtpdeviceinfo_is_supported(d.deviceinfo, command);
}
inline bool lists(const mtpdevice_t& d, mtpproperty_t property) {
  return mtpdeviceinfo_is_supported(d.deviceinfo, property);
}

// All five SDIO operations are listed.
bool has_full_set(const mtpdevice_t& d);
// An integer scalar as its 64 bits (signed types sign-extended); false for
// anything else a camera may have sent in its place.
bool scalar(const mtpdatavalue_t& value, uint64_t& out);
// The property's current value as an integer; false when there is none.
bool current(mtpdevice_t& d, mtpproperty_t code, bool refresh, uint64_t& out);
// Element i of an integer form's values.
bool element(const mtpdatavalue_t& values, uint64_t i, uint64_t& out);
// The index of an integer in an integer array.
bool find_integer(const mtpdatavalue_t& values, uint64_t value, uint64_t& index);
// The handshake's and the zoom's blocking waits.
void sleep(mtpdevice_t& d, int64_t ms);
// A release that fails is kept for the next poll to try again.
bool release_s1(mtpdevice_t& d);
bool release_s2(mtpdevice_t& d);

}  // namespace umc
}  // namespace tl
