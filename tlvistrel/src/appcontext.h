// The application context: the one process-wide record that holds every
// service of the application, in core context slot Slot0.
//
// Code anywhere opens a handle for the length of one operation, takes the
// services it needs from it, and closes it. The first handle of the process
// creates the record and every service in a fixed order (crash reporter first,
// so that it watches the creation of all the others); tl::term releases them
// in the same order, the crash reporter last. A handle never owns anything.
#pragma once

#include "tl/core/scoped.h"

// The services, declared only: a file that uses one includes its header.
// The record itself is private to the context (appcontextimpl.h).
namespace tl {
struct grid_t;
struct productversion_t;
struct sparkle_t;
}  // namespace tl
struct api_t;
struct barcode_t;
struct discovery_t;
struct externalapi_t;
struct logic_t;
struct lrplugin_t;
struct network_t;
struct options_t;
struct presets_t;
struct resources_t;
struct scriptparameters_t;
struct appcontextimpl_t;

struct appcontext_t {
  appcontextimpl_t* impl;
};

// Binds the handle to the record, creating it on the first call of the
// process; requires tl::init. When the record cannot be created the process
// ends with exit code 1: nothing of the program can run without it.
void appcontext_init(appcontext_t& obj);
// Closes the handle; the record stays until tl::term.
void appcontext_term(appcontext_t& obj);
using appcontext_scope = tl::scoped<appcontext_t, appcontext_init, appcontext_term>;
int appcontext_run(appcontext_t& obj);

// Each service of the record. A handle that is not bound ends the process
// with a message: there is no service to hand out.
tl::productversion_t* appcontext_productversion(const appcontext_t& obj);
tl::grid_t* appcontext_grid(const appcontext_t& obj);
barcode_t* appcontext_barcode(const appcontext_t& obj);
discovery_t* appcontext_discovery(const appcontext_t& obj);
api_t* appcontext_api(const appcontext_t& obj);
externalapi_t* appcontext_externalapi(const appcontext_t& obj);
logic_t* appcontext_logic(const appcontext_t& obj);
network_t* appcontext_network(const appcontext_t& obj);
lrplugin_t* appcontext_lrplugin(const appcontext_t& obj);
options_t* appcontext_options(const appcontext_t& obj);
presets_t* appcontext_presets(const appcontext_t& obj);
resources_t* appcontext_resources(const appcontext_t& obj);
scriptparameters_t* appcontext_scriptparameters(const appcontext_t& obj);
tl::sparkle_t* appcontext_sparkle(const appcontext_t& obj);
