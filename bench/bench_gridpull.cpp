// The Master's cost per pulled photo as computers are added: every computer
// numbers its photos alike, so the Master holds VLP_1.jpg, VLP_1_1.jpg, ...
// one a computer, each a photo pulled earlier. One pulled photo is the
// transfer pass that names it (the files under its name told by the hashes
// the records keep), its request, and the save of its 4 MiB on the file
// worker with its hash and unique name, until it is complete; at 32
// computers against 4, in one run (goal: within 1.3x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridtransfer.h"

namespace {

using namespace tl;

constexpr int k_counts[] = {4, 32};
constexpr int NUM_GRIDS = int(sizeof k_counts / sizeof k_counts[0]);
constexpr size_t PHOTO_BYTES = 4 << 20;

// A computer that answers each request at once, without a body: the chunk
// the Master takes is handed to the transfer directly.
void ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

struct master_t {
  grid_t grid;
  std::string dir;
  std::vector<msgnode_t*> peers;
  gridphoto_t* pulled = nullptr;  // the newest computer's VLP_1
  buffer_t bytes;
};

struct state_t {
  master_t masters[NUM_GRIDS];
};
state_t* g = nullptr;

void setup_master(master_t& m, int computers) {
  grid_init(m.grid);
  grid_set_local_address(m.grid, string_make("10.0.0.1"), string_make("tcp://10.0.0.1:5555"));
  grid_open(m.grid);
  m.dir = tlbench::temp_root() + "/pull" + std::to_string(computers);
  filesys_mkdir(string_make(m.dir.c_str()));
  string_set(m.grid.options.camera.download_path, string_make(m.dir.c_str()));
  m.grid.options.transfer_size = PHOTO_BYTES;
  for (int c = 0; c < computers; ++c) {
    msgnode_t* peer = new msgnode_t;
    msgnode_init(*peer);
    msgnode_attach(*peer, ack, nullptr);
    m.peers.push_back(peer);
    const std::string address = "10.0.1." + std::to_string(c + 2);
    gridnode_t* node = grid_find_node(m.grid, string_make(address.c_str()), true);
    gridnode_attach(*node, string_make(""), msgnode_id(*peer), nullptr, nullptr, nullptr);
    node->status = GRIDNODESTATUS_Ready;
    const std::string bytes = pattern(PHOTO_BYTES, unsigned(c + 1));
    gridphoto_t* p = grid_find_photo(m.grid, string_make(("photo-" + address).c_str()), true);
    gridnode_link_photo(*node, p);
    p->photo.location = PHOTOLOCATION_LocalDisk;
    p->photo.is_image = true;
    p->photo.file_size = bytes.size();
    string_set(p->photo.computed_name, string_make("VLP_1.jpg"));
    string_set(p->photo.name, string_make("VLP_1.jpg"));
    buffer_t data;
    buffer_init(data);
    buffer_set(data, bytes.data(), bytes.size());
    compute_photo_hash(p->photo.hash, p->photo.name, data);
    if (c + 1 == computers) {
      m.pulled = p;
      buffer_init(m.bytes);
      buffer_set(m.bytes, data);
    } else {
      // Pulled in an earlier shot: its file here, under the next free name.
      string_scope name;
      filename_scope file;
      string_scope keep;
      save_photo_file(m.grid.options.camera.download_path, p->photo.computed_name, keep, data, name, file, nullptr);
      string_set(p->photo.name, name);
      filename_set(p->photo.file, file);
      string_set(p->local_hash, p->photo.hash);
      p->is_saved = true;
    }
    buffer_term(data);
  }
}

void setup() {
  g = new state_t;
  for (int i = 0; i < NUM_GRIDS; ++i) setup_master(g->masters[i], k_counts[i]);
}

void teardown() {
  for (master_t& m : g->masters) {
    for (gridnode_t* n : m.grid.nodes)
      if (n->target != 0) gridnode_detach(*n);
    grid_close(m.grid);
    grid_term(m.grid);
    msgchannel_pump(0, TIMEUNIT_Zero);
    for (msgnode_t* p : m.peers) {
      msgnode_detach(*p);
      msgnode_term(*p);
      delete p;
    }
    buffer_term(m.bytes);
  }
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_MasterPullSameNames(benchmark::State& state) {
  const int computers = int(state.range(0));
  master_t& m = g->masters[computers == k_counts[0] ? 0 : 1];
  gridphoto_t* q = m.pulled;
  for (auto _ : state) {
    gridtransfer_add_pending(m.grid, q);
    gridtransfer_update_pending(m.grid);  // names it: not here yet; asks its chunk
    if (q->transfer_status != GRIDTRANSFERSTATUS_InProgress) {
      state.SkipWithError("the photo did not start");
      break;
    }
    gridtransfer_end(m.grid, q, m.bytes);  // its bytes, whole, go to the file worker
    while (q->transfer_status == GRIDTRANSFERSTATUS_InProgress) msgchannel_pump(0, TIMEUNIT_Zero);
    gridtransfer_update_pending(m.grid);
    state.PauseTiming();
    // The next shot's photo of that computer, under the same name.
    if (filename_is_valid(q->photo.file)) filesys_delete(q->photo.file);
    q->is_saved = false;
    q->transfer_status = GRIDTRANSFERSTATUS_None;
    filename_clear(q->photo.file);
    string_set(q->photo.name, q->photo.computed_name);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_MasterPullSameNames)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

TL_BENCH_RATIO("master_pull_same_names_32_over_4", "BM_MasterPullSameNames/32", "BM_MasterPullSameNames/4", 1.3);
