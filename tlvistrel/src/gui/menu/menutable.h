// How the menus are made and read: items from a table of entries, each
// calling one Actions command; a choice menu's items from a list of values,
// each carrying its value; and the rows of the table a context menu is
// opened over, of a selection change and of a right-click request, each row
// once by its column-0 index (where its record lies, at role 256).
#pragma once

#include <QAction>
#include <QMenu>
#include <QModelIndexList>
#include <QPoint>
#include <QVariant>
#include <initializer_list>

#include "platformhelpers.h"
#include "resources.h"

class Actions;
class QItemSelection;
class QMetaObject;
class QObject;

// One item made from a table: its text (translated in the menu's class), the
// command it calls and its icon, none by default.
struct menuentry_t {
  const char* text;
  void (Actions::*command)();
  resourceentry_t icon = RESOURCE_COUNT;
};

// Adds an item per entry to `menu`, in order, each calling its command on
// `actions` (through a connection of `type`); their texts are translated in
// `context`. With `items`, the items are written there (as many as there
// are entries).
void menutable_add(QMenu& menu, const QMetaObject& context, Actions* actions,
                   std::initializer_list<menuentry_t> entries, QAction** items = nullptr,
                   Qt::ConnectionType type = Qt::AutoConnection);
// A new menu of `parent` with an item per entry, as menutable_add, for a
// push button: a command runs once the menu's run is over, so the button is
// drawn up (not pressed) while the command asks its question, and after.
QMenu* menutable_menu(QWidget* parent, const QMetaObject& context, Actions* actions,
                      std::initializer_list<menuentry_t> entries);

// Replaces `menu`'s items with one per value, named by `name`, carrying the
// value as its data, each reaching `slot` of `receiver` (which reads the
// sender's data).
template <typename T, size_t N, typename R>
void menutable_set_choices(QMenu& menu, const T (&values)[N], const tl::string_t& (*name)(T), R* receiver,
                           void (R::*slot)()) {
  menu.clear();
  for (T value : values) {
    QAction* entry = menu.addAction(to_QString(name(value)));
    entry->setData(QVariant::fromValue(value));
    QObject::connect(entry, &QAction::triggered, receiver, slot);
  }
}

// A selection change: the sending selection model's selected rows, or the
// rows of the cells in `selected` when the sender is none.
QModelIndexList menutable_rows(QObject* sender, const QItemSelection& selected);

// A right-click request from a view: its selected rows and `pos` (in its
// viewport) on the screen; false when the sender is no view.
bool menutable_request(QObject* sender, const QPoint& pos, QModelIndexList& rows, QPoint& global);
