#include "services.h"

#include "tl/core/context.h"
#include "tl/core/log.h"

void barcode_init(barcode_t& obj) { obj.state = SERVICE_LIVE; }
void barcode_term(barcode_t& obj) { obj.state = 0; }
void discovery_init(discovery_t& obj) { obj.state = SERVICE_LIVE; }
void discovery_term(discovery_t& obj) { obj.state = 0; }
void network_init(network_t& obj) { obj.state = SERVICE_LIVE; }
void network_term(network_t& obj) { obj.state = 0; }
void presets_init(presets_t& obj) { obj.state = SERVICE_LIVE; }
void presets_term(presets_t& obj) { obj.state = 0; }
void resources_init(resources_t& obj) { obj.state = SERVICE_LIVE; }
void resources_term(resources_t& obj) { obj.state = 0; }
void scriptparameters_init(scriptparameters_t& obj) { obj.state = SERVICE_LIVE; }
void scriptparameters_term(scriptparameters_t& obj) { obj.state = 0; }

void barcode_open(barcode_t&) {}
void barcode_close(barcode_t&) {}
void discovery_check_options(discovery_t&) {}
void discovery_update(discovery_t&) {}
void network_check_status(network_t&) {}
void network_update(network_t&, int64_t) {}
void network_close(network_t&) {}
int32_t network_get_status(const network_t&) { return 0; }
int32_t network_get_port(const network_t&) { return -1; }
const tl::string_t& network_get_address(const network_t&) { return tl::get_empty_str(); }
void presets_load(presets_t&) {}
void presets_save(presets_t&) {}
void scriptparameters_load(scriptparameters_t&) {}
void scriptparameters_save(scriptparameters_t&) {}
