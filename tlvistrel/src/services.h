// Services of the application context whose own work comes with later
// changes: each is a record with its init and term so that the context
// creates and releases every service in its fixed order from the start, and
// the calls the application logic makes, which do nothing yet. The
// camera presets and script parameters will save through settingsfile_save
// like the options.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

// The state of a record between its init and its term (0 outside).
constexpr uint32_t SERVICE_LIVE = 1;

// Barcode scan jobs.
struct barcode_t {
  uint32_t state;
};
void barcode_init(barcode_t& obj);
void barcode_term(barcode_t& obj);
void barcode_open(barcode_t& obj);
void barcode_close(barcode_t& obj);

// Camera presets.
struct presets_t {
  uint32_t state;
};
void presets_init(presets_t& obj);
void presets_term(presets_t& obj);
void presets_load(presets_t& obj);
void presets_save(presets_t& obj);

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
void scriptparameters_load(scriptparameters_t& obj);
void scriptparameters_save(scriptparameters_t& obj);
