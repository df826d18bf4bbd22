// The status corner: its camera text for counts with errors and lost
// cameras, the busy state while a grid request awaits its reply, the
// transfer bar, the shoot button, the status light's colour, shots that
// overlap and camera commands that failed.
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/base/warningcolour.h"
#include "gui/shell/actions.h"
#include "gui/tab/elidinglabel.h"
#include "gui/tab/statusbarwidget.h"
#include "tabtest.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridlabel.h"
#include "tl/grid/gridtask.h"
#include "tltest.h"

namespace {

using StatusCorner = tabtest::TabTest;

struct counts_row_t {
  int32_t ready, present, lost, errors;
  const char* text;
  bool warning;
};

}  // namespace

TEST(StatusText, CountsWithErrorsAndLost) {
  const counts_row_t rows[] = {
      {0, 0, 0, 0, "0 ready", false},
      {3, 3, 0, 0, "3 ready", false},
      {2, 2, 1, 0, "2 of 3 ready, 1 lost", true},  // a loss is counted, in orange
      {20, 20, 12, 0, "20 of 32 ready, 12 lost", true},
      {2, 3, 0, 0, "2 of 3 ready", false},     // one Disconnected: the user's doing
      {0, 128, 0, 0, "0 of 128 ready", true},  // none ready: nothing would fire
      {2, 2, 0, 2, "0 of 2 ready, 2 errors", true},
      {3, 3, 0, 1, "2 of 3 ready, 1 error", true},  // Error counts as connected, not ready
      {4, 4, 1, 2, "2 of 5 ready, 2 errors, 1 lost", true},
  };
  for (const counts_row_t& r : rows) {
    const statustext_t t = statusbar_camera_text(r.ready, r.present, r.lost, r.errors);
    EXPECT_EQ(t.text.toStdString(), r.text);
    EXPECT_EQ(t.warning, r.warning) << r.text;
  }
}

TEST_F(StatusCorner, TickShowsCountsBusyAndTransfers) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  QToolButton* status = w.findChild<QToolButton*>(QStringLiteral("buttonStatusIcon"));
  QToolButton* busy = w.findChild<QToolButton*>(QStringLiteral("buttonBusyIcon"));
  QProgressBar* bar = w.findChild<QProgressBar*>(QStringLiteral("progressTransfers"));
  QPushButton* cancel = w.findChild<QPushButton*>(QStringLiteral("buttonCancelTransfers"));
  ASSERT_TRUE(label && status && busy && bar && cancel);
  EXPECT_EQ(label->text().toStdString(), "Ready");
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(cancel->isHidden());

  tl::gridstatus_t& s = g.grid().status;
  s.cameras_connected = 3;
  s.cameras_available = 3;
  s.cameras_error = 1;
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "2 of 3 ready, 1 error");
  EXPECT_EQ(label->accessibleName().toStdString(), "2 of 3 ready, 1 error");
  EXPECT_NE(label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)), -1);
  s.cameras_error = 0;
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "3 ready");
  EXPECT_NE(label->styleSheet().indexOf(QStringLiteral("rgb(255,255,255)")), -1);
  EXPECT_FALSE(status->isHidden());
  EXPECT_TRUE(busy->isHidden());

  // A request awaiting its reply: Busy, whatever the counts.
  tl::grid_detect_cameras(g.grid());
  ASSERT_TRUE(tl::msgnode_is_pending(g.grid().grid_msgnode)) << "the stub keeps the request unanswered";
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "Busy");
  EXPECT_TRUE(status->isHidden());
  EXPECT_FALSE(busy->isHidden());

  s.transfers_pending = 5;
  s.transfer_progress = 40;
  Q_EMIT app.app().appSignals().transfersChanged();
  EXPECT_FALSE(bar->isHidden());
  EXPECT_FALSE(cancel->isHidden());
  EXPECT_EQ(bar->text().toStdString(), "5 transfers");
  EXPECT_EQ(bar->value(), 40);
  s.transfers_pending = 0;
  s.transfer_progress = 0;
  Q_EMIT app.app().appSignals().transfersChanged();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(cancel->isHidden());
}

// A finished shot that left cameras out is told in orange, over the counts,
// until a later shot fires every camera; lost cameras keep the orange.
TEST_F(StatusCorner, AShotThatLeftCamerasOutIsShownUntilOneFiresAll) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  auto orange = [&] { return label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)) != -1; };
  tl::gridstatus_t& s = g.grid().status;
  s.cameras_connected = 32;
  s.cameras_available = 32;
  tl::gridshot_t& shot = g.grid().last_shot;
  auto finish = [&](int missed) {
    shot.serial += 1;
    shot.num_selected = 32;
    tl::array_clear(shot.awaited);
    tl::stringarray_clear(shot.not_fired);
    for (int i = 0; i < missed; ++i)
      tl::stringarray_append(shot.not_fired, ("Nikon|D5300|TEST_" + std::to_string(i)).c_str());
  };
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");
  EXPECT_FALSE(orange());

  finish(31);
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "31 of 32 did not fire: busy");
  EXPECT_EQ(label->accessibleName().toStdString(), "31 of 32 did not fire: busy");
  EXPECT_TRUE(orange());
  // The next shot on its way: still shown.
  shot.serial += 1;
  tl::stringarray_clear(shot.not_fired);
  tl::array_append(shot.awaited, 7u);
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "31 of 32 did not fire: busy");
  finish(0);
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");
  EXPECT_FALSE(orange());

  s.cameras_connected = 20;
  s.cameras_available = 20;
  s.cameras_lost = 12;
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "20 of 32 ready, 12 lost");
  EXPECT_TRUE(orange());
  finish(1);
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "20 of 32 ready, 12 lost; 1 of 32 did not fire: busy");
  s.cameras_lost = 0;
  finish(0);
  Q_EMIT app.app().appSignals().tick();
  EXPECT_FALSE(orange());

  // Cameras the shot could not reach (Lost, their computer away) are told
  // apart from busy ones.
  s.cameras_connected = 30;
  s.cameras_available = 30;
  s.cameras_lost = 2;
  tl::gridcamera_t* busy = g.camera("busy", tl::CAMERASTATUS_Ready, g.local());
  tl::gridcamera_t* gone1 = g.camera("gone1", tl::CAMERASTATUS_Lost);
  tl::gridcamera_t* gone2 = g.camera("gone2", tl::CAMERASTATUS_Lost);
  auto finish_with = [&](std::vector<tl::gridcamera_t*> missed) {
    finish(0);
    for (tl::gridcamera_t* c : missed) tl::stringarray_append(shot.not_fired, c->camera.key);
  };
  finish_with({gone1, gone2});
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "30 of 32 ready, 2 lost; 2 of 32 did not fire: not reached");
  finish_with({busy, gone1, gone2});
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "30 of 32 ready, 2 lost; 3 of 32 did not fire: 1 busy, 2 not reached");
  EXPECT_TRUE(orange());

  // Every camera back and ready: the miss gives way to the rig's state, the
  // tooltip keeping it as the last shot's; no shot was needed.
  gone1->camera.status = tl::CAMERASTATUS_Ready;
  gone2->camera.status = tl::CAMERASTATUS_Ready;
  s.cameras_connected = 31;
  s.cameras_available = 32;
  s.cameras_lost = 0;
  Q_EMIT app.app().appSignals().tick();
  EXPECT_TRUE(orange()) << "one camera is back but not yet ready: " << label->text().toStdString();
  s.cameras_connected = 32;
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");
  EXPECT_FALSE(orange());
  EXPECT_NE(label->toolTip().indexOf(QStringLiteral("Last shot: 3 of 32 did not fire: 1 busy, 2 not reached")), -1)
      << label->toolTip().toStdString();
  // The next shot's news replaces it.
  finish(0);
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->toolTip().toStdString(), "32 ready");
}

// A corner too narrow for its text shows a shorter wording that keeps the
// counts and the outcome, then the first clause with the others counted;
// the whole stays the label's text (its tooltip and accessible name).
TEST(StatusText, ShorterWordingsKeepTheCountsAndTheOutcome) {
  const struct {
    const char* text;
    std::vector<std::string> shorter;
  } table[] = {
      {"128 ready", {}},
      {"Rolled back to VLP_20261217_0042.jpg: 151 photos deleted", {"Rolled back: 151 deleted", "151 rolled back"}},
      {"Clean: the photo folder went, with 151 photos; 3 photos kept: their folder is not there",
       {"Clean: 151 removed; 3 kept: no folder", "151 cleaned; 3 kept", "Clean: 151 removed (+1)", "151 cleaned +1"}},
      {"3 photos kept: their folder is not there", {"3 kept: no folder", "3 kept"}},
      {"64 of 128 did not fire: not reached", {"64 of 128 not reached", "64 not reached"}},
      {"40 of 128 ready, 88 lost; 88 of 128 did not fire: not reached",
       {"40/128 ready, 88 lost; 88 of 128 not reached", "40/128, 88 lost; 88 not reached", "40/128 ready, 88 lost (+1)",
        "40/128, 88 lost +1"}},
      {"128 photos deleted; 1 file left: not the photo's own",
       {"128 deleted; 1 file left", "128 deleted; 1 left", "128 deleted (+1)", "128 deleted +1"}},
      {"Format: 128 cameras failed", {"Format: 128 failed", "128 failed"}},
      {"Check camera clocks: 1 camera failed", {"Check camera clocks: 1 failed", "1 failed"}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    std::vector<std::string> got;
    for (const QString& t : statusbar_shorter_texts(text)) got.push_back(t.toStdString());
    EXPECT_EQ(got, c.shorter);
    // The label shows each wording where it is the longest that fits.
    ElidingLabel label;
    label.setText(text);
    label.setShorterTexts(statusbar_shorter_texts(text));
    const QFontMetrics fm(label.font());
    int narrower = fm.horizontalAdvance(text);
    for (const std::string& t : c.shorter) {
      const int width = fm.horizontalAdvance(QString::fromStdString(t));
      label.resize(width + 1, 20);
      // Where no wording before it fits, it is the one shown.
      if (width < narrower) {
        EXPECT_EQ(label.shownText().toStdString(), t);
      }
      narrower = std::min(narrower, width);
      EXPECT_EQ(label.text(), text);
    }
    // Narrower than all: the narrowest, cut short.
    if (!c.shorter.empty()) {
      label.resize(narrower / 2, 20);
      EXPECT_LE(fm.horizontalAdvance(label.shownText()), label.contentsRect().width());
      EXPECT_TRUE(label.shownText().contains(QChar(0x2026))) << label.shownText().toStdString();
    }
    label.resize(fm.horizontalAdvance(text) + 1, 20);
    EXPECT_EQ(label.shownText(), text);
  }
}

// The light is green while the text is, and orange whenever the text is.
TEST_F(StatusCorner, TheLightFollowsTheText) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  QToolButton* light = w.findChild<QToolButton*>(QStringLiteral("buttonStatusIcon"));
  ASSERT_TRUE(label && light);
  const QColor green(92, 192, 106), orange(WARNING_COLOUR_NAME);
  tl::gridstatus_t& s = g.grid().status;
  tl::gridshot_t& shot = g.grid().last_shot;
  struct row_t {
    const char* what;
    uint32_t ready, lost, errors, missed;
    bool warning;
  };
  const row_t rows[] = {
      {"all ready", 32, 0, 0, 0, false},
      {"lost cameras", 20, 12, 0, 0, true},
      {"back again", 32, 0, 0, 0, false},
      {"a camera in Error", 32, 0, 1, 0, true},
      {"a shot left cameras out", 32, 0, 0, 31, true},
      {"a shot fired all", 32, 0, 0, 0, false},
      {"every camera disconnected", 0, 0, 0, 0, true},
  };
  for (const row_t& r : rows) {
    s.cameras_connected = r.ready;
    s.cameras_available = std::max<uint32_t>(r.ready, 32 - r.lost);
    s.cameras_lost = r.lost;
    s.cameras_error = r.errors;
    shot.serial += 1;
    shot.num_selected = 32;
    tl::stringarray_clear(shot.not_fired);
    for (uint32_t i = 0; i < r.missed; ++i)
      tl::stringarray_append(shot.not_fired, ("Nikon|D5300|TEST_" + std::to_string(i)).c_str());
    Q_EMIT app.app().appSignals().tick();
    const bool orange_text = label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)) != -1;
    ASSERT_EQ(orange_text, r.warning) << r.what;
    EXPECT_EQ(desktoptest::drawn_in(*light, orange), r.warning) << r.what << ": " << label->text().toStdString();
    EXPECT_EQ(desktoptest::drawn_in(*light, green), !r.warning) << r.what;
    EXPECT_EQ(light->accessibleName().toStdString(), r.warning ? "Cameras need attention" : "Cameras ready") << r.what;
  }
}

// The tooltip names the cameras that did not fire, four to a line, the
// first 32 of them.
TEST(StatusText, TheTooltipNamesTheCamerasLeftOut) {
  auto names = [](int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("D5300 \u00b7 0_%1").arg(i);
    return out;
  };
  const QString text = QStringLiteral("1 of 32 did not fire: busy");
  EXPECT_EQ(statusbar_tooltip(text, {}), text);
  EXPECT_EQ(statusbar_tooltip(text, names(1)).toStdString(),
            "1 of 32 did not fire: busy\nDid not fire:\nD5300 \u00b7 0_0");
  EXPECT_EQ(statusbar_tooltip(text, names(5)).toStdString(),
            "1 of 32 did not fire: busy\nDid not fire:\nD5300 \u00b7 0_0, D5300 \u00b7 0_1, D5300 \u00b7 0_2, "
            "D5300 \u00b7 0_3\nD5300 \u00b7 0_4");
  const QString many = statusbar_tooltip(text, names(40));
  EXPECT_TRUE(many.contains(QStringLiteral("D5300 \u00b7 0_31")));
  EXPECT_FALSE(many.contains(QStringLiteral("D5300 \u00b7 0_32")));
  EXPECT_TRUE(many.endsWith(QStringLiteral("\nand 8 more")));
}

namespace {

// What the grid tells its clients when it answered a Shoot that came as a
// request (the External API, a script, another computer).
void request_shot_done(tl::grid_t& grid, const std::vector<std::string>& not_fired, uint32_t selected) {
  tl::stringarray_scope keys;
  for (const std::string& k : not_fired) tl::stringarray_append(keys, k.c_str());
  for (uint64_t i = 0; i < tl::array_size(grid.clients); ++i) {
    tl::gridclient_t* c = tl::array_get(grid.clients, i);
    if (c->request_shot_done) c->request_shot_done(c->user, keys, selected);
  }
}

}  // namespace

// A shot another asked for that left cameras out is shown as the user's own
// is, the tooltip naming each camera by its label. A status message takes
// the text's place for a while.
TEST_F(StatusCorner, AShotARequestAskedForIsShownAsAnOwnOne) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  tl::gridstatus_t& s = g.grid().status;
  s.cameras_connected = 32;
  s.cameras_available = 32;
  std::vector<std::string> keys;
  for (int i = 0; i < 3; ++i) {
    tl::gridcamera_t* c = g.camera("rq_" + std::to_string(i), tl::CAMERASTATUS_Ready);
    g.rename(c, "D5300");
    tl::string_set(c->camera.serial_number, ("TEST_0_" + std::to_string(i)).c_str());
    keys.push_back(tltest::str(c->camera.key));
  }
  auto tick = [&] { Q_EMIT app.app().appSignals().tick(); };
  tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");

  request_shot_done(g.grid(), {keys[1]}, 32);
  tick();
  EXPECT_EQ(label->text().toStdString(), "1 of 32 did not fire: busy");
  EXPECT_EQ(label->toolTip().toStdString(), "1 of 32 did not fire: busy\nDid not fire:\nD5300 \u00b7 1");
  EXPECT_EQ(label->accessibleDescription(), label->toolTip());
  EXPECT_NE(label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)), -1);
  // A request's shot that fired all clears it.
  request_shot_done(g.grid(), {}, 32);
  tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");
  EXPECT_EQ(label->toolTip().toStdString(), "32 ready");

  // The user's own shot, its cameras named too ...
  tl::gridshot_t& shot = g.grid().last_shot;
  shot.serial += 1;
  shot.num_selected = 32;
  tl::array_clear(shot.awaited);
  tl::stringarray_clear(shot.not_fired);
  tl::stringarray_append(shot.not_fired, keys[0].c_str());
  tl::stringarray_append(shot.not_fired, keys[2].c_str());
  tick();
  EXPECT_EQ(label->text().toStdString(), "2 of 32 did not fire: busy");
  EXPECT_EQ(label->toolTip().toStdString(),
            "2 of 32 did not fire: busy\nDid not fire:\nD5300 \u00b7 0, D5300 \u00b7 2");
  // ... and one that ended while a request's shot was on its way, unseen by
  // a tick: both are told.
  shot.serial += 1;
  request_shot_done(g.grid(), {keys[1]}, 32);
  tick();
  EXPECT_EQ(label->text().toStdString(), "3 of 32 did not fire: busy");
  // A later shot that fired all clears them.
  request_shot_done(g.grid(), {}, 32);
  tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");

  Q_EMIT app.app().appSignals().statusMessage("Nothing to restore");
  EXPECT_EQ(label->text().toStdString(), "Nothing to restore");
  EXPECT_EQ(w.note().toStdString(), "Nothing to restore");
  tick();
  EXPECT_EQ(label->text().toStdString(), "Nothing to restore");
  EXPECT_TRUE(desktoptest::wait_for([&] {
    tick();
    return label->text() == QStringLiteral("32 ready");
  }));
}

namespace {

// A Shoot a request asked for, on its way as the grid keeps it: its record
// and its task, which waits on the shots it forwarded.
uint32_t request_out(tl::grid_t& grid) {
  tl::task_t<tl::msg_t>* t = tl::tasktracker_insort(grid.tasks);
  tl::task_incr(t);
  tl::gridshotkeys_t e;
  e.task_id = t->mapping;
  e.fired = false;
  tl::stringarray_init(e.keys);
  tl::stringarray_init(e.selected);
  tl::array_init(e.nodes);
  tl::array_append(grid.shot_keys, e);
  return t->mapping;
}
// Its reply gone: the record and the task let go, as the grid does before
// it tells its clients.
void request_back(tl::grid_t& grid, uint32_t id) {
  for (uint64_t i = 0; i < tl::array_size(grid.shot_keys); ++i) {
    tl::gridshotkeys_t& e = tl::array_get(grid.shot_keys, i);
    if (e.task_id != id) continue;
    tl::stringarray_term(e.keys);
    tl::stringarray_term(e.selected);
    tl::array_term(e.nodes);
    tl::array_remove(grid.shot_keys, i);
    break;
  }
  for (tl::task_t<tl::msg_t>* t : grid.tasks.tasks) {
    if (t->mapping != id) continue;
    tl::task_decr(t, true);
    tl::tasktracker_discard(grid.tasks, t);
    break;
  }
}

// One of two shots: where it came from and the cameras it left out.
struct shot_row_t {
  char origin;  // 'W' the window (the user's own), 'A' the External API, 'S' a script, 'G' another computer
  int first, missed;
};
struct overlap_row_t {
  const char* what;
  shot_row_t shots[2];
  // "0+" shot 0 sent, "1-" shot 1 done, "n" a note, "N" the note gone; a
  // tick after each but one marked "!".
  std::vector<std::string> steps;
  const char* shown;  // the corner at the end
  int named;          // cameras its tooltip names
};

}  // namespace

// Two shots, sent and done in either order, from the window, the External
// API, a script or another computer: what either left out is told, the
// overlap never hiding a miss, until a later shot fires all.
TEST_F(StatusCorner, OverlappingShotsTellWhatAnyOfThemLeftOut) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  tl::grid_t& grid = g.grid();
  grid.status.cameras_connected = 32;
  grid.status.cameras_available = 32;
  std::vector<std::string> keys;
  for (int i = 0; i < 32; ++i) {
    tl::gridcamera_t* c = g.camera("ov_" + std::to_string(i), tl::CAMERASTATUS_Ready);
    g.rename(c, "D5300");
    tl::string_set(c->camera.serial_number, ("TEST_0_" + std::to_string(i)).c_str());
    keys.push_back(tltest::str(c->camera.key));
  }
  auto tick = [&] { Q_EMIT app.app().appSignals().tick(); };
  auto misses = [&](const shot_row_t& s) {
    return std::vector<std::string>(keys.begin() + s.first, keys.begin() + s.first + s.missed);
  };
  // The user's own shot as the grid keeps it, and a request's.
  tl::gridshot_t& own = grid.last_shot;
  auto send = [&](const shot_row_t& s, uint64_t& serial) {
    if (s.origin == 'W') {
      own.serial += 1;
      serial = own.serial;
      own.num_selected = 32;
      tl::stringarray_clear(own.not_fired);
      tl::array_clear(own.awaited);
      tl::array_append(own.awaited, 7u);
    } else {
      serial = request_out(grid);
    }
  };
  auto done = [&](const shot_row_t& s, uint64_t serial) {
    if (s.origin == 'W') {
      if (own.serial != serial) return;  // a later own shot took its place
      for (const std::string& k : misses(s)) tl::stringarray_append(own.not_fired, k.c_str());
      tl::array_clear(own.awaited);
      return;
    }
    request_back(grid, uint32_t(serial));
    request_shot_done(grid, misses(s), 32);
  };
  const overlap_row_t rows[] = {
      {"Z fired nothing, the API's shot all; Z done first",
       {{'W', 0, 32}, {'A', 0, 0}},
       {"1+", "0+", "0-", "1-"},
       "32 of 32 did not fire: busy",
       32},
      {"the same, the API's done first",
       {{'W', 0, 32}, {'A', 0, 0}},
       {"1+", "0+", "1-", "0-"},
       "32 of 32 did not fire: busy",
       32},
      {"the API's shot fired nothing, Z all; the API's done first",
       {{'A', 0, 32}, {'W', 0, 0}},
       {"0+", "1+", "0-", "1-"},
       "32 of 32 did not fire: busy",
       32},
      {"the same, Z done first",
       {{'A', 0, 32}, {'W', 0, 0}},
       {"1+", "0+", "1-", "0-"},
       "32 of 32 did not fire: busy",
       32},
      {"a script's shot left 3 out, Z none",
       {{'S', 4, 3}, {'W', 0, 0}},
       {"1+", "0+", "0-", "1-"},
       "3 of 32 did not fire: busy",
       3},
      {"another computer's and the API's left different ones out",
       {{'G', 0, 2}, {'A', 10, 3}},
       {"0+", "1+", "1-", "0-"},
       "5 of 32 did not fire: busy",
       5},
      {"Z ended unseen by a tick before the API's shot",
       {{'W', 0, 32}, {'A', 0, 0}},
       {"1+", "0+", "0-!", "1-"},
       "32 of 32 did not fire: busy",
       32},
      {"Z pressed twice, the second finds them busy",
       {{'W', 0, 0}, {'W', 0, 32}},
       {"0+", "1+", "0-", "1-"},
       "32 of 32 did not fire: busy",
       32},
      {"a note between the two",
       {{'W', 0, 32}, {'G', 0, 0}},
       {"0+", "1+", "0-", "n", "1-", "N"},
       "32 of 32 did not fire: busy",
       32},
      {"one after the other: the later shot fired all",
       {{'W', 0, 32}, {'A', 0, 0}},
       {"0+", "0-", "1+", "1-"},
       "32 ready",
       0},
      {"one after the other: the later shot left cameras out",
       {{'A', 0, 0}, {'W', 0, 2}},
       {"0+", "0-", "1+", "1-"},
       "2 of 32 did not fire: busy",
       2},
  };
  for (const overlap_row_t& r : rows) {
    SCOPED_TRACE(r.what);
    uint64_t serials[2] = {0, 0};
    for (const std::string& step : r.steps) {
      if (step == "n") {
        Q_EMIT app.app().appSignals().statusMessage("Nothing to restore");
        EXPECT_EQ(label->text().toStdString(), "Nothing to restore");
      } else if (step == "N") {
        Q_EMIT app.app().appSignals().statusMessage("");
      } else {
        const int i = step[0] - '0';
        if (step[1] == '+')
          send(r.shots[i], serials[i]);
        else
          done(r.shots[i], serials[i]);
      }
      if (step.back() != '!') tick();
    }
    ASSERT_FALSE(tl::grid_shot_in_flight(grid));
    EXPECT_EQ(label->text().toStdString(), r.shown);
    const QString tip = label->toolTip();
    EXPECT_EQ(int(tip.count(QStringLiteral("D5300 \u00b7 "))), r.named) << tip.toStdString();
    EXPECT_EQ(label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)) != -1, r.named > 0);
    // A later shot, after they all ended, that fires all: the corner is green again.
    uint64_t later = 0;
    send({'W', 0, 0}, later);
    tick();
    done({'W', 0, 0}, later);
    tick();
    EXPECT_EQ(label->text().toStdString(), "32 ready");
  }
}

// A camera command that failed on some cameras says so in orange, naming
// the command and, in its tooltip, the cameras, until something newer is
// told (no timer takes it away); what a second computer refused of the same
// command adds to it. A note of a command that did what it could goes after
// a few seconds.
TEST_F(StatusCorner, AFailedCommandIsToldUntilSomethingNewerNamingItsCameras) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  QToolButton* light = w.findChild<QToolButton*>(QStringLiteral("buttonStatusIcon"));
  ASSERT_TRUE(label && light);
  tl::grid_t& grid = g.grid();
  grid.status.cameras_connected = 32;
  grid.status.cameras_available = 32;
  std::vector<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    tl::gridcamera_t* c = g.camera("cf_" + std::to_string(i), tl::CAMERASTATUS_Ready);
    g.rename(c, "D5300");
    tl::string_set(c->camera.serial_number, ("TEST_0_" + std::to_string(i)).c_str());
    keys.push_back(tltest::str(c->camera.key));
  }
  auto failed = [&](uint16_t id, int from, int count) {
    tl::stringarray_scope k;
    for (int i = from; i < from + count; ++i) tl::stringarray_append(k, keys[size_t(i)].c_str());
    for (tl::gridclient_t* c : grid.clients)
      if (c->command_failed) c->command_failed(c->user, id, k);
  };
  auto orange = [&] { return label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)) != -1; };
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");

  // Another computer's answer to it still to come.
  tl::gridcommand_t other;
  other.seq = 99;
  other.msg_id = tl::GRIDMSG_CheckClocks;
  tl::stringarray_init(other.keys);
  tl::array_append(grid.commands, other);
  failed(tl::GRIDMSG_CheckClocks, 0, 4);
  tl::array_clear(grid.commands);
  tl::stringarray_term(other.keys);
  EXPECT_EQ(label->text().toStdString(), "Check camera clocks: 4 cameras failed");
  EXPECT_EQ(label->toolTip().toStdString(),
            "Check camera clocks: 4 cameras failed\nFailed on:\nD5300 \u00b7 0, D5300 \u00b7 1, D5300 \u00b7 2, "
            "D5300 \u00b7 3");
  EXPECT_EQ(label->accessibleDescription(), label->toolTip());
  EXPECT_TRUE(orange());
  EXPECT_EQ(light->accessibleName().toStdString(), "Cameras need attention");
  failed(tl::GRIDMSG_CheckClocks, 3, 3);  // another computer's answer
  EXPECT_EQ(label->text().toStdString(), "Check camera clocks: 6 cameras failed");
  failed(tl::GRIDMSG_SyncClocks, 5, 1);  // another command: its own notice
  EXPECT_EQ(label->text().toStdString(), "Synchronise to local time: 1 camera failed");
  EXPECT_EQ(label->toolTip().toStdString(), "Synchronise to local time: 1 camera failed\nFailed on:\nD5300 \u00b7 5");
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "Synchronise to local time: 1 camera failed");
  EXPECT_TRUE(w.noteStays()) << "no timer takes a failure away";
  EXPECT_TRUE(orange());
  // A shot ended since: the counts are back, in their own colour.
  tl::gridshot_t& shot = grid.last_shot;
  shot.serial += 1;
  shot.num_selected = 32;
  Q_EMIT app.app().appSignals().tick();
  EXPECT_EQ(label->text().toStdString(), "32 ready");
  EXPECT_FALSE(orange());
  EXPECT_EQ(label->toolTip().toStdString(), "32 ready");
  failed(tl::GRIDMSG_Format, 0, 2);
  EXPECT_EQ(label->text().toStdString(), "Format: 2 cameras failed");
  // The same command sent again and failing on others is told afresh.
  failed(tl::GRIDMSG_Format, 4, 1);
  EXPECT_EQ(label->text().toStdString(), "Format: 1 camera failed");
  // A newer note takes its place; one of a command that did what it could
  // goes by itself.
  Q_EMIT app.app().appSignals().statusMessage("12 photos deleted");
  EXPECT_EQ(label->text().toStdString(), "12 photos deleted");
  EXPECT_FALSE(w.noteStays());
  EXPECT_FALSE(orange());
  EXPECT_TRUE(desktoptest::wait_for([&] {
    Q_EMIT app.app().appSignals().tick();
    return label->text() == QStringLiteral("32 ready");
  }));
  // A warning stays, in orange, as a failure does.
  Q_EMIT app.app().appSignals().statusWarning(QStringLiteral("Clean failed: the photo folder could not be removed"));
  EXPECT_EQ(label->text().toStdString(), "Clean failed: the photo folder could not be removed");
  EXPECT_TRUE(w.noteStays());
  EXPECT_TRUE(orange());
  EXPECT_EQ(light->accessibleName().toStdString(), "Cameras need attention");
}

// At rig scale the corner counts and names every camera a Format or a Check
// camera clocks failed on, sent from the desktop to two computers whose
// replies name their failed cameras in the order they answered: 32 and 128
// cameras, all failing or a scattered half.
TEST(StatusCornerAtRigScale, AFailedCommandCountsAndNamesEveryCameraThatFailed) {
  struct row_t {
    int cameras;
    bool half;  // two of every four fail, else all
    bool format;
  };
  const row_t rows[] = {{32, false, true}, {32, true, false}, {128, false, false}, {128, true, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.cameras) + (row.half ? ", half failing" : ", all failing") +
                 (row.format ? ", Format" : ", Check camera clocks"));
    gridtest::gridnet_t net;
    gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
    gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                  &net.connect(a, net.add("127.0.0.3", 0), false)};
    std::vector<std::string> keys, failing;
    for (int i = 0; i < row.cameras; ++i) {
      const std::string serial = "TEST_0_" + std::to_string(i);
      tl::gridcamera_t* c = tl::grid_find_camera(a.grid, tltest::text("Nikon|D5300|" + serial), true);
      ASSERT_NE(c, nullptr);
      c->camera.status = tl::CAMERASTATUS_Ready;
      tl::camerametadatarecord_set_name(c->camera.metadata, tltest::text("D5300"));
      tl::string_set(c->camera.serial_number, serial.c_str());
      peers[i % 2]->node->status = tl::GRIDNODESTATUS_Ready;
      tl::gridnode_link_camera(*peers[i % 2]->node, c);
      keys.push_back(tltest::str(c->camera.key));
      if (!row.half || i % 4 < 2) failing.push_back(keys.back());
    }
    a.grid.status.cameras_connected = a.grid.status.cameras_available = uint32_t(row.cameras);
    desktoptest::grid_in_use in_use(a.grid);
    desktoptest::fake_prompter prompts;
    prompts.exec_result = QDialog::Accepted;
    StatusBarWidget w(nullptr);
    QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
    ASSERT_NE(label, nullptr);
    Actions actions;
    const uint16_t id = row.format ? uint16_t(tl::GRIDMSG_Format) : uint16_t(tl::GRIDMSG_CheckClocks);
    if (row.format)
      actions.cameraFormatAll();
    else
      actions.checkClocks();
    ASSERT_TRUE(net.pump_until([&] { return peers[0]->requests(id) == 1 && peers[1]->requests(id) == 1; }));
    for (int p = 0; p < 2; ++p) {
      const gridtest::message_t request = peers[p]->of(tl::MSGTYPE_Request, id).back();
      // Last to first, the order a busy rig answers in.
      std::vector<std::string> named;
      for (size_t i = 0; i < keys.size(); ++i)
        if (int(i % 2) == p && std::find(failing.begin(), failing.end(), keys[i]) != failing.end())
          named.insert(named.begin(), keys[i]);
      gridtest::message_t reply = gridtest::build(id, tl::MSGTYPE_Reply, [&](tl::msgbuilder_t& b) {
        gridtest::add_keys(b, tl::CAMERAFIELD_CameraKeys, named);
      });
      reply.get()->seq_num = tl::msg_seq_num(request.get());
      reply.get()->user_id = tl::msg_user_id(request.get());
      reply.get()->dst_session = tl::msg_src_session(request.get());
      reply.get()->flags |= tl::MSGFLAG_Nack;
      ASSERT_TRUE(tl::msgsocket_inject(peers[p]->node->msgsocket, tl::msgnode_id(a.grid.grid_msgnode), reply.get()));
    }
    net.settle();
    const std::string name = row.format ? "Format" : "Check camera clocks";
    EXPECT_EQ(label->text().toStdString(), name + ": " + std::to_string(failing.size()) + " cameras failed");
    // The tooltip names the first of them by their labels, and counts the rest.
    tl::stringarray_scope failed_keys, labels;
    for (const std::string& k : failing) tl::stringarray_append(failed_keys, k.c_str());
    tl::gridlabel_cameras(a.grid, failed_keys, labels);
    const std::string tip = label->toolTip().toStdString();
    std::vector<std::string> shown;  // the names after "Failed on:", line by line
    const size_t from = tip.find("Failed on:\n");
    ASSERT_NE(from, std::string::npos) << tip;
    std::string rest = tip.substr(from + 11);
    for (size_t at = 0; at <= rest.size();) {
      size_t end = rest.find_first_of(",\n", at);
      if (end == std::string::npos) end = rest.size();
      std::string n = rest.substr(at, end - at);
      while (!n.empty() && n[0] == ' ') n.erase(0, 1);
      if (!n.empty() && n.rfind("and ", 0) != 0) shown.push_back(n);
      at = end + 1;
    }
    std::vector<std::string> all_labels;
    for (size_t i = 0; i < tl::stringarray_size(labels); ++i)
      all_labels.push_back(tltest::str(tl::stringarray_get(labels, i)));
    size_t named_in_tip = 0;
    for (const std::string& n : shown)
      named_in_tip += std::find(all_labels.begin(), all_labels.end(), n) != all_labels.end() ? 1 : 0;
    EXPECT_EQ(shown.size(), named_in_tip) << "only cameras that failed are named: " << tip;
    EXPECT_EQ(named_in_tip, std::min<size_t>(failing.size(), STATUSBAR_NAMES_SHOWN)) << tip;
    if (failing.size() > size_t(STATUSBAR_NAMES_SHOWN)) {
      EXPECT_NE(tip.find("and " + std::to_string(failing.size() - STATUSBAR_NAMES_SHOWN) + " more"), std::string::npos);
    }
    EXPECT_TRUE(w.noteStays());
  }
}

// While this computer's photos go to the fallback folder (its last saved
// photo went there), the corner says so in orange, naming the folder; a
// photo saved in the photo folder again ends it.
TEST_F(StatusCorner, PhotosGoingToTheFallbackFolderAreToldWhileTheyDo) {
  StatusBarWidget w(nullptr);
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelStatusText"));
  ASSERT_NE(label, nullptr);
  tl::grid_t& grid = g.grid();
  tl::gridstatus_t& s = grid.status;
  s.cameras_connected = s.cameras_available = 2;
  const std::string shoot = tltest::make_temp_dir("shoot"), backup = tltest::make_temp_dir("backup");
  tl::string_set(grid.options.camera.download_path, shoot.c_str());
  tl::string_set(grid.options.camera.fallback_path, backup.c_str());
  tl::gridphoto_t* photo = tl::grid_find_photo(grid, tl::string_make("fallback-photo"), true);
  ASSERT_NE(photo, nullptr);
  photo->node = tl::grid_local_node(grid);
  const std::pair<std::string, bool> rows[] = {
      {backup + "/VLP_2.jpg", true},
      {shoot + "/VLP_3.jpg", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    tl::filename_set(photo->photo.file, tl::string_make(row.first.c_str()));
    tl::gridtask_photo_saved(grid, photo);
    Q_EMIT app.app().appSignals().tick();
    EXPECT_EQ(
        label->text().contains(QStringLiteral("photos go to the fallback folder ") + QString::fromStdString(backup)),
        row.second)
        << label->text().toStdString();
    EXPECT_EQ(label->styleSheet().indexOf(QLatin1String(WARNING_COLOUR_NAME)) != -1, row.second);
  }
  photo->node = nullptr;
}
