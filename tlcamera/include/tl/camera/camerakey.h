// Camera identity texts.
//
// A camera is known everywhere (records, messages, the shared metadata
// record) by its key: make, model and serial number joined by "|". Cameras
// report serial numbers with padding and leading zeros in varying amounts, so
// the serial number is normalised before it becomes part of a key.
#pragma once

#include "tl/core/string.h"

namespace tl {

// White space removed at both ends, then every leading '0'; "0" when nothing is left.
void trim_serial_number(string_t& s);
// "make|model|serial"; false with out untouched when any of the three is empty.
bool compute_camera_key(string_t& out, const string_t& serial, const string_t& make, const string_t& model);

}  // namespace tl
