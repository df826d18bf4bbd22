// A healthy camera's shot-to-saved time through the camera server while
// another camera misbehaves, against the same with the other camera well.
//
// Two scripted USB cameras on two buses of the umockdev test bench, driven
// by the real libusb and the camera thread, the way the grid drives it: one
// iteration sends Shoot for the healthy camera and waits for its photo's
// PhotoUpdated with location Local Disk. The other camera is
//   0  well and idle (the baseline),
//   1  silent: it stopped answering on its bulk in pipe (every read times
//      out); timing starts once its first time-out has passed, so the runs
//      measure what its failing reopens cost the others,
//   2  flooding: it keeps its interrupt pipe full of ObjectAdded events for
//      photos it does not have.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ptpresponder.h"
#include "ptpusbcamera.h"
#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/cameraserver.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photo.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/thread.h"
#include "usbpreload.h"

using namespace tl;
namespace fs = std::filesystem;

namespace {

constexpr int WAIT_SECONDS = 120;
constexpr size_t PHOTO_BYTES = 1u << 20;
constexpr uint32_t FLOOD_EVENTS = 20000;

enum other_t { OTHER_WELL = 0, OTHER_SILENT = 1, OTHER_FLOODING = 2 };

const char* const MAKE = "RICOH IMAGING COMPANY, LTD.";
const char* const MODEL = "RICOH GR III";

std::string key_of_serial(const char* serial) { return std::string(MAKE) + "|" + MODEL + "|" + serial; }

void camera_thread(void* context) {
  msgnode_t& node = *static_cast<msgnode_t*>(context);
  cameraserver_t server;
  cameraserver_init(server);
  cameraserver_run(server, node);
  cameraserver_term(server);
}

void add_text(msgbuilder_t& b, uint16_t field, const std::string& text) {
  string_t s;
  string_init(s);
  string_set(s, text.c_str());
  msgbuilder_add(b, field, s);
  string_term(s);
}

// The bench cameras, the camera thread and the client node.
struct rig_t {
  std::unique_ptr<ptptest::usbbench> bench;
  ptptest::responder healthy, other;
  ptptest::usbcamera* other_usb = nullptr;
  msgnode_t camera;
  msgnode_t client;
  thread_t thread;
  msgbuilder_t builder;
  bool running = false;
  std::map<uint32_t, bool> replies;
  std::set<std::string> cameras;  // keys of the cameras that published themselves
  size_t saved = 0;
  uint32_t next_user_id = 1;
  uint32_t shots = 0;
  uint32_t next_flood_handle = 0x100000;
  std::string download;

  static void on_message(msgnode_t&, const msg_t* msg, void* context) {
    rig_t& r = *static_cast<rig_t*>(context);
    if (msg_type(msg) == MSGTYPE_Reply) r.replies[msg_user_id(msg)] = !msg_nack(msg);
    if (msg_type(msg) == MSGTYPE_Event && msg_id(msg) == GRIDMSG_CameraUpdated) {
      string_t key;
      string_init(key);
      if (msgdata_get(msg_data(msg), nullptr, CAMERAFIELD_CameraKey, key)) r.cameras.insert(string_cstr(key));
      string_term(key);
    }
    if (msg_type(msg) != MSGTYPE_Event || msg_id(msg) != GRIDMSG_PhotoUpdated) return;
    string_t location;
    string_init(location);
    if (msgdata_get(msg_data(msg), nullptr, CAMERAFIELD_PhotoLocation, location) &&
        photolocation_from_str(location) == PHOTOLOCATION_LocalDisk)
      r.saved += 1;
    string_term(location);
  }

  bool start(other_t kind) {
    msgbuilder_init(builder);
    msgnode_init(camera);
    msgnode_init(client);
    thread_init(thread);
    download = tlbench::temp_root() + "/fairness_" + std::to_string(int(kind));
    fs::create_directories(download);
    if (!ptptest::usbbench::available()) return false;
    for (ptptest::responder* c : {&healthy, &other}) c->set_keep_calls(false);
    healthy.set_identity(MAKE, MODEL, "1");
    other.set_identity(MAKE, MODEL, "2");
    bench = std::make_unique<ptptest::usbbench>();
    bench->plug(healthy, 1, {1}, 10);
    other_usb = &bench->plug(other, 2, {1}, 11);
    if (!msgnode_attach(client, on_message, this)) return false;
    if (!thread_run(thread, string_make("tl camera"), camera_thread, &camera)) return false;
    msgnode_wait(camera, 0, TIMEUNIT_Infinite);
    running = msgnode_is_attached(camera);
    if (!running || !msgnode_subscribe(client, msgnode_id(camera))) return false;
    if (!request(GRIDMSG_SetOptions,
                 [&](msgbuilder_t& b) {
                   msgbuilder_add(b, CAMERAFIELD_AutoConnect, true);
                   msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
                   msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, false);
                   add_text(b, CAMERAFIELD_FilenameExpression, "F_[S4]");
                   add_text(b, CAMERAFIELD_DownloadPath, download);
                   add_text(b, CAMERAFIELD_FallbackPath, download);
                   add_text(b, CAMERAFIELD_DefaultStorage, "Both");
                 }) ||
        !request(GRIDMSG_DetectCameras, nullptr))
      return false;
    // Both cameras opened and published.
    if (!pump_until([&] { return cameras.count(key_of_serial("1")) && cameras.count(key_of_serial("2")); }))
      return false;
    if (kind == OTHER_SILENT) {
      other_usb->clear_stats();
      other_usb->set_silent(true);
      // The command that timed out, then the reopen's first on its worker.
      if (!pump_until([&] { return other_usb->stats(0x02).submits >= 2; })) return false;
    }
    if (kind == OTHER_FLOODING) top_up_flood();
    return true;
  }

  void stop() {
    if (running) {
      if (other_usb) other_usb->set_silent(false);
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
    bench.reset();
    fs::remove_all(download);
  }

  // Events for photos the camera does not have, each its own.
  void top_up_flood() {
    while (other.num_events() < FLOOD_EVENTS) other.push_event(0x4002, {next_flood_handle++});
  }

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

  template <typename F>
  bool pump_until(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      msgchannel_pump(1, TIMEUNIT_Milliseconds);
    }
    return true;
  }

  bool request(uint16_t id, const std::function<void(msgbuilder_t&)>& fill) {
    const uint32_t user_id = send(id, fill);
    return pump_until([&] { return replies.count(user_id) != 0; }) && replies[user_id];
  }

  // The next capture's photo: a name of its own, so no shot looks like the
  // one before it.
  void script_next_shot() {
    ptptest::capture_script_t s;
    ptptest::object_t o;
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04u.JPG", unsigned(++shots));
    o.filename = name;
    o.bytes.resize(PHOTO_BYTES);
    for (size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = uint8_t(i * 131 + shots);
    o.bytes[0] = 0xFF, o.bytes[1] = 0xD8, o.bytes[PHOTO_BYTES - 2] = 0xFF, o.bytes[PHOTO_BYTES - 1] = 0xD9;
    s.objects = {o};
    healthy.set_capture(s);
  }
};

void ShotToSaved(benchmark::State& state) {
  const other_t kind = other_t(state.range(0));
  rig_t rig;
  if (!rig.start(kind)) {
    state.SkipWithError(ptptest::usbbench::available() ? "the bench cameras did not start"
                                                       : ptptest::usbbench::skip_reason());
    rig.stop();
    return;
  }
  const std::string key = key_of_serial("1");
  for (auto _ : state) {
    rig.script_next_shot();
    if (kind == OTHER_FLOODING) rig.top_up_flood();
    rig.saved = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t shoot = rig.send(GRIDMSG_Shoot, [&](msgbuilder_t& b) {
      add_text(b, CAMERAFIELD_CameraSelection, "Single");
      add_text(b, CAMERAFIELD_CameraKey, key);
    });
    const bool done = rig.pump_until([&] { return rig.replies.count(shoot) != 0 && rig.saved >= 1; });
    const auto t1 = std::chrono::steady_clock::now();
    if (!done || !rig.replies[shoot]) {
      state.SkipWithError("the shot did not complete");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetLabel(kind == OTHER_WELL     ? "other camera well"
                 : kind == OTHER_SILENT ? "other camera silent"
                                        : "other camera flooding");
  rig.stop();
}

}  // namespace

// Three runs of each, their median compared: the cases run one after another
// on a shared machine, and one busy moment must not decide a ratio.
BENCHMARK(ShotToSaved)
    ->Arg(OTHER_WELL)
    ->Arg(OTHER_SILENT)
    ->Arg(OTHER_FLOODING)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("shot to saved beside a silent camera", "ShotToSaved/1", "ShotToSaved/0", 1.5);
TL_BENCH_RATIO("shot to saved beside a flooding camera", "ShotToSaved/2", "ShotToSaved/0", 1.5);
