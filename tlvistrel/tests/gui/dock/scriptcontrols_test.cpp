// The script panel on the real script thread: a script writes its sys.argv
// and parameter to a file; Run with and without a photo, the photo a view
// selected, an action button, Auto Run for photos from the program and from
// the API, Stop while it sleeps, overlapping runs, an unreadable file and the
// state texts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <string>

#include "appcontext.h"
#include "arguments.h"
#include "desktoptest.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/dock/scriptcontrols.h"
#include "gui/dock/scriptparameterwidget.h"
#include "gui/dock/scriptuiwidget.h"
#include "gui/shell/actions.h"
#include "gui/tab/photodbwidget.h"
#include "modeltest.h"
#include "options.h"
#include "platformhelpers.h"
#include "python/pythoninterp.h"
#include "tl/core/file.h"
#include "tltest.h"

namespace {

class ScriptPanel : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  std::string dir = tltest::make_temp_dir("scriptpanel");
  std::string out = dir + "/out.txt";

  // A script that appends its arguments and its parameter to `out`.
  std::string script(const std::string& name, const std::string& body = std::string()) {
    const std::string path = dir + "/" + name;
    tltest::write_file(path,
                       "\"\"\"{\"name\": \"Writer\", \"autorun\": true, \"ui\": ["
                       "{\"name\": \"steps\", \"type\": \"integer\", \"value\": 3},"
                       "{\"name\": \"go\", \"type\": \"action\", \"value\": \"Start\", \"enable\": false}]}\"\"\"\n"
                       "import sys\n" +
                           body + "with open('" + out +
                           "', 'a') as f:\n    f.write(repr(sys.argv[1:]) + ' ' + steps + '\\n')\n");
    return path;
  }
  std::string written() { return tl::filesys_exists(tl::string_make(out.c_str())) ? tltest::read_file(out) : ""; }
  bool wait_state(ScriptControls& panel, scriptstate_t state) {
    return desktoptest::wait_for([&] {
      tl::msgchannel_pump(1, tl::TIMEUNIT_Milliseconds);
      return panel.state() == state;
    });
  }
  QString status(ScriptControls& panel) { return panel.findChild<QLabel*>(QStringLiteral("labelStatus"))->text(); }
};

}  // namespace

TEST_F(ScriptPanel, RunsWithArgumentsAndParameters) {
  ScriptControls panel;
  QPushButton* run = panel.findChild<QPushButton*>(QStringLiteral("buttonRunScript"));
  EXPECT_EQ(status(panel), QStringLiteral("No script loaded"));
  EXPECT_FALSE(run->isEnabled());
  panel.loadScript(QString::fromStdString(script("writer.py")));
  EXPECT_EQ(status(panel), QStringLiteral("Ready"));
  EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("labelName"))->text(), QStringLiteral("Writer"));
  EXPECT_TRUE(panel.findChild<QCheckBox*>(QStringLiteral("checkboxAutoRun"))->isChecked());

  run->click();
  EXPECT_EQ(status(panel), QStringLiteral("Running..."));
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Finished));
  EXPECT_EQ(written(), "[] 3\n");

  tl::gridphoto_t* photo = g.photo("p1", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  started.app().getActions().selectPhoto(photo);
  ScriptParameterWidget* go = tl::array_get(panel.parameters()->parameters(), 1);
  go->setChecked(true);
  static_cast<QPushButton*>(go->editor())->click();
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Finished));
  EXPECT_EQ(written(), "[] 3\n['go', '" + g.prefix + "p1'] 3\n");

  // Auto Run: a photo shot from the program runs it, one a script shot through the API does not.
  tl::gridphoto_t* api = g.photo("p2", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tl::string_set(api->photo.origin, "api");
  Q_EMIT started.app().appSignals().photoTaken(api);
  EXPECT_EQ(panel.pending(), 0);
  tl::gridphoto_t* ui = g.photo("p3", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tl::string_set(ui->photo.origin, "ui");
  Q_EMIT started.app().appSignals().photoTaken(ui);
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Finished));
  EXPECT_NE(written().find("['" + g.prefix + "p3'] 3"), std::string::npos) << written();
  EXPECT_EQ(written().find("p2"), std::string::npos);
}

// Run takes the photo the person selected in a view (here a row of the
// Photos tab); several rows selected pass none.
TEST_F(ScriptPanel, RunTakesThePhotoSelectedInAView) {
  ScriptControls panel;
  panel.loadScript(QString::fromStdString(script("views.py")));
  panel.findChild<QCheckBox*>(QStringLiteral("checkboxAutoRun"))->setChecked(false);
  QPushButton* run = panel.findChild<QPushButton*>(QStringLiteral("buttonRunScript"));
  g.photo("t1", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  g.photo("t2", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  PhotoDBWidget tab(nullptr);
  QTableView* table = tab.table();
  const int row = modeltest::cell(*table->model(), 0, 1) == "t2.jpg" ? 0 : 1;
  table->selectRow(row);
  run->click();
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Finished));
  EXPECT_EQ(written(), "['" + g.prefix + "t2'] 3\n");
  table->selectAll();
  run->click();
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Finished));
  EXPECT_EQ(written(), "['" + g.prefix + "t2'] 3\n[] 3\n");
}

// Two runs at once: Running with Stop until the last reply; a failed one
// ends the batch in Error. Stop while sleeping: Stopping, then Error.
TEST_F(ScriptPanel, OverlappingRunsAndStop) {
  ScriptControls panel;
  QPushButton* stop = panel.findChild<QPushButton*>(QStringLiteral("buttonStopScript"));
  // Each run waits until it can take the gate file, so the second is still
  // running when the first reply comes, however the machine schedules them.
  const std::string gate = dir + "/gate";
  const std::string take_gate = "import os, time\nwhile True:\n    try:\n        os.remove('" + gate +
                                "')\n        break\n    except FileNotFoundError:\n        time.sleep(0.01)\n";
  panel.loadScript(QString::fromStdString(script("gated.py", take_gate)));
  panel.runScript();
  panel.runScript();
  EXPECT_EQ(panel.pending(), 2);
  tltest::write_file(gate, "");
  ASSERT_TRUE(desktoptest::wait_for([&] {
    tl::msgchannel_pump(1, tl::TIMEUNIT_Milliseconds);
    return panel.pending() < 2;
  }));
  EXPECT_EQ(panel.state(), SCRIPTSTATE_Running) << "the first reply leaves the second run shown";
  EXPECT_TRUE(stop->isEnabled());
  tltest::write_file(gate, "");
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Finished));

  panel.loadScript(QString::fromStdString(script("sleeper.py", "import time\ntime.sleep(60)\n")));
  panel.runScript();
  ASSERT_TRUE(desktoptest::wait_for([] {
    pythoninterp_t i;
    pythoninterp_init(i);
    const bool running = pythoninterp_is_running(i);
    pythoninterp_term(i);
    return running;
  }));
  stop->click();
  EXPECT_EQ(status(panel), QStringLiteral("Stopping..."));
  ASSERT_TRUE(wait_state(panel, SCRIPTSTATE_Error));
  EXPECT_EQ(status(panel), QStringLiteral("Error"));
  pythoninterp_t i;
  pythoninterp_init(i);
  pythoninterp_resume(i);
  pythoninterp_term(i);
}

// A script that cannot be read says so and cannot run.
TEST_F(ScriptPanel, UnreadableScript) {
  ScriptControls panel;
  panel.loadScript(QString::fromStdString(dir + "/missing.py"));
  EXPECT_EQ(status(panel), QStringLiteral("Cannot read script"));
  EXPECT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("buttonRunScript"))->isEnabled());
  panel.runScript();
  EXPECT_EQ(panel.pending(), 0);
}

// -r: a missing file is said and nothing loads; a present one loads, shows
// its dock and runs once when the application starts.
TEST_F(ScriptPanel, RunFromTheCommandLine) {
  const std::string missing = dir + "/none.py";
  const std::string present = script("startup.py");
  char program[] = "vistrel4", flag[] = "-r";
  std::string arg = missing;
  char* argv[] = {program, flag, &arg[0], nullptr};
  ASSERT_TRUE(arguments_parse(3, argv));
  // The main window's own panel, in its dock.
  MainWindow* window = started.app().getWindow();
  ScriptControls* panel = window->findChild<ScriptControls*>();
  ASSERT_NE(panel, nullptr);
  QDockWidget& dock = *window->dock(MAINDOCK_ScriptControls);
  window->show();
  EXPECT_FALSE(dock.isVisible());
  {
    tltest::log_capture log;
    Q_EMIT started.app().appSignals().appStart();
    EXPECT_TRUE(log.contains("script file does not exist: " + missing));
    EXPECT_EQ(panel->state(), SCRIPTSTATE_NoScript);
  }
  arg = present;
  argv[2] = &arg[0];
  ASSERT_TRUE(arguments_parse(3, argv));
  Q_EMIT started.app().appSignals().appStart();
  EXPECT_TRUE(dock.isVisible());
  EXPECT_EQ(panel->state(), SCRIPTSTATE_Running);
  ASSERT_TRUE(wait_state(*panel, SCRIPTSTATE_Finished));
  EXPECT_EQ(written(), "[] 3\n");
  arguments_parse(0, nullptr);
}
