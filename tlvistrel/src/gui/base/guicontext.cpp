#include "gui/base/guicontext.h"

#include <string>

#include "appcontext.h"
#include "logic.h"
#include "tl/grid/grid.h"

namespace {
tl::grid_t* g_grid = nullptr;
Actions* g_actions = nullptr;
const guishared_t* g_shared = nullptr;
std::string g_resource_dir;
}  // namespace

tl::grid_t& gui_grid() {
  if (g_grid) return *g_grid;
  // The record lives until the runtime ends; the handle owns nothing.
  appcontext_scope ctx;
  return *appcontext_grid(ctx);
}

void gui_set_grid(tl::grid_t* grid) { g_grid = grid; }

GUIApplication* gui_app() {
  appcontext_scope ctx;
  logic_t* logic = appcontext_logic(ctx);
  return logic ? logic_gui(*logic) : nullptr;
}

void gui_set_shared(const guishared_t* shared) { g_shared = shared; }

Actions* gui_actions() {
  if (g_actions) return g_actions;
  return g_shared ? g_shared->actions : nullptr;
}

void gui_set_actions(Actions* actions) { g_actions = actions; }

void gui_resource_dir(tl::dirname_t& out) {
  if (!g_resource_dir.empty())
    tl::dirname_set(out, g_resource_dir.c_str());
  else
    tl::dirname_set(out, tl::STANDARDPATH_AppResource);
}

void gui_set_resource_dir(const char* dir) { g_resource_dir = dir ? dir : ""; }
