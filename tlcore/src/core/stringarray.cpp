// String arrays: strings packed NUL-separated in one buffer plus borrowing views.
//
// `buffer` keeps the strings in the order they were added, which is the wire
// form of an AStr field; `array` holds views in list order and `offsets` where
// each view starts in `buffer`, so the views can be re-pointed whenever the
// buffer moves to new storage.
#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/string.h"

namespace tl {

namespace {

void check_sizes(const stringarray_t& obj) { TL_ASSERT(array_size(obj.array) == array_size(obj.offsets)); }

// A view of `length` bytes (plus NUL) inside the packed buffer.
string_t make_entry(const uint8_t* p, size_t length) {
  if (length == 0) return string_make(nullptr);
  string_t s = string_make(nullptr);
  buffer_setref(s.buffer, p, length + 1);
  return s;
}

// After the packed bytes moved, every non-empty view points at its new place.
void repoint(stringarray_t& sa, string_t* entries) {
  const uint64_t n = array_size(sa.array);
  const uint64_t* offsets = array_data(sa.offsets);
  for (uint64_t i = 0; i < n; ++i) {
    if (string_is_empty(entries[i])) continue;
    entries[i].buffer.ptr = sa.buffer.ptr + offsets[i];
  }
}

// Adds one view at the end of both lists (used while splitting packed bytes).
bool add_view(stringarray_t& sa, uint64_t offset, size_t length) {
  const string_t entry = make_entry(sa.buffer.ptr + offset, length);
  if (!array_append(sa.array, entry)) return false;
  if (!array_append(sa.offsets, offset)) {
    array_remove(sa.array, array_size(sa.array) - 1);
    return false;
  }
  return true;
}

}  // namespace

void stringarray_init(stringarray_t& sa) {
  buffer_init(sa.buffer);
  buffer_settag(sa.buffer, STRINGARRAY_TAG);
  buffer_setflags(sa.buffer, BUFFERFLAG_AutoResize);
  array_init(sa.array);
  buffer_settag(sa.array.buffer, STRINGARRAY_TAG);
  array_init(sa.offsets);
  buffer_settag(sa.offsets.buffer, STRINGARRAY_TAG);
}

void stringarray_clear(stringarray_t& sa) {
  buffer_clear(sa.buffer);
  array_clear(sa.array);
  array_clear(sa.offsets);
}

void stringarray_term(stringarray_t& sa) {
  buffer_term(sa.buffer);
  array_term(sa.array);
  array_term(sa.offsets);
}

void stringarray_settag(stringarray_t& sa, uint32_t tag) { buffer_settag(sa.buffer, tag); }

void stringarray_setflags(stringarray_t& sa, uint32_t flags) { buffer_setflags(sa.buffer, flags); }

void stringarray_setref(stringarray_t& sa, const void* bytes, size_t n) {
  array_clear(sa.array);
  array_clear(sa.offsets);
  if (bytes == nullptr || n == 0) {
    buffer_clear(sa.buffer);
    return;
  }
  buffer_setref(sa.buffer, bytes, n);
  const uint8_t* p = sa.buffer.ptr;
  size_t start = 0;
  while (start < n) {
    const void* nul = std::memchr(p + start, 0, n - start);
    if (nul == nullptr) break;  // trailing bytes without a NUL are no entry
    const size_t end = size_t(static_cast<const uint8_t*>(nul) - p);
    if (!add_view(sa, start, end - start)) break;
    start = end + 1;
  }
  check_sizes(sa);
}

bool stringarray_append(stringarray_t& sa, const string_t& s) {
  return stringarray_insert(sa, s, array_size(sa.array));
}

bool stringarray_append(stringarray_t& sa, const char* s) { return stringarray_append(sa, string_make(s)); }

bool stringarray_insert(stringarray_t& sa, const string_t& s, size_t index) {
  if (!TL_ASSERT(index <= array_size(sa.array))) return false;
  const size_t length = string_length(s);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(string_cstr(s));
  const uint8_t* old_ptr = sa.buffer.ptr;
  const uint64_t old_count = sa.buffer.num_bytes;
  // A string taken from this array lives in `buffer`; find it again after the lock.
  const bool own = old_ptr != nullptr && src >= old_ptr && src < old_ptr + old_count;
  const uint64_t src_offset = own ? uint64_t(src - old_ptr) : 0;

  // Make the views writable first: once the bytes move they must be re-pointed.
  string_t* entries = nullptr;
  if (!array_lock(sa.array, array_size(sa.array), entries)) return false;
  uint8_t* p = nullptr;
  if (!buffer_lock(sa.buffer, old_count + length + 1, p)) return false;
  std::memcpy(p + old_count, own ? p + src_offset : src, length);
  p[old_count + length] = 0;
  buffer_unlock(sa.buffer, old_count + length + 1);
  if (p != old_ptr) repoint(sa, entries);

  const string_t entry = make_entry(p + old_count, length);
  if (!array_insert(sa.array, entry, index)) {
    check_sizes(sa);
    return false;
  }
  if (!array_insert(sa.offsets, old_count, index)) {
    array_remove(sa.array, index);
    check_sizes(sa);
    return false;
  }
  check_sizes(sa);
  return true;
}

bool stringarray_insort(stringarray_t& sa, const string_t& s) {
  uint64_t index = 0;
  array_find(sa.array, s, index);
  return stringarray_insert(sa, s, size_t(index));
}

void stringarray_set(stringarray_t& dst, const stringarray_t& src) {
  if (&dst == &src) return;
  stringarray_clear(dst);
  const uint64_t n = array_size(src.array);
  for (uint64_t i = 0; i < n; ++i)
    if (!stringarray_append(dst, array_data(src.array)[i])) break;
}

bool stringarray_tokenise(stringarray_t& sa, const string_t& text, const char* delimiters) {
  array_clear(sa.array);
  array_clear(sa.offsets);
  if (delimiters == nullptr) delimiters = "";
  // A text that lives in our own buffer is copied out before the buffer changes.
  string_scope copy;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(string_cstr(text));
  const bool own = sa.buffer.ptr != nullptr && src >= sa.buffer.ptr && src < sa.buffer.ptr + sa.buffer.num_bytes;
  if (own) string_set(copy, string_cstr(text), string_length(text));
  const string_t& from = own ? copy.get() : text;

  buffer_set(sa.buffer, from.buffer);
  uint8_t* p = nullptr;
  const uint64_t n = sa.buffer.num_bytes;
  if (n == 0) return true;
  if (!buffer_lock(sa.buffer, n, p)) return false;
  buffer_unlock(sa.buffer, n);
  // Never read past the bytes we hold, even if the text lacks its NUL.
  p[n - 1] = 0;

  uint64_t i = 0;
  for (;;) {
    while (p[i] != 0 && std::strchr(delimiters, p[i]) != nullptr) ++i;
    if (p[i] == 0) break;
    const uint64_t start = i;
    while (p[i] != 0 && std::strchr(delimiters, p[i]) == nullptr) ++i;
    const bool last = p[i] == 0;
    p[i] = 0;
    if (!add_view(sa, start, size_t(i - start))) {
      check_sizes(sa);
      return false;
    }
    if (last) break;
    ++i;
  }
  check_sizes(sa);
  return true;
}

const string_t& stringarray_get(const stringarray_t& sa, size_t index) {
  static const string_t empty = string_make(nullptr);
  if (!TL_ASSERT(index < array_size(sa.array))) return empty;
  return array_data(sa.array)[index];
}

bool stringarray_find(const stringarray_t& sa, const string_t& s, size_t& index) {
  uint64_t i = 0;
  const bool found = array_find(sa.array, s, i);
  index = size_t(i);
  return found;
}

bool stringarray_contains(const stringarray_t& sa, const string_t& s) {
  size_t index = 0;
  return stringarray_find(sa, s, index);
}

bool stringarray_lfind(const stringarray_t& sa, const string_t& s, size_t& index) {
  const uint64_t n = array_size(sa.array);
  const string_t* entries = array_data(sa.array);
  for (uint64_t i = 0; i < n; ++i) {
    if (string_eq(entries[i], s)) {
      index = size_t(i);
      return true;
    }
  }
  return false;
}

bool stringarray_lcontains(const stringarray_t& sa, const string_t& s) {
  size_t index = 0;
  return stringarray_lfind(sa, s, index);
}

bool stringarray_eq(const stringarray_t& a, const stringarray_t& b) {
  const uint64_t n = array_size(a.array);
  if (n != array_size(b.array)) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (!string_eq(array_data(a.array)[i], array_data(b.array)[i])) return false;
  return true;
}

}  // namespace tl
