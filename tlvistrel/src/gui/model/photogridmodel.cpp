#include "gui/model/photogridmodel.h"

#include <QIcon>

#include "gui/app/guiapplication.h"
#include "gui/app/guicontext.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/modelformat.h"
#include "gui/model/modelroles.h"
#include "platformhelpers.h"
#include "resources.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"

namespace {

const char* const k_headers[PhotoGridModel::NUM_COLUMNS] = {
    "Location", "Name",         "Name and location", "Camera",
    "Node",     "Batch",        "Session Number",    "Session Name",
    "Size",     "Format",       "Aperture",          "Shutter Speed",
    "ISO",      "Focal Length", "Filesize",          "Captured",
    "Added"};

constexpr int COL_Location = 0, COL_Name = 1, COL_NameAndLocation = 2, COL_Camera = 3, COL_Node = 4, COL_Batch = 5,
              COL_SessionNum = 6, COL_SessionName = 7, COL_Size = 8, COL_Format = 9, COL_Aperture = 10,
              COL_ShutterSpeed = 11, COL_ISO = 12, COL_FocalLength = 13, COL_Filesize = 14, COL_Captured = 15,
              COL_Added = 16;

constexpr int ALIGN_LEFT_VCENTER = Qt::AlignLeft | Qt::AlignVCenter;

void on_added(void* user, tl::gridphoto_t* photo) { static_cast<PhotoGridModel*>(user)->photoAdded(photo); }
void on_updated(void* user, tl::gridphoto_t* photo) { static_cast<PhotoGridModel*>(user)->photoUpdated(photo); }

QVariant icon_of(resourceentry_t entry) {
  const QIcon icon = modelformat_icon(entry);
  return icon.isNull() ? QVariant() : QVariant(icon);
}

QVariant location_icon(const tl::gridphoto_t& photo) {
  if (photo.photo.is_hidden) return icon_of(RESOURCE_Location4);
  switch (photo.photo.location) {
    case tl::PHOTOLOCATION_Orphaned:
    case tl::PHOTOLOCATION_Deleted: return icon_of(RESOURCE_Location3);
    case tl::PHOTOLOCATION_Camera: return icon_of(RESOURCE_Location2);
    case tl::PHOTOLOCATION_LocalDisk: return icon_of(photo.is_saved ? RESOURCE_Location1 : RESOURCE_DriveNetwork);
    default: return QVariant();
  }
}

const tl::string_t& shown_name(const tl::gridphoto_t& photo) {
  return tl::string_is_empty(photo.photo.name) ? photo.photo.computed_name : photo.photo.name;
}

}  // namespace

PhotoGridModel::PhotoGridModel(QObject* parent) : QAbstractTableModel(parent), m_rows(0), m_grid(&gui_grid()) {
  model_register_metatypes();
  m_rows = int32_t(tl::array_size(tl::grid_photos(*m_grid)));
  tl::gridclient_init(m_client);
  m_client.user = this;
  m_client.photo_added = on_added;
  m_client.photo_updated = on_updated;
  tl::grid_register(*m_grid, &m_client);
}

PhotoGridModel::~PhotoGridModel() {
  tl::grid_unregister(*m_grid, &m_client);
  tl::gridclient_term(m_client);
}

int PhotoGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int PhotoGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : NUM_COLUMNS; }

tl::gridphoto_t* PhotoGridModel::photoAt(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.column() >= NUM_COLUMNS ||
      index.row() >= m_rows)
    return nullptr;
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(*m_grid);
  if (uint64_t(index.row()) >= tl::array_size(photos)) return nullptr;
  return tl::array_get(photos, uint64_t(index.row()));
}

QVariant PhotoGridModel::display(const tl::gridphoto_t& photo, int column) const {
  const tl::photo_t& p = photo.photo;
  switch (column) {
    case COL_Location:
      if (p.location == tl::PHOTOLOCATION_LocalDisk && !photo.is_saved) return QStringLiteral("Network");
      return to_QString(tl::photolocation_to_str(p.location));
    case COL_Name:
    case COL_NameAndLocation: return to_QString(shown_name(photo));
    case COL_Camera:
      if (!photo.camera) return QStringLiteral("unknown");
      // As the camera lists show it: identical bodies apart.
      if (GUIApplication* app = gui_app())
        if (const CameraGridModel* cameras = app->getCameraGridModel()) return cameras->labelText(photo.camera);
      return to_QString(tl::camerametadatarecord_value(photo.camera->camera.metadata).name);
    case COL_Node: return photo.node ? QVariant(to_QString(photo.node->name)) : QVariant();
    case COL_Batch: return uint(p.batch_num);
    case COL_SessionNum: return uint(p.session_num);
    case COL_SessionName: return to_QString(p.session_name);
    case COL_Size:
      if (p.width == 0 || p.height == 0) return QVariant();
      return QString::number(p.width) + QLatin1Char('x') + QString::number(p.height);
    case COL_Format:
      if (p.format == tl::IMAGEFORMAT_Unknown) return QVariant();
      return to_QString(tl::imageformat_to_str(p.format));
    case COL_Aperture: return to_QString(p.aperture);
    case COL_ShutterSpeed: return to_QString(p.shutter_speed);
    case COL_ISO: return to_QString(p.iso);
    case COL_FocalLength: return to_QString(p.focal_length);
    case COL_Filesize:
      return QString::number(double(float(p.file_size) * (1.0f / 1048576.0f)), 'f', 2) + QStringLiteral(" MB");
    case COL_Captured: return to_QString(p.date_captured);
    case COL_Added: return to_QString(photo.created);
    default: return QVariant();
  }
}

QVariant PhotoGridModel::sortKey(const tl::gridphoto_t& photo, int column) const {
  const tl::photo_t& p = photo.photo;
  switch (column) {
    case COL_Size:
      if (p.width == 0 || p.height == 0) return QVariant();
      return qulonglong(uint64_t(p.width) * p.height);
    case COL_Filesize: return qulonglong(p.file_size);
    default: return display(photo, column);
  }
}

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const {
  tl::gridphoto_t* photo = photoAt(index);
  if (!photo) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return display(*photo, index.column());
    case Qt::DecorationRole:
      return index.column() == COL_Location || index.column() == COL_NameAndLocation ? location_icon(*photo)
                                                                                     : QVariant();
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    case MODELROLE_Record: return index.column() == 0 ? QVariant::fromValue(photo) : QVariant();
    case MODELROLE_SortKey: return sortKey(*photo, index.column());
    default: return QVariant();
  }
}

QVariant PhotoGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section < 0 || section >= NUM_COLUMNS || orientation == Qt::Vertical) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(k_headers[section]);
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    default: return QAbstractTableModel::headerData(section, orientation, role);
  }
}

void PhotoGridModel::photoAdded(tl::gridphoto_t*) {
  const int32_t n = int32_t(tl::array_size(tl::grid_photos(*m_grid)));
  if (n <= m_rows) return;
  beginInsertRows(QModelIndex(), m_rows, n - 1);
  m_rows = n;
  endInsertRows();
}

void PhotoGridModel::photoUpdated(tl::gridphoto_t* photo) {
  if (!photo || photo->index >= uint64_t(m_rows)) return;
  const int row = int(photo->index);
  Q_EMIT dataChanged(index(row, 0), index(row, NUM_COLUMNS - 1), {});
}

void PhotoGridModel::reset() {
  beginResetModel();
  endResetModel();
}
