// The camera server on its own thread with simulated cameras, driven by a
// test node on the test thread the way the grid drives it: requests and
// their replies, the events, the Shoot of every camera down to the saved
// photos, the mended Shoot and rename, and shutdown with a task open.
//
// [SECTION] Fixture
// [SECTION] Requests and replies
// [SECTION] Shooting
// [SECTION] Shutdown
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "message_test_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/cameraserver.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photo.h"
#include "tl/core/config.h"
#include "tl/core/msgnode.h"
#include "tl/core/thread.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tl/mtp/mtpobject.h"
#include "tltest.h"

using namespace tl;
using cameratest::message_t;

namespace {

// ---- [SECTION] Fixture --------------------------------------------------------------------------

void camera_thread(void* context) {
  msgnode_t& node = *static_cast<msgnode_t*>(context);
  cameraserver_t server;
  cameraserver_init(server);
  cameraserver_run(server, node);
  cameraserver_term(server);
}

using tltest::set_setting;

// A small JPEG made with the real codec, as a sample photo.
std::string make_jpeg(uint8_t shade) {
  pixelbuffer_scope pixels;
  EXPECT_TRUE(pixelbuffer_alloc(pixels, 64, 48, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64 * 3; ++x) p[y * stride + x] = uint8_t(shade + x + y);
  pixelbuffer_unlock(pixels);
  imagecodec_scope codec;
  buffer_scope out;
  EXPECT_TRUE(imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out));
  return std::string(reinterpret_cast<const char*>(buffer_ptr(out)), size_t(buffer_num_bytes(out)));
}

// A sample this large takes about 800 ms over the simulated link.
constexpr size_t SLOW_SAMPLE_BYTES = 24u << 20;

class CameraServer : public ::testing::Test {
 protected:
  msgnode_t camera;
  msgnode_t client;
  thread_t thread;
  bool running = false;
  std::string download;
  std::string samples;
  std::map<uint32_t, message_t> replies;  // by the request's user id
  std::vector<message_t> events;
  uint32_t next_user_id = 1;

  void SetUp() override {
    download = tltest::make_temp_dir("cameraserver_download");
    samples = tltest::make_temp_dir("cameraserver_samples");
    set_setting("tlcamera.num_test_devices", "0");
    set_setting("tlcamera.test_photo_path", samples);
    msgnode_init(camera);
    msgnode_init(client);
    ASSERT_TRUE(msgnode_attach(client, on_message, this));
    thread_init(thread);
  }

  void TearDown() override {
    stop();
    set_setting("tlcamera.num_test_devices", "0");
    set_setting("tlcamera.test_photo_path", "");
    set_setting("tlcamera.test_computer", "");
    msgnode_detach(client);
    msgnode_term(client);
    msgnode_term(camera);
    thread_term(thread);
  }

  static void on_message(msgnode_t&, const msg_t* msg, void* context) {
    CameraServer& t = *static_cast<CameraServer*>(context);
    if (msg_type(msg) == MSGTYPE_Reply) t.replies[msg_user_id(msg)] = cameratest::copy_of(msg);
    if (msg_type(msg) == MSGTYPE_Event) t.events.push_back(cameratest::copy_of(msg));
  }

  void start(int cameras) {
    set_setting("tlcamera.num_test_devices", std::to_string(cameras));
    ASSERT_TRUE(thread_run(thread, string_make("tl camera"), camera_thread, &camera));
    msgnode_wait(camera, 0, TIMEUNIT_Infinite);
    ASSERT_TRUE(msgnode_is_attached(camera));
    running = true;
    ASSERT_TRUE(msgnode_subscribe(client, msgnode_id(camera)));
  }

  // Ends the camera thread; `listening` keeps the events it sends meanwhile.
  void stop(bool listening = false) {
    if (!running) return;
    running = false;
    if (!listening) msgnode_unsubscribe(client, msgnode_id(camera));
    msgchannel_sendeom(msgnode_id(camera));
    thread_wait(thread, 0, TIMEUNIT_Infinite);
    msgchannel_pump(0, TIMEUNIT_Milliseconds);
    if (listening) msgnode_unsubscribe(client, msgnode_id(camera));
  }

  // Sends the request; its user id, to wait for its reply.
  uint32_t send(uint16_t id, const std::function<void(msgbuilder_t&)>& fill = nullptr) {
    message_t m = cameratest::build(id, MSGTYPE_Request, fill);
    const uint32_t user_id = next_user_id++;
    EXPECT_TRUE(msgnode_sendrequest(client, msgnode_id(camera), user_id, m.get()));
    return user_id;
  }

  template <typename F>
  bool pump_until(F condition) {
    return tltest::eventually([&] {
      msgchannel_pump(1, TIMEUNIT_Milliseconds);
      return condition();
    });
  }

  // The reply, waited for; null when none came.
  const message_t* reply(uint32_t user_id) {
    if (!pump_until([&] { return replies.count(user_id) != 0; })) return nullptr;
    return &replies[user_id];
  }

  // True for an ack, false for a nack; a missing reply fails the test.
  bool acked(uint32_t user_id) {
    const message_t* r = reply(user_id);
    EXPECT_NE(r, nullptr) << "no reply";
    return r && !msg_nack(r->get());
  }

  bool request(uint16_t id, const std::function<void(msgbuilder_t&)>& fill = nullptr) { return acked(send(id, fill)); }

  static std::function<void(msgbuilder_t&)> single(const std::string& key) {
    return [key](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_CameraSelection, "Single");
      cameratest::add_text(b, CAMERAFIELD_CameraKey, key);
    };
  }

  static std::function<void(msgbuilder_t&)> all_cameras() {
    return [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All"); };
  }

  std::vector<message_t> events_of(gridmsg_t id) const {
    std::vector<message_t> out;
    for (const message_t& e : events)
      if (msg_id(e.get()) == id) out.push_back(e);
    return out;
  }

  // The PhotoUpdated events of photos saved on this computer.
  std::vector<message_t> saved_photos() const {
    std::vector<message_t> out;
    for (const message_t& e : events_of(GRIDMSG_PhotoUpdated))
      if (cameratest::str_field(e.data(), CAMERAFIELD_PhotoLocation) == "Local Disk") out.push_back(e);
    return out;
  }

  std::vector<std::string> camera_keys() const {
    std::vector<std::string> keys;
    for (const message_t& e : events_of(GRIDMSG_CameraUpdated)) {
      const std::string key = cameratest::str_field(e.data(), CAMERAFIELD_CameraKey);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  void set_options(bool auto_connect, const std::string& storage = "Disk") {
    ASSERT_TRUE(request(GRIDMSG_SetOptions, [&](msgbuilder_t& b) {
      msgbuilder_add(b, CAMERAFIELD_AutoConnect, auto_connect);
      msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
      msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, false);
      msgbuilder_add(b, CAMERAFIELD_FilenameExpression, tltest::text("SIM_[S4]"));
      msgbuilder_add(b, CAMERAFIELD_DownloadPath, tltest::text(download));
      msgbuilder_add(b, CAMERAFIELD_FallbackPath, tltest::text(download));
      msgbuilder_add(b, CAMERAFIELD_DefaultStorage, tltest::text(storage));
    }));
    // The numbers are the process's: an earlier test may have left them at the top.
    ASSERT_TRUE(
        request(GRIDMSG_SetSequenceNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u); }));
  }

  // One camera numbered from 1 that has shot and saved `shots` photos, more
  // than the device keeps whole, so the first one's object is retired.
  void one_camera_past_retirement(size_t shots) {
    start(1);
    set_options(false);
    ASSERT_TRUE(
        request(GRIDMSG_SetSequenceNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u); }));
    ASSERT_TRUE(request(GRIDMSG_DetectCameras));
    ASSERT_TRUE(request(GRIDMSG_Connect, all_cameras()));
    for (size_t i = 1; i <= shots; ++i) {
      ASSERT_TRUE(request(GRIDMSG_Shoot, all_cameras()));
      ASSERT_TRUE(pump_until([&] { return saved_photos().size() >= i; })) << i;
    }
  }

  // Three cameras found, connected, numbered from 1.
  void three_connected_cameras() {
    start(3);
    set_options(false);
    ASSERT_TRUE(
        request(GRIDMSG_SetSequenceNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u); }));
    ASSERT_TRUE(request(GRIDMSG_DetectCameras));
    ASSERT_EQ(camera_keys().size(), 3u);
    ASSERT_TRUE(request(GRIDMSG_Connect, all_cameras()));
  }
};

}  // namespace

// ---- [SECTION] Requests and replies -------------------------------------------------------------

TEST_F(CameraServer, DetectCamerasSendsOneFullCameraUpdatedPerCamera) {
  start(3);
  set_options(false);
  ASSERT_TRUE(request(GRIDMSG_DetectCameras));
  const std::vector<std::string> keys = camera_keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], "Nikon|D5300|TEST_0_0");
  EXPECT_EQ(keys[2], "Nikon|D5300|TEST_2_2");
  for (const message_t& e : events_of(GRIDMSG_CameraUpdated)) {
    cameratest::camera_scope cam;
    uint32_t flags = 0, values = 0, ranges = 0;
    EXPECT_TRUE(camera_scan(cam, e.data(), flags, values, ranges));
    EXPECT_EQ(cameratest::str_field(e.data(), CAMERAFIELD_CameraSelection), "Single");
    EXPECT_EQ(cameratest::str_field(e.data(), CAMERAFIELD_CameraModel), "D5300");
  }
}

// Each computer of a GRID names its own: the same index on two computers is
// two cameras.
TEST_F(CameraServer, SimulatedCamerasCarryTheComputersPartInTheirSerials) {
  set_setting("tlcamera.test_computer", "10.77.0.3");
  start(2);
  set_options(false);
  ASSERT_TRUE(request(GRIDMSG_DetectCameras));
  EXPECT_EQ(camera_keys(),
            (std::vector<std::string>{"Nikon|D5300|TEST_0_0@10.77.0.3", "Nikon|D5300|TEST_1_1@10.77.0.3"}));
}

TEST_F(CameraServer, BadRequestsAreNackedAndEmptySelectionsAcked) {
  start(1);
  set_options(false);
  EXPECT_FALSE(request(2005));  // RenameCamera is the grid's own
  EXPECT_FALSE(request(2050));
  EXPECT_FALSE(request(GRIDMSG_Connect)) << "no selection";
  EXPECT_FALSE(
      request(GRIDMSG_Connect, [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraSelection, "Some"); }));
  EXPECT_FALSE(request(GRIDMSG_LiveviewFPS, all_cameras())) << "neither rate";
  EXPECT_FALSE(request(GRIDMSG_SetProperty, [](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All");
    cameratest::add_text(b, CAMERAFIELD_CameraPropertyType, "Loudness");
    cameratest::add_text(b, CAMERAFIELD_CameraPropertyValue, "11");
  }));
  EXPECT_TRUE(
      request(GRIDMSG_Shoot, [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraSelection, "None"); }));
  EXPECT_TRUE(request(GRIDMSG_Connect, [](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_CameraSelection, "group");
    cameratest::add_text(b, CAMERAFIELD_CameraGroup, "nobody's");
  }));
  EXPECT_FALSE(request(GRIDMSG_Connect, [](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_CameraSelection, "Single");
    cameratest::add_text(b, CAMERAFIELD_CameraKey, "Nikon|D5300|nowhere");
  }));
  EXPECT_TRUE(request(GRIDMSG_CleanNode));
}

// The operations are looked up by id in a table: ids on either side of it
// and the reserved one inside are nacked, never read past its ends.
TEST_F(CameraServer, RequestIdsOutsideTheTableAreNacked) {
  start(1);
  set_options(false);
  tltest::log_capture log;
  for (uint16_t id : {uint16_t(1), uint16_t(1999), uint16_t(2034), uint16_t(GRIDMSG_Unknown), uint16_t(65535)}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(request(id));
    EXPECT_TRUE(log.contains("camera request not served: " + std::to_string(id)));
  }
  EXPECT_TRUE(
      request(GRIDMSG_SetSequenceNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u); }));
}

TEST_F(CameraServer, EveryAckIsAnEmptyObjectOfTheRequestsId) {
  start(1);
  set_options(false);
  const uint32_t id =
      send(GRIDMSG_SetBatchNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, 7u); });
  const message_t* r = reply(id);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(msg_nack(r->get()));
  EXPECT_EQ(msg_id(r->get()), uint16_t(GRIDMSG_SetBatchNum));
  ASSERT_NE(r->data(), nullptr);
  EXPECT_TRUE(cameratest::field_ids(r->data()).empty());
}

TEST_F(CameraServer, RenamesTakeOnlyPathSafeNames) {
  tltest::log_capture log;
  start(1);
  set_options(false);
  auto rename = [](const std::string& name) {
    return [name](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "None");
      cameratest::add_text(b, CAMERAFIELD_PhotoComputedName, name);
    };
  };
  EXPECT_TRUE(request(GRIDMSG_RenamePhoto, rename("day1/SIM_0001")));
  EXPECT_FALSE(request(GRIDMSG_RenamePhoto, rename("../../outside")));
  EXPECT_TRUE(log.contains("refused computed photo name"));
  EXPECT_FALSE(request(GRIDMSG_RelinkPhoto, [](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
    cameratest::add_text(b, CAMERAFIELD_PhotoKey, "k");
    cameratest::add_text(b, CAMERAFIELD_CameraKey, "Nikon|D5300|TEST_0_0");
    cameratest::add_text(b, CAMERAFIELD_PhotoOriginalPath, "/DCIM/TEST_1.jpg");
    cameratest::add_text(b, CAMERAFIELD_PhotoPersistentID, "");
    msgbuilder_add(b, CAMERAFIELD_PhotoStorageID, 1u);
    cameratest::add_text(b, CAMERAFIELD_PhotoComputedName, "/../../etc/x");
    cameratest::add_text(b, CAMERAFIELD_PhotoSessionName, "s");
    msgbuilder_add(b, CAMERAFIELD_PhotoSessionNum, 1u);
    msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, 1u);
    msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u);
  }));
}

// ---- [SECTION] Shooting -------------------------------------------------------------------------

// The whole pipeline: three simulated cameras found, connected and fired
// together; each photo announced once and saved under the filename
// expression in the download folder, with the sample file's bytes.
TEST_F(CameraServer, ShootAllSavesOnePhotoPerCamera) {
  const std::string sample = make_jpeg(40);
  tltest::write_file(samples + "/sample.jpg", sample);
  three_connected_cameras();
  const uint32_t shoot = send(GRIDMSG_Shoot, [](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All");
    cameratest::add_text(b, CAMERAFIELD_PhotoOrigin, "e2e");
  });
  EXPECT_TRUE(acked(shoot));
  // A photo is announced when the camera reports it and again once saved.
  ASSERT_TRUE(pump_until([&] { return saved_photos().size() >= 3; }));
  std::vector<std::string> names, owners;
  for (const message_t& e : saved_photos()) {
    cameratest::photo_scope photo;
    photo_scan(photo, e.data(), true);
    EXPECT_EQ(photo->location, PHOTOLOCATION_LocalDisk);
    names.push_back(cameratest::s(photo->name));
    owners.push_back(cameratest::s(photo->owner));
    EXPECT_EQ(cameratest::s(photo->origin), "e2e");
    EXPECT_EQ(tltest::read_file(download + "/" + cameratest::s(photo->name)), sample);
  }
  std::sort(names.begin(), names.end());
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SIM_0001.jpg", "SIM_0002.jpg", "SIM_0003.jpg"}));
  EXPECT_EQ(owners, camera_keys()) << "one photo per camera";
  stop();
  EXPECT_EQ(saved_photos().size(), 3u) << "each saved photo announced once";
}

TEST_F(CameraServer, AShootForACameraStillCapturingFails) {
  three_connected_cameras();
  const uint32_t first = send(GRIDMSG_Shoot, single("Nikon|D5300|TEST_1_1"));
  const uint32_t second = send(GRIDMSG_Shoot, single("Nikon|D5300|TEST_1_1"));
  EXPECT_TRUE(acked(first));
  EXPECT_FALSE(acked(second)) << "the camera was still taking the first photo";
}

// A camera whose photo a download worker is saving does not fire; the reply
// names it, and is a nack only when no camera fired, with a log line saying why.
TEST_F(CameraServer, AShootSaysWhichCamerasDidNotFire) {
  tltest::log_capture log;
  tltest::write_file(samples + "/large.jpg", std::string(SLOW_SAMPLE_BYTES, 'x'));
  three_connected_cameras();
  ASSERT_TRUE(acked(send(GRIDMSG_Shoot, single("Nikon|D5300|TEST_0_0"))));
  // Its photo is being downloaded now, at the simulated link speed.
  const uint32_t some = send(GRIDMSG_Shoot, all_cameras());
  const message_t* r = reply(some);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(msg_nack(r->get())) << "the shot went out to two cameras";
  EXPECT_EQ(cameratest::keys_field(r->data(), CAMERAFIELD_CameraKeys),
            (std::vector<std::string>{"Nikon|D5300|TEST_0_0"}));
  EXPECT_TRUE(log.contains("cameras busy (downloading or taking a photo) did not fire: Nikon|D5300|TEST_0_0"));
  EXPECT_TRUE(log.contains("camera response: Shoot - ok"));

  const uint32_t none = send(GRIDMSG_Shoot, all_cameras());
  r = reply(none);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(msg_nack(r->get())) << "no camera fired";
  std::vector<std::string> skipped = cameratest::keys_field(r->data(), CAMERAFIELD_CameraKeys);
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, camera_keys());
  EXPECT_TRUE(log.contains("camera response: Shoot - failed: 3 of 3 cameras did not fire (busy)"));
}

// A command that fails on cameras (the simulated ones keep no clock, no
// power zoom, no video, no shutter button) is nacked naming them, whether
// they failed at once or later, its log line unchanged; one that succeeds
// names none.
TEST_F(CameraServer, AFailedCommandNamesTheCamerasItFailedOn) {
  tltest::log_capture log;
  three_connected_cameras();
  const uint32_t check = send(GRIDMSG_CheckClocks, all_cameras());
  const uint32_t sync = send(GRIDMSG_SyncClocks, [](msgbuilder_t& b) {
    all_cameras()(b);
    msgbuilder_add(b, CAMERAFIELD_CameraDateTimeOffset, 0LL);
  });
  for (const uint32_t sent : {check, sync}) {
    const message_t* r = reply(sent);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(msg_nack(r->get()));
    std::vector<std::string> keys = cameratest::keys_field(r->data(), CAMERAFIELD_CameraKeys);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, camera_keys());
  }
  EXPECT_TRUE(log.contains("camera response: CheckClocks - failed"));
  EXPECT_FALSE(log.contains("CheckClocks - failed:")) << "no Shoot's reasons";
  const message_t* r = reply(send(GRIDMSG_Identify, all_cameras()));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(cameratest::keys_field(r->data(), CAMERAFIELD_CameraKeys).empty());
  // Commands whose cameras answer later (a task of each device) name the
  // cameras whose part failed too; one that worked everywhere names none.
  struct later_row_t {
    uint16_t id;
    bool fails;
  };
  const later_row_t later[] = {{GRIDMSG_Autofocus, false},
                               {GRIDMSG_PowerZoomPosition, true},
                               {GRIDMSG_EnableVideo, true},
                               {GRIDMSG_SetShutterButton, true}};
  for (const later_row_t& row : later) {
    SCOPED_TRACE(tltest::str(gridmsg_to_str(gridmsg_t(row.id))));
    const uint16_t id = row.id;
    const message_t* q = reply(send(id, [id](msgbuilder_t& b) {
      all_cameras()(b);
      if (id == GRIDMSG_PowerZoomPosition) msgbuilder_add(b, CAMERAFIELD_CameraPowerZoomPosition, 5);
      if (id == GRIDMSG_EnableVideo) msgbuilder_add(b, GRIDFIELD_Enable, true);
      if (id == GRIDMSG_SetShutterButton) msgbuilder_add(b, CAMERAFIELD_CameraShutterButton, cameratest::text("Half"));
    }));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(msg_nack(q->get()), row.fails);
    std::vector<std::string> keys = cameratest::keys_field(q->data(), CAMERAFIELD_CameraKeys);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, row.fails ? camera_keys() : std::vector<std::string>{});
  }
}

// A photo kept on the card is renamed, then downloaded: it is saved under
// its new name, inside the download folder.
TEST_F(CameraServer, ARenamedPhotoIsSavedUnderItsNewName) {
  const std::string sample = make_jpeg(90);
  tltest::write_file(samples + "/sample.jpg", sample);
  start(1);
  set_options(false, "Card");
  ASSERT_TRUE(request(GRIDMSG_DetectCameras));
  ASSERT_TRUE(request(GRIDMSG_Connect, all_cameras()));
  ASSERT_TRUE(request(GRIDMSG_Shoot, all_cameras()));
  ASSERT_TRUE(pump_until([&] { return !events_of(GRIDMSG_PhotoUpdated).empty(); }));
  const std::string key = cameratest::str_field(events_of(GRIDMSG_PhotoUpdated)[0].data(), CAMERAFIELD_PhotoKey);
  auto photo = [key](const std::string& computed) {
    return [key, computed](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
      cameratest::add_text(b, CAMERAFIELD_PhotoKey, key);
      if (!computed.empty()) cameratest::add_text(b, CAMERAFIELD_PhotoComputedName, computed);
    };
  };
  EXPECT_FALSE(request(GRIDMSG_RenamePhoto, photo("../elsewhere")));
  EXPECT_TRUE(request(GRIDMSG_RenamePhoto, photo("day1/renamed")));
  EXPECT_TRUE(request(GRIDMSG_Download, photo("")));
  ASSERT_TRUE(pump_until([&] { return !saved_photos().empty(); }));
  EXPECT_EQ(cameratest::str_field(saved_photos()[0].data(), CAMERAFIELD_PhotoName), "day1/renamed.jpg");
  EXPECT_EQ(tltest::read_file(download + "/day1/renamed.jpg"), sample);
}

// A photo long saved and off the camera (its object retired by the device)
// is still found by its key: a reshoot of it replaces its file under its name.
TEST_F(CameraServer, ALongSavedPhotoIsReshotUnderItsName) {
  tltest::write_file(samples + "/sample.jpg", make_jpeg(30));
  const size_t shots = MTPDEVICE_WHOLE_OBJECTS + 4;
  ASSERT_NO_FATAL_FAILURE(one_camera_past_retirement(shots));
  const std::string key = cameratest::str_field(saved_photos()[0].data(), CAMERAFIELD_PhotoKey);
  ASSERT_EQ(cameratest::str_field(saved_photos()[0].data(), CAMERAFIELD_PhotoName), "SIM_0001.jpg");
  const std::string again = make_jpeg(200);
  tltest::write_file(samples + "/sample.jpg", again);
  EXPECT_TRUE(request(GRIDMSG_Reshoot, [&](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
    cameratest::add_text(b, CAMERAFIELD_PhotoKey, key);
  }));
  ASSERT_TRUE(pump_until([&] { return saved_photos().size() > shots; }));
  const message_t last = saved_photos().back();
  EXPECT_EQ(cameratest::str_field(last.data(), CAMERAFIELD_PhotoKey), key);
  EXPECT_EQ(cameratest::str_field(last.data(), CAMERAFIELD_PhotoName), "SIM_0001.jpg");
  EXPECT_EQ(tltest::read_file(download + "/SIM_0001.jpg"), again);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(download)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, shots);
}

// Download and rename of a photo long saved, sent while a worker downloads
// its camera's next photo: the download is done already, and the new name
// is the one a later reshoot saves under.
TEST_F(CameraServer, ALongSavedPhotoIsDownloadedAndRenamedWhileItsCameraDownloads) {
  tltest::write_file(samples + "/sample.jpg", make_jpeg(30));
  const size_t shots = MTPDEVICE_WHOLE_OBJECTS + 2;
  ASSERT_NO_FATAL_FAILURE(one_camera_past_retirement(shots));
  const std::string key = cameratest::str_field(saved_photos()[0].data(), CAMERAFIELD_PhotoKey);
  auto photo = [key](const std::string& computed) {
    return [key, computed](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
      cameratest::add_text(b, CAMERAFIELD_PhotoKey, key);
      if (!computed.empty()) cameratest::add_text(b, CAMERAFIELD_PhotoComputedName, computed);
    };
  };
  tltest::write_file(samples + "/sample.jpg", std::string(SLOW_SAMPLE_BYTES, 'x'));
  ASSERT_TRUE(request(GRIDMSG_Shoot, all_cameras()));
  // Its photo is being downloaded now, at the simulated link speed.
  EXPECT_TRUE(request(GRIDMSG_Download, photo("")));
  EXPECT_TRUE(request(GRIDMSG_RenamePhoto, photo("later/first")));
  ASSERT_TRUE(pump_until([&] { return saved_photos().size() > shots; }));

  const std::string again = make_jpeg(200);
  tltest::write_file(samples + "/sample.jpg", again);
  EXPECT_TRUE(request(GRIDMSG_Reshoot, photo("")));
  ASSERT_TRUE(pump_until([&] { return saved_photos().size() > shots + 1; }));
  const message_t last = saved_photos().back();
  EXPECT_EQ(cameratest::str_field(last.data(), CAMERAFIELD_PhotoKey), key);
  EXPECT_EQ(cameratest::str_field(last.data(), CAMERAFIELD_PhotoName), "later/first.jpg");
  EXPECT_EQ(tltest::read_file(download + "/later/first.jpg"), again);
}

// ---- [SECTION] Retired photos -------------------------------------------------------------------

namespace {

void serve(msgnode_t& node, const msg_t* msg, void* context) {
  cameraserver_request(*static_cast<cameraserver_t*>(context), node, msg);
}

// The run loop's steps taken one by one on the test thread, which is the
// camera thread, with one simulated camera. No download worker is started:
// the camera thread runs each download itself, as at the end of a run, when
// the test lets it; the test stands in for a worker holding the camera.
class CameraServerSteps : public ::testing::Test {
 protected:
  cameraserver_t server;
  msgnode_t node;
  msgnode_t client;
  trdevice_t device{nullptr};
  std::string download;
  std::map<uint32_t, message_t> replies;
  std::vector<message_t> events;
  uint32_t next_user_id = 1;

  void SetUp() override {
    download = tltest::make_temp_dir("cameraserver_steps");
    const std::string samples = tltest::make_temp_dir("cameraserver_steps_samples");
    tltest::write_file(samples + "/sample.jpg", make_jpeg(60));
    set_setting("tlcamera.num_test_devices", "1");
    set_setting("tlcamera.test_photo_path", samples);
    cameraserver_init(server);
    msgnode_init(node);
    msgnode_init(client);
    ASSERT_TRUE(msgnode_attach(node, serve, &server));
    ASSERT_TRUE(msgnode_attach(client, on_message, this));
    ASSERT_TRUE(msgnode_subscribe(client, msgnode_id(node)));
    trmanager_open(server.trmanager);
    trmanager_finish_downloads(server.trmanager);
    ASSERT_TRUE(request(GRIDMSG_SetOptions, [&](msgbuilder_t& b) {
      msgbuilder_add(b, CAMERAFIELD_AutoConnect, false);
      msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
      msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, false);
      msgbuilder_add(b, CAMERAFIELD_FilenameExpression, tltest::text("SIM_[S4]"));
      msgbuilder_add(b, CAMERAFIELD_DownloadPath, tltest::text(download));
      msgbuilder_add(b, CAMERAFIELD_FallbackPath, tltest::text(download));
      msgbuilder_add(b, CAMERAFIELD_DefaultStorage, tltest::text("Disk"));
    }));
    ASSERT_TRUE(
        request(GRIDMSG_SetSequenceNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u); }));
    ASSERT_TRUE(request(GRIDMSG_DetectCameras));
    ASSERT_TRUE(trmanager_find_device(server.trmanager, tltest::text("Nikon|D5300|TEST_0_0"), device));
    ASSERT_TRUE(
        request(GRIDMSG_Connect, [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All"); }));
  }

  void TearDown() override {
    if (trdevice_is_valid(device) && !trdevice_is_available(device)) trdevice_set_available(device, true);
    trdevice_term(device);
    trmanager_close(server.trmanager);
    while (array_not_empty(server.tasks.tasks)) {
      task_t<msg_t>* task = array_get(server.tasks.tasks, 0);
      task_cancel(task);
      tasktracker_discard(server.tasks, task);
    }
    msgchannel_pump(0, TIMEUNIT_Zero);
    msgnode_unsubscribe(client, msgnode_id(node));
    msgnode_detach(client);
    msgnode_detach(node);
    cameraserver_term(server);
    msgnode_term(client);
    msgnode_term(node);
    set_setting("tlcamera.num_test_devices", "0");
    set_setting("tlcamera.test_photo_path", "");
  }

  static void on_message(msgnode_t&, const msg_t* msg, void* context) {
    CameraServerSteps& t = *static_cast<CameraServerSteps*>(context);
    if (msg_type(msg) == MSGTYPE_Reply) t.replies[msg_user_id(msg)] = cameratest::copy_of(msg);
    if (msg_type(msg) == MSGTYPE_Event) t.events.push_back(cameratest::copy_of(msg));
  }

  // One turn of the run loop.
  void cycle() {
    trmanager_update_begin(server.trmanager);
    cameraserver_apply_renames(server);
    if (trdevice_is_available(device)) cameraserver_update_camera(server, node, device);
    trmanager_update_end(server.trmanager);
    msgchannel_pump(1, TIMEUNIT_Milliseconds);
  }
  // The camera's update alone, as a request handled between two turns runs it.
  void update() {
    if (trdevice_is_available(device)) cameraserver_update_camera(server, node, device);
    msgchannel_pump(1, TIMEUNIT_Milliseconds);
  }

  uint32_t send(uint16_t id, const std::function<void(msgbuilder_t&)>& fill) {
    message_t m = cameratest::build(id, MSGTYPE_Request, fill);
    const uint32_t user_id = next_user_id++;
    EXPECT_TRUE(msgnode_sendrequest(client, msgnode_id(node), user_id, m.get()));
    return user_id;
  }
  // Steps until the reply comes: true for an ack.
  bool acked(uint32_t user_id, const std::function<void()>& step) {
    const bool came = tltest::eventually([&] {
      step();
      return replies.count(user_id) != 0;
    });
    EXPECT_TRUE(came) << "no reply";
    return came && !msg_nack(replies[user_id].get());
  }
  bool request(uint16_t id, const std::function<void(msgbuilder_t&)>& fill = nullptr) {
    return acked(send(id, fill), [this] { cycle(); });
  }

  std::vector<std::string> saved_keys() const {
    std::vector<std::string> keys;
    for (const message_t& e : events)
      if (msg_id(e.get()) == GRIDMSG_PhotoUpdated &&
          cameratest::str_field(e.data(), CAMERAFIELD_PhotoLocation) == "Local Disk")
        keys.push_back(cameratest::str_field(e.data(), CAMERAFIELD_PhotoKey));
    return keys;
  }

  mtpdevice_t& mtp() { return trdevice_mtp(device); }

  // Only a photo off the camera retires: the camera saves to the disk alone,
  // whatever became of the connect's default storage.
  void save_to_disk_only() {
    ASSERT_TRUE(request(GRIDMSG_SetProperty, [](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All");
      cameratest::add_text(b, CAMERAFIELD_CameraPropertyType, "Storage");
      cameratest::add_text(b, CAMERAFIELD_CameraPropertyValue, "Disk");
    }));
    ASSERT_TRUE(tltest::eventually([&] {
      cycle();
      return mtp().storage_mode == CAMERASTORAGE_Disk;
    }));
  }

  // A shot through the run loop, its photo downloaded and saved.
  void shoot_and_save() {
    const size_t saved = saved_keys().size();
    ASSERT_TRUE(
        request(GRIDMSG_Shoot, [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All"); }));
    ASSERT_TRUE(tltest::eventually([&] {
      cycle();
      trmanager_complete_downloads(server.trmanager);
      return saved_keys().size() > saved;
    }));
  }
  // A shot whose photo is announced and left queued for download; `step`
  // runs the camera meanwhile.
  void shoot_and_queue(const std::function<void()>& step) {
    const uint64_t objects = mtpdevice_num_objects(mtp());
    ASSERT_TRUE(
        acked(send(GRIDMSG_Shoot, [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraSelection, "All"); }),
              step));
    ASSERT_TRUE(tltest::eventually([&] {
      step();
      return mtpdevice_num_objects(mtp()) > objects;
    }));
    ASSERT_TRUE(mtpdevice_has_pending_downloads(mtp()));
  }

  static std::function<void(msgbuilder_t&)> photos(const std::vector<std::string>& keys,
                                                   const std::string& computed = "") {
    return [keys, computed](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_PhotoSelection, keys.size() == 1 ? "Single" : "Multiple");
      if (keys.size() == 1)
        cameratest::add_text(b, CAMERAFIELD_PhotoKey, keys[0]);
      else
        cameratest::add_keys(b, CAMERAFIELD_PhotoKeys, keys);
      if (!computed.empty()) cameratest::add_text(b, CAMERAFIELD_PhotoComputedName, computed);
    };
  }
};

}  // namespace

// The desktop asks to download whatever is selected: a photo long saved
// (its object retired) is done already, also while a download worker holds
// its camera, beside a photo of the same request still to be fetched; a
// rename of it made meanwhile reaches it when the camera is back.
TEST_F(CameraServerSteps, ALongSavedPhotoIsDownloadedAndRenamedWhileItsCameraIsBusy) {
  ASSERT_NO_FATAL_FAILURE(save_to_disk_only());
  for (uint64_t i = 0; i < MTPDEVICE_WHOLE_OBJECTS + 2; ++i) ASSERT_NO_FATAL_FAILURE(shoot_and_save());
  const std::vector<std::string> keys = saved_keys();
  // Saved is not yet settled: a photo retires in a later turn once its
  // object is off the camera.
  ASSERT_TRUE(tltest::eventually([&] {
    cycle();
    trmanager_complete_downloads(server.trmanager);
    return mtpdevice_whole_object(mtp(), 0) == nullptr;
  })) << "the first photo is retired";
  ASSERT_NO_FATAL_FAILURE(shoot_and_queue([this] { cycle(); }));
  const std::string queued = cameratest::s(mtpdevice_object_key(mtp(), MTPDEVICE_WHOLE_OBJECTS + 2));

  trdevice_set_available(device, false);
  const uint32_t both = send(GRIDMSG_Download, photos({keys[0], queued}));
  const uint32_t alone = send(GRIDMSG_Download, photos({keys[0]}));
  const uint32_t renamed = send(GRIDMSG_RenamePhoto, photos({keys[0]}, "later/first"));
  EXPECT_TRUE(acked(alone, [this] { cycle(); })) << "already saved";
  EXPECT_TRUE(acked(renamed, [this] { cycle(); }));
  EXPECT_EQ(replies.count(both), 0u) << "waits for the queued photo";
  trdevice_set_available(device, true);

  EXPECT_TRUE(acked(both, [this] {
    cycle();
    trmanager_complete_downloads(server.trmanager);
  }));
  EXPECT_EQ(saved_keys().back(), queued);
  mtpobject_t* first = mtpdevice_object(mtp(), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cameratest::s(first->photo.key), keys[0]);
  EXPECT_EQ(cameratest::s(first->photo.computed_name), "later/first");
  // The camera free again, the request is answered at once, as before.
  EXPECT_TRUE(request(GRIDMSG_Download, photos({keys[0]})));
}

// A rename held back while a worker has the camera keeps its photo's record
// across a clean whose device clean waits for the queued downloads; the
// photo is retired meanwhile, and the rename still reaches it (no stale
// object behind the record).
TEST_F(CameraServerSteps, ARenameHeldAcrossADeferredCleanAndARetirementReachesItsPhoto) {
  ASSERT_NO_FATAL_FAILURE(save_to_disk_only());
  for (uint64_t i = 0; i < MTPDEVICE_WHOLE_OBJECTS + 2; ++i) ASSERT_NO_FATAL_FAILURE(shoot_and_save());
  ASSERT_NO_FATAL_FAILURE(shoot_and_queue([this] { cycle(); }));
  // The oldest photo still whole: the next one retires it.
  const uint64_t target = mtpdevice_num_objects(mtp()) - MTPDEVICE_WHOLE_OBJECTS;
  ASSERT_NE(mtpdevice_whole_object(mtp(), target), nullptr);
  ASSERT_EQ(mtpdevice_whole_object(mtp(), target - 1), nullptr);
  const std::string key = cameratest::s(mtpdevice_object_key(mtp(), target));

  trdevice_set_available(device, false);
  EXPECT_TRUE(request(GRIDMSG_RenamePhoto, photos({key}, "late/renamed")));
  ASSERT_EQ(array_size(server.renames), 1u);
  EXPECT_TRUE(request(GRIDMSG_CleanNode));
  trdevice_set_available(device, true);

  // Requests handled before the next turn run the camera: a new photo
  // comes, the download still queued holds the device clean back, and the
  // renamed photo is retired.
  ASSERT_NO_FATAL_FAILURE(shoot_and_queue([this] { update(); }));
  ASSERT_EQ(mtpdevice_whole_object(mtp(), target), nullptr);
  ASSERT_EQ(array_size(server.renames), 1u);

  cycle();
  EXPECT_TRUE(array_is_empty(server.renames));
  mtpobject_t* renamed = mtpdevice_object(mtp(), target);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(cameratest::s(renamed->photo.key), key);
  EXPECT_EQ(cameratest::s(renamed->photo.computed_name), "late/renamed");
  // The downloads done, the clean asked for drops the objects.
  ASSERT_TRUE(tltest::eventually([&] {
    cycle();
    trmanager_complete_downloads(server.trmanager);
    return mtpdevice_num_objects(mtp()) == 0;
  }));
}

// A Delete of a saved photo the camera still keeps takes the camera's copy
// and publishes the photo as Deleted, not as on the disk; a Delete or a
// rename of a photo no camera here has (a restored one) has nothing to do
// here and is no failure.
TEST_F(CameraServer, ADeletedPhotoIsDeletedEvenWhenItWasSaved) {
  tltest::write_file(samples + "/sample.jpg", make_jpeg(70));
  start(1);
  set_options(false, "Both");
  ASSERT_TRUE(request(GRIDMSG_DetectCameras));
  ASSERT_TRUE(request(GRIDMSG_Connect, all_cameras()));
  ASSERT_TRUE(request(GRIDMSG_Shoot, all_cameras()));
  ASSERT_TRUE(pump_until([&] { return !saved_photos().empty(); }));
  const std::string key = cameratest::str_field(saved_photos()[0].data(), CAMERAFIELD_PhotoKey);
  auto photo = [](const std::string& k, const std::string& computed = "") {
    return [k, computed](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
      cameratest::add_text(b, CAMERAFIELD_PhotoKey, k);
      if (!computed.empty()) cameratest::add_text(b, CAMERAFIELD_PhotoComputedName, computed);
    };
  };
  events.clear();
  EXPECT_TRUE(request(GRIDMSG_Delete, photo(key)));
  ASSERT_TRUE(pump_until([&] { return !events_of(GRIDMSG_PhotoUpdated).empty(); }));
  for (const message_t& e : events_of(GRIDMSG_PhotoUpdated))
    EXPECT_EQ(cameratest::str_field(e.data(), CAMERAFIELD_PhotoLocation), "Deleted");
  // Asked for again, it is not brought back.
  request(GRIDMSG_Download, photo(key));
  for (const message_t& e : events_of(GRIDMSG_PhotoUpdated))
    EXPECT_EQ(cameratest::str_field(e.data(), CAMERAFIELD_PhotoLocation), "Deleted");

  EXPECT_TRUE(request(GRIDMSG_Delete, photo("restored-elsewhere")));
  EXPECT_TRUE(request(GRIDMSG_RenamePhoto, photo("restored-elsewhere", "Later")));
  EXPECT_FALSE(request(GRIDMSG_RenamePhoto, photo("restored-elsewhere", "../../Escaped")));
}

// ---- [SECTION] Shutdown -------------------------------------------------------------------------

// A request waiting for a download under way at shutdown is answered once
// the download is done, before the thread ends.
TEST_F(CameraServer, ShutdownWaitsForDownloadsAndAnswersTheRequestsTheyFinish) {
  tltest::log_capture log;
  tltest::write_file(samples + "/large.jpg", std::string(SLOW_SAMPLE_BYTES, 'x'));
  three_connected_cameras();
  ASSERT_TRUE(acked(send(GRIDMSG_Shoot, single("Nikon|D5300|TEST_2_2"))));
  // The photo's download is under way: a requested download of it waits.
  const uint32_t download_all =
      send(GRIDMSG_Download, [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "All"); });
  stop();
  EXPECT_TRUE(log.contains("camera request: Download"));
  EXPECT_FALSE(log.contains("discarding 1 camera tasks"));
  ASSERT_EQ(replies.count(download_all), 1u);
  EXPECT_FALSE(msg_nack(replies[download_all].get()));
  EXPECT_EQ(tltest::read_file(download + "/SIM_0001.jpg"), std::string(SLOW_SAMPLE_BYTES, 'x'))
      << "the download under way completed before the shutdown";
}

// The photo whose download is under way when the thread is told to end is
// saved and announced before the thread ends, so its grid records it.
TEST_F(CameraServer, ShutdownAnnouncesThePhotosItsDownloadsSave) {
  tltest::write_file(samples + "/large.jpg", std::string(SLOW_SAMPLE_BYTES, 'x'));
  three_connected_cameras();
  ASSERT_TRUE(acked(send(GRIDMSG_Shoot, single("Nikon|D5300|TEST_1_1"))));
  ASSERT_TRUE(saved_photos().empty()) << "the download takes longer than the shot";
  stop(true);
  ASSERT_EQ(saved_photos().size(), 1u);
  EXPECT_EQ(cameratest::str_field(saved_photos()[0].data(), CAMERAFIELD_PhotoName), "SIM_0001.jpg");
  EXPECT_EQ(tltest::read_file(download + "/SIM_0001.jpg"), std::string(SLOW_SAMPLE_BYTES, 'x'));
}

// Photos announced while the thread waits for the downloads under way (a
// shot still being taken when it was told to end) are downloaded and
// announced too, every worker's answer is heard before the node detaches,
// and a request that comes after the end is refused.
TEST_F(CameraServer, ShutdownAnnouncesEveryPhotoItSavesAndRefusesLateRequests) {
  tltest::log_capture log;
  tltest::write_file(samples + "/large.jpg", std::string(SLOW_SAMPLE_BYTES, 'x'));
  start(4);
  set_options(false);
  ASSERT_TRUE(
      request(GRIDMSG_SetSequenceNum, [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 1u); }));
  ASSERT_TRUE(request(GRIDMSG_DetectCameras));
  ASSERT_EQ(camera_keys().size(), 4u);
  ASSERT_TRUE(request(GRIDMSG_Connect, all_cameras()));
  auto pair = [](const char* a, const char* b) {
    return [a, b](msgbuilder_t& m) {
      cameratest::add_text(m, CAMERAFIELD_CameraSelection, "Multiple");
      stringarray_scope keys;
      stringarray_append(keys, a);
      stringarray_append(keys, b);
      msgbuilder_add(m, CAMERAFIELD_CameraKeys, keys.get());
    };
  };
  ASSERT_TRUE(acked(send(GRIDMSG_Shoot, pair("Nikon|D5300|TEST_0_0", "Nikon|D5300|TEST_1_1"))));
  const uint32_t taking = send(GRIDMSG_Shoot, pair("Nikon|D5300|TEST_2_2", "Nikon|D5300|TEST_3_3"));
  running = false;
  msgchannel_sendeom(msgnode_id(camera));
  const uint32_t late = send(GRIDMSG_Connect, all_cameras());
  thread_wait(thread, 0, TIMEUNIT_Infinite);
  msgchannel_pump(0, TIMEUNIT_Zero);
  msgnode_unsubscribe(client, msgnode_id(camera));
  ASSERT_EQ(replies.count(taking), 1u);
  EXPECT_FALSE(msg_nack(replies[taking].get()));
  ASSERT_EQ(replies.count(late), 1u);
  EXPECT_TRUE(msg_nack(replies[late].get()));
  EXPECT_TRUE(log.contains("camera request refused, the camera thread is ending: Connect"));
  std::vector<std::string> names;
  for (const message_t& e : saved_photos()) names.push_back(cameratest::str_field(e.data(), CAMERAFIELD_PhotoName));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SIM_0001.jpg", "SIM_0002.jpg", "SIM_0003.jpg", "SIM_0004.jpg"}));
  EXPECT_FALSE(log.contains("outstanding"));
}
