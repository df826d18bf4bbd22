// The Filmstrip, Info, Cameras and Debug windows until they are built: each
// shows only its type menu.
#include "gui/scene/scene.h"

void scene_drawfilmstrip(scene_t&, const displayoptions_t&, const scenelayout_t&) {}
void scene_drawinfo(scene_t&, const displayoptions_t&, const scenelayout_t&, tl::gridphoto_t*) {}
void scene_drawcameras(scene_t&, const displayoptions_t&, const scenelayout_t&) {}
void scene_drawdebug(scene_t&, const scenelayout_t&) {}
