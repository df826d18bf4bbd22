// The view's ImGui settings file "%s_imgui_%d.ini", read and written by the
// display itself.
//
// ImGui's own reader trusts the file (a table section with a negative column
// count ends the process in the first frame), opens whatever stands at the
// path (a folder, a FIFO) and writes it in place. So the display reads the
// file first, without blocking and only a regular file of a bounded size, and
// hands ImGui only the sections it owns: a table names each kind of section
// the display keeps (its type, the names of that type it owns, the check of
// each line). A kind without a line check is one whose own settings handler
// (the scene dock's) reads and checks every line itself, so its grammar lives
// with it alone. Everything else is left out, with one Warning naming the
// file. Saving takes ImGui's text through the core's safe save, and never to
// a path that did not read as a regular file.
//
// The filter is plain text in, text out: it needs ImGui and the core only.
// GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/path.h"
#include "tl/core/string.h"

struct ImGuiContext;

// A settings file larger than this is not read.
constexpr uint64_t GPUINI_MAX_BYTES = 1u << 20;
// A longer line is left out.
constexpr size_t GPUINI_MAX_LINE = 4096;

// One kind of section the display keeps: "[type][name]".
struct gpuinisection_t {
  const char* type;
  // The names of this type that are the display's; null: every name.
  bool (*owns)(const char* name, size_t length);
  // A line of such a section that may be kept; null: every line goes to the
  // type's own settings handler, which checks it.
  bool (*check)(const char* line, size_t length);
};

// The display's sections: its windows (ImGui's Window lines, checked here)
// and the scene dock's layout (checked by the scene dock's handler).
const gpuinisection_t* gpuini_sections(size_t& count);

// What the filter left out.
struct gpuinireport_t {
  uint32_t kept_sections;
  uint32_t dropped_sections;  // of a type or name the display does not own, or a broken header
  uint32_t dropped_lines;     // failed checks, lines outside any section, overlong or with control bytes
};

// The sections of `text` the table owns, each as "[type][name]\n", its kept
// lines and a blank line.
void gpuini_filter(const char* text, size_t size, const gpuinisection_t* table, size_t count, tl::string_t& out,
                   gpuinireport_t& report);

// Reads the file into the current ImGui context through the filter; the
// context's handlers are registered by then. False when the path holds
// something the display must not write over (a folder, a FIFO, a file it
// cannot read): the view then keeps no settings file. A file that is not
// there, or that did read, is true.
bool gpuini_load(const tl::filename_t& path);
// The file gpuini_load was given for the current ImGui context (kept in the
// context's io.UserData, so `path` must outlive the context), for messages
// that name it; null when none was.
const char* gpuini_file();
// The current context's settings as the file (safe save); false when not written.
bool gpuini_save(const tl::filename_t& path);
