// The fit of an image into a display rectangle, in the screen and texture
// spaces the scene's geometry names (scenegeometry.h): letterboxed, centred,
// never cropped. A pure function of its arguments, shared by the scene, which
// draws by it, and the photo textures, which choose their level by it.
#pragma once

#include "tl/image/geometry.h"
#include "tl/image/surface.h"

// Letterboxes the image into the display rectangle, centred, never cropped;
// the surface's orientation decides whether width and height swap. Nothing to
// fit, or nothing to fit into, gives an empty rectangle at the display's centre.
void compute_image_geometry(const tl::surface_t& surface, const tl::rect_t& image_lsrect,
                            const tl::rect_t& display_ssrect, tl::rect_t& image_ssrect, tl::rect_t& image_uvrect);
