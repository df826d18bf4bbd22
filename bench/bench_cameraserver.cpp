// Shoot All on 1, 8, 32, 64 and 128 simulated cameras through the camera
// server on its own thread, driven by a node on the benchmark's thread the
// way the grid drives it.
//
// One iteration sends Shoot (All) and waits for its ack and for every
// camera's saved photo (its PhotoUpdated with location Local Disk); the
// sample photo (2 MiB) crosses the simulated link at 30 MiB/s per camera and
// is saved by the download workers. Counters per run:
//   spread_ms, per_camera_us  the first to the last InitiateCapture the
//                             cameras received, and that spread per camera
//   photos_per_s, MB_per_s    saved photos and bytes per second
//   peak_KiB_per_camera       tracked heap at its highest during the shots,
//                             above what it was before the cameras existed
//   rss_KiB_per_camera        the process's peak resident set over the same
// The baseline CameraAndWrite/N is what no program can do faster: the
// simulated cameras' own time (the 200 ms capture, then one photo over its
// 30 MiB/s link: 267 ms, the same for every camera count, as the cameras
// capture and send side by side) added to a plain open/write/fsync/close
// loop writing the same N files of the same bytes. So the ratio is the
// program's share (commands, events, polling, downloads, the save) over
// what the cameras and the disk take.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cameratransport/test/testdriver.h"
#include "cameratransport/transport.h"
#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/cameraserver.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/trdevice.h"
#include "tl/camera/trmanager.h"
#include "tl/core/config.h"
#include "tl/core/memory.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/thread.h"
#include "tl/core/time.h"

using namespace tl;
namespace fs = std::filesystem;

namespace {

constexpr size_t SAMPLE_BYTES = 2u << 20;
constexpr int WAIT_SECONDS = 120;
// A simulated camera's own part of a shot: capture, then the photo over its link.
constexpr double CAMERA_SECONDS =
    (double(TESTTRANSPORT_CAPTURE_MS) + double(SAMPLE_BYTES) / TESTTRANSPORT_BYTES_PER_MS) / 1000.0;

std::string dir_of(const char* name) {
  const std::string d = tlbench::temp_root() + "/" + name;
  fs::create_directories(d);
  return d;
}

// The sample: JPEG markers around incompressible bytes.
void write_sample(const std::string& path) {
  std::vector<uint8_t> b(SAMPLE_BYTES);
  uint32_t x = 12345;
  for (uint8_t& v : b) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(x >> 24);
  }
  b[0] = 0xFF, b[1] = 0xD8, b[SAMPLE_BYTES - 2] = 0xFF, b[SAMPLE_BYTES - 1] = 0xD9;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void camera_thread(void* context) {
  msgnode_t& node = *static_cast<msgnode_t*>(context);
  cameraserver_t server;
  cameraserver_init(server);
  cameraserver_run(server, node);
  cameraserver_term(server);
}

// Peak resident set since the last reset, in KiB.
uint64_t peak_rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The camera thread with its simulated cameras, and the client node.
struct rig_t {
  msgnode_t camera;
  msgnode_t client;
  thread_t thread;
  bool running = false;
  std::map<uint32_t, bool> replies;  // user id -> acked
  size_t saved = 0;
  uint32_t next_user_id = 1;
  uint64_t peak_bytes = 0;
  msgbuilder_t builder;

  static void on_message(msgnode_t&, const msg_t* msg, void* context) {
    rig_t& r = *static_cast<rig_t*>(context);
    if (msg_type(msg) == MSGTYPE_Reply) r.replies[msg_user_id(msg)] = !msg_nack(msg);
    if (msg_type(msg) != MSGTYPE_Event || msg_id(msg) != GRIDMSG_PhotoUpdated) return;
    string_t location;
    string_init(location);
    if (msgdata_get(msg_data(msg), nullptr, CAMERAFIELD_PhotoLocation, location) &&
        photolocation_from_str(location) == PHOTOLOCATION_LocalDisk)
      r.saved += 1;
    string_term(location);
  }

  bool start(int cameras, const std::string& download, const std::string& samples) {
    msgbuilder_init(builder);
    msgnode_init(camera);
    msgnode_init(client);
    thread_init(thread);
    tlbench::set_setting("tlcamera.num_test_devices", std::to_string(cameras).c_str());
    tlbench::set_setting("tlcamera.test_photo_path", samples.c_str());
    if (!msgnode_attach(client, on_message, this)) return false;
    if (!thread_run(thread, string_make("tl camera"), camera_thread, &camera)) return false;
    msgnode_wait(camera, 0, TIMEUNIT_Infinite);
    running = msgnode_is_attached(camera);
    if (!running || !msgnode_subscribe(client, msgnode_id(camera))) return false;
    return request(GRIDMSG_SetOptions,
                   [&](msgbuilder_t& b) {
                     msgbuilder_add(b, CAMERAFIELD_AutoConnect, false);
                     msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
                     msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, false);
                     add_text(b, CAMERAFIELD_FilenameExpression, "B_[S4]");
                     add_text(b, CAMERAFIELD_DownloadPath, download);
                     add_text(b, CAMERAFIELD_FallbackPath, download);
                     add_text(b, CAMERAFIELD_DefaultStorage, "Disk");
                   }) &&
           request(GRIDMSG_DetectCameras, nullptr) && request(GRIDMSG_Connect, all);
  }

  void stop() {
    if (running) {
      msgnode_unsubscribe(client, msgnode_id(camera));
      msgchannel_sendeom(msgnode_id(camera));
      thread_wait(thread, 0, TIMEUNIT_Infinite);
      msgchannel_pump(0, TIMEUNIT_Milliseconds);
    }
    running = false;
    msgnode_detach(client);
    msgnode_term(client);
    msgnode_term(camera);
    thread_term(thread);
    msgbuilder_term(builder);
    tlbench::set_setting("tlcamera.num_test_devices", "0");
  }

  static void add_text(msgbuilder_t& b, uint16_t field, const std::string& text) {
    string_t s;
    string_init(s);
    string_set(s, text.c_str());
    msgbuilder_add(b, field, s);
    string_term(s);
  }

  static void all(msgbuilder_t& b) { add_text(b, CAMERAFIELD_CameraSelection, "All"); }

  uint32_t send(uint16_t id, const std::function<void(msgbuilder_t&)>& fill) {
    msgbuilder_lock(builder);
    msgbuilder_begin(builder, id, MSGDATATYPE_Object);
    if (fill) fill(builder);
    msg_t* msg = nullptr;
    const uint32_t user_id = next_user_id++;
    if (msgbuilder_end(builder, &msg) && msg) {
      msg->msg_type = MSGTYPE_Request;
      msgnode_sendrequest(client, msgnode_id(camera), user_id, msg);
    }
    msgbuilder_unlock(builder);
    return user_id;
  }

  // Pumps until the condition holds, noting the tracked heap's highest point.
  template <typename F>
  bool pump_until(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      msgchannel_pump(1, TIMEUNIT_Milliseconds);
      peak_bytes = std::max(peak_bytes, memory_stats().num_bytes);
    }
    return true;
  }

  bool request(uint16_t id, const std::function<void(msgbuilder_t&)>& fill) {
    const uint32_t user_id = send(id, fill);
    return pump_until([&] { return replies.count(user_id) != 0; }) && replies[user_id];
  }

  // The first and the last tick at which a camera took its InitiateCapture.
  // Read after the shot's ack: the camera thread wrote them before it
  // replied, and writes them again only at the next capture.
  double capture_spread_ms() {
    trmanager_scope manager;
    int64_t first = INT64_MAX, last = INT64_MIN;
    hashtable_foreach(trmanager_devices(manager), [&](trdevice_t& d) {
      const int64_t start = trdevice_transport(d).test.capture_tick;
      first = std::min(first, start);
      last = std::max(last, start);
    });
    return first > last ? 0 : double(last - first) * 1000.0 / double(time_frequency());
  }
};

void ShootAll(benchmark::State& state) {
  const int cameras = int(state.range(0));
  const std::string download = dir_of("shoot_download");
  const std::string samples = dir_of("shoot_samples");
  write_sample(samples + "/sample.jpg");
  const uint64_t before = memory_stats().num_bytes;
  reset_peak_rss();
  const uint64_t rss_before = peak_rss_kib();
  rig_t rig;
  if (!rig.start(cameras, download, samples)) {
    state.SkipWithError("the simulated cameras did not start");
    rig.stop();
    return;
  }
  double spread = 0;
  for (auto _ : state) {
    rig.saved = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t shoot = rig.send(GRIDMSG_Shoot, rig_t::all);
    const bool done = rig.pump_until([&] { return rig.replies.count(shoot) != 0 && rig.saved >= size_t(cameras); });
    const auto t1 = std::chrono::steady_clock::now();
    if (!done || !rig.replies[shoot]) {
      state.SkipWithError("the shot did not complete");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    spread += rig.capture_spread_ms();
    state.PauseTiming();
    fs::remove_all(download);
    fs::create_directories(download);
    state.ResumeTiming();
  }
  const double n = double(state.iterations() ? state.iterations() : 1);
  state.counters["spread_ms"] = spread / n;
  state.counters["per_camera_us"] = cameras > 1 ? 1000.0 * spread / n / double(cameras - 1) : 0;
  state.counters["photos_per_s"] = benchmark::Counter(double(cameras), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(double(cameras) * double(SAMPLE_BYTES) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_KiB_per_camera"] =
      double(rig.peak_bytes > before ? rig.peak_bytes - before : 0) / 1024.0 / double(cameras);
  const uint64_t rss = peak_rss_kib();
  state.counters["rss_KiB_per_camera"] = double(rss > rss_before ? rss - rss_before : 0) / double(cameras);
  rig.stop();
  fs::remove_all(download);
}

// The same bytes as the shot saves, written by a plain loop, plus the time
// the simulated cameras take themselves.
void CameraAndWrite(benchmark::State& state) {
  const int files = int(state.range(0));
  const std::string dir = dir_of("plain_write");
  std::vector<uint8_t> bytes(SAMPLE_BYTES, 0x5A);
  int round = 0;
  double write_total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < files; ++i) {
      const std::string path = dir + "/P_" + std::to_string(round) + "_" + std::to_string(i) + ".jpg";
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += size_t(w);
      }
      ::fsync(fd);
      ::close(fd);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double write_s = std::chrono::duration<double>(t1 - t0).count();
    write_total += write_s;
    state.SetIterationTime(CAMERA_SECONDS + write_s);
    ++round;
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
  }
  state.counters["MB_per_s"] =
      benchmark::Counter(double(files) * double(SAMPLE_BYTES) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  const double n = double(state.iterations() ? state.iterations() : 1);
  state.counters["camera_ms"] = CAMERA_SECONDS * 1000.0;
  state.counters["write_ms"] = write_total * 1000.0 / n;
}

}  // namespace

BENCHMARK(ShootAll)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->UseManualTime()->Iterations(5)->Unit(
    benchmark::kMillisecond);
BENCHMARK(CameraAndWrite)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("shoot all, 1 camera", "ShootAll/1", "CameraAndWrite/1");
TL_BENCH_RATIO("shoot all, 8 cameras", "ShootAll/8", "CameraAndWrite/8");
TL_BENCH_RATIO("shoot all, 32 cameras", "ShootAll/32", "CameraAndWrite/32");
TL_BENCH_RATIO("shoot all, 64 cameras", "ShootAll/64", "CameraAndWrite/64");
TL_BENCH_RATIO("shoot all, 128 cameras", "ShootAll/128", "CameraAndWrite/128");
