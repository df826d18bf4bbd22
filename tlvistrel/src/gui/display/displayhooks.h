// The display's side of the scene's hook table (scenehooks.h), which the
// display widget fills each scene it makes with. The display's own members
// open its context menus; the application object gives the rest when it
// starts (GUIApplication::start): reloading the Qt style sheet and adding
// the debug camera, which the display may not include. Main thread only.
#pragma once

#include "gui/scene/scenehooks.h"

// The display's own members under the application's.
scenehooks_t displayhooks();
// The application's members; a null one keeps the display's own.
void displayhooks_set_defaults(const scenehooks_t& hooks);
