// What the Sony Alpha and the Sony UMC-R10C hook sets share: both speak
// dialects of one vendor protocol, so their helpers, code-list merges,
// display texts, composed bindings and power-zoom drive are one code.
//
// [SECTION] Values
// [SECTION] Extended code lists
// [SECTION] Display texts
// [SECTION] Bindings
// [SECTION] Autofocus and power zoom
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mtp/mtpdevice_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {
namespace sony {

// ---- [SECTION] Values ---------------------------------------------------------------------------

// An integer scalar as its 64 bits (signed types sign-extended); false for
// anything else a camera may have sent in its place.
bool scalar(const mtpdatavalue_t& value, uint64_t& out);
// The property's current value as an integer, through the cached (or with
// refresh, re-read) description; false when there is none.
bool current(mtpdevice_t& d, mtpproperty_t code, bool refresh, uint64_t& out);
// Element i of an integer form's values.
bool element(const mtpdatavalue_t& values, uint64_t i, uint64_t& out);
// The index of an integer in an integer array.
bool find_integer(const mtpdatavalue_t& values, uint64_t value, uint64_t& index);
// The property's name, or its code in hex (written to hex) where the
// protocol has no name for it.
const char* property_name(const mtpdevice_t& d, mtpproperty_t code, char (&hex)[8]);
// The focus mode property holds manual focus.
bool is_manual_focus(mtpdevice_t& d, mtpproperty_t focus_mode);
// A shutter speed (numerator over denominator seconds) in milliseconds; 0
// when the denominator is 0.
int64_t exposure_ms(uint64_t speed);
// The photo at this handle is already waiting to be downloaded.
bool download_queued(const mtpdevice_t& d, uint32_t handle);

// ---- [SECTION] Extended code lists --------------------------------------------------------------

// One bit per 16-bit code.
struct codeset_t {
  uint64_t bits[65536 / 64];
  bool has(uint16_t code) const { return (bits[code >> 6] >> (code & 63)) & 1; }
  void add(uint16_t code) { bits[code >> 6] |= uint64_t(1) << (code & 63); }
};

// A set of every code the device info lists already (memory_decref it);
// nullptr when there is no memory for it.
codeset_t* codeset_of_deviceinfo(mtpdevice_t& d);
// The device info list a code's class belongs in; nullptr for none.
array_t<uint16_t>* list_of_class(mtpdevice_t& d, uint16_t code);
// A camera may list thousands of codes, some many times: each is merged and
// each unmapped one warned about once, in one pass.
void merge_codes(mtpdevice_t& d, const array_t<uint16_t>& codes, codeset_t& seen, const char* maker);

// ---- [SECTION] Display texts --------------------------------------------------------------------

struct valuetext_t {
  uint16_t code;
  uint32_t value;
  const char* text;
};

template <size_t N>
bool named(const valuetext_t (&table)[N], mtpproperty_t code, uint64_t value, string_t& text) {
  for (const valuetext_t& t : table) {
    if (t.code != code || t.value != value) continue;
    string_set(text, t.text);
    return true;
  }
  return false;
}

// Numerator over denominator; a numerator above 1 counts tenths of a second.
void shutterspeed_str(uint32_t speed, string_t& text);

// ---- [SECTION] Bindings -------------------------------------------------------------------------

void bind(mtpcameraproperty_t& b, mtpproperty_t code, mtpproperty_t code2, mtpcameraproperty_get_t get,
          mtpcameraproperty_set_t set, mtpcameraproperty_increment_t increment);
// A listed property bound alone, set by form index.
void bind_single(mtpdevice_t& d, camerapropertytype_t type, mtpproperty_t code, mtpcameraproperty_increment_t increment,
                 mtpcameraproperty_get_t get = mtpdevice_generic_get_cameraproperty);
uint64_t num_values(const mtpdevicepropdesc_t& desc);
// Form value i's display text.
void value_text(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, uint64_t i, string_t& text);
// Every form value's display text, in form order.
void form_texts(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& desc, stringarray_t& texts);
bool contains(const string_t& text, const char* part);
// The colour temperature, which has a value only while the white balance
// is on its colour temperature mode.
bool get_colourtemperature(mtpdevice_t& d, mtpcameraproperty_t& b, mtpproperty_t whitebalance);
// Sizes crossed with the kinds (compressions or file formats); a RAW-only
// kind once, at the large size.
bool compose_quality(mtpdevice_t& d, mtpcameraproperty_t& b, const mtpdevicepropdesc_t& kind,
                     const mtpdevicepropdesc_t& size);

// ---- [SECTION] Autofocus and power zoom ---------------------------------------------------------

// The focus result ends the autofocus (2 and 6 found focus, 3 and 5 did
// not), or else the autofocus timer running out does.
bool autofocus_done(mtpdevice_t& d, mtpproperty_t result_code, bool& ok);

// Targets come from requests: any 32-bit number, so the difference is taken wide.
inline int64_t zoom_difference(const mtpdevice_t& d, int32_t target) {
  return int64_t(target) - int64_t(d.camera.powerzoom.position);
}

inline int32_t zoom_distance(const mtpdevice_t& d, int32_t target) {
  const int64_t n = std::llabs(zoom_difference(d, target));
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// How a set drives its zoom motor; State has powerzoom_target, _distance
// and _timer. stop leaves the motor stopped and no target.
struct zoomdrive_t {
  int32_t tolerance;
  int64_t stall_ms;
  void (*adjust)(mtpdevice_t&);
  void (*stop)(mtpdevice_t&);
};

template <typename State>
bool start_powerzoom(mtpdevice_t& d, State& s, const zoomdrive_t& drive, bool has_position, int32_t position) {
  // Without a position the motor would run for ever.
  if (!has_position) {
    TL_LOG_ERROR(Camera, "%s] camera reports no zoom position: cannot zoom to %d", TL_MTP_SERIAL(d), int(position));
    return false;
  }
  s.powerzoom_target = position;
  s.powerzoom_distance = zoom_distance(d, position);
  timer_start(s.powerzoom_timer, drive.stall_ms, TIMEUNIT_Milliseconds);
  drive.adjust(d);
  return true;
}

// One poll of a power zoom to a position: arrived, stalled, or driving.
template <typename State>
void poll_powerzoom(mtpdevice_t& d, State& s, const zoomdrive_t& drive) {
  if (s.powerzoom_target == -1) {
    mtpdevice_finish_powerzoom(d, true);
    return;
  }
  const int32_t now = zoom_distance(d, s.powerzoom_target);
  if (now > drive.tolerance) {
    if (now < s.powerzoom_distance) {
      s.powerzoom_distance = now;
      timer_start(s.powerzoom_timer, drive.stall_ms, TIMEUNIT_Milliseconds);
    } else if (!timer_is_running(s.powerzoom_timer)) {
      // Out of reach, or the motor does not move: it is not left running.
      TL_LOG_ERROR(Camera, "%s] power zoom stalled at %d (target %d)", TL_MTP_SERIAL(d),
                   int(d.camera.powerzoom.position), int(s.powerzoom_target));
      drive.stop(d);
      mtpdevice_finish_powerzoom(d, false);
      return;
    }
  }
  drive.adjust(d);
  if (s.powerzoom_target == -1) mtpdevice_finish_powerzoom(d, true);
}

}  // namespace sony
}  // namespace tl
