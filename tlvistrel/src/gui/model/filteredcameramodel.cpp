/*
 * Filters and sorts the camera table by connection state, group and node. Each setter stores its
 * criterion and invalidates the filter, which sends the source rows through filterAcceptsRow
 * again; a row must pass every active test. When the source is a CameraGridModel, m_cameras points
 * to it, and sorting and filtering ask it directly instead of going through QVariant. Any other
 * source takes the generic path.
 */
#include "gui/model/filteredcameramodel.h"

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/cameragridmodel.h"
#include "platformhelpers.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/debug.h"
#include "tl/grid/gridnode.h"

FilteredCameraModel::FilteredCameraModel(QObject* parent)
    : QSortFilterProxyModel(parent),
      m_cameras(nullptr),
      m_showLost(true),
      m_showAbsent(true),
      m_filterGroup(false),
      m_filterNode(false) {
  tl::string_init(m_group);
  tl::string_init(m_node);
  // lessThan takes its direct path just for this role.
  setSortRole(MODELROLE_SortKey);
  // Without an application object there is nothing to filter (a wiring fault).
  if (QAbstractItemModel* source = gui_camera_model())
    setSourceModel(source);
  else
    TL_ASSERT(gui_app() != nullptr);
}

FilteredCameraModel::~FilteredCameraModel() {
  tl::string_term(m_group);
  tl::string_term(m_node);
}

QByteArray FilteredCameraModel::label(tl::gridcamera_t* camera) const {
  if (const CameraGridModel* cameras = qobject_cast<const CameraGridModel*>(sourceModel()))
    return cameras->label(camera);
  // Without a CameraGridModel there is no serial tail to add, so the stored name is returned as it
  // is.
  return camera ? QByteArray(tl::string_cstr(tl::camerametadatarecord_value(camera->camera.metadata).name))
                : QByteArray();
}

void FilteredCameraModel::setSourceModel(QAbstractItemModel* source) {
  // Set ahead of the base call, which resets the proxy: views may ask for rows during it, and the
  // filter and sort then read m_cameras.
  m_cameras = qobject_cast<const CameraGridModel*>(source);
  QSortFilterProxyModel::setSourceModel(source);
}

bool FilteredCameraModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // sortsBefore compares sort keys without locale rules, so another sort role, locale-aware
  // sorting or indexes of another model go to the base class.
  if (m_cameras && sortRole() == MODELROLE_SortKey && !isSortLocaleAware() && left.model() == m_cameras &&
      right.model() == m_cameras)
    return m_cameras->sortsBefore(left, right, sortCaseSensitivity());
  return QSortFilterProxyModel::lessThan(left, right);
}

void FilteredCameraModel::showLost(bool show) {
  m_showLost = show;
  invalidateFilter();
}

void FilteredCameraModel::showAbsent(bool show) {
  m_showAbsent = show;
  invalidateFilter();
}

void FilteredCameraModel::filterGroup(bool filter) {
  m_filterGroup = filter;
  invalidateFilter();
}

void FilteredCameraModel::filterNode(bool filter) {
  m_filterNode = filter;
  invalidateFilter();
}

void FilteredCameraModel::setGroup(const QString& group) {
  string_set(m_group, group);
  invalidateFilter();
}

void FilteredCameraModel::setNode(const QString& node) {
  string_set(m_node, node);
  invalidateFilter();
}

bool FilteredCameraModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* source = sourceModel();
  if (!source) return true;
  tl::gridcamera_t* camera = m_cameras && !sourceParent.isValid()
                                 ? m_cameras->cameraAtRow(sourceRow)
                                 : model_record<tl::gridcamera_t>(source->index(sourceRow, 0, sourceParent));
  // A row without a record stays visible, as there is nothing to test it by.
  if (!TL_ASSERT(camera != nullptr)) return true;
  const tl::camerastatus_t status = camera->camera.status;
  if (!m_showLost && status == tl::CAMERASTATUS_Lost) return false;
  if (!m_showAbsent && status == tl::CAMERASTATUS_Absent) return false;
  if (m_filterGroup &&
      tl::string_ne(m_group, tl::camerametadata_group(tl::camerametadatarecord_value(camera->camera.metadata))))
    return false;
  // A camera with no node fails this filter whatever m_node holds, even an empty name.
  if (m_filterNode && (!camera->node || tl::string_ne(m_node, camera->node->name))) return false;
  return true;
}
