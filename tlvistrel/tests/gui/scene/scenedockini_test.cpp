// The dock layer's tree in the view's settings file: the whole tree written
// and read back through the settings handler, and the sections it refuses.
#include <gtest/gtest.h>

#include <string>

#include "gui/scene/scenedockini.h"
#include "imgui.h"
#include "scenedocktest.h"

namespace {

using scenedocktest::display_area;
using scenedocktest::layout_text;
using scenedocktest::on;
using scenedocktest::tree_text;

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

// The settings file a context writes that holds the layout.
std::string written(const scenedock_t& layout) {
  dockcontext c;
  scenedock_store(layout);
  return ImGui::SaveIniSettingsToMemory();
}

// What a context that loads the file finds of the dock layer.
scenedockstored_t read_back(const std::string& text, scenedock_t& out, const char** why = nullptr) {
  dockcontext c;
  ImGui::LoadIniSettingsFromMemory(text.c_str());
  scenedock_init(out);
  return scenedock_fetch(out, why);
}

TEST(SceneDockIni, SettingsSaveAndRestoreTheWholeTree) {
  scenedock_t dock;
  scenedock_init(dock);
  scenedock_compute(dock, display_area());
  ASSERT_TRUE(scenedock_drop(dock, 3, on(dock, 2, SCENEDOCKSIDE_Centre)));
  ASSERT_TRUE(scenedock_activate(dock, 2));
  tl::rect_t spot;
  tl::rect_set(spot, 310, 220, 630, 460);
  ASSERT_TRUE(scenedock_float(dock, 4, spot));
  dock.nodes[0].ratio = 0.625f;
  const std::string text = written(dock);
  EXPECT_NE(text.find("[SceneDock][Layout]\nPanels=1,1\nSplit=TopBottom,0.625000\nSplit=LeftRight,0.200000\n"
                      "Leaf=*2,3\nLeaf=*0\nLeaf=*1\nFloat=4,310.000000,220.000000,320.000000,240.000000\n"),
            std::string::npos)
      << text;
  scenedock_t loaded;
  ASSERT_EQ(read_back(text, loaded), SCENEDOCKSTORED_Valid);
  EXPECT_EQ(layout_text(loaded), layout_text(dock));
  EXPECT_TRUE(tl::rect_eq(loaded.floats[4], spot));
  EXPECT_FLOAT_EQ(loaded.nodes[0].ratio, 0.625f);
}

// A share the file's six decimals would write as 0 or 1 is one the reader
// refuses: what is written of any layout read must read back.
TEST(SceneDockIni, AShareAtTheEdgeOfTheTextReadsBack) {
  for (const char* share : {"0.0000001", "0.9999999"}) {
    SCOPED_TRACE(share);
    scenedock_t read;
    ASSERT_EQ(
        scenedock_parse((std::string("Panels=1,0\nSplit=TopBottom,") + share + "\nLeaf=*0\nLeaf=*1\n").c_str(), read),
        SCENEDOCKSTORED_Valid);
    const std::string text = written(read);
    scenedock_t back;
    ASSERT_EQ(read_back(text, back), SCENEDOCKSTORED_Valid) << text;
    EXPECT_EQ(tree_text(back), tree_text(read));
    EXPECT_NEAR(back.nodes[0].ratio, read.nodes[0].ratio, 1e-6f);
  }
}

TEST(SceneDockIni, AMissingOrBrokenSectionIsNoLayout) {
  struct case_t {
    const char* name;
    const char* ini;
    scenedockstored_t state;
  } cases[] = {
      {"empty", "", SCENEDOCKSTORED_None},
      {"other sections only", "[Window][x]\nPos=0,0\n", SCENEDOCKSTORED_None},
      {"a share not a number", "[SceneDock][Layout]\nPanels=1,0\nSplit=TopBottom,nan\nLeaf=*0\nLeaf=*1\n",
       SCENEDOCKSTORED_Invalid},
      {"a share of 7", "[SceneDock][Layout]\nPanels=1,0\nSplit=TopBottom,7\nLeaf=*0\nLeaf=*1\n",
       SCENEDOCKSTORED_Invalid},
      {"garbage line", "[SceneDock][Layout]\nPanels=1,0\nhello\nSplit=TopBottom,0.8\nLeaf=*0\nLeaf=*1\n",
       SCENEDOCKSTORED_Invalid},
      {"bad toggles", "[SceneDock][Layout]\nPanels=2,1\nLeaf=*0\n", SCENEDOCKSTORED_Invalid},
      // Shares as a list, a form no release wrote: a line the layout has not.
      {"a list of shares", "[SceneDock][Layout]\nPanels=1,1\nRatios=0.8,0.2,0.3,0.5\n", SCENEDOCKSTORED_Invalid},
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
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    scenedock_t out;
    const char* why = nullptr;
    EXPECT_EQ(read_back(c.ini, out, &why), c.state);
    EXPECT_EQ(why != nullptr, c.state == SCENEDOCKSTORED_Invalid);
    if (c.state == SCENEDOCKSTORED_Valid) {
      EXPECT_TRUE(scenedock_is_valid(out));
    }
  }
}

}  // namespace
