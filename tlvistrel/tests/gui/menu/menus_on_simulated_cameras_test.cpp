// The models, proxies and menus together over a grid whose camera thread is
// the real camera server with three simulated cameras: the cameras appear
// connected through a camera proxy, Shoot from the camera menu on the three
// rows brings three photos through a photo proxy, and the photo menu on a
// saved one offers to view, edit and browse it. Qt's model tester watches
// every model and proxy throughout.
#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "gui/app/guiapplication.h"
#include "gui/menu/cameramenu.h"
#include "gui/menu/photomenu.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/model/nodegridmodel.h"
#include "gui/model/photogridmodel.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "tl/grid/gridupdate.h"
#include "tltest.h"

using strings = std::vector<std::string>;

TEST(MenusOnSimulatedCameras, ShootFromTheMenuBringsThreePhotos) {
  modeltest::icons icons;
  gridtest::gridnet_t net;
  const std::string photos = tltest::make_temp_dir("menu-shots");
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, photos);
  desktoptest::grid_in_use in_use(a.grid);
  modeltest::started_app started;
  modeltest::testers testers;
  GUIApplication& app = started.app();
  testers.watch(app.getCameraGridModel());
  testers.watch(app.getPhotoGridModel());
  testers.watch(app.getNodeGridModel());
  testers.watch(app.getCameraGroupsModel());

  FilteredCameraModel cameras;
  testers.watch(&cameras);
  cameras.showAbsent(false);
  auto ready_rows = [&] {
    int n = 0;
    for (int r = 0; r < cameras.rowCount(); ++r) n += modeltest::cell(cameras, r, 0) == "Ready";
    return n;
  };
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return ready_rows() == 3;
  }));
  EXPECT_EQ(cameras.rowCount(), 3);

  QTableView view;
  view.setModel(&cameras);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setContextMenuPolicy(Qt::CustomContextMenu);
  view.resize(800, 240);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  Actions actions(&view);
  CameraMenu menu(&actions, &view);
  QObject::connect(&view, &QWidget::customContextMenuRequested, &menu, &CameraMenu::popupFromTable);
  view.selectAll();
  Q_EMIT view.customContextMenuRequested(QPoint(30, 30));
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(tl::array_size(actions.cameraSelection().cameras), 3u);
  QAction* shoot = modeltest::item(menu, "Shoot");
  ASSERT_NE(shoot, nullptr);
  EXPECT_TRUE(shoot->isEnabled());
  menu.hide();

  FilteredPhotoModel shots;
  testers.watch(&shots);
  shots.showOnCard(false);
  modeltest::saved_photos saved(a.grid);
  shoot->trigger();
  EXPECT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return saved.count == 3 && shots.rowCount() == 3;
  }));
  ASSERT_EQ(shots.rowCount(), 3);
  EXPECT_EQ(app.getPhotoGridModel()->rowCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(modeltest::cell(shots, r, 0), "Local Disk") << r;

  tl::gridphoto_t* photo = model_record<tl::gridphoto_t>(shots.index(0, 0));
  ASSERT_NE(photo, nullptr);
  ASSERT_TRUE(photo->is_saved);
  PhotoMenu photoMenu(&actions, &view);
  photoMenu.popupForPhoto(photo, view.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(photoMenu.isVisible());
  const strings enabled = modeltest::enabled_items(photoMenu);
  for (const char* item : {"View", "Open in editor", "Browse to folder"})
    EXPECT_NE(std::find(enabled.begin(), enabled.end(), item), enabled.end()) << item;
  photoMenu.hide();
}
