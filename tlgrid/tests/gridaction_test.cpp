// The grid's command surface on real threads: a grid whose local node runs
// on a camera thread, joined to one peer over validated wires. What each
// action changes here, what it sends and to whom, and what it leaves alone:
// invalid selections, batch equalising, rollback, renames, scans, groups,
// network modes of private nodes, barcodes and the application's options.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "grid_net_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/core/log.h"
#include "tl/grid/gridaction.h"

using namespace tl;
using gridtest::message_t;
using gridtest::text;

namespace {

// Each test acts on grid `a` and then looks in three places: the stub standing at its camera
// thread, the link towards peer `b`, and the lists the observer callbacks fill. SetUp returns only
// once both grids see each other as ready and synchronised, so a test starts from a quiet, joined
// pair. The usual order inside a test is to make records, settle, clear what was sent, act, settle
// again and then check.
class GridAction : public ::testing::Test {
 protected:
  // The net holds both grids, and `a` and `b` point into it, so the address returned by the first
  // add has to survive the second.
  gridtest::gridnet_t net;
  gridtest::testgrid_t* a = nullptr;
  gridtest::testgrid_t* b = nullptr;
  gridclient_t client;
  std::vector<gridphoto_t*> photo_updates;
  std::vector<gridnode_t*> node_updates;
  std::vector<gridcamera_t*> camera_updates;
  int groups_updated = 0;
  int options_updated = 0;
  int barcodes_updated = 0;

  void SetUp() override {
    a = &net.add("127.0.0.1", 0);
    b = &net.add("127.0.0.2", 0);
    net.join(*a, *b);
    // The join runs across threads and sockets, so it is pumped for instead of assumed. Both
    // directions are tested because one side can be ready while the other is still synchronising.
    ASSERT_TRUE(net.pump_until([&] {
      // The lookup can give null until a grid knows the other, which is why both pointers are
      // tested before any status is read.
      gridnode_t* ab = a->node_of(*b);
      gridnode_t* ba = b->node_of(*a);
      return ab && ba && ab->status == GRIDNODESTATUS_Ready && ba->status == GRIDNODESTATUS_Ready &&
             !ab->is_synchronising && ab->synced_version != 0 && !ba->is_synchronising && ba->synced_version != 0;
    }));
    // The observer is registered only after the join has settled, so updates caused by joining do
    // not land in the lists that the tests count.
    net.settle();
    gridclient_init(client);
    client.user = this;
    // The lambdas capture nothing and reach the fixture through the user pointer set just above,
    // so that pointer must be the fixture itself.
    client.photo_updated = [](void* u, gridphoto_t* p) { static_cast<GridAction*>(u)->photo_updates.push_back(p); };
    client.node_updated = [](void* u, gridnode_t* n) { static_cast<GridAction*>(u)->node_updates.push_back(n); };
    client.camera_updated = [](void* u, gridcamera_t* c, uint32_t) {
      static_cast<GridAction*>(u)->camera_updates.push_back(c);
    };
    client.camera_groups_updated = [](void* u) { static_cast<GridAction*>(u)->groups_updated += 1; };
    client.options_updated = [](void* u, const gridoptions_t&) { static_cast<GridAction*>(u)->options_updated += 1; };
    client.barcode_updated = [](void* u, gridbarcode_t*) { static_cast<GridAction*>(u)->barcodes_updated += 1; };
    grid_register(a->grid, &client);
  }
  // The client is declared after the net and is therefore destroyed before it. Unregistering here
  // keeps the grid from holding a pointer to a client that no longer exists.
  void TearDown() override { grid_unregister(a->grid, &client); }

  grid_t& grid() { return a->grid; }
  gridnode_t& local() { return *grid_local_node(a->grid); }
  gridtest::link_t& to_peer() { return *net.link(*a, *b); }
  // Requests of `id` that left this computer: to its camera thread and to the peer.
  size_t sent(uint16_t id) { return a->stub.count(id) + to_peer().requests(id); }
  void clear_sent() {
    {
      // The stub's list is shared with the camera thread, so it is cleared under its mutex, and
      // the inner scope lets go of the mutex before the link is touched.
      std::lock_guard<std::mutex> lock(a->stub.mutex);
      a->stub.requests.clear();
    }
    to_peer().sent.clear();
  }

  // Makes a record by writing its fields directly, without going through a grid action. A null
  // owner leaves the camera linked to no node, which some tests need. The checks here are EXPECT
  // with an early return because gtest's fatal ASSERT works only in functions returning void.
  gridcamera_t* camera(const std::string& key, gridnode_t* owner, camerastatus_t status, uint32_t batch = 1) {
    gridcamera_t* c = grid_find_camera(a->grid, text(key), true);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->camera.status = status;
    c->camera.batch_num = batch;
    if (owner) gridnode_link_camera(*owner, c);
    return c;
  }
  // The file names are derived from the key: "p1" gives the name "p1.jpg" and the original name
  // "DSC_p1.JPG". The numbers go to the photo alone; a test that depends on the grid's own
  // counters sets those itself.
  gridphoto_t* photo(const std::string& key, gridcamera_t* cam, uint32_t sequence, uint32_t batch) {
    gridphoto_t* p = grid_find_photo(a->grid, text(key), true);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->photo.sequence_num = sequence;
    p->photo.batch_num = batch;
    string_set(p->photo.name, (key + ".jpg").c_str());
    string_set(p->photo.original_name, ("DSC_" + key + ".JPG").c_str());
    string_set(p->photo.extension, ".jpg");
    // The camera is optional, but the photo is linked to the local node in either case.
    if (cam) gridcamera_link_photo(a->grid, cam, p);
    gridnode_link_photo(local(), p);
    return p;
  }
};

// With only a mode given, the result has a null camera, an empty list and an empty group name,
// which is just what the invalid selections need. The caller owns the returned selection and must
// end it with gridcameraselection_term.
gridcameraselection_t camera_sel(cameraselection_t mode, gridcamera_t* one = nullptr,
                                 std::vector<gridcamera_t*> many = {}, const char* group = "") {
  gridcameraselection_t s;
  gridcameraselection_init(s);
  s.mode = mode;
  s.camera = one;
  for (gridcamera_t* c : many) array_append(s.cameras, c);
  string_set(s.group, group);
  return s;
}
// Follows the same pattern for photos: the defaults give a Single without a photo or an empty
// Multiple, and the caller ends the result with gridphotoselection_term.
gridphotoselection_t photo_sel(photoselection_t mode, gridphoto_t* one = nullptr, std::vector<gridphoto_t*> many = {}) {
  gridphotoselection_t s;
  gridphotoselection_init(s);
  s.mode = mode;
  s.photo = one;
  for (gridphoto_t* p : many) array_append(s.photos, p);
  return s;
}
// The node counterpart, to be ended with gridnodeselection_term.
gridnodeselection_t node_sel(gridnodeselectionmode_t mode, gridnode_t* one = nullptr,
                             std::vector<gridnode_t*> many = {}) {
  gridnodeselection_t s;
  gridnodeselection_init(s);
  s.mode = mode;
  s.node = one;
  for (gridnode_t* n : many) array_append(s.nodes, n);
  return s;
}

}  // namespace

// Every selection action with None, a Single without record, a Group without
// name or an empty Multiple: no request leaves, no record changes.
TEST_F(GridAction, InvalidSelectionsDoNothing) {
  // A ready camera, a photo and a barcode exist so that an action which wrongly fell through to
  // existing records would have something to change.
  gridcamera_t* cam = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready);
  gridphoto_t* p = photo("p1", cam, 1, 1);
  grid_find_barcode(grid(), text("0b4e1d3c-0000-4000-8000-000000000001"), true);
  net.settle();
  // Making the records may itself send requests, so they are dropped once here. The rows do not
  // clear again: a stray request fails the row that caused it and the rows after it too.
  clear_sent();
  // The group and the location are remembered now and compared after all rows have run, so the
  // test does not depend on what their defaults are.
  const std::string group = gridtest::s(camerametadatarecord_value(cam->camera.metadata).group);
  const photolocation_t location = p->photo.location;

  struct row_t {
    const char* name;
    std::function<void()> act;
  };
  std::vector<row_t> rows;
  const cameraselection_t camera_modes[] = {CAMERASELECTION_None, CAMERASELECTION_Single, CAMERASELECTION_Group,
                                            CAMERASELECTION_Multiple};
  for (cameraselection_t mode : camera_modes) {
    // Wraps an action so that its selection is built, used and ended when the row runs. The mode
    // and the action are captured by value because the loop variable and the temporary function
    // are gone by then.
    auto with = [mode](const std::function<void(const gridcameraselection_t&)>& f) {
      return [mode, f] {
        gridcameraselection_t s = camera_sel(mode);
        f(s);
        gridcameraselection_term(s);
      };
    };
    rows.push_back({"shoot", with([&](const gridcameraselection_t& s) { grid_shoot(grid(), s); })});
    rows.push_back({"connect", with([&](const gridcameraselection_t& s) { grid_connect(grid(), s); })});
    rows.push_back({"identify", with([&](const gridcameraselection_t& s) { grid_identify(grid(), s); })});
    rows.push_back(
        {"liveview fps", with([&](const gridcameraselection_t& s) { grid_liveview_fps(grid(), s, 10, -1); })});
    rows.push_back(
        {"group", with([&](const gridcameraselection_t& s) { grid_set_camera_group(grid(), s, text("G")); })});
    rows.push_back({"sync clocks",
                    with([&](const gridcameraselection_t& s) { grid_sync_clocks(grid(), s, 1, TIMEUNIT_Seconds); })});
  }
  const photoselection_t photo_modes[] = {PHOTOSELECTION_None, PHOTOSELECTION_Single, PHOTOSELECTION_Multiple};
  for (photoselection_t mode : photo_modes) {
    auto with = [mode](const std::function<void(const gridphotoselection_t&)>& f) {
      return [mode, f] {
        gridphotoselection_t s = photo_sel(mode);
        f(s);
        gridphotoselection_term(s);
      };
    };
    rows.push_back({"download", with([&](const gridphotoselection_t& s) { grid_download(grid(), s); })});
    rows.push_back({"delete", with([&](const gridphotoselection_t& s) { grid_delete(grid(), s); })});
    rows.push_back({"rollback", with([&](const gridphotoselection_t& s) { grid_delete_and_rollback(grid(), s); })});
    rows.push_back({"hide", with([&](const gridphotoselection_t& s) { grid_hide(grid(), s, true); })});
    rows.push_back({"recompute", with([&](const gridphotoselection_t& s) { grid_recompute_name(grid(), s); })});
    // This row builds its own selection because barcodes have a separate selection type, whose
    // mode is a plain number taking the photo selection values. The mode is again captured by
    // value, since the row outlives the loop pass.
    rows.push_back({"hide barcode", [&, mode] {
                      gridbarcodeselection_t s;
                      gridbarcodeselection_init(s);
                      s.mode = uint32_t(mode);
                      grid_hide_barcode(grid(), s, true);
                      gridbarcodeselection_term(s);
                    }});
  }
  const gridnodeselectionmode_t node_modes[] = {GRIDNODESELECTIONMODE_None, GRIDNODESELECTIONMODE_Single,
                                                GRIDNODESELECTIONMODE_Multiple};
  for (gridnodeselectionmode_t mode : node_modes) {
    auto with = [mode](const std::function<void(const gridnodeselection_t&)>& f) {
      return [mode, f] {
        gridnodeselection_t s = node_sel(mode);
        f(s);
        gridnodeselection_term(s);
      };
    };
    rows.push_back({"remove node", with([&](const gridnodeselection_t& s) { grid_remove_node(grid(), s); })});
    rows.push_back({"network mode", with([&](const gridnodeselection_t& s) {
                      grid_set_network_mode(grid(), s, GRIDNETWORKMODE_Master);
                    })});
    rows.push_back({"clean", with([&](const gridnodeselection_t& s) { grid_clean_node(grid(), s); })});
    rows.push_back({"transfer log", with([&](const gridnodeselection_t& s) { grid_transfer_log(grid(), s); })});
  }
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    photo_updates.clear();
    node_updates.clear();
    camera_updates.clear();
    // A fresh capture for each row ties a log line to the action that wrote it. An ignored
    // selection must also be silent, so even a warning would fail the row.
    tltest::log_capture log;
    row.act();
    net.settle();
    {
      std::lock_guard<std::mutex> lock(a->stub.mutex);
      EXPECT_TRUE(a->stub.requests.empty());
    }
    EXPECT_TRUE(to_peer().sent.empty());
    EXPECT_TRUE(photo_updates.empty() && node_updates.empty() && camera_updates.empty());
    EXPECT_TRUE(log.lines().empty());
  }
  // The per-row checks see requests, callbacks and log lines; these look at the records
  // themselves, for a change that was made without telling anyone.
  EXPECT_EQ(p->photo.location, location);
  EXPECT_FALSE(p->photo.is_hidden);
  EXPECT_EQ(gridtest::s(camerametadatarecord_value(cam->camera.metadata).group), group);
  EXPECT_EQ(grid().options.network_mode, GRIDNETWORKMODE_P2P);
  // The peer is still Ready, so none of the remove-node rows dropped it.
  EXPECT_EQ(a->node_of(*b)->status, GRIDNODESTATUS_Ready);
}

// Only a user's Shoot of All with Ready cameras of different batch numbers
// first sets the largest; the Shoot carries the bulb interval and "ui".
TEST_F(GridAction, ShootEqualisesBatchNumbersOnlyForAllWithDifferingReadyCameras) {
  gridcamera_t* c1 = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready, 3);
  gridcamera_t* c2 = camera("Nikon|D5300|2", &local(), CAMERASTATUS_Ready, 5);
  // Its batch number 9 is the largest of the three, yet the first row expects 5: only Ready
  // cameras count towards the number that is set.
  gridcamera_t* c3 = camera("Nikon|D5300|3", &local(), CAMERASTATUS_Disconnected, 9);
  camerametadatarecord_set_name(c1->camera.metadata, text("Left"));
  struct row_t {
    const char* name;
    std::function<gridcameraselection_t()> sel;
    std::function<void()> prepare;
    int set_to;  // -1: no SetBatchNum
  };
  // The second row raises the first camera from 3 to 5, so the Ready cameras agree and nothing
  // needs setting. In the third the numbers 3 and 5 differ, but neither camera is Ready. The
  // Multiple row has the same differing Ready cameras as the first and still sets nothing, because
  // the mode is not All.
  const std::vector<row_t> rows = {
      {"All, Ready 3 and 5", [&] { return camera_sel(CAMERASELECTION_All); }, [] {}, 5},
      {"All, Ready 5 and 5", [&] { return camera_sel(CAMERASELECTION_All); }, [&] { c1->camera.batch_num = 5; }, -1},
      {"All, none Ready", [&] { return camera_sel(CAMERASELECTION_All); },
       [&] {
         c1->camera.status = CAMERASTATUS_Busy;
         c2->camera.status = CAMERASTATUS_Error;
       },
       -1},
      {"Group", [&] { return camera_sel(CAMERASELECTION_Group, nullptr, {}, "G"); }, [] {}, -1},
      {"Multiple",
       [&] {
         return camera_sel(CAMERASELECTION_Multiple, nullptr, {c1, c2, c3});
       },
       [] {}, -1},
  };
  // Set once before the loop and kept by the grid, so each row's Shoot must carry it as 2 * 1000 =
  // 2000 milliseconds.
  grid_set_bulb_interval(grid(), 2, TIMEUNIT_Seconds);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Earlier rows change statuses and batch numbers, so both cameras go back to Ready with 3 and
    // 5 before the row's own preparation, which must come after this reset.
    c1->camera.status = c2->camera.status = CAMERASTATUS_Ready;
    c1->camera.batch_num = 3;
    c2->camera.batch_num = 5;
    row.prepare();
    clear_sent();
    tltest::log_capture log;
    gridcameraselection_t s = row.sel();
    // Read before the selection is ended, because the check on the peer further down still needs
    // to know the mode.
    const bool all = s.mode == CAMERASELECTION_All;
    grid_shoot(grid(), s);
    gridcameraselection_term(s);
    // The camera thread receives requests in its own time, so the test waits for the Shoot and
    // then settles before it counts the others.
    ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_Shoot) == 1; }));
    net.settle();
    EXPECT_TRUE(log.contains("SHOOT: multiple cameras"));
    EXPECT_EQ(a->stub.count(GRIDMSG_SetBatchNum), row.set_to < 0 ? 0u : 1u);
    if (row.set_to >= 0) {
      unsigned n = 0;
      EXPECT_TRUE(msgdata_get(a->stub.of(GRIDMSG_SetBatchNum)[0].data(), nullptr, CAMERAFIELD_PhotoBatchNum, n));
      EXPECT_EQ(n, unsigned(row.set_to));
    }
    const message_t shoot = a->stub.of(GRIDMSG_Shoot)[0];
    long long bulb = 0;
    EXPECT_TRUE(msgdata_get(shoot.data(), nullptr, GRIDFIELD_BulbTimer, bulb));
    EXPECT_EQ(bulb, 2000);
    EXPECT_EQ(gridtest::str_field(shoot.data(), CAMERAFIELD_PhotoOrigin), "ui");
    // The peer has none of this computer's cameras: only All goes there.
    EXPECT_EQ(to_peer().requests(GRIDMSG_Shoot), all ? 1u : 0u);
  }

  // A camera no node owns: the Shoot is built and goes nowhere.
  gridcamera_t* orphan = camera("Nikon|D5300|9", nullptr, CAMERASTATUS_Ready);
  camerametadatarecord_set_name(orphan->camera.metadata, text("Orphan"));
  clear_sent();
  tltest::log_capture log;
  gridcameraselection_t one = camera_sel(CAMERASELECTION_Single, orphan);
  grid_shoot(grid(), one);
  gridcameraselection_term(one);
  // With nothing expected to arrive there is no condition to pump for, so settling is the only
  // wait possible before checking for 0.
  net.settle();
  // The log line shows that the action got as far as the Shoot, so the zero counts below do not
  // merely mean that the selection was refused.
  EXPECT_TRUE(log.contains("SHOOT: Orphan"));
  EXPECT_EQ(sent(GRIDMSG_Shoot), 0u);
  EXPECT_EQ(sent(GRIDMSG_SetBatchNum), 0u);
}

// Rolling back the newest photo deletes it alone and takes the numbering to
// its numbers; any mode but Single does nothing.
TEST_F(GridAction, RollbackOfTheNewestPhotoDeletesItAlone) {
  gridcamera_t* cam = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready);
  gridphoto_t* p1 = photo("p1", cam, 4, 2);
  gridphoto_t* p2 = photo("p2", cam, 5, 2);
  net.settle();
  // All is a valid selection for other photo actions, so this shows that the rollback itself
  // insists on Single.
  gridphotoselection_t all = photo_sel(PHOTOSELECTION_All);
  grid_delete_and_rollback(grid(), all);
  gridphotoselection_term(all);
  net.settle();
  EXPECT_EQ(sent(GRIDMSG_Delete), 0u);
  EXPECT_NE(p2->photo.location, PHOTOLOCATION_Deleted);

  // The counters stand one past the newest photo, which has sequence 5 and batch 2. Rolling it
  // back must take them from 6 to 5 and from 3 to 2, so that the next shot reuses the freed
  // numbers.
  grid().sequence_num = 6;
  grid().batch_num = 3;
  tltest::log_capture log;
  gridphotoselection_t one = photo_sel(PHOTOSELECTION_Single, p2);
  grid_delete_and_rollback(grid(), one);
  gridphotoselection_term(one);
  ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_SetBatchNum) == 1; }));
  net.settle();
  EXPECT_EQ(gridtest::keys_field(a->stub.of(GRIDMSG_Delete)[0].data(), CAMERAFIELD_PhotoKeys),
            std::vector<std::string>{"p2"});
  EXPECT_EQ(p2->photo.location, PHOTOLOCATION_Deleted);
  // The older photo shares batch 2 with the deleted one but has sequence 4, so belonging to the
  // same batch is not enough to be deleted.
  EXPECT_NE(p1->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_EQ(grid_sequence_num(grid()), 5u);
  EXPECT_EQ(grid_batch_num(grid()), 2u);
  EXPECT_TRUE(log.contains("ROLLBACK: p2.jpg"));
  EXPECT_TRUE(log.contains("photo sequence number reset from 6 to: 5"));
  EXPECT_TRUE(log.contains("photo batch number reset from 3 to: 2"));
}

// A photo renamed to its display name (its name, else its computed name)
// stays as it is, silently; another name is taken and sent to every node.
TEST_F(GridAction, RenameToTheDisplayNameDoesNothing) {
  gridphoto_t* named = photo("p1", nullptr, 1, 1);
  gridphoto_t* unnamed = photo("p2", nullptr, 2, 1);
  // Without a name the display name falls back to the computed one, which the second row then uses
  // as the new name.
  string_clear(unnamed->photo.name);
  string_set(unnamed->photo.computed_name, "SIM_0002");
  net.settle();
  struct row_t {
    gridphoto_t* photo;
    const char* name;
    bool renamed;
  };
  // The first two rows repeat the present display name, the third gives a new one, and the last
  // has no photo and must be ignored. The order matters, because the third row really changes the
  // first photo.
  const row_t rows[] = {
      {named, "p1.jpg", false}, {unnamed, "SIM_0002", false}, {named, "other", true}, {nullptr, "x", false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    clear_sent();
    photo_updates.clear();
    tltest::log_capture log;
    grid_rename_photo(grid(), row.photo, text(row.name));
    net.settle();
    EXPECT_EQ(log.contains("renaming photo to: "), row.renamed);
    EXPECT_EQ(to_peer().requests(GRIDMSG_RenamePhoto), row.renamed ? 1u : 0u);
    EXPECT_EQ(photo_updates.size(), row.renamed ? 1u : 0u);
    // Also guards the row with the null photo, which is never expected to be renamed and so is not
    // dereferenced.
    if (row.renamed) {
      EXPECT_EQ(gridtest::s(row.photo->photo.computed_name), row.name);
    }
  }
  // A missing camera or node record is ignored in the same way as a missing photo.
  grid_rename_camera(grid(), nullptr, text("x"));
  grid_rename_node(grid(), nullptr, text("x"));
  net.settle();
  EXPECT_EQ(to_peer().requests(GRIDMSG_RenameCamera) + to_peer().requests(GRIDMSG_RenameNode), 0u);
}

// A scan result recorded twice changes nothing the second time; a changed
// result names the photo again from the expression.
TEST_F(GridAction, SetScannedTwiceChangesNothingTheSecondTime) {
  gridcamera_t* cam = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready);
  camerametadatarecord_set_name(cam->camera.metadata, text("Left"));
  string_set(grid().options.camera.filename_expression, "[C]_[S4]_[B]");
  // Sequence 7 and batch 3 differ from the 1 and 1 expected after a reset, so the first row can
  // show that the reset took place.
  gridphoto_t* p = photo("p1", cam, 7, 3);
  net.settle();
  struct row_t {
    const char* name;
    bool found;
    const char* text;
    // Passed for both of the last two arguments, so sequence and batch numbering are reset
    // together or not at all.
    bool reset;
    size_t updates;  // the rename's and the scan's own
    size_t renames;
    const char* computed;
  };
  // The rows build on one another and must stay in this order. The first resets 7 and 3 to 1 and
  // 1, so the camera name "Left" gives "Left_0001_1", with one update for the rename and one for
  // the scan. The third changes only the text, which the expression does not use, so there is one
  // update and no rename. The fourth clears the barcode, which is a change; the fifth finds it
  // cleared already.
  const row_t rows[] = {
      {"found", true, "CODE-1", true, 2, 1, "Left_0001_1"},
      {"the same found text", true, "CODE-1", true, 0, 0, "Left_0001_1"},
      {"another text", true, "CODE-2", false, 1, 0, "Left_0001_1"},
      {"not found", false, "ignored", false, 1, 0, "Left_0001_1"},
      {"not found again", false, "ignored", false, 0, 0, "Left_0001_1"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    photo_updates.clear();
    clear_sent();
    grid_set_scanned(grid(), p, row.found, text(row.text), row.reset, row.reset);
    net.settle();
    EXPECT_EQ(photo_updates.size(), row.updates);
    EXPECT_EQ(to_peer().requests(GRIDMSG_RenamePhoto), row.renames);
    EXPECT_TRUE(p->photo.is_scanned);
    // A scan that found nothing must leave the barcode empty, even though a text was passed with
    // it.
    EXPECT_EQ(gridtest::s(p->photo.barcode), row.found ? row.text : "");
    // Only the beginning is compared, so whatever follows the expression's result in the name is
    // left open.
    EXPECT_EQ(gridtest::s(p->photo.computed_name).substr(0, std::string(row.computed).size()), row.computed);
  }
  EXPECT_EQ(p->photo.sequence_num, 1u);
  EXPECT_EQ(p->photo.batch_num, 1u);
  // A null photo has to be tolerated; the call returning is the whole check.
  grid_set_scanned(grid(), nullptr, true, text("x"), false, false);

  // Recomputing with nothing changed renames nothing.
  photo_updates.clear();
  clear_sent();
  // The selection serves both recomputes and is ended only after the second.
  gridphotoselection_t one = photo_sel(PHOTOSELECTION_Single, p);
  grid_recompute_name(grid(), one);
  net.settle();
  EXPECT_TRUE(photo_updates.empty());
  EXPECT_EQ(to_peer().requests(GRIDMSG_RenamePhoto), 0u);
  // The computed name depends on the camera's name, so changing that gives the second recompute
  // something to do: "Left_0001_" becomes "Right_0001_", whose 11 characters are compared below.
  camerametadatarecord_set_name(cam->camera.metadata, text("Right"));
  grid_recompute_name(grid(), one);
  gridphotoselection_term(one);
  net.settle();
  EXPECT_EQ(gridtest::s(p->photo.computed_name).substr(0, 11), "Right_0001_");
  EXPECT_EQ(to_peer().requests(GRIDMSG_RenamePhoto), 1u);
}

// A group set on All reaches every camera record, connected or not; the
// request goes to the peer and the observers hear of the groups.
TEST_F(GridAction, CameraGroupOnAllReachesEveryCamera) {
  gridcamera_t* ready = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready);
  gridcamera_t* off = camera("Nikon|D5300|2", &local(), CAMERASTATUS_Disconnected);
  // This camera belongs to no node, so it can be reached only by going through the camera records
  // and not through the nodes.
  gridcamera_t* lost = camera("Nikon|D5300|3", nullptr, CAMERASTATUS_Lost);
  net.settle();
  clear_sent();
  gridcameraselection_t all = camera_sel(CAMERASELECTION_All);
  grid_set_camera_group(grid(), all, text("Row A"));
  gridcameraselection_term(all);
  net.settle();
  for (gridcamera_t* c : {ready, off, lost}) {
    EXPECT_EQ(gridtest::s(camerametadatarecord_value(c->camera.metadata).group), "Row A");
  }
  // There is one update for each of the three cameras but a single one for the groups. The list is
  // not cleared before the action, so the count also shows that making the records by hand
  // announced nothing.
  EXPECT_EQ(camera_updates.size(), 3u);
  EXPECT_EQ(groups_updated, 1);
  EXPECT_EQ(to_peer().requests(GRIDMSG_SetCameraGroup), 1u);
  EXPECT_EQ(a->stub.count(GRIDMSG_SetCameraGroup), 0u) << "the grid keeps metadata itself";
}

// A network mode for private nodes only is still sent, and announces nobody.
TEST_F(GridAction, NetworkModeOfPrivateNodesIsSentButAnnouncesNoNode) {
  gridnode_t* hub = grid_find_node(grid(), text("api"), true);
  ASSERT_NE(hub, nullptr);
  gridnode_set_private(*hub);
  net.settle();
  clear_sent();
  // Creating the node and making it private may have announced it, so the list is emptied before
  // the action under test.
  node_updates.clear();
  gridnodeselection_t s = node_sel(GRIDNODESELECTIONMODE_Multiple, nullptr, {hub});
  grid_set_network_mode(grid(), s, GRIDNETWORKMODE_Slave);
  gridnodeselection_term(s);
  net.settle();
  EXPECT_EQ(to_peer().requests(GRIDMSG_SetNetworkMode), 1u);
  EXPECT_TRUE(node_updates.empty());
  EXPECT_EQ(grid().options.network_mode, GRIDNETWORKMODE_P2P);

  // The same action on this computer's own node is the contrast: the grid's option changes, the
  // change is logged and the node is announced. The list was still empty, so a size of 1 can come
  // only from this call.
  gridnodeselection_t mine = node_sel(GRIDNODESELECTIONMODE_Single, &local());
  tltest::log_capture log;
  grid_set_network_mode(grid(), mine, GRIDNETWORKMODE_Master);
  gridnodeselection_term(mine);
  net.settle();
  EXPECT_TRUE(log.contains("GRID network mode set to: Master"));
  EXPECT_EQ(grid().options.network_mode, GRIDNETWORKMODE_Master);
  EXPECT_EQ(node_updates.size(), 1u);
}

// Barcodes: an empty text makes no record; hiding tells only of changes.
TEST_F(GridAction, BarcodesAddedAndHidden) {
  gridcamera_t* cam = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready);
  grid_add_barcode(grid(), cam, text(""));
  // Barcode records and their callbacks are checked straight after the call, with no pumping, so
  // adding has to finish its local work before it returns.
  EXPECT_EQ(array_size(grid_barcodes(grid())), 0u);
  tltest::log_capture log;
  grid_add_barcode(grid(), cam, text("BEGIN:VCARD\nVERSION:3.0\nFN:Ada Lovelace\nEND:VCARD\n"));
  grid_add_barcode(grid(), nullptr, text("PLAIN-42"));
  // This is an ASSERT because the two reads that follow need both entries to exist.
  ASSERT_EQ(array_size(grid_barcodes(grid())), 2u);
  gridbarcode_t* card = array_get(grid_barcodes(grid()), 0);
  gridbarcode_t* plain = array_get(grid_barcodes(grid()), 1);
  EXPECT_TRUE(log.contains("created barcode record"));
  EXPECT_EQ(card->camera, cam);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with "VCARD".
  EXPECT_EQ(gridtest::s(card->display_text).rfind("VCARD", 0), 0u);
  EXPECT_NE(gridtest::s(card->display_text).find("Ada Lovelace"), std::string::npos);
  EXPECT_EQ(gridtest::s(plain->display_text), "PLAIN-42");
  EXPECT_NE(gridtest::s(card->key), gridtest::s(plain->key));
  EXPECT_EQ(barcodes_updated, 2);

  // Hidden by hand, without a callback, so that hiding All finds one barcode already in the wanted
  // state. The count then goes from 2 to 3 and not to 4.
  plain->is_hidden = true;
  gridbarcodeselection_t all;
  gridbarcodeselection_init(all);
  all.mode = PHOTOSELECTION_All;
  grid_hide_barcode(grid(), all, true);
  gridbarcodeselection_term(all);
  EXPECT_TRUE(card->is_hidden);
  EXPECT_EQ(barcodes_updated, 3) << "only the barcode that changed";

  gridphoto_t* shown = photo("p1", cam, 1, 1);
  gridphoto_t* hidden = photo("p2", cam, 2, 1);
  // The same rule for photos: of the two selected, only the shown one changes and is announced.
  hidden->photo.is_hidden = true;
  photo_updates.clear();
  gridphotoselection_t both = photo_sel(PHOTOSELECTION_Multiple, nullptr, {shown, hidden});
  grid_hide(grid(), both, true);
  gridphotoselection_term(both);
  EXPECT_TRUE(shown->photo.is_hidden);
  EXPECT_EQ(photo_updates, std::vector<gridphoto_t*>{shown});
  net.settle();
}

// The application's options: the new folder is logged with its free space,
// this computer's node takes the mode, live-view flag and name and is
// announced, the camera thread gets the folders, and the observers are not
// told of options they set themselves.
TEST_F(GridAction, SetOptionsFromTheApplication) {
  const std::string folder = tltest::make_temp_dir("action_download");
  // Ends the options in its destructor, so they are released even when an ASSERT leaves the test
  // early.
  struct options_scope {
    gridoptions_t value;
    options_scope() { gridoptions_init(value); }
    ~options_scope() { gridoptions_term(value); }
  } scope;
  gridoptions_t& o = scope.value;
  // Starting from the grid's present options keeps the fields that are not set below as they were,
  // so only the intended ones change.
  gridoptions_set(o, grid().options);
  string_set(o.camera.download_path, folder.c_str());
  string_set(o.camera.application_name, "Studio 2");
  o.camera.session_num = 12;
  o.liveview_consumer = true;
  o.persist_photos = true;
  o.transfer_size = 1 << 20;
  o.max_transfers = 2;
  o.network_mode = GRIDNETWORKMODE_Master;
  o.transfer_mode = GRIDTRANSFERMODE_JPEG;
  clear_sent();
  node_updates.clear();
  {
    tltest::log_capture log;
    grid_set_options(grid(), o);
    ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_SetOptions) >= 1; }));
    net.settle();
    bool logged = false;
    // The amount of free space depends on the machine, so the text on either side of it is
    // matched. Both parts must be in the same line, which is why the lines are searched one by
    // one.
    for (const std::string& line : log.lines())
      logged = logged || (line.find("photo download path updated (") != std::string::npos &&
                          line.find(" GB free): " + folder) != std::string::npos);
    EXPECT_TRUE(logged);
  }
  EXPECT_EQ(options_updated, 0);
  EXPECT_EQ(gridtest::s(local().name), "Studio 2");
  EXPECT_EQ(local().network_mode, GRIDNETWORKMODE_Master);
  EXPECT_TRUE(local().is_liveview_consumer);
  // Name, mode and live-view flag all change in one call, yet the node is announced exactly once.
  EXPECT_EQ(node_updates, std::vector<gridnode_t*>{&local()});
  const gridoptions_t& now = grid_get_options(grid());
  EXPECT_EQ(now.camera.session_num, 12u);
  EXPECT_TRUE(now.persist_photos);
  EXPECT_EQ(now.transfer_size, 1u << 20);
  EXPECT_EQ(now.max_transfers, 2u);
  EXPECT_EQ(now.transfer_mode, GRIDTRANSFERMODE_JPEG);
  EXPECT_EQ(gridtest::str_field(a->stub.of(GRIDMSG_SetOptions)[0].data(), CAMERAFIELD_DownloadPath), folder)
      << "the camera thread gets this computer's folders first";
  // The folder means something only on this computer, so a request to the peer must leave that
  // field out. The loop also passes when no such request was sent.
  for (const message_t& m : to_peer().of(MSGTYPE_Request, GRIDMSG_SetOptions))
    EXPECT_EQ(gridtest::str_field(m.data(), CAMERAFIELD_DownloadPath), "<absent>");

  // The same folder again is not logged again.
  {
    tltest::log_capture again;
    // The options are unchanged since the last call, so the path compares equal and no line is
    // written.
    grid_set_options(grid(), o);
    net.settle();
    EXPECT_FALSE(again.contains("photo download path updated"));
  }

  // A folder not made yet tells that it will be, not a free space of 0.
  const std::string later = folder + "/not-yet";
  string_set(o.camera.download_path, later.c_str());
  tltest::log_capture unmade;
  grid_set_options(grid(), o);
  net.settle();
  EXPECT_TRUE(unmade.contains("photo download path updated (will be created): " + later));
  EXPECT_FALSE(unmade.contains("GB free"));
}

// Numbering and time conversions reach the requests in milliseconds.
TEST_F(GridAction, ClockOffsetsAndBulbIntervalsInMilliseconds) {
  gridcamera_t* cam = camera("Nikon|D5300|1", &local(), CAMERASTATUS_Ready);
  gridcameraselection_t one = camera_sel(CAMERASELECTION_Single, cam);
  // Seconds are multiplied up: 3 becomes an offset of 3000 in the request.
  grid_sync_clocks(grid(), one, 3, TIMEUNIT_Seconds);
  // Microseconds are divided down: 1500000 / 1000 = 1500. This value is read from the grid
  // directly, without waiting for a request.
  grid_set_bulb_interval(grid(), 1500000, TIMEUNIT_Microseconds);
  gridcameraselection_term(one);
  EXPECT_EQ(grid().bulb_interval, 1500);
  ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_SyncClocks) == 1; }));
  long long offset = 0;
  EXPECT_TRUE(msgdata_get(a->stub.of(GRIDMSG_SyncClocks)[0].data(), nullptr, CAMERAFIELD_CameraDateTimeOffset, offset));
  EXPECT_EQ(offset, 3000);
  grid_set_sequence_num(grid(), 40);
  grid_set_batch_num(grid(), 9);
  // The batch number is set after the sequence number, so the test waits for the later of the two
  // requests to reach the link.
  ASSERT_TRUE(net.pump_until([&] { return to_peer().requests(GRIDMSG_SetBatchNum) == 1; }));
  EXPECT_EQ(grid_sequence_num(grid()), 40u);
  EXPECT_EQ(grid_batch_num(grid()), 9u);
  net.settle();
}
