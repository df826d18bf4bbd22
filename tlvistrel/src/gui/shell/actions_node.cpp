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
// Selected uses the selection the class holds, while the other three have one built for them in
// cleanNodes. The enum is visible only in this source file, so cleanNodes takes the choice as an
// int.
enum cleanwhich_t { CLEAN_Selected, CLEAN_Local, CLEAN_Remote, CLEAN_All };

// What a Clean did here, and where it was sent, as the corner tells it.
QString clean_text(const tl::gridclean_t& done, int peers) {
  const auto photos = [](uint64_t n) { return QString::fromStdString(tl::count_text(n, "photo")); };
  QString text;
  // A Clean that did not include this computer skips the whole block, and the text is still empty
  // when the peers are added.
  if (done.local) {
    if (done.whole && done.removed == 0)
      text = QObject::tr("Clean: the photo folder went");
    else if (done.whole)
      text = QObject::tr("Clean: the photo folder went, with %1").arg(photos(done.removed));
    else if (done.removed > 0 || done.left > 0)
      text = QObject::tr("Clean: %1 removed").arg(photos(done.removed));
    else
      text = QObject::tr("Clean: nothing to remove");
    // Named, so that the studio sees which of its files Clean would not take.
    if (!done.whole && done.left > 0)
      text += (done.left == 1 ? QObject::tr("; 1 other file left: %1")
                              : QObject::tr("; %1 other files left: %2").arg(qulonglong(done.left)))
                  .arg(QString::fromStdString(done.left_names));
    if (done.kept > 0) text += QObject::tr("; %1 in other folders kept").arg(photos(done.kept));
    // These parts are added to the first one, not put in its place. With nothing removed or left
    // and one photo absent, the text reads "Clean: nothing to remove; 1 photo kept: its folder is
    // not there".
    if (done.absent == 1) text += QObject::tr("; 1 photo kept: its folder is not there");
    if (done.absent > 1)
      text += QObject::tr("; %1 photos kept: their folder is not there").arg(qulonglong(done.absent));
  }
  if (peers > 0) {
    const QString sent =
        QObject::tr("sent to %1").arg(QString::fromStdString(tl::count_text(uint64_t(peers), "other computer")));
    // With no local result the sending becomes the message itself and needs its own "Clean:" in
    // front; otherwise that is already at the start of the text.
    text = text.isEmpty() ? QObject::tr("Clean: %1").arg(sent) : QObject::tr("%1; %2").arg(text, sent);
  }
  // Empty when neither this computer nor a peer took part, which clean_tell reports as no computer
  // to clean.
  return text;
}

// The selection's Ready peers: those a Clean reaches.
int clean_peers(tl::grid_t& grid, const tl::gridnodeselection_t& sel) {
  // An invalid selection reaches nobody, and the grid is not asked to list it.
  if (!tl::gridnodeselection_is_valid(sel)) return 0;
  tl::array_scope<tl::gridnode_t*> list;
  tl::grid_computelist(grid, sel, list.get());
  // Counts only network nodes that are Ready: a list with one node off the network, two Ready
  // peers and one peer in another state gives 2.
  int n = 0;
  for (const tl::gridnode_t* node : list.get())
    n += node->is_network && node->status == tl::GRIDNODESTATUS_Ready ? 1 : 0;
  return n;
}

// Told once this computer's files are gone: they go on the file worker
// while the rig goes on shooting.
void clean_tell(tl::grid_t& grid, const tl::gridnodeselection_t& sel) {
  // Counted before the clean starts and captured by value. The callback can run after this
  // function has returned, when the selection may be gone and peers may have changed their status.
  const int peers = clean_peers(grid, sel);
  tl::grid_clean_node(grid, sel, [peers](const tl::gridclean_t& done) {
    // A failure gives a warning only; the counts are not reported and the peers are not mentioned.
    if (done.failed) {
      actions_warn(
          QObject::tr("Clean failed: the photo folder or the photo records could not be cleaned (see the log)"));
      return;
    }
    const QString text = clean_text(done, peers);
    actions_tell(text.isEmpty() ? QObject::tr("Clean: no computer to clean") : text);
  });
}

}  // namespace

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
  // The context is taken once the address is in, so it is not held while the user is typing.
  appcontext_scope ctx;
  network_add_node(*appcontext_network(ctx), text);
}

void Actions::nodeRemove() { tl::grid_remove_node(gui_grid(), m_nodeSelection); }

void Actions::nodeSetNetworkMode(tl::gridnetworkmode_t mode) {
  tl::grid_set_network_mode(gui_grid(), m_nodeSelection, mode);
}

// Settles on one selection first, then takes the same path for all four choices: list, ask, clean.
// The local selection is initialised and terminated by hand, so a return added in between would
// have to terminate it too.
void Actions::cleanNodes(int which) {
  tl::grid_t& grid = gui_grid();
  tl::gridnodeselection_t sel;
  tl::gridnodeselection_init(sel);
  if (which == CLEAN_Local) {
    sel.mode = tl::GRIDNODESELECTIONMODE_Single;
    sel.node = tl::grid_local_node(grid);
  } else if (which == CLEAN_Remote) {
    // Every peer reached through the network, in the grid's order.
    sel.mode = tl::GRIDNODESELECTIONMODE_Multiple;
    const tl::array_t<tl::gridnode_t*>& nodes = tl::grid_nodes(grid);
    for (uint64_t i = 0; i < tl::array_size(nodes); ++i)
      if (tl::array_get(nodes, i)->is_network) tl::array_append(sel.nodes, tl::array_get(nodes, i));
    sel.node = tl::array_size(sel.nodes) > 0 ? tl::array_get(sel.nodes, 0) : nullptr;
  } else if (which == CLEAN_All) {
    sel.mode = tl::GRIDNODESELECTIONMODE_All;
  }
  // A reference, not a copy, so sel has to stay alive until clean_tell has returned.
  const tl::gridnodeselection_t& use = which == CLEAN_Selected ? m_nodeSelection : sel;
  // Nothing to clean is said at once, not after two questions.
  tl::array_scope<tl::gridnode_t*> listed;
  if (tl::gridnodeselection_is_valid(use)) tl::grid_computelist(grid, use, listed.get());
  if (tl::array_is_empty(listed.get()))
    actions_tell(which == CLEAN_Remote ? tr("No other computer to clean") : tr("No computer selected"));
  else if (gui_confirm(GUICONFIRMATION_Clean))
    clean_tell(grid, use);
  // The callback set up in clean_tell holds the peer count, not the selection, so it does not
  // reach back into sel.
  tl::gridnodeselection_term(sel);
}

void Actions::nodeClean() { cleanNodes(CLEAN_Selected); }
void Actions::nodeCleanLocal() { cleanNodes(CLEAN_Local); }
void Actions::nodeCleanRemote() { cleanNodes(CLEAN_Remote); }
void Actions::nodeCleanAll() { cleanNodes(CLEAN_All); }

void Actions::nodeTransferLog() { tl::grid_transfer_log(gui_grid(), m_nodeSelection); }
