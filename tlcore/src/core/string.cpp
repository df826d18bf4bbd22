// Strings: UTF-8 text with its NUL in one copy-on-write buffer.
//
// Every empty string that is not in its own block borrows one static NUL byte,
// so making, clearing and copying empty strings never allocates. All writes go
// through buffer_lock, which copies borrowed and shared bytes first; that is
// also why the static text is never written.
//
// [SECTION] Helpers
// [SECTION] Life cycle
// [SECTION] Setters
// [SECTION] Formatting
// [SECTION] Appending
// [SECTION] Writing in place
// [SECTION] The pool of kept texts
// [SECTION] Comparison
// [SECTION] In-place transforms
// [SECTION] Character classes and tolerant comparison
// [SECTION] Decimal integers
#include "tl/core/string.h"

#include <farmhash.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

static_assert(sizeof(wchar_t) == 4, "wide texts are taken as UTF-32");

namespace {

// ---- [SECTION] Helpers --------------------------------------------------------------------------

// The one text every borrowed empty string points at.
const char k_empty_text[1] = {0};

// Points the string at the static empty text, dropping any block of its own.
void set_empty(string_t& s) { buffer_setref(s.buffer, k_empty_text, 1); }

// Keeps the block that holds `p` alive while the string is rewritten, so text
// taken from the string itself survives a reallocation.
struct aliasguard_t {
  void* block = nullptr;
  aliasguard_t(const string_t& s, const void* p) {
    const buffer_t& b = s.buffer;
    if (b.storage == BUFFERSTORAGE_DynamicAllocation && b.mem != nullptr && p >= b.mem && p < b.mem + b.max_bytes) {
      block = b.mem;
      memory_incref(block);
    }
  }
  ~aliasguard_t() {
    if (block != nullptr) memory_decref(block);
  }
  aliasguard_t(const aliasguard_t&) = delete;
  aliasguard_t& operator=(const aliasguard_t&) = delete;
};

inline uint8_t ascii_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }

// Appends the UTF-8 form of a code point; false for surrogates and values above 0x10FFFF.
bool utf8_encode(uint32_t code, std::string& out) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
  return true;
}

// Only the valid UTF-8 sequences of the first `n` bytes (an invalid byte is
// dropped alone, so the text after it survives).
std::string utf8_clean(const char* text, size_t n) {
  std::string out;
  out.reserve(n);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < n) {
    uint32_t code = 0;
    const size_t len = utf8_sequence_length(p + i, n - i, code);
    if (len == 0) {
      ++i;
      continue;
    }
    out.append(text + i, len);
    i += len;
  }
  return out;
}

std::string wide_to_utf8(const wchar_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length && text[i] != 0; ++i) utf8_encode(uint32_t(text[i]), out);
  return out;
}

// Shared tail of the std::string and wide setters: `valid` holds clean UTF-8.
template <typename F>
void set_converted(string_t& s, bool append, F make) {
  std::string valid;
  try {
    valid = make();
  } catch (...) {
    TL_LOG_ERROR(General, "string: out of memory converting text");
    return;
  }
  if (append)
    string_append(s, valid.data(), valid.size());
  else
    string_set(s, valid.data(), valid.size());
}

bool random_bytes(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = getrandom(out + done, n - done, 0);
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  if (done == n) return true;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < n) {
    const ssize_t r = ::read(fd, out + done, n - done);
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  return done == n;
}

// Digits of an offset in the dump: at least 8, as "%08llx" prints it.
size_t hex_digits(uint64_t v) {
  size_t d = 1;
  while (v >>= 4) ++d;
  return d < 8 ? 8 : d;
}

// Offset of the first NUL in the writable bytes, or max_bytes when there is none.
size_t first_nul(const buffer_t& b) {
  const void* nul = std::memchr(b.ptr, 0, b.max_bytes);
  return nul ? size_t(static_cast<const uint8_t*>(nul) - b.ptr) : size_t(b.max_bytes);
}

}  // namespace

// ---- [SECTION] Life cycle -----------------------------------------------------------------------

void string_init(string_t& s) {
  buffer_init(s.buffer);
  buffer_settag(s.buffer, STRING_TAG);
  buffer_setflags(s.buffer, BUFFERFLAG_AutoResize);
  set_empty(s);
}

string_t string_make(const char* cstr) {
  string_t s;
  string_init(s);
  if (cstr != nullptr && cstr[0] != 0) buffer_setref(s.buffer, cstr, std::strlen(cstr) + 1);
  return s;
}

string_t string_make(const char* cstr, size_t length) {
  string_t s;
  string_init(s);
  if (cstr == nullptr || length == 0) return s;
  // Without its NUL the text would be read past its end: leave it empty.
  if (!TL_ASSERT(cstr[length] == 0)) return s;
  buffer_setref(s.buffer, cstr, length + 1);
  return s;
}

void string_term(string_t& s) {
  const buffer_t& b = s.buffer;
  if (b.ptr != nullptr && b.num_bytes != 0) {
    const char* cstr = reinterpret_cast<const char*>(b.ptr);
    TL_ASSERT(cstr[b.num_bytes - 1] == 0 && std::strlen(cstr) == b.num_bytes - 1);
  }
  buffer_term(s.buffer);
}

void string_clear(string_t& s) {
  buffer_clear(s.buffer);
  set_empty(s);
}

void string_settag(string_t& s, uint32_t tag) { buffer_settag(s.buffer, tag); }

void string_setflags(string_t& s, uint32_t flags) { buffer_setflags(s.buffer, flags | BUFFERFLAG_AutoResize); }

// ---- [SECTION] Setters --------------------------------------------------------------------------

void string_setref(string_t& s, const char* cstr) {
  if (cstr == nullptr || cstr[0] == 0) return set_empty(s);
  buffer_setref(s.buffer, cstr, std::strlen(cstr) + 1);
}

void string_setref(string_t& s, const char* cstr, size_t length) {
  if (cstr == nullptr || length == 0) return set_empty(s);
  if (!TL_ASSERT(cstr[length] == 0)) return set_empty(s);
  buffer_setref(s.buffer, cstr, length + 1);
}

void string_setref(string_t& s, const string_t& other) {
  if (&s == &other) return;
  if (string_is_empty(other)) return set_empty(s);
  buffer_setref(s.buffer, other.buffer);
}

void string_setdata(string_t& s, char* data, size_t num_bytes, size_t max_bytes) {
  if (data == nullptr || num_bytes == 0 || max_bytes == 0) return set_empty(s);
  // The lent bytes must hold a terminated text that fits.
  if (!TL_ASSERT(num_bytes <= max_bytes && data[num_bytes - 1] == 0)) return set_empty(s);
  buffer_setdata(s.buffer, data, num_bytes, max_bytes);
}

void string_set(string_t& s, const string_t& other) {
  if (&s == &other) return;
  if (string_is_empty(other)) return set_empty(s);
  buffer_set(s.buffer, other.buffer);
}

void string_settail(string_t& s, const string_t& other, size_t offset) {
  const size_t length = string_length(other);
  if (offset >= length) return set_empty(s);
  if (!TL_ASSERT(&s != &other)) return;
  const buffer_t& b = other.buffer;
  if (b.storage != BUFFERSTORAGE_DynamicAllocation || (b.flags & BUFFERFLAG_DoNotShare))
    return string_set(s, string_cstr(other) + offset, length - offset);
  // A view inside the shared block; its NUL is the other text's own.
  buffer_set(s.buffer, b);
  s.buffer.ptr += offset;
  s.buffer.num_bytes -= offset;
}

bool string_share(string_t& s, const string_t& other) {
  const buffer_t& b = other.buffer;
  if (s.buffer.mem == b.mem || b.storage != BUFFERSTORAGE_DynamicAllocation || (b.flags & BUFFERFLAG_DoNotShare) ||
      !string_eq(s, other))
    return false;
  buffer_set(s.buffer, b);
  return true;
}

void string_set(string_t& s, const char* cstr) {
  if (cstr == nullptr || cstr[0] == 0) return set_empty(s);
  string_set(s, cstr, std::strlen(cstr));
}

void string_set(string_t& s, const char* cstr, size_t length) {
  if (cstr == nullptr || length == 0) return set_empty(s);
  aliasguard_t guard(s, cstr);
  uint8_t* p = nullptr;
  if (!buffer_lock_exact(s.buffer, length + 1, p)) return;
  std::memmove(p, cstr, length);
  p[length] = 0;
  buffer_unlock(s.buffer, length + 1);
}

void string_set(string_t& s, char ch) {
  if (ch == 0) return set_empty(s);
  string_set(s, &ch, 1);
}

void string_set(string_t& s, const std::string& text) {
  set_converted(s, false, [&] { return utf8_clean(text.c_str(), std::strlen(text.c_str())); });
}

void string_set(string_t& s, const wchar_t* text) {
  if (text == nullptr) return set_empty(s);
  string_set(s, text, std::wcslen(text));
}

void string_set(string_t& s, const wchar_t* text, size_t length) {
  if (text == nullptr || length == 0) return set_empty(s);
  set_converted(s, false, [&] { return wide_to_utf8(text, length); });
}

void string_set(string_t& s, const std::wstring& text) { string_set(s, text.data(), text.size()); }

void string_setuuid(string_t& s) {
  uint8_t b[16];
  if (!random_bytes(b, sizeof(b))) {
    TL_LOG_ERROR(General, "string_setuuid: no random bytes from the system (%s)", std::strerror(errno));
    return;
  }
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  char text[37];
  static const char hex[] = "0123456789abcdef";
  size_t j = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[j++] = '-';
    text[j++] = hex[b[i] >> 4];
    text[j++] = hex[b[i] & 0x0F];
  }
  text[j] = 0;
  string_set(s, text, j);
}

// ---- [SECTION] Formatting -----------------------------------------------------------------------

void string_setf(string_t& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  string_setv(s, format, args);
  va_end(args);
}

// A text formatted once is often kept for a session (a photo's dates and
// hashes): it is formatted on the stack first and takes only what it needs.
// A longer one is formatted aside too, since an argument may be the string's
// own text, which the lock may move or overwrite.
namespace {

constexpr size_t FORMAT_STACK_BYTES = 256;

TL_PRINTF(2, 0) std::vector<char> format_large(size_t length, const char* format, va_list args) {
  std::vector<char> out(length + 1);
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(out.data(), out.size(), format, copy);
  va_end(copy);
  return out;
}

// The formatted text in place of the string's from byte `at` on.
TL_PRINTF(3, 0) void format_at(string_t& s, size_t at, const char* format, va_list args) {
  aliasguard_t guard(s, format);
  char small[FORMAT_STACK_BYTES];
  va_list copy;
  va_copy(copy, args);
  const int result = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  const size_t length = result > 0 ? size_t(result) : 0;
  const std::vector<char> large = length < sizeof(small) ? std::vector<char>() : format_large(length, format, args);
  uint8_t* p = nullptr;
  // A text formatted whole is mostly kept as it is; appends grow as ever.
  const bool locked = at == 0 ? buffer_lock_exact(s.buffer, length + 1, p) : buffer_lock(s.buffer, at + length + 1, p);
  if (!locked) return;
  std::memcpy(p + at, large.empty() ? small : large.data(), length);
  p[at + length] = 0;
  buffer_unlock(s.buffer, at + length + 1);
}

}  // namespace

void string_setv(string_t& s, const char* format, va_list args) {
  if (!TL_ASSERT(format != nullptr)) return;
  format_at(s, 0, format, args);
}

void string_appendf(string_t& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  string_appendv(s, format, args);
  va_end(args);
}

void string_appendv(string_t& s, const char* format, va_list args) {
  if (!TL_ASSERT(format != nullptr)) return;
  format_at(s, string_length(s), format, args);
}

void string_seth(string_t& s, const void* bytes, size_t n) {
  string_clear(s);
  string_appendh(s, bytes, n);
}

void string_appendh(string_t& s, const void* bytes, size_t n) {
  if (bytes == nullptr || n == 0) return;
  static const char hex[] = "0123456789ABCDEF";
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const size_t old_length = string_length(s);
  const size_t num_lines = (n + 15) / 16;
  // 79 characters a line, more only where an offset needs more than 8 digits.
  const size_t line_chars = 71 + hex_digits((num_lines - 1) * 16);
  aliasguard_t guard(s, bytes);
  char* p = nullptr;
  if (!string_lock(s, old_length + num_lines * line_chars, p)) return;
  char* out = p + old_length;
  for (size_t line = 0; line < num_lines; ++line) {
    const size_t first = line * 16;
    const size_t count = std::min<size_t>(16, n - first);
    for (size_t d = hex_digits(first); d-- > 0;) *out++ = "0123456789abcdef"[(first >> (4 * d)) & 0x0F];
    *out++ = ' ';
    for (size_t i = 0; i < 16; ++i) {
      if (i == 8) *out++ = ' ';
      if (i < count) {
        *out++ = ' ';
        *out++ = hex[data[first + i] >> 4];
        *out++ = hex[data[first + i] & 0x0F];
      } else {
        *out++ = ' ';
        *out++ = ' ';
        *out++ = ' ';
      }
    }
    *out++ = ' ';
    *out++ = ' ';
    *out++ = '|';
    for (size_t i = 0; i < count; ++i) {
      const uint8_t c = data[first + i];
      *out++ = (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
    }
    *out++ = '|';
    *out++ = '\n';
  }
  string_unlock(s, size_t(out - p));
}

// ---- [SECTION] Appending ------------------------------------------------------------------------

void string_append(string_t& s, const string_t& other) {
  if (string_is_empty(other)) return;
  string_append(s, string_cstr(other), string_length(other));
}

void string_append(string_t& s, const char* cstr) {
  if (cstr == nullptr || cstr[0] == 0) return;
  string_append(s, cstr, std::strlen(cstr));
}

void string_append(string_t& s, const char* cstr, size_t length) {
  if (cstr == nullptr || length == 0) return;
  aliasguard_t guard(s, cstr);
  const size_t old_length = string_length(s);
  char* p = nullptr;
  if (!string_lock(s, old_length + length, p)) return;
  std::memmove(p + old_length, cstr, length);
  string_unlock(s, old_length + length);
}

void string_append(string_t& s, char ch) {
  if (ch == 0) return;
  string_append(s, &ch, 1);
}

void string_append(string_t& s, const std::string& text) {
  set_converted(s, true, [&] { return utf8_clean(text.c_str(), std::strlen(text.c_str())); });
}

void string_append(string_t& s, const wchar_t* text) {
  if (text == nullptr) return;
  string_append(s, text, std::wcslen(text));
}

void string_append(string_t& s, const wchar_t* text, size_t length) {
  if (text == nullptr || length == 0) return;
  set_converted(s, true, [&] { return wide_to_utf8(text, length); });
}

void string_append(string_t& s, const std::wstring& text) { string_append(s, text.data(), text.size()); }

// ---- [SECTION] Writing in place -----------------------------------------------------------------

bool string_reserve(string_t& s, size_t length) {
  // Never ask for less than the text already there.
  return buffer_reserve(s.buffer, std::max<size_t>(length + 1, s.buffer.num_bytes));
}

bool string_lock(string_t& s, size_t length, char*& out) {
  uint8_t* p = nullptr;
  if (!buffer_lock(s.buffer, length + 1, p)) {
    out = nullptr;
    return false;
  }
  // A text longer than the lock is cut, so the bytes handed out stay a C string.
  if (s.buffer.num_bytes > length + 1) {
    p[length] = 0;
    s.buffer.num_bytes = length + 1;
  }
  out = reinterpret_cast<char*>(p);
  return true;
}

void string_unlock(string_t& s) {
  buffer_t& b = s.buffer;
  if (!TL_ASSERT(b.ptr != nullptr && b.max_bytes > 0 && b.ptr == b.mem)) return;
  size_t length = first_nul(b);
  if (!TL_ASSERT(length < b.max_bytes)) {
    length = size_t(b.max_bytes) - 1;
    b.ptr[length] = 0;
  }
  buffer_unlock(b, length + 1);
}

void string_unlock(string_t& s, size_t length) {
  buffer_t& b = s.buffer;
  if (!TL_ASSERT(b.ptr != nullptr && b.ptr == b.mem && length < b.max_bytes)) return;
  b.ptr[length] = 0;
  buffer_unlock(b, length + 1);
}

// ---- [SECTION] The pool of kept texts -----------------------------------------------------------

void stringpool_init(stringpool_t& pool) {
  buffer_init(pool.block);
  pool.used = 0;
}

void stringpool_term(stringpool_t& pool) {
  buffer_term(pool.block);
  pool.used = 0;
}

void stringpool_set(stringpool_t& pool, string_t& s, const char* text, size_t length) {
  if (!text || length == 0 || length > STRINGPOOL_MAX_LENGTH) return string_set(s, text, length);
  const size_t n = length + 1;
  buffer_t& b = pool.block;
  if (b.storage != BUFFERSTORAGE_DynamicAllocation || pool.used + n > b.max_bytes) {
    // The full block stays with its texts; the pool holds the new one.
    buffer_term(b);
    buffer_init(b);
    buffer_settag(b, STRING_TAG);
    buffer_setflags(b, BUFFERFLAG_AutoResize);
    uint8_t* block = nullptr;
    if (!buffer_lock_exact(b, STRINGPOOL_BLOCK_BYTES, block)) return string_set(s, text, length);
    pool.used = 0;
  }
  // Written past every text handed out, so no reader sees these bytes change;
  // the text may be s's own, which the copy leaves whole.
  uint8_t* at = b.mem + pool.used;
  std::memcpy(at, text, length);
  at[length] = 0;
  pool.used += n;
  buffer_t view = b;
  view.ptr = at;
  view.num_bytes = n;
  buffer_set(s.buffer, view);
}

bool stringpool_take(stringpool_t& pool, string_t& s) {
  const buffer_t& b = s.buffer;
  const size_t length = string_length(s);
  if (b.storage != BUFFERSTORAGE_DynamicAllocation || b.mem == pool.block.mem || length == 0 ||
      length > STRINGPOOL_MAX_LENGTH || !memory_is_unique(b.mem))
    return false;
  stringpool_set(pool, s, string_cstr(s), length);
  return s.buffer.mem == pool.block.mem;
}

// ---- [SECTION] Comparison -----------------------------------------------------------------------

uint32_t string_hash(const string_t& s) { return util::Fingerprint32(string_cstr(s), string_length(s)); }

bool string_eq(const string_t& a, const string_t& b) {
  if (a.buffer.ptr == b.buffer.ptr) return true;
  const size_t n = string_length(a);
  if (n != string_length(b)) return false;
  return std::memcmp(string_cstr(a), string_cstr(b), n) == 0;
}

bool string_eq(const string_t& a, const char* b) {
  if (b == nullptr) b = "";
  if (reinterpret_cast<const char*>(a.buffer.ptr) == b) return true;
  return std::strcmp(string_cstr(a), b) == 0;
}

bool string_lt(const string_t& a, const string_t& b) { return string_cmp(a, b) < 0; }

int string_cmp(const string_t& a, const string_t& b) {
  if (a.buffer.ptr == b.buffer.ptr) return 0;
  return std::strcmp(string_cstr(a), string_cstr(b));
}

bool string_insensitive_eq(const string_t& a, const string_t& b) {
  if (a.buffer.ptr == b.buffer.ptr) return true;
  const size_t n = string_length(a);
  if (n != string_length(b)) return false;
  const uint8_t* x = reinterpret_cast<const uint8_t*>(string_cstr(a));
  const uint8_t* y = reinterpret_cast<const uint8_t*>(string_cstr(b));
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(x[i]) != ascii_lower(y[i])) return false;
  return true;
}

bool string_insensitive_eq(const string_t& a, const char* b) {
  if (b == nullptr) b = "";
  const uint8_t* x = reinterpret_cast<const uint8_t*>(string_cstr(a));
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
  if (x == y) return true;
  for (;; ++x, ++y) {
    if (ascii_lower(*x) != ascii_lower(*y)) return false;
    if (*x == 0) return true;
  }
}

bool string_contains(const string_t& s, const string_t& part) {
  if (string_is_empty(part)) return true;
  return std::strstr(string_cstr(s), string_cstr(part)) != nullptr;
}

bool string_insensitive_contains(const string_t& s, const string_t& part) {
  const size_t m = string_length(part);
  if (m == 0) return true;
  const size_t n = string_length(s);
  if (m > n) return false;
  const uint8_t* x = reinterpret_cast<const uint8_t*>(string_cstr(s));
  const uint8_t* y = reinterpret_cast<const uint8_t*>(string_cstr(part));
  for (size_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m && ascii_lower(x[i + j]) == ascii_lower(y[j])) ++j;
    if (j == m) return true;
  }
  return false;
}

// ---- [SECTION] In-place transforms --------------------------------------------------------------

void string_transform(string_t& s, codemap_t fn) {
  if (string_is_empty(s) || fn == nullptr) return;
  const size_t length = string_length(s);
  char* p = nullptr;
  if (!string_lock(s, length, p)) return;
  utf8_t it;
  utf8_init(it);
  it.data = p;
  while (utf8_next(it)) {
    const uint32_t code = utf8_code(it);
    const uint32_t mapped = fn(code);
    // Only ASCII to ASCII, so the byte length never changes.
    if (mapped != code && code < 128 && mapped < 128) p[utf8_offset(it)] = char(mapped);
  }
  string_unlock(s, length);
}

void string_remove(string_t& s, codetest_t predicate) {
  if (string_is_empty(s) || predicate == nullptr) return;
  const size_t length = string_length(s);
  char* p = nullptr;
  if (!string_lock(s, length, p)) return;
  utf8_t it;
  utf8_init(it);
  it.data = p;
  size_t write = 0;
  size_t run = 0;  // start of the kept run not yet moved down
  while (utf8_next(it)) {
    const size_t offset = size_t(utf8_offset(it));
    if (predicate(utf8_code(it))) {
      if (offset > run) std::memmove(p + write, p + run, offset - run);
      write += offset - run;
      run = offset + size_t(utf8_num_bytes(it));
    }
  }
  // The rest of the text is kept, also when a malformed sequence ended the walk.
  std::memmove(p + write, p + run, length - run);
  write += length - run;
  string_unlock(s, write);
}

void string_trimleft(string_t& s, codetest_t predicate) {
  if (string_is_empty(s) || predicate == nullptr) return;
  const size_t length = string_length(s);
  utf8_t it;
  utf8_init(it);
  it.data = string_cstr(s);
  size_t offset = 0;
  while (utf8_next(it)) {
    if (!predicate(utf8_code(it))) {
      offset = size_t(utf8_offset(it));
      break;
    }
    offset = size_t(utf8_offset(it) + utf8_num_bytes(it));
  }
  if (offset == 0) return;
  if (!TL_ASSERT(offset <= length)) return;
  char* p = nullptr;
  if (!string_lock(s, length, p)) return;
  std::memmove(p, p + offset, length - offset);
  string_unlock(s, length - offset);
}

void string_trimright(string_t& s, codetest_t predicate) {
  if (string_is_empty(s) || predicate == nullptr) return;
  const size_t length = string_length(s);
  utf8_t it;
  utf8_init(it);
  if (!utf8_set(it, string_cstr(s), length)) return;
  size_t num_bytes = length;
  for (;;) {
    if (!predicate(utf8_code(it))) {
      num_bytes = size_t(utf8_offset(it) + utf8_num_bytes(it));
      break;
    }
    num_bytes = size_t(utf8_offset(it));
    if (!utf8_prev(it)) break;
  }
  if (num_bytes == length) return;
  if (!TL_ASSERT(num_bytes <= length)) return;
  char* p = nullptr;
  if (!string_lock(s, num_bytes, p)) return;
  string_unlock(s, num_bytes);
}

void string_trim(string_t& s, codetest_t predicate) {
  string_trimright(s, predicate);
  string_trimleft(s, predicate);
}

std::string count_text(uint64_t n, const char* noun, const char* plural) {
  const std::string text = std::to_string(n) + ' ';
  if (n == 1) return text + noun;
  return plural ? text + plural : text + noun + 's';
}

void string_to_std(const string_t& s, std::string& out) {
  try {
    out = utf8_clean(string_cstr(s), string_length(s));
  } catch (...) {
    TL_LOG_ERROR(General, "string: out of memory converting text");
    out.clear();
  }
}

void string_to_std(const string_t& s, std::wstring& out) {
  try {
    out.clear();
    const char* text = string_cstr(s);
    const size_t n = string_length(s);
    out.reserve(n);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < n) {
      uint32_t code = 0;
      const size_t len = utf8_sequence_length(p + i, n - i, code);
      if (len == 0) {
        ++i;
        continue;
      }
      out += wchar_t(code);
      i += len;
    }
  } catch (...) {
    TL_LOG_ERROR(General, "string: out of memory converting text");
    out.clear();
  }
}

// ---- [SECTION] Character classes and tolerant comparison ----------------------------------------

bool is_ascii(uint32_t code) { return code < 128; }
bool is_digit(uint32_t code) { return code >= '0' && code <= '9'; }
bool is_whitespace(uint32_t code) { return code == 9 || code == 10 || code == 13 || code == 32; }
uint32_t to_lowercase(uint32_t code) { return code < 128 ? uint32_t(std::tolower(int(code))) : code; }
uint32_t to_uppercase(uint32_t code) { return code < 128 ? uint32_t(std::toupper(int(code))) : code; }

bool float_eq(float a, float b) { return std::fabs(a - b) < 10.0f * FLT_EPSILON * std::max(1.0f, std::min(a, b)); }

bool double_eq(double a, double b) { return std::fabs(a - b) < 10.0 * DBL_EPSILON * std::max(1.0, std::min(a, b)); }

// ---- [SECTION] Decimal integers -----------------------------------------------------------------

namespace {

// The digits of [text, text + n) as a magnitude no larger than `limit`.
bool decimal_magnitude(const char* text, size_t n, uint64_t limit, uint64_t& out) {
  if (n == 0) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (c < '0' || c > '9') return false;
    const uint64_t d = c - '0';
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

bool decimal_to_uint64(const char* text, size_t n, uint64_t& out) {
  return text != nullptr && decimal_magnitude(text, n, UINT64_MAX, out);
}

bool decimal_to_int64(const char* text, size_t n, int64_t& out) {
  if (text == nullptr || n == 0) return false;
  const bool negative = text[0] == '-';
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  if (!decimal_magnitude(text + negative, n - negative, limit, v)) return false;
  // Negated in unsigned arithmetic: the magnitude of INT64_MIN has no positive form.
  out = negative ? int64_t(0 - v) : int64_t(v);
  return true;
}

bool string_to_int64(const string_t& s, int64_t& out) {
  return decimal_to_int64(string_cstr(s), string_length(s), out);
}

bool string_to_uint64(const string_t& s, uint64_t& out) {
  return decimal_to_uint64(string_cstr(s), string_length(s), out);
}

}  // namespace tl
