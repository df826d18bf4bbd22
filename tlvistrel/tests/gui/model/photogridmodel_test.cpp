// The photo table over a real grid: its cells and location icons by photo
// state, the record in every column, the sort keys of the formatted numbers,
// the cells an update repaints, the rows a new photo appends and the place a
// photo shown again after Hide comes back to.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/base/modelroles.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/model/photogridmodel.h"
#include "modeltest.h"

using modeltest::cell;

namespace {

class PhotoModel : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;
};

}  // namespace

// Every column of a photo with its fields filled, and the columns whose
// text depends on where the photo is or what it lacks.
TEST_F(PhotoModel, CellsByPhotoState) {
  PhotoGridModel model;
  testers.watch(&model);
  EXPECT_EQ(model.columnCount(), 17);
  tl::string_set(g.local()->name, "Studio PC");
  tl::gridcamera_t* cam = g.camera("C", tl::CAMERASTATUS_Ready, g.local());
  g.rename(cam, "Left 1");
  tl::gridphoto_t* full = g.photo("IMG_0001", cam, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridnode_link_photo(*g.local(), full);
  tl::photo_t& p = full->photo;
  p.batch_num = 3;
  p.session_num = 2;
  tl::string_set(p.session_name, "Wedding");
  p.width = 6000;
  p.height = 4000;
  p.format = tl::IMAGEFORMAT_JPEG;
  tl::string_set(p.aperture, "f/5.6");
  tl::string_set(p.shutter_speed, "1/250");
  tl::string_set(p.iso, "200");
  tl::string_set(p.focal_length, "50mm");
  p.file_size = 1048576;
  tl::string_set(p.date_captured, "2024:05:01 10:11:12");
  g.updated(full);
  const std::string added = gridtest::s(full->created);
  const std::vector<std::string> expected = {
      "Local Disk", "IMG_0001.jpg",        "IMG_0001.jpg", "Left 1", "Studio PC", "3",   "2",
      "Wedding",    "6000x4000",           "JPEG",         "f/5.6",  "1/250",     "200", "50mm",
      "1.00 MB",    "2024:05:01 10:11:12", added};
  for (int c = 0; c < 17; ++c) EXPECT_EQ(cell(model, 0, c), expected[size_t(c)]) << "column " << c;

  // What a bare photo record shows: no camera, no node, no size or format,
  // an empty name showing the computed one.
  tl::gridphoto_t* bare = g.photo("IMG_0002", nullptr, tl::PHOTOLOCATION_Camera, false);
  tl::string_clear(bare->photo.name);
  tl::string_set(bare->photo.computed_name, "Wedding_0002");
  bare->photo.width = 6000;
  bare->photo.height = 0;
  bare->photo.format = tl::IMAGEFORMAT_Unknown;
  struct row_t {
    int column;
    const char* text;
  };
  const row_t blanks[] = {{0, "Camera"},  {1, "Wedding_0002"}, {2, "Wedding_0002"}, {3, "unknown"},
                          {4, "<blank>"}, {8, "<blank>"},      {9, "<blank>"},      {14, "0.00 MB"}};
  for (const row_t& row : blanks) EXPECT_EQ(cell(model, 1, row.column), row.text) << "column " << row.column;
  EXPECT_EQ(model.data(model.index(1, 5)).type(), QVariant::UInt);

  // A photo on another computer's disk, not yet here, is "Network" until
  // it has been transferred.
  bare->photo.location = tl::PHOTOLOCATION_LocalDisk;
  EXPECT_EQ(cell(model, 1, 0), "Network");
  bare->is_saved = true;
  EXPECT_EQ(cell(model, 1, 0), "Local Disk");
  // Every column holds the row's record at role 256, so activating any
  // cell finds the photo.
  for (int c = 0; c < 17; ++c)
    EXPECT_EQ(model.data(model.index(1, c), Qt::UserRole).value<tl::gridphoto_t*>(), bare) << "column " << c;
  EXPECT_EQ(model.data(model.index(1, 3), Qt::TextAlignmentRole).toInt(), 129);
  EXPECT_EQ(model.headerData(14, Qt::Horizontal).toString(), QStringLiteral("Filesize"));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Name and location"));
  EXPECT_FALSE(model.headerData(17, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
}

// The location icon of columns 0 and 2, hidden first.
TEST_F(PhotoModel, LocationIcons) {
  PhotoGridModel model;
  testers.watch(&model);
  struct row_t {
    const char* name;
    tl::photolocation_t location;
    bool saved;
    bool hidden;
    const char* icon;
  };
  const row_t table[] = {
      {"hidden on disk", tl::PHOTOLOCATION_LocalDisk, true, true, "icons:/icons/svg/location_4.svg"},
      {"hidden and deleted", tl::PHOTOLOCATION_Deleted, false, true, "icons:/icons/svg/location_4.svg"},
      {"orphaned", tl::PHOTOLOCATION_Orphaned, false, false, "icons:/icons/svg/location_3.svg"},
      {"deleted", tl::PHOTOLOCATION_Deleted, false, false, "icons:/icons/svg/location_3.svg"},
      {"on the camera", tl::PHOTOLOCATION_Camera, false, false, "icons:/icons/svg/location_2.svg"},
      {"here", tl::PHOTOLOCATION_LocalDisk, true, false, "icons:/icons/svg/location_1.svg"},
      {"on another computer", tl::PHOTOLOCATION_LocalDisk, false, false, "icons:/icons/svg/drive-network.svg"},
      {"unknown", tl::PHOTOLOCATION_Unknown, false, false, nullptr},
  };
  tl::gridphoto_t* p = g.photo("P", nullptr, tl::PHOTOLOCATION_Camera, false);
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    p->photo.location = row.location;
    p->is_saved = row.saved;
    p->photo.is_hidden = row.hidden;
    g.updated(p);
    for (int c : {0, 2}) {
      const int entry = modeltest::icon_entry(model.data(model.index(0, c), Qt::DecorationRole));
      EXPECT_EQ(entry, row.icon ? modeltest::entry_of(row.icon) : -1) << "column " << c;
    }
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DecorationRole).isValid());
  }
}

// Numbers shown as formatted text sort by the number: file sizes by bytes,
// sizes by pixel count, through a proxy sorting on the key role.
TEST_F(PhotoModel, FormattedNumbersSortByValue) {
  PhotoGridModel model;
  testers.watch(&model);
  const uint64_t bytes[] = {10 * 1048576ull, 9 * 1048576ull, 512 * 1024ull};
  const uint32_t widths[] = {100, 6000, 640};
  for (int i = 0; i < 3; ++i) {
    tl::gridphoto_t* p = g.photo("S" + std::to_string(i), nullptr, tl::PHOTOLOCATION_Camera, false);
    p->photo.file_size = bytes[i];
    p->photo.width = widths[i];
    p->photo.height = widths[i];
  }
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.setSortRole(MODELROLE_SortKey);
  testers.watch(&sorted);
  sorted.sort(14, Qt::AscendingOrder);
  EXPECT_EQ(cell(sorted, 0, 14), "0.50 MB");
  EXPECT_EQ(cell(sorted, 1, 14), "9.00 MB");
  EXPECT_EQ(cell(sorted, 2, 14), "10.00 MB");
  sorted.sort(8, Qt::AscendingOrder);
  EXPECT_EQ(cell(sorted, 0, 8), "100x100");
  EXPECT_EQ(cell(sorted, 1, 8), "640x640");
  EXPECT_EQ(cell(sorted, 2, 8), "6000x6000");
  // Elsewhere the key is the value shown; the camera's value texts and the
  // dates give numbers.
  EXPECT_EQ(model.data(model.index(0, 1), MODELROLE_SortKey), model.data(model.index(0, 1)));
  tl::gridphoto_t* p = tl::array_get(tl::grid_photos(g.grid()), 0);
  tl::string_set(p->photo.shutter_speed, "1/250");
  tl::string_set(p->photo.date_captured, "2024:05:01 10:11:12");
  EXPECT_EQ(model.data(model.index(0, 11), MODELROLE_SortKey).type(), QVariant::Double);
  EXPECT_DOUBLE_EQ(model.data(model.index(0, 11), MODELROLE_SortKey).toDouble(), 0.004);
  EXPECT_EQ(model.data(model.index(0, 15), MODELROLE_SortKey).toLongLong(), 20240501101112000LL);
}

// An update repaints only the cells it changed, one signal per run of them
// (so a view sorted by another column keeps the row where it is); a hidden
// flag or a download repaints the location cells, where the proxies'
// filters and the icon look; a new photo appends a row.
TEST_F(PhotoModel, UpdatesRepaintTheCellsTheyChanged) {
  PhotoGridModel model;
  testers.watch(&model);
  g.photo("A", nullptr, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* b = g.photo("B", nullptr, tl::PHOTOLOCATION_Camera, false);
  g.updated(b);
  using runs = std::vector<std::pair<int, int>>;
  struct row_t {
    const char* name;
    std::function<void()> change;
    runs repainted;
  };
  const std::vector<row_t> table = {
      {"nothing changed", [] {}, {}},
      {"file size", [&] { b->photo.file_size = 4096; }, {{14, 14}}},
      {"hidden", [&] { b->photo.is_hidden = true; }, {{0, 0}, {2, 2}}},
      {"renamed", [&] { tl::string_set(b->photo.name, "B2.jpg"); }, {{1, 2}}},
      {"downloaded",
       [&] {
         b->photo.location = tl::PHOTOLOCATION_LocalDisk;
         b->is_saved = true;
         b->photo.width = 6000;
         b->photo.height = 4000;
       },
       {{0, 0}, {2, 2}, {8, 8}}},
      {"turned on its side", [&] { b->photo.orientation = tl::ORIENTATION_Rotate90; }, {{8, 8}}},
      {"exposure read",
       [&] {
         tl::string_set(b->photo.aperture, "f/8");
         tl::string_set(b->photo.shutter_speed, "1/125");
         tl::string_set(b->photo.date_captured, "2024:05:01 10:11:12");
       },
       {{10, 11}, {15, 15}}},
  };
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    row.change();
    changed.clear();
    g.updated(b);
    runs got;
    for (const QList<QVariant>& args : changed) {
      EXPECT_EQ(args[0].toModelIndex().row(), 1);
      EXPECT_EQ(args[1].toModelIndex().row(), 1);
      got.emplace_back(args[0].toModelIndex().column(), args[1].toModelIndex().column());
    }
    EXPECT_EQ(got, row.repainted);
  }
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  g.photo("C", nullptr, tl::PHOTOLOCATION_Camera, false);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(model.rowCount(), 3);
  PhotoGridModel later;
  testers.watch(&later);
  EXPECT_EQ(later.rowCount(), 3);
}

// The Added column sorts by the instant each record was made, read once
// when its row came: instants in order, then a text that is none, then a
// blank; its key is that instant, or the text.
TEST_F(PhotoModel, AddedSortsByTheInstantItsRowCameWith) {
  const char* const created[] = {"20240501 10:00:00.000", "not a date", "2024:04:30 23:00:00", "",
                                 "20240501 09:59:59.999"};
  for (int i = 0; i < 5; ++i) {
    tl::gridphoto_t* p = g.photo("P" + std::to_string(i), nullptr, tl::PHOTOLOCATION_Camera, false);
    tl::string_set(p->created, created[i]);
  }
  PhotoGridModel model;
  testers.watch(&model);
  ASSERT_EQ(model.rowCount(), 5);
  std::vector<int> rows = {0, 1, 2, 3, 4};
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    return model.sortsBefore(model.index(a, PhotoGridModel::COL_Added), model.index(b, PhotoGridModel::COL_Added),
                             Qt::CaseSensitive);
  });
  EXPECT_EQ(rows, (std::vector<int>{2, 4, 0, 1, 3}));
  EXPECT_EQ(model.data(model.index(0, PhotoGridModel::COL_Added), MODELROLE_SortKey).toLongLong(), 20240501100000000LL);
  EXPECT_EQ(model.data(model.index(1, PhotoGridModel::COL_Added), MODELROLE_SortKey).toString(), "not a date");
  EXPECT_FALSE(model.data(model.index(3, PhotoGridModel::COL_Added), MODELROLE_SortKey).isValid());
  EXPECT_EQ(cell(model, 2, PhotoGridModel::COL_Added), "2024:04:30 23:00:00");
}

// A photo hidden and shown again comes back to its place among the photos
// it ties with (a shot's photos share their instant, often to the
// millisecond, and their camera's name), in either order of either column,
// hidden and shown in different orders: the order a fresh sort gives.
TEST_F(PhotoModel, APhotoShownAgainTakesItsPlaceAgain) {
  modeltest::started_app started;  // a proxy needs the application
  tl::gridcamera_t* rig = g.camera("rig", tl::CAMERASTATUS_Ready, g.local());
  tl::gridcamera_t* other = g.camera("other", tl::CAMERASTATUS_Ready, g.local());
  g.rename(rig, "D5300");
  g.rename(other, "Alpha");
  std::vector<tl::gridphoto_t*> shot;
  auto add = [&](int n, tl::gridcamera_t* cam, const char* created) {
    tl::gridphoto_t* p = g.photo("VLP_" + std::to_string(n), cam, tl::PHOTOLOCATION_LocalDisk, true);
    tl::string_set(p->created, created);
    return p;
  };
  add(35, other, "20240501 09:59:59.000");
  for (int n = 36; n <= 41; ++n) shot.push_back(add(n, rig, "20240501 10:00:00.000"));
  add(42, other, "20240501 10:00:01.000");
  PhotoGridModel model;  // reads the instants of rows made above
  testers.watch(&model);
  ASSERT_EQ(model.rowCount(), 8);
  auto names = [](const QAbstractItemModel& m) {
    std::vector<int> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(std::stoi(cell(m, r, PhotoGridModel::COL_Name).substr(4)));
    return out;
  };
  const std::vector<int> ties = {36, 37, 38, 39, 40, 41};
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct case_t {
    const char* name;
    int column;
    Qt::SortOrder order;
    std::vector<int> rows;
  };
  const std::vector<case_t> table = {
      {"added, ascending", PhotoGridModel::COL_Added, Qt::AscendingOrder, join(join({35}, ties), {42})},
      {"added, descending", PhotoGridModel::COL_Added, Qt::DescendingOrder, join(join({42}, ties), {35})},
      {"camera, ascending", PhotoGridModel::COL_Camera, Qt::AscendingOrder, join({35, 42}, ties)},
      {"camera, descending", PhotoGridModel::COL_Camera, Qt::DescendingOrder, join(ties, {35, 42})},
  };
  auto set_hidden = [&](tl::gridphoto_t* p, bool hidden) {
    p->photo.is_hidden = hidden;
    g.updated(p);
  };
  for (const case_t& c : table) {
    SCOPED_TRACE(c.name);
    FilteredPhotoModel proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);
    proxy.showHidden(false);
    proxy.sort(c.column, c.order);
    testers.watch(&proxy);
    ASSERT_EQ(names(proxy), c.rows) << "a fresh sort";
    for (tl::gridphoto_t* p : {shot[3], shot[0], shot[5]}) set_hidden(p, true);
    EXPECT_EQ(proxy.rowCount(), 5);
    for (tl::gridphoto_t* p : {shot[5], shot[3], shot[0]}) set_hidden(p, false);
    EXPECT_EQ(names(proxy), c.rows) << "shown again in another order";
    set_hidden(shot[3], true);
    set_hidden(shot[3], false);
    EXPECT_EQ(names(proxy), c.rows) << "one photo hidden and shown";
  }
}
