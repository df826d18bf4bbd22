/*
 * Keeps or drops rows of the computer table by two switches. A switch stores its flag and
 * invalidates the filter, and Qt then asks filterAcceptsRow about the source rows again, reading
 * the flags as they stand.
 */
#include "gui/model/filterednodemodel.h"

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/nodegridmodel.h"
#include "tl/core/debug.h"

FilteredNodeModel::FilteredNodeModel(QObject* parent)
    : QSortFilterProxyModel(parent), m_showAbsent(true), m_showPrivate(false) {
  setSortRole(MODELROLE_SortKey);
  // Without an application object there is nothing to filter (a wiring fault).
  if (QAbstractItemModel* source = gui_node_model())
    setSourceModel(source);
  else
    TL_ASSERT(gui_app() != nullptr);
}

void FilteredNodeModel::showAbsent(bool show) {
  m_showAbsent = show;
  invalidateFilter();
}

void FilteredNodeModel::showPrivate(bool show) {
  m_showPrivate = show;
  invalidateFilter();
}

bool FilteredNodeModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* source = sourceModel();
  if (!source) return true;
  tl::gridnode_t* node = model_record<tl::gridnode_t>(source->index(sourceRow, 0, sourceParent));
  if (!TL_ASSERT(node != nullptr)) return true;
  // Removed is tested by itself because isAbsent is false for a removed node; one switch thus
  // hides both kinds.
  if (!m_showAbsent && (NodeGridModel::isAbsent(*node) || node->status == tl::GRIDNODESTATUS_Removed)) return false;
  if (!m_showPrivate && node->is_private) return false;
  return true;
}
