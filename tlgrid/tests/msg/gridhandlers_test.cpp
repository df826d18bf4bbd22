// The request handlers on real threads: a grid whose local node drives the
// real camera server with simulated cameras, its hub in process, and peers
// at 127.0.0.x joined over validated wires. One table of request -> answer
// and effect, from the hub and from peers, hostile rows among them; the log
// transfer between computers; malformed live-view frames.
//
// [SECTION] Fixture
// [SECTION] Requests
// [SECTION] Log transfer
// [SECTION] Events and data
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "grid_net_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/grid/gridliveview.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"

using namespace tl;
using gridtest::message_t;
using gridtest::text;

namespace {

// ---- [SECTION] Fixture --------------------------------------------------------------------------

// The internal API hub: an in-process relay asking on the test thread.
struct hub_t {
  msgnode_t node;
  // Grows over the whole test and is not cleared; ask() waits for its size to rise and takes the
  // last entry.
  std::vector<message_t> replies;
  // Cleared by the tests before what they measure, so events_of counts from the last clear.
  std::vector<message_t> events;
  // Static because msgnode_attach takes a plain function and a user pointer. Messages are copied,
  // since the vectors keep them after this call has returned. Requests are ignored.
  static void handler(msgnode_t&, const msg_t* msg, void* u) {
    hub_t& h = *static_cast<hub_t*>(u);
    if (msg_type(msg) == MSGTYPE_Reply) h.replies.push_back(gridtest::copy_of(msg));
    if (msg_type(msg) == MSGTYPE_Event) h.events.push_back(gridtest::copy_of(msg));
  }
  size_t events_of(uint16_t id) const {
    size_t n = 0;
    for (const message_t& e : events) n += msg_id(e.get()) == id ? 1 : 0;
    return n;
  }
};

// Points the process's log file at a file of the test while it lives.
struct logfile_scope {
  std::string saved;
  explicit logfile_scope(const std::string& path) {
    // The old path is read before it is overwritten; the destructor puts it back, also when a
    // failed ASSERT leaves the test early.
    saved = filename_cstr(get_logfile());
    filename_set(get_context().logfile, path.c_str());
  }
  ~logfile_scope() { filename_set(get_context().logfile, saved.c_str()); }
};

std::string datadir() { return dirname_cstr(get_datadir()); }

// A small JPEG made with the real codec, as the simulated cameras' sample.
std::string sample_jpeg() {
  pixelbuffer_scope pixels;
  EXPECT_TRUE(pixelbuffer_alloc(pixels, 32, 24, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  // `stride` is the distance between two rows in memory and may be larger than the 96 bytes of 32
  // RGB pixels, so rows are reached through y * stride.
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  // Fills the picture with a pattern that varies in both directions; the product is cut to one
  // byte, so x = 95, y = 23 gives 2185, stored as 137.
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 32 * 3; ++x) p[y * stride + x] = uint8_t(x * y);
  // The pixels are released before the encoder reads them.
  pixelbuffer_unlock(pixels);
  imagecodec_scope codec;
  buffer_scope out;
  EXPECT_TRUE(imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out));
  // The string takes its own copy, because the buffer is freed when the function returns.
  return std::string(reinterpret_cast<const char*>(buffer_ptr(out)), size_t(buffer_num_bytes(out)));
}

// ask() treats Peer and MasterPeer alike: both go in over b's wire. What counts as the peer's mode
// is the text given to request(), so a Peer row can still claim "Master".
enum class from_t { Hub, Peer, MasterPeer };

// Grid a is the one under test, with two simulated cameras. Peers b and c have none and are joined
// to a but not to each other: b sends the peers' requests, and c shows what a passes on. The hub
// sits in the same process and is attached to a as the private node "api".
class GridHandlers : public ::testing::Test {
 protected:
  gridtest::gridnet_t net;
  hub_t hub;
  // Raised before each hub request, so every one carries a user id of its own, beginning at 101.
  uint32_t next_user_id = 100;
  gridtest::testgrid_t* a = nullptr;
  gridtest::testgrid_t* b = nullptr;
  gridtest::testgrid_t* c = nullptr;
  std::string download;

  void SetUp() override {
    download = tltest::make_temp_dir("handlers_download");
    const std::string samples = tltest::make_temp_dir("handlers_samples");
    tltest::write_file(samples + "/sample.jpg", sample_jpeg());
    // Set before grid a and its simulated cameras are made, so the sample picture is in place when
    // they need it.
    gridtest::set_setting("tlcamera.test_photo_path", samples);
    msgnode_init(hub.node);
    a = &net.add("127.0.0.1", 2);
    b = &net.add("127.0.0.2", 0);
    c = &net.add("127.0.0.3", 0);
    net.join(*a, *b);
    net.join(*a, *c);
    // The peers must be Ready and synchronised before the hub and the cameras come in; a request
    // is passed on to Ready peers, so the copy counts depend on it.
    ASSERT_TRUE(net.pump_until([&] { return ready(); }));
    // Done before the hub subscribes, so the events of detecting and connecting the cameras do not
    // land in hub.events.
    connect_cameras();
    ASSERT_TRUE(msgnode_attach(hub.node, hub_t::handler, &hub));
    gridnode_t* api = grid_find_node(a->grid, text("api"), true);
    ASSERT_NE(api, nullptr);
    gridnode_set_private(*api);
    gridnode_set_relay(*api);
    // The hub is reached by its message node id, with neither an address nor a send function, so
    // its traffic stays inside the process.
    gridnode_attach(*api, text(""), msgnode_id(hub.node), nullptr, nullptr, nullptr);
    // The events collected in hub.events come through this subscription; the replies go to the
    // hub's own node and do not need it.
    ASSERT_TRUE(msgnode_subscribe(hub.node, msgnode_id(a->grid.relayevent_msgnode)));
  }
  // Undoes SetUp in reverse while grid a still exists, since the unsubscribe names a's event node.
  // The photo path is a setting of the process and would otherwise reach later tests.
  void TearDown() override {
    msgnode_unsubscribe(hub.node, msgnode_id(a->grid.relayevent_msgnode));
    msgnode_detach(hub.node);
    msgnode_term(hub.node);
    gridtest::set_setting("tlcamera.test_photo_path", "");
  }

  bool ready() {
    // A link whose delivery is switched off is skipped, because its peer can never finish
    // synchronising and the wait would run out. The other links need a Ready node, no
    // synchronisation under way and at least one synced version.
    for (auto& l : net.links)
      if (l->deliver &&
          (l->node->status != GRIDNODESTATUS_Ready || l->node->is_synchronising || l->node->synced_version == 0))
        return false;
    return true;
  }

  void connect_cameras() {
    cameraoptions_t& o = a->grid.options.camera;
    // With automatic connecting off, the cameras come up through the explicit connect below and at
    // no other moment.
    o.auto_connect = false;
    string_set(o.filename_expression, text("SIM_[S4]"));
    string_set(o.download_path, text(download));
    string_set(o.fallback_path, text(download));
    string_set(o.default_storage, text("Disk"));
    // The rename and options rows later check that this name survives what a peer sends.
    string_set(o.application_name, text("Studio A"));
    gridtask_set_options(a->grid, false);
    gridtask_detect_cameras(a->grid);
    // Both cameras must have a record first: a selection of all covers the cameras known at the
    // time, so an earlier connect could miss one.
    ASSERT_TRUE(net.pump_until([&] { return array_size(a->grid.cameras) == 2; }));
    gridcameraselection_t all;
    gridcameraselection_init(all);
    all.mode = CAMERASELECTION_All;
    gridtask_connect(a->grid, all);
    // The selection belongs to the caller and is released here, once the request has been handed
    // over.
    gridcameraselection_term(all);
    ASSERT_TRUE(net.pump_until([&] {
      for (const gridcamera_t* cam : a->grid.cameras)
        if (cam->camera.status != CAMERASTATUS_Ready) return false;
      return true;
    }));
    // Lets the last messages run out, so that tests begin with quiet links.
    net.settle();
  }

  // This is a's record of b, not b's own local node; changes made to it show how a sees the peer.
  gridnode_t& peer() { return *a->node_of(*b); }
  gridcamera_t* cam(size_t i) { return array_get(a->grid.cameras, i); }
  const camerametadata_t& meta(size_t i) { return camerametadatarecord_value(cam(i)->camera.metadata); }
  std::string key(size_t i) { return gridtest::s(cam(i)->camera.key); }

  // A record as a CameraUpdated of `sender` would leave it.
  gridcamera_t* camera(const std::string& k, gridnode_t& sender, camerastatus_t status) {
    // Goes through a real event message and the grid's own scan instead of writing the fields, so
    // the record gets the links and owner that a received event would give it.
    message_t m = gridtest::build(GRIDMSG_CameraUpdated, MSGTYPE_Event, [&](msgbuilder_t& mb) {
      gridtest::add_text(mb, CAMERAFIELD_CameraSelection, "Single");
      gridtest::add_text(mb, CAMERAFIELD_CameraKey, k);
      gridtest::add_text(mb, CAMERAFIELD_CameraStatus, string_cstr(camerastatus_to_str(status)));
      // A network sender is named in the message; the local node is not.
      if (sender.is_network) gridtest::add_text(mb, GRIDFIELD_NodeKey, gridtest::s(sender.key));
    });
    // Names the node whose event is being handled for the length of the scan. It is taken back
    // right after, so later work is not put down to this sender.
    a->grid.event_node = &sender;
    gridcamera_t* record = grid_find_camera(a->grid, text(k), true);
    gridcamera_scan_msg(a->grid, record, sender, m.data());
    a->grid.event_node = nullptr;
    return record;
  }
  gridphoto_t* photo(const std::string& k, gridcamera_t* owner, gridnode_t& sender, uint32_t sequence) {
    // The photo's counterpart of camera(). `owner` supplies just the camera key; the node that
    // holds the photo is `sender`, which the request table confirms before relying on it.
    message_t m = gridtest::build(GRIDMSG_PhotoUpdated, MSGTYPE_Event, [&](msgbuilder_t& mb) {
      gridtest::add_text(mb, CAMERAFIELD_PhotoSelection, "Single");
      gridtest::add_text(mb, CAMERAFIELD_PhotoKey, k);
      gridtest::add_text(mb, CAMERAFIELD_CameraKey, gridtest::s(owner->camera.key));
      msgbuilder_add(mb, CAMERAFIELD_PhotoSequenceNum, unsigned(sequence));
      msgbuilder_add(mb, CAMERAFIELD_PhotoStorageID, 65537u);
      gridtest::add_text(mb, CAMERAFIELD_PhotoLocation, "Camera");
      gridtest::add_text(mb, CAMERAFIELD_PhotoFormat, "JPEG");
      if (sender.is_network) gridtest::add_text(mb, GRIDFIELD_NodeKey, gridtest::s(sender.key));
    });
    gridphoto_t* record = grid_find_photo(a->grid, text(k), true);
    gridphoto_scan_msg(a->grid, record, sender, m.data());
    return record;
  }

  // A request as the hub sends it, or as peer b sends it (with b's GRID
  // header and the mode it claims); the answer once it comes.
  message_t ask(from_t from, const message_t& request) {
    // A copy, because validating needs a message that may be written to, while the caller still
    // uses the original's id.
    message_t m = request;
    if (from == from_t::Hub) {
      // Replies are told apart by number, not by content: the wait ends when one more has arrived,
      // and the last one is taken as the answer. Requests must therefore go one at a time. If none
      // comes, an empty message is returned, and the callers check for that first.
      const size_t before = hub.replies.size();
      EXPECT_TRUE(msgnode_sendrequest(hub.node, msgnode_id(a->grid.grid_msgnode), ++next_user_id, m.get()));
      EXPECT_TRUE(net.pump_until([&] { return hub.replies.size() > before; }));
      return hub.replies.empty() ? message_t{} : hub.replies.back();
    }
    // The link from a to b records what a sends to b, so the answer to b's request is found there.
    gridtest::link_t& to_b = *net.link(*a, *b);
    const uint16_t id = msg_id(m.get());
    // Counted per message id, so other replies going to b at the same time do not end the wait.
    const size_t before = to_b.of(MSGTYPE_Reply, id).size();
    // The message is validated before it is put on the wire, so that the handlers get it in the
    // form a received one has.
    EXPECT_TRUE(msg_validate(m.get()));
    // Put into the socket a keeps for b, so a takes the message as coming from that peer.
    EXPECT_TRUE(msgsocket_inject(peer().msgsocket, msgnode_id(a->grid.grid_msgnode), m.get()));
    EXPECT_TRUE(net.pump_until([&] { return to_b.of(MSGTYPE_Reply, id).size() > before; }));
    const std::vector<message_t> replies = to_b.of(MSGTYPE_Reply, id);
    return replies.empty() ? message_t{} : replies.back();
  }
};

// A request of `id`: for a peer, b's GRID header first, claiming `mode`.
message_t request(uint16_t id, const std::function<void(msgbuilder_t&)>& fill, const char* mode = nullptr) {
  return gridtest::build(id, MSGTYPE_Request, [&](msgbuilder_t& mb) {
    // Hub requests carry no such header, so a null mode leaves it out. For a peer the address is
    // b's in every case and the mode is whatever the row claims.
    if (mode) {
      gridtest::add_text(mb, GRIDFIELD_NetworkAddress, "127.0.0.2");
      gridtest::add_text(mb, GRIDFIELD_NetworkEndpoint, "tcp://127.0.0.2:5555");
      gridtest::add_text(mb, GRIDFIELD_NetworkMode, mode);
    }
    // A null `fill` adds no fields, which is how the rows leave out a required value or selection.
    if (fill) fill(mb);
  });
}

// Covers the peer's cameras as well as the local ones, which is why such requests are passed on to
// the other computers.
void select_all(msgbuilder_t& mb) { gridtest::add_text(mb, CAMERAFIELD_CameraSelection, "All"); }
// A group no local camera is in: the camera thread has nothing to refuse.
void select_rig(msgbuilder_t& mb) {
  gridtest::add_text(mb, CAMERAFIELD_CameraSelection, "Group");
  gridtest::add_text(mb, CAMERAFIELD_CameraGroup, "rig");
}
void select_one(msgbuilder_t& mb, const std::string& key) {
  gridtest::add_text(mb, CAMERAFIELD_CameraSelection, "Single");
  gridtest::add_text(mb, CAMERAFIELD_CameraKey, key);
}

}  // namespace

// ---- [SECTION] Requests -------------------------------------------------------------------------

// Each row: who asks, what, the answer, how many copies reached peer c (the
// fan-out: a request from the hub goes to every Ready peer, one from a peer
// to none), and what changed here. A missing selection or field is a nack
// that changes nothing; an unknown name an ack that changes nothing.
TEST_F(GridHandlers, RequestTableAnswersAndEffects) {
  gridnode_t& local = *grid_local_node(a->grid);
  // GetCamera must leave this record out of its list, and must answer with an empty list when
  // asked for it by key.
  ASSERT_NE(camera("Nikon|D5300|ABSENT", local, CAMERASTATUS_Absent), nullptr);
  // Owned by b, so that selections reach beyond the local cameras.
  gridcamera_t* theirs = camera("Nikon|D5300|THEIRS", peer(), CAMERASTATUS_Ready);
  // Photos the camera thread took, so it knows them.
  gridtest::shoot_all(a->grid, "test");
  gridphoto_t* mine = nullptr;
  // Waits for a photo that is saved and held by this computer; if several are, the last one in the
  // list is taken.
  ASSERT_TRUE(net.pump_until([&] {
    for (gridphoto_t* p : a->grid.photos)
      if (p->is_saved && p->node == &local) mine = p;
    return mine != nullptr;
  }));
  net.settle();
  // The key is copied as text, because the rows that rename and delete the photo run much later.
  const std::string shot = gridtest::s(mine->photo.key);
  gridphoto_t* their_photo = photo("their-1", theirs, peer(), 6);
  // The Download, RelinkPhoto and Transfer rows rest on b being the owner.
  ASSERT_EQ(their_photo->node, &peer());
  gridtest::link_t& to_c = *net.link(*a, *c);
  gridtest::link_t& to_b = *net.link(*a, *b);
  const std::string k0 = key(0), k1 = key(1);
  // Taken before the rows run, so that sending it back is a SetOptions that changes nothing.
  const std::string options_before = gridtest::s(a->grid.options.camera.filename_expression);
  const std::string local_name = gridtest::s(local.name);

  // The last request of `id` that reached c, or a copy of nothing.
  auto last_to_c = [&](uint16_t id) {
    // When c got nothing, a message without fields stands in, so the checks fail on a missing
    // field instead of reading past an empty vector.
    const std::vector<message_t> sent = to_c.of(MSGTYPE_Request, id);
    return sent.empty() ? gridtest::header_only(id, MSGTYPE_Request) : sent.back();
  };
  auto fields_to_c = [&](uint16_t id) { return gridtest::field_ids(last_to_c(id).data()); };
  auto has = [](const std::vector<uint16_t>& ids, uint16_t f) {
    for (uint16_t i : ids)
      if (i == f) return true;
    return false;
  };

  // One request with all that is expected of it. `ack` and `to_c` are separate on purpose: a
  // request can be passed on to c and still be answered with a nack. A null `check` or `logged`
  // means there is nothing more to test.
  struct row_t {
    const char* name;
    from_t from;
    // A function instead of a finished message, so the request is built when its turn comes.
    std::function<message_t()> build;
    bool ack;
    int to_c;  // copies of the request that reached c; -1 unchecked
    std::function<void(const message_t& reply)> check;
    const char* logged;
  };
  // The rows run in order on one fixture and later ones build on earlier ones: the sequence number
  // stays 42, camera 0 goes from group "front" to "back", the tag "hub" must outlive a refused
  // peer, and "Studio A" holds until the hub renames this computer. Moving or dropping a row can
  // break those after it.
  const std::vector<row_t> rows = {
      {"SetSequenceNum", from_t::Hub,
       [] {
         return request(GRIDMSG_SetSequenceNum,
                        [](msgbuilder_t& m) { msgbuilder_add(m, CAMERAFIELD_PhotoSequenceNum, 42u); });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(a->grid.sequence_num, 42u); }, nullptr},
      {"SetSequenceNum without its number", from_t::Hub, [] { return request(GRIDMSG_SetSequenceNum, nullptr); }, false,
       0, [&](const message_t&) { EXPECT_EQ(a->grid.sequence_num, 42u); }, nullptr},
      {"SetBatchNum", from_t::Hub,
       [] {
         return request(GRIDMSG_SetBatchNum, [](msgbuilder_t& m) { msgbuilder_add(m, CAMERAFIELD_PhotoBatchNum, 7u); });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(a->grid.batch_num, 7u); }, nullptr},
      {"a bare header", from_t::Hub, [] { return gridtest::header_only(GRIDMSG_Connect, MSGTYPE_Request); }, false, 0,
       nullptr, nullptr},
      {"Connect of all", from_t::Hub, [] { return request(GRIDMSG_Connect, select_all); }, true, 1, nullptr, nullptr},
      {"Connect of an unknown camera", from_t::Hub,
       [] { return request(GRIDMSG_Connect, [](msgbuilder_t& m) { select_one(m, "Nikon|D5300|NOBODY"); }); }, false, 0,
       nullptr, nullptr},
      {"Identify of one local camera", from_t::Hub,
       [&] { return request(GRIDMSG_Identify, [&](msgbuilder_t& m) { select_one(m, k0); }); }, true, 0, nullptr,
       nullptr},
      {"EnableLiveview without Enable", from_t::Hub, [] { return request(GRIDMSG_EnableLiveview, select_all); }, false,
       0, nullptr, nullptr},
      {"EnableVideo", from_t::Hub,
       [] {
         return request(GRIDMSG_EnableVideo, [](msgbuilder_t& m) {
           select_rig(m);
           // False is still a value: the field is there, so the request is complete, unlike the
           // EnableLiveview row above, which lacks it.
           msgbuilder_add(m, GRIDFIELD_Enable, false);
         });
       },
       true, 1, nullptr, nullptr},
      {"LiveviewFPS with only the video rate", from_t::Hub,
       [] {
         return request(GRIDMSG_LiveviewFPS, [](msgbuilder_t& m) {
           select_all(m);
           msgbuilder_add(m, CAMERAFIELD_CameraLiveviewVideoFPS, 12);
         });
       },
       true, 1,
       [&](const message_t&) {
         // The rate that was not given must not appear in the copy, or c would be told to change a
         // rate nobody asked for.
         const std::vector<uint16_t> ids = fields_to_c(GRIDMSG_LiveviewFPS);
         EXPECT_TRUE(has(ids, CAMERAFIELD_CameraLiveviewVideoFPS));
         EXPECT_FALSE(has(ids, CAMERAFIELD_CameraLiveviewFPS));
       },
       nullptr},
      {"LiveviewFPS with neither rate", from_t::Hub, [] { return request(GRIDMSG_LiveviewFPS, select_all); }, false, 0,
       nullptr, nullptr},
      {"LiveviewFocus of an unknown step travels as Unknown, the camera thread refuses it", from_t::Hub,
       [] {
         // The nack does not keep the request from c, which still gets its one copy. The unknown
         // text does not travel along: the step is parsed here and written out again as "Unknown".
         return request(GRIDMSG_LiveviewFocus, [](msgbuilder_t& m) {
           select_rig(m);
           gridtest::add_text(m, CAMERAFIELD_CameraLiveviewFocusStep, "Sideways");
         });
       },
       false, 1,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::str_field(last_to_c(GRIDMSG_LiveviewFocus).data(), CAMERAFIELD_CameraLiveviewFocusStep),
                   "Unknown");
       },
       nullptr},
      {"LiveviewPosition without Y", from_t::Hub,
       [] {
         return request(GRIDMSG_LiveviewPosition, [](msgbuilder_t& m) {
           select_all(m);
           msgbuilder_add(m, CAMERAFIELD_CameraLiveviewPositionX, 3);
         });
       },
       false, 0, nullptr, nullptr},
      {"SetProperty", from_t::Hub,
       [] {
         return request(GRIDMSG_SetProperty, [](msgbuilder_t& m) {
           select_rig(m);
           // Written in lower case on purpose: c receives "ISO", which shows that the name is
           // parsed into a type and written out again, not copied through.
           gridtest::add_text(m, CAMERAFIELD_CameraPropertyType, "iso");
           gridtest::add_text(m, CAMERAFIELD_CameraPropertyValue, "400");
         });
       },
       true, 1,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::str_field(last_to_c(GRIDMSG_SetProperty).data(), CAMERAFIELD_CameraPropertyType), "ISO");
       },
       nullptr},
      {"SetProperty of an unknown type", from_t::Hub,
       [] {
         // Names that mean nothing here get an ack but go no further: c receives no copy. A
         // missing field, as in the next row, is a nack.
         return request(GRIDMSG_SetProperty, [](msgbuilder_t& m) {
           select_all(m);
           gridtest::add_text(m, CAMERAFIELD_CameraPropertyType, "Loudness");
           gridtest::add_text(m, CAMERAFIELD_CameraPropertyValue, "11");
         });
       },
       true, 0, nullptr, nullptr},
      {"SetProperty without its value", from_t::Hub,
       [] {
         return request(GRIDMSG_SetProperty, [](msgbuilder_t& m) {
           select_all(m);
           gridtest::add_text(m, CAMERAFIELD_CameraPropertyType, "ISO");
         });
       },
       false, 0, nullptr, nullptr},
      {"IncrementProperty", from_t::Hub,
       [] {
         return request(GRIDMSG_IncrementProperty, [](msgbuilder_t& m) {
           select_rig(m);
           gridtest::add_text(m, CAMERAFIELD_CameraPropertyType, "Aperture");
           // A negative step is a valid value and is passed on like a positive one.
           msgbuilder_add(m, CAMERAFIELD_CameraPropertyStep, -2);
         });
       },
       true, 1, nullptr, nullptr},
      {"SyncClocks", from_t::Hub,
       [] {
         return request(GRIDMSG_SyncClocks, [](msgbuilder_t& m) {
           select_rig(m);
           msgbuilder_add(m, CAMERAFIELD_CameraDateTimeOffset, 1500LL);
         });
       },
       true, 1, nullptr, nullptr},
      {"SetShutterButton of an unknown state", from_t::Hub,
       [] {
         return request(GRIDMSG_SetShutterButton, [](msgbuilder_t& m) {
           select_all(m);
           gridtest::add_text(m, CAMERAFIELD_CameraShutterButton, "Sideways");
         });
       },
       true, 0, nullptr, nullptr},
      {"PowerZoomDirection the simulated cameras refuse: their nack is the answer", from_t::Hub,
       [] {
         // All cameras are selected, so the local ones have to answer, and their refusal becomes
         // the answer to the hub. The copy to c goes out all the same.
         return request(GRIDMSG_PowerZoomDirection, [](msgbuilder_t& m) {
           select_all(m);
           gridtest::add_text(m, CAMERAFIELD_CameraPowerZoomDirection, "wide2");
         });
       },
       false, 1, nullptr, nullptr},
      {"PowerZoomPosition without its position", from_t::Hub,
       [] { return request(GRIDMSG_PowerZoomPosition, select_all); }, false, 0, nullptr, nullptr},
      {"RenameCamera", from_t::Hub,
       [&] {
         return request(GRIDMSG_RenameCamera, [&](msgbuilder_t& m) {
           select_one(m, k0);
           gridtest::add_text(m, CAMERAFIELD_CameraName, "Left");
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(gridtest::s(meta(0).name), "Left"); }, nullptr},
      {"RenameCamera of a Multiple selection", from_t::Hub,
       [&] {
         // A name is given to a single camera. With two keys the request is refused as a whole, so
         // camera 0 keeps the "Left" of the row before and camera 1 does not become "Both".
         return request(GRIDMSG_RenameCamera, [&](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_CameraSelection, "Multiple");
           gridtest::add_keys(m, CAMERAFIELD_CameraKeys, {k0, k1});
           gridtest::add_text(m, CAMERAFIELD_CameraName, "Both");
         });
       },
       false, 0,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::s(meta(0).name), "Left");
         EXPECT_NE(gridtest::s(meta(1).name), "Both");
       },
       nullptr},
      {"SetCameraGroup of one camera", from_t::Hub,
       [&] {
         return request(GRIDMSG_SetCameraGroup, [&](msgbuilder_t& m) {
           select_one(m, k0);
           gridtest::add_text(m, CAMERAFIELD_CameraGroup, "front");
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(gridtest::s(meta(0).group), "front"); }, nullptr},
      {"SetCameraGroup of a Group takes the second name", from_t::Hub,
       [] {
         // The group field stands twice and its order decides: the first one selects the cameras
         // in "front", the second is their new group. Camera 0 is in "front" from the row before
         // and moves to "back"; camera 1 is not and stays where it is.
         return request(GRIDMSG_SetCameraGroup, [](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_CameraSelection, "Group");
           gridtest::add_text(m, CAMERAFIELD_CameraGroup, "front");
           gridtest::add_text(m, CAMERAFIELD_CameraGroup, "back");
         });
       },
       true, 1,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::s(meta(0).group), "back");
         EXPECT_NE(gridtest::s(meta(1).group), "back");
       },
       nullptr},
      {"SetCameraGroup of a Group without a new name", from_t::Hub,
       [] {
         // With a single group field there is a selection but no new name, so nothing changes and
         // camera 0 stays in "back".
         return request(GRIDMSG_SetCameraGroup, [](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_CameraSelection, "Group");
           gridtest::add_text(m, CAMERAFIELD_CameraGroup, "back");
         });
       },
       false, 0, [&](const message_t&) { EXPECT_EQ(gridtest::s(meta(0).group), "back"); }, nullptr},
      {"SetCameraOrientation", from_t::Hub,
       [&] {
         return request(GRIDMSG_SetCameraOrientation, [&](msgbuilder_t& m) {
           select_one(m, k1);
           gridtest::add_text(m, CAMERAFIELD_CameraOrientation, "Rotate90");
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(meta(1).orientation, ORIENTATION_Rotate90); }, nullptr},
      {"SetCameraOrientation of an unknown name", from_t::Hub,
       [&] {
         // An unknown orientation is acknowledged but not applied, so the Rotate90 set by the row
         // before is still there.
         return request(GRIDMSG_SetCameraOrientation, [&](msgbuilder_t& m) {
           select_one(m, k1);
           gridtest::add_text(m, CAMERAFIELD_CameraOrientation, "Upside");
         });
       },
       true, 0, [&](const message_t&) { EXPECT_EQ(meta(1).orientation, ORIENTATION_Rotate90); }, nullptr},
      {"SetCameraTriggerIndex", from_t::Hub,
       [&] {
         return request(GRIDMSG_SetCameraTriggerIndex, [&](msgbuilder_t& m) {
           select_one(m, k1);
           msgbuilder_add(m, CAMERAFIELD_CameraTriggerIndex, 9u);
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(meta(1).trigger_index, 9u); }, nullptr},
      {"GetCamera of all", from_t::Hub, [] { return request(GRIDMSG_GetCamera, select_all); }, true, 0,
       [&](const message_t& reply) {
         const msgdata_t* list = nullptr;
         ASSERT_TRUE(msgdata_get(reply.data(), nullptr, CAMERAFIELD_CameraInfo, list));
         std::vector<std::string> keys;
         // Passing nullptr asks for the first entry, passing an entry asks for the one after it,
         // and a null result ends the list.
         for (const msgdata_t* e = msgdata_next(list, nullptr); e; e = msgdata_next(list, e))
           keys.push_back(gridtest::str_field(e, CAMERAFIELD_CameraKey));
         // The local cameras come first, in the order of their records, and the peer's camera
         // follows: the answer covers the whole grid, not just this computer.
         EXPECT_EQ(keys, (std::vector<std::string>{k0, k1, "Nikon|D5300|THEIRS"})) << "the Absent camera is left out";
       },
       nullptr},
      {"GetCamera of an Absent camera is an empty list", from_t::Hub,
       [] { return request(GRIDMSG_GetCamera, [](msgbuilder_t& m) { select_one(m, "Nikon|D5300|ABSENT"); }); }, true, 0,
       [&](const message_t& reply) {
         const msgdata_t* list = nullptr;
         ASSERT_TRUE(msgdata_get(reply.data(), nullptr, CAMERAFIELD_CameraInfo, list));
         // "No camera to show" is an array without entries, which the asker can tell from a
         // missing field; the nack in the next row has no CameraInfo at all.
         EXPECT_EQ(msgdata_type(list), MSGDATATYPE_Array);
         EXPECT_EQ(msgdata_next(list, nullptr), nullptr);
       },
       nullptr},
      {"GetCamera without a selection", from_t::Hub, [] { return request(GRIDMSG_GetCamera, nullptr); }, false, 0,
       [&](const message_t& reply) {
         EXPECT_EQ(gridtest::str_field(reply.data(), CAMERAFIELD_CameraInfo), "<absent>");
       },
       nullptr},
      {"RenamePhoto", from_t::Hub,
       [&] {
         return request(GRIDMSG_RenamePhoto, [&](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_PhotoSelection, "Single");
           gridtest::add_text(m, CAMERAFIELD_PhotoKey, shot);
           gridtest::add_text(m, CAMERAFIELD_PhotoComputedName, "portrait");
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(gridtest::s(mine->photo.computed_name), "portrait"); }, nullptr},
      {"Download of the peer's photo goes to its owner only", from_t::Hub,
       [] {
         // The photo lies on b, so b alone gets the request and c gets no copy.
         return request(GRIDMSG_Download, [](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_PhotoSelection, "Single");
           gridtest::add_text(m, CAMERAFIELD_PhotoKey, "their-1");
         });
       },
       true, 0, [&](const message_t&) { EXPECT_EQ(to_b.requests(GRIDMSG_Download), 1u); }, nullptr},
      {"RelinkPhoto from this computer's record", from_t::Hub,
       [] {
         return request(GRIDMSG_RelinkPhoto, [](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_PhotoSelection, "Single");
           gridtest::add_text(m, CAMERAFIELD_PhotoKey, "their-1");
           // A path sent along with the request must not be used: what b receives is taken from
           // a's own record of the photo, so "/forged" may not show up there.
           gridtest::add_text(m, CAMERAFIELD_PhotoOriginalPath, "/forged");
         });
       },
       true, 0,
       [&](const message_t&) {
         const std::vector<message_t> sent = to_b.of(MSGTYPE_Request, GRIDMSG_RelinkPhoto);
         ASSERT_EQ(sent.size(), 1u);
         EXPECT_EQ(gridtest::str_field(sent[0].data(), CAMERAFIELD_PhotoOriginalPath), "");
       },
       nullptr},
      {"Transfer queues the peer's photo", from_t::Hub,
       [] {
         // Nothing is passed on to c. The effect is on a's own record of the photo, which now
         // waits for its transfer.
         return request(GRIDMSG_Transfer,
                        [](msgbuilder_t& m) { gridtest::add_text(m, CAMERAFIELD_PhotoSelection, "All"); });
       },
       true, 0, [&](const message_t&) { EXPECT_EQ(their_photo->transfer_status, GRIDTRANSFERSTATUS_IsPending); },
       nullptr},
      {"Delete of one photo goes to every node", from_t::Hub,
       [&] {
         // This marks the saved photo as deleted, so rows that need it as a live photo, such as
         // RenamePhoto, belong above.
         return request(GRIDMSG_Delete, [&](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_PhotoSelection, "Single");
           gridtest::add_text(m, CAMERAFIELD_PhotoKey, shot);
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(mine->photo.location, PHOTOLOCATION_Deleted); }, nullptr},
      {"SetOptions that changes nothing", from_t::Hub,
       [&] {
         // Sends the value that is already set. The request is acknowledged, but without a real
         // change no OptionsUpdated may reach the hub.
         return request(GRIDMSG_SetOptions, [&](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_FilenameExpression, options_before);
         });
       },
       true, 0, [&](const message_t&) { EXPECT_EQ(hub.events_of(GRIDMSG_OptionsUpdated), 0u) << "nothing published"; },
       nullptr},
      {"SetOptions from the hub, paths included", from_t::Hub,
       [&] {
         // The hub may set folders as well, unlike a Master peer further down. Here the options do
         // change, so one OptionsUpdated has to follow; it may arrive after the reply, hence the
         // wait.
         return request(GRIDMSG_SetOptions, [&](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_UniqueTag, "hub");
           gridtest::add_text(m, CAMERAFIELD_FallbackPath, download + "/fallback");
         });
       },
       true, 0,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::s(a->grid.options.camera.unique_tag), "hub");
         EXPECT_EQ(gridtest::s(a->grid.options.camera.fallback_path), download + "/fallback");
         EXPECT_TRUE(net.pump_until([&] { return hub.events_of(GRIDMSG_OptionsUpdated) == 1; }));
       },
       nullptr},
      {"SetOptions without data", from_t::Hub,
       [] { return gridtest::header_only(GRIDMSG_SetOptions, MSGTYPE_Request); }, false, 0, nullptr, nullptr},
      {"SetOptions from a peer that is not Master", from_t::Peer,
       [] {
         // The mode claimed in the header decides: as P2P the peer gets a nack, and the tag stays
         // at the "hub" of the row before.
         return request(
             GRIDMSG_SetOptions, [](msgbuilder_t& m) { gridtest::add_text(m, CAMERAFIELD_UniqueTag, "p2p"); }, "P2P");
       },
       false, 0, [&](const message_t&) { EXPECT_EQ(gridtest::s(a->grid.options.camera.unique_tag), "hub"); },
       "not Master"},
      {"SetOptions from a Master peer carrying DownloadPath", from_t::MasterPeer,
       [] {
         // A Master's options are taken in part: the tag changes, while the folder and the name of
         // this computer are passed over. The answer is still an ack.
         return request(
             GRIDMSG_SetOptions,
             [](msgbuilder_t& m) {
               gridtest::add_text(m, CAMERAFIELD_UniqueTag, "master");
               gridtest::add_text(m, CAMERAFIELD_DownloadPath, "/etc");
               gridtest::add_text(m, CAMERAFIELD_ApplicationName, "evil");
             },
             "Master");
       },
       true, 0,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::s(a->grid.options.camera.unique_tag), "master");
         EXPECT_EQ(gridtest::s(a->grid.options.camera.download_path), download);
         EXPECT_EQ(gridtest::s(a->grid.options.camera.application_name), "Studio A");
       },
       nullptr},
      {"RenameNode naming this computer, from a peer", from_t::Peer,
       [] {
         // Claiming "Master" does not help here: a peer may not rename this computer, whatever its
         // mode.
         return request(
             GRIDMSG_RenameNode,
             [](msgbuilder_t& m) {
               gridtest::add_text(m, GRIDFIELD_NodeSelection, "Single");
               gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.1");
               gridtest::add_text(m, GRIDFIELD_NodeName, "evil");
             },
             "Master");
       },
       false, 0,
       [&](const message_t&) {
         EXPECT_EQ(gridtest::s(local.name), local_name);
         EXPECT_EQ(gridtest::s(a->grid.options.camera.application_name), "Studio A");
       },
       "refused"},
      {"RenameNode of the peer, from the peer", from_t::Peer,
       [] {
         // The same request is accepted when the peer names itself, even as P2P.
         return request(
             GRIDMSG_RenameNode,
             [](msgbuilder_t& m) {
               gridtest::add_text(m, GRIDFIELD_NodeSelection, "Single");
               gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.2");
               gridtest::add_text(m, GRIDFIELD_NodeName, "Studio B");
             },
             "P2P");
       },
       true, 0, [&](const message_t&) { EXPECT_EQ(gridtest::s(peer().name), "Studio B"); }, nullptr},
      {"RenameNode naming this computer, from the hub", from_t::Hub,
       [] {
         // No NodeSelection is given; the key alone is enough to pick the node. From here on the
         // application name is "Studio 1", so the rows that expect "Studio A" have to come before
         // this one.
         return request(GRIDMSG_RenameNode, [](msgbuilder_t& m) {
           gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.1");
           gridtest::add_text(m, GRIDFIELD_NodeName, "Studio 1");
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(gridtest::s(a->grid.options.camera.application_name), "Studio 1"); },
       nullptr},
      {"SetNetworkMode of an unknown mode", from_t::Hub,
       [] {
         // As with other unknown names, the request is acknowledged and goes no further.
         return request(GRIDMSG_SetNetworkMode, [](msgbuilder_t& m) {
           gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.3");
           gridtest::add_text(m, GRIDFIELD_NodeNetworkMode, "Boss");
         });
       },
       true, 0, nullptr, nullptr},
      {"RemoveNode without its key", from_t::Hub,
       [] {
         return request(GRIDMSG_RemoveNode,
                        [](msgbuilder_t& m) { gridtest::add_text(m, GRIDFIELD_NodeSelection, "Single"); });
       },
       false, 0, nullptr, nullptr},
      {"DetectCameras", from_t::Hub, [] { return request(GRIDMSG_DetectCameras, [](msgbuilder_t&) {}); }, true, 1,
       nullptr, nullptr},
      {"SyncBatchNum", from_t::Hub, [] { return request(GRIDMSG_SyncBatchNum, [](msgbuilder_t&) {}); }, true, -1,
       nullptr, nullptr},
      {"TransferLog whose selection leaves this computer out", from_t::Hub,
       [] {
         // This computer is not the one asked, so it acknowledges without data. It does not fetch
         // or pass on c's log for the hub.
         return request(GRIDMSG_TransferLog,
                        [](msgbuilder_t& m) { gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.3"); });
       },
       true, 0,
       [&](const message_t& reply) {
         EXPECT_EQ(gridtest::str_field(reply.data(), GRIDFIELD_TransferData), "<absent>");
       },
       nullptr},
      {"SetNetworkMode of a peer", from_t::Hub,
       [] {
         // The mode is given in lower case and still understood. After this row a holds c as a
         // Slave, which a row placed behind it would have to take into account.
         return request(GRIDMSG_SetNetworkMode, [](msgbuilder_t& m) {
           gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.3");
           gridtest::add_text(m, GRIDFIELD_NodeNetworkMode, "slave");
         });
       },
       true, 1, [&](const message_t&) { EXPECT_EQ(a->node_of(*c)->network_mode, GRIDNETWORKMODE_Slave); }, nullptr},
  };

  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const message_t m = row.build();
    // Several rows send the same message id, so the copies are counted from here and not from the
    // start of the test.
    const size_t before_c = to_c.requests(msg_id(m.get()));
    // Lets the checks on published events cover this row alone.
    hub.events.clear();
    tltest::log_capture log;
    const message_t reply = ask(row.from, m);
    // Everything below reads the header of the reply, which an empty message does not have, so the
    // test stops here when no answer came.
    ASSERT_FALSE(reply.words.empty());
    EXPECT_EQ(msg_type(reply.get()), MSGTYPE_Reply);
    EXPECT_EQ(!msg_nack(reply.get()), row.ack);
    // Copies to c and changes from the camera thread can come after the reply, so counts and
    // checks wait until the network is quiet.
    net.settle();
    if (row.to_c >= 0) {
      EXPECT_EQ(to_c.requests(msg_id(m.get())) - before_c, size_t(row.to_c));
    }
    if (row.check) row.check(reply);
    if (row.logged) {
      EXPECT_TRUE(log.contains(row.logged)) << row.logged;
    }
  }
  // Each request opens work that has to end with its answer; an entry left here would mean that
  // something is still waiting.
  EXPECT_TRUE(array_is_empty(a->grid.tasks.tasks));
}

// ---- [SECTION] Log transfer ---------------------------------------------------------------------

class GridLogTransfer : public GridHandlers {
 protected:
  // A third peer, the one whose log is fetched, so b and c keep their parts from the base fixture.
  gridtest::testgrid_t* e = nullptr;
  std::string logpath;

  void SetUp() override {
    // Must run first, because it makes the grid a that e is joined to.
    GridHandlers::SetUp();
    e = &net.add("127.0.0.5", 0);
    net.join(*a, *e);
    ASSERT_TRUE(net.pump_until([&] { return ready(); }));
    // This is just a path; each test decides whether the file exists.
    logpath = tltest::make_temp_dir("handlers_log") + "/vistrel4_log.txt";
  }
  gridnode_t& studio() { return *a->node_of(*e); }
  // Asks a single node for its log, the way the program does it. The answer comes later, so
  // callers have to pump the network before they look for a file.
  void fetch(gridnode_t& node) {
    gridnodeselection_t sel;
    gridnodeselection_init(sel);
    sel.mode = GRIDNODESELECTIONMODE_Single;
    sel.node = &node;
    gridtask_transfer_log(a->grid, sel);
    gridnodeselection_term(sel);
  }
};

// A 20 MiB log travels as its last 8 MiB.
TEST_F(GridLogTransfer, TheAnswerHoldsTheLastEightMiB) {
  std::string big(20u << 20, 'x');
  // Marks every 4096th byte with a letter that changes with each MiB, from 'a' to 't', so a piece
  // cut at the wrong MiB cannot look right. The last 8 MiB begin with 'm', since 20 - 8 = 12.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = char('a' + (i >> 20) % 26);
  const std::string tail = "END OF THE LOG\n";
  // Replaces the last 15 bytes with as many others, so the size stays at exactly 20 MiB.
  big.replace(big.size() - tail.size(), tail.size(), tail);
  tltest::write_file(logpath, big);
  logfile_scope scope(logpath);
  const message_t reply =
      ask(from_t::Hub,
          request(GRIDMSG_TransferLog, [](msgbuilder_t& m) { gridtest::add_text(m, GRIDFIELD_NodeSelection, "All"); }));
  ASSERT_FALSE(reply.words.empty());
  ASSERT_FALSE(msg_nack(reply.get()));
  // The answer names the node it comes from. The asking side relies on this name, as the test on
  // replies naming another node shows.
  EXPECT_EQ(gridtest::str_field(reply.data(), GRIDFIELD_NodeKey), "127.0.0.1");
  buffer_scope data;
  ASSERT_TRUE(msgdata_get(reply.data(), nullptr, GRIDFIELD_TransferData, data));
  ASSERT_EQ(buffer_num_bytes(data), uint64_t(8u << 20));
  const std::string got(reinterpret_cast<const char*>(buffer_ptr(data)), size_t(buffer_num_bytes(data)));
  // The bytes must be those from offset 12 MiB to the end, in full, and not just the same number
  // of them.
  EXPECT_EQ(got, big.substr(big.size() - (8u << 20)));
}

// Without a log file there is nothing to send: a nack.
TEST_F(GridLogTransfer, NoLogFileIsANack) {
  // Nothing ever writes this path, so opening the log has to fail.
  logfile_scope scope(logpath + ".missing");
  const message_t reply =
      ask(from_t::Hub,
          request(GRIDMSG_TransferLog, [](msgbuilder_t& m) { gridtest::add_text(m, GRIDFIELD_NodeKey, "127.0.0.1"); }));
  ASSERT_FALSE(reply.words.empty());
  EXPECT_TRUE(msg_nack(reply.get()));
}

// The peer's log is saved in the data folder under its key and name, blanks
// and separators made '_'; a name cannot lead out of the folder, and a peer
// asked with a selection that leaves it out answers without body, so
// nothing is saved.
TEST_F(GridLogTransfer, ThePeersLogIsSavedUnderItsKeyAndName) {
  // All grids of the test run in one process and share its log file, so what e sends is this text.
  tltest::write_file(logpath, "the log of 127.0.0.5\n");
  logfile_scope scope(logpath);
  struct row_t {
    const char* name;
    const char* file;
  };
  // In "x/../../y\z" the slashes and the backslash become '_' and the dots stay, which gives
  // "x_.._.._y_z": without separators the dots are ordinary characters of one file name.
  const std::vector<row_t> rows = {
      {"Studio 2", "vistrel4_log_127.0.0.5_Studio_2.txt"},
      {"a:b c", "vistrel4_log_127.0.0.5_a_b_c.txt"},
      {"../../evil", "vistrel4_log_127.0.0.5_.._.._evil.txt"},
      {"x/../../y\\z", "vistrel4_log_127.0.0.5_x_.._.._y_z.txt"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // The file name is built by a from its own record of the peer, so it is that record which gets
    // the name.
    string_set(studio().name, row.name);
    tltest::log_capture log;
    fetch(studio());
    const std::string path = datadir() + "/" + row.file;
    ASSERT_TRUE(net.pump_until([&] { return filesys_exists(text(path)); }));
    // The file can be there before its content is complete and the log line is written, so the
    // network settles before both are checked.
    net.settle();
    EXPECT_TRUE(tltest::read_file(path).find("the log of 127.0.0.5") != std::string::npos);
    EXPECT_TRUE(log.contains("remote node log transferred to: " + path));
  }
  // These are places where the names above would have ended up if their separators had been kept.
  EXPECT_FALSE(filesys_exists(text(datadir() + "/../evil")));
  EXPECT_FALSE(filesys_exists(text(datadir() + "/../../evil")));
  EXPECT_FALSE(filesys_exists(text(datadir() + "/x")));

  // Asked for another computer's log, the peer answers without body.
  string_set(studio().name, "Studio 3");
  msg_t* sent = nullptr;
  {
    // Built by hand because fetch() selects the same node it asks, while this request goes to e
    // and names c. The grid's own builder is locked until the request has been handed over.
    msgbuilder_t& mb = a->grid.msgbuilder;
    msgbuilder_lock(mb);
    ASSERT_TRUE(gridmsg_begin(a->grid, mb, GRIDMSG_TransferLog));
    gridtest::add_text(mb, GRIDFIELD_NodeKey, "127.0.0.3");
    ASSERT_TRUE(gridmsg_end(a->grid, mb, MSGTYPE_Request, &sent));
    EXPECT_TRUE(gridtask_sendrequest(a->grid, &studio(), sent));
    msgbuilder_unlock(mb);
  }
  gridtest::link_t& from_e = *net.link(*e, *a);
  // The four rows above brought one reply each, and this request brings the fifth.
  ASSERT_TRUE(net.pump_until([&] { return from_e.of(MSGTYPE_Reply, GRIDMSG_TransferLog).size() == rows.size() + 1; }));
  net.settle();
  const message_t bare = from_e.of(MSGTYPE_Reply, GRIDMSG_TransferLog).back();
  // The bare answer is an ack, so the missing file is due to the missing data and not to a
  // refusal.
  EXPECT_FALSE(msg_nack(bare.get()));
  EXPECT_EQ(gridtest::str_field(bare.data(), GRIDFIELD_TransferData), "<absent>");
  EXPECT_FALSE(filesys_exists(text(datadir() + "/vistrel4_log_127.0.0.5_Studio_3.txt")));
}

// A reply that names another node than the one answering is not saved, and
// neither is a nack.
TEST_F(GridLogTransfer, AReplyNamingAnotherNodeIsNotSaved) {
  string_set(studio().name, "Studio 4");
  net.link(*a, *e)->deliver = false;  // e never hears the request; the test answers for it
  struct row_t {
    const char* name;
    const char* key;
    bool nack;
  };
  // The first two rows carry the wrong node with an ack, the third the right node with a nack, so
  // each of the two reasons is tested without the other.
  const std::vector<row_t> rows = {{"names 127.0.0.2", "127.0.0.2", false},
                                   {"names this computer", "127.0.0.1", false},
                                   {"a nack with data", "127.0.0.5", true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Opens a real request for each row; a reply that nobody asked for would be dropped for
    // another reason and prove nothing.
    fetch(studio());
    // The link records what was sent even though delivery is off, and the last entry is the
    // request just made.
    const std::vector<message_t> asked = net.link(*a, *e)->of(MSGTYPE_Request, GRIDMSG_TransferLog);
    ASSERT_FALSE(asked.empty());
    const msg_t* q = asked.back().get();
    message_t reply = gridtest::build(GRIDMSG_TransferLog, MSGTYPE_Reply, [&](msgbuilder_t& m) {
      gridtest::add_text(m, GRIDFIELD_NodeSelection, "Single");
      gridtest::add_text(m, GRIDFIELD_NodeKey, row.key);
      buffer_scope bytes;
      buffer_set(bytes, "forged", 6);
      msgbuilder_add(m, GRIDFIELD_TransferData, bytes);
    });
    // The forged reply copies the request's sequence number and user id and goes back to the
    // session that asked, so a can match it to the open request. What is left to stop it is the
    // node key or the nack.
    reply.get()->seq_num = msg_seq_num(q);
    reply.get()->user_id = msg_user_id(q);
    reply.get()->dst_session = msg_src_session(q);
    reply.get()->flags = row.nack ? MSGFLAG_Nack : 0;
    // Validated after the header fields have been changed, since they are part of what is sent.
    ASSERT_TRUE(msg_validate(reply.get()));
    ASSERT_TRUE(msgsocket_inject(studio().msgsocket, msgnode_id(a->grid.grid_msgnode), reply.get()));
    net.settle();
    EXPECT_FALSE(filesys_exists(text(datadir() + "/vistrel4_log_127.0.0.5_Studio_4.txt")));
  }
}

// ---- [SECTION] Events and data ------------------------------------------------------------------

// Frames that do not name one known camera, or carry no image, are ignored:
// nothing is stored, so nothing reaches the hub.
TEST_F(GridHandlers, MalformedLiveviewFramesAreIgnored) {
  const std::string k0 = key(0);
  buffer_scope jpeg;
  buffer_set(jpeg, "\xFF\xD8\xFF\xD9", 4);
  // Each row breaks one condition: no camera named, no image, an unknown camera, all cameras
  // instead of one, and an image sent as text instead of raw bytes.
  const std::vector<std::function<void(msgbuilder_t&)>> rows = {
      [&](msgbuilder_t& m) { msgbuilder_add(m, CAMERAFIELD_CameraLiveviewImage, jpeg); },
      [&](msgbuilder_t& m) { select_one(m, k0); },
      [&](msgbuilder_t& m) {
        select_one(m, "Nikon|D5300|NOBODY");
        msgbuilder_add(m, CAMERAFIELD_CameraLiveviewImage, jpeg);
      },
      [&](msgbuilder_t& m) {
        select_all(m);
        msgbuilder_add(m, CAMERAFIELD_CameraLiveviewImage, jpeg);
      },
      [&](msgbuilder_t& m) {
        select_one(m, k0);
        gridtest::add_text(m, CAMERAFIELD_CameraLiveviewImage, "not raw");
      },
  };
  const size_t cameras = array_size(a->grid.cameras);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    hub.events.clear();
    message_t m = gridtest::build(GRIDMSG_LiveviewUpdated, MSGTYPE_Event, rows[i]);
    // The messages themselves are well formed, so it is the handler that has to turn them down.
    ASSERT_TRUE(msg_validate(m.get()));
    ASSERT_TRUE(msgsocket_inject(peer().msgsocket, msgnode_id(a->grid.grid_msgnode), m.get()));
    net.settle();
    EXPECT_EQ(hub.events_of(GRIDMSG_LiveviewUpdated), 0u);
    EXPECT_EQ(array_size(a->grid.cameras), cameras) << "no record is made for a frame";
  }
}

// A peer's frame is stored in the camera record and published to the hub;
// a second one within the same grid step is dropped; the next step takes one.
TEST_F(GridHandlers, LiveviewFramesAreStoredOncePerStep) {
  // Passing false looks the record up without making one, so a wrong key shows up as null here.
  gridcamera_t* camera = grid_find_camera(a->grid, text(key(0)), false);
  ASSERT_NE(camera, nullptr);
  auto frame = [&](const char* bytes) {
    buffer_scope jpeg;
    // Each frame is four bytes long and differs in the third, so the stored image tells which
    // frame it came from.
    buffer_set(jpeg, bytes, 4);
    message_t m = gridtest::build(GRIDMSG_LiveviewUpdated, MSGTYPE_Event, [&](msgbuilder_t& b) {
      select_one(b, key(0));
      msgbuilder_add(b, CAMERAFIELD_CameraLiveviewImage, jpeg);
    });
    EXPECT_TRUE(msg_validate(m.get()));
    EXPECT_TRUE(msgsocket_inject(peer().msgsocket, msgnode_id(a->grid.grid_msgnode), m.get()));
    // The frame has been handled by the time this returns, so the checks can follow directly.
    net.settle();
  };
  // Reads the record anew at each call, because the image buffer changes between the checks.
  auto stored = [&] {
    return std::string(reinterpret_cast<const char*>(buffer_ptr(camera->camera.liveview.image)),
                       size_t(buffer_num_bytes(camera->camera.liveview.image)));
  };
  hub.events.clear();
  // Begins a new step for live view, so that the next frame is accepted whatever came in before.
  grid_liveview_update(a->grid);
  frame("\xFF\xD8\x01\xD9");
  EXPECT_EQ(stored(), "\xFF\xD8\x01\xD9");
  EXPECT_EQ(hub.events_of(GRIDMSG_LiveviewUpdated), 1u);
  frame("\xFF\xD8\x02\xD9");
  EXPECT_EQ(stored(), "\xFF\xD8\x01\xD9") << "a second frame in one step is dropped";
  EXPECT_EQ(hub.events_of(GRIDMSG_LiveviewUpdated), 1u);
  // Opens the next step; without it the third frame would be dropped like the second.
  grid_liveview_update(a->grid);
  frame("\xFF\xD8\x03\xD9");
  EXPECT_EQ(stored(), "\xFF\xD8\x03\xD9");
  EXPECT_EQ(hub.events_of(GRIDMSG_LiveviewUpdated), 2u);
}

// Two Masters: each keeps its own session name and takes the rest of the
// other's options; options that bring nothing new change nothing, so the
// two never answer each other in a loop.
TEST_F(GridHandlers, AMasterKeepsItsOwnSessionNameAmongMasters) {
  // Builds the message in which options travel between computers; the handler is later given the
  // OptionsInfo object inside it.
  auto options = [](const char* tag, const char* session) {
    return gridtest::build(GRIDMSG_Synchronise, MSGTYPE_Reply, [&](msgbuilder_t& m) {
      msgbuilder_begin(m, CAMERAFIELD_OptionsInfo, MSGDATATYPE_Object);
      gridtest::add_text(m, CAMERAFIELD_UniqueTag, tag);
      gridtest::add_text(m, CAMERAFIELD_PhotoSessionName, session);
      msgbuilder_end(m, nullptr);
    });
  };
  gridnode_t& from = peer();
  from.network_mode = GRIDNETWORKMODE_Master;
  string_set(a->grid.options.camera.session_name, text("Ours"));
  struct row_t {
    gridnetworkmode_t here;
    const char* tag;
    bool changed;
    const char* session;  // this computer's after
  };
  // The order matters. The second row sends the same tag again, so nothing changes. The third
  // sends it once more, but this computer is now P2P and takes the session name too, so "Ours"
  // becomes "Theirs" and that alone counts as a change.
  const row_t rows[] = {
      {GRIDNETWORKMODE_Master, "t1", true, "Ours"},
      {GRIDNETWORKMODE_Master, "t1", false, "Ours"},  // the same again
      {GRIDNETWORKMODE_P2P, "t1", true, "Theirs"},    // not a Master: the Master's name
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::string(gridtest::s(gridnetworkmode_to_str(r.here))) + " " + r.tag);
    a->grid.options.network_mode = r.here;
    message_t m = options(r.tag, "Theirs");
    // Points into `m`, which therefore has to live until the options have been handled.
    const msgdata_t* info = nullptr;
    ASSERT_TRUE(msgdata_get(m.data(), nullptr, CAMERAFIELD_OptionsInfo, info));
    tltest::log_capture log;
    // The result says whether anything changed. A false for repeated options is what ends the
    // exchange between two Masters.
    EXPECT_EQ(gridmsg_handle_data(a->grid, from, info), r.changed);
    EXPECT_EQ(gridtest::s(a->grid.options.camera.unique_tag), r.tag);
    EXPECT_EQ(gridtest::s(a->grid.options.camera.session_name), r.session);
    // The line about the name that was not taken is logged whenever this computer is a Master,
    // also when the options bring nothing new.
    EXPECT_EQ(log.contains("session name \"Theirs\" of "), r.here == GRIDNETWORKMODE_Master);
  }
  net.settle();
}

// OptionsInfo lists: a peer's are taken only from a Master, never its
// folders or name; the hub's in full.
TEST_F(GridHandlers, OptionsInfoIsTakenOnlyFromAMasterAndNeverItsPaths) {
  auto options = [](const char* tag, const char* path) {
    return gridtest::build(GRIDMSG_Synchronise, MSGTYPE_Reply, [&](msgbuilder_t& m) {
      msgbuilder_begin(m, CAMERAFIELD_OptionsInfo, MSGDATATYPE_Object);
      gridtest::add_text(m, CAMERAFIELD_UniqueTag, tag);
      gridtest::add_text(m, CAMERAFIELD_DownloadPath, path);
      msgbuilder_end(m, nullptr);
    });
  };
  // Used for three messages in turn and points into the current one, so each message is kept in a
  // variable of its own.
  const msgdata_t* info = nullptr;
  gridnode_t& from = peer();

  message_t p2p = options("p2p", "/etc");
  ASSERT_TRUE(msgdata_get(p2p.data(), nullptr, CAMERAFIELD_OptionsInfo, info));
  // There is no request header here; the mode in a's record of the peer decides whether its
  // options are taken.
  from.network_mode = GRIDNETWORKMODE_P2P;
  {
    tltest::log_capture log;
    EXPECT_FALSE(gridmsg_handle_data(a->grid, from, info));
    EXPECT_TRUE(log.contains("not Master"));
  }
  EXPECT_NE(gridtest::s(a->grid.options.camera.unique_tag), "p2p");

  message_t master = options("master", "/etc");
  ASSERT_TRUE(msgdata_get(master.data(), nullptr, CAMERAFIELD_OptionsInfo, info));
  from.network_mode = GRIDNETWORKMODE_Master;
  EXPECT_TRUE(gridmsg_handle_data(a->grid, from, info));
  EXPECT_EQ(gridtest::s(a->grid.options.camera.unique_tag), "master");
  // The tag just above was taken from the same message, so it is the folder alone that was left
  // out, not the whole list.
  EXPECT_EQ(gridtest::s(a->grid.options.camera.download_path), download);

  message_t local = options("hub", (download + "/hub").c_str());
  ASSERT_TRUE(msgdata_get(local.data(), nullptr, CAMERAFIELD_OptionsInfo, info));
  // The same handler, called with the hub's node as the sender: now the folder is taken as well.
  EXPECT_TRUE(gridmsg_handle_data(a->grid, *grid_find_node(a->grid, text("api"), false), info));
  EXPECT_EQ(gridtest::s(a->grid.options.camera.download_path), download + "/hub");
  // The peer goes back to P2P before the network runs on, so what is still under way meets it in
  // that mode.
  from.network_mode = GRIDNETWORKMODE_P2P;
  net.settle();
}
