// The orientation algebra: turns in bits 0-1, mirror in bit 2.
#include "tl/image/orientation.h"

#include "tl/core/debug.h"

namespace tl {

namespace {
inline bool is_identity(orientation_t o) { return o == ORIENTATION_None || o == ORIENTATION_Unknown; }
}  // namespace

orientation_t orientation_combine(orientation_t a, orientation_t b) {
  // Values beyond Unknown are not orientations; they act as None like Unknown.
  if (unsigned(a) > ORIENTATION_Unknown) a = ORIENTATION_Unknown;
  if (unsigned(b) > ORIENTATION_Unknown) b = ORIENTATION_Unknown;
  if (is_identity(a)) return b == ORIENTATION_Unknown ? ORIENTATION_None : b;
  if (is_identity(b)) return a;
  unsigned mirror = (unsigned(a) ^ unsigned(b)) & 4;
  // Mirroring reverses the sense of the turns that came before it.
  unsigned turns = (unsigned(b) & 4) ? (unsigned(b) - unsigned(a)) & 3 : (unsigned(b) + unsigned(a)) & 3;
  return orientation_t(mirror | turns);
}

orientation_t orientation_rotate_left(orientation_t o) { return orientation_combine(o, ORIENTATION_Rotate270); }
orientation_t orientation_rotate_right(orientation_t o) { return orientation_combine(o, ORIENTATION_Rotate90); }
orientation_t orientation_flip_x(orientation_t o) { return orientation_combine(o, ORIENTATION_FlipX); }

bool orientation_swaps_xy(orientation_t o) {
  if (!TL_ASSERT(unsigned(o) < ORIENTATION_Unknown)) return false;
  return (unsigned(o) & 1) != 0;
}

}  // namespace tl
