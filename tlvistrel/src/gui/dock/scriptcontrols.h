// ScriptControls: the script panel. It holds the current script file (the
// option scriptFile), shows its declared name, description and parameters
// (ScriptUIWidget) and runs it on the script thread: a RunScript request
// from its own node "scriptwidget" with the script's path, the arguments
// (an action name, then the selected or new photo's key) and the enabled
// parameters as name and value pairs. A script runs on Run, on an action
// button, on every photo shot from this program while Auto Run is checked
// (never for photos a script or the API shot), and once at start-up for the
// script given with -r. Stop interrupts the running script.
//
// Runs may overlap (an action or a photo while one runs): the script thread
// queues them, and the panel shows Running, with Stop, until the last reply;
// then Finished, or Error when any of them failed. A script that cannot be
// read says so and cannot run. Main thread only.
#pragma once

#include <QWidget>

#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/path.h"
#include "tl/core/string.h"

class ScriptUIWidget;
namespace tl {
struct gridphoto_t;
}
namespace Ui {
class ScriptControls;
}

enum scriptstate_t {
  SCRIPTSTATE_NoScript,
  SCRIPTSTATE_Ready,
  SCRIPTSTATE_Running,
  SCRIPTSTATE_Stopping,
  SCRIPTSTATE_Finished,
  SCRIPTSTATE_Error,
  SCRIPTSTATE_Unreadable
};

class ScriptControls : public QWidget {
  Q_OBJECT

 public:
  explicit ScriptControls(QWidget* parent = nullptr);
  ~ScriptControls() override;

  ScriptUIWidget* parameters() const { return m_parameters; }
  scriptstate_t state() const { return m_state; }
  // Runs whose reply has not come yet.
  int pending() const { return m_pending; }
  // A reply from the script thread (the node's handler calls it).
  void handleReply(const tl::msg_t* msg);

 public Q_SLOTS:
  void autorunScript();
  void promptForScript();
  void loadScript(const QString& filename);
  void runScript();
  void actionTriggered(const tl::string_t& name);
  void stopScript();
  void handlePhotoTaken(tl::gridphoto_t* photo);

 private:
  void populate();
  void run(const QString& action, tl::gridphoto_t* photo);
  // The application-wide photo selection's photo when it is a single one.
  tl::gridphoto_t* selectedPhoto() const;
  void showState(scriptstate_t state);

  Ui::ScriptControls* m_ui;
  ScriptUIWidget* m_parameters;
  bool m_scriptRead;
  scriptstate_t m_state;
  int m_pending;
  bool m_failed;  // a run of the current batch failed
  tl::msgbuilder_t m_builder;
  tl::msgnode_t m_node;
};
