// The camera proxy over the application's camera table: its defaults, each
// switch's accepted rows, the group and node rules, refiltering on every
// call, every number-like column sorting by its value, and the proxy built
// without an application.
#include <gtest/gtest.h>

#include <functional>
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

// Without a GUI application (nothing shared) the proxy has no source: an
// assertion, logged.
TEST_F(CameraProxy, WithoutAnApplicationNoSource) {
  GUIApplication* app = &started.app();
  const guishared_t* shared = gui_shared();
  gui_set_shared(nullptr);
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
  gui_set_shared(shared);
  EXPECT_EQ(proxy.sourceModel(), nullptr);
  EXPECT_EQ(proxy.rowCount(), 0);
  EXPECT_EQ(asserts.count(), 1u);
  EXPECT_TRUE(log.contains("gui_app() != nullptr"));
}

// Power, the exposure values and the colour temperature sort by what their
// texts stand for (numbers first, then texts, then the blank cells of a
// camera that is not connected); the counts and the trigger index too.
TEST_F(CameraProxy, NumberLikeColumnsSortByValue) {
  std::vector<tl::gridcamera_t*> cams;
  for (int i = 0; i < 4; ++i) cams.push_back(cam("c" + std::to_string(i), tl::CAMERASTATUS_Ready, nullptr, ""));
  cams[3]->camera.status = tl::CAMERASTATUS_Disconnected;
  struct row_t {
    const char* name;
    int column;
    std::function<void(tl::gridcamera_t*, const char*)> set;
    std::vector<const char*> values;  // for c0, c1, c2 (c3 is not connected)
    std::vector<const char*> sorted;
  };
  auto property = [](tl::camerapropertytype_t t) {
    return [t](tl::gridcamera_t* c, const char* v) { tl::string_set(c->camera.properties[t].value, v); };
  };
  const std::vector<row_t> table = {
      {"power",
       7,
       [](tl::gridcamera_t* c, const char* v) { tl::string_set(c->power_text, v); },
       {"100 %", "45 %", "A/C"},
       {"45 %", "100 %", "A/C", "<blank>"}},
      {"aperture", 11, property(tl::CAMERAPROPERTYTYPE_Aperture), {"11", "8", "2.8"}, {"2.8", "8", "11", "<blank>"}},
      {"shutter", 12, property(tl::CAMERAPROPERTYTYPE_ShutterSpeed), {"1/30", "30", "4"}, {"1/30", "4", "30"}},
      {"ISO", 13, property(tl::CAMERAPROPERTYTYPE_ISO), {"Auto", "1600", "800"}, {"800", "1600", "Auto"}},
      {"exposure", 14, property(tl::CAMERAPROPERTYTYPE_Exposure), {"+1.0", "-0.7", "-2.0"}, {"-2.0", "-0.7", "+1.0"}},
      {"colour temperature",
       19,
       property(tl::CAMERAPROPERTYTYPE_ColourTemperature),
       {"10000K", "5500K", "3200K"},
       {"3200K", "5500K", "10000K"}},
      {"trigger index",
       27,
       [](tl::gridcamera_t* c, const char* v) {
         tl::camerametadatarecord_set_trigger_index(c->camera.metadata, uint32_t(std::stoul(v)));
       },
       {"10", "9", "100"},
       {"0", "9", "10", "100"}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    for (size_t i = 0; i < row.values.size(); ++i) row.set(cams[i], row.values[i]);
    FilteredCameraModel proxy;
    testers.watch(&proxy);
    proxy.sort(row.column, Qt::AscendingOrder);
    std::vector<std::string> shown;
    for (int r = 0; r < int(row.sorted.size()); ++r) shown.push_back(modeltest::cell(proxy, r, row.column));
    EXPECT_EQ(shown, std::vector<std::string>(row.sorted.begin(), row.sorted.end()));
  }
}
