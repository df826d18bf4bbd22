// What the three table tabs share: the table's settings, the header state
// kept in an options buffer (restored with a Warning naming the key when the
// bytes do not restore, saved back as they stand), and the Show Columns menu
// whose items carry their column number.
#pragma once

#include <QString>

#include "tl/core/buffer.h"

class QHeaderView;
class QMenu;
class QObject;
class QSortFilterProxyModel;
class QTableView;
class QWidget;

// Sorting on, whole-row extended selection, per-pixel scrolling, the
// vertical scroll bar always on, alternating rows; `model` sorted by
// `column` ascending.
void tabtable_setup(QTableView& table, QSortFilterProxyModel& model, int column);
// F2 edits the current cell when it is editable, before the window's own
// F2 (Full Screen) takes it; elsewhere F2 stays the window's.
void tabtable_take_edit_key(QTableView& table);
// Applies the saved state when there is one; false (and a Warning naming
// `key`) when the bytes do not restore: the header keeps its layout. Then
// makes the sections movable and interactive, the last one stretching.
// Without a saved layout (a first start) the columns fit their titles, and
// then, wider only, what their cells on screen hold as rows arrive or
// change, until the user resizes one.
bool tabtable_restore_header(QHeaderView& header, const tl::buffer_t& state, const char* key);
void tabtable_save_header(const QHeaderView& header, tl::buffer_t& state);
// One checkable item per column of the model, checked while its section is
// shown, each carrying its column number; toggled reaches `receiver`'s
// setColumnVisible(bool).
QMenu* tabtable_columns_menu(QWidget* parent, const QHeaderView& header, QObject* receiver);
// "%d <noun>%s, %d selected".
QString tabtable_selection_text(int rows, int selected, const char* noun);
// The column a Show Columns item stands for, or -1.
int tabtable_sender_column(QObject* sender);
