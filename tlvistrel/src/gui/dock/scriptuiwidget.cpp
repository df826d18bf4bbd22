/*
 * Builds a panel of parameter editors from the JSON in a script's docstring and carries their
 * values to and from the application's parameter store. A reload saves the old script's values,
 * empties the panel, builds the new editors and then restores what the store has for them. m_file
 * ties these steps together: it is set only once a script has been read, and while it is empty
 * saving and restoring do nothing.
 */
#include "gui/dock/scriptuiwidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "appcontext.h"
#include "gui/dock/scriptparameterwidget.h"
#include "platformhelpers.h"
#include "python/pythoninterp.h"
#include "scriptparameters.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

ScriptUIWidget::ScriptUIWidget(QWidget* parent)
    : QWidget(parent), m_autorun(false), m_layout(new QVBoxLayout), m_notice(nullptr) {
  tl::filename_init(m_file);
  tl::array_init(m_parameters);
  setLayout(m_layout);
}

ScriptUIWidget::~ScriptUIWidget() {
  // Comes first, since it reads m_file and m_parameters, which are released below; the editors are
  // child widgets and live until QWidget's destructor.
  saveState();
  tl::array_term(m_parameters);
  tl::filename_term(m_file);
}

QString ScriptUIWidget::notice() const {
  QStringList all = m_skipped;
  for (uint64_t i = 0; i < tl::array_size(m_parameters); ++i) all << tl::array_get(m_parameters, i)->notes();
  return all.isEmpty() ? QString() : tr("Skipped: %1").arg(all.join(QStringLiteral("; ")));
}

void ScriptUIWidget::clear() {
  m_name.clear();
  m_description.clear();
  m_autorun = false;
  m_skipped.clear();
  tl::filename_clear(m_file);
  // Deleting an editor also takes it out of the layout, so the loop below finds only the notice
  // label and the stretch, whose widget() is null.
  for (uint64_t i = 0; i < tl::array_size(m_parameters); ++i) delete tl::array_get(m_parameters, i);
  tl::array_clear(m_parameters);
  while (QLayoutItem* item = m_layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  m_notice = nullptr;
}

bool ScriptUIWidget::parseScript(const tl::filename_t& file) {
  // Must come before clear(), which drops the file name and the editors this reads. When the same
  // script is read again, it is also what brings the user's edits back.
  saveState();
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "parsing script: %s", tl::filename_cstr(file));
  setUpdatesEnabled(false);
  clear();
  m_notice = new QLabel(this);
  m_notice->setObjectName(QStringLiteral("labelSkipped"));
  m_notice->setWordWrap(true);
  m_layout->addWidget(m_notice);
  const bool ok = parseJSONData(file);
  if (ok) {
    // The name goes in before restoreState, which looks the values up under it; after a failed
    // read it stays empty, so the next saveState stores nothing.
    tl::filename_set(m_file, file);
    restoreState();
  }
  // Collected after restoreState, because restoring a saved value can add notes of its own.
  const QString text = notice();
  m_notice->setText(text);
  m_notice->setVisible(!text.isEmpty());
  m_layout->addStretch();
  setUpdatesEnabled(true);
  return ok;
}

bool ScriptUIWidget::parseJSONData(const tl::filename_t& file) {
  tl::string_scope text;
  {
    pythoninterp_t interp;
    pythoninterp_init(interp);
    const bool read = pythoninterp_docstring(interp, file.str, text);
    pythoninterp_term(interp);
    // Only an unreadable script counts as failure. An empty docstring, bad JSON or a root that is
    // no object returns true with no editors, the latter two with an entry in the notice.
    if (!read) return false;
  }
  if (tl::string_is_empty(text)) return true;
  tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App, "JSON UI data:\n%s", tl::string_cstr(text));
  tl::json_scope doc;
  if (!tl::json_load(doc, text)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to load script UI:\n%s", tl::string_cstr(text));
    m_skipped << tr("the declaration is not valid JSON (see the log)");
    return true;
  }
  const tl::jsonvalue_t* root = tl::json_root(doc);
  if (tl::jsonvalue_type(root) != tl::JSONTYPE_Object) {
    m_skipped << tr("the declaration is not a JSON object");
    return true;
  }
  m_name = to_QString(tl::jsonvalue_str(tl::jsonvalue_member(root, "name")));
  m_description = to_QString(tl::jsonvalue_str(tl::jsonvalue_member(root, "description")));
  m_autorun = tl::jsonvalue_bool(tl::jsonvalue_member(root, "autorun"));
  const tl::jsonvalue_t* ui = tl::jsonvalue_member(root, "ui");
  int unnamed = 0;
  for (const tl::jsonvalue_t* e = tl::jsonvalue_next(ui, nullptr); e; e = tl::jsonvalue_next(ui, e)) {
    const QString name = to_QString(tl::jsonvalue_str(tl::jsonvalue_member(e, "name")));
    if (name.isEmpty()) {
      ++unnamed;
      continue;
    }
    // The first of two equal names wins: with "size" declared twice, the second call returns null,
    // its declaration is not read and the notice gains one entry.
    if (ScriptParameterWidget* w = addParameter(name)) w->parseJSONObject(e);
  }
  if (unnamed > 0) m_skipped << tr("%n parameter(s) without a name", "", unnamed);
  return true;
}

ScriptParameterWidget* ScriptUIWidget::addParameter(const QString& name) {
  if (name.isEmpty()) return nullptr;
  // Names must be unique, as the store is asked for a value by script file and parameter name
  // alone.
  for (uint64_t i = 0; i < tl::array_size(m_parameters); ++i)
    if (tl::array_get(m_parameters, i)->parameterName() == name) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "script parameter already defined: %s",
                     name.toUtf8().constData());
      m_skipped << tr("a second \"%1\"").arg(name);
      return nullptr;
    }
  ScriptParameterWidget* w = new ScriptParameterWidget(name, this);
  m_layout->addWidget(w);
  tl::array_append(m_parameters, w);
  connect(w, &ScriptParameterWidget::runAction, this, &ScriptUIWidget::runAction);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "added UI for parameter: %s", name.toUtf8().constData());
  return w;
}

template <typename F>
void ScriptUIWidget::eachParameterWithStore(F&& f) {
  // States are kept per script file; a script without one keeps none.
  if (tl::string_is_empty(m_file.str) || !tl::filesys_exists(m_file)) return;
  appcontext_scope ctx;
  scriptparameters_t* store = appcontext_scriptparameters(ctx);
  if (!store) return;
  for (uint64_t i = 0; i < tl::array_size(m_parameters); ++i) {
    ScriptParameterWidget* w = tl::array_get(m_parameters, i);
    tl::string_scope name;
    string_set(name, w->parameterName());
    f(*store, *w, name);
  }
}

void ScriptUIWidget::saveState() {
  eachParameterWithStore([this](scriptparameters_t& store, ScriptParameterWidget& w, const tl::string_t& name) {
    tl::string_scope value;
    string_set(value, w.parameterValue());
    scriptparameters_savestate(store, m_file, name, w.isEnabled(), value);
  });
}

void ScriptUIWidget::restoreState() {
  eachParameterWithStore([this](scriptparameters_t& store, ScriptParameterWidget& w, const tl::string_t& name) {
    tl::string_scope value;
    bool enabled = true;
    // When the store reports no saved state, the editor keeps what its declaration gave it.
    if (scriptparameters_restorestate(store, m_file, name, enabled, value)) w.restoreState(enabled, to_QString(value));
  });
}
