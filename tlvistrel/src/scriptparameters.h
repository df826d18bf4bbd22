// Script parameters: the remembered value and on/off state of every parameter
// a user script declares, so that a script shows the values of its last use.
//
// The table is keyed by "<script file name>|<parameter name>" (the file name
// without its folder: scripts of the same name share their states) and kept
// sorted in byte order, so lookups bisect. Loaded at start-up, saved at
// shutdown; records are never removed while the program runs. A file that
// does not read is kept as "<name>.broken" and never deleted or saved over.
// Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/memory.h"
#include "tl/core/path.h"
#include "tl/core/string.h"

constexpr uint32_t SCRIPTPARAMETER_TAG = tl::make_tag("spw");

struct scriptparameter_t {
  tl::string_t key;
  tl::string_t value;
  bool is_enabled;
};

struct scriptparameters_t {
  tl::string_t scratch;
  tl::array_t<scriptparameter_t*> parameters;
  bool file_unread;  // the file did not read and could not be moved aside: it is not saved over
};

void scriptparameters_init(scriptparameters_t& obj);
void scriptparameters_term(scriptparameters_t& obj);
void scriptparameters_load(scriptparameters_t& obj, const tl::filename_t& path);
void scriptparameters_save(scriptparameters_t& obj, const tl::filename_t& path);
// Find or create at its sorted place; null for an empty key.
scriptparameter_t* scriptparameters_find(scriptparameters_t& obj, const tl::string_t& key);
void scriptparameters_savestate(scriptparameters_t& obj, const tl::filename_t& script, const tl::string_t& parameter,
                                bool is_enabled, const tl::string_t& value);
// False, outputs untouched, for a parameter never saved.
bool scriptparameters_restorestate(scriptparameters_t& obj, const tl::filename_t& script, const tl::string_t& parameter,
                                   bool& is_enabled, tl::string_t& value);
