#include "gui/tab/tailkeepingdelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QStyle>

namespace {

const QChar k_tail_ellipsis(0x2026);

bool tailkeep_separator(QChar c) {
  return c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char(' ') || c == QLatin1Char('/') ||
         c == QLatin1Char('.');
}

// Where the part that tells the texts apart begins.
int tailkeep_start(const QString& text, tailkeep_t tail) {
  if (tail == tailkeep_t::LastWord) return int(text.lastIndexOf(QLatin1Char(' '))) + 1;
  // The extension, when the last dot is inside the last path part.
  int stem = int(text.size());
  const int dot = int(text.lastIndexOf(QLatin1Char('.')));
  if (dot > 0 && dot > int(text.lastIndexOf(QLatin1Char('/')))) stem = dot;
  int digit = stem - 1;
  while (digit >= 0 && !text[digit].isDigit()) --digit;
  if (digit < 0) return stem;
  int start = digit;
  while (start > 0 && !tailkeep_separator(text[start - 1])) --start;
  return start;
}

}  // namespace

QString tailkeep_elide(const QString& text, const QFontMetrics& fm, int width, tailkeep_t tail) {
  if (fm.horizontalAdvance(text) <= width) return text;
  const int start = tailkeep_start(text, tail);
  const QString end = k_tail_ellipsis + text.mid(start);
  const int room = width - fm.horizontalAdvance(end);
  // Nothing at the end to keep: the middle goes, as elsewhere in the tables.
  if (start >= text.size()) return fm.elidedText(text, Qt::ElideMiddle, width);
  // A time of day too long for its cell gives up its date, then its
  // fraction of a second, then its seconds: never the hour.
  if (room < 0 && tail == tailkeep_t::LastWord && start > 0) {
    const QString time = text.mid(start);
    const int dot = int(time.lastIndexOf(QLatin1Char('.')));
    const QString seconds = dot > 0 ? time.left(dot) : time;
    const int colon = int(seconds.lastIndexOf(QLatin1Char(':')));
    QStringList shorter = {time, k_tail_ellipsis + seconds, seconds};
    if (colon > 0) shorter << seconds.left(colon);
    for (const QString& t : shorter)
      if (fm.horizontalAdvance(t) <= width) return t;
  }
  if (start <= 0 || room < 0) return fm.elidedText(text, Qt::ElideLeft, width);
  // The longest head that fits beside the tail.
  int lo = 0, hi = start;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    // Measured whole: the parts' widths need not add up to it.
    if (fm.horizontalAdvance(text.left(mid) + end) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (lo > 0 && text[lo - 1].isHighSurrogate()) --lo;
  return text.left(lo) + end;
}

TailKeepingDelegate::TailKeepingDelegate(tailkeep_t tail, QObject* parent)
    : QStyledItemDelegate(parent), m_tail(tail) {}

QString TailKeepingDelegate::shown(const QStyleOptionViewItem& prepared) const {
  const QWidget* widget = prepared.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // The room the style draws the text in, less its margins on both sides.
  const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &prepared, widget);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return tailkeep_elide(prepared.text, prepared.fontMetrics, room.width() - 2 * margin, m_tail);
}

QString TailKeepingDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  return shown(opt);
}

void TailKeepingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  opt.text = shown(opt);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
