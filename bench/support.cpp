// The one main of every benchmark program: see support.h.
#include "support.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tl/core/config.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"

namespace tlbench {
namespace {

// Collects the comparisons and hooks that other translation units register during static
// initialisation, then runs the benchmarks and prints one ratio line per comparison. The reporter
// stores each run's real time in nanoseconds under its short name, and after the last run the
// ratio printer looks both sides up by that name. Set-up hooks run once the runtime is up, and
// tear-down hooks run before the temporary folder is deleted and the runtime goes down.
struct ratio_t {
  std::string name, ours, baseline;
  double goal;
};

// Function-local statics: registrations run during static initialisation of
// the bench translation units, in no fixed order relative to this file.
std::vector<ratio_t>& ratios() {
  static std::vector<ratio_t> v;
  return v;
}
std::vector<hook_fn>& setups() {
  static std::vector<hook_fn> v;
  return v;
}
std::vector<hook_fn>& teardowns() {
  static std::vector<hook_fn> v;
  return v;
}
// Empty means that no temporary folder exists: temp_root fills it on first use and delete_root
// clears it again.
std::string& root() {
  static std::string r;
  return r;
}

// Runs may report in different units, so both sides of a ratio are brought to nanoseconds first:
// 2.5 ms becomes 2.5e6.
double to_ns(double t, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond: return t;
    case benchmark::kMicrosecond: return t * 1e3;
    case benchmark::kMillisecond: return t * 1e6;
    case benchmark::kSecond: return t * 1e9;
  }
  return t;
}

// Three significant digits in the largest unit that fits: 1234567 gives "1.23ms".
std::string format_ns(double ns) {
  char text[64];
  if (ns >= 1e9)
    snprintf(text, sizeof text, "%.3gs", ns / 1e9);
  else if (ns >= 1e6)
    snprintf(text, sizeof text, "%.3gms", ns / 1e6);
  else if (ns >= 1e3)
    snprintf(text, sizeof text, "%.3gus", ns / 1e3);
  else
    snprintf(text, sizeof text, "%.3gns", ns);
  return text;
}

// The console table as usual, plus the real time of every run by its short
// name; a median aggregate replaces the single repetitions.
class reporter_t : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal: piped output is read line by line.
  reporter_t() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  std::map<std::string, double> times;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A failed run leaves no time, so a ratio that needs it prints as not measured.
      if (run.error_occurred) continue;
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      const double ns = to_ns(run.GetAdjustedRealTime(), run.time_unit);
      // Other aggregates, such as the mean or the deviation, are ignored.
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          times[key] = ns;
          medians_[key] = true;
        }
      } else if (!medians_[key]) {
        times[key] = ns;
      }
    }
  }

 private:
  std::map<std::string, bool> medians_;
};

// A baseline "A+B" is the sum of its runs; false when one is missing.
bool lookup(const std::map<std::string, double>& times, const std::string& names, double& out) {
  out = 0;
  size_t start = 0;
  // "A+B" has size 3: the first pass takes "A" and moves start to 2, the second takes "B" and
  // moves it to 4, which ends the loop. With <=, an empty name is looked up too, and fails unless
  // a run has that key.
  while (start <= names.size()) {
    size_t plus = names.find('+', start);
    if (plus == std::string::npos) plus = names.size();
    auto it = times.find(names.substr(start, plus - start));
    if (it == times.end()) return false;
    out += it->second;
    start = plus + 1;
  }
  return true;
}

void print_ratios(const reporter_t& rep) {
  for (const ratio_t& r : ratios()) {
    double ours = 0, base = 0;
    // The check on base also keeps the division below from dividing by zero.
    if (!lookup(rep.times, r.ours, ours) || !lookup(rep.times, r.baseline, base) || base <= 0) {
      printf("ratio %s: not measured (%s / %s)\n", r.name.c_str(), r.ours.c_str(), r.baseline.c_str());
      continue;
    }
    const double x = ours / base;
    printf("ratio %s: %s/%s = %.2f", r.name.c_str(), format_ns(ours).c_str(), format_ns(base).c_str(), x);
    // With a goal of 1.20, a ratio of 1.25 is marked OVER.
    if (r.goal > 0) printf("  (goal <= %.2f%s)", r.goal, x > r.goal ? ", OVER" : "");
    printf("\n");
  }
  fflush(stdout);
}

void delete_root() {
  if (root().empty()) return;
  tl::string_t d;
  tl::string_init(d);
  tl::string_set(d, root().data(), root().size());
  tl::filesys_delete(d);
  tl::string_term(d);
  root().clear();
}

}  // namespace

int add_ratio(const char* name, const char* ours, const char* baseline, double goal) {
  ratios().push_back({name, ours, baseline, goal});
  return 0;
}
int add_setup(hook_fn fn) {
  setups().push_back(fn);
  return 0;
}
int add_teardown(hook_fn fn) {
  teardowns().push_back(fn);
  return 0;
}

void set_setting(const char* key, const char* value) {
  tl::config_t c;
  tl::config_init(c);
  tl::config_register(c, tl::string_make(key), tl::string_make(""));
  tl::config_set(c, tl::string_make(value));
  tl::config_term(c);
}

// Counts all threads of this process but not its children, so a benchmark takes the difference of
// two calls.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

const std::string& temp_root() {
  if (root().empty()) {
    // mkdtemp writes the final name into this array, so it must be writable. If it fails, the
    // result is an empty string and the next call tries again.
    char templ[] = "/tmp/tlbench-XXXXXX";
    if (mkdtemp(templ)) root() = templ;
  }
  return root();
}

}  // namespace tlbench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Leaves before the runtime is up, so there is nothing to tear down.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tl::init();
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
  for (tlbench::hook_fn fn : tlbench::setups()) fn();
  tlbench::reporter_t rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  tlbench::print_ratios(rep);
  auto& downs = tlbench::teardowns();
  // Hooks may still use the temporary folder here, as it is deleted only after the last one.
  for (auto it = downs.rbegin(); it != downs.rend(); ++it) (*it)();
  tlbench::delete_root();
  tl::term();
  return 0;
}
