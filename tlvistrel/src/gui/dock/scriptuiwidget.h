// ScriptUIWidget: the parameters a user script declares in its docstring
// (JSON: "name", "description", "autorun" and the "ui" list), one
// ScriptParameterWidget each, in declaration order. The values and checks
// the user sets are kept per script file name in the application's
// script-parameter store and come back when that script is read again.
//
// What a declaration could not give (a JSON error, unnamed or repeated
// parameters, unknown keys, values clamped to an editor) is said in one line
// at the top of the panel; a declaration that does not parse leaves the
// saved values of its parameters as they were. Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "tl/core/array.h"
#include "tl/core/path.h"
#include "tl/core/string.h"

class QLabel;
class QVBoxLayout;
class ScriptParameterWidget;

class ScriptUIWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ScriptUIWidget(QWidget* parent = nullptr);
  ~ScriptUIWidget() override;

  // Rebuilds the panel for the script; false when the file cannot be read.
  virtual bool parseScript(const tl::filename_t& file);
  QString name() const { return m_name; }
  QString description() const { return m_description; }
  bool autorun() const { return m_autorun; }
  const tl::array_t<ScriptParameterWidget*>& parameters() const { return m_parameters; }
  // The one line saying what was skipped; empty when nothing was.
  QString notice() const;

  void saveState();
  void restoreState();
  ScriptParameterWidget* addParameter(const QString& name);

 Q_SIGNALS:
  void runAction(const tl::string_t& name);

 private:
  // Calls f(store, parameter widget, name) for each parameter, when the script
  // has a file and the parameter store exists.
  template <typename F>
  void eachParameterWithStore(F&& f);
  bool parseJSONData(const tl::filename_t& file);
  void clear();

  QString m_name;
  QString m_description;
  bool m_autorun;
  tl::filename_t m_file;
  tl::array_t<ScriptParameterWidget*> m_parameters;
  QVBoxLayout* m_layout;
  QLabel* m_notice;
  QStringList m_skipped;
};
