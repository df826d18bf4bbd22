// TailKeepingDelegate: draws a table column whose cells differ at their end
// ("VLP_1000.jpg", "20261217 22:30:01.123"), cutting a text too long for its
// cell so the end stays whole: a photo name keeps its number and extension
// ("VLP…1000.jpg"), a date-time its time. Other columns keep the view's own
// elision. Main thread only.
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

enum class tailkeep_t {
  Number,    // from the last word that holds a digit: "…_0042.jpg"
  LastWord,  // the last word: "…22:30:01.123"
};

// `text` as it fits in `width` pixels: whole when it fits; else its head up
// to "…" and then the tail; a room too small for the tail gives up the
// text's start instead, but a time of day keeps its hour and minute.
QString tailkeep_elide(const QString& text, const QFontMetrics& fm, int width, tailkeep_t tail);

class TailKeepingDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TailKeepingDelegate(tailkeep_t tail, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // What the cell shows in the room `option` gives it.
  QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  QString shown(const QStyleOptionViewItem& prepared) const;

  tailkeep_t m_tail;
};
