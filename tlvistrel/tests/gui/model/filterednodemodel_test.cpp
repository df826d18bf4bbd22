// The node proxy over the application's computer table: private nodes hidden
// by default, absent ones shown, and removed ones hidden with the absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/guiapplication.h"
#include "gui/model/filterednodemodel.h"
#include "gui/model/nodegridmodel.h"
#include "modeltest.h"

namespace {

// Members are destroyed in reverse order, so the testers go first, then the application whose node
// table they watch, and the grid fixture last; keep this declaration order.
class NodeProxy : public ::testing::Test {
 protected:
  modeltest::gridfixture g;
  modeltest::started_app started;
  modeltest::testers testers;
  void SetUp() override { testers.watch(started.app().getNodeGridModel()); }

  // Column 2 read from top to bottom, so a comparison checks the order of the rows as well as
  // which ones were accepted.
  static std::vector<std::string> addresses(const QAbstractItemModel& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(modeltest::cell(m, r, 2));
    return out;
  }
};

}  // namespace

TEST_F(NodeProxy, SwitchesAndTheirRows) {
  tl::gridnode_t* ready = g.peer("10.0.0.2");
  ready->status = tl::GRIDNODESTATUS_Ready;
  ready->ready_count = 1;
  g.peer("10.0.0.3");  // found, never answered: absent
  // A nonzero ready_count does not save this node: with status Removed it must still vanish once
  // absent nodes are switched off.
  tl::gridnode_t* removed = g.peer("10.0.0.4");
  removed->ready_count = 2;  // was Ready, then removed
  removed->status = tl::GRIDNODESTATUS_Removed;
  tl::gridnode_t* hidden = tl::grid_find_node(g.grid(), gridtest::text("api"), true);
  ASSERT_NE(hidden, nullptr);
  tl::grid_set_private(hidden);
  hidden->is_network = false;
  struct row_t {
    const char* name;
    void (*set)(FilteredNodeModel&);
    std::vector<std::string> rows;
  };
  const std::vector<row_t> table = {
      {"defaults hide the private", [](FilteredNodeModel&) {}, {"127.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}},
      {"no absent hides the removed too", [](FilteredNodeModel& p) { p.showAbsent(false); }, {"127.0.0.1", "10.0.0.2"}},
      {"private shown",
       [](FilteredNodeModel& p) { p.showPrivate(true); },
       {"127.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "api"}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    // A fresh proxy per case starts from the defaults, so no switch leaks into the next case.
    FilteredNodeModel proxy;
    EXPECT_EQ(proxy.sourceModel(), started.app().getNodeGridModel());
    testers.watch(&proxy);
    row.set(proxy);
    EXPECT_EQ(addresses(proxy), row.rows);
  }
}
