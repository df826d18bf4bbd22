// JSON reader: one pass over a private copy of the text into a flat value table.
//
// The text copy ends with a NUL, and a NUL inside a value is a failure anyway,
// so the scanner reads up to the first byte that cannot continue a token and
// never needs a separate end check. Open containers live on a fixed stack of
// JSON_MAX_DEPTH frames: nesting costs no recursion, and deeper texts fail.
#include "tl/core/json.h"

#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

TL_ENUM_DEFINE(jsontype, JSONTYPE, TL_JSONTYPE_LIST, Plain)

namespace {

// Past this many values the rest of the text is counted once and the table
// reserved for it; smaller documents grow faster than they could be counted,
// and a text that fails early never pays for its tail.
constexpr uint64_t k_prescan_values = 4096;

// Powers of ten that a double holds exactly.
constexpr double k_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Numbers are read in the C locale: a process locale with a decimal comma
// (the GUI sets the user's) must not change what a settings file means.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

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

struct parser_t {
  json_t& doc;
  string_t empty;  // borrowed empty text for values without a name or text
};

// A string over `length` bytes that are followed by a NUL and outlive it.
inline string_t borrow(const parser_t& ps, const char* p, size_t length) {
  if (length == 0) return ps.empty;
  return string_t{buffer_t{reinterpret_cast<uint8_t*>(const_cast<char*>(p)), nullptr, length + 1, 0, STRING_TAG,
                           BUFFERFLAG_AutoResize, BUFFERSTORAGE_ConstReference}};
}

inline jsonvalue_t* value_at(json_t& doc, int32_t index) {
  return reinterpret_cast<jsonvalue_t*>(doc.values.buffer.ptr) + index;
}

// Appends a value; its index, or -1 when the table cannot grow.
int32_t push_value(parser_t& ps, jsontype_t kind, const string_t& name) {
  json_t& doc = ps.doc;
  const uint64_t n = array_size(doc.values);
  if (n >= uint64_t(INT32_MAX)) return -1;
  jsonvalue_t* data = nullptr;
  if (!array_lock(doc.values, n + 1, data)) return -1;
  jsonvalue_t& v = data[n];
  v.kind = kind;
  v.name = name;
  v.str = ps.empty;
  v.doc = &doc;
  v.next = -1;
  v.child = -1;
  v.size = 0;
  v.integer = 0;
  v.fraction = 0;
  v.exponent = 0;
  v.real = 0.0;
  doc.values.size = n + 1;
  buffer_unlock(doc.values.buffer, (n + 1) * sizeof(jsonvalue_t));
  return int32_t(n);
}

void link(json_t& doc, frame_t& f, int32_t index) {
  if (f.last < 0)
    value_at(doc, f.index)->child = index;
  else
    value_at(doc, f.last)->next = index;
  f.last = index;
  f.count += 1;
}

// Keeps a decoded text in the document's pool; the returned view borrows it.
bool pool(parser_t& ps, string_t& s, string_t& out) {
  const size_t length = string_length(s);
  const char* text = string_cstr(s);
  if (!array_append(ps.doc.strings, s)) {
    string_term(s);
    return false;
  }
  out = borrow(ps, text, length);
  return true;
}

// A quoted string at p (the opening quote). On success p is past the closing
// quote; on failure p is where reading stopped.
bool read_string(parser_t& ps, char*& p, string_t& out) {
  char* const start = p + 1;
  char* q = start;
  bool escaped = false;
  for (;;) {
    const char c = *q;
    if (c == '"') break;
    if (c == 0) {
      p = q;
      return false;
    }
    if (c == '\\') {
      escaped = true;
      if (q[1] == 0) {
        p = q + 1;
        return false;
      }
      q += 2;
      continue;
    }
    ++q;
  }
  const size_t raw = size_t(q - start);
  if (!escaped) {
    *q = 0;
    out = borrow(ps, start, raw);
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
bool read_name(parser_t& ps, char*& p, string_t& out) {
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

inline uint64_t sat_mul10_add(uint64_t v, unsigned d, uint64_t max) {
  return v > (max - d) / 10 ? max : v * 10 + d;
}

struct number_t {
  int64_t integer;
  int64_t fraction;
  int64_t exponent;
  double real;
};

// A number at p: '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
bool read_number(char*& p, number_t& v) {
  char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;

  // The integer part is kept exact from its digits; the significant digits of
  // the whole number (up to 19) feed the exact fast path of the conversion.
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
      magnitude = sat_mul10_add(magnitude, d, UINT64_MAX);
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
      fraction = sat_mul10_add(fraction, d, uint64_t(INT64_MAX));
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
    while (is_dig(*p)) exponent = sat_mul10_add(exponent, unsigned(*p++ - '0'), uint64_t(INT64_MAX));
  }

  if (negative)
    v.integer = magnitude >= (uint64_t(1) << 63) ? INT64_MIN : -int64_t(magnitude);
  else
    v.integer = magnitude > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(magnitude);
  v.fraction = int64_t(fraction);
  v.exponent = exponent_negative ? -int64_t(exponent) : int64_t(exponent);

  // Exact when the digits and the power of ten are both exact doubles
  // (one correctly rounded operation); the C library otherwise.
  bool done = false;
  if (!dropped) {
    if (mantissa == 0) {
      v.real = negative ? -0.0 : 0.0;
      done = true;
    } else if (mantissa <= (uint64_t(1) << 53) && exponent <= 1000) {
      const int64_t e10 = v.exponent - fraction_digits;
      if (e10 >= -22 && e10 <= 22) {
        const double m = double(mantissa);
        const double r = e10 >= 0 ? m * k_pow10[e10] : m / k_pow10[-e10];
        v.real = negative ? -r : r;
        done = true;
      }
    }
  }
  if (!done) {
    // The text is the document's own copy: end the number for the conversion, then restore.
    const char saved = *p;
    *p = 0;
    const locale_t loc = c_locale();
    v.real = loc ? strtod_l(start, nullptr, loc) : std::strtod(start, nullptr);
    *p = saved;
  }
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
struct boundclasses_t {
  uint8_t outside[256];  // 1 ',', 2 '"', 3 the end, 5 '[' '{', 6 ']' '}'
  uint8_t inside[256];   // 2 '"', 3 the end, 4 '\\'
  constexpr boundclasses_t() : outside(), inside() {
    outside[uint8_t(',')] = 1;
    outside[uint8_t('[')] = outside[uint8_t('{')] = 5;
    outside[uint8_t(']')] = outside[uint8_t('}')] = 6;
    outside[uint8_t('"')] = inside[uint8_t('"')] = 2;
    outside[0] = inside[0] = 3;
    inside[uint8_t('\\')] = 4;
  }
};
constexpr boundclasses_t k_bound;

uint64_t values_bound(const char* p, uint32_t depth) {
  uint64_t n = 0;
  for (;;) {
    uint8_t k;
    while ((k = k_bound.outside[uint8_t(*p)]) == 0) ++p;
    ++p;
    switch (k) {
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
      while ((k = k_bound.inside[uint8_t(*p)]) == 0) ++p;
      if (k == 3) return n;
      if (k == 2) {
        ++p;
        break;
      }
      if (p[1] == 0) return n;
      p += 2;
    }
  }
}

void reserve_values(json_t& doc, uint64_t count) {
  if (count > uint64_t(INT32_MAX)) count = uint64_t(INT32_MAX);
  const uint64_t bytes = count * sizeof(jsonvalue_t);
  if (buffer_capacity(doc.values.buffer) >= bytes) return;
  // Exactly the bound, without the growth margin of an automatic resize.
  const uint32_t flags = doc.values.buffer.flags;
  buffer_setflags(doc.values.buffer, flags & ~uint32_t(BUFFERFLAG_AutoResize));
  buffer_reserve(doc.values.buffer, bytes);
  buffer_setflags(doc.values.buffer, flags);
}

bool parse(parser_t& ps, char*& p) {
  json_t& doc = ps.doc;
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
    if (!reserved && array_size(doc.values) >= k_prescan_values) {
      // The containers still open may each take a first value without a comma.
      reserved = true;
      reserve_values(doc, array_size(doc.values) + depth + values_bound(p, depth));
    }
    frame_t& f = stack[depth - 1];
    skip(p);
    char c = *p;
    if (c == (f.is_object ? '}' : ']')) {
      ++p;
      if (!f.is_object) value_at(doc, f.index)->size = f.count;
      if (--depth == 0) return true;  // what follows the root is not looked at
      continue;
    }
    if (f.count != 0) {
      if (c != ',') return false;
      ++p;
      skip(p);
    }

    string_t name = ps.empty;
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
        link(doc, f, index);
        stack[depth++] = frame_t{index, -1, 0, is_object};
        ++p;
        continue;
      }
      case '"': {
        string_t text;
        if (!read_string(ps, p, text)) return false;
        index = push_value(ps, JSONTYPE_String, name);
        if (index < 0) return false;
        value_at(doc, index)->str = text;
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
        number_t number{0, 0, 0, 0.0};
        if (!read_number(p, number)) return false;
        index = push_value(ps, JSONTYPE_Number, name);
        if (index < 0) return false;
        jsonvalue_t* v = value_at(doc, index);
        v->integer = number.integer;
        v->fraction = number.fraction;
        v->exponent = number.exponent;
        v->real = number.real;
        break;
      }
    }
    link(doc, f, index);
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

inline const jsonvalue_t* value_of(const jsonvalue_t* v, int32_t index) {
  if (v == nullptr || v->doc == nullptr || index < 0 || uint64_t(index) >= array_size(v->doc->values)) return nullptr;
  return array_data(v->doc->values) + index;
}

const jsonvalue_t* find_member(const jsonvalue_t* v, const char* name, size_t length) {
  if (v == nullptr || v->kind != JSONTYPE_Object) return nullptr;
  for (const jsonvalue_t* c = value_of(v, v->child); c != nullptr; c = value_of(c, c->next)) {
    if (string_length(c->name) == length && std::memcmp(string_cstr(c->name), name, length) == 0) return c;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Documents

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
  parser_t ps{doc, string_t{}};
  string_init(ps.empty);
  char* p = base;
  const bool ok = parse(ps, p);
  doc.position = uint64_t(p - base);
  if (!ok) TL_LOG_ERROR(General, "JSON parse failed at character %llu:\n%.80s", (unsigned long long)doc.position, p);
  doc.root = 0;
  doc.position = 0;
  doc.data = nullptr;
  return ok;
}

const jsonvalue_t* json_root(const json_t& doc) {
  if (doc.root >= array_size(doc.values)) return nullptr;
  return array_data(doc.values) + doc.root;
}

// ---------------------------------------------------------------------------
// Values

jsontype_t jsonvalue_type(const jsonvalue_t* v) { return v ? v->kind : JSONTYPE_Unknown; }

const string_t& jsonvalue_name(const jsonvalue_t* v) { return v ? v->name : get_empty_str(); }

const string_t& jsonvalue_str(const jsonvalue_t* v) {
  return (v && v->kind == JSONTYPE_String) ? v->str : get_empty_str();
}

int64_t jsonvalue_int(const jsonvalue_t* v) {
  if (v == nullptr || v->kind != JSONTYPE_Number) return 0;
  // Without an exponent the truncated value is the integer part, exact from its digits.
  if (v->exponent == 0) return v->integer;
  const double d = v->real;
  if (d != d) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

float jsonvalue_float(const jsonvalue_t* v) {
  if (v == nullptr || v->kind != JSONTYPE_Number) return 0.0f;
  const double d = v->real;
  // Beyond the float range the value saturates instead of becoming infinite.
  if (d > double(FLT_MAX)) return FLT_MAX;
  if (d < -double(FLT_MAX)) return -FLT_MAX;
  return float(d);
}

bool jsonvalue_bool(const jsonvalue_t* v) { return v && v->kind == JSONTYPE_True; }

void jsonvalue_bytes(const jsonvalue_t* v, buffer_t& bytes) {
  buffer_clear(bytes);
  if (v == nullptr || v->kind != JSONTYPE_String || string_is_empty(v->str)) return;
  base64_decode(bytes, v->str);
}

uint64_t jsonvalue_size(const jsonvalue_t* v) { return (v && v->kind == JSONTYPE_Array) ? v->size : 0; }

const jsonvalue_t* jsonvalue_get(const jsonvalue_t* v, uint64_t index) {
  if (v == nullptr || v->kind != JSONTYPE_Array || index >= v->size) return nullptr;
  const jsonvalue_t* c = value_of(v, v->child);
  for (uint64_t i = 0; c != nullptr && i < index; ++i) c = value_of(c, c->next);
  return c;
}

const jsonvalue_t* jsonvalue_next(const jsonvalue_t* v, const jsonvalue_t* previous) {
  if (previous != nullptr) return value_of(previous, previous->next);
  return v ? value_of(v, v->child) : nullptr;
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
