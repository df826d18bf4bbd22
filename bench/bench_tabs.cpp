// The Photos tab over 10,000 grid photos, in one GUIApplication on Qt's
// offscreen platform, each against a bare QTableView over a
// QStandardItemModel holding the same rows (the same texts, the same
// numeric sort keys), at the same size:
//
//   TabSortFilesize     the tab's table sorted by Filesize, ascending and
//                       descending in turn; against StandardSortFilesize.
//   TabSortAdded        the same by Added; against StandardSortAdded.
//   TabScroll           the table scrolled from top to bottom a page at a
//                       time, each page painted into an image; against
//                       StandardScroll.
#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/photogridmodel.h"
#include "gui/tab/photodbwidget.h"
#include "guibench.h"
#include "logic.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"

namespace {

constexpr int PHOTOS = 10000;
constexpr int COLUMN_Filesize = 14;
constexpr int COLUMN_Added = 16;

appcontext_t g_ctx{nullptr};
GUIApplication* g_app = nullptr;
tl::grid_t g_grid;
PhotoDBWidget* g_tab = nullptr;
QStandardItemModel* g_standard = nullptr;
QTableView* g_standardView = nullptr;

void make_photos() {
  for (int i = 0; i < PHOTOS; ++i) {
    tl::gridphoto_t* p = guibench::session_photo(g_grid, i);
    if (!p) continue;
    // Sizes and creation times in an order of their own, so each sort moves rows.
    const int shuffled = (i * 7919) % PHOTOS;
    tl::string_setf(p->created, "2024-05-01 10:%02d:%02d.%03d", shuffled / 600 % 60, shuffled / 10 % 60,
                    shuffled % 1000);
    p->photo.location = tl::PHOTOLOCATION_LocalDisk;
    p->photo.file_size = 8000000 + uint64_t((i * 104729) % PHOTOS) * 1000;
    p->is_saved = true;
  }
}

void setup() {
  guibench::private_home();
  guibench::quiet_context(g_ctx);
  tl::grid_init(g_grid);
  make_photos();
  g_app = guibench::start_app(g_ctx, g_grid);
  g_app->getWindow()->hide();
  g_tab = new PhotoDBWidget(nullptr);
  g_tab->resize(1200, 700);
  g_tab->show();
  // The same rows, texts and sort keys in the bare model.
  PhotoGridModel& photos = *g_app->getPhotoGridModel();
  g_standard = new QStandardItemModel;
  g_standard->setColumnCount(photos.columnCount());
  for (int c = 0; c < photos.columnCount(); ++c)
    g_standard->setHorizontalHeaderItem(c, new QStandardItem(photos.headerData(c, Qt::Horizontal).toString()));
  for (int r = 0; r < photos.rowCount(); ++r) {
    QList<QStandardItem*> row;
    for (int c = 0; c < photos.columnCount(); ++c) {
      const QModelIndex index = photos.index(r, c);
      QStandardItem* item = new QStandardItem(index.data().toString());
      item->setData(index.data(MODELROLE_SortKey), MODELROLE_SortKey);
      row.append(item);
    }
    g_standard->appendRow(row);
  }
  g_standard->setSortRole(MODELROLE_SortKey);
  g_standardView = new QTableView;
  g_standardView->setModel(g_standard);
  g_standardView->setSortingEnabled(true);
  g_standardView->verticalHeader()->hide();
  g_standardView->horizontalHeader()->setSectionHidden(2, true);
  g_standardView->resize(g_tab->table()->size());
  g_standardView->show();
}

void teardown() {
  delete g_standardView;
  delete g_standard;
  delete g_tab;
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

void sort_by(benchmark::State& state, QTableView& view, int column) {
  bool ascending = false;
  for (auto _ : state) {
    ascending = !ascending;
    view.sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    benchmark::DoNotOptimize(view.model()->index(0, column).data());
  }
  state.counters["rows"] = view.model()->rowCount();
}

// Top to bottom, a page at a time, each page painted before the next.
// Each page is rendered into one image, so neither view's figure depends
// on whether the offscreen platform exposed its window.
void scroll(benchmark::State& state, QTableView& view) {
  QScrollBar* bar = view.verticalScrollBar();
  QImage page(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
      bar->setValue(v);
      view.viewport()->render(&page);
      ++pages;
    }
    bar->setValue(0);
  }
  state.counters["pages"] = pages;
}

void TabSortFilesize(benchmark::State& state) { sort_by(state, *g_tab->table(), COLUMN_Filesize); }
void StandardSortFilesize(benchmark::State& state) { sort_by(state, *g_standardView, COLUMN_Filesize); }
void TabSortAdded(benchmark::State& state) { sort_by(state, *g_tab->table(), COLUMN_Added); }
void StandardSortAdded(benchmark::State& state) { sort_by(state, *g_standardView, COLUMN_Added); }
void TabScroll(benchmark::State& state) { scroll(state, *g_tab->table()); }
void StandardScroll(benchmark::State& state) { scroll(state, *g_standardView); }

BENCHMARK(TabSortFilesize)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardSortFilesize)->Unit(benchmark::kMillisecond);
BENCHMARK(TabSortAdded)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardSortAdded)->Unit(benchmark::kMillisecond);
BENCHMARK(TabScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardScroll)->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("Photos tab sorted by Filesize, 10,000 photos, over a bare QTableView on a QStandardItemModel",
               "TabSortFilesize", "StandardSortFilesize", 2.0);
TL_BENCH_RATIO("Photos tab sorted by Added, 10,000 photos, over a bare QTableView on a QStandardItemModel",
               "TabSortAdded", "StandardSortAdded", 2.0);
TL_BENCH_RATIO("Photos tab scrolled top to bottom, each page painted, over a bare QTableView", "TabScroll",
               "StandardScroll", 2.0);

}  // namespace
