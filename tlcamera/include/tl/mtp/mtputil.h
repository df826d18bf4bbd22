// Camera identification and clock alignment.
//
// Cameras fill DeviceInfo's Manufacturer and Model texts inconsistently
// (regional names, separators, case), so identification matches whole tokens
// of the upper-cased text before it falls back to the name tables. The clock
// helper lets a clock-set hook send a whole second just before it begins.
#pragma once

#include <cstdint>

#include "tl/core/time.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tl/mtp/mtptables.h"

namespace tl {

mtpmanufacturer_t mtputil_compute_manufacturer(const mtpdeviceinfo_t& info);
mtpmodel_t mtputil_compute_model(const mtpdeviceinfo_t& info, mtpmanufacturer_t manufacturer);
mtpprotocol_t mtputil_compute_protocol(const mtpdeviceinfo_t& info, mtpmanufacturer_t manufacturer, mtpmodel_t model);

// Sleeps (at most about a second) until the wall clock is 0.96 s or later
// into a second, not past 0.98 s when it started there, then gives the next
// whole second plus the amount: the caller sends it at once.
void mtputil_compute_time_and_wait(datetime_t& date, int64_t amount, timeunit_t unit);

}  // namespace tl
