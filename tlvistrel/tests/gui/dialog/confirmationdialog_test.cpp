// The confirmation family as one table: each member's form and texts, opening
// locked, the tick, and the second warning that decides.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include <utility>

#include "desktoptest.h"
#include "gui/dialog/cleandialog.h"
#include "gui/dialog/deletedialog.h"
#include "gui/dialog/formatdialog.h"
#include "tl/core/context.h"
#include "tl/core/ownfolder.h"
#include "tl/grid/grid.h"
#include "tltest.h"

namespace {

using desktoptest::child;

}  // namespace

// Each member opens locked (even when last left unlocked), the tick toggles
// the action button, and the second warning decides: Cancel rejects.
TEST(ConfirmationDialogs, OpenLockedTickTogglesSecondWarningDecides) {
  // One member of the family: how to build it, the texts its form must show, the object name of
  // its action button, and the width in pixels it must open with.
  struct row_t {
    const char* name;
    // A maker instead of a ready dialog, so each widget is created when its row runs and is freed
    // before the next row.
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
       "This will delete the session's photos on affected nodes; other files in the photo folders stay.",
       "Enable clean operation", "Please confirm you really want to clean affected nodes.", 223},
      {"DeleteDialog", [] { return new DeleteDialog(nullptr); }, "Delete photos", "buttonDelete",
       "This will delete the selected photos.", "Enable delete operation",
       "Please confirm you really want to delete selected photos.", 223},
      {"FormatDialog", [] { return new FormatDialog(nullptr); }, "Format memory card", "buttonFormat",
       "This will format the memory cards in affected cameras.", "Enable format operation",
       "Please confirm you really want to format affected memory cards.", 292},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<ConfirmationDialog> d(row.make());
    EXPECT_EQ(d->objectName(), QString::fromLatin1(row.name));
    EXPECT_EQ(d->windowTitle(), QString::fromLatin1(row.title));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowContextHelpButtonHint);
    QPushButton* action = child<QPushButton>(d.get(), row.button);
    QCheckBox* check = child<QCheckBox>(d.get(), "checkConfirmation");
    ASSERT_TRUE(action && check);
    EXPECT_EQ(child<QLabel>(d.get(), "label_2")->text(), QString::fromLatin1(row.label));
    EXPECT_EQ(child<QLabel>(d.get(), "label")->text(), QStringLiteral("Warning, this operation is not reversible."));
    EXPECT_EQ(check->text(), QString::fromLatin1(row.check));
    EXPECT_EQ(d->width(), row.width);

    // One prompter serves the whole row: it answers the second warning with button, and on_exec
    // plays the user while the dialog's exec runs.
    desktoptest::fake_prompter prompts;
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
      // Ticking before exec makes the first two checks in on_exec meaningful: they pass only if
      // exec itself clears the tick and locks the button, on the second showing as well as the
      // first.
      check->setChecked(true);  // left unlocked by an earlier showing
      prompts.button = answer;
      // The lambda refers to this row's locals, so it must be set anew for each row before exec is
      // called.
      prompts.on_exec = [&](QDialog&) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_FALSE(check->isChecked());
        check->setChecked(true);
        EXPECT_TRUE(action->isEnabled());
        check->setChecked(false);
        EXPECT_FALSE(action->isEnabled());
        // The tick has to be back on before the click, since a disabled button ignores the mouse.
        check->setChecked(true);
        QTest::mouseClick(action, Qt::LeftButton);
        // The click has already run the second warning by now, so result() holds what that warning
        // decided, and exec hands it back below.
        return d->result();
      };
      const int result = d->exec();
      EXPECT_EQ(result, answer == QMessageBox::Ok ? QDialog::Accepted : QDialog::Rejected);
      const desktoptest::question_t* warning = prompts.last("message");
      ASSERT_NE(warning, nullptr);
      EXPECT_EQ(warning->title, row.title);
      EXPECT_EQ(warning->text, row.warning);
      // Cancel as the default button means that a Return pressed out of habit does not confirm
      // something irreversible.
      EXPECT_EQ(warning->default_button, int(QMessageBox::Cancel));
      EXPECT_EQ(warning->buttons, int(QMessageBox::Ok | QMessageBox::Cancel));
    }
    // Cancel on the dialog itself is a rejection too.
    prompts.on_exec = [&](QDialog&) {
      // The prompter's button is still Ok from the last pass of the loop above, so a rejection
      // here can come only from the dialog's own Cancel button.
      QTest::mouseClick(child<QPushButton>(d.get(), "buttonCancel"), Qt::LeftButton);
      return d->result();
    };
    EXPECT_EQ(d->exec(), QDialog::Rejected);
  }
}

// What the application object hands the command object: each question in
// its own member, confirmed only when that dialog was accepted.
TEST(ConfirmationDialogs, AskRunsEachQuestionsOwnMember) {
  // Delete and DeleteAll share one dialog class, so this table cannot tell them apart; the next
  // test does that by the label text.
  const std::pair<guiconfirmation_t, const char*> table[] = {
      {GUICONFIRMATION_Clean, "CleanDialog"},
      {GUICONFIRMATION_Delete, "DeleteDialog"},
      {GUICONFIRMATION_DeleteAll, "DeleteDialog"},
      {GUICONFIRMATION_Format, "FormatDialog"},
  };
  desktoptest::fake_prompter prompts;
  for (const auto& row : table) {
    SCOPED_TRACE(row.second);
    for (int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
      // The record of questions is emptied before each call, so that the count of one below
      // belongs to this call; otherwise the second pass would count two.
      prompts.asked.clear();
      prompts.exec_result = result;
      EXPECT_EQ(confirmationdialog_ask(row.first), result == QDialog::Accepted);
      ASSERT_EQ(prompts.count("exec"), 1u);
      EXPECT_EQ(prompts.last("exec")->value, row.second);
    }
  }
}

// Deleting all photos says so; deleting a selection says that.
TEST(ConfirmationDialogs, DeleteSaysWhetherItIsAllPhotos) {
  const std::pair<guiconfirmation_t, const char*> table[] = {
      {GUICONFIRMATION_Delete, "This will delete the selected photos."},
      {GUICONFIRMATION_DeleteAll, "This will delete all photos."},
  };
  desktoptest::fake_prompter prompts;
  for (const auto& row : table) {
    SCOPED_TRACE(row.second);
    // A fresh list for each row, so the text of the first question cannot satisfy the check for
    // the second.
    QStringList texts;
    prompts.on_exec = [&](QDialog& dialog) {
      // The labels are read while the question is up, because confirmationdialog_ask gives back
      // only yes or no and not the dialog.
      for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
      return int(QDialog::Rejected);
    };
    EXPECT_FALSE(confirmationdialog_ask(row.first));
    // The list must hold a label whose whole text equals the expected one; a label that merely
    // contains it would not count.
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.second))) << texts.join(" | ").toStdString();
  }
}

// Cleaning names this computer's photo folder and what of it goes, its bold
// headline as the Clean does it: a folder this data folder made there goes
// whole; one of the user's, another data folder's or a copy loses only the
// session's photos; the home folder is left, and a folder not there says so.
TEST(ConfirmationDialogs, CleanNamesThePhotoFolderAndWhatGoes) {
  const std::string base = tltest::make_temp_dir("clean_dialog");
  const std::string made = base + "/Vistrel 4", pictures = base + "/Pictures", theirs = base + "/Theirs";
  tl::string_scope path;
  tl::string_set(path, made.c_str());
  // The first folder is made through the program's own call, the next two with plain mkdir, so the
  // rows cover both origins.
  ASSERT_TRUE(tl::ownfolder_make(path, tl::get_empty_str()));
  ASSERT_EQ(::mkdir(pictures.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  // Here the mark is written by hand into a folder that ownfolder_make did not create. Its row
  // expects the folder line to say that every other file stays, under the same headline as the
  // other two existing folders.
  tltest::write_file(theirs + "/" OWNFOLDER_MARK,
                     "This folder was made by Vistrel 4 for its photos: its Clean removes it whole.\n");
  const char* const only_photos =
      "This will delete the session's photos on affected nodes; other files in the photo folders stay.";
  const char* const no_file = "This will delete the photo records on affected nodes; here no photo file goes.";
  // The text is a part of the folder line, which also names the path; the headline is compared
  // whole.
  struct row_t {
    std::string folder;
    const char* text;
    const char* headline;
  };
  const row_t table[] = {
      // Whoever made the folder, only what is proven the program's goes.
      {made, "only the session's photos go", only_photos},
      {pictures, "only the session's photos go", only_photos},
      {theirs, "every other file stays and is named", only_photos},
      {tltest::temp_home(), "is the home folder or holds the data folder: it is left as it is", no_file},
      {base + "/missing", "is not there", no_file},
  };
  // This is a reference into the grid in use, which outlives the test, so the path found here is
  // kept in before and put back at the end.
  tl::string_t& download = gui_grid().options.camera.download_path;
  tl::string_scope before;
  tl::string_set(before, download);
  desktoptest::fake_prompter prompts;
  for (const auto& row : table) {
    SCOPED_TRACE(row.folder);
    tl::string_set(download, row.folder.c_str());
    // Both start empty for each row, so a label that is absent or hidden fails the checks below
    // instead of passing on the previous row's text.
    QString text, headline;
    prompts.on_exec = [&](QDialog& dialog) {
      const QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("labelFolder"));
      // isVisibleTo asks whether the label would show if the dialog did, so the check does not
      // depend on the dialog being on screen.
      if (label && label->isVisibleTo(&dialog)) text = label->text();
      if (const QLabel* bold = dialog.findChild<QLabel*>(QStringLiteral("label_2"))) headline = bold->text();
      return int(QDialog::Rejected);
    };
    EXPECT_FALSE(confirmationdialog_ask(GUICONFIRMATION_Clean));
    EXPECT_TRUE(text.contains(QString::fromStdString(row.folder))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(row.text))) << text.toStdString();
    EXPECT_EQ(headline, QString::fromUtf8(row.headline));
  }
  tl::string_set(download, before);
}

// The headline says that the session's photos in earlier photo folders stay:
// those saved here outside the photo folder and the fallback folder.
TEST(ConfirmationDialogs, CleanSaysThePhotosOfEarlierFoldersStay) {
  const std::string base = tltest::make_temp_dir("clean_earlier");
  // A grid of the test's own keeps the count free of photos other tests may have left in the
  // shared one; grid_term below pairs with grid_init.
  tl::grid_t grid;
  tl::grid_init(grid);
  tl::string_set(grid.options.camera.download_path, (base + "/now").c_str());
  tl::string_set(grid.options.camera.fallback_path, (base + "/Backup").c_str());
  // The flag is is_saved. VLP_3 lies in the photo folder, VLP_4 in the fallback folder, and VLP_5
  // is in the earlier folder but not saved, which leaves VLP_1 and VLP_2: a count of 2.
  const std::pair<std::string, bool> photos[] = {{base + "/now/VLP_3.jpg", true},
                                                 {base + "/Backup/VLP_4.jpg", true},
                                                 {base + "/then/VLP_1.jpg", true},
                                                 {base + "/then/VLP_2.jpg", true},
                                                 {base + "/then/VLP_5.jpg", false}};
  int n = 0;
  for (const auto& p : photos) {
    tl::string_scope key;
    // The keys run from earlier-1 to earlier-5. They must differ, because looking up a key that
    // exists would give back the same record and overwrite it.
    tl::string_setf(key, "earlier-%d", ++n);
    tl::gridphoto_t* photo = tl::grid_find_photo(grid, key, true);
    ASSERT_NE(photo, nullptr);
    tl::string_scope file;
    tl::string_set(file, p.first.c_str());
    tl::filename_set(photo->photo.file, file);
    photo->photo.location = tl::PHOTOLOCATION_LocalDisk;
    photo->is_saved = p.second;
  }
  EXPECT_EQ(cleandialog_earlier_photos(grid), 2);
  tl::grid_term(grid);
  // From here on the count is passed in by hand, so the wording is tested apart from the counting
  // and the grid is no longer needed.
  CleanDialog dialog(nullptr);
  tl::string_scope folder;
  tl::string_set(folder, base.c_str());
  dialog.setFolder(folder, 2);
  const QLabel* bold = dialog.findChild<QLabel*>(QStringLiteral("label_2"));
  ASSERT_NE(bold, nullptr);
  // The expected text starts with a space because the sentence follows the usual headline on the
  // same label.
  EXPECT_TRUE(bold->text().endsWith(QStringLiteral(" 2 photos of the session in earlier photo folders stay.")))
      << bold->text().toStdString();
  // Zero on the same dialog must take the sentence away again, which shows that setFolder writes
  // the headline anew instead of adding to the last one.
  dialog.setFolder(folder, 0);
  EXPECT_FALSE(bold->text().contains(QStringLiteral("earlier"))) << bold->text().toStdString();
}
