// The log viewer draining the real log channel: the line history, a typed
// history at Enter, a pause that keeps the newest lines with a "not shown"
// line, the level switches reaching the whole process, and a full history
// that lays out only the lines it shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <string>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/dock/logwidget.h"
#include "options.h"
#include "tl/core/channel.h"
#include "tl/core/log.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

class LogViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    appcontext_scope ctx;
    appcontext_options(ctx)->lineHistory = 4000;
  }
  // Ticks until the view's last line holds `text` (bounded).
  bool drain_until(LogWidget& w, const std::string& text) {
    for (int i = 0; i < 20000; ++i) {
      w.consumeLog();
      if (last_line(w).find(text) != std::string::npos) return true;
    }
    return false;
  }
  static std::string last_line(LogWidget& w) { return w.view()->document()->lastBlock().text().toStdString(); }
  static void lines(const char* tag, int n) {
    for (int i = 0; i < n; ++i) tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "%s line %d", tag, i);
  }
};

}  // namespace

TEST_F(LogViewer, KeepsTheNewestLinesOfItsHistory) {
  LogWidget w;
  lines("burst", 5000);
  ASSERT_TRUE(drain_until(w, "burst line 4999"));
  EXPECT_LE(w.view()->document()->blockCount(), 4000);
  EXPECT_NE(w.view()
                ->document()
                ->findBlockByNumber(w.view()->document()->blockCount() - 2)
                .text()
                .toStdString()
                .find("burst line 4998"),
            std::string::npos);

  QSpinBox* history = w.findChild<QSpinBox*>(QStringLiteral("spinLineHistory"));
  w.show();
  history->setFocus();
  history->selectAll();
  QTest::keyClicks(history, QStringLiteral("10"));
  EXPECT_GT(w.view()->document()->blockCount(), 10) << "nothing happens before Enter";
  QTest::keyClick(history, Qt::Key_Return);
  EXPECT_EQ(w.view()->document()->blockCount(), 10);
  appcontext_scope ctx;
  EXPECT_EQ(appcontext_options(ctx)->lineHistory, 10);
}

// An insert that took long once (the thread held up on a loaded machine; here
// the clock jumps a second while the view inserts) slows the drain but never
// stops it: every later tick still shows at least one line.
TEST_F(LogViewer, AnInsertSlowedOnceDoesNotStopTheView) {
  LogWidget w;
  int64_t shift = 0;
  const QMetaObject::Connection held = QObject::connect(w.view()->document(), &QTextDocument::contentsChanged, [&] {
    shift += tl::time_compute_ticks(1, tl::TIMEUNIT_Seconds);
    tl::time_set_test_offset(shift, 0);
  });
  lines("held", 1);
  EXPECT_TRUE(drain_until(w, "held line 0"));
  QObject::disconnect(held);
  lines("next", 3);
  EXPECT_TRUE(drain_until(w, "next line 2"));
  tl::time_set_test_offset(0, 0);
}

// While paused with a history of 2, five lines leave the last two and one
// line saying how many were not shown.
TEST_F(LogViewer, PauseKeepsTheNewestLines) {
  LogWidget w;
  w.findChild<QSpinBox*>(QStringLiteral("spinLineHistory"))->setValue(2);
  lines("before", 1);
  ASSERT_TRUE(drain_until(w, "before line 0"));
  w.findChild<QCheckBox*>(QStringLiteral("checkPause"))->setChecked(true);
  lines("paused", 5);
  for (int i = 0; i < 100 && w.pausedLines() < 2; ++i) w.consumeLog();
  for (int i = 0; i < 100; ++i) w.consumeLog();
  EXPECT_EQ(w.pausedLines(), 2u);
  EXPECT_EQ(last_line(w).find("paused"), std::string::npos) << "nothing shows while paused";
  w.findChild<QCheckBox*>(QStringLiteral("checkPause"))->setChecked(false);
  const QString text = w.view()->toPlainText();
  EXPECT_TRUE(text.contains(LogWidget::notShownText(3))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("paused line 3")));
  EXPECT_TRUE(text.contains(QStringLiteral("paused line 4")));
  EXPECT_FALSE(text.contains(QStringLiteral("paused line 2")));
  lines("after", 1);
  ASSERT_TRUE(drain_until(w, "after line 0"));
}

// Unchecking Info for Camera stops those lines everywhere; checking resumes them.
TEST_F(LogViewer, LevelSwitchesReachTheWholeProcess) {
  LogWidget w;
  QCheckBox* info = w.levelCheck(tl::LOGLEVEL_Info, tl::LOGMODULE_Camera);
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->isChecked());
  info->setChecked(false);
  EXPECT_FALSE(tl::log_is_enabled(tl::LOGLEVEL_Info, tl::LOGMODULE_Camera));
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Camera, "silenced camera line");
  lines("marker", 1);
  ASSERT_TRUE(drain_until(w, "marker line 0"));
  EXPECT_FALSE(w.view()->toPlainText().contains(QStringLiteral("silenced camera line")));
  info->setChecked(true);
  EXPECT_TRUE(tl::log_is_enabled(tl::LOGLEVEL_Info, tl::LOGMODULE_Camera));
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Camera, "heard camera line");
  ASSERT_TRUE(drain_until(w, "heard camera line"));
}

namespace {

// The view's document layout, counting the blocks it lays out.
struct countinglayout_t : QPlainTextDocumentLayout {
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
  QRectF blockBoundingRect(const QTextBlock& block) const override {
    if (block.isValid() && block.layout()->lineCount() == 0) ++laid;
    return QPlainTextDocumentLayout::blockBoundingRect(block);
  }
  mutable int laid = 0;
};

}  // namespace

// Once the history is full every line in takes the oldest out: the view lays
// out the lines it shows, never those it drops, in a burst or one by one.
TEST_F(LogViewer, LaysOutOnlyTheLinesItShows) {
  LogWidget w;
  QPlainTextEdit* view = w.view();
  QTextDocument* doc = new QTextDocument(view);
  countinglayout_t* layout = new countinglayout_t(doc);
  doc->setDocumentLayout(layout);
  view->setDocument(doc);
  view->setMaximumBlockCount(4000);
  w.resize(600, 160);
  w.show();
  desktoptest::process_events();
  QCheckBox* pause = w.findChild<QCheckBox*>(QStringLiteral("checkPause"));
  ASSERT_NE(pause, nullptr);
  // Lines held by the pause come in at once when it ends.
  auto burst = [&](const char* tag, int n) {
    pause->setChecked(true);
    lines(tag, n);
    while (!tl::channel_is_empty(tl::log_channel())) w.consumeLog();
    pause->setChecked(false);
    desktoptest::process_events();
  };
  burst("first", 4000);
  const int shown = view->viewport()->height() / view->fontMetrics().lineSpacing() + 1;
  layout->laid = 0;
  burst("second", 1000);
  EXPECT_EQ(doc->blockCount(), 4000);
  EXPECT_NE(last_line(w).find("second line 999"), std::string::npos);
  EXPECT_LE(layout->laid, shown) << "1,000 lines in and out, " << shown << " shown";

  layout->laid = 0;
  const int ticks = 20;
  for (int i = 0; i < ticks; ++i) {
    lines("single", 1);
    w.consumeLog();
    desktoptest::process_events();
  }
  EXPECT_EQ(doc->blockCount(), 4000);
  // Each tick lays out its line and again the one before, which it split.
  EXPECT_LE(layout->laid, 2 * ticks + 1) << "a line a tick";

  // Hidden meanwhile, shown again: at its newest line.
  w.hide();
  lines("hidden", 50);
  while (!tl::channel_is_empty(tl::log_channel())) w.consumeLog();
  w.show();
  desktoptest::process_events();
  EXPECT_NE(last_line(w).find("hidden line 49"), std::string::npos);
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  const int bottom = view->cursorForPosition(QPoint(2, view->viewport()->height() - 2)).blockNumber();
  EXPECT_GE(bottom, doc->blockCount() - 2) << "the view's bottom line";
}
