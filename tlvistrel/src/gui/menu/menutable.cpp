/*
 * Turns tables of entries into menu items wired to Actions commands, and turns what a view or its
 * selection model signals into the column-0 rows that the menus hand to Actions.
 */
#include "gui/menu/menutable.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMetaObject>

#include "gui/model/modelformat.h"
#include "gui/shell/actions.h"

void menutable_add(QMenu& menu, const QMetaObject& context, Actions* actions,
                   std::initializer_list<menuentry_t> entries, QAction** items, Qt::ConnectionType type) {
  for (const menuentry_t& e : entries) {
    const QString text = context.tr(e.text, nullptr);
    // An entry left at RESOURCE_COUNT fails this test and becomes an item with text alone.
    QAction* action = e.icon < RESOURCE_COUNT ? menu.addAction(modelformat_icon(e.icon), text) : menu.addAction(text);
    QObject::connect(action, &QAction::triggered, actions, e.command, type);
    if (items) *items++ = action;
  }
}

QMenu* menutable_menu(QWidget* parent, const QMetaObject& context, Actions* actions,
                      std::initializer_list<menuentry_t> entries) {
  QMenu* menu = new QMenu(parent);
  // A push button shows its menu in a run of its own and is drawn pressed
  // until that run returns, after its item's command: queued, the command
  // comes after it.
  menutable_add(*menu, context, actions, entries, nullptr, Qt::QueuedConnection);
  return menu;
}

QModelIndexList menutable_rows(QObject* sender, const QItemSelection& selected) {
  // Qt lists a row here when the whole row is selected, so views are expected to select by rows.
  if (QItemSelectionModel* model = qobject_cast<QItemSelectionModel*>(sender)) return model->selectedRows(0);
  QModelIndexList rows;
  for (const QModelIndex& index : selected.indexes()) {
    const QModelIndex first = index.sibling(index.row(), 0);
    // Cells of one row share their column-0 sibling: three cells of row 4 add one index.
    if (!rows.contains(first)) rows.append(first);
  }
  return rows;
}

bool menutable_request(QObject* sender, const QPoint& pos, QModelIndexList& rows, QPoint& global) {
  QAbstractItemView* view = qobject_cast<QAbstractItemView*>(sender);
  if (!view) return false;
  rows = view->selectionModel() ? view->selectionModel()->selectedRows(0) : QModelIndexList();
  // Mapped from the viewport, since mapping from the view would miss its headers and frame.
  global = view->viewport()->mapToGlobal(pos);
  return true;
}
