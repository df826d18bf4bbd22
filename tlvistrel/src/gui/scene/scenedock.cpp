// The scene's dock layer (scenedock.h).
//
// [SECTION] Tree
// [SECTION] Changes of the tree
// [SECTION] Geometry
// [SECTION] Targets
// [SECTION] Host window, splitters and tabs
// [SECTION] Windows and the drag
// [SECTION] Settings file
#include "gui/scene/scenedock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appenums.h"
#include "gui/scene/scenegeometry.h"
#include "imgui_internal.h"
#include "tl/core/debug.h"

namespace {

// ---- [SECTION] Tree -----------------------------------------------------------------------------

bool is_split(const scenedocknode_t& n) { return n.first >= 0; }

scenedocknode_t leaf_node(int window) {
  scenedocknode_t n;
  std::memset(&n, 0, sizeof(n));
  n.first = n.second = -1;
  n.ratio = 0.5f;
  n.num_tabs = 1;
  for (int8_t& t : n.tabs) t = -1;
  n.tabs[0] = int8_t(window);
  n.active = int8_t(window);
  return n;
}

int add_node(scenedock_t& obj, const scenedocknode_t& n) {
  if (!TL_ASSERT(obj.num_nodes < SCENEDOCK_MAX_NODES)) return -1;
  obj.nodes[obj.num_nodes] = n;
  return obj.num_nodes++;
}

// Makes the leaf a split of two new leaves; the first child gets `ratio`.
void split(scenedock_t& obj, int node, bool side_by_side, float ratio, int first_window, int second_window, int& first,
           int& second) {
  first = add_node(obj, leaf_node(first_window));
  second = add_node(obj, leaf_node(second_window));
  if (first < 0 || second < 0) return;
  scenedocknode_t& n = obj.nodes[node];
  n.first = int8_t(first);
  n.second = int8_t(second);
  n.side_by_side = side_by_side;
  n.ratio = ratio;
  n.num_tabs = 0;
  n.active = -1;
}

// Copies the subtree of `node` into `to` in pre-order; map[old] = new.
int copy_tree(const scenedock_t& from, int node, scenedock_t& to, int* map, int depth) {
  if (node < 0 || node >= from.num_nodes || depth > SCENEDOCK_MAX_NODES || to.num_nodes >= SCENEDOCK_MAX_NODES)
    return -1;
  const int i = to.num_nodes++;
  to.nodes[i] = from.nodes[node];
  if (map) map[node] = i;
  if (is_split(from.nodes[node])) {
    const int a = copy_tree(from, from.nodes[node].first, to, map, depth + 1);
    const int b = copy_tree(from, from.nodes[node].second, to, map, depth + 1);
    to.nodes[i].first = int8_t(a);
    to.nodes[i].second = int8_t(b);
  }
  return i;
}

// Drops the nodes no longer reached from the root; the rest in pre-order.
void compact(scenedock_t& obj, int* map = nullptr) {
  scenedocknode_t before[SCENEDOCK_MAX_NODES];
  std::memcpy(before, obj.nodes, sizeof(before));
  scenedock_t from;
  from.num_nodes = obj.num_nodes;
  std::memcpy(from.nodes, before, sizeof(before));
  if (map)
    for (int i = 0; i < SCENEDOCK_MAX_NODES; ++i) map[i] = -1;
  obj.num_nodes = 0;
  if (from.num_nodes > 0) copy_tree(from, 0, obj, map, 0);
}

int parent_of(const scenedock_t& obj, int node) {
  for (int i = 0; i < obj.num_nodes; ++i)
    if (is_split(obj.nodes[i]) && (obj.nodes[i].first == node || obj.nodes[i].second == node)) return i;
  return -1;
}

bool has_tab(const scenedocknode_t& n, int window) {
  for (int t = 0; t < n.num_tabs; ++t)
    if (n.tabs[t] == window) return true;
  return false;
}

// Takes a window out of its leaf; a leaf left empty goes and its sibling
// takes the parent's place (before any compaction: `node` then names the
// node that holds what `node` held). False when it was in no leaf.
bool take_out(scenedock_t& obj, int window, int& node) {
  const int leaf = scenedock_leaf_of(obj, uint32_t(window));
  if (leaf < 0) return false;
  scenedocknode_t& n = obj.nodes[leaf];
  int at = 0;
  while (n.tabs[at] != window) ++at;
  for (int t = at; t + 1 < n.num_tabs; ++t) n.tabs[t] = n.tabs[t + 1];
  n.tabs[--n.num_tabs] = -1;
  if (n.active == window) n.active = n.num_tabs > 0 ? n.tabs[at < n.num_tabs ? at : n.num_tabs - 1] : -1;
  if (n.num_tabs > 0) return true;
  if (leaf == 0) {
    obj.num_nodes = 0;
    node = -1;
    return true;
  }
  const int parent = parent_of(obj, leaf);
  if (!TL_ASSERT(parent >= 0)) return true;
  const int sibling = obj.nodes[parent].first == leaf ? obj.nodes[parent].second : obj.nodes[parent].first;
  obj.nodes[parent] = obj.nodes[sibling];
  if (node == sibling) node = parent;
  return true;
}

bool valid_ratio(float r) { return std::isfinite(r) && r > 0.0f && r < 1.0f; }

// Every node reached once from `node`; the windows of the leaves counted.
bool valid_subtree(const scenedock_t& obj, int node, bool* seen, int* windows, int depth) {
  if (node < 0 || node >= obj.num_nodes || seen[node] || depth > SCENEDOCK_MAX_NODES) return false;
  seen[node] = true;
  const scenedocknode_t& n = obj.nodes[node];
  if (is_split(n))
    return valid_ratio(n.ratio) && n.second >= 0 && valid_subtree(obj, n.first, seen, windows, depth + 1) &&
           valid_subtree(obj, n.second, seen, windows, depth + 1);
  if (n.second >= 0 || n.num_tabs < 1 || n.num_tabs > SCENELAYOUT_NUM_WINDOWS) return false;
  bool active = false;
  for (int t = 0; t < n.num_tabs; ++t) {
    const int w = n.tabs[t];
    if (w < 0 || w >= SCENELAYOUT_NUM_WINDOWS) return false;
    ++windows[w];
    active = active || n.active == w;
  }
  return active;
}

bool valid_float(const tl::rect_t& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
         tl::rect_width(r) >= 1.0f && tl::rect_height(r) >= 1.0f;
}

}  // namespace

void scenedock_init(scenedock_t& obj) {
  std::memset(&obj, 0, sizeof(obj));
  scenedock_reset(obj, true, true);
}

void scenedock_reset(scenedock_t& obj, bool filmstrip, bool toolpanels) {
  obj.num_nodes = 0;
  obj.filmstrip = filmstrip;
  obj.toolpanels = toolpanels;
  obj.drag = scenedockdrag_t{-1, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    obj.floating[w] = false;
    tl::rect_init(obj.floats[w]);
    tl::rect_init(obj.windows[w]);
  }
  int main = add_node(obj, leaf_node(0));
  int first = 0, second = 0;
  if (filmstrip) {
    split(obj, main, false, 0.8f, 0, 1, first, second);
    main = first;
  }
  if (toolpanels) {
    split(obj, main, true, 0.2f, 2, 0, first, second);
    const int left = first;
    split(obj, left, false, 0.3f, 2, 3, first, second);
    const int middle = second;
    split(obj, middle, false, 0.5f, 3, 4, first, second);
  }
  compact(obj);
}

bool scenedock_is_present(bool filmstrip, bool toolpanels, uint32_t window) {
  if (window == 0) return true;
  if (window == 1) return filmstrip;
  return window < SCENELAYOUT_NUM_WINDOWS && toolpanels;
}

bool scenedock_is_valid(const scenedock_t& obj) {
  if (obj.num_nodes < 0 || obj.num_nodes > SCENEDOCK_MAX_NODES) return false;
  bool seen[SCENEDOCK_MAX_NODES] = {};
  int windows[SCENELAYOUT_NUM_WINDOWS] = {};
  if (obj.num_nodes > 0 && !valid_subtree(obj, 0, seen, windows, 0)) return false;
  for (int i = 0; i < obj.num_nodes; ++i)
    if (!seen[i]) return false;
  for (uint32_t w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    const int places = windows[w] + (obj.floating[w] ? 1 : 0);
    if (places != (scenedock_is_present(obj.filmstrip, obj.toolpanels, w) ? 1 : 0)) return false;
    if (obj.floating[w] && !valid_float(obj.floats[w])) return false;
  }
  return true;
}

int scenedock_leaf_of(const scenedock_t& obj, uint32_t window) {
  for (int i = 0; i < obj.num_nodes; ++i)
    if (!is_split(obj.nodes[i]) && has_tab(obj.nodes[i], int(window))) return i;
  return -1;
}

bool scenedock_is_docked(const scenedock_t& obj, uint32_t window) {
  return window < SCENELAYOUT_NUM_WINDOWS && scenedock_leaf_of(obj, window) >= 0;
}

bool scenedock_is_shown(const scenedock_t& obj, uint32_t window) {
  return window < SCENELAYOUT_NUM_WINDOWS && tl::rect_not_empty(obj.windows[window]);
}

// ---- [SECTION] Changes of the tree --------------------------------------------------------------

bool scenedock_drop(scenedock_t& obj, uint32_t window, const scenedocktarget_t& target) {
  if (window >= SCENELAYOUT_NUM_WINDOWS || !scenedock_is_present(obj.filmstrip, obj.toolpanels, window)) return false;
  if (target.side == SCENEDOCKSIDE_Float) return false;
  int node = target.node;
  const int own = scenedock_leaf_of(obj, window);
  if (node >= 0) {
    if (node >= obj.num_nodes || is_split(obj.nodes[node])) return false;
    if (node == own && (target.side == SCENEDOCKSIDE_Centre || obj.nodes[node].num_tabs == 1)) return false;
  } else if (obj.num_nodes == 0) {
    if (target.side != SCENEDOCKSIDE_Centre) return false;
  } else {
    if (target.side == SCENEDOCKSIDE_Centre) return false;
    // The display's edge of a tree that is this window alone changes nothing.
    if (obj.num_nodes == 1 && own == 0 && obj.nodes[0].num_tabs == 1) return false;
  }

  // Out of its old place first; the target follows the node it names.
  if (own >= 0) {
    take_out(obj, int(window), node);
  } else {
    obj.floating[window] = false;
  }
  int map[SCENEDOCK_MAX_NODES];
  compact(obj, map);
  if (node >= 0) node = map[node];

  if (obj.num_nodes == 0) {
    add_node(obj, leaf_node(int(window)));
    return true;
  }
  if (node < 0) node = 0;  // the display's edges split the whole tree
  if (target.side == SCENEDOCKSIDE_Centre) {
    scenedocknode_t& n = obj.nodes[node];
    n.tabs[n.num_tabs++] = int8_t(window);
    n.active = int8_t(window);
    return true;
  }
  const int moved = add_node(obj, obj.nodes[node]);
  const int added = add_node(obj, leaf_node(int(window)));
  if (moved < 0 || added < 0) return false;
  scenedocknode_t& n = obj.nodes[node];
  const bool before = target.side == SCENEDOCKSIDE_Left || target.side == SCENEDOCKSIDE_Top;
  n.first = int8_t(before ? added : moved);
  n.second = int8_t(before ? moved : added);
  n.side_by_side = target.side == SCENEDOCKSIDE_Left || target.side == SCENEDOCKSIDE_Right;
  n.ratio = 0.5f;
  n.num_tabs = 0;
  n.active = -1;
  compact(obj);
  return true;
}

bool scenedock_float(scenedock_t& obj, uint32_t window, const tl::rect_t& rect) {
  if (window >= SCENELAYOUT_NUM_WINDOWS || !scenedock_is_present(obj.filmstrip, obj.toolpanels, window)) return false;
  if (!valid_float(rect)) return false;
  tl::rect_t r = rect;
  r.right = std::max(r.right, r.left + SCENEDOCK_MIN_FLOAT_WIDTH);
  r.bottom = std::max(r.bottom, r.top + SCENEDOCK_MIN_FLOAT_HEIGHT);
  if (obj.floating[window] && tl::rect_eq(obj.floats[window], r)) return false;
  int node = -1;
  if (take_out(obj, int(window), node)) compact(obj);
  obj.floating[window] = true;
  obj.floats[window] = r;
  return true;
}

bool scenedock_activate(scenedock_t& obj, uint32_t window) {
  const int leaf = scenedock_leaf_of(obj, window);
  if (leaf < 0 || obj.nodes[leaf].active == int8_t(window)) return false;
  obj.nodes[leaf].active = int8_t(window);
  return true;
}

// ---- [SECTION] Geometry -------------------------------------------------------------------------

namespace {

float half_gap() { return SCENEDOCK_GAP * 0.5f; }

// The tab bar's height: a frame's, as the type menus are.
float tabbar_height() { return ImGui::GetCurrentContext() ? std::round(ImGui::GetFrameHeight()) : 24.0f; }

float least(const scenedock_t& obj, int node, bool side_by_side);

// Where a split divides its rectangle: at its share, moved so that each side
// keeps its least extent while there is room for both, else shared in
// proportion to them; a whole pixel.
float boundary(const scenedock_t& obj, const scenedocknode_t& n, const tl::rect_t& r) {
  const float start = n.side_by_side ? r.left : r.top;
  const float extent = n.side_by_side ? tl::rect_width(r) : tl::rect_height(r);
  const float a = least(obj, n.first, n.side_by_side) + half_gap();
  const float b = least(obj, n.second, n.side_by_side) + half_gap();
  float at = start + extent * n.ratio;
  if (a + b > extent)
    at = start + extent * a / (a + b);
  else
    at = std::min(std::max(at, start + a), start + extent - b);
  return std::round(at);
}

void halves(const scenedocknode_t& n, const tl::rect_t& r, float at, tl::rect_t& a, tl::rect_t& b) {
  tl::rect_set(a, r);
  tl::rect_set(b, r);
  if (n.side_by_side) {
    a.right = at;
    b.left = at;
  } else {
    a.bottom = at;
    b.top = at;
  }
}

// A leaf's rectangle less half the gap towards each neighbour; the
// display's edges keep theirs.
tl::rect_t inset(const tl::rect_t& r, const tl::rect_t& area) {
  tl::rect_t w = r;
  if (r.left > area.left) w.left += half_gap();
  if (r.top > area.top) w.top += half_gap();
  if (r.right < area.right) w.right -= half_gap();
  if (r.bottom < area.bottom) w.bottom -= half_gap();
  return w;
}

// The tab bar of a leaf of several windows, along its top.
bool tabbar_rect(const scenedock_t& obj, int node, tl::rect_t& out) {
  const scenedocknode_t& n = obj.nodes[node];
  if (is_split(n) || n.num_tabs < 2) return false;
  out = inset(obj.node_rects[node], obj.area);
  out.bottom = std::min(out.bottom, out.top + tabbar_height());
  return true;
}

void compute(scenedock_t& obj, int node, const tl::rect_t& r) {
  obj.node_rects[node] = r;
  const scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) {
    if (n.active < 0 || n.active >= SCENELAYOUT_NUM_WINDOWS) return;
    tl::rect_t& w = obj.windows[n.active];
    w = inset(r, obj.area);
    if (n.num_tabs > 1) w.top = std::min(w.bottom, w.top + tabbar_height());
    return;
  }
  tl::rect_t a, b;
  halves(n, r, boundary(obj, n, r), a, b);
  compute(obj, n.first, a);
  compute(obj, n.second, b);
}

// The least extent of a subtree along the split's axis: a leaf's height is
// that of its neediest tab, with the tab bar when it has several.
float least(const scenedock_t& obj, int node, bool side_by_side) {
  const scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) {
    float need = 0.0f;
    for (int t = 0; t < n.num_tabs && !side_by_side; ++t)
      if (n.tabs[t] >= 0 && n.tabs[t] < SCENELAYOUT_NUM_WINDOWS) need = std::max(need, obj.least_heights[n.tabs[t]]);
    if (need > 0.0f && n.num_tabs > 1) need += tabbar_height();
    return std::max(need, SCENEDOCK_MIN_SIZE);
  }
  const float a = least(obj, n.first, side_by_side), b = least(obj, n.second, side_by_side);
  return n.side_by_side == side_by_side ? a + b : (a > b ? a : b);
}

// A floating window stays inside the display, smaller when it must be.
void keep_inside(tl::rect_t& r, const tl::rect_t& area) {
  const float w = std::min(tl::rect_width(r), tl::rect_width(area));
  const float h = std::min(tl::rect_height(r), tl::rect_height(area));
  const float left = std::max(area.left, std::min(r.left, area.right - w));
  const float top = std::max(area.top, std::min(r.top, area.bottom - h));
  tl::rect_set(r, std::round(left), std::round(top), std::round(left + w), std::round(top + h));
}

}  // namespace

void scenedock_compute(scenedock_t& obj, const tl::rect_t& area) {
  obj.area = area;
  for (tl::rect_t& r : obj.windows) tl::rect_init(r);
  for (tl::rect_t& r : obj.node_rects) tl::rect_init(r);
  if (obj.num_nodes > 0) compute(obj, 0, area);
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    if (!obj.floating[w]) continue;
    if (tl::rect_not_empty(area)) keep_inside(obj.floats[w], area);
    obj.windows[w] = obj.floats[w];
  }
}

// ---- [SECTION] Targets --------------------------------------------------------------------------

namespace {

const scenedockside_t k_edges[4] = {SCENEDOCKSIDE_Left, SCENEDOCKSIDE_Right, SCENEDOCKSIDE_Top, SCENEDOCKSIDE_Bottom};

float square_size() { return ImGui::GetCurrentContext() ? std::round(ImGui::GetFrameHeight() * 1.5f) : 32.0f; }

// The drop square of a side around a centre point.
tl::rect_t square(float cx, float cy, scenedockside_t side) {
  const float s = square_size(), step = s + 4.0f;
  float x = cx, y = cy;
  switch (side) {
    case SCENEDOCKSIDE_Left: x -= step; break;
    case SCENEDOCKSIDE_Right: x += step; break;
    case SCENEDOCKSIDE_Top: y -= step; break;
    case SCENEDOCKSIDE_Bottom: y += step; break;
    default: break;
  }
  tl::rect_t r;
  tl::rect_set(r, x - s * 0.5f, y - s * 0.5f, x + s * 0.5f, y + s * 0.5f);
  return r;
}

// The display's own edges: a square at the middle of each.
tl::rect_t edge_square(const tl::rect_t& area, scenedockside_t side) {
  const float s = square_size(), margin = 8.0f + s * 0.5f;
  const float cx = (area.left + area.right) * 0.5f, cy = (area.top + area.bottom) * 0.5f;
  switch (side) {
    case SCENEDOCKSIDE_Left: return square(area.left + margin, cy, SCENEDOCKSIDE_Centre);
    case SCENEDOCKSIDE_Right: return square(area.right - margin, cy, SCENEDOCKSIDE_Centre);
    case SCENEDOCKSIDE_Top: return square(cx, area.top + margin, SCENEDOCKSIDE_Centre);
    default: return square(cx, area.bottom - margin, SCENEDOCKSIDE_Centre);
  }
}

bool inside(const tl::rect_t& r, float x, float y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The leaf under a point that can take the window: not its own leaf when it
// is alone there.
int leaf_under(const scenedock_t& obj, uint32_t window, float x, float y) {
  for (int i = 0; i < obj.num_nodes; ++i) {
    const scenedocknode_t& n = obj.nodes[i];
    if (is_split(n) || !inside(obj.node_rects[i], x, y)) continue;
    if (n.num_tabs == 1 && n.tabs[0] == int8_t(window)) return -1;
    return i;
  }
  return -1;
}

bool edges_offered(const scenedock_t& obj, uint32_t window) {
  return obj.num_nodes > 1 ||
         (obj.num_nodes == 1 && (scenedock_leaf_of(obj, window) != 0 || obj.nodes[0].num_tabs > 1));
}

tl::rect_t half_of(const tl::rect_t& r, scenedockside_t side) {
  tl::rect_t h = r;
  const float cx = std::round((r.left + r.right) * 0.5f), cy = std::round((r.top + r.bottom) * 0.5f);
  switch (side) {
    case SCENEDOCKSIDE_Left: h.right = cx; break;
    case SCENEDOCKSIDE_Right: h.left = cx; break;
    case SCENEDOCKSIDE_Top: h.bottom = cy; break;
    case SCENEDOCKSIDE_Bottom: h.top = cy; break;
    default: break;
  }
  return h;
}

}  // namespace

scenedocktarget_t scenedock_target(const scenedock_t& obj, uint32_t window, float x, float y) {
  const tl::rect_t& area = obj.area;
  if (obj.num_nodes == 0) {
    const tl::rect_t c = square((area.left + area.right) * 0.5f, (area.top + area.bottom) * 0.5f, SCENEDOCKSIDE_Centre);
    return inside(c, x, y) ? scenedocktarget_t{-1, SCENEDOCKSIDE_Centre} : scenedocktarget_t{-1, SCENEDOCKSIDE_Float};
  }
  if (edges_offered(obj, window))
    for (scenedockside_t side : k_edges)
      if (inside(edge_square(area, side), x, y)) return scenedocktarget_t{-1, side};
  const int leaf = leaf_under(obj, window, x, y);
  if (leaf >= 0) {
    const tl::rect_t& r = obj.node_rects[leaf];
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    if (inside(square(cx, cy, SCENEDOCKSIDE_Centre), x, y)) return scenedocktarget_t{leaf, SCENEDOCKSIDE_Centre};
    for (scenedockside_t side : k_edges)
      if (inside(square(cx, cy, side), x, y)) return scenedocktarget_t{leaf, side};
  }
  return scenedocktarget_t{-1, SCENEDOCKSIDE_Float};
}

bool scenedock_target_area(const scenedock_t& obj, const scenedocktarget_t& target, tl::rect_t& out) {
  if (target.side == SCENEDOCKSIDE_Float) return false;
  if (target.node >= obj.num_nodes) return false;
  const tl::rect_t& r = target.node >= 0 ? obj.node_rects[target.node] : obj.area;
  out = half_of(r, target.side);
  return true;
}

// ---- [SECTION] Host window, splitters and tabs --------------------------------------------------

namespace {

// One splitter per split, each in the gap its boundary leaves. Sizes are whole
// pixels: the splitter's own checks compare them with the minimums exactly.
bool draw_splitters(scenedock_t& obj, int node, const tl::rect_t& r) {
  scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) return false;
  const float start = n.side_by_side ? r.left : r.top;
  const float end = n.side_by_side ? r.right : r.bottom;
  const float extent = end - start;
  const float at = boundary(obj, n, r);
  float size1 = at - half_gap() - start;
  float size2 = end - at - half_gap();
  const float before = size1;
  ImGui::PushID(node);
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  const float min1 = least(obj, n.first, n.side_by_side), min2 = least(obj, n.second, n.side_by_side);
  if (n.side_by_side)
    ImGui_splitter_v(SCENEDOCK_GAP, &size1, &size2, min1, min2, tl::rect_height(r));
  else
    ImGui_splitter_h(SCENEDOCK_GAP, &size1, &size2, min1, min2, tl::rect_width(r));
  ImGui::PopID();
  bool changed = false;
  if (size1 != before && extent > 0.0f) {
    const float ratio = (std::round(size1) + half_gap()) / extent;
    if (ratio > 0.0f && ratio < 1.0f && ratio != n.ratio) {
      n.ratio = ratio;
      changed = true;
    }
  }
  tl::rect_t a, b;
  halves(n, r, boundary(obj, n, r), a, b);
  changed = draw_splitters(obj, n.first, a) || changed;
  changed = draw_splitters(obj, n.second, b) || changed;
  return changed;
}

// Starts a drag of the window when the current item is pulled past the
// drag threshold.
void grab(scenedock_t& obj, uint32_t window) {
  if (window >= SCENELAYOUT_NUM_WINDOWS) return;
  if (obj.drag.window >= 0 || !ImGui::IsItemActive() || !ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return;
  const tl::rect_t& r = obj.windows[window];
  const ImVec2 click = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  obj.drag = scenedockdrag_t{int8_t(window), click.x - r.left, click.y - r.top, tl::rect_width(r), tl::rect_height(r)};
}

bool draw_tabs(scenedock_t& obj, int node, const scenelayout_t& layout) {
  tl::rect_t bar;
  if (!tabbar_rect(obj, node, bar) || tl::rect_width(bar) < 1.0f || tl::rect_height(bar) < 1.0f) return false;
  scenedocknode_t& n = obj.nodes[node];
  const ImGuiStyle& style = ImGui::GetStyle();
  bool changed = false;
  float x = bar.left;
  ImGui::PushID("tabs");
  ImGui::PushID(node);
  for (int t = 0; t < n.num_tabs && x < bar.right; ++t) {
    const int w = n.tabs[t];
    const char* label = tl::string_cstr(scenewindowtype_to_str(layout.windows[w].type));
    const float width = std::min(bar.right - x, ImGui::CalcTextSize(label).x + 2.0f * style.FramePadding.x);
    if (width < 1.0f) break;
    ImGui::PushID(w);
    ImGui::SetCursorScreenPos(ImVec2(x, bar.top));
    ImGui::InvisibleButton("##tab", ImVec2(width, tl::rect_height(bar)));
    const bool hovered = ImGui::IsItemHovered();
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
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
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
  if (g.Windows.Size > 0 && g.Windows[0] != host) ImGui::BringWindowToDisplayBack(host);
  bool changed = obj.num_nodes > 0 && draw_splitters(obj, 0, area);
  for (int i = 0; i < obj.num_nodes; ++i) changed = draw_tabs(obj, i, layout) || changed;
  ImGui::End();
  if (changed) scenedock_store(obj);
  return changed;
}

// ---- [SECTION] Windows and the drag -------------------------------------------------------------

void scenedock_place(const scenedock_t& obj, uint32_t window) {
  if (!TL_ASSERT(window < SCENELAYOUT_NUM_WINDOWS)) return;
  const tl::rect_t& r = obj.windows[window];
  ImGui::SetNextWindowPos(ImVec2(r.left, r.top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(tl::rect_width(r), tl::rect_height(r)), ImGuiCond_Always);
}

ImGuiWindowFlags scenedock_window_flags(const scenedock_t& obj, uint32_t window) {
  const ImGuiWindowFlags common = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoTitleBar |
                                  ImGuiWindowFlags_NoSavedSettings;
  if (window < SCENELAYOUT_NUM_WINDOWS && obj.floating[window]) return common;
  return common | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoBringToFrontOnFocus;
}

void scenedock_grab_item(scenedock_t& obj, uint32_t window) { grab(obj, window); }

void scenedock_window_end(scenedock_t& obj, uint32_t window, const tl::rect_t& title) {
  if (window >= SCENELAYOUT_NUM_WINDOWS) return;
  if (tl::rect_width(title) >= 1.0f && tl::rect_height(title) >= 1.0f) {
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
    if (valid_float(now) && tl::rect_ne(now, obj.floats[window])) {
      obj.floats[window] = now;
      obj.windows[window] = now;
      scenedock_store(obj);
    }
  }
}

namespace {

ImU32 colour(int style_colour, float alpha) {
  ImVec4 c = ImGui::GetStyleColorVec4(style_colour);
  c.w *= alpha;
  return ImGui::GetColorU32(c);
}

void draw_square(ImDrawList* list, const tl::rect_t& r, bool hot) {
  list->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), colour(ImGuiCol_Button, hot ? 1.0f : 0.8f));
  list->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), colour(ImGuiCol_Text, hot ? 1.0f : 0.6f), 0.0f, 0,
                hot ? 2.0f : 1.0f);
}

// The floating rectangle the dragged window would take at the mouse.
tl::rect_t ghost(const scenedock_t& obj, const ImVec2& mouse) {
  const float w = std::max(obj.drag.width, SCENEDOCK_MIN_FLOAT_WIDTH);
  const float h = std::max(obj.drag.height, SCENEDOCK_MIN_FLOAT_HEIGHT);
  const float gx = std::min(obj.drag.grab_x, w), gy = std::min(obj.drag.grab_y, h);
  tl::rect_t r;
  tl::rect_set(r, std::round(mouse.x - gx), std::round(mouse.y - gy), std::round(mouse.x - gx + w),
               std::round(mouse.y - gy + h));
  keep_inside(r, obj.area);
  return r;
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
  const bool released = !io.MouseDown[ImGuiMouseButton_Left];
  if (!ImGui::IsMousePosValid()) {
    // The pointer went away (a modal dialog, the window left): no drop.
    if (released) obj.drag.window = -1;
    return false;
  }
  const ImVec2 mouse = io.MousePos;
  const scenedocktarget_t target = scenedock_target(obj, uint32_t(window), mouse.x, mouse.y);
  const tl::rect_t at_mouse = ghost(obj, mouse);
  if (released) {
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
  if (scenedock_target_area(obj, target, preview))
    list->AddRectFilled(ImVec2(preview.left, preview.top), ImVec2(preview.right, preview.bottom),
                        colour(ImGuiCol_ButtonHovered, 0.35f));
  else if (!obj.floating[window])
    list->AddRect(ImVec2(at_mouse.left, at_mouse.top), ImVec2(at_mouse.right, at_mouse.bottom),
                  colour(ImGuiCol_ButtonActive, 1.0f), 0.0f, 0, 2.0f);
  const tl::rect_t& area = obj.area;
  if (obj.num_nodes == 0) {
    const tl::rect_t c = square((area.left + area.right) * 0.5f, (area.top + area.bottom) * 0.5f, SCENEDOCKSIDE_Centre);
    draw_square(list, c, target.node == -1 && target.side == SCENEDOCKSIDE_Centre);
    return false;
  }
  if (edges_offered(obj, uint32_t(window)))
    for (scenedockside_t side : k_edges)
      draw_square(list, edge_square(area, side), target.node == -1 && target.side == side);
  const int leaf = leaf_under(obj, uint32_t(window), mouse.x, mouse.y);
  if (leaf >= 0) {
    const tl::rect_t& r = obj.node_rects[leaf];
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    draw_square(list, square(cx, cy, SCENEDOCKSIDE_Centre), target.node == leaf && target.side == SCENEDOCKSIDE_Centre);
    for (scenedockside_t side : k_edges)
      draw_square(list, square(cx, cy, side), target.node == leaf && target.side == side);
  }
  return false;
}

// ---- [SECTION] Settings file --------------------------------------------------------------------

namespace {

const char* const k_type = "SceneDock";

// One per context: what its file held, and what it is to write.
struct settings_t {
  scenedockstored_t state;
  const char* why;
  scenedock_t layout;
  // While reading the section: its lines.
  bool in_section;
  std::string lines;
};

settings_t* settings_of(ImGuiSettingsHandler* handler) { return static_cast<settings_t*>(handler->UserData); }

bool read_float(const char*& p, float& out) {
  char* end = nullptr;
  out = std::strtof(p, &end);
  if (end == p || !std::isfinite(out)) return false;
  p = end;
  return true;
}

bool read_int(const char*& p, long& out) {
  char* end = nullptr;
  out = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  return true;
}

bool skip(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// One line of the section, split at its '='.
struct line_t {
  std::string key;
  std::string value;
};

// Reads one subtree in pre-order from lines[at]; -1 when they do not make one.
int read_subtree(const std::vector<line_t>& tree, size_t& at, scenedock_t& out, int depth, const char*& why) {
  if (at >= tree.size()) {
    why = "the tree ends early";
    return -1;
  }
  if (depth > SCENEDOCK_MAX_NODES || out.num_nodes >= SCENEDOCK_MAX_NODES) {
    why = "too many nodes";
    return -1;
  }
  const line_t& l = tree[at++];
  const char* p = l.value.c_str();
  scenedocknode_t n = leaf_node(0);
  if (l.key == "Split") {
    if (std::strncmp(p, "LeftRight,", 10) == 0) {
      n.side_by_side = true;
      p += 10;
    } else if (std::strncmp(p, "TopBottom,", 10) == 0) {
      n.side_by_side = false;
      p += 10;
    } else {
      why = "a split is neither LeftRight nor TopBottom";
      return -1;
    }
    if (!read_float(p, n.ratio) || *p != 0 || !valid_ratio(n.ratio)) {
      why = "a split's share is not a number between 0 and 1";
      return -1;
    }
    const int i = add_node(out, n);
    const int a = read_subtree(tree, at, out, depth + 1, why);
    if (a < 0) return -1;
    const int b = read_subtree(tree, at, out, depth + 1, why);
    if (b < 0) return -1;
    out.nodes[i].first = int8_t(a);
    out.nodes[i].second = int8_t(b);
    out.nodes[i].num_tabs = 0;
    out.nodes[i].active = -1;
    return i;
  }
  // "Leaf=2,*3": its windows in tab order, the one in front starred.
  n.num_tabs = 0;
  n.active = -1;
  while (*p != 0) {
    const bool active = skip(p, '*');
    long w = -1;
    if (!read_int(p, w) || w < 0 || w >= SCENELAYOUT_NUM_WINDOWS || n.num_tabs == SCENELAYOUT_NUM_WINDOWS ||
        (*p != ',' && *p != 0)) {
      why = "a leaf names a window that does not exist";
      return -1;
    }
    if (active) {
      if (n.active >= 0) {
        why = "a leaf has two windows in front";
        return -1;
      }
      n.active = int8_t(w);
    }
    n.tabs[n.num_tabs++] = int8_t(w);
    skip(p, ',');
  }
  if (n.num_tabs == 0) {
    why = "a leaf holds no window";
    return -1;
  }
  if (n.active < 0) {
    if (n.num_tabs > 1) {
      why = "a leaf of tabs has none in front";
      return -1;
    }
    n.active = n.tabs[0];
  }
  return add_node(out, n);
}

void write_subtree(const scenedock_t& obj, int node, ImGuiTextBuffer* out) {
  const scenedocknode_t& n = obj.nodes[node];
  if (is_split(n)) {
    out->appendf("Split=%s,%f\n", n.side_by_side ? "LeftRight" : "TopBottom", double(n.ratio));
    write_subtree(obj, n.first, out);
    write_subtree(obj, n.second, out);
    return;
  }
  out->append("Leaf=");
  for (int t = 0; t < n.num_tabs; ++t)
    out->appendf("%s%s%d", t > 0 ? "," : "", n.tabs[t] == n.active ? "*" : "", int(n.tabs[t]));
  out->append("\n");
}

void clear_all(ImGuiContext*, ImGuiSettingsHandler* handler) { settings_of(handler)->state = SCENEDOCKSTORED_None; }

void read_init(ImGuiContext*, ImGuiSettingsHandler* handler) {
  settings_t& s = *settings_of(handler);
  s.state = SCENEDOCKSTORED_None;
  s.in_section = false;
  s.lines.clear();
}

void* read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
  settings_t& s = *settings_of(handler);
  if (std::strcmp(name, "Layout") != 0) return nullptr;
  s.in_section = true;
  s.lines.clear();
  return &s;
}

void read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  settings_t& s = *static_cast<settings_t*>(entry);
  s.lines += line;
  s.lines += '\n';
}

void apply_all(ImGuiContext*, ImGuiSettingsHandler* handler) {
  settings_t& s = *settings_of(handler);
  if (!s.in_section) return;
  s.in_section = false;
  s.state = scenedock_parse(s.lines.c_str(), s.layout, &s.why);
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  const settings_t& s = *settings_of(handler);
  if (s.state != SCENEDOCKSTORED_Valid) return;
  const scenedock_t& d = s.layout;
  out->appendf("[%s][Layout]\nPanels=%d,%d\n", k_type, d.filmstrip ? 1 : 0, d.toolpanels ? 1 : 0);
  if (d.num_nodes > 0) write_subtree(d, 0, out);
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w)
    if (d.floating[w])
      out->appendf("Float=%d,%f,%f,%f,%f\n", w, double(d.floats[w].left), double(d.floats[w].top),
                   double(tl::rect_width(d.floats[w])), double(tl::rect_height(d.floats[w])));
  out->append("\n");
}

// After the context wrote its file for the last time.
void release(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<settings_t*>(hook->UserData); }

settings_t* current_settings() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImGuiSettingsHandler* handler = ImGui::FindSettingsHandler(k_type);
  return handler ? settings_of(handler) : nullptr;
}

}  // namespace

scenedockstored_t scenedock_parse(const char* text, scenedock_t& out, const char** why_out) {
  const char* why = nullptr;
  auto invalid = [&](const char* reason) {
    if (why_out) *why_out = why ? why : reason;
    return SCENEDOCKSTORED_Invalid;
  };
  int filmstrip = -1, toolpanels = -1;
  bool legacy = false;
  std::vector<float> ratios;
  std::vector<line_t> tree;
  bool floating[SCENELAYOUT_NUM_WINDOWS] = {};
  tl::rect_t floats[SCENELAYOUT_NUM_WINDOWS];
  for (tl::rect_t& r : floats) tl::rect_init(r);
  for (const char* p = text ? text : ""; *p != 0;) {
    const char* end = std::strchr(p, '\n');
    std::string line = end ? std::string(p, size_t(end - p)) : std::string(p);
    p = end ? end + 1 : p + line.size();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return invalid("a line is not key=value");
    const line_t l{line.substr(0, eq), line.substr(eq + 1)};
    const char* v = l.value.c_str();
    if (l.key == "Panels") {
      long a = -1, b = -1;
      if (filmstrip >= 0 || !read_int(v, a) || !skip(v, ',') || !read_int(v, b) || *v != 0 || (a != 0 && a != 1) ||
          (b != 0 && b != 1))
        return invalid("the panel toggles are not 0 or 1, once");
      filmstrip = int(a);
      toolpanels = int(b);
    } else if (l.key == "Ratios") {
      if (legacy) return invalid("two lists of shares");
      legacy = true;
      while (*v != 0) {
        float r = 0.0f;
        if (ratios.size() == SCENEDOCK_MAX_NODES || !read_float(v, r) || (*v != ',' && *v != 0))
          return invalid("a share is not a number");
        ratios.push_back(r);
        skip(v, ',');
      }
    } else if (l.key == "Split" || l.key == "Leaf") {
      tree.push_back(l);
    } else if (l.key == "Float") {
      long w = -1;
      float x = 0, y = 0, width = 0, height = 0;
      if (!read_int(v, w) || w < 0 || w >= SCENELAYOUT_NUM_WINDOWS) return invalid("a floating window does not exist");
      if (!skip(v, ',') || !read_float(v, x) || !skip(v, ',') || !read_float(v, y) || !skip(v, ',') ||
          !read_float(v, width) || !skip(v, ',') || !read_float(v, height) || *v != 0 || width < 1.0f || height < 1.0f)
        return invalid("a floating window's place is not four numbers");
      if (floating[w]) return invalid("a window floats twice");
      floating[w] = true;
      tl::rect_set(floats[w], x, y, x + width, y + height);
    } else {
      return invalid("a line names nothing the layout has");
    }
  }
  if (filmstrip < 0) return invalid("the panel toggles are missing");
  if (legacy && (!tree.empty() || std::count(floating, floating + SCENELAYOUT_NUM_WINDOWS, true) > 0))
    return invalid("shares beside a tree");

  scenedock_t layout;
  scenedock_init(layout);
  if (legacy) {
    // An earlier release's section: the default tree and its shares, in the
    // order that release built the tree.
    scenedock_reset(layout, filmstrip == 1, toolpanels == 1);
    // That release numbered the nodes as it split them, which is also the
    // order of the splits in the tree kept here.
    std::vector<int> splits;
    for (int i = 0; i < layout.num_nodes; ++i)
      if (is_split(layout.nodes[i])) splits.push_back(i);
    if (splits.size() != ratios.size()) return invalid("the shares do not fit the panels");
    for (size_t k = 0; k < splits.size(); ++k) {
      if (!valid_ratio(ratios[k])) return invalid("a share is not between 0 and 1");
      layout.nodes[splits[k]].ratio = ratios[k];
    }
  } else {
    layout.num_nodes = 0;
    layout.filmstrip = filmstrip == 1;
    layout.toolpanels = toolpanels == 1;
    size_t at = 0;
    if (!tree.empty()) {
      if (read_subtree(tree, at, layout, 0, why) < 0) return invalid("the tree does not read");
      if (at != tree.size()) return invalid("lines follow the tree");
    }
    for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
      layout.floating[w] = floating[w];
      layout.floats[w] = floats[w];
    }
  }
  if (!scenedock_is_valid(layout)) return invalid("a window is missing, repeated or not shown by the panels");
  out = layout;
  if (why_out) *why_out = nullptr;
  return SCENEDOCKSTORED_Valid;
}

void scenedock_context_hook(void*, ImGuiContext* context, uint32_t) {
  if (!TL_ASSERT(context != nullptr)) return;
  settings_t* s = new settings_t{};
  s->state = SCENEDOCKSTORED_None;
  s->why = nullptr;
  ImGuiSettingsHandler handler;
  handler.TypeName = k_type;
  handler.TypeHash = ImHashStr(k_type);
  handler.ClearAllFn = clear_all;
  handler.ReadInitFn = read_init;
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  handler.ApplyAllFn = apply_all;
  handler.WriteAllFn = write_all;
  handler.UserData = s;
  context->SettingsHandlers.push_back(handler);
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = release;
  hook.UserData = s;
  ImGui::AddContextHook(context, &hook);
}

scenedockstored_t scenedock_fetch(scenedock_t& out, const char** why) {
  const settings_t* s = current_settings();
  if (why) *why = nullptr;
  if (!s) return SCENEDOCKSTORED_None;
  if (s->state == SCENEDOCKSTORED_Valid) out = s->layout;
  if (s->state == SCENEDOCKSTORED_Invalid && why) *why = s->why;
  return s->state;
}

void scenedock_store(const scenedock_t& obj) {
  settings_t* s = current_settings();
  if (!s) return;
  s->layout = obj;
  s->layout.drag.window = -1;
  s->state = SCENEDOCKSTORED_Valid;
  ImGui::MarkIniSettingsDirty();
}
