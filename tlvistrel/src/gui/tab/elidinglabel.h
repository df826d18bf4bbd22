// ElidingLabel: a one-line label whose text gives up whole words of its
// middle to "…" when its room is narrower than the text ("20 of 32 … 12
// lost": a status keeps its first count and its last); a notice that names
// its command before a colon keeps the command and the ends of what happened
// ("Check camera clocks: 5 … failed"). It asks for the whole
// text's width but can be shrunk to the "…" alone, so a long message never
// makes its window wider; text() keeps the whole text. Shorter wordings of
// the text, given with setShorterTexts in the order they are preferred, are
// shown before any of it is cut: the first of them that fits, else the
// narrowest, elided.
// Main thread only.
#pragma once

#include <QLabel>
#include <QStringList>

class ElidingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidingLabel(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  // Whether the text shown now is cut short.
  bool isElided() const;
  // What the label shows in its present width.
  QString shownText() const;
  // Shorter wordings of the text, the preferred first; setText clears them.
  void setShorterTexts(const QStringList& texts);
  const QStringList& shorterTexts() const { return m_shorter; }
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList m_shorter;
};
