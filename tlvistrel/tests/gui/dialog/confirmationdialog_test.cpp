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

    desktoptest::fake_prompter prompts;
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
      check->setChecked(true);  // left unlocked by an earlier showing
      prompts.button = answer;
      prompts.on_exec = [&](QDialog&) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_FALSE(check->isChecked());
        check->setChecked(true);
        EXPECT_TRUE(action->isEnabled());
        check->setChecked(false);
        EXPECT_FALSE(action->isEnabled());
        check->setChecked(true);
        QTest::mouseClick(action, Qt::LeftButton);
        return d->result();
      };
      const int result = d->exec();
      EXPECT_EQ(result, answer == QMessageBox::Ok ? QDialog::Accepted : QDialog::Rejected);
      const desktoptest::question_t* warning = prompts.last("message");
      ASSERT_NE(warning, nullptr);
      EXPECT_EQ(warning->title, row.title);
      EXPECT_EQ(warning->text, row.warning);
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

// What the application object hands the command object: each question in
// its own member, confirmed only when that dialog was accepted.
TEST(ConfirmationDialogs, AskRunsEachQuestionsOwnMember) {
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
    QStringList texts;
    prompts.on_exec = [&](QDialog& dialog) {
      for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
      return int(QDialog::Rejected);
    };
    EXPECT_FALSE(confirmationdialog_ask(row.first));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.second))) << texts.join(" | ").toStdString();
  }
}

// Cleaning names this computer's photo folder and what of it goes: a folder
// the program made goes whole, one of the user's loses only the session's
// photos, the home folder is left, and a folder not there says so.
TEST(ConfirmationDialogs, CleanNamesThePhotoFolderAndWhatGoes) {
  const std::string base = tltest::make_temp_dir("clean_dialog");
  const std::string made = base + "/Vistrel 4", pictures = base + "/Pictures";
  tl::string_scope path;
  tl::string_set(path, made.c_str());
  ASSERT_TRUE(tl::ownfolder_make(path, tl::get_empty_str()));
  ASSERT_EQ(::mkdir(pictures.c_str(), 0755), 0);
  const std::pair<std::string, const char*> table[] = {
      {made, "was made by the program: it goes whole"},
      {pictures, "was not made by the program: only the session's photos and the folders made for them go"},
      {tltest::temp_home(), "is the home folder or holds the data folder: it is left as it is"},
      {base + "/missing", "is not there"},
  };
  tl::string_t& download = gui_grid().options.camera.download_path;
  tl::string_scope before;
  tl::string_set(before, download);
  desktoptest::fake_prompter prompts;
  for (const auto& row : table) {
    SCOPED_TRACE(row.first);
    tl::string_set(download, row.first.c_str());
    QString text;
    prompts.on_exec = [&](QDialog& dialog) {
      const QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("labelFolder"));
      if (label && label->isVisibleTo(&dialog)) text = label->text();
      return int(QDialog::Rejected);
    };
    EXPECT_FALSE(confirmationdialog_ask(GUICONFIRMATION_Clean));
    EXPECT_TRUE(text.contains(QString::fromStdString(row.first))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(row.second))) << text.toStdString();
  }
  tl::string_set(download, before);
}
