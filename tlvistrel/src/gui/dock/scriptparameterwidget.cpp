#include "gui/dock/scriptparameterwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platformhelpers.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

const char* const TYPE_NAMES[] = {"string", "integer", "decimal", "boolean", "time", "datetime", "action"};
const char* const UI_NAMES[] = {"text", "spinbox", "slider", "dial", "checkbox", "list", "time", "datetime", "button"};
const char* const KNOWN_KEYS[] = {"name",  "label",    "type",   "ui",     "min",   "max",         "step",
                                  "value", "decimals", "prefix", "suffix", "items", "description", "enable"};
constexpr int NUMBER_MAX = 999999999;
// Tick marks of a slider across its range; a dial shows notches only up to
// this many steps.
constexpr int64_t SLIDER_TICKS = 10;
constexpr int64_t DIAL_MAX_NOTCHES = 1000;
// A time or date before the epoch would wrap the unsigned seconds the script gets.
const QDateTime EPOCH = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);

template <size_t N>
int index_of(const char* const (&names)[N], const tl::string_t& text) {
  for (size_t i = 0; i < N; ++i)
    if (tl::string_eq(text, names[i])) return int(i);
  return -1;
}

const tl::jsonvalue_t* member(const tl::jsonvalue_t* v, const char* key) { return tl::jsonvalue_member(v, key); }
bool is_number(const tl::jsonvalue_t* v) { return tl::jsonvalue_type(v) == tl::JSONTYPE_Number; }
double number(const tl::jsonvalue_t* v) { return is_number(v) ? v->real : 0.0; }

// A whole number from a JSON number, cut to the int range (a fraction is cut off).
int whole(const tl::jsonvalue_t* v) {
  const double d = number(v);
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return int(d);
}

QString text_of(const tl::jsonvalue_t* v) { return to_QString(tl::jsonvalue_str(v)); }

scriptparameterui_t choose(scriptparametertype_t type, scriptparameterui_t ui) {
  switch (type) {
    case SCRIPTPARAMETERTYPE_Integer: return ui == SCRIPTPARAMETERUI_Unknown ? SCRIPTPARAMETERUI_SpinBox : ui;
    case SCRIPTPARAMETERTYPE_Decimal:
      return (ui == SCRIPTPARAMETERUI_Text || ui == SCRIPTPARAMETERUI_List) ? ui : SCRIPTPARAMETERUI_SpinBox;
    case SCRIPTPARAMETERTYPE_Boolean: return SCRIPTPARAMETERUI_CheckBox;
    case SCRIPTPARAMETERTYPE_Time: return SCRIPTPARAMETERUI_Time;
    case SCRIPTPARAMETERTYPE_DateTime: return SCRIPTPARAMETERUI_DateTime;
    case SCRIPTPARAMETERTYPE_Action: return SCRIPTPARAMETERUI_Button;
    default: return (ui == SCRIPTPARAMETERUI_Text || ui == SCRIPTPARAMETERUI_List) ? ui : SCRIPTPARAMETERUI_Text;
  }
}

}  // namespace

ScriptParameterWidget::ScriptParameterWidget(const QString& name, QWidget* parent)
    : QGroupBox(name, parent),
      m_name(name),
      m_type(SCRIPTPARAMETERTYPE_Unknown),
      m_ui(SCRIPTPARAMETERUI_Unknown),
      m_editor(nullptr),
      m_valueLabel(nullptr) {
  setObjectName(QStringLiteral("parameter_") + name);
  setLayout(new QVBoxLayout);
}

void ScriptParameterWidget::parseJSONObject(const tl::jsonvalue_t* element) {
  if (const tl::jsonvalue_t* label = member(element, "label")) setTitle(text_of(label));
  const int type = index_of(TYPE_NAMES, tl::jsonvalue_str(member(element, "type")));
  m_type = type < 0 ? SCRIPTPARAMETERTYPE_String : scriptparametertype_t(type);
  const int ui = index_of(UI_NAMES, tl::jsonvalue_str(member(element, "ui")));
  m_ui = choose(m_type, ui < 0 ? SCRIPTPARAMETERUI_Unknown : scriptparameterui_t(ui));
  for (const tl::jsonvalue_t* m = tl::jsonvalue_next(element, nullptr); m; m = tl::jsonvalue_next(element, m))
    if (index_of(KNOWN_KEYS, tl::jsonvalue_name(m)) < 0)
      note(tr("unknown key \"%1\" in %2").arg(to_QString(tl::jsonvalue_name(m)), m_name));
  build(element);
  if (const tl::jsonvalue_t* description = member(element, "description")) {
    QLabel* label =
        new QLabel(QStringLiteral("<i>") + text_of(description).toHtmlEscaped() + QStringLiteral("</i>"), this);
    label->setObjectName(QStringLiteral("description"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    layout()->addWidget(label);
  }
  if (const tl::jsonvalue_t* enable = member(element, "enable")) {
    setCheckable(true);
    setChecked(tl::jsonvalue_type(enable) != tl::JSONTYPE_False);
  }
  if (m_editor && m_editor->accessibleName().isEmpty()) m_editor->setAccessibleName(title());
}

void ScriptParameterWidget::build(const tl::jsonvalue_t* e) {
  const tl::jsonvalue_t* value = member(e, "value");
  // Numbers beyond the editor's range are clamped by it and said once.
  auto clamped = [this](double wanted, double got) {
    if (wanted != got) note(tr("%1 clamped to %2").arg(m_name, QString::number(got, 'g', 15)));
  };
  switch (m_ui) {
    case SCRIPTPARAMETERUI_Text: {
      QLineEdit* edit = new QLineEdit(text_of(value), this);
      m_editor = edit;
      break;
    }
    case SCRIPTPARAMETERUI_SpinBox:
      if (m_type == SCRIPTPARAMETERTYPE_Decimal) {
        QDoubleSpinBox* spin = new QDoubleSpinBox(this);
        spin->setRange(0, NUMBER_MAX);
        spin->setSingleStep(1);
        spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        if (const tl::jsonvalue_t* d = member(e, "decimals")) spin->setDecimals(std::max(0, std::min(whole(d), 15)));
        if (member(e, "min")) spin->setMinimum(number(member(e, "min")));
        if (member(e, "max")) spin->setMaximum(number(member(e, "max")));
        if (member(e, "step")) spin->setSingleStep(number(member(e, "step")));
        if (value) {
          spin->setValue(number(value));
          clamped(std::round(number(value) * std::pow(10.0, spin->decimals())) / std::pow(10.0, spin->decimals()),
                  spin->value());
        }
        spin->setPrefix(text_of(member(e, "prefix")));
        spin->setSuffix(text_of(member(e, "suffix")));
        m_editor = spin;
      } else {
        QSpinBox* spin = new QSpinBox(this);
        spin->setRange(0, NUMBER_MAX);
        spin->setSingleStep(1);
        spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        if (member(e, "min")) spin->setMinimum(whole(member(e, "min")));
        if (member(e, "max")) spin->setMaximum(whole(member(e, "max")));
        if (member(e, "step")) spin->setSingleStep(whole(member(e, "step")));
        if (value) {
          spin->setValue(whole(value));
          clamped(whole(value), spin->value());
        }
        spin->setPrefix(text_of(member(e, "prefix")));
        spin->setSuffix(text_of(member(e, "suffix")));
        m_editor = spin;
      }
      break;
    case SCRIPTPARAMETERUI_Slider:
    case SCRIPTPARAMETERUI_Dial: {
      const bool dial = m_ui == SCRIPTPARAMETERUI_Dial;
      QWidget* box = new QWidget(this);
      QVBoxLayout* v = new QVBoxLayout(box);
      v->setContentsMargins(0, 0, 0, 0);
      QAbstractSlider* control = nullptr;
      if (dial) {
        QDial* d = new QDial(box);
        d->setNotchesVisible(true);
        control = d;
      } else {
        QSlider* s = new QSlider(Qt::Horizontal, box);
        s->setTickPosition(QSlider::TicksAbove);
        control = s;
      }
      control->setRange(0, 100);
      control->setSingleStep(1);
      auto apply = [&](const char* key, void (QAbstractSlider::*set)(int)) {
        const tl::jsonvalue_t* v = member(e, key);
        if (v && (!dial || is_number(v))) (control->*set)(whole(v));
      };
      apply("min", &QAbstractSlider::setMinimum);
      apply("max", &QAbstractSlider::setMaximum);
      apply("step", &QAbstractSlider::setSingleStep);
      if (value && (!dial || is_number(value))) {
        control->setValue(whole(value));
        clamped(whole(value), control->value());
      }
      // A tick per tenth of the range (one per step would be a grey smear), in
      // 64 bits: the range of two ints does not fit one.
      const int64_t range = int64_t(control->maximum()) - int64_t(control->minimum());
      if (!dial) {
        static_cast<QSlider*>(control)->setTickInterval(int(std::max<int64_t>(1, range / SLIDER_TICKS)));
      } else if (range / std::max<int64_t>(1, std::llabs(int64_t(control->singleStep()))) > DIAL_MAX_NOTCHES) {
        // A notch per few steps would be millions of them on a wide range.
        static_cast<QDial*>(control)->setNotchesVisible(false);
      }
      m_valueLabel = new QLabel(QString::number(control->value()), box);
      m_valueLabel->setAlignment(Qt::AlignCenter);
      m_valueLabel->setObjectName(QStringLiteral("value"));
      connect(control, &QAbstractSlider::valueChanged, m_valueLabel,
              [this](int n) { m_valueLabel->setText(QString::number(n)); });
      if (dial) {
        v->addWidget(control);
        v->addWidget(m_valueLabel);
      } else {
        v->addWidget(m_valueLabel);
        v->addWidget(control);
      }
      m_editor = control;
      layout()->addWidget(box);
      return;
    }
    case SCRIPTPARAMETERUI_CheckBox: {
      QCheckBox* check = new QCheckBox(tr("Enable"), this);
      check->setChecked(tl::jsonvalue_type(value) == tl::JSONTYPE_True);
      m_editor = check;
      break;
    }
    case SCRIPTPARAMETERUI_List: {
      QComboBox* combo = new QComboBox(this);
      combo->setEditable(false);
      const tl::jsonvalue_t* items = member(e, "items");
      for (const tl::jsonvalue_t* i = tl::jsonvalue_next(items, nullptr); i; i = tl::jsonvalue_next(items, i))
        combo->addItem(text_of(i));
      if (value) {
        const int found = combo->findText(text_of(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0) combo->setCurrentIndex(found);
      }
      m_editor = combo;
      break;
    }
    case SCRIPTPARAMETERUI_Time: {
      QTimeEdit* edit = new QTimeEdit(this);
      edit->setDisplayFormat(QStringLiteral("hh:mm:ss"));
      edit->setToolTip(tr("Time in Hour:Minute:Second"));
      edit->setTime(EPOCH.toLocalTime().time());
      const QTime t = QTime::fromString(text_of(value), Qt::TextDate);
      if (t.isValid()) edit->setTime(t);
      edit->setCurrentSection(QDateTimeEdit::SecondSection);
      m_editor = edit;
      break;
    }
    case SCRIPTPARAMETERUI_DateTime: {
      QDateTimeEdit* edit = new QDateTimeEdit(this);
      edit->setDisplayFormat(QStringLiteral("d MMM yy hh:mm:ss"));
      edit->setMinimumDateTime(EPOCH.toLocalTime());
      const QDateTime now = QDateTime::currentDateTime();
      edit->setDateTime(QDateTime(now.date(), QTime(now.time().hour(), 0, 0)));
      const QDateTime t = QDateTime::fromString(text_of(value), Qt::TextDate);
      if (t.isValid()) {
        edit->setDateTime(t);
        if (t < EPOCH) note(tr("%1 clamped to 1 Jan 1970").arg(m_name));
      }
      m_editor = edit;
      break;
    }
    case SCRIPTPARAMETERUI_Button: {
      QPushButton* button = new QPushButton(text_of(value), this);
      connect(button, &QPushButton::clicked, this, &ScriptParameterWidget::actionTriggered);
      m_editor = button;
      break;
    }
    default: return;
  }
  layout()->addWidget(m_editor);
}

bool ScriptParameterWidget::isEnabled() const { return !isCheckable() || isChecked(); }

QString ScriptParameterWidget::parameterValue() const {
  if (!m_editor) return QString();
  switch (m_ui) {
    case SCRIPTPARAMETERUI_Text: return static_cast<QLineEdit*>(m_editor)->text();
    case SCRIPTPARAMETERUI_SpinBox:
      if (QDoubleSpinBox* d = qobject_cast<QDoubleSpinBox*>(m_editor))
        // The box's own decimals, in the C locale: 1234567.89 stays 1234567.89.
        return QString::number(d->value(), 'f', d->decimals());
      return QString::number(static_cast<QSpinBox*>(m_editor)->value());
    case SCRIPTPARAMETERUI_Slider:
    case SCRIPTPARAMETERUI_Dial: return QString::number(static_cast<QAbstractSlider*>(m_editor)->value());
    case SCRIPTPARAMETERUI_CheckBox:
      return static_cast<QCheckBox*>(m_editor)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case SCRIPTPARAMETERUI_List: return static_cast<QComboBox*>(m_editor)->currentText();
    case SCRIPTPARAMETERUI_Time: return QString::number(QTime(0, 0).secsTo(static_cast<QTimeEdit*>(m_editor)->time()));
    case SCRIPTPARAMETERUI_DateTime: {
      const qint64 secs = static_cast<QDateTimeEdit*>(m_editor)->dateTime().toSecsSinceEpoch();
      return QString::number(quint64(secs < 0 ? 0 : secs));
    }
    case SCRIPTPARAMETERUI_Button: return static_cast<QPushButton*>(m_editor)->text();
    default: return QString();
  }
}

void ScriptParameterWidget::restoreState(bool enabled, const QString& value) {
  if (!m_editor) return;
  if (isCheckable()) setChecked(enabled);
  bool ok = true;
  switch (m_ui) {
    case SCRIPTPARAMETERUI_Text: static_cast<QLineEdit*>(m_editor)->setText(value); break;
    case SCRIPTPARAMETERUI_SpinBox:
      if (QDoubleSpinBox* d = qobject_cast<QDoubleSpinBox*>(m_editor)) {
        const double v = value.toDouble(&ok);
        if (ok) d->setValue(v);
        ok = ok && v >= d->minimum() && v <= d->maximum();
      } else {
        QSpinBox* s = static_cast<QSpinBox*>(m_editor);
        const int v = value.toInt(&ok);
        if (ok) s->setValue(v);
        ok = ok && v >= s->minimum() && v <= s->maximum();
      }
      break;
    case SCRIPTPARAMETERUI_Slider:
    case SCRIPTPARAMETERUI_Dial: {
      QAbstractSlider* s = static_cast<QAbstractSlider*>(m_editor);
      const int v = value.toInt(&ok);
      if (ok) s->setValue(v);
      ok = ok && v >= s->minimum() && v <= s->maximum();
      break;
    }
    case SCRIPTPARAMETERUI_CheckBox: static_cast<QCheckBox*>(m_editor)->setChecked(value.toInt() == 1); break;
    case SCRIPTPARAMETERUI_List: {
      QComboBox* c = static_cast<QComboBox*>(m_editor);
      const int found = c->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
      ok = found >= 0;
      if (ok) c->setCurrentIndex(found);
      break;
    }
    case SCRIPTPARAMETERUI_Time: {
      const int secs = value.toInt(&ok);
      ok = ok && secs >= 0 && secs < 86400;
      if (ok) static_cast<QTimeEdit*>(m_editor)->setTime(QTime(0, 0).addSecs(secs));
      break;
    }
    case SCRIPTPARAMETERUI_DateTime: {
      const qulonglong secs = value.toULongLong(&ok);
      ok = ok && secs <= qulonglong(253402300799LL);
      if (ok)
        static_cast<QDateTimeEdit*>(m_editor)->setDateTime(
            QDateTime::fromSecsSinceEpoch(qint64(secs), Qt::UTC).toLocalTime());
      break;
    }
    default: break;
  }
  if (!ok) note(tr("saved value \"%1\" of %2 no longer fits").arg(value, m_name));
}

void ScriptParameterWidget::actionTriggered() {
  tl::string_scope name;
  string_set(name, m_name);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "script action triggered: %s", tl::string_cstr(name));
  Q_EMIT runAction(name);
}
