// The Recent Photos panel as a person uses it: which photos it lists, Return
// or a double click on a photo (the shown column) downloading one still on
// its card and viewing one here, the selection shown in the photo display
// and never in the desktop's viewer, and the selection it makes the
// application-wide one; a burst of new photos followed with one scroll at
// the end of the tick that brought them, not one per row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "appcontext.h"
#include "gui/app/guiapplication.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/dock/photolist.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/grid/gridmsg.h"
#include "tltest.h"

namespace {

class RecentPhotos : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  tl::gridcamera_t* cam = nullptr;
  std::string viewer;  // a stand-in for the desktop's viewer
  std::string opened;  // what it was asked to open, a line each
  bool display_was = true;

  void SetUp() override {
    cam = g.camera("cam", tl::CAMERASTATUS_Ready, g.local());
    const std::string dir = tltest::make_temp_dir("recentphotos");
    viewer = dir + "/viewer.sh";
    opened = dir + "/opened.txt";
    tltest::write_file(viewer, "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n");
    ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
    launcher_set_opener(viewer.c_str());
    appcontext_scope ctx;
    display_was = appcontext_options(ctx)->enablePhotoDisplay;
    viewer_was = gui_photo_viewer();
  }
  void TearDown() override {
    launcher_set_opener(nullptr);
    gui_set_photo_viewer(viewer_was);
    appcontext_scope ctx;
    appcontext_options(ctx)->enablePhotoDisplay = display_was;
  }
  // As a start with the option on or off makes it: the display, and the
  // viewer it hands the context, are there or not.
  void set_display(bool on) {
    {
      appcontext_scope ctx;
      appcontext_options(ctx)->enablePhotoDisplay = on;
    }
    gui_set_photo_viewer(on ? displayed_viewer() : guiphotoviewer_t{nullptr, nullptr});
  }
  guiphotoviewer_t displayed_viewer() {
    return {[](void* user, tl::gridphoto_t* p) { static_cast<std::vector<tl::gridphoto_t*>*>(user)->push_back(p); },
            &displayed};
  }
  std::vector<tl::gridphoto_t*> displayed;
  guiphotoviewer_t viewer_was{nullptr, nullptr};
  tl::gridphoto_t* photo(const std::string& key, tl::photolocation_t where, bool saved) {
    tl::gridphoto_t* p = g.photo(key, cam, where, saved);
    tl::gridnode_link_photo(*g.local(), p);
    tl::filename_set(p->photo.file, ("/nonexistent/" + key + ".jpg").c_str());
    g.updated(p);
    return p;
  }
  std::vector<std::string> listed(PhotoList& list) {
    std::vector<std::string> out;
    QAbstractItemModel* m = list.list()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      out.push_back(m->index(r, list.list()->modelColumn()).data().toString().toStdString());
    return out;
  }
  // Selects the row and presses Return on it, as a person does.
  void press_return(PhotoList& list, int row) {
    QListView* view = list.list();
    view->setCurrentIndex(view->model()->index(row, view->modelColumn()));
    QTest::keyClick(view, Qt::Key_Return);
  }
  std::string viewer_opened() { return std::filesystem::exists(opened) ? tltest::read_file(opened) : std::string(); }
};

TEST(PhotoList, ABurstOfPhotosScrollsOnceAtTheEndOfTheTick) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  PhotoList list;
  list.resize(200, 200);
  list.show();
  QListView* view = list.list();
  int moves = 0;
  QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, [&] { ++moves; });
  for (int i = 0; i < 100; ++i) g.photo("burst" + std::to_string(i), nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  ASSERT_EQ(list.model().rowCount(), 100);
  // No events between: the application's own timer would end a tick.
  EXPECT_EQ(moves, 0) << "the list scrolled before the tick ended";
  Q_EMIT started.app().appSignals().tickEnd();
  EXPECT_EQ(moves, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  // A tick without new rows leaves the list where the person put it.
  view->verticalScrollBar()->setValue(0);
  Q_EMIT started.app().appSignals().tickEnd();
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

}  // namespace

// Every photo that is neither hidden nor deleted, those still on a card
// among them, in the order they came.
TEST_F(RecentPhotos, ListsWhatIsNeitherHiddenNorDeleted) {
  PhotoList list;
  photo("here", tl::PHOTOLOCATION_LocalDisk, true);
  photo("card", tl::PHOTOLOCATION_Camera, false);
  photo("gone", tl::PHOTOLOCATION_Deleted, false);
  tl::gridphoto_t* hidden = photo("hidden", tl::PHOTOLOCATION_LocalDisk, true);
  hidden->photo.is_hidden = true;
  g.updated(hidden);
  photo("last", tl::PHOTOLOCATION_Camera, false);
  EXPECT_EQ(listed(list), (std::vector<std::string>{"here.jpg", "card.jpg", "last.jpg"}));
}

// Return on a photo still on its card asks its camera for it; once it is
// here, Return views it, which without a photo display shows nothing and
// says so in the status corner (no other program opens); a double click does
// the same.
TEST_F(RecentPhotos, ActivationDownloadsThenViews) {
  set_display(false);
  PhotoList list;
  list.resize(240, 300);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  tl::gridphoto_t* p = photo("shot", tl::PHOTOLOCATION_Camera, false);
  g.received(tl::GRIDMSG_Download);
  {
    std::lock_guard<std::mutex> lock(g.a->stub.mutex);
    g.a->stub.requests.clear();
  }

  press_return(list, 0);
  EXPECT_EQ(g.received(tl::GRIDMSG_Download).size(), 1u);
  EXPECT_EQ(list.actions()->photo(), p);

  p->photo.location = tl::PHOTOLOCATION_LocalDisk;
  p->is_saved = true;
  g.updated(p);
  tltest::log_capture log;
  std::vector<std::string> notes;
  QObject::connect(&started.app().appSignals(), &AppSignals::statusMessage, &list,
                   [&notes](const char* text) { notes.push_back(text); });
  press_return(list, 0);
  EXPECT_FALSE(log.contains("viewing: shot.jpg"));
  EXPECT_EQ(notes, std::vector<std::string>{"Photo display is off (Options, then restart)"});
  desktoptest::process_events();
  EXPECT_EQ(viewer_opened(), "") << "no other program opens the photo";

  set_display(true);
  QListView* view = list.list();
  const QRect cell = view->visualRect(view->model()->index(0, view->modelColumn()));
  desktoptest::double_click(*view->viewport(), cell.center());
  EXPECT_TRUE(log.contains("viewing: shot.jpg"));
  EXPECT_EQ(displayed, std::vector<tl::gridphoto_t*>{p});
  EXPECT_EQ(g.received(tl::GRIDMSG_Download).size(), 1u) << "nothing more to download";
}

// Moving through the list with the photo display off opens nothing: the
// viewer waits for an activation. With the display on, a selected photo is
// shown there.
TEST_F(RecentPhotos, SelectionShowsInTheDisplayOnly) {
  tl::gridphoto_t* a = photo("a", tl::PHOTOLOCATION_LocalDisk, true);
  photo("b", tl::PHOTOLOCATION_LocalDisk, true);
  photo("c", tl::PHOTOLOCATION_LocalDisk, true);
  set_display(false);
  {
    PhotoList list;
    tltest::log_capture log;
    for (int row = 0; row < 3; ++row) list.list()->setCurrentIndex(list.list()->model()->index(row, 2));
    EXPECT_FALSE(log.contains("viewing:"));
    desktoptest::process_events();
    EXPECT_EQ(viewer_opened(), "");
  }
  set_display(true);
  PhotoList list;
  QSignalSpy shown(list.actions(), &Actions::viewPhoto);
  list.list()->setCurrentIndex(list.list()->model()->index(0, 2));
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].value<tl::gridphoto_t*>(), a);
  EXPECT_EQ(viewer_opened(), "");
}

// The photo selected here is the application-wide photo selection, which
// Run Script passes on; the list's own selection stays its own.
TEST_F(RecentPhotos, SelectionIsTheApplicationsToo) {
  set_display(false);
  photo("a", tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* b = photo("b", tl::PHOTOLOCATION_Camera, false);
  PhotoList list;
  Actions& app = started.app().getActions();
  QSignalSpy changed(&app, &Actions::photoSelectionChanged);
  list.list()->setCurrentIndex(list.list()->model()->index(1, 2));
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(app.photoSelection().mode, tl::PHOTOSELECTION_Single);
  EXPECT_EQ(app.photo(), b);
  EXPECT_NE(list.actions(), &app);
}
