/*
 * Scans the command line once into a single static record, which the accessors then read without
 * locking. Arguments are handled from left to right, so an option that ends the process leaves
 * those after it unread, while an unknown one is reported and skipped.
 */
#include "arguments.h"

#include <cstdio>
#include <cstring>

#include "appinfo.h"
#include "tl/core/log.h"
#include "tl/core/platform.h"

namespace {

struct arguments_t {
  int argc;
  char** argv;
  const char* program;
  bool cli;
  bool grid;
  bool api;
  bool lightroom;
  bool minimised;
  bool test;
  const char* auto_script;
};

arguments_t g_args;

const char k_help[] =
    "Usage: %s [options]\nOptions:\n  -c, --cli        Run in CLI mode\n  -g, --grid       Enable GRID networking\n"
    "  -a, --api        Enable External API\n  -l, --lightroom  Enable Lightroom plugin support\n"
    "  -m, --minimised  Start minimised to System Tray\n  -r, --run        Specifies a script file to run immediately\n"
    "  -v, --version    Print version number and exit\n  -h, --help       Show this help message and exit\n";

bool is(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

}  // namespace

bool arguments_parse(int argc, char** argv) {
  // Starts from zeros, so a repeated parse keeps no earlier flag and an empty command line leaves
  // every option off.
  g_args = arguments_t{};
  g_args.argc = argc;
  g_args.argv = argv;
  if (argc <= 0 || argv == nullptr) return true;
  g_args.program = argv[0];
  // Null when no product record is registered yet; the texts below then print empty.
  const appinfo_t* info = appinfo_get();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (is(arg, "-c", "--cli")) {
      g_args.cli = true;
    } else if (is(arg, "-g", "--grid")) {
      g_args.grid = true;
    } else if (is(arg, "-a", "--api")) {
      g_args.api = true;
    } else if (is(arg, "-l", "--lightroom")) {
      g_args.lightroom = true;
    } else if (is(arg, "-m", "--minimised")) {
      g_args.minimised = true;
    } else if (is(arg, "-t", "--test")) {
      g_args.test = true;
    } else if (is(arg, "-r", "--run")) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        std::printf("No value specified for parameter: %s\n", arg);
        return false;
      }
      // Takes the next argument as it stands, even one that looks like an option: "-r -c" stores
      // "-c" as the script and leaves CLI mode off.
      g_args.auto_script = argv[++i];
    } else if (is(arg, "-v", "--version")) {
      std::printf("%s (%s) %s %s\n", info ? tl::string_cstr(info->name) : "",
                  info ? tl::string_cstr(info->bundle_id) : "", tl::platform_name(),
                  info ? tl::string_cstr(info->version) : "");
      return false;
    } else if (is(arg, "-h", "--help")) {
      std::printf(k_help, info ? tl::string_cstr(info->cname) : "");
      return false;
    } else {
      std::printf("Ignoring unknown parameter: %s\n", arg);
    }
  }
  return true;
}

// Qt keeps this reference and may lower the count as it removes its own options, so it has to
// refer to static storage, not to a local copy.
int& arguments_argc() { return g_args.argc; }
char** arguments_argv() { return g_args.argv; }
const char* arguments_program() { return g_args.program; }
bool arguments_cli() { return g_args.cli; }
bool arguments_grid() { return g_args.grid; }
bool arguments_api() { return g_args.api; }
bool arguments_lightroom() { return g_args.lightroom; }
bool arguments_minimised() { return g_args.minimised; }
bool arguments_test() { return g_args.test; }
const char* arguments_auto_script() { return g_args.auto_script; }

void identify_os() {
  // Temporary strings last until the call ends, so the c_str pointers stay valid while the line is
  // formatted.
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "identified OS: %s %s", tl::platform_os_name().c_str(),
                 tl::platform_os_release().c_str());
}
