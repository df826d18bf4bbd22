// Any bytes as the display's ImGui settings file: through the display's
// filter, then what it kept into a fresh ImGui context for two frames of the
// display's windows. A second pass of the filter must give the same text and
// leave nothing out; every header kept must be of a section the table owns;
// every line handed to a section's own handler must be one ImGui's reader
// takes as it stands; and loading must never end the process (ImGui's own
// reader ends it on some sections).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/gpu/gpuini.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "support.h"
#include "tl/core/string.h"

namespace {

ImFontAtlas* g_atlas = nullptr;

std::string str(const tl::string_t& s) { return std::string(tl::string_cstr(s), tl::string_length(s)); }

// Stands in for the scene dock's handler: what reaches it must be a clean line.
void* read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char*) { return handler; }
void read_line(ImGuiContext*, ImGuiSettingsHandler*, void*, const char* line) {
  const size_t n = std::strlen(line);
  if (n > GPUINI_MAX_LINE) std::abort();
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F) std::abort();
}

void check_headers(const std::string& text, const gpuinisection_t* table, size_t count) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.empty() || line[0] != '[') continue;
    const size_t type_end = line.find(']');
    if (type_end == std::string::npos || type_end + 1 >= line.size() || line[type_end + 1] != '[') std::abort();
    const std::string type = line.substr(1, type_end - 1);
    const std::string name = line.substr(type_end + 2, line.size() - type_end - 3);
    bool owned = false;
    for (size_t i = 0; i < count; ++i)
      if (type == table[i].type && (!table[i].owns || table[i].owns(name.data(), name.size()))) owned = true;
    if (!owned) std::abort();
  }
}

void frame(float t) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = t;
  ImGui::NewFrame();
  for (const char* name : {"WINDOW 0", "WINDOW 1", "WINDOW Dockspace", "Style Editor"}) {
    ImGui::Begin(name);
    ImGui::Text("%s", name);
    ImGui::End();
  }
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
  size_t count = 0;
  const gpuinisection_t* table = gpuini_sections(count);
  tl::string_scope first, second;
  gpuinireport_t report1, report2;
  gpuini_filter(reinterpret_cast<const char*>(data), size, table, count, first, report1);
  gpuini_filter(tl::string_cstr(first), tl::string_length(first), table, count, second, report2);
  if (str(first) != str(second)) std::abort();
  if (report2.dropped_sections != 0 || report2.dropped_lines != 0 || report2.kept_sections != report1.kept_sections)
    std::abort();
  check_headers(str(first), table, count);

  ImGuiContext* ctx = ImGui::CreateContext(g_atlas);
  ImGui::SetCurrentContext(ctx);
  ImGui::GetIO().IniFilename = nullptr;
  ImGuiSettingsHandler handler;
  handler.TypeName = "SceneDock";
  handler.TypeHash = ImHashStr("SceneDock");
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  ctx->SettingsHandlers.push_back(handler);
  if (tl::string_not_empty(first)) ImGui::LoadIniSettingsFromMemory(tl::string_cstr(first), tl::string_length(first));
  frame(1.0f / 60.0f);
  frame(1.0f / 60.0f);
  ImGui::DestroyContext(ctx);
  return 0;
}
