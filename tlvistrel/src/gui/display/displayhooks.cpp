/*
 * Merges two tables of scene callbacks member by member: a member the application object has set
 * wins, and the display's own menu openers fill the gaps. The result is a copy made at the call,
 * so a table handed out earlier does not see defaults set later.
 */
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

// Without an application object there is no style sheet or window to act
// on: those members stay null.
const scenehooks_t k_own = {popup_photo, popup_camera, nullptr, nullptr};
// All null at first; displayhooks_set_defaults replaces the whole table, not single members.
scenehooks_t g_application = {};

}  // namespace

scenehooks_t displayhooks() {
  const scenehooks_t& top = g_application;
  scenehooks_t out;
  out.popup_photo = top.popup_photo ? top.popup_photo : k_own.popup_photo;
  out.popup_camera = top.popup_camera ? top.popup_camera : k_own.popup_camera;
  out.reload_stylesheet = top.reload_stylesheet ? top.reload_stylesheet : k_own.reload_stylesheet;
  out.enable_debug_camera = top.enable_debug_camera ? top.enable_debug_camera : k_own.enable_debug_camera;
  return out;
}

void displayhooks_set_defaults(const scenehooks_t& hooks) { g_application = hooks; }
