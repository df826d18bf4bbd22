// The scene's dock layer: where its five windows sit.
//
// The interface library of this build has no docking, so the scene keeps
// its own fixed layout: a tree of at most nine nodes whose splits divide the
// display, built by scenedock_reset from the two panel toggles with the
// default shares (the filmstrip strip the bottom fifth; the tool column the
// left fifth above it, divided 30 / 35 / 35 % from top to bottom). Each frame
// the leaves become window rectangles with a gap between neighbours; the
// host window "WINDOW Dockspace" under the windows draws one splitter per
// split in those gaps, and dragging one changes only its share.
//
// The shares persist in the view's ImGui settings file under the section
// [SceneDock][Layout], read by a settings handler that the GPU device's
// context hook registers on each new context (scenedock_context_hook) before
// its first frame loads the file. GUI thread only.
#pragma once

#include <cstdint>

#include "gui/scene/scenelayout.h"
#include "imgui.h"
#include "tl/image/geometry.h"

struct ImGuiContext;

constexpr int SCENEDOCK_MAX_NODES = 9;
// The gap between neighbouring windows, where the splitters are.
constexpr float SCENEDOCK_GAP = 4.0f;
// The least extent a splitter leaves a window.
constexpr float SCENEDOCK_MIN_SIZE = 48.0f;

struct scenedocknode_t {
  int8_t first;       // child node (top or left); -1 for a leaf
  int8_t second;      // child node (bottom or right); -1 for a leaf
  int8_t window;      // a leaf's scene window index; -1 for a split
  bool side_by_side;  // the children sit left and right, else top and bottom
  float ratio;        // the first child's share of the node's extent
};

struct scenedock_t {
  int32_t num_nodes;  // node 0 is the root
  bool filmstrip;     // the toggles the tree was built for
  bool toolpanels;
  scenedocknode_t nodes[SCENEDOCK_MAX_NODES];
  // This frame's window rectangles (scenedock_compute); empty when a window
  // is not docked.
  tl::rect_t windows[SCENELAYOUT_NUM_WINDOWS];
};

// Where the settings file stands for the current context's dock layer.
enum scenedockstored_t { SCENEDOCKSTORED_None, SCENEDOCKSTORED_Valid, SCENEDOCKSTORED_Invalid };

void scenedock_init(scenedock_t& obj);
// The default tree for the two toggles.
void scenedock_reset(scenedock_t& obj, bool filmstrip, bool toolpanels);
// True when the tree has the shape of the default for its toggles and every
// share lies strictly between 0 and 1.
bool scenedock_is_valid(const scenedock_t& obj);
// The window rectangles of an area (whole pixels).
void scenedock_compute(scenedock_t& obj, const tl::rect_t& area);
bool scenedock_is_docked(const scenedock_t& obj, uint32_t window);
// The host window over the area with its splitters (inside a frame); true
// when a share changed, which is then stored for the settings file.
bool scenedock_draw(scenedock_t& obj, const tl::rect_t& area);
// Places the next ImGui window on the docked window's rectangle.
void scenedock_place(const scenedock_t& obj, uint32_t window);
// The flags of a docked window: fixed in place, no title, not saved.
ImGuiWindowFlags scenedock_window_flags();

// ---- Settings file -------------------------------------------------------------------------

// Registers the settings handler "SceneDock" on a new context (a
// gpucontexthook_t: called before the context's first frame).
void scenedock_context_hook(void* user, ImGuiContext* context, uint32_t view_index);
// The layout the current context's settings file held; `out` gets it when valid.
scenedockstored_t scenedock_fetch(scenedock_t& out);
// Keeps the layout for the current context's settings file and marks it for
// saving; nothing without the handler.
void scenedock_store(const scenedock_t& obj);
