// ScriptParameterWidget: one parameter a user script declares, as a titled
// box around the editor its type and ui kind choose (a text field, a number
// box, a slider, a dial, a check box, a list, a time, a date and time or an
// action button), with the parameter's help text below it. Its value reaches
// the script as text; numbers in the C locale, decimals with the box's own
// decimals. A box with a check in its title passes its value only while
// checked.
//
// Reading a declaration never fails: values outside an editor's range are
// clamped, keys it does not know are skipped, and each such thing is noted
// for the panel to say in one line (notes()). Main thread only.
#pragma once

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include "tl/core/string.h"

class QLabel;
namespace tl {
struct jsonvalue_t;
}

enum scriptparametertype_t {
  SCRIPTPARAMETERTYPE_String,
  SCRIPTPARAMETERTYPE_Integer,
  SCRIPTPARAMETERTYPE_Decimal,
  SCRIPTPARAMETERTYPE_Boolean,
  SCRIPTPARAMETERTYPE_Time,
  SCRIPTPARAMETERTYPE_DateTime,
  SCRIPTPARAMETERTYPE_Action,
  SCRIPTPARAMETERTYPE_Unknown
};

enum scriptparameterui_t {
  SCRIPTPARAMETERUI_Text,
  SCRIPTPARAMETERUI_SpinBox,
  SCRIPTPARAMETERUI_Slider,
  SCRIPTPARAMETERUI_Dial,
  SCRIPTPARAMETERUI_CheckBox,
  SCRIPTPARAMETERUI_List,
  SCRIPTPARAMETERUI_Time,
  SCRIPTPARAMETERUI_DateTime,
  SCRIPTPARAMETERUI_Button,
  SCRIPTPARAMETERUI_Unknown
};

class ScriptParameterWidget : public QGroupBox {
  Q_OBJECT

 public:
  ScriptParameterWidget(const QString& name, QWidget* parent = nullptr);

  void parseJSONObject(const tl::jsonvalue_t* element);
  bool isEnabled() const;
  QString parameterName() const { return m_name; }
  QString parameterValue() const;
  void restoreState(bool enabled, const QString& value);

  scriptparametertype_t type() const { return m_type; }
  scriptparameterui_t ui() const { return m_ui; }
  QWidget* editor() const { return m_editor; }
  // What reading the declaration or a saved value skipped or clamped.
  const QStringList& notes() const { return m_notes; }

 Q_SIGNALS:
  void runAction(const tl::string_t& name);

 public Q_SLOTS:
  virtual void actionTriggered();

 private:
  // How one kind of editor is made from a declaration, read and restored.
  struct editorkind_t;

  void build(const tl::jsonvalue_t* element);
  void note(const QString& text) { m_notes << text; }

  QString m_name;
  scriptparametertype_t m_type;
  scriptparameterui_t m_ui;
  const editorkind_t* m_kind;  // the one that made m_editor
  QWidget* m_editor;
  QLabel* m_valueLabel;  // the slider's and the dial's
  QStringList m_notes;
};
