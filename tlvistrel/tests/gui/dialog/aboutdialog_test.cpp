// The About box.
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

#include "desktoptest.h"
#include "gui/dialog/aboutdialog.h"

namespace {

using desktoptest::child;

}  // namespace

// Return closes the About box through its default OK button.
TEST(AboutDialogs, FilledFromTheProductRecordAndReturnCloses) {
  AboutDialog about(nullptr);
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Vistrel 4"));
  EXPECT_EQ(child<QLabel>(&about, "label_Version")->text(), QStringLiteral("v4.26"));
  // Asking for the pixmap by value gives a null pixmap when the label has no picture, so a logo
  // that failed to load is caught here.
  EXPECT_FALSE(child<QLabel>(&about, "label_Logo")->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(child<QLabel>(&about, "label_SupportWebsite")->text().startsWith(QStringLiteral("<A href=")));
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  // The key goes to the dialog, not to the button, so it tests the default button. Escape would
  // hide the box too; only the Accepted result below tells the two apart.
  QTest::keyClick(&about, Qt::Key_Return);
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), QDialog::Accepted);
}
