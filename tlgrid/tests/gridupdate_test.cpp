// The grid's periodic step on the test clock: a grid whose local node runs on
// a camera thread, peers attached to a wire that nobody answers, and camera
// records set up the way the handlers leave them. One row per edge of the
// step: derived camera states, admission, warnings, the once-a-minute
// database notice, the memory threshold and the first bandwidth interval.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "grid_net_support.h"
#include "tl/core/file.h"
#include "tl/core/metrics.h"
#include "tl/core/time.h"
#include "tl/grid/gridupdate.h"

using namespace tl;
using gridtest::text;

namespace {

// Declared ahead because the row type below takes a GridTick& in its callback, while the fixture
// in turn needs the complete row type as its test parameter.
class GridTick;

// The wire of a peer that never answers; it counts the pings sent on it.
bool sink_send(msgsocket_t&, const msg_t* msg, void* u);

// One test of the table: the name becomes part of the gtest name, and `run` is the whole test
// body, handed a freshly set up fixture. Holding it in a std::function lets plain lambdas and the
// capturing ones made by warning_row, admission_row and memory_row stand in the same array.
struct tick_row_t {
  const char* name;
  std::function<void(GridTick&)> run;
};

// gtest prints a failing parameter through this operator; without it the output would show the raw
// bytes of the struct instead of the row's name. It has to live in the row type's own namespace to
// be found.
std::ostream& operator<<(std::ostream& os, const tick_row_t& row) { return os << row.name; }

class GridTick : public ::testing::TestWithParam<tick_row_t> {
 public:
  gridtest::gridnet_t net;
  // Points at the grid that `net` holds, so it is valid from SetUp until the fixture goes.
  gridtest::testgrid_t* a = nullptr;
  // Registered with the grid by address, so it must stay in place until TearDown has unregistered
  // it.
  gridclient_t client;
  int db_updated = 0;
  int warnings_updated = 0;
  // One entry per call, duplicates included, so a row can count how often a given node was told.
  // Rows that measure a single step clear it just before that step.
  std::vector<gridnode_t*> node_updated;
  std::vector<gridnode_t*> stats_updated;
  // Raised by sink_send on the peers' wire, not by a client callback.
  int pings = 0;

  void SetUp() override {
    a = &net.add("127.0.0.1", 0);
    gridclient_init(client);
    // The callbacks are captureless lambdas turned into plain function pointers, so the fixture
    // can reach them only through this pointer, which comes back as `u`.
    client.user = this;
    client.db_updated = [](void* u) { static_cast<GridTick*>(u)->db_updated += 1; };
    client.warnings_updated = [](void* u, const gridwarnings_t&) { static_cast<GridTick*>(u)->warnings_updated += 1; };
    client.node_updated = [](void* u, gridnode_t* n) { static_cast<GridTick*>(u)->node_updated.push_back(n); };
    client.node_stats_updated = [](void* u, gridnode_t* n) { static_cast<GridTick*>(u)->stats_updated.push_back(n); };
    grid_register(a->grid, &client);
  }
  // The client is unregistered while it still exists. The clock offset belongs to the process and
  // not to the fixture, so it goes back to zero here; otherwise the next test would begin with its
  // clock already moved ahead.
  void TearDown() override {
    grid_unregister(a->grid, &client);
    time_set_test_offset(0, 0);
  }

  grid_t& grid() { return a->grid; }
  gridnode_t& local() { return *grid_local_node(a->grid); }
  const gridstatus_t& status() { return grid_get_status(a->grid); }
  const gridwarnings_t& warnings() { return grid_get_warnings(a->grid); }
  void tick() { grid_update(a->grid); }
  // Moves the test clock forward to `seconds` after the test began.
  void at(double seconds) {
    // The offset counts from the start and is not added to the last one: at(2) followed by at(5)
    // leaves the clock at 5 s, not 7. at(0.5) gives 500000 microseconds.
    const int64_t us = int64_t(seconds * 1e6);
    // The same distance is passed twice, once in ticks and once in microseconds, so that both ways
    // of reading the time move together.
    time_set_test_offset(time_compute_ticks(us, TIMEUNIT_Microseconds), us);
  }

  // A peer on a wire that swallows everything, in the given state.
  gridnode_t* peer(const std::string& key, gridnetworkmode_t mode, gridnodestatus_t status) {
    gridnode_t* n = grid_find_node(a->grid, text(key), true);
    // An ASSERT macro returns without a value and so cannot stand in a function that returns a
    // pointer; hence the EXPECT followed by an explicit return.
    EXPECT_NE(n, nullptr);
    if (!n) return nullptr;
    // The fixture passed last is what sink_send later reads back from the node's `socket` field;
    // the `u` that sink_send receives is the node itself.
    gridnode_attach(*n, text("tcp://" + key + ":5555"), 0, sink_send, nullptr, this);
    // Mode and status are written after the attach, so the row's values stand whatever the attach
    // put there.
    n->network_mode = mode;
    n->status = status;
    return n;
  }
  gridcamera_t* camera(const std::string& key, gridnode_t* owner, camerastatus_t status, uint32_t batch = 1) {
    gridcamera_t* c = grid_find_camera(a->grid, text(key), true);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->camera.status = status;
    c->camera.batch_num = batch;
    // Full mains power is the starting point, so a low battery can come only from a row that sets
    // one up.
    c->camera.power.source = CAMERAPOWERSOURCE_AC;
    c->camera.power.level = 100;
    // The link is what ties a camera to a node; the steps that turn a peer's cameras Lost depend
    // on it. A null owner leaves the record unlinked.
    if (owner) gridnode_link_camera(*owner, c);
    // The record is written directly, past the handlers, so the step has to be told that the
    // camera figures need recounting. A row that changes a status by hand later must set this flag
    // again.
    a->grid.cameras_dirty = true;
    return c;
  }
  void property(gridcamera_t* c, camerapropertytype_t type, const char* value) {
    string_set(c->camera.properties[type].value, value);
  }
  // Counts the raised flags, so that a row can show that one property's flag is up and that no
  // other is: the flag itself true and the count 1.
  unsigned property_flags() {
    unsigned n = 0;
    for (bool f : warnings().property_mismatch) n += f ? 1 : 0;
    return n;
  }
};

// Two connected cameras differing only as `prepare` makes them.
tick_row_t warning_row(const char* name, std::function<void(gridcamera_t*, gridcamera_t*)> prepare,
                       std::function<void(GridTick&)> check) {
  // Both functions are captured by value because the row stays in the static table long after this
  // helper has returned. The two cameras start out equal (Ready, mains power at 100, batch 1), so
  // a warning that appears comes from what `prepare` changed.
  return {name, [prepare, check](GridTick& t) {
            gridcamera_t* first = t.camera("Nikon|D5300|1", &t.local(), CAMERASTATUS_Ready);
            gridcamera_t* second = t.camera("Nikon|D5300|2", &t.local(), CAMERASTATUS_Ready);
            // Runs before the only step and after camera() has set cameras_dirty, so `prepare`
            // need not set the flag itself.
            prepare(first, second);
            t.tick();
            check(t);
          }};
}

// The rows built here show one rule from both sides: a peer stays when either computer is Master,
// and a P2P and a Slave computer do not stay together, whichever of the two is ours.
tick_row_t admission_row(const char* name, gridnetworkmode_t ours, gridnetworkmode_t theirs, bool stays) {
  return {name, [=](GridTick& t) {
            t.grid().options.network_mode = ours;
            gridnode_t* p = t.peer("127.0.0.5", theirs, GRIDNODESTATUS_Ready);
            gridcamera_t* c = t.camera("Nikon|D5300|P", p, CAMERASTATUS_Ready);
            t.tick();
            EXPECT_EQ(p->status, stays ? GRIDNODESTATUS_Ready : GRIDNODESTATUS_Disconnected);
            // The peer's status is checked after the first step and its camera's after a second
            // one, so the row does not demand that both change within the same step.
            t.tick();
            EXPECT_EQ(c->camera.status, stays ? CAMERASTATUS_Ready : CAMERASTATUS_Lost);
            // The local node counts as connected too: 2 is this computer and the peer, 1 is this
            // computer alone.
            EXPECT_EQ(t.status().nodes_connected, stays ? 2u : 1u);
          }};
}

// The memory figure after one sampled step whose heap differs from the
// published figure by `delta` bytes (positive: the heap grew).
tick_row_t memory_row(const char* name, int64_t delta, bool updated) {
  return {name, [=](GridTick& t) {
            // This first step starts the memory period, so the one at 2 s is a step that samples.
            t.tick();
            t.at(2);  // the 1 s memory period has run out
            const uint64_t heap = metrics_counters().num_bytes;
            // The published figure is moved instead of the heap, which makes the difference exact
            // to the byte. With delta 65537 it lies 65537 below the heap; with -65536 it lies
            // 65536 above, as if memory had been freed.
            const uint64_t published = uint64_t(int64_t(heap) - delta);
            t.local().memory_usage = published;
            // Drops what the first step reported, so the count at the end covers the sampled step
            // alone.
            t.node_updated.clear();
            t.tick();
            // Nothing between the read above and the step's sample allocates.
            ASSERT_EQ(t.grid().metrics.num_bytes, heap);
            // The threshold is strict: at a difference of 65536 the old figure stays and nobody is
            // told, at 65537 the figure becomes the heap's and one update follows.
            EXPECT_EQ(t.local().memory_usage, updated ? heap : published);
            EXPECT_EQ(t.node_updated.size(), updated ? 1u : 0u);
          }};
}

// Each row runs as a test of its own with a new fixture, so rows share no state and their order
// affects nothing but the number in the test name.
const tick_row_t tick_rows[] = {
    {"a detached peer's camera turns Lost while the local camera keeps its status",
     [](GridTick& t) {
       gridnode_t* p = t.peer("127.0.0.5", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Ready);
       gridcamera_t* mine = t.camera("Nikon|D5300|L", &t.local(), CAMERASTATUS_Ready);
       gridcamera_t* theirs = t.camera("Nikon|D5300|P", p, CAMERASTATUS_Ready);
       t.tick();
       EXPECT_EQ(t.status().cameras_connected, 2u);
       EXPECT_EQ(p->connected_cameras, 1u);
       // Detached between two steps, without touching the camera: turning it Lost is left to the
       // next step.
       gridnode_detach(*p);
       t.tick();
       EXPECT_EQ(theirs->camera.status, CAMERASTATUS_Lost);
       EXPECT_EQ(mine->camera.status, CAMERASTATUS_Ready);
       EXPECT_EQ(t.status().cameras_lost, 1u);
       EXPECT_EQ(t.status().cameras_connected, 1u);
       EXPECT_EQ(t.status().cameras_available, 1u);
       EXPECT_TRUE(t.warnings().camera_lost);
     }},
    {"a camera still owned by a Disconnected peer counts as Lost, not one of a Disconnected local node",
     [](GridTick& t) {
       gridnode_t* p = t.peer("127.0.0.5", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Ready);
       gridcamera_t* mine = t.camera("Nikon|D5300|L", &t.local(), CAMERASTATUS_Ready);
       gridcamera_t* theirs = t.camera("Nikon|D5300|P", p, CAMERASTATUS_Busy);
       // An Absent camera is the exception to the rule: its owner goes away as well, yet it keeps
       // its status and is not counted, so cameras_lost stays 1.
       gridcamera_t* absent = t.camera("Nikon|D5300|A", p, CAMERASTATUS_Absent);
       // The status is written without a detach, so the peer still owns its cameras when the step
       // looks at them.
       p->status = GRIDNODESTATUS_Disconnected;
       // The local node gets the same status to show that its own cameras are not judged by it:
       // `mine` stays Ready.
       t.local().status = GRIDNODESTATUS_Disconnected;
       t.tick();
       EXPECT_EQ(theirs->camera.status, CAMERASTATUS_Lost);
       EXPECT_EQ(absent->camera.status, CAMERASTATUS_Absent);
       EXPECT_EQ(mine->camera.status, CAMERASTATUS_Ready);
       EXPECT_EQ(t.status().cameras_lost, 1u);
       EXPECT_EQ(p->connected_cameras, 0u);
     }},
    {"a camera in Error counts as connected and as an error, a Busy one only as connected",
     [](GridTick& t) {
       t.camera("Nikon|D5300|R", &t.local(), CAMERASTATUS_Ready);
       t.camera("Nikon|D5300|B", &t.local(), CAMERASTATUS_Busy);
       gridcamera_t* failed = t.camera("Nikon|D5300|E", &t.local(), CAMERASTATUS_Error);
       t.tick();
       // Ready, Busy and Error make the 3; the camera in Error is counted again in cameras_error.
       EXPECT_EQ(t.status().cameras_connected, 3u);
       EXPECT_EQ(t.status().cameras_error, 1u);
       failed->camera.status = CAMERASTATUS_Ready;
       // The status was changed by hand just above, so the recount has to be asked for.
       t.grid().cameras_dirty = true;
       t.tick();
       EXPECT_EQ(t.status().cameras_error, 0u);
     }},
    admission_row("a Slave peer of a P2P computer is detached", GRIDNETWORKMODE_P2P, GRIDNETWORKMODE_Slave, false),
    admission_row("a Master peer of a P2P computer stays", GRIDNETWORKMODE_P2P, GRIDNETWORKMODE_Master, true),
    admission_row("a Master peer of a Slave computer stays", GRIDNETWORKMODE_Slave, GRIDNETWORKMODE_Master, true),
    admission_row("a Master peer of a Master computer stays", GRIDNETWORKMODE_Master, GRIDNETWORKMODE_Master, true),
    admission_row("a P2P peer of a Slave computer is detached", GRIDNETWORKMODE_Slave, GRIDNETWORKMODE_P2P, false),
    admission_row("a Slave peer of a Master computer stays", GRIDNETWORKMODE_Master, GRIDNETWORKMODE_Slave, true),
    warning_row(
        "batch numbers 3 and 4 raise batch_mismatch",
        [](gridcamera_t* x, gridcamera_t* y) {
          x->camera.batch_num = 3;
          y->camera.batch_num = 4;
        },
        [](GridTick& t) {
          EXPECT_TRUE(t.warnings().batch_mismatch);
          // The warnings changed once, so the client hears of them once.
          EXPECT_EQ(t.warnings_updated, 1);
        }),
    {"a disconnected camera's batch number is not compared",
     [](GridTick& t) {
       t.camera("Nikon|D5300|1", &t.local(), CAMERASTATUS_Ready, 3);
       // Batch 4 would clash with batch 3 if this camera were connected.
       t.camera("Nikon|D5300|2", &t.local(), CAMERASTATUS_Disconnected, 4);
       t.tick();
       EXPECT_FALSE(t.warnings().batch_mismatch);
       EXPECT_EQ(t.warnings_updated, 0) << "unchanged warnings are not told again";
     }},
    warning_row(
        "\"unknown\" on the first camera raises no property flag",
        [](gridcamera_t* x, gridcamera_t* y) {
          // This row and the next put the missing value on either side, because a comparison that
          // takes the first camera's value as its reference has to skip it there as well as on the
          // later cameras.
          string_set(x->camera.properties[CAMERAPROPERTYTYPE_Aperture].value, "unknown");
          string_set(y->camera.properties[CAMERAPROPERTYTYPE_Aperture].value, "f/4");
        },
        [](GridTick& t) { EXPECT_EQ(t.property_flags(), 0u); }),
    warning_row(
        "\"unknown\" or empty on a later camera raises no property flag",
        [](gridcamera_t* x, gridcamera_t* y) {
          string_set(x->camera.properties[CAMERAPROPERTYTYPE_Aperture].value, "f/4");
          string_set(y->camera.properties[CAMERAPROPERTYTYPE_Aperture].value, "unknown");
          // The second camera's ISO is left unset, so this one row covers both "unknown" and empty
          // on a later camera.
          string_set(x->camera.properties[CAMERAPROPERTYTYPE_ISO].value, "100");
        },
        [](GridTick& t) { EXPECT_EQ(t.property_flags(), 0u); }),
    warning_row(
        "differing values raise that property's flag alone",
        [](gridcamera_t* x, gridcamera_t* y) {
          string_set(x->camera.properties[CAMERAPROPERTYTYPE_ISO].value, "100");
          string_set(y->camera.properties[CAMERAPROPERTYTYPE_ISO].value, "200");
          // Live view on one camera of two raises a flag of its own, which does not count among
          // the property flags.
          y->camera.liveview.is_enabled = true;
        },
        [](GridTick& t) {
          EXPECT_TRUE(t.warnings().property_mismatch[CAMERAPROPERTYTYPE_ISO]);
          EXPECT_EQ(t.property_flags(), 1u);
          EXPECT_TRUE(t.warnings().liveview_mismatch);
          EXPECT_FALSE(t.warnings().batch_mismatch);
        }),
    warning_row(
        "mains power at level 0 is not a low battery",
        [](gridcamera_t* x, gridcamera_t*) {
          x->camera.power.source = CAMERAPOWERSOURCE_AC;
          x->camera.power.level = 0;
        },
        [](GridTick& t) { EXPECT_FALSE(t.warnings().battery_low); }),
    warning_row(
        "a battery at 9 is low, at 10 it is not",
        [](gridcamera_t* x, gridcamera_t* y) {
          x->camera.power.source = CAMERAPOWERSOURCE_Battery;
          x->camera.power.level = 10;
          y->camera.power.source = CAMERAPOWERSOURCE_Battery;
          // One camera below the limit is enough to raise the flag for the whole grid.
          y->camera.power.level = 9;
        },
        [](GridTick& t) { EXPECT_TRUE(t.warnings().battery_low); }),
    {"a Ready peer of another version raises version_mismatch, a beta of the same does not",
     [](GridTick& t) {
       string_set(t.local().version, "v4.26");
       gridnode_t* p = t.peer("127.0.0.5", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Ready);
       // Only the part before "-beta" has to agree: "v4.26-beta-3" counts as "v4.26". The row sets
       // no dirty flag between its steps, so the step has to notice each version change by itself.
       string_set(p->version, "v4.26-beta-3");
       t.tick();
       EXPECT_FALSE(t.warnings().version_mismatch);
       string_set(p->version, "v4.25");
       t.tick();
       EXPECT_TRUE(t.warnings().version_mismatch);
       // A Pending peer's version is not compared, so the flag falls although "v4.25" is still
       // there.
       p->status = GRIDNODESTATUS_Pending;
       t.tick();
       EXPECT_FALSE(t.warnings().version_mismatch);
     }},
    {"several metadata changes within a minute give one db_updated",
     [](GridTick& t) {
       gridcamera_t* c = t.camera("Nikon|D5300|1", &t.local(), CAMERASTATUS_Ready);
       t.tick();
       EXPECT_EQ(t.db_updated, 0);
       // The steps run at 0, 10 and 20 s. The change at 0 is told at once and opens the minute;
       // those at 10 and 20 are held back, which leaves the count at 1.
       for (int i = 0; i < 3; ++i) {
         gridtask_camera_updated(t.grid(), c, CAMERAUPDATEFLAG_Metadata, 0, 0, false);
         t.at(10.0 * i);
         t.tick();
       }
       EXPECT_EQ(t.db_updated, 1);
       gridtask_camera_updated(t.grid(), c, CAMERAUPDATEFLAG_Status, 0, 0, false);
       // At 59 s the minute that began at 0 is still running; at 61 it is over and the held change
       // goes out.
       t.at(59);
       t.tick();
       EXPECT_EQ(t.db_updated, 1);
       t.at(61);
       t.tick();
       EXPECT_EQ(t.db_updated, 2) << "the change held back is told once the minute is over";
       t.at(200);
       t.tick();
       EXPECT_EQ(t.db_updated, 2) << "a status change alone is no database change";
     }},
    memory_row("a memory change of exactly 65536 bytes does not update the local node", 65536, false),
    memory_row("a memory fall of exactly 65536 bytes does not update the local node", -65536, false),
    memory_row("a memory change of 65537 bytes updates the local node", 65537, true),
    {"the first step's zero bandwidth interval measures nothing; the next one measures a second",
     [](GridTick& t) {
       gridnode_t* p = t.peer("127.0.0.5", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Ready);
       // Bytes are already waiting when the first step runs with no time elapsed. A rate taken
       // from them would divide by zero, so the step reports 0 and clears the counters.
       p->bytes_received = 5000;
       p->bytes_sent = 7000;
       t.tick();
       EXPECT_EQ(t.status().bandwidth_in, 0.0f);
       EXPECT_EQ(t.status().bandwidth_out, 0.0f);
       EXPECT_FALSE(std::isnan(p->bandwidth_in));
       EXPECT_EQ(p->bandwidth_in, 0.0f);
       EXPECT_EQ(p->bytes_received, 0u) << "the next interval counts from now";
       EXPECT_TRUE(t.stats_updated.empty());
       p->bytes_received = 2000000;
       p->bytes_sent = 1000000;
       t.at(0.5);
       t.tick();
       EXPECT_EQ(p->bytes_received, 2000000u) << "within the second nothing is measured";
       // 3 s after the first step the divisor is still one second: 2000000 bytes give 2.0 and not
       // 0.67. The rates are in millions of bytes per second.
       t.at(3);
       t.tick();
       EXPECT_FLOAT_EQ(t.status().bandwidth_in, 2.0f) << "an interval that ran out counts as the full second";
       EXPECT_FLOAT_EQ(t.status().bandwidth_out, 1.0f);
       EXPECT_FLOAT_EQ(p->bandwidth_in, 2.0f);
       ASSERT_EQ(t.stats_updated.size(), 1u);
       EXPECT_EQ(t.stats_updated[0], p);
     }},
    {"the first step pings at once, the next ping comes 2 s later",
     [](GridTick& t) {
       t.peer("127.0.0.5", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Ready);
       // Attaching may already have sent a ping, so the row counts from here.
       const int at_attach = t.pings;
       t.tick();
       EXPECT_EQ(t.pings, at_attach + 1);
       t.at(1.9);
       t.tick();
       EXPECT_EQ(t.pings, at_attach + 1);
       t.at(2.1);
       t.tick();
       // A second step at the same moment sends nothing more, so the total rises by one and not
       // two.
       t.tick();
       EXPECT_EQ(t.pings, at_attach + 2);
     }},
    {"a download folder's free space is published once; a missing one is not made by the tick",
     [](GridTick& t) {
       // The temporary folder exists but "photos" inside it does not, so a step that made folders
       // would be caught.
       const std::string folder = tltest::make_temp_dir("tick_download") + "/photos";
       string_set(t.grid().options.camera.download_path, folder.c_str());
       t.local().disk_space = 0;
       t.tick();
       EXPECT_FALSE(filesys_exists(text(folder))) << "made at the start or by a save, never by the tick";
       EXPECT_EQ(t.local().disk_space, 0u);
       t.node_updated.clear();
       ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
       // The free space is read again when this flag is up. Making the folder by hand does not
       // raise it.
       t.grid().diskspace_dirty = true;
       t.tick();
       EXPECT_GT(t.local().disk_space, 0u);
       EXPECT_EQ(std::count(t.node_updated.begin(), t.node_updated.end(), &t.local()), 1);
       t.node_updated.clear();
       t.at(5);
       t.tick();
       EXPECT_TRUE(t.node_updated.empty()) << "the figure is taken again only after a change that may move it";
     }},
    {"a download folder removed under a running program is not made again; photos go to the fallback until it is back",
     [](GridTick& t) {
       const std::string folder = tltest::make_temp_dir("tick_removed") + "/Shoot";
       ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
       string_set(t.grid().options.camera.download_path, folder.c_str());
       // No flag is set by hand before this step: the first step reads the free space by itself.
       t.tick();
       ASSERT_GT(t.local().disk_space, 0u);
       EXPECT_FALSE(grid_photos_to_fallback(t.grid()));
       std::filesystem::remove_all(folder);
       tltest::log_capture log;
       t.grid().diskspace_dirty = true;  // as a save, a Delete or a Clean leaves it
       // Steps at 2, 4 and 6 s, so the folder stays unmade over several steps and not just the
       // first.
       for (int i = 1; i <= 3; ++i) {
         t.at(2.0 * i);
         t.tick();
       }
       EXPECT_FALSE(filesys_exists(text(folder)));
       EXPECT_EQ(t.local().disk_space, 0u);
       EXPECT_TRUE(grid_photos_to_fallback(t.grid())) << "the corner says where photos go";
       EXPECT_TRUE(log.contains("photo folder " + folder + " is not there"));
       ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);  // the user makes it again
       t.at(10);
       // Nothing marks the disk space dirty here; while the folder is missing, the step itself
       // finds out that it is back.
       t.tick();
       EXPECT_FALSE(grid_photos_to_fallback(t.grid()));
       EXPECT_TRUE(log.contains("photo folder is there again, photos go to it: " + folder));
     }},
    {"pending and unresponsive peers are counted, and an unresponsive one without any change",
     [](GridTick& t) {
       gridnode_t* p = t.peer("127.0.0.5", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Pending);
       gridnode_t* q = t.peer("127.0.0.6", GRIDNETWORKMODE_P2P, GRIDNODESTATUS_Ready);
       // The hub's node is private and enters none of the counts below: network_node_count is 2
       // for p and q, and nodes_connected is 2 for q and the local node.
       gridnode_t* hub = grid_find_node(t.grid(), text("api"), true);
       ASSERT_NE(hub, nullptr);
       gridnode_set_private(*hub);
       t.tick();
       EXPECT_EQ(t.status().nodes_pending, 1u);
       EXPECT_EQ(t.status().nodes_connected, 2u);
       EXPECT_EQ(t.status().nodes_unresponsive, 0u);
       EXPECT_EQ(t.grid().network_node_count, 2u);
       t.tick();
       // Makes sure that no flag asks for a recount, so the unresponsive count further down comes
       // from the passing of time alone.
       ASSERT_FALSE(t.grid().nodes_dirty);
       t.at(double(t.grid().options.camera.node_timeout) + 3);
       ASSERT_TRUE(gridnode_is_unresponsive(*p) && gridnode_is_unresponsive(*q));
       t.tick();  // the ping period ran out too
       t.tick();
       // Both peers count, the Pending one as well as the Ready one.
       EXPECT_EQ(t.status().nodes_unresponsive, 2u);
     }},
};

bool sink_send(msgsocket_t&, const msg_t* msg, void* u) {
  // `u` is the node the wire belongs to; the fixture is taken from its `socket` field, where
  // peer() put it. The null checks let other messages pass uncounted when either is missing.
  gridnode_t* node = static_cast<gridnode_t*>(u);
  if (node && node->socket && msg_type(msg) == MSGTYPE_Request && msg_id(msg) == GRIDMSG_NetworkPing)
    static_cast<GridTick*>(node->socket)->pings += 1;
  // Reports the message as sent, so the grid sees a working wire that merely stays silent.
  return true;
}

}  // namespace

TEST_P(GridTick, Step) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Edges, GridTick, ::testing::ValuesIn(tick_rows),
                         [](const ::testing::TestParamInfo<tick_row_t>& info) {
                           std::string name;
                           // gtest allows letters, digits and underscores in a test name, so the
                           // rest becomes '_': "f/4" would read "f_4". The index in front keeps
                           // names apart when the cut at 60 characters would make two of them
                           // equal. The cast matters because isalnum is undefined for negative
                           // values.
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return std::to_string(info.index) + "_" + name.substr(0, 60);
                         });
