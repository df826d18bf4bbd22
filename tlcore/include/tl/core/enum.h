// Enumeration name tables.
//
// Every enumeration of the system is declared from one X-macro list, so the
// value list, the name table and the three functions X_to_str, X_from_str and
// X_is_valid can never drift apart. Two kinds exist:
//   plain: values 0, 1, 2, ... with a last entry "Unknown" (the count of the others);
//   flag:  "None" (0) first, then one bit per entry; combinations have no name.
// Names are constant strings over static text, so returning one never allocates.
// The descriptor (X_desc) lets a registry walk a table, e.g. to register message
// and field names by value.
//
// Declaring an enumeration:
//   #define TL_TIMEUNIT_LIST(X, P) X(P, Ticks, 0) X(P, Microseconds, 1) ... X(P, Unknown, 9)
//   TL_ENUM_DECLARE(timeunit, TIMEUNIT, TL_TIMEUNIT_LIST)      // in the header
//   TL_ENUM_DEFINE(timeunit, TIMEUNIT, TL_TIMEUNIT_LIST, Plain) // in one .cpp
// which gives `enum timeunit_t { TIMEUNIT_Ticks = 0, ... }`, `timeunit_map`,
// `timeunit_desc` and the functions. A list private to one source file is
// declared and defined there, in its unnamed namespace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tl {

struct string_t;

enum class enumkind_t : int { Plain, Flag };

struct enumentry_t {
  int64_t value;
  const string_t* name;
};

struct enumdesc_t {
  const char* type_name;  // "timeunit_t"
  enumkind_t kind;
  const enumentry_t* entries;
  size_t count;  // entries, Unknown (plain) or None (flag) included
};

// The generic halves of the generated functions.
const string_t& enum_to_str(const enumdesc_t& desc, int64_t value);
int64_t enum_from_str(const enumdesc_t& desc, const string_t& text);
int64_t enum_from_cstr(const enumdesc_t& desc, const char* text);
bool enum_is_valid(const enumdesc_t& desc, int64_t value);

}  // namespace tl

#define TL_ENUM_VALUE_(P, name, value) P##_##name = value,
#define TL_ENUM_COUNT_(P, name, value) +1

#define TL_ENUM_DECLARE(lower, P, LIST) \
  enum lower##_t : int{LIST(TL_ENUM_VALUE_, P)}; \
  extern const ::tl::enumdesc_t lower##_desc; \
  extern const ::tl::string_t lower##_map[0 LIST(TL_ENUM_COUNT_, P)]; \
  [[maybe_unused]] const ::tl::string_t& lower##_to_str(lower##_t value); \
  [[maybe_unused]] lower##_t lower##_from_str(const ::tl::string_t& text); \
  [[maybe_unused]] lower##_t lower##_from_str(const char* text); \
  [[maybe_unused]] bool lower##_is_valid(lower##_t value);

#define TL_ENUM_NAME_(P, name, value) TL_STATIC_STRING(#name),
#define TL_ENUM_RAWVALUE_(P, name, value) value,

// The descriptor and functions of an enumeration whose name table
// `lower##_map` is already defined (by TL_ENUM_DEFINE, or by hand where a name
// is not an identifier). is_valid is left to the caller.
#define TL_ENUM_DEFINE_FUNCS(lower, P, LIST, KIND) \
  namespace { \
  struct lower##_entries_t_ { \
    static constexpr int64_t values[] = {LIST(TL_ENUM_RAWVALUE_, P)}; \
    static constexpr size_t count = sizeof(values) / sizeof(values[0]); \
    ::tl::enumentry_t e[count]; \
    constexpr lower##_entries_t_() : e{} { \
      for (size_t i = 0; i < count; ++i) e[i] = {values[i], &lower##_map[i]}; \
    } \
  }; \
  constexpr lower##_entries_t_ lower##_entries_{}; \
  } \
  const ::tl::enumdesc_t lower##_desc = {#lower "_t", ::tl::enumkind_t::KIND, lower##_entries_.e, \
                                         lower##_entries_t_::count}; \
  const ::tl::string_t& lower##_to_str(lower##_t value) { return ::tl::enum_to_str(lower##_desc, value); } \
  lower##_t lower##_from_str(const ::tl::string_t& text) { \
    return static_cast<lower##_t>(::tl::enum_from_str(lower##_desc, text)); \
  } \
  lower##_t lower##_from_str(const char* text) { \
    return static_cast<lower##_t>(::tl::enum_from_cstr(lower##_desc, text)); \
  }

// Definitions go in a .cpp that includes tl/core/string.h. Everything is
// constant-initialised, so the tables are usable from any static initialiser.
#define TL_ENUM_DEFINE(lower, P, LIST, KIND) \
  const ::tl::string_t lower##_map[0 LIST(TL_ENUM_COUNT_, P)] = {LIST(TL_ENUM_NAME_, P)}; \
  TL_ENUM_DEFINE_FUNCS(lower, P, LIST, KIND) \
  bool lower##_is_valid(lower##_t value) { return ::tl::enum_is_valid(lower##_desc, value); }
