// FlowLayout: a row of buttons and fields that wraps onto further lines where
// the width does not hold it all, so a page beside docks or on a laptop's
// screen shows every control rather than cutting the last ones off or hiding
// them behind a scroll bar. Each item keeps its preferred width (no more than
// the line's); an expanding spacer takes what its line leaves over, so the
// items after it sit at the line's right end, as in a box layout.
//
// flowlayout_replace turns a box layout of a form into one in place;
// flowlayout_keep_together first makes a few of its widgets one unit, which
// a wrap never parts (a check box and the combo it switches). Main thread
// only.
#pragma once

#include <QLayout>
#include <QList>
#include <initializer_list>

class QBoxLayout;

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr);
  ~FlowLayout() override;
  FlowLayout(const FlowLayout&) = delete;
  FlowLayout& operator=(const FlowLayout&) = delete;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (only measures without `apply`); the height used.
  int arrange(const QRect& rect, bool apply) const;
  int gap() const;

  QList<QLayoutItem*> m_items;
};

// The row's items, in order, in a flow layout that takes the row's place in
// `parent`; the row itself is deleted. Null when the row is not in `parent`.
FlowLayout* flowlayout_replace(QBoxLayout* parent, QBoxLayout* row);
// The widgets (in the row, in this order) side by side in one unit at the
// first one's place.
void flowlayout_keep_together(QBoxLayout* row, std::initializer_list<QWidget*> widgets);
