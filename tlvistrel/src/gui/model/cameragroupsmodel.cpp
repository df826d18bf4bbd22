#include "gui/model/cameragroupsmodel.h"

#include <QSet>

#include "gui/base/guicontext.h"
#include "platformhelpers.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"

namespace {
void on_groups(void* user) { static_cast<CameraGroupsModel*>(user)->cameraGroupsUpdated(); }
}  // namespace

CameraGroupsModel::CameraGroupsModel(QObject* parent) : QStringListModel(parent), m_grid(&gui_grid()) {
  tl::gridclient_init(m_client);
  m_client.user = this;
  m_client.camera_groups_updated = on_groups;
  tl::grid_register(*m_grid, &m_client);
  cameraGroupsUpdated();
}

CameraGroupsModel::~CameraGroupsModel() {
  tl::grid_unregister(*m_grid, &m_client);
  tl::gridclient_term(m_client);
}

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
  if (groups != stringList()) setStringList(groups);
}
