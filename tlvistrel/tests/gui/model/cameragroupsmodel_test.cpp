// The group names in use, as the grid's group changes report them.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>

#include "gui/model/cameragroupsmodel.h"
#include "modeltest.h"
#include "tl/grid/gridaction.h"

namespace {

class GroupsModel : public ::testing::Test {
 protected:
  modeltest::gridfixture g;
  modeltest::testers testers;

  void set_group(tl::gridcamera_t* c, const std::string& group) {
    tl::gridcameraselection_t sel;
    tl::gridcameraselection_init(sel);
    sel.mode = tl::CAMERASELECTION_Single;
    sel.camera = c;
    tl::grid_set_camera_group(g.grid(), sel, gridtest::text(group));
    tl::gridcameraselection_term(sel);
  }
};

}  // namespace

// Groups B, none, A, B give B, A in first-seen order; the same list again
// resets nothing; names differing in case are two groups.
TEST_F(GroupsModel, DistinctNamesInFirstSeenOrder) {
  tl::gridcamera_t* c[4];
  for (int i = 0; i < 4; ++i) c[i] = g.camera("G" + std::to_string(i), tl::CAMERASTATUS_Ready, g.local());
  set_group(c[0], "B");
  set_group(c[2], "A");
  CameraGroupsModel model;
  testers.watch(&model);
  EXPECT_EQ(model.stringList(), (QStringList{"B", "A"}));
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  set_group(c[3], "B");
  EXPECT_EQ(model.stringList(), (QStringList{"B", "A"}));
  EXPECT_EQ(resets.count(), 0);
  set_group(c[1], "a");
  EXPECT_EQ(model.stringList(), (QStringList{"B", "a", "A"}));
  EXPECT_EQ(resets.count(), 1);
  set_group(c[1], "");
  EXPECT_EQ(model.stringList(), (QStringList{"B", "A"}));
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("A"));
}
