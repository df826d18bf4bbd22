#include "gui/tab/elidinglabel.h"

#include <QPainter>
#include <QStringList>
#include <QStyle>

namespace {

const QChar k_ellipsis(0x2026);

// The text with whole words of its middle given up to "…", words kept from
// each end in turn while they fit; a room too small for a word at each end
// gives up characters instead.
QString elide_words(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  auto joined = [&](int head, int tail) {
    QStringList kept = words.mid(0, head);
    kept << QString(k_ellipsis);
    kept << words.mid(words.size() - tail);
    return kept.join(QLatin1Char(' '));
  };
  if (words.size() < 3 || fm.horizontalAdvance(joined(1, 1)) > width)
    return fm.elidedText(text, Qt::ElideMiddle, width);
  int head = 1, tail = 1;
  for (bool front = true; head + tail < words.size(); front = !front) {
    const int h = head + (front ? 1 : 0), t = tail + (front ? 0 : 1);
    if (fm.horizontalAdvance(joined(h, t)) > width) break;
    head = h;
    tail = t;
  }
  return joined(head, tail);
}

}  // namespace

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {}

QSize ElidingLabel::minimumSizeHint() const {
  const QSize full = QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  const int least = fontMetrics().horizontalAdvance(k_ellipsis) + m.left() + m.right();
  return QSize(std::min(full.width(), least), full.height());
}

bool ElidingLabel::isElided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

QString ElidingLabel::shownText() const { return elide_words(text(), fontMetrics(), contentsRect().width()); }

void ElidingLabel::paintEvent(QPaintEvent* event) {
  if (!isElided()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), shownText(), foregroundRole());
}
