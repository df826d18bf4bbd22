// The scene geometry self-check (scenecheck.h): the runner, its test context
// and the five tests with their vectors. Every expected value below was worked
// out by hand from the geometry rules and their worked examples.
//
// [SECTION] Vectors
// [SECTION] Runner
#include "gui/scene/scenecheck.h"

#include <cstdarg>
#include <cstdio>
#include <regex>

#include "gui/scene/scenegeometry.h"
#include "tl/core/string.h"

namespace {

// ---- [SECTION] Vectors --------------------------------------------------------------------------

#define S(w, h, o) \
  tl::surface_t { w, h, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_##o }
// The order is left, top, right, bottom. Whole numbers are accepted inside the braces because they
// are constants that a float holds exactly; an int variable there would be a narrowing error.
#define R(l, t, r, b) \
  tl::rect_t { l, t, r, b }

}  // namespace

// The rectangle keeps the stored 400 x 300 for every orientation, quarter turns and Unknown
// included: turning is left to the later geometry steps. The array sizes in these tables are
// explicit, so removing a row without lowering the size leaves a zeroed vector that the test still
// runs.
const scenecheck_surfacerect_t scenecheck_surfacerect[9] = {
    {S(400, 300, None), R(0, 0, 400, 300)},      {S(400, 300, Rotate270), R(0, 0, 400, 300)},
    {S(400, 300, Rotate180), R(0, 0, 400, 300)}, {S(400, 300, Rotate90), R(0, 0, 400, 300)},
    {S(400, 300, FlipY), R(0, 0, 400, 300)},     {S(400, 300, InverseTranspose), R(0, 0, 400, 300)},
    {S(400, 300, FlipX), R(0, 0, 400, 300)},     {S(400, 300, Transpose), R(0, 0, 400, 300)},
    {S(400, 300, Unknown), R(0, 0, 400, 300)},
};

// Image W x H fitted into a display dw x dh: the height is filled when
// dw / dh >= W / H (W, H exchanged for a quarter turn), else the width.
const scenecheck_imagegeometry_t scenecheck_imagegeometry[22] = {
    {S(100, 100, None), R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 1, 1)},
    {S(400, 400, None), R(0, 0, 400, 400), R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 1, 1)},
    {S(100, 100, None), R(0, 0, 100, 100), R(0, 0, 400, 400), R(0, 0, 400, 400), R(0, 0, 1, 1)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0, 0, 400, 300), R(0, 0, 400, 300), R(0, 0, 1, 1)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0, 0, 300, 400), R(0, 87.5f, 300, 312.5f), R(0, 0, 1, 1)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0, 0, 100, 100), R(0, 12.5f, 100, 87.5f), R(0, 0, 1, 1)},
    {S(300, 400, None), R(0, 0, 300, 400), R(0, 0, 100, 100), R(12.5f, 0, 87.5f, 100), R(0, 0, 1, 1)},
    {S(100, 100, None), R(0, 0, 100, 100), R(0, 0, 400, 300), R(50, 0, 350, 300), R(0, 0, 1, 1)},
    {S(100, 100, None), R(0, 0, 100, 100), R(0, 0, 300, 400), R(0, 50, 300, 350), R(0, 0, 1, 1)},
    {S(400, 200, None), R(0, 0, 400, 200), R(0, 0, 600, 100), R(200, 0, 400, 100), R(0, 0, 1, 1)},
    {S(400, 200, None), R(0, 0, 400, 200), R(0, 0, 100, 600), R(0, 275, 100, 325), R(0, 0, 1, 1)},
    {S(100, 100, Rotate270), R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 1, 1)},
    {S(400, 400, Rotate270), R(0, 0, 400, 400), R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 1, 1)},
    {S(100, 100, Rotate270), R(0, 0, 100, 100), R(0, 0, 400, 400), R(0, 0, 400, 400), R(0, 0, 1, 1)},
    {S(400, 300, Rotate270), R(0, 0, 400, 300), R(0, 0, 400, 300), R(87.5f, 0, 312.5f, 300), R(0, 0, 1, 1)},
    {S(400, 300, Rotate270), R(0, 0, 400, 300), R(0, 0, 300, 400), R(0, 0, 300, 400), R(0, 0, 1, 1)},
    {S(400, 300, Rotate270), R(0, 0, 400, 300), R(0, 0, 100, 100), R(12.5f, 0, 87.5f, 100), R(0, 0, 1, 1)},
    {S(300, 400, Rotate270), R(0, 0, 300, 400), R(0, 0, 100, 100), R(0, 12.5f, 100, 87.5f), R(0, 0, 1, 1)},
    {S(100, 100, Rotate270), R(0, 0, 100, 100), R(0, 0, 400, 300), R(50, 0, 350, 300), R(0, 0, 1, 1)},
    {S(100, 100, Rotate270), R(0, 0, 100, 100), R(0, 0, 300, 400), R(0, 50, 300, 350), R(0, 0, 1, 1)},
    {S(400, 200, Rotate270), R(0, 0, 400, 200), R(0, 0, 600, 100), R(275, 0, 325, 100), R(0, 0, 1, 1)},
    {S(400, 200, Rotate270), R(0, 0, 400, 200), R(0, 0, 100, 600), R(0, 200, 100, 400), R(0, 0, 1, 1)},
};

// Per group: 100 and 400 stand, the minimum stands, one below it is raised.
const scenecheck_clamploupe_t scenecheck_clamploupe[24] = {
    {S(400, 300, None), R(0, 0, 100, 100), 100, 100},      {S(400, 300, None), R(0, 0, 100, 100), 400, 400},
    {S(400, 300, None), R(0, 0, 100, 100), 34, 34},        {S(400, 300, None), R(0, 0, 100, 100), 33, 34},
    {S(300, 400, None), R(0, 0, 100, 100), 100, 100},      {S(300, 400, None), R(0, 0, 100, 100), 400, 400},
    {S(300, 400, None), R(0, 0, 100, 100), 34, 34},        {S(300, 400, None), R(0, 0, 100, 100), 33, 34},
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 100, 100}, {S(400, 300, Rotate270), R(0, 0, 100, 100), 400, 400},
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 34, 34},   {S(400, 300, Rotate270), R(0, 0, 100, 100), 33, 34},
    {S(400, 300, None), R(0, 0, 200, 100), 100, 100},      {S(400, 300, None), R(0, 0, 200, 100), 400, 400},
    {S(400, 300, None), R(0, 0, 200, 100), 50, 50},        {S(400, 300, None), R(0, 0, 200, 100), 49, 50},
    {S(300, 400, None), R(0, 0, 200, 100), 100, 100},      {S(300, 400, None), R(0, 0, 200, 100), 400, 400},
    {S(300, 400, None), R(0, 0, 200, 100), 67, 67},        {S(300, 400, None), R(0, 0, 200, 100), 66, 67},
    {S(400, 300, Rotate270), R(0, 0, 200, 100), 100, 100}, {S(400, 300, Rotate270), R(0, 0, 200, 100), 400, 400},
    {S(400, 300, Rotate270), R(0, 0, 200, 100), 67, 67},   {S(400, 300, Rotate270), R(0, 0, 200, 100), 66, 67},
};

// A texture rectangle over the image's screen rectangle: scaled straight for
// None; for Rotate270 the centre (cx, cy) lands at (cy, 1 - cx) and the
// extents swap.
const scenecheck_projectloupe_t scenecheck_projectloupe[32] = {
    {S(400, 300, None), R(0, 0, 400, 300), R(0, 0, 1, 1), R(0, 0, 400, 300)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0.4f, 0.4f, 0.6f, 0.6f), R(160, 120, 240, 180)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0.1f, 0.1f, 0.3f, 0.3f), R(40, 30, 120, 90)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0.7f, 0.7f, 0.9f, 0.9f), R(280, 210, 360, 270)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0.1f, 0.1f, 0.9f, 0.2f), R(40, 30, 360, 60)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0.1f, 0.1f, 0.2f, 0.9f), R(40, 30, 80, 270)},
    {S(400, 300, None), R(0, 0, 200, 150), R(0, 0, 1, 1), R(0, 0, 200, 150)},
    {S(400, 300, None), R(0, 0, 200, 150), R(0.4f, 0.4f, 0.6f, 0.6f), R(80, 60, 120, 90)},
    {S(400, 300, None), R(0, 0, 200, 150), R(0.1f, 0.1f, 0.3f, 0.3f), R(20, 15, 60, 45)},
    {S(400, 300, None), R(0, 0, 200, 150), R(0.7f, 0.7f, 0.9f, 0.9f), R(140, 105, 180, 135)},
    {S(400, 300, None), R(0, 0, 200, 150), R(0.1f, 0.1f, 0.9f, 0.2f), R(20, 15, 180, 30)},
    {S(400, 300, None), R(0, 0, 200, 150), R(0.1f, 0.1f, 0.2f, 0.9f), R(20, 15, 40, 135)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0, 0, 1, 1), R(0, 0, 300, 400)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0.4f, 0.4f, 0.6f, 0.6f), R(120, 160, 180, 240)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0.1f, 0.1f, 0.3f, 0.3f), R(30, 280, 90, 360)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0.7f, 0.7f, 0.9f, 0.9f), R(210, 40, 270, 120)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0.1f, 0.1f, 0.9f, 0.2f), R(30, 40, 60, 360)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0.1f, 0.1f, 0.2f, 0.9f), R(30, 320, 270, 360)},
    {S(400, 300, Rotate270), R(0, 0, 150, 200), R(0, 0, 1, 1), R(0, 0, 150, 200)},
    {S(400, 300, Rotate270), R(0, 0, 150, 200), R(0.4f, 0.4f, 0.6f, 0.6f), R(60, 80, 90, 120)},
    {S(400, 300, Rotate270), R(0, 0, 150, 200), R(0.1f, 0.1f, 0.3f, 0.3f), R(15, 140, 45, 180)},
    {S(400, 300, Rotate270), R(0, 0, 150, 200), R(0.7f, 0.7f, 0.9f, 0.9f), R(105, 20, 135, 60)},
    {S(400, 300, Rotate270), R(0, 0, 150, 200), R(0.1f, 0.1f, 0.9f, 0.2f), R(15, 20, 30, 180)},
    {S(400, 300, Rotate270), R(0, 0, 150, 200), R(0.1f, 0.1f, 0.2f, 0.9f), R(15, 160, 135, 180)},
    {S(400, 300, None), R(0, 0, 400, 300), R(0.2f, 0.2f, 0.4f, 0.6f), R(80, 60, 160, 180)},
    {S(400, 300, Rotate270), R(0, 0, 300, 400), R(0.2f, 0.2f, 0.4f, 0.6f), R(60, 240, 180, 320)},
    {S(400, 300, Rotate180), R(0, 0, 400, 300), R(0.2f, 0.2f, 0.4f, 0.6f), R(240, 120, 320, 240)},
    {S(400, 300, Rotate90), R(0, 0, 300, 400), R(0.2f, 0.2f, 0.4f, 0.6f), R(120, 80, 240, 160)},
    {S(400, 300, FlipY), R(0, 0, 400, 300), R(0.2f, 0.2f, 0.4f, 0.6f), R(80, 120, 160, 240)},
    {S(400, 300, InverseTranspose), R(0, 0, 300, 400), R(0.2f, 0.2f, 0.4f, 0.6f), R(120, 240, 240, 320)},
    {S(400, 300, FlipX), R(0, 0, 400, 300), R(0.2f, 0.2f, 0.4f, 0.6f), R(240, 60, 320, 180)},
    {S(400, 300, Transpose), R(0, 0, 300, 400), R(0.2f, 0.2f, 0.4f, 0.6f), R(60, 80, 180, 160)},
};

// Over a 400 x 300 texture a 100 x 100 loupe at scale 100 spans 0.25 x 1/3
// (halved at 200, doubled at 50); a 100 x 50 loupe 0.25 x 1/6. A centre at an
// edge is pulled in until the rectangle touches that edge.
const scenecheck_computeloupe_t scenecheck_computeloupe[55] = {
    {S(400, 300, None), R(0, 0, 400, 300), 0.5f, 0.5f, 100, R(0, 0, 1, 1)},
    // 100 x 100, None, scale 100
    {S(400, 300, None), R(0, 0, 100, 100), 0.5f, 0.5f, 100, R(0.375f, 0.333333f, 0.625f, 0.666667f)},
    {S(400, 300, None), R(0, 0, 100, 100), 0, 0, 100, R(0, 0, 0.25f, 0.333333f)},
    {S(400, 300, None), R(0, 0, 100, 100), 1, 0, 100, R(0.75f, 0, 1, 0.333333f)},
    {S(400, 300, None), R(0, 0, 100, 100), 0, 1, 100, R(0, 0.666667f, 0.25f, 1)},
    {S(400, 300, None), R(0, 0, 100, 100), 1, 1, 100, R(0.75f, 0.666667f, 1, 1)},
    // scale 50
    {S(400, 300, None), R(0, 0, 100, 100), 0.5f, 0.5f, 50, R(0.25f, 0.166667f, 0.75f, 0.833333f)},
    {S(400, 300, None), R(0, 0, 100, 100), 0, 0, 50, R(0, 0, 0.5f, 0.666667f)},
    {S(400, 300, None), R(0, 0, 100, 100), 1, 0, 50, R(0.5f, 0, 1, 0.666667f)},
    {S(400, 300, None), R(0, 0, 100, 100), 0, 1, 50, R(0, 0.333333f, 0.5f, 1)},
    {S(400, 300, None), R(0, 0, 100, 100), 1, 1, 50, R(0.5f, 0.333333f, 1, 1)},
    // scale 200
    {S(400, 300, None), R(0, 0, 100, 100), 0.5f, 0.5f, 200, R(0.4375f, 0.416667f, 0.5625f, 0.583333f)},
    {S(400, 300, None), R(0, 0, 100, 100), 0, 0, 200, R(0, 0, 0.125f, 0.166667f)},
    {S(400, 300, None), R(0, 0, 100, 100), 1, 0, 200, R(0.875f, 0, 1, 0.166667f)},
    {S(400, 300, None), R(0, 0, 100, 100), 0, 1, 200, R(0, 0.833333f, 0.125f, 1)},
    {S(400, 300, None), R(0, 0, 100, 100), 1, 1, 200, R(0.875f, 0.833333f, 1, 1)},
    // Rotate270, scale 50: the centre maps to (1 - cy, cx)
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 0.5f, 0.5f, 50, R(0.25f, 0.166667f, 0.75f, 0.833333f)},
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 0, 0, 50, R(0.5f, 0, 1, 0.666667f)},
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 1, 0, 50, R(0.5f, 0.333333f, 1, 1)},
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 0, 1, 50, R(0, 0, 0.5f, 0.666667f)},
    {S(400, 300, Rotate270), R(0, 0, 100, 100), 1, 1, 50, R(0, 0.333333f, 0.5f, 1)},
    // centre (0, 0), scale 50, the other orientations
    {S(400, 300, None), R(0, 0, 100, 100), 0, 0, 50, R(0, 0, 0.5f, 0.666667f)},
    {S(400, 300, Rotate180), R(0, 0, 100, 100), 0, 0, 50, R(0.5f, 0.333333f, 1, 1)},
    {S(400, 300, Rotate90), R(0, 0, 100, 100), 0, 0, 50, R(0, 0.333333f, 0.5f, 1)},
    {S(400, 300, FlipY), R(0, 0, 100, 100), 0, 0, 50, R(0, 0.333333f, 0.5f, 1)},
    {S(400, 300, InverseTranspose), R(0, 0, 100, 100), 0, 0, 50, R(0.5f, 0.333333f, 1, 1)},
    {S(400, 300, FlipX), R(0, 0, 100, 100), 0, 0, 50, R(0.5f, 0, 1, 0.666667f)},
    {S(400, 300, Transpose), R(0, 0, 100, 100), 0, 0, 50, R(0, 0, 0.5f, 0.666667f)},
    // 100 x 50, None, scale 100
    {S(400, 300, None), R(0, 0, 100, 50), 0.5f, 0.5f, 100, R(0.375f, 0.416667f, 0.625f, 0.583333f)},
    {S(400, 300, None), R(0, 0, 100, 50), 0, 0, 100, R(0, 0, 0.25f, 0.166667f)},
    {S(400, 300, None), R(0, 0, 100, 50), 1, 0, 100, R(0.75f, 0, 1, 0.166667f)},
    {S(400, 300, None), R(0, 0, 100, 50), 0, 1, 100, R(0, 0.833333f, 0.25f, 1)},
    {S(400, 300, None), R(0, 0, 100, 50), 1, 1, 100, R(0.75f, 0.833333f, 1, 1)},
    // scale 50
    {S(400, 300, None), R(0, 0, 100, 50), 0.5f, 0.5f, 50, R(0.25f, 0.333333f, 0.75f, 0.666667f)},
    {S(400, 300, None), R(0, 0, 100, 50), 0, 0, 50, R(0, 0, 0.5f, 0.333333f)},
    {S(400, 300, None), R(0, 0, 100, 50), 1, 0, 50, R(0.5f, 0, 1, 0.333333f)},
    {S(400, 300, None), R(0, 0, 100, 50), 0, 1, 50, R(0, 0.666667f, 0.5f, 1)},
    {S(400, 300, None), R(0, 0, 100, 50), 1, 1, 50, R(0.5f, 0.666667f, 1, 1)},
    // scale 200
    {S(400, 300, None), R(0, 0, 100, 50), 0.5f, 0.5f, 200, R(0.4375f, 0.458333f, 0.5625f, 0.541667f)},
    {S(400, 300, None), R(0, 0, 100, 50), 0, 0, 200, R(0, 0, 0.125f, 0.0833333f)},
    {S(400, 300, None), R(0, 0, 100, 50), 1, 0, 200, R(0.875f, 0, 1, 0.0833333f)},
    {S(400, 300, None), R(0, 0, 100, 50), 0, 1, 200, R(0, 0.916667f, 0.125f, 1)},
    {S(400, 300, None), R(0, 0, 100, 50), 1, 1, 200, R(0.875f, 0.916667f, 1, 1)},
    // Rotate270, scale 50: the extents swap, 0.25 x 2/3
    {S(400, 300, Rotate270), R(0, 0, 100, 50), 0.5f, 0.5f, 50, R(0.375f, 0.166667f, 0.625f, 0.833333f)},
    {S(400, 300, Rotate270), R(0, 0, 100, 50), 0, 0, 50, R(0.75f, 0, 1, 0.666667f)},
    {S(400, 300, Rotate270), R(0, 0, 100, 50), 1, 0, 50, R(0.75f, 0.333333f, 1, 1)},
    {S(400, 300, Rotate270), R(0, 0, 100, 50), 0, 1, 50, R(0, 0, 0.25f, 0.666667f)},
    {S(400, 300, Rotate270), R(0, 0, 100, 50), 1, 1, 50, R(0, 0.333333f, 0.25f, 1)},
    // centre (0, 0), scale 50, the other orientations
    {S(400, 300, None), R(0, 0, 100, 50), 0, 0, 50, R(0, 0, 0.5f, 0.333333f)},
    {S(400, 300, Rotate180), R(0, 0, 100, 50), 0, 0, 50, R(0.5f, 0.666667f, 1, 1)},
    {S(400, 300, Rotate90), R(0, 0, 100, 50), 0, 0, 50, R(0, 0.333333f, 0.25f, 1)},
    {S(400, 300, FlipY), R(0, 0, 100, 50), 0, 0, 50, R(0, 0.666667f, 0.5f, 1)},
    {S(400, 300, InverseTranspose), R(0, 0, 100, 50), 0, 0, 50, R(0.75f, 0.333333f, 1, 1)},
    {S(400, 300, FlipX), R(0, 0, 100, 50), 0, 0, 50, R(0.5f, 0, 1, 0.333333f)},
    {S(400, 300, Transpose), R(0, 0, 100, 50), 0, 0, 50, R(0, 0, 0.25f, 0.666667f)},
};

#undef S
#undef R

namespace {

// ---- [SECTION] Runner ---------------------------------------------------------------------------

struct testcontext_t {
  // Counts the tests that passed the filter, not the vectors or checks inside them.
  int num_tests;
  // Counts tests, so one with ten wrong vectors adds 1.
  int num_failed;
  // Belongs to the test now running: cleared before each one, raised by test_failure and read once
  // the test returns.
  bool failed;
  // Holds a pattern only after a run with a filter, and is consulted only when the current run has
  // one.
  std::regex filter;
  bool has_filter;
};

// One shared context, because the test functions and check receive only a name or a message. Two
// runs at the same time would therefore mix their results.
testcontext_t g_test = {0, 0, false, std::regex(), false};

// Reports one expectation. A failure is recorded and printed but does not leave the test, so the
// remaining vectors still run and one run shows all mismatches. The two numbers in front are the
// positions of the format and of its first value, and must follow any change to the parameter
// list.
TL_PRINTF(2, 3) void check(bool ok, const char* format, ...) {
  // A check that holds prints nothing; the only sign of success is the test's final line.
  if (ok) return;
  test_failure();
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Pushes the message out at once, so it is not lost in the buffer if a later vector brings the
  // program down.
  std::fflush(stdout);
}

// Checks the rect_set overload that takes a surface, the same one the Preview uses to get the
// image's own rectangle before fitting it.
void test_surfacerect(const char* name) {
  for (const scenecheck_surfacerect_t& p : scenecheck_surfacerect) {
    tl::rect_t rect;
    rect_set(rect, p.surface);
    // The text is fixed apart from the name, for example ERROR: (SceneSurfaceRect:40) ASSERT_TRUE:
    // rect_eq(rect, p.rect). It tells which expectation failed but not which vector, and two
    // failing vectors print the same line twice.
    check(tl::rect_eq(rect, p.rect), "ERROR: (%s:40) ASSERT_TRUE: %s\n", name, "rect_eq(rect, p.rect)");
  }
}

// Checks the fitting of an image into a display. Take 400 x 300 in 300 x 400: 300 / 400 is below
// 400 / 300, so the width is filled, the height becomes 300 * 300 / 400 = 225, and the 175 left
// over is split into 87.5 above and below. With Rotate270, 400 x 200 counts as 200 x 400, so in
// 600 x 100 it is 50 wide and runs from 275 to 325.
void test_imagegeometry(const char* name) {
  for (const scenecheck_imagegeometry_t& p : scenecheck_imagegeometry) {
    tl::rect_t image_ssrect, image_uvrect;
    compute_image_geometry(p.surface, p.image_lsrect, p.display_ssrect, image_ssrect, image_uvrect);
    // The two results are checked separately, so one vector can print two errors.
    check(tl::rect_eq(image_ssrect, p.image_ssrect), "ERROR: (%s:105) ASSERT_TRUE: %s\n", name,
          "rect_eq(image_ssrect, p.image_ssrect)");
    // Every vector expects the full 0 to 1 range: fitting scales the image and leaves borders, but
    // never crops it.
    check(tl::rect_eq(image_uvrect, p.image_uvrect), "ERROR: (%s:106) ASSERT_TRUE: %s\n", name,
          "rect_eq(image_uvrect, p.image_uvrect)");
  }
}

// Checks the lowest scale at which the loupe does not reach past the image. For a 100 x 100 loupe
// on 400 x 300 the height decides: 100 / 300 is 33.3 percent, rounded up to 34. At 33 the loupe
// would need 303 of the 300 rows. With Rotate270 the image counts as 300 x 400, so a 200 x 100
// loupe needs 200 / 300, which gives 67.
void test_clamploupe(const char* name) {
  for (const scenecheck_clamploupe_t& p : scenecheck_clamploupe) {
    const int clamped_scale = clamp_loupe_scale(p.surface, p.loupe_ssrect, p.scale, true);
    check(clamped_scale == p.clamped_scale, "ERROR: (%s:163) ASSERT_TRUE: %s\n", name,
          "clamped_scale == p.clamped_scale");
  }
  // The form that takes only a scale knows no surface, so it applies just the fixed limits 20 and
  // 400. Both limits are tested with the value on the limit and the one just outside: 400 stays,
  // 401 drops to 400, 20 stays and 19 rises to 20.
  check(clamp_loupe_scale(100) == 100, "ERROR: (%s:166) ASSERT_TRUE: %s\n", name, "clamp_loupe_scale(100) == 100");
  check(clamp_loupe_scale(400) == 400, "ERROR: (%s:167) ASSERT_TRUE: %s\n", name, "clamp_loupe_scale(400) == 400");
  check(clamp_loupe_scale(401) == 400, "ERROR: (%s:168) ASSERT_TRUE: %s\n", name, "clamp_loupe_scale(401) == 400");
  check(clamp_loupe_scale(20) == 20, "ERROR: (%s:169) ASSERT_TRUE: %s\n", name, "clamp_loupe_scale(20) == 20");
  check(clamp_loupe_scale(19) == 20, "ERROR: (%s:170) ASSERT_TRUE: %s\n", name, "clamp_loupe_scale(19) == 20");
}

// Checks the way from texture to screen. For Rotate270 the area 0.2, 0.2, 0.4, 0.6 has its centre
// at (0.3, 0.4), which lands at (0.4, 0.7); its extents 0.2 x 0.4 become 0.4 x 0.2. On a 300 x 400
// screen rectangle that is 60 to 180 across and 240 to 320 down.
void test_projectloupe(const char* name) {
  for (const scenecheck_projectloupe_t& p : scenecheck_projectloupe) {
    tl::rect_t loupe_ssrect;
    // For a quarter turn the screen rectangle in the vector already has its sides exchanged, 300 x
    // 400 for a 400 x 300 texture. The off-centre, oblong area of the last eight vectors gives
    // each orientation a different result, which a centred square could not do.
    project_loupe_uvrect(p.surface, p.image_ssrect, p.loupe_uvrect, loupe_ssrect);
    check(tl::rect_eq(loupe_ssrect, p.loupe_ssrect), "ERROR: (%s:240) ASSERT_TRUE: %s\n", name,
          "rect_eq(loupe_ssrect, p.loupe_ssrect)");
  }
}

// Checks the way from screen to texture. A 100 x 50 loupe at scale 50 covers 200 x 100 screen
// pixels; under Rotate270 that is 100 x 200 texture pixels, or 0.25 x 0.667 of a 400 x 300
// texture. The centre (0, 0) maps to (1, 0) and is pulled in, so the result is 0.75, 0, 1, 0.667.
void test_computeloupe(const char* name) {
  for (const scenecheck_computeloupe_t& p : scenecheck_computeloupe) {
    tl::rect_t loupe_uvrect;
    // The centre is given as the picture is seen, before its orientation is undone. For Rotate270
    // the mapping here, (1 - cy, cx), is the inverse of the one project_loupe_uvrect uses, so a
    // change to one needs the matching change to the other.
    compute_loupe_uvrect(p.surface, p.loupe_ssrect, p.centre_x, p.centre_y, p.scale, loupe_uvrect);
    // The expected thirds and sixths are written with about six digits, so this check relies on
    // rect_eq accepting a small difference.
    check(tl::rect_eq(loupe_uvrect, p.loupe_uvrect), "ERROR: (%s:343) ASSERT_TRUE: %s\n", name,
          "rect_eq(loupe_uvrect, p.loupe_uvrect)");
  }
}

struct test_t {
  // Printed after a fixed Scene prefix in the result line.
  const char* name;
  // What the filter is matched against and what error messages show.
  const char* full_name;
  // Receives full_name, so its errors carry the same name the filter selects by.
  void (*run)(const char* full_name);
};

// Tests run in this order. The result line builds its name from Scene and the first column, while
// filter and errors use the second, so the two columns must agree or a printed name could not be
// used to select its test. A new test needs only a function of the same signature and a row here.
const test_t k_tests[] = {
    {"SurfaceRect", "SceneSurfaceRect", test_surfacerect},
    {"ComputeImageGeometry", "SceneComputeImageGeometry", test_imagegeometry},
    {"ClampLoupeScale", "SceneClampLoupeScale", test_clamploupe},
    {"ProjectLoupeUVRect", "SceneProjectLoupeUVRect", test_projectloupe},
    {"ComputeLoupeUVRect", "SceneComputeLoupeUVRect", test_computeloupe},
};

}  // namespace

// Stands outside the unnamed namespace, so code in other files can fail the running test too. It
// only raises the flag: it neither prints nor stops the test, and the runner counts the failure
// after the test returns.
void test_failure() { g_test.failed = true; }

// Returns 0 when no selected test failed and 1 for a failed test or an unusable filter, which
// suits a process exit status. A filter that matches no test runs nothing and also returns 0.
int run_tests(const char* filter) {
  // The context outlives a call, so a second run has to start from zero or it would report the
  // failures of the first.
  g_test.num_tests = 0;
  g_test.num_failed = 0;
  g_test.failed = false;
  if (filter) {
    try {
      // Case is ignored, and the pattern may match anywhere in the full name: loupe selects the
      // three loupe tests, while ^SceneClamp selects one.
      g_test.filter = std::regex(filter, std::regex::ECMAScript | std::regex::icase);
      g_test.has_filter = true;
    } catch (const std::regex_error&) {
      // The regex constructor throws on a malformed pattern such as a lone opening bracket. The
      // run ends here, before any test, rather than falling back to running them all.
      std::printf("ERROR: filter is not a regular expression: %s\n", filter);
      std::fflush(stdout);
      return 1;
    }
  }
  for (const test_t& t : k_tests) {
    // The pointer is tested first, so a run without a filter never looks at a pattern left from an
    // earlier run.
    if (filter && !std::regex_search(t.full_name, g_test.filter)) continue;
    ++g_test.num_tests;
    // Without this reset, one failed test would make all the later ones count as failed.
    g_test.failed = false;
    t.run(t.full_name);
    // Printed after the test has run, so its error lines stand above the verdict, for example
    // failed: SceneClampLoupeScale.
    std::printf("%s: %s%s\n", g_test.failed ? "failed" : "passed", "Scene", t.name);
    std::fflush(stdout);
    if (g_test.failed) ++g_test.num_failed;
  }
  return g_test.num_failed > 0 ? 1 : 0;
}
