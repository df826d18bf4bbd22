// Camera labels: how a camera is named to people. Its name, and where other
// cameras of the grid carry the same name (a rig of one model) " · " and the
// shortest tail of its serial number that tells them apart ("D5300 · 0_17").
// The desktop's lists and the log's lines name cameras so.
#pragma once

#include "tl/core/string.h"

namespace tl {

struct grid_t;

// The separator between a name and its serial's tail (UTF-8 " · ").
extern const char* const GRIDLABEL_SEPARATOR;

// The shortest tail of each serial (UTF-8) that tells the serials apart, one
// length for the lot, lengthened past a leading separator ("_17" reads as
// "5_17"); an ending every serial shares from a separator on ("@studio")
// tells none apart and is left off. An empty serial gives an empty tail.
void gridlabel_serial_tails(const stringarray_t& serials, stringarray_t& tails);

// The labels of the cameras of `keys`, in their order, into `labels`: a key
// the grid does not know, or a camera without a name, stands as its key.
void gridlabel_cameras(grid_t& grid, const stringarray_t& keys, stringarray_t& labels);

}  // namespace tl
