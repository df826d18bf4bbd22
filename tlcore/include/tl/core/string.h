// Strings, UTF-8 and Base64.
//
// string_t is UTF-8 text with its terminating NUL in one buffer_t (tag "str",
// always AutoResize): num_bytes counts the NUL, so it is never 0. Literals and
// received message bytes are borrowed, copies share storage, the first write
// copies (see buffer.h). stringarray_t packs strings NUL-separated in one buffer
// in insertion order (the wire form of an AStr message field) with a list of
// borrowing views in list order.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/scoped.h"

#if defined(__GNUC__)
#define TL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TL_PRINTF(fmt, args)
#endif

namespace tl {

constexpr uint32_t STRING_TAG = make_tag("str");
constexpr uint32_t STRINGARRAY_TAG = make_tag("s[]");

struct string_t {
  buffer_t buffer;
};

// A constant string over a literal (ConstReference); usable in static tables.
#define TL_STATIC_STRING(lit) \
  ::tl::string_t { \
    ::tl::buffer_t { \
      (uint8_t*)(lit), nullptr, sizeof(lit), 0, ::tl::STRING_TAG, ::tl::BUFFERFLAG_AutoResize, \
          ::tl::BUFFERSTORAGE_ConstReference \
    } \
  }

void string_init(string_t& s);
string_t string_make(const char* cstr);
string_t string_make(const char* cstr, size_t length);
void string_term(string_t& s);
using string_scope = scoped<string_t, string_init, string_term>;
void string_clear(string_t& s);
void string_settag(string_t& s, uint32_t tag);
void string_setflags(string_t& s, uint32_t flags);

void string_setref(string_t& s, const char* cstr);
void string_setref(string_t& s, const char* cstr, size_t length);
void string_setref(string_t& s, const string_t& other);
void string_setdata(string_t& s, char* data, size_t num_bytes, size_t max_bytes);
void string_set(string_t& s, const string_t& other);
// s holds other's text from byte `offset` on, as a view into other's block
// where that block can be shared (a copy otherwise): the parts that end a
// path cost no block of their own. Writes to either copy as ever.
void string_settail(string_t& s, const string_t& other, size_t offset);
// When s holds other's text in a block of its own, s takes other's block
// instead and the result is true: a text that many records repeat (a camera
// key, a folder, an f-number) is then held once.
bool string_share(string_t& s, const string_t& other);
void string_set(string_t& s, const char* cstr);
void string_set(string_t& s, const char* cstr, size_t length);
void string_set(string_t& s, char ch);
void string_set(string_t& s, const std::string& text);
void string_set(string_t& s, const wchar_t* text);
void string_set(string_t& s, const wchar_t* text, size_t length);
void string_set(string_t& s, const std::wstring& text);
void string_setuuid(string_t& s);
void string_setf(string_t& s, const char* format, ...) TL_PRINTF(2, 3);
void string_setv(string_t& s, const char* format, va_list args) TL_PRINTF(2, 0);
void string_appendf(string_t& s, const char* format, ...) TL_PRINTF(2, 3);
void string_appendv(string_t& s, const char* format, va_list args) TL_PRINTF(2, 0);
void string_seth(string_t& s, const void* bytes, size_t n);
void string_appendh(string_t& s, const void* bytes, size_t n);
void string_append(string_t& s, const string_t& other);
void string_append(string_t& s, const char* cstr);
void string_append(string_t& s, const char* cstr, size_t length);
void string_append(string_t& s, char ch);
void string_append(string_t& s, const std::string& text);
void string_append(string_t& s, const wchar_t* text);
void string_append(string_t& s, const wchar_t* text, size_t length);
void string_append(string_t& s, const std::wstring& text);
bool string_reserve(string_t& s, size_t length);
bool string_lock(string_t& s, size_t length, char*& out);
void string_unlock(string_t& s);
void string_unlock(string_t& s, size_t length);

inline const char* string_cstr(const string_t& s) {
  return s.buffer.ptr ? reinterpret_cast<const char*>(s.buffer.ptr) : "";
}
inline size_t string_length(const string_t& s) { return s.buffer.num_bytes ? s.buffer.num_bytes - 1 : 0; }
inline bool string_is_empty(const string_t& s) { return string_length(s) == 0; }
inline bool string_not_empty(const string_t& s) { return string_length(s) != 0; }
inline const buffer_t& string_buffer(const string_t& s) { return s.buffer; }

uint32_t string_hash(const string_t& s);
bool string_eq(const string_t& a, const string_t& b);
inline bool string_ne(const string_t& a, const string_t& b) { return !string_eq(a, b); }
bool string_eq(const string_t& a, const char* b);
bool string_lt(const string_t& a, const string_t& b);
int string_cmp(const string_t& a, const string_t& b);
bool string_insensitive_eq(const string_t& a, const string_t& b);
bool string_insensitive_eq(const string_t& a, const char* b);
bool string_contains(const string_t& s, const string_t& part);
bool string_insensitive_contains(const string_t& s, const string_t& part);

using codemap_t = uint32_t (*)(uint32_t code);
using codetest_t = bool (*)(uint32_t code);
void string_transform(string_t& s, codemap_t fn);
void string_remove(string_t& s, codetest_t predicate);
void string_trimleft(string_t& s, codetest_t predicate);
void string_trimright(string_t& s, codetest_t predicate);
void string_trim(string_t& s, codetest_t predicate);
void string_to_std(const string_t& s, std::string& out);
void string_to_std(const string_t& s, std::wstring& out);
// The text's bytes as they are (string_to_std cleans what is not UTF-8).
inline std::string string_bytes(const string_t& s) { return std::string(string_cstr(s), string_length(s)); }
// A count with its noun: "1 photo", "0 photos", "128 cameras"; the plural is
// the noun and "s" unless given ("1 entry", "2 entries").
std::string count_text(uint64_t n, const char* noun, const char* plural = nullptr);

bool is_ascii(uint32_t code);
bool is_digit(uint32_t code);
bool is_whitespace(uint32_t code);
uint32_t to_lowercase(uint32_t code);
uint32_t to_uppercase(uint32_t code);
// A..Z to a..z; every other byte as it is.
inline uint8_t ascii_to_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; }

bool float_eq(float a, float b);
inline bool float_ne(float a, float b) { return !float_eq(a, b); }
bool double_eq(double a, double b);
inline bool double_ne(double a, double b) { return !double_eq(a, b); }

// UTF-8 iterator.
struct utf8_t {
  uint32_t code;
  uint64_t offset;
  uint64_t num_bytes;
  const char* data;
};
void utf8_init(utf8_t& it);
void utf8_term(utf8_t& it);
bool utf8_set(utf8_t& it, const char* text, uint64_t offset);
bool utf8_next(utf8_t& it);
bool utf8_prev(utf8_t& it);
inline uint32_t utf8_code(const utf8_t& it) { return it.code; }
inline uint64_t utf8_offset(const utf8_t& it) { return it.offset; }
inline uint64_t utf8_num_bytes(const utf8_t& it) { return it.num_bytes; }
// True for a byte that continues a UTF-8 sequence (10xxxxxx).
inline bool utf8_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8, the form every text from outside is checked against: shortest
// forms only, no surrogates, nothing above U+10FFFF. The iterator above is
// lenient on purpose; these are not.
// The length of the sequence that starts at p (at most `left` bytes, at least
// one) with its code point; 0 when no valid sequence starts there.
size_t utf8_sequence_length(const uint8_t* p, size_t left, uint32_t& code);
// True when all `n` bytes are strict UTF-8 (a NUL byte is U+0000).
bool utf8_is_valid(const char* text, size_t n);
// True when the text is strict UTF-8 with no NUL before its end, so a C
// reader sees all of it.
bool string_is_utf8(const string_t& s);

// Strict decimal integers: the whole text is one or more digits 0-9, led by
// '-' in the signed form only; no blank, no '+', nothing after. Any other text
// and a value out of range give false with `out` unchanged.
bool decimal_to_int64(const char* text, size_t n, int64_t& out);
bool decimal_to_uint64(const char* text, size_t n, uint64_t& out);
bool string_to_int64(const string_t& s, int64_t& out);
bool string_to_uint64(const string_t& s, uint64_t& out);

// String arrays.
struct stringarray_t {
  buffer_t buffer;
  array_t<string_t> array;
  array_t<uint64_t> offsets;
};
void stringarray_init(stringarray_t& sa);
void stringarray_clear(stringarray_t& sa);
void stringarray_term(stringarray_t& sa);
using stringarray_scope = scoped<stringarray_t, stringarray_init, stringarray_term>;
void stringarray_settag(stringarray_t& sa, uint32_t tag);
void stringarray_setflags(stringarray_t& sa, uint32_t flags);
void stringarray_setref(stringarray_t& sa, const void* bytes, size_t n);
bool stringarray_append(stringarray_t& sa, const string_t& s);
bool stringarray_append(stringarray_t& sa, const char* s);
bool stringarray_insert(stringarray_t& sa, const string_t& s, size_t index);
bool stringarray_insort(stringarray_t& sa, const string_t& s);
void stringarray_set(stringarray_t& dst, const stringarray_t& src);
bool stringarray_tokenise(stringarray_t& sa, const string_t& text, const char* delimiters);
const string_t& stringarray_get(const stringarray_t& sa, size_t index);
inline size_t stringarray_size(const stringarray_t& sa) { return array_size(sa.array); }
inline bool stringarray_is_empty(const stringarray_t& sa) { return array_size(sa.array) == 0; }
inline bool stringarray_not_empty(const stringarray_t& sa) { return array_size(sa.array) != 0; }
inline const uint8_t* stringarray_ptr(const stringarray_t& sa) { return sa.buffer.ptr; }
inline uint64_t stringarray_num_bytes(const stringarray_t& sa) { return sa.buffer.num_bytes; }
bool stringarray_find(const stringarray_t& sa, const string_t& s, size_t& index);
bool stringarray_contains(const stringarray_t& sa, const string_t& s);
bool stringarray_lfind(const stringarray_t& sa, const string_t& s, size_t& index);
bool stringarray_lcontains(const stringarray_t& sa, const string_t& s);
bool stringarray_eq(const stringarray_t& a, const stringarray_t& b);
inline bool stringarray_ne(const stringarray_t& a, const stringarray_t& b) { return !stringarray_eq(a, b); }

// Short texts that records keep for their life (a key, a time stamp), packed
// into shared blocks of about 4 KiB, so that each costs its bytes and not a
// block of its own (some 90 bytes more with the allocator's header). A pooled
// text is a view into its block as a path's tail is (string_settail): a write
// to it copies it out as a write to any shared text does, and a block goes
// with its last text. The pool never writes over a text it handed out. For
// one thread at a time; the texts go anywhere, as any string does.
constexpr size_t STRINGPOOL_BLOCK_BYTES = 4000;  // with the allocator's own, one page
constexpr size_t STRINGPOOL_MAX_LENGTH = 127;    // a longer text is set as ever
struct stringpool_t {
  buffer_t block;  // the block being filled; its texts end at `used`
  uint64_t used;
};
void stringpool_init(stringpool_t& pool);
void stringpool_term(stringpool_t& pool);
// s holds the text, in the pool's block; an empty or longer one as ever.
void stringpool_set(stringpool_t& pool, string_t& s, const char* text, size_t length);
// A text in a block that s alone holds moves into the pool (that block
// goes); any other stays as it is. True when it moved.
bool stringpool_take(stringpool_t& pool, string_t& s);

bool base64_encode(string_t& text, const buffer_t& bytes);
bool base64_decode(buffer_t& bytes, const string_t& text);

// Keys of records kept in sorted arrays and hash tables (see array.h).
inline const string_t& key_of(const string_t& s) { return s; }
inline int key_cmp(const string_t& a, const string_t& b) { return string_cmp(a, b); }
// Strings in arrays are equal when they share an address or have equal text.
inline bool array_elem_eq(const string_t& a, const string_t& b) { return string_eq(a, b); }
inline uint32_t key_hash(const string_t& k) { return string_hash(k); }

}  // namespace tl
