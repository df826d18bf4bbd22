/*
 * Registers the record pointers and enumerations by name once per process; a static flag makes
 * repeat calls return at once.
 */
#include "gui/base/modelroles.h"

void model_register_metatypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // The pointer names carry a space before the asterisk, unlike the Q_DECLARE_METATYPE spelling.
  qRegisterMetaType<tl::gridbarcode_t*>("tl::gridbarcode_t *");
  qRegisterMetaType<tl::gridcamera_t*>("tl::gridcamera_t *");
  qRegisterMetaType<tl::gridnode_t*>("tl::gridnode_t *");
  qRegisterMetaType<tl::gridphoto_t*>("tl::gridphoto_t *");
  qRegisterMetaType<camerapreset_t*>("camerapreset_t *");
  qRegisterMetaType<tl::orientation_t>("tl::orientation_t");
  qRegisterMetaType<tl::gridnetworkmode_t>("tl::gridnetworkmode_t");
}
