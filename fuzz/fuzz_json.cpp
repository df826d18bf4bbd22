// Any text as a JSON document: load it, read every value through the
// accessors, write the tree back with the writer, and load that text again.
// The second tree must be the first one: the same shape, kinds, names, texts
// and integers, and every real within what the writer's six decimals keep.
// One more round must then give the same text again.
//
// Numbers are written as the system reads them: with fraction digits as a
// real ("%f"), otherwise as the exact integer. A real that six decimals make
// whole ("0.000000") reads back without a fraction, so the first rewrite may
// still turn it into an integer; the text settles after that round. The record
// keeps no trace of how a number was spelt, so no rule over it could settle
// earlier.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support.h"
#include "tl/core/buffer.h"
#include "tl/core/json.h"

using namespace tl;

namespace {

inline bool is_real(const jsonvalue_t* v) { return v->fraction != 0; }

// Reads what every accessor gives for `v`, so each runs on every value.
void touch(const jsonvalue_t* v) {
  volatile uint64_t sink = 0;
  sink = sink + uint64_t(jsonvalue_type(v)) + string_length(jsonvalue_name(v)) + string_length(jsonvalue_str(v));
  sink = sink + uint64_t(jsonvalue_int(v)) + uint64_t(jsonvalue_bool(v)) + jsonvalue_size(v);
  const float f = jsonvalue_float(v);
  if (!std::isfinite(f)) std::abort();
  if (jsonvalue_type(v) == JSONTYPE_String) {
    buffer_scope bytes;
    jsonvalue_bytes(v, bytes);
    sink = sink + buffer_num_bytes(bytes);
  }
}

// The children through next(), checked against get() and member(): a few
// from each end, since both walk from the first child.
void check_links(const jsonvalue_t* v) {
  const jsontype_t kind = jsonvalue_type(v);
  uint64_t count = 0;
  for (const jsonvalue_t* c = jsonvalue_next(v, nullptr); c != nullptr; c = jsonvalue_next(v, c), ++count) {
    if (c->doc != v->doc) std::abort();
    if (kind == JSONTYPE_Array) {
      if (!string_is_empty(jsonvalue_name(c))) std::abort();
      if (count < 8 || count + 8 >= jsonvalue_size(v)) {
        if (jsonvalue_get(v, count) != c) std::abort();
      }
    } else if (count < 8) {
      // member() finds the first child of that name.
      const jsonvalue_t* first = jsonvalue_next(v, nullptr);
      while (!string_eq(jsonvalue_name(first), jsonvalue_name(c))) first = jsonvalue_next(v, first);
      if (jsonvalue_member(v, jsonvalue_name(c)) != first) std::abort();
      if (!jsonvalue_has_member(v, jsonvalue_name(c))) std::abort();
    }
  }
  if (kind == JSONTYPE_Array) {
    if (count != jsonvalue_size(v) || jsonvalue_get(v, count) != nullptr) std::abort();
  } else {
    if (jsonvalue_size(v) != 0) std::abort();
    if (kind != JSONTYPE_Object && count != 0) std::abort();
  }
}

void visit(const jsonvalue_t* v) {
  touch(v);
  check_links(v);
  for (const jsonvalue_t* c = jsonvalue_next(v, nullptr); c != nullptr; c = jsonvalue_next(v, c)) visit(c);
}

// Writes a scalar entry; a refusal must leave the output as it was.
template <typename T>
bool add(jsonbuilder_t& b, const string_t& name, bool named, const T& value) {
  const size_t before = string_length(b.str);
  const bool ok = named ? jsonbuilder_add(b, name, value) : jsonbuilder_add(b, value);
  if (!ok && string_length(b.str) != before) std::abort();
  return ok;
}

// Writes `v` as an entry of the innermost block (named inside an Object);
// false where the writer refuses it, which it does for an empty member name.
bool write_value(jsonbuilder_t& b, const jsonvalue_t* v, bool named, bool pretty) {
  const string_t& name = jsonvalue_name(v);
  switch (jsonvalue_type(v)) {
    case JSONTYPE_Object:
    case JSONTYPE_Array: {
      jsonblock_t block;
      const jsonblock_t* open = b.block;
      const bool begun = named ? jsonbuilder_begin(b, jsonvalue_type(v), block, name, pretty)
                               : jsonbuilder_begin(b, jsonvalue_type(v), block, pretty);
      if (!begun) {
        if (b.block != open) std::abort();
        return false;
      }
      bool ok = true;
      for (const jsonvalue_t* c = jsonvalue_next(v, nullptr); ok && c != nullptr; c = jsonvalue_next(v, c))
        ok = write_value(b, c, jsonvalue_type(v) == JSONTYPE_Object, pretty);
      jsonbuilder_end(b);
      if (b.block != open) std::abort();
      return ok;
    }
    case JSONTYPE_String: return add(b, name, named, jsonvalue_str(v));
    case JSONTYPE_True:
    case JSONTYPE_False: return add(b, name, named, jsonvalue_bool(v));
    case JSONTYPE_Number:
      if (is_real(v)) return add(b, name, named, jsonvalue_float(v));
      return add(b, name, named, jsonvalue_int(v));
    case JSONTYPE_Null:
      // The writer has no null of its own: it is made of the writer's pieces.
      if (named && string_is_empty(name)) return false;
      jsonbuilder_write_indent(b);
      if (named) {
        jsonbuilder_write_string(b, name);
        jsonbuilder_write(b, ": ");
      }
      jsonbuilder_write(b, "null");
      return true;
    default: std::abort();
  }
}

// The text of a tree, or false where the writer refuses part of it.
bool write_tree(const jsonvalue_t* root, bool pretty, std::string& out) {
  jsonbuilder_scope b;
  jsonbuilder_lock(b);
  jsonblock_t block;
  if (!jsonbuilder_begin(b, jsonvalue_type(root), block, pretty)) std::abort();
  bool ok = true;
  for (const jsonvalue_t* c = jsonvalue_next(root, nullptr); ok && c != nullptr; c = jsonvalue_next(root, c))
    ok = write_value(b, c, jsonvalue_type(root) == JSONTYPE_Object, pretty);
  const string_t& text = jsonbuilder_end(b);
  out.assign(string_cstr(text), string_length(text));
  jsonbuilder_unlock(b);
  return ok;
}

bool same_text(const string_t& a, const string_t& b) {
  return string_length(a) == string_length(b) && std::memcmp(string_cstr(a), string_cstr(b), string_length(a)) == 0;
}

// `b` is `a` written and read back. A real went out as "%f" of its float: the
// six decimals are within half a millionth of it, and the float read back is
// within half a float step (at most 2^-24 of the value) of those decimals.
bool same_tree(const jsonvalue_t* a, const jsonvalue_t* b) {
  const jsontype_t kind = jsonvalue_type(a);
  if (jsonvalue_type(b) != kind || !same_text(jsonvalue_name(a), jsonvalue_name(b))) return false;
  switch (kind) {
    case JSONTYPE_Object:
    case JSONTYPE_Array: {
      if (jsonvalue_size(a) != jsonvalue_size(b)) return false;
      const jsonvalue_t* cb = jsonvalue_next(b, nullptr);
      for (const jsonvalue_t* ca = jsonvalue_next(a, nullptr); ca != nullptr; ca = jsonvalue_next(a, ca)) {
        if (cb == nullptr || !same_tree(ca, cb)) return false;
        cb = jsonvalue_next(b, cb);
      }
      return cb == nullptr;
    }
    case JSONTYPE_String: return same_text(jsonvalue_str(a), jsonvalue_str(b));
    case JSONTYPE_Number: {
      if (!is_real(a)) return !is_real(b) && jsonvalue_int(a) == jsonvalue_int(b);
      const double fa = double(jsonvalue_float(a));
      const double fb = double(jsonvalue_float(b));
      return std::fabs(fa - fb) <= 5e-7 * (1 + 1e-9) + std::fabs(fb) * 0x1p-24 * (1 + 1e-9);
    }
    default: return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const string_t input = string_make(bytes.c_str(), bytes.size());
  json_t first, second, third;
  json_init(first);
  json_init(second);
  json_init(third);
  const bool pretty = size % 2 == 0;

  if (json_load(first, input)) {
    const jsonvalue_t* root = json_root(first);
    if (root == nullptr || root != array_data(first.values)) std::abort();
    visit(root);
    std::string text1;
    if (write_tree(root, pretty, text1)) {
      if (!json_load(second, string_make(text1.c_str(), text1.size()))) std::abort();
      if (!same_tree(root, json_root(second))) std::abort();
      // One more round settles the text.
      std::string text2, text3;
      if (!write_tree(json_root(second), pretty, text2)) std::abort();
      if (!json_load(third, string_make(text2.c_str(), text2.size()))) std::abort();
      if (!same_tree(json_root(second), json_root(third))) std::abort();
      if (!write_tree(json_root(third), pretty, text3) || text3 != text2) std::abort();
    }
  }

  json_term(third);
  json_term(second);
  json_term(first);
  return 0;
}
