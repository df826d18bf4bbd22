/*
 * Loads a Python script's declared interface into a panel and turns clicks, new photos and
 * start-up into run requests to the Python node. Each way of starting a script ends in run(),
 * which gathers arguments and parameter values and sends one message; handleReply() counts the
 * replies down and picks the final state. The script path lives in the application options rather
 * than in the widget, so loadScript() writes it there and populate() and run() read it back. A
 * script must have been parsed by populate() before run() sends anything.
 */
#include "gui/dock/scriptcontrols.h"

#include <QDir>
#include <QDockWidget>
#include <QFileInfo>

#include "appcontext.h"
#include "appenums.h"
#include "arguments.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/base/warningcolour.h"
#include "gui/dock/scriptparameterwidget.h"
#include "gui/dock/scriptuiwidget.h"
#include "gui/shell/actions.h"
#include "logic.h"
#include "options.h"
#include "platformhelpers.h"
#include "python/pythoninterp.h"
#include "python/scriptthread.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/grid/gridphoto.h"
#include "ui_scriptcontrols.h"

namespace {

void scriptcontrols_handle(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
  static_cast<ScriptControls*>(user)->handleReply(msg);
}

struct statestyle_t {
  const char* text;
  const char* colour;
  bool run;
  bool stop;
};

// Indexed by scriptstate_t, so the rows must keep the enum's order: SCRIPTSTATE_Stopping is 3 and
// picks the fourth row, with both buttons off. The texts are only marked here; showState()
// translates them.
const statestyle_t STATES[] = {
    {QT_TRANSLATE_NOOP("ScriptControls", "No script loaded"), "#ffffff", false, false},
    {QT_TRANSLATE_NOOP("ScriptControls", "Ready"), "#00ff00", true, false},
    {QT_TRANSLATE_NOOP("ScriptControls", "Running..."), "#ffff00", false, true},
    {QT_TRANSLATE_NOOP("ScriptControls", "Stopping..."), WARNING_COLOUR_NAME, false, false},
    {QT_TRANSLATE_NOOP("ScriptControls", "Finished"), "#00ff00", true, false},
    {QT_TRANSLATE_NOOP("ScriptControls", "Error"), WARNING_COLOUR_NAME, true, false},
    {QT_TRANSLATE_NOOP("ScriptControls", "Cannot read script"), WARNING_COLOUR_NAME, false, false},
};

QString script_path() {
  appcontext_scope ctx;
  return to_QString(appcontext_options(ctx)->scriptFile);
}

}  // namespace

ScriptControls::ScriptControls(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::ScriptControls),
      m_parameters(nullptr),
      m_scriptRead(false),
      m_state(SCRIPTSTATE_NoScript),
      m_pending(0),
      m_failed(false) {
  tl::msgbuilder_init(m_builder);
  tl::msgnode_init(m_node);
  tl::msgchannel_setname(tl::msgnode_id(m_node), tl::string_make("scriptwidget"));
  tl::msgnode_attach(m_node, scriptcontrols_handle, this);
  m_ui->setupUi(this);
  m_parameters = new ScriptUIWidget(this);
  m_parameters->setObjectName(QStringLiteral("scriptParameters"));
  // takeWidget() hands the form's placeholder over to the caller, so it is deleted here; the
  // scroll area then owns m_parameters.
  delete m_ui->scrollArea->takeWidget();
  m_ui->scrollArea->setWidget(m_parameters);

  AppSignals* app = gui_app_signals();
  TL_ASSERT(app != nullptr);
  connect(m_ui->buttonRunScript, &QPushButton::clicked, this, &ScriptControls::runScript);
  connect(m_ui->buttonStopScript, &QPushButton::clicked, this, &ScriptControls::stopScript);
  connect(m_parameters, &ScriptUIWidget::runAction, this, &ScriptControls::actionTriggered);
  connect(m_ui->buttonLoadScript, &QPushButton::clicked, this, &ScriptControls::promptForScript);
  if (app) {
    connect(app, &AppSignals::photoTaken, this, &ScriptControls::handlePhotoTaken);
    connect(app, &AppSignals::appStart, this, &ScriptControls::autorunScript);
  }
  m_ui->labelName->clear();
  m_ui->checkboxAutoRun->setChecked(false);
  m_ui->checkboxAutoRun->hide();
  m_ui->labelDescription->hide();
  showState(SCRIPTSTATE_NoScript);
  bool autoload = false;
  {
    appcontext_scope ctx;
    autoload = appcontext_options(ctx)->autoLoadScript;
  }
  if (autoload) populate();
}

ScriptControls::~ScriptControls() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  delete m_ui;
  tl::msgnode_detach(m_node);
  tl::msgnode_term(m_node);
  tl::msgbuilder_term(m_builder);
}

void ScriptControls::showState(scriptstate_t state) {
  m_state = state;
  const statestyle_t& s = STATES[state];
  m_ui->labelStatus->setText(tr(s.text));
  m_ui->labelStatus->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(s.colour)));
  m_ui->buttonRunScript->setEnabled(s.run);
  m_ui->buttonStopScript->setEnabled(s.stop);
}

void ScriptControls::populate() {
  tl::filename_scope file;
  filename_set(file, script_path());
  // The result gates run(): after a failed parse nothing is sent, whichever way the run was asked
  // for.
  m_scriptRead = m_parameters->parseScript(file);
  const QString name = m_parameters->name();
  m_ui->labelName->setText(name.isEmpty() ? QFileInfo(to_QString(file)).fileName() : name);
  const QString description = m_parameters->description();
  m_ui->labelDescription->setText(description);
  m_ui->labelDescription->setVisible(!description.isEmpty());
  // Each load resets Auto Run to what the script declares; for a script without it the box is
  // hidden and unchecked, which also turns off handlePhotoTaken().
  m_ui->checkboxAutoRun->setChecked(m_parameters->autorun());
  m_ui->checkboxAutoRun->setVisible(m_parameters->autorun());
  showState(m_scriptRead ? SCRIPTSTATE_Ready : SCRIPTSTATE_Unreadable);
}

void ScriptControls::loadScript(const QString& filename) {
  {
    appcontext_scope ctx;
    // Store the path first, since populate() takes it from the option and not from an argument.
    filename_set(appcontext_options(ctx)->scriptFile, filename);
  }
  populate();
}

void ScriptControls::promptForScript() {
  // The working directory is put back after the dialog, cancelled or not, as a file dialog may
  // change it.
  const QString cwd = QDir::currentPath();
  QString start = QFileInfo(script_path()).absolutePath();
  if (script_path().isEmpty() || !QFileInfo(start).isDir()) {
    appcontext_scope ctx;
    start = to_QString(appcontext_options(ctx)->photoPath);
  }
  const QString file = prompter().openFile(this, tr("Open Script"), start, tr("Python Files (*.py);;All Files (*.*)"));
  if (!file.isEmpty()) loadScript(file);
  QDir::setCurrent(cwd);
}

void ScriptControls::runScript() { run(QString(), selectedPhoto()); }

void ScriptControls::actionTriggered(const tl::string_t& name) { run(to_QString(name), selectedPhoto()); }

tl::gridphoto_t* ScriptControls::selectedPhoto() const {
  // The photo views keep the application-wide selection; only a single
  // photo is passed (several give none).
  Actions* actions = gui_actions();
  if (!actions) return nullptr;
  const tl::gridphotoselection_t& sel = actions->photoSelection();
  return sel.mode == tl::PHOTOSELECTION_Single ? sel.photo : nullptr;
}

void ScriptControls::handlePhotoTaken(tl::gridphoto_t* photo) {
  if (!photo || !m_ui->checkboxAutoRun->isChecked()) return;
  // Photos a script or another program shot through the API would run it again.
  if (tl::string_eq(photo->photo.origin, "api")) return;
  run(QString(), photo);
}

// Builds argv as action name, then photo key, leaving out what is absent: an action "go" with a
// photo gives two entries, a plain Run without a photo none. A script therefore sees the key first
// when no action was named.
void ScriptControls::run(const QString& action, tl::gridphoto_t* photo) {
  if (!m_scriptRead) return;
  tl::stringarray_scope argv, locals;
  if (!action.isEmpty()) {
    tl::string_scope a;
    string_set(a, action);
    tl::stringarray_append(argv, a);
  }
  if (photo) tl::stringarray_append(argv, photo->photo.key);
  const tl::array_t<ScriptParameterWidget*>& params = m_parameters->parameters();
  for (uint64_t i = 0; i < tl::array_size(params); ++i) {
    ScriptParameterWidget* w = tl::array_get(params, i);
    // A parameter switched off in its group box is left out altogether, not sent with an empty
    // value.
    if (!w->isEnabled()) continue;
    if (!TL_ASSERT(!w->parameterName().isEmpty())) continue;
    tl::string_scope name, value;
    string_set(name, w->parameterName());
    string_set(value, w->parameterValue());
    // Names and values alternate in one flat list, so both must be appended together: width 5 and
    // mode fast become width, 5, mode, fast.
    tl::stringarray_append(locals, name);
    tl::stringarray_append(locals, value);
  }
  tl::string_scope path;
  string_set(path, script_path());
  tl::msgnode_t* python = nullptr;
  {
    appcontext_scope ctx;
    if (logic_t* logic = appcontext_logic(ctx)) python = logic_pythonnode(*logic);
  }
  const bool sent =
      python && pythonscript_send(m_node, m_builder, tl::msgnode_id(*python), path, 0, &argv.get(), &locals.get());
  // Without a sent request no reply will come, so m_pending and the shown state stay as they were.
  if (!sent) {
    tl::log_write(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to start script execution");
    return;
  }
  // Only the first run of a batch clears the failure; one that joins a running batch must not hide
  // an earlier error. With two runs of which the first fails, the count goes 2, 1, 0 and the panel
  // ends in Error.
  if (m_pending == 0) m_failed = false;
  ++m_pending;
  showState(SCRIPTSTATE_Running);
}

// Leaves m_pending alone: an outstanding run still counts until its reply, and the last reply
// replaces Stopping with Finished or Error.
void ScriptControls::stopScript() {
  pythoninterp_t interp;
  pythoninterp_init(interp);
  pythoninterp_stop(interp);
  pythoninterp_term(interp);
  showState(SCRIPTSTATE_Stopping);
}

void ScriptControls::handleReply(const tl::msg_t* msg) {
  const bool reply = msg && msg->msg_id == PYTHONMSG_RunScript && msg->msg_type == tl::MSGTYPE_Reply;
  TL_ASSERT(reply);
  // A null or unexpected message counts as a failed run and still lowers the count, which the
  // guard keeps from going below zero.
  if (!reply || (msg->flags & tl::MSGFLAG_Nack)) m_failed = true;
  if (m_pending > 0) --m_pending;
  // Running lasts while any run is outstanding; the last reply tells how the batch ended.
  if (m_pending > 0) return;
  showState(m_failed ? SCRIPTSTATE_Error : SCRIPTSTATE_Finished);
}

void ScriptControls::autorunScript() {
  const char* script = arguments_auto_script();
  if (!script || !*script) return;
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "running script from command line: %s", script);
  // Checked before loadScript(), so a wrong path leaves the script option and the panel untouched.
  if (!tl::filesys_exists(tl::string_make(script))) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "script file does not exist: %s", script);
    return;
  }
  loadScript(QString::fromUtf8(script));
  // The dock it sits in (inside a scroll area there) shows with it.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<QDockWidget*>(w)) {
      w->show();
      break;
    }
  show();
  runScript();
}
