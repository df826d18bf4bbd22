// What the scene asks of the widget side it may not include: opening the
// display's context menus at a point on the screen, reloading the Qt style
// sheet and adding the debug camera. The scene's maker fills the table (the
// display widget with the display's own, displayhooks.h; a test with its
// own to watch); a null member does nothing. Main thread only.
#pragma once

#include <QPoint>

class CameraMenu;
class PhotoMenu;
namespace tl {
struct gridcamera_t;
struct gridphoto_t;
}  // namespace tl

struct scenehooks_t {
  void (*popup_photo)(PhotoMenu* menu, tl::gridphoto_t* photo, const QPoint& global);
  void (*popup_camera)(CameraMenu* menu, tl::gridcamera_t* camera, const QPoint& global);
  void (*reload_stylesheet)();
  void (*enable_debug_camera)();
};
