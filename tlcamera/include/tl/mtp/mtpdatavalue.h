// Typed PTP values.
//
// mtpdatavalue_t is one value of a PTP data type: a scalar of INT8 to UINT64,
// an array_t of those (AINT8 to AUINT64), a stringarray_t (ASTR) or a string_t
// (STR). The 128-bit types, their arrays and undefined types hold nothing:
// they cannot be read, written, compared or printed. A value owns what it
// holds; the owner calls _init before use and _term after. Values are plain
// records moved by byte copy.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"

namespace tl {

struct mtpdatavalue_t {
  mtpdatatype_t type;
  union {
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    array_t<int8_t> ai8;
    array_t<uint8_t> au8;
    array_t<int16_t> ai16;
    array_t<uint16_t> au16;
    array_t<int32_t> ai32;
    array_t<uint32_t> au32;
    array_t<int64_t> ai64;
    array_t<uint64_t> au64;
    stringarray_t astr;
    string_t str;
  };
};

// Bit 0x4000 marks the array types; STR (0xFFFF) has it too but is no array.
bool mtpdatatype_is_array(mtpdatatype_t type);
mtpdatatype_t mtpdatatype_to_array(mtpdatatype_t type);
mtpdatatype_t mtpdatatype_from_array(mtpdatatype_t type);
// The scalar integer types, INT8 to UINT64.
inline bool mtpdatatype_is_integer(mtpdatatype_t type) {
  return type >= MTPDATATYPE_INT8 && type <= MTPDATATYPE_UINT64;
}

void mtpdatavalue_init(mtpdatavalue_t& v);
void mtpdatavalue_term(mtpdatavalue_t& v);
using mtpdatavalue_scope = scoped<mtpdatavalue_t, mtpdatavalue_init, mtpdatavalue_term>;
// A zero or empty value of the type; nothing happens when v already has it.
void mtpdatavalue_alloc(mtpdatavalue_t& v, mtpdatatype_t type);
void mtpdatavalue_clear(mtpdatavalue_t& v);
void mtpdatavalue_set(mtpdatavalue_t& v, const mtpdatavalue_t& w);

// Reads a value of v's current type: arrays and ASTR with their u32 count.
bool mtpdatavalue_parse(mtpdatavalue_t& v, const mtpbuffer_t& buf, uint64_t& pos);
// v of an array type: exactly count elements (strings for ASTR), no count field.
bool mtpdatavalue_parse(mtpdatavalue_t& v, const mtpbuffer_t& buf, uint64_t& pos, uint64_t count);

uint64_t mtpdatavalue_num_bytes(const mtpdatavalue_t& v);
uint64_t mtpdatavalue_num_elements(const mtpdatavalue_t& v);
// Element i as a value of the element type (the caller terms it).
mtpdatavalue_t mtpdatavalue_get_element(const mtpdatavalue_t& v, uint64_t i);

// Scalars: 8- and 16-bit types widened by their signedness, wider ones cut to
// their low 32 bits.
int32_t mtpdatavalue_to_int(const mtpdatavalue_t& v);
uint32_t mtpdatavalue_to_uint(const mtpdatavalue_t& v);
int32_t mtpdatavalue_to_int(const mtpdatavalue_t& v, uint64_t i);
uint32_t mtpdatavalue_to_uint(const mtpdatavalue_t& v, uint64_t i);
uint64_t mtpdatavalue_to_uint64(const mtpdatavalue_t& v, uint64_t i);
// An STR value "yyyymmddThhmmss..." as local time; false (date untouched)
// unless all six fields convert and name a real calendar date and time.
bool mtpdatavalue_to_datetime(const mtpdatavalue_t& v, datetime_t& date);

bool mtpdatavalue_find(const mtpdatavalue_t& v, const mtpdatavalue_t& w, uint64_t& index);
bool mtpdatavalue_contains(const mtpdatavalue_t& v, const mtpdatavalue_t& w);
bool mtpdatavalue_eq(const mtpdatavalue_t& v, const mtpdatavalue_t& w);
bool mtpdatavalue_ne(const mtpdatavalue_t& v, const mtpdatavalue_t& w);
// Appends; array elements are each followed by ", ".
void mtpdatavalue_to_str(const mtpdatavalue_t& v, string_t& text);

}  // namespace tl
