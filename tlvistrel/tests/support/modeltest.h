// Helpers of the item model and menu tests: Qt's model tester on every model
// and proxy with its warnings made test failures, the icon set, a grid of the
// grid tests' joined grids (its camera thread a stub that keeps every
// request) that the views act on, with records made and published the way
// the grid makes them, and the application started with its shared models.
// Header-only: the grid helpers come from the grid tests.
//
// [SECTION] Model testers
// [SECTION] The icon set
// [SECTION] A grid for the views
// [SECTION] The application's shared models
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStandardItemModel>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/base/modelroles.h"
#include "gui/tab/mainwidget.h"
#include "resources.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridupdate.h"

namespace modeltest {

// ---- [SECTION] Model testers --------------------------------------------------------------------

// While one lives, every warning of category "qt.modeltest" (what
// QAbstractItemModelTester reports in Warning mode) is collected; at its end
// each one left is a test failure. Other messages pass on to the handler
// before it. Main thread only.
class testers {
 public:
  testers() {
    state().active = this;
    state().previous = qInstallMessageHandler(&testers::handler);
  }
  ~testers() {
    m_testers.clear();
    qInstallMessageHandler(state().previous);
    state().active = nullptr;
    for (const std::string& w : m_warnings) ADD_FAILURE() << "model tester: " << w;
  }
  testers(const testers&) = delete;
  testers& operator=(const testers&) = delete;

  // A tester on the model for as long as this lives (or the model does).
  void watch(QAbstractItemModel* model) {
    m_testers.emplace_back(
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning));
  }
  // The warnings so far, which then fail nothing.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(m_warnings);
    return out;
  }

 private:
  struct state_t {
    testers* active = nullptr;
    QtMessageHandler previous = nullptr;
  };
  static state_t& state() {
    static state_t s;
    return s;
  }
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    testers* t = state().active;
    if (t && type == QtWarningMsg && context.category && std::strcmp(context.category, "qt.modeltest") == 0) {
      t->m_warnings.push_back(message.toStdString());
      return;
    }
    if (state().previous) state().previous(type, context, message);
  }

  std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
  std::vector<std::string> m_warnings;
};

// ---- [SECTION] The icon set ---------------------------------------------------------------------

// The context's icon set loaded while it lives (when nothing loaded it before).
struct icons {
  icons() {
    appcontext_scope ctx;
    resources_t& set = *appcontext_resources(ctx);
    owner = set.entries[0].icon == nullptr;
    if (owner) resources_load(set);
  }
  ~icons() {
    if (!owner) return;
    appcontext_scope ctx;
    resources_unload(*appcontext_resources(ctx));
  }
  icons(const icons&) = delete;
  icons& operator=(const icons&) = delete;
  bool owner = false;
};

// The icon set's entry a cell's DecorationRole holds, or -1 for none (or an
// icon of no entry).
inline int icon_entry(const QVariant& decoration) {
  if (!decoration.isValid()) return -1;
  const QIcon icon = qvariant_cast<QIcon>(decoration);
  appcontext_scope ctx;
  const resources_t& set = *appcontext_resources(ctx);
  for (uint32_t i = 0; i < RESOURCE_COUNT; ++i)
    if (set.entries[i].icon && set.entries[i].icon->cacheKey() == icon.cacheKey()) return int(i);
  return -2;
}

// The entry for an icon path, the first of the set that has it.
inline int entry_of(const char* path) {
  for (uint32_t i = 0; i < RESOURCE_COUNT; ++i)
    if (std::strcmp(resources_path(resourceentry_t(i)), path) == 0) return int(i);
  return -3;
}

// A cell's text ("<blank>" for an invalid value).
inline std::string cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole) {
  const QVariant v = model.data(model.index(row, column), role);
  return v.isValid() ? v.toString().toStdString() : std::string("<blank>");
}

// A plain model whose rows hold records at role 256, as the item models'
// rows do (a null record: a row holding none): selections of several records
// for the command object.
template <typename T>
struct rows {
  explicit rows(const std::vector<T*>& records) {
    for (T* r : records) {
      QStandardItem* item = new QStandardItem;
      if (r) item->setData(QVariant::fromValue(r), Qt::UserRole);
      model.appendRow(item);
    }
  }
  QModelIndexList indexes() const {
    QModelIndexList out;
    for (int i = 0; i < model.rowCount(); ++i) out.append(model.index(i, 0));
    return out;
  }
  QStandardItemModel model;
};

// The texts of a menu's enabled items, top to bottom (a submenu by its title).
inline std::vector<std::string> enabled_items(const QMenu& menu) {
  std::vector<std::string> out;
  for (QAction* a : menu.actions())
    if (!a->isSeparator() && a->isEnabled()) out.push_back(a->text().toStdString());
  return out;
}

// A menu's item by its text, or null.
inline QAction* item(const QMenu& menu, const std::string& text) {
  for (QAction* a : menu.actions())
    if (a->text().toStdString() == text) return a;
  return nullptr;
}

// A clock cell's text for an instant in milliseconds since the epoch.
inline std::string clock_text(int64_t ms) {
  tl::datetime_t dt;
  tl::datetime_init(dt);
  tl::datetime_set(dt, ms, tl::TIMEUNIT_Milliseconds);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d.%02d.%04d %02d:%02d:%02d", dt.day, dt.month, dt.year, dt.hour, dt.minute,
                dt.second);
  return text;
}

// ---- [SECTION] A grid for the views -------------------------------------------------------------

// One grid (a stub camera thread behind its local node) that the views act
// on while this lives. Keys are made unique per test, since camera metadata
// is shared by key across the process.
struct gridfixture {
  gridtest::gridnet_t net;
  gridtest::testgrid_t* a = nullptr;
  std::unique_ptr<desktoptest::grid_in_use> in_use;
  std::string prefix;

  gridfixture() {
    static int counter = 0;
    prefix = "t" + std::to_string(++counter) + "-";
    a = &net.add("127.0.0.1", 0);
    in_use.reset(new desktoptest::grid_in_use(a->grid));
  }
  ~gridfixture() { in_use.reset(); }
  gridfixture(const gridfixture&) = delete;
  gridfixture& operator=(const gridfixture&) = delete;

  tl::grid_t& grid() { return a->grid; }
  tl::gridnode_t* local() { return tl::grid_local_node(a->grid); }

  // A camera made as a camera update naming it would make it (the added
  // callbacks run), owned by `owner` when given.
  tl::gridcamera_t* camera(const std::string& key, tl::camerastatus_t status, tl::gridnode_t* owner = nullptr) {
    tl::gridcamera_t* c = tl::grid_find_camera(a->grid, gridtest::text(prefix + key), true);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->camera.status = status;
    if (owner) tl::gridnode_link_camera(*owner, c);
    return c;
  }
  tl::gridphoto_t* photo(const std::string& key, tl::gridcamera_t* camera, tl::photolocation_t location, bool saved) {
    tl::gridphoto_t* p = tl::grid_find_photo(a->grid, gridtest::text(prefix + key), true);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    tl::string_set(p->photo.name, (key + ".jpg").c_str());
    p->photo.location = location;
    p->photo.is_image = true;
    p->is_saved = saved;
    if (camera) tl::gridcamera_link_photo(a->grid, camera, p);
    return p;
  }
  // A peer found on the network (made by address, never answered).
  tl::gridnode_t* peer(const std::string& address) {
    tl::gridnode_t* n = tl::grid_find_node(a->grid, gridtest::text(address), true);
    EXPECT_NE(n, nullptr);
    return n;
  }
  void rename(tl::gridcamera_t* c, const std::string& name) {
    tl::camerametadatarecord_set_name(c->camera.metadata, gridtest::text(name));
  }
  // What the grid tells its observers after a change.
  void updated(tl::gridcamera_t* c, uint32_t flags) { tl::gridtask_camera_updated(a->grid, c, flags, 0, 0, false); }
  void updated(tl::gridphoto_t* p) { tl::gridtask_photo_updated(a->grid, p, false); }
  void updated(tl::gridnode_t* n) { tl::gridtask_node_updated(a->grid, n, false); }
  void stats_updated(tl::gridnode_t* n) {
    for (tl::gridclient_t* c : a->grid.clients)
      if (c->node_stats_updated) c->node_stats_updated(c->user, n);
  }
  void warnings(const tl::gridwarnings_t& w) {
    a->grid.warnings = w;
    tl::gridtask_warnings_updated(a->grid, a->grid.warnings);
  }
  // The requests of `id` the local camera thread received, once the grid's
  // messages have settled.
  std::vector<gridtest::message_t> received(uint16_t id) {
    net.settle();
    return a->stub.of(id);
  }
};

// A grid at `address` whose camera thread is the real camera server with
// `cameras` simulated cameras, connecting them and saving their photos into
// `photos`; detection has begun.
inline gridtest::testgrid_t& simulated_rig(gridtest::gridnet_t& net, const std::string& address, int cameras,
                                           const std::string& photos) {
  gridtest::testgrid_t& g = net.add(address, cameras);
  tl::cameraoptions_t& o = g.grid.options.camera;
  o.auto_connect = true;
  for (tl::string_t* path : {&o.download_path, &o.fallback_path}) tl::string_set(*path, photos.c_str());
  tl::string_set(o.default_storage, "Disk");
  tl::gridtask_set_options(g.grid, false);
  tl::gridtask_detect_cameras(g.grid);
  return g;
}

// ---- [SECTION] The application's shared models --------------------------------------------------

// The test's GUIApplication started (its shared models over the grid in use,
// its main window) while this lives; its ticks run no logic and it has no
// tray. Build it after the grid fixture, so the models observe that grid.
// Counts the photos the grid saves while it lives.
struct saved_photos {
  explicit saved_photos(tl::grid_t& grid) : grid(grid) {
    tl::gridclient_init(client);
    client.user = &count;
    client.photo_saved = [](void* u, tl::gridphoto_t*) { ++*static_cast<int*>(u); };
    tl::grid_register(grid, &client);
  }
  ~saved_photos() { tl::grid_unregister(grid, &client); }
  saved_photos(const saved_photos&) = delete;
  saved_photos& operator=(const saved_photos&) = delete;
  tl::grid_t& grid;
  tl::gridclient_t client;
  int count = 0;
};

// Waits for a simulated rig's cameras to connect, shoots them all and waits
// for their photos to be saved; false when a wait ran out.
inline bool simulated_rig_shot(gridtest::gridnet_t& net, gridtest::testgrid_t& g, uint32_t cameras) {
  if (!net.pump_until([&] {
        tl::grid_update(g.grid);
        return tl::grid_get_status(g.grid).cameras_connected == cameras;
      }))
    return false;
  saved_photos saved(g.grid);
  tl::gridcameraselection_t all;
  tl::gridcameraselection_init(all);
  all.mode = tl::CAMERASELECTION_All;
  tl::grid_shoot(g.grid, all);
  tl::gridcameraselection_term(all);
  return net.pump_until([&] {
    tl::grid_update(g.grid);
    return saved.count == int(cameras);
  });
}

// The application started with its window; the Capture tab holds no GPU
// display, so a test may bring up a graphics device of its own.
struct started_app {
  started_app() {
    static const MainWidget::displayfactory_t no_display = {
        [](QWidget*) -> QWidget* { return nullptr; },
        [](QWidget*, tl::gridphoto_t*) {},
        [](QWidget*) {},
    };
    MainWidget::setDisplayFactory(&no_display);
    GUIApplication::setUpdateFunction([](int64_t, tl::timeunit_t) -> uint16_t { return 0; });
    GUIApplication::setTrayProbe([] { return false; });
    desktoptest::app().start();
  }
  ~started_app() {
    desktoptest::app().release();
    MainWidget::setDisplayFactory(nullptr);
    GUIApplication::setUpdateFunction(nullptr);
    GUIApplication::setTrayProbe(nullptr);
    qApp->setStyleSheet(QString());
  }
  started_app(const started_app&) = delete;
  started_app& operator=(const started_app&) = delete;
  GUIApplication& app() { return desktoptest::app(); }
};

}  // namespace modeltest
