// The dock layer's tree alone, with no interface library: the default
// trees' rectangles, least heights against shares, each drop target's
// change of the tree and random drags that never lose a window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/scene/scenedocktree.h"
#include "scenedocktest.h"

namespace {

using scenedocktest::display_area;
using scenedocktest::k_default_tree;
using scenedocktest::layout_text;
using scenedocktest::on;
using scenedocktest::tree_text;

struct rect4 {
  float l, t, r, b;
};

void expect_rect(const tl::rect_t& got, const rect4& want) {
  EXPECT_FLOAT_EQ(got.left, want.l);
  EXPECT_FLOAT_EQ(got.top, want.t);
  EXPECT_FLOAT_EQ(got.right, want.r);
  EXPECT_FLOAT_EQ(got.bottom, want.b);
}

TEST(SceneDockTree, LeafRectanglesForTheFourToggles) {
  struct case_t {
    const char* name;
    bool filmstrip, tools;
    std::vector<int> docked;
    std::vector<rect4> rects;
  } cases[] = {
      // Bottom 160, left 200, the column 192 / 224 / 224, less half the gap
      // at each inner edge.
      {"both",
       true,
       true,
       {0, 1, 2, 3, 4},
       {{202, 0, 1000, 638}, {0, 642, 1000, 800}, {0, 0, 198, 190}, {0, 194, 198, 414}, {0, 418, 198, 638}}},
      {"filmstrip only", true, false, {0, 1}, {{0, 0, 1000, 638}, {0, 642, 1000, 800}}},
      {"tools only",
       false,
       true,
       {0, 2, 3, 4},
       {{202, 0, 1000, 800}, {0, 0, 198, 238}, {0, 242, 198, 518}, {0, 522, 198, 800}}},
      {"neither", false, false, {0}, {{0, 0, 1000, 800}}},
  };
  tl::rect_t area;
  tl::rect_set(area, 0, 0, 1000, 800);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    scenedock_t dock;
    scenedock_init(dock);
    scenedock_reset(dock, c.filmstrip, c.tools);
    EXPECT_TRUE(scenedock_is_valid(dock));
    scenedock_compute(dock, area);
    for (uint32_t w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
      bool want = false;
      for (size_t k = 0; k < c.docked.size(); ++k)
        if (c.docked[k] == int(w)) {
          want = true;
          expect_rect(dock.windows[w], c.rects[k]);
        }
      EXPECT_EQ(scenedock_is_docked(dock, w), want) << w;
    }
  }
}

// A window's least height holds against its split's share while the
// display has room for it and its neighbours, and shares the display in
// proportion when it has not; the share itself stays for a larger display.
TEST(SceneDockTree, SplitsKeepAWindowsLeastHeightWhileThereIsRoom) {
  const struct case_t {
    const char* name;
    float height, least;
    float strip;  // window 1's height
  } cases[] = {
      {"room for the share", 800, 124, 158},
      {"the share too low: the least", 350, 124, 124},
      {"no least: the share", 350, 0, 68},
      {"no room for both: in proportion", 200, 124, 91},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    scenedock_t dock;
    scenedock_init(dock);
    dock.least_heights[1] = c.least;
    tl::rect_t area;
    tl::rect_set(area, 0, 0, 1000, c.height);
    scenedock_compute(dock, area);
    EXPECT_FLOAT_EQ(tl::rect_height(dock.windows[1]), c.strip);
    EXPECT_FLOAT_EQ(dock.windows[1].bottom, c.height);
    EXPECT_FLOAT_EQ(dock.windows[0].bottom + SCENEDOCK_GAP, dock.windows[1].top) << "the preview above it";
    EXPECT_FLOAT_EQ(dock.nodes[0].ratio, 0.8f) << "the share is kept";
  }
}

TEST(SceneDockTree, EachDropTargetChangesTheTreeAsNamed) {
  struct step_t {
    int window;
    int onto;  // the window whose leaf is the target; -1 the display's edges
    scenedockside_t side;
  };
  struct case_t {
    const char* name;
    std::vector<step_t> steps;
    const char* tree;
  } cases[] = {
      {"Loupe tabbed with Info",
       {{3, 2, SCENEDOCKSIDE_Centre}},
       "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.30\nLeaf=2,*3\nLeaf=*4\nLeaf=*0\nLeaf=*1\n"},
      {"Live View floats; its node goes, the Loupe takes its place",
       {{4, -1, SCENEDOCKSIDE_Float}},
       "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.30\nLeaf=*2\nLeaf=*3\nLeaf=*0\nLeaf=*1\n"
       "Float=4\n"},
      {"Info to the Preview's right edge: half of it",
       {{2, 0, SCENEDOCKSIDE_Right}},
       "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.50\nLeaf=*3\nLeaf=*4\n"
       "Split=LeftRight,0.50\nLeaf=*0\nLeaf=*2\nLeaf=*1\n"},
      {"the Filmstrip over the Preview's top edge",
       {{1, 0, SCENEDOCKSIDE_Top}},
       "Split=LeftRight,0.20\nSplit=TopBottom,0.30\nLeaf=*2\nSplit=TopBottom,0.50\nLeaf=*3\nLeaf=*4\n"
       "Split=TopBottom,0.50\nLeaf=*1\nLeaf=*0\n"},
      {"the Preview to the display's left edge",
       {{0, -1, SCENEDOCKSIDE_Left}},
       "Split=LeftRight,0.50\nLeaf=*0\nSplit=TopBottom,0.80\nSplit=TopBottom,0.30\nLeaf=*2\n"
       "Split=TopBottom,0.50\nLeaf=*3\nLeaf=*4\nLeaf=*1\n"},
      {"a tab split out of its own leaf, below it",
       {{3, 2, SCENEDOCKSIDE_Centre}, {3, 2, SCENEDOCKSIDE_Bottom}},
       "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.30\nSplit=TopBottom,0.50\nLeaf=*2\nLeaf=*3\n"
       "Leaf=*4\nLeaf=*0\nLeaf=*1\n"},
      {"floated and docked again as a tab of the Filmstrip",
       {{4, -1, SCENEDOCKSIDE_Float}, {4, 1, SCENEDOCKSIDE_Centre}},
       "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.30\nLeaf=*2\nLeaf=*3\nLeaf=*0\nLeaf=1,*4\n"},
      {"every window floats, then one docks on the empty display",
       {{0, -1, SCENEDOCKSIDE_Float},
        {1, -1, SCENEDOCKSIDE_Float},
        {2, -1, SCENEDOCKSIDE_Float},
        {3, -1, SCENEDOCKSIDE_Float},
        {4, -1, SCENEDOCKSIDE_Float},
        {3, -1, SCENEDOCKSIDE_Centre}},
       "Leaf=*3\nFloat=0\nFloat=1\nFloat=2\nFloat=4\n"},
  };
  tl::rect_t spot;
  tl::rect_set(spot, 300, 200, 700, 500);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    scenedock_t d;
    scenedock_init(d);
    ASSERT_EQ(tree_text(d), k_default_tree);
    for (const step_t& st : c.steps) {
      scenedock_compute(d, display_area());
      const bool changed = st.side == SCENEDOCKSIDE_Float
                               ? scenedock_float(d, uint32_t(st.window), spot)
                               : scenedock_drop(d, uint32_t(st.window),
                                                st.onto < 0 ? scenedocktarget_t{-1, st.side} : on(d, st.onto, st.side));
      EXPECT_TRUE(changed);
      EXPECT_TRUE(scenedock_is_valid(d));
    }
    EXPECT_EQ(layout_text(d), c.tree);
  }
  // Drops that change nothing: a window onto its own lone leaf, a tab onto
  // its own leaf's centre, a window the panels leave out.
  scenedock_t d;
  scenedock_init(d);
  EXPECT_FALSE(scenedock_drop(d, 0, on(d, 0, SCENEDOCKSIDE_Left)));
  EXPECT_FALSE(scenedock_drop(d, 0, on(d, 0, SCENEDOCKSIDE_Centre)));
  scenedock_reset(d, false, false);
  EXPECT_FALSE(scenedock_drop(d, 1, on(d, 0, SCENEDOCKSIDE_Centre)));
  EXPECT_FALSE(scenedock_float(d, 3, spot));
  EXPECT_EQ(tree_text(d), "Leaf=*0\n");
}

// Random drags over a display: whatever the user does, every window the
// panels show sits in one leaf or floats inside the display, and each has a
// place to take it by (its own title row, or its tab).
TEST(SceneDockTree, TheFiveWindowsAreAlwaysReachable) {
  scenedock_t d;
  scenedock_init(d);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const tl::rect_t area = display_area();
  for (int i = 0; i < 400; ++i) {
    scenedock_compute(d, area);
    const uint32_t w = next() % SCENELAYOUT_NUM_WINDOWS;
    const float x = float(next() % 1200) - 100.0f, y = float(next() % 1000) - 100.0f;
    const scenedocktarget_t t = scenedock_target(d, w, x, y);
    tl::rect_t r;
    tl::rect_set(r, x, y, x + float(next() % 900), y + float(next() % 700));
    if (t.side == SCENEDOCKSIDE_Float)
      scenedock_float(d, w, r);
    else
      scenedock_drop(d, w, t);
    // Now and then a target picked at random, where the mouse would be.
    scenedock_drop(d, w, scenedocktarget_t{int(next() % 10) - 1, scenedockside_t(next() % 6)});
    ASSERT_TRUE(scenedock_is_valid(d)) << "step " << i << "\n" << layout_text(d);
    scenedock_compute(d, area);
    for (uint32_t k = 0; k < SCENELAYOUT_NUM_WINDOWS; ++k) {
      const int leaf = scenedock_leaf_of(d, k);
      const bool shown = scenedock_is_shown(d, k);
      if (shown) {
        EXPECT_TRUE(tl::rect_contains(area, d.windows[k])) << "step " << i << " window " << k;
        EXPECT_GE(tl::rect_width(d.windows[k]), 1.0f);
      } else {
        ASSERT_GE(leaf, 0) << "step " << i << ": window " << k << " neither shown nor docked";
        EXPECT_GT(d.nodes[leaf].num_tabs, 1) << "behind another tab, reached by its own tab";
      }
    }
  }
}

}  // namespace
