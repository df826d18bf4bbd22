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

template <typename T>
inline const T& array_get(const array_t<T>& obj, uint64_t index) {
  TL_ASSERT(index < obj.size);
  return reinterpret_cast<const T*>(obj.buffer.ptr)[index];
}

template <typename T>
inline T& array_get(array_t<T>& obj, uint64_t index) {
  TL_ASSERT(index < obj.size);
  TL_ASSERT(obj.buffer.storage != BUFFERSTORAGE_ConstReference);
  return reinterpret_cast<T*>(obj.buffer.ptr)[index];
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

template <typename T>
bool array_checksort(array_t<T>& a, uint64_t index) {
  if (index >= a.size) return a.is_sorted;
  const T* e = array_data(a);
  if (index + 1 < a.size && key_cmp(key_of(e[index]), key_of(e[index + 1])) > 0) a.is_sorted = false;
  if (index > 0 && key_cmp(key_of(e[index]), key_of(e[index - 1])) < 0) a.is_sorted = false;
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

template <typename T>
bool array_insert(array_t<T>& a, const T& element, uint64_t index) {
  if (!array_insert_internal(a, element, index)) return false;
  if (a.is_sorted) array_checksort(a, index);
  return true;
}

template <typename T>
bool array_append(array_t<T>& a, const T& element) {
  if (!array_insert_internal(a, element, a.size)) return false;
  a.is_sorted = false;
  return true;
}

// Binary search by key; true with index at an equal key, else index at the insertion point.
template <typename T, typename K>
bool array_search_(const array_t<T>& a, const K& key, uint64_t& index) {
  uint64_t lo = 0, hi = a.size;
  const T* e = array_data(a);
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    int c = key_cmp(key, key_of(e[mid]));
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

template <typename T, typename K>
bool array_find(const array_t<T>& obj, const K& key, uint64_t& index) {
  TL_ASSERT(obj.is_sorted);
  return array_search_(obj, key, index);
}

template <typename T>
bool array_insort(array_t<T>& obj, const T& element) {
  TL_ASSERT(obj.is_sorted);
  uint64_t index = 0;
  array_search_(obj, key_of(element), index);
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

template <typename T>
bool array_eq_elem_(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Element equality: plain bytes by default; string_t overloads it (same address or equal text).
template <typename T>
inline bool array_elem_eq(const T& a, const T& b) {
  return array_eq_elem_(a, b);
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
template <typename T>
inline T* begin(array_t<T>& obj) {
  TL_ASSERT(obj.size == 0 || obj.buffer.storage != BUFFERSTORAGE_ConstReference);
  return reinterpret_cast<T*>(obj.buffer.ptr);
}
template <typename T>
inline T* end(array_t<T>& a) {
  return reinterpret_cast<T*>(a.buffer.ptr) + a.size;
}

}  // namespace tl
