// Any text as the scene style file: read over a fresh ImGui style, then two
// frames of windows and widgets in that style, drawn to draw lists. Every
// value read must lie in the range the reader promises, and no frame may end
// the process (ImGui ends or crashes it on some style values: a rounding just
// above 0 or in the billions, infinite sizes, an alpha above 1).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/scene/scenestyle.h"
#include "imgui.h"
#include "support.h"
#include "tl/core/string.h"

namespace {

ImFontAtlas* g_atlas = nullptr;

void in_range(float v, float lo, float hi) {
  if (!(v >= lo && v <= hi)) std::abort();
}

void check(const ImGuiStyle& s, const scenestyleextra_t& extra) {
  in_range(s.Alpha, 0, 1);
  for (float r : {s.WindowRounding, s.ChildRounding, s.PopupRounding, s.FrameRounding, s.ScrollbarRounding,
                  s.GrabRounding, s.TabRounding}) {
    in_range(r, 0, SCENESTYLE_MAX_ROUNDING);
    if (r > 0 && r < 1) std::abort();
  }
  for (float b : {s.WindowBorderSize, s.ChildBorderSize, s.PopupBorderSize, s.FrameBorderSize})
    in_range(b, 0, SCENESTYLE_MAX_BORDER);
  for (float z : {s.IndentSpacing, s.GrabMinSize, s.FramePadding.x, s.FramePadding.y, s.WindowPadding.x,
                  s.WindowPadding.y, s.ItemSpacing.x, s.ItemSpacing.y, s.ItemInnerSpacing.x, s.ItemInnerSpacing.y})
    in_range(z, 0, SCENESTYLE_MAX_SIZE);
  in_range(s.ScrollbarSize, 1, SCENESTYLE_MAX_SIZE);
  in_range(s.WindowMinSize.x, 1, SCENESTYLE_MAX_SIZE);
  in_range(s.WindowMinSize.y, 1, SCENESTYLE_MAX_SIZE);
  for (float a : {s.WindowTitleAlign.x, s.WindowTitleAlign.y, s.ButtonTextAlign.x, s.ButtonTextAlign.y,
                  s.SelectableTextAlign.x, s.SelectableTextAlign.y})
    in_range(a, 0, 1);
  for (int i = 0; i < SCENESTYLE_NUM_COLOURS; ++i) {
    const int index = scenestyle_colour_index(i);
    const ImVec4& c = index >= 0 ? s.Colors[index] : extra.colours[-1 - index];
    for (float v : {c.x, c.y, c.z, c.w}) in_range(v, 0, 1);
  }
}

// Windows from tiny to large with what the display draws in them: title
// bars, resize grips, borders, scroll bars, child windows, frames, sliders,
// buttons, tabs, plots and popups.
void frame(int n) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1000, 700);
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = ImVec2(40, 40);
  ImGui::NewFrame();
  const float sizes[][2] = {{8, 8}, {60, 40}, {250, 180}, {900, 650}};
  int k = 0;
  for (const auto& size : sizes) {
    ImGui::SetNextWindowPos(ImVec2(float(10 * k), float(10 * k)), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(size[0], size[1]), ImGuiCond_Always);
    char name[16];
    std::snprintf(name, sizeof name, "w%d", k++);
    if (ImGui::Begin(name)) {
      ImGui::Text("Preview %d", n);
      static int scale = 100;
      ImGui::VSliderInt("##slider", ImVec2(20, 80), &scale, 20, 400, "");
      ImGui::SameLine();
      ImGui::Button("+");
      static float value = 0.5f;
      ImGui::SliderFloat("float", &value, 0.0f, 1.0f);
      static bool on = true;
      ImGui::Checkbox("check", &on);
      if (ImGui::BeginCombo("##type", "Preview", ImGuiComboFlags_NoArrowButton)) ImGui::EndCombo();
      ImGui::BeginChild("scrolling", ImVec2(0, 60), true, ImGuiWindowFlags_AlwaysHorizontalScrollbar);
      for (int i = 0; i < 30; ++i) {
        ImGui::Button("cell");
        ImGui::SameLine();
      }
      ImGui::EndChild();
      if (ImGui::BeginTabBar("tabs")) {
        if (ImGui::BeginTabItem("one")) ImGui::EndTabItem();
        if (ImGui::BeginTabItem("two")) ImGui::EndTabItem();
        ImGui::EndTabBar();
      }
      const float values[] = {0.1f, 0.7f, 0.3f, 0.9f};
      ImGui::PlotHistogram("##h", values, 4, 0, nullptr, 0.0f, 1.0f, ImVec2(0, 40));
      ImGui::ProgressBar(0.4f);
      if (ImGui::CollapsingHeader("more", ImGuiTreeNodeFlags_DefaultOpen)) ImGui::BulletText("item");
      ImGui::Separator();
      for (int i = 0; i < 40; ++i) ImGui::Text("line %d", i);
    }
    ImGui::End();
  }
  ImGui::OpenPopup("popup");
  if (ImGui::BeginPopup("popup")) {
    ImGui::Text("popup");
    ImGui::EndPopup();
  }
  ImGui::SetTooltip("tip");
  ImGui::Render();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  g_atlas = new ImFontAtlas;
  g_atlas->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  g_atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A text ends at its first NUL, as the file loader refuses one with a NUL.
  const char* p = reinterpret_cast<const char*>(data);
  const std::string bytes(p, strnlen(p, size));
  tl::string_scope text;
  tl::string_set(text, bytes.c_str(), bytes.size());

  ImGuiContext* ctx = ImGui::CreateContext(g_atlas);
  ImGui::SetCurrentContext(ctx);
  ImGui::GetIO().IniFilename = nullptr;
  ImGuiStyle& style = ImGui::GetStyle();
  scenestyleextra_t extra;
  scenestyleextra_init(extra);
  scenestyle_apply(text, "fuzz", style, extra);
  check(style, extra);
  frame(0);
  frame(1);
  // What is written reads back within the same ranges.
  tl::string_scope written;
  scenestyle_write(extra, written);
  if (!scenestyle_apply(written, "written", style, extra)) std::abort();
  check(style, extra);
  ImGui::DestroyContext(ctx);
  return 0;
}
