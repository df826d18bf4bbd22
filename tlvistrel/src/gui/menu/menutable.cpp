#include "gui/menu/menutable.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

QModelIndexList menutable_rows(QObject* sender, const QItemSelection& selected) {
  if (QItemSelectionModel* model = qobject_cast<QItemSelectionModel*>(sender)) return model->selectedRows(0);
  QModelIndexList rows;
  for (const QModelIndex& index : selected.indexes()) {
    const QModelIndex first = index.sibling(index.row(), 0);
    if (!rows.contains(first)) rows.append(first);
  }
  return rows;
}

bool menutable_request(QObject* sender, const QPoint& pos, QModelIndexList& rows, QPoint& global) {
  QAbstractItemView* view = qobject_cast<QAbstractItemView*>(sender);
  if (!view) return false;
  rows = view->selectionModel() ? view->selectionModel()->selectedRows(0) : QModelIndexList();
  global = view->viewport()->mapToGlobal(pos);
  return true;
}
