/*
 * Creates, hands out and tears down one heap block that holds the application's services by value.
 * `appcontext_init` passes `slot_alloc` and `slot_free` to the core's context slot, which leads to
 * `create` and `destroy`; both are driven by the `k_services` table. The accessors and
 * `appcontext_run` go through `bound`, which ends the process on an unbound handle. A second pair,
 * the watched functions, runs the same two routines with a callback before each service's step.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "appcontextimpl.h"
#include "appinfo.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"

namespace {

constexpr uint32_t APPCONTEXT_TAG = tl::make_tag("app");

// Takes a pointer to member, so one function serves each text field; without an info record the
// text is empty.
const tl::string_t& info_text(const tl::string_t appinfo_t::*field) {
  const appinfo_t* info = appinfo_get();
  return info ? info->*field : tl::get_empty_str();
}

// Joins init and enable into the one-argument form the table's macro expects.
void bugsplat_start(tl::bugsplat_t& obj) {
  tl::bugsplat_init(obj);
  tl::bugsplat_enable(obj, info_text(&appinfo_t::cname), info_text(&appinfo_t::version),
                      info_text(&appinfo_t::bundle_id), info_text(&appinfo_t::crash_database));
}

// One service: its name, and how the record's member is brought up and down.
struct service_t {
  const char* name;
  void (*init)(appcontextimpl_t&);
  void (*term)(appcontextimpl_t&);
};

// The lambdas capture nothing, so they convert to the plain function pointers of `service_t`.
#define APP_SERVICE(name, member, init_fn, term_fn) \
  service_t { \
    name, [](appcontextimpl_t& c) { init_fn(c.member); }, [](appcontextimpl_t& c) { term_fn(c.member); } \
  }

// Creation and release both walk this table forward: the release order is
// the creation order. The crash reporter is created first and released
// after the table.
const service_t k_crash_reporter = APP_SERVICE("crash reporter", bugsplat, bugsplat_start, tl::bugsplat_term);
// Row order matters in both directions: an init finds the rows above it ready and those below
// still zero, while a term finds the rows above it already released. The API's term, for example,
// runs after the grid's.
const service_t k_services[] = {
    APP_SERVICE("product version", productversion, tl::productversion_init, tl::productversion_term),
    APP_SERVICE("grid", grid, tl::grid_init, tl::grid_term),
    APP_SERVICE("barcode jobs", barcode, barcode_init, barcode_term),
    APP_SERVICE("discovery", discovery, discovery_init, discovery_term),
    APP_SERVICE("internal API", api, api_init, api_term),
    APP_SERVICE("External API", externalapi, externalapi_init, externalapi_term),
    APP_SERVICE("application logic", logic, logic_init, logic_term),
    APP_SERVICE("network", network, network_init, network_term),
    APP_SERVICE("Lightroom link", lrplugin, lrplugin_init, lrplugin_term),
    APP_SERVICE("options", options, options_init, options_term),
    APP_SERVICE("camera presets", presets, presets_init, presets_term),
    APP_SERVICE("icon set", resources, resources_init, resources_term),
    APP_SERVICE("script parameters", scriptparameters, scriptparameters_init, scriptparameters_term),
    APP_SERVICE("updater", sparkle, tl::sparkle_init, tl::sparkle_term),
};

appcontextimpl_t* create(appcontext_step_t step, void* user) {
  void* block = tl::memory_alloc(sizeof(appcontextimpl_t), alignof(appcontextimpl_t), APPCONTEXT_TAG, 0);
  if (!block) return nullptr;
  // Zero-filled first: members are plain records brought up by their init.
  std::memset(block, 0, sizeof(appcontextimpl_t));
  // No constructor runs on the block, so each member has to be valid as zero bytes until its init.
  appcontextimpl_t* impl = static_cast<appcontextimpl_t*>(block);
  // The callback comes before the init, so a step that hangs or crashes has already been named.
  if (step) step(k_crash_reporter.name, true, *impl, user);
  k_crash_reporter.init(*impl);
  for (const service_t& s : k_services) {
    if (step) step(s.name, true, *impl, user);
    s.init(*impl);
  }
  return impl;
}

void destroy(appcontextimpl_t* impl, appcontext_step_t step, void* user) {
  if (!impl) return;
  for (const service_t& s : k_services) {
    if (step) step(s.name, false, *impl, user);
    s.term(*impl);
  }
  if (step) step(k_crash_reporter.name, false, *impl, user);
  k_crash_reporter.term(*impl);
  // Last, because each term above works on a member inside this block.
  tl::memory_decref(impl);
}

void* slot_alloc() { return create(nullptr, nullptr); }
void slot_free(void* impl) { destroy(static_cast<appcontextimpl_t*>(impl), nullptr, nullptr); }

// Flushes the log and the streams first, since abort need not write out buffered text.
[[noreturn]] void fatal(const char* what) {
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s", what);
  tl::log_flush();
  std::fprintf(stderr, "%s\n", what);
  std::fflush(nullptr);
  std::abort();
}

// The longest accessor name, "appcontext_scriptparameters" (27 characters), gives an 80-character
// message, well inside the buffer; a longer one would be cut, not overrun.
appcontextimpl_t& bound(const appcontext_t& obj, const char* accessor) {
  if (obj.impl == nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "application context used through an unbound handle (%s)", accessor);
    fatal(text);
  }
  return *obj.impl;
}

}  // namespace

void appcontext_init(appcontext_t& obj) {
  obj.impl = static_cast<appcontextimpl_t*>(tl::register_context(tl::CONTEXTSLOT_AppContext, slot_alloc, slot_free));
  if (obj.impl == nullptr) {
    const char* what = "failed to create the application context";
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s", what);
    tl::log_flush();
    std::fprintf(stderr, "%s\n", what);
    std::fflush(nullptr);
    // `_Exit` skips exit handlers and static destructors.
    std::_Exit(1);
  }
}

// Using the handle after this ends in `fatal` until it is bound again.
void appcontext_term(appcontext_t& obj) { obj.impl = nullptr; }

int appcontext_run(appcontext_t& obj) { return logic_run(bound(obj, "appcontext_run").logic); }

// This record is not put in the context slot: the caller owns it, must check for null and releases
// it with the function below.
appcontextimpl_t* appcontextimpl_alloc_watched(appcontext_step_t step, void* user) { return create(step, user); }
void appcontextimpl_free_watched(appcontextimpl_t* impl, appcontext_step_t step, void* user) {
  destroy(impl, step, user);
}

// `#name` puts the accessor's own name in the fatal message. The pointer returned points into the
// record, so it must not be freed or kept past the record's release.
#define APP_ACCESSOR(type, name, member) \
  type* appcontext_##name(const appcontext_t& obj) { return &bound(obj, "appcontext_" #name).member; }

APP_ACCESSOR(tl::productversion_t, productversion, productversion)
APP_ACCESSOR(tl::grid_t, grid, grid)
APP_ACCESSOR(barcode_t, barcode, barcode)
APP_ACCESSOR(discovery_t, discovery, discovery)
APP_ACCESSOR(api_t, api, api)
APP_ACCESSOR(externalapi_t, externalapi, externalapi)
APP_ACCESSOR(logic_t, logic, logic)
APP_ACCESSOR(network_t, network, network)
APP_ACCESSOR(lrplugin_t, lrplugin, lrplugin)
APP_ACCESSOR(options_t, options, options)
APP_ACCESSOR(presets_t, presets, presets)
APP_ACCESSOR(resources_t, resources, resources)
APP_ACCESSOR(scriptparameters_t, scriptparameters, scriptparameters)
APP_ACCESSOR(tl::sparkle_t, sparkle, sparkle)
