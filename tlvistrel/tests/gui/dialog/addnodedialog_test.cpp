// The Add Node dialog: OK only for an IPv4 address, a line saying why not
// for anything else typed, and Add Node asks through it.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "desktoptest.h"
#include "gui/dialog/addnodedialog.h"
#include "gui/shell/actions.h"

TEST(AddNodeDialog, OkOnlyForAnAddress) {
  AddNodeDialog d(nullptr);
  QLineEdit* edit = d.findChild<QLineEdit*>(QStringLiteral("textAddress"));
  QLabel* hint = d.findChild<QLabel*>(QStringLiteral("labelHint"));
  QDialogButtonBox* buttons = d.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
  ASSERT_TRUE(edit && hint && buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(ok->isEnabled()) << "nothing typed yet";
  EXPECT_TRUE(hint->text().isEmpty());
  const struct {
    const char* typed;
    bool ok;
  } rows[] = {
      {"192.168.1.20", true}, {" 10.0.0.7 ", true},     {"not an address", false},
      {"192.168.1", false},   {"192.168.1.256", false}, {"192.168.001.20", false},
      {"studio-left", false}, {"::1", false},           {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(row.typed));
    EXPECT_EQ(ok->isEnabled(), row.ok);
    EXPECT_EQ(hint->text().isEmpty(), row.ok || !*row.typed) << hint->text().toStdString();
    if (row.ok) {
      EXPECT_EQ(d.address(), QString::fromUtf8(row.typed).trimmed());
    }
  }
  edit->setText(QStringLiteral("not an address"));
  EXPECT_EQ(hint->text().toStdString(), "Not an IPv4 address (e.g. 192.168.1.20)");
  // Return with no address does not close it.
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), 0);
  d.reject();
}

// Add Node asks through the dialog; cancelled, it adds nothing.
TEST(AddNodeDialog, AddNodeAsksThroughIt) {
  desktoptest::fake_prompter prompts;
  prompts.exec_result = QDialog::Rejected;
  Actions actions;
  actions.nodeAdd();
  ASSERT_EQ(prompts.count("exec"), 1u);
  EXPECT_EQ(prompts.last("exec")->value, "AddNodeDialog");
}
