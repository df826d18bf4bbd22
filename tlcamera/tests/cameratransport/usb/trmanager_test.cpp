// The transport manager against the umockdev bench, the test thread being
// the camera thread: detection and hot-plug, retirement of vanished devices,
// downloads on the per-bus worker pools, events on a worker, a camera that
// stops answering and one that floods its events beside a healthy one,
// unplug in the middle of a download and the photo after the replug, and
// shutdown with downloads still queued.
//
// [SECTION] Fixture
// [SECTION] Detection
// [SECTION] Downloads and pools
// [SECTION] Faulty cameras
// [SECTION] Unplug and shutdown
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tl/core/context.h"
#include "tl/core/file.h"
#include "usb_test_support.h"

using namespace tl;
using namespace usbtest;
using ptptest::bytes_t;

namespace {

// ---- [SECTION] Fixture --------------------------------------------------------------------------

class TransportManager : public bench_test {
 protected:
  bool opened = false;

  void TearDown() override {
    if (opened) trmanager_close(manager);
    opened = false;
    bench_test::TearDown();
  }

  void open() {
    trmanager_open(manager);
    opened = true;
  }

  // One camera-thread cycle, as the camera server runs it.
  uint32_t cycle() {
    const uint32_t flags = trmanager_update_begin(manager);
    std::vector<trdevice_t> available;
    hashtable_foreach(trmanager_devices(manager), [&](trdevice_t& d) {
      if (trdevice_is_available(d)) available.push_back(d);
    });
    for (trdevice_t& d : available) {
      trdevice_update_begin(d);
      trdevice_update_end(d);
    }
    for (trdevice_t& d : trmanager_lost_devices(manager)) {
      lost.push_back(str(trdevice_key(d)));
      trdevice_update_begin(d);
      trdevice_update_end(d);
    }
    trmanager_update_end(manager);
    msgchannel_pump(1, TIMEUNIT_Milliseconds);
    return flags;
  }

  template <typename F>
  bool cycle_until(F condition) {
    return tltest::eventually([&] {
      cycle();
      return condition();
    });
  }

  size_t num_devices() { return size_t(hashtable_size(trmanager_devices(manager))); }

  bool find(const std::string& serial, trdevice_t& d) {
    return trmanager_find_device(manager, tltest::text("RICOH IMAGING COMPANY, LTD.|RICOH GR III|" + serial), d);
  }

  bool all_available() {
    bool all = true;
    hashtable_foreach(trmanager_devices(manager), [&](trdevice_t& d) { all = all && trdevice_is_available(d); });
    return all;
  }

  // The contents of every photo file saved so far, in name order.
  std::vector<std::string> saved_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(options.download_path, ec))
      if (e.is_regular_file()) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(tltest::read_file(n));
    return out;
  }

  ptptest::object_t jpeg(size_t bytes, uint8_t seed) {
    ptptest::object_t o;
    o.bytes.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) o.bytes[i] = uint8_t(i * 31 + seed);
    o.filename = "IMG_" + std::to_string(seed) + ".JPG";
    return o;
  }

  std::vector<std::string> lost;
};

size_t count_lines(const tltest::log_capture& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

std::string as_text(const bytes_t& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// ---- [SECTION] Detection ------------------------------------------------------------------------

TEST_F(TransportManager, OpensADetectedCameraAndRetiresItOnceWhenItIsUnplugged) {
  usbcamera& usb = bench->plug(camera("7"), 4, {2}, 9);
  open();
  tltest::log_capture log;
  ASSERT_TRUE(trmanager_detect(manager));
  EXPECT_TRUE(log.contains("detected devices: 1 new, 0 stale"));
  EXPECT_TRUE(log.contains("new:   USB port=4 id=4.2.9-2-1234.abcd"));
  ASSERT_EQ(num_devices(), 1u);
  trdevice_scope d;
  ASSERT_TRUE(find("7", d));
  EXPECT_TRUE(transport_is_open(trdevice_transport(d)));
  EXPECT_EQ(trdevice_camera(d).status, CAMERASTATUS_Ready);

  bench->unplug(usb);
  ASSERT_TRUE(cycle_until([&] { return !lost.empty(); }));
  EXPECT_EQ(lost, (std::vector<std::string>{"RICOH IMAGING COMPANY, LTD.|RICOH GR III|7"}));
  EXPECT_EQ(num_devices(), 0u);
  EXPECT_TRUE(transport_is_lost(trdevice_transport(d)));
  EXPECT_EQ(trdevice_camera(d).status, CAMERASTATUS_Lost);
  EXPECT_TRUE(log.contains("stale: USB port=4 id=4.2.9-2-1234.abcd"));
  // Reported lost in one cycle only.
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(lost.size(), 1u);
}

// Cameras plugged in quick succession: one detection at once, the next one
// when the spacing has passed, not one per camera.
TEST_F(TransportManager, HotPlugDetectionIsSpacedByTwoSeconds) {
  ptptest::test_clock clock;
  open();
  trmanager_detect(manager);
  tltest::log_capture log;
  bench->plug(camera("1"), 5, {1}, 11);
  ASSERT_TRUE(cycle_until([&] { return num_devices() == 1; }));
  bench->plug(camera("2"), 5, {2}, 12);
  bench->plug(camera("3"), 5, {3}, 13);
  // The arrivals are seen, the detection waits for the spacing.
  for (int i = 0; i < 50; ++i) cycle();
  EXPECT_EQ(num_devices(), 1u);
  EXPECT_EQ(count_lines(log, "detected devices:"), 1u);
  clock.advance_ms(TRMANAGER_DETECT_SPACING_MS);
  ASSERT_TRUE(cycle_until([&] { return num_devices() == 3; }));
  EXPECT_EQ(count_lines(log, "detected devices:"), 2u);
  EXPECT_TRUE(log.contains("detected devices: 2 new, 0 stale"));
}

// ---- [SECTION] Downloads and pools --------------------------------------------------------------

// A new photo is downloaded on its bus's worker, and an event that arrives
// meanwhile is taken by libusb's event handling on that worker.
TEST_F(TransportManager, DownloadsOnTheBusWorkerWhichAlsoTakesTheEvents) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 6, {1}, 21);
  open();
  tltest::log_capture log;
  ASSERT_TRUE(trmanager_detect(manager));
  trdevice_scope d;
  ASSERT_TRUE(find("1", d));
  log_enable(LOGLEVEL_Trace, LOGMODULE_Camera, true);
  // While the photo's bytes go out, the camera reports a property change.
  usb.set_in_hook([&](ptptest::incontainer_t& c) {
    if (c.type == 2 && c.code == 0x1009) cam.push_event(0x4006, {0x5007});
  });
  const ptptest::object_t photo = jpeg(300000, 1);
  cam.add_object(photo, true);
  // The device is handed over; the camera thread then leaves libusb alone
  // until the property change has come in (the photo's own ObjectAdded
  // container came in on the camera thread, and has the same size).
  const char* changed = "[EVT]: { num_bytes=16, container=4, op_code=4006";
  ASSERT_TRUE(cycle_until([&] { return !trdevice_is_available(d) || cam.count(0x1009) == 1; }));
  ASSERT_TRUE(tltest::eventually([&] { return log.contains(changed); }));
  ASSERT_TRUE(cycle_until([&] { return trdevice_is_available(d) && saved_files().size() == 1; }));
  log_enable(LOGLEVEL_Trace, LOGMODULE_Camera, false);
  EXPECT_EQ(saved_files(), (std::vector<std::string>{as_text(photo.bytes)}));
  EXPECT_TRUE(log.contains("initialising threadpool[0] for port: 6"));
  EXPECT_TRUE(log.contains("starting download thread[0] for port: 6"));
  int32_t pool = -1, index = -1;
  EXPECT_TRUE(trdevice_get_thread(d, pool, index));
  EXPECT_EQ(pool, 0);
  EXPECT_EQ(index, 0);
  // GetObject ran on the worker, not on the camera thread.
  for (const ptptest::call_t& c : cam.calls()) {
    if (c.code == 0x1009) {
      EXPECT_NE(c.thread, std::this_thread::get_id());
    }
  }
  // The event's callback ran on the worker too: its line carries another
  // thread number than the camera thread's.
  const std::string mine = ":" + std::to_string(get_tls().thread_number) + "]";
  bool on_worker = false;
  for (const std::string& line : log.lines()) {
    if (line.find(changed) == std::string::npos) continue;
    const size_t close = line.find(']');
    std::string header = line.substr(0, close + 1);
    header.erase(std::remove(header.begin(), header.end(), ' '), header.end());
    on_worker = on_worker || header.find(mine) == std::string::npos;
  }
  EXPECT_TRUE(on_worker);
  EXPECT_EQ(trmanager_num_pinned(manager), 1u);
}

// One pool per bus, up to sixteen; four threads per pool handed out in turn.
// A device gets its pool and thread when its worker first opens it: bus 1's
// five cameras come first, then sixteen more buses.
TEST_F(TransportManager, DevicesShareTheirBusPoolAndItsFourThreads) {
  for (int port = 1; port <= 5; ++port) {
    ptptest::responder& cam = camera("1" + std::to_string(port));
    bench->plug(cam, 1, {port}, 10 + port);
    cam.add_object(jpeg(1000, uint8_t(port)), false);
  }
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  // Each is listed once its worker has opened it, on a busy machine later.
  ASSERT_TRUE(cycle_until([&] { return num_devices() == 5u; })) << num_devices();
  for (int bus = 2; bus <= 17; ++bus) {
    ptptest::responder& cam = camera("2" + std::to_string(bus));
    bench->plug(cam, bus, {1}, 10);
  }
  ASSERT_TRUE(trmanager_detect(manager));
  ASSERT_TRUE(cycle_until([&] { return num_devices() == 21u; })) << num_devices();
  // Every camera announces one photo now.
  for (ptptest::responder& cam : cams) {
    if (cam.num_objects() == 0) cam.add_object(jpeg(1000, 99), false);
    cam.push_event(0x4002, {1});
  }
  ASSERT_TRUE(cycle_until([&] { return saved_files().size() == 21 && all_available(); }));
  EXPECT_EQ(trmanager_num_threadpools(manager), TRMANAGER_MAX_POOLS);
  std::multiset<int32_t> bus1_threads;
  for (int port = 1; port <= 5; ++port) {
    trdevice_scope d;
    ASSERT_TRUE(find("1" + std::to_string(port), d));
    int32_t pool = -1, index = -1;
    ASSERT_TRUE(trdevice_get_thread(d, pool, index));
    EXPECT_EQ(trmanager_threadpool_port(manager, pool), 1);
    bus1_threads.insert(index);
  }
  EXPECT_EQ(bus1_threads, (std::multiset<int32_t>{0, 0, 1, 2, 3}));
  // The seventeenth bus finds no pool of its own and goes to pool 0.
  std::set<int32_t> ports;
  for (int32_t p = 0; p < trmanager_num_threadpools(manager); ++p) ports.insert(trmanager_threadpool_port(manager, p));
  trdevice_scope last;
  int32_t pool = -1, index = -1;
  for (int bus = 2; bus <= 17; ++bus) {
    trdevice_scope d;
    ASSERT_TRUE(find("2" + std::to_string(bus), d));
    ASSERT_TRUE(trdevice_get_thread(d, pool, index));
    if (ports.count(bus) == 0) {
      EXPECT_EQ(pool, 0) << "bus " << bus;
    }
  }
  EXPECT_EQ(ports.size(), 16u);
}

// ---- [SECTION] Faulty cameras -------------------------------------------------------------------

namespace {

// The thread number in a log line's header.
std::string thread_of(const std::string& line) {
  const size_t close = line.find(']');
  std::string header = line.substr(0, close + 1);
  header.erase(std::remove(header.begin(), header.end(), ' '), header.end());
  const size_t colon = header.rfind(':');
  return colon == std::string::npos ? std::string() : header.substr(colon + 1, header.size() - colon - 2);
}

}  // namespace

// A camera that stops answering costs the camera thread one command's
// time-out: nothing more is sent to it in that cycle, its reopen (which
// waits on it again) runs on its worker, and the other camera's photo is
// taken in and saved meanwhile.
TEST_F(TransportManager, ASilentCameraHoldsTheCameraThreadForOneTimeOutOnly) {
  ptptest::test_clock clock;
  ptptest::responder& quiet = camera("21");
  ptptest::responder& healthy = camera("22");
  usbcamera& uq = bench->plug(quiet, 12, {1}, 70);
  bench->plug(healthy, 13, {1}, 71);
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  ASSERT_EQ(num_devices(), 2u);
  trdevice_scope q;
  ASSERT_TRUE(find("21", q));
  for (int i = 0; i < 3; ++i) cycle();
  tltest::log_capture log;
  uq.set_silent(true);
  uq.clear_stats();
  // The next poll's first command times out; the rest of the poll is not sent.
  clock.advance_ms(1000);
  cycle();
  EXPECT_EQ(uq.stats(0x02).submits, 1u);
  EXPECT_TRUE(transport_has_failed(trdevice_transport(q)));
  // Its reopen goes to its worker.
  clock.advance_ms(TRMANAGER_DETECT_SPACING_MS);
  ASSERT_TRUE(cycle_until([&] { return log.contains("attempting to reopen transport: 12.1.46-1-1234.abcd"); }));
  const ptptest::object_t photo = jpeg(40000, 22);
  healthy.add_object(photo, true);
  const std::vector<std::string> expected{as_text(photo.bytes)};
  ASSERT_TRUE(cycle_until([&] { return saved_files() == expected; }));
  const std::string mine = std::to_string(get_tls().thread_number);
  for (const std::string& line : log.lines()) {
    if (line.find("attempting to reopen transport") == std::string::npos) continue;
    EXPECT_NE(thread_of(line), mine) << line;
  }
  // The reopen fails (the camera stays silent) and leaves the camera tracked
  // for the next try.
  ASSERT_TRUE(cycle_until([&] { return log.contains("failed to reopen transport: 12.1.46-1-1234.abcd"); }));
  ASSERT_TRUE(cycle_until([&] { return num_devices() == 2; }));
  uq.set_silent(false);
}

// After a reopen that failed, the camera's transport is closed: Connect
// opens it again, and says no (the camera stays disconnected, and no
// command goes to the closed link) while the camera does not answer; once it
// answers, Connect connects it.
TEST_F(TransportManager, ConnectAfterAFailedReopenOpensTheLinkOrFails) {
  ptptest::test_clock clock;
  ptptest::responder& quiet = camera("31");
  usbcamera& uq = bench->plug(quiet, 14, {1}, 72);
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  trdevice_scope q;
  ASSERT_TRUE(find("31", q));
  for (int i = 0; i < 3; ++i) cycle();
  tltest::log_capture log;
  uq.set_silent(true);
  clock.advance_ms(1000);
  cycle();
  clock.advance_ms(TRMANAGER_DETECT_SPACING_MS);
  ASSERT_TRUE(cycle_until([&] { return log.contains("failed to reopen transport: 14.1.48-1-1234.abcd"); }));
  ASSERT_TRUE(cycle_until([&] { return all_available() && num_devices() == 1; }));
  ASSERT_TRUE(find("31", q));
  ASSERT_FALSE(transport_is_open(trdevice_transport(q)));

  EXPECT_FALSE(trdevice_connect(q)) << "the camera still does not answer";
  EXPECT_TRUE(log.contains("failed to connect camera: its transport did not open again"));
  EXPECT_NE(trdevice_mtp(q).camera.status, CAMERASTATUS_Ready);
  EXPECT_FALSE(trdevice_mtp(q).is_connected);

  // Answering again, the camera first sends what it owed the silent tries:
  // a Connect may take more than one.
  uq.set_silent(false);
  ASSERT_TRUE(tltest::eventually([&] { return trdevice_connect(q); }));
  EXPECT_TRUE(transport_is_open(trdevice_transport(q)));
  EXPECT_EQ(trdevice_mtp(q).camera.status, CAMERASTATUS_Ready);
  EXPECT_FALSE(log.contains("ASSERT"));
}

// A camera that floods its events: once it counts as flooding it is read
// and given only a few events per cycle (the rest stay with the camera),
// what waits for its PTP device stays within the bound, and another
// camera's photo is still taken in and saved.
TEST_F(TransportManager, AnEventFloodIsTakenAFewEventsPerCycle) {
  ptptest::responder& loud = camera("31");
  ptptest::responder& healthy = camera("32");
  bench->plug(loud, 14, {1}, 72);
  bench->plug(healthy, 15, {1}, 73);
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  trdevice_scope d;
  ASSERT_TRUE(find("31", d));
  for (int i = 0; i < 3; ++i) cycle();
  // Photos the camera does not have, each of its own.
  const size_t flood = 3000;
  for (uint32_t i = 0; i < flood; ++i) loud.push_event(0x4002, {0x10000 + i});
  const ptptest::object_t photo = jpeg(40000, 32);
  healthy.add_object(photo, true);
  const std::vector<std::string> expected{as_text(photo.bytes)};
  loud.clear_calls();
  uint32_t most = 0;
  int cycles = 0;
  ASSERT_TRUE(cycle_until([&] {
    ++cycles;
    if (trdevice_is_available(d)) most = std::max(most, trevents_size(trdevice_transport(d).events));
    return cycles >= 60 && saved_files() == expected;
  }));
  EXPECT_LE(most, TREVENTS_CAPACITY);
  // At most a poll's worth per cycle until it counts as flooding, then a few.
  const size_t bound = TRANSPORT_FLOOD_UPDATES * MTPDEVICE_MAX_EVENTS_PER_POLL +
                       size_t(cycles - int(TRANSPORT_FLOOD_UPDATES)) * TRANSPORT_FLOOD_EVENTS;
  EXPECT_LE(loud.count(0x1008), bound);
  EXPECT_GE(loud.num_events(), flood - bound - USBTRANSPORT_MAX_EVENTS);
}

// ---- [SECTION] Unplug and shutdown --------------------------------------------------------------

// The camera goes in the middle of a download: the worker returns at once,
// nothing half-written stays, the photo stays on the camera, and once the
// camera is back (at a new address) its photo is looked up on it and saved
// whole, once, under the key and name it had; also when the camera
// announces the photo again itself.
TEST_F(TransportManager, UnplugInTheMiddleOfADownloadLosesNoPhoto) {
  struct row {
    const char* name;
    bool announced_again;
  };
  const row rows[] = {{"the camera says nothing", false}, {"the camera announces it again", true}};
  int address = 30;
  for (const row& r : rows) {
    std::filesystem::remove_all(options.download_path);
    std::filesystem::create_directories(options.download_path);
    lost.clear();
    ptptest::responder& cam = camera(std::to_string(address));
    usbcamera& first = bench->plug(cam, 7, {1}, address);
    if (!opened) open();
    ASSERT_TRUE(trmanager_detect(manager)) << r.name;
    const ptptest::object_t photo = jpeg(2000000, uint8_t(address));
    const uint32_t handle = cam.add_object(photo, false);
    first.unplug_after_data_bytes(600000);
    cam.push_event(0x4002, {handle});
    std::string key;
    ASSERT_TRUE(cycle_until([&] {
      hashtable_foreach(trmanager_objects(manager), [&](trobject_t& o) { key = str(trobject_key(o)); });
      return first.is_gone();
    })) << r.name;
    bench->unplug(first);
    ASSERT_TRUE(cycle_until([&] { return !lost.empty(); })) << r.name;
    EXPECT_TRUE(saved_files().empty()) << r.name;
    EXPECT_TRUE(cam.has_object(handle)) << r.name;
    EXPECT_EQ(cam.count(0x100B), 0u) << r.name;  // nothing deleted on the camera
    ASSERT_FALSE(key.empty()) << r.name;

    usbcamera& second = bench->plug(cam, 7, {1}, address + 1);
    ASSERT_TRUE(cycle_until([&] { return num_devices() == 1; })) << r.name;
    if (r.announced_again) cam.push_event(0x4002, {handle});
    ASSERT_TRUE(cycle_until([&] { return saved_files().size() == 1 && all_available(); })) << r.name;
    for (int i = 0; i < 20; ++i) cycle();
    EXPECT_EQ(saved_files(), (std::vector<std::string>{as_text(photo.bytes)})) << r.name;
    if (!r.announced_again) {
      // The photo the program knew, by its key, is the one saved.
      trobject_scope o;
      ASSERT_TRUE(trmanager_find_object(manager, tltest::text(key), o)) << r.name;
      EXPECT_TRUE(trobject_mtp(o)->is_saved) << r.name;
      EXPECT_TRUE(std::filesystem::exists(str(filename_str(trobject_photo(o).file)))) << r.name;
    }
    lost.clear();
    bench->unplug(second);
    ASSERT_TRUE(cycle_until([&] { return !lost.empty() && num_devices() == 0; })) << r.name;
    address += 2;
  }
}

// Shutdown with downloads handed over and more queued: every one of them
// completes before the devices close.
TEST_F(TransportManager, ShutdownCompletesTheQueuedDownloads) {
  ptptest::responder& a = camera("4");
  ptptest::responder& b = camera("5");
  usbcamera& ua = bench->plug(a, 8, {1}, 40);
  usbcamera& ub = bench->plug(b, 9, {1}, 41);
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  ASSERT_EQ(num_devices(), 2u);
  std::vector<uint32_t> handles;
  for (uint8_t i = 0; i < 3; ++i) handles.push_back(a.add_object(jpeg(5000, uint8_t(10 + i)), false));
  const uint32_t hb = b.add_object(jpeg(5000, 20), false);
  // Both workers are kept busy for one read time-out each, so both devices
  // are still handed over when the manager closes.
  ua.hold_in_after(0x1009);
  ub.hold_in_after(0x1009);
  for (uint32_t h : handles) a.push_event(0x4002, {h});
  b.push_event(0x4002, {hb});
  ASSERT_TRUE(cycle_until([&] { return a.count(0x1008) == 3 && b.count(0x1008) == 1 && !all_available(); }));
  tltest::log_capture log;
  trmanager_close(manager);
  opened = false;
  EXPECT_TRUE(log.contains("waiting for pending downloads to complete: 2"));
  EXPECT_EQ(saved_files().size(), 4u);
  EXPECT_EQ(a.count(0x1009), 3u);
  EXPECT_EQ(b.count(0x1009), 1u);
}

// A link hiccup fails the device, which the manager reopens: the downloads
// that were still queued are kept and complete on the reopened transport,
// and the photo whose download the hiccup broke is looked up and fetched
// again once the same camera answers.
TEST_F(TransportManager, AReopenKeepsTheQueuedDownloadsOfTheSameCamera) {
  ptptest::test_clock clock;
  ptptest::responder& cam = camera("6");
  usbcamera& usb = bench->plug(cam, 10, {1}, 50);
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  std::vector<uint32_t> handles;
  std::vector<std::string> expected;
  for (uint8_t i = 0; i < 3; ++i) {
    const ptptest::object_t o = jpeg(4000, uint8_t(30 + i));
    handles.push_back(cam.add_object(o, false));
    expected.push_back(as_text(o.bytes));
  }
  // The first photo's data comes back garbled: a fatal error for the device.
  int reads = 0;
  usb.set_in_hook([&reads](ptptest::incontainer_t& c) {
    if (c.type == 2 && c.code == 0x1009 && ++reads == 1) c.type = 7;
  });
  for (uint32_t h : handles) cam.push_event(0x4002, {h});
  tltest::log_capture log;
  ASSERT_TRUE(cycle_until([&] { return log.contains("attempting to reopen transport"); }));
  usb.set_in_hook(nullptr);
  clock.advance_ms(TRMANAGER_DETECT_SPACING_MS);
  ASSERT_TRUE(cycle_until([&] { return saved_files().size() == 3 && all_available(); }));
  EXPECT_TRUE(log.contains("transport reopened: 10.1.32-1-1234.abcd"));
  // The photo the hiccup broke, under whatever number the process's
  // sequence gave it: the cases before this one in the process count too.
  std::string broken;
  for (const std::string& line : log.lines()) {
    const size_t at = line.find("failed to download: ");
    if (at != std::string::npos && broken.empty()) broken = line.substr(at + 20);
  }
  EXPECT_FALSE(broken.empty());
  EXPECT_TRUE(log.contains("photo queued again for download: " + broken));
  std::vector<std::string> got = saved_files();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(got == expected) << "each photo saved once, whole";
  // Nothing more comes of further cycles.
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(saved_files().size(), 3u);
  EXPECT_EQ(cam.count(0x1009), 4u);  // the broken read and one read of each photo
}

// Closed while a worker still holds a device: the worker's answer is taken
// in at the close, and never gives back a device of the next open.
TEST_F(TransportManager, AWorkersLastAnswerDoesNotReachTheNextOpen) {
  ptptest::responder& cam = camera("8");
  usbcamera& usb = bench->plug(cam, 11, {1}, 60);
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  const ptptest::object_t first = jpeg(5000, 50);
  const ptptest::object_t second = jpeg(5000, 51);
  const uint32_t h1 = cam.add_object(first, false);
  usb.hold_in_after(0x1009);
  cam.push_event(0x4002, {h1});
  ASSERT_TRUE(cycle_until([&] { return cam.count(0x1008) == 1 && !all_available(); }));
  trmanager_close(manager);
  opened = false;
  open();
  ASSERT_TRUE(trmanager_detect(manager));
  const uint32_t h2 = cam.add_object(second, false);
  cam.push_event(0x4002, {h2});
  ASSERT_TRUE(cycle_until([&] { return saved_files().size() == 2 && all_available(); }));
  std::vector<std::string> got = saved_files();
  std::vector<std::string> expected{as_text(first.bytes), as_text(second.bytes)};
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}
