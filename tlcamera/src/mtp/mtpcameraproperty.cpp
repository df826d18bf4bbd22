// Camera property bindings: clearing, the standard mapping, and the range and
// value updates that get hooks make on the camera record.
#include "tl/mtp/mtpcameraproperty.h"

#include <string>
#include <unordered_set>

#include "tl/core/debug.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

namespace {

// Without remembered versions, the next get hook finds the descriptors changed and fills in range
// and value again.
void forget_seen(mtpcameraproperty_t& b) {
  version_clear(b.seen_value_version);
  version_clear(b.seen_value_version2);
  version_clear(b.seen_desc_version);
  version_clear(b.seen_desc_version2);
}

// New identities: whoever watches the record's property sees a change.
void renew_versions(cameraproperty_t& p) {
  version_alloc(p.value_version);
  version_alloc(p.range_version);
}

camerapropertytype_t type_of(const mtpcameraproperty_t& b) { return b.base->type; }

void bind_standard(mtpcameraproperty_t& b, const mtpdevice_t& device, mtpproperty_t code) {
  // For an unsupported code the binding stays as clear left it: without hooks, so that get, set
  // and increment all return false.
  if (!mtpdeviceinfo_is_supported(device.deviceinfo, code)) return;
  b.property = code;
  b.get = mtpdevice_generic_get_cameraproperty;
  b.set = mtpdevice_generic_set_cameraproperty;
  b.increment = mtpdevice_generic_increment_cameraproperty;
  b.compute_str = mtpdevice_generic_compute_property_str;
}

// A range names each entry once: a text met again (two values that share a
// display text, such as two kinds of daylight) gets " (2)", " (3)", ... in
// order, so every entry stays selectable and sets its own value. False when
// the texts were unique already (out is then not touched).
bool has_repeats(const stringarray_t& texts) {
  const size_t n = stringarray_size(texts);
  // Every range is checked at every refresh: short ones without allocating.
  if (n <= 64) {
    for (size_t i = 1; i < n; ++i)
      for (size_t j = 0; j < i; ++j)
        if (string_eq(stringarray_get(texts, i), stringarray_get(texts, j))) return true;
    return false;
  }
  std::unordered_set<std::string> seen;
  seen.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const string_t& t = stringarray_get(texts, i);
    if (!seen.emplace(string_cstr(t), string_length(t)).second) return true;
  }
  return false;
}

bool make_unique(const stringarray_t& texts, stringarray_t& out) {
  // In the usual case nothing is copied and the caller goes on with its own texts.
  if (!has_repeats(texts)) return false;
  const size_t n = stringarray_size(texts);
  std::unordered_set<std::string> seen;
  seen.reserve(n);
  stringarray_clear(out);
  for (size_t i = 0; i < n; ++i) {
    const string_t& t = stringarray_get(texts, i);
    std::string text(string_cstr(t), string_length(t));
    // Counts up until the text is free, also against names that were there from the start: for
    // "A", "A (2)", "A" the third entry finds "A (2)" taken and becomes "A (3)".
    for (unsigned k = 2; !seen.insert(text).second; ++k)
      text = std::string(string_cstr(t), string_length(t)) + " (" + std::to_string(k) + ")";
    string_scope entry;
    string_set(entry, text);
    stringarray_append(out, entry);
  }
  return true;
}

}  // namespace

void mtpcameraproperty_init(mtpcameraproperty_t& b) {
  b.base = nullptr;
  b.property = MTPPROPERTY_Undefined;
  b.property2 = MTPPROPERTY_Undefined;
  array_init(b.values);
  version_init(b.seen_value_version);
  version_init(b.seen_value_version2);
  version_init(b.seen_desc_version);
  version_init(b.seen_desc_version2);
  b.get = nullptr;
  b.set = nullptr;
  b.increment = nullptr;
  b.compute_str = nullptr;
}

void mtpcameraproperty_term(mtpcameraproperty_t& b) {
  // Only the values belong to the binding. The camera record is merely pointed to, so it is let go
  // without being released.
  array_term(b.values);
  b.base = nullptr;
}

// The record must outlive the binding, or at least stay in place until term, since only its
// address is kept.
void mtpcameraproperty_alloc(mtpcameraproperty_t& b, cameraproperty_t& base) { b.base = &base; }

void mtpcameraproperty_clear(mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.base != nullptr)) return;
  cameraproperty_t& p = *b.base;
  p.is_writeable = false;
  // -1 stands for no selection; the step hook refuses to move from it.
  p.index = -1;
  string_clear(p.value);
  stringarray_clear(p.range);
  renew_versions(p);
  b.property = MTPPROPERTY_Undefined;
  b.property2 = MTPPROPERTY_Undefined;
  array_clear(b.values);
  forget_seen(b);
  b.get = nullptr;
  b.set = nullptr;
  b.increment = nullptr;
  b.compute_str = nullptr;
}

// Unlike clear, this keeps the hooks, the range and the value, and only makes both sides look
// again: watchers see new versions, and the next get compares against forgotten ones.
void mtpcameraproperty_invalidate(mtpcameraproperty_t& b) {
  if (!TL_ASSERT(b.base != nullptr)) return;
  renew_versions(*b.base);
  forget_seen(b);
}

void mtpcameraproperty_map(mtpcameraproperty_t& b, mtpdevice_t& device) {
  // Starting from a cleared binding means that a type the camera does not support ends up without
  // hooks, and not with those of an earlier mapping.
  mtpcameraproperty_clear(b);
  if (!b.base) return;
  switch (type_of(b)) {
    case CAMERAPROPERTYTYPE_Aperture: bind_standard(b, device, MTPPROPERTY_FNumber); break;
    case CAMERAPROPERTYTYPE_ShutterSpeed: bind_standard(b, device, MTPPROPERTY_ExposureTime); break;
    case CAMERAPROPERTYTYPE_ISO: bind_standard(b, device, MTPPROPERTY_ExposureIndex); break;
    case CAMERAPROPERTYTYPE_Exposure: bind_standard(b, device, MTPPROPERTY_ExposureBiasCompensation); break;
    case CAMERAPROPERTYTYPE_Quality:
      // Quality is made of two camera properties, so it is bound only when both are supported.
      if (mtpdeviceinfo_is_supported(device.deviceinfo, MTPPROPERTY_CompressionSetting) &&
          mtpdeviceinfo_is_supported(device.deviceinfo, MTPPROPERTY_ImageSize)) {
        b.property = MTPPROPERTY_CompressionSetting;
        b.property2 = MTPPROPERTY_ImageSize;
        b.get = mtpdevice_generic_get_quality;
        b.set = mtpdevice_generic_set_quality;
        b.increment = mtpdevice_generic_increment_cameraproperty;
        b.compute_str = mtpdevice_generic_compute_property_str;
      }
      break;
    case CAMERAPROPERTYTYPE_ProgramMode: bind_standard(b, device, MTPPROPERTY_ExposureProgramMode); break;
    case CAMERAPROPERTYTYPE_MeteringMode: bind_standard(b, device, MTPPROPERTY_ExposureMeteringMode); break;
    case CAMERAPROPERTYTYPE_FocusMode: bind_standard(b, device, MTPPROPERTY_FocusMode); break;
    case CAMERAPROPERTYTYPE_DriveMode: bind_standard(b, device, MTPPROPERTY_StillCaptureMode); break;
    case CAMERAPROPERTYTYPE_WhiteBalance: bind_standard(b, device, MTPPROPERTY_WhiteBalance); break;
    case CAMERAPROPERTYTYPE_Storage:
      // No support test and no property code: the storage hooks work on the record and the device
      // state alone. compute_str stays null because these hooks never use it.
      b.get = mtpdevice_generic_get_storagemode;
      b.set = mtpdevice_generic_set_storagemode;
      b.increment = mtpdevice_generic_increment_cameraproperty;
      break;
    default: break;  // ColourTemperature, MirrorLockup, PixelShiftMode: vendor sets only
  }
}

bool mtpcameraproperty_update_range(mtpcameraproperty_t& b, mtpdevice_t& device, const stringarray_t& texts,
                                    const array_t<int32_t>& values) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  cameraproperty_t& p = *b.base;
  stringarray_scope unique;
  // Renaming comes before the comparison, because the record holds the renamed texts. Compared
  // raw, a range with repeats would look changed at every refresh and lose its selection each
  // time.
  const stringarray_t& range = make_unique(texts, unique) ? unique.get() : texts;
  if (stringarray_eq(range, p.range)) return false;
  stringarray_set(p.range, range);
  // The old selection belongs to the old range, so value, index and the writeable mark are
  // dropped; the get hook sets them again through update_value or clear_value.
  string_clear(p.value);
  p.is_writeable = false;
  p.index = -1;
  version_incr(p.range_version);
  array_set(b.values, values);
  mtpdevice_update_property_range(device, p.type);
  return true;
}

bool mtpcameraproperty_update_value(mtpcameraproperty_t& b, mtpdevice_t& device, uint64_t index, bool writeable) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  cameraproperty_t& p = *b.base;
  // An index outside the range is refused and the record is left unchanged.
  if (index >= stringarray_size(p.range)) return false;
  const string_t& text = stringarray_get(p.range, index);
  // Watchers are told only when the text or the writeable mark differs. A new index with the same
  // text is stored below without raising the version.
  if (writeable != p.is_writeable || !string_eq(text, p.value)) {
    version_incr(p.value_version);
    mtpdevice_update_property_value(device, p.type);
  }
  string_set(p.value, text);
  p.is_writeable = writeable;
  p.index = int32_t(index);
  return true;
}

void mtpcameraproperty_clear_value(mtpcameraproperty_t& b, mtpdevice_t& device, bool writeable) {
  if (!TL_ASSERT(b.base != nullptr)) return;
  cameraproperty_t& p = *b.base;
  // Clearing what is already empty, with the same writeable mark, tells nobody, so a value that
  // stays out of sync does not cause a change at every refresh.
  if (writeable != p.is_writeable || string_not_empty(p.value)) {
    version_incr(p.value_version);
    mtpdevice_update_property_value(device, p.type);
  }
  string_clear(p.value);
  p.is_writeable = writeable;
  p.index = -1;
}

bool mtpcameraproperty_get(mtpcameraproperty_t& b, mtpdevice_t& device) { return b.get ? b.get(device, b) : false; }

bool mtpcameraproperty_set(mtpcameraproperty_t& b, mtpdevice_t& device, const string_t& text) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  // Refreshes first, so that the writeable mark and the range tested below are current. The result
  // is ignored: if the refresh fails, the last known record decides.
  mtpcameraproperty_get(b, device);
  const cameraproperty_t& p = *b.base;
  size_t index = 0;
  // The text must be one of the range's entries, including an added " (2)". That suffix is what
  // lets the second of two equal display texts reach its own value.
  if (!b.set || !p.is_writeable || !stringarray_lfind(p.range, text, index)) return false;
  return b.set(device, b, index);
}

bool mtpcameraproperty_increment(mtpcameraproperty_t& b, mtpdevice_t& device, int32_t steps) {
  if (!TL_ASSERT(b.base != nullptr)) return false;
  // Refreshed for the same reason as in set: the step starts from the record's index, which should
  // be the camera's present one.
  mtpcameraproperty_get(b, device);
  if (!b.increment || !b.base->is_writeable) return false;
  return b.increment(device, b, steps);
}

}  // namespace tl
