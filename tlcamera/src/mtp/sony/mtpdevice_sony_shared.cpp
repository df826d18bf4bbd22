// What the Sony Alpha and the Sony UMC-R10C hook sets share.
//
// [SECTION] Values
// [SECTION] Extended code lists
// [SECTION] Display texts and bindings
// [SECTION] Quality
// [SECTION] Autofocus
#include <cstdio>
#include <cstring>

#include "mtp/sony/mtpsony_shared.h"
#include "tl/core/memory.h"

namespace tl {
namespace sony {

namespace {

using values_scope = scoped<array_t<int32_t>, array_init<int32_t>, array_term<int32_t>>;

// A camera may list thousands of sizes and kinds; their product is never
// what a user chooses from.
constexpr uint64_t MAX_QUALITY_ENTRIES = 4096;
// get_colourtemperature shows a temperature only while the white balance reads exactly this value;
// any other reading, or none, clears the binding.
constexpr uint64_t WHITEBALANCE_COLOURTEMPERATURE = 0x8012;
constexpr uint64_t FOCUSMODE_MANUAL = 1;

// The range test relies on the integer array types being consecutive in the enumeration. Scalars
// and string arrays fail it, which is how element and find_integer turn them away.
bool is_integer_array(const mtpdatavalue_t& values) {
  return values.type >= MTPDATATYPE_AINT8 && values.type <= MTPDATATYPE_AUINT64;
}

}  // namespace

// ---- [SECTION] Values ---------------------------------------------------------------------------

bool scalar(const mtpdatavalue_t& v, uint64_t& out) {
  // Signed values are widened through int64_t first, so an INT8 of -1 becomes all 64 bits set and
  // a cast back to int32_t still gives -1. For strings and arrays out keeps what the caller put
  // there.
  switch (v.type) {
    case MTPDATATYPE_INT8: out = uint64_t(int64_t(v.i8)); return true;
    case MTPDATATYPE_UINT8: out = v.u8; return true;
    case MTPDATATYPE_INT16: out = uint64_t(int64_t(v.i16)); return true;
    case MTPDATATYPE_UINT16: out = v.u16; return true;
    case MTPDATATYPE_INT32: out = uint64_t(int64_t(v.i32)); return true;
    case MTPDATATYPE_UINT32: out = v.u32; return true;
    case MTPDATATYPE_INT64: out = uint64_t(v.i64); return true;
    case MTPDATATYPE_UINT64: out = v.u64; return true;
    default: return false;
  }
}

bool current(mtpdevice_t& d, mtpproperty_t code, bool refresh, uint64_t& out) {
  // With refresh false the descriptor is taken as it stands. Both a missing descriptor and a
  // current value that is no integer scalar give false and leave out alone.
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, code, refresh);
  return desc && scalar(desc->current_value, out);
}

bool element(const mtpdatavalue_t& values, uint64_t i, uint64_t& out) {
  if (!is_integer_array(values)) return false;
  if (i >= mtpdatavalue_num_elements(values)) return false;
  out = mtpdatavalue_to_uint64(values, i);
  return true;
}

// The first match wins when a value is listed twice; index is written only on success.
bool find_integer(const mtpdatavalue_t& values, uint64_t value, uint64_t& index) {
  if (!is_integer_array(values)) return false;
  const uint64_t n = mtpdatavalue_num_elements(values);
  for (uint64_t i = 0; i < n; ++i) {
    if (mtpdatavalue_to_uint64(values, i) != value) continue;
    index = i;
    return true;
  }
  return false;
}

// The result may point into the caller's hex buffer, so that buffer has to outlive every use of
// the name. The mask limits a code to four digits, which with the terminator fit the eight bytes.
const char* property_name(const mtpdevice_t& d, mtpproperty_t code, char (&hex)[8]) {
  if (mtpproperty_is_valid(d.protocol, code)) return string_cstr(mtpproperty_to_str(d.protocol, code));
  std::snprintf(hex, sizeof hex, "%04x", unsigned(code) & 0xFFFFu);
  return hex;
}

// A mode that cannot be read counts as not manual.
bool is_manual_focus(mtpdevice_t& d, mtpproperty_t focus_mode) {
  uint64_t mode = 0;
  return current(d, focus_mode, true, mode) && mode == FOCUSMODE_MANUAL;
}

// The upper 16 bits are divided by the lower 16: 0x0001000A is 1/10, so 1 * 1000 / 10 = 100 ms.
// Fractions are cut off, so 1/2000 gives 0, the same result as a zero denominator.
int64_t exposure_ms(uint64_t v) {
  const uint64_t numerator = (v >> 16) & 0xFFFF;
  const uint64_t denominator = v & 0xFFFF;
  if (denominator == 0) return 0;
  return int64_t(numerator * 1000 / denominator);
}

bool download_queued(const mtpdevice_t& d, uint32_t handle) {
  for (const mtpdevicedownload_t& entry : d.pending_downloads)
    if (entry.object->in_memory && entry.object->info.handle == handle) return true;
  return false;
}

// ---- [SECTION] Extended code lists --------------------------------------------------------------

codeset_t* codeset_of_deviceinfo(mtpdevice_t& d) {
  auto* seen = static_cast<codeset_t*>(memory_alloc(sizeof(codeset_t), alignof(codeset_t), MTPBUFFER_TAG, 0));
  if (!seen) return nullptr;
  // The allocation runs no constructor, so the zeroed bytes are what makes the set start out
  // empty. The caller receives the only pointer to it.
  std::memset(seen, 0, sizeof(codeset_t));
  for (const array_t<uint16_t>* list :
       {&d.deviceinfo.supported_properties, &d.deviceinfo.supported_events, &d.deviceinfo.supported_operations})
    for (uint16_t code : *list) seen->add(code);
  return seen;
}

array_t<uint16_t>* list_of_class(mtpdevice_t& d, uint16_t code) {
  // The mask ignores the top bit, so standard and vendor codes share a list: 0x5007 and 0xD20D
  // both reduce to 0x5000.
  switch (code & 0x7000) {
    case 0x5000: return &d.deviceinfo.supported_properties;
    case 0x4000: return &d.deviceinfo.supported_events;
    case 0x1000: return &d.deviceinfo.supported_operations;
    default: return nullptr;
  }
}

void merge_codes(mtpdevice_t& d, const array_t<uint16_t>& codes, codeset_t& seen, const char* maker) {
  for (uint16_t code : codes) {
    if (seen.has(code)) continue;
    // Marked before the class is looked up, so a repeated code is appended once, and an unmapped
    // one is warned about once per set.
    seen.add(code);
    array_t<uint16_t>* list = list_of_class(d, code);
    if (list)
      array_append(*list, code);
    else
      TL_LOG_WARNING(Camera, "unmapped %s code: %x", maker, unsigned(code));
  }
}

// ---- [SECTION] Display texts and bindings -------------------------------------------------------

void shutterspeed_str(uint32_t v, string_t& text) {
  // 0x000100FA has numerator 1 and prints "1/250". Other numerators are read as tenths of a second
  // without looking at the denominator: 300 prints "30" and 25 prints "2.5". The test for 1 must
  // come first, or 1/250 would print as "0.1".
  const uint32_t numerator = v >> 16, denominator = v & 0xFFFF;
  if (numerator == 1)
    string_setf(text, "%u/%u", 1u, unsigned(denominator));
  else if (numerator % 10 == 0)
    string_setf(text, "%u", unsigned(numerator / 10));
  else
    string_setf(text, "%.1f", double(float(numerator) / 10.0f));
}

void bind(mtpcameraproperty_t& b, mtpproperty_t code, mtpproperty_t code2, mtpcameraproperty_get_t get,
          mtpcameraproperty_set_t set, mtpcameraproperty_increment_t increment) {
  b.property = code;
  b.property2 = code2;
  b.get = get;
  b.set = set;
  b.increment = increment;
}

void bind_single(mtpdevice_t& d, camerapropertytype_t type, mtpproperty_t code, mtpcameraproperty_increment_t increment,
                 mtpcameraproperty_get_t get) {
  // For an unsupported property the binding stays exactly as it was.
  if (!mtpdeviceinfo_is_supported(d.deviceinfo, code)) return;
  bind(d.properties[type], code, MTPPROPERTY_Undefined, get, mtpdevice_generic_set_cameraproperty, increment);
}

uint64_t num_values(const mtpdevicepropdesc_t& desc) {
  const mtpdatavalue_t& values = desc.dataset.values;
  // A descriptor whose form holds no list, such as a range, counts as zero values, so form_texts
  // gives an empty list for it.
  return mtpdatatype_is_array(values.type) ? mtpdatavalue_num_elements(values) : 0;
}

void value_text(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, uint64_t i, string_t& text) {
  // The element is a value of its own and must be terminated after use. The text is cleared before
  // the hook runs because form_texts reuses one string for the whole list.
  mtpdatavalue_t element = mtpdatavalue_get_element(desc.dataset.values, i);
  string_clear(text);
  b.compute_str(d, text, element, desc.property);
  mtpdatavalue_term(element);
}

void form_texts(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, stringarray_t& texts) {
  stringarray_clear(texts);
  scratch_t text;
  const uint64_t n = num_values(desc);
  // A text is appended for each value, even an empty one, so a text's index is also its value's
  // index. The index from mtpdevice_find_current and the packing in compose_quality depend on
  // that.
  for (uint64_t i = 0; i < n; ++i) {
    value_text(d, b, desc, i, text);
    stringarray_append(texts, text.str);
  }
}

bool contains(const string_t& text, const char* part) { return std::strstr(string_cstr(text), part) != nullptr; }

// Returns false only without a text hook or a descriptor. A value missing from the list is logged
// and cleared, yet still counts as handled.
bool get_colourtemperature(mtpdevice_t& d, mtpcameraproperty_t& b, mtpproperty_t whitebalance) {
  if (!TL_ASSERT(b.compute_str != nullptr)) return false;
  uint64_t balance = 0;
  const bool temperature_mode = current(d, whitebalance, true, balance) && balance == WHITEBALANCE_COLOURTEMPERATURE;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, b.property, false);
  if (!desc) return false;
  if (version_cas(b.seen_desc_version, desc->desc_version)) {
    stringarray_scope texts;
    values_scope none;
    form_texts(d, b, *desc, texts);
    mtpcameraproperty_update_range(b, d, texts, none);
  }
  // The white balance's changes count too: they switch the mode.
  const mtpdevicepropdesc_t* wb = mtpdevice_find_deviceprop(d, whitebalance);
  // Both versions are compared before the test below; joined there with ||, a new value would
  // leave the mode's change unseen until the next call.
  const bool new_value = version_cas(b.seen_value_version, desc->value_version);
  const bool new_mode = wb && version_cas(b.seen_value_version2, wb->value_version);
  if (new_value || new_mode) {
    uint64_t index = 0;
    if (!temperature_mode) {
      mtpcameraproperty_clear_value(b, d, false);
    } else if (mtpdevice_find_current(*desc, index)) {
      mtpcameraproperty_update_value(b, d, index, desc->getset != 0);
    } else {
      char hex[8];
      TL_LOG_WARNING(Camera, "%s] property value out of sync: %s", TL_MTP_SERIAL(d), property_name(d, b.property, hex));
      mtpcameraproperty_clear_value(b, d, desc->getset != 0);
    }
  }
  return true;
}

// ---- [SECTION] Quality --------------------------------------------------------------------------

namespace {

bool is_text(const string_t& text, const char* exact) { return string_eq(text, exact); }

// The size index goes in the upper half and the kind index in the lower: size 2 with kind 3 is
// 0x00020003. Masking the kind keeps it out of the size's bits.
int32_t pack(uint64_t size, uint64_t kind) { return int32_t(uint32_t(size) << 16 | uint32_t(kind & 0xFFFF)); }

// The last size named "Large": the one a RAW-only quality is shot at.
uint64_t large_index(const stringarray_t& sizes) {
  // Without a size named "Large" the index stays 0, so RAW is listed with the first size.
  uint64_t large = 0;
  for (uint64_t i = 0; i < stringarray_size(sizes); ++i)
    if (is_text(stringarray_get(sizes, i), "Large")) large = i;
  return large;
}

}  // namespace

bool compose_quality(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& kind,
                     const mtpdevicepropdesc_t& size) {
  stringarray_scope size_texts, kind_texts;
  // All four comparisons run unconditionally so that each seen version is brought up to date,
  // whichever of them changed.
  const bool new_kind = version_cas(b.seen_desc_version, kind.desc_version);
  const bool new_size = version_cas(b.seen_desc_version2, size.desc_version);
  const bool kind_value = version_cas(b.seen_value_version, kind.value_version);
  const bool size_value = version_cas(b.seen_value_version2, size.value_version);
  // A new value alone needs the texts too, since the RAW test further down looks at them.
  if (new_kind || new_size || kind_value || size_value) {
    form_texts(d, b, size, size_texts);
    form_texts(d, b, kind, kind_texts);
  }
  const uint64_t large = large_index(size_texts);

  if (new_kind || new_size) {
    stringarray_scope texts;
    values_scope values;
    scratch_t text;
    bool truncated = false;
    for (uint64_t i = 0; i < stringarray_size(size_texts) && !truncated; ++i) {
      for (uint64_t j = 0; j < stringarray_size(kind_texts); ++j) {
        const string_t& k = stringarray_get(kind_texts, j);
        const bool raw = is_text(k, "RAW");
        // Sizes Large and Small with kinds RAW and JPEG give "RAW", "JPEG Large" and "JPEG Small",
        // packed as 0, 1 and 0x10001. RAW is skipped at every size but one.
        if (raw && i != large) continue;
        // Checked before appending, so exactly the maximum is kept and truncated is set only if
        // another entry was due. The break leaves the inner loop, the flag ends the outer one.
        if (stringarray_size(texts) >= MAX_QUALITY_ENTRIES) {
          truncated = true;
          break;
        }
        if (raw)
          string_set(text, k);
        else
          string_setf(text, "%s %s", string_cstr(k), string_cstr(stringarray_get(size_texts, i)));
        stringarray_append(texts, text.str);
        // Appended in step with the text, so one index serves both lists.
        array_append(values.get(), pack(i, j));
      }
    }
    if (truncated)
      TL_LOG_ERROR(Camera, "%s] camera lists more than %llu qualities: the rest are left out", TL_MTP_SERIAL(d),
                   static_cast<unsigned long long>(MAX_QUALITY_ENTRIES));
    mtpcameraproperty_update_range(b, d, texts, values);
  }

  // Comes after the range update, so that the search runs against the new list.
  if (kind_value || size_value) {
    const bool writeable = kind.getset != 0 || size.getset != 0;
    uint64_t si = 0, ki = 0;
    bool found = false;
    if (mtpdevice_find_current(size, si) && mtpdevice_find_current(kind, ki)) {
      // RAW alone is one quality whatever size the camera reports.
      if (ki < stringarray_size(kind_texts) && is_text(stringarray_get(kind_texts, ki), "RAW")) si = large;
      // With RAW at kind 0, Large at size 0 and the camera reporting size 1, this packs 0 rather
      // than 0x10000, which the list never holds.
      const int32_t packed = pack(si, ki);
      for (uint64_t k = 0; k < array_size(b.values) && !found; ++k)
        if (array_get(b.values, k) == packed) found = mtpcameraproperty_update_value(b, d, k, writeable);
    }
    // Also reached when the current pair was left out by the entry limit.
    if (!found) {
      TL_LOG_WARNING(Camera, "%s] quality out of sync", TL_MTP_SERIAL(d));
      mtpcameraproperty_clear_value(b, d, writeable);
    }
  }

  // Read after any update above, so the count follows the new selection. Only a text naming both
  // formats counts as two photos; plain "RAW" is one.
  const string_t& selected = b.base->value;
  mtpdevice_update_photos_per_capture(d, contains(selected, "RAW") && contains(selected, "JPEG") ? 2 : 1);
  return true;
}

// ---- [SECTION] Autofocus ------------------------------------------------------------------------

bool autofocus_done(mtpdevice_t& d, mtpproperty_t result_code, bool& ok) {
  uint64_t result = 0;
  const bool known = current(d, result_code, true, result);
  ok = false;
  // Results 2 and 6 end the wait with ok set; 3 and 5 end it with ok false.
  if (known && (result == 2 || result == 6)) {
    ok = true;
    return true;
  }
  if (known && (result == 3 || result == 5)) return true;
  // Any other result, or an unreadable one, keeps the caller waiting while the timer runs. Once it
  // has stopped, autofocus is reported done with ok false, so the wait is bounded by the timer.
  return !timer_is_running(d.autofocus_timer);
}

}  // namespace sony
}  // namespace tl
