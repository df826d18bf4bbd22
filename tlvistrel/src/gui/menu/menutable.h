// How the context menus read the table they are opened over: the rows of a
// selection change and of a right-click request, each row once by its
// column-0 index (where its record lies, at role 256).
#pragma once

#include <QModelIndexList>
#include <QPoint>

class QItemSelection;
class QObject;

// A selection change: the sending selection model's selected rows, or the
// rows of the cells in `selected` when the sender is none.
QModelIndexList menutable_rows(QObject* sender, const QItemSelection& selected);

// A right-click request from a view: its selected rows and `pos` (in its
// viewport) on the screen; false when the sender is no view.
bool menutable_request(QObject* sender, const QPoint& pos, QModelIndexList& rows, QPoint& global);
