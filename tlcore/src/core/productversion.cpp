// Product version parsing.
//
// A small hand-written matcher in place of a regular expression: the text can
// come from another computer, and it keeps the search linear and free of
// exceptions.
#include "tl/core/productversion.h"

#include <cstddef>
#include <cstdint>

#include "tl/core/string.h"

namespace tl {

namespace {

bool is_dec(char c) { return c >= '0' && c <= '9'; }

// Reads one or more digits at pos into out; false when there are none or the
// number does not fit in 32 bits.
bool read_number(const char* s, size_t n, size_t& pos, int32_t& out) {
  size_t start = pos;
  int64_t value = 0;
  bool fits = true;
  while (pos < n && is_dec(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    if (value > INT32_MAX) {
      fits = false;
      value = INT32_MAX;
    }
    ++pos;
  }
  out = int32_t(value);
  return pos > start && fits;
}

bool match_text(const char* s, size_t n, size_t& pos, const char* lit) {
  size_t i = pos;
  for (; *lit; ++lit, ++i) {
    if (i >= n || to_lowercase(uint8_t(s[i])) != uint32_t(uint8_t(*lit))) return false;
  }
  pos = i;
  return true;
}

// Matches "v<digits>.<digits>" at pos, then "-beta-<digits>" when beta is asked for.
bool match_at(const char* s, size_t n, size_t pos, bool beta, productversion_t& out) {
  productversion_t p = {0, 0, 0, false};
  if (!match_text(s, n, pos, "v")) return false;
  if (!read_number(s, n, pos, p.major)) return false;
  if (!match_text(s, n, pos, ".")) return false;
  if (!read_number(s, n, pos, p.minor)) return false;
  if (beta) {
    if (!match_text(s, n, pos, "-beta-")) return false;
    if (!read_number(s, n, pos, p.beta)) return false;
    p.is_beta = true;
  }
  out = p;
  return true;
}

bool search(const char* s, size_t n, bool beta, productversion_t& out) {
  for (size_t i = 0; i < n; ++i)
    if (match_at(s, n, i, beta, out)) return true;
  return false;
}

}  // namespace

void productversion_init(productversion_t& p) { p = productversion_t{0, 0, 0, false}; }

void productversion_term(productversion_t&) {}

bool productversion_parse(productversion_t& p, const string_t& text) {
  const char* s = string_cstr(text);
  size_t n = string_length(text);
  if (search(s, n, true, p) || search(s, n, false, p)) return true;
  productversion_init(p);
  return false;
}

bool productversion_eq(const productversion_t& a, const productversion_t& b) {
  return a.major == b.major && a.minor == b.minor;
}

bool productversion_ne(const productversion_t& a, const productversion_t& b) { return !productversion_eq(a, b); }

}  // namespace tl
