// The script parameter panel: each declared type and ui kind to its editor
// and value text, the declaration's edge cases, what is said about skipped
// input, and values kept across two scripts and a declaration that breaks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktoptest.h"
#include "gui/dock/scriptparameterwidget.h"
#include "gui/dock/scriptuiwidget.h"
#include "platformhelpers.h"
#include "tltest.h"

namespace {

// Writes a small Python script whose leading docstring is the declaration, and returns its path.
// The directory is made once, on the first call, so every test in this file shares it: a repeated
// name overwrites the earlier script.
std::string script_file(const std::string& name, const std::string& declaration) {
  static const std::string dir = tltest::make_temp_dir("scriptui");
  const std::string path = dir + "/" + name;
  // The declaration goes in unescaped between the triple quotes, so it must not hold three quotes
  // in a row itself.
  tltest::write_file(path, "\"\"\"" + declaration + "\"\"\"\nprint('x')\n");
  return path;
}

// True means only that the script could be read. Broken JSON also gives true, with no parameters
// and a notice, while a path that doesn't exist gives false, so callers check the parameter count
// as well.
bool parse(ScriptUIWidget& w, const std::string& path) {
  tl::filename_scope f;
  tl::filename_set(f, path.c_str());
  return w.parseScript(f);
}

struct editor_case_t {
  const char* element;  // the parameter's JSON object, without the braces and name
  const char* editor;   // class of the editor
  // A nullptr leaves the text unchecked, as the datetime row does.
  const char* value;    // its value text
};

// Most rows pin a fallback or a conversion. 12 is clamped to the maximum 9, "zz" is not among the
// items so the first one is taken, a dial's "7" is a string and not a number so it stays at 0, and
// 01:02:03 becomes 3600 + 120 + 3 = 3723 seconds. A "slider" on a decimal and a "list" on a
// boolean are ignored, and a missing or unknown type ends in a line edit.
const editor_case_t k_editors[] = {
    {R"("type": "integer", "min": 1, "max": 9, "value": 3)", "QSpinBox", "3"},
    {R"("type": "integer", "min": 1, "max": 9, "value": 12)", "QSpinBox", "9"},
    {R"("type": "decimal", "value": 0.5)", "QDoubleSpinBox", "0.50"},
    {R"("type": "decimal", "value": 1234567.89)", "QDoubleSpinBox", "1234567.89"},
    {R"("type": "decimal", "decimals": 4, "value": 2.12345)", "QDoubleSpinBox", "2.1235"},
    {R"("type": "decimal", "ui": "slider", "value": 2)", "QDoubleSpinBox", "2.00"},
    {R"("type": "boolean", "ui": "list", "value": true)", "QCheckBox", "1"},
    {R"("type": "boolean")", "QCheckBox", "0"},
    {R"("type": "integer", "ui": "list", "items": ["a", "b"], "value": "b")", "QComboBox", "b"},
    {R"("ui": "list", "items": ["a", 5, "c"], "value": "zz")", "QComboBox", "a"},
    {R"("type": "time", "value": "01:02:03")", "QTimeEdit", "3723"},
    {R"("type": "datetime", "value": "Thu Jan 1 00:00:10 1970")", "QDateTimeEdit", nullptr},
    {R"("type": "action", "value": "Start")", "QPushButton", "Start"},
    {R"("type": "integer", "ui": "slider", "min": 10, "max": 20)", "QSlider", "10"},
    {R"("type": "integer", "ui": "dial", "value": "7")", "QDial", "0"},
    {R"("type": "nonsense", "value": "hello")", "QLineEdit", "hello"},
    {R"("value": "text")", "QLineEdit", "text"},
};

}  // namespace

TEST(ScriptUIWidget, EachTypeAndUiToItsEditorAndValueText) {
  int n = 0;
  for (const editor_case_t& c : k_editors) {
    // A new widget for each row, so no editor or notice of the row before can be mistaken for this
    // one's.
    ScriptUIWidget w;
    // A file each: values are kept per script file name.
    const std::string path = script_file("editor" + std::to_string(++n) + ".py",
                                         std::string(R"({"name": "Case", "ui": [{"name": "p", )") + c.element + "}]}");
    ASSERT_TRUE(parse(w, path)) << c.element;
    ASSERT_EQ(tl::array_size(w.parameters()), 1u) << c.element;
    ScriptParameterWidget* p = tl::array_get(w.parameters(), 0);
    ASSERT_NE(p->editor(), nullptr) << c.element;
    // Compares the exact class name, so replacing an editor with a subclass that has its own
    // Q_OBJECT fails here although a qobject_cast would still succeed.
    EXPECT_STREQ(p->editor()->metaObject()->className(), c.editor) << c.element;
    if (c.value) {
      EXPECT_EQ(p->parameterValue().toStdString(), c.value) << c.element;
    }
  }
}

// A slider's and a dial's label shows its value from the start.
TEST(ScriptUIWidget, SliderLabelsShowTheirValueWhenBuilt) {
  ScriptUIWidget w;
  ASSERT_TRUE(parse(w, script_file("slider.py", R"({"ui": [{"name": "s", "type": "integer", "ui": "slider"}]})")));
  ScriptParameterWidget* p = tl::array_get(w.parameters(), 0);
  // Found by its object name, which the widget has to keep as "value" for this lookup to work.
  QLabel* label = p->findChild<QLabel*>(QStringLiteral("value"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("0"));
  // No event loop runs between this call and the check, so the label must follow the slider's
  // signal directly. The declaration gives no maximum, so the default range has to reach 42.
  static_cast<QSlider*>(p->editor())->setValue(42);
  EXPECT_EQ(label->text(), QStringLiteral("42"));
}

// Ranges wider than an int holds: the slider's ticks stay a handful, a dial
// with millions of steps shows no notches, and both paint.
TEST(ScriptUIWidget, WideRangesKeepTheirTicksFew) {
  // The first two ranges span 4000000000 and 4294967295, both beyond an int. The last row's step
  // is the one int whose absolute value does not fit an int.
  struct case_t {
    const char* element;
    bool dial;
  } cases[] = {
      {R"("type": "integer", "ui": "slider", "min": -2000000000, "max": 2000000000, "value": 5)", false},
      {R"("type": "integer", "ui": "slider", "min": -2147483648, "max": 2147483647)", false},
      {R"("type": "integer", "ui": "slider", "min": 0, "max": 7)", false},
      {R"("type": "integer", "ui": "dial", "min": -1000000000, "max": 1000000000)", true},
      {R"("type": "integer", "ui": "dial", "min": 0, "max": 100, "step": -2147483648)", true},
  };
  int n = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.element);
    ScriptUIWidget w;
    const std::string path =
        script_file("wide" + std::to_string(++n) + ".py", std::string(R"({"ui": [{"name": "p", )") + c.element + "}]}");
    ASSERT_TRUE(parse(w, path));
    ScriptParameterWidget* p = tl::array_get(w.parameters(), 0);
    QAbstractSlider* control = qobject_cast<QAbstractSlider*>(p->editor());
    ASSERT_NE(control, nullptr);
    // Widened before subtracting: 2147483647 - (-2147483648) is 4294967295, which would overflow
    // in int.
    const int64_t range = int64_t(control->maximum()) - int64_t(control->minimum());
    if (c.dial) {
      // The absolute value is taken in 64 bits because the smallest int has no positive
      // counterpart, and the lower bound of 1 avoids dividing by a zero step. A range of
      // 2000000000 with a step of 1 gives as many steps, so that dial must hide its notches.
      const int64_t steps = range / std::max<int64_t>(1, std::llabs(int64_t(control->singleStep())));
      ASSERT_TRUE(!static_cast<QDial*>(control)->notchesVisible() || steps <= 1000) << steps;
    } else {
      const int interval = static_cast<QSlider*>(control)->tickInterval();
      // Must stop the test here, since the next line divides by the interval. Zero would also
      // leave the tick spacing to Qt's own choice from the steps.
      ASSERT_GT(interval, 0);
      // For a range of 4000000000 this asks for an interval of at least 333333334.
      ASSERT_LE(range / interval, 11) << interval;
    }
    // grab() runs the paint code into a pixmap without the widget being shown, so a tick count
    // that got out of hand would show up as a very slow test.
    w.resize(300, 200);
    EXPECT_FALSE(w.grab().isNull());
  }
}

// Name, description and autorun; duplicates, unnamed elements, unknown keys
// and JSON errors are said in one line; an action logs and emits its name.
TEST(ScriptUIWidget, DeclarationEdgeCases) {
  ScriptUIWidget w;
  tltest::log_capture log;
  // Five elements, two parameters: the first "steps" and "go" stay, the second "steps" is dropped,
  // and both the element without a name and the one with an empty name count as unnamed.
  ASSERT_TRUE(parse(w, script_file("bracket.py", R"({"name": "Exposure bracket", "description": "Three shots",
    "autorun": true, "ui": [{"name": "steps", "type": "integer", "min": 1, "max": 9, "value": 3, "colour": "red"},
    {"name": "steps", "type": "string"}, {"label": "no name"}, {"name": ""},
    {"name": "go", "type": "action", "value": "Start", "enable": false}]})")));
  EXPECT_EQ(w.name(), QStringLiteral("Exposure bracket"));
  EXPECT_EQ(w.description(), QStringLiteral("Three shots"));
  EXPECT_TRUE(w.autorun());
  ASSERT_EQ(tl::array_size(w.parameters()), 2u);
  EXPECT_TRUE(log.contains("script parameter already defined: steps"));
  const QString notice = w.notice();
  EXPECT_TRUE(notice.contains(QStringLiteral("unknown key \"colour\" in steps"))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("a second \"steps\""))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("2 parameter(s) without a name"))) << notice.toStdString();
  EXPECT_EQ(notice.count(QLatin1Char('\n')), 0) << "one line";

  // Index 1, because skipped elements leave no gap in the array.
  ScriptParameterWidget* go = tl::array_get(w.parameters(), 1);
  EXPECT_FALSE(go->isEnabled()) << "\"enable\": false starts unchecked";
  QSignalSpy spy(&w, &ScriptUIWidget::runAction);
  static_cast<QPushButton*>(go->editor())->click();
  EXPECT_EQ(spy.count(), 0) << "an unchecked parameter's editor is disabled";
  go->setChecked(true);
  static_cast<QPushButton*>(go->editor())->click();
  // The spy has listened since before the first click, so a count of 1 covers both clicks.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(log.contains("script action triggered: go"));

  // The trailing comma makes the JSON invalid. The two parameters of the script before must be
  // gone too, not left standing under the new script.
  ASSERT_TRUE(parse(w, script_file("broken.py", R"({"ui": [{"name": "a"},]})")));
  EXPECT_EQ(tl::array_size(w.parameters()), 0u);
  EXPECT_TRUE(log.contains("failed to load script UI:"));
  EXPECT_TRUE(w.notice().contains(QStringLiteral("not valid JSON")));

  tl::filename_scope missing;
  tl::filename_set(missing, "/nonexistent/none.py");
  EXPECT_FALSE(w.parseScript(missing));
}

// Values are kept per script across another script and a broken read, and a
// saved value that no longer fits is said, the editor left at its default.
TEST(ScriptUIWidget, StateAcrossScriptsAndBrokenDeclarations) {
  // Kept in a variable because the same text is written back later to mend the broken script. The
  // casts below rely on its order: n, when, opt.
  const std::string decl = R"({"ui": [{"name": "n", "type": "integer", "max": 50, "value": 3},
    {"name": "when", "type": "datetime"}, {"name": "opt", "type": "string", "enable": true}]})";
  const std::string first = script_file("keep_first.py", decl);
  const std::string second = script_file("keep_second.py", R"({"ui": [{"name": "n", "type": "integer"}]})");
  ScriptUIWidget w;
  ASSERT_TRUE(parse(w, first));
  static_cast<QSpinBox*>(tl::array_get(w.parameters(), 0)->editor())->setValue(42);
  // Whole seconds, so the value survives being kept as seconds since the epoch.
  const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000);
  static_cast<QDateTimeEdit*>(tl::array_get(w.parameters(), 1)->editor())->setDateTime(when);
  tl::array_get(w.parameters(), 2)->setChecked(false);
  ASSERT_TRUE(parse(w, second));
  // Both scripts have an "n". The 0 shows that the 42 belongs to the first script and not to the
  // parameter name.
  EXPECT_EQ(tl::array_get(w.parameters(), 0)->parameterValue(), QStringLiteral("0"));
  ASSERT_TRUE(parse(w, first));
  EXPECT_EQ(tl::array_get(w.parameters(), 0)->parameterValue(), QStringLiteral("42"));
  EXPECT_EQ(tl::array_get(w.parameters(), 1)->parameterValue(), QStringLiteral("1600000000"));
  EXPECT_FALSE(tl::array_get(w.parameters(), 2)->isEnabled());

  // The same script broken, then mended: the saved values are still there.
  tltest::write_file(first, "\"\"\"{\"ui\": [}\"\"\"\n");
  // The panel is empty after this read, and that emptiness must not replace the values kept for
  // the script.
  ASSERT_TRUE(parse(w, first));
  EXPECT_EQ(tl::array_size(w.parameters()), 0u);
  tltest::write_file(first, "\"\"\"" + decl + "\"\"\"\n");
  ASSERT_TRUE(parse(w, first));
  EXPECT_EQ(tl::array_get(w.parameters(), 0)->parameterValue(), QStringLiteral("42"));

  // The range shrank below the saved value.
  tltest::write_file(first,
                     "\"\"\"{\"ui\": [{\"name\": \"n\", \"type\": \"integer\", \"max\": 10, \"value\": 3}]}\"\"\"\n");
  ASSERT_TRUE(parse(w, first));
  // The result is the new maximum, the nearest the range allows to 42, and not the declared 3. The
  // notice still quotes the saved 42.
  EXPECT_EQ(tl::array_get(w.parameters(), 0)->parameterValue(), QStringLiteral("10"));
  EXPECT_TRUE(w.notice().contains(QStringLiteral("saved value \"42\" of n no longer fits")))
      << w.notice().toStdString();
}
