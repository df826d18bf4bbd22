// Services of the application context whose own work comes with later
// changes: each is a record with its init and term so that the context
// creates and releases every service in its fixed order from the start, and
// the calls the application logic makes, which do nothing yet. The
// camera presets, script parameters and Lightroom location file will save
// through settingsfile_save like the options.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

// The state of a record between its init and its term (0 outside).
constexpr uint32_t SERVICE_LIVE = 1;

// GRID discovery.
struct discovery_t {
  uint32_t state;
};
void discovery_init(discovery_t& obj);
void discovery_term(discovery_t& obj);
void discovery_check_options(discovery_t& obj);
void discovery_update(discovery_t& obj);

// The internal API hub.
struct api_t {
  uint32_t state;
};
void api_init(api_t& obj);
void api_term(api_t& obj);
void api_open(api_t& obj);
void api_close(api_t& obj);
// Hands a script to the script thread; false while there is no script engine.
bool api_runscript(api_t& obj, const char* path);

// The External API.
struct externalapi_t {
  uint32_t state;
};
void externalapi_init(externalapi_t& obj);
void externalapi_term(externalapi_t& obj);
void externalapi_check_status(externalapi_t& obj);
void externalapi_update(externalapi_t& obj);
void externalapi_close(externalapi_t& obj);

// The GRID network.
struct network_t {
  uint32_t state;
};
void network_init(network_t& obj);
void network_term(network_t& obj);
void network_check_status(network_t& obj);
void network_update(network_t& obj, int64_t budget_ms);
void network_close(network_t& obj);
// networkstatus_t; Down while there is no GRID network.
int32_t network_get_status(const network_t& obj);
int32_t network_get_port(const network_t& obj);
const tl::string_t& network_get_address(const network_t& obj);

// The Lightroom link.
struct lrplugin_t {
  uint32_t state;
};
void lrplugin_init(lrplugin_t& obj);
void lrplugin_term(lrplugin_t& obj);
void lrplugin_check_status(lrplugin_t& obj);
void lrplugin_update(lrplugin_t& obj);
void lrplugin_close(lrplugin_t& obj);

// The icon set.
struct resources_t {
  uint32_t state;
};
void resources_init(resources_t& obj);
void resources_term(resources_t& obj);
