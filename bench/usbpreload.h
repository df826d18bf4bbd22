// For the benchmarks that drive the real libusb against the umockdev test
// bench: libusb must meet umockdev's preload library, which has to be in
// place when the process starts, so without it the program starts itself
// again with it (once). The including program defines TL_UMOCKDEV_PRELOAD.
//
// The restarted process also keeps the heap's large blocks for reuse (one
// arena, no trimming): the bench camera copies every transfer's bytes into
// blocks of tens of MiB on umockdev's thread, and whether the allocator maps
// those afresh each time (some runs it does, with ~6,000 page faults per
// 25 MB) must not decide a figure that is meant to measure the transport.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ptpusbcamera.h"

namespace tlbench {

// Runs before main: the preload library is only loaded at exec.
__attribute__((constructor)) inline void start_under_umockdev() {
  if (ptptest::usbbench::available()) {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return;
  }
  if (std::getenv("TL_BENCH_PRELOAD_TRIED")) return;
  setenv("TL_BENCH_PRELOAD_TRIED", "1", 1);
  setenv("LD_PRELOAD", TL_UMOCKDEV_PRELOAD, 1);
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    const size_t end = line.find('\0', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  std::fprintf(stderr, "cannot start under %s\n", TL_UMOCKDEV_PRELOAD);
}

}  // namespace tlbench
