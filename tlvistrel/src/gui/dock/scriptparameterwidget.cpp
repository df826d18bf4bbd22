/*
 * Builds one script parameter's editor from its JSON declaration and converts the editor's state
 * to and from text. parseJSONObject() settles the type, lets choose() pick an allowed editor, and
 * build() looks up a row of three functions for it: make creates the widget, read gives the text
 * the script receives, restore sets a saved text. These functions cast the plain QWidget pointer
 * without a check, so m_kind and m_editor must come from the same row. Until the declaration is
 * parsed there is no editor, and the value reads as empty.
 */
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
#include <type_traits>

#include "platformhelpers.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// The index found in this table is cast straight to scriptparametertype_t, and that of the next
// one to scriptparameterui_t, so both must keep the order of their enums.
const char* const TYPE_NAMES[] = {"string", "integer", "decimal", "boolean", "time", "datetime", "action"};
const char* const UI_NAMES[] = {"text", "spinbox", "slider", "dial", "checkbox", "list", "time", "datetime", "button"};
// Serves only to report unknown keys: a key newly read below must be added here too, or scripts
// using it get a note.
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
// Anything but a JSON number counts as 0, so a quoted "5" gives 0 as well.
double number(const tl::jsonvalue_t* v) { return is_number(v) ? v->real : 0.0; }

// A whole number from a JSON number, cut to the int range (a fraction is cut off).
int whole(const tl::jsonvalue_t* v) {
  const double d = number(v);
  // NaN and values beyond int are sorted out first because converting them to int is undefined:
  // 3e9 gives 2147483647, while -3.9 simply becomes -3.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return int(d);
}

QString text_of(const tl::jsonvalue_t* v) { return to_QString(tl::jsonvalue_str(v)); }

// Limits the ui to what the type can use. An integer keeps any known ui and gets a spin box
// otherwise; a decimal asking for a slider gets a spin box, since sliders hold whole numbers; a
// string asking for a dial gets a text field. The result is never SCRIPTPARAMETERUI_Unknown, so
// editorkind_t::of() finds a row for it.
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
      m_kind(nullptr),
      m_editor(nullptr),
      m_valueLabel(nullptr) {
  setObjectName(QStringLiteral("parameter_") + name);
  setLayout(new QVBoxLayout);
}

// The order matters: the type decides the ui, both must be set before build(), and the description
// is added after it so that it sits below the editor.
void ScriptParameterWidget::parseJSONObject(const tl::jsonvalue_t* element) {
  if (const tl::jsonvalue_t* label = member(element, "label")) setTitle(text_of(label));
  const int type = index_of(TYPE_NAMES, tl::jsonvalue_str(member(element, "type")));
  // An unknown type name falls back to string; an unknown ui is left to choose().
  m_type = type < 0 ? SCRIPTPARAMETERTYPE_String : scriptparametertype_t(type);
  const int ui = index_of(UI_NAMES, tl::jsonvalue_str(member(element, "ui")));
  m_ui = choose(m_type, ui < 0 ? SCRIPTPARAMETERUI_Unknown : scriptparameterui_t(ui));
  for (const tl::jsonvalue_t* m = tl::jsonvalue_next(element, nullptr); m; m = tl::jsonvalue_next(element, m))
    if (index_of(KNOWN_KEYS, tl::jsonvalue_name(m)) < 0)
      note(tr("unknown key \"%1\" in %2").arg(to_QString(tl::jsonvalue_name(m)), m_name));
  build(element);
  if (const tl::jsonvalue_t* description = member(element, "description")) {
    // The label uses rich text for the italics, so the script's own text is escaped to keep markup
    // characters literal.
    QLabel* label =
        new QLabel(QStringLiteral("<i>") + text_of(description).toHtmlEscaped() + QStringLiteral("</i>"), this);
    label->setObjectName(QStringLiteral("description"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    layout()->addWidget(label);
  }
  if (const tl::jsonvalue_t* enable = member(element, "enable")) {
    // The mere presence of enable makes the box checkable; only a JSON false starts it unchecked,
    // so 0 or "no" starts it checked.
    setCheckable(true);
    setChecked(tl::jsonvalue_type(enable) != tl::JSONTYPE_False);
  }
  if (m_editor && m_editor->accessibleName().isEmpty()) m_editor->setAccessibleName(title());
}

// ---- Editor kinds --------------------------------------------------------------------------------

namespace {

QString read_text(const QWidget* e) { return static_cast<const QLineEdit*>(e)->text(); }
bool restore_text(QWidget* e, const QString& value) {
  static_cast<QLineEdit*>(e)->setText(value);
  return true;
}

// A spin box's or a slider's whole number.
template <typename Editor>
QString read_whole(const QWidget* e) {
  // value() leaves out a spin box's prefix and suffix, so the script gets 5 and not "5 mm".
  return QString::number(static_cast<const Editor*>(e)->value());
}

// The box's own decimals, in the C locale: 1234567.89 stays 1234567.89.
QString read_decimal(const QWidget* e) {
  const QDoubleSpinBox* d = static_cast<const QDoubleSpinBox*>(e);
  return QString::number(d->value(), 'f', d->decimals());
}

// A number of the editor's own kind, set when it reads; it fits when the
// editor did not have to clamp it.
template <typename Editor>
bool restore_number(QWidget* e, const QString& value) {
  Editor* editor = static_cast<Editor*>(e);
  using number_t = decltype(editor->value());
  bool ok = false;
  const number_t v = std::is_integral<number_t>::value ? number_t(value.toInt(&ok)) : number_t(value.toDouble(&ok));
  // An out-of-range number is still set, and the editor clamps it: with a range of 0 to 10, "25"
  // sets 10 and returns false. Text that is not a number, or "1.5" for a whole one, leaves the
  // editor as it was.
  if (ok) editor->setValue(v);
  return ok && v >= editor->minimum() && v <= editor->maximum();
}

QString read_check(const QWidget* e) {
  return static_cast<const QCheckBox*>(e)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}
bool restore_check(QWidget* e, const QString& value) {
  // Only 1 checks the box; other text, unreadable text included, clears it and still counts as
  // fitting.
  static_cast<QCheckBox*>(e)->setChecked(value.toInt() == 1);
  return true;
}

QString read_list(const QWidget* e) { return static_cast<const QComboBox*>(e)->currentText(); }
bool restore_list(QWidget* e, const QString& value) {
  QComboBox* c = static_cast<QComboBox*>(e);
  const int found = c->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0) c->setCurrentIndex(found);
  return found >= 0;
}

QString read_time(const QWidget* e) {
  // Seconds since midnight: 01:02:03 gives 3723, which restore_time() turns back into the same
  // time.
  return QString::number(QTime(0, 0).secsTo(static_cast<const QTimeEdit*>(e)->time()));
}
bool restore_time(QWidget* e, const QString& value) {
  bool ok = false;
  const int secs = value.toInt(&ok);
  // addSecs() wraps at midnight, so without the range check 86400 would come back as 00:00:00.
  ok = ok && secs >= 0 && secs < 86400;
  if (ok) static_cast<QTimeEdit*>(e)->setTime(QTime(0, 0).addSecs(secs));
  return ok;
}

QString read_datetime(const QWidget* e) {
  const qint64 secs = static_cast<const QDateTimeEdit*>(e)->dateTime().toSecsSinceEpoch();
  return QString::number(quint64(secs < 0 ? 0 : secs));
}
bool restore_datetime(QWidget* e, const QString& value) {
  bool ok = false;
  const qulonglong secs = value.toULongLong(&ok);
  // The bound is tested before the cast to qint64, so a huge unsigned number cannot turn into a
  // negative time.
  ok = ok && secs <= qulonglong(253402300799LL);
  if (ok)
    static_cast<QDateTimeEdit*>(e)->setDateTime(QDateTime::fromSecsSinceEpoch(qint64(secs), Qt::UTC).toLocalTime());
  return ok;
}

QString read_button(const QWidget* e) { return static_cast<const QPushButton*>(e)->text(); }
// An action's label is the script's, not a value the user set.
bool restore_button(QWidget*, const QString&) { return true; }

}  // namespace

// The make functions are members here so that they may note what they clamp.
struct ScriptParameterWidget::editorkind_t {
  // Makes the editor from the declaration `e` into the box's layout.
  QWidget* (*make)(ScriptParameterWidget& w, const tl::jsonvalue_t* e);
  QString (*read)(const QWidget* editor);
  // False when the saved value does not fit the editor.
  bool (*restore)(QWidget* editor, const QString& value);

  // The kind the type and ui choose; null for none.
  static const editorkind_t* of(scriptparametertype_t type, scriptparameterui_t ui);

  static QWidget* placed(ScriptParameterWidget& w, QWidget* editor) {
    w.layout()->addWidget(editor);
    return editor;
  }

  // Numbers beyond the editor's range are clamped by it and said once.
  static void clamped(ScriptParameterWidget& w, double wanted, double got) {
    // The comparison is exact, so callers must first bring the wanted value to the editor's
    // precision, or plain rounding would be reported as clamping.
    if (wanted != got) w.note(tr("%1 clamped to %2").arg(w.m_name, QString::number(got, 'g', 15)));
  }

  static QWidget* makeText(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    return placed(w, new QLineEdit(text_of(member(e, "value")), &w));
  }

  // A whole number in a QSpinBox, a decimal one in a QDoubleSpinBox.
  template <typename Spin>
  static QWidget* makeSpin(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    constexpr bool decimal = std::is_same<Spin, QDoubleSpinBox>::value;
    auto read = [](const tl::jsonvalue_t* v) {
      if constexpr (decimal)
        return number(v);
      else
        return whole(v);
    };
    const tl::jsonvalue_t* value = member(e, "value");
    Spin* spin = new Spin(&w);
    // The default range starts at 0, so a script that wants negative values must declare min;
    // without it a value of -5 becomes 0 and is noted.
    spin->setRange(0, NUMBER_MAX);
    spin->setSingleStep(1);
    spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    if constexpr (decimal) {
      // Decimals come before the range and the value because QDoubleSpinBox rounds both to the
      // decimals in force, two by default: a min of 0.001 set earlier would become 0.
      if (const tl::jsonvalue_t* d = member(e, "decimals")) spin->setDecimals(std::max(0, std::min(whole(d), 15)));
    }
    if (member(e, "min")) spin->setMinimum(read(member(e, "min")));
    if (member(e, "max")) spin->setMaximum(read(member(e, "max")));
    if (member(e, "step")) spin->setSingleStep(read(member(e, "step")));
    if (value) {
      spin->setValue(read(value));
      if constexpr (decimal) {
        // The declared value is rounded as the box does before comparing: with 2 decimals 1.239
        // becomes 1.24 on both sides and no note is written.
        const double scale = std::pow(10.0, spin->decimals());
        clamped(w, std::round(number(value) * scale) / scale, spin->value());
      } else {
        clamped(w, whole(value), spin->value());
      }
    }
    spin->setPrefix(text_of(member(e, "prefix")));
    spin->setSuffix(text_of(member(e, "suffix")));
    return placed(w, spin);
  }

  // The value's label above a slider, below a dial; both in one box.
  static QWidget* makeSliderOrDial(ScriptParameterWidget& w, const tl::jsonvalue_t* e, bool dial) {
    const tl::jsonvalue_t* value = member(e, "value");
    QWidget* box = new QWidget(&w);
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
    // A dial skips entries that are not numbers and keeps its defaults; a slider takes them
    // through whole() as 0.
    auto apply = [&](const char* key, void (QAbstractSlider::*set)(int)) {
      const tl::jsonvalue_t* v = member(e, key);
      if (v && (!dial || is_number(v))) (control->*set)(whole(v));
    };
    apply("min", &QAbstractSlider::setMinimum);
    apply("max", &QAbstractSlider::setMaximum);
    apply("step", &QAbstractSlider::setSingleStep);
    // Set after the range, so that the value is clamped against the declared limits: 150 with the
    // default 0 to 100 becomes 100 and is noted.
    if (value && (!dial || is_number(value))) {
      control->setValue(whole(value));
      clamped(w, whole(value), control->value());
    }
    // A tick per tenth of the range (one per step would be a grey smear), in
    // 64 bits: the range of two ints does not fit one.
    const int64_t range = int64_t(control->maximum()) - int64_t(control->minimum());
    // On a slider, 0 to 100 gives a tick every 10, while 0 to 5 divides to 0 and is raised to 1.
    // On a dial, 0 to 5000 in steps of 1 makes 5000 notches and hides them; in steps of 10 it
    // makes 500 and they stay.
    if (!dial) {
      static_cast<QSlider*>(control)->setTickInterval(int(std::max<int64_t>(1, range / SLIDER_TICKS)));
    } else if (range / std::max<int64_t>(1, std::llabs(int64_t(control->singleStep()))) > DIAL_MAX_NOTCHES) {
      // A notch per few steps would be millions of them on a wide range.
      static_cast<QDial*>(control)->setNotchesVisible(false);
    }
    w.m_valueLabel = new QLabel(QString::number(control->value()), box);
    w.m_valueLabel->setAlignment(Qt::AlignCenter);
    w.m_valueLabel->setObjectName(QStringLiteral("value"));
    ScriptParameterWidget* self = &w;
    connect(control, &QAbstractSlider::valueChanged, w.m_valueLabel,
            [self](int n) { self->m_valueLabel->setText(QString::number(n)); });
    if (dial) {
      v->addWidget(control);
      v->addWidget(w.m_valueLabel);
    } else {
      v->addWidget(w.m_valueLabel);
      v->addWidget(control);
    }
    // The box with control and label goes into the layout, but the control is returned, because
    // read and restore cast the editor to QAbstractSlider.
    w.layout()->addWidget(box);
    return control;
  }
  static QWidget* makeSlider(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    return makeSliderOrDial(w, e, false);
  }
  static QWidget* makeDial(ScriptParameterWidget& w, const tl::jsonvalue_t* e) { return makeSliderOrDial(w, e, true); }

  static QWidget* makeCheck(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    QCheckBox* check = new QCheckBox(tr("Enable"), &w);
    // Only a JSON true checks it; 1 or "true" leaves it clear.
    check->setChecked(tl::jsonvalue_type(member(e, "value")) == tl::JSONTYPE_True);
    return placed(w, check);
  }

  static QWidget* makeList(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    const tl::jsonvalue_t* value = member(e, "value");
    QComboBox* combo = new QComboBox(&w);
    combo->setEditable(false);
    const tl::jsonvalue_t* items = member(e, "items");
    for (const tl::jsonvalue_t* i = tl::jsonvalue_next(items, nullptr); i; i = tl::jsonvalue_next(items, i))
      combo->addItem(text_of(i));
    if (value) {
      const int found = combo->findText(text_of(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
      // A value not among the items leaves the first item chosen, without a note.
      if (found >= 0) combo->setCurrentIndex(found);
    }
    return placed(w, combo);
  }

  static QWidget* makeTime(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    QTimeEdit* edit = new QTimeEdit(&w);
    edit->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    edit->setToolTip(tr("Time in Hour:Minute:Second"));
    edit->setTime(EPOCH.toLocalTime().time());
    const QTime t = QTime::fromString(text_of(member(e, "value")), Qt::TextDate);
    // Text that does not parse as a time keeps the one set above.
    if (t.isValid()) edit->setTime(t);
    edit->setCurrentSection(QDateTimeEdit::SecondSection);
    return placed(w, edit);
  }

  static QWidget* makeDateTime(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    QDateTimeEdit* edit = new QDateTimeEdit(&w);
    edit->setDisplayFormat(QStringLiteral("d MMM yy hh:mm:ss"));
    edit->setMinimumDateTime(EPOCH.toLocalTime());
    const QDateTime now = QDateTime::currentDateTime();
    // The start value when no valid one is declared is the current hour: 14:37:25 shows as
    // 14:00:00.
    edit->setDateTime(QDateTime(now.date(), QTime(now.time().hour(), 0, 0)));
    const QDateTime t = QDateTime::fromString(text_of(member(e, "value")), Qt::TextDate);
    if (t.isValid()) {
      edit->setDateTime(t);
      if (t < EPOCH) w.note(tr("%1 clamped to 1 Jan 1970").arg(w.m_name));
    }
    return placed(w, edit);
  }

  static QWidget* makeButton(ScriptParameterWidget& w, const tl::jsonvalue_t* e) {
    // The value is only the button's label; a click reports the parameter's name, through
    // actionTriggered().
    QPushButton* button = new QPushButton(text_of(member(e, "value")), &w);
    connect(button, &QPushButton::clicked, &w, &ScriptParameterWidget::actionTriggered);
    return placed(w, button);
  }
};

const ScriptParameterWidget::editorkind_t* ScriptParameterWidget::editorkind_t::of(scriptparametertype_t type,
                                                                                   scriptparameterui_t ui) {
  using k = editorkind_t;
  // In the order of scriptparameterui_t; a decimal's spin box is its own kind.
  static const editorkind_t kinds[SCRIPTPARAMETERUI_Unknown] = {
      {&k::makeText, read_text, restore_text},                                         // text
      {&k::makeSpin<QSpinBox>, read_whole<QSpinBox>, restore_number<QSpinBox>},        // spinbox
      {&k::makeSlider, read_whole<QAbstractSlider>, restore_number<QAbstractSlider>},  // slider
      {&k::makeDial, read_whole<QAbstractSlider>, restore_number<QAbstractSlider>},    // dial
      {&k::makeCheck, read_check, restore_check},                                      // checkbox
      {&k::makeList, read_list, restore_list},                                         // list
      {&k::makeTime, read_time, restore_time},                                         // time
      {&k::makeDateTime, read_datetime, restore_datetime},                             // datetime
      {&k::makeButton, read_button, restore_button},                                   // button
  };
  // Integer and decimal share the spinbox ui, so the type picks this row before the table is
  // consulted.
  static const editorkind_t decimal = {&k::makeSpin<QDoubleSpinBox>, read_decimal, restore_number<QDoubleSpinBox>};
  if (ui == SCRIPTPARAMETERUI_SpinBox && type == SCRIPTPARAMETERTYPE_Decimal) return &decimal;
  // The table has one row per ui below SCRIPTPARAMETERUI_Unknown, so the unsigned comparison turns
  // away Unknown and negative values before indexing.
  return unsigned(ui) < unsigned(SCRIPTPARAMETERUI_Unknown) ? &kinds[ui] : nullptr;
}

// ---- The parameter ------------------------------------------------------------------------------

void ScriptParameterWidget::build(const tl::jsonvalue_t* e) {
  m_kind = editorkind_t::of(m_type, m_ui);
  if (m_kind) m_editor = m_kind->make(*this, e);
}

// Hides QWidget::isEnabled(): here it tells whether the parameter is to be passed to the script. A
// box that is not checkable counts as on.
bool ScriptParameterWidget::isEnabled() const { return !isCheckable() || isChecked(); }

QString ScriptParameterWidget::parameterValue() const { return m_editor ? m_kind->read(m_editor) : QString(); }

// Does nothing while there is no editor. The saved enabled flag is ignored when the script does
// not declare enable, and a value that does not fit is noted while the editor keeps what restore
// left in it.
void ScriptParameterWidget::restoreState(bool enabled, const QString& value) {
  if (!m_editor) return;
  if (isCheckable()) setChecked(enabled);
  if (!m_kind->restore(m_editor, value)) note(tr("saved value \"%1\" of %2 no longer fits").arg(value, m_name));
}

void ScriptParameterWidget::actionTriggered() {
  tl::string_scope name;
  string_set(name, m_name);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "script action triggered: %s", tl::string_cstr(name));
  Q_EMIT runAction(name);
}
