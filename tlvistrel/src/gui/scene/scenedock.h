// The scene's dock layer: where its five windows sit.
//
// The interface library of this build has no docking, so the scene keeps
// its own: a tree of at most nine nodes over the display, whose splits
// divide a node's area between two children by a share and whose leaves
// hold one or more windows as tabs (a leaf of one window shows no tab bar),
// and windows that float above the tree. scenedock_reset builds the default
// from the two panel toggles (the filmstrip strip the bottom fifth; the tool
// column the left fifth above it, divided 30 / 35 / 35 % from top to
// bottom). The host window "WINDOW Dockspace" under the windows draws a
// splitter in the gap of each split and the tab bars.
//
// A window moves by a drag of its title row (its type menu, which shows its
// name, or the free part beside it) or of its tab: dropped on one of the targets drawn over the node
// under the mouse it joins that node as a tab (the centre) or splits it,
// taking half of it (an edge); the display's own edges split the whole
// tree; dropped anywhere else it floats where it was let go, movable by the
// same drag and resizable at its border. A node a move empties goes, and its
// sibling takes its place.
//
// The tree persists in the view's ImGui settings file under the section
// [SceneDock][Layout], read by a settings handler that the GPU device's
// context hook registers on each new context (scenedock_context_hook) before
// its first frame loads the file; scenedock_parse reads the section's lines
// and refuses any it cannot use whole. GUI thread only.
#pragma once

#include <cstdint>

#include "gui/scene/scenelayout.h"
#include "imgui.h"
#include "tl/image/geometry.h"

struct ImGuiContext;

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
  // SCENEDOCK_MIN_SIZE (0: none); the scene sets them before each compute.
  // Splits keep them while the display has room, whatever their shares.
  float least_heights[SCENELAYOUT_NUM_WINDOWS];
  // This frame's geometry (scenedock_compute): each node's rectangle and the
  // rectangle each shown window is drawn in; empty for a window not shown
  // (a tab behind another, or one the toggles leave out).
  tl::rect_t area;
  tl::rect_t node_rects[SCENEDOCK_MAX_NODES];
  tl::rect_t windows[SCENELAYOUT_NUM_WINDOWS];
};

// Where the settings file stands for the current context's dock layer.
enum scenedockstored_t { SCENEDOCKSTORED_None, SCENEDOCKSTORED_Valid, SCENEDOCKSTORED_Invalid };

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
// Brings a tab to the front of its leaf.
bool scenedock_activate(scenedock_t& obj, uint32_t window);
// The target under a point while `window` is dragged: the centre or an edge
// of the leaf under it (not the window's own leaf when it is alone there),
// an edge of the display while the tree is split, the area while the tree
// is empty, else floating.
scenedocktarget_t scenedock_target(const scenedock_t& obj, uint32_t window, float x, float y);
// The part of the display a drop on the target gives the window; false for
// floating.
bool scenedock_target_area(const scenedock_t& obj, const scenedocktarget_t& target, tl::rect_t& out);

// ---- Inside a frame ---------------------------------------------------------------------------

// The host window over the area with its splitters and tab bars; true when
// a share or the front tab changed, which is then stored for the settings
// file.
bool scenedock_draw(scenedock_t& obj, const tl::rect_t& area, const scenelayout_t& layout);
// Places the next ImGui window on the window's rectangle.
void scenedock_place(const scenedock_t& obj, uint32_t window);
// The flags of a docked window (fixed in place, no title, not saved) or a
// floating one (resizable, brought to the front when clicked).
ImGuiWindowFlags scenedock_window_flags(const scenedock_t& obj, uint32_t window);
// Starts a drag of the window when the last item is pulled past the drag
// threshold: its type menu, which shows its name, is a title too.
void scenedock_grab_item(scenedock_t& obj, uint32_t window);
// Inside the window's ImGui window, after its content: `title` is the free
// part of its top row, a handle that starts a drag; a floating window's
// size and place as the user left them are kept.
void scenedock_window_end(scenedock_t& obj, uint32_t window, const tl::rect_t& title);
// After every window: the drag's targets and where the window would go,
// drawn over everything, and the drop when the button is let go; true when
// the tree changed (stored for the settings file). Floating windows are
// kept above the docked ones.
bool scenedock_end_frame(scenedock_t& obj, const scenelayout_t& layout);

// ---- Settings file -------------------------------------------------------------------------

// Registers the settings handler "SceneDock" on a new context (a
// gpucontexthook_t: called before the context's first frame).
void scenedock_context_hook(void* user, ImGuiContext* context, uint32_t view_index);
// Reads the lines of a [SceneDock][Layout] section (without its header);
// `out` gets the layout when it is valid, `why` (when given) what is wrong
// otherwise. The section of an earlier release (panel toggles and the
// default tree's shares) still reads.
scenedockstored_t scenedock_parse(const char* lines, scenedock_t& out, const char** why = nullptr);
// The layout the current context's settings file held; `out` gets it when
// valid, `why` what was wrong when not.
scenedockstored_t scenedock_fetch(scenedock_t& out, const char** why = nullptr);
// Keeps the layout for the current context's settings file and marks it for
// saving; nothing without the handler.
void scenedock_store(const scenedock_t& obj);
