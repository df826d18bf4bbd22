// The computer table over a real grid: this computer, peers absent, pending,
// ready and removed, their cells and icons, the clock and up time of a peer
// whose clock is ahead, the sort keys, the rename, and which signals the
// grid's updates give.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <string>
#include <vector>

#include "gui/base/modelroles.h"
#include "gui/model/nodegridmodel.h"
#include "modeltest.h"
#include "tl/core/time.h"

using modeltest::cell;
using modeltest::clock_text;

namespace {

class NodeModel : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;

  // A peer that has answered: Ready, once Ready before.
  tl::gridnode_t* ready_peer(const std::string& address) {
    tl::gridnode_t* n = g.peer(address);
    n->status = tl::GRIDNODESTATUS_Ready;
    n->ready_count = 1;
    return n;
  }
};

}  // namespace

// Status text and icon by what the node is: a peer found on the network that
// never answered is Absent until it is added by hand; a removed one is
// Removed, never Absent.
TEST_F(NodeModel, StatusTextAndIcon) {
  NodeGridModel model;
  testers.watch(&model);
  ASSERT_EQ(model.rowCount(), 1);  // this computer
  EXPECT_EQ(model.columnCount(), 16);
  tl::gridnode_t* peer = g.peer("10.0.0.9");
  ASSERT_EQ(model.rowCount(), 2);
  struct row_t {
    const char* name;
    tl::gridnodestatus_t status;
    bool manual;
    uint32_t ready_count;
    const char* text;
    const char* icon;
  };
  const row_t table[] = {
      {"found, never answered", tl::GRIDNODESTATUS_Disconnected, false, 0, "Absent", "icons:/icons/svg/network.svg"},
      {"found, pending", tl::GRIDNODESTATUS_Pending, false, 0, "Absent", "icons:/icons/svg/network.svg"},
      {"added by hand", tl::GRIDNODESTATUS_Disconnected, true, 0, "Disconnected", "icons:/icons/svg/network.svg"},
      {"added by hand, pending", tl::GRIDNODESTATUS_Pending, true, 0, "Pending", "icons:/icons/svg/status-away.svg"},
      {"ready", tl::GRIDNODESTATUS_Ready, false, 1, "Ready", "icons:/icons/svg/status.svg"},
      {"busy", tl::GRIDNODESTATUS_Busy, false, 1, "Busy", "icons:/icons/svg/status-away.svg"},
      {"error", tl::GRIDNODESTATUS_Error, false, 1, "Error", "icons:/icons/svg/status-busy.svg"},
      {"removed, never ready", tl::GRIDNODESTATUS_Removed, false, 0, "Removed", "icons:/icons/svg/cross-small.svg"},
      {"removed once ready", tl::GRIDNODESTATUS_Removed, false, 3, "Removed", "icons:/icons/svg/cross-small.svg"},
      {"unknown", tl::GRIDNODESTATUS_Unknown, false, 1, "Unknown", nullptr},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    peer->status = row.status;
    peer->is_manual = row.manual;
    peer->ready_count = row.ready_count;
    g.updated(peer);
    EXPECT_EQ(cell(model, 1, 0), row.text);
    EXPECT_EQ(modeltest::icon_entry(model.data(model.index(1, 0), Qt::DecorationRole)),
              row.icon ? modeltest::entry_of(row.icon) : -1);
  }
  EXPECT_EQ(cell(model, 0, 0), "Ready");
  EXPECT_EQ(model.data(model.index(1, 0), Qt::UserRole).value<tl::gridnode_t*>(), peer);
}

// The columns of this computer, a ready peer and a pending one; numbers in
// their formats, and the blanks: no bandwidth here, none from a peer that is
// not Ready, no latency of 0, no clock or up time of a peer out of reach.
TEST_F(NodeModel, CellsByNode) {
  NodeGridModel model;
  testers.watch(&model);
  tl::gridnode_t* local = g.local();
  tl::string_set(local->name, "Studio PC");
  tl::string_set(local->version, "4.0.1");
  tl::string_set(local->platform, "linux-x64");
  local->disk_space = 1073741824;
  local->memory_usage = 3 * 1048576;
  local->network_mode = tl::GRIDNETWORKMODE_Master;
  g.camera("C1", tl::CAMERASTATUS_Ready, local);
  g.camera("C2", tl::CAMERASTATUS_Disconnected, local);
  local->connected_cameras = 1;
  tl::gridnode_t* ready = ready_peer("10.0.0.2");
  tl::string_set(ready->name, "Booth");
  ready->transfer_rate = 12.5f;
  ready->bandwidth_in = 1.25f;
  ready->bandwidth_out = 0.5f;
  ready->ping_ms = 12;
  ready->network_mode = tl::GRIDNETWORKMODE_Slave;
  tl::gridnode_t* pending = ready_peer("10.0.0.3");
  pending->status = tl::GRIDNODESTATUS_Pending;
  pending->ping_ms = 0;
  pending->bandwidth_in = 3.0f;
  // Photos to transfer here that wait for the peer, or could not come.
  pending->transfers_waiting = 3;
  pending->transfers_failed = 1;
  ready->transfers_failed = 2;
  struct row_t {
    int column;
    const char* local;
    const char* ready;
    const char* pending;
  };
  const row_t table[] = {
      {1, "Studio PC", "Booth", ""},
      {2, "127.0.0.1", "10.0.0.2", "10.0.0.3"},  // this computer by its GRID address
      {3, "Master", "Slave", "Unknown"},
      {4, "2", "0", "0"},
      {5, "1", "0", "0"},
      {6, "0", "0 (2 failed)", "0 (3 waiting, 1 failed)"},
      {7, "<blank>", "12.50", "<blank>"},
      {8, "<blank>", "1.75", "<blank>"},
      {9, "<blank>", "12 ms", "<blank>"},
      {10, "1.00 GB", "<blank>", "<blank>"},
      {11, "3.00 MB", "<blank>", "<blank>"},
      {12, "4.0.1", "", ""},
      {13, "linux-x64", "", ""},
      {15, "<blank>", "<blank>", "<blank>"},  // replaced below by the up times
  };
  for (const row_t& row : table) {
    if (row.column == 15) continue;
    SCOPED_TRACE(row.column);
    EXPECT_EQ(cell(model, 0, row.column), row.local);
    EXPECT_EQ(cell(model, 1, row.column), row.ready);
    EXPECT_EQ(cell(model, 2, row.column), row.pending);
  }
  EXPECT_NE(cell(model, 0, 14), "<blank>");
  EXPECT_NE(cell(model, 1, 14), "<blank>");
  EXPECT_EQ(cell(model, 2, 14), "<blank>");
  EXPECT_NE(cell(model, 0, 15), "<blank>");
  EXPECT_NE(cell(model, 1, 15), "<blank>");
  EXPECT_EQ(cell(model, 2, 15), "<blank>");
  EXPECT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);
}

// A peer 1 h ahead that has run for 90 s: its clock shows its own time (the
// grid keeps its offset as our clock minus the peer's), its up time is the
// time it reported, never less than 0.
TEST_F(NodeModel, ClockAndUpTimeOfAPeerAhead) {
  NodeGridModel model;
  testers.watch(&model);
  tl::gridnode_t* peer = ready_peer("10.0.0.4");
  // As a NodeInfo from it sets them: offset = ours - its clock, start = ours - its up time.
  peer->clock_offset = -3600 * 1000;
  peer->up_since = tl::time_msec() - 90 * 1000;
  const int64_t before = tl::time_msec() + 3600 * 1000;
  const std::string clock = cell(model, 1, 14);
  const int64_t after = tl::time_msec() + 3600 * 1000;
  EXPECT_TRUE(clock == clock_text(before) || clock == clock_text(after)) << clock << " against " << clock_text(before);
  EXPECT_EQ(cell(model, 1, 15), "1m");
  const qlonglong up = model.data(model.index(1, 15), MODELROLE_SortKey).toLongLong();
  EXPECT_GE(up, 90 * 1000);
  EXPECT_LT(up, 120 * 1000);
  // A start after now (a clock set back, a peer's bad figure) is 0.
  peer->up_since = tl::time_msec() + 3600 * 1000;
  EXPECT_EQ(cell(model, 1, 15), "0us");
  EXPECT_EQ(model.data(model.index(1, 15), MODELROLE_SortKey).toLongLong(), 0);
}

// Formatted numbers sort by their number: 10.00 after 9.00, 1 GB after 512 MB.
TEST_F(NodeModel, FormattedNumbersSortByValue) {
  NodeGridModel model;
  testers.watch(&model);
  const float rates[] = {10.0f, 9.0f, 100.0f};
  const uint64_t disks[] = {1ull << 30, 1ull << 29, 10ull << 30};
  for (int i = 0; i < 3; ++i) {
    tl::gridnode_t* n = ready_peer("10.0.1." + std::to_string(i + 1));
    n->transfer_rate = rates[i];
    n->disk_space = disks[i];
    for (int c = 0; c < (i == 1 ? 10 : i == 0 ? 9 : 2); ++c)
      g.camera("N" + std::to_string(i) + "-" + std::to_string(c), tl::CAMERASTATUS_Ready, n);
  }
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.setSortRole(MODELROLE_SortKey);
  testers.watch(&sorted);
  sorted.sort(7, Qt::AscendingOrder);
  // This computer's blank rate sorts last.
  EXPECT_EQ(cell(sorted, 0, 7), "9.00");
  EXPECT_EQ(cell(sorted, 1, 7), "10.00");
  EXPECT_EQ(cell(sorted, 2, 7), "100.00");
  sorted.sort(10, Qt::AscendingOrder);
  EXPECT_EQ(cell(sorted, 0, 10), "0.50 GB");
  EXPECT_EQ(cell(sorted, 1, 10), "1.00 GB");
  EXPECT_EQ(cell(sorted, 2, 10), "10.00 GB");
  sorted.sort(4, Qt::DescendingOrder);
  EXPECT_EQ(cell(sorted, 0, 4), "10");
  EXPECT_EQ(cell(sorted, 1, 4), "9");
  EXPECT_EQ(cell(sorted, 2, 4), "2");
}

// A node update repaints its row, statistics only Bandwidth and Latency, the
// warnings only the Version header, whose icon follows the version mismatch.
TEST_F(NodeModel, UpdatesAndHeaderWarning) {
  NodeGridModel model;
  testers.watch(&model);
  tl::gridnode_t* peer = ready_peer("10.0.0.5");
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  g.updated(peer);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 15));
  changed.clear();
  g.stats_updated(peer);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 8));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 9));

  qRegisterMetaType<Qt::Orientation>();
  QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
  tl::gridwarnings_t w{};
  w.version_mismatch = true;
  g.warnings(w);
  ASSERT_EQ(headers.count(), 1);
  EXPECT_EQ(headers[0][1].toInt(), 12);
  EXPECT_EQ(headers[0][2].toInt(), 12);
  for (int s = 0; s < 16; ++s)
    EXPECT_EQ(modeltest::icon_entry(model.headerData(s, Qt::Horizontal, Qt::DecorationRole)),
              s == 12 ? modeltest::entry_of("icons:/icons/svg/exclamation.svg") : -1)
        << s;
  g.warnings(tl::gridwarnings_t{});
  EXPECT_EQ(modeltest::icon_entry(model.headerData(12, Qt::Horizontal, Qt::DecorationRole)), -1);
  EXPECT_EQ(model.headerData(15, Qt::Horizontal).toString(), QStringLiteral("Up Time"));
  EXPECT_FALSE(model.headerData(16, Qt::Horizontal).isValid());
}

// Renaming posts the rename (the grid applies it at once) with one signal
// for the cell; an empty name or another column posts nothing.
TEST_F(NodeModel, Rename) {
  NodeGridModel model;
  testers.watch(&model);
  tl::gridnode_t* peer = ready_peer("10.0.0.6");
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_FALSE(model.setData(model.index(1, 1), QString()));
  EXPECT_FALSE(model.setData(model.index(1, 2), QStringLiteral("10.9.9.9")));
  EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("x"), Qt::DisplayRole));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("Booth")));
  EXPECT_EQ(gridtest::s(peer->name), "Booth");
  int cell_signals = 0;
  for (const QList<QVariant>& args : changed)
    cell_signals += args[0].toModelIndex() == model.index(1, 1) && args[1].toModelIndex() == model.index(1, 1);
  EXPECT_EQ(cell_signals, 1);
  EXPECT_EQ(cell(model, 1, 1), "Booth");
}
