#include "services.h"

#include "tl/core/context.h"
#include "tl/core/log.h"

void barcode_init(barcode_t& obj) { obj.state = SERVICE_LIVE; }
void barcode_term(barcode_t& obj) { obj.state = 0; }
void api_init(api_t& obj) { obj.state = SERVICE_LIVE; }
void api_term(api_t& obj) { obj.state = 0; }
void externalapi_init(externalapi_t& obj) { obj.state = SERVICE_LIVE; }
void externalapi_term(externalapi_t& obj) { obj.state = 0; }
void lrplugin_init(lrplugin_t& obj) { obj.state = SERVICE_LIVE; }
void lrplugin_term(lrplugin_t& obj) { obj.state = 0; }
void presets_init(presets_t& obj) { obj.state = SERVICE_LIVE; }
void presets_term(presets_t& obj) { obj.state = 0; }
void resources_init(resources_t& obj) { obj.state = SERVICE_LIVE; }
void resources_term(resources_t& obj) { obj.state = 0; }
void scriptparameters_init(scriptparameters_t& obj) { obj.state = SERVICE_LIVE; }
void scriptparameters_term(scriptparameters_t& obj) { obj.state = 0; }

void barcode_open(barcode_t&) {}
void barcode_close(barcode_t&) {}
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
void lrplugin_check_status(lrplugin_t&) {}
void lrplugin_update(lrplugin_t&) {}
void lrplugin_close(lrplugin_t&) {}
void presets_load(presets_t&) {}
void presets_save(presets_t&) {}
void scriptparameters_load(scriptparameters_t&) {}
void scriptparameters_save(scriptparameters_t&) {}
