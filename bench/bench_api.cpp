// The External API in-process: a ZeroMQ REQ client against the program's REP
// socket on one thread, each request read by the External API's receive
// step, converted and answered by the hub (NetworkPing through the grid and
// back), and the reply read by the client.
//
//   SetConfig, NetworkPing   requests per second; against BareRoundTrip, a
//                            plain libzmq REQ/REP round trip of the same
//                            bytes on the same kind of endpoint.
//   PhotoUpdated             one PhotoUpdated event from the grid to the
//                            PUB socket and a subscriber; against
//                            PhotoUpdatedJson, the event's JSON conversion
//                            alone: the ratio is the JSON's share of the cost.
#include <benchmark/benchmark.h>
#include <zmq.h>

#include <cstdlib>
#include <string>

#include "api.h"
#include "apibench.h"
#include "appcontext.h"
#include "appenums.h"
#include "externalapi.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/msgjson.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

namespace {

appcontext_t g_ctx{nullptr};
apibench::client_t g_client;
void* g_sub = nullptr;
std::string g_dir;

const std::string k_setconfig =
    "{\"msg_type\": \"Request\", \"msg_id\": \"SetConfig\", \"msg_seq_num\": 1, \"ConfigKey\": \"tl.resource_cache\", "
    "\"ConfigValue\": \"5\"}";
const std::string k_ping =
    "{\"msg_type\": \"Request\", \"msg_id\": \"NetworkPing\", \"msg_seq_num\": 1, \"NetworkTimestamp\": 5}";

void setup() {
  g_dir = tlbench::temp_root();
  appvocabularies_register();
  appcontext_init(g_ctx);
  apibench::open(g_ctx, g_dir, g_client);
  g_sub = zmq_socket(g_client.zctx, ZMQ_SUB);
  zmq_setsockopt(g_sub, ZMQ_SUBSCRIBE, "", 0);
  zmq_connect(g_sub, ("ipc://" + g_dir + "/pub").c_str());
}

void teardown() {
  apibench::close(g_ctx, g_client, {g_sub});
  appcontext_term(g_ctx);
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void round_trip(benchmark::State& state, const std::string& request) {
  for (auto _ : state) benchmark::DoNotOptimize(apibench::round_trip(g_ctx, g_client, request.data(), request.size()));
  state.SetItemsProcessed(state.iterations());
}

void SetConfig(benchmark::State& state) { round_trip(state, k_setconfig); }
BENCHMARK(SetConfig);

void NetworkPing(benchmark::State& state) { round_trip(state, k_ping); }
BENCHMARK(NetworkPing);

void BareRoundTrip(benchmark::State& state) {
  void* ctx = zmq_ctx_new();
  const std::string endpoint = "ipc://" + g_dir + "/bare";
  void* rep = zmq_socket(ctx, ZMQ_REP);
  void* req = zmq_socket(ctx, ZMQ_REQ);
  zmq_bind(rep, endpoint.c_str());
  zmq_connect(req, endpoint.c_str());
  // A reply of the size ours has.
  const std::string answer(180, 'x');
  char buf[4096];
  for (auto _ : state) {
    zmq_send(req, k_ping.data(), k_ping.size(), 0);
    int n = -1;
    while (n < 0) {
      n = zmq_recv(rep, buf, sizeof buf, ZMQ_DONTWAIT);
      if (n >= 0) zmq_send(rep, answer.data(), answer.size(), 0);
    }
    n = -1;
    while (n < 0) n = zmq_recv(req, buf, sizeof buf, ZMQ_DONTWAIT);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
  const int linger = 0;
  for (void* s : {rep, req}) {
    zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(s);
  }
  zmq_ctx_term(ctx);
}
BENCHMARK(BareRoundTrip);

tl::gridphoto_t* photo() {
  tl::grid_t& grid = *appcontext_grid(g_ctx);
  tl::gridphoto_t* p = tl::grid_find_photo(grid, tl::string_make("bench-photo-0001"), true);
  tl::string_set(p->photo.name, "IMG_0001.JPG");
  tl::string_set(p->photo.owner, "bench-camera");
  p->photo.file_size = 24000000;
  return p;
}

void PhotoUpdated(benchmark::State& state) {
  tl::grid_t& grid = *appcontext_grid(g_ctx);
  tl::gridphoto_t* p = photo();
  externalapi_t& ext = *appcontext_externalapi(g_ctx);
  char buf[8192];
  uint64_t received = 0;
  const uint32_t before = ext.events_published;
  for (auto _ : state) {
    tl::gridtask_photo_updated(grid, p, true);
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    while (zmq_recv(g_sub, buf, sizeof buf, ZMQ_DONTWAIT) >= 0) ++received;
  }
  state.SetItemsProcessed(int64_t(ext.events_published - before));
  state.counters["received"] = double(received);
}
BENCHMARK(PhotoUpdated);

// The same event's JSON text, from the message the grid publishes.
void PhotoUpdatedJson(benchmark::State& state) {
  tl::grid_t& grid = *appcontext_grid(g_ctx);
  tl::gridphoto_t* p = photo();
  tl::msgbuilder_t& b = grid.msgbuilder;
  tl::msgbuilder_lock(b);
  tl::msg_t* msg = nullptr;
  tl::gridmsg_begin(grid, b, tl::GRIDMSG_PhotoUpdated);
  tl::gridmsg_add_PhotoInfo(grid, b, *p);
  tl::gridmsg_end(grid, b, tl::MSGTYPE_Event, &msg);
  tl::jsonbuilder_t json;
  tl::jsonbuilder_init(json);
  size_t bytes = 0;
  for (auto _ : state) {
    tl::jsonbuilder_lock(json);
    bytes = tl::string_length(tl::jsonbuilder_convert(json, msg, false));
    tl::jsonbuilder_unlock(json);
    benchmark::DoNotOptimize(bytes);
  }
  tl::msgbuilder_unlock(b);
  tl::jsonbuilder_term(json);
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(PhotoUpdatedJson);

TL_BENCH_RATIO("setconfig_vs_bare_roundtrip", "SetConfig", "BareRoundTrip");
TL_BENCH_RATIO("networkping_vs_bare_roundtrip", "NetworkPing", "BareRoundTrip");
TL_BENCH_RATIO("photoupdated_json_share", "PhotoUpdatedJson", "PhotoUpdated");

}  // namespace
