/*
 * Shows the grid's nodes as a table, one row a node. m_rows knows which records are shown; the
 * grid's signals arrive through GridSignals and become row insertions or dataChanged over the
 * cells concerned. Views read through data, which finds the node with nodeAt and asks display for
 * text or sortKey for ordering. Both format through the shared buffer m_scratch, so a text must be
 * copied into a QString before the next is made. The one edit, a new name, goes to the grid.
 */
#include "gui/model/nodegridmodel.h"

#include <QIcon>
#include <QStringList>

#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/modelformat.h"
#include "platformhelpers.h"
#include "resources.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"

namespace {

// headerData indexes this by section, so the order has to match the COL_ constants that display
// switches on.
const char* const k_node_headers[NodeGridModel::NUM_COLUMNS] = {
    "Status",    "Name",    "Address",    "Mode",         "Cameras", "Connected", "Photos", "TX Rate",
    "Bandwidth", "Latency", "Disk Space", "Memory Usage", "Version", "Platform",  "Clock",  "Up Time"};

QVariant status_icon(const tl::gridnode_t& node) {
  if (NodeGridModel::isAbsent(node)) return modelformat_icon_value(RESOURCE_Network);
  switch (node.status) {
    case tl::GRIDNODESTATUS_Disconnected: return modelformat_icon_value(RESOURCE_Network);
    case tl::GRIDNODESTATUS_Pending: return modelformat_icon_value(RESOURCE_NodeStatusAway);
    case tl::GRIDNODESTATUS_Ready: return modelformat_icon_value(RESOURCE_NodeStatus);
    case tl::GRIDNODESTATUS_Busy: return modelformat_icon_value(RESOURCE_NodeStatusAway);
    case tl::GRIDNODESTATUS_Error: return modelformat_icon_value(RESOURCE_NodeStatusBusy);
    case tl::GRIDNODESTATUS_Removed: return modelformat_icon_value(RESOURCE_CrossSmall);
    default: return QVariant();
  }
}

}  // namespace

// Zero columns means that m_rows keeps no fingerprints: the prepare callbacks have nothing to
// fill, and an update repaints a fixed range of cells, changed or not.
NodeGridModel::NodeGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_rows(tl::grid_nodes(gui_grid()), 0), m_grid(&gui_grid()) {
  model_register_metatypes();
  int first = 0, last = -1;
  // Nodes the grid already has are shown at once, without insert signals, since no view can be
  // attached to a model still being built.
  if (m_rows.added(first, last, [](int, tl::gridnode_t&, uint64_t*) {})) m_rows.show(last);
  const GridSignals* bridge = &gui_grid_signals();
  // Direct connections run the slots inside the emit, so the table is up to date before the
  // emitter goes on.
  connect(bridge, &GridSignals::nodeAdded, this, &NodeGridModel::nodeAdded, Qt::DirectConnection);
  connect(bridge, &GridSignals::nodeUpdated, this, &NodeGridModel::nodeUpdated, Qt::DirectConnection);
  connect(bridge, &GridSignals::nodeStatsUpdated, this, &NodeGridModel::nodeStatsUpdated, Qt::DirectConnection);
  connect(bridge, &GridSignals::warningsUpdated, this, &NodeGridModel::warningsUpdated, Qt::DirectConnection);
  tl::string_init(m_scratch);
}

NodeGridModel::~NodeGridModel() { tl::string_term(m_scratch); }

bool NodeGridModel::isAbsent(const tl::gridnode_t& node) {
  // A removed node is never absent, so callers that want both must test the status too.
  return node.is_network && !node.is_manual && node.ready_count == 0 && node.status != tl::GRIDNODESTATUS_Removed;
}

int NodeGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.count(); }

int NodeGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : NUM_COLUMNS; }

tl::gridnode_t* NodeGridModel::nodeAt(const QModelIndex& index) const {
  // Null covers an invalid index, a column out of range and, through GridRows::at, a row not
  // shown; data, flags and setData rely on it.
  if (!index.isValid() || index.column() < 0 || index.column() >= NUM_COLUMNS) return nullptr;
  return m_rows.at(index.row());
}

// This computer's clock is always known; a peer's only while it answers.
bool NodeGridModel::showsClock(const tl::gridnode_t& node) const {
  return tl::grid_is_local(&node) || (node.is_network && node.status == tl::GRIDNODESTATUS_Ready);
}

// The node's start is kept on this computer's clock (now less the up time it
// reported), so no clock offset enters; a start in our future (a clock set
// back, a peer's bad figure) shows as 0.
int64_t NodeGridModel::upTime(const tl::gridnode_t& node) const {
  const int64_t up = tl::time_msec() - node.up_since;
  return up > 0 ? up : 0;
}

QVariant NodeGridModel::display(const tl::gridnode_t& node, int column) const {
  switch (column) {
    case COL_Status:
      if (isAbsent(node)) return QStringLiteral("Absent");
      return to_QString(tl::gridnodestatus_to_str(node.status));
    case COL_Name: return to_QString(node.name);
    // This computer's record is keyed "local"; its address is the grid's.
    case COL_Address: return to_QString(tl::gridnode_get_key(node));
    case COL_Mode: return to_QString(tl::gridnetworkmode_to_str(node.network_mode));
    case COL_Cameras: return QString::number(qulonglong(tl::array_size(node.cameras)));
    case COL_Connected: return QString::number(node.connected_cameras);
    case COL_Photos: {
      // Photos of the node still to come here, or that could not come, are
      // what a photographer must see before leaving the shoot.
      QString text = QString::number(qulonglong(tl::array_size(node.photos)));
      QStringList notes;
      // A note appears only above zero: 12 photos with 3 waiting and 1 failed show as "12 (3
      // waiting, 1 failed)".
      if (node.transfers_waiting > 0) notes << QStringLiteral("%1 waiting").arg(node.transfers_waiting);
      if (node.transfers_failed > 0) notes << QStringLiteral("%1 failed").arg(node.transfers_failed);
      if (!notes.isEmpty()) text += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
      return text;
    }
    case COL_TxRate:
      // An invalid QVariant leaves the cell blank, and sortKey then gives no key either, so a zero
      // rate does not sort among the numbers.
      if (node.transfer_rate == 0.0f) return QVariant();
      tl::string_setf(m_scratch, "%.2f", double(node.transfer_rate));
      return to_QString(m_scratch);
    case COL_Bandwidth:
      // A node that is neither local nor on the network passes this test and shows its figure
      // whatever its status.
      if (tl::grid_is_local(&node) || (node.is_network && node.status != tl::GRIDNODESTATUS_Ready)) return QVariant();
      tl::string_setf(m_scratch, "%.2f", double(node.bandwidth_in + node.bandwidth_out));
      return to_QString(m_scratch);
    case COL_Latency:
      if (!node.is_network || node.ping_ms == 0) return QVariant();
      tl::string_setf(m_scratch, "%d ms", int(node.ping_ms));
      return to_QString(m_scratch);
    case COL_Disk:
      if (node.disk_space == 0) return QVariant();
      // Binary units: 1610612736 bytes show as 1.50 GB.
      tl::string_setf(m_scratch, "%.2f GB", double(node.disk_space) / double(1ull << 30));
      return to_QString(m_scratch);
    case COL_Memory:
      if (node.memory_usage == 0) return QVariant();
      tl::string_setf(m_scratch, "%.2f MB", double(node.memory_usage) / double(1ull << 20));
      return to_QString(m_scratch);
    case COL_Version: return to_QString(node.version);
    case COL_Platform: return to_QString(node.platform);
    case COL_Clock:
      // The minus sign below turns the offset round: a node 60 s ahead of us has offset -60000, so
      // our time moves by +60000 to reach its clock.
      if (!showsClock(node)) return QVariant();
      // The grid keeps a node's offset as our clock minus the node's.
      modelformat_clock(-node.clock_offset, m_scratch);
      return to_QString(m_scratch);
    case COL_UpTime:
      if (!showsClock(node)) return QVariant();
      tl::time_print_units(upTime(node), tl::TIMEUNIT_Milliseconds, m_scratch);
      return to_QString(m_scratch);
    default: return QVariant();
  }
}

QVariant NodeGridModel::sortKey(const tl::gridnode_t& node, int column) const {
  // Asking display first leaves blank cells without a key under the same conditions. The others
  // sort by number where text would mislead ("10" comes before "9" as text); Photos uses the count
  // and leaves its notes out.
  const QVariant shown = display(node, column);
  if (!shown.isValid()) return shown;
  switch (column) {
    case COL_Cameras: return qulonglong(tl::array_size(node.cameras));
    case COL_Connected: return uint(node.connected_cameras);
    case COL_Photos: return qulonglong(tl::array_size(node.photos));
    case COL_TxRate: return double(node.transfer_rate);
    case COL_Bandwidth: return double(node.bandwidth_in + node.bandwidth_out);
    case COL_Latency: return uint(node.ping_ms);
    case COL_Disk: return qulonglong(node.disk_space);
    case COL_Memory: return qulonglong(node.memory_usage);
    case COL_Clock: return qlonglong(modelformat_clock(-node.clock_offset, m_scratch));
    case COL_UpTime: return qlonglong(upTime(node));
    default: return shown;
  }
}

QVariant NodeGridModel::data(const QModelIndex& index, int role) const {
  tl::gridnode_t* node = nodeAt(index);
  if (!node) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return display(*node, index.column());
    case Qt::DecorationRole: return index.column() == COL_Status ? status_icon(*node) : QVariant();
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    case MODELROLE_Record: return QVariant::fromValue(node);
    case MODELROLE_SortKey: return sortKey(*node, index.column());
    default: return QVariant();
  }
}

QVariant NodeGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section < 0 || section >= NUM_COLUMNS || orientation == Qt::Vertical) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(k_node_headers[section]);
    case Qt::DecorationRole:
      // The mismatch is one flag for the whole grid, so it marks the column heading and not a row;
      // warningsUpdated has it redrawn.
      if (section == COL_Version && tl::grid_get_warnings(*m_grid).version_mismatch)
        return modelformat_icon_value(RESOURCE_Exclamation);
      return QAbstractTableModel::headerData(section, orientation, role);
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    default: return QAbstractTableModel::headerData(section, orientation, role);
  }
}

Qt::ItemFlags NodeGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (nodeAt(index) && index.column() == COL_Name) f |= Qt::ItemIsEditable;
  return f;
}

bool NodeGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  tl::gridnode_t* node = nodeAt(index);
  if (!node || role != Qt::EditRole || index.column() != COL_Name) return false;
  const QString text = value.toString();
  if (text.isEmpty()) return false;
  tl::string_scope s;
  string_set(s, text);
  // Renamed first, because views may read the cell as soon as dataChanged arrives. The empty role
  // list there means that any role may have changed, the sort key included.
  tl::grid_rename_node(*m_grid, node, s);
  const QModelIndex cell = this->index(index.row(), COL_Name);
  Q_EMIT dataChanged(cell, cell, {});
  return true;
}

void NodeGridModel::nodeAdded(tl::gridnode_t*) {
  int first = 0, last = 0;
  // The node passed in is not used: the list itself says what is new. One signal can therefore
  // bring in several rows, and a later one for a node already shown finds none and stops here.
  if (!m_rows.added(first, last, [](int, tl::gridnode_t&, uint64_t*) {})) return;
  beginInsertRows(QModelIndex(), first, last);
  // The count has to change between begin and end: Qt expects the old row count before the
  // insertion and the new one after it.
  m_rows.show(last);
  endInsertRows();
}

void NodeGridModel::nodeUpdated(tl::gridnode_t* node) {
  const int row = m_rows.rowOf(node);
  // A node not shown yet is skipped; its cells are read afresh once its row is inserted.
  if (row < 0) return;
  Q_EMIT dataChanged(index(row, 0), index(row, NUM_COLUMNS - 1), {});
}

void NodeGridModel::nodeStatsUpdated(tl::gridnode_t* node) {
  const int row = m_rows.rowOf(node);
  if (row < 0) return;
  // Only the cells from Bandwidth to Latency are redrawn, which relies on those columns staying
  // next to each other.
  Q_EMIT dataChanged(index(row, COL_Bandwidth), index(row, COL_Latency), {});
}

void NodeGridModel::warningsUpdated() { Q_EMIT headerDataChanged(Qt::Horizontal, COL_Version, COL_Version); }

void NodeGridModel::reset() {
  // The rows in m_rows stay as they are; the reset only makes views drop their indexes and read
  // everything again.
  beginResetModel();
  endResetModel();
}
