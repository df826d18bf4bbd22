/*
 * Sets items out from left to right and starts a new line when the next one does not fit.
 * Measuring and placing share one routine, arrange, so the height promised for a width is the
 * height then used. Two helpers convert an existing box row: widgets that must stay together are
 * grouped first, then the row is replaced, which deletes it.
 */
#include "gui/tab/flowlayout.h"

#include <QBoxLayout>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <vector>

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns its items. takeAt returns null once the list is empty, which ends the loop;
// deleting a widget's item leaves the widget itself alone.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  m_items.append(item);
  invalidate();
}

int FlowLayout::count() const { return int(m_items.size()); }

// Qt walks a layout by counting up until it gets null, so an index out of range must be answered,
// not asserted.
QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Ownership of the item passes to the caller.
QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  QLayoutItem* item = m_items.takeAt(index);
  invalidate();
  return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return Qt::Horizontal; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// Only the width matters for wrapping, so a rectangle of no height is enough to measure.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// A negative spacing means none is set: the style decides, or 6 pixels where there is no parent
// widget to ask.
int FlowLayout::gap() const {
  if (spacing() >= 0) return spacing();
  const QWidget* w = parentWidget();
  return w ? w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w) : 6;
}

QSize FlowLayout::minimumSize() const {
  // The widest single item: narrower than that, a line cannot hold it.
  QSize size;
  for (const QLayoutItem* item : m_items)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0, height = 0, items = 0;
  // Hidden widgets and spacers count as empty and add neither width nor a gap. Items 50, 70 and 30
  // wide with a gap of 6 ask for 150 + 12 = 162, plus the margins.
  for (const QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width();
    height = std::max(height, hint.height());
    ++items;
  }
  if (items > 1) width += (items - 1) * gap();
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Works in two passes: the first shares the items out into lines by width, the second gives each
// line its height and positions. The split is needed because leftover width and line height are
// known only when a line is complete.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  const int space = gap();
  struct placed_t {
    QLayoutItem* item;
    int width;    // 0 for a spacer
    bool spacer;  // an expanding spacer: takes what the line leaves
  };
  std::vector<std::vector<placed_t>> lines(1);
  int used = 0;  // of the current line, spaces between items included
  for (QLayoutItem* item : m_items) {
    // Tested before isEmpty, since a spacer item reports itself empty. A spacer that does not
    // expand horizontally is dropped.
    if (item->spacerItem()) {
      if (item->expandingDirections() & Qt::Horizontal) lines.back().push_back({item, 0, true});
      continue;
    }
    if (item->isEmpty()) continue;
    // The preferred width, cut to the line but never below the minimum. In a line of 200, a hint
    // of 300 becomes 200, or 250 if that is the minimum, and then overhangs.
    const int width = std::max(item->minimumSize().width(), std::min(item->sizeHint().width(), area.width()));
    // The first real item of a line is placed however wide it is; otherwise it would leave an
    // empty line behind.
    const bool any = std::any_of(lines.back().begin(), lines.back().end(), [](const placed_t& p) { return !p.spacer; });
    // With 120 used, a gap of 6 and a line of 200, a width of 74 still fits and 75 wraps. A spacer
    // just before the wrapping item stays on the old line.
    if (any && used + space + width > area.width()) {
      lines.emplace_back();
      used = 0;
    } else if (any) {
      used += space;
    }
    lines.back().push_back({item, width, false});
    used += width;
  }
  int y = area.top();
  for (const std::vector<placed_t>& line : lines) {
    int width = 0, height = 0, items = 0, spacers = 0;
    for (const placed_t& p : line) {
      if (p.spacer) {
        ++spacers;
        continue;
      }
      width += p.width;
      height = std::max(height, p.item->sizeHint().height());
      ++items;
    }
    if (items == 0) continue;
    width += (items - 1) * space;
    const int extra = std::max(0, area.width() - width);
    int x = area.left(), spacer = 0;
    bool first = true;
    for (const placed_t& p : line) {
      // An extra of 100 over three spacers gives 33, 33 and 34, so the last item ends exactly at
      // the right edge.
      if (p.spacer) {
        // The line's leftover shared among its spacers, the last one taking the rounding.
        x += spacer + 1 == spacers ? extra - (extra / spacers) * spacer : extra / spacers;
        ++spacer;
        continue;
      }
      // One gap between neighbouring items, whether or not a spacer stands between them, matching
      // the width summed above.
      if (!first) x += space;
      first = false;
      if (apply) {
        // Items that expand vertically fill the line; others are centred, so one 20 high in a line
        // of 30 starts 5 lower.
        const int h = (p.item->expandingDirections() & Qt::Vertical) ? height : p.item->sizeHint().height();
        p.item->setGeometry(QRect(x, y + (height - h) / 2, p.width, std::min(h, height)));
      }
      x += p.width;
    }
    y += height + space;
  }
  // Takes back the gap after the last line: lines of 24 and 30 with a gap of 6 leave y at 66,
  // giving 60. With no line at all the result is the margins alone.
  return std::max(0, y - space - area.top()) + m.top() + m.bottom();
}

// The index is taken before the row leaves its parent, so the new layout lands in the same place.
// Items change owner one by one, leaving the row empty when it is deleted; pointers to the row are
// dead afterwards.
FlowLayout* flowlayout_replace(QBoxLayout* parent, QBoxLayout* row) {
  if (!parent || !row) return nullptr;
  const int index = parent->indexOf(row);
  if (index < 0) return nullptr;
  FlowLayout* flow = new FlowLayout;
  flow->setContentsMargins(row->contentsMargins());
  flow->setSpacing(row->spacing());
  while (QLayoutItem* item = row->takeAt(0)) flow->addItem(item);
  parent->removeItem(row);
  delete row;
  parent->insertLayout(index, flow);
  return flow;
}

// The first widget must lie directly in the row, or nothing happens. Its index is read before any
// removal and stays right only if the others stand after it.
void flowlayout_keep_together(QBoxLayout* row, std::initializer_list<QWidget*> widgets) {
  if (!row || widgets.size() == 0) return;
  const int index = row->indexOf(*widgets.begin());
  if (index < 0) return;
  QWidget* unit = new QWidget(row->parentWidget());
  QHBoxLayout* layout = new QHBoxLayout(unit);
  // No margins of its own, so the unit lines up with ungrouped neighbours.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(row->spacing());
  for (QWidget* w : widgets) {
    row->removeWidget(w);
    layout->addWidget(w);
  }
  row->insertWidget(index, unit);
}
