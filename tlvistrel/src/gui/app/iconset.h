// Loading and unloading the context's icon set (resources.h): each entry's
// pixmap and icon from its "icons:" path, after the built-in resources are
// registered. An override in the data folder that does not load gets a
// Warning naming the file and the built-in image stands; a missing SVG image
// plug-in is logged once. Needs the application object (a pixmap cannot be
// made before it).
#pragma once

#include "resources.h"

class QString;

void resources_load(resources_t& obj);
void resources_unload(resources_t& obj);

// Registers the built-in "/icons" and "/images" collections (compiled into
// the application library); harmless when done before.
void resources_register_builtin();
// The file an "icons:" path resolves to (the data folder's or the built-in
// one), or empty when neither holds it.
QString resources_resolve(const QString& path);
