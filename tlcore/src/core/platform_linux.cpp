// Linux folders and process settings.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tl/core/platform.h"

namespace tl {

namespace {
// An unset variable and one set to nothing both come back empty, so callers need only test
// empty().
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
// "/usr/bin" gives "/usr", "/usr" gives "/", and a path without a slash gives an empty string.
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
// stat follows symbolic links, so a link to a folder counts as one.
bool is_dir(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string platform_home_dir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  struct passwd pw, *result = nullptr;
  std::vector<char> buf(16384);
  // getpwuid_r also returns 0 when the user has no entry, leaving result null, hence the separate
  // test. pw_dir points into buf and is copied into the returned string before buf goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

std::string platform_user_dir() {
  std::string snap = env("SNAP_USER_COMMON");
  if (!snap.empty() && snap[0] == '/') return snap;
  return platform_home_dir();
}

std::string platform_appdata_dir() {
  std::string xdg = env("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = platform_home_dir();
  // A home of "/" is dropped so that the result is "/.local/share", without a doubled slash.
  return (home == "/" ? std::string() : home) + "/.local/share";
}

std::string platform_exe_path() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating NUL, so the length must come from n.
  return std::string(buf.data(), size_t(n));
}

std::string platform_bundle_dir() { return parent_of(platform_exe_path()); }

std::string platform_resource_dir() {
  std::string exe_dir = platform_bundle_dir();
  std::string beside = exe_dir + "/resources";
  if (is_dir(beside)) return beside;
  // Installed: <prefix>/bin/vistrel4 with resources in <prefix>/share/vistrel4.
  std::string installed = parent_of(exe_dir) + "/share/vistrel4";
  if (is_dir(installed)) return installed;
  // Neither folder exists: the caller still gets a path, but one that cannot be opened.
  return beside;
}

std::string platform_temp_dir() {
  std::string t = env("TMPDIR");
  // A relative value would change meaning with the working directory, so it falls through to
  // "/tmp".
  if (!t.empty() && t[0] == '/') return t;
  return "/tmp";
}

std::string platform_programs_dir() { return "/usr/bin"; }

std::string platform_os_name() {
  struct utsname u;
  return uname(&u) == 0 ? std::string(u.sysname) : std::string("Linux");
}

std::string platform_os_release() {
  struct utsname u;
  return uname(&u) == 0 ? std::string(u.release) : std::string();
}

const char* platform_name() { return "linux-x64"; }

// Such writes then fail with EPIPE, which the writer sees as an ordinary error. The setting holds
// for the whole process.
void platform_process_init() {
  // A closed standard-output pipe or peer socket must not end the process.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace tl
