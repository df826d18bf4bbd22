// Shared main of the benchmark programs, and the ratio lines they print.
//
// Every program links support.cpp, which brings the runtime up around the
// runs (with the log silenced, so figures are not the terminal's), runs the
// registered set-up and tear-down hooks, and after Google Benchmark's table
// prints one line per declared comparison:
//
//   ratio <name>: <ours>/<baseline> = <x>
//
// A ratio names its two benchmark runs as "Function" or "Function/args" (the
// run name without "/real_time" and the like); a baseline may be a sum
// "A+B". With --benchmark_repetitions the median of the repetitions is used.
#pragma once

#include <string>

namespace tlbench {

using hook_fn = void (*)();

// Registers a comparison; goal 0 means none. Returns a dummy for static use.
int add_ratio(const char* name, const char* ours, const char* baseline, double goal = 0);
// Runs after tl::init (set-up) and before tl::term (tear-down, in reverse).
int add_setup(hook_fn fn);
int add_teardown(hook_fn fn);

// A fresh folder under the system's temporary folder, made on first use and
// deleted with everything in it when the program ends.
const std::string& temp_root();

// Sets a runtime setting for what starts after (the simulated cameras' count
// and the like), as the command line would.
void set_setting(const char* key, const char* value);
// User and system CPU this process has used so far.
double process_cpu_seconds();

}  // namespace tlbench

#define TLBENCH_CAT2(a, b) a##b
#define TLBENCH_CAT(a, b) TLBENCH_CAT2(a, b)
#define TL_BENCH_RATIO(...) static const int TLBENCH_CAT(tlbench_ratio_, __LINE__) = ::tlbench::add_ratio(__VA_ARGS__)
#define TL_BENCH_SETUP(fn) static const int TLBENCH_CAT(tlbench_setup_, __LINE__) = ::tlbench::add_setup(fn)
#define TL_BENCH_TEARDOWN(fn) static const int TLBENCH_CAT(tlbench_teardown_, __LINE__) = ::tlbench::add_teardown(fn)
