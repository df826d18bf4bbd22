#include "services.h"

#include "tl/core/context.h"
#include "tl/core/log.h"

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
void resources_init(resources_t& obj) { obj.state = SERVICE_LIVE; }
void resources_term(resources_t& obj) { obj.state = 0; }

void discovery_check_options(discovery_t&) {}
void discovery_update(discovery_t&) {}
void api_open(api_t&) {}
void api_close(api_t&) {}
bool api_runscript(api_t&, const char* path) {
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "cannot run script, no script engine in this build: %s",
                 path);
  return false;
}
void externalapi_check_status(externalapi_t&) {}
void externalapi_update(externalapi_t&) {}
void externalapi_close(externalapi_t&) {}
void network_check_status(network_t&) {}
void network_update(network_t&, int64_t) {}
void network_close(network_t&) {}
int32_t network_get_status(const network_t&) { return 0; }
int32_t network_get_port(const network_t&) { return -1; }
const tl::string_t& network_get_address(const network_t&) { return tl::get_empty_str(); }
void lrplugin_check_status(lrplugin_t&) {}
void lrplugin_update(lrplugin_t&) {}
void lrplugin_close(lrplugin_t&) {}
