// The scene style file (scenestyle.h): its tables, reading a text into a
// style and writing a style as text. It needs ImGui and the core only;
// finding, loading and saving the file are in scenestylefile.cpp.
//
// [SECTION] Tables
// [SECTION] Reading
// [SECTION] Writing
#include "gui/scene/scenestyle.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// ---- [SECTION] Tables ---------------------------------------------------------------------------

// What the library survives of a scalar. Roundings are 0 or at least 1: a
// radius just above 0 gives a circle of no segments (a division by zero), a
// huge one an index past the library's segment table; sizes and spacings
// beyond a few hundred pixels leave no room for any content.
enum scalarkind_t { SCALAR_Alpha, SCALAR_Rounding, SCALAR_Border, SCALAR_Size, SCALAR_MinSize, SCALAR_Align };

struct scalar_t {
  const char* key;
  scalarkind_t kind;
  float* (*field)(ImGuiStyle& s);
};

#define TL_SCALAR(key, kind, expr) \
  { \
    key, kind, [](ImGuiStyle& s) -> float* { return &(expr); } \
  }
const scalar_t k_scalars[SCENESTYLE_NUM_SCALARS] = {
    TL_SCALAR("Alpha", SCALAR_Alpha, s.Alpha),
    TL_SCALAR("WindowRounding", SCALAR_Rounding, s.WindowRounding),
    TL_SCALAR("WindowBorderSize", SCALAR_Border, s.WindowBorderSize),
    TL_SCALAR("ChildRounding", SCALAR_Rounding, s.ChildRounding),
    TL_SCALAR("ChildBorderSize", SCALAR_Border, s.ChildBorderSize),
    TL_SCALAR("PopupRounding", SCALAR_Rounding, s.PopupRounding),
    TL_SCALAR("PopupBorderSize", SCALAR_Border, s.PopupBorderSize),
    TL_SCALAR("FrameRounding", SCALAR_Rounding, s.FrameRounding),
    TL_SCALAR("FrameBorderSize", SCALAR_Border, s.FrameBorderSize),
    TL_SCALAR("IndentSpacing", SCALAR_Size, s.IndentSpacing),
    TL_SCALAR("ScrollbarSize", SCALAR_MinSize, s.ScrollbarSize),
    TL_SCALAR("ScrollbarRounding", SCALAR_Rounding, s.ScrollbarRounding),
    TL_SCALAR("GrabMinSize", SCALAR_Size, s.GrabMinSize),
    TL_SCALAR("GrabRounding", SCALAR_Rounding, s.GrabRounding),
    TL_SCALAR("TabRounding", SCALAR_Rounding, s.TabRounding),
    TL_SCALAR("FramePaddingX", SCALAR_Size, s.FramePadding.x),
    TL_SCALAR("FramePaddingY", SCALAR_Size, s.FramePadding.y),
    TL_SCALAR("WindowPaddingX", SCALAR_Size, s.WindowPadding.x),
    TL_SCALAR("WindowPaddingY", SCALAR_Size, s.WindowPadding.y),
    TL_SCALAR("WindowMinSizeX", SCALAR_MinSize, s.WindowMinSize.x),
    TL_SCALAR("WindowMinSizeY", SCALAR_MinSize, s.WindowMinSize.y),
    TL_SCALAR("WindowTitleAlignX", SCALAR_Align, s.WindowTitleAlign.x),
    TL_SCALAR("WindowTitleAlignY", SCALAR_Align, s.WindowTitleAlign.y),
    TL_SCALAR("ItemSpacingX", SCALAR_Size, s.ItemSpacing.x),
    TL_SCALAR("ItemSpacingY", SCALAR_Size, s.ItemSpacing.y),
    TL_SCALAR("ItemInnerSpacingX", SCALAR_Size, s.ItemInnerSpacing.x),
    TL_SCALAR("ItemInnerSpacingY", SCALAR_Size, s.ItemInnerSpacing.y),
    TL_SCALAR("ButtonTextAlignX", SCALAR_Align, s.ButtonTextAlign.x),
    TL_SCALAR("ButtonTextAlignY", SCALAR_Align, s.ButtonTextAlign.y),
    TL_SCALAR("SelectableTextAlignX", SCALAR_Align, s.SelectableTextAlign.x),
    TL_SCALAR("SelectableTextAlignY", SCALAR_Align, s.SelectableTextAlign.y),
};
#undef TL_SCALAR

// The file's colours in its order, each with this library's colour of that
// name, or -1 - k for side colour k.
struct colour_t {
  const char* name;
  int index;
};
const colour_t k_colours[SCENESTYLE_NUM_COLOURS] = {
    {"Text", ImGuiCol_Text},
    {"TextDisabled", ImGuiCol_TextDisabled},
    {"WindowBg", ImGuiCol_WindowBg},
    {"ChildBg", ImGuiCol_ChildBg},
    {"PopupBg", ImGuiCol_PopupBg},
    {"Border", ImGuiCol_Border},
    {"BorderShadow", ImGuiCol_BorderShadow},
    {"FrameBg", ImGuiCol_FrameBg},
    {"FrameBgHovered", ImGuiCol_FrameBgHovered},
    {"FrameBgActive", ImGuiCol_FrameBgActive},
    {"TitleBg", ImGuiCol_TitleBg},
    {"TitleBgActive", ImGuiCol_TitleBgActive},
    {"TitleBgCollapsed", ImGuiCol_TitleBgCollapsed},
    {"MenuBarBg", ImGuiCol_MenuBarBg},
    {"ScrollbarBg", ImGuiCol_ScrollbarBg},
    {"ScrollbarGrab", ImGuiCol_ScrollbarGrab},
    {"ScrollbarGrabHovered", ImGuiCol_ScrollbarGrabHovered},
    {"ScrollbarGrabActive", ImGuiCol_ScrollbarGrabActive},
    {"CheckMark", ImGuiCol_CheckMark},
    {"SliderGrab", ImGuiCol_SliderGrab},
    {"SliderGrabActive", ImGuiCol_SliderGrabActive},
    {"Button", ImGuiCol_Button},
    {"ButtonHovered", ImGuiCol_ButtonHovered},
    {"ButtonActive", ImGuiCol_ButtonActive},
    {"Header", ImGuiCol_Header},
    {"HeaderHovered", ImGuiCol_HeaderHovered},
    {"HeaderActive", ImGuiCol_HeaderActive},
    {"Separator", ImGuiCol_Separator},
    {"SeparatorHovered", ImGuiCol_SeparatorHovered},
    {"SeparatorActive", ImGuiCol_SeparatorActive},
    {"ResizeGrip", ImGuiCol_ResizeGrip},
    {"ResizeGripHovered", ImGuiCol_ResizeGripHovered},
    {"ResizeGripActive", ImGuiCol_ResizeGripActive},
    {"Tab", ImGuiCol_Tab},
    {"TabHovered", ImGuiCol_TabHovered},
    {"TabActive", ImGuiCol_TabActive},
    {"TabUnfocused", ImGuiCol_TabUnfocused},
    {"TabUnfocusedActive", ImGuiCol_TabUnfocusedActive},
    {"DockingPreview", -1},
    {"DockingEmptyBg", -2},
    {"PlotLines", ImGuiCol_PlotLines},
    {"PlotLinesHovered", ImGuiCol_PlotLinesHovered},
    {"PlotHistogram", ImGuiCol_PlotHistogram},
    {"PlotHistogramHovered", ImGuiCol_PlotHistogramHovered},
    {"TextSelectedBg", ImGuiCol_TextSelectedBg},
    {"DragDropTarget", ImGuiCol_DragDropTarget},
    {"NavHighlight", ImGuiCol_NavHighlight},
    {"NavWindowingHighlight", ImGuiCol_NavWindowingHighlight},
    {"NavWindowingDimBg", ImGuiCol_NavWindowingDimBg},
    {"ModalWindowDimBg", ImGuiCol_ModalWindowDimBg},
};

const char* const k_components[4] = {"red", "green", "blue", "alpha"};

ImVec4& colour_of(ImGuiStyle& style, scenestyleextra_t& extra, int i) {
  const int index = k_colours[i].index;
  return index >= 0 ? style.Colors[index] : extra.colours[-1 - index];
}

// ---- [SECTION] Reading --------------------------------------------------------------------------

// The value the library survives nearest to v.
float accepted(scalarkind_t kind, float v) {
  switch (kind) {
    case SCALAR_Alpha:
    case SCALAR_Align: return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    case SCALAR_Rounding:
      if (!(v >= 0.5f)) return 0.0f;
      return v < 1.0f ? 1.0f : v > SCENESTYLE_MAX_ROUNDING ? SCENESTYLE_MAX_ROUNDING : v;
    case SCALAR_Border: return v < 0.0f ? 0.0f : v > SCENESTYLE_MAX_BORDER ? SCENESTYLE_MAX_BORDER : v;
    case SCALAR_MinSize: return v < 1.0f ? 1.0f : v > SCENESTYLE_MAX_SIZE ? SCENESTYLE_MAX_SIZE : v;
    default: return v < 0.0f ? 0.0f : v > SCENESTYLE_MAX_SIZE ? SCENESTYLE_MAX_SIZE : v;
  }
}

float unit(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Notes a replaced value for the one Warning of a read.
void note(std::string& changed, const char* key, const char* read, float used) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%s %s -> %g", changed.empty() ? "" : ", ", key, read, double(used));
  changed += text;
}

const char* number_text(const tl::jsonvalue_t* v, char (&buf)[32]) {
  if (tl::jsonvalue_type(v) != tl::JSONTYPE_Number) return "(not a number)";
  std::snprintf(buf, sizeof buf, "%g", v->real);
  return buf;
}

// Every member of the root the tables name, on top of what the style holds;
// what is replaced by a value the library survives is noted in `changed`.
void apply(const tl::jsonvalue_t* root, ImGuiStyle& style, scenestyleextra_t& extra, std::string& changed) {
  char buf[32];
  for (const scalar_t& s : k_scalars) {
    const tl::jsonvalue_t* v = tl::jsonvalue_member(root, s.key);
    if (!v) continue;
    float& field = *s.field(style);
    // A value that is no number reads as 0; an infinite number is the largest
    // float here, so it meets the range's end.
    const bool number = tl::jsonvalue_type(v) == tl::JSONTYPE_Number && !std::isnan(v->real);
    const float wanted = number ? tl::jsonvalue_float(v) : 0.0f;
    const float value = accepted(s.kind, std::isfinite(wanted) ? wanted : 0.0f);
    if (!number || value != wanted) note(changed, s.key, number_text(v, buf), value);
    field = value;
  }
  for (int i = 0; i < SCENESTYLE_NUM_COLOURS; ++i) {
    const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k_colours[i].name);
    if (!v) continue;
    // A colour given takes only what it gives: a missing component is 0.
    float c[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const tl::jsonvalue_t* component = tl::jsonvalue_member(v, k_components[k]);
      if (!component) continue;
      const float wanted = tl::jsonvalue_float(component);
      c[k] = unit(std::isfinite(wanted) ? wanted : 0.0f);
      if (c[k] != wanted) {
        const std::string key = std::string(k_colours[i].name) + "." + k_components[k];
        note(changed, key.c_str(), number_text(component, buf), c[k]);
      }
    }
    colour_of(style, extra, i) = ImVec4(c[0], c[1], c[2], c[3]);
  }
}

}  // namespace

const char* scenestyle_colour_name(int i) { return i >= 0 && i < SCENESTYLE_NUM_COLOURS ? k_colours[i].name : ""; }
int scenestyle_colour_index(int i) { return i >= 0 && i < SCENESTYLE_NUM_COLOURS ? k_colours[i].index : 0; }
const char* scenestyle_scalar_name(int i) { return i >= 0 && i < SCENESTYLE_NUM_SCALARS ? k_scalars[i].key : ""; }

void scenestyleextra_init(scenestyleextra_t& extra) {
  extra.colours[0] = ImVec4(0.207843f, 0.188235f, 0.415686f, 1.0f);
  extra.colours[1] = ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
}

bool scenestyle_apply(const tl::string_t& text, const char* source, ImGuiStyle& style, scenestyleextra_t& extra) {
  const char* name = source ? source : "(built in)";
  tl::json_scope doc;
  if (!tl::json_load(doc, text)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read imgui style: %s", name);
    return false;
  }
  const tl::jsonvalue_t* root = tl::json_root(doc);
  if (!root) return true;
  std::string changed;
  apply(root, style, extra, changed);
  if (!changed.empty())
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "imgui style values the display cannot take were replaced in %s: %s", name, changed.c_str());
  return true;
}

// ---- [SECTION] Writing --------------------------------------------------------------------------

void scenestyle_write(const scenestyleextra_t& extra, tl::string_t& out) {
  ImGuiStyle& style = ImGui::GetStyle();
  scenestyleextra_t side = extra;
  tl::jsonbuilder_scope b;
  tl::jsonbuilder_lock(b);
  tl::jsonblock_t root;
  tl::string_clear(out);
  if (tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, root, true)) {
    for (const scalar_t& s : k_scalars) tl::jsonbuilder_add(b, tl::string_make(s.key), *s.field(style));
    for (int i = 0; i < SCENESTYLE_NUM_COLOURS; ++i) {
      const ImVec4& c = colour_of(style, side, i);
      const float values[4] = {c.x, c.y, c.z, c.w};
      tl::jsonblock_t colour;
      if (!tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, colour, tl::string_make(k_colours[i].name), false)) continue;
      for (int k = 0; k < 4; ++k) tl::jsonbuilder_add(b, tl::string_make(k_components[k]), values[k]);
      tl::jsonbuilder_end(b);
    }
    tl::string_set(out, tl::jsonbuilder_end(b));
  }
  tl::jsonbuilder_unlock(b);
}
