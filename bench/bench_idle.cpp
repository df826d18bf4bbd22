// The desktop at rest: the process's CPU over 20 s while nothing happens,
// with 3 and with 128 simulated cameras, the Capture tab (the GPU display)
// in front against the Photos tab in front. Each run is a child of this
// program (so each starts the cameras afresh) under a virtual X server that
// the program starts itself under: the application context, the logic with
// its camera thread and one GUIApplication with its main window shown on
// the xcb platform with Mesa's software renderer, as `vistrel4` runs them;
// after every camera is connected and 3 s of settling, the tab is brought
// to the front and the CPU time of the whole process over the next 20 s is
// the run's time.
//
//   IdleCpu/<tab>/<cameras>   tab 0 Capture, 1 Photos; the time reported is
//                             CPU seconds over 20 s of wall time
// The ratios are Capture over Photos at each camera count (goal 1.2).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/app/mainwindow.h"
#include "guibench.h"
#include "logic.h"
#include "resources.h"
#include "support.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "xvfbbench.h"

namespace {

constexpr int MEASURE_S = 20;
constexpr int SETTLE_S = 3;
constexpr const char* CHILD = "TL_BENCH_IDLE_CHILD";

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN, "1366x768x24"); }

void run_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The child: the desktop as the program runs it, at rest; prints its CPU
// seconds over the measured time and ends.
void child() {
  const char* wanted = std::getenv(CHILD);
  if (!wanted) return;
  int tab = 0, cameras = 0;
  if (std::sscanf(wanted, "%d,%d", &tab, &cameras) != 2) _exit(2);
  guibench::private_home();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  appcontext_t ctx{nullptr};
  GUIApplication* app = guibench::start_desktop(ctx, std::to_string(cameras).c_str());
  for (int i = 0; i < 1200 && tl::grid_get_status(*appcontext_grid(ctx)).cameras_connected < uint32_t(cameras); ++i)
    run_for(100);
  if (tl::grid_get_status(*appcontext_grid(ctx)).cameras_connected < uint32_t(cameras)) _exit(3);
  QTabWidget* tabs = app->getWindow() ? app->getWindow()->findChild<QTabWidget*>() : nullptr;
  if (!tabs) _exit(4);
  const QString want = tab == 0 ? QStringLiteral("Capture") : QStringLiteral("Photos");
  int index = -1;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == want) index = i;
  if (index < 0) _exit(5);
  tabs->setCurrentIndex(index);
  run_for(SETTLE_S * 1000);
  const double before = tlbench::process_cpu_seconds();
  run_for(MEASURE_S * 1000);
  const double used = tlbench::process_cpu_seconds() - before;
  std::printf("idle-cpu-seconds %.4f\n", used);
  std::fflush(stdout);
  // The child's own settings and photos folder; the rest ends with the process.
  if (std::system(("rm -rf '" + tlbench::temp_root() + "'").c_str()) != 0) _exit(9);
  _exit(0);
}

TL_BENCH_SETUP(child);

// One child run; the CPU seconds it printed, or a negative value.
double measure(int tab, int cameras) {
  const std::string out = tlbench::temp_root() + "/idle-" + std::to_string(tab) + "-" + std::to_string(cameras);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::string wanted = std::to_string(tab) + "," + std::to_string(cameras);
    setenv(CHILD, wanted.c_str(), 1);
    if (!freopen(out.c_str(), "w", stdout)) _exit(6);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) _exit(7);
    char* args[] = {self, const_cast<char*>("--benchmark_filter=^$"), nullptr};
    execv(self, args);
    _exit(8);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The line may follow other output (a byte-order mark, a warning).
  std::ifstream in(out);
  std::string line;
  double seconds = -1;
  const std::string key = "idle-cpu-seconds ";
  while (std::getline(in, line)) {
    const size_t at = line.find(key);
    if (at != std::string::npos) seconds = std::atof(line.c_str() + at + key.size());
  }
  if (seconds < 0) {
    std::fprintf(stderr, "bench_idle: the child for tab %d, %d cameras ended with status %d\n", tab, cameras, status);
    std::ifstream again(out);
    std::string line;
    while (std::getline(again, line)) std::fprintf(stderr, "  %s\n", line.c_str());
  }
  return seconds;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

void IdleCpu(benchmark::State& state) {
  const int tab = int(state.range(0)), cameras = int(state.range(1));
  for (auto _ : state) {
    const double load = load_average();
    const double seconds = measure(tab, cameras);
    if (seconds < 0) {
      state.SkipWithError("the child did not measure");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["cpu_percent"] = seconds * 100.0 / MEASURE_S;
    state.counters["load"] = load;
  }
}
BENCHMARK(IdleCpu)
    ->ArgNames({"tab", "cameras"})
    ->Args({0, 3})
    ->Args({1, 3})
    ->Args({0, 128})
    ->Args({1, 128})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("idle CPU, Capture over Photos in front, 3 cameras", "IdleCpu/tab:0/cameras:3",
               "IdleCpu/tab:1/cameras:3", 1.2);
TL_BENCH_RATIO("idle CPU, Capture over Photos in front, 128 cameras", "IdleCpu/tab:0/cameras:128",
               "IdleCpu/tab:1/cameras:128", 1.2);

}  // namespace
