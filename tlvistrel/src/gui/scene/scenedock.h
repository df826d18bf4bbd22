// The scene's dock layer drawn over the interface library: the host window
// "WINDOW Dockspace" under the scene's windows, with a splitter in the gap of
// each split and the tab bars, each window placed on its rectangle of the
// tree (scenedocktree.h), and the drag that moves a window.
//
// A window moves by a drag of its title row (its type menu, which shows its
// name, or the free part beside it) or of its tab; while it is dragged the
// squares the tree offers are drawn over the node under the mouse and the
// display's edges, with the part of the display a drop there would give it,
// and the drop lands when the button is let go. A floating window moves by
// the same drag and is resized at its border. Every change of the tree is
// stored for the view's settings file (scenedockini.h). GUI thread only.
#pragma once

#include <cstdint>

#include "gui/scene/scenedocktree.h"
#include "gui/scene/scenelayout.h"
#include "imgui.h"
#include "tl/image/geometry.h"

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
