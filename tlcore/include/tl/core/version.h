// Change stamps.
//
// A version_t lets observers notice that shared data changed without a lock or
// a callback: the owner gives the data a process-unique id once (version_alloc)
// and bumps the count on every change (version_incr); an observer keeps a copy
// of the stamp it last saw and compares. A fresh observer has id 0, which no
// owner ever has, so its first comparison always reports a change.
//
// Both fields are plain integers read and written with atomic operations, so
// stamps stay trivially copyable and can live in records that containers move
// by byte copy. The pair is not one atomic step: version_cas is a
// compare-and-copy, and an observer stamp belongs to one thread.
#pragma once

#include <cstdint>

namespace tl {

struct version_t {
  uint64_t id;     // 0 = no identity
  uint32_t count;  // 1 right after the identity is given
};

namespace detail {
template <typename T>
inline T stamp_load(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T>
inline void stamp_store(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}
}  // namespace detail

inline void version_init(version_t& v) {
  detail::stamp_store(v.id, uint64_t(0));
  detail::stamp_store(v.count, uint32_t(0));
}
inline void version_clear(version_t& v) { version_init(v); }
inline void version_term(version_t& v) { version_init(v); }
inline bool version_is_valid(const version_t& v) { return detail::stamp_load(v.id) != 0; }

// Gives the stamp the next process-wide identity, count 1.
void version_alloc(version_t& v);

inline void version_incr(version_t& v) { __atomic_add_fetch(&v.count, uint32_t(1), __ATOMIC_ACQ_REL); }

inline void version_set(version_t& v, const version_t& other) {
  detail::stamp_store(v.id, detail::stamp_load(other.id));
  detail::stamp_store(v.count, detail::stamp_load(other.count));
}

inline bool version_eq(const version_t& a, const version_t& b) {
  return detail::stamp_load(a.id) == detail::stamp_load(b.id) &&
         detail::stamp_load(a.count) == detail::stamp_load(b.count);
}
inline bool version_ne(const version_t& a, const version_t& b) { return !version_eq(a, b); }

// True (and v brought up to date) when v differs from other.
inline bool version_cas(version_t& v, const version_t& other) {
  uint64_t id = detail::stamp_load(other.id);
  uint32_t count = detail::stamp_load(other.count);
  if (detail::stamp_load(v.id) == id && detail::stamp_load(v.count) == count) return false;
  detail::stamp_store(v.id, id);
  detail::stamp_store(v.count, count);
  return true;
}

// The identity counter; set up by the first init of the process.
void version_context_init();
void version_context_term();

}  // namespace tl
