// PhotoGridModel: the read-only table of every photo record of the grid, one
// row per entry of the grid's photo list, in 17 columns: where the photo is,
// its names, camera and computer, numbering, size, format, exposure, file
// size and dates.
//
// Every cell is computed from the record when asked for; rows are only
// appended (hidden and deleted photos stay, the proxies filter them). The
// model observes the grid the views act on (gui_grid) from construction to
// destruction; that grid must outlive it. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>

#include "tl/grid/gridclient.h"

namespace tl {
struct grid_t;
struct gridphoto_t;
}  // namespace tl

class PhotoGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int NUM_COLUMNS = 17;

  explicit PhotoGridModel(QObject* parent = nullptr);
  ~PhotoGridModel() override;
  PhotoGridModel(const PhotoGridModel&) = delete;
  PhotoGridModel& operator=(const PhotoGridModel&) = delete;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 public Q_SLOTS:
  void photoAdded(tl::gridphoto_t* photo);
  void photoUpdated(tl::gridphoto_t* photo);
  void reset();

 private:
  tl::gridphoto_t* photoAt(const QModelIndex& index) const;
  QVariant display(const tl::gridphoto_t& photo, int column) const;
  QVariant sortKey(const tl::gridphoto_t& photo, int column) const;

  int32_t m_rows;
  tl::grid_t* m_grid;  // the one registered with
  tl::gridclient_t m_client;
};
