// The error dialog: the product and version first, then the end of the log
// (its last 4 MiB), or a notice when there is none; Return closes it.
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
#include "gui/dialog/errordialog.h"
#include "tltest.h"

namespace {

using desktoptest::child;

}  // namespace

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
  EXPECT_LE(text.toUtf8().size(), int(ERRORDIALOG_MAX_LOG_BYTES) + 4096);
  const int first = text.indexOf(QStringLiteral("line "));
  ASSERT_GE(first, 0);
  EXPECT_EQ(text.at(first - 1), QLatin1Char('\n'));  // a whole line
  EXPECT_TRUE(child<QPushButton>(&big, "buttonBrowse")->isEnabled());
}

// Return closes the error dialog through its default Close button.
TEST(ErrorDialogs, ReturnCloses) {
  ErrorDialog error(nullptr, QStringLiteral("/nonexistent/log.txt"));
  error.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&error));
  QTest::keyClick(&error, Qt::Key_Return);
  EXPECT_FALSE(error.isVisible());
  EXPECT_EQ(error.result(), QDialog::Accepted);
}
