/*
 * Gathers the distinct group names by walking the grid's cameras, once at construction and again
 * at each cameraGroupsUpdated signal. The set tells whether a name was seen; the list keeps the
 * first-seen order.
 */
#include "gui/model/cameragroupsmodel.h"

#include <QSet>

#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "platformhelpers.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"

CameraGroupsModel::CameraGroupsModel(QObject* parent) : QStringListModel(parent), m_grid(&gui_grid()) {
  connect(&gui_grid_signals(), &GridSignals::cameraGroupsUpdated, this, &CameraGroupsModel::cameraGroupsUpdated,
          Qt::DirectConnection);
  cameraGroupsUpdated();
}

CameraGroupsModel::~CameraGroupsModel() = default;

void CameraGroupsModel::cameraGroupsUpdated() {
  QStringList groups;
  QSet<QString> taken;
  for (tl::gridcamera_t* camera : tl::grid_cameras(*m_grid)) {
    if (!camera) continue;
    const tl::string_t& group = tl::camerametadata_group(tl::camerametadatarecord_value(camera->camera.metadata));
    if (tl::string_is_empty(group)) continue;
    const QString name = to_QString(group);
    if (taken.contains(name)) continue;
    taken.insert(name);
    groups.append(name);
  }
  // setStringList resets the model even for equal contents, and a reset costs attached views their
  // selection and current item.
  if (groups != stringList()) setStringList(groups);
}
