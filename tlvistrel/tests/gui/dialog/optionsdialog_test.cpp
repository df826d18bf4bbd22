// The options dialog through the real options file: what Apply writes (only
// what the user changed), Reset with Cancel and with OK, the preview and the
// validation status, the values refused before anything is written, a save
// that fails, and Lightroom mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "appcontext.h"
#include "arguments.h"
#include "desktoptest.h"
#include "gui/base/guicontext.h"
#include "gui/dialog/optionsdialog.h"
#include "modeltest.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/camera/photofolder.h"
#include "tl/core/ownfolder.h"
#include "tl/grid/grid.h"
#include "tltest.h"

namespace {

// Runs the options dialog against the live options record and the real options file. A test sets
// values in the record, shows the dialog so that the form is filled from them, edits widgets by
// object name and clicks a button; it then checks the record, its commit counter and the file,
// sometimes read back into a separate record. Message boxes and pickers are answered by a fake
// prompter. Record, file and command-line mode are shared by the whole process, so the fixture
// saves them before a test and puts them back afterwards.
char g_options_arg0[] = "vistrel4";
char g_options_arg_l[] = "-l";
// Shaped like a real argv: writable strings and a closing null that the count passed along leaves
// out, 1 here and 2 for the Lightroom one. Static storage keeps the pointers valid after the test
// that passed them.
char* g_options_plain[] = {g_options_arg0, nullptr};
char* g_options_lightroom[] = {g_options_arg0, g_options_arg_l, nullptr};

// The members, the dialog included, are built before the constructor's body runs, and they are
// still alive while the destructor's body restores the options. Tests therefore change the record
// first and then call show(), which reads it into the form.
class Options : public ::testing::Test {
 protected:
  // The live record goes back to what it held, through the file.
  Options() {
    // Asked before the save below, which creates the file. original holds the file's bytes as
    // found, backup the live record as written; the two can differ.
    had_file = tl::filesys_exists(tl::filename_str(options().optionsFile));
    if (had_file) original = tltest::read_file(path());
    options_save(options());
    backup = tltest::read_file(path());
  }
  ~Options() override {
    // Lightroom mode holds for the whole process, so it is dropped first, whichever test ran.
    arguments_parse(1, g_options_plain);
    // The record is restored by way of the file: backup is written, the record is reset so that no
    // value of the test lingers, and backup is loaded. The file then gets its own earlier bytes
    // back, or is removed if there was none.
    tltest::write_file(path(), backup);
    options_reset(options());
    options_load(options());
    if (had_file)
      tltest::write_file(path(), original);
    else
      std::remove(path().c_str());
  }
  static options_t& options() {
    appcontext_scope ctx;
    return *appcontext_options(ctx);
  }
  static std::string path() { return tltest::str(tl::filename_str(options().optionsFile)); }
  // The file read into a fresh record.
  struct reread {
    // A record apart from the live one: what it holds came through the file, so a value changed in
    // memory but not saved is noticed. It loads on construction and must therefore be made after
    // the save under test.
    reread() {
      options_init(o);
      tl::filename_set(o.optionsFile, options().optionsFile);
      options_reset(o);
      options_load(o);
    }
    ~reread() { options_term(o); }
    options_t o;
  };
  // Looks in the fixture's own dialog. A widget renamed in the form shows up as a failure that
  // gives the missing name.
  template <typename T>
  T* child(const char* name) {
    T* c = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
  int page() { return child<QTabWidget>("tabs")->currentIndex(); }

  bool had_file = false;
  std::string original, backup;
  modeltest::icons icons;
  // Declared before the dialog, so it is in place when the dialog is built and still there when
  // the dialog is destroyed.
  desktoptest::fake_prompter prompter;
  OptionsDialog dialog{nullptr};
};

}  // namespace

// Pins the order of the pages as well as their names; the tests below choose and expect pages by
// index, such as 1 for Name Policy and 5 for Validation.
TEST_F(Options, FormPagesAndTitle) {
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Vistrel 4 Options");
  QTabWidget* tabs = child<QTabWidget>("tabs");
  const char* const pages[6][2] = {{"tabPhotoDownload", "General"}, {"tabNamePolicy", "Name Policy"},
                                   {"tabBarcode", "Barcode"},       {"tabExternalAPI", "External API"},
                                   {"tabLightroom", "Lightroom"},   {"tabValidation", "Validation"}};
  ASSERT_EQ(tabs->count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), pages[i][0]);
    EXPECT_EQ(tabs->tabText(i).toStdString(), pages[i][1]);
  }
  EXPECT_TRUE(child<QPushButton>("buttonOK")->isDefault());
  QComboBox* storage = child<QComboBox>("combo_defaultStorage");
  ASSERT_EQ(storage->count(), 3);
  EXPECT_EQ(storage->itemText(2).toStdString(), "Both");
  EXPECT_EQ(child<QComboBox>("combo_defaultFocusMode")->count(), 5);
}

// Each edit, applied, reaches the file: the file read again holds it.
TEST_F(Options, ApplyWritesWhatWasChanged) {
  // A folder that exists, so that the photo path is accepted and Apply goes through without a box.
  const std::string folder = tltest::make_temp_dir("photos-apply");
  dialog.show();
  const uint32_t commits = options().version.count;
  // edit changes one widget, stored tells whether a record holds the new value. The same check is
  // used on the live record and on the one read from the file.
  struct row_t {
    const char* what;
    std::function<void()> edit;
    std::function<bool(const options_t&)> stored;
  };
  // Taken before the click, so the row expects the opposite of the starting value, whatever that
  // was.
  const bool wake = options().wakeScreenSaver;
  const row_t rows[] = {
      {"check_wakeScreenSaver", [&] { child<QCheckBox>("check_wakeScreenSaver")->click(); },
       [&](const options_t& o) { return o.wakeScreenSaver == !wake; }},
      {"text_applicationName", [&] { child<QLineEdit>("text_applicationName")->setText(QStringLiteral("studio-2")); },
       [](const options_t& o) { return tltest::str(o.applicationName) == "studio-2"; }},
      {"combo_defaultStorage",
       [&] { child<QComboBox>("combo_defaultStorage")->setCurrentText(QStringLiteral("Card")); },
       [](const options_t& o) { return tltest::str(o.defaultStorage) == "Card"; }},
      {"spin_defaultVideoFPS", [&] { child<QSpinBox>("spin_defaultVideoFPS")->setValue(12); },
       [](const options_t& o) { return o.defaultVideoFPS == 12; }},
      {"text_photoPath", [&] { child<QLineEdit>("text_photoPath")->setText(QString::fromStdString(folder)); },
       [&](const options_t& o) { return tltest::str(tl::dirname_str(o.photoPath)) == folder; }},
      {"text_filenameValidation",
       [&] { child<QLineEdit>("text_filenameValidation")->setText(QStringLiteral("^[A-Z]+")); },
       [](const options_t& o) { return tltest::str(o.filenameValidation) == "^[A-Z]+"; }},
      {"text_apiServerEndpoint",
       [&] { child<QLineEdit>("text_apiServerEndpoint")->setText(QStringLiteral("tcp://127.0.0.1:6000")); },
       [](const options_t& o) { return tltest::str(o.apiServerEndpoint) == "tcp://127.0.0.1:6000"; }},
  };
  // All edits come before the one Apply, so the rows must not touch each other's fields.
  for (const row_t& r : rows) r.edit();
  click("buttonApply");
  EXPECT_EQ(prompter.count("message"), 0u);
  // The counter must move, but by how much is left open.
  EXPECT_GT(options().version.count, commits);
  reread file;
  for (const row_t& r : rows) {
    EXPECT_TRUE(r.stored(options())) << r.what << " in the record";
    EXPECT_TRUE(r.stored(file.o)) << r.what << " in the file";
  }
  EXPECT_TRUE(dialog.isVisible()) << "Apply keeps the dialog open";
}

// What the widgets cannot show survives an Apply nobody touched it in.
TEST_F(Options, UntouchedValuesSurviveApply) {
  // Put in the record before show(), since the form has no way to enter them: the storage list has
  // no Cloud, and the frame-rate box ends at 30.
  tl::string_set(options().defaultStorage, "Cloud");
  options().defaultLiveviewFPS = 60;
  tl::string_set(options().filenameExpression, "");
  dialog.show();
  // The box cuts 60 down to 30. Were Apply to write back what the box shows, the stored 60 would
  // be lost without the user having touched it.
  EXPECT_EQ(child<QSpinBox>("spin_defaultLiveviewFPS")->value(), 30);
  click("buttonApply");
  EXPECT_EQ(tltest::str(options().defaultStorage), "Cloud");
  EXPECT_EQ(options().defaultLiveviewFPS, 60);
  // The empty expression was stored as the default: the field says so.
  EXPECT_EQ(tltest::str(options().filenameExpression), "VLP_[S]");
  EXPECT_EQ(child<QLineEdit>("text_filenameExpression")->text().toStdString(), "VLP_[S]");
}

// A custom editor given by its name is found on PATH, as starting it would
// find it; the frame-rate boxes run from 0 (no frames) to 30.
TEST_F(Options, EditorByNameAndFrameRatesFromZero) {
  dialog.show();
  QTest::mouseClick(child<QRadioButton>("check_useCustomEditor"), Qt::LeftButton);
  // true is a standard command on Unix systems, so the name alone can be resolved through PATH.
  child<QLineEdit>("text_customEditor")->setText(QStringLiteral("true"));
  for (const char* name : {"spin_defaultLiveviewFPS", "spin_defaultVideoFPS"}) {
    QSpinBox* box = child<QSpinBox>(name);
    EXPECT_EQ(box->minimum(), 0) << name;
    EXPECT_EQ(box->maximum(), 30) << name;
    box->setValue(0);
  }
  click("buttonOK");
  // last() is asked only when there is a message, so the failure text does not read from an empty
  // record.
  EXPECT_EQ(prompter.count("message"), 0u) << (prompter.count("message") ? prompter.last("message")->text : "");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(options().useCustomEditor);
  EXPECT_EQ(tltest::str(options().customEditor), "true");
  EXPECT_EQ(options().defaultLiveviewFPS, 0);
  EXPECT_EQ(options().defaultVideoFPS, 0);
  // A rate of 0 is kept by the options file.
  options_t reread;
  options_init(reread);
  options_reset(reread);
  options_load(reread);
  EXPECT_EQ(reread.defaultLiveviewFPS, 0);
  options_term(reread);
}

// Reset fills the form with the defaults and marks a reset as pending; the record and the file
// wait for Apply or OK. Cancel therefore has nothing to undo.
TEST_F(Options, ResetThenCancelChangesNothing) {
  tl::string_set(options().applicationName, "kept-name");
  options().enableAPI = true;
  options_save(options());
  // The bytes and the counter are taken after the save and before the dialog opens, so a later
  // difference comes from the dialog. Together they cover both a changed file and a commit that
  // left the file alike.
  const std::string bytes = tltest::read_file(path());
  const uint32_t version = options().version.count;
  dialog.show();
  // This is the answer to the confirmation box that the next click brings up.
  prompter.button = QMessageBox::Reset;
  click("buttonResetOptions");
  ASSERT_EQ(prompter.count("message"), 1u);
  EXPECT_EQ(prompter.last("message")->title, "Reset All Options");
  EXPECT_TRUE(dialog.resetPending());
  // The record still says true here, so an unticked box can come only from the defaults.
  EXPECT_FALSE(child<QCheckBox>("check_enableAPI")->isChecked()) << "the defaults are shown";
  click("buttonCancel");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(tltest::str(options().applicationName), "kept-name");
  EXPECT_TRUE(options().enableAPI);
  EXPECT_EQ(options().version.count, version) << "nothing committed";
  EXPECT_EQ(tltest::read_file(path()), bytes);
  // Shown again: the stored values, no reset waiting.
  dialog.show();
  EXPECT_FALSE(dialog.resetPending());
  EXPECT_TRUE(child<QCheckBox>("check_enableAPI")->isChecked());
}

// Both values are set away from their defaults first, so finding the defaults in the file shows
// that the reset was carried out. The first attempt answers the confirmation with Cancel and must
// leave no reset pending.
TEST_F(Options, ResetThenOKWritesTheDefaults) {
  tl::string_set(options().applicationName, "kept-name");
  options().enableAPI = true;
  tl::string_set(options().filenameExpression, "X_[S]");
  dialog.show();
  prompter.button = QMessageBox::Cancel;
  click("buttonResetOptions");
  EXPECT_FALSE(dialog.resetPending()) << "the confirmation said Cancel";
  prompter.button = QMessageBox::Reset;
  click("buttonResetOptions");
  // A box that comes up during OK is answered with Ok, not with the Reset still set from the
  // confirmation.
  prompter.button = QMessageBox::Ok;
  click("buttonOK");
  EXPECT_FALSE(dialog.isVisible());
  reread file;
  EXPECT_FALSE(file.o.enableAPI);
  EXPECT_EQ(tltest::str(file.o.filenameExpression), "VLP_[S]");
  EXPECT_FALSE(options().enableAPI);
}

TEST_F(Options, PreviewOfTheExpression) {
  // With no session name and no barcode stored, the preview falls back on sample words: [N] gives
  // session.jpg and [Z] gives barcode.jpg. Values left in the record would show up instead.
  tl::string_set(options().sessionName, "");
  tl::string_set(options().barcode, "");
  dialog.show();
  const char* const rows[][2] = {
      {"[C]_[X]", "Nikon_D7000_00123400.jpg"}, {"[N]", "session.jpg"}, {"[Z]", "barcode.jpg"}};
  for (const auto& r : rows) {
    // Setting the text is enough to renew the preview; nothing is applied.
    child<QLineEdit>("text_filenameExpression")->setText(QLatin1String(r[0]));
    EXPECT_EQ(child<QLabel>("labelFilenamePreview")->text().toStdString(), r[1]) << r[0];
  }
}

// A long session name and expression: the preview is cut short (its
// tooltip and text hold the whole name) and the dialog keeps the width a
// short one gives it, on the page and when shown again. (The test fonts are
// larger than a desktop's; the process test under a 1024x768 X server checks
// the dialog against the screen.)
TEST_F(Options, LongPreviewKeepsTheDialogsWidth) {
  tl::string_set(options().filenameExpression, "VLP_[S]");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  child<QTabWidget>("tabs")->setCurrentIndex(1);
  // Layout changes are carried out by posted events, so they are let through before a width is
  // read.
  desktoptest::process_events();
  const int short_width = dialog.width();
  QLabel* preview = child<QLabel>("labelFilenamePreview");
  const std::string session(160, 's');
  // The name is 15 + 160 = 175 characters. The expression's closing words with their underscores
  // add 25, which makes 200, and the separators take the preview past it. The record is changed
  // while the dialog is open; the edit below makes the preview read it.
  tl::string_set(options().sessionName, ("Autumn_wedding_" + session).c_str());
  const QString long_expression = QStringLiteral("[N]/[D]_[T]_[C]_[X]_[A]_[U]_[Z]_Wedding_Smith_and_Jones_[S4]");
  child<QLineEdit>("text_filenameExpression")->setText(long_expression);
  desktoptest::process_events();
  EXPECT_EQ(dialog.width(), short_width) << "the long preview widened the dialog";
  EXPECT_GT(preview->text().size(), 200) << "the text holds the whole name";
  EXPECT_EQ(preview->toolTip(), preview->text()) << "the cut name's tooltip holds the whole";
  EXPECT_LE(preview->width(), dialog.width());

  // Back to a short name: the width must not have been left larger by the long one.
  child<QLineEdit>("text_filenameExpression")->setText(QStringLiteral("VLP_[S]"));
  desktoptest::process_events();
  EXPECT_EQ(dialog.width(), short_width);
  EXPECT_TRUE(preview->toolTip().isEmpty()) << "a name shown whole needs no tooltip";
  dialog.reject();
  // Shown again over the long expression stored.
  tl::string_set(options().filenameExpression, long_expression.toUtf8().constData());
  dialog.show();
  desktoptest::process_events();
  EXPECT_EQ(dialog.width(), short_width);
  dialog.reject();
}

// The last row is well formed as far as its brackets go, but its repeat count is more than the
// checker accepts, so it is refused like the unclosed group before it.
TEST_F(Options, ValidationStatus) {
  const char* const rows[][2] = {
      {"", "Regular expression is empty"},
      {"^VLP_[0-9]+\\.jpg$", "Regular expression is valid"},
      {"(abc", "Regular expression is invalid"},
      {"(.*){1,32000}[bc]", "Regular expression is invalid"},
  };
  dialog.show();
  for (const auto& r : rows) {
    child<QLineEdit>("text_filenameValidation")->setText(QLatin1String(r[0]));
    const std::string status = child<QLabel>("labelFilenameValidationStatus")->text().toStdString();
    // rfind with position 0 is a test for a prefix: the status may go on with the checker's reason
    // after the fixed sentence.
    EXPECT_EQ(status.rfind(r[1], 0), 0u) << r[0] << ": " << status;
  }
  EXPECT_GT(optionsdialog_validation_status(QStringLiteral("(.*){1,32000}[bc]")).size(),
            QStringLiteral("Regular expression is invalid").size())
      << "the checker's reason follows";
}

// A value that would break the program is refused, named, shown and focused,
// and nothing is written.
TEST_F(Options, RefusedValuesWriteNothing) {
  struct row_t {
    const char* field;
    const char* text;
    const char* check;  // a switch clicked first, or null
    int page;
  };
  // A relative path and one under /proc, where no folder can be made, fail as photo folders. The
  // endpoints lack a port, use the http scheme, or give port 70000, above the highest possible
  // 65535.
  const row_t rows[] = {
      {"text_filenameValidation", "(.*){1,32000}[bc]", "check_validateFilenames", 5},
      {"text_barcodeCameraFilter", "(unbalanced", "check_filterBarcodeScanning", 2},
      {"text_photoPath", "relative/folder", nullptr, 0},
      {"text_photoPath", "/proc/no-such-place/photos", nullptr, 0},
      {"text_customEditor", "/no/such/editor", "check_useCustomEditor", 0},
      {"text_customEditor", "no-such-editor-on-the-path", "check_useCustomEditor", 0},
      {"text_apiServerEndpoint", "tcp://127.0.0.1", nullptr, 3},
      {"text_apiPublisherEndpoint", "http://127.0.0.1:80", nullptr, 3},
      {"text_apiServerEndpoint", "tcp://127.0.0.1:70000", nullptr, 3},
  };
  options_save(options());
  const std::string bytes = tltest::read_file(path());
  for (const row_t& r : rows) {
    // Showing the dialog fills the form from the record again, so the refused text and the switch
    // of the previous row are gone.
    dialog.show();
    // No row expects page 1, so arriving at the expected page proves that the refusal turned to
    // it.
    child<QTabWidget>("tabs")->setCurrentIndex(1);
    // The switches are check boxes and a radio button, hence the common base class.
    if (r.check) QTest::mouseClick(child<QAbstractButton>(r.check), Qt::LeftButton);
    QLineEdit* field = child<QLineEdit>(r.field);
    field->setText(QLatin1String(r.text));
    // The prompter keeps its messages across the rows, so each row counts from where the last one
    // stopped.
    const size_t asked = prompter.count("message");
    const uint32_t version = options().version.count;
    click("buttonOK");
    EXPECT_EQ(prompter.count("message"), asked + 1) << r.field;
    EXPECT_NE(prompter.last("message")->text.find(r.text), std::string::npos) << prompter.last("message")->text;
    EXPECT_TRUE(dialog.isVisible()) << r.field;
    EXPECT_EQ(page(), r.page) << r.field;
    // The dialog's own focusWidget() is asked, which gives the child that holds its focus even
    // when the window is not the active one.
    EXPECT_EQ(dialog.focusWidget(), field) << r.field;
    EXPECT_EQ(options().version.count, version) << r.field;
    EXPECT_EQ(tltest::read_file(path()), bytes) << r.field;
    dialog.reject();
  }
  // The counterpart to the refusals: an ipc path needs no port, and tcp takes a star for the host.
  EXPECT_TRUE(optionsdialog_endpoint_is_valid(QStringLiteral("ipc:///tmp/vistrel.sock")));
  EXPECT_TRUE(optionsdialog_endpoint_is_valid(QStringLiteral("tcp://*:54544")));
}

// The file cannot be replaced: the old one stays whole, the user is told
// which file, and OK keeps the dialog open.
TEST_F(Options, FailedSaveIsReportedAndKeepsTheFile) {
  options_save(options());
  const std::string bytes = tltest::read_file(path());
  dialog.show();
  child<QLineEdit>("text_applicationName")->setText(QStringLiteral("not-saved"));
  {
    // Saving fails while the limit is in scope. The block ends before the checks, so the fixture
    // can write the file again when it restores it.
    tltest::file_size_limit full(1);
    click("buttonOK");
  }
  ASSERT_EQ(prompter.count("message"), 1u);
  EXPECT_NE(prompter.last("message")->text.find(path()), std::string::npos);
  EXPECT_TRUE(dialog.isVisible());
  // The same bytes as before: a failed save must not have cut the old file short or left half of a
  // new one in its place.
  EXPECT_EQ(tltest::read_file(path()), bytes);
  // Record and file differ from here on; the fixture's destructor brings them together again.
  EXPECT_EQ(tltest::str(options().applicationName), "not-saved") << "the values stay live";
}

TEST_F(Options, LightroomModeLeavesAutoConnect) {
  // Parsed before the second dialog is made. The fixture's own dialog was built in plain mode and
  // cannot serve here, which is also why child() and click() are not used.
  arguments_parse(2, g_options_lightroom);
  OptionsDialog lightroom(nullptr);
  // The record says true while the box is shown unticked and disabled. An Apply that copied the
  // box would turn the user's setting off, which the last line rules out.
  options().autoConnect = true;
  lightroom.show();
  QCheckBox* box = lightroom.findChild<QCheckBox*>(QStringLiteral("check_autoConnect"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(lightroom.findChild<QPushButton*>(QStringLiteral("buttonApply")), Qt::LeftButton);
  EXPECT_TRUE(options().autoConnect);
}

TEST_F(Options, BrowseThroughThePrompter) {
  dialog.show();
  // The prompter returns this path as the user's choice. It goes into the field as it is; nothing
  // is applied, so the folder need not exist.
  prompter.folder_answer = QStringLiteral("/tmp/chosen");
  click("buttonBrowsePhotoPath");
  ASSERT_EQ(prompter.count("folder"), 1u);
  EXPECT_EQ(prompter.last("folder")->title, "Select the folder to use when saving downloaded photos");
  EXPECT_EQ(prompter.last("folder")->options, int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks))
      << "a folder picked through a link is kept as the link";
  EXPECT_EQ(child<QLineEdit>("text_photoPath")->text().toStdString(), "/tmp/chosen");
  // The editor's Browse button is used with the custom editor chosen, so the radio button is
  // clicked first.
  QTest::mouseClick(child<QRadioButton>("check_useCustomEditor"), Qt::LeftButton);
  EXPECT_TRUE(child<QPushButton>("buttonBrowseCustomEditor")->isEnabled());
  prompter.file_answer = QStringLiteral("/usr/bin/true");
  click("buttonBrowseCustomEditor");
  EXPECT_EQ(prompter.last("file")->title, "Select the external editor");
  EXPECT_EQ(child<QLineEdit>("text_customEditor")->text().toStdString(), "/usr/bin/true");
}

// The photo folder in use, removed by the user (rm -rf), stays absent: the
// program never makes it again by itself, an Apply of another option
// included. Picked again, browsed or typed as it stands, it is made again.
TEST_F(Options, PickingTheRemovedFolderInUseAgainMakesItAgain) {
  // Copied, because the record's own path is overwritten for every row.
  const std::string before = tltest::str(tl::dirname_str(options().photoPath));
  struct row_t {
    const char* name;
    std::function<void(const QString&)> pick;
    bool made;
  };
  const row_t rows[] = {
      {"browsed",
       [&](const QString& folder) {
         // The answer is the path the field already shows. The text does not change, so the act of
         // picking has to count, not a difference in the text.
         prompter.folder_answer = folder;
         click("buttonBrowsePhotoPath");
       },
       true},
      {"typed",
       [&](const QString& folder) {
         // Typed key by key, because setText() does not send the signal that tells a user's edit
         // from the program's own.
         QLineEdit* edit = child<QLineEdit>("text_photoPath");
         edit->clear();
         QTest::keyClicks(edit, folder);
       },
       true},
      {"another option only", [&](const QString&) { child<QCheckBox>("check_wakeScreenSaver")->click(); }, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A new parent for every row, with the photo folder one level below it, so removing the folder
    // leaves the parent to make it in again.
    const std::string folder = tltest::make_temp_dir("picked") + "/Shoot";
    const tl::string_t path = tl::string_make(folder.c_str(), folder.size());
    ASSERT_TRUE(tl::ownfolder_make(path, tl::get_empty_str()));
    // The folder has to be in use, committed and found present before it is removed; otherwise the
    // case would be that of a new folder, not of one the user deleted.
    tl::dirname_set(options().photoPath, folder.c_str());
    options_commit(options(), gui_grid());
    ASSERT_EQ(tl::photofolder_check(path), tl::PHOTOFOLDERSTATE_There);
    // Removed by a separate process, so the program gets no word of it. The check after it also
    // shows that looking at the folder does not make it again.
    ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    ASSERT_EQ(tl::photofolder_check(path), tl::PHOTOFOLDERSTATE_Absent);
    dialog.show();
    row.pick(QString::fromStdString(folder));
    click("buttonApply");
    EXPECT_EQ(prompter.count("message"), 0u);
    // Picked again, the folder exists after Apply. With only the screen-saver option changed it
    // must still be absent, though the same Apply ran.
    EXPECT_EQ(tl::filesys_exists(path), row.made);
    EXPECT_EQ(tl::photofolder_check(path), row.made ? tl::PHOTOFOLDERSTATE_There : tl::PHOTOFOLDERSTATE_Absent);
    if (row.made) EXPECT_FALSE(tl::grid_photos_to_fallback(gui_grid())) << "the corner is back";
    dialog.reject();
  }
  // The fixture's destructor reloads the record without a commit, so the grid is given the earlier
  // folder here.
  tl::dirname_set(options().photoPath, before.c_str());
  options_commit(options(), gui_grid());
}

// Installing the Lightroom plug-in answers in a box that names the folder,
// whichever way it went.
TEST_F(Options, LightroomInstallNamesTheFolder) {
  dialog.show();
  prompter.button = QMessageBox::Close;
  click("buttonInstallLightroomPlugin");
  ASSERT_EQ(prompter.count("message"), 1u);
  const desktoptest::question_t* box = prompter.last("message");
  // The outcome depends on the machine the test runs on, so either title will do; what must hold
  // in both cases is that the text names the plug-in folder.
  EXPECT_TRUE(box->title == "Lightroom plugin installed" || box->title == "Failed to install Lightroom plugin")
      << box->title;
  EXPECT_NE(box->text.find("Vistrel4.lrplugin"), std::string::npos) << box->text;
}
