// Services of the application context whose own work comes with later
// changes: each is a record with its init and term so that the context
// creates and releases every service in its fixed order from the start. The
// camera presets, script parameters and Lightroom location file will save
// through settingsfile_save like the options.
#pragma once

#include <cstdint>

// The state of a record between its init and its term (0 outside).
constexpr uint32_t SERVICE_LIVE = 1;

// Barcode scan jobs.
struct barcode_t {
  uint32_t state;
};
void barcode_init(barcode_t& obj);
void barcode_term(barcode_t& obj);

// GRID discovery.
struct discovery_t {
  uint32_t state;
};
void discovery_init(discovery_t& obj);
void discovery_term(discovery_t& obj);

// The internal API hub.
struct api_t {
  uint32_t state;
};
void api_init(api_t& obj);
void api_term(api_t& obj);

// The External API.
struct externalapi_t {
  uint32_t state;
};
void externalapi_init(externalapi_t& obj);
void externalapi_term(externalapi_t& obj);

// The GRID network.
struct network_t {
  uint32_t state;
};
void network_init(network_t& obj);
void network_term(network_t& obj);

// The Lightroom link.
struct lrplugin_t {
  uint32_t state;
};
void lrplugin_init(lrplugin_t& obj);
void lrplugin_term(lrplugin_t& obj);

// Camera presets.
struct presets_t {
  uint32_t state;
};
void presets_init(presets_t& obj);
void presets_term(presets_t& obj);

// The icon set.
struct resources_t {
  uint32_t state;
};
void resources_init(resources_t& obj);
void resources_term(resources_t& obj);

// Script parameters.
struct scriptparameters_t {
  uint32_t state;
};
void scriptparameters_init(scriptparameters_t& obj);
void scriptparameters_term(scriptparameters_t& obj);
