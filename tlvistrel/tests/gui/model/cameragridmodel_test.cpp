// The camera table over a real grid: rows that follow the camera list, the
// cells of each column by camera state, the header warnings, the edits and
// the requests they post, and which update words repaint a row. Qt's model
// tester watches every model here.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktoptest.h"
#include "gui/base/gridsignals.h"
#include "gui/base/modelroles.h"
#include "gui/dialog/warningdialog.h"
#include "gui/model/cameragridmodel.h"
#include "modeltest.h"
#include "platformhelpers.h"
#include "tl/camera/camerafield.h"
#include "tl/core/time.h"
#include "tl/grid/gridmsg.h"

using modeltest::cell;

namespace {

class CameraModel : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;

  // A camera with every field the table shows filled in.
  tl::gridcamera_t* full_camera(const std::string& key, tl::camerastatus_t status, tl::gridnode_t* owner) {
    tl::gridcamera_t* c = g.camera(key, status, owner);
    tl::camera_t& cam = c->camera;
    tl::string_set(cam.make, "Nikon");
    tl::string_set(cam.model, "D850");
    tl::string_set(cam.serial_number, ("SN-" + key).c_str());
    tl::string_set(c->power_text, "Battery 80%");
    cam.batch_num = 4;
    cam.num_cards = 2;
    cam.liveview.is_enabled = true;
    for (unsigned t = 0; t < tl::CAMERA_NUM_PROPERTIES; ++t) {
      tl::string_set(cam.properties[t].value, tl::camerapropertytype_to_str(tl::camerapropertytype_t(t)));
      cam.properties[t].is_writeable = true;
    }
    g.rename(c, "Cam " + key);
    tl::camerametadatarecord_set_group(c->camera.metadata, gridtest::text("Left"));
    tl::camerametadatarecord_set_trigger_index(c->camera.metadata, 7);
    tl::camerametadatarecord_set_orientation(c->camera.metadata, tl::ORIENTATION_Rotate90);
    return c;
  }
};

}  // namespace

// A grid without cameras gives no rows; each new camera appends its row, a
// callback with nothing new appends nothing, and one append catches up with
// every camera made since (here one made inside another's announcement).
TEST_F(CameraModel, RowsFollowTheCameraList) {
  CameraGridModel model;
  testers.watch(&model);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 29);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  tl::gridcamera_t* first = g.camera("A", tl::CAMERASTATUS_Ready);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 0);
  model.cameraAdded(first);
  EXPECT_EQ(inserted.count(), 1);

  // An observer that hears before a model makes a camera when it hears of
  // one: that model hears of the second before it has seen the first.
  bool made = false;
  const QMetaObject::Connection maker = QObject::connect(&gui_grid_signals(), &GridSignals::cameraAdded, [&] {
    if (made) return;
    made = true;
    g.camera("C", tl::CAMERASTATUS_Ready);
  });
  CameraGridModel late;
  testers.watch(&late);
  QSignalSpy lateInserted(&late, &QAbstractItemModel::rowsInserted);
  g.camera("B", tl::CAMERASTATUS_Ready);
  QObject::disconnect(maker);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(late.rowCount(), 3);
  ASSERT_EQ(lateInserted.count(), 1);
  EXPECT_EQ(lateInserted[0][1].toInt(), 1);
  EXPECT_EQ(lateInserted[0][2].toInt(), 2);
  // Built over a grid that has cameras, it starts with their rows.
  CameraGridModel again;
  testers.watch(&again);
  EXPECT_EQ(again.rowCount(), 3);
}

// Every column of a disconnected camera, a connected one without an owner,
// and the blanks and flags that follow from each.
TEST_F(CameraModel, CellsByCameraState) {
  CameraGridModel model;
  testers.watch(&model);
  tl::gridnode_t* local = g.local();
  tl::string_set(local->name, "Studio PC");
  tl::gridcamera_t* off = full_camera("D", tl::CAMERASTATUS_Disconnected, local);
  off->camera.download_rate = 2.5f;
  tl::gridcamera_t* on = full_camera("R", tl::CAMERASTATUS_Ready, nullptr);
  on->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].is_writeable = false;
  const std::string blank = "<blank>";
  // Columns 11..24 show the property of the header map, in that order.
  const std::vector<std::string> properties = {
      "Aperture",     "ShutterSpeed",      "ISO",       "Exposure",  "Quality", "ProgramMode",  "MeteringMode",
      "WhiteBalance", "ColourTemperature", "FocusMode", "DriveMode", "Storage", "MirrorLockup", "PixelShiftMode"};
  struct row_t {
    int column;
    std::string disconnected;
    std::string connected;
    bool editable_off;
    bool editable_on;
  };
  std::vector<row_t> table = {
      {0, "Disconnected", "Ready", false, false},
      {1, "Cam D", "Cam R", true, true},
      {2, "Left", "Left", true, true},
      {3, "Studio PC", blank, true, false},  // no owning node: no node to rename
      {4, "Nikon", "Nikon", false, false},
      {5, "D850", "D850", false, false},
      {6, "SN-D", "SN-R", false, false},
      {7, blank, "Battery 80%", false, false},
      {8, "2.50", blank, false, false},  // a rate of exactly 0 is blank
      {9, blank, "4", false, false},
      {10, blank, "On", false, false},
      {25, blank, "2", false, false},
      {27, "7", "7", true, true},
      {28, "Rotate90", "Rotate90", false, false},
  };
  for (int col = 11; col <= 24; ++col)
    table.push_back({col, blank, properties[size_t(col - 11)], false, col != 13});  // ISO is not writeable
  ASSERT_EQ(model.rowCount(), 2);
  for (const row_t& row : table) {
    SCOPED_TRACE(row.column);
    EXPECT_EQ(cell(model, 0, row.column), row.disconnected);
    EXPECT_EQ(cell(model, 1, row.column), row.connected);
    EXPECT_EQ(cell(model, 0, row.column, Qt::EditRole), row.disconnected);
    EXPECT_EQ(bool(model.flags(model.index(0, row.column)) & Qt::ItemIsEditable), row.editable_off);
    EXPECT_EQ(bool(model.flags(model.index(1, row.column)) & Qt::ItemIsEditable), row.editable_on);
    EXPECT_EQ(model.data(model.index(1, row.column), Qt::TextAlignmentRole).toInt(), 129);
    EXPECT_EQ(model.data(model.index(1, row.column), Qt::DecorationRole).isValid(), row.column == 0);
  }
  EXPECT_EQ(cell(model, 0, 26), blank);
  EXPECT_NE(cell(model, 1, 26), blank);
  for (int c = 0; c < 29; ++c) {
    const tl::camerapropertytype_t t = CameraGridModel::columnProperty(c);
    EXPECT_EQ(t == tl::CAMERAPROPERTYTYPE_Unknown ? std::string() : gridtest::s(tl::camerapropertytype_to_str(t)),
              c >= 11 && c <= 24 ? properties[size_t(c - 11)] : std::string());
  }
  // Role 256 of every column is the record, under its registered name (a
  // view that shows or activates any cell finds its camera); the USB rate
  // sorts on its number.
  for (int c = 0; c < 29; ++c) {
    const QVariant record = model.data(model.index(1, c), Qt::UserRole);
    EXPECT_EQ(record.userType(), QMetaType::type("tl::gridcamera_t *")) << "column " << c;
    EXPECT_EQ(record.value<tl::gridcamera_t*>(), on) << "column " << c;
  }
  EXPECT_EQ(model.data(model.index(0, 8), MODELROLE_SortKey).type(), QVariant::Double);
  EXPECT_DOUBLE_EQ(model.data(model.index(0, 8), MODELROLE_SortKey).toDouble(), 2.5);
  // Out of range: blank, base flags, nothing set.
  EXPECT_FALSE(model.data(model.index(2, 0)).isValid());
  EXPECT_FALSE(model.data(QModelIndex()).isValid());
  EXPECT_FALSE(model.flags(QModelIndex()) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.setData(QModelIndex(), QStringLiteral("x")));
}

// The status text and icon by status: Unknown has its name and no icon.
TEST_F(CameraModel, StatusIcons) {
  CameraGridModel model;
  testers.watch(&model);
  struct row_t {
    tl::camerastatus_t status;
    const char* text;
    const char* icon;
  };
  const row_t table[] = {
      {tl::CAMERASTATUS_Absent, "Absent", "icons:/icons/svg/network-status-offline.svg"},
      {tl::CAMERASTATUS_Lost, "Lost", "icons:/icons/svg/status-busy.svg"},
      {tl::CAMERASTATUS_Disconnected, "Disconnected", "icons:/icons/svg/status-offline.svg"},
      {tl::CAMERASTATUS_Ready, "Ready", "icons:/icons/svg/status.svg"},
      {tl::CAMERASTATUS_Busy, "Busy", "icons:/icons/svg/status-away.svg"},
      {tl::CAMERASTATUS_Error, "Error", "icons:/icons/svg/status-busy.svg"},
      {tl::CAMERASTATUS_Unknown, "Unknown", nullptr},
  };
  tl::gridcamera_t* c = g.camera("S", tl::CAMERASTATUS_Absent);
  for (const row_t& row : table) {
    SCOPED_TRACE(row.text);
    c->camera.status = row.status;
    g.updated(c, tl::CAMERAUPDATEFLAG_Status);
    EXPECT_EQ(cell(model, 0, 0), row.text);
    const int entry = modeltest::icon_entry(model.data(model.index(0, 0), Qt::DecorationRole));
    if (row.icon) {
      EXPECT_GE(entry, 0);
      EXPECT_STREQ(resources_path(resourceentry_t(entry)), row.icon);
    } else {
      EXPECT_EQ(entry, -1);
    }
  }
}

// Each warning flag marks its own header and no other; a change of the
// warning record repaints headers 0 to 24.
TEST_F(CameraModel, HeaderWarnings) {
  CameraGridModel model;
  testers.watch(&model);
  qRegisterMetaType<Qt::Orientation>();
  QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
  struct row_t {
    const char* name;
    void (*set)(tl::gridwarnings_t&);
    int section;
  };
  const row_t table[] = {
      {"lost", [](tl::gridwarnings_t& w) { w.camera_lost = true; }, 0},
      {"battery", [](tl::gridwarnings_t& w) { w.battery_low = true; }, 7},
      {"batch", [](tl::gridwarnings_t& w) { w.batch_mismatch = true; }, 9},
      {"live view", [](tl::gridwarnings_t& w) { w.liveview_mismatch = true; }, 10},
      {"aperture", [](tl::gridwarnings_t& w) { w.property_mismatch[tl::CAMERAPROPERTYTYPE_Aperture] = true; }, 11},
      {"white balance", [](tl::gridwarnings_t& w) { w.property_mismatch[tl::CAMERAPROPERTYTYPE_WhiteBalance] = true; },
       18},
      {"colour temperature",
       [](tl::gridwarnings_t& w) { w.property_mismatch[tl::CAMERAPROPERTYTYPE_ColourTemperature] = true; }, 19},
      {"focus", [](tl::gridwarnings_t& w) { w.property_mismatch[tl::CAMERAPROPERTYTYPE_FocusMode] = true; }, 20},
      {"drive", [](tl::gridwarnings_t& w) { w.property_mismatch[tl::CAMERAPROPERTYTYPE_DriveMode] = true; }, 21},
      {"pixel shift", [](tl::gridwarnings_t& w) { w.property_mismatch[tl::CAMERAPROPERTYTYPE_PixelShiftMode] = true; },
       24},
      {"version (not a camera header)", [](tl::gridwarnings_t& w) { w.version_mismatch = true; }, -1},
  };
  const int exclamation = modeltest::entry_of("icons:/icons/svg/exclamation.svg");
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    tl::gridwarnings_t w{};
    row.set(w);
    headers.clear();
    g.warnings(w);
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers[0][0].toInt(), int(Qt::Horizontal));
    EXPECT_EQ(headers[0][1].toInt(), 0);
    EXPECT_EQ(headers[0][2].toInt(), 24);
    for (int s = 0; s < 29; ++s) {
      const int entry = modeltest::icon_entry(model.headerData(s, Qt::Horizontal, Qt::DecorationRole));
      EXPECT_EQ(entry, s == row.section ? exclamation : -1) << "section " << s;
    }
  }
  EXPECT_EQ(model.headerData(18, Qt::Horizontal).toString(), QStringLiteral("WB"));
  EXPECT_EQ(model.headerData(20, Qt::Horizontal).toString(), QStringLiteral("Focus"));
  EXPECT_EQ(model.headerData(27, Qt::Horizontal).toString(), QStringLiteral("Trigger Index"));
  EXPECT_EQ(model.headerData(7, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 129);
  EXPECT_FALSE(model.headerData(29, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

// An edit posts its request for the one camera and changes no cell by
// itself: a property waits for the camera (the stub never answers), while a
// name, group, node name or trigger index is applied by the grid at once.
// Text that is not an accepted value posts nothing.
TEST_F(CameraModel, EditsPostTheirRequest) {
  CameraGridModel model;
  testers.watch(&model);
  tl::gridnode_t* local = g.local();
  tl::gridcamera_t* cam = full_camera("E", tl::CAMERASTATUS_Ready, local);
  tl::gridcamera_t* ownerless = full_camera("F", tl::CAMERASTATUS_Ready, nullptr);
  cam->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].is_writeable = false;
  g.net.settle();
  auto meta = [](tl::gridcamera_t* c) { return tl::camerametadatarecord_value(c->camera.metadata); };
  struct row_t {
    const char* name;
    tl::gridcamera_t* camera;
    int column;
    QVariant value;
    bool accepted;
    const char* property;                  // the SetProperty type posted, or null
    std::function<std::string()> applied;  // what the grid applied, read from the record
    const char* expected;
  };
  const std::vector<row_t> table = {
      {"name", cam, 1, QStringLiteral("Key light"), true, nullptr, [&] { return gridtest::s(meta(cam).name); },
       "Key light"},
      {"empty name", cam, 1, QString(), false, nullptr, [&] { return gridtest::s(meta(cam).name); }, "Key light"},
      {"group", cam, 2, QStringLiteral("Right"), true, nullptr, [&] { return gridtest::s(meta(cam).group); }, "Right"},
      {"node name", cam, 3, QStringLiteral("Booth"), true, nullptr, [&] { return gridtest::s(local->name); }, "Booth"},
      {"node name of no node", ownerless, 3, QStringLiteral("Nowhere"), false, nullptr,
       [&] { return gridtest::s(local->name); }, "Booth"},
      {"trigger index", cam, 27, QStringLiteral("12"), true, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "12"},
      {"trigger index as a number", cam, 27, QVariant(uint(99999999)), true, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "99999999"},
      {"trigger index with blanks", cam, 27, QStringLiteral(" 8 "), true, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "8"},
      {"trigger index not a number", cam, 27, QStringLiteral("front"), false, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "8"},
      {"trigger index negative", cam, 27, QStringLiteral("-1"), false, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "8"},
      {"trigger index too large", cam, 27, QStringLiteral("100000000"), false, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "8"},
      {"trigger index fraction", cam, 27, QStringLiteral("2.5"), false, nullptr,
       [&] { return std::to_string(meta(cam).trigger_index); }, "8"},
      {"aperture", cam, 11, QStringLiteral("f/8"), true, "Aperture", [&] { return cell(model, 0, 11); }, "Aperture"},
      {"white balance", cam, 18, QStringLiteral("Daylight"), true, "WhiteBalance", [&] { return cell(model, 0, 18); },
       "WhiteBalance"},
      {"pixel shift", cam, 24, QStringLiteral("On"), true, "PixelShiftMode", [&] { return cell(model, 0, 24); },
       "PixelShiftMode"},
      {"not writeable", cam, 13, QStringLiteral("400"), false, nullptr, [&] { return cell(model, 0, 13); }, "ISO"},
      {"status", cam, 0, QStringLiteral("Ready"), false, nullptr, [&] { return cell(model, 0, 0); }, "Ready"},
      {"orientation", cam, 28, QStringLiteral("None"), false, nullptr, [&] { return cell(model, 0, 28); }, "Rotate90"},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    const int r = int(row.camera->index);
    g.net.settle();
    {
      std::lock_guard<std::mutex> lock(g.a->stub.mutex);
      g.a->stub.requests.clear();
    }
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model.setData(model.index(r, row.column), row.value, Qt::EditRole), row.accepted);
    // The edit's own signal names the one cell; a change the grid applies
    // at once repaints what it changed when the grid publishes it.
    if (row.accepted) {
      int cell_signals = 0;
      for (const QList<QVariant>& args : changed)
        cell_signals += args[0].toModelIndex() == model.index(r, row.column) &&
                        args[1].toModelIndex() == model.index(r, row.column);
      EXPECT_GE(cell_signals, 1);
    } else {
      EXPECT_EQ(changed.count(), 0);
    }
    const std::vector<gridtest::message_t> sets = g.received(tl::GRIDMSG_SetProperty);
    if (row.property) {
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraKey), gridtest::s(row.camera->camera.key));
      EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyType), row.property);
      EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyValue),
                row.value.toString().toStdString());
    } else {
      EXPECT_TRUE(sets.empty());
    }
    if (!row.accepted) {
      size_t all = 0;
      {
        std::lock_guard<std::mutex> lock(g.a->stub.mutex);
        all = g.a->stub.requests.size();
      }
      EXPECT_EQ(all, 0u) << "a refused edit sent nothing";
    }
    EXPECT_EQ(row.applied(), row.expected);
  }
  EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
}

// Which updates repaint what: only the cells an update changed, one signal
// per run of them, so a view sorted by another column keeps the row where
// it is; an update whose word names nothing the table shows (downloads,
// events, the shutter button, power zoom) repaints nothing whatever changed.
// The clock cell changes with the time it shows, so a refresh a second
// later shows the new time. The wall clock stands still but where moved.
TEST_F(CameraModel, UpdatesRepaintTheCellsTheyChanged) {
  struct frozen_clock {
    frozen_clock() { tl::time_set_test_frozen(true); }
    ~frozen_clock() {
      tl::time_set_test_frozen(false);
      tl::time_set_test_offset(0, 0);
    }
  } clock;
  CameraGridModel model;
  testers.watch(&model);
  g.camera("U0", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* c = full_camera("U1", tl::CAMERASTATUS_Ready, nullptr);
  g.updated(c, tl::CAMERAUPDATEFLAG_Status);
  // The offset that moves the wall clock to the start of its next second.
  const int64_t now_usec = tl::time_usec();
  const int64_t next_second = (now_usec / 1000000 + 1) * 1000000 - now_usec;
  using runs = std::vector<std::pair<int, int>>;
  struct row_t {
    const char* name;
    std::function<void()> change;
    uint32_t flags;
    runs repainted;
  };
  const std::vector<row_t> table = {
      {"nothing changed", [] {}, tl::CAMERAUPDATEFLAG_Status | tl::CAMERAUPDATEFLAG_Power, {}},
      {"battery", [&] { tl::string_set(c->power_text, "45 %"); }, tl::CAMERAUPDATEFLAG_Power, {{7, 7}}},
      {"battery, word of a download",
       [&] { tl::string_set(c->power_text, "40 %"); },
       tl::CAMERAUPDATEFLAG_PendingDownload,
       {}},
      {"the same battery again", [] {}, tl::CAMERAUPDATEFLAG_Power, {{7, 7}}},
      {"the next second: the clock",
       [&] { tl::time_set_test_offset(0, next_second); },
       tl::CAMERAUPDATEFLAG_Status,
       {{26, 26}}},
      {"within that second",
       [&] { tl::time_set_test_offset(0, next_second + 500000); },
       tl::CAMERAUPDATEFLAG_Status,
       {}},
      {"ISO and white balance",
       [&] {
         tl::string_set(c->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].value, "800");
         tl::string_set(c->camera.properties[tl::CAMERAPROPERTYTYPE_WhiteBalance].value, "Daylight");
       },
       tl::CAMERAUPDATEFLAG_PropertyValue,
       {{13, 13}, {18, 18}}},
      {"name and group",
       [&] {
         g.rename(c, "Key light");
         tl::camerametadatarecord_set_group(c->camera.metadata, gridtest::text("Back"));
       },
       tl::CAMERAUPDATEFLAG_Metadata,
       {{1, 2}}},
      {"lost: every cell shown while connected goes blank",
       [&] { c->camera.status = tl::CAMERASTATUS_Lost; },
       tl::CAMERAUPDATEFLAG_Status,
       {{0, 0}, {7, 7}, {9, 26}}},
  };
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    row.change();
    changed.clear();
    g.updated(c, row.flags);
    runs got;
    for (const QList<QVariant>& args : changed) {
      EXPECT_EQ(args[0].toModelIndex().row(), 1);
      EXPECT_EQ(args[1].toModelIndex().row(), 1);
      got.emplace_back(args[0].toModelIndex().column(), args[1].toModelIndex().column());
    }
    EXPECT_EQ(got, row.repainted);
  }
}

// Cameras that carry one name are told apart by the shortest tail of their
// serials (one length for the group, lengthened past a leading separator),
// sorting with their numbers in order; what an edit starts from is the
// stored name; a rename works the labels of the other cameras out again.
TEST_F(CameraModel, RepeatedNamesCarryTheTailOfTheirSerial) {
  CameraGridModel model;
  testers.watch(&model);
  struct camera_t {
    const char *key, *name, *serial;
  };
  std::vector<tl::gridcamera_t*> cams;
  for (const camera_t& c : {camera_t{"a", "D5300", "TEST_5_17"}, camera_t{"b", "D5300", "TEST_3_117"},
                            camera_t{"c", "D5300", "TEST_1_7"}, camera_t{"d", "D850", "TEST_0_17"}}) {
    tl::gridcamera_t* cam = g.camera(c.key, tl::CAMERASTATUS_Ready);
    g.rename(cam, c.name);
    tl::string_set(cam->camera.serial_number, c.serial);
    g.updated(cam, tl::CAMERAUPDATEFLAG_Metadata | tl::CAMERAUPDATEFLAG_DeviceInfo);
    cams.push_back(cam);
  }
  auto names = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < model.rowCount(); ++r) out.push_back(cell(model, r, 1));
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"D5300 \u00b7 5_17", "D5300 \u00b7 117", "D5300 \u00b7 1_7", "D850"}));
  EXPECT_EQ(model.index(0, 1).data(Qt::EditRole).toString().toStdString(), "D5300");
  EXPECT_EQ(model.label(cams[1]).toStdString(), "D5300 \u00b7 117");
  EXPECT_LT(model.index(2, 1).data(MODELROLE_SortKey).toString(), model.index(1, 1).data(MODELROLE_SortKey).toString())
      << "\"1_7\" sorts before \"117\", numbers as numbers";

  desktoptest::process_events();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  g.rename(cams[1], "D850");
  g.updated(cams[1], tl::CAMERAUPDATEFLAG_Metadata);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"D5300 \u00b7 17", "D850 \u00b7 117", "D5300 \u00b7 1_7", "D850 \u00b7 0_17"}));
  desktoptest::process_events();
  EXPECT_GE(changed.count(), 3) << "the other cameras' labels are reported too";
  g.rename(cams[2], "Left");
  g.updated(cams[2], tl::CAMERAUPDATEFLAG_Metadata);
  EXPECT_EQ(cell(model, 0, 1), "D5300") << "a name no other camera carries";
  // An ending all serials share from a separator on tells none apart.
  for (int i : {1, 3}) {
    tl::string_set(cams[size_t(i)]->camera.serial_number, i == 1 ? "TEST_3_117@studio" : "TEST_0_17@studio");
    g.updated(cams[size_t(i)], tl::CAMERAUPDATEFLAG_DeviceInfo);
  }
  EXPECT_EQ(cell(model, 1, 1), "D850 \u00b7 117");
  EXPECT_EQ(cell(model, 3, 1), "D850 \u00b7 0_17");
}

// A rig of identical bodies connecting at once: each camera's label reads
// right as it comes, and once the burst is over every Name cell whose label
// changed is reported once, not once for every camera that came after it.
TEST_F(CameraModel, ABurstOfIdenticalBodiesIsLabelledOnce) {
  CameraGridModel model;
  testers.watch(&model);
  constexpr int RIG = 32;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  std::vector<tl::gridcamera_t*> cams;
  for (int i = 0; i < RIG; ++i) {
    tl::gridcamera_t* cam = g.camera("rig" + std::to_string(i), tl::CAMERASTATUS_Ready);
    g.rename(cam, "D5300");
    tl::string_set(cam->camera.serial_number,
                   ("TEST_" + std::to_string(i % 6) + "_" + std::to_string(i) + "@vm").c_str());
    g.updated(cam, tl::CAMERAUPDATEFLAG_Metadata | tl::CAMERAUPDATEFLAG_DeviceInfo);
    cams.push_back(cam);
  }
  EXPECT_EQ(model.label(cams[5]).toStdString(), "D5300 \u00b7 5_5");
  desktoptest::process_events();
  std::vector<int> name_signals(RIG, 0);
  for (const QList<QVariant>& args : changed) {
    const QModelIndex from = args[0].toModelIndex(), to = args[1].toModelIndex();
    if (from.column() > 1 || to.column() < 1) continue;
    for (int r = from.row(); r <= to.row(); ++r) ++name_signals[size_t(r)];
  }
  std::set<std::string> labels;
  for (int r = 0; r < RIG; ++r) {
    EXPECT_LE(name_signals[size_t(r)], 2) << "row " << r;
    labels.insert(cell(model, r, 1));
  }
  EXPECT_EQ(labels.size(), size_t(RIG)) << "every body told apart";
}

// The camera-lost popup names identical bodies as the lists do.
TEST_F(CameraModel, TheLostLineTellsIdenticalBodiesApart) {
  CameraGridModel model;
  for (const char* serial : {"TEST_5_17", "TEST_3_117"}) {
    tl::gridcamera_t* cam = g.camera(serial, tl::CAMERASTATUS_Lost);
    g.rename(cam, "D5300");
    tl::string_set(cam->camera.serial_number, serial);
    g.updated(cam, tl::CAMERAUPDATEFLAG_Metadata | tl::CAMERAUPDATEFLAG_DeviceInfo);
  }
  EXPECT_EQ(warningdialog_lost_text(g.grid()).toStdString(), "2 cameras lost: D5300, D5300");
  // Its blanks non-breaking: the line wraps between names only.
  EXPECT_EQ(warningdialog_lost_text(g.grid(), &model).toStdString(),
            "2 cameras lost: D5300\u00a0\u00b7\u00a05_17, D5300\u00a0\u00b7\u00a0117");
}

// The camera's clock: this computer's time moved by what the camera is
// ahead of its own computer and by what that computer is ahead of this one.
TEST_F(CameraModel, ClockOfACameraOnAPeer) {
  CameraGridModel model;
  testers.watch(&model);
  tl::gridnode_t* peer = g.peer("10.1.2.3");
  tl::gridcamera_t* c = g.camera("K", tl::CAMERASTATUS_Ready, peer);
  c->camera.datetime_offset = 90 * 60 * 1000;  // the camera is 1 h 30 min ahead of its computer
  peer->clock_offset = -3600 * 1000;           // that computer is 1 h ahead of this one
  const auto shown = modeltest::clock_text;
  const int64_t ahead = (90 + 60) * 60 * 1000;
  const int64_t before = tl::time_msec() + ahead;
  const std::string text = cell(model, 0, 26);
  const int64_t after = tl::time_msec() + ahead;
  EXPECT_TRUE(text == shown(before) || text == shown(after)) << text << " against " << shown(before);
  const qlonglong key = model.data(model.index(0, 26), MODELROLE_SortKey).toLongLong();
  EXPECT_GE(key, before - 1000);
  EXPECT_LE(key, tl::time_msec() + ahead);
  // Without an owner only the camera's own offset counts.
  tl::gridnode_unlink_camera(*peer, c);
  const int64_t own = tl::time_msec() + 90 * 60 * 1000;
  const std::string alone = cell(model, 0, 26);
  EXPECT_TRUE(alone == shown(own) || alone == shown(tl::time_msec() + 90 * 60 * 1000)) << alone;
}
