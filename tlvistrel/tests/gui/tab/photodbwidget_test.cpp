// The Photos tab over a real grid: its proxy under the model tester while
// photos arrive and change, the first start's columns and sort, a layout kept
// only once chosen, names cut keeping their number, labels repainted as they
// grow, sizes sorted by their bytes,
// deleted and hidden photos, the menus' entries, activation on any cell of a
// row and the selection it makes the application's.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <mutex>
#include <set>
#include <string>

#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/base/appsignals.h"
#include "gui/shell/actions.h"
#include "gui/tab/photodbwidget.h"
#include "gui/tab/tailkeepingdelegate.h"
#include "tabtest.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridupdate.h"
#include "tltest.h"

namespace {

constexpr int COLUMN_Name = 1;
constexpr int COLUMN_NameAndLocation = 2;
constexpr int COLUMN_Camera = 3;
constexpr int COLUMN_Filesize = 14;
constexpr int COLUMN_Added = 16;

using PhotosTab = tabtest::TabTest;

std::vector<std::string> menu_texts(QWidget& w, const char* button) {
  std::vector<std::string> out;
  QPushButton* b = w.findChild<QPushButton*>(QLatin1String(button));
  if (!b || !b->menu()) return out;
  for (QAction* a : b->menu()->actions()) out.push_back(a->text().toStdString());
  return out;
}

}  // namespace

TEST_F(PhotosTab, FirstStartColumnsSortAndSizes) {
  tl::buffer_clear(options().photodbState);
  PhotoDBWidget w(nullptr);
  testers.watch(w.table()->model());
  QHeaderView* h = w.table()->horizontalHeader();
  int shown = 0;
  for (int i = 0; i < 17; ++i) shown += !h->isSectionHidden(i);
  EXPECT_EQ(shown, 16);
  EXPECT_TRUE(h->isSectionHidden(COLUMN_NameAndLocation));
  EXPECT_FALSE(w.columnsMenu()->actions()[COLUMN_NameAndLocation]->isChecked());
  EXPECT_EQ(h->sortIndicatorSection(), COLUMN_Added);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);

  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelSelection"));
  const uint64_t sizes[] = {10u << 20, 9u << 20, 100u << 20};
  const char* keys[] = {"ten", "nine", "hundred"};
  for (int i = 0; i < 3; ++i) {
    tl::gridphoto_t* p = g.photo(keys[i], nullptr, tl::PHOTOLOCATION_LocalDisk, true);
    p->photo.file_size = sizes[i];
    g.updated(p);
    if (i == 0) {
      EXPECT_EQ(label->text().toStdString(), "1 photo, 0 selected");
    }
  }
  EXPECT_EQ(label->text().toStdString(), "3 photos, 0 selected");
  w.table()->sortByColumn(COLUMN_Filesize, Qt::AscendingOrder);
  std::vector<std::string> order;
  for (int r = 0; r < 3; ++r) order.push_back(modeltest::cell(*w.table()->model(), r, COLUMN_Filesize));
  EXPECT_EQ(order, (std::vector<std::string>{"9.00 MB", "10.00 MB", "100.00 MB"}));
  w.table()->selectRow(1);
  EXPECT_EQ(label->text().toStdString(), "3 photos, 1 selected");
}

// A first start sizes the columns to their titles, then, as photos arrive,
// to the names they show; the user's own width ends it.
TEST_F(PhotosTab, FirstStartColumnsGrowToTheNamesThatArrive) {
  tl::buffer_clear(options().photodbState);
  PhotoDBWidget w(nullptr);
  w.resize(900, 500);
  w.show();
  QTableView* t = w.table();
  QHeaderView* h = t->horizontalHeader();
  const int title = h->sectionSize(COLUMN_Name);
  g.updated(g.photo("VLP_1_a_wedding_in_the_hills_0001", nullptr, tl::PHOTOLOCATION_LocalDisk, true));
  ASSERT_TRUE(desktoptest::wait_for([&] { return t->model()->rowCount() == 1; }));
  const int cell = static_cast<const QAbstractItemView*>(t)->sizeHintForColumn(COLUMN_Name);
  EXPECT_GT(cell, title);
  EXPECT_TRUE(desktoptest::wait_for([&] { return h->sectionSize(COLUMN_Name) >= cell; }))
      << h->sectionSize(COLUMN_Name) << " of " << cell;

  // Narrowed by the user: the fitting ends, and the width stays the user's.
  ASSERT_NE(t->findChild<QObject*>(QStringLiteral("columnFitter")), nullptr);
  h->resizeSection(COLUMN_Name, title);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(t->findChild<QObject*>(QStringLiteral("columnFitter")), nullptr);
  g.updated(
      g.photo("VLP_2_a_wedding_in_the_hills_and_the_party_after_0002", nullptr, tl::PHOTOLOCATION_LocalDisk, true));
  ASSERT_TRUE(desktoptest::wait_for([&] { return t->model()->rowCount() == 2; }));
  EXPECT_EQ(h->sectionSize(COLUMN_Name), title);
}

// A layout nobody chose is not kept: a session that ends before its photos
// came leaves the field empty, so the next start fits the names it shows
// ("VLP_7.jpg" whole); a width the user set is kept and comes back.
TEST_F(PhotosTab, ALayoutNobodyChoseIsNotKeptAndTheNextStartFitsAgain) {
  tl::buffer_clear(options().photodbState);
  {
    PhotoDBWidget w(nullptr);
    w.resize(1024, 768);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
  EXPECT_TRUE(tl::buffer_is_empty(options().photodbState)) << "nothing chosen, nothing kept";
  g.updated(g.photo("VLP_7", nullptr, tl::PHOTOLOCATION_LocalDisk, true));
  int user = 0;
  {
    PhotoDBWidget w(nullptr);
    w.resize(1024, 768);
    w.show();
    QTableView* t = w.table();
    QHeaderView* h = t->horizontalHeader();
    ASSERT_TRUE(desktoptest::wait_for([&] { return t->model()->rowCount() == 1; }));
    const int cell = static_cast<const QAbstractItemView*>(t)->sizeHintForColumn(COLUMN_Name);
    EXPECT_GT(cell, h->sectionSizeHint(COLUMN_Name)) << "the name is wider than the title";
    EXPECT_TRUE(desktoptest::wait_for([&] { return h->sectionSize(COLUMN_Name) >= cell; }))
        << h->sectionSize(COLUMN_Name) << " of " << cell;
    user = h->sectionSize(COLUMN_Name) + 40;
    h->resizeSection(COLUMN_Name, user);  // the user's width
  }
  ASSERT_FALSE(tl::buffer_is_empty(options().photodbState)) << "a width the user set is kept";
  PhotoDBWidget w(nullptr);
  EXPECT_EQ(w.table()->horizontalHeader()->sectionSize(COLUMN_Name), user);
}

// What a cell of the Photos table shows in the room the view gives it.
std::string photostab_shown(QTableView& t, int row, int column) {
  const QModelIndex index = t.model()->index(row, column);
  QStyleOptionViewItem o;
  o.initFrom(&t);
  o.widget = &t;
  o.rect = t.visualRect(index);
  QAbstractItemDelegate* d = t.itemDelegateForColumn(column);
  if (TailKeepingDelegate* tail = qobject_cast<TailKeepingDelegate*>(d)) return tail->shownText(o, index).toStdString();
  return o.fontMetrics.elidedText(index.data().toString(), t.textElideMode(), o.rect.width()).toStdString();
}

// A name too long for its column keeps its end, where the number is, and
// its tooltip holds the whole; the Added column keeps the time; two bodies
// of one model read apart by their labels' middle cut.
TEST_F(PhotosTab, NamesTooLongForTheirColumnKeepWhatTellsThemApart) {
  tl::gridcamera_t* cams[2];
  for (int i = 0; i < 2; ++i) {
    cams[i] = g.camera("body" + std::to_string(i), tl::CAMERASTATUS_Ready, g.local());
    g.rename(cams[i], "Nikon D5300");
    tl::string_setf(cams[i]->camera.serial_number, "0_%d", 16 + i);
  }
  for (int i = 0; i < 10; ++i)
    g.updated(g.photo("VLP_Smith_wedding_" + std::to_string(995 + i), cams[i % 2], tl::PHOTOLOCATION_LocalDisk, true));
  PhotoDBWidget w(nullptr);
  w.resize(1024, 768);
  QTableView* t = w.table();
  ASSERT_EQ(t->model()->rowCount(), 10);
  const QFontMetrics fm = t->fontMetrics();
  QHeaderView* h = t->horizontalHeader();
  h->resizeSection(COLUMN_Name, fm.horizontalAdvance(QStringLiteral("VLP_Smith_wedding_1004.jpg")) / 2);
  h->resizeSection(COLUMN_Camera, fm.horizontalAdvance(QString::fromUtf8("Nikon D5300 · 6")) * 2 / 3);
  h->resizeSection(COLUMN_Added, fm.horizontalAdvance(QStringLiteral("20261217 22:30:01.123")) * 4 / 5);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  std::set<std::string> names, cameras;
  for (int r = 0; r < 10; ++r) {
    const QModelIndex name = t->model()->index(r, COLUMN_Name);
    const std::string whole = name.data().toString().toStdString();
    const std::string shown = photostab_shown(*t, r, COLUMN_Name);
    EXPECT_NE(shown, whole) << "the column is narrower than the name";
    const std::string number = whole.substr(whole.rfind('_') + 1);  // "995.jpg" .. "1004.jpg"
    EXPECT_TRUE(QString::fromStdString(shown).endsWith(QString::fromStdString(number))) << shown;
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString().toStdString(), whole);
    names.insert(shown);
    cameras.insert(photostab_shown(*t, r, COLUMN_Camera));
    const std::string added = t->model()->index(r, COLUMN_Added).data().toString().toStdString();
    const std::string time = added.substr(added.find(' ') + 1);
    const std::string shown_added = photostab_shown(*t, r, COLUMN_Added);
    EXPECT_TRUE(QString::fromStdString(shown_added).endsWith(QString::fromStdString(time))) << shown_added;
  }
  EXPECT_EQ(names.size(), 10u) << "each name cut, each its own";
  EXPECT_EQ(cameras.size(), 2u) << "each body's label cut, each its own";
  EXPECT_FALSE(t->model()->index(0, COLUMN_Camera).data(Qt::ToolTipRole).isValid());
}

// A second camera of a name lengthens the first one's label: its photos'
// Camera cells are repainted with it.
TEST_F(PhotosTab, CameraCellsRepaintWhenTheirLabelsGrow) {
  tl::gridcamera_t* first = g.camera("body0", tl::CAMERASTATUS_Ready, g.local());
  g.rename(first, "Nikon D5300");
  tl::string_set(first->camera.serial_number, "0_16");
  g.updated(first, tl::CAMERAUPDATEFLAG_Metadata);
  g.updated(g.photo("VLP_0001", first, tl::PHOTOLOCATION_LocalDisk, true));
  PhotoDBWidget w(nullptr);
  testers.watch(w.table()->model());
  QAbstractItemModel* m = w.table()->model();
  ASSERT_EQ(m->rowCount(), 1);
  const QString before = m->index(0, COLUMN_Camera).data().toString();
  EXPECT_EQ(before.toStdString(), "Nikon D5300");
  QSignalSpy repainted(m, &QAbstractItemModel::dataChanged);
  tl::gridcamera_t* second = g.camera("body1", tl::CAMERASTATUS_Ready, g.local());
  g.rename(second, "Nikon D5300");
  tl::string_set(second->camera.serial_number, "0_17");
  g.updated(second, tl::CAMERAUPDATEFLAG_Metadata);
  ASSERT_TRUE(desktoptest::wait_for([&] {
    for (const QList<QVariant>& args : repainted) {
      const QModelIndex a = args[0].toModelIndex(), b = args[1].toModelIndex();
      if (a.row() <= 0 && b.row() >= 0 && a.column() <= COLUMN_Camera && b.column() >= COLUMN_Camera) return true;
    }
    return false;
  })) << "the Camera column was not repainted";
  EXPECT_NE(m->index(0, COLUMN_Camera).data().toString(), before);
}

TEST_F(PhotosTab, DeletedShownHiddenNotUntilAsked) {
  PhotoDBWidget w(nullptr);
  testers.watch(w.table()->model());
  tl::gridphoto_t* deleted = g.photo("gone", nullptr, tl::PHOTOLOCATION_Deleted, false);
  tl::gridphoto_t* hidden = g.photo("hid", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  g.photo("card", nullptr, tl::PHOTOLOCATION_Camera, false);
  hidden->photo.is_hidden = true;
  g.updated(hidden);
  g.updated(deleted);
  EXPECT_EQ(w.table()->model()->rowCount(), 2);
  w.findChild<QCheckBox*>(QStringLiteral("checkShowHidden"))->click();
  EXPECT_EQ(w.table()->model()->rowCount(), 3);
  w.findChild<QCheckBox*>(QStringLiteral("checkShowDeleted"))->click();
  EXPECT_EQ(w.table()->model()->rowCount(), 2);
}

TEST_F(PhotosTab, MenusOfTheButtons) {
  PhotoDBWidget w(nullptr);
  using strings = std::vector<std::string>;
  EXPECT_EQ(menu_texts(w, "buttonDelete"), (strings{"Delete selected photos", "Delete all photos"}));
  EXPECT_EQ(menu_texts(w, "buttonHide"),
            (strings{"Hide selected photos", "Hide all photos", "Unhide selected photos", "Unhide all photos"}));
  EXPECT_EQ(menu_texts(w, "buttonDownload"), (strings{"Download selected photos", "Download all photos"}));
  EXPECT_EQ(menu_texts(w, "buttonRestore"), (strings{"Restore photos from previous sessions"}));
  EXPECT_EQ(menu_texts(w, "buttonTransfer"), (strings{"Transfer selected photos", "Transfer all photos"}));
  EXPECT_EQ(menu_texts(w, "buttonShowColumns").size(), 17u);
  EXPECT_EQ(menu_texts(w, "buttonShowColumns")[16], "Added");
}

// A double click or Return on any cell of a row acts on its photo: one still
// on its card is downloaded (not only from the Location column).
TEST_F(PhotosTab, ActivationOnAnyCellDownloads) {
  PhotoDBWidget w(nullptr);
  w.resize(1000, 400);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  tl::gridcamera_t* cam = g.camera("cam", tl::CAMERASTATUS_Ready, g.local());
  tl::gridphoto_t* p = g.photo("card", cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridnode_link_photo(*g.local(), p);
  g.updated(p);
  QTableView* table = w.table();
  for (int column : {3, 14}) {
    SCOPED_TRACE(column);
    g.received(tl::GRIDMSG_Download);
    {
      std::lock_guard<std::mutex> lock(g.a->stub.mutex);
      g.a->stub.requests.clear();
    }
    const QRect cell = table->visualRect(table->model()->index(0, column));
    ASSERT_TRUE(cell.isValid());
    desktoptest::double_click(*table->viewport(), cell.center());
    EXPECT_EQ(g.received(tl::GRIDMSG_Download).size(), 1u);
  }
  table->setCurrentIndex(table->model()->index(0, 5));
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(g.received(tl::GRIDMSG_Download).size(), 2u);
}

// The rows selected in the table are the application-wide photo selection
// (what Run Script passes on): one row a Single, two a Multiple.
TEST_F(PhotosTab, SelectionIsTheApplicationsToo) {
  PhotoDBWidget w(nullptr);
  tl::gridphoto_t* a = g.photo("a", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  g.photo("b", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  Actions& wide = app.app().getActions();
  w.table()->selectRow(0);
  EXPECT_EQ(wide.photoSelection().mode, tl::PHOTOSELECTION_Single);
  EXPECT_EQ(wide.photo(), a);
  w.table()->selectAll();
  EXPECT_EQ(wide.photoSelection().mode, tl::PHOTOSELECTION_Multiple);
  EXPECT_EQ(tl::array_size(wide.photoSelection().photos), 2u);
  w.table()->clearSelection();
  EXPECT_EQ(wide.photoSelection().mode, tl::PHOTOSELECTION_Single);
  EXPECT_EQ(wide.photo(), nullptr);
}

namespace {

tl::gridphoto_t* photo_at(QTableView* table, int row) {
  return table->model()->index(row, 0).data(Qt::UserRole).value<tl::gridphoto_t*>();
}

}  // namespace

// The Hide menu's items for the selected photos follow the photo menu's
// rule: one photo by whether it is hidden, several always, none never.
TEST_F(PhotosTab, HideMenuItemsFollowThePhotoMenusRule) {
  PhotoDBWidget w(nullptr);
  tl::gridphoto_t* shown = g.photo("shown", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* hidden = g.photo("hidden", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  hidden->photo.is_hidden = true;
  g.updated(hidden);
  w.findChild<QCheckBox*>(QStringLiteral("checkShowHidden"))->click();
  QTableView* table = w.table();
  ASSERT_EQ(table->model()->rowCount(), 2);
  QMenu* menu = w.findChild<QPushButton*>(QStringLiteral("buttonHide"))->menu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const char* what;
    std::vector<tl::gridphoto_t*> selected;
    bool hide, unhide;
  } rows[] = {
      {"a photo that is not hidden", {shown}, true, false},
      {"a hidden photo", {hidden}, false, true},
      {"both", {shown, hidden}, true, true},
      {"none", {}, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    table->clearSelection();
    for (int r = 0; r < table->model()->rowCount(); ++r)
      for (tl::gridphoto_t* p : row.selected)
        if (photo_at(table, r) == p)
          table->selectionModel()->select(table->model()->index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions()[0]->isEnabled(), row.hide);
    EXPECT_TRUE(menu->actions()[1]->isEnabled()) << "Hide all";
    EXPECT_EQ(menu->actions()[2]->isEnabled(), row.unhide);
    EXPECT_TRUE(menu->actions()[3]->isEnabled()) << "Unhide all";
  }
}

// A button whose menu runs a command is drawn as at rest when the command
// runs (a confirmation asks, a message says there was nothing to do), and
// after; Delete all photos asks about all photos, the selected ones about
// those.
TEST_F(PhotosTab, AMenusButtonIsUpWhileItsCommandRuns) {
  desktoptest::fake_prompter prompts;
  PhotoDBWidget w(nullptr);
  w.resize(1000, 400);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  g.photo("one", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  g.photo("two", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  w.table()->selectAll();
  const struct {
    const char* button;
    int item;
    const char* asks;  // the delete dialog's line, or null
  } rows[] = {
      {"buttonDelete", 1, "This will delete all 2 photos."},
      {"buttonDelete", 0, "This will delete the 2 selected photos."},
      {"buttonHide", 0, nullptr},
      {"buttonRestore", 0, nullptr},
      {"buttonDownload", 1, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.button) + " " + std::to_string(row.item));
    QPushButton* button = w.findChild<QPushButton*>(QLatin1String(row.button));
    ASSERT_TRUE(button && button->menu());
    const QImage rest = button->grab().toImage();
    auto pressed = [&] { return button->isDown() || button->grab().toImage() != rest; };
    std::string asked;
    bool pressed_asking = false, pressed_after = true;
    prompts.on_exec = [&](QDialog& d) {
      if (QLabel* line = d.findChild<QLabel*>(QStringLiteral("label_2"))) asked = line->text().toStdString();
      pressed_asking = pressed();
      return int(QDialog::Rejected);
    };
    QAction* item = button->menu()->actions()[row.item];
    // Queued after the command's own call: just after the command.
    QMetaObject::Connection c = QObject::connect(
        item, &QAction::triggered, button, [&] { pressed_after = pressed(); }, Qt::QueuedConnection);
    QTimer::singleShot(0, [&] {
      QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_EQ(open, button->menu());
      open->setActiveAction(item);
      QTest::keyClick(open, Qt::Key_Return);
    });
    button->showMenu();
    desktoptest::process_events();
    QObject::disconnect(c);
    EXPECT_FALSE(pressed_asking);
    EXPECT_FALSE(pressed_after);
    EXPECT_EQ(asked, row.asks ? row.asks : "");
  }
}

// A Clean of this computer on three photos simulated cameras saved: the
// cleaned photos read Deleted in the Photos tab, after a Refresh too, and
// leave it once deleted photos are not shown; the corner's note says what
// went and what stayed.
TEST(PhotosTabAfterAClean, TheCleanedPhotosReadDeleted) {
  modeltest::icons icons;
  gridtest::gridnet_t net;
  const std::string dir = tltest::make_temp_dir("cleaned");
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, dir);
  tltest::write_file(dir + "/notes.txt", "the studio's");
  desktoptest::grid_in_use in_use(a.grid);
  modeltest::started_app started;
  ASSERT_TRUE(modeltest::simulated_rig_shot(net, a, 3));
  PhotoDBWidget w(nullptr);
  QAbstractItemModel* rows = w.table()->model();
  ASSERT_EQ(rows->rowCount(), 3);
  auto locations = [&] {
    std::multiset<std::string> out;
    for (int r = 0; r < rows->rowCount(); ++r) out.insert(rows->index(r, 0).data().toString().toStdString());
    return out;
  };
  EXPECT_EQ(locations(), (std::multiset<std::string>{"Local Disk", "Local Disk", "Local Disk"}));

  std::vector<std::string> status;
  QMetaObject::Connection told = QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusMessage,
                                                  [&status](const char* text) { status.push_back(text); });
  desktoptest::fake_prompter prompts;
  prompts.exec_result = QDialog::Accepted;
  Actions actions;
  actions.nodeCleanLocal();
  net.settle();
  EXPECT_EQ(prompts.count("exec"), 1u);
  EXPECT_EQ(status, std::vector<std::string>{"Clean: 3 photos removed; 1 other file left: notes.txt"});
  EXPECT_EQ(tltest::read_file(dir + "/notes.txt"), "the studio's");
  EXPECT_EQ(locations(), (std::multiset<std::string>{"Deleted", "Deleted", "Deleted"}));
  QToolButton* refresh = w.findChild<QToolButton*>(QStringLiteral("buttonRefresh"));
  ASSERT_NE(refresh, nullptr);
  refresh->click();
  EXPECT_EQ(locations(), (std::multiset<std::string>{"Deleted", "Deleted", "Deleted"}));
  w.findChild<QCheckBox*>(QStringLiteral("checkShowDeleted"))->click();
  EXPECT_EQ(rows->rowCount(), 0);
  QObject::disconnect(told);
}
