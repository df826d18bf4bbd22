/*
 * Answers where the grid, command object, models, window and dialogs are at the moment of each
 * call. Fields come from two records: a test's overrides, held here by value, and the
 * application's, held by pointer. A null override means fall through to the application's, so
 * setting null is how a test undoes its setting. The window and the address dialog have no
 * override.
 */
#include "gui/base/guicontext.h"

#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "logic.h"
#include "platformhelpers.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"

namespace {
tl::grid_t* g_grid = nullptr;
// Borrowed, and read again on each call, so models that the owner fills in or clears later are
// seen without setting the record again.
const guishared_t* g_shared = nullptr;
guishared_t g_test_shared = {};
guiphotoviewer_t g_viewer = {nullptr, nullptr};  // the main window's centre, or a test's
std::string g_resource_dir;
}  // namespace

tl::grid_t& gui_grid() {
  if (g_grid) return *g_grid;
  // The record lives until the runtime ends; the handle owns nothing.
  appcontext_scope ctx;
  return *appcontext_grid(ctx);
}

void gui_set_grid(tl::grid_t* grid) { g_grid = grid; }

// Null covers both a context without logic and logic without an application object.
GUIApplication* gui_app() {
  appcontext_scope ctx;
  logic_t* logic = appcontext_logic(ctx);
  return logic ? logic_gui(*logic) : nullptr;
}

void gui_set_shared(const guishared_t* shared) { g_shared = shared; }
const guishared_t* gui_shared() { return g_shared; }

namespace {

// The test's, else the application's.
template <typename T>
T* shared_field(T* guishared_t::*field) {
  if (g_test_shared.*field) return g_test_shared.*field;
  return g_shared ? g_shared->*field : nullptr;
}

}  // namespace

Actions* gui_actions() { return shared_field(&guishared_t::actions); }
void gui_set_actions(Actions* actions) { g_test_shared.actions = actions; }

CameraGridModel* gui_camera_model() { return shared_field(&guishared_t::camera_model); }
void gui_set_camera_model(CameraGridModel* model) { g_test_shared.camera_model = model; }
NodeGridModel* gui_node_model() { return shared_field(&guishared_t::node_model); }
void gui_set_node_model(NodeGridModel* model) { g_test_shared.node_model = model; }
PhotoGridModel* gui_photo_model() { return shared_field(&guishared_t::photo_model); }
void gui_set_photo_model(PhotoGridModel* model) { g_test_shared.photo_model = model; }
CameraGroupsModel* gui_camera_groups_model() { return shared_field(&guishared_t::camera_groups_model); }
void gui_set_camera_groups_model(CameraGroupsModel* model) { g_test_shared.camera_groups_model = model; }

QWidget* gui_window() { return g_shared ? g_shared->window : nullptr; }

bool gui_confirm(guiconfirmation_t which, int count) {
  // The test's function is tried first, then the application's; null is left only when neither
  // record supplies one.
  const guiconfirm_fn confirm = g_test_shared.confirm ? g_test_shared.confirm : g_shared ? g_shared->confirm : nullptr;
  if (confirm) return confirm(which, count);
  // Only used for the log line. Format is the fallthrough case, so a new enumerator would be
  // reported as formatting until it gets its own branch.
  const char* what = which == GUICONFIRMATION_Clean       ? "clean the photo downloads"
                     : which == GUICONFIRMATION_Delete    ? "delete the photos"
                     : which == GUICONFIRMATION_DeleteAll ? "delete all photos"
                                                          : "format the memory cards";
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "no confirmation dialog to ask whether to %s: not done", what);
  // Refusing is the answer when nobody can be asked: gui_confirm(GUICONFIRMATION_Delete, 3) with
  // no dialog logs "delete the photos" and returns false, so nothing is destroyed unasked.
  return false;
}

void gui_set_confirm(guiconfirm_fn confirm) { g_test_shared.confirm = confirm; }

bool gui_ask_node_address(QWidget* parent, QString& address) {
  const guiaddress_fn ask = g_shared ? g_shared->ask_node_address : nullptr;
  // The address is passed straight through; on the path without a dialog it is left untouched.
  if (ask) return ask(parent, address);
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "no dialog to ask for a computer's address: none added");
  return false;
}

// The reference is to the one stored record, so a later gui_set_photo_viewer() changes what a kept
// reference shows.
const guiphotoviewer_t& gui_photo_viewer() { return g_viewer; }
// The pair is copied, so the caller's struct may go, but what its user pointer names must outlive
// the setting.
void gui_set_photo_viewer(const guiphotoviewer_t& viewer) { g_viewer = viewer; }

void gui_resource_dir(tl::dirname_t& out) {
  if (!g_resource_dir.empty())
    tl::dirname_set(out, g_resource_dir.c_str());
  else
    tl::dirname_set(out, tl::STANDARDPATH_AppResource);
}

// A std::string cannot be built from null, so null becomes the empty string, which
// gui_resource_dir() reads as the standard folder.
void gui_set_resource_dir(const char* dir) { g_resource_dir = dir ? dir : ""; }

QString gui_product_name() {
  const appinfo_t* info = appinfo_get();
  return info ? to_QString(info->name) : QString();
}
