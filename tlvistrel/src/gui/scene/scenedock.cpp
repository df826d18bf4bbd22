// The scene's dock layer drawn over the interface library (scenedock.h).
//
// [SECTION] Host window, splitters and tabs
// [SECTION] Windows and the drag
#include "gui/scene/scenedock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "appenums.h"
#include "gui/scene/scenedockini.h"
#include "gui/scene/scenegeometry.h"
#include "imgui_internal.h"
#include "tl/core/debug.h"

// ---- [SECTION] Host window, splitters and tabs --------------------------------------------------

namespace {

// One splitter per split, each in the gap its boundary leaves. Sizes are whole
// pixels: the splitter's own checks compare them with the minimums exactly.
bool draw_splitters(scenedock_t& obj, int node, const tl::rect_t& r) {
  const scenedocknode_t& n = obj.nodes[node];
  if (!scenedocknode_is_split(n)) return false;
  const float start = n.side_by_side ? r.left : r.top;
  const float end = n.side_by_side ? r.right : r.bottom;
  const float extent = end - start;
  // The boundary is already clamped to the halves' minimums, so the drawn place can differ from
  // the stored ratio. Only a pull on the splitter writes a share back; a display that is too small
  // for a while leaves the ratio as it was.
  const float at = scenedock_boundary(obj, node, r);
  const float half_gap = SCENEDOCK_GAP * 0.5f;
  float size1 = at - half_gap - start;
  float size2 = end - at - half_gap;
  const float before = size1;
  // The node index keeps the splitters' ids apart, since they are all made in the same host
  // window.
  ImGui::PushID(node);
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  const float min1 = scenedock_least(obj, n.first, n.side_by_side),
              min2 = scenedock_least(obj, n.second, n.side_by_side);
  if (n.side_by_side)
    ImGui_splitter_v(SCENEDOCK_GAP, &size1, &size2, min1, min2, tl::rect_height(r));
  else
    ImGui_splitter_h(SCENEDOCK_GAP, &size1, &size2, min1, min2, tl::rect_width(r));
  ImGui::PopID();
  // The share is set only when the splitter moved size1. With a gap of 4, a first size of 248 in
  // an extent of 1000 is stored as (248 + 2) / 1000 = 0.25, which puts the boundary back at 250 on
  // the next call.
  bool changed = size1 != before && scenedock_set_share(obj, node, size1, extent);
  tl::rect_t a, b;
  // The halves are taken after the share is set, so the splitters below already follow this
  // frame's boundary.
  scenedock_halves(obj, node, r, a, b);
  // The recursive call stands before the || so that it runs even when a change was already seen;
  // the other way round, the splitters below would be skipped for that frame.
  changed = draw_splitters(obj, n.first, a) || changed;
  changed = draw_splitters(obj, n.second, b) || changed;
  return changed;
}

// Starts a drag of the window when the current item is pulled past the
// drag threshold.
void grab(scenedock_t& obj, uint32_t window) {
  if (window >= SCENELAYOUT_NUM_WINDOWS) return;
  // One drag runs at a time, and the test reads ImGui's last item, so the call must come straight
  // after the item that serves as the handle.
  if (obj.drag.window >= 0 || !ImGui::IsItemActive() || !ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return;
  const tl::rect_t& r = obj.windows[window];
  const ImVec2 click = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  // The grab point is measured from where the button went down, not from the mouse now, which is
  // already past the threshold. A click at x 130 in a window that starts at 100 gives 30, and
  // scenedock_drag_rect keeps the window that far left of the mouse.
  obj.drag = scenedockdrag_t{int8_t(window), click.x - r.left, click.y - r.top, tl::rect_width(r), tl::rect_height(r)};
}

bool draw_tabs(scenedock_t& obj, int node, const scenelayout_t& layout) {
  tl::rect_t bar;
  // A split and a leaf with a single tab have no bar. The bar comes from node_rects, so
  // scenedock_compute must have run on this tree first.
  if (!scenedock_tabbar(obj, node, bar) || tl::rect_width(bar) < 1.0f || tl::rect_height(bar) < 1.0f) return false;
  const scenedocknode_t& n = obj.nodes[node];
  const ImGuiStyle& style = ImGui::GetStyle();
  bool changed = false;
  float x = bar.left;
  // This extra id level keeps a node's tabs apart from its splitter, which pushes the same node
  // index in the same window.
  ImGui::PushID("tabs");
  ImGui::PushID(node);
  for (int t = 0; t < n.num_tabs && x < bar.right; ++t) {
    const int w = n.tabs[t];
    const char* label = tl::string_cstr(scenewindowtype_to_str(layout.windows[w].type));
    // The last tab that fits is cut at the bar's right end, and tabs beyond it are not drawn.
    const float width = std::min(bar.right - x, ImGui::CalcTextSize(label).x + 2.0f * style.FramePadding.x);
    if (width < 1.0f) break;
    ImGui::PushID(w);
    ImGui::SetCursorScreenPos(ImVec2(x, bar.top));
    ImGui::InvisibleButton("##tab", ImVec2(width, tl::rect_height(bar)));
    const bool hovered = ImGui::IsItemHovered();
    // The press itself brings the tab to the front, and the same press may then grow into a drag.
    // Pressing the front tab reports no change, so nothing is stored for it.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && scenedock_activate(obj, uint32_t(w))) changed = true;
    grab(obj, uint32_t(w));
    ImGui::PopID();
    tl::rect_t tab;
    tl::rect_set(tab, x, bar.top, x + width, bar.bottom);
    const int colour = n.active == w ? ImGuiCol_TabActive : hovered ? ImGuiCol_TabHovered : ImGuiCol_Tab;
    ImGui_draw_fill(tab, rgba_make(colour));
    tl::string_scope text;
    tl::string_set(text, label);
    // The theme's tab colours lie close together: the back tabs' names are
    // dimmed so the front one reads at a glance.
    ImGui_draw_text(text, tab, rgba_make(n.active == w || hovered ? ImGuiCol_Text : ImGuiCol_TextDisabled));
    x += width + 1.0f;
  }
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

}  // namespace

bool scenedock_draw(scenedock_t& obj, const tl::rect_t& area, const scenelayout_t& layout) {
  ImGui::SetNextWindowPos(ImVec2(area.left, area.top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(tl::rect_width(area), tl::rect_height(area)), ImGuiCond_Always);
  // Begin reads these style values, so they are pushed before it and popped right after it,
  // leaving the host's contents with the normal style.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // The host has to stay behind the windows that cover it: it draws no background, and a click on
  // a splitter or tab does not raise it.
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("WINDOW Dockspace", nullptr, flags);
  ImGui::PopStyleVar(3);
  // Under every docked window, whenever it was made: ImGui puts a new window
  // that keeps its place on focus at the back, so one docked later (a panel
  // switched on) would otherwise lie under the host and never see the mouse.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* host = ImGui::GetCurrentWindow();
  // Windows[0] is the back of the display order. The test avoids moving the host when it is there
  // already.
  if (g.Windows.Size > 0 && g.Windows[0] != host) ImGui::BringWindowToDisplayBack(host);
  bool changed = obj.num_nodes > 0 && draw_splitters(obj, 0, area);
  // Each node is asked for its bar, and draw_tabs is called before the || so that an earlier
  // change does not hide the remaining bars.
  for (int i = 0; i < obj.num_nodes; ++i) changed = draw_tabs(obj, i, layout) || changed;
  ImGui::End();
  if (changed) scenedock_store(obj);
  return changed;
}

// ---- [SECTION] Windows and the drag -------------------------------------------------------------

void scenedock_place(const scenedock_t& obj, uint32_t window) {
  if (!TL_ASSERT(window < SCENELAYOUT_NUM_WINDOWS)) return;
  const tl::rect_t& r = obj.windows[window];
  // The place is forced on every frame, so a size the user pulls at a border lasts only because
  // scenedock_window_end copies it into the tree.
  ImGui::SetNextWindowPos(ImVec2(r.left, r.top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(tl::rect_width(r), tl::rect_height(r)), ImGuiCond_Always);
}

ImGuiWindowFlags scenedock_window_flags(const scenedock_t& obj, uint32_t window) {
  const ImGuiWindowFlags common = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoTitleBar |
                                  ImGuiWindowFlags_NoSavedSettings;
  // Only a floating window may be resized and raised by a click. A docked one takes its size from
  // the splitters, and raising it could cover a floating window.
  if (window < SCENELAYOUT_NUM_WINDOWS && obj.floating[window]) return common;
  return common | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBringToFrontOnFocus;
}

void scenedock_grab_item(scenedock_t& obj, uint32_t window) { grab(obj, window); }

void scenedock_window_end(scenedock_t& obj, uint32_t window, const tl::rect_t& title) {
  if (window >= SCENELAYOUT_NUM_WINDOWS) return;
  // ImGui does not accept an invisible button without a size, so a row with no free part gets no
  // handle.
  if (tl::rect_width(title) >= 1.0f && tl::rect_height(title) >= 1.0f) {
    // The cursor is put back afterwards, so the handle does not shift what the caller lays out
    // next.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(title.left, title.top));
    ImGui::InvisibleButton("##scenewindowtitle", ImVec2(tl::rect_width(title), tl::rect_height(title)));
    grab(obj, window);
    ImGui::SetCursorScreenPos(cursor);
  }
  // A floating window's border resizes it: what the user left is kept.
  if (obj.floating[window] && obj.drag.window != int8_t(window)) {
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    tl::rect_t now;
    tl::rect_set(now, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    if (scenedock_resize_float(obj, window, now)) scenedock_store(obj);
  }
}

namespace {

ImU32 colour(int style_colour, float alpha) {
  ImVec4 c = ImGui::GetStyleColorVec4(style_colour);
  // The given alpha scales the theme's own, so a colour that is already translucent stays so.
  c.w *= alpha;
  return ImGui::GetColorU32(c);
}

void draw_square(ImDrawList* list, const tl::rect_t& r, bool hot) {
  list->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), colour(ImGuiCol_Button, hot ? 1.0f : 0.8f));
  list->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), colour(ImGuiCol_Text, hot ? 1.0f : 0.6f), 0.0f, 0,
                hot ? 2.0f : 1.0f);
}

// Floating windows above the docked ones, in the order they had.
void floats_to_front(const scenedock_t& obj, const scenelayout_t& layout) {
  ImGuiWindow* docked_top = nullptr;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  int top = -1;
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    if (obj.floating[w]) continue;
    ImGuiWindow* win = ImGui::FindWindowByName(tl::string_cstr(layout.windows[w].name));
    if (!win) continue;
    // A higher index in g.Windows is nearer the front, so the loop ends with the index of the
    // frontmost docked window.
    const int at = g.Windows.index_from_ptr(g.Windows.find(win));
    if (at > top) {
      top = at;
      docked_top = win;
    }
  }
  if (!docked_top) return;
  for (int i = 0; i < g.Windows.Size;) {
    ImGuiWindow* win = g.Windows[i];
    bool is_float = false;
    for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS && !is_float; ++w)
      is_float = obj.floating[w] && std::strcmp(win->Name, tl::string_cstr(layout.windows[w].name)) == 0;
    // Moving a window to the front shifts the later ones down, so top drops by one and i stays.
    // With A and C floating in A B C D, top is 3: A moves to give B C D A, then C to give B D A C.
    // Each move lowers top, which ends the loop.
    if (is_float && i < top) {
      ImGui::BringWindowToDisplayFront(win);
      --top;
      continue;
    }
    ++i;
  }
}

}  // namespace

bool scenedock_end_frame(scenedock_t& obj, const scenelayout_t& layout) {
  floats_to_front(obj, layout);
  const int8_t window = obj.drag.window;
  if (window < 0) return false;
  const ImGuiIO& io = ImGui::GetIO();
  // The button's state is read rather than a release event, so a release that happened while the
  // pointer was away still ends the drag.
  const bool released = !io.MouseDown[ImGuiMouseButton_Left];
  if (!ImGui::IsMousePosValid()) {
    // The pointer went away (a modal dialog, the window left): no drop.
    if (released) obj.drag.window = -1;
    return false;
  }
  const ImVec2 mouse = io.MousePos;
  const scenedocktarget_t target = scenedock_target(obj, uint32_t(window), mouse.x, mouse.y);
  const tl::rect_t at_mouse = scenedock_drag_rect(obj, mouse.x, mouse.y);
  if (released) {
    // The drag ends before the drop is tried, so a refused drop ends it too.
    obj.drag.window = -1;
    const bool changed = target.side == SCENEDOCKSIDE_Float ? scenedock_float(obj, uint32_t(window), at_mouse)
                                                            : scenedock_drop(obj, uint32_t(window), target);
    if (changed) scenedock_store(obj);
    return changed;
  }
  // A floating window follows the mouse while it is dragged.
  if (obj.floating[window] && target.side == SCENEDOCKSIDE_Float) {
    obj.floats[window] = at_mouse;
    obj.windows[window] = at_mouse;
  }
  ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  ImDrawList* list = ImGui::GetForegroundDrawList();
  tl::rect_t preview;
  // There is no area for a drop that would float. A docked window then gets an outline of its
  // future place, while a floating one is itself seen moving.
  if (scenedock_target_area(obj, target, preview))
    list->AddRectFilled(ImVec2(preview.left, preview.top), ImVec2(preview.right, preview.bottom),
                        colour(ImGuiCol_ButtonHovered, 0.35f));
  else if (!obj.floating[window])
    list->AddRect(ImVec2(at_mouse.left, at_mouse.top), ImVec2(at_mouse.right, at_mouse.bottom),
                  colour(ImGuiCol_ButtonActive, 1.0f), 0.0f, 0, 2.0f);
  scenedockoffer_t offers[SCENEDOCK_MAX_OFFERS];
  // The same window and mouse go in as for the target above, so the square drawn hot is the one a
  // release would use. Node and side are both compared, because a leaf and the display's edges
  // offer the same sides.
  const int num_offers = scenedock_offers(obj, uint32_t(window), mouse.x, mouse.y, offers);
  for (int i = 0; i < num_offers; ++i)
    draw_square(list, offers[i].square, offers[i].target.node == target.node && offers[i].target.side == target.side);
  return false;
}
