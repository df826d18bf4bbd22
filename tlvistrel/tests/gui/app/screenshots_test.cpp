// Pictures for a person to look at (make screenshots): the main window after
// a Multi Shot of three simulated cameras, and every dialog of the shell,
// each grabbed offscreen. As tests they check that each has its size and
// draws something.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/app/mainwindow.h"
#include "gui/app/stylesheet.h"
#include "gui/dialog/aboutdialog.h"
#include "gui/dialog/addpresetdialog.h"
#include "gui/dialog/cleandialog.h"
#include "gui/dialog/deletedialog.h"
#include "gui/dialog/errordialog.h"
#include "gui/dialog/formatdialog.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridupdate.h"
#include "tltest.h"

namespace {

// More than one colour: the grab drew something.
bool has_content(QWidget& w) {
  const QImage image = w.grab().toImage();
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return true;
  return false;
}

uint16_t no_update(int64_t, tl::timeunit_t) { return 0; }

class DesktopScreenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    GUIApplication::setUpdateFunction(no_update);
    GUIApplication::setTrayProbe([] { return false; });
    desktoptest::app().start();  // the style sheet and palette, as the program has them
  }
  void TearDown() override {
    desktoptest::app().release();
    GUIApplication::setUpdateFunction(nullptr);
    GUIApplication::setTrayProbe(nullptr);
    qApp->setStyleSheet(QString());
  }
  void shoot(const std::string& name, QWidget& w) {
    SCOPED_TRACE(name);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    desktoptest::process_events();
    EXPECT_TRUE(has_content(w));
    EXPECT_TRUE(desktoptest::save_grab(name, w));
  }
};

}  // namespace

// Three simulated cameras on a real camera thread; Z on the shown window;
// three photos saved; the window as it looks then.
TEST_F(DesktopScreenshots, MainWindowAfterAMultiShot) {
  gridtest::gridnet_t net;
  const std::string photos = tltest::make_temp_dir("shots");
  gridtest::testgrid_t& a = net.add("127.0.0.1", 3);
  tl::cameraoptions_t& o = a.grid.options.camera;
  o.auto_connect = true;
  for (tl::string_t* path : {&o.download_path, &o.fallback_path}) tl::string_set(*path, photos.c_str());
  tl::string_set(o.default_storage, "Disk");
  tl::gridtask_set_options(a.grid, false);
  tl::gridtask_detect_cameras(a.grid);
  desktoptest::grid_in_use in_use(a.grid);
  MainWindow* w = desktoptest::app().getWindow();
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return tl::grid_get_status(a.grid).cameras_connected == 3;
  }));
  Q_EMIT desktoptest::app().camerasChanged();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  int saved = 0;
  tl::gridclient_t client;
  tl::gridclient_init(client);
  client.user = &saved;
  client.photo_saved = [](void* u, tl::gridphoto_t*) { ++*static_cast<int*>(u); };
  tl::grid_register(a.grid, &client);
  QTest::keyClick(w, Qt::Key_Z);
  EXPECT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return saved == 3;
  }));
  tl::grid_unregister(a.grid, &client);
  shoot("desktop_after_multishot", *w);
  // The Display menu as it drops down, over the window's style.
  QMenu* display = w->findChild<QMenu*>(QStringLiteral("menuDisplay"));
  ASSERT_NE(display, nullptr);
  display->popup(w->mapToGlobal(QPoint(100, 24)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
  EXPECT_TRUE(desktoptest::save_grab("desktop_menu_display", *display));
  display->hide();
}

// Every built-in SVG at 16 and 32 pixels on the window's grey, named, so
// the art can be judged at a glance.
TEST_F(DesktopScreenshots, IconSheet) {
  resources_register_builtin();
  const QStringList names = QDir(QStringLiteral(":/icons/svg")).entryList(QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), 90);
  const int columns = 6, cell_w = 200, cell_h = 40;
  QWidget sheet;
  sheet.resize(columns * cell_w, ((names.size() + columns - 1) / columns) * cell_h);
  QGridLayout* grid = new QGridLayout(&sheet);
  grid->setSpacing(2);
  for (int i = 0; i < names.size(); ++i) {
    const QString path = QStringLiteral(":/icons/svg/") + names[i];
    QLabel* small = new QLabel;
    small->setPixmap(QIcon(path).pixmap(16, 16));
    QLabel* large = new QLabel;
    large->setPixmap(QIcon(path).pixmap(32, 32));
    QLabel* name = new QLabel(QFileInfo(names[i]).completeBaseName());
    QWidget* cell = new QWidget;
    QHBoxLayout* row = new QHBoxLayout(cell);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(small);
    row->addWidget(large);
    row->addWidget(name, 1);
    grid->addWidget(cell, i / columns, i % columns);
  }
  shoot("icons", sheet);
}

// Every dialog of the shell, filled as the user meets it.
TEST_F(DesktopScreenshots, EveryDialog) {
  {
    AboutDialog d(nullptr);
    shoot("dialog_about", d);
  }
  {
    const std::string dir = tltest::make_temp_dir("shotlog");
    tltest::write_file(dir + "/log.txt",
                       "[10:02:11.482      App     Info:  0] cameras: 3 connected, 3 available, 0 lost\n"
                       "[10:02:14.907      App    Error:  0] the External API asked for on the command line "
                       "cannot serve; exiting\n");
    ErrorDialog d(nullptr, QString::fromStdString(dir + "/log.txt"));
    shoot("dialog_error", d);
  }
  {
    CleanDialog d(nullptr);
    shoot("dialog_clean", d);
  }
  {
    DeleteDialog d(nullptr);
    d.confirmation()->setChecked(true);
    shoot("dialog_delete", d);
  }
  {
    FormatDialog d(nullptr);
    shoot("dialog_format", d);
  }
  {
    AddPresetDialog d(nullptr);
    d.rowCombo(0)->addItems({"f/2.8", "f/4", "f/5.6"});
    d.rowCombo(0)->setCurrentIndex(1);
    d.rowCombo(1)->addItems({"1/125", "1/250"});
    d.findChild<QLineEdit*>("textName")->setText(QStringLiteral("Studio white"));
    shoot("dialog_addpreset", d);
  }
  {
    MainWindow* w = desktoptest::app().getWindow();
    desktoptest::fake_prompter prompts;
    std::vector<std::unique_ptr<tl::gridphoto_t>> photos;
    for (const char* name : {"ROLL42_0001.JPG.tmp", "ROLL42_0002.JPG.tmp", "ROLL42_0003.JPG.tmp"}) {
      photos.emplace_back(new tl::gridphoto_t);
      tl::gridphoto_init(*photos.back());
      tl::string_set(photos.back()->photo.name, name);
      w->handleFilenameValidationFailed(photos.back().get());
    }
    ASSERT_NE(w->validationBox(), nullptr);
    shoot("dialog_filename_validation", *w->validationBox());
    w->validationBox()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& p : photos) tl::gridphoto_term(*p);
  }
}
