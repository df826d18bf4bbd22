// The platform layer: where this system's folders are on Linux.
//
// Home honours HOME (so tests stay in their temporary home); application data is
// $XDG_DATA_HOME or ~/.local/share; the executable comes from /proc/self/exe;
// the bundle folder is the executable's folder and the resource folder is
// "resources" beside the executable, or <prefix>/share/vistrel4 for an install.
#pragma once

#include <string>

namespace tl {

std::string platform_home_dir();
// The user's own folder for the Home standard folder: SNAP_USER_COMMON inside a
// snap, else the home folder.
std::string platform_user_dir();
std::string platform_appdata_dir();
std::string platform_exe_path();
std::string platform_bundle_dir();
std::string platform_resource_dir();
std::string platform_temp_dir();
// Where installed programs live ("/usr/bin").
std::string platform_programs_dir();
std::string platform_os_name();     // kernel name, e.g. "Linux"
std::string platform_os_release();  // kernel release
// The platform's name in version lines ("linux-x64").
const char* platform_name();

// Process-wide settings made once at start-up (SIGPIPE ignored).
void platform_process_init();

}  // namespace tl
