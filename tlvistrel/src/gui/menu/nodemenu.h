// NodeMenu: the right-click menu of computers, on the node selection of one
// Actions object. A single peer can be renamed, reconnected, removed or asked
// for its log; this computer only renamed, cleaned and given a network mode.
// Several computers cannot be renamed together, and with this computer among
// them nothing is removed: RemoveNode reaches every peer with the whole
// selection, so each would drop this computer. The states are recomputed
// only when the node, the selection mode or this computer's presence in the
// selection changed. Main thread only.
#pragma once

#include <QMenu>
#include <QPoint>
#include <cstdint>

class Actions;
class QAction;
class QItemSelection;
namespace tl {
struct gridnode_t;
}

class NodeMenu : public QMenu {
  Q_OBJECT

 public:
  NodeMenu(Actions* actions, QWidget* parent);

  QMenu* networkModeMenu() const { return m_networkModeMenu; }

 public Q_SLOTS:
  void setNode(const QItemSelection& selected, const QItemSelection& deselected);
  void popupFromTable(const QPoint& pos);
  void setNetworkMode();

 protected Q_SLOTS:
  void updateForSelection();
  void updateNetworkModeMenu();

 private:
  enum item_t {
    ITEM_Rename,
    ITEM_Reconnect,
    ITEM_Clean,
    ITEM_RemoveNode,
    ITEM_TransferLog,
    ITEM_NetworkMode,
    NUM_ITEMS
  };

  // True when the selection holds this computer among several.
  bool selectionHoldsLocal() const;

  Actions* m_actions;  // not owned
  QMenu* m_networkModeMenu;
  QAction* m_items[NUM_ITEMS];
  // What decided the states last time.
  tl::gridnode_t* m_shown;
  uint32_t m_mode;
  bool m_holdsLocal;
};
