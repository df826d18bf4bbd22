// The GRID model: life, find-or-create and its observers, accessors, and the
// caps on what the grid creates for network nodes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grid_test_support.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridtask.h"
#include "tltest.h"

using namespace tl;
using gridtest::s;
using gridtest::text;

namespace {

// Counts every added callback per kind, for one of several clients.
struct counter_t {
  // While registered, the grid calls back through this member and its user pointer, so the counter
  // must stay at its address until it is unregistered.
  gridclient_t client;
  int nodes = 0, cameras = 0, photos = 0, barcodes = 0;
  // Records of all four kinds in the order they were announced, so that two observers can be
  // compared call by call.
  std::vector<void*> order;
  counter_t() {
    gridclient_init(client);
    client.user = this;
    // The lambdas capture nothing; they reach their counter through the user pointer, which is why
    // it is set above.
    client.node_added = [](void* u, gridnode_t* r) { bump(u, static_cast<counter_t*>(u)->nodes, r); };
    client.camera_added = [](void* u, gridcamera_t* r) { bump(u, static_cast<counter_t*>(u)->cameras, r); };
    client.photo_added = [](void* u, gridphoto_t* r) { bump(u, static_cast<counter_t*>(u)->photos, r); };
    client.barcode_added = [](void* u, gridbarcode_t* r) { bump(u, static_cast<counter_t*>(u)->barcodes, r); };
  }
  static void bump(void* u, int& n, void* record) {
    n += 1;
    static_cast<counter_t*>(u)->order.push_back(record);
  }
};

struct GridModel : ::testing::Test {
  grid_t grid;
  void SetUp() override {
    grid_init(grid);
    grid_set_local_address(grid, text("127.0.0.1"), text("tcp://127.0.0.1:5555"));
  }
  void TearDown() override { grid_term(grid); }
};

// The values also index the made array in FindOrCreate, so they must run from 0 without gaps.
enum kind_t { Node, Camera, Photo, Barcode };

// Returns an untyped pointer so that one table can drive all four kinds; callers must cast it back
// by the same kind.
void* find(grid_t& g, kind_t kind, const std::string& key, bool create) {
  text k(key);
  switch (kind) {
    case Node: return grid_find_node(g, k, create);
    case Camera: return grid_find_camera(g, k, create);
    case Photo: return grid_find_photo(g, k, create);
    case Barcode: return grid_find_barcode(g, k, create);
  }
  return nullptr;
}

uint64_t count(const grid_t& g, kind_t kind) {
  switch (kind) {
    case Node: return array_size(grid_nodes(g));
    case Camera: return array_size(grid_cameras(g));
    case Photo: return array_size(grid_photos(g));
    case Barcode: return array_size(grid_barcodes(g));
  }
  return 0;
}

int added(const counter_t& c, kind_t kind) {
  switch (kind) {
    case Node: return c.nodes;
    case Camera: return c.cameras;
    case Photo: return c.photos;
    case Barcode: return c.barcodes;
  }
  return 0;
}

// The cast is unchecked: a record passed with the wrong kind would be read as another type.
uint64_t index_of(void* record, kind_t kind) {
  switch (kind) {
    case Node: return static_cast<gridnode_t*>(record)->index;
    case Camera: return static_cast<gridcamera_t*>(record)->index;
    case Photo: return static_cast<gridphoto_t*>(record)->index;
    case Barcode: return static_cast<gridbarcode_t*>(record)->index;
  }
  return 0;
}

}  // namespace

TEST_F(GridModel, InitMakesTheLocalNodeAndTheInitialState) {
  gridnode_t* local = grid_local_node(grid);
  ASSERT_NE(local, nullptr);
  // The record's own key stays "local"; the address appears only through gridnode_get_key, checked
  // further down.
  EXPECT_EQ(s(local->key), "local");
  EXPECT_EQ(local->index, 0u);
  EXPECT_TRUE(local->is_local);
  EXPECT_FALSE(local->is_network);
  EXPECT_TRUE(grid_is_local(local));
  EXPECT_EQ(local->grid, &grid);
  EXPECT_EQ(s(local->platform), "linux");
  EXPECT_EQ(s(local->version), s(get_app_version()));
  EXPECT_EQ(local->status, GRIDNODESTATUS_Disconnected);
  EXPECT_EQ(local->network_mode, GRIDNETWORKMODE_Unknown);
  // Messages name the local node by this computer's address and endpoint.
  EXPECT_EQ(s(gridnode_get_key(*local)), "127.0.0.1");
  EXPECT_EQ(s(gridnode_get_endpoint(*local)), "tcp://127.0.0.1:5555");

  const gridoptions_t& o = grid_get_options(grid);
  EXPECT_EQ(o.transfer_size, 8388608u);
  EXPECT_EQ(o.max_transfers, 4u);
  EXPECT_EQ(o.network_mode, GRIDNETWORKMODE_P2P);
  EXPECT_EQ(o.transfer_mode, GRIDTRANSFERMODE_None);
  EXPECT_EQ(o.camera.node_timeout, 20u);
  EXPECT_EQ(o.camera.session_num, 1u);
  EXPECT_EQ(grid.bulb_interval, -1);
  EXPECT_TRUE(grid.cameras_dirty && grid.nodes_dirty && grid.diskspace_dirty);
  EXPECT_FALSE(grid.db_dirty);
  EXPECT_EQ(grid_sequence_num(grid), 0u);
  EXPECT_EQ(grid_batch_num(grid), 0u);
  EXPECT_FALSE(grid_get_warnings(grid).camera_lost);
  EXPECT_EQ(grid_get_status(grid).cameras_connected, 0u);
  EXPECT_TRUE(version_is_valid(grid.liveview_version));
  EXPECT_EQ(s(grid.photo_dir.str), s(get_datadir().str) + "/photos");
  EXPECT_EQ(grid.handlers, &gridmsg_handlers());
}

// One table of find-or-create steps over all four kinds, run in order on one
// grid with two observers.
// The next photo number stays within 1 and the top, whatever a peer, a
// record file or a request brings: it never wraps to the bottom.
TEST_F(GridModel, SequenceNumberStaysWithinItsRange) {
  const uint32_t top = CAMERACONTEXT_SEQUENCE_MAX;
  // Each row sets the next number, optionally brings in a photo, and gives the number expected
  // afterwards. Row {1, 41, 42} starts at 1, sees photo 41 and moves to 42. Row {0, 0, 1} raises 0
  // to 1, and {1, top, top} stops at top instead of passing it. UINT32_MAX is there because adding
  // 1 to it would wrap to 0.
  const struct {
    uint32_t set;
    uint32_t photo;  // 0: no photo
    uint32_t next;
  } cases[] = {
      {41, 0, 41},       {0, 0, 1},     {top + 1, 0, top}, {UINT32_MAX, 0, top}, {1, 41, 42},
      {1, top - 1, top}, {1, top, top}, {1, top + 5, top}, {1, UINT32_MAX, top},
  };
  // Gives each photo row its own record, "seq0" to "seq4", so no row reuses the number of an
  // earlier photo.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + " then a photo " + std::to_string(c.photo));
    // Setting the number anew makes the rows independent of one another.
    grid_set_sequence_num(grid, c.set);
    if (c.photo) {
      gridphoto_t* p = grid_find_photo(grid, text("seq" + std::to_string(n++)), true);
      ASSERT_NE(p, nullptr);
      // Writing the field alone does not move the grid's next number; the update call after it
      // does.
      p->photo.sequence_num = c.photo;
      gridtask_photo_updated(grid, p, false);
    }
    EXPECT_EQ(grid_sequence_num(grid), c.next);
  }
}

TEST_F(GridModel, FindOrCreate) {
  // Two observers, to show that a creation reaches both clients and in the same order.
  counter_t first, second;
  grid_register(grid, &first.client);
  grid_register(grid, &second.client);
  struct step_t {
    kind_t kind;
    const char* key;
    bool create;
    enum { Null, Local, New, Same } expect;
  };
  // The order matters: a Same step needs an earlier New step with its key, and the Null steps
  // without creation need the key to be still unknown.
  const step_t steps[] = {
      {Node, "127.0.0.1", true, step_t::Local},  // the own address: never a second record
      {Node, "127.0.0.1", false, step_t::Local},
      {Node, "local", false, step_t::Local},
      {Node, "127.0.0.2", false, step_t::Null},  // unknown, no creation
      {Node, "", true, step_t::Null},
      {Node, "127.0.0.2", true, step_t::New},
      {Node, "127.0.0.2", true, step_t::Same},
      {Node, "127.0.0.3", true, step_t::New},
      {Camera, "Nikon|Z 9|3001", false, step_t::Null},
      {Camera, "", true, step_t::Null},
      {Camera, "Nikon|Z 9|3001", true, step_t::New},
      {Camera, "Nikon|Z 9|3002", true, step_t::New},
      {Camera, "Nikon|Z 9|3001", false, step_t::Same},
      {Photo, "8c1e-01", false, step_t::Null},
      {Photo, "8c1e-01", true, step_t::New},
      {Photo, "", true, step_t::Null},
      {Photo, "8c1e-01", true, step_t::Same},
      {Barcode, "b-01", false, step_t::Null},
      {Barcode, "b-01", true, step_t::New},
      {Barcode, "", false, step_t::Null},
      {Barcode, "b-01", false, step_t::Same},
  };
  // Holds the new records by kind, in creation order. The by_key map below is shared by all kinds,
  // so a key must not be used for two kinds in the table.
  std::vector<void*> made[4];
  std::map<std::string, void*> by_key;
  for (const step_t& st : steps) {
    SCOPED_TRACE(std::string(st.key) + (st.create ? " create" : ""));
    const uint64_t before = count(grid, st.kind);
    const int calls = added(first, st.kind);
    void* r = find(grid, st.kind, st.key, st.create);
    switch (st.expect) {
      case step_t::Null: EXPECT_EQ(r, nullptr); break;
      case step_t::Local: EXPECT_EQ(r, grid_local_node(grid)); break;
      case step_t::Same:
        // Asserted first because operator[] would insert a null for a missing key, and the
        // comparison would then be against that.
        ASSERT_TRUE(by_key.count(st.key));
        EXPECT_EQ(r, by_key[st.key]);
        break;
      case step_t::New:
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(index_of(r, st.kind), before);
        made[st.kind].push_back(r);
        by_key[st.key] = r;
        break;
    }
    const bool created = st.expect == step_t::New;
    // Null, Local and Same steps must leave the list as it was and trigger no callback; a New step
    // adds exactly one of each.
    EXPECT_EQ(count(grid, st.kind), before + (created ? 1 : 0));
    EXPECT_EQ(added(first, st.kind), calls + (created ? 1 : 0));
    EXPECT_EQ(added(second, st.kind), added(first, st.kind));
  }
  // The lists hold the records in creation order, each at its index.
  for (uint64_t i = 0; i < array_size(grid_nodes(grid)); ++i) EXPECT_EQ(array_get(grid_nodes(grid), i)->index, i);
  // Index 1 is the second camera made, "Nikon|Z 9|3002".
  EXPECT_EQ(array_get(grid_cameras(grid), 1), made[Camera][1]);
  EXPECT_EQ(first.order, second.order);
  gridnode_t* peer = static_cast<gridnode_t*>(made[Node][0]);
  EXPECT_TRUE(peer->is_network);
  EXPECT_TRUE(peer->log_connection_events);
  EXPECT_EQ(peer->grid, &grid);
  EXPECT_EQ(s(gridnode_get_key(*peer)), "127.0.0.2");
  // A camera record shares the process-wide metadata of its key.
  EXPECT_TRUE(camerametadatarecord_is_valid(static_cast<gridcamera_t*>(made[Camera][0])->camera.metadata));
  EXPECT_TRUE(static_cast<gridcamera_t*>(made[Camera][0])->needs_relink);
  EXPECT_FALSE(s(static_cast<gridphoto_t*>(made[Photo][0])->created).empty());

  // With the first client gone, a second photo raises just the other counter: 1 stays 1, and 1
  // becomes 2.
  grid_unregister(grid, &first.client);
  find(grid, Photo, "8c1e-02", true);
  EXPECT_EQ(first.photos, 1);
  EXPECT_EQ(second.photos, 2);
  // The counters are destroyed when this body ends, before TearDown terminates the grid, so both
  // must be unregistered by then.
  grid_unregister(grid, &second.client);
}

TEST_F(GridModel, PredicatesAreFalseForNull) {
  EXPECT_FALSE(grid_is_connected(nullptr));
  EXPECT_FALSE(grid_is_lost(nullptr));
  EXPECT_FALSE(grid_is_local(nullptr));
  EXPECT_FALSE(gridcamera_is_connected(nullptr));
  EXPECT_FALSE(gridphoto_is_local(nullptr));
  gridcamera_t* camera = grid_find_camera(grid, text("Canon|R5|77"), true);
  ASSERT_NE(camera, nullptr);
  // Busy and Error still count as connected; Lost, tested next, does not.
  for (camerastatus_t st : {CAMERASTATUS_Ready, CAMERASTATUS_Busy, CAMERASTATUS_Error}) {
    camera->camera.status = st;
    EXPECT_TRUE(grid_is_connected(camera));
  }
  camera->camera.status = CAMERASTATUS_Lost;
  EXPECT_FALSE(grid_is_connected(camera));
  EXPECT_TRUE(grid_is_lost(camera));
  gridphoto_t* photo = grid_find_photo(grid, text("p-77"), true);
  // A photo just created has no local owner; assigning its node is what makes it local.
  EXPECT_FALSE(gridphoto_is_local(photo));
  photo->node = grid_local_node(grid);
  EXPECT_TRUE(gridphoto_is_local(photo));
}

TEST_F(GridModel, CloseWithoutTasksOnlyDetaches) {
  // Capturing starts before the open, so that the final check covers messages from both open and
  // close.
  tltest::log_capture log;
  grid_open(grid);
  EXPECT_TRUE(msgnode_is_attached(grid.grid_msgnode));
  EXPECT_TRUE(msgnode_is_attached(grid.networkevent_msgnode));
  grid_close(grid);
  EXPECT_FALSE(msgnode_is_attached(grid.grid_msgnode));
  EXPECT_FALSE(msgnode_is_attached(grid.lvevent_msgnode));
  EXPECT_FALSE(msgnode_is_attached(grid.relayevent_msgnode));
  EXPECT_FALSE(msgnode_is_attached(grid.networkevent_msgnode));
  EXPECT_FALSE(log.contains("discarding"));
}

// The node cap counts network node records, whoever asks for one (the
// transport creates nodes by address); in-process and local nodes are free.
TEST_F(GridModel, NetworkNodesAreCapped) {
  config_t setting;
  config_init(setting);
  // The registered default is 256; the next line lowers it to a cap small enough to reach.
  ASSERT_TRUE(config_register(setting, text("tlcamera.grid_max_nodes"), text("256")));
  ASSERT_TRUE(config_set(setting, text("4")));
  tltest::log_capture log;
  gridnode_t* api = grid_find_node(grid, text("api"), true);
  ASSERT_NE(api, nullptr);
  // Found by key, the node starts as a network node and would use up one of the four places if the
  // flag stayed set.
  api->is_network = false;  // as an in-process attach leaves it
  int made = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "127.0.0." + std::to_string(10 + i);
    if (grid_find_node(grid, text(key), true)) made += 1;
  }
  EXPECT_EQ(made, 4);
  EXPECT_EQ(array_size(grid_nodes(grid)), 6u);  // local, api and four peers
  int warnings = 0;
  for (const std::string& line : log.lines())
    if (line.find("not created") != std::string::npos) warnings += 1;
  // The other 36 attempts are all refused, yet the cap is logged once, so a flood of addresses
  // does not flood the log.
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(log.contains("GRID node 127.0.0.14 not created: 4 network nodes is the cap (tlcamera.grid_max_nodes)"));
  // Known nodes are still found.
  EXPECT_NE(grid_find_node(grid, text("127.0.0.10"), true), nullptr);
  // A setting that is not a count keeps the default.
  ASSERT_TRUE(config_set(setting, text("lots")));
  // Four peers already exist, so creating a fifth shows that the cap of 4 no longer applies.
  EXPECT_NE(grid_find_node(grid, text("127.0.0.99"), true), nullptr);
  // Even a cap of 0 leaves a grid its local node.
  ASSERT_TRUE(config_set(setting, text("0")));
  // A new grid is needed because the cap of 0 has to be in force while grid_init makes the local
  // node.
  grid_t other;
  grid_init(other);
  EXPECT_NE(grid_local_node(other), nullptr);
  EXPECT_EQ(grid_find_node(other, text("127.0.0.10"), true), nullptr);
  grid_term(other);
  // The grids saw each change without being given this handle, so the setting is shared; it is put
  // back to keep the 0 from reaching other tests.
  config_set(setting, text("256"));
  config_term(setting);
}
