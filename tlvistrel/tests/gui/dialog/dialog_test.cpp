// The dialogs' base keeps each dialog on the screen it opens on.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "desktoptest.h"
#include "gui/dialog/dialog.h"

// Larger than the screen's free area and placed past its edge: shown, it is
// no larger than the area and stands inside it.
TEST(DialogBase, ADialogLargerThanItsScreenIsBroughtOnIt) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect free = screen->availableGeometry();
  Dialog dialog(nullptr, "Fits");
  QVBoxLayout* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("A short text"), &dialog));
  dialog.resize(free.width() + 400, free.height() + 300);
  dialog.move(free.right() - 50, free.bottom() - 50);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  desktoptest::process_events();
  const QRect frame = dialog.frameGeometry();
  EXPECT_LE(frame.width(), free.width());
  EXPECT_LE(frame.height(), free.height());
  EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  dialog.reject();
}
