// The scene geometry self-check (`vistrel4 -t`): five table-driven tests of
// the geometry rules the display's placement of images and loupes rests on.
//
// run_tests prints one line per test run ("passed: SceneSurfaceRect") and
// one ERROR line per failed check, and returns 1 when any test failed. A
// filter, when given, is a case-insensitive regular expression searched in
// each test's full name ("Scene" + name). The vectors below are the expected
// results of the rules worked out by hand; the unit tests walk them too.
#pragma once

#include "tl/image/geometry.h"
#include "tl/image/surface.h"

int run_tests(const char* filter);
// Marks the running test as failed.
void test_failure();

struct scenecheck_surfacerect_t {
  tl::surface_t surface;
  tl::rect_t rect;
};
struct scenecheck_imagegeometry_t {
  tl::surface_t surface;
  tl::rect_t image_lsrect;
  tl::rect_t display_ssrect;
  tl::rect_t image_ssrect;
  tl::rect_t image_uvrect;
};
struct scenecheck_clamploupe_t {
  tl::surface_t surface;
  tl::rect_t loupe_ssrect;
  int scale;
  int clamped_scale;
};
struct scenecheck_projectloupe_t {
  tl::surface_t surface;
  tl::rect_t image_ssrect;
  tl::rect_t loupe_uvrect;
  tl::rect_t loupe_ssrect;
};
struct scenecheck_computeloupe_t {
  tl::surface_t surface;
  tl::rect_t loupe_ssrect;
  float centre_x;
  float centre_y;
  int scale;
  tl::rect_t loupe_uvrect;
};

extern const scenecheck_surfacerect_t scenecheck_surfacerect[9];
extern const scenecheck_imagegeometry_t scenecheck_imagegeometry[22];
extern const scenecheck_clamploupe_t scenecheck_clamploupe[24];
extern const scenecheck_projectloupe_t scenecheck_projectloupe[32];
extern const scenecheck_computeloupe_t scenecheck_computeloupe[55];
