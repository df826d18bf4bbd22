// The scene's dock layer (scenedock.h).
//
// [SECTION] Tree
// [SECTION] Geometry
// [SECTION] Host window and splitters
// [SECTION] Settings file
#include "gui/scene/scenedock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gui/scene/scenegeometry.h"
#include "imgui_internal.h"
#include "tl/core/debug.h"

namespace {

// ---- [SECTION] Tree -----------------------------------------------------------------------------

int add_leaf(scenedock_t& obj, int window) {
  if (!TL_ASSERT(obj.num_nodes < SCENEDOCK_MAX_NODES)) return 0;
  const int i = obj.num_nodes++;
  obj.nodes[i] = scenedocknode_t{-1, -1, int8_t(window), false, 0.5f};
  return i;
}

// Makes the leaf a split of two new leaves; the first child gets `ratio`.
void split(scenedock_t& obj, int node, bool side_by_side, float ratio, int first_window, int second_window, int& first,
           int& second) {
  first = add_leaf(obj, first_window);
  second = add_leaf(obj, second_window);
  scenedocknode_t& n = obj.nodes[node];
  n.first = int8_t(first);
  n.second = int8_t(second);
  n.window = -1;
  n.side_by_side = side_by_side;
  n.ratio = ratio;
}

bool is_split(const scenedocknode_t& n) { return n.first >= 0; }

float half_gap() { return SCENEDOCK_GAP * 0.5f; }

}  // namespace

void scenedock_init(scenedock_t& obj) { scenedock_reset(obj, true, true); }

void scenedock_reset(scenedock_t& obj, bool filmstrip, bool toolpanels) {
  obj.num_nodes = 0;
  obj.filmstrip = filmstrip;
  obj.toolpanels = toolpanels;
  for (tl::rect_t& r : obj.windows) tl::rect_init(r);
  int main = add_leaf(obj, 0);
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
}

bool scenedock_is_valid(const scenedock_t& obj) {
  scenedock_t shape;
  scenedock_reset(shape, obj.filmstrip, obj.toolpanels);
  if (obj.num_nodes != shape.num_nodes) return false;
  for (int i = 0; i < obj.num_nodes; ++i) {
    const scenedocknode_t& a = obj.nodes[i];
    const scenedocknode_t& b = shape.nodes[i];
    if (a.first != b.first || a.second != b.second || a.window != b.window || a.side_by_side != b.side_by_side)
      return false;
    if (is_split(a) && !(std::isfinite(a.ratio) && a.ratio > 0.0f && a.ratio < 1.0f)) return false;
  }
  return true;
}

bool scenedock_is_docked(const scenedock_t& obj, uint32_t window) {
  if (window >= SCENELAYOUT_NUM_WINDOWS) return false;
  for (int i = 0; i < obj.num_nodes; ++i)
    if (obj.nodes[i].window == int8_t(window)) return true;
  return false;
}

// ---- [SECTION] Geometry -------------------------------------------------------------------------

namespace {

// Where a split divides its rectangle: a whole pixel.
float boundary(const scenedocknode_t& n, const tl::rect_t& r) {
  const float start = n.side_by_side ? r.left : r.top;
  const float extent = n.side_by_side ? tl::rect_width(r) : tl::rect_height(r);
  return std::round(start + extent * n.ratio);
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

// A leaf gives half the gap to each neighbour; the display's edges keep theirs.
void compute(scenedock_t& obj, int node, const tl::rect_t& r, const tl::rect_t& area) {
  const scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) {
    if (n.window < 0 || n.window >= SCENELAYOUT_NUM_WINDOWS) return;
    tl::rect_t& w = obj.windows[n.window];
    tl::rect_set(w, r);
    if (r.left > area.left) w.left += half_gap();
    if (r.top > area.top) w.top += half_gap();
    if (r.right < area.right) w.right -= half_gap();
    if (r.bottom < area.bottom) w.bottom -= half_gap();
    return;
  }
  tl::rect_t a, b;
  halves(n, r, boundary(n, r), a, b);
  compute(obj, n.first, a, area);
  compute(obj, n.second, b, area);
}

// The least extent of a subtree along the split's axis.
float least(const scenedock_t& obj, int node, bool side_by_side) {
  const scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) return SCENEDOCK_MIN_SIZE;
  const float a = least(obj, n.first, side_by_side), b = least(obj, n.second, side_by_side);
  return n.side_by_side == side_by_side ? a + b : (a > b ? a : b);
}

}  // namespace

void scenedock_compute(scenedock_t& obj, const tl::rect_t& area) {
  for (tl::rect_t& r : obj.windows) tl::rect_init(r);
  if (obj.num_nodes > 0) compute(obj, 0, area, area);
}

void scenedock_place(const scenedock_t& obj, uint32_t window) {
  if (!TL_ASSERT(window < SCENELAYOUT_NUM_WINDOWS)) return;
  const tl::rect_t& r = obj.windows[window];
  ImGui::SetNextWindowPos(ImVec2(r.left, r.top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(tl::rect_width(r), tl::rect_height(r)), ImGuiCond_Always);
}

ImGuiWindowFlags scenedock_window_flags() {
  return ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
}

// ---- [SECTION] Host window and splitters --------------------------------------------------------

namespace {

// One splitter per split, each in the gap its boundary leaves. Sizes are whole
// pixels: the splitter's own checks compare them with the minimums exactly.
bool draw_splitters(scenedock_t& obj, int node, const tl::rect_t& r) {
  scenedocknode_t& n = obj.nodes[node];
  if (!is_split(n)) return false;
  const float start = n.side_by_side ? r.left : r.top;
  const float end = n.side_by_side ? r.right : r.bottom;
  const float extent = end - start;
  const float at = boundary(n, r);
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
  halves(n, r, boundary(n, r), a, b);
  changed = draw_splitters(obj, n.first, a) || changed;
  changed = draw_splitters(obj, n.second, b) || changed;
  return changed;
}

}  // namespace

bool scenedock_draw(scenedock_t& obj, const tl::rect_t& area) {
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
  const bool changed = obj.num_nodes > 0 && draw_splitters(obj, 0, area);
  ImGui::End();
  if (changed) scenedock_store(obj);
  return changed;
}

// ---- [SECTION] Settings file --------------------------------------------------------------------

namespace {

const char* const k_type = "SceneDock";

// One per context: what its file held, and what it is to write.
struct settings_t {
  scenedockstored_t state;
  scenedock_t layout;
  // While reading the section.
  bool in_section;
  int filmstrip, toolpanels;  // -1 until read
  int num_ratios;
  float ratios[SCENEDOCK_MAX_NODES];
  bool garbage;
};

settings_t* settings_of(ImGuiSettingsHandler* handler) { return static_cast<settings_t*>(handler->UserData); }

void clear_all(ImGuiContext*, ImGuiSettingsHandler* handler) { settings_of(handler)->state = SCENEDOCKSTORED_None; }

void read_init(ImGuiContext*, ImGuiSettingsHandler* handler) {
  settings_t& s = *settings_of(handler);
  s.state = SCENEDOCKSTORED_None;
  s.in_section = false;
}

void* read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
  if (std::strcmp(name, "Layout") != 0) return nullptr;
  settings_t& s = *settings_of(handler);
  s.in_section = true;
  s.filmstrip = s.toolpanels = -1;
  s.num_ratios = -1;
  s.garbage = false;
  return &s;
}

// "Panels=1,1" and "Ratios=0.800000,0.200000,...": anything else spoils the
// section.
void read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  settings_t& s = *static_cast<settings_t*>(entry);
  if (std::strncmp(line, "Panels=", 7) == 0) {
    char* end = nullptr;
    const long a = std::strtol(line + 7, &end, 10);
    const long b = *end == ',' ? std::strtol(end + 1, &end, 10) : -1;
    if (*end != 0 || (a != 0 && a != 1) || (b != 0 && b != 1)) {
      s.garbage = true;
      return;
    }
    s.filmstrip = int(a);
    s.toolpanels = int(b);
    return;
  }
  if (std::strncmp(line, "Ratios=", 7) == 0) {
    s.num_ratios = 0;
    const char* p = line + 7;
    while (*p != 0) {
      char* end = nullptr;
      const float v = std::strtof(p, &end);
      if (end == p || s.num_ratios == SCENEDOCK_MAX_NODES || (*end != ',' && *end != 0)) {
        s.garbage = true;
        return;
      }
      s.ratios[s.num_ratios++] = v;
      p = *end == ',' ? end + 1 : end;
    }
    return;
  }
  if (*line != 0) s.garbage = true;
}

void apply_all(ImGuiContext*, ImGuiSettingsHandler* handler) {
  settings_t& s = *settings_of(handler);
  if (!s.in_section) return;
  s.in_section = false;
  s.state = SCENEDOCKSTORED_Invalid;
  if (s.garbage || s.filmstrip < 0 || s.toolpanels < 0 || s.num_ratios < 0) return;
  scenedock_t layout;
  scenedock_reset(layout, s.filmstrip == 1, s.toolpanels == 1);
  int k = 0;
  for (int i = 0; i < layout.num_nodes; ++i) {
    if (!is_split(layout.nodes[i])) continue;
    if (k == s.num_ratios) return;
    layout.nodes[i].ratio = s.ratios[k++];
  }
  if (k != s.num_ratios || !scenedock_is_valid(layout)) return;
  s.layout = layout;
  s.state = SCENEDOCKSTORED_Valid;
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  const settings_t& s = *settings_of(handler);
  if (s.state != SCENEDOCKSTORED_Valid) return;
  out->appendf("[%s][Layout]\nPanels=%d,%d\nRatios=", k_type, s.layout.filmstrip ? 1 : 0, s.layout.toolpanels ? 1 : 0);
  bool first = true;
  for (int i = 0; i < s.layout.num_nodes; ++i) {
    if (!is_split(s.layout.nodes[i])) continue;
    out->appendf(first ? "%f" : ",%f", double(s.layout.nodes[i].ratio));
    first = false;
  }
  out->append("\n\n");
}

// After the context wrote its file for the last time.
void release(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<settings_t*>(hook->UserData); }

settings_t* current_settings() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImGuiSettingsHandler* handler = ImGui::FindSettingsHandler(k_type);
  return handler ? settings_of(handler) : nullptr;
}

}  // namespace

void scenedock_context_hook(void*, ImGuiContext* context, uint32_t) {
  if (!TL_ASSERT(context != nullptr)) return;
  settings_t* s = new settings_t{};
  s->state = SCENEDOCKSTORED_None;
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

scenedockstored_t scenedock_fetch(scenedock_t& out) {
  const settings_t* s = current_settings();
  if (!s) return SCENEDOCKSTORED_None;
  if (s->state == SCENEDOCKSTORED_Valid) out = s->layout;
  return s->state;
}

void scenedock_store(const scenedock_t& obj) {
  settings_t* s = current_settings();
  if (!s) return;
  s->layout = obj;
  s->state = SCENEDOCKSTORED_Valid;
  ImGui::MarkIniSettingsDirty();
}
