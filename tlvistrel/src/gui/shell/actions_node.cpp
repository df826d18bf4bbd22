// The commands on computers of the GRID.
#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/shell/actions.h"
#include "network.h"
#include "platformhelpers.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridtask.h"

namespace {
enum cleanwhich_t { CLEAN_Selected, CLEAN_Local, CLEAN_Remote, CLEAN_All };
}

void Actions::nodeRename() {
  tl::gridnode_t* node = m_nodeSelection.node;
  if (m_nodeSelection.mode != tl::GRIDNODESELECTIONMODE_Single || !node) return;
  QString name = to_QString(node->name);
  if (!prompter().text(senderWidget(), tr("Rename Node"), tr("Specify new name for node:"), name)) return;
  tl::string_scope text;
  string_set(text, name);
  tl::grid_rename_node(gui_grid(), node, text);
}

void Actions::nodeReconnect() { tl::grid_reattach(gui_grid(), m_nodeSelection); }

void Actions::nodeAdd() {
  QString address;
  if (!gui_ask_node_address(senderWidget(), address)) return;
  tl::string_scope text;
  string_set(text, address);
  appcontext_scope ctx;
  network_add_node(*appcontext_network(ctx), text);
}

void Actions::nodeRemove() { tl::grid_remove_node(gui_grid(), m_nodeSelection); }

void Actions::nodeSetNetworkMode(tl::gridnetworkmode_t mode) {
  tl::grid_set_network_mode(gui_grid(), m_nodeSelection, mode);
}

void Actions::cleanNodes(int which) {
  if (!gui_confirm(GUICONFIRMATION_Clean)) return;
  tl::grid_t& grid = gui_grid();
  if (which == CLEAN_Selected) {
    actions_tell_kept(tl::grid_clean_node(grid, m_nodeSelection));
    return;
  }
  tl::gridnodeselection_t sel;
  tl::gridnodeselection_init(sel);
  if (which == CLEAN_Local) {
    sel.mode = tl::GRIDNODESELECTIONMODE_Single;
    sel.node = tl::grid_local_node(grid);
  } else if (which == CLEAN_Remote) {
    // Every peer reached through the network, in the grid's order; none
    // leaves the selection empty and nothing is sent.
    sel.mode = tl::GRIDNODESELECTIONMODE_Multiple;
    const tl::array_t<tl::gridnode_t*>& nodes = tl::grid_nodes(grid);
    for (uint64_t i = 0; i < tl::array_size(nodes); ++i)
      if (tl::array_get(nodes, i)->is_network) tl::array_append(sel.nodes, tl::array_get(nodes, i));
    sel.node = tl::array_size(sel.nodes) > 0 ? tl::array_get(sel.nodes, 0) : nullptr;
  } else {
    sel.mode = tl::GRIDNODESELECTIONMODE_All;
  }
  actions_tell_kept(tl::grid_clean_node(grid, sel));
  tl::gridnodeselection_term(sel);
}

void Actions::nodeClean() { cleanNodes(CLEAN_Selected); }
void Actions::nodeCleanLocal() { cleanNodes(CLEAN_Local); }
void Actions::nodeCleanRemote() { cleanNodes(CLEAN_Remote); }
void Actions::nodeCleanAll() { cleanNodes(CLEAN_All); }

void Actions::nodeTransferLog() { tl::grid_transfer_log(gui_grid(), m_nodeSelection); }
