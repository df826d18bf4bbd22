// DeviceInfo: parsing, supported-code queries, printing and the log cache.
#include "tl/mtp/mtpdeviceinfo.h"

#include <cstring>
#include <mutex>

#include "mtp/mtpdeviceinfocache.h"
#include "tl/camera/camerakey.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

namespace {

// Created by the first live DeviceInfo record, released by the last one.
// Several camera threads (devices and simulated cameras) create, log and
// release records at once, so every use of the cache holds its mutex.
mtpdeviceinfo_cache_t g_cache;
std::mutex g_cache_mutex;

// Each entry owns its byte buffer, so the buffers are terminated before the array that holds them.
// The caller must hold the entries alone: mtpdeviceinfo_term calls this after it has let go of the
// mutex.
void release_entries(array_t<mtpdeviceinfo_cache_entry_t>& entries) {
  for (uint64_t i = 0; i < array_size(entries); ++i) buffer_term(array_get(entries, i).bytes);
  array_term(entries);
}

// Terminates the inner arrays before the outer one is cleared. The outer array stays initialised,
// so reset can go on using it and mtpdeviceinfo_term still has to terminate it.
void release_object_properties(mtpdeviceinfo_t& info) {
  for (uint64_t i = 0; i < array_size(info.object_properties); ++i) array_term(array_get(info.object_properties, i));
  array_clear(info.object_properties);
}

// Empties an already initialised record for a new parse. The raw bytes are left alone here;
// mtpdeviceinfo_parse replaces them once every field has been read.
void reset(mtpdeviceinfo_t& info) {
  info.standard_version = 0;
  info.extension_id = 0;
  info.mtp_version = 0;
  string_clear(info.extensions);
  info.functional_mode = 0;
  array_clear(info.supported_operations);
  array_clear(info.supported_events);
  array_clear(info.supported_properties);
  array_clear(info.capture_formats);
  array_clear(info.playback_formats);
  string_clear(info.manufacturer);
  string_clear(info.model);
  string_clear(info.device_version);
  string_clear(info.serial_number);
  release_object_properties(info);
  info.serial_begin = 0;
  info.serial_end = 0;
}

// The 16-bit list values are widened to int for the comparison, so a negative code or one above
// 0xFFFF matches nothing.
bool contains(const array_t<uint16_t>& list, int code) {
  for (uint16_t c : list)
    if (c == code) return true;
  return false;
}

// Setting a state the list already has changes nothing but is still logged. With {0x1001, 0x1002},
// overriding 0x1002 to unsupported leaves {0x1001}; overriding it to supported then appends it at
// the end. The return straight after the removal keeps the loop from going on over a shifted list.
void override_code(array_t<uint16_t>& list, const string_t& name, int code, bool supported) {
  TL_LOG_INFO(Camera, "overriding %s to: %s", string_cstr(name), supported ? "supported" : "unsupported");
  for (uint64_t i = 0; i < array_size(list); ++i) {
    if (array_get(list, i) == code) {
      if (!supported) array_remove(list, i);
      return;
    }
  }
  if (supported) array_append(list, uint16_t(code));
}

using namer_t = const string_t& (*)(mtpprotocol_t, int);

// These four give the typed name lookups the one signature of namer_t, so append_codes can print
// any kind of code list.
const string_t& command_name(mtpprotocol_t p, int c) { return mtpcommand_to_str(p, mtpcommand_t(c)); }
const string_t& event_name(mtpprotocol_t p, int c) { return mtpevent_to_str(p, mtpevent_t(c)); }
const string_t& property_name(mtpprotocol_t p, int c) { return mtpproperty_to_str(p, mtpproperty_t(c)); }
const string_t& format_name(mtpprotocol_t p, int c) { return mtpformat_to_str(p, mtpformat_t(c)); }

// An empty string printed with "%*s" yields width spaces: with width 0 the title starts at the
// margin and the codes are indented by 2.
void append_codes(string_t& text, const char* title, const array_t<uint16_t>& list, mtpprotocol_t protocol,
                  namer_t name, int width) {
  string_appendf(text, "\n%*s%s", width, "", title);
  for (uint16_t code : list)
    string_appendf(text, "\n%*s%04X - %s", width + 2, "", unsigned(code), string_cstr(name(protocol, code)));
}

// Compares the half-open range [from, to). An empty range counts as equal without either pointer
// being read.
bool same_bytes(const uint8_t* a, const uint8_t* b, uint64_t from, uint64_t to) {
  return from >= to || std::memcmp(a + from, b + from, to - from) == 0;
}

}  // namespace

// The entries array is initialised only while at least one record is live, so its size is read
// only then and 0 is reported otherwise.
void mtpdeviceinfo_cache_counts(int& refcount, uint64_t& num_entries) {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  refcount = g_cache.refcount;
  num_entries = g_cache.refcount > 0 ? array_size(g_cache.entries) : 0;
}

void mtpdeviceinfo_init(mtpdeviceinfo_t& info) {
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    // The test sees the count before the increment, so only the step from 0 to 1 creates the
    // array.
    if (g_cache.refcount++ == 0) array_init(g_cache.entries);
  }
  info.standard_version = 0;
  info.extension_id = 0;
  info.mtp_version = 0;
  string_init(info.extensions);
  info.functional_mode = 0;
  array_init(info.supported_operations);
  array_init(info.supported_events);
  array_init(info.supported_properties);
  array_init(info.capture_formats);
  array_init(info.playback_formats);
  string_init(info.manufacturer);
  string_init(info.model);
  string_init(info.device_version);
  string_init(info.serial_number);
  array_init(info.object_properties);
  buffer_init(info.raw);
  info.serial_begin = 0;
  info.serial_end = 0;
}

// Must be paired with one mtpdeviceinfo_init, since each call gives back one reference to the
// shared cache.
void mtpdeviceinfo_term(mtpdeviceinfo_t& info) {
  release_object_properties(info);
  array_term(info.object_properties);
  string_term(info.extensions);
  array_term(info.supported_operations);
  array_term(info.supported_events);
  array_term(info.supported_properties);
  array_term(info.capture_formats);
  array_term(info.playback_formats);
  string_term(info.manufacturer);
  string_term(info.model);
  string_term(info.device_version);
  string_term(info.serial_number);
  buffer_term(info.raw);
  // The last record takes the entries out under the lock and frees them after.
  array_t<mtpdeviceinfo_cache_entry_t> released;
  bool release = false;
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    if (!TL_ASSERT(g_cache.refcount > 0)) return;
    if (--g_cache.refcount == 0) {
      // The local takes over the entries and the cache is given a fresh empty array, so
      // release_entries is the only place that frees them.
      released = g_cache.entries;
      array_init(g_cache.entries);
      release = true;
    }
  }
  if (release) release_entries(released);
}

// Reads from pos and moves it past each field. On failure the function returns false with the
// fields read so far filled in and the raw bytes not updated. The object properties are emptied
// here and not filled.
bool mtpdeviceinfo_parse(mtpdeviceinfo_t& info, const mtpbuffer_t& buf, uint64_t& pos) {
  reset(info);
#define TL_READ_FIELD(field) \
  if (!mtpbuffer_extract(buf, pos, info.field)) { \
    TL_LOG_ERROR(Camera, "failed to extract PTP DeviceInfo: %s", #field); \
    return false; \
  }
  // The order of these reads is the order of the fields in the dataset: each one starts where the
  // previous one ended, so they cannot be rearranged.
  TL_READ_FIELD(standard_version)
  TL_READ_FIELD(extension_id)
  TL_READ_FIELD(mtp_version)
  TL_READ_FIELD(extensions)
  TL_READ_FIELD(functional_mode)
  TL_READ_FIELD(supported_operations)
  TL_READ_FIELD(supported_events)
  TL_READ_FIELD(supported_properties)
  TL_READ_FIELD(capture_formats)
  TL_READ_FIELD(playback_formats)
  TL_READ_FIELD(manufacturer)
  TL_READ_FIELD(model)
  TL_READ_FIELD(device_version)
  info.serial_begin = pos;
  // The positions before and after this read bracket the encoded serial number, which
  // mtpdeviceinfo_log leaves out when it compares two cameras.
  TL_READ_FIELD(serial_number)
  info.serial_end = pos;
#undef TL_READ_FIELD

  // Trimming changes only the parsed strings; the raw copy keeps the bytes as they were received.
  string_trim(info.manufacturer, is_whitespace);
  string_trim(info.model, is_whitespace);
  string_trim(info.device_version, is_whitespace);
  trim_serial_number(info.serial_number);
  // The whole buffer is copied, not just the part from the starting pos, so serial_begin and
  // serial_end index the raw bytes directly.
  const uint64_t n = mtpbuffer_num_bytes(buf);
  if (n != 0)
    buffer_set(info.raw, mtpbuffer_ptr(buf), n);
  else
    buffer_clear(info.raw);
  return true;
}

bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpcommand_t command) {
  return contains(info.supported_operations, command);
}

bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpevent_t event) {
  return contains(info.supported_events, event);
}

bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpproperty_t property) {
  return contains(info.supported_properties, property);
}

// The object property lists run parallel to the capture formats: the list at index 2 belongs to
// the format at index 2. The first entry equal to the format decides.
bool mtpdeviceinfo_is_supported(const mtpdeviceinfo_t& info, mtpformat_t format, mtpproperty_t property) {
  for (uint64_t i = 0; i < array_size(info.capture_formats); ++i) {
    if (array_get(info.capture_formats, i) != format) continue;
    // A format without a property list of its own supports no property.
    if (i >= array_size(info.object_properties)) return false;
    return contains(array_get(info.object_properties, i), property);
  }
  return false;
}

// Changes the parsed list and not the raw bytes, so an override shows up in later queries and
// printouts but does not affect how mtpdeviceinfo_log matches cameras.
void mtpdeviceinfo_override(mtpdeviceinfo_t& info, mtpprotocol_t protocol, mtpcommand_t command, bool supported) {
  override_code(info.supported_operations, mtpcommand_to_str(protocol, command), command, supported);
}

void mtpdeviceinfo_override(mtpdeviceinfo_t& info, mtpprotocol_t protocol, mtpproperty_t property, bool supported) {
  override_code(info.supported_properties, mtpproperty_to_str(protocol, property), property, supported);
}

// Appends to the text, and every line starts with its own newline, so the caller can put a heading
// in front. Texts that come from the camera go through log_append_text rather than straight into
// the format.
void mtpdeviceinfo_to_str(const mtpdeviceinfo_t& info, mtpprotocol_t protocol, string_t& text, int width) {
  string_appendf(text, "\n%*sStandard Version:        %u", width, "", unsigned(info.standard_version));
  string_appendf(text, "\n%*sPTP Vendor Extension ID: %u", width, "", unsigned(info.extension_id));
  string_appendf(text, "\n%*sPTP Version:             %u", width, "", unsigned(info.mtp_version));
  string_appendf(text, "\n%*sPTP Extensions:          ", width, "");
  log_append_text(text, info.extensions);
  string_appendf(text, "\n%*sFunctional Mode:         %u", width, "", unsigned(info.functional_mode));
  append_codes(text, "Operations Supported:", info.supported_operations, protocol, command_name, width);
  append_codes(text, "Events Supported:", info.supported_events, protocol, event_name, width);
  append_codes(text, "Device Properties Supported:", info.supported_properties, protocol, property_name, width);
  append_codes(text, "Capture Formats:", info.capture_formats, protocol, format_name, width);
  append_codes(text, "Playback Formats:", info.playback_formats, protocol, format_name, width);
  string_appendf(text, "\n%*sManufacturer:            ", width, "");
  log_append_text(text, info.manufacturer);
  string_appendf(text, "\n%*sModel:                   ", width, "");
  log_append_text(text, info.model);
  string_appendf(text, "\n%*sDevice Version:          ", width, "");
  log_append_text(text, info.device_version);
  string_appendf(text, "\n%*sSerial Number:           ", width, "");
  log_append_text(text, info.serial_number);
  for (uint64_t i = 0; i < array_size(info.object_properties); ++i) {
    // A property list beyond the last capture format is printed under format code 0 instead of
    // reading past the end.
    const int format = i < array_size(info.capture_formats) ? array_get(info.capture_formats, i) : 0;
    string_appendf(text, "\n%*sObject Properties Supported for: %s", width, "",
                   string_cstr(format_name(protocol, format)));
    for (uint16_t code : array_get(info.object_properties, i))
      string_appendf(text, "\n%*s%04X - %s", width + 2, "", unsigned(code), string_cstr(property_name(protocol, code)));
  }
}

// Prints a DeviceInfo in full the first time and afterwards only refers to the earlier one by its
// type number. Two records match when their raw bytes have the same length and agree everywhere
// outside this record's serial number range.
void mtpdeviceinfo_log(const mtpdeviceinfo_t& info, mtpprotocol_t protocol) {
  const uint64_t length = buffer_num_bytes(info.raw);
  // Clamping keeps both compared ranges inside the raw bytes. With 300 bytes and a serial number
  // at 200 to 230, [0, 200) and [230, 300) are compared; with no bytes both ends become 0.
  const uint64_t begin = info.serial_begin < length ? info.serial_begin : length;
  const uint64_t end = info.serial_end < length ? info.serial_end : length;
  // The copy for a new entry is made before the lock is taken.
  mtpdeviceinfo_cache_entry_t entry;
  entry.type = -1;
  buffer_init(entry.bytes);
  buffer_set(entry.bytes, info.raw);
  int seen = -1;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    if (!TL_ASSERT(g_cache.refcount > 0)) {
      buffer_term(entry.bytes);
      return;
    }
    for (const mtpdeviceinfo_cache_entry_t& e : g_cache.entries) {
      // Equal lengths also guarantee that this record's offsets fit the cached bytes.
      if (buffer_num_bytes(e.bytes) != length) continue;
      const uint8_t* a = buffer_ptr(e.bytes);
      const uint8_t* b = buffer_ptr(info.raw);
      // Two empty records match without a byte comparison.
      if (length != 0 && (!same_bytes(a, b, 0, begin) || !same_bytes(a, b, end, length))) continue;
      seen = e.type;
      break;
    }
    if (seen < 0) {
      // The type is the index the entry is about to get. Entries are not removed singly, so the
      // number stays unique while the cache lives. Searching and appending under one lock keeps
      // two threads from adding the same DeviceInfo twice.
      entry.type = int(array_size(g_cache.entries));
      added = array_append(g_cache.entries, entry);
    }
  }
  // Once appended, the bytes belong to the cache; otherwise this copy is still ours to free.
  if (!added) buffer_term(entry.bytes);
  if (seen >= 0) {
    TL_LOG_INFO(Camera, "PTP device info: serial number %s, see previous %s (type %d)", TL_LOG_TEXT(info.serial_number),
                TL_LOG_TEXT(info.model), seen);
    return;
  }
  // The level is checked only after the cache has been updated, and spares building the long text
  // when it would not be written.
  if (!added || !log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera)) return;
  string_scope text;
  string_appendf(text, "PTP device info: %s (type %d)", TL_LOG_TEXT(info.model), entry.type);
  mtpdeviceinfo_to_str(info, protocol, text, 0);
  log_write(LOGLEVEL_Info, LOGMODULE_Camera, text);
}

}  // namespace tl
