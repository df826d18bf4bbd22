// The application logic: the whole life of the program on the main thread.
//
// logic_run brings every service up in a fixed order, runs one mode (the
// command-line host, the scene geometry self-check (-t) or the desktop, the
// last two installed by the program), then shuts everything down in a fixed
// order, saving every settings file. While a mode runs its host calls logic_update from a
// timer: one call is one tick, and its result says what changed since the
// previous one (updateflag_t).
//
// SIGINT and SIGTERM only set exit_requested (and wake the exit watch); the
// next tick reports ExitRequested and the host quits its loop, so the full
// shutdown runs: first the photos still downloading are saved and reported
// while the host is still there (the desktop shows how many are left), then
// everything is closed and saved. A signal during that wait (the second,
// when a signal ended the loop) abandons the downloads left: they are
// logged, the settings saved and the process ends with exit code 128 + the
// signal's number. A main loop that does not end within the watch's bound
// ends the process without that shutdown (exitwatch.h). The
// first tick reports it too, with exit code 1, when the External API that
// the command line asked for cannot serve (its port taken): a client would
// otherwise drive whatever holds that port.
#pragma once

#include <atomic>
#include <cstdint>

#include "python/scriptthread.h"
#include "sequencefile.h"
#include "thread/workers.h"
#include "tl/core/metrics.h"
#include "tl/core/msgnode.h"
#include "tl/core/regexp.h"
#include "tl/core/string.h"
#include "tl/core/thread.h"
#include "tl/core/time.h"
#include "tl/core/version.h"
#include "tl/grid/gridclient.h"
#include "tl/grid/gridoptions.h"

class CLIApplication;
class GUIApplication;
struct datalock_t;
namespace tl {
struct gridphoto_t;
}

struct logic_t {
  bool first_update;
  bool services_started;  // the camera thread and the sockets came before the first update
  bool camera_lost;
  bool validation_active;
  tl::regexp_t validation;
  int32_t network_status;
  int32_t network_port;
  tl::string_t network_address;
  tl::version_t options_observer;
  tl::ratemonitor_t rate_monitor;
  tl::msgnode_t logic_node;
  tl::msgnode_t image_node;
  tl::msgnode_t barcode_node;
  tl::msgnode_t script_node;
  tl::msgnode_t camera_node;
  workerargs_t image_args;
  workerargs_t barcode_args;
  workerargs_t camera_args;
  scriptthreadargs_t script_args;
  tl::thread_t image_thread;
  tl::thread_t barcode_thread;
  tl::thread_t script_thread;
  tl::thread_t camera_thread;
  tl::gridclient_t grid_client;
  tl::gridstatus_t status_cache;
  sequencefile_t sequence_file;  // the photo sequence number's ceiling
  CLIApplication* cli;
  GUIApplication* gui;
  bool autofill_skipped;  // the Info line about a missing clipboard was written
  int exit_code;          // the mode's result once a tick reported ExitRequested
};

extern std::atomic<bool> exit_requested;

void logic_init(logic_t& obj);
// The workers must have been ended (logic_stop_workers or logic_run).
void logic_term(logic_t& obj);
// One program per data folder (datalock.h): takes the folder's lock before
// the log file or any setting is touched. False when another program holds
// it: the Error is logged (and on the desktop shown, without a display only
// logged) and the caller exits with code 1.
bool logic_lock_datafolder(datalock_t& lock);
// Start-up, mode, shutdown; the mode's result is the exit code.
int logic_run(logic_t& obj);
// The halves of logic_run around its mode, for a caller that runs the ticks
// itself (a benchmark).
void logic_start(logic_t& obj);
void logic_stop(logic_t& obj);
// What needs no window, before the desktop builds one: the sockets the
// options ask for (External API, GRID network, Lightroom link) and the camera
// thread, as the first update would start them; that update then finds them
// running and reports FirstUpdate and OptionsChanged as always.
void logic_start_services(logic_t& obj);
// One tick; updateflag_t bits.
uint16_t logic_update(logic_t& obj, int64_t budget, tl::timeunit_t unit);
CLIApplication* logic_cli(const logic_t& obj);
GUIApplication* logic_gui(const logic_t& obj);

// Start the worker on first use and return its node once the worker has
// attached it. Null, with an Error line, when the thread could not be started
// or did not attach its node in time: the caller fails its request.
tl::msgnode_t* logic_imagenode(logic_t& obj);
tl::msgnode_t* logic_barcodenode(logic_t& obj);
// Sets the interpreter up first, so that it exists before the thread runs.
tl::msgnode_t* logic_pythonnode(logic_t& obj);
void logic_start_camerathread(logic_t& obj);
// End-of-messages to every worker node, then every started thread joined.
void logic_stop_workers(logic_t& obj);

// SIGINT and SIGTERM set exit_requested, count the signal and wake the exit
// watch; nothing else, so it is safe in a signal. It stays installed for the
// whole run.
void logic_signal_handler(int signal);

// The filename validation expression from the options (validateFilenames,
// filenameValidation); inactive when off, empty or not compilable.
void logic_compile_validation(logic_t& obj, bool enabled, const tl::string_t& expression);
// True when validation is off or the name matches the whole expression.
bool logic_validate_name(const logic_t& obj, const tl::string_t& name);

// Copies the previous major version's presets and camera database from
// old_dir ("%s_presets.json", "%s_db.json" with `old_prefix`) when the new
// files do not exist; true only when the database was copied.
bool logic_migrate_files(const tl::dirname_t& old_dir, const char* old_prefix, const tl::filename_t& presets_file,
                         const tl::filename_t& database_file);

// The desktop host reads the clipboard's text through this; without a reader
// the clipboard autofill is skipped (the command-line host has no clipboard).
using clipboardreader_t = bool (*)(tl::string_t& text);
void logic_set_clipboard_reader(clipboardreader_t reader);
clipboardreader_t logic_clipboard_reader();

// The scene geometry self-check that -t runs, given its test filter (null for
// all); its result (1 when a check failed) is the exit code. The program
// installs it; without one, -t ends with exit code 1.
using selfcheck_t = int (*)(const char* filter);
void logic_set_selfcheck(selfcheck_t check);

// The desktop host, which this library cannot name: the program installs the
// GUI library's. Without one the desktop mode ends with exit code 1.
struct guihost_t {
  // Before any service starts: false, with an Error line, when there is no
  // display to open; else the start lines are logged and the simulated
  // cameras chosen.
  bool (*prepare)();
  // Null when the application object could not be made.
  GUIApplication* (*create)(int& argc, char** argv);
  void (*load_resources)();
  int (*run)(GUIApplication& app);
  void (*destroy)(GUIApplication* app);
  void (*unload_resources)();
  // The grid callbacks' ways into the application object.
  void (*photo_taken)(GUIApplication& app, tl::gridphoto_t* photo);
  void (*photo_saved)(GUIApplication& app, tl::gridphoto_t* photo);
  void (*filename_validation_failed)(GUIApplication& app, tl::gridphoto_t* photo);
  void (*wake_screensaver)(GUIApplication& app);
  // Something the person must know about the photo numbers, as a sentence.
  void (*numbering_warning)(GUIApplication& app, const char* text);
  // While the end of the run waits for the camera thread (the window gone),
  // at every pass: the downloads still to be done, shown to the person until
  // 0 takes the notice away; the application's events run here too.
  void (*finishing_downloads)(GUIApplication& app, uint64_t downloads);
  // The program cannot run (another one uses the data folder), before
  // anything else: the sentence in a message box of its own; with no display
  // nothing (the log line says it).
  void (*start_refused)(const char* text);
};
void logic_set_guihost(const guihost_t* host);

// Names of the set bits of updateflag_t flags, separated by blanks.
void logic_flags_text(tl::string_t& out, uint16_t flags);
