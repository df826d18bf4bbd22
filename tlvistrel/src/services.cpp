#include "services.h"

#include "tl/core/context.h"
#include "tl/core/log.h"

void barcode_init(barcode_t& obj) { obj.state = SERVICE_LIVE; }
void barcode_term(barcode_t& obj) { obj.state = 0; }
void presets_init(presets_t& obj) { obj.state = SERVICE_LIVE; }
void presets_term(presets_t& obj) { obj.state = 0; }
void resources_init(resources_t& obj) { obj.state = SERVICE_LIVE; }
void resources_term(resources_t& obj) { obj.state = 0; }
void scriptparameters_init(scriptparameters_t& obj) { obj.state = SERVICE_LIVE; }
void scriptparameters_term(scriptparameters_t& obj) { obj.state = 0; }

void barcode_open(barcode_t&) {}
void barcode_close(barcode_t&) {}
void presets_load(presets_t&) {}
void presets_save(presets_t&) {}
void scriptparameters_load(scriptparameters_t&) {}
void scriptparameters_save(scriptparameters_t&) {}
