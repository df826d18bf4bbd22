// The standard property bindings: display texts of standard values, the
// single-property get, set and step hooks, the composed Quality and the
// storage mode.
//
// [SECTION] Display texts
// [SECTION] Single-property bindings
// [SECTION] Quality
// [SECTION] Storage mode
#include <cstdio>
#include <cstring>

#include "mtp/mtpdevice_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

namespace {

using values_scope = scoped<array_t<int32_t>, array_init<int32_t>, array_term<int32_t>>;

// A camera may list tens of thousands of sizes and compressions; their
// product is never what a user chooses from.
constexpr uint64_t MAX_QUALITY_ENTRIES = 4096;

// Every form value's display text, in form order.
void form_texts(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, mtpproperty_t code,
                stringarray_t& texts) {
  // texts stays parallel to the form: position i holds form value i. The set hooks send a chosen
  // range position back as a form index, so no value may be skipped or reordered here.
  stringarray_clear(texts);
  const uint64_t n = mtpdatavalue_num_elements(desc.dataset.values);
  scratch_t text;
  for (uint64_t i = 0; i < n; ++i) {
    mtpdatavalue_t element = mtpdatavalue_get_element(desc.dataset.values, i);
    // The scratch text is shared by all turns, so it is emptied first; a hook that leaves it
    // untouched then yields an empty text and not the previous value's.
    string_clear(text);
    b.compute_str(d, text, element, code);
    // Each element fetched above is released in the same turn, after its text has been computed
    // from it.
    mtpdatavalue_term(element);
    stringarray_append(texts, text.str);
  }
}

const char* property_name(const mtpdevice_t& d, mtpproperty_t code) {
  return string_cstr(mtpproperty_to_str(d.protocol, code));
}

}  // namespace

// ---- [SECTION] Display texts --------------------------------------------------------------------

void mtpdevice_generic_compute_property_str(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value,
                                            mtpproperty_t code) {
  // String values, such as an image size of "6000x4000", are shown as they are. This comes before
  // the integer conversion because the cases below all work on numbers.
  if (value.type == MTPDATATYPE_STR) {
    string_set(text, value.str);
    return;
  }
  const int32_t v = mtpdatavalue_to_int(value);
  switch (code) {
    case MTPPROPERTY_BatteryLevel:
    case MTPPROPERTY_ExposureIndex: string_setf(text, "%d", v); return;
    case MTPPROPERTY_CompressionSetting: string_setf(text, "C%d", v); return;
    // A multiple of 100 drops the decimal: 800 gives "8", while 560 leaves a remainder of 60 and
    // gives "5.6".
    case MTPPROPERTY_FNumber:
      // Hundredths of an f-stop.
      if (v % 100 == 0)
        string_setf(text, "%d", v / 100);
      else
        string_setf(text, "%.1f", double(float(v) / 100.0f));
      return;
    case MTPPROPERTY_ExposureTime: {
      // Units of 0.1 ms.
      const uint32_t t = mtpdatavalue_to_uint(value);
      // Whole seconds come first, 20000 giving "2", and a zero also ends here, so the divisions
      // below never see it. Short times become rounded fractions: 80 gives "1/125". From 3501 up
      // to one second the fraction keeps two significant digits, because rounding would be too
      // coarse: 4000 gives "1/2.5". Longer times are plain seconds, 13000 giving "1.3".
      if (t % 10000 == 0)
        string_setf(text, "%u", unsigned(t / 10000));
      else if (t <= 3500)
        string_setf(text, "1/%.0f", double(10000.0f / float(t)));
      else if (t <= 10000)
        string_setf(text, "1/%.2g", double(10000.0f / float(t)));
      else
        string_setf(text, "%g", double(float(t) / 10000.0f));
      return;
    }
    // Thousandths of a stop, rounded to one decimal: 333 gives "0.3" and -1500 gives "-1.5".
    case MTPPROPERTY_ExposureBiasCompensation: string_setf(text, "%.1f", double(float(v) / 1000.0f)); return;
    default: mtpproperty_compute_str(d.protocol, code, value, text); return;
  }
}

// ---- [SECTION] Single-property bindings ---------------------------------------------------------

bool mtpdevice_generic_get_cameraproperty(mtpdevice_t& d, mtpcameraproperty_t& b) {
  // Brings the record up to date in two steps, each guarded by its own version so that an
  // unchanged descriptor costs no work. The range must go first: updating it wipes the value and
  // index, and the value step looks its index up in the new range.
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, b.property, false);
  // Without a descriptor the record keeps what it last held and the caller gets false.
  if (!desc) return false;
  if (version_cas(b.seen_desc_version, desc->desc_version)) {
    stringarray_scope texts;
    // No packed values are needed here, because a range position is already the form index.
    values_scope none;
    form_texts(d, b, *desc, b.property, texts);
    mtpcameraproperty_update_range(b, d, texts, none);
  }
  if (version_cas(b.seen_value_version, desc->value_version)) {
    uint64_t index = 0;
    // The current value is looked up among the form's values. When it is not one of them, the
    // selection is cleared so that the record does not go on showing an old choice.
    if (mtpdevice_find_current(*desc, index)) {
      mtpcameraproperty_update_value(b, d, index, desc->getset != 0);
    } else {
      TL_LOG_WARNING(Camera, "%s] property value out of sync: %s", TL_MTP_SERIAL(d), property_name(d, b.property));
      mtpcameraproperty_clear_value(b, d, desc->getset != 0);
    }
  }
  return true;
}

bool mtpdevice_generic_set_cameraproperty(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  // The range position is passed on unchanged as the form index. This holds because form_texts
  // keeps form order and the renaming of repeated texts neither drops nor moves entries.
  return mtpdevice_set_deviceprop(d, b.property, index);
}

bool mtpdevice_generic_increment_cameraproperty(mtpdevice_t& d, mtpcameraproperty_t& b, int32_t steps) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  const cameraproperty_t& p = *b.base;
  const int64_t size = int64_t(stringarray_size(p.range));
  // An index of -1 means nothing is selected, so there is no place to step from.
  if (p.index < 0 || size == 0) return false;
  // The sum is made in 64 bits, so a very large step count cannot overflow before it is clamped.
  // With ten entries, index 8 and 3 steps, next is 11 and becomes 9.
  int64_t next = int64_t(p.index) + steps;
  if (next < 0) next = 0;
  if (next > size - 1) next = size - 1;
  // Already at the end, or zero steps: this counts as success and nothing is sent to the camera.
  if (next == p.index) return true;
  // Through the binding's own set hook: its range need not be one form's
  // values (Quality packs two, Storage has none).
  return b.set ? b.set(d, b, uint64_t(next)) : false;
}

// ---- [SECTION] Quality --------------------------------------------------------------------------

namespace {

struct widthsorter_t {
  // Position in the size form, kept because sorting by width loses the original order.
  uint64_t index;
  int32_t width;
};
inline int32_t key_of(const widthsorter_t& w) { return w.width; }

// The leading decimal number of a size text ("6000x4000" gives 6000).
bool leading_width(const string_t& text, int32_t& width) {
  const char* s = string_cstr(text);
  // An empty text stops here too, since its terminator is not a digit.
  if (!is_digit(uint8_t(s[0]))) return false;
  int64_t v = 0;
  for (int i = 0; i < 20 && is_digit(uint8_t(s[i])); ++i) {
    v = v * 10 + (s[i] - '0');
    // Clamping in every turn keeps v small enough that the next multiplication by ten cannot
    // overflow 64 bits, however many digits the camera sends.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  width = int32_t(v);
  return true;
}

// In ascending width; a width met again goes in front of the earlier one.
void insert_sorted(array_t<widthsorter_t>& list, const widthsorter_t& entry) {
  // Binary search for the insertion place. With widths 2000, 4000, 6000 and a new 4000, mid is 1
  // and matches at once, so the new entry lands at 1 and the older 4000 moves to 2.
  uint64_t lo = 0, hi = array_size(list);
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const int32_t w = array_get(list, mid).width;
    if (w == entry.width) {
      lo = mid;
      break;
    }
    if (w < entry.width)
      lo = mid + 1;
    else
      hi = mid;
  }
  array_insert(list, entry, lo);
}

// "Small", "Medium", "Medium2", ..., "Large" by the size's place among the
// widths; a size without a width keeps its display text.
void size_names(const stringarray_t& size_texts, stringarray_t& names, uint64_t& largest) {
  array_t<widthsorter_t> sorted;
  array_init(sorted);
  // Stays 0 when no size text starts with a number, so the caller still has one size under which
  // to list its RAW-only qualities.
  largest = 0;
  int32_t largest_width = 0;
  bool any = false;
  for (uint64_t i = 0; i < stringarray_size(size_texts); ++i) {
    int32_t width = 0;
    if (!leading_width(stringarray_get(size_texts, i), width)) continue;
    // The strict comparison keeps the first of several equally wide sizes. insert_sorted puts
    // later equals in front, so that same first size also ends up last in the list: the size named
    // "Large" is the one reported as largest.
    if (!any || width > largest_width) {
      largest = i;
      largest_width = width;
      any = true;
    }
    insert_sorted(sorted, widthsorter_t{i, width});
  }
  const uint64_t n = array_size(sorted);
  scratch_t name;
  stringarray_clear(names);
  for (uint64_t i = 0; i < stringarray_size(size_texts); ++i) {
    string_set(name, stringarray_get(size_texts, i));
    for (uint64_t k = 0; k < n; ++k) {
      if (array_get(sorted, k).index != i) continue;
      // The test for the last place comes first, so a single size is "Large" and two sizes are
      // "Small" and "Large". Five sizes give "Small", "Medium", "Medium2", "Medium3", "Large".
      if (k == n - 1)
        string_set(name, "Large");
      else if (k == 1)
        string_set(name, "Medium");
      else if (k != 0)
        string_setf(name, "Medium%u", unsigned(k));
      else
        string_set(name, "Small");
      break;
    }
    stringarray_append(names, name.str);
  }
  // sorted is a plain array without a scope guard, so it has to be released by hand; a return
  // added above would need to do the same.
  array_term(sorted);
}

bool contains(const string_t& text, const char* part) { return std::strstr(string_cstr(text), part) != nullptr; }

}  // namespace

bool mtpdevice_generic_get_quality(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  const mtpdevicepropdesc_t* compression = mtpdevice_get_deviceprop(d, MTPPROPERTY_CompressionSetting, false);
  const mtpdevicepropdesc_t* size = mtpdevice_get_deviceprop(d, MTPPROPERTY_ImageSize, false);
  if (!compression || !size) return false;

  // Both versions are taken before the test. Written directly into the ||, the second call would
  // be skipped whenever the first is true, and the range would be rebuilt once more at the next
  // get.
  const bool new_compression = version_cas(b.seen_desc_version, compression->desc_version);
  const bool new_size = version_cas(b.seen_desc_version2, size->desc_version);
  if (new_compression || new_size) {
    stringarray_scope size_texts, names, compression_texts, texts;
    values_scope values;
    form_texts(d, b, *size, MTPPROPERTY_ImageSize, size_texts);
    form_texts(d, b, *compression, MTPPROPERTY_CompressionSetting, compression_texts);
    uint64_t largest = 0;
    size_names(size_texts, names, largest);
    scratch_t text;
    bool truncated = false;
    // A value packs each index into 16 bits: form entries beyond that are left out.
    for (uint64_t i = 0; i < stringarray_size(names) && i <= 0xFFFF && !truncated; ++i) {
      for (uint64_t j = 0; j < stringarray_size(compression_texts) && j <= 0xFFFF; ++j) {
        const string_t& kind = stringarray_get(compression_texts, j);
        const bool jpeg = contains(kind, "JPEG");
        // A RAW-only quality appears once, for the largest size.
        if (!jpeg && i != largest) continue;
        if (stringarray_size(texts) >= MAX_QUALITY_ENTRIES) {
          truncated = true;
          break;
        }
        if (jpeg)
          string_setf(text, "%s %s", string_cstr(kind), string_cstr(stringarray_get(names, i)));
        else
          string_set(text, kind);
        stringarray_append(texts, text.str);
        // The size index goes in the upper half and the compression index in the lower: size 2
        // with compression 3 gives 0x00020003, or 131075. Size indices from 0x8000 up make the
        // number negative, which is harmless because the set hook converts it back to unsigned
        // before splitting it.
        array_append(values.get(), int32_t(uint32_t(i) << 16 | uint32_t(j)));
      }
    }
    if (truncated)
      TL_LOG_ERROR(Camera, "%s] camera lists more than %llu qualities: the rest are left out", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(MAX_QUALITY_ENTRIES));
    mtpcameraproperty_update_range(b, d, texts, values);
  }

  const bool compression_value = version_cas(b.seen_value_version, compression->value_version);
  const bool size_value = version_cas(b.seen_value_version2, size->value_version);
  if (compression_value || size_value) {
    const bool writeable = compression->getset != 0 || size->getset != 0;
    uint64_t si = 0, ci = 0;
    bool found = false;
    // The position in the range cannot be computed from the two indices, because RAW-only entries
    // are left out for all sizes but one. The pair is packed the same way as the entries and
    // searched for.
    if (mtpdevice_find_current(*size, si) && mtpdevice_find_current(*compression, ci) && si <= 0xFFFF && ci <= 0xFFFF) {
      const int32_t packed = int32_t(uint32_t(si) << 16 | uint32_t(ci));
      for (uint64_t k = 0; k < array_size(b.values) && !found; ++k) {
        if (array_get(b.values, k) != packed) continue;
        found = mtpcameraproperty_update_value(b, d, k, writeable);
      }
    }
    // Reached when either current value is not in its form, or when the pair has no entry, such as
    // a RAW-only compression together with a smaller size.
    if (!found) {
      TL_LOG_WARNING(Camera, "%s] quality out of sync", TL_MTP_SERIAL(d));
      mtpcameraproperty_clear_value(b, d, writeable);
    }
  }

  // Read after the updates above, so it is the present selection. A text with both "RAW" and
  // "JPEG" counts as two files per capture; everything else, including an empty text, counts as
  // one. The device is told at every get, not only after a change.
  const string_t& selected = b.base->value;
  uint32_t per_capture = 1;
  if (contains(selected, "RAW")) per_capture = contains(selected, "JPEG") ? 2 : 1;
  mtpdevice_update_photos_per_capture(d, per_capture);
  return true;
}

bool mtpdevice_generic_set_quality(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  // Both properties must be present before either is sent, so a camera lacking one is not left
  // with half a quality.
  if (!mtpdevice_find_deviceprop(d, MTPPROPERTY_CompressionSetting) ||
      !mtpdevice_find_deviceprop(d, MTPPROPERTY_ImageSize))
    return false;
  if (index >= array_size(b.values)) return false;
  // Undoes the packing of the get hook: 131075 gives size index 2 and compression index 3.
  const uint32_t packed = uint32_t(array_get(b.values, index));
  const uint64_t size_index = packed >> 16;
  const uint64_t compression_index = packed & 0xFFFF;
  // The camera must never see a RAW compression with a size other than the
  // largest: leaving RAW, the compression goes first.
  bool ok_size = false, ok_compression = false;
  if (contains(b.base->value, "RAW")) {
    ok_compression = mtpdevice_set_deviceprop(d, MTPPROPERTY_CompressionSetting, compression_index);
    ok_size = mtpdevice_set_deviceprop(d, MTPPROPERTY_ImageSize, size_index);
  } else {
    // The other direction: when the new choice is RAW, its entry carries the largest size, so
    // sending the size first means the camera already has it when the compression switches.
    ok_size = mtpdevice_set_deviceprop(d, MTPPROPERTY_ImageSize, size_index);
    ok_compression = mtpdevice_set_deviceprop(d, MTPPROPERTY_CompressionSetting, compression_index);
  }
  // The second property is sent even if the first was refused; only two successes count as
  // success.
  return ok_size && ok_compression;
}

// ---- [SECTION] Storage mode ---------------------------------------------------------------------

bool mtpdevice_generic_get_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  // This mode has no camera property behind it. The range is filled once, with "Disk" selected,
  // and later gets leave it alone so that a choice made since then survives. Clearing the binding
  // empties the range, and the next get starts again from "Disk".
  if (stringarray_is_empty(b.base->range)) {
    stringarray_scope texts;
    values_scope none;
    stringarray_append(texts, "Card");
    stringarray_append(texts, "Disk");
    stringarray_append(texts, "Both");
    mtpcameraproperty_update_range(b, d, texts, none);
    mtpcameraproperty_update_value(b, d, 1, true);
  }
  return true;
}

bool mtpdevice_generic_set_storagemode(mtpdevice_t& d, mtpcameraproperty_t& b, uint64_t index) {
  // The update goes first: it rejects an index outside the range and stores the chosen text, from
  // which the device's mode is then derived.
  if (!mtpcameraproperty_update_value(b, d, index, true)) return false;
  d.storage_mode = camerastorage_from_str(b.base->value);
  return true;
}

}  // namespace tl
