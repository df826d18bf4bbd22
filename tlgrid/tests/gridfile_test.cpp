// The grid's files on real files in the test's folder: the camera database
// (round trip, the nodes worth keeping, the load rules, caps and bad input)
// and the photo record files (written on every update, restored in slices,
// bad files passed over, hostile keys and paths refused, the record written
// before the photo, the records reconciled with the files at the next start),
// and both kept whole on a full disk or in a folder that may not be written.
//
// [SECTION] Fixture
// [SECTION] Camera database
// [SECTION] Photo record files
// [SECTION] Full and closed disks
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "grid_net_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerakey.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/msgjson.h"
#include "tl/core/time.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridtask.h"
#include "tltest.h"

using namespace tl;
using gridtest::message_t;
using gridtest::s;
using gridtest::text;

namespace {

// ---- [SECTION] Fixture --------------------------------------------------------------------------

// Camera metadata is shared by camera key across the process, so every test
// makes serial numbers no other test uses.
std::string fresh_serial() {
  static int n = 0;
  return "FT" + std::to_string(++n);
}

// A Nikon Z 9 of that serial in the grid, named and in "Row 1"; null (with a
// failure) when it cannot be made.
gridcamera_t* add_z9(grid_t& grid, const std::string& serial, const std::string& name) {
  string_scope key;
  EXPECT_TRUE(compute_camera_key(key, text(serial), text("Nikon Corporation"), text("Z 9")));
  gridcamera_t* camera = grid_find_camera(grid, key, true);
  EXPECT_NE(camera, nullptr);
  if (!camera) return nullptr;
  string_set(camera->camera.serial_number, serial.c_str());
  string_set(camera->camera.make, "Nikon Corporation");
  string_set(camera->camera.model, "Z 9");
  camerametadatarecord_set_name(camera->camera.metadata, text(name));
  camerametadatarecord_set_group(camera->camera.metadata, text("Row 1"));
  return camera;
}

std::vector<std::string> files_in(const std::string& dir) {
  string_scope folder;
  string_set(folder, dir.c_str());
  stringarray_scope list;
  filesys_find(folder, true, list);
  std::vector<std::string> out;
  for (size_t i = 0; i < stringarray_size(list); ++i) out.push_back(s(stringarray_get(list, i)));
  return out;
}

bool exists(const std::string& path) { return filesys_exists(text(path)); }

// A test grid whose local node answers on a camera thread, with its photo
// record and download folders inside the test's own folder.
struct GridFile : ::testing::Test {
  gridtest::gridnet_t net;
  std::string dir;
  std::string photos;
  std::string download;

  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold '/'
    dir = tltest::make_temp_dir(name);
    ASSERT_FALSE(dir.empty());
    photos = dir + "/photos";
    download = dir + "/download";
  }

  gridtest::testgrid_t& add_grid(const std::string& address = "127.0.0.1") {
    gridtest::testgrid_t& g = net.add(address, 0);
    dirname_set(g.grid.photo_dir, text(photos));
    string_set(g.grid.options.camera.download_path, download.c_str());
    return g;
  }

  std::string db_path() const { return dir + "/vistrel4_db.json"; }

  bool save(grid_t& grid) {
    filename_scope f;
    filename_set(f, text(db_path()));
    return grid_save(grid, f);
  }
  bool load(grid_t& grid, bool migrated, const std::string& path = "") {
    filename_scope f;
    filename_set(f, text(path.empty() ? db_path() : path));
    return grid_load(grid, f, migrated);
  }
  bool load_text(grid_t& grid, const std::string& json, bool migrated) {
    tltest::write_file(db_path(), json);
    return load(grid, migrated);
  }
};

gridcamera_t* camera_of(grid_t& grid, const std::string& serial, const std::string& make, const std::string& model) {
  string_scope key;
  if (!compute_camera_key(key, text(serial), text(make), text(model))) return nullptr;
  return grid_find_camera(grid, key, false);
}

const camerametadata_t& metadata(gridcamera_t* camera) { return camerametadatarecord_value(camera->camera.metadata); }

// ---- [SECTION] Camera database ------------------------------------------------------------------

TEST_F(GridFile, DatabaseRoundTripKeepsCamerasAndTheNodesWorthKeeping) {
  gridtest::testgrid_t& g = add_grid();
  grid_t& grid = g.grid;
  const std::string serial = fresh_serial();
  gridcamera_t* camera = add_z9(grid, serial, "Left \"A\"");
  ASSERT_NE(camera, nullptr);
  camerametadatarecord_set_orientation(camera->camera.metadata, ORIENTATION_Rotate90);
  camerametadatarecord_set_trigger_index(camera->camera.metadata, 7);
  const int64_t stamp = metadata(camera).timestamp;

  struct node_case_t {
    const char* address;
    gridnodestatus_t status;
    uint32_t ready_count;
    bool manual;
    gridnetworkmode_t mode;
    bool kept;
  };
  const node_case_t nodes[] = {
      {"10.0.0.2", GRIDNODESTATUS_Ready, 1, false, GRIDNETWORKMODE_P2P, true},            // answered once
      {"10.0.0.3", GRIDNODESTATUS_Pending, 0, false, GRIDNETWORKMODE_P2P, false},         // discovered, never Ready
      {"10.0.0.4", GRIDNODESTATUS_Disconnected, 0, true, GRIDNETWORKMODE_Unknown, true},  // manual, never answered
      {"10.0.0.5", GRIDNODESTATUS_Removed, 3, true, GRIDNETWORKMODE_P2P, false},          // Removed
      {"10.0.0.6", GRIDNODESTATUS_Ready, 2, false, GRIDNETWORKMODE_Slave, false},         // a mode we do not admit
  };
  for (const node_case_t& c : nodes) {
    gridnode_t* n = grid_find_node(grid, text(c.address), true);
    ASSERT_NE(n, nullptr);
    n->status = c.status;
    n->ready_count = c.ready_count;
    n->is_manual = c.manual;
    n->network_mode = c.mode;
    string_set(n->endpoint, ("tcp://" + std::string(c.address) + ":5555").c_str());
  }
  // An in-process peer is never a network node worth keeping.
  gridnode_t* api = grid_find_node(grid, text("api"), true);
  ASSERT_NE(api, nullptr);
  api->is_network = false;
  api->ready_count = 1;

  tltest::write_file(db_path(), "previous");
  tltest::log_capture log;
  ASSERT_TRUE(save(grid));
  EXPECT_TRUE(log.contains("camera database saved to: " + db_path()));
  // Saved safely: the target replaced, no temporary file left beside it.
  EXPECT_EQ(files_in(dir), std::vector<std::string>{db_path()});

  const std::string body = tltest::read_file(db_path());
  json_scope doc;
  ASSERT_TRUE(json_load(doc, text(body)));
  const jsonvalue_t* cams = jsonvalue_member(json_root(doc), "cameras");
  ASSERT_EQ(jsonvalue_size(cams), 1u);
  const jsonvalue_t* c = jsonvalue_get(cams, 0);
  const char* order[] = {"serial_number", "make",      "model",       "name",
                         "group",         "timestamp", "orientation", "trigger_index"};
  std::vector<std::string> keys;
  for (const jsonvalue_t* m = jsonvalue_next(c, nullptr); m; m = jsonvalue_next(c, m)) keys.push_back(s(m->name));
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(order), std::end(order)));
  EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(c, "serial_number"))), serial);
  EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(c, "name"))), "Left \"A\"");
  EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(c, "group"))), "Row 1");
  EXPECT_EQ(jsonvalue_int(jsonvalue_member(c, "timestamp")), stamp);
  EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(c, "orientation"))), "Rotate90");
  EXPECT_EQ(jsonvalue_int(jsonvalue_member(c, "trigger_index")), 7);
  // Pretty-printed, one member per line.
  EXPECT_NE(body.find("\n    {\n      \"serial_number\""), std::string::npos) << body;

  const jsonvalue_t* saved_nodes = jsonvalue_member(json_root(doc), "nodes");
  std::vector<std::string> written;
  for (uint64_t i = 0; i < jsonvalue_size(saved_nodes); ++i)
    written.push_back(s(jsonvalue_str(jsonvalue_member(jsonvalue_get(saved_nodes, i), "address"))));
  EXPECT_EQ(written, (std::vector<std::string>{"10.0.0.2", "10.0.0.4"}));

  // Into a fresh grid: the camera with its identity, the kept nodes with
  // their endpoints and manual flags.
  grid_t other;
  grid_init(other);
  bool groups_told = false;
  gridclient_t client;
  gridclient_init(client);
  client.user = &groups_told;
  client.camera_groups_updated = [](void* u) { *static_cast<bool*>(u) = true; };
  grid_register(other, &client);
  ASSERT_TRUE(load(other, false));
  EXPECT_TRUE(groups_told);
  EXPECT_TRUE(log.contains("camera database loaded from: " + db_path()));
  gridcamera_t* back = camera_of(other, serial, "Nikon Corporation", "Z 9");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(s(back->camera.serial_number), serial);
  EXPECT_EQ(s(back->camera.make), "Nikon Corporation");
  EXPECT_EQ(s(metadata(back).name), "Left \"A\"");
  EXPECT_EQ(metadata(back).orientation, ORIENTATION_Rotate90);
  EXPECT_EQ(metadata(back).trigger_index, 7u);
  EXPECT_EQ(metadata(back).timestamp, stamp);
  gridnode_t* n2 = grid_find_node(other, text("10.0.0.2"), false);
  gridnode_t* n4 = grid_find_node(other, text("10.0.0.4"), false);
  ASSERT_NE(n2, nullptr);
  ASSERT_NE(n4, nullptr);
  EXPECT_EQ(s(n2->endpoint), "tcp://10.0.0.2:5555");
  EXPECT_FALSE(n2->is_manual);
  EXPECT_TRUE(n4->is_manual);
  EXPECT_EQ(grid_find_node(other, text("10.0.0.3"), false), nullptr);
  EXPECT_EQ(grid_find_node(other, text("10.0.0.5"), false), nullptr);
  grid_unregister(other, &client);
  grid_term(other);
}

// One camera entry of a file, with the serial number put in for "%S".
struct load_case_t {
  const char* name;
  const char* entries;  // the "cameras" array's elements
  bool migrated;
  size_t cameras;    // records made
  const char* make;  // of the record found by %S, make and model below
  const char* model;
  const char* camera_name;  // its metadata name
  int64_t timestamp;        // -1: the load time
  orientation_t orientation;
};

std::string with_serial(std::string text, const std::string& serial) {
  for (size_t at = text.find("%S"); at != std::string::npos; at = text.find("%S")) text.replace(at, 2, serial);
  return text;
}

const load_case_t k_load_cases[] = {
    {"NoModelIsSkipped", R"({"serial_number":"%S","make":"Nikon","name":"N"})", false, 0, "", "", "", 0,
     ORIENTATION_None},
    {"NoMakeIsSkipped", R"({"serial_number":"%S","model":"Z 9"})", false, 0, "", "", "", 0, ORIENTATION_None},
    {"NoNameGetsTheModel", R"({"serial_number":"%S","make":"Nikon","model":"Z 9","timestamp":5})", false, 1, "Nikon",
     "Z 9", "Z 9", 5, ORIENTATION_None},
    {"CanonAndCanonIncAreOneCamera",
     R"({"serial_number":"%S","make":"Canon","model":"EOS R5","name":"a","timestamp":10},)"
     R"({"serial_number":"  000%S ","make":" Canon Inc. ","model":"EOS R5 ","name":" b ","timestamp":20})",
     false, 1, "Canon Inc.", "EOS R5", "b", 20, ORIENTATION_None},
    {"MigratedWithoutTimestampGetsTheLoadTime", R"({"serial_number":"%S","make":"Sony","model":"A1","name":"m"})", true,
     1, "Sony", "A1", "m", -1, ORIENTATION_None},
    {"MigratedZeroTimestampGetsTheLoadTime",
     R"({"serial_number":"%S","make":"Sony","model":"A1","name":"m","timestamp":0})", true, 1, "Sony", "A1", "m", -1,
     ORIENTATION_None},
    {"MigratedKeepsAGivenTimestamp", R"({"serial_number":"%S","make":"Sony","model":"A1","name":"m","timestamp":77})",
     true, 1, "Sony", "A1", "m", 77, ORIENTATION_None},
    {"NotMigratedWithoutTimestampStaysZero", R"({"serial_number":"%S","make":"Sony","model":"A1","name":"m"})", false,
     1, "Sony", "A1", "m", 0, ORIENTATION_None},
    {"OrientationIsReadCaseInsensitively",
     R"({"serial_number":"%S","make":"Fujifilm","model":"X-H2","orientation":"rotate270","trigger_index":3})", false, 1,
     "Fujifilm", "X-H2", "X-H2", 0, ORIENTATION_Rotate270},
    {"UnknownOrientationIsNone", R"({"serial_number":"%S","make":"Fujifilm","model":"X-H2","orientation":"Sideways"})",
     false, 1, "Fujifilm", "X-H2", "X-H2", 0, ORIENTATION_None},
    {"BytesThatAreNotUtf8AreDropped",
     "{\"serial_number\":\"%S\xff\",\"make\":\"Nik\xc3on\",\"model\":\"Z\xed\xa0\x80 9\"}", false, 1, "Nikon", "Z 9",
     "Z 9", 0, ORIENTATION_None},
    {"WrongKindsArePassedOver",
     R"(7,"text",null,[1],{"serial_number":5,"make":"Nikon","model":"Z 9"},)"
     R"({"serial_number":"%S","make":"Nikon","model":"Z 9","name":["x"],"trigger_index":-4,"timestamp":"soon"})",
     false, 1, "Nikon", "Z 9", "Z 9", 0, ORIENTATION_None},
};

struct GridFileLoad : GridFile, ::testing::WithParamInterface<load_case_t> {};

TEST_P(GridFileLoad, EntryRules) {
  const load_case_t& c = GetParam();
  gridtest::testgrid_t& g = add_grid();
  const std::string serial = fresh_serial();
  const uint64_t before_cameras = array_size(g.grid.cameras);
  const int64_t before = time_usec();
  ASSERT_TRUE(load_text(g.grid, "{\"cameras\":[" + with_serial(c.entries, serial) + "],\"nodes\":[]}", c.migrated));
  const int64_t after = time_usec();
  ASSERT_EQ(array_size(g.grid.cameras) - before_cameras, c.cameras);
  if (c.cameras == 0) return;
  gridcamera_t* camera = camera_of(g.grid, serial, c.make, c.model);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(s(camera->camera.serial_number), serial);
  EXPECT_EQ(s(camera->camera.make), c.make);
  EXPECT_EQ(s(camera->camera.model), c.model);
  const camerametadata_t& m = metadata(camera);
  EXPECT_EQ(s(m.name), c.camera_name);
  EXPECT_EQ(m.orientation, c.orientation);
  if (c.timestamp < 0) {
    EXPECT_GE(m.timestamp, before);
    EXPECT_LE(m.timestamp, after);
  } else {
    EXPECT_EQ(m.timestamp, c.timestamp);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GridFileLoad, ::testing::ValuesIn(k_load_cases),
                         [](const ::testing::TestParamInfo<load_case_t>& i) { return std::string(i.param.name); });

TEST_F(GridFile, LoadingAgainKeepsTheNewerMetadata) {
  gridtest::testgrid_t& g = add_grid();
  const std::string serial = fresh_serial();
  auto file = [&](int64_t stamp, const char* name) {
    return R"({"cameras":[{"serial_number":")" + serial + R"(","make":"Nikon","model":"Z 8","name":")" + name +
           R"(","group":"G","timestamp":)" + std::to_string(stamp) + "}]}";
  };
  const uint64_t before = array_size(g.grid.cameras);
  ASSERT_TRUE(load_text(g.grid, file(2000, "New"), false));
  ASSERT_TRUE(load(g.grid, false));
  EXPECT_EQ(array_size(g.grid.cameras), before + 1);  // the same file twice: one record
  gridcamera_t* camera = camera_of(g.grid, serial, "Nikon", "Z 8");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(s(metadata(camera).name), "New");
  ASSERT_TRUE(load_text(g.grid, file(1000, "Old"), false));
  EXPECT_EQ(s(metadata(camera).name), "New");
  EXPECT_EQ(metadata(camera).timestamp, 2000);
  ASSERT_TRUE(load_text(g.grid, file(3000, "Newest"), false));
  EXPECT_EQ(s(metadata(camera).name), "Newest");
  EXPECT_EQ(array_size(g.grid.cameras), before + 1);
}

TEST_F(GridFile, MissingUnreadableAndBlankFilesLeaveTheGridAsItWas) {
  gridtest::testgrid_t& g = add_grid();
  const uint64_t cameras = array_size(g.grid.cameras);
  const uint64_t nodes = array_size(g.grid.nodes);
  tltest::log_capture log;
  EXPECT_FALSE(load(g.grid, false, dir + "/missing_db.json"));
  EXPECT_TRUE(log.contains("unable to load camera database"));
  log.clear();
  EXPECT_FALSE(load_text(g.grid, "{\"cameras\":[{\"serial_number\":\"1\",\"make\":\"A\",\"model\":\"B\"}", false));
  EXPECT_TRUE(log.contains("unable to read camera database"));
  log.clear();
  // A NUL byte makes the file no text.
  EXPECT_FALSE(load_text(g.grid, std::string("{\"cameras\":[]}\0", 15), false));
  EXPECT_TRUE(log.contains("unable to read camera database"));
  log.clear();
  EXPECT_FALSE(load_text(g.grid, " \n\t", false));
  EXPECT_FALSE(log.contains("camera database"));
  EXPECT_EQ(array_size(g.grid.cameras), cameras);
  EXPECT_EQ(array_size(g.grid.nodes), nodes);
}

TEST_F(GridFile, LoadedNodesKeepToTheNodeCapAndNeverTakeThisComputer) {
  gridtest::testgrid_t& g = add_grid();
  gridtest::set_setting("tlcamera.grid_max_nodes", "2");
  std::string entries;
  for (int i = 2; i < 10; ++i)
    entries += R"({"address":"10.1.0.)" + std::to_string(i) + R"(","endpoint":"tcp://10.1.0.)" + std::to_string(i) +
               R"(:5555","is_manual":true},)";
  entries += R"({"address":"127.0.0.1","endpoint":"tcp://6.6.6.6:1","is_manual":true},{"address":""},{"endpoint":"x"})";
  EXPECT_TRUE(load_text(g.grid, "{\"nodes\":[" + entries + "]}", false));
  gridtest::set_setting("tlcamera.grid_max_nodes", "");
  uint64_t network = 0;
  for (const gridnode_t* n : g.grid.nodes) network += n->is_network;
  EXPECT_EQ(network, 2u);
  gridnode_t* local = grid_local_node(g.grid);
  EXPECT_FALSE(local->is_manual);
  EXPECT_NE(s(local->endpoint), "tcp://6.6.6.6:1");
}

TEST_F(GridFile, FailedSaveIsAnError) {
  gridtest::testgrid_t& g = add_grid();
  filesys_mkdir(text(db_path() + "/inside"));  // the target is a folder that holds a file
  tltest::log_capture log;
  EXPECT_FALSE(save(g.grid));
  EXPECT_TRUE(log.contains("failed to save camera database"));
  EXPECT_TRUE(exists(db_path() + "/inside"));
}

// ---- [SECTION] Photo record files ---------------------------------------------------------------

struct photo_row_t {
  std::string key;
  photolocation_t location = PHOTOLOCATION_LocalDisk;
  std::string file;    // PhotoFilename
  std::string camera;  // CameraKey
  std::string node;    // NodeKey, when not empty
  uint32_t sequence = 1;
  uint32_t storage_id = 0;
  std::string date;  // PhotoDateCaptured, when not empty
};

// A PhotoUpdated event as the camera thread sends it.
message_t photo_event(const photo_row_t& row) {
  return gridtest::build(GRIDMSG_PhotoUpdated, MSGTYPE_Event, [&](msgbuilder_t& b) {
    cameratest::photo_scope p;
    string_set(p->key, row.key.c_str());
    string_set(p->owner, row.camera.c_str());
    p->location = row.location;
    string_set(p->name, "IMG_0001.JPG");
    string_set(p->computed_name, "IMG_0001");
    filename_set(p->file, text(row.file));
    p->format = IMAGEFORMAT_JPEG;
    p->sequence_num = row.sequence;
    p->storage_id = row.storage_id;
    string_set(p->date_captured, row.date.c_str());
    string_set(p->persistent_id, "42");
    // With the tie to the file its save wrote.
    struct stat st;
    if (::lstat(row.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      p->file_device = uint64_t(st.st_dev);
      p->file_inode = uint64_t(st.st_ino);
      p->file_modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    photo_add(p, b);
    photo_add_tie(p, b);
    if (!row.node.empty()) gridtest::add_text(b, GRIDFIELD_NodeKey, row.node);
  });
}

// The update applied, and its record (when persisting) on disk.
gridphoto_t* apply(grid_t& grid, const photo_row_t& row) {
  gridphoto_t* photo = grid_find_photo(grid, text(row.key), true);
  message_t m = photo_event(row);
  gridphoto_scan_msg(grid, photo, *grid_local_node(grid), m.data());
  grid_flush_records(grid);
  return photo;
}

// The number of records grid_restore took for new.
uint64_t restore_all(grid_t& grid) {
  const uint64_t fresh = grid_restore(grid);
  for (int i = 0; i < 1000000 && stringarray_size(grid.restore_files) > 0; ++i) grid_restore_update(grid);
  EXPECT_EQ(stringarray_size(grid.restore_files), 0u);
  return fresh;
}

std::string new_key() {
  string_scope k;
  string_setuuid(k);
  return s(k);
}

TEST_F(GridFile, PhotosPersistOnEveryUpdateAndRestoreTwice) {
  const std::string serial = fresh_serial();
  string_scope camera_key;
  ASSERT_TRUE(compute_camera_key(camera_key, text(serial), text("Nikon"), text("Z 6")));
  std::vector<photo_row_t> rows(3);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].key = new_key();
    rows[i].file = download + "/IMG_000" + std::to_string(i) + ".JPG";
    rows[i].sequence = uint32_t(10 + i);
  }
  rows[2].location = PHOTOLOCATION_Camera;  // still on the card: handed back to the camera after a restore
  rows[2].camera = s(camera_key);
  rows[2].storage_id = 0x10001;
  {
    gridtest::testgrid_t& a = add_grid();
    a.grid.options.persist_photos = true;
    for (const photo_row_t& row : rows) apply(a.grid, row);
    for (const photo_row_t& row : rows) {
      const std::string path = photos + "/" + row.key + ".json";
      ASSERT_TRUE(exists(path)) << path;
      json_scope doc;
      ASSERT_TRUE(json_load(doc, text(tltest::read_file(path))));
      const jsonvalue_t* root = json_root(doc);
      EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(root, "msg_type"))), "Event");
      EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(root, "msg_id"))), "PhotoUpdated");
      EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(root, "PhotoKey"))), row.key);
      EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(root, "NodeKey"))), "127.0.0.1");
    }
    // Off: an update writes nothing.
    a.grid.options.persist_photos = false;
    photo_row_t late;
    late.key = new_key();
    apply(a.grid, late);
    EXPECT_FALSE(exists(photos + "/" + late.key + ".json"));
    net.shutdown(a);
  }

  // The next run on this computer.
  gridtest::testgrid_t& b = add_grid();
  ASSERT_NE(grid_find_camera(b.grid, camera_key, true), nullptr);
  int taken = 0;
  gridclient_t client;
  gridclient_init(client);
  client.user = &taken;
  client.photo_taken = [](void* u, gridphoto_t*) { *static_cast<int*>(u) += 1; };
  grid_register(b.grid, &client);
  // With persisting on, a record being restored is not written back.
  b.grid.options.persist_photos = true;
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  for (const photo_row_t& row : rows) std::filesystem::last_write_time(photos + "/" + row.key + ".json", long_ago);
  tltest::log_capture log;
  EXPECT_EQ(restore_all(b.grid), 3u);
  for (const photo_row_t& row : rows)
    EXPECT_EQ(std::filesystem::last_write_time(photos + "/" + row.key + ".json"), long_ago) << row.key;
  EXPECT_TRUE(log.contains("scheduling restore of 3 photos"));
  EXPECT_TRUE(log.contains("photo restore completed"));
  ASSERT_EQ(array_size(b.grid.photos), 3u);
  for (const photo_row_t& row : rows) {
    EXPECT_EQ(log.count("restoring photo: " + photos + "/" + row.key + ".json"), 1u);
    gridphoto_t* photo = grid_find_photo(b.grid, text(row.key), false);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->node, grid_local_node(b.grid));
    EXPECT_EQ(photo->photo.location, row.location);
    EXPECT_EQ(s(filename_str(photo->photo.file)), row.file);
    EXPECT_EQ(photo->photo.sequence_num, row.sequence);
  }
  EXPECT_EQ(taken, 1);  // linked to its camera for the first time
  // The card photo goes back to the camera thread.
  EXPECT_TRUE(tltest::eventually([&] { return b.stub.count(GRIDMSG_RelinkPhoto) == 1; }));
  net.settle();

  log.clear();
  EXPECT_EQ(restore_all(b.grid), 0u) << "every record restored already: nothing to restore";
  EXPECT_EQ(array_size(b.grid.photos), 3u);
  for (const photo_row_t& row : rows)
    EXPECT_EQ(log.count("photo already restored: " + photos + "/" + row.key + ".json"), 1u);
  EXPECT_FALSE(log.contains("restoring photo"));
  EXPECT_EQ(b.stub.count(GRIDMSG_RelinkPhoto), 1u);
  grid_unregister(b.grid, &client);
}

TEST_F(GridFile, RestoreDeletesAnEmptyPhotoFolder) {
  gridtest::testgrid_t& g = add_grid();
  filesys_mkdir(text(photos));
  tltest::log_capture log;
  EXPECT_EQ(grid_restore(g.grid), 0u);
  EXPECT_TRUE(log.contains("no photo objects to restore"));
  EXPECT_FALSE(exists(photos));
  EXPECT_EQ(stringarray_size(g.grid.restore_files), 0u);
  grid_restore_update(g.grid);  // idle
  EXPECT_FALSE(log.contains("photo restore completed"));
}

// Nothing the photo records stand for removes a folder with what is in it:
// a records folder with no records but a folder of the user's, and a photo
// whose record names a folder in the photo folders, both stay whole.
TEST_F(GridFile, NoFolderGoesWithWhatIsInIt) {
  gridtest::testgrid_t& g = add_grid();
  filesys_mkdir(text(photos + "/mine"));
  tltest::write_file(photos + "/mine/notes.txt", "the user's own");
  grid_restore(g.grid);
  EXPECT_EQ(tltest::read_file(photos + "/mine/notes.txt"), "the user's own");

  filesys_mkdir(text(download + "/shoot"));
  tltest::write_file(download + "/shoot/IMG_0001.JPG", "jpeg");
  photo_row_t row;
  row.key = new_key();
  row.file = download + "/shoot";
  gridphoto_t* photo = apply(g.grid, row);
  tltest::log_capture log;
  gridphoto_delete_here(g.grid, photo);
  EXPECT_EQ(tltest::read_file(download + "/shoot/IMG_0001.JPG"), "jpeg");
  EXPECT_TRUE(log.contains("not removed, it is a folder: " + download + "/shoot"));
}

TEST_F(GridFile, RestorePassesOverBadFilesAndGoesOn) {
  gridtest::testgrid_t& g = add_grid();
  filesys_mkdir(text(photos));
  photo_row_t good;
  good.key = new_key();
  good.file = download + "/good.jpg";
  {
    // A good record, written as the grid writes it.
    gridtest::testgrid_t& a = add_grid("127.0.0.1");
    a.grid.options.persist_photos = true;
    apply(a.grid, good);
    net.shutdown(a);
  }
  photo_row_t foreign;  // this computer's photo, its file elsewhere
  foreign.key = new_key();
  foreign.file = "/etc/passwd";
  photo_row_t peers;  // a peer's photo: its path is the peer's and is not taken
  peers.key = new_key();
  peers.file = "/etc/hosts";
  peers.node = "10.9.9.9";
  auto record_text = [](const photo_row_t& row) {
    message_t m = photo_event(row);
    jsonbuilder_scope jb;
    jsonbuilder_lock(jb);
    std::string out = s(jsonbuilder_convert(jb, m.get(), true));
    jsonbuilder_unlock(jb);
    return out;
  };
  tltest::write_file(photos + "/a_not_json.json", "this is not JSON");
  tltest::write_file(photos + "/b_empty.json", "");
  tltest::write_file(photos + "/c_no_key.json", R"({"msg_id":"PhotoUpdated","PhotoLocation":"LocalDisk"})");
  tltest::write_file(photos + "/d_foreign.json", record_text(foreign));
  tltest::write_file(photos + "/e_peer.json", record_text(peers));
  tltest::write_file(photos + "/f_array.json", "[1,2,3]");
  tltest::write_file(photos + "/g_nul.json", std::string("{\"PhotoKey\":\"a\0b\"}", 18));

  tltest::log_capture log;
  restore_all(g.grid);
  EXPECT_TRUE(log.contains("unable to read photo object: " + photos + "/a_not_json.json"));
  EXPECT_TRUE(log.contains("unable to read photo object: " + photos + "/b_empty.json"));
  EXPECT_TRUE(log.contains("unable to read photo object: " + photos + "/g_nul.json"));
  EXPECT_TRUE(
      log.contains("photo object not restored, its file is outside the photo folders: " + photos + "/d_foreign.json"));
  EXPECT_FALSE(log.contains("c_no_key"));
  EXPECT_TRUE(log.contains("photo restore completed"));
  EXPECT_NE(grid_find_photo(g.grid, text(good.key), false), nullptr);
  EXPECT_EQ(grid_find_photo(g.grid, text(foreign.key), false), nullptr);
  gridphoto_t* peer_photo = grid_find_photo(g.grid, text(peers.key), false);
  ASSERT_NE(peer_photo, nullptr);
  EXPECT_FALSE(filename_is_valid(peer_photo->photo.file));
  EXPECT_EQ(array_size(g.grid.photos), 2u);
}

// Restore brings a session's photos back in the order they were taken, and
// Delete and Rollback reaches only the photos taken after the chosen one,
// wherever they stand in the list: here VLP_11 and VLP_12 were shot before
// the Restore appended VLP_1 to VLP_10 behind them. With capture dates the
// dates decide (the numbers run against them), without them the numbers.
TEST_F(GridFile, RestoreKeepsShootingOrderAndRollbackReachesOnlyLaterPhotos) {
  // The photos' folder is there, their files are not: nothing keeps them.
  std::filesystem::create_directories(download);
  for (const bool dated : {true, false}) {
    SCOPED_TRACE(dated ? "by capture date" : "by number");
    std::filesystem::remove_all(photos);
    // Photo n is VLP_n, taken n-th; dated, at second 4n, its numbers running
    // the other way (as after rollbacks).
    auto row_of = [&](uint32_t n) {
      photo_row_t row;
      row.key = new_key();
      row.file = download + "/VLP_" + std::to_string(n) + ".jpg";
      row.sequence = dated ? 13 - n : n;
      if (dated) row.date = "20261217 10:00:" + std::string(4 * n < 10 ? "0" : "") + std::to_string(4 * n) + ".000";
      return row;
    };
    std::vector<photo_row_t> earlier;
    for (uint32_t n = 1; n <= 10; ++n) earlier.push_back(row_of(n));
    {
      gridtest::testgrid_t& a = add_grid();
      a.grid.options.persist_photos = true;
      // Written in an order of their own; the files' order is their keys'.
      for (size_t i : {6u, 2u, 9u, 0u, 4u, 8u, 1u, 7u, 3u, 5u}) apply(a.grid, earlier[i]);
      net.shutdown(a);
    }
    gridtest::testgrid_t& b = add_grid();
    gridphoto_t* p11 = apply(b.grid, row_of(11));
    gridphoto_t* p12 = apply(b.grid, row_of(12));
    EXPECT_EQ(restore_all(b.grid), 10u);
    ASSERT_EQ(array_size(b.grid.photos), 12u);
    std::vector<std::string> listed, expected;
    for (size_t i = 2; i < 12; ++i) listed.push_back(s(array_get(b.grid.photos, i)->photo.key));
    for (const photo_row_t& row : earlier) expected.push_back(row.key);
    EXPECT_EQ(listed, expected) << "restored photos follow in shooting order";

    auto rollback = [&](gridphoto_t* photo) {
      gridphotoselection_t one;
      gridphotoselection_init(one);
      one.mode = PHOTOSELECTION_Single;
      one.photo = photo;
      gridtask_delete_and_rollback(b.grid, one);
      gridphotoselection_term(one);
      net.settle();
    };
    auto deleted = [&] {
      std::vector<std::string> out;
      for (uint32_t n = 1; n <= 12; ++n) {
        const std::string key = n <= 10 ? earlier[n - 1].key : s((n == 11 ? p11 : p12)->photo.key);
        if (grid_find_photo(b.grid, text(key), false)->photo.location == PHOTOLOCATION_Deleted)
          out.push_back("VLP_" + std::to_string(n));
      }
      return out;
    };
    // The session's newest photo, ahead of the restored ones in the list.
    rollback(p12);
    EXPECT_EQ(deleted(), std::vector<std::string>{"VLP_12"});
    EXPECT_EQ(grid_sequence_num(b.grid), p12->photo.sequence_num);
    // A restored photo: those taken after it, VLP_11 among them.
    rollback(grid_find_photo(b.grid, text(earlier[4].key), false));
    EXPECT_EQ(deleted(),
              (std::vector<std::string>{"VLP_5", "VLP_6", "VLP_7", "VLP_8", "VLP_9", "VLP_10", "VLP_11", "VLP_12"}));
    EXPECT_EQ(grid_sequence_num(b.grid), earlier[4].sequence);
    net.shutdown(b);
  }
}

TEST_F(GridFile, DeletedPhotoLosesItsFileAndIsNotWrittenAgain) {
  gridtest::testgrid_t& g = add_grid();
  g.grid.options.persist_photos = true;
  photo_row_t row;
  row.key = new_key();
  row.file = download + "/gone.jpg";
  filesys_mkdir(text(download));
  tltest::write_file(row.file, "jpeg");
  gridphoto_t* photo = apply(g.grid, row);
  const std::string record = photos + "/" + row.key + ".json";
  ASSERT_TRUE(exists(record));
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Camera, true);
  tltest::log_capture log;
  gridphoto_delete_here(g.grid, photo);
  gridtask_photo_updated(g.grid, photo, false);
  grid_flush_records(g.grid);
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Camera, false);
  EXPECT_FALSE(exists(record));
  EXPECT_FALSE(exists(row.file));
  EXPECT_TRUE(log.contains("file deleted: " + row.file));
  EXPECT_TRUE(log.contains("file deleted: " + record));
  EXPECT_FALSE(log.contains("photo persisted"));
}

// Records are saved on the writer's own thread, in the order they were
// handed: a file holds the last text handed for it, a removal after writes
// leaves no file, and closing the grid waits for all of them.
TEST_F(GridFile, RecordsAreWrittenOffTheGridsThreadInOrderAndNoneIsLost) {
  gridtest::testgrid_t& g = add_grid();
  g.grid.options.persist_photos = true;
  // The writer is held at its first file until everything has been handed.
  struct hold_t {
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::thread::id grid_thread = std::this_thread::get_id();
    int on_grid_thread = 0;
    int writes = 0;
  } hold;
  g.grid.records.before = [](void* user, const char*) {
    hold_t& h = *static_cast<hold_t*>(user);
    std::unique_lock<std::mutex> lock(h.m);
    ++h.writes;
    if (std::this_thread::get_id() == h.grid_thread) {
      ++h.on_grid_thread;
      return;
    }
    h.cv.wait_for(lock, std::chrono::seconds(tltest::WAIT_SECONDS), [&] { return h.go; });
  };
  // Their folder is there, their files are not: a Delete lets the record go.
  std::filesystem::create_directories(download);
  g.grid.records.before_user = &hold;
  const int n = 64;
  std::vector<gridphoto_t*> photos_made;
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    photo_row_t row;
    row.key = new_key();
    row.file = download + "/IMG_" + std::to_string(i) + ".JPG";
    gridphoto_t* photo = grid_find_photo(g.grid, text(row.key), true);
    message_t m = photo_event(row);
    gridphoto_scan_msg(g.grid, photo, *grid_local_node(g.grid), m.data());
    photos_made.push_back(photo);
    keys.push_back(row.key);
  }
  // Each updated again, and the first deleted.
  for (gridphoto_t* photo : photos_made) {
    string_set(photo->photo.barcode, "second");
    grid_persist(g.grid, photo);
  }
  gridphoto_delete_here(g.grid, photos_made[0]);
  {
    std::lock_guard<std::mutex> lock(hold.m);
    EXPECT_EQ(hold.on_grid_thread, 0) << "a record was written on the grid's thread";
    EXPECT_LE(hold.writes, 1) << "the writer went past the file it was held at";
    hold.go = true;
  }
  hold.cv.notify_all();
  // More handed while it catches up; closing the grid waits for them.
  string_set(photos_made[1]->photo.barcode, "third");
  grid_persist(g.grid, photos_made[1]);
  net.shutdown(g);
  EXPECT_FALSE(exists(photos + "/" + keys[0] + ".json"));
  for (int i = 1; i < n; ++i) {
    json_scope doc;
    const std::string path = photos + "/" + keys[i] + ".json";
    ASSERT_TRUE(json_load(doc, text(tltest::read_file(path)))) << path;
    EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(json_root(doc), "PhotoBarcode"))), i == 1 ? "third" : "second") << path;
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(photos)) entries += e.is_regular_file();
  EXPECT_EQ(entries, size_t(n - 1)) << "no temporary file left";
}

// Keys that are not one plain file name are never written, anywhere.
TEST_F(GridFile, HostilePhotoKeysAreNotWritten) {
  gridtest::testgrid_t& g = add_grid();
  g.grid.options.persist_photos = true;
  const std::string deep = dir + "/a/b/photos";
  dirname_set(g.grid.photo_dir, text(deep));
  const char* keys[] = {"../../x",
                        "..",
                        ".",
                        "a/b",
                        "a\\b",
                        "/x",
                        "line\nbreak",
                        "bad\xff"
                        "byte",
                        ""};
  tltest::log_capture log;
  for (const char* key : keys) {
    log.clear();
    gridphoto_t photo;
    gridphoto_init(photo);
    string_set(photo.photo.key, key);
    photo.photo.location = PHOTOLOCATION_LocalDisk;
    grid_persist(g.grid, &photo);
    EXPECT_TRUE(log.contains("photo object not persisted, its key is not a plain file name")) << key;
    EXPECT_FALSE(photo.has_record) << key;
    gridphoto_term(photo);
  }
  // And through a photo update, as a peer's key would come.
  log.clear();
  photo_row_t row;
  row.key = "../../x";
  row.file = download + "/x.jpg";
  apply(g.grid, row);
  EXPECT_TRUE(log.contains("photo object not persisted"));
  EXPECT_EQ(files_in(dir), std::vector<std::string>{});
  // A plain key is written inside the folder.
  photo_row_t plain;
  plain.key = new_key();
  apply(g.grid, plain);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{deep + "/" + plain.key + ".json"});
}

// A child writes one photo's record in a loop, alternating two large ones;
// killed at varied moments, it leaves the old record or one of the new ones,
// complete, and nothing a restore would take for a record.
// The payload: "<photo folder>|<record A>|<record B>".
TEST(GridFilePersistChild, PersistsUntilKilled) {
  const char* payload = tltest::child_begin();
  if (!payload) GTEST_SKIP() << "runs as the child of KilledWriterLeavesACompleteRecord";
  const std::string given = payload;
  const size_t bar1 = given.find('|'), bar2 = given.rfind('|');
  ASSERT_TRUE(bar1 != std::string::npos && bar2 != bar1);
  grid_t grid;
  grid_init(grid);
  gridphoto_t photo;
  gridphoto_init(photo);
  string_set(photo.photo.key, "kill-photo");
  photo.photo.location = PHOTOLOCATION_LocalDisk;
  auto fill = [&](char c) { string_set(photo.photo.barcode, std::string(size_t(2) << 20, c).c_str()); };
  // The two records first, where the parent reads them.
  const std::string records[2] = {given.substr(bar1 + 1, bar2 - bar1 - 1), given.substr(bar2 + 1)};
  for (int v = 0; v < 2; ++v) {
    dirname_set(grid.photo_dir, text(records[v]));
    fill(v ? 'B' : 'A');
    grid_persist(grid, &photo);
  }
  grid_flush_records(grid);
  dirname_set(grid.photo_dir, text(given.substr(0, bar1)));
  for (unsigned i = 0;; ++i) {
    fill(i % 2 ? 'B' : 'A');
    grid_persist(grid, &photo);
    grid_flush_records(grid);  // a step is a write on disk
    if (!tltest::child_step_done()) break;
  }
  gridphoto_term(photo);
  grid_term(grid);
}

TEST_F(GridFile, KilledWriterLeavesACompleteRecord) {
  gridtest::testgrid_t& g = add_grid();
  g.grid.options.persist_photos = true;
  const std::string folder_a = dir + "/a", folder_b = dir + "/b";
  const std::string record = photos + "/kill-photo.json";
  // The record as an earlier run left it.
  gridphoto_t old_photo;
  gridphoto_init(old_photo);
  string_set(old_photo.photo.key, "kill-photo");
  old_photo.photo.location = PHOTOLOCATION_LocalDisk;
  string_set(old_photo.photo.barcode, "old");
  grid_persist(g.grid, &old_photo);
  grid_flush_records(g.grid);
  gridphoto_term(old_photo);
  const std::string old = tltest::read_file(record);
  ASSERT_NE(old, "<missing>");
  std::string a, b;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Killed after 1 to 5 complete writes, at 20 moments of the next one.
    const int writes = 1 + round % 5;
    ASSERT_EQ(tltest::kill_child_after("GridFilePersistChild.PersistsUntilKilled",
                                       photos + "|" + folder_a + "|" + folder_b, writes, round / 20.0),
              writes);
    if (a.empty()) {
      a = tltest::read_file(folder_a + "/kill-photo.json");
      b = tltest::read_file(folder_b + "/kill-photo.json");
      ASSERT_NE(a, b);
      ASSERT_GT(a.size(), size_t(2) << 20);
    }
    const std::string now = tltest::read_file(record);
    EXPECT_TRUE(now == old || now == a || now == b) << now.size() << " bytes";
  }
  // What a cut-short write leaves is no record: the restore reads the one.
  EXPECT_EQ(files_in(photos), std::vector<std::string>{record});
  tltest::log_capture log;
  restore_all(g.grid);
  EXPECT_FALSE(log.contains("unable to read photo object"));
  EXPECT_TRUE(log.contains("photo already restored: " + record) || log.contains("restoring photo: " + record));
}

// What a record file says, by its key.
struct record_says_t {
  std::string location, file, name, camera;
  uint64_t size = 0;
};

std::map<std::string, record_says_t> records_in(const std::string& dir) {
  std::map<std::string, record_says_t> out;
  for (const std::string& path : files_in(dir)) {
    json_scope doc;
    if (!json_load(doc, text(tltest::read_file(path)))) continue;
    const jsonvalue_t* root = json_root(doc);
    auto str = [&](const char* key) {
      const jsonvalue_t* v = jsonvalue_member(root, key);
      return v ? s(jsonvalue_str(v)) : std::string();
    };
    record_says_t r{str("PhotoLocation"), str("PhotoFilename"), str("PhotoName"), str("CameraKey")};
    if (const jsonvalue_t* v = jsonvalue_member(root, "PhotoFilesize")) r.size = uint64_t(jsonvalue_int(v));
    out[str("PhotoKey")] = r;
  }
  return out;
}

// A record written as the grid writes it, of this computer's photo (or a
// peer's) on its camera or on the disk.
struct record_row_t {
  photolocation_t location;
  const char* computed;  // the filename expression's result
  const char* file;      // a Local Disk record's file, relative to the download folder
  const char* barcode;
  const char* node;  // "" for this computer
};

std::string write_record(gridtest::testgrid_t& g, const std::string& camera, const record_row_t& row,
                         const std::string& download) {
  const std::string key = new_key();
  message_t m = gridtest::build(GRIDMSG_PhotoUpdated, MSGTYPE_Event, [&](msgbuilder_t& b) {
    cameratest::photo_scope p;
    string_set(p->key, key.c_str());
    string_set(p->owner, camera.c_str());
    p->location = row.location;
    string_set(p->original_name, "TEST_1.jpg");
    string_set(p->computed_name, row.computed);
    string_set(p->barcode, row.barcode);
    p->file_size = 5;
    p->is_image = true;
    if (row.location == PHOTOLOCATION_LocalDisk) {
      string_set(p->name, row.file);
      filename_set(p->file, text(download + "/" + row.file));
    }
    return photo_add(p, b);
  });
  gridphoto_t* photo = grid_find_photo(g.grid, text(key), true);
  gridphoto_scan_msg(g.grid, photo, *grid_local_node(g.grid), m.data());
  if (*row.node) {
    // A peer's record, named as one of ours would be.
    grid_flush_records(g.grid);
    const std::string path = s(dirname_str(g.grid.photo_dir)) + "/" + key + ".json";
    std::string record = tltest::read_file(path);
    const size_t at = record.find("\"127.0.0.1\"");
    if (at != std::string::npos) record.replace(at, 11, "\"" + std::string(row.node) + "\"");
    tltest::write_file(path, record);
  }
  return key;
}

// How a row's record and file come to be.
enum made_t {
  MADE_Untied,    // the record as the grid writes it, with no tie (an earlier run's), the file beside it
  MADE_Saved,     // a real save through the recorder, its record left "Camera" (killed before it was told)
  MADE_Replaced,  // saved, then its file replaced by another program's of that name and size
  MADE_Copied,    // saved, then its file replaced by a copy of it (a user's, its time kept)
};

// A photo saved as a download worker saves it, its record written by the
// grid's recorder before the rename; the grid itself never hears of it.
std::string save_recorded(const std::string& camera, const record_row_t& row, const std::string& root,
                          std::string& saved) {
  cameratest::photo_scope p;
  string_setuuid(p->key);
  string_set(p->owner, camera.c_str());
  p->location = PHOTOLOCATION_Camera;
  string_set(p->original_name, "TEST_1.jpg");
  string_set(p->computed_name, row.computed);
  string_set(p->barcode, row.barcode);
  p->file_size = 5;
  p->is_image = true;
  const std::string computed = row.computed;
  const std::string ext = computed.substr(computed.rfind('.'));
  text name;
  filename_scope file;
  buffer_t data = buffer_make("ppppp", 5);
  bool complete = false;
  EXPECT_TRUE(save_photo(text(root), text(root), text(row.computed), text(ext.c_str()), true, name, file, data,
                         complete, &p.get()));
  saved = s(filename_str(file));
  return s(p->key);
}

// The start reconciles the records with the files: a record that still
// places a photo on this computer's camera and whose file is there whole
// (its computed name, or that name numbered) and is the very file its save
// wrote (the tie its record took of the temporary) now says it is on disk.
// A file of another size, a file of its name and size that is not the one
// written (another program's, a user's copy), and a file beside a record
// with no tie (an earlier run's) are named in a Warning and the record
// stays; no file, a peer's record, and files no record names are left as
// they are.
TEST_F(GridFile, StartReconcilesTheRecordsNotTheNames) {
  namespace fs = std::filesystem;
  const std::string fallback = download + "/Backup";
  fs::create_directories(fallback);
  fs::create_directories(download + "/Holiday");
  string_scope camera_key;
  ASSERT_TRUE(compute_camera_key(camera_key, text(fresh_serial()), text("Nikon"), text("D5300")));
  const std::string camera = s(camera_key);
  // A Camera record's text naming "Local Disk" elsewhere is still a Camera record.
  const char* lookalike = "\", \"PhotoLocation\": \"Local Disk\", \"x\": \"";
  struct case_t {
    const char* what;
    made_t made;
    record_row_t row;
    const char* on_disk;     // what lies there for it, relative to the download folder; "" nothing
    size_t bytes;            // of that file; the camera gave 5
    const char* expected;    // its location after the start
    const char* reconciled;  // the file it then names, "" none
    const char* warned;      // the Warning that names its file, "" none
    std::string key;
  };
  const char* not_its = "photo file is not the file its record was written for: ";
  const char* no_tie = "photo record does not say which file it was written for: ";
  std::vector<case_t> cases = {
      {"on disk already",
       MADE_Untied,
       {PHOTOLOCATION_LocalDisk, "VLP_1.jpg", "VLP_1.jpg", "", ""},
       "VLP_1.jpg",
       5,
       "Local Disk",
       "VLP_1.jpg",
       "",
       ""},
      {"its own file",
       MADE_Saved,
       {PHOTOLOCATION_Camera, "VLP_2.jpg", "", "", ""},
       "VLP_2.jpg",
       5,
       "Local Disk",
       "VLP_2.jpg",
       "",
       ""},
      {"numbered, the name another photo's",
       MADE_Saved,
       {PHOTOLOCATION_Camera, "VLP_1.jpg", "", "", ""},
       "VLP_1_1.jpg",
       5,
       "Local Disk",
       "VLP_1_1.jpg",
       "",
       ""},
      {"in the fallback folder",
       MADE_Saved,
       {PHOTOLOCATION_Camera, "VLP_3.jpg", "", "", ""},
       "Backup/VLP_3.jpg",
       5,
       "Local Disk",
       "Backup/VLP_3.jpg",
       "",
       ""},
      {"cut short",
       MADE_Untied,
       {PHOTOLOCATION_Camera, "VLP_4.jpg", "", "", ""},
       "VLP_4.jpg",
       3,
       "Camera",
       "",
       "photo file is 3 bytes, not the 5 its camera gave: ",
       ""},
      {"no file", MADE_Untied, {PHOTOLOCATION_Camera, "VLP_5.jpg", "", "", ""}, "", 0, "Camera", "", "", ""},
      {"text that looks on disk",
       MADE_Saved,
       {PHOTOLOCATION_Camera, "day/VLP_6.jpg", "", lookalike, ""},
       "day/VLP_6.jpg",
       5,
       "Local Disk",
       "day/VLP_6.jpg",
       "",
       ""},
      {"a peer's",
       MADE_Saved,
       {PHOTOLOCATION_Camera, "VLP_7.jpg", "", "", "10.0.0.9"},
       "VLP_7.jpg",
       5,
       "Camera",
       "",
       "",
       ""},
      // Saved under the computed name's own extension, not the camera file's.
      {"its own extension",
       MADE_Saved,
       {PHOTOLOCATION_Camera, "VLP_11.JPG", "", "", ""},
       "VLP_11.JPG",
       5,
       "Local Disk",
       "VLP_11.JPG",
       "",
       ""},
      {"same name and size, not its file: another program's",
       MADE_Replaced,
       {PHOTOLOCATION_Camera, "VLP_12.jpg", "", "", ""},
       "VLP_12.jpg",
       5,
       "Camera",
       "",
       not_its,
       ""},
      {"same name and size, not its file: a user's copy",
       MADE_Copied,
       {PHOTOLOCATION_Camera, "VLP_13.jpg", "", "", ""},
       "VLP_13.jpg",
       5,
       "Camera",
       "",
       not_its,
       ""},
      {"an earlier run's record, without the tie",
       MADE_Untied,
       {PHOTOLOCATION_Camera, "VLP_14.jpg", "", "", ""},
       "VLP_14.jpg",
       5,
       "Camera",
       "",
       no_tie,
       ""},
  };
  // Files no record names, in the folder and below it, some of the program's naming.
  const std::vector<std::string> unrecorded = {"VLP_8.jpg", "Holiday/VLP_9.jpg", "VLP_2_1.jpg", "Backup/VLP_10.jpg",
                                               "IMG_0001.JPG"};
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  {
    gridtest::testgrid_t& a = add_grid();
    a.grid.options.persist_photos = true;
    grid_update_recorder(a.grid);
    for (case_t& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string path = download + "/" + c.on_disk;
      if (c.made == MADE_Untied) {
        c.key = write_record(a, camera, c.row, download);
        if (*c.on_disk) {
          fs::create_directories(fs::path(path).parent_path());
          tltest::write_file(path, std::string(c.bytes, 'p'));
        }
        continue;
      }
      std::string saved;
      c.key = save_recorded(camera, c.row, std::string(c.on_disk).find("Backup/") == 0 ? fallback : download, saved);
      ASSERT_EQ(saved, path);
      if (c.made == MADE_Replaced) {
        // Written later by someone else, who may even have been given the inode.
        fs::remove(path);
        tltest::write_file(path, "ppppp");
        fs::last_write_time(path, long_ago);
      } else if (c.made == MADE_Copied) {
        fs::copy_file(path, path + ".copy");
        fs::last_write_time(path + ".copy", fs::last_write_time(path));
        fs::rename(path + ".copy", path);
      }
      if (*c.row.node) {
        // A peer's record, named as one of ours would be.
        const std::string record_path = photos + "/" + c.key + ".json";
        std::string record = tltest::read_file(record_path);
        const size_t at = record.find("\"127.0.0.1\"");
        ASSERT_NE(at, std::string::npos);
        record.replace(at, 11, "\"" + std::string(c.row.node) + "\"");
        tltest::write_file(record_path, record);
      }
    }
    grid_flush_records(a.grid);
    net.shutdown(a);
  }
  for (const std::string& f : unrecorded) {
    tltest::write_file(download + "/" + f, "photo");
    fs::last_write_time(download + "/" + f, long_ago);
  }
  std::map<std::string, std::string> before;
  for (const case_t& c : cases)
    if (*c.on_disk) before[c.on_disk] = tltest::read_file(download + "/" + c.on_disk);

  // The next start.
  gridtest::testgrid_t& b = add_grid();
  tltest::log_capture log;
  const size_t to_disk = size_t(std::count_if(cases.begin(), cases.end(), [](const case_t& c) {
    return c.row.location == PHOTOLOCATION_Camera && std::string(c.expected) == "Local Disk";
  }));
  EXPECT_EQ(grid_reconcile_photos(b.grid, text(download), text(fallback)), to_disk);
  std::map<std::string, record_says_t> records = records_in(photos);
  EXPECT_EQ(records.size(), cases.size());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const record_says_t& r = records[c.key];
    EXPECT_EQ(r.location, c.expected);
    EXPECT_EQ(r.camera, camera);
    // Nothing is written to or moved, whatever the record says.
    if (*c.on_disk) {
      EXPECT_EQ(tltest::read_file(download + "/" + c.on_disk), before[c.on_disk]);
    }
    const std::string on_disk = download + "/" + c.on_disk;
    if (*c.warned) {
      EXPECT_TRUE(log.contains(std::string(c.warned) +
                               "not taken as the photo, whose record still places it on the camera: " + on_disk))
          << c.warned;
    } else if (*c.on_disk) {
      EXPECT_FALSE(log.contains("still places it on the camera: " + on_disk));
    }
    if (!*c.reconciled) continue;
    const std::string file = download + "/" + c.reconciled;
    EXPECT_EQ(r.file, file);
    // Named from the folder it was saved in.
    EXPECT_EQ(r.name, std::string(c.reconciled).find("Backup/") == 0 ? c.reconciled + 7 : c.reconciled);
    EXPECT_EQ(r.size, 5u);
    const bool told = log.contains("photo record now says the photo is on disk: " + file);
    EXPECT_EQ(told, c.row.location == PHOTOLOCATION_Camera);
  }
  for (const std::string& f : unrecorded) {
    EXPECT_EQ(tltest::read_file(download + "/" + f), "photo") << f;
    EXPECT_EQ(fs::last_write_time(download + "/" + f), long_ago) << f;
  }

  // Once is enough; the records restore as any others do, and no file
  // without a record comes into the session.
  EXPECT_EQ(grid_reconcile_photos(b.grid, text(download), text(fallback)), 0u);
  b.grid.options.persist_photos = true;
  restore_all(b.grid);
  EXPECT_EQ(array_size(b.grid.photos), cases.size());
  for (uint64_t i = 0; i < array_size(b.grid.photos); ++i)
    for (const std::string& f : unrecorded)
      EXPECT_NE(s(filename_str(array_get(b.grid.photos, i)->photo.file)), download + "/" + f);
  gridphoto_t* downloaded = grid_find_photo(b.grid, text(cases[1].key), false);
  ASSERT_NE(downloaded, nullptr);
  EXPECT_TRUE(downloaded->is_saved);
  EXPECT_EQ(s(filename_str(downloaded->photo.file)), download + "/VLP_2.jpg");
}

// A save cut short before its rename leaves its temporary, which its record
// names: the next start removes it, as it is still that file and nobody
// holds it. A temporary its record names that someone holds open and
// locked, one that is another file by now, one the record places outside
// the photo folders, and another program's that no record of ours names
// (held, or not and young) all stay. One whose disk came back under another
// number (a replug) goes at once, its random name the record's own.
TEST_F(GridFile, TheStartRemovesOnlyTheTemporariesItsRecordsName) {
  namespace fs = std::filesystem;
  const std::string elsewhere = dir + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(download);
  string_scope camera_key;
  ASSERT_TRUE(compute_camera_key(camera_key, text(fresh_serial()), text("Nikon"), text("D5300")));
  // A download worker's streamed save, cut short: its temporary and the
  // record that names it; fd stays open (held) when asked.
  auto cut_short = [&](const char* computed, bool hold, int& fd) {
    cameratest::photo_scope p;
    string_setuuid(p->key);
    string_set(p->owner, s(camera_key).c_str());
    p->location = PHOTOLOCATION_Camera;
    string_set(p->computed_name, computed);
    p->file_size = 5;
    text temp;
    EXPECT_TRUE(photo_temp_open(text(download), text(computed), text(".jpg"), temp, fd, &p.get()));
    EXPECT_EQ(::write(fd, "pp", 2), 2);
    if (!hold) {
      ::close(fd);
      fd = -1;
    }
    return std::make_pair(s(p->key), s(temp));
  };
  int fd_abandoned = -1, fd_held = -1, fd_replaced = -1, fd_moved = -1, fd_replugged = -1;
  std::string abandoned, held, replaced, moved, moved_to, replugged;
  {
    gridtest::testgrid_t& a = add_grid();
    a.grid.options.persist_photos = true;
    grid_update_recorder(a.grid);
    abandoned = cut_short("VLP_1", false, fd_abandoned).second;
    held = cut_short("VLP_2", true, fd_held).second;
    replaced = cut_short("VLP_3", false, fd_replaced).second;
    const auto m = cut_short("VLP_4", false, fd_moved);
    moved = m.second;
    const auto r = cut_short("VLP_5", false, fd_replugged);
    replugged = r.second;
    net.shutdown(a);
    // Its disk numbered otherwise since.
    {
      const std::string record_path = photos + "/" + r.first + ".json";
      std::string record = tltest::read_file(record_path);
      const std::string key = "\"PhotoFileDevice\": \"";
      const size_t at = record.find(key);
      ASSERT_NE(at, std::string::npos) << record;
      record.insert(at + key.size(), "9");
      tltest::write_file(record_path, record);
    }
    // Another file at the name by now (the first kept elsewhere, so the
    // new one cannot be given its inode).
    fs::create_hard_link(replaced, elsewhere + "/kept");
    fs::remove(replaced);
    tltest::write_file(replaced, "someone else's");
    // The record names a temporary outside the photo folders (the file is
    // its very inode, moved).
    moved_to = elsewhere + "/" + fs::path(moved).filename().string();
    fs::rename(moved, moved_to);
    const std::string record_path = photos + "/" + m.first + ".json";
    std::string record = tltest::read_file(record_path);
    const size_t at = record.find(moved);
    ASSERT_NE(at, std::string::npos);
    record.replace(at, moved.size(), moved_to);
    tltest::write_file(record_path, record);
  }
  // Another program's, in the shared folder: one it holds, one it does not (young).
  text other_held, other_free;
  const int fd_other = filesys_create_temp(text(download), 0644, other_held);
  ASSERT_GE(fd_other, 0);
  ASSERT_EQ(::flock(fd_other, LOCK_EX | LOCK_NB), 0);
  const int fd_free = filesys_create_temp(text(download), 0644, other_free);
  ASSERT_GE(fd_free, 0);
  ::close(fd_free);

  gridtest::testgrid_t& b = add_grid();
  tltest::log_capture log;
  EXPECT_EQ(grid_reconcile_photos(b.grid, text(download), text(download)), 0u);
  EXPECT_FALSE(exists(abandoned));
  EXPECT_TRUE(log.contains("removed temporary file of an unfinished save: " + abandoned));
  EXPECT_TRUE(exists(held));
  EXPECT_EQ(tltest::read_file(replaced), "someone else's");
  EXPECT_TRUE(exists(moved_to));
  EXPECT_TRUE(exists(s(other_held)));
  EXPECT_TRUE(exists(s(other_free)));
  EXPECT_FALSE(exists(replugged));
  EXPECT_TRUE(log.contains("removed temporary file of an unfinished save: " + replugged));
  EXPECT_EQ(log.count("removed temporary file"), 2u);
  ::close(fd_held);
  ::close(fd_other);
}

// A photo restored from its record is deleted with it: the record goes too
// and the photo does not come back at the next restore. A record of another
// name is the photo's record all the same: written there, deleted there.
TEST_F(GridFile, DeleteAfterRestoreRemovesTheRecord) {
  filesys_mkdir(text(download));
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "record of another name" : "record named after the key");
    photo_row_t row;
    row.key = new_key();
    row.file = download + "/kept.jpg";
    tltest::write_file(row.file, "jpeg");
    {
      gridtest::testgrid_t& a = add_grid();
      a.grid.options.persist_photos = true;
      apply(a.grid, row);
      net.shutdown(a);
    }
    const std::string usual = photos + "/" + row.key + ".json";
    const std::string record = renamed ? photos + "/copied record.json" : usual;
    if (renamed) std::filesystem::rename(usual, record);
    ASSERT_TRUE(exists(record));
    gridtest::testgrid_t& b = add_grid();
    b.grid.options.persist_photos = true;
    restore_all(b.grid);
    gridphoto_t* photo = grid_find_photo(b.grid, text(row.key), false);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->record_elsewhere, renamed) << "only a record of another name keeps its path";
    string_set(photo->photo.barcode, "written later");
    grid_persist(b.grid, photo);
    grid_flush_records(b.grid);
    EXPECT_NE(tltest::read_file(record).find("written later"), std::string::npos);
    EXPECT_EQ(exists(usual), !renamed);
    gridphoto_delete_here(b.grid, photo);
    gridtask_photo_updated(b.grid, photo, false);
    grid_flush_records(b.grid);
    EXPECT_FALSE(exists(row.file));
    EXPECT_FALSE(exists(record));
    EXPECT_FALSE(exists(usual));
    net.shutdown(b);
  }
}

// While persisting is on, a download worker's save writes the photo's record
// (on the camera, under its computed name) before the photo takes its name;
// off, or the grid closed, it writes none.
TEST_F(GridFile, TheRecorderWritesTheRecordBeforeThePhoto) {
  gridtest::testgrid_t& g = add_grid();
  struct options_scope {
    gridoptions_t value;
    options_scope() { gridoptions_init(value); }
    ~options_scope() { gridoptions_term(value); }
  } scope;
  gridoptions_t& options = scope.value;
  gridoptions_set(options, g.grid.options);
  options.persist_photos = true;
  grid_set_options(g.grid, options);
  auto save_one = [&](const char* computed) {
    cameratest::photo_scope p;
    string_setuuid(p->key);
    p->location = PHOTOLOCATION_Camera;
    string_set(p->computed_name, computed);
    p->file_size = 5;
    text name;
    filename_scope file;
    const std::string bytes = "photo";
    buffer_t data = buffer_make(bytes.data(), bytes.size());
    bool complete = false;
    EXPECT_TRUE(save_photo(text(download), text(download), text(computed), text(".jpg"), true, name, file, data,
                           complete, &p.get()));
    return s(p->key);
  };
  const std::string key = save_one("VLP_1");
  std::map<std::string, record_says_t> records = records_in(photos);
  ASSERT_EQ(records.count(key), 1u);
  EXPECT_EQ(records[key].location, "Camera");
  EXPECT_EQ(records[key].size, 5u);
  json_scope doc;
  ASSERT_TRUE(json_load(doc, text(tltest::read_file(photos + "/" + key + ".json"))));
  EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(json_root(doc), "PhotoComputedName"))), "VLP_1");
  EXPECT_EQ(s(jsonvalue_str(jsonvalue_member(json_root(doc), "msg_id"))), "PhotoUpdated");
  // Tied to the file its save wrote: what the rename kept of its temporary.
  struct stat st;
  ASSERT_EQ(::stat((download + "/VLP_1.jpg").c_str(), &st), 0);
  const auto member = [&](const char* name) { return s(jsonvalue_str(jsonvalue_member(json_root(doc), name))); };
  EXPECT_EQ(member("PhotoFileDevice"), std::to_string(st.st_dev));
  EXPECT_EQ(member("PhotoFileInode"), std::to_string(st.st_ino));
  EXPECT_EQ(member("PhotoFileModified"), std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec));
  const std::string temp = member("PhotoTempFilename");
  EXPECT_EQ(temp.rfind(download + "/.tl-", 0), 0u) << temp;
  EXPECT_FALSE(exists(temp));

  options.persist_photos = false;
  grid_set_options(g.grid, options);
  EXPECT_EQ(records_in(photos).count(save_one("VLP_2")), 0u);
  options.persist_photos = true;
  grid_set_options(g.grid, options);
  net.shutdown(g);
  EXPECT_EQ(records_in(photos).count(save_one("VLP_3")), 0u);
}

// ---- [SECTION] Full and closed disks ------------------------------------------------------------

// The camera database and a photo record, saved through their own calls on
// a disk with no free block or no free inode, or in a folder that may not be
// written: each old file stays byte for byte, an Error names it and its
// cause, nothing is left beside it, and a new record leaves nothing. The
// payload: the trouble's name.
const tltest::disktrouble_t k_troubles[] = {tltest::disktrouble_t::NoFreeBlock, tltest::disktrouble_t::NoFreeInode,
                                            tltest::disktrouble_t::FolderNotWritable};

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GridFileSmallDiskChild, SavesOnIt) {
  const char* payload = tltest::child_begin();
  const char* disk = tltest::small_disk();
  if (!payload || !disk) GTEST_SKIP() << "runs as the child of GridFileOnAFullOrClosedDisk";
  const tltest::disktrouble_t* trouble = nullptr;
  for (const tltest::disktrouble_t& t : k_troubles)
    trouble = std::string(payload) == disktrouble_name(t) ? &t : trouble;
  ASSERT_NE(trouble, nullptr) << payload;
  const std::string data = std::string(disk) + "/data";
  const std::string db = data + "/vistrel4_db.json", record = data + "/full-disk.json";
  const std::string fresh = data + "/full-disk-new.json";
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  grid_t grid;
  grid_init(grid);
  dirname_set(grid.photo_dir, text(data));
  filename_scope db_file;
  filename_set(db_file, text(db));
  // Larger than a page each, so a write in place would be cut short.
  std::vector<gridcamera_t*> cameras;
  for (int i = 0; i < 40; ++i) {
    gridcamera_t* camera = add_z9(grid, "FULL" + std::to_string(i), "Left " + std::to_string(i));
    ASSERT_NE(camera, nullptr);
    cameras.push_back(camera);
  }
  gridphoto_t photo, other;
  gridphoto_init(photo);
  gridphoto_init(other);
  string_set(photo.photo.key, "full-disk");
  string_set(other.photo.key, "full-disk-new");
  photo.photo.location = other.photo.location = PHOTOLOCATION_LocalDisk;
  string_set(photo.photo.barcode, std::string(6000, 'A').c_str());
  ASSERT_TRUE(grid_save(grid, db_file));
  grid_persist(grid, &photo);
  grid_flush_records(grid);
  const std::string old_db = tltest::read_file(db), old_record = tltest::read_file(record);
  ASSERT_GT(old_db.size(), 4096u);
  ASSERT_GT(old_record.size(), 4096u);
  const std::vector<std::string> listed = sorted_names(data);
  {
    tltest::disktrouble full(*trouble, disk, data);
    const std::string cause = std::strerror(*trouble == tltest::disktrouble_t::FolderNotWritable ? EACCES : ENOSPC);
    for (gridcamera_t* camera : cameras) camerametadatarecord_set_name(camera->camera.metadata, text("Right"));
    string_set(photo.photo.barcode, std::string(6000, 'B').c_str());
    tltest::log_capture log;
    EXPECT_FALSE(grid_save(grid, db_file));
    EXPECT_TRUE(log.contains("failed to save camera database"));
    EXPECT_TRUE(log.contains("failed to save file, old file kept (err " + cause + "): " + db));
    grid_persist(grid, &photo);
    grid_persist(grid, &other);
    grid_flush_records(grid);
    EXPECT_TRUE(log.contains("failed to persist photo object: " + record));
    EXPECT_TRUE(log.contains("failed to save file, old file kept (err " + cause + "): " + record));
    EXPECT_TRUE(log.contains("failed to persist photo object: " + fresh));
    EXPECT_TRUE(log.contains("failed to save new file, nothing left of it (err " + cause + "): " + fresh));
    // Read while the trouble lasts: once it ends the kept records go to the disk.
    const std::string db_now = tltest::read_file(db), record_now = tltest::read_file(record);
    EXPECT_TRUE(db_now == old_db) << "the database changed: " << db_now.size() << " bytes, was " << old_db.size();
    EXPECT_TRUE(record_now == old_record)
        << "the record changed: " << record_now.size() << " bytes, was " << old_record.size();
    EXPECT_EQ(sorted_names(data), listed) << "nothing left beside them";
  }
  // With room again the records it did not take are written with no save
  // after them (a kill now would find them on the disk), and said so.
  {
    tltest::log_capture log;
    EXPECT_TRUE(tltest::eventually([&] {
      return tltest::read_file(fresh).find("full-disk-new") != std::string::npos &&
             tltest::read_file(record).find("BBBB") != std::string::npos;
    }));
    EXPECT_TRUE(
        tltest::eventually([&] { return log.contains("photo persisted once the data folder took it: " + fresh); }));
  }
  // With room again the same saves go through: the trouble was the cause.
  EXPECT_TRUE(grid_save(grid, db_file));
  EXPECT_NE(tltest::read_file(db).find("Right"), std::string::npos);
  grid_persist(grid, &photo);
  grid_flush_records(grid);
  EXPECT_NE(tltest::read_file(record).find("BBBB"), std::string::npos);
  // The record the disk did not take was kept and is written once it takes one.
  EXPECT_NE(tltest::read_file(fresh).find("full-disk-new"), std::string::npos);
  {
    // One the disk still does not take by the close is named there.
    tltest::disktrouble full(*trouble, disk, data);
    gridrecords_t late;
    gridrecords_init(late);
    filename_scope never;
    filename_set(never, text(data + "/never.json"));
    tltest::log_capture log;
    gridrecords_write(late, never, text("{}"), text("VLP_9.jpg"));
    gridrecords_close(late);
    bool named = false;
    for (const std::string& line : log.lines())
      named = named || (line.find("photo records not written") != std::string::npos &&
                        line.find("(1): VLP_9.jpg") != std::string::npos);
    EXPECT_TRUE(named);
    gridrecords_term(late);
  }
  gridphoto_term(other);
  gridphoto_term(photo);
  grid_term(grid);
}

class GridFileOnAFullOrClosedDisk : public ::testing::TestWithParam<tltest::disktrouble_t> {};

TEST_P(GridFileOnAFullOrClosedDisk, KeepsTheDatabaseAndTheRecordWhole) {
  const tltest::smalldisk_run run =
      tltest::run_on_small_disk("GridFileSmallDiskChild.SavesOnIt", disktrouble_name(GetParam()), 1 << 20, 64);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

INSTANTIATE_TEST_SUITE_P(Troubles, GridFileOnAFullOrClosedDisk, ::testing::ValuesIn(k_troubles),
                         [](const ::testing::TestParamInfo<tltest::disktrouble_t>& info) {
                           return std::string(disktrouble_name(info.param));
                         });

}  // namespace
