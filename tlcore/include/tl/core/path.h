// Paths: folder and file names, held normalised with '/' separators.
//
// Names are normalised lexically (the Boost Filesystem v3 rules) and never
// touch the disk, except for the standard folders that dirname_set finds.
// The file functions over them are in file.h.
//
// [SECTION] Folder names
// [SECTION] File names
#pragma once

#include <cstdarg>

#include "tl/core/enum.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace tl {

// The standard folders, as dirname_set(d, which) finds them.
// clang-format off
#define TL_STANDARDPATH_LIST(X, P)                                                                         \
  X(P, Home, 0) X(P, Exe, 1) X(P, Temp, 2) X(P, Current, 3) X(P, AppData, 4) X(P, AppBundle, 5)          \
  X(P, AppResource, 6) X(P, ProgramFiles, 7) X(P, Unknown, 8)
// clang-format on
TL_ENUM_DECLARE(standardpath, STANDARDPATH, TL_STANDARDPATH_LIST)

// A folder's path; no trailing separator except for the root "/"; empty means none.
struct dirname_t {
  string_t str;
};

// A file's path split into its parts; all five are empty when not set.
struct filename_t {
  string_t str;
  dirname_t dir;
  string_t name;
  string_t stem;
  string_t ext;
};

// ---- [SECTION] Folder names ---------------------------------------------------------------------

void dirname_init(dirname_t& d);
void dirname_term(dirname_t& d);
using dirname_scope = scoped<dirname_t, dirname_init, dirname_term>;
void dirname_clear(dirname_t& d);
inline bool dirname_is_valid(const dirname_t& d) { return string_not_empty(d.str); }
inline const char* dirname_cstr(const dirname_t& d) { return string_cstr(d.str); }
inline const string_t& dirname_str(const dirname_t& d) { return d.str; }
inline bool dirname_eq(const dirname_t& a, const dirname_t& b) { return string_eq(a.str, b.str); }
inline bool dirname_ne(const dirname_t& a, const dirname_t& b) { return !string_eq(a.str, b.str); }
void dirname_set(dirname_t& d, const string_t& path);
void dirname_set(dirname_t& d, const char* path);
void dirname_set(dirname_t& d, const dirname_t& other);
void dirname_set(dirname_t& d, const string_t& base, const string_t& sub);
void dirname_set(dirname_t& d, const dirname_t& base, const string_t& sub);
void dirname_set(dirname_t& d, const dirname_t& base, const char* sub);
void dirname_append(dirname_t& d, const string_t& sub);
void dirname_append(dirname_t& d, const char* sub);
void dirname_set(dirname_t& d, standardpath_t which);
void dirname_set_ProgramFiles(dirname_t& d);

// ---- [SECTION] File names -----------------------------------------------------------------------

void filename_init(filename_t& f);
void filename_term(filename_t& f);
using filename_scope = scoped<filename_t, filename_init, filename_term>;
void filename_clear(filename_t& f);
inline bool filename_is_valid(const filename_t& f) { return string_not_empty(f.str); }
inline const char* filename_cstr(const filename_t& f) { return string_cstr(f.str); }
inline const string_t& filename_str(const filename_t& f) { return f.str; }
inline const dirname_t& filename_dir(const filename_t& f) { return f.dir; }
inline const string_t& filename_name(const filename_t& f) { return f.name; }
inline const string_t& filename_stem(const filename_t& f) { return f.stem; }
inline const string_t& filename_ext(const filename_t& f) { return f.ext; }
// Where the extension of a file's name (a path's last component) starts, as
// filename_t splits it: at its last '.', unless the name is "." or "..";
// a name whose only dot leads it is all extension (".profile"). `length`
// when it has none.
size_t name_ext_offset(const char* name, size_t length);
inline bool filename_eq(const filename_t& a, const filename_t& b) { return string_eq(a.str, b.str); }
inline bool filename_ne(const filename_t& a, const filename_t& b) { return !string_eq(a.str, b.str); }
// Rejects (empties) a path whose normalised last component has no stem, such as ".profile".
void filename_set(filename_t& f, const string_t& path);
void filename_set(filename_t& f, const char* path);
void filename_set(filename_t& f, const filename_t& other);
// Joins folder and name; no stem test.
void filename_set(filename_t& f, const string_t& folder, const string_t& name);
void filename_set(filename_t& f, const dirname_t& folder, const string_t& name);
void filename_set(filename_t& f, const dirname_t& folder, const char* name);
void filename_setf(filename_t& f, const char* format, ...) TL_PRINTF(2, 3);
void filename_setf(filename_t& f, const string_t& folder, const char* format, ...) TL_PRINTF(3, 4);
void filename_setf(filename_t& f, const dirname_t& folder, const char* format, ...) TL_PRINTF(3, 4);
void filename_setv(filename_t& f, const char* format, va_list args) TL_PRINTF(2, 0);
void filename_setv(filename_t& f, const string_t& folder, const char* format, va_list args) TL_PRINTF(3, 0);
void filename_setv(filename_t& f, const dirname_t& folder, const char* format, va_list args) TL_PRINTF(3, 0);
// The running executable.
void filename_setexe(filename_t& f);
// A unique name "tl-xxxx-xxxx-xxxx-xxxx" in the system's temporary folder; empty on failure.
void filename_settemp(filename_t& f);
void filename_replace_dir(filename_t& f, const dirname_t& folder);
void filename_replace_dir(filename_t& f, const string_t& folder);
void filename_replace_name(filename_t& f, const string_t& name);
void filename_replace_name(filename_t& f, const char* name);
void filename_replace_stem(filename_t& f, const string_t& stem);
void filename_replace_stem(filename_t& f, const char* stem);
// A missing leading dot is added; an empty extension removes it.
void filename_replace_ext(filename_t& f, const string_t& ext);
void filename_replace_ext(filename_t& f, const char* ext);

}  // namespace tl
