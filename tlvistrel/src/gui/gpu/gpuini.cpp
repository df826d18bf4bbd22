// The view's ImGui settings file (gpuini.h).
//
// [SECTION] The display's sections
// [SECTION] Filter
// [SECTION] File
#include "gui/gpu/gpuini.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imgui.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace {

// ---- [SECTION] The display's sections -----------------------------------------------------------

bool has_prefix(const char* text, size_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(text, prefix, n) == 0;
}

bool is(const char* text, size_t length, const char* word) {
  return length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

// The windows the display makes: the scene's ("WINDOW %u", the dock's host),
// ImGui's own implicit one, and the Debug window's style editor and demo.
bool owns_window(const char* name, size_t length) {
  return has_prefix(name, length, "WINDOW ") || is(name, length, "Debug##Default") ||
         is(name, length, "Style Editor") || is(name, length, "Dear ImGui Demo");
}

// A decimal integer within [lo, hi] from p to end, exactly.
bool read_int(const char*& p, const char* end, long lo, long hi, long& out) {
  const char* start = p;
  if (p < end && *p == '-') ++p;
  const char* digits = p;
  long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (p - digits >= 6) return false;
    v = v * 10 + (*p++ - '0');
  }
  if (p == digits) return false;
  if (*start == '-') v = -v;
  out = v;
  return v >= lo && v <= hi;
}

// "Key=a,b" (or "Key=a" with one value) with each value in its range; the
// window settings hold 16-bit positions and sizes.
bool check_values(const char* line, size_t length, const char* key, int count, long lo, long hi) {
  if (!has_prefix(line, length, key)) return false;
  const char* p = line + std::strlen(key);
  const char* end = line + length;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && (p == end || *p++ != ',')) return false;
    long v = 0;
    if (!read_int(p, end, lo, hi, v)) return false;
  }
  return p == end;
}

bool check_window_line(const char* line, size_t length) {
  return check_values(line, length, "Pos=", 2, -32768, 32767) || check_values(line, length, "Size=", 2, 0, 32767) ||
         check_values(line, length, "Collapsed=", 1, 0, 1);
}

const gpuinisection_t k_sections[] = {
    {"Window", owns_window, check_window_line},
    // The scene dock's handler reads its own lines and refuses a layout with
    // any line it cannot use.
    {"SceneDock", nullptr, nullptr},
};

}  // namespace

const gpuinisection_t* gpuini_sections(size_t& count) {
  count = sizeof k_sections / sizeof k_sections[0];
  return k_sections;
}

// ---- [SECTION] Filter ---------------------------------------------------------------------------

namespace {

// A line ImGui's reader takes as it stands: printable bytes and UTF-8, no
// control byte (a NUL would end it early, a CR would split it).
bool is_clean(const char* line, size_t length) {
  if (length > GPUINI_MAX_LINE) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool is_blank(const char* line, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

// "[type][name]" as ImGui's reader splits it (the type up to its first ']',
// the name up to the last); false for a header that reader would not take.
bool split_header(const char* line, size_t length, std::string& type, std::string& name) {
  if (length < 4 || line[0] != '[' || line[length - 1] != ']') return false;
  const char* end = line + length - 1;
  const char* type_end = static_cast<const char*>(std::memchr(line + 1, ']', size_t(end - line - 1)));
  if (!type_end || type_end + 1 >= end || type_end[1] != '[') return false;
  type.assign(line + 1, type_end);
  name.assign(type_end + 2, end);
  return !type.empty() && !name.empty();
}

const gpuinisection_t* find_section(const gpuinisection_t* table, size_t count, const std::string& type,
                                    const std::string& name) {
  for (size_t i = 0; i < count; ++i) {
    if (type != table[i].type) continue;
    if (table[i].owns && !table[i].owns(name.data(), name.size())) return nullptr;
    return &table[i];
  }
  return nullptr;
}

}  // namespace

void gpuini_filter(const char* text, size_t size, const gpuinisection_t* table, size_t count, tl::string_t& out,
                   gpuinireport_t& report) {
  report = gpuinireport_t{0, 0, 0};
  std::string kept;
  const gpuinisection_t* section = nullptr;
  bool in_dropped = false;  // lines of a dropped section go with it
  const char* p = text;
  const char* end = text ? text + size : nullptr;
  // A byte-order mark in front would hide the first header from ImGui.
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  while (p && p < end) {
    const char* nl = p;
    while (nl < end && *nl != '\n' && *nl != '\r') ++nl;
    const char* line = p;
    const size_t length = size_t(nl - p);
    p = nl < end ? nl + 1 : end;
    if (is_blank(line, length)) continue;
    if (line[0] == '[') {
      std::string type, name;
      const bool clean = is_clean(line, length);
      section = clean && split_header(line, length, type, name) ? find_section(table, count, type, name) : nullptr;
      in_dropped = section == nullptr;
      if (section) {
        ++report.kept_sections;
        if (!kept.empty()) kept += '\n';
        kept.append(line, length);
        kept += '\n';
      } else {
        ++report.dropped_sections;
      }
      continue;
    }
    if (in_dropped) continue;
    if (!section || !is_clean(line, length) || (section->check && !section->check(line, length))) {
      ++report.dropped_lines;
      continue;
    }
    kept.append(line, length);
    kept += '\n';
  }
  if (!kept.empty()) kept += '\n';
  tl::string_set(out, kept.c_str(), kept.size());
}

// ---- [SECTION] File -----------------------------------------------------------------------------

const char* gpuini_file() {
  return ImGui::GetCurrentContext() ? static_cast<const char*>(ImGui::GetIO().UserData) : nullptr;
}

bool gpuini_load(const tl::filename_t& path) {
  const char* name = tl::filename_cstr(path);
  ImGui::GetIO().UserData = const_cast<char*>(name);
  struct stat st;
  if (::stat(name, &st) != 0) {
    if (errno == ENOENT) return true;
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Graphics,
                   "the display's settings file cannot be looked at (err %s), not read or written: %s",
                   std::strerror(errno), name);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Graphics,
                   "the display's settings file is not a regular file, not read or written: %s", name);
    return false;
  }
  if (uint64_t(st.st_size) > GPUINI_MAX_BYTES) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Graphics,
                   "the display's settings file holds more than %llu bytes, not read: %s",
                   static_cast<unsigned long long>(GPUINI_MAX_BYTES), name);
    return true;
  }
  tl::buffer_scope bytes;
  int64_t timestamp = 0;
  // The core's loader opens without blocking and only a regular file.
  if (!tl::filesys_load(path, bytes, timestamp)) return false;
  size_t count = 0;
  const gpuinisection_t* table = gpuini_sections(count);
  tl::string_scope kept;
  gpuinireport_t report;
  gpuini_filter(reinterpret_cast<const char*>(tl::buffer_ptr(bytes)), size_t(tl::buffer_num_bytes(bytes)), table, count,
                kept, report);
  if (report.dropped_sections > 0 || report.dropped_lines > 0)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Graphics,
                   "the display's settings file holds what the display does not use, left out: %u sections, %u "
                   "lines: %s",
                   report.dropped_sections, report.dropped_lines, name);
  if (tl::string_not_empty(kept)) ImGui::LoadIniSettingsFromMemory(tl::string_cstr(kept), tl::string_length(kept));
  return true;
}

bool gpuini_save(const tl::filename_t& path) {
  if (!ImGui::GetCurrentContext() || !tl::filename_is_valid(path)) return false;
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  ImGui::GetIO().WantSaveIniSettings = false;
  tl::buffer_scope data;
  tl::buffer_setref(data, text, size);
  // Plain text: ImGui's reader would take a byte-order mark for part of the
  // first header.
  return tl::filesys_save(path, data.get(), tl::FILEFLAG_SafeSave);
}
