// The scene on the recording backend: its dock layer, the current photo from
// the keys, and the Live View window's drags and wheel sent to a real grid
// whose camera thread keeps every request.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appcontext.h"
#include "gui/app/actions.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputexture.h"
#include "gui/gpu/gputracker.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenedock.h"
#include "gui/scene/scenedockini.h"
#include "gui/scene/scenegeometry.h"
#include "guitest.h"
#include "imgui.h"
#include "modeltest.h"
#include "options.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/context.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridmsg.h"
#include "tl/image/cachedimage.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tltest.h"

namespace {

// ---- [SECTION] Frames ---------------------------------------------------------------------------

// A device whose views carry the dock layer's settings handler, one view,
// display options and scripted input.
struct rig {
  guitest::device dev;
  std::unique_ptr<guitest::view> view;
  displayoptions_t options;
  displayinput_t input;

  explicit rig(int width = 1000, int height = 800) {
    gpu_set_context_hook(dev.gpu, scenedock_context_hook, nullptr);
    view.reset(new guitest::view(dev.gpu));
    displayoptions_init(options);
    displayinput_init(input);
    input.width = width;
    input.height = height;
    input.deltaTime = 1.0f / 30.0f;
  }
  ~rig() {
    view.reset();
    displayoptions_term(options);
  }
  uint16_t id() const { return uint16_t(view->v.view_id); }

  void frame(const gpudraw_t& draw) {
    tl::gfx_view_rect(id(), 0, 0, uint16_t(input.width), uint16_t(input.height));
    gpu_drawframe(dev.gpu, view->v, &draw, input, gpuframe_t{options.backgroundColour, options.pulse});
    tl::gfx_touch(id());
    tl::gfx_frame();
    input.mouseWheel = 0.0f;
    for (bool& k : input.keysDown) k = false;
  }
  void frame(scene_t& scene) { frame(scene_gpudraw(scene, options)); }
  // A frame drawing `fn` in a window over the whole display, no padding.
  void frame(const std::function<void()>& fn) {
    struct ctx_t {
      const std::function<void()>* fn;
    } ctx{&fn};
    gpudraw_t draw{[](void* user, uint32_t) {
                     ImGui::SetNextWindowPos(ImVec2(0, 0));
                     ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                     ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
                     ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                     ImGui::PopStyleVar();
                     (*static_cast<ctx_t*>(user)->fn)();
                     ImGui::End();
                   },
                   &ctx};
    frame(draw);
  }
  void mouse(int x, int y, bool down) {
    input.mouseX = x;
    input.mouseY = y;
    input.mouseDown[0] = down;
  }
  // The draw data of the last frame.
  const ImDrawData* drawn() {
    ImGui::SetCurrentContext(view->v.imgui_ctx);
    const ImDrawData* d = ImGui::GetDrawData();
    ImGui::SetCurrentContext(nullptr);
    return d;
  }
  // Vertices of the last frame in a packed colour.
  int vertices_of(ImU32 colour) {
    int n = 0;
    const ImDrawData* d = drawn();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) n += v.col == colour ? 1 : 0;
    return n;
  }
};

// ---- [SECTION] Dock layer -----------------------------------------------------------------------

struct rect4 {
  float l, t, r, b;
};

void expect_rect(const tl::rect_t& got, const rect4& want) {
  EXPECT_FLOAT_EQ(got.left, want.l);
  EXPECT_FLOAT_EQ(got.top, want.t);
  EXPECT_FLOAT_EQ(got.right, want.r);
  EXPECT_FLOAT_EQ(got.bottom, want.b);
}

TEST(SceneDock, LeafRectanglesForTheFourToggles) {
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
TEST(SceneDock, SplitsKeepAWindowsLeastHeightWhileThereIsRoom) {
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

// An ImGui context with the dock layer's handler, current while it lives.
struct dockcontext {
  dockcontext() : previous(ImGui::GetCurrentContext()) {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    scenedock_context_hook(nullptr, ctx, 0);
  }
  ~dockcontext() {
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
  }
  ImGuiContext* ctx;
  ImGuiContext* previous;
};

// The tree in the settings file's own words, one node a line in pre-order,
// then the floating windows: what a test compares.
std::string tree_text(const scenedock_t& d, int node = 0) {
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

std::string layout_text(const scenedock_t& d) {
  std::string out = tree_text(d);
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w)
    if (d.floating[w]) out += "Float=" + std::to_string(w) + "\n";
  return out;
}

const char* const k_default_tree =
    "Split=TopBottom,0.80\nSplit=LeftRight,0.20\nSplit=TopBottom,0.30\nLeaf=*2\nSplit=TopBottom,0.50\nLeaf=*3\n"
    "Leaf=*4\nLeaf=*0\nLeaf=*1\n";

tl::rect_t display_area() {
  tl::rect_t area;
  tl::rect_set(area, 0, 0, 1000, 800);
  return area;
}

// The leaf holding a window, as a drop names it.
scenedocktarget_t on(const scenedock_t& d, int window, scenedockside_t side) {
  return scenedocktarget_t{scenedock_leaf_of(d, uint32_t(window)), side};
}

TEST(SceneDock, EachDropTargetChangesTheTreeAsNamed) {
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
TEST(SceneDock, TheFiveWindowsAreAlwaysReachable) {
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

TEST(SceneDock, SettingsSaveAndRestoreTheWholeTree) {
  scenedock_t dock;
  scenedock_init(dock);
  scenedock_compute(dock, display_area());
  ASSERT_TRUE(scenedock_drop(dock, 3, on(dock, 2, SCENEDOCKSIDE_Centre)));
  ASSERT_TRUE(scenedock_activate(dock, 2));
  tl::rect_t spot;
  tl::rect_set(spot, 310, 220, 630, 460);
  ASSERT_TRUE(scenedock_float(dock, 4, spot));
  dock.nodes[0].ratio = 0.625f;
  std::string text;
  {
    dockcontext c;
    scenedock_store(dock);
    text = ImGui::SaveIniSettingsToMemory();
  }
  EXPECT_NE(text.find("[SceneDock][Layout]\nPanels=1,1\nSplit=TopBottom,0.625000\nSplit=LeftRight,0.200000\n"
                      "Leaf=*2,3\nLeaf=*0\nLeaf=*1\nFloat=4,310.000000,220.000000,320.000000,240.000000\n"),
            std::string::npos)
      << text;
  dockcontext c;
  ImGui::LoadIniSettingsFromMemory(text.c_str());
  scenedock_t loaded;
  scenedock_init(loaded);
  ASSERT_EQ(scenedock_fetch(loaded), SCENEDOCKSTORED_Valid);
  EXPECT_EQ(layout_text(loaded), layout_text(dock));
  EXPECT_TRUE(tl::rect_eq(loaded.floats[4], spot));
  EXPECT_FLOAT_EQ(loaded.nodes[0].ratio, 0.625f);
}

TEST(SceneDock, AMissingOrBrokenSectionIsNoLayout) {
  struct case_t {
    const char* name;
    const char* ini;
    scenedockstored_t state;
  } cases[] = {
      {"empty", "", SCENEDOCKSTORED_None},
      {"other sections only", "[Window][x]\nPos=0,0\n", SCENEDOCKSTORED_None},
      // The section an earlier release wrote: the default tree and its shares.
      {"earlier release", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.8,0.2,0.3,0.5\n", SCENEDOCKSTORED_Valid},
      {"earlier release, filmstrip only", "[SceneDock][Layout]\nPanels=1,0\nRatios=0.7\n", SCENEDOCKSTORED_Valid},
      {"not a number", "[SceneDock][Layout]\nPanels=1,1\nRatios=nan,0.2,0.3,0.5\n", SCENEDOCKSTORED_Invalid},
      {"ratio 7", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.8,7,0.3,0.5\n", SCENEDOCKSTORED_Invalid},
      {"too few", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.8,0.2\n", SCENEDOCKSTORED_Invalid},
      {"garbage line", "[SceneDock][Layout]\nPanels=1,1\nhello\nRatios=0.8,0.2,0.3,0.5\n", SCENEDOCKSTORED_Invalid},
      {"bad toggles", "[SceneDock][Layout]\nPanels=2,1\nRatios=0.8,0.2,0.3,0.5\n", SCENEDOCKSTORED_Invalid},
      {"a tree", "[SceneDock][Layout]\nPanels=1,0\nSplit=LeftRight,0.4\nLeaf=*1\nLeaf=*0\n", SCENEDOCKSTORED_Valid},
      {"all floating", "[SceneDock][Layout]\nPanels=0,0\nFloat=0,10,10,300,200\n", SCENEDOCKSTORED_Valid},
      {"a window that does not exist", "[SceneDock][Layout]\nPanels=0,0\nSplit=LeftRight,0.4\nLeaf=*0\nLeaf=*7\n",
       SCENEDOCKSTORED_Invalid},
      {"a window the panels leave out", "[SceneDock][Layout]\nPanels=0,0\nLeaf=0,*1\n", SCENEDOCKSTORED_Invalid},
      {"a window left nowhere", "[SceneDock][Layout]\nPanels=1,0\nLeaf=*0\n", SCENEDOCKSTORED_Invalid},
      {"a window twice", "[SceneDock][Layout]\nPanels=1,0\nLeaf=*0,1\nFloat=1,0,0,300,200\n", SCENEDOCKSTORED_Invalid},
      {"two in front", "[SceneDock][Layout]\nPanels=1,0\nLeaf=*0,*1\n", SCENEDOCKSTORED_Invalid},
      {"a tree cut short", "[SceneDock][Layout]\nPanels=1,0\nSplit=LeftRight,0.4\nLeaf=*1\n", SCENEDOCKSTORED_Invalid},
      {"lines after the tree", "[SceneDock][Layout]\nPanels=0,0\nLeaf=*0\nLeaf=*0\n", SCENEDOCKSTORED_Invalid},
      {"a split of no known way", "[SceneDock][Layout]\nPanels=1,0\nSplit=Diagonal,0.4\nLeaf=*1\nLeaf=*0\n",
       SCENEDOCKSTORED_Invalid},
      {"a floating window of no size", "[SceneDock][Layout]\nPanels=0,0\nFloat=0,10,10,0,200\n",
       SCENEDOCKSTORED_Invalid},
      {"shares beside a tree", "[SceneDock][Layout]\nPanels=0,0\nRatios=0.5\nLeaf=*0\n", SCENEDOCKSTORED_Invalid},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    dockcontext ctx;
    ImGui::LoadIniSettingsFromMemory(c.ini);
    scenedock_t out;
    scenedock_init(out);
    const char* why = nullptr;
    EXPECT_EQ(scenedock_fetch(out, &why), c.state);
    EXPECT_EQ(why != nullptr, c.state == SCENEDOCKSTORED_Invalid);
    if (c.state == SCENEDOCKSTORED_Valid) {
      EXPECT_TRUE(scenedock_is_valid(out));
    }
  }
  // The earlier release's shares land on the splits they named.
  scenedock_t old;
  ASSERT_EQ(scenedock_parse("Panels=1,1\nRatios=0.7,0.25,0.3,0.5\n", old), SCENEDOCKSTORED_Valid);
  EXPECT_EQ(tree_text(old),
            "Split=TopBottom,0.70\nSplit=LeftRight,0.25\nSplit=TopBottom,0.30\nLeaf=*2\nSplit=TopBottom,0.50\n"
            "Leaf=*3\nLeaf=*4\nLeaf=*0\nLeaf=*1\n");
}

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
      {"garbage", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.8,7,0.3,0.5\n", true, 0.2f},
      {"a window that does not exist", "[SceneDock][Layout]\nPanels=1,1\nSplit=LeftRight,0.3\nLeaf=*0\nLeaf=*9\n", true,
       0.2f},
      {"kept", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.7,0.25,0.3,0.5\n", false, 0.25f},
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
    scene_init(scene);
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
  scene_init(scene);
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
    scene_init(scene);
    float combo = 0, fh = 0;
    r.frame([&] {
      ImGui::PushFont(gpu_font(r.dev.gpu, GPUFONTTYPE_Regular16));
      combo = ImGui::CalcTextSize("Live View").x + 2 * ImGui::GetStyle().FramePadding.x;
      fh = ImGui::GetFrameHeight();
      ImGui::PopFont();
    });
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
    r.mouse(ax, ay, false);
    r.frame(scene);
    r.mouse(ax, ay, true);
    r.frame(scene);
    r.mouse(ax, ay, false);
    r.frame(scene);
    EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_LiveView);
    EXPECT_EQ(scene.layout.windows[4].type, SCENEWINDOWTYPE_Preview);

    // A click on Info's tab brings it to the front.
    const tl::rect_t& tabs = scene.dock.node_rects[scenedock_leaf_of(scene.dock, 2)];
    r.mouse(int(tabs.left) + 6, int(tabs.top + fh / 2), false);
    r.frame(scene);
    r.mouse(int(tabs.left) + 6, int(tabs.top + fh / 2), true);
    r.frame(scene);
    r.mouse(int(tabs.left) + 6, int(tabs.top + fh / 2), false);
    r.frame(scene);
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
    scene_init(scene);
    again.frame(scene);
    EXPECT_EQ(layout_text(scene.dock), saved);
    EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_LiveView) << "the window types come back too";
    scene_term(scene);
  }
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
  std::remove(path.c_str());
}

// ---- [SECTION] Current photo --------------------------------------------------------------------

// A photo list as the display's proxy: rows holding photo records.
struct photolist {
  modeltest::gridfixture fx;
  QStandardItemModel source;
  std::unique_ptr<FilteredPhotoModel> proxy;
  std::vector<tl::gridphoto_t*> photos;
  explicit photolist(int n) {
    for (int i = 0; i < n; ++i)
      photos.push_back(fx.photo("p" + std::to_string(i), nullptr, tl::PHOTOLOCATION_LocalDisk, true));
    for (tl::gridphoto_t* p : photos) {
      QStandardItem* item = new QStandardItem;
      item->setData(QVariant::fromValue(p), Qt::UserRole);
      source.appendRow(item);
    }
    proxy.reset(new FilteredPhotoModel);
    proxy->setSourceModel(&source);
  }
};

// Counts the records read through it: what a frame walks.
struct countingmodel : FilteredPhotoModel {
  mutable int reads = 0;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == MODELROLE_Record) ++reads;
    return FilteredPhotoModel::data(index, role);
  }
};

TEST(SceneCounts, RowsThatComeChangeOrGoAreCountedWithoutWalkingTheList) {
  photolist list(300);
  for (size_t i = 0; i < list.photos.size(); ++i) {
    list.photos[i]->photo.width = i % 3 == 0 ? 4000 : 6000;
    list.photos[i]->photo.height = i % 3 == 0 ? 6000 : 4000;
  }
  countingmodel counting;
  counting.setSourceModel(&list.source);
  rig r;
  r.options.refs.photoModel = &counting;
  scene_t scene;
  scene_init(scene);
  auto rows = [&](int first, int last, bool gone) { scene_photorows(scene, r.options, first, last, gone); };
  r.frame(scene);
  EXPECT_EQ(scene.num_portrait, 100u);
  EXPECT_EQ(scene.num_landscape, 200u);

  // A new portrait photo at the end.
  tl::gridphoto_t* added = list.fx.photo("added", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  added->photo.width = 4000;
  added->photo.height = 6000;
  QStandardItem* item = new QStandardItem;
  item->setData(QVariant::fromValue(added), Qt::UserRole);
  list.source.appendRow(item);
  rows(300, 300, false);
  // A landscape photo turns out to be portrait; a portrait one goes.
  list.photos[1]->photo.width = 4000;
  list.photos[1]->photo.height = 6000;
  rows(1, 1, false);
  rows(0, 0, true);
  list.source.removeRow(0);
  counting.reads = 0;
  r.frame(scene);
  EXPECT_EQ(scene.num_portrait, 101u);
  EXPECT_EQ(scene.num_landscape, 199u);
  EXPECT_LT(counting.reads, 30) << "a frame after a change walks the whole list";

  // A reset of the list counts it all again.
  scene_adjustlayout(scene);
  r.frame(scene);
  EXPECT_EQ(scene.num_portrait, 101u);
  EXPECT_EQ(scene.num_landscape, 199u);
  scene_term(scene);
}

// The display as it is with every dock of the main window on: short and
// wide. The bottom strip still shows a row of thumbnails, cells of at least
// its least height, whatever its share of the display.
TEST(SceneFilmstrip, AShortDisplayStillShowsARowOfThumbnails) {
  for (const int height : {300, 200}) {
    SCOPED_TRACE(height);
    photolist list(64);
    for (tl::gridphoto_t* p : list.photos) {
      p->photo.width = 6000;
      p->photo.height = 4000;
    }
    rig r(1024, height);
    guitest::imagenode node;
    gputracker_t& tracker = gpu_tracker(r.dev.gpu);
    tracker.imagenode = guitest::imagenode_id;
    tracker.imagenode_user = &node;
    r.options.refs.photoModel = list.proxy.get();
    scene_t scene;
    scene_init(scene);
    // Every request answered with the levels it asks for.
    for (int i = 0; i < 6; ++i) {
      r.frame(scene);
      guitest::pump();
      for (size_t k = 0; k < node.num_requests(); ++k) {
        if (node.answered[k]) continue;
        std::vector<uint64_t> pins;
        for (int l = 0; l < GPUPHOTO_NUM_LEVELS; ++l)
          pins.push_back(node.asked(k) & (1u << l) ? guitest::pin_image(6, 4) : 0);
        ASSERT_TRUE(node.reply(k, pins));
      }
      guitest::pump();
    }
    const tl::rect_t strip = scene.dock.windows[1];
    EXPECT_GE(tl::rect_height(strip), height > 250 ? 120.0f : 80.0f);
    // Photos whose textures the strip drew.
    std::set<tl::gridphoto_t*> shown;
    const ImDrawData* d = r.drawn();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
      for (const ImDrawCmd& cmd : d->CmdLists[l]->CmdBuffer) {
        if (cmd.ClipRect.y < strip.top || cmd.ClipRect.w > strip.bottom + 0.5f) continue;
        for (tl::gridphoto_t* p : list.photos) {
          gpuphoto_t* gp = gputracker_get_photo(tracker, p);
          for (int level = 0; gp && level < GPUPHOTO_NUM_LEVELS; ++level)
            if (cmd.TextureId == gputexture_to_ImTextureID(&gp->textures[level])) shown.insert(p);
        }
      }
    EXPECT_GE(shown.size(), 8u) << "a row of thumbnails across 1024 pixels";
    scene_term(scene);
  }
}

enum key_t { KEY_None = -1, KEY_Left = 1, KEY_Right = 2, KEY_Home = 7, KEY_End = 8 };

TEST(SceneKeys, StepFromTheCurrentPhotosRow) {
  struct step_t {
    int key;
    int view;      // photo viewed before the frame, -1 none
    int drop_row;  // source row removed before the frame, -1 none
    int want;      // current photo, -1 null
  };
  struct case_t {
    const char* name;
    int rows;
    std::vector<step_t> steps;
  } cases[] = {
      {"the last row to start with", 4, {{KEY_None, -1, -1, 3}}},
      {"Right on the last row", 4, {{KEY_None, -1, -1, 3}, {KEY_Right, -1, -1, 3}}},
      {"Left on the first row", 4, {{KEY_Home, -1, -1, 0}, {KEY_Left, -1, -1, 0}}},
      {"End on an empty list", 0, {{KEY_End, -1, -1, -1}}},
      {"a view request wins over a key", 4, {{KEY_None, -1, -1, 3}, {KEY_Home, 1, -1, 1}}},
      {"Right after a review", 4, {{KEY_None, 1, -1, 1}, {KEY_Right, -1, -1, 2}}},
      {"Left after a review", 4, {{KEY_None, 2, -1, 2}, {KEY_Left, -1, -1, 1}}},
      {"a refilter between frames", 4, {{KEY_Home, -1, -1, 0}, {KEY_Right, -1, -1, 1}, {KEY_Right, -1, 0, 2}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    photolist list(c.rows);
    rig r;
    r.options.refs.photoModel = list.proxy.get();
    scene_t scene;
    scene_init(scene);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const step_t& s = c.steps[i];
      SCOPED_TRACE(i);
      if (s.view >= 0) scene_viewphoto(scene, list.photos[size_t(s.view)]);
      if (s.drop_row >= 0) list.source.removeRow(s.drop_row);
      if (s.key >= 0) r.input.keysDown[s.key] = true;
      r.frame(scene);
      EXPECT_EQ(scene.photo, s.want >= 0 ? list.photos[size_t(s.want)] : nullptr);
      if (s.view >= 0) {
        EXPECT_TRUE(scene.in_review);
      }
      // The key is let go, so the next press is a new one.
      if (s.key >= 0) r.frame(scene);
    }
    scene_term(scene);
  }
}

TEST(SceneCamera, SelectedThenThePhotosThenTheFirstConnected) {
  modeltest::gridfixture fx;
  tl::gridcamera_t* off = fx.camera("off", tl::CAMERASTATUS_Disconnected);
  tl::gridcamera_t* on = fx.camera("on", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* later = fx.camera("later", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* owner = fx.camera("owner", tl::CAMERASTATUS_Disconnected);
  tl::gridphoto_t* photo = fx.photo("of-owner", owner, tl::PHOTOLOCATION_LocalDisk, true);
  QStandardItemModel source;
  for (tl::gridcamera_t* c : {off, on, later}) {
    QStandardItem* item = new QStandardItem;
    item->setData(QVariant::fromValue(c), Qt::UserRole);
    source.appendRow(item);
  }
  std::unique_ptr<FilteredCameraModel> cameras;
  {
    tltest::expect_asserts no_app;  // the proxy finds no application's table
    cameras.reset(new FilteredCameraModel);
  }
  cameras->setSourceModel(&source);
  displayoptions_t options;
  displayoptions_init(options);
  scene_t scene;
  scene_init(scene);
  Actions actions;
  gui_set_actions(&actions);

  EXPECT_EQ(scene_pickcamera(scene, options), nullptr) << "nothing to pick from";
  options.refs.cameraModel = cameras.get();
  EXPECT_EQ(scene_pickcamera(scene, options), on) << "the first connected row";
  scene.photo = photo;
  EXPECT_EQ(scene_pickcamera(scene, options), owner) << "the current photo's camera";
  actions.selectCamera(later);
  EXPECT_EQ(scene_pickcamera(scene, options), later) << "the application's selection first";
  on->camera.status = tl::CAMERASTATUS_Disconnected;
  actions.selectCamera(nullptr);
  scene.photo = nullptr;
  EXPECT_EQ(scene_pickcamera(scene, options), later);

  gui_set_actions(nullptr);
  scene_term(scene);
  displayoptions_term(options);
}

TEST(SceneWindows, TheArrowSwapsAWindowWithTheMainAreaAndTheTypesAreSaved) {
  modeltest::gridfixture fx;  // the options' layouts are saved by the test's own context
  rig r;
  scene_t scene;
  scene_init(scene);
  float combo = 0, fh = 0;
  r.frame([&] {
    ImGui::PushFont(gpu_font(r.dev.gpu, GPUFONTTYPE_Regular16));
    combo = ImGui::CalcTextSize("Live View").x + 2 * ImGui::GetStyle().FramePadding.x;
    fh = ImGui::GetFrameHeight();
    ImGui::PopFont();
  });
  // A frame of the scene only, so the measuring window is gone.
  r.frame(scene);
  r.frame(scene);
  // The Loupe window's ">" beside its type menu, inside its padding.
  const tl::rect_t& loupe = scene.dock.windows[3];
  const int x = int(loupe.left + 8 + combo + 8 + fh / 2), y = int(loupe.top + 8 + fh / 2);
  r.mouse(x, y, false);
  r.frame(scene);
  r.mouse(x, y, true);
  r.frame(scene);
  r.mouse(x, y, false);
  r.frame(scene);
  EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_Loupe);
  EXPECT_EQ(scene.layout.windows[0].slot, 3u) << "the loupe keeps its zoom state";
  EXPECT_EQ(scene.layout.windows[3].type, SCENEWINDOWTYPE_Preview);
  EXPECT_EQ(scene.layout.windows[3].slot, 0u);
  scene_term(scene);

  scene_t again;
  scene_init(again);
  r.frame(again);
  EXPECT_EQ(again.layout.windows[0].type, SCENEWINDOWTYPE_Loupe);
  EXPECT_EQ(again.layout.windows[3].type, SCENEWINDOWTYPE_Preview);
  EXPECT_EQ(again.layout.windows[0].slot, 0u) << "after a restart each window's slot is its own";
  scene_term(again);
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

// A first start without the view's dock settings (a new computer, a removed
// settings file) keeps the window types stored in the options.
TEST(SceneWindows, StoredTypesSurviveAMissingDockLayout) {
  modeltest::gridfixture fx;
  {
    appcontext_scope ctx;
    tl::string_scope letters;
    tl::string_set(letters, "FBCDE");
    options_store_scenelayout(*appcontext_options(ctx), 0, letters);
  }
  scenelayout_t expected;
  scenelayout_init(expected);
  {
    tl::string_scope letters;
    tl::string_set(letters, "FBCDE");
    scenelayout_from_str(expected, letters);
  }
  rig r;
  scene_t scene;
  scene_init(scene);
  r.frame(scene);
  for (uint32_t i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i)
    EXPECT_EQ(scene.layout.windows[i].type, expected.windows[i].type) << "window " << i;
  EXPECT_GT(tl::rect_width(scene.dock.windows[0]), 0) << "the dock layer has its default layout";
  scene_term(scene);
  scenelayout_term(expected);
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

TEST(SceneWindows, AWindowDockedLaterTakesTheMouse) {
  modeltest::gridfixture fx;
  rig r;
  r.options.showToolPanels = false;
  scene_t scene;
  scene_init(scene);
  float combo = 0, fh = 0;
  r.frame([&] {
    ImGui::PushFont(gpu_font(r.dev.gpu, GPUFONTTYPE_Regular16));
    combo = ImGui::CalcTextSize("Live View").x + 2 * ImGui::GetStyle().FramePadding.x;
    fh = ImGui::GetFrameHeight();
    ImGui::PopFont();
  });
  r.frame(scene);
  r.frame(scene);
  EXPECT_FALSE(scenedock_is_docked(scene.dock, 3));
  r.options.showToolPanels = true;  // the tool column's windows are made now
  r.frame(scene);
  r.frame(scene);
  ASSERT_TRUE(scenedock_is_docked(scene.dock, 3));
  const tl::rect_t& loupe = scene.dock.windows[3];
  const int x = int(loupe.left + 8 + combo + 8 + fh / 2), y = int(loupe.top + 8 + fh / 2);
  r.mouse(x, y, false);
  r.frame(scene);
  r.mouse(x, y, true);
  r.frame(scene);
  r.mouse(x, y, false);
  r.frame(scene);
  EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_Loupe);
  EXPECT_EQ(scene.layout.windows[3].type, SCENEWINDOWTYPE_Preview);
  scene_term(scene);
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

TEST(SceneWindows, DebugIsOfferedOnlyWhileShiftIsHeld) {
  modeltest::gridfixture fx;
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift);
    rig r;
    scene_t scene;
    scene_init(scene);
    r.frame(scene);
    r.frame(scene);
    const tl::rect_t& main = scene.dock.windows[0];
    auto click = [&](int x, int y) {
      r.mouse(x, y, false);
      r.frame(scene);
      r.mouse(x, y, true);
      r.frame(scene);
      r.mouse(x, y, false);
      r.frame(scene);
    };
    r.input.keyShift = shift;
    // The type menu, then its seventh item: each a text line and its spacing
    // below the menu, inside the list's padding.
    click(int(main.left + 20), int(main.top + 19));
    const float line = 16 + 4, top = main.top + 8 + 22 + 8;
    click(int(main.left + 20), int(top + 6 * line + line / 2 - 2));
    EXPECT_EQ(scene.layout.windows[0].type, shift ? SCENEWINDOWTYPE_Debug : SCENEWINDOWTYPE_Preview);
    r.input.keyShift = false;
    r.frame(scene);
    EXPECT_EQ(scene.layout.windows[0].type, shift ? SCENEWINDOWTYPE_Debug : SCENEWINDOWTYPE_Preview)
        << "a window set to Debug keeps it";
    scene_term(scene);
  }
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

TEST(SceneFonts, ByPixelRatioAndFontSize) {
  guitest::device dev;
  guitest::view v(dev.gpu);
  struct case_t {
    float ratio;
    int size;
    gpufonttype_t font, icon, large, large_icon;
  } cases[] = {
      {1.0f, 16, GPUFONTTYPE_Regular16, GPUFONTTYPE_Icon16, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24},
      {1.0f, 12, GPUFONTTYPE_Regular12, GPUFONTTYPE_Icon12, GPUFONTTYPE_Regular18, GPUFONTTYPE_Icon18},
      {1.49f, 16, GPUFONTTYPE_Regular16, GPUFONTTYPE_Icon16, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24},
      {2.0f, 16, GPUFONTTYPE_Regular32, GPUFONTTYPE_Icon32, GPUFONTTYPE_Regular48, GPUFONTTYPE_Icon48},
      {1.5f, 12, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24, GPUFONTTYPE_Regular36, GPUFONTTYPE_Icon36},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.ratio);
    SCOPED_TRACE(c.size);
    scene_t scene;
    scene_init(scene);
    scene_pickfont(scene, c.ratio, c.size);
    EXPECT_EQ(scene.font, gpu_font(dev.gpu, c.font));
    EXPECT_EQ(scene.icon_font, gpu_font(dev.gpu, c.icon));
    EXPECT_EQ(scene.large_font, gpu_font(dev.gpu, c.large));
    EXPECT_EQ(scene.large_icon_font, gpu_font(dev.gpu, c.large_icon));
    EXPECT_EQ(scene.mono_font, gpu_font(dev.gpu, GPUFONTTYPE_Mono));
    scene_term(scene);
  }
}

// ---- [SECTION] Live view ------------------------------------------------------------------------

std::string make_jpeg(uint32_t width, uint32_t height) {
  tl::pixelbuffer_scope pixels;
  EXPECT_TRUE(tl::pixelbuffer_alloc(pixels, width, height, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(tl::pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width * 3; ++x) p[y * stride + x] = uint8_t(x + y);
  tl::pixelbuffer_unlock(pixels);
  tl::imagecodec_scope codec;
  tl::buffer_scope out;
  EXPECT_TRUE(tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, out));
  return std::string(reinterpret_cast<const char*>(tl::buffer_ptr(out)), size_t(tl::buffer_num_bytes(out)));
}

// A camera of the grid running live view: a 240 x 160 frame, the sensor
// 6000 x 4000 unless told, the AF area in its middle (a tenth each way).
struct liveview {
  modeltest::gridfixture fx;
  tl::gridcamera_t* camera = nullptr;
  tl::gridcamera_t* other = nullptr;
  explicit liveview(rig& r, uint32_t sensor_width = 6000, uint32_t sensor_height = 4000) {
    camera = fx.camera("lv", tl::CAMERASTATUS_Ready, fx.local());
    other = fx.camera("other", tl::CAMERASTATUS_Ready, fx.local());
    auto& lv = camera->camera.liveview;
    lv.is_enabled = true;
    lv.is_zoom_supported = true;
    lv.num_frames = 1;
    lv.sensor_width = sensor_width;
    lv.sensor_height = sensor_height;
    const float w = float(sensor_width), h = float(sensor_height);
    tl::rect_set(lv.af_region, 0.45f * w, 0.45f * h, 0.55f * w, 0.55f * h);
    tl::rect_set(lv.sensor_region, 0, 0, w, h);
    const std::string jpeg = make_jpeg(240, 160);
    tl::buffer_scope b;
    tl::buffer_set(b, jpeg.data(), jpeg.size());
    tl::grid_liveview_store(fx.grid(), camera, b);
    r.dev.gpu.tracker.grid = &fx.grid();
  }
  void orient(tl::orientation_t o) { tl::camerametadatarecord_set_orientation(camera->camera.metadata, o); }
  // The position requests the camera thread received: x, y and selection.
  struct move_t {
    int x, y;
    std::string selection;
  };
  std::vector<move_t> moves() {
    std::vector<move_t> out;
    for (const gridtest::message_t& m : fx.received(tl::GRIDMSG_LiveviewPosition)) {
      int x = 0, y = 0;
      tl::msgdata_get(m.data(), nullptr, tl::CAMERAFIELD_CameraLiveviewPositionX, x);
      tl::msgdata_get(m.data(), nullptr, tl::CAMERAFIELD_CameraLiveviewPositionY, y);
      out.push_back({x, y, gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraSelection)});
    }
    return out;
  }
  std::vector<std::string> focus_steps() {
    std::vector<std::string> out;
    for (const gridtest::message_t& m : fx.received(tl::GRIDMSG_LiveviewFocus))
      out.push_back(gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraLiveviewFocusStep));
    return out;
  }
};

// The Live View window's image over the whole 600 x 400 display.
struct lvwindow {
  rig& r;
  scene_t scene;
  tl::gridcamera_t* camera;
  bool drawn = false;
  tl::rect_t image;
  lvwindow(rig& rr, tl::gridcamera_t* c) : r(rr), camera(c) {
    scene_init(scene);
    tl::rect_init(image);
  }
  ~lvwindow() { scene_term(scene); }
  void frame() {
    r.frame([this] {
      scene.frame_timestamp = tl::time_counter();
      tl::rect_t display;
      tl::rect_set(display, 0, 0, float(r.input.width), float(r.input.height));
      drawn = scene_drawliveview_image(scene, r.options, scene.layout, display, camera, image);
    });
  }
  // Press, drag past the threshold by (dx, dy) in two moves, release there.
  void drag(int x, int y, int dx, int dy) {
    r.mouse(x, y, false);
    frame();
    r.mouse(x, y, true);
    frame();
    r.mouse(x + dx / 2, y + dy / 2, true);
    frame();
    r.mouse(x + dx, y + dy, true);
    frame();
    r.mouse(x + dx, y + dy, false);
    frame();
  }
};

TEST(SceneLiveview, AfDragsSendTheMoveInSensorPixels) {
  struct case_t {
    const char* name;
    int dx, dy;
    bool flip;
    tl::orientation_t orientation;
    uint32_t sensor_width, sensor_height;
    bool anchor;  // the camera shown is the application-wide selection's anchor
    bool sent;
    int x, y;
  } cases[] = {
      // 600 x 400 on the screen: 10 sensor pixels per screen pixel.
      {"x only", 40, 0, false, tl::ORIENTATION_None, 6000, 4000, false, true, 400, 0},
      {"y only", 0, -30, false, tl::ORIENTATION_None, 6000, 4000, false, true, 0, -300},
      {"both", 20, 10, false, tl::ORIENTATION_None, 6000, 4000, false, true, 200, 100},
      {"mirrored", 40, 0, true, tl::ORIENTATION_None, 6000, 4000, false, true, -400, 0},
      // Shown turned clockwise over 266.7 x 400: the sensor's 6000 along 400.
      {"a quarter turn", 0, 20, false, tl::ORIENTATION_Rotate90, 6000, 4000, false, true, 300, 0},
      // The AF area's right edge at 330 stops at the image's 600.
      {"clamped at the edge", 400, 0, false, tl::ORIENTATION_None, 6000, 4000, false, true, 2700, 0},
      {"less than a sensor pixel", 8, 8, false, tl::ORIENTATION_None, 60, 40, false, false, 0, 0},
      {"the anchor's selection", 40, 0, false, tl::ORIENTATION_None, 6000, 4000, true, true, 400, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(600, 400);
    liveview lv(r, c.sensor_width, c.sensor_height);
    lv.orient(c.orientation);
    r.options.displayFlip = c.flip;
    Actions actions;
    if (c.anchor) actions.selectAllCameras(lv.camera);
    gui_set_actions(&actions);
    lvwindow w(r, lv.camera);
    w.frame();
    ASSERT_TRUE(w.drawn);
    const float cx = (w.image.left + w.image.right) / 2, cy = (w.image.top + w.image.bottom) / 2;
    w.drag(int(cx), int(cy), c.dx, c.dy);
    const auto moves = lv.moves();
    gui_set_actions(nullptr);
    if (!c.sent) {
      EXPECT_TRUE(moves.empty());
      continue;
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, c.x);
    EXPECT_EQ(moves[0].y, c.y);
    EXPECT_EQ(moves[0].selection, c.anchor ? "All" : "Single");
    EXPECT_FLOAT_EQ(lv.camera->camera.liveview.af_region.left, 0.45f * float(c.sensor_width))
        << "the record follows the camera, not the drag";
  }
}

TEST(SceneLiveview, TheWheelFocusesWhenAskedTo) {
  struct case_t {
    const char* name;
    bool on;
    float wheel;
    std::vector<std::string> steps;
  } cases[] = {
      {"far", true, 1.0f, {"Far1"}},
      {"near", true, -2.0f, {"Near1"}},
      {"switched off", false, 1.0f, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(600, 400);
    liveview lv(r);
    r.options.mouseWheelFocus = c.on;
    lvwindow w(r, lv.camera);
    r.mouse(100, 100, false);
    w.frame();
    r.input.mouseWheel = c.wheel;
    w.frame();
    EXPECT_EQ(lv.focus_steps(), c.steps);
  }
}

TEST(SceneLiveview, TheImageWithItsBrightnessAndTheCyanAfOutline) {
  rig r(600, 400);
  liveview lv(r);
  r.options.liveviewBrightness = 0.5f;
  lvwindow w(r, lv.camera);
  w.frame();
  ASSERT_TRUE(w.drawn);
  EXPECT_FLOAT_EQ(w.image.left, 0.0f);
  EXPECT_FLOAT_EQ(w.image.right, 600.0f);
  EXPECT_GT(r.vertices_of(IM_COL32(0, 255, 255, 255)), 0) << "the AF outline";
  // Brightness 127, the image, brightness 255 again, in that order.
  std::vector<std::string> order;
  const ImDrawData* d = r.drawn();
  for (int l = 0; l < d->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : d->CmdLists[l]->CmdBuffer) {
      if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Brightness))
        order.push_back("brightness " + std::to_string(reinterpret_cast<uintptr_t>(cmd.UserCallbackData)));
      else if (!cmd.UserCallback && cmd.TextureId != nullptr)
        order.push_back("image");
    }
  EXPECT_EQ(order, (std::vector<std::string>{"brightness 127", "image", "brightness 255"}));
}

TEST(SceneLiveview, NoSensorSizeNoAfAreaNoRequestOneWarning) {
  rig r(600, 400);
  liveview lv(r, 0, 0);
  tltest::log_capture log;
  lvwindow w(r, lv.camera);
  w.frame();
  ASSERT_TRUE(w.drawn) << "the frame itself is shown";
  EXPECT_EQ(r.vertices_of(IM_COL32(0, 255, 255, 255)), 0);
  w.drag(300, 200, 40, 0);
  EXPECT_TRUE(lv.moves().empty());
  int warnings = 0;
  for (const std::string& line : log.lines()) warnings += line.find("no live-view sensor size") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

// ---- [SECTION] Preview and loupe ----------------------------------------------------------------

// A 400 x 300 photo of the live-view camera with its full-size level loaded.
tl::gridphoto_t* loaded_photo(rig& r, liveview& lv, const std::string& key, uint32_t width = 400,
                              uint32_t height = 300) {
  tl::gridphoto_t* p = lv.fx.photo(key, lv.camera, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.width = width;
  p->photo.height = height;
  gpuphoto_t* gp = gputracker_get_photo(gpu_tracker(r.dev.gpu), p);
  EXPECT_TRUE(gp && gputexture_load(gp->textures[0], guitest::pin_image(width, height)));
  if (gp) gp->loaded |= 1u;  // as a reply would mark it
  return p;
}

// The draw commands of the last frame, as text: markers with their data and
// images with their first vertex's alpha.
std::vector<std::string> commands(rig& r) {
  std::vector<std::string> out;
  const ImDrawData* d = r.drawn();
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList* list = d->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const uintptr_t data = reinterpret_cast<uintptr_t>(cmd.UserCallbackData);
      if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Brightness))
        out.push_back("brightness " + std::to_string(data));
      else if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Highlight))
        out.push_back("highlight " + std::to_string(data));
      else if (!cmd.UserCallback && cmd.TextureId != nullptr && cmd.ElemCount > 0) {
        const ImDrawVert& v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset)]) + int(cmd.VtxOffset)];
        out.push_back("image " + std::to_string(v.col >> IM_COL32_A_SHIFT));
      }
    }
  }
  return out;
}

struct previewwindow {
  rig& r;
  scene_t scene;
  tl::gridcamera_t* camera;
  tl::gridphoto_t* photo;
  bool drawn = false;
  tl::rect_t image;
  previewwindow(rig& rr, tl::gridcamera_t* c, tl::gridphoto_t* p) : r(rr), camera(c), photo(p) {
    scene_init(scene);
    tl::rect_init(image);
  }
  ~previewwindow() { scene_term(scene); }
  void frame() {
    r.frame([this] {
      scene.frame_timestamp = tl::time_counter();
      tl::rect_set(scene.layout.ssrect, 0, 0, float(r.input.width), float(r.input.height));
      tl::rect_t display;
      tl::rect_set(display, 0, 0, float(r.input.width), float(r.input.height));
      drawn = scene_drawpreview_photo(scene, r.options, scene.layout, display, camera, photo, image);
    });
  }
};

TEST(ScenePreview, HighlightsAroundThePhotoAndTheOverlaysOpacity) {
  rig r(400, 300);
  liveview lv(r);
  tl::gridphoto_t* p = loaded_photo(r, lv, "ph");
  r.options.showHighlights = true;
  r.options.liveviewOpacity = 0.5f;
  r.options.showLiveviewQuickLoupe = false;
  r.options.showQuickLoupe = false;
  previewwindow w(r, lv.camera, p);
  w.scene.in_review = true;
  w.frame();
  ASSERT_TRUE(w.drawn);
  EXPECT_EQ(commands(r), (std::vector<std::string>{"highlight 1", "image 255", "highlight 0"})) << "in review";
  w.scene.in_review = false;
  w.frame();
  EXPECT_EQ(commands(r), (std::vector<std::string>{"highlight 1", "image 255", "highlight 0", "brightness 255",
                                                   "image 128", "brightness 255"}))
      << "the live view laid over the photo at half opacity";
}

// The textures the last frame drew, in order.
std::vector<const void*> textures_drawn(rig& r) {
  std::vector<const void*> out;
  const ImDrawData* d = r.drawn();
  for (int l = 0; d && l < d->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : d->CmdLists[l]->CmdBuffer)
      if (!cmd.UserCallback && cmd.TextureId != nullptr && cmd.ElemCount > 0) out.push_back(cmd.TextureId);
  return out;
}

// A Cameras cell draws its camera's photo through the Preview's drawing; the
// background image is the Preview window's alone.
TEST(ScenePreview, TheBackgroundBelongsToThePreviewAloneNotToACamerasCell) {
  rig r(400, 300);
  liveview lv(r);
  lv.camera->camera.liveview.is_enabled = false;
  tl::gridphoto_t* p = loaded_photo(r, lv, "own");
  r.options.showQuickLoupe = false;
  r.options.enableBackground = true;
  previewwindow w(r, lv.camera, p);
  tl::filename_t file;
  tl::filename_init(file);
  tl::filename_set(file, tl::string_make("/nowhere/background.jpg"));
  scene_setbackground(w.scene, file);
  tl::filename_term(file);
  ASSERT_NE(w.scene.background, nullptr);
  ASSERT_TRUE(gputexture_load(w.scene.background->textures[0], guitest::pin_image(64, 48)));
  w.scene.background->loaded |= 1u;
  const void* photo_texture = &gputracker_get_photo(gpu_tracker(r.dev.gpu), p)->textures[0];
  const void* background_texture = &w.scene.background->textures[0];

  w.frame();  // a Cameras cell's drawing
  ASSERT_TRUE(w.drawn);
  EXPECT_EQ(textures_drawn(r), std::vector<const void*>{photo_texture});
  r.frame([&] {
    w.scene.frame_timestamp = tl::time_counter();
    tl::rect_set(w.scene.layout.ssrect, 0, 0, 400, 300);
    scene_drawpreview(w.scene, r.options, w.scene.layout, lv.camera, p);
  });
  EXPECT_EQ(textures_drawn(r), std::vector<const void*>{background_texture}) << "the Preview shows the background";
  tl::gfx_frame();
}

TEST(ScenePreview, TheGridIsDrawnOnceOverAnUnzoomedLiveView) {
  const ImU32 magenta = IM_COL32(255, 0, 255, 255);
  auto grid_vertices = [&](bool liveview_on, bool zoomed) {
    rig r(400, 300);
    liveview lv(r);
    lv.camera->camera.liveview.is_enabled = liveview_on;
    lv.camera->camera.liveview.is_zoom_enabled = zoomed;
    tl::rect_set(lv.camera->camera.liveview.sensor_region, zoomed ? 2000.0f : 0.0f, 0, zoomed ? 4000.0f : 6000.0f,
                 zoomed ? 2000.0f : 4000.0f);
    tl::gridphoto_t* p = loaded_photo(r, lv, "grid");
    r.options.showGrid = true;
    r.options.gridColour = tl::rgba_make(1, 0, 1, 1);
    r.options.gridRows = r.options.gridColumns = 3;
    r.options.showQuickLoupe = r.options.showLiveviewQuickLoupe = false;
    previewwindow w(r, lv.camera, p);
    w.frame();
    EXPECT_TRUE(w.drawn);
    return r.vertices_of(magenta);
  };
  const int alone = grid_vertices(false, false);
  ASSERT_GT(alone, 0);
  EXPECT_EQ(grid_vertices(true, false), alone) << "the live view's grid only";
  EXPECT_EQ(grid_vertices(true, true), alone) << "the photo's grid only while zoomed";
}

TEST(ScenePreview, OverlayDragsUseThePicturesOrientation) {
  struct case_t {
    const char* name;
    bool flip;
    int dx, dy;
    int x, y;
  } cases[] = {
      // A 400 x 300 photo over 400 x 300: 15 sensor pixels per screen pixel.
      {"right", false, 20, 0, 300, 0},
      {"right, the live view mirrored", true, 20, 0, 300, 0},
      {"down", false, 0, 20, 0, 266},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(400, 300);
    liveview lv(r);
    tl::gridphoto_t* p = loaded_photo(r, lv, "drag");
    r.options.displayFlip = c.flip;
    previewwindow w(r, lv.camera, p);
    w.frame();
    ASSERT_TRUE(w.drawn);
    r.mouse(200, 150, false);
    w.frame();
    r.mouse(200, 150, true);
    w.frame();
    r.mouse(200 + c.dx / 2, 150 + c.dy / 2, true);
    w.frame();
    r.mouse(200 + c.dx, 150 + c.dy, true);
    w.frame();
    r.mouse(200 + c.dx, 150 + c.dy, false);
    w.frame();
    const auto moves = lv.moves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, c.x);
    EXPECT_EQ(moves[0].y, c.y);
    EXPECT_EQ(moves[0].selection, "Single");
  }
}

TEST(SceneReview, CountsWholeSecondsOfTheReviewTime) {
  rig r(400, 300);
  liveview lv(r);
  tl::gridphoto_t* p = loaded_photo(r, lv, "review");
  scene_t scene;
  scene_init(scene);
  scene_viewphoto(scene, p);
  struct step_t {
    int ms;
    bool in_review;
  } steps[] = {{0, true}, {1200, true}, {2500, true}, {3500, true}, {4000, false}};
  for (const step_t& s : steps) {
    SCOPED_TRACE(s.ms);
    tl::time_set_test_offset(tl::time_compute_ticks(s.ms, tl::TIMEUNIT_Milliseconds), 0);
    r.frame(scene);
    EXPECT_EQ(scene.photo, p);
    EXPECT_EQ(scene.in_review, s.in_review);
  }
  tl::time_set_test_offset(0, 0);
  scene_term(scene);
}

struct loupewindow {
  rig& r;
  scene_t scene;
  tl::gridphoto_t* photo;
  float fh = 0;
  loupewindow(rig& rr, tl::gridphoto_t* p) : r(rr), photo(p) { scene_init(scene); }
  ~loupewindow() { scene_term(scene); }
  sceneloupe_t& loupe() { return scene.loupes[0]; }
  void frame() {
    r.frame([this] {
      fh = ImGui::GetFrameHeight();
      scene_drawloupe(scene, r.options, scene.layout, loupe(), photo);
    });
  }
  // The "+" and "-" buttons under the slider, and the picture's middle.
  ImVec2 plus() const {
    const float slider = float(r.input.height) - (fh + 4) - 2 * fh - 8;
    return ImVec2(fh / 2, fh + 4 + slider + 4 + fh / 2);
  }
  ImVec2 minus() const { return ImVec2(plus().x, plus().y + fh + 4); }
  ImVec2 picture() const { return ImVec2((fh + 8 + float(r.input.width)) / 2, float(r.input.height) / 2 + fh / 2); }
  void click(ImVec2 at, int button) {
    r.input.mouseX = int(at.x);
    r.input.mouseY = int(at.y);
    frame();
    r.input.mouseDown[button] = true;
    frame();
    r.input.mouseDown[button] = false;
    frame();
  }
};

TEST(SceneLoupe, ButtonsWheelMiddleClickAndRightDragSetTheScale) {
  struct case_t {
    const char* name;
    int start;
    uint32_t photo_width, photo_height;
    std::function<void(loupewindow&)> act;
    int scale;
  } cases[] = {
      {"+ from 100", 100, 3000, 2000, [](loupewindow& w) { w.click(w.plus(), 0); }, 150},
      {"- from 100", 100, 3000, 2000, [](loupewindow& w) { w.click(w.minus(), 0); }, 90},
      {"- at 20", 20, 3000, 2000, [](loupewindow& w) { w.click(w.minus(), 0); }, 20},
      {"+ at 400", 400, 3000, 2000, [](loupewindow& w) { w.click(w.plus(), 0); }, 400},
      // The picture's 570 x 374 pixels need 114 % to stay inside 500 x 400.
      {"- raised by the clamp on a small photo", 100, 500, 400, [](loupewindow& w) { w.click(w.minus(), 0); }, 114},
      {"middle click", 250, 3000, 2000, [](loupewindow& w) { w.click(w.picture(), 2); }, 100},
      {"wheel up", 100, 3000, 2000,
       [](loupewindow& w) {
         w.r.input.mouseX = int(w.picture().x);
         w.r.input.mouseY = int(w.picture().y);
         w.frame();
         w.r.input.mouseWheel = 1.0f;
         w.frame();
       },
       110},
      {"right drag down", 100, 3000, 2000,
       [](loupewindow& w) {
         const ImVec2 at = w.picture();
         w.r.input.mouseX = int(at.x);
         w.r.input.mouseY = int(at.y);
         w.frame();
         w.r.input.mouseDown[1] = true;
         w.frame();
         w.r.input.mouseY = int(at.y) + 10;
         w.frame();
         w.r.input.mouseY = int(at.y) + 20;
         w.frame();
         w.r.input.mouseDown[1] = false;
         w.frame();
       },
       121},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(600, 400);
    liveview lv(r);
    tl::gridphoto_t* p = loaded_photo(r, lv, "loupe", c.photo_width, c.photo_height);
    loupewindow w(r, p);
    w.loupe().scale = c.start;
    w.frame();
    c.act(w);
    w.frame();
    EXPECT_EQ(w.loupe().scale, c.scale);
    EXPECT_EQ(w.loupe().photo, p);
  }
}

TEST(SceneLoupe, APanMovesTheCentreByTheStoredSize) {
  rig r(600, 400);
  liveview lv(r);
  tl::gridphoto_t* p = loaded_photo(r, lv, "pan", 4000, 3000);
  r.options.applyPhotoRotation = true;
  loupewindow w(r, p);
  w.frame();
  const ImVec2 at = w.picture();
  r.mouse(int(at.x), int(at.y), false);
  w.frame();
  r.mouse(int(at.x), int(at.y), true);
  w.frame();
  r.mouse(int(at.x) + 20, int(at.y), true);
  w.frame();
  r.mouse(int(at.x) + 40, int(at.y) + 30, true);
  w.frame();
  r.mouse(int(at.x) + 40, int(at.y) + 30, false);
  w.frame();
  // Past the drag threshold in the first move: both moves count, at 100 %.
  EXPECT_FLOAT_EQ(w.loupe().centre_x, 0.5f - 40.0f / 4000.0f);
  EXPECT_FLOAT_EQ(w.loupe().centre_y, 0.5f - 30.0f / 3000.0f);
}

// The Loupe's 100 % is the camera's pixels: a 24 MP photo, its level 0 as
// big as the display keeps it, draws one photo pixel per screen pixel.
TEST(SceneLoupe, AtHundredPercentOneScreenPixelIsOnePhotoPixel) {
  rig r(600, 400);
  liveview lv(r);
  uint32_t w0 = 0, h0 = 0;
  tl::cachedimage_level0_size(6000, 4000, gpu_tracker(r.dev.gpu).max_texture_size, w0, h0);
  tl::gridphoto_t* p = lv.fx.photo("24mp", lv.camera, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.width = 6000;
  p->photo.height = 4000;
  gpuphoto_t* gp = gputracker_get_photo(gpu_tracker(r.dev.gpu), p);
  ASSERT_TRUE(gp && gputexture_load(gp->textures[0], guitest::pin_image(w0, h0)));
  gp->loaded |= 1u;
  loupewindow w(r, p);
  w.loupe().scale = 100;
  w.frame();
  w.frame();
  // The picture's quad: screen pixels across against texture coordinates across.
  const ImTextureID id = gputexture_to_ImTextureID(&gp->textures[0]);
  float x0 = 1e9f, x1 = -1e9f, u0 = 1e9f, u1 = -1e9f;
  const ImDrawData* d = r.drawn();
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList* list = d->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId != id) continue;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert& v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + i)]) + int(cmd.VtxOffset)];
        x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
        u0 = std::min(u0, v.uv.x), u1 = std::max(u1, v.uv.x);
      }
    }
  }
  ASSERT_GT(x1, x0) << "the picture is drawn";
  EXPECT_NEAR((u1 - u0) * 6000.0f / (x1 - x0), 1.0f, 1e-3f)
      << "photo pixels per screen pixel; level 0 " << w0 << "x" << h0;
}

TEST(SceneLoupe, NothingWhileTheFullSizeLevelLoads) {
  rig r(600, 400);
  liveview lv(r);
  tl::gridphoto_t* p = lv.fx.photo("loading", lv.camera, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.width = 4000;
  p->photo.height = 3000;
  loupewindow w(r, p);
  r.frame([] {});
  const int bare = r.drawn()->TotalVtxCount;
  w.frame();
  EXPECT_EQ(r.drawn()->TotalVtxCount, bare) << "no header, no slider, no picture";
  EXPECT_EQ(w.loupe().photo, nullptr);
}

}  // namespace
