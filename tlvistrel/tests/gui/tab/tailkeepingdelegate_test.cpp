// The cut that keeps a cell's end: a photo name's number and extension, a
// date-time's time, measured with the application's font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "gui/tab/tailkeepingdelegate.h"

TEST(TailKeepingElide, KeepsTheEndThatTellsTextsApart) {
  const QFontMetrics fm(QApplication::font());
  const QString ellipsis(QChar(0x2026));
  struct case_t {
    const char* text;
    tailkeep_t tail;
    const char* room;  // the text whose width the cell has
    const char* kept;  // what the shown text ends with
    bool cut;
  };
  const case_t table[] = {
      {"VLP_1000.jpg", tailkeep_t::Number, "VLP_1000.jpg", "VLP_1000.jpg", false},
      {"VLP_1000.jpg", tailkeep_t::Number, "VL_1000.jpg", "1000.jpg", true},
      {"Autumn_Session_Smith_0042.CR3", tailkeep_t::Number, "Autumn_0042.CR3", "0042.CR3", true},
      {"IMG_0001 (2).jpg", tailkeep_t::Number, "IMG_0 (2).jpg", "(2).jpg", true},
      {"shoot/Camera12/VLP_7.jpg", tailkeep_t::Number, "shoot/VLP_7.jpg", "7.jpg", true},
      {"20261217 22:30:01.123", tailkeep_t::LastWord, "2026 22:30:01.123", "22:30:01.123", true},
      // Too little room for the whole tail: the end still shows.
      {"VLP_1000.jpg", tailkeep_t::Number, "00.jpg", ".jpg", true},
  };
  for (const case_t& c : table) {
    const QString text = QString::fromUtf8(c.text);
    const int width = fm.horizontalAdvance(QString::fromUtf8(c.room));
    const QString shown = tailkeep_elide(text, fm, width, c.tail);
    SCOPED_TRACE(c.text + std::string(" -> ") + shown.toStdString());
    EXPECT_LE(fm.horizontalAdvance(shown), width);
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.kept)));
    EXPECT_EQ(shown.contains(ellipsis), c.cut);
    if (c.cut) {
      // What stands before the "…" is the text's own start.
      EXPECT_TRUE(text.startsWith(shown.left(shown.indexOf(ellipsis))));
    }
  }
  // A name without a number keeps its extension.
  const QString plain = tailkeep_elide(QStringLiteral("Portrait_of_the_bride.jpg"), fm,
                                       fm.horizontalAdvance(QStringLiteral("Portrait.jpg")), tailkeep_t::Number);
  EXPECT_TRUE(plain.endsWith(QStringLiteral(".jpg"))) << plain.toStdString();
}

// An Added cell narrower than its time gives up the date, the fraction and
// the seconds in turn, never the hour and minute.
TEST(TailKeepingElide, ATimeOfDayKeepsItsHour) {
  const QFontMetrics fm(QApplication::font());
  const QString text = QStringLiteral("20261217 22:30:08.532");
  const struct {
    const char* room;
    const char* shown;
  } table[] = {
      {"22:30:08.532", "22:30:08.532"},
      {"\u2026:08.532", "22:30:08"},
      {"22:30:0", "22:30"},
  };
  for (const auto& c : table) {
    const int width = fm.horizontalAdvance(QString::fromUtf8(c.room));
    const QString shown = tailkeep_elide(text, fm, width, tailkeep_t::LastWord);
    EXPECT_LE(fm.horizontalAdvance(shown), width) << c.room;
    EXPECT_TRUE(shown == QString::fromUtf8(c.shown) || shown == QStringLiteral("\u2026") + QString::fromUtf8(c.shown))
        << c.room << " -> " << shown.toStdString();
  }
}
