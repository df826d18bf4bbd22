// FilteredCameraModel: a view's own filter in front of the application's one
// camera table (gui_camera_model()): lost or absent cameras,
// and cameras outside a chosen group or computer, can be hidden without
// touching the shared table. Rows sort on the table's sort keys (power and
// exposure values by their numbers), compared without a QVariant.
//
// Every switch refilters, even when its value did not change. Group and node
// names compare exactly; an empty chosen group keeps only cameras without a
// group, and filtering by node drops every camera no computer owns.
//
// The source is found at construction; with no GUI application the proxy
// stays without one (an assertion). A widget that holds a proxy by value
// builds it without a parent. Main thread only.
#pragma once

#include <QByteArray>
#include <QSortFilterProxyModel>

#include "tl/core/string.h"

namespace tl {
struct gridcamera_t;
}
class CameraGridModel;

class FilteredCameraModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit FilteredCameraModel(QObject* parent = nullptr);
  ~FilteredCameraModel() override;
  FilteredCameraModel(const FilteredCameraModel&) = delete;
  FilteredCameraModel& operator=(const FilteredCameraModel&) = delete;

  // What a label shows for the camera (UTF-8): its name, with the tail of its
  // serial where another camera has the same name (CameraGridModel::label).
  QByteArray label(tl::gridcamera_t* camera) const;
  void setSourceModel(QAbstractItemModel* source) override;

 public Q_SLOTS:
  void showLost(bool show);
  void showAbsent(bool show);
  void filterGroup(bool filter);
  void filterNode(bool filter);
  void setGroup(const QString& group);
  void setNode(const QString& node);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const CameraGridModel* m_cameras;  // the source, when it is the camera table
  bool m_showLost;
  bool m_showAbsent;
  bool m_filterGroup;
  bool m_filterNode;
  tl::string_t m_group;
  tl::string_t m_node;
};
