// [SECTION] Grid client
// [SECTION] Start-up and shutdown
// [SECTION] Modes
// [SECTION] Interface
#include "logic.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <thread>

#include "api.h"
#include "appcontext.h"
#include "appenums.h"
#include "appinfo.h"
#include "arguments.h"
#include "barcode.h"
#include "cli/cliapplication.h"
#include "datalock.h"
#include "discovery.h"
#include "exitwatch.h"
#include "externalapi.h"
#include "hostsetup.h"
#include "lrplugin.h"
#include "network.h"
#include "options.h"
#include "platformhelpers.h"
#include "presets.h"
#include "python/pythoninterp.h"
#include "python/scripthub.h"
#include "scriptparameters.h"
#include "sequencefile.h"
#include "settingsfile.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/photofolder.h"
#include "tl/camera/trmanager.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/productversion.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridupdate.h"
#include "tl/services/sparkle.h"
#include "zmqcontext.h"

namespace {
std::atomic<uint32_t> g_api_node{0};
// The stop signals since the run started, and the last one's number: the
// exit request's count.
std::atomic<int> g_stop_signals{0};
std::atomic<int> g_stop_signal{0};
}  // namespace

std::atomic<bool> exit_requested{false};

namespace {

// A worker that has not attached its node by then will not: its request fails
// instead of the main thread hanging.
constexpr int64_t WORKER_START_SECONDS = 10;
// A script that never polls its status must not keep the process alive.
constexpr int64_t SCRIPT_STOP_SECONDS = 10;
// How long the end of a run listens to the photos still being downloaded
// before it saves the settings once in the meantime (and goes on listening).
constexpr int64_t CAMERA_DRAIN_SAVE_SECONDS = 30;
// How long a drain given up by a signal may take to log and save before it ends.
constexpr unsigned CAMERA_ABANDON_SECONDS = 5;
// How long such a signal waits for downloads to give up when none is under
// way yet (the camera thread still to count them, or a shot still to bring
// its photo) before it ends the drain all the same.
constexpr int64_t CAMERA_ABANDON_WAIT_SECONDS = 5;
// One pass of that listening: the sockets and the messages, as a tick does.
constexpr int64_t CAMERA_DRAIN_PASS_MS = 20;
// The photos an abandoned end names in its log line, at most.
constexpr size_t ABANDONED_NAMES = 100;

clipboardreader_t g_clipboard_reader = nullptr;
const guihost_t* g_guihost = nullptr;

// `args` is the body's start record, whose first member is the node.
template <typename A>
tl::msgnode_t* start_worker(tl::thread_t& thread, tl::msgnode_t& node, A& args, const char* what, const char* name,
                            void (*body)(void*)) {
  if (tl::thread_is_running(thread) && tl::msgnode_is_attached(node)) return &node;
  if (tl::thread_is_running(thread)) return nullptr;  // started before and never attached
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "starting %s thread", what);
  args.node = &node;
  if (!tl::thread_run(thread, tl::string_make(name), body, &args)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to start %s thread", what);
    return nullptr;
  }
  tl::msgnode_wait(node, WORKER_START_SECONDS, tl::TIMEUNIT_Seconds);
  if (!tl::msgnode_is_attached(node)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s thread did not start within %d s", what,
                   int(WORKER_START_SECONDS));
    return nullptr;
  }
  return &node;
}

void logic_handle(tl::msgnode_t&, const tl::msg_t*, void*) {}

// The simulated cameras' serial numbers carry this computer's GRID address
// while networking is up (several programs on one host each have their own),
// else the host name; cameras opened afterwards take the new value.
void set_simulated_computer(network_t& network) {
  tl::string_scope computer;
  if (network_get_status(network) == NETWORKSTATUS_Up) {
    tl::string_set(computer, network_get_address(network));
  } else {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) tl::string_set(computer, host);
  }
  tl::config_t setting;
  tl::config_init(setting);
  tl::config_register(setting, tl::string_make("tlcamera.test_computer"), tl::string_make(""));
  tl::config_set(setting, computer);
  tl::config_term(setting);
}

// ---- [SECTION] Grid client ----------------------------------------------------------------------

void logic_photo_taken(void* user, tl::gridphoto_t* photo) {
  if (!TL_ASSERT(user != nullptr) || !TL_ASSERT(photo != nullptr)) return;
  logic_t& obj = *static_cast<logic_t*>(user);
  if (obj.gui && g_guihost) g_guihost->photo_taken(*obj.gui, photo);
}

void logic_photo_updated(void* user, tl::gridphoto_t* photo) {
  if (!TL_ASSERT(user != nullptr)) return;
  TL_ASSERT(photo != nullptr);
  logic_t& obj = *static_cast<logic_t*>(user);
  if (obj.gui && g_guihost) g_guihost->wake_screensaver(*obj.gui);
}

void logic_options_updated(void*, const tl::gridoptions_t& gridoptions) {
  appcontext_scope ctx;
  options_t* options = appcontext_options(ctx);
  options_resync(*options, gridoptions);
  options_save(*options);
}

void logic_db_updated(void*) {
  appcontext_scope ctx;
  tl::grid_save(*appcontext_grid(ctx), appcontext_options(ctx)->databaseFile);
}

void logic_photo_saved(void* user, tl::gridphoto_t* photo) {
  if (!TL_ASSERT(user != nullptr) || !TL_ASSERT(photo != nullptr)) return;
  logic_t& obj = *static_cast<logic_t*>(user);
  if (obj.cli || obj.gui) host_log_photo_saved(*photo);
  // The mount point the photo folder's saves found is kept with the options,
  // so a start knows a disk that is absent.
  {
    appcontext_scope ctx;
    options_t& options = *appcontext_options(ctx);
    tl::string_scope mount;
    if (tl::photofolder_mount(tl::dirname_str(options.photoPath), mount) &&
        tl::string_ne(mount.get(), options.photoPathMount)) {
      tl::string_set(options.photoPathMount, mount.get());
      options_save(options);
    }
  }
  if (obj.gui && g_guihost) g_guihost->photo_saved(*obj.gui, photo);
  if (obj.validation_active && !logic_validate_name(obj, photo->photo.name)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "photo filename validation failed for: %s",
                   tl::filename_cstr(photo->photo.file));
    if (obj.gui && g_guihost) g_guihost->filename_validation_failed(*obj.gui, photo);
  }
}

// ---- [SECTION] Start-up and shutdown ------------------------------------------------------------

}  // namespace

void logic_start(logic_t& obj) {
  const appinfo_t* info = appinfo_get();
  appcontext_scope ctx;
  exit_requested.store(false);
  g_stop_signals.store(0);
  g_stop_signal.store(0);
  std::signal(SIGINT, logic_signal_handler);
  std::signal(SIGTERM, logic_signal_handler);
  // A parent that started us with these blocked must not make Ctrl-C a no-op;
  // one that came while blocked arrives here and ends the run before its
  // first tick.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  if (info) tl::productversion_parse(*appcontext_productversion(ctx), info->version);
  // The log channel is attached by the one who drains it (the log viewer):
  // attached here, with nobody reading, it would keep every line.
  identify_os();
  appvocabularies_register();
  tl::msgchannel_setname(tl::msgnode_id(obj.logic_node), tl::string_make("logic"));
  tl::msgnode_attach(obj.logic_node, logic_handle, &obj);

  options_t& options = *appcontext_options(ctx);
  options_reset(options);
  options_load(options);
  // A run that was killed may have handed out numbers above the options' one.
  sequencefile_set_path(obj.sequence_file, options.optionsFile);
  const uint32_t ceiling = sequencefile_read(obj.sequence_file);
  if (!options.resetSequenceNum && ceiling > uint32_t(std::max(options.sequenceNum, 0))) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App,
                   "photo sequence number continues above the last run's numbers: %u (options: %d)", unsigned(ceiling),
                   int(options.sequenceNum));
    options.sequenceNum = int32_t(std::min<uint32_t>(ceiling, INT32_MAX));
  }
  sequencefile_attach(&obj.sequence_file);
  // A kill between a claim and its rename (a file system without links)
  // left the claim empty: settled before any cleaning takes the temporary.
  tl::dirname_scope claims;
  tl::filesys_claim_journal(claims);
  tl::filesys_settle_claims(claims);
  // What saves cut short by a kill left in our other folders (the options
  // load cleaned the data folder).
  tl::dirname_scope records;
  tl::dirname_set(records, tl::get_datadir(), "photos");
  settingsfile_clean(records, nullptr, true);
  // The photo folders may be another program's too: only what nobody holds
  // and has been left for long goes; the reconciliation below removes this
  // program's own, by their records.
  for (const tl::dirname_t* folder : {&options.photoPath, &options.fallbackPath})
    photofolder_remove_abandoned_temps(*folder);
  // The photo folder is made now when missing, unless the mount point the
  // options remember for it says its disk is absent.
  tl::photofolder_remember(tl::dirname_str(options.photoPath), options.photoPathMount,
                           tl::dirname_str(options.fallbackPath));
  tl::photofolder_prepare(tl::dirname_str(options.photoPath));
  tl::dirname_scope old_dir;
  tl::dirname_set(old_dir, tl::STANDARDPATH_AppData);
  tl::dirname_append(old_dir, "Vistrel 3");
  const bool migrated = logic_migrate_files(old_dir, "vistrel3", options.presetsFile, options.databaseFile);

  if (arguments_grid()) {
    options.enableNetwork = true;
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "enabling option: GRID networking");
  }
  if (arguments_api()) {
    options.enableAPI = true;
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "enabling option: External API");
  }
  if (arguments_lightroom()) {
    options.enableLightroomPlugin = true;
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "enabling option: Lightroom plugin support");
  }
  presets_load(*appcontext_presets(ctx), options.presetsFile);
  scriptparameters_load(*appcontext_scriptparameters(ctx), options.scriptParametersFile);

  tl::grid_t& grid = *appcontext_grid(ctx);
  obj.grid_client.user = &obj;
  obj.grid_client.photo_taken = logic_photo_taken;
  obj.grid_client.photo_updated = logic_photo_updated;
  obj.grid_client.options_updated = logic_options_updated;
  obj.grid_client.db_updated = logic_db_updated;
  obj.grid_client.photo_saved = logic_photo_saved;
  tl::grid_register(grid, &obj.grid_client);
  tl::grid_load(grid, options.databaseFile, migrated);
  tl::grid_open(grid);
  // A run that was killed may have saved photos whose records still place
  // them on the camera: they are set right before any new photo can be saved.
  if (options.persistPhotos)
    tl::grid_reconcile_photos(grid, tl::dirname_str(options.photoPath), tl::dirname_str(options.fallbackPath));
  api_open(*appcontext_api(ctx),
           apiscripts_t{[](void* user) { return logic_pythonnode(*static_cast<logic_t*>(user)); }, &obj});
  // Scripts reach the hub by its node id, read on the script thread.
  g_api_node.store(tl::msgnode_id(*api_node(*appcontext_api(ctx))));
  scripthub_connect([] { return g_api_node.load(); });
  barcode_open(*appcontext_barcode(ctx));
  if (tl::string_not_empty(options.barcode)) tl::grid_add_barcode(grid, nullptr, options.barcode);
  tl::ratemonitor_start(obj.rate_monitor);

  set_qtplugin_path();
  if (info) {
    QCoreApplication::setApplicationName(to_QString(info->cname));
    QCoreApplication::setOrganizationName(to_QString(info->maker));
    QCoreApplication::setOrganizationDomain(to_QString(info->domain));
  }
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QDir::setSearchPaths(QStringLiteral("icons"), QStringList{to_QString(tl::get_datadir()), QStringLiteral(":")});
}

namespace {

// A script that never polls its status is interrupted along with its
// end-of-messages, so that it has ended before the channels are counted.
void interrupt_script(logic_t& obj) {
  if (!obj.script_thread.impl) return;
  pythoninterp_t interp;
  pythoninterp_init(interp);
  pythoninterp_stop(interp);
  pythoninterp_term(interp);
}

// One blocked in a call that cannot be interrupted is left behind.
void stop_script_thread(logic_t& obj) {
  if (!obj.script_thread.impl) return;
  interrupt_script(obj);
  tl::thread_wait(obj.script_thread, SCRIPT_STOP_SECONDS, tl::TIMEUNIT_Seconds);
  if (tl::thread_is_running(obj.script_thread)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "script thread did not end within %d s; leaving it",
                   int(SCRIPT_STOP_SECONDS));
  }
}

// What the end of a run saves, in this order: the options with the numbers
// the grid reported, the camera database, the presets and the script
// parameters. With the camera thread ended no number can follow, so the
// ceiling comes down to the options' number; one still running may hand out
// more, so the ceiling comes down to the camera context's next number, which
// stores a new ceiling before it hands out another: the next start goes on
// without a gap either way.
void save_settings(logic_t& obj, bool camera_thread_ended) {
  appcontext_scope ctx;
  tl::grid_t& grid = *appcontext_grid(ctx);
  options_t& options = *appcontext_options(ctx);
  if (obj.camera_thread.impl && tl::grid_sequence_num(grid) > 0) {
    options.sequenceNum = int32_t(tl::grid_sequence_num(grid));
    options.batchNum = int32_t(tl::grid_batch_num(grid));
  }
  options_save(options);
  if (camera_thread_ended && tl::filename_is_valid(obj.sequence_file.file)) {
    sequencefile_write(obj.sequence_file, uint32_t(std::max(options.sequenceNum, 1)));
  } else if (obj.camera_thread.impl && tl::filename_is_valid(obj.sequence_file.file)) {
    tl::cameracontext_scope numbers;
    tl::cameracontext_store_next_sequence_num(numbers);
  }
  tl::grid_save(grid, options.databaseFile);
  presets_save(*appcontext_presets(ctx), options.presetsFile);
  scriptparameters_save(*appcontext_scriptparameters(ctx), options.scriptParametersFile);
  tl::log_flush();
}

void update_pump(const appcontext_t& ctx, int64_t budget, tl::timeunit_t unit);

// The cameras of this computer still busy and the photos on them not saved,
// named for the log: a walk of every photo, once, at an abandoned end. The
// count of those photos, the ones past the names included.
size_t name_abandoned(const tl::grid_t& grid, tl::string_t& cameras, tl::string_t& photos) {
  for (const tl::gridcamera_t* c : tl::grid_cameras(grid)) {
    if (!c->node || !c->node->is_local || c->camera.status != tl::CAMERASTATUS_Busy) continue;
    if (tl::string_not_empty(cameras)) tl::string_append(cameras, ", ");
    tl::string_append(cameras, c->camera.key);
  }
  size_t named = 0, more = 0;
  for (const tl::gridphoto_t* p : tl::grid_photos(grid)) {
    if (!tl::gridphoto_is_local(p) || p->is_saved || p->photo.location != tl::PHOTOLOCATION_Camera || !p->camera ||
        p->camera->camera.status != tl::CAMERASTATUS_Busy)
      continue;
    if (named == ABANDONED_NAMES) {
      ++more;
      continue;
    }
    if (tl::string_not_empty(photos)) tl::string_append(photos, ", ");
    const tl::string_t& name =
        tl::string_not_empty(p->photo.computed_name) ? p->photo.computed_name : p->photo.original_name;
    tl::string_appendf(photos, "%s (%s)", TL_LOG_TEXT(name), TL_LOG_TEXT(p->photo.owner));
    ++named;
  }
  if (more > 0) tl::string_appendf(photos, " and %llu more", static_cast<unsigned long long>(more));
  return named + more;
}

// A signal while the end of the run waits for the downloads: the person
// will not wait. What is given up is logged (the count is the photos named,
// or the transport's count when the grid knows none of them), the settings
// are saved and the process ends at once.
[[noreturn]] void abandon_drain(logic_t& obj, const appcontext_t& ctx) {
  const int signal = g_stop_signal.load();
  // Should the log or a settings file hold this up (a lock kept by a stuck
  // thread), the alarm's default action ends the process all the same.
  std::signal(SIGALRM, SIG_DFL);
  alarm(CAMERA_ABANDON_SECONDS);
  tl::trmanager_scope manager;
  const uint64_t finishing = tl::trmanager_num_finishing(manager);
  // What the camera thread reported up to its count is heard first.
  update_pump(ctx, 0, tl::TIMEUNIT_Zero);
  tl::string_scope cameras, photos;
  const size_t named = name_abandoned(*appcontext_grid(ctx), cameras, photos);
  const uint64_t left = named > 0 ? uint64_t(named) : finishing;
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                 "signal %d during the shutdown: downloads abandoned: %llu (cameras: %s; photos not saved: %s); "
                 "saving the settings and ending the process",
                 signal, static_cast<unsigned long long>(left),
                 tl::string_is_empty(cameras) ? "none known" : tl::string_cstr(cameras),
                 tl::string_is_empty(photos) ? "none known" : tl::string_cstr(photos));
  save_settings(obj, false);
  tl::log_flush();
  _exit(128 + signal);
}

// Photos whose downloads are under way when the run ends reach the grid
// (recorded, announced, counted) before it lets go of this computer's
// cameras: the camera thread finishes and reports them after its
// end-of-messages, and until that thread has ended the services that carry
// those reports run as in a tick (the messages, the grid, the External API,
// the GRID network, the Lightroom link) and the host still hears of every
// saved photo. The process waits for that thread anyway; a long wait saves
// the settings once on the way, so that a person who ends it loses none of
// them. A signal during the wait (a second one, when a signal ended the
// run) abandons the downloads once the camera thread has counted them, so
// that its count is in the log before what is given up; with none under way
// the end goes on as the first signal's, unless nothing turns up to give up
// and the camera thread is still there a while later. The desktop shows what
// is left meanwhile.
void drain_camera_thread(logic_t& obj) {
  if (!obj.camera_thread.impl || !tl::thread_is_running(obj.camera_thread)) return;
  appcontext_scope ctx;
  tl::trmanager_scope manager;
  // A second signal before the wait began is one during it.
  int heard = std::min(g_stop_signals.load(), 1);
  bool asked = false;
  tl::timer_t asked_timer;
  tl::timer_init(asked_timer);
  auto abandoned = [&] {
    const int now = g_stop_signals.load();
    if (now > heard && !asked) {
      asked = true;
      tl::timer_start(asked_timer, CAMERA_ABANDON_WAIT_SECONDS, tl::TIMEUNIT_Seconds);
    }
    heard = now;
    return asked && (tl::trmanager_num_finishing(manager) > 0 || !tl::timer_is_running(asked_timer));
  };
  auto show = [&](uint64_t left) {
    if (obj.gui && g_guihost && g_guihost->finishing_downloads) g_guihost->finishing_downloads(*obj.gui, left);
  };
  tl::timer_t timer;
  tl::timer_init(timer);
  tl::timer_start(timer, CAMERA_DRAIN_SAVE_SECONDS, tl::TIMEUNIT_Seconds);
  tl::msgchannel_sendeom(tl::msgnode_id(obj.camera_node));
  bool saved = false;
  while (tl::thread_is_running(obj.camera_thread)) {
    update_pump(ctx, CAMERA_DRAIN_PASS_MS, tl::TIMEUNIT_Milliseconds);
    if (abandoned()) abandon_drain(obj, ctx);
    show(tl::trmanager_num_finishing(manager));
    if (!saved && !tl::timer_is_running(timer)) {
      tl::log_writef(
          tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
          "camera thread still saving photos after %d s: saving the settings now; its photos are still recorded",
          int(CAMERA_DRAIN_SAVE_SECONDS));
      save_settings(obj, false);
      saved = true;
    }
  }
  tl::timer_term(timer);
  tl::timer_term(asked_timer);
  update_pump(ctx, 0, tl::TIMEUNIT_Zero);
  show(0);
}

// The end of a host's main loop: the exit watch stands down, and the photos
// still downloading are saved and reported while the host is there to hear.
void finish_main_loop(logic_t& obj) {
  exitwatch_stop();
  drain_camera_thread(obj);
  // The photos are saved: from here a signal ends a shutdown that hangs.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void logic_stop(logic_t& obj) {
  appcontext_scope ctx;
  tl::ratemonitor_stop(obj.rate_monitor);
  tl::grid_t& grid = *appcontext_grid(ctx);
  drain_camera_thread(obj);
  tl::grid_detach(tl::grid_local_node(grid));
  // The numbers of the photos reported while draining are saved with the
  // rest; the camera thread has ended.
  save_settings(obj, true);
  for (tl::msgnode_t* node : {&obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgchannel_sendeom(tl::msgnode_id(*node));
  interrupt_script(obj);
  tl::msgnode_detach(obj.logic_node);
  tl::grid_unregister(grid, &obj.grid_client);
  // The hub first: it answers every request still pending while the client
  // sockets are there to carry the replies, Shutdown's own among them.
  api_close(*appcontext_api(ctx));
  g_api_node.store(0);
  barcode_close(*appcontext_barcode(ctx));
  externalapi_close(*appcontext_externalapi(ctx));
  lrplugin_close(*appcontext_lrplugin(ctx));
  network_close(*appcontext_network(ctx));
  tl::grid_close(grid);
  // The interrupted script ends (and detaches its nodes) before the count.
  stop_script_thread(obj);
  // Waits out the reply sockets' linger.
  zmqcontext_release();
  TL_ASSERT(tl::msgchannel_num_attached() == 0);
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread})
    if (t->impl) tl::thread_wait(*t, 0, tl::TIMEUNIT_Infinite);
  if (obj.camera_thread.impl) tl::thread_wait(obj.camera_thread, 0, tl::TIMEUNIT_Infinite);
  sequencefile_attach(nullptr);
}

// ---- [SECTION] Modes ----------------------------------------------------------------------------

namespace {

selfcheck_t g_selfcheck = nullptr;

int logic_run_tests(logic_t& obj) {
  TL_ASSERT(obj.cli == nullptr);
  TL_ASSERT(obj.gui == nullptr);
  std::setlocale(LC_ALL, "C");
  if (g_selfcheck) return g_selfcheck(nullptr);
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "the GPU display's self-test (-t) is not built in");
  return 1;
}

int logic_run_cli(logic_t& obj) {
  TL_ASSERT(obj.cli == nullptr);
  TL_ASSERT(obj.gui == nullptr);
  obj.cli = new CLIApplication(arguments_argc(), arguments_argv());
  std::setlocale(LC_ALL, "C");
  const int result = obj.cli->run();
  finish_main_loop(obj);
  delete obj.cli;
  obj.cli = nullptr;
  return result;
}

void start_camera_side(logic_t& obj, const appcontext_t& ctx);

int logic_run_gui(logic_t& obj) {
  TL_ASSERT(obj.cli == nullptr);
  TL_ASSERT(obj.gui == nullptr);
  if (!g_guihost) {
    std::setlocale(LC_ALL, "C");
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "the desktop interface is not built into this program; run with --cli for the command-line mode");
    return 1;
  }
  // The display's photos and textures come and go in large blocks.
  return_large_blocks();
  if (!g_guihost->prepare()) {
    std::setlocale(LC_ALL, "C");
    return 1;
  }
  // The cameras connect and the sockets open while Qt comes up and the
  // window is built; the application object ticks before it builds it.
  logic_start_services(obj);
  obj.gui = g_guihost->create(arguments_argc(), arguments_argv());
  std::setlocale(LC_ALL, "C");
  if (!obj.gui) return 1;
  g_guihost->load_resources();
  logic_imagenode(obj);
  // Live-view frames decode beside the draw, not in it: a quarter of the
  // cores, at least one.
  appcontext_scope ctx;
  tl::grid_t& grid = *appcontext_grid(ctx);
  tl::grid_liveview_start_decoding(grid, std::max(1u, std::thread::hardware_concurrency() / 4));
  const int result = g_guihost->run(*obj.gui);
  finish_main_loop(obj);
  g_guihost->destroy(obj.gui);
  obj.gui = nullptr;
  tl::grid_liveview_stop_decoding(grid);
  tl::sparkle_stop(*appcontext_sparkle(ctx));
  g_guihost->unload_resources();
  return result;
}

bool copy_if_missing(const tl::filename_t& to, const tl::dirname_t& old_dir, const char* old_prefix, const char* suffix,
                     const char* what) {
  if (tl::filesys_exists(to)) return false;
  tl::filename_scope from;
  tl::filename_setf(from, old_dir, "%s%s", old_prefix, suffix);
  if (!tl::filesys_exists(from.get()) || !tl::filesys_copy(to, from.get())) return false;
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "migrated %s from: %s", what, tl::filename_cstr(from));
  return true;
}

}  // namespace

// ---- [SECTION] Interface ------------------------------------------------------------------------

bool logic_lock_datafolder(datalock_t& lock) {
  const appinfo_t* info = appinfo_get();
  tl::dirname_scope folder;
  tl::dirname_set(folder, tl::STANDARDPATH_AppData);
  tl::dirname_append(folder, info ? info->name : tl::string_make("Vistrel 4"));
  tl::string_scope why;
  if (datalock_take(lock, folder, why)) return true;
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s; exiting", tl::string_cstr(why));
  if (!arguments_cli() && !arguments_test() && g_guihost && g_guihost->start_refused)
    g_guihost->start_refused(tl::string_cstr(why));
  tl::log_flush();
  return false;
}

void logic_set_selfcheck(selfcheck_t check) { g_selfcheck = check; }
void logic_set_guihost(const guihost_t* host) { g_guihost = host; }

void logic_init(logic_t& obj) {
  obj.first_update = true;
  obj.services_started = false;
  obj.camera_lost = false;
  obj.validation_active = false;
  tl::regexp_init(obj.validation);
  obj.network_status = 0;
  obj.network_port = -1;
  tl::string_init(obj.network_address);
  tl::version_init(obj.options_observer);
  tl::ratemonitor_init(obj.rate_monitor);
  for (tl::msgnode_t* node : {&obj.logic_node, &obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgnode_init(*node);
  obj.image_args = workerargs_t{nullptr};
  obj.barcode_args = workerargs_t{nullptr};
  obj.camera_args = workerargs_t{nullptr};
  obj.script_args = scriptthreadargs_t{nullptr, 0};
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread, &obj.script_thread, &obj.camera_thread})
    tl::thread_init(*t);
  tl::gridclient_init(obj.grid_client);
  obj.status_cache = tl::gridstatus_t{};
  sequencefile_init(obj.sequence_file);
  obj.cli = nullptr;
  obj.gui = nullptr;
  obj.autofill_skipped = false;
  obj.exit_code = 0;
}

void logic_term(logic_t& obj) {
  TL_ASSERT(obj.cli == nullptr);
  TL_ASSERT(obj.gui == nullptr);
  tl::gridclient_term(obj.grid_client);
  // Asserts for a worker still running.
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread, &obj.script_thread, &obj.camera_thread})
    tl::thread_term(*t);
  for (tl::msgnode_t* node : {&obj.logic_node, &obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgnode_term(*node);
  tl::ratemonitor_term(obj.rate_monitor);
  tl::version_term(obj.options_observer);
  tl::string_term(obj.network_address);
  tl::regexp_term(obj.validation);
  sequencefile_attach(nullptr);
  sequencefile_term(obj.sequence_file);
}

void logic_start_services(logic_t& obj) {
  if (obj.services_started || !obj.first_update) return;
  appcontext_scope ctx;
  // The sockets first: the simulated cameras name the computer by the
  // network's address when it is up.
  network_check_status(*appcontext_network(ctx));
  externalapi_check_status(*appcontext_externalapi(ctx));
  lrplugin_check_status(*appcontext_lrplugin(ctx));
  start_camera_side(obj, ctx);
  obj.services_started = true;
}

int logic_run(logic_t& obj) {
  // From the first signal the main loop has a bounded time to end.
  exitwatch_start();
  logic_start(obj);
  int result = 0;
  if (arguments_test())
    result = logic_run_tests(obj);
  else if (arguments_cli())
    result = logic_run_cli(obj);
  else
    result = logic_run_gui(obj);
  exitwatch_stop();
  logic_stop(obj);
  return result;
}

namespace {

// The steps of logic_update, in their order.

// The first update's start of the camera thread, unless the services came
// before it (logic_start_services).
void start_camera_side(logic_t& obj, const appcontext_t& ctx) {
  options_t& options = *appcontext_options(ctx);
  set_simulated_computer(*appcontext_network(ctx));
  logic_start_camerathread(obj);
  externalapi_check_status(*appcontext_externalapi(ctx));
  logic_compile_validation(obj, options.validateFilenames, options.filenameValidation);
  options_commit(options, *appcontext_grid(ctx));
}

// Options: a change reaches every service that follows them; the first update
// also starts the camera thread. ExitRequested when the External API asked
// for on the command line cannot serve.
uint16_t update_options(logic_t& obj, const appcontext_t& ctx) {
  options_t& options = *appcontext_options(ctx);
  externalapi_t& externalapi = *appcontext_externalapi(ctx);
  uint16_t flags = 0;
  if (obj.first_update) {
    obj.first_update = false;
    flags |= UPDATEFLAG_FirstUpdate;
  }
  if (tl::version_cas(obj.options_observer, options.version)) {
    network_check_status(*appcontext_network(ctx));
    discovery_check_options(*appcontext_discovery(ctx));
    externalapi_check_status(externalapi);
    lrplugin_check_status(*appcontext_lrplugin(ctx));
    logic_compile_validation(obj, options.validateFilenames, options.filenameValidation);
    flags |= UPDATEFLAG_OptionsChanged;
    if (options.enableAPI || options.enableNetwork || options.enableLightroomPlugin)
      disable_appnap();
    else
      enable_appnap();
  }
  if ((flags & UPDATEFLAG_FirstUpdate) && arguments_api() && !externalapi_is_serving(externalapi)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "the External API asked for on the command line cannot serve; exiting");
    obj.exit_code = 1;
    return flags | UPDATEFLAG_ExitRequested;
  }
  if ((flags & UPDATEFLAG_FirstUpdate) && !obj.services_started) start_camera_side(obj, ctx);
  return flags;
}

// Clipboard: the session name and the unique tag follow its text when the
// options ask for it.
void update_clipboard(logic_t& obj, options_t& options, tl::grid_t& grid) {
  if (!options.autofillSessionName && !options.autofillUniqueTag) return;
  tl::string_scope text;
  if (!g_clipboard_reader) {
    if (!obj.autofill_skipped)
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "clipboard autofill skipped: no clipboard in this mode");
    obj.autofill_skipped = true;
    return;
  }
  if (!g_clipboard_reader(text) || tl::string_is_empty(text)) return;
  bool changed = false;
  if (options.autofillSessionName && tl::string_ne(options.sessionName, text)) {
    tl::string_set(options.sessionName, text);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "updating Session Name from clipboard: %s",
                   tl::string_cstr(text));
    changed = true;
  }
  if (options.autofillUniqueTag && tl::string_ne(options.uniqueTag, text)) {
    tl::string_set(options.uniqueTag, text);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "updating Unique Tag from clipboard: %s",
                   tl::string_cstr(text));
    changed = true;
  }
  if (changed) options_commit(options, grid);
}

// Pump: the main thread's messages and every service's sockets, the last
// pump waiting for messages for what is left of the budget. A budget of 0
// (or unit Zero) only handles what is already queued.
void update_pump(const appcontext_t& ctx, int64_t budget, tl::timeunit_t unit) {
  if (unit == tl::TIMEUNIT_Zero || budget < 0) budget = 0;
  tl::timer_t timer;
  tl::timer_init(timer);
  if (budget > 0) tl::timer_start(timer, budget, unit);
  tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
  network_update(*appcontext_network(ctx),
                 budget > 0 ? tl::time_convert_units(budget, unit, tl::TIMEUNIT_Milliseconds) : 0);
  tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
  discovery_update(*appcontext_discovery(ctx));
  externalapi_update(*appcontext_externalapi(ctx));
  lrplugin_update(*appcontext_lrplugin(ctx));
  tl::grid_update(*appcontext_grid(ctx));
  if (budget > 0)
    tl::msgchannel_pump(tl::timer_remaining(timer, tl::TIMEUNIT_Microseconds), tl::TIMEUNIT_Microseconds);
  else
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
  tl::timer_term(timer);
}

// What the person must know about the numbering (a ceiling that cannot be
// stored, numbers at the top): an Error, and on the desktop a message box.
void tell_numbering(logic_t& obj, uint32_t next) {
  tl::string_scope text;
  while (sequencefile_notice(obj.sequence_file, next, text)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s", tl::string_cstr(text));
    if (obj.gui && g_guihost && g_guihost->numbering_warning)
      g_guihost->numbering_warning(*obj.gui, tl::string_cstr(text));
  }
}

// Change flags: what the host shows that changed since the last update.
uint16_t update_changes(logic_t& obj, const appcontext_t& ctx) {
  options_t& options = *appcontext_options(ctx);
  tl::grid_t& grid = *appcontext_grid(ctx);
  network_t& network = *appcontext_network(ctx);
  uint16_t flags = 0;

  const uint32_t seq = tl::grid_sequence_num(grid);
  const uint32_t batch = tl::grid_batch_num(grid);
  if (int32_t(seq) != options.sequenceNum || int32_t(batch) != options.batchNum) {
    options.sequenceNum = int32_t(seq);
    options.batchNum = int32_t(batch);
    flags |= UPDATEFLAG_NumberingChanged;
  }
  tell_numbering(obj, seq);

  const int32_t status = network_get_status(network);
  const int32_t port = network_get_port(network);
  const tl::string_t& address = network_get_address(network);
  if (status != obj.network_status || port != obj.network_port || tl::string_ne(address, obj.network_address)) {
    obj.network_status = status;
    obj.network_port = port;
    tl::string_set(obj.network_address, address);
    set_simulated_computer(network);
    flags |= UPDATEFLAG_NetworkChanged;
  }

  const bool lost = tl::grid_get_warnings(grid).camera_lost;
  if (lost != obj.camera_lost) {
    obj.camera_lost = lost;
    if (lost) flags |= UPDATEFLAG_CameraLost;
  }

  const tl::gridstatus_t& s = tl::grid_get_status(grid);
  const tl::gridstatus_t& c = obj.status_cache;
  if (s.cameras_connected != c.cameras_connected || s.cameras_available != c.cameras_available ||
      s.cameras_lost != c.cameras_lost)
    flags |= UPDATEFLAG_CamerasChanged;
  if (s.nodes_connected != c.nodes_connected || s.nodes_pending != c.nodes_pending ||
      s.nodes_unresponsive != c.nodes_unresponsive)
    flags |= UPDATEFLAG_NodesChanged;
  if (s.transfers_pending != c.transfers_pending || s.transfers_active != c.transfers_active ||
      s.transfer_progress != c.transfer_progress)
    flags |= UPDATEFLAG_TransfersChanged;
  // A NaN never compares equal, so it always counts as a change.
  if (!(s.bandwidth_in == c.bandwidth_in && s.bandwidth_out == c.bandwidth_out)) flags |= UPDATEFLAG_BandwidthChanged;
  obj.status_cache = s;
  return flags;
}

}  // namespace

uint16_t logic_update(logic_t& obj, int64_t budget, tl::timeunit_t unit) {
  appcontext_scope ctx;
  if (exit_requested.load()) {
    // The handler stays: a signal during the shutdown's downloads ends them.
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "exit due to signal interrupt");
    return UPDATEFLAG_ExitRequested;
  }
  uint16_t flags = update_options(obj, ctx);
  if (flags & UPDATEFLAG_ExitRequested) return flags;
  update_clipboard(obj, *appcontext_options(ctx), *appcontext_grid(ctx));
  update_pump(ctx, budget, unit);
  flags |= update_changes(obj, ctx);

  float rate = 0.0f;
  if (tl::ratemonitor_update(obj.rate_monitor, rate))
    tl::log_writef(tl::LOGLEVEL_Perf, tl::LOGMODULE_Camera, "app logic:     %.2f hz", double(rate));
  return flags;
}

CLIApplication* logic_cli(const logic_t& obj) { return obj.cli; }
GUIApplication* logic_gui(const logic_t& obj) { return obj.gui; }

tl::msgnode_t* logic_imagenode(logic_t& obj) {
  return start_worker(obj.image_thread, obj.image_node, obj.image_args, "image", "tl image", imagenode_thread);
}

tl::msgnode_t* logic_barcodenode(logic_t& obj) {
  return start_worker(obj.barcode_thread, obj.barcode_node, obj.barcode_args, "barcode", "tl barcode",
                      barcodenode_thread);
}

tl::msgnode_t* logic_pythonnode(logic_t& obj) {
  if (tl::thread_is_running(obj.script_thread) && tl::msgnode_is_attached(obj.script_node)) return &obj.script_node;
  pythoninterp_t interp;
  pythoninterp_init(interp);
  obj.script_args.api_node = scripthub_node_id();
  tl::msgnode_t* node =
      start_worker(obj.script_thread, obj.script_node, obj.script_args, "python", "tl script", pythonnode_thread);
  pythoninterp_term(interp);
  return node;
}

void logic_start_camerathread(logic_t& obj) {
  if (tl::thread_is_running(obj.camera_thread)) return;
  appcontext_scope ctx;
  tl::grid_t& grid = *appcontext_grid(ctx);
  options_t& options = *appcontext_options(ctx);
  if (!start_worker(obj.camera_thread, obj.camera_node, obj.camera_args, "camera", "tl camera", cameranode_thread)) {
    // Without a camera thread the grid must still hold the user's numbers, or
    // the tick would copy its zeros into the options that are saved at exit.
    tl::grid_set_sequence_num(grid, uint32_t(options.sequenceNum));
    tl::grid_set_batch_num(grid, uint32_t(options.batchNum));
    return;
  }
  tl::grid_attach(tl::grid_local_node(grid), tl::string_make("thread"), tl::msgnode_id(obj.camera_node), nullptr,
                  nullptr, nullptr);
  options_commit(options, grid);
  tl::grid_set_sequence_num(grid, uint32_t(options.sequenceNum));
  tl::grid_set_batch_num(grid, uint32_t(options.batchNum));
  tl::grid_detect_cameras(grid);
}

void logic_stop_workers(logic_t& obj) {
  for (tl::msgnode_t* node : {&obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgchannel_sendeom(tl::msgnode_id(*node));
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread})
    if (t->impl) tl::thread_wait(*t, 0, tl::TIMEUNIT_Infinite);
  stop_script_thread(obj);
  if (obj.camera_thread.impl) tl::thread_wait(obj.camera_thread, 0, tl::TIMEUNIT_Infinite);
}

void logic_signal_handler(int signal) {
  if (signal != SIGINT && signal != SIGTERM) return;
  g_stop_signal.store(signal);
  g_stop_signals.fetch_add(1);
  exit_requested.store(true);
  exitwatch_notify(signal);
}

void logic_compile_validation(logic_t& obj, bool enabled, const tl::string_t& expression) {
  obj.validation_active = false;
  if (!enabled || tl::string_is_empty(expression)) return;
  tl::regexp_t re;
  tl::regexp_init(re);
  if (!tl::regexp_compile(re, expression)) {
    tl::regexp_term(re);
    tl::string_scope text;
    tl::regexp_log_text(text, expression);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to compile filename validation regex: %s",
                   tl::string_cstr(text));
    return;
  }
  tl::regexp_swap(obj.validation, re);
  tl::regexp_term(re);
  obj.validation_active = true;
}

bool logic_validate_name(const logic_t& obj, const tl::string_t& name) {
  return !obj.validation_active || tl::regexp_match_whole(obj.validation, name);
}

bool logic_migrate_files(const tl::dirname_t& old_dir, const char* old_prefix, const tl::filename_t& presets_file,
                         const tl::filename_t& database_file) {
  copy_if_missing(presets_file, old_dir, old_prefix, "_presets.json", "camera presets");
  return copy_if_missing(database_file, old_dir, old_prefix, "_db.json", "camera DB");
}

void logic_set_clipboard_reader(clipboardreader_t reader) { g_clipboard_reader = reader; }
clipboardreader_t logic_clipboard_reader() { return g_clipboard_reader; }

void logic_flags_text(tl::string_t& out, uint16_t flags) {
  tl::string_clear(out);
  for (uint32_t bit = 1; bit <= 0x8000u; bit <<= 1) {
    if (!(flags & bit)) continue;
    if (tl::string_not_empty(out)) tl::string_append(out, ' ');
    tl::string_append(out, updateflag_to_str(updateflag_t(bit)));
  }
}
