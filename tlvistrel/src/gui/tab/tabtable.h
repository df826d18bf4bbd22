// TabTable: what the three table tabs share, held by each tab as a member:
// the table over the tab's filter proxy with the tabs' settings, the header
// state kept in one options field under its key (restored with a Warning
// naming the key when the bytes do not restore, saved after every Show
// Columns change and when the tab goes, once the user chose some of it), the
// Show Columns menu whose items stand for their columns, and the line
// counting the rows and the selected ones. Main thread only.
#pragma once

#include <initializer_list>

#include "tl/core/buffer.h"

class QAbstractItemDelegate;
class QLabel;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QWidget;
struct options_t;

class TabTable {
 public:
  // The layout is kept in the options field `state`, named `key` in the log;
  // a row is one `noun` ("camera") in the selection line.
  TabTable(tl::buffer_t options_t::*state, const char* key, const char* noun);
  TabTable(const TabTable&) = delete;
  TabTable& operator=(const TabTable&) = delete;

  // Sorting on, whole-row extended selection, per-pixel scrolling, the
  // vertical scroll bar always on, alternating rows, a text too long for its
  // cell cut in its middle; `model` sorted by `column` ascending.
  void setup(QTableView* table, QSortFilterProxyModel* model, int column);
  // Only a deliberate double click or F2 opens `delegate`'s editor: what it
  // picks goes straight to the GRID. F2 edits the current cell when it is
  // editable, before the window's own F2 (Full Screen) takes it.
  void setEditable(QAbstractItemDelegate* delegate);
  // Applies the saved state when there is one; a Warning naming the key when
  // the bytes do not restore (the header keeps its layout). Without a saved
  // state, the columns `hidden` start hidden. Then the sections are movable
  // and interactive, the last one stretching. Without a saved layout (a
  // first start) the columns fit their titles, and then, wider only, what
  // their cells on screen hold as rows arrive or change, until the user
  // resizes one.
  void restoreHeader(std::initializer_list<int> hidden = {});
  // Keeps the layout in its options field once the user chose any of it (a
  // column shown or hidden, moved, resized or sorted by, now or in a layout
  // restored); until then the field is left empty, so the next start is a
  // first start again and fits its columns to its own rows.
  void saveHeader();
  // One checkable item per column of the model, checked while its section is
  // shown; a toggle shows or hides the column and saves the layout. The menu
  // is `parent`'s and opens from `button`.
  QMenu* addColumnsMenu(QPushButton* button, QWidget* parent);
  // Keeps `label` at "%d <noun>s, %d selected" as rows and the selection change.
  void showSelection(QLabel* label);
  void updateSelection();

  QTableView* table() const { return m_table; }
  QMenu* columnsMenu() const { return m_columnsMenu; }

 private:
  tl::buffer_t options_t::*m_state;
  const char* m_key;
  const char* m_noun;
  QTableView* m_table;
  QSortFilterProxyModel* m_model;
  QMenu* m_columnsMenu;
  QLabel* m_selection;
  bool m_chosen;  // the user chose some of the layout
};
