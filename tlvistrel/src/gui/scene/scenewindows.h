// The scene's information windows: Info (the current photo's values and
// histogram), Filmstrip (the display's photos as one scrolling row), Cameras
// (every camera of the display in a near-square grid) and Debug (style,
// metrics, memory dump, assertion report). Each draws into the ImGui window
// the scene's dispatch opened for it; the pure geometry of each is on its own
// for the tests. The windows' entry points (scene_drawinfo, scene_drawfilmstrip,
// scene_drawcameras, scene_drawdebug) are declared with the scene's others in
// scene.h. GUI thread only.
#pragma once

#include <cstdint>

#include "gui/scene/displayoptions.h"
#include "gui/scene/scenelayout.h"
#include "tl/core/string.h"

class QPoint;
class QWindow;
struct ImVec2;
struct scene_t;
namespace tl {
struct gridcamera_t;
struct gridphoto_t;
}  // namespace tl

// The point on the screen under an ImGui mouse position: frame-buffer pixels
// divided by the window's pixel ratio and truncated to window points, then
// mapped by the window (scene_filmstrip.cpp).
QPoint scene_global_point(QWindow* window, double pixel_ratio, const ImVec2& mouse);
// ImGui's mouse position as a point on the screen of the window.
QPoint scene_global_mouse(QWindow* window);

// ---- Info (scene_info.cpp) -----------------------------------------------------------------------

void scene_drawinfo_narrow(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                           tl::gridphoto_t* photo);
void scene_drawinfo_wide(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                         tl::gridphoto_t* photo);
// The histogram plot, `rows` frame heights tall; nothing until it is loaded.
void scene_drawphotohistogram(scene_t& obj, tl::gridphoto_t* photo, int rows);
// True when a window of that width takes the wide layout (current style).
bool sceneinfo_is_wide(float window_width);
// The name shown: the user's name, else the computed one.
const tl::string_t& sceneinfo_name(const tl::gridphoto_t& photo);
// The name as it fits `width` pixels in the current font: true with the
// whole name, or false with its middle given up to "..." (characters kept
// whole), "..." alone when nothing more fits.
bool sceneinfo_fit_name(const tl::string_t& name, float width, tl::string_t& out);
// "%u x %u", with the format's name after a space (narrow) or a line break
// (wide) unless the format is Unknown.
void sceneinfo_size_line(const tl::gridphoto_t& photo, bool wide, tl::string_t& out);

// ---- Filmstrip (scene_filmstrip.cpp) -------------------------------------------------------------

struct filmstripgeometry_t {
  float cell_width;
  float step;          // cell width + spacing
  uint64_t first;      // first row drawn
  uint64_t end;        // one past the last row drawn
  float before_width;  // spacer before the first drawn cell (0: none)
  float after_width;   // spacer after the last drawn cell (0: none)
};

// Cell width from the strip's height and the photos' orientations counted
// by the scene: 1.5 h all landscape, 2 h / 3 all portrait, h mixed.
float scenefilmstrip_cell_width(float height, uint64_t num_portrait, uint64_t num_landscape);
void scenefilmstrip_geometry(uint64_t n, float cell_width, float spacing, float scroll_x, float available_width,
                             filmstripgeometry_t& out);
// The scroll that puts row i's middle at the view's middle.
float scenefilmstrip_scroll_to(uint64_t i, float cell_width, float spacing, float available_width, float max_scroll);
// The least height of a window showing the strip, in the current style and
// font: its type row, paddings and scroll bar around cells
// SCENEFILMSTRIP_LEAST_CELL frame heights tall.
constexpr float SCENEFILMSTRIP_LEAST_CELL = 3.0f;
float scenefilmstrip_least_height();
// "CARD", "DISK" or "NETWORK" for a photo's placeholder.
const char* scenefilmstrip_label(const tl::gridphoto_t& photo);

// ---- Cameras (scene_cameras.cpp) -----------------------------------------------------------------

// ceil(sqrt n) columns and ceil(n / columns) rows, in single precision.
void scenecameras_grid(uint64_t n, int& columns, int& rows);
// The photo a cell shows: the scene's when it is this camera's (remembered
// for when the scene moves on), else the remembered one, else the camera's
// newest; null for none (the cell then shows live view).
tl::gridphoto_t* scenecameras_photo(scene_t& obj, tl::gridcamera_t* camera);
// A camera's label as it fits `width` pixels in the current font: true with
// the whole label, or false with it cut so that what tells the cameras apart
// stays: the serial's tail after the label's last separator (" · ") whole,
// after as much of the name as fits and "..." ("D5...0_17"), else the tail
// alone ("0_17"), else its last characters ("17"). A label without a
// separator gives up its middle as the Info window's names do.
bool scenecameras_fit_label(const tl::string_t& label, float width, tl::string_t& out);

// ---- Debug (scene_debug.cpp) ---------------------------------------------------------------------

// "<prefix>_memdump.csv" in the data folder.
void scenedebug_memdump_file(tl::string_t& out);
