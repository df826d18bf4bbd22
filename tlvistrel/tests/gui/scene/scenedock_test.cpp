// The dock layer through real frames of a scene: a settings file it cannot
// use, a splitter's drag, and windows moved by their titles and tabs, kept
// over a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "appcontext.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenedock.h"
#include "imgui.h"
#include "modeltest.h"
#include "options.h"
#include "scenedocktest.h"
#include "scenetest.h"
#include "tl/core/context.h"
#include "tltest.h"

namespace {

using scenedocktest::layout_text;
using scenetest::rig;

std::string ini_path(const rig& r) { return tl::filename_cstr(r.view->v.ini_filename); }

TEST(SceneDock, AGarbledFileGivesTheResetLayoutWithAWarning) {
  struct case_t {
    const char* name;
    const char* ini;  // null: no file
    bool warning;
    float ratio;  // of the tool column's split
  } cases[] = {
      {"no file", nullptr, false, 0.2f},
      {"empty file", "", false, 0.2f},
      {"a share of 7",
       "[SceneDock][Layout]\nPanels=1,1\nSplit=TopBottom,0.8\nSplit=LeftRight,7\nSplit=TopBottom,0.3\nLeaf=*2\n"
       "Split=TopBottom,0.5\nLeaf=*3\nLeaf=*4\nLeaf=*0\nLeaf=*1\n",
       true, 0.2f},
      {"shares as a list", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.7,0.25,0.3,0.5\n", true, 0.2f},
      {"a window that does not exist", "[SceneDock][Layout]\nPanels=1,1\nSplit=LeftRight,0.3\nLeaf=*0\nLeaf=*9\n", true,
       0.2f},
      {"kept",
       "[SceneDock][Layout]\nPanels=1,1\nSplit=TopBottom,0.7\nSplit=LeftRight,0.25\nSplit=TopBottom,0.3\nLeaf=*2\n"
       "Split=TopBottom,0.5\nLeaf=*3\nLeaf=*4\nLeaf=*0\nLeaf=*1\n",
       false, 0.25f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_imgui_0.ini";
    std::remove(path.c_str());
    if (c.ini) tltest::write_file(path, c.ini);
    tltest::log_capture log;
    rig r;
    ASSERT_EQ(ini_path(r), path);
    scene_t scene;
    scene_init(scene, r.binding());
    r.frame(scene);
    int warnings = 0;
    for (const std::string& line : log.lines())
      warnings += line.find("Warning") != std::string::npos &&
                  line.find("window layout in " + path + " is not valid") != std::string::npos;
    EXPECT_EQ(warnings, c.warning ? 1 : 0) << "one Warning, naming the file";
    EXPECT_TRUE(scenedock_is_valid(scene.dock));
    EXPECT_FLOAT_EQ(scene.dock.nodes[1].ratio, c.ratio);
    scene_term(scene);
  }
}

TEST(SceneDock, ASplitterDragChangesOnlyItsRatio) {
  rig r;
  scene_t scene;
  scene_init(scene, r.binding());
  r.frame(scene);
  const scenedock_t before = scene.dock;
  // The gap between the tool column and the main area, at x 198 to 202.
  r.mouse(200, 300, false);
  r.frame(scene);
  r.mouse(200, 300, true);
  r.frame(scene);
  r.mouse(260, 300, true);
  r.frame(scene);
  r.mouse(260, 300, false);
  r.frame(scene);
  ASSERT_EQ(scene.dock.num_nodes, before.num_nodes);
  for (int i = 0; i < before.num_nodes; ++i) {
    if (i == 1) {
      // The splitter follows the mouse by 50 to 60 pixels (ImGui's own
      // offset of the grab).
      EXPECT_GE(scene.dock.nodes[i].ratio, 0.249f);
      EXPECT_LE(scene.dock.nodes[i].ratio, 0.261f);
    } else {
      EXPECT_FLOAT_EQ(scene.dock.nodes[i].ratio, before.nodes[i].ratio) << i;
    }
  }
  EXPECT_FLOAT_EQ(scene.dock.windows[0].left, std::round(scene.dock.nodes[1].ratio * 1000.0f) + 2.0f);
  scene_term(scene);
}

// A person's drags through real frames: the Loupe by its title onto Info's
// centre (tabbed), Live View by its menu out of the tree (floating), the ">" of the
// floating window, a tab brought to the front; after a restart the display
// has the same layout.
TEST(SceneDock, DragsByTitleAndTabThroughFramesAndTheLayoutSurvivesARestart) {
  modeltest::gridfixture fx;  // the options' window types are saved by the test's own context
  const std::string path = std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_imgui_0.ini";
  std::remove(path.c_str());
  std::string saved;
  {
    rig r;
    scene_t scene;
    scene_init(scene, r.binding());
    float combo = 0, fh = 0;
    r.measure_title(combo, fh);
    r.frame(scene);
    r.frame(scene);
    // Pressed at `from`, pulled in steps to `to`, let go there.
    auto drag = [&](int x0, int y0, int x1, int y1) {
      r.mouse(x0, y0, false);
      r.frame(scene);
      r.mouse(x0, y0, true);
      r.frame(scene);
      for (int k = 1; k <= 4; ++k) {
        r.mouse(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4, true);
        r.frame(scene);
      }
      r.mouse(x1, y1, false);
      r.frame(scene);
      r.frame(scene);
    };
    // The free part of a window's top row, right of its menu and its ">".
    auto title = [&](uint32_t w, int& x, int& y) {
      const tl::rect_t& rect = scene.dock.windows[w];
      x = int(rect.right) - 12;
      y = int(rect.top + 8 + fh / 2);
    };
    int x = 0, y = 0;
    title(3, x, y);
    const tl::rect_t& info = scene.dock.node_rects[scenedock_leaf_of(scene.dock, 2)];
    drag(x, y, int((info.left + info.right) / 2), int((info.top + info.bottom) / 2));
    ASSERT_EQ(scenedock_leaf_of(scene.dock, 3), scenedock_leaf_of(scene.dock, 2)) << layout_text(scene.dock);
    EXPECT_TRUE(scenedock_is_shown(scene.dock, 3)) << "the window dropped is in front";
    EXPECT_FALSE(scenedock_is_shown(scene.dock, 2));

    // Live View by its type menu, the name on its top row.
    title(4, x, y);
    x = int(scene.dock.windows[4].left) + 8 + 10;
    drag(x, y, 500, 300);
    ASSERT_TRUE(scene.dock.floating[4]) << layout_text(scene.dock);
    EXPECT_FALSE(scenedock_is_docked(scene.dock, 4));
    const tl::rect_t floating = scene.dock.floats[4];
    EXPECT_TRUE(tl::rect_contains(floating, tl::point_make(500, 300))) << "let go where the mouse was";
    EXPECT_TRUE(scenedock_is_valid(scene.dock));

    // The floating window's ">" still swaps it with the main area.
    const int ax = int(floating.left + 8 + combo + 8 + fh / 2), ay = int(floating.top + 8 + fh / 2);
    r.click(scene, ax, ay);
    EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_LiveView);
    EXPECT_EQ(scene.layout.windows[4].type, SCENEWINDOWTYPE_Preview);

    // A click on Info's tab brings it to the front.
    const tl::rect_t& tabs = scene.dock.node_rects[scenedock_leaf_of(scene.dock, 2)];
    r.click(scene, int(tabs.left) + 6, int(tabs.top + fh / 2));
    EXPECT_TRUE(scenedock_is_shown(scene.dock, 2));
    EXPECT_FALSE(scenedock_is_shown(scene.dock, 3));
    // The front tab's name (Info, first) in the text colour, the back one's
    // (Loupe) dimmed.
    {
      ImGui::SetCurrentContext(r.view->v.imgui_ctx);
      const ImU32 bright = ImGui::GetColorU32(ImGuiCol_Text), dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);
      ImGui::SetCurrentContext(nullptr);
      float bright_right = -1.0f, dim_left = 1e9f;
      int num_bright = 0, num_dim = 0;
      const ImDrawData* d = r.drawn();
      for (int l = 0; d && l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
          if (v.pos.x < tabs.left || v.pos.x > tabs.right || v.pos.y < tabs.top || v.pos.y > tabs.top + fh) continue;
          if (v.col == bright) bright_right = std::max(bright_right, v.pos.x), ++num_bright;
          if (v.col == dim) dim_left = std::min(dim_left, v.pos.x), ++num_dim;
        }
      EXPECT_GT(num_bright, 0);
      EXPECT_GT(num_dim, 0) << "the back tab's name is dimmed";
      EXPECT_LT(bright_right, dim_left) << "the front tab bright, the back one dimmed";
    }
    saved = layout_text(scene.dock);
    scene_term(scene);
  }
  EXPECT_NE(tltest::read_file(path).find("Leaf=*2,3\n"), std::string::npos) << tltest::read_file(path);
  {
    rig again;
    scene_t scene;
    scene_init(scene, again.binding());
    again.frame(scene);
    EXPECT_EQ(layout_text(scene.dock), saved);
    EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_LiveView) << "the window types come back too";
    scene_term(scene);
  }
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
  std::remove(path.c_str());
}

}  // namespace
