// The eliding label: a status too long for its room keeps its first count and
// its last, never draws wider than its room, and can shrink to the "…".
#include <gtest/gtest.h>

#include "gui/tab/elidinglabel.h"

TEST(ElidingLabel, KeepsBothEndsWithinItsRoom) {
  ElidingLabel label;
  label.setMargin(0);
  label.setText(QStringLiteral("20 of 32 ready, 12 lost; 32 of 32 did not fire: busy"));
  const QFontMetrics fm = label.fontMetrics();
  struct row_t {
    const char* room;  // the width of this text
    int extra;         // and these pixels more
    const char* shown;
  };
  const row_t rows[] = {
      {"20 of 32 ready, 12 lost; 32 of 32 did not fire: busy", 0,
       "20 of 32 ready, 12 lost; 32 of 32 did not fire: busy"},
      {"20 of 32 \u2026 fire: busy", 0, "20 of 32 \u2026 fire: busy"},
      {"20 of 32 \u2026 fire: busy", -1, "20 of \u2026 fire: busy"},
      {"20 \u2026 busy", 0, "20 \u2026 busy"},
  };
  for (const row_t& r : rows) {
    label.resize(fm.horizontalAdvance(QString::fromUtf8(r.room)) + r.extra, 20);
    EXPECT_EQ(label.shownText().toStdString(), r.shown) << r.room;
    EXPECT_LE(fm.horizontalAdvance(label.shownText()), label.width()) << r.room;
    EXPECT_EQ(label.isElided(), std::string(r.shown) != label.text().toStdString()) << r.room;
  }
  // Narrower than a word at each end: characters go, and at the least the "…" alone.
  label.resize(fm.horizontalAdvance(QStringLiteral("20 \u2026")), 20);
  EXPECT_TRUE(label.shownText().contains(QChar(0x2026)));
  EXPECT_LE(fm.horizontalAdvance(label.shownText()), label.width());
  EXPECT_LE(label.minimumSizeHint().width(), fm.horizontalAdvance(QChar(0x2026)));
  EXPECT_EQ(label.text().toStdString(), "20 of 32 ready, 12 lost; 32 of 32 did not fire: busy");
}

// A command's notice keeps the command and the ends of what happened to it:
// never only "Check … failed".
TEST(ElidingLabel, ANoticeKeepsItsCommandAndItsOutcome) {
  ElidingLabel label;
  label.setMargin(0);
  const QFontMetrics fm = label.fontMetrics();
  struct row_t {
    const char* text;
    const char* room;   // the width of this text
    const char* shown;  // what the label shows in it
  };
  const row_t rows[] = {
      {"Check camera clocks: 32 cameras failed", "Check camera clocks: 32 \u2026 failed",
       "Check camera clocks: 32 \u2026 failed"},
      {"Check camera clocks: 32 cameras failed", "Check camera \u2026: 32 \u2026 failed",
       "Check camera \u2026: 32 \u2026 failed"},
      {"Check camera clocks: 32 cameras failed", "Check \u2026: 32 \u2026 failed", "Check \u2026: 32 \u2026 failed"},
      {"1 file left: not the photo's own", "1 file left: not \u2026 own", "1 file left: not \u2026 own"},
  };
  for (const row_t& r : rows) {
    label.setText(QString::fromUtf8(r.text));
    label.resize(fm.horizontalAdvance(QString::fromUtf8(r.room)), 20);
    EXPECT_EQ(label.shownText().toStdString(), r.shown) << r.room;
    EXPECT_LE(fm.horizontalAdvance(label.shownText()), label.width()) << r.room;
  }
}
