// Shoots of All sent from the relay one after another while a Delete of All
// photos (128 files of 8 MiB, 1 GiB, none tied to its file, so each removal
// reads the file back for its digest) is under way, each timed until its
// answer, against the same Shoots on a quiet grid. "Under way": the grid
// has handed the files to its file worker; once a Delete is over the files
// are written again and another one is asked, outside the timing. Both cases
// time thousands of Shoots, so the first one after the files were written
// (its caches cold whether a Delete runs or not) weighs alike in both. A
// second case sends the Shoot right behind the Delete request, so that it
// waits for the grid's own part of the Delete (choosing the files and
// asking for them) as well. Eight in-process peers answer at once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/photofile.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridtask.h"

namespace {

using namespace tl;

constexpr int NUM_PEERS = 8;
constexpr int NUM_FILES = 128;
constexpr size_t FILE_BYTES = size_t(8) << 20;

struct peer_t {
  msgnode_t node;
};

void ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}

// The relay: which of its requests have their answer.
struct relay_t {
  msgnode_t node;
  std::vector<uint32_t> answered;
};

void note_reply(msgnode_t&, const msg_t* msg, void* u) {
  if (msg_type(msg) == MSGTYPE_Reply) static_cast<relay_t*>(u)->answered.push_back(msg_user_id(msg));
}

bool answered(const relay_t& r, uint32_t id) {
  for (uint32_t a : r.answered)
    if (a == id) return true;
  return false;
}

struct state_t {
  grid_t grid;
  peer_t peers[NUM_PEERS];
  relay_t relay;
  msgbuilder_t builder;
  std::vector<uint64_t> shoot;   // the relay's requests
  std::vector<uint64_t> remove;  // Delete of All
  std::vector<uint8_t> bytes;    // every file's
  std::vector<gridphoto_t*> photos;
  std::vector<std::string> files;
  uint32_t next_id = 1;
};
state_t* g = nullptr;

std::vector<uint64_t> request_of(gridmsg_t id, const char* field_text, uint16_t field) {
  msgbuilder_lock(g->builder);
  msgbuilder_begin(g->builder, id, MSGDATATYPE_Object);
  msgbuilder_add(g->builder, field, string_make(field_text));
  msg_t* msg = nullptr;
  msgbuilder_end(g->builder, &msg);
  std::vector<uint64_t> out((msg_num_bytes(msg) + 7) / 8, 0);
  std::memcpy(out.data(), msg, msg_num_bytes(msg));
  msgbuilder_unlock(g->builder);
  return out;
}

// The photos' files as their saves left them, and the photos listed as saved.
void write_photos() {
  for (int i = 0; i < NUM_FILES; ++i) {
    const int fd = ::open(g->files[size_t(i)].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < g->bytes.size()) {
      const ssize_t w = ::write(fd, g->bytes.data() + done, g->bytes.size() - done);
      if (w <= 0) break;
      done += size_t(w);
    }
    ::close(fd);
    gridphoto_t* p = g->photos[size_t(i)];
    p->photo.location = PHOTOLOCATION_LocalDisk;
    p->is_saved = true;
  }
}

void setup() {
  g = new state_t;
  msgbuilder_init(g->builder);
  msgnode_init(g->relay.node);
  msgnode_attach(g->relay.node, note_reply, &g->relay);
  for (peer_t& p : g->peers) {
    msgnode_init(p.node);
    msgnode_attach(p.node, ack, nullptr);
  }
  grid_t& grid = g->grid;
  grid_init(grid);
  grid_open(grid);
  gridnode_t* hub = grid_find_node(grid, string_make("api"), true);
  gridnode_set_private(*hub);
  gridnode_set_relay(*hub);
  gridnode_attach(*hub, string_make(""), msgnode_id(g->relay.node), nullptr, nullptr, nullptr);
  for (int n = 0; n < NUM_PEERS; ++n) {
    gridnode_t* peer = grid_find_node(grid, string_make(("peer" + std::to_string(n)).c_str()), true);
    gridnode_attach(*peer, string_make(""), msgnode_id(g->peers[n].node), nullptr, nullptr, nullptr);
  }
  const std::string dir = tlbench::temp_root() + "/photos";
  ::mkdir(dir.c_str(), 0755);
  string_set(grid.options.camera.download_path, dir.data(), dir.size());
  g->bytes.resize(FILE_BYTES);
  uint32_t x = 0x9e3779b9u;
  for (uint8_t& b : g->bytes) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  buffer_t view;
  buffer_init(view);
  buffer_set(view, g->bytes.data(), g->bytes.size());
  const uint64_t digest = compute_photo_digest(view);
  buffer_term(view);
  for (int i = 0; i < NUM_FILES; ++i) {
    string_t key;
    string_init(key);
    string_setuuid(key);
    gridphoto_t* p = grid_find_photo(grid, key, true);
    string_term(key);
    g->files.push_back(dir + "/SHOOT_" + std::to_string(i) + ".jpg");
    p->node = grid_local_node(grid);
    string_setf(p->photo.computed_name, "SHOOT_%d", i);
    string_set(p->photo.extension, ".jpg");
    filename_set(p->photo.file, string_make(g->files.back().c_str()));
    p->photo.file_size = FILE_BYTES;
    // No tie: only the bytes read back show the file is the photo's.
    p->photo.file_digest = digest;
    p->photo.sequence_num = uint32_t(i);
    g->photos.push_back(p);
  }
  g->shoot = request_of(GRIDMSG_Shoot, "All", CAMERAFIELD_CameraSelection);
  g->remove = request_of(GRIDMSG_Delete, "All", CAMERAFIELD_PhotoSelection);
}

void teardown() {
  grid_t& grid = g->grid;
  for (gridnode_t* n : grid.nodes)
    if (n->target != 0) gridnode_detach(*n);
  grid_close(grid);
  grid_term(grid);
  msgchannel_pump(0, TIMEUNIT_Zero);
  for (peer_t& p : g->peers) {
    msgnode_detach(p.node);
    msgnode_term(p.node);
  }
  msgnode_detach(g->relay.node);
  msgnode_term(g->relay.node);
  msgbuilder_term(g->builder);
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

uint32_t send(const std::vector<uint64_t>& request) {
  const uint32_t id = g->next_id++;
  msgnode_sendrequest(g->relay.node, msgnode_id(g->grid.grid_msgnode), id,
                      reinterpret_cast<msg_t*>(const_cast<uint64_t*>(request.data())));
  return id;
}

void wait_for(uint32_t id) {
  while (!answered(g->relay, id)) msgchannel_pump(0, TIMEUNIT_Milliseconds);
}

void BM_ShootAllQuiet(benchmark::State& state) {
  for (auto _ : state) {
    const uint32_t shot = send(g->shoot);
    wait_for(shot);
    g->relay.answered.erase(std::remove(g->relay.answered.begin(), g->relay.answered.end(), shot),
                            g->relay.answered.end());
  }
}

// The removals over: every file gone, or the run measured nothing.
void end_removal(benchmark::State& state, uint32_t removal) {
  wait_for(removal);
  for (const std::string& file : g->files)
    if (::access(file.c_str(), F_OK) == 0) state.SkipWithError("a photo file was not removed");
}

// A Delete of All asked of freshly written files, handed to the file worker.
uint32_t start_removal(benchmark::State& state) {
  write_photos();
  g->relay.answered.clear();
  const uint32_t removal = send(g->remove);
  while (gridfilework_num_pending(g->grid) == 0 && !answered(g->relay, removal))
    msgchannel_pump(0, TIMEUNIT_Milliseconds);
  if (answered(g->relay, removal)) state.SkipWithError("the Delete was over before the Shoot");
  return removal;
}

void BM_ShootAllDuringDeleteAll(benchmark::State& state) {
  uint32_t removal = 0;
  for (auto _ : state) {
    if (removal == 0 || gridfilework_num_pending(g->grid) == 0) {
      state.PauseTiming();
      if (removal != 0) end_removal(state, removal);
      removal = start_removal(state);
      state.ResumeTiming();
    }
    const uint32_t shot = send(g->shoot);
    wait_for(shot);
    g->relay.answered.erase(std::remove(g->relay.answered.begin(), g->relay.answered.end(), shot),
                            g->relay.answered.end());
  }
  if (removal != 0) end_removal(state, removal);
}

void BM_ShootAllRightBehindDeleteAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    write_photos();
    g->relay.answered.clear();
    state.ResumeTiming();
    const uint32_t removal = send(g->remove);
    wait_for(send(g->shoot));
    state.PauseTiming();
    end_removal(state, removal);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ShootAllQuiet)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShootAllDuringDeleteAll)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShootAllRightBehindDeleteAll)->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace

TL_BENCH_RATIO("grid_shoot_during_delete_all_1gib", "BM_ShootAllDuringDeleteAll", "BM_ShootAllQuiet", 1.2);
TL_BENCH_RATIO("grid_shoot_right_behind_delete_all_1gib", "BM_ShootAllRightBehindDeleteAll", "BM_ShootAllQuiet");
