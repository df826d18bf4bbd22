/*
 * Turns the grid's photo list into table cells, sort keys and change notices. Additions and
 * updates arrive through the grid's signals: an addition reads the new records' fingerprints and
 * instants before the rows are inserted, an update compares fresh fingerprints with the stored
 * ones to choose which cells to repaint. Display text, sort key and fingerprint are three separate
 * switches or lists over the same columns, so a change to what a cell shows has to be carried
 * through all three. Between holdRows() and showHeldRows() additions are left unread in the grid's
 * list, and ending the hold picks them up together.
 */
#include "gui/model/photogridmodel.h"

#include <QIcon>

#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/modelformat.h"
#include "platformhelpers.h"
#include "resources.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"

namespace {

// Indexed by the COL_ constants, so the order here must follow theirs. An entry left out would not
// fail to compile; it would leave a null pointer at the end.
const char* const k_photo_headers[PhotoGridModel::NUM_COLUMNS] = {
    "Location", "Name",         "Name and location", "Camera",
    "Node",     "Batch",        "Session Number",    "Session Name",
    "Size",     "Format",       "Aperture",          "Shutter Speed",
    "ISO",      "Focal Length", "Filesize",          "Captured",
    "Added"};

// Hidden wins over the location, so a hidden photo shows the same icon wherever it is stored. A
// LocalDisk photo that is not saved gets the network drive, matching the "Network" text of
// display() and sortKey().
QVariant location_icon(const tl::gridphoto_t& photo) {
  if (photo.photo.is_hidden) return modelformat_icon_value(RESOURCE_Location4);
  switch (photo.photo.location) {
    case tl::PHOTOLOCATION_Orphaned:
    case tl::PHOTOLOCATION_Deleted: return modelformat_icon_value(RESOURCE_Location3);
    case tl::PHOTOLOCATION_Camera: return modelformat_icon_value(RESOURCE_Location2);
    case tl::PHOTOLOCATION_LocalDisk:
      return modelformat_icon_value(photo.is_saved ? RESOURCE_Location1 : RESOURCE_DriveNetwork);
    default: return QVariant();
  }
}

// The decimal digits of `value` at `out`; the end of them.
char* put_decimal(char* out, uint32_t value) {
  // Ten digits hold the largest uint32_t, 4294967295. Digits come out lowest first and are copied
  // back reversed: 6000 is stored as 0, 0, 0, 6 and written as "6000". The do loop lets 0 still
  // give one digit. No terminator is written, so the caller must use the returned end.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Falls back to the computed name when the photo has none of its own. The result refers into the
// record, so it must not outlive it.
const tl::string_t& shown_name(const tl::gridphoto_t& photo) {
  return tl::string_is_empty(photo.photo.name) ? photo.photo.computed_name : photo.photo.name;
}

}  // namespace

PhotoGridModel::PhotoGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_rows(tl::grid_photos(gui_grid()), NUM_COLUMNS),
      m_grid(&gui_grid()),
      m_held(false) {
  model_register_metatypes();
  // An empty range until readRows() fills it. Rows the grid already holds are shown without insert
  // signals, since no view can be attached to a model still under construction.
  int first = 0, last = -1;
  if (readRows(first, last)) m_rows.show(last);
  const GridSignals* bridge = &gui_grid_signals();
  // Direct connections run the slots inside the emitting call, so the record passed is the one the
  // grid is reporting at that moment.
  connect(bridge, &GridSignals::photoAdded, this, &PhotoGridModel::photoAdded, Qt::DirectConnection);
  connect(bridge, &GridSignals::photoUpdated, this, &PhotoGridModel::photoUpdated, Qt::DirectConnection);
  // Connected once, here: a camera model that appears later would not be heard.
  if (const CameraGridModel* cameras = gui_camera_model())
    connect(cameras, &CameraGridModel::labelsChanged, this, &PhotoGridModel::cameraLabelsChanged);
}

PhotoGridModel::~PhotoGridModel() = default;

// Counts the rows shown, which can be fewer than the grid's photos during a hold. A valid parent
// has no children because this is a flat table.
int PhotoGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.count(); }

int PhotoGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : NUM_COLUMNS; }

// Checks the column here and leaves the row to photoAtRow(). Callers must be ready for null.
tl::gridphoto_t* PhotoGridModel::photoAt(const QModelIndex& index) const {
  if (!index.isValid() || index.column() < 0 || index.column() >= NUM_COLUMNS) return nullptr;
  return photoAtRow(index.row());
}

tl::gridphoto_t* PhotoGridModel::photoAtRow(int row) const { return m_rows.at(row); }

QVariant PhotoGridModel::display(const tl::gridphoto_t& photo, int column) const {
  const tl::photo_t& p = photo.photo;
  switch (column) {
    case COL_Location:
      // LocalDisk alone does not say which computer has the file; without is_saved the cell reads
      // "Network".
      if (p.location == tl::PHOTOLOCATION_LocalDisk && !photo.is_saved) return QStringLiteral("Network");
      return m_texts[COL_Location].text(tl::photolocation_to_str(p.location));
    case COL_Name:
    case COL_NameAndLocation: return to_QString(shown_name(photo));
    case COL_Camera:
      if (!photo.camera) return QStringLiteral("unknown");
      // As the camera lists show it: identical bodies apart.
      if (const CameraGridModel* cameras = gui_camera_model()) return cameras->labelText(photo.camera);
      // Without a camera model there are no labels, so the name from the camera's own metadata
      // stands in.
      return to_QString(tl::camerametadatarecord_value(photo.camera->camera.metadata).name);
    case COL_Node: return photo.node ? QVariant(m_texts[COL_Node].text(photo.node->name)) : QVariant();
    case COL_Batch: return uint(p.batch_num);
    case COL_SessionNum: return uint(p.session_num);
    case COL_SessionName: return m_texts[COL_SessionName].text(p.session_name);
    case COL_Size: {
      // A size with either side unknown is a blank cell rather than "0x0"; sortKey() gives it no
      // key under the same test.
      if (p.width == 0 || p.height == 0) return QVariant();
      // One text made at once: every cell of the table is read on a reset.
      char text[24];
      // At most 10 digits, an 'x' and 10 more digits make 21 characters, which fit in the 24 of
      // the buffer.
      char* end = put_decimal(text, p.width);
      *end++ = 'x';
      end = put_decimal(end, p.height);
      return QString::fromLatin1(text, int(end - text));
    }
    case COL_Format:
      if (p.format == tl::IMAGEFORMAT_Unknown) return QVariant();
      return m_texts[COL_Format].text(tl::imageformat_to_str(p.format));
    case COL_Aperture: return m_texts[COL_Aperture].text(p.aperture);
    case COL_ShutterSpeed: return m_texts[COL_ShutterSpeed].text(p.shutter_speed);
    case COL_ISO: return m_texts[COL_ISO].text(p.iso);
    case COL_FocalLength: return m_texts[COL_FocalLength].text(p.focal_length);
    case COL_Filesize: {
      // Bytes over 1048576 with two decimals: 26214400 bytes read "25.00 MB". The sort key uses
      // the exact byte count, so files that show the same text can still be ordered.
      QString text = QString::number(double(float(p.file_size) * (1.0f / 1048576.0f)), 'f', 2);
      text += QLatin1String(" MB");
      return text;
    }
    case COL_Captured: return to_QString(p.date_captured);
    case COL_Added: return to_QString(photo.created);
    default: return QVariant();
  }
}

// Must agree with display() on which cells are blank or carry a fixed word, or rows would sort by
// something other than what they show.
modelsortkey_t PhotoGridModel::sortKey(const tl::gridphoto_t& photo, int column) const {
  const tl::photo_t& p = photo.photo;
  switch (column) {
    case COL_Location:
      if (p.location == tl::PHOTOLOCATION_LocalDisk && !photo.is_saved) return modelsortkey_literal("Network");
      return modelsortkey_text(tl::photolocation_to_str(p.location));
    case COL_Name:
    case COL_NameAndLocation: return modelsortkey_name(shown_name(photo));
    case COL_Camera:
      if (!photo.camera) return modelsortkey_literal("unknown");
      return modelsortkey_text(tl::camerametadatarecord_value(photo.camera->camera.metadata).name);
    case COL_Node: return photo.node ? modelsortkey_text(photo.node->name) : modelsortkey_none();
    case COL_Batch: return modelsortkey_integer(p.batch_num);
    case COL_SessionNum: return modelsortkey_integer(p.session_num);
    case COL_SessionName: return modelsortkey_text(p.session_name);
    case COL_Size:
      if (p.width == 0 || p.height == 0) return modelsortkey_none();
      // Sorts by pixel count. Widening before the product matters: 70000 x 70000 is 4900000000,
      // past what 32 bits hold.
      return modelsortkey_integer(int64_t(uint64_t(p.width) * p.height));
    case COL_Format:
      if (p.format == tl::IMAGEFORMAT_Unknown) return modelsortkey_none();
      return modelsortkey_text(tl::imageformat_to_str(p.format));
    case COL_Aperture: return modelsortkey_value(p.aperture);
    case COL_ShutterSpeed: return modelsortkey_value(p.shutter_speed);
    case COL_ISO: return modelsortkey_value(p.iso);
    case COL_FocalLength: return modelsortkey_value(p.focal_length);
    case COL_Filesize: return modelsortkey_integer(int64_t(p.file_size));
    case COL_Captured: return modelsortkey_datetime(p.date_captured);
    case COL_Added: {
      int64_t instant = 0;
      // Uses the stored instant when there is one; otherwise the key is made again from the
      // record's text.
      return addedInstant(photo, instant) ? modelsortkey_integer(instant) : modelsortkey_datetime(photo.created);
    }
    default: return modelsortkey_none();
  }
}

bool PhotoGridModel::addedInstant(const tl::gridphoto_t& photo, int64_t& out) const {
  // The record's index serves as its row in m_added. Comparing in 64 bits before the cast keeps a
  // large index from being narrowed into a valid one.
  if (photo.index >= uint64_t(m_added.size())) return false;
  out = m_added[int(photo.index)];
  return out != ADDED_TEXT;
}

bool PhotoGridModel::readRows(int& first, int& last) {
  const int rows = int(tl::array_size(tl::grid_photos(*m_grid)));
  // Grown before the callback writes to m_added[r]. It never shrinks, so instants already read
  // stay in place.
  if (rows > m_added.size()) m_added.resize(rows);
  return m_rows.added(first, last, [this](int r, const tl::gridphoto_t& p, uint64_t* out) {
    fingerprint(p, out);
    const modelsortkey_t key = modelsortkey_datetime(p.created);
    // A key that is not a number is stored as ADDED_TEXT, which makes addedInstant() return false
    // and sends the comparison to the full key.
    m_added[r] = key.kind == modelsortkey_t::INTEGER ? key.integer : ADDED_TEXT;
  });
}

// Writes every one of the NUM_COLUMNS entries, so callers may pass an uninitialised array. A field
// that affects a cell but is missing here would change without a repaint.
void PhotoGridModel::fingerprint(const tl::gridphoto_t& photo, uint64_t* out) const {
  // Of the fields each cell is made of; the location cells also take what
  // the proxies filter by (a change of any refilters the row) and the icon,
  // the size the shape the display counts.
  const tl::photo_t& p = photo.photo;
  const uint64_t seed = 0x9e3779b97f4a7c15ull;
  // Packs the location in the low bits with flags from bit 8 up, which assumes location values
  // below 256. A location of 2, saved, not hidden and an image gives 2 + 256 + 1024 = 1282.
  const uint64_t state =
      uint64_t(p.location) | uint64_t(photo.is_saved) << 8 | uint64_t(p.is_hidden) << 9 | uint64_t(p.is_image) << 10;
  const uint64_t name = modelsortkey_mix(seed, shown_name(photo));
  out[COL_Location] = modelsortkey_mix(seed, state);
  out[COL_Name] = name;
  // Chained from the name's hash, so a change of either the name or the state alters it.
  out[COL_NameAndLocation] = modelsortkey_mix(name, state);
  out[COL_Camera] =
      photo.camera ? modelsortkey_mix(seed, tl::camerametadatarecord_value(photo.camera->camera.metadata).name) : seed;
  out[COL_Node] = photo.node ? modelsortkey_mix(seed, photo.node->name) : seed;
  out[COL_Batch] = modelsortkey_mix(seed, p.batch_num);
  out[COL_SessionNum] = modelsortkey_mix(seed, p.session_num);
  out[COL_SessionName] = modelsortkey_mix(seed, p.session_name);
  // Width and height sit in separate halves, so turning 6000x4000 into 4000x6000 repaints the cell
  // although the pixel count, and so the sort key, is the same.
  out[COL_Size] = modelsortkey_mix(modelsortkey_mix(seed, uint64_t(p.width) << 32 | p.height), uint64_t(p.orientation));
  out[COL_Format] = modelsortkey_mix(seed, uint64_t(p.format));
  out[COL_Aperture] = modelsortkey_mix(seed, p.aperture);
  out[COL_ShutterSpeed] = modelsortkey_mix(seed, p.shutter_speed);
  out[COL_ISO] = modelsortkey_mix(seed, p.iso);
  out[COL_FocalLength] = modelsortkey_mix(seed, p.focal_length);
  out[COL_Filesize] = modelsortkey_mix(seed, p.file_size);
  out[COL_Captured] = modelsortkey_mix(seed, p.date_captured);
  out[COL_Added] = modelsortkey_mix(seed, photo.created);
}

bool PhotoGridModel::sortsBefore(const QModelIndex& left, const QModelIndex& right, Qt::CaseSensitivity cs,
                                 Qt::SortOrder order) const {
  const tl::gridphoto_t* a = photoAt(left);
  const tl::gridphoto_t* b = photoAt(right);
  // A row without a record sorts last, as a blank cell does.
  if (!a || !b) return a != nullptr;
  const int column = left.column();
  // The Photos tab's own order, straight from the instants read once.
  int64_t x = 0, y = 0;
  int c = 0;
  // Taken when both rows have a stored instant; if either lacks one, both go through sortKey() so
  // that like is compared with like.
  if (column == COL_Added && addedInstant(*a, x) && addedInstant(*b, y))
    c = x < y ? -1 : x > y ? 1 : 0;
  else
    c = modelsortkey_compare(sortKey(*a, column), sortKey(*b, column), cs);
  if (c != 0) return c < 0;
  // A shot's photos often share their instant to the millisecond. A proxy
  // puts a row that comes back after the rows it ties with, unless ties are
  // ordered; a descending proxy asks with its arguments swapped.
  return order == Qt::AscendingOrder ? a->index < b->index : a->index > b->index;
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
    // The whole name, for a cell too narrow to show it.
    case Qt::ToolTipRole:
      // Goes through display() so that the tip and the cell have the same text.
      return index.column() == COL_Name || index.column() == COL_NameAndLocation ? display(*photo, index.column())
                                                                                 : QVariant();
    case MODELROLE_Record: return QVariant::fromValue(photo);
    case MODELROLE_SortKey: return modelsortkey_variant(sortKey(*photo, index.column()));
    default: return QVariant();
  }
}

QVariant PhotoGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Tested before the header table is indexed. Vertical headers are blank, so rows carry no
  // numbers.
  if (section < 0 || section >= NUM_COLUMNS || orientation == Qt::Vertical) return QVariant();
  switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(k_photo_headers[section]);
    case Qt::TextAlignmentRole: return ALIGN_LEFT_VCENTER;
    default: return QAbstractTableModel::headerData(section, orientation, role);
  }
}

// A flag, not a count: holds do not nest, and the first showHeldRows() ends them all.
void PhotoGridModel::holdRows() { m_held = true; }

void PhotoGridModel::showHeldRows() {
  // Cleared first, since photoAdded() returns at once while it is set.
  m_held = false;
  photoAdded(nullptr);
}

// The argument is ignored: the grid's list is read for whatever lies beyond the rows shown, which
// is why showHeldRows() can pass null and one call can insert many rows.
void PhotoGridModel::photoAdded(tl::gridphoto_t*) {
  if (m_held) return;
  int first = 0, last = 0;
  if (!readRows(first, last)) return;
  // The row count may change only between the begin and end calls, so readRows() has prepared
  // everything before this and show() raises the count after it.
  beginInsertRows(QModelIndex(), first, last);
  m_rows.show(last);
  endInsertRows();
}

void PhotoGridModel::photoUpdated(tl::gridphoto_t* photo) {
  const int row = m_rows.rowOf(photo);
  // A photo without a row has no cell to repaint.
  if (row < 0) return;
  uint64_t now[NUM_COLUMNS];
  fingerprint(*photo, now);
  // One repaint per run of changed cells: a run that does not hold a
  // view's sort column leaves the row where it is in that view.
  m_rows.repaint(row, now, [&](int first, int last) { Q_EMIT dataChanged(index(row, first), index(row, last), {}); });
}

// Repaints the whole column without consulting fingerprints, because those cover the camera's
// metadata name and not its label. With no rows, rows - 1 would be no valid index.
void PhotoGridModel::cameraLabelsChanged() {
  const int rows = m_rows.count();
  if (rows > 0) Q_EMIT dataChanged(index(0, COL_Camera), index(rows - 1, COL_Camera), {});
}

// Makes views read every cell again; the rows shown and their stored instants are kept.
void PhotoGridModel::reset() {
  beginResetModel();
  endResetModel();
}
