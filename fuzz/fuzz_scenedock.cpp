// Any bytes up to the first NUL as the lines of the dock layer's section of
// the display's settings file; what follows the NUL moves windows about the
// layout read. A section read as valid must be a whole tree and one refused
// must say why; what the settings handler writes of a layout must read back
// valid with the same tree; and drops, floats, resizes, tab changes and
// splitter moves keep the tree whole with every window it shows inside the
// display.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/scene/scenedockini.h"
#include "gui/scene/scenedocktree.h"
#include "imgui.h"
#include "support.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The same tree and the same windows floating; shares and places may differ
// by what the text's six decimals keep.
bool same_tree(const scenedock_t& a, const scenedock_t& b) {
  if (a.num_nodes != b.num_nodes || a.filmstrip != b.filmstrip || a.toolpanels != b.toolpanels) return false;
  for (int i = 0; i < a.num_nodes; ++i) {
    const scenedocknode_t &x = a.nodes[i], &y = b.nodes[i];
    if (x.first != y.first || x.second != y.second || x.num_tabs != y.num_tabs || x.active != y.active) return false;
    if (scenedocknode_is_split(x) && x.side_by_side != y.side_by_side) return false;
    for (int t = 0; t < x.num_tabs; ++t)
      if (x.tabs[t] != y.tabs[t]) return false;
  }
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w)
    if (a.floating[w] != b.floating[w]) return false;
  return true;
}

// The layout through the settings handler: stored in one context, its file
// loaded into another.
void check_written(const scenedock_t& layout) {
  std::string text;
  {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    scenedock_context_hook(nullptr, ctx, 0);
    scenedock_store(layout);
    text = ImGui::SaveIniSettingsToMemory();
    ImGui::DestroyContext(ctx);
  }
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGui::GetIO().IniFilename = nullptr;
  scenedock_context_hook(nullptr, ctx, 0);
  ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
  scenedock_t back;
  scenedock_init(back);
  check(scenedock_fetch(back) == SCENEDOCKSTORED_Valid);
  check(scenedock_is_valid(back));
  check(same_tree(layout, back));
  ImGui::DestroyContext(ctx);
}

float coordinate(tlfuzz::source_t& in) { return float(int(in.u16() % 1400) - 200); }

void check_geometry(const scenedock_t& d) {
  for (uint32_t w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w)
    if (scenedock_is_shown(d, w)) check(tl::rect_contains(d.area, d.windows[w]));
}

// Moves as the mouse makes them, from the fuzzer's bytes.
void move_about(scenedock_t& d, tlfuzz::source_t& in) {
  tl::rect_t area;
  tl::rect_set(area, 0, 0, 1000, 800);
  d.frame_height = float(12 + in.byte() % 40);
  for (float& h : d.least_heights) h = float(in.byte() % 4 == 0 ? in.u16() % 400 : 0);
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    scenedock_compute(d, area);
    check_geometry(d);
    const uint32_t window = in.byte() % SCENELAYOUT_NUM_WINDOWS;
    switch (in.byte() % 6) {
      case 0: {
        const float x = coordinate(in), y = coordinate(in);
        const scenedocktarget_t t = scenedock_target(d, window, x, y);
        tl::rect_t part;
        if (t.side != SCENEDOCKSIDE_Float) check(scenedock_target_area(d, t, part));
        d.drag = scenedockdrag_t{int8_t(window), float(in.byte()), float(in.byte()), coordinate(in), coordinate(in)};
        const tl::rect_t at = scenedock_drag_rect(d, x, y);
        check(tl::rect_contains(area, at));
        d.drag.window = -1;
        if (t.side == SCENEDOCKSIDE_Float)
          scenedock_float(d, window, at);
        else
          scenedock_drop(d, window, t);
        break;
      }
      case 1:
        scenedock_drop(d, window, scenedocktarget_t{int(in.byte() % 11) - 1, scenedockside_t(in.byte() % 6)});
        break;
      case 2: {
        tl::rect_t r;
        const float x = coordinate(in), y = coordinate(in);
        tl::rect_set(r, x, y, x + coordinate(in), y + coordinate(in));
        if (in.byte() % 2)
          scenedock_float(d, window, r);
        else
          scenedock_resize_float(d, window, r);
        break;
      }
      case 3: scenedock_activate(d, window); break;
      case 4: scenedock_set_share(d, int(in.byte() % 10) - 1, coordinate(in), coordinate(in)); break;
      default: {
        tl::rect_t r;
        const int node = int(in.byte() % 10) - 1;
        if (node >= 0 && node < d.num_nodes && scenedocknode_is_split(d.nodes[node])) {
          tl::rect_t a, b;
          scenedock_halves(d, node, d.node_rects[node], a, b);
          check(scenedock_least(d, node, d.nodes[node].side_by_side) > 0.0f);
        }
        scenedock_tabbar(d, node, r);
        break;
      }
    }
    check(scenedock_is_valid(d));
  }
  scenedock_compute(d, area);
  check_geometry(d);
}

}  // namespace

// No frame is drawn: the contexts only read and write settings.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  const size_t length = strnlen(p, size);
  const std::string text(p, length);
  tlfuzz::source_t moves{data + length, size - length};
  moves.byte();  // the NUL

  scenedock_t layout;
  scenedock_init(layout);
  const char* why = nullptr;
  const scenedockstored_t state = scenedock_parse(text.c_str(), layout, &why);
  check(state != SCENEDOCKSTORED_None);
  check((state == SCENEDOCKSTORED_Invalid) == (why != nullptr));
  if (state != SCENEDOCKSTORED_Valid) return 0;
  check(scenedock_is_valid(layout));
  check_written(layout);
  if (moves.empty()) return 0;
  move_about(layout, moves);
  check_written(layout);
  return 0;
}
