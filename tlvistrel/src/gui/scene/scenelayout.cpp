/*
 * Sets up a scene's window table and carries the window types to and from the options as letters.
 * scenelayout_init has to come first, as it alone prepares the names, and it ends in the reset
 * that gives slots and types. Saving and loading move the types only, so slots stay as they were.
 */
#include "gui/scene/scenelayout.h"

#include "appcontext.h"
#include "gui/scene/scenegeometry.h"
#include "imgui.h"
#include "options.h"
#include "tl/core/debug.h"

namespace {

struct default_t {
  uint32_t slot;
  scenewindowtype_t type;
};
// Indexed by window position, so the order of the rows matters.
constexpr default_t k_defaults[SCENELAYOUT_NUM_WINDOWS] = {
    {0, SCENEWINDOWTYPE_Preview}, {1, SCENEWINDOWTYPE_Filmstrip}, {2, SCENEWINDOWTYPE_Info},
    {3, SCENEWINDOWTYPE_Loupe},   {4, SCENEWINDOWTYPE_LiveView},
};

}  // namespace

void scenelayout_init(scenelayout_t& obj) {
  tl::rect_init(obj.ssrect);
  for (uint32_t i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i) {
    scenewindow_t& w = obj.windows[i];
    w.index = i;
    tl::string_init(w.name);
    tl::string_setf(w.name, "WINDOW %u", i);
  }
  scenelayout_reset(obj);
}

void scenelayout_term(scenelayout_t& obj) {
  tl::rect_term(obj.ssrect);
  for (scenewindow_t& w : obj.windows) tl::string_term(w.name);
}

void scenelayout_reset(scenelayout_t& obj) {
  for (uint32_t i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i) {
    obj.windows[i].slot = k_defaults[i].slot;
    obj.windows[i].type = k_defaults[i].type;
  }
}

void scenelayout_to_str(const scenelayout_t& obj, tl::string_t& out) {
  // One char more than there are windows, for the terminating zero.
  char letters[SCENELAYOUT_NUM_WINDOWS + 1];
  for (int i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i) letters[i] = char('A' + int(obj.windows[i].type));
  letters[SCENELAYOUT_NUM_WINDOWS] = 0;
  tl::string_set(out, letters);
}

void scenelayout_from_str(scenelayout_t& obj, const tl::string_t& text) {
  const char* p = tl::string_cstr(text);
  const size_t n = tl::string_length(text);
  // A shorter text leaves the remaining windows with their current types; letters past the fifth
  // are ignored.
  for (size_t i = 0; i < n && i < SCENELAYOUT_NUM_WINDOWS; ++i) {
    // Read as unsigned, a byte above 127 gives a large type and fails the upper bound. 'C' is 67,
    // less 65 is type 2.
    const int type = int(uint8_t(p[i])) - 'A';
    if (uint8_t(p[i]) > '@' && type < int(SCENEWINDOWTYPE_Unknown)) obj.windows[i].type = scenewindowtype_t(type);
  }
}

void scenelayout_save(const scenelayout_t& obj, uint32_t view_index) {
  tl::string_scope letters;
  scenelayout_to_str(obj, letters);
  appcontext_scope ctx;
  if (options_t* options = appcontext_options(ctx)) options_store_scenelayout(*options, view_index, letters);
}

void scenelayout_load(scenelayout_t& obj, uint32_t view_index) {
  tl::string_scope letters;
  {
    // The inner block ends the context scope before the letters are parsed.
    appcontext_scope ctx;
    if (options_t* options = appcontext_options(ctx)) options_fetch_scenelayout(*options, view_index, letters);
  }
  scenelayout_from_str(obj, letters);
}

void scenelayout_compute_geometry(scenelayout_t& obj) {
  rect_set(obj.ssrect, ImGui::GetIO().DisplaySize);
  TL_ASSERT(tl::rect_is_valid(obj.ssrect));
}
