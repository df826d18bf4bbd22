// The camera menu over a real grid: its items, the enabled states by
// selection and camera state (opened one after another on one menu, so the
// change memory hides nothing), the presets submenu sorted and applied by
// name, orientation, the application-wide anchor, and the ways it opens.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "gui/app/guiapplication.h"
#include "gui/menu/cameramenu.h"
#include "gui/model/cameragridmodel.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "presets.h"
#include "tl/camera/camerafield.h"
#include "tl/grid/gridmsg.h"

using modeltest::enabled_items;
using strings = std::vector<std::string>;

namespace {

class CameraMenuTest : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;
  Actions actions;

  presets_t& presets() {
    appcontext_scope ctx;
    return *appcontext_presets(ctx);
  }
  void TearDown() override {
    while (presets_num(presets()) > 0) presets_remove(presets(), presets_get(presets(), 0));
  }
  void open(CameraMenu& menu) { Q_EMIT menu.aboutToShow(); }
  void clear_requests() {
    g.net.settle();
    std::lock_guard<std::mutex> lock(g.a->stub.mutex);
    g.a->stub.requests.clear();
  }
};

const strings k_away = {"Rename", "Set Group", "Set Trigger Index", "Set Orientation", "Select in Camera Controls"};
const strings k_disconnected = {"Connect",
                                "Rename",
                                "Rename Node",
                                "Set Group",
                                "Set Trigger Index",
                                "Set Orientation",
                                "Select in Camera Controls"};
const strings k_connected = {
    "Shoot",       "Auto Focus", "Disconnect",        "Identify",        "Rename",
    "Rename Node", "Set Group",  "Set Trigger Index", "Set Orientation", "Select in Camera Controls"};
const strings k_several = {"Shoot",
                           "Auto Focus",
                           "Connect",
                           "Disconnect",
                           "Identify",
                           "Set Group",
                           "Set Trigger Index",
                           "Set Orientation",
                           "Select in Camera Controls"};

strings without(strings s, const std::string& item) {
  s.erase(std::remove(s.begin(), s.end(), item), s.end());
  return s;
}

}  // namespace

// The items top to bottom with their icons; at first only "Select in Camera
// Controls" is enabled.
TEST_F(CameraMenuTest, ItemsAndIcons) {
  CameraMenu menu(&actions, nullptr);
  struct row_t {
    const char* text;
    const char* icon;
  };
  const row_t items[] = {
      {"Shoot", "icons:/icons/svg/camera.svg"},
      {"Auto Focus", "icons:/icons/svg/camera-lens.svg"},
      {"Connect", "icons:/icons/svg/plus.svg"},
      {"Disconnect", "icons:/icons/svg/minus.svg"},
      {"Identify", "icons:/icons/svg/question-white.svg"},
      {"Rename", "icons:/icons/svg/edit-signiture.svg"},
      {"Rename Node", "icons:/icons/svg/edit-signiture.svg"},
      {"Set Group", "icons:/icons/svg/edit-signiture.svg"},
      {"Set Trigger Index", "icons:/icons/svg/trigger-index.svg"},
      {"Set Orientation", "icons:/icons/svg/arrow-circle-315.svg"},
      {"Apply Preset", "icons:/icons/svg/document-task.svg"},
      {"Select in Camera Controls", nullptr},
  };
  const QList<QAction*> actual = menu.actions();
  ASSERT_EQ(actual.size(), 12);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(items[i].text);
    EXPECT_EQ(actual[i]->text().toStdString(), items[i].text);
    EXPECT_TRUE(actual[i]->shortcut().isEmpty());
    const int entry = modeltest::icon_entry(actual[i]->icon().isNull() ? QVariant() : QVariant(actual[i]->icon()));
    if (items[i].icon) {
      ASSERT_GE(entry, 0);
      EXPECT_STREQ(resources_path(resourceentry_t(entry)), items[i].icon);
    } else {
      EXPECT_EQ(entry, -1);
    }
  }
  EXPECT_EQ(actual[9]->menu(), menu.orientationMenu());
  EXPECT_EQ(actual[10]->menu(), menu.presetsMenu());
  EXPECT_EQ(enabled_items(menu), strings{"Select in Camera Controls"});
  // The orientation entries carry their values.
  strings names;
  std::vector<int> values;
  for (QAction* a : menu.orientationMenu()->actions()) {
    names.push_back(a->text().toStdString());
    EXPECT_EQ(a->data().userType(), QMetaType::type("tl::orientation_t"));
    values.push_back(int(a->data().value<tl::orientation_t>()));
  }
  EXPECT_EQ(names, (strings{"None", "Rotate90", "Rotate180", "Rotate270"}));
  EXPECT_EQ(values, (std::vector<int>{0, 3, 2, 1}));
}

// The enabled items by selection and camera state, each opening after the
// one before on the same menu: a status the table does not list (Unknown)
// counts as out of reach rather than keeping the last camera's states.
TEST_F(CameraMenuTest, EnabledStatesBySelectionAndState) {
  CameraMenu menu(&actions, nullptr);
  tl::gridnode_t* local = g.local();
  tl::gridcamera_t* ready = g.camera("R", tl::CAMERASTATUS_Ready, local);
  tl::gridcamera_t* busy = g.camera("B", tl::CAMERASTATUS_Busy, local);
  tl::gridcamera_t* error = g.camera("E", tl::CAMERASTATUS_Error, local);
  tl::gridcamera_t* off = g.camera("D", tl::CAMERASTATUS_Disconnected, local);
  tl::gridcamera_t* lost = g.camera("L", tl::CAMERASTATUS_Lost, local);
  tl::gridcamera_t* absent = g.camera("A", tl::CAMERASTATUS_Absent, nullptr);
  tl::gridcamera_t* unknown = g.camera("U", tl::CAMERASTATUS_Unknown, local);
  tl::gridcamera_t* mlu = g.camera("M", tl::CAMERASTATUS_Ready, local);
  mlu->camera.mirrorlockup.is_enabled = true;
  tl::gridcamera_t* ownerless = g.camera("N", tl::CAMERASTATUS_Disconnected, nullptr);
  modeltest::rows<tl::gridcamera_t> three({lost, ready, off});
  modeltest::rows<tl::gridcamera_t> mlu_first({mlu, ready});
  struct row_t {
    const char* name;
    std::function<void()> select;
    strings enabled;
  };
  const std::vector<row_t> table = {
      {"ready", [&] { actions.selectCamera(ready); }, k_connected},
      {"unknown after ready", [&] { actions.selectCamera(unknown); }, k_away},
      {"busy", [&] { actions.selectCamera(busy); }, k_connected},
      {"error", [&] { actions.selectCamera(error); }, k_connected},
      {"lost", [&] { actions.selectCamera(lost); }, k_away},
      {"disconnected", [&] { actions.selectCamera(off); }, k_disconnected},
      {"no computer owns it: no node to rename", [&] { actions.selectCamera(ownerless); },
       without(k_disconnected, "Rename Node")},
      {"disconnected again", [&] { actions.selectCamera(off); }, k_disconnected},
      {"absent", [&] { actions.selectCamera(absent); }, k_away},
      {"ready with mirror lock-up", [&] { actions.selectCamera(mlu); }, without(k_connected, "Shoot")},
      {"three rows, anchored on a lost one", [&] { actions.selectCameraList(three.indexes()); }, k_several},
      {"several, anchored on mirror lock-up", [&] { actions.selectCameraList(mlu_first.indexes()); },
       without(k_several, "Shoot")},
      {"all cameras", [&] { actions.selectAllCameras(ready); }, k_several},
      {"a group", [&] { actions.selectCameraGroup(gridtest::text("Left"), off); }, k_several},
      {"no camera", [&] { actions.selectCameraList({}); }, strings{"Select in Camera Controls"}},
      {"ready again", [&] { actions.selectCamera(ready); }, k_connected},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    row.select();
    open(menu);
    EXPECT_EQ(enabled_items(menu), row.enabled);
  }
  // The same camera goes from Ready to Lost between two openings.
  ready->camera.status = tl::CAMERASTATUS_Lost;
  open(menu);
  EXPECT_EQ(enabled_items(menu), k_away);
  ready->camera.status = tl::CAMERASTATUS_Ready;
  ready->camera.mirrorlockup.is_enabled = true;
  open(menu);
  EXPECT_EQ(enabled_items(menu), without(k_connected, "Shoot"));
}

// The presets submenu: sorted by name, case-sensitively; a first preset
// enables it the next time the menu opens; an entry applies its preset by
// name to the selection, and one whose preset is gone does nothing.
TEST_F(CameraMenuTest, ApplyPreset) {
  tl::gridcamera_t* cam = g.camera("P", tl::CAMERASTATUS_Ready, g.local());
  CameraMenu menu(&actions, nullptr);
  actions.selectCamera(cam);
  open(menu);
  EXPECT_EQ(enabled_items(menu), k_connected);
  EXPECT_TRUE(menu.presetsMenu()->actions().isEmpty());
  for (const char* name : {"b", "B", "a"}) presets_find(presets(), gridtest::text(name));
  open(menu);
  strings listed;
  for (QAction* a : menu.presetsMenu()->actions()) listed.push_back(a->text().toStdString());
  EXPECT_EQ(listed, (strings{"B", "a", "b"}));
  strings with_presets = k_connected;
  with_presets.insert(with_presets.end() - 1, "Apply Preset");
  EXPECT_EQ(enabled_items(menu), with_presets);

  camerapreset_t* a = presets_find(presets(), gridtest::text("a"));
  tl::string_set(a->aperture, "f/8");
  tl::string_set(a->iso, "200");
  presets_updated(presets(), a);
  QAction* entry = menu.presetsMenu()->actions()[1];
  clear_requests();
  entry->trigger();
  std::vector<gridtest::message_t> sets = g.received(tl::GRIDMSG_SetProperty);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyType), "Aperture");
  EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyValue), "f/8");
  EXPECT_EQ(gridtest::str_field(sets[1].data(), tl::CAMERAFIELD_CameraPropertyType), "ISO");
  EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraKey), gridtest::s(cam->camera.key));

  // Removed while the menu still lists it: the entry does nothing.
  presets_remove(presets(), a);
  clear_requests();
  entry->trigger();
  EXPECT_TRUE(g.received(tl::GRIDMSG_SetProperty).empty());
  open(menu);
  listed.clear();
  for (QAction* x : menu.presetsMenu()->actions()) listed.push_back(x->text().toStdString());
  EXPECT_EQ(listed, (strings{"B", "b"}));
}

// Rotate90 stores orientation 3 in the camera's metadata; "Select in Camera
// Controls" gives the application-wide command object this menu's camera as
// its anchor, keeping its mode.
TEST_F(CameraMenuTest, OrientationAndCameraControls) {
  tl::gridcamera_t* cam = g.camera("O", tl::CAMERASTATUS_Ready, g.local());
  tl::gridcamera_t* other = g.camera("Q", tl::CAMERASTATUS_Ready, g.local());
  CameraMenu menu(&actions, nullptr);
  actions.selectCamera(cam);
  open(menu);
  menu.orientationMenu()->actions()[1]->trigger();
  EXPECT_EQ(int(tl::camerametadata_orientation(tl::camerametadatarecord_value(cam->camera.metadata))), 3);
  EXPECT_EQ(int(tl::camerametadata_orientation(tl::camerametadatarecord_value(other->camera.metadata))), 0);

  Actions& shared = desktoptest::app().getActions();
  shared.selectAllCameras(other);
  QSignalSpy changed(&shared, &Actions::cameraSelectionChanged);
  modeltest::item(menu, "Select in Camera Controls")->trigger();
  EXPECT_EQ(shared.camera(), cam);
  EXPECT_EQ(shared.cameraSelection().mode, tl::CAMERASELECTION_All);
  EXPECT_EQ(changed.count(), 1);
  shared.selectCamera(nullptr);
}

// From a table: a right-click takes the view's selected rows; a selection
// change from the view's selection model is followed; the scene's popup
// selects its camera alone. Another sender opens nothing.
TEST_F(CameraMenuTest, OpenedFromATableAndTheScene) {
  CameraGridModel model;
  testers.watch(&model);
  tl::gridcamera_t* c[3];
  for (int i = 0; i < 3; ++i) c[i] = g.camera("T" + std::to_string(i), tl::CAMERASTATUS_Ready, g.local());
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setContextMenuPolicy(Qt::CustomContextMenu);
  view.resize(600, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  CameraMenu menu(&actions, &view);
  QObject::connect(&view, &QWidget::customContextMenuRequested, &menu, &CameraMenu::popupFromTable);
  QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, &menu, &CameraMenu::setCamera);
  view.selectAll();
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_Multiple);
  EXPECT_EQ(tl::array_size(actions.cameraSelection().cameras), 3u);
  actions.selectCamera(nullptr);
  Q_EMIT view.customContextMenuRequested(QPoint(20, 20));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_Multiple);
  EXPECT_EQ(tl::array_size(actions.cameraSelection().cameras), 3u);
  EXPECT_EQ(enabled_items(menu), k_several);
  menu.hide();

  view.clearSelection();
  view.selectRow(1);
  EXPECT_EQ(actions.camera(), c[1]);
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_Single);

  menu.popupForCamera(c[2], view.mapToGlobal(QPoint(5, 5)));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(actions.camera(), c[2]);
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_Single);
  EXPECT_EQ(enabled_items(menu), k_connected);
  menu.hide();

  // Called directly (no view behind it): nothing opens.
  menu.popupFromTable(QPoint(1, 1));
  EXPECT_FALSE(menu.isVisible());
  // A selection handed over without a selection model: the rows of its cells.
  QItemSelection cells(model.index(0, 3), model.index(1, 5));
  menu.setCamera(cells, QItemSelection());
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_Multiple);
  EXPECT_EQ(tl::array_size(actions.cameraSelection().cameras), 2u);
}
