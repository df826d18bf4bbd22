// The program's memory under a stream of logged External API requests:
// `vistrel4 --cli -a` as a child with its own HOME and ipc endpoints in the
// run's temporary folder, and a DEALER client that keeps a window of
// SetConfig requests open (each one logged at Info: received, set, replied).
//
//   LoggedApiRequests   50,000 requests; the child's RSS after the first
//                       1,000 (the baseline: start-up and warm-up done) and
//                       after all of them, as counters and as the ratio line
//                       "rss after 50000 logged API requests over after
//                       1000". Memory must not follow the amount logged.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"

extern char** environ;

namespace {

constexpr int TOTAL = 50000;
constexpr int BASELINE = 1000;
constexpr int WINDOW = 200;
constexpr int WAIT_MS = 60000;

double g_rss_baseline_mib = 0, g_rss_after_mib = 0;

double rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      in >> kib;
      return kib / 1024.0;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return 0;
}

struct program_t {
  pid_t pid = -1;
  std::string rep;

  bool start() {
    const std::string home = tlbench::temp_root() + "/apimemory";
    const std::string data = home + "/share/Vistrel 4";
    if (std::system(("mkdir -p '" + data + "'").c_str()) != 0) return false;
    rep = "ipc://" + home + "/rep";
    std::ofstream(data + "/vistrel4_options.json")
        << "{ \"apiServerEndpoint\": \"" << rep << "\", \"apiPublisherEndpoint\": \"ipc://" << home << "/pub\" }\n";
    std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/share",
                                    "XDG_CONFIG_HOME=" + home + "/config", "VISTREL4_SIMULATED_CAMERAS=0"};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("VISTREL4_", 0) != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = TL_VISTREL4_EXE, cli = "--cli", api = "-a";
    char* argv[] = {exe.data(), cli.data(), api.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log's lines on standard output are not what is measured.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool ok = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) pid = -1;
    return ok;
  }

  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
};

void LoggedApiRequests(benchmark::State& state) {
  program_t program;
  if (!program.start()) {
    state.SkipWithError("could not start vistrel4");
    return;
  }
  void* zctx = zmq_ctx_new();
  void* d = zmq_socket(zctx, ZMQ_DEALER);
  const int linger = 0, timeout = WAIT_MS;
  zmq_setsockopt(d, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(d, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
  zmq_connect(d, program.rep.c_str());
  const std::string request =
      "{\"msg_type\": \"Request\", \"msg_id\": \"SetConfig\", \"msg_seq_num\": 1, \"ConfigKey\": "
      "\"tl.resource_cache\", \"ConfigValue\": \"5\"}";
  auto send_one = [&] {
    zmq_send(d, "", 0, ZMQ_SNDMORE);
    zmq_send(d, request.data(), request.size(), 0);
  };
  // One frame for the delimiter, one for the reply.
  auto recv_one = [&] {
    char buf[4096];
    if (zmq_recv(d, buf, sizeof buf, 0) < 0) return false;
    int more = 0;
    size_t size = sizeof more;
    while (zmq_getsockopt(d, ZMQ_RCVMORE, &more, &size) == 0 && more)
      if (zmq_recv(d, buf, sizeof buf, 0) < 0) return false;
    return true;
  };
  for (auto _ : state) {
    // The first answer also waits out the program's start.
    send_one();
    int sent = 1, answered = 0;
    bool ok = recv_one();
    answered += ok ? 1 : 0;
    while (ok && answered < TOTAL) {
      while (sent < TOTAL && sent - answered < WINDOW) {
        send_one();
        ++sent;
      }
      ok = recv_one();
      if (!ok) break;
      ++answered;
      if (answered == BASELINE) g_rss_baseline_mib = rss_mib(program.pid);
      if (answered == TOTAL) g_rss_after_mib = rss_mib(program.pid);
    }
    if (!ok) state.SkipWithError("a reply did not come");
  }
  zmq_close(d);
  zmq_ctx_term(zctx);
  program.stop();
  state.counters["rss_after_1000_mib"] = g_rss_baseline_mib;
  state.counters["rss_after_50000_mib"] = g_rss_after_mib;
  state.SetItemsProcessed(TOTAL);
}
BENCHMARK(LoggedApiRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// After Google Benchmark's table and the time ratios, in their form.
void report() {
  if (g_rss_baseline_mib <= 0 || g_rss_after_mib <= 0) {
    std::printf("ratio rss after 50000 logged API requests over after 1000: not measured\n");
    return;
  }
  const double x = g_rss_after_mib / g_rss_baseline_mib;
  std::printf("ratio rss after 50000 logged API requests over after 1000: %.1fMiB/%.1fMiB = %.2f  (%+.1f MiB)\n",
              g_rss_after_mib, g_rss_baseline_mib, x, g_rss_after_mib - g_rss_baseline_mib);
  std::fflush(stdout);
}
TL_BENCH_TEARDOWN(report);

}  // namespace
