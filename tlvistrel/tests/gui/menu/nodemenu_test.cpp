// The computer menu over a real grid: its items, the enabled states by
// selection (this computer alone, a peer, several with or without this
// computer), the network mode entries, and opening from a table.
#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "gui/menu/nodemenu.h"
#include "gui/model/nodegridmodel.h"
#include "gui/shell/actions.h"
#include "modeltest.h"

using modeltest::enabled_items;
using strings = std::vector<std::string>;

namespace {

class NodeMenuTest : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;
  Actions actions;
};

}  // namespace

TEST_F(NodeMenuTest, ItemsAndNetworkModes) {
  NodeMenu menu(&actions, nullptr);
  const char* const items[][2] = {
      {"Rename", "icons:/icons/svg/edit-signiture.svg"},
      {"Reconnect", "icons:/icons/svg/network-wireless.svg"},
      {"Clean", "icons:/icons/svg/cross.svg"},
      {"Remove Node", "icons:/icons/svg/minus.svg"},
      {"Transfer Log", "icons:/icons/svg/drive-download.svg"},
      {"Set Network Mode", "icons:/icons/svg/computer-network.svg"},
  };
  const QList<QAction*> actual = menu.actions();
  ASSERT_EQ(actual.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(actual[i]->text().toStdString(), items[i][0]);
    const int entry = modeltest::icon_entry(QVariant(actual[i]->icon()));
    ASSERT_GE(entry, 0) << items[i][0];
    EXPECT_STREQ(resources_path(resourceentry_t(entry)), items[i][1]);
  }
  EXPECT_TRUE(enabled_items(menu).empty());
  strings modes;
  for (QAction* a : menu.networkModeMenu()->actions()) {
    modes.push_back(a->text().toStdString());
    EXPECT_EQ(a->data().userType(), QMetaType::type("tl::gridnetworkmode_t"));
  }
  EXPECT_EQ(modes, (strings{"P2P", "Master", "Slave"}));

  // Master reaches the grid as mode 1 for the selected peer.
  tl::gridnode_t* peer = g.peer("10.0.0.8");
  actions.selectNode(peer);
  Q_EMIT menu.aboutToShow();
  menu.networkModeMenu()->actions()[1]->trigger();
  EXPECT_EQ(int(peer->network_mode), 1);
}

// One menu opened after each selection in turn: with this computer among
// several nothing is removed (each peer would drop this computer), even when
// the anchor and the mode stay as they were.
TEST_F(NodeMenuTest, EnabledStatesBySelection) {
  NodeMenu menu(&actions, nullptr);
  tl::gridnode_t* local = g.local();
  tl::gridnode_t* p1 = g.peer("10.0.0.11");
  tl::gridnode_t* p2 = g.peer("10.0.0.12");
  modeltest::rows<tl::gridnode_t> peers({p1, p2});
  modeltest::rows<tl::gridnode_t> with_local({p1, p2, local});
  const strings all = {"Rename", "Reconnect", "Clean", "Remove Node", "Transfer Log", "Set Network Mode"};
  const strings several = {"Reconnect", "Clean", "Remove Node", "Transfer Log", "Set Network Mode"};
  const strings several_here = {"Reconnect", "Clean", "Transfer Log", "Set Network Mode"};
  struct row_t {
    const char* name;
    std::function<void()> select;
    strings enabled;
  };
  const std::vector<row_t> table = {
      {"this computer", [&] { actions.selectNode(local); }, {"Rename", "Clean", "Set Network Mode"}},
      {"a peer", [&] { actions.selectNode(p1); }, all},
      {"two peers", [&] { actions.selectNodeList(peers.indexes()); }, several},
      {"two peers and this computer, same anchor", [&] { actions.selectNodeList(with_local.indexes()); }, several_here},
      {"two peers again", [&] { actions.selectNodeList(peers.indexes()); }, several},
      {"no node", [&] { actions.selectNodeList({}); }, {}},
      {"a peer again", [&] { actions.selectNode(p2); }, all},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    row.select();
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(enabled_items(menu), row.enabled);
  }
}

// A right-click on a table takes the view's selected rows.
TEST_F(NodeMenuTest, OpenedFromATable) {
  NodeGridModel model;
  testers.watch(&model);
  g.peer("10.0.0.21");
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  NodeMenu menu(&actions, &view);
  QObject::connect(&view, &QWidget::customContextMenuRequested, &menu, &NodeMenu::popupFromTable);
  view.selectRow(1);
  Q_EMIT view.customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(actions.node(), tl::array_get(tl::grid_nodes(g.grid()), 1));
  EXPECT_EQ(enabled_items(menu),
            (strings{"Rename", "Reconnect", "Clean", "Remove Node", "Transfer Log", "Set Network Mode"}));
  menu.hide();
}
