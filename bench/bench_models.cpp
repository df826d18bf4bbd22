// The photo table model and its filter proxy over 10,000 grid photos, in
// one GUIApplication on Qt's offscreen platform, each against the plain Qt
// way of doing the same:
//
//   PhotoModelReset       the photo model reset and every cell (17 columns)
//                         read back as display text; against
//   StandardModelReset    a bare QStandardItemModel holding the same texts,
//                         reset and read the same way.
//   PhotoUpdateBurst      10,000 photo updates published by the grid, each
//                         changing a shown field (the aperture), so each
//                         repaints its row through a FilteredPhotoModel, and
//                         the tick after them; against
//   StandardUpdateBurst   the same 10,000 row repaints of the bare model
//                         through a plain QSortFilterProxyModel, and the
//                         same tick.
//   ProxyFilterPass       one filter pass of the photo proxy over the 10,000
//                         rows (a switch that refilters to the same rows);
//   ProxyFilterToggle     the same with the hidden photos shown, then hidden
//                         again (1,429 scattered rows come and go); each
//                         against
//   PlainFilterLoop       the proxy's own test applied to tl::grid_photos in
//                         a plain loop.
//   PhotoModelResetSorted the photo model reset and read as above, with
//                         one more proxy, sorted by Added as the Photos tab
//                         sorts; against
//   StandardSortedReset   the bare model of the same texts and sort keys,
//                         behind a plain proxy and a plain one sorted by the
//                         same column.
//   PhotoUpdateSorted     10,000 photo updates that each change one shown
//                         field (the file size), with that sorted proxy, and
//                         the tick after them; against
//   StandardUpdateSorted  the same cell of that bare model set, behind its
//                         two proxies, and the same tick.
//   CameraModelReset      the camera model of 128 cameras reset with one
//                         more camera proxy, sorted by Serial as the Cameras
//                         tab sorts, and every cell read back; against
//   StandardCameraReset   a bare QStandardItemModel of the same texts behind
//                         a plain proxy sorted by the same column.
//   CameraUpdateSorted    128 cameras' battery levels published by the grid
//                         with that camera proxy, and the tick after; against
//   StandardCameraUpdate  the Power cell of each row of the bare model set,
//                         and the same tick.
//
// The application builds its main window, so the tabs', docks' and
// display's proxies take every change too; the baselines have one or two
// plain proxies, so the sorted ratios hold those proxies' cost as well. A
// tick is the application's tick signals and the events they leave (the
// views' layouts and paints), where a burst's work lands in the program.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/model/photogridmodel.h"
#include "guibench.h"
#include "logic.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridtask.h"

namespace {

constexpr int PHOTOS = 10000;
constexpr int CAMERAS = 128;
constexpr int PHOTO_COLUMN_Filesize = 14;
constexpr int PHOTO_COLUMN_Added = 16;
constexpr int CAMERA_COLUMN_Serial = 6;
constexpr int CAMERA_COLUMN_Power = 7;

// The bare model with its reset and repaint within reach.
class standard_model : public QStandardItemModel {
 public:
  void reset() {
    beginResetModel();
    endResetModel();
  }
  void repaintRow(int row) { Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1), {}); }
};

appcontext_t g_ctx{nullptr};
GUIApplication* g_app = nullptr;
tl::grid_t g_grid;
standard_model* g_standard = nullptr;
QSortFilterProxyModel* g_standardProxy = nullptr;
FilteredPhotoModel* g_photoProxy = nullptr;
FilteredPhotoModel* g_test = nullptr;        // its switches and test only: no source
standard_model* g_sortedStandard = nullptr;  // the photos' texts and sort keys
QSortFilterProxyModel* g_sortedPlainProxy = nullptr;
QSortFilterProxyModel* g_sortedProxy = nullptr;
FilteredCameraModel* g_cameraSorted = nullptr;  // as the Cameras tab sorts
standard_model* g_cameraStandard = nullptr;
QSortFilterProxyModel* g_cameraProxy = nullptr;

void make_photos() {
  for (int i = 0; i < PHOTOS; ++i) {
    tl::gridphoto_t* p = guibench::session_photo(g_grid, i);
    if (!p) continue;
    tl::photo_t& ph = p->photo;
    ph.location = i % 3 == 0 ? tl::PHOTOLOCATION_Camera : tl::PHOTOLOCATION_LocalDisk;
    ph.is_image = i % 10 != 0;
    ph.is_hidden = i % 7 == 0;
    p->is_saved = ph.location == tl::PHOTOLOCATION_LocalDisk;
  }
}

// A rig of one model, ready, on battery, its exposure set.
void make_cameras() {
  for (int i = 0; i < CAMERAS; ++i) {
    tl::string_scope key;
    tl::string_setf(key, "Nikon|D5300|BENCH_%03d", i);
    tl::gridcamera_t* c = tl::grid_find_camera(g_grid, key, true);
    if (!c) continue;
    tl::camera_t& cam = c->camera;
    cam.status = tl::CAMERASTATUS_Ready;
    tl::string_set(cam.make, "Nikon");
    tl::string_set(cam.model, "D5300");
    // Serials in an order of their own, so the sorted proxy moves rows.
    tl::string_setf(cam.serial_number, "BENCH_%03d", (i * 37) % CAMERAS);
    cam.power.source = tl::CAMERAPOWERSOURCE_Battery;
    cam.power.level = 50 + i % 50;
    tl::string_setf(c->power_text, "%d %%", int(cam.power.level));
    tl::string_set(cam.properties[tl::CAMERAPROPERTYTYPE_Aperture].value, "5.6");
    tl::string_set(cam.properties[tl::CAMERAPROPERTYTYPE_ShutterSpeed].value, "1/125");
    tl::string_set(cam.properties[tl::CAMERAPROPERTYTYPE_ISO].value, "200");
    tl::string_set(cam.properties[tl::CAMERAPROPERTYTYPE_Exposure].value, "0.0");
  }
}

// The model's texts and sort keys in a bare model.
template <typename M>
standard_model* copy_model(M& from) {
  standard_model* to = new standard_model;
  to->setColumnCount(from.columnCount());
  for (int r = 0; r < from.rowCount(); ++r) {
    QList<QStandardItem*> row;
    for (int c = 0; c < from.columnCount(); ++c) {
      const QModelIndex index = from.index(r, c);
      QStandardItem* item = new QStandardItem(index.data().toString());
      item->setData(index.data(MODELROLE_SortKey), MODELROLE_SortKey);
      row.append(item);
    }
    to->appendRow(row);
  }
  return to;
}

QSortFilterProxyModel* sorted_proxy(standard_model* model, int column) {
  QSortFilterProxyModel* proxy = new QSortFilterProxyModel;
  proxy->setSortRole(MODELROLE_SortKey);
  proxy->setDynamicSortFilter(true);
  proxy->setSourceModel(model);
  proxy->sort(column, Qt::AscendingOrder);
  return proxy;
}

void setup() {
  guibench::private_home();
  guibench::quiet_context(g_ctx);
  tl::grid_init(g_grid);
  make_photos();
  make_cameras();
  g_app = guibench::start_app(g_ctx, g_grid);
  g_photoProxy = new FilteredPhotoModel(nullptr);
  g_photoProxy->showHidden(false);
  g_test = new FilteredPhotoModel(nullptr);
  g_test->setSourceModel(nullptr);
  // The same texts in the bare model.
  PhotoGridModel& photos = *g_app->getPhotoGridModel();
  g_standard = new standard_model;
  g_standard->setColumnCount(photos.columnCount());
  for (int r = 0; r < photos.rowCount(); ++r) {
    QList<QStandardItem*> row;
    for (int c = 0; c < photos.columnCount(); ++c) row.append(new QStandardItem(photos.index(r, c).data().toString()));
    g_standard->appendRow(row);
  }
  g_standardProxy = new QSortFilterProxyModel;
  g_standardProxy->setSourceModel(g_standard);
  g_sortedStandard = copy_model(photos);
  g_sortedPlainProxy = new QSortFilterProxyModel;
  g_sortedPlainProxy->setSourceModel(g_sortedStandard);
  g_sortedProxy = sorted_proxy(g_sortedStandard, PHOTO_COLUMN_Added);
  g_cameraStandard = copy_model(*g_app->getCameraGridModel());
  g_cameraProxy = sorted_proxy(g_cameraStandard, CAMERA_COLUMN_Serial);
  g_cameraSorted = new FilteredCameraModel(nullptr);
  g_cameraSorted->setDynamicSortFilter(true);
  g_cameraSorted->sort(CAMERA_COLUMN_Serial, Qt::AscendingOrder);
}

void teardown() {
  delete g_cameraSorted;
  delete g_cameraProxy;
  delete g_cameraStandard;
  delete g_sortedPlainProxy;
  delete g_sortedProxy;
  delete g_sortedStandard;
  delete g_standardProxy;
  delete g_standard;
  delete g_test;
  delete g_photoProxy;
  g_app->release();
  appcontext_logic(g_ctx)->gui = nullptr;
  delete g_app;
  g_app = nullptr;
  gui_set_grid(nullptr);
  tl::grid_term(g_grid);
  appcontext_term(g_ctx);
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

// What a burst leaves for the program's next tick: the tick signals (the
// docks follow the rows there) and the views' posted layouts and paints.
void tick() {
  g_app->handleUpdate();
  QCoreApplication::processEvents();
}

template <typename M>
int64_t read_every_cell(M& model) {
  int64_t chars = 0;
  const int rows = model.rowCount(), columns = model.columnCount();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) chars += model.data(model.index(r, c), Qt::DisplayRole).toString().size();
  return chars;
}

void PhotoModelReset(benchmark::State& state) {
  PhotoGridModel& model = *g_app->getPhotoGridModel();
  for (auto _ : state) {
    model.reset();
    benchmark::DoNotOptimize(read_every_cell(model));
  }
  state.counters["rows"] = model.rowCount();
}

void StandardModelReset(benchmark::State& state) {
  for (auto _ : state) {
    g_standard->reset();
    benchmark::DoNotOptimize(read_every_cell(*g_standard));
  }
  state.counters["rows"] = g_standard->rowCount();
}

void PhotoUpdateBurst(benchmark::State& state) {
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(g_grid);
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    for (tl::gridphoto_t* p : photos) {
      tl::string_set(p->photo.aperture, wide ? "f/4" : "f/5.6");
      tl::gridtask_photo_updated(g_grid, p, false);
    }
    tick();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tl::array_size(photos)));
  state.counters["proxy_rows"] = g_photoProxy->rowCount();
}

void StandardUpdateBurst(benchmark::State& state) {
  const int rows = g_standard->rowCount();
  for (auto _ : state) {
    for (int r = 0; r < rows; ++r) g_standard->repaintRow(r);
    tick();
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["proxy_rows"] = g_standardProxy->rowCount();
}

// A switch that keeps the rows: the filter's test over every row and the
// proxy's pass.
void ProxyFilterPass(benchmark::State& state) {
  for (auto _ : state) {
    g_photoProxy->showVideos(true);
    benchmark::DoNotOptimize(g_photoProxy->rowCount());
  }
  state.counters["proxy_rows"] = g_photoProxy->rowCount();
}

// The hidden photos (every seventh) shown and hidden again: the proxy also
// inserts or removes 1,429 scattered rows, which is Qt's share.
void ProxyFilterToggle(benchmark::State& state) {
  bool hidden = false;
  for (auto _ : state) {
    hidden = !hidden;
    g_photoProxy->showHidden(hidden);
    benchmark::DoNotOptimize(g_photoProxy->rowCount());
  }
  g_photoProxy->showHidden(false);
  state.counters["proxy_rows"] = g_photoProxy->rowCount();
}

void PlainFilterLoop(benchmark::State& state) {
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(g_grid);
  bool hidden = false;
  for (auto _ : state) {
    hidden = !hidden;
    g_test->showHidden(hidden);
    int accepted = 0;
    for (tl::gridphoto_t* p : photos) accepted += g_test->accepts(*p);
    benchmark::DoNotOptimize(accepted);
  }
}

// A proxy sorted by Added as the Photos tab sorts, beside the filter-only
// one, for the benchmarks that measure sorting.
struct sorted_photos {
  FilteredPhotoModel proxy{nullptr};
  sorted_photos() {
    proxy.showHidden(false);
    proxy.setDynamicSortFilter(true);
    proxy.sort(PHOTO_COLUMN_Added, Qt::AscendingOrder);
  }
};

void PhotoModelResetSorted(benchmark::State& state) {
  sorted_photos sorted;
  PhotoGridModel& model = *g_app->getPhotoGridModel();
  for (auto _ : state) {
    model.reset();
    benchmark::DoNotOptimize(read_every_cell(model));
  }
  state.counters["proxy_rows"] = sorted.proxy.rowCount();
}

void StandardSortedReset(benchmark::State& state) {
  for (auto _ : state) {
    g_sortedStandard->reset();
    benchmark::DoNotOptimize(read_every_cell(*g_sortedStandard));
  }
  state.counters["proxy_rows"] = g_sortedProxy->rowCount();
}

// Each photo's file size grows by a byte (a download that finished with
// the real size), then the grid publishes the photo.
void PhotoUpdateSorted(benchmark::State& state) {
  sorted_photos sorted;
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(g_grid);
  for (auto _ : state) {
    for (tl::gridphoto_t* p : photos) {
      p->photo.file_size += 1;
      tl::gridtask_photo_updated(g_grid, p, false);
    }
    tick();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tl::array_size(photos)));
}

void StandardUpdateSorted(benchmark::State& state) {
  const int rows = g_sortedStandard->rowCount();
  qulonglong size = 8000000;
  for (auto _ : state) {
    ++size;
    for (int r = 0; r < rows; ++r) {
      QStandardItem* item = g_sortedStandard->item(r, PHOTO_COLUMN_Filesize);
      item->setData(QString::number(double(size) / 1048576.0, 'f', 2) + QStringLiteral(" MB"), Qt::DisplayRole);
    }
    tick();
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["proxy_rows"] = g_sortedProxy->rowCount();
}

void CameraModelReset(benchmark::State& state) {
  CameraGridModel& model = *g_app->getCameraGridModel();
  for (auto _ : state) {
    model.reset();
    benchmark::DoNotOptimize(read_every_cell(model));
  }
  state.counters["rows"] = model.rowCount();
}

void StandardCameraReset(benchmark::State& state) {
  for (auto _ : state) {
    g_cameraStandard->reset();
    benchmark::DoNotOptimize(read_every_cell(*g_cameraStandard));
  }
  state.counters["rows"] = g_cameraStandard->rowCount();
}

void CameraUpdateSorted(benchmark::State& state) {
  const tl::array_t<tl::gridcamera_t*>& cameras = tl::grid_cameras(g_grid);
  for (auto _ : state) {
    for (tl::gridcamera_t* c : cameras) {
      c->camera.power.level = c->camera.power.level % 100 + 1;
      tl::string_setf(c->power_text, "%d %%", int(c->camera.power.level));
      tl::gridtask_camera_updated(g_grid, c, tl::CAMERAUPDATEFLAG_Power, 0, 0, false);
    }
    tick();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tl::array_size(cameras)));
}

void StandardCameraUpdate(benchmark::State& state) {
  const int rows = g_cameraStandard->rowCount();
  int level = 0;
  for (auto _ : state) {
    level = level % 100 + 1;
    for (int r = 0; r < rows; ++r)
      g_cameraStandard->item(r, CAMERA_COLUMN_Power)
          ->setData(QString::number(level) + QStringLiteral(" %"), Qt::DisplayRole);
    tick();
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["proxy_rows"] = g_cameraProxy->rowCount();
}

BENCHMARK(PhotoModelReset)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardModelReset)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoUpdateBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardUpdateBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(ProxyFilterPass)->Unit(benchmark::kMillisecond);
BENCHMARK(ProxyFilterToggle)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFilterLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoModelResetSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardSortedReset)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoUpdateSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardUpdateSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(CameraModelReset)->Unit(benchmark::kMicrosecond);
BENCHMARK(StandardCameraReset)->Unit(benchmark::kMicrosecond);
BENCHMARK(CameraUpdateSorted)->Unit(benchmark::kMicrosecond);
BENCHMARK(StandardCameraUpdate)->Unit(benchmark::kMicrosecond);

TL_BENCH_RATIO("photo model reset, every cell read, 10,000 photos, over a bare QStandardItemModel", "PhotoModelReset",
               "StandardModelReset");
TL_BENCH_RATIO(
    "photo model reset through the photo proxies, one sorted by Added, every cell read, 10,000 photos, over a "
    "bare QStandardItemModel behind the same plain proxies",
    "PhotoModelResetSorted", "StandardSortedReset", 2.5);
TL_BENCH_RATIO("10,000 photo updates through the photo proxy, over a bare model's row repaints through a plain proxy",
               "PhotoUpdateBurst", "StandardUpdateBurst");
TL_BENCH_RATIO("photo proxy filter pass over 10,000 rows, over the same test in a plain loop", "ProxyFilterPass",
               "PlainFilterLoop");
TL_BENCH_RATIO("photo proxy showing and hiding 1,429 hidden photos of 10,000, over the same test in a plain loop",
               "ProxyFilterToggle", "PlainFilterLoop");
TL_BENCH_RATIO(
    "10,000 photo updates of one shown field through the photo proxies, one sorted by Added, over the bare "
    "model's cell set behind the same plain proxies",
    "PhotoUpdateSorted", "StandardUpdateSorted", 2.0);
TL_BENCH_RATIO(
    "camera model reset through a camera proxy sorted by Serial, every cell read, 128 cameras, over a bare "
    "QStandardItemModel behind a plain sorted proxy",
    "CameraModelReset", "StandardCameraReset", 2.5);
TL_BENCH_RATIO(
    "128 cameras' power updates through a camera proxy sorted by Serial, over the bare model's cell set behind "
    "a plain sorted proxy",
    "CameraUpdateSorted", "StandardCameraUpdate", 2.0);

}  // namespace
