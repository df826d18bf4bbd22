// A GRID computer for the network tests: a grid with simulated cameras on
// its camera thread, the transport bound to the test address it is given,
// and discovery, stepped by Qt's event loop as the logic tick would. It runs
// until SIGTERM. Its HOME (and so its data folder) is the caller's choice.
//
//   vistrel4_testnode <address> <port> <download folder> <sample folder> <cameras>
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include "appenums.h"
#include "discovery.h"
#include "network.h"
#include "options.h"
#include "tl/camera/cameraserver.h"
#include "tl/core/channel.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/msgnode.h"
#include "tl/core/runtime.h"
#include "tl/core/thread.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"
#include "tl/grid/gridupdate.h"

namespace {

std::atomic<bool> g_stop{false};
void on_term(int) { g_stop.store(true); }

void camera_body(void* context) {
  tl::msgnode_t& node = *static_cast<tl::msgnode_t*>(context);
  tl::cameraserver_t server;
  tl::cameraserver_init(server);
  tl::cameraserver_run(server, node);
  tl::cameraserver_term(server);
}

void set_setting(const char* key, const std::string& value) {
  tl::config_t c;
  tl::config_init(c);
  tl::config_register(c, tl::string_make(key), tl::string_make(""));
  tl::config_set(c, tl::string_make(value.c_str()));
  tl::config_term(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string address = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string download = argv[3];
  const std::string samples = argv[4];
  const int cameras = std::atoi(argv[5]);
  std::signal(SIGTERM, on_term);
  std::signal(SIGPIPE, SIG_IGN);
  tl::init();
  tl::configure(tl::string_make("Vistrel 4"), tl::string_make("v4.26"), 0);
  set_setting("tlcamera.num_test_devices", std::to_string(cameras));
  set_setting("tlcamera.test_photo_path", samples);
  // Its cameras' serials carry its address, as the program's do with GRID networking on.
  set_setting("tlcamera.test_computer", address);
  int rc = 0;
  {
    QCoreApplication app(argc, argv);
    tl::grid_t grid;
    tl::grid_init(grid);
    tl::grid_open(grid);
    // Its photos' records in its data folder, as the program keeps them: a
    // new start with the same HOME serves them.
    grid.options.persist_photos = true;
    tl::msgnode_t camera;
    tl::msgnode_init(camera);
    tl::thread_t thread;
    tl::thread_init(thread);
    tl::thread_run(thread, tl::string_make("tl camera"), camera_body, &camera);
    tl::msgnode_wait(camera, 0, tl::TIMEUNIT_Infinite);

    options_t options;
    options_init(options);
    options_reset(options);
    options.enableNetwork = true;
    options.networkPort = port;
    network_t network;
    network_init(network);
    network_bind(network, &grid, &options, address.c_str());
    network_check_status(network);
    if (network_get_status(network) != NETWORKSTATUS_Up) rc = 3;
    tl::gridnode_attach(*tl::grid_local_node(grid), grid.local_endpoint, tl::msgnode_id(camera), nullptr, nullptr,
                        nullptr);
    tl::cameraoptions_t& o = grid.options.camera;
    tl::string_set(o.filename_expression, tl::string_make("SIM_[S4]"));
    tl::string_set(o.download_path, tl::string_make(download.c_str()));
    tl::string_set(o.fallback_path, tl::string_make(download.c_str()));
    tl::string_set(o.default_storage, tl::string_make("Disk"));
    tl::gridtask_set_options(grid, false);
    // As the program's start does: records a kill left saying "on the camera"
    // of photos whose files took their names say they are on the disk.
    tl::grid_reconcile_photos(grid, o.download_path, o.fallback_path);
    tl::gridtask_detect_cameras(grid);
    Discovery* discovery = new Discovery(&network);
    discovery->handleOptions();

    bool connected = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (g_stop.load()) {
        app.quit();
        return;
      }
      network_update(network, 1);
      tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
      discovery->handleUpdate();
      tl::grid_update(grid);
      if (!connected && tl::array_size(grid.cameras) == uint64_t(cameras)) {
        tl::gridcameraselection_t all;
        tl::gridcameraselection_init(all);
        all.mode = tl::CAMERASELECTION_All;
        tl::gridtask_connect(grid, all);
        tl::gridcameraselection_term(all);
        connected = true;
      }
    });
    timer.start(1);
    if (rc == 0) app.exec();

    delete discovery;
    network_close(network);
    QCoreApplication::processEvents();
    tl::gridnode_detach(*tl::grid_local_node(grid));
    tl::grid_close(grid);
    tl::msgchannel_sendeom(tl::msgnode_id(camera));
    tl::thread_wait(thread, 0, tl::TIMEUNIT_Infinite);
    tl::thread_term(thread);
    tl::msgnode_term(camera);
    network_term(network);
    options_term(options);
    tl::grid_term(grid);
  }
  tl::term();
  return rc;
}
