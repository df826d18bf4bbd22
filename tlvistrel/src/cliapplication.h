// The command-line host (--cli): the application logic's tick on Qt Core's
// event loop, with no window. A 0 ms timer runs one tick whenever the loop is
// idle; each tick waits up to 16 ms for messages, so an idle process runs
// about 60 ticks a second. The host quits on ExitRequested and hands the -r
// script to the internal API on the first tick.
//
// It also writes the terminal's own lines: what runs where at start, the
// camera counts as they change, a lost camera and every saved photo.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include "tl/grid/gridphoto.h"

class QSystemTrayIcon;

// Sets up the simulated cameras unless the user chose otherwise: the count of
// VISTREL4_SIMULATED_CAMERAS when given (0: none), else 3 when
// tlcamera.num_test_devices was not set and no USB camera is present. Returns
// the count in force (-1: left to tlcamera.num_test_devices as set).
int cli_setup_simulated_cameras(bool usb_camera_present);
// The terminal line of a saved photo.
void cli_log_photo_saved(const tl::gridphoto_t& photo);

class CLIApplication : public QCoreApplication {
 public:
  CLIApplication(int& argc, char** argv);
  ~CLIApplication() override;
  CLIApplication(const CLIApplication&) = delete;
  CLIApplication& operator=(const CLIApplication&) = delete;

  int run();
  void release();
  void createSystemTrayIcon() {}

  void handleQuit();
  void handleUpdate();
  void browsePhotos();
  void locateLog();

  // One terminal line per saved photo.
  void photoSaved(const tl::gridphoto_t& photo);

 private:
  QTimer timer_;
  QSystemTrayIcon* tray_ = nullptr;
};
