// ElidingLabel: a one-line label whose text gives up whole words of its
// middle to "…" when its room is narrower than the text ("20 of 32 … 12
// lost": a status keeps its first count and its last); a notice that names
// its command before a colon keeps the command and the ends of what happened
// ("Check camera clocks: 5 … failed"). It asks for the whole
// text's width but can be shrunk to the "…" alone, so a long message never
// makes its window wider; text() keeps the whole text.
// Main thread only.
#pragma once

#include <QLabel>

class ElidingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidingLabel(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  // Whether the text shown now is cut short.
  bool isElided() const;
  // What the label shows in its present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
