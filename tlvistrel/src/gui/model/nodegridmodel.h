// NodeGridModel: the table of every computer of the grid, one row per entry
// of the grid's node list, in 16 columns: status, name, address, mode,
// camera and photo counts, transfer figures, disk and memory, version,
// platform, clock and up time. Only the name is editable; an edit posts the
// rename and the cell follows when the grid publishes the node.
//
// Every cell is computed from the record when asked for; rows are only
// appended (a removed computer keeps its row as Removed). The model observes
// the grid the views act on (gui_grid) from construction to destruction;
// that grid must outlive it. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>

#include "gui/model/gridrows.h"
#include "tl/core/string.h"

namespace tl {
struct grid_t;
struct gridnode_t;
}  // namespace tl

class NodeGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int NUM_COLUMNS = 16;
  // The columns by name.
  static constexpr int COL_Status = 0, COL_Name = 1, COL_Address = 2, COL_Mode = 3, COL_Cameras = 4, COL_Connected = 5,
                       COL_Photos = 6, COL_TxRate = 7, COL_Bandwidth = 8, COL_Latency = 9, COL_Disk = 10,
                       COL_Memory = 11, COL_Version = 12, COL_Platform = 13, COL_Clock = 14, COL_UpTime = 15;

  explicit NodeGridModel(QObject* parent = nullptr);
  ~NodeGridModel() override;
  NodeGridModel(const NodeGridModel&) = delete;
  NodeGridModel& operator=(const NodeGridModel&) = delete;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // A peer found on the network that never became Ready and was not added
  // by hand (nor removed since).
  static bool isAbsent(const tl::gridnode_t& node);

 public Q_SLOTS:
  void nodeAdded(tl::gridnode_t* node);
  void nodeUpdated(tl::gridnode_t* node);
  void nodeStatsUpdated(tl::gridnode_t* node);
  void warningsUpdated();
  void reset();

 private:
  tl::gridnode_t* nodeAt(const QModelIndex& index) const;
  QVariant display(const tl::gridnode_t& node, int column) const;
  QVariant sortKey(const tl::gridnode_t& node, int column) const;
  bool showsClock(const tl::gridnode_t& node) const;
  int64_t upTime(const tl::gridnode_t& node) const;

  GridRows<tl::gridnode_t> m_rows;
  tl::grid_t* m_grid;  // the one it hears of (gui_grid_signals)
  mutable tl::string_t m_scratch;
};
