// The application context's record: every service of the application, by
// value, in one block. Private to the context (appcontext.cpp) and to the
// test that watches its steps; everyone else reaches a service through the
// accessors of appcontext.h.
#pragma once

#include "api.h"
#include "appcontext.h"
#include "barcode.h"
#include "discovery.h"
#include "externalapi.h"
#include "logic.h"
#include "lrplugin.h"
#include "network.h"
#include "options.h"
#include "presets.h"
#include "resources.h"
#include "scriptparameters.h"
#include "tl/core/productversion.h"
#include "tl/grid/grid.h"
#include "tl/services/bugsplat.h"
#include "tl/services/sparkle.h"

struct appcontextimpl_t {
  tl::bugsplat_t bugsplat;
  tl::productversion_t productversion;
  tl::grid_t grid;
  barcode_t barcode;
  discovery_t discovery;
  api_t api;
  externalapi_t externalapi;
  logic_t logic;
  network_t network;
  lrplugin_t lrplugin;
  options_t options;
  presets_t presets;
  resources_t resources;
  scriptparameters_t scriptparameters;
  tl::sparkle_t sparkle;
};

// The steps of creation and release, in their order, for a caller that
// watches them (a test): `step` runs before each one with its name.
using appcontext_step_t = void (*)(const char* name, bool init, appcontextimpl_t& impl, void* user);
// A record outside the slot, created and released by the same steps.
appcontextimpl_t* appcontextimpl_alloc_watched(appcontext_step_t step, void* user);
void appcontextimpl_free_watched(appcontextimpl_t* impl, appcontext_step_t step, void* user);
