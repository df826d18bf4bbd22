// The grid's outgoing side. A Shoot of All from an in-process relay fanned out
// to N = 1, 8, 32, 64 and 128 in-process peers that answer at once, until the relay
// has its one answer (dispatch, routing, N sends, N replies gathered by the
// task), against N bare request/reply round trips on the same bus. And a
// Synchronise of 10,000 photos: the peer-form reply built and applied on the
// asking grid, against writing and reading the same photo records with a
// bare builder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

namespace {

using namespace tl;

// The peer counts of the fan-out, one grid each.
constexpr int k_counts[] = {1, 8, 32, 64, 128};
// Follows the array, five here, so a new count gets its grid without another edit.
constexpr int NUM_GRIDS = int(sizeof k_counts / sizeof k_counts[0]);
// Must be at least the largest entry of k_counts, because setup indexes the peers array up to that
// count.
constexpr int MAX_PEERS = 128;
constexpr int NUM_PHOTOS = 10000;

struct peer_t {
  msgnode_t node;
};

// Answers inside the handler, so a peer adds next to no time of its own. The type check keeps it
// from acknowledging anything but a request.
void ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}

// The running total is not reset between benchmarks. Each wait therefore takes its target from the
// value read just before sending.
struct requester_t {
  msgnode_t node;
  uint32_t replies = 0;
};

void count_reply(msgnode_t&, const msg_t* msg, void* u) {
  if (msg_type(msg) == MSGTYPE_Reply) static_cast<requester_t*>(u)->replies += 1;
}

struct state_t {
  grid_t grids[NUM_GRIDS];  // one per peer count
  peer_t peers[MAX_PEERS];
  requester_t relay;
  msgbuilder_t builder;
  std::vector<uint64_t> shoot;  // the relay's request
  // Synchronise
  grid_t owner;  // 10,000 photos of its own camera
  grid_t asker;
  gridnode_t* asker_node = nullptr;  // the owner's record of the asker
  gridnode_t* owner_node = nullptr;  // the asker's record of the owner
};
state_t* g = nullptr;
// Maps a peer count to its index in k_counts, and so to its grid: 32 stops at index 2. The loop
// ends at the last index without comparing it, so a count that is not listed also gets the last
// grid, the one with 128 peers.
int grid_of(int peers) {
  int i = 0;
  while (i + 1 < NUM_GRIDS && k_counts[i] != peers) ++i;
  return i;
}

void setup() {
  g = new state_t;
  msgbuilder_init(g->builder);
  msgnode_init(g->relay.node);
  msgnode_attach(g->relay.node, count_reply, &g->relay);
  for (peer_t& p : g->peers) {
    msgnode_init(p.node);
    msgnode_attach(p.node, ack, nullptr);
  }
  for (int i = 0; i < NUM_GRIDS; ++i) {
    grid_t& grid = g->grids[i];
    grid_init(grid);
    grid_open(grid);
    gridnode_t* hub = grid_find_node(grid, string_make("api"), true);
    gridnode_set_private(*hub);
    gridnode_set_relay(*hub);
    gridnode_attach(*hub, string_make(""), msgnode_id(g->relay.node), nullptr, nullptr, nullptr);
    for (int n = 0; n < k_counts[i]; ++n) {
      // The grids share one set of peer nodes: peer0 is attached in all five, while peer127 is
      // attached only in the last. Grid i takes the first k_counts[i] of them.
      gridnode_t* peer = grid_find_node(grid, string_make(("peer" + std::to_string(n)).c_str()), true);
      gridnode_attach(*peer, string_make(""), msgnode_id(g->peers[n].node), nullptr, nullptr, nullptr);
    }
  }
  msgbuilder_lock(g->builder);
  msgbuilder_begin(g->builder, GRIDMSG_Shoot, MSGDATATYPE_Object);
  msgbuilder_add(g->builder, CAMERAFIELD_CameraSelection, string_make("All"));
  msg_t* msg = nullptr;
  msgbuilder_end(g->builder, &msg);
  // Sized in 64-bit words, rounded up, so that the storage is aligned for a message header: 20
  // bytes would need (20 + 7) / 8 = 3 words. The copy is made before the unlock and lets one
  // request be sent again and again without the builder.
  g->shoot.assign((msg_num_bytes(msg) + 7) / 8, 0);
  std::memcpy(g->shoot.data(), msg, msg_num_bytes(msg));
  msgbuilder_unlock(g->builder);

  // These two grids are not opened. The Synchronise reply goes from one to the other by direct
  // calls, so the bus plays no part in that measurement.
  grid_init(g->owner);
  grid_set_local_address(g->owner, string_make("10.0.0.1"), string_make("tcp://10.0.0.1:5555"));
  grid_init(g->asker);
  grid_set_local_address(g->asker, string_make("10.0.0.2"), string_make("tcp://10.0.0.2:5555"));
  gridnode_t* local = grid_local_node(g->owner);
  gridcamera_t* camera = grid_find_camera(g->owner, string_make("Nikon|D5300|1"), true);
  gridnode_link_camera(*local, camera);
  camera->camera.status = CAMERASTATUS_Ready;
  for (int i = 0; i < NUM_PHOTOS; ++i) {
    string_t key;
    string_init(key);
    string_setuuid(key);
    gridphoto_t* p = grid_find_photo(g->owner, key, true);
    string_term(key);
    string_set(p->photo.owner, camera->camera.key);
    string_setf(p->photo.computed_name, "SHOOT_%05d", i);
    string_set(p->photo.extension, ".jpg");
    p->photo.location = PHOTOLOCATION_LocalDisk;
    p->photo.sequence_num = uint32_t(i);
    // Sixteen photos share a batch: photo 35 gets batch 2, and the 10,000 photos fill batches 0 to
    // 624.
    p->photo.batch_num = uint32_t(i / 16);
    gridcamera_link_photo(g->owner, camera, p);
    gridnode_link_photo(*local, p);
  }
  // Each grid looks the other up under the address that the other was given as its local one
  // above, so the two strings must stay in step with those calls.
  g->asker_node = grid_find_node(g->owner, string_make("10.0.0.2"), true);
  g->owner_node = grid_find_node(g->asker, string_make("10.0.0.1"), true);
  // The asker's copy made once, so the runs measure the steady state.
  msgbuilder_lock(g->owner.msgbuilder);
  msg_t* reply = nullptr;
  gridmsg_build_reply_Synchronise(g->owner, g->owner.msgbuilder, &reply, *g->asker_node, false);
  // Set only around the handler call and cleared right after, in the same way as in the timed
  // loop.
  g->asker.reply_node = g->owner_node;
  gridmsg_handle_reply_Synchronise(g->asker, *g->owner_node, reply);
  g->asker.reply_node = nullptr;
  msgbuilder_unlock(g->owner.msgbuilder);
}

// Nodes are detached before their grid is closed and terminated. The peers and the relay outlive
// the grids, since the grids' nodes were attached to them, and the pump runs while their handlers
// are still in place.
void teardown() {
  for (grid_t& grid : g->grids) {
    for (gridnode_t* n : grid.nodes)
      if (n->target != 0) gridnode_detach(*n);
    grid_close(grid);
    grid_term(grid);
  }
  msgchannel_pump(0, TIMEUNIT_Zero);
  for (peer_t& p : g->peers) {
    msgnode_detach(p.node);
    msgnode_term(p.node);
  }
  msgnode_detach(g->relay.node);
  msgnode_term(g->relay.node);
  msgbuilder_term(g->builder);
  grid_term(g->owner);
  grid_term(g->asker);
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_GridShootFanout(benchmark::State& state) {
  const int peers = int(state.range(0));
  grid_t& grid = g->grids[grid_of(peers)];
  uint32_t user_id = 1;
  for (auto _ : state) {
    // The target is read before the send. One reply is enough whatever the peer count, because the
    // grid gathers the peers' answers into a single one for the relay.
    const uint32_t want = g->relay.replies + 1;
    msgnode_sendrequest(g->relay.node, msgnode_id(grid.grid_msgnode), user_id++,
                        reinterpret_cast<msg_t*>(g->shoot.data()));
    while (g->relay.replies < want) msgchannel_pump(0, TIMEUNIT_Zero);
  }
  // Items are peers, not Shoots, so the rate reads as cost per peer and compares directly with the
  // bare round trips.
  state.SetItemsProcessed(int64_t(state.iterations()) * peers);
}

// Sends the same Shoot bytes straight to the first N peers, without a grid between. All N requests
// go out before the first pump, so the round trips overlap as they do in the fan-out, and the wait
// is for N replies instead of one.
void BM_BusRoundTrips(benchmark::State& state) {
  const int peers = int(state.range(0));
  uint32_t user_id = 1;
  for (auto _ : state) {
    const uint32_t want = g->relay.replies + uint32_t(peers);
    for (int n = 0; n < peers; ++n)
      msgnode_sendrequest(g->relay.node, msgnode_id(g->peers[n].node), user_id++,
                          reinterpret_cast<msg_t*>(g->shoot.data()));
    while (g->relay.replies < want) msgchannel_pump(0, TIMEUNIT_Zero);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * peers);
}

// Times building and applying together. Setup has already applied the same reply once, so the
// asker knows these photos before the first iteration.
void BM_GridSynchronise10000(benchmark::State& state) {
  for (auto _ : state) {
    msgbuilder_lock(g->owner.msgbuilder);
    msg_t* reply = nullptr;
    gridmsg_build_reply_Synchronise(g->owner, g->owner.msgbuilder, &reply, *g->asker_node, false);
    g->asker.reply_node = g->owner_node;
    gridmsg_handle_reply_Synchronise(g->asker, *g->owner_node, reply);
    g->asker.reply_node = nullptr;
    // The lock is held until the asker has applied the reply, because the reply was built in this
    // builder.
    msgbuilder_unlock(g->owner.msgbuilder);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_PhotoRecords10000(benchmark::State& state) {
  // One record is reused for every scan, which keeps its initialisation out of the timing.
  photo_t scratch;
  photo_init(scratch);
  for (auto _ : state) {
    msgbuilder_lock(g->builder);
    msgbuilder_begin(g->builder, GRIDMSG_Synchronise, MSGDATATYPE_Object);
    msgbuilder_begin(g->builder, CAMERAFIELD_PhotoInfo, MSGDATATYPE_Array);
    // Walks the owner's own photos, so the baseline writes the same records as the Synchronise
    // case.
    for (const gridphoto_t* p : g->owner.photos) {
      msgbuilder_begin(g->builder, CAMERAFIELD_PhotoInfo, MSGDATATYPE_Object);
      photo_add(p->photo, g->builder);
      msgbuilder_end(g->builder, nullptr);
    }
    // Closes the array; the next end closes the outer object and hands out the finished message.
    msgbuilder_end(g->builder, nullptr);
    msg_t* msg = nullptr;
    msgbuilder_end(g->builder, &msg);
    const msgdata_t* list = nullptr;
    msgdata_get(msg_data(msg), nullptr, CAMERAFIELD_PhotoInfo, list);
    // Passing null yields the first element, and a null result ends the walk.
    for (const msgdata_t* e = msgdata_next(list, nullptr); e; e = msgdata_next(list, e))
      benchmark::DoNotOptimize(photo_scan(scratch, e, false));
    msgbuilder_unlock(g->builder);
  }
  photo_term(scratch);
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

// Each argument must appear in k_counts. An argument of 16 would run on the 128-peer grid yet
// count only 16 items per Shoot.
BENCHMARK(BM_GridShootFanout)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusRoundTrips)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridSynchronise10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoRecords10000)->Unit(benchmark::kMillisecond);

}  // namespace

// The part after the slash is the benchmark's argument, so these names must match the Arg values
// registered above.
TL_BENCH_RATIO("grid_shoot_fanout_1", "BM_GridShootFanout/1", "BM_BusRoundTrips/1");
TL_BENCH_RATIO("grid_shoot_fanout_8", "BM_GridShootFanout/8", "BM_BusRoundTrips/8");
TL_BENCH_RATIO("grid_shoot_fanout_32", "BM_GridShootFanout/32", "BM_BusRoundTrips/32");
TL_BENCH_RATIO("grid_shoot_fanout_64", "BM_GridShootFanout/64", "BM_BusRoundTrips/64");
TL_BENCH_RATIO("grid_shoot_fanout_128", "BM_GridShootFanout/128", "BM_BusRoundTrips/128");
TL_BENCH_RATIO("grid_synchronise_10000", "BM_GridSynchronise10000", "BM_PhotoRecords10000");
