// JSON writer: appends to one output string; the caller's blocks form the stack.
//
// Settings files and API texts compare byte for byte, so every piece of layout
// is written in exactly one place: the entry separator (write_indent), the
// closing of a block (end) and the string form (write_string).
//
// [SECTION] Life cycle
// [SECTION] Blocks
// [SECTION] Array elements
// [SECTION] Object members
// [SECTION] Pieces
#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "clocale.h"
#include "contexthooks.h"
#include "tl/core/debug.h"
#include "tl/core/json.h"
#include "tl/core/scratch.h"

namespace tl {

namespace {

// Switches the calling thread to the locale from c_locale() and puts the previous one back on
// leaving the scope. uselocale affects this thread alone, so other threads keep their own number
// formatting. If c_locale() yields null, nothing is switched, old stays zero and the destructor
// does nothing.
struct clocale_scope_t {
  locale_t old = locale_t(0);
  clocale_scope_t() {
    if (c_locale()) old = uselocale(c_locale());
  }
  ~clocale_scope_t() {
    if (old) uselocale(old);
  }
  // A copy would hold the same old locale and restore it a second time.
  clocale_scope_t(const clocale_scope_t&) = delete;
  clocale_scope_t& operator=(const clocale_scope_t&) = delete;
};

inline void put(jsonbuilder_t& b, const char* text, size_t length) { string_append(b.str, text, length); }
inline void put(jsonbuilder_t& b, char c) { string_append(b.str, &c, 1); }

void put_spaces(jsonbuilder_t& b, int32_t count) {
  static const char spaces[] = "                                                                ";
  // The terminator is left out of the chunk size; otherwise each full chunk would put a zero byte
  // into the output.
  constexpr int32_t chunk = int32_t(sizeof(spaces) - 1);
  while (count > 0) {
    const int32_t n = count < chunk ? count : chunk;
    put(b, spaces, size_t(n));
    count -= n;
  }
}

// Empties the output but keeps its block when no one else shares it.
void empty_output(string_t& s) {
  if (s.buffer.storage == BUFFERSTORAGE_DynamicAllocation && s.buffer.max_bytes > 0) {
    char* p = nullptr;
    if (string_lock(s, 0, p)) {
      string_unlock(s, 0);
      return;
    }
  }
  string_clear(s);
}

// Shared body of both jsonbuilder_begin overloads. Every check comes before the first write, so a
// refused call leaves the output and the block chain unchanged. The block belongs to the caller
// and must stay alive and in place until its jsonbuilder_end, because the builder keeps only a
// pointer to it.
bool begin_block(jsonbuilder_t& b, jsontype_t kind, jsonblock_t& block, const string_t* name, bool pretty) {
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  bool open = false;
  // Walks the whole chain rather than just the innermost block: reusing an outer one would
  // overwrite its parent link and close a cycle.
  for (const jsonblock_t* p = b.block; p != nullptr; p = p->parent) open = open || p == &block;
  // Beginning an open block again would link it to itself.
  if (!TL_ASSERT_MSG(!open, "&block != obj.block")) return false;
  if (kind != JSONTYPE_Object && kind != JSONTYPE_Array) return false;
  // An empty name counts as no name, so it is refused inside an object but accepted inside an
  // array.
  const bool named = name != nullptr && string_not_empty(*name);
  jsonblock_t* parent = b.block;
  if (parent != nullptr) {
    if (parent->kind == JSONTYPE_Object && !named) return false;
    if (parent->kind == JSONTYPE_Array && named) return false;
    // Has to run while b.block is still the parent: the separator and indent come from the
    // parent's state, and the parent's first flag is cleared here.
    jsonbuilder_write_indent(b);
    if (named) {
      jsonbuilder_write_string(b, *name);
      put(b, ": ", 2);
    }
  }
  block.parent = parent;
  block.kind = kind;
  // This is the column of the entries inside the block, not of its brackets: 2 for the outermost
  // block, 4 for one nested in it.
  block.indent = parent ? parent->indent + 2 : 2;
  block.pretty = pretty;
  block.first = true;
  block.open_char = kind == JSONTYPE_Object ? '{' : '[';
  block.close_char = kind == JSONTYPE_Object ? '}' : ']';
  put(b, block.open_char);
  b.block = &block;
  return true;
}

// With no block open this is false, so a bare value at the top level is refused. The add functions
// test it before writing anything, which keeps a failed call from leaving a stray separator.
inline bool element_ok(const jsonbuilder_t& b) { return b.block != nullptr && b.block->kind == JSONTYPE_Array; }
inline bool member_ok(const jsonbuilder_t& b, const string_t& name) {
  return b.block != nullptr && b.block->kind == JSONTYPE_Object && string_not_empty(name);
}

// Writes everything that precedes a member's value. Callers must have passed member_ok first,
// since nothing is checked here.
void member_head(jsonbuilder_t& b, const string_t& name) {
  jsonbuilder_write_indent(b);
  jsonbuilder_write_string(b, name);
  put(b, ": ", 2);
}

void put_cstring(jsonbuilder_t& b, const char* text) {
  const string_t s = string_make(text);
  jsonbuilder_write_string(b, s);
}

void put_bool(jsonbuilder_t& b, bool value) { value ? put(b, "true", 4) : put(b, "false", 5); }

void put_int(jsonbuilder_t& b, int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters plus the terminator.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  if (n > 0) put(b, text, size_t(n));
}

void put_uint(jsonbuilder_t& b, uint64_t value) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  if (n > 0) put(b, text, size_t(n));
}

void put_float(jsonbuilder_t& b, float value) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(value)) {
    put(b, "null", 4);
    return;
  }
  char text[64];  // the largest float takes 46 characters with "%f"
  int n = 0;
  {
    // Under a locale with a decimal comma, 1.5 would come out as 1,500000, which an array reader
    // would take for two elements. The inner braces restore the locale as soon as the formatting
    // is done.
    clocale_scope_t scope;
    n = std::snprintf(text, sizeof text, "%f", double(value));
  }
  // snprintf returns the length it needed even when it had to cut the text, so the upper bound
  // keeps put from reading past the array.
  if (n > 0 && size_t(n) < sizeof text) put(b, text, size_t(n));
}

void put_bytes(jsonbuilder_t& b, const buffer_t& bytes) {
  if (buffer_is_empty(bytes)) {
    put(b, "\"\"", 2);
    return;
  }
  scratch_t text;
  base64_encode(text, bytes);
  jsonbuilder_write_string(b, text);
}

}  // namespace

// ---- [SECTION] Life cycle -----------------------------------------------------------------------

void jsonbuilder_init(jsonbuilder_t& b) {
  string_init(b.str);
  b.block = nullptr;
  b.is_locked = false;
}

void jsonbuilder_term(jsonbuilder_t& b) {
  string_term(b.str);
  b.block = nullptr;
  b.is_locked = false;
}

void jsonbuilder_lock(jsonbuilder_t& b) {
  TL_ASSERT_MSG(b.is_locked == false, "obj.is_locked == false");
  empty_output(b.str);
  b.block = nullptr;
  b.is_locked = true;
}

void jsonbuilder_unlock(jsonbuilder_t& b) {
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  // The string returned by the outermost jsonbuilder_end is b.str itself, so callers must use or
  // copy it before unlocking.
  empty_output(b.str);
  // Blocks left open live on a caller's stack that may be gone.
  b.block = nullptr;
  b.is_locked = false;
}

// ---- [SECTION] Blocks ---------------------------------------------------------------------------

bool jsonbuilder_begin(jsonbuilder_t& b, jsontype_t kind, jsonblock_t& block, bool pretty) {
  return begin_block(b, kind, block, nullptr, pretty);
}

bool jsonbuilder_begin(jsonbuilder_t& b, jsontype_t kind, jsonblock_t& block, const string_t& name, bool pretty) {
  return begin_block(b, kind, block, &name, pretty);
}

// Closes the innermost block and makes its parent current again. Only closing the outermost block
// returns the finished text; inner ones return the empty string.
const string_t& jsonbuilder_end(jsonbuilder_t& b) {
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  if (!TL_ASSERT_MSG(b.block != nullptr, "obj.block != nullptr")) return get_empty_str();
  jsonblock_t* block = b.block;
  if (block->pretty) {
    put(b, '\n');
    // The closing bracket lines up with the parent's entries: a block whose entries sit at column
    // 4 closes at column 2, and the outermost one at column 0.
    if (block->parent) put_spaces(b, block->parent->indent);
  } else {
    put(b, ' ');
  }
  put(b, block->close_char);
  b.block = block->parent;
  return b.block ? get_empty_str() : b.str;
}

// ---- [SECTION] Array elements -------------------------------------------------------------------

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& text) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  jsonbuilder_write_string(b, text);
  return true;
}

// Without this overload a string literal would pick the bool one, because C++ prefers the built-in
// pointer-to-bool conversion over a user-defined conversion to string_t.
bool jsonbuilder_add(jsonbuilder_t& b, const char* text) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  put_cstring(b, text);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, bool value) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  put_bool(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, int64_t value) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  put_int(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, uint64_t value) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  put_uint(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, float value) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  put_float(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const buffer_t& bytes) {
  if (!element_ok(b)) return false;
  jsonbuilder_write_indent(b);
  put_bytes(b, bytes);
  return true;
}

// ---- [SECTION] Object members -------------------------------------------------------------------

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, const string_t& text) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  jsonbuilder_write_string(b, text);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, const char* text) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  put_cstring(b, text);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, bool value) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  put_bool(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, int64_t value) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  put_int(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, uint64_t value) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  put_uint(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, float value) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  put_float(b, value);
  return true;
}

bool jsonbuilder_add(jsonbuilder_t& b, const string_t& name, const buffer_t& bytes) {
  if (!member_ok(b, name)) return false;
  member_head(b, name);
  put_bytes(b, bytes);
  return true;
}

// ---- [SECTION] Pieces ---------------------------------------------------------------------------

void jsonbuilder_write(jsonbuilder_t& b, const char* format, ...) {
  va_list args;
  va_start(args, format);
  {
    clocale_scope_t scope;
    // The formatted text goes in raw, with no separator, quoting or escaping, so the caller
    // answers for valid JSON around it.
    string_appendv(b.str, format, args);
  }
  va_end(args);
}

// Writes what stands before an entry, never after it, so no trailing comma can arise. A compact
// array of 1 and 2 becomes "[ 1, 2 ]": a space for the first entry, a comma and space for the
// next.
void jsonbuilder_write_indent(jsonbuilder_t& b) {
  jsonblock_t* block = b.block;
  if (block == nullptr) return;
  if (block->pretty) {
    if (block->first)
      put(b, '\n');
    else
      put(b, ",\n", 2);
    put_spaces(b, block->indent);
  } else {
    if (block->first)
      put(b, ' ');
    else
      put(b, ", ", 2);
  }
  block->first = false;
}

// Copies unescaped stretches in one piece, with run marking where the pending stretch starts. For
// a"b, the quote at index 1 flushes a, sets run to 2 and writes the escape; the final put after
// the loop adds b.
void jsonbuilder_write_string(jsonbuilder_t& b, const string_t& text) {
  const char* s = string_cstr(text);
  const size_t n = string_length(text);
  put(b, '"');
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    // Bytes from 0x80 up would be negative in a signed char and fail the 0x20 test; unsigned, they
    // pass through and UTF-8 sequences stay whole.
    const uint8_t c = uint8_t(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    if (i > run) put(b, s + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': put(b, "\\\"", 2); break;
      case '\\': put(b, "\\\\", 2); break;
      case '\b': put(b, "\\b", 2); break;
      case '\t': put(b, "\\t", 2); break;
      case '\n': put(b, "\\n", 2); break;
      case '\f': put(b, "\\f", 2); break;
      case '\r': put(b, "\\r", 2); break;
      default: {
        // Every other control byte: a raw one is not valid JSON.
        static const char hex[] = "0123456789abcdef";
        const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
        put(b, esc, 6);
        break;
      }
    }
  }
  if (n > run) put(b, s + run, n - run);
  put(b, '"');
}

}  // namespace tl
