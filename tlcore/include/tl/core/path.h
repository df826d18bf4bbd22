// Paths: folder and file names, held normalised with '/' separators.
#pragma once

#include "tl/core/string.h"

namespace tl {

// A folder's path; no trailing separator except for the root "/"; empty means none.
struct dirname_t {
  string_t str;
};

// A file's path split into its parts; all five are empty when not set.
struct filename_t {
  string_t str;
  dirname_t dir;
  string_t name;
  string_t stem;
  string_t ext;
};

}  // namespace tl
