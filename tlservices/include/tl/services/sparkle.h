// The updater's layer. This platform has no updater framework: the program
// downloads nothing and runs nothing it did not ship with; the calls keep
// their place in the start-up and the menus and log what they would do.
#pragma once

#include "tl/core/string.h"

namespace tl {

struct sparkle_t {
  bool check;  // the automatic-check flag given to sparkle_start
};

void sparkle_init(sparkle_t& obj);
void sparkle_term(sparkle_t& obj);
void sparkle_start(sparkle_t& obj, bool check, const string_t& key, const string_t& feed);
void sparkle_stop(sparkle_t& obj);
void sparkle_check(sparkle_t& obj);

}  // namespace tl
