// What the dock layer's tests share: the tree in the settings file's words,
// the display they lay it over and the drop target of a window's leaf. No
// interface library.
#pragma once

#include <cstdio>
#include <string>

#include "gui/scene/scenedocktree.h"

namespace scenedocktest {

// The tree in the settings file's own words, one node a line in pre-order,
// then the floating windows: what a test compares.
inline std::string tree_text(const scenedock_t& d, int node = 0) {
  if (d.num_nodes == 0) return "";
  const scenedocknode_t& n = d.nodes[node];
  if (n.first >= 0) {
    char head[64];
    std::snprintf(head, sizeof(head), "Split=%s,%.2f\n", n.side_by_side ? "LeftRight" : "TopBottom", double(n.ratio));
    return head + tree_text(d, n.first) + tree_text(d, n.second);
  }
  std::string out = "Leaf=";
  for (int t = 0; t < n.num_tabs; ++t)
    out += std::string(t > 0 ? "," : "") + (n.tabs[t] == n.active ? "*" : "") + std::to_string(n.tabs[t]);
  return out + "\n";
}

inline std::string layout_text(const scenedock_t& d) {
  std::string out = tree_text(d);
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w)
    if (d.floating[w]) out += "Float=" + std::to_string(w) + "\n";
  return out;
}

inline const char* const k_default_tree =
    "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.30\nLeaf=*2\nSplit=TopBottom,0.50\nLeaf=*3\n"
    "Leaf=*4\nLeaf=*0\nLeaf=*1\n";

inline tl::rect_t display_area() {
  tl::rect_t area;
  tl::rect_set(area, 0, 0, 1000, 800);
  return area;
}

// The leaf holding a window, as a drop names it.
inline scenedocktarget_t on(const scenedock_t& d, int window, scenedockside_t side) {
  return scenedocktarget_t{scenedock_leaf_of(d, uint32_t(window)), side};
}

}  // namespace scenedocktest
