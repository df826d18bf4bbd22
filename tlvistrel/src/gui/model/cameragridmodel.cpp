/*
 * Presents the grid's cameras as a table, one row per camera and one column per fact, and passes
 * cell edits back to the grid. m_rows decides which cameras have a row and keeps a fingerprint of
 * each cell, so an update repaints just the cells whose fingerprint moved. Names shared by several
 * cameras are shown with a piece of the serial number; those labels are cached in m_labels,
 * refreshed on reading when stale, and compared with m_reported in a queued relabel() that tells
 * the views. Display text, sort keys and fingerprints are three readings of the same fields and
 * have to change together.
 */
#include "gui/model/cameragridmodel.h"

#include <QHash>
#include <QIcon>
#include <algorithm>

#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/modelformat.h"
#include "platformhelpers.h"
#include "resources.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridlabel.h"
#include "tl/grid/gridselection.h"

namespace {

// Indexed by section in headerData(), so the order has to follow the model's column constants.
const char* const k_headers[CameraGridModel::NUM_COLUMNS] = {
    "Status",      "Name",     "Group",     "Node",          "Make",       "Model", "Serial",  "Power",
    "USB Rate",    "Batch",    "Live View", "Aperture",      "Shutter",    "ISO",   "Exp +/-", "Quality",
    "Program",     "Metering", "WB",        "Colour Temp",   "Focus",      "Drive", "Storage", "MLU",
    "Pixel Shift", "Cards",    "Clock",     "Trigger Index", "Orientation"};

// Columns 11..24 in order; not the enumeration's order.
const tl::camerapropertytype_t k_properties[] = {
    tl::CAMERAPROPERTYTYPE_Aperture,     tl::CAMERAPROPERTYTYPE_ShutterSpeed,  tl::CAMERAPROPERTYTYPE_ISO,
    tl::CAMERAPROPERTYTYPE_Exposure,     tl::CAMERAPROPERTYTYPE_Quality,       tl::CAMERAPROPERTYTYPE_ProgramMode,
    tl::CAMERAPROPERTYTYPE_MeteringMode, tl::CAMERAPROPERTYTYPE_WhiteBalance,  tl::CAMERAPROPERTYTYPE_ColourTemperature,
    tl::CAMERAPROPERTYTYPE_FocusMode,    tl::CAMERAPROPERTYTYPE_DriveMode,     tl::CAMERAPROPERTYTYPE_Storage,
    tl::CAMERAPROPERTYTYPE_MirrorLockup, tl::CAMERAPROPERTYTYPE_PixelShiftMode};

// The prompt's range for a trigger index.
constexpr uint32_t MAX_TRIGGER_INDEX = 99999999;

QVariant status_icon(tl::camerastatus_t status) {
  switch (status) {
    case tl::CAMERASTATUS_Absent: return modelformat_icon_value(RESOURCE_CameraStatusNetworkOffline);
    case tl::CAMERASTATUS_Lost: return modelformat_icon_value(RESOURCE_CameraStatusBusy);
    case tl::CAMERASTATUS_Disconnected: return modelformat_icon_value(RESOURCE_CameraStatusOffline);
    case tl::CAMERASTATUS_Ready: return modelformat_icon_value(RESOURCE_CameraStatus);
    case tl::CAMERASTATUS_Busy: return modelformat_icon_value(RESOURCE_CameraStatusAway);
    case tl::CAMERASTATUS_Error: return modelformat_icon_value(RESOURCE_CameraStatusBusy);
    // An empty value draws no icon, for a status not listed above.
    default: return QVariant();
  }
}

// This computer's clock plus what the camera's clock is ahead of its own
// computer's, less what that computer's clock is behind ours (the grid keeps
// a node's offset as our clock minus the node's).
int64_t camera_clock_offset(const tl::gridcamera_t& camera) {
  int64_t offset = camera.camera.datetime_offset;
  // With the camera 5000 ahead of its computer and that computer 2000 behind ours (clock_offset
  // 2000), the camera is 3000 ahead of ours. Without an owning computer the camera's own offset is
  // used as it is.
  if (camera.node) offset -= camera.node->clock_offset;
  return offset;
}

// A key under which text sorts as a person reads it: every run of digits
// padded to one width, so "· 1_7" comes before "· 10".
QString natural_key(const QString& text) {
  QString key;
  key.reserve(text.size() + 16);
  for (int i = 0; i < text.size();) {
    if (!text.at(i).isDigit()) {
      key += text.at(i++);
      continue;
    }
    int end = i;
    while (end < text.size() && text.at(end).isDigit()) ++end;
    // A run such as "7" becomes "000000000007" and "10" becomes "000000000010", so comparing
    // characters puts 7 first. Runs longer than 12 digits get no padding and compare digit by
    // digit from the left.
    key += QString(std::max(0, 12 - (end - i)), QLatin1Char('0')) + text.mid(i, end - i);
    i = end;
  }
  return key;
}

// A Single selection of one camera for the length of one edit.
struct singlecamera {
  // The grid's setters for group, trigger index and properties take a selection, not a camera. The
  // destructor ends what the constructor initialised, and copying is barred so that this happens
  // once per selection.
  explicit singlecamera(tl::gridcamera_t* camera) {
    tl::gridcameraselection_init(sel);
    sel.mode = tl::CAMERASELECTION_Single;
    sel.camera = camera;
  }
  ~singlecamera() { tl::gridcameraselection_term(sel); }
  singlecamera(const singlecamera&) = delete;
  singlecamera& operator=(const singlecamera&) = delete;
  tl::gridcameraselection_t sel;
};

}  // namespace

// The order of steps matters. Cameras already in the grid are given rows first, since labels()
// covers no more than m_rows.count() rows. The labels come next, and the fingerprints last because
// they take in both the labels and the clock text.
CameraGridModel::CameraGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_rows(tl::grid_cameras(gui_grid()), NUM_COLUMNS),
      m_grid(&gui_grid()),
      m_relabelQueued(false) {
  model_register_metatypes();
  int first = 0, last = -1;
  // These rows exist before a view can be attached, so no insert signals are needed. The
  // fingerprints are left unset by the empty function, as the labels they depend on are not there
  // yet; the call at the end fills them in.
  if (m_rows.added(first, last, [](int, tl::gridcamera_t&, uint64_t*) {})) m_rows.show(last);
  const GridSignals* bridge = &gui_grid_signals();
  // Connected directly, the handlers run before the bridge's emit returns, so the camera pointer
  // is used while the signal is still being delivered.
  connect(bridge, &GridSignals::cameraAdded, this, &CameraGridModel::cameraAdded, Qt::DirectConnection);
  connect(bridge, &GridSignals::cameraUpdated, this, &CameraGridModel::cameraUpdated, Qt::DirectConnection);
  connect(bridge, &GridSignals::warningsUpdated, this, &CameraGridModel::warningsUpdated, Qt::DirectConnection);
  // Fingerprinting formats the clock into this string, so it has to be initialised before the last
  // statement below.
  tl::string_init(m_scratch);
  m_labels = labels();
  m_reported = m_labels;
  // After the labels, which the Name cells' fingerprints take in.
  m_rows.again(0, m_rows.count() - 1, fingerprinter());
}

CameraGridModel::~CameraGridModel() { tl::string_term(m_scratch); }

// Maps a column to its camera property, or to Unknown outside the property block, which callers
// use as the test for a property column. Column 13, the third of the block, gives k_properties[2],
// ISO.
tl::camerapropertytype_t CameraGridModel::columnProperty(int column) {
  if (column < FIRST_PROPERTY_COLUMN || column > LAST_PROPERTY_COLUMN) return tl::CAMERAPROPERTYTYPE_Unknown;
  return k_properties[column - FIRST_PROPERTY_COLUMN];
}

// The model is a flat table: a valid parent is a cell, and cells have no children.
int CameraGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.count(); }

int CameraGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : NUM_COLUMNS; }

// Answers null for an index that is invalid or outside the columns. The callers take null as a
// cell without a record and return their empty answer.
tl::gridcamera_t* CameraGridModel::cameraAt(const QModelIndex& index) const {
  if (!index.isValid() || index.column() < 0 || index.column() >= NUM_COLUMNS) return nullptr;
  return cameraAtRow(index.row());
}

tl::gridcamera_t* CameraGridModel::cameraAtRow(int row) const { return m_rows.at(row); }

// Gives the text of a cell, or an empty value where there is nothing to show. Facts that hold only
// for a live camera (power, batch, live view, cards, clock, properties) are blank while it is not
// connected. sortKey() uses the same conditions; a change here belongs there too, or blank cells
// would sort by a value nobody sees.
QVariant CameraGridModel::display(tl::gridcamera_t& camera, int column) const {
  const tl::camera_t& c = camera.camera;
  const bool connected = tl::grid_is_connected(&camera);
  switch (column) {
    case COL_Status: return to_QString(tl::camerastatus_to_str(c.status));
    case COL_Name: return labelText(&camera);
    case COL_Group: return to_QString(tl::camerametadatarecord_value(camera.camera.metadata).group);
    case COL_Node: return camera.node ? QVariant(to_QString(camera.node->name)) : QVariant();
    case COL_Make: return to_QString(c.make);
    case COL_Model: return to_QString(c.model);
    case COL_Serial: return to_QString(c.serial_number);
    case COL_Power: return connected ? QVariant(to_QString(camera.power_text)) : QVariant();
    case COL_UsbRate:
      // A rate of zero is shown as blank, not as 0.00, and sortKey() gives it no key to match.
      if (c.download_rate == 0.0f) return QVariant();
      tl::string_setf(m_scratch, "%.2f", double(c.download_rate));
      return to_QString(m_scratch);
    case COL_Batch: return connected ? QVariant(uint(c.batch_num)) : QVariant();
    case COL_Liveview:
      if (!connected) return QVariant();
      return c.liveview.is_enabled ? QStringLiteral("On") : QStringLiteral("Off");
    case COL_Cards: return connected ? QVariant(uint(c.num_cards)) : QVariant();
    case COL_Clock:
      if (!connected) return QVariant();
      modelformat_clock(camera_clock_offset(camera), m_scratch);
      return to_QString(m_scratch);
    case COL_TriggerIndex:
      return uint(tl::camerametadata_trigger_index(tl::camerametadatarecord_value(camera.camera.metadata)));
    case COL_Orientation:
      return to_QString(tl::orientation_to_str(
          tl::camerametadata_orientation(tl::camerametadatarecord_value(camera.camera.metadata))));
    default: {
      // Whatever is not named above is looked up as a property; a column that is none of them
      // comes out blank.
      const tl::camerapropertytype_t type = columnProperty(column);
      if (type == tl::CAMERAPROPERTYTYPE_Unknown || !connected) return QVariant();
      return to_QString(c.properties[type].value);
    }
  }
}

// Gives the value a cell is ordered by, with modelsortkey_none() wherever display() leaves the
// cell blank. Numbers get numeric keys instead of their text: a batch of 9 comes before 10, though
// "10" is the smaller text.
modelsortkey_t CameraGridModel::sortKey(tl::gridcamera_t& camera, int column) const {
  const tl::camera_t& c = camera.camera;
  const bool connected = tl::grid_is_connected(&camera);
  switch (column) {
    case COL_Status: return modelsortkey_text(tl::camerastatus_to_str(c.status));
    case COL_Name:
      // By the label shown, its serial's numbers in order; the label is not
      // worked out again here, since a key points into it.
      if (!stale(&camera) && camera.index < uint64_t(m_labels.size()))
        return modelsortkey_literal(m_labels[int(camera.index)].sortKey.constData());
      // While the labels are stale, or the camera has none, the stored name stands in, without the
      // serial tail and the padded digits.
      return modelsortkey_text(tl::camerametadatarecord_value(camera.camera.metadata).name);
    case COL_Group: return modelsortkey_text(tl::camerametadatarecord_value(camera.camera.metadata).group);
    case COL_Node: return camera.node ? modelsortkey_text(camera.node->name) : modelsortkey_none();
    case COL_Make: return modelsortkey_text(c.make);
    case COL_Model: return modelsortkey_text(c.model);
    case COL_Serial: return modelsortkey_text(c.serial_number);
    case COL_Power: return connected ? modelsortkey_value(camera.power_text) : modelsortkey_none();
    case COL_UsbRate: return c.download_rate == 0.0f ? modelsortkey_none() : modelsortkey_real(c.download_rate);
    case COL_Batch: return connected ? modelsortkey_integer(c.batch_num) : modelsortkey_none();
    case COL_Liveview:
      if (!connected) return modelsortkey_none();
      return modelsortkey_literal(c.liveview.is_enabled ? "On" : "Off");
    case COL_Cards: return connected ? modelsortkey_integer(c.num_cards) : modelsortkey_none();
    case COL_Clock:
      // The key is the number modelformat_clock() returns; the text it leaves in m_scratch is not
      // used here.
      return connected ? modelsortkey_integer(modelformat_clock(camera_clock_offset(camera), m_scratch))
                       : modelsortkey_none();
    case COL_TriggerIndex:
      return modelsortkey_integer(
          tl::camerametadata_trigger_index(tl::camerametadatarecord_value(camera.camera.metadata)));
    case COL_Orientation:
      return modelsortkey_text(tl::orientation_to_str(
          tl::camerametadata_orientation(tl::camerametadatarecord_value(camera.camera.metadata))));
    default: {
      const tl::camerapropertytype_t type = columnProperty(column);
      if (type == tl::CAMERAPROPERTYTYPE_Unknown || !connected) return modelsortkey_none();
      const tl::string_t& value = c.properties[type].value;
      // These five hold readings, so they go through the value key: plain text order would put ISO
      // "1600" before "800". The other properties are words and sort as text.
      switch (type) {
        case tl::CAMERAPROPERTYTYPE_Aperture:
        case tl::CAMERAPROPERTYTYPE_ShutterSpeed:
        case tl::CAMERAPROPERTYTYPE_ISO:
        case tl::CAMERAPROPERTYTYPE_Exposure:
        case tl::CAMERAPROPERTYTYPE_ColourTemperature: return modelsortkey_value(value);
        default: return modelsortkey_text(value);
      }
    }
  }
}

// Fills one number per column, so out needs room for NUM_COLUMNS. A new column must be given an
// entry here from every field its text depends on; a field left out means its changes do not
// repaint the cell.
void CameraGridModel::fingerprint(tl::gridcamera_t& camera, uint64_t* out) const {
  // Of the fields each cell is made of; a cell blank while the camera is not
  // connected takes that too.
  const tl::camera_t& c = camera.camera;
  const tl::camerametadata_t& meta = tl::camerametadatarecord_value(camera.camera.metadata);
  const uint64_t seed = 0x9e3779b97f4a7c15ull;
  // Mixed into the cells that go blank on disconnection. Losing the connection then changes their
  // fingerprints even when the field itself stays the same, and the cell is repainted as blank.
  const uint64_t on = modelsortkey_mix(seed, uint64_t(tl::grid_is_connected(&camera)));
  out[COL_Status] = modelsortkey_mix(seed, uint64_t(c.status));
  out[COL_Name] = modelsortkey_mix(seed, meta.name);
  // The label's serial tail changes with the other cameras' names.
  if (const label_t* l = labelOf(&camera))
    out[COL_Name] = modelsortkey_mix(out[COL_Name], l->utf8.constData(), size_t(l->utf8.size()));
  out[COL_Group] = modelsortkey_mix(seed, meta.group);
  // A camera without a computer gets the bare seed, so gaining or losing an owner shows as a
  // change.
  out[COL_Node] = camera.node ? modelsortkey_mix(seed, camera.node->name) : seed;
  out[COL_Make] = modelsortkey_mix(seed, c.make);
  out[COL_Model] = modelsortkey_mix(seed, c.model);
  out[COL_Serial] = modelsortkey_mix(seed, c.serial_number);
  out[COL_Power] = modelsortkey_mix(on, camera.power_text);
  out[COL_UsbRate] = modelsortkey_fingerprint(modelsortkey_real(c.download_rate));
  out[COL_Batch] = modelsortkey_mix(on, c.batch_num);
  out[COL_Liveview] = modelsortkey_mix(on, uint64_t(c.liveview.is_enabled));
  // Goes through columnProperty(), so the property columns keep the one mapping that display() and
  // sortKey() use.
  for (int column = FIRST_PROPERTY_COLUMN; column <= LAST_PROPERTY_COLUMN; ++column)
    out[column] = modelsortkey_mix(on, c.properties[columnProperty(column)].value);
  out[COL_Cards] = modelsortkey_mix(on, c.num_cards);
  // The clock moves by itself: its cell holds the second it shows, so each
  // refresh of the row shows the time of that refresh.
  out[COL_Clock] = modelsortkey_mix(on, uint64_t(modelformat_clock(camera_clock_offset(camera), m_scratch) / 1000));
  out[COL_TriggerIndex] = modelsortkey_mix(seed, tl::camerametadata_trigger_index(meta));
  out[COL_Orientation] = modelsortkey_mix(seed, uint64_t(tl::camerametadata_orientation(meta)));
}

// Orders two cells of one column for a sorting view. With one record missing, the row that has a
// record comes first; with both missing the answer is false either way round, which keeps the
// order strict, as sorting requires.
bool CameraGridModel::sortsBefore(const QModelIndex& left, const QModelIndex& right, Qt::CaseSensitivity cs) const {
  tl::gridcamera_t* a = cameraAt(left);
  tl::gridcamera_t* b = cameraAt(right);
  // A row without a record sorts last, as a blank cell does.
  if (!a || !b) return a != nullptr;
  // The left cell's column serves both sides, as a view sorts by one column at a time.
  const int column = left.column();
  return modelsortkey_compare(sortKey(*a, column), sortKey(*b, column), cs) < 0;
}

QVariant CameraGridModel::data(const QModelIndex& index, int role) const {
  tl::gridcamera_t* camera = cameraAt(index);
  if (!camera) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return display(*camera, index.column());
    case Qt::EditRole:
      // An edit starts from the stored name, not the shown label.
      if (index.column() == COL_Name) return to_QString(tl::camerametadatarecord_value(camera->camera.metadata).name);
      return display(*camera, index.column());
    case Qt::DecorationRole: return index.column() == COL_Status ? status_icon(camera->camera.status) : QVariant();
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    // The record is given for any column of the row, so a reader holding just the column-0 index
    // can get at the camera.
    case MODELROLE_Record: return QVariant::fromValue(camera);
    case MODELROLE_SortKey: return modelsortkey_variant(sortKey(*camera, index.column()));
    default: return QVariant();
  }
}

// Tells which column headers carry a warning sign, from the warnings the grid keeps.
// warningsUpdated() refreshes sections 0 to LAST_PROPERTY_COLUMN; a warning added for a later
// column needs that range widened.
bool CameraGridModel::headerWarning(int section) const {
  const tl::gridwarnings_t& w = tl::grid_get_warnings(*m_grid);
  switch (section) {
    case COL_Status: return w.camera_lost;
    case COL_Power: return w.battery_low;
    case COL_Batch: return w.batch_mismatch;
    case COL_Liveview: return w.liveview_mismatch;
    default: {
      const tl::camerapropertytype_t type = columnProperty(section);
      return type != tl::CAMERAPROPERTYTYPE_Unknown && w.property_mismatch[type];
    }
  }
}

QVariant CameraGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers get nothing, so rows show no numbers from this model.
  if (section < 0 || section >= NUM_COLUMNS || orientation == Qt::Vertical) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(k_headers[section]);
    case Qt::DecorationRole:
      if (headerWarning(section)) return modelformat_icon_value(RESOURCE_Exclamation);
      return QAbstractTableModel::headerData(section, orientation, role);
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    default: return QAbstractTableModel::headerData(section, orientation, role);
  }
}

// Decides which cells can be edited. setData() asks this same method, so the view and a direct
// call follow one rule. Name, group and trigger index are editable even while the camera is not
// connected; a property needs a connection and a camera that reports it writeable.
Qt::ItemFlags CameraGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  tl::gridcamera_t* camera = cameraAt(index);
  if (!camera) return f;
  const int column = index.column();
  bool editable = false;
  if (column == COL_Name || column == COL_Group || column == COL_TriggerIndex) {
    editable = true;
  } else if (column == COL_Node) {
    // A camera no computer owns has no node name to edit.
    editable = camera->node != nullptr;
  } else {
    const tl::camerapropertytype_t type = columnProperty(column);
    editable = type != tl::CAMERAPROPERTYTYPE_Unknown && tl::grid_is_connected(camera) &&
               camera->camera.properties[type].is_writeable;
  }
  return editable ? f | Qt::ItemIsEditable : f;
}

// Sends an edit to the grid. It answers false, with nothing sent, for a missing camera, another
// role, a cell that flags() does not make editable, or empty text, so a name or group cannot be
// cleared by editing its cell.
bool CameraGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  tl::gridcamera_t* camera = cameraAt(index);
  if (!camera || role != Qt::EditRole) return false;
  // What cannot be edited in the view cannot be edited here either.
  if (!(flags(index) & Qt::ItemIsEditable)) return false;
  const QString text = value.toString();
  if (text.isEmpty()) return false;
  const int column = index.column();
  tl::string_scope s;
  string_set(s, text);
  singlecamera single(camera);
  tl::grid_t& grid = *m_grid;
  if (column == COL_Name) {
    tl::grid_rename_camera(grid, camera, s);
  } else if (column == COL_Group) {
    tl::grid_set_camera_group(grid, single.sel, s);
  } else if (column == COL_Node) {
    tl::grid_rename_node(grid, camera->node, s);
  } else if (column == COL_TriggerIndex) {
    uint32_t trigger = 0;
    // Text that does not parse as a whole number within the limit is refused before the grid is
    // called.
    if (!modelformat_parse_whole(text, MAX_TRIGGER_INDEX, trigger)) return false;
    tl::grid_set_camera_trigger_index(grid, single.sel, trigger);
  } else {
    const tl::camerapropertytype_t type = columnProperty(column);
    if (type == tl::CAMERAPROPERTYTYPE_Unknown) return false;
    tl::grid_set_property(grid, single.sel, type, s);
  }
  // The parameter index hides the method of that name, hence the explicit this.
  const QModelIndex cell = this->index(index.row(), column);
  // An empty role list tells the views that any role may have changed, the sort key included.
  Q_EMIT dataChanged(cell, cell, {});
  return true;
}

// Adds the rows m_rows finds to be new; the signal's camera is not needed for that. Qt wants the
// row count to change between begin and end, so show() stands there. The labels are then reworked,
// since a newcomer may share its name with a camera already shown.
void CameraGridModel::cameraAdded(tl::gridcamera_t*) {
  int first = 0, last = 0;
  if (!m_rows.added(first, last, fingerprinter())) return;
  beginInsertRows(QModelIndex(), first, last);
  m_rows.show(last);
  endInsertRows();
  queueRelabel();
}

// Does two separate jobs: queues a relabel when this camera's name or serial no longer matches its
// label, and repaints the row's changed cells when the flags touch something shown. The first can
// be needed without the second, so it comes before the early return.
void CameraGridModel::cameraUpdated(tl::gridcamera_t* camera, uint32_t flags) {
  if (!camera) return;
  const bool repaint = flags & REFRESH_MASK;
  // Its own Name cell is repainted below when its label changed; the others'
  // come with the relabel.
  if ((flags & (tl::CAMERAUPDATEFLAG_Status | tl::CAMERAUPDATEFLAG_Metadata | tl::CAMERAUPDATEFLAG_DeviceInfo)) &&
      stale(camera))
    queueRelabel();
  if (!repaint) return;
  const int row = m_rows.rowOf(camera);
  // A camera that has no row yet has nothing to repaint.
  if (row < 0) return;
  uint64_t now[NUM_COLUMNS];
  // Must stay after the stale() test above. The Name fingerprint goes through labelOf(), which
  // replaces stale labels; run first, it would make stale() answer false, and the other cameras of
  // that name would not be relabelled.
  fingerprint(*camera, now);
  // One repaint per run of changed cells: a run that does not hold a
  // view's sort column leaves the row where it is in that view.
  m_rows.repaint(row, now, [&](int first, int last) { Q_EMIT dataChanged(index(row, first), index(row, last), {}); });
}

// Ends at the last property column because headerWarning() knows no warning for the columns after
// it.
void CameraGridModel::warningsUpdated() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, LAST_PROPERTY_COLUMN); }

// Makes the views read everything anew and drop their indexes and selection. Rows, labels and
// fingerprints stay as they are.
void CameraGridModel::reset() {
  beginResetModel();
  endResetModel();
}

// ---- [SECTION] Labels ---------------------------------------------------------------------------

namespace {

const tl::string_t& stored_name(tl::gridcamera_t& camera) {
  return tl::camerametadatarecord_value(camera.camera.metadata).name;
}

}  // namespace

// Gives the camera's label, working all of them out again first if they are stale. m_reported is
// left alone, so relabel() can still see what the views have not been told. The pointer reaches
// into m_labels and holds until the labels are next replaced.
const CameraGridModel::label_t* CameraGridModel::labelOf(tl::gridcamera_t* camera) const {
  if (!camera) return nullptr;
  if (stale(camera)) m_labels = labels();
  return camera->index < uint64_t(m_labels.size()) ? &m_labels[int(camera->index)] : nullptr;
}

QByteArray CameraGridModel::label(tl::gridcamera_t* camera) const {
  const label_t* l = labelOf(camera);
  if (l) return l->utf8;
  // A camera without a label entry is known by its stored name, and a null camera by empty text.
  return camera ? QByteArray(tl::string_cstr(stored_name(*camera))) : QByteArray();
}

QString CameraGridModel::labelText(tl::gridcamera_t* camera) const {
  const label_t* l = labelOf(camera);
  if (l) return l->shown;
  return camera ? to_QString(stored_name(*camera)) : QString();
}

// Tells whether the cached labels can still serve this camera, which must not be null. It compares
// the number of labels and this camera's own name and serial; a rename of another camera is
// noticed when that camera is asked about or updated.
bool CameraGridModel::stale(tl::gridcamera_t* camera) const {
  const int rows = std::min(m_rows.count(), int(tl::array_size(tl::grid_cameras(*m_grid))));
  if (rows != m_labels.size()) return true;
  // A camera beyond the labelled rows would gain nothing from a recomputation, so it does not
  // count as stale.
  if (camera->index >= uint64_t(rows)) return false;
  // Most updates change neither: two comparisons and done.
  const label_t& l = m_labels[int(camera->index)];
  return l.name != tl::string_cstr(stored_name(*camera)) || l.serial != tl::string_cstr(camera->camera.serial_number);
}

// Works out every label in three passes: collect names and serials, add a serial tail to each name
// held by two or more cameras, then derive the UTF-8 text and sort key. With cameras Left, Left
// and Right, both Left rows are given tails and Right stays as it is.
QVector<CameraGridModel::label_t> CameraGridModel::labels() const {
  const tl::array_t<tl::gridcamera_t*>& cameras = tl::grid_cameras(*m_grid);
  // The smaller of the two counts, so a camera in the grid that has no row yet is left out and
  // array reads stay within bounds.
  const int rows = std::min(m_rows.count(), int(tl::array_size(cameras)));
  QVector<label_t> out(rows);
  // Keyed by the exact bytes of the name: "Left" and "left" are different names and get no tails.
  QHash<QByteArray, QVector<int>> byName;
  for (int r = 0; r < rows; ++r) {
    tl::gridcamera_t* c = tl::array_get(cameras, uint64_t(r));
    // A null entry keeps an empty label and joins no group, so the positions of the others still
    // match their rows.
    if (!c) continue;
    out[r].name = QByteArray(tl::string_cstr(stored_name(*c)));
    out[r].serial = QByteArray(tl::string_cstr(c->camera.serial_number));
    out[r].shown = QString::fromUtf8(out[r].name);
    byName[out[r].name].append(r);
  }
  for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
    const QVector<int>& same = it.value();
    if (same.size() < 2) continue;
    tl::stringarray_scope serials;
    tl::stringarray_scope tails;
    // Appended in the order of same, so tail i below belongs to row same[i].
    for (int r : same) tl::stringarray_append(serials, out[r].serial.constData());
    tl::gridlabel_serial_tails(serials, tails);
    for (int i = 0; i < same.size(); ++i) {
      const tl::string_t& tail = tl::stringarray_get(tails, size_t(i));
      if (tl::string_not_empty(tail))
        out[same[i]].shown += QString::fromUtf8(tl::GRIDLABEL_SEPARATOR) + to_QString(tail);
    }
  }
  for (label_t& l : out) {
    // Derived after the tails were added, as both have to include them.
    l.utf8 = l.shown.toUtf8();
    l.sortKey = natural_key(l.shown).toUtf8();
  }
  return out;
}

// Recomputes the labels and tells the views what changed. It compares with m_reported, not with
// the old m_labels, because labelOf() may already have refreshed those without telling anyone.
void CameraGridModel::relabel() {
  m_labels = labels();
  const int reported = int(std::min(m_labels.size(), m_reported.size()));
  bool changed = false;
  for (int r = 0; r < reported; ++r) {
    if (m_reported[r].shown == m_labels[r].shown) continue;
    changed = true;
    Q_EMIT dataChanged(index(r, COL_Name), index(r, COL_Name), {});
  }
  // Rows added since were read as they came; a later camera of their name may
  // have lengthened their label.
  if (m_labels.size() > reported) {
    // With 3 rows reported and 5 now, rows 3 and 4 are repainted in one signal. They count as a
    // label change only if one shows more than its plain name.
    Q_EMIT dataChanged(index(reported, COL_Name), index(int(m_labels.size()) - 1, COL_Name), {});
    for (int r = reported; r < m_labels.size() && !changed; ++r)
      changed = m_labels[r].shown != QString::fromUtf8(m_labels[r].name);
  }
  // Taken over after the comparisons, so the next run starts from what the views now know.
  m_reported = m_labels;
  if (changed) Q_EMIT labelsChanged();
}

// Gathers requests into one relabel() on the next turn of the event loop: ten cameras added in a
// row cost one pass over the labels, not ten.
void CameraGridModel::queueRelabel() {
  if (m_relabelQueued) return;
  m_relabelQueued = true;
  // With this as the context object, Qt drops the queued call if the model is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before relabel(), so a change caused by its signals can queue another run.
        m_relabelQueued = false;
        relabel();
      },
      Qt::QueuedConnection);
}
