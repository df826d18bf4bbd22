// CameraPresetsModel: the table of the named camera presets (a name and
// thirteen setting values each), in the presets list's creation order.
// Read-only: presets change only through the presets list, whose clients are
// told of every addition, change and removal.
//
// Each user builds its own (the presets panel, each camera menu). A preset's
// removal is announced while it is still listed and the list is renumbered
// only afterwards; until then the rows after it are read one place further
// on, so the views never see the removed preset again. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>

#include "presets.h"

class CameraPresetsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int NUM_COLUMNS = 14;

  explicit CameraPresetsModel(QObject* parent = nullptr);
  ~CameraPresetsModel() override;
  CameraPresetsModel(const CameraPresetsModel&) = delete;
  CameraPresetsModel& operator=(const CameraPresetsModel&) = delete;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 public Q_SLOTS:
  void presetAdded(camerapreset_t* preset);
  void presetUpdated(camerapreset_t* preset);
  void presetRemoved(camerapreset_t* preset);

 private:
  camerapreset_t* presetAt(const QModelIndex& index) const;

  int32_t m_rows;
  presets_t* m_presets;  // the one registered with
  presetsclient_t m_client;
  // The preset whose removal was announced and its index, while it is still listed.
  camerapreset_t* m_removing;
  uint64_t m_removingIndex;
};
