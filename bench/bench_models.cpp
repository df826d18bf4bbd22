// The photo table model and its filter proxy over 10,000 grid photos, in
// one GUIApplication on Qt's offscreen platform, each against the plain Qt
// way of doing the same:
//
//   PhotoModelReset       the photo model reset and every cell (17 columns)
//                         read back as display text; against
//   StandardModelReset    a bare QStandardItemModel holding the same texts,
//                         reset and read the same way.
//   PhotoUpdateBurst      10,000 photo updates published by the grid, each
//                         repainting its row through a FilteredPhotoModel;
//                         against
//   StandardUpdateBurst   the same 10,000 row repaints of the bare model
//                         through a plain QSortFilterProxyModel.
//   ProxyFilterPass       one filter pass of the photo proxy over the 10,000
//                         rows (a switch that refilters to the same rows);
//   ProxyFilterToggle     the same with the hidden photos shown, then hidden
//                         again (1,429 scattered rows come and go); each
//                         against
//   PlainFilterLoop       the proxy's own test applied to tl::grid_photos in
//                         a plain loop.
#include <benchmark/benchmark.h>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/guicontext.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/model/photogridmodel.h"
#include "guibench.h"
#include "logic.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"

namespace {

constexpr int PHOTOS = 10000;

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
FilteredPhotoModel* g_test = nullptr;  // its switches and test only: no source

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

void setup() {
  guibench::private_home();
  guibench::quiet_context(g_ctx);
  tl::grid_init(g_grid);
  make_photos();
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
}

void teardown() {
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
  for (auto _ : state) {
    for (tl::gridphoto_t* p : photos) tl::gridtask_photo_updated(g_grid, p, false);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tl::array_size(photos)));
  state.counters["proxy_rows"] = g_photoProxy->rowCount();
}

void StandardUpdateBurst(benchmark::State& state) {
  const int rows = g_standard->rowCount();
  for (auto _ : state) {
    for (int r = 0; r < rows; ++r) g_standard->repaintRow(r);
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

BENCHMARK(PhotoModelReset)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardModelReset)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoUpdateBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardUpdateBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(ProxyFilterPass)->Unit(benchmark::kMillisecond);
BENCHMARK(ProxyFilterToggle)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFilterLoop)->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("photo model reset, every cell read, 10,000 photos, over a bare QStandardItemModel", "PhotoModelReset",
               "StandardModelReset");
TL_BENCH_RATIO("10,000 photo updates through the photo proxy, over a bare model's row repaints through a plain proxy",
               "PhotoUpdateBurst", "StandardUpdateBurst");
TL_BENCH_RATIO("photo proxy filter pass over 10,000 rows, over the same test in a plain loop", "ProxyFilterPass",
               "PlainFilterLoop");
TL_BENCH_RATIO("photo proxy showing and hiding 1,429 hidden photos of 10,000, over the same test in a plain loop",
               "ProxyFilterToggle", "PlainFilterLoop");

}  // namespace
