// The Shoot reply in a long session: `vistrel4` itself as a child with 128
// simulated cameras (programbench.h), the desktop on the benchmark's virtual
// X server (it starts itself under xvfb-run) against `vistrel4 --cli`. Each
// fills its session through its External API with Shoot All, every shot's
// photos saved before the next, until it holds 10,000 photos; then:
//
//   Reply/desktop:1, Reply/desktop:0   from sending Shoot All to its reply.
//   Counters reply_ms, saved_ms        the median reply, and from sending to
//                                      the shot's last photo saved;
//            fill_s                    the time the session took to fill.
//
// The ratio line is the desktop's reply over the headless program's: the
// window must not hold a shot's reply back, whatever the session holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programbench.h"
#include "support.h"
#include "xvfbbench.h"

namespace {

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr int CAMERAS = 128;
constexpr int SESSION = 10000;
constexpr int WAIT_S = 300;

std::string shoot_all(int seq) {
  return "{\"msg_type\": \"Request\", \"msg_id\": \"Shoot\", \"msg_seq_num\": " + std::to_string(seq) +
         ", \"CameraSelection\": \"All\"}";
}

// One Shoot All: the reply's and the last photo's times after the send, in
// milliseconds; false when either did not come or the reply says it failed.
bool shoot(programbench::program_t& program, programbench::client_t& client, int& shots, double& reply_ms,
           double& saved_ms) {
  const double sent = programbench::wall_ms_of_day();
  const std::string reply = client.ask(shoot_all(shots + 1), WAIT_S * 1000);
  reply_ms = programbench::wall_ms_of_day() - sent;
  if (reply.empty() || reply.find("\"msg_result\": false") != std::string::npos) return false;
  ++shots;
  const double last = program.wait_line(" saved: ", WAIT_S, size_t(CAMERAS) * size_t(shots));
  if (last < 0) return false;
  saved_ms = last + program.start_ms - sent;
  return true;
}

void Reply(benchmark::State& state) {
  const bool desktop = state.range(0) != 0;
  programbench::program_t program;
  if (!program.start(desktop ? "shoot-desktop" : "shoot-cli", desktop, CAMERAS)) {
    state.SkipWithError("could not start vistrel4");
    return;
  }
  if (program.wait_line("cameras: " + std::to_string(CAMERAS) + " connected", WAIT_S) < 0) {
    state.SkipWithError("the cameras did not all connect");
    return;
  }
  programbench::client_t client;
  client.open(program.rep);
  int shots = 0;
  double reply_ms = 0, saved_ms = 0;
  const double fill_start = programbench::wall_ms_of_day();
  while (CAMERAS * shots < SESSION) {
    if (!shoot(program, client, shots, reply_ms, saved_ms)) {
      state.SkipWithError("a shot's reply or photos did not come while the session filled");
      return;
    }
  }
  const double fill_s = (programbench::wall_ms_of_day() - fill_start) / 1000.0;
  std::vector<double> replies, saves;
  for (auto _ : state) {
    if (!shoot(program, client, shots, reply_ms, saved_ms)) {
      state.SkipWithError("a shot's reply or photos did not come");
      break;
    }
    replies.push_back(reply_ms);
    saves.push_back(saved_ms);
    state.SetIterationTime(reply_ms / 1000.0);
  }
  client.close();
  program.stop();
  std::system(("rm -rf '" + program.home + "'").c_str());
  state.counters["reply_ms"] = programbench::median(replies);
  state.counters["saved_ms"] = programbench::median(saves);
  state.counters["fill_s"] = fill_s;
  state.counters["session"] = double(CAMERAS * shots);
}
BENCHMARK(Reply)->ArgName("desktop")->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("Shoot reply at 10000 photos, desktop over headless", "Reply/desktop:1", "Reply/desktop:0", 1.5);

}  // namespace
