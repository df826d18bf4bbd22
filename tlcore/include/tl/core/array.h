// Growable arrays of plain records.
//
// array_t<T> keeps its elements in one buffer_t (tag "a[]", AutoResize) and moves
// them by byte copy: it never constructs, copies or destroys an element, so T
// must be trivially copyable. Whoever removes an element, or terms the array,
// first releases what the element owns.
//
// Sorted use: an element's key comes from key_of(element): a number is its own
// key, a pointer is keyed by what it points at, and a record type provides
// `key_of(const record&)` (usually its first member, a string_t or a 32-bit id).
// Keys compare with key_cmp. A record kept in more than one order passes a named
// accessor (a callable taking the element) to the sorted operations instead.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tl/core/buffer.h"
#include "tl/core/debug.h"
#include "tl/core/scoped.h"

namespace tl {

constexpr uint32_t ARRAY_TAG = make_tag("a[]");

template <typename T>
struct array_t {
  static_assert(std::is_trivially_copyable<T>::value,
                "array_t moves elements by byte copy: element types must be trivially copyable");
  uint64_t size;
  bool is_sorted;
  buffer_t buffer;
};

// Keys of numbers and enumerations are the values themselves.
template <typename T, typename std::enable_if<std::is_arithmetic<T>::value || std::is_enum<T>::value, int>::type = 0>
inline T key_of(const T& v) {
  return v;
}
// Pointers are keyed by what they point at.
template <typename T>
inline auto key_of(T* const& p) -> decltype(key_of(*p)) {
  return key_of(*p);
}

template <typename K, typename std::enable_if<std::is_arithmetic<K>::value || std::is_enum<K>::value, int>::type = 0>
inline int key_cmp(const K& a, const K& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

void array_report_failure();  // assertion "ok" and "ARRAY OPERATION FAILED"

template <typename T>
void array_init(array_t<T>& a);
template <typename T>
void array_term(array_t<T>& a);
// An array that lives for a scope; its elements own nothing, or are released first.
template <typename T>
using array_scope = scoped<array_t<T>, array_init<T>, array_term<T>>;

}  // namespace tl

#include "tl/core/inline/array.inl"
