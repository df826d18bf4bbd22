// Property value forms: reading a Range or an Enumeration, expanding a Range.
#include "tl/mtp/mtpdataset.h"

#include <type_traits>

#include "tl/core/log.h"

namespace tl {

namespace {

constexpr uint64_t MAX_RANGE_VALUES = 1001;

// min, min + step, ... while the next value stays within max. A step of 0 or
// below gives the minimum alone, and a step that would carry a value past max
// or past the end of the type ends the range before the addition: a wrapped
// sum that happened to land inside the range would be a value the camera
// never offered. Differences and sums are taken in the unsigned type of the
// same width, so no signed arithmetic can overflow.
template <typename T>
void fill_range(array_t<T>& out, T min, T max, T step) {
  using U = typename std::make_unsigned<T>::type;
  array_clear(out);
  T v = min;
  for (;;) {
    if (!array_append(out, v)) return;
    if (array_size(out) >= MAX_RANGE_VALUES) return;
    if (!(step > T(0)) || max < v) return;
    // max >= v here, so max - v is exact as an unsigned difference.
    if (static_cast<U>(static_cast<U>(max) - static_cast<U>(v)) < static_cast<U>(step)) return;
    v = static_cast<T>(static_cast<U>(static_cast<U>(v) + static_cast<U>(step)));
  }
}

bool extract_range_value(mtpdatavalue_t& v, const mtpbuffer_t& buf, uint64_t& pos, const char* name) {
  if (mtpdatavalue_parse(v, buf, pos)) return true;
  TL_LOG_ERROR(Camera, "failed to extract PTP dataset: %s", name);
  return false;
}

}  // namespace

void mtpdataset_init(mtpdataset_t& d, mtpdatasetform_t form, mtpdatatype_t type) {
  d.form = form;
  mtpdatavalue_init(d.min_value);
  mtpdatavalue_init(d.max_value);
  mtpdatavalue_init(d.step);
  mtpdatavalue_init(d.values);
  mtpdatavalue_alloc(d.min_value, type);
  mtpdatavalue_alloc(d.max_value, type);
  mtpdatavalue_alloc(d.step, type);
  mtpdatavalue_alloc(d.values, mtpdatatype_to_array(type));
}

void mtpdataset_term(mtpdataset_t& d) {
  mtpdatavalue_term(d.min_value);
  mtpdatavalue_term(d.max_value);
  mtpdatavalue_term(d.step);
  mtpdatavalue_term(d.values);
  d.form = MTPDATASETFORM_None;
}

bool mtpdataset_parse(mtpdataset_t& d, const mtpbuffer_t& buf, uint64_t& pos) {
  switch (d.form) {
    case MTPDATASETFORM_None: return true;
    case MTPDATASETFORM_Enumeration: {
      uint16_t count = 0;
      if (!mtpbuffer_extract(buf, pos, count)) return false;
      // Only array types take a counted read; anything else holds nothing.
      if (!mtpdatatype_is_array(d.values.type)) return false;
      return mtpdatavalue_parse(d.values, buf, pos, count);
    }
    case MTPDATASETFORM_Range: {
      if (!extract_range_value(d.min_value, buf, pos, "min_value")) return false;
      if (!extract_range_value(d.max_value, buf, pos, "max_value")) return false;
      if (!extract_range_value(d.step, buf, pos, "step")) return false;
      const mtpdatatype_t type = d.min_value.type;
      if (type < MTPDATATYPE_INT8 || type > MTPDATATYPE_UINT64) {
        TL_LOG_ERROR(Camera, "invalid type for dataset range: %s", string_cstr(mtpdatatype_to_str(type)));
        return false;
      }
      mtpdatavalue_clear(d.values);
      return true;
    }
    default: return false;
  }
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, mtpdataset_t& out) {
  return mtpdataset_parse(out, buf, pos);
}

void mtpdataset_fill(mtpdataset_t& d) {
  if (d.form != MTPDATASETFORM_Range) return;
  const mtpdatatype_t type = d.min_value.type;
  if (type < MTPDATATYPE_INT8 || type > MTPDATATYPE_UINT64) return;
  if (d.max_value.type != type || d.step.type != type) return;
  mtpdatavalue_alloc(d.values, mtpdatatype_to_array(type));
  switch (type) {
    case MTPDATATYPE_INT8: fill_range(d.values.ai8, d.min_value.i8, d.max_value.i8, d.step.i8); break;
    case MTPDATATYPE_UINT8: fill_range(d.values.au8, d.min_value.u8, d.max_value.u8, d.step.u8); break;
    case MTPDATATYPE_INT16: fill_range(d.values.ai16, d.min_value.i16, d.max_value.i16, d.step.i16); break;
    case MTPDATATYPE_UINT16: fill_range(d.values.au16, d.min_value.u16, d.max_value.u16, d.step.u16); break;
    case MTPDATATYPE_INT32: fill_range(d.values.ai32, d.min_value.i32, d.max_value.i32, d.step.i32); break;
    case MTPDATATYPE_UINT32: fill_range(d.values.au32, d.min_value.u32, d.max_value.u32, d.step.u32); break;
    case MTPDATATYPE_INT64: fill_range(d.values.ai64, d.min_value.i64, d.max_value.i64, d.step.i64); break;
    case MTPDATATYPE_UINT64: fill_range(d.values.au64, d.min_value.u64, d.max_value.u64, d.step.u64); break;
    default: break;
  }
}

void mtpdataset_to_str(const mtpdataset_t& d, string_t& text) { mtpdatavalue_to_str(d.values, text); }

}  // namespace tl
