// The camera proxy over the application's camera table: its defaults, each
// switch's accepted rows, the group and node rules, refiltering on every
// call, and the proxy built without an application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/guiapplication.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/filteredcameramodel.h"
#include "modeltest.h"
#include "tltest.h"

namespace {

class CameraProxy : public ::testing::Test {
 protected:
  modeltest::gridfixture g;
  modeltest::started_app started;
  modeltest::testers testers;
  void SetUp() override { testers.watch(started.app().getCameraGridModel()); }

  // The cameras' names in proxy order.
  static std::vector<std::string> names(const QAbstractItemModel& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(modeltest::cell(m, r, 1));
    return out;
  }
  tl::gridcamera_t* cam(const std::string& name, tl::camerastatus_t status, tl::gridnode_t* owner,
                        const std::string& group) {
    tl::gridcamera_t* c = g.camera(name, status, owner);
    g.rename(c, name);
    tl::camerametadatarecord_set_group(c->camera.metadata, gridtest::text(group));
    return c;
  }
};

}  // namespace

TEST_F(CameraProxy, SwitchesAndTheirRows) {
  tl::gridnode_t* booth = g.peer("10.0.0.7");
  tl::string_set(booth->name, "Booth");
  tl::string_set(g.local()->name, "Studio");
  cam("ready", tl::CAMERASTATUS_Ready, g.local(), "Left");
  cam("lost", tl::CAMERASTATUS_Lost, booth, "Left");
  cam("absent", tl::CAMERASTATUS_Absent, nullptr, "");
  cam("nogroup", tl::CAMERASTATUS_Ready, booth, "");
  cam("right", tl::CAMERASTATUS_Disconnected, g.local(), "Right");
  cam("lowercase", tl::CAMERASTATUS_Ready, g.local(), "left");
  const std::vector<std::string> all = {"ready", "lost", "absent", "nogroup", "right", "lowercase"};
  struct row_t {
    const char* name;
    void (*set)(FilteredCameraModel&);
    std::vector<std::string> rows;
  };
  const std::vector<row_t> table = {
      {"defaults keep every camera", [](FilteredCameraModel&) {}, all},
      {"no lost",
       [](FilteredCameraModel& p) { p.showLost(false); },
       {"ready", "absent", "nogroup", "right", "lowercase"}},
      {"no absent",
       [](FilteredCameraModel& p) { p.showAbsent(false); },
       {"ready", "lost", "nogroup", "right", "lowercase"}},
      {"group Left, exactly",
       [](FilteredCameraModel& p) {
         p.setGroup(QStringLiteral("Left"));
         p.filterGroup(true);
       },
       {"ready", "lost"}},
      {"an empty chosen group keeps the ungrouped",
       [](FilteredCameraModel& p) { p.filterGroup(true); },
       {"absent", "nogroup"}},
      {"a group chosen but not filtered", [](FilteredCameraModel& p) { p.setGroup(QStringLiteral("Right")); }, all},
      {"node Booth",
       [](FilteredCameraModel& p) {
         p.setNode(QStringLiteral("Booth"));
         p.filterNode(true);
       },
       {"lost", "nogroup"}},
      {"an empty node name drops the ownerless too", [](FilteredCameraModel& p) { p.filterNode(true); }, {}},
      {"node and group together",
       [](FilteredCameraModel& p) {
         p.setNode(QStringLiteral("Studio"));
         p.filterNode(true);
         p.setGroup(QStringLiteral("Left"));
         p.filterGroup(true);
       },
       {"ready"}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    FilteredCameraModel proxy;
    EXPECT_EQ(proxy.sourceModel(), started.app().getCameraGridModel());
    testers.watch(&proxy);
    row.set(proxy);
    EXPECT_EQ(names(proxy), row.rows);
  }
}

// Every switch refilters, even with an unchanged value; a camera that goes
// missing leaves a proxy that hides lost cameras at the next update.
TEST_F(CameraProxy, EverySwitchRefilters) {
  tl::gridcamera_t* c = cam("a", tl::CAMERASTATUS_Ready, g.local(), "");
  cam("b", tl::CAMERASTATUS_Ready, g.local(), "");
  FilteredCameraModel proxy;
  testers.watch(&proxy);
  proxy.showLost(false);
  EXPECT_EQ(proxy.rowCount(), 2);
  c->camera.status = tl::CAMERASTATUS_Lost;
  g.updated(c, tl::CAMERAUPDATEFLAG_Status);
  EXPECT_EQ(proxy.rowCount(), 1);
  // The same value again still refilters (the source changed under it).
  c->camera.status = tl::CAMERASTATUS_Ready;
  proxy.showLost(false);
  EXPECT_EQ(proxy.rowCount(), 2);
  proxy.showLost(false);
  EXPECT_EQ(proxy.rowCount(), 2);
}

// Without a GUI application the proxy has no source: an assertion, logged.
TEST_F(CameraProxy, WithoutAnApplicationNoSource) {
  GUIApplication* app = &started.app();
  {
    appcontext_scope ctx;
    appcontext_logic(ctx)->gui = nullptr;
  }
  tltest::expect_asserts asserts;
  tltest::log_capture log;
  FilteredCameraModel proxy;
  {
    appcontext_scope ctx;
    appcontext_logic(ctx)->gui = app;
  }
  EXPECT_EQ(proxy.sourceModel(), nullptr);
  EXPECT_EQ(proxy.rowCount(), 0);
  EXPECT_EQ(asserts.count(), 1u);
  EXPECT_TRUE(log.contains("app != nullptr"));
}
