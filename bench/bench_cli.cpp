// The command-line host's tick, in-process: the application context, the
// logic's start-up and the camera thread with 16 simulated cameras, as
// `vistrel4 --cli` runs them.
//
//   IdleTick     one tick with the host's 16 ms budget on an idle process;
//                against SleepLoop, a plain 16 ms sleep: the ratio is the
//                tick period over the sleep's, cpu_pct the process's CPU
//                over the wall time of each (the camera thread included).
//   Tick         one tick with no budget (only what is queued), with 16
//                simulated cameras on the camera thread; against Pump, the
//                message pump alone, the floor of any tick.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "appcontext.h"
#include "appinfo.h"
#include "logic.h"
#include "support.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/msgnode.h"
#include "tl/core/runtime.h"

namespace {

constexpr const char* NUM_CAMERAS = "16";

appcontext_t g_ctx{nullptr};
bool g_first_tick_done = false;

void setup() {
  // Settings and the log go to the benchmark's own folder, never the user's.
  const std::string home = tlbench::temp_root() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  appinfo_set(vistrel4_appinfo);
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, 0);
  tlbench::set_setting("tlcamera.num_test_devices", NUM_CAMERAS);
  appcontext_init(g_ctx);
  logic_start(*appcontext_logic(g_ctx));
  // The options reset brought the default log levels back.
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
}

void teardown() {
  logic_stop(*appcontext_logic(g_ctx));
  appcontext_term(g_ctx);
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

logic_t& logic() {
  logic_t& l = *appcontext_logic(g_ctx);
  if (!g_first_tick_done) {
    // The first tick starts the camera thread; it is not what is measured.
    logic_update(l, 0, tl::TIMEUNIT_Zero);
    g_first_tick_done = true;
  }
  return l;
}

void report_cpu(benchmark::State& state, double cpu0, std::chrono::steady_clock::time_point t0) {
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["cpu_pct"] = wall > 0 ? 100.0 * (tlbench::process_cpu_seconds() - cpu0) / wall : 0.0;
  state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void IdleTick(benchmark::State& state) {
  logic_t& l = logic();
  const double cpu0 = tlbench::process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(logic_update(l, 16, tl::TIMEUNIT_Milliseconds));
  report_cpu(state, cpu0, t0);
}
BENCHMARK(IdleTick)->UseRealTime()->Unit(benchmark::kMillisecond);

void SleepLoop(benchmark::State& state) {
  logic();  // the same process: the camera thread runs here too
  const double cpu0 = tlbench::process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  report_cpu(state, cpu0, t0);
}
BENCHMARK(SleepLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

void Tick(benchmark::State& state) {
  logic_t& l = logic();
  for (auto _ : state) benchmark::DoNotOptimize(logic_update(l, 0, tl::TIMEUNIT_Zero));
}
BENCHMARK(Tick)->Unit(benchmark::kMicrosecond);

void Pump(benchmark::State& state) {
  logic();
  for (auto _ : state) tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
}
BENCHMARK(Pump)->Unit(benchmark::kMicrosecond);

TL_BENCH_RATIO("idle CLI tick period over a 16 ms sleep", "IdleTick", "SleepLoop", 1.1);
TL_BENCH_RATIO("tick with 16 simulated cameras over the bare pump", "Tick", "Pump");

}  // namespace
