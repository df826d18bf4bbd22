// JSON reader: one pass over a private copy of the text into a flat value table.
//
// The text copy ends with a NUL, and a NUL inside a value is a failure anyway,
// so the scanner reads up to the first byte that cannot continue a token and
// never needs a separate end check; only the 16-byte scans of string bytes
// stop short of the end. Open containers live on a fixed stack of
// JSON_MAX_DEPTH frames: nesting costs no recursion, and deeper texts fail.
//
// [SECTION] Parser state and value table
// [SECTION] Byte classes
// [SECTION] Tokens
// [SECTION] Parsing
// [SECTION] Documents
// [SECTION] Values
#include "tl/core/json.h"

#include <locale.h>

#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "clocale.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

TL_ENUM_DEFINE(jsontype, JSONTYPE, TL_JSONTYPE_LIST, Plain)

namespace {

// ---- [SECTION] Parser state and value table -----------------------------------------------------

// Past this many values the rest of the text is counted once and the table
// reserved for it; smaller documents grow faster than they could be counted,
// and a text that fails early never pays for its tail.
constexpr uint64_t k_prescan_values = 4096;

// Powers of ten that a double holds exactly.
constexpr double k_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Powers of ten up to 10^18, for the fraction of a number read in one pass.
constexpr uint64_t k_pow10_u64[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull};

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_dig(char c) { return c >= '0' && c <= '9'; }
inline bool is_name_byte(char c) {
  const uint8_t u = uint8_t(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits; stops at the first byte that is not one, so it never reads past a NUL.
bool read_hex4(const char* r, uint32_t& code) {
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_value(r[i]);
    if (d < 0) return false;
    code = code << 4 | uint32_t(d);
  }
  return true;
}

size_t put_utf8(uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = char(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = char(0xC0 | (code >> 6));
    out[1] = char(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = char(0xE0 | (code >> 12));
    out[1] = char(0x80 | ((code >> 6) & 0x3F));
    out[2] = char(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (code >> 18));
  out[1] = char(0x80 | ((code >> 12) & 0x3F));
  out[2] = char(0x80 | ((code >> 6) & 0x3F));
  out[3] = char(0x80 | (code & 0x3F));
  return 4;
}

// One byte-order mark, then whitespace: the reader allows both before every token.
inline void skip(char*& p) {
  if (uint8_t(p[0]) == 0xEF && uint8_t(p[1]) == 0xBB && uint8_t(p[2]) == 0xBF) p += 3;
  while (is_ws(*p)) ++p;
}

struct frame_t {
  int32_t index;  // the container's value
  int32_t last;   // its last child so far, -1 for none
  uint64_t count;
  bool is_object;
};

// A text the values borrow: `length` bytes followed by a NUL that outlive the value.
struct text_t {
  const char* ptr;
  size_t length;
};

struct parser_t {
  json_t& doc;
  // The value table is written through its own pointer while parsing and
  // committed to `doc.values` before it grows and when the parse ends.
  jsonvalue_t* values;
  uint64_t count;
  uint64_t capacity;
  const char* end;  // the NUL after the text
  text_t empty;     // the shared empty text, for values without a name or text
};

// A borrowed string, written field by field: values are written once each and
// a whole-record copy of the view costs more than the rest of the value.
inline void set_view(string_t& s, const text_t& t) {
  buffer_t& b = s.buffer;
  b.ptr = reinterpret_cast<uint8_t*>(const_cast<char*>(t.ptr));
  b.mem = nullptr;
  b.num_bytes = t.length + 1;
  b.max_bytes = 0;
  b.tag = STRING_TAG;
  b.flags = BUFFERFLAG_AutoResize;
  b.storage = BUFFERSTORAGE_ConstReference;
}

// Makes `doc.values` agree with what was written into it.
void commit_values(parser_t& ps) {
  ps.doc.values.size = ps.count;
  if (ps.values != nullptr) buffer_unlock(ps.doc.values.buffer, ps.count * sizeof(jsonvalue_t));
}

// Room for `want` values: grown by half, or to exactly `want` for a reservation.
bool grow_values(parser_t& ps, uint64_t want, bool exact) {
  buffer_t& buf = ps.doc.values.buffer;
  commit_values(ps);
  const uint32_t flags = buf.flags;
  if (exact) buffer_setflags(buf, flags & ~uint32_t(BUFFERFLAG_AutoResize));
  jsonvalue_t* data = nullptr;
  const bool ok = array_lock(ps.doc.values, want, data);
  if (exact) buffer_setflags(buf, flags);
  if (!ok) return false;
  ps.values = data;
  ps.capacity = buffer_capacity(buf) / sizeof(jsonvalue_t);
  return true;
}

// Makes the table exactly `want` values large for a document counted ahead.
// The block is taken straight from memory_alloc, without the zero fill a
// buffer's growth gives: for a large document that fill is a whole extra pass
// over its biggest part, and every slot is written before anything reads it.
bool reserve_values(parser_t& ps, uint64_t want) {
  commit_values(ps);
  buffer_t& buf = ps.doc.values.buffer;
  const uint64_t bytes = want * sizeof(jsonvalue_t);
  if (buf.storage != BUFFERSTORAGE_DynamicAllocation || buf.max_bytes >= bytes) return grow_values(ps, want, true);
  uint8_t* block = static_cast<uint8_t*>(memory_alloc(bytes, 8, buf.tag, buf.flags));
  if (block == nullptr) return false;
  if (buf.num_bytes != 0) std::memcpy(block, buf.ptr, buf.num_bytes);
  memory_decref(buf.mem);
  buf.ptr = block;
  buf.mem = block;
  buf.max_bytes = bytes;
  ps.values = reinterpret_cast<jsonvalue_t*>(block);
  ps.capacity = want;
  return true;
}

// Appends a value; its index, or -1 when the table cannot grow.
inline int32_t push_value(parser_t& ps, jsontype_t kind, const text_t& name) {
  if (ps.count == ps.capacity) {
    if (ps.count >= uint64_t(INT32_MAX) || !grow_values(ps, ps.count + 1, false)) return -1;
  }
  const int32_t index = int32_t(ps.count++);
  jsonvalue_t& v = ps.values[index];
  v.kind = kind;
  set_view(v.name, name);
  set_view(v.str, ps.empty);
  v.doc = &ps.doc;
  v.next = -1;
  v.child = -1;
  v.size = 0;
  v.integer = 0;
  v.fraction = 0;
  v.exponent = 0;
  v.real = 0.0;
  return index;
}

inline void link(parser_t& ps, frame_t& f, int32_t index) {
  if (f.last < 0)
    ps.values[f.index].child = index;
  else
    ps.values[f.last].next = index;
  f.last = index;
  f.count += 1;
}

// Keeps a decoded text in the document's pool; the returned text borrows it.
bool pool(parser_t& ps, string_t& s, text_t& out) {
  const size_t length = string_length(s);
  const char* text = string_cstr(s);
  if (!array_append(ps.doc.strings, s)) {
    string_term(s);
    return false;
  }
  out = length == 0 ? ps.empty : text_t{text, length};
  return true;
}

// ---- [SECTION] Byte classes ---------------------------------------------------------------------

// Outside strings the value count looks at 1 ',', 2 '"', 3 the end, 5 '[' '{',
// 6 ']' '}'; inside strings the scanners look at 2 '"', 3 the end, 4 '\\'.
struct byteclasses_t {
  uint8_t outside[256];
  uint8_t inside[256];
  constexpr byteclasses_t() : outside(), inside() {
    outside[uint8_t(',')] = 1;
    outside[uint8_t('[')] = outside[uint8_t('{')] = 5;
    outside[uint8_t(']')] = outside[uint8_t('}')] = 6;
    outside[uint8_t('"')] = inside[uint8_t('"')] = 2;
    outside[0] = inside[0] = 3;
    inside[uint8_t('\\')] = 4;
  }
};
constexpr byteclasses_t k_class;

// The first byte from p on that may end a run of string bytes: '"', '\\' or NUL.
// Sixteen bytes at a time while they lie before `end`; p never passes `end`.
inline const char* next_inside(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), _mm_cmpeq_epi8(x, zero));
    const int bits = _mm_movemask_epi8(hit);
    if (bits != 0) return p + __builtin_ctz(unsigned(bits));
    p += 16;
  }
#else
  (void)end;
#endif
  while (k_class.inside[uint8_t(*p)] == 0) ++p;
  return p;
}

#if defined(__SSE2__)
// The set bits of a 16-bit mask (the baseline instruction set has no popcount).
inline uint64_t bits16(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}
#endif

// The first byte from p on that the value count must look at, adding to `commas`
// the commas it passes. Sixteen bytes at a time, a run without quotes, NULs or
// brackets costs one count; the wide filter also stops at the bytes that match
// a bracket apart from bits 1, 2 and 5 ('Y', '_', 'y', DEL), which the class
// table then passes over.
inline const char* next_outside(const char* p, const char* end, uint64_t& commas) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i zero = _mm_setzero_si128();
  const __m128i bracket_bits = _mm_set1_epi8(char(0xD9));
  const __m128i bracket = _mm_set1_epi8(char(0x59));
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned comma_bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, comma)));
    const unsigned other_bits =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, zero)),
                                                _mm_cmpeq_epi8(_mm_and_si128(x, bracket_bits), bracket))));
    if (other_bits != 0) {
      const unsigned first = unsigned(__builtin_ctz(other_bits));
      commas += bits16(comma_bits & ((1u << first) - 1));
      return p + first;
    }
    commas += bits16(comma_bits);
    p += 16;
  }
#else
  (void)end;
#endif
  (void)commas;
  while (k_class.outside[uint8_t(*p)] == 0) ++p;
  return p;
}

// ---- [SECTION] Tokens ---------------------------------------------------------------------------

// A quoted string at p (the opening quote). On success p is past the closing
// quote; on failure p is where reading stopped.
bool read_string(parser_t& ps, char*& p, text_t& out) {
  char* const start = p + 1;
  char* q = start;
  bool escaped = false;
  for (;;) {
    q = const_cast<char*>(next_inside(q, ps.end));
    const char c = *q;
    if (c == '"') break;
    if (c == 0) {
      p = q;
      return false;
    }
    escaped = true;  // a backslash
    if (q[1] == 0) {
      p = q + 1;
      return false;
    }
    q += 2;
  }
  const size_t raw = size_t(q - start);
  if (!escaped) {
    *q = 0;
    out = raw == 0 ? ps.empty : text_t{start, raw};
    p = q + 1;
    return true;
  }

  // Decoding never lengthens the text, so the raw length is room enough.
  string_t s;
  string_init(s);
  char* dst = nullptr;
  if (!string_lock(s, raw, dst)) {
    string_term(s);
    p = start;
    return false;
  }
  size_t n = 0;
  for (char* r = start; r < q;) {
    if (*r != '\\') {
      dst[n++] = *r++;
      continue;
    }
    char decoded = 0;
    switch (r[1]) {
      case '"': decoded = '"'; break;
      case '/': decoded = '/'; break;
      case '\\': decoded = '\\'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': {
        uint32_t code = 0;
        bool ok = read_hex4(r + 2, code);
        size_t used = 6;
        if (ok && code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate counts only with its low half right after it.
          uint32_t low = 0;
          ok = r[6] == '\\' && r[7] == 'u' && read_hex4(r + 8, low) && low >= 0xDC00 && low <= 0xDFFF;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          used = 12;
        } else if (ok && code >= 0xDC00 && code <= 0xDFFF) {
          ok = false;
        }
        // Texts end at their NUL: a decoded NUL would cut the text short.
        if (!ok || code == 0) {
          string_unlock(s, 0);
          string_term(s);
          p = r;
          return false;
        }
        n += put_utf8(code, dst + n);
        r += used;
        continue;
      }
      default:
        string_unlock(s, 0);
        string_term(s);
        p = r;
        return false;
    }
    dst[n++] = decoded;
    r += 2;
  }
  string_unlock(s, n);
  p = q + 1;
  if (!pool(ps, s, out)) {
    p = start;
    return false;
  }
  return true;
}

// A member name: quoted, or a run of letters, digits, '_' and bytes from 0x80 up.
bool read_name(parser_t& ps, char*& p, text_t& out) {
  if (*p == '"') return read_string(ps, p, out);
  char* const start = p;
  while (is_name_byte(*p)) ++p;
  const size_t length = size_t(p - start);
  if (length == 0) return false;
  string_t s;
  string_init(s);
  string_set(s, start, length);
  if (string_length(s) != length) {
    string_term(s);
    p = start;
    return false;
  }
  if (!pool(ps, s, out)) {
    p = start;
    return false;
  }
  return true;
}

// v * 10 + d, or `max` where that would pass it.
template <uint64_t max>
inline uint64_t sat_mul10_add(uint64_t v, unsigned d) {
  return v > max / 10 || (v == max / 10 && d > max % 10) ? max : v * 10 + d;
}

struct number_t {
  int64_t integer;
  int64_t fraction;
  int64_t exponent;
  double real;
};

// Exact when the digits and the power of ten are both exact doubles (one
// correctly rounded operation); the C library otherwise. The text from start
// to p is the number; it is the document's own copy, so it is ended for the
// conversion and restored.
inline double number_value(char* start, char* p, bool negative, uint64_t mantissa, bool exact_mantissa,
                           uint64_t exponent_magnitude, int64_t e10) {
  if (exact_mantissa) {
    if (mantissa == 0) return negative ? -0.0 : 0.0;
    if (mantissa <= (uint64_t(1) << 53) && exponent_magnitude <= 1000 && e10 >= -22 && e10 <= 22) {
      const double m = double(mantissa);
      const double r = e10 >= 0 ? m * k_pow10[e10] : m / k_pow10[-e10];
      return negative ? -r : r;
    }
  }
  const char saved = *p;
  *p = 0;
  const locale_t loc = c_locale();
  const double r = loc ? strtod_l(start, nullptr, loc) : std::strtod(start, nullptr);
  *p = saved;
  return r;
}

// A number of more than 19 digits: the integer part and the fraction saturate,
// and only the first 19 significant digits are kept for the exact path.
bool read_long_number(char*& p, number_t& v) {
  char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;

  uint64_t magnitude = 0;
  uint64_t mantissa = 0;
  int significant = 0;
  bool dropped = false;
  auto add_significant = [&](unsigned d) {
    if (mantissa == 0 && d == 0) return;
    if (significant < 19) {
      mantissa = mantissa * 10 + d;
      ++significant;
    } else {
      dropped = true;
    }
  };

  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (is_dig(*p)) {
      const unsigned d = unsigned(*p - '0');
      magnitude = sat_mul10_add<UINT64_MAX>(magnitude, d);
      add_significant(d);
      ++p;
    }
  } else {
    return false;
  }

  uint64_t fraction = 0;
  int64_t fraction_digits = 0;
  if (*p == '.') {
    ++p;
    if (!is_dig(*p)) return false;
    while (is_dig(*p)) {
      const unsigned d = unsigned(*p - '0');
      fraction = sat_mul10_add<uint64_t(INT64_MAX)>(fraction, d);
      add_significant(d);
      ++fraction_digits;
      ++p;
    }
  }

  uint64_t exponent = 0;
  bool exponent_negative = false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
    if (!is_dig(*p)) return false;
    while (is_dig(*p)) exponent = sat_mul10_add<uint64_t(INT64_MAX)>(exponent, unsigned(*p++ - '0'));
  }

  if (negative)
    v.integer = magnitude >= (uint64_t(1) << 63) ? INT64_MIN : -int64_t(magnitude);
  else
    v.integer = magnitude > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(magnitude);
  v.fraction = int64_t(fraction);
  v.exponent = exponent_negative ? -int64_t(exponent) : int64_t(exponent);
  const int64_t e10 = exponent <= 1000 ? v.exponent - fraction_digits : 0;
  v.real = number_value(start, p, negative, mantissa, !dropped, exponent, e10);
  return true;
}

// A number at p: '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
// Up to 19 digits in all (every number the writer makes) the digits are
// gathered once into one exact integer, from which the parts follow.
bool read_number(char*& p, number_t& v) {
  char* const start = p;
  const bool negative = *p == '-';
  char* q = start + (negative ? 1 : 0);

  uint64_t digits = 0;  // every digit of the integer part and the fraction, while they fit
  char* const int_start = q;
  if (*q == '0') {
    ++q;
  } else if (*q >= '1' && *q <= '9') {
    do digits = digits * 10 + unsigned(*q++ - '0');
    while (is_dig(*q));
  } else {
    p = q;
    return false;
  }
  const uint64_t magnitude = digits;
  const int64_t int_digits = q - int_start;

  int64_t fraction_digits = 0;
  if (*q == '.') {
    ++q;
    if (!is_dig(*q)) {
      p = q;
      return false;
    }
    char* const fraction_start = q;
    do digits = digits * 10 + unsigned(*q++ - '0');
    while (is_dig(*q));
    fraction_digits = q - fraction_start;
  }
  if (int_digits + fraction_digits > 19) {
    p = start;
    return read_long_number(p, v);
  }

  uint64_t exponent = 0;
  bool exponent_negative = false;
  if (*q == 'e' || *q == 'E') {
    ++q;
    if (*q == '+' || *q == '-') exponent_negative = *q++ == '-';
    if (!is_dig(*q)) {
      p = q;
      return false;
    }
    do exponent = sat_mul10_add<uint64_t(INT64_MAX)>(exponent, unsigned(*q++ - '0'));
    while (is_dig(*q));
  }

  if (negative)
    v.integer = magnitude >= (uint64_t(1) << 63) ? INT64_MIN : -int64_t(magnitude);
  else
    v.integer = magnitude > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(magnitude);
  // At most 18 fraction digits here, so the fraction never saturates.
  v.fraction = int64_t(digits - magnitude * k_pow10_u64[fraction_digits]);
  v.exponent = exponent_negative ? -int64_t(exponent) : int64_t(exponent);
  const int64_t e10 = exponent <= 1000 ? v.exponent - fraction_digits : 0;
  v.real = number_value(start, q, negative, digits, true, exponent, e10);
  p = q;
  return true;
}

bool read_literal(char*& p, const char* word, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (p[i] != word[i]) {
      p += i;
      return false;
    }
  }
  p += length;
  return true;
}

// An upper bound of the values still to come from p at the given depth: each
// one follows an opening bracket or a comma outside a string, and the count
// stops where the parse must stop (the root closed, too deep, the end).
// Reserving it spares a large table its regrowth copies, the biggest cost of a
// large document.
uint64_t values_bound(const char* p, const char* end, uint32_t depth) {
  uint64_t n = 0;
  for (;;) {
    p = next_outside(p, end, n);
    const uint8_t k = k_class.outside[uint8_t(*p++)];
    switch (k) {
      case 0: continue;  // a byte the wide filter let through
      case 1: ++n; continue;
      case 3: return n;
      case 5:
        ++n;
        if (++depth > JSON_MAX_DEPTH) return n;
        continue;
      case 6:
        if (depth <= 1) return n;
        --depth;
        continue;
      default: break;
    }
    for (;;) {
      p = next_inside(p, end);
      const uint8_t c = k_class.inside[uint8_t(*p)];
      if (c == 3) return n;
      if (c == 2) {
        ++p;
        break;
      }
      if (p[1] == 0) return n;
      p += 2;
    }
  }
}

// ---- [SECTION] Parsing --------------------------------------------------------------------------

bool parse(parser_t& ps, char*& p) {
  frame_t stack[JSON_MAX_DEPTH];
  uint32_t depth = 0;

  skip(p);
  if (*p != '{' && *p != '[') return false;
  {
    const bool is_object = *p == '{';
    const int32_t index = push_value(ps, is_object ? JSONTYPE_Object : JSONTYPE_Array, ps.empty);
    if (index < 0) return false;
    stack[depth++] = frame_t{index, -1, 0, is_object};
    ++p;
  }

  bool reserved = false;
  for (;;) {
    if (!reserved && ps.count >= k_prescan_values) {
      // The containers still open may each take a first value without a comma.
      reserved = true;
      uint64_t want = ps.count + depth + values_bound(p, ps.end, depth);
      if (want > uint64_t(INT32_MAX)) want = uint64_t(INT32_MAX);
      if (want > ps.capacity) reserve_values(ps, want);
    }
    frame_t& f = stack[depth - 1];
    skip(p);
    char c = *p;
    if (c == (f.is_object ? '}' : ']')) {
      ++p;
      if (!f.is_object) ps.values[f.index].size = f.count;
      if (--depth == 0) return true;  // what follows the root is not looked at
      continue;
    }
    if (f.count != 0) {
      if (c != ',') return false;
      ++p;
      skip(p);
    }

    text_t name = ps.empty;
    if (f.is_object) {
      if (!read_name(ps, p, name)) return false;
      skip(p);
      if (*p != ':') return false;
      ++p;
      skip(p);
    }

    c = *p;
    int32_t index = -1;
    switch (c) {
      case '{':
      case '[': {
        if (depth == JSON_MAX_DEPTH) return false;
        const bool is_object = c == '{';
        index = push_value(ps, is_object ? JSONTYPE_Object : JSONTYPE_Array, name);
        if (index < 0) return false;
        link(ps, f, index);
        stack[depth++] = frame_t{index, -1, 0, is_object};
        ++p;
        continue;
      }
      case '"': {
        text_t text;
        if (!read_string(ps, p, text)) return false;
        index = push_value(ps, JSONTYPE_String, name);
        if (index < 0) return false;
        set_view(ps.values[index].str, text);
        break;
      }
      case 't':
      case 'f':
      case 'n': {
        jsontype_t kind = JSONTYPE_Null;
        bool ok = false;
        if (c == 't') {
          kind = JSONTYPE_True;
          ok = read_literal(p, "true", 4);
        } else if (c == 'f') {
          kind = JSONTYPE_False;
          ok = read_literal(p, "false", 5);
        } else {
          ok = read_literal(p, "null", 4);
        }
        if (!ok) return false;
        skip(p);
        if (*p != ',' && *p != ']' && *p != '}') return false;
        index = push_value(ps, kind, name);
        if (index < 0) return false;
        break;
      }
      default: {
        if (c != '-' && !is_dig(c)) return false;
        number_t number;
        if (!read_number(p, number)) return false;
        index = push_value(ps, JSONTYPE_Number, name);
        if (index < 0) return false;
        jsonvalue_t& v = ps.values[index];
        v.integer = number.integer;
        v.fraction = number.fraction;
        v.exponent = number.exponent;
        v.real = number.real;
        break;
      }
    }
    link(ps, f, index);
  }
}

// Empties the document but keeps the capacity of its text and value table.
void json_clear(json_t& doc) {
  for (string_t& s : doc.strings) string_term(s);
  array_clear(doc.strings);
  array_clear(doc.values);
  buffer_clear(doc.text);
  doc.root = 0;
  doc.position = 0;
  doc.data = nullptr;
}

const jsonvalue_t* find_member(const jsonvalue_t* v, const char* name, size_t length) {
  if (v == nullptr || v->kind != JSONTYPE_Object) return nullptr;
  for (const jsonvalue_t* c = jsonvalue_at_(v, v->child); c != nullptr; c = jsonvalue_at_(c, c->next)) {
    if (string_length(c->name) == length && std::memcmp(string_cstr(c->name), name, length) == 0) return c;
  }
  return nullptr;
}

}  // namespace

// ---- [SECTION] Documents ------------------------------------------------------------------------

void json_init(json_t& doc) {
  doc.root = 0;
  doc.position = 0;
  doc.data = nullptr;
  buffer_init(doc.text);
  array_init(doc.values);
  array_init(doc.strings);
}

void json_term(json_t& doc) {
  for (string_t& s : doc.strings) string_term(s);
  array_term(doc.strings);
  array_term(doc.values);
  buffer_term(doc.text);
  doc.root = 0;
  doc.position = 0;
  doc.data = nullptr;
}

bool json_load(json_t& doc, const string_t& text) {
  json_clear(doc);
  const size_t length = string_length(text);
  if (length == 0) return false;

  // The private copy the values borrow from; parsing writes NULs into it.
  uint8_t* copy = nullptr;
  if (!buffer_lock(doc.text, length + 1, copy)) {
    TL_LOG_ERROR(General, "JSON parse failed: no memory for a text of %llu bytes", (unsigned long long)length);
    return false;
  }
  std::memcpy(copy, string_cstr(text), length);
  copy[length] = 0;
  buffer_unlock(doc.text, length + 1);

  char* const base = reinterpret_cast<char*>(copy);
  doc.data = base;
  string_t empty;
  string_init(empty);
  parser_t ps{doc, nullptr, 0, 0, base + length, text_t{string_cstr(empty), 0}};
  char* p = base;
  const bool ok = parse(ps, p);
  commit_values(ps);
  doc.position = uint64_t(p - base);
  if (!ok) {
    // The text comes from outside (API requests, files): its excerpt is escaped.
    const char* end = base + length;
    const size_t shown = p < end ? size_t(end - p) < 80 ? size_t(end - p) : 80 : 0;
    string_t excerpt;
    string_init(excerpt);
    log_append_line_text(excerpt, p, shown);
    TL_LOG_ERROR(General, "JSON parse failed at character %llu:\n%s", (unsigned long long)doc.position,
                 string_cstr(excerpt));
    string_term(excerpt);
  }
  doc.root = 0;
  doc.position = 0;
  doc.data = nullptr;
  return ok;
}

const jsonvalue_t* json_root(const json_t& doc) {
  if (doc.root >= array_size(doc.values)) return nullptr;
  return array_data(doc.values) + doc.root;
}

// ---- [SECTION] Values ---------------------------------------------------------------------------

void jsonvalue_bytes(const jsonvalue_t* v, buffer_t& bytes) {
  buffer_clear(bytes);
  if (v == nullptr || v->kind != JSONTYPE_String || string_is_empty(v->str)) return;
  base64_decode(bytes, v->str);
}

const jsonvalue_t* jsonvalue_get(const jsonvalue_t* v, uint64_t index) {
  if (v == nullptr || v->kind != JSONTYPE_Array || index >= v->size) return nullptr;
  const jsonvalue_t* c = jsonvalue_at_(v, v->child);
  for (uint64_t i = 0; c != nullptr && i < index; ++i) c = jsonvalue_at_(c, c->next);
  return c;
}

const jsonvalue_t* jsonvalue_member(const jsonvalue_t* v, const string_t& name) {
  return find_member(v, string_cstr(name), string_length(name));
}

const jsonvalue_t* jsonvalue_member(const jsonvalue_t* v, const char* name) {
  if (name == nullptr) name = "";
  return find_member(v, name, std::strlen(name));
}

bool jsonvalue_has_member(const jsonvalue_t* v, const string_t& name) { return jsonvalue_member(v, name) != nullptr; }

bool jsonvalue_has_member(const jsonvalue_t* v, const char* name) { return jsonvalue_member(v, name) != nullptr; }

}  // namespace tl
