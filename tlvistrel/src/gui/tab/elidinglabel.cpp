#include "gui/tab/elidinglabel.h"

#include <QPainter>
#include <QStringList>
#include <QStyle>

namespace {

const QChar k_ellipsis(0x2026);

// `prefix`, then whole words of `words` kept from each end in turn while they
// fit, their middle given up to "…"; empty when not even a word at each end
// fits.
QString elide_keep_ends(const QString& prefix, const QStringList& words, const QFontMetrics& fm, int width) {
  auto joined = [&](int head, int tail) {
    QStringList kept = words.mid(0, head);
    kept << QString(k_ellipsis);
    kept << words.mid(words.size() - tail);
    return prefix + kept.join(QLatin1Char(' '));
  };
  if (words.size() < 3 || fm.horizontalAdvance(joined(1, 1)) > width) return QString();
  int head = 1, tail = 1;
  for (bool front = true; head + tail < words.size(); front = !front) {
    const int h = head + (front ? 1 : 0), t = tail + (front ? 0 : 1);
    if (fm.horizontalAdvance(joined(h, t)) > width) break;
    head = h;
    tail = t;
  }
  return joined(head, tail);
}

// A notice that names what it is about before a colon ("Check camera clocks:
// 5 cameras failed") keeps that whole and gives up the middle of what
// happened, when that is three words or more ("Check camera clocks: 5 … failed"); short of room, the start of
// what it is about stays ("Check …: 5 … failed"), never only its first word
// and the last.
QString elide_after_colon(const QString& text, const QFontMetrics& fm, int width) {
  const int colon = int(text.indexOf(QLatin1String(": ")));
  if (colon <= 0 || text.indexOf(QLatin1String(": "), colon + 2) >= 0) return QString();
  const QString about = text.left(colon);
  const QStringList happened = text.mid(colon + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // A word or two after the colon ("…: busy") stay whole by the plain rule.
  if (happened.size() < 3) return QString();
  QString shown = elide_keep_ends(about + QLatin1String(": "), happened, fm, width);
  if (!shown.isEmpty()) return shown;
  const QStringList words = about.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString rest = text.mid(colon + 2);
  for (int keep = words.size() - 1; keep >= 1; --keep) {
    const QString prefix =
        QStringList(words.mid(0, keep)).join(QLatin1Char(' ')) + QLatin1Char(' ') + k_ellipsis + QLatin1String(": ");
    if (fm.horizontalAdvance(prefix + rest) <= width) return prefix + rest;
    shown = elide_keep_ends(prefix, happened, fm, width);
    if (!shown.isEmpty()) return shown;
  }
  return QString();
}

// The text with whole words of its middle given up to "…", words kept from
// each end in turn while they fit; a room too small for a word at each end
// gives up characters instead.
QString elide_words(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  QString shown = elide_after_colon(text, fm, width);
  if (!shown.isEmpty()) return shown;
  shown = elide_keep_ends(QString(), text.split(QLatin1Char(' '), Qt::SkipEmptyParts), fm, width);
  return shown.isEmpty() ? fm.elidedText(text, Qt::ElideMiddle, width) : shown;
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

QString ElidingLabel::shownText() const {
  const QFontMetrics fm = fontMetrics();
  const int width = contentsRect().width();
  if (fm.horizontalAdvance(text()) <= width || m_shorter.isEmpty()) return elide_words(text(), fm, width);
  const QString* narrowest = &m_shorter.first();
  for (const QString& t : m_shorter) {
    if (fm.horizontalAdvance(t) <= width) return t;
    if (fm.horizontalAdvance(t) < fm.horizontalAdvance(*narrowest)) narrowest = &t;
  }
  return elide_words(*narrowest, fm, width);
}

void ElidingLabel::setShorterTexts(const QStringList& texts) {
  if (texts == m_shorter) return;
  m_shorter = texts;
  update();
}

void ElidingLabel::setText(const QString& text) {
  m_shorter.clear();
  QLabel::setText(text);
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  if (!isElided()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), shownText(), foregroundRole());
}
