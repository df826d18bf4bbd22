// Scope guard for a plain record with an _init / _term pair.
//
// Records stay trivially copyable (the containers move them by byte copy), so
// they cannot own their clean-up; code that holds one for the length of a
// scope uses this guard instead of a hand-written init ... term block:
//
//   tl::string_scope name;            // string_init on entry
//   string_set(name, "IMG_0001");     // converts to string_t&
//   ...                               // string_term on every exit
//
// Each record's header declares its alias beside its type (string_scope in
// string.h, buffer_scope in buffer.h, dirname_scope in path.h, array_scope<T>
// in array.h, ...). A function template deduces from the record, not the
// guard: pass `guard.get()` there (array_append(list.get(), x)) and to a
// range-for. A scratch string from the thread's pool is scratch_t
// (scratch.h), not this.
#pragma once

namespace tl {

template <typename T, void (*Init)(T&), void (*Term)(T&)>
struct scoped {
  T value;

  scoped() { Init(value); }
  ~scoped() { Term(value); }
  scoped(const scoped&) = delete;
  scoped& operator=(const scoped&) = delete;

  T& get() { return value; }
  const T& get() const { return value; }
  operator T&() { return value; }
  operator const T&() const { return value; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

}  // namespace tl
