// The seven docks of the main window: their panels' widgets by name, class,
// text or tooltip and accessible name; icon-only buttons named for a screen
// reader; the title bars; the Display menu's toggles both ways; and the
// trigger panel's enable states.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <string>

#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/dock/docktitle.h"
#include "gui/dock/triggercontrols.h"
#include "modeltest.h"
#include "tl/grid/gridmsg.h"

namespace {

// One row of the panel check below. A null text or accessible field skips that comparison, so such
// a row still checks that the widget exists and has the right class.
struct widget_case_t {
  const char* name;
  const char* cls;
  const char* text;        // text, title or tooltip; null: not checked
  const char* accessible;  // accessible name; null: not checked
};

// Rows are looked up by object name, and text needs to be only a part of what the widget shows.
// "Detect any newly connected cameras and refresh the list" therefore matches whether buttonDetect
// carries it as its label or as its tooltip.
const widget_case_t k_widgets[] = {
    {"comboCameraList", "QComboBox", nullptr, nullptr},
    {"radioSingleCamera", "QRadioButton", "Single", nullptr},
    {"radioMultipleCameras", "QRadioButton", "Multiple", nullptr},
    {"checkLimitToGroup", "QCheckBox", "Limit to group:", nullptr},
    {"buttonDetect", "QPushButton", "Detect any newly connected cameras and refresh the list", nullptr},
    {"buttonShoot", "QPushButton", "Shoot", nullptr},
    {"buttonVideo", "QPushButton", "Video", nullptr},
    {"checkLiveview", "QCheckBox", "Enable Live View output", nullptr},
    {"buttonFocusFar1", "QPushButton", "Move the focus distance farther away by a small amount",
     "Move the focus distance farther away by a small amount"},
    {"buttonFocusNear3", "QPushButton", "Move the focus distance nearer by a large amount",
     "Move the focus distance nearer by a large amount"},
    {"spinBulbTimer", "QDoubleSpinBox", "Set the exposure time for bulb shooting", nullptr},
    {"spinLiveviewFPS", "QSpinBox", "Set desired FPS for live view", nullptr},
    {"labelISO", "QLabel", "ISO:", nullptr},
    {"comboISO", "QComboBox", nullptr, nullptr},
    {"labelStorage", "QGroupBox", "Storage", nullptr},
    {"button_cameraPressShutterButton", "QPushButton", "Press", nullptr},
    {"slider_cameraPowerZoomPosition", "QSlider", nullptr, nullptr},
    {"comboCameraPreset", "QComboBox", nullptr, nullptr},
    {"button_Apply", "QPushButton", "Apply", nullptr},
    {"textSessionName", "QLineEdit", nullptr, nullptr},
    {"buttonResyncBatchNum", "QPushButton", nullptr, nullptr},
    {"list", "QListView", nullptr, nullptr},
    {"buttonClear", "QPushButton", "Clear", nullptr},
    {"buttonBrowse", "QPushButton", "Locate Log File", nullptr},
    {"spinLineHistory", "QSpinBox", "The maximum number of lines that will be stored", nullptr},
    {"checkPause", "QCheckBox", "Pause", nullptr},
    {"textLog", "QPlainTextEdit", nullptr, nullptr},
    {"buttonLoadScript", "QPushButton", "Load", nullptr},
    {"buttonRunScript", "QPushButton", "Run", nullptr},
    {"checkboxAutoRun", "QCheckBox", "Automatically run the current script when a new photo is taken", nullptr},
};

// Gives the string a row's text is searched in, by kind of widget. Push buttons, radio buttons and
// check boxes are all QAbstractButton, so they take the first branch and yield label and tooltip
// joined by a bar: "Shoot|" when there is no tooltip. Group boxes are read through the title
// property, and whatever is left, such as the spin boxes, gives its tooltip.
QString text_of(QWidget* w) {
  if (QAbstractButton* b = qobject_cast<QAbstractButton*>(w)) return b->text() + QLatin1Char('|') + w->toolTip();
  if (QLabel* l = qobject_cast<QLabel*>(w)) return l->text();
  if (w->inherits("QGroupBox")) return w->property("title").toString();
  return w->toolTip();
}

// Members are built in the order declared and destroyed in reverse, so the icons and the grid
// exist before the application starts and are still there while it shuts down. Keep started last.
class Docks : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  MainWindow* window() { return started.app().getWindow(); }
};

}  // namespace

TEST_F(Docks, EveryPanelsWidgetsByName) {
  MainWindow* w = window();
  ASSERT_NE(w, nullptr);
  for (const widget_case_t& c : k_widgets) {
    // The panels' own widgets: a tab may reuse a name ("buttonDetect").
    QWidget* x = nullptr;
    // The first dock holding the name wins; later docks are still visited but cannot replace it.
    // Searching from the docks rather than from the window keeps same-named widgets elsewhere out
    // of the result.
    for (QDockWidget* d : w->findChildren<QDockWidget*>()) {
      if (!x) x = d->findChild<QWidget*>(QString::fromLatin1(c.name));
    }
    ASSERT_NE(x, nullptr) << c.name;
    // The exact class name is compared, not inheritance: a subclass with its own Q_OBJECT would
    // report its own name and fail here. The two are C strings, hence STREQ and not a comparison
    // of pointers.
    EXPECT_STREQ(x->metaObject()->className(), c.cls) << c.name;
    if (c.text) {
      EXPECT_TRUE(text_of(x).contains(QString::fromUtf8(c.text))) << c.name << ": " << text_of(x).toStdString();
    }
    if (c.accessible) {
      EXPECT_EQ(x->accessibleName(), QString::fromUtf8(c.accessible)) << c.name;
    }
  }
  // A screen reader has a name for every button that shows only an image.
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    // This pass covers the buttons of the whole window, not only those in the docks. A button with
    // neither text nor tooltip is passed over, since nothing marks it as one the user needs named.
    if (b->text().isEmpty() && !b->toolTip().isEmpty()) {
      EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    }
  }
}

// Each dock has its title bar, the icon only on "Camera Controls"; float,
// close, and the Display menu's toggle follow the dock both ways.
TEST_F(Docks, TitleBarsAndToggles) {
  MainWindow* w = window();
  // The window has to be on screen first: a docked widget counts as visible only when its
  // ancestors are shown, and the log dock's isVisible() is checked further down.
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (int i = 0; i < MAINDOCK_COUNT; ++i) {
    QDockWidget* dock = w->dock(maindock_t(i));
    DockTitle* title = qobject_cast<DockTitle*>(dock->titleBarWidget());
    ASSERT_NE(title, nullptr) << dock->objectName().toStdString();
    EXPECT_EQ(title->title()->text(), dock->windowTitle());
    // Both sides are booleans, so this one line demands the icon on the Camera Controls dock and
    // its absence on the others.
    EXPECT_EQ(title->findChild<QLabel*>(QStringLiteral("dockIcon")) != nullptr, i == MAINDOCK_CameraControls);
    // Each pair names its dock for a screen reader; the names and tooltips
    // say what a click does: a docked dock floats.
    EXPECT_EQ(title->floatButton()->accessibleName(), QStringLiteral("Float ") + dock->windowTitle());
    EXPECT_EQ(title->closeButton()->accessibleName(), QStringLiteral("Close ") + dock->windowTitle());
    EXPECT_EQ(title->floatButton()->toolTip(), QStringLiteral("Float Window"));
    EXPECT_EQ(title->closeButton()->toolTip(), QStringLiteral("Close Window"));
  }
  // The log dock serves for the round trip because its toggle starts unchecked, so the first
  // trigger has to open it.
  QDockWidget* log = w->dock(MAINDOCK_LogViewer);
  QAction* toggle = w->findChild<QAction*>(QStringLiteral("actionLog"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  desktoptest::process_events();
  EXPECT_TRUE(log->isVisible());
  EXPECT_TRUE(toggle->isChecked());
  // The title bar checked from here on belongs to the log dock, whose window title "Log Viewer"
  // ends both spoken names. The same button first floats and then docks, and its name and tooltip
  // state the next action, not the present state.
  DockTitle* title = qobject_cast<DockTitle*>(log->titleBarWidget());
  title->floatButton()->click();
  EXPECT_TRUE(log->isFloating());
  EXPECT_EQ(title->floatButton()->accessibleName().toStdString(), "Dock Log Viewer");
  EXPECT_EQ(title->floatButton()->toolTip().toStdString(), "Dock Window");
  title->floatButton()->click();
  EXPECT_FALSE(log->isFloating());
  EXPECT_EQ(title->floatButton()->accessibleName().toStdString(), "Float Log Viewer");
  // Floated without the button (a double click on the bar, a drag): the name follows too.
  log->setFloating(true);
  // No events are processed between setFloating and this check, so the name has to change during
  // the call itself. A title bar that updated later from the event loop would fail.
  EXPECT_EQ(title->floatButton()->accessibleName().toStdString(), "Dock Log Viewer");
  log->setFloating(false);
  // The other direction: closing from the title bar must uncheck the menu action, which nobody
  // triggered this time.
  title->closeButton()->click();
  desktoptest::process_events();
  EXPECT_FALSE(log->isVisible());
  EXPECT_FALSE(toggle->isChecked());
}

// The panel here is a separate instance made by the test, not the one in the main window. It still
// follows the selection made through the application's actions, and as a local it is destroyed
// before the fixture's grid and application.
TEST_F(Docks, TriggerControlsFollowTheAnchor) {
  TriggerControls panel;
  QSlider* zoom = panel.findChild<QSlider*>(QStringLiteral("slider_cameraPowerZoomPosition"));
  QPushButton* half = panel.findChild<QPushButton*>(QStringLiteral("button_cameraSetShutterButtonHalf"));
  QLabel* why = panel.findChild<QLabel*>(QStringLiteral("labelTriggerStatus"));
  QWidget* shutterGroup = panel.findChild<QWidget*>(QStringLiteral("groupBox"));
  QWidget* zoomGroup = panel.findChild<QWidget*>(QStringLiteral("groupBox_2"));
  ASSERT_TRUE(why && shutterGroup && zoomGroup);
  EXPECT_FALSE(zoom->isEnabled());
  EXPECT_FALSE(half->isEnabled());
  // With no camera the slider rests at 50, the value it must also keep while a camera has no power
  // zoom.
  EXPECT_EQ(zoom->value(), 50);
  // All greyed, and it says why.
  EXPECT_FALSE(why->isHidden());
  EXPECT_EQ(why->text().toStdString(), "No camera selected");
  // The camera supports the shutter button but not power zoom, so one group comes alive while the
  // other stays grey. Its fields are filled in before it is selected, so the panel sees them at
  // the selection.
  tl::gridcamera_t* cam = g.camera("t", tl::CAMERASTATUS_Ready, g.local());
  g.rename(cam, "Key light");
  cam->camera.shutterbutton.is_supported = true;
  cam->camera.powerzoom.position = 70;
  started.app().getActions().selectCamera(cam);
  EXPECT_TRUE(half->isEnabled());
  EXPECT_FALSE(zoom->isEnabled()) << "no power zoom";
  // The camera already holds position 70, but without support for power zoom that number is
  // ignored and the slider stays at 50.
  EXPECT_EQ(zoom->value(), 50);
  EXPECT_TRUE(why->isHidden()) << "not everything is greyed";
  EXPECT_TRUE(shutterGroup->toolTip().isEmpty());
  // The reason now sits on the one grey group and names the camera by its new name "Key light";
  // the status label is kept for the case where everything is grey.
  EXPECT_EQ(zoomGroup->toolTip().toStdString(), "Key light has no power zoom");
  // Changing the field alone tells the panel nothing; the update with the PowerZoom flag does. The
  // slider then becomes enabled and moves from 50 to 70.
  cam->camera.powerzoom.is_supported = true;
  g.updated(cam, tl::CAMERAUPDATEFLAG_PowerZoom);
  EXPECT_TRUE(zoom->isEnabled());
  EXPECT_TRUE(zoomGroup->toolTip().isEmpty());
  EXPECT_EQ(zoom->value(), 70);
  // The slider has just moved by program, which could be mistaken for a user's drag. Settling the
  // network first lets a message sent by mistake arrive, so the empty result means something.
  g.net.settle();
  EXPECT_TRUE(g.received(tl::GRIDMSG_PowerZoomPosition).empty()) << "a refresh sends nothing";
  half->click();
  // Exactly one message per click: a button connected twice would give 2.
  EXPECT_EQ(g.received(tl::GRIDMSG_SetShutterButton).size(), 1u);
}
