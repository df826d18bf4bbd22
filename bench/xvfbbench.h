// The desktop benchmarks that draw real GL frames run under a virtual X
// server on Mesa's software renderer: a program calls xvfbbench::restart
// from a constructor, which starts it again under xvfb-run (once) when there
// is no display, with its own arguments; `screen` ("1366x768x24") sizes the
// server's screen where the benchmark needs one size.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace xvfbbench {

inline void restart(const char* xvfb_run, const char* screen = nullptr) {
  if (std::getenv("DISPLAY") || std::getenv("TL_BENCH_XVFB_TRIED")) return;
  setenv("TL_BENCH_XVFB_TRIED", "1", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return;
  std::vector<char*> argv = {const_cast<char*>(xvfb_run), const_cast<char*>("-a")};
  static std::string screen_arg;
  if (screen) {
    screen_arg = std::string("-screen 0 ") + screen;
    argv.push_back(const_cast<char*>("-s"));
    argv.push_back(&screen_arg[0]);
  }
  argv.push_back(self);
  // The benchmark's own arguments follow; /proc/self/cmdline keeps them.
  static std::string line;
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) line.append(buf, n);
    std::fclose(f);
  }
  size_t at = line.find('\0');
  while (at != std::string::npos && at + 1 < line.size()) {
    argv.push_back(&line[at + 1]);
    at = line.find('\0', at + 1);
  }
  argv.push_back(nullptr);
  execv(xvfb_run, argv.data());
  std::fprintf(stderr, "%s: cannot start under %s\n", self, xvfb_run);
}

}  // namespace xvfbbench
