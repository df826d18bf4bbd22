// Inline part of array.h.
#pragma once

namespace tl {

template <typename T>
void array_init(array_t<T>& a) {
  a.size = 0;
  a.is_sorted = true;
  buffer_init(a.buffer);
  buffer_settag(a.buffer, ARRAY_TAG);
  buffer_setflags(a.buffer, BUFFERFLAG_AutoResize);
}

template <typename T>
void array_term(array_t<T>& a) {
  buffer_term(a.buffer);
  a.size = 0;
  a.is_sorted = true;
}

template <typename T>
void array_clear(array_t<T>& a) {
  buffer_clear(a.buffer);
  a.size = 0;
  a.is_sorted = true;
}

template <typename T>
inline uint64_t array_size(const array_t<T>& a) {
  return a.size;
}
template <typename T>
inline bool array_is_empty(const array_t<T>& a) {
  return a.size == 0;
}
template <typename T>
inline bool array_not_empty(const array_t<T>& a) {
  return a.size != 0;
}

template <typename T>
inline const T* array_data(const array_t<T>& a) {
  return reinterpret_cast<const T*>(a.buffer.ptr);
}

// Stand-in element for an out-of-range index: zeroed on every use, so a caller
// that goes on after the assertion reads zeros and writes nowhere that matters.
template <typename T>
T& array_dummy_() {
  alignas(T) static thread_local unsigned char bytes[sizeof(T)];
  std::memset(bytes, 0, sizeof(T));
  return *reinterpret_cast<T*>(bytes);
}

template <typename T>
inline const T& array_get(const array_t<T>& obj, uint64_t index) {
  if (!TL_ASSERT(index < obj.size)) return array_dummy_<T>();
  return reinterpret_cast<const T*>(obj.buffer.ptr)[index];
}

template <typename T>
bool array_lock(array_t<T>& a, uint64_t count, T*& out) {
  uint8_t* p = nullptr;
  if (count == 0) {
    out = reinterpret_cast<T*>(a.buffer.ptr);
    return true;
  }
  if (!buffer_lock(a.buffer, count * sizeof(T), p)) {
    out = nullptr;
    return false;
  }
  out = reinterpret_cast<T*>(p);
  return true;
}

// Before handing out writable elements: borrowed bytes are a caller's error
// (asserted), and a block shared with another buffer is copied first, so a
// write through the element never lands in memory the array does not own.
template <typename T>
bool array_own_(array_t<T>& obj, bool check = true) {
  if (obj.size == 0) return true;
  if (check) TL_ASSERT(obj.buffer.storage != BUFFERSTORAGE_ConstReference);
  if (obj.buffer.storage == BUFFERSTORAGE_StaticData) return true;
  if (obj.buffer.storage == BUFFERSTORAGE_DynamicAllocation && memory_refcount(obj.buffer.mem) == 1) return true;
  T* data = nullptr;
  if (!array_lock(obj, obj.size, data)) {
    array_report_failure();
    return false;
  }
  buffer_unlock(obj.buffer, obj.size * sizeof(T));
  return true;
}

template <typename T>
inline T& array_get(array_t<T>& obj, uint64_t index) {
  if (!TL_ASSERT(index < obj.size)) return array_dummy_<T>();
  if (!array_own_(obj)) return array_dummy_<T>();
  return reinterpret_cast<T*>(obj.buffer.ptr)[index];
}

// The default key accessor: key_of of the element (found by argument-dependent
// lookup, so a record type declares its own next to it). A record that is kept
// in several orders passes a named accessor to the sorted operations instead.
struct array_key_of {
  template <typename T>
  auto operator()(const T& e) const -> decltype(key_of(e)) {
    return key_of(e);
  }
};

// The key type an accessor yields for T; search keys are converted to it, so
// array_find(ids, 5, i) works on an array of unsigned ids.
template <typename T, typename F>
using array_key_t = typename std::decay<decltype(std::declval<const F&>()(std::declval<const T&>()))>::type;

template <typename T, typename F = array_key_of>
bool array_checksort(array_t<T>& a, uint64_t index, F keyfn = F()) {
  if (index >= a.size) return a.is_sorted;
  const T* e = array_data(a);
  if (index + 1 < a.size && key_cmp(keyfn(e[index]), keyfn(e[index + 1])) > 0) a.is_sorted = false;
  if (index > 0 && key_cmp(keyfn(e[index]), keyfn(e[index - 1])) < 0) a.is_sorted = false;
  return a.is_sorted;
}

template <typename T>
bool array_insert_internal(array_t<T>& obj, const T& element, uint64_t index) {
  if (!TL_ASSERT(index <= obj.size)) return false;
  // The element may live inside this array's own storage: keep a copy first.
  typename std::aligned_storage<sizeof(T), alignof(T)>::type tmp;
  std::memcpy(&tmp, &element, sizeof(T));
  T* data = nullptr;
  if (!array_lock(obj, obj.size + 1, data)) {
    array_report_failure();
    return false;
  }
  std::memmove(data + index + 1, data + index, (obj.size - index) * sizeof(T));
  std::memcpy(data + index, &tmp, sizeof(T));
  obj.size += 1;
  buffer_unlock(obj.buffer, obj.size * sizeof(T));
  return true;
}

template <typename T, typename F = array_key_of>
bool array_insert(array_t<T>& a, const T& element, uint64_t index, F keyfn = F()) {
  if (!array_insert_internal(a, element, index)) return false;
  if (a.is_sorted) array_checksort(a, index, keyfn);
  return true;
}

template <typename T>
bool array_append(array_t<T>& a, const T& element) {
  if (!array_insert_internal(a, element, a.size)) return false;
  a.is_sorted = false;
  return true;
}

// Binary search by key; true with index at an equal key, else index at the insertion point.
template <typename T, typename F>
bool array_search_(const array_t<T>& a, const array_key_t<T, F>& key, uint64_t& index, const F& keyfn) {
  uint64_t lo = 0, hi = a.size;
  const T* e = array_data(a);
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    int c = key_cmp(key, keyfn(e[mid]));
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid;
    } else {
      index = mid;
      return true;
    }
  }
  index = lo;
  return false;
}

template <typename T, typename K, typename F = array_key_of>
bool array_find(const array_t<T>& obj, const K& key, uint64_t& index, F keyfn = F()) {
  TL_ASSERT(obj.is_sorted);
  return array_search_<T, F>(obj, key, index, keyfn);
}

template <typename T, typename F = array_key_of>
bool array_insort(array_t<T>& obj, const T& element, F keyfn = F()) {
  TL_ASSERT(obj.is_sorted);
  uint64_t index = 0;
  array_search_<T, F>(obj, keyfn(element), index, keyfn);
  return array_insert_internal(obj, element, index);
}

template <typename T>
bool array_remove(array_t<T>& obj, uint64_t index) {
  if (!TL_ASSERT(index < obj.size)) return false;
  T* data = nullptr;
  if (!array_lock(obj, obj.size, data)) {
    array_report_failure();
    return false;
  }
  std::memmove(data + index, data + index + 1, (obj.size - index - 1) * sizeof(T));
  obj.size -= 1;
  buffer_unlock(obj.buffer, obj.size * sizeof(T));
  if (obj.size == 0) obj.is_sorted = true;
  return true;
}

// Removes the first element equal to value; false when there is none.
template <typename T>
bool array_remove_value(array_t<T>& obj, const typename std::common_type<T>::type& value) {
  for (uint64_t i = 0; i < obj.size; ++i)
    if (array_get(obj, i) == value) return array_remove(obj, i);
  return false;
}

template <typename T>
bool array_set(array_t<T>& dst, const array_t<T>& src) {
  if (&dst == &src) return true;
  if (src.size == 0) {
    array_clear(dst);
    return true;
  }
  T* data = nullptr;
  if (!array_lock(dst, src.size, data)) {
    array_report_failure();
    return false;
  }
  std::memcpy(data, src.buffer.ptr, src.size * sizeof(T));
  dst.size = src.size;
  dst.is_sorted = src.is_sorted;
  buffer_unlock(dst.buffer, dst.size * sizeof(T));
  return true;
}

template <typename T, typename = void>
struct array_has_eq_ : std::false_type {};
template <typename T>
struct array_has_eq_<T, decltype(void(std::declval<const T&>() == std::declval<const T&>()))> : std::true_type {};

// Element equality: the type's own == where it has one (numbers, pointers,
// records that define it), else the bytes; string_t overloads it (same address
// or equal text).
template <typename T>
inline bool array_elem_eq(const T& a, const T& b) {
  if constexpr (array_has_eq_<T>::value) {
    return a == b;
  } else {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
}

template <typename T>
bool array_eq(const array_t<T>& a, const array_t<T>& b) {
  if (a.size != b.size) return false;
  for (uint64_t i = 0; i < a.size; ++i)
    if (!array_elem_eq(array_data(a)[i], array_data(b)[i])) return false;
  return true;
}
template <typename T>
bool array_ne(const array_t<T>& a, const array_t<T>& b) {
  return !array_eq(a, b);
}

template <typename T>
inline const T* begin(const array_t<T>& a) {
  return array_data(a);
}
template <typename T>
inline const T* end(const array_t<T>& a) {
  return array_data(a) + a.size;
}
// The writable ends make the storage the array's own first (see array_own_),
// whichever of the two is called first; only begin asserts.
template <typename T>
inline T* begin(array_t<T>& obj) {
  array_own_(obj);
  return reinterpret_cast<T*>(obj.buffer.ptr);
}
template <typename T>
inline T* end(array_t<T>& obj) {
  array_own_(obj, false);
  return reinterpret_cast<T*>(obj.buffer.ptr) + obj.size;
}

}  // namespace tl
