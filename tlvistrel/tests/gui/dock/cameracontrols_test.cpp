// The camera controls over a grid whose camera thread records every request:
// enable states by camera state and selection mode, refreshes that send
// nothing, the one request each input sends, the lost anchor, a saved group
// that is gone, and mismatch colours. Then over the real camera server with
// two simulated cameras: I on the main window focuses ISO, Down sets it on
// both.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <string>
#include <vector>

#include "appcontext.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/base/warningcolour.h"
#include "gui/dock/cameracontrols.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "options.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridupdate.h"
#include "tltest.h"

namespace {

template <typename T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

void set_property(tl::gridcamera_t* c, tl::camerapropertytype_t type, std::vector<std::string> range,
                  const std::string& value, bool writeable = true) {
  tl::cameraproperty_t& p = c->camera.properties[type];
  tl::stringarray_clear(p.range);
  for (const std::string& r : range) tl::stringarray_append(p.range, r.c_str());
  tl::string_set(p.value, value.c_str());
  p.is_writeable = writeable;
  for (tl::version_t* v : {&p.range_version, &p.value_version}) {
    if (!tl::version_is_valid(*v)) tl::version_alloc(*v);
    tl::version_incr(*v);
  }
}

class CameraControlsTest : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;

  Actions& actions() { return started.app().getActions(); }
  void clear_requests() {
    g.net.settle();
    std::lock_guard<std::mutex> lock(g.a->stub.mutex);
    g.a->stub.requests.clear();
  }
  size_t num_requests() {
    g.net.settle();
    std::lock_guard<std::mutex> lock(g.a->stub.mutex);
    return g.a->stub.requests.size();
  }
  tl::gridcamera_t* ready(const std::string& key, const std::string& name) {
    tl::gridcamera_t* c = g.camera(key, tl::CAMERASTATUS_Ready, g.local());
    g.rename(c, name);
    c->camera.power.source = tl::CAMERAPOWERSOURCE_Battery;
    c->camera.power.level = 50;
    c->camera.autofocus.is_supported = true;
    set_property(c, tl::CAMERAPROPERTYTYPE_ISO, {"100", "200", "400"}, "200");
    g.updated(c, 0x3ffd8);
    return c;
  }
  // A group set elsewhere (the Cameras tab, another computer), as the grid reports it.
  void set_group(tl::gridcamera_t* c, const std::string& group) {
    tl::camerametadatarecord_set_group(c->camera.metadata, gridtest::text(group));
    g.updated(c, tl::CAMERAUPDATEFLAG_Metadata);
    started.app().getCameraGroupsModel()->cameraGroupsUpdated();
  }
  std::string selected_group() { return tl::string_cstr(actions().cameraSelection().group); }
};

}  // namespace

// No camera, a connected one in Single and Multiple mode, mirror lockup and
// power, each as the panel shows them.
TEST_F(CameraControlsTest, EnableStatesFollowTheAnchorAndTheMode) {
  CameraControls panel;
  panel.show();
  QPushButton* connect = child<QPushButton>(panel, "buttonConnect");
  QPushButton* disconnect = child<QPushButton>(panel, "buttonDisconnect");
  QPushButton* shoot = child<QPushButton>(panel, "buttonShoot");
  QLabel* battery = child<QLabel>(panel, "labelBatteryIcon");
  QComboBox* iso = child<QComboBox>(panel, "comboISO");
  EXPECT_EQ(child<QComboBox>(panel, "comboCameraList")->count(), 0);
  for (QWidget* w :
       std::vector<QWidget*>{connect, disconnect, shoot, child<QWidget>(panel, "buttonAutofocus"),
                             child<QWidget>(panel, "buttonVideo"), child<QWidget>(panel, "checkLiveview"), iso})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(battery->property("batteryIcon").toString(), QStringLiteral("icons:/icons/svg/battery--exclamation.svg"));
  EXPECT_EQ(panel.liveviewFPS()->value(), 0);
  EXPECT_EQ(panel.videoFPS()->value(), 0);

  tl::gridcamera_t* cam = ready("a", "Alpha");
  desktoptest::process_events();
  ASSERT_EQ(actions().camera(), cam) << "the list's first camera is adopted while there is no anchor";
  EXPECT_FALSE(connect->isEnabled());
  EXPECT_TRUE(disconnect->isEnabled());
  EXPECT_TRUE(shoot->isEnabled());
  EXPECT_EQ(battery->property("batteryIcon").toString(), QStringLiteral("icons:/icons/svg/battery.svg"));
  EXPECT_EQ(iso->count(), 3);
  EXPECT_EQ(iso->currentText(), QStringLiteral("200"));

  child<QRadioButton>(panel, "radioMultipleCameras")->click();
  EXPECT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_All);
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_TRUE(disconnect->isEnabled());
  child<QCheckBox>(panel, "checkLimitToGroup")->click();
  EXPECT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_Group);
  EXPECT_TRUE(child<QComboBox>(panel, "comboCameraGroup")->isEnabled());

  cam->camera.mirrorlockup.is_enabled = true;
  cam->camera.power.source = tl::CAMERAPOWERSOURCE_AC;
  g.updated(cam, tl::CAMERAUPDATEFLAG_MirrorLockup);
  EXPECT_FALSE(shoot->isEnabled());
  EXPECT_EQ(battery->property("batteryIcon").toString(), QStringLiteral("icons:/icons/svg/battery-plug.svg"));

  cam->camera.status = tl::CAMERASTATUS_Disconnected;
  g.updated(cam, tl::CAMERAUPDATEFLAG_Status);
  EXPECT_EQ(iso->count(), 0) << "a disconnected anchor empties its rows";
  EXPECT_FALSE(iso->isEnabled());
}

// Camera, warning and option updates and a selection made elsewhere send
// nothing; each input sends its one request: a typed frame rate once, at
// Enter; a chosen ISO, even the one shown.
TEST_F(CameraControlsTest, RefreshSendsNothingAndEachInputItsRequest) {
  CameraControls panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  tl::gridcamera_t* a = ready("a", "Alpha");
  tl::gridcamera_t* b = ready("b", "Bravo");
  desktoptest::process_events();
  clear_requests();
  a->camera.liveview.is_supported = true;
  a->camera.liveview.fps = 12;
  tl::version_alloc(a->camera.liveview.status_version);
  g.updated(a, tl::CAMERAUPDATEFLAG_LiveviewStatus);
  set_property(a, tl::CAMERAPROPERTYTYPE_ISO, {"100", "200", "400", "800"}, "400");
  g.updated(a, tl::CAMERAUPDATEFLAG_PropertyValue | tl::CAMERAUPDATEFLAG_PropertyRange);
  tl::gridwarnings_t w{};
  w.property_mismatch[tl::CAMERAPROPERTYTYPE_ISO] = true;
  g.warnings(w);
  Q_EMIT started.app().appSignals().optionsChanged();
  actions().selectCamera(b);
  actions().selectCamera(a);
  EXPECT_EQ(num_requests(), 0u);
  EXPECT_EQ(panel.liveviewFPS()->value(), 12);
  EXPECT_EQ(child<QComboBox>(panel, "comboISO")->currentText(), QStringLiteral("400"));

  QSpinBox* fps = panel.liveviewFPS();
  panel.liveviewMenu()->popup(panel.mapToGlobal(QPoint(0, 0)));
  fps->setFocus();
  fps->selectAll();
  QTest::keyClicks(fps, QStringLiteral("25"));
  QTest::keyClick(fps, Qt::Key_Return);
  std::vector<gridtest::message_t> rates = g.received(tl::GRIDMSG_LiveviewFPS);
  ASSERT_EQ(rates.size(), 1u) << "one request at Enter, not one per digit";
  int32_t sent = 0;
  EXPECT_TRUE(tl::msgdata_get(rates[0].data(), nullptr, tl::CAMERAFIELD_CameraLiveviewFPS, sent));
  EXPECT_EQ(sent, 25);
  panel.liveviewMenu()->hide();

  clear_requests();
  QComboBox* iso = child<QComboBox>(panel, "comboISO");
  Q_EMIT iso->activated(iso->currentIndex());
  Q_EMIT iso->textActivated(iso->currentText());
  std::vector<gridtest::message_t> sets = g.received(tl::GRIDMSG_SetProperty);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyValue), "400");
}

// A screen reader's (or a test tool's) toggle on the live-view boxes and the
// Video button sends what a click sends; the camera's own report that sets
// them sends nothing back.
TEST_F(CameraControlsTest, AnAccessibleToggleSendsWhatAClickSends) {
  CameraControls panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  tl::gridcamera_t* a = ready("a", "Alpha");
  tl::camera_t& c = a->camera;
  c.liveview.is_supported = c.liveview.is_zoom_supported = c.liveview.is_dof_supported = true;
  c.liveview.is_enabled = true;
  c.video.is_supported = true;
  tl::version_alloc(c.liveview.status_version);
  g.updated(a, tl::CAMERAUPDATEFLAG_LiveviewStatus | tl::CAMERAUPDATEFLAG_Video);
  actions().selectCamera(a);
  desktoptest::process_events();
  clear_requests();
  // The camera turns zoom on: the box follows, and tells the camera nothing.
  c.liveview.is_zoom_enabled = true;
  tl::version_incr(c.liveview.status_version);
  g.updated(a, tl::CAMERAUPDATEFLAG_LiveviewStatus);
  ASSERT_TRUE(child<QCheckBox>(panel, "checkZoom")->isChecked());
  EXPECT_EQ(num_requests(), 0u) << "a refresh sent a request";

  struct toggle_t {
    const char* widget;
    tl::gridmsg_t request;
    bool sent;  // the new state
  };
  const toggle_t table[] = {
      {"checkDOF", tl::GRIDMSG_EnableLiveviewDOF, true},
      {"checkZoom", tl::GRIDMSG_EnableLiveviewZoom, false},
      {"buttonVideo", tl::GRIDMSG_EnableVideo, true},
      {"checkLiveview", tl::GRIDMSG_EnableLiveview, false},
  };
  for (const toggle_t& t : table) {
    SCOPED_TRACE(t.widget);
    clear_requests();
    QAbstractButton* b = child<QAbstractButton>(panel, t.widget);
    ASSERT_TRUE(b->isEnabled());
    QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(ai, nullptr);
    QAccessibleActionInterface* act = ai->actionInterface();
    ASSERT_NE(act, nullptr);
    ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    act->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(b->isChecked(), t.sent);
    std::vector<gridtest::message_t> sent = g.received(t.request);
    ASSERT_EQ(sent.size(), 1u);
    bool enable = !t.sent;
    EXPECT_TRUE(tl::msgdata_get(sent[0].data(), nullptr, tl::GRIDFIELD_Enable, enable));
    EXPECT_EQ(enable, t.sent);
  }
}

// In a dock too short for the panel (a laptop's screen with every dock on)
// the key that chooses a property row brings it into view.
TEST_F(CameraControlsTest, AChosenPropertyRowScrollsIntoView) {
  QScrollArea scroll;
  scroll.setWidgetResizable(true);
  CameraControls* panel = new CameraControls;
  scroll.setWidget(panel);
  scroll.resize(panel->sizeHint().width() + 30, 160);
  scroll.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
  ready("a", "Alpha");
  desktoptest::process_events();
  struct key_t {
    const char* combo;
    void (CameraControls::*select)();
  };
  const key_t keys[] = {
      {"comboWhiteBalance", &CameraControls::selectWhiteBalance},
      {"comboAperture", &CameraControls::selectAperture},
      {"comboMeteringMode", &CameraControls::selectMeteringMode},
      {"comboShutterSpeed", &CameraControls::selectShutterSpeed},
      {"comboQuality", &CameraControls::selectQuality},
      {"comboISO", &CameraControls::selectISO},
      {"comboExposure", &CameraControls::selectExposure},
  };
  for (const key_t& k : keys) {
    SCOPED_TRACE(k.combo);
    QComboBox* combo = child<QComboBox>(*panel, k.combo);
    ASSERT_NE(combo, nullptr);
    (panel->*k.select)();
    desktoptest::process_events();
    const QRect shown(combo->mapTo(scroll.viewport(), QPoint(0, 0)), combo->size());
    EXPECT_TRUE(scroll.viewport()->rect().contains(shown))
        << shown.y() << "+" << shown.height() << " in " << scroll.viewport()->height();
  }
}

// A lost anchor stays the anchor, shown as "<name> (lost)", until its row
// returns; a saved group that is gone selects one camera and says so.
TEST_F(CameraControlsTest, LostAnchorAndAGroupThatIsGone) {
  {
    appcontext_scope ctx;
    options_t& o = *appcontext_options(ctx);
    tl::string_set(o.cameraSelectionMode, "Group");
    tl::string_set(o.cameraSelectionGroup, "gone");
  }
  tl::gridcamera_t* a = ready("a", "Alpha");
  tl::gridcamera_t* b = ready("b", "Bravo");
  tltest::log_capture log;
  CameraControls panel;
  EXPECT_TRUE(log.contains("the camera group \"gone\""));
  EXPECT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_Single);
  QComboBox* list = child<QComboBox>(panel, "comboCameraList");
  ASSERT_EQ(actions().camera(), a);

  a->camera.status = tl::CAMERASTATUS_Lost;
  g.updated(a, tl::CAMERAUPDATEFLAG_Status);
  desktoptest::process_events();
  EXPECT_EQ(actions().camera(), a) << "the next Shoot goes to no camera nobody chose";
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(list->placeholderText(), QStringLiteral("Alpha (lost)"));

  a->camera.status = tl::CAMERASTATUS_Ready;
  g.updated(a, tl::CAMERAUPDATEFLAG_Status);
  desktoptest::process_events();
  EXPECT_EQ(list->currentText(), QStringLiteral("Alpha"));
  EXPECT_TRUE(list->placeholderText().isEmpty());
  (void)b;
}

// Multiple mode: the chosen anchor lost hands the panel to the first
// connected camera of the selection (of its group in group mode), which it
// takes back when it returns; with none connected it stays, shown as lost.
TEST_F(CameraControlsTest, LostAnchorHandsOverInMultipleAndGroupMode) {
  tl::gridcamera_t* a = ready("a", "Alpha");
  tl::gridcamera_t* b = ready("b", "Bravo");
  tl::gridcamera_t* c = ready("c", "Charlie");
  set_group(a, "G");
  set_group(c, "G");
  CameraControls panel;
  QComboBox* list = child<QComboBox>(panel, "comboCameraList");
  QComboBox* iso = child<QComboBox>(panel, "comboISO");
  QPushButton* shoot = child<QPushButton>(panel, "buttonShoot");
  ASSERT_EQ(actions().camera(), a);
  child<QRadioButton>(panel, "radioMultipleCameras")->click();
  auto set_status = [&](tl::gridcamera_t* cam, tl::camerastatus_t status) {
    cam->camera.status = status;
    g.updated(cam, tl::CAMERAUPDATEFLAG_Status);
    desktoptest::process_events();
  };

  set_status(a, tl::CAMERASTATUS_Lost);
  EXPECT_EQ(actions().camera(), b);
  EXPECT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_All);
  EXPECT_EQ(list->currentText(), QStringLiteral("Bravo"));
  EXPECT_TRUE(shoot->isEnabled());
  EXPECT_EQ(iso->count(), 3) << "the rows show a connected camera";
  set_status(a, tl::CAMERASTATUS_Ready);
  EXPECT_EQ(actions().camera(), a) << "the chosen camera is the anchor again";

  child<QCheckBox>(panel, "checkLimitToGroup")->click();
  QComboBox* groups = child<QComboBox>(panel, "comboCameraGroup");
  groups->setCurrentIndex(groups->findText(QStringLiteral("G")));
  ASSERT_EQ(selected_group(), "G");
  set_status(a, tl::CAMERASTATUS_Lost);
  EXPECT_EQ(actions().camera(), c) << "Bravo is not in the group";
  set_status(c, tl::CAMERASTATUS_Disconnected);
  EXPECT_EQ(actions().camera(), a) << "no camera of the group connected";
  EXPECT_EQ(list->placeholderText(), QStringLiteral("Alpha (lost)"));
  set_status(c, tl::CAMERASTATUS_Ready);
  set_status(a, tl::CAMERASTATUS_Ready);
  EXPECT_EQ(actions().camera(), a);
  EXPECT_EQ(list->currentText(), QStringLiteral("Alpha"));
}

// Group B chosen with Limit to group: a new group name elsewhere resets the
// groups list, and B stays chosen; once no camera is in B any more, one
// camera is selected and the log says so.
TEST_F(CameraControlsTest, ChosenGroupStaysWhileTheGroupNamesChange) {
  tl::gridcamera_t* a = ready("a", "Alpha");
  tl::gridcamera_t* b = ready("b", "Bravo");
  tl::gridcamera_t* c = ready("c", "Charlie");
  set_group(a, "A");
  set_group(b, "B");
  CameraControls panel;
  child<QRadioButton>(panel, "radioMultipleCameras")->click();
  child<QCheckBox>(panel, "checkLimitToGroup")->click();
  QComboBox* groups = child<QComboBox>(panel, "comboCameraGroup");
  groups->setCurrentIndex(groups->findText(QStringLiteral("B")));
  ASSERT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_Group);
  ASSERT_EQ(selected_group(), "B");

  set_group(c, "C");
  ASSERT_EQ(groups->count(), 3);
  EXPECT_EQ(groups->currentText(), QStringLiteral("B"));
  EXPECT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_Group);
  EXPECT_EQ(selected_group(), "B") << "the next T goes to group B";

  tltest::log_capture log;
  set_group(b, "Z");
  EXPECT_TRUE(log.contains("the camera group \"B\""));
  EXPECT_EQ(groups->currentIndex(), -1);
  EXPECT_EQ(actions().cameraSelection().mode, tl::CAMERASELECTION_Single);
}

// Mismatch colours by flag and option: the warning sheet, or the user's own.
TEST_F(CameraControlsTest, MismatchColoursByFlagAndOption) {
  CameraControls panel;
  QLabel* iso = child<QLabel>(panel, "labelISO");
  QWidget* storage = child<QWidget>(panel, "labelStorage");
  QWidget* liveview = child<QWidget>(panel, "groupLiveview");
  struct case_t {
    bool option, flag;
  };
  for (const case_t& c : {case_t{true, true}, case_t{true, false}, case_t{false, true}}) {
    {
      appcontext_scope ctx;
      appcontext_options(ctx)->showMismatchWarning = c.option;
    }
    tl::gridwarnings_t w{};
    w.liveview_mismatch = c.flag;
    w.property_mismatch[tl::CAMERAPROPERTYTYPE_ISO] = c.flag;
    w.property_mismatch[tl::CAMERAPROPERTYTYPE_Storage] = c.flag;
    panel.warningsUpdated(w);
    const bool warn = c.option && c.flag;
    for (QWidget* x : {static_cast<QWidget*>(iso), storage, liveview})
      EXPECT_EQ(x->styleSheet().contains(QLatin1String(WARNING_COLOUR_NAME)), warn)
          << x->objectName().toStdString() << " option " << c.option << " flag " << c.flag;
    if (!warn) {
      EXPECT_TRUE(iso->styleSheet().isEmpty()) << "normal is the user's style, not forced white";
    }
  }
  appcontext_scope ctx;
  appcontext_options(ctx)->showMismatchWarning = true;
}

// Two simulated cameras, Multiple mode: I focuses ISO, Down sets the next
// value on both, and the row shows what they report.
TEST(CameraControlsOnSimulatedCameras, IsoOnEveryCameraFromTheKeyboard) {
  modeltest::icons icons;
  gridtest::gridnet_t net;
  const std::string photos = tltest::make_temp_dir("cc-shots");
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 2, photos);
  desktoptest::grid_in_use in_use(a.grid);
  modeltest::started_app started;
  GUIApplication& app = started.app();
  auto ready = [&] {
    int n = 0;
    for (tl::gridcamera_t* c : a.grid.cameras)
      n += tl::grid_is_connected(c) && tl::stringarray_size(c->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].range) > 1;
    return n;
  };
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return ready() == 2;
  }));
  MainWindow* window = app.getWindow();
  ASSERT_NE(window, nullptr);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  CameraControls* panel = window->findChild<CameraControls*>();
  ASSERT_NE(panel, nullptr);
  child<QRadioButton>(*panel, "radioMultipleCameras")->click();
  // The shared application's selection goes back as it was for the tests
  // after this one, the panel's mode too: the panel keeps its mode in the
  // options as it goes, and the next start takes it from there.
  struct single_again {
    Actions& actions;
    QRadioButton* single;
    ~single_again() {
      if (single) single->click();
      actions.selectCamera(nullptr);
    }
  } restore{app.getActions(), child<QRadioButton>(*panel, "radioSingleCamera")};
  ASSERT_EQ(app.getActions().cameraSelection().mode, tl::CAMERASELECTION_All);
  desktoptest::process_events();
  QComboBox* iso = child<QComboBox>(*panel, "comboISO");
  ASSERT_GT(iso->count(), 1);
  const int before = iso->currentIndex();
  ASSERT_LT(before + 1, iso->count());
  const QString wanted = iso->itemText(before + 1);

  QTest::keyClick(window, Qt::Key_I);
  EXPECT_TRUE(iso->hasFocus());
  QTest::keyClick(iso, Qt::Key_Down);
  const std::string value = wanted.toStdString();
  EXPECT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    desktoptest::process_events();
    int n = 0;
    for (tl::gridcamera_t* c : a.grid.cameras)
      n += tl::string_eq(c->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].value, value.c_str());
    return n == 2 && iso->currentText() == wanted;
  })) << value;
}
