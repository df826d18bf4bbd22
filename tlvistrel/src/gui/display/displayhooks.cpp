#include "gui/display/displayhooks.h"

#include "gui/menu/cameramenu.h"
#include "gui/menu/photomenu.h"

namespace {

void popup_photo(PhotoMenu* menu, tl::gridphoto_t* photo, const QPoint& global) {
  if (menu && photo) menu->popupForPhoto(photo, global);
}

void popup_camera(CameraMenu* menu, tl::gridcamera_t* camera, const QPoint& global) {
  if (menu && camera) menu->popupForCamera(camera, global);
}

// Without an application object there is no style sheet or window to act on.
void nothing() {}

const displayhooks_t k_own = {popup_photo, popup_camera, nothing, nothing};
displayhooks_t g_defaults = k_own;
displayhooks_t g_set = {};
displayhooks_t g_hooks = k_own;

// Each member: `top`'s, else `under`'s.
displayhooks_t merged(const displayhooks_t& top, const displayhooks_t& under) {
  displayhooks_t out;
  out.popup_photo = top.popup_photo ? top.popup_photo : under.popup_photo;
  out.popup_camera = top.popup_camera ? top.popup_camera : under.popup_camera;
  out.reload_stylesheet = top.reload_stylesheet ? top.reload_stylesheet : under.reload_stylesheet;
  out.enable_debug_camera = top.enable_debug_camera ? top.enable_debug_camera : under.enable_debug_camera;
  return out;
}

}  // namespace

const displayhooks_t& displayhooks() { return g_hooks; }

void displayhooks_set_defaults(const displayhooks_t& hooks) {
  g_defaults = merged(hooks, k_own);
  g_hooks = merged(g_set, g_defaults);
}

void displayhooks_set(const displayhooks_t& hooks) {
  g_set = hooks;
  g_hooks = merged(g_set, g_defaults);
}

void displayhooks_reset() {
  g_set = {};
  g_hooks = g_defaults;
}
