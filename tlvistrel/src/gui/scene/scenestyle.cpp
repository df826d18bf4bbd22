// The scene style file (scenestyle.h).
//
// [SECTION] Tables
// [SECTION] Reading
// [SECTION] Finding and saving
#include "gui/scene/scenestyle.h"

#include <cmath>

#include "appinfo.h"
#include "gui/app/guicontext.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// ---- [SECTION] Tables ---------------------------------------------------------------------------

// What the library accepts of a scalar.
enum scalarkind_t { SCALAR_Alpha, SCALAR_Size, SCALAR_MinSize, SCALAR_Align };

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
    TL_SCALAR("WindowRounding", SCALAR_Size, s.WindowRounding),
    TL_SCALAR("WindowBorderSize", SCALAR_Size, s.WindowBorderSize),
    TL_SCALAR("ChildRounding", SCALAR_Size, s.ChildRounding),
    TL_SCALAR("ChildBorderSize", SCALAR_Size, s.ChildBorderSize),
    TL_SCALAR("PopupRounding", SCALAR_Size, s.PopupRounding),
    TL_SCALAR("PopupBorderSize", SCALAR_Size, s.PopupBorderSize),
    TL_SCALAR("FrameRounding", SCALAR_Size, s.FrameRounding),
    TL_SCALAR("FrameBorderSize", SCALAR_Size, s.FrameBorderSize),
    TL_SCALAR("IndentSpacing", SCALAR_Size, s.IndentSpacing),
    TL_SCALAR("ScrollbarSize", SCALAR_Size, s.ScrollbarSize),
    TL_SCALAR("ScrollbarRounding", SCALAR_Size, s.ScrollbarRounding),
    TL_SCALAR("GrabMinSize", SCALAR_Size, s.GrabMinSize),
    TL_SCALAR("GrabRounding", SCALAR_Size, s.GrabRounding),
    TL_SCALAR("TabRounding", SCALAR_Size, s.TabRounding),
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

const tl::string_t& builtin_text() {
  const appinfo_t* info = appinfo_get();
  static const tl::string_t empty = TL_STATIC_STRING("");
  return info ? info->gpu_style : empty;
}

// ---- [SECTION] Reading --------------------------------------------------------------------------

// The value the library accepts nearest to v.
float accepted(scalarkind_t kind, float v) {
  switch (kind) {
    case SCALAR_Alpha:
    case SCALAR_Align: return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    case SCALAR_MinSize: return v < 1.0f ? 1.0f : v;
    default: return v < 0.0f ? 0.0f : v;
  }
}

// Every member of the root the tables name, on top of what the style holds;
// the keys changed to an accepted value are added to `changed`.
void apply(const tl::jsonvalue_t* root, ImGuiStyle& style, scenestyleextra_t& extra, tl::string_t& changed) {
  for (const scalar_t& s : k_scalars) {
    const tl::jsonvalue_t* v = tl::jsonvalue_member(root, s.key);
    if (!v) continue;
    float& field = *s.field(style);
    const bool number = tl::jsonvalue_type(v) == tl::JSONTYPE_Number && !std::isnan(v->real);
    const float wanted = number ? tl::jsonvalue_float(v) : field;
    const float value = accepted(s.kind, wanted);
    if (!number || value != wanted) {
      if (tl::string_not_empty(changed)) tl::string_append(changed, ", ");
      tl::string_append(changed, s.key);
    }
    field = value;
  }
  for (int i = 0; i < SCENESTYLE_NUM_COLOURS; ++i) {
    const tl::jsonvalue_t* v = tl::jsonvalue_member(root, k_colours[i].name);
    if (!v) continue;
    // A colour given takes only what it gives: a missing component is 0.
    float c[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      if (const tl::jsonvalue_t* component = tl::jsonvalue_member(v, k_components[k]))
        c[k] = tl::jsonvalue_float(component);
    colour_of(style, extra, i) = ImVec4(c[0], c[1], c[2], c[3]);
  }
}

// The built-in style into the current style; false (logged) when the
// built-in text itself does not read.
bool apply_builtin(ImGuiStyle& style, scenestyleextra_t& extra) {
  tl::json_scope doc;
  if (!tl::json_load(doc, builtin_text()) || !tl::json_root(doc)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read the built-in imgui style");
    return false;
  }
  tl::string_scope changed;
  apply(tl::json_root(doc), style, extra, changed);
  return true;
}

}  // namespace

const char* scenestyle_colour_name(int i) { return i >= 0 && i < SCENESTYLE_NUM_COLOURS ? k_colours[i].name : ""; }
int scenestyle_colour_index(int i) { return i >= 0 && i < SCENESTYLE_NUM_COLOURS ? k_colours[i].index : 0; }
const char* scenestyle_scalar_name(int i) { return i >= 0 && i < SCENESTYLE_NUM_SCALARS ? k_scalars[i].key : ""; }

void scenestyleextra_init(scenestyleextra_t& extra) {
  extra.colours[0] = ImVec4(0.207843f, 0.188235f, 0.415686f, 1.0f);
  extra.colours[1] = ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
}

void scenestyle_read(const tl::string_t& text, scenestyleextra_t& extra) {
  ImGuiStyle& style = ImGui::GetStyle();
  apply_builtin(style, extra);
  if (tl::string_eq(text, builtin_text())) return;
  tl::json_scope doc;
  if (!tl::json_load(doc, text)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read imgui style");
    return;
  }
  const tl::jsonvalue_t* root = tl::json_root(doc);
  if (!root) return;
  tl::string_scope changed;
  apply(root, style, extra, changed);
  if (tl::string_not_empty(changed))
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "imgui style values the display cannot take were replaced: %s", tl::string_cstr(changed));
}

// ---- [SECTION] Finding and saving ---------------------------------------------------------------

namespace {

void style_filename(tl::string_t& out) {
  const appinfo_t* info = appinfo_get();
  tl::string_setf(out, "%s_imguistyle.json", info ? tl::string_cstr(info->lname) : "vistrel4");
}

// The file's text when it exists in the folder and loads.
bool read_file(const tl::dirname_t& folder, const tl::string_t& name, tl::filename_t& path, tl::string_t& text) {
  if (!tl::dirname_is_valid(folder)) return false;
  tl::filename_set(path, tl::dirname_str(folder), name);
  if (!tl::filesys_exists(path)) return false;
  tl::textfile_t tf;
  tl::textfile_init(tf);
  const bool ok = tl::textfile_load(tf, path);
  if (ok) tl::string_set(text, tl::textfile_str(tf));
  tl::textfile_term(tf);
  return ok;
}

}  // namespace

void scenestyle_load(scenestyleextra_t& extra) {
  tl::string_scope name;
  style_filename(name);
  tl::filename_scope path;
  tl::string_scope text;
  if (read_file(tl::get_datadir(), name, path, text)) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "using custom imgui style: %s\n%s", tl::filename_cstr(path),
                   tl::string_cstr(text));
    scenestyle_read(text, extra);
    return;
  }
  tl::dirname_scope resources;
  gui_resource_dir(resources);
  if (read_file(resources, name, path, text)) {
    scenestyle_read(text, extra);
    return;
  }
  scenestyle_read(builtin_text(), extra);
}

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

bool scenestyle_save(const scenestyleextra_t& extra) {
  tl::string_scope text;
  scenestyle_write(extra, text);
  if (tl::string_is_empty(text)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to write imgui style");
    return false;
  }
  tl::string_scope name;
  style_filename(name);
  tl::filename_scope path;
  tl::filename_set(path, tl::dirname_str(tl::get_datadir()), name);
  if (!tl::dirname_is_valid(tl::get_datadir()) || !tl::filesys_save(path.get(), text, tl::FILEFLAG_SafeSave)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to save imgui style");
    return false;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "imgui style saved to: %s", tl::filename_cstr(path));
  return true;
}
