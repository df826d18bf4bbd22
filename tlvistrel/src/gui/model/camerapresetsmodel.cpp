/*
 * Shows the presets list as a table whose cells are read from the list on demand; the model itself
 * keeps just a row count and the state of a removal in progress. The list's client callbacks
 * arrive through three plain functions and become row insertions, repaints and row removals. The
 * row count can run one behind the list while a removal is under way, and presetAt bridges that
 * gap.
 */
#include "gui/model/camerapresetsmodel.h"

#include "appcontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/modelformat.h"
#include "platformhelpers.h"

namespace {

// Indexed by column like k_fields below: column 3 is "ISO" here and &camerapreset_t::iso there.
// Adding or moving a column means changing both tables alike, and NUM_COLUMNS with their length.
const char* const k_preset_headers[CameraPresetsModel::NUM_COLUMNS] = {
    "Name",          "Aperture",    "Shutter Speed", "ISO",        "Exposure +/-", "Quality",       "Metering Mode",
    "White Balance", "Colour Temp", "Focus Mode",    "Drive Mode", "Storage",      "Mirror Lockup", "Pixel Shift"};

// Column by column, the preset's texts.
tl::string_t camerapreset_t::*const k_fields[CameraPresetsModel::NUM_COLUMNS] = {
    &camerapreset_t::name,          &camerapreset_t::aperture,      &camerapreset_t::shutter_speed,
    &camerapreset_t::iso,           &camerapreset_t::exposure,      &camerapreset_t::quality,
    &camerapreset_t::metering_mode, &camerapreset_t::white_balance, &camerapreset_t::colour_temp,
    &camerapreset_t::focus_mode,    &camerapreset_t::drive_mode,    &camerapreset_t::storage,
    &camerapreset_t::mirror_lockup, &camerapreset_t::pixel_shift};

// `user` is the model pointer handed to presetsclient_initialise in the constructor.
void on_added(void* user, camerapreset_t* preset) { static_cast<CameraPresetsModel*>(user)->presetAdded(preset); }
void on_updated(void* user, camerapreset_t* preset) { static_cast<CameraPresetsModel*>(user)->presetUpdated(preset); }
void on_removed(void* user, camerapreset_t* preset) { static_cast<CameraPresetsModel*>(user)->presetRemoved(preset); }

presets_t* context_presets() {
  appcontext_scope ctx;
  return appcontext_presets(ctx);
}

}  // namespace

CameraPresetsModel::CameraPresetsModel(QObject* parent)
    : QAbstractTableModel(parent), m_rows(0), m_presets(context_presets()), m_removing(nullptr), m_removingIndex(0) {
  model_register_metatypes();
  // Set before registering, because presetAdded and presetRemoved work from this count.
  m_rows = int32_t(presets_num(*m_presets));
  presetsclient_initialise(*m_presets, m_client, this, on_added, on_updated, on_removed);
}

// The client holds `this` as its user pointer, so it must be released before the model is gone.
CameraPresetsModel::~CameraPresetsModel() { presetsclient_release(*m_presets, m_client); }

int CameraPresetsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int CameraPresetsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : NUM_COLUMNS; }

camerapreset_t* CameraPresetsModel::presetAt(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.column() >= NUM_COLUMNS ||
      index.row() >= m_rows)
    return nullptr;
  // With four presets and index 1 being removed, m_rows is 3: row 0 reads entry 0, row 1 entry 2
  // and row 2 entry 3. Once the list has dropped the preset, entry 1 is another record and the
  // shift ends by itself.
  uint64_t i = uint64_t(index.row());
  const uint64_t n = presets_num(*m_presets);
  // The removed preset still listed: the rows after it lie one further on.
  if (m_removing && m_removingIndex < n && presets_get(*m_presets, m_removingIndex) == m_removing &&
      i >= m_removingIndex)
    ++i;
  if (i >= n) return nullptr;
  return presets_get(*m_presets, i);
}

QVariant CameraPresetsModel::data(const QModelIndex& index, int role) const {
  camerapreset_t* preset = presetAt(index);
  if (!preset) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return to_QString(preset->*k_fields[index.column()]);
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    case MODELROLE_Record: return QVariant::fromValue(preset);
    default: return QVariant();
  }
}

QVariant CameraPresetsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section < 0 || section >= NUM_COLUMNS || orientation == Qt::Vertical) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(k_preset_headers[section]);
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    default: return QAbstractTableModel::headerData(section, orientation, role);
  }
}

void CameraPresetsModel::presetAdded(camerapreset_t*) {
  // Any later change comes after a removal has finished.
  m_removing = nullptr;
  const int32_t n = int32_t(presets_num(*m_presets));
  // Inserts whatever the list has beyond the known rows: with m_rows 3 and n 5, rows 3 and 4 in
  // one step. A count already covered adds nothing.
  if (n <= m_rows) return;
  beginInsertRows(QModelIndex(), m_rows, n - 1);
  m_rows = n;
  endInsertRows();
}

void CameraPresetsModel::presetUpdated(camerapreset_t* preset) {
  m_removing = nullptr;
  if (!preset || preset->index >= uint64_t(m_rows)) return;
  const int row = int(preset->index);
  // The empty role list tells views that every role may have changed.
  Q_EMIT dataChanged(index(row, 0), index(row, NUM_COLUMNS - 1), {});
}

void CameraPresetsModel::presetRemoved(camerapreset_t* preset) {
  m_removing = nullptr;
  if (!preset || preset->index >= uint64_t(m_rows)) return;
  const int row = int(preset->index);
  beginRemoveRows(QModelIndex(), row, row);
  // The count and the removal state must both be in place before endRemoveRows, since views read
  // the remaining rows from within it.
  --m_rows;
  m_removing = preset;
  m_removingIndex = preset->index;
  endRemoveRows();
}
