// The GRID transport over loopback, every computer in this process on its own
// 127.0.0.x and one shared port. Photo transfer: a 30 MiB JPEG in one chunk,
// and a 300 MiB file streamed in 8 and 50 MiB chunks, against the same file
// read, sent over plain ZeroMQ PUSH/PULL in the same chunks, written and (the
// JPEG) hashed. Shoot All from a relay
// to N = 1, 2, 4, 8 peers until its one answer (p50 and p99 as counters),
// against N raw ZeroMQ round trips.
//
// [SECTION] Photo transfer
// [SECTION] Shoot All
#include <benchmark/benchmark.h>
#include <farmhash.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "network.h"
#include "options.h"
#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/msgnode.h"
#include "tl/core/resource.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"
#include "tl/grid/gridupdate.h"

namespace {

using namespace tl;

constexpr int MAX_PEERS = 8;
// With 50 MiB chunks the JPEG fits in one. The larger file takes six chunks of 50 MiB, or 37 of 8
// MiB and a last one of 4 MiB.
constexpr size_t JPEG_BYTES = size_t(30) << 20;
constexpr size_t FILE_BYTES = size_t(300) << 20;

// Only requests are answered, with an empty ack and without delay, so no camera work enters the
// measured time.
void ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}

// The count only grows and is never reset, so a waiter has to compare it with a value taken before
// its own request.
struct relay_t {
  msgnode_t node;
  uint32_t replies = 0;
};
void count_reply(msgnode_t&, const msg_t* msg, void* u) {
  if (msg_type(msg) == MSGTYPE_Reply) static_cast<relay_t*>(u)->replies += 1;
}

// The network is handed pointers to the grid and options beside it, so a computer must stay at one
// address from setup to teardown. It lives in the array inside the heap-allocated state for that
// reason.
struct computer_t {
  grid_t grid;
  options_t options;
  network_t network;
  msgnode_t camera;  // answers every request at once
  std::string address;
};

// The prepared Shoot message is kept in 64-bit words so that its storage is aligned when it is
// read back as a msg_t.
struct state_t {
  computer_t computers[MAX_PEERS + 1];  // [0] asks, the rest serve
  relay_t relay;
  int port = 0;
  std::string dir;
  std::vector<uint64_t> shoot;
};
// Null until setup has run and again after teardown. The benchmarks use it without a check.
state_t* g = nullptr;

// Binds to port 0 so that the kernel picks an unused port, reads the choice back, and closes the
// socket so that the computers can bind the port themselves.
int free_port() {
  int t = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t n = sizeof a;
  ::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(t, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(t);
  // The socket address holds the port in network byte order.
  return ntohs(a.sin_port);
}

// One turn of one computer. The zero timeouts are there so that a turn does not wait, because the
// same thread has to serve all the other computers too.
void step(computer_t& c) {
  network_update(c.network, 0);
  msgchannel_pump(0, TIMEUNIT_Zero);
  grid_update(c.grid);
}
// Asker and servers advance in turn on the calling thread, so a measured wait includes the turns
// of all nine computers, even of those that take no part.
void step_all() {
  for (computer_t& c : g->computers) step(c);
}

void setup() {
  g = new state_t;
  g->port = free_port();
  g->dir = tlbench::temp_root() + "/network";
  msgnode_init(g->relay.node);
  msgnode_attach(g->relay.node, count_reply, &g->relay);
  for (int i = 0; i <= MAX_PEERS; ++i) {
    computer_t& c = g->computers[i];
    c.address = "127.0.0." + std::to_string(2 + i);
    grid_init(c.grid);
    grid_open(c.grid);
    msgnode_init(c.camera);
    msgnode_attach(c.camera, ack, nullptr);
    options_init(c.options);
    options_reset(c.options);
    c.options.enableNetwork = true;
    c.options.networkPort = g->port;
    network_init(c.network);
    network_bind(c.network, &c.grid, &c.options, c.address.c_str());
    network_check_status(c.network);
    gridnode_attach(*grid_local_node(c.grid), c.grid.local_endpoint, msgnode_id(c.camera), nullptr, nullptr, nullptr);
    // served_path builds the same directory name for computer 1, so the two must change together.
    const std::string download = g->dir + "/" + c.address;
    string_set(c.grid.options.camera.download_path, string_make(download.c_str()));
    filesys_mkdir(string_make(download.c_str()));
  }
  computer_t& a = g->computers[0];
  // Only the asker is told of the others, which makes a star with computer 0 in the middle.
  for (int i = 1; i <= MAX_PEERS; ++i) network_add_node(a.network, string_make(g->computers[i].address.c_str()));
  // Leaves only once all eight peers are Ready. The benchmarks rely on this when they look peers
  // up and use the result without a null check.
  for (;;) {
    step_all();
    int ready = 0;
    for (int i = 1; i <= MAX_PEERS; ++i) {
      gridnode_t* n = grid_find_node(a.grid, string_make(g->computers[i].address.c_str()), false);
      ready += n && n->status == GRIDNODESTATUS_Ready ? 1 : 0;
    }
    if (ready == MAX_PEERS) break;
  }
  // The node for the relay is created here, not found. Its target is the relay's msgnode, the one
  // BM_GridShootAll sends from and whose replies count_reply counts.
  gridnode_t* hub = grid_find_node(a.grid, string_make("api"), true);
  gridnode_set_private(*hub);
  gridnode_set_relay(*hub);
  gridnode_attach(*hub, string_make(""), msgnode_id(g->relay.node), nullptr, nullptr, nullptr);
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, GRIDMSG_Shoot, MSGDATATYPE_Object);
  msgbuilder_add(b, CAMERAFIELD_CameraSelection, string_make("All"));
  msg_t* msg = nullptr;
  msgbuilder_end(b, &msg);
  // The message is copied out because the builder is unlocked and terminated below. The size is
  // rounded up to whole words: 41 bytes would take (41 + 7) / 8 = 6 words, or 48 bytes, with the
  // tail left zero.
  g->shoot.assign((msg_num_bytes(msg) + 7) / 8, 0);
  std::memcpy(g->shoot.data(), msg, msg_num_bytes(msg));
  msgbuilder_unlock(b);
  msgbuilder_term(b);
}

void teardown() {
  // All networks are closed before any grid is touched, so that no computer is still connected
  // while another is being taken apart.
  for (computer_t& c : g->computers) network_close(c.network);
  for (computer_t& c : g->computers) {
    for (gridnode_t* n : c.grid.nodes)
      if (n->target != 0) gridnode_detach(*n);
    grid_close(c.grid);
  }
  // A last pump while all the msgnodes still exist. They are detached and terminated only after
  // it.
  msgchannel_pump(0, TIMEUNIT_Zero);
  for (computer_t& c : g->computers) {
    network_term(c.network);
    options_term(c.options);
    msgnode_detach(c.camera);
    msgnode_term(c.camera);
    grid_term(c.grid);
  }
  msgnode_detach(g->relay.node);
  msgnode_term(g->relay.node);
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

// ---- [SECTION] Photo transfer -------------------------------------------------------------------

// The serving computer's file of the photo, made on first use.
std::string served_path(const char* name, size_t bytes) {
  const std::string path = g->dir + "/" + g->computers[1].address + "/" + name;
  filename_scope file;
  filename_set(file, path.c_str());
  // An existing file is reused without comparing its size, so a given name must always be asked
  // for with the same size.
  if (!filesys_exists(file)) {
    buffer_scope data;
    uint8_t* p = nullptr;
    buffer_lock(data, bytes, p);
    // A fixed seed gives the same bytes on every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods. The first step gives 3554416254, whose top
    // byte is 211.
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
      x = x * 1103515245u + 12345u;
      p[i] = uint8_t(x >> 24);
    }
    buffer_unlock(data, bytes);
    filesys_save(file, data, FILEFLAG_None);
  }
  return path;
}

// The server's saved photo and the asker's record of it.
gridphoto_t* prepare(const char* name, size_t bytes, bool is_image) {
  computer_t& a = g->computers[0];
  computer_t& b = g->computers[1];
  const std::string path = served_path(name, bytes);
  // Both computers file the photo under this same key, which is what ties the asker's record to
  // the server's.
  const std::string key = std::string("key-") + name;
  gridphoto_t* served = grid_find_photo(b.grid, string_make(key.c_str()), true);
  // The benchmark function can be run several times, so a record that already has its node is not
  // linked again.
  if (!served->node) gridnode_link_photo(*grid_local_node(b.grid), served);
  served->photo.location = PHOTOLOCATION_LocalDisk;
  string_set(served->photo.computed_name, string_make(name));
  filename_set(served->photo.file, path.c_str());
  served->photo.file_size = bytes;
  served->photo.is_image = is_image;
  served->is_saved = true;
  gridphoto_t* q = grid_find_photo(a.grid, string_make(key.c_str()), true);
  // The asker's record hangs on its node for the serving computer, not on its local one.
  // BM_GridTransfer later watches the outstanding requests of that node.
  if (!q->node) gridnode_link_photo(*grid_find_node(a.grid, string_make(b.address.c_str()), false), q);
  q->photo.location = PHOTOLOCATION_LocalDisk;
  string_set(q->photo.computed_name, string_make(name));
  q->photo.file_size = bytes;
  q->photo.is_image = is_image;
  return q;
}

void BM_GridTransfer(benchmark::State& state) {
  // The first argument picks the file, 0 for the JPEG and 1 for the large one. The second is the
  // chunk size in MiB.
  const bool jpeg = state.range(0) == 0;
  const uint32_t chunk = uint32_t(state.range(1)) << 20;
  computer_t& a = g->computers[0];
  a.grid.options.transfer_size = chunk;
  gridphoto_t* q = prepare(jpeg ? "big.jpg" : "big.mov", jpeg ? JPEG_BYTES : FILE_BYTES, jpeg);
  for (auto _ : state) {
    state.PauseTiming();
    // Each run must start as if the photo had never been fetched, so the received file and both
    // marks of completion are cleared outside the timed part. The check covers a record that has
    // no file yet.
    if (filename_is_valid(q->photo.file)) filesys_delete(q->photo.file);
    q->is_saved = false;
    q->transfer_status = GRIDTRANSFERSTATUS_None;
    // The serving side reads the file again, as the baseline does.
    clear_resource_cache();
    state.ResumeTiming();
    // This has to move the status off None, because the wait below takes None as a transfer that
    // ended without success and the run is then reported as failed.
    gridtransfer_add_pending(a.grid, q);
    while (q->transfer_status != GRIDTRANSFERSTATUS_Complete && q->transfer_status != GRIDTRANSFERSTATUS_None)
      step_all();
    // The empty answer to the request after the last chunk, before the next run.
    while (array_not_empty(q->node->outstanding)) step_all();
    gridtransfer_update_pending(a.grid);
    if (q->transfer_status != GRIDTRANSFERSTATUS_Complete) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(q->photo.file_size));
}

// What the transfer does with plain calls: the served file read chunk by
// chunk (pread) straight into a ZeroMQ message, each sent over one PUSH/PULL
// pair on the same addresses, received and written to a new file; an image's
// bytes are then hashed as the photo hash is (FarmHash's Fingerprint32 of the
// whole file).
void BM_ZmqFileTransfer(benchmark::State& state) {
  const bool jpeg = state.range(0) == 0;
  const size_t total = jpeg ? JPEG_BYTES : FILE_BYTES;
  const size_t chunk = size_t(state.range(1)) << 20;
  const std::string source = served_path(jpeg ? "big.jpg" : "big.mov", total);
  const std::string target = g->dir + "/baseline-" + (jpeg ? "big.jpg" : "big.mov");
  void* ctx = zmq_ctx_new();
  void* pull = zmq_socket(ctx, ZMQ_PULL);
  void* push = zmq_socket(ctx, ZMQ_PUSH);
  const std::string at = "tcp://127.0.0.20:" + std::to_string(g->port);
  zmq_bind(pull, at.c_str());
  // The part before the semicolon is ZeroMQ's source address, with port 0 for any free port. The
  // data thus travels between two different loopback addresses, as it does between two computers
  // of the grid.
  zmq_connect(push, ("tcp://127.0.0.21:0;127.0.0.20:" + std::to_string(g->port)).c_str());
  std::vector<char> whole;  // an image that comes in several chunks, for its hash
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(target.c_str());
    state.ResumeTiming();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    whole.clear();
    uint32_t hash = 0;
    bool ok = in >= 0 && out >= 0;
    // Each chunk is sent, received and written before the next is read, so one message at most is
    // under way. The first failure ends the loop.
    for (size_t sent = 0; ok && sent < total;) {
      const size_t n = std::min(chunk, total - sent);
      zmq_msg_t part;
      ok = zmq_msg_init_size(&part, n) == 0;
      ok = ok && ::pread(in, zmq_msg_data(&part), n, off_t(sent)) == ssize_t(n) &&
           zmq_msg_send(&part, push, 0) == int(n);
      // A successful send passes the message to ZeroMQ, so it is closed here only when something
      // failed.
      if (!ok) zmq_msg_close(&part);
      zmq_msg_t m;
      zmq_msg_init(&m);
      // Skipped after a failed send, since a blocking receive would then wait for a message that
      // never comes.
      ok = ok && zmq_msg_recv(&m, pull, 0) == int(n);
      const char* data = static_cast<const char*>(zmq_msg_data(&m));
      ok = ok && ::write(out, data, n) == ssize_t(n);
      // An image that arrives whole is hashed straight from the message, without a copy. With the
      // registered arguments the JPEG always takes this path, 30 MiB in a 50 MiB chunk.
      if (ok && jpeg && n == total)
        hash = util::Fingerprint32(data, n);
      else if (ok && jpeg)
        whole.insert(whole.end(), data, data + n);
      zmq_msg_close(&m);
      sent += n;
    }
    if (jpeg && !whole.empty()) hash = util::Fingerprint32(whole.data(), whole.size());
    // Keeps the compiler from dropping the hash, whose value nothing else uses.
    benchmark::DoNotOptimize(hash);
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (!ok) {
      state.SkipWithError("baseline transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
  ::unlink(target.c_str());
  // zmq_ctx_term blocks until every socket of the context is closed, so the sockets go first.
  zmq_close(push);
  zmq_close(pull);
  zmq_ctx_term(ctx);
}

// Real time is used because ZeroMQ moves the data on its own I/O threads, which the CPU time of
// the calling thread would leave out.
BENCHMARK(BM_GridTransfer)->Args({0, 50})->Args({1, 8})->Args({1, 50})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZmqFileTransfer)->Args({0, 50})->Args({1, 8})->Args({1, 50})->Unit(benchmark::kMillisecond)->UseRealTime();
TL_BENCH_RATIO("transfer 30 MiB JPEG, one chunk", "BM_GridTransfer/0/50", "BM_ZmqFileTransfer/0/50", 1.5);
TL_BENCH_RATIO("transfer 300 MiB file, 8 MiB chunks", "BM_GridTransfer/1/8", "BM_ZmqFileTransfer/1/8", 1.5);
TL_BENCH_RATIO("transfer 300 MiB file, 50 MiB chunks", "BM_GridTransfer/1/50", "BM_ZmqFileTransfer/1/50", 1.5);

// ---- [SECTION] Shoot All ------------------------------------------------------------------------

void percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  // Sorts the caller's samples in place. With 200 samples p50 is element 100 and p99 is element
  // 198; with a single sample both are element 0.
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_GridShootAll(benchmark::State& state) {
  const int peers = int(state.range(0));
  computer_t& a = g->computers[0];
  // Only the first `peers` peers are Ready for this run's Shoot.
  for (int i = 1; i <= MAX_PEERS; ++i) {
    gridnode_t* n = grid_find_node(a.grid, string_make(g->computers[i].address.c_str()), false);
    // With two peers, computers 1 and 2 are Ready and 3 to 8 Busy. All are set back to Ready after
    // the loop, because later benchmarks share the same nodes.
    n->status = i <= peers ? GRIDNODESTATUS_Ready : GRIDNODESTATUS_Busy;
  }
  std::vector<double> us;
  uint32_t user_id = 1;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Taken before the request is sent, so that an answer cannot arrive uncounted. One more reply
    // is enough, however many peers there are.
    const uint32_t want = g->relay.replies + 1;
    msgnode_sendrequest(g->relay.node, msgnode_id(a.grid.grid_msgnode), user_id++,
                        reinterpret_cast<msg_t*>(g->shoot.data()));
    while (g->relay.replies < want) step_all();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  for (int i = 1; i <= MAX_PEERS; ++i)
    grid_find_node(a.grid, string_make(g->computers[i].address.c_str()), false)->status = GRIDNODESTATUS_Ready;
  percentiles(state, us);
}

// N round trips over raw ZeroMQ: one request out to each of N PULLs, each answered to one PULL.
void BM_ZmqRoundTrips(benchmark::State& state) {
  const int peers = int(state.range(0));
  void* ctx = zmq_ctx_new();
  // The neighbour of the grid's port, taken below it when above would leave the valid range: 40000
  // gives 40001, but 65535 gives 65534.
  const std::string port = std::to_string(g->port + 1 > 65535 ? g->port - 1 : g->port + 1);
  void* home = zmq_socket(ctx, ZMQ_PULL);
  zmq_bind(home, ("tcp://127.0.0.30:" + port).c_str());
  // The three lists run in parallel: index i holds the request, receiving and reply sockets of the
  // same peer.
  std::vector<void*> out, in, back;
  for (int i = 0; i < peers; ++i) {
    const std::string addr = "127.0.0." + std::to_string(31 + i);
    void* pull = zmq_socket(ctx, ZMQ_PULL);
    zmq_bind(pull, ("tcp://" + addr + ":" + port).c_str());
    void* push = zmq_socket(ctx, ZMQ_PUSH);
    zmq_connect(push, ("tcp://127.0.0.30:0;" + addr + ":" + port).c_str());
    void* reply = zmq_socket(ctx, ZMQ_PUSH);
    zmq_connect(reply, ("tcp://" + addr + ":0;127.0.0.30:" + port).c_str());
    out.push_back(push);
    in.push_back(pull);
    back.push_back(reply);
  }
  char request[300] = {};
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // All requests go out before the first is answered, so the N round trips overlap instead of
    // following one another.
    for (int i = 0; i < peers; ++i) zmq_send(out[size_t(i)], request, sizeof request, 0);
    for (int i = 0; i < peers; ++i) {
      char buf[512];
      zmq_recv(in[size_t(i)], buf, sizeof buf, 0);
      zmq_send(back[size_t(i)], buf, sizeof request, 0);
    }
    // The replies share one socket and are only counted, not matched to peers, so their order does
    // not matter.
    for (int i = 0; i < peers; ++i) {
      char buf[512];
      zmq_recv(home, buf, sizeof buf, 0);
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  percentiles(state, us);
  for (size_t i = 0; i < out.size(); ++i) {
    zmq_close(out[i]);
    zmq_close(in[i]);
    zmq_close(back[i]);
  }
  zmq_close(home);
  zmq_ctx_term(ctx);
}

BENCHMARK(BM_GridShootAll)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ZmqRoundTrips)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
TL_BENCH_RATIO("Shoot All to 1 node", "BM_GridShootAll/1", "BM_ZmqRoundTrips/1");
TL_BENCH_RATIO("Shoot All to 2 nodes", "BM_GridShootAll/2", "BM_ZmqRoundTrips/2");
TL_BENCH_RATIO("Shoot All to 4 nodes", "BM_GridShootAll/4", "BM_ZmqRoundTrips/4");
TL_BENCH_RATIO("Shoot All to 8 nodes", "BM_GridShootAll/8", "BM_ZmqRoundTrips/8");

}  // namespace
