// The tree of the scene's dock layer: where its five windows sit, with no
// interface library under it.
//
// A tree of at most nine nodes over the display: a split divides its area
// between two children by a share, a leaf holds one or more windows as tabs
// (a leaf of one window shows no tab bar); a window may also float above the
// tree. scenedock_reset builds the default from the two panel toggles (the
// filmstrip strip the bottom fifth; the tool column the left fifth above it,
// divided 30 / 35 / 35 % from top to bottom).
//
// A drop of a dragged window on one of the squares offered over the leaf
// under the mouse joins that leaf as a tab (the centre) or splits it, taking
// half of it (an edge); the display's own edges split the whole tree; a drop
// anywhere else floats the window where it was let go. A node a move empties
// goes, and its sibling takes its place.
//
// The drawing and the drag over the interface library are scenedock.h's; the
// tree's text in the view's settings file is scenedockini.h's. GUI thread
// only.
#pragma once

#include <cstdint>

#include "gui/scene/scenelayout.h"
#include "tl/image/geometry.h"

constexpr int SCENEDOCK_MAX_NODES = 2 * SCENELAYOUT_NUM_WINDOWS - 1;
// The gap between neighbouring windows, where the splitters are.
constexpr float SCENEDOCK_GAP = 4.0f;
// The least extent a splitter leaves a window.
constexpr float SCENEDOCK_MIN_SIZE = 48.0f;
// The least size of a floating window.
constexpr float SCENEDOCK_MIN_FLOAT_WIDTH = 160.0f;
constexpr float SCENEDOCK_MIN_FLOAT_HEIGHT = 100.0f;

struct scenedocknode_t {
  int8_t first;       // child node (top or left); -1 for a leaf
  int8_t second;      // child node (bottom or right); -1 for a leaf
  bool side_by_side;  // the children sit left and right, else top and bottom
  float ratio;        // the first child's share of the node's extent
  int8_t num_tabs;    // a leaf's windows, in tab order
  int8_t tabs[SCENELAYOUT_NUM_WINDOWS];
  int8_t active;  // the leaf's window shown
};

inline bool scenedocknode_is_split(const scenedocknode_t& n) { return n.first >= 0; }

// Where a drop puts the dragged window: into `node` (its centre: a tab), at
// one of its edges (a split, the new node half of it), or floating.
enum scenedockside_t {
  SCENEDOCKSIDE_Float,
  SCENEDOCKSIDE_Centre,
  SCENEDOCKSIDE_Left,
  SCENEDOCKSIDE_Right,
  SCENEDOCKSIDE_Top,
  SCENEDOCKSIDE_Bottom,
};

struct scenedocktarget_t {
  int node;  // -1: the whole area (an empty tree, or the display's edges)
  scenedockside_t side;
};

struct scenedockdrag_t {
  int8_t window;  // the window dragged; -1 when none
  float grab_x;   // where it was taken, from its rectangle's top left
  float grab_y;
  float width;  // its size when taken
  float height;
};

struct scenedock_t {
  int32_t num_nodes;  // node 0 is the root; 0 when every window floats
  bool filmstrip;     // the toggles the tree was built for
  bool toolpanels;
  scenedocknode_t nodes[SCENEDOCK_MAX_NODES];
  bool floating[SCENELAYOUT_NUM_WINDOWS];
  tl::rect_t floats[SCENELAYOUT_NUM_WINDOWS];  // a floating window's rectangle
  scenedockdrag_t drag;
  // The least height each window needs to show its content, beyond
  // SCENEDOCK_MIN_SIZE (0: none), and the interface's frame height (a tab
  // bar's height; a drop square's side is one and a half of it): the scene
  // sets them before each compute. Splits keep the least heights while the
  // display has room, whatever their shares.
  float least_heights[SCENELAYOUT_NUM_WINDOWS];
  float frame_height;
  // This frame's geometry (scenedock_compute): each node's rectangle and the
  // rectangle each shown window is drawn in; empty for a window not shown
  // (a tab behind another, or one the toggles leave out).
  tl::rect_t area;
  tl::rect_t node_rects[SCENEDOCK_MAX_NODES];
  tl::rect_t windows[SCENELAYOUT_NUM_WINDOWS];
};

void scenedock_init(scenedock_t& obj);
// The default tree for the two toggles; nothing floats.
void scenedock_reset(scenedock_t& obj, bool filmstrip, bool toolpanels);
// Whether the toggles show a window at all: window 0 always, 1 with the
// filmstrip strip, 2 to 4 with the tool panels.
bool scenedock_is_present(bool filmstrip, bool toolpanels, uint32_t window);
// True when the tree is whole (every node reached once from the root, the
// leaves holding tabs, every share strictly between 0 and 1) and each window
// the toggles show sits in exactly one leaf or floats, and no other does.
bool scenedock_is_valid(const scenedock_t& obj);
// The node and window rectangles of an area (whole pixels); floating windows
// are kept inside it.
void scenedock_compute(scenedock_t& obj, const tl::rect_t& area);
// The leaf holding a window; -1 when it floats or is not present.
int scenedock_leaf_of(const scenedock_t& obj, uint32_t window);
bool scenedock_is_docked(const scenedock_t& obj, uint32_t window);
// The window is drawn this frame (it has a rectangle).
bool scenedock_is_shown(const scenedock_t& obj, uint32_t window);

// ---- Changes of the tree ----------------------------------------------------------------------

// Moves a docked or floating window to a target; false (nothing changed)
// for a target that does not exist or would change nothing.
bool scenedock_drop(scenedock_t& obj, uint32_t window, const scenedocktarget_t& target);
// Floats a window at a rectangle (kept to the least size).
bool scenedock_float(scenedock_t& obj, uint32_t window, const tl::rect_t& rect);
// A floating window's rectangle as the user left it at its border; false
// when it does not float, the rectangle is no usable one or nothing changed.
bool scenedock_resize_float(scenedock_t& obj, uint32_t window, const tl::rect_t& rect);
// Brings a tab to the front of its leaf.
bool scenedock_activate(scenedock_t& obj, uint32_t window);
// A splitter left the first child of split `node` `first_size` pixels of
// the node's `extent`: the share that follows; false when it is unchanged
// or not strictly between 0 and 1.
bool scenedock_set_share(scenedock_t& obj, int node, float first_size, float extent);

// ---- Targets of a drag ------------------------------------------------------------------------

// A drop square a drag offers and where a drop on it puts the window.
struct scenedockoffer_t {
  scenedocktarget_t target;
  tl::rect_t square;
};
// The display's four edges, then a leaf's centre and four edges.
constexpr int SCENEDOCK_MAX_OFFERS = 9;

// The squares offered while `window` is dragged with the mouse at (x, y):
// the area's centre while the tree is empty; else the display's edges while
// the tree is split (or holds more than the window), then the centre and
// edges of the leaf under the point (not the window's own leaf when it is
// alone there). Their number.
int scenedock_offers(const scenedock_t& obj, uint32_t window, float x, float y,
                     scenedockoffer_t (&out)[SCENEDOCK_MAX_OFFERS]);
// The target under a point while `window` is dragged: the first offered
// square holding it, else floating.
scenedocktarget_t scenedock_target(const scenedock_t& obj, uint32_t window, float x, float y);
// The part of the display a drop on the target gives the window; false for
// floating.
bool scenedock_target_area(const scenedock_t& obj, const scenedocktarget_t& target, tl::rect_t& out);
// The floating rectangle the dragged window takes with the mouse at (x, y):
// its size when taken (at least the least size), held where it was taken,
// inside the display.
tl::rect_t scenedock_drag_rect(const scenedock_t& obj, float x, float y);

// ---- Geometry of a frame, for the splitters and tab bars ----------------------------------------

// Where split `node` divides its rectangle `r`: at its share, moved so that
// each side keeps its least extent while there is room for both, else
// shared in proportion to them; a whole pixel.
float scenedock_boundary(const scenedock_t& obj, int node, const tl::rect_t& r);
// The two halves of split `node` over `r`, at its boundary.
void scenedock_halves(const scenedock_t& obj, int node, const tl::rect_t& r, tl::rect_t& first, tl::rect_t& second);
// The least extent of a subtree along a split's axis: a leaf's height is
// that of its neediest tab, with the tab bar when it has several.
float scenedock_least(const scenedock_t& obj, int node, bool side_by_side);
// The tab bar along the top of a leaf of several windows; false for any
// other node.
bool scenedock_tabbar(const scenedock_t& obj, int node, tl::rect_t& out);

// ---- A tree built node by node (the settings reader) -------------------------------------------

// A leaf of one window, in front.
scenedocknode_t scenedock_leaf(int window);
// Appends a node; its index, or -1 (and an assertion) when the tree is full.
int scenedock_append(scenedock_t& obj, const scenedocknode_t& node);
// A usable share: finite and strictly between 0 and 1.
bool scenedock_is_share(float ratio);
