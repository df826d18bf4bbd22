// What the scene asks of the widget side it may not include: opening a
// display's context menus at a point on the screen, reloading the Qt style
// sheet and adding the debug camera. The display's own defaults open the
// menus and do nothing else; the application object installs the rest when
// it starts (GUIApplication::start); a test installs its own to watch.
// Main thread only.
#pragma once

#include <QPoint>

class CameraMenu;
class PhotoMenu;
namespace tl {
struct gridcamera_t;
struct gridphoto_t;
}  // namespace tl

struct displayhooks_t {
  void (*popup_photo)(PhotoMenu* menu, tl::gridphoto_t* photo, const QPoint& global);
  void (*popup_camera)(CameraMenu* menu, tl::gridcamera_t* camera, const QPoint& global);
  void (*reload_stylesheet)();
  void (*enable_debug_camera)();
};

const displayhooks_t& displayhooks();
// The defaults under what displayhooks_set gives; null members: the
// display's own.
void displayhooks_set_defaults(const displayhooks_t& hooks);
// Null members keep the defaults; displayhooks_reset puts all back.
void displayhooks_set(const displayhooks_t& hooks);
void displayhooks_reset();
