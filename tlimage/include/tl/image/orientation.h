// The algebra of the eight image orientations.
//
// An orientation says how stored pixels are turned to be shown upright: the
// four rotations and the four mirrored rotations (the dihedral group of the
// square), coded as turns in bits 0-1 and a mirror in bit 2. Camera, EXIF and
// display orientations are combined here. Unknown (not yet read from EXIF)
// acts as None in every operation.
#pragma once

#include "tl/image/enums.h"

namespace tl {

// a followed by b.
orientation_t orientation_combine(orientation_t a, orientation_t b);
orientation_t orientation_rotate_left(orientation_t o);
orientation_t orientation_rotate_right(orientation_t o);
orientation_t orientation_flip_x(orientation_t o);
// True when the orientation exchanges width and height; Unknown and values
// beyond it are a caller's mistake (asserted) and answer false.
bool orientation_swaps_xy(orientation_t o);

}  // namespace tl
