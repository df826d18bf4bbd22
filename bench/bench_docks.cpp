// The dock panels in one GUIApplication on Qt's offscreen platform, each
// against the plain way of doing the same:
//
//   LogViewer100k          100,000 log lines fed to the log channel in
//                          batches of 2,000 (what the channel holds at
//                          once), the viewer draining them tick by tick
//                          until the last line shows (history 4,000);
//                          counter: the longest tick's thread CPU time in
//                          ms; against
//   AppendPlainText100k    appendPlainText of the same lines, one call each,
//                          into a QPlainTextEdit under the same block limit.
//   LogViewerSavedLines    the viewer shown at the log dock's size with its
//                          history full, taking 8 "photo saved" lines a tick
//                          for 1,250 ticks, each tick drawn; counters: the
//                          thread CPU time of a tick, and the blocks laid out
//                          per line in; against
//   AppendPlainTextSavedLines  appendPlainText of the same lines into a
//                          QPlainTextEdit of the same size and block limit.
//   ControlsLiveviewFrames 128 selected cameras each reporting a live-view
//                          frame to the camera controls; against
//   ControlsAnchorSwitch   the anchor switched between two cameras and the
//                          panel refreshed (every row refilled); each against
//   PlainFieldLoop         a plain loop reading the same fields of the
//                          anchor camera 128 times.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/base/guicontext.h"
#include "gui/dock/cameracontrols.h"
#include "gui/dock/logwidget.h"
#include "gui/shell/actions.h"
#include "guibench.h"
#include "logic.h"
#include "options.h"
#include "support.h"
#include "tl/core/channel.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"

namespace {

constexpr int LINES = 100000;
constexpr int BATCH = 2000;
constexpr int HISTORY = 4000;
constexpr int CAMERAS = 128;

appcontext_t g_ctx{nullptr};
GUIApplication* g_app = nullptr;
tl::grid_t g_grid;
std::vector<std::string> g_lines;  // each with its line end
std::vector<tl::gridcamera_t*> g_cameras;
CameraControls* g_controls = nullptr;
const char* const k_values[] = {"100", "200", "400", "800", "1600", "3200"};

void make_cameras() {
  tl::string_t key;
  tl::string_init(key);
  for (int i = 0; i < CAMERAS; ++i) {
    tl::string_setf(key, "bench-camera-%03d", i);
    tl::gridcamera_t* c = tl::grid_find_camera(g_grid, key, true);
    if (!c) continue;
    c->camera.status = tl::CAMERASTATUS_Ready;
    c->camera.power.source = tl::CAMERAPOWERSOURCE_Battery;
    c->camera.power.level = 80;
    c->camera.liveview.is_supported = true;
    c->camera.liveview.is_enabled = true;
    tl::version_alloc(c->camera.liveview.status_version);
    for (uint32_t t = 0; t < tl::CAMERA_NUM_PROPERTIES; ++t) {
      tl::cameraproperty_t& p = c->camera.properties[t];
      for (const char* v : k_values) tl::stringarray_append(p.range, v);
      tl::string_set(p.value, k_values[i % 6]);
      p.is_writeable = true;
      tl::version_alloc(p.range_version);
      tl::version_alloc(p.value_version);
    }
    g_cameras.push_back(c);
  }
  tl::string_term(key);
}

void setup() {
  guibench::private_home();
  guibench::quiet_context(g_ctx);
  appcontext_options(g_ctx)->lineHistory = HISTORY;
  tl::grid_init(g_grid);
  make_cameras();
  g_app = guibench::start_app(g_ctx, g_grid);
  for (int i = 0; i < LINES; ++i)
    g_lines.push_back("[12:00:00.000   Camera     Info: 12] camera test" + std::to_string(i % 64) + " reported frame " +
                      std::to_string(i) + " of the live view\n");
  g_controls = new CameraControls;
  g_app->getActions().selectAllCameras(g_cameras.front());
}

void teardown() {
  delete g_controls;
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

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void LogViewer100k(benchmark::State& state) {
  double longest_ms = 0;
  for (auto _ : state) {
    LogWidget viewer;
    tl::channel_t& channel = tl::log_channel();
    for (int first = 0; first < LINES; first += BATCH) {
      for (int i = first; i < std::min(first + BATCH, LINES); ++i)
        tl::channel_write(channel, 0, g_lines[i].c_str(), g_lines[i].size() + 1);
      while (!tl::channel_is_empty(channel)) {
        // The thread's own time: a machine shared with other work preempts it.
        const double start = thread_cpu_ms();
        viewer.consumeLog();
        longest_ms = std::max(longest_ms, thread_cpu_ms() - start);
      }
    }
    benchmark::DoNotOptimize(viewer.view()->document()->blockCount());
  }
  state.counters["longest_tick_cpu_ms"] = longest_ms;
}

// The log dock as it stands at 1024x768 with every dock on, its history
// full, while a rig's photos are saved after a burst of shots: 8 "photo
// saved" lines a tick for 1,250 ticks (10,000 lines), each tick drained and
// painted.
constexpr int DOCK_W = 944, DOCK_H = 130;
constexpr int SAVED_PER_TICK = 8;
constexpr int SAVED_TICKS = 1250;

std::string saved_line(int i) {
  return "[12:00:00.000   Camera     Info:  7] photo saved in 12.34 ms to: shoots/rig_a/Pictures/Vistrel "
         "4/Session_0001/VLP_" +
         std::to_string(i) + ".jpg";
}

// The document layout of a view, counting the blocks it lays out.
struct countinglayout_t : QPlainTextDocumentLayout {
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
  QRectF blockBoundingRect(const QTextBlock& block) const override {
    if (block.isValid() && block.layout()->lineCount() == 0) ++laid;
    return QPlainTextDocumentLayout::blockBoundingRect(block);
  }
  mutable int64_t laid = 0;
};

countinglayout_t* count_layouts(QPlainTextEdit* view) {
  QTextDocument* doc = new QTextDocument(view);
  countinglayout_t* layout = new countinglayout_t(doc);
  doc->setDocumentLayout(layout);
  view->setDocument(doc);
  view->setMaximumBlockCount(HISTORY);
  return layout;
}

void paint() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// What a tick of photo-saved lines cost the viewer and its baseline alike.
void saved_lines_counters(benchmark::State& state, double cpu_ms, int64_t laid) {
  const double n = double(state.iterations());
  state.counters["tick_cpu_ms"] = cpu_ms / n / SAVED_TICKS;
  state.counters["laid_out_per_line"] = double(laid) / n / (SAVED_TICKS * SAVED_PER_TICK);
}

void LogViewerSavedLines(benchmark::State& state) {
  double cpu_ms = 0;
  int64_t laid = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LogWidget viewer;
    viewer.resize(DOCK_W, DOCK_H);
    countinglayout_t* layout = count_layouts(viewer.view());
    viewer.show();
    tl::channel_t& channel = tl::log_channel();
    std::string line;
    for (int i = 0; i < HISTORY; ++i) {
      line = saved_line(i) + "\n";
      tl::channel_write(channel, 0, line.c_str(), line.size() + 1);
      if (i % BATCH == BATCH - 1)
        while (!tl::channel_is_empty(channel)) viewer.consumeLog();
    }
    paint();
    layout->laid = 0;
    state.ResumeTiming();
    const double start = thread_cpu_ms();
    for (int t = 0; t < SAVED_TICKS; ++t) {
      for (int k = 0; k < SAVED_PER_TICK; ++k) {
        line = saved_line(HISTORY + t * SAVED_PER_TICK + k) + "\n";
        tl::channel_write(channel, 0, line.c_str(), line.size() + 1);
      }
      viewer.consumeLog();
      paint();
    }
    cpu_ms += thread_cpu_ms() - start;
    laid += layout->laid;
  }
  saved_lines_counters(state, cpu_ms, laid);
}

void AppendPlainTextSavedLines(benchmark::State& state) {
  double cpu_ms = 0;
  int64_t laid = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setUndoRedoEnabled(false);
    view.resize(DOCK_W, DOCK_H);
    countinglayout_t* layout = count_layouts(&view);
    view.show();
    for (int i = 0; i < HISTORY; ++i) view.appendPlainText(QString::fromStdString(saved_line(i)));
    paint();
    layout->laid = 0;
    state.ResumeTiming();
    const double start = thread_cpu_ms();
    for (int t = 0; t < SAVED_TICKS; ++t) {
      for (int k = 0; k < SAVED_PER_TICK; ++k)
        view.appendPlainText(QString::fromStdString(saved_line(HISTORY + t * SAVED_PER_TICK + k)));
      paint();
    }
    cpu_ms += thread_cpu_ms() - start;
    laid += layout->laid;
  }
  saved_lines_counters(state, cpu_ms, laid);
}

void AppendPlainText100k(benchmark::State& state) {
  for (auto _ : state) {
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setUndoRedoEnabled(false);
    view.setMaximumBlockCount(HISTORY);
    for (const std::string& line : g_lines) view.appendPlainText(QString::fromUtf8(line.data(), int(line.size()) - 1));
    benchmark::DoNotOptimize(view.document()->blockCount());
  }
}

void ControlsLiveviewFrames(benchmark::State& state) {
  for (auto _ : state)
    for (tl::gridcamera_t* c : g_cameras) g_controls->cameraUpdated(c, tl::CAMERAUPDATEFLAG_LiveviewImage);
  state.SetItemsProcessed(state.iterations() * CAMERAS);
}

void ControlsAnchorSwitch(benchmark::State& state) {
  Actions& actions = g_app->getActions();
  bool second = false;
  for (auto _ : state) {
    second = !second;
    actions.setCamera(g_cameras[second ? 1 : 0]);
    g_controls->cameraUpdated(actions.camera(), tl::CAMERAUPDATEFLAG_Status);
  }
  actions.setCamera(g_cameras.front());
}

// What a refresh has to read of the anchor camera, per update.
void PlainFieldLoop(benchmark::State& state) {
  const tl::gridcamera_t* anchor = g_cameras.front();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int n = 0; n < CAMERAS; ++n) {
      const tl::camera_t& c = anchor->camera;
      sum += c.autofocus.is_supported + c.video.is_supported + c.video.is_enabled + c.bulb.is_enabled +
             c.mirrorlockup.is_enabled + c.power.source + c.power.level +
             int64_t(tl::string_length(anchor->power_text));
      sum += c.liveview.status_version.count;
      for (const tl::cameraproperty_t& p : c.properties)
        sum += p.value_version.count + p.range_version.count + p.is_writeable;
      benchmark::DoNotOptimize(sum);
    }
  }
}

BENCHMARK(LogViewer100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AppendPlainText100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LogViewerSavedLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AppendPlainTextSavedLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ControlsLiveviewFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(ControlsAnchorSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainFieldLoop)->Unit(benchmark::kMicrosecond);

TL_BENCH_RATIO("log viewer showing 100,000 lines, over appendPlainText under the same block limit", "LogViewer100k",
               "AppendPlainText100k", 1.0);
TL_BENCH_RATIO("log viewer with a full history taking 8 photo-saved lines a tick, drawn, over appendPlainText",
               "LogViewerSavedLines", "AppendPlainTextSavedLines", 1.0);
TL_BENCH_RATIO("camera controls, 128 cameras each reporting a live-view frame, over a plain loop reading the fields",
               "ControlsLiveviewFrames", "PlainFieldLoop");
TL_BENCH_RATIO("camera controls refilled after an anchor switch, over a plain loop reading the fields",
               "ControlsAnchorSwitch", "PlainFieldLoop");

}  // namespace
