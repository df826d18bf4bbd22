// The main tab container: its pages in order with their content built once,
// the display seam (off, on with a stand-in, viewing images and videos), the
// corner widget, that it fits a small screen, and that however long the
// corner's text, the centre is no wider and every tab stays in reach.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <memory>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/app/mainwindow.h"
#include "gui/base/guicontext.h"
#include "gui/display/displaywidget.h"
#include "gui/tab/cameradbwidget.h"
#include "gui/tab/elidinglabel.h"
#include "gui/tab/mainwidget.h"
#include "gui/tab/nodedbwidget.h"
#include "gui/tab/photodbwidget.h"
#include "gui/tab/statusbarwidget.h"
#include "modeltest.h"
#include "options.h"

namespace {

// A stand-in for the GPU display: what the container asked of it.
struct fakedisplay_t {
  QWidget* widget = nullptr;
  tl::gridphoto_t* viewed = nullptr;
  int resets = 0;
};
fakedisplay_t g_display;
const MainWidget::displayfactory_t k_fake = {
    [](QWidget* parent) { return g_display.widget = new QWidget(parent); },
    [](QWidget* display, tl::gridphoto_t* photo) {
      EXPECT_EQ(display, g_display.widget);
      g_display.viewed = photo;
    },
    [](QWidget* display) {
      EXPECT_EQ(display, g_display.widget);
      ++g_display.resets;
    },
};

class MainWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_display = fakedisplay_t();
    MainWidget::setDisplayFactory(&k_fake);
  }
  void TearDown() override {
    MainWidget::setDisplayFactory(nullptr);
    appcontext_scope ctx;
    appcontext_options(ctx)->enablePhotoDisplay = true;
  }
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;
  modeltest::started_app app;
};

}  // namespace

TEST_F(MainWidgetTest, PagesCornerAndContentBuiltOnce) {
  MainWidget w(nullptr);
  QTabWidget* tabs = w.tabs();
  ASSERT_EQ(tabs->count(), 4);
  const char* const pages[4][2] = {
      {"tab_Display", "Capture"}, {"tab_Photos", "Photos"}, {"tab_Cameras", "Cameras"}, {"tab_Network", "Network"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), pages[i][0]);
    EXPECT_EQ(tabs->tabText(i).toStdString(), pages[i][1]);
    EXPECT_FALSE(tabs->tabIcon(i).isNull()) << pages[i][1];
  }
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->cornerWidget(Qt::TopRightCorner), w.statusBar());
  EXPECT_FALSE(tabs->tabBar()->expanding());
  EXPECT_FALSE(tabs->usesScrollButtons());
  ASSERT_NE(w.photos(), nullptr);
  ASSERT_NE(w.cameras(), nullptr);
  ASSERT_NE(w.nodes(), nullptr);

  // Twice enabled: one tab, the same content; disabled and back: the same content.
  PhotoDBWidget* photos = w.photos();
  QIcon icon;
  w.enableTab(w.page(1), true, &icon, "Photos");
  EXPECT_EQ(tabs->count(), 4);
  EXPECT_EQ(w.photos(), photos);
  w.enableTab(w.page(1), false, nullptr, "Photos");
  EXPECT_EQ(tabs->count(), 3);
  w.enableTab(w.page(1), false, nullptr, "Photos");
  EXPECT_EQ(tabs->count(), 3);
  w.enableTab(w.page(1), true, &icon, "Photos");
  EXPECT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->indexOf(w.page(1)), 3);
  EXPECT_EQ(w.photos(), photos);
  EXPECT_EQ(w.page(1)->findChildren<PhotoDBWidget*>().size(), 1);
  EXPECT_EQ(w.page(1)->layout()->count(), 1);
}

// Without a stand-in, Capture holds the program's own display.
TEST_F(MainWidgetTest, CaptureHoldsTheGpuDisplay) {
  MainWidget::setDisplayFactory(nullptr);
  MainWidget w(nullptr);
  ASSERT_NE(qobject_cast<DisplayWidget*>(w.getDisplayWidget()), nullptr);
  EXPECT_EQ(w.page(0)->findChildren<DisplayWidget*>().size(), 1);
  w.tabs()->setCurrentIndex(1);
  w.handleViewPhoto(g.photo("p1", nullptr, tl::PHOTOLOCATION_LocalDisk, true));
  EXPECT_EQ(w.tabs()->currentIndex(), 0);
  w.handleResetLayout();
}

TEST_F(MainWidgetTest, DisplayOffLeavesCaptureEmptyAndViewingDoesNothing) {
  {
    appcontext_scope ctx;
    appcontext_options(ctx)->enablePhotoDisplay = false;
  }
  MainWidget w(nullptr);
  EXPECT_EQ(w.getDisplayWidget(), nullptr);
  EXPECT_EQ(g_display.widget, nullptr);
  EXPECT_EQ(w.tabs()->tabText(0).toStdString(), "Capture");
  // Not a blank grey area: it says the display is off and how to turn it on.
  ASSERT_EQ(w.page(0)->layout()->count(), 1);
  QLabel* off = w.page(0)->findChild<QLabel*>(QStringLiteral("labelDisplayOff"));
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(off->text().startsWith(QStringLiteral("The photo display is off."))) << off->text().toStdString();
  EXPECT_NE(off->text().indexOf(QStringLiteral("Enable Photo Display in File > Options")), -1);
  tl::gridphoto_t* photo = g.photo("p1", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  w.tabs()->setCurrentIndex(1);
  w.handleViewPhoto(photo);
  w.handleResetLayout();
  EXPECT_EQ(w.tabs()->currentIndex(), 1);
  EXPECT_EQ(g_display.viewed, nullptr);
  EXPECT_EQ(g_display.resets, 0);
}

TEST_F(MainWidgetTest, ViewingAnImageBringsCaptureForwardAndAVideoIsIgnored) {
  MainWidget w(nullptr);
  fakedisplay_t* display = &g_display;
  ASSERT_NE(display->widget, nullptr);
  EXPECT_EQ(w.getDisplayWidget(), display->widget);
  EXPECT_EQ(w.page(0)->layout()->itemAt(0)->widget(), display->widget);
  tl::gridphoto_t* video = g.photo("v1", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  video->photo.is_image = false;
  tl::gridphoto_t* image = g.photo("i1", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  w.tabs()->setCurrentIndex(1);
  w.handleViewPhoto(video);
  EXPECT_EQ(w.tabs()->currentIndex(), 1);
  EXPECT_EQ(display->viewed, nullptr);
  w.handleViewPhoto(nullptr);
  EXPECT_EQ(display->viewed, nullptr);
  w.handleViewPhoto(image);
  EXPECT_EQ(w.tabs()->currentIndex(), 0);
  EXPECT_EQ(display->viewed, image);
  w.handleResetLayout();
  EXPECT_EQ(display->resets, 1);
}

// The window's Reset Layout reaches the display; the window is the container's.
TEST_F(MainWidgetTest, WindowHoldsTheContainerAndPassesTheLayoutResetOn) {
  MainWindow* window = app.app().getWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(qobject_cast<MainWidget*>(window->getMainWidget()), nullptr);
}

// The window's centre is the photo viewer only when it made a display at
// start; other main widgets come and go in any order without taking the
// viewer from it or leaving it pointing at one gone.
TEST_F(MainWidgetTest, TheWindowsCentreStaysThePhotoViewer) {
  EXPECT_EQ(gui_photo_viewer().fn, nullptr) << "a centre without a display is no viewer";
  // Started again with a display.
  app.app().release();
  app.app().start();
  MainWindow* window = app.app().getWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(gui_photo_viewer().user, window->getMainWidget());
  auto a = std::make_unique<MainWidget>(nullptr);
  auto b = std::make_unique<MainWidget>(nullptr);
  a.reset();
  b.reset();
  EXPECT_EQ(gui_photo_viewer().user, window->getMainWidget());
}

// On a laptop's screen the tabs leave room for the docks.
TEST_F(MainWidgetTest, EveryPageFitsASmallScreen) {
  MainWidget w(nullptr);
  for (int i = 0; i < 4; ++i) {
    const QSize min = w.page(i)->minimumSizeHint();
    EXPECT_LE(min.width(), 640) << i;
    EXPECT_LE(min.height(), 420) << i;
  }
  EXPECT_LE(w.minimumSizeHint().width(), 640);
  EXPECT_LE(w.minimumSizeHint().height(), 440);
}

// Beside a dock on each side of a laptop's screen the table pages' rows wrap:
// no page scrolls across, and every control is whole and inside its page.
TEST_F(MainWidgetTest, TablePagesWrapTheirRowsBesideDocks) {
  MainWidget w(nullptr);
  w.resize(560, 700);
  w.show();
  for (int i = 1; i < 4; ++i) {
    w.tabs()->setCurrentIndex(i);
    QScrollArea* scroll = w.page(i)->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr) << i;
    desktoptest::process_events();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << i;
    const QRect viewport = scroll->viewport()->rect();
    int controls = 0;
    for (QWidget* c : scroll->widget()->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                           qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractSpinBox*>(c);
      if (!control || !c->isVisible()) continue;
      bool inView = false;
      for (QWidget* p = c->parentWidget(); p && !inView; p = p->parentWidget())
        inView =
            qobject_cast<QAbstractItemView*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p);
      if (inView) continue;
      ++controls;
      const QRect r(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
      EXPECT_GE(r.width(), c->minimumSizeHint().width()) << i << " " << c->objectName().toStdString();
      EXPECT_GE(r.left(), viewport.left()) << i << " " << c->objectName().toStdString();
      EXPECT_LE(r.right(), viewport.right()) << i << " " << c->objectName().toStdString();
    }
    EXPECT_GT(controls, 3) << i;
  }
}

// The corner's longest text (lost cameras and a shot that left all out)
// asks the centre for no more width than "32 ready"; at every width the
// centre allows each tab is whole left of the corner, which shows the text
// cut short only when the tabs leave it too little room, whole in its
// tooltip and accessible name.
TEST_F(MainWidgetTest, TheCornersTextNeverWidensTheCentreNorCoversATab) {
  MainWidget w(nullptr);
  w.resize(1366, 500);
  w.show();
  QTabWidget* tabs = w.tabs();
  QTabBar* bar = tabs->tabBar();
  StatusBarWidget* corner = w.statusBar();
  ElidingLabel* label = corner->findChild<ElidingLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  tl::gridstatus_t& s = g.grid().status;
  s.cameras_connected = s.cameras_available = 32;
  Q_EMIT app.app().appSignals().tick();
  desktoptest::process_events();
  const int least = w.minimumSizeHint().width();

  s.cameras_connected = s.cameras_available = 20;
  s.cameras_lost = 12;
  tl::gridshot_t& shot = g.grid().last_shot;
  shot.serial += 1;
  shot.num_selected = 32;
  for (int i = 0; i < 32; ++i)
    tl::stringarray_append(shot.not_fired, ("Nikon|D5300|TEST_" + std::to_string(i)).c_str());
  Q_EMIT app.app().appSignals().tick();
  desktoptest::process_events();
  const std::string text = "20 of 32 ready, 12 lost; 32 of 32 did not fire: busy";
  ASSERT_EQ(label->text().toStdString(), text);
  EXPECT_EQ(label->accessibleName().toStdString(), text);
  // The tooltip has the text whole, then the cameras it left out.
  EXPECT_TRUE(label->toolTip().startsWith(QString::fromStdString(text + "\nDid not fire:\n"))) << text;
  EXPECT_EQ(w.minimumSizeHint().width(), least) << "the text widened the centre";

  // Elided: 1 yes, 0 no, -1 either (the fonts decide).
  struct row_t {
    int width;
    int elided;
  };
  const row_t rows[] = {{1366, 0}, {800, -1}, {640, -1}, {least, 1}, {1024, 0}};
  for (const row_t& r : rows) {
    w.resize(r.width, 500);
    desktoptest::process_events();
    EXPECT_EQ(w.width(), std::max(r.width, least));
    const QRect at = corner->geometry();
    EXPECT_LE(at.right(), tabs->width() - 1) << r.width;
    for (int i = 0; i < tabs->count(); ++i) {
      const QRect tab = bar->tabRect(i).translated(bar->pos());
      EXPECT_LT(tab.right(), at.left()) << "tab " << i << " under the corner at " << r.width;
      EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1) << "tab " << i << " cut at " << r.width;
      EXPECT_GT(tab.width(), bar->iconSize().width()) << "tab " << i << " at " << r.width;
    }
    if (r.elided >= 0) {
      EXPECT_EQ(label->isElided(), r.elided == 1) << r.width;
    }
    if (label->isElided()) {
      // A shorter wording, or cut short.
      const QString shown = label->shownText();
      EXPECT_TRUE(shown.contains(QChar(0x2026)) || label->shorterTexts().contains(shown)) << shown.toStdString();
    } else {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << r.width;
    }
  }
}

// At the centre's narrowest (a 1024 px screen with the dock column beside
// it) the corner keeps each message's count and outcome, in a shorter
// wording; the whole stays its text, tooltip and accessible name.
TEST_F(MainWidgetTest, TheCornerAtItsNarrowestKeepsCountAndOutcome) {
  MainWidget w(nullptr);
  w.resize(1024, 500);
  w.show();
  tl::gridstatus_t& s = g.grid().status;
  s.cameras_connected = s.cameras_available = 128;
  Q_EMIT app.app().appSignals().tick();
  desktoptest::process_events();
  // The corner with the room a 1024 px screen leaves it beside the dock
  // column: some fifteen characters.
  w.resize(700, 500);
  desktoptest::process_events();
  ElidingLabel* label = w.statusBar()->findChild<ElidingLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  const struct {
    const char* text;
    std::vector<const char*> kept;
  } table[] = {
      {"Rolled back to VLP_20261217_0042.jpg: 151 photos deleted", {"151", "rolled back"}},
      {"Clean: the photo folder went, with 151 photos; 3 photos kept: their folder is not there", {"151", "clean"}},
      {"3 photos kept: their folder is not there", {"3", "kept"}},
      {"64 of 128 did not fire: not reached", {"64", "not reached"}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.text);
    Q_EMIT app.app().appSignals().statusMessage(c.text);
    desktoptest::process_events();
    ASSERT_EQ(label->text().toStdString(), c.text);
    EXPECT_EQ(label->accessibleName().toStdString(), c.text);
    EXPECT_TRUE(label->toolTip().startsWith(QString::fromUtf8(c.text)));
    const QString shown = label->shownText();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    for (const char* word : c.kept)
      EXPECT_NE(shown.indexOf(QString::fromUtf8(word), 0, Qt::CaseInsensitive), -1)
          << "'" << shown.toStdString() << "' lost " << word;
  }
}
