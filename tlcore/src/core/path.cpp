// Folder and file names: lexical normalisation and the split rules.
//
// Backslashes become '/' before normalising, so a path given with either
// separator ends up normalised. Boost 1.74 keeps a leading "./" that the
// normalisation rules drop; it is removed here.
//
// [SECTION] Folder names
// [SECTION] File names
#include <boost/filesystem.hpp>
#include <cstring>
#include <exception>
#include <string>

#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/platform.h"
#include "tl/core/scratch.h"

namespace tl {

// Turns path text into normalised folder and file names and keeps a file name's parts in step with
// its full path. Input goes through normalise, then a folder loses its trailing separator, while a
// file name is split into folder, name, stem and extension. The full string has to be stored
// before the parts, because name and extension may be views into its block. Operations that build
// standard strings run inside guarded, so a throw ends in the log and not at the caller. The
// replace functions build the new path from the current parts and then split it again.
TL_ENUM_DEFINE(standardpath, STANDARDPATH, TL_STANDARDPATH_LIST, Plain)

namespace fs = boost::filesystem;

namespace {

// Resolves inner "." and ".." by text alone, without looking at the disk or at links: "a/b/../c"
// gives "a/c". The loop turns "./x" into "x", and its size test keeps it from stripping the text
// down to nothing. Empty text stays empty, which callers use as the sign to clear.
std::string normalise(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  std::string out = fs::path(text).lexically_normal().string();
  while (out.size() > 2 && out[0] == '.' && out[1] == '/') out.erase(0, 2);
  return out;
}

// A trailing separator shows as a final "." component; a folder name drops it.
void drop_final_dot(std::string& path) {
  // "photos/." has 8 characters and is cut to 6, "photos". "/." would be cut to nothing, so the
  // root is put back as "/". A lone "." is too short for the test and stays.
  size_t n = path.size();
  if (n >= 2 && path[n - 1] == '.' && path[n - 2] == '/') {
    path.resize(n - 2);
    if (path.empty()) path = "/";
  }
}

// Boost 1.74 appends even a name that starts with a separator: "a" and "/b" give "a/b", where
// std::filesystem would give "/b". An empty folder gives the name alone.
std::string join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

void set_dir_normalised(dirname_t& d, std::string path) {
  drop_final_dot(path);
  string_set(d.str, path);
}

// A part that ends the path is a view into the path's own block.
void set_tail(string_t& part, const string_t& path, const std::string& text) {
  // For "a/b.txt" and the text "b.txt", n is 7 and m is 5, so the part starts at offset 2. Text
  // that is empty or does not match the end of the path is stored on its own.
  const size_t n = string_length(path), m = text.size();
  if (m != 0 && m <= n && std::memcmp(string_cstr(path) + (n - m), text.data(), m) == 0)
    string_settail(part, path, n - m);
  else
    string_set(part, text);
}

// Expects f.str to hold path already, since set_tail compares against it. The extension keeps its
// dot and starts at the last one: "a.tar.gz" splits into the stem "a.tar" and the extension ".gz".
// The folder is not touched here.
void set_parts(filename_t& f, const std::string& path) {
  fs::path p(path);
  const std::string ext = p.extension().string();
  set_tail(f.name, f.str, p.filename().string());
  if (ext.empty())
    string_set(f.stem, f.name);
  else
    string_set(f.stem, p.stem().string());
  set_tail(f.ext, f.str, ext);
}

// All five parts from a normalised path.
void set_all(filename_t& f, const std::string& path) {
  string_set(f.str, path);
  // A bare "b.jpg" has no parent path, so its folder becomes empty, not ".".
  set_dir_normalised(f.dir, normalise(fs::path(path).parent_path().string()));
  set_parts(f, path);
}

void log_failure(const char* what, const std::exception* e) {
  log_writef(LOGLEVEL_Error, LOGMODULE_General, "path error in %s: %s", what, e ? e->what() : "unknown");
}

// Runs a path operation; a throw (only allocation failure can) empties nothing
// more and is logged.
template <class F>
void guarded(const char* what, F&& fn) {
  // Nothing is rolled back: the target keeps whatever was written before the throw, and the caller
  // gets no sign beyond the log.
  try {
    fn();
  } catch (const std::exception& e) {
    log_failure(what, &e);
  } catch (...) {
    log_failure(what, nullptr);
  }
}

}  // namespace

// ---- [SECTION] Folder names ---------------------------------------------------------------------

void dirname_init(dirname_t& d) { string_init(d.str); }
void dirname_term(dirname_t& d) { string_term(d.str); }
void dirname_clear(dirname_t& d) { string_clear(d.str); }

void dirname_set(dirname_t& d, const string_t& path) {
  guarded("dirname_set", [&] {
    std::string n = normalise(string_bytes(path));
    // Leaves the lambda, not just the branch; the folder is empty afterwards.
    if (n.empty()) return string_clear(d.str);
    set_dir_normalised(d, n);
  });
}

void dirname_set(dirname_t& d, const char* path) {
  guarded("dirname_set", [&] {
    std::string n = normalise(path ? path : "");
    if (n.empty()) return string_clear(d.str);
    set_dir_normalised(d, n);
  });
}

// The other folder is normalised already, so its string is taken as it is.
void dirname_set(dirname_t& d, const dirname_t& other) {
  if (&d != &other) string_set(d.str, other.str);
}

// d is overwritten with base before sub is read, so sub must not be d's own string. The overloads
// below work in the same order.
void dirname_set(dirname_t& d, const string_t& base, const string_t& sub) {
  dirname_set(d, base);
  dirname_append(d, sub);
}

void dirname_set(dirname_t& d, const dirname_t& base, const string_t& sub) {
  dirname_set(d, base);
  dirname_append(d, sub);
}

void dirname_set(dirname_t& d, const dirname_t& base, const char* sub) {
  dirname_set(d, base);
  dirname_append(d, sub);
}

// The joined path is normalised as a whole, so ".." in sub climbs out of d: "a/b" with "../c"
// gives "a/c". An empty sub leaves the folder as it is.
void dirname_append(dirname_t& d, const string_t& sub) {
  guarded("dirname_append", [&] { set_dir_normalised(d, normalise(join(string_bytes(d.str), string_bytes(sub)))); });
}

void dirname_append(dirname_t& d, const char* sub) {
  guarded("dirname_append", [&] { set_dir_normalised(d, normalise(join(string_bytes(d.str), sub ? sub : ""))); });
}

void dirname_set_ProgramFiles(dirname_t& d) {
  // The outer guard covers the platform call, which runs before the inner dirname_set has set up
  // its own.
  guarded("dirname_set", [&] { dirname_set(d, platform_programs_dir().c_str()); });
}

// Temp, an unknown value and a failed query of the current folder leave d unchanged, so the caller
// should start from a d whose old value is acceptable.
void dirname_set(dirname_t& d, standardpath_t which) {
  switch (which) {
    case STANDARDPATH_Home: guarded("dirname_set", [&] { dirname_set(d, platform_user_dir().c_str()); }); break;
    case STANDARDPATH_Exe: {
      filename_scope exe;
      filename_setexe(exe);
      // The program's folder is the folder part of its full path, already normalised by
      // filename_setexe.
      dirname_set(d, exe->dir);
      break;
    }
    case STANDARDPATH_Temp:
      // Temporary files come from filename_settemp.
      TL_ASSERT_MSG(false, "0");
      break;
    case STANDARDPATH_Current:
      guarded("dirname_set", [&] {
        boost::system::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) dirname_set(d, cwd.string().c_str());
      });
      break;
    case STANDARDPATH_AppData: guarded("dirname_set", [&] { dirname_set(d, platform_appdata_dir().c_str()); }); break;
    case STANDARDPATH_AppBundle: guarded("dirname_set", [&] { dirname_set(d, platform_bundle_dir().c_str()); }); break;
    case STANDARDPATH_AppResource:
      guarded("dirname_set", [&] { dirname_set(d, platform_resource_dir().c_str()); });
      break;
    case STANDARDPATH_ProgramFiles: dirname_set_ProgramFiles(d); break;
    default: break;
  }
}

// ---- [SECTION] File names -----------------------------------------------------------------------

void filename_init(filename_t& f) {
  string_init(f.str);
  dirname_init(f.dir);
  string_init(f.name);
  string_init(f.stem);
  string_init(f.ext);
}

void filename_term(filename_t& f) {
  string_term(f.str);
  dirname_term(f.dir);
  string_term(f.name);
  string_term(f.stem);
  string_term(f.ext);
}

// An empty file name is also how the setters report a path they cannot use.
void filename_clear(filename_t& f) {
  string_clear(f.str);
  dirname_clear(f.dir);
  string_clear(f.name);
  string_clear(f.stem);
  string_clear(f.ext);
}

namespace {
void filename_set_std(filename_t& f, const std::string& path) {
  guarded("filename_set", [&] {
    std::string n = normalise(path);
    // Boost 1.74 counts a leading dot as the start of the extension, so ".profile" has an empty
    // stem and clears f here. filename_join_std has no such test and accepts that name inside a
    // folder.
    if (n.empty() || fs::path(n).stem().empty()) return filename_clear(f);
    set_all(f, n);
  });
}
void filename_join_std(filename_t& f, const std::string& folder, const std::string& name) {
  guarded("filename_set", [&] {
    std::string n = normalise(join(folder, name));
    if (n.empty()) return filename_clear(f);
    set_all(f, n);
  });
}
}  // namespace

void filename_set(filename_t& f, const string_t& path) {
  if (string_is_empty(path)) return filename_clear(f);
  // filename_set_std guards its own work; this guard is for making the std::string argument.
  guarded("filename_set", [&] { filename_set_std(f, string_bytes(path)); });
}

void filename_set(filename_t& f, const char* path) {
  if (!path || !*path) return filename_clear(f);
  guarded("filename_set", [&] { filename_set_std(f, path); });
}

// Copies the parts one by one without normalising or splitting again, as the other name has been
// through both.
void filename_set(filename_t& f, const filename_t& other) {
  if (&f == &other) return;
  string_set(f.str, other.str);
  string_set(f.dir.str, other.dir.str);
  string_set(f.name, other.name);
  string_set(f.stem, other.stem);
  string_set(f.ext, other.ext);
}

void filename_set(filename_t& f, const string_t& folder, const string_t& name) {
  guarded("filename_set", [&] { filename_join_std(f, string_bytes(folder), string_bytes(name)); });
  // Files of one folder hold its name once.
  string_share(f.dir.str, folder);
}

void filename_set(filename_t& f, const dirname_t& folder, const string_t& name) { filename_set(f, folder.str, name); }

void filename_set(filename_t& f, const dirname_t& folder, const char* name) {
  guarded("filename_set", [&] { filename_join_std(f, string_bytes(folder.str), name ? name : ""); });
  string_share(f.dir.str, folder.str);
}

// The text is formatted into the scratch string before f changes, so the arguments may point into
// f's own parts. The va_list is used up here, and ending it is left to the caller.
void filename_setv(filename_t& f, const char* format, va_list args) {
  scratch_t s;
  string_setv(s, format, args);
  filename_set(f, s.str);
}

void filename_setv(filename_t& f, const string_t& folder, const char* format, va_list args) {
  scratch_t s;
  string_setv(s, format, args);
  filename_set(f, folder, s.str);
}

void filename_setv(filename_t& f, const dirname_t& folder, const char* format, va_list args) {
  scratch_t s;
  string_setv(s, format, args);
  filename_set(f, folder.str, s.str);
}

void filename_setf(filename_t& f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  filename_setv(f, format, args);
  va_end(args);
}

void filename_setf(filename_t& f, const string_t& folder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  filename_setv(f, folder, format, args);
  va_end(args);
}

void filename_setf(filename_t& f, const dirname_t& folder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  filename_setv(f, folder, format, args);
  va_end(args);
}

void filename_setexe(filename_t& f) {
  guarded("filename_setexe", [&] { filename_set_std(f, platform_exe_path()); });
}

// Makes up a name in the system's temporary folder but creates no file. Clearing first means that
// a failed lookup leaves f empty and not at its old path.
void filename_settemp(filename_t& f) {
  filename_clear(f);
  guarded("filename_settemp", [&] {
    boost::system::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) return;
    // Each % becomes a random hexadecimal digit, 16 in all. The pattern has no dot, so the name
    // has no extension.
    fs::path name = fs::unique_path("tl-%%%%-%%%%-%%%%-%%%%", ec);
    if (ec) return;
    filename_set_std(f, (dir / name).string());
  });
}

void filename_replace_dir(filename_t& f, const string_t& folder) {
  guarded("filename_replace_dir", [&] {
    // The whole new path is built before f.str is replaced, because f.name may be a view into the
    // old one. "a/b.jpg" moved to "c/d" gives "c/d/b.jpg".
    std::string n = normalise(join(normalise(string_bytes(folder)), string_bytes(f.name)));
    string_set(f.str, n);
    set_dir_normalised(f.dir, normalise(fs::path(n).parent_path().string()));
    set_parts(f, n);
  });
}

void filename_replace_dir(filename_t& f, const dirname_t& folder) { filename_replace_dir(f, folder.str); }

namespace {
// The folder part is not worked out again, so name should be a plain file name without separators;
// otherwise f.dir would no longer match f.str.
void replace_name_std(filename_t& f, const std::string& name) {
  guarded("filename_replace_name", [&] {
    std::string n = normalise(join(string_bytes(f.dir.str), name));
    string_set(f.str, n);
    set_parts(f, n);
  });
}
void replace_ext_std(filename_t& f, const std::string& ext) {
  guarded("filename_replace_ext", [&] {
    fs::path p(string_bytes(f.str));
    // Boost adds the dot if ext lacks it, so "png" and ".png" both turn "a.jpg" into "a.png". An
    // empty ext removes the extension. The last component alone changes, so f.dir stays valid.
    p.replace_extension(ext);
    std::string n = normalise(p.string());
    string_set(f.str, n);
    set_parts(f, n);
  });
}
}  // namespace

void filename_replace_name(filename_t& f, const string_t& name) { replace_name_std(f, string_bytes(name)); }
void filename_replace_name(filename_t& f, const char* name) { replace_name_std(f, name ? name : ""); }

// The stored extension brings its own dot: the stem "b" on "a.jpg" gives "b" plus ".jpg".
void filename_replace_stem(filename_t& f, const string_t& stem) {
  guarded("filename_replace_stem", [&] { replace_name_std(f, string_bytes(stem) + string_bytes(f.ext)); });
}
void filename_replace_stem(filename_t& f, const char* stem) {
  guarded("filename_replace_stem", [&] { replace_name_std(f, std::string(stem ? stem : "") + string_bytes(f.ext)); });
}

void filename_replace_ext(filename_t& f, const string_t& ext) { replace_ext_std(f, string_bytes(ext)); }
void filename_replace_ext(filename_t& f, const char* ext) { replace_ext_std(f, ext ? ext : ""); }

// Finds the extension by the same rule as set_parts, without allocating. "a.tar.gz" gives 5, the
// place of its last dot, and ".profile" gives 0. A result equal to length means no extension,
// which is also the answer for a null name, "." and "..".
size_t name_ext_offset(const char* name, size_t length) {
  if (!name || (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return length;
  // i runs one above the index it tests, so the unsigned counter can stop at zero without
  // wrapping.
  for (size_t i = length; i > 0; --i)
    if (name[i - 1] == '.') return i - 1;
  return length;
}

}  // namespace tl
