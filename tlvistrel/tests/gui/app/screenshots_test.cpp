// Pictures for a person to look at (make screenshots): the main window after
// a Multi Shot of three simulated cameras, every dialog of the shell, and
// each context menu open over a table of its model, each grabbed offscreen.
// As tests they check that each has its size and draws something.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/app/mainwindow.h"
#include "gui/app/stylesheet.h"
#include "gui/dialog/aboutdialog.h"
#include "gui/dialog/addnodedialog.h"
#include "gui/dialog/addpresetdialog.h"
#include "gui/dialog/cleandialog.h"
#include "gui/dialog/deletedialog.h"
#include "gui/dialog/errordialog.h"
#include "gui/dialog/formatdialog.h"
#include "gui/dialog/optionsdialog.h"
#include "gui/dialog/warningdialog.h"
#include "gui/menu/cameramenu.h"
#include "gui/menu/nodemenu.h"
#include "gui/menu/photomenu.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/nodegridmodel.h"
#include "gui/model/photogridmodel.h"
#include "gui/tab/mainwidget.h"
#include "modeltest.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridselection.h"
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

// The window with the label's tooltip drawn over it, as <name>.png.
void save_window_with_tooltip(const char* name, QWidget& w, QLabel& label) {
  QToolTip::hideText();
  QToolTip::showText(label.mapToGlobal(label.rect().center()), label.toolTip(), &label);
  QWidget* tip = nullptr;
  ASSERT_TRUE(desktoptest::wait_for([&] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->inherits("QTipLabel") && t->isVisible()) tip = t;
    return tip != nullptr;
  }));
  desktoptest::process_events();
  const QPoint origin = w.mapToGlobal(QPoint(0, 0));
  const QRect tipRect(tip->pos() - origin, tip->size());
  const QRect canvasRect = QRect(QPoint(0, 0), w.size()).united(tipRect);
  QImage canvas(canvasRect.size(), QImage::Format_ARGB32);
  canvas.fill(QColor(40, 40, 40));
  {
    QPainter painter(&canvas);
    painter.drawPixmap(-canvasRect.topLeft(), w.grab());
    painter.drawPixmap(tipRect.topLeft() - canvasRect.topLeft(), tip->grab());
  }
  const char* dir = std::getenv("TL_SCREENSHOT_DIR");
  if (dir && *dir) {
    EXPECT_TRUE(canvas.save(QString::fromLocal8Bit(dir) + QStringLiteral("/%1.png").arg(QLatin1String(name))));
  }
}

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
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, tltest::make_temp_dir("shots"));
  desktoptest::grid_in_use in_use(a.grid);
  MainWindow* w = desktoptest::app().getWindow();
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return tl::grid_get_status(a.grid).cameras_connected == 3;
  }));
  Q_EMIT desktoptest::app().appSignals().camerasChanged();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  modeltest::saved_photos saved(a.grid);
  QTest::keyClick(w, Qt::Key_Z);
  EXPECT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return saved.count == 3;
  }));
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
    AddNodeDialog d(nullptr);
    d.findChild<QLineEdit*>("textAddress")->setText(QStringLiteral("not an address"));
    shoot("dialog_addnode", d);
  }
  {
    DeleteDialog d(nullptr);
    d.setAll(false, 151);
    d.confirmation()->setChecked(true);
    shoot("dialog_delete", d);
  }
  {
    FormatDialog d(nullptr);
    d.setCount(128);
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

namespace {

// The view with the menu drawn where it popped up, on one canvas.
bool save_over(const std::string& name, QWidget& view, QMenu& menu) {
  const QPoint origin = view.mapToGlobal(QPoint(0, 0));
  const QRect menuRect(menu.pos() - origin, menu.size());
  const QRect canvasRect = QRect(QPoint(0, 0), view.size()).united(menuRect);
  QImage canvas(canvasRect.size(), QImage::Format_ARGB32);
  canvas.fill(QColor(40, 40, 40));
  {
    QPainter painter(&canvas);
    painter.drawPixmap(-canvasRect.topLeft(), view.grab());
    painter.drawPixmap(menuRect.topLeft() - canvasRect.topLeft(), menu.grab());
  }
  const char* dir = std::getenv("TL_SCREENSHOT_DIR");
  if (!dir || !*dir) return !canvas.isNull();
  return canvas.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(name) +
                     QStringLiteral(".png"));
}

// A table of the model as the tabs will show it (whole rows selected,
// columns fitted to their contents) with the menu opened by a right-click on
// a cell of the selected row, saved as one picture.
template <typename M>
void menu_over_table(const std::string& name, QAbstractItemModel& model, M& menu, int row, int column) {
  SCOPED_TRACE(name);
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setContextMenuPolicy(Qt::CustomContextMenu);
  view.verticalHeader()->hide();
  view.resizeColumnsToContents();
  view.resize(1180, 330);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QObject::connect(&view, &QWidget::customContextMenuRequested, &menu, &M::popupFromTable);
  view.selectRow(row);
  Q_EMIT view.customContextMenuRequested(view.visualRect(model.index(row, column)).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  desktoptest::process_events();
  EXPECT_TRUE(save_over(name, view, menu));
  menu.hide();
}

}  // namespace

// Each context menu opened by a right-click on its table, over three
// simulated cameras that took a photo each, this computer and two peers.
TEST_F(DesktopScreenshots, ContextMenusOverTheirTables) {
  modeltest::icons icons;
  gridtest::gridnet_t net;
  const std::string photos = tltest::make_temp_dir("menushots");
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, photos);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  tl::string_set(tl::grid_local_node(a.grid)->name, "Studio");
  tl::string_set(tl::grid_local_node(b.grid)->name, "Booth");
  net.join(a, b);
  desktoptest::grid_in_use in_use(a.grid);
  CameraGridModel cameras;
  NodeGridModel nodes;
  PhotoGridModel photoRows;
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    tl::gridnode_t* ab = a.node_of(b);
    return tl::grid_get_status(a.grid).cameras_connected == 3 && ab && ab->status == tl::GRIDNODESTATUS_Ready;
  }));
  tl::grid_find_node(a.grid, gridtest::text("10.0.0.44"), true);  // found on the network, never answered
  Actions actions;
  tl::gridcameraselection_t all;
  tl::gridcameraselection_init(all);
  all.mode = tl::CAMERASELECTION_All;
  tl::grid_shoot(a.grid, all);
  tl::gridcameraselection_term(all);
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    int saved = 0;
    for (tl::gridphoto_t* p : tl::grid_photos(a.grid)) saved += p->is_saved;
    return saved == 3;
  }));
  net.settle();
  tl::grid_update(a.grid);

  presets_t* presets = nullptr;
  {
    appcontext_scope ctx;
    presets = appcontext_presets(ctx);
  }
  for (const char* name : {"Studio white", "Daylight f/8", "Night"}) presets_find(*presets, gridtest::text(name));
  {
    CameraMenu menu(&actions, nullptr);
    menu_over_table<CameraMenu>("menu_camera", cameras, menu, 1, 2);
  }
  while (presets_num(*presets) > 0) presets_remove(*presets, presets_get(*presets, 0));
  {
    NodeMenu menu(&actions, nullptr);
    menu_over_table<NodeMenu>("menu_node", nodes, menu, 1, 1);
  }
  {
    PhotoMenu menu(&actions, nullptr);
    menu_over_table<PhotoMenu>("menu_photo", photoRows, menu, 0, 1);
  }
}

// Each table tab of the window after a Multi Shot of three simulated cameras,
// each options page, and the camera-lost popup.
TEST_F(DesktopScreenshots, TabsOptionsAndWarning) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, tltest::make_temp_dir("tabshots"));
  desktoptest::grid_in_use in_use(a.grid);
  // The window's models watch the grid in use: start again over this one.
  desktoptest::app().release();
  desktoptest::app().start();
  MainWindow* w = desktoptest::app().getWindow();
  ASSERT_TRUE(modeltest::simulated_rig_shot(net, a, 3));
  Q_EMIT desktoptest::app().appSignals().camerasChanged();
  Q_EMIT desktoptest::app().appSignals().nodesChanged();
  Q_EMIT desktoptest::app().appSignals().tick();
  MainWidget* centre = qobject_cast<MainWidget*>(w->getMainWidget());
  ASSERT_NE(centre, nullptr);
  w->resize(1200, 700);
  const char* const tabs[] = {"tab_capture", "tab_photos", "tab_cameras", "tab_network"};
  for (int i = 1; i < 4; ++i) {
    centre->tabs()->setCurrentIndex(i);
    shoot(tabs[i], *w);
  }
  // The Photos tab on a laptop's screen.
  w->resize(1024, 768);
  centre->tabs()->setCurrentIndex(1);
  shoot("tab_photos_1024x768", *w);
  OptionsDialog options(nullptr);
  QTabWidget* pages = options.findChild<QTabWidget*>(QStringLiteral("tabs"));
  ASSERT_NE(pages, nullptr);
  options.show();
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    shoot("dialog_options_" + pages->widget(i)->objectName().toStdString(), options);
  }
  options.reject();
  WarningDialog warning(nullptr);
  shoot("dialog_warning", warning);
  warning.reject();
  // The window's models go while the grid they watch is there.
  desktoptest::app().release();
}

// The status corner after a shot of a rig of identical bodies that left
// three cameras out, with its tooltip naming them, drawn over the window;
// then a Check camera clocks that their computer refused.
TEST_F(DesktopScreenshots, StatusCornerTooltip) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  desktoptest::grid_in_use in_use(a.grid);
  desktoptest::app().release();
  desktoptest::app().start();
  std::vector<std::string> keys;
  for (int i = 0; i < 32; ++i) {
    const std::string serial = "TEST_0_" + std::to_string(i);
    tl::gridcamera_t* c = tl::grid_find_camera(a.grid, tltest::text("Nikon|D5300|SHOT_" + serial), true);
    ASSERT_NE(c, nullptr);
    c->camera.status = tl::CAMERASTATUS_Ready;
    tl::camerametadatarecord_set_name(c->camera.metadata, tltest::text("D5300"));
    tl::string_set(c->camera.serial_number, serial.c_str());
    keys.push_back(tltest::str(c->camera.key));
  }
  a.grid.status.cameras_connected = a.grid.status.cameras_available = 32;
  tl::gridshot_t& shot = a.grid.last_shot;
  shot.serial += 1;
  shot.num_selected = 32;
  for (int i : {3, 17, 30}) tl::stringarray_append(shot.not_fired, keys[size_t(i)].c_str());
  MainWindow* w = desktoptest::app().getWindow();
  w->resize(1200, 700);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  Q_EMIT desktoptest::app().appSignals().tick();
  desktoptest::process_events();
  QLabel* label = w->findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "3 of 32 did not fire: busy");
  auto save_with_tooltip = [&](const char* name) { save_window_with_tooltip(name, *w, *label); };
  save_with_tooltip("statuscorner_tooltip");
  // Check camera clocks refused by the computer of all 32: told for a while, in orange.
  tl::stringarray_scope all;
  for (const std::string& k : keys) tl::stringarray_append(all, k.c_str());
  for (tl::gridclient_t* c : a.grid.clients)
    if (c->command_failed) c->command_failed(c->user, tl::GRIDMSG_CheckClocks, all);
  desktoptest::process_events();
  EXPECT_EQ(label->text().toStdString(), "Check camera clocks: 32 cameras failed");
  save_with_tooltip("statuscorner_failed_command");
  QToolTip::hideText();
  w->hide();
  desktoptest::app().release();
}

// A rig of 32 simulated cameras whose cards all refuse Format All: the corner
// counts every one of them, in orange, its tooltip naming them.
TEST_F(DesktopScreenshots, StatusCornerAfterAFailedFormatOf32Cameras) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 32, tltest::make_temp_dir("formatshots"));
  desktoptest::grid_in_use in_use(a.grid);
  desktoptest::app().release();
  desktoptest::app().start();
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return tl::grid_get_status(a.grid).cameras_connected == 32;
  }));
  Q_EMIT desktoptest::app().appSignals().camerasChanged();
  MainWindow* w = desktoptest::app().getWindow();
  w->resize(1366, 700);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QLabel* label = w->findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  desktoptest::fake_prompter prompts;
  prompts.exec_result = QDialog::Accepted;
  desktoptest::app().getActions().cameraFormatAll();
  EXPECT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    Q_EMIT desktoptest::app().appSignals().tick();
    return label->text() == QStringLiteral("Format: 32 cameras failed");
  })) << label->text().toStdString();
  desktoptest::process_events();
  save_window_with_tooltip("statuscorner_format_32_failed", *w, *label);
  QToolTip::hideText();
  w->hide();
  desktoptest::app().release();
}

// The Photos tab after a Clean of this computer: the three photos read
// Deleted, and the corner says what went and what stayed.
TEST_F(DesktopScreenshots, PhotosTabAfterAClean) {
  gridtest::gridnet_t net;
  const std::string dir = tltest::make_temp_dir("cleanshots");
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, dir);
  tltest::write_file(dir + "/notes.txt", "the studio's");
  desktoptest::grid_in_use in_use(a.grid);
  desktoptest::app().release();
  desktoptest::app().start();
  ASSERT_TRUE(modeltest::simulated_rig_shot(net, a, 3));
  Q_EMIT desktoptest::app().appSignals().camerasChanged();
  Q_EMIT desktoptest::app().appSignals().tick();
  MainWindow* w = desktoptest::app().getWindow();
  MainWidget* centre = qobject_cast<MainWidget*>(w->getMainWidget());
  ASSERT_NE(centre, nullptr);
  w->resize(1200, 700);
  centre->tabs()->setCurrentIndex(1);
  desktoptest::fake_prompter prompts;
  prompts.exec_result = QDialog::Accepted;
  desktoptest::app().getActions().nodeCleanLocal();
  net.settle();
  Q_EMIT desktoptest::app().appSignals().tick();
  QLabel* label = w->findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "Clean: 3 photos removed; 1 other file left: notes.txt");
  shoot("tab_photos_after_clean", *w);
  w->hide();
  desktoptest::app().release();
}
