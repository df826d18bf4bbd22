// One grid step with 8 peers and 64 cameras (8 a peer, Ready, with their
// fourteen property values set), against a bare walk over the same records
// that counts what the node and camera passes count and compares the
// warnings' fields with the first camera's. The full step has every pass to
// do (both change flags set, the ping, memory and bandwidth periods run
// out); the quiet step is the usual one between changes, where only the
// warnings are recomputed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "support.h"
#include "tl/core/msgsocket.h"
#include "tl/core/string.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridupdate.h"

namespace {

using namespace tl;

constexpr int NUM_PEERS = 8;
constexpr int CAMERAS_PER_PEER = 8;

bool sink_send(msgsocket_t&, const msg_t*, void*) { return true; }

grid_t* g = nullptr;

void setup() {
  g = new grid_t;
  grid_init(*g);
  grid_set_local_address(*g, string_make("10.0.0.1"), string_make("tcp://10.0.0.1:5555"));
  grid_open(*g);
  static int socket_tag = 0;
  for (int n = 0; n < NUM_PEERS; ++n) {
    const std::string key = "10.0.0." + std::to_string(n + 2);
    gridnode_t* node = grid_find_node(*g, string_make(key.c_str()), true);
    gridnode_attach(*node, string_make(("tcp://" + key + ":5555").c_str()), 0, sink_send, nullptr, &socket_tag);
    node->status = GRIDNODESTATUS_Ready;
    node->network_mode = GRIDNETWORKMODE_P2P;
    string_set(node->version, "v4.26");
    for (int c = 0; c < CAMERAS_PER_PEER; ++c) {
      const std::string ckey = "Nikon|D850|" + std::to_string(n * CAMERAS_PER_PEER + c);
      gridcamera_t* cam = grid_find_camera(*g, string_make(ckey.c_str()), true);
      cam->camera.status = CAMERASTATUS_Ready;
      cam->camera.batch_num = 7;
      cam->camera.power.source = CAMERAPOWERSOURCE_Battery;
      cam->camera.power.level = 80;
      for (unsigned p = 0; p < CAMERA_NUM_PROPERTIES; ++p)
        string_set(cam->camera.properties[p].value, ("value-" + std::to_string(p)).c_str());
      gridnode_link_camera(*node, cam);
    }
  }
  string_set(grid_local_node(*g)->version, "v4.26");
  grid_update(*g);  // the first step's one-off changes
  grid_update(*g);
}

void teardown() {
  for (gridnode_t* n : g->nodes)
    if (n != g->local_node && n->target != 0) gridnode_detach(*n);
  grid_close(*g);
  grid_term(*g);
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_GridUpdateFull(benchmark::State& state) {
  for (auto _ : state) {
    g->nodes_dirty = true;
    g->cameras_dirty = true;
    timer_stop(g->ping_timer);
    timer_stop(g->stats_timer);
    timer_stop(g->bandwidth_timer);
    grid_update(*g);
    // Nobody answers the pings; their headers would pile up.
    for (gridnode_t* n : g->nodes) array_clear(n->outstanding);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_GridUpdateQuiet(benchmark::State& state) {
  for (auto _ : state) grid_update(*g);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// What the passes must at least do: one look at every node and camera, the
// figures counted, each camera's fields compared with the first camera's.
void BM_BareWalk(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t connected_nodes = 0, connected = 0, lost = 0, mismatches = 0;
    for (const gridnode_t* n : g->nodes) {
      connected_nodes += n->status == GRIDNODESTATUS_Ready ? 1 : 0;
      for (const gridcamera_t* c : n->cameras) connected += camera_is_connected(c->camera) ? 1 : 0;
    }
    const camera_t* ref = nullptr;
    for (const gridcamera_t* gc : g->cameras) {
      const camera_t& c = gc->camera;
      lost += camera_is_lost(c) ? 1 : 0;
      if (!ref) {
        ref = &c;
        continue;
      }
      mismatches += c.batch_num != ref->batch_num ? 1 : 0;
      for (unsigned p = 0; p < CAMERA_NUM_PROPERTIES; ++p)
        mismatches += string_eq(c.properties[p].value, ref->properties[p].value) ? 0 : 1;
    }
    benchmark::DoNotOptimize(connected_nodes + connected + lost + mismatches);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_GridUpdateFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridUpdateQuiet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMicrosecond);

// A full step also builds and sends one NetworkPing to every peer and samples
// the process counters; the quiet one should stay close to a bare walk.
TL_BENCH_RATIO("grid_update_full_8x64", "BM_GridUpdateFull", "BM_BareWalk", 6.0);
TL_BENCH_RATIO("grid_update_quiet_8x64", "BM_GridUpdateQuiet", "BM_BareWalk", 2.0);
