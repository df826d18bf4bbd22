// PhotoGridModel: the read-only table of every photo record of the grid, one
// row per entry of the grid's photo list, in 17 columns: where the photo is,
// its names, camera and computer, numbering, size, format, exposure, file
// size and dates.
//
// Every cell is computed from the record when asked for; rows are only
// appended (hidden and deleted photos stay, the proxies filter them). Each
// row's record is at role 256 in every column; number-like cells (sizes,
// exposure values, dates) sort by value. An update repaints only the cells
// it changed (the model keeps a fingerprint of what each cell shows), so a
// sorted view moves a row only when the value it sorts by changed. Photos
// the grid adds while rows are held (the application holds them across its
// tick) are shown together when the hold ends: one insertion for a Shoot
// All, since each insertion costs a view in proportion to the cells an
// accessibility client has read of it. The model observes the grid the views
// act on (gui_grid) from construction to destruction; that grid must outlive
// it. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QVector>
#include <cstdint>

#include "gui/model/gridrows.h"
#include "gui/model/modelformat.h"
#include "gui/model/modelsortkey.h"

namespace tl {
struct grid_t;
struct gridphoto_t;
}  // namespace tl

class PhotoGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int NUM_COLUMNS = 17;
  // The columns by name.
  static constexpr int COL_Location = 0, COL_Name = 1, COL_NameAndLocation = 2, COL_Camera = 3, COL_Node = 4,
                       COL_Batch = 5, COL_SessionNum = 6, COL_SessionName = 7, COL_Size = 8, COL_Format = 9,
                       COL_Aperture = 10, COL_ShutterSpeed = 11, COL_ISO = 12, COL_FocalLength = 13, COL_Filesize = 14,
                       COL_Captured = 15, COL_Added = 16;

  explicit PhotoGridModel(QObject* parent = nullptr);
  ~PhotoGridModel() override;
  PhotoGridModel(const PhotoGridModel&) = delete;
  PhotoGridModel& operator=(const PhotoGridModel&) = delete;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Whether the row of `left` sorts before the row of `right` by their cells
  // in left's column (both indexes of this model); what role 257 says,
  // without building a QVariant. Equal cells go by the session's order (the
  // record first added first) in either `order`, so a row that comes back
  // (shown again after Hide) takes the place a full sort gives it.
  bool sortsBefore(const QModelIndex& left, const QModelIndex& right, Qt::CaseSensitivity cs,
                   Qt::SortOrder order = Qt::AscendingOrder) const;
  // The record of a row (role 256 without a QVariant), or null.
  tl::gridphoto_t* photoAtRow(int row) const;

  // Photos added from now on wait for showHeldRows(), which shows every one
  // added since in one insertion and adds at once again.
  void holdRows();
  void showHeldRows();

 public Q_SLOTS:
  void photoAdded(tl::gridphoto_t* photo);
  void photoUpdated(tl::gridphoto_t* photo);
  void reset();
  // The camera lists' labels changed: the Camera column shows them.
  void cameraLabelsChanged();

 private:
  tl::gridphoto_t* photoAt(const QModelIndex& index) const;
  QVariant display(const tl::gridphoto_t& photo, int column) const;
  modelsortkey_t sortKey(const tl::gridphoto_t& photo, int column) const;
  // The Added instant read once for the photo's row; false for none.
  bool addedInstant(const tl::gridphoto_t& photo, int64_t& out) const;
  // The fingerprints of what a row's cells show into `out` (NUM_COLUMNS).
  void fingerprint(const tl::gridphoto_t& photo, uint64_t* out) const;

  GridRows<tl::gridphoto_t> m_rows;
  tl::grid_t* m_grid;  // the one it hears of (gui_grid_signals)
  // Each row's "Added" instant (its key's number), read once: a record's
  // creation time never changes, and the Photos tab sorts by it. A text that
  // is no instant keeps ADDED_TEXT, its key read from the record.
  static constexpr int64_t ADDED_TEXT = INT64_MIN;
  QVector<int64_t> m_added;
  mutable ModelTextCache m_texts[NUM_COLUMNS];  // of the columns whose cells repeat
  bool m_held;
  // Prepares the rows the grid holds beyond those shown (first to last):
  // their fingerprints and keys; false when there are none.
  bool readRows(int& first, int& last);
};
