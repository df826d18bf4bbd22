// JSON reader and writer.
//
// json_t parses a whole text into one flat table of values linked by indices
// (child, next). Values borrow from a private copy of the text, in which plain
// strings are terminated in place; only strings with escapes, and unquoted
// member names, are copied into the document's string pool. Nesting is bounded
// by JSON_MAX_DEPTH, so outside texts cannot exhaust the stack.
//
// jsonbuilder_t appends to one output string while the caller keeps the open
// objects and arrays (jsonblock_t) on its own stack. Settings files and API
// texts depend on its exact bytes: two spaces per level in the pretty layout,
// "%lld" integers, "%f" reals, Base64 for bytes. Numbers are read and written
// in the C locale whatever the process locale is.
#pragma once

#include <cfloat>
#include <cstdint>
#include <type_traits>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/enum.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace tl {

// clang-format off
#define TL_JSONTYPE_LIST(X, P) \
  X(P, String, 0) X(P, Number, 1) X(P, Object, 2) X(P, Array, 3) X(P, True, 4) X(P, False, 5) X(P, Null, 6) X(P, Unknown, 7)
// clang-format on
TL_ENUM_DECLARE(jsontype, JSONTYPE, TL_JSONTYPE_LIST)

// Objects and arrays nested deeper than this fail the parse.
constexpr uint32_t JSON_MAX_DEPTH = 256;

struct json_t;

struct jsonvalue_t {
  jsontype_t kind;
  string_t name;  // member name inside an object, borrowed from the document
  string_t str;   // text of a String, borrowed from the document
  json_t* doc;
  int32_t next;   // index of the next sibling, -1 for none
  int32_t child;  // index of the first child, -1 for none
  uint64_t size;  // element count of an Array, 0 for every other kind
  // A Number's parts as read: the integer part (saturated), the fraction's
  // digits as an integer (saturated; 0 when absent or all zeros) and the
  // explicit exponent (saturated).
  int64_t integer;
  int64_t fraction;
  int64_t exponent;
  double real;  // a Number's value, correctly rounded from its text
};

struct json_t {
  uint64_t root;      // index of the root in values: 0 after loading
  uint64_t position;  // read position while parsing, 0 otherwise
  const char* data;   // the text while parsing, null otherwise
  buffer_t text;
  array_t<jsonvalue_t> values;
  array_t<string_t> strings;
};

void json_init(json_t& doc);
void json_term(json_t& doc);
using json_scope = scoped<json_t, json_init, json_term>;
bool json_load(json_t& doc, const string_t& text);
const jsonvalue_t* json_root(const json_t& doc);

// The value accessors are inline: a walk calls them once or twice per value.
const string_t& get_empty_str();  // the shared empty string (context.h)

// The value at `index` of v's document, or null.
inline const jsonvalue_t* jsonvalue_at_(const jsonvalue_t* v, int32_t index) {
  if (v == nullptr || v->doc == nullptr || index < 0 || uint64_t(index) >= array_size(v->doc->values)) return nullptr;
  return array_data(v->doc->values) + index;
}

inline jsontype_t jsonvalue_type(const jsonvalue_t* v) { return v ? v->kind : JSONTYPE_Unknown; }
inline const string_t& jsonvalue_name(const jsonvalue_t* v) { return v ? v->name : get_empty_str(); }
inline const string_t& jsonvalue_str(const jsonvalue_t* v) {
  return (v && v->kind == JSONTYPE_String) ? v->str : get_empty_str();
}

inline int64_t jsonvalue_int(const jsonvalue_t* v) {
  if (v == nullptr || v->kind != JSONTYPE_Number) return 0;
  // Without an exponent the truncated value is the integer part, exact from its digits.
  if (v->exponent == 0) return v->integer;
  const double d = v->real;
  if (d != d) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

inline float jsonvalue_float(const jsonvalue_t* v) {
  if (v == nullptr || v->kind != JSONTYPE_Number) return 0.0f;
  const double d = v->real;
  // Beyond the float range the value saturates instead of becoming infinite.
  if (d > double(FLT_MAX)) return FLT_MAX;
  if (d < -double(FLT_MAX)) return -FLT_MAX;
  return float(d);
}

inline bool jsonvalue_bool(const jsonvalue_t* v) { return v && v->kind == JSONTYPE_True; }
void jsonvalue_bytes(const jsonvalue_t* v, buffer_t& bytes);
inline uint64_t jsonvalue_size(const jsonvalue_t* v) { return (v && v->kind == JSONTYPE_Array) ? v->size : 0; }
const jsonvalue_t* jsonvalue_get(const jsonvalue_t* v, uint64_t index);
inline const jsonvalue_t* jsonvalue_next(const jsonvalue_t* v, const jsonvalue_t* previous) {
  if (previous != nullptr) return jsonvalue_at_(previous, previous->next);
  return v ? jsonvalue_at_(v, v->child) : nullptr;
}
const jsonvalue_t* jsonvalue_member(const jsonvalue_t* v, const string_t& name);
const jsonvalue_t* jsonvalue_member(const jsonvalue_t* v, const char* name);
bool jsonvalue_has_member(const jsonvalue_t* v, const string_t& name);
bool jsonvalue_has_member(const jsonvalue_t* v, const char* name);

// One open object or array of a builder; lives on the caller's stack while open.
struct jsonblock_t {
  jsonblock_t* parent;
  jsontype_t kind;
  int32_t indent;  // spaces before this block's entries
  bool pretty;
  bool first;  // no entry written yet
  char open_char;
  char close_char;
};

struct jsonbuilder_t {
  string_t str;
  jsonblock_t* block;  // innermost open block, null when none
  bool is_locked;
};

void jsonbuilder_init(jsonbuilder_t& b);
void jsonbuilder_term(jsonbuilder_t& b);
using jsonbuilder_scope = scoped<jsonbuilder_t, jsonbuilder_init, jsonbuilder_term>;
void jsonbuilder_lock(jsonbuilder_t& b);
void jsonbuilder_unlock(jsonbuilder_t& b);

bool jsonbuilder_begin(jsonbuilder_t& b, jsontype_t kind, jsonblock_t& block, bool pretty);
bool jsonbuilder_begin(jsonbuilder_t& b, jsontype_t kind, jsonblock_t& block, const string_t& name, bool pretty);
const string_t& jsonbuilder_end(jsonbuilder_t& b);

// Array elements.
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& text);
bool jsonbuilder_add(jsonbuilder_t& b, const char* text);
bool jsonbuilder_add(jsonbuilder_t& b, bool value);
bool jsonbuilder_add(jsonbuilder_t& b, int64_t value);
bool jsonbuilder_add(jsonbuilder_t& b, uint64_t value);
bool jsonbuilder_add(jsonbuilder_t& b, float value);
bool jsonbuilder_add(jsonbuilder_t& b, const buffer_t& bytes);

// Object members.
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, const string_t& text);
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, const char* text);
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, bool value);
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, int64_t value);
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, uint64_t value);
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, float value);
bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, const buffer_t& bytes);

// Other integer types go to the 64-bit writers by signedness, so a plain int
// or a long long is never ambiguous and never taken for a bool.
template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                  !std::is_same<T, int64_t>::value && !std::is_same<T, uint64_t>::value,
                                              int>::type = 0>
inline bool jsonbuilder_add(jsonbuilder_t& b, T value) {
  if (std::is_signed<T>::value) return jsonbuilder_add(b, int64_t(value));
  return jsonbuilder_add(b, uint64_t(value));
}
template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                  !std::is_same<T, int64_t>::value && !std::is_same<T, uint64_t>::value,
                                              int>::type = 0>
inline bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, T value) {
  if (std::is_signed<T>::value) return jsonbuilder_add(b, name, int64_t(value));
  return jsonbuilder_add(b, name, uint64_t(value));
}

// The pieces the writers are made of.
void jsonbuilder_write(jsonbuilder_t& b, const char* format, ...) TL_PRINTF(2, 3);
void jsonbuilder_write_indent(jsonbuilder_t& b);
void jsonbuilder_write_string(jsonbuilder_t& b, const string_t& text);

}  // namespace tl
