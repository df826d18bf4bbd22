// CameraGridModel: the table of every camera the grid knows, one row per
// entry of the grid's camera list, in 29 columns: state, user metadata, the
// fourteen property values, cards, clock, trigger index and orientation.
//
// Nothing is copied: every cell is computed from the grid record when it is
// asked for. Rows are only appended (the grid never removes a camera; one
// that goes away stays as Absent or Lost). Each row's record is at role 256
// in every column; number-like cells (power, exposure values, colour
// temperature, counts, clock) sort by value. The headers carry a warning
// icon while the grid reports cameras that disagree. An edit posts the
// grid's request for a Single selection of the row's camera and changes
// nothing by itself: the cell shows the new value when the grid publishes
// the update. An update repaints only the cells it changed (a fingerprint
// of what each cell shows is kept), so a sorted view moves a row only when
// the value it sorts by changed.
//
// Where cameras carry the same name (a rig of one model), the Name column
// shows each with the shortest tail of its serial number that tells them
// apart ("D5300 · 0_17", gridlabel.h's form, the log's too); the stored name, which an edit starts from, stays
// as it is. The labels are worked out again only when a name or serial
// changes, and label() hands them to the views that draw names themselves.
// The names sort with their numbers in order ("· 1_7" before "· 10").
//
// The model observes the grid the views act on (gui_grid) from construction
// to destruction; that grid must outlive it. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

#include "gui/model/gridrows.h"
#include "gui/model/modelsortkey.h"
#include "tl/camera/cameraenums.h"
#include "tl/core/string.h"

namespace tl {
struct grid_t;
struct gridcamera_t;
struct gridwarnings_t;
}  // namespace tl

class CameraGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int NUM_COLUMNS = 29;
  // The columns by name, but for the property columns (below).
  static constexpr int COL_Status = 0, COL_Name = 1, COL_Group = 2, COL_Node = 3, COL_Make = 4, COL_Model = 5,
                       COL_Serial = 6, COL_Power = 7, COL_UsbRate = 8, COL_Batch = 9, COL_Liveview = 10, COL_Cards = 25,
                       COL_Clock = 26, COL_TriggerIndex = 27, COL_Orientation = 28;
  // The first and last property columns (Aperture .. Pixel Shift).
  static constexpr int FIRST_PROPERTY_COLUMN = 11;
  static constexpr int LAST_PROPERTY_COLUMN = 24;
  // The bits of a camera update that change what a row shows.
  static constexpr uint32_t REFRESH_MASK = 0x3ffd8;

  explicit CameraGridModel(QObject* parent = nullptr);
  ~CameraGridModel() override;
  CameraGridModel(const CameraGridModel&) = delete;
  CameraGridModel& operator=(const CameraGridModel&) = delete;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The property a column 11..24 shows (WB and Colour Temp come before Focus
  // and Drive); Unknown for any other column.
  static tl::camerapropertytype_t columnProperty(int column);
  // What lists and labels show for the camera (UTF-8): its name, with the
  // tail of its serial where another camera has the same name.
  QByteArray label(tl::gridcamera_t* camera) const;
  QString labelText(tl::gridcamera_t* camera) const;

  // Whether the row of `left` sorts before the row of `right` by their cells
  // in left's column (both indexes of this model); what role 257 says,
  // without building a QVariant.
  bool sortsBefore(const QModelIndex& left, const QModelIndex& right, Qt::CaseSensitivity cs) const;
  // The record of a row (role 256 without a QVariant), or null.
  tl::gridcamera_t* cameraAtRow(int row) const;

 Q_SIGNALS:
  // A camera's label changed after views had read it (a second camera of its
  // name came): views that show labels in other tables repaint them.
  void labelsChanged();

 public Q_SLOTS:
  void cameraAdded(tl::gridcamera_t* camera);
  void cameraUpdated(tl::gridcamera_t* camera, uint32_t flags);
  void warningsUpdated();
  void reset();

 private:
  tl::gridcamera_t* cameraAt(const QModelIndex& index) const;
  QVariant display(tl::gridcamera_t& camera, int column) const;
  modelsortkey_t sortKey(tl::gridcamera_t& camera, int column) const;
  // The fingerprints of what a row's cells show into `out` (NUM_COLUMNS).
  void fingerprint(tl::gridcamera_t& camera, uint64_t* out) const;
  auto fingerprinter() {
    return [this](int, tl::gridcamera_t& camera, uint64_t* out) { fingerprint(camera, out); };
  }
  bool headerWarning(int section) const;
  struct label_t {
    QByteArray name, serial;  // what the label was made from
    QString shown;
    QByteArray utf8;
    QByteArray sortKey;  // UTF-8, the serials' numbers in order
  };
  // The camera's label, worked out again first when a name or serial changed
  // since (a view may ask before the grid's update reaches the model).
  const label_t* labelOf(tl::gridcamera_t* camera) const;
  bool stale(tl::gridcamera_t* camera) const;
  QVector<label_t> labels() const;
  // Labels again; the rows whose label changed since the views were last told
  // are reported, and the rows added since.
  void relabel();
  // relabel() once the event loop has the thread again: a rig connecting is
  // one relabel, not one per camera (a label meanwhile is worked out when
  // read, labelOf).
  void queueRelabel();

  GridRows<tl::gridcamera_t> m_rows;
  tl::grid_t* m_grid;  // the one it hears of (gui_grid_signals)
  mutable tl::string_t m_scratch;
  mutable QVector<label_t> m_labels;  // by row
  QVector<label_t> m_reported;        // as the views were last told them
  bool m_relabelQueued;
};
