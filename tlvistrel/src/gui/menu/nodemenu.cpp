/*
 * Keeps a menu of computer commands in step with the node selection held by Actions. A selection
 * change or a right-click first hands its rows to Actions; updateForSelection() then reads the
 * selection back from there and sets the enabled states, so the menu stores no selection of its
 * own. The table items call Actions directly, while the network mode choices go through
 * setNetworkMode(), which reads the value carried by the item that fired.
 */
#include "gui/menu/nodemenu.h"

#include <QAction>

#include "gui/base/modelroles.h"
#include "gui/menu/menutable.h"
#include "gui/model/modelformat.h"
#include "gui/shell/actions.h"
#include "tl/grid/gridnode.h"

namespace {

const tl::gridnetworkmode_t k_modes[] = {tl::GRIDNETWORKMODE_P2P, tl::GRIDNETWORKMODE_Master,
                                         tl::GRIDNETWORKMODE_Slave};

}  // namespace

NodeMenu::NodeMenu(Actions* actions, QWidget* parent)
    : QMenu(parent),
      m_actions(actions),
      m_networkModeMenu(nullptr),
      m_items{},
      m_shown(nullptr),
      m_mode(0),
      m_holdsLocal(false) {
  menutable_add(*this, staticMetaObject, m_actions,
                {{QT_TR_NOOP("Rename"), &Actions::nodeRename, RESOURCE_EditSignature},
                 {QT_TR_NOOP("Reconnect"), &Actions::nodeReconnect, RESOURCE_NetworkWireless},
                 {QT_TR_NOOP("Clean"), &Actions::nodeClean, RESOURCE_Cross},
                 {QT_TR_NOOP("Remove Node"), &Actions::nodeRemove, RESOURCE_Minus},
                 {QT_TR_NOOP("Transfer Log"), &Actions::nodeTransferLog, RESOURCE_DriveDownload}},
                m_items);
  m_networkModeMenu = addMenu(modelformat_icon(RESOURCE_ComputerNetwork), tr("Set Network Mode"));
  // menutable_add() filled the first five slots; this is the sixth, so loops over m_items cover
  // the submenu too. A new table entry needs its constant at the same place in item_t, or the
  // indices slip.
  m_items[ITEM_NetworkMode] = m_networkModeMenu->menuAction();
  for (QAction* item : m_items) item->setEnabled(false);
  // Catches a selection changed elsewhere since the last update, whichever way the menu is opened.
  connect(this, &QMenu::aboutToShow, this, &NodeMenu::updateForSelection);
  updateNetworkModeMenu();
}

void NodeMenu::setNode(const QItemSelection& selected, const QItemSelection&) {
  m_actions->selectNodeList(menutable_rows(sender(), selected));
  updateForSelection();
}

void NodeMenu::popupFromTable(const QPoint& pos) {
  QModelIndexList rows;
  QPoint at;
  if (!menutable_request(sender(), pos, rows, at)) return;
  m_actions->selectNodeList(rows);
  updateForSelection();
  popup(at);
}

void NodeMenu::setNetworkMode() {
  QAction* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QVariant data = action->data();
  // Item data that cannot be read as a mode falls back to P2P.
  const tl::gridnetworkmode_t mode =
      data.canConvert<tl::gridnetworkmode_t>() ? data.value<tl::gridnetworkmode_t>() : tl::GRIDNETWORKMODE_P2P;
  m_actions->nodeSetNetworkMode(mode);
}

bool NodeMenu::selectionHoldsLocal() const {
  const tl::gridnodeselection_t& sel = m_actions->nodeSelection();
  // Every computer, this one included.
  if (sel.mode == tl::GRIDNODESELECTIONMODE_All) return true;
  // A Single selection of this computer answers false here; updateForSelection() settles that case
  // by is_network.
  if (sel.mode != tl::GRIDNODESELECTIONMODE_Multiple) return false;
  for (tl::gridnode_t* node : sel.nodes)
    if (node && node->is_local) return true;
  return false;
}

void NodeMenu::updateForSelection() {
  const tl::gridnodeselection_t& sel = m_actions->nodeSelection();
  tl::gridnode_t* n = m_actions->node();
  if (!n) {
    // A null m_shown means the items are already disabled. Clearing it also makes the next node
    // fail the comparison below, so its states are set afresh.
    if (m_shown) {
      m_shown = nullptr;
      for (QAction* item : m_items) item->setEnabled(false);
    }
    return;
  }
  const bool holdsLocal = selectionHoldsLocal();
  if (m_shown == n && uint32_t(sel.mode) == m_mode && holdsLocal == m_holdsLocal) return;
  m_shown = n;
  m_mode = uint32_t(sel.mode);
  m_holdsLocal = holdsLocal;
  m_items[ITEM_Clean]->setEnabled(true);
  m_items[ITEM_NetworkMode]->setEnabled(true);
  if (sel.mode == tl::GRIDNODESELECTIONMODE_Single) {
    m_items[ITEM_Rename]->setEnabled(true);
    m_items[ITEM_Reconnect]->setEnabled(n->is_network);
    m_items[ITEM_RemoveNode]->setEnabled(n->is_network);
    m_items[ITEM_TransferLog]->setEnabled(n->is_network);
  } else {
    m_items[ITEM_Rename]->setEnabled(false);
    m_items[ITEM_Reconnect]->setEnabled(true);
    m_items[ITEM_RemoveNode]->setEnabled(!holdsLocal);
    m_items[ITEM_TransferLog]->setEnabled(true);
  }
}

void NodeMenu::updateNetworkModeMenu() {
  menutable_set_choices(*m_networkModeMenu, k_modes, &tl::gridnetworkmode_to_str, this, &NodeMenu::setNetworkMode);
}
