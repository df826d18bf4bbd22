// Product version.
//
// The parsed form of the program's version text ("v4.26", "v4.26-beta-3"),
// used to compare the versions of computers that meet in the grid and of
// settings files. Equality looks at major and minor only: a beta build talks
// to the release of the same version.
#pragma once

#include <cstdint>

namespace tl {

struct string_t;

struct productversion_t {
  int32_t major;
  int32_t minor;
  int32_t beta;
  bool is_beta;
};

void productversion_init(productversion_t& p);
void productversion_term(productversion_t& p);
// Finds "v<major>.<minor>-beta-<n>", else "v<major>.<minor>", anywhere in the
// text, ignoring letter case. All fields zero and false when neither is there.
bool productversion_parse(productversion_t& p, const string_t& text);
bool productversion_eq(const productversion_t& a, const productversion_t& b);
bool productversion_ne(const productversion_t& a, const productversion_t& b);

}  // namespace tl
