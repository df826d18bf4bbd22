#include "gui/display/displayhooks.h"

#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/app/stylesheet.h"
#include "gui/base/guicontext.h"
#include "gui/menu/cameramenu.h"
#include "gui/menu/photomenu.h"

namespace {

void popup_photo(PhotoMenu* menu, tl::gridphoto_t* photo, const QPoint& global) {
  if (menu && photo) menu->popupForPhoto(photo, global);
}

void popup_camera(CameraMenu* menu, tl::gridcamera_t* camera, const QPoint& global) {
  if (menu && camera) menu->popupForCamera(camera, global);
}

void enable_debug_camera() {
  GUIApplication* app = gui_app();
  if (app && app->getWindow()) app->getWindow()->enableDebugCamera();
}

const displayhooks_t k_defaults = {popup_photo, popup_camera, stylesheet_load, enable_debug_camera};
displayhooks_t g_hooks = k_defaults;

}  // namespace

const displayhooks_t& displayhooks() { return g_hooks; }

void displayhooks_set(const displayhooks_t& hooks) {
  g_hooks.popup_photo = hooks.popup_photo ? hooks.popup_photo : k_defaults.popup_photo;
  g_hooks.popup_camera = hooks.popup_camera ? hooks.popup_camera : k_defaults.popup_camera;
  g_hooks.reload_stylesheet = hooks.reload_stylesheet ? hooks.reload_stylesheet : k_defaults.reload_stylesheet;
  g_hooks.enable_debug_camera = hooks.enable_debug_camera ? hooks.enable_debug_camera : k_defaults.enable_debug_camera;
}

void displayhooks_reset() { g_hooks = k_defaults; }
