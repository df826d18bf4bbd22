// Reads of camera message fields into record members.
//
// Each read takes the field from an Object when present with a usable type,
// stores it only when it differs and then sets `changed`; the result says
// whether the field was there. Integer members take any numeric field type,
// clamped to the member's range: a negative count from a peer becomes 0, not
// four billion.
#pragma once

#include <cstdint>
#include <limits>

#include "tl/core/msg.h"
#include "tl/core/string.h"

namespace tl {
namespace fieldread {

// The field as a number in [lo, hi], or false when absent or not numeric.
template <typename T>
bool get_clamped(const msgdata_t* parent, uint16_t field, T& out) {
  const msgdata_t* node = msgdata_find(parent, nullptr, field);
  if (!node) return false;
  const T lo = std::numeric_limits<T>::lowest();
  const T hi = std::numeric_limits<T>::max();
  switch (msgdata_type(node)) {
    case MSGDATATYPE_S32:
    case MSGDATATYPE_S64: {
      long long v = 0;
      if (!msgdata_get(parent, nullptr, field, v)) return false;
      if (v < 0 && (lo == 0 || v < static_cast<long long>(lo))) v = static_cast<long long>(lo);
      if (v > 0 && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(hi))
        v = static_cast<long long>(hi);
      out = static_cast<T>(v);
      return true;
    }
    case MSGDATATYPE_U32:
    case MSGDATATYPE_U64: {
      unsigned long long v = 0;
      if (!msgdata_get(parent, nullptr, field, v)) return false;
      if (v > static_cast<unsigned long long>(hi)) v = static_cast<unsigned long long>(hi);
      out = static_cast<T>(v);
      return true;
    }
    case MSGDATATYPE_F32: {
      float f = 0;
      if (!msgdata_get(parent, nullptr, field, f)) return false;
      if (!(f == f)) f = 0;  // NaN
      if (f <= static_cast<float>(lo))
        out = lo;
      else if (f >= static_cast<float>(hi))
        out = hi;
      else
        out = static_cast<T>(f);
      return true;
    }
    default: return false;
  }
}

template <typename T>
bool lazy(const msgdata_t* parent, uint16_t field, bool& changed, T& value) {
  T read{};
  if (!get_clamped(parent, field, read)) return false;
  if (read != value) {
    value = read;
    changed = true;
  }
  return true;
}

inline bool lazy(const msgdata_t* parent, uint16_t field, bool& changed, bool& value) {
  return msgdata_lazyget(parent, nullptr, field, changed, value);
}
inline bool lazy(const msgdata_t* parent, uint16_t field, bool& changed, float& value) {
  return msgdata_lazyget(parent, nullptr, field, changed, value);
}
inline bool lazy(const msgdata_t* parent, uint16_t field, bool& changed, string_t& value) {
  return msgdata_lazyget(parent, nullptr, field, changed, value);
}

}  // namespace fieldread
}  // namespace tl
