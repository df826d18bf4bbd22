#include "services.h"

void barcode_init(barcode_t& obj) { obj.state = SERVICE_LIVE; }
void barcode_term(barcode_t& obj) { obj.state = 0; }
void discovery_init(discovery_t& obj) { obj.state = SERVICE_LIVE; }
void discovery_term(discovery_t& obj) { obj.state = 0; }
void api_init(api_t& obj) { obj.state = SERVICE_LIVE; }
void api_term(api_t& obj) { obj.state = 0; }
void externalapi_init(externalapi_t& obj) { obj.state = SERVICE_LIVE; }
void externalapi_term(externalapi_t& obj) { obj.state = 0; }
void network_init(network_t& obj) { obj.state = SERVICE_LIVE; }
void network_term(network_t& obj) { obj.state = 0; }
void lrplugin_init(lrplugin_t& obj) { obj.state = SERVICE_LIVE; }
void lrplugin_term(lrplugin_t& obj) { obj.state = 0; }
void presets_init(presets_t& obj) { obj.state = SERVICE_LIVE; }
void presets_term(presets_t& obj) { obj.state = 0; }
void resources_init(resources_t& obj) { obj.state = SERVICE_LIVE; }
void resources_term(resources_t& obj) { obj.state = 0; }
void scriptparameters_init(scriptparameters_t& obj) { obj.state = SERVICE_LIVE; }
void scriptparameters_term(scriptparameters_t& obj) { obj.state = 0; }
