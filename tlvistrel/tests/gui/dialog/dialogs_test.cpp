// The small dialogs: the confirmation family as one table, the add-preset
// dialog against a camera's allowed values and the presets store, the error
// dialog with a missing and an oversized log, and Return on the default
// buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/dialog/aboutdialog.h"
#include "gui/dialog/addpresetdialog.h"
#include "gui/dialog/cleandialog.h"
#include "gui/dialog/deletedialog.h"
#include "gui/dialog/errordialog.h"
#include "gui/dialog/formatdialog.h"
#include "presets.h"
#include "tltest.h"

namespace {

// Drives the small dialogs as a user would: widgets are found by object name, clicked or typed
// into, and the outcome is read from the dialog result and the presets store. A fake prompter
// takes the place of the modal loop, so a test puts its clicks in on_exec, which runs while exec()
// or promptForPreset() is waiting, and hands back the dialog's result. Message boxes are answered
// with the prompter's button and recorded for later checks. The preset test works on the
// application's shared grid, selection and store, which its fixture fills and empties again.
template <typename T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

}  // namespace

// Each member opens locked (even when last left unlocked), the tick toggles
// the action button, and the second warning decides: Cancel rejects.
TEST(ConfirmationDialogs, OpenLockedTickTogglesSecondWarningDecides) {
  // One row per dialog. make is a std::function so that lambdas returning three different dialog
  // types all convert to the common base pointer.
  struct row_t {
    const char* name;
    std::function<ConfirmationDialog*()> make;
    const char* title;
    const char* button;
    const char* label;
    const char* check;
    const char* warning;
    int width;
  };
  const row_t table[] = {
      {"CleanDialog", [] { return new CleanDialog(nullptr); }, "Clean photo downloads", "buttonClean",
       "This will delete the photo download directory on affected nodes.", "Enable clean operation",
       "Please confirm you really want to clean affected nodes.", 223},
      {"DeleteDialog", [] { return new DeleteDialog(nullptr); }, "Delete photos", "buttonDelete",
       "This will delete the selected photos.", "Enable delete operation",
       "Please confirm you really want to delete selected photos.", 223},
      {"FormatDialog", [] { return new FormatDialog(nullptr); }, "Format memory card", "buttonFormat",
       "This will format the memory cards in affected cameras.", "Enable format operation",
       "Please confirm you really want to format affected memory cards.", 292},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    // The dialogs are made without a parent, so nothing else would delete them; the row owns its
    // dialog until the end of the pass.
    std::unique_ptr<ConfirmationDialog> d(row.make());
    EXPECT_EQ(d->objectName(), QString::fromLatin1(row.name));
    EXPECT_EQ(d->windowTitle(), QString::fromLatin1(row.title));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowContextHelpButtonHint);
    QPushButton* action = child<QPushButton>(d.get(), row.button);
    QCheckBox* check = child<QCheckBox>(d.get(), "checkConfirmation");
    // Both pointers are used inside the lambda below, so a missing widget has to end the test here
    // instead of being dereferenced there.
    ASSERT_TRUE(action && check);
    EXPECT_EQ(child<QLabel>(d.get(), "label_2")->text(), QString::fromLatin1(row.label));
    EXPECT_EQ(child<QLabel>(d.get(), "label")->text(), QStringLiteral("Warning, this operation is not reversible."));
    EXPECT_EQ(check->text(), QString::fromLatin1(row.check));
    EXPECT_EQ(d->width(), row.width);

    // Declared after the dialog, so it is destroyed first, and with it the lambda that refers to
    // the dialog. A new one per row also starts with an empty record of messages.
    desktoptest::fake_prompter prompts;
    // The same dialog goes through both answers, so the second pass starts from one that has
    // already been run and left ticked.
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
      check->setChecked(true);  // left unlocked by an earlier showing
      prompts.button = answer;
      // Runs inside exec(), after the dialog has locked itself again. The click on the action
      // button opens the second warning from in here, and that box is answered with
      // prompts.button.
      prompts.on_exec = [&](QDialog&) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_FALSE(check->isChecked());
        check->setChecked(true);
        EXPECT_TRUE(action->isEnabled());
        // Off and on again shows that the button follows the box in both directions, and leaves it
        // enabled, since a mouse click on a disabled button would do nothing.
        check->setChecked(false);
        EXPECT_FALSE(action->isEnabled());
        check->setChecked(true);
        QTest::mouseClick(action, Qt::LeftButton);
        return d->result();
      };
      const int result = d->exec();
      // The second warning alone makes the difference: the clicks are the same in both passes, yet
      // Cancel ends in Rejected and Ok in Accepted.
      EXPECT_EQ(result, answer == QMessageBox::Ok ? QDialog::Accepted : QDialog::Rejected);
      const desktoptest::question_t* warning = prompts.last("message");
      ASSERT_NE(warning, nullptr);
      EXPECT_EQ(warning->title, row.title);
      EXPECT_EQ(warning->text, row.warning);
      // With Cancel as the default, a stray Return in the warning does not start an operation that
      // cannot be undone.
      EXPECT_EQ(warning->default_button, int(QMessageBox::Cancel));
      EXPECT_EQ(warning->buttons, int(QMessageBox::Ok | QMessageBox::Cancel));
    }
    // Cancel on the dialog itself is a rejection too.
    prompts.on_exec = [&](QDialog&) {
      QTest::mouseClick(child<QPushButton>(d.get(), "buttonCancel"), Qt::LeftButton);
      return d->result();
    };
    EXPECT_EQ(d->exec(), QDialog::Rejected);
  }
}

namespace {

// Gives one camera in the shared grid known ranges, so the expected row contents can be written as
// constants. cam points into that grid and is not owned here. TearDown clears the selection and
// the presets, because both outlive the fixture.
class AddPreset : public ::testing::Test {
 protected:
  void SetUp() override {
    cam = tl::grid_find_camera(grid(), gridtest::text("Nikon|D5300|PRESET"), true);
    // A fatal failure in SetUp also keeps the test body from running, so neither set_range nor the
    // test meets a null camera.
    ASSERT_NE(cam, nullptr);
    set_range(tl::CAMERAPROPERTYTYPE_Aperture, {"f/2.8", "f/4", "f/5.6"}, "f/4");
    set_range(tl::CAMERAPROPERTYTYPE_ShutterSpeed, {"1/125", "1/250"}, "1/60");  // current not offered
    set_range(tl::CAMERAPROPERTYTYPE_ISO, {"100", "200", "400"}, "200");
    set_range(tl::CAMERAPROPERTYTYPE_WhiteBalance, {}, "");
  }
  void TearDown() override {
    // The selection is application-wide: left in place, it would make a later prompt find a camera
    // where the test expects the warning about none.
    desktoptest::app().getActions().selectCamera(nullptr);
    appcontext_scope ctx;
    // Taking entry 0 until the count is zero needs no index that would go stale as the list
    // shrinks.
    presets_t& presets = *appcontext_presets(ctx);
    while (presets_num(presets) > 0) presets_remove(presets, presets_get(presets, 0));
  }
  static tl::grid_t& grid() {
    appcontext_scope ctx;
    return *appcontext_grid(ctx);
  }
  // Writes straight into the camera's record in place of a real camera's report. The range is
  // cleared first, because the same camera may already hold values from an earlier SetUp. The
  // current value is set without checking it against the range, which lets a test describe a
  // camera whose current value is not on offer.
  void set_range(tl::camerapropertytype_t type, std::vector<std::string> values, const char* current) {
    tl::cameraproperty_t& p = cam->camera.properties[type];
    tl::stringarray_clear(p.range);
    for (const std::string& v : values) tl::stringarray_append(p.range, v.c_str());
    tl::string_set(p.value, current);
  }
  tl::gridcamera_t* cam = nullptr;
};

}  // namespace

// Rows offer the camera's allowed values with its current one chosen; a
// property without values is disabled; the name rule guards replacing; a
// replaced preset keeps its place; without a camera it warns instead.
TEST_F(AddPreset, RowsNameRuleAndReplace) {
  desktoptest::fake_prompter prompts;
  // One dialog serves all three prompts, so what it keeps and what it resets between them is
  // tested too.
  AddPresetDialog dialog(nullptr);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("AddPresetDialog"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add New Camera Preset"));
  QLineEdit* name = child<QLineEdit>(&dialog, "textName");
  QPushButton* add = child<QPushButton>(&dialog, "buttonAddPreset");
  QCheckBox* replace = child<QCheckBox>(&dialog, "checkReplace");

  // No camera: the warning alone.
  dialog.promptForPreset();
  // The count is asserted because last() is dereferenced on the next line.
  ASSERT_EQ(prompts.count("message"), 1u);
  EXPECT_EQ(prompts.last("message")->title, "Unable to add camera preset");
  // The dialog itself was not run: the missing camera is noticed before the modal loop starts.
  EXPECT_EQ(prompts.count("exec"), 0u);

  desktoptest::app().getActions().selectCamera(cam);
  appcontext_scope ctx;
  presets_t& presets = *appcontext_presets(ctx);
  // A name not yet in the store is added by the lookup, so the prompt meets Studio at index 0 and
  // Outdoor at index 1.
  presets_find(presets, gridtest::text("Studio"));
  presets_find(presets, gridtest::text("Outdoor"));
  // Called from promptForPreset() once the rows are filled. The result it returns tells the dialog
  // whether to store the preset.
  prompts.on_exec = [&](QDialog&) {
    // Rows: only Aperture and Shutter Speed ticked on a first prompt.
    EXPECT_TRUE(dialog.rowCheck(0)->isChecked());
    EXPECT_TRUE(dialog.rowCheck(1)->isChecked());
    EXPECT_FALSE(dialog.rowCheck(2)->isChecked());
    EXPECT_EQ(dialog.rowCombo(0)->count(), 3);
    EXPECT_EQ(dialog.rowCombo(0)->currentText(), QStringLiteral("f/4"));
    // The current 1/60 is not among 1/125 and 1/250, so no item is chosen, rather than the first
    // one being offered as if the camera were set to it.
    EXPECT_EQ(dialog.rowCombo(1)->currentIndex(), -1);
    EXPECT_TRUE(dialog.rowCombo(0)->isEnabled());
    EXPECT_FALSE(dialog.rowCombo(2)->isEnabled());  // unticked
    // ISO has values, so its row can be ticked; its combo waits for the tick. A row without values
    // is disabled in both parts.
    EXPECT_TRUE(dialog.rowCheck(2)->isEnabled());
    EXPECT_FALSE(dialog.rowCheck(6)->isEnabled());  // White Balance: no values
    EXPECT_FALSE(dialog.rowCombo(6)->isEnabled());
    // The rows are addressed by number throughout this test, so these two texts also pin their
    // order.
    EXPECT_EQ(dialog.rowCheck(3)->text(), QStringLiteral("Exposure +/-"));
    EXPECT_EQ(dialog.rowCheck(12)->text(), QStringLiteral("Pixel Shift"));
    // The name rule.
    EXPECT_FALSE(add->isEnabled());
    // isHidden() is asked instead of isVisible(), because a child of a dialog that is not on
    // screen is never visible, whatever its own state.
    EXPECT_TRUE(replace->isHidden());
    name->setText(QStringLiteral("Studio"));
    // A name already in the store is not enough: Add stays disabled until Replace is ticked.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(replace->isHidden());
    EXPECT_FALSE(replace->isChecked());
    replace->setChecked(true);
    EXPECT_TRUE(add->isEnabled());
    name->clear();
    EXPECT_TRUE(replace->isHidden());
    name->setText(QStringLiteral("Studio"));
    replace->setChecked(true);
    dialog.rowCheck(2)->setChecked(true);
    // Index 2 of 100, 200, 400 is 400. It differs from the camera's current 200, so the stored
    // value shows that the choice was used.
    dialog.rowCombo(2)->setCurrentIndex(2);
    QTest::mouseClick(add, Qt::LeftButton);
    return dialog.result();
  };
  dialog.promptForPreset();
  // Still two: Studio was overwritten where it stood, not removed and appended after Outdoor.
  ASSERT_EQ(presets_num(presets), 2u);
  camerapreset_t* studio = presets_get(presets, 0);
  EXPECT_EQ(gridtest::s(studio->name), "Studio");
  EXPECT_EQ(gridtest::s(studio->aperture), "f/4");
  EXPECT_EQ(gridtest::s(studio->shutter_speed), "");  // no current item: left out
  EXPECT_EQ(gridtest::s(studio->iso), "400");
  EXPECT_EQ(gridtest::s(studio->white_balance), "");

  // A new name appends; the ticks carry over to the next prompt.
  prompts.on_exec = [&](QDialog&) {
    EXPECT_TRUE(dialog.rowCheck(2)->isChecked());
    EXPECT_TRUE(name->text().isEmpty());
    name->setText(QStringLiteral("Night"));
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    return dialog.result();
  };
  dialog.promptForPreset();
  ASSERT_EQ(presets_num(presets), 3u);
  EXPECT_EQ(gridtest::s(presets_get(presets, 2)->name), "Night");
  // The ISO tick was kept but the earlier choice of 400 was not: the combos are filled anew from
  // the camera, whose current value is 200.
  EXPECT_EQ(gridtest::s(presets_get(presets, 2)->iso), "200");
}

// The error dialog names the product and version first, then the log's
// text, only its last 4 MiB; without the log it says so and Browse Log is
// disabled.
TEST(ErrorDialogs, MissingAndOversizedLog) {
  const std::string dir = tltest::make_temp_dir("errorlog");
  {
    ErrorDialog missing(nullptr, QString::fromStdString(dir + "/none.txt"));
    EXPECT_EQ(missing.windowTitle(), QStringLiteral("Vistrel 4 Error"));
    EXPECT_EQ(child<QLabel>(&missing, "labelTitle")->text(), QStringLiteral("An error has caused Vistrel 4 to close"));
    const QStringList lines = child<QPlainTextEdit>(&missing, "text")->toPlainText().split(QLatin1Char('\n'));
    // Guards the index size() - 2 below and keeps the heading apart from the two lines of the
    // notice.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), QStringLiteral("Vistrel 4 v4.26 (linux x64)"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Log file does not exist: "));
    EXPECT_EQ(lines.back(), QString::fromStdString(dir + "/none.txt"));
    EXPECT_FALSE(child<QPushButton>(&missing, "buttonBrowse")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&missing, "buttonClose")->isDefault());
  }
  // Five MiB of numbered lines: the first MiB is left out, at a line start.
  std::string log = "\xEF\xBB\xBF";
  for (int i = 0; log.size() < (5u << 20); ++i) log += "line " + std::to_string(i) + " of the run's log\n";
  log += "the last line\n";
  tltest::write_file(dir + "/big.txt", log);
  ErrorDialog big(nullptr, QString::fromStdString(dir + "/big.txt"));
  const QString text = child<QPlainTextEdit>(&big, "text")->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Vistrel 4 v4.26 (linux x64)\n")));
  EXPECT_FALSE(text.contains(QStringLiteral("line 0 of")));
  EXPECT_TRUE(text.contains(QStringLiteral("the last line")));
  EXPECT_TRUE(text.contains(QStringLiteral("last 4 MiB")));
  // The 4096 bytes leave room for the heading and the notice that stand above the log's own text.
  EXPECT_LE(text.toUtf8().size(), int(ERRORDIALOG_MAX_LOG_BYTES) + 4096);
  const int first = text.indexOf(QStringLiteral("line "));
  ASSERT_GE(first, 0);
  // The heading comes before the log, so first - 1 is a valid index.
  EXPECT_EQ(text.at(first - 1), QLatin1Char('\n'));  // a whole line
  EXPECT_TRUE(child<QPushButton>(&big, "buttonBrowse")->isEnabled());
}

// Return closes the About box and the error dialog through their default buttons.
TEST(DialogKeys, ReturnClosesAboutAndError) {
  AboutDialog about(nullptr);
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Vistrel 4"));
  EXPECT_EQ(child<QLabel>(&about, "label_Version")->text(), QStringLiteral("v4.26"));
  EXPECT_FALSE(child<QLabel>(&about, "label_Logo")->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(child<QLabel>(&about, "label_SupportWebsite")->text().startsWith(QStringLiteral("<A href=")));
  ErrorDialog error(nullptr, QStringLiteral("/nonexistent/log.txt"));
  // The casts give the list one element type, without which it could not be deduced from two
  // different dialog classes.
  for (QDialog* d : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&error)}) {
    SCOPED_TRACE(d->objectName().toStdString());
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // The key goes to the dialog, not to a button; QDialog turns Return into a click on its
    // default button. The window is exposed first so that it is really shown when the key arrives.
    QTest::keyClick(d, Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
  }
}
