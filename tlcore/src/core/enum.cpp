// The generic halves of every enumeration's name functions.
#include "tl/core/enum.h"

#include <cstring>

#include "tl/core/string.h"

namespace tl {

namespace {
const string_t k_unknown = TL_STATIC_STRING("Unknown");
const string_t k_none = TL_STATIC_STRING("None");

bool is_single_bit(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Names match whole texts only: a counted text with a NUL inside never matches
// the name in front of the NUL.
int64_t enum_from_bytes(const enumdesc_t& desc, const char* text, size_t n) {
  int64_t fallback = desc.kind == enumkind_t::Plain ? desc.entries[desc.count - 1].value : 0;
  if (!text || n == 0) return fallback;
  for (size_t i = 0; i < desc.count; ++i) {
    const string_t& name = *desc.entries[i].name;
    if (string_length(name) != n) continue;
    const char* a = string_cstr(name);
    size_t k = 0;
    for (; k < n; ++k)
      if (to_lowercase(uint8_t(a[k])) != to_lowercase(uint8_t(text[k]))) break;
    if (k == n) return desc.entries[i].value;
  }
  return fallback;
}

}  // namespace

const string_t& enum_to_str(const enumdesc_t& desc, int64_t value) {
  if (desc.kind == enumkind_t::Plain) {
    // The last entry is Unknown; its value is the count of the others.
    int64_t unknown = desc.entries[desc.count - 1].value;
    if (uint64_t(value) < uint64_t(unknown)) {
      for (size_t i = 0; i < desc.count; ++i)
        if (desc.entries[i].value == value) return *desc.entries[i].name;
    }
    return k_unknown;
  }
  if (is_single_bit(value)) {
    for (size_t i = 0; i < desc.count; ++i)
      if (desc.entries[i].value == value) return *desc.entries[i].name;
  }
  return k_none;
}

int64_t enum_from_str(const enumdesc_t& desc, const string_t& text) {
  return enum_from_bytes(desc, string_cstr(text), string_length(text));
}

int64_t enum_from_cstr(const enumdesc_t& desc, const char* text) {
  return enum_from_bytes(desc, text, text ? std::strlen(text) : 0);
}

bool enum_is_valid(const enumdesc_t& desc, int64_t value) {
  if (desc.kind == enumkind_t::Plain) return value >= 0 && value < desc.entries[desc.count - 1].value;
  if (value == 0) return true;
  if (!is_single_bit(value)) return false;
  for (size_t i = 0; i < desc.count; ++i)
    if (desc.entries[i].value == value) return true;
  return false;
}

}  // namespace tl
