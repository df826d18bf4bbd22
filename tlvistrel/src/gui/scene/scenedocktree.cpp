// The tree of the scene's dock layer (scenedocktree.h).
//
// [SECTION] Tree
// [SECTION] Changes of the tree
// [SECTION] Geometry
// [SECTION] Targets
#include "gui/scene/scenedocktree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tl/core/debug.h"

namespace {

// ---- [SECTION] Tree -----------------------------------------------------------------------------

bool is_split(const scenedocknode_t& n) { return scenedocknode_is_split(n); }

// Makes the leaf a split of two new leaves; the first child gets `ratio`.
void split(scenedock_t& obj, int node, bool side_by_side, float ratio, int first_window, int second_window, int& first,
           int& second) {
  first = scenedock_append(obj, scenedock_leaf(first_window));
  second = scenedock_append(obj, scenedock_leaf(second_window));
  // The array needs room for two more nodes. When it has none, the node stays the leaf it was.
  if (first < 0 || second < 0) return;
  // The node keeps its index and only changes its kind, so the link from its parent stays right.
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
  // The depth and count limits stop the copy even when the links of a damaged tree run in a
  // circle.
  if (node < 0 || node >= from.num_nodes || depth > SCENEDOCK_MAX_NODES || to.num_nodes >= SCENEDOCK_MAX_NODES)
    return -1;
  // The index is taken before the children are copied, which gives the parent a lower number than
  // anything below it and the root number 0.
  const int i = to.num_nodes++;
  to.nodes[i] = from.nodes[node];
  if (map) map[node] = i;
  if (is_split(from.nodes[node])) {
    const int a = copy_tree(from, from.nodes[node].first, to, map, depth + 1);
    const int b = copy_tree(from, from.nodes[node].second, to, map, depth + 1);
    // The copied node still holds the old child indices, so they are replaced by the new ones.
    to.nodes[i].first = int8_t(a);
    to.nodes[i].second = int8_t(b);
  }
  return i;
}

// Drops the nodes no longer reached from the root; the rest in pre-order.
void compact(scenedock_t& obj, int* map = nullptr) {
  // copy_tree writes into obj.nodes while it reads, so it has to read from a separate copy. Only
  // the nodes and their count are filled in, as it uses nothing else of the source.
  scenedocknode_t before[SCENEDOCK_MAX_NODES];
  std::memcpy(before, obj.nodes, sizeof(before));
  scenedock_t from;
  from.num_nodes = obj.num_nodes;
  std::memcpy(from.nodes, before, sizeof(before));
  if (map)
    for (int i = 0; i < SCENEDOCK_MAX_NODES; ++i) map[i] = -1;
  // Dropped nodes keep -1 in the map, so a caller can tell that an index it held no longer exists.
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
  // The search needs no bound because scenedock_leaf_of has just found the window in this leaf.
  int at = 0;
  while (n.tabs[at] != window) ++at;
  for (int t = at; t + 1 < n.num_tabs; ++t) n.tabs[t] = n.tabs[t + 1];
  n.tabs[--n.num_tabs] = -1;
  // The tab that slid into the gap comes to the front, or the last one when there is none. Taking
  // 3 out of 2, 3, 4 while it is in front shows 4; taking 4 out instead shows 3.
  if (n.active == window) n.active = n.num_tabs > 0 ? n.tabs[at < n.num_tabs ? at : n.num_tabs - 1] : -1;
  if (n.num_tabs > 0) return true;
  // The root has no parent and no sibling, so losing its last window empties the tree.
  if (leaf == 0) {
    obj.num_nodes = 0;
    node = -1;
    return true;
  }
  const int parent = parent_of(obj, leaf);
  if (!TL_ASSERT(parent >= 0)) return true;
  const int sibling = obj.nodes[parent].first == leaf ? obj.nodes[parent].second : obj.nodes[parent].first;
  // The sibling is copied over the parent, so whatever pointed at the parent now finds the sibling
  // without a change of links. The slots of the leaf and the sibling are then unreachable until
  // compact drops them.
  obj.nodes[parent] = obj.nodes[sibling];
  // Only a target that was the sibling itself has moved. Nodes below the sibling keep their
  // indices.
  if (node == sibling) node = parent;
  return true;
}

// Every node reached once from `node`; the windows of the leaves counted.
bool valid_subtree(const scenedock_t& obj, int node, bool* seen, int* windows, int depth) {
  // The seen test refuses a node with two parents and also a circle, which would otherwise recurse
  // until the depth limit.
  if (node < 0 || node >= obj.num_nodes || seen[node] || depth > SCENEDOCK_MAX_NODES) return false;
  seen[node] = true;
  const scenedocknode_t& n = obj.nodes[node];
  if (is_split(n))
    return scenedock_is_share(n.ratio) && n.second >= 0 && valid_subtree(obj, n.first, seen, windows, depth + 1) &&
           valid_subtree(obj, n.second, seen, windows, depth + 1);
  if (n.second >= 0 || n.num_tabs < 1 || n.num_tabs > SCENELAYOUT_NUM_WINDOWS) return false;
  bool active = false;
  for (int t = 0; t < n.num_tabs; ++t) {
    const int w = n.tabs[t];
    if (w < 0 || w >= SCENELAYOUT_NUM_WINDOWS) return false;
    // Only counted here: whether a window occurs too often or not at all is judged by
    // scenedock_is_valid, together with the floating ones.
    ++windows[w];
    active = active || n.active == w;
  }
  // The front window must be one of the leaf's own tabs, or the leaf would show a window that
  // lives elsewhere.
  return active;
}

bool valid_float(const tl::rect_t& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
         tl::rect_width(r) >= 1.0f && tl::rect_height(r) >= 1.0f;
}

}  // namespace

scenedocknode_t scenedock_leaf(int window) {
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

int scenedock_append(scenedock_t& obj, const scenedocknode_t& node) {
  // Returns -1 when the array is full, and callers test for it before they link the node.
  if (!TL_ASSERT(obj.num_nodes < SCENEDOCK_MAX_NODES)) return -1;
  obj.nodes[obj.num_nodes] = node;
  return obj.num_nodes++;
}

bool scenedock_is_share(float r) { return std::isfinite(r) && r > 0.0f && r < 1.0f; }

void scenedock_init(scenedock_t& obj) {
  // Zeroed least heights mean no need of their own, so scenedock_least falls back to
  // SCENEDOCK_MIN_SIZE until they are set.
  std::memset(&obj, 0, sizeof(obj));
  // Until the scene gives its own: a frame of the interface's default font.
  obj.frame_height = 24.0f;
  scenedock_reset(obj, true, true);
}

void scenedock_reset(scenedock_t& obj, bool filmstrip, bool toolpanels) {
  // The frame height and the least heights are left alone, so a reset on a live layout keeps what
  // the scene has set.
  obj.num_nodes = 0;
  obj.filmstrip = filmstrip;
  obj.toolpanels = toolpanels;
  obj.drag = scenedockdrag_t{-1, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    obj.floating[w] = false;
    tl::rect_init(obj.floats[w]);
    tl::rect_init(obj.windows[w]);
  }
  // Window 0 starts as the whole tree, and each split below carves the others off it.
  int main = scenedock_append(obj, scenedock_leaf(0));
  int first = 0, second = 0;
  if (filmstrip) {
    split(obj, main, false, 0.8f, 0, 1, first, second);
    // The half that holds window 0 is the one the tool panels split next, so window 1 keeps the
    // full width below them.
    main = first;
  }
  if (toolpanels) {
    split(obj, main, true, 0.2f, 2, 0, first, second);
    const int left = first;
    // The left column is cut twice: window 2 gets 0.3 of its height, and windows 3 and 4 share the
    // other 0.7 equally, 0.35 each, before any minimum applies.
    split(obj, left, false, 0.3f, 2, 3, first, second);
    const int middle = second;
    split(obj, middle, false, 0.5f, 3, 4, first, second);
  }
  // The splits appended their nodes in building order; this renumbers them in pre-order.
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
  // An empty tree passes this step and is valid when every present window floats.
  if (obj.num_nodes > 0 && !valid_subtree(obj, 0, seen, windows, 0)) return false;
  // A node the root does not reach is refused, so a valid tree needs no compaction.
  for (int i = 0; i < obj.num_nodes; ++i)
    if (!seen[i]) return false;
  for (uint32_t w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    // A present window has exactly one place, docked or floating, and an absent one has none.
    // Docked and floating at once counts as 2 and is refused.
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
  // The rectangles come from scenedock_compute, which leaves them empty for a back tab, so a
  // docked window is not always a shown one.
  return window < SCENELAYOUT_NUM_WINDOWS && tl::rect_not_empty(obj.windows[window]);
}

// ---- [SECTION] Changes of the tree --------------------------------------------------------------

bool scenedock_drop(scenedock_t& obj, uint32_t window, const scenedocktarget_t& target) {
  if (window >= SCENELAYOUT_NUM_WINDOWS || !scenedock_is_present(obj.filmstrip, obj.toolpanels, window)) return false;
  if (target.side == SCENEDOCKSIDE_Float) return false;
  int node = target.node;
  const int own = scenedock_leaf_of(obj, window);
  if (node >= 0) {
    // Only leaves take a drop. The whole tree is addressed with a negative node instead.
    if (node >= obj.num_nodes || is_split(obj.nodes[node])) return false;
    // Dropping a window into the middle of its own leaf, or beside itself when it is alone there,
    // would rebuild the same tree.
    if (node == own && (target.side == SCENEDOCKSIDE_Centre || obj.nodes[node].num_tabs == 1)) return false;
  } else if (obj.num_nodes == 0) {
    // With nothing docked there is no edge to split, so only the middle of the display is taken.
    if (target.side != SCENEDOCKSIDE_Centre) return false;
  } else {
    if (target.side == SCENEDOCKSIDE_Centre) return false;
    // The display's edge of a tree that is this window alone changes nothing.
    if (obj.num_nodes == 1 && own == 0 && obj.nodes[0].num_tabs == 1) return false;
  }

  // Out of its old place first; the target follows the node it names.
  if (own >= 0) {
    // Taking the window out first keeps it from being in two leaves at once, and node is adjusted
    // if the removal moves the target.
    take_out(obj, int(window), node);
  } else {
    obj.floating[window] = false;
  }
  int map[SCENEDOCK_MAX_NODES];
  // Compaction must come before the appends below: a window that left its leaf empty frees two
  // slots, just as many as a new split needs. It renumbers the nodes, so the target goes through
  // the map.
  compact(obj, map);
  if (node >= 0) node = map[node];

  if (obj.num_nodes == 0) {
    scenedock_append(obj, scenedock_leaf(int(window)));
    return true;
  }
  if (node < 0) node = 0;  // the display's edges split the whole tree
  if (target.side == SCENEDOCKSIDE_Centre) {
    scenedocknode_t& n = obj.nodes[node];
    // The window was taken out of any leaf above, so it cannot appear twice. It joins as the last
    // tab and comes to the front.
    n.tabs[n.num_tabs++] = int8_t(window);
    n.active = int8_t(window);
    return true;
  }
  // The target's contents move to a new slot and its old slot becomes the split, so the parent's
  // link, or the root's index 0, still leads to the right place.
  const int moved = scenedock_append(obj, obj.nodes[node]);
  const int added = scenedock_append(obj, scenedock_leaf(int(window)));
  if (moved < 0 || added < 0) return false;
  scenedocknode_t& n = obj.nodes[node];
  const bool before = target.side == SCENEDOCKSIDE_Left || target.side == SCENEDOCKSIDE_Top;
  // A drop on the left or top makes the new leaf the first child; on the right or bottom the old
  // contents stay first.
  n.first = int8_t(before ? added : moved);
  n.second = int8_t(before ? moved : added);
  n.side_by_side = target.side == SCENEDOCKSIDE_Left || target.side == SCENEDOCKSIDE_Right;
  n.ratio = 0.5f;
  n.num_tabs = 0;
  n.active = -1;
  // The two new nodes were put at the end of the array; this brings back the pre-order.
  compact(obj);
  return true;
}

bool scenedock_float(scenedock_t& obj, uint32_t window, const tl::rect_t& rect) {
  if (window >= SCENELAYOUT_NUM_WINDOWS || !scenedock_is_present(obj.filmstrip, obj.toolpanels, window)) return false;
  if (!valid_float(rect)) return false;
  tl::rect_t r = rect;
  // The rectangle grows to the right and downwards, so its top left corner stays where the drop
  // put it.
  r.right = std::max(r.right, r.left + SCENEDOCK_MIN_FLOAT_WIDTH);
  r.bottom = std::max(r.bottom, r.top + SCENEDOCK_MIN_FLOAT_HEIGHT);
  // Compared after the growth, so asking again with the same too small rectangle counts as no
  // change.
  if (obj.floating[window] && tl::rect_eq(obj.floats[window], r)) return false;
  int node = -1;
  // A window that already floats is in no leaf, and the tree is then left as it is. The passed
  // node is -1 because there is no target to follow.
  if (take_out(obj, int(window), node)) compact(obj);
  obj.floating[window] = true;
  obj.floats[window] = r;
  return true;
}

bool scenedock_resize_float(scenedock_t& obj, uint32_t window, const tl::rect_t& rect) {
  if (window >= SCENELAYOUT_NUM_WINDOWS || !obj.floating[window]) return false;
  // This is called on every frame of a floating window, and the equality test keeps an untouched
  // one from being reported as a change.
  if (!valid_float(rect) || tl::rect_eq(rect, obj.floats[window])) return false;
  obj.floats[window] = rect;
  // Both copies are set, so the window's shown rectangle agrees with its kept one before the next
  // scenedock_compute.
  obj.windows[window] = rect;
  return true;
}

bool scenedock_activate(scenedock_t& obj, uint32_t window) {
  const int leaf = scenedock_leaf_of(obj, window);
  // Also false for a floating window, which is in no leaf.
  if (leaf < 0 || obj.nodes[leaf].active == int8_t(window)) return false;
  obj.nodes[leaf].active = int8_t(window);
  return true;
}

bool scenedock_set_share(scenedock_t& obj, int node, float first_size, float extent) {
  // Written as a negation so that a NaN extent is refused along with zero and negative ones.
  if (node < 0 || node >= obj.num_nodes || !is_split(obj.nodes[node]) || !(extent > 0.0f)) return false;
  scenedocknode_t& n = obj.nodes[node];
  // Half the gap is added because the ratio marks the middle of the gap, while the size given ends
  // at its near side. scenedock_boundary multiplies it by the extent to get the same place back.
  const float ratio = (std::round(first_size) + SCENEDOCK_GAP * 0.5f) / extent;
  if (!(ratio > 0.0f && ratio < 1.0f) || ratio == n.ratio) return false;
  n.ratio = ratio;
  return true;
}

// ---- [SECTION] Geometry -------------------------------------------------------------------------

namespace {

float half_gap() { return SCENEDOCK_GAP * 0.5f; }

// The tab bar's height: a frame's, as the type menus are.
float tabbar_height(const scenedock_t& obj) { return std::round(obj.frame_height); }

void halves(const scenedocknode_t& n, const tl::rect_t& r, float at, tl::rect_t& a, tl::rect_t& b) {
  // Both halves meet at the boundary with no space between them. The gap appears later, when inset
  // trims each leaf.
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
  // A side that lies on the display's edge is not trimmed; one inside it has a neighbour, which
  // gives up the other half of the gap.
  if (r.left > area.left) w.left += half_gap();
  if (r.top > area.top) w.top += half_gap();
  if (r.right < area.right) w.right -= half_gap();
  if (r.bottom < area.bottom) w.bottom -= half_gap();
  return w;
}

void compute(scenedock_t& obj, int node, const tl::rect_t& r) {
  obj.node_rects[node] = r;
  const scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) {
    // Only the front tab gets a rectangle. The others keep the empty one scenedock_compute gave
    // them, which is how they count as hidden.
    if (n.active < 0 || n.active >= SCENELAYOUT_NUM_WINDOWS) return;
    tl::rect_t& w = obj.windows[n.active];
    w = inset(r, obj.area);
    // The window starts below its tab bar, and in a leaf lower than the bar it shrinks to no
    // height instead of turning over.
    if (n.num_tabs > 1) w.top = std::min(w.bottom, w.top + tabbar_height(obj));
    return;
  }
  tl::rect_t a, b;
  scenedock_halves(obj, node, r, a, b);
  compute(obj, n.first, a);
  compute(obj, n.second, b);
}

// A floating window stays inside the display, smaller when it must be.
void keep_inside(tl::rect_t& r, const tl::rect_t& area) {
  const float w = std::min(tl::rect_width(r), tl::rect_width(area));
  const float h = std::min(tl::rect_height(r), tl::rect_height(area));
  // The far edge is limited first and the near edge last. In a display from 0 to 1000, a window
  // 320 wide at 900 is moved back to 680.
  const float left = std::max(area.left, std::min(r.left, area.right - w));
  const float top = std::max(area.top, std::min(r.top, area.bottom - h));
  tl::rect_set(r, std::round(left), std::round(top), std::round(left + w), std::round(top + h));
}

}  // namespace

float scenedock_boundary(const scenedock_t& obj, int node, const tl::rect_t& r) {
  const scenedocknode_t& n = obj.nodes[node];
  const float start = n.side_by_side ? r.left : r.top;
  const float extent = n.side_by_side ? tl::rect_width(r) : tl::rect_height(r);
  // Each half needs its least size plus the half gap it loses at the boundary.
  const float a = scenedock_least(obj, n.first, n.side_by_side) + half_gap();
  const float b = scenedock_least(obj, n.second, n.side_by_side) + half_gap();
  float at = start + extent * n.ratio;
  // When both minimums do not fit, the space is shared in proportion to them: needs of 100 and 300
  // in an extent of 200 put the boundary at 50. Otherwise the ratio's place is only pushed inside
  // the two limits.
  if (a + b > extent)
    at = start + extent * a / (a + b);
  else
    at = std::min(std::max(at, start + a), start + extent - b);
  // Whole pixels keep the edges sharp and give the splitter sizes it can compare exactly.
  return std::round(at);
}

void scenedock_halves(const scenedock_t& obj, int node, const tl::rect_t& r, tl::rect_t& first, tl::rect_t& second) {
  halves(obj.nodes[node], r, scenedock_boundary(obj, node, r), first, second);
}

float scenedock_least(const scenedock_t& obj, int node, bool side_by_side) {
  const scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) {
    float need = 0.0f;
    // The windows state a least height only, so for a width the loop is skipped and
    // SCENEDOCK_MIN_SIZE applies.
    for (int t = 0; t < n.num_tabs && !side_by_side; ++t)
      if (n.tabs[t] >= 0 && n.tabs[t] < SCENELAYOUT_NUM_WINDOWS) need = std::max(need, obj.least_heights[n.tabs[t]]);
    // The tabs share one place, so the tallest need counts once, with the bar added above it.
    if (need > 0.0f && n.num_tabs > 1) need += tabbar_height(obj);
    return std::max(need, SCENEDOCK_MIN_SIZE);
  }
  const float a = scenedock_least(obj, n.first, side_by_side), b = scenedock_least(obj, n.second, side_by_side);
  // Needs along the split's own direction add up, and across it the larger one rules. Halves
  // needing heights of 100 and 150 need 250 when stacked but 150 side by side.
  return n.side_by_side == side_by_side ? a + b : (a > b ? a : b);
}

bool scenedock_tabbar(const scenedock_t& obj, int node, tl::rect_t& out) {
  if (node < 0 || node >= obj.num_nodes) return false;
  const scenedocknode_t& n = obj.nodes[node];
  if (is_split(n) || n.num_tabs < 2) return false;
  // The same inset and height as in compute, so the bar ends exactly where the front window
  // begins.
  out = inset(obj.node_rects[node], obj.area);
  out.bottom = std::min(out.bottom, out.top + tabbar_height(obj));
  return true;
}

void scenedock_compute(scenedock_t& obj, const tl::rect_t& area) {
  obj.area = area;
  // All rectangles are cleared first, so a window that was shown before and is now a back tab does
  // not keep its old place.
  for (tl::rect_t& r : obj.windows) tl::rect_init(r);
  for (tl::rect_t& r : obj.node_rects) tl::rect_init(r);
  if (obj.num_nodes > 0) compute(obj, 0, area);
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    if (!obj.floating[w]) continue;
    // The kept place itself is changed, so a window pushed in by a smaller display stays there
    // when it grows again. An empty area is passed over, as it would crush the floating windows to
    // nothing.
    if (tl::rect_not_empty(area)) keep_inside(obj.floats[w], area);
    obj.windows[w] = obj.floats[w];
  }
}

// ---- [SECTION] Targets --------------------------------------------------------------------------

namespace {

const scenedockside_t k_edges[4] = {SCENEDOCKSIDE_Left, SCENEDOCKSIDE_Right, SCENEDOCKSIDE_Top, SCENEDOCKSIDE_Bottom};

float square_size(const scenedock_t& obj) { return std::round(obj.frame_height * 1.5f); }

// The drop square of a side around a centre point.
tl::rect_t square(const scenedock_t& obj, float cx, float cy, scenedockside_t side) {
  // The step is one square plus 4 pixels. With a frame height of 24 the squares are 36 wide and
  // their centres 40 apart.
  const float s = square_size(obj), step = s + 4.0f;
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
tl::rect_t edge_square(const scenedock_t& obj, scenedockside_t side) {
  const tl::rect_t& area = obj.area;
  // The margin reaches the square's centre, so its outer side lies 8 pixels from the display's
  // edge: 8 + 18 = 26 for a square of 36.
  const float s = square_size(obj), margin = 8.0f + s * 0.5f;
  const float cx = (area.left + area.right) * 0.5f, cy = (area.top + area.bottom) * 0.5f;
  switch (side) {
    // The centre side is passed because the point is already the final one; the real side would
    // shift the square by a step.
    case SCENEDOCKSIDE_Left: return square(obj, area.left + margin, cy, SCENEDOCKSIDE_Centre);
    case SCENEDOCKSIDE_Right: return square(obj, area.right - margin, cy, SCENEDOCKSIDE_Centre);
    case SCENEDOCKSIDE_Top: return square(obj, cx, area.top + margin, SCENEDOCKSIDE_Centre);
    default: return square(obj, cx, area.bottom - margin, SCENEDOCKSIDE_Centre);
  }
}

// The right and bottom edges are left out, so a point on the line between two leaves belongs to
// just one of them.
bool inside(const tl::rect_t& r, float x, float y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The leaf under a point that can take the window: not its own leaf when it
// is alone there.
int leaf_under(const scenedock_t& obj, uint32_t window, float x, float y) {
  for (int i = 0; i < obj.num_nodes; ++i) {
    const scenedocknode_t& n = obj.nodes[i];
    if (is_split(n) || !inside(obj.node_rects[i], x, y)) continue;
    // The leaves do not overlap, so the search can stop here: no other leaf lies under the point.
    if (n.num_tabs == 1 && n.tabs[0] == int8_t(window)) return -1;
    return i;
  }
  return -1;
}

bool edges_offered(const scenedock_t& obj, uint32_t window) {
  // This mirrors the refusal in scenedock_drop: a tree that is just this window alone has no edge
  // worth offering.
  return obj.num_nodes > 1 ||
         (obj.num_nodes == 1 && (scenedock_leaf_of(obj, window) != 0 || obj.nodes[0].num_tabs > 1));
}

tl::rect_t half_of(const tl::rect_t& r, scenedockside_t side) {
  tl::rect_t h = r;
  // The middle is rounded as the real boundary is. The preview ignores the minimums, so the drop
  // may divide the leaf a little differently.
  const float cx = std::round((r.left + r.right) * 0.5f), cy = std::round((r.top + r.bottom) * 0.5f);
  switch (side) {
    case SCENEDOCKSIDE_Left: h.right = cx; break;
    case SCENEDOCKSIDE_Right: h.left = cx; break;
    case SCENEDOCKSIDE_Top: h.bottom = cy; break;
    case SCENEDOCKSIDE_Bottom: h.top = cy; break;
    // The centre keeps the whole rectangle, since the window would join as a tab.
    default: break;
  }
  return h;
}

}  // namespace

int scenedock_offers(const scenedock_t& obj, uint32_t window, float x, float y,
                     scenedockoffer_t (&out)[SCENEDOCK_MAX_OFFERS]) {
  const tl::rect_t& area = obj.area;
  int n = 0;
  if (obj.num_nodes == 0) {
    out[n++] = scenedockoffer_t{
        {-1, SCENEDOCKSIDE_Centre},
        square(obj, (area.left + area.right) * 0.5f, (area.top + area.bottom) * 0.5f, SCENEDOCKSIDE_Centre)};
    return n;
  }
  // The edges are listed first, so where an edge square and a leaf's square overlap, the edge wins
  // in scenedock_target. Four edges and five squares of one leaf make at most nine offers.
  if (edges_offered(obj, window))
    for (scenedockside_t side : k_edges) out[n++] = scenedockoffer_t{{-1, side}, edge_square(obj, side)};
  const int leaf = leaf_under(obj, window, x, y);
  if (leaf >= 0) {
    const tl::rect_t& r = obj.node_rects[leaf];
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    out[n++] = scenedockoffer_t{{leaf, SCENEDOCKSIDE_Centre}, square(obj, cx, cy, SCENEDOCKSIDE_Centre)};
    for (scenedockside_t side : k_edges) out[n++] = scenedockoffer_t{{leaf, side}, square(obj, cx, cy, side)};
  }
  return n;
}

scenedocktarget_t scenedock_target(const scenedock_t& obj, uint32_t window, float x, float y) {
  scenedockoffer_t offers[SCENEDOCK_MAX_OFFERS];
  const int n = scenedock_offers(obj, window, x, y, offers);
  for (int i = 0; i < n; ++i)
    if (inside(offers[i].square, x, y)) return offers[i].target;
  // Anywhere outside the squares the window would float, even over a leaf.
  return scenedocktarget_t{-1, SCENEDOCKSIDE_Float};
}

bool scenedock_target_area(const scenedock_t& obj, const scenedocktarget_t& target, tl::rect_t& out) {
  if (target.side == SCENEDOCKSIDE_Float) return false;
  if (target.node >= obj.num_nodes) return false;
  // A negative node stands for the whole display, both for its edges and for the middle of an
  // empty tree.
  const tl::rect_t& r = target.node >= 0 ? obj.node_rects[target.node] : obj.area;
  out = half_of(r, target.side);
  return true;
}

tl::rect_t scenedock_drag_rect(const scenedock_t& obj, float x, float y) {
  // The same least size as in scenedock_float, so the outline already shows what the drop will
  // give.
  const float w = std::max(obj.drag.width, SCENEDOCK_MIN_FLOAT_WIDTH);
  const float h = std::max(obj.drag.height, SCENEDOCK_MIN_FLOAT_HEIGHT);
  const float gx = std::min(obj.drag.grab_x, w), gy = std::min(obj.drag.grab_y, h);
  tl::rect_t r;
  // The grabbed point stays under the mouse: with the mouse at 500 and a grab of 30 the window
  // starts at 470, unless the display's edge holds it back.
  tl::rect_set(r, std::round(x - gx), std::round(y - gy), std::round(x - gx + w), std::round(y - gy + h));
  keep_inside(r, obj.area);
  return r;
}
