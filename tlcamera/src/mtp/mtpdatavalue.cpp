// Typed PTP values: storage by type, reading, writing, comparing, printing.
//
// [SECTION] Integer types
// [SECTION] Data types
// [SECTION] Storage
// [SECTION] Reading and writing
// [SECTION] Queries
// [SECTION] Comparing and printing
#include "tl/mtp/mtpdatavalue.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tl/core/debug.h"

namespace tl {

// ---- [SECTION] Integer types --------------------------------------------------------------------

namespace {

// The eight integer types: name, C type, scalar member, array member.
// clang-format off
#define TL_MTP_INTEGER_TYPES(X)                                                                      \
  X(INT8, int8_t, i8, ai8) X(UINT8, uint8_t, u8, au8) X(INT16, int16_t, i16, ai16)                  \
  X(UINT16, uint16_t, u16, au16) X(INT32, int32_t, i32, ai32) X(UINT32, uint32_t, u32, au32)        \
  X(INT64, int64_t, i64, ai64) X(UINT64, uint64_t, u64, au64)
// clang-format on

bool is_integer_array(mtpdatatype_t type) { return type >= MTPDATATYPE_AINT8 && type <= MTPDATATYPE_AUINT64; }

// An integer as 64 bits: signed types sign-extended, unsigned zero-extended.
template <typename T>
uint64_t widen(T x) {
  // Going through int64_t extends the sign: int8_t -1 becomes 0xFFFFFFFFFFFFFFFF, while uint8_t
  // 255 becomes 0xFF. Within one type, equal raw values therefore mean equal numbers, which the
  // find and compare functions depend on.
  return std::is_signed<T>::value ? uint64_t(int64_t(x)) : uint64_t(x);
}

// The macro expands to one case per integer type, each reading the member that belongs to it.
// Strings, arrays and 128-bit types give false and leave raw untouched.
bool scalar_raw(const mtpdatavalue_t& v, uint64_t& raw) {
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_##N: raw = widen<T>(v.s); return true;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    default: return false;
  }
}

// An index past the end gives false and leaves raw as it was, so callers can use the result as
// their bounds check.
bool element_raw(const mtpdatavalue_t& v, uint64_t i, uint64_t& raw) {
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_A##N: \
    if (i >= array_size(v.a)) return false; \
    raw = widen<T>(array_data(v.a)[i]); \
    return true;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    default: return false;
  }
}

// The cast keeps the low bits of the type's width, which exactly undoes widen for a value of the
// same type.
void set_scalar_raw(mtpdatavalue_t& v, uint64_t raw) {
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_##N: v.s = T(raw); break;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    default: break;
  }
}

// The array form is reduced to its element type first, so INT16 and AINT16 give the same answer.
bool is_signed_type(mtpdatatype_t type) {
  switch (mtpdatatype_from_array(type)) {
    case MTPDATATYPE_INT8:
    case MTPDATATYPE_INT16:
    case MTPDATATYPE_INT32:
    case MTPDATATYPE_INT64: return true;
    default: return false;
  }
}

// Takes scalar and array types alike and gives the bytes of one element. Strings and 128-bit types
// give 0.
uint64_t integer_width(mtpdatatype_t type) {
  switch (mtpdatatype_from_array(type)) {
    case MTPDATATYPE_INT8:
    case MTPDATATYPE_UINT8: return 1;
    case MTPDATATYPE_INT16:
    case MTPDATATYPE_UINT16: return 2;
    case MTPDATATYPE_INT32:
    case MTPDATATYPE_UINT32: return 4;
    case MTPDATATYPE_INT64:
    case MTPDATATYPE_UINT64: return 8;
    default: return 0;
  }
}

// The value's type picks the printf conversion, since raw alone does not tell a negative number
// from a large unsigned one.
void append_integer(string_t& text, mtpdatatype_t type, uint64_t raw, const char* separator) {
  const uint64_t width = integer_width(type);
  const bool is_signed = is_signed_type(type);
  if (width == 8) {
    if (is_signed)
      string_appendf(text, "%lld%s", (long long)int64_t(raw), separator);
    else
      string_appendf(text, "%llu%s", (unsigned long long)raw, separator);
  } else if (is_signed) {
    // The low 32 bits of a sign-extended value still hold the number: int8_t -5 arrives as
    // 0xFFFFFFFFFFFFFFFB, is cut to 0xFFFFFFFB and prints as -5.
    string_appendf(text, "%d%s", int32_t(uint32_t(raw)), separator);
  } else {
    string_appendf(text, "%u%s", uint32_t(raw), separator);
  }
}

// The month must already be within 1 to 12, because it indexes the table. February has 29 days in
// 2024 and 2000 but 28 in 1900, which divides by 100 and not by 400.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

}  // namespace

// ---- [SECTION] Data types -----------------------------------------------------------------------

bool mtpdatatype_is_array(mtpdatatype_t type) { return (type & 0x4000) != 0 && type != MTPDATATYPE_STR; }

// The array form of a PTP type is the same code with bit 0x4000 set, so 0x0001 becomes 0x4001.
// Strings do not follow that rule and are mapped by name; an array type comes back unchanged.
mtpdatatype_t mtpdatatype_to_array(mtpdatatype_t type) {
  if (type == MTPDATATYPE_Unknown) return type;
  if (type == MTPDATATYPE_STR) return MTPDATATYPE_ASTR;
  return static_cast<mtpdatatype_t>(type | 0x4000);
}

// Undoes mtpdatatype_to_array. A type that is no array passes through unchanged, so callers need
// not test first.
mtpdatatype_t mtpdatatype_from_array(mtpdatatype_t type) {
  if (type == MTPDATATYPE_Unknown) return type;
  if (type == MTPDATATYPE_ASTR) return MTPDATATYPE_STR;
  return static_cast<mtpdatatype_t>(type & ~0x4000);
}

// ---- [SECTION] Storage --------------------------------------------------------------------------

void mtpdatavalue_init(mtpdatavalue_t& v) {
  // Nothing is released here. Calling this on a value that still owns an array or a string would
  // lose that storage, so it is for new values and for the end of mtpdatavalue_term.
  std::memset(static_cast<void*>(&v), 0, sizeof(v));
  v.type = MTPDATATYPE_Unknown;
}

void mtpdatavalue_term(mtpdatavalue_t& v) {
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_A##N: array_term(v.a); break;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: stringarray_term(v.astr); break;
    case MTPDATATYPE_STR: string_term(v.str); break;
    default: break;
  }
  // Going back to the Unknown state makes a second term harmless and lets the value be allocated
  // again.
  mtpdatavalue_init(v);
}

void mtpdatavalue_alloc(mtpdatavalue_t& v, mtpdatatype_t type) {
  // A value that already has the type keeps its contents, so callers that need it empty must clear
  // it themselves. A change of type discards the old contents.
  if (v.type == type) return;
  mtpdatavalue_term(v);
  v.type = type;
  switch (type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_A##N: array_init(v.a); break;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: stringarray_init(v.astr); break;
    case MTPDATATYPE_STR: string_init(v.str); break;
    default: break;
  }
}

// Empties the value but keeps its type, so it can be parsed into again without another alloc.
void mtpdatavalue_clear(mtpdatavalue_t& v) {
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_##N: v.s = 0; break; \
  case MTPDATATYPE_A##N: array_clear(v.a); break;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: stringarray_clear(v.astr); break;
    case MTPDATATYPE_STR: string_clear(v.str); break;
    default: break;
  }
}

void mtpdatavalue_set(mtpdatavalue_t& v, const mtpdatavalue_t& w) {
  if (&v == &w) return;
  // Gives v the type of w first, so that the member written below is one that has been
  // initialised.
  mtpdatavalue_alloc(v, w.type);
  switch (w.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_##N: v.s = w.s; break; \
  case MTPDATATYPE_A##N: array_set(v.a, w.a); break;
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: stringarray_set(v.astr, w.astr); break;
    case MTPDATATYPE_STR: string_set(v.str, w.str); break;
    default: break;
  }
}

// ---- [SECTION] Reading and writing --------------------------------------------------------------

bool mtpdatavalue_parse(mtpdatavalue_t& v, const mtpbuffer_t& buf, uint64_t& pos) {
  // The type set by mtpdatavalue_alloc decides what is read from the buffer, so it must match the
  // data at pos. A value of Unknown or 128-bit type reads nothing and fails.
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_##N: return mtpbuffer_extract(buf, pos, v.s); \
  case MTPDATATYPE_A##N: return mtpbuffer_extract(buf, pos, v.a);
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: return mtpbuffer_extract(buf, pos, v.astr);
    case MTPDATATYPE_STR: return mtpbuffer_extract(buf, pos, v.str);
    default: return false;
  }
}

// For arrays whose element count the caller has already read, as in the Enumeration form with its
// 16-bit count. Scalars and strings are refused.
bool mtpdatavalue_parse(mtpdatavalue_t& v, const mtpbuffer_t& buf, uint64_t& pos, uint64_t count) {
  if (!TL_ASSERT(mtpdatatype_is_array(v.type))) return false;
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_A##N: return mtpbuffer_extract(buf, pos, v.a, count);
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: return mtpbuffer_extract(buf, pos, v.astr, count);
    default: return false;
  }
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, mtpdatavalue_t& out) {
  return mtpdatavalue_parse(out, buf, pos);
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, mtpdatavalue_t& out, uint64_t count) {
  return mtpdatavalue_parse(out, buf, pos, count);
}

bool mtpbuffer_write(mtpbuffer_t& buf, const mtpdatavalue_t& value) {
  switch (value.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_##N: return mtpbuffer_write(buf, value.s);
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_STR: return mtpbuffer_write(buf, value.str);
    // Arrays trip the assertion, while Unknown and 128-bit scalars fail without one. In both cases
    // nothing is written.
    default: TL_ASSERT_MSG(!mtpdatatype_is_array(value.type), "!mtpdatatype_is_array(value.type)"); return false;
  }
}

// ---- [SECTION] Queries --------------------------------------------------------------------------

uint64_t mtpdatavalue_num_bytes(const mtpdatavalue_t& v) {
  if (mtpdatatype_is_integer(v.type)) return integer_width(v.type);
  // Four bytes of count come before the elements, so an AUINT16 of three values takes 4 + 3 * 2 =
  // 10 bytes.
  if (is_integer_array(v.type)) return 4 + mtpdatavalue_num_elements(v) * integer_width(v.type);
  // A PTP string has a length byte, two bytes per character and a two-byte terminator: the text
  // "ISO" takes 2 * 3 + 3 = 9 bytes.
  if (v.type == MTPDATATYPE_STR) return 2 * uint64_t(string_length(v.str)) + 3;
  if (v.type == MTPDATATYPE_ASTR) {
    uint64_t n = 4;
    for (size_t i = 0; i < stringarray_size(v.astr); ++i)
      n += 2 * uint64_t(string_length(stringarray_get(v.astr, i))) + 3;
    return n;
  }
  return 0;
}

uint64_t mtpdatavalue_num_elements(const mtpdatavalue_t& v) {
  switch (v.type) {
#define TL_X(N, T, s, a) \
  case MTPDATATYPE_A##N: return array_size(v.a);
    TL_MTP_INTEGER_TYPES(TL_X)
#undef TL_X
    case MTPDATATYPE_ASTR: return stringarray_size(v.astr);
    default:
      // Asking a scalar for its element count trips the assertion and gives 1.
      if (!TL_ASSERT(mtpdatatype_is_array(v.type))) return 1;
      return 0;  // 128-bit arrays hold nothing
  }
}

// The result owns its storage when the elements are strings, so the caller must end it with
// mtpdatavalue_term. An index out of range gives a zero or empty element of the right type; a
// value that is no array gives type Unknown.
mtpdatavalue_t mtpdatavalue_get_element(const mtpdatavalue_t& v, uint64_t i) {
  mtpdatavalue_t out;
  mtpdatavalue_init(out);
  if (!TL_ASSERT(mtpdatatype_is_array(v.type))) return out;
  mtpdatavalue_alloc(out, mtpdatatype_from_array(v.type));
  if (v.type == MTPDATATYPE_ASTR) {
    if (TL_ASSERT(i < stringarray_size(v.astr))) string_set(out.str, stringarray_get(v.astr, i));
    return out;
  }
  uint64_t raw = 0;
  if (is_integer_array(v.type) && TL_ASSERT(element_raw(v, i, raw))) set_scalar_raw(out, raw);
  return out;
}

int32_t mtpdatavalue_to_int(const mtpdatavalue_t& v) { return int32_t(mtpdatavalue_to_uint(v)); }

// Keeps the low 32 bits: a 64-bit 0x100000002 gives 2. An int8_t -1 gives 0xFFFFFFFF, which
// mtpdatavalue_to_int turns back into -1.
uint32_t mtpdatavalue_to_uint(const mtpdatavalue_t& v) {
  uint64_t raw = 0;
  if (scalar_raw(v, raw)) return uint32_t(raw);
  TL_ASSERT_MSG(!mtpdatatype_is_array(v.type) && v.type != MTPDATATYPE_STR, "mtpdatavalue is a scalar");
  return 0;
}

int32_t mtpdatavalue_to_int(const mtpdatavalue_t& v, uint64_t i) { return int32_t(mtpdatavalue_to_uint(v, i)); }

uint32_t mtpdatavalue_to_uint(const mtpdatavalue_t& v, uint64_t i) { return uint32_t(mtpdatavalue_to_uint64(v, i)); }

// Signed elements arrive sign-extended, so -2 in an AINT16 gives 0xFFFFFFFFFFFFFFFE. Failure also
// gives 0, which cannot be told from an element that is 0.
uint64_t mtpdatavalue_to_uint64(const mtpdatavalue_t& v, uint64_t i) {
  if (!TL_ASSERT_MSG(is_integer_array(v.type), "mtpdatavalue is an integer array")) return 0;
  uint64_t raw = 0;
  if (!TL_ASSERT(element_raw(v, i, raw))) return 0;
  return raw;
}

bool mtpdatavalue_to_datetime(const mtpdatavalue_t& v, datetime_t& date) {
  if (v.type != MTPDATATYPE_STR) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The widths cut the digits apart, so "20240229T120000" gives 2024, 2, 29, 12, 0 and 0. All six
  // numbers must be present; text after the seconds is ignored.
  if (std::sscanf(string_cstr(v.str), "%4d%2d%2dT%2d%2d%2d", &year, &month, &day, &hour, &minute, &second) != 6)
    return false;
  // The local-time conversion would quietly normalise month 13 or hour 99
  // into some other date, and the camera's clock offset with it.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  // Second 60 is let through because a leap second can carry it.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return false;
  datetime_t result;
  datetime_init(result);
  datetime_set(result, year, month, day, hour, minute, second, 0);
  if (!datetime_is_valid(result)) return false;
  // The caller's date is written only after every check has passed.
  date = result;
  return true;
}

// ---- [SECTION] Comparing and printing -----------------------------------------------------------

bool mtpdatavalue_find(const mtpdatavalue_t& v, const mtpdatavalue_t& w, uint64_t& index) {
  // The value must have exactly the element type, so a UINT16 is never found in an AINT16. The
  // array test is needed on its own: setting bit 0x4000 on an array type changes nothing, and an
  // array would otherwise match its own type.
  if (mtpdatatype_is_array(w.type) || mtpdatatype_to_array(w.type) != v.type) return false;
  if (v.type == MTPDATATYPE_ASTR) {
    for (size_t i = 0; i < stringarray_size(v.astr); ++i) {
      if (string_eq(stringarray_get(v.astr, i), w.str)) {
        index = i;
        return true;
      }
    }
    return false;
  }
  uint64_t key = 0;
  if (!scalar_raw(w, key)) return false;
  const uint64_t n = is_integer_array(v.type) ? mtpdatavalue_num_elements(v) : 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t raw = 0;
    if (element_raw(v, i, raw) && raw == key) {
      // The first match wins, and index is left alone when there is none.
      index = i;
      return true;
    }
  }
  return false;
}

bool mtpdatavalue_contains(const mtpdatavalue_t& v, const mtpdatavalue_t& w) {
  uint64_t index = 0;
  return mtpdatavalue_find(v, w, index);
}

bool mtpdatavalue_eq(const mtpdatavalue_t& v, const mtpdatavalue_t& w) {
  // Equal numbers of different types are not equal: UINT8 5 differs from UINT16 5.
  if (v.type != w.type) return false;
  if (mtpdatatype_is_integer(v.type)) {
    uint64_t a = 0, b = 0;
    return scalar_raw(v, a) && scalar_raw(w, b) && a == b;
  }
  if (is_integer_array(v.type)) {
    const uint64_t n = mtpdatavalue_num_elements(v);
    // The counts must agree before elements are compared, as the loop runs over the count of v
    // alone.
    if (n != mtpdatavalue_num_elements(w)) return false;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t a = 0, b = 0;
      if (!element_raw(v, i, a) || !element_raw(w, i, b) || a != b) return false;
    }
    return true;
  }
  if (v.type == MTPDATATYPE_STR) return string_eq(v.str, w.str);
  if (v.type == MTPDATATYPE_ASTR) {
    const size_t n = stringarray_size(v.astr);
    if (n != stringarray_size(w.astr)) return false;
    for (size_t i = 0; i < n; ++i)
      if (!string_eq(stringarray_get(v.astr, i), stringarray_get(w.astr, i))) return false;
    return true;
  }
  return false;  // types that hold nothing are never equal
}

// Two values of type Unknown are never equal, so this is true for them, even for a value against
// itself.
bool mtpdatavalue_ne(const mtpdatavalue_t& v, const mtpdatavalue_t& w) { return !mtpdatavalue_eq(v, w); }

// Adds to text without clearing it. Each array element is followed by a separator, the last one
// too, so 1 and 2 print as "1, 2, ". Types that hold nothing add nothing.
void mtpdatavalue_to_str(const mtpdatavalue_t& v, string_t& text) {
  uint64_t raw = 0;
  if (scalar_raw(v, raw)) {
    append_integer(text, v.type, raw, "");
  } else if (is_integer_array(v.type)) {
    const uint64_t n = mtpdatavalue_num_elements(v);
    for (uint64_t i = 0; i < n; ++i)
      if (element_raw(v, i, raw)) append_integer(text, v.type, raw, ", ");
  } else if (v.type == MTPDATATYPE_ASTR) {
    for (size_t i = 0; i < stringarray_size(v.astr); ++i)
      string_appendf(text, "%s, ", string_cstr(stringarray_get(v.astr, i)));
  } else if (v.type == MTPDATATYPE_STR) {
    string_append(text, v.str);
  }
}

}  // namespace tl
